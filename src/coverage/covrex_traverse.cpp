// The walk of an in-memory database with a callback. The scope tree is walked with an
// explicit stack, so that the depth of a database read from a file never turns into the
// depth of the program's own stack.
#include "coverage/covrex_traverse.h"

#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"

namespace {

/// The scope types passed over while instance skipping is on.
constexpr uint64_t kInstanceTypes = COVREX_MASK_INSTANCE;

// Holds what one walk needs. The bool methods answer true for "go on" and false for "stopped", and
// each caller hands a false straight up, which is how a stop deep in the tree ends the whole walk.
struct Walker {
    covrexT db;
    covrexCBFuncT cb;
    void* userdata;
    bool stopped = false;

    int report(int32_t reason, covrexObjT obj, int32_t index)
    {
        covrexCBDataT data{reason, db, obj, index};
        return cb(userdata, &data);
    }

    // A scope whose entry record is out and whose exit record is still due. The stack of frames is
    // the path from the start scope down to the current one.
    struct Frame {
        covrexScope* scope;
        covrexScope* lastChild;  ///< the child walked last (NULL: none yet)
        int32_t lastIndex;       ///< cover index reported last (for the exit record)
    };

    /// Reports the items of s; false when the walk stopped.
    bool walkItems(covrexScope* s, uint64_t coverMask, int32_t& lastIndex)
    {
        covrexItemCursor cursor;
        covrexi_item_cursor_init(&cursor, s);
        covrexTemplates* t = covrexi_templates(db);
        while (void* item = covrexi_next_cover_item(db, &cursor)) {
            if (!covrexi_mask_has(coverMask, cursor.coverType))
                continue;
            // The item is in the current-item slot, so that calls made by the callback
            // on (scope, index) find it without a search.
            t->lookup = covrexCurrentItem{cursor.coverType, item, cursor.index, s};
            db->currentItem = &t->lookup;
            // Set only for reported items, before the answer is looked at. The exit record thus
            // carries the last index the callback saw, even if that item pruned the rest, and
            // ignores items the mask dropped.
            lastIndex = cursor.index;
            int answer = report(COVREX_REASON_CVBIN, s, cursor.index);
            if (answer == COVREX_SCAN_STOP) {
                stopped = true;
                return false;
            }
            // Ends only this scope's items. The result is still true, so its subscopes are walked.
            if (answer == COVREX_SCAN_PRUNE)
                break;
        }
        return true;
    }

    /// Walks one scope and its subtree; false when the walk stopped.
    bool walkScope(covrexScope* top, uint64_t scopeMask, uint64_t coverMask, bool skipInstances)
    {
        std::vector<Frame> stack;
        // Sends the entry record and the items, then pushes a frame so that the loop below visits
        // the children. A pruned scope answers true without a frame, and the loop simply goes on
        // with the next sibling.
        auto enter = [&](covrexScope* s) -> bool {
            int32_t reason = covrexi_is_du_type(s->type) ? COVREX_REASON_DU : COVREX_REASON_SCOPE;
            int answer = report(reason, s, -1);
            if (answer == COVREX_SCAN_STOP) {
                stopped = true;
                return false;
            }
            Frame f{s, nullptr, -1};
            if (answer == COVREX_SCAN_PRUNE) {
                // Nothing below it; its exit is still reported.
                answer = report(COVREX_REASON_ENDSCOPE, s, -1);
                if (answer == COVREX_SCAN_STOP) {
                    stopped = true;
                    return false;
                }
                return true;
            }
            // Must come before the push: the stack gets a copy of f, and lastIndex has to be
            // filled in by then. It stays -1 when no item is reported.
            if (!walkItems(s, coverMask, f.lastIndex))
                return false;
            stack.push_back(f);
            return true;
        };
        // The start scope is entered whatever its type; the mask and the instance test apply to
        // children only. If it is pruned, the stack stays empty and the loop never runs.
        if (!enter(top))
            return false;
        while (!stack.empty()) {
            Frame& f = stack.back();
            covrexScope* child = covrexi_next_child(db, f.scope, f.lastChild, scopeMask);
            // A child passed over takes its whole subtree with it. The high half of the type must
            // be zero before the low bits are read as an instance type.
            while (child && (!covrexi_mask_has(scopeMask, child->type) ||
                             (skipInstances && (covrexi_type_low(child->type) & kInstanceTypes) &&
                              covrexi_type_high(child->type) == 0)))
                child = covrexi_next_child(db, f.scope, child, scopeMask);
            if (child) {
                // Recorded before enter(), whose push may move the stack's storage and leave f
                // dangling. Without it the same child would be found again on return.
                f.lastChild = child;
                if (!enter(child))
                    return false;
                continue;
            }
            // A copy, because pop_back destroys the element f refers to.
            Frame done = f;
            stack.pop_back();
            // Sent once the children are done. For A with items 0 and 1 and an empty child B the
            // records are: A, item 0, item 1, B, end of B with -1, end of A with 1. Only a stop
            // answer matters here.
            if (report(COVREX_REASON_ENDSCOPE, done.scope, done.lastIndex) == COVREX_SCAN_STOP) {
                stopped = true;
                return false;
            }
        }
        return true;
    }

    /// Reports the history nodes of one kind; false when the walk stopped.
    bool walkHistory(uint32_t kindCode, int32_t reason)
    {
        // The next node is looked up from n after the callback returns, so n must still be in the
        // database then.
        for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, kindCode); n;
             n = covrex_NextHistoryNode(db, n, kindCode)) {
            int answer = report(reason, n, -1);
            if (answer == COVREX_SCAN_STOP) {
                stopped = true;
                return false;
            }
            if (answer == COVREX_SCAN_PRUNE)
                break;
        }
        return true;
    }
};

}  // namespace

int covrexi_scope_under_du(const covrexScope* scope)
{
    // Begins at the parent, so a design unit does not count as lying under itself. A null scope
    // gives 0.
    for (const covrexScope* s = scope ? scope->parent : nullptr; s; s = s->parent)
        if (covrexi_is_du_type(s->type))
            return 1;
    return 0;
}

int covrexi_callback_full(covrexT db, covrexScopeT start, const covrexWalkSelection& sel, covrexCBFuncT cb,
                          void* userdata)
{
    if (!cb) {
        COVREX_REPORT(6825, 3, "covrex_CallBack");
        return -1;
    }
    Walker w{db, cb, userdata};
    covrexCurrentItem* savedItem = db->currentItem;
    // Used by every return from here on, since walkItems redirects db->currentItem. It answers 0
    // for a stopped walk too, so the caller cannot tell a stop from completion by the result.
    auto finish = [&]() {
        db->currentItem = savedItem;
        return 0;
    };
    if (sel.startRecord && w.report(COVREX_REASON_DB_START, nullptr, -1) == COVREX_SCAN_STOP)
        return finish();
    if (start) {
        // The type test is needed as well, because covrexi_scope_under_du leaves out the start
        // scope itself. A start inside a design unit still uses the ordinary masks, not the du
        // pair.
        bool skip = covrexi_is_du_type(start->type) || covrexi_scope_under_du(start);
        if (!w.walkScope(start, sel.scopeMask, sel.coverMask, skip))
            return finish();
    } else {
        static const struct {
            uint32_t part;
            uint32_t code;
            int32_t reason;
        } kinds[] = {
            {COVREX_WALK_TESTS, 0xdeaffeedu, COVREX_REASON_TEST},
            {COVREX_WALK_TESTPLANS, 0xdeadbeefu, COVREX_REASON_TESTPLAN},
            {COVREX_WALK_MERGEES, 0xfeedbeefu, COVREX_REASON_MERGEHISTORY},
        };
        // The table order is the order of the records: tests, test plans, merge history. Pruning
        // one kind leaves the following kinds in the walk.
        for (const auto& k : kinds)
            if ((sel.parts & k.part) && !w.walkHistory(k.code, k.reason))
                return finish();
        if (sel.parts & COVREX_WALK_DUS) {
            for (covrexScope* du = covrex_NextDU(db, nullptr); du; du = covrex_NextDU(db, du)) {
                if (du->type == 0)
                    continue;
                if (!w.walkScope(du, sel.duScopeMask, sel.duCoverMask, true))
                    return finish();
            }
        }
        if (sel.parts & COVREX_WALK_TOP_SCOPES) {
            for (covrexScope* s = db->firstTop; s; s = s->next) {
                // Design units in the top list belong to the part above. Without this test a walk
                // of both parts could report them twice.
                if (s->type == 0 || covrexi_is_du_type(s->type))
                    continue;
                if (!w.walkScope(s, sel.scopeMask, sel.coverMask, false))
                    return finish();
            }
        }
    }
    // The answer is ignored, as nothing is left to stop. A walk stopped earlier never gets here
    // and sends no end record.
    if (sel.endRecord)
        w.report(COVREX_REASON_DB_END, nullptr, -1);
    return finish();
}

int covrexi_callback_masks(covrexT db, covrexScopeT start, uint32_t parts, uint64_t scopeMask,
                           uint64_t coverMask, covrexCBFuncT cb, void* userdata, bool startAndEnd)
{
    covrexWalkSelection sel;
    sel.parts = parts;
    sel.scopeMask = sel.duScopeMask = scopeMask;
    sel.coverMask = sel.duCoverMask = coverMask;
    sel.startRecord = sel.endRecord = startAndEnd;
    return covrexi_callback_full(db, start, sel, cb, userdata);
}

int covrexi_fire_callback(covrexT db, int32_t reason, covrexObjT obj, int32_t coverindex, covrexCBFuncT cb,
                          void* userdata, int64_t* counter, int extended, int64_t extra)
{
    // Counted before the call, so a callback that can see the counter finds its own record
    // included, whatever it answers.
    if (counter)
        ++*counter;
    covrexCBDataExT data{{reason, db, obj, coverindex}, extended ? extra : 0};
    return cb(userdata, &data.base);
}

extern "C" int covrex_CallBack(covrexT db, covrexScopeT scope, covrexCBFuncT cb, void* userdata)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CallBack");
        return -1;
    }
    if (!cb) {
        COVREX_REPORT(6825, 3, "covrex_CallBack");
        return -1;
    }
    // Comes before the first record, so that the walk does not begin on a database whose full read
    // is still pending.
    if (!covrexi_ensure_loaded(db))
        return -1;
    if (scope && scope->type == 0) {
        COVREX_REPORT(6800);
        return -1;
    }
    return covrexi_callback_full(db, scope, covrexWalkSelection{}, cb, userdata);
}

// The write walk and the closing of scopes in a write stream.
#include "coverage/covrex_walk_write.h"

#include <string>
#include <vector>

#include "coverage/covrex_trend.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_traverse.h"

namespace {

// Besides gating whole kinds of scopes through sel(), the selection word is used as an item-type
// mask for GENERIC scopes.
constexpr int64_t kSelCovergroups = 0x1;
constexpr int64_t kSelCover = 0x2;
constexpr int64_t kSelAssert = 0x4;
constexpr int64_t kSelStatements = 0x20;
constexpr int64_t kSelBranches = 0x40;
constexpr int64_t kSelExpressions = 0x80;
constexpr int64_t kSelConditions = 0x100;
constexpr int64_t kSelToggles = 0x200;
constexpr int64_t kSelFsm = 0x800;

// Relies on the toggle kinds from COVREX_TOGGLE_REG_SCALAR to COVREX_TOGGLE_SCALAR_EXT being
// consecutive. A kind added inside that range gets one item per toggle in items() and, while
// textForm is 0, no end record.
bool fixedToggle(const covrexScope* s)
{
    // The type is tested before the cast because toggleKind exists only in covrexToggleScope.
    if (s->type != COVREX_TOGGLE)
        return false;
    uint8_t kind = static_cast<const covrexToggleScope*>(s)->toggleKind;
    return kind >= COVREX_TOGGLE_REG_SCALAR && kind <= COVREX_TOGGLE_SCALAR_EXT;
}

bool codeContainer(const covrexScope* s)
{
    // The high word must be zero first; otherwise a type from the upper half whose low word
    // happens to share a bit with the mask would pass as a container.
    return covrexi_type_high(s->type) == 0 && (covrexi_type_low(s->type) & COVREX_MASK_INSTANCE);
}

// Drives the record writer and the statistics side by side. A start() that returns true must be
// paired with one end() given the same mode, or the statistics levels and the quiet depth no
// longer balance. makeWalk fills the leading fields by position, so their order matters.
struct WriteWalk {
    covrexT db;
    int64_t selection;
    bool recurse;
    bool trend;
    covrexStatsCtx* stats;
    /// Depth of scopes whose records are not written (the writer said 1 or 2): their
    /// items and ends are not written either, but still measured for a step (2).
    int quiet = 0;
    int skipped = 0;

    bool sel(int64_t bit) const { return (selection & bit) != 0; }

    /// Scope start (or design unit): false when the writer left the scope out (1).
    bool start(covrexScope* s, bool du, int* mode)
    {
        *mode = 0;
        db->currentScope = s;
        // Below a quiet scope the writer is not asked and mode stays 0, so only the scope that
        // raised quiet lowers it again. Example: A gets 2 and quiet becomes 1; its child B keeps
        // mode 0, so B's end leaves quiet at 1 and A's end brings it back to 0.
        if (quiet == 0) {
            int rc = covrexi_write_scope_record(db, s);
            // Returns before any statistics level is entered, so the caller must skip the items,
            // the children and end() as well.
            if (rc == 1)
                return false;
            *mode = rc;
            if (rc == 2)
                ++quiet;
        }
        // In a trend database only design units enter a statistics level; end() repeats this
        // distinction when it leaves one.
        if (du) {
            ++stats->designUnits;
            covrexi_stats_scope_enter(stats, s);
        } else if (!trend) {
            covrexi_stats_scope_enter(stats, s);
        }
        return true;
    }

    void cover(covrexScope* s, int index, uint64_t type, void* item)
    {
        // One lookup slot in the handle's templates is reused for each item, so currentItem
        // describes only the latest one. It is filled before the write so that lookups made by the
        // writer find this item.
        covrexTemplates* t = covrexi_templates(db);
        t->lookup = covrexCurrentItem{type, item, index, s};
        db->currentItem = &t->lookup;
        // Only the record depends on quiet; the item is counted in the statistics either way.
        if (quiet == 0)
            covrexi_write_cover_record(db, s, index);
        covrexi_stats_cover(stats, s, index);
    }

    void end(covrexScope* s, int mode)
    {
        // Children visited since start() have moved currentScope, so it is set back to s before
        // the end record is written.
        db->currentScope = s;
        // A fixed toggle has no end record when textForm is 0; ucis_WriteStreamScope applies the
        // same rule. The test comes before quiet is lowered, so a scope with mode 2 leaves out its
        // own end record too.
        if (quiet == 0 && !(fixedToggle(s) && db->textForm == 0))
            covrexi_write_scope_end_record(db);
        if (mode == 2)
            --quiet;
        // Mirrors start(): in a trend database only design units have a level to leave.
        if (!trend || covrexi_is_du_type(s->type))
            covrexi_stats_scope_exit(stats, s);
    }

    /// Every item of s (those of GENERIC scopes by their own type against the selection).
    void items(covrexScope* s, uint64_t typeMask = ~0ull)
    {
        covrexItemCursor cursor;
        covrexi_item_cursor_init(&cursor, s);
        while (void* item = covrexi_next_cover_item(db, &cursor)) {
            // Even the default mask of all ones passes over an item whose type is 0, since no bit
            // can match.
            if (!(cursor.coverType & typeMask))
                continue;
            cover(s, cursor.index, cursor.coverType, item);
            if (fixedToggle(s))
                break;  // the one data item of a two- or six-bin toggle
        }
    }

    /// The code-coverage data of a scope whose file record keeps none (a BLOCK): the
    /// statement bins and the branch, expression, condition, FSM and toggle scopes that
    /// the selection takes. The file loses them, which the write reports once it is done.
    void noteDroppedCode(covrexScope* s)
    {
        // Counts only what the selection would have written, so data that was not asked for is
        // never reported as lost.
        int64_t bins = 0, others = 0;
        if (sel(kSelStatements)) {
            covrexItemCursor cursor;
            covrexi_item_cursor_init(&cursor, s);
            while (covrexi_next_cover_item(db, &cursor))
                bins += (cursor.coverType & COVREX_STMTBIN) != 0;
        }
        covrexChildren* ch = covrexi_children_of(s);
        // Each chain is followed by next and its scopes are compared by type, so an entry of
        // another type, including 0, adds nothing.
        if (covrexKindLists* k = ch ? ch->kinds : nullptr) {
            auto countChain = [&](covrexScope* first, uint64_t type, int64_t bit) {
                if (sel(bit))
                    for (covrexScope* c = first; c; c = c->next)
                        others += c->type == type;
            };
            countChain(k->firstBranch, COVREX_BRANCH, kSelBranches);
            countChain(k->firstExpr, COVREX_EXPR, kSelExpressions);
            countChain(k->firstCond, COVREX_COND, kSelConditions);
            countChain(k->firstFsm, COVREX_FSM, kSelFsm);
            countChain(k->firstToggle, COVREX_TOGGLE, kSelToggles);
            if (sel(kSelToggles))
                for (covrexScope* g = covrexi_toggle_group_after(s, nullptr); g;
                     g = covrexi_toggle_group_after(s, g))
                    others += g->type == COVREX_GROUP;
        }
        if (bins == 0 && others == 0)
            return;
        // The post-increment makes this true for the first affected scope only. Its type name and
        // path are kept in one string, joined by a line feed, which
        // covrexi_report_dropped_statements splits again.
        if (db->droppedStmtScopes++ == 0) {
            std::string what =
                std::string(covrexi_scope_type_name(s->type)) + '\n' + covrexi_scope_path(db, s);
            db->droppedStmtFirst = covrexi_strdup(db, what.c_str());
        }
        db->droppedStmtBins += bins;
        db->droppedCodeScopes += others;
    }

    /// A scope with its items (no children): start, items, end.
    void simple(covrexScope* s)
    {
        int mode = 0;
        if (!start(s, false, &mode))
            return;
        items(s);
        end(s, mode);
    }

    // Writes the single toggles first, then the toggle groups. A group can hold toggles of its
    // own, which codeData(g) reaches by calling back into this method.
    void toggleTable(covrexScope* s)
    {
        covrexChildren* ch = covrexi_children_of(s);
        if (!ch || !ch->kinds)
            return;
        for (covrexScope* t = ch->kinds->firstToggle; t; t = t->next)
            if (t->type == COVREX_TOGGLE)
                simple(t);
        // A null second argument asks for the first group; passing the current group moves on to
        // the next.
        for (covrexScope* g = covrexi_toggle_group_after(s, nullptr); g;
             g = covrexi_toggle_group_after(s, g)) {
            if (g->type != COVREX_GROUP)
                continue;
            int mode = 0;
            if (!start(g, false, &mode))
                continue;
            codeData(g);
            for (covrexScope* c = covrexi_children_of(g)->first; c; c = c->next)
                if (c->type != 0)
                    scope(c);
            end(g, mode);
        }
    }

    /// EXPR / COND: start, its table scopes, end.
    void exprScope(covrexScope* s)
    {
        int mode = 0;
        if (!start(s, false, &mode))
            return;
        auto* e = static_cast<covrexExprScope*>(s);
        // A table scope holds its bins directly, while an expression holds table scopes and nested
        // expressions of its own type.
        if (covrexi_is_expr_table(s)) {
            items(s);
        } else {
            // The two tables are written here through their own pointers, so the loop over the
            // general chain leaves them out; otherwise a table of the same type would be written
            // twice.
            for (covrexScope* t : {e->udp, e->fec})
                if (t && t->type != 0)
                    simple(t);
            // Nested sub-expressions hang in the general chain.
            for (covrexScope* c = covrexi_children_of(s)->first; c; c = c->next)
                if (c->type == s->type && c != e->udp && c != e->fec)
                    exprScope(c);
        }
        end(s, mode);
    }

    void fsmScope(covrexScope* s)
    {
        int mode = 0;
        if (!start(s, false, &mode))
            return;
        // Only the state and transition scopes are written; a child of another type is passed
        // over.
        for (covrexScope* c = covrexi_children_of(s)->first; c; c = c->next)
            if (c->type == COVREX_FSM_STATES || c->type == COVREX_FSM_TRANS)
                simple(c);
        end(s, mode);
    }

    /// The code-coverage data of a scope, by selection bit.
    void codeData(covrexScope* s)
    {
        // The order is fixed: statement bins, branches, expressions, conditions, FSMs, toggles.
        // Example: selection 0x60 has bits 0x20 and 0x40, so the statement bins and then the
        // branch scopes are written and the other kinds are left out.
        covrexChildren* ch = covrexi_children_of(s);
        if (!ch)
            return;
        if (sel(kSelStatements))
            items(s, COVREX_STMTBIN);
        // Tested after the statements because a scope without kind lists can still have statement
        // bins.
        covrexKindLists* k = ch->kinds;
        if (!k)
            return;
        if (sel(kSelBranches))
            for (covrexScope* b = k->firstBranch; b; b = b->next)
                if (b->type == COVREX_BRANCH)
                    simple(b);
        if (sel(kSelExpressions))
            for (covrexScope* e = k->firstExpr; e; e = e->next)
                if (e->type == COVREX_EXPR)
                    exprScope(e);
        if (sel(kSelConditions))
            for (covrexScope* c = k->firstCond; c; c = c->next)
                if (c->type == COVREX_COND)
                    exprScope(c);
        if (sel(kSelFsm))
            for (covrexScope* f = k->firstFsm; f; f = f->next)
                if (f->type == COVREX_FSM)
                    fsmScope(f);
        if (sel(kSelToggles))
            toggleTable(s);
    }

    // Example: for a chain of instance A, coverpoint P, cross X, instance B, the order is P, X, A,
    // B with instancesLast and A, P, X, B without it.
    void covergroupChildren(covrexScope* s, bool instancesLast)
    {
        covrexChildren* ch = covrexi_children_of(s);
        if (!ch)
            return;
        for (covrexScope* c = ch->first; c; c = c->next)
            if (c->type == COVREX_COVERPOINT || c->type == COVREX_CROSS || c->type == COVREX_TRANSITION ||
                (!instancesLast && c->type == COVREX_COVERINSTANCE))
                covergroup(c);
        if (instancesLast)
            for (covrexScope* c = ch->first; c; c = c->next)
                if (c->type == COVREX_COVERINSTANCE)
                    covergroup(c);
    }

    void covergroup(covrexScope* s)
    {
        int mode = 0;
        if (!start(s, false, &mode))
            return;
        if (s->type == COVREX_COVERGROUP) {
            covergroupChildren(s, true);
        } else if (s->type == COVREX_COVERINSTANCE) {
            covergroupChildren(s, false);
        } else if (s->type == COVREX_TRANSITION) {
            // A transition has only its items written; its children are not visited.
            items(s);
        } else {
            // COVERPOINT, CROSS: the bin groups below, then the own bins.
            if (covrexChildren* ch = covrexi_children_of(s))
                for (covrexScope* c = ch->first; c; c = c->next)
                    if (c->type != 0)
                        simple(c);
            items(s);
        }
        end(s, mode);
    }

    void storeTestplanCoverage(covrexScope* plan)
    {
        // Computed directly: a refresh of the database summary now would reset the
        // figures this walk is accumulating.
        const covrexAttrValueT* autoWeight = covrexi_attr_match(db, nullptr, -1, "TPAUTOWEIGHT");
        double total = 0.0;
        // Automatic weighting is requested only if the attribute exists, is an integer and equals
        // 1.
        int rc = covrexi_scope_total_coverage(
            db, plan, &total, nullptr,
            autoWeight && autoWeight->type == COVREX_ATTR_INT && autoWeight->u.ivalue == 1);
        // When the computation fails, a #COV# value stored earlier stays as it was.
        if (rc < 0)
            return;
        auto value = static_cast<float>(total);
        // The previous value is put back afterwards rather than 0, so a caller that had already
        // set the flag keeps it.
        uint8_t savedSuppress = db->suppressModified;
        db->suppressModified = 1;
        covrexi_attr_store_float(db, plan, -1, "#COV#", value);
        db->suppressModified = savedSuppress;
    }

    // Assertions, covers and the covergroup family are handled first and return; if their
    // selection bit is off, the whole subtree is left out. Any other type is written whatever the
    // selection, which then decides only about its data.
    void scope(covrexScope* s)
    {
        uint64_t type = s->type;
        if (type == 0)
            return;
        if (type == COVREX_ASSERT) {
            if (sel(kSelAssert))
                simple(s);
            return;
        }
        if (type == COVREX_TRANSITION) {
            if (sel(kSelCovergroups))
                simple(s);
            return;
        }
        if (type == COVREX_COVER) {
            // A cover scope without a bin is left out completely, even when covers are selected.
            if (sel(kSelCover) && static_cast<covrexCoverScope*>(s)->bin)
                simple(s);
            return;
        }
        if (type == COVREX_COVERPOINT || type == COVREX_COVERGROUP || type == COVREX_COVERINSTANCE ||
            type == COVREX_CROSS) {
            if (sel(kSelCovergroups))
                covergroup(s);
            return;
        }
        // Must come before start(), so that the new figure is in the tree when the scope's record
        // is written.
        if (type == COVREX_TESTPLAN)
            storeTestplanCoverage(s);
        int mode = 0;
        if (codeContainer(s)) {
            // For the duration of the record, duName is replaced by the linked design unit's own
            // name, or ".:" if there is none. It is put back before the result is tested, so the
            // tree is unchanged on both paths.
            auto* inst = static_cast<covrexInstanceScope*>(s);
            const char* savedName = inst->duName;
            inst->duName = inst->du && inst->du->name ? inst->du->name : ".:";
            bool written = start(s, false, &mode);
            inst->duName = savedName;
            if (!written)
                return;
            codeData(s);
        } else {
            if (!start(s, false, &mode))
                return;
            // These types keep code data in the file. For GENERIC the selection is the item mask:
            // -1 becomes all ones and lets through every item with a nonzero type. The remaining
            // types only have their lost code data counted.
            if (type == COVREX_TASK || type == COVREX_FUNCTION || type == COVREX_GENERATE ||
                type == COVREX_GROUP || type == COVREX_CODE_CONTAINER)
                codeData(s);
            else if (type == COVREX_GENERIC)
                items(s, static_cast<uint64_t>(selection));
            else
                noteDroppedCode(s);
        }
        children(s);
        end(s, mode);
    }

    void children(covrexScope* s)
    {
        covrexChildren* ch = covrexi_children_of(s);
        if (!ch)
            return;
        for (covrexScope* c = ch->first; c; c = c->next) {
            // Without recurse the walk stops at child instances, but tasks, blocks and other
            // scopes inside the starting scope are still written.
            if (c->type == 0 || (codeContainer(c) && !recurse))
                continue;
            if (c->type == COVREX_EXPR || c->type == COVREX_COND)
                continue;  // nested sub-expressions go with their expression
            scope(c);
        }
    }

    /// A design unit: its record, its items and children (same selection), its end.
    void designUnit(covrexScope* du)
    {
        int mode = 0;
        if (!start(du, true, &mode))
            return;
        codeData(du);
        if (covrexi_is_du_type(du->type) && covrexi_children_of(du))
            children(du);
        end(du, mode);
    }
};

/// The walk reads the tree it writes: while it runs the handle answers item and attribute
/// lookups from the tree, not from a streamed item (the write itself runs in mode 4).
struct TreeMode {
    covrexT db;
    int32_t saved;
    covrexScope* savedScope;
    // Built before makeWalk in both callers, so the trend test and the statistics lookup already
    // run in in-memory mode.
    explicit TreeMode(covrexT d) : db(d), saved(d->mode), savedScope(d->currentScope)
    {
        db->mode = COVREX_MODE_IN_MEMORY;
    }
    ~TreeMode()
    {
        db->mode = saved;
        db->currentScope = savedScope;
    }
    // A copy would restore the handle a second time, possibly while a walk is still running.
    TreeMode(const TreeMode&) = delete;
    TreeMode& operator=(const TreeMode&) = delete;
};

WriteWalk makeWalk(covrexT db, int64_t selection, bool recurse)
{
    bool trend = covrexi_is_trend_db(db) != 0;
    return WriteWalk{db, selection, recurse, trend, covrexi_db_stats(db)};
}

}  // namespace

// Takes the selection from the handle, not from an argument, and always recurses. Entries of type
// 0 in the list are passed over.
int covrexi_write_design_units(covrexT db)
{
    TreeMode mode(db);
    WriteWalk w = makeWalk(db, db->coverTypeSelection, true);
    for (covrexScope* du = db->firstDu; du; du = du->next)
        if (du->type != 0)
            w.designUnit(du);
    return 0;
}

// Reports at most once while droppedStmtReported stays set, and not at all for a null path. The
// counters are cleared in either case, so the next write starts from zero.
void covrexi_report_dropped_statements(covrexT db, const char* path)
{
    if (path && db->droppedStmtScopes > 0 && !db->droppedStmtReported) {
        db->droppedStmtReported = 1;
        // The fallback guarantees a line feed to split at. Example: "kind\n/top/b1" has its cut at
        // 4 and gives "kind" and "/top/b1"; the fallback has its cut at 0 and gives two empty
        // texts.
        const std::string first = db->droppedStmtFirst ? db->droppedStmtFirst : "\n";
        const size_t cut = first.find('\n');
        const std::string bins = std::to_string(db->droppedStmtBins);
        const std::string others = std::to_string(db->droppedCodeScopes);
        COVREX_REPORT(6863, bins.c_str(), others.c_str(), db->droppedStmtScopes, path,
                      first.substr(0, cut).c_str(), first.substr(cut + 1).c_str());
    }
    db->droppedStmtBins = 0;
    db->droppedCodeScopes = 0;
    db->droppedStmtScopes = 0;
    db->droppedStmtFirst = nullptr;
}

// A null scope counts as success with nothing written. The selection is cut to 32 bits and
// sign-extended: 0xFFFFFFFF becomes -1 with all 64 bits set, while 0x60 stays 0x60.
int covrexi_write_scope_tree(covrexT db, covrexScope* scope, int recurse, int64_t selection)
{
    if (!scope)
        return 0;
    // Selections are 32-bit words: -1 (and any negative word) widens to every item type.
    int64_t widened = static_cast<int32_t>(selection);
    TreeMode mode(db);
    WriteWalk w = makeWalk(db, widened, recurse != 0);
    w.scope(scope);
    return 0;
}

// ---------------------------------------------------------------------------------------
// closing scopes of a write stream
// ---------------------------------------------------------------------------------------

extern "C" {

// Writes out what is pending for the open scope but leaves that scope open; closing it is the job
// of ucis_WriteStreamScope.
int ucis_WriteStream(covrexT db)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_is_write_streaming(db)) {
        COVREX_REPORT(6811);
        return -1;
    }
    covrexi_stream_flush_scope(db);
    return 0;
}

int covrex_WriteStream(covrexT db) { return ucis_WriteStream(db); }

int ucis_WriteStreamScope(covrexT db)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_is_write_streaming(db)) {
        COVREX_REPORT(6811);
        return -1;
    }
    // Derives the number of bins from the index of the last item: index 1 means 2 bins. An item
    // left over from another scope counts as 0. A wrong number is only reported; the scope is
    // closed all the same.
    if (covrexScope* open = db->writerObject; open && open->type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(open);
        const covrexCurrentItem* last = db->currentItem;
        int n = last && (last->scope == open || last->scope == db->currentScope) && last->coverindex >= 0
                    ? last->coverindex + 1
                    : 0;
        int want = covrexi_toggle_fixed_bins(t->toggleKind);
        if (want > 0 && n != want)
            COVREX_REPORT(6852, open->name ? open->name : "", covrexi_toggle_kind_name(t->toggleKind), want);
    }
    covrexi_stream_closing(db);
    covrexi_stream_flush_scope(db);
    // Read again after the flush, and this value, not the one used for the toggle check, decides
    // whether there is a scope to close.
    covrexScope* scope = db->writerObject;
    if (!scope) {
        COVREX_REPORT(6848, "ucis_WriteStreamScope");
        return -1;
    }
    // In callback mode the end is announced with index -1, and neither an end record nor a
    // statistics exit follows. Without a callback the scope is simply popped.
    if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        if (db->streamCallback) {
            covrexCBDataT data{COVREX_REASON_ENDSCOPE, db, scope, -1};
            db->streamCallback(db->streamUserData, &data);
        }
    } else {
        if (!(fixedToggle(scope) && db->textForm == 0))
            covrexi_write_scope_end_record(db);
        covrexi_stats_scope_exit(covrexi_db_stats(db), scope);
    }
    // The pop comes last because the callback, the end record and the statistics all still need
    // the scope.
    covrexi_stream_pop_scope(db);
    // Otherwise the item of the closed scope could still be taken for the latest one in the bin
    // check of a later close.
    db->currentItem = nullptr;
    // The closed scope is no longer pending: the parent (or nothing) is current now.
    db->currentScope = db->writerObject;
    // After the pop writerObject is the parent, so the flag lands there; closing an outermost
    // scope marks nothing.
    if (covrexScope* parent = db->writerObject)
        parent->flags |= 0x40000000u;
    return 0;
}

int covrex_WriteStreamScope(covrexT db) { return ucis_WriteStreamScope(db); }

}  // extern "C"

// Cover-item queries: the number of a scope's items, the toggle and branch questions,
// the per-kind helpers of the file layer and the merge, cloning items and the
// expression-table headers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"
#include "msg/msg_catalog.h"
#include "coverage/covrex_cover_parts.h"

using namespace covrex_cover_parts;

extern "C" {

// Returns 0 both for a scope without items and for each refused call (bad handle, streaming read,
// bad scope), so a caller can't tell them apart by the result alone.
int covrex_GetScopeNumCovers(covrexT db, covrexScopeT parent)
{
    if (!covrexi_check_db(db))
        return 0;
    if (covrexi_is_read_streaming(db)) {
        COVREX_REPORT(6810, "covrex_GetScopeNumCovers");
        return 0;
    }
    if (!covrexi_scope_ok(parent)) {
        COVREX_REPORT(6800);
        return 0;
    }
    // Items of an in-memory database may not be loaded yet. Counting before this call could miss
    // them.
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    return itemCount(db, parent);
}

// Each out-parameter may be NULL and is then skipped. The result is 0 on success and -1 when the
// handle or the scope kind is refused, in which case nothing is written.
int covrex_GetToggleInfo(covrexT db, covrexScopeT toggle, const char** canonicalName, int* toggleKind,
                         int* direction)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isToggle(toggle)) {
        COVREX_REPORT(6825, 2, "covrex_GetToggleInfo");
        return -1;
    }
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    if (canonicalName) {
        // With this flag set, the name is not stored but built from the scope's path. In memory it
        // is interned on the first request and kept in canonName, so later calls return that same
        // pointer. In the other modes the path pointer itself is handed out and nothing is cached.
        if (toggle->flags & COVREX_SCOPE_TOGGLE_CANON_DERIVED) {
            const char* path = covrexi_scope_path(db, toggle);
            if (db->mode == COVREX_MODE_IN_MEMORY) {
                if (!tg->canonName)
                    tg->canonName = covrexi_intern_canon_name(db, path);
                *canonicalName = tg->canonName;
            } else {
                *canonicalName = path;
            }
        } else {
            *canonicalName = tg->canonName;
        }
    }
    if (toggleKind)
        *toggleKind = tg->toggleKind;
    if (direction) {
        // Two scope flag bits encode the direction: neither gives 0, 0x20000000 alone gives 1,
        // 0x10000000 alone gives 2, and both together give 3.
        uint32_t f = toggle->flags & 0x30000000;
        *direction = f == 0 ? 0 : f == 0x20000000 ? 1 : f == 0x10000000 ? 2 : 3;
    }
    return 0;
}

// Answers 1 for covered, 0 for not covered and -1 for a refused call, so the result must not be
// used as a plain boolean. The rule for "covered" depends on the toggle kind, and only an
// in-memory database can be asked.
int covrex_GetToggleCovered(covrexT db, covrexScopeT toggle)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_GetToggleCovered");
        return -1;
    }
    if (!isToggle(toggle)) {
        COVREX_REPORT(6825, 2, "covrex_GetToggleCovered");
        return -1;
    }
    covrexi_ensure_loaded(db);
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM:
        // One enum bin with a zero count is enough to answer 0. An empty chain runs through the
        // loop and answers 1.
        for (void* p = tg->bins; p; p = static_cast<covrexItemHead*>(p)->next) {
            if (static_cast<covrexToggleEnumBin*>(p)->count == 0)
                return 0;
        }
        return 1;
    case COVREX_TOGGLE_INT:
    // For these kinds the presence of a bin decides; its count is not looked at.
    case COVREX_TOGGLE_REAL: return tg->bins ? 1 : 0;
    default: break;
    }
    // The remaining kinds keep their counts in one fixed record instead of a chain of bins. A
    // toggle that has no record yet counts as not covered.
    int n = covrexi_toggle_fixed_bins(tg->toggleKind);
    if (!tg->bins || n == 0)
        return 0;
    // A count of -1 is treated like 0, so it never makes a bin covered.
    auto nonzero = [](int32_t c) { return c != 0 && c != -1; };
    if (n == 2) {
        auto* r = static_cast<covrexToggle2*>(tg->bins);
        return nonzero(r->counts[0]) && nonzero(r->counts[1]) ? 1 : 0;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    // Entries 2 to 5 matter only once one of them has been hit. Counts {3,1,0,0,0,0} are covered
    // by the first two alone, while {3,1,2,0,0,0} are not, because the hit in entry 2 makes all
    // six required.
    bool zIdle = true;
    for (int i = 2; i < 6; ++i)
        if (nonzero(r->counts[i]))
            zIdle = false;
    if (zIdle)
        return nonzero(r->counts[0]) && nonzero(r->counts[1]) ? 1 : 0;
    for (int i = 0; i < 6; ++i)
        if (!nonzero(r->counts[i]))
            return 0;
    return 1;
}

// Failure is 1 here, not -1 as in the toggle calls above, and a scope that is not a branch is
// refused without a report.
int covrex_GetBCoverInfo(covrexT db, covrexScopeT scope, int* hasElse, int* branchKind, int* numBranches)
{
    if (!covrexi_check_db(db))
        return 1;
    if (!scope || scope->type != COVREX_BRANCH)
        return 1;
    auto* b = static_cast<covrexBranchScope*>(scope);
    if (hasElse)
        *hasElse = b->hasElse;
    if (branchKind)
        *branchKind = b->branchKind;
    if (numBranches)
        *numBranches = itemCount(db, scope);
    return 0;
}
}  // extern "C"

// ---------------------------------------------------------------------------------------
// per-kind helpers of the file layer and the merge
// ---------------------------------------------------------------------------------------

int covrexi_item_count(covrexT db, covrexScope* scope) { return scope ? itemCount(db, scope) : 0; }
namespace {

// ---------------------------------------------------------------------------------------
// cloning items, transitions, per-kind questions
// ---------------------------------------------------------------------------------------

/// An item template that rebuilds a stored item (texts still the source's).
bool itemTemplate(covrexT db, covrexScope* s, void* item, uint64_t type, int index, covrexItemTemplate* t)
{
    *t = covrexItemTemplate{};
    const char* name = nullptr;
    covrexCoverDataT data{};
    covrexSourceInfoT src{};
    // readItem fills in the values as a client would see them. The branches below then add the
    // per-kind fields and, where the reported value differs from the stored one, put the stored
    // one back. On failure the template stays in its cleared state.
    if (readItem(db, s, item, type, index, &name, &data, &src) != 0)
        return false;
    t->data = data;
    t->data.data.int64 = data.data.int64;
    t->name = name;
    t->src = src;
    if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        t->stmtNumber = b->stmtNumber;
        t->extra = b->src.extra;
        t->name = nullptr;
    } else if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        t->branchBits = b->kindBits;
        t->branchValue = b->value;
        t->extra = b->src.extra;
    } else if (type == COVREX_TOGGLEBIN) {
        // Integer and real bins carry a value of their own. A bin in a fixed record has none, so
        // its index within the record is passed on as the value.
        auto* tg = static_cast<covrexToggleScope*>(s);
        if (tg->toggleKind == COVREX_TOGGLE_INT)
            t->intValue = static_cast<covrexToggleIntBin*>(item)->value;
        else if (tg->toggleKind == COVREX_TOGGLE_REAL)
            t->realValue = static_cast<covrexToggleRealBin*>(item)->value;
        else if (covrexi_toggle_fixed_bins(tg->toggleKind))
            t->intValue = index;
        // Stored flags without the reported width bits of fixed records.
        if (covrexi_toggle_fixed_bins(tg->toggleKind))
            t->data.flags &= ~(COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT);
    } else if (type == COVREX_FSMBIN) {
        t->text = static_cast<covrexFsmBin*>(item)->text;
    } else if (isCvgHolder(s)) {
        // Flags, goal and position are taken again from the bin itself, replacing what readItem
        // reported. The copy length is that of the template's fileValues, so the bin's array must
        // be at least as long.
        auto* b = static_cast<covrexCvgBin*>(item);
        t->text = b->text2;
        t->data.flags = b->flags;
        t->data.goal = b->goal;
        std::memcpy(t->fileValues, b->fileValues, sizeof t->fileValues);
        itemPosition(b->src, &t->src);
    } else if (type == COVREX_COVERBIN) {
        t->data.flags = static_cast<covrexCoverBin*>(item)->flags;
    }
    // Bins of a fixed toggle record have no item head of their own, so the cast to covrexItemHead
    // must not be made for them.
    if (type != COVREX_TOGGLEBIN ||
        !covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(s)->toggleKind))
        t->testData = static_cast<covrexItemHead*>(item)->testData;
    return true;
}

/// The fixed toggle record of the item calls (streaming: the described one).
void* fixedRecord(covrexT db, covrexScope* s, int index, int* bins)
{
    // On this path bins is left untouched, so callers set it to 0 beforehand.
    if (!isToggle(s))
        return nullptr;
    *bins = fixedBins(s);
    if (!*bins)
        return nullptr;
    // Outside in-memory mode index plays no part: the handle has a single described record, and
    // that one is returned.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return &covrexi_templates(db)->toggleRecord;
    return covrexi_locate_item(db, s, index, nullptr, nullptr);
}
}  // namespace

// Returns -1 unless the scope is a toggle whose fixed record has exactly two bins. Either count
// pointer may be NULL.
int covrexi_toggle2_counts(covrexT db, covrexScope* s, int index, int* c0, int* c1)
{
    if (!covrexi_check_db_scope(db, s))
        return -1;
    int bins = 0;
    void* rec = fixedRecord(db, s, index, &bins);
    if (!rec || bins != 2)
        return -1;
    // The described record is a covrexToggle6 even for a two-bin toggle, while the in-memory one
    // is a covrexToggle2. The cast therefore has to follow the mode, not the number of bins.
    const int32_t* counts = db->mode != COVREX_MODE_IN_MEMORY ? static_cast<covrexToggle6*>(rec)->counts
                                                              : static_cast<covrexToggle2*>(rec)->counts;
    if (c0)
        *c0 = counts[0];
    if (c1)
        *c1 = counts[1];
    return 0;
}

// Unlike the two-bin call, counts is required: all six entries are written on success and none on
// failure.
int covrexi_toggle6_counts(covrexT db, covrexScope* s, int index, int counts[6])
{
    if (!covrexi_check_db_scope(db, s))
        return -1;
    int bins = 0;
    void* rec = fixedRecord(db, s, index, &bins);
    if (!rec || bins != 6)
        return -1;
    const int32_t* c = static_cast<covrexToggle6*>(rec)->counts;
    // The caller's order differs from the stored one: the pairs 2,3 and 4,5 change places. Stored
    // {10,11,12,13,14,15} comes out as {10,11,14,15,12,13}.
    static const int kOrder[6] = {0, 1, 4, 5, 2, 3};
    for (int i = 0; i < 6; ++i)
        counts[i] = c[kOrder[i]];
    return 0;
}

int covrexi_toggle_set_flag_all_bins(covrexT db, covrexScope* s, uint32_t mask, int set)
{
    if (!covrexi_check_db_scope(db, s) || !isToggle(s))
        return 0;
    int bins = fixedBins(s);
    auto* tg = static_cast<covrexToggleScope*>(s);
    if (!bins || !tg->bins)
        return 0;
    // Only bit 0x40 of the mask has an effect on the record. Any other mask is accepted with 1 and
    // changes nothing.
    if (!(mask & 0x40))
        return 1;
    // The codes word packs five bits per bin, and this sets bit 1 of each group: bits 1 and 6 for
    // two bins (0x42), and bits 1, 6, 11, 16, 21 and 26 for six.
    uint32_t word = bins == 2 ? 0x42u : 0x4210842u;
    if (bins == 2) {
        auto* r = static_cast<covrexToggle2*>(tg->bins);
        uint32_t before = r->codes;
        // Setting always answers 1. Clearing answers 1 if the old word had any bit set, not just
        // one of those being cleared, and 0 if it was already zero.
        r->codes = static_cast<uint16_t>(set ? before | word : before & ~word);
        return set || before != 0 ? 1 : 0;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    uint32_t before = r->codes;
    r->codes = set ? before | word : before & ~word;
    return set || before != 0 ? 1 : 0;
}

int covrexi_get_cover_info(covrexT db, covrexScope* s, int index, const char** name, uint64_t* coverType,
                           uint32_t* flags, int64_t* count, int* file, int* line, int* token, void*,
                           int* goal)
{
    // Reading into locals first keeps the caller's variables unchanged when the read fails, and
    // lets each out-parameter be NULL.
    const char* n = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT src{};
    int result = getCoverData(db, s, index, &n, &d, &src, "covrex_GetCoverData");
    if (result != 0)
        return result;
    if (name)
        *name = n;
    if (coverType)
        *coverType = d.type;
    if (flags)
        *flags = d.flags;
    if (count)
        *count = static_cast<int64_t>(d.data.int64);
    if (file)
        *file = src.filehandle.fileindex;
    if (line)
        *line = src.line;
    if (token)
        *token = src.token;
    if (goal)
        *goal = d.goal;
    return 0;
}

// Works like covrexi_get_cover_info but hands out whole structures. The bit length is also
// returned separately, so a caller can get it without passing data.
int covrexi_get_cover_data(covrexT db, covrexScopeT scope, int coverindex, const char** name,
                           covrexCoverDataT* data, covrexSourceInfoT* src, int32_t* bitLength)
{
    const char* n = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT pos{};
    int result = getCoverData(db, scope, coverindex, &n, &d, &pos, "covrex_GetCoverData");
    if (result != 0)
        return result;
    if (name)
        *name = n;
    if (data)
        *data = d;
    if (src)
        *src = pos;
    if (bitLength)
        *bitLength = d.bitlen;
    return 0;
}

int covrexi_set_cvg_bin_type(covrexT db, covrexScopeT scope, int coverindex, uint64_t coverType, int32_t)
{
    // The new type must have at least one of these four bits and no bit outside them. The located
    // item must already be of such a type too, so a bin can't be turned into another kind of item.
    constexpr uint64_t kCvgBins = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN;
    if (!covrexi_check_db(db) || db->mode != COVREX_MODE_IN_MEMORY || !covrexi_scope_ok(scope) ||
        coverindex < 0 || !(coverType & kCvgBins) || (coverType & ~kCvgBins))
        return -1;
    uint64_t type = 0;
    covrexScope* holder = scope;
    // The lookup may find the item in a scope other than the one passed, so the checks, the
    // counters and the modified mark below use holder.
    void* item = covrexi_locate_item(db, scope, coverindex, &type, &holder);
    if (!item || !isCvgHolder(holder) || !(type & kCvgBins))
        return -1;
    auto* bin = static_cast<covrexCvgBin*>(item);
    const uint8_t kind = covrexi_cvg_kind_code(coverType);
    // Counters move only when the bin crosses between kind 1 and the others, and this must run
    // before bin->kind is overwritten. An excluded bin going from kind 1 to 2 adds one to
    // specialBins and takes one from excludedPlainBins; going from 2 to 3 changes neither.
    if (holder->type == COVREX_CROSS && (bin->kind != 1) != (kind != 1)) {
        // The cross counts its special bins and its excluded plain bins apart.
        auto* cross = static_cast<covrexCrossScope*>(holder);
        const bool excluded = (bin->flags & COVREX_FLAG_EXCLUDED) != 0;
        if (kind != 1) {
            ++cross->specialBins;
            if (excluded)
                --cross->excludedPlainBins;
        } else {
            --cross->specialBins;
            if (excluded)
                ++cross->excludedPlainBins;
        }
    }
    bin->kind = kind;
    covrexi_mark_db_modified(db, holder, 0);
    return 0;
}

// Serves in-memory databases only, and refuses without a report. The texts in the template still
// belong to the source item, so it must not outlive that item.
int covrexi_item_template(covrexT db, covrexScopeT scope, int coverindex, covrexItemTemplate* t)
{
    if (!db || db->mode != COVREX_MODE_IN_MEMORY || !covrexi_scope_ok(scope) || coverindex < 0)
        return -1;
    uint64_t type = 0;
    covrexScope* holder = scope;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, &holder);
    if (!item || !itemTemplate(db, holder, item, type, coverindex, t))
        return -1;
    t->data.type = type;
    return 0;
}
extern "C" {

// Copies one item into targetScope by way of a template and returns the new item's index, or -1.
// The target must be in memory; the source may also be streaming.
int covrex_CloneCover(covrexT target, covrexScopeT targetScope, covrexT source, covrexScopeT sourceScope,
                      int coverindex, int cloneFlags)
{
    if (!covrexi_check_db(target) || !covrexi_check_db(source))
        return -1;
    if (!covrexi_scope_ok(targetScope) || !covrexi_scope_ok(sourceScope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (target->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CloneCover");
        return -1;
    }
    covrexi_ensure_loaded(target);
    covrexItemTemplate t;
    uint64_t type = 0;
    if (source->mode == COVREX_MODE_IN_MEMORY) {
        covrexi_ensure_loaded(source);
        int n = itemCount(source, sourceScope);
        if (coverindex < 0 || coverindex >= n) {
            COVREX_REPORT(6802, coverindex, n);
            return -1;
        }
        covrexScope* holder = sourceScope;
        void* item = covrexi_locate_item(source, sourceScope, coverindex, &type, &holder);
        if (!item || !itemTemplate(source, holder, item, type, coverindex, &t)) {
            COVREX_REPORT(6830, "Coveritem");
            return -1;
        }
    } else {
        // For a streaming source, coverindex and sourceScope do not select the item: the current
        // one is cloned. Its item pointer refers to a template in this mode, whereas in memory it
        // refers to the stored item, so this cast holds only here.
        covrexCurrentItem* cur = source->currentItem;
        if (!cur || !cur->item) {
            COVREX_REPORT(6830, "Coveritem");
            return -1;
        }
        type = cur->type;
        t = *static_cast<const covrexItemTemplate*>(cur->item);
    }
    t.data.type = type;
    // Checked before the copy, so a type the target scope refuses leaves the target without a new
    // item.
    if (covrexi_bin_type_check(target, targetScope, type) != 0)
        return -1;
    // The slot points at the local template, so it is valid only during this call.
    covrexCurrentItem slot{type, &t, coverindex, targetScope};
    int index = covrexi_copy_cover_item(target, targetScope, &slot);
    if (index < 0)
        return -1;
    // Raises the count to at least 1 and leaves larger values alone: 0 becomes 1, 5 stays 5.
    if (covrexFullScope* f = covrexi_full(targetScope); f && type == COVREX_COVERBIN)
        f->coverCount = f->coverCount > 0 ? f->coverCount : 1;
    target->currentScope = targetScope;
    // Only the two low bits of cloneFlags select extras. The copy pairs the new index in the
    // target with the original coverindex in the source, as the two can differ.
    if (cloneFlags & 3)
        covrexi_copy_extras(target, targetScope, index, source, sourceScope, coverindex, cloneFlags & 3);
    covrexi_mark_db_modified(target, targetScope, 0);
    return index;
}

// A scope without an expression table is no error and gives 0; -1 means that the handle or scope
// was refused.
int covrex_GetECCoverNumHeaders(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!covrexi_is_expr_table(scope))
        return 0;
    return static_cast<covrexExprTableScope*>(scope)->headerCount;
}

// Failure is 1 here, not -1. On success the caller gets the pointer held by the scope, not a copy.
int covrex_GetECCoverHeader(covrexT db, covrexScopeT scope, int index, const char** header)
{
    if (!covrexi_check_db_scope(db, scope))
        return 1;
    if (!header) {
        COVREX_REPORT(6825, 4, "covrex_GetECCoverHeader");
        return 1;
    }
    if (scope->type != COVREX_EXPR && scope->type != COVREX_COND)
        return 1;
    // An expression or condition scope without a table has zero headers, so every index is
    // reported as out of range. Scopes of other types were already turned away silently.
    int n = covrexi_is_expr_table(scope) ? static_cast<covrexExprTableScope*>(scope)->headerCount : 0;
    if (index < 0 || index >= n) {
        COVREX_REPORT(6825, 3, "covrex_GetECCoverHeader");
        return 1;
    }
    *header = static_cast<covrexExprTableScope*>(scope)->headers[index];
    return 0;
}

int covrex_GetToggleKind(covrexT db, covrexScopeT scope, int* kind)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!kind) {
        COVREX_REPORT(6825, 3, "covrex_GetToggleKind");
        return -1;
    }
    if (!isToggle(scope))
        return -1;
    *kind = static_cast<covrexToggleScope*>(scope)->toggleKind;
    // A real toggle is stored as an integer toggle marked by its "TKIND" attribute.
    int64_t recorded = 0;
    // Only this call looks at the attribute. For an integer toggle recorded as real,
    // covrex_GetToggleInfo gives COVREX_TOGGLE_INT and this gives COVREX_TOGGLE_REAL.
    if (*kind == COVREX_TOGGLE_INT && covrexi_attr_int(db, scope, -1, "TKIND", &recorded) &&
        recorded == COVREX_TOGGLE_REAL)
        *kind = COVREX_TOGGLE_REAL;
    return 0;
}
}  // extern "C"

// Shortcut for a caller that already holds the item, which saves the lookup. The item must be the
// one at coverindex, and scope must be the scope that holds it, since neither is checked against
// the other.
int covrexi_increment_found_item(covrexT db, covrexScope* scope, int coverindex, void* item, uint64_t type,
                                 int64_t amount)
{
    // Without an item, outside in-memory mode, with a negative index or for a design-unit scope,
    // the ordinary increment does the work, including its own checks.
    if (!item || db->mode != COVREX_MODE_IN_MEMORY || coverindex < 0 || covrexi_is_du_type(scope->type))
        return increment(db, scope, coverindex, amount, "covrex_IncrementCover");
    // What the lookup would have left behind: the item is the handle's current one.
    covrexTemplates* t = covrexi_templates(db);
    // The entry lives in the handle's templates and not on the stack, because currentItem keeps
    // pointing to it after the return.
    t->lookup = covrexCurrentItem{type, item, coverindex, scope};
    db->currentItem = &t->lookup;
    // The cast keeps the low 32 bits of the amount: 4294967301 (0x100000005) adds 5.
    return addToCount(db, scope, item, type, coverindex, static_cast<uint32_t>(amount));
}

// Counterpart of the indexed reads for streaming handles: it takes no scope or index, and an
// in-memory handle gets -1.
int covrexi_stream_item_data(covrexT db, covrexCoverDataT* data, covrexSourceInfoT* src)
{
    if (!db || db->mode == COVREX_MODE_IN_MEMORY || readTemplate(db, nullptr, data, src) != 0)
        return -1;
    // Must follow the read, as the conversion depends on the type that readTemplate has just
    // filled in.
    if (data && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_to_old(data->type, data->flags);
    return 0;
}

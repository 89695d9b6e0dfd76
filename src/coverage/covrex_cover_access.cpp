// Cover-item access: reading an item's data and flags, adding to it, replacing its data
// and setting its flags.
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

namespace {

// ---------------------------------------------------------------------------------------
// reading items
// ---------------------------------------------------------------------------------------

const char* branchName(const covrexBranchScope* b, uint16_t bits)
{
    // Scopes with a non-zero branchKind know two names, chosen by bit 8 alone. The finer names
    // below apply to kind 0.
    if (b->branchKind != 0)
        return (bits & 8) ? "all_false_branch" : "true_branch";
    // Zero is what branchBitsOf gives for an unknown name, and it reads back as the true branch.
    // The order of the tests decides when several bits are set: bits 18 gives "if_branch", because
    // 16 is tested before 2.
    if (bits == 0 || (bits & 1))
        return "true_branch";
    if (bits & 16)
        return "if_branch";
    if (bits & 2)
        return "false_branch";
    if (bits & 4)
        return "else_branch";
    return "all_false_branch";
}

void scopePosition(covrexScope* s, covrexSourceInfoT* src)
{
    // A scope without the full part leaves src untouched, so the caller has to fill in its default
    // position beforehand.
    if (covrexFullScope* f = covrexi_full(s)) {
        src->filehandle = {f->fileTableId, f->fileIndex};
        src->line = covrexi_scope_line(f);
        src->token = f->token;
    }
}
}  // namespace

namespace covrex_cover_parts {

void itemPosition(const covrexItemSrc& in, covrexSourceInfoT* src)
{
    src->filehandle = {in.fileTableId, in.fileIndex};
    src->line = in.line & 0xffffff;
    src->token = in.token;
}
}  // namespace covrex_cover_parts

namespace {

/// Flags of a toggle bin as the getters report them (without the scope-level bits).
uint32_t toggleBinFlags(covrexT db, covrexToggleScope* tg, void* item, int index)
{
    // Enum, integer and real toggles keep one struct per bin with plain flags. For the fixed
    // kinds, item is the record shared by the bins, and index selects the bin inside it.
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM: return static_cast<covrexToggleEnumBin*>(item)->flags;
    case COVREX_TOGGLE_INT: return static_cast<covrexToggleIntBin*>(item)->flags;
    case COVREX_TOGGLE_REAL: return static_cast<covrexToggleRealBin*>(item)->flags;
    default: break;
    }
    uint32_t codes = covrexi_toggle_fixed_bins(tg->toggleKind) == 2
                         ? static_cast<covrexToggle2*>(item)->codes
                         : static_cast<covrexToggle6*>(item)->codes;
    // Fixed bins have no flags word, so the flags are put together from the toggle's count width
    // and the bin's five-bit code. With codes 131 and index 1, 131 >> 5 gives code 4.
    uint32_t flags = (tg->countWidth == 2 ? COVREX_FLAG_IS_64BIT : COVREX_FLAG_IS_32BIT) |
                     covrexi_toggle_code_flags((codes >> (5 * index)) & 0x1f);
    // Flag bits that the five-bit code does not hold are kept in this attribute, written by bin
    // creation and by setFlag.
    int64_t extra = 0;
    if (covrexi_attr_int(db, tg, index, "qzt_tgl_binattrs", &extra))
        flags |= static_cast<uint32_t>(extra);
    return flags;
}

int32_t* toggleCountSlot(covrexToggleScope* tg, void* item, int index)
{
    // For the kinds stored bin by bin the item already is the bin, and index plays no part.
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM: return &static_cast<covrexToggleEnumBin*>(item)->count;
    case COVREX_TOGGLE_INT: return &static_cast<covrexToggleIntBin*>(item)->count;
    case COVREX_TOGGLE_REAL: return &static_cast<covrexToggleRealBin*>(item)->count;
    default: break;
    }
    int n = covrexi_toggle_fixed_bins(tg->toggleKind);
    // An index outside the record gives null, which also covers a kind without fixed bins, where n
    // is 0. The slot returned may hold -1 for a bin not created, and callers must test for that
    // before using it.
    if (index < 0 || index >= n)
        return nullptr;
    return n == 2 ? &static_cast<covrexToggle2*>(item)->counts[index]
                  : &static_cast<covrexToggle6*>(item)->counts[index];
}

/// The count field of an item (NULL for a vector count or an unknown kind).
int32_t* countSlot(covrexScope* s, void* item, uint64_t type, int index)
{
    // The item is cast to the struct its type calls for, so type must be the one the lookup
    // returned for this very item. Covergroup bins come last because they are recognised by their
    // scope and not by their type.
    if (type == COVREX_COVERBIN)
        return &static_cast<covrexCoverBin*>(item)->count;
    if (isAssertBin(type))
        return &static_cast<covrexAssertBin*>(item)->count;
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        return (g->flags & COVREX_FLAG_IS_VECTOR) ? nullptr : &g->count;
    }
    if (type == COVREX_STMTBIN)
        return &static_cast<covrexStmtBin*>(item)->count;
    if (type == COVREX_BRANCHBIN)
        return &static_cast<covrexBranchBin*>(item)->count;
    if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN)
        return &static_cast<covrexExprRow*>(item)->count;
    if (type == COVREX_TOGGLEBIN)
        return toggleCountSlot(static_cast<covrexToggleScope*>(s), item, index);
    if (type == COVREX_FSMBIN)
        return &static_cast<covrexFsmBin*>(item)->count;
    if (isCvgHolder(s))
        return &static_cast<covrexCvgBin*>(item)->count;
    return nullptr;
}

uint32_t* flagsSlot(covrexScope* s, void* item, uint64_t type)
{
    // Null is also the answer for a bin of a fixed toggle record, whose flags are packed codes.
    // Callers that can meet one handle it separately.
    if (type == COVREX_COVERBIN)
        return &static_cast<covrexCoverBin*>(item)->flags;
    if (isAssertBin(type))
        return &static_cast<covrexAssertBin*>(item)->flags;
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN)
        return &static_cast<covrexGenericItem*>(item)->flags;
    if (type == COVREX_STMTBIN)
        return &static_cast<covrexStmtBin*>(item)->flags;
    if (type == COVREX_BRANCHBIN)
        return &static_cast<covrexBranchBin*>(item)->flags;
    if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN)
        return &static_cast<covrexExprRow*>(item)->flags;
    if (type == COVREX_FSMBIN)
        return &static_cast<covrexFsmBin*>(item)->flags;
    if (type == COVREX_TOGGLEBIN) {
        auto* tg = static_cast<covrexToggleScope*>(s);
        switch (tg->toggleKind) {
        case COVREX_TOGGLE_ENUM: return &static_cast<covrexToggleEnumBin*>(item)->flags;
        case COVREX_TOGGLE_INT: return &static_cast<covrexToggleIntBin*>(item)->flags;
        case COVREX_TOGGLE_REAL: return &static_cast<covrexToggleRealBin*>(item)->flags;
        default: return nullptr;
        }
    }
    if (isCvgHolder(s))
        return &static_cast<covrexCvgBin*>(item)->flags;
    return nullptr;
}
}  // namespace

namespace covrex_cover_parts {

int readItem(covrexT db, covrexScope* s, void* item, uint64_t type, int index, const char** name,
             covrexCoverDataT* data, covrexSourceInfoT* src)
{
    // Everything is collected in locals and copied out at the end, so a return of -1 leaves the
    // caller's variables unchanged. Goal 100 and weight 1 remain for statement, branch,
    // expression, toggle and FSM items, which set neither.
    covrexCoverDataT d{};
    d.type = type;
    d.goal = 100;
    d.weight = 1;
    covrexSourceInfoT pos{{-1, -1}, 0, 0};
    const char* n = nullptr;
    int64_t count = 0;
    covrexFullScope* full = covrexi_full(s);
    if (type == COVREX_COVERBIN) {
        auto* b = static_cast<covrexCoverBin*>(item);
        // A cover bin takes its name, weight and position from the scope; goal, limit and count
        // are its own. The flags announce goal, weight and limit whatever the stored flags say.
        d.flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT | COVREX_FLAG_HAS_LIMIT;
        n = s->name;
        count = b->count;
        d.goal = b->goal;
        d.weight = full->weight;
        d.limit = b->limit;
        scopePosition(s, &pos);
    } else if (isAssertBin(type)) {
        auto* b = static_cast<covrexAssertBin*>(item);
        d.flags = b->flags;
        n = b->name;
        count = b->count;
        // Assertion bins have no goal of their own, so the default of 100 is replaced by 0. The
        // weight is the scope's.
        d.goal = 0;
        d.weight = full->weight;
        d.limit = b->limit;
        scopePosition(s, &pos);
    } else if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        d.flags = g->flags;
        n = g->name;
        d.goal = g->goal;
        d.weight = g->weight;
        d.limit = g->limit;
        d.bitlen = g->bitLength;
        itemPosition(g->src, &pos);
        // A vector count is handed out as a pointer to the stored bytes, not as a copy. count
        // stays 0 and is not written over the pointer, because the widening step below skips
        // vector items.
        if (g->flags & COVREX_FLAG_IS_VECTOR)
            d.data.bytevector = g->vector;
        else
            count = g->count;
    } else if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        d.flags = b->flags;
        n = text(db, "#stmt#%d#%d#", b->src.line, b->stmtNumber);
        count = b->count;
        d.limit = 0;
        itemPosition(b->src, &pos);
    } else if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        d.flags = b->flags;
        n = branchName(static_cast<covrexBranchScope*>(s), b->kindBits);
        count = b->count;
        itemPosition(b->src, &pos);
    } else if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN) {
        auto* r = static_cast<covrexExprRow*>(item);
        d.flags = r->flags;
        n = r->name;
        count = r->count;
        scopePosition(s, &pos);
    } else if (type == COVREX_TOGGLEBIN) {
        // Toggle bins have no position here: pos keeps its {-1, -1} default for each toggle kind.
        auto* tg = static_cast<covrexToggleScope*>(s);
        int32_t* c = toggleCountSlot(tg, item, index);
        if (!c || *c == -1)
            return -1;  // a fixed bin not yet created
        count = *c;
        d.flags = toggleBinFlags(db, tg, item, index);
        switch (tg->toggleKind) {
        case COVREX_TOGGLE_ENUM: n = static_cast<covrexToggleEnumBin*>(item)->name; break;
        case COVREX_TOGGLE_INT: n = text(db, "%d", static_cast<covrexToggleIntBin*>(item)->value); break;
        case COVREX_TOGGLE_REAL: n = text(db, "%.15g", static_cast<covrexToggleRealBin*>(item)->value); break;
        default: n = covrexi_toggle_bin_name(tg->toggleKind, index); break;
        }
    } else if (type == COVREX_FSMBIN) {
        auto* b = static_cast<covrexFsmBin*>(item);
        // The transition mark is a separate field of the bin and becomes a flag just for the
        // reader.
        d.flags = b->flags | (b->transition ? COVREX_FLAG_FSM_TRANSITION : 0);
        n = b->name;
        count = b->count;
        // Databases older than this version take the position from the scope. Version 0 is not
        // treated as old and uses the bin's own position.
        if (db->dbVersion > 0 && db->dbVersion < kVersionFsmItemPos)
            scopePosition(s, &pos);
        else
            itemPosition(b->src, &pos);
    } else if (isCvgHolder(s)) {
        auto* b = static_cast<covrexCvgBin*>(item);
        d.flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT;
        n = b->name;
        count = b->count;
        // For a coverpoint in a database without stored goals, the at-least option stands in for
        // the goal. Crosses and the other holders report the bin's field as it is.
        d.goal = s->type == COVREX_COVERPOINT && oldGoals(db) ? atLeastOption(s) : b->goal;
        d.weight = full->weight;
        d.limit = 0;
        // Coverpoint bins carry their own position; bins of the other holders report that of their
        // scope.
        if (s->type == COVREX_COVERPOINT)
            itemPosition(b->src, &pos);
        else
            scopePosition(s, &pos);
    } else {
        return -1;
    }
    // The stored 32-bit count widened with a zero high word.
    if (!(d.flags & COVREX_FLAG_IS_VECTOR) || type == COVREX_TOGGLEBIN)
        d.data.int64 = static_cast<uint32_t>(count);
    if (name)
        *name = n;
    if (data)
        *data = d;
    if (src)
        *src = pos;
    return 0;
}
}  // namespace covrex_cover_parts

namespace {

/// Reads an implied bin of a sparse cross as a stored covergroup bin of the cross reads:
/// 0x18 added to its flags, the cross's weight; -1 when index names none.
int readImplied(covrexT db, covrexScope* s, int index, const char** name, covrexCoverDataT* data,
                covrexSourceInfoT* src)
{
    // Reached when the lookup finds no stored item. Implied bins can be read this way but not
    // changed: setCore and increment return -1 for them and setFlag does nothing.
    const covrexImpliedBin* implied = covrexi_implied_bin_at(db, s, index);
    if (!implied)
        return -1;
    if (name)
        *name = implied->name;
    if (data) {
        *data = implied->data;
        data->flags |= COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT;
        data->weight = covrexi_full(s)->weight;
    }
    if (src)
        *src = implied->source;
    return 0;
}
}  // namespace

namespace covrex_cover_parts {

int readTemplate(covrexT db, const char** name, covrexCoverDataT* data, covrexSourceInfoT* src)
{
    // There is no index here: in the streaming modes the answer describes the current item,
    // whatever index the caller passed. Without a current item the call fails.
    covrexCurrentItem* d = db->currentItem;
    if (!d || !d->item)
        return -1;
    auto* t = static_cast<const covrexItemTemplate*>(d->item);
    if (name) {
        *name = t->name;
        // A statement bin has no stored name: it is named from its line and statement
        // number, as a stored one is.
        if (d->type == COVREX_STMTBIN && !t->name)
            *name = text(db, "#stmt#%d#%d#", t->src.line, t->stmtNumber);
    }
    if (data) {
        *data = t->data;
        // The type comes from the descriptor, which overrides the one in the template's data.
        data->type = d->type;
    }
    if (src)
        *src = t->src;
    return 0;
}

// The order matters: the handle is checked first, then the scope, then the index, so that the
// first bad argument is the one reported. An upper bound is not tested here, as it depends on the
// mode and the scope.
bool itemCallOk(covrexT db, covrexScope* s, int index, const char* callName)
{
    if (!covrexi_check_db(db))
        return false;
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return false;
    }
    if (index < 0) {
        COVREX_REPORT(6825, 3, callName);
        return false;
    }
    return true;
}

int getCoverData(covrexT db, covrexScope* s, int index, const char** name, covrexCoverDataT* data,
                 covrexSourceInfoT* src, const char* callName)
{
    if (!itemCallOk(db, s, index, callName))
        return -1;
    // Outside the in-memory mode the scope and index have passed the basic checks but do not
    // select anything.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return readTemplate(db, name, data, src);
    uint64_t type = 0;
    // The lookup can replace holder, and the item must then be read with that scope, since its
    // type, weight and toggle kind decide how the item is understood.
    covrexScope* holder = s;
    void* item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return readImplied(db, s, index, name, data, src);
    return readItem(db, holder, item, type, index, name, data, src);
}
}  // namespace covrex_cover_parts

namespace {

// ---------------------------------------------------------------------------------------
// changing items
// ---------------------------------------------------------------------------------------

enum class Field { All, Count, Goal, Limit, Weight };

int setCore(covrexT db, covrexScope* s, int index, Field field, const covrexCoverDataT* d, int64_t value,
            const char* callName)
{
    // All the setters end up here. With Field::All the values come from d; with a single field d
    // is null and the new value is in value, so d may be read just where all is known to be true.
    if (!itemCallOk(db, s, index, callName))
        return -1;
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return -1;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        covrexCoverDataT& td = t->data;
        // The template takes over count, goal, limit and weight; its type and flags stay as they
        // were when the item was created.
        if (field == Field::All) {
            td.data = d->data;
            td.goal = d->goal;
            td.limit = d->limit;
            td.weight = d->weight;
        } else if (field == Field::Count) {
            td.data.int64 = static_cast<uint64_t>(value);
        } else if (field == Field::Goal) {
            td.goal = static_cast<int32_t>(value);
        } else if (field == Field::Limit) {
            td.limit = static_cast<int32_t>(value);
        } else {
            td.weight = static_cast<int32_t>(value);
        }
        return 0;
    }
    covrexi_ensure_loaded(db);
    // The bound is tested before the lookup so that an index past the end gets message 6802, apart
    // from the scopes for which inBound is silent.
    if (!inBound(db, s, index))
        return -1;
    item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return -1;
    s = holder;
    bool all = field == Field::All;
    bool setCount = all || field == Field::Count;
    bool setGoal = all || field == Field::Goal;
    bool setLimit = all || field == Field::Limit;
    bool setWeight = all || field == Field::Weight;
    // For a single field goal, limit and weight are each loaded with the same value. That is
    // harmless because the set flags above let just the chosen one be stored.
    int32_t goal = all ? d->goal : static_cast<int32_t>(value);
    int32_t limit = all ? d->limit : static_cast<int32_t>(value);
    int32_t weight = all ? d->weight : static_cast<int32_t>(value);
    int32_t count;
    if (all) {
        count = covrexi_store_count(d);
    } else {
        // covrexi_store_count decides by the width flags how to bring the value to 32 bits, so the
        // item's own flags are passed along. Fixed toggle bins have no flags word and are treated
        // as 64-bit.
        uint32_t* f = flagsSlot(s, item, type);
        covrexCoverDataT tmp{};
        tmp.flags = f ? *f & (COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT) : COVREX_FLAG_IS_64BIT;
        tmp.data.int64 = static_cast<uint64_t>(value);
        count = covrexi_store_count(&tmp);
    }
    covrexFullScope* full = covrexi_full(s);
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        if (setCount) {
            if (all && (g->flags & COVREX_FLAG_IS_VECTOR)) {
                // Sizes are counted as bitlen / 8 + 1: 12 bits take 2 bytes. The caller's vector
                // must hold that many, since that is the number copied.
                int32_t bytes = d->bitlen > 0 ? d->bitlen / 8 + 1 : 0;
                int32_t had = g->bitLength > 0 ? g->bitLength / 8 + 1 : 0;
                // New storage is needed just when the vector outgrows the present one; a shorter
                // or equal vector is written into the existing bytes.
                if (bytes > had)
                    g->vector = static_cast<uint8_t*>(covrexi_alloc(db, bytes));
                if (bytes > 0 && d->data.bytevector)
                    std::memcpy(g->vector, d->data.bytevector, bytes);
                g->bitLength = d->bitlen;
            } else {
                g->count = count;
            }
        }
        if (setGoal)
            g->goal = goal;
        if (setLimit)
            g->limit = limit;
        // Generic items have a weight of their own. For cover, assertion and covergroup bins the
        // weight below is that of the scope, so setting it through one bin changes what its
        // siblings report.
        if (setWeight)
            g->weight = weight;
    } else if (type == COVREX_COVERBIN) {
        auto* b = static_cast<covrexCoverBin*>(item);
        if (setCount)
            b->count = count;
        if (setGoal)
            b->goal = goal;
        if (setLimit)
            b->limit = limit;
        if (setWeight)
            full->weight = weight;
    } else if (isAssertBin(type)) {
        // An assertion bin has no goal field: a new goal is accepted, has no effect, and reads
        // back as 0.
        auto* b = static_cast<covrexAssertBin*>(item);
        if (setCount)
            b->count = count;
        if (setLimit)
            b->limit = limit;
        if (setWeight)
            full->weight = weight;
    } else if (isCvgHolder(s) && !(type == COVREX_STMTBIN)) {
        auto* b = static_cast<covrexCvgBin*>(item);
        if (setCount)
            b->count = count;
        // In a database without stored goals the caller's value gives way to the at-least option,
        // in line with what readItem reports for coverpoints. A limit is not kept for covergroup
        // bins.
        if (setGoal)
            b->goal = oldGoals(db) ? atLeastOption(s) : goal;
        if (setWeight)
            full->weight = weight;
    } else if (setCount) {
        int32_t* c = countSlot(s, item, type, index);
        // For the remaining types just the count can be changed; setting goal, limit or weight
        // returns 0 without storing it. A toggle count of -1 must not be overwritten, since that
        // would make a bin exist that was never created.
        if (!c || (*c == -1 && type == COVREX_TOGGLEBIN))
            return -1;
        *c = count;
    }
    covrexi_mark_db_modified(db, s, 0);
    return 0;
}
}  // namespace

namespace covrex_cover_parts {

int addToCount(covrexT db, covrexScope* holder, void* item, uint64_t type, int index, uint32_t low)
{
    // No slot means a vector count or a type without a count, and neither can be added to.
    int32_t* c = countSlot(holder, item, type, index);
    if (!c)
        return -1;
    // The mark -1 must be caught before the addition, or adding 1 would turn it into an ordinary
    // 0. It is an error for a toggle bin and a successful no-op for a covergroup bin.
    if (*c == -1 && (isCvgHolder(holder) || type == COVREX_TOGGLEBIN))
        return type == COVREX_TOGGLEBIN ? -1 : 0;  // no count: left as it is
    covrexi_mark_db_modified(db, holder, 0);
    int32_t old = *c;
    // The addition is done unsigned, where wrapping is defined. A result that is negative or below
    // the old count is taken as overflow: 2147483647 plus 1 wraps to a negative number and is
    // stored as COVREX_COUNT_MAX.
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(old) + low);
    *c = sum < old || sum < 0 ? COVREX_COUNT_MAX : sum;
    return 0;
}

int increment(covrexT db, covrexScope* s, int index, int64_t amount, const char* callName)
{
    if (!itemCallOk(db, s, index, callName))
        return -1;
    uint32_t low = static_cast<uint32_t>(amount);
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return -1;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        // The same saturating sum as in addToCount, applied to the template of the current item.
        // The result is widened through an unsigned type so that the high word stays zero.
        int32_t old = static_cast<int32_t>(t->data.data.int64);
        int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(old) + low);
        t->data.data.int64 = static_cast<uint32_t>(sum < old || sum < 0 ? COVREX_COUNT_MAX : sum);
        return 0;
    }
    uint64_t type = 0;
    covrexScope* holder = s;
    // There is no separate bound check: an index the lookup cannot place gives null and a silent
    // -1.
    void* item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return -1;
    return addToCount(db, holder, item, type, index, low);
}
}  // namespace covrex_cover_parts

namespace {

uint32_t getFlags(covrexT db, covrexScope* s, int index, bool* ok, uint64_t* coverType)
{
    *ok = false;
    // Zero is a valid set of flags, so success is reported through ok. It stays false when there
    // is neither a current, a stored nor an implied item.
    uint64_t type = 0;
    covrexScope* holder = s;
    uint32_t flags = 0;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return 0;
        type = cur->type;
        flags = static_cast<covrexItemTemplate*>(cur->item)->data.flags;
        // The descriptor's scope is preferred over the caller's, because the toggle bits added
        // below have to come from the scope the item belongs to.
        holder = cur->scope ? cur->scope : s;
    } else {
        void* item = covrexi_locate_item(db, s, index, &type, &holder);
        if (!item) {
            const covrexImpliedBin* implied = covrexi_implied_bin_at(db, s, index);
            if (!implied)
                return 0;
            type = implied->data.type;
            flags = implied->data.flags;
        } else if (type == COVREX_TOGGLEBIN) {
            // Toggle bins need this branch of their own, as flagsSlot has nothing to offer for the
            // fixed kinds.
            auto* tg = static_cast<covrexToggleScope*>(holder);
            flags = toggleBinFlags(db, tg, item, index);
        } else if (uint32_t* f = flagsSlot(holder, item, type)) {
            flags = *f;
        }
    }
    // Some flags are kept once for the toggle and appear on each of its bins. Scope bit 0x4 is
    // reported as 0x08000000, and scope bits 12 to 15 move up to bits 28 to 31: scope flags 0x3000
    // give 0x30000000.
    if (isToggle(holder)) {
        if (holder->flags & 0x4)
            flags |= 0x08000000;
        flags |= ((holder->flags >> 12) & 0xf) << 28;
    }
    *ok = true;
    if (coverType)
        *coverType = type;
    return flags;
}

void setFlag(covrexT db, covrexScope* s, int index, uint32_t mask, int set)
{
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        // In the streaming modes the mask is applied to the template's flags as it is; the split
        // into scope and bin flags below is for stored items.
        t->data.flags = set ? t->data.flags | mask : t->data.flags & ~mask;
        return;
    }
    item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return;
    // From here on the holder counts, because both the toggle kind and the scope-level flags must
    // be those of the scope that has the item.
    s = holder;
    int fixed = fixedBins(s);
    if (fixed) {
        // Scope-level bits of the toggle first.
        uint32_t& tf = s->flags;
        if (mask & 0x08000000)
            tf = set ? tf | 0x4 : tf & ~0x4u;
        // Masks 0x1 and 0x2 are opposites that share scope bit 0x2: setting 0x1 clears it and
        // setting 0x2 sets it. If a mask holds both, the second test has the last word.
        if (mask & 0x1)
            tf = set ? tf & ~0x2u : tf | 0x2;
        if (mask & 0x2)
            tf = set ? tf | 0x2 : tf & ~0x2u;
        if (mask >= 0x10000000) {
            // The reverse of the shift in getFlags: mask 0x20000000 becomes scope bit 0x2000.
            // These bits are shared by the bins of the toggle, whichever index was given.
            uint32_t bits = ((mask >> 28) & 0xf) << 12;
            tf = set ? tf | bits : tf & ~bits;
        }
        if (mask & 0x8000) {
            int64_t old = 0;
            covrexi_attr_int(db, s, index, "qzt_tgl_binattrs", &old);
            int64_t now = set ? (old | mask) : (old & ~static_cast<int64_t>(mask));
            // The attribute is removed when no bit is left, so a bin without such flags does not
            // keep an attribute of value 0.
            if (now)
                covrexi_attr_set_int(db, s, index, "qzt_tgl_binattrs", now);
            else
                covrexi_attr_remove(db, s, index, "qzt_tgl_binattrs");
        } else {
            // The mask is turned into a five-bit code and moved to the bin's place, bits 5 to 9
            // for index 1. Setting adds the code's bits and clearing takes just those away, so the
            // other bins are unaffected.
            uint32_t code = covrexi_toggle_code(mask) << (5 * index);
            if (fixed == 2) {
                auto* r = static_cast<covrexToggle2*>(item);
                r->codes = static_cast<uint16_t>(set ? r->codes | code : r->codes & ~code);
            } else {
                auto* r = static_cast<covrexToggle6*>(item);
                r->codes = set ? r->codes | code : r->codes & ~code;
            }
        }
    } else if (uint32_t* f = flagsSlot(s, item, type)) {
        // The old flags are kept because the cross counters below must follow real changes:
        // excluding a bin that is excluded already must not count it twice.
        uint32_t before = *f;
        *f = set ? before | mask : before & ~mask;
        if (s->type == COVREX_CROSS && type == COVREX_CVGBIN) {
            bool was = (before & COVREX_FLAG_EXCLUDED) != 0;
            bool now = (*f & COVREX_FLAG_EXCLUDED) != 0;
            if (was != now) {
                auto* cross = static_cast<covrexCrossScope*>(s);
                // The two counters move in opposite directions so that itemCount's sum for an
                // unstored cross stays right. Excluding a bin takes 3 excluded and 100 plain to 4
                // and 99. The attribute is updated just when the cross has one.
                cross->excludedPlainBins += now ? 1 : -1;
                int64_t plain = 0;
                if (covrexi_attr_int(db, s, -1, "#CROSSNUMBINS#", &plain))
                    covrexi_attr_set_int(db, s, -1, "#CROSSNUMBINS#", plain + (now ? -1 : 1));
            }
        }
    }
    // The last argument is 1 whenever the mask contains the exclusion flag, even if the flag had
    // that value before.
    covrexi_mark_db_modified(db, s, (mask & COVREX_FLAG_EXCLUDED) ? 1 : 0);
}
}  // namespace

extern "C" {

int ucis_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                      ucisSourceInfoT* src)
{
    const char* n = nullptr;
    covrexSourceInfoT pos;
    if (getCoverData(db, parent, coverindex, &n, data, &pos, "ucis_GetCoverData") != 0)
        return -1;
    // The cast is there for the signature; the string still belongs to the database or the handle.
    // A generated name, such as that of a statement or an integer toggle bin, is overwritten when
    // the shared text is next used.
    if (name)
        *name = const_cast<char*>(n);
    if (src) {
        // The source struct of this interface holds a pointer to a file handle, so the handle
        // needs storage that outlives the call. There is one such place per database handle, and
        // the next call that asks for a position overwrites it.
        covrexFileHandleT& fh = covrexi_templates(db)->ucisFileHandle;
        fh = pos.filehandle;
        src->filehandle = &fh;
        src->line = pos.line;
        src->token = pos.token;
    }
    return 0;
}

int covrex_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                        covrexSourceInfoT* src)
{
    const char* n = nullptr;
    if (getCoverData(db, parent, coverindex, &n, data, src, "covrex_GetCoverData") != 0)
        return -1;
    if (name)
        *name = const_cast<char*>(n);
    // The flags are converted after the read, in the caller's struct, and by type, since the old
    // flag layout depends on the type of the item.
    if (data && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_to_old(data->type, data->flags);
    return 0;
}

uint64_t covrex_GetCoverType(covrexT db, covrexScopeT parent, int coverindex)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverType"))
        return 0;
    // The descriptor answers for the current item; 0 means that there is none.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return db->currentItem ? db->currentItem->type : 0;
    uint64_t type = 0;
    if (covrexi_locate_item(db, parent, coverindex, &type, nullptr))
        return type;
    // An index without a stored item may still name an implied bin of a cross, which has a type as
    // well.
    const covrexImpliedBin* implied = covrexi_implied_bin_at(db, parent, coverindex);
    return implied ? implied->data.type : 0;
}

uint32_t ucis_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex)
{
    // Zero is returned for a refused call and also for an item without flags. ucis_GetCoverFlag
    // tells the two apart by returning -1.
    if (!itemCallOk(db, parent, coverindex, "ucis_GetCoverFlags"))
        return 0;
    bool ok;
    return getFlags(db, parent, coverindex, &ok, nullptr);
}

uint32_t covrex_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverFlags"))
        return 0;
    bool ok;
    uint64_t type = 0;
    uint32_t flags = getFlags(db, parent, coverindex, &ok, &type);
    // Conversion needs the item's type, which getFlags has filled in only when ok is true.
    if (ok && covrexi_old_client(db))
        flags = covrexi_cover_flags_to_old(type, flags);
    return flags;
}

int ucis_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask)
{
    if (!itemCallOk(db, parent, coverindex, "ucis_GetCoverFlag"))
        return -1;
    bool ok;
    uint32_t flags = getFlags(db, parent, coverindex, &ok, nullptr);
    if (!ok)
        return -1;
    // With several bits in the mask, one match is enough for 1.
    return (flags & mask) ? 1 : 0;
}

int covrex_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverFlag"))
        return -1;
    if (covrexi_old_client(db)) {
        // The meaning of an old mask depends on the item type, so the type is looked up first and
        // the mask translated before it is compared with the flags.
        uint64_t type = covrex_GetCoverType(db, parent, coverindex);
        mask = covrexi_cover_flags_from_old(type, mask);
    }
    return ucis_GetCoverFlag(db, parent, coverindex, mask);
}

void covrex_SetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask, int set)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_SetCoverFlag"))
        return;
    // The mask is brought to the current layout before setFlag, which tests fixed bit values and
    // would take an old mask for other flags.
    if (covrexi_old_client(db)) {
        uint64_t type = covrex_GetCoverType(db, parent, coverindex);
        mask = covrexi_cover_flags_from_old(type, mask);
    }
    setFlag(db, parent, coverindex, mask, set);
}

int ucis_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment_)
{
    return increment(db, parent, coverindex, increment_, "ucis_IncrementCover");
}

int covrex_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment_)
{
    return increment(db, parent, coverindex, increment_, "covrex_IncrementCover");
}

int ucis_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data)
{
    if (!data) {
        // Message 6825 is reported just when the handle passes its own check, so a bad handle is
        // not also blamed on the data argument.
        if (covrexi_check_db(db))
            COVREX_REPORT(6825, 4, "ucis_SetCoverData");
        return -1;
    }
    return setCore(db, parent, coverindex, Field::All, data, 0, "ucis_SetCoverData");
}

int covrex_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data)
{
    if (!data) {
        if (covrexi_check_db(db))
            COVREX_REPORT(6825, 4, "covrex_SetCoverData");
        return -1;
    }
    // The handle is tested before covrexi_old_client looks into it. setCore makes the full set of
    // checks afterwards and reports what is wrong.
    if (covrexi_handle_ok(db) && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_from_old(data->type, data->flags);
    return setCore(db, parent, coverindex, Field::All, data, 0, "covrex_SetCoverData");
}

int covrex_SetCoverCount(covrexT db, covrexScopeT parent, int coverindex, int64_t count)
{
    // The data pointer is null for the single-field setters; the field selector tells setCore to
    // take the number from the value argument.
    return setCore(db, parent, coverindex, Field::Count, nullptr, count, "covrex_SetCoverCount");
}

int covrex_SetCoverGoal(covrexT db, covrexScopeT parent, int coverindex, int32_t goal)
{
    return setCore(db, parent, coverindex, Field::Goal, nullptr, goal, "covrex_SetCoverGoal");
}

int covrex_SetCoverLimit(covrexT db, covrexScopeT parent, int coverindex, int32_t limit)
{
    return setCore(db, parent, coverindex, Field::Limit, nullptr, limit, "covrex_SetCoverLimit");
}

int covrex_SetCoverWeight(covrexT db, covrexScopeT parent, int coverindex, int32_t weight)
{
    return setCore(db, parent, coverindex, Field::Weight, nullptr, weight, "covrex_SetCoverWeight");
}
}  // extern "C"

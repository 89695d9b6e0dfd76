// Cross expressions, implied bins of sparse crosses and their expansion.
#include "coverage/covrex_sparse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_xbin.h"
#include "base/rbtree.h"
#include "msg/msg_dispatch.h"

namespace {

/// The implied bins of one sparse cross: names sorted byte-wise, in the database pool.
struct ImpliedRecord {
    // Key of the record: findRecord compares this pointer, and listImplied looks for an existing
    // record before it makes one, so a cross has at most one.
    covrexScope* cross;
    // Rises by one with each name copied into names, so it is 0 whenever names is null.
    int32_t count;
    char** names;
    ImpliedRecord* next;
    int32_t storedCount;  ///< the cross's stored bins when the list was made
    void* storedLast;     ///< and its last stored bin: a list older than either is made again
};

/// The database's table of records and the item handed out last.
struct ImpliedTable {
    // Head of a singly linked list; new records go in at the front.
    ImpliedRecord* first;
    covrexImpliedBin item;
};

// With make false this is a pure lookup and gives NULL until a first list has been made. Nothing
// here sets first after the allocation, so the block has to come zeroed from covrexi_alloc.
ImpliedTable* table(covrexT db, bool make)
{
    if (!db->impliedBins && make)
        db->impliedBins = covrexi_alloc(db, sizeof(ImpliedTable));
    return static_cast<ImpliedTable*>(db->impliedBins);
}

ImpliedRecord* findRecord(covrexT db, covrexScope* cross)
{
    ImpliedTable* t = table(db, false);
    for (ImpliedRecord* r = t ? t->first : nullptr; r; r = r->next)
        if (r->cross == cross)
            return r;
    return nullptr;
}

bool isCross(const covrexScope* s) { return s && s->type == COVREX_CROSS; }

// The cross test comes first because the flag is read as a cross flag; it also keeps a null scope
// from being read.
bool isSparse(const covrexScope* s) { return isCross(s) && (s->flags & COVREX_SCOPE_CROSS_UNSTORED); }

/// 1 when the cross stores a bin of that name (implied bins are not looked at: they are
/// what is being decided).
bool storedBin(covrexScope* cross, const char* name)
{
    covrexBinList& bins = static_cast<covrexCrossScope*>(cross)->bins;
    // The name index answers directly where the cross has one; otherwise the bins are walked in
    // order and unnamed ones are passed over, since strcmp needs a string.
    if (bins.nameIndex)
        return RBfind(bins.nameIndex, name) != nullptr;
    for (auto* b = static_cast<covrexCvgBin*>(bins.first); b; b = static_cast<covrexCvgBin*>(b->next))
        if (b->name && std::strcmp(b->name, name) == 0)
            return true;
    return false;
}

// Prints the refusal as plain text instead of raising a numbered report; the caller still has to
// return its own failure value.
void notForThisScope(const char* call, const char* what)
{
    msgPrintf(0, "** Function %s is now only supported for %s.\n", call, what);
}

/// Every combination the evaluator produces, in its order.
int collect(const char* name, int64_t, covrexCrossBinCtx*, void* user)
{
    // The name is copied into a string of its own, so the list does not depend on the evaluator's
    // buffer. A null name is kept as an empty one.
    static_cast<std::vector<std::string>*>(user)->emplace_back(name ? name : "");
    return 1;
}

/// Fills (or replaces) the record of one sparse cross from a loaded evaluator.
void listImplied(covrexT db, covrexCrossBinCtx* ev, covrexScope* cross)
{
    std::vector<std::string> names;
    // When the evaluator does not take the cross, names stays empty and the cross still gets a
    // record, with a count of 0. recordOf then accepts that record until the stored bins change.
    if (covrexi_cvg_expr_set_cross(
            ev, cross, static_cast<covrexExprT>(static_cast<covrexCrossScope*>(cross)->expr)) == 0)
        covrexi_cvg_expr_enumerate(ev, collect, &names);
    // The order must be that of strcmp because positionOf searches the list by halves with the
    // same comparison. Sorting also brings equal names together for unique: b, a, b becomes a, b,
    // and with a already stored the implied list is just b.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> implied;
    for (const std::string& n : names)
        if (!storedBin(cross, n.c_str()))
            implied.push_back(n);
    // An existing record is filled again in place, so the list of records does not grow when a
    // cross is listed anew.
    ImpliedRecord* r = findRecord(db, cross);
    if (!r) {
        r = static_cast<ImpliedRecord*>(covrexi_alloc(db, sizeof(ImpliedRecord)));
        if (!r)
            return;
        ImpliedTable* t = table(db, true);
        if (!t)
            return;
        r->cross = cross;
        r->next = t->first;
        t->first = r;
    }
    // Cleared before the array is allocated: if that allocation fails, the record reads as empty
    // and not as an old count over a null array.
    r->count = 0;
    // This count and the last bin are the stamp that recordOf compares with the cross to tell
    // whether the list is still current.
    r->storedCount = static_cast<covrexFullScope*>(cross)->coverCount;
    r->storedLast = static_cast<covrexCrossScope*>(cross)->bins.last;
    r->names =
        implied.empty() ? nullptr : static_cast<char**>(covrexi_alloc(db, implied.size() * sizeof(char*)));
    if (!r->names)
        return;
    for (const std::string& n : implied)
        r->names[r->count++] = covrexi_strdup(db, n.c_str());
}

/// Forgets the record of cross (made again on next need).
void dropRecord(covrexT db, covrexScope* cross)
{
    ImpliedTable* t = table(db, false);
    // Walks the links and not the records, so unlinking the head and unlinking a later record are
    // the same assignment.
    for (ImpliedRecord** at = t ? &t->first : nullptr; at && *at; at = &(*at)->next)
        if ((*at)->cross == cross) {
            *at = (*at)->next;
            return;
        }
}

// Gives the current record, making the list when there is none or when its stamp is out of date.
// The result can still be NULL, for example when the cross has no parent and so no siblings to
// evaluate.
ImpliedRecord* recordOf(covrexT db, covrexScope* cross)
{
    ImpliedRecord* r = findRecord(db, cross);
    // Bins stored (or removed) since the list was made change what is implied.
    if (r && (r->storedCount != static_cast<covrexFullScope*>(cross)->coverCount ||
              r->storedLast != static_cast<covrexCrossScope*>(cross)->bins.last))
        r = nullptr;
    // The rebuild covers the sparse crosses under the same parent in one go, so their next lookups
    // find a list ready. The record is looked up again because the rebuild may have created it.
    if (!r) {
        covrexi_cross_auto_bins(db, cross);
        r = findRecord(db, cross);
    }
    return r;
}

/// The coverpoint sibling of cross named name, or NULL.
covrexScope* crossedCoverpoint(covrexT db, covrexScope* cross, const char* name)
{
    // Crossed coverpoints are known to the cross by name alone, so they are searched among the
    // coverpoints under its parent. The first match is taken, and a null name on either side
    // matches nothing.
    for (covrexScope* c = covrex_NextSubScope(db, cross->parent, nullptr, COVREX_COVERPOINT); c;
         c = covrex_NextSubScope(db, cross->parent, c, COVREX_COVERPOINT))
        if (c->name && name && std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

/// Where name stands among the implied names of r (kept sorted), or -1.
int positionOf(const ImpliedRecord* r, const char* name)
{
    char** end = r->names + r->count;
    // lower_bound stops at the first name that is not smaller, so equality must still be tested.
    // In a, c, e the name c gives 1, while d stops at e and gives -1.
    char** at = std::lower_bound(r->names, end, name,
                                 [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return at != end && std::strcmp(*at, name) == 0 ? static_cast<int>(at - r->names) : -1;
}

/// Item lookups reach the implied bins of scope: a sparse cross of an in-memory database
/// while the handle's switch for automatic cross bins is on.
bool reachesImplied(covrexT db, covrexScope* scope)
{
    // The handle is tested for null here because covrexi_implied_bin_at and
    // covrexi_implied_bin_index pass it on unchecked.
    return db && db->mode == COVREX_MODE_IN_MEMORY && db->iterateAllCrossAutoBins && isSparse(scope);
}

}  // namespace

void covrexi_sparse_auto_bins(covrexT db, covrexScopeT scope)
{
    if (!scope || !scope->parent)
        return;
    covrexi_cross_auto_bins(db, scope);
    covrexScope* parent = scope->parent;
    for (covrexScope* inst = covrex_NextSubScope(db, parent, nullptr, COVREX_COVERINSTANCE); inst;
         inst = covrex_NextSubScope(db, parent, inst, COVREX_COVERINSTANCE)) {
        // The first cross of an instance is enough: covrexi_cross_auto_bins goes from it to the
        // parent and lists the sparse crosses found there.
        covrexScope* first = covrex_NextSubScope(db, inst, nullptr, COVREX_CROSS);
        if (first)
            covrexi_cross_auto_bins(db, first);
    }
}

extern "C" int covrex_ExprAdd(covrexT db, covrexScopeT cross, int coverindex, covrexExprT expr)
{
    if (!covrexi_check_db(db))
        return -1;
    static const char* const call = "covrex_ExprAdd";
    const bool streaming = covrexi_is_write_streaming(db);
    // A null cross is accepted while write-streaming and then means the scope being written.
    // Outside streaming it leaves target null, which the cross test below refuses.
    covrexScope* target = cross ? cross : (streaming ? db->writerObject : nullptr);
    if (!isCross(target) || (!streaming && coverindex >= 0)) {
        notForThisScope(call, "cross scopes");
        return -1;
    }
    // The pointer itself is stored, not a copy, so the expression must live as long as the cross
    // refers to it.
    static_cast<covrexCrossScope*>(target)->expr = expr;
    return 0;
}

extern "C" covrexExprT covrex_GetExpr(covrexT db, covrexObjT obj, int)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // The history test comes before the cast, because a history node is no scope and its type must
    // not be read as one. A scope of type 0 is refused like a null object.
    if (!obj || (!covrexi_history_kind_of(obj, nullptr) && static_cast<covrexScope*>(obj)->type == 0)) {
        COVREX_REPORT(6825, 2, "covrex_GetExpr");
        return nullptr;
    }
    auto* s = static_cast<covrexScope*>(obj);
    if (covrexi_history_kind_of(obj, nullptr) || !isCross(s)) {
        notForThisScope("covrex_GetExpr", "cross userbin objects");
        return nullptr;
    }
    return static_cast<covrexExprT>(static_cast<covrexCrossScope*>(s)->expr);
}

int covrexi_is_partly_expanded_cross(covrexT, covrexScopeT scope)
{
    return isCross(scope) && (scope->flags & COVREX_SCOPE_CROSS_PARTLY_EXPANDED) ? 1 : 0;
}

void covrexi_cross_auto_bins(covrexT db, covrexScopeT scope)
{
    if (!covrexi_handle_ok(db) || !scope || !scope->parent)
        return;
    covrexScope* parent = scope->parent;
    // One evaluator serves the whole parent. Its coverpoints are loaded before the first cross is
    // set, since the crosses are enumerated from them, and end and destroy close what create and
    // begin opened.
    covrexCrossBinCtx* ev = covrexi_cvg_expr_create(db);
    covrexi_cvg_expr_begin(ev);
    for (covrexScope* c = covrex_NextSubScope(db, parent, nullptr, COVREX_COVERPOINT); c;
         c = covrex_NextSubScope(db, parent, c, COVREX_COVERPOINT))
        covrexi_cvg_expr_add_cvp(ev, c);
    for (covrexScope* c = covrex_NextSubScope(db, parent, nullptr, COVREX_CROSS); c;
         c = covrex_NextSubScope(db, parent, c, COVREX_CROSS))
        if (isSparse(c))
            listImplied(db, ev, c);
    covrexi_cvg_expr_end(ev);
    covrexi_cvg_expr_destroy(ev);
}

int covrexi_implied_bin_count(covrexT db, covrexScopeT cross)
{
    if (!covrexi_handle_ok(db) || !isSparse(cross))
        return -1;
    ImpliedRecord* r = recordOf(db, cross);
    // A record that could not be made counts as no implied bins, which keeps -1 for a bad handle
    // or a scope that is no sparse cross.
    return r ? r->count : 0;
}

const covrexImpliedBin* covrexi_implied_bin(covrexT db, covrexScopeT cross, const char* binName, int index)
{
    if (!covrexi_handle_ok(db) || !isSparse(cross))
        return nullptr;
    ImpliedRecord* r = recordOf(db, cross);
    if (!r || r->count == 0)
        return nullptr;
    const char* found = nullptr;
    // A name takes precedence over the index. Without a name, a negative index picks the first
    // implied bin and an index at or past the count finds nothing.
    if (!binName && index < 0) {
        found = r->names[0];
    } else if (binName) {
        int at = positionOf(r, binName);
        found = at >= 0 ? r->names[at] : nullptr;
    } else if (index < r->count) {
        found = r->names[index];
    }
    if (!found)
        return nullptr;
    // The table exists at this point, since the record found above hangs from it. The item is one
    // shared slot and is cleared before it is filled, so nothing of the previous bin remains.
    ImpliedTable* t = table(db, false);
    auto* cx = static_cast<covrexCrossScope*>(cross);
    covrexImpliedBin& item = t->item;
    item = covrexImpliedBin{};
    item.name = found;
    item.data.type = COVREX_CVGBIN;
    // The count is 64 bits wide when the crossed coverpoints keep wide counts.
    uint32_t width = 1;
    // One crossed coverpoint with the wide option is enough to make the width 2; crossed names
    // without a matching coverpoint are ignored.
    for (int i = 0; i < cx->crossedCount; ++i)
        if (covrexScope* cp = crossedCoverpoint(db, cross, cx->crossedNames[i]))
            if (static_cast<covrexCoverpointScope*>(cp)->options[3] & 2)
                width = 2;
    item.data.flags = width;
    item.data.goal = cx->options[0];
    item.data.weight = 1;
    item.source = covrexSourceInfoT{{-1, 0}, 0, -1};
    covrex_GetScopeSourceInfo(db, cross, &item.source);
    return &item;
}

const covrexImpliedBin* covrexi_implied_bin_at(covrexT db, covrexScopeT scope, int index)
{
    if (!reachesImplied(db, scope) || index < 0)
        return nullptr;
    // With 3 stored bins, item 4 is implied bin 1 and items 0 to 2 give NULL. The difference is
    // never negative here, so the first-bin default of covrexi_implied_bin is not triggered by
    // accident.
    const int stored = static_cast<covrexFullScope*>(scope)->coverCount;
    return index >= stored ? covrexi_implied_bin(db, scope, nullptr, index - stored) : nullptr;
}

int covrexi_implied_bin_index(covrexT db, covrexScopeT scope, const char* binName)
{
    if (!reachesImplied(db, scope) || !binName)
        return -1;
    ImpliedRecord* r = recordOf(db, scope);
    int at = r && r->count ? positionOf(r, binName) : -1;
    // The reverse of covrexi_implied_bin_at: position 1 behind 3 stored bins is item 4. Storing
    // another bin shifts these numbers, so they must not be kept across a change of the cross.
    return at < 0 ? -1 : static_cast<covrexFullScope*>(scope)->coverCount + at;
}

extern "C" int covrex_UnsparseCross(covrexT db, covrexScopeT cross, const char* binName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_UnsparseCross");
        return -1;
    }
    // A null scope or a cross that is already complete needs no work and counts as success.
    if (!isSparse(cross))
        return 0;
    covrexCrossBinCtx* ev = covrexi_cvg_expr_create(db);
    covrexi_cvg_expr_begin(ev);
    auto* cx = static_cast<covrexCrossScope*>(cross);
    for (int i = 0; i < cx->crossedCount; ++i)
        if (covrexScope* cp = crossedCoverpoint(db, cross, cx->crossedNames[i]))
            covrexi_cvg_expr_add_cvp(ev, cp);
    // The goal of the new bins is the cross's ATLEAST attribute, or 1 without it. A 64-bit value
    // is narrowed to 32 bits; other types are read as a plain int.
    int32_t atLeast = 1;
    if (const covrexAttrValueT* v = covrex_AttrMatch(db, cross, -1, "ATLEAST"))
        atLeast = v->type == COVREX_ATTR_INT64 ? static_cast<int32_t>(v->u.i64value) : v->u.ivalue;
    // The names are gathered before the first bin is created, so the cross is not altered while
    // the evaluator runs over it.
    std::vector<std::string> names;
    if (covrexi_cvg_expr_set_cross(ev, cross, covrex_GetExpr(db, cross, -1)) == 0)
        covrexi_cvg_expr_enumerate(ev, collect, &names);
    // Expanding one named bin leaves the cross sparse, because its other bins are still implied.
    if (!binName)
        cross->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;
    uint32_t flags = 0x40001;
    if (cross->flags & 0x2000000)
        flags |= 0x40;
    if (cross->flags & 0x200)
        flags |= 0x80;
    covrexSourceInfoT src{{-1, 0}, 0, -1};
    covrex_GetScopeSourceInfo(db, cross, &src);
    for (const std::string& n : names) {
        if (binName && n != binName)
            continue;
        // Bins that are already stored keep their data and are not created a second time.
        if (storedBin(cross, n.c_str()))
            continue;
        covrexCoverDataT data{};
        data.type = COVREX_CVGBIN;
        data.flags = flags;
        data.goal = atLeast;
        data.weight = 1;
        covrex_CreateNextCover(db, cross, n.c_str(), &data, &src);
    }
    covrexi_cvg_expr_end(ev);
    covrexi_cvg_expr_destroy(ev);
    // The implied bins changed: the list is made again on next need.
    dropRecord(db, cross);
    return 0;
}

int covrexi_unsparse_cross_all(covrexT db, covrexScopeT cross)
{
    return covrex_UnsparseCross(db, cross, nullptr);
}

int covrexi_unsparse_cross_bin(covrexT db, covrexScopeT cross, const char* binName)
{
    return covrex_UnsparseCross(db, cross, binName);
}

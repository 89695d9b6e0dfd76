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
#include "coverage/covrex_seams.h"
#include "coverage/covrex_xbin.h"
#include "msg/msg_dispatch.h"

namespace {

/// The implied bins of one sparse cross: names sorted byte-wise, in the database pool.
struct ImpliedRecord {
    covrexScope* cross;
    int32_t count;
    char** names;
    ImpliedRecord* next;
};

/// The database's table of records and the item handed out last.
struct ImpliedTable {
    ImpliedRecord* first;
    covrexImpliedBin item;
};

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

bool isCross(const covrexScope* s)
{
    return s && s->type == COVREX_CROSS;
}

bool isSparse(const covrexScope* s)
{
    return isCross(s) && (s->flags & COVREX_SCOPE_CROSS_UNSTORED);
}

void notForThisScope(const char* call, const char* what)
{
    msgPrintf(0, "** Function %s is now only supported for %s.\n", call, what);
}

/// Every combination the evaluator produces, in its order.
int collect(const char* name, int64_t, covrexCrossBinCtx*, void* user)
{
    static_cast<std::vector<std::string>*>(user)->emplace_back(name ? name : "");
    return 1;
}

/// Fills (or replaces) the record of one sparse cross from a loaded evaluator.
void listImplied(covrexT db, covrexCrossBinCtx* ev, covrexScope* cross)
{
    std::vector<std::string> names;
    if (covrexi_cvg_expr_set_cross(ev, cross, static_cast<covrexExprT>(
                                                  static_cast<covrexCrossScope*>(cross)->expr)) == 0)
        covrexi_cvg_expr_enumerate(ev, collect, &names);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> implied;
    for (const std::string& n : names)
        if (covrex_MatchCoverInScope(db, cross, n.c_str()) < 0)
            implied.push_back(n);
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
    r->count = 0;
    r->names = implied.empty() ? nullptr
                               : static_cast<char**>(covrexi_alloc(db, implied.size() * sizeof(char*)));
    if (!r->names)
        return;
    for (const std::string& n : implied)
        r->names[r->count++] = covrexi_strdup(db, n.c_str());
}

/// Forgets the record of cross (made again on next need).
void dropRecord(covrexT db, covrexScope* cross)
{
    ImpliedTable* t = table(db, false);
    for (ImpliedRecord** at = t ? &t->first : nullptr; at && *at; at = &(*at)->next)
        if ((*at)->cross == cross) {
            *at = (*at)->next;
            return;
        }
}

ImpliedRecord* recordOf(covrexT db, covrexScope* cross)
{
    ImpliedRecord* r = findRecord(db, cross);
    if (!r) {
        covrexi_cross_auto_bins(db, cross);
        r = findRecord(db, cross);
    }
    return r;
}

/// The coverpoint sibling of cross named name, or NULL.
covrexScope* crossedCoverpoint(covrexT db, covrexScope* cross, const char* name)
{
    for (covrexScope* c = covrex_NextSubScope(db, cross->parent, nullptr, COVREX_COVERPOINT); c;
         c = covrex_NextSubScope(db, cross->parent, c, COVREX_COVERPOINT))
        if (c->name && name && std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

void hookAutoBins(covrexT db, covrexScopeT scope)
{
    covrexi_cross_auto_bins(db, scope);
}

} // namespace

extern "C" int covrex_ExprAdd(covrexT db, covrexScopeT cross, int coverindex, covrexExprT expr)
{
    if (!covrexi_check_db(db))
        return -1;
    static const char* const call = "covrex_ExprAdd";
    const bool streaming = covrexi_is_write_streaming(db);
    covrexScope* target = cross ? cross : (streaming ? db->writerObject : nullptr);
    if (!isCross(target) || (!streaming && coverindex >= 0)) {
        notForThisScope(call, "cross scopes");
        return -1;
    }
    static_cast<covrexCrossScope*>(target)->expr = expr;
    return 0;
}

extern "C" covrexExprT covrex_GetExpr(covrexT db, covrexObjT obj, int)
{
    if (!covrexi_check_db(db))
        return nullptr;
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
    return r ? r->count : 0;
}

const covrexImpliedBin* covrexi_implied_bin(covrexT db, covrexScopeT cross, const char* binName,
                                            int index)
{
    if (!covrexi_handle_ok(db) || !isSparse(cross))
        return nullptr;
    ImpliedRecord* r = recordOf(db, cross);
    if (!r || r->count == 0)
        return nullptr;
    const char* found = nullptr;
    if (!binName && index < 0) {
        found = r->names[0];
    } else if (binName) {
        char** end = r->names + r->count;
        char** at = std::lower_bound(r->names, end, binName, [](const char* a, const char* b) {
            return std::strcmp(a, b) < 0;
        });
        if (at != end && std::strcmp(*at, binName) == 0)
            found = *at;
    } else if (index < r->count) {
        found = r->names[index];
    }
    if (!found)
        return nullptr;
    ImpliedTable* t = table(db, false);
    auto* cx = static_cast<covrexCrossScope*>(cross);
    covrexImpliedBin& item = t->item;
    item = covrexImpliedBin{};
    item.name = found;
    item.data.type = COVREX_CVGBIN;
    // The count is 64 bits wide when the crossed coverpoints keep wide counts.
    uint32_t width = 1;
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

extern "C" int covrex_UnsparseCross(covrexT db, covrexScopeT cross, const char* binName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_UnsparseCross");
        return -1;
    }
    if (!isSparse(cross))
        return 0;
    covrexCrossBinCtx* ev = covrexi_cvg_expr_create(db);
    covrexi_cvg_expr_begin(ev);
    auto* cx = static_cast<covrexCrossScope*>(cross);
    for (int i = 0; i < cx->crossedCount; ++i)
        if (covrexScope* cp = crossedCoverpoint(db, cross, cx->crossedNames[i]))
            covrexi_cvg_expr_add_cvp(ev, cp);
    int32_t atLeast = 1;
    if (const covrexAttrValueT* v = covrex_AttrMatch(db, cross, -1, "ATLEAST"))
        atLeast = v->type == COVREX_ATTR_INT64 ? static_cast<int32_t>(v->u.i64value) : v->u.ivalue;
    std::vector<std::string> names;
    if (covrexi_cvg_expr_set_cross(ev, cross, covrex_GetExpr(db, cross, -1)) == 0)
        covrexi_cvg_expr_enumerate(ev, collect, &names);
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
        if (covrex_MatchCoverInScope(db, cross, n.c_str()) >= 0)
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

void covrexi_sparse_install(CovrexPartHooks* hooks)
{
    hooks->cross_auto_bins = hookAutoBins;
}

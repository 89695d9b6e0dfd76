// Covergroup projections in an in-memory database.
#include "coverage/covrex_projection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_typecov.h"

namespace {

/// Scopes searched for covergroups, and the same with covergroups.
constexpr uint64_t kHolders = 0x1f3c0bf0;
constexpr uint64_t kHoldersAndCovergroups = 0x1f3c1bf0;
/// Source language code of covergroups made by a projection.
constexpr int32_t kProjectedLanguage = 10;

const char* textAttr(covrexT db, covrexScope* s, const char* key)
{
    return covrexi_projection_text(db, s, key);
}

void setText(covrexT db, covrexScope* s, const char* key, const char* text)
{
    covrexi_projection_set_text(db, s, key, text);
}

std::vector<covrexScope*> children(covrexT db, covrexScope* s, uint64_t mask)
{
    return covrexi_projection_children(db, s, mask);
}

bool hasInstances(covrexT db, covrexScope* cg)
{
    return covrex_NextSubScope(db, cg, nullptr, COVREX_COVERINSTANCE) != nullptr;
}

/// Zeroes the type-level bins that a rebuild sums from the instances (only where the
/// covergroup merges its instances), then rebuilds.
void rebuild(covrexT db, covrexScope* cg)
{
    int64_t merge = 0;
    if (covrexi_attr_int(db, cg, -1, "MERGEINSTANCES", &merge) == 1 && merge != 0) {
        for (covrexScope* p : children(db, cg, COVREX_COVERPOINT | COVREX_CROSS)) {
            int index = -1;
            while (covrex_NextCoverInScope(db, p, &index, -1))
                covrex_SetCoverCount(db, p, index, 0);
        }
    }
    covrexi_merge_cvg_instances(db, cg);
}

/// The covergroup's first-instance shortcut of the child walk, after instances moved:
/// the first cover instance of its child chain.
void resetFirstInstance(covrexScope* cg)
{
    if (!cg || cg->type != COVREX_COVERGROUP)
        return;
    auto* g = static_cast<covrexCovergroupScope*>(cg);
    g->firstInstance = nullptr;
    for (covrexScope* c = g->children.first; c; c = c->next)
        if (c->type == COVREX_COVERINSTANCE) {
            g->firstInstance = c;
            return;
        }
}

void setLanguage(covrexScope* s, int32_t language)
{
    if (covrexFullScope* f = covrexi_full(s))
        f->language = language;
}

}  // namespace

const char* covrexi_projection_text(covrexT db, covrexObjT obj, const char* key)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, key);
    return v && v->type == COVREX_ATTR_STRING && v->u.svalue ? v->u.svalue : nullptr;
}

void covrexi_projection_set_text(covrexT db, covrexObjT obj, const char* key, const char* text)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = text;
    covrex_AttrAdd(db, obj, -1, key, &v);
}

std::vector<covrexScope*> covrexi_projection_children(covrexT db, covrexScope* scope, uint64_t mask)
{
    std::vector<covrexScope*> out;
    for (covrexScope* c = covrex_NextSubScope(db, scope, nullptr, mask); c;
         c = covrex_NextSubScope(db, scope, c, mask))
        out.push_back(c);
    return out;
}

int covrexi_move_instance(covrexT db, covrexScope* from, covrexScope* instance, covrexScope* parent,
                          const char* target, int apply, std::vector<covrexScope*>* created)
{
    if (!target || !*target || !parent)
        return -1;
    covrexScope* to = covrexi_lookup_child(db, parent, target, COVREX_COVERGROUP);
    if (to == from)
        return 0;
    if (!to) {
        if (covrexi_lookup_child(db, parent, target, 0))
            return -1;  // the name is taken by a scope of another kind
        to = covrex_CloneScope(db, parent, db, from, 1 | 2, 0);
        if (!to)
            return -1;
        covrexi_rename_scope(db, to, target);
        const int32_t language = apply ? kProjectedLanguage : covrexi_scope_language(instance);
        setLanguage(to, language);
        // The type-level coverpoints and crosses: their bins start empty and are summed
        // from the instances when the covergroup is rebuilt.
        for (covrexScope* p : children(db, from, COVREX_COVERPOINT | COVREX_CROSS)) {
            covrexScope* copy = covrex_CloneScope(db, to, db, p, 1 | 2 | 4, 1);
            if (!copy)
                continue;
            setLanguage(copy, language);
            int index = -1;
            while (covrex_NextCoverInScope(db, copy, &index, -1))
                covrex_SetCoverCount(db, copy, index, 0);
        }
    }
    if (covrexi_detach_child(db, from, instance) != 1)
        return -1;
    instance->parent = to;
    if (covrexi_attach_child(db, to, instance) != 0) {
        // Put it back where it was rather than lose it.
        instance->parent = from;
        covrexi_attach_child(db, from, instance);
        resetFirstInstance(from);
        return -1;
    }
    resetFirstInstance(from);
    resetFirstInstance(to);
    // A covergroup that gained an instance is rebuilt with the others.
    if (created && std::find(created->begin(), created->end(), to) == created->end())
        created->push_back(to);
    return 0;
}

void covrexi_project_covergroups(covrexT db, covrexScope* scope, int apply,
                                 std::vector<covrexScope*>* created)
{
    if (!scope)
        return;
    if (scope->type != COVREX_COVERGROUP) {
        for (covrexScope* c : children(db, scope, kHoldersAndCovergroups))
            covrexi_project_covergroups(db, c, apply, created);
        return;
    }
    covrexScope* cg = scope;
    if (!(cg->flags & COVREX_SCOPE_CVG_PROJECTABLE) || !cg->parent)
        return;
    int moved = 0;
    for (covrexScope* inst : children(db, cg, COVREX_COVERINSTANCE)) {
        if (apply) {
            const char* into = textAttr(db, inst, "PROJECTIONNAME");
            if (!into)
                continue;
            // Projected before: this covergroup has been done.
            if (textAttr(db, inst, "#PROJECTIONFROM#"))
                return;
            covrexScope* up = cg->parent->parent;
            if (!up)
                continue;  // nothing above the covergroup's scope to project into
            const std::string cgName = cg->name ? cg->name : "";
            const std::string fromName = cg->parent->name ? cg->parent->name : "";
            if (covrexi_move_instance(db, cg, inst, up, into, 1, created) != 0)
                continue;
            setText(db, inst, "#CVGTYPENAME#", cgName.c_str());
            setText(db, inst, "#PROJECTIONFROM#", fromName.c_str());
            ++moved;
        } else {
            const char* fromName = textAttr(db, inst, "#PROJECTIONFROM#");
            const char* typeName = textAttr(db, inst, "#CVGTYPENAME#");
            if (!fromName || !typeName)
                continue;
            covrexScope* home = covrex_MatchScopeByName(db, cg->parent, fromName);
            if (!home)
                continue;
            const std::string type = typeName;
            if (covrexi_move_instance(db, cg, inst, home, type.c_str(), 0, created) != 0)
                continue;
            covrex_AttrRemove(db, inst, -1, "#PROJECTIONFROM#");
            covrex_AttrRemove(db, inst, -1, "#CVGTYPENAME#");
            ++moved;
        }
    }
    if (moved == 0)
        return;
    // A covergroup left without instances goes; one that keeps some is rebuilt from them
    // (also on undo: a covergroup that held instances of its own before they joined it
    // keeps them).
    if (hasInstances(db, cg)) {
        rebuild(db, cg);
    } else {
        for (auto it = created ? created->begin() : std::vector<covrexScope*>::iterator{};
             created && it != created->end();)
            it = *it == cg ? created->erase(it) : it + 1;
        covrex_RemoveScope(db, cg);
    }
}

int covrexi_apply_projections(covrexT db, int apply)
{
    if (!covrexi_check_db(db))
        return -1;
    db->projections = 1;
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return 0;
    if (!covrexi_ensure_loaded(db))
        return 0;
    std::vector<covrexScope*> created;
    std::vector<covrexScope*> tops;
    for (covrexScope* s = db->firstDu; s; s = s->next)
        if (s->type & kHolders)
            tops.push_back(s);
    for (covrexScope* s = db->firstTop; s; s = s->next)
        if (s->type & kHolders)
            tops.push_back(s);
    for (covrexScope* s : tops)
        covrexi_project_covergroups(db, s, apply, &created);
    for (covrexScope* cg : created)
        if (cg->type == COVREX_COVERGROUP)
            rebuild(db, cg);
    return 0;
}

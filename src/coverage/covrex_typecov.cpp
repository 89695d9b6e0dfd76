// Covergroup type coverage, instance merging and the cross completion pass.
#include "coverage/covrex_typecov.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coverage/covrex_bincount.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_traverse.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_xbin.h"

namespace {

// Keeps the type-level scopes of a covergroup in step with its cover instances, and adds missing
// automatic cross bins to a merge output. Where instances are not merged, weighted averages are
// stored as attributes; a stored "#TYPECOV#" counts as current, so code that needs a fresh value
// removes it before calling covrexi_set_type_coverage. The completion pass is a stream callback
// over one shared covrexCrossPass. Scope entries move its output cursor down and feed coverpoints
// and bins to the bin context; the end of a cross generates its bins, and scope ends move the
// cursor back up.
constexpr uint64_t TYPE_LEVEL = COVREX_COVERPOINT | COVREX_CROSS | COVREX_TRANSITION;
// An input cross with this flag is pruned on entry and gets no generated bins at its end.
constexpr uint32_t CROSS_INPUT_NO_BINS = 0x1000000;

/// The covergroup names noted per database (one merge or refresh at a time).
std::map<covrexT, std::set<std::string>>& covergroupNames()
{
    // The key is the handle itself, so a database's names stay here until
    // covrexi_clear_covergroup_names is called for it or for all.
    static std::map<covrexT, std::set<std::string>> names;
    return names;
}

std::vector<covrexScope*> childrenOf(covrexScope* s)
{
    // The children are gathered before any is handled, so callers loop outside the traversal
    // callback. The vector holds borrowed pointers.
    std::vector<covrexScope*> out;
    covrexi_for_each_child(
        s, [](covrexScope* ch, void* v) { static_cast<std::vector<covrexScope*>*>(v)->push_back(ch); }, &out);
    return out;
}

/// "MERGEINSTANCES" of a covergroup: 1 with *value when present.
bool mergeInstances(covrexT db, covrexScope* cg, int64_t* value)
{
    // Callers preset the value to 0 and test result and value separately, since
    // covrexi_merge_cvg_instances treats a stored 0 (average) differently from an absent attribute
    // (do nothing).
    return covrexi_attr_int(db, cg, -1, "MERGEINSTANCES", value) == 1;
}

// Looks at direct children only; an instance inside a nested covergroup does not count.
bool hasInstance(covrexScope* cg)
{
    for (covrexScope* ch : childrenOf(cg))
        if (ch->type == COVREX_COVERINSTANCE)
            return true;
    return false;
}

covrexScope* nearestCovergroup(covrexScope* s)
{
    // The search starts at the parent, so a covergroup passed in yields the covergroup around it,
    // not itself. A null scope yields null.
    for (covrexScope* p = s ? s->parent : nullptr; p; p = p->parent)
        if (p->type == COVREX_COVERGROUP)
            return p;
    return nullptr;
}

/// Derived attributes are no change of the database.
class QuietChanges {
public:
    // The previous value is saved, not assumed to be 0, because guards nest:
    // covrexi_recompute_type_coverage holds one while covrexi_set_type_coverage opens another, and
    // the inner one must leave the suppression on.
    explicit QuietChanges(covrexT db) : db_(db), saved_(db->suppressModified) { db_->suppressModified = 1; }
    ~QuietChanges() { db_->suppressModified = saved_; }
    // A copy would restore the saved value a second time, at the end of the wrong scope.
    QuietChanges(const QuietChanges&) = delete;
    QuietChanges& operator=(const QuietChanges&) = delete;

private:
    covrexT db_;
    uint8_t saved_;
};

// Writes the average and the three summed counts from one calculation, so the four attributes
// agree with each other.
void setTypeAttrs(covrexT db, covrexScope* cg, covrexScope* t)
{
    int64_t missing = 0, excluded = 0, total = 0;
    double cov = covrexi_type_coverage(db, cg, t, &missing, &excluded, &total);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_DOUBLE;
    v.u.dvalue = cov;
    covrex_AttrAdd(db, t, -1, "#TYPECOV#", &v);
    covrexi_attr_set_int(db, t, -1, "#TYPEMISSBINS#", missing);
    covrexi_attr_set_int(db, t, -1, "#TYPEEXCLBINS#", excluded);
    covrexi_attr_set_int(db, t, -1, "#TYPETOTALBINS#", total);
}

void removeTypeCov(covrexT db, covrexScope* t)
{
    // Dropping this one attribute is enough to force a recalculation, as its absence is what
    // covrexi_set_type_coverage tests; the three counts are set again along with it.
    if (covrex_AttrMatch(db, t, -1, "#TYPECOV#"))
        covrexi_attr_remove(db, t, -1, "#TYPECOV#");
}

/// Every covergroup of the tree below s (s included).
void collectCovergroups(covrexScope* s, std::vector<covrexScope*>& out)
{
    if (s->type == COVREX_COVERGROUP)
        out.push_back(s);
    // Children are searched only below container types. A covergroup is listed before those nested
    // in it.
    if (!covrexi_is_container_type(s->type))
        return;
    for (covrexScope* ch : childrenOf(s))
        collectCovergroups(ch, out);
}

}  // namespace

void covrexi_recompute_type_coverage(covrexT db)
{
    // Only in-memory databases that are not trend databases are recomputed; others keep their
    // stored values.
    if (!covrexi_handle_ok(db) || db->mode != COVREX_MODE_IN_MEMORY || covrexi_is_trend_db(db))
        return;
    std::vector<covrexScope*> cgs;
    for (covrexScope* s = db->firstTop; s; s = s->next)
        collectCovergroups(s, cgs);
    // Covergroups can hang below design units as well as below the top scopes, so both lists are
    // walked.
    for (covrexScope* du = db->firstDu; du; du = du->next)
        collectCovergroups(du, cgs);
    QuietChanges quiet(db);
    for (covrexScope* cg : cgs) {
        int64_t mi = 0;
        // These covergroups must be skipped before the removal: covrexi_set_type_coverage stores
        // nothing for them, so their "#TYPECOV#" would be lost without a replacement.
        if ((mergeInstances(db, cg, &mi) && mi != 0) || !hasInstance(cg))
            continue;
        for (covrexScope* ch : childrenOf(cg))
            if (ch->type & TYPE_LEVEL)
                removeTypeCov(db, ch);
        covrexi_set_type_coverage(db, cg);
    }
}

namespace {

int instanceItemCb(void* user, covrexCBDataT* data)
{
    // Only bins go to the merge; scope events of the walk are passed over and the scan goes on.
    if (data->reason == COVREX_REASON_CVBIN)
        covrexi_local_merge_cover(static_cast<MergeCtx*>(user), data);
    return COVREX_SCAN_CONTINUE;
}

int readInt(covrexT db, covrexObjT obj, const char* key, int64_t fallback)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, key);
    if (!v)
        return static_cast<int>(fallback);
    // Both integer widths are accepted, the wider one narrowed to int. An attribute of another
    // type gives the fallback, as an absent one does.
    if (v->type == COVREX_ATTR_INT)
        return v->u.ivalue;
    if (v->type == COVREX_ATTR_INT64)
        return static_cast<int>(v->u.i64value);
    return static_cast<int>(fallback);
}

// Adapts the generator's callback to covrexi_add_missing_cross_bin; only the bin name and the pass
// are used.
int addBinCb(const char* name, int64_t, covrexCrossBinCtx*, void* user)
{
    return covrexi_add_missing_cross_bin(name, static_cast<covrexCrossPass*>(user));
}

covrexScope* childNamed(covrexT db, covrexScope* parent, const char* name, uint64_t type)
{
    if (!parent || !name)
        return nullptr;
    return covrexi_lookup_child(db, parent, name, type);
}

const char* classType(covrexT db, covrexScope* s)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, s, -1, "#CLASSTYPE#");
    // The text belongs to the attribute, so a caller that keeps it must copy it, as frameOf does.
    return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : nullptr;
}

covrexCrossPassFrame frameOf(covrexT db, covrexScope* s)
{
    covrexCrossPassFrame f;
    // Name and class text are copied into the frame, so it stays usable without the input scope. A
    // null name becomes an empty one.
    f.name = s->name ? s->name : "";
    f.type = s->type;
    if (s->type == COVREX_CLASS) {
        if (const char* t = classType(db, s)) {
            f.hasClassType = true;
            f.classType = t;
        }
    }
    return f;
}

/// The output scope at the same place as the input's open scopes: looked up level by
/// level by name and type (the first level may be a design unit); every class that
/// carries a "#CLASSTYPE#" must face one with the same text.
covrexScopeT matchFrames(covrexT out, const std::vector<covrexCrossPassFrame>& frames)
{
    // Stays null for an empty path, which therefore matches nothing; the first child lookup is
    // also made with this null parent.
    covrexScope* at = nullptr;
    for (size_t i = 0; i < frames.size(); ++i) {
        const covrexCrossPassFrame& f = frames[i];
        covrexScope* next = (i == 0 && covrexi_is_du_type(f.type))
                                ? covrexi_lookup_du(out, f.name.c_str())
                                : covrexi_lookup_child(out, at, f.name.c_str(), f.type);
        if (!next)
            return nullptr;
        // The check goes one way: an input class without the attribute accepts an output class
        // that has one.
        if (f.hasClassType) {
            const char* t = classType(out, next);
            if (!t || f.classType != t)
                return nullptr;
        }
        at = next;
    }
    return at;
}

}  // namespace

double covrexi_type_coverage(covrexT db, covrexScopeT cg, covrexScopeT typeScope, int64_t* missing,
                             int64_t* excluded, int64_t* total)
{
    int64_t sumTotal = 0, sumMissing = 0, sumExcluded = 0;
    double weightSum = 0, weighted = 0;
    // With an unusable argument the loop is skipped but the outputs are still written, as zeros.
    if (covrexi_handle_ok(db) && cg && typeScope) {
        for (covrexScope* inst : childrenOf(cg)) {
            if (inst->type != COVREX_COVERINSTANCE)
                continue;
            covrexScope* p = childNamed(db, inst, typeScope->name, typeScope->type);
            covrexFullScope* full = covrexi_full(p);
            // An instance whose point is absent or has no positive weight adds nothing, neither to
            // the average nor to the three counts.
            if (!p || !full || full->weight <= 0)
                continue;
            int64_t t = 0, c = 0, e = 0;
            covrexi_cvg_point_coverage(db, p, &t, &c, &e);
            // A point without countable bins has no percentage, so its weight must stay out of the
            // divisor. Its excluded bins are still counted below.
            if (t > 0) {
                double cov = static_cast<double>(c) * 100.0 / static_cast<double>(t);
                sumTotal += t;
                sumMissing += t - c;
                weightSum += full->weight;
                weighted += full->weight * cov;
            }
            if (e > 0)
                sumExcluded += e;
        }
    }
    if (missing)
        *missing = sumMissing;
    if (excluded)
        *excluded = sumExcluded;
    if (total)
        *total = sumTotal;
    // Example: weight 1 with 2 of 4 bins covered and weight 3 with 4 of 4 give (1 * 50 + 3 * 100)
    // / 4 = 87.5, with 2 missing of 8 in total. A weight sum of 0 gives 0 instead of a division by
    // zero.
    return weightSum > 0 ? weighted / weightSum : 0.0;
}

int covrexi_set_type_coverage(covrexT db, covrexScopeT cg)
{
    if (!covrexi_handle_ok(db) || !cg)
        return 0;
    int64_t mi = 0;
    if (mergeInstances(db, cg, &mi) && mi != 0)
        return 1;
    // Without instances there is nothing to average, so no attributes are written and stored ones
    // are left alone. The result is 0, as after a normal run.
    if (!hasInstance(cg))
        return 0;
    QuietChanges quiet(db);
    // Only scopes lacking the attribute are calculated, which lets covrexi_refresh_type_coverage
    // remove one and leave its siblings' values untouched.
    for (covrexScope* ch : childrenOf(cg))
        if ((ch->type & TYPE_LEVEL) && !covrex_AttrMatch(db, ch, -1, "#TYPECOV#"))
            setTypeAttrs(db, cg, ch);
    return 0;
}

void covrexi_refresh_type_coverage(covrexT db, covrexScopeT s)
{
    if (!covrexi_handle_ok(db) || !s)
        return;
    constexpr uint64_t family = COVREX_COVERGROUP | COVREX_COVERINSTANCE | TYPE_LEVEL;
    if (!(s->type & family))
        return;
    QuietChanges quiet(db);
    if (s->type == COVREX_COVERINSTANCE) {
        // The bin totals must be recounted before the average is recomputed below, so that it is
        // not built on the old counts.
        for (covrexScope* ch : childrenOf(s))
            if (ch->type & TYPE_LEVEL)
                covrexi_cvg_inst_recount(db, ch);
    } else if (s->type & TYPE_LEVEL) {
        covrexi_cvg_inst_recount(db, s);
    }
    bool underInstance = (s->type & TYPE_LEVEL) && s->parent && s->parent->type == COVREX_COVERINSTANCE;
    // The average depends on instances only, so a change at the type level ends here after its
    // recount, and a covergroup itself needs nothing.
    if (!underInstance && s->type != COVREX_COVERINSTANCE)
        return;
    covrexScope* cg = nearestCovergroup(s);
    if (!cg)
        return;
    int64_t mi = 0;
    if (mergeInstances(db, cg, &mi) && mi != 0)
        return;
    // A changed point affects just its namesake at the type level; a changed instance may affect
    // every type-level scope of the covergroup.
    if (underInstance) {
        if (covrexScope* t = childNamed(db, cg, s->name, s->type))
            removeTypeCov(db, t);
    } else {
        for (covrexScope* ch : childrenOf(cg))
            if (ch->type & TYPE_LEVEL)
                removeTypeCov(db, ch);
    }
    covrexi_set_type_coverage(db, cg);
}

void covrexi_refresh_all_type_coverage(covrexT db, int onlyListed)
{
    if (!covrexi_handle_ok(db) || covrexi_is_trend_db(db))
        return;
    // Unlike covrexi_recompute_type_coverage, this walks design units only and removes nothing, so
    // it fills in absent values and keeps those already stored.
    for (covrexScope* du = db->firstDu; du; du = du->next) {
        if (du->flags & COVREX_SCOPE_DU_ONE_INSTANCE)
            continue;
        std::vector<covrexScope*> cgs;
        collectCovergroups(du, cgs);
        for (covrexScope* cg : cgs) {
            // The list holds bare names, so covergroups of the same name in different design units
            // are selected together.
            if (onlyListed && !covrexi_has_covergroup_name(db, cg->name))
                continue;
            covrexi_set_type_coverage(db, cg);
        }
    }
}

void covrexi_merge_cvg_instances(covrexT db, covrexScopeT cg)
{
    if (!covrexi_handle_ok(db) || !cg)
        return;
    int64_t mi = 0;
    if (!mergeInstances(db, cg, &mi))
        return;
    if (mi == 0) {
        covrexi_set_type_coverage(db, cg);
        return;
    }
    MergeCtx* ctx =
        covrexi_local_merge_open(db, COVREX_LOCAL_MERGE_TEST_MASKS | COVREX_LOCAL_INTERSECT_EXCLUSIONS |
                                         COVREX_LOCAL_CVG_INSTANCE_MERGE);
    if (!ctx)
        return;
    // The context's cursor is borrowed for the loop and put back before the context is closed.
    covrexScope* savedCursor = covrexi_local_merge_cursor(ctx);
    for (covrexScope* inst : childrenOf(cg)) {
        if (inst->type != COVREX_COVERINSTANCE)
            continue;
        for (covrexScope* p : childrenOf(inst)) {
            // Transitions take no part in the bin merge, although the averaging path does handle
            // them.
            if (p->type != COVREX_COVERPOINT && p->type != COVREX_CROSS)
                continue;
            covrexScope* t = childNamed(db, cg, p->name, p->type);
            if (!t)
                continue;
            // The cursor names the type-level scope that receives the bins, so it must be set
            // before the walk over the instance's point p begins.
            covrexi_local_merge_set_cursor(ctx, t);
            covrex_CallBack(db, p, instanceItemCb, ctx);
        }
    }
    covrexi_local_merge_set_cursor(ctx, savedCursor);
    covrexi_local_merge_close(ctx);
}

void covrexi_note_covergroup_name(covrexT db, const char* name)
{
    if (db && name)
        covergroupNames()[db].insert(name);
}

int covrexi_has_covergroup_name(covrexT db, const char* name)
{
    auto& all = covergroupNames();
    // Uses find because indexing the map would create an empty set for each database asked about.
    auto it = all.find(db);
    return it != all.end() && name && it->second.count(name) ? 1 : 0;
}

// A null database clears the names of all databases.
void covrexi_clear_covergroup_names(covrexT db)
{
    if (db)
        covergroupNames().erase(db);
    else
        covergroupNames().clear();
}

// --- the completion pass ---

covrexScopeT covrexi_find_output_covergroup(covrexT outDb, covrexCBDataT* data)
{
    if (!covrexi_handle_ok(outDb) || !data || !data->obj)
        return nullptr;
    std::vector<covrexCrossPassFrame> frames;
    // The path is built from parent links, each frame put in front so the outermost scope comes
    // first, the order matchFrames needs. Streamed input has no such links; covrexi_cross_pass_cb
    // collects frames as scopes open instead.
    for (auto* s = static_cast<covrexScope*>(data->obj); s; s = s->parent)
        frames.insert(frames.begin(), frameOf(data->db, s));
    covrexScope* found = matchFrames(outDb, frames);
    // The path may lead to another kind of scope when data is not at a covergroup; that counts as
    // not found.
    return found && found->type == COVREX_COVERGROUP ? found : nullptr;
}

int covrexi_add_missing_cross_bin(const char* name, covrexCrossPass* pass)
{
    if (!pass || !pass->cross || !name)
        return 1;
    covrexT db = pass->outDb;
    // A bin the output already has is left as it is, including its count and at-least value.
    if (covrex_MatchCoverInScope(db, pass->cross, name) >= 0)
        return 1;
    covrexCoverDataT data{};
    data.type = COVREX_CVGBIN;
    data.flags = 0x40001;
    data.goal = pass->goal;
    data.weight = 1;
    covrexSourceInfoT src{{-1, 0}, 0, -1};
    covrex_GetScopeSourceInfo(db, pass->cross, &src);
    // A merge context can supply its own creation routine; without one the bin goes straight into
    // the output. A negative index means no bin was made, yet the result stays 1.
    int made = pass->create_item ? pass->create_item(pass->mergeCtx, pass->cross, name, &data, &src)
                                 : covrex_CreateNextCover(db, pass->cross, name, &data, &src);
    if (made >= 0) {
        // Bins of a cross take the cross's at-least value when made; the new ones keep
        // the input's.
        covrex_SetCoverGoal(db, pass->cross, made, pass->goal);
        ++pass->added;
    }
    return 1;
}

int covrexi_cross_pass_cb(void* user, covrexCBDataT* data)
{
    auto* pass = static_cast<covrexCrossPass*>(user);
    if (!pass || !data)
        return COVREX_SCAN_STOP;
    if (data->reason != COVREX_REASON_SCOPE && data->reason != COVREX_REASON_ENDSCOPE &&
        data->reason != COVREX_REASON_CVBIN && data->reason != COVREX_REASON_DU)
        return COVREX_SCAN_CONTINUE;
    auto* s = static_cast<covrexScope*>(data->obj);
    if (!s)
        return COVREX_SCAN_CONTINUE;
    // The input's open scopes, for finding the output covergroup of a streamed one.
    if (data->reason == COVREX_REASON_DU || data->reason == COVREX_REASON_SCOPE)
        pass->frames.push_back(frameOf(data->db, s));
    // The destructor pops on whichever return the function takes, so the closing scope's frame is
    // still present while its end is handled and no early return can leave it behind.
    struct PopFrame {
        covrexCrossPass* pass;
        bool on;
        ~PopFrame()
        {
            if (on && !pass->frames.empty())
                pass->frames.pop_back();
        }
    } popFrame{pass, data->reason == COVREX_REASON_ENDSCOPE};
    // Design units count only as part of the path; the cursor is not moved for them.
    if (data->reason == COVREX_REASON_DU)
        return COVREX_SCAN_CONTINUE;
    constexpr uint64_t family = COVREX_COVERGROUP | COVREX_COVERINSTANCE | TYPE_LEVEL;
    auto fail = [&] {
        pass->failed = 1;
        return COVREX_SCAN_STOP;
    };
    if (data->reason == COVREX_REASON_SCOPE) {
        pass->inDb = data->db;
        // Scopes outside the family and transitions do not move the cursor; the end of a scope has
        // to apply the same selection.
        if (!(s->type & family) || s->type == COVREX_TRANSITION)
            return COVREX_SCAN_CONTINUE;
        if (!pass->xbin)
            pass->xbin = covrexi_xbin_create(data->db);
        if (s->type == COVREX_COVERGROUP) {
            // A covergroup is looked up by its full path from the root, since the scopes around it
            // never moved the cursor.
            covrexScope* cg = matchFrames(pass->outDb, pass->frames);
            if (cg && cg->type != COVREX_COVERGROUP)
                cg = nullptr;
            // The fallback serves covergroups of specialised classes whose output place the names
            // do not reveal.
            if (!cg && pass->find_class_spec)
                cg = pass->find_class_spec(pass->mergeCtx, data);
            pass->cursor = cg;
            pass->covergroup = cg;
            if (!cg)
                return fail();
            covrexi_xbin_begin_covergroup(pass->xbin);
            return COVREX_SCAN_CONTINUE;
        }
        // Below the covergroup one lookup under the cursor is enough for each level. A miss leaves
        // the cursor null and fails the pass.
        pass->cursor = childNamed(pass->outDb, pass->cursor, s->name, s->type);
        if (!pass->cursor)
            return fail();
        // An instance opens its own level in the bin context, closed again at its end, as a
        // covergroup does.
        if (s->type == COVREX_COVERINSTANCE) {
            covrexi_xbin_begin_covergroup(pass->xbin);
        } else if (s->type == COVREX_COVERPOINT) {
            covrexi_xbin_add_coverpoint(pass->xbin, s->name);
        } else if (s->type == COVREX_CROSS) {
            if (s->flags & CROSS_INPUT_NO_BINS)
                return COVREX_SCAN_PRUNE;
            covrexi_xbin_add_cross(pass->xbin, s,
                                   static_cast<covrexExprT>(static_cast<covrexCrossScope*>(s)->expr));
        }
        return COVREX_SCAN_CONTINUE;
    }
    if (data->reason == COVREX_REASON_CVBIN) {
        // Only coverpoint bins are inputs for generating cross bins; bins stored in a cross are
        // passed over.
        if (s->type != COVREX_COVERPOINT || !pass->xbin)
            return COVREX_SCAN_CONTINUE;
        char* name = nullptr;
        covrexCoverDataT d{};
        if (covrex_GetCoverData(data->db, s, data->coverindex, &name, &d, nullptr) != 0 ||
            d.type != COVREX_CVGBIN)
            return COVREX_SCAN_CONTINUE;
        // Copied before the next database call, so the name does not depend on the returned
        // pointer staying valid.
        std::string binName = name ? name : "";
        const covrexAttrValueT* rhs = covrex_AttrMatch(data->db, s, data->coverindex, "BINRHS");
        covrexi_xbin_add_bin(pass->xbin, binName.c_str(),
                             rhs && rhs->type == COVREX_ATTR_STRING ? rhs->u.svalue : nullptr);
        return COVREX_SCAN_CONTINUE;
    }
    // End of a scope.
    if (!(s->type & family))
        return COVREX_SCAN_CONTINUE;
    if (s->type == COVREX_COVERGROUP || s->type == COVREX_COVERINSTANCE) {
        covrexi_xbin_end_covergroup(pass->xbin);
    } else if (s->type == COVREX_CROSS && pass->cursor) {
        bool outImplicit = pass->cursor->flags & COVREX_SCOPE_CROSS_UNSTORED;
        bool inImplicit = s->flags & COVREX_SCOPE_CROSS_UNSTORED;
        // Bins are generated only when the output cross stores its bins and the input cross leaves
        // its own unstored. If both leave them unstored, or the input stores them, nothing is
        // added here.
        if (!outImplicit && inImplicit && !(s->flags & CROSS_INPUT_NO_BINS)) {
            pass->goal = readInt(data->db, s, "ATLEAST", 1);
            // The callback finds its target through this field, so it is set just for the
            // generation; with a null cross covrexi_add_missing_cross_bin does nothing.
            pass->cross = pass->cursor;
            covrexi_xbin_generate(pass->xbin, addBinCb, pass);
            pass->cross = nullptr;
        }
    }
    // These are the types that moved the cursor down on entry. Stepping up for a transition would
    // leave the cursor one level too high for the scopes that follow.
    if (!(s->type & (COVREX_COVERGROUP | COVREX_COVERINSTANCE | COVREX_COVERPOINT | COVREX_CROSS)))
        return COVREX_SCAN_CONTINUE;
    pass->cursor = pass->cursor ? pass->cursor->parent : nullptr;
    if (!pass->cursor)
        return fail();
    return COVREX_SCAN_CONTINUE;
}

void covrexi_cross_pass_free(covrexCrossPass* pass)
{
    if (!pass)
        return;
    covrexi_xbin_release(pass->xbin);
    // The pass itself stays with its owner. With the pointer cleared, a later scan makes a new bin
    // context.
    pass->xbin = nullptr;
}

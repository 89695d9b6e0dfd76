// Design-unit roll-up: instances merged into their design-unit scope inside one database
// by the merge engine.
#include "coverage/covrex_rollup.h"

#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_bincount.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tag_replay.h"
#include "coverage/covrex_traverse.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"

namespace {

// Brings design units up to date by walking their instances and feeding what the walk meets to the
// merge engine, with the design unit as target. withRollup opens one engine context and sets the
// flags a run needs, rollupDu prepares one design unit and walks its instances, and rollupCb
// decides which callbacks reach the engine. The flags in the database, its change state and the
// process are put back after the run. A tainted unit has to be emptied before its first instance
// is merged, and tags are replayed after the merges.
bool gRollupRunning = false;

/// Databases of this version or older hold their design units rolled up already.
constexpr int32_t LAST_VERSION_WITHOUT_ROLLUP = 6049999;
constexpr uint64_t INSTANCE_LIKE = COVREX_INSTANCE | COVREX_PROGRAM | COVREX_PACKAGE | COVREX_INTERFACE;

struct Rollup {
    covrexT db;
    MergeCtx* ctx;
    covrexScope* du = nullptr;        ///< the design unit being brought up to date
    covrexScope* instance = nullptr;  ///< the instance being walked
    bool single = false;              ///< merge-only: covergroups only when noted
    bool stopped = false;
};

// Filters the walk of one instance: it swaps the instance itself for its design unit, cuts off
// nested instances and passes the rest to the engine.
int rollupCb(void* user, covrexCBDataT* data)
{
    auto* r = static_cast<Rollup*>(user);
    if (data->reason != COVREX_REASON_SCOPE && data->reason != COVREX_REASON_CVBIN &&
        data->reason != COVREX_REASON_ENDSCOPE)
        return COVREX_SCAN_CONTINUE;
    auto* x = static_cast<covrexScope*>(data->obj);
    covrexScope* owner = covrexi_owning_du(r->db, x);
    // Continue rather than prune: the scopes below are still visited and judged by their own
    // design unit.
    if (!owner || (owner->flags & COVREX_SCOPE_DU_ONE_INSTANCE))
        return COVREX_SCAN_CONTINUE;
    bool instanceLike = covrexi_type_high(x->type) == 0 && (x->type & INSTANCE_LIKE);
    if (instanceLike && data->reason != COVREX_REASON_CVBIN) {
        if (data->reason == COVREX_REASON_ENDSCOPE)
            return COVREX_SCAN_CONTINUE;
        if (x != r->instance)
            return COVREX_SCAN_PRUNE;  // it rolls up into its own design unit
        // The engine gets a design-unit record in place of the instance, so the contents that
        // follow land in r->du.
        covrexCBDataT du{COVREX_REASON_DU, r->db, r->du, -1};
        int rc = covrexi_local_merge_read_cb(r->ctx, &du);
        if (rc == COVREX_SCAN_STOP)
            r->stopped = true;
        // Every answer but stop becomes continue, so a prune answer for the design unit does not
        // cut off the instance's contents.
        return rc == COVREX_SCAN_STOP ? COVREX_SCAN_STOP : COVREX_SCAN_CONTINUE;
    }
    if (r->single && x->type == COVREX_COVERGROUP && data->reason != COVREX_REASON_CVBIN &&
        !covrexi_has_covergroup_name(r->db, x->name))
        return data->reason == COVREX_REASON_SCOPE ? COVREX_SCAN_PRUNE : COVREX_SCAN_CONTINUE;
    int rc = covrexi_local_merge_read_cb(r->ctx, data);
    // Noted in the record because rollupDu does not look at the result of covrex_CallBack.
    if (rc == COVREX_SCAN_STOP)
        r->stopped = true;
    return rc;
}

/// 1 when inst or one of its ancestors is an instance of filter.
bool underFilter(covrexT db, covrexScope* inst, covrexScope* filter)
{
    for (covrexScope* s = inst; s; s = s->parent)
        if (covrexi_type_high(s->type) == 0 && (s->type & INSTANCE_LIKE) &&
            covrexi_scope_design_unit(db, s) == filter)
            return true;
    return false;
}

int rollupDu(Rollup& r, covrexScope* du, bool taintedOnly, bool mergeOnly, covrexScope* filter)
{
    covrexT db = r.db;
    if (!du || (du->flags & COVREX_SCOPE_DU_ONE_INSTANCE))
        return 0;
    std::vector<covrexScope*> instances;
    for (covrexScope* i = covrex_NextInstOfDU(db, nullptr, du); i; i = covrex_NextInstOfDU(db, i, du))
        instances.push_back(i);
    // This test comes before the taint mark is removed, so a merge-only run leaves the mark on a
    // unit with fewer than two instances.
    if (mergeOnly && instances.size() < 2)
        return 0;
    r.single = mergeOnly;
    if (taintedOnly) {
        if (!covrexi_attr_match(db, du, -1, "#TAINTED#"))
            return 0;
        // The mark goes before the rebuild; a later tainted run skips this unit until it is marked
        // again.
        covrexi_attr_remove_key(db, du, -1, "#TAINTED#");
        if (mergeOnly) {
            covrexi_reset_scope_counts(db, du);
        } else {
            // The contents are rebuilt whole from the instances: the design unit's own
            // items and every scope below it go.
            covrex_ClearScope(db, du);
            std::vector<covrexScope*> children;
            covrexi_for_each_child(
                du,
                [](covrexScope* ch, void* v) { static_cast<std::vector<covrexScope*>*>(v)->push_back(ch); },
                &children);
            for (covrexScope* ch : children)
                covrex_RemoveScope(db, ch);
        }
    }
    // Belongs to the first instance that passes the filter, not the first in the list: if A is
    // filtered out and B and C pass, B is merged as first.
    bool first = true;
    for (covrexScope* inst : instances) {
        if (filter && !underFilter(db, inst, filter))
            continue;
        r.du = du;
        r.instance = inst;
        if (covrexi_local_merge_begin_instance(r.ctx, du, inst, first && !mergeOnly, mergeOnly) ==
            COVREX_SCAN_STOP)
            return -1;
        first = false;
        covrex_CallBack(db, inst, rollupCb, &r);
        if (r.stopped)
            return -1;
    }
    return 0;
}

/// Runs fn with a roll-up context, the roll-up flag set and tainting off; 0 or -1.
template <class Fn>
int withRollup(covrexT db, bool testMasks, Fn fn)
{
    uint32_t options = COVREX_LOCAL_SAME_DB | COVREX_LOCAL_INTERSECT_EXCLUSIONS |
                       COVREX_LOCAL_DU_MERGED_ONLY | (testMasks ? COVREX_LOCAL_MERGE_TEST_MASKS : 0);
    covrexChangeState* st = covrexi_change_state(db);
    uint8_t savedTaint = st->noTaint;
    st->noTaint = 1;
    bool savedRunning = gRollupRunning;
    gRollupRunning = true;
    // A design unit receives its instances' code coverage as its own items.
    uint8_t savedCodeUnderDu = db->codeUnderDu;
    db->codeUnderDu = 1;
    int rc = 0;
    // Success and failure both run on to the restore lines below; a return in between would leave
    // the database and process flags changed.
    if (MergeCtx* ctx = covrexi_local_merge_open(db, options)) {
        Rollup r{db, ctx};
        rc = fn(r);
        covrexi_local_merge_close(ctx);
    } else {
        rc = -1;
    }
    db->codeUnderDu = savedCodeUnderDu;
    gRollupRunning = savedRunning;
    st->noTaint = savedTaint;
    return rc;
}

}  // namespace

void covrexi_rollup_after_read(covrexT db)
{
    // Tainted units only, contents rebuilt, replay wanted, no filter, all design units. The type
    // coverage comes last so that it is computed from rolled-up and tagged data.
    covrexi_rollup_and_replay_tags(db, 1, 0, 0, nullptr, 1);
    covrexi_refresh_all_type_coverage(db, 0);
}

int covrexi_rollup_in_progress() { return gRollupRunning ? 1 : 0; }

covrexScopeT covrexi_owning_du(covrexT db, covrexScopeT scope)
{
    if (!scope)
        return nullptr;
    if (covrexi_is_du_type(scope->type))
        return scope;
    covrexScope* du = covrexi_scope_design_unit(db, scope);
    // The lookup can answer with a covergroup; the design unit is then looked up from the scope's
    // parent, and a scope without parent gives NULL.
    if (du && du->type == COVREX_COVERGROUP)
        du = scope->parent ? covrexi_scope_design_unit(db, scope->parent) : nullptr;
    return du;
}

int covrexi_rollup_and_replay_tags(covrexT db, int tainted, int mergeOnly, int skipReplay,
                                   covrexScopeT duOrFilter, int all)
{
    if (!covrexi_handle_ok(db) || db->mode != COVREX_MODE_IN_MEMORY)
        return 0;
    // An untainted request leaves here, without tag replay, for versions 1 to 6049999; version
    // 6050000 and an unset version 0 go on.
    if (!tainted && db->dbVersion > 0 && db->dbVersion <= LAST_VERSION_WITHOUT_ROLLUP)
        return 0;
    int rc = withRollup(db, db->hasPerTestData != 0, [&](Rollup& r) {
        if (!all)
            return rollupDu(r, duOrFilter, tainted != 0, mergeOnly != 0, nullptr);
        // The list is taken before any roll-up, since a roll-up removes and rebuilds scopes while
        // it runs.
        std::vector<covrexScope*> dus;
        for (covrexScope* du = covrex_NextDU(db, nullptr); du; du = covrex_NextDU(db, du))
            dus.push_back(du);
        int result = 0;
        for (covrexScope* du : dus)
            if (rollupDu(r, du, tainted != 0, mergeOnly != 0, duOrFilter) != 0)
                result = -1;
        return result;
    });
    if (!skipReplay)
        covrexi_replay_all_tag_commands(db);
    return rc;
}

int covrexi_rollup_du_tree(covrexT db, covrexScopeT du, int tainted)
{
    // The database version is not looked at here, unlike in covrexi_rollup_and_replay_tags.
    if (!covrexi_handle_ok(db) || db->mode != COVREX_MODE_IN_MEMORY || !du)
        return 0;
    return withRollup(db, true, [&](Rollup& r) { return rollupDu(r, du, tainted != 0, false, nullptr); });
}

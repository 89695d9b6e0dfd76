// The meeting point of the merge engine with the covergroup and roll-up parts: the
// engine's calls for merges inside one database, and the covergroup
// parts behind the engine's hooks (instance bin totals, sparse crosses that gain a
// coverpoint bin, the cross completion pass).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coverage/covrex_bincount.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_xbin.h"

namespace {

/// A context of a merge inside one database with its level record. Merges cannot
/// overlap, but a roll-up may run while the state of another merge is kept: that state
/// is put aside and given back at the end.
struct LocalMerge {
    // Its level pointer refers to the member below, so the two have to live equally long.
    std::unique_ptr<MergeCtx> ctx;
    MergeLevel level;
    // The process-wide merge state as it was when this merge was opened.
    MergeProcessState saved;
};
// Owns the open merges, keyed by the plain context pointer that callers hold; an entry lives from
// open to close.
std::map<MergeCtx*, std::unique_ptr<LocalMerge>>& openMerges()
{
    static std::map<MergeCtx*, std::unique_ptr<LocalMerge>> open;
    return open;
}

}  // namespace

MergeCtx* covrexi_local_merge_open(covrexT db, uint32_t options)
{
    auto lm = std::make_unique<LocalMerge>();
    // Copied before the new context is made and the input is begun, because the calls below
    // replace the process-wide state.
    lm->saved = covrexi_merge_state();
    lm->ctx = covrexi_merge_ctx_new(db, (options & COVREX_LOCAL_SAME_DB) != 0,
                                    (options & COVREX_LOCAL_MERGE_TEST_MASKS) != 0);
    // Stays valid after lm is moved into the map: the move hands over ownership and leaves the
    // LocalMerge at its address.
    MergeCtx* ctx = lm->ctx.get();
    // The option can only switch this on; a context created with it set keeps it.
    ctx->intersect_exclusions =
        ctx->intersect_exclusions || (options & COVREX_LOCAL_INTERSECT_EXCLUSIONS) != 0;
    ctx->du_merged_only = (options & COVREX_LOCAL_DU_MERGED_ONLY) != 0;
    ctx->cvg_instance_merge = (options & COVREX_LOCAL_CVG_INSTANCE_MERGE) != 0;
    uint8_t suppressed = db->suppressModified;
    // The earlier value is put back afterwards instead of 0, so a caller that had suspended
    // tracking itself keeps it suspended.
    db->suppressModified = 1;
    covrexi_merge_level_init(&lm->level, 1, 0, nullptr);
    db->suppressModified = suppressed;
    ctx->level = &lm->level;
    covrexi_merge_state_begin_input(db, nullptr);
    openMerges()[ctx] = std::move(lm);
    return ctx;
}

void covrexi_local_merge_close(MergeCtx* ctx)
{
    auto it = openMerges().find(ctx);
    // A pointer that is not in the map, such as NULL, is ignored.
    if (it == openMerges().end())
        return;
    covrexi_merge_du_index_free();
    // The saved state is moved out before the erase, which destroys the record holding it together
    // with the context.
    covrexi_merge_state() = std::move(it->second->saved);
    openMerges().erase(it);
}

// The cursor is part of the process-wide state, so the context argument plays no role here or in
// the setter.
covrexScopeT covrexi_local_merge_cursor(MergeCtx*) { return covrexi_merge_state().cursor; }

void covrexi_local_merge_set_cursor(MergeCtx*, covrexScopeT scope) { covrexi_merge_state().cursor = scope; }

int covrexi_local_merge_cover(MergeCtx* ctx, covrexCBDataT* data)
{
    return covrexi_merge_cover(ctx, data, data->db);
}

int covrexi_local_merge_read_cb(MergeCtx* ctx, covrexCBDataT* data)
{
    return covrexi_merge_read_cb(ctx, data);
}

int covrexi_local_merge_begin_instance(MergeCtx* ctx, covrexScopeT du, covrexScopeT instance, int first,
                                       int mergeOnly)
{
    MergeProcessState& st = covrexi_merge_state();
    // The reset comes first; the fields set below then describe the new instance only.
    covrexi_merge_reset_code_state();
    st.codeParent = du;
    st.cursor = du;
    st.mergeEnabled = true;
    ctx->rollup_instance = instance;
    ctx->rollup_single = mergeOnly != 0;
    // The design unit is passed with the output database as its input too, since both sides of
    // this merge are the same database.
    if (covrexi_merge_du_record(ctx, ctx->out_db, du) == COVREX_SCAN_STOP) {
        st.mergeState = 3;
        return COVREX_SCAN_STOP;
    }
    st.mergeState = (first && !mergeOnly) ? 1 : 0;
    return 0;
}

namespace {

constexpr uint64_t kInstanceLike = COVREX_INSTANCE | COVREX_PROGRAM | COVREX_PACKAGE | COVREX_INTERFACE;

// The low bits are tested only when the upper 32 bits are 0, so a kind from the upper word does
// not pass.
bool instanceLike(covrexT db, covrexScopeT scope)
{
    const uint64_t t = covrex_GetScopeType(db, scope);
    return (t >> 32) == 0 && (t & kInstanceLike) != 0;
}

/// The output design unit named like the design unit of instance-like scope.
covrexScopeT outputDuOf(MergeCtx* ctx, covrexT db, covrexScopeT scope)
{
    // Matching goes by name because du is a scope of db, while the result has to be a scope of the
    // output database.
    covrexScopeT du = covrex_GetInstanceDU(db, scope);
    const char* name = du ? covrex_GetScopeName(db, du) : nullptr;
    return name ? covrex_MatchDU(ctx->out_db, name) : nullptr;
}

}  // namespace

int covrexi_local_merge_cursor_to_du(MergeCtx* ctx, covrexT db, covrexScopeT scope)
{
    // Set before the checks, so it also holds when -1 is returned.
    ctx->du_merged_only = true;
    if (!scope || !instanceLike(db, scope))
        return -1;
    covrexScopeT du = outputDuOf(ctx, db, scope);
    if (!du)
        return -1;
    MergeProcessState& st = covrexi_merge_state();
    st.cursor = du;
    st.codeParent = du;
    return 0;
}

int covrexi_local_merge_cursor_to_counterpart(MergeCtx* ctx, covrexT db, covrexScopeT scope)
{
    std::vector<std::string> below;  // names from scope up to the instance-like ancestor
    covrexScopeT s = scope;
    // For an instance u1 with block b and coverpoint p below it, starting at p collects "p", "b"
    // and stops at u1; an instance-like scope collects nothing.
    while (s && !instanceLike(db, s)) {
        const char* n = covrex_GetScopeName(db, s);
        // A nameless level is kept as an empty name so that no level of the path is dropped.
        below.emplace_back(n ? n : "");
        s = covrex_ScopeParent(db, s);
    }
    if (!s)
        return -1;
    covrexScopeT at = outputDuOf(ctx, db, s);
    // Goes from the outermost name inwards ("b", then "p" in the example) and ends at the first
    // level without a match.
    for (auto it = below.rbegin(); at && it != below.rend(); ++it)
        at = covrex_MatchScopeByName(ctx->out_db, at, it->c_str());
    if (!at)
        return -1;
    // Reached only when every level matched, which keeps the old cursor on failure. The code
    // parent is not changed, unlike in covrexi_local_merge_cursor_to_du.
    covrexi_merge_state().cursor = at;
    return 0;
}

int covrexi_merge_cross_pass(MergeCtx* ctx, const char* path)
{
    covrexCrossPass pass;
    pass.outDb = ctx->out_db;
    pass.mergeCtx = ctx;
    int rc = covrex_OpenReadStreamV(path, covrexi_cross_pass_cb, &pass, COVREX_API_VERSION);
    // A failure met inside the callback overrides the stream's own result and marks the whole
    // merge as failed.
    if (pass.failed) {
        ctx->failed = true;
        rc = -1;
    }
    covrexi_cross_pass_free(&pass);
    return rc;
}

namespace {

// Adapts the generator's callback to covrexi_add_missing_cross_bin; the user pointer is the pass
// set up for the current cross.
int addBin(const char* name, int64_t, covrexCrossBinCtx*, void* user)
{
    return covrexi_add_missing_cross_bin(name, static_cast<covrexCrossPass*>(user));
}

}  // namespace

void covrexi_merge_reevaluate_crosses(MergeCtx* ctx, covrexScopeT coverpoint)
{
    covrexT db = ctx->out_db;
    covrexScope* parent = coverpoint ? coverpoint->parent : nullptr;
    if (!parent)
        return;
    // Created at the first cross that needs it and shared by the later ones, so coverpoints are
    // loaded at most once per call.
    covrexCrossBinCtx* xbin = nullptr;
    for (covrexScope* c = covrex_NextSubScope(db, parent, nullptr, COVREX_CROSS); c;
         c = covrex_NextSubScope(db, parent, c, COVREX_CROSS)) {
        if (!(c->flags & COVREX_SCOPE_CROSS_UNSTORED))
            continue;
        int n = 0;
        bool crosses = false;
        covrex_GetNumCrossedCvps(db, c, &n);
        for (int i = 0; i < n && !crosses; ++i) {
            const char* name = covrex_GetIthCrossedCvpName(db, c, i);
            // Crossed coverpoints are recognised by exact name among the siblings.
            crosses = name && coverpoint->name && std::string(name) == coverpoint->name;
        }
        if (!crosses)
            continue;
        if (!xbin) {
            xbin = covrexi_xbin_create(db);
            covrexi_xbin_begin_covergroup(xbin);
            // All coverpoints of the parent are loaded, not just the given one, since a cross
            // combines bins of several.
            for (covrexScope* p = covrex_NextSubScope(db, parent, nullptr, COVREX_COVERPOINT); p;
                 p = covrex_NextSubScope(db, parent, p, COVREX_COVERPOINT))
                covrexi_xbin_add_coverpoint_scope(xbin, p);
        }
        // Once cleared, a later call passes over this cross at the flag test above.
        c->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;
        covrexCrossPass pass;
        pass.outDb = db;
        pass.cross = c;
        int64_t atLeast = 1;
        // Without an integer ATLEAST attribute the pass keeps its default goal.
        if (covrexi_attr_int(db, c, -1, "ATLEAST", &atLeast) == 1)
            pass.goal = static_cast<int32_t>(atLeast);
        if (covrexi_xbin_add_cross(xbin, c,
                                   static_cast<covrexExprT>(static_cast<covrexCrossScope*>(c)->expr)) == 0)
            covrexi_xbin_generate(xbin, addBin, &pass);
    }
    covrexi_xbin_release(xbin);
}

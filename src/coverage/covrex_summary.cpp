// The summary record, goals and weights, the database-wide summary and the calls that hand
// it out.
#include "coverage/covrex_summary.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "coverage/covrex_bincount.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_traverse.h"

// Turns the coverage statistics gathered by a walk over the scope tree into the fixed-size summary
// record, and hands out the database-wide figures, goals and weights. A calculation initialises a
// statistics context, lets the walk's callback fill it, and copies it into the record as far as
// the client's version reaches; for the whole database the testplan figure is added from the
// per-test data. The database's own context is shared state that holds goals, weights and the last
// database-wide result, so in-memory calls that report its figures go through
// covrexi_ensure_summary first. Figures for a single scope are worked out in a private context.
static_assert(sizeof(covrexSummaryT) == 1080, "the summary record is 1080 bytes");
static_assert(offsetof(covrexSummaryT, cat) == 24, "categories begin at byte 24");
// Categories 0 to 43 fill the record exactly: 24 + 44 * 24 = 1080. 43 is also the largest index
// covrexi_last_category returns.
static_assert(sizeof(covrexSummaryCatT) == 24, "a category is 24 bytes");

namespace {

// The category is unsigned, so a negative number passed by a client arrives as a huge one and is
// refused by the same test.
bool badCategory(uint32_t category, const char* call)
{
    if (category < static_cast<uint32_t>(COVREX_NUM_CATEGORIES))
        return false;
    COVREX_REPORT(6825, 2, call);
    return true;
}

/// The percentage of one category of a context (the empty rule is the caller's).
double percentage(const covrexCatStat& c)
{
    // Weights of 3.0 out of 4.0 give 75.0; a total of 0.0 gives 0.0 without dividing.
    return c.totalWeight != 0.0 ? c.coveredWeight * 100.0 / c.totalWeight : 0.0;
}

// The head entry wins when there is one; bottom counts only while head is null.
const covrexCatStat& catOf(const covrexStatsCtx* ctx, int i)
{
    return ctx->head[i] ? *ctx->head[i] : ctx->bottom[i];
}

/// Puts the testplan figure of the database into category 39.
void fillTestplan(covrexT db, covrexStatsCtx* ctx)
{
    // For category 39 coveredWeight carries the finished percentage, which
    // covrexi_stats_to_summary copies unchanged. Without per-test data both fields become 0.0.
    covrexPerTest* p = covrexi_per_test(db);
    ctx->bottom[39].coveredWeight = p ? p->testplanCoverage : 0.0;
    ctx->bottom[39].totalWeight = p ? p->testplanWeight : 0.0;
}

/// A filter the summary and total-coverage calls refuse.
bool filterRefused(const covrexTestMaskT* mask)
{
    // A null mask means no filter and passes. Otherwise bytes must be set and one of the two
    // lengths must not be negative.
    return mask && (!mask->bytes || (mask->bitcount < 0 && mask->bytecount < 0));
}

/// Runs a walk with the engine, the cross-auto-bins switch cleared meanwhile.
int walkWith(covrexT db, covrexScope* scope, covrexStatsCtx* ctx)
{
    // The switch belongs to the handle, so it is put back whatever the walk returned.
    int32_t saved = db->iterateAllCrossAutoBins;
    db->iterateAllCrossAutoBins = 0;
    covrexWalkSelection sel;
    sel.startRecord = sel.endRecord = false;
    int rc = covrexi_callback_full(db, scope, sel, covrexi_stats_callback, ctx);
    db->iterateAllCrossAutoBins = saved;
    return rc;
}

bool covergroupKind(const covrexScope* s)
{
    return s && ((covrexi_type_low(s->type) & 0xf000) != 0 || s->type == COVREX_TRANSITION);
}

}  // namespace

int covrexi_last_category(int64_t v)
{
    // 6050023 splits into m 605 and r 23. The first test that holds decides, so their order
    // matters; the tests up to r 13 look at r alone.
    int64_t r = v % 10000;
    int64_t m = v / 10000;
    if (r <= 4)
        return 19;
    if (r == 5)
        return 21;
    if (r <= 13)
        return 26;
    if (v < 6040020)
        return 27;
    // 6050023 ends here with 31, while 6050024 falls through to the next test and gets 32.
    if ((m == 605 && r <= 23) || (m == 604 && r < 26) || m < 604)
        return 31;
    if (v < 6060038)
        return 32;
    // 10010043 still gets 38, 10010044 gets 39 and 10010050 gets 43.
    if (v < 10010000 || r < 44)
        return 38;
    if (r < 50)
        return 39;
    return 43;
}

void covrexi_stats_to_summary(const covrexStatsCtx* ctx, covrexSummaryT* rec, int64_t v, int scopeWeight)
{
    rec->instances = ctx->instances;
    rec->coverpoints = ctx->coverpoints;
    rec->covergroups = ctx->covergroups;
    rec->designUnits = ctx->designUnits;
    rec->options = static_cast<int32_t>(ctx->options);
    int last = covrexi_last_category(v);
    for (int i = 0; i <= last; ++i) {
        const covrexCatStat& c = catOf(ctx, i);
        covrexSummaryCatT& out = rec->cat[i];
        out.goal = ctx->goal[i];
        // Counts are cut to their low 32 bits to fit the record's fields.
        out.numItems = static_cast<int32_t>(static_cast<uint32_t>(c.totalCount));
        out.numCovered = static_cast<int32_t>(static_cast<uint32_t>(c.coveredCount));
        if (i == 39) {
            // This category already holds a percentage. -1.0 says there is no figure, which a real
            // 0.0 avoids by having a weight or a count that is not 0.
            bool empty =
                c.coveredWeight == 0.0 && c.totalWeight == 0.0 && c.coveredCount == 0 && c.totalCount == 0;
            out.coverage = empty ? -1.0 : c.coveredWeight;
        } else if (c.totalCount != 0) {
            // The counts decide whether there is a figure, the weights decide its value.
            out.coverage = percentage(c);
        } else {
            out.coverage = scopeWeight > 0 ? 0.0 : 100.0;
        }
    }
}

// Percentages and goals are summed like the counters: 50.0 and 100.0 leave 150.0 in dst, not a
// mean.
void covrexi_summary_add(covrexSummaryT* dst, const covrexSummaryT* src)
{
    dst->instances += src->instances;
    dst->coverpoints += src->coverpoints;
    dst->covergroups += src->covergroups;
    dst->designUnits += src->designUnits;
    dst->options += src->options;
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        dst->cat[i].coverage += src->cat[i].coverage;
        dst->cat[i].goal += src->cat[i].goal;
        dst->cat[i].numItems += src->cat[i].numItems;
        dst->cat[i].numCovered += src->cat[i].numCovered;
    }
}

// Coverage is worked out anew from the summed counts: 1 of 2 plus 9 of 10 gives 10 of 12, about
// 83.3, not the mean of 70. A category without items keeps the coverage dst had, and goals and
// options are not touched.
void covrexi_summary_add_counts(covrexSummaryT* dst, const covrexSummaryT* src)
{
    dst->instances += src->instances;
    dst->coverpoints += src->coverpoints;
    dst->covergroups += src->covergroups;
    dst->designUnits += src->designUnits;
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        covrexSummaryCatT& d = dst->cat[i];
        d.numItems += src->cat[i].numItems;
        d.numCovered += src->cat[i].numCovered;
        if (d.numItems != 0)
            d.coverage = d.numCovered * 100.0 / d.numItems;
    }
}

int covrexi_compute_db_summary(covrexT db)
{
    if (!covrexi_handle_ok(db) || db->mode != COVREX_MODE_IN_MEMORY)
        return -1;
    if (!covrexi_ensure_loaded(db))
        return -1;
    // Measures straight into the database's own context. A failure flagged there counts even when
    // the walk itself returns 0.
    covrexStatsCtx* ctx = covrexi_db_stats(db);
    covrexi_stats_init(ctx, 1, nullptr, db, COVREX_STATS_CLEAR, nullptr, nullptr);
    ctx->options = db->summaryOptions & 3u;
    int rc = walkWith(db, nullptr, ctx);
    // Comes after the walk because it replaces whatever the walk left in the bottom entry of
    // category 39.
    fillTestplan(db, ctx);
    return ctx->failed || rc != 0 ? -1 : 0;
}

int covrexi_ensure_summary(covrexT db)
{
    // Other modes succeed without any calculation, and callers then read the context as it stands.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return 0;
    if (covrexi_change_tracking_on()) {
        // The refresh recomputes only what changed.
        int rc = covrexi_refresh_summary(db, nullptr, 1 | 2);
        // The refresh is not enough when there is no context yet or when a restricted
        // covrex_CalcCoverageSummary left the summary marked out of date; then the whole tree is
        // measured.
        if (rc == 0 && (!db->stats || db->summaryOutOfDate))
            rc = covrexi_compute_db_summary(db);
        if (rc == 0)
            db->summaryOutOfDate = 0;
        return rc;
    }
    // Without change tracking nothing says what changed: recompute every time.
    return covrexi_compute_db_summary(db);
}

int covrexi_get_db_coverage_summary(covrexT db, covrexSummaryT* out)
{
    if (!covrexi_check_db(db))
        return -1;
    if (covrexi_ensure_summary(db) != 0)
        return -1;
    if (out)
        covrexi_stats_to_summary(covrexi_db_stats(db), out, db->clientApiVersion, -1);
    return 0;
}

int covrexi_get_summary_counts(covrexT db, int* covergroups, int* coverpoints, int* instances,
                               int* designUnits)
{
    if (!covrexi_check_db(db))
        return -1;
    if (covrexi_ensure_summary(db) != 0)
        return -1;
    covrexStatsCtx* ctx = covrexi_db_stats(db);
    if (covergroups)
        *covergroups = ctx->covergroups;
    if (coverpoints)
        *coverpoints = ctx->coverpoints;
    if (instances)
        *instances = ctx->instances;
    if (designUnits)
        *designUnits = ctx->designUnits;
    return 0;
}

// Reads the stored figure without recomputing it; 0.0 when there is no per-test data.
float covrexi_get_testplan_coverage(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return -1.0f;
    covrexPerTest* p = covrexi_per_test(db);
    return static_cast<float>(p ? p->testplanCoverage : 0.0);
}

void covrexi_testplan_counts(covrexT db, covrexObjT obj, int coverindex, int64_t* covered, int64_t* total)
{
    if (!covrexi_handle_ok(db) || !obj)
        return;
    int64_t c = 0, t = 0;
    // The two helpers take their results in opposite order, covered first in one and total first
    // in the other. Both have the same type, so a swap would compile.
    if (coverindex >= 0) {
        covrexi_cover_stats(db, static_cast<covrexScope*>(obj), coverindex, &c, &t);
    } else {
        covrexi_compute_testplan_coverage(db, obj, &t, &c);
    }
    if (covered)
        *covered += c;
    if (total)
        *total += t;
}

int covrexi_summary_option(covrexT db, uint32_t mask)
{
    return covrexi_handle_ok(db) && (db->summaryOptions & mask) ? 1 : 0;
}

uint32_t covrexi_get_summary_options(covrexT db) { return covrexi_handle_ok(db) ? db->summaryOptions : 0; }

void covrexi_set_summary_options(covrexT db, uint32_t mask)
{
    if (!covrexi_handle_ok(db))
        return;
    // Bits are only added; a 0 bit in mask leaves its option as it was.
    db->summaryOptions |= mask;
    db->isModified = 1;
}

extern "C" {

int covrex_SetGoal(covrexT db, uint32_t category, float goal)
{
    static const char* const call = "covrex_SetGoal";
    if (!covrexi_check_db(db) || badCategory(category, call))
        return -1;
    // As a negated range test this also refuses NaN, for which both comparisons are false. 0 and
    // 100 themselves are allowed.
    if (!(goal >= 0.0f && goal <= 100.0f)) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    covrexi_db_stats(db)->goal[category] = goal;
    covrexi_mark_db_modified(db, nullptr, 0);
    return 0;
}

float covrex_GetGoal(covrexT db, uint32_t category)
{
    if (!covrexi_check_db(db) || badCategory(category, "covrex_GetGoal"))
        return -1.0f;
    return covrexi_db_stats(db)->goal[category];
}

int covrex_SetWeightPerType(covrexT db, uint32_t category, int weight)
{
    static const char* const call = "covrex_SetWeightPerType";
    if (!covrexi_check_db(db) || badCategory(category, call))
        return -1;
    if (weight < 0) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    covrexi_mark_db_modified(db, nullptr, 0);
    covrexi_db_stats(db)->weight[category] = weight;
    return 0;
}

int covrex_GetWeightPerType(covrexT db, uint32_t category)
{
    if (!covrexi_check_db(db) || badCategory(category, "covrex_GetWeightPerType"))
        return -1;
    return covrexi_db_stats(db)->weight[category];
}

// -2.0 means the call failed, -1.0 that the category has no items. The counts are stored before
// the -1.0 return, so numItems reads 0 with it.
float covrex_GetCoverage(covrexT db, uint32_t category, int* numCovered, int* numItems)
{
    if (!covrexi_check_db(db) || badCategory(category, "covrex_GetCoverage"))
        return -2.0f;
    if (db->mode == COVREX_MODE_IN_MEMORY && covrexi_ensure_summary(db) != 0)
        return -2.0f;
    const covrexCatStat& c = catOf(covrexi_db_stats(db), static_cast<int>(category));
    auto total = static_cast<int32_t>(static_cast<uint32_t>(c.totalCount));
    if (numCovered)
        *numCovered = static_cast<int32_t>(static_cast<uint32_t>(c.coveredCount));
    if (numItems)
        *numItems = total;
    if (total == 0)
        return -1.0f;
    return static_cast<float>(percentage(c));
}

int covrex_CalcCoverageSummary(covrexT db, covrexScopeT scope, int allInstances, covrexSummaryT* out,
                               const covrexTestMaskT* testMask)
{
    static const char* const call = "covrex_CalcCoverageSummary";
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_need_full_tree(db, call))
        return -1;
    if (scope && scope->type == 0) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (filterRefused(testMask)) {
        COVREX_REPORT(6825, 5, call);
        return -1;
    }
    if (covrexi_change_tracking_on())
        covrexi_refresh_summary(db, nullptr, 1 | 2);
    covrexStatsCtx* dbCtx = covrexi_db_stats(db);
    int rc = 0;
    if (!scope) {
        covrexStatsCtx scratch;
        // The database's block only changes when the whole computation succeeds.
        covrexi_stats_init(&scratch, allInstances, nullptr, db, COVREX_STATS_COPY, dbCtx, testMask);
        scratch.options = db->summaryOptions & 3u;
        rc = walkWith(db, nullptr, &scratch);
        // Copied out because the context is freed before the return reads the flag.
        bool failed = scratch.failed;
        if (!failed) {
            // Cleared first, so the sums added next replace the old figures instead of piling up
            // on them.
            covrexi_stats_init(dbCtx, 1, nullptr, db, COVREX_STATS_CLEAR, nullptr, nullptr);
            covrexi_stats_add(dbCtx, &scratch);
            dbCtx->options = scratch.options;
            fillTestplan(db, dbCtx);
            // A restricted summary is not the database's figure: the next report redoes it.
            db->summaryOutOfDate = testMask || !allInstances ? 1 : 0;
            if (out)
                covrexi_stats_to_summary(dbCtx, out, db->clientApiVersion, -1);
        }
        covrexi_stats_free(&scratch);
        return failed ? -1 : rc;
    }
    covrexStatsCtx ctx;
    covrexi_stats_init(&ctx, allInstances, scope, db, COVREX_STATS_COPY, dbCtx, testMask);
    rc = walkWith(db, scope, &ctx);
    bool failed = ctx.failed;
    if (!failed && out) {
        // -1 makes empty categories read 100.0. A covergroup-like scope passes its own weight, or
        // 1 without a full record: weight 1 makes an empty category read 0.0, weight 0 still
        // 100.0.
        int weight = -1;
        if (covergroupKind(scope)) {
            covrexFullScope* f = covrexi_full(scope);
            weight = f ? f->weight : 1;
        }
        covrexi_stats_to_summary(&ctx, out, db->clientApiVersion, weight);
    }
    covrexi_stats_free(&ctx);
    return failed ? -1 : rc;
}

int covrex_GetCoverageSummary(const char* path, covrexSummaryT* out, int32_t clientApiVersion)
{
    (void)clientApiVersion;  // the record is always the full one
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    if (!out) {
        COVREX_REPORT(6825, 2, "covrex_GetCoverageSummary");
        return -1;
    }
    covrexT db = covrex_OpenV(path, COVREX_API_VERSION);
    if (!db)
        return -1;
    // The figures come from the database itself: the file layer keeps no summary block of
    // its own, so the tree is read and measured.
    covrexSummaryT rec;
    // Starts from the caller's record because categories above the client's last one are not
    // filled in and must go back unchanged. Working on a copy also leaves out alone on failure.
    std::memcpy(&rec, out, sizeof rec);
    int rc = covrexi_get_db_coverage_summary(db, &rec);
    // Closed before the result is tested, so the handle is released on success and failure alike.
    covrex_Close(db);
    if (rc != 0)
        return -1;
    std::memcpy(out, &rec, sizeof rec);
    return 0;
}

// 1 when the scope carries a goal, else 0. A refused handle or scope also gives 0 but leaves *goal
// unwritten.
int covrex_GetScopeGoal(covrexT db, covrexScopeT scope, float* goal)
{
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    float value = 0.0f;
    if (scope->type != COVREX_TOGGLE && scope->type != COVREX_GROUP) {
        if (const covrexAttrValueT* v = covrexi_attr_match(db, scope, -1, "#GOAL#")) {
            if (v->type == COVREX_ATTR_FLOAT)
                value = v->u.fvalue;
            else if (v->type == COVREX_ATTR_DOUBLE)
                value = static_cast<float>(v->u.dvalue);
            else if (v->type == COVREX_ATTR_INT)
                value = static_cast<float>(v->u.ivalue);
            else if (v->type == COVREX_ATTR_INT64)
                value = static_cast<float>(v->u.i64value);
            if (goal)
                *goal = value;
            // A float or double counts as a goal even at 0.0; an integer 0 counts as none, as does
            // an attribute of another type, whose value stays 0.0.
            if (v->type == COVREX_ATTR_FLOAT || v->type == COVREX_ATTR_DOUBLE)
                return 1;
            return value != 0.0f ? 1 : 0;
        }
    }
    if (goal)
        *goal = value;
    return 0;
}

}  // extern "C"

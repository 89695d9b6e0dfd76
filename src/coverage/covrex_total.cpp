// Total coverage: one weighted percentage for the database, a scope or a test plan
// section, cached in the scope record unless a test filter restricts it.
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_traverse.h"

namespace {

/// Cached values are only trusted while change tracking says when they go stale.
bool tracking() { return covrexi_change_tracking_on(); }

// These kinds take their figure directly from one summary category in covrexi_summary_total, and a
// scope of one of them with nothing to measure reports 0.0 rather than -1.0.
bool covergroupLike(uint64_t type)
{
    return type == COVREX_COVERGROUP || type == COVREX_COVERINSTANCE || type == COVREX_COVERPOINT ||
           type == COVREX_CROSS || type == COVREX_TRANSITION;
}

// Categories that count only for a scope that is a design unit or lies under one. The lambda
// `used` in covrexi_summary_total tests a few indices before it gets here, so 41 and 42 stay out
// of its sum and 43 counts for every scope.
bool isDuVariant(int i)
{
    switch (i) {
    case 6:
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
    case 18:
    case 29:
    case 31:
    case 40:
    case 41:
    case 42:
    case 43: return true;
    default: return false;
    }
}

int32_t weightOf(covrexT db, int i) { return covrexi_db_stats(db)->weight[i]; }

/// The cache of an object, or NULL (toggles, groups, non-scopes).
double* cacheOf(covrexObjT obj)
{
    // A history object is not a scope, so it must be ruled out before the cast below.
    if (!obj || covrexi_history_kind_of(obj, nullptr))
        return nullptr;
    covrexFullScope* f = covrexi_full(static_cast<covrexScope*>(obj));
    return f ? &f->cachedCoverage : nullptr;
}

bool filterHasTest(const covrexTestMaskT* filter, int32_t index)
{
    // A filter without bytes, or a record with a negative index, matches nothing.
    if (!filter || !filter->bytes || index < 0)
        return false;
    // A negative bytecount means the size follows from bitcount, rounded up: 10 bits give (10 + 7)
    // / 8 = 2 bytes.
    int32_t bytes = filter->bytecount >= 0 ? filter->bytecount : (filter->bitcount + 7) / 8;
    if (filter->bitcount >= 0 && index >= filter->bitcount)
        return false;
    if (index / 8 >= bytes)
        return false;
    // Bits are numbered from the lowest of each byte, so index 10 is bit 2 of byte 1.
    return (filter->bytes[index / 8] >> (index % 8)) & 1;
}

const covrexAttrValueT* attrOf(covrexT db, covrexObjT obj, int index, const char* key)
{
    return covrexi_attr_match(db, obj, index, key);
}

/// Coverage of a test record: 1 with *out, 0 when the filter leaves it out, -1 (6832).
int testCoverage(covrexT db, covrexObjT test, double* out, const covrexTestMaskT* filter)
{
    if (filter) {
        auto* t = static_cast<covrexTestRecord*>(test);
        if (!filterHasTest(filter, t->testIndex))
            return 0;
    }
    // Status 0 or 1 scores 100 and any other integer scores 0. A missing or non-integer attribute
    // is an error, which also aborts the total of a plan section linked to this test.
    const covrexAttrValueT* v = attrOf(db, test, -1, "TESTSTATUS");
    if (!v || v->type != COVREX_ATTR_INT) {
        COVREX_REPORT(6832, "TESTSTATUS");
        return -1;
    }
    *out = (v->u.ivalue == 0 || v->u.ivalue == 1) ? 100.0 : 0.0;
    return 1;
}

std::vector<std::string> tagsOf(covrexT db, covrexObjT obj)
{
    // The texts are copied, so the caller can loop over them while it makes further tag calls.
    std::vector<std::string> out;
    int n = covrexi_obj_num_tags(db, obj, -1);
    for (int i = 0; i < n; ++i) {
        const char* text = nullptr;
        if (covrexi_obj_ith_tag(db, obj, -1, i, &text) == 0 && text)
            out.emplace_back(text);
    }
    return out;
}

/// The number of coverage items of a scope (its summary's counted points).
int64_t itemCount(covrexT db, covrexScope* s)
{
    covrexSummaryT rec{};
    // A failed summary counts as no items, so under automatic weighting a linked scope gets weight
    // 0 and a child section gets weight 1.
    if (covrex_CalcCoverageSummary(db, s, 1, &rec, nullptr) != 0)
        return 0;
    int64_t n = 0;
    // Category 39 is left out here as it is in covrexi_summary_total. The unsigned cast keeps a
    // count beyond the signed 32-bit range from being subtracted.
    for (int i = 0; i < COVREX_SUMMARY_CATEGORIES; ++i)
        if (i != 39)
            n += static_cast<uint32_t>(rec.cat[i].numItems);
    return n;
}

// Averages the objects that share a tag with the section, then its child sections, each child
// through covrexi_scope_total_coverage and so recursively. Returns 1 with a figure, -1 on error,
// and 0 when objects are linked but nothing carries weight.
int testplanCoverage(covrexT db, covrexScope* plan, double* out, const covrexTestMaskT* filter,
                     int autoWeight)
{
    double sum = 0.0, total = 0.0;
    bool metLinked = false;
    // Walking the tagged objects moves this cursor. It is put back after each walk, so a caller in
    // the middle of its own walk keeps its place.
    void* savedCursor = db->taggedCursor;
    for (const std::string& tag : tagsOf(db, plan)) {
        // The objects are collected before any is measured, because measuring may enter other
        // sections that walk tags with the same cursor.
        std::vector<std::pair<covrexObjT, int>> objs;
        covrexObjT obj = nullptr;
        int index = -1;
        if (covrexi_begin_tagged_with_index(db, tag.c_str(), &obj, &index)) {
            do
                objs.emplace_back(obj, index);
            while (covrexi_next_tagged_with_index(db, &obj, &index));
        }
        db->taggedCursor = savedCursor;
        for (auto& [o, i] : objs) {
            // The section carries the tag itself, so the walk can return it; measuring it here
            // would recurse without end.
            if (o == plan)
                continue;
            int tagWeight = covrex_GetObjTagWeight(db, o, i, tag.c_str());
            int32_t kind = 0;
            if (covrexi_history_kind_of(o, &kind)) {
                if (kind != 1)
                    continue;
                metLinked = true;
                // A tag weight of -1 means unset and counts as 1. Under automatic weighting a test
                // weighs 1 unless its tag weight is 0.
                double d = autoWeight ? (tagWeight == 0 ? 0.0 : 1.0) : (tagWeight == -1 ? 1.0 : tagWeight);
                double c = 0.0;
                int rc = testCoverage(db, o, &c, filter);
                if (rc < 0)
                    return -1;
                if (rc == 1) {
                    // A test left out by the filter returns 0 and adds neither value nor weight,
                    // so it does not lower the average.
                    sum += c * d;
                    total += d;
                }
                continue;
            }
            auto* s = static_cast<covrexScope*>(o);
            // Plan sections reached through a tag are skipped; only direct children are added, in
            // the loop further down.
            if (s->type == 0 || s->type == COVREX_TESTPLAN)
                continue;
            metLinked = true;
            // An index of 0 or more links a single cover item. It adds its points rather than a
            // percentage, so larger items weigh more: 3 of 4 points at weight 2 add 600 to sum and
            // 8 to total, which is 75 percent.
            if (i >= 0) {
                int64_t covered = 0, points = 0;
                covrexi_cover_stats(db, s, i, &covered, &points);
                double d = tagWeight == -1 ? 1.0 : tagWeight;
                sum += static_cast<double>(covered) * 100.0 * d;
                total += static_cast<double>(points) * d;
                continue;
            }
            covrexFullScope* f = covrexi_full(s);
            // A weight set on the tag overrides the scope's own weight. Automatic weighting
            // replaces either with the number of items, but a weight of 0 still excludes the
            // scope.
            double d = tagWeight != -1 ? tagWeight : (f ? f->weight : 1);
            if (autoWeight && d != 0.0)
                d = static_cast<double>(itemCount(db, s));
            double c = 0.0;
            int rc = covrexi_scope_total_coverage(db, s, &c, filter, autoWeight);
            if (rc < 0)
                return -1;
            if (rc == 1) {
                sum += c * d;
                total += d;
            }
        }
    }
    // Without automatic weighting all linked objects shrink to one term of weight 1 beside the
    // child sections. A linked average of 80 and one child at 60 with weight 3 give (80 + 180) / 4
    // = 65.
    if (!autoWeight && total > 0.0) {
        sum = static_cast<float>(sum / total);
        total = 1.0;
    }
    covrexChildren* ch = covrexi_children_of(plan);
    for (covrexScope* c = ch ? ch->first : nullptr; c; c = c->next) {
        if (c->type != COVREX_TESTPLAN)
            continue;
        covrexFullScope* f = covrexi_full(c);
        double d = f ? f->weight : 1;
        // A child section without items still weighs 1 here, unlike a linked scope, whose weight
        // would become 0. A child weight of 0 stays 0.
        if (autoWeight && d != 0.0) {
            int64_t n = itemCount(db, c);
            d = n == 0 ? 1.0 : static_cast<double>(n);
        }
        double v = 0.0;
        int rc = covrexi_scope_total_coverage(db, c, &v, filter, autoWeight);
        if (rc < 0)
            return -1;
        if (rc == 1) {
            sum += v * d;
            total += d;
        }
    }
    // Without any weight the value is 0.0. The return code then tells a section with linked
    // objects (0) from one with none (1), and the caller caches the two differently.
    if (total > 0.0) {
        *out = sum / total;
        return 1;
    }
    *out = 0.0;
    return metLinked ? 0 : 1;
}

/// The type-level figure of a coverpoint of a covergroup whose instances are not merged.
bool typeValue(covrexT db, covrexScope* s, const covrexTestMaskT* filter, double* out)
{
    covrexScope* cg = s->parent;
    // The stored type figure takes no account of a filter, so it is used only when none is given.
    if (!filter) {
        if (const covrexAttrValueT* v = attrOf(db, s, -1, "#TYPECOV#"); v && v->type == COVREX_ATTR_DOUBLE) {
            *out = v->u.dvalue;
            return true;
        }
    }
    double sum = 0.0, weights = 0.0;
    covrexChildren* ch = covrexi_children_of(cg);
    for (covrexScope* inst = ch ? ch->first : nullptr; inst; inst = inst->next) {
        if (inst->type != COVREX_COVERINSTANCE)
            continue;
        // Each instance is searched for a child with the same name and type; instances without one
        // do not enter the average.
        covrexScope* same = covrexi_lookup_child(db, inst, s->name, s->type);
        if (!same)
            continue;
        covrexFullScope* f = covrexi_full(same);
        double w = f ? f->weight : 1;
        double c = 0.0;
        // The child found belongs to a cover instance, not directly to a covergroup, so this call
        // takes the summary path and does not return to typeValue. Figures of 100 at weight 1 and
        // 40 at weight 2 average to 180 / 3 = 60.
        if (covrexi_scope_total_coverage(db, same, &c, filter, 0) == 1) {
            sum += c * w;
            weights += w;
        }
    }
    *out = weights > 0.0 ? sum / weights : 100.0;
    // There is a figure in every case, since 100 stands in when no instance contributes weight;
    // the caller therefore skips its summary path.
    return true;
}

}  // namespace

// Reduces a summary to one percentage. Returns 1 with the figure, or 0 with *out left at -1.0 when
// nothing counted has weight. A null scope means the whole database.
int covrexi_summary_total(covrexT db, covrexScope* scope, const covrexSummaryT* rec, double* out)
{
    *out = -1.0;
    if (scope && covergroupLike(scope->type)) {
        int category = 0;
        // A covergroup reads category 0. An instance with neither of the 0x30000 flag bits reads
        // category 1. The remaining cases depend on the parent: 0 directly under a covergroup,
        // otherwise 1.
        if (scope->type == COVREX_COVERGROUP)
            category = 0;
        else if (scope->type == COVREX_COVERINSTANCE && !(scope->flags & 0x30000))
            category = 1;
        else
            category = scope->parent && scope->parent->type == COVREX_COVERGROUP ? 0 : 1;
        covrexFullScope* f = covrexi_full(scope);
        if (rec->cat[category].numItems == 0 || (f && f->weight == 0))
            return 0;
        *out = rec->cat[category].coverage;
        return 1;
    }
    bool underDu = scope && (covrexi_is_du_type(scope->type) || covrexi_scope_under_du(scope));
    auto counted = [&](int i) { return rec->cat[i].numItems != 0; };
    // Decides which categories enter the general sum. Order matters: the exclusions come first,
    // then 27 for plan sections only, then 32 and 43 for every scope, and last the choice between
    // design unit and other categories.
    auto used = [&](int i) {
        if (i == 1 || (i >= 20 && i <= 26) || i == 39 || i == 41 || i == 42)
            return false;
        if (i == 27)
            return scope && scope->type == COVREX_TESTPLAN;
        if (i == 32 || i == 43)
            return true;
        return underDu ? (i == 0 || isDuVariant(i)) : !isDuVariant(i);
    };
    double sum = 0.0, total = 0.0;
    bool skip[COVREX_SUMMARY_CATEGORIES] = {};
    // Expression rows and "FEC" rows form one term, conditions likewise.
    struct Term {
        int a, b, weightCat;
        bool active;
    };
    // Each term merges categories a and b and enters the total with the weight of weightCat. A
    // condition scope drops the first term and an expression scope drops the second.
    Term terms[2] = {
        {underDu ? 10 : 9, underDu ? 29 : 28, underDu ? 34 : 33, !(scope && scope->type == COVREX_COND)},
        {underDu ? 12 : 11, underDu ? 31 : 30, underDu ? 36 : 35, !(scope && scope->type == COVREX_EXPR)},
    };
    for (const Term& t : terms) {
        // Marked even when the term is inactive or empty, so the general loop below cannot add its
        // two categories separately.
        skip[t.a] = skip[t.b] = true;
        if (!t.active || (!counted(t.a) && !counted(t.b)))
            continue;
        double wa = counted(t.a) ? weightOf(db, t.a) : 0.0;
        double wb = counted(t.b) ? weightOf(db, t.b) : 0.0;
        if (wa + wb <= 0.0)
            continue;
        // With weights 1 and 1, figures of 80 and 40 become a single value of 60. An empty half
        // has weight 0 and does not pull the value down.
        double value = (wa * rec->cat[t.a].coverage + wb * rec->cat[t.b].coverage) / (wa + wb);
        double w = weightOf(db, t.weightCat);
        sum += w * value;
        total += w;
    }
    for (int i = 0; i < COVREX_SUMMARY_CATEGORIES; ++i) {
        if (skip[i] || !counted(i) || !used(i))
            continue;
        double w = weightOf(db, i);
        sum += w * rec->cat[i].coverage;
        total += w;
    }
    if (total <= 0.0)
        return 0;
    *out = sum / total;
    return 1;
}

// Returns 1 with a figure, 0 when there is none and -1 on error. Unfiltered results are also
// written to the scope's cache while change tracking is on.
int covrexi_scope_total_coverage(covrexT db, covrexObjT obj, double* out, const covrexTestMaskT* filter,
                                 int autoWeight)
{
    int32_t kind = 0;
    if (covrexi_history_kind_of(obj, &kind)) {
        if (kind != 1) {
            COVREX_REPORT(6800);
            return -1;
        }
        return testCoverage(db, obj, out, filter);
    }
    auto* s = static_cast<covrexScope*>(obj);
    double* cache = filter || !tracking() ? nullptr : cacheOf(s);
    // The cached number may differ from the value returned: -3.0 records "no figure, report 0.0"
    // and -1.0 "no figure, report -1.0". covrex_GetTotalCoverage decodes both, so the two places
    // must agree. Error paths bypass this lambda and leave the cache as it was.
    auto done = [&](int rc, double value, double cached) {
        *out = value;
        if (cache)
            *cache = cached;
        return rc;
    };
    covrexFullScope* f = covrexi_full(s);
    // A scope with weight below 1 is not measured. It reports 100, and callers that average by
    // scope weight multiply that by its weight.
    if (f && f->weight < 1)
        return done(1, 100.0, 100.0);
    if (s->type == COVREX_TESTPLAN) {
        double v = 0.0;
        int rc = testplanCoverage(db, s, &v, filter, autoWeight);
        if (rc < 0)
            return -1;
        return done(rc, v, rc == 1 ? v : -3.0);
    }
    covrexScope* measured = s;
    // A design unit with a single instance takes its summary from that instance, while the
    // category choice and the cache remain those of the design unit.
    if (covrexi_is_du_type(s->type))
        if (covrexScope* single = covrexi_single_instance(s))
            measured = single;
    double sum = 0.0, terms = 0.0;
    covrexScope* parent = s->parent;
    bool typeLevel =
        (s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS || s->type == COVREX_TRANSITION) && parent &&
        parent->type == COVREX_COVERGROUP && !(s->flags & 0x2000200);
    if (typeLevel) {
        // The type figure applies only if the covergroup has this attribute as an integer 0; a
        // missing attribute leads to the summary path.
        const covrexAttrValueT* m = attrOf(db, parent, -1, "MERGEINSTANCES");
        typeLevel = m && m->type == COVREX_ATTR_INT && m->u.ivalue == 0;
    }
    if (typeLevel) {
        double v = 0.0;
        if (typeValue(db, s, filter, &v)) {
            sum += v;
            terms += 1.0;
        }
    } else if (s->type == COVREX_GENERIC) {
        // For this kind the stored figure is one term among others, as the summary below still
        // adds its own with weight 1. A stored 80 at weight 2 and a summary of 50 give 210 / 3 =
        // 70.
        if (const covrexAttrValueT* v = attrOf(db, s, -1, "#TYPECOV#"); v && v->type == COVREX_ATTR_DOUBLE) {
            double w = f ? f->weight : 1;
            sum += v->u.dvalue * w;
            terms += w;
        }
    }
    if (!typeLevel || terms == 0.0) {
        covrexSummaryT rec{};
        if (covrex_CalcCoverageSummary(db, measured, 1, &rec, filter) != 0)
            return -1;
        double v = 0.0;
        if (covrexi_summary_total(db, s, &rec, &v) == 1) {
            sum += v;
            terms += 1.0;
        } else if (covergroupLike(s->type) && terms == 0.0) {
            return done(0, 0.0, -3.0);
        }
    }
    if (terms == 0.0)
        return done(0, -1.0, -1.0);
    double v = sum / terms;
    return done(1, v, v);
}

int covrexi_get_total_coverage_float(covrexT db, covrexScopeT scope, float* out,
                                     const covrexTestMaskT* filter)
{
    // Stays at -1.0 if the call fails before writing a value, so the caller then receives -1.
    double v = -1.0;
    int rc = covrex_GetTotalCoverage(db, scope, &v, filter);
    if (out)
        *out = static_cast<float>(v);
    return rc;
}

extern "C" int covrex_GetTotalCoverage(covrexT db, covrexScopeT scope, double* coverage,
                                       const covrexTestMaskT* filter)
{
    // Lets the code below write through out without testing whether the caller passed a pointer.
    double dummy = 0.0;
    double* out = coverage ? coverage : &dummy;
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_GetTotalCoverage");
        return -1;
    }
    if (!covrexi_ensure_loaded(db))
        return -1;
    // The database total has no scope record to cache it in, so it is computed on each call.
    if (!scope) {
        *out = -1.0;
        covrexSummaryT rec{};
        if (covrex_CalcCoverageSummary(db, nullptr, 1, &rec, filter) != 0)
            return -1;
        return covrexi_summary_total(db, nullptr, &rec, out);
    }
    if (scope->type == 0) {
        COVREX_REPORT(6800);
        return -1;
    }
    // A mask needs its bytes and at least one non-negative size, since filterHasTest derives a
    // missing byte count from the bit count.
    if (filter && (!filter->bytes || (filter->bitcount < 0 && filter->bytecount < 0))) {
        COVREX_REPORT(6825, 4, "corvex_GetTotalCoverage");
        return -1;
    }
    // Must run before the cache is read, so that changes made since the last call are taken into
    // account.
    if (tracking())
        covrexi_refresh_summary(db, nullptr, 1 | 2 | 4);
    else
        covrexi_ensure_summary(db);
    if (!filter && tracking()) {
        if (double* cache = cacheOf(scope)) {
            // Undoes the encoding used when the value was stored. -2.0 means nothing usable is
            // cached and falls through to the computation.
            double c = *cache;
            if (c == -1.0) {
                *out = -1.0;
                return 0;
            }
            if (c == -3.0) {
                *out = 0.0;
                return 0;
            }
            if (c != -2.0) {
                *out = c;
                return 1;
            }
        }
    }
    // Read once here and handed down through the recursion, so all nested sections use the same
    // weighting.
    int autoWeight = 0;
    if (scope->type == COVREX_TESTPLAN) {
        const covrexAttrValueT* v = attrOf(db, nullptr, -1, "TPAUTOWEIGHT");
        autoWeight = v && v->type == COVREX_ATTR_INT && v->u.ivalue == 1;
    }
    return covrexi_scope_total_coverage(db, scope, out, filter, autoWeight);
}

// ---------------------------------------------------------------------------------------
// per-kind figures
// ---------------------------------------------------------------------------------------

double covrexi_coverage_by_kind(covrexT db, covrexScope* scope, int allInstances, uint64_t mask,
                                covrexKindCoverageList* list)
{
    // Maps mask bits to summary categories; table order is also the order of the output entries.
    // Bits 0x1 and 0x2 share category 0, so asking for both yields two entries with the same
    // numbers.
    static const struct {
        uint64_t bit;
        int category;
    } kBits[] = {
        {0x1, 0},       {0x2, 0},        {0x10, 5},       {0x20, 6},      {0x40, 7},
        {0x80, 8},      {0x100, 33},     {0x200, 34},     {0x400, 35},    {0x800, 36},
        {0x1000, 13},   {0x2000, 14},    {0x4000, 15},    {0x8000, 16},   {0x10000, 17},
        {0x20000, 18},  {0x40000, 19},   {0x100000, 20},  {0x200000, 21}, {0x400000, 22},
        {0x800000, 23}, {0x1000000, 24}, {0x2000000, 25}, {0x8000000, 2}, {0x10000000, 40},
    };
    if (!list || !covrexi_handle_ok(db))
        return 0.0;
    // Every set bit needs room, even one the table does not list and that produces no entry. This
    // bound keeps the unchecked next++ below inside the array.
    if (list->capacity < __builtin_popcountll(mask))
        return 0.0;
    covrexi_ensure_summary(db);
    covrexStatsCtx ctx;
    covrexi_stats_init(&ctx, allInstances, scope, db, COVREX_STATS_COPY, covrexi_db_stats(db), nullptr);
    covrexWalkSelection sel;
    sel.startRecord = sel.endRecord = false;
    // Switched off only for the walk and restored before the result is tested, so a failed walk
    // does not leave the database setting changed.
    int32_t savedAuto = db->iterateAllCrossAutoBins;
    db->iterateAllCrossAutoBins = 0;
    int rc = covrexi_callback_full(db, scope, sel, covrexi_stats_callback, &ctx);
    db->iterateAllCrossAutoBins = savedAuto;
    if (rc == -1 || ctx.failed) {
        covrexi_stats_free(&ctx);
        return 0.0;
    }
    covrexSummaryT rec{};
    // Only covergroup kinds pass their own weight on; -1 goes in for all other scopes and for the
    // whole database.
    int weight = -1;
    if (scope && covergroupLike(scope->type)) {
        covrexFullScope* f = covrexi_full(scope);
        weight = f ? f->weight : 1;
    }
    covrexi_stats_to_summary(&ctx, &rec, db->clientApiVersion, weight);
    // Together these decide what leaves the total: a category that the table lists but the mask
    // did not request is cleared. Mask 0x40 keeps category 7 and clears 5, 6 and 8, while
    // categories absent from the table stay whatever the mask.
    bool named[COVREX_SUMMARY_CATEGORIES] = {};
    bool wanted[COVREX_SUMMARY_CATEGORIES] = {};
    int next = 0;
    for (const auto& b : kBits) {
        named[b.category] = true;
        if (!(mask & b.bit))
            continue;
        wanted[b.category] = true;
        const covrexCatStat& c = ctx.bottom[b.category];
        covrexKindCoverage& e = list->entries[next++];
        e.numItems = static_cast<int32_t>(static_cast<uint32_t>(c.totalCount));
        e.numCovered = static_cast<int32_t>(static_cast<uint32_t>(c.coveredCount));
        // A kind without items or weight reports 100, although the total ignores categories with
        // no items.
        e.coverage =
            c.totalCount != 0 && c.totalWeight != 0.0 ? c.coveredWeight * 100.0 / c.totalWeight : 100.0;
        // The weights lose their fraction here, so dividing the two stored numbers may not
        // reproduce the coverage field exactly.
        e.coveredWeight = static_cast<int64_t>(c.coveredWeight);
        e.totalWeight = static_cast<int64_t>(c.totalWeight);
    }
    // A kind left out of the mask drops out of the total.
    for (int i = 0; i < COVREX_SUMMARY_CATEGORIES; ++i)
        if (named[i] && !wanted[i])
            rec.cat[i] = covrexSummaryCatT{};
    covrexi_stats_free(&ctx);
    // A result of -1.0 means no counted category had weight, whereas the failure returns above
    // give 0.0.
    double v = -1.0;
    covrexi_summary_total(db, scope, &rec, &v);
    return v;
}

float covrexi_coverage_by_kind_float(covrexT db, covrexScope* scope, int allInstances, uint64_t mask,
                                     covrexKindCoverageList* list)
{
    return static_cast<float>(covrexi_coverage_by_kind(db, scope, allInstances, mask, list));
}

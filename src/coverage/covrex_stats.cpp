// The statistics engine: category rules for cover items, toggle points, assertion points,
// "FEC" pairs and quads, and the grading of covergroup-like scopes.
#include "coverage/covrex_stats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_bincount.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_traverse.h"

namespace {

constexpr uint32_t kFlagQuad = 0x1000000;
// Two bits, 0x2000000 and 0x200. The tests in this file compare with ==, so a cross with just one
// of them is not treated as partly expanded.
constexpr uint32_t kCrossPartly = 0x2000200;
// Three bits, 0x8000, 0x400 and 0x200; one of them is enough to leave a toggle out of the count.
constexpr uint32_t kToggleUncounted = 0x8600;
// The bits 0x10000 and 0x20000 of a cover instance. An instance with neither switches the walk to
// category 1 while it is open.
constexpr uint32_t kCoverInstanceLevel = 0x30000;
// Of these four, categoryOf gives a category to COVREX_CVGBIN alone; the other three end as -1 and
// are not counted.
constexpr uint64_t kCvgTypes = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN;

/// The design-unit variant of a category (itself when it has none).
int duVariant(int category)
{
    // Statement category 5 becomes 6, for example, and 2 becomes 40. The results are not cases
    // themselves, so mapping a category twice gives the same as mapping it once.
    switch (category) {
    case 2: return 40;
    case 5: return 6;
    case 7: return 8;
    case 9: return 10;
    case 11: return 12;
    case 13: return 14;
    case 15: return 16;
    case 17: return 18;
    case 20: return 41;
    case 21: return 42;
    case 28: return 29;
    case 30: return 31;
    case 32: return 43;
    default: return category;
    }
}

bool covergroupLike(uint64_t type)
{
    return type == COVREX_COVERGROUP || type == COVREX_COVERINSTANCE || type == COVREX_COVERPOINT ||
           type == COVREX_CROSS || type == COVREX_TRANSITION;
}

// The type is a 64-bit mask: the high half must be empty and the low half must hold one of the
// instance bits.
bool instanceLike(uint64_t type)
{
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_INSTANCE) != 0;
}

// Reads an attribute of the object itself (index -1). Callers use the value just when this returns
// true.
bool attrInt(covrexT db, covrexObjT obj, const char* key, int64_t* value)
{
    return covrexi_attr_get_int_at(db, obj, -1, key, value) == 0;
}

// Scopes without the full record have no weight of their own and weigh 1.
int32_t scopeWeight(covrexScope* s)
{
    covrexFullScope* f = covrexi_full(s);
    return f ? f->weight : 1;
}

bool isFec(const covrexScope* s)
{
    return covrexi_is_expr_table(s) && s->name && std::strcmp(s->name, "FEC") == 0;
}

covrexCatStat& headOf(covrexStatsCtx* ctx, int category)
{
    // Each category has a stack of records. Inside a covergroup-like scope the top is that scope's
    // own record, so its bins are gathered apart until covrexi_stats_scope_exit grades them into
    // the record below; with an empty stack the bottom record is used.
    return ctx->head[category] ? *ctx->head[category] : ctx->bottom[category];
}

/// 1 when the item's test vector meets the filter, 0 when not, -1 on failure (reported).
int vectorMeetsFilter(covrexStatsCtx* ctx, covrexScope* scope, int index)
{
    covrexAttrValueT v{};
    if (covrexi_cover_test_bits_attr(ctx->db, scope, index, 0, &v) != 0 || v.u.mvalue.size <= 0 ||
        !v.u.mvalue.value)
        return 0;  // a vector that cannot be read counts as empty
    // The vector must not be longer than the filter: 3 bytes against a 2-byte filter is reported
    // and stops the walk through ctx->failed. A shorter vector is fine, as the loop below skips
    // filter bytes past its end.
    if (v.u.mvalue.size > static_cast<int32_t>(ctx->filter.size())) {
        const char* name = covrexi_cover_item_name(ctx->db, scope, index);
        std::string path = covrexi_scope_path(ctx->db, scope);
        COVREX_REPORT(6837, path.c_str(), index, name ? name : "");
        ctx->failed = true;
        return -1;
    }
    // One shared bit is enough. Filter byte 0x05 and vector byte 0x04 share a bit and give 1. Zero
    // filter bytes cannot match and were left out of filterBytes by covrexi_stats_init.
    for (int32_t at : ctx->filterBytes)
        if (at < v.u.mvalue.size && (v.u.mvalue.value[at] & ctx->filter[static_cast<size_t>(at)]))
            return 1;
    return 0;
}

/// Covered under the rules of one point (count against the at-least value, or the filter).
bool itemCovered(covrexStatsCtx* ctx, covrexScope* scope, int index, const covrexCoverDataT& d, bool* failed)
{
    // An item without the 64-bit flag holds its count in the low 32 bits, so the rest of the field
    // is cut off.
    uint64_t count = (d.flags & COVREX_FLAG_IS_64BIT) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
    if (ctx->hasFilter) {
        // A bin with no hits cannot be covered by a test, so its vector is not read at all.
        if (count == 0)
            return false;
        int meets = vectorMeetsFilter(ctx, scope, index);
        if (meets < 0)
            *failed = true;
        return meets > 0;
    }
    // Without a filter the bin's goal decides: goal 10 with count 9 is not covered, with count 10
    // it is. A bin without a goal needs one hit.
    int64_t atLeast = (d.flags & COVREX_FLAG_HAS_GOAL) ? d.goal : 1;
    if (d.flags & COVREX_FLAG_IS_64BIT)
        return static_cast<int64_t>(count) >= atLeast;
    return static_cast<int64_t>(static_cast<int32_t>(count)) >= atLeast;
}

// Looking at the innermost frame is enough, because covrexi_stats_push_scope copies the exclusion
// of the parent into each new frame.
bool currentExcluded(const covrexStatsCtx* ctx)
{
    return !ctx->frames.empty() && ctx->frames.back().excluded;
}

/// Adds points to a category with weights equal to the counts.
void addPoints(covrexStatsCtx* ctx, int category, uint64_t points, uint64_t covered)
{
    // No exclusion test is made here; callers have to make their own before adding points.
    covrexCatStat& c = headOf(ctx, category);
    c.totalCount += points;
    c.coveredCount += covered;
    c.totalWeight += static_cast<double>(points);
    c.coveredWeight += static_cast<double>(covered);
}

/// One point with the item's weight rule.
void countBin(covrexStatsCtx* ctx, int category, const covrexCoverDataT& d, bool covered)
{
    if (currentExcluded(ctx))
        return;
    bool weighted = (d.flags & COVREX_FLAG_HAS_WEIGHT) != 0;
    // An explicit weight of 0 takes the bin out completely, from the counts as well as from the
    // weights.
    if (weighted && d.weight == 0)
        return;
    covrexCatStat& c = headOf(ctx, category);
    // The counts go up by one whatever the weight is. A covered bin of weight 3 adds 1 to both
    // counts and 3 to both weights.
    c.totalCount += 1;
    if (covered)
        c.coveredCount += 1;
    if (weighted) {
        c.totalWeight += d.weight;
        if (covered)
            c.coveredWeight += d.weight;
    } else {
        c.totalWeight += 1.0;
        if (covered)
            c.coveredWeight += 1.0;
    }
}

int categoryOf(const covrexStatsCtx* ctx, uint64_t type, uint32_t flags, bool fec)
{
    // Types that return at once have no design-unit variant. The others pass through duVariant at
    // the end: a \"FEC\" expression bin is 28 in an instance and 29 under a design unit. A type
    // with no case gives -1, which callers take as not counted.
    int c = -1;
    switch (type) {
    case COVREX_CVGBIN: return ctx->inCoverInstance ? 1 : 0;
    case COVREX_COVERBIN: c = 2; break;
    case COVREX_ASSERTBIN: c = 21; break;
    case COVREX_SCBIN: return 3;
    case COVREX_ZINBIN: return 4;
    case COVREX_STMTBIN: c = 5; break;
    case COVREX_BRANCHBIN: c = 7; break;
    case COVREX_EXPRBIN: c = fec ? 28 : 9; break;
    case COVREX_CONDBIN: c = fec ? 30 : 11; break;
    case COVREX_TOGGLEBIN: c = 13; break;
    case COVREX_PASSBIN: c = 20; break;
    case COVREX_FSMBIN: c = (flags & COVREX_FLAG_FSM_TRANSITION) ? 17 : 15; break;
    case COVREX_USERBIN: return 19;
    default: return -1;
    }
    return ctx->underDu ? duVariant(c) : c;
}

/// A "FEC" pair or quad starting at first: one point.
void fecGroup(covrexStatsCtx* ctx, covrexScope* scope, int first, bool quad)
{
    int n = quad ? 4 : 2;
    covrexCoverDataT d[4] = {};
    bool have[4] = {};
    bool excl[4] = {};
    bool cov[4] = {};
    bool failed = false;
    for (int i = 0; i < n; ++i) {
        // An item that cannot be read is treated as excluded, so a group cut short at the end of
        // the scope is judged by the items it has.
        have[i] = covrexi_cover_item_data(ctx->db, scope, first + i, &d[i]) == 0;
        excl[i] = !have[i] || (d[i].flags & COVREX_FLAG_EXCLUDED) != 0;
        cov[i] = have[i] && !excl[i] && itemCovered(ctx, scope, first + i, d[i], &failed);
        // Nothing is added on failure; vectorMeetsFilter has set ctx->failed, which the caller
        // turns into a stop.
        if (failed)
            return;
    }
    int category = categoryOf(ctx, d[0].type, d[0].flags, true);
    if (category < 0)
        return;
    bool covered;
    if (!quad) {
        if (excl[0] && excl[1])
            return;
        // Both halves of a pair must be covered, and an excluded half counts as satisfied. A pair
        // with both halves excluded is no point at all.
        covered = (excl[0] || cov[0]) && (excl[1] || cov[1]);
    } else {
        if (excl[0] && excl[1] && excl[2] && excl[3])
            return;
        auto ok = [&](int i) { return excl[i] || cov[i]; };
        // A quad is covered through items 0 and 3 or through items 1 and 2. Hits on 0 and 3 alone
        // suffice; hits on 0 and 1 do not, as neither combination is complete.
        covered = (ok(0) && ok(3)) || (ok(1) && ok(2));
    }
    // The first item stands for the group: its flags and weight decide how much the single point
    // weighs.
    countBin(ctx, category, d[0], covered);
}

/// The counts and exclusion of the bins of a fixed toggle.
struct FixedBins {
    int n = 0;
    bool hit[6] = {};
    bool excl[6] = {};
};

bool readFixed(covrexStatsCtx* ctx, covrexScope* scope, int bins, FixedBins& out)
{
    out.n = bins;
    for (int i = 0; i < bins; ++i) {
        covrexCoverDataT d{};
        // A bin that cannot be read stays neither hit nor excluded, so it remains in the total as
        // an uncovered point.
        if (covrexi_cover_item_data(ctx->db, scope, i, &d) != 0)
            continue;
        uint64_t count =
            (d.flags & COVREX_FLAG_IS_64BIT) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
        out.excl[i] = (d.flags & COVREX_FLAG_EXCLUDED) != 0;
        if (ctx->hasFilter) {
            // Under a test filter the exclusion of the bin is ignored and the vector alone decides
            // whether it is hit.
            out.excl[i] = false;
            int meets = count > 0 ? vectorMeetsFilter(ctx, scope, i) : 0;
            if (meets < 0)
                return false;
            out.hit[i] = meets > 0;
        } else {
            out.hit[i] = count > 0;
        }
    }
    return true;
}

}  // namespace

void covrexi_six_bin_toggle_points(uint32_t flags, const bool hit[6], const bool excl[6], uint64_t* pointsOut,
                                   uint64_t* coveredOut)
{
    uint64_t points = 0, covered = 0;
    // The rank taken from the scope's flags selects how bins 2 to 5 are turned into points further
    // down.
    int mode = covrexi_zstate_rank(flags);
    uint64_t n = 0, h = 0;
    // n and h cover bins 0 and 1 alone: n is how many are not excluded, h how many of those were
    // hit.
    for (int i = 0; i < 2; ++i)
        if (!excl[i]) {
            ++n;
            h += hit[i] ? 1 : 0;
        }
    bool zHit = false, zAllExcluded = true;
    for (int i = 2; i < 6; ++i) {
        zHit = zHit || (hit[i] && !excl[i]);
        zAllExcluded = zAllExcluded && excl[i];
    }
    bool anyZHit = hit[2] || hit[3] || hit[4] || hit[5];
    // When bins 0 and 1 are both hit and none of the other four is, the other four are left out:
    // hits on 0 and 1 without exclusions give 2 of 2 and not 2 of 6. This comes before the modes
    // and so holds in each of them.
    if (!anyZHit && hit[0] && hit[1]) {
        points = covered = n;
    } else if (mode == 1) {
        // Mode 1 folds bins 2 to 5 into one point, which disappears when the four are excluded.
        // Hits on bins 0 and 2 without exclusions give 3 points, 2 of them covered.
        points = zAllExcluded ? n : n + 1;
        covered = h + (zHit ? 1 : 0);
    } else if (mode == 2) {
        points = n;
        covered = h;
        // Mode 2 makes one point of bins 3 and 5 and one of bins 2 and 4; a hit on either bin that
        // is not excluded covers the pair. Hits on bins 0 and 3 give 4 points, 2 covered.
        const int pairs[2][2] = {{3, 5}, {2, 4}};
        for (const auto& p : pairs) {
            if (excl[p[0]] && excl[p[1]])
                continue;
            ++points;
            if ((hit[p[0]] && !excl[p[0]]) || (hit[p[1]] && !excl[p[1]]))
                ++covered;
        }
    } else {
        // Otherwise each bin that is not excluded is a point of its own, so the same hits on 0 and
        // 3 give 2 of 6.
        for (int i = 0; i < 6; ++i)
            if (!excl[i]) {
                ++points;
                covered += hit[i] ? 1 : 0;
            }
    }
    *pointsOut = points;
    *coveredOut = covered;
}

namespace {

void fixedTogglePoints(covrexStatsCtx* ctx, covrexScope* scope, uint8_t kind,
                       const FixedBins* given = nullptr)
{
    int bins = covrexi_toggle_fixed_bins(kind);
    FixedBins b;
    // A streaming walk passes in the bins it gathered itself; otherwise they are read here, and a
    // filter failure leaves the totals untouched for the caller to notice through ctx->failed.
    if (given)
        b = *given;
    else if (!readFixed(ctx, scope, bins, b))
        return;
    uint64_t points = 0, covered = 0;
    if (bins == 2) {
        for (int i = 0; i < 2; ++i)
            if (!b.excl[i]) {
                ++points;
                covered += b.hit[i] ? 1 : 0;
            }
    } else {
        covrexi_six_bin_toggle_points(scope->flags, b.hit, b.excl, &points, &covered);
    }
    // Tested after the bins have been read, so a vector that does not fit the filter is still
    // reported inside an excluded scope.
    if (currentExcluded(ctx))
        return;
    addPoints(ctx, ctx->underDu ? 14 : 13, points, covered);
}

/// Whether a kind-6/7 toggle counts in this walk (shared canonical names count once).
bool toggleCountsOnce(covrexStatsCtx* ctx, covrexScope* scope)
{
    // Runs from covrexi_stats_push_scope, and on its last path it records the net it has seen. It
    // must therefore run once per visit to a toggle, or the toggle would be taken for its own
    // duplicate.
    auto* t = static_cast<covrexToggleScope*>(scope);
    if (t->toggleKind != COVREX_TOGGLE_SCALAR && t->toggleKind != COVREX_TOGGLE_SCALAR_EXT)
        return true;
    // Under a design unit, or when a single instance is walked, no sharing between instances is
    // considered.
    if (ctx->underDu || !ctx->allInstances)
        return true;
    // The net a toggle stands for: its canonical name, or its own path without one.
    char sep = ctx->db->separator;
    // Leading separators are removed from both names so that a path written with one and a
    // canonical name written without it compare equal.
    auto strip = [sep](const char* text) {
        while (*text == sep)
            ++text;
        return text;
    };
    bool derived = (scope->flags & COVREX_SCOPE_TOGGLE_CANON_DERIVED) || !t->canonName || !*t->canonName;
    std::string path = strip(covrexi_scope_path(ctx->db, scope));
    std::string net = derived ? path : std::string(strip(t->canonName));
    if (!ctx->useToggleNames) {
        // The toggle that owns its net counts; an alias (naming another toggle) does not.
        return derived || net == path;
    }
    // insert reports true for a new name alone, so of two toggles standing for the same net the
    // first one visited is counted.
    return ctx->toggleNames.insert(net).second;
}

int toggleCover(covrexStatsCtx* ctx, covrexScope* scope, int index, const covrexCoverDataT& d)
{
    auto* t = static_cast<covrexToggleScope*>(scope);
    covrexStatsFrame* f = ctx->frames.empty() ? nullptr : &ctx->frames.back();
    switch (t->toggleKind) {
    case COVREX_TOGGLE_ENUM: {
        // An enumeration toggle has one point per bin, so an excluded bin simply drops out.
        if (d.flags & COVREX_FLAG_EXCLUDED)
            return -1;
        bool failed = false;
        bool covered = itemCovered(ctx, scope, index, d, &failed);
        if (failed)
            return COVREX_SCAN_STOP;
        countBin(ctx, ctx->underDu ? 14 : 13, d, covered);
        return -1;
    }
    case COVREX_TOGGLE_INT:
    case COVREX_TOGGLE_REAL: {
        // Integer and real toggles are one point as a whole. Their bins just set toggleHit, and
        // the point is added when the scope is left; after a hit the remaining bins change
        // nothing.
        if (!f || !f->countsToggle || f->toggleHit)
            return -1;
        bool failed = false;
        uint64_t count =
            (d.flags & COVREX_FLAG_IS_64BIT) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
        // Without a filter one hit is enough, and the at-least value of the bin is not consulted.
        bool hit = ctx->hasFilter ? count > 0 && itemCovered(ctx, scope, index, d, &failed) : count > 0;
        if (failed)
            return COVREX_SCAN_STOP;
        if (hit) {
            f->toggleHit = true;
            if (t->toggleKind == COVREX_TOGGLE_INT)
                return COVREX_SCAN_PRUNE;
        }
        return -1;
    }
    default:
        if (!f || !f->countsToggle)
            return -1;
        if (covrexi_is_read_streaming(ctx->db)) {
            // A stream hands the bins over one by one: they are gathered in the frame and
            // counted with the last.
            const int bins = covrexi_toggle_fixed_bins(t->toggleKind);
            // The bins are gathered as single bits of an 8-bit mask, so more than 8 of them would
            // not fit.
            if (index < 0 || index >= bins || bins > 8)
                return -1;
            const uint64_t count =
                (d.flags & COVREX_FLAG_IS_64BIT) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
            if (count > 0)
                f->streamedHit |= static_cast<uint8_t>(1u << index);
            if (d.flags & COVREX_FLAG_EXCLUDED)
                f->streamedExcl |= static_cast<uint8_t>(1u << index);
            // Counting waits for the last bin. With 6 bins, indexes 0 to 4 set their bits and
            // index 5 sets its own and triggers the count.
            if (index != bins - 1)
                return -1;
            FixedBins b;
            b.n = bins;
            for (int i = 0; i < bins; ++i) {
                b.hit[i] = (f->streamedHit >> i) & 1;
                b.excl[i] = (f->streamedExcl >> i) & 1;
            }
            fixedTogglePoints(ctx, scope, t->toggleKind, &b);
            return ctx->failed ? COVREX_SCAN_STOP : -1;
        }
        // In memory the first bin stands for the whole toggle, since fixedTogglePoints reads the
        // others itself. Counting at later indexes too would add the same points again.
        if (index != 0)
            return -1;
        fixedTogglePoints(ctx, scope, t->toggleKind);
        return ctx->failed ? COVREX_SCAN_STOP : -1;
    }
}

/// The tags of obj, for the testplan walk.
std::vector<std::string> tagsOf(covrexT db, covrexObjT obj)
{
    std::vector<std::string> out;
    int n = covrexi_obj_num_tags(db, obj, -1);
    for (int i = 0; i < n; ++i) {
        const char* text = nullptr;
        if (covrexi_obj_ith_tag(db, obj, -1, i, &text) == 0 && text)
            out.emplace_back(text);
    }
    return out;
}

bool testStatusPassed(covrexT db, covrexObjT test)
{
    // A missing attribute, or one of another type, counts as not passed.
    const covrexAttrValueT* v = covrexi_attr_match(db, test, -1, "TESTSTATUS");
    return v && v->type == COVREX_ATTR_INT && (v->u.ivalue == 0 || v->u.ivalue == 1);
}

void testplanWalk(covrexStatsCtx* ctx, covrexScope* plan)
{
    covrexT db = ctx->db;
    // The linked objects may lie in several instances, so the limit to one instance is lifted for
    // the nested walks and put back at the end.
    bool savedAll = ctx->allInstances;
    ctx->allInstances = true;
    // The database has one cursor for tagged iteration, and this function moves it. It is restored
    // so that an iteration the caller has under way can go on.
    void* savedCursor = db->taggedCursor;
    bool planNodes = covrex_NextHistoryNode(db, nullptr, COVREX_HISTORYNODE_TESTPLAN) != nullptr;
    for (const std::string& tag : tagsOf(db, plan)) {
        // The objects of a tag are gathered before they are counted, so the iteration is finished
        // before nested walks start that might use the same cursor.
        std::vector<std::pair<covrexObjT, int>> objs;
        covrexObjT obj = nullptr;
        int index = -1;
        if (covrexi_begin_tagged_with_index(db, tag.c_str(), &obj, &index)) {
            do
                objs.emplace_back(obj, index);
            while (covrexi_next_tagged_with_index(db, &obj, &index));
        }
        for (auto& [o, i] : objs) {
            // The plan carries its own tag and would find itself; entries with an index of 0 or
            // more are cover items and not whole objects.
            if (o == plan || i >= 0)
                continue;
            int32_t kind = 0;
            if (covrexi_history_kind_of(o, &kind)) {
                // A history node counts under four conditions: it is of kind 1, the database has
                // testplan nodes, the node has tags and category 27 has a weight. It is then one
                // point with that weight, covered when its status passed.
                if (kind != 1 || !planNodes || tagsOf(db, o).empty() || ctx->weight[27] == 0)
                    continue;
                covrexCatStat& c = headOf(ctx, 27);
                c.totalCount += 1;
                c.totalWeight += ctx->weight[27];
                if (testStatusPassed(db, o)) {
                    c.coveredCount += 1;
                    c.coveredWeight += ctx->weight[27];
                }
                continue;
            }
            auto* s = static_cast<covrexScope*>(o);
            // Testplan scopes are left out, so linking from plan to plan does not start a walk
            // inside a walk.
            if (s->type == 0 || s->type == COVREX_TESTPLAN)
                continue;
            // The walk reports to the same callback and context, so what it finds is added to the
            // records of the walk already running.
            covrexi_callback_masks(db, s, COVREX_WALK_ALL, ~0ull, ~0ull, covrexi_stats_callback, ctx, false);
        }
    }
    db->taggedCursor = savedCursor;
    ctx->allInstances = savedAll;
    // In a walk limited to one instance this makes covrexi_stats_scope_enter prune later testplan
    // scopes and instances, so the first plan alone is counted.
    ctx->instanceGuard = true;
}

}  // namespace

covrexStatsCtx::covrexStatsCtx()
{
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        goal[i] = 100.0f;
        weight[i] = 1;
    }
}

namespace {

void releaseDbStats(covrexT db)
{
    // The context lies in a pool block and was built with placement new, so its destructor is
    // called directly and the block is not deleted. Records still on the stacks are freed first,
    // and the cleared pointer lets covrexi_db_stats build a new context later.
    if (!db->stats)
        return;
    auto* ctx = static_cast<covrexStatsCtx*>(db->stats);
    covrexi_stats_free(ctx);
    ctx->~covrexStatsCtx();
    db->stats = nullptr;
}

}  // namespace

void covrexi_release_db_stats(covrexT db) { releaseDbStats(db); }

covrexStatsCtx* covrexi_db_stats(covrexT db)
{
    // The context holds heap memory of its own: the handle's release reaches it through
    // covrexi_release_db_stats.
    if (!db->stats) {
        // Made on first use and then kept with the database. covrexi_cover_stats takes its goals
        // and weights from here.
        void* block = covrexi_alloc(db, sizeof(covrexStatsCtx));
        auto* ctx = ::new (block) covrexStatsCtx();
        ctx->db = db;
        db->stats = ctx;
    }
    return static_cast<covrexStatsCtx*>(db->stats);
}

void covrexi_stats_init(covrexStatsCtx* ctx, int allInstances, covrexScope* start, covrexT db, int mode,
                        const covrexStatsCtx* source, const covrexTestMaskT* testFilter)
{
    ctx->db = db;
    // Defaults resets goals and weights and copy takes them from source; with another mode, or
    // without a source, the present values stay. A context is not copied onto itself, since memcpy
    // must not overlap.
    if (mode == COVREX_STATS_DEFAULTS) {
        for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
            ctx->goal[i] = 100.0f;
            ctx->weight[i] = 1;
        }
    } else if (mode == COVREX_STATS_COPY && source && source != ctx) {
        std::memcpy(ctx->goal, source->goal, sizeof ctx->goal);
        std::memcpy(ctx->weight, source->weight, sizeof ctx->weight);
    }
    // The stacks are emptied without freeing their records, so a context whose walk was cut short
    // has to go through covrexi_stats_free before it is used again.
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        ctx->head[i] = nullptr;
        ctx->bottom[i] = covrexCatStat{};
    }
    ctx->hasFilter = false;
    ctx->filter.clear();
    ctx->filterBytes.clear();
    if (testFilter && testFilter->bytes) {
        // A bit count is rounded up to whole bytes, 10 bits to 2, and limited by the byte count so
        // that the mask is not read past its end. A negative bit count means the byte count alone
        // decides.
        int32_t bytes = testFilter->bitcount >= 0 ? (testFilter->bitcount + 7) / 8 : testFilter->bytecount;
        if (testFilter->bitcount >= 0 && testFilter->bytecount >= 0 && testFilter->bytecount < bytes)
            bytes = testFilter->bytecount;
        if (bytes > 0) {
            ctx->filter.assign(testFilter->bytes, testFilter->bytes + bytes);
            // Bits beyond the bit count are cleared so that they cannot match: for 10 bits the
            // last byte keeps 10 % 8 = 2 bits, mask 0x03. A mask cut short by its byte count ends
            // in a full byte and is left as it is.
            if (testFilter->bitcount >= 0 && testFilter->bitcount % 8 &&
                bytes == (testFilter->bitcount + 7) / 8)
                ctx->filter.back() &= static_cast<uint8_t>((1u << (testFilter->bitcount % 8)) - 1);
            for (int32_t i = 0; i < bytes; ++i)
                if (ctx->filter[static_cast<size_t>(i)])
                    ctx->filterBytes.push_back(i);
            // A mask without a set bit selects no test and is treated as no filter at all.
            ctx->hasFilter = !ctx->filterBytes.empty();
        }
    }
    ctx->failed = false;
    ctx->allInstances = allInstances != 0;
    ctx->instanceGuard = false;
    ctx->toggleNames.clear();
    ctx->start = start;
    ctx->underDu = 0;
    // True for a start that is a design unit or lies below one.
    ctx->startUnderDu = start && (covrexi_is_du_type(start->type) || covrexi_scope_under_du(start));
    // Names of nets are collected when several instances are walked from a start outside the
    // design units. Other walks over several instances use the owner rule of toggleCountsOnce.
    ctx->useToggleNames = start && !ctx->startUnderDu && ctx->allInstances;
    ctx->inCoverInstance = start && covrex_ScopeIsUnderCoverInstance(db, start) == 1;
    ctx->startTestplan = start && start->type == COVREX_TESTPLAN;
    // Covergroups under a design unit are passed over unless the walk starts at or inside one, so
    // the ancestors of the start are searched as well.
    ctx->startInCvg = false;
    for (covrexScope* s = start; s; s = s->parent)
        if (covergroupLike(s->type))
            ctx->startInCvg = true;
    // An instance flagged 0x10000 is normally not graded; this lifts the rule when such an
    // instance is what was asked for.
    ctx->startAtInstCoverInstance = start && start->type == COVREX_COVERINSTANCE && (start->flags & 0x10000);
    ctx->instances = ctx->coverpoints = ctx->covergroups = ctx->designUnits = 0;
    ctx->options = 0;
    ctx->mergeInstances = true;
    ctx->frames.clear();
    ctx->visited = 0;
}

void covrexi_stats_free(covrexStatsCtx* ctx)
{
    if (!ctx)
        return;
    // Frames are left over when a walk stops early. Each one that pushed a record owns exactly one
    // entry of that category's stack, so popping one per frame releases them. The context object
    // stays usable and is not freed here.
    for (auto& f : ctx->frames)
        if (f.pushedCategory >= 0) {
            covrexCatStat* c = ctx->head[f.pushedCategory];
            if (c) {
                ctx->head[f.pushedCategory] = c->next;
                std::free(c);
            }
        }
    ctx->frames.clear();
    ctx->toggleNames = {};
    ctx->filter = {};
    ctx->filterBytes = {};
}

void covrexi_stats_push_scope(covrexStatsCtx* ctx, covrexScope* scope)
{
    covrexStatsFrame f{};
    f.scope = scope;
    f.type = scope->type;
    f.pushedCategory = -1;
    f.excluded = currentExcluded(ctx);
    // The setting can change while this scope is open; covrexi_stats_scope_exit puts it back when
    // a covergroup closes.
    f.mergeInstancesSaved = ctx->mergeInstances;
    f.crossBins = -1;
    // -1 means that no such bin was seen, which the assertion rules on exit distinguish from a bin
    // seen with count 0.
    f.failResult = f.passResult = -1;
    // A counter and not a flag, so leaving an inner design unit does not end the outer one.
    if (covrexi_is_du_type(scope->type))
        ++ctx->underDu;
    if (scope->type == COVREX_COVERGROUP) {
        int64_t v = 0;
        // A covergroup without the attribute keeps the setting of the scope around it.
        if (attrInt(ctx->db, scope, "MERGEINSTANCES", &v))
            ctx->mergeInstances = v != 0;
    }
    if (scope->type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(scope);
        f.countsToggle = !(scope->flags & kToggleUncounted) && toggleCountsOnce(ctx, scope);
        (void)t;
    }
    if (scope->type == COVREX_COVERINSTANCE && !(scope->flags & kCoverInstanceLevel))
        ctx->inCoverInstance = true;
    ctx->frames.push_back(f);
}

int covrexi_stats_scope_enter(covrexStatsCtx* ctx, covrexScope* scope)
{
    // The callback for a design unit pushes its frame itself. Pushing again for the same scope
    // would count it twice in underDu and leave a frame that no exit removes.
    if (ctx->frames.empty() || ctx->frames.back().scope != scope)
        covrexi_stats_push_scope(ctx, scope);
    covrexStatsFrame& f = ctx->frames.back();
    uint64_t type = scope->type;
    if (type == COVREX_GROUP) {
        f.groupToggles = 0;
        return -1;
    }
    if (type == COVREX_TESTPLAN) {
        if (!ctx->startTestplan)
            return -1;
        if (!ctx->allInstances && ctx->instanceGuard)
            return COVREX_SCAN_PRUNE;
        testplanWalk(ctx, scope);
        return -1;
    }
    if (type == COVREX_TOGGLE) {
        // The toggle's own frame is on top, so its parent is the second from the end. The group
        // needs this number on exit to find bits that have no toggle.
        if (ctx->frames.size() >= 2) {
            covrexStatsFrame& parent = ctx->frames[ctx->frames.size() - 2];
            if (parent.type == COVREX_GROUP)
                ++parent.groupToggles;
        }
        return -1;
    }
    if (instanceLike(type)) {
        // With all instances off, the first instance is entered and sets the guard; later ones,
        // nested ones included, are pruned.
        if (ctx->allInstances) {
            ++ctx->instances;
        } else if (!ctx->instanceGuard) {
            ctx->instanceGuard = true;
            ctx->instances = 1;
        } else {
            return COVREX_SCAN_PRUNE;
        }
        return -1;
    }
    if (covergroupLike(type)) {
        if (ctx->underDu && !ctx->startInCvg)
            return COVREX_SCAN_PRUNE;
        // An excluded scope pushes no record, so there is nothing to grade on exit, and the scopes
        // inside inherit the exclusion through their frames.
        if (scope->flags & 0x8000) {
            f.excluded = true;
            return -1;
        }
        if (type == COVREX_COVERGROUP) {
            ++ctx->covergroups;
        } else if (type == COVREX_COVERPOINT || type == COVREX_CROSS) {
            covrexScope* parent = scope->parent;
            bool levelInstance = parent && parent->type == COVREX_COVERINSTANCE && (parent->flags & 0x10000);
            // Coverpoints and crosses inside an instance flagged 0x10000 are not added to the
            // number of coverpoints, unless the walk started at such an instance.
            if (!levelInstance || ctx->startAtInstCoverInstance)
                ++ctx->coverpoints;
        }
        int category = ctx->inCoverInstance ? 1 : 0;
        // From here on headOf gives this record for the category, so the bins below are gathered
        // in it. calloc starts the sums at zero, and the record is released on exit or by
        // covrexi_stats_free. If the allocation fails, the bins go to the enclosing record.
        auto* c = static_cast<covrexCatStat*>(std::calloc(1, sizeof(covrexCatStat)));
        if (!c)
            return -1;
        c->weight = scopeWeight(scope);
        c->next = ctx->head[category];
        ctx->head[category] = c;
        f.pushedCategory = category;
        // A sparse cross holds just part of its bins, so counting them would give too small a
        // total. The number of bins is taken from the attribute and replaces the total on exit.
        if (type == COVREX_CROSS && (scope->flags & COVREX_SCOPE_CROSS_UNSTORED) &&
            (scope->flags & kCrossPartly) != kCrossPartly) {
            int64_t v = 0;
            if (attrInt(ctx->db, scope, "#CROSSNUMBINS#", &v))
                f.crossBins = static_cast<int32_t>(v);
        }
    }
    return -1;
}

int covrexi_stats_cover(covrexStatsCtx* ctx, covrexScope* scope, int index)
{
    ++ctx->visited;
    covrexCoverDataT d{};
    // A streamed item is only in the reader's current-item slot.
    const int read = covrexi_is_read_streaming(ctx->db) ? covrexi_stream_item_data(ctx->db, &d, nullptr)
                                                        : covrexi_cover_item_data(ctx->db, scope, index, &d);
    if (read != 0)
        return -1;
    bool fec = (d.type == COVREX_EXPRBIN || d.type == COVREX_CONDBIN) && isFec(scope);
    if (fec) {
        bool quad = (d.flags & kFlagQuad) != 0;
        int n = quad ? 4 : 2;
        // The first item of a group counts for all of it. In a quad table item 4 handles items 4
        // to 7, and the calls for 5, 6 and 7 add nothing.
        if (index % n == 0)
            fecGroup(ctx, scope, index, quad);
        return ctx->failed ? COVREX_SCAN_STOP : -1;
    }
    // Excluded toggle bins are let through because the toggle rules need to know which bins are
    // excluded, not just which ones remain.
    if ((d.flags & COVREX_FLAG_EXCLUDED) && d.type != COVREX_TOGGLEBIN)
        return -1;
    if (scope->type == COVREX_CROSS && (scope->flags & kCrossPartly) == kCrossPartly)
        return -1;
    int category = categoryOf(ctx, d.type, d.flags, false);
    if (category < 0 && !(d.type & kCvgTypes))
        return -1;
    if (d.flags & COVREX_FLAG_IS_VECTOR)
        return -1;
    if ((d.type & kCvgTypes) && ctx->underDu && !ctx->startInCvg)
        return -1;
    if (category < 0)
        return -1;
    // A row named \"unknown\" is no point of an expression or condition.
    if (d.type == COVREX_EXPRBIN || d.type == COVREX_CONDBIN) {
        const char* name = covrexi_cover_item_name(ctx->db, scope, index);
        if (name && std::strcmp(name, "unknown") == 0)
            return -1;
    }
    if (d.type == COVREX_TOGGLEBIN && scope->type == COVREX_TOGGLE)
        return toggleCover(ctx, scope, index, d);
    bool failed = false;
    bool covered = itemCovered(ctx, scope, index, d, &failed);
    if (failed)
        return COVREX_SCAN_STOP;
    // The counts are also kept in the frame, because the verdict on the assertion needs both of
    // them and is made when the scope closes. They are capped at 0x7fffffff to stay non-negative
    // in 32 bits, which keeps -1 free for a bin not seen.
    if (!ctx->frames.empty() && (d.type == COVREX_ASSERTBIN || d.type == COVREX_PASSBIN)) {
        uint64_t count =
            (d.flags & COVREX_FLAG_IS_64BIT) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
        int32_t result = count > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(count);
        if (d.type == COVREX_ASSERTBIN)
            ctx->frames.back().failResult = result;
        else
            ctx->frames.back().passResult = result;
    }
    countBin(ctx, category, d, covered);
    return -1;
}

void covrexi_stats_scope_exit(covrexStatsCtx* ctx, covrexScope* scope)
{
    if (ctx->frames.empty())
        return;
    // The frame is copied and removed first, so what follows adds to the surroundings of the
    // scope. The counters are then undone in step with covrexi_stats_push_scope.
    covrexStatsFrame f = ctx->frames.back();
    ctx->frames.pop_back();
    uint64_t type = f.type;
    if (covrexi_is_du_type(type) && ctx->underDu > 0)
        --ctx->underDu;
    if (type == COVREX_COVERINSTANCE && !(scope->flags & kCoverInstanceLevel))
        ctx->inCoverInstance = false;
    if (type == COVREX_ASSERT && !f.excluded) {
        // A failure makes the assertion uncovered even when it also passed. Without failures a
        // pass covers it. With neither, it is left out if there was no fail bin; a fail bin at 0
        // covers it if there was no pass bin, and a pass bin also at 0 leaves it uncovered.
        int fr = f.failResult, pr = f.passResult;
        bool counted = true, covered = false;
        if (fr > 0)
            covered = false;
        else if (pr > 0)
            covered = true;
        else if (fr == -1)
            counted = false;
        else
            covered = pr == -1;
        if (counted) {
            int32_t w = scopeWeight(scope);
            covrexCatStat& c = headOf(ctx, ctx->underDu ? 43 : 32);
            c.totalCount += 1;
            c.totalWeight += w;
            if (covered) {
                c.coveredCount += 1;
                c.coveredWeight += w;
            }
        }
    }
    // The single point of an integer or real toggle, covered when toggleCover saw a hit.
    if (type == COVREX_TOGGLE && f.countsToggle && !f.excluded) {
        uint8_t kind = static_cast<covrexToggleScope*>(scope)->toggleKind;
        if (kind == COVREX_TOGGLE_INT || kind == COVREX_TOGGLE_REAL)
            addPoints(ctx, ctx->underDu ? 14 : 13, 1, f.toggleHit ? 1 : 0);
    }
    if (type == COVREX_GROUP && (scope->flags & COVREX_SCOPE_GROUP_CLEAR_ON_REMOVE)) {
        auto* g = static_cast<covrexGroupScope*>(scope);
        // The kind of the bits: taken from the group's first toggle.
        uint8_t kind = 0;
        for (covrexScope* c = covrexi_next_child(ctx->db, scope, nullptr, COVREX_TOGGLE); c;
             c = covrexi_next_child(ctx->db, scope, c, COVREX_TOGGLE))
            if (c->type == COVREX_TOGGLE) {
                kind = static_cast<covrexToggleScope*>(c)->toggleKind;
                break;
            }
        if (g->rangeCount == 1 && g->ranges) {
            // The range may run either way: 7 to 0 and 0 to 7 both give a width of 8.
            int64_t width = std::llabs(static_cast<int64_t>(g->ranges[0]) - g->ranges[1]) + 1;
            int perBit = (kind == 4 || kind == 6) ? 2 : (kind == 5 || kind == 7) ? 6 : 0;
            if (perBit && f.groupToggles < width) {
                covrexCatStat& c = headOf(ctx, ctx->underDu ? 14 : 13);
                // Bits without a toggle of their own are added as uncovered points. With a width
                // of 8, 5 toggles entered and 2 points per bit, (8 - 5) * 2 = 6 points join the
                // total and nothing joins the covered side.
                uint64_t missing =
                    static_cast<uint64_t>(width - f.groupToggles) * static_cast<uint64_t>(perBit);
                c.totalCount += missing;
                c.totalWeight += static_cast<double>(missing);
            }
        }
    }
    if (type == COVREX_COVERGROUP)
        ctx->mergeInstances = f.mergeInstancesSaved;
    if (f.pushedCategory < 0)
        return;
    // Grading of a covergroup-like scope into its parent's record.
    int category = f.pushedCategory;
    covrexCatStat* child = ctx->head[category];
    if (!child)
        return;
    // The record is taken off the stack before grading, so that headOf then gives the record of
    // the enclosing scope.
    ctx->head[category] = child->next;
    // The number from the attribute replaces what was counted from stored bins. With a scope
    // weight of 1, 4 covered bins out of 16 give 0.25, even though the cross stores just those 4.
    if (f.crossBins >= 0) {
        child->totalCount = static_cast<uint64_t>(f.crossBins);
        child->totalWeight = static_cast<double>(f.crossBins) * scopeWeight(scope);
    }
    covrexScope* parent = scope->parent;
    bool gradable = !f.excluded;
    bool typeLevel = type == COVREX_COVERPOINT || type == COVREX_CROSS || type == COVREX_TRANSITION ||
                     (type == COVREX_COVERINSTANCE && (scope->flags & 0x20000));
    // With merging off, the type-level scopes directly under a covergroup do not add to its grade;
    // the instances do. The attribute is read from the parent as well because a walk that starts
    // below the covergroup has not set mergeInstances from it.
    if (gradable && typeLevel && parent && parent->type == COVREX_COVERGROUP) {
        int64_t v = 1;
        bool parentOff = attrInt(ctx->db, parent, "MERGEINSTANCES", &v) && v == 0;
        if (!ctx->mergeInstances || parentOff)
            gradable = false;
    }
    // A scope with nothing to cover is left out and not graded as 0, so it does not pull down its
    // parent.
    if (gradable && child->totalWeight == 0.0)
        gradable = false;
    if (gradable && type == COVREX_COVERINSTANCE && (scope->flags & 0x10000) &&
        !ctx->startAtInstCoverInstance)
        gradable = false;
    int64_t ungradable = 0;
    if (gradable && attrInt(ctx->db, scope, "CVGUNGRADABLE", &ungradable) && ungradable != 0)
        gradable = false;
    auto grade = [&](covrexCatStat& into) {
        // The parent receives the scope's weight times its ratio, while the raw counts are simply
        // added. A scope of weight 2 with 3 of 4 covered adds 1.5 of 2 to the weights and 3 of 4
        // to the counts.
        double ratio = child->totalWeight != 0.0 ? child->coveredWeight / child->totalWeight : 0.0;
        into.coveredWeight += child->weight * ratio;
        into.totalWeight += child->weight;
        into.coveredCount += child->coveredCount;
        into.totalCount += child->totalCount;
    };
    if (gradable)
        grade(headOf(ctx, category));
    // An instance can also count towards the bottom record of category 0. One with level flags
    // does so when merging is on and it carries 0x20000; one without them does so when merging is
    // off and it is gradable.
    if (type == COVREX_COVERINSTANCE) {
        bool level = (scope->flags & kCoverInstanceLevel) != 0;
        bool flag2 = (scope->flags & 0x20000) != 0;
        bool also = level ? (ctx->mergeInstances && flag2)
                          : ((ctx->mergeInstances && flag2) || (!ctx->mergeInstances && gradable));
        // With category 0 and an empty stack the grading above has already gone to the bottom
        // record, so it is not added a second time.
        if (also && !(category == 0 && ctx->head[0] == nullptr && gradable))
            grade(ctx->bottom[0]);
    }
    std::free(child);
}

int covrexi_stats_callback(void* userdata, covrexCBDataT* data)
{
    auto* ctx = static_cast<covrexStatsCtx*>(userdata);
    auto* scope = static_cast<covrexScope*>(data->obj);
    switch (data->reason) {
    case COVREX_REASON_DU:
        covrexi_stats_push_scope(ctx, scope);
        ++ctx->designUnits;
        // While streaming, a design unit with a single instance is pruned unless the walk started
        // at a design unit. Its frame has been pushed by then.
        if (covrexi_is_read_streaming(ctx->db) && covrexi_single_instance(scope) &&
            !(ctx->start && covrexi_is_du_type(ctx->start->type)))
            return COVREX_SCAN_PRUNE;
        return -1;
    case COVREX_REASON_SCOPE: return covrexi_stats_scope_enter(ctx, scope);
    case COVREX_REASON_CVBIN: {
        int r = covrexi_stats_cover(ctx, scope, data->coverindex);
        // Tested once more after the item, since a filter failure deeper down is signalled through
        // the context and must end the walk.
        if (ctx->failed)
            return COVREX_SCAN_STOP;
        return r;
    }
    case COVREX_REASON_ENDSCOPE: covrexi_stats_scope_exit(ctx, scope); return -1;
    default: return -1;
    }
}

void covrexi_stats_add(covrexStatsCtx* dst, const covrexStatsCtx* src)
{
    dst->instances += src->instances;
    dst->coverpoints += src->coverpoints;
    dst->covergroups += src->covergroups;
    dst->designUnits += src->designUnits;
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        // Reads the current top of each category, which is the bottom record once a walk has
        // closed its scopes. Goals and weights of dst stay as they are.
        const covrexCatStat& s = src->head[i] ? *src->head[i] : src->bottom[i];
        covrexCatStat& d = headOf(dst, i);
        d.coveredWeight += s.coveredWeight;
        d.totalWeight += s.totalWeight;
        d.coveredCount += s.coveredCount;
        d.totalCount += s.totalCount;
    }
}

void covrexi_cover_stats(covrexT db, covrexScope* scope, int coverindex, int64_t* covered, int64_t* total)
{
    // A context of its own keeps this single item out of the database's statistics; just goals and
    // weights are taken from there.
    covrexStatsCtx ctx;
    covrexi_stats_init(&ctx, 1, scope, db, COVREX_STATS_COPY, covrexi_db_stats(db), nullptr);
    // The frame is pushed without entering the scope: the toggle rules need the frame, while
    // entering would also push a grading record that no exit would close here.
    covrexi_stats_push_scope(&ctx, scope);
    covrexi_stats_cover(&ctx, scope, coverindex);
    uint64_t c = 0, t = 0;
    // The item lands in one category at most, so the sum over the categories is its own result. An
    // item that is not a point gives 0 of 0, as does a later bin of a fixed toggle, whose points
    // are reported at index 0.
    for (int i = 0; i < COVREX_NUM_CATEGORIES; ++i) {
        c += ctx.bottom[i].coveredCount;
        t += ctx.bottom[i].totalCount;
        if (ctx.head[i]) {
            c += ctx.head[i]->coveredCount;
            t += ctx.head[i]->totalCount;
        }
    }
    if (covered)
        *covered = static_cast<int64_t>(c);
    if (total)
        *total = static_cast<int64_t>(t);
    covrexi_stats_free(&ctx);
}

int covrexi_stats_du_category(int category) { return duVariant(category); }

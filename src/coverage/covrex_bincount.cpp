// Bin counting under an object, focused expression rows and hints, covergroup instance
// bin totals, subtree reset, back-link tags and the small merge predicates.
#include "coverage/covrex_bincount.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_typecov.h"

namespace {

// Adds up total and covered bins below an object and supplies the neighbouring coverage
// calculations. covrexi_count_bins packs the caller's pointers into a Counter and passes it to
// countObject, which picks the count for a test record, a single item, a scope or a testplan. A
// testplan finds its objects through tags and sends them back to countObject, while a scope counts
// its own items and then recurses into its children. Results are added to the caller's numbers,
// which are not cleared here. The later functions keep stored bin totals, marks, tags and merge
// values, and the counting code uses some of them.
constexpr uint32_t SCOPE_EXCLUDED_FROM_COUNT = 0x200 | 0x400 | 0x800 | 0x2000000;
constexpr uint32_t CROSS_EXCLUDED = 0x200 | 0x2000000;
constexpr uint32_t FEC_ROW_OF_FOUR = 0x1000000;

// A null scope or another scope type gives false. Bits 0x400 and 0x800 stop countScope but do not
// exclude the bins of a cross here.
bool crossExcluded(const covrexScope* s)
{
    return s && s->type == COVREX_CROSS && (s->flags & CROSS_EXCLUDED);
}

// Returns fallback when the attribute is missing; present lets a caller tell a stored 0 from a
// missing attribute.
int64_t intAttr(covrexT db, covrexObjT obj, int index, const char* key, int64_t fallback,
                bool* present = nullptr)
{
    int64_t v = 0;
    bool has = covrexi_attr_int(db, obj, index, key, &v) == 1;
    if (present)
        *present = has;
    return has ? v : fallback;
}

/// The weight an object carries for tag: -1 when the tag gives none.
int tagWeight(covrexT db, covrexObjT obj, int index, const char* tag)
{
    // Callers skip an object only on weight 0, so the -1 for a null tag or a tag without a weight
    // lets the object count.
    return tag ? covrex_GetObjTagWeight(db, obj, index, tag) : -1;
}

/// 1 when a cover item's data count as covered.
bool dataCovered(const covrexCoverDataT& d)
{
    if (d.flags & COVREX_FLAG_IS_VECTOR) {
        if (!d.data.bytevector)
            return false;
        // The bit length is rounded up to whole bytes, so 9 bits look at 2 bytes; one nonzero byte
        // is enough.
        int bytes = (d.bitlen + 7) / 8;
        for (int i = 0; i < bytes; ++i)
            if (d.data.bytevector[i])
                return true;
        return false;
    }
    // Only the low 32 bits are compared here, as a signed number. A count of 3 with goal 5 is
    // uncovered when the goal flag is set, but covered without that flag, where 1 is enough.
    auto count = static_cast<int32_t>(d.data.int64 & 0xffffffffu);
    if (d.flags & COVREX_FLAG_HAS_GOAL)
        return count >= d.goal;
    return count >= 1;
}

/// 1 when the item reaches its goal, the count read as 32 bits with flag 0x1, else as 64.
bool reachesGoal(const covrexCoverDataT& d)
{
    // Unlike dataCovered, this compares with the goal whether or not the goal flag is set, so a
    // goal of 0 is reached by a count of 0.
    if (d.flags & COVREX_FLAG_IS_32BIT)
        return static_cast<int32_t>(d.data.int64 & 0xffffffffu) >= d.goal;
    return static_cast<int64_t>(d.data.int64) >= d.goal;
}

bool itemExcluded(const covrexCoverDataT& d) { return (d.flags & COVREX_FLAG_EXCLUDED) != 0; }

// An item whose data cannot be read is not hit, and itemExcludedAt likewise reports it as not
// excluded.
bool itemHit(covrexT db, covrexScope* s, int i)
{
    covrexCoverDataT d{};
    return covrexi_cover_item_data(db, s, i, &d) == 0 && dataCovered(d);
}

bool itemExcludedAt(covrexT db, covrexScope* s, int i)
{
    covrexCoverDataT d{};
    return covrexi_cover_item_data(db, s, i, &d) == 0 && itemExcluded(d);
}

// The pointers belong to the caller, and linked may be null. The mark test in countTestplan needs
// both markFilter and markSwitch to be nonzero.
struct Counter {
    covrexT db;
    int markFilter;
    int markSwitch;
    int64_t* total;
    int64_t* covered;
    int* linked;
};

// Adds at most one bin to the total, and to covered only if the total was raised too. Weight 0,
// from the tag or from the item, removes the bin completely instead of counting it as uncovered.
void countItem(Counter& c, covrexScope* s, int i, const char* tag)
{
    if (tagWeight(c.db, s, i, tag) == 0)
        return;
    covrexCoverDataT d{};
    if (covrexi_cover_item_data(c.db, s, i, &d) != 0)
        return;
    // countScope has already turned away excluded crosses; the cross test matters when countObject
    // comes here directly for one item.
    if (itemExcluded(d) || crossExcluded(s) || d.weight == 0)
        return;
    if (d.type == COVREX_IGNOREBIN || d.type == COVREX_ILLEGALBIN || d.type == COVREX_DEFAULTBIN)
        return;
    ++*c.total;
    if (dataCovered(d))
        ++*c.covered;
}

// Declared ahead because countTestplan and countObject call each other.
void countObject(Counter& c, covrexObjT obj, int index, const char* tag);

// The first word may be read as a marker, and the object cast to a scope, only in this order: null
// and test records are ruled out first, then marked history nodes.
bool isTestplan(covrexObjT obj)
{
    return obj && !covrexi_is_test_record(obj) &&
           static_cast<const int32_t*>(obj)[0] != COVREX_OBJECT_MARKER &&
           static_cast<covrexScope*>(obj)->type == COVREX_TESTPLAN;
}

// Counts the objects that share a tag with the plan, then does the same for its child plans. The
// tag being followed is passed on, so its weight on each linked object applies.
void countTestplan(Counter& c, covrexScope* plan)
{
    covrexT db = c.db;
    int n = covrex_GetObjNumTags(db, plan);
    std::vector<std::string> tags;
    for (int t = 0; t < n; ++t) {
        const char* text = nullptr;
        if (covrex_GetObjIthTag(db, plan, t, &text) == 0 && text)
            tags.emplace_back(text);
    }
    for (const std::string& tag : tags) {
        // Collect first: counting must not disturb the iteration.
        std::vector<std::pair<covrexObjT, int>> linked;
        covrexIteratorT it = ucis_TaggedObjIterate(db, tag.c_str());
        int index = -1;
        for (covrexObjT o = ucis_TaggedObjScan(db, it, &index); o; o = ucis_TaggedObjScan(db, it, &index))
            linked.emplace_back(o, index);
        ucis_FreeIterator(db, it);
        for (auto [o, i] : linked) {
            // Plans that carry the same tag are not followed; child plans are reached by the walk
            // below instead, which keeps tags from leading the recursion round in a circle.
            if (o == plan || isTestplan(o))
                continue;
            // Set before the mark test, so the caller learns of a link even when the filter then
            // drops the object.
            if (c.linked)
                *c.linked = 1;
            if (c.markFilter && c.markSwitch && !covrexi_get_mark(db, o))
                continue;
            countObject(c, o, i, tag.c_str());
        }
    }
    // A child plan with weight 0 is left out together with everything below it.
    for (covrexScope* ch = covrex_NextSubScope(db, plan, nullptr, COVREX_TESTPLAN); ch;
         ch = covrex_NextSubScope(db, plan, ch, COVREX_TESTPLAN))
        if (covrex_GetScopeWeight(db, ch) != 0)
            countTestplan(c, ch);
}

// Counts a scope and its subtree. The early returns drop the children as well, so an excluded or
// zero-weight scope adds nothing at all.
void countScope(Counter& c, covrexScope* s, const char* tag)
{
    covrexT db = c.db;
    if (covrexi_is_two_state_toggle(db, s))
        return;
    if (tagWeight(db, s, -1, tag) == 0)
        return;
    covrexFullScope* full = covrexi_full(s);
    if ((full && full->weight == 0) || (s->flags & SCOPE_EXCLUDED_FROM_COUNT))
        return;
    // The setting lives in the database and is shared with other calls, so it must be put back at
    // the end. Any return added between here and the restore would leave it at 0.
    int32_t savedAuto = db->iterateAllCrossAutoBins;
    db->iterateAllCrossAutoBins = 0;
    int64_t totalBefore = *c.total;
    int items = covrexi_scope_item_count(db, s);
    // Under an expression or condition scope with this name the unit of counting is a row, not an
    // item, so item weights and tag weights are not looked at.
    bool fec =
        (s->type == COVREX_EXPR || s->type == COVREX_COND) && s->name && std::strcmp(s->name, "FEC") == 0;
    if (fec) {
        int64_t rows = 0, excluded = 0, covered = 0;
        covrexi_count_fec_rows(db, s, s->type == COVREX_EXPR ? COVREX_EXPRBIN : COVREX_CONDBIN, &rows,
                               &excluded, &covered);
        *c.total += rows;
        *c.covered += covered;
    } else if (s->type == COVREX_ASSERT) {
        // An assertion counts as one bin, however many items it has. It is covered when item 0 has
        // count 0 and item 1 is usable with a nonzero count: counts 0 and 5 are covered, 2 and 5
        // are not.
        covrexCoverDataT first{};
        if (items > 0 && covrexi_cover_item_data(db, s, 0, &first) == 0 && !itemExcluded(first) &&
            first.weight != 0) {
            ++*c.total;
            covrexCoverDataT second{};
            bool next = items > 1 && covrexi_cover_item_data(db, s, 1, &second) == 0 &&
                        !itemExcluded(second) && second.weight != 0;
            if ((first.data.int64 & 0xffffffffu) == 0 && next && (second.data.int64 & 0xffffffffu) != 0)
                ++*c.covered;
        }
    } else {
        for (int i = 0; i < items; ++i)
            countItem(c, s, i, tag);
    }
    if ((s->flags & COVREX_SCOPE_CROSS_UNSTORED) && s->type == COVREX_CROSS && !crossExcluded(s)) {
        bool has = false;
        int64_t n = intAttr(db, s, -1, "#CROSSNUMBINS#", 0, &has);
        // Replaces the items just counted instead of adding to them, so bins that are not stored
        // count as uncovered. With 10 before, 3 stored bins and an attribute of 16, the total
        // becomes 26.
        if (has)
            *c.total = n + totalBefore;
    }
    // A scope without items falls back on totals kept in attributes. With 8 total and 3 missed
    // bins, the total grows by 8 and covered by 5.
    if (items == 0) {
        if (s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS) {
            int64_t t = intAttr(db, s, -1, "#TYPETOTALBINS#", 0);
            *c.total += t;
            *c.covered += t - intAttr(db, s, -1, "#TYPEMISSBINS#", 0);
        } else if (s->type == COVREX_GENERIC) {
            // Such a scope is a single bin, covered only if the attribute is a double of exactly
            // 100; a missing or differently typed value leaves it uncovered.
            ++*c.total;
            const covrexAttrValueT* v = covrex_AttrMatch(db, s, -1, "#TYPECOV#");
            if (v && v->type == COVREX_ATTR_DOUBLE && v->u.dvalue == 100.0)
                ++*c.covered;
        }
    }
    // Children of these types are not entered, so the count of an instance leaves out the
    // instances below it.
    constexpr uint64_t notCounted = COVREX_INSTANCE | COVREX_PROGRAM | COVREX_PACKAGE | COVREX_INTERFACE |
                                    COVREX_GENERIC | COVREX_TESTPLAN;
    // Under a covergroup either the instances or the group's own points and crosses are skipped,
    // never both, so the same bins are not counted on two levels. A nonzero MERGEINSTANCES picks
    // the group's own points.
    uint64_t skipUnderCg = 0;
    if (s->type == COVREX_COVERGROUP)
        skipUnderCg = intAttr(db, s, -1, "MERGEINSTANCES", 0) != 0 ? COVREX_COVERINSTANCE
                                                                   : (COVREX_COVERPOINT | COVREX_CROSS);
    // The children are gathered before the recursion, so counting does not run inside the walk
    // over them.
    std::vector<covrexScope*> children;
    covrexi_for_each_child(
        s, [](covrexScope* ch, void* v) { static_cast<std::vector<covrexScope*>*>(v)->push_back(ch); },
        &children);
    for (covrexScope* ch : children) {
        if (ch->type & (notCounted | skipUnderCg))
            continue;
        countScope(c, ch, tag);
    }
    db->iterateAllCrossAutoBins = savedAuto;
}

// Test records must be recognised first and marked history nodes second; only what remains may be
// cast to a scope.
void countObject(Counter& c, covrexObjT obj, int index, const char* tag)
{
    covrexT db = c.db;
    if (covrexi_is_test_record(obj)) {
        if (tagWeight(db, obj, -1, tag) == 0)
            return;
        ++*c.total;
        // A test record is one bin, covered with status 0 or 1; a coverindex passed along with it
        // has no effect.
        int32_t status = static_cast<covrexTestRecord*>(obj)->status;
        if (status == 0 || status == 1)
            ++*c.covered;
        return;
    }
    if (static_cast<const int32_t*>(obj)[0] == COVREX_OBJECT_MARKER)
        return;  // other history nodes count nothing
    auto* s = static_cast<covrexScope*>(obj);
    // An index of 0 or more names one item of the scope; -1 stands for the scope itself with its
    // subtree.
    if (index >= 0) {
        countItem(c, s, index, tag);
        return;
    }
    if (s->type == COVREX_TESTPLAN)
        countTestplan(c, s);
    else
        countScope(c, s, tag);
}

}  // namespace

// The caller sets total and covered to their starting values before the call. With a bad handle or
// a null pointer among the required arguments, nothing is changed.
void covrexi_count_bins(covrexT db, covrexObjT obj, int coverindex, int markFilter, int markSwitch,
                        const char* tag, int64_t* total, int64_t* covered, int* linked)
{
    if (!covrexi_handle_ok(db) || !obj || !total || !covered)
        return;
    Counter c{db, markFilter, markSwitch, total, covered, linked};
    countObject(c, obj, coverindex, tag);
}

// Counts without tag or mark filter, adding to the numbers passed in. The result is 0 even when
// nothing could be counted.
int covrexi_compute_testplan_coverage(covrexT db, covrexObjT obj, int64_t* total, int64_t* covered)
{
    covrexi_count_bins(db, obj, -1, 0, 0, nullptr, total, covered, nullptr);
    return 0;
}

// Groups the items that match itemTypeMask, in index order, into rows of two or four and judges
// each row as a whole. Fully excluded rows go only into excludedRows, which may be null, and not
// into rows. All three counts are added to.
void covrexi_count_fec_rows(covrexT db, covrexScopeT scope, uint64_t itemTypeMask, int64_t* rows,
                            int64_t* excludedRows, int64_t* coveredRows)
{
    if (!scope || !rows || !coveredRows)
        return;
    std::vector<int> idx;
    uint32_t firstFlags = 0;
    int n = covrexi_scope_item_count(db, scope);
    for (int i = 0; i < n; ++i) {
        covrexCoverDataT d{};
        if (covrexi_cover_item_data(db, scope, i, &d) != 0 || !(d.type & itemTypeMask))
            continue;
        if (idx.empty())
            firstFlags = d.flags;
        idx.push_back(i);
    }
    // The flag on the first matching item sets the width for the whole scope. An incomplete last
    // row is ignored: 7 items of width 2 make 3 rows.
    const size_t width = (firstFlags & FEC_ROW_OF_FOUR) ? 4 : 2;
    for (size_t r = 0; r + width <= idx.size(); r += width) {
        // k is a position in the row, translated through idx because items of other types may lie
        // between the matching ones.
        auto ex = [&](size_t k) { return itemExcludedAt(db, scope, idx[r + k]); };
        auto hit = [&](size_t k) { return itemHit(db, scope, idx[r + k]); };
        bool covered = false;
        if (width == 4) {
            // Positions 0 and 1 are the two outputs of '_0', positions 2 and 3 those of '_1', as
            // in covrexi_fec_row_hint. Normally both values must be hit with different outputs:
            // hits at 0 and 3 cover the row, hits at 0 and 2 do not. When both positions of one
            // value are excluded, one usable hit of the other is enough.
            if (ex(0) && ex(1) && ex(2) && ex(3)) {
                if (excludedRows)
                    ++*excludedRows;
                continue;
            }
            if (ex(0) && ex(1))
                covered = (!ex(2) && hit(2)) || (!ex(3) && hit(3));
            else if (!ex(2) || !ex(3))
                covered = (hit(0) && hit(3)) || (hit(1) && hit(2));
            else if (ex(0) || !hit(0))
                covered = !ex(1) && hit(1);
            else
                covered = true;
        } else {
            if (ex(0) && ex(1)) {
                if (excludedRows)
                    ++*excludedRows;
                continue;
            }
            // In a row of two both items must be hit, except that an excluded item is not
            // required.
            if (ex(0))
                covered = hit(1);
            else
                covered = hit(0) && (hit(1) || ex(1));
        }
        ++*rows;
        if (covered)
            ++*coveredRows;
    }
}

// x marks positions that need not be hit and h those that were, in the order '_0'->0, '_0'->1,
// '_1'->0, '_1'->1. Returns -1 when all four are excluded, 1 when the row is already covered, and
// 0 with texts that say what to hit next.
int covrexi_fec_row_hint(const int x[4], const int h[4], dstr* description, dstr* hint)
{
    const bool x00 = x[0], x01 = x[1], x10 = x[2], x11 = x[3];
    const bool h00 = h[0], h01 = h[1], h10 = h[2], h11 = h[3];
    const char* d = nullptr;
    const char* t = nullptr;
    const char* noHits = "No hits";
    const char* diffOutputs = "Hit '_0' and '_1' for different outputs";
    if (x00 && x01) {
        if (x10 && x11)
            return -1;
        if ((h10 && !x10) || (h11 && !x11))
            return 1;
        d = "'_1' not hit";
        t = "Hit '_1' for output ->0 or ->1";
    } else if (x10 && x11) {
        if ((h00 && !x00) || (h01 && !x01))
            return 1;
        d = "'_0' not hit";
        t = "Hit '_0' for output ->0 or ->1";
    } else if ((h00 && h11) || (h01 && h10)) {
        // This is the covering pair of covrexi_count_fec_rows: both values hit, with different
        // outputs. The cases below may therefore assume that no such pair exists.
        return 1;
    } else if (x00 && x11) {
        // With these two excluded, only '_0' for output 1 and '_1' for output 0 are left to pair
        // up, so a hit on one asks for the other.
        if (h01) {
            d = "'_1' not hit for output ->0";
            t = "Hit '_1' for output ->0";
        } else if (h10) {
            d = "'_0' not hit for output ->1";
            t = "Hit '_0' for output ->1";
        } else {
            d = noHits;
            t = diffOutputs;
        }
    } else if (x01 && x10) {
        if (h00) {
            d = "'_1' not hit for output ->1";
            t = "Hit '_1' for output ->1";
        } else if (h11) {
            d = "'_0' not hit for output ->0";
            t = "Hit '_0' for output ->0";
        } else {
            d = noHits;
            t = diffOutputs;
        }
    } else {
        // One bit per position makes each combination a case label: hits on '_0'->0 and '_1'->0
        // give 8 + 2 = 10, so output 1 is still needed. The sums 9 and 6 are covering pairs and
        // have already returned above.
        const int hits = (h00 ? 8 : 0) | (h01 ? 4 : 0) | (h10 ? 2 : 0) | (h11 ? 1 : 0);
        switch (hits) {
        case 0:
            d = noHits;
            t = diffOutputs;
            break;
        case 8:
            d = "'_0' hit but '_1' is not hit";
            t = "Hit '_1' for output ->1";
            break;
        case 4:
            d = "'_0' hit but '_1' is not hit";
            t = "Hit '_1' for output ->0";
            break;
        case 2:
            d = "'_1' hit but '_0' is not hit";
            t = "Hit '_0' for output ->1";
            break;
        case 1:
            d = "'_1' hit but '_0' is not hit";
            t = "Hit '_0' for output ->0";
            break;
        case 12:
            d = "'_0' hit but '_1' not hit";
            t = "Hit '_1' for output ->0 or ->1";
            break;
        case 3:
            d = "'_1' hit but '_0' not hit";
            t = "Hit '_0' for output ->0 or ->1";
            break;
        case 10:
            d = "Both rows hit for same output ->0";
            t = "Hit either row for output ->1";
            break;
        case 5:
            d = "Both rows hit for same output ->1";
            t = "Hit either row for output ->0";
            break;
        default: return 1;  // three or more rows hit: some pair already covers it
        }
    }
    // Either text may be left out by passing null; the others are appended after what the buffer
    // already holds.
    if (description)
        dstrAppendPrintf(description, "%s", d);
    if (hint)
        dstrAppendPrintf(hint, "%s", t);
    return 0;
}

// Brings the stored totals of a point or cross in a cover instance back in line with its bins.
// covrexi_cvg_point_coverage prefers those totals to the bins, so it would go on returning old
// figures without this.
void covrexi_cvg_inst_recount(covrexT db, covrexScopeT point)
{
    if (!covrexi_handle_ok(db) || !point || !point->parent || point->parent->type != COVREX_COVERINSTANCE)
        return;
    bool hasTotal = false, hasCovered = false;
    // Only the presence matters here. Both attributes must already exist, since a point without
    // stored totals is counted from its bins anyway.
    intAttr(db, point, -1, "#INSTTOTALBINS#", 0, &hasTotal);
    intAttr(db, point, -1, "#INSTCOVEREDBINS#", 0, &hasCovered);
    if (!hasTotal || !hasCovered)
        return;
    int64_t total = 0, covered = 0;
    int n = covrexi_scope_item_count(db, point);
    for (int i = 0; i < n; ++i) {
        covrexCoverDataT d{};
        if (covrexi_cover_item_data(db, point, i, &d) != 0 || d.type != COVREX_CVGBIN || itemExcluded(d))
            continue;
        ++total;
        if (reachesGoal(d))
            ++covered;
    }
    covrexi_attr_set_int(db, point, -1, "#INSTTOTALBINS#", total);
    covrexi_attr_set_int(db, point, -1, "#INSTCOVEREDBINS#", covered);
}

// Gives the coverage of one point as 0 to 100, so 3 of 4 bins give 75.0. The output pointers are
// optional, and a bad handle or null point returns 0.0 without writing to them.
double covrexi_cvg_point_coverage(covrexT db, covrexScopeT point, int64_t* totalOut, int64_t* coveredOut,
                                  int64_t* excludedOut)
{
    int64_t total = 0, covered = 0, excluded = 0;
    if (!covrexi_handle_ok(db) || !point)
        return 0.0;
    bool hasTotal = false;
    int64_t instTotal = intAttr(db, point, -1, "#INSTTOTALBINS#", 0, &hasTotal);
    // Stored instance totals take precedence, and the bins are then not read, so the excluded
    // count stays 0.
    if (hasTotal) {
        total = instTotal;
        covered = intAttr(db, point, -1, "#INSTCOVEREDBINS#", 0);
    } else {
        bool wholeExcluded = crossExcluded(point);
        int n = covrexi_scope_item_count(db, point);
        for (int i = 0; i < n; ++i) {
            covrexCoverDataT d{};
            if (covrexi_cover_item_data(db, point, i, &d) != 0 || d.type != COVREX_CVGBIN)
                continue;
            if (wholeExcluded || itemExcluded(d)) {
                ++excluded;
                continue;
            }
            ++total;
            if (reachesGoal(d))
                ++covered;
        }
        // For this kind of cross the attribute, not the stored bins, gives the size: 5 covered
        // bins with an attribute of 16 give 31.25. If more bins are counted than the attribute
        // says, the attribute is raised to the count and a message is reported.
        if (point->type == COVREX_CROSS && (point->flags & COVREX_SCOPE_CROSS_UNSTORED)) {
            bool has = false;
            int64_t numBins = intAttr(db, point, -1, "#CROSSNUMBINS#", 0, &has);
            if (has) {
                if (wholeExcluded) {
                    excluded = numBins;
                } else if (numBins < total) {
                    covrexi_attr_set_int(db, point, -1, "#CROSSNUMBINS#", total);
                    COVREX_REPORT(19073, covrexi_scope_path(db, point), "merging");
                } else {
                    total = numBins;
                }
            }
        }
    }
    if (totalOut)
        *totalOut = total;
    if (coveredOut)
        *coveredOut = covered;
    if (excludedOut)
        *excludedOut = excluded;
    if (total > 0)
        return 100.0 * static_cast<double>(covered) / static_cast<double>(total);
    // No countable bins means 100 when the point is marked ungradable or has no positive weight,
    // and 0 otherwise.
    covrexFullScope* full = covrexi_full(point);
    if (intAttr(db, point, -1, "CVGUNGRADABLE", 0) == 1 || (full && full->weight <= 0))
        return 100.0;
    return 0.0;
}

// Zeroes the counts of a scope and then of its children, depth first. A covergroup whose name
// covrexi_has_covergroup_name does not know is left as it is, with everything below it.
void covrexi_reset_scope_counts(covrexT db, covrexScopeT scope)
{
    if (!covrexi_handle_ok(db) || !scope)
        return;
    if (scope->type == COVREX_COVERGROUP && !covrexi_has_covergroup_name(db, scope->name))
        return;
    // A cross is cleared as a whole by one call, so neither its items nor its children are visited
    // here.
    if (scope->type == COVREX_CROSS) {
        covrex_ClearScope(db, scope);
        return;
    }
    int n = covrexi_scope_item_count(db, scope);
    for (int i = 0; i < n; ++i) {
        covrex_SetCoverFlag(db, scope, i, 0x20 | 0x40 | 0x80, 1);
        covrex_SetCoverCount(db, scope, i, 0);
    }
    // The branch scope keeps a count of its own beside its items, which the loop above does not
    // reach.
    if (scope->type == COVREX_BRANCH)
        static_cast<covrexBranchScope*>(scope)->branchCount = 0;
    // These bits overlap SCOPE_EXCLUDED_FROM_COUNT, so countScope passes over the scope for as
    // long as they stay set.
    if (scope->type == COVREX_TOGGLE)
        scope->flags |= 0x600;
    else if (scope->type & (COVREX_COVERGROUP | COVREX_COVERINSTANCE | COVREX_COVERPOINT | COVREX_CROSS |
                            COVREX_COVER | COVREX_ASSERT))
        scope->flags |= 0x2000600;
    std::vector<covrexScope*> children;
    covrexi_for_each_child(
        scope, [](covrexScope* ch, void* v) { static_cast<std::vector<covrexScope*>*>(v)->push_back(ch); },
        &children);
    for (covrexScope* ch : children)
        covrexi_reset_scope_counts(db, ch);
}

// Stops at the first testplan scope that carries the tag; a bad handle or null tag gives 0.
int covrexi_tag_on_testplan(covrexT db, const char* tag)
{
    if (!covrexi_handle_ok(db) || !tag)
        return 0;
    covrexObjT obj = nullptr;
    for (int more = covrex_BeginTaggedObj(db, tag, &obj); more && obj; more = covrex_NextTaggedObj(db, &obj))
        if (isTestplan(obj))
            return 1;
    return 0;
}

// Splits an attribute text into tags and attaches those that apply to the scope. Without a prefix
// the whole text is one list; with one, a list starts after each occurrence. Returns -1 only when
// value is not a non-empty string, so 0 does not mean that a tag was added.
int covrexi_add_backlink_tags(covrexT db, const char* prefix, covrexScopeT scope,
                              const covrexAttrValueT* value, int verbose, covrexBacklinkTagFn tagFn,
                              void* userdata)
{
    if (!value || value->type != COVREX_ATTR_STRING || !value->u.svalue || !*value->u.svalue)
        return -1;
    if (!covrexi_handle_ok(db) || !scope)
        return 0;
    const std::string text = value->u.svalue;
    bool printedHead = false;
    // Cover instances and the points and crosses inside them accept only tokens that name the
    // instance; other scopes also accept plain tokens.
    const bool underInstance = scope->parent && scope->parent->type == COVREX_COVERINSTANCE &&
                               (scope->type == COVREX_COVERPOINT || scope->type == COVREX_CROSS);
    const bool onInstance = scope->type == COVREX_COVERINSTANCE;
    // The name a "(name)tag" token must give to apply here.
    const char* ownerName = onInstance ? scope->name
                            : (scope->type == COVREX_COVERPOINT || scope->type == COVREX_CROSS)
                                ? (scope->parent ? scope->parent->name : nullptr)
                                : nullptr;
    // "(inst1)req5" adds "req5" on an instance named inst1, and on its points, and is dropped on
    // inst2. Empty tokens, as between two commas, are ignored.
    auto apply = [&](std::string token) {
        if (token.empty())
            return;
        if (token.front() == '(') {
            size_t close = token.find(')');
            if (close == std::string::npos)
                return;
            std::string owner = token.substr(1, close - 1);
            if (!ownerName || owner != ownerName)
                return;
            token = token.substr(close + 1);
            if (token.empty())
                return;
        } else if (onInstance || underInstance) {
            return;
        }
        // Without a prefix the tag is added unchecked. With one, the callback decides if there is
        // one; otherwise the tag must already be on a testplan, or message 19023 is reported.
        if (!prefix) {
            covrex_AddScopeTag(db, scope, token.c_str());
        } else if (tagFn) {
            tagFn(userdata, scope, token.c_str());
        } else if (covrexi_tag_on_testplan(db, token.c_str())) {
            covrex_AddScopeTag(db, scope, token.c_str());
            if (verbose) {
                // The heading is printed once per call, and only if at least one tag follows it.
                if (!printedHead) {
                    std::printf("Functional coverage scope tags: %s\n", covrexi_scope_path(db, scope));
                    printedHead = true;
                }
                std::printf("\tTPLANREF = '%s'\n", token.c_str());
            }
        } else {
            COVREX_REPORT(19023, token.c_str());
        }
    };
    auto parse = [&](size_t pos) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::string token;
        bool escaped = false;
        for (; pos < text.size(); ++pos) {
            char ch = text[pos];
            if (ch == '\\')
                escaped = true;
            // A comma ends a token in all modes, even right after a backslash.
            if (ch == ',') {
                apply(token);
                token.clear();
                escaped = false;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(ch))) {
                // A space after a backslash does not end the token.
                if (escaped && ch == ' ') {
                    escaped = false;
                    token += ch;
                    continue;
                }
                // With a callback, white space stays part of the token and only commas separate.
                // Without one, "a,b c" gives a, b and c when there is no prefix, but after a
                // prefix only a and b.
                if (!tagFn) {
                    apply(token);
                    token.clear();
                    // White space ends the parse of this occurrence's list.
                    if (prefix)
                        return;
                    continue;
                }
            }
            token += ch;
        }
        // The last token has no separator after it, so it is applied here.
        apply(token);
    };
    if (!prefix) {
        parse(0);
        return 0;
    }
    const size_t plen = std::strlen(prefix);
    // An empty prefix would match at the same position again and again, and the loop below would
    // not end.
    if (plen == 0)
        return 0;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + plen))
        parse(at + plen);
    return 0;
}

// The division adds no factor of 100, so a caller that wants percent passes it in: 300 over 4
// gives 75.0. Without a positive total the result is 100.0 if flag is set or second is not
// positive, else 0.0.
double covrexi_coverage_percent(double value, double total, int64_t second, int flag)
{
    if (total > 0)
        return value / total;
    return (flag || second <= 0) ? 100.0 : 0.0;
}

// Bit 0x100000 is tested first and wins when both bits are set.
int covrexi_zstate_rank(uint32_t flags)
{
    if (flags & 0x100000)
        return 1;
    if (flags & 0x200000)
        return 2;
    return 3;
}

// 0 is neutral and two different markers become 255: 3 and 0 give 3, 3 and 5 give 255. A 255 stays
// 255 from then on, so the order of merging does not matter.
int covrexi_combine_marker(int a, int b)
{
    if (b == 0)
        return a;
    if (a == 0)
        return b;
    return a == b ? a : 255;
}

// Compares the whole value, so a mask of several types, such as 0x6, gives 0.
int covrexi_is_code_scope_type_without_toggle(uint64_t type)
{
    switch (type) {
    case 0x2:
    case 0x4:
    case 0x8:
    case 0x400000:
    case 0x20000000:
    case 0x40000000: return 1;
    default: return 0;
    }
}

// Tests for overlap, so a mask gives 1 as soon as it contains one of these types.
int covrexi_is_special_bin_type(uint64_t type) { return (type & 0x3C0290) ? 1 : 0; }

int32_t covrexi_capacity_plus(int64_t n, int32_t capacity)
{
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    // Comparing with limit - capacity avoids an overflow in the test itself. Negative input also
    // gives the limit, so a caller must be ready for 2147483647.
    if (n < 0 || capacity < 0 || n > limit - capacity)
        return static_cast<int32_t>(limit);
    return static_cast<int32_t>(n + capacity);
}

void covrexi_set_count32(covrexCoverDataT* data, int32_t value)
{
    if (!data)
        return;
    // With the 64-bit flag the upper half is cleared, otherwise it is kept. The cast to uint32_t
    // keeps a negative value from spreading its sign into that half.
    uint64_t high = (data->flags & COVREX_FLAG_IS_64BIT) ? 0 : (data->data.int64 & 0xffffffff00000000ull);
    data->data.int64 = high | static_cast<uint32_t>(value);
}

// Without a map the answer is 0, while an index outside the map gives 1. With a last output index
// of 5, an entry of 5 gives 1 and an entry of 6 gives 0.
int covrexi_map_beyond_last(const int32_t* map, int32_t mapSize, int32_t lastOutputIndex, int i)
{
    if (!map)
        return 0;
    if (i < 0 || i >= mapSize)
        return 1;
    return lastOutputIndex >= map[i] ? 1 : 0;
}

// Test records and scopes keep the mark in different flag words. Other history nodes have no place
// for it, so setting it there does nothing and covrexi_get_mark answers 0.
void covrexi_set_mark(covrexT db, covrexObjT obj, int on)
{
    if (!covrexi_handle_ok(db) || !obj)
        return;
    if (covrexi_is_test_record(obj)) {
        auto* t = static_cast<covrexTestRecord*>(obj);
        t->flags = on ? (t->flags | 1u) : (t->flags & ~1u);
        return;
    }
    if (static_cast<const int32_t*>(obj)[0] == COVREX_OBJECT_MARKER)
        return;
    auto* s = static_cast<covrexScope*>(obj);
    s->flags = on ? (s->flags | COVREX_SCOPE_COUNT_MARK) : (s->flags & ~COVREX_SCOPE_COUNT_MARK);
}

int covrexi_get_mark(covrexT db, covrexObjT obj)
{
    if (!covrexi_handle_ok(db) || !obj)
        return 0;
    if (covrexi_is_test_record(obj))
        return (static_cast<covrexTestRecord*>(obj)->flags & 1u) ? 1 : 0;
    if (static_cast<const int32_t*>(obj)[0] == COVREX_OBJECT_MARKER)
        return 0;
    return (static_cast<covrexScope*>(obj)->flags & COVREX_SCOPE_COUNT_MARK) ? 1 : 0;
}

// countScope leaves out a toggle for which this is 1; bit 0x10000 in the scope flags makes the
// answer 0 even for kinds 6 and 7.
int covrexi_is_two_state_toggle(covrexT, covrexScopeT scope)
{
    if (!scope || scope->type != COVREX_TOGGLE)
        return 0;
    uint8_t kind = static_cast<covrexToggleScope*>(scope)->toggleKind;
    return (kind == 6 || kind == 7) && !(scope->flags & 0x10000) ? 1 : 0;
}

int covrexi_is_multi_kind_toggle(covrexT db, covrexScopeT scope)
{
    if (!scope || scope->type != COVREX_TOGGLE)
        return 0;
    int kind = 0;
    // The field of the record is used only if the call fails.
    if (covrex_GetToggleKind(db, scope, &kind) != 0)
        kind = static_cast<covrexToggleScope*>(scope)->toggleKind;
    return kind != 1 && kind != 8 ? 1 : 0;
}

// Bits are only added: with mask 0x60, 0x20 in the input and 0x40 on the item, both end up set.
// Bits outside the mask are not passed on.
void covrexi_merge_or_cover_flag(covrexT db, covrexScopeT scope, int coverindex,
                                 const covrexCoverDataT* input, uint32_t mask)
{
    if (!input)
        return;
    uint32_t have = covrex_GetCoverFlags(db, scope, coverindex);
    if ((input->flags | have) & mask)
        covrex_SetCoverFlag(db, scope, coverindex, (input->flags | have) & mask, 1);
}

int covrexi_merge_set_string_attr(covrexT db, covrexObjT obj, int coverindex, const char* key,
                                  const char* text)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = text;
    return covrex_AttrAdd(db, obj, coverindex, key, &v) == 0 ? 0 : -1;
}

// Starts at 100 entries and doubles, so a zeroed covrexIntStack is a valid empty stack. On -1 the
// stack is unchanged.
int covrexi_ctx_push_int(covrexIntStack* stack, int32_t value)
{
    if (!stack)
        return -1;
    if (stack->count >= stack->capacity) {
        int32_t grown = stack->capacity == 0 ? 100 : covrexi_capacity_plus(stack->capacity, stack->capacity);
        // Doubling stops at the 32-bit limit, so this catches a stack that can no longer grow.
        if (grown <= stack->count)
            return -1;
        // The result goes into a local first, because a failed realloc leaves the old block alive
        // and stack->data must still point to it.
        auto* data =
            static_cast<int32_t*>(std::realloc(stack->data, sizeof(int32_t) * static_cast<size_t>(grown)));
        if (!data)
            return -1;
        stack->data = data;
        stack->capacity = grown;
    }
    stack->data[stack->count++] = value;
    return 0;
}

// An empty or null stack gives 0, the same as a stored 0, so a caller that needs the difference
// checks count first.
int32_t covrexi_ctx_pop_int(covrexIntStack* stack)
{
    if (!stack || stack->count <= 0)
        return 0;
    return stack->data[--stack->count];
}

// Frees the block but not the stack object, and resets the fields, so the stack can be used or
// freed again.
void covrexi_int_stack_free(covrexIntStack* stack)
{
    if (!stack)
        return;
    std::free(stack->data);
    *stack = covrexIntStack{};
}

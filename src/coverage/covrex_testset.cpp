// The test-set coverage calculator.
//
// Collection walks the scopes once and keeps, per summary category, one hit mask per
// gradable item (copied, so the calculator does not depend on the database's buffers);
// "FEC" rows, six-bin toggles, assertions and covergroups keep the grouping their rules
// need. A summary lists the nonzero words of the test set once and tests each mask only
// against those words.
#include "coverage/covrex_attr.h"
#include "coverage/covrex_testset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"

namespace {

// Grades coverage for any chosen set of tests without going back to the database each time.
// covrexi_testset_new takes a base summary and runs collect, where visitScope decides whether a
// scope and its subtree count and visitItems files the items of those that do. Both store mask
// numbers, which index the shared masks list. covrexi_testset_summary then replays these records
// against one test mask and overwrites the graded categories of the base summary. It can be called
// repeatedly with different masks, but it uses scratch members of the calculator, so two calls
// must not overlap on the same one.
constexpr uint32_t kFlagQuad = 0x1000000;
constexpr uint32_t kScopeExcluded = 0xe00;
constexpr uint32_t kToggleCanonDerived = 0x10000;
constexpr int kNone = -1;

// Rows are graded in consecutive groups, of four when quad is set and of two otherwise, so their
// order matters. The two vectors run in parallel.
struct FecTable {
    int category;
    bool quad;
    std::vector<int> masks;      ///< one per row
    std::vector<bool> excluded;  ///< one per row
};

// Holds six entries in bin order. The position is the bin's identity when the toggle rule is
// applied.
struct ToggleRecord {
    int category;
    std::vector<int> masks;  ///< one per bin
    std::vector<bool> excluded;
    uint32_t flags = 0;  ///< the toggle scope's (its z-state rank)
};

// Holds mask numbers, with kNone for a bin that is absent or has no test mask. If an assertion has
// several bins of one kind, the last one counts.
struct AssertRecord {
    int category;
    int fail = kNone;
    int pass = kNone;
};

// A bin without a test mask is kept in bins as kNone, so it still counts as a bin that no test
// covers.
struct CvgPoint {
    int32_t weight = 1;
    std::vector<int> bins;
    int64_t implicitBins = 0;  ///< a cross whose bins are implicit: its bin count
};

/// A covergroup instance (graded on its own when instances are not merged).
struct CvgInstance {
    int32_t weight = 1;
    std::deque<CvgPoint> points;
};

// Only one of the two lists is filled: points when merged is true, instances when it is false.
struct CvgGroup {
    int32_t weight = 1;
    bool merged = true;  ///< graded by its type-level coverpoints and crosses
    std::deque<CvgPoint> points;
    std::deque<CvgInstance> instances;
};

/// Covered bins x 100 / bins of a coverpoint or cross; false when it has no bins.
template <typename Hit>
bool pointCoverage(const CvgPoint& p, Hit hit, int64_t* bins, int64_t* covered, double* percent)
{
    // An implicit cross may have only some of its bins stored, so the larger count is the divisor.
    // With 12 implicit bins and 3 stored ones, all hit, the result is 3 x 100 / 12 = 25 percent.
    int64_t n = std::max<int64_t>(p.implicitBins, static_cast<int64_t>(p.bins.size()));
    if (n <= 0)
        return false;
    int64_t hits = 0;
    for (int m : p.bins)
        hits += hit(m) ? 1 : 0;
    *bins += n;
    *covered += hits;
    *percent = static_cast<double>(hits) * 100.0 / static_cast<double>(n);
    // bins and covered are running sums over many points, whereas percent is for this point alone.
    // When false is returned, all three are unchanged.
    return true;
}

/// The weighted average of the coverpoints and crosses of a list.
template <typename Hit>
bool averageOf(const std::deque<CvgPoint>& points, Hit hit, int64_t* bins, int64_t* covered, double* percent)
{
    // A point without bins adds neither weight nor value. Weights 1 and 3 at 50 and 100 percent
    // give (50 + 300) / 4 = 87.5. A point of weight 0 leaves the average alone, though its bins
    // still enter the two counts.
    double w = 0.0, sum = 0.0;
    for (const CvgPoint& p : points) {
        double pc = 0.0;
        if (!pointCoverage(p, hit, bins, covered, &pc))
            continue;
        w += p.weight;
        sum += p.weight * pc;
    }
    // Also prevents a division by zero, when no point has bins or all the weights are 0.
    if (w <= 0.0)
        return false;
    *percent = sum / w;
    return true;
}

// Turns the 0-for-success result into true. When it is false, callers fall back on their own
// default.
bool attrInt(covrexT db, covrexObjT obj, const char* key, int64_t* value)
{
    return covrexi_attr_get_int_at(db, obj, -1, key, value) == 0;
}

// A scope for which covrexi_full gives nothing has the neutral weight 1.
int32_t weightOf(covrexScope* s)
{
    covrexFullScope* f = covrexi_full(s);
    return f ? f->weight : 1;
}

// Callback for covrexi_for_each_child; data must point to a vector of covrexScope pointers.
void pushChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

// The name must be exactly "FEC", and a table without a name is not one.
bool isFec(const covrexScope* s)
{
    return covrexi_is_expr_table(s) && s->name && std::strcmp(s->name, "FEC") == 0;
}

}  // namespace

// Everything up to toggleNames is filled while collecting and only read by a summary; the scratch
// members below it are set anew by each summary. masks only grows, so the mask numbers held in the
// other members stay valid.
struct TestSetCalc {
    covrexT db = nullptr;
    covrexScope* scope = nullptr;
    bool duMode = false;
    covrexSummaryT base{};
    std::vector<std::vector<uint8_t>> masks;  ///< every mask collected
    std::vector<std::vector<int>> lists;      ///< per category: mask numbers
    std::vector<FecTable> fec;
    std::vector<ToggleRecord> toggles;
    std::deque<AssertRecord> asserts;  ///< deques: records are pointed at while collecting
    std::deque<CvgGroup> groups;
    std::unordered_set<std::string> toggleNames;
    // summary scratch
    std::vector<int32_t> words;
    // Borrowed from the caller's test mask for the length of one summary call, not copied.
    const uint8_t* testBytes = nullptr;
    int32_t testLength = 0;

    // The numbers in this code are those used outside design units. They must go through here
    // before they index a list or a summary, because a design unit has other categories.
    int category(int c) const { return duMode ? covrexi_stats_du_category(c) : c; }

    // Returns the position of the copied mask, or kNone when the item has none. Numbers are stored
    // rather than pointers because appending can move the elements of masks.
    int keepMask(covrexScope* s, int index)
    {
        covrexTestMaskT m{};
        if (covrex_GetCoverTestMask(db, s, index, &m) != 0 || !m.bytes || m.bytecount <= 0)
            return kNone;
        masks.emplace_back(m.bytes, m.bytes + m.bytecount);
        return static_cast<int>(masks.size()) - 1;
    }

    // True when the item and the test set share at least one bit. Word w covers bytes 4w to 4w +
    // 3, and both lengths limit the comparison: for w = 2 and a mask of 9 bytes only byte 8 is
    // compared. Test words that are all zero are not in the list, as they could not match.
    bool hit(int mask) const
    {
        if (mask == kNone)
            return false;
        const std::vector<uint8_t>& m = masks[static_cast<size_t>(mask)];
        for (int32_t w : words) {
            size_t at = static_cast<size_t>(w) * 4;
            for (size_t k = at; k < at + 4 && k < m.size() && k < static_cast<size_t>(testLength); ++k)
                if (m[k] & testBytes[k])
                    return true;
        }
        return false;
    }

    void collect(covrexScope* start);
    bool visitScope(covrexScope* s, CvgGroup** group, CvgInstance** instance, CvgPoint** point);
    void visitItems(covrexScope* s, CvgPoint* point, AssertRecord* assertion);
};

// Returning false makes collect drop the scope's items and its whole subtree. The three pointers
// come in as inherited from the parent and go out as the scope's children and items should see
// them. Some scopes are recorded completely here and then return false so that they are not
// counted twice.
bool TestSetCalc::visitScope(covrexScope* s, CvgGroup** group, CvgInstance** instance, CvgPoint** point)
{
    uint64_t type = s->type;
    if (type == COVREX_TESTPLAN)
        return false;
    if (duMode && (type == COVREX_COVERGROUP || type == COVREX_COVER || type == COVREX_ASSERT))
        return false;
    if (covrexi_is_covergroup_family(type)) {
        int64_t ungradable = 0;
        if ((attrInt(db, s, "CVGUNGRADABLE", &ungradable) && ungradable != 0) || (s->flags & kScopeExcluded))
            return false;
    }
    if (type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(s);
        if (!duMode) {
            // When the whole database is graded, only toggles that carry this flag count. The name
            // check below is used for a start scope instead.
            if (!scope && !(s->flags & kToggleCanonDerived))
                return false;
            // Toggles that share a canonical name count once, and the first one reached by the
            // walk is kept. Without a canonical name the scope's own name is the key.
            if (scope) {
                const char* canon = nullptr;
                int kind = 0, direction = 0;
                covrex_GetToggleInfo(db, s, &canon, &kind, &direction);
                std::string key = canon ? canon : (s->name ? s->name : "");
                if (!toggleNames.insert(key).second)
                    return false;
            }
        }
        if (s->flags & kScopeExcluded)
            return false;
        // All six bins are taken here, because the toggle rule needs them together. Returning
        // false keeps visitItems from counting them again one by one.
        if (t->toggleKind == COVREX_TOGGLE_REG_SCALAR_EXT || t->toggleKind == COVREX_TOGGLE_SCALAR_EXT) {
            ToggleRecord r{category(13), {}, {}, s->flags};
            for (int i = 0; i < 6; ++i) {
                covrexCoverDataT d{};
                bool have = covrexi_cover_item_data(db, s, i, &d) == 0;
                // A bin that cannot be read still takes its place, as excluded and without a mask.
                // Skipping it would shift the later bins to wrong positions.
                r.excluded.push_back(!have || (d.flags & COVREX_FLAG_EXCLUDED) != 0);
                r.masks.push_back(have ? keepMask(s, i) : kNone);
            }
            toggles.push_back(std::move(r));
            return false;
        }
        return true;
    }
    // The table goes to category 28 or 30 as a whole. Returning false below keeps its rows out of
    // categories 9 and 11, where ordinary expression and condition bins are counted.
    if ((type == COVREX_EXPR || type == COVREX_COND) && isFec(s)) {
        FecTable f{category(type == COVREX_EXPR ? 28 : 30), false, {}, {}};
        int n = covrexi_scope_item_count(db, s);
        for (int i = 0; i < n; ++i) {
            covrexCoverDataT d{};
            if (covrexi_cover_item_data(db, s, i, &d) != 0)
                continue;
            // The first item decides the group size for the whole table.
            if (i == 0)
                f.quad = (d.flags & kFlagQuad) != 0;
            f.excluded.push_back((d.flags & COVREX_FLAG_EXCLUDED) != 0);
            f.masks.push_back(keepMask(s, i));
        }
        // This bit is tested on the scope, unlike kFlagQuad, which has the same value but is
        // tested on an item. A table that carries it is left out.
        if (!(s->flags & 0x1000000))
            fec.push_back(std::move(f));
        return false;
    }
    if (type == COVREX_ASSERT && (s->flags & kScopeExcluded))
        return false;
    if (type == COVREX_COVERGROUP) {
        int64_t merged = 1;
        groups.push_back(CvgGroup{});
        groups.back().weight = weightOf(s);
        // A missing attribute means merged. Only a stored 0 makes the covergroup graded by its
        // instances.
        groups.back().merged = !attrInt(db, s, "MERGEINSTANCES", &merged) || merged != 0;
        *group = &groups.back();
        *instance = nullptr;
        return true;
    }
    if (type == COVREX_COVERINSTANCE) {
        // Merged instances count through the type-level coverpoints; otherwise each
        // instance is graded by its own.
        if (!*group || (*group)->merged)
            return false;
        (*group)->instances.push_back(CvgInstance{weightOf(s), {}});
        *instance = &(*group)->instances.back();
        // The walk goes on into the instance, whose coverpoints and crosses then land in its own
        // list because instance is set.
        return true;
    }
    if ((type == COVREX_COVERPOINT || type == COVREX_CROSS) && *group) {
        std::deque<CvgPoint>* list = nullptr;
        if (*instance)
            list = &(*instance)->points;
        else if ((*group)->merged)
            list = &(*group)->points;
        else
            return false;  // type-level coverpoints of a covergroup graded by instance
        list->push_back(CvgPoint{weightOf(s), {}, 0});
        *point = &list->back();
        int64_t implicit = 0;
        // The count is taken only for a cross flagged as unstored and only when it is positive.
        // Any bins that do exist are still collected by visitItems.
        if (type == COVREX_CROSS && (s->flags & COVREX_SCOPE_CROSS_UNSTORED) &&
            attrInt(db, s, "#CROSSNUMBINS#", &implicit) && implicit > 0)
            (*point)->implicitBins = implicit;
    }
    return true;
}

void TestSetCalc::visitItems(covrexScope* s, CvgPoint* point, AssertRecord* assertion)
{
    int n = covrexi_scope_item_count(db, s);
    for (int i = 0; i < n; ++i) {
        covrexCoverDataT d{};
        if (covrexi_cover_item_data(db, s, i, &d) != 0)
            continue;
        // An item with an explicit weight of 0 is left out like an excluded one, so neither enters
        // the totals.
        if ((d.flags & COVREX_FLAG_EXCLUDED) || ((d.flags & COVREX_FLAG_HAS_WEIGHT) && d.weight == 0))
            continue;
        int c = -1;
        switch (d.type) {
        case COVREX_CVGBIN:
            // Covergroup bins stay out of the category lists because they are averaged by weight.
            // A bin met outside a recorded coverpoint or cross is ignored.
            if (point)
                point->bins.push_back(keepMask(s, i));
            continue;
        case COVREX_COVERBIN: c = 2; break;
        case COVREX_STMTBIN: c = 5; break;
        case COVREX_BRANCHBIN: c = 7; break;
        case COVREX_EXPRBIN: c = 9; break;
        case COVREX_CONDBIN: c = 11; break;
        case COVREX_TOGGLEBIN: c = 13; break;
        case COVREX_FSMBIN: c = (d.flags & COVREX_FLAG_FSM_TRANSITION) ? 17 : 15; break;
        case COVREX_ASSERTBIN:
            // The fail bin counts twice, in different ways: as an item of category 21 through the
            // push below, and as part of the assertion's verdict in category 32. Pass bins do the
            // same with category 20.
            c = 21;
            if (assertion)
                assertion->fail = keepMask(s, i);
            break;
        case COVREX_PASSBIN:
            c = 20;
            if (assertion)
                assertion->pass = keepMask(s, i);
            break;
        default: continue;
        }
        // kNone is pushed as well, so an item without a test mask adds to the total but is not
        // covered.
        lists[static_cast<size_t>(category(c))].push_back(keepMask(s, i));
    }
}

void TestSetCalc::collect(covrexScope* start)
{
    // The covergroup and instance travel with each waiting scope, so a subtree sees only those of
    // its own ancestors.
    struct Frame {
        covrexScope* scope;
        CvgGroup* group;
        CvgInstance* instance;
    };
    std::vector<Frame> stack;
    auto push = [&](covrexScope* s, CvgGroup* g, CvgInstance* i) { stack.push_back(Frame{s, g, i}); };
    if (start) {
        push(start, nullptr, nullptr);
    } else {
        std::vector<covrexScope*> tops;
        for (covrexScope* s = db->firstTop; s; s = s->next)
            tops.push_back(s);
        // Pushed in reverse so that the stack gives the scopes back in list order; children are
        // treated the same way below. The order matters because the first toggle of a canonical
        // name is the one kept.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it)
            push(*it, nullptr, nullptr);
    }
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        CvgGroup* group = f.group;
        CvgInstance* instance = f.instance;
        // Not part of the frame: a coverpoint or cross owns only the bins directly in its scope,
        // not those of its children.
        CvgPoint* point = nullptr;
        if (!visitScope(f.scope, &group, &instance, &point))
            continue;
        AssertRecord* assertion = nullptr;
        if (f.scope->type == COVREX_ASSERT) {
            // The record is added before its bins are known. If neither bin supplies a mask, the
            // summary leaves it out.
            asserts.push_back(AssertRecord{category(32)});
            assertion = &asserts.back();
        }
        visitItems(f.scope, point, assertion);
        std::vector<covrexScope*> children;
        covrexi_for_each_child(f.scope, pushChild, &children);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            push(*it, group, instance);
    }
}

// The caller owns the result and releases it with covrexi_testset_free. A NULL scope means the
// whole database.
TestSetCalc* covrexi_testset_new(covrexT db, covrexScopeT scopeHandle)
{
    if (!covrexi_handle_ok(db))
        return nullptr;
    auto calc = std::make_unique<TestSetCalc>();
    calc->db = db;
    calc->scope = static_cast<covrexScope*>(scopeHandle);
    // Must come before collect, which indexes these lists by category without growing them.
    calc->lists.resize(COVREX_SUMMARY_CATEGORIES);
    // The start scope or any of its ancestors being a design unit switches the mode. This has to
    // be settled before collect, which picks scopes and categories by it.
    for (covrexScope* s = calc->scope; s; s = s->parent)
        if (covrexi_is_du_type(s->type))
            calc->duMode = true;
    covrex_CalcCoverageSummary(db, scopeHandle, 1, &calc->base, nullptr);
    calc->collect(calc->scope);
    return calc.release();
}

// A NULL mask, or one without bytes, is an empty test set in which no item is hit; it is not an
// error. -1 is returned only for a missing calculator or output.
int covrexi_testset_summary(TestSetCalc* calc, const covrexTestMaskT* tests, covrexSummaryT* out)
{
    if (!calc || !out)
        return -1;
    *out = calc->base;
    calc->words.clear();
    calc->testBytes = tests ? tests->bytes : nullptr;
    calc->testLength = tests && tests->bytes ? tests->bytecount : 0;
    // Lists the four-byte words with a set bit, including a shorter last one. With 6 bytes of
    // which only byte 5 is nonzero, the list is just word 1, which stands for bytes 4 and 5.
    for (int32_t w = 0; w * 4 < calc->testLength; ++w) {
        bool nonzero = false;
        for (int32_t k = w * 4; k < w * 4 + 4 && k < calc->testLength; ++k)
            nonzero = nonzero || calc->testBytes[k] != 0;
        if (nonzero)
            calc->words.push_back(w);
    }
    std::vector<int64_t> total(COVREX_SUMMARY_CATEGORIES, 0), covered(COVREX_SUMMARY_CATEGORIES, 0);
    // Every category the calculator grades is filled, also when it collected nothing (an
    // empty category covers nothing); the others keep the base summary's entries.
    std::vector<bool> used(COVREX_SUMMARY_CATEGORIES, false);
    for (int c : {0, 2, 5, 7, 9, 11, 13, 15, 17, 20, 21, 28, 30, 32})
        used[static_cast<size_t>(calc->category(c))] = true;
    for (size_t c = 0; c < calc->lists.size(); ++c)
        for (int m : calc->lists[c]) {
            used[c] = true;
            ++total[c];
            covered[c] += calc->hit(m) ? 1 : 0;
        }
    for (const FecTable& f : calc->fec) {
        size_t c = static_cast<size_t>(f.category);
        used[c] = true;
        size_t n = f.quad ? 4 : 2;
        // Rows left over at the end that do not fill a group are not counted: five rows in pairs
        // give two groups.
        for (size_t first = 0; first + n <= f.masks.size(); first += n) {
            // An excluded row counts as met, so the rest of its group decides the result.
            auto ok = [&](size_t i) { return f.excluded[first + i] || calc->hit(f.masks[first + i]); };
            // A group with every row excluded is dropped from the total; by the rule above it
            // would otherwise count as covered.
            bool allExcluded = true;
            for (size_t i = 0; i < n; ++i)
                allExcluded = allExcluded && f.excluded[first + i];
            if (allExcluded)
                continue;
            ++total[c];
            // A group of four is covered by its outer pair or its inner pair. Hits in rows 1 and 2
            // are enough, while hits in rows 0 and 1 are not. A group of two needs both rows.
            bool sat = f.quad ? (ok(0) && ok(3)) || (ok(1) && ok(2)) : ok(0) && ok(1);
            covered[c] += sat ? 1 : 0;
        }
    }
    // Six-bin toggles go through the toggle coverage rule with their z-state rank.
    for (const ToggleRecord& t : calc->toggles) {
        size_t c = static_cast<size_t>(t.category);
        used[c] = true;
        bool hit[6] = {}, excl[6] = {};
        for (size_t i = 0; i < 6 && i < t.masks.size(); ++i) {
            hit[i] = calc->hit(t.masks[i]);
            excl[i] = t.excluded[i];
        }
        uint64_t points = 0, pointsCovered = 0;
        // The rule decides how many points the toggle is worth, so the totals grow by its results
        // rather than by one per toggle.
        covrexi_six_bin_toggle_points(t.flags, hit, excl, &points, &pointsCovered);
        total[c] += static_cast<int64_t>(points);
        covered[c] += static_cast<int64_t>(pointsCovered);
    }
    for (const AssertRecord& a : calc->asserts) {
        if (a.fail == kNone && a.pass == kNone)
            continue;
        size_t c = static_cast<size_t>(a.category);
        used[c] = true;
        ++total[c];
        // Covered means that the chosen tests hit the pass bin and not the fail bin. A fail bin
        // without a mask cannot spoil this, but a missing pass bin leaves the assertion uncovered.
        covered[c] += !calc->hit(a.fail) && calc->hit(a.pass) ? 1 : 0;
    }
    // Covergroups: each coverpoint or cross by its covered bins, each covergroup as the
    // weighted average of them, the category as the weighted average of the covergroups.
    // A covergroup graded by instance is the weighted average of its instances' averages.
    double groupWeight = 0.0, groupSum = 0.0;
    int64_t bins = 0, binsCovered = 0;
    auto hit = [calc](int m) { return calc->hit(m); };
    for (const CvgGroup& g : calc->groups) {
        double percent = 0.0;
        bool graded = false;
        if (g.merged) {
            graded = averageOf(g.points, hit, &bins, &binsCovered, &percent);
        } else {
            double w = 0.0, sum = 0.0;
            for (const CvgInstance& i : g.instances) {
                double pc = 0.0;
                if (!averageOf(i.points, hit, &bins, &binsCovered, &pc))
                    continue;
                w += i.weight;
                sum += i.weight * pc;
            }
            // Instances without gradable points were skipped, so a covergroup may end up with no
            // weight. It is then left out instead of counting as 0 percent.
            graded = w > 0.0;
            percent = graded ? sum / w : 0.0;
        }
        if (graded) {
            // Groups of weight 1 at 80 percent and weight 3 at 40 percent give (80 + 120) / 4 =
            // 50.
            groupWeight += g.weight;
            groupSum += g.weight * percent;
        }
    }
    for (size_t c = 0; c < used.size(); ++c) {
        if (!used[c])
            continue;
        out->cat[c].numItems = static_cast<int32_t>(total[c]);
        out->cat[c].numCovered = static_cast<int32_t>(covered[c]);
        out->cat[c].coverage =
            total[c] ? static_cast<double>(covered[c]) * 100.0 / static_cast<double>(total[c]) : 0.0;
    }
    // Has to follow the loop, which has just written zeros to category 0. The percentage is the
    // weighted average and need not equal covered bins over bins: two groups of weight 1, one with
    // 1 of 1 bins covered and one with 0 of 9, show 1 of 10 but 50 percent.
    if (!calc->duMode) {
        out->cat[0].numItems = static_cast<int32_t>(bins);
        out->cat[0].numCovered = static_cast<int32_t>(binsCovered);
        out->cat[0].coverage = groupWeight > 0.0 ? groupSum / groupWeight : 0.0;
    }
    return 0;
}

// The owning pointer deletes the calculator when it goes out of scope; NULL is accepted.
void covrexi_testset_free(TestSetCalc* calc) { std::unique_ptr<TestSetCalc> owned(calc); }

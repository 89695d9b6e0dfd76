// The test-set coverage calculator: covered counts per category for sets of tests against
// counting the masks one by one, the empty set, items without masks, a toggle seen under
// two instances, "FEC" pairs and covergroups.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_testset.h"

namespace {

// Masks below are packed into two bytes, which holds up to 16 tests. The literal 0xfff used for
// "all tests" also assumes 12, so both need changing along with this number.
constexpr int kTests = 12;

class CovrexTestSet : public ::testing::Test {
protected:
    covrexT db = nullptr;
    // The fixed seed gives the same masks and sets on every run. Adding or removing a draw shifts
    // all the later ones.
    std::mt19937 rng{7};
    /// Every statement, branch and toggle bin made: its scope, index and mask (-1 none).
    struct Made {
        covrexScopeT scope;
        int index;
        int category;
        uint32_t mask;  ///< bit t: test t hit it
        // When false, no mask was stored on the item. The mask field still holds the bits drawn
        // for it, so it must not be read without checking this first.
        bool hasMask;
    };
    std::vector<Made> made;

    void SetUp() override
    {
        // This state lives outside any one database, so it is cleared before the handle is made to
        // keep one test from affecting the next.
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        // One test record for each mask bit, added in order so that bit t stands for test "t"
        // followed by that number.
        for (int t = 0; t < kTests; ++t) {
            std::string name = "t" + std::to_string(t);
            ASSERT_NE(covrex_AddTest(db, nullptr, name.c_str(), 0, 0.0, nullptr, 0.0, nullptr, nullptr,
                                     nullptr, nullptr, 0, nullptr, nullptr),
                      nullptr);
        }
    }

    void TearDown() override
    {
        covrexi_free_handle(db);
        covrexi_reset_handle_state();
    }

    covrexScopeT instance(covrexScopeT parent, const char* name)
    {
        covrexSourceInfoT src{{0, 0}, 1, 0};
        static covrexScopeT du = nullptr;
        // Assigned on every call before it is used, so the static does not pass on a design unit
        // from an earlier test's database.
        du = covrex_CreateScope(db, nullptr, "work.m", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT s = covrex_CreateInstance(db, parent, name, &src, 1, 1, COVREX_INSTANCE, du, 0);
        EXPECT_NE(s, nullptr);
        return s;
    }

    // Each item has a count of 1 and a goal of 1, so by its count it is already hit. The
    // calculator must go by the masks instead: an item without one is expected to be uncovered.
    int item(covrexScopeT scope, uint64_t type, const char* name, int line, uint32_t flags = 0)
    {
        covrexCoverDataT d{};
        d.type = type;
        d.flags = COVREX_FLAG_IS_32BIT | flags;
        d.data.int64 = 1;
        d.goal = 1;
        d.weight = 1;
        covrexSourceInfoT src{{0, 0}, line, 0};
        int index = covrex_CreateNextCover(db, scope, name, &d, &src);
        EXPECT_GE(index, 0);
        return index;
    }

    void setMask(covrexScopeT scope, int index, uint32_t bits)
    {
        // Low byte first: test t is bit t % 8 of byte t / 8. The bits 0x5a5 become 0xa5 and 0x05.
        uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
        covrexTestMaskT m{bytes, kTests, 2};
        ASSERT_EQ(covrex_SetCoverTestMask(db, scope, index, &m), 0);
    }

    /// An item with a random mask (a quarter of them without one).
    void randomItem(covrexScopeT scope, uint64_t type, int category, const char* name, int line)
    {
        int index = item(scope, type, name, line);
        // Both draws are made whether or not the mask is used, so each item takes the same number
        // of random values.
        uint32_t bits = rng() & ((1u << kTests) - 1);
        bool has = rng() % 4 != 0;
        if (has)
            setMask(scope, index, bits);
        made.push_back({scope, index, category, bits, has});
    }

    covrexSummaryT summary(TestSetCalc* calc, uint32_t set)
    {
        // The set of tests is packed the same way as in setMask, so that bit t means the same test
        // on both sides.
        uint8_t bytes[2] = {static_cast<uint8_t>(set), static_cast<uint8_t>(set >> 8)};
        covrexTestMaskT m{bytes, kTests, 2};
        covrexSummaryT out{};
        EXPECT_EQ(covrexi_testset_summary(calc, &m, &out), 0);
        return out;
    }
};

TEST_F(CovrexTestSet, CoveredCountsFollowTheSelectedTests)
{
    covrexScopeT top = instance(nullptr, "top");
    for (int i = 0; i < 40; ++i)
        randomItem(top, COVREX_STMTBIN, 5, "s", 10 + i);
    covrexSourceInfoT src{{0, 0}, 5, 0};
    covrexScopeT br = covrex_CreateScope(db, top, "branch#1", &src, 1, 1, COVREX_BRANCH, 0);
    for (int i = 0; i < 10; ++i)
        randomItem(br, COVREX_BRANCHBIN, 7, "b", 5);
    // an excluded statement is never counted
    int excluded = item(top, COVREX_STMTBIN, "x", 99, 0x20);
    // Hit by every test but not entered in made. If it were counted, category 5 would show 41
    // items instead of 40, and one more covered item for each non-empty set.
    setMask(top, excluded, 0xfff);

    // Built after all items and masks are in place, then asked about every set in turn, so an
    // answer must not depend on the sets asked before it.
    TestSetCalc* calc = covrexi_testset_new(db, nullptr);
    ASSERT_NE(calc, nullptr);
    // The fixed sets are the empty one, a single test, all twelve and a mixture; twenty random
    // ones follow.
    std::vector<uint32_t> sets = {0, 1, 0xfff, 0x5a5};
    for (int i = 0; i < 20; ++i)
        sets.push_back(rng() & 0xfff);
    for (uint32_t set : sets) {
        covrexSummaryT s = summary(calc, set);
        for (int category : {5, 7}) {
            int total = 0, covered = 0;
            // The plain count to compare with: an item is covered when its mask and the set share
            // a test. Mask 0x6 and set 0x5 share bit 2, so that item counts. Items without a mask
            // add to the total alone.
            for (const Made& m : made)
                if (m.category == category) {
                    ++total;
                    covered += m.hasMask && (m.mask & set) ? 1 : 0;
                }
            EXPECT_EQ(s.cat[category].numItems, total) << category;
            EXPECT_EQ(s.cat[category].numCovered, covered) << category << " set " << set;
            if (set == 0) {
                EXPECT_EQ(s.cat[category].numCovered, 0);
            }
        }
    }
    covrexi_testset_free(calc);
}

TEST_F(CovrexTestSet, ToggleUnderTwoInstancesCountsOnce)
{
    covrexScopeT top = instance(nullptr, "top");
    covrexScopeT u1 = instance(top, "u1");
    covrexScopeT u2 = instance(top, "u2");
    // Both toggles are given the same full name, "top.a", under different instances, which makes
    // them one signal to the calculator.
    covrexScopeT a1 = covrex_CreateToggle(db, u1, "a", "top.a", 0, 0, 0);
    covrexScopeT a2 = covrex_CreateToggle(db, u2, "a", "top.a", 0, 0, 0);
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    int v1 = item(a1, COVREX_TOGGLEBIN, "ON", 0);
    int v2 = item(a2, COVREX_TOGGLEBIN, "ON", 0);
    setMask(a1, v1, 0x1);
    setMask(a2, v2, 0x2);
    // Starts from top, which holds both instances, where the other tests pass null. One item is
    // expected and not two, and test 0 alone covers it.
    TestSetCalc* calc = covrexi_testset_new(db, top);
    ASSERT_NE(calc, nullptr);
    covrexSummaryT s = summary(calc, 0x1);
    EXPECT_EQ(s.cat[13].numItems, 1);
    EXPECT_EQ(s.cat[13].numCovered, 1);
    covrexi_testset_free(calc);
}

TEST_F(CovrexTestSet, FecPairsAndCovergroups)
{
    covrexScopeT top = instance(nullptr, "top");
    covrexSourceInfoT src{{0, 0}, 5, 0};
    covrexScopeT ex = covrex_CreateScope(db, top, "expr#1", &src, 1, 1, COVREX_EXPR, 0);
    covrexScopeT fec = covrex_CreateScope(db, ex, "FEC", &src, 1, 1, COVREX_EXPR, 0);
    ASSERT_NE(fec, nullptr);
    // two pairs: (rows 0, 1) and (rows 2, 3)
    const uint32_t rows[4] = {0x1, 0x2, 0x4, 0x0};
    // Row i gets rows[i] as its mask: tests 0, 1 and 2 hit one row each and row 3 has an empty
    // mask. The four rows make two items in cat[28], because a pair is counted as one.
    for (int i = 0; i < 4; ++i)
        setMask(fec, item(fec, COVREX_EXPRBIN, ("r" + std::to_string(i)).c_str(), 5), rows[i]);
    covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
    covrexScopeT cp = covrex_CreateScope(db, cg, "cp", &src, 1, 2, COVREX_COVERPOINT, 0);
    ASSERT_NE(cp, nullptr);
    // Bin i is hit by test i alone, so each test added to the set covers one more bin and raises
    // the coverage by 25.
    for (int i = 0; i < 4; ++i)
        setMask(cp, item(cp, COVREX_CVGBIN, ("b" + std::to_string(i)).c_str(), 5), 1u << i);

    TestSetCalc* calc = covrexi_testset_new(db, nullptr);
    ASSERT_NE(calc, nullptr);
    struct Case {
        uint32_t set;
        int fecCovered;
        int bins;
        double cvg;
    } cases[] = {
        {0x0, 0, 0, 0.0},
        {0x1, 0, 1, 25.0},
        {0x3, 1, 2, 50.0},  // rows 0 and 1 both hit: the first pair is satisfied
        {0x7, 1, 3, 75.0},  // row 3 is never hit: the second pair never is
    };
    for (const Case& c : cases) {
        covrexSummaryT s = summary(calc, c.set);
        EXPECT_EQ(s.cat[28].numItems, 2) << c.set;
        EXPECT_EQ(s.cat[28].numCovered, c.fecCovered) << c.set;
        EXPECT_EQ(s.cat[0].numCovered, c.bins) << c.set;
        EXPECT_DOUBLE_EQ(s.cat[0].coverage, c.cvg) << c.set;
    }
    covrexi_testset_free(calc);
}

TEST_F(CovrexTestSet, CovergroupsGradedByInstanceOrByType)
{
    // cg: instances i1 (coverpoint of 2 bins) and i2 (coverpoint of 4 bins), type-level
    // coverpoint of 2 bins, and a cross whose 8 bins are implicit (two stored).
    covrexScopeT top = instance(nullptr, "top");
    covrexSourceInfoT src{{0, 0}, 5, 0};
    covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
    covrexScopeT tp = covrex_CreateScope(db, cg, "p", &src, 1, 2, COVREX_COVERPOINT, 0);
    // Both type-level bins are hit by test 0 and by test 1, so any non-empty set of the two gives
    // 100 at type level. The instance bins below are hit unevenly, which tells the two ways of
    // grading apart.
    for (int i = 0; i < 2; ++i)
        setMask(tp, item(tp, COVREX_CVGBIN, ("b" + std::to_string(i)).c_str(), 5), 0x3);
    covrexScopeT i1 = covrex_CreateScope(db, cg, "i1", &src, 1, 2, COVREX_COVERINSTANCE, 0);
    covrexScopeT i2 = covrex_CreateScope(db, cg, "i2", &src, 1, 2, COVREX_COVERINSTANCE, 0);
    covrexScopeT p1 = covrex_CreateScope(db, i1, "p", &src, 1, 2, COVREX_COVERPOINT, 0);
    covrexScopeT p2 = covrex_CreateScope(db, i2, "p", &src, 1, 2, COVREX_COVERPOINT, 0);
    ASSERT_NE(p2, nullptr);
    setMask(p1, item(p1, COVREX_CVGBIN, "b0", 5), 0x1);
    setMask(p1, item(p1, COVREX_CVGBIN, "b1", 5), 0x0);
    for (int i = 0; i < 4; ++i)
        setMask(p2, item(p2, COVREX_CVGBIN, ("b" + std::to_string(i)).c_str(), 5), 0x2);
    // A new calculator for each grade, so that it is built from the attributes and flags as they
    // stand at that moment.
    auto grade = [&](uint32_t set) {
        TestSetCalc* calc = covrexi_testset_new(db, nullptr);
        covrexSummaryT s = summary(calc, set);
        covrexi_testset_free(calc);
        return s;
    };
    struct Case {
        int merged;  // MERGEINSTANCES; -1 absent
        uint32_t set;
        int bins, covered;
        // By instance this is the mean of the instances and not covered over bins. Set 0x3 covers
        // 1 of 2 bins in i1 and 4 of 4 in i2, giving (50 + 100) / 2 = 75, although 5 of 6 bins
        // would be about 83.
        double cvg;
    } cases[] = {
        {-1, 0x1, 2, 2, 100.0},                        // type level only
        {1, 0x0, 2, 0, 0.0},    {0, 0x1, 6, 1, 25.0},  // by instance: (50 + 0) / 2
        {0, 0x2, 6, 4, 50.0},                          // (0 + 100) / 2
        {0, 0x3, 6, 5, 75.0},
    };
    for (const Case& c : cases) {
        // The attribute left by the previous case is removed first, so that -1 really tests its
        // absence.
        covrex_AttrRemove(db, cg, -1, "MERGEINSTANCES");
        if (c.merged >= 0) {
            covrexAttrValueT v{};
            v.type = COVREX_ATTR_INT;
            v.u.ivalue = c.merged;
            ASSERT_EQ(covrex_AttrAdd(db, cg, -1, "MERGEINSTANCES", &v), 0);
        }
        covrexSummaryT s = grade(c.set);
        EXPECT_EQ(s.cat[0].numItems, c.bins) << c.merged << " " << c.set;
        EXPECT_EQ(s.cat[0].numCovered, c.covered) << c.merged << " " << c.set;
        EXPECT_DOUBLE_EQ(s.cat[0].coverage, c.cvg) << c.merged << " " << c.set;
    }
    // A cross with implicit bins counts all of them, stored or not.
    covrex_AttrRemove(db, cg, -1, "MERGEINSTANCES");
    char* names[] = {const_cast<char*>("p"), const_cast<char*>("p")};
    covrexScopeT x = covrex_CreateCrossByName(db, cg, "x", &src, 1, 2, 2, names);
    ASSERT_NE(x, nullptr);
    // Two of the cross bins are stored, one hit by test 0 and the other by test 1. The flag and
    // the attribute below make the calculator work with 8 bins instead of these two.
    setMask(x, item(x, COVREX_CVGBIN, "<b0,b0>", 5), 0x1);
    setMask(x, item(x, COVREX_CVGBIN, "<b1,b1>", 5), 0x2);
    static_cast<covrexScope*>(x)->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    covrexAttrValueT n{};
    n.type = COVREX_ATTR_INT;
    n.u.ivalue = 8;
    ASSERT_EQ(covrex_AttrAdd(db, x, -1, "#CROSSNUMBINS#", &n), 0);
    covrexSummaryT s = grade(0x1);
    // 2 coverpoint bins and 8 cross bins make 10. Test 0 covers both coverpoint bins and one cross
    // bin, so 3 are covered. The coverage averages the two parts, 100 and 1/8 = 12.5, which is
    // 56.25 and not 30.
    EXPECT_EQ(s.cat[0].numItems, 10);
    EXPECT_EQ(s.cat[0].numCovered, 3);
    EXPECT_DOUBLE_EQ(s.cat[0].coverage, (100.0 + 12.5) / 2);
}

TEST_F(CovrexTestSet, SixBinTogglesFollowTheirZStateRank)
{
    // Bins h_l, l_h, l_z, z_l, h_z, z_h; test 0 hits h_l and l_h, test 1 hits h_l and l_z.
    covrexScopeT top = instance(nullptr, "top");
    covrexScopeT t = covrex_CreateToggle(db, top, "bz", nullptr, 0, 5, 0);
    ASSERT_NE(t, nullptr);
    const char* bins[] = {"toggle_h_l", "toggle_l_h", "toggle_l_z", "toggle_z_l", "toggle_h_z", "toggle_z_h"};
    const uint32_t hits[] = {0x3, 0x1, 0x2, 0x0, 0x0, 0x0};
    for (int i = 0; i < 6; ++i)
        setMask(t, item(t, COVREX_TOGGLEBIN, bins[i], 0), hits[i]);
    // The number of points can depend on the set as well as on the flag: with 0x100000, test 0
    // gives 2 points and test 1 gives 3. Test 1 hits h_l and l_z, so in each of its cases one edge
    // and one z point, pair or bin are covered, which makes 2.
    struct Case {
        uint32_t rankFlag;
        uint32_t set;
        int points, covered;
    } cases[] = {
        {0x100000, 0x1, 2, 2},  // both edges and no z bin: the two edges alone
        {0x100000, 0x2, 3, 2},  // the edges and one z point
        {0x200000, 0x2, 4, 2},  // the edges and two z pairs
        {0, 0x2, 6, 2},         // every bin
        {0, 0x0, 6, 0},
    };
    for (const Case& c : cases) {
        // The flags are replaced and not added to, so the rank of the previous case does not
        // linger. The calculator is built after this line in order to see them.
        static_cast<covrexScope*>(t)->flags = 0x10000 | c.rankFlag;
        TestSetCalc* calc = covrexi_testset_new(db, nullptr);
        ASSERT_NE(calc, nullptr);
        covrexSummaryT s = summary(calc, c.set);
        EXPECT_EQ(s.cat[13].numItems, c.points) << c.rankFlag << " " << c.set;
        EXPECT_EQ(s.cat[13].numCovered, c.covered) << c.rankFlag << " " << c.set;
        covrexi_testset_free(calc);
    }
}

}  // namespace

// Sparse crosses: attaching and reading a cross expression, the implied bins listed for
// a cross that stores only its hit bins, and making them real (all, one, none to do).
#include "covrex_attr_support.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_msg_capture.h"
#include "coverage/covrex_sparse.h"

namespace covtest {
namespace {

// Checks how a cross behaves when it stores only its hit bins and the remaining combinations are
// merely implied. Each test starts from one covergroup with a six-bin point and a four-bin point,
// so a full cross has 24 combinations. The sparse helper stores the chosen bins and then marks the
// cross as incomplete, and the other helpers list what a walk returns or capture printed text.
// Whether walks and lookups reach implied bins depends on a switch kept in the database, so tests
// that turn it on turn it off again. Tests then turn implied bins into stored ones and check that
// counts, positions and names stay consistent.
class CovrexSparse : public CovrexParts {
protected:
    covrexScope* cg = nullptr;
    covrexScope* x = nullptr;
    covrexScope* y = nullptr;

    // The base SetUp runs first because the covergroup goes under the inherited top scope. Both
    // points must exist before sparse() hands them to covrex_CreateCross.
    void SetUp() override
    {
        CovrexParts::SetUp();
        cg = scope(top, "cg", COVREX_COVERGROUP);
        x = point("x", 6);
        y = point("y", 4);
    }

    // Names each bin after the point plus an index from 0, so six bins of x run from x0 to x5.
    // Cross bin names such as <x5,y3> are made of these names, so the expected lists depend on
    // them.
    covrexScope* point(const char* name, int bins)
    {
        covrexScope* p = scope(cg, name, COVREX_COVERPOINT);
        for (int i = 0; i < bins; ++i)
            bin(p, (std::string(name) + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
        return p;
    }

    /// A sparse cross of x and y holding the hit bins named.
    covrexScope* sparse(const char* name, const std::vector<std::string>& hit)
    {
        // The order here fixes the order inside the bin names: x first, then y.
        covrexScope* points[] = {x, y};
        covrexScope* c = covrex_CreateCross(db, cg, name, nullptr, 1, 0, 2, points);
        EXPECT_NE(c, nullptr);
        // Stored bins get count 3, which tells them apart from implied ones, whose count reads 0.
        for (const std::string& h : hit)
            bin(c, h.c_str(), COVREX_CVGBIN, 3);
        // This flag is what gives the cross implied bins. With it cleared,
        // covrexi_implied_bin_count answers -1 and walks list the stored bins only.
        c->flags |= COVREX_SCOPE_CROSS_UNSTORED;
        return c;
    }

    // Walks from index -1 with a mask of all bits set, so no bin type is filtered out. With the
    // switch on, the result also holds the implied bins of a sparse cross.
    std::vector<std::string> items(covrexScope* s)
    {
        std::vector<std::string> out;
        int index = -1;
        while (covrex_NextCoverInScope(db, s, &index, -1))
            out.emplace_back(covrexi_cover_item_name(db, s, index));
        return out;
    }

    // Runs body between the start and end of the capture, so only what it prints is returned. The
    // text is copied into a std::string before dstrFree releases the buffer.
    std::string printed(const std::function<void()>& body)
    {
        dstr out;
        dstrInit(&out);
        covrexi_capture_begin(&out);
        body();
        covrexi_capture_end();
        std::string text = dstrValue(&out);
        dstrFree(&out);
        return text;
    }
};

TEST_F(CovrexSparse, ExpressionsBelongToCrossesOnly)
{
    covrexScope* c = sparse("c", {});
    covrexExprT e = covrex_NewExprName(db, "x");
    // A new cross has no expression, and asking for it gives null.
    EXPECT_EQ(covrex_GetExpr(db, c, -1), nullptr);
    EXPECT_EQ(covrex_ExprAdd(db, c, -1, e), 0);
    EXPECT_EQ(covrex_GetExpr(db, c, -1), e);

    // The same expression is offered to a coverpoint, so only the kind of scope can be the reason
    // for the refusal.
    std::string text = printed([&] { EXPECT_EQ(covrex_ExprAdd(db, x, -1, e), -1); });
    EXPECT_NE(text.find("** Function covrex_ExprAdd is now only supported for cross scopes."),
              std::string::npos)
        << text;
    // A cover index on a cross in memory is refused the same way; no cross is no target.
    printed([&] { EXPECT_EQ(covrex_ExprAdd(db, c, 0, e), -1); });
    printed([&] { EXPECT_EQ(covrex_ExprAdd(db, nullptr, -1, e), -1); });
    // None of the three refused calls replaced the expression attached first.
    EXPECT_EQ(covrex_GetExpr(db, c, -1), e);

    text = printed([&] { EXPECT_EQ(covrex_GetExpr(db, x, -1), nullptr); });
    EXPECT_NE(text.find("** Function covrex_GetExpr is now only supported for cross userbin objects."),
              std::string::npos)
        << text;
    // Earlier refusals may have left reports, so the list is emptied to make the null scope
    // account for exactly one.
    reports().clear();
    EXPECT_EQ(covrex_GetExpr(db, nullptr, -1), nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6825);
}

TEST_F(CovrexSparse, ImpliedBinsAreTheCombinationsNotStored)
{
    // x0..x5 crossed with y0..y3: 24 combinations, ten of them stored (hit), fourteen
    // implied.
    std::vector<std::string> hit;
    // Gives <x0,y0> to <x4,y1>. x5 gets no hit bin at all, so all four of its pairs are implied.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j)
            hit.push_back("<x" + std::to_string(i) + ",y" + std::to_string(j) + ">");
    covrexScope* c = sparse("c", hit);
    EXPECT_EQ(covrexi_implied_bin_count(db, c), 14);
    // With no name and index -1 the call answers the first implied bin. <x0,y0> and <x0,y1> are
    // stored, so that is <x0,y2>.
    const covrexImpliedBin* first = covrexi_implied_bin(db, c, nullptr, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "<x0,y2>");
    EXPECT_EQ(first->data.type, COVREX_CVGBIN);
    EXPECT_EQ(first->data.data.int64, 0u);
    // A name takes precedence over the index: position 3 of the implied bins is <x1,y3>, yet
    // <x5,y1> comes back.
    const covrexImpliedBin* named = covrexi_implied_bin(db, c, "<x5,y1>", 3);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "<x5,y1>");
    // Fourteen implied bins have indexes 0 to 13, so 13 is the last one and 14 is past the end.
    EXPECT_NE(covrexi_implied_bin(db, c, nullptr, 13), nullptr);
    EXPECT_EQ(covrexi_implied_bin(db, c, nullptr, 14), nullptr);
    // Stored bins and names outside the cross are not implied.
    EXPECT_EQ(covrexi_implied_bin(db, c, "<x0,y0>", -1), nullptr);
    EXPECT_EQ(covrexi_implied_bin(db, c, "<x9,y0>", -1), nullptr);
    // A complete cross has none.
    c->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;
    // A complete cross answers -1 instead of 0, so a caller can tell it from a sparse cross.
    EXPECT_EQ(covrexi_implied_bin_count(db, c), -1);
    EXPECT_EQ(covrexi_implied_bin(db, c, nullptr, -1), nullptr);
}

TEST_F(CovrexSparse, UnsparseMakesAllOrOneBin)
{
    // <x1,y1> has y1, which the expression below takes out of the cross. Being stored already, it
    // stays listed and adds one to the later counts.
    covrexScope* c = sparse("c", {"<x1,y1>"});
    // Only pairs with y2 or y3 are in the cross.
    covrex_ExprAdd(db, c, -1,
                   covrex_NewExprBinary(db, COVREX_EXPR_OP_OR, covrex_NewExprIdentifier(db, "y", "y0"),
                                        covrex_NewExprIdentifier(db, "y", "y1")));
    // The value 4 comes back as the goal of the bins made real further down.
    covrexAttrValueT atLeast{};
    atLeast.type = COVREX_ATTR_INT;
    atLeast.u.ivalue = 4;
    covrex_AttrAdd(db, c, -1, "ATLEAST", &atLeast);

    // One bin: made once, the cross stays sparse.
    EXPECT_EQ(covrexi_unsparse_cross_bin(db, c, "<x2,y3>"), 0);
    // The second call for the same bin succeeds and adds no duplicate.
    EXPECT_EQ(covrexi_unsparse_cross_bin(db, c, "<x2,y3>"), 0);
    EXPECT_EQ(items(c), (std::vector<std::string>{"<x1,y1>", "<x2,y3>"}));
    EXPECT_TRUE(c->flags & COVREX_SCOPE_CROSS_UNSTORED);
    // The list of implied bins follows.
    EXPECT_EQ(covrexi_implied_bin_count(db, c), 11);

    // All of them: one item per combination, the cross complete.
    EXPECT_EQ(covrexi_unsparse_cross_all(db, c), 0);
    // Twelve pairs have y2 or y3. <x2,y3> is already stored, so eleven are added to the two stored
    // bins, giving 13.
    std::vector<std::string> got = items(c);
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[0], "<x1,y1>");
    EXPECT_FALSE(c->flags & COVREX_SCOPE_CROSS_UNSTORED);
    covrexCoverDataT d{};
    // The bin is looked up by name, so this check doesn't depend on where the new bins were
    // placed.
    const int made = covrex_MatchCoverInScope(db, c, "<x5,y2>");
    ASSERT_GE(made, 0);
    ASSERT_EQ(covrex_GetCoverData(db, c, made, nullptr, &d, nullptr), 0);
    EXPECT_EQ(d.type, COVREX_CVGBIN);
    EXPECT_EQ(d.data.int64, 0u);
    EXPECT_EQ(d.goal, 4);
    // Complete now: nothing more to do.
    EXPECT_EQ(covrex_UnsparseCross(db, c, nullptr), 0);
    EXPECT_EQ(items(c).size(), 13u);
    // The answer follows the partly-expanded flag alone for a cross, not the fact that bins were
    // made real. A coverpoint gives 0.
    EXPECT_EQ(covrexi_is_partly_expanded_cross(db, c), 0);
    c->flags |= COVREX_SCOPE_CROSS_PARTLY_EXPANDED;
    EXPECT_EQ(covrexi_is_partly_expanded_cross(db, c), 1);
    EXPECT_EQ(covrexi_is_partly_expanded_cross(db, x), 0);
}

TEST_F(CovrexSparse, UnsparseRefusesStreamsAndBadHandles)
{
    covrexScope* c = sparse("c", {});
    reports().clear();
    EXPECT_EQ(covrex_UnsparseCross(nullptr, c, nullptr), -1);
    // The mode is changed by hand on an in-memory database and put back before the next ASSERT can
    // leave the test, so later calls see the real mode.
    const int32_t mode = db->mode;
    db->mode = COVREX_MODE_READ_STREAM;
    EXPECT_EQ(covrex_UnsparseCross(db, c, nullptr), -1);
    db->mode = mode;
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].msgno, 6804);
    EXPECT_EQ(reports()[1].msgno, 6810);
    // A refused call adds no bins. The listing is done after the mode has been restored.
    EXPECT_TRUE(items(c).empty());
}

/// Ten hit bins of x0..x4 with y0 and y1; the other fourteen of the 24 combinations are
/// implied, in byte order.
std::vector<std::string> tenHit()
{
    std::vector<std::string> hit;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j)
            hit.push_back("<x" + std::to_string(i) + ",y" + std::to_string(j) + ">");
    return hit;
}

// Row x5 gives four names and the rows x0 to x4 give two each, so 4 + 5 * 2 = 14. Single-digit
// indexes make the loop order the same as byte order.
std::vector<std::string> fourteenImplied()
{
    std::vector<std::string> out;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            if (i == 5 || j >= 2)
                out.push_back("<x" + std::to_string(i) + ",y" + std::to_string(j) + ">");
    return out;
}

TEST_F(CovrexSparse, ListingReachesImpliedBinsAfterTheStoredOnesWhileTheSwitchIsOn)
{
    std::vector<std::string> all;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            all.push_back("<x" + std::to_string(i) + ",y" + std::to_string(j) + ">");
    // Stored bins come first and the implied ones follow, so the whole list isn't sorted: <x4,y1>
    // is followed by <x0,y2>.
    std::vector<std::string> tenThenImplied = tenHit();
    for (const std::string& n : fourteenImplied())
        tenThenImplied.push_back(n);
    // One cross per case. sparseFlag false makes it complete, autoBins is the value given to the
    // switch, and want is the exact listing, order included.
    struct Case {
        const char* what;
        std::vector<std::string> hit;
        bool sparseFlag;
        int autoBins;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"sparse, switch on", tenHit(), true, 1, tenThenImplied},
        {"sparse, switch off", tenHit(), true, 0, tenHit()},
        {"sparse, nothing hit", {}, true, 1, all},
        {"sparse, every bin stored", all, true, 1, all},
        {"complete cross", tenHit(), false, 1, tenHit()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All five crosses live in the same covergroup, so each gets its own name, c0 to c4.
        covrexScope* cross = sparse(("c" + std::to_string(n++)).c_str(), c.hit);
        if (!c.sparseFlag)
            cross->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;
        // Set in each round, so no case inherits the switch from the one before.
        covrex_SetIterateAllCrossAutoBins(db, c.autoBins);
        EXPECT_EQ(items(cross), c.want);
        // Bins of other kinds are not implied: a mask without CVGBIN sees none of them.
        int index = -1;
        EXPECT_EQ(covrex_NextCoverInScope(db, cross, &index, static_cast<int64_t>(COVREX_IGNOREBIN)), 0);
    }
    covrex_SetIterateAllCrossAutoBins(db, 0);
}

TEST_F(CovrexSparse, ImpliedBinsAreFoundByIndexAndByName)
{
    covrexScope* c = sparse("c", tenHit());
    static_cast<covrexCrossScope*>(c)->options[0] = 3;  // the cross's at-least value
    covrex_SetIterateAllCrossAutoBins(db, 1);
    const std::vector<std::string> implied = fourteenImplied();
    struct Case {
        int index;
        const char* name;  ///< expected name; NULL: no item there
    };
    // Both sides of each boundary: 0 and 9 are the first and last stored bins, 10 and 23 the first
    // and last implied ones, and 24 is past the end.
    const Case byIndex[] = {
        {0, "<x0,y0>"}, {9, "<x4,y1>"}, {10, "<x0,y2>"}, {11, "<x0,y3>"}, {23, "<x5,y3>"}, {24, nullptr},
    };
    for (const Case& k : byIndex) {
        SCOPED_TRACE(k.index);
        char* name = nullptr;
        covrexCoverDataT d{};
        covrexSourceInfoT src{};
        int rc = covrex_GetCoverData(db, c, k.index, &name, &d, &src);
        // Past the end the calls fail in different ways: the data and flag calls give -1, while
        // the type call gives 0.
        if (!k.name) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(covrex_GetCoverType(db, c, k.index), 0u);
            EXPECT_EQ(covrex_GetCoverFlag(db, c, k.index, 0x1), -1);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_STREQ(name, k.name);
        EXPECT_STREQ(covrexi_cover_item_name(db, c, k.index), k.name);
        EXPECT_EQ(covrex_GetCoverType(db, c, k.index), COVREX_CVGBIN);
        // Name and index must lead to each other for stored and implied bins alike, so an index
        // from a lookup can be used in the other calls.
        EXPECT_EQ(covrex_MatchCoverInScope(db, c, k.name), k.index);
        if (k.index >= 10) {
            // Implied: never hit, the cross's at-least value as goal, a 32-bit count.
            EXPECT_EQ(d.data.int64, 0u);
            EXPECT_EQ(d.goal, 3);
            // The data record carries the extra bits 0x18, which covrex_GetCoverFlags leaves out
            // for the same bin.
            EXPECT_EQ(d.flags, 0x1u | 0x18u);
            EXPECT_EQ(covrex_GetCoverFlags(db, c, k.index), 0x1u);
        } else {
            EXPECT_EQ(d.data.int64, 3u);
        }
    }
    // Names that are neither stored nor implied.
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "<x9,y0>"), -1);
    // x0 is a bin of the point, not a combination, so the cross doesn't know it.
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "x0"), -1);
    // An implied bin is no stored item: changing it is refused and changes nothing.
    EXPECT_EQ(covrex_SetCoverCount(db, c, 10, 5), -1);
    EXPECT_EQ(covrex_IncrementCover(db, c, 10, 1), -1);
    covrexCoverDataT d{};
    ASSERT_EQ(covrex_GetCoverData(db, c, 10, nullptr, &d, nullptr), 0);
    EXPECT_EQ(d.data.int64, 0u);

    // With the switch off, the implied bins are out of reach.
    covrex_SetIterateAllCrossAutoBins(db, 0);
    // Ten bins are stored, so index 10 is already past the end once the switch is off.
    EXPECT_EQ(covrex_GetCoverData(db, c, 10, nullptr, &d, nullptr), -1);
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "<x0,y2>"), -1);
    // Stored bins keep their index whatever the switch says: <x1,y1> is at 1 * 2 + 1 = 3.
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "<x1,y1>"), 3);
}

TEST_F(CovrexSparse, StoringBinsMovesThemOutOfTheImpliedOnes)
{
    covrexScope* c = sparse("c", tenHit());
    covrex_SetIterateAllCrossAutoBins(db, 1);
    // This first walk makes the list of implied bins, so the next step tests a list that must
    // follow a change.
    ASSERT_EQ(items(c).size(), 24u);
    // A hit bin stored after the list was made is listed once, among the stored bins.
    bin(c, "<x5,y0>", COVREX_CVGBIN, 1);
    std::vector<std::string> got = items(c);
    ASSERT_EQ(got.size(), 24u);
    // The new bin takes index 10, right after the ten stored ones. The total stays 24 because one
    // implied bin has gone.
    EXPECT_EQ(got[10], "<x5,y0>");
    EXPECT_EQ(std::count(got.begin(), got.end(), "<x5,y0>"), 1);
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "<x5,y0>"), 10);

    // One bin made real: found among the stored bins; the rest stay implied after them.
    ASSERT_EQ(covrex_UnsparseCross(db, c, "<x2,y3>"), 0);
    got = items(c);
    ASSERT_EQ(got.size(), 24u);
    EXPECT_EQ(got[11], "<x2,y3>");
    EXPECT_EQ(covrex_MatchCoverInScope(db, c, "<x2,y3>"), 11);
    // A bin made real has both bits of 0x40001 set. For an implied bin covrex_GetCoverFlags
    // answers just 0x1.
    EXPECT_EQ(covrex_GetCoverFlags(db, c, 11) & 0x40001u, 0x40001u);
    // Twelve bins are stored by now, which leaves 24 - 12 = 12 implied.
    EXPECT_EQ(covrexi_implied_bin_count(db, c), 12);

    // All made real while the switch is on: every combination once, all stored.
    ASSERT_EQ(covrex_UnsparseCross(db, c, nullptr), 0);
    got = items(c);
    ASSERT_EQ(got.size(), 24u);
    // std::unique only finds equal neighbours, so a copy is sorted first. If its result is the end
    // of the list, no name occurs twice.
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Indexes 0 to 10 hold the bins stored through bin(). From 11 on the bins were made real by
    // covrex_UnsparseCross.
    for (int i = 11; i < 24; ++i)
        EXPECT_EQ(covrex_GetCoverFlags(db, c, i) & 0x40001u, 0x40001u) << i;
    EXPECT_EQ(covrex_GetCoverData(db, c, 24, nullptr, nullptr, nullptr), -1);
    covrex_SetIterateAllCrossAutoBins(db, 0);
}

TEST_F(CovrexSparse, PathWalksListTheImpliedBinsOfCrossesAndTheirNamesakesInInstances)
{
    covrexScope* c = sparse("c", tenHit());
    (void)c;
    // The instance gets its own points and its own cross, also named c. Only the path tells the
    // two crosses apart.
    covrexScope* inst = scope(cg, "i0", COVREX_COVERINSTANCE);
    covrexScope* ix = scope(inst, "x", COVREX_COVERPOINT);
    covrexScope* iy = scope(inst, "y", COVREX_COVERPOINT);
    for (int i = 0; i < 6; ++i)
        bin(ix, ("x" + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
    for (int i = 0; i < 4; ++i)
        bin(iy, ("y" + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
    covrexScope* points[] = {ix, iy};
    covrexScope* ic = covrex_CreateCross(db, inst, "c", nullptr, 1, 0, 2, points);
    ASSERT_NE(ic, nullptr);
    // One stored bin leaves 23 implied ones in the instance's cross.
    bin(ic, "<x0,y0>", COVREX_CVGBIN, 1);
    ic->flags |= COVREX_SCOPE_CROSS_UNSTORED;

    // Collects the bin names met by a path walk. The callback is static because the walk takes a
    // plain function, so the object comes in through the user pointer. Calls for other reasons are
    // skipped without ending the walk.
    struct Seen {
        std::vector<std::string> names;
        static int cb(void* user, covrexCBDataT* d)
        {
            if (d->reason == COVREX_REASON_CVBIN)
                static_cast<Seen*>(user)->names.emplace_back(
                    covrexi_cover_item_name(d->db, static_cast<covrexScope*>(d->obj), d->coverindex));
            return COVREX_SCAN_CONTINUE;
        }
    };
    const uint64_t all = ~0ull;
    covrex_SetIterateAllCrossAutoBins(db, 1);
    Seen typeLevel;
    covrex_PathCallBack(db, 0, "top/cg/c/*x5*", nullptr, all, 0, COVREX_CVGBIN, Seen::cb, &typeLevel);
    // No x5 bin is stored at type level, so the four matches are all implied and show that the
    // pattern is applied to implied names too.
    EXPECT_EQ(typeLevel.names, (std::vector<std::string>{"<x5,y0>", "<x5,y1>", "<x5,y2>", "<x5,y3>"}));
    Seen inInstance;
    covrex_PathCallBack(db, 0, "top/cg/i0/c/*", nullptr, all, 0, COVREX_CVGBIN, Seen::cb, &inInstance);
    ASSERT_EQ(inInstance.names.size(), 24u);
    EXPECT_EQ(inInstance.names[0], "<x0,y0>");
    // Index 0 is the stored bin, so the implied ones start with <x0,y1>.
    EXPECT_EQ(inInstance.names[1], "<x0,y1>");
    covrex_SetIterateAllCrossAutoBins(db, 0);
    Seen off;
    covrex_PathCallBack(db, 0, "top/cg/i0/c/*", nullptr, all, 0, COVREX_CVGBIN, Seen::cb, &off);
    EXPECT_EQ(off.names, (std::vector<std::string>{"<x0,y0>"}));
}

}  // namespace
}  // namespace covtest

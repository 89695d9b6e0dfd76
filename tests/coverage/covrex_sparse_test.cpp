// Sparse crosses: attaching and reading a cross expression, the implied bins listed for
// a cross that stores only its hit bins, and making them real (all, one, none to do).
#include "covrex_attr_support.h"

#include <functional>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_msg_capture.h"
#include "coverage/covrex_sparse.h"

namespace covtest {
namespace {

class CovrexSparse : public CovrexParts {
protected:
    covrexScope* cg = nullptr;
    covrexScope* x = nullptr;
    covrexScope* y = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        cg = scope(top, "cg", COVREX_COVERGROUP);
        x = point("x", 6);
        y = point("y", 4);
    }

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
        covrexScope* points[] = {x, y};
        covrexScope* c = covrex_CreateCross(db, cg, name, nullptr, 1, 0, 2, points);
        EXPECT_NE(c, nullptr);
        for (const std::string& h : hit)
            bin(c, h.c_str(), COVREX_CVGBIN, 3);
        c->flags |= COVREX_SCOPE_CROSS_UNSTORED;
        return c;
    }

    std::vector<std::string> items(covrexScope* s)
    {
        std::vector<std::string> out;
        int index = -1;
        while (covrex_NextCoverInScope(db, s, &index, -1))
            out.emplace_back(covrexi_cover_item_name(db, s, index));
        return out;
    }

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
    EXPECT_EQ(covrex_GetExpr(db, c, -1), nullptr);
    EXPECT_EQ(covrex_ExprAdd(db, c, -1, e), 0);
    EXPECT_EQ(covrex_GetExpr(db, c, -1), e);

    std::string text = printed([&] { EXPECT_EQ(covrex_ExprAdd(db, x, -1, e), -1); });
    EXPECT_NE(text.find("** Function covrex_ExprAdd is now only supported for cross scopes."),
              std::string::npos)
        << text;
    // A cover index on a cross in memory is refused the same way; no cross is no target.
    printed([&] { EXPECT_EQ(covrex_ExprAdd(db, c, 0, e), -1); });
    printed([&] { EXPECT_EQ(covrex_ExprAdd(db, nullptr, -1, e), -1); });
    EXPECT_EQ(covrex_GetExpr(db, c, -1), e);

    text = printed([&] { EXPECT_EQ(covrex_GetExpr(db, x, -1), nullptr); });
    EXPECT_NE(text.find("** Function covrex_GetExpr is now only supported for cross userbin objects."),
              std::string::npos)
        << text;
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
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j)
            hit.push_back("<x" + std::to_string(i) + ",y" + std::to_string(j) + ">");
    covrexScope* c = sparse("c", hit);
    EXPECT_EQ(covrexi_implied_bin_count(db, c), 14);
    const covrexImpliedBin* first = covrexi_implied_bin(db, c, nullptr, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "<x0,y2>");
    EXPECT_EQ(first->data.type, COVREX_CVGBIN);
    EXPECT_EQ(first->data.data.int64, 0u);
    const covrexImpliedBin* named = covrexi_implied_bin(db, c, "<x5,y1>", 3);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "<x5,y1>");
    EXPECT_NE(covrexi_implied_bin(db, c, nullptr, 13), nullptr);
    EXPECT_EQ(covrexi_implied_bin(db, c, nullptr, 14), nullptr);
    // Stored bins and names outside the cross are not implied.
    EXPECT_EQ(covrexi_implied_bin(db, c, "<x0,y0>", -1), nullptr);
    EXPECT_EQ(covrexi_implied_bin(db, c, "<x9,y0>", -1), nullptr);
    // A complete cross has none.
    c->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;
    EXPECT_EQ(covrexi_implied_bin_count(db, c), -1);
    EXPECT_EQ(covrexi_implied_bin(db, c, nullptr, -1), nullptr);
}

TEST_F(CovrexSparse, UnsparseMakesAllOrOneBin)
{
    covrexScope* c = sparse("c", {"<x1,y1>"});
    // Only pairs with y2 or y3 are in the cross.
    covrex_ExprAdd(db, c, -1,
                   covrex_NewExprBinary(db, COVREX_EXPR_OP_OR, covrex_NewExprIdentifier(db, "y", "y0"),
                                        covrex_NewExprIdentifier(db, "y", "y1")));
    covrexAttrValueT atLeast{};
    atLeast.type = COVREX_ATTR_INT;
    atLeast.u.ivalue = 4;
    covrex_AttrAdd(db, c, -1, "ATLEAST", &atLeast);

    // One bin: made once, the cross stays sparse.
    EXPECT_EQ(covrexi_unsparse_cross_bin(db, c, "<x2,y3>"), 0);
    EXPECT_EQ(covrexi_unsparse_cross_bin(db, c, "<x2,y3>"), 0);
    EXPECT_EQ(items(c), (std::vector<std::string>{"<x1,y1>", "<x2,y3>"}));
    EXPECT_TRUE(c->flags & COVREX_SCOPE_CROSS_UNSTORED);
    // The list of implied bins follows.
    EXPECT_EQ(covrexi_implied_bin_count(db, c), 11);

    // All of them: one item per combination, the cross complete.
    EXPECT_EQ(covrexi_unsparse_cross_all(db, c), 0);
    std::vector<std::string> got = items(c);
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[0], "<x1,y1>");
    EXPECT_FALSE(c->flags & COVREX_SCOPE_CROSS_UNSTORED);
    covrexCoverDataT d{};
    const int made = covrex_MatchCoverInScope(db, c, "<x5,y2>");
    ASSERT_GE(made, 0);
    ASSERT_EQ(covrex_GetCoverData(db, c, made, nullptr, &d, nullptr), 0);
    EXPECT_EQ(d.type, COVREX_CVGBIN);
    EXPECT_EQ(d.data.int64, 0u);
    EXPECT_EQ(d.goal, 4);
    // Complete now: nothing more to do.
    EXPECT_EQ(covrex_UnsparseCross(db, c, nullptr), 0);
    EXPECT_EQ(items(c).size(), 13u);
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
    const int32_t mode = db->mode;
    db->mode = COVREX_MODE_READ_STREAM;
    EXPECT_EQ(covrex_UnsparseCross(db, c, nullptr), -1);
    db->mode = mode;
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].msgno, 6804);
    EXPECT_EQ(reports()[1].msgno, 6810);
    EXPECT_TRUE(items(c).empty());
}

} // namespace
} // namespace covtest

// Cross-bin enumerator and select expressions: bin groups and ordinals, combination
// numbers and names both ways, enumeration order, exclusion vectors, refused crosses,
// value-text parsing, and the comparison and merge of exclusion expressions.
#include "covrex_attr_support.h"

#include <string>
#include <utility>
#include <vector>

#include "coverage/covrex_expr.h"
#include "coverage/covrex_xbin.h"
#include "coverage/covrex_xbin_select.h"

namespace covtest {
namespace {

struct Generated {
    std::vector<std::pair<std::string, int64_t>> bins;
    // The default of -1 never equals the size of the list, so the enumeration runs to its end.
    int stopAfter = -1;
};

int collect(const char* name, int64_t number, covrexCrossBinCtx*, void* user)
{
    auto* g = static_cast<Generated*>(user);
    g->bins.emplace_back(name, number);
    // The bin is stored before the test, so a limit of 2 leaves exactly two bins in the list.
    // Returning 0 asks the enumerator to stop, 1 to go on.
    return static_cast<int>(g->bins.size()) == g->stopAfter ? 0 : 1;
}

class CovrexXbin : public CovrexParts {
protected:
    covrexScope* cg = nullptr;
    covrexCrossBinCtx* ctx = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        cg = scope(top, "cg", COVREX_COVERGROUP);
        ctx = covrexi_xbin_create(db);
    }
    void TearDown() override
    {
        // The enumerator was created on db, so it is released before the base class tears down its
        // own state.
        covrexi_xbin_release(ctx);
        CovrexParts::TearDown();
    }

    /// A coverpoint scope with CVGBIN items; rhs[i] (when given) becomes "BINRHS".
    covrexScope* point(const char* name, const std::vector<std::string>& bins,
                       const std::vector<const char*>& rhs = {})
    {
        covrexScope* p = scope(cg, name, COVREX_COVERPOINT);
        for (size_t i = 0; i < bins.size(); ++i) {
            int idx = bin(p, bins[i].c_str(), COVREX_CVGBIN, 0);
            // The list rhs may be shorter than bins or hold nulls; such bins simply get no
            // "BINRHS" attribute and can then be selected by name but offer no values.
            if (i < rhs.size() && rhs[i]) {
                covrexAttrValueT v{};
                v.type = COVREX_ATTR_STRING;
                v.u.svalue = rhs[i];
                covrex_AttrAdd(db, p, idx, "BINRHS", &v);
            }
        }
        return p;
    }
    covrexScope* cross(const char* name, std::vector<covrexScope*> points)
    {
        return covrex_CreateCross(db, cg, name, nullptr, 1, 0, static_cast<int>(points.size()),
                                  points.data());
    }
    /// Loads the coverpoints into the enumerator and makes the cross current.
    covrexXbinCross* load(std::vector<covrexScope*> points, covrexScope* c, covrexExprT expr)
    {
        // The order matters: the covergroup is begun, then its coverpoints are added, and only
        // then the cross, which is resolved against the coverpoints already there. Each call
        // starts a new covergroup, so a test can load several crosses one after another.
        covrexi_xbin_begin_covergroup(ctx);
        for (covrexScope* p : points)
            covrexi_xbin_add_coverpoint_scope(ctx, p);
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_EQ(covrexi_xbin_add_cross(ctx, c, expr), 0);
        return covrexi_xbin_current_cross(ctx);
    }
    Generated generate(int stopAfter = -1)
    {
        Generated g;
        g.stopAfter = stopAfter;
        // The result is dropped here; tests that care about a refused enumeration call
        // covrexi_xbin_generate themselves.
        covrexi_xbin_generate(ctx, collect, &g);
        return g;
    }
    std::vector<std::string> names(const Generated& g)
    {
        std::vector<std::string> out;
        for (const auto& b : g.bins)
            out.push_back(b.first);
        return out;
    }
};

TEST_F(CovrexXbin, ArrayBinsShareAGroupAndOrdinalsFollowAddition)
{
    covrexScope* a = point("a", {"a[0]", "a[1]", "b"});
    covrexXbinCross* x = load({a}, cross("x", {a}), nullptr);
    ASSERT_NE(x, nullptr);
    // "a[0]" and "a[1]" form group a and "b" a group of its own, yet all three are counted in one
    // run of ordinals, 0 to 2.
    EXPECT_EQ(covrexi_xbin_count(x), 3);
    const std::vector<std::pair<const char*, int64_t>> rows = {{"<a[0]>", 0}, {"<a[1]>", 1}, {"<b>", 2}};
    for (const auto& [name, number] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(covrexi_xbin_index(db, x, name), number);
        EXPECT_STREQ(covrexi_xbin_name(db, x, number), name);
    }
    // Without an index the group's last bin is meant.
    EXPECT_EQ(covrexi_xbin_index(db, x, "<a>"), 1);
}

TEST_F(CovrexXbin, NumbersAndNamesConvertBothWays)
{
    covrexScope* p = point("p", {"p0", "p1", "p2"});
    covrexScope* q = point("q", {"q0", "q1", "q2", "q3"});
    covrexXbinCross* x = load({p, q}, cross("x", {p, q}), nullptr);
    EXPECT_EQ(covrexi_xbin_count(x), 12);
    // Ordinals 2 and 1: the last coverpoint varies fastest.
    EXPECT_EQ(covrexi_xbin_index(db, x, "<p2,q1>"), 9);
    // The number is the ordinal in p times the size of q plus the ordinal in q: 2 * 4 + 1 = 9.
    EXPECT_STREQ(covrexi_xbin_name(db, x, 9), "<p2,q1>");
    for (int64_t n = 0; n < 12; ++n)
        EXPECT_EQ(covrexi_xbin_index(db, x, covrexi_xbin_name(db, x, n)), n);
    // Valid numbers run from 0 to 11, so the count itself is the first one refused.
    EXPECT_EQ(covrexi_xbin_name(db, x, 12), nullptr);
    EXPECT_EQ(covrexi_xbin_name(db, x, -1), nullptr);
}

TEST_F(CovrexXbin, IndexRefusesNamesItCannotPlace)
{
    covrexScope* p = point("p", {"p0", "p1"});
    covrexScope* q = point("q", {"q[0]", "q[1]"});
    covrexXbinCross* x = load({p, q}, cross("x", {p, q}), nullptr);
    // In order: no name, an empty name, a missing opening bracket, a bin p lacks, a group q lacks,
    // an index past q's two bins, too few parts and too many parts. The coverpoints and the
    // brackets are otherwise right, so each entry fails for its own reason.
    const std::vector<const char*> bad = {nullptr,     "",          "p0,q[0]>", "<p9,q[0]>",
                                          "<p0,r[0]>", "<p0,q[7]>", "<p0>",     "<p0,q[0],p1>"};
    for (const char* name : bad) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(covrexi_xbin_index(db, x, name), -1);
    }
    // A well-formed name still resolves after the refusals: 1 * 2 + 1 = 3.
    EXPECT_EQ(covrexi_xbin_index(db, x, "<p1,q[1]>"), 3);
    // This call takes the enumerator and answers 1 or 0 for found or not found, where the index
    // call gives a number or -1.
    EXPECT_EQ(covrexi_match_cross_bin_name(ctx, nullptr, "<p1,q[1]>"), 1);
    EXPECT_EQ(covrexi_match_cross_bin_name(ctx, nullptr, "<p1,q[2]>"), 0);
}

TEST_F(CovrexXbin, EnumerationAdvancesTheFirstCoverpointFastest)
{
    covrexScope* p = point("p", {"a", "b"});
    covrexScope* q = point("q", {"c", "d"});
    load({p, q}, cross("x", {p, q}), nullptr);
    Generated g = generate();
    // The order of generation and the numbering run opposite ways. The second bin generated is
    // <b,c>, whose number is 1 * 2 + 0 = 2, so a callback must use the number it is given and not
    // count its calls.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"<a,c>", 0}, {"<b,c>", 2}, {"<a,d>", 1}, {"<b,d>", 3}};
    EXPECT_EQ(g.bins, expected);
    EXPECT_EQ(generate(2).bins.size(), 2u);  // the callback's 0 stops it
}

TEST_F(CovrexXbin, ExclusionExpressionsRemoveCombinations)
{
    // The value ranges let x be selected by intersect; y has none and is selected only by bin
    // group.
    covrexScope* x = point("x", {"lo", "hi"}, {"0:3", "4:7"});
    covrexScope* y = point("y", {"y0", "y1", "y2"});
    covrexScope* c = cross("c", {x, y});

    struct Case {
        const char* what;
        covrexExprT expr;
        // The combinations left after the expression's selection is removed, in the order of
        // generation.
        std::vector<std::string> kept;
    };
    std::vector<std::string> all = {"<lo,y0>", "<hi,y0>", "<lo,y1>", "<hi,y1>", "<lo,y2>", "<hi,y2>"};
    auto in = [&](covrexExprT l, covrexExprT r) { return covrex_NewExprBinary(db, COVREX_EXPR_OP_IN, l, r); };
    // The value 4 lies in hi's 4:7 only, so "x intersect 4" removes hi and keeps lo, while the
    // negated form does the reverse. The range 3..4 touches 0:3 and 4:7 and so removes everything.
    // In the "and" case y0 meets lo, which holds 0, and just <lo,y0> goes. In the list, 9 hits no
    // bin and 1 hits lo, so hi is kept.
    std::vector<Case> cases = {
        {"empty selects nothing", covrex_NewExprEmpty(db), all},
        {"a coverpoint alone selects everything", covrex_NewExprName(db, "x"), {}},
        {"x intersect 4",
         in(covrex_NewExprName(db, "x"), covrex_NewExprInt(db, 4)),
         {"<lo,y0>", "<lo,y1>", "<lo,y2>"}},
        {"x not intersect 4",
         covrex_NewExprBinary(db, COVREX_EXPR_OP_NOT_IN, covrex_NewExprName(db, "x"),
                              covrex_NewExprInt(db, 4)),
         {"<hi,y0>", "<hi,y1>", "<hi,y2>"}},
        {"x intersect range 3..4 meets both",
         in(covrex_NewExprName(db, "x"),
            covrex_NewExprBinary(db, COVREX_EXPR_OP_RANGE, covrex_NewExprInt(db, 3),
                                 covrex_NewExprInt(db, 4))),
         {}},
        {"bins of y's group y1",
         covrex_NewExprIdentifier(db, "y", "y1"),
         {"<lo,y0>", "<hi,y0>", "<lo,y2>", "<hi,y2>"}},
        {"a group y lacks", covrex_NewExprIdentifier(db, "y", "nope"), all},
        {"not of a group",
         covrex_NewExprUnary(db, COVREX_EXPR_OP_NOT, covrex_NewExprIdentifier(db, "y", "y1")),
         {"<lo,y1>", "<hi,y1>"}},
        {"and of two",
         covrex_NewExprBinary(db, COVREX_EXPR_OP_AND, covrex_NewExprIdentifier(db, "y", "y0"),
                              in(covrex_NewExprName(db, "x"), covrex_NewExprInt(db, 0))),
         {"<hi,y0>", "<lo,y1>", "<hi,y1>", "<lo,y2>", "<hi,y2>"}},
        {"or of two",
         covrex_NewExprBinary(db, COVREX_EXPR_OP_OR, covrex_NewExprIdentifier(db, "y", "y0"),
                              covrex_NewExprIdentifier(db, "y", "y2")),
         {"<lo,y1>", "<hi,y1>"}},
        {"intersect with a list",
         in(covrex_NewExprName(db, "x"),
            covrex_ExprAppend(db, covrex_NewExprInt(db, 9), covrex_NewExprInt(db, 1))),
         {"<hi,y0>", "<hi,y1>", "<hi,y2>"}},
        // A coverpoint the cross does not cross selects nothing.
        {"intersect of an uncrossed coverpoint", in(covrex_NewExprName(db, "z"), covrex_NewExprInt(db, 1)),
         all},
    };
    for (Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        // The same three scopes serve every case; only the expression changes, and reloading them
        // keeps one case's exclusions out of the next.
        load({x, y}, c, cs.expr);
        std::vector<std::string> got = names(generate());
        EXPECT_EQ(got, cs.kept);
        covrexi_xbin_end_covergroup(ctx);
    }
}

TEST_F(CovrexXbin, OversizedCrossesAreNotEnumerated)
{
    // 1025^3 combinations exceed 2^30: nothing generated, nothing reported.
    std::vector<covrexScope*> pts;
    // The bins are given to the enumerator by name instead of being stored as 3075 cover items.
    // The coverpoint scopes made below stay empty and serve only to let the cross name its points.
    covrexi_xbin_begin_covergroup(ctx);
    for (const char* n : {"p", "q", "r"}) {
        covrexi_xbin_add_coverpoint(ctx, n);
        // 1024 bins in each point would give exactly 2^30 combinations; 1025 give 1,076,890,625,
        // just over it.
        for (int i = 0; i < 1025; ++i)
            covrexi_xbin_add_bin(ctx, ("b" + std::to_string(i)).c_str(), nullptr);
        pts.push_back(point(n, {}));
    }
    // Adding the cross succeeds; the size is refused only when bins are generated.
    ASSERT_EQ(covrexi_xbin_add_cross(ctx, cross("big", pts), covrex_NewExprEmpty(db)), 0);
    // Reports from the set-up are dropped, so the check below sees only what the enumeration
    // itself says.
    reports().clear();
    Generated g;
    EXPECT_EQ(covrexi_xbin_generate(ctx, collect, &g), -1);
    EXPECT_TRUE(g.bins.empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexXbin, RefusedCrosses)
{
    // One crossed name matching more coverpoints than the record holds.
    covrexScope* p = point("p", {"a"});
    covrexi_xbin_begin_covergroup(ctx);
    // The inclusive bound makes one coverpoint more than the limit, all named "p". The cross lists
    // p once, but that one name matches them all.
    for (int i = 0; i <= COVREX_XBIN_MAX_CROSSED; ++i) {
        covrexi_xbin_add_coverpoint(ctx, "p");
        covrexi_xbin_add_bin(ctx, "a", nullptr);
    }
    EXPECT_EQ(covrexi_xbin_add_cross(ctx, cross("x", {p}), nullptr), -1);
    covrexi_xbin_end_covergroup(ctx);

    // An expression that needs more vectors at once than an evaluation holds.
    covrexScope* q = point("q", {"c", "d"});
    // Each pass puts the whole earlier tree in as the right operand, so the tree grows one level
    // deeper every time, to one level more than the vector limit.
    covrexExprT deep = covrex_NewExprIdentifier(db, "q", "c");
    for (int i = 0; i < COVREX_XSEL_MAX_VECTORS + 1; ++i)
        deep = covrex_NewExprBinary(db, COVREX_EXPR_OP_OR, covrex_NewExprIdentifier(db, "q", "c"), deep);
    load({q}, cross("y", {q}), deep);
    Generated g;
    // The cross was accepted by load and fails only here. Had the expression been evaluated, it
    // would select just c and leave <d>, so the empty list shows that no bins are handed out after
    // a failed evaluation.
    EXPECT_EQ(covrexi_xbin_generate(ctx, collect, &g), -1);
    EXPECT_TRUE(g.bins.empty());
}

TEST_F(CovrexXbin, CoverpointWithoutBinsGeneratesNothing)
{
    covrexScope* p = point("p", {"a", "b"});
    covrexScope* e = point("e", {});
    // Two bins times none makes no combinations, so the callback is never called.
    load({p, e}, cross("x", {p, e}), nullptr);
    EXPECT_TRUE(generate().bins.empty());
}

TEST(CovrexXsel, ValueTexts)
{
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    struct Row {
        const char* text;
        std::vector<int64_t> values;
        Ranges ranges;
        std::vector<std::string> names;
    };
    // Semicolons separate entries and a colon makes a range. Of a transition only the last step
    // counts, so "2=>3=>[7:9]" yields the range 7 to 9, and a repeat such as [*3] is dropped. An x
    // digit in a binary value reads as 0, so 'b1x1 is 101, or 5. Text that is no number becomes a
    // name, without a leading minus.
    const std::vector<Row> rows = {
        {"1;3:5;'b101", {1, 5}, {{3, 5}}, {}},
        {"2=>3=>[7:9]", {}, {{7, 9}}, {}},
        {"4=>6", {6}, {}, {}},
        {"4=>6[*3]", {6}, {}, {}},
        {"-12", {-12}, {}, {}},
        {"-x", {}, {}, {"x"}},
        {"red;7", {7}, {}, {"red"}},
        {"'d12", {12}, {}, {}},
        {"'h1f", {0}, {}, {}},
        {"'b1x1", {5}, {}, {}},
        {"-3:'b11", {}, {{-3, 3}}, {}},
        {"zz:4", {}, {{0, 4}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // A fresh result for each row keeps the values of one text from showing up in the next.
        covrexXselValues v;
        ASSERT_TRUE(covrexi_xsel_parse_values(r.text, &v));
        EXPECT_EQ(v.values, r.values);
        EXPECT_EQ(v.ranges, r.ranges);
        EXPECT_EQ(v.names, r.names);
    }
    covrexXselValues v;
    EXPECT_FALSE(covrexi_xsel_parse_values(nullptr, &v));
    EXPECT_FALSE(covrexi_xsel_parse_values("", &v));
}

class CovrexXselExpr : public CovrexParts {
protected:
    covrexExprT intersect(const char* point, int64_t lo, int64_t hi)
    {
        // Builds the tree for "point intersect lo..hi", with the range node as the right operand
        // of the IN node.
        return covrex_NewExprBinary(db, COVREX_EXPR_OP_IN, covrex_NewExprName(db, point),
                                    covrex_NewExprBinary(db, COVREX_EXPR_OP_RANGE, covrex_NewExprInt(db, lo),
                                                         covrex_NewExprInt(db, hi)));
    }
    covrexExprT list(std::vector<covrexExprT> els)
    {
        // The first append starts from a null list and the returned list is carried on; an empty
        // vector therefore gives null.
        covrexExprT l = nullptr;
        for (covrexExprT e : els)
            l = covrex_ExprAppend(db, l, e);
        return l;
    }
};

TEST_F(CovrexXselExpr, Compare)
{
    // Every call makes a new node, so rows that expect equality compare contents and not pointers.
    auto i = [&](int64_t v) { return covrex_NewExprInt(db, v); };
    auto range = [&](int64_t a, int64_t b) {
        return covrex_NewExprBinary(db, COVREX_EXPR_OP_RANGE, i(a), i(b));
    };
    struct Row {
        const char* what;
        covrexExprT a, b;
        // 1 means equal, 2 that a lies within b, 3 that a contains b, and 0 that neither holds,
        // which includes ranges that only overlap.
        int result;
    };
    // A pair without a bin stands for all bins of its coverpoint and so contains any pair that
    // names one. Lists of values are compared by what they cover: 1 and 4..5 lie within 0..9.
    // Lists of names are compared by their elements, where {x} lies within {x, y}.
    const std::vector<Row> rows = {
        {"both empty", covrex_NewExprEmpty(db), covrex_NewExprEmpty(db), 1},
        {"empty in anything", covrex_NewExprEmpty(db), i(3), 2},
        {"anything over empty", i(3), covrex_NewExprEmpty(db), 3},
        {"kinds differ", i(3), covrex_NewExprName(db, "x"), 0},
        {"equal ints", i(3), i(3), 1},
        {"different names", covrex_NewExprName(db, "x"), covrex_NewExprName(db, "y"), 0},
        {"range within", range(2, 5), range(0, 10), 2},
        {"range around", range(0, 10), range(2, 5), 3},
        {"ranges overlap", range(0, 5), range(3, 9), 0},
        {"intersects narrowing", intersect("x", 0, 10), intersect("x", 2, 5), 3},
        {"pair without bin over pair", covrex_NewExprIdentifier(db, "x", nullptr),
         covrex_NewExprIdentifier(db, "x", "b"), 3},
        {"pair over pair without bin", covrex_NewExprIdentifier(db, "x", "b"),
         covrex_NewExprIdentifier(db, "x", nullptr), 2},
        {"pairs of other points", covrex_NewExprIdentifier(db, "x", "b"),
         covrex_NewExprIdentifier(db, "y", "b"), 0},
        {"value list within", list({i(1), range(4, 5)}), list({range(0, 9)}), 2},
        {"value list around", list({range(0, 9)}), list({i(1), i(4)}), 3},
        {"value lists apart", list({i(1)}), list({i(2)}), 0},
        {"value list vs other list", list({i(1)}), list({covrex_NewExprName(db, "x")}), 0},
        {"other lists, first shorter", list({covrex_NewExprName(db, "x")}),
         list({covrex_NewExprName(db, "x"), covrex_NewExprName(db, "y")}), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(covrexi_xsel_compare(db, r.a, db, r.b), r.result);
    }
}

TEST_F(CovrexXselExpr, MergeKeepsWhatBothExclude)
{
    covrexExprT a = intersect("x", 0, 10);
    // For equal expressions the first one itself comes back, not the newly built equal one.
    EXPECT_EQ(covrexi_xsel_merge(db, a, db, intersect("x", 0, 10)), a);

    covrexExprT narrow = intersect("x", 2, 5);
    // Both sides exclude 2..5 but only one excludes the rest of 0..10, so the narrower expression
    // is the result.
    EXPECT_EQ(covrexi_xsel_merge(db, a, db, narrow), narrow);

    // Another database: the second is copied in.
    covrexT other = open(COVREX_API_VERSION);
    // The range 3..4 lies within a's 0..10, so this expression wins the merge although it belongs
    // to the other database.
    covrexExprT foreign =
        covrex_NewExprBinary(other, COVREX_EXPR_OP_IN, covrex_NewExprName(other, "x"),
                             covrex_NewExprBinary(other, COVREX_EXPR_OP_RANGE, covrex_NewExprInt(other, 3),
                                                  covrex_NewExprInt(other, 4)));
    covrexExprT copied = covrexi_xsel_merge(db, a, other, foreign);
    ASSERT_NE(copied, foreign);
    // Each expression is passed with its own database; the copy must equal its source in content
    // though the handles differ.
    EXPECT_EQ(covrexi_xsel_compare(db, copied, other, foreign), 1);

    // Unrelated: an and node of both.
    covrexExprT y = intersect("y", 1, 1);
    // Intersects on different coverpoints contain each other in neither direction, so both
    // conditions have to be kept.
    covrexExprT both = covrexi_xsel_merge(db, a, db, y);
    ASSERT_EQ(covrex_GetExprType(db, both), COVREX_EXPR_BINARY);
    EXPECT_EQ(covrex_GetExprOperator(db, both), COVREX_EXPR_OP_AND);
    // Null asks for the first operand, and passing that operand back gives the second.
    covrexExprT left = covrex_NextSubExpr(db, both, nullptr);
    EXPECT_EQ(left, a);
    EXPECT_EQ(covrex_NextSubExpr(db, both, left), y);

    // An operand of an and node that contains the second is replaced by it.
    covrexExprT merged = covrexi_xsel_merge(db, both, db, intersect("y", 1, 1));
    // The node already holds an equal condition on y, so it comes back without a further level.
    EXPECT_EQ(merged, both);
    // The range 2..5 lies within the first operand's 0..10 and takes its place. The and node is
    // changed in place and the same handle returned, so a caller that still needs the old
    // expression must not merge into it.
    covrexExprT narrowed = covrexi_xsel_merge(db, both, db, narrow);
    EXPECT_EQ(narrowed, both);
    EXPECT_EQ(covrex_NextSubExpr(db, both, nullptr), narrow);
}

}  // namespace
}  // namespace covtest

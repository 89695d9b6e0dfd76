// Expression nodes: operand lists, walks, getters, replacement, deep copies into another
// database, and texts that must outlive the caller's buffers.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_expr.h"

namespace covtest {
namespace {

// Checks how expression nodes are built, joined, walked, changed and copied, using the database
// and the error log reports() that come with the base class. Nodes are made with the
// covrex_NewExpr calls, joined by covrex_ExprAppend and read back in two ways: cells() follows the
// stored chain directly, while walk() goes through covrex_NextSubExpr, which keeps a cursor in the
// list. Lists may share cells, so growing one can change another, and some tests depend on that.
class CovrexExpr : public CovrexParts {
protected:
    // The elements of a list node, read straight from its cells.
    static std::vector<covrexExprT> cells(covrexExprT list)
    {
        std::vector<covrexExprT> out;
        // Works only on a list node, since payload.first is read without a look at the kind. A
        // chain that closed into a ring would make this loop endless.
        for (covrexExprListCell* c = list->payload.first; c; c = c->next)
            out.push_back(c->element);
        return out;
    }
    // Each element is handed back as the position for the next call, so a null element would end
    // the walk early; a list that holds one is read with cells().
    std::vector<covrexExprT> walk(covrexExprT node)
    {
        std::vector<covrexExprT> out;
        for (covrexExprT e = covrex_NextSubExpr(db, node, nullptr); e; e = covrex_NextSubExpr(db, node, e))
            out.push_back(e);
        return out;
    }
};

// x, y and z are reused from row to row: a list keeps pointers to its elements in separate cells,
// so one node can sit in several lists.
TEST_F(CovrexExpr, AppendPutsTheNodeAtTheEndInEitherOrder)
{
    covrexExprT x = covrex_NewExprInt(db, 1);
    covrexExprT y = covrex_NewExprInt(db, 2);
    covrexExprT z = covrex_NewExprInt(db, 3);

    struct Case {
        const char* what;
        bool aIsList, bIsList;  // use a fresh list [x, y] in that position
        covrexExprT a, b;
        std::vector<int> values;  // the elements of the result, by value
        bool resultIsListA;       // the list passed in is returned
    };
    std::vector<Case> cases = {
        {"node, null", false, false, z, nullptr, {3}, false},
        {"null, node", false, false, nullptr, z, {3}, false},
        {"node, node", false, false, y, z, {2, 3}, false},
        {"list, node", true, false, nullptr, z, {1, 2, 3}, true},
        {"node, list", false, true, z, nullptr, {1, 2, 3}, true},
        {"list, null", true, false, nullptr, nullptr, {1, 2}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        covrexExprT list = nullptr;
        // An append changes a list in place, so each row that needs one gets a new [1, 2], put in
        // the slot the table left null. In the row "node, list" the given node still ends up last:
        // 3 joined with [1, 2] gives [1, 2, 3].
        if (c.aIsList || c.bIsList) {
            list = covrex_ExprAppend(db, x, y);
            ASSERT_EQ(covrex_GetExprType(db, list), COVREX_EXPR_LIST);
            (c.aIsList ? c.a : c.b) = list;
        }
        covrexExprT r = covrex_ExprAppend(db, c.a, c.b);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(covrex_GetExprType(db, r), COVREX_EXPR_LIST);
        if (c.resultIsListA)
            EXPECT_EQ(r, list);
        else
            EXPECT_NE(r, c.a);
        std::vector<int> values;
        for (covrexExprT e : cells(r))
            values.push_back(static_cast<int>(covrex_GetExprIntValue(db, e)));
        EXPECT_EQ(values, c.values);
    }
    EXPECT_EQ(covrex_ExprAppend(db, nullptr, nullptr), nullptr);
    EXPECT_TRUE(reports().empty());
}

// Joining a = [1] with b = [2, 3] links a to b's cells instead of copying them. b stays usable,
// and its later growth to [2, 3, 4] makes a read [1, 2, 3, 4].
TEST_F(CovrexExpr, TwoListsShareTheSecondListsCells)
{
    covrexExprT a = covrex_ExprAppend(db, covrex_NewExprInt(db, 1), nullptr);
    covrexExprT b = covrex_ExprAppend(db, covrex_NewExprInt(db, 2), covrex_NewExprInt(db, 3));
    ASSERT_EQ(covrex_ExprAppend(db, a, b), a);
    EXPECT_EQ(cells(a).size(), 3u);
    // A later append to b shows through a.
    covrex_ExprAppend(db, b, covrex_NewExprInt(db, 4));
    EXPECT_EQ(cells(a).size(), 4u);
    EXPECT_EQ(covrex_GetExprIntValue(db, cells(a).back()), 4);
}

TEST_F(CovrexExpr, AppendsFindTheEndAfterSharedCellsGrewAndNeverMakeARing)
{
    // a shares b's cells; b grows twice, then a gets its own element at the very end.
    covrexExprT a = covrex_ExprAppend(db, covrex_NewExprInt(db, 1), nullptr);
    covrexExprT b = covrex_ExprAppend(db, covrex_NewExprInt(db, 2), nullptr);
    covrex_ExprAppend(db, a, b);
    covrex_ExprAppend(db, b, covrex_NewExprInt(db, 3));
    covrex_ExprAppend(db, b, covrex_NewExprInt(db, 4));
    // The cell that was last when b was joined is no longer last here, so the append has to get
    // past 3 and 4 before adding 5. Since the tail is shared, b reads [2, 3, 4, 5] afterwards.
    covrex_ExprAppend(db, a, covrex_NewExprInt(db, 5));
    std::vector<int64_t> values;
    for (covrexExprT e : cells(a))
        values.push_back(covrex_GetExprIntValue(db, e));
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(cells(b).size(), 4u);
    // A list appended to itself, or again to a list that holds it already, is left alone.
    EXPECT_EQ(covrex_ExprAppend(db, a, a), a);
    // b's cells are already the tail of a; linking them behind that tail again would close a ring,
    // and the size checks below would not return.
    EXPECT_EQ(covrex_ExprAppend(db, a, b), a);
    EXPECT_EQ(cells(a).size(), 5u);
    EXPECT_EQ(cells(b).size(), 4u);
}

TEST_F(CovrexExpr, WalksListsBinaryAndUnaryNodes)
{
    covrexExprT e1 = covrex_NewExprName(db, "a");
    covrexExprT e2 = covrex_NewExprName(db, "b");
    covrexExprT e3 = covrex_NewExprName(db, "c");
    covrexExprT list = covrex_ExprAppend(db, covrex_ExprAppend(db, e1, e2), e3);
    std::vector<covrexExprT> all{e1, e2, e3};
    EXPECT_EQ(walk(list), all);
    EXPECT_EQ(walk(list), all);  // restarting with NULL starts at the head again
    // Asking for the successor of an element behind the cursor retries from the head.
    EXPECT_EQ(covrex_NextSubExpr(db, list, e2), e3);
    EXPECT_EQ(covrex_NextSubExpr(db, list, e1), e2);
    EXPECT_EQ(covrex_NextSubExpr(db, list, e3), nullptr);
    // Not an element at all.
    EXPECT_EQ(covrex_NextSubExpr(db, list, covrex_NewExprEmpty(db)), nullptr);

    covrexExprT lo = covrex_NewExprInt(db, 4);
    covrexExprT hi = covrex_NewExprInt(db, 9);
    covrexExprT range = covrex_NewExprBinary(db, COVREX_EXPR_OP_RANGE, lo, hi);
    EXPECT_EQ(covrex_NextSubExpr(db, range, nullptr), lo);
    EXPECT_EQ(covrex_NextSubExpr(db, range, lo), hi);
    EXPECT_EQ(covrex_NextSubExpr(db, range, hi), nullptr);

    // The walk covers direct operands only: below neg there is range and then nothing, and lo and
    // hi are not visited.
    covrexExprT neg = covrex_NewExprUnary(db, COVREX_EXPR_OP_NOT, range);
    EXPECT_EQ(covrex_NextSubExpr(db, neg, nullptr), range);
    EXPECT_EQ(covrex_NextSubExpr(db, neg, range), nullptr);
    EXPECT_EQ(covrex_NextSubExpr(db, lo, nullptr), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexExpr, GettersReadThePayloadWhateverTheKind)
{
    covrexExprT n = covrex_NewExprInt(db, -5);
    // The operator code is kept as given, and a node without one, such as n, answers 0.
    covrexExprT u = covrex_NewExprUnary(db, 42, n);
    covrexExprT b = covrex_NewExprBinary(db, COVREX_EXPR_OP_IN, covrex_NewExprName(db, "cp"), n);
    EXPECT_EQ(covrex_GetExprOperator(db, n), 0);
    EXPECT_EQ(covrex_GetExprOperator(db, u), 42);
    EXPECT_EQ(covrex_GetExprOperator(db, b), COVREX_EXPR_OP_IN);
    EXPECT_EQ(covrex_GetExprType(db, covrex_NewExprEmpty(db)), COVREX_EXPR_EMPTY);
    EXPECT_EQ(covrex_GetExprIntValue(db, n), -5);
    covrexExprT name = covrex_NewExprName(db, "bin3");
    EXPECT_STREQ(covrex_GetExprName(db, name), "bin3");
    // An integer asked for as a name (and the other way round) gives the raw payload.
    EXPECT_EQ(reinterpret_cast<intptr_t>(covrex_GetExprName(db, n)), -5);
    // For a name node the raw payload is the address of its text, so both getters give the same
    // number once the pointer is converted.
    EXPECT_EQ(covrex_GetExprIntValue(db, name),
              static_cast<int64_t>(reinterpret_cast<intptr_t>(covrex_GetExprName(db, name))));

    covrexExprT id = covrex_NewExprIdentifier(db, "cp", nullptr);
    const char* first = nullptr;
    // Preset to a non-null text, so the null found afterwards must have been written by the call.
    const char* second = "x";
    EXPECT_EQ(covrex_GetExprIdentifier(db, id, &first, &second), 0);
    EXPECT_STREQ(first, "cp");
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(covrex_GetExprIdentifier(db, id, nullptr, nullptr), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexExpr, NullNodesAndBadHandlesAreRefused)
{
    // covrex_GetExprName and covrex_SetExprName report a null node under the name of
    // covrex_GetExprIdentifier, so three rows share this text.
    const std::string ident = "Bad argument number 2 to COVREX API function covrex_GetExprIdentifier.";
    // The calls return different types, so each row wraps its call to give a long: codes and kinds
    // are cast, pointers become 1 or 0. The lambdas run in the loop after the log is cleared, so
    // the single report found there belongs to that row.
    struct Case {
        const char* call;
        std::function<long()> run;
        long result;
        std::string text;
    };
    std::vector<Case> cases = {
        {"type", [&] { return long(covrex_GetExprType(db, nullptr)); }, 0,
         "Bad argument number 2 to COVREX API function covrex_GetExprType."},
        {"operator", [&] { return long(covrex_GetExprOperator(db, nullptr)); }, 0,
         "Bad argument number 2 to COVREX API function covrex_GetExprOperator."},
        {"get name", [&] { return covrex_GetExprName(db, nullptr) ? 1L : 0L; }, 0, ident},
        {"set name", [&] { return long(covrex_SetExprName(db, nullptr, "n")); }, -1, ident},
        {"identifier", [&] { return long(covrex_GetExprIdentifier(db, nullptr, nullptr, nullptr)); }, -1,
         ident},
        {"next", [&] { return covrex_NextSubExpr(db, nullptr, nullptr) ? 1L : 0L; }, 0,
         "Bad argument number 2 to COVREX API function covrex_NextSubExpr."},
        {"bad handle", [&] { return covrex_NewExprInt(nullptr, 1) ? 1L : 0L; }, 0,
         "Database handle is not valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        reports().clear();
        EXPECT_EQ(c.run(), c.result);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].text, c.text);
    }
}

TEST_F(CovrexExpr, ReplaceSubExpr)
{
    covrexExprT a = covrex_NewExprInt(db, 1);
    covrexExprT b = covrex_NewExprInt(db, 2);
    covrexExprT c = covrex_NewExprInt(db, 3);
    covrexExprT bin = covrex_NewExprBinary(db, COVREX_EXPR_OP_AND, a, b);
    EXPECT_EQ(covrexi_replace_sub_expr(db, bin, b, c), 0);
    EXPECT_EQ(covrex_NextSubExpr(db, bin, a), c);
    // b was replaced by c just before, so it is no longer an operand and the call fails.
    EXPECT_EQ(covrexi_replace_sub_expr(db, bin, b, a), -1);
    covrexExprT un = covrex_NewExprUnary(db, 4, a);
    EXPECT_EQ(covrexi_replace_sub_expr(db, un, b, c), 0);  // the operand is not compared
    EXPECT_EQ(covrex_NextSubExpr(db, un, nullptr), c);
    covrexExprT list = covrex_ExprAppend(db, a, b);
    EXPECT_EQ(covrexi_replace_sub_expr(db, list, b, c), 0);
    EXPECT_EQ(cells(list), (std::vector<covrexExprT>{a, c}));
    EXPECT_EQ(covrexi_replace_sub_expr(db, list, b, c), -1);
    // An integer node has no operands, so the call fails even when the old node named is the node
    // itself.
    EXPECT_EQ(covrexi_replace_sub_expr(db, a, a, b), -1);
}

TEST_F(CovrexExpr, CloneIsIndependentOfTheSourceDatabase)
{
    covrexT src = covrex_OpenV(nullptr, COVREX_API_VERSION);
    ASSERT_NE(src, nullptr);
    // -3 and 1LL << 40, which is 1099511627776, check that the copy keeps the sign and more than
    // 32 bits.
    covrexExprT range = covrex_NewExprBinary(src, COVREX_EXPR_OP_RANGE, covrex_NewExprInt(src, -3),
                                             covrex_NewExprInt(src, 1LL << 40));
    // The negation, given first with a list second, ends up behind the list's elements.
    covrexExprT list = covrex_ExprAppend(
        src, covrex_NewExprUnary(src, COVREX_EXPR_OP_NOT, range),
        covrex_ExprAppend(src, covrex_NewExprName(src, "b0"), covrex_NewExprIdentifier(src, "cp", "hi")));
    // The order is now b0, the identifier, the negation and the empty node, which are the indexes
    // 0 to 3 used on the copy below.
    covrex_ExprAppend(src, list, covrex_NewExprEmpty(src));
    // Leave a cursor behind in the source: the copy starts without one.
    covrexExprT firstEl = covrex_NextSubExpr(src, list, nullptr);
    covrex_NextSubExpr(src, list, firstEl);

    covrexExprT copy = covrexi_clone_expr(db, list);
    ASSERT_EQ(covrex_Close(src), 0);  // every source block is gone now

    ASSERT_EQ(covrex_GetExprType(db, copy), COVREX_EXPR_LIST);
    // The cursor is kept in the first cell of a list. It is checked before walk(), which would set
    // it.
    EXPECT_EQ(copy->payload.first->cursor, nullptr);
    std::vector<covrexExprT> el = walk(copy);
    ASSERT_EQ(el.size(), 4u);
    EXPECT_EQ(covrex_GetExprOperator(db, el[2]), COVREX_EXPR_OP_NOT);
    covrexExprT r = covrex_NextSubExpr(db, el[2], nullptr);
    EXPECT_EQ(covrex_GetExprOperator(db, r), COVREX_EXPR_OP_RANGE);
    covrexExprT lo = covrex_NextSubExpr(db, r, nullptr);
    EXPECT_EQ(covrex_GetExprIntValue(db, lo), -3);
    EXPECT_EQ(covrex_GetExprIntValue(db, covrex_NextSubExpr(db, r, lo)), 1LL << 40);
    EXPECT_STREQ(covrex_GetExprName(db, el[0]), "b0");
    const char* f = nullptr;
    const char* s = nullptr;
    covrex_GetExprIdentifier(db, el[1], &f, &s);
    EXPECT_STREQ(f, "cp");
    EXPECT_STREQ(s, "hi");
    EXPECT_EQ(covrex_GetExprType(db, el[3]), COVREX_EXPR_EMPTY);
}

TEST_F(CovrexExpr, CloneCopiesNullOperandsAsNull)
{
    covrexExprT un = covrex_NewExprUnary(db, 0, nullptr);
    covrexExprT bin = covrex_NewExprBinary(db, 1, nullptr, covrex_NewExprInt(db, 7));
    covrexExprT list = covrex_ExprAppend(db, un, bin);
    // Set by hand because covrex_ExprAppend adds no cell for a null argument. un is no longer in
    // the list but can still be cloned by itself below.
    list->payload.first->element = nullptr;  // a list with a null element
    EXPECT_EQ(covrexi_clone_expr(db, nullptr), nullptr);
    covrexExprT u2 = covrexi_clone_expr(db, un);
    EXPECT_EQ(u2->payload.unary->operand, nullptr);
    covrexExprT b2 = covrexi_clone_expr(db, bin);
    EXPECT_EQ(b2->payload.binary->left, nullptr);
    EXPECT_EQ(covrex_GetExprIntValue(db, b2->payload.binary->right), 7);
    covrexExprT l2 = covrexi_clone_expr(db, list);
    // cells() is needed here: walk() would take the null element for the end.
    std::vector<covrexExprT> el = cells(l2);
    ASSERT_EQ(el.size(), 2u);
    EXPECT_EQ(el[0], nullptr);
    EXPECT_EQ(covrex_GetExprType(db, el[1]), COVREX_EXPR_BINARY);
}

TEST_F(CovrexExpr, TextsOutliveTheCallersBuffers)
{
    char buf1[16];
    char buf2[16];
    std::strcpy(buf1, "first");
    std::strcpy(buf2, "second");
    covrexExprT name = covrex_NewExprName(db, "x");
    // Covers both ways a text gets in: id takes its texts on creation, name and id2 through the
    // setters.
    covrexExprT id = covrex_NewExprIdentifier(db, buf1, buf2);
    ASSERT_EQ(covrex_SetExprName(db, name, buf1), 0);
    covrexExprT id2 = covrex_NewExprIdentifier(db, "a", "b");
    ASSERT_EQ(covrex_SetExprIdentifier(db, id2, buf2, nullptr), 0);
    // Overwrites both buffers, so a node that had kept the caller's pointer would no longer read
    // as first or second.
    std::memset(buf1, 'Z', sizeof buf1 - 1);
    std::memset(buf2, 'Z', sizeof buf2 - 1);
    EXPECT_STREQ(covrex_GetExprName(db, name), "first");
    const char* f = nullptr;
    const char* s = nullptr;
    covrex_GetExprIdentifier(db, id, &f, &s);
    EXPECT_STREQ(f, "first");
    EXPECT_STREQ(s, "second");
    covrex_GetExprIdentifier(db, id2, &f, &s);
    EXPECT_STREQ(f, "second");
    EXPECT_EQ(s, nullptr);
}

TEST_F(CovrexExpr, WriteStreamKeepsTheCallersTexts)
{
    covrexT w = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(w, nullptr);
    opened.push_back(w);
    // On a write stream the nodes keep the caller's pointers instead of copies, so the texts have
    // to outlive the nodes; static arrays do.
    static const char first[] = "cp";
    static const char name[] = "bin";
    covrexExprT id = covrex_NewExprIdentifier(w, first, nullptr);
    const char* f = nullptr;
    covrex_GetExprIdentifier(w, id, &f, nullptr);
    // Compares addresses, not contents: an equal copy would fail here.
    EXPECT_EQ(f, first);
    covrexExprT n = covrex_NewExprName(w, "x");
    covrex_SetExprName(w, n, name);
    EXPECT_EQ(covrex_GetExprName(w, n), name);
}

}  // namespace
}  // namespace covtest

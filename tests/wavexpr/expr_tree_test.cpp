// Expression nodes: error texts and report forms, counting, and deep copies and frees of
// every node shape (run under the sanitizers to catch leaks, double frees and overruns).
#include <cstring>
#include <string>

#include "expr_test_support.h"
#include "types/type_desc.h"
#include "wavexpr/expr_cast.h"
#include "wavexpr/expr_literal.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

using ExprTree = ExprTest;

// Numbers without a text must give an empty string and not null: EXPECT_STREQ treats the two as
// different. Some of these numbers, such as 3 and 40, take their whole message from the detail, as
// the report test below shows.
TEST_F(ExprTree, ErrorTexts)
{
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Expression header is null or corrupted"},
        {2, "Null argument"},
        {3, ""},
        {5, "Bad timeunit; should be one of: fs ps ns us ms sec min hr"},
        {9, "Internal error"},
        {19, "Reversed slice range:"},
        {35, "Unrecognized type conversion:"},
        {40, ""},
        {41, ""},
        {43, "Cannot take a subrange of compare object "},
        {48, ""},
        {49, ""},
        {58, "Virtual functions don't support sparse arrays"},
        {60, ""},
        {64, "Cannot make selected name with non record/protected type prefix"},
        {65, "Object has not been logged"},
        {66, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(exprErrorText(c.number), c.text) << c.number;
}

TEST_F(ExprTree, ReportFormsAndCounting)
{
    // Both report forms quote this text in their heading line, so it has to be set before the
    // first report.
    exprSetMessageText("a + b");
    // The parse form joins error text and detail with a blank, which stays even when the detail is
    // null: "Internal error \n". The evaluation form adds the blank only with a detail and closes
    // with a full stop; error 40 has no text, so its line starts with the blank. Number 3 prints
    // the detail alone, or a fixed sentence when the detail is empty, and it adds 2 to the error
    // count where the other rows add 1.
    struct Case {
        bool parseForm;
        int number;
        const char* detail;
        const char* text;
        int weight;
    } cases[] = {
        {true, 35, "x", "parsing expression \"a + b\"\nUnrecognized type conversion: x\n", 1},
        {true, 9, nullptr, "parsing expression \"a + b\"\nInternal error \n", 1},
        {true, 3, "EXPECTING: '('", "parsing expression \"a + b\"\nEXPECTING: '('\n", 2},
        {true, 3, "", "parsing expression \"a + b\"\nparser is unable to recognize the expression\n", 2},
        {false, 28, "\"x\"", "evaluating expression \"a + b\"\nNo object found matching \"x\".\n", 1},
        {false, 1, nullptr, "evaluating expression \"a + b\"\nExpression header is null or corrupted.\n", 1},
        {false, 40, "whole text", "evaluating expression \"a + b\"\n whole text.\n", 1},
    };
    for (const auto& c : cases) {
        // All three are cleared for every row, so that the checks below can compare absolute
        // values: exactly one report, and a count equal to this row's weight.
        reports.clear();
        exprClearErrorCount();
        zvxClearError();
        if (c.parseForm)
            exprParseError(c.number, c.detail);
        else
            exprEvalError(c.number, c.detail);
        // ASSERT stops here when no report came, because the next line reads the first element.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(exprErrorCount(), c.weight) << c.number;
        EXPECT_EQ(exprLastErrorNumber(), c.number);
        // The general error code is 14 in every row, whatever the expression error number; the
        // number itself is kept apart and read with exprLastErrorNumber.
        EXPECT_EQ(zvxLastErrorCode(), 14);
        EXPECT_STREQ(zvxLastErrorText(), c.text);
    }
    exprSetMessageText(nullptr);
}

// A tree holding every shape the copy handles: texts, vectors, strings, lists, a
// conditional, a delay, a cast with a mapped type word, regions and signal references.
ExprNode* richTree(ZvxObj* sym)
{
    // The literal gets a heap copy of its text, since a node must be able to free what it holds.
    // The hex digits become one element per bit, so 8'hA5 prints as "10100101".
    ExprNode* vec = exprLiteralBits(exprStrdup("8'hA5"), EXPR_BITS_VERILOG);
    // The same quoted kind gives different nodes by content: "a*" becomes a pattern, while the "1"
    // used for the condition below becomes the scalar '1'.
    ExprNode* pat = exprLiteralBits(exprStrdup("a*"), EXPR_BITS_QUOTED);
    ExprNode* sig = exprNewNode(EN_SIGNAL);
    sig->text = exprStrdup("/top/s");
    sig->resultType = ER_UVEC;
    sig->type = exprLiteralVectorType(4);
    // The node and its vector value point to the same type record, which a copy shares and does
    // not duplicate.
    sig->value.vec.type = sig->type;
    // One byte per element, so four bytes match the four-element type above.
    sig->value.vec.bytes = static_cast<uint8_t*>(exprAlloc(4));
    std::memset(sig->value.vec.bytes, EL_1, 4);
    // The reference is filled in by hand, so the copy can be checked field by field without
    // evaluating anything.
    auto* ref = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
    ref->kind = ESR_SUBRANGE;
    ref->symbol = sym;
    ref->displayPath = exprStrdup("s(3 downto 0)");
    ref->offset = 2;
    ref->count = 4;
    ref->eventTime = 77;
    // The owned flag makes the reference responsible for freeing its symbol. It is set here to
    // prove that a copy drops it; the caller must clear it on the original before freeing the
    // tree.
    ref->flags = ESR_F_SYMBOL_OWNED | ESR_F_SUBRANGE;
    // A separate block, so the copy has to allocate its own; sharing it would end in a double
    // free.
    ref->previousValue = exprAlloc(4);
    sig->left.ref = ref;
    ExprNode* region = exprNewNode(EN_REGION);
    region->left.region = sym;
    ExprNode* concat = exprNewNode(EN_CONCAT);
    // The innermost call starts the list from null and each append adds at the end, so the order
    // is vector, pattern, region. The copy test later finds the region as the third item.
    concat->right.list = exprListAppend(exprListAppend(exprListAppend(nullptr, vec), pat), region);
    ExprNode* delay = exprNewNode(EN_DELAY);
    // The delay lies below the 32-bit minimum of -2147483648, so a delay cut to 32 bits anywhere
    // in storing, printing or copying would show.
    exprNodeSetDelay(delay, -5000000000LL);
    delay->right.node = sig;
    ExprNode* cond = exprNewNode(EN_COND);
    // A conditional has three children, and the condition sits in a field of its own; a copy or
    // free that followed only left and right would miss it.
    cond->cond = exprLiteralBits(exprStrdup("1"), EXPR_BITS_QUOTED);
    cond->left.node = concat;
    cond->right.node = delay;
    ExprNode* idx = exprNewNode(EN_INDEX);
    ExprNode* name = exprNewNode(EN_NAME);
    name->text = exprStrdup("mem");
    idx->left.node = name;
    ExprNode* range = exprNewNode(EN_RANGE);
    // The direction is stored in op and printed as RANGE:-1, ahead of the bounds 7 and 0.
    range->op = -1;
    range->left.node = exprNewNode(EN_INT_LITERAL);
    range->left.node->value.i = 7;
    // The right bound is not given a value: the expected text relies on a new node starting at 0.
    range->right.node = exprNewNode(EN_INT_LITERAL);
    idx->right.list = exprListAppend(nullptr, range);
    // The cast takes the index node as its right child, so from here on it is reached through the
    // cast.
    ExprNode* cast = exprCastByName("integer", idx);
    ExprNode* ds = exprNewNode(EN_DATASET);
    ds->text = exprStrdup("sim");
    ds->right.node = cast;
    ExprNode* top = exprNewNode(EN_BINARY);
    top->op = EOP_ADD;
    top->left.node = cond;
    top->right.node = ds;
    return top;
}

TEST_F(ExprTree, CopiesAreDeepAndFreeCleanly)
{
    // The signal is hung under the fixture's root, which destroys it in TearDown. The expression
    // trees only borrow it.
    ZvxObj* sym = signal(root, "s", exprLiteralVectorType(4));
    ASSERT_NE(sym, nullptr);
    ExprNode* tree = richTree(sym);
    const std::string text = exprTreeText(tree);
    // Pinning the printed form first also confirms the shape that the pointer chains below walk
    // through.
    EXPECT_EQ(text,
              "(ADD (COND '1' (CONCAT \"10100101\" pattern\"a*\" (REGION)) (DELAY:-5000000000 "
              "(SIGNAL:/top/s))) (DATASET:sim (CAST:42 (INDEX mem (RANGE:-1 7 0)))))");
    ExprNode* copy = exprNodeCopy(tree);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(exprTreeText(copy), text);

    // Nothing is shared but symbols and types.
    ExprNode* sigFrom = tree->left.node->right.node->right.node;
    // The path goes from the top node to the conditional, then to the delay, then to the signal.
    // Equal texts alone could not tell a deep copy from a shared one, so the pointers are compared
    // as well.
    ExprNode* sigTo = copy->left.node->right.node->right.node;
    EXPECT_NE(sigTo->text, sigFrom->text);
    EXPECT_NE(sigTo->value.vec.bytes, sigFrom->value.vec.bytes);
    // The last of the four bytes shows that the whole vector was copied and not just its start.
    EXPECT_EQ(sigTo->value.vec.bytes[3], EL_1);
    ExprSignalRef* r = sigTo->left.ref;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->symbol, sym);
    // With the flag kept, original and copy would both claim the symbol and it would be freed
    // twice.
    EXPECT_EQ(r->flags, static_cast<uint32_t>(ESR_F_SUBRANGE));  // 0x800 cleared
    EXPECT_EQ(r->valueHandle, nullptr);
    EXPECT_EQ(r->offset, 2);
    EXPECT_EQ(r->count, 4);
    EXPECT_EQ(r->eventTime, 77);
    EXPECT_STREQ(r->displayPath, "s(3 downto 0)");
    EXPECT_NE(r->previousValue, sigFrom->left.ref->previousValue);
    EXPECT_EQ(exprNodeDelay(copy->left.node->right.node), -5000000000LL);
    // The region node's symbol is borrowed like the one in the signal reference, so the same
    // pointer is expected in the copy.
    EXPECT_EQ(copy->left.node->left.node->right.list->next->next->item->left.region, sym);

    // The original's owned symbol must not be freed here: the tree is the fixture's.
    sigFrom->left.ref->flags &= ~ESR_F_SYMBOL_OWNED;
    // The original goes first and the copy is printed afterwards, so that a block still shared
    // between them shows up under the sanitizers as a use after free.
    exprNodeFree(tree, 1);
    EXPECT_EQ(exprTreeText(copy), text);
    exprNodeFree(copy, 1);
    // Freeing null must be accepted; the fixture's parse helper relies on this when a compile
    // gives no tree.
    exprNodeFree(nullptr, 1);
}

// The module remembers the newest node in process-wide state. Freeing that node has to clear the
// record, or exprLastNode would hand out a dangling pointer.
TEST_F(ExprTree, FreeingTheLastNodeForgetsIt)
{
    ExprNode* a = exprNewNode(EN_NAME);
    EXPECT_EQ(exprLastNode(), a);
    exprNodeFree(a, 0);
    EXPECT_EQ(exprLastNode(), nullptr);
}

// Several names lead to one cast code, and letter case is ignored, as INT, Boolean and Delay show.
// The signed and unsigned vector casts set a result type but leave the type record null.
TEST_F(ExprTree, CastNames)
{
    struct Case {
        const char* name;
        int32_t code;
        int32_t resultType;
        type_desc* type;
    } cases[] = {
        {"integer", ECAST_INTEGER, ER_INT, td_builtin_integer()},
        {"INT", ECAST_INTEGER, ER_INT, td_builtin_integer()},
        {"Boolean", ECAST_BOOLEAN, ER_BOOL, td_builtin_boolean()},
        {"bool", ECAST_BOOLEAN, ER_BOOL, td_builtin_boolean()},
        {"hasx", ECAST_HASX, ER_BOOL, td_builtin_boolean()},
        {"real", ECAST_REAL, ER_REAL, td_builtin_real()},
        {"float", ECAST_REAL, ER_REAL, td_builtin_real()},
        {"int64", ECAST_INT64, ER_INT64, td_builtin_time()},
        {"time", ECAST_INT64, ER_INT64, td_builtin_time()},
        {"Delay", ECAST_INT64, ER_INT64, td_builtin_time()},
        {"std_logic", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic()},
        {"STD_ULOGIC", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic()},
        {"bit", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic()},
        {"signed", ECAST_SIGNED, ER_SVEC, nullptr},
        {"unresolved_signed", ECAST_SIGNED, ER_SVEC, nullptr},
        {"unsigned", ECAST_UNSIGNED, ER_UVEC, nullptr},
        {"unresolved_unsigned", ECAST_UNSIGNED, ER_UVEC, nullptr},
        {"std_logic_vector", ECAST_UNSIGNED, ER_UVEC, nullptr},
        {"std_logic_vector93", ECAST_UNSIGNED, ER_UVEC, nullptr},
    };
    for (const auto& c : cases) {
        ExprNode* operand = exprNewNode(EN_INT_LITERAL);
        ExprNode* cast = exprCastByName(c.name, operand);
        ASSERT_NE(cast, nullptr) << c.name;
        EXPECT_EQ(cast->cls, EN_CAST);
        EXPECT_EQ(cast->op, c.code) << c.name;
        EXPECT_EQ(cast->resultType, c.resultType) << c.name;
        // Types are compared by address, so a cast must refer to the built-in record itself and
        // not to a copy of it.
        EXPECT_EQ(cast->type, c.type) << c.name;
        EXPECT_EQ(cast->right.node, operand);
        // The operand was created first, so the cast must have taken its place as the newest node.
        EXPECT_EQ(exprLastNode(), cast);
        // Freeing the cast takes the operand on its right side with it, so the operand must not be
        // freed again.
        exprNodeFree(cast, 0);
    }
    EXPECT_TRUE(reports.empty());
    // The operand is created inside the call and the test keeps no pointer to it, so after a null
    // result the caller has nothing left to free.
    EXPECT_EQ(exprCastByName("nosuchtype", exprNewNode(EN_INT_LITERAL)), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].number, 35);
    // The quotes in the heading are empty because no message text was set in this test.
    EXPECT_EQ(reports[0].text, "parsing expression \"\"\nUnrecognized type conversion: nosuchtype\n");
}

// These have static storage because the named-type table is given their addresses, which must stay
// valid after the test body has returned.
type_desc g_enumType;
type_desc g_mappedType;
td_map_table g_mapTable;

TEST_F(ExprTree, CastsToTypesKnownToTheFile)
{
    // The records are reset first, since static objects keep their contents when the test is
    // repeated in one process.
    g_enumType = type_desc{};
    g_enumType.kind = TD_ENUM;
    g_mappedType = type_desc{};
    g_mappedType.kind = TD_MAPPED_ENUM;
    g_mapTable = td_map_table{};
    // The mapped type reaches its enumeration through the table: u.p leads to the table, and base
    // leads to the enumeration. The cast has to follow this chain.
    g_mapTable.base = &g_enumType;
    g_mappedType.u.p = &g_mapTable;
    // Registration must come before the casts, which find these types by name; a result of 0 means
    // the name was accepted.
    ASSERT_EQ(zvxAddNamedType("state_t", &g_enumType), 0);
    ASSERT_EQ(zvxAddNamedType("mapped_t", &g_mappedType), 0);
    ExprNode* e = exprCastByName("state_t", exprNewNode(EN_INT_LITERAL));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->op, ECAST_ENUM);
    EXPECT_EQ(e->resultType, ER_ENUM);
    EXPECT_EQ(e->type, &g_enumType);
    ExprNode* m = exprCastByName("mapped_t", exprNewNode(EN_INT_LITERAL));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->op, ECAST_MAPPED_ENUM);
    // A mapped cast keeps two types: the enumeration underneath as its type, and the mapped type
    // itself on the left side.
    EXPECT_EQ(m->type, &g_enumType);
    EXPECT_EQ(m->left.mapped, &g_mappedType);
    // For this cast the left side holds a type and not a child node, so the copy must carry the
    // pointer over unchanged instead of following it as a subtree.
    ExprNode* copy = exprNodeCopy(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->left.mapped, &g_mappedType);
    exprNodeFree(copy, 0);
    exprNodeFree(e, 0);
    exprNodeFree(m, 0);
    // The fixture's TearDown does not make this call, so the test does it itself, after the last
    // cast has been freed.
    zvxVirtualStateReset();
    EXPECT_TRUE(reports.empty());
}

}  // namespace

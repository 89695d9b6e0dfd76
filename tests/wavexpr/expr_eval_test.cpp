// Compile steps 7 to 9 and evaluation: kinds, folding of constants through every operator
// family and conversion, the reports, the argument checks and the result buffers.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "expr_test_support.h"
#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_shift.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_values.h"

namespace {

// Gives each result type its own spelling, so the wanted strings in the tables below check the
// type along with the value: 3 is an integer, 3L a 64-bit integer, '1' a logic value, "011" an
// unsigned vector and s"011" a signed one. A type without a case comes out as "?".
std::string valueText(const ExprNode* n)
{
    char buf[64];
    switch (n->resultType) {
    case ER_BOOL: return n->value.i ? "true" : "false";
    case ER_LOGIC: return std::string("'") + EXPR_LOGIC_LETTERS[n->value.e.code] + "'";
    case ER_ENUM:
    case ER_INT: return std::to_string(n->resultType == ER_INT ? n->value.i : n->value.e.code);
    // Seventeen significant digits are enough to tell two doubles apart. A whole number prints
    // without a point, so 2.5 * 2 reads "5" and looks the same as an integer result.
    case ER_REAL: std::snprintf(buf, sizeof buf, "%.17g", n->value.r); return buf;
    case ER_INT64: return std::to_string(n->value.i64) + "L";
    case ER_UVEC:
    case ER_SVEC: {
        std::string out = n->resultType == ER_SVEC ? "s\"" : "\"";
        // Elements are written in storage order, one byte each, so byte 0 is the leftmost letter
        // whichever way the type's range runs.
        for (int32_t i = 0; i < n->type->size; ++i)
            out += EXPR_LOGIC_LETTERS[n->value.vec.bytes[i]];
        return out + "\"";
    }
    default: break;
    }
    return "?";
}

class ExprEvalTest : public ExprTest {
protected:
    void SetUp() override
    {
        ExprTest::SetUp();
        exprEvalStateReset();
        zvxreaderInstall();  // as opening a file does
        numstd_arith_nowarn = 1;
    }
    void TearDown() override
    {
        exprEvalStateReset();
        numstd_reset();
        // The base teardown has to run before the loop. The symbols refer to these types, so
        // freeing the types first would leave the symbols with dangling pointers.
        ExprTest::TearDown();
        for (type_desc* t : ownedTypes)
            td_free(t);
    }

    /// Types the test made; freed after the symbols that use them.
    std::vector<type_desc*> ownedTypes;
    // Hands a type to the fixture and returns the same pointer, so a creation call can be wrapped
    // in place. Pass a given type once, because TearDown frees each entry and a second entry would
    // free it twice. A null is returned without being recorded, which lets the caller's own check
    // catch it.
    type_desc* own(type_desc* t)
    {
        if (t)
            ownedTypes.push_back(t);
        return t;
    }

    /// What the reader does when it drops an expression: it releases the symbols the
    /// inputs retained, then destroys the expression.
    static void drop(ZvxExpr*& e)
    {
        // The walk has to come before the destroy call, which takes the input list with it. A null
        // expression gives an empty walk.
        for (ExprInput* in = e ? e->inputs : nullptr; in; in = in->next)
            ObjReleaseCheck(in->symbol);
        zvxDestroyExpr(&e, 1);
    }

    /// The constant an expression folds to, or "kind K", or "" after reports.
    std::string fold(const char* text)
    {
        // Starting from an empty list means that reports.back() in a caller belongs to this
        // expression and not to an earlier one.
        reports.clear();
        ZvxExpr* e = zvxCreateExpr(root, text);
        if (!e)
            return "";
        // Three outcomes can be told apart here. A constant prints its bare value, a computed
        // expression without inputs is evaluated and prints with "= " in front, and the rest print
        // their kind number. So "now" gives "= 0L" where "3 + 4" gives "7".
        std::string out = e->kind == ZVX_EXPR_CONST ? valueText(e->root) : "kind " + std::to_string(e->kind);
        if (e->kind == ZVX_EXPR_COMPUTED && !e->inputs) {
            // Nothing to read: evaluate once and show the root's value.
            ZvxValueId* vid = zvxValueTypedCreate(e->resultType);
            // The text is taken from the root node, where evaluation leaves its result, and not
            // from the value buffer. A handle that could not be created also ends as "eval
            // failed".
            out = vid && zvxEvalExpr(e, 0, 0, 0, vid) == 0 ? "= " + valueText(e->root) : "eval failed";
            zvxValueDestroy(vid);
        }
        zvxDestroyExpr(&e, 1);
        return out;
    }
};

struct FoldCase {
    const char* text;
    const char* want;
};

TEST_F(ExprEvalTest, ScalarArithmeticFolds)
{
    // mod takes the sign of the divisor and rem that of the dividend: 7 mod -2 is 7 - (-4 * -2) =
    // -1, (-7) mod 2 is -7 + 8 = 1, and (-7) rem 2 is -1. Division cuts towards zero, so 7 / -2 is
    // -3. Integer addition wraps at 32 bits.
    const FoldCase cases[] = {
        {"3 + 4", "7"},
        {"7 mod -2", "-1"},
        {"(-7) mod 2", "1"},
        {"-7 mod 2", "-1"},  // parsed as -(7 mod 2)
        {"4 mod -2", "0"},
        {"-7 rem 2", "-1"},
        {"(-7) rem 2", "-1"},
        {"7 / -2", "-3"},
        {"2147483647 + 1", "-2147483648"},
        {"2.5 * 2", "5"},
        {"1 + 0.5", "1.5"},
        {"-(3)", "-3"},
        {"~0", "'1'"},  // an integer constant of not becomes std_logic first
        {"~x", "'X'"},
        {"!0", "true"},
        {"1 && 0", "false"},
        {"0 || 2", "true"},
        {"1 ns + 2", "3L"},  // 2 resolution units (1 ns is 1 unit here)
        {"now", "= 0L"},
        {"ascending * descending", "-1"},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
}

// Operands of unequal length are lined up at the right and the shorter one is widened. An unsigned
// "10" becomes "0010", so or with "0101" gives "0111". A signed "10" repeats its sign to "1110",
// so and with "0101" gives "0100". A product is as long as both operands together, hence eight
// elements for 3 * 3.
TEST_F(ExprEvalTest, VectorOperatorsFold)
{
    // A rotation amount counts modulo the length, so rol 10 on eight elements equals rol 2. A
    // negative amount turns the direction round, so sll -1 equals srl 1. sra repeats the leftmost
    // element, which turns "1000" into "1110" for an amount of 2.
    const FoldCase cases[] = {
        {"\"0011\" + \"000001\"", "\"000100\""},
        {"\"0011\" * 3", "\"00001001\""},  // 3 becomes a 4-element vector first
        {"\"1000\" sra 2", "\"1110\""},
        {"\"1000\" sla 1", "\"0000\""},
        {"\"10110001\" rol 10", "\"11000110\""},
        {"\"10110001\" rol 2", "\"11000110\""},
        {"\"10110001\" ror 1", "\"11011000\""},
        {"\"0110\" sll -1", "\"0011\""},
        {"\"0110\" srl 1", "\"0011\""},
        {"\"0101\" and (signed) \"10\"", "s\"0100\""},
        {"\"0101\" or \"10\"", "\"0111\""},
        {"\"0101\" xor \"1111\"", "\"1010\""},
        {"|\"0010\"", "'1'"},
        {"&\"0110\"", "'0'"},
        {"^\"0111\"", "'1'"},
        {"-\"0011\"", "s\"1101\""},
        {"~\"01XZ\"", "\"10XX\""},
        {"'1' and 'X'", "'X'"},
        {"'0' and 'X'", "'0'"},
        {"1 == 1 ? 2 > 1 : '0'", "= '1'"},
        {"0 ? 3 : 4", "= 4"},
    };
    // The two conditional cases want "= " because they stay computed expressions even with
    // constant operands. In the first one the chosen arm is a boolean, and it comes out as '1'
    // since the other arm is a std_logic.
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, RelationalFamilies)
{
    // For single bits == compares levels, so '0' equals 'L' and '1' equals 'H', while === and =?=
    // tell them apart. For vectors =?= lets 'Z' match '0', which === refuses. Reals are compared
    // with a tolerance: a difference of 1e-13 still counts as equal. A vector against an integer
    // is compared by number, and a signed "1111" is -1.
    const FoldCase cases[] = {
        {"'U' == 'X'", "true"},
        {"'0' == 'L'", "true"},
        {"'0' === 'L'", "false"},
        {"'0' =?= 'L'", "false"},
        {"'1' != 'H'", "false"},
        {"'0' < '1'", "true"},
        {"\"00\" =?= \"ZZ\"", "true"},
        {"\"00\" === \"ZZ\"", "false"},
        {"\"0101\" == 5", "true"},
        {"\"0101\" > \"0011\"", "true"},
        {"(signed) \"1111\" < 0", "true"},
        {"1.0 == 1.0000000000001", "true"},
        {"2.0 > 1", "true"},
        {"3 >= 3", "true"},
        {"x !?= 1", "true"},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, ConversionsFold)
{
    // Real to integer cuts the fraction, so 2.9 gives 2, but real to time rounds halves away from
    // zero, so 2.5 gives 3 and -2.5 gives -3. Reals beyond the integer range stop at its limits
    // instead of wrapping. An integer 5 has no std_logic value and becomes 'X', and 'H' does not
    // count as true.
    const FoldCase cases[] = {
        {"(integer) 2.9", "2"},
        {"(integer) -2.9", "-2"},
        {"(time) 2.5", "3L"},
        {"(time) -2.5", "-3L"},
        {"(std_logic) 1", "'1'"},
        {"(std_logic) 5", "'X'"},
        {"(boolean) 'H'", "false"},
        {"(std_logic) 1.0", "'1'"},
        {"(std_logic) \"0110\"", "'0'"},
        {"(unsigned) 5", "\"00000000000000000000000000000101\""},
        {"(signed) '1'", "s\"1\""},
        {"(unsigned) 'X'", "\"X\""},
        {"(real) \"0101\"", "5"},
        {"(integer) \"0101\"", "5"},
        {"(integer) (signed) \"1111\"", "-1"},
        {"(int64) 7", "7L"},
        {"(integer) 1e300", "2147483647"},
        {"(integer) -1e300", "-2147483648"},
        {"(hasX) 5", "false"},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, NamesThatAreConstants)
{
    // Unquoted letters stand for std_logic values in lower or upper case. The last case is true
    // because == puts 'L' and '0' on the same level.
    const FoldCase cases[] = {{"x", "'X'"}, {"h", "'H'"}, {"Z", "'Z'"}, {"l == '0'", "true"}};
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
}

struct ReportCase {
    const char* text;
    int number;
    const char* detail;  // the report's text after the expression line
};

TEST_F(ExprEvalTest, ReportsFailTheCompile)
{
    const ReportCase cases[] = {
        {"1 / 0", 32, "Divide by zero.\n"},
        {"7 mod 0", 32, "Divide by zero.\n"},
        {"2.5 mod 1.0", 22, "mod or rem not valid for REAL arguments.\n"},
        {"nosuch + 1", 28, "No object found matching \"nosuch\".\n"},
        {"!\"01\"", 26, "Invalid operator boolean operator on array type.\n"},
        {"+'1'", 26, "Invalid operator for single bit operand.\n"},
        {"1 sll 2", 24, "Shift operands must be array and integer.\n"},
        {"1.5 and 1", 25, "Bitwise operands must be both scalar or both array.\n"},
        {"1 ns + 1.5", 23, "Unsupported combination of types in infix numeric expr.\n"},
        {"~1.5", 26, "Invalid operator bitwise or boolean operator on real type.\n"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EQ(fold(c.text), "") << c.text;
        if (c.number == 0)
            continue;
        // This has to stop the test on failure, since calling back() on an empty vector is
        // undefined.
        ASSERT_FALSE(reports.empty()) << c.text;
        EXPECT_EQ(reports.back().number, c.number) << c.text;
        const std::string& t = reports.back().text;
        // The text starts with the expression line, so the comparison begins after the first
        // newline. Without a newline, npos + 1 wraps to 0 and the whole text is compared, which
        // shows up as a plain mismatch.
        const size_t nl = t.find('\n');
        EXPECT_EQ(t.substr(nl + 1), c.detail) << c.text;
    }
}

TEST_F(ExprEvalTest, MixedConcatenationsBecomeRecords)
{
    // A real and an integer have no common element type: the reader's builder makes a
    // constant record of the two.
    ZvxExpr* e = zvxCreateExpr(root, "2.5 & 1");
    ASSERT_NE(e, nullptr) << (reports.empty() ? "" : reports.back().text);
    EXPECT_EQ(e->kind, ZVX_EXPR_CONST);
    ASSERT_NE(e->resultType, nullptr);
    EXPECT_EQ(e->resultType->kind, TD_RECORD);
    EXPECT_TRUE(reports.empty());
    zvxDestroyExpr(&e, 1);
}

TEST_F(ExprEvalTest, EvaluationArgumentChecks)
{
    // Bad arguments make the call return 14, and the cause is told by the last error number or by
    // the report text. The three bad calls in this test are a null expression, a null result
    // handle and an expression without a root.
    EXPECT_EQ(zvxEvalExpr(nullptr, 0, 0, 0, nullptr), 14);
    EXPECT_EQ(exprLastErrorNumber(), 1);
    ZvxExpr* e = zvxCreateExpr(root, "now");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ZVX_EXPR_COMPUTED);
    EXPECT_EQ(e->inputs, nullptr);
    EXPECT_EQ(zvxEvalExpr(e, 0, 0, 0, nullptr), 14);
    EXPECT_NE(reports.back().text.find("zvxEvalExpr: NULL resultValueId arg"), std::string::npos);
    ZvxValueId* vid = zvxValueTypedCreate(e->resultType);
    ASSERT_NE(vid, nullptr);
    // The time is passed as two 32-bit words, low word first. With 5 and 1 the expression "now"
    // has to give 2^32 + 5, which would fail if the high word were dropped or the words were
    // swapped.
    EXPECT_EQ(zvxEvalExpr(e, 5, 1, 0, vid), 0);
    int64_t t = 0;
    std::memcpy(&t, zvxValueGetBuffer(vid), 8);
    EXPECT_EQ(t, (int64_t{1} << 32) + 5);
    ExprNode* saved = e->root;
    e->root = nullptr;
    EXPECT_EQ(zvxEvalExpr(e, 0, 0, 0, vid), 14);
    EXPECT_NE(reports.back().text.find("zvxEvalExpr: corrupted expression arg"), std::string::npos);
    // The root goes back before the destroy call so that the node tree is freed with the
    // expression.
    e->root = saved;
    zvxValueDestroy(vid);
    zvxDestroyExpr(&e, 1);
    EXPECT_EQ(e, nullptr);
    // The first destroy cleared the pointer, so a second one finds nothing to do. A null address
    // is accepted as well, even with a count of 1.
    zvxDestroyExpr(&e, 1);
    zvxDestroyExpr(nullptr, 1);
}

TEST_F(ExprEvalTest, ConstantKindsWriteNothing)
{
    ZvxExpr* e = zvxCreateExpr(root, "  3 + 4   ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ZVX_EXPR_CONST);
    // The blanks around the source text are gone from the stored copy, while those inside it
    // remain.
    EXPECT_STREQ(e->text, "3 + 4");
    ZvxValueId* vid = zvxValueTypedCreate(td_builtin_integer());
    ASSERT_NE(vid, nullptr);
    vid->pendingSlots = 1;
    // The fill pattern differs from the low byte of the constant 7, so a write to the buffer would
    // show. Evaluating a constant succeeds and clears pendingSlots, yet leaves the buffer alone.
    std::memset(zvxValueGetBuffer(vid), 0x55, 4);
    EXPECT_EQ(zvxEvalExpr(e, 0, 0, 0, vid), 0);
    EXPECT_EQ(vid->pendingSlots, 0);
    EXPECT_EQ(*static_cast<uint8_t*>(zvxValueGetBuffer(vid)), 0x55);
    zvxValueDestroy(vid);
    zvxDestroyExpr(&e, 1);
}

TEST_F(ExprEvalTest, ResultBufferSizes)
{
    struct Case {
        int32_t rt;
        type_desc* type;
        size_t copied;
    };
    const Case cases[] = {
        {ER_BOOL, td_builtin_boolean(), 1},     {ER_INT, td_builtin_integer(), 4},
        {ER_LOGIC, td_builtin_std_ulogic(), 1}, {ER_REAL, td_builtin_real(), 8},
        {ER_INT64, td_builtin_time(), 8},       {ER_UVEC, exprVectorType(5), 5},
    };
    for (const Case& c : cases) {
        ExprNode n{};
        n.resultType = c.rt;
        n.type = c.type;
        if (c.rt == ER_UVEC) {
            ASSERT_EQ(exprAllocValue(&n), 1);
            std::memset(n.value.vec.bytes, LC_1, 5);
        } else {
            n.value.i64 = -1;
        }
        uint8_t out[16];
        // The 0xAA fill marks untouched bytes. Byte copied - 1 must have changed and byte copied
        // must not, which pins the length of the copy exactly. For the five-element vector, byte 4
        // is written and byte 5 is not.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(copyResultVal(out, &n), 1);
        EXPECT_EQ(out[c.copied], 0xAA) << c.rt;
        EXPECT_NE(out[c.copied - 1], 0xAA) << c.rt;
        void* v = allocVal(&n);
        EXPECT_NE(v, nullptr);
        exprFree(v);
        if (c.rt == ER_UVEC)
            exprFree(n.value.vec.bytes);
    }
    // A zeroed node has no value to store: allocVal returns null, yet copying it counts as
    // success. A null destination is refused even for such a node.
    ExprNode none{};
    EXPECT_EQ(allocVal(&none), nullptr);
    uint8_t out[4] = {};
    EXPECT_EQ(copyResultVal(out, &none), 1);
    EXPECT_EQ(copyResultVal(nullptr, &none), 0);
    ExprNode vec{};
    vec.resultType = ER_UVEC;
    vec.type = exprVectorType(3);
    // The vector node has a type but no element storage, so the copy fails and leaves report 9
    // instead of reading through a null pointer.
    EXPECT_EQ(copyResultVal(out, &vec), 0);
    EXPECT_EQ(reports.back().number, 9);
}

}  // namespace

namespace {

class ExprElementTest : public ExprEvalTest {
protected:
    /// Reads the node at time 0 from a handle whose buffer holds bytes.
    std::string read(ExprNode* node, const void* bytes, size_t size)
    {
        // The handle lives only for this call. It is marked borrowed because the test destroys it,
        // and the node's pointer is cleared afterwards so that a later exprNodeFree does not meet
        // a dead handle. The text is copied out before the handle goes.
        ZvxValueId* vid = zvxValueCreate(node->left.ref->symbol);
        if (!vid)
            return "no handle";
        std::memcpy(zvxValueGetBuffer(vid), bytes, size);
        // Zero pending slots tell the evaluator that the buffer now holds a value.
        vid->pendingSlots = 0;
        node->left.ref->valueHandle = vid;
        node->left.ref->flags |= ESR_F_HANDLE_BORROWED;
        const std::string out = eval_expr(node) ? valueText(node) : "failed";
        zvxValueDestroy(vid);
        node->left.ref->valueHandle = nullptr;
        return out;
    }
};

TEST_F(ExprElementTest, ArrayElementsByIndex)
{
    type_desc* arr = own(td_new_array_of(td_builtin_std_ulogic(), 0, 3));
    ASSERT_NE(arr, nullptr);
    ZvxObj* v = signal(root, "v", arr);
    ASSERT_NE(v, nullptr);
    const uint8_t value[4] = {LC_0, LC_1, LC_Z, LC_H};
    const struct {
        int32_t index;
        const char* text;
        const char* value;
    } cases[] = {{0, "v(0)", "'0'"}, {2, "v(2)", "'Z'"}, {3, "v(3)", "'H'"}};
    for (const auto& c : cases) {
        ExprNode* n = exprForElement(v, c.index);
        ASSERT_NE(n, nullptr) << c.index;
        EXPECT_EQ(n->op, SEL_INDEX);
        // Elements take one byte and the range starts at 0, so here the offset equals the index.
        EXPECT_EQ(n->left.ref->offset, c.index);
        EXPECT_STREQ(n->text, c.text);
        EXPECT_EQ(read(n, value, sizeof value), c.value);
        exprNodeFree(n, 0);
    }
    // One past the last element, and a null symbol, give a null node instead of a reading outside
    // the value.
    EXPECT_EQ(exprForElement(v, 4), nullptr);
    EXPECT_EQ(exprForElement(nullptr, 0), nullptr);
}

TEST_F(ExprElementTest, RecordMembersFromTheMemberTable)
{
    type_desc* rec = td_new_record(2);
    ASSERT_NE(rec, nullptr);
    static const char* const names[] = {"a", "b"};
    rec->u.members[0] = td_member{names[0], 0, td_builtin_integer(), 0, 0};
    rec->u.members[1] = td_member{names[1], 4, td_builtin_std_ulogic(), 0, 0};
    td_init_vhdl_record(rec, 0x1, 2, rec->u.members);
    td_layout_vhdl_record(rec);
    rec->left.w[1] = 0;  // the member names are the test's own
    own(rec);
    ZvxObj* r = signal(root, "r", rec);
    ASSERT_NE(r, nullptr);
    uint8_t value[8] = {};
    const int32_t a = -42;
    // The offsets are read back from the member table after td_layout_vhdl_record has run, so the
    // bytes land where the layout put the members and not where the hand-written 0 and 4 say.
    std::memcpy(value + rec->u.members[0].offset, &a, 4);
    value[rec->u.members[1].offset] = LC_1;
    ExprNode* n0 = exprForElement(r, 0);
    ExprNode* n1 = exprForElement(r, 1);
    ASSERT_NE(n0, nullptr);
    ASSERT_NE(n1, nullptr);
    // A record member is named as a VHDL extended identifier, with the whole path between
    // backslashes.
    EXPECT_STREQ(n0->text, "\\r.a\\");
    EXPECT_EQ(read(n0, value, static_cast<size_t>(rec->size)), "-42");
    EXPECT_EQ(read(n1, value, static_cast<size_t>(rec->size)), "'1'");
    EXPECT_EQ(exprForElement(r, 2), nullptr);
    exprNodeFree(n0, 0);
    exprNodeFree(n1, 0);
}

}  // namespace

namespace {

/// Compiled expressions over in-memory symbols whose handles the test fills.
class ExprSignalTest : public ExprEvalTest {
protected:
    // Raw value bytes for one symbol. They are copied without a length check, so they must not be
    // longer than the symbol's value.
    struct Input {
        ZvxObj* sym;
        std::vector<uint8_t> bytes;
    };
    std::vector<ZvxValueId*> handles;

    void TearDown() override
    {
        // The handles were made from the symbols, so they go before the base teardown releases
        // those. The expressions leave them alone because attach marks them as borrowed.
        for (ZvxValueId* h : handles)
            zvxValueDestroy(h);
        handles.clear();
        ExprEvalTest::TearDown();
    }

    /// Gives every input of e a handle holding the symbol's bytes; marks events at time t.
    void attach(ZvxExpr* e, const std::vector<Input>& values, bool event, int64_t t)
    {
        // Each input has its own reference, even when several name the same symbol, so the bytes
        // are copied once per input. A repeated call reuses the handle and changes only the value.
        // Entries for symbols that the expression does not use are ignored, and when two entries
        // name the same symbol the later one wins.
        for (ExprInput* in = e->inputs; in; in = in->next) {
            ExprSignalRef* ref = in->node->left.ref;
            if (!ref->valueHandle) {
                ref->valueHandle = zvxValueCreate(in->symbol);
                ref->flags |= ESR_F_HANDLE_BORROWED;
                handles.push_back(ref->valueHandle);
            }
            for (const Input& v : values)
                if (v.sym == in->symbol)
                    std::memcpy(zvxValueGetBuffer(ref->valueHandle), v.bytes.data(), v.bytes.size());
            ref->valueHandle->pendingSlots = 0;
            if (event) {
                ref->flags |= ESR_F_EVENT_SEEN;
                ref->eventTime = t;
            }
        }
    }

    std::string evalAt(ZvxExpr* e, int64_t t)
    {
        // Takes a 64-bit time and splits it into the two words that zvxEvalExpr wants. A failed
        // evaluation is shown as "error" with its number, which keeps it apart from the "compile
        // failed" of once().
        ZvxValueId* vid = zvxValueTypedCreate(e->resultType);
        const int rc = zvxEvalExpr(e, static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), 0, vid);
        std::string out = rc == 0 ? valueText(e->root) : "error " + std::to_string(exprLastErrorNumber());
        zvxValueDestroy(vid);
        return out;
    }

    // Runs the whole path for one expression: compile, fill the inputs, evaluate at time 0, drop.
    // When the compile fails without a report, the text ends after "compile failed " with no
    // number, and the instance array test relies on that.
    std::string once(const char* text, const std::vector<Input>& values)
    {
        reports.clear();
        ZvxExpr* e = zvxCreateExpr(root, text);
        if (!e)
            return "compile failed " +
                   (reports.empty() ? std::string() : std::to_string(reports.back().number));
        attach(e, values, false, 0);
        std::string out = evalAt(e, 0);
        drop(e);
        return out;
    }

    static std::vector<uint8_t> i32(int32_t v)
    {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    static std::vector<uint8_t> i64(int64_t v)
    {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    }
};

TEST_F(ExprSignalTest, TimeWithIntegerSignals)
{
    ZvxObj* t = signal(root, "t", td_builtin_time());
    ZvxObj* i = signal(root, "i", td_builtin_integer());
    ASSERT_TRUE(t && i);
    // A time can be scaled by an integer signal in either order, 100 * 4 = 400, and divided by
    // one. Adding, subtracting or taking mod with one compiles but fails with 33 when evaluated.
    // The literal in t + 3 is accepted as a time.
    const std::vector<Input> v = {{t, i64(100)}, {i, i32(4)}};
    const FoldCase cases[] = {
        {"t * i", "400L"},     {"i * t", "400L"},       {"t / i", "25L"},      {"t + i", "error 33"},
        {"i + t", "error 33"}, {"t + 3", "103L"},       {"t - i", "error 33"}, {"-t", "-100L"},
        {"t > 50", "true"},    {"t mod i", "error 33"},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(once(c.text, v), c.want) << c.text;
}

TEST_F(ExprSignalTest, LogicAndVectorComparisons)
{
    ZvxObj* s = signal(root, "s", td_builtin_std_ulogic());
    type_desc* arr = own(td_new_array_of(td_builtin_std_ulogic(), 1, 0));
    ZvxObj* v = signal(root, "v", arr);
    ASSERT_TRUE(s && v);
    // These are the rules of the folding tests again, now with signal operands, so the comparison
    // is made during evaluation and not by the compiler. The results have to agree: 'U' == 'X' is
    // true, and =?= lets "ZZ" match "00" where == does not.
    const std::vector<Input> holdsU = {{s, {LC_U}}, {v, {LC_0, LC_0}}};
    const std::vector<Input> holds0 = {{s, {LC_0}}, {v, {LC_0, LC_0}}};
    EXPECT_EQ(once("s == 'X'", holdsU), "true");
    EXPECT_EQ(once("s === 'X'", holdsU), "false");
    EXPECT_EQ(once("s === 'L'", holds0), "false");
    EXPECT_EQ(once("s =?= 'L'", holds0), "false");
    EXPECT_EQ(once("s == 'L'", holds0), "true");
    EXPECT_EQ(once("v =?= \"ZZ\"", holds0), "true");
    EXPECT_EQ(once("v == \"ZZ\"", holds0), "false");
    EXPECT_EQ(once("v + 1", holds0), "\"01\"");
    EXPECT_EQ(once("s ? 2 : 3", holds0), "3");
    EXPECT_EQ(once("(v == 0) ? s : '1'", holds0), "'0'");
    EXPECT_EQ(once("s'hasX", holdsU), "true");
    EXPECT_EQ(once("v'hasX", holds0), "false");
}

// An index that is a signal selects at evaluation time; the vector's own buffer is given up
// for the element's.
TEST_F(ExprSignalTest, IndexBySignalSelectsTheElementAtTheTime)
{
    type_desc* arr = own(td_new_array_of(td_builtin_std_ulogic(), 3, 0));
    ZvxObj* v = signal(root, "v", arr);
    ZvxObj* i = signal(root, "i", td_builtin_integer());
    ASSERT_TRUE(v && i);
    // The range runs from 3 down to 0, so index i is found at byte 3 - i. Index 1 therefore reads
    // byte 2, which is 'Z'.
    const std::vector<uint8_t> bits = {LC_1, LC_0, LC_Z, LC_0};  // elements 3 down to 0
    EXPECT_EQ(once("v(i)", {{v, bits}, {i, i32(3)}}), "'1'");
    EXPECT_EQ(once("v(i)", {{v, bits}, {i, i32(1)}}), "'Z'");
    EXPECT_EQ(once("v[i]", {{v, bits}, {i, i32(0)}}), "'0'");
}

TEST_F(ExprSignalTest, RisingEdgeNeedsAnEventAtTheTime)
{
    ZvxObj* clk = signal(root, "clk", td_builtin_std_ulogic());
    ASSERT_NE(clk, nullptr);
    ZvxExpr* e = zvxCreateExpr(root, "clk'rising");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ZVX_EXPR_EVENT);
    // An edge needs two things: an event stamped with the evaluation time, and a step from '0' to
    // '1' against the value kept from the previous evaluation. Evaluations that answer false still
    // refresh that kept value, so the order of the steps below matters.
    attach(e, {{clk, {LC_0}}}, true, 5);
    EXPECT_EQ(evalAt(e, 5), "false");  // U -> 0
    attach(e, {{clk, {LC_1}}}, true, 9);
    EXPECT_EQ(evalAt(e, 10), "false");  // the event is not at this time
    attach(e, {{clk, {LC_1}}}, true, 12);
    EXPECT_EQ(evalAt(e, 12), "false");  // the previous value was refreshed at 10
    // Going back to '0' here stores the low level that the rise at 20 is measured against. Without
    // this step the kept value would still be '1' and the last edge would be missed.
    attach(e, {{clk, {LC_0}}}, true, 13);
    EXPECT_EQ(evalAt(e, 13), "false");
    attach(e, {{clk, {LC_1}}}, true, 20);
    EXPECT_EQ(evalAt(e, 20), "true");
    EXPECT_EQ(evalAt(e, 20), "false");  // no new event
    drop(e);
}

TEST_F(ExprSignalTest, InputsAndDelays)
{
    ZvxObj* i = signal(root, "i", td_builtin_integer());
    ASSERT_NE(i, nullptr);
    ZvxExpr* e = zvxCreateExpr(root, "#5 i + i'delayed(3 ns) + i");
    ASSERT_NE(e, nullptr) << (reports.empty() ? "" : reports.back().text);
    std::vector<int64_t> delays;
    // The list has one entry per use of the signal, in source order, and not one per symbol. The
    // prefix adds 5 to each, so the use that is itself delayed by 3 ends at 8. The cast to
    // uint32_t keeps a high word with its top bit set from being sign-extended.
    for (ExprInput* in = e->inputs; in; in = in->next)
        delays.push_back(
            static_cast<int64_t>((uint64_t{static_cast<uint32_t>(in->delayHigh)} << 32) | in->delayLow));
    EXPECT_EQ(delays, (std::vector<int64_t>{5, 8, 5}));  // the prefix delays the whole expression
    attach(e, {{i, i32(2)}}, false, 0);
    EXPECT_EQ(evalAt(e, 0), "6");
    drop(e);
}

}  // namespace

namespace {

TEST_F(ExprSignalTest, ConcatenationsExpandAndFill)
{
    // A count in front of braces repeats the whole group, so 2{"10", 'X'} gives "10X10X". Groups
    // may be nested, and the pieces are joined from left to right.
    const FoldCase cases[] = {
        {"&{\"01\", '1'}", "\"011\""},
        {"&{\"01\", 2{'1'}, '0'}", "\"01110\""},
        {"&{2{\"10\", 'X'}}", "\"10X10X\""},
        {"\"01\" & \"10\" & 'Z'", "\"0110Z\""},
        {"&{&{'0', '1'}, 3{&{'Z'}}}", "\"01ZZZ\""},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold(c.text), c.want) << c.text;
    type_desc* arr = own(td_new_array_of(td_builtin_std_ulogic(), 1, 0));
    ZvxObj* b = signal(root, "bb", arr);
    ZvxObj* c = signal(root, "bc", td_builtin_std_ulogic());
    ASSERT_TRUE(b && c);
    const std::vector<Input> v = {{b, {LC_1, LC_0}}, {c, {LC_Z}}};
    EXPECT_EQ(once("&{bb, '1', bc}", v), "\"101Z\"");
    // The pattern's two signals by name (with a constant beside them, so that the evaluator
    // fills the concatenation rather than the reader making a virtual signal of it).
    EXPECT_EQ(once("&{\"b*\", '0'}", v), "\"10Z0\"");
    // A pattern that matches no signal fails like an unknown name, with the same report number 28.
    EXPECT_EQ(once("&{\"nomatch*\"}", v), "compile failed 28");
}

}  // namespace

namespace {

TEST_F(ExprSignalTest, InstanceArrayElementsByPrefix)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* u0 = region(top, "u[0]", 20);
    ZvxObj* u1 = region(top, "u[1]", 20);
    ASSERT_TRUE(top && u0 && u1);
    // The signal exists only below u[1], so finding it shows that the index chose the right region
    // and not just the first one with the prefix.
    ZvxObj* x = signal(u1, "x", td_builtin_integer());
    ASSERT_NE(x, nullptr);
    reports.clear();
    ZvxExpr* e = zvxCreateExpr(root, "top/u[1]/x + 1");
    ASSERT_NE(e, nullptr) << (reports.empty() ? "" : reports.back().text);
    ASSERT_NE(e->inputs, nullptr);
    EXPECT_EQ(e->inputs->symbol, x);
    drop(e);
    EXPECT_EQ(once("top/u[7]/x", {}), "compile failed ");  // an element that does not resolve fails silently
    // Here no region starts with the name v, so the lookup is reported as an unknown name, unlike
    // the missing element of the existing array u.
    EXPECT_EQ(once("top/v[1]/x", {}), "compile failed 28");
}

}  // namespace

namespace {

// Compiled expressions evaluated again and again over random operand values (metavalues
// included), each result set against the same operation written on the numeric-standard
// calls and the IEEE 1164 element tables. Every expression is compiled once and evaluated
// many times, as the reader does, so results left over from an earlier evaluation show.
class ExprRandomTest : public ExprSignalTest {
protected:
    // A fixed seed makes each run draw the same operands, so a mismatch can be repeated.
    std::mt19937 rng{20261218};
    // One array type per length, shared by vec() and view(). Each is handed to own() once, when it
    // is first made, so teardown frees it once.
    std::map<int32_t, type_desc*> vecTypes;
    std::vector<uint8_t> pick(int32_t n, bool binary)
    {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        for (uint8_t& c : v)
            c = static_cast<uint8_t>(binary ? LC_0 + rng() % 2 : rng() % 9);
        return v;
    }
    ZvxObj* vec(const std::string& name, int32_t n)
    {
        // This is a reference into the map, so assigning to it also fills the cache for the next
        // call with the same length.
        type_desc*& t = vecTypes[n];
        if (!t)
            t = own(td_new_array_of(td_builtin_std_ulogic(), n - 1, 0));
        return signal(root, name.c_str(), t);
    }
    /// The result bytes of e over the inputs (compiled once by the caller); the input at
    /// position undefinedInput of e's list (none when negative or past the end) has no value
    /// yet, and *undefined tells whether the result is marked undefined.
    std::vector<uint8_t> run(ZvxExpr* e, const std::vector<Input>& values, int undefinedInput = -1,
                             bool* undefined = nullptr)
    {
        // attach marks all inputs as having a value, so the marking of the chosen input has to
        // come after it. A failed evaluation returns an empty vector and leaves *undefined as it
        // was.
        attach(e, values, false, 0);
        int at = 0;
        for (ExprInput* in = e->inputs; in; in = in->next, ++at)
            in->node->left.ref->valueHandle->pendingSlots = at == undefinedInput ? 1 : 0;
        ZvxValueId* vid = zvxValueTypedCreate(e->resultType);
        std::vector<uint8_t> out;
        if (vid && zvxEvalExpr(e, 0, 0, 0, vid) == 0) {
            const auto* p = static_cast<const uint8_t*>(zvxValueGetBuffer(vid));
            out.assign(p, p + e->resultType->size);
            if (undefined)
                *undefined = vid->pendingSlots != 0;
        }
        zvxValueDestroy(vid);
        return out;
    }
    static std::vector<uint8_t> bytesOf(numstd_vec r)
    {
        // The bytes are copied out first because the next call gives up the buffer they live in.
        std::vector<uint8_t> out(r.buf, r.buf + numstd_length(r));
        numstd_free_result(r);
        return out;
    }
    // The result points into v without copying, so v must stay alive and keep its size while the
    // view is in use. That is why it takes a non-const reference and not a temporary.
    numstd_vec view(std::vector<uint8_t>& v)
    {
        type_desc*& t = vecTypes[static_cast<int32_t>(v.size())];
        if (!t)
            t = own(td_new_array_of(td_builtin_std_ulogic(), static_cast<int32_t>(v.size()) - 1, 0));
        return numstd_vec{t, v.data()};
    }
    /// IEEE 1164 gate over two vectors aligned at the right, the shorter padded with '0'.
    static std::vector<uint8_t> gate(uint8_t (*g)(uint8_t, uint8_t), const std::vector<uint8_t>& a,
                                     const std::vector<uint8_t>& b)
    {
        const size_t n = std::max(a.size(), b.size());
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) {
            // Adding the length before comparing avoids a negative index in unsigned arithmetic.
            // With lengths 3 and 1, ib is 1, 2, 3 for i = 0, 1, 2, so only i = 2 reaches b[0] and
            // the other two places take '0'.
            const size_t ia = i + a.size(), ib = i + b.size();
            out[i] = g(ia >= n ? a[ia - n] : LC_0, ib >= n ? b[ib - n] : LC_0);
        }
        return out;
    }
    /// v shifted by k as the shift operators define it (negative amounts mirror).
    static std::vector<uint8_t> shifted(const std::vector<uint8_t>& v, const std::string& op, int32_t k)
    {
        const auto n = static_cast<uint32_t>(v.size());
        std::vector<uint8_t> out(n);
        // The shift goes left when the operator's direction and the sign of k agree: sll by -1
        // goes right and srl by -1 goes left. The amount is negated in 64 bits because the
        // smallest int32_t has no positive counterpart.
        const bool left = (op == "sll" || op == "sla" || op == "rol") == (k >= 0);
        const uint32_t m = static_cast<uint32_t>(k < 0 ? -int64_t{k} : k);
        if (op == "rol" || op == "ror") {
            // Taking m modulo n before subtracting keeps the index from going below zero. With n =
            // 8 and m = 10, a left rotation reads place i + 2 and a right one place i + 6, both
            // modulo 8.
            for (uint32_t i = 0; i < n; ++i)
                out[i] = v[left ? (i + m) % n : (i + n - m % n) % n];
        } else if (left) {
            numstd_shift_left_copy(out.data(), v.data(), n, m, LC_0);
        } else {
            // The last argument is 1 for sra and for sla with a negative amount, the two cases
            // that end up here as arithmetic shifts. A left shift fills with '0' even for sla.
            numstd_shift_right_copy(out.data(), v.data(), n, m, op == "sra" || op == "sla" ? 1 : 0);
        }
        return out;
    }
};

TEST_F(ExprRandomTest, CompiledExpressionsMatchTheDirectCalls)
{
    // The lengths lie on both sides of 8 and of 64, with 1 and 200 as the far ends.
    const int32_t lengths[] = {1, 3, 8, 9, 63, 64, 65, 200};
    std::map<std::string, ZvxObj*> sym;
    for (int32_t n : lengths)
        for (const char* base : {"a", "b"})
            sym[base + std::to_string(n)] = vec(base + std::to_string(n), n);
    ZvxObj* en = signal(root, "en", td_builtin_std_ulogic());
    ZvxObj* k = signal(root, "k", td_builtin_integer());
    ASSERT_TRUE(en && k);
    const char* const shifts[] = {"sll", "srl", "sla", "sra", "rol", "ror"};
    struct Gate {
        const char* name;
        uint8_t (*fn)(uint8_t, uint8_t);
    };
    const Gate gates[] = {
        {"and", numstd_logic_and},
        {"nand", [](uint8_t x, uint8_t y) { return numstd_logic_not(numstd_logic_and(x, y)); }},
        {"nor", [](uint8_t x, uint8_t y) { return numstd_logic_not(numstd_logic_or(x, y)); }},
        {"xnor", [](uint8_t x, uint8_t y) { return numstd_logic_not(numstd_logic_xor(x, y)); }},
        {"xor", numstd_logic_xor},
    };
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        const int32_t na = lengths[rng() % std::size(lengths)];
        // At least half of the rounds use equal lengths, and the others exercise the widening of
        // the shorter operand.
        const int32_t nb = rng() % 2 ? na : lengths[rng() % std::size(lengths)];
        const std::string a = "a" + std::to_string(na), b = "b" + std::to_string(nb);
        const std::string sameB = "b" + std::to_string(na);
        const std::string shift = shifts[rng() % std::size(shifts)];
        // Amounts run from -(na + 3) to na + 3, so both directions and shifts beyond the whole
        // length occur. For na = 8 the draw is 0 to 22 and the result -11 to 11. The cast to a
        // signed type must come before the subtraction.
        const auto amount = static_cast<int32_t>(rng() % (2 * static_cast<uint32_t>(na) + 7)) - na - 3;
        const Gate& g = gates[rng() % std::size(gates)];
        // The position in this array is the form number used in the switch and in the choice of
        // operands below, so a new text needs a matching case and the order must not change on one
        // side alone.
        const std::string texts[] = {
            a + " + " + b,
            a + " - " + b,
            a + " == " + sameB + " && en",
            "(" + a + " " + shift + " " + std::to_string(amount) + ") xor " + sameB,
            a + " " + shift + " k",
            a + " " + g.name + " " + b,
            a + " or " + b,
            "not " + a,
            // A shift of a computed vector (the gate read in place, the shift reading its result).
            "(" + a + " " + g.name + " " + sameB + ") " + shift + " " + std::to_string(amount),
            // A shift whose result goes on to an arithmetic operator.
            "(" + a + " " + shift + " " + std::to_string(amount) + ") + " + sameB,
        };
        for (size_t form = 0; form < std::size(texts); ++form) {
            reports.clear();
            ZvxExpr* e = zvxCreateExpr(root, texts[form].c_str());
            ASSERT_NE(e, nullptr) << texts[form] << (reports.empty() ? "" : ": " + reports.back().text);
            for (int turn = 0; turn < 12; ++turn) {
                // Two valued operands half the time: the equality's answer only shows then.
                const bool binary = turn % 2 == 0;
                std::vector<uint8_t> va = pick(na, binary), vb = pick(nb, binary), vs = pick(na, binary);
                const uint8_t ven = static_cast<uint8_t>(turn % 4 == 0 ? LC_0 : LC_1);
                const auto vk = static_cast<int32_t>(rng() % (2 * static_cast<uint32_t>(na) + 5)) - na - 2;
                // Random vectors of some length hardly ever match, so some turns copy the operand
                // to make the equality true. On turn 0 en is '0', so true answers can come from
                // turns 3, 6 and 9.
                if (form == 2 && turn % 3 == 0)
                    vs = va;
                // When na and nb are equal, b and sameB name one symbol, and its later entry here
                // decides the value. That entry must hold vs for the forms written with sameB and
                // vb for the others. When the lengths differ, those others do not read sameB, so a
                // vb of the wrong length is not copied.
                const std::vector<Input> values = {
                    {sym[a], va},
                    {sym[b], vb},
                    {sym[sameB], form == 2 || form == 3 || form >= 8 ? vs : vb},
                    {en, {ven}},
                    {k, i32(vk)}};
                std::vector<uint8_t> want;
                switch (form) {
                case 0: want = bytesOf(numstd_add_uu(view(va), view(vb))); break;
                case 1: want = bytesOf(numstd_sub_uu(view(va), view(vb))); break;
                case 2: {
                    bool eq = true;
                    // The expected answer comes from a 9 by 9 table indexed by left code * 9 +
                    // right code, because metavalues have their own rules for equality. With plain
                    // '0' and '1' operands it must also agree with numstd_equal_uu.
                    for (int32_t i = 0; i < na; ++i)
                        eq = eq && zvxCompareEnumTable()[va[static_cast<size_t>(i)] * 9 +
                                                         vs[static_cast<size_t>(i)]];
                    if (binary) {
                        EXPECT_EQ(eq, numstd_equal_uu(view(va), view(vs)) != 0);
                    }
                    want = {static_cast<uint8_t>(eq && ven == LC_1)};
                    break;
                }
                case 3: want = gate(numstd_logic_xor, shifted(va, shift, amount), vs); break;
                case 4: want = shifted(va, shift, vk); break;
                case 5: want = gate(g.fn, va, vb); break;
                case 6: want = gate(numstd_logic_or, va, vb); break;
                // The gate helper takes two vectors, so the unary not passes the same one twice
                // and ignores the second element.
                case 7: want = gate([](uint8_t x, uint8_t) { return numstd_logic_not(x); }, va, va); break;
                case 8: want = shifted(gate(g.fn, va, vs), shift, amount); break;
                default: {
                    // The shifted bytes need a named variable, since view() only points into them
                    // while the addition runs.
                    std::vector<uint8_t> sh = shifted(va, shift, amount);
                    want = bytesOf(numstd_add_uu(view(sh), view(vs)));
                    break;
                }
                }
                // Now and then one input has no value yet: the result is then undefined.
                const int undefinedInput = turn % 3 == 1 ? static_cast<int>(rng() % 3) : -1;
                // The drawn position may lie past the end of the list, as with "not a", which has
                // a single input. In that case nothing is marked and the result has to stay
                // defined.
                int inputs = 0;
                for (ExprInput* in = e->inputs; in; in = in->next)
                    ++inputs;
                bool undefined = false;
                const std::vector<uint8_t> got = run(e, values, undefinedInput, &undefined);
                // The bytes are compared even when an input is marked as having no value: its
                // buffer still holds the operand, and the result must be computed from it as
                // usual.
                ASSERT_EQ(got, want) << texts[form] << " turn " << turn;
                EXPECT_EQ(undefined, undefinedInput >= 0 && undefinedInput < inputs)
                    << texts[form] << " turn " << turn;
                ++compared;
            }
            drop(e);
        }
    }
    // 40 rounds of 10 forms with 12 turns make 4800 comparisons, so a loop that quietly ran short
    // would be noticed. Adding a form means changing the 10.
    EXPECT_EQ(compared, 40 * 10 * 12);
}

}  // namespace

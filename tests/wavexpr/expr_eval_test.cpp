// Compile steps 7 to 9 and evaluation: kinds, folding of constants through every operator
// family and conversion, the reports, the argument checks and the result buffers.
#include <cstring>
#include <string>

#include "expr_test_support.h"
#include "hdlvalue/numstd/numstd.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "zvx/reader/zvx_pack.h"

namespace {

std::string valueText(const ExprNode* n)
{
    char buf[64];
    switch (n->resultType) {
    case ER_BOOL: return n->value.i ? "true" : "false";
    case ER_LOGIC: return std::string("'") + EXPR_LOGIC_LETTERS[n->value.e.code] + "'";
    case ER_ENUM:
    case ER_INT: return std::to_string(n->resultType == ER_INT ? n->value.i : n->value.e.code);
    case ER_REAL: std::snprintf(buf, sizeof buf, "%.17g", n->value.r); return buf;
    case ER_INT64: return std::to_string(n->value.i64) + "L";
    case ER_UVEC:
    case ER_SVEC: {
        std::string out = n->resultType == ER_SVEC ? "s\"" : "\"";
        for (int32_t i = 0; i < n->type->size; ++i) out += EXPR_LOGIC_LETTERS[n->value.vec.bytes[i]];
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
        exprEvalRegister();
        numstd_arith_nowarn = 1;
    }
    void TearDown() override
    {
        exprEvalStateReset();
        numstd_reset();
        ExprTest::TearDown();
    }

    /// The constant an expression folds to, or "kind K", or "" after reports.
    std::string fold(const char* text)
    {
        reports.clear();
        ZvxExpr* e = zvxCreateExpr(root, text);
        if (!e) return "";
        std::string out = e->kind == ZVX_EXPR_CONST ? valueText(e->root) : "kind " + std::to_string(e->kind);
        if (e->kind == ZVX_EXPR_COMPUTED && !e->inputs) {
            // Nothing to read: evaluate once and show the root's value.
            ZvxValueId* vid = zvxValueTypedCreate(e->resultType);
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
    for (const FoldCase& c : cases) EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, VectorOperatorsFold)
{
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
    for (const FoldCase& c : cases) EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, RelationalFamilies)
{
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
    for (const FoldCase& c : cases) EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, ConversionsFold)
{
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
    for (const FoldCase& c : cases) EXPECT_EQ(fold(c.text), c.want) << c.text;
}

TEST_F(ExprEvalTest, NamesThatAreConstants)
{
    const FoldCase cases[] = {{"x", "'X'"}, {"h", "'H'"}, {"Z", "'Z'"}, {"l == '0'", "true"}};
    for (const FoldCase& c : cases) EXPECT_EQ(fold(c.text), c.want) << c.text;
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
        {"2.5 & 1", 0, nullptr},
        {"1 sll 2", 24, "Shift operands must be array and integer.\n"},
        {"1.5 and 1", 25, "Bitwise operands must be both scalar or both array.\n"},
        {"1 ns + 1.5", 23, "Unsupported combination of types in infix numeric expr.\n"},
        {"~1.5", 26, "Invalid operator bitwise or boolean operator on real type.\n"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EQ(fold(c.text), "") << c.text;
        if (c.number == 0) continue;
        ASSERT_FALSE(reports.empty()) << c.text;
        EXPECT_EQ(reports.back().number, c.number) << c.text;
        const std::string& t = reports.back().text;
        const size_t nl = t.find('\n');
        EXPECT_EQ(t.substr(nl + 1), c.detail) << c.text;
    }
}

TEST_F(ExprEvalTest, EvaluationArgumentChecks)
{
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
    EXPECT_EQ(zvxEvalExpr(e, 5, 1, 0, vid), 0);
    int64_t t = 0;
    std::memcpy(&t, zvxValueGetBuffer(vid), 8);
    EXPECT_EQ(t, (int64_t{1} << 32) + 5);
    ExprNode* saved = e->root;
    e->root = nullptr;
    EXPECT_EQ(zvxEvalExpr(e, 0, 0, 0, vid), 14);
    EXPECT_NE(reports.back().text.find("zvxEvalExpr: corrupted expression arg"), std::string::npos);
    e->root = saved;
    zvxValueDestroy(vid);
    zvxDestroyExpr(&e, 1);
    EXPECT_EQ(e, nullptr);
    zvxDestroyExpr(&e, 1);
    zvxDestroyExpr(nullptr, 1);
}

TEST_F(ExprEvalTest, ConstantKindsWriteNothing)
{
    ZvxExpr* e = zvxCreateExpr(root, "  3 + 4   ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ZVX_EXPR_CONST);
    EXPECT_STREQ(e->text, "3 + 4");
    ZvxValueId* vid = zvxValueTypedCreate(td_builtin_integer());
    ASSERT_NE(vid, nullptr);
    vid->pendingSlots = 1;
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
        {ER_BOOL, td_builtin_boolean(), 1}, {ER_INT, td_builtin_integer(), 4},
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
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(copyResultVal(out, &n), 1);
        EXPECT_EQ(out[c.copied], 0xAA) << c.rt;
        EXPECT_NE(out[c.copied - 1], 0xAA) << c.rt;
        void* v = allocVal(&n);
        EXPECT_NE(v, nullptr);
        exprFree(v);
        if (c.rt == ER_UVEC) exprFree(n.value.vec.bytes);
    }
    ExprNode none{};
    EXPECT_EQ(allocVal(&none), nullptr);
    uint8_t out[4] = {};
    EXPECT_EQ(copyResultVal(out, &none), 1);
    EXPECT_EQ(copyResultVal(nullptr, &none), 0);
    ExprNode vec{};
    vec.resultType = ER_UVEC;
    vec.type = exprVectorType(3);
    EXPECT_EQ(copyResultVal(out, &vec), 0);
    EXPECT_EQ(reports.back().number, 9);
}

}  // namespace

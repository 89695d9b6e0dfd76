// The expression grammar and parser: trees and precedence, the action table's reports,
// syntax errors from the parser tables, names walked in the design, and compile steps 1-6.
#include <cstring>
#include <random>
#include <string>

#include "expr_test_support.h"
#include "wavexpr/expr_eval.h"
#include "types/time_text.h"
#include "types/type_desc.h"

namespace {

using ExprParse = ExprTest;

// Unary minus binds more loosely than multiplication, so -a*b negates the product, while a
// reduction such as |a binds more tightly than +. The & operator joins operands below the level of
// +, and a chain of them makes one flat node. Binary operators of one level group from the left: a
// - b - c subtracts c from a - b.
TEST_F(ExprParse, TreesAndPrecedence)
{
    struct Case {
        // A name in parentheses is ambiguous. Before an operator that can only be binary, as in
        // (x) * 1, it is a plain operand; (integer) x makes it a cast. Braces alone only group,
        // but after & they open a concatenation, where 2{b} gives REPEAT and 3{a, b} gives
        // REPEAT_LIST.
        const char* text;
        // The tree is written as operator first, then operands. The number after a colon is a
        // detail of the node: a range has -1 for downto, 1 for to and none for a plain colon, and
        // an edge has 7 for either direction, 8 for rising and 9 for falling. An empty string
        // means that the text must not compile, as with the negative delay in sig'delayed(-5).
        const char* tree;
    } cases[] = {
        {"a", "a"},
        {"  a + 1  ", "(ADD a 1)"},
        {"-a*b", "(NEG (MUL a b))"},
        {"a + -b", "(ADD a (NEG b))"},
        {"a && b || c", "(LOR (LAND a b) c)"},
        {"|a + b", "(ADD (OR_REDUCE a) b)"},
        {"^a", "(XOR_REDUCE a)"},
        {"&a", "(AND_REDUCE a)"},
        {"a & b & c", "(CONCAT a b c)"},
        {"a + b & c", "(CONCAT (ADD a b) c)"},
        {"a and b nand c or d", "(OR (NAND (AND a b) c) d)"},
        {"a xor b xnor c nor d", "(NOR (XNOR (XOR a b) c) d)"},
        {"a - b - c", "(SUB (SUB a b) c)"},
        {"a * b / c mod d rem e", "(REM (MOD (DIV (MUL a b) c) d) e)"},
        {"a % b", "(MOD a b)"},
        {"a sll 2", "(SLL a 2)"},
        {"a >> 2", "(SRL a 2)"},
        {"a ROL 1", "(ROL a 1)"},
        {"a == b", "(EQ a b)"},
        {"a /= b", "(NE a b)"},
        {"a === b", "(CASE_EQ a b)"},
        {"a !== b", "(CASE_NE a b)"},
        {"a ==? b", "(WILD_EQ a b)"},
        {"a !=? b", "(WILD_NE a b)"},
        {"a < b", "(LT a b)"},
        {"a <= b", "(LE a b)"},
        {"a > b", "(GT a b)"},
        {"a >= b", "(GE a b)"},
        {"not a", "(NOT a)"},
        {"~a", "(NOT a)"},
        {"!a && b", "(LAND (LNOT a) b)"},
        {"+a", "(PLUS a)"},
        {"a ? b : c", "(COND a b c)"},
        {"{a + 1}", "(ADD a 1)"},
        {"#5 a", "(DELAY:5 a)"},
        {"#-5 a", "(DELAY:-5 a)"},
        {"(a + 1) * 2", "(MUL (ADD a 1) 2)"},
        {"(integer) x", "(CAST:42 x)"},
        {"(TIME) 2.5", "(CAST:44 2.5)"},
        {"(x)", "x"},
        {"(x) * 1", "(MUL x 1)"},
        {"(x) == 1", "(EQ x 1)"},
        {"clk'rising && en", "(LAND (EDGE:8 clk) en)"},
        {"clk'falling", "(EDGE:9 clk)"},
        {"clk'event", "(EDGE:7 clk)"},
        {"d'hasX", "(CAST:58 d)"},
        {"@clk", "(EDGE:7 clk)"},
        {"@(posedge clk)", "(EDGE:8 clk)"},
        {"@(NEGEDGE clk)", "(EDGE:9 clk)"},
        {"@(bothedge clk)", "(EDGE:7 clk)"},
        {"@(anyedge clk)", "(EDGE:7 clk)"},
        {"sig'delayed(5)", "(DELAY:5 sig)"},
        {"sig'delayed(-5)", ""},
        {"count'delayed(10 ns) + 1", "(ADD (DELAY:10000000 count) 1)"},
        {"sig'delayed(3)'rising", "(EDGE:8 (DELAY:3 sig))"},
        {"sig'delayed(3)'hasX", "(CAST:58 (DELAY:3 sig))"},
        {"&{a, 2{b}, c}", "(CONCAT a (REPEAT:2 b) c)"},
        {"&{3{a, b}}", "(CONCAT (REPEAT_LIST:3 a b))"},
        {"&{a, 2{b, c}}", "(CONCAT a (REPEAT_LIST:2 b c))"},
        {"a(3 downto 0)", "(INDEX a (RANGE:-1 3 0))"},
        {"a(0 to 3)", "(INDEX a (RANGE:1 0 3))"},
        {"a[3 : 0]", "(INDEX_BRACKET a (RANGE 3 0))"},
        {"a[3:0]", "(INDEX_BRACKET a (RANGE 3 0))"},
        {"a[i +: 4]", "(INDEX_BRACKET a (RANGE i (PLUS 4)))"},
        {"a[i -: 4]", "(INDEX_BRACKET a (RANGE i (NEG 4)))"},
        {"a[1][2]", "(INDEX_BRACKET (INDEX_BRACKET a 1) 2)"},
        {"a(1, 2)", "(INDEX a 1 2)"},
        {"/top/u1/count + 1", "(ADD (SELECTED (SELECTED (ROOT_PATH top) u1) count) 1)"},
        {".top.x", "(SELECTED (ROOT_PATH top) x)"},
        {"sim:/top", "(DATASET:sim (ROOT_PATH top))"},
        {"1x:a", "(DATASET:1x a)"},
        {"$sig", "$sig"},
        {"$arr(idx)", "$arr(idx)"},
        {"@obj@3", "@obj@3"},
        {"(concat_reverse) &{a, b}", "(CONCAT_REVERSE (CONCAT a b))"},
        {"(concat_flatten) a", "(CONCAT_FLATTEN a)"},
        {"(concat_noflatten) a", "(CONCAT_NOFLATTEN a)"},
        {"(concat_ascending) a", "(CONCAT_ASCENDING a)"},
        {"(concat_sort_wild_ascending) a", "(CONCAT_SORT_WILD a)"},
        {"(cast_enum) a", "(CAST_ENUM a)"},
        {"(concat_range 7 downto 0) a", "(CONCAT_RANGE (RANGE:-1 7 0) a)"},
        {"(concat_range (0 to 7)) a", "(CONCAT_RANGE (RANGE:1 0 7) a)"},
        {"now", "now"},
        {"a // comment\n + b", "(ADD a b)"},
    };
    time_text_reset();
    // Delays are stored in units of the resolution, so the trees depend on this call: at 1 fs, 10
    // ns becomes DELAY:10000000.
    ASSERT_EQ(time_set_resolution(0, 0), 0);  // 1 fs
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(parse(c.text), c.tree) << c.text;
        // For a text that must fail, only the missing tree is checked here, not what was reported.
        if (*c.tree) {
            EXPECT_TRUE(reports.empty()) << c.text << ": " << (reports.empty() ? "" : reports[0].text);
        }
    }
    time_text_reset();
}

// Looks at node fields that the printed tree doesn't show: the flag that the cast sets on its
// operand, and the two halves of a negative delay.
TEST_F(ExprParse, CastEnumMarksItsOperand)
{
    ExprNode* tree = exprCompileTree(root, "(cast_enum) a");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->cls, EN_CAST_ENUM);
    EXPECT_EQ(tree->right.node->flags & EXPR_F_KEEP_ENUM, EXPR_F_KEEP_ENUM);
    exprNodeFree(tree, 0);
    tree = exprCompileTree(root, "#-7 a");
    ASSERT_NE(tree, nullptr);
    // The delay is held as two 32-bit halves. For -7 the low half is 0xfffffff9 and the high half
    // is -1; with a high half of 0 the pair would read as 4294967289.
    EXPECT_EQ(tree->left.delayLow, 0xfffffff9u);  // sign-extended into the high word
    EXPECT_EQ(tree->leftHigh, -1);
    exprNodeFree(tree, 0);
}

// The reports of a text as "NUM|last line" entries.
std::vector<std::string> reportLines(const std::vector<SeenReport>& reports)
{
    std::vector<std::string> out;
    for (const auto& r : reports) {
        std::string text = r.text;
        // The closing line break has to go first, or the search for the last line would find it
        // and return an empty line.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // A text of one line has no line break, so rfind gives npos; adding 1 wraps to 0 and the
        // whole text is kept.
        out.push_back(std::to_string(r.number) + "|" + text.substr(text.rfind('\n') + 1));
    }
    return out;
}

// These texts fit the grammar but fail in the work done while the tree is built. In (x) + 1 the
// plus can be a sign, so x is taken as the type of a cast and reported, whereas (x) * 1 parses as
// a product.
TEST_F(ExprParse, ActionReports)
{
    struct Case {
        const char* text;
        // The whole list is compared, so number and order both matter. An inner failure comes
        // before the one it causes: for 5 parsecs, the bad unit (5) precedes the bad delay (15).
        std::vector<std::string> lines;
    } cases[] = {
        {"(x) + 1", {"35|Unrecognized type conversion: x"}},
        {"(nosuchtype) x", {"35|Unrecognized type conversion: nosuchtype"}},
        {"@(risingedge clk)", {"44|Unrecognized keyword: unrecognized edge type"}},
        {"&{a, 0{b}}", {"45|Zero or negative concatenation repetition count 0"}},
        {"&{a, 0{b, c}}", {"45|Zero or negative concatenation repetition count 0"}},
        {"sig'delayed(1.5)",
         {"15|Error parsing delay value Value must be integer or integer with time unit"}},
        {"sig'delayed(\"a*\")",
         {"9|Internal error eval_expr: Unexpected expr type.", "15|Error parsing delay value "}},
        {"sig'delayed(3'bx)",
         {"15|Error parsing delay value Value must be integer or integer with time unit"}},
        {"sig'delayed(5 parsecs)",
         {"5|Bad timeunit; should be one of: fs ps ns us ms sec min hr parsecs",
          "15|Error parsing delay value "}},
        {"a[(x) + 1 : 0]",
         {"35|Unrecognized type conversion: x", "18|Slice range must resolve to static integers "}},
        {"(context top) a", {"28|No object found matching \"top\"."}},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(parse(c.text), "") << c.text;
        EXPECT_EQ(reportLines(reports), c.lines) << c.text;
    }
}

TEST_F(ExprParse, SyntaxErrorsListTheShiftableTokens)
{
    // After "a == b" the parser reduces up to a relation, whose state can only shift the
    // two logical operators: one report for each, in token order.
    parse("a == b == c");
    EXPECT_EQ(reportLines(reports), (std::vector<std::string>{"3|EXPECTING: ||", "3|EXPECTING: &&"}));
    // The error count is not the number of reports: this text gives two reports and a count of 4.
    EXPECT_EQ(exprErrorCount(), 4);
    EXPECT_EQ(reports[0].text, "parsing expression \"a == b == c\"\nEXPECTING: ||\n");

    // Several of these are close to texts that parse. Blanks matter, since a ? b : c is accepted
    // and a?b:c is not; a conditional cannot follow another without parentheses, nor can one shift
    // follow another; and ^ works only as a reduction in front of its operand, not between two.
    struct Case {
        const char* text;
        // Null means that just the report number is checked for that text.
        const char* firstLine;  // the first report's last line
    } cases[] = {
        {"a ? b : c ? d : e", "EXPECTING: [end of file]"},
        {"a?b:c", nullptr},
        {"(integer) !x", nullptr},
        {"(integer) not x", nullptr},
        {"x + |y", nullptr},
        {"x ^ y", nullptr},
        {"a\rb", nullptr},
        {"a +", nullptr},
        {"", nullptr},
        {")", nullptr},
        {"sig'delayed(x)", nullptr},
        {"a sll 1 sll 2", nullptr},
        {"a ? #1 b : c", nullptr},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(parse(c.text), "") << c.text;
        ASSERT_FALSE(reports.empty()) << c.text;
        // Number 3 is the syntax error, and no other kind may be mixed in, even when a text raises
        // several reports.
        for (const auto& r : reports)
            EXPECT_EQ(r.number, 3) << c.text;
        if (c.firstLine) {
            EXPECT_EQ(reportLines(reports)[0], std::string("3|") + c.firstLine) << c.text;
        }
    }
}

// A null text and a missing scope each give report 2 with the name of the argument. The rest shows
// which blanks the compile trims from the ends of a text.
TEST_F(ExprParse, CompileArguments)
{
    EXPECT_EQ(exprCompileTree(root, nullptr), nullptr);
    EXPECT_EQ(reportLines(reports), (std::vector<std::string>{"2|Null argument expr_string"}));
    reports.clear();
    // The scope counts as missing here with both the argument and the file's current context null.
    // The context is put back before the parses that follow.
    file->currentContext = nullptr;
    EXPECT_EQ(exprCompileTree(nullptr, "a"), nullptr);
    EXPECT_EQ(reportLines(reports), (std::vector<std::string>{"2|Null argument refScope"}));
    file->currentContext = root;
    reports.clear();
    EXPECT_EQ(parse("  a  \t\n"), "a");
    EXPECT_TRUE(reports.empty());
    // The escaped name keeps its closing blank through the trim.
    ZvxObj* mod = region(root, "m", 20);
    // The closing blank is part of the stored name. Of the three blanks after the name in the next
    // parse, one must therefore survive, or the lookup would fail.
    signal(mod, "\\a+b ", td_builtin_reg_scalar());
    EXPECT_EQ(parse("\\a+b   ", mod), "\\a+b ");
    // A good parse goes on to a compiled expression of the trimmed text.
    ZvxExpr* expr = zvxCreateExpr(root, "  1 + 1 ");
    ASSERT_NE(expr, nullptr);
    // The expression keeps its text without the outer blanks, while those inside stay.
    EXPECT_STREQ(expr->text, "1 + 1");
    zvxDestroyExpr(&expr, 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExprParse, EscapedNamesExtendThroughTheDesign)
{
    ZvxObj* mod = region(root, "m", 20);       // Verilog module
    ZvxObj* arch = region(root, "rtl", 1010);  // VHDL architecture
    signal(mod, "\\a\\b ", td_builtin_reg_scalar());
    signal(arch, "\\x y\\", td_builtin_std_logic());
    signal(mod, "\\plain ", td_builtin_reg_scalar());
    // Two blanks follow the name: the first ends it and belongs to it, the second only separates.
    // The expected tree has two blanks for the same reason.
    EXPECT_EQ(parse("\\a\\b  + 1", mod), "(ADD \\a\\b  1)");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(parse("\\x y\\ + 1", arch), "(ADD \\x y\\ 1)");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(parse("\\plain  == 1", mod), "(EQ \\plain  1)");
    EXPECT_TRUE(reports.empty());
    // Not found either way: report 28 with the text as first read, evaluation form.
    EXPECT_EQ(parse("\\q r\\ + 1", arch), "");
    // Trying the name both ways must still leave a single report, not one for each attempt.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].number, 28);
    EXPECT_EQ(reports[0].text, "evaluating expression \"\\q r\\ + 1\"\nNo object found matching \\q .\n");
}

TEST_F(ExprParse, NamesWalkFromTheRootAndDatasetAndComeBack)
{
    ZvxObj* mod = region(root, "m", 20);
    // The signal exists only in m. The last name in the text below is therefore found only if the
    // scope has returned to m after the two walked paths.
    signal(mod, "\\a\\b ", td_builtin_reg_scalar());
    // Each name starts over from the scope the compile began in: the root path walks from
    // the top, the dataset prefix from that dataset's top, the plain name from m.
    EXPECT_EQ(parse("/m/\\a\\b  + sim:m.\\a\\b  + \\a\\b ", mod),
              "(ADD (ADD (SELECTED (ROOT_PATH m) \\a\\b ) (DATASET:sim (SELECTED m \\a\\b ))) \\a\\b )");
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0].text);
    // From the root, the plain escaped name is not there: it is extended and reported.
    EXPECT_EQ(parse("\\a\\b  + 1", root), "");
    EXPECT_EQ(numbers(), std::vector<int>{28});
}

// Both ways in are tested with a directive: the tree alone, and the full compile that also binds
// the symbol. The text starts at the root, where the name doesn't exist, so finding it depends on
// the directive.
TEST_F(ExprParse, TheContextDirectiveCompletesTheCompile)
{
    ZvxObj* mod = region(root, "m", 20);
    ZvxObj* sig = signal(mod, "\\a\\b ", td_builtin_reg_scalar());
    // The context directive makes m the region the escaped name is walked in.
    EXPECT_EQ(parse("  (context m) \\a\\b   "), "(CONTEXT m \\a\\b )");
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0].text);
    ZvxExpr* expr = zvxCreateExpr(root, "  (context m) \\a\\b   ");
    ASSERT_NE(expr, nullptr) << (reports.empty() ? "" : reports[0].text);
    // Three blanks end the text and one is kept, because it closes the escaped name.
    EXPECT_STREQ(expr->text, "(context m) \\a\\b ");
    // The expression must be bound to this very object, not merely to one of the same name.
    EXPECT_EQ(expr->symbol, sig);
    zvxDestroyExpr(&expr, 1);
    // Outside the directive the name is not there; a directive naming nothing fails the
    // compile.
    EXPECT_EQ(zvxCreateExpr(root, "(context nowhere) a"), nullptr);
    EXPECT_FALSE(reports.empty());
}

// Nesting has a limit, and going past it must end in report 9 rather than a crash. Parentheses,
// unary operators and long sums reach it in different ways, while a flat list of operands does not
// count as depth.
TEST_F(ExprParse, DeepNestingIsRefused)
{
    const int depth = 200000;
    // Parentheses add nothing to the printed tree, as (x) gives x, so what is too deep here is the
    // nesting of the text and not the operators in the result.
    std::string parens = std::string(depth, '(') + "a" + std::string(depth, ')');
    EXPECT_EQ(parse(parens.c_str()), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reportLines(reports).back(), "9|Internal error expression nested too deeply");

    reports.clear();
    std::string negs;
    for (int i = 0; i < 20000; ++i)
        negs += "-";
    negs += "a";
    EXPECT_EQ(parse(negs.c_str()), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].number, 9);

    reports.clear();
    // A sum looks flat but groups from the left: each +a puts everything before it one level
    // further down, so 20,000 of them make a tree about 20,000 levels deep.
    std::string sum = "a";
    for (int i = 0; i < 20000; ++i)
        sum += "+a";
    EXPECT_EQ(parse(sum.c_str()), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].number, 9);

    // Just inside the bound: 9,999 unary operators over one name.
    reports.clear();
    // With the name at the bottom this makes 10,000 levels, which must still be accepted.
    std::string ok(9999, '-');
    ok += "a";
    EXPECT_NE(parse(ok.c_str()), "");
    EXPECT_TRUE(reports.empty());

    // A long concatenation is one node, however many items it has.
    reports.clear();
    std::string cat = "a";
    // The 50,001 operands are far more than the depth limit allows for levels, so this passes only
    // while the chain stays one node. The braced form below must behave the same.
    for (int i = 0; i < 50000; ++i)
        cat += "&a";
    ExprNode* tree = exprCompileTree(root, cat.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->cls, EN_CONCAT);
    exprNodeFree(tree, 0);
    std::string items = "&{a";
    for (int i = 0; i < 50000; ++i)
        items += ",a";
    items += "}";
    tree = exprCompileTree(root, items.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->cls, EN_CONCAT);
    exprNodeFree(tree, 0);
}

// Feeds in texts that are mostly nonsense and checks one rule: a compile gives a tree, a report or
// both, but never fails in silence. Each result is also copied and freed.
TEST_F(ExprParse, RandomTextsGiveATreeOrReports)
{
    // With a fixed seed, mt19937 gives the same sequence on every platform, and taking remainders
    // instead of using a library distribution keeps the texts identical too. A failing round can
    // be repeated.
    std::mt19937 rng(51);
    // The \xff stays last because a hex escape takes in all hex digits that follow it. It puts a
    // byte outside ASCII into the texts, which is negative where char is signed.
    const char alphabet[] = "ab01 ()[]{}&|^!~+-*/%<>=?:,.'\"\\#@$_xXzZhH\t\r\n;\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 39, so the empty text is among them.
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i)
            text += alphabet[rng() % (sizeof(alphabet) - 1)];
        // Without this, a report from an earlier round would hide a silent failure in this one.
        reports.clear();
        ExprNode* tree = exprCompileTree(root, text.c_str());
        EXPECT_TRUE(tree != nullptr || !reports.empty()) << text;
        // The tree is null after a failed compile and is passed on regardless, so copying,
        // printing and freeing must all accept null.
        ExprNode* copy = exprNodeCopy(tree);
        EXPECT_EQ(exprTreeText(copy), exprTreeText(tree));
        // Copy and original are freed separately, so a copy that shared owned nodes with its
        // original would be freed twice.
        exprNodeFree(copy, 0);
        exprNodeFree(tree, 0);
    }
}

}  // namespace

// Path text tokens: quoted operator names, bracketed index texts, flattened generate
// names and dotted top-level names.
#include <cstdlib>
#include <string>

#include "../zvx/reader/zvx_reader_fixture.h"
#include "types/cmd_tokens.h"
#include "types/td_text.h"
#include "wavexpr/pathexpr_tokens.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"

namespace {

// Every token of text, as "[tok] [tok]".
std::string tokens(const char* text, int vhdl, bool bracketFirst = false)
{
    // Both scanners take the address of this cursor and move it past what they read, so calling
    // them repeatedly walks the whole text until one returns null.
    const char* cursor = text;
    std::string out;
    for (bool first = true;; first = false) {
        // Just the first call may read a bracketed text. In "(a]b)" that call takes "(a]", and the
        // leftover ")" later comes back from the ordinary scanner as a token of its own.
        char* tok = first && bracketFirst ? pathexpr_bracket_token(&cursor, vhdl)
                                          : pathexpr_scan_token(&cursor, vhdl);
        if (!tok)
            break;
        if (!out.empty())
            out += ' ';
        out += '[' + std::string(tok) + ']';
        // The token is heap memory owned by the caller. It is released once its text has been
        // copied into out.
        std::free(tok);
    }
    return out;
}

TEST(PathexprTokens, OperatorNames)
{
    // The texts begin after the opening quote, so the closing quote is part of what must match:
    // and" counts, and alone does not. Case is ignored, and a suffix of two underscores needs
    // digits right up to the quote, as in And__12".
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"and\"", 1},  {"AND\"", 1}, {"And__12\"", 1}, {"xnor\"", 1},  {"sll\"", 1},
        {"andx\"", 0}, {"and", 0},   {"and__\"", 0},   {"and__1", 0},  {"and__1x\"", 0},
        {"\"", 0},     {"", 0},      {"a\"", 0},       {"nandx\"", 0}, {"abs__007\"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathexpr_is_operator_name(c.text), c.expected) << c.text;
    EXPECT_EQ(pathexpr_is_operator_name(nullptr), 0);
}

TEST(PathexprTokens, ScanAndBracketTokens)
{
    // The outer brackets in expected come from tokens(), the inner ones from the token itself:
    // "[7:0]x" gives "[[7:0]] [x]".
    struct Case {
        const char* text;
        int vhdl;
        bool bracketFirst;
        const char* expected;
    } cases[] = {
        {"pkg/\"and\"/x", 1, false, "[pkg] [/] [\"and\"] [/] [x]"},
        {"\"And__12\"", 1, false, "[\"And__12\"]"},
        {"\"=\"", 0, false, "[\"=\"]"},
        {"\"/=\"(a)", 1, false, "[\"/=\"] [(] [a] [)]"},
        // An unclosed quoted operator runs to the end.
        {"\"+abc", 0, false, "[\"+abc]"},
        {"(3 downto 0)/s", 1, true, "[(3 downto 0)] [/] [s]"},
        {"[7:0]x", 0, true, "[[7:0]] [x]"},
        // The first of ']' or ')' closes; an unclosed bracket runs to the end.
        {"(a]b)", 0, true, "[(a]] [b] [)]"},
        {"[1:2", 0, true, "[[1:2]"},
        {"", 0, false, ""},
        {"   ", 0, true, ""},
        {"s1*", 0, false, "[s1*]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.text, c.vhdl, c.bracketFirst), c.expected) << c.text;
    // A quoted word that is not an operator goes to the command tokenizer.
    EXPECT_NE(tokens("\"andx\"", 0), "[\"andx\"]");
    // Long texts are whole tokens (no fixed buffers).
    std::string longName(5000, 'q');
    std::string quoted = "\"and__" + std::string(300, '1') + "\"";
    EXPECT_EQ(tokens(quoted.c_str(), 1), "[" + quoted + "]");
    std::string bracket = "(" + longName + ")";
    EXPECT_EQ(tokens(bracket.c_str(), 1, true), "[" + bracket + "]");
    // Here the address of the cursor is itself null, which has to give no token rather than be
    // followed.
    EXPECT_EQ(pathexpr_scan_token(nullptr, 0), nullptr);
    cmd_tokens_reset();
}

class PathexprTree : public SymTree {
protected:
    void SetUp() override
    {
        SymTree::SetUp();
        zvxreaderInstall();  // as opening a file does
    }
    void TearDown() override
    {
        // The tree is torn down while the reader hooks are still installed; the hooks, the seam
        // and the text buffers are reset after it.
        SymTree::TearDown();
        zvxiReaderHooksReset();
        *zvxFindObjectsSeam() = nullptr;
        td_text_reset();
        cmd_tokens_reset();
    }
};

TEST_F(PathexprTree, GenerateElements)
{
    ZvxObj* top = region(root, "top", 1010);
    // One type with indices 0 to 3 serves both generate regions, so g__7 and p%s%n__5 fall outside
    // its bounds while g__2 and p%s%n__1 fall inside. It is declared before the cases because the
    // regions keep a pointer to it.
    type_desc& range = newType();
    range.kind = TD_ARRAY;
    range.dir = 1;
    range.left.i = range.low.i = 0;
    range.right.i = range.high.i = 3;
    ZvxObj* g = region(top, "g", 1039);
    // The range hangs on region g, but the elements g(2) and g(0) are siblings of g under top. A
    // lookup therefore needs both: g for the bounds and the sibling for the result.
    ObjAsRegion(g)->regionType = &range;
    ZvxObj* g2 = region(top, "g(2)", 1010);
    ZvxObj* g0 = region(top, "g(0)", 1010);
    // A name holding '%' is compared as text, never used as a format.
    ZvxObj* pct = region(top, "p%s%n", 1039);
    ObjAsRegion(pct)->regionType = &range;
    ZvxObj* pct1 = region(top, "p%s%n(1)", 1010);
    // A component splits at the double underscore into a base name and an index: g__2 becomes g
    // and 2, found as g(2). A leading backslash is accepted, and an index of twenty digits must
    // give null instead of wrapping into the range.
    struct Case {
        const char* component;
        ZvxObj* expected;
    } cases[] = {
        {"g__2", g2},       {"\\g__2", g2},
        {"g__0", g0},       {"g__7", nullptr},
        {"g__-1", nullptr}, {"g__3", nullptr /* in bounds, no such element */},
        {"g__", nullptr},   {"g_2", nullptr},
        {"h__2", nullptr},  {"g__99999999999999999999", nullptr},
        {"p%s%n__1", pct1}, {"p%s%n__5", nullptr},
        {"%s__1", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathexpr_generate_element(top, c.component), c.expected) << c.component;
    EXPECT_EQ(pathexpr_generate_element(nullptr, "g__2"), nullptr);
    EXPECT_EQ(pathexpr_generate_element(top, nullptr), nullptr);

    // The path parser finds flattened names through the registered entry.
    const char* cursor = "/top/g__2";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), g2);
}

TEST_F(PathexprTree, DottedTopLevelNames)
{
    // The names top, top.core and top.core.x overlap on purpose. The longest name that ends at a
    // separator or at the end of the text must win, so /top.corex may not match top.core.
    ZvxObj* core = region(root, "top.core", 20);
    ZvxObj* sig = signal(core, "sig", td_builtin_reg_scalar());
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* longer = region(root, "top.core.x", 20);
    region(root, "blk.a", 1020);  // not a design-unit kind: no entry
    // On a match the cursor ends behind the name and its separator, whether "/" or "::"; otherwise
    // it must stay where it was, so that another lookup can try the same text.
    struct Case {
        const char* text;
        ZvxObj* expected;
        const char* rest;
    } cases[] = {
        {"/top.core/sig", core, "sig"},
        {"/top.core", core, ""},
        {"/top.core::x", core, "x"},
        {"/top.core.x/a", longer, "a"},
        {"/top.cor", nullptr, "/top.cor"},
        {"/top.corex", nullptr, "/top.corex"},
        {"/top/x", nullptr, "/top/x"},
        {"/blk.a", nullptr, "/blk.a"},
        {"/", nullptr, "/"},
    };
    for (const auto& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(pathexpr_match_dotted_region(root, &cursor), c.expected) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    // The table is kept with the file and released with it.
    EXPECT_NE(file->pathexprData, nullptr);
    const char* cursor = "/top.core/sig";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), sig);
    // The dotted matcher refuses a name without a dot, as /top/x shows above, so this path has to
    // be resolved by the ordinary lookup.
    cursor = "/top";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), top);
}

TEST_F(PathexprTree, QuotedOperatorComponents)
{
    // The quote characters are part of the region names, so the path token must keep its quotes to
    // compare equal.
    ZvxObj* pkg = region(root, "pkg", 1040);
    ZvxObj* op = region(pkg, "\"and\"", 1010);
    ZvxObj* eq = region(pkg, "\"=\"", 1010);
    const char* cursor = "/pkg/\"and\"";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), op);
    cursor = "/pkg/\"=\"";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), eq);
}

}  // namespace

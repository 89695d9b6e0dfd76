// The option framework against a small table of the tests' own: lookups, value counts
// per syntax kind, actions, sub-option lists, value checks, lists.
#include "launch/opt_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_test_support.h"

using launchtest::seen;
using launchtest::seenText;

namespace {

// One bit per tool, so masks can be ORed: V | L marks an entry for both compilers. The entry
// helper below narrows the result to 16 bits.
constexpr unsigned V = OPT_TOOL_VHDL;
constexpr unsigned L = OPT_TOOL_VERILOG;
constexpr unsigned S = OPT_TOOL_SINTOW;
constexpr unsigned C = OPT_TOOL_SYSTEMC;
constexpr unsigned D = OPT_TOOL_DRIVER;

// The setters in the tables write through pointers to these globals, and both "cells" and "-level"
// target g_level. They outlive a test, so a test that applies options has to start from the reset
// in the fixture's SetUp.
int32_t g_level = 0;
uint8_t g_byte = 0;
std::vector<std::string> g_calls;

// The prefix in g_calls tells which callback ran and in which order. The result matters too: 1
// accepts the text, while the -1 of refuse_text makes a group go on to its next member.
int record_text(const char* option)
{
    g_calls.push_back(std::string("text:") + option);
    return 1;
}
int refuse_text(const char*) { return -1; }
// Returns 1 like record_text, yet a list that ends up here still parses to 0, so an ERROR action
// reports an item without rescuing it.
int record_error(const char* item)
{
    g_calls.push_back(std::string("ERROR:") + item);
    return 1;
}
int record_user(void* data)
{
    g_calls.push_back(std::string("user:") + static_cast<const char*>(data));
    return 1;
}

// Value initialization leaves action kind, flags, targets and values at zero, so a plain entry has
// no action. The name is kept as a pointer, so the string passed in must outlive the entry.
OptEntry entry(const char* name, int syntax, unsigned mask)
{
    OptEntry e{};
    e.name = name;
    e.syntax = syntax;
    e.toolMask = static_cast<uint16_t>(mask);
    e.categories[0] = -1;
    return e;
}

// Works on its own copy and returns it, which lets the calls nest inside an array initializer.
// Kind and target are set together because the kind says which target field is to be used.
OptEntry with_text_action(OptEntry e, int (*fn)(const char*))
{
    e.actionKind = OPT_ACT_TEXT;
    e.target.withText = fn;
    return e;
}

// Sub-options of "-debug": "all", "cells" (an int setter), "x" (a byte setter) and
// "ERROR".
const OptEntry kDebugEntries[] = {
    with_text_action(entry("ERROR", 19, 0xFF), record_error),
    with_text_action(entry("all", 19, V | L), record_text),
    [] {
        // The three ways to reach the setter can be told apart by number: "cells" stores 11,
        // "-cells" stores 22 and "cells=42" stores 42.
        OptEntry e = entry("cells", 19, L);
        e.actionKind = OPT_ACT_INT;
        e.target.intVar = &g_level;
        e.onValue = 11;
        e.offValue = 22;
        e.flags = OPT_F_SET_ON;
        return e;
    }(),
    with_text_action(entry("vhdlonly", 19, V), record_text),
};
// The entry count is written by hand here and in kGroupTable, so it has to change together with
// the array above it.
const OptTable kDebugTable{L, 4, kDebugEntries, nullptr, nullptr, 0};

// Members of the group entry "-grp".
const OptEntry kGroupMembers[] = {
    with_text_action(entry("-grp", 19, V), refuse_text),
    with_text_action(entry("-grp", 19, V | L), record_text),
};
// Both members carry the group's own name and differ in mask and callback. For VHDL the first
// refuses and the second is tried; for Verilog only the second has a fitting mask; for SystemC
// neither does.
const OptTable kGroupTable{L, 2, kGroupMembers, nullptr, nullptr, 0};

// Keep the names in strcmp order, which the OptTableOrder test checks: '+' sorts before '-', and
// capitals before small letters, so "-O" precedes "-debug". Entries of the same name stand side by
// side, and their order counts, because a plain lookup returns the first.
const OptEntry kEntries[] = {
    entry("+acc", 8, L),
    entry("-L", 0, V | L),
    entry("-O", 19, S),
    [] {
        // The value is not stored but handed on as a list to kDebugTable, so "-debug=all,+cells"
        // ends in the actions of that table's entries.
        OptEntry e = entry("-debug", 7, V | L);
        e.actionKind = OPT_ACT_SUBOPTS;
        e.target.table = &kDebugTable;
        return e;
    }(),
    entry("-end", 17, 0xFF),
    entry("-f", 1, D),
    [] {
        // With the group flag the target table holds alternatives for this one option instead of
        // sub-options. No action kind is set, since the members bring their own.
        OptEntry e = entry("-grp", 19, V | L);
        e.flags = OPT_F_GROUP;
        e.target.table = &kGroupTable;
        return e;
    }(),
    entry("-j", 4, D),
    [] {
        // The OR flag has two effects: a number given is ORed into the variable, and without a
        // number the on value 3 is used rather than the off value 1.
        OptEntry e = entry("-level", 5, V);
        e.actionKind = OPT_ACT_INT;
        e.target.intVar = &g_level;
        e.onValue = 3;
        e.offValue = 1;
        e.flags = OPT_F_OR_ON;
        return e;
    }(),
    entry("-list", 16, D),
    entry("-mode", 18, L),
    entry("-o", 1, V),
    entry("-o", 1, L),
    [] {
        // No flag is set, so the off value is used. Both values have distinct low bytes, 0x34 and
        // 0x56, so the byte stored shows which one was taken.
        OptEntry e = entry("-q", 19, V);
        e.actionKind = OPT_ACT_BYTE;
        e.target.byteVar = &g_byte;
        e.onValue = 0x1234;
        e.offValue = 0x56;
        return e;
    }(),
    entry("-two", 2, V),
    [] {
        // The cast only drops the const of the literal; record_user reads the text and does not
        // write to it. The no-hook flag concerns the option's value, not the option itself.
        OptEntry e = entry("-u", 3, L);
        e.actionKind = OPT_ACT_USER;
        e.target.withUser = record_user;
        e.userData = const_cast<char*>("payload");
        e.flags = OPT_F_NO_HOOK;
        return e;
    }(),
    entry("-w", 11, V),
    entry("-wide", 12, V),
    entry("-x", 12, V),
};
// "Lx" names the letters that may have text attached to them: "-Lwork" finds "-L" and "-xyz" finds
// "-x", while "-qq" finds nothing although "-q" exists.
const OptTable kTable{D, static_cast<int>(std::size(kEntries)), kEntries, "Lx", nullptr, 0};

// Tests that run actions or look at reported messages derive from this fixture; pure lookups and
// text functions get by with a plain TEST.
class OptTableTest : public launchtest::LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        g_level = 0;
        g_byte = 0;
        g_calls.clear();
    }
};

// The pointers lead into the caller's strings, so words must stay alive and unchanged in size
// while the result is used; the non-const reference keeps temporaries out. No terminating NULL is
// added, hence callers pass the count along.
std::vector<char*> args(std::vector<std::string>& words)
{
    std::vector<char*> v;
    for (auto& w : words)
        v.push_back(w.data());
    return v;
}

// Equal neighbours are allowed because "-o" occurs twice, once for each compiler.
TEST(OptTableOrder, EntriesAreSortedInByteOrder)
{
    for (size_t i = 1; i < std::size(kEntries); ++i)
        EXPECT_LE(strcmp(kEntries[i - 1].name, kEntries[i].name), 0) << kEntries[i].name;
}

// The match is exact and case-sensitive, and the scan ends at argc or at the first NULL, whichever
// comes first.
TEST(OptHelpRequested, ElementZeroToArgcOrNull)
{
    struct Case {
        std::vector<const char*> argv;
        int argc;
        int expected;
    };
    const Case cases[] = {
        {{"ostrel", "-c"}, 2, 0},
        {{"ostrel", "-h"}, 2, 1},
        {{"ostrel", "-help"}, 2, 1},
        {{"-h"}, 1, 1},                       // element 0 counts
        {{"ostrel", "-sc_arg", "-h"}, 3, 1},  // no option skips its value here
        {{"ostrel", "-H", "-HELP", "--help", "-help=1", "-hh"}, 6, 0},
        {{"ostrel", "x", "-h"}, 2, 0},      // beyond argc
        {{"ostrel", nullptr, "-h"}, 3, 0},  // beyond the first NULL
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<char*> v;
        for (const char* a : c.argv)
            v.push_back(const_cast<char*>(a));
        // Besides ending the vector, this gives the empty case one element, so data() is a real
        // array there. A NULL argv is tried separately below, with an argc of 3 that must not lead
        // to a read.
        v.push_back(nullptr);
        EXPECT_EQ(optHelpRequested(c.argc, v.data()), c.expected);
    }
    EXPECT_EQ(optHelpRequested(3, nullptr), 0);
}

// The search for '=', '+', '@', ',' or '/' begins at the second character. That is why "+acc+r"
// keeps its leading '+' and is cut at the next one, and why "=x" comes back whole.
TEST(OptNames, NameEndsAtTheFirstSeparatorAfterTheFirstCharacter)
{
    char buf[1024];
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"-debug=all", "-debug"},
        {"+acc+r", "+acc"},
        {"-define@x", "-define"},
        {"-a,b", "-a"},
        {"-lib/dir", "-lib"},
        {"=x", "=x"},
        {"+", "+"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(optNameOf(c.text, buf), c.name) << c.text;
    // 2001 characters go in and 1023 come out: the copy stops where the 1024-byte buffer still has
    // room for the terminating zero.
    std::string longText = "-" + std::string(2000, 'n');
    EXPECT_EQ(strlen(optNameOf(longText.c_str(), buf)), 1023u);
}

// The index is the position of the single bit, so 32 gives 5. A mask with two bits, such as 3, has
// no index, and neither has 256, which lies beyond the eight tool bits.
TEST(OptTools, NamesIndexesAndMasks)
{
    EXPECT_STREQ(optToolHelpName(1), "VHDL");
    EXPECT_STREQ(optToolHelpName(2), "Verilog/SystemVerilog");
    EXPECT_STREQ(optToolHelpName(4), "Sintow");
    EXPECT_STREQ(optToolHelpName(8), "<UNKNOWN>");
    EXPECT_STREQ(optToolHelpName(16), "SystemC");
    EXPECT_STREQ(optToolHelpName(64), "<UNKNOWN>");
    EXPECT_EQ(optToolIndex(1), 0);
    EXPECT_EQ(optToolIndex(32), 5);
    EXPECT_EQ(optToolIndex(128), 7);
    EXPECT_EQ(optToolIndex(3), -1);
    EXPECT_EQ(optToolIndex(256), -1);
    // The optimiser bit alone brings in both compilers. If one compiler is already named, as in S
    // | V, nothing is added, so an entry can be limited to the optimiser and one language.
    EXPECT_EQ(optEffectiveMask(S), V | L | S);
    EXPECT_EQ(optEffectiveMask(S | D), V | L | S | D);
    EXPECT_EQ(optEffectiveMask(S | V), S | V);
    EXPECT_EQ(optEffectiveMask(C), C);
}

// The name is tried first, cut at its separator, and attached letters come after that. A blank or
// tab behind the letter rules out the attached form, so "-L x" in one word finds nothing.
TEST(OptLookup, ExactNamesAttachedLettersAndFirstOfAName)
{
    struct Case {
        const char* text;
        const char* found;  // NULL: none
    };
    const Case cases[] = {
        {"-o", "-o"},     {"-debug=all", "-debug"}, {"+acc+rw", "+acc"}, {"-Lwork", "-L"},
        {"-xyz", "-x"},   {"-L\tx", nullptr},       {"-L x", nullptr},   {"-qq", nullptr},
        {"-zz", nullptr}, {"o", nullptr},           {"-", nullptr},      {"-wide", "-wide"},
    };
    for (const auto& c : cases) {
        const OptEntry* e = optLookup(&kTable, c.text);
        if (c.found == nullptr) {
            EXPECT_EQ(e, nullptr) << c.text;
        } else {
            ASSERT_NE(e, nullptr) << c.text;
            EXPECT_STREQ(e->name, c.found) << c.text;
        }
    }
    const OptEntry* o = optLookup(&kTable, "-o");
    ASSERT_NE(o, nullptr);
    // The lookup knows no tool, so it cannot choose between entries of one name. Choosing by mask
    // is the work of optMatch, tested next.
    EXPECT_EQ(o->toolMask, V) << "the first of the two \"-o\" entries";
    EXPECT_EQ(optLookup(nullptr, "-o"), nullptr);
}

// Adds two conditions to the lookup. The tool must be in the entry's effective mask, so "-o" for
// Verilog passes over the VHDL entry and takes the second. Kinds whose value is a separate word
// must also match with their whole text, so "-o=x" is no match for "-o".
TEST(OptMatch, ToolMasksAndWholeTextKinds)
{
    struct Case {
        const char* text;
        unsigned tool;
        bool found;
        unsigned mask;  // of the entry found
    };
    const Case cases[] = {
        {"-o", V, true, V},
        {"-o", L, true, L},
        {"-o", C, false, 0},
        {"-o=x", V, false, 0},  // kind 1 wants the whole text
        {"-j", D, true, D},
        {"-j=4", D, false, 0},           // kind 4 too
        {"-debug=all", L, true, V | L},  // kind 7 matches on the name
        {"-O", V, true, S},              // the optimiser's options count for both compilers
        {"-O", L, true, S},
        {"-O", C, false, 0},
        {"-Lwork", L, true, V | L},
        {"+acc+rw", L, true, L},
        {"-f", D, true, D},
        {"-f", V, false, 0},
    };
    for (const auto& c : cases) {
        const OptEntry* e = optMatch(&kTable, c.tool, c.text);
        EXPECT_EQ(e != nullptr, c.found) << c.text << " tool " << c.tool;
        // Checking found as well avoids a second failure for an entry that should not have turned
        // up at all.
        if (e != nullptr && c.found) {
            EXPECT_EQ(e->toolMask, c.mask) << c.text;
        }
    }
}

// The count leaves out the option itself and is limited by the words present: kind 2 wants two
// values, but "-two a" yields 1.
TEST(OptValueCount, PerSyntaxKind)
{
    struct Case {
        int syntax;
        std::vector<std::string> line;  // the option, then what follows
        int expected;
    };
    // Kind 4 takes a number only if it is wholly numeric and not zero: "0x1F" counts, "12ab" and
    // "0x0" stay behind for the next option. Kind 16 counts its terminator as well, so "a b -end"
    // gives 3 and "a -" gives 2, but a second "-list" is left uncounted because it starts a list
    // of its own. Kinds 11 to 13 take a word only when nothing is attached to the name.
    const Case cases[] = {
        {1, {"-o", "file"}, 1},
        {1, {"-o"}, 0},
        {1, {"-o", "-x"}, 1},
        {2, {"-two", "a", "b", "c"}, 2},
        {2, {"-two", "a"}, 1},
        {3, {"-n", "12"}, 1},
        {4, {"-j", "8"}, 1},
        {4, {"-j", "0x1F"}, 1},
        {4, {"-j", "0b101"}, 1},
        {4, {"-j", "017"}, 1},
        {4, {"-j", "0"}, 0},
        {4, {"-j", "0x0"}, 0},
        {4, {"-j", "abc"}, 0},
        {4, {"-j", "0x"}, 0},
        {4, {"-j", "12ab"}, 0},
        {4, {"-j", "-3"}, 0},
        {4, {"-j"}, 0},
        {5, {"-a=1", "x"}, 0},
        {6, {"-a", "x"}, 0},
        {7, {"-a", "x"}, 0},
        {8, {"-a", "x"}, 0},
        {9, {"-a", "x"}, 0},
        {10, {"-a", "x"}, 0},
        {11, {"-w", "x"}, 1},
        {11, {"-w=1", "x"}, 0},
        {12, {"-x", "v"}, 1},
        {12, {"-xy", "v"}, 0},
        {13, {"-d", "v"}, 1},
        {13, {"-d=v", "w"}, 0},
        {14, {"-i", "v"}, 1},
        {15, {"-i=a", "v"}, 1},
        {16, {"-list", "a", "b", "-end"}, 3},
        {16, {"-list", "a", "b"}, 2},
        {16, {"-list", "a", "-", "c"}, 2},
        {16, {"-list", "a", "-endlist", "c"}, 2},
        {16, {"-list", "a", "-list", "c"}, 1},  // another kind-16 option ends it
        {16, {"-list", "-o", "x", "-end"}, 3},  // other options are inside
        {18, {"-m", "btw"}, 1},
        {18, {"-m", ""}, 1},
        {18, {"-m", "btx"}, 0},
        {19, {"-a", "x"}, 0},
        {0, {"-v", "lib"}, 1},
        {0, {"-v", "top.v"}, 0},  // a file name is not a value
        {0, {"-v", "1.5"}, 1},    // a value that begins with a digit is
        {0, {"-v", "-x"}, 0},
        {0, {"-v", "+x"}, 0},
        {0, {"-v", "a.b-c"}, 1},
        {0, {"-v", "dir/"}, 1},
        {0, {"-v"}, 0},
        {17, {"-v", "x"}, 1},
        {20, {"-v", "x"}, 1},
    };
    for (const auto& c : cases) {
        // The entry is built on the spot with the row's kind and borrows its name from the case,
        // which outlives it. kTable is still needed: it is where a "-list" among the words is
        // recognised as another kind-16 option.
        OptEntry e = entry(c.line[0].c_str(), c.syntax, V);
        std::vector<std::string> words = c.line;
        std::vector<char*> v = args(words);
        EXPECT_EQ(optValueCount(&kTable, &e, static_cast<int>(v.size()), v.data()), c.expected)
            << "kind " << c.syntax << " " << c.line[0] << " " << (c.line.size() > 1 ? c.line[1] : "");
    }
    // The default kind takes nothing when the entry has an action.
    OptEntry withAction = with_text_action(entry("-v", 0, V), record_text);
    std::vector<std::string> words{"-v", "lib"};
    std::vector<char*> v = args(words);
    EXPECT_EQ(optValueCount(&kTable, &withAction, 2, v.data()), 0);
}

// The texts read on directly from the option name, so a separate value starts with a blank, as in
// " <string_arg>", and an attached one with its sign, as in "=<arg>". Kinds 0 and 99 show that a
// number outside the known kinds still gets a text and not NULL.
TEST(OptSyntaxHelp, TextsOfEachKind)
{
    const std::pair<int, const char*> cases[] = {
        {1, " <string_arg>"},
        {2, " <string_arg> <string_arg>"},
        {3, " <number_arg>"},
        {4, "[<number_arg>]"},
        {5, "=<arg>"},
        {6, "[=<number arg>]"},
        {7, "[=<subopt>[=<subopt>]"},
        {8, "[+<subopt>[+<subopt>]"},
        {9, "[/<subopt>]"},
        {10, "[+<subopt>[=<subopt>]"},
        {11, " <UNKNOW SYNTAX>"},
        {12, " <MISSING SYNTAX>"},
        {13, "[=]<arg>"},
        {14, "[@arg] <string_arg>"},
        {15, "=<arg> <string_arg>"},
        {16, " <opt1> <opt2> <opt3> ... -end"},
        {17, " <UNKNOW SYNTAX>"},
        {18, " <MISSING SYNTAX>"},
        {19, ""},
        {20, " <MISSING SYNTAX>"},
        {21, " <MISSING SYNTAX>"},
        {0, " <UNKNOW SYNTAX>"},
        {99, " <UNKNOW SYNTAX>"},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_STREQ(optSyntaxHelp(kind), text) << kind;
}

// The caller's data pointer is the vector itself. Storing a std::string copies the text, so the
// argument need not outlive the call.
void hook(const char* argument, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(argument);
}

// The result of optApply is the number of words used up, the option included: "-o out.bin" gives
// 2, and "-level=7" gives 1 because its value is part of the same word. No accepting group member
// gives -1.
TEST_F(OptTableTest, ApplySettersHooksAndGroups)
{
    std::vector<std::string> hooked;
    {
        std::vector<std::string> w{"-level=7", "x"};
        auto v = args(w);
        // Bit 8 is set beforehand so that ORing and storing differ: 0x100 | 7 is 0x107, where a
        // plain store would leave 7.
        g_level = 0x100;
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-level"), 2, v.data(), V, hook, &hooked), 1);
        EXPECT_EQ(g_level, 0x107) << "OR flag: the number is ORed in";
    }
    {
        std::vector<std::string> w{"-level"};
        auto v = args(w);
        // Without a number the on value 3 is ORed in, giving 0x103; the off value would have given
        // 0x101.
        g_level = 0x100;
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-level"), 1, v.data(), V, nullptr, nullptr), 1);
        EXPECT_EQ(g_level, 0x103) << "OR flag selects the on value";
    }
    {
        std::vector<std::string> w{"-q"};
        auto v = args(w);
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-q"), 1, v.data(), V, nullptr, nullptr), 1);
        EXPECT_EQ(g_byte, 0x56) << "without a flag the off value, low byte";
    }
    {
        // The hook also ran for "-level=7", so the old entries must go before the list is
        // compared.
        hooked.clear();
        std::vector<std::string> w{"-o", "out.bin", "next"};
        auto v = args(w);
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-o"), 3, v.data(), V, hook, &hooked), 2);
        EXPECT_EQ(hooked, (std::vector<std::string>{"-o", "out.bin"}));
    }
    {
        hooked.clear();
        std::vector<std::string> w{"-u", "5"};
        auto v = args(w);
        // The value "5" is used up, hence 2, although neither the hook nor the callback sees it:
        // record_user gets the entry's "payload".
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-u"), 2, v.data(), L, hook, &hooked), 2);
        EXPECT_EQ(hooked, (std::vector<std::string>{"-u"})) << "flag 0x20 keeps the value back";
        EXPECT_EQ(g_calls, (std::vector<std::string>{"user:payload"}));
    }
    {
        g_calls.clear();
        std::vector<std::string> w{"-grp"};
        auto v = args(w);
        // The group entry is looked up once and applied for two tools. For VHDL the -1 of
        // refuse_text leaves no trace in g_calls, so only the second member's call is recorded.
        const OptEntry* grp = optLookup(&kTable, "-grp");
        EXPECT_EQ(optApply(&kTable, grp, 1, v.data(), V, nullptr, nullptr), 1);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"text:-grp"})) << "the second member";
        EXPECT_EQ(optApply(&kTable, grp, 1, v.data(), C, nullptr, nullptr), -1) << "no member for SystemC";
    }
}

// Results here are 1 for a list accepted as a whole and 0 for a refused one, even when some items
// were already carried out.
TEST_F(OptTableTest, SubOptionLists)
{
    {
        std::vector<std::string> w{"-debug=all,+cells"};
        auto v = args(w);
        EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-debug"), 1, v.data(), L, nullptr, nullptr), 1);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"text:all"}));
        EXPECT_EQ(g_level, 11);
    }
    // The last argument is the option as the user wrote it. It takes no part in the parsing and is
    // quoted in the driver's message.
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "-cells", L, "-debug=-cells"), 1);
    EXPECT_EQ(g_level, 22) << "'-' selects the other value";
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "cells=42", L, "-debug=cells=42"), 1);
    EXPECT_EQ(g_level, 42);
    // '+' separates items as a comma does. The level goes from 42 back to 11, which proves that
    // the second item was reached.
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "all+cells", L, "-debug=all+cells"), 1);
    EXPECT_EQ(g_level, 11);

    g_calls.clear();
    // "all" has run by the time "bogus" is refused, so a failed list does not undo earlier
    // actions. The table's own ERROR entry receives the item's text.
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "all,bogus,cells", L, "-debug=all,bogus,cells"), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"text:all", "ERROR:bogus"}));
    EXPECT_TRUE(seen().empty()) << "only the driver reports 13329";

    g_calls.clear();
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "vhdlonly", L, "-debug=vhdlonly"), 0)
        << "an item of another tool is refused";

    // No value: "DEFAULT", which this table does not have.
    g_calls.clear();
    std::vector<std::string> w{"-debug"};
    auto v = args(w);
    EXPECT_EQ(optApply(&kTable, optLookup(&kTable, "-debug"), 1, v.data(), L, nullptr, nullptr), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ERROR:DEFAULT"}));

    // The driver: items valid in some tool pass, others draw message 13329.
    seen().clear();
    // "vhdlonly" has no driver bit in its mask and still passes, because the driver asks only
    // whether some tool knows the item. So just "nope" is reported, and the list still fails.
    EXPECT_EQ(optParseSubOptions(&kDebugTable, "vhdlonly,nope", D, "-debug=vhdlonly,nope"), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 13329);
    EXPECT_NE(seen()[0].text.find("The suboption \"nope\" in \"-debug=vhdlonly,nope\" is not valid."),
              std::string::npos)
        << seen()[0].text;
}

// In a table of letters each character is an item of its own, so "ab" is a and b. Signs and commas
// may stand between them, and a text action runs for '-' just as for '+': "ab,+a-b" makes four
// calls. An unknown letter fails the list although the one before it is valid.
TEST_F(OptTableTest, OneLetterSubOptionTables)
{
    static const OptEntry letters[] = {
        with_text_action(entry("a", 19, L), record_text),
        with_text_action(entry("b", 19, L), record_text),
    };
    const OptTable table{OPT_TABLE_LETTERS, 2, letters, nullptr, nullptr, 0};
    EXPECT_EQ(optParseSubOptions(&table, "ab,+a-b", L, "-x=ab"), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"text:a", "text:b", "text:a", "text:b"}));
    EXPECT_EQ(optParseSubOptions(&table, "ac", L, "-x=ac"), 0);
}

// A word that begins with '-' or '+' is taken for another switch (12019), and NULL means that
// nothing followed (1902). An empty string is a proper value. The messages add up in seen(), so
// the one for NULL is the third.
TEST_F(OptTableTest, CheckValueMessages)
{
    EXPECT_EQ(optCheckValue("-o", "file"), 1);
    EXPECT_EQ(optCheckValue("-o", ""), 1);
    EXPECT_TRUE(seen().empty());

    EXPECT_EQ(optCheckValue("-o", "-x"), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 12019);
    EXPECT_NE(seen()[0].text.find("Incorrectly (or incompletely) specified option '-o': "
                                  "(Argument '-x' appears to be another switch)."),
              std::string::npos)
        << seen()[0].text;

    EXPECT_EQ(optCheckValue("-o", "+y"), 0);
    EXPECT_EQ(optCheckValue("-o", nullptr), 0);
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[2].number, 1902);
    EXPECT_NE(seen()[2].text.find("Option \"-o\" requires an argument, or was given with a bad argument."),
              std::string::npos)
        << seen()[2].text;
}

// The first character is skipped, not checked, so "+refresh" passes, while "refresh" is compared
// as "efresh" and fails. Names are matched as beginnings: "-workdir" and "-output" pass, but
// "-nolo" is too short for "nolock" or "nologo".
TEST(OptRefreshOption, NamesAfterTheFirstCharacter)
{
    const std::pair<const char*, bool> cases[] = {
        {"-refresh", true},
        {"+refresh", true},
        {"-refresh_marked", true},
        {"-refresh_zzz", true},
        {"-work", true},
        {"-workdir", true},
        {"-o", true},
        {"-output", true},
        {"-statslog", true},
        {"-incdir+x", true},
        {"-allow_unnamed", true},
        {"-assert_compiled_sdf", true},
        {"-quiet", true},
        {"-suppress", true},
        {"-nolock", true},
        {"-nologo", true},
        {"-nosintow", true},
        {"-reportprogress", true},
        {"-jsubproc", true},
        {"-hedraaccess", true},
        {"-forcecode", true},
        {"-force_refresh", true},
        {"-crefresh", true},
        {"-nodbsrefresh", true},
        {"-stats", true},
        {"-refresh_dufile", true},
        {"refresh", false},
        {"-REFRESH", false},
        {"-lib", false},
        {"-", false},
        {"", false},
        {"-nolo", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(optRefreshOption(text), expected) << text;
    EXPECT_FALSE(optRefreshOption(nullptr));
}

TEST(OptArgList, GrowsByAQuarterPlusOneAndSortsBack)
{
    OptArgList list;
    optArgListInit(&list);
    std::vector<int> capacities;
    for (int i = 0; i < 12; ++i) {
        optArgListAdd(&list, ("a" + std::to_string(i)).c_str(), i);
        if (capacities.empty() || capacities.back() != list.capacity)
            capacities.push_back(list.capacity);
    }
    // Each step adds a quarter of the capacity, rounded down, plus one: 4 + 1 + 1 is 6, and 8 + 2
    // + 1 is 11. The plus one is what gets the list off zero and past the small sizes.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 6, 8, 11, 14}));
    // The indexes rose from 0 to 11, so nothing had to be marked. An index lower than an earlier
    // one, as below, sets the flag.
    EXPECT_FALSE(list.unsorted);
    optArgListFree(&list);

    optArgListInit(&list);
    optArgListAdd(&list, "-o", 5);
    optArgListAdd(&list, "out", 5);
    optArgListAdd(&list, "-x", 2);
    optArgListAdd(&list, "-L", 4);
    optArgListAdd(&list, "lib", 4);
    optArgListAdd(&list, "first", 0);
    EXPECT_TRUE(list.unsorted);
    // Sorting goes by the index, and items of equal index keep the order in which they were added.
    // Otherwise "out" could come before the "-o" it belongs to.
    optArgListSort(&list);
    std::vector<std::string> order;
    for (int i = 0; i < list.count; ++i)
        order.emplace_back(list.items[i].text);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "-x", "-L", "lib", "-o", "out"}));
    EXPECT_EQ(optArgListFind(&list, "-L"), 2);
    // Removes just this item and closes the gap. The "lib" with the same index stays, as the count
    // of 5 shows.
    optArgListRemoveAt(&list, 2);
    EXPECT_EQ(optArgListFind(&list, "-L"), -1);
    EXPECT_EQ(list.count, 5);
    optArgListFree(&list);
}

// An enclosing pair of quotes is dropped on adding, but only if there is text between them; a lone
// opening quote is ordinary text.
TEST(OptTextList, AddFindRemove)
{
    OptTextList list;
    optTextListInit(&list);
    optTextListAdd(&list, "\"quoted value\"");
    optTextListAdd(&list, "\"\"");
    optTextListAdd(&list, "\"x");
    EXPECT_STREQ(list.items[0], "quoted value");
    EXPECT_STREQ(list.items[1], "\"\"") << "two characters keep their quotes";
    EXPECT_STREQ(list.items[2], "\"x");
    optTextListFree(&list);

    optTextListInit(&list);
    EXPECT_EQ(optTextListAddUnique(&list, "-a"), 1);
    EXPECT_EQ(optTextListAddUnique(&list, "-a"), 0);
    // Uniqueness is judged on the pair, so "-L" may repeat as long as its value differs, and only
    // the second "-L lib1" is turned down.
    EXPECT_EQ(optTextListAddPair(&list, "-L", "lib1"), 1);
    EXPECT_EQ(optTextListAddPair(&list, "-L", "lib2"), 1);
    EXPECT_EQ(optTextListAddPair(&list, "-L", "lib1"), 0);
    optTextListAddWords(&list, "  -debug=all\t+acc+rw  top ");
    optTextListAddPrintf(&list, "-j=%d", 4);
    std::vector<std::string> all(list.items, list.items + list.count);
    EXPECT_EQ(all, (std::vector<std::string>{"-a", "-L", "lib1", "-L", "lib2", "-debug=all", "+acc+rw", "top",
                                             "-j=4"}));
    // Options are compared by name, on both sides cut at the separator, so "-debug=none" finds
    // "-debug=all".
    EXPECT_EQ(optTextListFindOption(&list, "-debug"), 5);
    EXPECT_EQ(optTextListFindOption(&list, "-debug=none"), 5);
    EXPECT_EQ(optTextListFindOption(&list, "+acc"), 6);
    EXPECT_EQ(optTextListFindOption(&list, "-j"), 8);
    EXPECT_EQ(optTextListFindOption(&list, "-x"), -1);
    // The array ends with NULL. "-L" at position 1 wins over "+acc" at 6, so the earliest place in
    // the list decides and not the order of the names asked for.
    const char* any[] = {"-x", "+acc", "-L", nullptr};
    EXPECT_EQ(optTextListFindAny(&list, any), 1);
    EXPECT_EQ(optTextListFindPrefix(&list, "li"), 2);
    EXPECT_EQ(optTextListFindPrefix(&list, "zz"), -1);
    // Removes both "-L" words but not the values behind them, which is why "lib1" takes a call of
    // its own and "lib2" is still there at the end.
    EXPECT_EQ(optTextListRemoveOption(&list, "-L"), 2);
    EXPECT_EQ(optTextListRemoveAll(&list, "lib1"), 1);
    optTextListRemoveAt(&list, 0);
    all.assign(list.items, list.items + list.count);
    EXPECT_EQ(all, (std::vector<std::string>{"lib2", "-debug=all", "+acc+rw", "top", "-j=4"}));
    optTextListFree(&list);
    EXPECT_EQ(list.count, 0);
}

// The extension text may be a literal, so a removal has to put a new string into the descriptor
// and leave the old one as it was. The descriptor array ends at the entry without a name.
TEST(OptExtensions, RemovedFromOneOrAllWithoutTouchingTheStaticText)
{
    static const char* const kVerilog = ".v .sv .V";
    OptToolDesc tools[] = {
        {"pembry", L, kVerilog, 0, nullptr},
        {"harnic", V, ".vhd .v", 0, nullptr},
        {nullptr, 0, nullptr, 0, nullptr},
    };
    EXPECT_EQ(optRemoveExtension(&tools[0], ".sv"), 1);
    EXPECT_STREQ(tools[0].extensions, ".v .V");
    EXPECT_STREQ(kVerilog, ".v .sv .V");
    EXPECT_EQ(optRemoveExtension(&tools[0], ".sv"), 0);
    // The 2 counts the tools that changed, not the extensions: the first tool loses both ".v" and
    // ".V", the second its ".v".
    EXPECT_EQ(optRemoveExtensionAll(tools, ".V"), 2);  // without regard to case
    EXPECT_STREQ(tools[0].extensions, "");
    EXPECT_STREQ(tools[1].extensions, ".vhd");
    EXPECT_EQ(optRemoveExtension(&tools[1], nullptr), 0);
}

// A word with a blank is put in braces, and an empty one becomes {} so that it is not lost. A
// single unmatched brace cannot be enclosed in braces, so it is escaped with a backslash instead.
TEST(OptListText, ElementsQuotedAsTheListNeeds)
{
    OptListText list{nullptr, false};
    optListTextAppend(&list, "plain");
    optListTextAppend(&list, "two words");
    optListTextAppend(&list, "");
    optListTextAppend(&list, "a{b");
    EXPECT_STREQ(list.text, "plain {two words} {} a\\{b");
    optListTextFree(&list);
    EXPECT_EQ(list.text, nullptr);

    // Freeing has set the text back to NULL, so the list can be used again. While disabled, an
    // append does not even allocate.
    list.disabled = true;
    optListTextAppend(&list, "ignored");
    EXPECT_EQ(list.text, nullptr);
}

}  // namespace

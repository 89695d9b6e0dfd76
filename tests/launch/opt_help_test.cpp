// The help texts of the option framework, byte for byte, against a table of the tests'
// own.
#include "launch/opt_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_test_support.h"

using launchtest::seen;

namespace {

// Short names for the tool bits, so that a row of the tables below can combine them, as in D | V |
// L.
constexpr unsigned D = OPT_TOOL_DRIVER;
constexpr unsigned V = OPT_TOOL_VHDL;
constexpr unsigned L = OPT_TOOL_VERILOG;

// Options refer to these rows by index: 0 is General, 1 debug, 2 Private and 3 Analysis, so
// inserting or moving a row changes which options belong where. Private, Beta and Tool2Tool carry
// the driver bit but must not show up in the driver's list; Zeta is left out because it belongs to
// the VHDL tool.
const OptCategory kCategories[] = {
    {"General", D | V | L, "Options for everyone", 0},
    {"debug", D, "Debugging aids", 0},
    {"Private", D, "secret", 0},
    {"Analysis", D, nullptr, 0},
    {"Beta", D, "not yet", 0},
    {"Zeta", V, "VHDL only", 0},
    {"Tool2Tool", D, "between tools", 0},
};

// Fields not passed in stay zero or null. The category list is closed with -1 when fewer than four
// are given, so {1, 3} is stored as 1, 3, -1; at most four fit.
OptEntry entry(const char* name, int syntax, unsigned mask, const char* description,
               std::initializer_list<int> categories)
{
    OptEntry e{};
    e.name = name;
    e.syntax = syntax;
    e.toolMask = static_cast<uint16_t>(mask);
    e.description = description;
    int i = 0;
    for (int c : categories)
        e.categories[i++] = static_cast<int8_t>(c);
    if (i < 4)
        e.categories[i] = -1;
    return e;
}

// The syntax code decides what is printed after the name: 1 gives " <string_arg>", 4 gives
// "[<number_arg>]", 8 gives the "+<subopt>" form and 19 nothing. -o stands twice, once for each
// tool, yet a category must list it once. -nodesc has no description and must not be listed at
// all.
const OptEntry kEntries[] = {
    entry("+acc", 8, L, "Access for the Verilog side.", {0}),
    entry("-f", 1, D, "Reads arguments from a file.", {0}),
    entry("-j", 4, D, "Number of parallel jobs.", {0}),
    entry("-long_option_with_a_very_long_name", 1, D, "A long name.", {3}),
    entry("-nodesc", 19, D, nullptr, {0}),
    entry("-o", 1, V, "Output file.", {0}),
    entry("-o", 1, L, "Output file.", {0}),
    entry("-secret", 19, D, "Not for you.", {0, 2}),
    [] {
        OptEntry e = entry("-syn", 5, D, "First line.\nSecond line.", {1});
        // An explicit syntax text replaces the form that would be derived from the syntax code.
        e.syntaxText = "-syn=<file>";
        return e;
    }(),
    entry("-wrap", 19, D,
          "Runs the whole design through every check that the tool knows about, slowly and "
          "with care.",
          {1, 3}),
};
const OptTable kTable{D,           static_cast<int>(std::size(kEntries)),   kEntries, nullptr,
                      kCategories, static_cast<int>(std::size(kCategories))};

// The row with a null name ends the array; no count is passed along with it.
const OptToolDesc kTools[] = {
    {"harnic", V, ".vhd .vhdl", 0, nullptr},
    {"pembry", L, ".v .sv", 0, nullptr},
    {"wickam", OPT_TOOL_SYSTEMC, ".cpp .cc", 0, nullptr},
    {nullptr, 0, nullptr, 0, nullptr},
};

const OptHelpSpec kSpec{&kTable, kTools, "brindle", "brindle compiles and simulates a design in one step.",
                        D};

// Runs optHelpText on the given words and returns the text, storing the return code if asked to.
// The words are taken by value because the argument vector needs writable characters; the pointers
// lead into those strings, so words must not change once v is filled.
std::string help(std::vector<std::string> words, int* result = nullptr)
{
    std::vector<char*> v;
    for (auto& w : words)
        v.push_back(w.data());
    std::string out;
    int r = optHelpText(out, &kSpec, static_cast<int>(v.size()), v.data());
    if (result != nullptr)
        *result = r;
    return out;
}

std::string dashes(size_t n) { return std::string(n, '-'); }

const std::string kTry =
    "Try the following to get help on specific options or categories: \n\n"
    "    brindle -help all            : List all categories and options\n"
    "    brindle -help category       : List all categories\n"
    "    brindle -help <option>       : Help on an option\n"
    "    brindle -help <command-line> : Help on all options in a command-line\n"
    "    brindle -help <category>     : List all options in a category\n";

// General leads, then Analysis comes before debug, the reverse of their table order. Names are
// padded to 16 columns, and a category without a description keeps that padding, which explains
// the blanks at the end of the Analysis line.
const std::string kCategoryList =
    "    Category:       The list of categories in brindle tool.\n\n"
    "    General         Options for everyone\n"
    "    Analysis        \n"
    "    debug           Debugging aids\n";

const std::string kToolHelp = "    brindle compiles and simulates a design in one step.\n";

const std::string kGeneral = dashes(36) + "General" + dashes(36) + "\n" + "Options for everyone\n" +
                             dashes(80) + "\n" +
                             "+acc[+<subopt>[+<subopt>]       Access for the Verilog side.\n"
                             "-f <string_arg>                 Reads arguments from a file.\n"
                             "-j[<number_arg>]                Number of parallel jobs.\n"
                             "-o <string_arg>                 Output file.\n";

// Descriptions start at column 32 and break so that a line stays within 80. The first line ends at
// 32 + 46 = 78; adding " the" would make it 82.
const std::string kWrapLine =
    "-wrap                           Runs the whole design through every check that\n"
    "                                the tool knows about, slowly and with care.\n";

// With no category description, one rule follows the title directly. The long option and its
// argument take 47 columns, more than the 32 available, so the description moves to a line of its
// own.
const std::string kAnalysis = dashes(36) + "Analysis" + dashes(36) + "\n" + dashes(80) + "\n" +
                              "-long_option_with_a_very_long_name <string_arg>\n"
                              "                                A long name.\n" +
                              kWrapLine;

// A line break inside a description starts a new line at the same indent. -wrap belongs to both
// debug and Analysis, so the same text closes both blocks.
const std::string kDebug = dashes(37) + "debug" + dashes(37) + "\n" + "Debugging aids\n" + dashes(80) + "\n" +
                           "-syn=<file>                     First line.\n"
                           "                                Second line.\n" +
                           kWrapLine;

class OptHelpTest : public launchtest::LaunchTest {};

TEST_F(OptHelpTest, PlainHelpAndTheWordsAfterIt)
{
    const std::string overview = kToolHelp + kTry + "\n" + kCategoryList;
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Empty words and "--" are skipped, and "-h" or no words at all give the same overview as
    // "-help". Category names and the words "help" and "category" match in any case. "all" prints
    // the categories in list order with a blank line between them.
    const Case cases[] = {
        {{}, overview},
        {{"-help"}, overview},
        {{"-h"}, overview},
        {{"", "--", "-help", ""}, overview},
        {{"-help", "category"}, kCategoryList},
        {{"-help", "CATEGORY"}, kCategoryList},
        {{"-help", "help"}, kTry},
        {{"-help", "Help"}, kTry},
        {{"-help", "all"}, kToolHelp + kTry + "\n" + kGeneral + "\n" + kAnalysis + "\n" + kDebug},
        {{"-help", "General"}, kGeneral},
        {{"-help", "general"}, kGeneral},
        {{"-help", "DEBUG"}, kDebug},
        {{"-help", "-f"}, "-f <string_arg>                 Reads arguments from a file.\n"},
        {{"-help", "-o"}, "-o <string_arg>                 Output file.\n"},
        // The driver ignores a trailing "-l <file>" pair.
        {{"-help", "-f", "-l", "help.log"}, "-f <string_arg>                 Reads arguments from a file.\n"},
    };
    for (const auto& c : cases) {
        // Each word is put in brackets so that an empty one can still be seen in a failure
        // message.
        std::string label;
        for (const auto& a : c.args)
            label += "[" + a + "]";
        SCOPED_TRACE(label);
        int result = -1;
        EXPECT_EQ(help(c.args, &result), c.expected);
        EXPECT_EQ(result, 1);
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(OptHelpTest, HiddenCategoriesAndUnknownWords)
{
    int result = -1;
    // Private exists in the table, but asking for it by name must fail just as an unknown word
    // does, so that hidden categories are not revealed.
    EXPECT_EQ(help({"-help", "Private"}, &result), "");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 13356);
    EXPECT_NE(seen()[0].text.find("Option \"Private\" is unrecognized Category for brindle tool."),
              std::string::npos)
        << seen()[0].text;

    seen().clear();
    // A leading dash changes the wording of the report from "Category" to "option".
    EXPECT_EQ(help({"-help", "-nosuch"}, &result), "");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen()[0].text.find("Option \"-nosuch\" is unrecognized option for brindle tool."),
              std::string::npos)
        << seen()[0].text;

    // An option in a hidden category does not appear in its visible one either.
    EXPECT_EQ(help({"-help", "General"}).find("-secret"), std::string::npos);
}

TEST_F(OptHelpTest, CommandLineHelpPerTool)
{
    // Files are grouped by their extension, while "out" is consumed as the value of -o and is not
    // listed as a file. -o serves both languages and appears in both sections, in the order of the
    // command line rather than of the table. A C++ file is listed twice, since it may be
    // DPI/FLI/PLI code or SystemC.
    std::string text = help({"-help", "-o", "out", "top.vhd", "cpu.sv", "glue.cpp", "+acc+r"});
    EXPECT_EQ(text, "VHDL options:\n" + dashes(80) + "\n" +
                        "-o <string_arg>                 Output file.\n"
                        "VHDL file(s):\n"
                        "    top.vhd\n"
                        "Verilog/SystemVerilog options:\n" +
                        dashes(80) + "\n" +
                        "-o <string_arg>                 Output file.\n"
                        "+acc[+<subopt>[+<subopt>]       Access for the Verilog side.\n"
                        "Verilog/SystemVerilog file(s):\n"
                        "    cpu.sv\n"
                        "DPI/FLI/PLI C/C++ file(s):\n"
                        "    glue.cpp\n"
                        "SystemC file(s):\n"
                        "    glue.cpp\n");
}

TEST_F(OptHelpTest, SystemCompilerListsWhatItDoesNotKnow)
{
    // A spec for the SystemC compiler, with no description text. Unknown options are collected
    // under a closing heading and the result stays 1, where the driver would stop with 0.
    const OptHelpSpec spec{&kTable, kTools, "wickam", nullptr, OPT_TOOL_SYSTEMC};
    std::vector<std::string> words{"-help", "-Wall", "model.cpp", "-O2"};
    std::vector<char*> v;
    for (auto& w : words)
        v.push_back(w.data());
    std::string out;
    EXPECT_EQ(optHelpText(out, &spec, static_cast<int>(v.size()), v.data()), 1);
    EXPECT_EQ(out,
              "SystemC file(s):\n"
              "    model.cpp\n"
              "Unrecognized wickam option, possibly a gcc/g++ options. Please check GNU "
              "manuals\n"
              "for more details:\n" +
                  dashes(80) + "\n-Wall\n-O2\n");
}

TEST_F(OptHelpTest, CommandLineHelpStopsAtAnUnknownOption)
{
    int result = -1;
    // "x" is the value of -f, so -bogus is the first word that fails. What was written before it
    // must remain in the output.
    std::string text = help({"-help", "-f", "x", "-bogus"}, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 13356);
    EXPECT_EQ(text, "brindle options:\n" + dashes(80) + "\n" +
                        "-f <string_arg>                 Reads arguments from a file.\n");
}

TEST_F(OptHelpTest, HelpGoesToTheTranscript)
{
    // The new variable is already in scope in its own initialiser and hides the fixture's method,
    // so the call needs this->.
    std::string path = this->path("help.txt");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    msgSetTranscriptStream(f);
    // Arrays are used because argv takes pointers to non-const characters, which string literals
    // do not provide.
    char a0[] = "-help";
    char a1[] = "help";
    char* argv[] = {a0, a1};
    EXPECT_EQ(optHelp(&kSpec, 2, argv), 1);
    fflush(f);
    // The transcript is detached before the file is closed, so the message system is not left with
    // a closed stream. The flush before it puts the text on disk for the comparison.
    msgTranscriptReset();
    fclose(f);
    EXPECT_EQ(launchtest::readFile(path), kTry);
}

}  // namespace

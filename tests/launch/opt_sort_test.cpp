// Sorting command lines out to the tools, the per-tool groups, and the argument-file
// notes, against a table of the tests' own.
#include "launch/opt_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_test_support.h"
#include "msg/msg_severity.h"

using launchtest::seen;
using launchtest::seenText;

namespace {

// Short names for the tool bits, used in the masks of the tables and to pick the list that texts()
// reads. Sorting puts each word into the list of every tool that takes it, so one word may be
// expected under several of these bits.
constexpr unsigned V = OPT_TOOL_VHDL;
constexpr unsigned L = OPT_TOOL_VERILOG;
constexpr unsigned S = OPT_TOOL_SINTOW;
constexpr unsigned C = OPT_TOOL_SYSTEMC;
constexpr unsigned D = OPT_TOOL_DRIVER;

OptEntry entry(const char* name, int syntax, unsigned mask, uint16_t restrictions = 0)
{
    OptEntry e{};
    e.name = name;
    e.syntax = syntax;
    e.toolMask = static_cast<uint16_t>(mask);
    e.restrictions = restrictions;
    // Marks the category list as empty, since sorting has no use for categories here.
    e.categories[0] = -1;
    return e;
}

// Syntax 1 takes the next word as its value, 16 runs on to an "-end", and 19 stands alone. The
// masks name the tools that accept an option, but -O, marked for S alone, is also expected in the
// VHDL and Verilog lists. The 0x04 of -modeonly is compared with the mode bits of the sort state.
const OptEntry kEntries[] = {
    entry("+define", 8, L),
    entry("-L", 1, V | L),
    entry("-O", 19, S),
    entry("-cflag", 19, C),
    entry("-f", 1, D),
    entry("-fernick", 16, L),
    entry("-filemap", 19, D),
    entry("-gui", 19, D),
    entry("-modeonly", 19, V, 0x04),
    entry("-nowin", 19, V, OPT_R_NOT_WINDOWS),
    entry("-o", 1, D),
    entry("-sclink", 16, L),
    entry("-work", 1, V | L),
    entry("-xflow", 19, V, OPT_R_NOT_IN_FLOW),
};
const OptTable kTable{D, static_cast<int>(std::size(kEntries)), kEntries, nullptr, nullptr, 0};

// Two rows share the Verilog bit, so the bit alone does not identify a descriptor. The row with a
// null name ends the array.
const OptToolDesc kTools[] = {
    {"harnic", V, ".vhd .vhdl", 0, nullptr}, {"pembry", L, ".v .sv", 0, nullptr},
    {"wickam", C, ".cpp .cc", 0, nullptr},   {"pembryAms", L, ".vams", 0, nullptr},
    {nullptr, 0, nullptr, 0, nullptr},
};

// Copies the words of one tool's list into strings that can be compared as a whole and do not
// depend on the state afterwards.
std::vector<std::string> texts(OptSortState& st, unsigned bit)
{
    std::vector<std::string> out;
    OptArgList* list = optSortList(&st, bit);
    for (int i = 0; i < list->count; ++i)
        out.emplace_back(list->items[i].text);
    return out;
}

class OptSortTest : public launchtest::LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        // Drops argument files still on the stack, so notes from one test cannot point into the
        // files of another.
        optArgFileReset();
    }
    void TearDown() override
    {
        optSortFree(&st_);
        optArgFileReset();
        LaunchTest::TearDown();
    }

    // Starts from a fresh state on each call, so a test can sort several lines in turn without
    // results adding up. Fields set on st_ beforehand are lost, which is why tests that need a
    // mode or a flow set up the state by hand.
    int Sort(unsigned tool, std::vector<std::string> words)
    {
        optSortFree(&st_);
        optSortInit(&st_, &kTable, kTools, tool);
        // The words and their pointers are kept in members so that they outlive this call while a
        // test reads the lists. argv_ is filled after the move because it points into words_.
        words_ = std::move(words);
        argv_.clear();
        for (auto& w : words_)
            argv_.push_back(w.data());
        return optSortArguments(&st_, static_cast<int>(argv_.size()), argv_.data());
    }

    OptSortState st_{};
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

TEST_F(OptSortTest, DriverLineGoesToEveryToolThatTakesIt)
{
    // Covers the routes of a word: by option mask, by file extension, or by a tool prefix.
    // "-harnic.work" loses its prefix at once because -work is known, and takes w2 as its value.
    // "-pembry.ext" is not in the table and keeps its prefix for now. "TB.V" matches ".v" in spite
    // of its case, "core.v.gz" still counts as Verilog, and "model.cpp" goes to both the Verilog
    // and SystemC lists.
    ASSERT_EQ(Sort(D, {"-work", "mylib", "top.vhd", "-L", "ieee", "+define+X=1", "cpu.sv", "TB.V", "-O", "-o",
                       "sim.out", "", "-pembry.ext", "-harnic.work", "w2", "core.v.gz", "model.cpp", "-gui"}),
              1)
        << seenText();
    // The empty word is counted and put into no list.
    EXPECT_EQ(st_.emptyArguments, 1);
    EXPECT_EQ(texts(st_, V),
              (std::vector<std::string>{"-work", "mylib", "top.vhd", "-L", "ieee", "-O", "-work", "w2"}));
    EXPECT_EQ(texts(st_, L),
              (std::vector<std::string>{"-work", "mylib", "-L", "ieee", "+define+X=1", "cpu.sv", "TB.V", "-O",
                                        "-pembry.ext", "core.v.gz", "model.cpp"}));
    EXPECT_EQ(texts(st_, S), (std::vector<std::string>{"-O"}));
    EXPECT_EQ(texts(st_, C), (std::vector<std::string>{"model.cpp"}));
    EXPECT_EQ(texts(st_, D), (std::vector<std::string>{"-o", "sim.out", "-gui"}));
    EXPECT_EQ(st_.errors, 0);
    EXPECT_TRUE(seen().empty()) << seenText();

    // An option and its values share the option's position.
    OptArgList* vhdl = optSortList(&st_, V);
    // The position is the index on the command line: -work and its value mylib both have 0, and
    // top.vhd has 2, not 1.
    EXPECT_EQ(vhdl->items[0].position, 0);
    EXPECT_EQ(vhdl->items[1].position, 0);
    EXPECT_EQ(vhdl->items[2].position, 2);

    // The grouping step removes the prefix that sorting left in place, turning "-pembry.ext" at
    // index 8 into "-ext".
    ASSERT_EQ(optSortGroups(&st_), 1);
    EXPECT_EQ(texts(st_, L)[8], "-ext");
}

TEST_F(OptSortTest, UnknownOptionsAndFilesOnTheDriverLine)
{
    // The analog descriptors take no files by their extensions.
    EXPECT_EQ(Sort(D, {"amp.vams"}), 1);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 13321);
    EXPECT_EQ(st_.errors, 1);
    seen().clear();

    // An unknown "+" word is just a warning and an unknown file lets the line go on, but an
    // unknown "-" option ends the sort with 0. That is why -gui is in the driver's list and the -o
    // after -bogus is not.
    EXPECT_EQ(Sort(D, {"+bogus", "-gui", "readme.txt", "-bogus", "-o", "x"}), 0);
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].number, 13356);
    EXPECT_NE(seen()[0].text.find("Warning"), std::string::npos) << seen()[0].text;
    EXPECT_NE(seen()[0].text.find("Option \"+bogus\" is not a valid option for brindle tool."),
              std::string::npos);
    EXPECT_EQ(seen()[1].number, 13321);
    EXPECT_NE(
        seen()[1].text.find("Name \"readme.txt\" is not an argument or file that brindle tool recognizes."),
        std::string::npos)
        << seen()[1].text;
    EXPECT_EQ(seen()[2].number, 13356);
    EXPECT_NE(seen()[2].text.find("** Error"), std::string::npos) << seen()[2].text;
    EXPECT_EQ(texts(st_, D), (std::vector<std::string>{"-gui"})) << "sorting stopped";

    // A user who changed the level of 13356 gets the report and the rest of the line.
    seen().clear();
    // The message is made suppressible before its level is changed, and the assertion makes sure
    // that the change was accepted; otherwise the sort below would stop at -bogus again.
    msgMakeSuppressible(13356);
    ASSERT_EQ(msgSetLevel(2, 13356, 0), 0);
    EXPECT_EQ(Sort(D, {"-bogus", "-o", "x"}), 1);
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(texts(st_, D), (std::vector<std::string>{"-o", "x"}));

    // In SystemC mode only SystemC files are taken.
    seen().clear();
    // Set up by hand because Sort() would initialise the state again and lose systemcMode.
    optSortFree(&st_);
    optSortInit(&st_, &kTable, kTools, D);
    st_.systemcMode = true;
    std::vector<std::string> w{"a.cpp", "b.v", "-cflag", "-work", "x"};
    std::vector<char*> v;
    for (auto& s : w)
        v.push_back(s.data());
    EXPECT_EQ(optSortArguments(&st_, static_cast<int>(v.size()), v.data()), 1);
    EXPECT_EQ(texts(st_, C), (std::vector<std::string>{"a.cpp", "-cflag"}));
    EXPECT_TRUE(texts(st_, L).empty());
    // A lower bound, because the words after b.v may bring reports of their own; only the first
    // report is fixed here.
    ASSERT_GE(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 13360);
    EXPECT_NE(seen()[0].text.find("File \"b.v\" is an incorrect file extension after -sysc option."),
              std::string::npos);
}

TEST_F(OptSortTest, RestrictionsOfForwardedOptions)
{
    // The limits on flow and mode apply only when a flow name or mode bits are set. With neither,
    // both options are passed on.
    Sort(D, {"-xflow", "-modeonly"});
    EXPECT_TRUE(seen().empty()) << "no flow selected, no mode bits";
    EXPECT_EQ(texts(st_, V), (std::vector<std::string>{"-xflow", "-modeonly"}));

    optSortFree(&st_);
    optSortInit(&st_, &kTable, kTools, D);
    st_.flowName = "quick";
    // The same bit as in the restrictions of -modeonly, so this mode is the one that refuses it.
    st_.mode = 0x04;
    std::vector<std::string> w{"-nowin", "-xflow", "-modeonly", "-L", "x"};
    std::vector<char*> v;
    for (auto& s : w)
        v.push_back(s.data());
    // Each refused option is reported, counted and left out of the list, but the sort goes on and
    // returns 1, so "-L x" still arrives.
    EXPECT_EQ(optSortArguments(&st_, static_cast<int>(v.size()), v.data()), 1);
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_NE(seen()[0].text.find("Option \"-nowin\" is not supported by Windows platform"),
              std::string::npos);
    EXPECT_NE(seen()[1].text.find("Option \"-xflow\" is not supported by \"quick\" flow"), std::string::npos);
    EXPECT_NE(seen()[2].text.find("Option \"-modeonly\" cannot be used here."), std::string::npos);
    EXPECT_EQ(texts(st_, V), (std::vector<std::string>{"-L", "x"}));
    EXPECT_EQ(st_.errors, 3);
}

TEST_F(OptSortTest, SingleToolLine)
{
    // The first -L is followed by b.sv, a file of this tool, which is refused as a value and
    // reported as 1902. The second -L accepts c.vhd, because that extension is not one of
    // pembry's. The last -work has nothing after it and is reported too, yet the result stays 1.
    EXPECT_EQ(Sort(L, {"-work", "lib", "a.v", "-L", "b.sv", "-gui", "-L", "c.vhd", "-work"}), 1);
    // The refused value is then an argument of its own: a file of the tool.
    EXPECT_EQ(texts(st_, L), (std::vector<std::string>{"-work", "lib", "a.v", "b.sv", "-L", "c.vhd"}));
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].number, 1902);
    EXPECT_NE(seen()[0].text.find("Option \"-L\" requires an argument, or was given with a bad argument."),
              std::string::npos);
    EXPECT_NE(seen()[1].text.find("Option \"-gui\" is unrecognized option for pembry tool."),
              std::string::npos)
        << seen()[1].text;
    EXPECT_NE(seen()[2].text.find("Option \"-work\" is not a valid option for pembry tool."),
              std::string::npos)
        << seen()[2].text;

    // The SystemC compiler collects what it does not know.
    seen().clear();
    EXPECT_EQ(Sort(C, {"-cflag", "-Wall", "-O2", "m.cc"}), 1);
    EXPECT_EQ(texts(st_, C), (std::vector<std::string>{"-cflag", "m.cc"}));
    // Unknown options are kept apart, in command-line order, so that they are neither lost nor
    // reported.
    std::vector<std::string> unknown(st_.unrecognizedSystemC.items,
                                     st_.unrecognizedSystemC.items + st_.unrecognizedSystemC.count);
    EXPECT_EQ(unknown, (std::vector<std::string>{"-Wall", "-O2"}));
    EXPECT_TRUE(seen().empty());
}

TEST_F(OptSortTest, PerToolGroups)
{
    ASSERT_EQ(Sort(D, {"-pembry.options", "-x", "y", "-end", "-sclink", "-lsc", "-end", "-L", "ieee", "-L",
                       "ieee", "-L", "other", "a.v", "-fernick", "f1", "-end"}),
              1)
        << seenText();
    // Sorting alone leaves groups untouched: the prefix, each "-end", the words for the SystemC
    // compiler and the repeated -L are all still in the Verilog list.
    EXPECT_EQ(texts(st_, L), (std::vector<std::string>{"-pembry.options", "-x", "y", "-end", "-sclink",
                                                       "-lsc", "-end", "-L", "ieee", "-L", "ieee", "-L",
                                                       "other", "a.v", "-fernick", "f1", "-end"}));
    ASSERT_EQ(optSortGroups(&st_), 1) << seenText();
    // Grouping strips the prefix and each "-end", moves the contents of -sclink to the SystemC
    // list and drops the second "-L ieee", keeping the first. -fernick keeps its words but loses
    // its end mark.
    EXPECT_EQ(texts(st_, L), (std::vector<std::string>{"-options", "-x", "y", "-L", "ieee", "-L", "other",
                                                       "a.v", "-fernick", "f1"}));
    EXPECT_EQ(texts(st_, C), (std::vector<std::string>{"-lsc"}));
    EXPECT_EQ(texts(st_, V), (std::vector<std::string>{"-L", "ieee", "-L", "other"}));

    // Groups without their end.
    seen().clear();
    // Sorting accepts an open group; the missing "-end" is found when the groups are processed,
    // which then returns 0.
    ASSERT_EQ(Sort(D, {"-pembry.options", "-x"}), 1);
    EXPECT_EQ(optSortGroups(&st_), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen()[0].text.find(
                  "Option \"pembry.options\" is missing -end. Must specify -pembry.options ... -end"),
              std::string::npos)
        << seen()[0].text;
    seen().clear();
    // An open -sclink fails at the same stage, but its message names the driver and not a tool
    // prefix.
    ASSERT_EQ(Sort(D, {"-sclink", "-lsc"}), 1);
    EXPECT_EQ(optSortGroups(&st_), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen()[0].text.find(
                  "Option \"-sclink\" is missing -end for brindle tool. Must specify -sclink ... -end"),
              std::string::npos)
        << seen()[0].text;
}

TEST_F(OptSortTest, ArgumentFileNotes)
{
    std::string file = path("args.f");
    // -bogus stands on the third line, which is the number the note must give. The value after it
    // shows that a single word of a line is enough to find it.
    launchtest::writeFile(file, "-gui\n-o out\n-bogus x\n");
    std::string transcript = path("transcript.txt");
    FILE* f = fopen(transcript.c_str(), "w");
    ASSERT_NE(f, nullptr);
    msgSetTranscriptStream(f);
    optArgFilePush(dir_.c_str(), "args.f");
    EXPECT_EQ(optArgFileNote("-bogus"), 1);
    // A word that is not in the file returns 0 and must write nothing, since the transcript is
    // expected to hold exactly one note.
    EXPECT_EQ(optArgFileNote("not-there"), 0);
    optArgFilePop();
    EXPECT_EQ(optArgFileNote("-bogus"), 0) << "popped";
    fflush(f);
    // Detached before the file is closed, so that later messages do not go to a closed stream.
    msgTranscriptReset();
    fclose(f);
    EXPECT_EQ(launchtest::readFile(transcript), "In file '" + file + "': At line 3 \n");
}

}  // namespace

// VCD reader grammar through the vcdrprobe driver: declarations, phases, values and
// callback results, each case with the exact lines the driver prints.
#include "probe_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vcdtest::joinLines;
using vcdtest::runProbe;

namespace {

const std::string kHead = "$timescale 1ns $end\n$scope module t $end\n";  // decl on line 3
// The $upscope sends the callback that lands at index 2 when the declaration before it sends none.
// UP_SCOPE and END_DEFS still come through after an error that lets reading go on, which is why
// the over-long declarations below expect both.
const std::string kFoot = "$upscope $end\n$enddefinitions $end\n";

// The strings are compared character by character with what the driver prints, blanks included.
// The declaration must stay on one line, since the line number inside the expected text is fixed
// at 3.
struct VarCase {
    const char* decl;      // one $var line
    // After the callback name come the kind number, identifier code, name, size, VCD line, flags,
    // left and right bound. In the flags, 1 goes with a left bound or single index, 2 with a right
    // bound and 4 with earlier brackets kept in the name: "res[0] [16:0]" gives 7. Except for
    // integers, a range sets the size to the distance of its bounds plus one: [3:-4] gives 8. For
    // [99999999999:0] the left bound saturates to 2147483647, and the size 2147483648 is clamped
    // to 2147483647.
    const char* expected;  // the VAR line, or "" when none is sent
    // Needed beside the callback line because the two can disagree: the malformed m[3:0][x] sends
    // no error callback at all, and only the result line shows its failure.
    const char* result;    // the result line
};

// One declaration on line 3; the line after the scope's kind is the VAR callback.
const VarCase kVarCases[] = {
    // ranges after the name, apart or joined
    {"$var wire 8 # data [7:0] $end", "VCDR_CB_VAR 15 # data 8 3 3 7 0", "result 0 VCDR_OK"},
    {"$var wire 8 # data[7:0] $end", "VCDR_CB_VAR 15 # data 8 3 3 7 0", "result 0 VCDR_OK"},
    {"$var wire 8 # d [ 7 : 0 ] $end", "VCDR_CB_VAR 15 # d 8 3 3 7 0", "result 0 VCDR_OK"},
    {"$var wire 4 # up [0:3] $end", "VCDR_CB_VAR 15 # up 4 3 3 0 3", "result 0 VCDR_OK"},
    {"$var reg 8 # negr [3:-4] $end", "VCDR_CB_VAR 4 # negr 8 3 3 3 -4", "result 0 VCDR_OK"},
    // single indexes: reg gets right = left, others only left
    {"$var reg 1 # q[3] $end", "VCDR_CB_VAR 4 # q 1 3 3 3 3", "result 0 VCDR_OK"},
    {"$var wire 1 # q[3] $end", "VCDR_CB_VAR 15 # q 1 3 1 3 0", "result 0 VCDR_OK"},
    // an integer range clears flags and bounds and keeps the declared size
    {"$var integer 32 # i[31:0] $end", "VCDR_CB_VAR 1 # i 32 3 0 0 0", "result 0 VCDR_OK"},
    {"$var integer 32 # i [7] $end", "VCDR_CB_VAR 1 # i 32 3 1 7 0", "result 0 VCDR_OK"},
    // text after the brackets, escaped names, malformed ranges: one name
    {"$var wire 1 # data[7:0]x $end", "VCDR_CB_VAR 15 # data[7:0]x 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var wire 1 # \\data[7:0] $end", "VCDR_CB_VAR 15 # data[7:0] 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var wire 1 # \\a+b $end", "VCDR_CB_VAR 15 # a+b 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var wire 1 # x[a] $end", "VCDR_CB_VAR 15 # x[a] 1 3 1 0 0", "result 0 VCDR_OK"},
    // further ranges: all but the last stay in the name
    {"$var wire 17 L res[0] [16:0] $end", "VCDR_CB_VAR 15 L res[0] 17 3 7 16 0", "result 0 VCDR_OK"},
    {"$var reg 8 M mem[1] [7:0] $end", "VCDR_CB_VAR 4 M mem[1] 8 3 7 7 0", "result 0 VCDR_OK"},
    {"$var wire 8 M a [1][2:3] [ 7 : 0 ] $end", "VCDR_CB_VAR 15 M a[1][2:3] 8 3 7 7 0", "result 0 VCDR_OK"},
    {"$var wire 4 # m[3:0][x] $end", "", "result 18 VCDR_ARRAY_BOUNDS_ERROR"},
    // port kinds: range before the code, or size
    {"$var port [3:0] <5 bus $end", "VCDR_CB_VAR 17 <5 bus 4 3 3 3 0", "result 0 VCDR_OK"},
    {"$var port 4 <5 bus $end", "VCDR_CB_VAR 17 <5 bus 4 3 3 3 0", "result 0 VCDR_OK"},
    {"$var port 1 <5 b $end", "VCDR_CB_VAR 17 <5 b 1 3 0 0 0", "result 0 VCDR_OK"},
    // sizes and bounds saturate to 32 bits; the size is computed wide and clamped
    {"$var wire 99999999999 # w $end", "VCDR_CB_VAR 15 # w 2147483647 3 0 0 0", "result 0 VCDR_OK"},
    {"$var wire 1 # w [2147483647:-2147483648] $end",
     "VCDR_CB_VAR 15 # w 2147483647 3 3 2147483647 -2147483648", "result 0 VCDR_OK"},
    {"$var wire 1 # w [99999999999:0] $end", "VCDR_CB_VAR 15 # w 2147483647 3 3 2147483647 0",
     "result 0 VCDR_OK"},
    // kind words of other tools map to the nearest kind; unknown words are errors
    {"$var logic 4 # l [3:0] $end", "VCDR_CB_VAR 4 # l 4 3 3 3 0", "result 0 VCDR_OK"},
    {"$var bit 1 # b $end", "VCDR_CB_VAR 4 # b 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var enum 2 # e $end", "VCDR_CB_VAR 4 # e 2 3 0 0 0", "result 0 VCDR_OK"},
    {"$var int 32 # n $end", "VCDR_CB_VAR 1 # n 32 3 0 0 0", "result 0 VCDR_OK"},
    {"$var longint 64 # n $end", "VCDR_CB_VAR 1 # n 64 3 0 0 0", "result 0 VCDR_OK"},
    {"$var byte 8 # n $end", "VCDR_CB_VAR 1 # n 8 3 0 0 0", "result 0 VCDR_OK"},
    {"$var shortint 16 # n $end", "VCDR_CB_VAR 1 # n 16 3 0 0 0", "result 0 VCDR_OK"},
    {"$var shortreal 32 # r $end", "VCDR_CB_VAR 3 # r 32 3 0 0 0", "result 0 VCDR_OK"},
    {"$var real_parameter 64 # r $end", "VCDR_CB_VAR 3 # r 64 3 0 0 0", "result 0 VCDR_OK"},
    {"$var string 0 # s $end", "VCDR_CB_VAR 23 # s 0 3 0 0 0", "result 0 VCDR_OK"},
    {"$var realtime 64 # t $end", "VCDR_CB_VAR 22 # t 64 3 0 0 0", "result 0 VCDR_OK"},
    {"$var event 1 # e $end", "VCDR_CB_VAR 0 # e 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var sparray 1 # s $end", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "result 12 VCDR_SYNTAX_ERROR"},
    {"$var Wire 1 # s $end", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "result 12 VCDR_SYNTAX_ERROR"},
    // padded declarations and identifier codes that look like numbers or commands
    {"$var wire  1 #  clk   $end", "VCDR_CB_VAR 15 # clk 1 3 0 0 0", "result 0 VCDR_OK"},
    {"$var wire 1 12 n $end", "VCDR_CB_VAR 15 12 n 1 3 0 0 0", "result 0 VCDR_OK"},
};

// Each declaration gets a run of its own, so an error in one cannot silence the callbacks of the
// next. The first three output lines are checked by position and the result line is searched for,
// because the number of lines in between depends on how far reading went.
TEST(VcdrGrammar, VarDeclarations)
{
    for (const auto& c : kVarCases) {
        SCOPED_TRACE(c.decl);
        auto out = runProbe(kHead + c.decl + "\n" + kFoot + "#0\n");
        // This guards the fixed indexes below. Being an ASSERT it leaves the whole test, not just
        // the current round, so the declarations after a failing one are not tried; the EXPECT
        // checks let the loop go on.
        ASSERT_GE(out.lines.size(), 5u) << joinLines(out.lines);
        // The second number is the unit: 2 stands for ns here, while the files in ps give 1.
        // Together with the scope line this shows that the fixed opening was read before the
        // declaration is judged.
        EXPECT_EQ(out.lines[0], "VCDR_CB_TIME_SCALE 1 2");
        // Here 4 is the kind for a module, and the closing 0 means that the name was not flagged.
        // A name such as a.b, which is no plain identifier, ends in 1 instead.
        EXPECT_EQ(out.lines[1], "VCDR_CB_SCOPE 4 t 0");
        // An empty expected string means that the declaration sends nothing, neither VAR nor
        // ERROR. The next callback must then be the one from the closing $upscope, which proves
        // the silence without counting lines.
        if (*c.expected) {
            EXPECT_EQ(out.lines[2], c.expected) << joinLines(out.lines);
        } else {
            EXPECT_EQ(out.lines[2], "VCDR_CB_UP_SCOPE") << joinLines(out.lines);
        }
        // The result line has no fixed index: a good file adds a time callback before it, and an
        // error can add message lines after the kind line. Only its presence is required, and a
        // failure prints the whole output.
        bool found = false;
        for (const auto& l : out.lines)
            found |= l == c.result;
        EXPECT_TRUE(found) << joinLines(out.lines);
    }
}

// One complete VCD file with the switches for its run. Unlike the declaration cases nothing is put
// around the text, so line numbers count from the first line of the case itself.
struct FullCase {
    // Shown by the trace when a case fails; it states the rule that the case holds, so it should
    // change together with the expected lines.
    const char* name;
    // A hex escape in a literal takes in as many hex digits as follow it. That is why the case
    // with 0xFF splits its literal between \xff and cd: written together, the c and d would become
    // part of the escape instead of the text of the next token.
    std::string vcd;
    // Handed to the driver as it stands. With -nocase, kind words and $END match in either case
    // and names come out in small letters, yet identifier codes keep their case (AB, Q), as do
    // command words such as $VAR, which stays unknown. With -strict, an unknown scope kind is an
    // error instead of kind 0.
    std::string opts;
    // The callbacks come first, ending with SHUTDOWN even after an error, then the result, the
    // file kind and any message texts. The kind is 0 in the cases that send no VAR callback, 1 for
    // an original file and 2 for a dumpports file. Message texts end in a backslash and an n,
    // since the driver prints a line break inside a message as these two characters.
    std::vector<std::string> expected;  // every line the driver prints
};

// The first error decides the result; later ones only add callbacks or texts. In the big value
// case the number after END_COMMAND tells which command the $end closes, 11 for $dumpvars and 5
// for $dumpoff, and the one $end too many sends nothing. Small scalar letters come out as
// capitals, while vectors keep theirs. Times are whole 64-bit numbers: 9007199254740993 must
// survive exactly, which a double could not hold, 9223372036854775808 saturates to
// 9223372036854775807, and 12.5 is cut to 12.
const FullCase kFullCases[] = {
    {"timescale after scope is a phase error",
     "$scope module t $end\n$timescale 1ns $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_ERROR VCDR_PHASE_ERROR", "VCDR_CB_SHUTDOWN",
      "result 10 VCDR_PHASE_ERROR", "kind 0",
      "text '$timescale' is illegal in the VCD definitions section.\\n"}},
    {"second date: multi-event error, later callbacks silent but upscope and enddefinitions",
     "$date a $end\n$date b $end\n$timescale 1ns $end\n$scope module t $end\n"
     "$var wire 1 ! w $end\n$upscope $end\n$enddefinitions $end\n#1\n1!\n",
     "",
     {"VCDR_CB_DATE 1 a", "VCDR_CB_ERROR VCDR_MULTI_EVENT_ERROR", "VCDR_CB_UP_SCOPE", "VCDR_CB_END_DEFS",
      "VCDR_CB_SHUTDOWN", "result 9 VCDR_MULTI_EVENT_ERROR", "kind 0"}},
    {"malformed second range: no error callback, reading ends at enddefinitions",
     "$scope module t $end\n$var wire 4 # m[3:0][x] $end\n$var wire 1 $ ok $end\n"
     "$comment c $end\n$scope module u $end\n$upscope $end\n$upscope $end\n"
     "$scope module t $end\n$enddefinitions $end\n#5\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_UP_SCOPE", "VCDR_CB_UP_SCOPE", "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN",
      "result 18 VCDR_ARRAY_BOUNDS_ERROR", "kind 0"}},
    {"a failed command word gives two error callbacks",
     "$bogus $end\n",
     "",
     {"VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_SHUTDOWN",
      "result 12 VCDR_SYNTAX_ERROR", "kind 0"}},
    {"a header without '$' is a syntax error",
     "junk\n",
     "",
     {"VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_SHUTDOWN",
      "result 12 VCDR_SYNTAX_ERROR", "kind 0"}},
    {"end of input in the header",
     "$date x $end\n",
     "",
     {"VCDR_CB_DATE 1 x", "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF",
      "VCDR_CB_SHUTDOWN", "result 11 VCDR_UNEXPECTED_EOF", "kind 0"}},
    {"end of input inside a comment",
     "$comment never ends\n",
     "",
     {"VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_SHUTDOWN", "result 11 VCDR_UNEXPECTED_EOF", "kind 0"}},
    {"empty input",
     "",
     "",
     {"VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_SHUTDOWN",
      "result 11 VCDR_UNEXPECTED_EOF", "kind 0"}},
    {"a stray $end in the header ends reading as a client error",
     "$end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_SHUTDOWN", "result 19 VCDR_CLIENT_ERROR", "kind 0"}},
    {"header commands: comment words, version, timescale with its unit apart",
     "$comment  two words $end $version v 1.0 $end\n$timescale\n 100\n ps\n$end\n"
     "$var wire 1 ! early $end\n$scope task tk $end\n$scope fork f $end\n$scope begin b $end\n"
     "$scope function fn $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_COMMENT 2 two words", "VCDR_CB_VERSION 2 v 1.0", "VCDR_CB_TIME_SCALE 100 1",
      "VCDR_CB_VAR 15 ! early 1 6 0 0 0", "VCDR_CB_SCOPE 5 tk 0", "VCDR_CB_SCOPE 2 f 0",
      "VCDR_CB_SCOPE 1 b 0", "VCDR_CB_SCOPE 3 fn 0", "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN",
      "result 0 VCDR_OK", "kind 1"}},
    {"enddefinitions in the header is a phase error",
     "$enddefinitions $end\n",
     "",
     {"VCDR_CB_ERROR VCDR_PHASE_ERROR", "VCDR_CB_SHUTDOWN", "result 10 VCDR_PHASE_ERROR", "kind 0",
      "text '$enddefinitions' is illegal in the VCD header section.\\n"}},
    {"timescale numbers and units",
     "$timescale 2 ns $end\n$scope module t $end\n$upscope $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_ERROR VCDR_TS_NUMBER_ERROR", "VCDR_CB_UP_SCOPE", "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN",
      "result 16 VCDR_TS_NUMBER_ERROR", "kind 0"}},
    {"timescale unit unknown",
     "$timescale 10 xs $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_ERROR VCDR_TS_UNIT_ERROR", "VCDR_CB_ERROR VCDR_TS_UNIT_ERROR", "VCDR_CB_SHUTDOWN",
      "result 17 VCDR_TS_UNIT_ERROR", "kind 0",
      "text '$enddefinitions' is illegal in the VCD header section.\\n"}},
    {"unknown scope kinds: lenient gives kind 0; names that are no identifiers are flagged",
     "$scope struct s $end\n$scope module a.b $end\n$scope module \\a+b $end\n"
     "$scope interface _x$1 $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_SCOPE 0 s 0", "VCDR_CB_SCOPE 4 a.b 1", "VCDR_CB_SCOPE 4 \\a+b 0", "VCDR_CB_SCOPE 0 _x$1 0",
      "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 0"}},
    {"unknown scope kind in strict mode",
     "$scope struct s $end\n$upscope $end\n$enddefinitions $end\n",
     "-strict",
     {"VCDR_CB_ERROR VCDR_SCOPE_KIND_ERROR", "VCDR_CB_UP_SCOPE", "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN",
      "result 15 VCDR_SCOPE_KIND_ERROR", "kind 0"}},
    {"a dumpports comment makes in/out declarations a dumpports file",
     "$comment made with -dumpports $end\n$scope module t $end\n$var in 1 ! a $end\n"
     "$enddefinitions $end\n",
     "",
     {"VCDR_CB_COMMENT 3 made with -dumpports", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 18 ! a 1 3 0 0 0",
      "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 2"}},
    {"without the comment in/out declarations make an original file",
     "$scope module t $end\n$var out 1 ! a $end\n$var port 1 \" b $end\n$enddefinitions $end\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 20 ! a 1 2 0 0 0", "VCDR_CB_VAR 17 \" b 1 3 0 0 0",
      "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 1"}},
    {"attribute blocks are skipped in every section",
     "$attrbegin misc 07 a 8 $end\n$scope module t $end\n$attrbegin misc 07 b 8 $end\n"
     "$var logic 1 ! a $end\n$attrend $end\n$upscope $end\n$enddefinitions $end\n"
     "$attrbegin x $end\n#1\n1!\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 4 ! a 1 4 0 0 0", "VCDR_CB_UP_SCOPE", "VCDR_CB_END_DEFS",
      "VCDR_CB_TIME 1", "VCDR_CB_SCALAR ! 1", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 1"}},
    {"value section: scalars, vectors, reals, ports, dump commands, comments, times",
     "$scope module t $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n1\"\nb101 #\nB1 #\nr1.5 $\nR-inf $\n"
     "p0 6 6 <0\n$end\n#12.5\n-! d! h! l! u! w! x! z! D! H! L! U! W! X! Z!\n"
     "$comment not sent $end\n$dumpoff\nx!\n$end\n$dumpon\n$end\n$dumpall\n$end\n"
     "$dumpports\n$end\n$dumpportsoff\n$end\n$dumpportson\n$end\n$dumpportsall\n$end\n"
     "$end\n#9007199254740993\n#9223372036854775808\n#-9223372036854775809\n#-5\n"
     "$vcdclose #20 $end\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0",
      "VCDR_CB_END_DEFS",
      "VCDR_CB_TIME 0",
      "VCDR_CB_DUMP_VARS",
      "VCDR_CB_SCALAR ! 0",
      "VCDR_CB_SCALAR \" 1",
      "VCDR_CB_VECTOR # b101",
      "VCDR_CB_VECTOR # B1",
      "VCDR_CB_VECTOR $ r1.5",
      "VCDR_CB_VECTOR $ R-inf",
      "VCDR_CB_PORT <0 p0 6 6",
      "VCDR_CB_END_COMMAND 11",
      "VCDR_CB_TIME 12",
      "VCDR_CB_SCALAR ! -",
      "VCDR_CB_SCALAR ! D",
      "VCDR_CB_SCALAR ! H",
      "VCDR_CB_SCALAR ! L",
      "VCDR_CB_SCALAR ! U",
      "VCDR_CB_SCALAR ! W",
      "VCDR_CB_SCALAR ! X",
      "VCDR_CB_SCALAR ! Z",
      "VCDR_CB_SCALAR ! D",
      "VCDR_CB_SCALAR ! H",
      "VCDR_CB_SCALAR ! L",
      "VCDR_CB_SCALAR ! U",
      "VCDR_CB_SCALAR ! W",
      "VCDR_CB_SCALAR ! X",
      "VCDR_CB_SCALAR ! Z",
      "VCDR_CB_DUMP_OFF",
      "VCDR_CB_SCALAR ! X",
      "VCDR_CB_END_COMMAND 5",
      "VCDR_CB_DUMP_ON",
      "VCDR_CB_END_COMMAND 6",
      "VCDR_CB_DUMP_ALL",
      "VCDR_CB_END_COMMAND 4",
      "VCDR_CB_DUMP_PORTS",
      "VCDR_CB_END_COMMAND 7",
      "VCDR_CB_DUMP_PORTS_OFF",
      "VCDR_CB_END_COMMAND 9",
      "VCDR_CB_DUMP_PORTS_ON",
      "VCDR_CB_END_COMMAND 10",
      "VCDR_CB_DUMP_PORTS_ALL",
      "VCDR_CB_END_COMMAND 8",
      "VCDR_CB_TIME 9007199254740993",
      "VCDR_CB_TIME 9223372036854775807",
      "VCDR_CB_TIME -9223372036854775808",
      "VCDR_CB_TIME -5",
      "VCDR_CB_CLOSE",
      "VCDR_CB_TIME 20",
      "VCDR_CB_END_COMMAND 1",
      "VCDR_CB_SHUTDOWN",
      "result 0 VCDR_OK",
      "kind 0"}},
    {"$sync among the values is an unknown event",
     "$scope module t $end\n$enddefinitions $end\n#1\n$sync\n#2\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR",
      "VCDR_CB_SHUTDOWN", "result 12 VCDR_SYNTAX_ERROR", "kind 0"}},
    {"declarations among the values are phase errors",
     "$scope module t $end\n$enddefinitions $end\n$var wire 1 ! w $end\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_ERROR VCDR_PHASE_ERROR", "VCDR_CB_SHUTDOWN",
      "result 10 VCDR_PHASE_ERROR", "kind 0", "text '$var' is illegal in the VCD values section.\\n"}},
    {"a second $vcdclose is a multi-event error; times go silent, values do not",
     "$scope module t $end\n$enddefinitions $end\n$vcdclose $end\n$vcdclose $end\n#3\n1!\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_CLOSE", "VCDR_CB_END_COMMAND 1",
      "VCDR_CB_ERROR VCDR_MULTI_EVENT_ERROR", "VCDR_CB_CLOSE", "VCDR_CB_END_COMMAND 1", "VCDR_CB_SCALAR ! 1",
      "VCDR_CB_SHUTDOWN", "result 9 VCDR_MULTI_EVENT_ERROR", "kind 0"}},
    {"end of input inside a value item",
     "$scope module t $end\n$enddefinitions $end\n#1\nb1010",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1", "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF",
      "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_SHUTDOWN", "result 11 VCDR_UNEXPECTED_EOF", "kind 0"}},
    {"end of input after a port value's strength",
     "$scope module t $end\n$enddefinitions $end\np1 6",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF",
      "VCDR_CB_ERROR VCDR_UNEXPECTED_EOF", "VCDR_CB_SHUTDOWN", "result 11 VCDR_UNEXPECTED_EOF", "kind 0"}},
    {"unknown value lines are skipped whole",
     "$scope module t $end\n$enddefinitions $end\nq junk 1!\n1\"\nP0 6 6 !\ns3 $\n",
     "",
     {"VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_SCALAR \" 1", "VCDR_CB_SHUTDOWN",
      "result 0 VCDR_OK", "kind 0"}},
    {"no-case: command words keep their case",
     "$VAR wire 1 ! w $end\n",
     "-nocase",
     {"VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_ERROR VCDR_SYNTAX_ERROR", "VCDR_CB_SHUTDOWN",
      "result 12 VCDR_SYNTAX_ERROR", "kind 0"}},
    {"no-case declarations",
     "$scope MODULE Top $END\n$var WIRE 2 AB Data [1:0] $END\n$enddefinitions $end\n"
     "#1\nbXZ AB\n1Q\n",
     "-nocase",
     {"VCDR_CB_SCOPE 4 top 0", "VCDR_CB_VAR 15 AB data 2 2 3 1 0", "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1",
      "VCDR_CB_VECTOR AB bXZ", "VCDR_CB_SCALAR Q 1", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 1"}},
    {"without no-case the capital kind word is unknown",
     "$scope MODULE Top $end\n$enddefinitions $end\n",
     "-strict",
     {"VCDR_CB_ERROR VCDR_SCOPE_KIND_ERROR", "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN",
      "result 15 VCDR_SCOPE_KIND_ERROR", "kind 0"}},
    {"0xFF ends a token and is dropped; reading goes on after it",
     "$comment ab\xff"
     "cd \xff $end\n$scope module t $end\n$enddefinitions $end\n#1\xff\n1!\xff\n",
     "",
     {"VCDR_CB_COMMENT 3 ab cd ", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1",
      "VCDR_CB_SCALAR ! 1", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 0"}},
};

// The whole output is compared, so a callback that is missing, extra or out of order fails the
// case. That is what pins down which callbacks fall silent after an error.
TEST(VcdrGrammar, WholeFiles)
{
    for (const auto& c : kFullCases) {
        SCOPED_TRACE(c.name);
        auto out = runProbe(c.vcd, c.opts);
        // Joining both sides turns the comparison into one of two texts, so a failure shows where
        // they part and not just that two lists differ. The error stream is added to the message
        // because the reader names there the lines it could not understand.
        EXPECT_EQ(joinLines(out.lines), joinLines(c.expected)) << out.err;
    }
}

// Every case reads the same file, so only the driver's switches and the output differ.
struct ResultCase {
    // The callback may be named in full or without its VCDR_CB_ prefix; the cases use both forms.
    const char* opts;
    std::vector<std::string> expected;
};

// Answers of the client: 2 is an error, 3 a stop; only the definitions turn an error
// answer into VCDR_CLIENT_ERROR.
TEST(VcdrGrammar, CallbackResults)
{
    // Two times with a value each follow the definitions, so a run that ends at the first TIME or
    // SCALAR can be told from one that goes on to the second.
    const std::string vcd =
        "$timescale 1ns $end\n$scope module t $end\n$var wire 1 ! w $end\n"
        "$upscope $end\n$enddefinitions $end\n#1\n1!\n#2\n0!\n";
    // With -fail or -stop nothing but SHUTDOWN follows the named callback, and the kind is already
    // 1 because the wire was declared by then. The error answer to VAR or END_DEFS gives result
    // 19, but the same answer to SCALAR leaves result 0, just as a stop does. With -q the driver
    // prints a count for each callback that came, sorted by name, in place of the callback lines:
    // TIME and SCALAR show 2 for the two times and values.
    const ResultCase cases[] = {
        {"-fail VAR",
         {"VCDR_CB_TIME_SCALE 1 2", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 15 ! w 1 3 0 0 0", "VCDR_CB_SHUTDOWN",
          "result 19 VCDR_CLIENT_ERROR", "kind 1"}},
        {"-stop VCDR_CB_VAR",
         {"VCDR_CB_TIME_SCALE 1 2", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 15 ! w 1 3 0 0 0", "VCDR_CB_SHUTDOWN",
          "result 0 VCDR_OK", "kind 1"}},
        {"-fail END_DEFS",
         {"VCDR_CB_TIME_SCALE 1 2", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 15 ! w 1 3 0 0 0", "VCDR_CB_UP_SCOPE",
          "VCDR_CB_END_DEFS", "VCDR_CB_SHUTDOWN", "result 19 VCDR_CLIENT_ERROR", "kind 1"}},
        {"-fail SCALAR",
         {"VCDR_CB_TIME_SCALE 1 2", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 15 ! w 1 3 0 0 0", "VCDR_CB_UP_SCOPE",
          "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1", "VCDR_CB_SCALAR ! 1", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK",
          "kind 1"}},
        {"-stop TIME",
         {"VCDR_CB_TIME_SCALE 1 2", "VCDR_CB_SCOPE 4 t 0", "VCDR_CB_VAR 15 ! w 1 3 0 0 0", "VCDR_CB_UP_SCOPE",
          "VCDR_CB_END_DEFS", "VCDR_CB_TIME 1", "VCDR_CB_SHUTDOWN", "result 0 VCDR_OK", "kind 1"}},
        {"-q",
         {"count VCDR_CB_END_DEFS 1", "count VCDR_CB_SCALAR 2", "count VCDR_CB_SCOPE 1",
          "count VCDR_CB_SHUTDOWN 1", "count VCDR_CB_TIME 2", "count VCDR_CB_TIME_SCALE 1",
          "count VCDR_CB_UP_SCOPE 1", "count VCDR_CB_VAR 1", "result 0 VCDR_OK", "kind 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opts);
        // The file text is the same in each round, so a difference in the output can come only
        // from the switch.
        auto out = runProbe(vcd, c.opts);
        EXPECT_EQ(joinLines(out.lines), joinLines(c.expected)) << out.err;
    }
}

// Lines the reader cannot understand go to the trace stream, whatever the switches.
TEST(VcdrGrammar, NotUnderstoodLinesAreNamed)
{
    auto out = runProbe(
        "$scope module t $end $enddefinitions $end\n#12.5\n\n$comment\nmany\nlines $end\n1!\n?what\n");
    // Skipped lines are no error: the result stays VCDR_OK, and the value after the comment is
    // still delivered.
    EXPECT_EQ(joinLines(out.lines),
              "VCDR_CB_SCOPE 4 t 0\nVCDR_CB_END_DEFS\nVCDR_CB_TIME 12\nVCDR_CB_SCALAR ! 1\nVCDR_CB_SHUTDOWN\n"
              "result 0 VCDR_OK\nkind 0\n");
    // The complete stream is compared, so the empty line must not be reported, and each bad line
    // is named just once.
    EXPECT_EQ(out.err,
              " Failed to understand line 2, skipping...\n"
              " Failed to understand line 8, skipping...\n");
}

// A token keeps its first 32,768 characters; the next token starts after the blank.
TEST(VcdrGrammar, LongTokensAreCut)
{
    // 40,000 characters pass the limit by 7,232. These must vanish and not come back as a further
    // word, so the comment below still counts 2 words.
    std::string word(40000, 'a');
    // The three long tokens stand in one file, so a cut that left the reader out of step would
    // also spoil the commands after it.
    auto out = runProbe("$comment " + word + " next $end\n$scope module " + std::string(33000, 'n') +
                        " $end\n$var wire 1 ! " + std::string(40000, 'x') +
                        "[3] $end\n"
                        "$enddefinitions $end\n");
    // Only the first four lines are indexed; what follows them is left unchecked here.
    ASSERT_GE(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[0], "VCDR_CB_COMMENT 2 " + std::string(32768, 'a') + " next");
    EXPECT_EQ(out.lines[1], "VCDR_CB_SCOPE 4 " + std::string(32768, 'n') + " 0");
    // The index [3] stands behind 40,000 letters, beyond the cut. It is lost with the rest of the
    // token, so flags and bounds are 0 and the size is the declared 1.
    EXPECT_EQ(out.lines[2], "VCDR_CB_VAR 15 ! " + std::string(32768, 'x') + " 1 3 0 0 0");
    // Finding this directly after the variable shows that the $end behind the cut name was still
    // seen as a token of its own.
    EXPECT_EQ(out.lines[3], "VCDR_CB_END_DEFS");
}

// Re-reading a declaration never passes the push-back or recording buffers: a
// declaration that would is refused with its line named.
TEST(VcdrGrammar, OverlongDeclarationsFailCleanly)
{
    // The texts are put together at run time, hence std::string. The separate name serves as the
    // trace label, since the declaration itself would fill a failure message with tens of
    // thousands of characters.
    struct Case {
        std::string decl;
        std::string name;
    };
    // In the first case the bracket part has 1 + 32766 + 1 = 32768 characters, just the longest
    // token that is kept whole, so it is refused for its size and not cut. In the second, the name
    // with 30,000 characters and the bracket part with 30,003 each fit in a token, but together
    // they are too long to record. The letter a keeps the brackets from being a valid range.
    const Case cases[] = {
        {"$var wire 1 # [" + std::string(32766, '1') + "] $end", "bracket part fills the stack"},
        {"$var wire 1 # " + std::string(30000, 'y') + " [" + std::string(30000, '9') + "a] $end",
         "recording too long to rewind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = runProbe(kHead + c.decl + "\n" + kFoot);
        EXPECT_EQ(joinLines(out.lines),
                  "VCDR_CB_TIME_SCALE 1 2\nVCDR_CB_SCOPE 4 t 0\nVCDR_CB_ERROR VCDR_SYNTAX_ERROR\n"
                  "VCDR_CB_UP_SCOPE\nVCDR_CB_END_DEFS\nVCDR_CB_SHUTDOWN\nresult 12 VCDR_SYNTAX_ERROR\n"
                  "kind 0\ntext The declaration at VCD line 3 is too long to read.\\n\n");
    }
    // Just inside the limits the same shapes read.
    auto ok = runProbe(kHead + "$var wire 4 # " + std::string(20000, 'y') + " [" + std::string(10, '0') +
                       "3:0] $end\n" + kFoot);
    // Guards index 2, where the callback of the declaration stands.
    ASSERT_GE(ok.lines.size(), 3u);
    // The ten leading zeros lengthen the bracket part without changing its value: 00000000003
    // reads as 3, so the size is 3 - 0 + 1 = 4.
    EXPECT_EQ(ok.lines[2], "VCDR_CB_VAR 15 # " + std::string(20000, 'y') + " 4 3 3 3 0");
}

}  // namespace

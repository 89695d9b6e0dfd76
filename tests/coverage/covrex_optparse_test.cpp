// The typed option parser: prefix lookup, once-only options, missing and converted
// values, argument files, the echo text and the coverage-type switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "coverage/covrex_items.h"
#include "coverage/covrex_msg_capture.h"
#include "coverage/covrex_optlist.h"
#include "coverage/covrex_optparse.h"
#include "msg/msg_dispatch.h"

namespace {

// The option parser is run against a table of six entries, and the ring list and integer helpers
// are tested on their own at the end. SetUp fills the table, parse() passes it with the arguments
// to covrexi_opt_parse, and that calls onOption and onWord, which log into seen through the user
// pointer of the state. Values, levels and error texts are then read from the table entries. These
// constants double as table indexes, so their order must stay the order of the entries in SetUp.
enum { ID_TAGMATCH, ID_TAGNAME, ID_COUNT, ID_RATIO, ID_DUNAME, ID_DEBUG };

/// A small table: two names sharing a prefix, an integer, a real, a once-only text and
/// a flag.
class OptParse : public ::testing::Test {
public:
    // The log is filled by the handlers and not cleared by parse(), so a test that checks it must
    // do so before it parses again.
    std::vector<std::string> seen;  // "option NAME", "word TEXT"

protected:
    OptEntry table[6];
    OptState state;

    // The message system is reset here and again in TearDown, so no message state passes from one
    // test to the next.
    void SetUp() override
    {
        msgSystemReset();
        // The number after the id is the shortest accepted length, dash included: with 5, "-tagn"
        // matches and "-tag" does not. The next number is 1 for an option that may be given only
        // once. The two numbers after the kind are the value range.
        covrexi_opt_entry_init(&table[0], "-tagmatch", ID_TAGMATCH, 5, 0, OPT_KIND_TEXT, 0, 0, "a tag name");
        covrexi_opt_entry_init(&table[1], "-tagname", ID_TAGNAME, 5, 0, OPT_KIND_TEXT, 0, 0, "a tag name");
        // The bounds 1 and 100 are themselves valid values.
        covrexi_opt_entry_init(&table[2], "-count", ID_COUNT, 3, 0, OPT_KIND_INT, 1, 100, "a count");
        covrexi_opt_entry_init(&table[3], "-ratio", ID_RATIO, 2, 0, OPT_KIND_REAL, 0, 2, "a ratio");
        covrexi_opt_entry_init(&table[4], "-duname", ID_DUNAME, 3, 1, OPT_KIND_TEXT, 0, 0,
                               "a design unit name");
        covrexi_opt_entry_init(&table[5], "-debug", ID_DEBUG, 4, 1, OPT_KIND_FLAG, 0, 0, nullptr);
        // The handlers are static functions, so this pointer is their only way back to the
        // fixture.
        state.user = this;
    }
    void TearDown() override
    {
        covrexi_opt_table_free(table, 6);
        msgSystemReset();
    }

    // Returning 3 makes the error visible in the result of the parse but does not stop word
    // handling, which only ends above 3.
    static int onOption(OptEntry* e, OptState* st)
    {
        static_cast<OptParse*>(st->user)->seen.push_back(std::string("option ") + e->name);
        return covrexi_opt_level(e) >= OPT_LEVEL_ERROR ? 3 : 0;
    }
    static int onWord(const char* arg, OptState* st)
    {
        static_cast<OptParse*>(st->user)->seen.push_back(std::string("word ") + arg);
        return 0;
    }

    // The arguments are kept in members, so the pointers handed to the parser stay good after this
    // returns, up to the next call.
    int parse(std::vector<std::string> args, const char* argfile = nullptr, dstr* echo = nullptr)
    {
        storage = std::move(args);
        // The old pointers became stale when storage was replaced, so the list is rebuilt from the
        // new strings.
        argv.clear();
        for (std::string& a : storage)
            argv.push_back(a.data());
        // There is no program name in the vector: the first element is already an option or a
        // word, and the count alone marks the end.
        return covrexi_opt_parse(&state, static_cast<int>(argv.size()), argv.data(), argfile, echo, table, 6,
                                 onOption, onWord, nullptr);
    }
    OptEntry* lookup(const char* arg) { return covrexi_opt_lookup(arg, &state, table, 6); }

    std::vector<std::string> storage;
    std::vector<char*> argv;
};

// "-tag" is one character short of the minimum, "-tagnamex" runs past the full name, and
// "+tagname" lacks the dash, so none of them match. "-tagn" and "-tagm" differ at the first
// character after the shared prefix.
TEST_F(OptParse, PrefixLookupFollowsTableOrderAndMinimumLength)
{
    struct Case {
        const char* arg;
        const char* entry;  // nullptr: no entry
    } cases[] = {
        {"-tagn", "-tagname"},  {"-tagm", "-tagmatch"}, {"-tagname", "-tagname"}, {"-tag", nullptr},
        {"-tagnamex", nullptr}, {"-", nullptr},         {"-c", nullptr},          {"-co", "-count"},
        {"-r", "-ratio"},       {"-deb", "-debug"},     {"-de", nullptr},         {"+tagname", nullptr},
        {"tagname", nullptr},
    };
    for (const Case& c : cases) {
        // Options that take a value find none here: only the match itself matters.
        OptEntry* e = lookup(c.arg);
        // A null entry in the table means that the lookup must find nothing.
        if (!c.entry)
            EXPECT_EQ(e, nullptr) << c.arg << " " << (e ? e->name : "");
        else
            EXPECT_TRUE(e && std::string(e->name) == c.entry) << c.arg;
    }
}

// "-dun" is a short form of the same option, so it counts as the second use. The error level of
// the entry makes onOption return 3, which becomes the result of the parse.
TEST_F(OptParse, OnceOnlyOptionKeepsFirstValue)
{
    EXPECT_EQ(parse({"-duname", "first", "-dun", "second"}), 3);
    EXPECT_EQ(std::string(table[4].value.s), "first");
    EXPECT_EQ(covrexi_opt_level(&table[4]), OPT_LEVEL_ERROR);
    EXPECT_TRUE(covrexi_opt_given(&table[4]));
    // The error text quotes the option as typed, "-dun", while the log below shows the full name
    // from the table.
    EXPECT_EQ(std::string(dstrValue(&table[4].errorText)), "Option \"-dun\" may only be given once\n");
    // The repeated option's value is taken with it, not left over as a word.
    EXPECT_EQ(seen, (std::vector<std::string>{"option -duname", "option -duname"}));
}

// Integers are decimal and must fill the whole argument: "007" is 7 and "12a" is refused. Reals
// take digits and one point, so "1e0" is refused although its value 1 lies in the range. A number
// too long for the integer type gets the same range error as one outside the bounds.
TEST_F(OptParse, ValueConversionByKind)
{
    struct Case {
        const char* option;
        const char* value;
        int level;
        const char* error;  // the error text, "" when accepted
    } cases[] = {
        {"-count", "007", 0, ""},
        {"-count", "100", 0, ""},
        {"-count", "-5", 3, "Expecting integer value from 1 to 100 for argument -count\n"},
        {"-count", "0", 3, "Expecting integer value from 1 to 100 for argument -count\n"},
        {"-count", "12a", 3, "Expecting integer value from 1 to 100 for argument -count\n"},
        {"-cou", "99999999999999999999999", 3, "Expecting integer value from 1 to 100 for argument -cou\n"},
        {"-ratio", "1.5", 0, ""},
        {"-ratio", ".5", 0, ""},
        {"-ratio", "2.5", 3, "Expecting float value from 0.000000 to 2.000000 for argument -ratio\n"},
        {"-ratio", "1e0", 3, "Expecting float value from 0.000000 to 2.000000 for argument -ratio\n"},
        {"-ratio", "1.2.3", 3, "Expecting float value from 0.000000 to 2.000000 for argument -ratio\n"},
    };
    for (const Case& c : cases) {
        parse({c.option, c.value});
        // The first letter after the dash tells the two options apart: r is -ratio, the rest is
        // -count.
        OptEntry* e = c.option[1] == 'r' ? &table[3] : &table[2];
        EXPECT_EQ(covrexi_opt_level(e), c.level) << c.option << " " << c.value;
        EXPECT_EQ(std::string(dstrValue(&e->errorText)), c.error) << c.option << " " << c.value;
        if (c.level == 0) {
            // The kind of the stored value is checked only for accepted input, where it must equal
            // the declared kind.
            EXPECT_EQ(e->valueKind, e->kind);
        }
    }
    // The loop checks only levels and texts, so the converted numbers are checked here.
    parse({"-count", "007"});
    EXPECT_EQ(table[2].value.i, 7);
    parse({"-ratio", "1.5"});
    EXPECT_DOUBLE_EQ(table[3].value.r, 1.5);
}

// A value can be missing because the arguments end, or because an integer option gets an empty
// one. Both set OPT_LEVEL_MISSING, a level of its own apart from OPT_LEVEL_ERROR.
TEST_F(OptParse, MissingValueReports4004)
{
    struct Case {
        std::vector<std::string> args;
        int entry;
    } cases[] = {
        {{"-tagname"}, 1},
        {{"-count", ""}, 2},
    };
    for (const Case& c : cases) {
        parse(c.args);
        EXPECT_EQ(covrexi_opt_level(&table[c.entry]), OPT_LEVEL_MISSING);
        std::string text = dstrValue(&table[c.entry].errorText);
        EXPECT_NE(text.find("4004"), std::string::npos) << text;
        // The wording comes from the description in the table: for -tagname it reads "requires a
        // tag name argument."
        EXPECT_NE(text.find("requires " + std::string(table[c.entry].argDesc) + " argument."),
                  std::string::npos)
            << text;
    }
    // An empty text is a value for a text option.
    parse({"-tagname", ""});
    EXPECT_EQ(covrexi_opt_level(&table[1]), 0);
    EXPECT_EQ(std::string(table[1].value.s), "");
}

// The echo repeats the arguments as typed, each after one blank, while the log has the full option
// names. T1 belongs to -tagn, so it is echoed but not reported as a word.
TEST_F(OptParse, FlagsWordsAndEcho)
{
    dstr echo;
    dstrInit(&echo);
    EXPECT_EQ(parse({"-debug", "top/u1", "-tagn", "T1"}, nullptr, &echo), 0);
    EXPECT_EQ(std::string(dstrValue(&echo)), " -debug top/u1 -tagn T1");
    EXPECT_EQ(seen, (std::vector<std::string>{"option -debug", "word top/u1", "option -tagname"}));
    EXPECT_TRUE(covrexi_opt_given(&table[5]));
    EXPECT_FALSE(covrexi_opt_given(&table[0]));
    // Each parse starts from a clean table.
    dstrClear(&echo);
    parse({"x"}, nullptr, &echo);
    // -debug was given in the first parse only, so a flag left over from it would show here.
    EXPECT_FALSE(covrexi_opt_given(&table[5]));
    // The value kind -1 marks an entry without a value; T1 from the first parse must be gone.
    EXPECT_EQ(table[1].valueKind, -1);
    dstrFree(&echo);
}

// A word is quoted when it holds a blank, tab, semicolon, quote or backslash, or is empty. Inside
// the quotes a quote and a backslash get a backslash in front, so q"x grows from three to six
// characters, and a tab stays as it is.
TEST_F(OptParse, EchoQuotesWordsThatWouldNotReadBackAsOne)
{
    struct Case {
        const char* word;
        const char* echo;
    } cases[] = {
        {"plain", " plain"},     {"a b", " \"a b\""},     {"t\tab", " \"t\tab\""}, {"a;b", " \"a;b\""},
        {"q\"x", " \"q\\\"x\""}, {"c\\d", " \"c\\\\d\""}, {"", " \"\""},
    };
    for (const Case& c : cases) {
        // Each case gets its own echo buffer, so no text from the case before can be in it.
        dstr echo;
        dstrInit(&echo);
        parse({c.word}, nullptr, &echo);
        EXPECT_EQ(std::string(dstrValue(&echo)), c.echo) << c.word;
        dstrFree(&echo);
    }
}

// Word a is reported, -debug returns 4, b is then dropped, and -tagn is still reported. The result
// of the parse is that 4.
TEST_F(OptParse, WordsStopAfterAnErrorAboveThree)
{
    // A handler result above 3 ends the word handling; options are still seen.
    struct Local {
        // These handlers replace the fixture's, whose highest result of 3 would not end the word
        // handling.
        static int option(OptEntry* e, OptState* st)
        {
            static_cast<OptParse*>(st->user)->seen.push_back(e->name);
            return 4;
        }
        static int word(const char* arg, OptState* st)
        {
            static_cast<OptParse*>(st->user)->seen.push_back(arg);
            return 0;
        }
    };
    // The vector is built by hand because parse() is tied to the fixture's own handlers.
    storage = {"a", "-debug", "b", "-tagn", "T"};
    argv.clear();
    for (std::string& s : storage)
        argv.push_back(s.data());
    // The count 5 is written out and must match the number of strings in storage.
    EXPECT_EQ(covrexi_opt_parse(&state, 5, argv.data(), nullptr, nullptr, table, 6, Local::option,
                                Local::word, nullptr),
              4);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "-debug", "-tagname"}));
}

// The words of the file go through the same handlers as those of the vector and are reported
// before them.
TEST_F(OptParse, ArgumentFileComesFirstThenTheVector)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array, and
    // it holds the real path afterwards.
    char path[] = "/tmp/covrex_optXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A line longer than any fixed buffer, blanks and tabs, and a CR line end.
    std::string longWord(5000, 'w');
    // The text mixes the line shapes that need care: leading blanks, a tab between option and
    // value, blanks before the CR, an empty line, and a last line without a line end.
    std::string text = "  -tagn\tT1  \r\n\n" + longWord + "\n-count 7";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    dstr echo;
    dstrInit(&echo);
    EXPECT_EQ(parse({"last"}, path, &echo), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"option -tagname", "word " + longWord, "option -count",
                                              "word last"}));
    // The value is exactly T1, without the blanks and the CR that follow it in the file.
    EXPECT_EQ(std::string(table[1].value.s), "T1");
    // This value comes from the unterminated last line, which must not be lost.
    EXPECT_EQ(table[2].value.i, 7);
    // Only the words of the vector are echoed.
    EXPECT_EQ(std::string(dstrValue(&echo)), " last");
    dstrFree(&echo);
    unlink(path);
}

// An unreadable file is reported but does not count as a parse error. The function that opens it
// returns -1, while the parse around it still returns 0.
TEST_F(OptParse, UnreadableArgumentFileReports19017)
{
    dstr text;
    dstrInit(&text);
    // Between begin and end the messages go into text, so they can be searched below.
    covrexi_capture_begin(&text);
    EXPECT_EQ(covrexi_opt_push_file(&state, "/nonexistent/dir/args.txt"), -1);
    covrexi_capture_end();
    std::string s = dstrValue(&text);
    EXPECT_NE(s.find("Could not open command file '/nonexistent/dir/args.txt' for reading."),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("19017"), std::string::npos) << s;
    // The parse goes on with the vector.
    dstrClear(&text);
    // The parse reports the file again, so its message is captured too, though this time only the
    // words are checked.
    covrexi_capture_begin(&text);
    EXPECT_EQ(parse({"w"}, "/nonexistent/dir/args.txt"), 0);
    covrexi_capture_end();
    EXPECT_EQ(seen, (std::vector<std::string>{"word w"}));
    dstrFree(&text);
}

// The result tells whether the argument was taken as a coverage switch, 1 even when its letters
// are bad or missing. With 0 the mask stays untouched, as for "-cvgmatch", which only starts like
// "-cvg".
TEST_F(OptParse, CoverTypeSwitches)
{
    // Letters add up in the mask and may be upper or lower case: "bx" keeps 0x40 for b and reports
    // x. "-codeAll" gives 3040, which is the 3008 of "BCEFT" plus the 0x20 of s.
    struct Case {
        std::vector<std::string> args;  // the switch and what may follow it
        int result;
        int64_t mask;
        bool message;  // a 4016 text expected
    } cases[] = {
        {{"-c"}, 0, 0, false},
        {{"-"}, 0, 0, false},
        {{"-cv"}, 1, 0x1, false},
        {{"-cvg"}, 1, 0x1, false},
        {{"-d"}, 1, 0x2, false},
        {{"-assert"}, 1, 0x4, false},
        {{"-s"}, 1, 0x8, false},
        {{"-user"}, 1, 0x1000, false},
        {{"-kelt"}, 1, 0x10, false},
        {{"-co", "s"}, 1, 0x20, false},
        {{"-code", "BCEFT"}, 1, 0x40 | 0x100 | 0x80 | 0x800 | 0x200, false},
        {{"-code", "adgs"}, 1, 0x4 | 0x2 | 0x1 | 0x20, false},
        {{"-cod", "bx"}, 1, 0x40, true},
        {{"-code"}, 1, 0, true},
        {{"-codeAll"}, 1, 3040, false},
        {{"-codeA"}, 1, 3040, false},
        {{"-codeAllx"}, 0, 0, false},
        {{"-cvgmatch"}, 0, 0, false},
        {{"-x"}, 0, 0, false},
    };
    for (const Case& c : cases) {
        storage = c.args;
        argv.clear();
        for (std::string& s : storage)
            argv.push_back(s.data());
        // The state is set up by hand, since no parse is running. Element 0 is the switch itself
        // and next points behind it, where -code looks for its letters.
        state.argc = static_cast<int>(argv.size());
        state.argv = argv.data();
        state.next = 1;
        int64_t mask = 0;
        dstr messages;
        dstrInit(&messages);
        EXPECT_EQ(covrexi_opt_cover_switch(storage[0].c_str(), &state, &mask, &messages), c.result)
            << storage[0];
        EXPECT_EQ(mask, c.mask) << storage[0];
        std::string m = dstrValue(&messages);
        // Text is expected exactly for the rows with a bad or missing letter list; any other
        // message is a failure.
        EXPECT_EQ(!m.empty(), c.message) << storage[0] << ": " << m;
        if (c.message) {
            EXPECT_NE(m.find("4016"), std::string::npos) << m;
        }
        dstrFree(&messages);
    }
}

// A bad letter is named in the message and left out of the result, while the good letters before
// it still count.
TEST_F(OptParse, CodeLetterMessagesNameTheLetter)
{
    dstr messages;
    dstrInit(&messages);
    EXPECT_EQ(covrexi_opt_code_letters(&messages, "bx"), static_cast<int64_t>(COVREX_BRANCHBIN));
    std::string m = dstrValue(&messages);
    EXPECT_NE(m.find("Invalid -code value: x."), std::string::npos) << m;
    dstrClear(&messages);
    covrexi_opt_code_letters(&messages, "");
    EXPECT_EQ(std::string(dstrValue(&messages)), "");
    dstrFree(&messages);
}

// Empty pieces are dropped when splitting, both between two plus signs and after the last one.
TEST_F(OptParse, UtilitiesSplitAndRaise)
{
    EXPECT_EQ(covrexi_opt_split_plus("a+bc++d+"), (std::vector<std::string>{"a", "bc", "d"}));
    EXPECT_TRUE(covrexi_opt_split_plus("").empty());
    // The given flag and the level share one integer, so raising the level must leave the flag in
    // place.
    int status = OPT_GIVEN | 2;
    // The return value is the level before the call. A lower level changes nothing: 1 against 2
    // leaves 2.
    EXPECT_EQ(covrexi_opt_raise_level(&status, 1), 2);
    EXPECT_EQ(status, OPT_GIVEN | 2);
    EXPECT_EQ(covrexi_opt_raise_level(&status, 4), 2);
    // The level is replaced and not combined bit by bit: 2 raised to 4 gives 4, where an OR would
    // give 6.
    EXPECT_EQ(status, OPT_GIVEN | 4);
}

// The accessors check the index, that the option was given and its kind, and answer null or 0 if
// one does not fit.
TEST_F(OptParse, ValueAccessorsByIndex)
{
    parse({"-tagn", "T1", "-debug", "-count", "7"});
    EXPECT_STREQ(covrexi_opt_text_value(table, 6, ID_TAGNAME), "T1");
    // Not given, not text, out of the table: no text.
    EXPECT_EQ(covrexi_opt_text_value(table, 6, ID_TAGMATCH), nullptr);
    // -count was given, but its value is an integer, so there is no text to return.
    EXPECT_EQ(covrexi_opt_text_value(table, 6, ID_COUNT), nullptr);
    // The table has entries 0 to 5, so 6 is the first index outside it and -1 is outside at the
    // other end.
    EXPECT_EQ(covrexi_opt_text_value(table, 6, 6), nullptr);
    EXPECT_EQ(covrexi_opt_text_value(table, 6, -1), nullptr);
    EXPECT_EQ(covrexi_opt_flag_given(table, 6, ID_DEBUG), 1);
    // A value option given is no flag.
    EXPECT_EQ(covrexi_opt_flag_given(table, 6, ID_COUNT), 0);
    EXPECT_EQ(covrexi_opt_flag_given(table, 6, 9), 0);
    parse({"-count", "7"});
    EXPECT_EQ(covrexi_opt_flag_given(table, 6, ID_DEBUG), 0);
}

// The ring is held by its first node. An insert adds at the end, just before that node, and a null
// ring starts a new one whose single node points to itself both ways.
TEST(OptList, CircularListKeepsItsRingThroughEveryChange)
{
    int a = 1, b = 2, c = 3, d = 4;
    OptRingNode* ring = covrexi_ring_insert(nullptr, &a);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->next, ring);
    EXPECT_EQ(ring->prev, ring);
    ring = covrexi_ring_insert(ring, &b);
    ring = covrexi_ring_insert(ring, &c);
    // In insertion order forwards, and closed both ways.
    std::vector<void*> forward, backward;
    // A ring has no null at its end, so these loops stop by count.
    for (OptRingNode* n = ring; forward.size() < 3; n = n->next)
        forward.push_back(n->value);
    for (OptRingNode* n = ring->prev; backward.size() < 3; n = n->prev)
        backward.push_back(n->value);
    EXPECT_EQ(forward, (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(backward, (std::vector<void*>{&c, &b, &a}));
    EXPECT_EQ(covrexi_ring_size(ring), 3u);
    EXPECT_TRUE(covrexi_ring_contains(ring, &b));
    EXPECT_FALSE(covrexi_ring_contains(ring, &d));
    EXPECT_FALSE(covrexi_ring_contains(nullptr, &a));

    // The node stays in place and only its value changes; the old value is handed back to the
    // caller.
    EXPECT_EQ(covrexi_ring_replace(ring->next, &d), &b);
    EXPECT_TRUE(covrexi_ring_contains(ring, &d));
    EXPECT_FALSE(covrexi_ring_contains(ring, &b));

    // Two lists linked become one, the second after the last of the first.
    OptRingNode* other = covrexi_ring_make(&b);
    other = covrexi_ring_insert(other, &b);
    ring = covrexi_ring_link(ring, other);
    EXPECT_EQ(covrexi_ring_size(ring), 5u);
    EXPECT_EQ(ring->prev->value, &b);
    EXPECT_EQ(ring->prev->next, ring);
    // Linking a list to itself or to nothing changes nothing.
    EXPECT_EQ(covrexi_ring_link(ring, ring), ring);
    EXPECT_EQ(covrexi_ring_link(ring, nullptr), ring);
    EXPECT_EQ(covrexi_ring_size(ring), 5u);
    // After the link this one call frees the nodes of both rings, so other must not be freed
    // again. The values are addresses of local variables and do not belong to the ring.
    covrexi_ring_free(ring);
    covrexi_ring_free(nullptr);
}

// covrexi_int_absent answers 1 when the value is not there. The count limits the search: 7 is the
// third element, so with a count of 2 it is absent, and a null array holds nothing.
TEST(OptList, IntArrayAndIntVectorArguments)
{
    const int values[] = {3, -1, 7};
    EXPECT_EQ(covrexi_int_absent(values, 3, 4), 1);
    EXPECT_EQ(covrexi_int_absent(values, 3, -1), 0);
    EXPECT_EQ(covrexi_int_absent(values, 2, 7), 1);
    EXPECT_EQ(covrexi_int_absent(nullptr, 3, 7), 1);

    // Commas, blanks and tabs all separate numbers, and several in a row count as one gap. "12a"
    // yields no number at all and not 12. INT64_MAX is still accepted; one more is a bad number.
    struct Case {
        const char* text;
        std::vector<int64_t> numbers;
        int last;  // what the walk ends with: 0 at the end, -1 on a bad number
    } cases[] = {
        {"1,4 -2\t7", {1, 4, -2, 7}, 0},
        {"  ,, 007 ,", {7}, 0},
        {"", {}, 0},
        {"5,x", {5}, -1},
        {"5,-", {5}, -1},
        {"12a", {}, -1},
        {"9223372036854775807", {INT64_MAX}, 0},
        {"9223372036854775808", {}, -1},
        {"99999999999999999999999", {}, -1},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::vector<int64_t> got;
        size_t pos = 0;
        int64_t v = 0;
        int r;
        // Each call returns 1 with a number and moves pos on, so the position alone carries the
        // walk from call to call.
        while ((r = covrexi_opt_next_int(text.c_str(), &pos, &v)) == 1)
            got.push_back(v);
        EXPECT_EQ(got, c.numbers) << c.text;
        EXPECT_EQ(r, c.last) << c.text;
        // The walk neither runs past the text nor moves on a bad number.
        EXPECT_LE(pos, text.size()) << c.text;
        if (r == -1) {
            // The position stays on the bad number, so asking again fails again. A caller must
            // stop at -1 and not wait for 0.
            EXPECT_EQ(covrexi_opt_next_int(text.c_str(), &pos, &v), -1) << c.text;
        }
    }
}

}  // namespace

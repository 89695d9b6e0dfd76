// Message options: words and items, ids with prefixes, group names, limits, the error
// cap, and the bounded prefix copy.
#include "msg/msg_options.h"

#include <cstring>
#include <string>

#include "base/rbtree.h"
#include "msg/msg_severity.h"
#include "msg_test_support.h"

using namespace msgtest;

namespace {

// msgApplyOption takes an option code, the option text and a switch that matters here for missing
// text. Codes 0 to 3 set a level, 4 suppresses, 5 releases, 6 limits and 7 makes a message
// suppressible. The result counts the errors found, which need not match the number of messages
// printed.
class OptionsTest : public MsgTest {};

TEST_F(OptionsTest, OnlyTheFirstWordIsApplied)
{
    // Semicolons and spaces separate words, while commas and plus signs separate items inside a
    // word. Leading separators are skipped, so " ;150,181" still applies both numbers, whereas
    // "150;181" stops after 150.
    struct Case {
        const char* text;
        int suppressed150;
        int suppressed181;
    } cases[] = {
        {"150;181", 1, 0}, {"150 181", 1, 0}, {" ;150,181", 1, 1}, {"150+181", 1, 1}, {";; ", 0, 0},
    };
    for (const Case& c : cases) {
        // Suppression outlasts the call, so both numbers are released before the next row is
        // judged.
        msgUnsuppress(150);
        msgUnsuppress(181);
        EXPECT_EQ(msgApplyOption(4, c.text, 0), 0) << c.text;
        EXPECT_EQ(msgIsSuppressed(150), c.suppressed150) << c.text;
        EXPECT_EQ(msgIsSuppressed(181), c.suppressed181) << c.text;
    }
}

TEST_F(OptionsTest, PrefixedIds)
{
    // A prefix has to match a known name exactly, including case. PLI is accepted for 150 although
    // that message prints with the pellow tag, so the prefix need not be the one shown.
    struct Case {
        const char* text;
        int suppressed;
    } cases[] = {
        {"pembry-150", 1}, {"pellow-150", 1}, {"PLI-150", 1},
        {"sedley-150", 0}, {"Pembry-150", 0}, {"nosuchtool-150", 0},
    };
    for (const Case& c : cases) {
        msgUnsuppress(150);
        seen().clear();
        EXPECT_EQ(msgApplyOption(4, c.text, 0), 0) << c.text;
        EXPECT_EQ(msgIsSuppressed(150), c.suppressed) << c.text;
        EXPECT_TRUE(seen().empty()) << c.text;  // unknown prefixes are skipped silently
    }
}

// "pembry-" has the shape of an id and so gets past the format check. The missing digits are
// noticed later, which brings message 150 but does not count as an error in the result.
TEST_F(OptionsTest, IdWithoutDigitsBringsMessage150)
{
    EXPECT_EQ(msgApplyOption(4, "pembry-", 0), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Warning: (pellow-150) Unknown message string: pembry-.\n");
}

TEST_F(OptionsTest, WarningOptionWithErrorSetsTheFloor)
{
    for (const char* text : {"error", "ERROR", "Error"}) {
        msgSetSeverityFloor(0);
        EXPECT_EQ(msgApplyOption(2, text, 0), 0) << text;
        EXPECT_EQ(msgGetSeverityFloor(), 3) << text;
    }
    msgSetSeverityFloor(0);
    // Under code 1 the same word is taken for a message id, fails as one and is counted as an
    // error.
    EXPECT_EQ(msgApplyOption(1, "error", 0), 1);  // only -warning knows the word
    EXPECT_EQ(msgGetSeverityFloor(), 0);
}

// Option codes are not levels: codes 0 to 3 give level 4 minus the code, so code 1 sets 3 (Error),
// and code 9 sets Fatal as well. The rows work on the same entry one after another, which is
// possible because 150 may be lowered again after being raised.
TEST_F(OptionsTest, LevelOptions)
{
    struct Case {
        int code;
        int level;
    } cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {9, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(msgApplyOption(c.code, "150", 0), 0);
        EXPECT_EQ(msgCatalogGet(150)->level, c.level) << c.code;
    }
    EXPECT_EQ(msgOptionLevel(2), 2);
    EXPECT_STREQ(msgOptionName(6), "-limit");
    EXPECT_STREQ(msgOptionName(5), "");
    // Code 7 has no name at all, so users of this function must be ready for null.
    EXPECT_EQ(msgOptionName(7), nullptr);
}

TEST_F(OptionsTest, GroupNames)
{
    // A group number becomes a bit position: PLI is group 2 and gives 0x4, PA is group 8 and gives
    // 0x100. GroupNote and GroupWarning select by level instead. "all" is matched in either case,
    // but group names must match exactly and in full, and level option 3 accepts none.
    struct Case {
        int code;
        const char* text;
        int found;
        unsigned bits;
    } cases[] = {
        {4, "all", 1, 0x1},
        {4, "ALL", 1, 0x1},
        {4, "GroupPLI", 1, 0x4},
        {4, "GroupVCDx", 1, 0x10},
        {4, "GroupPA", 1, 0x100},
        {4, "GroupPAx", 0, 0},
        {5, "GroupDisplay", 1, 0x200},
        {6, "GroupLRM", 1, 0x2000},
        {4, "GroupNote", 1, 0x1000},
        {4, "GroupWarning", 1, 0x800},
        {4, "groupPLI", 0, 0},
        {3, "GroupPLI", 0, 0},
    };
    for (const Case& c : cases) {
        unsigned bits = 0;
        EXPECT_EQ(msgParseGroupName(c.code, c.text, &bits), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(bits, c.bits) << c.text;
        }
    }
}

TEST_F(OptionsTest, GroupSuppressionAndRelease)
{
    // The entry sits in group 2, the one that GroupPLI selects, so it follows the group option
    // without being named itself.
    addEntry(903, 2, 0, 2, "Pli\n");
    EXPECT_EQ(msgApplyOption(4, "GroupPLI", 0), 0);
    EXPECT_EQ(msgIsSuppressed(903), 1);
    EXPECT_EQ(msgApplyOption(5, "GroupPLI", 0), 0);
    EXPECT_EQ(msgIsSuppressed(903), 0);
    EXPECT_EQ(msgApplyOption(4, "GroupPAx", 0), 1);
}

// The mode decides which tree takes the numbers. "150,181" puts both into the limit tree beside
// 178, giving 3. "all,-150,-181" puts them into the exclusion tree beside 189, giving 3 there and
// leaving 178 alone in the limit tree. "all,150" shows that the minus sign may be left out, and
// "error" applies no item, so the limit tree stays empty.
TEST_F(OptionsTest, LimitPrefixesAndTrees)
{
    struct Case {
        const char* text;
        int mode;
        int limitRecords;      // includes 178 once an item was applied
        int exclusionRecords;  // includes 189
    } cases[] = {
        {"150,181", MSG_LIMIT_LIST, 3, 1},      {"none,150", MSG_LIMIT_NONE, 2, 1},
        {"all,-150,-181", MSG_LIMIT_ALL, 1, 3}, {"all,150", MSG_LIMIT_ALL, 1, 2},
        {"error", MSG_LIMIT_ERRORS, 0, 1},      {"warning", MSG_LIMIT_WARNINGS, 0, 1},
    };
    for (const Case& c : cases) {
        // Without fresh trees the records of earlier rows would add to the counts.
        msgSeverityReset();
        msgSeverityCreateTrees();
        EXPECT_EQ(msgApplyOption(6, c.text, 0), 0) << c.text;
        EXPECT_EQ(msgGetLimitMode(), c.mode) << c.text;
        EXPECT_EQ(RBcount(msgLimitTree()), c.limitRecords) << c.text;
        EXPECT_EQ(RBcount(msgExclusionTree()), c.exclusionRecords) << c.text;
    }
}

TEST_F(OptionsTest, SecondLimitListBringsMessage180)
{
    msgApplyOption(6, "all,-150", 0);
    seen().clear();
    msgApplyOption(6, "all,-181", 0);  // mode all with only 178 limited: no message
    EXPECT_TRUE(seen().empty());
    // By now the two earlier options have put 150 and 181 beside 189 in the exclusion tree, and
    // that is what makes this change of mode bring message 180.
    msgApplyOption(6, "none,181", 0);  // the exclusion tree now holds more than 189
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen()[0].number, 180);
}

// A leading minus is valid in a limit list but not in a suppress list, where it brings message
// 181. Items such as a1 also count as errors but print nothing here, and processing stops once ten
// errors are reached.
TEST_F(OptionsTest, ItemErrorsAndTheCapOfTen)
{
    EXPECT_EQ(msgApplyOption(4, "-150", 0), 1);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Warning: (pellow-181) Invalid message format: -150.\n");
    seen().clear();
    EXPECT_EQ(msgApplyOption(4, "a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,150", 0), 10);
    EXPECT_EQ(msgIsSuppressed(150), 0);  // the eleventh item is not looked at
    EXPECT_TRUE(seen().empty());
}

TEST_F(OptionsTest, UnknownNumbersInFirstPassOnly)
{
    // The first use of the unknown number brings message 52 and counts as an error. Repeating it
    // does neither.
    EXPECT_EQ(msgApplyOption(4, "18888", 0), 1);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 52);
    EXPECT_EQ(msgApplyOption(4, "18888", 0), 0);
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(msgApplyOption(4, "60000", 0), 0);  // outside tool blocks: no effect
}

TEST_F(OptionsTest, MissingArgument)
{
    EXPECT_EQ(msgApplyOption(6, nullptr, 1), 0);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(msgApplyOption(6, nullptr, 0), 1);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Error: (pellow-172) Option -limit requires additional arguments.\n");
    EXPECT_EQ(msgApplyOption(7, nullptr, 0), 1);
    // Code 7 has no option name, which leaves the two spaces in the text.
    EXPECT_EQ(seen().back().text, "** Error: (pellow-172) Option  requires additional arguments.\n");
}

// Code 7 lifts the protection of shipped errors, so the suppression refused at the start succeeds
// at the end. Message 185 warns about this once, even though two different numbers are released.
TEST_F(OptionsTest, MakeSuppressibleWarnsOnce)
{
    EXPECT_EQ(msgSuppress(31, 0), 1);  // shipped Error: refused
    seen().clear();
    EXPECT_EQ(msgApplyOption(7, "31", 0), 0);
    EXPECT_EQ(msgApplyOption(7, "10", 0), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 185);
    EXPECT_EQ(msgSuppress(31, 0), 0);
    EXPECT_EQ(msgIsSuppressed(31), 1);
}

TEST_F(OptionsTest, BeforeInitialisationNothingApplies)
{
    msgSystemReset();
    // With the system initialised both calls would return 1, as other tests here show. After the
    // reset they are accepted without effect.
    EXPECT_EQ(msgApplyOption(4, "-150", 0), 0);
    EXPECT_EQ(msgApplyOption(4, nullptr, 0), 0);
}

// The two checks answer different questions. The prefix length is just the distance to the hyphen,
// so "p1-3812" has a prefix of 2 although its digit keeps it from being an id. A text without a
// hyphen has length 0.
TEST(MsgIds, LooksLikeIdAndPrefixLength)
{
    struct Case {
        const char* text;
        int looks;
        int prefixLength;
    } cases[] = {
        {"3812", 1, 0},    {"pembry-3812", 1, 6}, {"pembry-", 1, 6}, {"-3812", 0, 0},
        {"p1-3812", 0, 2}, {"pembry", 0, 0},      {"38a", 0, 0},     {"", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(msgLooksLikeId(c.text), c.looks) << c.text;
        EXPECT_EQ(msgIdPrefixLength(c.text), c.prefixLength) << c.text;
    }
}

TEST_F(OptionsTest, ParseIdCopiesAPrefixWithinTheBuffer)
{
    // The prefix ends at the first hyphen and the number follows the last, so "pembry-x-12" gives
    // "pembry" and 12. The size includes the terminator: 7 holds all six letters, 6 cuts to
    // "pembr" and 1 leaves room for the terminator alone. The result is 2 with a prefix, even a
    // cut one, and 1 without.
    struct Case {
        const char* text;
        int size;
        int result;
        int number;
        const char* prefix;
    } cases[] = {
        {"3812", 16, 1, 3812, ""},
        {"pembry-3812", 16, 2, 3812, "pembry"},
        {"pembry-x-12", 16, 2, 12, "pembry"},
        {"pembry-3812", 7, 2, 3812, "pembry"},
        {"pembry-3812", 6, 2, 3812, "pembr"},
        {"pembry-3812", 1, 2, 3812, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The filler makes a stray write visible: buffer[c.size] is the first byte the parser may
        // not touch. The largest size is 16, so that index stays inside the 32 bytes.
        std::memset(buffer, 'Z', sizeof buffer);
        // The buffer must hold a valid string even if the parser stores no prefix, because it is
        // compared as one below.
        buffer[0] = '\0';
        int number = -1;
        EXPECT_EQ(msgParseId(c.text, &number, buffer, c.size), c.result) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_STREQ(buffer, c.prefix) << c.text << " " << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer: " << c.text;
    }
    int number = 0;
    EXPECT_EQ(msgParseId("", &number, nullptr, 0), 0);
}

// Cutting an overlong prefix to the buffer size must not turn it into a known name. Both texts are
// skipped like an unknown tool: no error is counted and 150 stays unsuppressed.
TEST_F(OptionsTest, OverlongPrefixCountsAsUnknown)
{
    std::string longPrefix(300, 'p');
    EXPECT_EQ(msgApplyOption(4, (longPrefix + "-150").c_str(), 0), 0);
    EXPECT_EQ(msgIsSuppressed(150), 0);
    // A prefix that only looks known once cut short is not taken either.
    EXPECT_EQ(msgApplyOption(4, ("pembry" + std::string(100, 'x') + "-150").c_str(), 0), 0);
    EXPECT_EQ(msgIsSuppressed(150), 0);
}

}  // namespace

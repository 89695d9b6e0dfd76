// Tool names, known id prefixes, group names and outside number blocks.
#include "msg/msg_tools.h"

#include <gtest/gtest.h>

#include "msg/msg_dispatch.h"

namespace {

// Runs the lookup functions over tables of codes and expected results. The tool name test changes
// the process-wide tool type and sets it back to 0 at its end. The test of a message's group
// resets the message system before and after, because the first lookup has to happen while nothing
// is initialised.
TEST(MsgTools, ToolNamesByCode)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0, ""},        {1, "grist"},       {11, "pembry"},  {14, "pellow"},         {16, "ostrel"},
        {23, "sedley"}, {24, "xml2covrex"}, {32, "brindle"}, {33, "<UNKNOWN tool>"}, {-1, "<UNKNOWN tool>"}};
    for (const Case& c : cases) {
        msgSetToolTypeOnly(c.code);
        EXPECT_STREQ(msgToolName(), c.name) << c.code;
    }
    msgSetToolTypeOnly(0);
}

// A null or empty prefix counts as known. The whole word is compared, with case, so "Pembry",
// "pembr" and "pembryx" are all unknown.
TEST(MsgTools, KnownPrefixes)
{
    struct Case {
        const char* prefix;
        int unknown;
    } cases[] = {{nullptr, 0},  {"", 0},       {"pembry", 0}, {"PLI", 0},   {"zvx", 0},    {"purslow", 0},
                 {"sedley", 1}, {"sennet", 1}, {"Pembry", 1}, {"pembr", 1}, {"pembryx", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(msgIsUnknownToolPrefix(c.prefix), c.unknown) << (c.prefix ? c.prefix : "NULL");
}

TEST(MsgTools, GroupNames)
{
    const char* expected[] = {"",     "FLI", "PLI", "SDF",     "VCD", "VITAL", "ZVX",
                              "TCHK", "PA",  "PA",  "DISPLAY", "RNM", "MISC"};
    for (int g = 0; g <= 12; ++g)
        EXPECT_STREQ(msgGroupName(g), expected[g]) << g;
    EXPECT_STREQ(msgGroupName(13), "<UNKNOWN group>");
    EXPECT_STREQ(msgGroupName(-1), "<UNKNOWN group>");
}

TEST(MsgTools, NumberBlocks)
{
    struct Case {
        int code;
        int first;
        int last;
    } cases[] = {{5001, 50000, 59999}, {5002, 60000, 69999}, {5003, 70000, 79999},
                 {5004, 80000, 89999}, {0, 40000, 49999},    {5005, 40000, 49999}};
    // What is returned depends on the pointers: for 5001 the call gives 59999 when both are passed
    // and 50000 when both are null. Codes without a block of their own, such as 0 and 5005, share
    // 40000 to 49999.
    for (const Case& c : cases) {
        int first = 0, last = 0;
        EXPECT_EQ(msgToolNumberRange(c.code, &first, &last), c.last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(msgToolNumberRange(c.code, nullptr, nullptr), c.first);
    }
}

TEST(MsgTools, GroupOfMessage)
{
    msgSystemReset();
    EXPECT_EQ(msgGetGroup(31), 0);  // before initialisation
    msgInitialize();
    EXPECT_EQ(msgGetGroup(31), 0);
    EXPECT_EQ(msgGetGroup(18888), 0);
    msgSystemReset();
}

}  // namespace

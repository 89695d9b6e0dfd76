// Severity control: user levels, refused changes, the floor, group settings and limits.
#include "msg/msg_severity.h"

#include "base/rbtree.h"
#include "msg/msg_options.h"
#include "msg/msg_report_entries.h"
#include "msg_test_support.h"

using namespace msgtest;

namespace {

// Levels run from 1 for Note through Warning and Error to 4 for Fatal. The tests change levels,
// suppression, floor and limits, then check the queries as well as the records in seen(), because
// a suppressed report still leaves a record there.
class SeverityTest : public MsgTest {};

TEST_F(SeverityTest, RaisingFatalToFatalMakesItUserSetAndSuppressible)
{
    EXPECT_EQ(msgSuppress(4, 0), 1);  // shipped Fatal: refused (message 53)
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text,
              "** Warning: (pellow-53) Cannot suppress or change severity level of message "
              "number 4.\n");
    seen().clear();
    // The level stays 4, yet the call marks the entry as set by the user. That mark is what lets
    // the same suppression succeed two lines further on.
    EXPECT_EQ(msgSetLevel(4, 4, 0), 0);
    EXPECT_EQ(msgIsLevelChanged(4), 1);
    EXPECT_EQ(msgSuppress(4, 0), 0);
    EXPECT_EQ(msgIsSuppressed(4), 1);
    EXPECT_EQ(msgReport4(none(), 0, 10ul), MSG_DISP_SUPPRESSED);
    EXPECT_TRUE(seen().size() == 1 && seen()[0].text.empty());
}

// The first attempt to lower the message returns 1 and brings message 53. Further attempts return
// 0 without a message while the level stays at 3, so a result of 0 does not prove that the level
// was changed.
TEST_F(SeverityTest, LoweringAShippedErrorIsRefusedOnceWithMessage53)
{
    EXPECT_EQ(msgSetLevel(2, 31, 0), 1);
    EXPECT_EQ(msgSetLevel(2, 31, 0), 0);
    EXPECT_EQ(msgSetLevel(1, 31, 0), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].number, 53);
    EXPECT_EQ(msgCatalogGet(31)->level, 3);
    // Raising is always allowed.
    EXPECT_EQ(msgSetLevel(4, 31, 0), 0);
    EXPECT_EQ(msgCatalogGet(31)->level, 4);
}

// Giving a message a level also cancels its suppression, so the order of the two calls matters:
// the later one wins.
TEST_F(SeverityTest, SettingALevelReleasesASuppressedMessage)
{
    EXPECT_EQ(msgSuppress(150, 0), 0);
    EXPECT_EQ(msgIsSuppressed(150), 1);
    EXPECT_EQ(msgSetLevel(3, 150, 0), 0);
    EXPECT_EQ(msgIsSuppressed(150), 0);
    EXPECT_EQ(msgReport150(none(), 0, "w"), MSG_DISP_ERROR);
    EXPECT_EQ(seen().back().text, "** Error (suppressible): (pellow-150) Unknown message string: w.\n");
}

TEST_F(SeverityTest, LevelRulesOfAReport)
{
    // A forced override beats the user's level, which beats a plain override, which beats the
    // shipped level. A floor of 3 lifts Warnings to Error, including those made by an override,
    // but leaves Notes alone. When several override bits are set, Note is taken before Fatal.
    struct Case {
        const char* what;
        int floor;
        int userLevel;  // 0: none
        uint32_t flags;
        int number;
        int level;
    } cases[] = {
        {"warning as shipped", 0, 0, 0, 6, 2},
        {"floor 3 raises a warning", 3, 0, 0, 6, 3},
        {"floor 3 raises a warning override", 3, 0, MSG_F_WARNING, 31, 3},
        {"floor 3 keeps a note", 3, 0, 0, 13301, 1},
        {"user error beats warning override", 0, 3, MSG_F_WARNING, 6, 3},
        {"forced override beats user level", 0, 3, MSG_F_WARNING | MSG_F_FORCE, 6, 2},
        {"first override wins", 0, 0, MSG_F_FATAL | MSG_F_NOTE, 31, 1},
    };
    for (const Case& c : cases) {
        msgSetSeverityFloor(c.floor);
        MsgCatalogEntry* entry = msgCatalogGet(c.number);
        ASSERT_NE(entry, nullptr);
        // msgSetLevel writes into the shared entry. Message 6 appears in several rows, so level
        // and flags are put back to keep a user level from leaking into the next row.
        int savedLevel = entry->level;
        uint32_t savedFlags = entry->flags;
        if (c.userLevel)
            msgSetLevel(c.userLevel, c.number, 0);
        int level = -1;
        EXPECT_EQ(msgGetEffectiveLevel(c.number, c.flags, &level), 0);
        EXPECT_EQ(level, c.level) << c.what;
        entry->level = savedLevel;
        entry->flags = savedFlags;
    }
    msgSetSeverityFloor(0);
    int level = 0;
    EXPECT_EQ(msgGetEffectiveLevel(18888, 0, &level), 1);
}

// The raised Warning also returns the error disposition, not just the changed word in its text.
// The Note 13301 is below Warning and stays as it was.
TEST_F(SeverityTest, WarningsAsErrorsPrintsError)
{
    msgSetSeverityFloor(3);
    EXPECT_EQ(msgReport6(none(), 0, "me", "lock"), MSG_DISP_ERROR);
    EXPECT_EQ(seen().back().text,
              "** Error (suppressible): (pellow-6) -- Waiting for lock by \"me\". Lockfile is \"lock\".\n");
    EXPECT_EQ(msgReport13301(none(), 0, "x", 1), MSG_DISP_SHOWN);
}

TEST_F(SeverityTest, LimitFiveShowsFiveThenMessage189ThenNothing)
{
    EXPECT_EQ(msgApplyOption(6, "6", 0), 0);
    for (int i = 0; i < 7; ++i)
        msgReport6(none(), 0, "a", "b");
    // Seven calls leave eight records: five shown reports, message 189 directly after the fifth,
    // and two suppressed ones. Those two also appear in the count of suppressed warnings.
    ASSERT_EQ(seen().size(), 8u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(seen()[i].disposition, MSG_DISP_SHOWN) << i;
    EXPECT_EQ(seen()[5].text,
              "** Note: (pellow-189) Message ID '6' has reached the reporting limit of '5'. "
              "This message will be suppressed now onwards.\n");
    EXPECT_EQ(seen()[6].disposition, MSG_DISP_SUPPRESSED);
    EXPECT_EQ(seen()[7].disposition, MSG_DISP_SUPPRESSED);
    EXPECT_EQ(seen()[7].text, "");
    int suppressedWarnings = 0;
    msgGetCounts(nullptr, nullptr, nullptr, &suppressedWarnings);
    EXPECT_EQ(suppressedWarnings, 2);
}

// In mode all a message needs no entry of its own to be limited. With a limit of 2, message 6 is
// shown twice in four reports and brings 189 once, while the excluded 150 is shown four times.
TEST_F(SeverityTest, LimitAllModeLimitsEveryMessageButExcludedOnes)
{
    msgSetLimitCount(2);
    EXPECT_EQ(msgApplyOption(6, "all,-150", 0), 0);
    for (int i = 0; i < 4; ++i) {
        msgReport6(none(), 0, "a", "b");
        msgReport150(none(), 0, "c");
    }
    int shown6 = 0, shown150 = 0, notes189 = 0;
    for (const Seen& s : seen()) {
        if (s.number == 6 && s.disposition == MSG_DISP_SHOWN)
            ++shown6;
        if (s.number == 150 && s.disposition == MSG_DISP_SHOWN)
            ++shown150;
        if (s.number == 189)
            ++notes189;
    }
    EXPECT_EQ(shown6, 2);
    EXPECT_EQ(shown150, 4);
    EXPECT_EQ(notes189, 1);
}

TEST_F(SeverityTest, NeverSuppressMessageStartsCountingAfresh)
{
    // 189 itself is never-suppress; a limited never-suppress message keeps showing.
    addEntry(902, 2, 0x40, 0, "Keep\n");
    // With a limit of 1 the second and third reports are past it, yet flag 0x40 on the entry keeps
    // them showing.
    msgSetLimitCount(1);
    msgApplyOption(6, "902", 0);
    for (int i = 0; i < 3; ++i)
        msgReport(none(), 902, 0);
    int shown = 0;
    for (const Seen& s : seen())
        if (s.number == 902 && s.disposition == MSG_DISP_SHOWN)
            ++shown;
    EXPECT_EQ(shown, 3);
}

TEST_F(SeverityTest, GroupMaskCoversByGroupAndByLevel)
{
    addEntry(903, 2, 0, 2, "Pli\n");
    addEntry(904, 2, 0, 0, "Warn\n");
    // Bit 2 stands for group 2, so 903 is covered and 904 in group 0 is not.
    msgSetGroupMask(0x4, 0);
    EXPECT_EQ(msgIsSuppressed(903), 1);
    EXPECT_EQ(msgIsSuppressed(904), 0);
    msgSetGroupMask(0x4, 1);  // one mode for the whole mask
    EXPECT_EQ(msgIsSuppressed(903), 0);

    // The reset clears the mask and the planted entries, which is why 904 has to be added again.
    msgSystemReset();
    msgInitialize();
    addEntry(904, 2, 0, 0, "Warn\n");
    addEntry(905, 2, 0, 0, "Raised\n");
    EXPECT_EQ(msgSetLevel(3, 905, 0), 0);
    // 0x800 covers messages at Warning level. 905 was planted as a Warning but raised to Error, so
    // it escapes the mask.
    msgSetGroupMask(0x800, 0);
    EXPECT_EQ(msgIsSuppressed(904), 1);
    EXPECT_EQ(msgIsSuppressed(905), 0);
    EXPECT_EQ(msgIsSuppressed(190), 0);  // never-suppress
}

// Message 52 appears just while the first option pass is open and the last argument is 0. Passing
// 1 silences it for one call, and closing the pass silences it for later calls.
TEST_F(SeverityTest, UnknownNumbersReportedOnlyInFirstPass)
{
    EXPECT_EQ(msgSetLevel(3, 18888, 0), 0);  // message 52 is a Warning: no error
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Warning: (pellow-52) Unknown message number: 18888.\n");
    EXPECT_EQ(msgSetLevel(3, 18888, 1), 0);
    EXPECT_EQ(seen().size(), 1u);
    msgSetFirstOptionPassDone(1);
    EXPECT_EQ(msgSuppress(18888, 0), 0);
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(msgSetLevel(3, 60000, 0), 0);
    EXPECT_EQ(msgSuppress(60000, 0), 0);
}

TEST_F(SeverityTest, HideDiscardsEvenNeverSuppress)
{
    // Mode 2 hides the message, which is separate from suppressing it. 190 may not be suppressed,
    // but hiding still takes effect, and its report ends as discarded.
    EXPECT_EQ(msgSuppress(190, 2), 0);
    EXPECT_NE(msgIsHidden(190), 0);
    EXPECT_EQ(msgIsSuppressed(190), 0);
    EXPECT_EQ(msgReport190(none(), 0, "gone"), MSG_DISP_DISCARDED);
}

TEST_F(SeverityTest, ListSuppressedAndQueries)
{
    dstr out;
    dstrInit(&out);
    EXPECT_EQ(msgListSuppressed(&out), 0);
    EXPECT_STREQ(dstrValue(&out), "");
    msgSuppress(150, 0);
    msgSuppress(6, 0);
    EXPECT_EQ(msgListSuppressed(&out), 0);
    // The list is in numerical order, not in the order of suppression: 150 was suppressed first
    // but 6 is listed first.
    EXPECT_STREQ(dstrValue(&out), "6,150");
    dstrFree(&out);

    EXPECT_EQ(msgIsErrorLevel(31), 1);
    EXPECT_EQ(msgIsErrorLevel(6), 0);
    EXPECT_EQ(msgIsErrorLevel(150), 0);
    // A number without an entry is treated as an error, and so is a negative one.
    EXPECT_EQ(msgIsErrorLevel(18888), 1);
    EXPECT_EQ(msgIsErrorLevel(-3), 1);
    EXPECT_EQ(msgIsDowngraded(150, 1), 1);
    EXPECT_EQ(msgIsDowngraded(150, 0), 0);
    EXPECT_EQ(msgGetDefaultLevel(31), 3);
    EXPECT_EQ(msgExists(31), 1);
    EXPECT_EQ(msgExists(18888), 0);
    EXPECT_EQ(msgGetUserSeverity(31, 0, 7), 7);
    // Without a user level the default passed in comes back without its sign, so -2 gives 2. Once
    // the user has set a level, as below, the default is ignored.
    EXPECT_EQ(msgGetUserSeverity(31, 0, -2), 2);
    msgSetLevel(4, 31, 0);
    EXPECT_EQ(msgGetUserSeverity(31, 0, 7), 4);
    MsgCatalogEntry copy{};
    msgGetCatalogEntry(31, &copy);
    EXPECT_EQ(copy.id, 31);
    EXPECT_EQ(copy.level, 4);
}

TEST_F(SeverityTest, PresetRangeLimits)
{
    msgPresetRangeLimits();
    EXPECT_EQ(RBcount(msgLimitTree()), 1000);
    int number = 9500;
    // The tree is searched by the address of an integer key. 9500 is one of the 1000 preset
    // numbers, and its record carries a limit of 1000 of its own.
    auto* record = static_cast<LimitRecord*>(RBfind(msgLimitTree(), &number));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->limit, 1000);
}

}  // namespace

// Error and warning counters and their mask.
#include "base/msg_counters.h"

#include <gtest/gtest.h>

namespace {

// Checks the message tallies: four counts behind a bit mask, and two plain counts kept apart from
// them. All of this is process-wide state, so the fixture resets it before and after a test and no
// mask or count leaks into the next. The order is error, warning, suppressed error, suppressed
// warning, and it matches the mask bits 1, 2, 4 and 8.
class MsgCounters : public ::testing::Test {
protected:
    void SetUp() override { msgCountersReset(); }
    void TearDown() override { msgCountersReset(); }
    static std::array<int, 4> counts()
    {
        std::array<int, 4> c{};
        msgGetCounts(&c[0], &c[1], &c[2], &c[3]);
        return c;
    }
};

TEST_F(MsgCounters, TallyRespectsTheMask)
{
    struct Case {
        int mask;
        std::array<int, 4> want;
        std::array<int, 4> returned;
    };
    // A tally whose bit is set adds one and returns that bit; a masked one returns 0 and leaves
    // its count alone. Mask 5 is 1 + 4, so errors and suppressed errors count.
    for (const Case& c :
         std::vector<Case>{{15, {1, 1, 1, 1}, {1, 2, 4, 8}},
                           {-4, {0, 0, 1, 1}, {0, 0, 4, 8}},  // free-text print: suppressed counts only
                           {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
                           {5, {1, 0, 1, 0}, {1, 0, 4, 0}}}) {
        msgResetCounts();
        int old = 0;
        msgSetCounterMask(c.mask, &old);
        std::array<int, 4> r{msgTallyError(), msgTallyWarning(), msgTallySuppressedError(),
                             msgTallySuppressedWarning()};
        EXPECT_EQ(counts(), c.want) << "mask " << c.mask;
        EXPECT_EQ(r, c.returned) << "mask " << c.mask;
        EXPECT_EQ(msgCounterMaskTest(3), c.mask & 3);
        msgRestoreCounterMask(old);
        // The first pass relies on the reset having left the mask at 15.
        EXPECT_EQ(msgCounterMaskTest(~0), 15);
    }
}

TEST_F(MsgCounters, GetSetAddAndPartialReads)
{
    msgSetCounts(1, 2, 3, 4);
    msgAddCounts(10, 20, 30, 40);
    EXPECT_EQ(counts(), (std::array<int, 4>{11, 22, 33, 44}));
    int w = -1;
    // Null pointers skip the counts that the caller does not want.
    msgGetCounts(nullptr, &w, nullptr, nullptr);
    EXPECT_EQ(w, 22);
    msgResetCounts();
    EXPECT_EQ(counts(), (std::array<int, 4>{0, 0, 0, 0}));
    msgSetCounterMask(7, nullptr);
    EXPECT_EQ(msgCounterMaskTest(~0), 7);
}

TEST_F(MsgCounters, PlainCounts)
{
    EXPECT_EQ(msgHadErrors(), 0);
    msgCountError();
    EXPECT_EQ(msgHadErrors(), 1);
    // The plain count is a writable global that msgHadErrors looks at anew, so zeroing it takes
    // the answer back to 0.
    msgPlainErrorCount = 0;
    EXPECT_EQ(msgHadErrors(), 0);
    msgCountWarning();
    msgCountWarning();
    EXPECT_EQ(msgPlainWarningCount, 2);
    EXPECT_EQ(msgHadErrors(), 0);
    EXPECT_EQ(counts(), (std::array<int, 4>{0, 0, 0, 0})) << "plain counts are separate";
}

}  // namespace

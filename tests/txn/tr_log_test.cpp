// Transaction log: channels, entries, archive numbers and the channel choice of writes.
#include <gtest/gtest.h>

#include "txn/tr_log.h"
#include "txn/tr_typemake.h"
#include "txn/tr_values.h"
#include "txn_fixture.h"
#include "types/tr_types.h"
#include "types/type_desc.h"

namespace {

struct Log {
    txnfix::MadeTypes made;
    txnfix::WriterFile w;
    TrLog* log = nullptr;
    Log() { EXPECT_EQ(trLogOpen(w.fp, &log), 0); }
    ~Log() { trLogClose(log); }
    type_desc* intAttr() { return made(trMakeAttrType(TD_TR_ATTR, td_builtin_integer32(), 0)); }
};

TEST(TrLog, OpenMakesTheFirstTransactionChannel)
{
    Log l;
    ASSERT_NE(l.log, nullptr);
    ZvxWrtChannel* ch = nullptr;
    ASSERT_EQ(trLogChannel(l.log, &ch), 0);
    EXPECT_TRUE(ch->flags & TR_LOG_FIRST_CHANNEL);
    EXPECT_FALSE(ch->flags & 0x2000);
    EXPECT_EQ(ch->kind, static_cast<uint32_t>(ZVX_DATA_CHANNEL));
    int64_t now = 0;
    ASSERT_EQ(trLogTime(l.log, &now), 0);
    EXPECT_EQ(now, 100);
    // A second log of the same file finds the channel instead of making one.
    TrLog* again = nullptr;
    ASSERT_EQ(trLogOpen(l.w.fp, &again), 0);
    ZvxWrtChannel* ch2 = nullptr;
    trLogChannel(again, &ch2);
    EXPECT_EQ(ch2, ch);
    trLogClose(again);

    struct Bad {
        int32_t code, expected;
    };
    const Bad bad[] = {{trLogOpen(nullptr, nullptr), TR_LOG_NULL_FILE},
                       {trLogTime(nullptr, &now), TR_LOG_NULL_HANDLE},
                       {trLogTime(l.log, nullptr), TR_LOG_NULL_OUTPUT},
                       {trLogQueryNotSupported(l.log), TR_LOG_NOT_SUPPORTED},
                       {trLogQueryNotSupported(nullptr), TR_LOG_NULL_HANDLE},
                       {trLogEntryCheck(nullptr), TR_LOG_NULL_HANDLE},
                       {trLogWriteValue(nullptr, 5), TR_LOG_NULL_HANDLE}};
    for (const Bad& b : bad)
        EXPECT_EQ(b.code, b.expected);
}

TEST(TrLog, EntriesTakeConsecutiveArchiveNumbers)
{
    Log l;
    // {state, {id, target}}: three leaves.
    const char* names[] = {"<Invalid>", "a"};
    td_member m[2]{};
    m[0].name = "id";
    m[0].type = l.made(trMakeEnum(names, 2));
    m[1].name = "target";
    m[1].type = td_builtin_time64();
    type_desc* rel = l.made(trMakeAggregate(TD_TR_ATTR_PRV, 2, m));
    type_desc* attr = l.made(trMakeAttrType(TD_TR_ATTR_PRV, rel, 0));
    TrLogEntry* e = nullptr;
    ASSERT_EQ(trLogEntryCreate(l.log, attr, &e), 0);
    int32_t count = 0;
    ASSERT_EQ(trLogEntryANCount(e, &count), 0);
    EXPECT_EQ(count, 3);
    int32_t* ans = nullptr;
    ASSERT_EQ(trLogEntryANs(e, &ans), 0);
    int32_t first = 0;
    trLogEntryFirstAN(e, &first);
    EXPECT_GT(first, 0);
    EXPECT_EQ(ans[0], first);
    EXPECT_EQ(ans[1], first + 1);
    EXPECT_EQ(ans[2], first + 2);
    trLogFreeANs(ans);
    // The next entry continues after them.
    TrLogEntry* e2 = nullptr;
    ASSERT_EQ(trLogEntryCreate(l.log, l.intAttr(), &e2), 0);
    int32_t first2 = 0;
    trLogEntryFirstAN(e2, &first2);
    EXPECT_EQ(first2, first + 3);

    type_desc* empty = l.made(trMakeAggregate(TD_TR_FIBER, 0, nullptr));
    TrLogEntry* none = nullptr;
    EXPECT_EQ(trLogEntryCreate(l.log, empty, &none), TR_LOG_NO_LEAVES);
    EXPECT_EQ(none, nullptr);
}

TEST(TrLog, SameTimeAndEarlierWritesGoToExtraChannels)
{
    Log l;
    ZvxWrtChannel* first = nullptr;
    trLogChannel(l.log, &first);
    TrLogEntry* e = nullptr;
    ASSERT_EQ(trLogEntryCreate(l.log, l.intAttr(), &e), 0);

    // At the log time: the first channel takes it.
    ASSERT_EQ(trLogWriteValue(e, 100), 0);
    EXPECT_EQ(trLogEntryLastChannel(e), first);
    EXPECT_EQ(trLogExtraChannels(l.log), 0);
    // The same time again: a new channel flagged as an extra one.
    ASSERT_EQ(trLogWriteValue(e, 100), 0);
    ZvxWrtChannel* second = trLogEntryLastChannel(e);
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->flags & TR_LOG_EXTRA_CHANNEL);
    EXPECT_EQ(trLogExtraChannels(l.log), 1);
    EXPECT_EQ(second->curTime, 100);

    // Earlier than the first channel's time: the extra channel moves to it? No, it is at
    // 100 too, so a third channel opens and takes the earlier time.
    ASSERT_EQ(trLogWriteValue(e, 40), 0);
    ZvxWrtChannel* third = trLogEntryLastChannel(e);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->curTime, 40);
    EXPECT_EQ(trLogExtraChannels(l.log), 2);
    // A later time on that channel stays on it.
    ASSERT_EQ(trLogWriteValue(e, 60), 0);
    EXPECT_EQ(trLogEntryLastChannel(e), third);
    EXPECT_EQ(third->curTime, 60);

    trLogSetChannelLimit(l.log, 0);
    EXPECT_EQ(trLogWriteValue(e, 10), TR_LOG_NO_EXTRA);
    trLogSetChannelLimit(l.log, 2);
    EXPECT_EQ(trLogWriteValue(e, 10), TR_LOG_LIMIT);
    EXPECT_EQ(trLogEntryLastChannel(e), third) << "nothing written";
}

}  // namespace

// In-process reads through the engine on hand-built files: merged channels, a summary
// switch, files older than version 30, memory members of a merge, wave streams read
// through a pack, and the scan hook with its flushes.
#include "zvx_scan_fixture.h"

#include "types/type_desc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_scan_internal.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_trigger.h"
#include "zvx/reader/zvxreader_install.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using scanfix::Bytes;
using scanfix::ExtraChannel;
using scanfix::Rec;
using scanfix::ScanFile;

std::vector<std::string> g_trace;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_trace.emplace_back(buf);
}

struct Watch {
    int32_t an = 0;
    unsigned char value[8] = {};
    int32_t counter = 1;
    int64_t time = 0;
};

int onTrigger(void* client, int reason)
{
    auto* w = static_cast<Watch*>(client);
    std::string hex;
    char b[3];
    for (unsigned char c : w->value) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    say("cb %d %d %s %d", w->an, reason, hex.c_str(), w->counter);
    return 0;
}

int onTime(void*, uint32_t low, uint32_t high, int32_t delta)
{
    say("time %" PRId64 " %d", static_cast<int64_t>((uint64_t{high} << 32) | low), delta);
    return 0;
}

// A file of the fixture opened in view mode, with a pack over it.
struct Opened {
    scanfix::TempDir dir;
    ZvxFile* file = nullptr;
    ZvxIPack* pack = nullptr;
    std::deque<Watch> watches;

    explicit Opened(const ScanFile& f)
    {
        const std::string path = dir.path + "/f.zvx";
        f.build().save(path);
        EXPECT_EQ(zvxiFileOpen(path.c_str(), "scan", &file, 2, 0, nullptr), 0) << zvxLastErrorText();
        pack = zvxiPackCreate(this);
    }
    ~Opened()
    {
        zvxiPackDestroy(pack);
        zvxiFileDestroy(file);
    }
    Watch& watch(int channel, int32_t an, bool merged = false, int64_t offset = 0)
    {
        Watch& w = watches.emplace_back();
        w.an = an;
        auto add = merged ? zvxiAddSignalEventCallbackMerged : zvxiAddSignalEventCallback;
        EXPECT_EQ(add(pack, zvxiFileChannel(file, channel), an, onTrigger, &w, w.value, &w.counter, offset,
                      &w.time, nullptr, 0, 8),
                  0);
        return w;
    }
    int range(int64_t s, int64_t e)
    {
        return zvxiPackReadRange(pack, s, 0, e, 0, onTime, nullptr, nullptr, 0);
    }
};

// Signal 1 of channel 1: 5 at time 10, a message record (format 0), then 6 at time 20.
ScanFile valuesAroundAMessageRecord()
{
    ScanFile f;
    Rec d;
    d.time(10).value(1, 1, 5, true).op(69).u32(0).time(20).value(1, 1, 6).dataEnd();
    f.data.push_back(d.b);
    return f;
}

class ZvxEngineRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiReadEngineRegister();
        zvxClearError();
        g_trace.clear();
    }
    void TearDown() override
    {
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiFileReset();
    }
};

ScanFile mergedFile()
{
    ScanFile f;
    f.dataFlags = 0x22000 | ZVX_CHANNEL_MERGED;
    Rec a;
    a.time(10).value(1, 1, 1, true).time(30).value(1, 1, 3).time(50).dataEnd();
    f.data.push_back(a.b);
    Rec b;
    b.time(20).value(1, 1, 2, true).time(40).value(1, 1, 4).time(50).dataEnd();
    f.extra.push_back(
        ExtraChannel{3, 1, 0x22000 | static_cast<int32_t>(ZVX_CHANNEL_MERGE_MEMBER), 3, 0, {b.b}});
    Rec m;
    m.time(25).value(1, 1, 9, true).dataEnd();
    f.extra.push_back(ExtraChannel{
        4, 1, 0x22000 | static_cast<int32_t>(ZVX_CHANNEL_MERGE_MEMBER | ZVX_CHANNEL_MEMORY), 4, 0, {m.b}});
    return f;
}

TEST_F(ZvxEngineRead, MergedChannelsDeliverEveryMembersRecords)
{
    Opened o(mergedFile());
    o.watch(1, 1, true);
    // One source per merged channel, none for the memory member; one trigger on the head.
    int sources = 0;
    for (ZvxSource* s = o.pack->sources; s; s = s->next)
        ++sources;
    EXPECT_EQ(sources, 2);
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{
                  "time 10 0", "cb 1 1 0100000000000000 0", "time 20 0", "cb 1 1 0200000000000000 -1",
                  "time 30 0", "cb 1 3 0300000000000000 -1", "time 40 0", "cb 1 3 0400000000000000 -1",
                  "time 50 0", "time 100 0", "cb 1 2 0400000000000000 0"}));
    // The merged positioning replays both channels up to the target: the value at 35 is
    // the one of channel 1 at 30, and no counter moves before the instant's own passes.
    g_trace.clear();
    EXPECT_EQ(zvxiPackReadAtInstant(o.pack, 35, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"cb 1 5 0300000000000000 -1", "cb 1 7 0300000000000000 0"}));
}

// The first public pack puts its notification services in the reader's process-wide
// hooks. An internal pack of any other owner is not taken for a public pack afterwards:
// its reads leave the owner's bytes alone (they were read as a pack's queues and
// delivered, a crash or a write into whatever the owner is).
TEST_F(ZvxEngineRead, OnlyAPublicPackTakesThePacksNotifications)
{
    zvxreaderInstall();
    ASSERT_NE(zvxiReaderHooks()->packFlushNotifications, nullptr);
    ASSERT_NE(zvxiReaderHooks()->packSourceEnded, nullptr);
    Opened o(mergedFile());
    unsigned char owner[1024];
    std::memset(owner, 0xa5, sizeof owner);
    o.pack->owner = owner;
    o.watch(1, 1, true);
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_trace.back(), "cb 1 2 0400000000000000 0");
    for (unsigned char b : owner)
        ASSERT_EQ(b, 0xa5);
}

TEST_F(ZvxEngineRead, ASummaryIsEnteredAtItsFirstTime)
{
    ScanFile f;
    Rec d;
    d.time(10).value(1, 2, 1, true).time(20).value(1, 2, 2).time(30).value(1, 2, 3).time(40).dataEnd();
    f.data.push_back(d.b);
    Rec s;
    s.time(30).value(1, 2, 0x300, true).time(40).value(1, 2, 0x400).dataEnd();
    f.extra.push_back(ExtraChannel{3, 2, 0x22000, 1, 100, {s.b}, 25});
    Opened o(f);
    zvxiPackSetResolution(o.pack, 100);
    o.watch(1, 1);
    ASSERT_EQ(static_cast<ZvxChannel*>(o.pack->sources->word)->number, 3);
    EXPECT_EQ(o.range(0, 100), 0);
    // Base data up to the switch time, then the summary's records.
    EXPECT_EQ(g_trace, (std::vector<std::string>{
                           "time 10 0", "cb 1 1 0100000000000000 0", "time 20 0", "cb 1 3 0200000000000000 0",
                           "time 30 0", "cb 1 1 0003000000000000 -1", "time 40 0",
                           "cb 1 3 0004000000000000 -1", "time 100 0", "cb 1 2 0004000000000000 0"}));
}

TEST_F(ZvxEngineRead, OldFilesEndAtTheFileEnd)
{
    struct Row {
        int version;
        std::vector<std::string> trace;
    };
    const Row rows[] = {
        // Below 30 the data of a channel lasts until the file's end time (1000): an
        // instant after the last record still has the value, and a range read meets the
        // end at 1000.
        {20,
         {"cb 1 5 0700000000000000 0", "cb 1 7 0700000000000000 1", "time 10 0", "cb 1 1 0700000000000000 0",
          "time 40 0", "time 1000 0", "time 2000 0", "cb 1 2 0700000000000000 1"}},
        {172,
         {"cb 1 6 0700000000000000 1", "time 10 0", "cb 1 1 0700000000000000 0", "time 40 0", "time 2000 0",
          "cb 1 2 0700000000000000 1"}},
    };
    for (const Row& r : rows) {
        ScanFile f;
        f.version = r.version;
        Rec d;
        d.time(10).value(1, 1, 7, true).time(40).dataEnd();
        f.data.push_back(d.b);
        Opened o(f);
        o.watch(1, 1);
        g_trace.clear();
        EXPECT_EQ(zvxiPackReadAtInstant(o.pack, 500, 0, nullptr, nullptr), 0);
        EXPECT_EQ(zvxiPackReadRange(o.pack, 0, 0, 2000, 0, onTime, nullptr, nullptr, 0), 0);
        EXPECT_EQ(g_trace, r.trace) << r.version;
    }
}

int g_hookCalls = 0;
std::vector<std::string> g_hook;

int onHook(void*, ZvxScanHookEntry* entries, int count, int flag)
{
    std::string line = "hook " + std::to_string(flag) + ":";
    for (int i = 0; i < count; ++i)
        line += " " + std::to_string(entries[i].archiveNum) + "/" + std::to_string(entries[i].format) + "/" +
                std::to_string(entries[i].value[0]);
    if (flag == 1 && count < 2)
        line += " end " + std::to_string(entries[count].archiveNum);
    g_hook.push_back(line);
    ++g_hookCalls;
    return 0;
}

TEST_F(ZvxEngineRead, TheScanHookTakesValueRecords)
{
    ScanFile f;
    Rec d;
    d.time(10).value(1, 1, 5, true).value(2, 0, 0).net(3, 8, 7).time(20).value(1, 1, 6).dataEnd();
    f.data.push_back(d.b);
    Opened o(f);
    o.watch(1, 1);
    ZvxScanHookEntry buffer[2];
    int flush = 0;
    zvxiScanSetHook(onHook, nullptr, &flush, buffer, buffer + 2);
    g_hook.clear();
    EXPECT_EQ(o.range(0, 100), 0);
    // A full buffer goes with flag 0, the rest at the end of the data; the triggers see
    // nothing of value records (only the passes).
    EXPECT_EQ(g_hook, (std::vector<std::string>{"hook 0: 1/1/5 2/0/0", "hook 0: 3/1/217 1/1/6", "hook 0:"}));
    // With the flush flag set, every new entry first hands over what is there.
    flush = 1;
    g_hook.clear();
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_hook[0], "hook 1: end -1");
    EXPECT_EQ(g_hook[1], "hook 1: 1/1/5 end -1");
    zvxiScanSetHook(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ZvxEngineRead, WaveStreamsReadThroughAPack)
{
    ZvxStream* st = zvxiStreamCreate();
    type_desc td{};
    td.kind = TD_INTEGER;
    td.size = 4;
    ZvxWave* w = zvxiStreamAddWave(st, &td);
    ZvxStreamEvent* ev = nullptr;
    zvxiWaveAppendInt(w, 10, 0, 11, ZVX_EV_CANCEL, &ev);
    zvxiWaveAppendInt(w, 20, 0, 22, 0, &ev);
    zvxiWaveAppendHold(w, 30, 0, &ev);
    zvxiWaveAppendInt(w, 40, 0, 44, ZVX_EV_CANCEL, &ev);
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    Watch watch;
    watch.an = w->number;
    ASSERT_EQ(
        zvxiAddWaveEventCallback(pack, w, onTrigger, &watch, watch.value, &watch.counter, 0, &watch.time), 0);
    EXPECT_EQ(zvxiPackReadRange(pack, 0, 0, 100, 0, onTime, nullptr, nullptr, 0), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{
                           "time 10 0", "cb 1 1 0b00000000000000 0", "time 20 0", "cb 1 3 1600000000000000 0",
                           "time 30 0", "cb 1 2 1600000000000000 1", "time 40 0", "cb 1 1 2c00000000000000 0",
                           "time 100 0", "cb 1 2 2c00000000000000 1"}));
    // The seek of an instant read leaves the value of the instant.
    g_trace.clear();
    EXPECT_EQ(zvxiPackReadAtInstant(pack, 25, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"cb 1 5 1600000000000000 0", "cb 1 7 1600000000000000 1"}));
    zvxiPackDestroy(pack);
    zvxiStreamRelease(st);  // no source holds it any more: destroyed
}

std::vector<std::string> g_dyn;

int onDynOp(const unsigned char* payload, int64_t length, int32_t an, ZvxTrigger* t, int notify, int reason)
{
    g_dyn.push_back(std::to_string(an) + " op " + std::to_string(payload[0]) + " len " +
                    std::to_string(length) + " notify " + std::to_string(notify) + " reason " +
                    std::to_string(reason));
    return notify && t->callback ? t->callback(t->client, reason) : 0;
}

TEST_F(ZvxEngineRead, TaggedRecordsGoToTheDynamicValueLayer)
{
    ScanFile f;
    Rec d;
    Bytes big(300, 7);
    big[0] = 3;
    d.time(10).tag(6, {1, 0, 0, 0, 0, 1, 'a'}, true).time(20).tag(6, big).op(88).u8(7);
    d.tag(6, {200}).net(6, 8).time(30).dataEnd();
    f.data.push_back(d.b);
    for (bool layer : {false, true}) {
        zvxiReaderHooks()->scanApplyDynOp = layer ? onDynOp : nullptr;
        g_trace.clear();
        g_dyn.clear();
        Opened o(f);
        o.watch(1, 6);
        EXPECT_EQ(zvxiPackReadAtInstant(o.pack, 15, 0, nullptr, nullptr), 0);
        EXPECT_EQ(o.range(0, 100), 0);
        // An EVENT tagged record leaves the prefix pending: the net record after it is the
        // STARTLOG of a net (kind 7).
        EXPECT_EQ(g_trace, (std::vector<std::string>{"cb 6 5 0000000000000000 0", "cb 6 7 0000000000000000 1",
                                                     "time 10 0", "cb 6 1 0000000000000000 0", "time 20 0",
                                                     "cb 6 3 0000000000000000 0", "cb 6 3 0000000000000000 0",
                                                     "cb 6 1 d900000000000000 -1", "time 30 0", "time 100 0",
                                                     "cb 6 2 d900000000000000 0"}))
            << layer;
        if (layer) {
            EXPECT_EQ(g_dyn, (std::vector<std::string>{
                                 "6 op 1 len 7 notify 0 reason 9", "6 op 1 len 7 notify 1 reason 1",
                                 "6 op 3 len 300 notify 1 reason 3", "6 op 200 len 1 notify 1 reason 3"}));
        }
    }
}

TEST_F(ZvxEngineRead, AMessageRecordWithoutTheMessageLayerEndsTheScan)
{
    const ScanFile f = valuesAroundAMessageRecord();
    Opened o(f);
    o.watch(1, 1);
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"time 10 0", "cb 1 1 0500000000000000 0",
                                                 "cb 1 2 0500000000000000 1"}));
    EXPECT_FALSE(o.file->flags & ZVX_FILE_CORRUPT);
    // With the layer the record is passed over by the length it gives.
    zvxiReaderHooks()->scanMessage = [](ZvxSource*, const unsigned char*, const unsigned char*) -> int64_t {
        return 4;
    };
    g_trace.clear();
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"time 10 0", "cb 1 1 0500000000000000 0", "time 20 0",
                                                 "cb 1 3 0600000000000000 0", "time 100 0",
                                                 "cb 1 2 0600000000000000 1"}));
}

TEST_F(ZvxEngineRead, AMessageRecordTheLayerRefusesIsAFileThatCannotBeRead)
{
    const ScanFile f = valuesAroundAMessageRecord();
    Opened o(f);
    o.watch(1, 1);
    // The layer's refusal (a negative length), a length shorter than the format index and
    // one past the block's end alike.
    using Hook = int64_t (*)(ZvxSource*, const unsigned char*, const unsigned char*);
    for (Hook hook :
         {Hook{[](ZvxSource*, const unsigned char*, const unsigned char*) -> int64_t { return -1; }},
          Hook{[](ZvxSource*, const unsigned char*, const unsigned char*) -> int64_t { return 2; }},
          Hook{[](ZvxSource*, const unsigned char*, const unsigned char*) -> int64_t {
              return int64_t{1} << 40;
          }}}) {
        zvxiReaderHooks()->scanMessage = hook;
        o.file->flags &= ~ZVX_FILE_CORRUPT;
        zvxClearError();
        g_trace.clear();
        EXPECT_EQ(o.range(0, 100), 0);
        EXPECT_TRUE(o.file->flags & ZVX_FILE_CORRUPT);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        char expected[512];
        std::snprintf(expected, sizeof expected,
                      "Corrupt ZVX block at %d\nZVX file is corrupt and will no longer be read: %s\n",
                      2 * 8192, o.file->path);
        EXPECT_STREQ(zvxLastErrorText(), expected);
        // The value after the record is never delivered.
        EXPECT_EQ(g_trace, (std::vector<std::string>{"time 10 0", "cb 1 1 0500000000000000 0", "time 100 0",
                                                     "cb 1 2 0500000000000000 1"}));
    }
}

TEST_F(ZvxEngineRead, WaveValuesAreStoredByTheEffectiveKind)
{
    struct Kind {
        int16_t kind;
        uint32_t flags;
        int effective;
    };
    for (const Kind& k : {Kind{TD_ARRAY, 0x1 | 0x8 | 0x20, TD_BIT}, Kind{TD_ARRAY, 0x1 | 0x8, TD_REG},
                          Kind{TD_ARRAY, 0x1 | 0x8 | 0x20 | 0x8000, TD_ARRAY},
                          Kind{TD_ARRAY, 0x8 | 0x20, TD_ARRAY}, Kind{TD_ENUM, 0, TD_ENUM}}) {
        type_desc td{};
        td.kind = k.kind;
        td.flags = k.flags;
        EXPECT_EQ(zvxscan::waveKind(&td), k.effective) << k.flags;
    }
    // A byte append copies no more than it holds; a pointer-hint event without a pointer
    // stores nothing; a 4-byte integer kind stores 4 bytes.
    ZvxStream* st = zvxiStreamCreate();
    type_desc arr{};
    arr.kind = TD_ARRAY;
    arr.size = 6;
    type_desc num{};
    num.kind = TD_INTEGER;
    num.size = 4;
    ZvxWave* wa = zvxiStreamAddWave(st, &arr);
    ZvxWave* wn = zvxiStreamAddWave(st, &num);
    ZvxStreamEvent* ev = nullptr;
    const unsigned char two[2] = {0xa1, 0xa2};
    zvxiWaveAppendBytes(wa, 10, 0, two, 2, ZVX_EV_CANCEL, &ev);
    zvxiWaveAppendPointerHint(wa, 20, 0, nullptr, 0, nullptr, &ev);
    zvxiWaveAppendInt(wn, 10, 0, 0x0102030405060708LL, ZVX_EV_CANCEL, &ev);
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    unsigned char va[8], vn[8];
    std::memset(va, 0xee, sizeof va);
    std::memset(vn, 0xee, sizeof vn);
    int32_t ca = 1, cn = 1;
    ASSERT_EQ(zvxiAddWaveEventCallback(pack, wa, nullptr, nullptr, va, &ca, 0, nullptr), 0);
    ASSERT_EQ(zvxiAddWaveEventCallback(pack, wn, nullptr, nullptr, vn, &cn, 0, nullptr), 0);
    EXPECT_EQ(zvxiPackReadRange(pack, 0, 0, 100, 0, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(std::vector<unsigned char>(va, va + 8),
              (std::vector<unsigned char>{0xa1, 0xa2, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}));
    EXPECT_EQ(std::vector<unsigned char>(vn, vn + 8),
              (std::vector<unsigned char>{0x08, 0x07, 0x06, 0x05, 0xee, 0xee, 0xee, 0xee}));
    zvxiPackDestroy(pack);
    zvxiStreamDestroy(st);
}

TEST_F(ZvxEngineRead, TimeOffsetsShiftASourceAgainstThePack)
{
    ScanFile f;
    Rec d;
    d.time(10).value(1, 1, 5, true).time(20).value(1, 1, 7).time(30).dataEnd();
    f.data.push_back(d.b);
    Opened o(f);
    Watch& plain = o.watch(1, 1);
    Watch& shifted = o.watch(1, 1, false, 5);  // its source time is the pack time + 5
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{
                           "time 5 0", "cb 1 1 0500000000000000 0", "time 10 0", "cb 1 1 0500000000000000 0",
                           "time 15 0", "cb 1 3 0700000000000000 0", "time 20 0", "cb 1 3 0700000000000000 0",
                           "time 25 0", "time 30 0", "time 100 0", "cb 1 2 0700000000000000 1",
                           "cb 1 2 0700000000000000 1"}));
    EXPECT_EQ(plain.time, 20);
    EXPECT_EQ(shifted.time, 15);  // the pack time of the event
    g_trace.clear();
    EXPECT_EQ(zvxiPackReadAtInstant(o.pack, 16, 0, nullptr, nullptr), 0);
    EXPECT_EQ(plain.value[0], 5);
    EXPECT_EQ(shifted.value[0], 7);
}

TEST_F(ZvxEngineRead, CorruptDataIsReportedWithTheBlockPosition)
{
    ScanFile f;
    Rec d;
    d.time(10).value(1, 1, 5, true).op(83).time(20).value(1, 1, 6).dataEnd();
    f.data.push_back(d.b);
    Opened o(f);
    o.watch(1, 1);
    EXPECT_EQ(o.range(0, 100), 0);
    EXPECT_TRUE(o.file->flags & ZVX_FILE_CORRUPT);
    EXPECT_EQ(static_cast<uint32_t>(zvxLastErrorCode()), ZVX_ERR_CORRUPT);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Corrupt ZVX block at %d\nZVX file is corrupt and will no longer be read: %s\n", 2 * 8192,
                  o.file->path);
    EXPECT_STREQ(zvxLastErrorText(), expected);
    // The value before the damage was delivered, the one after it never is.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"time 10 0", "cb 1 1 0500000000000000 0", "time 100 0",
                                                 "cb 1 2 0500000000000000 1"}));
}

// A stream of a finished file (closed marker) that breaks off at a fault of its chain or
// block (here the file is cut inside a block's second piece) promised more: the file is
// marked corrupt with the reason, and what was read before stays delivered. A stream that
// ends where the writer stopped writing has no fault, and neither has a file still being
// written (open marker, read live), whose chain may end anywhere.
TEST_F(ZvxEngineRead, AFinishedFilesStreamThatBreaksOffMarksItCorrupt)
{
    struct Row {
        const char* what;
        int marker;
        int mode;
        bool cut;          // the second block spans two parcels and the file loses its last
        const char* text;  // the error text (%lld: the cut parcel, %s: the path), NULL: none
    };
    const Row rows[] = {
        {"finished, whole", 0x1076, 2, false, nullptr},
        {"finished, cut inside a block", 0x1076, 2, true,
         "ZVX data of channel 1 breaks off: the parcel chain leads past the end of the file "
         "(at %lld)\nZVX file is corrupt and will no longer be read: %s\n"},
        {"being written, cut inside a block", 0x1364, 8, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        zvxClearError();
        g_trace.clear();
        ScanFile f;
        f.header.marker = r.marker;
        Rec first;
        first.time(10).value(1, 1, 5, true).time(20).value(1, 1, 6).blockEnd();
        f.data.push_back(first.b);
        // A block longer than a parcel's data area: its pieces span two parcels.
        Rec second;
        for (int i = 0; i < 2000; ++i)
            second.time(30 + i).value(1, 1, i & 0x7f);
        second.dataEnd();
        f.data.push_back(second.b);
        scanfix::TempDir dir;
        const std::string path = dir.path + "/f.zvx";
        const zvxfix::Image img = f.build();
        img.save(path);
        const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
        if (r.cut)
            std::filesystem::resize_file(path, static_cast<uintmax_t>(size - 8192));
        ZvxFile* file = nullptr;
        ASSERT_EQ(zvxiFileOpen(path.c_str(), "scan", &file, r.mode, 0, nullptr), 0) << zvxLastErrorText();
        ZvxIPack* pack = zvxiPackCreate(nullptr);
        Watch w;
        w.an = 1;
        ASSERT_EQ(zvxiAddSignalEventCallback(pack, zvxiFileChannel(file, 1), 1, onTrigger, &w, w.value,
                                             &w.counter, 0, &w.time, nullptr, 0, 8),
                  0);
        EXPECT_EQ(zvxiPackReadRange(pack, 0, 0, 100000, 0, onTime, nullptr, nullptr, 0), 0);
        EXPECT_EQ((file->flags & ZVX_FILE_CORRUPT) != 0, r.text != nullptr);
        if (r.text) {
            EXPECT_EQ(static_cast<uint32_t>(zvxLastErrorCode()), ZVX_ERR_CORRUPT);
            char expected[600];
            std::snprintf(expected, sizeof expected, r.text, static_cast<long long>(size - 8192), file->path);
            EXPECT_STREQ(zvxLastErrorText(), expected);
        } else {
            EXPECT_EQ(zvxLastErrorCode(), 0) << zvxLastErrorText();
        }
        // The first block's values are delivered in every case.
        ASSERT_GE(g_trace.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(g_trace.begin(), g_trace.begin() + 4),
                  (std::vector<std::string>{"time 10 0", "cb 1 1 0500000000000000 0", "time 20 0",
                                            "cb 1 3 0600000000000000 0"}));
        zvxiPackDestroy(pack);
        zvxiFileDestroy(file);
    }
}

}  // namespace

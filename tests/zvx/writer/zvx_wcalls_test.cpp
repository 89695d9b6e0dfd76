// The public writer calls on real files: creation checks, regions and signals with their
// archive numbers, time, the value setters and their records, close and the signal table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wsignals.h"
#include "zvx_records_decode.h"

namespace {

// Gives each test that uses it a fresh directory under /tmp, an open writer file in it and a
// region /top to hang signals on. The tests mostly make a few writer calls and then compare the
// records still waiting in the data channel's buffer with the expected text. A test must leave f
// open, since TearDown closes it and checks the answer.
struct WriterFile : testing::Test {
    std::string dir;
    ZvxWrtFile* f = nullptr;
    ZvxObj* top = nullptr;

    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zvxwcalls.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Done before the file is created, so that a value set in the shell that starts the tests
        // cannot reach the writer.
        unsetenv("ZVX_TRACE");
        f = zvxWrtFileCreate((dir + "/t.zvx").c_str(), 6, 0);
        ASSERT_NE(f, nullptr);
        top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", "rtl");
        ASSERT_NE(top, nullptr);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT in SetUp failed, and then f can still be null.
        // The close comes before the removal, so the writer is done with t.zvx when its directory
        // goes.
        if (f) {
            EXPECT_EQ(zvxWrtFileClose(f, 0), 0);
        }
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The records in the data channel's buffer so far (not yet sent).
    std::vector<std::string> pending()
    {
        // Decodes from the start of the buffer each time, so a later call returns the earlier
        // records again, followed by the new ones. Tests that want one step's records note the
        // size before and after and cut out the range between.
        ZvxWrtChannel* ch = zvxWrtGetChannelId(f);
        return zvxdec::decodeAll(ch->start, static_cast<size_t>(ch->cursor - ch->start));
    }
};

// Runs without the fixture, because each call here is refused or gets a null object. The last
// error text is read straight after the call it belongs to, since the next failing call replaces
// it.
TEST(ZvxWrtCreate, BadArguments)
{
    EXPECT_EQ(zvxWrtFileCreate(nullptr, 6, 0), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 3);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtFileCreate: NULL or empty string argument: filename");
    EXPECT_EQ(zvxWrtFileCreate("", 6, 0), nullptr);
    // A resolution that is not supported is reported on stderr, so the text is captured there and
    // not read through zvxLastErrorText. The value is part of the message, for example
    // "Unsupported resolution 18".
    for (int res : {18, -1}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(zvxWrtFileCreate("/tmp/never.zvx", res, 0), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Unsupported resolution " + std::to_string(res) + " in zvxWrtFileCreate()."),
                  std::string::npos)
            << err;
    }
    // The resolution is refused before anything is created on disk: access answers -1 because
    // there is no such file.
    EXPECT_EQ(access("/tmp/never.zvx", F_OK), -1);
    EXPECT_EQ(zvxWrtFileClose(nullptr, 0), 1);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtFileClose: NULL argument: fp");
    EXPECT_EQ(zvxWrtCreateRegion(nullptr, 20, "x", nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtCreateRegion: NULL argument: parent");
    EXPECT_EQ(zvxWrtRegLogValue(nullptr, 0, nullptr), 1);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtRegLogValue: NULL argument: symbol");
    // These two have no error answer of their own: a null file or symbol simply gives 0. For
    // archive numbers 0 cannot be mistaken for a real one, as numbering starts at 1.
    EXPECT_EQ(zvxTimeAdvance(nullptr, 1, 0), 0);
    EXPECT_EQ(zvxWrtGetArchiveNumber(nullptr, 0), 0u);
}

// Follows the archive numbers through a series of signals: each signal takes as many consecutive
// numbers as it has slots, starting where the one before it ended. The variable next predicts the
// first number of the coming signal, so the order of the cases matters.
TEST_F(WriterFile, RootRegionsAndArchiveNumbers)
{
    ZvxObj* root = zvxWrtGetRoot(f);
    EXPECT_STREQ(zvxWrtGetName(root), "/");
    EXPECT_EQ(zvxWrtGetType(root), 1000);
    EXPECT_EQ(zvxWrtGetFileId(top), f);
    ZvxRegionInfo* info = ObjGetRegionInfo(top);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->library, "work");
    EXPECT_STREQ(info->primary, "top");
    EXPECT_EQ(info->secondary, nullptr) << "kind 20 drops the secondary name";
    // An unknown region type gives null and a message with the full path and the type. Nothing is
    // created, so the numbering below still starts at 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtCreateRegion(top, 999, "odd", nullptr, nullptr, nullptr), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ignoring unsupported region: /top/odd  (type=999)"), std::string::npos) << err;

    // The slots column follows from the type. A register takes one slot for each 32 bits, so bits
    // 32 to 0 are 33 bits and need 2; a net takes one for each bit, so bits 7 to 0 need 8; a real
    // and an event take 1. The first numbers are therefore 1, 3, 11, 12 and 13, and next ends at
    // 14.
    struct Case {
        const char* name;
        type_desc* type;
        int kind;
        int slots;
    } cases[] = {
        {"r33", zvxWrtTypeReg(f, 32, 0), 25, 2},
        {"n8", zvxWrtTypeNet(f, 7, 0, 0), 25, 8},
        {"one", zvxWrtTypeReg(f, 0, 0), 25, 1},
        {"x", zvxWrtTypeVerilogReal(f), 282, 1},
        {"ev", nullptr, 280, 1},
    };
    uint32_t next = 1;
    for (const Case& c : cases) {
        ZvxObj* s = zvxWrtCreateVerilogSignal(top, c.name, c.type, nullptr);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(zvxWrtGetType(s), c.kind) << c.name;
        EXPECT_EQ(zvxWrtGetSlotCount(s), c.slots) << c.name;
        EXPECT_EQ(zvxWrtGetArchiveNumber(s, 0), next) << c.name;
        // Slot -1 asks for the lower of the first and last numbers, which is the first one while
        // the numbers run up. The slot equal to the slot count is already outside and gives 0.
        EXPECT_EQ(zvxWrtGetArchiveNumber(s, -1), next) << c.name;
        EXPECT_EQ(zvxWrtGetArchiveNumber(s, c.slots), 0u);
        EXPECT_STREQ(zvxWrtGetFullName(s), (std::string("/top/") + c.name).c_str());
        // The signal table has an entry for the number as soon as the signal is made, before a
        // value is logged.
        ASSERT_NE(zvxiSignalAt(next), nullptr) << c.name;
        next += static_cast<uint32_t>(c.slots);
    }
    // An array of three scalars through the generic constructor takes three numbers.
    type_desc* arr = zvxWrtTypeArray(f, 0, 2, zvxWrtTypeInteger(f, 0, 100));
    // With next at 14 the three elements get 14, 15 and 16.
    ZvxObj* a = zvxWrtCreateSignal(top, "a3", arr, 0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zvxWrtGetSlotCount(a), 3);
    EXPECT_EQ(zvxWrtGetArchiveNumber(a, 2), next + 2);
    // Moves only the last element, to 114, so the numbers become 14, 15, 114 and slot -1 still
    // gives 14. Slot 3 is outside the array and is refused with 1.
    EXPECT_EQ(zvxWrtSetArchiveNumber(a, 2, next + 100), 0);
    EXPECT_EQ(zvxWrtGetArchiveNumber(a, -1), next) << "the smaller of first and last";
    EXPECT_EQ(zvxWrtSetArchiveNumber(a, 3, 5), 1);
    EXPECT_EQ(zvxWrtGetChannelNumberCount(a), 1);
    EXPECT_EQ(zvxWrtGetChannelNumber(a, 0), static_cast<int>(zvxWrtGetChannelId(f)->number));
    // The header counts the numbers handed out, 16 here. Setting a slot to 114 by hand does not
    // raise it.
    EXPECT_EQ(zvxiHeaderArchiveCount(f), static_cast<int32_t>(next + 2));
}

// Time and value records work together here: an advance only remembers the time, and the record
// goes out just before the next record that needs it. In the value calls mode 1 starts logging (an
// S record), mode 0 logs a change (E) and mode 2 stops (endlog).
TEST_F(WriterFile, TimeIsWrittenBeforeTheNextRecordOnly)
{
    ZvxObj* r = zvxWrtCreateVerilogSignal(top, "r", zvxWrtTypeReg(f, 7, 0), nullptr);
    // The pair is the a-word followed by the b-word, which is also the order in the f4 record.
    const uint32_t v1[2] = {0x5a, 0x0f};
    EXPECT_EQ(zvxWrtRegLogValue(r, 1, v1), 0);
    EXPECT_EQ(pending(), (std::vector<std::string>{"T 0", "S 1 f4 0000005a 0000000f"}));
    zvxTimeAdvance(f, 100, 0);
    // The second advance replaces the first, so time 100 never appears in the buffer and the next
    // record is preceded by T 200 alone.
    zvxTimeAdvance(f, 200, 0);
    EXPECT_EQ(pending().size(), 2u) << "time steps alone write nothing";
    // The same value again: the time is written, no value record.
    EXPECT_EQ(zvxWrtRegLogValue(r, 0, v1), 0);
    EXPECT_EQ(pending().back(), "T 200");
    // Only the a-word changed: a format-2 record; the b-word changed: format 4.
    const uint32_t v2[2] = {0x5b, 0x0f};
    const uint32_t v3[2] = {0x5b, 0x00};
    // A third argument other than 0 adds a record of its own, D 3, after the time. The two changes
    // that follow are at the same time, so T and D are written once, before the first of them.
    zvxTimeAdvance(f, 70000, 3);
    EXPECT_EQ(zvxWrtRegLogValue(r, 0, v2), 0);
    EXPECT_EQ(zvxWrtRegLogValue(r, 0, v3), 0);
    std::vector<std::string> p = pending();
    // Guards the subtraction from p.end() below, which would be out of range with fewer than four
    // records.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(p.end() - 4, p.end()),
              (std::vector<std::string>{"T 70000", "D 3", "E 1 f2 0000005b", "E 1 f4 0000005b 00000000"}));
    // Mode 2 stops logging with record 24; a bad mode keeps the stored value.
    EXPECT_EQ(zvxWrtRegLogValue(r, 2, v3), 0);
    EXPECT_EQ(pending().back(), "endlog 1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtRegLogValue(r, 7, v1), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal flag in zvxWrtRegLogValue: 7"),
              std::string::npos);
}

// The third argument counts when times are compared: after (100, 2) a call with (100, 0) is a step
// back although the first number is equal. Such a call warns and leaves the time as it was.
TEST_F(WriterFile, BackwardsTimeWarnsTenTimes)
{
    ZvxObj* x = zvxWrtCreateVerilogSignal(top, "x", zvxWrtTypeVerilogReal(f), nullptr);
    zvxTimeAdvance(f, 100, 2);
    EXPECT_EQ(zvxWrtRealSetValue(x, 1, 0, 1.0), 0);
    testing::internal::CaptureStderr();
    // Twelve calls are two more than the ten warnings allowed, so the limit is reached within this
    // loop even if no earlier test has used up any of it.
    for (int i = 0; i < 12; ++i)
        zvxTimeAdvance(f, 100, 0);
    std::string err = testing::internal::GetCapturedStderr();
    size_t count = 0;
    // Each search starts one character after the last hit, otherwise find would return the same
    // place for ever.
    for (size_t at = err.find("zvxTimeAdvance: time moved backwards"); at != std::string::npos;
         at = err.find("zvxTimeAdvance: time moved backwards", at + 1))
        ++count;
    // The budget is process-wide: this test may be the first to spend it or not.
    EXPECT_LE(count, 10u);
    // A count of 0 means that earlier tests in the same process spent all ten warnings. The
    // closing note was then printed at that time and cannot be expected here.
    if (count > 0) {
        EXPECT_NE(err.find("Note: Further time moved backwards warnings will be suppressed."),
                  std::string::npos)
            << err;
    }
    // The time stayed: the next record is at 100+2 still (nothing new to write).
    EXPECT_EQ(zvxWrtRealSetValue(x, 0, 0, 2.0), 0);
    // 4000000000000000 is the IEEE 754 double 2.0 in hexadecimal.
    EXPECT_EQ(pending().back(), "E 1 f3 4000000000000000");
}

// One signal of each kind goes through its own setter into the same buffer. The four net bits take
// numbers 1 to 4, the real 5, the enum 6 and the event 7, and these are the numbers in the
// expected records.
TEST_F(WriterFile, NetsRealsEnumsAndEvents)
{
    ZvxObj* n = zvxWrtCreateVerilogSignal(top, "n", zvxWrtTypeNet(f, 3, 0, 0), nullptr);
    ZvxObj* x = zvxWrtCreateVerilogSignal(top, "x", zvxWrtTypeVerilogReal(f), nullptr);
    const char* lits[3] = {"IDLE", "RUN", "STOP"};
    ZvxObj* e = zvxWrtCreateSignal(top, "st", zvxWrtTypeEnum(f, 3, lits), 0, nullptr);
    ZvxObj* ev = zvxWrtCreateVerilogSignal(top, "ev", nullptr, nullptr);
    ASSERT_TRUE(n && x && e && ev);
    EXPECT_EQ(zvxWrtGetArchiveNumber(e, 0), 6u);
    EXPECT_EQ(zvxWrtNetSetValue(n, 1, 0, 0xd9), 0);
    EXPECT_EQ(zvxWrtNetSetValue(n, 0, 0, 0xd9), 0);  // scalars are written again
    // The third argument is the bit, counted from 0, so bit 3 has number 4. Mode 2 writes its
    // endlog record even though this bit was never started, and the byte given with it does not
    // appear.
    EXPECT_EQ(zvxWrtNetSetValue(n, 2, 3, 0x02), 0);
    EXPECT_EQ(zvxWrtNetSetValue(n, 0, 4, 0xd8), 1) << "bit position outside the net";
    EXPECT_EQ(zvxWrtRealSetValue(x, 1, 0, -2.25), 0);
    EXPECT_EQ(zvxWrtEnumSetValue(e, 1, 2), 0);
    EXPECT_EQ(zvxWrtEnumSetValue(e, 0, 1), 0);
    // A trigger writes a change record with a zero value at once; no S record has to come first.
    EXPECT_EQ(zvxWrtTriggerEvent(ev), 0);
    EXPECT_EQ(pending(), (std::vector<std::string>{"T 0", "prefix 7", "S 1 net d9", "E 1 net d9", "endlog 4",
                                                   "S 5 f3 c002000000000000", "S 6 f1 02", "E 6 f1 01",
                                                   "E 7 f3 0000000000000000"}));
    testing::internal::CaptureStderr();
    // The setter stores the value first and looks at the mode afterwards. The call therefore fails
    // with 1 and writes no record, yet the buffer already holds 9.5, as the copy below shows.
    EXPECT_EQ(zvxWrtRealSetValue(x, 5, 0, 9.5), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal flag in zvxWrtRealSetValue: 5"),
              std::string::npos);
    double stored = 0;
    std::memcpy(&stored, ObjAsValue(x)->valueBuffer, sizeof stored);
    EXPECT_EQ(stored, 9.5) << "a value stored before a bad mode stays";
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtEnumSetValue(e, 3, 0), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal mode in zvxWrtEnumSetValue: 3"),
              std::string::npos);
    EXPECT_EQ(zvxWrtRegSetValue(x, 0, 0, 0, 0), 1) << "a real has no value pair";
}

// A whole net set at once writes what the bit-by-bit calls write: same records in the same
// order, the same bits left out, the same refusal at the first bit outside the net.
TEST_F(WriterFile, NetBitsAtOnceMatchBitByBit)
{
    ZvxObj* a = zvxWrtCreateVerilogSignal(top, "a", zvxWrtTypeNet(f, 3, 0, 0), nullptr);
    ZvxObj* b = zvxWrtCreateVerilogSignal(top, "b", zvxWrtTypeNet(f, 3, 0, 0), nullptr);
    ASSERT_TRUE(a && b);
    // The comparison below depends on these numbers: a has 1 to 4 and b has 5 to 8, so b's records
    // become a's by taking 4 off.
    ASSERT_EQ(zvxWrtGetArchiveNumber(b, 0), 5u);
    // One call on the whole net: the mode, a byte for each bit from bit 0 up, whether unchanged
    // bits are left out, and the answer expected from both ways. The steps build on each other, as
    // changesOnly compares with what the step before left in the net. In the fourth step bits 0, 2
    // and 3 are written and bit 1 is left out before the fifth byte is refused.
    struct Step {
        int mode;
        std::vector<uint8_t> bytes;
        int changesOnly;
        int rc;
    } steps[] = {
        {1, {0xd8, 0xd9, 0x02, 0xdb}, 1, 0},        // a first value logs every bit
        {0, {0xd8, 0xd8, 0x02, 0xd9}, 1, 0},        // only bits 1 and 3 changed
        {0, {0xd8, 0xd8, 0x02, 0xd9}, 0, 0},        // every bit again
        {0, {0xb5, 0xd8, 0xd9, 0x02, 0xd8}, 1, 1},  // a fifth bit is outside the net
        {2, {0xd8, 0xd8, 0xd8, 0xd8}, 1, 0},        // stop logging
    };
    int64_t t = 0;
    for (const Step& s : steps) {
        // Each step has its own time, so the T record in the buffer marks where the step begins.
        zvxTimeAdvance(f, t += 10, 0);
        // Points at the net's live value and not at a copy. That is enough here, because each byte
        // is compared before the call that changes it, and no bit is visited twice.
        const uint8_t* cur = static_cast<const uint8_t*>(zvxWrtGetValueBuffer(a));
        ASSERT_NE(cur, nullptr);
        int expected = 0;
        // Rebuilds by hand what the whole-net call should do: it leaves out equal bytes only in
        // mode 0 with changesOnly set, and stops at the first refusal. The test i < 4 keeps the
        // fifth byte from being compared with a value the net does not have, so it reaches the
        // setter and is refused there.
        for (size_t i = 0; i < s.bytes.size() && expected == 0; ++i)
            if (!(s.changesOnly && s.mode == 0 && i < 4 && cur[i] == s.bytes[i]))
                expected = zvxWrtNetSetValue(a, s.mode, static_cast<int>(i), s.bytes[i]);
        EXPECT_EQ(expected, s.rc);
        // Everything before this size came from a, or from earlier steps, and everything after it
        // comes from b. The step's time record is on a's side, because a is driven first.
        const size_t split = pending().size();
        EXPECT_EQ(
            zvxWrtNetSetBits(b, s.mode, s.bytes.data(), static_cast<int>(s.bytes.size()), s.changesOnly),
            s.rc);
        std::vector<std::string> all = pending();
        std::vector<std::string> bitByBit(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split));
        std::vector<std::string> atOnce(all.begin() + static_cast<std::ptrdiff_t>(split), all.end());
        // Drop what came before this step from the bit-by-bit side: the records since the
        // last time record.
        auto since = std::find(bitByBit.rbegin(), bitByBit.rend(), "T " + std::to_string(t));
        // The search runs backwards to the latest T record. base() of a reverse iterator points
        // one place after the element found, so the erase takes away the time record too and
        // leaves a's records alone.
        ASSERT_NE(since, bitByBit.rend()) << t;
        bitByBit.erase(bitByBit.begin(), since.base());
        // b's archive numbers are a's plus 4.
        for (std::string& r : atOnce)
            for (int an = 5; an <= 8; ++an)
                for (const char* kind : {"S ", "E ", "endlog "}) {
                    // The trailing space keeps S 5 from matching a longer number such as 50. An
                    // endlog record ends with its number, so that one must match as a whole. Going
                    // up from 5 cannot shift a record twice, since the results 1 to 4 are below
                    // the range searched.
                    const std::string from =
                        kind + std::to_string(an) + (std::string(kind) == "endlog " ? "" : " ");
                    if (r.rfind(from, 0) == 0 && (std::string(kind) != "endlog " || r == from))
                        r = kind + std::to_string(an - 4) +
                            r.substr(from.size() - (std::string(kind) == "endlog " ? 0 : 1));
                }
        EXPECT_EQ(atOnce, bitByBit) << "time " << t;
        EXPECT_EQ(std::memcmp(zvxWrtGetValueBuffer(a), zvxWrtGetValueBuffer(b), 4), 0) << "time " << t;
    }
    EXPECT_EQ(zvxWrtNetSetBits(b, 0, nullptr, 4, 0), 1);
    EXPECT_EQ(zvxWrtNetSetBits(b, 0, nullptr, 0, 0), 0) << "nothing to set";
}

// A net's handle logs its changes as zvxWrtNetSetBits does with changesOnly: a twin net
// driven by the general call writes the same records (its archive numbers shifted), keeps
// the same value and gets the same answers, also for a bit that takes another symbol's
// archive number after the handle was made (through zvxWrtSetArchiveNumber or the array
// handed out) and for texts longer or shorter than the net.
TEST_F(WriterFile, NetHandleMatchesTheGeneralCall)
{
    ZvxObj* g = zvxWrtCreateVerilogSignal(top, "g", zvxWrtTypeNet(f, 11, 0, 0), nullptr);
    ZvxObj* h = zvxWrtCreateVerilogSignal(top, "h", zvxWrtTypeNet(f, 11, 0, 0), nullptr);
    ZvxObj* s = zvxWrtCreateVerilogSignal(top, "s", zvxWrtTypeNet(f, 7, 0, 0), nullptr);
    ZvxObj* x = zvxWrtCreateVerilogSignal(top, "x", zvxWrtTypeVerilogReal(f), nullptr);
    ASSERT_TRUE(g && h && s && x);
    const int width = 12;
    // The nets are 12 bits wide, so g has 1 to 12 and h has 13 to 24; s follows with 25 to 32. No
    // number of s falls into h's run, and asG relies on that.
    const uint32_t gFirst = zvxWrtGetArchiveNumber(g, 0);
    const uint32_t hFirst = zvxWrtGetArchiveNumber(h, 0);
    ASSERT_NE(gFirst, hFirst);

    // Symbols the handle refuses: the general call answers for them.
    ZvxNetHandle none;
    // A refused symbol leaves sym null in the handle, and a change through such a handle answers 1
    // and does not crash. The null symbol is reported under the name of zvxWrtNetSetValue, the
    // same text the general setter is tied to.
    EXPECT_EQ(zvxWrtNetHandleMake(x, &none), 1);
    EXPECT_EQ(none.sym, nullptr);
    EXPECT_EQ(zvxWrtNetSetChanges(&none, nullptr, 0), 1);
    EXPECT_EQ(zvxWrtNetHandleMake(nullptr, &none), 1);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtNetSetValue: NULL argument: symbol");
    EXPECT_EQ(zvxWrtNetSetChanges(nullptr, nullptr, 0), 1);

    const std::vector<uint8_t> first(width, 0xd8);
    // Both nets start logging with the same value before the handle is made, so the loop below
    // needs changes in mode 0 only.
    ASSERT_EQ(zvxWrtNetSetBits(g, 1, first.data(), width, 0), 0);
    ASSERT_EQ(zvxWrtNetSetBits(h, 1, first.data(), width, 0), 0);
    ZvxNetHandle handle;
    ASSERT_EQ(zvxWrtNetHandleMake(h, &handle), 0);
    EXPECT_EQ(handle.sym, h);

    // h's records with g's archive numbers: what g's general call writes (the time
    // record goes with the step's first change, whichever net has it).
    auto asG = [&](std::vector<std::string> recs) {
        // Time records are dropped because only the net driven first gets one, and in this test
        // that is usually g.
        recs.erase(std::remove_if(recs.begin(), recs.end(),
                                  [](const std::string& r) { return r.rfind("T ", 0) == 0; }),
                   recs.end());
        for (std::string& r : recs) {
            const size_t sp = r.find(' ');
            if (sp == std::string::npos || !(r[0] == 'S' || r[0] == 'E' || r.rfind("endlog", 0) == 0))
                continue;
            const size_t end = r.find(' ', sp + 1);
            const auto an = static_cast<uint32_t>(std::stoul(r.substr(sp + 1, end - sp - 1)));
            // Only numbers in h's own run are shifted: 15 becomes 15 - 13 + 1 = 3. Bits that were
            // given a number of s carry the same number in both nets and must stay as they are.
            if (an >= hFirst && an < hFirst + width)
                r = r.substr(0, sp + 1) + std::to_string(an - hFirst + gFirst) +
                    (end == std::string::npos ? "" : r.substr(end));
        }
        return recs;
    };
    // A fixed seed gives the same changes in every run, so a failing step can be repeated. The
    // draw uses the upper bits, since the low bits of such a generator repeat after a short
    // period.
    uint64_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    const uint8_t letters[] = {0xd8, 0xd9, 0xdb, 0x02, 0xb5, 0xb4};
    std::vector<uint8_t> bytes(width, 0xd8);
    for (int step = 1; step <= 60; ++step) {
        // The array is changed behind the handle's back: no writer call tells it that bit 5 now
        // has number 26. Steps 10 to 29 use the handle made before the change, and from step 30 a
        // handle made with the scattered numbers is tried as well.
        if (step == 10) {
            // Bit 5 of both nets written through the array handed out (the handle was made
            // with the numbers in a run; from here it reads them again).
            zvxWrtGetArchiveNumberArray(g)[5] = zvxWrtGetArchiveNumber(s, 1);
            zvxWrtGetArchiveNumberArray(h)[5] = zvxWrtGetArchiveNumber(s, 1);
        }
        if (step == 30) {
            ASSERT_EQ(zvxWrtNetHandleMake(h, &handle), 0) << "numbers no longer in a run";
        }
        if (step == 20) {
            // Bit 2 of both nets takes s's bit 5 from here on (an alias sharing it).
            ASSERT_EQ(zvxWrtSetArchiveNumber(g, 2, zvxWrtGetArchiveNumber(s, 5)), 0);
            ASSERT_EQ(zvxWrtSetArchiveNumber(h, 2, zvxWrtGetArchiveNumber(s, 5)), 0);
        }
        zvxTimeAdvance(f, step * 10, 0);
        for (int k = 0; k < width; ++k)
            if (next(3) == 0)
                bytes[static_cast<size_t>(k)] = letters[next(sizeof letters)];
        // Every seventh step passes 13 bytes, one more than the net has, other fifth steps only 3,
        // and the rest all 12; step 35 counts as a seventh. After a short text the changes not
        // taken stay in bytes and are offered again at the next full step, where they still differ
        // from the net.
        const int count = step % 7 == 0 ? width + 1 : step % 5 == 0 ? 3 : width;
        std::vector<uint8_t> text(bytes);
        text.resize(static_cast<size_t>(count), 0xd9);
        // Two sizes cut the buffer into three parts: the records before this step, g's records up
        // to mid, and h's from mid to the end. This holds only while nothing is sent from the
        // buffer in between.
        const size_t before = pending().size();
        const int rcG = zvxWrtNetSetBits(g, 0, text.data(), count, 1);
        const size_t mid = pending().size();
        const int rcH = zvxWrtNetSetChanges(&handle, text.data(), count);
        const std::vector<std::string> all = pending();
        EXPECT_EQ(rcH, rcG) << "step " << step;
        // The 13th byte is refused only after the twelve inside the net were taken, so the records
        // and values must agree on these steps too.
        EXPECT_EQ(rcG, count > width ? 1 : 0);
        const std::vector<std::string> general =
            asG(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.begin() + static_cast<std::ptrdiff_t>(mid)));
        const std::vector<std::string> viaHandle(all.begin() + static_cast<std::ptrdiff_t>(mid), all.end());
        EXPECT_EQ(asG(viaHandle), general) << "step " << step;
        EXPECT_EQ(std::memcmp(zvxWrtGetValueBuffer(g), zvxWrtGetValueBuffer(h), width), 0) << "step " << step;
        // The signal table's cell of each bit holds the bit's value too (bit 2's shared
        // cell only what was written through it since).
        const auto* hv = static_cast<const uint8_t*>(zvxWrtGetValueBuffer(h));
        for (int k = 0; k < width; ++k) {
            if ((k == 2 && step >= 20) || (k == 5 && step >= 10))
                continue;
            const ZvxSignalEntry* e = zvxiSignalAt(zvxWrtGetArchiveNumber(h, k));
            ASSERT_TRUE(e && e->value) << k;
            EXPECT_EQ(*static_cast<const uint8_t*>(e->value), hv[k]) << "step " << step << " bit " << k;
        }
    }
    EXPECT_EQ(zvxWrtNetSetChanges(&handle, nullptr, 4), 1);
    EXPECT_EQ(zvxWrtNetSetChanges(&handle, nullptr, 0), 0) << "nothing to set";
}

// Nets whose archive numbers run up (as they are made) or down (an alias taking another
// net's bits in reverse order), each bit with its own cell: their handles take the changed
// bits in groups, and write what the general call writes bit by bit. Dense and sparse
// changes (bits far apart have wider distances), bytes without a net record of their own,
// texts shorter and longer than the net, widths that end in a part of a group (its last
// group overlaps the one before by one to fifteen bits), and enough records for many buffer
// flushes (a group that overran the room it checked for would move them); the cells go into the file
// now and then with every value logged, and the answers, values and cells are compared too.
// Both loops, sixteen and 32 bytes at a time, where the processor has the wider one; and
// changes of only 0 and 1 given as their binary digits, which the handle takes as it would
// take their bytes.
TEST(ZvxWrtNetHandle, RunsWriteWhatTheGeneralCallWrites)
{
    char tmpl[] = "/tmp/zvxwruns.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The widths are chosen around the group of sixteen: 12 is less than one group, 16, 32 and 64
    // are whole groups, and 17 leaves one bit, so that its last group covers bits 1 to 16 and
    // overlaps the first by fifteen. A net marked down gets its numbers from a second net made
    // just for that.
    const struct {
        int width;
        bool down;
    } nets[] = {{12, false},  {16, false},  {17, false}, {23, false}, {32, false}, {40, false}, {64, false},
                {128, false}, {300, false}, {16, true},  {32, true},  {41, true},  {300, true}};
    // What one way of writing the file leaves to compare besides the file itself. The state takes
    // about 2820 bytes each time: a value and a cell for each of the 1410 bits of the 17 nets.
    struct Outcome {
        std::vector<int> answers;
        std::vector<uint8_t> state;  // values and cells, every few steps
        int digitsTaken = 0;         // changes given as digits
    };
    enum Way { kGeneral, kHandles, kDigits };
    // Writes one whole file by one way. It returns nothing and fills out instead, because the
    // ASSERT macros can only be used in a function that returns void. A failed ASSERT leaves just
    // this lambda, so the caller has to ask gtest whether something failed.
    auto write = [&](Way way, bool digitsOnly, Outcome& out) {
        const bool viaHandles = way != kGeneral;
        ZvxWrtFile* f = zvxWrtFileCreate((dir + "/t.zvx").c_str(), 9, 7);
        ASSERT_NE(f, nullptr);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", "rtl");
        ASSERT_NE(top, nullptr);
        struct Driven {
            ZvxObj* sym;
            int width;
            int step;
            ZvxNetHandle handle;
            std::vector<uint8_t> bytes;
        };
        std::vector<Driven> driven;
        auto make = [&](int width) {
            const std::string name = "n" + std::to_string(driven.size());
            ZvxObj* s =
                zvxWrtCreateVerilogSignal(top, name.c_str(), zvxWrtTypeNet(f, width - 1, 0, 0), nullptr);
            // The handle stays empty for now. It is made further down, when the numbers of the
            // reversed nets are final.
            driven.push_back({s, width, 1, {}, std::vector<uint8_t>(static_cast<size_t>(width), 0xd8)});
            return s;
        };
        for (const auto& n : nets) {
            ZvxObj* s = make(n.width);
            ASSERT_NE(s, nullptr);
            // The net borrows the numbers of a host of the same width, last one first: for 16
            // bits, bit 0 gets the host's bit 15 and bit 15 the host's bit 0. Both nets are driven
            // later and so write to the same cells. The host was added last, which puts the
            // reversed net at size() - 2.
            if (n.down) {
                ZvxObj* host = make(n.width);
                ASSERT_NE(host, nullptr);
                uint32_t* ans = zvxWrtGetArchiveNumberArray(s);
                for (int k = 0; k < n.width; ++k)
                    ans[k] = zvxWrtGetArchiveNumber(host, n.width - 1 - k);
                driven[driven.size() - 2].step = -1;
            }
        }
        for (Driven& d : driven) {
            ASSERT_EQ(zvxWrtNetSetBits(d.sym, 1, d.bytes.data(), d.width, 0), 0);
            if (viaHandles) {
                ASSERT_EQ(zvxWrtNetHandleMake(d.sym, &d.handle), 0);
                // Proves that the handle saw a run, 1 for numbers going up and -1 for going down.
                // Without it a handle that treated the bits one by one would pass the comparison
                // too.
                ASSERT_EQ(d.handle.step, d.step);
            }
        }
        // The seed is the same for each way and no draw depends on the way, so the runs make the
        // same changes as long as their nets hold the same values. A draw made in one way only
        // would shift all later ones and make the files differ.
        uint64_t seed = 0x51ed2701;
        auto next = [&seed](uint32_t n) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>((seed >> 33) % n);
        };
        const uint8_t letters[] = {0xd8, 0xd9, 0xdb, 0x02};
        // With digitsOnly just the first two letters, 0xd8 and 0xd9, are in use, and these are the
        // bytes that can be given as the digits 0 and 1.
        const uint32_t letterCount = digitsOnly ? 2 : 4;
        for (int t = 1; t <= 6000; ++t) {
            zvxTimeAdvance(f, int64_t{t} * 10, 0);
            for (Driven& d : driven) {
                // Of ten equally likely patterns, 0 leaves the net alone, 1 changes a few places,
                // 9 flips all bits, and the other seven flip about half of them.
                const uint32_t pattern = next(10);
                if (pattern == 0)
                    continue;
                // Another letter for bit k (now and then a byte without a net record).
                auto flip = [&](int k) {
                    uint8_t& b = d.bytes[static_cast<size_t>(k)];
                    const auto at =
                        static_cast<uint32_t>(std::find(letters, letters + letterCount, b) - letters);
                    // With four letters the step of 1 to 3 always lands on another one. With two
                    // letters a step of 2 comes back to the same byte, so the bit can stay
                    // unchanged. A byte not in the list gives at = letterCount, which the
                    // remainder brings back into range.
                    b = next(40) == 0 && !digitsOnly ? static_cast<uint8_t>(0xb4 + next(2))
                                                     : letters[(at + 1 + next(3)) % letterCount];
                };
                if (pattern == 1) {
                    // A few bits far apart, now and then with a run of sixteen after them.
                    for (uint32_t k = 1 + next(3); k > 0; --k)
                        flip(static_cast<int>(next(static_cast<uint32_t>(d.width))));
                    // The start is drawn below width - 16, so the sixteen bits always end inside
                    // the net. The draw depends on the width alone and is the same in each run.
                    if (d.width > 40 && next(2) == 0)
                        for (int k = 0, at = static_cast<int>(next(static_cast<uint32_t>(d.width - 16)));
                             k < 16; ++k)
                            flip(at + k);
                } else {
                    for (int k = 0; k < d.width; ++k)
                        if (pattern == 9 || next(2) == 0)
                            flip(k);
                }
                // Of fifteen draws, 0 gives a text of 1 up to the full width, 1 gives one to three
                // bytes too many, and the others exactly the width. The extra bytes are 0xd9,
                // filled in by the resize below.
                const uint32_t len = next(15);
                const int count = len == 0   ? 1 + static_cast<int>(next(static_cast<uint32_t>(d.width)))
                                  : len == 1 ? d.width + 1 + static_cast<int>(next(3))
                                             : d.width;
                std::vector<uint8_t> text(d.bytes);
                text.resize(static_cast<size_t>(count), 0xd9);
                int rc;
                if (way == kDigits &&
                    std::all_of(text.begin(), text.end(), [](uint8_t b) { return b == 0xd8 || b == 0xd9; })) {
                    // The digits are written like a binary number, with the highest bit first and
                    // bit 0 last, while the bytes start at bit 0. The bytes d9 d8 d8 give the text
                    // 001, as the lowest bit of each byte is its digit.
                    std::string digits;
                    for (size_t k = text.size(); k-- > 0;)
                        digits += static_cast<char>('0' + (text[k] & 1));
                    rc = zvxWrtNetSetDigitChanges(&d.handle, digits.data(), count);
                    ++out.digitsTaken;
                } else {
                    rc = viaHandles ? zvxWrtNetSetChanges(&d.handle, text.data(), count)
                                    : zvxWrtNetSetBits(d.sym, 0, text.data(), count, 1);
                }
                out.answers.push_back(rc);
                // The net holds what it took.
                const auto* cur = static_cast<const uint8_t*>(zvxWrtGetValueBuffer(d.sym));
                d.bytes.assign(cur, cur + d.width);
            }
            if (t % 97 == 0)
                zvxWrtLogAllValues(zvxWrtGetChannelId(f));
            // Reads both places where a bit's value is kept, the net's own buffer and the signal
            // table's cell, so that a way which updates only one of them is noticed.
            if (t % 10 == 0)
                for (const Driven& d : driven) {
                    const auto* cur = static_cast<const uint8_t*>(zvxWrtGetValueBuffer(d.sym));
                    out.state.insert(out.state.end(), cur, cur + d.width);
                    for (int k = 0; k < d.width; ++k) {
                        const ZvxSignalEntry* e = zvxiSignalAt(zvxWrtGetArchiveNumber(d.sym, k));
                        ASSERT_TRUE(e && e->value);
                        out.state.push_back(*static_cast<const uint8_t*>(e->value));
                    }
                }
        }
        ASSERT_EQ(zvxWrtFileClose(f, 60010), 0);
        if (way == kDigits) {
            // With 17 nets, 6000 steps and one skipped turn in ten, about 91800 calls are
            // expected. The check fails if the changes were mostly given as bytes and the digit
            // call hardly used.
            EXPECT_GT(out.digitsTaken, 10000) << "changes given as digits";
        }
    };
    // Each file is written by a child of this process as it is now: the ids of a file's
    // hierarchy depend on what the process wrote before.
    auto slurp = [](const std::string& path) {
        // A file that cannot be opened gives an empty string, which the caller's checks on the
        // report and the size then catch.
        std::string bytes;
        if (FILE* in = std::fopen(path.c_str(), "rb")) {
            char buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
                bytes.append(buf, n);
            std::fclose(in);
        }
        return bytes;
    };
    // The child's answers, values and cells, and its file.
    struct Written {
        std::string report;
        std::string bytes;
    };
    auto inChild = [&](Way way, bool digitsOnly, bool wide, Written& out) {
        const std::string name = dir + "/" + std::to_string(way) + std::to_string(wide);
        // A child inherits what is still in the stdio buffers and would print it a second time
        // when it flushes them itself.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The variable and the choice of loop are set in the child, before its file is
            // created, so neither changes the parent or the children that follow.
            setenv("QZT_ZVX_LIVE_UPDATE_INTERVAL", "0", 1);
            zvxiNetRunsWide(wide ? 1 : 0);
            Outcome o;
            write(way, digitsOnly, o);
            FILE* rep = std::fopen((name + ".state").c_str(), "wb");
            if (!rep)
                _exit(91);
            std::fwrite(o.answers.data(), sizeof(int), o.answers.size(), rep);
            std::fwrite(o.state.data(), 1, o.state.size(), rep);
            std::fclose(rep);
            // _exit ends the child without the exit handlers and the gtest summary, which belong
            // to the parent. The status is 1 when a check failed or the file could not be renamed;
            // HasFailure also counts failures the parent had before the fork. The rename frees the
            // name t.zvx for the next child.
            _exit(testing::Test::HasFailure() ||
                  std::rename((dir + "/t.zvx").c_str(), (name + ".zvx").c_str()) != 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writing child failed";
        out.report = slurp(name + ".state");
        out.bytes = slurp(name + ".zvx");
    };
    if (!zvxiNetRunsWide(-1))
        std::printf("note: no 32-byte instructions here; both loops are the sixteen-byte one\n");
    for (const bool digitsOnly : {false, true}) {
        // The general way is written anew for each set of letters, because the set decides which
        // changes are drawn. The second round reuses the file names of the first, whose contents
        // are already in memory.
        Written general;
        inChild(kGeneral, digitsOnly, false, general);
        ASSERT_FALSE(general.report.empty());
        ASSERT_GT(general.bytes.size(), 2u << 20) << "records for many buffers";
        for (const Way way : {kHandles, kDigits}) {
            // Four letters include bytes that have no digit, so the digit way is compared only
            // where all changes are 0 or 1.
            if (way == kDigits && !digitsOnly)
                continue;
            for (const bool wide : {false, true}) {
                SCOPED_TRACE(std::string(way == kDigits ? "digits" : "bytes") +
                             (wide ? ", 32 at a time" : "") + (digitsOnly ? ", only 0 and 1" : ""));
                Written viaHandles;
                inChild(way, digitsOnly, wide, viaHandles);
                // Compared inside EXPECT_TRUE so that a failure prints the message alone;
                // EXPECT_EQ would print megabytes of bytes.
                EXPECT_TRUE(viaHandles.report == general.report) << "answers, values or cells differ";
                ASSERT_EQ(viaHandles.bytes.size(), general.bytes.size());
                // The first 128 bytes hold the process and the creation time.
                EXPECT_TRUE(viaHandles.bytes.compare(128, std::string::npos, general.bytes, 128,
                                                     std::string::npos) == 0)
                    << "the files differ";
            }
        }
    }
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// What the data channel's buffer held at each flush during a call, and at its end.
std::vector<std::vector<unsigned char>>* g_flushed = nullptr;
// Where the bytes of the current piece begin. The flush function receives only the channel, so
// this and the list of pieces are passed to it through globals.
unsigned char* g_flushFrom = nullptr;

// Takes the place of the channel's own flush: it keeps the bytes written since g_flushFrom as one
// piece, and moves the cursor back so that writing goes on in the same room. The previous number
// goes to 0, so the next record's distance is counted from 0. The test also calls it once itself,
// to collect what is left after the last flush.
void keepFlushed(ZvxWrtChannel* ch)
{
    g_flushed->emplace_back(g_flushFrom, ch->cursor);
    ch->cursor = g_flushFrom;
    ch->prevArchive = 0;
}

// A net's change of sixteen (or 40) bits through its handle flushes the channel at the
// records the general call flushes at, with the buffer's limit a few bytes either side of
// the group's records: every bit changed or all but the first, the group's first record at
// a distance of one, two or four bytes from the record before it; by both loops.
TEST_F(WriterFile, NetHandleGroupsNearTheBufferLimitFlushWhereTheGeneralCallFlushes)
{
    // The argument -1 only asks which loop is in use. The answer is kept so that the choice, which
    // holds for the whole process, can be put back after each comparison.
    const bool wideHere = zvxiNetRunsWide(-1);
    for (const int width : {16, 40}) {
        const std::string name = "n" + std::to_string(width);
        ZvxObj* net =
            zvxWrtCreateVerilogSignal(top, name.c_str(), zvxWrtTypeNet(f, width - 1, 0, 0), nullptr);
        ASSERT_NE(net, nullptr);
        ZvxNetHandle h;
        ASSERT_EQ(zvxWrtNetHandleMake(net, &h), 0);
        // A step of 1 means the numbers run up, the shape in which a handle takes changed bits in
        // groups.
        ASSERT_EQ(h.step, 1);
        ASSERT_NE(h.cellPage, nullptr);
        ZvxWrtChannel* ch = h.ch;
        ASSERT_EQ(ch, zvxWrtGetChannelId(f));
        std::vector<std::vector<unsigned char>> flushed;
        g_flushed = &flushed;
        const std::vector<uint8_t> before(static_cast<size_t>(width), 0xd8);
        // The pieces one call writes from the net at `before`, with `room` bytes before the
        // limit and the record before at `distance` below the net's first number.
        auto piecesOf = [&](bool viaHandle, int32_t distance, int room, const std::vector<uint8_t>& after) {
            // Puts the net back to its starting value with the channel's real flush and limit
            // still in place. Both ways thus start from the same net, and these records are not
            // part of the pieces.
            EXPECT_EQ(zvxWrtNetSetBits(net, 0, before.data(), width, 0), 0);
            auto* flush = ch->flush;
            unsigned char* limit = ch->limit;
            const int32_t prev = ch->prevArchive;
            flushed.clear();
            g_flushFrom = ch->cursor;
            ch->flush = keepFlushed;
            // Pretends that the buffer ends room bytes further on and that the last record
            // belonged to a number distance below the net's first. For the 16-bit net, which
            // starts at 1, a distance of 3 sets the previous number to -2.
            ch->limit = ch->cursor + room;
            ch->prevArchive = static_cast<int32_t>(zvxWrtGetArchiveNumber(net, 0)) - distance;
            const int rc = viaHandle ? zvxWrtNetSetChanges(&h, after.data(), width)
                                     : zvxWrtNetSetBits(net, 0, after.data(), width, 1);
            EXPECT_EQ(rc, 0);
            // Keeps the last piece and also puts the cursor back where the call began, so the
            // trial leaves nothing in the real buffer. It has to come before the three fields are
            // restored, because it sets prevArchive to 0.
            keepFlushed(ch);
            ch->flush = flush;
            ch->limit = limit;
            ch->prevArchive = prev;
            return flushed;
        };
        const uint8_t letters[] = {0xd9, 0xdb, 0x02};
        for (bool firstToo : {true, false}) {
            std::vector<uint8_t> after(static_cast<size_t>(width));
            // None of the three letters equals the starting 0xd8, so every bit changes except bit
            // 0 when firstToo is false. The first record is then for bit 1, one number further
            // away.
            for (size_t k = 0; k < after.size(); ++k)
                after[k] = k == 0 && !firstToo ? 0xd8 : letters[k % 3];
            for (int32_t distance : {3, 1000, 100000}) {
                // Tries each limit in steps of one byte, 20 to 64 for sixteen bits and 20 to 112
                // for forty, so that the limit falls at many places within and around the records.
                for (int room = 20; room <= 20 + 2 * width + 12; ++room) {
                    SCOPED_TRACE(std::to_string(width) + " bits, first bit changed " +
                                 std::to_string(firstToo) + ", distance " + std::to_string(distance) +
                                 ", room " + std::to_string(room));
                    const auto expected = piecesOf(false, distance, room, after);
                    ASSERT_FALSE(expected.empty());
                    for (const bool wide : {false, true}) {
                        zvxiNetRunsWide(wide ? 1 : 0);
                        EXPECT_EQ(piecesOf(true, distance, room, after), expected) << "wide " << wide;
                    }
                    zvxiNetRunsWide(wideHere ? 1 : 0);
                }
            }
        }
        // The global points at a vector local to this round of the loop and must not outlive it.
        g_flushed = nullptr;
    }
}

// Bits 99 to 0 are 100 bits, which fill four words of 32, the last with only four bits in use. The
// third argument of the setter is the word, so word 3 has archive number 4.
TEST_F(WriterFile, WideRegistersBySlice)
{
    ZvxObj* w = zvxWrtCreateVerilogSignal(top, "w", zvxWrtTypeReg(f, 99, 0), nullptr);
    ASSERT_EQ(zvxWrtGetSlotCount(w), 4);
    // Starting one word starts the whole register: the other three are logged with zeros. The same
    // call in mode 0 then writes nothing, and a new word 1 gives a single E record for number 2.
    EXPECT_EQ(zvxWrtRegSetValue(w, 1, 3, 0xf, 0x0), 0);
    EXPECT_EQ(zvxWrtRegSetValue(w, 0, 3, 0xf, 0x0), 0);
    EXPECT_EQ(zvxWrtRegSetValue(w, 0, 1, 0x1, 0x1), 0);
    EXPECT_EQ(zvxWrtRegSetValue(w, 0, 4, 0x1, 0x1), 1) << "word index outside the vector";
    EXPECT_EQ(zvxWrtRegSetValue(w, 0, -1, 0x1, 0x1), 1);
    EXPECT_EQ(pending(), (std::vector<std::string>{"T 0", "S 1 f4 00000000 00000000",
                                                   "S 2 f4 00000000 00000000", "S 3 f4 00000000 00000000",
                                                   "S 4 f4 0000000f 00000000", "E 2 f4 00000001 00000001"}));
}

TEST_F(WriterFile, DontCareObjects)
{
    ZvxObj* s = zvxWrtCreateVerilogSignal(top, "sig", zvxWrtTypeReg(f, 3, 0), nullptr);
    // The record is looked for in the table-of-contents channel, not in the data channel that
    // pending() decodes.
    ZvxWrtChannel* toc = f->toc;
    const unsigned char* before = toc->cursor;
    ZvxObj* dc = zvxWrtCreateDontCare(s);
    ASSERT_NE(dc, nullptr);
    EXPECT_STREQ(zvxWrtGetName(dc), "sig_MetaGlobalDontCare");
    // If the channel were sent in between, the cursor could fall behind the saved position and the
    // length below would wrap to a huge value.
    ASSERT_GE(toc->cursor, before);
    std::string rec(reinterpret_cast<const char*>(before), static_cast<size_t>(toc->cursor - before));
    // Each text is preceded by its length: 0a is 10 for Don't Care, 08 is 8 for /top/sig and 1b is
    // 27 for the full name of the new object. The literals are kept apart because the D of Don't
    // is a hexadecimal digit and would be read as part of the escape before it.
    const std::string want =
        std::string("\x42\x02\x0a") + "Don't Care" + "\x08/top/sig" + "\x1b" + "/top/sig_MetaGlobalDontCare";
    EXPECT_NE(rec.find(want), std::string::npos) << rec;
    EXPECT_EQ(zvxWrtCreateDontCare(nullptr), nullptr);
}

TEST(ZvxWrtClose, TableEmptiedAndNumbersRestart)
{
    char tmpl[] = "/tmp/zvxwclose.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/a.zvx";
    // Two rounds in one process on the same path: the second gets number 1 again only if closing
    // the first gave the numbers back. The 64-bit register takes numbers 1 and 2, and both table
    // entries must be gone after the close.
    for (int round = 0; round < 2; ++round) {
        ZvxWrtFile* f = zvxWrtFileCreate(path.c_str(), 9, 1);
        ASSERT_NE(f, nullptr);
        ZvxObj* s = zvxWrtCreateVerilogSignal(zvxWrtGetRoot(f), "s", zvxWrtTypeReg(f, 63, 0), nullptr);
        EXPECT_EQ(zvxWrtGetArchiveNumber(s, 0), 1u);
        const uint32_t v[4] = {1, 0, 2, 0};
        EXPECT_EQ(zvxWrtRegLogValue(s, 1, v), 0);
        EXPECT_EQ(zvxWrtFileFlush(f), 1);
        EXPECT_EQ(zvxWrtFileClose(f, 10), 0);
        EXPECT_EQ(zvxiSignalAt(1), nullptr);
        EXPECT_EQ(zvxiSignalAt(2), nullptr);
    }
    std::string cmd = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- SystemVerilog value ids and logging by type ------------------------------------------
std::vector<uint32_t> words(const ZvxWrtValueId* id, int n)
{
    // The data pointer has no type, so the words are copied out. The caller must not ask for more
    // words than the id's buffer holds, and an id made without a buffer cannot be passed.
    std::vector<uint32_t> w(static_cast<size_t>(n));
    std::memcpy(w.data(), id->data, sizeof(uint32_t) * static_cast<size_t>(n));
    return w;
}

TEST_F(WriterFile, SvValueIdsAndTheirChildren)
{
    type_desc* r8 = zvxWrtTypeReg(f, 7, 0);
    type_desc* r4 = zvxWrtTypeReg(f, 3, 0);
    type_desc* arr = zvxWrtTypeArray(f, 0, 2, r8);
    const char* names[2] = {"a", "b"};
    type_desc* mtypes[2] = {r4, zvxWrtTypeInteger(f, -8, 7)};
    type_desc* rec = zvxWrtTypeRecord(f, 2, names, mtypes);
    ASSERT_TRUE(r8 && r4 && arr && rec);

    EXPECT_EQ(zvxWrtCreateValueId(nullptr, 0), nullptr);
    // The flag 0x100 asks for an id without a buffer, so data is null. Such an id has a type but
    // cannot be logged, which the next test checks.
    ZvxWrtValueId* bare = zvxWrtCreateValueId(r8, 0x100);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->data, nullptr);
    EXPECT_EQ(zvxWrtValueIdSelf(bare), bare);
    zvxFree(bare);

    ZvxWrtValueId* a = zvxWrtCreateValueId(arr, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(words(a, 6), std::vector<uint32_t>(6, 0u)) << "a new buffer is zeroed";
    // The child points into its parent's buffer and has no copy of its own. An 8-bit register
    // takes an a-word and a b-word, 8 bytes, so element 1 starts at byte 8, and setting it changes
    // words 2 and 3 of the array.
    ZvxWrtValueId* e1 = zvxWrtGetChildValueId(a, 1);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->data, static_cast<unsigned char*>(a->data) + 8);
    EXPECT_EQ(e1->td, r8);
    EXPECT_EQ(e1->bitOffset, 0);
    // Only as many low bits as the type has are kept: 0x15a becomes 0x5a and 0x10f becomes 0x0f.
    zvxWrtSVIntegerSetValue(e1, 0, 0x15a, 0x10f);  // 8 bits taken
    EXPECT_EQ(words(a, 6), (std::vector<uint32_t>{0, 0, 0x5a, 0x0f, 0, 0}));

    ZvxWrtValueId* rv = zvxWrtCreateValueId(rec, 0);
    ZvxWrtValueId* mb = zvxWrtGetChildValueId(rv, 1);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->data, static_cast<unsigned char*>(rv->data) + rec->u.members[1].offset);

    // A packed child sits at a bit offset inside its parent's words.
    ZvxWrtValueId* whole = zvxWrtCreateValueId(r8, 0);
    // The id is built by hand with bit offset 4 over the other's buffer. The value a/1 is shifted
    // to a0/10 in the two words. The id lives on the stack and is not freed.
    ZvxWrtValueId nibble{r4, 4, whole->data};
    zvxWrtSVIntegerSetValue(&nibble, 0, 0xa, 0x1);
    EXPECT_EQ(words(whole, 2), (std::vector<uint32_t>{0xa0, 0x10}));
    const uint32_t vreg[2] = {0x3, 0x0};
    zvxWrtSVVregSetValue(&nibble, vreg);
    EXPECT_EQ(words(whole, 2), (std::vector<uint32_t>{0x30, 0x00}));

    // One refused call for each row. The lambdas capture nothing, as they must convert to a plain
    // function pointer, so the id comes in as an argument.
    struct Bad {
        const char* what;
        ZvxWrtValueId* (*call)(ZvxWrtValueId*);
        ZvxWrtValueId* arg;
        const char* message;
    };
    ZvxWrtValueId* intId = mb;
    const Bad bad[] = {
        {"index past the array", [](ZvxWrtValueId* v) { return zvxWrtGetChildValueId(v, 3); }, a,
         "Illegal value passed to zvxWrtGetChildValueId."},
        {"member past the record", [](ZvxWrtValueId* v) { return zvxWrtGetChildValueId(v, 2); }, rv,
         "Illegal value passed to zvxWrtGetChildValueId."},
        {"child of an integer", [](ZvxWrtValueId* v) { return zvxWrtGetChildValueId(v, 0); }, intId,
         "Illegal value passed to zvxWrtGetChildValueId."},
        {"null id", [](ZvxWrtValueId* v) { return zvxWrtGetChildValueId(v, 0); }, nullptr,
         "Illegal value passed to zvxWrtGetChildValueId."},
        {"integer words", [](ZvxWrtValueId* v) { return zvxWrtSVIntegerSetValue(v, 0, 1, 0); }, intId,
         "Illegal type passed to zvxWrtSVIntegerSetValue."},
        {"null integer id", [](ZvxWrtValueId* v) { return zvxWrtSVIntegerSetValue(v, 0, 1, 0); }, nullptr,
         "NULL value id passed to zvxWrtSVIntegerSetValue."},
        {"integer vreg", [](ZvxWrtValueId* v) { return zvxWrtSVVregSetValue(v, nullptr); }, intId,
         "Illegal value passed to zvxWrtSVVregSetValue."},
        {"null vreg id", [](ZvxWrtValueId* v) { return zvxWrtSVVregSetValue(v, nullptr); }, nullptr,
         "NULL value passed to zvxWrtSVVregSetValue."},
    };
    for (const Bad& b : bad) {
        testing::internal::CaptureStderr();
        ZvxWrtValueId* got = b.call(b.arg);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(b.message), std::string::npos) << b.what << ": " << err;
        // The label decides whether the result is checked as well, so rewording a label can add or
        // drop that check.
        if (std::strstr(b.what, "child")) {
            EXPECT_EQ(got, nullptr) << b.what;
        }
    }

    // Assignment: same kinds copy, other kinds and missing types are refused.
    ZvxWrtValueId* other = zvxWrtCreateValueId(r8, 0);
    // Copies the value and not the pointer's target into a new owner: other now holds e1's words
    // 5a and 0f in its own buffer. An integer cannot be assigned to a register, and the refusal
    // names the destination type.
    EXPECT_EQ(zvxWrtAssignValue(other, e1), 0);
    EXPECT_EQ(words(other, 2), (std::vector<uint32_t>{0x5a, 0x0f}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtAssignValue(other, mb), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Destination Type ("), std::string::npos);
    EXPECT_EQ(zvxWrtAssignValue(nullptr, other), 1);
    EXPECT_EQ(zvxLastErrorCode(), 3);
    for (ZvxWrtValueId* id : {e1, a, mb, rv, whole, other})
        zvxFree(id);
}

// Logs through value ids, where the writer itself compares with the value logged before. Nothing
// is written at time 10, since the value is equal and the alias is skipped, so the expected
// records go from T 0 straight to T 20.
TEST_F(WriterFile, SvLogValueComparesWithThePreviousValue)
{
    type_desc* r8 = zvxWrtTypeReg(f, 7, 0);
    ZvxObj* r = zvxWrtCreateVerilogSignal(top, "r", r8, nullptr);
    ZvxObj* alias = zvxWrtCreateSignalAlias(top, r, "ra", r8);
    ASSERT_TRUE(r && alias);
    ZvxWrtValueId* v = zvxWrtCreateSymbolValueId(r);
    ASSERT_NE(v, nullptr);
    zvxWrtSVIntegerSetValue(v, 0, 0x5a, 0);
    EXPECT_EQ(zvxWrtSVLogValue(r, 1, v), 0);
    zvxTimeAdvance(f, 10, 0);
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, v), 0) << "equal to the previous value: nothing";
    EXPECT_EQ(zvxWrtSVLogValue(alias, 0, v), 0) << "aliases are passed over";
    zvxWrtSVIntegerSetValue(v, 0, 0x5b, 0);
    zvxTimeAdvance(f, 20, 0);
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, v), 0);
    // Only the b-word changes here, so both words are written as f4, while the step before changed
    // the a-word alone and needed only f2. The time is still 20 and is not written again.
    zvxWrtSVIntegerSetValue(v, 0, 0x5b, 0x1);
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, v), 0);
    EXPECT_EQ(zvxWrtSVLogValue(r, 2, v), 0);
    zvxWrtSVIntegerSetValue(v, 0, 0x00, 0x0);
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, v), 0) << "stopped: a change is not logged";
    EXPECT_EQ(pending(),
              (std::vector<std::string>{"T 0", "S 1 f4 0000005a 00000000", "T 20", "E 1 f2 0000005b",
                                        "E 1 f4 0000005b 00000001", "endlog 1"}));
    zvxWrtSVIntegerSetValue(v, 0, 0x11, 0x0);
    testing::internal::CaptureStderr();
    // Unlike zvxWrtRegLogValue, this call answers 0 for an unknown mode and reports it only on
    // stderr.
    EXPECT_EQ(zvxWrtSVLogValue(r, 9, v), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal mode in zvxiWrtSymbolLogScalar: 9"),
              std::string::npos);

    // Refusals.
    ZvxWrtValueId* narrow = zvxWrtCreateValueId(zvxWrtTypeReg(f, 3, 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, narrow), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("do not agree"), std::string::npos);
    EXPECT_EQ(zvxWrtSVLogValue(nullptr, 0, v), 1);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtSVLogValue: NULL argument: symbolId");
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, nullptr), 1);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtSVLogValue: NULL argument: valueId");
    ZvxWrtValueId* empty = zvxWrtCreateValueId(r8, 0x100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtSVLogValue(r, 0, empty), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NULL value for type requiring a value."),
              std::string::npos);
    for (ZvxWrtValueId* id : {v, narrow, empty})
        zvxFree(id);
}

TEST_F(WriterFile, SvLogValueOfNetsAndRecords)
{
    type_desc* n4 = zvxWrtTypeNet(f, 3, 0, 0);
    ZvxObj* n = zvxWrtCreateVerilogSignal(top, "n", n4, nullptr);
    const char* names[2] = {"lo", "hi"};
    type_desc* r4 = zvxWrtTypeReg(f, 3, 0);
    type_desc* mtypes[2] = {zvxWrtTypeVerilogReal(f), r4};
    type_desc* rec = zvxWrtTypeRecord(f, 2, names, mtypes);
    ZvxObj* s = zvxWrtCreateSignal(top, "s", rec, 0, nullptr);
    ASSERT_TRUE(n && s);
    // The net takes one number for each of its four bits. The record gets one for each member, 5
    // for the real and 6 for the short register.
    EXPECT_EQ(zvxWrtGetArchiveNumber(n, 0), 1u);
    EXPECT_EQ(zvxWrtGetArchiveNumber(s, 0), 5u);

    // Net bytes in value order go to the numbers from the last to the first; in mode 0 only
    // the bits whose cell changed are written.
    ZvxWrtValueId* nv = zvxWrtCreateSymbolValueId(n);
    ASSERT_NE(nv, nullptr);
    // The first byte goes to number 4 and the last to number 1, so the 02 in second place shows up
    // as S 3. The second call changes just that byte and gives the single record E 3.
    std::memcpy(nv->data, "\x01\x02\x01\x01", 4);
    EXPECT_EQ(zvxWrtSVLogValue(n, 1, nv), 0);
    std::memcpy(nv->data, "\x01\x01\x01\x01", 4);
    EXPECT_EQ(zvxWrtSVLogValue(n, 0, nv), 0);

    ZvxWrtValueId* sv = zvxWrtCreateSymbolValueId(s);
    ASSERT_NE(sv, nullptr);
    const double half = 0.5;
    // The child shares the record's buffer, so copying 0.5 into it sets the first member of sv.
    // The second member is never set and is logged as the zeros of a new buffer.
    ZvxWrtValueId* lo = zvxWrtGetChildValueId(sv, 0);
    ASSERT_NE(lo, nullptr);
    std::memcpy(lo->data, &half, sizeof half);
    EXPECT_EQ(zvxWrtSVLogValue(s, 1, sv), 0);
    const std::vector<std::string> p = pending();
    EXPECT_EQ(p, (std::vector<std::string>{"T 0", "prefix 7", "S 4 f1 01", "prefix 7", "S 3 net 02",
                                           "prefix 7", "S 2 f1 01", "prefix 7", "S 1 f1 01", "E 3 f1 01",
                                           "S 5 f3 3fe0000000000000", "S 6 f4 00000000 00000000"}));
    zvxFree(lo);
    zvxFree(nv);
    zvxFree(sv);
}

// A value handle of a read file logs like an SV value id (the log optimiser's road).
TEST_F(WriterFile, ValueHandleOfAReadFileIsLogged)
{
    type_desc* r8 = zvxWrtTypeReg(f, 7, 0);
    ZvxObj* r = zvxWrtCreateVerilogSignal(top, "r", r8, nullptr);
    ASSERT_NE(r, nullptr);
    // Built by hand from a type and a pointer to the caller's words. The handle holds no value of
    // its own, so changing value[0] is enough for the next call to log 22.
    ZvxValueDesc desc{};
    desc.td = r8;
    uint32_t value[2] = {0x21, 0x0};
    ZvxValueId handle{};
    handle.valueDesc = &desc;
    handle.buffer = value;
    EXPECT_EQ(zvxWrtLogValueId(r, 1, &handle), 0);
    value[0] = 0x22;
    EXPECT_EQ(zvxWrtLogValueId(r, 0, &handle), 0);
    EXPECT_EQ(pending(), (std::vector<std::string>{"T 0", "S 1 f4 00000021 00000000", "E 1 f2 00000022"}));
    ZvxValueId noType{};
    noType.valueDesc = nullptr;
    // The cast is needed so that both list elements have the same type. A handle without a type
    // and no handle at all are refused with the same message.
    for (ZvxValueId* bad : {&noType, static_cast<ZvxValueId*>(nullptr)}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(zvxWrtLogValueId(r, 0, bad), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal valueId parameter."),
                  std::string::npos);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtLogValueId(nullptr, 0, &handle), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal symbolId parameter."), std::string::npos);
}

// A symbol's type in another file: the file's equal type when it has one, else the
// symbol's own descriptor (which stays with the file that owns it).
TEST_F(WriterFile, TypeOfSymbolAndChannelNumbers)
{
    ZvxObj* r = zvxWrtCreateVerilogSignal(top, "r", zvxWrtTypeReg(f, 7, 0), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(zvxWrtTypeOfSymbol(f, r), ObjGetValueDesc(r)->td);
    type_desc own{};
    td_init_vector(&own, TD_REG, 0, 7, 0);
    ZvxValueDesc desc{};
    desc.td = &own;
    // An object that belongs to no file, with its value descriptor swapped for one on the stack.
    // The descriptor ObjCreate made is kept in made and put back before ObjDestroyTree, so the
    // destroy meets its own descriptor and not the stack one.
    ZvxObj* foreign = ObjCreate(nullptr, const_cast<char*>("x"), 25, 0, ZVX_CLASS_SCALAR_SIGNAL);
    ZvxValueDesc* made = ObjAsValue(foreign)->valueDesc;
    ObjAsValue(foreign)->valueDesc = &desc;
    type_desc* mapped = zvxWrtTypeOfSymbol(f, foreign);
    EXPECT_EQ(mapped, ObjGetValueDesc(r)->td) << "the equal type of the file";
    // Bits 9 to 0 match no type made in this file, so the answer is now the address of own itself,
    // which is valid only as long as its owner keeps it.
    td_init_vector(&own, TD_REG, 0, 9, 0);
    EXPECT_EQ(zvxWrtTypeOfSymbol(f, foreign), &own) << "no equal type: the symbol's own";
    EXPECT_EQ(zvxWrtTypeOfSymbol(f, nullptr), nullptr);
    ObjAsValue(foreign)->valueDesc = made;
    ObjDestroyTree(foreign);

    ZvxWrtChannel* ch = zvxWrtGetChannelId(f);
    // The register r took number 1, so three more are 2, 3 and 4: the call returns the first of
    // them and the counter stands at the last. A null channel gets 0, which is never a valid
    // number.
    EXPECT_EQ(zvxiAllocChannelArchiveNumbers(ch, 3), 2);
    EXPECT_EQ(zvxiArchiveCounter(f), 4);
    EXPECT_EQ(zvxiAllocChannelArchiveNumbers(nullptr, 3), 0);
}

}  // namespace

// Whole-value and change-driven logging by type, and the signal table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_wsignals.h"
#include "zvx_test_channel.h"

namespace {

using ztest::TestChannel;
using Lines = std::vector<std::string>;

// Builds a TD_REG descriptor with bounds left to right. A value of this type is a run of 32-bit
// slices, each an a-word followed by its b-word, so reg(99, 0) takes four slices, or eight
// uint32_t words, in the buffers the tests allocate.
type_desc reg(int32_t left, int32_t right)
{
    type_desc t{};
    td_init_vector(&t, TD_REG, 0, left, right);
    return t;
}

TEST(ZvxLogValue, WholeValuesByKind)
{
    type_desc wide = reg(99, 0);
    // Words 2k and 2k+1 are the a-word and b-word of slice k. cur[0] is thus the a-word of slice 0
    // and cur[7] the b-word of slice 3, which is why 0000000f shows up in the second column of
    // record 13.
    std::vector<uint32_t> cur(8, 0), prev(8, 0);
    cur[0] = 1;
    cur[7] = 0xf;
    ZvxValuePair pair{cur.data(), prev.data()};
    type_desc real{};
    td_init_vector(&real, TD_REAL, 0, 1, 1);
    type_desc net{};
    td_init_vector(&net, TD_NET, 0, 0, 0);
    const char* lits[3] = {"a", "b", "c"};
    type_desc en{};
    td_init_enum(&en, 0, 1, 0, 2, 1, lits);
    const double d = 0.5;
    const unsigned char lit = 2, nv = 0xdb;
    TestChannel t;
    // The return value is the count of consecutive numbers the value took, which a caller needs to
    // place the next value. The 100-bit register takes 10 to 13 and returns 4, while the real, the
    // enum and the single net bit return 1.
    EXPECT_EQ(zvxiLogValue(&t.ch, 10, 2, &pair, &wide), 4);
    EXPECT_EQ(zvxiLogValue(&t.ch, 20, 3, &d, &real), 1);
    EXPECT_EQ(zvxiLogValue(&t.ch, 21, 1, &lit, &en), 1);
    EXPECT_EQ(zvxiLogValue(&t.ch, 22, 1, &nv, &net), 1);
    // A null value with a null type still takes one number and leaves an f0 record without data.
    EXPECT_EQ(zvxiLogValue(&t.ch, 23, 0, nullptr, nullptr), 1);
    EXPECT_EQ(t.records(),
              (Lines{"S 10 f4 00000001 00000000", "S 11 f4 00000000 00000000", "S 12 f4 00000000 00000000",
                     "S 13 f4 00000000 0000000f", "S 20 f3 3fe0000000000000", "S 21 f1 02", "prefix 7",
                     "S 22 net db", "S 23 f0 -"}));
    // A kind that cannot be logged returns 0, so it uses up no numbers. The 22 in the message is
    // the descriptor's kind, and stderr is captured so that the text can be checked.
    type_desc odd{};
    odd.kind = TD_VOID;
    odd.size = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxiLogValue(&t.ch, 30, 2, &lit, &odd), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal type to log_value: 22"),
              std::string::npos);
}

// Four-state slices: unchanged ones are skipped; a changed b-word takes format 4, a
// changed a-word alone format 2 (the b-plane stays as last logged).
TEST(ZvxLogValue, ChangeDrivenSlices)
{
    // Two slices: words 0 and 1 go out under number 1, words 2 and 3 under number 2.
    type_desc wide = reg(63, 0);
    uint32_t cur[4] = {1, 0, 2, 0}, prev[4] = {1, 0, 2, 0};
    ZvxValuePair pair{cur, prev};
    // The steps are cumulative, because each logged change is copied into prev and the next step
    // is compared with that. Step three changes only the b-word of slice 0 from 0 to 1, giving f4;
    // the last step repeats the same words with skip 0, so both slices are written although
    // nothing changed, and as f2 because their b-words match prev.
    struct Step {
        uint32_t words[4];
        int skip;
        Lines want;
    } steps[] = {
        {{1, 0, 2, 0}, 1, {}},
        {{3, 0, 2, 0}, 1, {"E 1 f2 00000003"}},
        {{3, 1, 2, 0}, 1, {"E 1 f4 00000003 00000001"}},
        {{3, 1, 7, 5}, 1, {"E 2 f4 00000007 00000005"}},
        {{3, 1, 7, 5}, 0, {"E 1 f2 00000003", "E 2 f2 00000007"}},
    };
    for (const Step& s : steps) {
        // A new channel for each step keeps the records apart, while cur and prev live outside the
        // loop and carry the state onward.
        TestChannel t;
        std::memcpy(cur, s.words, sizeof cur);
        zvxiLogEvent(&t.ch, 1, 2, &pair, &wide, 0, s.skip);
        EXPECT_EQ(t.records(), s.want);
        EXPECT_EQ(0, std::memcmp(cur, prev, sizeof cur)) << "the previous image follows the logged one";
    }
    zvxiSetSkipUnchanged(1);
    EXPECT_EQ(zvxiGetSkipUnchanged(), 1);
}

TEST(ZvxLogValue, ArraysAndRecords)
{
    // The three elements of the array 0 to 2 take numbers 4, 5 and 6. Changing cur[1] to 60 must
    // therefore give one event, at 4 + 1 = 5, with value 0x3c.
    type_desc word{};
    td_init_scalar(&word, 0, 4, 0, 1000, 1);
    type_desc arr{};
    td_init_array(&arr, 0, 0, 2, 1, &word);
    int32_t cur[3] = {5, 6, 7}, prev[3] = {5, 6, 7};
    ZvxValuePair pair{cur, prev};
    TestChannel t;
    EXPECT_EQ(zvxiLogValue(&t.ch, 4, 2, &pair, &arr), 3);
    cur[1] = 60;
    zvxiLogEvent(&t.ch, 4, 2, &pair, &arr, 0, 1);
    EXPECT_EQ(t.records(),
              (Lines{"S 4 f2 00000005", "S 5 f2 00000006", "S 6 f2 00000007", "E 5 f2 0000003c"}));
    EXPECT_EQ(prev[1], 60);

    // A record of a scalar and a 40-bit vector: members at consecutive numbers.
    type_desc vec = reg(39, 0);
    // The offsets start as 0 and are filled in by td_init_vhdl_record, so the buffers can be sized
    // from rec.size and written through members[i].offset only after that call.
    td_member members[2] = {{"n", 0, &word, 0, 0}, {"v", 0, &vec, 0, 0}};
    type_desc rec{};
    td_init_vhdl_record(&rec, 0, 2, members);
    std::vector<unsigned char> rc(static_cast<size_t>(rec.size), 0), rp(static_cast<size_t>(rec.size), 0);
    int32_t n = 9;
    std::memcpy(rc.data() + members[0].offset, &n, 4);
    // The 40-bit vector needs two slices, so v holds a0, b0, a1, b1. With the scalar at number 1,
    // the slices fall on 2 and 3, and the record takes three numbers in total.
    uint32_t v[4] = {0xff, 0, 0x1, 0};
    std::memcpy(rc.data() + members[1].offset, v, sizeof v);
    ZvxValuePair rpair{rc.data(), rp.data()};
    TestChannel u;
    EXPECT_EQ(zvxiLogValue(&u.ch, 1, 2, &rpair, &rec), 3);
    EXPECT_EQ(u.records(),
              (Lines{"S 1 f2 00000009", "S 2 f4 000000ff 00000000", "S 3 f4 00000001 00000000"}));
    TestChannel w;
    // Making the previous image equal to the current one first leaves v[2], the a-word of the
    // second slice, as the sole difference. The event lands on number 3, past the scalar and the
    // first slice, and is f2 since the b-word is the same.
    std::memcpy(rp.data(), rc.data(), rc.size());
    v[2] = 0x3;
    std::memcpy(rc.data() + members[1].offset, v, sizeof v);
    zvxiLogEvent(&w.ch, 1, 2, &rpair, &rec, 0, 1);
    EXPECT_EQ(w.records(), (Lines{"E 3 f2 00000003"}));
}

TEST(ZvxLogValue, PendingTimeFirst)
{
    TestChannel t;
    // With the flag set, the first event makes the channel write curTime before its own record, so
    // a reader knows the time the change belongs to.
    t.ch.flags |= ZVXC_TIME_PENDING;
    t.ch.curTime = 5;
    const unsigned char b = 1;
    zvxiLogEvent(&t.ch, 3, 1, &b, nullptr, 0, 1);
    EXPECT_EQ(t.records(), (Lines{"T 5", "E 3 f1 01"}));
}

TEST(ZvxSignalTable, RegistrationByKind)
{
    // The table is shared by the whole process rather than owned by a channel, so the test empties
    // it before counting on particular slots being free.
    zvxiSignalTableClear();
    TestChannel t;
    type_desc wide = reg(99, 0);
    std::vector<uint32_t> cur(8, 0), prev(8, 0);
    ZvxValuePair pair{cur.data(), prev.data()};
    const uint32_t an[4] = {1, 2, 3, 4};
    // A vector gets one entry covering all its numbers: slots 1 to 4 point to the same e, with
    // first 1 and count 4.
    ZvxSignalEntry* e = zvxiRegisterSignal(&t.ch, &wide, 1, an, 4, &pair, "/w");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->first, 1);
    EXPECT_EQ(e->count, 4);
    EXPECT_EQ(e->format, 2);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(zvxiSignalAt(i), e);

    type_desc net{};
    td_init_vector(&net, TD_NET, 0, 2, 0);
    const uint32_t nan[3] = {10, 11, 12};
    unsigned char bytes[3] = {0xd8, 0xd9, 0x02};
    // Unlike the register, a net gets a separate entry per bit, each with count 1. With order 0
    // the walk begins at the last number, so the entry returned is the one for 12.
    ZvxSignalEntry* first = zvxiRegisterSignal(&t.ch, &net, 0, nan, 3, bytes, "/n");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->first, 12) << "order 0 walks a net's numbers from the last";
    for (int a = 10; a <= 12; ++a) {
        ASSERT_NE(zvxiSignalAt(a), nullptr);
        EXPECT_EQ(zvxiSignalAt(a)->count, 1);
        EXPECT_EQ(zvxiSignalAt(a)->format, 1);
    }
    // Slots 10 to 12 are already taken, so no new entries replace them. Order 1 begins at the
    // first number, hence the existing entry at 10 comes back.
    EXPECT_EQ(zvxiRegisterSignal(&t.ch, &net, 1, nan, 3, bytes, "/n2"), zvxiSignalAt(10))
        << "bits are reused";

    // Far numbers grow the table by doubling; an occupied slot keeps its entry.
    type_desc real{};
    td_init_vector(&real, TD_REAL, 0, 1, 1);
    double d = 1;
    const uint32_t far[1] = {5000};
    ZvxSignalEntry* r = zvxiRegisterSignal(&t.ch, &real, 1, far, 1, &d, "/r");
    const int64_t grown = zvxiSignalTableSize();
    EXPECT_GT(grown, 5000);
    // A power of two shares no bit with the number below it, as in 8192 & 8191 == 0, so this holds
    // for a size reached by doubling from a power of two.
    EXPECT_EQ(grown & (grown - 1), 0) << "grown by doubling";
    EXPECT_EQ(r->format, 3);
    const uint32_t again[1] = {1};
    zvxiRegisterSignal(&t.ch, &real, 1, again, 1, &d, "/r2");
    EXPECT_EQ(zvxiSignalAt(1), e);

    // The kind is refused with a null result and a message carrying the kind number and the signal
    // name.
    type_desc file{};
    file.kind = TD_FILE;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxiRegisterSignal(&t.ch, &file, 1, far, 1, &d, "/f"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("zvxman cannot optimize signal (type=8): /f"),
              std::string::npos);

    // The call receives just the channel, so what it logs comes from what registration recorded.
    // The registered values pair, bytes and d are still in scope here.
    zvxiSignalTableLogAll(&t.ch);
    Lines recs = t.records();
    ASSERT_GE(recs.size(), 4u);
    EXPECT_EQ(recs[0], "S 1 f4 00000000 00000000") << "archive-number order, each entry once per slot";

    zvxiSignalTableClear();
    EXPECT_EQ(zvxiSignalAt(1), nullptr);
    EXPECT_EQ(zvxiSignalAt(5000), nullptr);
    EXPECT_EQ(zvxiSignalTableSize(), grown) << "emptied, not shrunk";
}

// A memory logs only the element holding the byte offset; vectors of a memory go per slice
// whatever their size.
TEST(ZvxLogValue, MemoryElementAtAnOffset)
{
    type_desc word = reg(7, 0);  // 8 bytes, two words per element
    type_desc mem{};
    // Four elements of 8 bytes make 32 bytes, so valid offsets run from 0 to 31. Offset 16 is
    // element 16 / 8 = 2, logged under 10 + 2 = 12, with its words at cur[4] and cur[5].
    td_init_array(&mem, 0, 0, 3, 1, &word);
    std::vector<uint32_t> cur(8, 0), prev(8, 0);
    ZvxValuePair pair{cur.data(), prev.data()};
    struct Row {
        const char* what;
        int64_t offset;
        uint32_t a, b;
        Lines expect;
    };
    // Row order matters, since cur and prev persist between rows: the second row is f4 because its
    // b-word differs from what the first one logged, and the third is silent because it repeats
    // the second.
    const Row rows[] = {
        {"element 2 a-word", 16, 0x12, 0, {"E 12 f2 00000012"}},
        {"element 2 b-word", 16, 0x12, 1, {"E 12 f4 00000012 00000001"}},
        {"unchanged", 16, 0x12, 1, {}},
        {"element 0", 0, 0x3, 0, {"E 10 f2 00000003"}},
        {"offset past the memory", 32, 0x9, 0, {}},
        {"negative offset", -8, 0x9, 0, {}},
    };
    for (const Row& r : rows) {
        TestChannel t;
        const int64_t j = r.offset >= 0 && r.offset < 32 ? r.offset / 8 : 0;
        // For offsets 32 and -8 there is no element to write, so cur is left alone and only the
        // logging call sees the offset.
        if (r.offset >= 0 && r.offset < 32) {
            cur[static_cast<size_t>(2 * j)] = r.a;
            cur[static_cast<size_t>(2 * j + 1)] = r.b;
        }
        zvxiLogEventPembryMem(&t.ch, 10, 2, &pair, &mem, r.offset);
        EXPECT_EQ(t.records(), r.expect) << r.what;
    }
    // A small register outside a memory still goes per slice: one format-4 record.
    type_desc small = reg(3, 0);
    uint32_t sc[2] = {0x5, 0x2}, sp[2] = {0, 0};
    ZvxValuePair sPair{sc, sp};
    TestChannel t;
    zvxiLogEventPembryMem(&t.ch, 3, 1, &sPair, &small, 0);
    type_desc odd{};
    odd.kind = TD_VOID;
    odd.size = 4;
    testing::internal::CaptureStderr();
    zvxiLogEventPembryMem(&t.ch, 4, 1, &sPair, &odd, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal signal kind to zvxiLogEventPembryMem: 22"),
              std::string::npos);
    EXPECT_EQ(t.records(), (Lines{"E 3 f4 00000005 00000002"}));
}

// Element lists: flagged items at consecutive numbers; a signed 16-bit value widened. A C
// container only partly in use writes its limit first and then marks what it wrote.
TEST(ZvxLogValue, ElementLists)
{
    const uint32_t one = 1, two = 2;
    const int16_t minus = -3;
    // The first field holds flag bits: 0x1 selects an item, and 0x2 makes its value a signed
    // 16-bit one, so -3 is sign-extended to fffffffd. The unselected middle item writes nothing
    // but still uses up number 21.
    ZvxLogItem items[3] = {{1, 2, &one}, {0, 2, &two}, {3, 2, &minus}};
    TestChannel t;
    zvxiLogItemList(&t.ch, 20, 0, nullptr, nullptr, items, 3);
    zvxiLogItemListChange(&t.ch, 20, 0, nullptr, nullptr, items, 3);
    EXPECT_EQ(t.records(),
              (Lines{"S 20 f2 00000001", "S 22 f2 fffffffd", "E 20 f2 00000001", "E 22 f2 fffffffd"}));

    type_desc elem{};
    td_init_scalar(&elem, 0, 4, 0, 1000, 1);
    type_desc box{};
    td_init_array(&box, 0, 0, 3, 1, &elem);
    box.flags |= 0x2101;  // C container, only a first part in use
    ASSERT_TRUE(td_is_c_type(&box));
    // The logging calls are handed holder.data, not the count, so used has to sit directly before
    // data for the part in use to be found.
    struct {
        int32_t used;
        int32_t data[4];
    } holder{2, {7, 8, 9, 10}};
    ZvxLogItem list[4] = {
        {1, 2, &holder.data[0]}, {1, 2, &holder.data[1]}, {1, 2, &holder.data[2]}, {1, 2, &holder.data[3]}};
    TestChannel u;
    // The limit is the first number plus the elements in use, 40 + 2 = 42 or 0x2a, and is written
    // under the number after the four items, 44. Items numbered below it are logged and get the
    // 0x8 mark in list, which the later calls depend on.
    zvxiLogItemListChange(&u.ch, 40, 0, holder.data, &box, list, 4);
    EXPECT_EQ(u.records(), (Lines{"E 44 f2 0000002a", "E 40 f2 00000007", "E 41 f2 00000008"}));
    EXPECT_EQ(list[0].flags & 0x8, 0x8);
    EXPECT_EQ(list[2].flags & 0x8, 0);
    // The container shrinks to 1: the item at 41 is above the limit now and was marked.
    holder.used = 1;
    TestChannel v;
    // Now the limit is 41. Item 41 is written one last time because it carries the mark, which is
    // then cleared; items 42 and 43 were never marked and stay silent.
    zvxiLogItemListChange(&v.ch, 40, 0, holder.data, &box, list, 4);
    EXPECT_EQ(v.records(), (Lines{"E 44 f2 00000029", "E 40 f2 00000007", "E 41 f2 00000008"}));
    EXPECT_EQ(list[1].flags & 0x8, 0);
    // The full-record form also writes the unmarked items above the limit.
    TestChannel w;
    zvxiLogItemList(&w.ch, 40, 0, holder.data, &box, list, 4);
    EXPECT_EQ(w.records(), (Lines{"S 44 f2 00000029", "S 40 f2 00000007", "S 41 f2 00000008",
                                  "S 42 f2 00000009", "S 43 f2 0000000a"}));
    // A container without elements (high below low): the limit is the first number itself.
    type_desc none{};
    td_init_array(&none, 0, 0, -1, 1, &elem);
    none.flags |= 0x2101;
    ZvxLogItem pair[2] = {{1, 2, &holder.data[0]}, {1, 2, &holder.data[1]}};
    TestChannel x;
    zvxiLogItemListChange(&x.ch, 40, 0, holder.data, &none, pair, 2);
    EXPECT_EQ(x.records(), (Lines{"E 42 f2 00000028"}));
}

}  // namespace

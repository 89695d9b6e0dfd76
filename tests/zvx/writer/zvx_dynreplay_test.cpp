// Operation replay of dynamic values: every list operation, plain writes of strings and
// buffers, associative operations, multi-dimensional arrays, corrupt records, and a
// fuzzed record run (sanitizer builds catch any overrun).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/dyn_tool_support.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/reader/zvx_dynreplay.h"

namespace {

// Both texts are borrowed pointers. A command holds the value type, the starting value ("-" for
// empty) and the record in hex, so a row shows its whole input; want is the text the session must
// answer.
struct Case {
    const char* command;
    const char* want;
};

void runTable(const std::vector<Case>& cases)
{
    // One session serves the whole table. Rows don't build on each other, since each command names
    // its own starting value.
    zvxdyn::Session session;
    for (const Case& c : cases)
        EXPECT_EQ(session.run(c.command), c.want) << c.command;
}

// A list record is an operation byte, a length byte and that many payload bytes, with counts,
// indices and elements high byte first. In 24080000000100000009, operation 0x24 has 8 bytes: index
// 1, then element 9, so 1,2,3 becomes 1,9,2,3. The edges differ by operation: insert and set at
// index 3 of three elements both append, insert at 4 and delete at 3 change nothing, and a pop
// from an empty queue leaves it empty. A fill of 2 overwrites the first two elements and keeps the
// rest. Operation 0xff is passed over.
TEST(ZvxDynReplay, QueueListOperations)
{
    runTable({
        {"apply q32 - 1f080000000100000007", "7"},
        {"apply q32 1,2 1f00", "-"},
        {"apply q32 1,2,3 200400000009", "9,1,2,3"},
        {"apply q32 - 200400000009", "9"},
        {"apply q32 1,2,3 210400000009", "1,2,3,9"},
        {"apply q32 1,2,3 2200", "2,3"},
        {"apply q32 - 2200", "-"},
        {"apply q32 1,2,3 2300", "1,2"},
        {"apply q32 - 2300", "-"},
        {"apply q32 1,2,3 24080000000100000009", "1,9,2,3"},
        {"apply q32 1,2,3 24080000000300000009", "1,2,3,9"},
        {"apply q32 1,2,3 24080000000400000009", "1,2,3"},
        {"apply q32 1,2,3 250400000001", "1,3"},
        {"apply q32 1,2,3 250400000003", "1,2,3"},
        {"apply q32 - 250400000000", "-"},
        {"apply q32 1,2,3 26080000000100000009", "1,9,3"},
        {"apply q32 1,2,3 26080000000300000009", "1,2,3,9"},
        {"apply q32 1,2,3 2700", "-"},
        {"apply q32 - 28080000000300000005", "5,5,5"},
        {"apply q32 1,2,3,4 28080000000200000005", "5,5,3,4"},
        {"apply q32 1,2,3 ff00", "1,2,3"},
    });
}

// These rows expect an error, unlike an insert or delete just out of range, which is accepted
// without effect. A set may append at index 3 of three elements, but index 5 is an error. For the
// string, the write starts at offset 4 while abc ends at 3, which would leave a gap.
TEST(ZvxDynReplay, CorruptRecordsLeaveTheValue)
{
    runTable({
        // Length field past the record, element cut, set two past the end, fill too big,
        // an assign whose count overruns, an index without bytes.
        {"apply q32 1,2 200800000009", "error corrupt"},
        {"apply q32 1,2 260600000001000a", "error corrupt"},
        {"apply q32 1,2,3 26080000000500000009", "error corrupt"},
        {"apply q32 1 28087fffffff00000005", "error corrupt"},
        {"apply q32 1 1f080000000500000001", "error corrupt"},
        {"apply q32 1 2602ffff", "error corrupt"},
        {"apply q32 1 20ff00000100", "error corrupt"},
        {"apply q32 1 20", "error corrupt"},
        {"apply str abc 01000000040164", "error corrupt"},
        {"apply aa32 5=1 2502000000", "error corrupt"},
        {"apply aa32 5=1 260600000005000a", "error corrupt"},
    });
}

TEST(ZvxDynReplay, LongLengthField)
{
    // ff 00 00 01 00 is 256 bytes: a count of 63 and 63 elements.
    std::string rec =
        "1fff00000100"
        "0000003f";
    std::string want;
    for (int i = 0; i < 63; ++i) {
        // Eight hex digits and the terminating zero; each element is one 4-byte value, so 4 + 63 *
        // 4 gives the 256 bytes of the length field.
        char w[9];
        std::snprintf(w, sizeof w, "%08x", i);
        rec += w;
        want += (i ? "," : "") + std::to_string(i);
    }
    // The joined command is a temporary that lives until the end of this full expression, so the
    // borrowed pointer stays valid while runTable runs.
    runTable({{("apply q32 - " + rec).c_str(), want.c_str()}});
}

// A string write is the operation byte, a 4-byte offset, a length byte and the text. The write
// also sets the new end: X at offset 1 turns abc into aX, dropping the c. An empty write at offset
// 3 therefore keeps abc, while operation 3 at offset 0 empties it. Operation 2 leaves the value
// alone.
TEST(ZvxDynReplay, StringWrites)
{
    runTable({
        {"apply str abc 010000000301"
         "64",
         "abcd"},
        {"apply str abc 01000000000278"
         "79",
         "xy"},
        {"apply str abc 01000000010158", "aX"},
        {"apply str abc 010000000300", "abc"},
        {"apply str abc 030000000000", "-"},
        {"apply str abc 02000000000178", "abc"},
    });
}

// Associative values share the operation numbers of lists, but the 4 bytes that would be an index
// are the key. An assign (1f) carries a count and then key and value pairs, and replaces the old
// entries: 9=9 becomes 3=4. Deleting an absent key is no error, and a push, which has no key, is
// passed over.
TEST(ZvxDynReplay, AssociativeOperations)
{
    runTable({
        {"apply aa32 - 26080000000500000007", "5=7"},
        {"apply aa32 5=7,2=1 250400000005", "2=1"},
        {"apply aa32 5=7 250400000009", "5=7"},
        {"apply aa32 9=9 1f0c000000010000000300000004", "3=4"},
        {"apply aa32 9=9 1f00", "-"},
        {"apply aa32 1=1,2=2 2700", "-"},
        {"apply aa32 1=1 200400000009", "1=1"},
    });
}

// Both records go to the same value, so the set has to work on what the delete left behind. The
// live count must already be 0 in between, and the set must bring key 5 back with 8, not the
// earlier 7.
TEST(ZvxDynReplay, DeletedEntryComesBackOnSet)
{
    zvxdyn::Value v(&zvxdyn::types().aa32);
    ASSERT_TRUE(zvxdyn::parseValue(v, "5=7"));
    const unsigned char del[] = {37, 4, 0, 0, 0, 5};
    const unsigned char set[] = {38, 8, 0, 0, 0, 5, 0, 0, 0, 8};
    EXPECT_EQ(zvxDynApplyRecord(del, sizeof del, 1, v.mem, v.type), 0);
    EXPECT_EQ(zvxdyn::showValue(v), "-");
    EXPECT_EQ(zvxAssocLiveCount(*v.assoc()), 0);
    EXPECT_EQ(zvxDynApplyRecord(set, sizeof set, 1, v.mem, v.type), 0);
    EXPECT_EQ(zvxdyn::showValue(v), "5=8");
}

// The handle starts zeroed, so no array exists until an operation makes one. The type points at
// the elem member of the same object, so the object is used in place and not copied.
struct MdaValue {
    type_desc elem{};
    type_desc type{};
    ZvxDynHandle h{};
    MdaValue()
    {
        td_init_vector(&elem, TD_BIT, 0, 31, 0);
        type.kind = TD_ARRAY;
        type.flags = 0x10001;
        type.u.elem = &elem;
    }
    ~MdaValue() { zvxDynReleaseValue(&type, &h); }
    int apply(std::vector<unsigned char> rec)
    {
        // The 7 is the archive number that the debug print compares with its target. The result is
        // 0 for an accepted record and 1 for a refused one.
        return zvxDynApplyRecord(rec.data(), static_cast<int64_t>(rec.size()), 7, &h, &type);
    }
};

TEST(ZvxDynReplay, MultiDimensionalArrays)
{
    MdaValue v;
    // Operation 4 on a value without an array makes one first (no dimensions: an index
    // count above 0 is then refused).
    EXPECT_EQ(v.apply({4, 1, 0, 0, 0, 0, 4, 1, 2, 3, 4}), 1);
    ASSERT_TRUE(zvxDynIsMdaHandle(&v.h));
    // The pointer is taken once and read again after each later operation, so reshape and clear
    // must work on this same array, not replace it.
    ZvxDynMda* mda = zvxDynMdaOfHandle(&v.h);
    ASSERT_NE(mda, nullptr);
    EXPECT_EQ(mda->dims, 0);
    // Reshape to two dimensions, then write [1][2] and [0][0].
    EXPECT_EQ(v.apply({5, 0, 0, 0, 2}), 0);
    EXPECT_EQ(mda->dims, 2);
    // Operation 4 holds an index count, 4 bytes per index, a length byte and the data: two
    // indices, 1 and 2, then 3 bytes.
    EXPECT_EQ(v.apply({4, 2, 0, 0, 0, 1, 0, 0, 0, 2, 3, 'a', 'b', 'c'}), 0);
    EXPECT_EQ(v.apply({4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'x', 'y'}), 0);
    const int32_t at12[2] = {1, 2};
    const int32_t at00[2] = {0, 0};
    EXPECT_EQ(zvxDynMdaLengthAt(mda, 2, at12), 3);
    EXPECT_EQ(zvxDynMdaLengthAt(mda, 2, at00), 2);
    // Too many indices, an index far past the end, a count above 16.
    EXPECT_EQ(v.apply({4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'q'}), 1);
    EXPECT_EQ(v.apply({4, 2, 0x40, 0, 0, 0, 0, 0, 0, 0, 1, 'q'}), 1);
    EXPECT_EQ(v.apply({5, 0, 0, 0, 17}), 1);
    EXPECT_EQ(mda->dims, 2);
    // Clear keeps the dimensions.
    EXPECT_EQ(v.apply({6}), 0);
    EXPECT_EQ(mda->dims, 2);
    // The cell that held 3 bytes now reports length 0.
    EXPECT_EQ(zvxDynMdaLengthAt(mda, 2, at12), 0);
    // Operations 4 to 6 on a value of another form are passed over.
    zvxdyn::Value q(&zvxdyn::types().q32);
    ASSERT_TRUE(zvxdyn::parseValue(q, "1,2"));
    const unsigned char rec[] = {6};
    EXPECT_EQ(zvxDynApplyRecord(rec, 1, 7, q.mem, q.type), 0);
    EXPECT_EQ(zvxdyn::showValue(q), "1,2");
}

TEST(ZvxDynReplay, DebugPrintOnlyForTheTarget)
{
    MdaValue v;
    ASSERT_EQ(v.apply({5, 0, 0, 0, 1}), 0);
    // The length byte 52 covers 13 elements of 4 bytes, one more than a printed line holds, so the
    // expected text also shows the line break after twelve.
    std::vector<unsigned char> rec = {4, 1, 0, 0, 0, 0, 52};
    // Element data goes in low byte first, unlike the indices of the record, and the print reads
    // it back as 0 to 12.
    for (int i = 0; i < 13; ++i) {
        rec.push_back(static_cast<unsigned char>(i));
        rec.push_back(0);
        rec.push_back(0);
        rec.push_back(0);
    }
    zvxDynSetDebugTarget(8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(v.apply(rec), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    zvxDynSetDebugTarget(7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(v.apply(rec), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "arch 7 set element [0] = [   0    1    2    3    4    5    6    7    8    9   10   11 \n  12 ]\n");
    // The target is not tied to a value and would outlast this test, so it is put back.
    zvxDynSetDebugTarget(0);
}

TEST(ZvxDynReplay, OneDimensionalArchiveArrays)
{
    ZvxDynArr* arr = zvxDynArrCreate(nullptr, 4, nullptr);
    ASSERT_NE(arr, nullptr);
    // Operation 3, byte offset 0, length 8, then two 4-byte elements. The next record starts at
    // offset 8, right at the end, and makes three elements; offset 40 lies past the 12 bytes held
    // and is refused with the length unchanged.
    const unsigned char first[] = {3, 0, 0, 0, 0, 8, 1, 0, 0, 0, 2, 0, 0, 0};
    const unsigned char more[] = {3, 0, 0, 0, 8, 4, 3, 0, 0, 0};
    const unsigned char gap[] = {3, 0, 0, 0, 40, 4, 3, 0, 0, 0};
    EXPECT_EQ(zvxDynArchApplyOp(arr, 20, first, sizeof first), 0);
    EXPECT_EQ(zvxDynArchApplyOp(arr, 20, more, sizeof more), 0);
    EXPECT_EQ(zvxDynArrLength(arr), 3);
    EXPECT_EQ(zvxDynArchApplyOp(arr, 20, gap, sizeof gap), 1);
    EXPECT_EQ(zvxDynArrLength(arr), 3);
    EXPECT_EQ(zvxDynArchApplyOp(arr, 21, first, sizeof first), 0);
    zvxDynArrDestroy(arr);
}

TEST(ZvxDynReplay, FuzzedRecordsNeverOverrun)
{
    // The fixed seed makes every run produce the same records, so a failure can be repeated.
    std::mt19937 rng(4646);
    const zvxdyn::Types& t = zvxdyn::types();
    const type_desc* kinds[] = {&t.q32, &t.str, &t.aa32};
    const unsigned char ops[] = {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 200};
    for (const type_desc* type : kinds) {
        zvxdyn::Value v(type);
        ASSERT_TRUE(zvxdyn::parseValue(v, type == &t.aa32 ? "1=2,3=4" : type == &t.str ? "hello" : "1,2,3"));
        for (int round = 0; round < 5000; ++round) {
            // The buffer is exactly as long as the record, 1 to 24 bytes, so a read past the
            // record also leaves the vector's elements.
            std::vector<unsigned char> rec(1 + rng() % 24);
            rec[0] = ops[rng() % sizeof ops];
            for (size_t i = 1; i < rec.size(); ++i) {
                const unsigned r = rng() % 8;
                // Half the bytes are 0 to 5, which give believable lengths, counts and indices
                // that get past the first checks. One in eight is 255, the mark of the long length
                // field, and the rest are arbitrary.
                rec[i] = r < 4    ? static_cast<unsigned char>(rng() % 6)
                         : r == 4 ? 255
                                  : static_cast<unsigned char>(rng());
            }
            // The result is ignored because accepted and refused records are both fine here. The
            // value carries over to the next round, so records also meet states left by earlier
            // ones.
            zvxDynApplyRecord(rec.data(), static_cast<int64_t>(rec.size()), 1, v.mem, type);
            // Keep the value small enough to measure quickly.
            if (zvxDynFlatSize(type, v.mem) > (1 << 20)) {
                const unsigned char clear[] = {39, 0};
                zvxDynApplyRecord(clear, 2, 1, v.mem, type);
            }
        }
    }
}

}  // namespace

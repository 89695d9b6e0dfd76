// Dynamic containers: growth, element access, multi-dimensional levels, copies and
// handles, and the refusals that keep a replayed size from overrunning anything.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zvx/format/zvx_dyn.h"

namespace {

// g_allocs counts the allocation calls that were not refused, g_frees the frees, and g_failNext
// arms one refusal. Each fixture test starts with all three cleared.
int g_allocs = 0;
int g_frees = 0;
bool g_failNext = false;

// The failure switch clears itself, so one armed failure hits the next request and nothing after
// it. The refused call returns before the count is raised, which keeps the tally equal to the
// frees the array code owes.
void* countingAlloc(size_t n)
{
    if (g_failNext) {
        g_failNext = false;
        return nullptr;
    }
    ++g_allocs;
    return std::malloc(n);
}

void countingFree(void* p)
{
    // A free of a null pointer is counted as well, so the balance at the end also shows storage
    // calls made without storage.
    ++g_frees;
    std::free(p);
}

struct Counting : testing::Test {
    // The first member picks the growth rule: with 1 a later growth adds a fifth as headroom, with
    // 0 it takes just the bytes asked for.
    ZvxAllocator grow{1, countingAlloc, countingFree};
    ZvxAllocator exact{0, countingAlloc, countingFree};
    void SetUp() override
    {
        g_allocs = g_frees = 0;
        g_failNext = false;
    }
    // Runs after each test of this fixture, so a test must destroy every array it makes through
    // these allocators or level the counters itself before it ends.
    void TearDown() override { EXPECT_EQ(g_allocs, g_frees) << "storage leaked or freed twice"; }
};

TEST_F(Counting, GrowthCapacityInBytes)
{
    // With the growing allocator 11 elements of 4 bytes need 44 bytes, and 44 x 1.2 = 52.8 becomes
    // 52. The exact allocator stops at 44.
    struct Case {
        const ZvxAllocator* alloc;
        int32_t first, second;
        uint32_t capAfterFirst, capAfterSecond;
    } cases[] = {
        {&grow, 10, 11, 40, 52},  // 44 x 1.2 truncated
        {&grow, 10, 10, 40, 40},  // fits: storage kept
        {&grow, 10, 5, 40, 40},
        {&exact, 10, 11, 40, 44},
    };
    for (const Case& c : cases) {
        ZvxDynArr* a = zvxDynArrCreate(nullptr, 4, c.alloc);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(zvxDynArrGrow(a, c.first, 1), 1);
        EXPECT_EQ(a->capacity, c.capAfterFirst) << "first growth of an empty array is exact";
        ASSERT_EQ(zvxDynArrGrow(a, c.second, 1), 1);
        EXPECT_EQ(a->capacity, c.capAfterSecond);
        // Growing to a smaller count does not shorten the array: the row that asks for 10 and then
        // 5 still has length 10.
        EXPECT_EQ(zvxDynArrLength(a), std::max(c.first, c.second));
        zvxDynArrDestroy(a);
    }
}

TEST_F(Counting, WriteCopyOutAndCopy)
{
    ZvxDynArr* a = zvxDynArrCreate(nullptr, 4, &grow);
    const int32_t src[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(zvxDynArrWrite(a, 0, src, 3), 3);
    // The array holds 3 elements and the write starts at index 5, so indexes 3 and 4 are the gap
    // and the length becomes 5 + 2 = 7, or 28 bytes.
    EXPECT_EQ(zvxDynArrWrite(a, 5, src + 3, 2), 2);  // a gap is zero-filled
    EXPECT_EQ(zvxDynArrWrite(a, 0, src, 0), 0);
    EXPECT_EQ(zvxDynArrLength(a), 7);
    EXPECT_EQ(zvxDynArrByteSize(a), 28);
    int32_t out[8] = {};
    EXPECT_EQ(zvxDynArrCopyOut(out, 8, a, 0, 100), 7);
    EXPECT_EQ(std::vector<int32_t>(out, out + 7), (std::vector<int32_t>{1, 2, 3, 0, 0, 4, 5}));
    // The count is cut to the smallest limit: here the 2 places of the destination, in the call
    // above the 7 elements the array has. A start that is negative, at the length or past it
    // copies nothing.
    EXPECT_EQ(zvxDynArrCopyOut(out, 2, a, 1, 100), 2);
    EXPECT_EQ(zvxDynArrCopyOut(out, 8, a, -1, 1), 0);
    EXPECT_EQ(zvxDynArrCopyOut(out, 8, a, 8, 1), 0);
    EXPECT_EQ(zvxDynArrCopyOut(out, 8, a, 7, 1), 0);

    ZvxDynArr* b = zvxDynArrCreate(nullptr, 4, &grow);
    EXPECT_EQ(zvxDynArrCopy(b, a), 7);
    EXPECT_EQ(0, std::memcmp(b->data, a->data, 28));
    ZvxDynArr* c = zvxDynArrCreate(nullptr, 2, &grow);
    EXPECT_EQ(zvxDynArrCopy(c, a), 0) << "element sizes differ";

    zvxDynArrClear(a);
    EXPECT_EQ(zvxDynArrLength(a), 0);
    EXPECT_NE(a->data, nullptr) << "clear keeps the storage";
    // Release, unlike clear, drops the storage and the element size too. The record itself remains
    // and still has to be destroyed below.
    zvxDynArrRelease(b);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(zvxDynArrElemSize(b), 0);
    for (ZvxDynArr* x : {a, b, c})
        zvxDynArrDestroy(x);
}

// Every refused call has to leave pointer, length and content untouched. The first refusal asks
// for 0x20000000 elements of 8 bytes, which is exactly 2^32 bytes, one more than 32 bits can hold.
TEST_F(Counting, RefusalsLeaveTheArrayAsItWas)
{
    ZvxDynArr* a = zvxDynArrCreate(nullptr, 8, &grow);
    const int64_t one = 42;
    ASSERT_EQ(zvxDynArrWrite(a, 0, &one, 1), 1);
    void* data = a->data;
    // A byte size past 32 bits, a negative count, a failing allocation.
    EXPECT_EQ(zvxDynArrGrow(a, 0x20000000, 1), 0);
    EXPECT_EQ(zvxDynArrGrow(a, -1, 1), 0);
    // Starting at INT32_MAX, one more element would need a length of 2147483648, which does not
    // fit a signed 32-bit count.
    EXPECT_EQ(zvxDynArrWrite(a, INT32_MAX, &one, 1), 0);
    // 1000 elements of 8 bytes exceed the storage made for one, so this growth has to call the
    // allocator and meets the armed failure.
    g_failNext = true;
    EXPECT_EQ(zvxDynArrGrow(a, 1000, 1), 0);
    EXPECT_EQ(a->data, data);
    EXPECT_EQ(zvxDynArrLength(a), 1);
    EXPECT_EQ(*static_cast<int64_t*>(a->data), 42);
    zvxDynArrSetLength(a, 1000);
    EXPECT_EQ(zvxDynArrLength(a), 1) << "a length beyond the storage is refused";

    // Records of another tag and NULL records.
    ZvxDynHandle h{};
    zvxDynIntHandleInit(&h, 5);
    // An integer handle passed off as an array: the calls have to turn it down by its tag before
    // they trust any other field.
    auto* wrong = reinterpret_cast<ZvxDynArr*>(&h);
    EXPECT_EQ(zvxDynArrLength(wrong), 0);
    EXPECT_EQ(zvxDynArrGrow(wrong, 3, 1), 0);
    EXPECT_EQ(zvxDynArrLength(nullptr), 0);
    EXPECT_FALSE(zvxDynIsArr(nullptr));
    zvxDynArrDestroy(nullptr);
    zvxDynArrDestroy(a);
}

TEST_F(Counting, MultiDimensionalLevels)
{
    ZvxDynMda* m = zvxDynMdaCreate(2, nullptr, 4, &grow);
    ASSERT_NE(m, nullptr);
    // Asking for the array at {2, 0} makes the levels on the way: the outer level grows to 3
    // entries and entry 2 gets a level with 1 entry.
    const int32_t at[2] = {2, 0};
    ZvxDynArr* inner = zvxDynMdaArrayAt(m, 2, at);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(zvxDynArrLength(inner), 0);
    EXPECT_EQ(zvxDynMdaLevelLength(m, 0, at), 3);
    EXPECT_EQ(zvxDynMdaLevelLength(m, 1, at), 1);
    // Outer entry 0 came into being when the level grew to reach index 2, but nothing was made
    // inside it, so its length reads as 0.
    const int32_t other[2] = {0, 0};
    EXPECT_EQ(zvxDynMdaLevelLength(m, 1, other), 0) << "an untouched level is no array";
    EXPECT_EQ(zvxDynMdaArrayAt(m, 1, at), nullptr) << "wrong dimension count";
    EXPECT_EQ(zvxDynMdaArrayAt(m, 3, at), nullptr);

    const int32_t vals[3] = {7, 8, 9};
    const int32_t a1[2] = {0, 4}, a2[2] = {1, 1};
    EXPECT_EQ(zvxDynMdaWriteAt(m, 2, a1, 0, vals, 3), 3);
    // The write starts at index 1 of an empty array, so element 0 is a zero-filled gap and the
    // array holds 2 elements, or 8 bytes.
    EXPECT_EQ(zvxDynMdaWriteAt(m, 2, a2, 1, vals, 1), 1);
    EXPECT_EQ(zvxDynMdaLengthAt(m, 2, a1), 3);
    EXPECT_EQ(zvxDynMdaByteSizeAt(m, 2, a2), 8);
    int32_t out[4] = {};
    // From index 1 of {7, 8, 9} two elements are left, fewer than the 5 asked for and the 4 that
    // fit, so 8 and 9 come back.
    EXPECT_EQ(zvxDynMdaReadAt(out, 4, m, 2, a1, 1, 5), 2);
    EXPECT_EQ(out[0], 8);

    std::vector<std::vector<int32_t>> seen;
    // The lambda captures nothing so that it can serve as a plain function pointer; the result
    // list travels through the user argument. Each entry is the index path followed by the array's
    // length.
    auto visit = [](ZvxDynArr* arr, int32_t dims, const int32_t* idx, void* user) {
        auto* s = static_cast<std::vector<std::vector<int32_t>>*>(user);
        std::vector<int32_t> v(idx, idx + dims);
        v.push_back(arr->length);
        s->push_back(v);
    };
    // Two arrays are visited, in index order. The one made at {2, 0} exists but is empty, and it
    // is passed over.
    EXPECT_EQ(zvxDynMdaForEach(m, visit, &seen), 2);
    EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{0, 4, 3}, {1, 1, 2}}));

    zvxDynMdaClearAt(m, 2, a1);
    EXPECT_EQ(zvxDynMdaLengthAt(m, 2, a1), 0);
    zvxDynMdaFreeAt(m, 2, a2);
    EXPECT_EQ(zvxDynMdaLengthAt(m, 2, a2), 0);
    EXPECT_EQ(zvxDynMdaWriteAt(m, 2, a2, 0, vals, 2), 2) << "a freed array takes elements again";
    // The reset turns a two-level container into a one-level one, so paths have a single index
    // from here on and nothing written earlier is left.
    EXPECT_EQ(zvxDynMdaReset(m, 1, nullptr, 2), 2);
    EXPECT_EQ(zvxDynMdaNumDims(m), 1);
    const int32_t one[1] = {0};
    EXPECT_EQ(zvxDynMdaLengthAt(m, 1, one), 0);
    zvxDynMdaDestroy(m);
}

TEST_F(Counting, CopyLargerThanTheBounceBuffer)
{
    ZvxDynMda* src = zvxDynMdaCreate(1, nullptr, 4, &grow);
    ZvxDynMda* dst = zvxDynMdaCreate(1, nullptr, 4, &grow);
    const int32_t n = 300000;  // 1.2 MB: more than one chunk
    std::vector<int32_t> big(n);
    // Every element has a different value, so a chunk that is lost, repeated or put in the wrong
    // place shows up in the comparison.
    for (int32_t i = 0; i < n; ++i)
        big[static_cast<size_t>(i)] = i * 3 + 1;
    const int32_t i0[1] = {0}, i2[1] = {2};
    ASSERT_EQ(zvxDynMdaWriteAt(src, 1, i2, 0, big.data(), n), n);
    ASSERT_EQ(zvxDynMdaWriteAt(src, 1, i0, 0, big.data(), 3), 3);
    const int32_t junk[5] = {9, 9, 9, 9, 9};
    zvxDynMdaWriteAt(dst, 1, i0, 0, junk, 5);  // replaced, not appended to
    // Entries 0 and 2 are copied; entry 1 was never given an array and does not count. Entry 0
    // must shrink from the 5 junk elements to the 3 of the source.
    EXPECT_EQ(zvxDynMdaCopy(dst, src), 2);
    EXPECT_EQ(zvxDynMdaLengthAt(dst, 1, i0), 3);
    ASSERT_EQ(zvxDynMdaLengthAt(dst, 1, i2), n);
    std::vector<int32_t> back(n);
    EXPECT_EQ(zvxDynMdaReadAt(back.data(), n, dst, 1, i2, 0, n), n);
    EXPECT_EQ(back, big);
    zvxDynMdaDestroy(src);
    zvxDynMdaDestroy(dst);
}

TEST_F(Counting, SlotsMakeLevelsOnDemand)
{
    // A zeroed record is not yet an array. Without the create flag a slot request fails; with it
    // the record becomes an array of levels, and index 3 gives it length 4.
    ZvxDynArr rec{};
    EXPECT_EQ(zvxDynArrSlot(&rec, 3, 0), nullptr);
    auto* slot = static_cast<ZvxDynArr*>(zvxDynArrSlot(&rec, 3, 1));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(zvxDynIsArr(&rec));
    EXPECT_EQ(zvxDynArrLength(&rec), 4);
    EXPECT_EQ(slot->tag, 0u) << "new level records read as unused";
    EXPECT_EQ(zvxDynArrSlot(&rec, -1, 1), nullptr);
    // The record lives on the stack, so just its storage is freed, through the allocator the
    // record itself carries.
    rec.alloc.free(rec.data);
    // The record used the default allocator, not the counting one.
    g_frees = g_allocs;
}

TEST(ZvxDyn, Handles)
{
    ZvxDynHandle h{};
    EXPECT_TRUE(zvxDynHandleIsEmpty(&h));
    zvxDynIntHandleInit(&h, -77);
    EXPECT_TRUE(zvxDynIsIntHandle(&h));
    EXPECT_FALSE(zvxDynIsMdaHandle(&h));
    EXPECT_EQ(zvxDynIntHandleValue(&h), -77);
    // Asking a handle for the kind it does not hold gives a null container or the integer 0, as
    // the two checks on h and g show.
    EXPECT_EQ(zvxDynMdaOfHandle(&h), nullptr);
    EXPECT_FALSE(zvxDynHandleIsEmpty(&h));
    ZvxDynMda* m = zvxDynMdaCreate(1, nullptr, 1, nullptr);
    ZvxDynHandle g{};
    zvxDynMdaHandleInit(&g, m);
    EXPECT_EQ(zvxDynMdaOfHandle(&g), m);
    EXPECT_EQ(zvxDynIntHandleValue(&g), 0);
    EXPECT_NE(g.id, h.id) << "handles take ids from the array counter";
    ZvxDynArr* a = zvxDynArrCreate(nullptr, 1, nullptr);
    ZvxDynArr* b = zvxDynArrCreate(nullptr, 1, nullptr);
    // The ids are consecutive because no other array or handle is made between the two calls.
    EXPECT_EQ(b->id, a->id + 1);
    zvxDynArrDestroy(a);
    zvxDynArrDestroy(b);
    zvxDynMdaDestroy(m);
}

}  // namespace

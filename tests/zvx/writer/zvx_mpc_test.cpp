// The shared arena, buffer pools and FIFOs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zvx/writer/zvx_mpc.h"

namespace {

// The handle starts with junk in both fields, so mpcHandleInit has to overwrite them. The unset
// index is -1 because 0 is a valid entry.
TEST(Mpc, HandleStartsEmpty)
{
    ZvxFifoHandle h{reinterpret_cast<void*>(1), 3};
    mpcHandleInit(&h);
    EXPECT_EQ(h.record, nullptr);
    EXPECT_EQ(h.index, -1);
    EXPECT_FALSE(mpcHandleIsSet(&h));
}

TEST(Mpc, OffsetArenaRoundsToEight)
{
    // The first block lies at offset 8, not 0. Sizes are rounded up to a multiple of 8: 3 takes 8
    // bytes and 9 takes 16, so the used mark goes from 8 to 16 to 32.
    MpcArena* a = mpcArenaCreate(1, 64);
    ASSERT_NE(a, nullptr);
    void* p1 = mpcAlloc(a, 3);
    void* p2 = mpcAlloc(a, 9);
    EXPECT_EQ(mpcOffset(a, p1), 8);
    EXPECT_EQ(mpcOffset(a, p2), 16);
    EXPECT_EQ(mpcUsed(a), 32);
    EXPECT_EQ(mpcPointer(a, 16), p2);
    // 32 bytes are left and 41 would round up to 48, so the request gets nullptr.
    EXPECT_EQ(mpcAlloc(a, 41), nullptr);  // past the region
    mpcArenaDestroy(a);
}

TEST(Mpc, BufferPoolTakesEntryZeroFirstAndDoubles)
{
    MpcArena* a = mpcArenaCreate(1, 1 << 20);
    MpcBufferPool* p = mpcBufferPoolCreate(a, 100, 7);
    MpcBufferHandle h[17];
    for (int i = 0; i < 16; ++i) {
        // The result is the number of entries taken so far, not the index.
        EXPECT_EQ(mpcBufferTake(p, &h[i]), i + 1);
        EXPECT_EQ(h[i].index, i);
        EXPECT_EQ(mpcBufferEntryOwner(p, i), 7);
        EXPECT_EQ(mpcBufferEntryState(p, i), 0);
    }
    EXPECT_EQ(mpcBufferPoolEntries(p), 16);
    // All 16 entries are in use, so this take doubles the table and gets the first new entry.
    mpcBufferTake(p, &h[16]);
    EXPECT_EQ(mpcBufferPoolEntries(p), 32);
    EXPECT_EQ(h[16].index, 16);
    // The first request for the address moves the entry from state 0 to 1, and later requests
    // return the same buffer. Releasing from state 1 gives 2, while an entry whose address was
    // never requested goes from 0 to 3.
    void* b = mpcBufferAddress(&h[3]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mpcBufferEntryState(p, 3), 1);
    EXPECT_EQ(mpcBufferAddress(&h[3]), b);
    EXPECT_FALSE(mpcBufferRelease(&h[3], 99));  // not the owner
    EXPECT_TRUE(mpcBufferRelease(&h[3], 7));
    EXPECT_EQ(mpcBufferEntryState(p, 3), 2);
    EXPECT_EQ(h[3].index, -1);
    EXPECT_TRUE(mpcBufferRelease(&h[4], 7));
    EXPECT_EQ(mpcBufferEntryState(p, 4), 3);
    // The last released entry is taken next, with its buffer.
    MpcBufferHandle again;
    mpcBufferTake(p, &again);
    EXPECT_EQ(again.index, 4);
    int walked = 0;
    // The callback is a lambda without captures, so it reaches the local count through a static
    // pointer.
    static int* counter;
    counter = &walked;
    mpcBufferPoolWalkFree(p, [](void*) { ++*counter; });
    // Entry 4 is in use again, which leaves entry 3; the unused entries 17 to 31 are not visited.
    EXPECT_EQ(walked, 1);
    mpcArenaDestroy(a);
}

TEST(Mpc, FifoModeFromTheEnvironment)
{
    MpcArena* a = mpcArenaCreate(MPC_HEAP_ARENA, 0);
    // Removes settings inherited from the shell, which would change the expected mode.
    unsetenv("QZT_THREAD_DISABLE");
    unsetenv("QZT_MP_IMM_SYNC");
    unsetenv("QZT_THREAD_ACT_DELAY");
    MpcFifo* f = mpcFifoCreate(a, 4, MPC_IMM_SYNC, nullptr);
    EXPECT_EQ(mpcFifoMode(f), MPC_THREADS_DISABLED | MPC_IMM_SYNC);
    mpcFifoDestroy(f);
    setenv("QZT_THREAD_DISABLE", "0", 1);
    setenv("QZT_MP_IMM_SYNC", "0", 1);
    setenv("QZT_THREAD_ACT_DELAY", "12", 1);
    f = mpcFifoCreate(a, 4, MPC_IMM_SYNC, nullptr);
    // The value "0" turns both flags off, even though MPC_IMM_SYNC was passed to the call.
    EXPECT_EQ(mpcFifoMode(f), 0u);
    EXPECT_EQ(mpcFifoActDelay(f), 12);
    mpcFifoDestroy(f);
    unsetenv("QZT_THREAD_DISABLE");
    unsetenv("QZT_MP_IMM_SYNC");
    unsetenv("QZT_THREAD_ACT_DELAY");
    mpcArenaDestroy(a);
}

TEST(Mpc, DrainResetAndCheck)
{
    MpcArena* a = mpcArenaCreate(MPC_HEAP_ARENA, 0);
    static int consumed;
    // Set apart from the declaration, because a static initializer would not run again if the test
    // is repeated.
    consumed = 0;
    MpcFifo* f = mpcFifoCreate(a, 4, 0, [](ZvxFifoHandle*) {
        ++consumed;
        return 0;
    });
    EXPECT_TRUE(mpcFifoEmpty(f));
    // 40 handles go through 4 slots, so the positions wrap around ten times.
    for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(mpcFifoPut(f, ZvxFifoHandle{nullptr, round}));
        EXPECT_TRUE(mpcFifoPut(f, ZvxFifoHandle{nullptr, round}));
        EXPECT_EQ(mpcFifoDrain(f), 2);
    }
    EXPECT_EQ(consumed, 40);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(mpcFifoPut(f, ZvxFifoHandle{nullptr, i}));
    EXPECT_FALSE(mpcFifoPut(f, ZvxFifoHandle{nullptr, 9}));  // full
    mpcFifoReset(f);
    EXPECT_TRUE(mpcFifoEmpty(f));
    EXPECT_TRUE(mpcFifoCheck(f));
    mpcFifoSetCheck(f, 1, 3, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mpcFifoCheck(f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "thread fifo check failed!\n");
    mpcFifoDestroy(f);
    mpcArenaDestroy(a);
}

}  // namespace

// Memory debugging and the counters of the no-pool hooks.
#include "base/nopool.h"
#include "base/report.h"
#include "base/transcript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every test starts from a fresh run: the switch undecided, the counters 0.
class NoPoolDebug : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switch is read from the environment on first use, so the variable must be gone
        // before a test makes its first query.
        unsetenv("QZT_ENABLE_MEMORY_DEBUG");
        NoPoolResetForTests();
        report_reset();
        msgTranscriptReset();
    }
    // The environment and the counters outlive a test, so they are put back even when an ASSERT
    // has cut the body short.
    void TearDown() override
    {
        unsetenv("QZT_ENABLE_MEMORY_DEBUG");
        NoPoolResetForTests();
        report_reset();
        msgTranscriptReset();
    }
    // Call this before the first allocation or query of a test; once the switch is decided,
    // setting the variable has no effect.
    static void debug_on() { setenv("QZT_ENABLE_MEMORY_DEBUG", "1", 1); }
    // The header lies directly ahead of the caller's block, so this steps back from the block. It
    // holds just for blocks made while debugging is on.
    static const MemDebugHeader* header(void* block)
    {
        return reinterpret_cast<const MemDebugHeader*>(static_cast<char*>(block) - kMemDebugHeaderSize);
    }
    // What NoPoolReclaimStats writes, caught from the transcript.
    static std::string reclaim_line()
    {
        FILE* f = tmpfile();
        msgSetTranscriptStream(f);
        NoPoolReclaimStats();
        // A stream that was written to must be repositioned before it can be read; this also
        // flushes the pending text.
        rewind(f);
        char buf[256] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        // Drops the transcript's use of the stream that was just closed, before anything else is
        // written there.
        msgTranscriptReset();
        return std::string(buf, n);
    }
};

TEST_F(NoPoolDebug, OffAddsNothing)
{
    setenv("QZT_ENABLE_MEMORY_DEBUG", "", 1);  // empty counts as unset
    auto* p = static_cast<unsigned char*>(nopool_malloc(10));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(PoolMemDebugEnabled(), 0);
    // The running total covers debug blocks, so it stays 0 here although 10 bytes are live. The
    // reclaim line still counts them, at their plain size with no header.
    EXPECT_EQ(NoPoolTotal(), 0);
    nopool_free(p);
    EXPECT_EQ(reclaim_line(),
              "DEBUG MEMORY RECLAIM: malloc (num = 1, size = 10), free (num = 1), "
              "realloc (num = 0, size = 0)\n");
}

TEST_F(NoPoolDebug, SwitchIsDecidedOnce)
{
    // This query settles the switch as off, which is what makes the later debug_on too late.
    EXPECT_EQ(PoolMemDebugEnabled(), 0);
    debug_on();
    EXPECT_EQ(PoolMemDebugEnabled(), 0) << "the environment is read at the first query only";
}

TEST_F(NoPoolDebug, HeaderCountsAndFill)
{
    debug_on();
    void* p = nopool_malloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PoolMemDebugEnabled(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "blocks keep the heap's alignment";
    EXPECT_EQ(header(p)->magic, 0x5231961u);
    // The recorded size includes the 16-byte header: 10 + 16 = 26.
    EXPECT_EQ(header(p)->size, 26u);
    EXPECT_EQ(NoPoolTotal(), 26);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0);

    // Unwrapping with fill is what the free does before it releases the raw block.
    auto* raw = static_cast<unsigned char*>(MemDebugUnwrap(p, 1));
    ASSERT_EQ(raw, static_cast<unsigned char*>(p) - 16);
    // The fill covers all 26 raw bytes, so the header with its magic number is overwritten too.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(raw[i], 0x31) << i;
    EXPECT_EQ(NoPoolTotal(), 0);
    // The hook's work is already done by the unwrap, so the raw block goes straight to the C
    // library. Passing p to nopool_free instead would meet a header without its magic number.
    free(raw);

    void* q = nopool_malloc(10);
    nopool_free(q);
    EXPECT_EQ(NoPoolTotal(), 0);
    // Two allocations of 26 bytes make 52. One free is counted, because the first block bypassed
    // nopool_free.
    EXPECT_EQ(reclaim_line(),
              "DEBUG MEMORY RECLAIM: malloc (num = 2, size = 52), free (num = 1), "
              "realloc (num = 0, size = 0)\n");
}

TEST_F(NoPoolDebug, ReallocKeepsContentsAndRecounts)
{
    debug_on();
    auto* p = static_cast<char*>(nopool_malloc(10));
    memcpy(p, "123456789", 10);
    p = static_cast<char*>(nopool_realloc(p, 30));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "123456789");
    EXPECT_EQ(header(p)->size, 46u);
    // The old 26 bytes leave the total and the new 30 + 16 = 46 enter it.
    EXPECT_EQ(NoPoolTotal(), 46);
    void* fresh = nopool_realloc(nullptr, 4);
    EXPECT_EQ(NoPoolTotal(), 46 + 20);
    nopool_free(fresh);
    nopool_free(p);
    EXPECT_EQ(NoPoolTotal(), 0);
    // Resizing a null pointer counts as a realloc, not a malloc: 46 + 20 = 66 bytes over two
    // calls.
    EXPECT_EQ(reclaim_line(),
              "DEBUG MEMORY RECLAIM: malloc (num = 1, size = 26), free (num = 2), "
              "realloc (num = 2, size = 66)\n");
}

TEST_F(NoPoolDebug, ForeignBlockEndsTheProcessWithStatus9)
{
    debug_on();
    // The exit happens in a child process. The pointer lies 32 bytes into the buffer so that the
    // header lookup 16 bytes before it still reads memory the test owns.
    EXPECT_EXIT(
        {
            alignas(16) static unsigned char buf[64] = {};
            nopool_free(buf + 32);
        },
        testing::ExitedWithCode(9), "Error 5: NULL or invalid pointer detected\n");
}

std::vector<int> g_ends;
// Returns where the normal handler would end the process, which lets the test see what the hooks
// do after the report.
void record_end(int status) { g_ends.push_back(status); }

TEST_F(NoPoolDebug, ForeignBlockIsNeverReleasedWhenTheReportReturns)
{
    debug_on();
    g_ends.clear();
    report_set_process_end(record_end);
    alignas(16) static unsigned char buf[64];
    // The pattern doubles as a header with the wrong magic number and as a way to notice any write
    // to the buffer.
    memset(buf, 0xAB, sizeof buf);
    testing::internal::CaptureStderr();
    nopool_free(buf + 32);
    EXPECT_EQ(nopool_realloc(buf + 32, 100), nullptr);
    EXPECT_EQ(MemDebugUnwrap(buf + 32, 1), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // One status 9 from each of the three calls: free, realloc and unwrap.
    EXPECT_EQ(g_ends, (std::vector<int>{9, 9, 9}));
    EXPECT_NE(err.find("Error 5: NULL or invalid pointer detected"), std::string::npos);
    for (unsigned char c : buf)
        EXPECT_EQ(c, 0xAB) << "nothing filled or freed";
    EXPECT_EQ(NoPoolTotal(), 0);
}

TEST_F(NoPoolDebug, NullsAndCopies)
{
    EXPECT_EQ(nopool_strdup(nullptr), nullptr);
    nopool_free(nullptr);
    // Freeing null is still counted as a free, while copying null counts no malloc.
    EXPECT_EQ(reclaim_line(),
              "DEBUG MEMORY RECLAIM: malloc (num = 0, size = 0), free (num = 1), "
              "realloc (num = 0, size = 0)\n");
}

TEST_F(NoPoolDebug, StringArrays)
{
    for (bool dbg : {false, true}) {
        // The first pass decided the switch as off, so without this reset the second pass would
        // also run with debugging off.
        NoPoolResetForTests();
        if (dbg)
            debug_on();
        char a[] = "a", b[] = "b";
        char* src[] = {a, nullptr, b};
        char** copy = NoPoolStrArrayDup(3, src);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy[0], "a");
        EXPECT_NE(copy[0], a);
        EXPECT_EQ(copy[1], nullptr);
        EXPECT_STREQ(copy[2], "b");
        NoPoolStrArrayFree(3, copy);
        EXPECT_EQ(NoPoolTotal(), 0);
        unsetenv("QZT_ENABLE_MEMORY_DEBUG");
    }
}

}  // namespace

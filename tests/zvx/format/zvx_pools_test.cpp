// The log pools: lazy creation, the allocation trace and the allocator records.
#include "zvx/format/zvx_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs body with tracing at level 1 into a memory stream and returns what was written. Tracing is
// switched off before fclose so no later allocation can write to a closed stream. The buffer and
// size are read only after fclose, which makes them final, and the buffer then belongs to the
// caller, hence the free. Since body is a plain function pointer, only lambdas without captures
// can be passed.
std::string traced(void (*body)())
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    zvxiSetTrace(1, f);
    body();
    zvxiSetTrace(0, nullptr);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

// Each pool gets one allocation before its accessor is asked for a name.
TEST(LogPools, PoolsAreNamedKind20AndMadeOnFirstAllocation)
{
    void* g = zvxiMalloc(10, "x", 1);
    void* r = zvxrMalloc(10, "x", 1);
    void* a = zvxaMalloc(10, "x", 1);
    void* p = zvxpMalloc(10, "x", 1);
    ASSERT_TRUE(g && r && a && p);
    EXPECT_STREQ(PoolName(zvxiPoolGeneral()), "zvx pool");
    EXPECT_STREQ(PoolName(zvxiPoolReceiver()), "zvxr pool");
    EXPECT_STREQ(PoolName(zvxiPoolArchive()), "zvxa pool");
    EXPECT_STREQ(PoolName(zvxiPoolNofree()), "zvxr nofree pool");
    EXPECT_EQ(PoolKind(zvxiPoolGeneral()), ZVX_POOL_KIND);
    // Blocks come back cleared and can grow.
    EXPECT_EQ(static_cast<unsigned char*>(g)[9], 0);
    // Growing may move the block, so g takes the result and the old pointer is not used again.
    g = zvxiRealloc(g, 100);
    ASSERT_NE(g, nullptr);
    zvxiFree(g, "x", 2);
    zvxrFree(r, "x", 2);
    zvxaFree(a, "x", 2);
    char* s = zvxiStrdup("text");
    EXPECT_STREQ(s, "text");
    zvxiFree(s, "x", 3);
    EXPECT_EQ(zvxiStrdup(nullptr), nullptr);
}

TEST(LogPools, TraceLines)
{
    // Expected output is three lines: zvxiMalloc, zvxiFree and zvxrMalloc.
    std::string s = traced([] {
        void* b = zvxiMalloc(24, "src/ostrel/zvxWriteFile", 77);
        zvxiFree(b, "src/ostrel/zvxWriteFile", 78);
        void* r = zvxrMalloc(8, "src/ostrel/zvxThread", 5);
        zvxrFree(r, "src/ostrel/zvxThread", 6);
        void* u = zvxrMallocNt(8);  // untraced form
        zvxrFreeNt(u);
    });
    char first[128];
    std::snprintf(first, sizeof first, "zvxiMalloc %8d %35s %6d\n", 24, "src/ostrel/zvxWriteFile", 77);
    // rfind with position 0 can match only at the start, so this checks that the general
    // allocation is the first line.
    EXPECT_EQ(s.rfind(first, 0), 0u) << s;
    EXPECT_NE(s.find("zvxiFree(0x"), std::string::npos);
    // Guards against a doubled prefix, as a literal 0x before a %p that already prints one would
    // give.
    EXPECT_EQ(s.find("zvxiFree(0x0x"), std::string::npos);
    EXPECT_NE(s.find(") from src/ostrel/zvxWriteFile: 78\n"), std::string::npos);
    char recv[128];
    // The last column is 5 wide here but 6 in the zvxiMalloc line.
    std::snprintf(recv, sizeof recv, "zvxrMalloc %8d %35s %5d\n", 8, "src/ostrel/zvxThread", 5);
    EXPECT_NE(s.find(recv), std::string::npos);
    // One line each: the untraced forms and zvxrFree write nothing.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3);
}

TEST(LogPools, TraceFromTheEnvironment)
{
    setenv("QZT_ZVX_TRACE_MEMORY", "", 1);
    unsetenv("QZT_ZVX_TRACE_MEMORY_FILE");
    zvxiTraceMemoryInit();
    EXPECT_EQ(zvxiTraceLevel(), 1);
    EXPECT_EQ(zvxiTraceStream(), stderr);
    // The level follows the variable, while a trace file that cannot be opened leaves the stream
    // at stderr.
    setenv("QZT_ZVX_TRACE_MEMORY", "3", 1);
    setenv("QZT_ZVX_TRACE_MEMORY_FILE", "/nonexistent-dir/trace.out", 1);
    zvxiTraceMemoryInit();
    EXPECT_EQ(zvxiTraceLevel(), 3);
    EXPECT_EQ(zvxiTraceStream(), stderr);
    // The level outlives the call, so it is read again without the variables to return to 0.
    unsetenv("QZT_ZVX_TRACE_MEMORY");
    unsetenv("QZT_ZVX_TRACE_MEMORY_FILE");
    zvxiTraceMemoryInit();
    EXPECT_EQ(zvxiTraceLevel(), 0);
}

int yes() { return 1; }
int no() { return 0; }

TEST(LogPools, AllocatorRecords)
{
    EXPECT_EQ(zvxDynDefaultAllocator(), zvxDynGeneralAllocator());
    EXPECT_EQ(zvxDynGeneralAllocator()->grow, 1);
    EXPECT_EQ(zvxDynReceiverAllocator()->grow, 1);
    EXPECT_EQ(zvxDynNullAllocator()->grow, 0);
    EXPECT_EQ(zvxDynNullAllocator()->alloc(10), nullptr);
    // The receiver allocator becomes the default only for this pair, first hook 0 and second 1. A
    // first hook that returns 1, or is null, gives the general one even though the second still
    // returns 1.
    zvxDynSetThreadHooks(no, yes);
    EXPECT_EQ(zvxDynDefaultAllocator(), zvxDynReceiverAllocator());
    zvxDynSetThreadHooks(yes, yes);
    EXPECT_EQ(zvxDynDefaultAllocator(), zvxDynGeneralAllocator());
    zvxDynSetThreadHooks(nullptr, yes);
    EXPECT_EQ(zvxDynDefaultAllocator(), zvxDynGeneralAllocator());
    zvxDynSetThreadHooks(nullptr, nullptr);
    void* b = zvxDynGeneralAllocator()->alloc(16);
    ASSERT_NE(b, nullptr);
    zvxDynGeneralAllocator()->free(b);
}

}  // namespace

#include "zvx/format/zvx_debug_log.h"

namespace {

TEST(DebugLog, StandardErrorGetsThePrefixAndNoStreamDropsLines)
{
    zvxiDebugReset();
    // The capture covers both messages, so the exact comparison below also proves that the one
    // logged before opening was lost.
    testing::internal::CaptureStderr();
    zvxiLogMessage("dropped %d\n", 1);
    zvxiOpenDebugFile("stderr");
    zvxiLogMessage("line %d\n", 2);
    // A second open keeps the first stream and reports on standard output, naming the stream
    // already open rather than the requested path.
    testing::internal::CaptureStdout();
    zvxiOpenDebugFile("/tmp/other");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZVX(ostrel): line 2\n");
    EXPECT_EQ(out, "ZVX Debug file already open: stderr\n");
    zvxiDebugReset();
    EXPECT_EQ(zvxiDebugStream(), nullptr);
}

}  // namespace

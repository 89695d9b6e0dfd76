// The fault table's call counts, its use from several threads at once, and its memory
// entries.
#include "platform/anon_map.h"
#include "platform/fault.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/vmem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FaultCounts : testing::Test {
    std::string path;
    int fd = -1;

    void SetUp() override
    {
        plat_fault_reset();
        path = std::string(std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/platcountXXXXXX";
        fd = plat_mkstemp(path.data());
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        plat_fault_reset();
        if (fd >= 0)
            plat_close(fd);
        plat_unlink(path.c_str());
    }
};

// Each system call is counted once, a retried or continued one again; arming keeps the
// count and the reset clears it.
TEST_F(FaultCounts, EverySystemCallIsCounted)
{
    const std::string bytes(10000, 'x');
    const struct {
        const char* name;
        void (*arm)();
        long calls;
        int result;
    } rows[] = {
        {"nothing armed", [] {}, 1, 0},
        {"cut to 3000 bytes", [] { plat_fault_set_short(PlatOp::write, 3000, -1); }, 4, 0},
        {"two interruptions", [] { plat_fault_set(PlatOp::write, EINTR, 2); }, 3, 0},
        {"one call cut short", [] { plat_fault_set_short(PlatOp::write, 4000, 1); }, 2, 0},
        {"a failure", [] { plat_fault_set(PlatOp::write, ENOSPC, 1); }, 1, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        plat_fault_reset();
        EXPECT_EQ(plat_fault_calls(PlatOp::write), 0);
        r.arm();
        EXPECT_EQ(plat_fault_calls(PlatOp::write), 0);
        EXPECT_EQ(plat_pwrite_all(fd, bytes.data(), bytes.size(), 0), r.result);
        EXPECT_EQ(plat_fault_calls(PlatOp::write), r.calls);
        EXPECT_EQ(plat_fault_calls(PlatOp::read), 0);
    }
    plat_fault_reset();
    EXPECT_EQ(plat_fault_calls(PlatOp::write), 0);
}

// Threads writing at once each see their share of the armed failures: none is lost or
// given twice, and every call is counted.
TEST_F(FaultCounts, ThreadsShareTheArmedFailures)
{
    constexpr int kThreads = 4, kWrites = 2000, kFailures = 37;
    plat_fault_set(PlatOp::write, EIO, kFailures, 100);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const char c = static_cast<char>('a' + t);
            for (int i = 0; i < kWrites; ++i)
                if (plat_pwrite_all(fd, &c, 1, t) != 0)
                    failed.fetch_add(1);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failed.load(), kFailures);
    EXPECT_EQ(plat_fault_calls(PlatOp::write), long{kThreads} * kWrites);
}

}  // namespace

// A machine short of memory: mappings above a size are refused, smaller ones made; every
// one is counted. The physical memory figure is the test's while armed.
TEST(FaultMemory, MappingsAboveASizeAreRefusedAndTheMemoryFigureIsFaked)
{
    plat_fault_reset();
    constexpr size_t kMiB = size_t{1} << 20;
    const struct {
        const char* what;
        PlatOp op;
        void* (*map)(size_t);
    } calls[] = {
        {"reserve", PlatOp::reserve, plat_vmem_reserve},
        {"reserve filled", PlatOp::reserve, plat_vmem_reserve_filled},
        {"anonymous map", PlatOp::mmap, plat_map_anon},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        plat_fault_reset();
        plat_fault_set_above(c.op, 2 * kMiB, ENOMEM);
        errno = 0;
        EXPECT_EQ(c.map(2 * kMiB + 1), nullptr);
        EXPECT_EQ(errno, ENOMEM);
        void* p = c.map(2 * kMiB);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(plat_vmem_release(p, 2 * kMiB), 0);
        EXPECT_EQ(plat_fault_calls(c.op), 2);
    }
    const uint64_t real = plat_vmem_physical_bytes();
    plat_fault_set_value(PlatOp::memory, 1000 * kMiB);
    EXPECT_EQ(plat_vmem_physical_bytes(), 1000 * kMiB);
    plat_fault_reset();
    EXPECT_EQ(plat_vmem_physical_bytes(), real);
    EXPECT_GT(real, 0u);
}

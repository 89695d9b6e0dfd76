// Memory reports and the heap-backed implementation.
#include <string>

#include "base/pool_impl.h"
#include "base/pool_report.h"
#include "pool_test_support.h"

using pooltest::PoolFixture;

namespace {

class PoolReports : public PoolFixture {};

// Units change at steps of 1024 and stop at Gb, so 5 << 40 prints as 5120.00 Gb. The unit is
// chosen before rounding: 1048575 bytes is still below 1 Mb and prints as 1024.00 Kb. With inKb
// set, the number passed in already counts Kb.
TEST_F(PoolReports, FormatSize)
{
    struct Row {
        uint64_t n;
        int inKb;
        const char* text;
    };
    const Row rows[] = {
        {0, 0, "      0.00 B "},
        {1023, 0, "   1023.00 B "},
        {1536, 0, "      1.50 Kb"},
        {1048576, 0, "      1.00 Mb"},
        {3, 1, "      3.00 Kb"},
        {1u << 30, 0, "      1.00 Gb"},
        {(1u << 20) - 1, 0, "   1024.00 Kb"},
        {uint64_t{5} << 40, 0, "   5120.00 Gb"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(PoolFormatSize(r.n, r.inKb), r.text) << r.n;
}

// With no stretches the block report is an empty string, not null, and the usage report shrinks to
// its three totals.
TEST_F(PoolReports, EmptyUsageReport)
{
    const char* text = nullptr;
    PoolBlockReport(&text);
    EXPECT_STREQ(text, "");
    PoolUsageReport(0, &text);
    EXPECT_STREQ(text,
                 "\ntotal_mem         =       0.00 B \ntotal_arch_data   =       0.00 B \n"
                 "total_static_data =       0.00 B \n");
}

TEST_F(PoolReports, UsageReportListsCompanionFirst)
{
    Pool x = PoolCreateWithSpare("x", 5);
    const char* text = nullptr;
    PoolUsageReport(0, &text);
    // Copied because the report lives in a buffer that the next call refills; the raw pointer
    // would then show the newer text.
    std::string s = text;
    // One 16 MiB stretch is already counted although both pools show a total of 0.00 B, as neither
    // has taken a block yet.
    EXPECT_NE(s.find("\npeak total_mem_block size =      16.00 Mb\n"), std::string::npos) << s;
    EXPECT_NE(s.find("        mem_block: number of blocks =          1\n"), std::string::npos);
    size_t spare = s.find("   x(spareblocks): total pool   =        0.00 B  (");
    size_t main = s.find("                x: total pool   =        0.00 B  (");
    ASSERT_NE(spare, std::string::npos) << s;
    ASSERT_NE(main, std::string::npos) << s;
    EXPECT_LT(spare, main);
    const char* again = nullptr;
    PoolUsageReport(0, &again);
    EXPECT_EQ(again, text);  // the same buffer, refilled
    PoolDestroy(&x);
}

// Percentages are taken of the 131072 bytes the pool holds: 48 bytes of overhead give 0.04% and
// the 32-byte chunk in use gives 0.02%.
TEST_F(PoolReports, PrimaryVerboseLines)
{
    Pool p = PoolCreate("r", 1);
    void* b = PoolOps.alloc(p, 10);
    const char* text = nullptr;
    PoolOps.report(p, 1, &text);
    std::string s = text;
    // One chunk block, one free chunk: 32 + 16 bytes of overhead.
    EXPECT_NE(s.find("                r: overhead     =       48.00 B  (  0.04% of pool)\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("                r:          1 blocks          =      128.00 Kb (100.00% of pool)\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("                r: in use       =       32.00 B  (  0.02% of pool)\n"),
              std::string::npos)
        << s;
    PoolOps.free(p, b);
    PoolOps.report(p, 0, &text);
    // Comparing the position with 0 requires the short report to begin with this line, not merely
    // contain it.
    EXPECT_EQ(std::string(text).find("                r: total pool   =      128.00 Kb ("), 0u) << text;
    PoolOps.report(nullptr, 1, &text);
    EXPECT_STREQ(text, "");
    PoolDestroy(&p);
}

TEST_F(PoolReports, UnaccountedWrapsAround)
{
    Pool p = PoolCreate("w", 1);
    // The pool holds 0 bytes, so 0 - 100 wraps to 2^64 - 100, which is printed as 2^34 =
    // 17179869184.00 Gb. The share stays at 0.00% because the pool's total is zero.
    p->inUse = 100;  // more in use than the pool holds
    const char* text = nullptr;
    PoolOps.report(p, 1, &text);
    std::string s = text;
    EXPECT_NE(s.find("                w: unaccounted  = 17179869184.00 Gb (  0.00% of pool)\n"),
              std::string::npos)
        << s;
    // Restores the true figure before the pool is destroyed.
    p->inUse = 0;
    PoolDestroy(&p);
}

TEST_F(PoolReports, ImplementationText)
{
    // The fixture leaves the scheme overridden; choosing scheme 1 with four null pointers brings
    // back the built-in one.
    EXPECT_STREQ(PoolImplementationText(), "Pool implementation is Primary, overridden\n");
    PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(PoolImplementationText(), "Pool implementation is Primary, Not overridden\n");
}

// Runs the pool calls on the heap-backed implementation. The variable has to be set before
// PoolSetScheme, since the same call without it selects Primary, as ImplementationText shows.
class HeapPools : public PoolFixture {
protected:
    void SetUp() override
    {
        PoolFixture::SetUp();
        setenv("QZT_POOLMEM_IMPLEMENTATION", "ALTERNATE", 1);
        PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
    }
};

TEST_F(HeapPools, AllocationSizes)
{
    // The usable size is the request rounded up to 16, and each allocation is charged 64 bytes
    // more: 100 becomes 112 and counts as 176.
    struct Row {
        size_t n, usable;
    };
    const Row rows[] = {{1, 16}, {16, 16}, {17, 32}, {100, 112}};
    Pool p = PoolCreateWithSpare("h", 1);
    // This implementation makes no companion, even when one is asked for, so p->spare must not be
    // followed here.
    EXPECT_EQ(p->spare, nullptr);
    EXPECT_EQ(PoolFind("h(spareblocks)"), nullptr);
    uint64_t mem = total_mem;
    for (const Row& r : rows) {
        void* b = PoolOps.alloc(p, r.n);
        EXPECT_EQ(PoolOps.query(p, b, 3), r.usable) << r.n;
        EXPECT_EQ(PoolOps.query(p, b, 4), 0u) << r.n;
        // Growing to the usable size stays in place and adds nothing to the totals checked below,
        // which remain 80 + 80 + 96 + 176 = 432.
        EXPECT_EQ(PoolOps.realloc(p, b, r.usable), b) << r.n;
    }
    EXPECT_EQ(total_mem - mem, 80u + 80 + 96 + 176);
    EXPECT_EQ(PoolBytesHeld(p), 80u + 80 + 96 + 176);
    PoolOps.reset(p);
    EXPECT_EQ(total_mem, mem);
    EXPECT_EQ(PoolBytesHeld(p), 0u);
    PoolDestroy(&p);
}

TEST_F(HeapPools, ReallocMovesAndClears)
{
    Pool p = PoolCreate("h", 1);
    auto* a = static_cast<unsigned char*>(PoolOps.alloc(p, 10));
    a[0] = 9;
    // 10 bytes have 16 usable, so 40 forces a move. The old contents are carried over, and the
    // last new byte reads as zero although this is the plain realloc.
    auto* b = static_cast<unsigned char*>(PoolOps.realloc(p, a, 40));
    EXPECT_NE(a, b);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[39], 0);
    EXPECT_EQ(PoolOps.realloc(p, b, 0), nullptr);
    PoolDestroy(&p);
}

// While nothing is allocated the shares print as 0.00% and the line of blocks is left out. One
// 16-byte request then counts as 80 bytes and is all of total_mem, but the total alloc line stays
// at 0.
TEST_F(HeapPools, Report)
{
    Pool p = PoolCreate("h", 1);
    const char* text = nullptr;
    PoolOps.report(p, 0, &text);
    EXPECT_STREQ(text,
                 "Compiled with PURIFY_MEM\n"
                 "                h: total pool   =              0 bytes (  0.00% of total_mem)\n"
                 "                h: total alloc  =              0 bytes (  0.00% of total_mem)\n");
    PoolOps.allocZeroed(p, 16);
    PoolOps.report(p, 0, &text);
    EXPECT_STREQ(text,
                 "Compiled with PURIFY_MEM\n"
                 "                h: total pool   =             80 bytes (100.00% of total_mem)\n"
                 "                h: total alloc  =              0 bytes (  0.00% of total_mem)\n"
                 "                h:          1 blocks          =             80 bytes (100.00% of pool)\n");
    PoolDestroy(&p);
}

}  // namespace

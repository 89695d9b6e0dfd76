// Small tool utilities: ordinals, digit tests, random sources, integer parsing, memory
// reads, processor count, slots and library start-up.
#include "types/tool_utils.h"

#include "types/zvx_alloc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The choice of random source is remembered after it is made, so clearing the variable alone is
// not enough; the reset makes the next call read it again.
class ToolUtils : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("QZT_USE_TRIVIAL_RAND_FUNC");
        tool_utils_reset();
    }
    void TearDown() override
    {
        unsetenv("QZT_USE_TRIVIAL_RAND_FUNC");
        tool_utils_reset();
    }
};

TEST_F(ToolUtils, Ordinals)
{
    struct Row {
        int n;
        const char* text;
    };
    // The last two digits are looked at before the last one: 111 ends in 11 and takes th, while
    // 101 takes st. Negative numbers take th.
    const Row rows[] = {{1, "1st"},     {2, "2nd"},     {3, "3rd"},   {4, "4th"},       {11, "11th"},
                        {12, "12th"},   {13, "13th"},   {21, "21st"}, {22, "22nd"},     {101, "101st"},
                        {111, "111th"}, {112, "112th"}, {0, "0th"},   {1003, "1003rd"}, {-1, "-1th"}};
    for (const Row& r : rows)
        EXPECT_STREQ(ordinal_text(r.n), r.text) << r.n;
}

TEST_F(ToolUtils, DigitTests)
{
    // Empty text passes as digits, so a caller that needs a number must check for that separately.
    EXPECT_EQ(text_is_digits(""), 1);
    EXPECT_EQ(text_is_digits("0123"), 1);
    EXPECT_EQ(text_is_digits("12a"), 0);
    EXPECT_EQ(text_is_digits(nullptr), 0);
    EXPECT_EQ(text_is_version("10.2.1"), 1);
    EXPECT_EQ(text_is_version("10.2b"), 0);
}

TEST_F(ToolUtils, Int64Parse)
{
    const char* text = "  42x";
    const char* end = nullptr;
    errno = 0;
    EXPECT_EQ(int64_parse(text, &end), 42);
    // Leading spaces are passed over, so the end lies after two spaces and two digits.
    EXPECT_EQ(end, text + 4);
    const char* neg = "-5";
    end = nullptr;
    EXPECT_EQ(int64_parse(neg, &end), -5);
    EXPECT_EQ(end, neg);  // a sign is not passed over
    EXPECT_EQ(int64_parse("9223372036854775807", nullptr), INT64_MAX);
    const char* letters = "abc";
    end = letters + 1;
    errno = 0;
    // Without digits the result is 0, the same as for a real zero. The caller has to clear errno
    // first and look for EINVAL; the end pointer is not written.
    EXPECT_EQ(int64_parse(letters, &end), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(end, letters + 1);
}

TEST_F(ToolUtils, TrivialGeneratorIsReproducible)
{
    setenv("QZT_USE_TRIVIAL_RAND_FUNC", "1", 1);
    EXPECT_EQ(use_trivial_random(), 1);
    // The same seed (same process id and millisecond) gives the same sequence.
    auto run = [](uint32_t seed) {
        // Reseeding at the start of each run is what makes two runs comparable.
        lcg_seed(seed);
        std::vector<uint32_t> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(random_int());
        return out;
    };
    const uint32_t seed = random_seed();
    EXPECT_EQ(run(seed), run(seed));
    EXPECT_NE(run(seed), run(seed + 1));
    // The generator's arithmetic: state * 1103515245 + 12345, bits 16 to 30.
    lcg_seed(0);
    EXPECT_EQ(lcg_next(), (12345u >> 16) & 0x7FFF);
    lcg_seed(1);
    const uint32_t r1 = lcg_next();
    const uint32_t r2 = lcg_next();
    EXPECT_EQ(r1, ((1103515245u + 12345u) >> 16) & 0x7FFF);
    // Starts the sequence again so that the combined value can be checked against r1 and r2. Each
    // draw has 15 bits, and the first one goes above the second.
    lcg_seed(1);
    EXPECT_EQ(trivial_random(), (r1 << 15) ^ r2);
    // The seed formula.
    const uint32_t s = random_seed();
    // The other part of the seed leaves the low five bits clear, so there the seed equals the
    // process id.
    EXPECT_EQ((s ^ static_cast<uint32_t>(getpid())) & 0x1F, 0u);
}

TEST_F(ToolUtils, SourceIsDecidedOnce)
{
    EXPECT_EQ(use_trivial_random(), 0);
    setenv("QZT_USE_TRIVIAL_RAND_FUNC", "1", 1);
    // The first call has fixed the answer, so a variable set later has no effect until the reset.
    EXPECT_EQ(use_trivial_random(), 0);
    tool_utils_reset();
    setenv("QZT_USE_TRIVIAL_RAND_FUNC", "", 1);
    EXPECT_EQ(use_trivial_random(), 0);  // an empty value does not count
    // System values differ from call to call.
    const uint32_t a = random_int(), b = random_int(), c = random_int();
    // Two equal draws can occur by chance, so the check fails just when three agree.
    EXPECT_FALSE(a == b && b == c);
}

TEST_F(ToolUtils, MemoryReads)
{
    const unsigned char ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // One byte reads as unsigned here, but two and four bytes read as signed. Sizes other than 1,
    // 2 and 4 give 0.
    EXPECT_EQ(mem_read_int(ff, 1), 255);
    EXPECT_EQ(mem_read_signed(ff, 1), -1);
    EXPECT_EQ(mem_read_unsigned(ff, 1), 255u);
    EXPECT_EQ(mem_read_int(ff, 2), -1);
    EXPECT_EQ(mem_read_unsigned(ff, 2), 65535u);
    EXPECT_EQ(mem_read_int(ff, 4), -1);
    EXPECT_EQ(mem_read_unsigned(ff, 4), 4294967295u);
    EXPECT_EQ(mem_read_int(ff, 3), 0);
    EXPECT_EQ(mem_read_signed(ff, 8), 0);
    const unsigned char odd[5] = {0, 0x34, 0x12, 0, 0};
    // The bytes 0x34, 0x12 give 0x1234 on a little-endian host.
    EXPECT_EQ(mem_read_int(odd + 1, 2), 0x1234);  // unaligned
}

TEST_F(ToolUtils, ProcessorsTimeSlotsAndStartUp)
{
    EXPECT_EQ(processor_count(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    const double t = now_seconds();
    EXPECT_GT(t, 1.6e9);
    EXPECT_NEAR(t * 1000, std::round(t * 1000), 1e-2);  // whole milliseconds

    void* slot = zvxAlloc(32);
    ASSERT_NE(slot, nullptr);
    // Takes the address of the pointer so that it can clear it after freeing; the second call then
    // finds an empty slot and does nothing.
    release_slot(&slot);
    EXPECT_EQ(slot, nullptr);
    release_slot(&slot);

    EXPECT_EQ(zvx_initialized(), 0);
    EXPECT_EQ(zvxInit(), 0);
    EXPECT_EQ(zvx_initialized(), 1);
}

}  // namespace

// zvxRealloc: allocation from NULL, growth keeping the contents.
#include "types/zvx_alloc.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks zvxRealloc on a null pointer, where size 0 yields null and 16 yields zeroed bytes, then
// on growth.
TEST(ZvxRealloc, NullAllocatesClearedAndGrowKeepsBytes)
{
    EXPECT_EQ(zvxRealloc(nullptr, 0), nullptr);
    auto* p = static_cast<unsigned char*>(zvxRealloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0);
    std::memcpy(p, "0123456789abcdef", 16);
    // Growth may move the block, so p must take the result.
    p = static_cast<unsigned char*>(zvxRealloc(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    zvxFree(p);
}

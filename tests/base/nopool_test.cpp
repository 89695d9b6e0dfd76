// No-pool hooks: cleared blocks, resizing, copies, NULL handling.
#include "base/nopool.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the basic contract of the allocation hooks: cleared memory, resizing, string copies, null
// arguments and the fatal report when memory runs out.
TEST(Nopool, MallocReturnsClearedBlock)
{
    auto* p = static_cast<unsigned char*>(nopool_malloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0) << i;
    nopool_free(p);
}

TEST(Nopool, ReallocKeepsContents)
{
    auto* p = static_cast<char*>(nopool_malloc(10));
    memcpy(p, "abcdefghi", 10);
    p = static_cast<char*>(nopool_realloc(p, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcdefghi");
    nopool_free(p);
    // A null block makes the resize act as a first allocation.
    void* fresh = nopool_realloc(nullptr, 5);
    EXPECT_NE(fresh, nullptr);
    nopool_free(fresh);
}

TEST(Nopool, StrdupAndNulls)
{
    EXPECT_EQ(nopool_strdup(nullptr), nullptr);
    nopool_free(nullptr);
    char* c = nopool_strdup("hello");
    EXPECT_STREQ(c, "hello");
    nopool_free(c);
    // An empty string still gets a block of its own, unlike null.
    char* e = nopool_strdup("");
    EXPECT_STREQ(e, "");
    nopool_free(e);
}

TEST(NopoolDeath, HugeAllocationReportsAndExits9)
{
    // The size cannot be met, so the call ends the process and has to run in a child. The byte
    // count is matched by pattern because it depends on the width of size_t.
    EXPECT_EXIT(nopool_malloc(SIZE_MAX / 2), testing::ExitedWithCode(9),
                "Error 4: Memory allocation of [0-9]+ bytes failed");
}

// The process's file size and open-file limits as the writers see them.
#include "platform/proc_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/resource.h>

namespace {

// The soft limit is lowered and given back within the test; the hard one is never touched.
TEST(PlatformLimits, FileSizeLimitFollowsTheSoftLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const struct {
        rlim_t soft;
        int64_t expected;
    } rows[] = {
        {1 << 20, 1 << 20},
        {0, 0},
        {RLIM_INFINITY, INT64_MAX},
    };
    for (const auto& r : rows) {
        if (saved.rlim_max != RLIM_INFINITY && (r.soft == RLIM_INFINITY || r.soft > saved.rlim_max))
            continue;
        SCOPED_TRACE(r.expected);
        rlimit lowered = saved;
        lowered.rlim_cur = r.soft;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        const int64_t got = plat_file_size_limit();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(got, r.expected);
    }
}

TEST(PlatformLimits, OpenFilesLimitFollowsTheSoftLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 200 ? saved.rlim_max : 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int64_t got = plat_open_files_limit();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(got, static_cast<int64_t>(lowered.rlim_cur));
}

}  // namespace

// The shared clean-up guards: they run on every way out, and only once.
#include "base/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int depthAfterThrow(int& depth, int levels)
{
    // Every level holds its own guard, so starting at levels 5 raises the depth by six before the
    // throw, and unwinding must undo all six.
    const DepthGuard guard(depth);
    if (levels == 0)
        throw std::runtime_error("deep enough");
    return depthAfterThrow(depth, levels - 1);
}

}  // namespace

TEST(ScopeGuard, RunsOnceOnEveryWayOut)
{
    int runs = 0;
    auto leaveEarly = [&runs](bool early) {
        // The guard's action runs after the return value is chosen, on the early return as well as
        // the late one.
        const ScopeGuard guard([&runs] { ++runs; });
        if (early)
            return 1;
        return 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(leaveEarly(false), 2);
    EXPECT_EQ(runs, 2);
    try {
        const ScopeGuard guard([&runs] { ++runs; });
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 3);
    {
        ScopeGuard guard([&runs] { ++runs; });
        // A dismissed guard leaves its action undone, so the count stays at 3.
        guard.dismiss();
    }
    EXPECT_EQ(runs, 3);
}

TEST(ScopeGuard, DepthComesBackAfterAThrowFromDeepDown)
{
    int depth = 0;
    {
        const DepthGuard outer(depth);
        EXPECT_EQ(outer.depth(), 1);
        EXPECT_THROW(depthAfterThrow(depth, 5), std::runtime_error);
        // Only the outer guard is still alive here.
        EXPECT_EQ(depth, 1);
    }
    EXPECT_EQ(depth, 0);
}

TEST(ScopeGuard, EmptyOwnersCloseNothing)
{
    // It never owned a file, so reset has nothing to close.
    UniqueFile file;
    file.reset();
    EXPECT_EQ(file.get(), nullptr);
    FileCloser{}(nullptr);  // a failed open handed straight to the closer
}

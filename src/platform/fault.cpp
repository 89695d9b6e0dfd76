// Injected failures for the platform layer.
#include "platform/fault.h"

#include <array>

namespace {

struct Armed {
    int err = 0;    // errno to give
    int times = 0;  // calls left to fail; negative: unlimited
    int skip = 0;   // calls to let through before the failures start
};

std::array<Armed, static_cast<int>(PlatOp::count_)> g_armed;

}  // namespace

void plat_fault_set(PlatOp op, int err, int times, int skip)
{
    g_armed[static_cast<int>(op)] = Armed{err, times, skip};
}

void plat_fault_reset() { g_armed.fill(Armed{}); }

int plat_fault_take(PlatOp op)
{
    Armed& a = g_armed[static_cast<int>(op)];
    if (a.times == 0)
        return 0;
    if (a.skip > 0) {
        --a.skip;
        return 0;
    }
    if (a.times > 0)
        --a.times;
    return a.err;
}

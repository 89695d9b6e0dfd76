// Injected failures for the platform layer.
#include "platform/fault.h"

#include <array>

namespace {

struct Armed {
    int err = 0;       // errno to give (0 with limit set: a short count)
    int times = 0;     // calls left to fail; negative: unlimited
    int skip = 0;      // calls to let through before the failures start
    bool cut = false;  // a short count instead of an errno
    size_t limit = 0;  // the most bytes one call moves while cut
};

// Counts one armed call of a; false when it is to run untouched.
bool consume(Armed& a)
{
    if (a.times == 0)
        return false;
    if (a.skip > 0) {
        --a.skip;
        return false;
    }
    if (a.times > 0)
        --a.times;
    return true;
}

std::array<Armed, static_cast<int>(PlatOp::count_)> g_armed;

}  // namespace

void plat_fault_set(PlatOp op, int err, int times, int skip)
{
    g_armed[static_cast<int>(op)] = Armed{err, times, skip};
}

void plat_fault_set_short(PlatOp op, size_t max_bytes, int times, int skip)
{
    g_armed[static_cast<int>(op)] = Armed{0, times, skip, true, max_bytes};
}

void plat_fault_reset() { g_armed.fill(Armed{}); }

int plat_fault_take(PlatOp op)
{
    Armed& a = g_armed[static_cast<int>(op)];
    // A short count means nothing to a call that moves no bytes.
    if (a.cut || !consume(a))
        return 0;
    return a.err;
}

int plat_fault_take_io(PlatOp op, size_t* bytes)
{
    Armed& a = g_armed[static_cast<int>(op)];
    if (!consume(a))
        return 0;
    if (a.cut) {
        if (*bytes > a.limit)
            *bytes = a.limit;
        return 0;
    }
    return a.err;
}

// Injected failures for the platform layer.
#include "platform/fault.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

struct Armed {
    int err = 0;          // errno to give (0 with limit set: a short count)
    int times = 0;        // calls left to fail; negative: unlimited
    int skip = 0;         // calls to let through before the failures start
    bool cut = false;     // a short count instead of an errno
    size_t limit = 0;     // the most bytes one call moves while cut, or asks for while above
    bool above = false;   // fail the calls that ask for more than limit
    bool valued = false;  // a figure instead of a failure
    uint64_t value = 0;   // the figure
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

// Worker threads (a writer's write-out thread, a reader's read-ahead) make platform calls
// beside the thread that arms the table: the entries are changed under the lock, and a
// table with nothing armed since the reset is passed by on one atomic load.
std::mutex g_lock;
std::atomic<bool> g_anyArmed{false};
std::array<Armed, static_cast<int>(PlatOp::count_)> g_armed;
std::array<std::atomic<long>, static_cast<int>(PlatOp::count_)> g_calls{};

// Counts a call of op; false when nothing is armed (the call runs untouched).
bool asked(PlatOp op)
{
    g_calls[static_cast<int>(op)].fetch_add(1, std::memory_order_relaxed);
    return g_anyArmed.load(std::memory_order_acquire);
}

}  // namespace

void plat_fault_set(PlatOp op, int err, int times, int skip)
{
    std::lock_guard l(g_lock);
    g_armed[static_cast<int>(op)] = Armed{err, times, skip};
    g_anyArmed.store(true, std::memory_order_release);
}

void plat_fault_set_short(PlatOp op, size_t max_bytes, int times, int skip)
{
    std::lock_guard l(g_lock);
    g_armed[static_cast<int>(op)] = Armed{0, times, skip, true, max_bytes};
    g_anyArmed.store(true, std::memory_order_release);
}

void plat_fault_set_above(PlatOp op, size_t max_bytes, int err)
{
    std::lock_guard l(g_lock);
    Armed a;
    a.err = err;
    a.times = -1;
    a.above = true;
    a.limit = max_bytes;
    g_armed[static_cast<int>(op)] = a;
    g_anyArmed.store(true, std::memory_order_release);
}

void plat_fault_set_value(PlatOp op, uint64_t value)
{
    std::lock_guard l(g_lock);
    Armed a;
    a.valued = true;
    a.value = value;
    g_armed[static_cast<int>(op)] = a;
    g_anyArmed.store(true, std::memory_order_release);
}

void plat_fault_reset()
{
    std::lock_guard l(g_lock);
    g_armed.fill(Armed{});
    g_anyArmed.store(false, std::memory_order_release);
    for (auto& c : g_calls)
        c.store(0, std::memory_order_relaxed);
}

long plat_fault_calls(PlatOp op) { return g_calls[static_cast<int>(op)].load(std::memory_order_relaxed); }

int plat_fault_take(PlatOp op)
{
    if (!asked(op))
        return 0;
    std::lock_guard l(g_lock);
    Armed& a = g_armed[static_cast<int>(op)];
    // A short count means nothing to a call that moves no bytes, nor a size limit to one
    // that does not say its size.
    if (a.cut || a.above || a.valued || !consume(a))
        return 0;
    return a.err;
}

bool plat_fault_hit_size(PlatOp op, size_t bytes)
{
    if (!asked(op))
        return false;
    std::lock_guard l(g_lock);
    Armed& a = g_armed[static_cast<int>(op)];
    if (a.cut || a.valued || (a.above && bytes <= a.limit) || !consume(a) || a.err == 0)
        return false;
    errno = a.err;
    return true;
}

bool plat_fault_value(PlatOp op, uint64_t* value)
{
    if (!asked(op))
        return false;
    std::lock_guard l(g_lock);
    const Armed& a = g_armed[static_cast<int>(op)];
    if (!a.valued)
        return false;
    *value = a.value;
    return true;
}

bool plat_fault_hit(PlatOp op)
{
    if (int err = plat_fault_take(op)) {
        errno = err;
        return true;
    }
    return false;
}

int plat_fault_take_io(PlatOp op, size_t* bytes)
{
    if (!asked(op))
        return 0;
    std::lock_guard l(g_lock);
    Armed& a = g_armed[static_cast<int>(op)];
    if (a.above || a.valued || !consume(a))
        return 0;
    if (a.cut) {
        if (*bytes > a.limit)
            *bytes = a.limit;
        return 0;
    }
    return a.err;
}

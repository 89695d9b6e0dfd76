// Wall-clock time, a monotonic clock and sleeping, with a replaceable sleep.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {

void real_sleep(unsigned ms)
{
    // For 2500 ms this gives 2 s and 500000000 ns; the remainder keeps tv_nsec below one full
    // second, which nanosleep would refuse.
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    // A signal cuts nanosleep short; sleep on for what is left.
    while (nanosleep(&want, &left) == -1 && errno == EINTR)
        want = left;
}

// Never null: plat_set_sleep_fn stores real_sleep when it is given a null fn, so plat_sleep_ms
// calls through it unchecked.
PlatSleepFn g_sleep = real_sleep;

}  // namespace

void plat_time_now(int64_t* seconds, int* millis)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (seconds)
        *seconds = ts.tv_sec;
    if (millis)
        *millis = static_cast<int>(ts.tv_nsec / 1000000L);
}

void plat_time_now_us(int64_t* seconds, int64_t* micros)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (seconds)
        *seconds = ts.tv_sec;
    if (micros)
        *micros = ts.tv_nsec / 1000L;
}

int64_t plat_monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000L;
}

void plat_sleep_ms(unsigned ms) { g_sleep(ms); }

PlatSleepFn plat_set_sleep_fn(PlatSleepFn fn)
{
    PlatSleepFn old = g_sleep;
    g_sleep = fn ? fn : real_sleep;
    // The real sleep is reported as nullptr, so passing the result back in restores whichever
    // function was installed before.
    return old == real_sleep ? nullptr : old;
}

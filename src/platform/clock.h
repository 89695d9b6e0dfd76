// Wall-clock time, a monotonic clock and sleeping, with a replaceable sleep.
//
// Retry loops sleep through plat_sleep_ms so that tests can swap in a recorder and
// never wait for real.
#pragma once

#include <cstdint>

/// Current wall-clock time: whole seconds since the epoch and the milliseconds 0..999.
void plat_time_now(int64_t* seconds, int* millis);

/// Current wall-clock time: whole seconds since the epoch and the microseconds 0..999999.
void plat_time_now_us(int64_t* seconds, int64_t* micros);

/// Milliseconds from an arbitrary fixed start; never goes backwards.
int64_t plat_monotonic_ms();

/// Sleeps ms milliseconds through the installed sleep function (nanosleep by default).
void plat_sleep_ms(unsigned ms);

using PlatSleepFn = void (*)(unsigned ms);

/// Installs fn as the sleep function (nullptr restores the real one); returns the old one.
PlatSleepFn plat_set_sleep_fn(PlatSleepFn fn);

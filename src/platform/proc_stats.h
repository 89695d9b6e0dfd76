// Memory and times of a running process, read from /proc, and of a reaped child.
//
// The run statistics sample the own process and watched children while they run; a
// child that has been waited for is gone from /proc, so its last figures come from the
// resource usage that wait4 returned.
#pragma once

#include <cstdint>

struct rusage;

/// Sizes of a process in kilobytes (the Vm* lines of /proc/<pid>/status).
struct PlatProcMemory {
    uint64_t vmPeak;  ///< peak virtual size
    uint64_t vmSize;  ///< current virtual size
    uint64_t vmHwm;   ///< peak resident size
    uint64_t vmRss;   ///< current resident size
};

/// Times of a process in seconds.
struct PlatProcTimes {
    double wall;    ///< since the process started
    double user;    ///< user mode
    double kernel;  ///< kernel mode
};

/// Reads the four sizes of process pid (0: the own process); false when the process is
/// gone or a line is missing.
bool plat_proc_memory(int pid, PlatProcMemory* out);
/// Reads the times of process pid (0: the own process); false when it cannot be read.
bool plat_proc_times(int pid, PlatProcTimes* out);
/// The user and kernel seconds of a resource-usage record.
void plat_rusage_times(const struct rusage* usage, double* user, double* kernel);
/// The peak resident size of a resource-usage record, in kilobytes.
uint64_t plat_rusage_max_rss(const struct rusage* usage);

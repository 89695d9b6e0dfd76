// Process memory and times from /proc/<pid>/status, /proc/<pid>/stat and /proc/uptime.
#include "platform/proc_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads small /proc files whole and picks numbers out of the text: memory from named lines, times
// from fields counted by position and set against the system's uptime. A pid of 0 or less means
// the calling process. Both readers fill the caller's struct only once every value has been found,
// so a false return leaves it untouched. The rusage helpers just convert a record that the caller
// already obtained.
std::string procPath(int pid, const char* leaf)
{
    return pid > 0 ? "/proc/" + std::to_string(pid) + "/" + leaf : std::string("/proc/self/") + leaf;
}

// The whole of a small /proc file; empty when it cannot be read.
std::string readSmallFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    // Reads until nothing more comes, since the size of a /proc file is not known beforehand.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

bool statusField(const std::string& text, const char* name, uint64_t* out)
{
    size_t len = std::strlen(name);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // The length test keeps the colon's position inside the line, and the colon itself stops a
        // name from matching a longer one that begins alike. For "VmRSS:  1234 kB" the value is
        // 1234, in the file's own unit of kB.
        if (end - at > len && text.compare(at, len, name) == 0 && text[at + len] == ':') {
            unsigned long long value = 0;
            if (std::sscanf(text.c_str() + at + len + 1, " %llu", &value) != 1)
                return false;
            *out = value;
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

bool plat_proc_memory(int pid, PlatProcMemory* out)
{
    std::string text = readSmallFile(procPath(pid, "status"));
    if (text.empty())
        return false;
    PlatProcMemory m{};
    // All four lines are required. A kernel thread has no user memory and lacks them, so the call
    // returns false for it.
    if (!statusField(text, "VmPeak", &m.vmPeak) || !statusField(text, "VmSize", &m.vmSize) ||
        !statusField(text, "VmHWM", &m.vmHwm) || !statusField(text, "VmRSS", &m.vmRss))
        return false;
    *out = m;
    return true;
}

bool plat_proc_times(int pid, PlatProcTimes* out)
{
    std::string stat = readSmallFile(procPath(pid, "stat"));
    // The command name in parentheses may hold blanks and parentheses: the fields
    // start after the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    unsigned long long utime = 0, stime = 0, start = 0;
    // Fields 3 to 22; utime is 14, stime 15, starttime 22.
    int got = std::sscanf(stat.c_str() + close + 1,
                          " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d "
                          "%*d %*d %*d %*d %llu",
                          &utime, &stime, &start);
    if (got != 3)
        return false;
    double uptime = 0;
    std::string up = readSmallFile("/proc/uptime");
    if (up.empty() || std::sscanf(up.c_str(), "%lf", &uptime) != 1)
        return false;
    // The kernel counts these times in clock ticks; dividing by the tick rate gives seconds.
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return false;
    out->user = static_cast<double>(utime) / static_cast<double>(ticks);
    out->kernel = static_cast<double>(stime) / static_cast<double>(ticks);
    // The start time counts from boot, so age is uptime minus start: with 100 ticks per second, an
    // uptime of 1000 s and a start of 95000 ticks give 1000 - 950 = 50 s. A negative difference is
    // reported as 0.
    double wall = uptime - static_cast<double>(start) / static_cast<double>(ticks);
    out->wall = wall > 0 ? wall : 0;
    return true;
}

// Joins seconds and microseconds into one number: 2 s and 500000 µs become 2.5.
void plat_rusage_times(const struct rusage* usage, double* user, double* kernel)
{
    *user = static_cast<double>(usage->ru_utime.tv_sec) + static_cast<double>(usage->ru_utime.tv_usec) / 1e6;
    *kernel =
        static_cast<double>(usage->ru_stime.tv_sec) + static_cast<double>(usage->ru_stime.tv_usec) / 1e6;
}

// Linux reports this peak in kilobytes, and the number is passed on unscaled.
uint64_t plat_rusage_max_rss(const struct rusage* usage) { return static_cast<uint64_t>(usage->ru_maxrss); }

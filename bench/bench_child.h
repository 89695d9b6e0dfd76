// Running one piece of benchmark work in a child process, so that its peak resident
// memory (getrusage of the child) is its own and not the high-water mark of the runs
// before it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace benchchild {

/// Runs work() in a child; its wall time in seconds and peak resident KiB. False when the
/// child could not run or work() failed.
template <class F>
bool inChild(F work, double* seconds, long* peakKiB)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *peakKiB = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace benchchild

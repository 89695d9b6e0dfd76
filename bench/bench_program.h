// Timing whole programs from a benchmark: a command run through /bin/sh, its wall time
// reported as the iteration time and the best time of each tool kept for the ratio lines
// a benchmark prints at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace benchprog {

/// Best wall time in seconds of each tool measured so far.
inline std::map<std::string, double> g_best;

/// The folder of the running benchmark (the build's program folder), else the current one.
inline std::filesystem::path exeDir()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

/// Runs cmd and measures it; true when it exited with 0.
inline bool measured(const std::string& cmd, double* seconds)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// One benchmark per command; register it with UseManualTime().
inline void BM_Program(benchmark::State& state, std::string tool, std::string cmd)
{
    for (auto _ : state) {
        double s = 0;
        const bool ok = measured(cmd, &s);
        double& best = g_best[tool];
        if (best == 0 || s < best)
            best = s;
        state.SetIterationTime(s);
        if (!ok) {
            state.SkipWithError((tool + " failed").c_str());
            break;
        }
    }
}

/// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The VCD identifier code of signal i: base 94 over the printable characters from '!'.
inline std::string vcdId(int i)
{
    std::string s;
    do {
        s += static_cast<char>('!' + i % 94);
        i /= 94;
    } while (i);
    return s;
}

}  // namespace benchprog

// Child processes through the platform layer, with and without a pidfd.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

namespace {

// Runs the script under sh, found through PATH, and returns the child still to be reaped. With
// keepPidfd false the descriptor is closed, leaving later calls only the pid to work with.
PlatProcess start(const char* script, bool keepPidfd = true)
{
    // argv takes writable char pointers, so the script text is copied into a string that outlives
    // the spawn call.
    std::string s = script;
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, s.data(), nullptr};
    PlatSpawnSpec spec;
    spec.search_path = true;
    PlatProcess proc = kPlatNoProcess;
    EXPECT_EQ(plat_spawn("sh", argv, spec, &proc), 0);
    if (!keepPidfd && proc.pidfd >= 0) {
        close(proc.pidfd);
        proc.pidfd = -1;  // as on a system without pidfds
    }
    return proc;
}

TEST(PlatProcess, SpawnFailuresGiveTheErrno)
{
    char name[] = "x";
    char* argv[] = {name, nullptr};
    // Starts with made-up values so the checks below prove that a failed spawn resets both fields.
    PlatProcess proc{5, 6};
    EXPECT_EQ(plat_spawn("/no/such/program", argv, PlatSpawnSpec{}, &proc), ENOENT);
    EXPECT_EQ(proc.pid, 0);
    EXPECT_EQ(proc.pidfd, -1);
    EXPECT_EQ(plat_spawn("sh", argv, PlatSpawnSpec{}, &proc), ENOENT) << "no PATH search";
    char* empty[] = {nullptr};
    EXPECT_EQ(plat_spawn("/bin/sh", empty, PlatSpawnSpec{}, &proc), EINVAL);
    EXPECT_EQ(plat_spawn(nullptr, argv, PlatSpawnSpec{}, &proc), EINVAL);
}

TEST(PlatProcess, WaitAndReapWithAndWithoutPidfd)
{
    for (bool pidfd : {true, false}) {
        SCOPED_TRACE(pidfd ? "pidfd" : "pid only");
        // The one-second sleep keeps the child alive through the first two waits, which must time
        // out with 0; the wait with -1 lasts until it exits.
        PlatProcess proc = start("sleep 1; exit 9", pidfd);
        EXPECT_EQ(plat_wait_ready(proc, 0), 0);
        EXPECT_EQ(plat_wait_ready(proc, 20), 0);
        EXPECT_EQ(plat_wait_ready(proc, -1), 1);
        EXPECT_EQ(plat_wait_ready(proc, 0), 1) << "not reaped by the wait";
        int code = -1;
        EXPECT_EQ(plat_reap(proc, &code), 0);
        EXPECT_EQ(code, 9);
        // The first reap consumed the exit status, so no child is left to collect.
        EXPECT_EQ(plat_reap(proc, &code), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(plat_process_close(proc), 0);
    }
}

TEST(PlatProcess, SignalEndsAChild)
{
    for (bool pidfd : {true, false}) {
        // exec replaces the shell, so the signal reaches sleep itself and leaves no orphan behind.
        PlatProcess proc = start("exec sleep 30", pidfd);
        EXPECT_EQ(plat_signal(proc, SIGTERM), 0);
        int code = -1;
        EXPECT_EQ(plat_reap(proc, &code), 0);
        // Death by signal is reported the shell's way: SIGTERM is 15, giving 143.
        EXPECT_EQ(code, 128 + SIGTERM);
        plat_process_close(proc);
    }
    EXPECT_EQ(plat_signal(kPlatNoProcess, SIGTERM), -1);
}

TEST(PlatProcess, WaitForAnyWithMixedDescriptors)
{
    // Only the middle child ends by itself, so index 1 is the expected answer.
    PlatProcess procs[] = {start("exec sleep 30"), start("sleep 1; exit 4", false),
                           start("exec sleep 30", false)};
    int index = -1;
    EXPECT_EQ(plat_wait_ready_any(procs, 3, 0, &index), 0);
    EXPECT_EQ(plat_wait_ready_any(procs, 3, -1, &index), 1);
    EXPECT_EQ(index, 1);
    int code = -1;
    EXPECT_EQ(plat_reap(procs[1], &code), 0);
    EXPECT_EQ(code, 4);
    // The other two would sleep on for 30 seconds, so they are killed and then reaped.
    for (int i : {0, 2}) {
        plat_signal(procs[i], SIGKILL);
        plat_reap(procs[i], &code);
        plat_process_close(procs[i]);
    }
    // An empty list is an error, not a timeout, which would return 0.
    EXPECT_EQ(plat_wait_ready_any(procs, 0, 0, &index), -1);
    PlatProcess none[] = {kPlatNoProcess};
    EXPECT_EQ(plat_wait_ready_any(none, 1, 0, &index), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(plat_wait_ready(kPlatNoProcess, -1), -1);
}

}  // namespace

// Child processes over posix_spawn, pidfds, poll and waitid.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#ifndef P_PIDFD
// Starts children with posix_spawn, then watches, reaps and signals them through a pidfd when one
// could be opened and through the plain pid when not. plat_spawn fills the (pid, pidfd) pair that
// the other calls take by value. The waits just look at the child's state, so plat_reap must still
// follow to collect the exit code and free the zombie, and plat_process_close to give the
// descriptor back. No state is kept here between calls. Waits interrupted by a signal are
// restarted inside the loops, so callers do not see EINTR from them.
#define P_PIDFD 3
#endif

extern char** environ;

namespace {

// Gives -1 both when the headers lack the call and when the kernel refuses it. plat_spawn still
// succeeds then, and the later calls take the -1 as their cue to work on the pid.
int open_pidfd(int pid)
{
#ifdef SYS_pidfd_open
    // Pidfds are always close-on-exec.
    long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// Spawn attributes and file actions released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    // Each flag is set after its init call has succeeded, so the destructor skips whatever an
    // early return in plat_spawn left uninitialised.
    bool attr_ok = false;
    bool actions_ok = false;
    ~SpawnSetup()
    {
        if (actions_ok)
            posix_spawn_file_actions_destroy(&actions);
        if (attr_ok)
            posix_spawnattr_destroy(&attr);
    }
};

void sleep_ms(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; the split keeps tv_nsec below one second, as nanosleep
    // demands.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so an interrupted sleep goes on with the rest
    // and does not start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// Fallback readiness test without a pidfd: 1 ended, 0 running, -1 failure.
int peek_ended(int pid)
{
    // With WNOHANG a child that still runs also gives 0, but with si_pid 0; that field alone tells
    // running from ended.
    siginfo_t info{};
    for (;;) {
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0)
            return info.si_pid != 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

int poll_retry(pollfd* fds, nfds_t count, int timeout_ms)
{
    for (;;) {
        int n = poll(fds, count, timeout_ms);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

}  // namespace

int plat_spawn(const char* program, char* const argv[], const PlatSpawnSpec& spec, PlatProcess* out)
{
    *out = kPlatNoProcess;
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    SpawnSetup setup;
    int rc = posix_spawnattr_init(&setup.attr);
    if (rc != 0) {
        errno = rc;
        return rc;
    }
    setup.attr_ok = true;
    rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) {
        errno = rc;
        return rc;
    }
    setup.actions_ok = true;
    // An ignored signal stays ignored across exec, so a child of a process that ignores SIGINT
    // needs this reset to be interruptible.
    if (spec.default_sigint) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&setup.attr, &defaults);
        posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF);
    }
    // dup2 onto 1 and 2 clears close-on-exec there; the originals stay close-on-exec.
    if (spec.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, spec.stdout_fd, 1);
    if (spec.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, spec.stderr_fd, 2);

    pid_t pid = 0;
    rc = spec.search_path ? posix_spawnp(&pid, program, &setup.actions, &setup.attr, argv, environ)
                          : posix_spawn(&pid, program, &setup.actions, &setup.attr, argv, environ);
    // posix_spawn returns the error number and need not set errno, so errno is filled by hand.
    if (rc != 0) {
        errno = rc;
        return rc;
    }
    out->pid = pid;
    out->pidfd = open_pidfd(pid);
    return 0;
}

int plat_wait_ready(PlatProcess proc, int timeout_ms)
{
    if (proc.pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    // A pidfd polls readable once its process has ended, and polling leaves the zombie for
    // plat_reap.
    if (proc.pidfd >= 0) {
        pollfd fd{proc.pidfd, POLLIN, 0};
        int n = poll_retry(&fd, 1, timeout_ms);
        if (n < 0)
            return -1;
        return n > 0 ? 1 : 0;
    }
    if (timeout_ms < 0) {
        siginfo_t info{};
        for (;;) {
            if (waitid(P_PID, static_cast<id_t>(proc.pid), &info, WEXITED | WNOWAIT) == 0)
                return 1;
            if (errno != EINTR)
                return -1;
        }
    }
    // Looks before it sleeps, so a timeout of 0 tests exactly once; 25 ms looks after 0, 10, 20
    // and 30 ms of sleep.
    for (int waited = 0;; waited += 10) {
        int ended = peek_ended(proc.pid);
        if (ended != 0 || waited >= timeout_ms)
            return ended;
        sleep_ms(10);
    }
}

int plat_wait_ready_any(const PlatProcess* procs, int count, int timeout_ms, int* index)
{
    if (procs == nullptr || count < 1) {
        errno = EINVAL;
        return -1;
    }
    bool all_fds = true;
    for (int i = 0; i < count; ++i) {
        if (procs[i].pid <= 0) {
            errno = EINVAL;
            return -1;
        }
        // A single entry without a pidfd sends the whole set to the 10 ms loop below, since one
        // poll call cannot cover it.
        all_fds = all_fds && procs[i].pidfd >= 0;
    }
    if (all_fds) {
        std::vector<pollfd> fds(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            fds[static_cast<size_t>(i)] = pollfd{procs[i].pidfd, POLLIN, 0};
        int n = poll_retry(fds.data(), fds.size(), timeout_ms);
        if (n < 0)
            return -1;
        // When several have ended, the lowest index is reported; the others show up again on the
        // next call because nothing was reaped.
        for (int i = 0; i < count; ++i) {
            if (fds[static_cast<size_t>(i)].revents != 0) {
                *index = i;
                return 1;
            }
        }
        return 0;
    }
    for (int waited = 0;; waited += 10) {
        for (int i = 0; i < count; ++i) {
            int ended = procs[i].pidfd >= 0 ? plat_wait_ready(procs[i], 0) : peek_ended(procs[i].pid);
            if (ended < 0)
                return -1;
            if (ended > 0) {
                *index = i;
                return 1;
            }
        }
        if (timeout_ms >= 0 && waited >= timeout_ms)
            return 0;
        sleep_ms(10);
    }
}

int plat_reap(PlatProcess proc, int* code)
{
    if (proc.pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    siginfo_t info{};
    for (;;) {
        int rc = proc.pidfd >= 0
                     ? waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(proc.pidfd), &info, WEXITED)
                     : waitid(P_PID, static_cast<id_t>(proc.pid), &info, WEXITED);
        if (rc == 0)
            break;
        if (errno != EINTR)
            return -1;
    }
    // An exit status of 3 gives 3, while a child ended by SIGKILL (9) gives 137.
    if (info.si_code == CLD_EXITED)
        *code = info.si_status;
    else
        *code = 128 + info.si_status;  // CLD_KILLED, CLD_DUMPED: the signal number
    return 0;
}

int plat_signal(PlatProcess proc, int sig)
{
    if (proc.pid <= 0) {
        errno = EINVAL;
        return -1;
    }
#ifdef SYS_pidfd_send_signal
    // The pidfd stays tied to this one child, whereas a pid may be reused for another process
    // after the reap.
    if (proc.pidfd >= 0)
        return syscall(SYS_pidfd_send_signal, proc.pidfd, sig, nullptr, 0) == 0 ? 0 : -1;
#endif
    return kill(proc.pid, sig);
}

int plat_process_close(PlatProcess proc)
{
    if (proc.pidfd < 0)
        return 0;
    return close(proc.pidfd);
}

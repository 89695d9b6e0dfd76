// Child processes: start one from an argument vector, wait for one or several, end one.
//
// A started process is the pair (pid, pidfd). Waiting goes through the pidfd, so a poll
// never reaps, several children can be waited for at once, and a wait on a child that
// something else has already reaped returns instead of blocking. When the system has no
// pidfd (old kernels) the pidfd is -1 and the calls fall back to waitid on the pid.
// Every descriptor this layer opens is close-on-exec.
#pragma once

/// A started process; {0, -1} is "no process".
struct PlatProcess {
    int pid;    // the child's process id, 0 for none
    int pidfd;  // a close-on-exec descriptor for it, -1 for none
};

inline constexpr PlatProcess kPlatNoProcess{0, -1};

/// How a child starts.
struct PlatSpawnSpec {
    int stdout_fd = -1;           // placed on the child's descriptor 1 (-1: inherited)
    int stderr_fd = -1;           // placed on the child's descriptor 2 (-1: inherited)
    bool search_path = false;     // a program name without '/' is looked up along $PATH
    bool default_sigint = false;  // the child starts with SIGINT at its default action
};

/// Starts program with the NULL-terminated vector argv (argv[0] is the child's name for
/// itself), the caller's environment and directory. 0 with *out set, or the errno value
/// of the failure (also left in errno); *out is then {0, -1}.
int plat_spawn(const char* program, char* const argv[], const PlatSpawnSpec& spec, PlatProcess* out);

/// Waits until proc has ended without reaping it: timeout_ms < 0 waits without limit,
/// 0 only looks. 1 ended, 0 still running, -1 with errno.
int plat_wait_ready(PlatProcess proc, int timeout_ms);

/// Waits until one of count processes has ended, without reaping: 1 with *index set,
/// 0 none ended within the time, -1 with errno (EINVAL for count < 1 or an entry that
/// names no process).
int plat_wait_ready_any(const PlatProcess* procs, int count, int timeout_ms, int* index);

/// Reaps an ended (or ending) process: 0 with *code its exit status, or 128 plus the
/// number of the signal that ended it; -1 with errno (ECHILD when it was reaped already).
int plat_reap(PlatProcess proc, int* code);

/// Sends sig to proc; 0 or -1 with errno.
int plat_signal(PlatProcess proc, int sig);

/// Closes the pidfd (nothing for -1); 0 or -1 with errno.
int plat_process_close(PlatProcess proc);

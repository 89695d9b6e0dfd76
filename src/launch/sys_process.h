// Running other programs for the tools: a command run to completion with its output
// captured in a log file, programs started from an argument vector with their output
// optionally redirected into files, waits for one or several of them, termination, and
// the small file operations that go with it.
//
// A started process is the pair (pid, pidfd) of platform/process.h; the caller owns it
// until a wait routine reports that it ended (which closes it) or sysKillProcess ends it.
// Nothing is ever run through a shell unless the caller sets the use-shell flag of
// sysRunCommand: a command text is split into words (sysCommandWords) and its first word
// is run. Every descriptor the layer opens is close-on-exec; redirection files reach the
// child on its descriptors 1 and 2 only.
//
// Failures are results. sysRunCommand, sysCreateOutputFile, sysUnlink and sysRename
// describe them in the caller's error buffer (catalog texts 7, 31, 41, 50, 51); the spawn
// and wait routines report message 1 or 3 themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

struct dstr;

/// A started process: pid and pidfd. {0, -1} stands for "no process".
using SysProcess = PlatProcess;

/// Most processes sysWaitAnyProcess waits for at once.
inline constexpr int SYS_WAIT_ANY_MAX = 64;

/// Runs command to completion and returns its exit code (128 + signal for a child ended
/// by a signal); 1 for a NULL command; -1 when no log file could be made (error buffer
/// set); the errno value when the program could not be started. Without useShell the
/// text is split with sysCommandWords and the first word is run (searched along $PATH
/// when it has no '/'); with it, "/bin/sh -c command". The child's output goes to logPath
/// (a temporary file when NULL, unless the command redirects both of its streams
/// itself). A failing command sets message 50 in error, a missing or empty expectedPath
/// message 51. With showOutput, a successful command's log goes to the transcript.
int sysRunCommand(const char* command, const char* logPath, const char* expectedPath, dstr* error,
                  int showOutput, int useShell);

/// The name the utility programs use for sysRunCommand.
inline int launcherRunCommand(const char* command, const char* logPath, const char* expectedPath, dstr* error,
                              int showOutput, int useShell)
{
    return sysRunCommand(command, logPath, expectedPath, error, showOutput, useShell);
}

/// sysRunCommand for an argument vector (argv[0] searched along $PATH when it has no
/// '/'): nothing is split or interpreted, so file names from input are safe in it. The
/// messages name the command as the arguments quoted with dstrQuoteArg and joined by
/// blanks. 1 for a NULL or empty vector; other results as sysRunCommand.
int sysRunVector(char* const argv[], const char* logPath, const char* expectedPath, dstr* error,
                 int showOutput);

/// Starts program with argv (NULL-terminated, argv[0] the program), standard streams
/// inherited. 0 started (*out set), 1 failed (reported, *out = {0, -1}).
int sysSpawn(const char* program, char* const argv[], SysProcess* out);

/// sysSpawn with the child's standard output and error sent to new files (NULL: the
/// caller's stream). A standard-error file named with the same text as the
/// standard-output file shares its descriptor. out may be NULL (the child then runs
/// unobserved). 0 started, 1 failed (reported; files made are deleted again).
int sysSpawnRedirected(const char* program, char* const argv[], const char* stdoutPath,
                       const char* stderrPath, SysProcess* out);

/// Starts program with argv with the given redirection descriptors and PATH search,
/// restoring the default SIGINT action in the child when asked. 0 started, else the
/// errno value (nothing reported). For callers that report failures in their own words.
int sysStartProcess(const char* program, char* const argv[], const PlatSpawnSpec& spec, SysProcess* out);

/// Waits for proc (wait non-zero: without limit; zero: only looks). 1 ended (*exitCode
/// set, the process closed), 0 still running (left open), -1 failure (message 3),
/// -2 ended but expectedPath (when given) is missing or empty.
int sysWaitProcess(SysProcess proc, uint32_t* exitCode, int wait, const char* expectedPath);

/// Waits without limit; the exit code with its two highest bits cleared, or 1 when the
/// wait fails.
uint32_t sysWaitExitCode(SysProcess proc);

/// Waits for any of count processes (at most SYS_WAIT_ANY_MAX). 1 with *ended (the
/// entry, now closed), *exitCode and *index set; 0 none ended (poll); -1 failure
/// (message 3), also for count outside 1..64.
int sysWaitAnyProcess(SysProcess* ended, uint32_t* exitCode, int wait, const SysProcess* procs, int count,
                      int* index);

/// Kills proc, reaps and closes it; always 0.
int sysKillProcess(SysProcess proc);

/// Whether the command text redirects its own standard output ("1>" or any '>') and
/// standard error ("2>", or standard output redirected and a non-blank character after
/// its last '&'). Either out pointer may be NULL.
void sysCommandRedirects(const char* command, int* redirectsStdout, int* redirectsStderr);

/// Deletes any file at path and creates it anew for reading and writing (close-on-exec).
/// The descriptor, or -1 with error set to message 7 and the system's text.
int sysCreateOutputFile(const char* path, dstr* error);

/// Appends the system's text for the current errno.
void sysAppendLastError(dstr* text);

/// Deletes a file: 0 when deleted or absent, -1 otherwise (error, when given, set to
/// message 31 naming 'unlink("<path>")').
int sysUnlink(const char* path, dstr* error);

/// Renames oldPath to newPath, replacing newPath; across file systems the file is
/// copied beside newPath, renamed into place and the old one deleted. 0, or -1 with
/// error set to message 41.
int sysRename(const char* oldPath, const char* newPath, dstr* error);

/// Appends every byte of the file to text; nothing when it cannot be opened.
void appendFileContents(const char* path, dstr* text);

/// The status word of a normal exit: code * 4 + 2 (modulo 2^32).
uint32_t sysExitStatus(uint32_t code);

/// The words of a command text by the rules dstrQuoteArg writes for: blanks and tabs
/// separate words, double quotes group, 2n backslashes before a quote give n and the
/// quote acts, 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> sysCommandWords(std::string_view command);

/// A result record that nothing in the suite fills; kept for callers that expect it.
struct SysResult {
    int valid;
    int ran;
    int failed;
};
/// Clears all three words.
void sysResultReset(SysResult* result);
/// -1 not valid, 2 not ran, 1 ran without failure, 0 ran with failure.
int sysResultQuery(const SysResult* result);

// Sub-process execution with captured output, over the platform's process calls.
#include "launch/sys_process.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/file_copy.h"
#include "base/temp_file.h"
#include "base/transcript.h"
#include "launch/probe_util.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/errno_text.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"

namespace {

// Runs other programs, waits for them and collects their exit codes and output, together with the
// file operations this needs. A command text or argument vector that is run to completion becomes
// a RunSpec, which run_to_completion takes through log creation, spawn, wait, log reading and
// error text. Processes started without waiting go to the caller as a SysProcess, which the wait
// and kill functions later reap and close; after that the handle must not be used again. Failure
// causes travel between the steps in errno, so it is saved around calls that may change it.
MsgOrigin no_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// Message 3 for a failing system call, "<call><system text>", with the errno tail.
void report_call_failed(const char* call, uint32_t flags = 0)
{
    // Building the text may change errno, and the MSG_F_ERRNO tail needs the original value, so it
    // is restored before the report.
    int saved = errno;
    std::string text = plat_errno_text(saved);
    errno = saved;
    msgReport3(no_origin(), MSG_F_ERRNO | flags, call, text.c_str());
}

// A dstr that releases its heap store on every path.
struct LocalText {
    dstr d;
    LocalText() { dstrInit(&d); }
    ~LocalText() { dstrFree(&d); }
    LocalText(const LocalText&) = delete;
    LocalText& operator=(const LocalText&) = delete;
};

// Sets the error buffer to a catalog text (nothing when the message is suppressed).
void set_error_text(dstr* error, const char* text, bool append)
{
    // A null text returns before the clear, so a suppressed message leaves the earlier contents of
    // the buffer in place.
    if (error == nullptr || text == nullptr)
        return;
    if (!append)
        dstrClear(error);
    dstrAppend(error, text);
}

// The argument vector of a word list; points into `words`.
std::vector<char*> word_vector(std::vector<std::string>& words)
{
    // The pointers are valid while the strings are neither changed nor destroyed, so the list must
    // outlive the spawn call. The closing null marks the end of the vector.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// 1 when the file exists and is not empty.
bool file_has_content(const char* path, int* err)
{
    // A false result has two causes that *err tells apart: nonzero when the file cannot be
    // examined, 0 when it exists but is empty.
    PlatFileInfo info;
    if (plat_stat(path, &info) != 0) {
        *err = errno;
        return false;
    }
    *err = 0;
    return info.size > 0;
}

// The exit code of an ended child, closing it; -1 after message 3.
int reap_and_close(SysProcess proc, uint32_t* exitCode)
{
    // The process is closed on both the success and the failure path, so the caller must not close
    // it again. The exit code is stored before the close and is therefore set even when closing
    // fails.
    int code = 0;
    if (plat_reap(proc, &code) != 0) {
        report_call_failed(" waitid(): ");
        plat_process_close(proc);
        return -1;
    }
    if (exitCode != nullptr)
        *exitCode = static_cast<uint32_t>(code);
    if (plat_process_close(proc) != 0) {
        report_call_failed(" close(): ");
        return -1;
    }
    return 0;
}

// Copies a file to newPath through a temporary beside it, for moves across file systems.
int copy_into_place(const char* oldPath, const char* newPath)
{
    // The temporary sits in the directory of newPath so that the final rename stays within one
    // file system. Until that rename, newPath keeps its old contents.
    std::string tmp = std::string(newPath) + ".XXXXXX";
    int fd = make_temp_fd(tmp.data());
    if (fd < 0)
        return -1;
    plat_close(fd);
    if (file_copy(tmp.c_str(), oldPath, 0) != 0) {
        // The caller reports the failure from errno, so a copy that failed without setting it is
        // given EIO. The value is saved because the unlink may overwrite it.
        int saved = errno != 0 ? errno : EIO;
        plat_unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    // The mode is set before the rename, so the file appears under its final name with its
    // permissions in place. The mask drops the file type bits: 0100644 becomes 0644.
    PlatFileInfo info;
    if (plat_stat(oldPath, &info) == 0)
        plat_chmod(tmp.c_str(), info.mode & 07777);
    if (plat_replace_durably(tmp.c_str(), newPath) != 0) {
        int saved = errno;
        plat_unlink(tmp.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> sysCommandWords(std::string_view command)
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = command.size();
    for (;;) {
        while (i < n && (command[i] == ' ' || command[i] == '\t' || command[i] == '\n' || command[i] == '\r'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        // Quotes may open and close inside a word, so a"b c"d gives the one word ab cd. A bare
        // pair of quotes gives an empty word, and an unclosed quote runs to the end of the text.
        bool quoted = false;
        while (i < n) {
            char c = command[i];
            if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
                break;
            if (c == '\\') {
                // A run of backslashes is counted whole because its meaning depends on what
                // follows. Three before a quote give one backslash and a literal quote; two before
                // a quote give one backslash and the quote then groups; two before a letter stay
                // two.
                size_t count = 0;
                while (i < n && command[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && command[i] == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        word.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to act below.
                } else {
                    word.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            word.push_back(c);
            ++i;
        }
        words.push_back(std::move(word));
    }
    return words;
}

void sysCommandRedirects(const char* command, int* redirectsStdout, int* redirectsStderr)
{
    int out = 0;
    int err = 0;
    if (command != nullptr) {
        out = (strstr(command, "1>") != nullptr || strchr(command, '>') != nullptr) ? 1 : 0;
        if (strstr(command, "2>") != nullptr) {
            err = 1;
        } else if (out) {
            // With standard output redirected, text after the last '&' is taken as a redirection
            // of both streams: "cc x.c >& log" sets err, while the closing '&' in "cc x.c > log &"
            // has nothing after it and does not.
            if (const char* amp = strrchr(command, '&')) {
                for (const char* p = amp + 1; *p; ++p) {
                    if (!isspace(static_cast<unsigned char>(*p))) {
                        err = 1;
                        break;
                    }
                }
            }
        }
    }
    if (redirectsStdout != nullptr)
        *redirectsStdout = out;
    if (redirectsStderr != nullptr)
        *redirectsStderr = err;
}

int sysCreateOutputFile(const char* path, dstr* error)
{
    if (path != nullptr) {
        // Removing the old entry makes the open create a new file, so other hard links to the old
        // one, and programs that still have it open, keep their contents. A failed unlink is not
        // checked here; the open decides the result.
        plat_unlink(path);
        int fd = plat_open(path, PLAT_OPEN_RDWR | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNC, 0666);
        if (fd >= 0)
            return fd;
    } else {
        errno = EINVAL;
    }
    // Formatting the message may change errno, so the cause is kept for the system text and handed
    // back to the caller at the end.
    int saved = errno;
    if (error != nullptr) {
        dstrClear(error);
        // Without the severity header: the text is reported again as message 1 or
        // shown by the caller, which adds the header once.
        if (const char* text = probe::catalogText(7, MSG_F_NO_HEADER, "output", path ? path : "", "write"))
            dstrAppend(error, text);
        dstrAppendPrintf(error, "\n%s", plat_errno_text(saved).c_str());
    }
    errno = saved;
    return -1;
}

void sysAppendLastError(dstr* text)
{
    if (text != nullptr)
        dstrAppend(text, plat_errno_text(errno).c_str());
}

int sysUnlink(const char* path, dstr* error)
{
    if (path == nullptr)
        return 0;
    // An absent file is the wanted end state, so ENOENT counts as success.
    if (plat_unlink(path) == 0 || errno == ENOENT)
        return 0;
    if (error != nullptr) {
        std::string what = std::string("unlink(\"") + path + "\")";
        dstrClear(error);
        if (const char* text = probe::catalogText(31, MSG_F_NO_HEADER | MSG_F_ERRNO, what.c_str()))
            dstrAppend(error, text);
    }
    return -1;
}

int sysRename(const char* oldPath, const char* newPath, dstr* error)
{
    if (oldPath != nullptr && newPath != nullptr) {
        if (plat_rename(oldPath, newPath) == 0)
            return 0;
        // A rename cannot cross file systems, so a regular file is copied instead. The old file is
        // deleted after the copy is in place, which means a failed copy leaves it untouched.
        if (errno == EXDEV) {
            PlatFileInfo info;
            if (plat_stat(oldPath, &info) == 0 && info.is_regular && copy_into_place(oldPath, newPath) == 0) {
                plat_unlink(oldPath);
                return 0;
            }
            // Message 41 takes its cause from errno, so the original reason is put back if the
            // fallback left it at zero.
            if (errno == 0)
                errno = EXDEV;
        }
    } else {
        errno = EINVAL;
    }
    if (error != nullptr) {
        dstrClear(error);
        if (const char* text = probe::catalogText(41, MSG_F_NO_HEADER | MSG_F_ERRNO, "",
                                                  oldPath ? oldPath : "", newPath ? newPath : ""))
            dstrAppend(error, text);
    }
    return -1;
}

void appendFileContents(const char* path, dstr* text)
{
    if (path == nullptr || text == nullptr)
        return;
    // The "e" in the mode makes the descriptor close-on-exec, so a program started meanwhile by
    // another thread does not inherit it.
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return;
    char buffer[8192];
    size_t got;
    // The buffer has no terminating zero, so the number of bytes read goes along with it.
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        dstrAppendN(text, buffer, got);
    fclose(f);
}

uint32_t sysExitStatus(uint32_t code) { return code * 4u + 2u; }

int sysStartProcess(const char* program, char* const argv[], const PlatSpawnSpec& spec, SysProcess* out)
{
    return plat_spawn(program, argv, spec, out);
}

int sysSpawnRedirected(const char* program, char* const argv[], const char* stdoutPath,
                       const char* stderrPath, SysProcess* out)
{
    int outFd = -1;
    int errFd = -1;
    LocalText error;
    // Handles a file that could not be created. When the second one fails, the first is already
    // open, so it is closed and deleted before returning.
    auto fail_files = [&]() {
        msgReport1(no_origin(), 0, dstrValue(&error.d));
        if (outFd >= 0) {
            plat_close(outFd);
            plat_unlink(stdoutPath);
        }
        if (out != nullptr)
            *out = kPlatNoProcess;
        return 1;
    };
    if (stdoutPath != nullptr) {
        outFd = sysCreateOutputFile(stdoutPath, &error.d);
        if (outFd < 0)
            return fail_files();
    }
    if (stderrPath != nullptr) {
        if (stdoutPath != nullptr && strcmp(stderrPath, stdoutPath) == 0) {
            // Sharing the descriptor gives both streams one file position, so neither overwrites
            // the other. Creating the path a second time would delete the file just made for
            // standard output.
            errFd = outFd;
        } else {
            errFd = sysCreateOutputFile(stderrPath, &error.d);
            if (errFd < 0)
                return fail_files();
        }
    }

    auto close_file = [](int fd) {
        if (fd >= 0 && plat_close(fd) != 0)
            report_call_failed("close()", MSG_F_WARNING);
    };
    auto release_files = [&](bool remove) {
        close_file(outFd);
        // A shared descriptor must be closed once; by a second close its number could already
        // belong to another file.
        if (errFd != outFd)
            close_file(errFd);
        if (!remove)
            return;
        if (stdoutPath != nullptr && plat_unlink(stdoutPath) != 0)
            report_call_failed("unlink()", MSG_F_WARNING);
        // A shared file has just been deleted under stdoutPath, so it is skipped here.
        if (errFd >= 0 && errFd != outFd && plat_unlink(stderrPath) != 0)
            report_call_failed("unlink()", MSG_F_WARNING);
    };

    PlatSpawnSpec spec;
    spec.stdout_fd = outFd;
    spec.stderr_fd = errFd;
    SysProcess proc = kPlatNoProcess;
    errno = 0;
    if (plat_spawn(program, argv, spec, &proc) != 0) {
        // The caller may describe the failure again from errno (the launcher does).
        int saved = errno;
        msgReport3(no_origin(), MSG_F_ERRNO, "posix_spawn()", "");
        release_files(true);
        if (out != nullptr)
            *out = kPlatNoProcess;
        errno = saved;
        return 1;
    }
    // The child has its own copies of the descriptors, so the parent's can be closed as soon as
    // the start succeeded. The files stay.
    release_files(false);
    if (out != nullptr) {
        *out = proc;
    } else {
        // Nobody will wait for it: keep no descriptor; the child is reaped by init only
        // after this process ends, as an unobserved child would be.
        plat_process_close(proc);
    }
    return 0;
}

int sysSpawn(const char* program, char* const argv[], SysProcess* out)
{
    return sysSpawnRedirected(program, argv, nullptr, nullptr, out);
}

int sysWaitProcess(SysProcess proc, uint32_t* exitCode, int wait, const char* expectedPath)
{
    errno = 0;
    // A timeout of -1 waits without limit and 0 returns at once. When nothing has ended, the
    // process is left open for a later call.
    int ready = plat_wait_ready(proc, wait ? -1 : 0);
    if (ready < 0) {
        report_call_failed(" poll(): ");
        return -1;
    }
    if (ready == 0)
        return 0;
    if (reap_and_close(proc, exitCode) != 0)
        return -1;
    // The file is checked after the child has ended, since it may write to it until then. On -2
    // the exit code is already stored and the process closed, so the caller must not wait again.
    if (expectedPath != nullptr) {
        int err = 0;
        if (!file_has_content(expectedPath, &err))
            return -2;
    }
    return 1;
}

uint32_t sysWaitExitCode(SysProcess proc)
{
    uint32_t code = 0;
    if (sysWaitProcess(proc, &code, 1, nullptr) != 1)
        return 1;
    // Multiplying by four and shifting back drops the two highest bits: 0xC0000005 becomes 0x16 as
    // a status word and comes out as 5.
    return sysExitStatus(code) >> 2;
}

int sysWaitAnyProcess(SysProcess* ended, uint32_t* exitCode, int wait, const SysProcess* procs, int count,
                      int* index)
{
    errno = 0;
    if (count < 1 || count > SYS_WAIT_ANY_MAX) {
        // No system call has failed at this point, so errno is set by hand to give message 3 a
        // cause.
        errno = EINVAL;
        report_call_failed(" poll(): ");
        return -1;
    }
    int which = -1;
    int ready = plat_wait_ready_any(procs, count, wait ? -1 : 0, &which);
    if (ready < 0) {
        report_call_failed(" poll(): ");
        return -1;
    }
    if (ready == 0)
        return 0;
    if (reap_and_close(procs[which], exitCode) != 0)
        return -1;
    // The other processes stay open. The caller's array is not changed, so its entry at this index
    // now names a closed process and must be left out of the next wait.
    if (ended != nullptr)
        *ended = procs[which];
    if (index != nullptr)
        *index = which;
    return 1;
}

int sysKillProcess(SysProcess proc)
{
    // The value for no process has pid 0, so neither the signal nor the reap is tried for it. For
    // a real child, the reap after SIGKILL keeps it from staying behind as a zombie.
    if (proc.pid > 0) {
        plat_signal(proc, SIGKILL);
        int code = 0;
        plat_reap(proc, &code);
    }
    plat_process_close(proc);
    return 0;
}

namespace {

// How one run to completion goes: what is started and how the command reads in messages.
struct RunSpec {
    const char* display;             // the command text in messages 50 and 51
    std::vector<std::string> words;  // the argument vector; empty: nothing can start
    bool useShell;                   // run through /bin/sh (message 50 rule differs)
    bool redirectsOut;               // the command sends its own standard output away
    bool redirectsErr;               // ... and its standard error
};

int run_to_completion(RunSpec& run, const char* logPath, const char* expectedPath, dstr* error,
                      int showOutput)
{
    LocalText tempName;
    bool tempLog = false;
    // A log is needed unless the command sends both streams away itself. Without one, logPath
    // stays null, appendFileContents adds nothing and the messages carry an empty log.
    if (logPath == nullptr && !(run.redirectsOut && run.redirectsErr)) {
        logPath = temp_file_create(nullptr, "sysrun", &tempName.d);
        if (logPath == nullptr)
            return -1;
        tempLog = true;
    }
    auto drop_temp = [&]() {
        // Deletes the log made here and leaves a log named by the caller alone.
        if (tempLog)
            file_unlink(logPath);
    };

    int logFd = -1;
    if (logPath != nullptr) {
        logFd = sysCreateOutputFile(logPath, error);
        if (logFd < 0) {
            drop_temp();
            return -1;
        }
    }

    PlatSpawnSpec spec;
    spec.search_path = true;
    // Both streams share one descriptor, so their output lands in the log in the order it is
    // written. A command that redirects its standard output gets neither and keeps the inherited
    // streams.
    if (logFd >= 0 && !run.redirectsOut) {
        spec.stdout_fd = logFd;
        spec.stderr_fd = logFd;
    }
    std::vector<char*> argv = word_vector(run.words);
    SysProcess proc = kPlatNoProcess;
    // A command of nothing but blanks has no words. It fails with EINVAL here, so the null argv[0]
    // never reaches the spawn.
    int startError = run.words.empty() ? EINVAL : plat_spawn(argv[0], argv.data(), spec, &proc);
    LocalText log;
    if (startError != 0) {
        errno = startError;
        sysAppendLastError(error);
        if (logFd >= 0)
            plat_close(logFd);
        appendFileContents(logPath, &log.d);
        // The system's text is already in the buffer, so message 50 is appended to it. For a shell
        // run with an empty log, that text stands alone.
        if (!(run.useShell && dstrLength(&log.d) == 0)) {
            errno = startError;
            set_error_text(error,
                           probe::catalogText(50, MSG_F_NO_HEADER | MSG_F_ERRNO, run.display, startError, "",
                                              dstrValue(&log.d)),
                           true);
        }
        drop_temp();
        return startError;
    }

    // Starts at 1 so that a failed wait counts as a failed command.
    int code = 1;
    uint32_t exitCode = 0;
    if (sysWaitProcess(proc, &exitCode, 1, nullptr) == 1)
        code = static_cast<int>(exitCode);
    if (logFd >= 0)
        plat_close(logFd);
    appendFileContents(logPath, &log.d);
    int err = 0;
    // A shell command that fails without output gets no message 50 and goes on to the expectedPath
    // test. Otherwise errno is cleared first, so that the message does not pick up an unrelated
    // earlier error.
    if (code != 0 && (!run.useShell || dstrLength(&log.d) != 0)) {
        errno = 0;
        set_error_text(
            error,
            probe::catalogText(50, MSG_F_NO_HEADER | MSG_F_ERRNO, run.display, code, "", dstrValue(&log.d)),
            false);
    } else if (expectedPath != nullptr && !file_has_content(expectedPath, &err)) {
        // For a file that exists but is empty this is 0, as there is no system error to name.
        errno = err;
        set_error_text(
            error, probe::catalogText(51, MSG_F_ERRNO, run.display, expectedPath, dstrValue(&log.d)), false);
    }
    drop_temp();
    if (showOutput && code == 0 && dstrLength(&log.d) != 0)
        msgTranscriptPrintf("%s", dstrValue(&log.d));
    // A missing expected file does not change the exit code: the result is still 0 after a
    // successful command, and message 51 in the error buffer is the sign of it.
    return code;
}

}  // namespace

int sysRunCommand(const char* command, const char* logPath, const char* expectedPath, dstr* error,
                  int showOutput, int useShell)
{
    if (command == nullptr)
        return 1;
    RunSpec run;
    run.display = command;
    run.useShell = useShell != 0;
    int redirectsOut = 0;
    int redirectsErr = 0;
    sysCommandRedirects(command, &redirectsOut, &redirectsErr);
    run.redirectsOut = redirectsOut != 0;
    run.redirectsErr = redirectsErr != 0;
    // The shell receives the whole text as one argument and does its own quoting and redirection.
    if (useShell)
        run.words = {"/bin/sh", "-c", command};
    else
        run.words = sysCommandWords(command);
    return run_to_completion(run, logPath, expectedPath, error, showOutput);
}

int sysRunVector(char* const argv[], const char* logPath, const char* expectedPath, dstr* error,
                 int showOutput)
{
    if (argv == nullptr || argv[0] == nullptr)
        return 1;
    RunSpec run;
    LocalText display;
    LocalText quoted;
    // The program receives the arguments unchanged; the quoted copies serve the display text in
    // messages.
    for (char* const* a = argv; *a != nullptr; ++a) {
        run.words.emplace_back(*a);
        dstrQuoteArg(&quoted.d, *a);
        if (a != argv)
            dstrAppendChar(&display.d, ' ');
        dstrAppend(&display.d, dstrValue(&quoted.d));
    }
    // Taken after the last append, because growing the text may move its storage. The pointer
    // stays valid until this function returns, which covers the run.
    run.display = dstrValue(&display.d);
    run.useShell = false;
    // No shell reads these arguments, so a '>' in one of them redirects nothing and both streams
    // go to the log.
    run.redirectsOut = false;
    run.redirectsErr = false;
    return run_to_completion(run, logPath, expectedPath, error, showOutput);
}

void sysResultReset(SysResult* result)
{
    if (result != nullptr)
        *result = SysResult{0, 0, 0};
}

int sysResultQuery(const SysResult* result)
{
    // The fields are tested in order, and a later one counts when the earlier ones are set: {1, 0,
    // 1} gives 2, {1, 1, 0} gives 1 and {1, 1, 1} gives 0. A record just reset gives -1.
    if (result == nullptr || !result->valid)
        return -1;
    if (!result->ran)
        return 2;
    return result->failed ? 0 : 1;
}

// Stand-in for the GUI shell and the kernel in the launcher's tests: records how it was
// started and exits with the status it is told to.
//
// Appends to the file named by LAUNCHREC_LOG its argument vector (one element per line,
// then a line "--"), "ENV=<value>" when LAUNCHREC_ENV is set, and "SIGINT=ignored" or
// "SIGINT=default"; then exits with the status in LAUNCHREC_EXIT (default 0), or, when
// LAUNCHREC_RAISE names a signal number, ends itself with that signal.
//
// With LAUNCHREC_WAIT set it instead appends "PID=<its process id>" and "WAITING", then
// waits for SIGTERM or SIGHUP, appends "GOT=<signal number>" when one comes and exits
// with status 40 plus that number. A signal it was started with ignored stays ignored
// (and so is never recorded).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_got = 0;

void record(int sig) { g_got = sig; }

}  // namespace

int main(int argc, char** argv)
{
    const char* logPath = getenv("LAUNCHREC_LOG");
    const bool wait = getenv("LAUNCHREC_WAIT") != nullptr;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    if (wait) {
        // Blocked from before "WAITING" is written, so no signal is lost before the wait.
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction current {};
            sigaction(sig, nullptr, &current);
            if (current.sa_handler == SIG_IGN)
                continue;
            struct sigaction handler {};
            handler.sa_handler = record;
            sigemptyset(&handler.sa_mask);
            sigaction(sig, &handler, nullptr);
        }
    }
    if (logPath != nullptr) {
        if (FILE* log = fopen(logPath, "a")) {
            for (int i = 0; i < argc; ++i)
                fprintf(log, "%s\n", argv[i]);
            fprintf(log, "--\n");
            if (const char* env = getenv("LAUNCHREC_ENV"))
                fprintf(log, "ENV=%s\n", env);
            struct sigaction current {};
            sigaction(SIGINT, nullptr, &current);
            fprintf(log, "SIGINT=%s\n", current.sa_handler == SIG_IGN ? "ignored" : "default");
            if (wait)
                fprintf(log, "PID=%ld\nWAITING\n", static_cast<long>(getpid()));
            fclose(log);
        }
    }
    if (wait) {
        sigset_t none;
        sigemptyset(&none);
        while (g_got == 0)
            sigsuspend(&none);
        if (logPath != nullptr) {
            if (FILE* log = fopen(logPath, "a")) {
                fprintf(log, "GOT=%d\n", static_cast<int>(g_got));
                fclose(log);
            }
        }
        return 40 + g_got;
    }
    if (const char* sig = getenv("LAUNCHREC_RAISE")) {
        signal(atoi(sig), SIG_DFL);
        raise(atoi(sig));
    }
    const char* status = getenv("LAUNCHREC_EXIT");
    return status != nullptr ? atoi(status) : 0;
}

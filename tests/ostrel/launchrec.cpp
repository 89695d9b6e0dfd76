// Stand-in for the GUI shell and the kernel in the launcher's tests: records how it was
// started and exits with the status it is told to.
//
// Appends to the file named by LAUNCHREC_LOG its argument vector (one element per line,
// then a line "--"), "ENV=<value>" when LAUNCHREC_ENV is set, and "SIGINT=ignored" or
// "SIGINT=default"; then exits with the status in LAUNCHREC_EXIT (default 0), or, when
// LAUNCHREC_RAISE names a signal number, ends itself with that signal.
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* logPath = getenv("LAUNCHREC_LOG")) {
        if (FILE* log = fopen(logPath, "a")) {
            for (int i = 0; i < argc; ++i)
                fprintf(log, "%s\n", argv[i]);
            fprintf(log, "--\n");
            if (const char* env = getenv("LAUNCHREC_ENV"))
                fprintf(log, "ENV=%s\n", env);
            struct sigaction current{};
            sigaction(SIGINT, nullptr, &current);
            fprintf(log, "SIGINT=%s\n", current.sa_handler == SIG_IGN ? "ignored" : "default");
            fclose(log);
        }
    }
    if (const char* sig = getenv("LAUNCHREC_RAISE")) {
        signal(atoi(sig), SIG_DFL);
        raise(atoi(sig));
    }
    const char* status = getenv("LAUNCHREC_EXIT");
    return status != nullptr ? atoi(status) : 0;
}

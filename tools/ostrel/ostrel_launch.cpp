// The launcher's decision, the child's argument vector, the start and the wait.
//
// The children are started from argument vectors, never through a shell, so every
// argument reaches them unchanged whatever blanks, quotes or backslashes it holds.
#include "ostrel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/help_words.h"
#include "base/ini_file.h"
#include "base/install_root.h"
#include "base/locmap.h"
#include "base/strformat.h"
#include "launch/sys_process.h"
#include "platform/identity.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_tools.h"

uint32_t launcherExitCode = 0;

namespace {

// The launcher's own code in the tool table: message tags say "ostrel".
constexpr int kOstrelToolCode = 16;
// The launcher's own file name; its last characters are replaced by the child's name.
constexpr const char* kOwnName = "ostrel";
constexpr const char* kGuiShell = "tarrow";
constexpr const char* kKernel = "ostrelk";

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// One scan of the arguments: whether batch is requested and whether a mode is given.
void scan_arguments(int argc, char** argv, bool* batch, bool* mode)
{
    *batch = false;
    *mode = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "-batch") == 0 || starts_with(arg, "-batch=")) {
            *batch = true;
        } else if (strcmp(arg, "-c") == 0 || strcmp(arg, "-gui") == 0 || strcmp(arg, "-i") == 0) {
            *mode = true;
        } else if (strcmp(arg, "-sc_arg") == 0) {
            ++i;  // its value is not looked at
        }
    }
}

std::vector<char*> to_vector(std::vector<std::string>& words)
{
    std::vector<char*> v;
    for (auto& w : words)
        v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

const char kUsage[] =
    "Usage: ostrel [-batch | -batch=<text> | -gui | -c | -i] [-sc_arg <argument>] "
    "[<argument>...]\n"
    "Starts the simulator from ostrel's own directory: the GUI shell tarrow, or the batch\n"
    "kernel ostrelk for -batch (or BatchMode = 1 in the [ostrel] section of tessarin.ini\n"
    "when no mode is given). Every argument is passed on unchanged; the exit status is\n"
    "the child's.\n"
    "  -batch, -batch=<text>   start the batch kernel\n"
    "  -gui, -c, -i            start the GUI shell (BatchMode is not read)\n"
    "  -sc_arg <argument>      pass <argument> on without looking at it\n"
    "  -h, -help, --help       this text, then the kernel's own (ostrelk -help)\n";

// The child being waited for, seen by the handler that passes SIGTERM and SIGHUP on.
volatile sig_atomic_t g_childPid = 0;
volatile sig_atomic_t g_childPidfd = -1;
// A stop signal that came before the child was known; it is sent as soon as it is.
volatile sig_atomic_t g_pendingStop = 0;

void pass_stop_signal_on(int sig)
{
    const int saved = errno;
    if (g_childPid > 0)
        plat_signal(PlatProcess{g_childPid, g_childPidfd}, sig);
    else
        g_pendingStop = sig;
    errno = saved;
}

constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

// A batch scheduler or a closing terminal stops the job through the launcher: the
// signal goes on to the child, which would otherwise run on alone, and the launcher
// waits for it as usual. A signal the launcher was started with ignored (nohup) stays
// ignored, in the child too. The child starts with the default actions (exec resets
// handlers).
void pass_stop_signals_on()
{
    for (int sig : kStopSignals)
        plat_signal_catch(sig, pass_stop_signal_on, kStopSignals, 2, true, true, nullptr);
}

void set_child(SysProcess proc)
{
    PlatSignalMask previous;
    plat_signal_block(kStopSignals, 2, &previous);
    g_childPidfd = proc.pidfd;
    g_childPid = proc.pid;
    const int pending = g_pendingStop;
    g_pendingStop = 0;
    plat_signal_set_mask(&previous);
    if (pending != 0 && proc.pid > 0)
        plat_signal(proc, pending);
}

// Waits until the child has ended and forgets it before it is reaped, so that a late
// signal never reaches a reused process id or descriptor; the caller then reaps it.
void wait_for_child(SysProcess proc)
{
    set_child(proc);
    plat_wait_ready(proc, -1);
    set_child(kPlatNoProcess);
}

// The launcher's start failures: which program, where, and why.
void report_start_failure(const char* format, const char* what, const std::string& path, int err)
{
    msg_fprintf(MSG_F_ERROR, stderr, format, what, path.c_str(), strerror(err), err);
    fflush(stderr);
}

}  // namespace

int ostrelHelpRequested(int argc, char** argv)
{
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        if (arg_asks_for_help(argv[i]))
            return 1;
    }
    return 0;
}

void ostrelHelp(int argc, char** argv)
{
    fputs(kUsage, stdout);
    fflush(stdout);
    const char* dir = install_dir();
    std::vector<std::string> words;
    words.push_back(std::string(dir != nullptr ? dir : ".") + "/" + kKernel);
    words.emplace_back("-help");
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (!arg_asks_for_help(argv[i]))
            words.emplace_back(argv[i]);
    }
    std::vector<char*> vec = to_vector(words);
    pass_stop_signals_on();
    SysProcess proc = kPlatNoProcess;
    const int err = sysStartProcess(vec[0], vec.data(), PlatSpawnSpec{}, &proc);
    if (err != 0) {
        report_start_failure("execv: cannot start the %s \"%s\": %s.\n", "kernel", words[0], err);
        launcherExitCode = 3;
        return;
    }
    wait_for_child(proc);
    launcherExitCode = sysWaitExitCode(proc);
}

void ostrelLaunch(int argc, char** argv)
{
    bool batch = false;
    bool mode = false;
    scan_arguments(argc, argv, &batch, &mode);
    bool kernel = batch;
    if (!batch && !mode)
        kernel = ReadIniInt("ostrel", "BatchMode", 0) != 0;

    // The console's interrupt key is for the child alone. An ignored signal stays
    // ignored across exec, so the child gets the action the launcher itself started
    // with (a launcher started in the background with SIGINT ignored passes that on).
    bool sigintIgnored = false;
    plat_signal_ignore(SIGINT, nullptr, &sigintIgnored);
    const bool childDefaultSigint = !sigintIgnored;

    // The GUI shell watches the launcher through its process id; there is no handle to
    // duplicate, so the "cannot duplicate" case of other platforms cannot arise.
    const long ownPid = static_cast<long>(plat_pid());

    const char* own = exe_module_path();
    std::string path = own != nullptr ? own : (argc > 0 && argv[0] ? argv[0] : "");
    const size_t tailLength = strlen(kOwnName);
    const size_t tailStart = path.size() >= tailLength ? path.size() - tailLength : 0;
    std::string tail = path.substr(tailStart);
    if (strcasecmp(tail.c_str(), kOwnName) != 0) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        msg_fprintf(MSG_F_ERROR, stderr,
                    "ostrel renamed to %s (%s): only a name that ends in \"%s\" finds %s "
                    "and %s beside it\n",
                    name.c_str(), path.c_str(), kOwnName, kGuiShell, kKernel);
        fflush(stderr);
        exit(1);
    }
    path.replace(tailStart, std::string::npos, kernel ? kKernel : kGuiShell);

    std::vector<std::string> words;
    words.push_back(path);
    if (!kernel) {
        words.emplace_back("-ostrel");
        words.emplace_back("-ostrelpid");
        words.push_back(std::to_string(ownPid));
    }
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> vec = to_vector(words);

    PlatSpawnSpec spec;
    spec.default_sigint = childDefaultSigint;
    pass_stop_signals_on();
    SysProcess proc = kPlatNoProcess;
    int err = sysStartProcess(vec[0], vec.data(), spec, &proc);
    if (err != 0) {
        report_start_failure("ostrel: cannot start the %s \"%s\": %s (error %d)\n",
                             kernel ? "kernel" : "GUI shell", path, err);
        exit(err);
    }
    wait_for_child(proc);
    uint32_t code = 0;
    launcherExitCode = sysWaitProcess(proc, &code, 1, nullptr) == 1 ? code : 1;
}

int ostrelMain(int argc, char** argv, char** envp)
{
    (void)envp;
    msgSetToolType(kOstrelToolCode);
    locmap_init(argc > 0 ? argv[0] : nullptr);
    if (ostrelHelpRequested(argc, argv))
        ostrelHelp(argc, argv);
    else
        ostrelLaunch(argc, argv);
    return static_cast<int>(launcherExitCode);
}

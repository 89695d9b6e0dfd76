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
#include <unistd.h>
#include <vector>

#include "base/ini_file.h"
#include "base/install_root.h"
#include "base/locmap.h"
#include "base/strformat.h"
#include "launch/opt_table.h"
#include "launch/sys_process.h"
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

bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// One scan of the arguments: whether batch is requested and whether a mode is given.
void scan_arguments(int argc, char** argv, bool* batch, bool* mode)
{
    *batch = false;
    *mode = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "-batch") == 0 || starts_with(arg, "-batch=")) {
            *batch = true;
        } else if (strcmp(arg, "-c") == 0 || strcmp(arg, "-gui") == 0 ||
                   strcmp(arg, "-i") == 0) {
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

}  // namespace

void ostrelHelp(int argc, char** argv)
{
    const char* dir = install_dir();
    std::vector<std::string> words;
    words.push_back(std::string(dir != nullptr ? dir : ".") + "/" + kKernel);
    words.emplace_back("-help");
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (strcmp(argv[i], "-h") != 0 && strcmp(argv[i], "-help") != 0)
            words.emplace_back(argv[i]);
    }
    std::vector<char*> vec = to_vector(words);
    SysProcess proc = kPlatNoProcess;
    if (sysSpawn(vec[0], vec.data(), &proc) != 0) {
        msgPrintf(MSG_F_ERROR, "execv: %s.\n", strerror(errno));
        launcherExitCode = 3;
        return;
    }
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
    struct sigaction previous{};
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &previous);
    const bool childDefaultSigint = previous.sa_handler != SIG_IGN;

    // The GUI shell watches the launcher through its process id; there is no handle to
    // duplicate, so the "cannot duplicate" case of other platforms cannot arise.
    const long ownPid = static_cast<long>(getpid());

    const char* own = exe_module_path();
    std::string path = own != nullptr ? own : (argc > 0 && argv[0] ? argv[0] : "");
    const size_t tailLength = strlen(kOwnName);
    const size_t tailStart = path.size() >= tailLength ? path.size() - tailLength : 0;
    std::string tail = path.substr(tailStart);
    if (strcasecmp(tail.c_str(), kOwnName) != 0) {
        msg_fprintf(MSG_F_ERROR, stderr, "ostrel.exe renamed to %s\n", tail.c_str());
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
    SysProcess proc = kPlatNoProcess;
    int err = sysStartProcess(vec[0], vec.data(), spec, &proc);
    if (err != 0) {
        msg_fprintf(MSG_F_ERROR, stderr, "ostrel: CreateProcess error: %d\n", err);
        fflush(stderr);
        exit(err);
    }
    uint32_t code = 0;
    launcherExitCode = sysWaitProcess(proc, &code, 1, nullptr) == 1 ? code : 1;
}

int ostrelMain(int argc, char** argv, char** envp)
{
    (void)envp;
    msgSetToolType(kOstrelToolCode);
    locmap_init(argc > 0 ? argv[0] : nullptr);
    if (optHelpRequested(argc, argv))
        ostrelHelp(argc, argv);
    else
        ostrelLaunch(argc, argv);
    return static_cast<int>(launcherExitCode);
}

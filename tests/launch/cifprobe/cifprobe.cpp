// Test driver of the compiler, tool and environment probes: runs one probe and prints
// what it returns, one item per line, so that tests can run it as a real process with
// its own environment, ini file and install directory.
//
//   cifprobe gccver PATH                        sysCompilerVersion (GNU kind)
//   cifprobe valgrind PATH TRACK INSTALLDIR     valgrindSuppressionArgs
//   cifprobe toolargs TEXT                      valgrindToolArgs
//   cifprobe vername NAME                       cifGccVersionOfDirName
//   cifprobe env [-width N] [-cpppath P] [-cppinstall V]
//   cifprobe paths [-width N] [-cpppath P] [-cppinstall V]
//   cifprobe findlib NAME [-home DIR]... [-work DIR]... [-cpppath P] [-cppinstall V]
//   cifprobe mismatch [-home DIR]... [-work DIR]...
//   cifprobe ams                                loadMixedSignalLib, twice
//   cifprobe demangle NAME...                   cppDemangle, then cppMangledName
//
// Exit status 0 after a probe ran, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/install_root.h"
#include "base/strlist.h"
#include "launch/cif_env.h"
#include "launch/cif_paths.h"
#include "launch/cindle.h"
#include "launch/cpp_demangle.h"
#include "launch/mixed_signal.h"
#include "launch/tool_probe.h"
#include "libstore/libinfo_mixed_signal.h"
#include "msg/msg_tools.h"

namespace {

struct Text {
    dstr d;
    Text() { dstrInit(&d); }
    ~Text() { dstrFree(&d); }
    const char* str() { return dstrValue(&d); }
};

int usage()
{
    fprintf(stderr,
            "usage: cifprobe gccver|valgrind|toolargs|vername|env|paths|findlib|"
            "mismatch|ams|demangle ...\n");
    return 2;
}

void printList(int count, strlist* list)
{
    printf("%d\n", count);
    for (strlist* n = list; n != nullptr; n = n->next)
        printf("%s\n", n->text);
    strlist_free(list);
}

// The environment options shared by env, paths, findlib and mismatch; false on a bad one.
bool takeOptions(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (opt == "-width")
            cifSetBuildWidth(atoi(value));
        else if (opt == "-cpppath")
            cifSetCppPathOption(value);
        else if (opt == "-cppinstall")
            cifSetCppInstallOption(value);
        else if (opt == "-home")
            cindleAddHome(value);
        else if (opt == "-work")
            cindleAddWorkDir(value);
        else
            return false;
    }
    return true;
}

int probeEnv()
{
    cifEnvInit(0, 0);
    const CifEnv* env = cifEnv();
    printf("flags=0x%x\n", env->flags);
    printf("note=%s\n", env->note);
    printf("gccVersion=%s\n", env->gccVersion);
    printf("gccDir=%s\n", env->gccDir);
    printf("installRoot=%s\n", cifInstallRoot());
    printf("platformDir=%s\n", cifPlatformDir());
    printf("compilerPlatform=%s\n", env->compilerPlatform);
    printf("major=%d minor=%d osKind=%d\n", env->gccMajor, env->gccMinor, env->osKind);
    fflush(stdout);
    // The one flushing read: a pending note is printed here, before this line.
    const char* dir = cifGccDir();
    fflush(stderr);
    printf("flushed gccDir=%s\n", dir);
    printf("flags=0x%x\n", cifFlags());
    fflush(stdout);
    cifGccVersion();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    msgSetToolType(16);
    install_dir_init(argv[0]);
    FindIniFile();
    const std::string what = argv[1];

    if (what == "gccver" && argc == 3) {
        Text error, version, platform;
        int major = -1, minor = -1;
        int result =
            sysCompilerVersion(argv[2], SYS_COMPILER_GNU, &major, &minor, &error.d, &version.d, &platform.d);
        printf("%d %d %d %s %s\n", result, major, minor, dstrLength(&version.d) ? version.str() : "-",
               platform.str());
        if (dstrLength(&error.d) != 0)
            printf("error=%s\n", error.str());
        return 0;
    }
    if (what == "valgrind" && argc == 5) {
        strlist* list = nullptr;
        int count = valgrindSuppressionArgs(argv[2], atoi(argv[3]), argv[4], &list);
        fflush(stdout);
        printList(count, list);
        return 0;
    }
    if (what == "toolargs" && argc == 3) {
        strlist* list = nullptr;
        int memcheck = -1;
        int count = valgrindToolArgs(argv[2], &memcheck, &list);
        printf("memcheck=%d count=%d\n", memcheck, count);
        for (strlist* n = list; n != nullptr; n = n->next)
            printf("%s\n", n->text);
        strlist_free(list);
        return 0;
    }
    if (what == "vername" && argc == 3) {
        const char* version = cifGccVersionOfDirName(argv[2]);
        if (version != nullptr)
            printf("[%s]\n", version);
        else
            printf("NULL\n");
        return 0;
    }
    if (what == "env") {
        if (!takeOptions(argc, argv, 2))
            return usage();
        return probeEnv();
    }
    if (what == "paths") {
        if (!takeOptions(argc, argv, 2))
            return usage();
        cifEnvInit(0, 0);
        cifSetLibraryPaths();
        const char* path = env_get("PATH");
        printf("PATH=%s\n", path != nullptr ? path : "");
        const char* lib = env_get("LD_LIBRARY_PATH");
        printf("LD_LIBRARY_PATH=%s\n", lib != nullptr ? lib : "");
        return 0;
    }
    if ((what == "findlib" && argc >= 3) || what == "mismatch") {
        if (!takeOptions(argc, argv, what == "findlib" ? 3 : 2))
            return usage();
        cifEnvInit(0, 0);
        if (what == "mismatch") {
            printf("mismatch=%d\n", cindleGccMismatch());
            return 0;
        }
        Text dir, error;
        int found = cindleFindLibrary(argv[2], &dir.d, &error.d);
        printf("%d %s\n", found, found ? dir.str() : error.str());
        return 0;
    }
    if (what == "ams" && argc == 2) {
        mixedSignalRegister();
        int first = loadMixedSignalLib();
        int second = loadMixedSignalLib();
        printf("%d %d\n", first, second);
        if (first == 1) {
            printf("%s\n", libinfoMixedSignalVersion());
            intptr_t word = 0;
            bool pre = libinfoMixedSignalPreprocess(nullptr, &word);
            printf("preprocess=%d word=%ld\n", pre ? 1 : 0, static_cast<long>(word));
        }
        return 0;
    }
    if (what == "demangle" && argc >= 3) {
        Text out;
        for (int i = 2; i < argc; ++i) {
            dstrClear(&out.d);
            int differs = cppDemangle(argv[i], &out.d, nullptr);
            printf("%d %s\n", differs, out.str());
            std::string back = dstrValue(&out.d);
            printf("mangled=%s\n", cppMangledName(back.c_str()));
        }
        cppDemangleCacheFree();
        return 0;
    }
    return usage();
}

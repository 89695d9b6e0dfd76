// Library search path and PATH values of the C-interface environment.
#include "launch/cif_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/file_status.h"
#include "base/ini_file.h"
#include "launch/cif_env.h"
#include "launch/cindle.h"
#include "launch/probe_util.h"

using probe::Text;

namespace {

// Builds "NAME=value" texts for the library variable and for PATH, puts new directories in front
// of the values the process has now, and exports both. A setter starts the two texts, appends
// directories to them and hands them to finish, which adds the old values last. The
// test-generation home and its library directory are worked out anew on each request and kept in
// one static record, whose strings back the returned pointers.
struct Parvel {
    bool haveOverride = false;
    std::string override;
    std::string home;
    std::string libDir;
};

Parvel& parvel()
{
    static Parvel p;
    return p;
}

// Whether the value holds an entry after its "NAME=".
bool hasEntry(dstr* value)
{
    const char* text = dstrValue(value);
    const char* eq = strchr(text, '=');
    // A text without '=' is judged whole: "PATH=" has no entry, while "PATH=/a" and "/a" have one.
    return eq != nullptr ? eq[1] != '\0' : *text != '\0';
}

void appendEntry(dstr* value, const char* entry)
{
    if (value == nullptr)
        return;
    // The separator goes in only between entries: "PATH=" plus "/a" gives "PATH=/a", and "/b"
    // after that gives "PATH=/a:/b".
    if (hasEntry(value))
        dstrAppendChar(value, ':');
    dstrAppend(value, entry);
}

// Puts a copy of "NAME=value" into the environment (which keeps the copy).
void exportValue(dstr* value, const char* showVariable)
{
    env_put_copy(dstrValue(value));
    if (env_get(showVariable) != nullptr)
        fprintf(stderr, "%s\n", dstrValue(value));
}

// Appends the values the process has now and exports both.
void finish(dstr* lib, dstr* path, const std::string& oldLib, bool haveOldLib)
{
    // Must run before the old value is appended, which would itself count as an entry. When no
    // directory was added to the library value, neither variable is exported.
    if (!hasEntry(lib))
        return;
    if (haveOldLib)
        appendEntry(lib, oldLib.c_str());
    if (const char* oldPath = env_get("PATH"))
        appendEntry(path, std::string(oldPath).c_str());
    exportValue(path, "QZT_DISPLAY_INTERNAL_PATH");
    exportValue(lib, "QZT_DISPLAY_INTERNAL_LD_LIBRARY");
}

void startValues(dstr* lib, dstr* path)
{
    dstrPrintf(lib, "%s=", CIF_LIBRARY_VARIABLE);
    dstrPrintf(path, "PATH=");
}

void setPathsWith(const char* dir, bool product)
{
    const char* present = env_get(CIF_LIBRARY_VARIABLE);
    // Copied because further environment calls follow before finish uses the value.
    std::string oldLib = present != nullptr ? present : "";
    Text lib;
    Text path;
    startValues(&lib.d, &path.d);
    if (product)
        cifAppendProductDir(&lib.d, &path.d);
    else
        cifAppendDir(&lib.d, &path.d, dir);
    finish(&lib.d, &path.d, oldLib, present != nullptr);
}

}  // namespace

void cifSetLibraryPaths()
{
    // The version lookup below can reach flushDeferredNote; suppression keeps a pending note
    // unprinted. The previous value is put back at the end, so a caller's own suppression
    // survives.
    int previous = cifSuppressNote(1);
    Text lib;
    Text path;
    startValues(&lib.d, &path.d);
    const CifEnv* env = cifEnv();
    if (env != nullptr && *env->gccDir != '\0') {
        dstrAppend(&lib.d, env->gccDir);
        dstrAppend(&path.d, env->gccDir);
        const int width = cifBuildWidth();
        // Width 32 is tested before the machine kind, so a 32-bit build on 64-bit Linux gets
        // "/lib". Kind 2 with width 64 and "/opt/gcc" gives "/opt/gcc/lib64" in the library value.
        if (env->osKind == 0 || width == 32) {
            dstrAppend(&lib.d, "/lib");
            dstrAppend(&path.d, "/lib");
        } else if (env->osKind == 2 || env->osKind == 3 || (env->osKind == 1 && width == 64)) {
            dstrAppend(&lib.d, "/lib64");
        } else {
            dstrAppend(&lib.d, "/lib");
        }
        cifAppendProductDir(&lib.d, &path.d);
    }
    // Stays 0, because the appending mode does no compiler check.
    int mismatch = 0;
    cifVerificationIpDirs(1, &mismatch, &lib.d, &path.d);
    cifAppendParvelDir(&lib.d, &path.d);

    const char* present = env_get(CIF_LIBRARY_VARIABLE);
    std::string oldLib = present != nullptr ? present : "";
    finish(&lib.d, &path.d, oldLib, present != nullptr);
    cifSuppressNote(previous);
}

void cifSetLibraryPathsPlain() { setPathsWith(nullptr, true); }

// A NULL or empty dir adds no entry, so finish returns early and the environment stays as it was.
void cifSetLibraryPathsWith(const char* dir) { setPathsWith(dir, false); }

void cifAppendDir(dstr* libValue, dstr* pathValue, const char* dir)
{
    // An empty entry would put the working directory on the search path.
    if (dir == nullptr || *dir == '\0')
        return;
    appendEntry(libValue, dir);
    appendEntry(pathValue, dir);
}

void cifAppendProductDir(dstr* libValue, dstr* pathValue)
{
    const char* kestrow = env_get("KESTROW");
    if (kestrow == nullptr)
        return;
    std::string dir = kestrow;
    const int width = cifBuildWidth();
    if (width == 32 || width == 64)
        dir += std::string("/../") + cifPlatformDirName();
    cifAppendDir(libValue, pathValue, dir.c_str());
}

void cifAppendParvelDir(dstr* libValue, dstr* pathValue)
{
    const char* dir = parvelLibDir();
    if (dir == nullptr)
        return;
    std::string copy = dir;
    cifAppendDir(libValue, pathValue, copy.c_str());
}

void parvelSetHome(const char* dir)
{
    if (dir == nullptr)
        return;
    parvel().override = dir;
    // The flag, not the text, tells that an override was given, so an empty dir also wins over the
    // ini file and the environment.
    parvel().haveOverride = true;
}

const char* parvelHome()
{
    Parvel& p = parvel();
    if (p.haveOverride) {
        p.home = p.override;
        return p.home.c_str();
    }
    Text value;
    // An empty ini value falls through to the next source, whereas PARVEL_HOME counts as soon as
    // it is set.
    if (ReadIniString("ostrel", "ParvelHome", nullptr, &value.d, nullptr) > 0 && value.size() != 0) {
        ini_expand_references(&value.d);
        p.home = value.str();
        return p.home.c_str();
    }
    if (const char* env = env_get("PARVEL_HOME")) {
        p.home = env;
        return p.home.c_str();
    }
    if (const char* kestrow = env_get("KESTROW")) {
        p.home = std::string(kestrow) + "/../../parvel";
        return p.home.c_str();
    }
    return nullptr;
}

const char* parvelLibDir()
{
    const char* home = parvelHome();
    const CifEnv* env = cifEnv();
    if (home == nullptr || env == nullptr || *env->compilerPlatform == '\0')
        return nullptr;
    std::string platform = env->platformDir;
    std::string compiler = env->compilerPlatform;
    std::string prefix = platform + "_";
    // "linux_x86_64_gcc-7.4.0" becomes "gcc-7.4.0", giving "<home>/linux_x86_64/gcc-7.4.0/lib". A
    // name without the prefix is used whole.
    if (compiler.compare(0, prefix.size(), prefix) == 0)
        compiler.erase(0, prefix.size());
    Parvel& p = parvel();
    p.libDir = std::string(home) + "/" + platform + "/" + compiler + "/lib";
    return dir_exists(p.libDir.c_str()) ? p.libDir.c_str() : nullptr;
}

void parvelResetForTests() { parvel() = Parvel{}; }

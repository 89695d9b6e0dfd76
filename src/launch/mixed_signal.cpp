// Loading and binding the mixed-signal design-unit library.
#include "launch/mixed_signal.h"

#include <string>

#include "base/env_access.h"
#include "base/ini_file.h"
#include "launch/probe_util.h"
#include "libstore/dyn_library.h"
#include "libstore/libinfo_mixed_signal.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"

namespace {

struct Glue {
    // -1 means not tried yet; attempt() turns it into 0 or 1, and that answer stands until the
    // reset.
    int available = -1;
    void* handle = nullptr;
    DunselEntries entries{};
    std::string path;
};

Glue& glue()
{
    static Glue g;
    return g;
}

void warn98(const std::string& text) { msgReport98(probe::noOrigin(), MSG_F_WARNING, (text + "\n").c_str()); }

// Tries the whole load once and returns 1 or 0. Handle and entries are stored in the glue only
// after every symbol is found, so a failure leaves them NULL.
int attempt()
{
    Glue& g = glue();
    const char* home = env_get("ZNV_AMS_HOME");
    if (home == nullptr || !IniHasSection("ulmark", nullptr))
        return 0;
    // Stored before the file is checked, so dunselLibraryPath still names the file after a failed
    // load. It stays empty when either condition above fails.
    g.path = std::string(home) + "/libs/MS/OS/ixn/libdunsellib.so";
    if (!probe::readable(g.path.c_str())) {
        warn98("\"" + g.path + "\" is not present; Dunsel design-units may not be handled properly");
        return 0;
    }
    void* handle = dynLoadLibrary(g.path.c_str());
    if (handle == nullptr) {
        warn98("Dunsel library \"" + g.path + "\" exists but cannot be loaded!");
        return 0;
    }
    DunselEntries found{};
    // Slots and kNames run in parallel: slot i receives the symbol called kNames[i], so a new
    // entry point needs the same place in both and a higher loop limit.
    void** slots[] = {
        reinterpret_cast<void**>(&found.dunsellib_PurgeUnit),
        reinterpret_cast<void**>(&found.dunsellib_PreprocessQuillet),
        reinterpret_cast<void**>(&found.dunsellib_PostprocessQuillet),
        reinterpret_cast<void**>(&found.dunsellib_DunselVersionString),
    };
    static const char* const kNames[] = {"dunsellib_PurgeUnit", "dunsellib_PreprocessQuillet",
                                         "dunsellib_PostprocessQuillet", "dunsellib_DunselVersionString"};
    for (int i = 0; i < 4; ++i) {
        void* symbol = dynFindSymbol(handle, g.path.c_str(), kNames[i]);
        if (symbol == nullptr) {
            // One missing symbol rejects the whole library, here without a warning. The addresses
            // already found are dropped with the local struct.
            dynFreeLibrary(handle);
            return 0;
        }
        *slots[i] = symbol;
    }
    g.handle = handle;
    g.entries = found;
    return 1;
}

// Like the other wrappers, this loads the library on first use and checks the result before
// touching the entry pointer, which is NULL without the library. -1 stands for "not available".
int purgeUnit(intptr_t a, intptr_t b, intptr_t c)
{
    return loadMixedSignalLib() ? glue().entries.dunsellib_PurgeUnit(a, b, c) : -1;
}

int preprocess(void* arg, intptr_t* word)
{
    return loadMixedSignalLib() ? glue().entries.dunsellib_PreprocessQuillet(arg, word) : -1;
}

int postprocess(intptr_t status)
{
    return loadMixedSignalLib() ? glue().entries.dunsellib_PostprocessQuillet(status) : -1;
}

const char* version()
{
    return loadMixedSignalLib() ? glue().entries.dunsellib_DunselVersionString() : nullptr;
}

}  // namespace

int loadMixedSignalLib()
{
    Glue& g = glue();
    if (g.available < 0)
        g.available = attempt();
    return g.available;
}

const DunselEntries& dunselEntries() { return glue().entries; }

const char* dunselLibraryPath() { return glue().path.c_str(); }

// Hands over the wrappers and not the library's own functions, so registering loads nothing; the
// first call through the table does.
void mixedSignalRegister()
{
    LibMixedSignalOps ops{};
    ops.available = loadMixedSignalLib;
    ops.purgeUnit = purgeUnit;
    ops.preprocessQuillet = preprocess;
    ops.postprocessQuillet = postprocess;
    ops.versionString = version;
    libinfoSetMixedSignalOps(&ops);
}

void mixedSignalResetForTests()
{
    Glue& g = glue();
    if (g.handle != nullptr)
        dynFreeLibrary(g.handle);
    // Also clears the entry pointers, which would otherwise point into the unloaded library, and
    // puts available back to -1 so that the next call tries again.
    g = Glue{};
}

// The optional analog/mixed-signal design-unit library: loaded at run time once per
// process, when ZNV_AMS_HOME is set and the ini file in force has a section "ulmark",
// from "<ZNV_AMS_HOME>/libs/MS/OS/ixn/libdunsellib.so", with four entry points bound.
// Everything works without it; the library store reaches it through its mixed-signal
// table, which mixedSignalRegister fills.
#pragma once

#include <cstdint>

/// The bound entry points; all NULL unless the library is available.
struct DunselEntries {
    int (*dunsellib_PurgeUnit)(intptr_t a, intptr_t b, intptr_t c);
    int (*dunsellib_PreprocessQuillet)(void* arg, intptr_t* word);
    int (*dunsellib_PostprocessQuillet)(intptr_t status);
    const char* (*dunsellib_DunselVersionString)();
};

/// 1 when the library is loaded and all four entries are bound, else 0. The first call
/// decides (with warnings, message 98, for a missing or unloadable file); later calls
/// answer the same without a report.
int loadMixedSignalLib();
/// The entry points (meaningful after loadMixedSignalLib returned 1).
const DunselEntries& dunselEntries();
/// The library file the glue loads, or "" when ZNV_AMS_HOME is not set.
const char* dunselLibraryPath();

/// Fills the library store's mixed-signal table with this glue. Programs call it once
/// at start-up.
void mixedSignalRegister();

/// Unloads the library and forgets the decision, for tests.
void mixedSignalResetForTests();

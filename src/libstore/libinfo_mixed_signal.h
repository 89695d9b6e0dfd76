// The optional mixed-signal design-unit library, seen from the library store.
//
// The library is loaded and bound by the simulator launcher, a higher subsystem, which
// fills this table at start-up: every slot is launch's install call, mixedSignalRegister
// (launch/mixed_signal.h; quillet's main makes it). Until it does, the library
// counts as not available: every wrapper answers false or NULL and calls nothing.
#pragma once

#include <cstdint>

/// The launcher's side. Each entry answers 0 for success; NULL entries count as missing.
struct LibMixedSignalOps {
    /// 1 when the library is loaded and its entries are bound (decided at the first call).
    int (*available)();
    int (*purgeUnit)(intptr_t a, intptr_t b, intptr_t c);
    /// arg is passed on; the library may set *word (for example to a file name).
    int (*preprocessQuillet)(void* arg, intptr_t* word);
    int (*postprocessQuillet)(intptr_t status);
    const char* (*versionString)();
};

/// Installs the table (copied); NULL empties it.
void libinfoSetMixedSignalOps(const LibMixedSignalOps* ops);

/// True when the table is filled and its availability query says 1.
bool libinfoMixedSignalAvailable();
/// True when available and the entry returned 0.
bool libinfoMixedSignalPurgeUnit(intptr_t a, intptr_t b, intptr_t c);
bool libinfoMixedSignalPreprocess(void* arg, intptr_t* word);
bool libinfoMixedSignalPostprocess(intptr_t status);
/// The library's version text when available, else NULL.
const char* libinfoMixedSignalVersion();

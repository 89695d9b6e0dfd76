// Wrappers over the mixed-signal library's entries, through the launcher's table.
#include "libstore/libinfo_mixed_signal.h"

namespace {

// Built at the first call, so a table can be installed whatever the order of static
// initialisation. Until one is, its entries are NULL.
LibMixedSignalOps& ops()
{
    static LibMixedSignalOps table{};
    return table;
}

}  // namespace

void libinfoSetMixedSignalOps(const LibMixedSignalOps* table)
{
    ops() = table ? *table : LibMixedSignalOps{};
}

// Asks the entry again at each call; nothing is cached here. The wrappers below test this first,
// so no other entry runs while the library is unavailable.
bool libinfoMixedSignalAvailable() { return ops().available && ops().available() != 0; }

bool libinfoMixedSignalPurgeUnit(intptr_t a, intptr_t b, intptr_t c)
{
    return libinfoMixedSignalAvailable() && ops().purgeUnit && ops().purgeUnit(a, b, c) == 0;
}

bool libinfoMixedSignalPreprocess(void* arg, intptr_t* word)
{
    return libinfoMixedSignalAvailable() && ops().preprocessQuillet &&
           ops().preprocessQuillet(arg, word) == 0;
}

bool libinfoMixedSignalPostprocess(intptr_t status)
{
    return libinfoMixedSignalAvailable() && ops().postprocessQuillet && ops().postprocessQuillet(status) == 0;
}

const char* libinfoMixedSignalVersion()
{
    if (!libinfoMixedSignalAvailable() || !ops().versionString)
        return nullptr;
    return ops().versionString();
}

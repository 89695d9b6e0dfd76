// The one start of the ZVX reader: each module's own fill, gathered in one place.
#include "zvx/reader/zvxreader_install.h"

#include <algorithm>
#include <vector>

#include "zvx/reader/zvx_live.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_value_at.h"

namespace {

std::vector<void (*)()>& upperInstalls()
{
    static std::vector<void (*)()> calls;
    return calls;
}

// The upper installs run once until the reader's state is reset: a test may put a
// double in one of their slots after the first fill, and the next file keeps it.
bool g_upperDone = false;

}  // namespace

void zvxreaderAddUpperInstall(void (*install)())
{
    auto& calls = upperInstalls();
    if (install && std::find(calls.begin(), calls.end(), install) == calls.end())
        calls.push_back(install);
}

void zvxreaderInstall()
{
    // The loader's handlers and the symbol services (with metadata and links) must be in
    // place before a table of contents is read.
    zvxSymbolLoaderRegister();
    zvxValueAtRegisterServices();
    zvxMsgRegisterServices();
    zvxiLiveUpdateRegister();
    zvxPackRegisterServices();
    zvxiReadEngineRegister();
    if (g_upperDone)
        return;
    g_upperDone = true;
    for (void (*install)() : upperInstalls())
        install();
}

void zvxreaderInstallReset() { g_upperDone = false; }

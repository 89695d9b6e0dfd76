// The one start of the ZVX reader: each module's own fill, gathered in one place.
#include "zvx/reader/zvxreader_install.h"

#include "zvx/reader/zvx_live.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_value_at.h"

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
}

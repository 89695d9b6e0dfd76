// The one reset of the process-wide state of the ZVX format layer: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "zvx/format/zvxformat_reset.h"

#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_idtext.h"
#include "zvx/format/zvx_readahead.h"
#include "zvx/format/zvx_value_class.h"

void zvxformat_reset_state()
{
    zvxiFileReset();
    zvxiReaderHooksReset();
    zvxiDebugReset();
    zvxIdReset();
    zvxiReadAheadReset();
    zvxPathExprReset();
    zvxCompressBuffersReset();
}

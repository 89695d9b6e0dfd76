// The one reset of the process-wide state of the ZVX writer: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "zvx/writer/zvxwriter_reset.h"

#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wfile.h"

void zvxwriter_reset_state()
{
    zvxLoggerStateReset();
    zvxiWriteOutReset();
    zvxiWriteBehindReset();
    zvxiBlockWorkerReset();
}

// The one reset of the process-wide state of transaction recording: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "txn/txn_reset.h"

#include "txn/tr_scans.h"
#include "txn/tr_streams.h"

void txn_reset_state()
{
    trScansReset();
    trStreamsReset();
}

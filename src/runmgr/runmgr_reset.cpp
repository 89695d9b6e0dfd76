// The one reset of the process-wide state of the run manager: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "runmgr/runmgr_reset.h"

#include "runmgr/tarnel_db.h"

void runmgr_reset_state() { tarnel_reset_handle_counter(); }

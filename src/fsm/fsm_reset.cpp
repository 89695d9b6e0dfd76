// The one reset of the process-wide state of the state-machine viewer: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "fsm/fsm_reset.h"

#include "fsm/fsm_log.h"

void fsm_reset_state() { FsmLog_reset(); }

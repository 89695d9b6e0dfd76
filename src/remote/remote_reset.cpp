// The one reset of the process-wide state of remote calls: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "remote/remote_reset.h"

#include "remote/rpc_state.h"

void remote_reset_state() { tclrpc_reset_state(); }

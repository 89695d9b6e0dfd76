// The one reset of the process-wide state of the platform layer: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "platform/platform_reset.h"

#include "platform/fault.h"

void platform_reset_state() { plat_fault_reset(); }

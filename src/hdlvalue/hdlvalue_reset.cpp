// The one reset of the process-wide state of the value library: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "hdlvalue/hdlvalue_reset.h"

#include "hdlvalue/logic_alias.h"
#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/ux01v.h"

void hdlvalue_reset_state()
{
    numstd_reset();
    logic_alias_reset();
    ux01v_reset();
}

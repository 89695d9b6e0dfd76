// The one reset of the process-wide state of the VCD reader and converter: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "vcd/vcd_reset.h"

#include "vcd/vcd_conv.h"
#include "vcd/vcdr.h"
#include "vcd/vcdr_input.h"

void vcd_reset_state()
{
    vcdConvReset();
    vcdrResetState();
    vcdrReadThreadReset();
}

// The one reset of the process-wide state of the message system: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "msg/msg_reset.h"

#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_options.h"
#include "msg/msg_severity.h"

void msg_reset_state()
{
    msgSystemReset();
    msgSeverityReset();
    msgFormatReset();
    msgOptionsReset();
    msgCatalogReset();
}

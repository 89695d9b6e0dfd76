// The one reset of the process-wide state of the utilities' shared code: each module's
// own reset, in an order where nothing reset still refers to what an earlier reset freed.
#include "utility/utility_reset.h"

#include "utility/name_table.h"
#include "utility/num_table.h"
#include "utility/optdesign.h"
#include "utility/ordered_set.h"
#include "utility/runstats.h"

void utility_reset_state()
{
    runstatsResetForTests();
    optdesignResetModes();
    nameTableReset();
    numtabReset();
    osetResetCounters();
}

// The one reset of the process-wide state of the launcher library: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "launch/launch_reset.h"

#include "launch/cif_env.h"
#include "launch/cif_paths.h"
#include "launch/cindle.h"
#include "launch/cpp_demangle.h"
#include "launch/mixed_signal.h"
#include "launch/opt_sort.h"

void launch_reset_state()
{
    cifEnvResetForTests();
    cppDemangleResetForTests();
    cindleResetForTests();
    parvelResetForTests();
    mixedSignalResetForTests();
    optArgFileReset();
}

// The one reset of the process-wide state of the coverage database: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "coverage/coverage_reset.h"

#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_merge_state.h"

void coverage_reset_state()
{
    covrexi_reset_handle_state();
    covrexi_reset_error_state();
    covrexi_reset_resolve_cache();
    covrexi_merge_state_reset();
    covrexi_change_tracking_uninstall();
}

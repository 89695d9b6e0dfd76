// The one reset of the process-wide state of the type library: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "types/types_reset.h"

#include "types/cmd_tokens.h"
#include "types/diaglog.h"
#include "types/logic_names.h"
#include "types/strtoval.h"
#include "types/tcl_helpers.h"
#include "types/td_intern.h"
#include "types/td_text.h"
#include "types/td_user_type.h"
#include "types/time_text.h"
#include "types/tool_utils.h"
#include "types/tr_debug.h"
#include "types/valtostr.h"
#include "types/vec_report.h"

void types_reset_state()
{
    cmd_tokens_reset();
    diagnostic_log_reset();
    logic_names_reset();
    strtoval_reset_error_count();
    tcl_path_cache_reset();
    td_list_reader_reset();
    td_text_reset();
    td_user_type_reset();
    time_text_reset();
    tool_utils_reset();
    tr_debug_reset();
    valtostr_reset_state();
    vec_report_reset();
}

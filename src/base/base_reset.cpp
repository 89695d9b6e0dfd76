// The one reset of the process-wide state of the base library: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "base/base_reset.h"

#include "base/argfile.h"
#include "base/dstr.h"
#include "base/env_access.h"
#include "base/file_handles.h"
#include "base/ini_file.h"
#include "base/ini_lines.h"
#include "base/ini_search.h"
#include "base/install_root.h"
#include "base/lex_scan.h"
#include "base/msg_counters.h"
#include "base/pool_impl.h"
#include "base/report.h"
#include "base/tcl_startup.h"
#include "base/temp_file.h"
#include "base/transcript.h"

void base_reset_state()
{
    argfile_reset_for_tests();
    deferred_text_reset();
    report_reset();
    msgTranscriptReset();
    msgCountersReset();
    lex_reset();
    ini_file_reset_for_tests();
    ini_detail::reset_line_tracking();
    ini_search_reset_for_tests();
    install_root_reset_for_tests();
    env_access_reset_for_tests();
    temp_file_reset_for_tests();
    tcl_startup_reset_for_tests();
    file_timers_reset();
    reserved_location_reset();
    PoolHeapResetForTests();
    PoolNamedResetSlots();
    dstrResetMemFuncs();
}

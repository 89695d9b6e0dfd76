// The start-up of the coverage library: its own parts, installed as the process starts
// (covrex_handle.cpp, which every program that opens a database links, calls it).
#include "coverage/covrex_seams.h"

#include "coverage/covrex_rollup.h"
#include "coverage/covrex_text_io.h"

void covrexi_coverage_install()
{
    covrexi_file_drivers_register();
    covrexi_merge_parts_register();
}

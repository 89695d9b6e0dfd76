// The file-layer seam of the coverage core, filled with the library's own file layer as
// the process starts.
#include "coverage/covrex_seams.h"

#include "coverage/covrex_rollup.h"
#include "coverage/covrex_text_io.h"

namespace {

CovrexFileLayer gFileLayer{};

/// Every program that links the core gets its file layer without asking for it.
[[maybe_unused]] const bool gInstalled = (covrexi_coverage_install(), true);

}  // namespace

CovrexFileLayer* covrexi_file_layer() { return &gFileLayer; }

void covrexi_coverage_install()
{
    covrexi_file_drivers_register();
    covrexi_merge_parts_register();
}

void covrexi_reset_seams() { gFileLayer = CovrexFileLayer{}; }

void covrexi_seams_restore()
{
    covrexi_reset_seams();
    covrexi_coverage_install();
}

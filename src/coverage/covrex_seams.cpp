// The file-layer seam of the coverage core: empty until its owners fill it.
#include "coverage/covrex_seams.h"

namespace {
CovrexFileLayer gFileLayer{};
}  // namespace

CovrexFileLayer* covrexi_file_layer() { return &gFileLayer; }

void covrexi_reset_seams() { gFileLayer = CovrexFileLayer{}; }

void covrexi_seams_restore() { gFileLayer = CovrexFileLayer{}; }

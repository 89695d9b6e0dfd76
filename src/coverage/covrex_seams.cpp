// The seam tables of the coverage core, empty until their owners fill them.
#include "coverage/covrex_seams.h"

namespace {
CovrexFileLayer gFileLayer{};
CovrexPartHooks gPartHooks{};
} // namespace

CovrexFileLayer* covrexi_file_layer()
{
    return &gFileLayer;
}

CovrexPartHooks* covrexi_part_hooks()
{
    return &gPartHooks;
}

void covrexi_reset_seams()
{
    gFileLayer = CovrexFileLayer{};
    gPartHooks = CovrexPartHooks{};
}

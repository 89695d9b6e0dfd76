// The seam tables of the coverage core. The file layer's table is empty until its owner
// fills it; the part hooks start with the core's own parts.
#include "coverage/covrex_seams.h"

#include "coverage/covrex_attr.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_props.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_tag_replay.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_trend.h"

namespace {
CovrexFileLayer gFileLayer{};
CovrexPartHooks gPartHooks{};
bool gPartsReady = false;
}  // namespace

CovrexFileLayer* covrexi_file_layer() { return &gFileLayer; }

CovrexPartHooks* covrexi_part_hooks()
{
    if (!gPartsReady) {
        gPartsReady = true;
        covrexi_install_core_parts(&gPartHooks);
    }
    return &gPartHooks;
}

void covrexi_reset_seams()
{
    gFileLayer = CovrexFileLayer{};
    gPartHooks = CovrexPartHooks{};
    gPartsReady = true;
}

void covrexi_seams_restore()
{
    gFileLayer = CovrexFileLayer{};
    gPartHooks = CovrexPartHooks{};
    gPartsReady = false;
}

void covrexi_install_core_parts(CovrexPartHooks* hooks)
{
    covrexi_attr_install(hooks);
    covrexi_files_install(hooks);
    covrexi_tags_install(hooks);
    covrexi_props_install(hooks);
    covrexi_history_install(hooks);
    covrexi_per_test_install(hooks);
    covrexi_matrix_install(hooks);
    covrexi_trend_install(hooks);
    covrexi_sparse_install(hooks);
    covrexi_tag_replay_install();
}

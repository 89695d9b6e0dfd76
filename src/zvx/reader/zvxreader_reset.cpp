// The one reset of the process-wide state of the ZVX reader: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "zvx/reader/zvxreader_reset.h"

#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_search.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_trprop.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvx_value_text.h"
#include "zvx/reader/zvx_values.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvxreader_install.h"

void zvxreader_reset_state()
{
    // Packs first: they hold callbacks on the open files.
    zvxValueAtStateReset();
    zvxTextCallbackStateReset();
    zvxVirtualStateReset();
    zvxPathPatternReset();
    zvxiReadEngineReset();
    zvxApiStateReset();
    zvxDatasetStateReset();
    zvxSymbolLoaderReset();
    zvxLookupStateReset();
    zvxMetaStateReset();
    zvxDebugTraceReset();
    zvxPathStateReset();
    zvxSearchStateReset();
    zvxSymbolSeamsReset();
    zvxLanguageMarksReset();
    zvxTrPropOpsReset();
    zvxValueTextStateReset();
    zvxCompareSettingsReset();
    zvxSlabReset();
    zvxreaderInstallReset();
}

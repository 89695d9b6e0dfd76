// The one reset of the process-wide state of the library store: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "libstore/libstore_reset.h"

#include "libstore/flat_db.h"
#include "libstore/lib_file.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo_trie.h"
#include "libstore/libinfo_units.h"
#include "libstore/nolock_vfs.h"

void libstore_reset_state()
{
    flat_shutdown();
    // A file layer a caller registered by itself goes too.
    if (nolockIsRegistered())
        nolockUnregister();
    qztlibFileResetForTests();
    libdirMappingResetForTests();
    libinfoTrieStatsReset();
    libinfoUnitsReset();
}

// Start-up of the transaction read side.
#include "txn/tr_read_side.h"

#include "txn/rdb_reader.h"
#include "txn/tr_locations.h"
#include "txn/tr_symbols.h"
#include "txn/tr_views.h"
#include "zvx/reader/zvxreader_install.h"

namespace {

// Hands trReadSideRegister to the reader during static initialisation; the comma expression makes
// gStarted true whatever the call returns, and the hook later runs four registrars in turn.
[[maybe_unused]] const bool gStarted = (zvxreaderAddUpperInstall(trReadSideRegister), true);

}  // namespace

extern "C" {

void trReadSideRegister()
{
    rdbReaderRegister();
    trLocationsRegister();
    trSymbolHelpersRegister();
    trViewsRegister();
}

}  // extern "C"

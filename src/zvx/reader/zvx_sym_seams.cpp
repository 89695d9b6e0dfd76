// The process-wide table of calls out of the symbol tree.
#include "zvx/reader/zvx_sym_seams.h"

namespace {
ZvxSymbolSeams g_seams{};
}

ZvxSymbolSeams* zvxSymbolSeams() { return &g_seams; }
void zvxSymbolSeamsReset() { g_seams = ZvxSymbolSeams{}; }

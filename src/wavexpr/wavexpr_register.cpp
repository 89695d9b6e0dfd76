// Start-up of the waveform expressions: the reader's tables get this library's calls.
#include "wavexpr/wavexpr_register.h"

#include "wavexpr/pathexpr_search.h"
#include "wavexpr/pathexpr_tokens.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_sym_seams.h"

void wavexprRegister()
{
    *zvxFindObjectsSeam() = pathexpr_find_objects;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    seams->pathScanToken = pathexpr_scan_token;
    seams->pathGenerateElement = pathexpr_generate_element;
    seams->pathMatchDottedRegion = pathexpr_match_dotted_region;
    zvxiReaderHooks()->pathexprRelease = pathexpr_dotted_table_release;
}

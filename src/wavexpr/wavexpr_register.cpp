// Start-up of the waveform expressions: the reader's tables get this library's calls.
#include "wavexpr/wavexpr_register.h"

#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_tree.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_search.h"
#include "wavexpr/pathexpr_tokens.h"
#include "wavexpr/wavexpr_virtual.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvxreader_install.h"

namespace {

// Connects compiled waveform expressions to the reader. Initialising gStarted hands
// wavexprRegister to the reader, and when that function runs it stores function pointers in the
// reader's hook tables. The reader then passes expressions around as void*, and the small entries
// here cast them back to ZvxExpr and forward to the evaluator or read a field.
[[maybe_unused]] const bool gStarted = (zvxreaderAddUpperInstall(wavexprRegister), true);

// The reader sees compiled expressions as opaque words.
void destroyExprEntry(void* expr)
{
    // zvxDestroyExpr takes the address of a pointer, so it gets a local one; the reader's own copy
    // is left as it was and must not be used afterwards.
    auto* e = static_cast<ZvxExpr*>(expr);
    zvxDestroyExpr(&e, 1);
}

int evalExprEntry(void* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* result)
{
    return zvxEvalExpr(static_cast<ZvxExpr*>(expr), timeLow, timeHigh, delta, result);
}

ZvxObj* exprSymbolEntry(void* expr) { return expr ? static_cast<ZvxExpr*>(expr)->symbol : nullptr; }

type_desc* exprResultTypeEntry(void* expr)
{
    return expr ? static_cast<ZvxExpr*>(expr)->resultType : nullptr;
}

int copyResultValEntry(void* out, void* expr)
{
    auto* e = static_cast<ZvxExpr*>(expr);
    // A null expression, or one without a root node, gives 0 and leaves out untouched.
    return e && e->root ? copyResultVal(out, e->root) : 0;
}

}  // namespace

void wavexprRegister()
{
    zvxSymbolSeams()->destroyExpr = destroyExprEntry;
    ZvxValueTextSeams* text = zvxValueTextSeams();
    text->evalExpr = evalExprEntry;
    text->exprSymbol = exprSymbolEntry;
    text->exprResultType = exprResultTypeEntry;
    text->copyResultVal = copyResultValEntry;
    *zvxFindObjectsSeam() = pathexpr_find_objects;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    seams->pathScanToken = pathexpr_scan_token;
    seams->pathGenerateElement = pathexpr_generate_element;
    seams->pathMatchDottedRegion = pathexpr_match_dotted_region;
    zvxiReaderHooks()->pathexprRelease = pathexpr_dotted_table_release;
    seams->pathExprFirstChild = pathexpr_children;
    seams->pathExprIsAccessAll = pathexpr_is_access_all;
    seams->pathExprRefresh = pathexpr_refresh_waveform;
    zvxiReaderHooks()->pathexprFileRelease = pathexpr_file_release;
    // Virtual objects have a seam table of their own, filled separately from the symbol and text
    // tables above.
    wavexprVirtualRegister();
}

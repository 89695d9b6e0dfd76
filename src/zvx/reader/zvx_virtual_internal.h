// What the virtual-object files share: the per-virtual record kept beside the symbol,
// the expression view helpers and small text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvx/reader/zvx_virtual.h"

struct ZvxObj;
struct ZvxFile;
struct dstr;

/// Words a virtual keeps beyond its symbol record (made when the virtual is made).
struct ZvxVirtInfo {
    ZvxObj* original = nullptr;  // delayed signal: the signal it delays
    int64_t delay = 0;
    ZvxObj* env = nullptr;  // the scope the expression's names were resolved in
    int32_t index = 0;      // element functions: the element's index
    ZvxObj* elementParent = nullptr;
    void* constFile = nullptr;  // constant functions: their constant source
    ZvxObj* sliceOf = nullptr;  // slice functions of register vectors: the vector
    int32_t sliceLeft = 0;
    int32_t sliceRight = 0;
};
/// The record of a virtual (made on first use).
ZvxVirtInfo& zvxVirtInfo(ZvxObj* sym);
/// The record when one was made, else NULL.
ZvxVirtInfo* zvxVirtInfoFind(ZvxObj* sym);
/// Starts a fresh record for a new virtual at this address.
ZvxVirtInfo& zvxVirtInfoNew(ZvxObj* sym);
void zvxVirtInfoReset();
/// Forgets the record of a virtual whose symbol goes.
void zvxVirtInfoErase(ZvxObj* sym);

/// The "Explicits" region when the virtual dataset was made (never makes it).
ZvxObj* zvxVirtualExplicitsRegionIfMade();
/// Fills the file layer's and the symbol tree's release entries (file close, clearing).
void zvxVirtualCloseRegister();
/// A sub-range function of one register or bit vector becomes a slice function whose
/// elements are bit functions of the vector (nothing happens for other functions).
void zvxVirtMarkRegisterSlice(ZvxObj* fn);

/// The virtual dataset when it was made (never makes it).
ZvxFile* zvxVirtualDatasetIfMade();

/// The compiled expression of a virtual function or event (NULL otherwise).
void* zvxVirtExpr(ZvxObj* sym);
/// Fills out from the expression; false when the seam is missing or expr is NULL.
bool zvxVirtExprView(void* expr, ZvxExprView* out);
bool zvxVirtExprInput(void* expr, int index, ZvxExprInputView* out);
/// Releases the input symbols and destroys the expression.
void zvxVirtExprDrop(void* expr);

/// Appends text as one Tcl list element (no separator).
void zvxAppendElement(dstr* out, const char* text);
/// The path of a symbol, with the dataset prefix when several datasets are open.
std::string zvxVirtPath(ZvxObj* sym);

/// A link (kind 2001, class 1) named name standing for target; takes a reference on it.
ZvxObj* zvxVirtMakeLink(ZvxObj* target, const char* name);
/// Frees children that were made but never attached (links give their reference back).
void zvxVirtFreeUnattached(std::vector<ZvxObj*>& made);

/// A new, unlinked virtual function or event (kind 2002 or 2004) holding expr.
ZvxObj* zvxVirtMakeFunction(int kind, const char* name, void* expr, ZvxObj* env);

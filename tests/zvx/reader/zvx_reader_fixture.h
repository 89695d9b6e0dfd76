// Shared set-up of the symbol-tree tests: a registered file record "sym" with an item
// array, a root region, and all process-wide state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_values.h"

// Builds a small symbol tree in memory for tests to extend and query. SetUp clears the state,
// creates and registers the file record, and hangs the root region on it as both top region and
// current context. Tests then attach regions and signals under a parent they pass in, using
// descriptors from newType. TearDown releases the tree before the storage it was built on.
inline void resetReaderState()
{
    zvxClearError();
    zvxLanguageMarksReset();
    zvxSymbolSeamsReset();
    zvxDatasetStateReset();
    zvxLookupStateReset();
    zvxCompareSettingsReset();
    zvxPathStateReset();
}

class SymTree : public ::testing::Test {
protected:
    static constexpr int kItems = 1000;
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    std::deque<type_desc> types;  // outlive the tree, which TearDown releases

    // The reference stays valid as more types are added, because a deque does not move its
    // elements when it grows at the end.
    type_desc& newType()
    {
        types.emplace_back();
        return types.back();
    }

    void SetUp() override
    {
        resetReaderState();
        zvxiFileReset();
        file = zvxiFileCreate("sym", 2);
        ASSERT_NE(file, nullptr);
        zvxiFileRegister(file);
        file->items = static_cast<void**>(zvxAlloc(sizeof(void*) * kItems));
        file->itemArraySize = kItems;
        // 999 for 1000 slots, so an index up to and including numSigs stays inside the array.
        file->numSigs = kItems - 1;
        root = ObjNewRootRegion(file, "");
        file->topRegion = root;
        file->currentContext = root;
        zvxSetActiveDataset(file);
    }

    void TearDown() override
    {
        ObjDestroyTree(root);
        zvxFree(file->items);
        file->items = nullptr;
        zvxiFileReset();
        resetReaderState();
        zvxConstructStateReset();
    }

    ZvxObj* region(ZvxObj* parent, const char* name, int kind)
    {
        ZvxObj* r = ObjNewRegionForKind(file, name, kind, nullptr);
        ObjAppendChild(parent, r);
        return r;
    }

    // A firstAn of 0 creates the signal without numbers; otherwise 64 consecutive ones are
    // offered, so 5 gives 5 to 68. A null result is returned unattached.
    ZvxObj* signal(ZvxObj* parent, const char* name, type_desc* type, uint32_t firstAn = 0)
    {
        uint32_t an[64];
        for (uint32_t i = 0; i < 64; ++i)
            an[i] = firstAn + i;
        const uint32_t* cursor = an;
        ZvxObj* s = ObjCreateSignal(file, firstAn ? 1 : 0, name, 0, firstAn ? &cursor : nullptr, nullptr,
                                    type, nullptr, 0, 1);
        if (s)
            ObjAppendChild(parent, s);
        return s;
    }
};

// Shared set-up of the expression front-end tests: a registered file record with a root
// region as the active dataset, a report collector, and every process-wide state reset
// around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/zvx_alloc.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_scan.h"
#include "wavexpr/expr_tree.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

/// One report as the listener saw it.
struct SeenReport {
    int number;
    std::string text;
};

class ExprTest : public ::testing::Test {
protected:
    static constexpr int kItems = 64;
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    std::vector<SeenReport> reports;

    static void collect(int number, const char* text, void* data)
    {
        static_cast<ExprTest*>(data)->reports.push_back({number, text});
    }

    void SetUp() override
    {
        zvxClearError();
        zvxSymbolSeamsReset();
        zvxDatasetStateReset();
        zvxLookupStateReset();
        zvxiFileReset();
        exprTreeStateReset();
        exprParseStateReset();
        file = zvxiFileCreate("sim", 2);
        ASSERT_NE(file, nullptr);
        zvxiFileRegister(file);
        file->items = static_cast<void**>(zvxAlloc(sizeof(void*) * kItems));
        file->itemArraySize = kItems;
        file->numSigs = kItems - 1;
        root = ObjNewRootRegion(file, "");
        file->topRegion = root;
        file->currentContext = root;
        zvxSetActiveDataset(file);
        exprSetReportListener(&ExprTest::collect, this);
    }

    void TearDown() override
    {
        exprTreeStateReset();
        exprParseStateReset();
        ObjDestroyTree(root);
        zvxFree(file->items);
        file->items = nullptr;
        zvxiFileReset();
        zvxDatasetStateReset();
        zvxLookupStateReset();
        zvxSymbolSeamsReset();
        zvxConstructStateReset();
        zvxClearError();
    }

    ZvxObj* region(ZvxObj* parent, const char* name, int kind)
    {
        ZvxObj* r = ObjNewRegionForKind(file, name, kind, nullptr);
        ObjAppendChild(parent, r);
        return r;
    }

    ZvxObj* signal(ZvxObj* parent, const char* name, type_desc* type)
    {
        ZvxObj* s = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, type, nullptr, 0, 1);
        if (s)
            ObjAppendChild(parent, s);
        return s;
    }

    /// Compile steps 1 to 6 from the root: the tree text, or "" after reports.
    std::string parse(const char* text, ZvxObj* scope = nullptr)
    {
        ExprNode* tree = exprCompileTree(scope ? scope : root, text);
        std::string out = tree ? exprTreeText(tree) : "";
        exprNodeFree(tree, 0);
        return out;
    }

    /// The numbers of the reports seen, in order.
    std::vector<int> numbers() const
    {
        std::vector<int> out;
        for (const auto& r : reports)
            out.push_back(r.number);
        return out;
    }
};

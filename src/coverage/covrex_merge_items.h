// The cover-item steps of a merge shared between the general combining rules and the
// code-coverage pairing: reading an input item, combining it into or creating it in the
// output scope under the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_items.h"

struct MergeCtx;

/// One input cover item as read for the merge.
struct MergeInputItem {
    covrexScopeT scope = nullptr;  ///< the input scope (stream template)
    int index = -1;
    std::string name;
    covrexCoverDataT data{};
    covrexSourceInfoT src{};      ///< as stored in the input
    std::vector<uint8_t> vector;  ///< bit-vector items: their bytes
    std::vector<uint8_t> mask;    ///< the item's test mask when the input is test-associated
    bool hasMask = false;
    covrexItemTemplate tmpl{};  ///< the stream's record of the item
    bool hasTmpl = false;
};

/// Reads item index of scope of the input: 0, or -1 after message 6822.
int covrexi_merge_get_input_item(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index,
                                 MergeInputItem* item);
/// Combines the input item into output item outIndex of outScope: 0 or -1. outRec and
/// outType, when given, are the output item's record and cover type as already found.
int covrexi_merge_combine_data(MergeCtx* ctx, covrexT in, covrexScopeT outScope, int outIndex,
                               const MergeInputItem& item, void* outRec = nullptr, uint64_t outType = 0);
/// The counts of an input item added to output item outIndex at levels 1 to 3, and its
/// test bits at level 2 (mask: the input item's test mask, or NULL): 1 when the item
/// counted, 0 when it had nothing to give, -1 on failure. outRec and outType as above.
int covrexi_merge_add_counts(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope,
                             int outIndex, const covrexCoverDataT& data, const std::vector<uint8_t>* mask,
                             void* outRec = nullptr, uint64_t outType = 0);
/// Creates the input item at the end of outScope: its index, or -1.
int covrexi_merge_create_item(MergeCtx* ctx, covrexT in, covrexScopeT outScope, const MergeInputItem& item);
/// 1 when the item data counts as covered.
bool covrexi_merge_item_covered(const covrexCoverDataT& d);

/// Code-coverage items (statement, branch, expression, condition, toggle, FSM bins):
/// the output index, or -1 when skipped or failed. *created tells a new item.
int covrexi_merge_code_item(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index, bool* created);
int covrexi_merge_toggle_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index);
int covrexi_merge_stmt_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index);
int covrexi_merge_branch_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index);
int covrexi_merge_fsm_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index);

/// Scope rules of code coverage (called while carrying scope data): 0 or -1.
int covrexi_merge_toggle_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing);
int covrexi_merge_branch_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing);
int covrexi_merge_expr_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing);

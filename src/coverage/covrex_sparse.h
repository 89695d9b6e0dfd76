// Cross expressions and sparse crosses. A sparse cross (scope flag 0x10000000) stores
// only the bins that were hit; the others are implied by its crossed coverpoints' bins and
// its cross expression. This file attaches and reads the expression, lists the implied
// bins (one record per cross, kept by the database), hands an implied bin out as a cover
// item, and turns implied bins into real ones.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

/// Scope flags of crosses whose implied bins are partly stored.
inline constexpr uint32_t COVREX_SCOPE_CROSS_PARTLY_EXPANDED = 0x2000200;

/// An implied bin as a cover item: valid until the next covrexi_implied_bin call on the
/// same database.
struct covrexImpliedBin {
    const char* name;
    covrexCoverDataT data;
    covrexSourceInfoT source;
};

extern "C" {
/// Attaches expr to cross (NULL: the scope being written in a write-streaming mode);
/// coverindex must be below 0. 0, or -1 (with a printed text) for anything but a cross.
int covrex_ExprAdd(covrexT db, covrexScopeT cross, int coverindex, covrexExprT expr);
/// The expression of a cross (NULL when none); NULL with 6825 for a null object, NULL
/// with a printed text for anything but a cross.
covrexExprT covrex_GetExpr(covrexT db, covrexObjT obj, int coverindex);
/// Makes the implied bins of a sparse cross real cover items: all of them (name NULL:
/// the cross is then complete) or the one named. 0, or -1 (6804, or 6810 while streaming).
int covrex_UnsparseCross(covrexT db, covrexScopeT cross, const char* binName);
}

int covrexi_unsparse_cross_all(covrexT db, covrexScopeT cross);
int covrexi_unsparse_cross_bin(covrexT db, covrexScopeT cross, const char* binName);
/// 1 for a CROSS carrying the flags COVREX_SCOPE_CROSS_PARTLY_EXPANDED.
int covrexi_is_partly_expanded_cross(covrexT db, covrexScopeT scope);
/// Lists the implied bins of every sparse cross among the children of scope's parent (the
/// names that no stored bin of the cross has), replacing older lists.
void covrexi_cross_auto_bins(covrexT db, covrexScopeT scope);
/// Number of implied bins of a sparse cross (its list made on first need); -1 when the
/// scope is no sparse cross.
int covrexi_implied_bin_count(covrexT db, covrexScopeT cross);
/// The implied bin named (binName NULL: by index; a negative index or no list: by name;
/// neither: the first), or NULL when there is none.
const covrexImpliedBin* covrexi_implied_bin(covrexT db, covrexScopeT cross, const char* binName, int index);
/// The implied bin that item index of scope stands for: the stored bins of a sparse cross
/// come first and its implied bins follow them. Only in memory and while the handle's
/// switch for automatic cross bins is on (covrex_SetIterateAllCrossAutoBins); NULL
/// otherwise, for a stored index and past the last implied bin.
const covrexImpliedBin* covrexi_implied_bin_at(covrexT db, covrexScopeT scope, int index);
/// The item index of the implied bin named binName, under the same conditions; -1 when
/// there is none of that name.
int covrexi_implied_bin_index(covrexT db, covrexScopeT scope, const char* binName);
/// Expands the unstored crosses next to scope (and their namesakes in the cover
/// instances of its parent) so that their automatic bins exist as items.
void covrexi_sparse_auto_bins(covrexT db, covrexScopeT scope);

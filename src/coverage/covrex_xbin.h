// Cross-bin enumerator: a small model of the coverpoints of a covergroup and their bins
// that numbers the bin combinations of a cross, converts between a combination's number
// and its name ("<a[3],b>"), and produces every combination that the cross's exclusion
// expression does not remove (the select expressions live in covrex_xbin_select.h).
//
// Combination number: with crossed coverpoints 0..k-1 of n_i bins and chosen ordinals
// o_i, the sum of o_i times the product of the n_j above i (the last coverpoint varies
// fastest). Enumeration order is the other way round (the first coverpoint advances
// fastest). Crosses of more than 2^30 combinations are not enumerated.
//
// Everything a context records lives until the context is released; records of a
// covergroup are reused after its end.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

struct covrexCrossBinCtx;
struct covrexXbinCross;

/// Most coverpoints a cross record holds; a cross naming more is refused.
inline constexpr int COVREX_XBIN_MAX_CROSSED = 512;
/// Crosses with more combinations than this are not enumerated.
inline constexpr int64_t COVREX_XBIN_MAX_COMBINATIONS = 0x40000000;

/// Called for every generated combination; returns 0 to stop the generation.
using covrexXbinCallback = int (*)(const char* name, int64_t number, covrexCrossBinCtx* state,
                                   void* userdata);

/// A new context for db (never NULL); covrexi_xbin_release frees it and all it holds.
covrexCrossBinCtx* covrexi_xbin_create(covrexT db);
void covrexi_xbin_release(covrexCrossBinCtx* ctx);
/// The database the context was made for.
covrexT covrexi_xbin_db(const covrexCrossBinCtx* ctx);

/// Pushes a fresh covergroup (and forgets the exclusion vector); the end pops it.
void covrexi_xbin_begin_covergroup(covrexCrossBinCtx* ctx);
void covrexi_xbin_end_covergroup(covrexCrossBinCtx* ctx);
/// Adds an empty coverpoint to the current covergroup (one is begun when none is open).
void covrexi_xbin_add_coverpoint(covrexCrossBinCtx* ctx, const char* name);
/// Adds a bin to the most recently added coverpoint: "a[3]" joins group "a" with index
/// text "3". valueText (its "BINRHS" text) may be NULL. Nothing without a coverpoint.
void covrexi_xbin_add_bin(covrexCrossBinCtx* ctx, const char* name, const char* valueText);
/// Adds a coverpoint named after the scope with its CVGBIN items in item order.
void covrexi_xbin_add_coverpoint_scope(covrexCrossBinCtx* ctx, covrexScopeT coverpoint);
/// Makes cross the current cross with its exclusion expression (may be NULL): 0, or -1
/// when its crossed coverpoints cannot be read or they are more than the record holds.
int covrexi_xbin_add_cross(covrexCrossBinCtx* ctx, covrexScopeT cross, covrexExprT expr);
/// The current cross record (NULL before the first covrexi_xbin_add_cross).
covrexXbinCross* covrexi_xbin_current_cross(covrexCrossBinCtx* ctx);

/// Number of combinations of the cross (0 without crossed coverpoints; saturates at
/// INT64_MAX).
int64_t covrexi_xbin_count(const covrexXbinCross* cross);
/// The combination number of a name, or -1 when the name is NULL, does not begin with
/// "<", or names a bin that a crossed coverpoint does not have.
int64_t covrexi_xbin_index(covrexT db, covrexXbinCross* cross, const char* name);
/// The name of combination number (a buffer valid until the next call on the cross's
/// context), or NULL when the number is out of range.
const char* covrexi_xbin_name(covrexT db, covrexXbinCross* cross, int64_t number);
/// Computes the exclusion vector and calls cb for every combination not excluded, in
/// enumeration order. Returns the number of callbacks made, -1 when the cross is too big
/// or its expression cannot be evaluated (nothing generated).
int64_t covrexi_xbin_generate(covrexCrossBinCtx* ctx, covrexXbinCallback cb, void* userdata);

/// 1 when name is "<" bin names separated by "," ">" whose i-th part is a bin of the
/// i-th crossed coverpoint of the current cross, else 0.
int covrexi_match_cross_bin_name(covrexCrossBinCtx* ctx, covrexScopeT cross, const char* name);

// --- the core's names for the same evaluator ---
covrexCrossBinCtx* covrexi_cvg_expr_create(covrexT db);
void covrexi_cvg_expr_destroy(covrexCrossBinCtx* ctx);
void covrexi_cvg_expr_begin(covrexCrossBinCtx* ctx);
void covrexi_cvg_expr_end(covrexCrossBinCtx* ctx);
void covrexi_cvg_expr_add_cvp_name(covrexCrossBinCtx* ctx, const char* name);
void covrexi_cvg_expr_add_bin(covrexCrossBinCtx* ctx, const char* name, const char* rhs);
void covrexi_cvg_expr_add_cvp(covrexCrossBinCtx* ctx, covrexScopeT coverpoint);
int covrexi_cvg_expr_set_cross(covrexCrossBinCtx* ctx, covrexScopeT cross, covrexExprT expr);
int64_t covrexi_cvg_expr_enumerate(covrexCrossBinCtx* ctx, covrexXbinCallback cb, void* userdata);

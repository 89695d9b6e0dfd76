// Select expressions of crosses: the value sets of coverpoint bins (parsed from their
// "BINRHS" texts), the exclusion vector of a cross (one bit per combination, numbered as
// the enumerator numbers them; a set bit removes the combination), and the comparison
// and merge of two exclusion expressions when databases are merged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

struct covrexCrossBinCtx;

/// The values a bin stands for: single values, inclusive ranges and names.
struct covrexXselValues {
    std::vector<int64_t> values;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<std::string> names;
};

/// Most vectors an evaluation holds at once; deeper expressions refuse the cross.
inline constexpr int COVREX_XSEL_MAX_VECTORS = 64;

/// Parses a value text ("1;3:5;'b101", "2=>3=>[7:9]"); false for NULL or "".
bool covrexi_xsel_parse_values(const char* text, covrexXselValues* out);
/// 1 when the value set meets the intersect operand expr (a constant, a range, a name or
/// a list of them), else 0.
int covrexi_xsel_matches(covrexT db, const covrexXselValues* values, covrexExprT expr);
/// Computes the exclusion vector of the context's current cross into the context: 0, or
/// -1 when the expression cannot be evaluated (too deep). Called by covrexi_xbin_generate.
int covrexi_xsel_exclusions(covrexCrossBinCtx* ctx);
/// 0 unrelated, 1 equal, 2 the first selects no more than the second, 3 the reverse.
int covrexi_xsel_compare(covrexT db1, covrexExprT e1, covrexT db2, covrexExprT e2);
/// The exclusion expression, in db1, of the merge of two crosses (a combination stays
/// excluded only when both exclude it).
covrexExprT covrexi_xsel_merge(covrexT db1, covrexExprT e1, covrexT db2, covrexExprT e2);

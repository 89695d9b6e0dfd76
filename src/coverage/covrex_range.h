// Index and range selections in path elements: "name[3]", "name[0:7]", "name[3:*]",
// "name(5)", "name(7 downto 0)", "name(0 to 7)".
//
// The path walks split an element with this parser into its name, its index text and its
// bounds: a single index is compared as text, a range numerically. The result record is
// process-wide and overwritten by every parse (one thread).
#pragma once

#include <cstdint>

#include "base/dstr.h"

/// The result of one parse.
struct covrexRangePatternT {
    dstr name;       ///< the tokens before the opening bracket
    dstr index;      ///< the text inside the brackets; "*" for a range
    dstr suffix;     ///< the tokens after the closing bracket
    int32_t low;     ///< -1 when none
    int32_t high;    ///< -1 when none (no upper limit)
    uint8_t ranged;  ///< 1 when the brackets hold a range (':', "to", "downto")
    uint8_t closed;  ///< 1 when the closing bracket was reached
};

/// Parses text into the process-wide record and returns it; NULL for a NULL or empty
/// text, or when a token after a bound cannot be placed ("name[1:2:3]"). Bounds come out
/// ascending (low <= high) unless the high bound is open (-1).
covrexRangePatternT* covrexi_parse_range_pattern(const char* text);
/// The same parse.
covrexRangePatternT* covrexi_range_pattern(const char* text);
/// 1 when text parses closed and ranged, else 0.
int covrexi_range_pattern_is_range(const char* text);
/// 1 when both texts have the same length and are equal ignoring case, else 0.
int covrexi_equal_nocase(const char* a, const char* b);

// Packed UX01 logic vectors: STD_ULOGIC vectors restricted to U, X, 0 and 1, two bits
// per element in word pairs, with interned descriptors, a nested scratch arena and the
// logical operators computed 32 elements at a time.
#pragma once

#include <cstdint>

/// Allocation depth shared with the numeric-standard library: every routine that makes
/// a result raises it by one around the allocation.
extern uint16_t ux01v_alloc_depth;

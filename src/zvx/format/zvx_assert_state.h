// The assertion-state enumerations that assertion and cover directives log their states
// in, shared by the writer (which decides how such a type is logged) and the loader
// (which rebuilds the short forms into the full table).
#pragma once

struct type_desc;

/// Number of assertion states.
inline constexpr int ZVX_ASSERT_STATE_COUNT = 32;

/// Name of assertion state 0..31 ("INACTIVE" .. "ANTCDENT_START_ACTIVE_PASS_FAIL");
/// "<UNKNOWN>" for any other number. The texts are static and shared.
const char* zvxAssertStateName(int state);
/// True for a TD_ENUM with left bound 0, right bound at least 31 and the 32 state names as
/// its first literals.
bool zvxIsAssertStateEnum(const type_desc* type);
/// The 16-literal or the 8-literal form (the first names of the same table).
bool zvxIsShortAssertStateEnum(const type_desc* type);
/// The endpoint enumeration: left 0, right at least 3, literals FALSE, TRUE and
/// ENDPOINT_UNIQUE_KEY or SVA_ENDPOINT_UNIQUE_KEY.
bool zvxIsEndpointEnum(const type_desc* type);

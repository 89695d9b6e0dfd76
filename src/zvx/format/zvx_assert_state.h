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

struct dstr;
struct Tcl_Interp;

/// Display label of a state name. With flag set the first of "PASS_FAIL" (giving
/// "PASS/FAIL"), "PASS", "FAIL", "ANTCDENT", "START" found in the text decides; without one
/// the text itself comes back. With flag clear: "INACTIVE" when the text contains it, else
/// "ACTIVE". A NULL text reads as empty.
const char* zvxAssertStateLabel(int flag, const char* text);
/// The flag-set label, or the flag-clear one when that gave the text back.
const char* zvxAssertStateDisplayLabel(const char* text);
/// True for exactly "ACTIVE", "ANTCDENT", "FAIL", "INACTIVE", "PASS", "PASS/FAIL", "START".
bool zvxIsAssertStateLabel(const char* text);
/// The shared 32-literal state enumeration (0 to 31, one byte), initialised on each call.
type_desc* zvxAssertStateEnumType();
/// A shared record of count + 1 members ("count", then "0", "1", ...), all of the state
/// enumeration; rebuilt on each call. NULL for a negative count or when memory runs out.
type_desc* zvxAssertCountRecordType(int count);
/// Appends the description of a directive of object kind (1600 "Assertion type", 1601
/// "Cover type", 1602 "Endpoint type", 1615 "Immediate assertion type", 1625 "Immediate
/// cover type"; other kinds nothing), then, when the Tcl list of relevant signals has two
/// elements or more, ", Relevant signals\n{\n", "  " + element + "\n" from the second on,
/// and "}\n". A list Tcl cannot split adds nothing.
void zvxDescribeAssertionType(Tcl_Interp* interp, const char* signals, int kind, dstr* out);
/// Appends "_THREAD_MONITOR"; after an escaped name (text ending in a backslash) one more
/// backslash closes it again.
void zvxAppendThreadMonitorSuffix(dstr* out);

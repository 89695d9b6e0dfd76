// Value text of logged values (value handles, interconnect lists, array slices, the
// expression error texts). Texts are the value-text service's shared output or a shared
// list object: valid until the next call, callers copy what they keep.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;
struct ZvxObj;
struct ZvxValueId;

/// The text of a handle's current value: NULL without a handle or descriptor,
/// "<null-value>" without a buffer, "<no-events>" without a type; interconnect arrays and
/// scalared packed values as lists; a 2-byte C integer read unsigned.
const char* zvxiValueToString(ZvxValueId* vid, uint32_t radix, uint32_t flags);
/// The same through the status-returning formatter; an event type gives NULL.
const char* zvxiValueToStringStatus(ZvxValueId* vid, uint32_t radix, uint32_t flags, int* status);
/// A Tcl list text with one element per array index (nested arrays as nested lists).
/// *consumed receives the bytes used.
const char* zvxValueListText(ZvxValueId* vid, const void* value, const type_desc* type, int leafIndex,
                             uint32_t radix, uint32_t flags, size_t* consumed, int* status);
/// The text of a raw value of a type.
const char* zvxValueTextOfType(const type_desc* type, const void* value, uint32_t radix, uint32_t flags);
/// The text of a slice of an array symbol's value; NULL for missing arguments or a slice
/// outside the array.
const char* zvxArraySliceText(ZvxObj* sym, const void* value, const type_desc* sliceType, uint32_t radix,
                              uint32_t flags);
/// "EvalError" for code 14, else "Error-%d"; written into buffer (16 bytes).
const char* zvxEvalErrorText(char* buffer, int code);
/// 30025 when the value-text option is set, else 2147483647.
int zvxValueTextLimit();
void zvxSetValueTextLimitOption(int on);

/// What a handle's text is made of when it can be written straight from its value
/// buffer: a net bit's strength name, a net's digits (one byte per bit), a four-state or
/// two-state vector's binary digits, the signed decimal of a net or vector of at most 64
/// bits, a real's "%.6g". Anything else takes the formatter.
enum ZvxDirectKind : uint8_t {
    ZVX_DIRECT_NONE = 0,
    ZVX_DIRECT_STRENGTH,
    ZVX_DIRECT_NET_DIGITS,
    ZVX_DIRECT_VECTOR4,
    ZVX_DIRECT_VECTOR2,
    ZVX_DIRECT_DOUBLE,
    ZVX_DIRECT_FLOAT,
    ZVX_DIRECT_SIGNED_NET,
    ZVX_DIRECT_SIGNED4,
    ZVX_DIRECT_SIGNED2,
};
/// A handle's text form, prepared once and written many times (a dump writes one text
/// per change of every signal).
struct ZvxDirectText {
    ZvxDirectKind kind = ZVX_DIRECT_NONE;
    uint32_t width = 0;                    // digits of a net or vector
    const unsigned char* bytes = nullptr;  // the handle's value buffer
};
/// The direct form of zvxValueToString(vid, radix, flags) under the current text limit
/// and arithmetic table; kind ZVX_DIRECT_NONE when that text needs the formatter.
ZvxDirectText zvxDirectTextOf(ZvxValueId* vid, int radix, int flags);
/// The most characters zvxDirectTextWrite writes for the form.
size_t zvxDirectTextRoom(const ZvxDirectText& form);
/// Writes the text of the buffer's current value (no NUL) and returns its length.
size_t zvxDirectTextWrite(const ZvxDirectText& form, char* out);

extern "C" {
/// The public form: radix 0 natural, 2 binary, 3 octal, 4 decimal, 5 hex, 6 ASCII,
/// 7 unsigned, anything else the default.
const char* zvxValueToString(ZvxValueId* vid, int radix, int flags);
}

/// Releases the shared list text (tests).
void zvxValueTextStateReset();

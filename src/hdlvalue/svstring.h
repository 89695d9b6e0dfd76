// SystemVerilog string values: reference-counted, copy-on-write text buffers in the sim
// pool, their comparison, assignment, appends, and the string concatenation and
// replication operators over typed operands.
//
// The value layout (SvString, SvStringBuf) and the type library's own operations
// (svstring_assign, svstring_resize, svstring_put ...) are in types/hdl_value_ops.h.
// Lengths are 32-bit; sizes are computed in 64 bits and a result no int32 holds leaves
// the target unchanged.
#pragma once

#include <cstdint>

#include "types/hdl_value_ops.h"

struct type_desc;

/// One operand of a concatenation: its descriptor and a pointer to its value.
struct svstring_operand {
    const type_desc* type;
    const void* value;
};

/// Consistency check: count >= 1 or a mark, an empty text starts with NUL; a failure
/// reports message 191 and the caller goes on.
void svstring_check(SvString* value);
/// -1, 0, 1 comparing the texts up to their NULs (NULL values are empty).
int svstring_compare(const SvString* a, const SvString* b);
/// svstring_compare_bytes against text and its length (NULL reads as "").
int svstring_compare_text(const SvString* value, const char* text);
/// -1, 0, 1 comparing the text with n bytes (embedded NULs compared), lengths deciding ties.
int svstring_compare_bytes(const SvString* value, const char* bytes, int32_t n);
/// Appends the source's text (the target itself allowed); the target.
SvString* svstring_append(SvString* target, const SvString* source);
/// Appends the first min(n, source length) characters; the target.
SvString* svstring_append_prefix(SvString* target, const SvString* source, int32_t n);
/// Appends n bytes (from anywhere, the target's own text included); the target.
SvString* svstring_append_bytes(SvString* target, const char* bytes, int32_t n);
/// Assignment: shares the source's buffer (copies an SVSTRING_UNSHARED one); the target.
SvString* svstring_copy(SvString* target, const SvString* source);
/// Drops the reference; the value becomes empty.
void svstring_release(SvString* value);
/// Characters the buffer holds without growing (a static buffer: its length); 0 without.
int32_t svstring_capacity(const SvString* value);
/// A private buffer with room for n characters and the old text kept up to n, length n
/// (the bytes beyond the old text zeroed); the characters, NULL (released) for n = 0.
char* svstring_set_length(SvString* value, int32_t n);
/// A private buffer with room for n characters holding the empty text.
SvStringBuf* svstring_alloc_empty(SvString* value, int32_t n);
/// A private buffer with room for n characters for the caller to fill: a shared or static
/// buffer is dropped first, a private one kept (length min(old, n)); n = 0 releases, NULL.
SvStringBuf* svstring_alloc(SvString* value, int32_t n);
/// Copy-on-write: a shared or static buffer becomes a private copy of capacity k (-1:
/// the current length) holding min(length, k) characters. The buffer.
SvStringBuf* svstring_make_unique(SvString* value, int32_t capacity);
/// String concatenation of count operands into target; 1 when the target changed.
/// The target may be operand 0 (its text kept) and then also later operands; as a later
/// operand alone it reports message 191 and contributes nothing.
int svstring_concat(SvString* target, int count, const svstring_operand* operands);
/// {n{source}} into target; the new length, or -1 (target unchanged) for n < 0, a source
/// that is no string, or a length no int32 holds.
int32_t svstring_replicate(SvString* target, int32_t n, const void* source, const type_desc* source_type);
/// Writes the non-zero bytes of an integral value, most significant first, then a NUL;
/// the characters written. dst needs ceil(width / 8) + 1 bytes.
int32_t svstring_append_integral(char* dst, const void* value, const type_desc* type);
/// Characters an operand contributes to a concatenation.
int64_t svstring_operand_length(const void* value, const type_desc* type);
/// Copies n characters into a buffer, terminates them and sets its length (NULL ignored).
void svstring_fill_buffer(SvStringBuf* buffer, const char* chars, int32_t n);
/// Pool block usable size / gross size of the buffer (static: its length; 0 without).
int64_t svstring_block_usable(const SvString* value);
int64_t svstring_block_gross(const SvString* value);
/// '0' 0, '1' 1, 'z' 2, anything else (also 'Z') 3.
int svstring_logic_char_code(int ch);
void svstring_nop();

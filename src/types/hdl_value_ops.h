// The operations of the HDL value arithmetic that the type library and value text use.
//
// The value arithmetic (src/hdlvalue) sits above the type library, so the type library
// reaches it only through this table. The value arithmetic fills it with one explicit
// call, hdlvalue_register_ops() (src/hdlvalue/hdlvalue_ops.h), which programs and tests
// make at start-up (zvxFileOpen makes it for every reader of a log); nothing fills it
// behind their back. Every slot is that call's. A slot nobody filled is never
// NULL: it reports message 191 (unexpected internal error) and gives a neutral result
// (0, NULL, or the unknown logic character 'X').
//
// Also here: the shared layout of a SystemVerilog string value (SvString), which both
// sides read.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

// ---------------------------------------------------------------------------------------
// SystemVerilog string values
// ---------------------------------------------------------------------------------------
/// The text buffer of a string value: count and length, then the characters and a NUL.
struct SvStringBuf {
    int32_t count;   ///< sharing values (1 or more), or SVSTRING_UNSHARED / SVSTRING_STATIC
    int32_t length;  ///< characters, not counting the terminating NUL
};
static_assert(sizeof(SvStringBuf) == 8, "the text follows an 8-byte header");

/// A string value: NULL is the empty string, else its (possibly shared) buffer.
using SvString = SvStringBuf*;

/// Count marks: copied instead of shared on assignment; a constant never counted or freed.
inline constexpr int32_t SVSTRING_UNSHARED = -1;
inline constexpr int32_t SVSTRING_STATIC = -2;
/// Bytes a buffer needs beyond its capacity: the header, the NUL and 3 bytes of slack.
inline constexpr int32_t SVSTRING_OVERHEAD = 12;

/// The characters of a buffer (NULL for NULL).
inline char* svstring_chars(SvStringBuf* buffer)
{
    return buffer ? reinterpret_cast<char*>(buffer + 1) : nullptr;
}
/// Length of a value (0 without a buffer).
inline int32_t svstring_length(const SvString* value) { return value && *value ? (*value)->length : 0; }

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------
struct hdl_value_ops {
    // --- logic-value spellings ---
    /// Logic character ('U', 'X', '0', '1', 'Z') an enumeration literal image stands for.
    int (*logicClassifyLiteral)(const char* image);
    /// Replaces the alias list of logic value index 0-8 with the words of text; the new
    /// list, NULL for an index outside 0-8 (nothing changed).
    char* (*logicReplaceNameList)(const char* text, int index);
    /// The alias list of index 0-8 (words each ended by NUL, the list by 0x01); NULL
    /// outside 0-8.
    const char* (*logic_alias_list)(int index);

    // --- vectors ---
    /// An n-bit vector from digits of base 2, 8, 10 or 16, from the allocator.
    uint32_t* (*make_vreg_alloc)(const char* digits, int32_t bits, int base, void* (*alloc)(size_t bytes));
    /// Two's complement of a bits-wide vector into result (result may be vreg).
    void (*vreg_negate)(const uint32_t* vreg, uint32_t bits, uint32_t* result);
    /// Fills the vector of descriptor td from the characters of text, 8 bits each, the last
    /// character in the low bits.
    void (*vreg_from_chars)(uint32_t* vreg, const type_desc* td, const char* text);
    /// Stores vreg (of descriptor vreg_td) into value in the storage form of type.
    void (*vreg_store)(void* value, const type_desc* type, const uint32_t* vreg, const type_desc* vreg_td);
    /// The value of a vector as a 64-bit integer.
    int64_t (*vreg_to_int64)(const void* value, const type_desc* type);
    /// Display text of a vector in the format of letter ('b' 'o' 'd' 's' 'u' 'h' 'x' 'H'
    /// 'X' 'a' 'p' and upper cases); flags are passed on as the field width (INT32_MIN:
    /// none). A shared buffer valid until the next call; NULL for an unknown letter.
    const char* (*vreg_to_text)(const void* value, const type_desc* type, int letter, int32_t flags);
    /// Switch: upper-case hex digits for 'H' and 'X' (the formatter's own switch).
    int* (*vl_hex_uppercase)();
    /// Copies len bits from offset of a source (src_width bits) between the forms.
    void (*vl_copy_slice)(uint32_t* dst, int dst_two_state, const uint32_t* src, uint32_t src_width,
                          int src_two_state, int64_t offset, uint32_t len);
    /// Index of the enumeration literal whose value equals value; negative when none.
    int (*vl_enum_literal_index)(const type_desc* type, const void* value);
    /// Literal position of a packed enumeration at bit_offset; -1 when a bit is unknown.
    int64_t (*vl_get_packed_enum)(const void* values, const type_desc* type, int64_t bit_offset);
    /// Text of a net strength byte (a shared buffer).
    const char* (*vl_strength_text)(uint8_t strength);

    // --- reals ---
    int (*real_is_nan)(double x);
    int (*real_bits_equal)(double x, double y);
    /// Sets the unknown and high-impedance real patterns.
    void (*real_special_init)();

    // --- memory of the value arithmetic ---
    void* (*mem_tagged_alloc)(size_t size, int tag);
    void (*mem_tagged_free)(void* block, int tag);

    // --- SystemVerilog string core ---
    /// Consistency check; a failed check reports message 191 and the caller goes on.
    void (*svstring_check)(SvString* value);
    /// A private buffer for n characters (n = 0 releases the buffer and gives NULL).
    SvStringBuf* (*svstring_alloc)(SvString* value, int32_t n);
    /// A private buffer before a change (capacity -1: the current length).
    SvStringBuf* (*svstring_make_unique)(SvString* value, int32_t capacity);
    /// Length n of a private buffer, the text kept up to the smaller length, the bytes
    /// beyond the old text zeroed; the characters (NULL and released for n = 0).
    char* (*svstring_set_length)(SvString* value, int32_t n);

    // --- packed UX01 and numeric-standard helpers ---
    /// Unpacks a packed UX01 vector into one STD_ULOGIC position byte per element.
    void (*ux01_unpack)(const type_desc* type, const void* value, const type_desc* std_ulogic, uint8_t* out);
    /// Fills a result with unknowns.
    void (*numstd_fill_x)(const type_desc* result_type, void* result);
    /// Fills an integer-operation result with the unknown pattern.
    void (*numstd_int_unknown)(const type_desc* result_type, void* out);
    /// Copies a packed vector into a destination of another bit length (truncated, or
    /// extended with zeros or the sign bit when sign is set).
    void (*numstd_packed_resize)(const type_desc* source_type, const void* source, void* destination,
                                 int32_t bits, int sign, int layout);
    /// Cached temporary result of a slot: a cleared buffer of at least bits bits; its
    /// packed vector type through *type.
    void* (*numstd_temp_result)(int slot, int32_t bits, int layout, const type_desc** type);

    // --- message handlers ---
    /// Pushes the handler that writes UI messages with call flag 0x800 to standard error
    /// (pop it with msgPopHandler).
    void (*msgPushStderrHandler)();
};

/// The table in force (never NULL; every slot callable).
const hdl_value_ops* hdl_value_ops_get();
/// Installs a table (copied); its NULL slots become the reporting stand-ins. NULL
/// installs a table of stand-ins only.
void hdl_value_ops_install(const hdl_value_ops* ops);

// ---------------------------------------------------------------------------------------
// String operations of the type library, on top of the core in the table
// ---------------------------------------------------------------------------------------
/// Sets the value empty (NULL); returns it.
SvString* svstring_init(SvString* value);
/// A new handle (sim pool) holding the empty string; svstring_free_handle releases it.
SvString* svstring_new();
/// A new handle holding a copy of text (NULL reads as "").
SvString* svstring_new_text(const char* text);
/// Releases the value's reference and the handle itself (NULL ignored).
void svstring_free_handle(SvString* handle);
/// A private copy of text (NULL reads as ""); an empty text leaves the value empty.
SvString* svstring_assign(SvString* value, const char* text);
/// Exactly n characters: copying stops at a NUL of text, the rest are NULs; length n.
SvString* svstring_assign_n(SvString* value, const char* text, int32_t n);
SvString* svstring_assign_bytes(SvString* value, const char* text, int32_t n);
/// n = 0: drops the reference, value empty, NULL. Else a private buffer with room for n
/// characters (n = -1: the current length) and, n != -1, length n with the text kept up
/// to the smaller length and the bytes beyond it zeroed. The buffer.
SvStringBuf* svstring_resize(SvString* value, int32_t n);
/// A private buffer, text and length kept.
SvStringBuf* svstring_unshare(SvString* value);
/// svstring_unshare, then count SVSTRING_UNSHARED (assignments from it copy the text).
SvStringBuf* svstring_make_private(SvString* value);
/// Resizes to offset + n characters and copies n characters of text at offset (strncpy
/// rules), NUL at offset + n. A negative offset or n, or a length beyond int32, reports
/// message 191 and changes nothing. The buffer.
SvStringBuf* svstring_put(SvString* value, const char* text, int32_t offset, int32_t n);
/// Makes the buffer private and stores ch at position (ignored outside the text).
void svstring_set_char(SvString* value, int32_t position, char ch);

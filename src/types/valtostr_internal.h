// The formatter state and the routines the value-text files share. Internal to value text.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/dstr.h"
#include "types/valtostr.h"

struct type_desc;

/// The module-wide formatter state.
struct VtState {
    dstr out;              // the output text (made on first use)
    bool made = false;     // out initialised
    int calls = 0;         // calls since the store was last shrunk
    uint32_t radix = 0;    // current radix code
    uint32_t options = 0;  // bits 0x7F000000 of the format word
    bool prefix = false;   // sized radix prefix
    bool refs_as_pattern = false;
    bool special_reals = false;
    bool compact_tr = false;
    int fixed_mode = 0;     // -1 signed fixed point, +1 unsigned
    int pattern_depth = 0;  // nonzero: aggregates in pattern notation
    int width = 0;          // field width / digit count
    int depth = 0;          // nesting depth of the value being written
    bool upper_hex = false;
    bool whole = false;
    bool braces = false;
    bool vhdl_literal = false;
    int status = 0;  // status reported by the user-radix hook
    int text_limit = 30000;
    int element_budget = 0;
    int element_start = -1;
    int record_nesting = 0;
    bool truncated = false;
    uint32_t default_word = 0;
    valtostr_user_text_fn user_text = nullptr;
    valtostr_user_builtin_fn user_builtin = nullptr;
    valtostr_access_text_fn access_text = valtostr_default_access_text;
    valtostr_handle_name_fn handle_name = nullptr;
};

extern VtState vt;

/// Makes the output on first use.
void vt_ensure_out();
void vt_append(const char* text);
void vt_append_n(const char* text, size_t n);
void vt_append_char(char c);
void vt_appendf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline int vt_length() { return static_cast<int>(vt.out.length); }

/// True when the user-radix hook applies to the current radix.
bool vt_user_radix();
/// Hands digits to the user-radix hook; true when something was written or the value
/// was formatted again (then the caller writes nothing).
bool vt_user_radix_text(const char* digits, const void* value, const type_desc* type);

/// Integer text of a VHDL integer value of its type (Part of the scalar texts).
void vt_int_text(int64_t value, const type_desc* type);
/// Enumeration text of a literal position.
void vt_enum_text(int64_t position, const type_desc* type);
/// Real text; special patterns when asked.
void vt_real_text(const void* value, const type_desc* type);
void vt_special_real_text(const void* value, const type_desc* type);
/// SystemC enumeration text of a 32-bit value.
void vt_sc_enum_text(const void* value, const type_desc* type);
/// Time text ("{...}" in braced form); separators by flag.
void vt_time_text(int64_t ticks, bool separators);

// Numbers in a radix (vectors, nets, enums, logic arrays, C integers).
void vt_vector_text(const void* value, const type_desc* type);
void vt_net_text(const void* value, const type_desc* type);
void vt_vl_enum_text(const void* value, const type_desc* type);
void vt_logic_array_number_text(const void* value, const type_desc* type);
void vt_c_int_text(const void* value, const type_desc* type);
/// A VHDL fixed-point logic vector in radix 111 or 112 (fixed_mode set).
void vt_vhdl_fixed_text(const void* value, const type_desc* type);
/// A C fixed-point array (C-typed, flags 0x340 signed or 0x380 unsigned): one byte per
/// bit, first the most significant, the binary point below position 0.
bool vt_is_c_fixed(const type_desc* type);
void vt_c_fixed_text(const void* value, const type_desc* type);
/// An unsigned bit vector {bit count, words...} in the current radix (decimal unsigned).
void vt_bit_record_text(const uint32_t* record);
bool vt_is_logic_char_array(const type_desc* type);
/// A packed value at a bit offset.
void vt_packed_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag);

// Aggregates.
/// 0 go on, 1 text limit reached, 2 member budget spent; writes " ..." unless quiet.
int vt_text_limit_check(int position, bool quiet);
int vt_record_text(const void* value, const type_desc* type);
int vt_packed_record_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag);
int vt_packed_array_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag);
int vt_array_text(const void* value, const type_desc* type);
int vt_assoc_text(const void* value, const type_desc* type);
/// The listed items of an interface instance; "?" without items.
int vt_interface_text(const void* value);
void vt_counted_string_text(const void* value, const type_desc* type);
void vt_tr_enum_text(const void* value, const type_desc* type);
void vt_tr_attr_text(const void* value, const type_desc* type);
/// Fibers, streams and stream arrays: their members, braced when two or more.
void vt_tr_group_text(const void* value, const type_desc* type);

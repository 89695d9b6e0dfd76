// Value text: the text of a typed value in a radix, and of its VHDL literal form.
//
// One module-wide formatter writes every value that a reader, a dump or a list shows:
// given a value in memory and its type_desc it writes the text into one shared output
// and returns it; the text stays valid until the next call (callers copy what they keep).
// The format word carries a radix code (mask 0x80FFFFFF) and option bits; a radix code
// of 0 takes the whole default word instead. Single-threaded, process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct type_desc;
struct dstr;
typedef struct Tcl_DString Tcl_DString;

// Format word option bits.
inline constexpr uint32_t VT_RADIX_MASK = 0x80FFFFFF;
inline constexpr uint32_t VT_COMPACT_TR = 0x00000400;
inline constexpr uint32_t VT_STATUS_BYTE = 0x00000800;
inline constexpr uint32_t VT_ENUM_AS_NUMBER = 0x01000000;
inline constexpr uint32_t VT_SIZED_PREFIX = 0x04000000;
inline constexpr uint32_t VT_REFS_AS_PATTERN = 0x08000000;
inline constexpr uint32_t VT_SPECIAL_REALS = 0x40000000;
inline constexpr uint32_t VT_USER_RADIX = 0x100;

// Radix codes.
enum : uint32_t {
    RADIX_DEFAULT = 0,
    RADIX_NATURAL = 1,
    RADIX_BINARY = 2,
    RADIX_OCTAL = 8,
    RADIX_DECIMAL = 10,
    RADIX_HEX = 16,
    RADIX_PATTERN = 99,
    RADIX_ASCII = 100,
    RADIX_TIME = 101,
    RADIX_BYTES = 102,
    RADIX_UNSIGNED = 110,
    RADIX_SFIXED = 111,
    RADIX_UFIXED = 112,
    RADIX_HEX_UPPER = 116,
};

/// Numeric base of a radix code: 2, 8, 10 (10, 110, 111, 112), 16 (16, 116); else 0.
int radix_base(uint32_t code);
/// Prefix letter of a radix code ('b' 'o' 'd' 'h' 'a' 't' 'H'); 0 for the others.
int radix_letter(uint32_t code);
/// 0 -> 1; 2, 8, 10, 16 kept; -1 for every other code.
int radix_normalize(uint32_t code);

/// User-radix hook: digits (binary, most significant first, or a literal name) and the
/// radix code -> text to show, or NULL (then *new_radix may ask for another code).
using valtostr_user_text_fn = const char* (*)(const char* digits, uint32_t radix, uint32_t* new_radix,
                                              int* status);
/// Nonzero when enumerations and reals keep their own text in this user radix.
using valtostr_user_builtin_fn = int (*)(uint32_t radix);
/// Text of a VHDL access value (value points at the pointer), or NULL for none.
using valtostr_access_text_fn = const char* (*)(const void* value, const type_desc* type, void* reserved);
/// Object name of a class handle (two words) for TD_REF, kind 49 and TD_IREF values.
using valtostr_handle_name_fn = const char* (*)(uint32_t low, uint32_t high);

/// The VHDL file object a TD_FILE value points at (the simulator side fills it).
struct vhdl_file_object {
    const char* name;  // file name
    uint32_t flags;    // 0x01 standard input, 0x02 standard output, 0x04 a pipe
    int32_t fd;        // descriptor of the open stream
    FILE* stream;      // the open stream, or NULL
    int32_t mode;      // 0/3 read, 1/4 write, 2/5 append
    int64_t position;  // recorded position (0: none)
    int32_t open;      // nonzero while the file is open
};

/// One port or variable of an interface instance (the simulator side fills the list).
struct sv_interface_item {
    const sv_interface_item* next;
    int32_t kind;    // design-object kind
    uint32_t flags;  // 0x40 on a parameter: a type parameter
    const char* name;
    const type_desc* type;
    const void* value;    // current value (NULL: none)
    const void* driving;  // driving value of a net (NULL: none)
};
/// An interface instance a TD_INTERFACE value points at: its implementation when it has
/// one, else its own item list.
struct sv_interface_instance {
    const sv_interface_instance* implementation;
    const sv_interface_item* items;
};

// ---------------------------------------------------------------------------------------
// Entry points (each returns the shared output text)
// ---------------------------------------------------------------------------------------
/// The worker; packed_offset >= 0 reads a packed SystemVerilog value at that bit offset.
const char* valtostr_ex(const type_desc* type, const void* value, uint32_t format, int width,
                        int64_t packed_offset, void* reserved, int packed_flag);
const char* valtostr_default(const type_desc* type, const void* value, uint32_t format, int width);
/// A SystemC event's state: 0-2 "INACTIVE", 3-5 "SCHEDULED", else "".
const char* sc_event_state_text(int state);
/// Times, physical values and aggregates in braces (Tcl list elements).
const char* valtostr_braced(const type_desc* type, const void* value, uint32_t format, int width);
/// Packed records, arrays and nets written from their own values when whole is nonzero.
const char* valtostr_whole(const type_desc* type, const void* value, uint32_t format, int width, int whole);
/// Clears the hook status first; stores it in *status when given and nonzero.
const char* valtostr_with_status(const type_desc* type, const void* value, uint32_t format, int width,
                                 int* status);
/// Appends count elements of an array value to a Tcl dynamic string (sc_logic and sc_bit
/// elements without separators, others as list elements).
void valtostr_append_array(Tcl_DString* out, int count, const void* values, const type_desc* array_type,
                           uint32_t format, int width);
/// Appends the text of one value in the current state; nonzero when an aggregate stopped
/// at the text limit.
int valtostr_value(const void* value, const type_desc* type);
/// The "%.6g" text of a real (C locale) into out, which has room for 32 characters; its
/// length, no NUL written.
size_t valtostr_real_text(double x, char* out);
/// Empties the output.
void valtostr_reset();

/// Text limit (30000 at start; 0 none) and the member budget of the outermost record.
int valtostr_set_text_limit(int n);
int valtostr_get_text_limit();
int valtostr_set_element_budget(int n);
int valtostr_get_element_budget();
/// The default format word (0 at start) used for radix code 0.
uint32_t valtostr_set_default_format(uint32_t word);
uint32_t valtostr_get_default_format();
/// Installs the hooks: the two user-radix hooks both or neither, the access hook always;
/// -1 (after message 191) and nothing changed otherwise.
int valtostr_set_hooks(valtostr_user_text_fn user_text, valtostr_user_builtin_fn user_builtin,
                       valtostr_access_text_fn access_text);
/// The built-in access hook: "NULL" or "[%lX]".
const char* valtostr_default_access_text(const void* value, const type_desc* type, void* reserved);
/// The class-handle namer (installed by the waveform reader; NULL: message 191, no text).
void valtostr_set_handle_namer(valtostr_handle_name_fn fn);
/// 1 when the type is a TD_ENUM, position within low..high and its literal starts with '.
int enum_pos_is_char_literal(int64_t position, const type_desc* type);
/// The count with a byte-size suffix ("1024B", "1.5K", "<neg>", "<ovf>"); static text.
const char* byte_size_text(int64_t count);
/// Back to the start state (output freed, limits, hooks, default word). For tests.
void valtostr_reset_state();

// ---------------------------------------------------------------------------------------
// VHDL literal form and identifier checks
// ---------------------------------------------------------------------------------------
/// The value as a VHDL literal or aggregate (radix 10, format word not consulted).
const char* valtostr_vhdl_literal(const type_desc* type, const void* value);
/// Appends one value in the VHDL literal form.
void vhdl_literal_value(const void* value, const type_desc* type);
/// Nonzero when name is a legal identifier of language (1, 4, 5 Verilog; 2 VHDL; else C).
int is_legal_identifier(int language, const char* name);

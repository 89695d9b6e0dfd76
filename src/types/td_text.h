// Type texts: what users read in type dumps and in the tools' describe output.
//
// Long descriptions (several indented lines), one-line descriptions, bounds and value
// names, SystemVerilog keyword and declaration texts, array, C and SystemC texts and a
// bounded summary. Every routine appends to a dstr unless it says otherwise. The long
// description and the declaration texts share one process-wide nesting level (two blanks
// of indentation per level); every routine leaves it as it found it. Texts returned by
// value_to_type_string and type_desc_bounds_to_string live in two rotating buffers each
// (valid until the same routine has been called twice more); td_range_text and
// td_sv_dims_text return one shared buffer each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/td_services.h"
#include "types/type_desc.h"

struct dstr;

// --- shared state ---
/// "to" for 1, "downto" for -1, "<UNCONSTRAINED>" otherwise.
const char* td_dir_word(int dir);
/// Appends two blanks per nesting level.
void td_text_indent(dstr* text);
/// The nesting level of the long descriptions; td_text_set_level for balanced changes.
int td_text_level();
void td_text_set_level(int level);
/// The show-positions switch of value_to_type_string (initially on); returns the old one.
int td_set_show_positions(int on);
/// Back to the start state (level 0, depth 0, positions shown). For tests.
void td_text_reset();

// --- long descriptions ---
/// td_describe_at(td, text, 0).
void td_describe(const type_desc* td, dstr* text);
/// Multi-line description; mode 25 makes a net-declared register print as a net.
void td_describe_at(const type_desc* td, dstr* text, int mode);
/// Builds the long description and prints it to the transcript with "%s\n".
void td_print_description(const type_desc* td);

// --- short texts ---
/// Names integer value of td ("'0' (2)", "\"TRUE\" (1)", "?(9)", "3 ns" ...).
const char* value_to_type_string(int32_t value, const type_desc* td);
/// Bounds of td ("7 downto 0", "'U' (0) to '-' (8)", "UNCONSTRAINED ARRAY" ...).
const char* type_desc_bounds_to_string(const type_desc* td);
/// One-line description; max_depth 0 means unlimited.
void td_describe_short(const type_desc* td, dstr* text, int max_depth);
/// The object-kind word ("Packed Struct", "Dynamic Array" ...); "<NULL>" for NULL.
const char* td_object_kind_name(const type_desc* td);
/// "covergroup", "coverpoint", "cross", "interface class", "class" or NULL.
const char* td_ref_kind_word(const type_desc* td);
/// "[%d:%d]" per declared range; NULL for NULL or a bit type.
const char* td_range_text(const type_desc* td);
/// The SystemVerilog dimensions ("0" when none); NULL for NULL or a bit type.
const char* td_sv_dims_text(const type_desc* td);
/// Characters needed to show a value.
int64_t td_text_width(const type_desc* td);
/// Debugging dump to standard error.
void td_dump(const type_desc* td);
/// The class word of a type ("Simple", "Array 7 downto 0", "Record" ...).
void td_describe_class(const type_desc* td, dstr* text);
void td_describe_element_class(const type_desc* td, dstr* text);

// --- SystemVerilog texts ---
/// Keyword text of one type ("logic[7:0]", "long", "string[12]"; nothing for NULL).
void td_verilog_decl_text(dstr* text, const type_desc* td);
/// Declaration text; class_name is set only for a class body, first_member skips the
/// inherited members, depth is 0 at the top.
void td_sv_decl_text(dstr* text, const type_desc* td, const char* class_name, uint32_t first_member,
                     int depth);
/// As td_sv_decl_text; covergroup references print their keyword only and a class lists
/// its tasks and functions before "endclass".
void td_sv_class_decl_text(dstr* text, const type_desc* td, const char* class_name, uint32_t first_member,
                           int depth);
/// Prints the packed predicates to standard error; 1 for a scalared net with a packed range.
int td_dump_packed_predicates(const type_desc* td);

// --- arrays, C, SystemC, fixed-point ---
/// Array text; detail selects the long form. limit is the one-line nesting limit, mode
/// passes to the element's long description.
void td_describe_array(const type_desc* td, dstr* text, int detail, int limit, int mode);
/// A type together with a value of it (the value may be NULL).
struct td_typed_value {
    const type_desc* type;
    const void* value;
};
/// Description of a particular value: dynamic containers give their element count from the
/// value ("Dynamic Array(0 to 3) [length 4]"), access values what they designate; any
/// other object is described by its type (td_describe_array).
void td_describe_value(const td_typed_value* obj, dstr* text, int detail, int mode);
void td_describe_access_value(const td_typed_value* obj, dstr* text, int detail, int mode);
void td_describe_c_enum(const type_desc* td, dstr* text, int detail);
void td_describe_sc_event(const type_desc* td, dstr* text, int detail);
void td_describe_sc_custom_debug(const type_desc* td, dstr* text, int detail);
void td_describe_ac_type(const type_desc* td, dstr* text, int detail);
void td_describe_c_integer(const type_desc* td, dstr* text);
/// "Record" and member names.
void td_describe_record_names(const type_desc* td, dstr* text);
/// One-line summary with snprintf truncation into buf (size bytes; size 0 writes
/// nothing); returns the length the full text would have had.
int td_short_text(const type_desc* td, char* buf, size_t size);

// C, C++ and SystemC types: the basic-type table, C layout, copies and release.
//
// Layout follows this machine's C ABI (x86_64 gcc), not the 32-bit one the type codes
// were first described with: a pointer is 8 bytes aligned to 8, long double 16 aligned
// to 16, and a union's size is rounded up to its alignment, so computed offsets and sizes
// equal gcc's offsetof and sizeof.
#pragma once

#include "types/type_desc.h"

/// Enumerator list node {name, value, next}.
struct td_c_enumerator {
    const char* name;
    int64_t value;
    td_c_enumerator* next;
};
/// Member list node {name, offset, type, next}.
struct td_c_member_node {
    const char* name;
    int32_t offset;
    type_desc* type;
    td_c_member_node* next;
};

/// Sets the C-type mode (initially 2: table flags get 0x101 added).
void td_set_c_type_mode(int mode);
/// Code 11: the shared boolean; any other code a new descriptor from the table.
type_desc* td_new_c_basic_type(int code);
type_desc* td_new_c_array_type(int32_t size, int use_size, int32_t count, uint32_t extra_flags,
                               type_desc* elem);
type_desc* td_new_c_record_type(int code, int32_t size, uint32_t extra_flags, int keep_offsets,
                                const td_c_member_node* members);
/// NULL for an empty list.
type_desc* td_new_c_enum_type(const td_c_enumerator* list);
type_desc* td_new_c_pointer_type();
type_desc* td_new_c_string_type();
/// 30: sc_bit, 31: sc_logic, else NULL.
type_desc* td_sc_enum_type(int code);
type_desc* td_new_sc_vector_type(int32_t length, int code);
type_desc* td_new_sc_fixed_type(int code, int32_t total_bits, int32_t integer_bits);
/// 48: custom-debug string, 100: the SystemC event type, 101: lock state, else NULL.
type_desc* td_new_sc_special_type(int code, int32_t length);
void td_init_c_basic_type(type_desc* td, int code);
uint32_t td_c_type_flags(int code);
void td_init_c_enum(type_desc* td, uint32_t flags, td_pair* pairs, int32_t count);
type_desc* td_new_blank();
type_desc* td_copy_c_type(const type_desc* td, int only_marked, int deep);
void td_c_layout(type_desc* td);
int32_t td_c_alignment(const type_desc* td);

int td_is_sc_bit(const type_desc* td);
int td_is_sc_logic(const type_desc* td);
int td_is_lock_state(const type_desc* td);
int td_is_c_bool(const type_desc* td);
int td_is_sc_event(const type_desc* td);
/// The SystemC test used by the simple-value predicates: SystemC/C enumerations and the
/// shared sc_bit, sc_logic, boolean and lock-state types, C scalars, and C arrays whose
/// elements are simple (td_is_simple_element_array).
int td_is_sc_simple(const type_desc* td);
int td_is_simple_element_array(const type_desc* td);
int td_is_vector_array(const type_desc* td);
const type_desc* td_array_vector_base(const type_desc* td);
/// Releases a descriptor made by the constructors; shared descriptors are kept.
void td_free(type_desc* td);

type_desc* td_sc_bit_type();
type_desc* td_sc_logic_type();
type_desc* td_c_bool_type();
type_desc* td_lock_state_type();
type_desc* td_sc_event_type();

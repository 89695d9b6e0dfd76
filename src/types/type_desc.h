// The type descriptor: one record that types every value of every source language.
//
// A 16-bit kind code selects how the other fields are read; a per-kind property table
// answers the questions that cut across kinds. This header holds the record, its kind
// codes and names, and the core routines built on it: constructors and the shared
// built-in types, layout and bit widths, comparison, predicates and element access,
// slice types and the leaf walk. C/SystemC types are in types/td_ctypes.h, transaction
// types and counted maps in types/tr_types.h.
//
// 64-bit decision (taken once, kept everywhere in the type library):
//  - `size` is the byte size of a value image. Value images are what the waveform log
//    stores and what its archive kinds are chosen by, so every size given for a kind is a
//    file-format size and is kept as given: string handle 4, access value 4, virtual
//    interface 4, dynamic-array handle 16, queue 20, sparse array header 20, C string 16,
//    SystemC event 4. `width`, bounds and member offsets are likewise kept.
//  - Everything that holds a pointer in memory is pointer-sized (8 bytes on x86_64): `u`,
//    member names and types, the `aux` word, the words of pair, nature and mapping
//    records, literal tables. The four bound slots are 8 bytes, so a pointer kept in a
//    bound (access subtype, access type name) fits as it is.
//  - The one exception is C layout: values that C code hands us follow this machine's C
//    ABI (x86_64 gcc), so a C pointer type is 8 bytes with alignment 8, long double 16
//    with alignment 16, and unions are rounded up to their alignment (types/td_ctypes.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct dstr;
struct type_desc;

/// One 8-byte bound slot; which member is meaningful depends on the kind.
union td_slot {
    int32_t i;      // 32-bit kinds: the first half of the slot
    uint32_t w[2];  // record-like kinds: w[0] member count, w[1] owned entries
    int64_t i64;    // TD_TIME
    double d;       // TD_FLOAT, TD_REAL
    void* p;        // pointers kept in a bound (access subtype and name)
};
static_assert(sizeof(td_slot) == 8);

struct td_member;

/// The kind-dependent reference.
union td_ref {
    void* p;                // untyped view
    type_desc* elem;        // arrays, strings, files, access: element / designated type
    type_desc* rec_td;      // TD_REF: the class's member record type
    td_member* members;     // record-like kinds
    const char** literals;  // TD_ENUM
    void** words;           // pair records, nature records, mapping tables
};

struct type_desc {
    int16_t kind;       // TD_KIND code
    uint8_t sub_flags;  // kind-specific marks
    int8_t dir;         // 1 ascending, -1 descending, 0 none
    uint32_t width;     // bit width of a value
    int32_t size;       // byte size of a value image; -1 for an overflowed array
    uint32_t flags;     // language bits; each counts only with bit 0x1
    td_slot left;       // left bound
    td_slot right;      // right bound
    td_slot high;       // larger bound
    td_slot low;        // smaller bound
    td_ref u;           // reference by kind
};

struct td_member {
    const char* name;  // member name; '#' or '<' first marks internal members
    int32_t offset;    // byte offset (bit offset in packed structs)
    type_desc* type;   // member type
    uint32_t flags;    // TD_MEMBER_* bits
    uintptr_t aux;     // carried, not read here
};

/// A (name, value) pair of transaction, SystemC and C enumerations.
struct td_pair {
    const char* name;
    int64_t value;
};

/// A Verilog enum literal: name and the address of its value bytes.
struct td_vl_literal {
    const char* name;
    const void* value;
};

/// The `u` record of TD_VL_ENUM.
struct td_vl_enum_info {
    td_vl_literal* literals;  // closed by an entry with a NULL name
    type_desc* base;          // base type, may be NULL
    void* info;               // information record
    int32_t count;            // literal count
};

/// A physical unit node.
struct td_unit {
    const char* name;
    int32_t scale;
    td_unit* next;
};

/// A mapped-enumeration node: maps values with (value & mask) == this value.
struct td_map_node {
    td_map_node* next;
    uint64_t value;
    uint64_t mask;
    int32_t literal;
};

/// The `u` record of TD_MAPPED_ENUM.
struct td_map_table {
    td_map_node* first;
    type_desc* base;
    int32_t default_literal;
    int32_t count;
};

/// The pair record of TD_ASSOC (element, key) and TD_VL_SPARSE_ARRAY (element, shift).
struct td_pair_rec {
    type_desc* elem;
    void* second;  // key type, or the shift count as an integer
};

// ---------------------------------------------------------------------------------------
// Kind codes
// ---------------------------------------------------------------------------------------
enum : int16_t {
    TD_SCALAR = 0,
    TD_ARRAY = 1,
    TD_RECORD = 2,
    TD_ENUM = 3,
    TD_INTEGER = 4,
    TD_PHYS = 5,
    TD_FLOAT = 6,
    TD_ACCESS = 7,
    TD_FILE = 8,
    TD_TIME = 9,
    TD_REG = 10,
    TD_NET = 11,
    TD_BIT = 12,
    TD_REAL = 15,
    TD_CELL_NET = 17,
    TD_MAPPED_ENUM = 18,
    TD_VL_ENUM = 19,
    TD_INTERFACE = 20,
    TD_EVENT = 21,
    TD_VOID = 22,
    TD_ASSOC = 23,
    TD_REF = 24,
    TD_CHANDLE = 25,
    TD_VL_SPARSE_ARRAY = 27,
    TD_QUEUE = 28,
    TD_VINTERFACE = 29,
    TD_TR_ENUM = 32,
    TD_TR_STATE = 33,
    TD_TR_ATTR = 34,
    TD_TR_ATTR_PRV = 35,
    TD_TR_FIBER = 36,
    TD_TR_STREAM = 37,
    TD_SV_DEFERRED_RECORD = 38,
    TD_SV_INPROGRESS_RECORD = 39,
    TD_SV_ACCESS = 40,
    TD_KIND41 = 41,
    TD_TR_STREAM_REF = 44,
    TD_TR_STREAM_ARRAY = 45,
    TD_KIND48 = 48,
    TD_WHEN_SUBTYPE = 49,
    TD_UNSET_TYPE = 50,
    TD_STRING_LIT = 51,
    TD_STRING = 52,
    TD_IREF = 54,
    TD_PAIR = 55,
    TD_NATURE = 56,
    TD_INVALID = 57,
    TD_KIND58 = 58,
    TD_KIND59 = 59,
    TD_UNSIZED_VECTOR = 61,
    TD_LASTVALUE = 62,
    TD_SC_ENUM = 264,
    TD_C_STRING = 267,
    TD_SC_EVENT = 289,
};

/// Reads the kind code.
inline int TD_KIND(const type_desc* td) { return td->kind; }

// Flag bits (each meaningful only with TDF_VALID).
enum : uint32_t {
    TDF_VALID = 0x1,
    TDF_SIGNED = 0x2,
    TDF_DYNAMIC = 0x4,
    TDF_PACKED = 0x8,
    TDF_MARK10 = 0x10,
    TDF_TWO_STATE = 0x20,
    TDF_C_SIGNED = 0x40,
    TDF_C_UNSIGNED = 0x80,
    TDF_C_TYPE = 0x100,
    TDF_C_CHAR = 0x200,
    TDF_SV_AGGREGATE = 0x400,
    TDF_INT_LIKE = 0x4000,
    TDF_SCALARED = 0x8000,
    TDF_C_DYNAMIC = 0x10000,
    TDF_NET_DECLARED = 0x20000,
    TDF_PACKED_RANGE = 0x40000,
    TDF_CHAIN_END = 0x80000,
    TDF_MARKED_NET = 0x200000,
    TDF_CONV_UNPACKED = 0x400000,
    TDF_WREAL = 0x4000000,
    TDF_SV_PACKED = 0x10000000,
    TDF_NOT_C_MASK = 0xFFEEC43E,  // no bit of this may be set on a C type
};

// Member flag bits.
enum : uint32_t {
    TD_MEMBER_STATIC = 0x1,
    TD_MEMBER_HIDDEN = 0x1000,
    TD_MEMBER_COMPOSITE_LAST = 0x2000,
    TD_MEMBER_WORD_BEFORE = 0x8000,
    TD_MEMBER_HIDDEN2 = 0x40000,
};

// ---------------------------------------------------------------------------------------
// Record basics (flag tests, kind names, property table)
// ---------------------------------------------------------------------------------------
/// True when bit 0x1 and every bit of `bits` are set.
inline bool td_flag(const type_desc* td, uint32_t bits)
{
    return (td->flags & (TDF_VALID | bits)) == (TDF_VALID | bits);
}
/// True when bit 0x1 and any bit of `bits` are set.
inline bool td_any_flag(const type_desc* td, uint32_t bits)
{
    return (td->flags & TDF_VALID) && (td->flags & bits);
}
/// C or SystemC type: 0x1 and 0x100 set, nothing of 0xFFEEC43E.
inline bool td_is_c_type(const type_desc* td)
{
    return td && (td->flags & 0x101) == 0x101 && !(td->flags & TDF_NOT_C_MASK);
}
/// Packed: flags 0x8 with 0x1.
inline bool td_is_packed(const type_desc* td) { return td_flag(td, TDF_PACKED); }
/// 2-state: flags 0x20 with 0x1.
inline bool td_is_two_state(const type_desc* td) { return td_flag(td, TDF_TWO_STATE); }
/// Dynamic C container: C-set bits only, with 0x10000.
inline bool td_is_c_dynamic(const type_desc* td)
{
    return (td->flags & 0x10001) == 0x10001 && !(td->flags & TDF_NOT_C_MASK);
}
/// Value size of a queue, SystemVerilog dynamic array or C string: the dynamic buffer
/// record that holds such a value in memory (data pointer, 32-bit length, 32-bit capacity,
/// allocator pointer). No file holds this size: the type records of these kinds carry none.
inline constexpr int32_t TD_DYN_BUFFER_SIZE = static_cast<int32_t>(2 * sizeof(void*) + 8);
/// Value size of a dynamic C container: its 16-byte handle (tag, id, 64-bit word).
inline constexpr int32_t TD_C_DYNAMIC_SIZE = 16;
/// VL_IS_PACKED_VREG: 0x8 or 0x10000000 (with 0x1).
inline bool VL_IS_PACKED_VREG(const type_desc* td) { return td_any_flag(td, TDF_PACKED | TDF_SV_PACKED); }
inline bool VL_IS_CONV_UNPACKED(const type_desc* td) { return td_any_flag(td, TDF_CONV_UNPACKED); }
inline bool VL_IS_PACKED_RANGE(const type_desc* td)
{
    return VL_IS_PACKED_VREG(td) || VL_IS_CONV_UNPACKED(td);
}
inline bool VL_IS_SCALARED_NET(const type_desc* td)
{
    return td_flag(td, TDF_SCALARED) && (td->flags & (TDF_PACKED | TDF_SV_PACKED | TDF_CONV_UNPACKED));
}

/// Per-kind property bits.
enum : uint8_t { TDP_VECTOR = 0x01, TDP_ELEMENT = 0x02, TDP_INHERIT_PACKED = 0x04, TDP_REAL = 0x08 };
/// The property byte of a kind code; 0 outside 0 to 295.
uint8_t td_kind_props(int kind);
/// True for the record-like kinds (record, transaction attribute/fiber/stream kinds).
bool td_kind_is_record_like(int kind);

/// Name of a kind code; "<unknown type>" for unnamed codes.
const char* td_kind_code_name(int code);
/// Name of a descriptor's kind, with the TD_REF variants; "<null type>" for NULL.
const char* td_kind_name(const type_desc* td);
/// The same as td_kind_name.
const char* td_kind_name_of(const type_desc* td);
/// Property byte of td's kind masked with 0x04.
int td_kind_inherits_packed(const type_desc* td);

/// Member count (first word of `left`) and owned entries (second word) of a record.
inline uint32_t td_member_count(const type_desc* td) { return td->left.w[0]; }
inline uint32_t td_owned_count(const type_desc* td) { return td->left.w[1]; }
/// Element count of the range (0 when size is 0 or the range is null).
int64_t td_range_count(const type_desc* td);

// ---------------------------------------------------------------------------------------
// Constructors and built-in types
// ---------------------------------------------------------------------------------------
void td_init_scalar(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir);
void td_init_enum(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir,
                  const char** literals);
void td_init_float(type_desc* td, uint32_t flags, int32_t size, double left, double right, int dir);
void td_init_time(type_desc* td, uint32_t flags, int32_t size, int64_t left, int64_t right, int dir);
void td_init_phys(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir);
/// Kind 56 with a new nine-word nature record.
void td_init_nature(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir);
void td_init_nature_with(type_desc* td, int32_t size, void** nature);
void td_init_wreal(type_desc* td);

/// Array over left..right; 0, or 1 when the value size overflowed (size -1).
int td_init_array(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem);
/// As td_init_array with width = byte size; an overflow leaves the product in size.
int td_init_array_bytes(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem);
int td_init_packed_vector(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                          type_desc* elem, int two_state);
int td_init_word_vector(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem,
                        int two_state);
int td_init_packed_vector_indexed(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                                  type_desc* elem, type_desc* index, int two_state);
int td_init_word_vector_indexed(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                                type_desc* elem, type_desc* index, int two_state);
/// New STD_ULOGIC vector n-1 downto 0 (0 downto 1 for n = 0); release with td_free.
type_desc* td_new_std_ulogic_vector(int32_t n);
/// New array of elem over left..right, or NULL for unsupported element kinds.
type_desc* td_new_array_of(type_desc* elem, int32_t left, int32_t right);
void td_init_queue(type_desc* td, type_desc* elem, int32_t max);
void td_init_sparse_array(type_desc* td, uint32_t flags, int32_t start, int32_t end, type_desc* elem,
                          int shift);
void td_init_access(type_desc* td, type_desc* designated);
void td_init_file(type_desc* td, type_desc* elem);
void td_init_vhdl_record(type_desc* td, uint32_t flags, uint32_t count, td_member* members);
/// New cleared record of n cleared members; release with td_free.
type_desc* td_new_record(uint32_t n);
void td_set_downto_length(type_desc* td, int32_t n);
void td_update_packed_size(type_desc* td);
void td_inherit_packed_mark(type_desc* td, const type_desc* elem);

void td_init_vector_coded(type_desc* td, int kind, int is_signed, int32_t left, int32_t right,
                          int32_t size_code);
void td_init_vector(type_desc* td, int kind, int is_signed, int32_t left, int32_t right);
void td_init_verilog_vector(type_desc* td, int kind, int is_signed, int32_t left, int32_t right);
void td_init_vector_packed(type_desc* td, int kind, int is_signed, int sv_packed, int32_t left,
                           int32_t right);
void td_init_vector_packed_sized(type_desc* td, int kind, int is_signed, int sv_packed, int32_t left,
                                 int32_t right, int plain);
type_desc* td_init_vector_like(type_desc* td, const type_desc* other);
type_desc* td_init_vector_n(type_desc* td, const type_desc* model, int32_t n);

/// Release callback for names and tables handed to the freeing routines.
using td_release_fn = void (*)(void* block);
td_map_node* td_new_mapped_enum_node(uint64_t value, uint64_t mask, int32_t literal);
void td_init_mapped_enum(type_desc* td, int32_t count, int32_t default_literal, td_map_node* nodes,
                         type_desc* base);
void td_free_mapped_enum(type_desc* td, int free_self, td_release_fn release);
void td_free_literals(const char** table, int32_t count, td_release_fn release);

void td_set_index_type(type_desc* array, type_desc* index);
type_desc* td_index_type(const type_desc* array);
void td_forget_index_type(const type_desc* array);
/// Releases the index-type map and resets the td_contains_dynamic memo.
void td_clear_index_types();
/// Orders index entries by descriptor address: 0, -1, 1.
int td_index_entry_compare(const void* a, const void* b);

type_desc* td_builtin_boolean();
type_desc* td_builtin_bool();
type_desc* td_builtin_character();
type_desc* td_builtin_character7();
type_desc* td_builtin_bit();
type_desc* td_builtin_integer();
type_desc* td_builtin_real();
type_desc* td_builtin_real_full();
type_desc* td_builtin_time();
type_desc* td_builtin_std_ulogic();
type_desc* td_builtin_std_logic();
type_desc* td_builtin_reg_scalar();
type_desc* td_builtin_bit_scalar();
type_desc* td_builtin_verilog_bit();
type_desc* td_builtin_sv_int();
type_desc* td_builtin_nature();
type_desc* td_builtin_reg_scalar_2();
type_desc* td_builtin_reg_scalar_3();
type_desc* td_builtin_reg_scalar_4();
type_desc* td_builtin_bit_scalar_2();
type_desc* td_builtin_bit_scalar_3();
/// Address of built-in slot i (0 to 20), unfilled; NULL outside the range.
type_desc* td_builtin_slot(int i);
/// 1 when td is one of the 21 built-in slots.
int td_is_builtin(const type_desc* td);
/// The 256 CHARACTER literal names.
const char* const* td_character_literals();

// ---------------------------------------------------------------------------------------
// Layout and bit widths
// ---------------------------------------------------------------------------------------
int32_t td_align_offset(int32_t size, int32_t offset, int32_t* align);
int32_t td_packed_bytes(uint32_t bits, int two_state);
void td_layout_struct(type_desc* td);
void td_layout_union(type_desc* td);
void td_layout_vhdl_record(type_desc* td);
uint32_t td_bit_width(const type_desc* td);
uint32_t td_field_bit_width(const type_desc* td);
uint32_t td_record_bit_width(const type_desc* td);
uint32_t td_value_bit_width(const type_desc* td, const void* value);
uint32_t td_value_field_bit_width(const type_desc* td, const void* value);
uint32_t td_record_value_bit_width(const type_desc* td, const void* value);
uint32_t td_item_bit_width(const type_desc* td);
uint32_t td_slice_bit_width(const type_desc* td, const type_desc* range);
int64_t td_flat_element_count(const type_desc* td);
int64_t td_vector_element_count(const type_desc* td);
int64_t td_value_bit_count(const type_desc* td);
int64_t td_unit_count(const type_desc* td);
int64_t td_scalar_count(const type_desc* td);
int64_t td_record_scalar_count(const type_desc* td);
int64_t td_access_count(const type_desc* td);
int td_c_container_depth(const type_desc* td);
const type_desc* td_c_container_base(const type_desc* td);
int td_member_at_offset(const type_desc* td, int32_t offset, int start);
int64_t td_leaf_count(const type_desc* td);

// ---------------------------------------------------------------------------------------
// Equality, ordering and shape comparison
// ---------------------------------------------------------------------------------------
int td_equal(const type_desc* a, const type_desc* b, int strict);
int td_compare(const type_desc* a, const type_desc* b);
int td_compare_shape(const type_desc* a, const type_desc* b);
int td_same_verilog_vector(const type_desc* a, const type_desc* b);
int td_same_shape(const type_desc* a, const type_desc* b);
/// True when nested arrays or record members differ in an element count; text gets where.
bool td_first_length_mismatch(dstr* text, const type_desc* a, const type_desc* b, int64_t lengths[2]);
int td_arrays_compatible(const type_desc* a, const type_desc* b);
bool td_records_compatible(const type_desc* a, const type_desc* b, const type_desc** member_out,
                           const type_desc** other_out, const char** name_out);
int td_arrays_fully_compatible(const type_desc* a, const type_desc* b);
bool td_records_fully_compatible(const type_desc* a, const type_desc* b, const type_desc** member_out,
                                 const type_desc** other_out, const char** name_out);
bool td_shape_diff(dstr* text, const type_desc* a, const type_desc* b);

// ---------------------------------------------------------------------------------------
// Predicates, element access and lookups
// ---------------------------------------------------------------------------------------
int td_is_std_ulogic(const type_desc* td);
int td_is_bit(const type_desc* td);
int td_is_boolean(const type_desc* td);
int td_is_character(const type_desc* td);
int td_is_character7(const type_desc* td);
int td_is_logic_like_enum(const type_desc* td);
int td_is_logic_vector(const type_desc* td);
int td_is_union(const type_desc* td);
int td_is_untagged_union(const type_desc* td);
int td_is_reg(const type_desc* td);
int td_is_bit_kind(const type_desc* td);
int td_is_sv_vector_or_string(const type_desc* td);
int td_is_handle_type(const type_desc* td);
int td_is_vhdl_type(const type_desc* td);
int td_is_verilog_type(const type_desc* td);
int td_is_sv_variable_type(const type_desc* td);
int td_is_interface_array(const type_desc* td);
int td_is_sv_integer_type(const type_desc* td);
int td_is_dynamic_array(const type_desc* td);
int td_is_queue_or_dynamic_array(const type_desc* td);
int td_is_single_value_type(const type_desc* td);
int td_is_net_or_packed(const type_desc* td);
int td_is_fixed_size(const type_desc* td);
int td_has_unpacked_part(const type_desc* td);
int td_is_packed_or_string(const type_desc* td);
int td_is_simple_value(const type_desc* td, int deep);
int td_assoc_is_simple(const type_desc* td);
int td_is_simple_container(const type_desc* td, int deep);
int td_members_same_width(const type_desc* td);
int td_first_unpacked_member(const type_desc* td);
int td_is_fully_constrained(const type_desc* td);
int td_record_fully_constrained(const type_desc* td);
int td_is_fully_unconstrained(const type_desc* td);
int td_record_fully_unconstrained(const type_desc* td);
int td_record_has_marked_field(const type_desc* td);
/// Memoised (last descriptor and depth); see td_contains_dynamic_forget.
int td_contains_dynamic(const type_desc* td, int depth);
/// Drops the memo when it answers for td; every release of a descriptor calls it, so a
/// new descriptor at the same address never gets the old answer.
void td_contains_dynamic_forget(const type_desc* td);
int td_contains_dynamic_any(const type_desc* td, int deep);
int td_refers_to_semaphore(const type_desc* td, int deep);
int td_refers_to_process(const type_desc* td, int deep);
int td_refers_to_mailbox(const type_desc* td, int deep);
int td_member_is_recordable(const td_member* m);
int td_member_is_recordable_deep(const td_member* m);
int td_type_is_recordable(const type_desc* td);
/// 1 when a 64-bit value fits the C type (see the .cpp for the rules).
int td_c_value_fits(const type_desc* td, uint64_t value);

type_desc* td_element_type(const type_desc* td);
const type_desc* td_innermost_element(const type_desc* td);
const type_desc* td_element_base(const type_desc* td);
const type_desc* td_element_base_packed(const type_desc* td);
const type_desc* td_base_element(const type_desc* td);
const type_desc* td_innermost_container(const type_desc* td);
const type_desc* td_element_at_depth(const type_desc* td, int* depth);
int td_base_is_net_declared(const type_desc* td);
int td_is_marked_net(const type_desc* td);
int td_base_is_packed(const type_desc* td);
int td_base_is_net_like(const type_desc* td);
int td_chain_has_flag10(const type_desc* td);
uintptr_t td_vinterface_data(const type_desc* td);
/// A dynamic container value: {storage, operation table}; size operation in slot 0.
struct sv_container_ops {
    int64_t (*size)(const void* value);
};
struct sv_container {
    void* storage;
    const sv_container_ops* ops;
};
int64_t sv_container_size(const sv_container* value);

int td_find_member(const type_desc* td, const char* name);
int td_find_member_nocase(const type_desc* td, const char* name);
int td_enum_literal_index(const type_desc* td, const char* name);
int td_compare_ref_name(const type_desc* td, const char* name);
/// Literal position that a TD_MAPPED_ENUM gives a value (the default literal when no node
/// maps it); -1 where the mapping has no answer (not a mapped enumeration, a negative
/// default, a node list shorter than its count). base_out gets the base enumeration.
int32_t td_mapped_enum_value(const type_desc* td, uint64_t value, type_desc** base_out);
int td_member_is_visible(const td_member* m);
int td_name_is_visible(const char* name);

// ---------------------------------------------------------------------------------------
// Slice types and display predicates
// ---------------------------------------------------------------------------------------
type_desc* td_expr_element_type(const type_desc* td);
type_desc* td_array_element(const type_desc* td);
int32_t td_value_size(const type_desc* td);
int32_t td_member_offset(const type_desc* td, int i);
type_desc* td_new_slice_type(const type_desc* td, int32_t a, int32_t b, int unconstrained);
type_desc* td_new_std_ulogic_slice(const type_desc* td, int32_t a, int32_t b);
type_desc* td_std_ulogic_slice_of(const type_desc* td);
int td_is_composite(const type_desc* td);
int td_is_array_composite(const type_desc* td);
int td_pred_false(const type_desc* td);
int td_storage_kind(const type_desc* td);
type_desc* td_builtin_compare_enum();
int td_is_compare_enum(const type_desc* td);
type_desc* td_builtin_event();
void** td_new_pair(void* word);
/// The placeholder last literals that make an enumeration composite.
extern const char* const td_reserved_assertion_literal;
extern const char* const td_reserved_replicator_literal;
/// The other marker literals that writers place last (or before the last) in
/// assertion-state enumerations. Each text exists once: the log reader puts these very
/// pointers into the literal tables it loads, so users recognise a marker by identity.
extern const char* const td_reserved_func_cov_literal;      // last position
extern const char* const td_reserved_sva_func_cov_literal;  // last position
extern const char* const td_reserved_immed_assert_literal;  // last position
extern const char* const td_reserved_immed_cover_literal;   // last position
extern const char* const td_reserved_svassertion_literal;   // before the last
extern const char* const td_reserved_vhdl_assert_literal;   // before the last
extern const char* const td_reserved_cy_assert_literal;     // before the last

// ---------------------------------------------------------------------------------------
// Reference tests and the leaf walk
// ---------------------------------------------------------------------------------------
/// Name of the class declaration in a class reference's `high` slot; the declaration
/// object is owned by the log reader, so its name comes through this hook (the default
/// reads the first word of the object as a text pointer).
using td_class_name_fn = const char* (*)(const void* class_decl);
void td_set_class_name_hook(td_class_name_fn fn);
int td_refers_to_class(const type_desc* td, const char* name, int depth);
int td_is_mailbox_class(const type_desc* td);
int td_is_handle_kind(const type_desc* td);
int td_is_simple_key_kind(const type_desc* td);
int td_is_simple_element_kind(const type_desc* td);
int td_has_class_info(const type_desc* td);
int td_is_dynamic_container(const type_desc* td);
int td_is_recordable(const type_desc* td, const type_desc* context, int any_member);
using td_leaf_visitor = void (*)(const type_desc* td, int64_t* counter);
void td_walk_leaves(const type_desc* td, td_leaf_visitor visitor, int64_t* counter);
void td_leaf_count_visitor(const type_desc* td, int64_t* counter);
int td_is_char_enum(const type_desc* td);
void td_init_kind58(type_desc* td);
void td_init_kind59_of_array(type_desc* td, type_desc* array, int no_up, int no_down, int set);
void td_init_kind59_of_record(type_desc* td, type_desc* record);
void** td_new_mapping_table(void* next, void* a, void* b, void* c);
void td_free_enum_literals(type_desc* td, int release_self, td_release_fn release);
uintptr_t td_key_with_flag(uintptr_t word, int flag);

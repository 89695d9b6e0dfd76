// Type predicates, element access and lookups.
#include "types/type_desc.h"

#include "types/td_ctypes.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Position matters here: entry i is the name expected for enum position i, quotes included, and
// td_is_logic_like_enum compares prefixes of these tables.
const char* const kStdUlogic[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
const char* const kBit[] = {"'0'", "'1'"};
const char* const kBoolean[] = {"FALSE", "TRUE"};
const char* const kCLogic[] = {"'0'", "'1'", "'Z'", "'X'"};

// Same direction, bounds and literal names at positions left..right.
bool same_enum(const type_desc* td, const type_desc* ref, bool nocase)
{
    if (!td || td->kind != TD_ENUM || !ref)
        return false;
    // The bounds must match before the names are compared, because the loop below uses td's
    // positions to index ref's literals too.
    if (td->dir != ref->dir || td->left.i != ref->left.i || td->right.i != ref->right.i)
        return false;
    if (!td->u.literals)
        return false;
    // A descending enum has left above right, so the bounds are sorted first. The literals array
    // is indexed by position, not by distance from left.
    int lo = std::min(td->left.i, td->right.i), hi = std::max(td->left.i, td->right.i);
    for (int i = lo; i <= hi; ++i) {
        const char* a = td->u.literals[i];
        const char* b = ref->u.literals[i];
        // A missing name counts as a mismatch even when both sides lack it, so two enums with the
        // same gap are not the same.
        if (!a || !b)
            return false;
        if (nocase ? strcasecmp(a, b) != 0 : std::strcmp(a, b) != 0)
            return false;
    }
    return true;
}

// Element type of a kind whose u.p points to a pair record, or null without a record. The kind is
// not checked, so callers must do that first.
const type_desc* pair_elem(const type_desc* td)
{
    return td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr;
}
const type_desc* pair_key(const type_desc* td)
{
    // The record's second slot is untyped. It is read as the key type, which the code here relies
    // on for TD_ASSOC.
    return td->u.p ? static_cast<const type_desc*>(static_cast<const td_pair_rec*>(td->u.p)->second)
                   : nullptr;
}

// These kinds keep their parts in u.members, so contains_dynamic_uncached can loop over them
// alike. verilog_walk uses the same group to decide when TDF_SV_AGGREGATE gives the answer.
bool is_vhdl_record_like_for_dynamic(int k)
{
    return k == TD_RECORD || k == TD_TR_ATTR || k == TD_TR_FIBER || k == TD_TR_STREAM ||
           k == TD_TR_STREAM_ARRAY;
}

// Memo of td_contains_dynamic.
struct DynamicMemo {
    // Null marks the memo as empty. A lookup with a null type never hits, because
    // td_contains_dynamic tests the pointer before comparing it.
    const type_desc* td = nullptr;
    int depth = 0;
    int answer = 0;
};
// One entry, shared by all calls and keyed by address and depth. A type that is changed or freed
// must be dropped with td_contains_dynamic_forget, or a later lookup at the same address gets the
// old answer.
DynamicMemo g_memo;

// Depth 0 judges the type itself, 1 also its direct elements or members, and other values go all
// the way down. Recursion goes through td_contains_dynamic, so nested calls use and overwrite the
// memo.
int contains_dynamic_uncached(const type_desc* td, int depth)
{
    if (!td)
        return 0;
    if (td_is_dynamic_array(td))
        return 1;
    // This test comes before the depth checks, so a VHDL record is searched for marked fields,
    // nested records included, even at depth 0.
    if (td_is_vhdl_type(td)) {
        if (td->kind == TD_RECORD ? td_record_has_marked_field(td) : (td->sub_flags & 0x20))
            return 1;
    }
    int k = td->kind;
    if (k == TD_ARRAY) {
        if (depth == 0)
            return 0;
        // For an array of arrays of TD_ACCESS, depth 1 reaches the inner array with 0 and answers
        // 0, while -1 is passed on unchanged, reaches the access type and answers 1.
        return td_contains_dynamic(td->u.elem, depth == 1 ? 0 : -1);
    }
    if (is_vhdl_record_like_for_dynamic(k)) {
        if (depth == 0)
            return 0;
        int next = depth == 1 ? 0 : -1;
        for (uint32_t i = 0; i < td_member_count(td); ++i)
            if (td_contains_dynamic(td->u.members[i].type, next))
                return 1;
        return 0;
    }
    // An access type counts as dynamic except when it is a C type.
    if (k == TD_ACCESS)
        return td_is_c_type(td) ? 0 : 1;
    if (k == TD_ASSOC || k == TD_REF || k == TD_SV_ACCESS || k == TD_IREF)
        return 1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Standard-type recognition
// ---------------------------------------------------------------------------------------
int td_is_std_ulogic(const type_desc* td)
{
    if (!td)
        return 0;
    // The pointer test settles the built-in types cheaply. The comparison after it also accepts a
    // separately declared enum with the same direction, bounds and literals.
    if (td == td_builtin_std_ulogic() || td == td_builtin_std_logic())
        return 1;
    return same_enum(td, td_builtin_std_ulogic(), false);
}

int td_is_bit(const type_desc* td)
{
    if (!td)
        return 0;
    if (td == td_builtin_bit())
        return 1;
    return same_enum(td, td_builtin_bit(), false);
}

int td_is_boolean(const type_desc* td)
{
    if (!td)
        return 0;
    if (td == td_builtin_boolean())
        return 1;
    // Case is ignored here, unlike in the other recognisers, so "true" matches "TRUE". The others
    // compare quoted characters, where 'a' and 'A' are different literals.
    return same_enum(td, td_builtin_boolean(), true);
}

int td_is_character(const type_desc* td)
{
    if (!td)
        return 0;
    if (td == td_builtin_character())
        return 1;
    return same_enum(td, td_builtin_character(), false);
}

int td_is_character7(const type_desc* td)
{
    if (!td)
        return 0;
    if (td == td_builtin_character7())
        return 1;
    return same_enum(td, td_builtin_character7(), false);
}

// Accepts bit and std_ulogic, and also enums whose names from position 0 are a leading part of a
// reference table, such as 'U', 'X', '0', '1'.
int td_is_logic_like_enum(const type_desc* td)
{
    if (td_is_bit(td) || td_is_std_ulogic(td))
        return 1;
    if (!td || td->kind != TD_ENUM || td->high.i < td->low.i || !td->u.literals)
        return 0;
    bool c = td_is_c_type(td);
    const char* const* ref = c ? kCLogic : kStdUlogic;
    int max = c ? 4 : 9;
    // The limit keeps i inside the reference table: 4 names for a C type, 9 otherwise.
    if (td->high.i < max) {
        bool same = true;
        for (int i = 0; i <= td->high.i && same; ++i)
            same = td->u.literals[i] && std::strcmp(td->u.literals[i], ref[i]) == 0;
        if (same)
            return 1;
    }
    // A '0', '1' enum is no prefix of the nine-value table, which starts with 'U', so it needs its
    // own comparison. The C table already starts with those two names.
    if (!c && td->high.i <= 1) {
        for (int i = 0; i <= td->high.i; ++i)
            if (!td->u.literals[i] || std::strcmp(td->u.literals[i], kBit[i]) != 0)
                return 0;
        return 1;
    }
    return 0;
}

int td_is_logic_vector(const type_desc* td)
{
    if (!td || td->kind != TD_ARRAY || !td->u.elem)
        return 0;
    // The flag settles the answer without looking at direction, bounds or element type.
    if (td->sub_flags & 0x08)
        return 1;
    // Without the flag the range must descend and hold at least two elements: 7 downto 0 passes,
    // while 0 downto 0 and 0 to 7 do not.
    return td->dir == -1 && td->right.i < td->left.i && td_is_std_ulogic(td->u.elem);
}

// ---------------------------------------------------------------------------------------
// Kind and flag predicates
// ---------------------------------------------------------------------------------------
int td_is_union(const type_desc* td) { return td && td->kind == TD_RECORD && (td->sub_flags & 0x01); }
int td_is_untagged_union(const type_desc* td)
{
    // Both low bits are tested: 0x01 alone passes, while 0x03 is still a union for td_is_union but
    // fails here.
    return td && td->kind == TD_RECORD && (td->sub_flags & 0x03) == 0x01;
}
int td_is_reg(const type_desc* td) { return td && td->kind == TD_REG; }
int td_is_bit_kind(const type_desc* td) { return td && td->kind == TD_BIT; }

int td_is_sv_vector_or_string(const type_desc* td)
{
    if (!td)
        return 0;
    // These two kinds count only while TDF_VALID is set; the string kinds need no flag.
    if (td->kind == TD_REG || td->kind == TD_BIT)
        return (td->flags & TDF_VALID) ? 1 : 0;
    return td->kind == TD_STRING_LIT || td->kind == TD_STRING;
}

int td_is_handle_type(const type_desc* td)
{
    if (!td)
        return 0;
    // For an array only the dynamic flag matters. td_is_dynamic_array is stricter and also
    // requires one of a set of element kinds.
    if (td->kind == TD_ARRAY)
        return td_flag(td, TDF_DYNAMIC);
    switch (td->kind) {
    case TD_EVENT:
    case TD_REF:
    case TD_CHANDLE:
    case TD_VINTERFACE:
    case TD_KIND41:
    case TD_STRING_LIT:
    case TD_STRING:
    case TD_IREF: return 1;
    default: return 0;
    }
}

int td_is_vhdl_type(const type_desc* td)
{
    // Arrays, records and scalars occur in several languages, so the kind alone proves nothing.
    // Verilog, SystemC enum and C types must be ruled out before the switch.
    if (!td || td_is_verilog_type(td))
        return 0;
    if (td->kind == TD_SC_ENUM || td_is_c_type(td))
        return 0;
    switch (td->kind) {
    case TD_SCALAR:
    case TD_ARRAY:
    case TD_RECORD:
    case TD_ENUM:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_FILE:
    case TD_TIME: return 1;
    default: return 0;
    }
}

namespace {
// Strips the array layers and judges the innermost element. Without variable, a C type at any
// layer gives 0; with it, TDF_SCALARED at any layer does.
int verilog_walk(const type_desc* td, bool variable)
{
    while (td && td->kind == TD_ARRAY) {
        if (td_is_c_type(td) && !variable)
            return 0;
        if (variable && td_flag(td, TDF_SCALARED))
            return 0;
        td = td->u.elem;
    }
    if (!td)
        return 0;
    if (td->kind == TD_SC_ENUM)
        return 0;
    if (!variable && td_is_c_type(td))
        return 0;
    if (variable && td_flag(td, TDF_SCALARED))
        return 0;
    // For record-like kinds the flag alone decides, in both modes. This is what separates a
    // SystemVerilog aggregate from a VHDL record of the same kind.
    if (is_vhdl_record_like_for_dynamic(td->kind))
        return td_flag(td, TDF_SV_AGGREGATE);
    switch (td->kind) {
    case 10:
    case 12:
    case 15:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 27:
    case 28:
    case 29:
    case 33:
    case 40:
    case 52:
    case 54:
    case 61: return 1;
    // These kinds pass td_is_verilog_type but not td_is_sv_variable_type, the only difference
    // between the two modes in this switch.
    case 11:
    case 17:
    case 50:
    case 51: return variable ? 0 : 1;
    default: return 0;
    }
}
}  // namespace

int td_is_verilog_type(const type_desc* td) { return verilog_walk(td, false); }
int td_is_sv_variable_type(const type_desc* td) { return verilog_walk(td, true); }

int td_is_interface_array(const type_desc* td)
{
    // A plain interface with no array around it also gives 1, since the loop may strip zero
    // layers.
    while (td && td->kind == TD_ARRAY)
        td = td->u.elem;
    return td && td->kind == TD_INTERFACE;
}

int td_is_sv_integer_type(const type_desc* td)
{
    if (!td)
        return 0;
    // A TD_REG must also be 32 bits wide with its right bound at 0, as in [31:0]. For TD_BIT the
    // integer flag is enough.
    if (td->kind == TD_REG)
        return td_flag(td, TDF_INT_LIKE) && td->width == 32 && td->right.i == 0;
    return td->kind == TD_BIT && td_flag(td, TDF_INT_LIKE);
}

// The flag alone is not enough: a flagged array whose element kind is not listed, such as TD_ENUM,
// gives 0.
int td_is_dynamic_array(const type_desc* td)
{
    if (!td || td->kind != TD_ARRAY || !td_flag(td, TDF_DYNAMIC) || !td->u.elem)
        return 0;
    switch (td->u.elem->kind) {
    case TD_SCALAR:
    case TD_ARRAY:
    case TD_RECORD:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REG:
    case TD_BIT:
    case TD_REAL:
    case TD_VL_ENUM:
    case TD_REF:
    case TD_STRING: return 1;
    default: return 0;
    }
}

int td_is_queue_or_dynamic_array(const type_desc* td)
{
    return (td && td->kind == TD_QUEUE) || td_is_dynamic_array(td);
}

int td_is_single_value_type(const type_desc* td)
{
    if (!td)
        return 0;
    // An array or record is a single value only when packed. Other kinds are single values by
    // default, apart from associative arrays and queues.
    if (td->kind == TD_ARRAY || td->kind == TD_RECORD)
        return td_is_packed(td);
    return td->kind != TD_ASSOC && td->kind != TD_QUEUE;
}

int td_is_net_or_packed(const type_desc* td)
{
    if (!td)
        return 0;
    if (td->kind == TD_NET || td->kind == TD_CELL_NET)
        return 1;
    return td_is_packed(td);
}

// Recurses through elements and members, so one variable-size part makes the whole type variable.
// A missing element or member type gives 0, and a record without members gives 1.
int td_is_fixed_size(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY:
        if (td_flag(td, TDF_DYNAMIC))
            return 0;
        return td_is_fixed_size(td->u.elem);
    case TD_RECORD:
        for (uint32_t i = 0; i < td_member_count(td); ++i)
            if (!td_is_fixed_size(td->u.members[i].type))
                return 0;
        return 1;
    // A kind not listed here counts as fixed, so a new kind of variable size must be added to this
    // list.
    case TD_INTERFACE:
    case TD_ASSOC:
    case TD_REF:
    case TD_CHANDLE:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_VINTERFACE:
    case TD_TR_STATE:
    case TD_TR_ATTR:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_SV_ACCESS:
    case TD_TR_STREAM_ARRAY:
    case TD_STRING:
    case TD_IREF:
    case TD_UNSIZED_VECTOR:
    case TD_SC_EVENT: return 0;
    default: return 1;
    }
}

// Walks down one chain in a loop and recurses only for an associative array, whose element and key
// both have to be searched. A chain that ends in null gives 0.
int td_has_unpacked_part(const type_desc* td)
{
    while (td) {
        switch (td->kind) {
        case TD_ARRAY:
            if (td_is_packed(td))
                return 0;
            td = td->u.elem;
            break;
        case TD_RECORD: return !td_is_packed(td);
        case TD_VL_ENUM:
        case TD_INTERFACE: return 1;
        case TD_ASSOC:
            if (td_has_unpacked_part(pair_elem(td)))
                return 1;
            td = pair_key(td);
            break;
        case TD_REF: td = td->u.rec_td; break;
        case TD_VL_SPARSE_ARRAY: td = pair_elem(td); break;
        default: return 0;
        }
    }
    return 0;
}

int td_is_packed_or_string(const type_desc* td)
{
    // Null passes, so an associative array without a key type meets the key test in
    // td_is_simple_value and td_assoc_is_simple.
    if (!td)
        return 1;
    return td_is_packed(td) || td->kind == TD_STRING;
}

int td_is_simple_value(const type_desc* td, int deep)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY:
        // All bits of one mask must be set to refuse the array: flags 0x340 are refused, while
        // 0x300 satisfies neither mask and goes on to the element tests.
        if (td_is_c_type(td) && ((td->flags & 0x340) == 0x340 || (td->flags & 0x380) == 0x380))
            return 0;
        // An array of logic-like enums is simple even when deep is 0; arrays of other elements
        // need deep and a simple element.
        if (td_is_logic_like_enum(td->u.elem))
            return 1;
        return deep ? td_is_simple_value(td->u.elem, deep) : 0;
    case TD_RECORD: return td_is_packed(td);
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_REG:
    case TD_BIT:
    case TD_REAL:
    case TD_VL_ENUM:
    case TD_STRING:
    case TD_UNSIZED_VECTOR:
    case TD_SC_ENUM: return 1;
    // A character enum is refused unless it is a C type that td_is_sc_simple accepts.
    case TD_ENUM:
        if (td_is_c_type(td) && td_is_sc_simple(td))
            return 1;
        return !td_is_char_enum(td);
    case TD_ASSOC:
        if (deep && td_is_simple_value(pair_elem(td), deep))
            return td_is_packed_or_string(pair_key(td));
        return 0;
    case TD_QUEUE: return deep ? td_is_simple_value(td->u.elem, deep) : 0;
    default: return 0;
    }
}

int td_assoc_is_simple(const type_desc* td)
{
    // The element is always tested with deep set, so td_is_simple_container's own deep argument
    // has no effect on an associative array.
    if (!td)
        return 0;
    return td_is_simple_value(pair_elem(td), 1) && td_is_packed_or_string(pair_key(td));
}

int td_is_simple_container(const type_desc* td, int deep)
{
    if (!td)
        return 0;
    // C types and SystemC enums are decided here, before the switch, whatever their kind.
    if (td_is_c_type(td) || td->kind == TD_SC_ENUM)
        return td_is_sc_simple(td);
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: {
        const type_desc* e = td_element_type(td);
        // A packed array is a value rather than a container, so it is refused even if its elements
        // are simple.
        if (td_is_packed(td) || !e)
            return 0;
        return td_is_simple_value(e, deep);
    }
    case TD_ACCESS:
        // An access type is judged by the array it points to; pointing to another kind gives 0.
        return td->u.elem && td->u.elem->kind == TD_ARRAY ? td_is_simple_container(td->u.elem, deep) : 0;
    case TD_ASSOC: return td_assoc_is_simple(td);
    case TD_QUEUE: return td_is_simple_value(td->u.elem, deep);
    default: return 0;
    }
}

int td_members_same_width(const type_desc* td)
{
    uint32_t n = td_member_count(td);
    // Each member is compared with member 0, a missing type counting as width 0. Widths 8, 8, 4
    // fail at i = 2; with fewer than two members the loop is skipped and the answer is 1.
    for (uint32_t i = 1; i < n; ++i) {
        const type_desc* a = td->u.members[0].type;
        const type_desc* b = td->u.members[i].type;
        if ((a ? a->width : 0) != (b ? b->width : 0))
            return 0;
    }
    return 1;
}

int td_first_unpacked_member(const type_desc* td)
{
    // A member without a type counts as unpacked, so its index is returned. The result -1 means
    // that all members are packed or there are none.
    for (uint32_t i = 0; i < td_member_count(td); ++i)
        if (!td->u.members[i].type || !td_is_packed(td->u.members[i].type))
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------
// Constraint predicates
// ---------------------------------------------------------------------------------------
int td_is_fully_constrained(const type_desc* td)
{
    while (td && td->kind == TD_ARRAY) {
        // Direction 0 marks an array layer without a range, and one such layer at any level is
        // enough to fail.
        if (td->dir == 0)
            return 0;
        td = td->u.elem;
    }
    if (td && td->kind == TD_RECORD)
        return td_record_fully_constrained(td);
    return 1;
}

int td_record_fully_constrained(const type_desc* td)
{
    // Only array and record members can fail the test; scalars and members without a type are
    // passed over.
    for (uint32_t i = 0; i < td_member_count(td); ++i) {
        const type_desc* t = td->u.members[i].type;
        if (!t)
            continue;
        if (t->kind == TD_ARRAY && !td_is_fully_constrained(t))
            return 0;
        if (t->kind == TD_RECORD && !td_record_fully_constrained(t))
            return 0;
    }
    return 1;
}

// Not the negation of td_is_fully_constrained: an unconstrained array of constrained arrays gives
// 0 from both, and a plain scalar gives 1 from both.
int td_is_fully_unconstrained(const type_desc* td)
{
    while (td && td->kind == TD_ARRAY) {
        if (td->dir != 0)
            return 0;
        td = td->u.elem;
    }
    if (td && td->kind == TD_RECORD)
        return td_record_fully_unconstrained(td);
    return 1;
}

int td_record_fully_unconstrained(const type_desc* td)
{
    bool any = false;
    for (uint32_t i = 0; i < td_member_count(td); ++i) {
        const type_desc* t = td->u.members[i].type;
        if (!t || (t->kind != TD_ARRAY && t->kind != TD_RECORD))
            continue;
        if (!td_is_fully_unconstrained(t))
            return 0;
        // At least one array or record member must have been seen, so a record of scalars gives 0
        // rather than passing for lack of a counterexample.
        any = true;
    }
    return any;
}

int td_record_has_marked_field(const type_desc* td)
{
    for (uint32_t i = 0; i < td_member_count(td); ++i) {
        const type_desc* t = td->u.members[i].type;
        // The kind test relies on the numeric order of the kind constants, so renumbering them or
        // adding one below TD_TIME changes which members are examined.
        if (!t || td_is_verilog_type(t) || t->kind == TD_SC_ENUM || td_is_c_type(t) || t->kind > TD_TIME ||
            t->kind == TD_INTEGER)
            continue;
        if (t->sub_flags & 0x20)
            return 1;
        // Only nested records are entered. For an array member its own mark counts, not that of
        // its element.
        if (t->kind == TD_RECORD && td_record_has_marked_field(t))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Dynamic content
// ---------------------------------------------------------------------------------------
int td_contains_dynamic(const type_desc* td, int depth)
{
    if (td && td == g_memo.td && depth == g_memo.depth)
        return g_memo.answer;
    // Compute first and store afterwards: the nested calls write the memo too, and storing the
    // three fields together at the end leaves it consistent for the outermost type.
    int answer = contains_dynamic_uncached(td, depth);
    g_memo.td = td;
    g_memo.depth = depth;
    g_memo.answer = answer;
    return answer;
}

void td_contains_dynamic_forget(const type_desc* td)
{
    // Null clears the memo whatever it holds. Passing a nested type does not drop an answer held
    // for an outer type that contains it.
    if (!td || g_memo.td == td)
        g_memo = DynamicMemo{};
}

int td_contains_dynamic_any(const type_desc* td, int deep) { return td_contains_dynamic(td, deep ? -1 : 0); }

int td_refers_to_semaphore(const type_desc* td, int deep)
{
    return td_refers_to_class(td, "semaphore", deep ? -1 : 0);
}
int td_refers_to_process(const type_desc* td, int deep)
{
    return td_refers_to_class(td, "process", deep ? -1 : 0);
}
int td_refers_to_mailbox(const type_desc* td, int deep)
{
    return td_refers_to_class(td, "mailbox", deep ? -1 : 0);
}

int td_member_is_recordable(const td_member* m)
{
    return m && td_member_is_visible(m) && td_is_recordable(m->type, m->type, 0);
}
int td_member_is_recordable_deep(const td_member* m)
{
    return m && td_member_is_visible(m) && td_is_recordable(m->type, m->type, 1);
}
int td_type_is_recordable(const type_desc* td) { return td_is_recordable(td, td, 0); }

// Whether negative values and zero were meant to fit is unsettled; the rules are kept as
// they are, so zero and negative reals are refused.
int td_c_value_fits(const type_desc* td, uint64_t value)
{
    if (!td)
        return 0;
    auto hi = static_cast<uint32_t>(value >> 32), lo = static_cast<uint32_t>(value);
    // Both bits of 0x140 together accept any value, before size or kind is considered.
    if ((td->flags & 0x140) == 0x140)
        return 1;
    // The high half must be zero. With size 2, 65535 fits and 70000 does not; with size 4 the low
    // half cannot exceed its limit, so the high half alone decides.
    if (td->kind == TD_INTEGER && (td->size == 2 || td->size == 4))
        return hi == 0 && lo <= (td->size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
    if ((td->flags & 0x380) == 0x380)
        return hi == 0 && lo <= 255;
    if (td->kind == TD_REAL && (td->size == 4 || td->size == 8)) {
        double d;
        // The 64 bits hold a double even when the target has 4 bytes, and copying them
        // reinterprets the bits without converting the number. A value of 1e39 is then refused for
        // size 4 and accepted for size 8.
        std::memcpy(&d, &value, sizeof d);
        if (td->size == 4)
            return d >= 1.17549435e-38 && d <= 3.40282347e38;
        return d >= 2.2250738585072014e-308 && d <= 1.7976931348623157e308;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Element access
// ---------------------------------------------------------------------------------------
type_desc* td_element_type(const type_desc* td)
{
    if (!td)
        return nullptr;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_STRING_LIT:
    case TD_STRING: return td->u.elem;
    // A net has no element of its own to follow, so the built-in Verilog bit stands for it.
    case TD_NET: return td_builtin_verilog_bit();
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY: return const_cast<type_desc*>(pair_elem(td));
    default: return nullptr;
    }
}

namespace {
// Associative and sparse arrays keep their element in the pair record, the others directly in the
// union. Callers check TDP_ELEMENT first, since u.elem has no such meaning for other kinds.
const type_desc* next_in_chain(const type_desc* td)
{
    if (td->kind == TD_ASSOC || td->kind == TD_VL_SPARSE_ARRAY)
        return pair_elem(td);
    return td->u.elem;
}
const type_desc* innermost(const type_desc* td, uint32_t stop_flags)
{
    while (td && (td_kind_props(td->kind) & TDP_ELEMENT)) {
        if (stop_flags && td_any_flag(td, stop_flags))
            return td;
        const type_desc* next = next_in_chain(td);
        // A container without an element type is returned itself, so a non-null argument never
        // gives a null result.
        if (!next)
            return td;
        td = next;
    }
    return td;
}
}  // namespace

const type_desc* td_innermost_element(const type_desc* td) { return innermost(td, 0); }
// For an unpacked array of packed arrays this stops at the packed array, while
// td_innermost_element goes on to the element inside it.
const type_desc* td_element_base(const type_desc* td) { return innermost(td, TDF_PACKED | TDF_CHAIN_END); }
const type_desc* td_element_base_packed(const type_desc* td) { return innermost(td, TDF_PACKED); }

// Takes the first step before searching, so an array without an element type gives null here,
// where td_innermost_element returns the array itself.
const type_desc* td_base_element(const type_desc* td)
{
    if (!td)
        return nullptr;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_STRING_LIT:
    case TD_STRING: return td_innermost_element(td->u.elem);
    case TD_NET: return td_builtin_verilog_bit();
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY: return td_innermost_element(pair_elem(td));
    default: return td;
    }
}

const type_desc* td_innermost_container(const type_desc* td)
{
    if (!td)
        return nullptr;
    const type_desc* last = td;
    for (;;) {
        const type_desc* e = nullptr;
        switch (last->kind) {
        case TD_ARRAY:
        case TD_QUEUE:
            e = last->u.elem;
            // Which kinds are entered depends on the container: a queue inside an array is
            // followed, but one inside an associative array is not, and the associative array is
            // then the result.
            if (e &&
                (e->kind == TD_ARRAY || e->kind == TD_STRING || e->kind == TD_ASSOC || e->kind == TD_QUEUE)) {
                last = e;
                continue;
            }
            return last;
        case TD_ASSOC:
            e = pair_elem(last);
            if (e && (e->kind == TD_ARRAY || e->kind == TD_STRING)) {
                last = e;
                continue;
            }
            return last;
        case TD_VL_SPARSE_ARRAY:
            e = pair_elem(last);
            if (e && e->kind == TD_ARRAY) {
                last = e;
                continue;
            }
            return last;
        default: return last;
        }
    }
}

// *depth is both input and output: each step taken lowers it, and what remains tells the caller
// how many levels could not be followed.
const type_desc* td_element_at_depth(const type_desc* td, int* depth)
{
    if (!td || !depth)
        return td;
    if (*depth == 0) {
        if (td->kind == TD_ASSOC) {
            const type_desc* key = pair_key(td);
            // Even with no steps to take, an associative array keyed by TD_REF is replaced by its
            // element type.
            if (key && key->kind == TD_REF)
                return pair_elem(td);
        }
        return td;
    }
    const type_desc* t = td;
    while (*depth > 0) {
        if (!(td_kind_props(t->kind) & TDP_ELEMENT) || !next_in_chain(t)) {
            // A packed type that cannot be stepped into uses up one more level, and null reports
            // that no type describes that part. An unpacked type is returned with *depth still
            // above 0.
            if (td_is_packed(t)) {
                --*depth;
                return nullptr;
            }
            return t;
        }
        t = next_in_chain(t);
        --*depth;
    }
    return t;
}

int td_base_is_net_declared(const type_desc* td)
{
    // The flag is read from the element base, where the search stops at a packed or chain-end
    // layer, and not from the outer array layers.
    const type_desc* b = td_element_base(td);
    return b && td_flag(b, TDF_NET_DECLARED);
}
int td_is_marked_net(const type_desc* td)
{
    const type_desc* b = td_element_base(td);
    return b && b->kind == TD_NET && td_flag(b, TDF_MARKED_NET);
}
int td_base_is_packed(const type_desc* td)
{
    const type_desc* b = td_element_base(td);
    return b && td_any_flag(b, TDF_PACKED | TDF_SV_PACKED | TDF_SCALARED);
}
int td_base_is_net_like(const type_desc* td)
{
    const type_desc* b = td_element_base(td);
    return b && td_any_flag(b, TDF_SCALARED | TDF_NET_DECLARED);
}

int td_chain_has_flag10(const type_desc* td)
{
    while (td) {
        // Every layer is tested, including the outermost and the final one that has no element.
        if (td_flag(td, TDF_MARK10))
            return 1;
        if (!(td_kind_props(td->kind) & TDP_ELEMENT))
            return 0;
        td = next_in_chain(td);
    }
    return 0;
}

uintptr_t td_vinterface_data(const type_desc* td)
{
    // Gives 0 for a type that is not a virtual interface or has no word array. When the array
    // exists, it must hold at least three words.
    if (!td || td->kind != TD_VINTERFACE || !td->u.words)
        return 0;
    return reinterpret_cast<uintptr_t>(td->u.words[2]);
}

int64_t sv_container_size(const sv_container* value)
{
    // A container without storage or without a size operation is treated as empty.
    if (!value || !value->storage || !value->ops || !value->ops->size)
        return 0;
    return value->ops->size(value);
}

// ---------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------
int td_find_member(const type_desc* td, const char* name)
{
    if (!td || !name)
        return -1;
    // Searches backwards, so the highest index wins among equal names. The kind is not checked, so
    // td must be a type that has members.
    for (int i = static_cast<int>(td_owned_count(td)) - 1; i >= 0; --i)
        if (td->u.members[i].name && std::strcmp(td->u.members[i].name, name) == 0)
            return i;
    return -1;
}

int td_find_member_nocase(const type_desc* td, const char* name)
{
    if (!td || !name)
        return -1;
    // An exact match gets no preference: with members "Data" and "data" at 0 and 1, looking up
    // "Data" gives 1.
    for (int i = static_cast<int>(td_owned_count(td)) - 1; i >= 0; --i)
        if (td->u.members[i].name && strcasecmp(td->u.members[i].name, name) == 0)
            return i;
    return -1;
}

int td_enum_literal_index(const type_desc* td, const char* name)
{
    if (!td || !name || !td->u.literals)
        return -1;
    // The built-in character type needs exact case because 'a' and 'A' are separate literals. For
    // std_ulogic, 'x' finds 'X' at position 1.
    bool exact = td == td_builtin_character();
    for (int i = td->low.i; i <= td->high.i; ++i) {
        const char* lit = td->u.literals[i];
        if (lit && (exact ? std::strcmp(lit, name) == 0 : strcasecmp(lit, name) == 0))
            return i;
    }
    return -1;
}

int td_compare_ref_name(const type_desc* td, const char* name)
{
    const char* own = td && td->u.words ? static_cast<const char*>(td->u.words[0]) : nullptr;
    // A missing name on either side is compared as an empty string, so strcmp never receives null.
    // The result is its ordering, with 0 meaning equal.
    return std::strcmp(own ? own : "", name ? name : "");
}

int32_t td_mapped_enum_value(const type_desc* td, uint64_t value, type_desc** base_out)
{
    if (!td || td->kind != TD_MAPPED_ENUM || !td->u.p)
        return -1;
    auto* t = static_cast<const td_map_table*>(td->u.p);
    // Written before the search, so the base is delivered even when no entry matches. The early
    // return above leaves it untouched.
    if (base_out)
        *base_out = t->base;
    const td_map_node* n = t->first;
    for (int32_t i = 0; i < t->count; ++i, n = n->next) {
        // A list shorter than its count ends with -1 and does not fall back to the default
        // literal.
        if (!n)
            return -1;
        // The first matching entry wins. With mask 0xF0 and entry value 0x20, an input of 0x2A is
        // masked to 0x20 and matches.
        uint64_t masked = value & n->mask;
        // Both 32-bit halves must match.
        if (static_cast<uint32_t>(masked) == static_cast<uint32_t>(n->value) &&
            static_cast<uint32_t>(masked >> 32) == static_cast<uint32_t>(n->value >> 32))
            return n->literal;
    }
    return t->default_literal < 0 ? -1 : t->default_literal;
}

int td_member_is_visible(const td_member* m)
{
    // Either bit of 0x41000 hides the member, even when its name is visible.
    return m && td_name_is_visible(m->name) && !(m->flags & 0x41000);
}

int td_name_is_visible(const char* name) { return name && name[0] != '#' && name[0] != '<'; }

// Reference tests, the leaf walk, slice types and display predicates.
#include "types/type_desc.h"

#include "base/nopool.h"
#include "platform/env.h"
#include "types/zvx_alloc.h"

#include <cstdlib>
#include <cstring>

// Answers questions about type descriptors and builds a few small ones. The class handle tests
// feed td_is_recordable, which decides whether a value of a type can be recorded. td_walk_leaves
// carries a visitor and a running counter down through arrays and records, with
// td_leaf_count_visitor as one such visitor. The slice functions make new descriptors that point
// at the original element type. State shared between calls is the class name hook, behind each
// lookup by class name, and the built-in types created on first use.
const char* const td_reserved_assertion_literal = "Reserved for Assertion directives, don't use it";
const char* const td_reserved_replicator_literal = "Reserved for For-Replicators, don't use it";
const char* const td_reserved_func_cov_literal = "Reserved for Functional Coverage, don't use it";
const char* const td_reserved_sva_func_cov_literal = "Reserved for SVA Functional Coverage, don't use it";
const char* const td_reserved_immed_assert_literal = "Reserved for Immed Assertion directives, don't use it";
const char* const td_reserved_immed_cover_literal = "Reserved for Immed Cover directives, don't use it";
const char* const td_reserved_svassertion_literal = "Reserved for SVAssertion directives, don't use it";
const char* const td_reserved_vhdl_assert_literal = "Reserved for VHDL assert directives, don't use it";
const char* const td_reserved_cy_assert_literal = "Reserved for CY assert directives, don't use it";

namespace {

// Takes the first pointer-sized bytes of the declaration object as its name, so it suits only
// objects that begin with a name pointer. Others need a hook set through td_set_class_name_hook.
const char* default_class_name(const void* decl)
{
    const char* name;
    std::memcpy(&name, decl, sizeof name);
    return name;
}
td_class_name_fn g_class_name = default_class_name;

// Associative and sparse arrays keep their element type in a td_pair_rec behind u.p, not in
// u.elem. Calling this on another kind would misread the union.
const type_desc* pair_elem(const type_desc* td)
{
    return td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr;
}
const type_desc* pair_key(const type_desc* td)
{
    return td->u.p ? static_cast<const type_desc*>(static_cast<const td_pair_rec*>(td->u.p)->second)
                   : nullptr;
}

// Null means "not a named class reference" to the callers, whether the kind is wrong or the symbol
// is absent.
const char* class_name(const type_desc* td)
{
    if (!td || (td->kind != TD_REF && td->kind != TD_IREF) || !td->high.p)
        return nullptr;
    return g_class_name(td->high.p);
}

bool is_transaction_aggregate(int k)
{
    return k == TD_TR_ATTR || k == TD_TR_ATTR_PRV || k == TD_TR_FIBER || k == TD_TR_STREAM ||
           k == TD_TR_STREAM_ARRAY;
}

type_desc* new_desc() { return static_cast<type_desc*>(zvxAlloc(sizeof(type_desc))); }

}  // namespace

// A null argument restores the default, so the hook is never null and class_name can call it
// untested.
void td_set_class_name_hook(td_class_name_fn fn) { g_class_name = fn ? fn : default_class_name; }

// ---------------------------------------------------------------------------------------
// Class references
// ---------------------------------------------------------------------------------------
int td_is_mailbox_class(const type_desc* td)
{
    const char* name = class_name(td);
    if (!name)
        return 0;
    // The plain name is enough by itself. A name that only starts with "mailbox__" must also show
    // the four members below, so a user class that happens to share the prefix is not taken for a
    // mailbox.
    if (std::strcmp(name, "mailbox") == 0)
        return 1;
    if (std::strncmp(name, "mailbox__", 9) != 0)
        return 0;
    const type_desc* rec = td->u.rec_td;
    if (!rec || rec->kind != TD_RECORD)
        return 0;
    static const char* const kMembers[] = {"items", "maxItems", "read_awaiting", "write_awaiting"};
    uint32_t n = td_member_count(rec);
    // The four names must be adjacent and in this order, but may start anywhere. Writing i + 4 <=
    // n instead of i <= n - 4 avoids unsigned wrap-around when there are fewer than four members.
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        bool all = true;
        for (uint32_t j = 0; j < 4 && all; ++j) {
            const char* m = rec->u.members[i + j].name;
            all = m && std::strcmp(m, kMembers[j]) == 0;
        }
        if (all)
            return 1;
    }
    return 0;
}

int td_refers_to_class(const type_desc* td, const char* name, int depth)
{
    if (!td)
        return 0;
    if (td->kind == TD_REF || td->kind == TD_IREF) {
        const char* own = class_name(td);
        if (own && name && std::strcmp(own, name) == 0)
            return 1;
        // A mailbox handle matches whatever name was asked for. References are never followed into
        // their class, so self-referring classes cannot cause a loop.
        return td_is_mailbox_class(td);
    }
    // Each array or record level uses up one step, and depth 0 looks at the type itself only. A
    // negative depth never reaches 0, so it sets no limit.
    if (depth == 0)
        return 0;
    if (td->kind == TD_ARRAY)
        return td_refers_to_class(td->u.elem, name, depth - 1);
    if (td_kind_is_record_like(td->kind)) {
        for (uint32_t i = 0; i < td_member_count(td); ++i)
            if (td_refers_to_class(td->u.members[i].type, name, depth - 1))
                return 1;
    }
    return 0;
}

int td_is_handle_kind(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_EVENT:
    case TD_VINTERFACE:
    case TD_STRING: return 1;
    case TD_REF:
        if (td->sub_flags & 0x05)
            return 0;
        // The variable is looked up on each call, and its mere presence turns class handles off;
        // its value is not read.
        return plat_env_get("QZT_NO_CLASS_LOGGING") == nullptr;
    case TD_ARRAY:
        if (td_is_dynamic_array(td))
            return 0;
        // A fixed-size array answers as its element does, through any number of levels; dynamic
        // arrays have already been refused.
        return td_is_handle_kind(td->u.elem);
    default: return 0;
    }
}

int td_is_simple_key_kind(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_SCALAR:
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

int td_is_simple_element_kind(const type_desc* td)
{
    return td && (td_is_simple_key_kind(td) || td->kind == TD_ARRAY || td->kind == TD_RECORD);
}

int td_has_class_info(const type_desc* td)
{
    return td && (td->kind == TD_RECORD || td->kind == TD_REF || td->kind == TD_IREF) && td->high.p;
}

int td_is_dynamic_container(const type_desc* td)
{
    if (!td)
        return 0;
    if (td->kind == TD_QUEUE || td->kind == TD_ASSOC)
        return 1;
    // A dynamic array is judged by its element alone and does not fall through to the class test.
    if (td_is_dynamic_array(td))
        return td_is_simple_element_kind(td->u.elem);
    return td_has_class_info(td);
}

int td_is_recordable(const type_desc* td, const type_desc* context, int any_member)
{
    // Arrays and associative arrays are followed by looping on the element type; only record
    // members recurse. The context is the type whose nature may permit dynamic content, and it
    // stays the same while the loop descends.
    while (td) {
        if (td_refers_to_class(td, "semaphore", 0) || td_refers_to_class(td, "process", 0) ||
            td_refers_to_class(td, "mailbox", 0))
            return 0;
        // The calls above use depth 0 and do not see through an array, so the element is tested
        // separately.
        if (td->kind == TD_ARRAY && td->u.elem &&
            (td_refers_to_class(td->u.elem, "semaphore", 0) || td_refers_to_class(td->u.elem, "process", 0) ||
             td_refers_to_class(td->u.elem, "mailbox", 0)))
            return 0;
        // Handles are accepted before the dynamic-content checks, which could otherwise refuse
        // them.
        if (td_is_handle_kind(td) || td->kind == TD_ACCESS)
            return 1;
        if (td->kind == TD_ASSOC) {
            if (!td_is_simple_key_kind(pair_key(td)))
                return 0;
            // An associative array passes as its own context, or inside a context with class
            // information. Its element must then pass the remaining checks too.
            if (context != td && !td_has_class_info(context))
                return 0;
            td = pair_elem(td);
            continue;
        }
        // The queue decision is final here, without looping into the element. A queue that is its
        // own context meets the second condition by itself.
        if (td->kind == TD_QUEUE)
            return td_is_simple_element_kind(td->u.elem) && td_is_dynamic_container(context);
        if (td_contains_dynamic(td, -1)) {
            // Dynamic content is let through in two cases: a dynamic array within a dynamic
            // container, or a VHDL type carrying the mark, which records and other kinds store
            // differently.
            bool allowed = (td_is_dynamic_array(td) && td_is_dynamic_container(context)) ||
                           (td_is_vhdl_type(td) && (td->kind == TD_RECORD ? td_record_has_marked_field(td)
                                                                          : (td->sub_flags & 0x20)));
            if (!allowed)
                return 0;
        }
        if (td->kind == TD_ARRAY) {
            td = td->u.elem;
            continue;
        }
        if (td->kind == TD_RECORD && (td->sub_flags & 0x30) && !(td->sub_flags & 0x04))
            return 0;
        if (td->kind == TD_RECORD || is_transaction_aggregate(td->kind)) {
            uint32_t n = td_member_count(td);
            for (uint32_t i = 0; i < n; ++i) {
                const type_desc* mt = td->u.members[i].type;
                // Each member becomes its own context, so what the enclosing record would permit
                // does not carry over. With any_member set, one good member is enough; otherwise
                // one bad member refuses the record.
                int ok = td_is_recordable(mt, mt, any_member);
                if (any_member && ok)
                    return 1;
                if (!any_member && !ok)
                    return 0;
            }
            // A record without members is therefore recordable in the all-members mode and not in
            // the any-member mode.
            return any_member ? 0 : 1;
        }
        switch (td->kind) {
        case TD_FILE:
        case TD_VOID:
        case TD_CHANDLE:
        case TD_UNSET_TYPE: return 0;
        default: return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Leaf walk
// ---------------------------------------------------------------------------------------
void td_walk_leaves(const type_desc* td, td_leaf_visitor visitor, int64_t* counter)
{
    // A null type still reaches the visitor, so visitors have to accept null.
    if (!td) {
        visitor(td, counter);
        return;
    }
    // A packed type counts as one leaf whatever its inner structure, unless it is marked scalared,
    // in which case it is opened up like an unpacked one.
    bool packed = td_any_flag(td, TDF_PACKED | TDF_SV_PACKED) && !td_flag(td, TDF_SCALARED);
    if (packed || td->kind == TD_STRING || td_is_c_dynamic(td) || td->kind < 1 || td->kind > 45) {
        visitor(td, counter);
        return;
    }
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: {
        // The length is unknown from the type, so a dynamic array adds exactly one and is not
        // shown to the visitor.
        if (td_is_dynamic_array(td)) {
            ++*counter;
            return;
        }
        int64_t n = td_range_count(td);
        if (td->size == 0 || n == 0)
            return;
        // The element is walked once into a fresh counter and the result multiplied: 4 elements of
        // 5 leaves add 20. A visitor thus runs once per element type, not once per element, and
        // should do its work through the counter.
        int64_t sub = 0;
        td_walk_leaves(td->kind == TD_ARRAY ? td->u.elem : pair_elem(td), visitor, &sub);
        *counter += n * sub;
        return;
    }
    case TD_FILE: return;
    default: break;
    }
    if (td_kind_is_record_like(td->kind)) {
        bool class_info = td_has_class_info(td);
        uint32_t n = td_member_count(td);
        // For such an unpacked record one more entry, just past the counted members, is walked as
        // well, so the member array must hold it.
        if (td->kind == TD_RECORD && (td->sub_flags & 0x03) == 0x03 && !td_is_packed(td))
            ++n;
        bool untagged = td_is_untagged_union(td);
        int64_t acc = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const td_member* m = &td->u.members[i];
            if (class_info ? !td_member_is_recordable(m) : !td_member_is_visible(m))
                continue;
            int64_t sub = 0;
            td_walk_leaves(m->type, visitor, &sub);
            // Members of an untagged union share storage, so the largest counts: members of 3 and
            // 5 give 5, where a struct gives 8.
            acc = untagged ? (sub > acc ? sub : acc) : acc + sub;
        }
        *counter += acc;
        return;
    }
    visitor(td, counter);
}

void td_leaf_count_visitor(const type_desc* td, int64_t* counter)
{
    if (!td || td->kind == TD_FILE)
        return;
    bool packed = td_any_flag(td, TDF_PACKED | TDF_SV_PACKED);
    bool scalared = td_flag(td, TDF_SCALARED);
    if (!packed || scalared) {
        // Registers and unscalared enums count 32-bit words rounded up, so 33 bits give 2. Nets
        // and scalared enums count each bit, and other unpacked kinds count one.
        if (td->kind == TD_REG || (td->kind == TD_VL_ENUM && !scalared))
            *counter += (int64_t{td_bit_width(td)} + 31) / 32;
        else if (td->kind == TD_NET || td->kind == TD_VL_ENUM)
            *counter += td_bit_width(td);
        else
            *counter += 1;
        return;
    }
    // These packed types count whole bytes, doubled unless two-state: 12 bits give 2 bytes, or 4
    // for a four-state type. Other packed types fall to the word count below.
    if (td_flag(td, TDF_MARK10)) {
        int64_t bytes = (int64_t{td->width} + 7) / 8;
        *counter += td_is_two_state(td) ? bytes : 2 * bytes;
        return;
    }
    *counter += (int64_t{td_bit_width(td)} + 31) / 32;
}

int td_is_char_enum(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals)
        return 0;
    // Literals are indexed by position from low to high, both included. An empty range passes,
    // since no literal contradicts it.
    for (int i = td->low.i; i <= td->high.i; ++i)
        if (!td->u.literals[i] || td->u.literals[i][0] != '\'')
            return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Small constructors
// ---------------------------------------------------------------------------------------
void td_init_kind58(type_desc* td)
{
    // Only the fields named here are set; anything else in the descriptor, such as width, keeps
    // its earlier value.
    td->kind = TD_KIND58;
    td->sub_flags = 0;
    td->dir = 0;
    td->left.i64 = td->right.i64 = 0;
    td->size = 0;
    td->flags = 0x1;
}

void td_init_kind59_of_array(type_desc* td, type_desc* array, int no_up, int no_down, int set)
{
    td->kind = TD_KIND59;
    td->u.elem = array;
    // Bit 0x2 records that the array's element is itself of kind 59, so nesting can be seen
    // without following the pointer.
    td->flags = (array && array->u.elem && array->u.elem->kind == TD_KIND59) ? 0x3 : 0x1;
    // With set at zero, no_up and no_down have no effect.
    if (!set) {
        td->flags |= 0x64;
        return;
    }
    // An ascending or descending array gives one bit, and an unknown direction or null array gives
    // both. With dir 1, both sides allowed and no nesting, flags end as 0x1 | 0x8 | 0x10 | 0x40 =
    // 0x59.
    auto dir_bits = [&]() -> uint32_t {
        int d = array ? array->dir : 0;
        return d == 1 ? 0x40 : d == -1 ? 0x20 : 0x60;
    };
    if (!no_up)
        td->flags |= 0x8 | dir_bits();
    if (!no_down)
        td->flags |= 0x10 | dir_bits();
}

void td_init_kind59_of_record(type_desc* td, type_desc* record)
{
    td->kind = TD_KIND59;
    td->u.elem = record;
    td->flags = 0x1;
    if (record)
        for (uint32_t i = 0; i < td_member_count(record); ++i)
            if (record->u.members[i].type && record->u.members[i].type->kind == TD_KIND59)
                td->flags |= 0x2;
}

void** td_new_mapping_table(void* next, void* a, void* b, void* c)
{
    // The four pointers are stored as given, with the link to the next table in slot 0. The result
    // is null if allocation fails.
    auto** t = static_cast<void**>(nopool_malloc(4 * sizeof(void*)));
    if (t) {
        t[0] = next;
        t[1] = a;
        t[2] = b;
        t[3] = c;
    }
    return t;
}

void td_free_enum_literals(type_desc* td, int release_self, td_release_fn release)
{
    if (!td || td->kind != TD_ENUM || !release)
        return;
    td_free_literals(td->u.literals, td->right.i, release);
    // Clearing the pointer keeps a descriptor that outlives this call from pointing at released
    // literals.
    td->u.literals = nullptr;
    if (release_self) {
        // Must come before release, because it still needs the descriptor.
        td_contains_dynamic_forget(td);
        release(td);
    }
}

// A zero flag leaves the word as it is; it does not clear a lowest bit that is already set.
uintptr_t td_key_with_flag(uintptr_t word, int flag) { return word | (flag != 0 ? 1u : 0u); }

// ---------------------------------------------------------------------------------------
// Slice types and display predicates
// ---------------------------------------------------------------------------------------
type_desc* td_expr_element_type(const type_desc* td)
{
    if (!td)
        return nullptr;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_STRING: return td->u.elem;
    // Vector kinds store no element descriptor, so the shared built-in std_ulogic stands for one
    // bit.
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_UNSIZED_VECTOR: return td_builtin_std_ulogic();
    case TD_VL_SPARSE_ARRAY: return const_cast<type_desc*>(pair_elem(td));
    default: return nullptr;
    }
}

// Stricter than td_expr_element_type: queues and vector kinds give null here. The result is the
// descriptor's own element, not a copy.
type_desc* td_array_element(const type_desc* td)
{
    if (!td)
        return nullptr;
    if (td->kind == TD_ARRAY || td->kind == TD_STRING)
        return td->u.elem;
    if (td->kind == TD_VL_SPARSE_ARRAY)
        return const_cast<type_desc*>(pair_elem(td));
    return nullptr;
}

int32_t td_value_size(const type_desc* td) { return td ? td->size : 0; }

int32_t td_member_offset(const type_desc* td, int i)
{
    // Zero is returned for a bad index as well as for a member at the start, so callers who need
    // to tell them apart must check the index themselves.
    if (!td || i < 0 || static_cast<uint32_t>(i) >= td_member_count(td) || !td->u.members)
        return 0;
    return td->u.members[i].offset;
}

namespace {
bool sv_bit_like(const type_desc* td)
{
    return (td->flags & (TDF_NET_DECLARED | TDF_PACKED)) == (TDF_NET_DECLARED | TDF_PACKED) &&
           !(td->flags & TDF_CHAIN_END);
}
void set_slice_range(type_desc* s, int dir, int32_t a, int32_t b)
{
    s->dir = static_cast<int8_t>(dir);
    s->left.i = a;
    s->right.i = b;
    // Only dir 1 is ascending; every other value, 0 included, is treated as descending. Slice
    // [7:4] going down gets high 7 and low 4.
    if (dir == 1) {
        s->high.i = b;
        s->low.i = a;
    } else {
        s->high.i = a;
        s->low.i = b;
    }
}
int64_t slice_count(int dir, int32_t a, int32_t b)
{
    // The subtraction is done in 64 bits so extreme bounds cannot overflow. Ascending 4 to 7
    // counts 4, while ascending 7 to 4 gives -2 and is cut to 0, an empty slice.
    int64_t n = dir == 1 ? int64_t{b} - a + 1 : int64_t{a} - b + 1;
    return n > 0 ? n : 0;
}
}  // namespace

type_desc* td_new_slice_type(const type_desc* td, int32_t a, int32_t b, int unconstrained)
{
    if (!td)
        return nullptr;
    int k = td->kind;
    bool array_like = k == TD_ARRAY || k == TD_VL_SPARSE_ARRAY || k == TD_STRING;
    if (!array_like && k != TD_NET && k != TD_REG && !sv_bit_like(td))
        return nullptr;
    const type_desc* elem = array_like ? (k == TD_VL_SPARSE_ARRAY ? pair_elem(td) : td->u.elem) : nullptr;
    // Vector kinds count one size unit per bit; arrays use their element's size, so [7:4] over
    // elements of size 4 has size 16.
    int64_t esize = array_like ? (elem ? elem->size : 1) : 1;
    type_desc* s = new_desc();
    if (!s)
        return nullptr;
    // A slice of a sparse array or string becomes an ordinary array, with its element moved from
    // the pair record to u.elem where needed.
    s->kind = static_cast<int16_t>((k == TD_VL_SPARSE_ARRAY || k == TD_STRING) ? TD_ARRAY : k);
    s->flags = td->flags & ~uint32_t{TDF_SIGNED};
    set_slice_range(s, td->dir, a, b);
    s->size = unconstrained ? 0 : static_cast<int32_t>(slice_count(td->dir, a, b) * esize);
    if (array_like)
        s->u.elem = const_cast<type_desc*>(elem);
    // The width is computed from the new descriptor, so its kind, range and element have to be in
    // place first.
    s->width = td_bit_width(s);
    return s;
}

type_desc* td_new_std_ulogic_slice(const type_desc* td, int32_t a, int32_t b)
{
    if (!td)
        return nullptr;
    int k = td->kind;
    if (k != TD_ARRAY && k != TD_NET && k != TD_VL_SPARSE_ARRAY && k != TD_STRING && k != TD_REG &&
        k != TD_BIT && !sv_bit_like(td))
        return nullptr;
    type_desc* s = td_new_std_ulogic_vector(static_cast<int32_t>(slice_count(td->dir, a, b)));
    if (!s)
        return nullptr;
    // The vector is made from a count alone, so its bounds are replaced with the requested ones,
    // keeping the source's direction.
    set_slice_range(s, td->dir, a, b);
    s->width = td_bit_width(s);
    return s;
}

type_desc* td_std_ulogic_slice_of(const type_desc* td)
{
    if (!td || td->kind != TD_ARRAY)
        return nullptr;
    return td_new_std_ulogic_slice(td, td->left.i, td->right.i);
}

int td_is_composite(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ENUM: {
        if (!td->u.literals || td->right.i < 0)
            return 0;
        const char* last = td->u.literals[td->right.i];
        // The last literal is compared by address, not by text. An enum qualifies only if it
        // points at these very constants, so copying the string would break the match.
        return last == td_reserved_assertion_literal || last == td_reserved_replicator_literal;
    }
    case TD_ARRAY:
        if (td->size != 0 && !td_is_c_dynamic(td))
            return 1;
        // An array of size zero, or a C dynamic one, still counts when it is a VHDL type without a
        // direction.
        return td->dir == 0 && td_is_vhdl_type(td);
    case TD_RECORD:
    case TD_INTERFACE:
    case TD_ASSOC:
    case TD_REF:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
    case TD_IREF:
    case TD_UNSIZED_VECTOR: return 1;
    case TD_ACCESS: {
        if (td_is_c_type(td))
            return 0;
        auto* designated = static_cast<const type_desc*>(td->left.p);
        if (!designated || !designated->high.p)
            return 0;
        auto* obj = static_cast<const unsigned char*>(designated->high.p);
        // Reads one byte ten pointers into the object behind high.p, which is offset 80 with
        // 8-byte pointers. The test depends on that object's layout and must change with it.
        return (obj[10 * sizeof(void*)] & 0x08) ? 1 : 0;
    }
    case TD_REG:
    case TD_NET:
    case TD_BIT: return td_flag(td, TDF_PACKED_RANGE);
    default: return 0;
    }
}

int td_is_array_composite(const type_desc* td)
{
    // Starts from td_is_composite, so a kind added there counts as array-like here too unless it
    // is also listed below.
    if (!td_is_composite(td))
        return 0;
    switch (td->kind) {
    case TD_RECORD:
    case TD_INTERFACE:
    case TD_REF:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_IREF: return 0;
    default: return 1;
    }
}

int td_pred_false(const type_desc*) { return 0; }

int td_storage_kind(const type_desc* td)
{
    if (!td)
        return TD_EVENT;
    // Packed types are reduced to a bit or register kind by their number of states, whatever their
    // declared kind; scalared ones keep their own.
    if (td_any_flag(td, TDF_PACKED | TDF_SV_PACKED) && !td_flag(td, TDF_SCALARED))
        return td_is_two_state(td) ? TD_BIT : TD_REG;
    return td->kind;
}

namespace {
const char* const kCompareLiterals[] = {"match", "diff", "diff-ignore", "diff-anno", "diff-instant"};
}

type_desc* td_builtin_compare_enum()
{
    // Built once on the first call and shared by all callers, who must not release it.
    static type_desc e = [] {
        type_desc t{};
        td_init_enum(&t, 0, 1, 0, 4, 1, const_cast<const char**>(kCompareLiterals));
        return t;
    }();
    return &e;
}

int td_is_compare_enum(const type_desc* td)
{
    if (!td)
        return 0;
    const type_desc* ref = td_builtin_compare_enum();
    if (td == ref)
        return 1;
    if (td->kind != TD_ENUM || td->dir != ref->dir || td->left.i != ref->left.i ||
        td->right.i != ref->right.i || !td->u.literals)
        return 0;
    // The text is compared, so an equal enum with its own copies of the literals matches too. The
    // bounds check above ensures the indexes 0 to 4 fit.
    for (int i = 0; i <= 4; ++i)
        if (!td->u.literals[i] || std::strcmp(td->u.literals[i], kCompareLiterals[i]) != 0)
            return 0;
    return 1;
}

type_desc* td_builtin_event()
{
    static type_desc* ev = nullptr;
    // If allocation fails the pointer stays null and the next call tries again; once made, the
    // same descriptor is returned every time.
    if (!ev) {
        ev = new_desc();
        if (ev) {
            ev->kind = TD_EVENT;
            ev->size = 8;
        }
    }
    return ev;
}

void** td_new_pair(void* word)
{
    auto** p = static_cast<void**>(zvxAlloc(2 * sizeof(void*)));
    if (p)
        p[0] = word;
    return p;
}

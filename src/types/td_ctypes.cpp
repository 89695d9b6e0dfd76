// C, C++ and SystemC type descriptors.
#include "types/td_ctypes.h"

#include "base/nopool.h"
#include "types/tr_types.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Builds type descriptors for C, C++ and SystemC types from numeric codes, and tests, copies, lays
// out and frees them. A constant table gives a code its kind, size, flags and direction, and the
// constructors add bounds, members or literals. The mode in g_mode changes the flags taken from
// the table, so it has to be set before descriptors are built. A few enumerations exist once as
// function-local statics; they are recognised first by address, and td_free must leave them alone.
// Record layout runs after the members are in place, because it works from their sizes and
// alignments.
struct CTypeEntry {
    int16_t kind;
    int32_t size;
    uint32_t flags;
    int8_t dir;
};

// Valid codes are 0 to 53. A new higher code needs a larger count here as well as a row in
// make_table.
constexpr int kCodes = 54;

constexpr std::array<CTypeEntry, kCodes> make_table()
{
    // Value-initialised, so a code without a row, such as 11, 32 or 33, reads as kind 0, size 0
    // and no flags.
    std::array<CTypeEntry, kCodes> t{};
    t[10] = {TD_SC_ENUM, 4, 0, 1};
    t[12] = {TD_INTEGER, 1, 0x281, 0};
    t[13] = {TD_INTEGER, 1, 0x241, 0};
    t[14] = {TD_INTEGER, 2, 0x81, 0};
    t[16] = {TD_INTEGER, 4, 0x81, 0};
    t[18] = {TD_INTEGER, 4, 0x81, 0};
    t[20] = {TD_INTEGER, 8, 0x81, 0};
    t[15] = {TD_INTEGER, 2, 0x41, 0};
    t[17] = {TD_INTEGER, 4, 0x41, 0};
    t[19] = {TD_INTEGER, 4, 0x41, 0};
    t[21] = {TD_INTEGER, 8, 0x41, 0};
    t[22] = {TD_REAL, 4, 0, 0};
    t[23] = {TD_REAL, 8, 0, 0};
    t[24] = {TD_REAL, 16, 0, 0};
    t[25] = {TD_ACCESS, 0, 0, 0};
    t[26] = {TD_ARRAY, 0, 0, 1};
    t[27] = {TD_RECORD, 0, 0, 0};
    t[28] = {TD_RECORD, 0, 0, 0};
    t[29] = {TD_RECORD, 0, 0x81, 0};
    // Codes in one group get identical rows. The vector and fixed-point constructors set a
    // sub-flag on 49 to 52 to keep them distinct from the others.
    for (int c : {34, 36, 38, 49})
        t[c] = {TD_ARRAY, 0, 0x181, -1};
    for (int c : {35, 37, 39, 50})
        t[c] = {TD_ARRAY, 0, 0x141, -1};
    for (int c : {40, 42, 44, 46, 51})
        t[c] = {TD_ARRAY, 0, 0x381, -1};
    for (int c : {41, 43, 45, 47, 52})
        t[c] = {TD_ARRAY, 0, 0x341, -1};
    t[48] = {TD_ARRAY, 0, 0x1101, -1};
    t[53] = {TD_C_STRING, TD_DYN_BUFFER_SIZE, 0x101, 0};
    return t;
}
constexpr std::array<CTypeEntry, kCodes> kTable = make_table();

int g_mode = 2;

CTypeEntry entry(int code)
{
    // A code outside the table yields a zero entry instead of an out-of-bounds read, so callers
    // need no range check of their own.
    return (code >= 0 && code < kCodes) ? kTable[static_cast<size_t>(code)] : CTypeEntry{};
}

type_desc* blank() { return static_cast<type_desc*>(nopool_malloc(sizeof(type_desc))); }

const char* const kScBit[] = {"'0'", "'1'"};
const char* const kScLogic[] = {"'0'", "'1'", "'Z'", "'X'"};
const char* const kBool[] = {"false", "true"};
const char* const kLock[] = {"locked", "unlocked"};
// Six pairs, matching the bound of 6 set in td_sc_event_type; change both together.
td_pair kEventPairs[] = {{"INACTIVE", 0},  {"TRIGGER_INACTIVE", 1},  {"CANCEL_INACTIVE", 2},
                         {"SCHEDULED", 3}, {"TRIGGER_SCHEDULED", 4}, {"CANCEL_SCHEDULED", 5}};

// right is the index of the last literal, not the count: two literals need 1, four need 3. The
// literal array is used in place, so these descriptors must never have their names freed.
type_desc make_shared_enum(const char* const* lits, int32_t right)
{
    type_desc t{};
    td_init_enum(&t, 0x101, 1, 0, right, 1, const_cast<const char**>(lits));
    return t;
}

// Recognises an enumeration by its contents, so one built separately with the same literals also
// matches. With need_c set, an enumeration of '0' and '1' that is not a C type is refused.
bool literals_match(const type_desc* td, const char* const* lits, int32_t right, bool need_c)
{
    if (!td || td->kind != TD_ENUM || td->right.i != right || td->left.i != 0 || !td->u.literals)
        return false;
    if (need_c && !td_is_c_type(td))
        return false;
    // The bound is inclusive because right is the last index; the earlier test of right and left
    // ensures both lists have the same length.
    for (int32_t i = 0; i <= right; ++i)
        if (!td->u.literals[i] || std::strcmp(td->u.literals[i], lits[i]) != 0)
            return false;
    return true;
}

// Compares addresses, not contents. A new static descriptor must be added here, or td_free would
// hand static storage to nopool_free.
bool is_shared(const type_desc* td)
{
    return td == td_sc_bit_type() || td == td_sc_logic_type() || td == td_c_bool_type() ||
           td == td_lock_state_type() || td == td_sc_event_type() || td == td_builtin_tr_state() ||
           td_is_builtin(td);
}

// Duplicates the names along with the array, so the copy can be freed without touching the source.
// A null source or a count of zero or less gives null.
td_pair* copy_pairs(const td_pair* pairs, int32_t count)
{
    if (!pairs || count <= 0)
        return nullptr;
    auto* out = static_cast<td_pair*>(nopool_malloc(sizeof(td_pair) * static_cast<size_t>(count)));
    if (!out)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        out[i].name = nopool_strdup(pairs[i].name);
        out[i].value = pairs[i].value;
    }
    return out;
}

// Rounds x up to a multiple of a: 13 with a = 8 gives 20 / 8 * 8 = 16, and 16 stays 16. An
// alignment of 0 or 1 returns x unchanged, which also avoids dividing by zero.
int32_t round_up(int32_t x, int32_t a) { return a > 1 ? (x + a - 1) / a * a : x; }

}  // namespace

// Affects flags computed from now on; descriptors already built keep theirs.
void td_set_c_type_mode(int mode) { g_mode = mode; }

uint32_t td_c_type_flags(int code)
{
    uint32_t f = entry(code).flags;
    // In mode 2, code 14 goes from 0x81 to 0x181, and code 29 likewise, which is the pattern
    // td_c_layout tests to lay out a union.
    return g_mode == 2 ? f | 0x101 : f;
}

// Fills just the four fields held in the table. Bounds and the u member are left as they were, so
// the caller sets them where the kind needs them.
void td_init_c_basic_type(type_desc* td, int code)
{
    CTypeEntry e = entry(code);
    td->kind = e.kind;
    td->size = e.size;
    td->flags = td_c_type_flags(code);
    td->dir = e.dir;
}

type_desc* td_new_blank() { return blank(); }

type_desc* td_new_c_basic_type(int code)
{
    // Code 11 has no table row; the caller gets the shared descriptor and must not modify it.
    if (code == 11)
        return td_c_bool_type();
    type_desc* td = blank();
    if (td)
        td_init_c_basic_type(td, code);
    return td;
}

type_desc* td_new_c_array_type(int32_t size, int use_size, int32_t count, uint32_t extra_flags,
                               type_desc* elem)
{
    type_desc* td = blank();
    if (!td)
        return nullptr;
    // The bounds ascend from 0, so a count of 10 gives 0 to 9.
    td_init_array(td, td_c_type_flags(26) | extra_flags, 0, count - 1, 1, elem);
    // Applied after td_init_array so that the caller's size is the one that remains.
    if (use_size)
        td->size = size;
    return td;
}

type_desc* td_new_c_record_type(int code, int32_t size, uint32_t extra_flags, int keep_offsets,
                                const td_c_member_node* members)
{
    // The list is walked once to count, so the members can go into a single block, and again to
    // fill it.
    uint32_t n = 0;
    for (const td_c_member_node* m = members; m; m = m->next)
        ++n;
    type_desc* td = blank();
    if (!td)
        return nullptr;
    CTypeEntry e = entry(code);
    td->kind = e.kind;
    td->dir = e.dir;
    td->size = size;
    td->flags = extra_flags | td_c_type_flags(code);
    td->low.i64 = 0;
    // Both count words get n, since every entry made here belongs to this record.
    td->left.w[0] = td->left.w[1] = n;
    if (n) {
        td->u.members = static_cast<td_member*>(nopool_malloc(sizeof(td_member) * n));
        if (!td->u.members) {
            // Nothing else refers to the descriptor yet, so it is released here before failing.
            nopool_free(td);
            return nullptr;
        }
    }
    uint32_t i = 0;
    for (const td_c_member_node* m = members; m; m = m->next, ++i) {
        td_member& dst = td->u.members[i];
        dst.name = nopool_strdup(m->name);
        dst.offset = m->offset;
        // td_c_layout writes sizes and offsets into member types too. Marked C types are therefore
        // deep-copied before a layout, while with keep_offsets no layout runs and the given types
        // are used directly.
        dst.type = keep_offsets ? m->type : td_copy_c_type(m->type, 1, 1);
    }
    // Must follow the loop, because padding depends on the alignment of the following member. It
    // overwrites the offsets taken from the list.
    if (!keep_offsets)
        td_c_layout(td);
    return td;
}

type_desc* td_new_c_enum_type(const td_c_enumerator* list)
{
    int32_t n = 0;
    for (const td_c_enumerator* e = list; e; e = e->next)
        ++n;
    if (n == 0)
        return nullptr;
    type_desc* td = blank();
    if (!td)
        return nullptr;
    auto* pairs = static_cast<td_pair*>(nopool_malloc(sizeof(td_pair) * static_cast<size_t>(n)));
    int32_t i = 0;
    // If the pair block could not be allocated the loop is skipped and u.p stays null, which
    // td_free and copy_pairs both check for.
    for (const td_c_enumerator* e = list; e && pairs; e = e->next, ++i) {
        pairs[i].name = nopool_strdup(e->name);
        pairs[i].value = e->value;
    }
    td_init_c_basic_type(td, 10);
    td->u.p = pairs;
    td->left.i = 31;
    td->high.i = 31;
    // Holds the number of pairs, not the last index: three enumerators give 3. Copying and freeing
    // use it directly as their loop bound.
    td->right.i = n;
    td->low.i = 0;
    return td;
}

type_desc* td_new_c_pointer_type()
{
    type_desc* td = blank();
    if (!td)
        return nullptr;
    // Run first, since the flags and size below replace whatever it sets; the table's size for
    // code 25 is 0.
    td_init_access(td, nullptr);
    td->flags = td_c_type_flags(25);
    // A C pointer value is this machine's pointer.
    td->size = static_cast<int32_t>(sizeof(void*));
    return td;
}

type_desc* td_new_c_string_type()
{
    type_desc* td = blank();
    if (!td)
        return nullptr;
    // The value is the dynamic buffer record that holds the text.
    td_init_c_basic_type(td, 53);
    return td;
}

type_desc* td_sc_enum_type(int code)
{
    if (code == 30)
        return td_sc_bit_type();
    if (code == 31)
        return td_sc_logic_type();
    return nullptr;
}

type_desc* td_new_sc_vector_type(int32_t length, int code)
{
    type_desc* elem;
    // Codes 32 and 33 are accepted though they have no row, so their flags come from the mode
    // alone.
    if (code == 32 || (code >= 34 && code <= 39) || code == 49 || code == 50)
        elem = td_sc_bit_type();
    else if (code == 33)
        elem = td_sc_logic_type();
    else
        return nullptr;
    type_desc* td = blank();
    if (!td)
        return nullptr;
    // Bounds descend to 0: a length of 8 gives 7 down to 0.
    td_init_array(td, td_c_type_flags(code), length - 1, 0, -1, elem);
    // Codes 49 and 50 share their rows with 34 and 35; this bit is what tells the results apart.
    if (code == 49 || code == 50)
        td->sub_flags |= 0x01;
    return td;
}

type_desc* td_new_sc_fixed_type(int code, int32_t total_bits, int32_t integer_bits)
{
    type_desc* td = blank();
    if (!td)
        return nullptr;
    // The right bound goes negative for fraction bits: 8 bits in total with 3 integer bits gives 2
    // down to -5, which is 8 elements.
    td_init_array(td, td_c_type_flags(code), integer_bits - 1, integer_bits - total_bits, -1,
                  td_sc_bit_type());
    if (code == 51 || code == 52)
        td->sub_flags |= 0x01;
    return td;
}

type_desc* td_new_sc_special_type(int code, int32_t length)
{
    if (code == 100)
        return td_sc_event_type();
    if (code == 101)
        return td_lock_state_type();
    if (code != 48)
        return nullptr;
    type_desc* elem = td_new_c_basic_type(13);
    type_desc* td = blank();
    // One test covers both allocations, so whichever succeeded is released when the other fails.
    if (!td || !elem) {
        nopool_free(td);
        nopool_free(elem);
        return nullptr;
    }
    // These flags already include 0x101, so the mode makes no difference. They also make
    // td_is_simple_element_array reject the array.
    td_init_array(td, 0x1101, 0, length - 1, 1, elem);
    return td;
}

// count goes into the upper bound as it is, as in td_new_c_enum_type. The pairs are stored without
// copying, and td_free would release the array and its names, so a static table must not reach it
// this way.
void td_init_c_enum(type_desc* td, uint32_t flags, td_pair* pairs, int32_t count)
{
    td->kind = TD_SC_ENUM;
    td->dir = 1;
    td->size = 4;
    td->flags = flags | 0x1;
    td->right.i = td->high.i = count;
    td->left.i = td->low.i = 0;
    td->u.p = pairs;
}

// ---------------------------------------------------------------------------------------
type_desc* td_sc_bit_type()
{
    // Built on the first call and kept at one address for the whole run, which is what makes the
    // pointer comparisons in the predicates and in is_shared work. The other shared types follow
    // the same pattern.
    static type_desc t = make_shared_enum(kScBit, 1);
    return &t;
}
type_desc* td_sc_logic_type()
{
    static type_desc t = make_shared_enum(kScLogic, 3);
    return &t;
}
type_desc* td_c_bool_type()
{
    static type_desc t = make_shared_enum(kBool, 1);
    return &t;
}
type_desc* td_lock_state_type()
{
    static type_desc t = make_shared_enum(kLock, 1);
    return &t;
}
type_desc* td_sc_event_type()
{
    static type_desc t = [] {
        type_desc e{};
        e.kind = TD_SC_EVENT;
        e.size = 4;
        e.dir = 1;
        e.flags = 0x101;
        e.left.i = e.low.i = 0;
        e.right.i = e.high.i = 6;
        e.u.p = kEventPairs;
        return e;
    }();
    return &t;
}

int td_is_sc_bit(const type_desc* td)
{
    return td == td_sc_bit_type() || literals_match(td, kScBit, 1, true);
}
int td_is_sc_logic(const type_desc* td)
{
    return td == td_sc_logic_type() || literals_match(td, kScLogic, 3, true);
}
int td_is_lock_state(const type_desc* td)
{
    return td == td_lock_state_type() || literals_match(td, kLock, 1, true);
}
int td_is_c_bool(const type_desc* td)
{
    // Unlike the other three literal tests, this one also accepts a false/true enumeration that is
    // not marked as a C type.
    return td == td_c_bool_type() || literals_match(td, kBool, 1, false);
}
int td_is_sc_event(const type_desc* td)
{
    return td && (td == td_sc_event_type() || td_equal(td, td_sc_event_type(), 1));
}

int td_is_sc_simple(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_SC_ENUM:
    case TD_INTEGER:
    case TD_REAL: return 1;
    case TD_ENUM: return td_is_sc_bit(td) || td_is_sc_logic(td) || td_is_c_bool(td) || td_is_lock_state(td);
    case TD_ARRAY: return td_is_simple_element_array(td);
    default: return 0;
    }
}

int td_is_simple_element_array(const type_desc* td)
{
    if (!td || td->kind != TD_ARRAY)
        return 0;
    // All bits of a mask must be present to exclude the array; 0x1000 without 0x101 does not.
    if ((td->flags & 0x1101) == 0x1101 || (td->flags & 0x2101) == 0x2101)
        return 0;
    return td_is_simple_value(td->u.elem, 1);
}

int td_is_vector_array(const type_desc* td)
{
    return td && td->kind == TD_ARRAY && td->u.elem && td->u.elem->kind != TD_ENUM;
}

const type_desc* td_array_vector_base(const type_desc* td)
{
    if (!td || td->kind != TD_ARRAY)
        return nullptr;
    if (td->u.elem && td->u.elem->kind == TD_ENUM)
        return nullptr;
    const type_desc* t = td->u.elem;
    // Descends until the element is an enumeration and returns that innermost array: an array of
    // arrays of sc_bit yields the inner array. An array of integers yields the integer type, and a
    // missing element yields null.
    while (t && t->kind == TD_ARRAY) {
        if (t->u.elem && t->u.elem->kind == TD_ENUM)
            return t;
        t = t->u.elem;
    }
    return t;
}

// ---------------------------------------------------------------------------------------
type_desc* td_copy_c_type(const type_desc* td, int only_marked, int deep)
{
    if (!td)
        return nullptr;
    // An unmarked type comes back as the same pointer, so the result may be the input itself and
    // callers cannot assume they own a fresh descriptor.
    if (only_marked && !((td->flags & 0x901) == 0x901 && td_is_c_type(td)))
        return const_cast<type_desc*>(td);
    if (td == td_builtin_tr_state())
        return const_cast<type_desc*>(td);
    type_desc* c = blank();
    if (!c)
        return nullptr;
    *c = *td;
    // The structure assignment copied the pointers as well. The branches below replace them, so
    // that freeing the copy does not release the source's tables; a shallow copy still shares
    // element and member types.
    if (td->kind == TD_ARRAY) {
        if (deep)
            c->u.elem = td_copy_c_type(td->u.elem, only_marked, deep);
    } else if (td_kind_is_record_like(td->kind)) {
        uint32_t n = td_member_count(td);
        c->u.members = n ? static_cast<td_member*>(nopool_malloc(sizeof(td_member) * n)) : nullptr;
        c->left.w[1] = n;  // the copy owns every entry it made
        for (uint32_t i = 0; i < n && c->u.members; ++i) {
            const td_member& s = td->u.members[i];
            td_member& d = c->u.members[i];
            d = s;
            d.name = nopool_strdup(s.name);
            if (deep)
                d.type = td_copy_c_type(s.type, only_marked, deep);
        }
    } else if (td->kind == TD_ENUM) {
        // For a plain enumeration right is the last index, so one is added: 3 means four literals.
        // The pair-based kinds below pass right unchanged because there it is already the count.
        int32_t n = td->right.i + 1;
        auto** lits = n > 0 ? static_cast<const char**>(nopool_malloc(sizeof(char*) * static_cast<size_t>(n)))
                            : nullptr;
        for (int32_t i = 0; i < n && lits; ++i)
            lits[i] = td->u.literals ? nopool_strdup(td->u.literals[i]) : nullptr;
        c->u.literals = lits;
    } else if (td->kind == TD_TR_ENUM || td->kind == TD_SC_ENUM) {
        c->u.p = copy_pairs(static_cast<const td_pair*>(td->u.p), td->right.i);
    }
    return c;
}

int32_t td_c_alignment(const type_desc* td)
{
    if (!td)
        return 1;
    switch (td->kind) {
    case TD_ARRAY: return td_c_alignment(td->u.elem);
    case TD_RECORD:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: {
        // A record without members returns 0, which is why td_c_layout clamps alignments to at
        // least 1.
        int32_t a = 0;
        for (uint32_t i = 0; i < td_member_count(td); ++i)
            a = std::max(a, td_c_alignment(td->u.members[i].type));
        return a;
    }
    case TD_ENUM:
    case TD_INTEGER:
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_TR_ATTR:
    case TD_SC_ENUM:
    case TD_SC_EVENT:
        switch (td->size) {
        case 1: return 1;
        case 2: return 2;
        case 8: return 8;
        // Any other size, including 0, is treated as 4.
        default: return 4;
        }
    case TD_FLOAT:
    case TD_REAL:
        // long double is 16 bytes aligned to 16 on x86_64.
        return td->size == 4 ? 4 : td->size == 16 ? 16 : 8;
    case TD_ACCESS: return static_cast<int32_t>(alignof(void*));
    // The dynamic buffer record that holds the text starts with a pointer.
    case TD_C_STRING: return static_cast<int32_t>(alignof(void*));
    default: return 1;
    }
}

void td_c_layout(type_desc* td)
{
    if (!td)
        return;
    if (td->kind == TD_ARRAY) {
        // The element goes first, since the array's size is computed from the element's size.
        td_c_layout(td->u.elem);
        if (td_contains_dynamic(td, -1) || td_is_c_dynamic(td))
            return;
        // Counted from the bounds: before layout the size may still be 0.
        int64_t count = int64_t{td->high.i} - td->low.i + 1;
        // Bounds 0 to 9 over a 4-byte element give 40. A missing element or empty range gives 0.
        td->size = (td->u.elem && count > 0) ? static_cast<int32_t>(count * td->u.elem->size) : 0;
        return;
    }
    if (!td_kind_is_record_like(td->kind))
        return;
    uint32_t n = td_member_count(td);
    td_member* m = td->u.members;
    // Nested types need their final sizes before any offset here can be computed.
    for (uint32_t i = 0; i < n; ++i)
        td_c_layout(m[i].type);
    // Seeded from the first member because the structure loop below only looks at the alignment of
    // the next one.
    int32_t max_align = n ? std::max(1, td_c_alignment(m[0].type)) : 1;
    // A union: each member sits at offset 0 and the largest decides the size. A 5-byte character
    // array beside a 4-byte integer gives 5, rounded up to 8.
    if ((td->flags & 0x181) == 0x181) {
        int32_t size = 0;
        for (uint32_t i = 0; i < n; ++i) {
            m[i].offset = 0;
            size = std::max(size, m[i].type ? m[i].type->size : 0);
            max_align = std::max(max_align, td_c_alignment(m[i].type));
        }
        // Rounded up to the union's alignment, as the C compiler does.
        td->size = round_up(size, max_align);
        return;
    }
    // Each end is rounded to the next member's alignment, and the last end to the largest
    // alignment. For sizes 1, 4 and 1 with matching alignments, the offsets are 0, 4 and 8, and
    // the end at 9 becomes a size of 12.
    int32_t offset = 0;
    for (uint32_t i = 0; i < n; ++i) {
        m[i].offset = offset;
        int32_t end = offset + (m[i].type ? m[i].type->size : 0);
        int32_t next_align;
        if (i + 1 < n) {
            next_align = std::max(1, td_c_alignment(m[i + 1].type));
            max_align = std::max(max_align, next_align);
        } else {
            next_align = max_align;
        }
        offset = round_up(end, next_align);
    }
    td->size = offset;
}

void td_free(type_desc* td)
{
    if (!td)
        return;
    // Has to come before the kind tests, which would otherwise free static pairs or the descriptor
    // itself.
    if (is_shared(td))
        return;
    if (td_kind_is_record_like(td->kind)) {
        // Releases names for owned entries only. Member types are not freed, as other descriptors
        // may refer to them.
        for (uint32_t i = 0; i < td_owned_count(td) && td->u.members; ++i)
            nopool_free(const_cast<char*>(td->u.members[i].name));
        nopool_free(td->u.members);
    } else if (td->kind == TD_TR_ENUM || td->kind == TD_SC_ENUM) {
        auto* pairs = static_cast<td_pair*>(td->u.p);
        for (int32_t i = 0; i < td->right.i && pairs; ++i)
            nopool_free(const_cast<char*>(pairs[i].name));
        nopool_free(pairs);
    } else if (td_is_sc_bit(td) || td_is_sc_logic(td) || td_is_sc_event(td) || td_is_c_bool(td) ||
               td_is_lock_state(td)) {
        return;
    }
    // Both calls take the descriptor's address, so they run before the memory is given back.
    td_forget_index_type(td);
    td_contains_dynamic_forget(td);
    nopool_free(td);
}

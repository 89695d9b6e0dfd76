// Record layout (unpacked, packed, union, VHDL order), bit widths and element counts.
#include "types/type_desc.h"

#include <algorithm>
#include <cstring>

namespace {

// The class is the lowest set bit of the size, capped at 8: size 6 gives 2, size 12 gives 4, size
// 16 gives 8. Size 0 has no low bit set and falls through to 8, so a member without a type still
// aligns to 8.
int32_t size_class(int32_t s)
{
    if (s & 1)
        return 1;
    if (s & 2)
        return 2;
    if (s & 4)
        return 4;
    return 8;
}

// Adds the distance to the next multiple of cls; masking the negated value yields that distance
// without a division. With x = 5 and class 4, (-5) & 3 is 3, giving 8, and a value already on a
// multiple gains 0.
int32_t round_to_class(int32_t x, int32_t cls)
{
    switch (cls) {
    case 2: return x + (x & 1);
    case 4: return x + ((-x) & 3);
    case 8: return x + ((-x) & 7);
    default: return x;
    }
}

// Either flag alone selects the packed layout, in which member offsets count bits from the last
// member upwards instead of bytes.
bool record_is_packed(const type_desc* td) { return td_any_flag(td, TDF_PACKED | TDF_SCALARED); }

const type_desc* pair_elem(const type_desc* td)
{
    return td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr;
}

// Bits needed for member-count − 1 (0 for none or one member).
uint32_t tag_bits(uint32_t members)
{
    // Shifts the highest tag value out bit by bit: 5 members make n = 4 (binary 100) and 3 bits, 4
    // members make n = 3 and 2 bits.
    uint32_t n = members ? members - 1 : 0, bits = 0;
    while (n) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

// Element count of a value: the count word (second 32-bit word) for dynamic types.
int64_t value_count(const type_desc* td, const void* value)
{
    // Only dynamic types read the value, so a null value matters just here and counts as no
    // elements. The static types take their count from the descriptor's range.
    if (td_flag(td, TDF_DYNAMIC) || td_is_c_dynamic(td)) {
        if (!value)
            return 0;
        // The copy through memcpy puts no alignment demand on value. A negative count word is
        // treated as empty so that it can't turn into a huge unsigned width later.
        int32_t w[2];
        std::memcpy(w, value, sizeof w);
        return w[1] < 0 ? 0 : w[1];
    }
    return td_range_count(td);
}

// Length word of the string object a TD_STRING value points to.
int64_t string_length(const void* value)
{
    if (!value)
        return 0;
    // There are two steps: value holds a pointer to the string object, and the object begins with
    // its 32-bit length. A null at either step, or a negative length, gives 0.
    const void* obj;
    std::memcpy(&obj, value, sizeof obj);
    if (!obj)
        return 0;
    int32_t len;
    std::memcpy(&len, obj, sizeof len);
    return len < 0 ? 0 : len;
}

}  // namespace

// Returns only the rounded offset; the caller adds the size itself. *align is raised but never
// lowered, so after a pass over all members it holds the strictest class, which the callers use to
// round the total size. align may be NULL.
int32_t td_align_offset(int32_t size, int32_t offset, int32_t* align)
{
    int32_t cls = size_class(size);
    if (align && cls > *align)
        *align = cls;
    return round_to_class(offset, cls);
}

int32_t td_packed_bytes(uint32_t bits, int two_state)
{
    // Whole 32-bit words are used, one word per 32 bits for two-state values and two for the rest:
    // 33 bits take 8 bytes two-state and 16 otherwise. The 64-bit sum keeps bits + 31 from
    // wrapping near the top of the range.
    return static_cast<int32_t>((uint64_t{bits} + 31) / 32 * (two_state ? 4 : 8));
}

// Member types must be laid out before the record that holds them, because their size, flags and
// widths are read here and nothing recurses into them.
void td_layout_struct(type_desc* td)
{
    uint32_t n = td_member_count(td);
    td_member* m = td->u.members;
    if (!record_is_packed(td)) {
        // Members of sizes 1, 4 and 2 land at 0, 4 and 8; the running end of 10 is then rounded to
        // the strictest class, 4, so the record takes 12 bytes.
        int32_t offset = 0, align = 1;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t s = m[i].type ? m[i].type->size : 0;
            // A flagged member gets a 4-byte word reserved ahead of it. Its own alignment is
            // applied afterwards, so an 8-byte member may sit further on: from offset 5 the word
            // is at 8 and the member at 16.
            if (m[i].flags & TD_MEMBER_WORD_BEFORE) {
                align = std::max(align, 4);
                offset = round_to_class(offset, 4) + 4;
            }
            offset = td_align_offset(s, offset, &align);
            m[i].offset = offset;
            offset += s;
        }
        td->size = round_to_class(offset, align);
    } else {
        // The old state has to be read before the flag is cleared on the next line. A record can
        // lose the two-state property here but can't gain it: one missing or four-state member is
        // enough to drop it.
        bool two = td_is_two_state(td);
        td->flags &= ~uint32_t{TDF_TWO_STATE};
        uint32_t running = 0;
        // Runs from the last member to the first, so the last one gets bit 0 and the first the
        // highest bits. Widths 8, 4, 4 give offsets 8, 4, 0, the falling order that
        // td_member_at_offset relies on.
        for (uint32_t i = n; i-- > 0;) {
            m[i].offset = static_cast<int32_t>(running);
            running += td_bit_width(m[i].type);
            if (!m[i].type || !td_is_two_state(m[i].type))
                two = false;
        }
        // The size depends on the final value of two, so it can't be computed until every member
        // has been looked at.
        td->size = td_packed_bytes(running, two);
        if (two)
            td->flags |= 0x21;
    }
    td->sub_flags &= static_cast<uint8_t>(~0x80);
    td->width = td_bit_width(td);
}

// Every member starts at offset 0 and the largest one sets the size. A tagged union also fills in
// one entry past the counted members, so its member table must have room for td_member_count + 1
// entries.
void td_layout_union(type_desc* td)
{
    uint32_t n = td_member_count(td);
    td_member* m = td->u.members;
    bool packed = td_is_packed(td);
    bool two = packed && td_is_two_state(td);
    td->flags &= ~uint32_t{TDF_TWO_STATE};
    // This needs a pass of its own ahead of the size loop: whether a two-state member must be
    // doubled depends on all the other members.
    if (packed)
        for (uint32_t i = 0; i < n; ++i)
            if (!m[i].type || !td_is_two_state(m[i].type))
                two = false;
    int32_t max_size = 0, align = 1;
    uint32_t max_width = 0;
    for (uint32_t i = 0; i < n; ++i) {
        m[i].offset = 0;
        const type_desc* t = m[i].type;
        int32_t s = t ? t->size : 0;
        // In a packed union that is four-state as a whole, a two-state member is counted at double
        // its size, since its bits are stored with two words per 32 as in td_packed_bytes.
        if (packed && !two && t && td_is_two_state(t))
            s *= 2;
        // No member counts for less than one 32-bit word, so a union with any member is at least 4
        // bytes.
        s = std::max(s, 4);
        max_size = std::max(max_size, s);
        if (t)
            max_width = std::max(max_width, t->width);
        td_align_offset(s, 0, &align);
    }
    if (two)
        td->flags |= 0x21;
    int32_t size = max_size;
    // The tag goes into m[n], just behind the counted members, so the loops over td_member_count
    // don't see it; td_record_bit_width adds its width separately.
    if (td->kind == TD_RECORD && (td->sub_flags & 0x02)) {
        uint32_t bits = tag_bits(n);
        td_member& tag = m[n];
        tag.name = "_TAG_";
        tag.flags = 0;
        // The unpacked tag is a 4-byte integer on the next multiple of 4 after the largest member.
        // With a largest size of 5 the tag is at 8 and size is 9, which the rounding below brings
        // to 12, just past the tag.
        if (!packed) {
            tag.type = td_builtin_sv_int();
            tag.offset = round_to_class(max_size, 4);
            align = std::max(align, 4);
            size = max_size + 4;
        } else {
            // Here the offset is a bit position directly above the widest member and the tag has
            // no type. Three members with a widest of 40 bits need 2 tag bits, so 42 bits are
            // stored: 16 bytes when four-state, 8 when two-state.
            tag.type = nullptr;
            tag.offset = static_cast<int32_t>(max_width);
            size = td_packed_bytes(max_width + bits, two);
        }
        size = round_to_class(size, align);
    }
    td->size = size;
    td->sub_flags &= static_cast<uint8_t>(~0x80);
    td->width = td_bit_width(td);
}

// Places the simple members first and the composite ones behind them, each group in declaration
// order, so offsets need not rise with the member index. Sizes 4, 10 (an array) and 1 give offsets
// 0, 6 and 4 and a total of 16.
void td_layout_vhdl_record(type_desc* td)
{
    bool constrained = td->kind == TD_RECORD ? td_record_fully_constrained(td) != 0 : true;
    // A record with an open constraint has no fixed layout. Size 0 marks that, and the member
    // offsets are left as they were.
    if (!constrained) {
        td->size = 0;
        return;
    }
    // Both passes use this one test, so each member is placed exactly once. The flag forces a
    // member into the second group whatever its type is.
    auto composite = [](const td_member& mem) {
        if (mem.flags & TD_MEMBER_COMPOSITE_LAST)
            return true;
        int k = mem.type ? mem.type->kind : -1;
        return k == TD_ARRAY || k == TD_STRING || td_kind_is_record_like(k);
    };
    uint32_t n = td_member_count(td);
    td_member* m = td->u.members;
    int32_t running = 0, align = 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (composite(m[i]))
            continue;
        const type_desc* t = m[i].type;
        // A net member takes as many bytes as its width, not its descriptor's size; a missing type
        // takes none.
        int32_t s = !t ? 0 : t->kind == TD_NET ? static_cast<int32_t>(t->width) : t->size;
        m[i].offset = td_align_offset(s, running, &align);
        running = m[i].offset + s;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!composite(m[i]))
            continue;
        int32_t s = m[i].type ? m[i].type->size : 0;
        running = td_align_offset(s, running, &align);
        m[i].offset = running;
        running += s;
    }
    td->size = round_to_class(running, align);
}

// ---------------------------------------------------------------------------------------
// Bit widths
// ---------------------------------------------------------------------------------------
uint32_t td_bit_width(const type_desc* td)
{
    if (!td)
        return 0;
    int k = td->kind;
    // This test must stay ahead of the switch: for these kinds the stored width is final.
    if (k >= 290)
        return td->width;
    switch (k) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_FILE:
    case TD_TIME: return 0;
    case TD_ARRAY:
    case TD_QUEUE:
        // An array of size 0 is reported as 0 bits whatever its range says.
        if (td->size == 0)
            return 0;
        return static_cast<uint32_t>(td_range_count(td) * td_bit_width(td->u.elem));
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: return td_record_bit_width(td);
    // The width of the base type wins over the stored one when a base is known; td_field_bit_width
    // always takes the stored width instead.
    case TD_VL_ENUM: {
        auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
        return info && info->base ? td_bit_width(info->base) : td->width;
    }
    case TD_INTERFACE:
    case TD_REF:
    case TD_CHANDLE:
    case TD_VINTERFACE:
    case TD_SV_ACCESS: return 32;
    case TD_IREF: return 64;
    case TD_NATURE: return 1;
    // An associative array is measured as one element, with no count applied, unlike the sparse
    // array below.
    case TD_ASSOC: return td_bit_width(pair_elem(td));
    case TD_VL_SPARSE_ARRAY: return static_cast<uint32_t>(td_range_count(td) * td_bit_width(pair_elem(td)));
    case TD_TR_STATE:
    case TD_SC_EVENT: return static_cast<uint32_t>(td_range_count(td));
    default: return td->width;
    }
}

// Differs from td_bit_width in a few kinds: reals count 32 or 64 bits, enumerations use their
// stored width, and an array of size 0 isn't singled out. The rest is passed on to td_bit_width.
uint32_t td_field_bit_width(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY: {
        uint64_t count = 1;
        const type_desc* t = td;
        // Nested dimensions are multiplied in a loop before the element is measured once: a 2 by 3
        // array of 64-bit reals gives 6 * 64 = 384. A missing element type makes the product 0.
        while (t && t->kind == TD_ARRAY) {
            count *= static_cast<uint64_t>(td_range_count(t));
            t = t->u.elem;
        }
        return static_cast<uint32_t>(count * td_field_bit_width(t));
    }
    case TD_QUEUE: return static_cast<uint32_t>(td_range_count(td) * td_field_bit_width(td->u.elem));
    case TD_REAL: return td_flag(td, TDF_INT_LIKE) ? 32 : 64;
    case TD_VL_ENUM: return td->width;
    default: return td_bit_width(td);
    }
}

uint32_t td_record_bit_width(const type_desc* td)
{
    uint32_t n = td_member_count(td);
    const td_member* m = td->u.members;
    // Struct members lie side by side and add up, while union members overlap and only the widest
    // counts.
    if (!td_is_union(td)) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += td_field_bit_width(m[i].type);
        return sum;
    }
    uint32_t max = 0;
    for (uint32_t i = 0; i < n; ++i)
        max = std::max(max, td_field_bit_width(m[i].type));
    // The tag comes on top of the widest member: two members of 8 and 16 bits in a packed tagged
    // union give 16 + 1 = 17, in an unpacked one 16 + 32 = 48. Without members there is no tag.
    if (td->sub_flags & 0x02)
        max += td_is_packed(td) ? tag_bits(n) : (n ? 32 : 0);
    return max;
}

// Reads the value only where the type leaves the size open: dynamic counts, string lengths and
// records holding such members. Elements are measured by type, so a length stored inside an
// element isn't followed.
uint32_t td_value_field_bit_width(const type_desc* td, const void* value)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
        return static_cast<uint32_t>(value_count(td, value) * td_field_bit_width(td_element_type(td)));
    case TD_STRING: return static_cast<uint32_t>(8 * string_length(value));
    // This case must come before the record-like test in the default branch, so that the kind is
    // measured by its type and the value isn't walked.
    case TD_TR_ATTR_PRV: return td_field_bit_width(td);
    default:
        if (td_kind_is_record_like(td->kind))
            return td_record_value_bit_width(td, value);
        return td_field_bit_width(td);
    }
}

uint32_t td_value_bit_width(const type_desc* td, const void* value)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE: return static_cast<uint32_t>(value_count(td, value) * td_bit_width(td_element_type(td)));
    case TD_STRING: return static_cast<uint32_t>(8 * string_length(value));
    // The width of an unsized vector is held in the second 32-bit word of the value, the same
    // position as the count of a dynamic array.
    case TD_UNSIZED_VECTOR: {
        if (!value)
            return 0;
        int32_t w[2];
        std::memcpy(w, value, sizeof w);
        return static_cast<uint32_t>(w[1]);
    }
    case TD_TR_ATTR_PRV: return td_bit_width(td);
    default:
        if (td_kind_is_record_like(td->kind))
            return td_record_value_bit_width(td, value);
        return td_bit_width(td);
    }
}

// Measures each member at its own address inside the value, going down into nested records. The
// offsets must have been set by a layout function before.
uint32_t td_record_value_bit_width(const type_desc* td, const void* value)
{
    uint32_t n = td_member_count(td);
    const td_member* m = td->u.members;
    // For a static member the address of its offset field serves as the value address, so it is
    // used even when value is NULL. Other members of a null value get NULL and count as empty
    // where their width is dynamic.
    auto member_value = [&](const td_member& mem) -> const void* {
        if (mem.flags & TD_MEMBER_STATIC)
            return &mem.offset;
        return value ? static_cast<const char*>(value) + mem.offset : nullptr;
    };
    auto member_width = [&](const td_member& mem) -> uint32_t {
        const type_desc* t = mem.type;
        if (!t)
            return 0;
        const void* v = member_value(mem);
        switch (t->kind) {
        case TD_ARRAY:
        case TD_VL_SPARSE_ARRAY:
        case TD_QUEUE:
            return static_cast<uint32_t>(value_count(t, v) * td_field_bit_width(td_element_type(t)));
        case TD_STRING: return static_cast<uint32_t>(8 * string_length(v));
        default:
            if (td_kind_is_record_like(t->kind))
                return td_record_value_bit_width(t, v);
            return td_field_bit_width(t);
        }
    };
    // Overlapping members are recognised by their offsets, not by the descriptor's union property:
    // the first two both at 0 means that the widest member counts instead of the sum.
    if (n >= 2 && m[0].offset == 0 && m[1].offset == 0) {
        uint32_t max = 0;
        for (uint32_t i = 0; i < n; ++i)
            max = std::max(max, member_width(m[i]));
        return max;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += member_width(m[i]);
    return sum;
}

// Unpacked composites and handles count as one item, while packed ones count their bits. A
// descriptor flagged as net-declared is counted in elements before its kind is considered.
uint32_t td_item_bit_width(const type_desc* td)
{
    if (!td)
        return 0;
    if (td_flag(td, TDF_NET_DECLARED))
        return static_cast<uint32_t>(td_vector_element_count(td));
    switch (td->kind) {
    case TD_ARRAY:
        if (td_any_flag(td, TDF_PACKED | TDF_SCALARED))
            return static_cast<uint32_t>(td_range_count(td) * td_field_bit_width(td->u.elem));
        return 1;
    case TD_INTERFACE:
    case TD_EVENT:
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_REF:
    case TD_SV_ACCESS:
    case TD_STRING:
    case TD_IREF:
    case TD_NATURE:
    case TD_UNSIZED_VECTOR: return 1;
    case TD_REAL: return td_flag(td, TDF_INT_LIKE) ? 32 : 64;
    case TD_VL_ENUM:
    case TD_TR_STATE:
    case TD_SC_EVENT: return static_cast<uint32_t>(td_range_count(td));
    default:
        if (td_kind_is_record_like(td->kind))
            return record_is_packed(td) ? td_record_bit_width(td) : 1;
        return td->width;
    }
}

// The count comes from range and the element width from td: 4 elements of an array of 8-bit
// elements give 32. For anything that isn't an array each position is one bit, and td may then be
// NULL.
uint32_t td_slice_bit_width(const type_desc* td, const type_desc* range)
{
    int64_t count = td_range_count(range);
    if (td && (td->kind == TD_ARRAY || td->kind == TD_VL_SPARSE_ARRAY))
        return static_cast<uint32_t>(count * td_bit_width(td_element_type(td)));
    return static_cast<uint32_t>(count);
}

// Multiplies through nested dimensions down to the first type that isn't an array or sparse array,
// which counts as 1: a 2 by 3 array gives 6. A queue is such an end too.
int64_t td_flat_element_count(const type_desc* td)
{
    if (!td)
        return 0;
    if (td->kind == TD_ARRAY)
        return td->size == 0 ? 0 : td_range_count(td) * td_flat_element_count(td->u.elem);
    if (td->kind == TD_VL_SPARSE_ARRAY)
        return td_range_count(td) * td_flat_element_count(pair_elem(td));
    return 1;
}

int64_t td_vector_element_count(const type_desc* td)
{
    if (!td)
        return 0;
    // The recursion stops at a packed type or at the marked end of a chain, so the bits of a
    // packed element aren't counted as elements.
    if (!(td_kind_props(td->kind) & TDP_ELEMENT) || td_any_flag(td, TDF_PACKED | TDF_CHAIN_END))
        return 1;
    return td_range_count(td) * td_vector_element_count(td_element_type(td));
}

int64_t td_value_bit_count(const type_desc* td)
{
    // What is counted depends on the innermost element: nets and reals count one per element,
    // other types count their bits.
    const type_desc* base = td_element_base(td);
    if (base && (td_flag(base, TDF_NET_DECLARED) || (td_kind_props(base->kind) & TDP_REAL)))
        return td_vector_element_count(td);
    return td_field_bit_width(td);
}

// Vector kinds contribute one unit per position, arrays multiply, structs add up and unions take
// their largest member. A kind without parts is one unit, and a missing element type gives 0.
int64_t td_unit_count(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY: {
        int64_t count = 1;
        const type_desc* t = td;
        while (t && t->kind == TD_ARRAY) {
            count *= td_range_count(t);
            t = t->u.elem;
        }
        return count * td_unit_count(t);
    }
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_CELL_NET:
    case TD_MAPPED_ENUM:
    case TD_VL_ENUM:
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_SC_ENUM:
    case TD_SC_EVENT: return td_range_count(td);
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY: return td_range_count(td) * td_unit_count(pair_elem(td));
    case TD_QUEUE: return td->size == 0 ? 0 : td_range_count(td) * td_unit_count(td->u.elem);
    // The reversed bounds of an empty string are tested first, as size alone doesn't show that it
    // is empty.
    case TD_STRING:
    case TD_C_STRING: return td->right.i < td->left.i ? 0 : td->size;
    default:
        if (td_kind_is_record_like(td->kind)) {
            uint32_t n = td_member_count(td);
            int64_t acc = 0;
            for (uint32_t i = 0; i < n; ++i) {
                int64_t c = td_unit_count(td->u.members[i].type);
                acc = td_is_union(td) ? std::max(acc, c) : acc + c;
            }
            return acc;
        }
        return 1;
    }
}

// The kinds listed with 0 contribute nothing, even inside an array or record, because the array
// case multiplies and the record case adds.
int64_t td_scalar_count(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL: return 1;
    case TD_ARRAY: return td_range_count(td) * td_scalar_count(td->u.elem);
    case TD_RECORD: return td_record_scalar_count(td);
    case TD_PHYS:
    case TD_ACCESS:
    case TD_FILE:
    case TD_VL_ENUM:
    case TD_INTERFACE:
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_TR_STATE:
    case TD_TR_ATTR:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
    case TD_SC_EVENT: return 0;
    case TD_REF:
    case TD_CHANDLE:
    case TD_SV_ACCESS: return 32;
    case TD_IREF: return 64;
    default: return td->width;
    }
}

int64_t td_record_scalar_count(const type_desc* td)
{
    int64_t sum = 0;
    for (uint32_t i = 0; i < td_member_count(td); ++i)
        sum += td_scalar_count(td->u.members[i].type);
    return sum;
}

int64_t td_access_count(const type_desc* td)
{
    if (!td)
        return 0;
    if (td->kind == TD_ARRAY) {
        const type_desc* t = td;
        // Looks one element ahead, so t stops on the innermost array and never becomes NULL; the
        // type behind it decides the result.
        while (t->u.elem && t->u.elem->kind == TD_ARRAY)
            t = t->u.elem;
        const type_desc* e = t->u.elem;
        if (!e)
            return 0;
        if (e->kind == TD_ACCESS)
            return td_range_count(t);
        if (e->kind == TD_RECORD)
            return td_access_count(e);
        return 0;
    }
    // A direct access member counts 1, arrays and records are searched further, and members
    // without a type or of another kind add nothing.
    if (td->kind == TD_RECORD) {
        int64_t sum = 0;
        for (uint32_t i = 0; i < td_member_count(td); ++i) {
            const type_desc* t = td->u.members[i].type;
            if (!t)
                continue;
            if (t->kind == TD_ACCESS)
                ++sum;
            else if (t->kind == TD_ARRAY || t->kind == TD_RECORD)
                sum += td_access_count(t);
        }
        return sum;
    }
    return 0;
}

// Counts only an unbroken run of dynamic C arrays from the outside in; td_c_container_base walks
// the same run and returns the type at which it ends.
int td_c_container_depth(const type_desc* td)
{
    int depth = 0;
    while (td && td->kind == TD_ARRAY && td_is_c_dynamic(td)) {
        ++depth;
        td = td->u.elem;
    }
    return depth;
}

const type_desc* td_c_container_base(const type_desc* td)
{
    while (td && td->kind == TD_ARRAY && td_is_c_dynamic(td))
        td = td->u.elem;
    return td;
}

// Returns the index of the member whose start is at or below offset and whose neighbour starts
// above it, so padding belongs to the member before it. Only members from start on are considered;
// -1 means none matches.
int td_member_at_offset(const type_desc* td, int32_t offset, int start)
{
    if (!td)
        return -1;
    int n = static_cast<int>(td_member_count(td));
    const td_member* m = td->u.members;
    if (start < 0)
        start = 0;
    if (record_is_packed(td)) {
        // Packed offsets fall as the index rises, so the search runs backwards. With offsets 8, 4,
        // 0 and offset 5, member 2 is passed over because member 1 starts at 4, and member 1 fits
        // since 5 < 8.
        for (int i = n - 1; i >= start; --i) {
            if (offset < m[i].offset)
                continue;
            if (i == start || offset < m[i - 1].offset)
                return i;
        }
        return -1;
    }
    for (int i = start; i < n; ++i) {
        if (offset < m[i].offset)
            continue;
        // The last member has no upper bound, so an offset beyond the end of the record still
        // gives its index. This search expects offsets that rise with the index.
        if (i == n - 1 || offset < m[i + 1].offset)
            return i;
    }
    return -1;
}

// The visitor adds to count through the pointer handed to td_walk_leaves, so count must start at 0
// and is complete only after the walk.
int64_t td_leaf_count(const type_desc* td)
{
    int64_t count = 0;
    td_walk_leaves(td, td_leaf_count_visitor, &count);
    return count;
}

// Type equality (strict and loose), the two total orders, and shape comparison.
#include "types/type_desc.h"

#include "base/dstr.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Compares two type descriptors in several ways, mostly by walking both in step. td_equal decides
// equality by structure in a strict or a loose mode, while td_compare and td_compare_shape share
// compare_impl, which returns a sign and settles several kinds by the address of their tables. Two
// separately built enumerations with the same literals can therefore be equal for td_equal and
// still compare as different. The later functions check array bounds, lengths and record members,
// some of them reporting where the first difference lies. The mismatch search keeps its current
// depth in g_mismatch_depth, which its entry point must reset before the walk.
bool either_c(const type_desc* a, const type_desc* b) { return td_is_c_type(a) || td_is_c_type(b); }

// Two nulls are equal, but a null and an empty string are not.
bool str_eq(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// Associative and sparse arrays keep their element type in a pair record. Its second field is read
// as the key type for TD_ASSOC, while compare_impl compares it as a bare address for sparse
// arrays.
const td_pair_rec* pair_of(const type_desc* td) { return static_cast<const td_pair_rec*>(td->u.p); }
const type_desc* pair_elem(const type_desc* td) { return pair_of(td) ? pair_of(td)->elem : nullptr; }
const type_desc* pair_key(const type_desc* td)
{
    return pair_of(td) ? static_cast<const type_desc*>(pair_of(td)->second) : nullptr;
}

// Compares (name, value) tables position by position, so the same pairs in another order are
// unequal. right.i is the number of pairs here; at 0 the tables are never looked at.
bool pairs_equal(const type_desc* a, const type_desc* b)
{
    if (a->flags != b->flags || a->left.i != b->left.i || a->right.i != b->right.i)
        return false;
    if (td_range_count(a) != td_range_count(b))
        return false;
    auto* pa = static_cast<const td_pair*>(a->u.p);
    auto* pb = static_cast<const td_pair*>(b->u.p);
    for (int32_t i = 0; i < a->right.i; ++i) {
        if (!pa || !pb)
            return pa == pb;
        if (!str_eq(pa[i].name, pb[i].name) || pa[i].value != pb[i].value)
            return false;
    }
    return true;
}

// Gives a sign instead of a difference, because an address difference may not fit an int. Orders
// built on addresses hold within one run but can change between runs.
int cmp3(uintptr_t a, uintptr_t b) { return a == b ? 0 : a > b ? 1 : -1; }
int cmp3p(const void* a, const void* b)
{
    return cmp3(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

int compare_impl(const type_desc* a, const type_desc* b, bool shape);

}  // namespace

// Loops instead of recursing where one component is left to compare, replacing a and b with it.
// Strict mode adds bounds, sizes and flags for many kinds; loose mode mostly asks whether the
// types are of the same sort.
int td_equal(const type_desc* a, const type_desc* b, int strict)
{
    for (;;) {
        if (a == b)
            return 1;
        if (!a || !b || a->kind != b->kind)
            return 0;
        // Arrays ignore bit 0x400 in both modes, here too.
        uint32_t ignore = a->kind == TD_ARRAY ? 0x400u : 0u;
        // Differing flags fail strict mode here just when at least one side has TDF_VALID; several
        // kinds below compare flags again by their own rules.
        if (strict && (a->flags & ~ignore) != (b->flags & ~ignore) && ((a->flags | b->flags) & TDF_VALID))
            return 0;
        int k = a->kind;
        if (k == TD_SC_ENUM || k == TD_SC_EVENT)
            return pairs_equal(a, b);
        // Kinds numbered above TD_SC_ENUM, other than TD_SC_EVENT handled just before, have no
        // further comparison: the same kind is enough.
        if (k > TD_SC_ENUM)
            return 1;
        switch (k) {
        case TD_SCALAR:
        case TD_INTEGER:
        case TD_PHYS:
            // Loosely, two types of one of these kinds are equal whatever their ranges; strictly,
            // bounds must agree, and flags and size too once a C type is involved.
            if (!strict)
                return 1;
            if (a->left.i != b->left.i || a->right.i != b->right.i)
                return 0;
            if (either_c(a, b) && (a->flags != b->flags || a->size != b->size))
                return 0;
            return 1;
        case TD_ARRAY:
            if ((a->flags & ~0x400u) != (b->flags & ~0x400u))
                return 0;
            // With the same flags, element and index types, arrays over 0 to 7 and 1 to 8 are
            // loosely equal but strictly different.
            if (strict && (a->left.i != b->left.i || a->right.i != b->right.i || a->dir != b->dir))
                return 0;
            if (!td_equal(a->u.elem, b->u.elem, strict))
                return 0;
            return td_equal(td_index_type(a), td_index_type(b), strict);
        case TD_ENUM: {
            if (a->right.i != b->right.i)
                return 0;
            if (either_c(a, b) && a->flags != b->flags)
                return 0;
            if (!a->u.literals || !b->u.literals)
                return a->u.literals == b->u.literals;
            // right.i is the position of the last literal, not a count, hence the <=: a value of 1
            // means two literals. Names are compared ignoring case in both modes.
            for (int32_t i = 0; i <= a->right.i; ++i) {
                const char* x = a->u.literals[i];
                const char* y = b->u.literals[i];
                if (!x || !y ? x != y : strcasecmp(x, y) != 0)
                    return 0;
            }
            return 1;
        }
        case TD_FLOAT:
        case TD_REAL:
            if (strict) {
                if (a->left.d != b->left.d || a->right.d != b->right.d)
                    return 0;
                if (either_c(a, b) && a->size != b->size)
                    return 0;
            }
            return td_flag(a, TDF_INT_LIKE) == td_flag(b, TDF_INT_LIKE);
        case TD_ACCESS:
            // Loose mode accepts two access types without looking at their targets.
            if (!strict)
                return 1;
            // A target missing on either side, or on both, makes two distinct access types
            // unequal.
            if (!a->u.elem || !b->u.elem)
                return 0;
            a = a->u.elem;
            b = b->u.elem;
            strict = 1;
            continue;  // no recursion along access chains
        case TD_TIME: return !strict || (a->left.i64 == b->left.i64 && a->right.i64 == b->right.i64);
        case TD_REG:
        case TD_NET:
        case TD_BIT:
        case TD_CELL_NET:
            if (strict)
                return a->size == b->size && a->flags == b->flags && a->sub_flags == b->sub_flags &&
                       a->width == b->width && a->left.i == b->left.i && a->right.i == b->right.i;
            {
                bool ia = td_flag(a, TDF_INT_LIKE), ib = td_flag(b, TDF_INT_LIKE);
                // A loose comparison looks at flags and width only when an integer-like side has a
                // nonzero size. Otherwise just the integer-like property must match, so plain
                // registers 8 and 16 bits wide are equal.
                if ((ia && a->size) || (ib && b->size))
                    return a->flags == b->flags && a->width == b->width;
                return ia == ib;
            }
        case TD_MAPPED_ENUM: {
            auto* ta = static_cast<const td_map_table*>(a->u.p);
            auto* tb = static_cast<const td_map_table*>(b->u.p);
            if (!ta || !tb)
                return ta == tb;
            if (ta->count != tb->count || ta->default_literal != tb->default_literal)
                return 0;
            if (!td_equal(ta->base, tb->base, strict))
                return 0;
            const td_map_node* x = ta->first;
            const td_map_node* y = tb->first;
            // The mappings are linked lists walked in step, so the same mappings in another order
            // are unequal.
            for (int32_t i = 0; i < ta->count && x && y; ++i, x = x->next, y = y->next)
                if (x->value != y->value || x->literal != y->literal)
                    return 0;
            return 1;
        }
        case TD_VL_ENUM: {
            if (strict && a->flags != b->flags)
                return 0;
            if (a->left.i != b->left.i || a->right.i != b->right.i)
                return 0;
            if (td_range_count(a) != td_range_count(b))
                return 0;
            if (td_is_two_state(a) != td_is_two_state(b))
                return 0;
            auto* ia = static_cast<const td_vl_enum_info*>(a->u.p);
            auto* ib = static_cast<const td_vl_enum_info*>(b->u.p);
            if (!ia || !ib)
                return ia == ib;
            if (ia->count != ib->count)
                return 0;
            for (int32_t i = 0; i < ia->count; ++i) {
                const td_vl_literal& x = ia->literals[i];
                const td_vl_literal& y = ib->literals[i];
                if (!str_eq(x.name, y.name))
                    return 0;
                // Values are compared as size raw bytes. With a size of 0 they are skipped, and
                // the next test just asks that both or neither literal has a value.
                if (a->size > 0 && x.value && y.value &&
                    std::memcmp(x.value, y.value, static_cast<size_t>(a->size)) != 0)
                    return 0;
                if ((!x.value || !y.value) && x.value != y.value)
                    return 0;
            }
            return 1;
        }
        case TD_ASSOC: {
            if (!td_equal(pair_elem(a), pair_elem(b), strict))
                return 0;
            // The element types were compared by recursion; the key types take the next turn of
            // the loop. Two missing keys are equal by the first test there.
            const type_desc* ka = pair_key(a);
            const type_desc* kb = pair_key(b);
            a = ka;
            b = kb;
            continue;
        }
        case TD_REF:
        case TD_SV_ACCESS:
        // These kinds are equal only when they refer to the same object; compare_impl instead
        // follows the target's structure.
        case TD_IREF: return a->u.p == b->u.p;
        case TD_VL_SPARSE_ARRAY:
            if (a->flags != b->flags)
                return 0;
            if (strict && (a->left.i != b->left.i || a->right.i != b->right.i))
                return 0;
            return td_equal(pair_elem(a), pair_elem(b), strict);
        case TD_QUEUE:
            if (a->flags != b->flags)
                return 0;
            return td_equal(a->u.elem, b->u.elem, strict);
        case TD_TR_ENUM:
        case TD_TR_STATE: return pairs_equal(a, b);
        case TD_STRING_LIT: return a->left.i == b->left.i;
        case TD_UNSIZED_VECTOR: return strict ? 1 : td_is_two_state(a) == td_is_two_state(b);
        default:
            if (td_kind_is_record_like(k)) {
                if (td_owned_count(a) != td_owned_count(b) || td_member_count(a) != td_member_count(b) ||
                    a->flags != b->flags || a->sub_flags != b->sub_flags)
                    return 0;
                // Members are matched by position and their names compared with case, unlike
                // enumeration literals.
                for (uint32_t i = 0; i < td_member_count(a); ++i) {
                    const td_member& x = a->u.members[i];
                    const td_member& y = b->u.members[i];
                    if (x.flags != y.flags || !str_eq(x.name, y.name))
                        return 0;
                    if (!td_equal(x.type, y.type, strict))
                        return 0;
                }
                return 1;
            }
            return 1;
        }
    }
}

namespace {

// Tells for which kinds compare_impl reads the bounds as left.i and right.i. The floating and time
// kinds are read through left.d and left.i64 instead, so listing them here would compare the wrong
// form.
bool range_kind(int k)
{
    switch (k) {
    case TD_SCALAR:
    case TD_ARRAY:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_CELL_NET:
    case TD_VL_ENUM:
    case TD_VL_SPARSE_ARRAY:
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_STRING_LIT:
    case TD_SC_ENUM:
    case TD_SC_EVENT: return true;
    default: return (td_kind_props(k) & TDP_VECTOR) != 0;
    }
}

// Compares cheap fields first (kind, sub_flags, width, size, flags), then bounds, then what the
// kind refers to; the first difference decides. A null sorts before a descriptor. With shape set,
// exact integer bounds are reduced to their direction.
int compare_impl(const type_desc* a, const type_desc* b, bool shape)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    if (a->kind != b->kind)
        return a->kind - b->kind;
    if (a->sub_flags != b->sub_flags)
        return static_cast<int8_t>(a->sub_flags) - static_cast<int8_t>(b->sub_flags);
    if (a->width != b->width)
        return a->width > b->width ? 1 : -1;
    if (a->size != b->size)
        return a->size > b->size ? 1 : -1;
    if (a->flags != b->flags)
        return a->flags > b->flags ? 1 : -1;
    int k = a->kind;
    if (range_kind(k)) {
        if (shape) {
            // Bounds 7/0 and 15/8 both descend and tie here, while td_compare gives -1 because 7 <
            // 15. Descending sorts after ascending.
            bool na = a->right.i < a->left.i, nb = b->right.i < b->left.i;
            if (na != nb)
                return na ? 1 : -1;
        } else {
            if (a->left.i != b->left.i)
                return a->left.i > b->left.i ? 1 : -1;
            if (a->right.i != b->right.i)
                return a->right.i > b->right.i ? 1 : -1;
        }
    } else if (k == TD_FLOAT || k == TD_REAL) {
        if (a->left.d > b->left.d)
            return 1;
        if (a->left.d < b->left.d)
            return -1;
    } else if (k == TD_TIME) {
        if (shape) {
            // Just the low 32 bits of the left bound count for shape, so 5 and 0x100000005 tie.
            auto la = static_cast<uint32_t>(a->left.i64), lb = static_cast<uint32_t>(b->left.i64);
            if (la != lb)
                return la > lb ? 1 : -1;
        } else {
            if (a->left.i64 > b->left.i64)
                return 1;
            if (a->right.i64 < b->right.i64)
                return -1;
        }
    }
    switch (k) {
    case TD_ARRAY: {
        // Elements and index types go through td_compare even in shape mode, so the relaxed bounds
        // apply to the outer array and not to what it holds.
        int c = td_compare(a->u.elem, b->u.elem);
        return c ? c : td_compare(td_index_type(a), td_index_type(b));
    }
    case TD_ENUM:
    case TD_PHYS:
    case TD_MAPPED_ENUM:
    case TD_INTERFACE:
    // Ordered by the address of the table, not its contents: two tables with the same literals at
    // different addresses do not give 0.
    case TD_VINTERFACE: return cmp3p(a->u.p, b->u.p);
    case TD_ACCESS: return td_compare(a->u.elem, b->u.elem);
    case TD_VL_ENUM: {
        auto* ia = static_cast<const td_vl_enum_info*>(a->u.p);
        auto* ib = static_cast<const td_vl_enum_info*>(b->u.p);
        if (!ia || !ib)
            return cmp3p(ia, ib);
        // The shape mode is passed on to the base type here, unlike for array elements.
        int c = shape ? td_compare_shape(ia->base, ib->base) : td_compare(ia->base, ib->base);
        return c ? c : cmp3p(ia->info, ib->info);
    }
    case TD_ASSOC: {
        int c = td_compare(pair_elem(a), pair_elem(b));
        return c ? c : td_compare(pair_key(a), pair_key(b));
    }
    case TD_REF:
    case TD_SV_ACCESS:
    case TD_IREF: {
        // The target is compared by structure first, and high.p breaks a tie.
        int c = td_compare(a->u.elem, b->u.elem);
        return c ? c : cmp3p(a->high.p, b->high.p);
    }
    case TD_VL_SPARSE_ARRAY: {
        int c = td_compare(pair_elem(a), pair_elem(b));
        return c ? c
                 : cmp3p(pair_of(a) ? pair_of(a)->second : nullptr,
                         pair_of(b) ? pair_of(b)->second : nullptr);
    }
    case TD_QUEUE: {
        int c = td_compare(a->u.elem, b->u.elem);
        return c ? c : (a->high.i == b->high.i ? 0 : a->high.i > b->high.i ? 1 : -1);
    }
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_SC_ENUM:
    case TD_SC_EVENT: return cmp3p(a->u.p, b->u.p);
    default:
        if (td_kind_is_record_like(k)) {
            if (td_owned_count(a) != td_owned_count(b))
                return td_owned_count(a) > td_owned_count(b) ? 1 : -1;
            if (td_member_count(a) != td_member_count(b))
                return td_member_count(a) > td_member_count(b) ? 1 : -1;
            // Past the two counts, records are told apart by the address of their member table;
            // member names and types are not looked at.
            return cmp3p(a->u.p, b->u.p);
        }
        return 0;
    }
}

}  // namespace

int td_compare(const type_desc* a, const type_desc* b) { return compare_impl(a, b, false); }
int td_compare_shape(const type_desc* a, const type_desc* b) { return compare_impl(a, b, true); }

// Asks for an exact match including direction, with no tolerance for renumbered bounds. The same
// pointer passes before the vector test, so a type that is no vector still matches itself.
int td_same_verilog_vector(const type_desc* a, const type_desc* b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    return a->kind == b->kind && a->sub_flags == b->sub_flags && a->dir == b->dir && a->flags == b->flags &&
           td_is_packed(a) && (td_kind_props(a->kind) & TDP_VECTOR) && a->width == b->width &&
           a->left.i == b->left.i && a->right.i == b->right.i;
}

// Peels off element layers while both sides have the same kind, then compares what is left. Array
// layers need the same bounds; associative and sparse layers are passed through without looking at
// their keys or bounds.
int td_same_shape(const type_desc* a, const type_desc* b)
{
    if (a == b)
        return 1;
    while (a && b && a->kind == b->kind && (td_kind_props(a->kind) & TDP_ELEMENT)) {
        if (a->kind == TD_ASSOC || a->kind == TD_VL_SPARSE_ARRAY) {
            a = pair_elem(a);
            b = pair_elem(b);
            continue;
        }
        // Any other kind with the TDP_ELEMENT property that both sides share ends the walk as
        // different.
        if (a->kind != TD_ARRAY)
            return 0;
        if (a->left.i != b->left.i || a->right.i != b->right.i)
            return 0;
        a = a->u.elem;
        b = b->u.elem;
    }
    if (!a || !b)
        return 0;
    // Only two vectors have their bounds compared; when either side is not one, the shapes count
    // as the same. Bounds 7/0 and 8/1 differ although both hold eight bits.
    if (!(td_kind_props(a->kind) & TDP_VECTOR))
        return 1;
    if (!(td_kind_props(b->kind) & TDP_VECTOR))
        return 1;
    return a->left.i == b->left.i && a->right.i == b->right.i;
}

namespace {
// The array dimension being compared, 1 for the outermost. It carries over between the loop turns
// of mismatch_impl and restarts at 1 for each record member.
int g_mismatch_depth = 1;

int64_t bounds_count(const type_desc* t)
{
    // Widened before subtracting, so the full 32-bit range gives 4294967296 instead of
    // overflowing. Low 3 and high 10 give 8, and an empty range such as low 1, high 0 gives 0.
    int64_t n = int64_t{t->high.i} - t->low.i + 1;
    return n > 0 ? n : 0;
}

// Finds the first dimension whose lengths differ and stores both lengths. For 4 by 8 against 4 by
// 16 the outer lengths agree, the depth becomes 2, and lengths holds 8 and 16 with the text "depth
// 2".
bool mismatch_impl(dstr* text, const type_desc* a, const type_desc* b, int64_t lengths[2])
{
    if (a == b || !a || !b)
        return false;
    while (a && b && a->kind == TD_ARRAY) {
        // A b that is no array counts as length 0, so it differs from every nonempty a.
        int64_t na = bounds_count(a), nb = b->kind == TD_ARRAY ? bounds_count(b) : 0;
        if (na != nb) {
            // The depth is left out for a one-dimensional array, where it would tell nothing.
            if (text && (g_mismatch_depth > 1 || (a->u.elem && a->u.elem->kind == TD_ARRAY)))
                dstrAppendPrintf(text, "depth %d", g_mismatch_depth);
            lengths[0] = na;
            lengths[1] = nb;
            return true;
        }
        ++g_mismatch_depth;
        a = a->u.elem;
        b = b->kind == TD_ARRAY ? b->u.elem : nullptr;
    }
    if (a && b && a->kind == TD_RECORD && b->kind == TD_RECORD) {
        // Members are paired by position up to the shorter record; extra members are not a
        // mismatch.
        uint32_t n = std::min(td_member_count(a), td_member_count(b));
        for (uint32_t i = 0; i < n; ++i) {
            g_mismatch_depth = 1;
            if (mismatch_impl(text, a->u.members[i].type, b->u.members[i].type, lengths)) {
                // Written while the recursion returns, so for nested records the innermost
                // member's name comes first.
                if (text)
                    dstrAppendPrintf(text, "element \"%s\"",
                                     a->u.members[i].name ? a->u.members[i].name : "");
                return true;
            }
        }
    }
    return false;
}
}  // namespace

bool td_first_length_mismatch(dstr* text, const type_desc* a, const type_desc* b, int64_t lengths[2])
{
    g_mismatch_depth = 1;
    // Stands in for a null lengths, since the walk writes there without checking. The caller's
    // array is written only when the result is true.
    int64_t dummy[2];
    return mismatch_impl(text, a, b, lengths ? lengths : dummy);
}

// Needs the same direction and bounds in each dimension both sides have. Once either is no longer
// an array, a further check is made only for two records that both carry sub_flags bit 0x08;
// anything else passes.
int td_arrays_compatible(const type_desc* a, const type_desc* b)
{
    if (a == b)
        return 1;
    while (a && b && a->kind == TD_ARRAY && b->kind == TD_ARRAY) {
        if (a->dir != b->dir || a->left.i != b->left.i || a->right.i != b->right.i)
            return 0;
        a = a->u.elem;
        b = b->u.elem;
    }
    if (a && b && a->kind == TD_RECORD && b->kind == TD_RECORD && (a->sub_flags & 0x08) &&
        (b->sub_flags & 0x08))
        return td_records_compatible(a, b, nullptr, nullptr, nullptr);
    return 1;
}

// Pairs members by position up to the shorter record, without comparing names. The outputs are
// filled when an array member fails; a differing kind or a missing type returns false with them
// untouched, so the caller must set them beforehand.
bool td_records_compatible(const type_desc* a, const type_desc* b, const type_desc** member_out,
                           const type_desc** other_out, const char** name_out)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    uint32_t n = std::min(td_member_count(a), td_member_count(b));
    for (uint32_t i = 0; i < n; ++i) {
        const type_desc* x = a->u.members[i].type;
        const type_desc* y = b->u.members[i].type;
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (x->kind != y->kind)
            return false;
        // An array member is checked only when dir is nonzero on both sides; otherwise it passes.
        if (x->kind == TD_ARRAY && x->dir && y->dir && !td_arrays_compatible(x, y)) {
            if (member_out)
                *member_out = x;
            if (other_out)
                *other_out = y;
            if (name_out)
                *name_out = a->u.members[i].name;
            return false;
        }
        // The outputs are handed down, so a failure inside a nested record names the inner member.
        if (x->kind == TD_RECORD && !td_records_compatible(x, y, member_out, other_out, name_out))
            return false;
    }
    return true;
}

// Compares lengths where td_arrays_compatible compares bounds: low 0, high 7 and low 1, high 8 are
// both eight long and pass. A dimension with dir 0 fails, so even a type against itself passes at
// once only when fully constrained.
int td_arrays_fully_compatible(const type_desc* a, const type_desc* b)
{
    if (a == b && td_is_fully_constrained(a))
        return 1;
    while (a && b && a->kind == TD_ARRAY && b->kind == TD_ARRAY) {
        if (!a->dir || !b->dir || bounds_count(a) != bounds_count(b))
            return 0;
        a = a->u.elem;
        b = b->u.elem;
    }
    // a still has a dimension that b lacks.
    if (a && b && a->kind == TD_ARRAY)
        return 0;
    if (a && b && a->kind == TD_RECORD && b->kind == TD_RECORD && (a->sub_flags & 0x08) &&
        (b->sub_flags & 0x08))
        return td_records_fully_compatible(a, b, nullptr, nullptr, nullptr);
    return 1;
}

bool td_records_fully_compatible(const type_desc* a, const type_desc* b, const type_desc** member_out,
                                 const type_desc** other_out, const char** name_out)
{
    if (a == b && td_is_fully_constrained(a))
        return true;
    if (!a || !b)
        return false;
    uint32_t n = std::min(td_member_count(a), td_member_count(b));
    for (uint32_t i = 0; i < n; ++i) {
        const type_desc* x = a->u.members[i].type;
        const type_desc* y = b->u.members[i].type;
        // A member without a type in a is skipped, whatever b has at that position.
        if (!x)
            continue;
        if (x->kind == TD_ARRAY) {
            if (!y || y->kind != TD_ARRAY || !td_arrays_fully_compatible(x, y)) {
                if (member_out)
                    *member_out = x;
                if (other_out)
                    *other_out = y;
                if (name_out)
                    *name_out = a->u.members[i].name;
                return false;
            }
        } else if (x->kind == TD_RECORD) {
            // Fails without filling the outputs, unlike the array case above.
            if (!y || y->kind != TD_RECORD)
                return false;
            if (!td_records_fully_compatible(x, y, member_out, other_out, name_out))
                return false;
        }
    }
    return true;
}

// Returns whether the shapes differ and appends a path to the differences. Arrays of 4 by 8 and 4
// by 16 give "[4][8,16]"; the same 8 against 16 in member b of member a gives "a.b[8,16]". One
// null type counts as a difference but adds no text.
bool td_shape_diff(dstr* text, const type_desc* a, const type_desc* b)
{
    if (a == b || !a || !b)
        return a != b;
    if (a->kind == TD_ARRAY && b->kind == TD_ARRAY) {
        int64_t na = td_range_count(a), nb = td_range_count(b);
        if (na != nb) {
            if (text)
                dstrAppendPrintf(text, "[%d,%d]", static_cast<int>(na), static_cast<int>(nb));
            return true;
        }
        // Tried without text first, so the "[4]" prefix is written only once a difference below is
        // known. Empty arrays do not have their elements compared.
        if (na != 0 && td_shape_diff(nullptr, a->u.elem, b->u.elem)) {
            if (text) {
                dstrAppendPrintf(text, "[%d]", static_cast<int>(na));
                td_shape_diff(text, a->u.elem, b->u.elem);
            }
            return true;
        }
        return false;
    }
    if (td_kind_is_record_like(a->kind) && td_kind_is_record_like(b->kind)) {
        // Differing member counts are enough for true but add no text. The loop then goes on past
        // the first difference, so each differing member among the shared positions is written.
        bool diff = td_member_count(a) != td_member_count(b);
        uint32_t n = std::min(td_member_count(a), td_member_count(b));
        for (uint32_t i = 0; i < n; ++i) {
            if (!td_shape_diff(nullptr, a->u.members[i].type, b->u.members[i].type))
                continue;
            diff = true;
            if (text) {
                // The point separates both nested names and successive members, because it depends
                // just on text being there already.
                if (dstrLength(text))
                    dstrAppendChar(text, '.');
                dstrAppendPrintf(text, "%s", a->u.members[i].name ? a->u.members[i].name : "");
                td_shape_diff(text, a->u.members[i].type, b->u.members[i].type);
            }
        }
        return diff;
    }
    // For other kinds the kind alone decides, so two vectors of one kind but different widths show
    // no difference.
    return a->kind != b->kind;
}

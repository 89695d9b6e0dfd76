// Array query functions, bit counts, $clog2 and generated names.
#include "hdlvalue/vreg_query.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_slice.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace {

// Answers questions about a type descriptor and, where the type alone does not fix the extent,
// about the value behind it: one dimension's bounds and size, the number of dimensions, the
// rounded-up base-2 logarithm and the tally of bit states. A dimension query steps type and value
// inward together, then applies the rule for the kind it lands on. Query, dimension and logarithm
// results leave through two small writers, one for known numbers and one for the invalid pattern,
// which touch the second result word only in four-state form. The bit routines first bring their
// operand into pairs, so they need no case per storage layout.
uint32_t* put(uint32_t* result, int two_state, int64_t v)
{
    result[0] = static_cast<uint32_t>(v);
    if (!two_state)
        result[1] = 0;
    return result;
}

// The a word alone cannot tell this result from a known -1, such as $right of an empty queue; in
// four-state form the b word makes the difference.
uint32_t* invalid(uint32_t* result, int two_state)
{
    result[0] = 0xFFFFFFFFu;
    if (!two_state)
        result[1] = 0xFFFFFFFFu;
    return result;
}

bool array_like(const type_desc* t) { return (td_kind_props(t->kind) & TDP_ELEMENT) != 0; }
bool packed_logic(const type_desc* t) { return td_flag(t, TDF_PACKED_RANGE); }

// The element type one level in, for the kinds a dimension steps through.
const type_desc* step_type(const type_desc* t)
{
    // A sparse array keeps its element type in the first slot of its word table, not in `u.elem`
    // as the other stepped kinds do.
    if (t->kind == TD_VL_SPARSE_ARRAY)
        return t->u.words ? static_cast<const type_desc*>(t->u.words[0]) : nullptr;
    return t->u.elem;
}

// Such a value is a vl_dyn_handle, so its element count comes from the handle at run time and not
// from declared bounds.
bool held_by_handle(const type_desc* t)
{
    return t->kind == TD_QUEUE || (t->kind == TD_ARRAY && td_flag(t, TDF_DYNAMIC));
}

int64_t fixed_count(const type_desc* t)
{
    // Widening before the subtraction keeps extreme 32-bit bounds from overflowing. [7:0] gives 7
    // - 0 + 1 = 8; a high bound below the low one gives 0.
    int64_t n = int64_t{t->high.i} - t->low.i + 1;
    return n > 0 ? n : 0;
}

// The value of the element the next dimension is read from (NULL when unknown).
const void* step_value(const type_desc* t, const void* v)
{
    if (!v)
        return nullptr;
    // A string value is a pointer to a record with its length at byte 4 and its characters from
    // byte 8, so the step lands on the first character.
    if (t->kind == TD_STRING) {
        const uint8_t* rec = nullptr;
        std::memcpy(&rec, v, sizeof rec);
        return rec ? rec + 8 : nullptr;
    }
    // From a sparse array inward only the type is followed, so a string or dynamic dimension below
    // it has no value to measure.
    if (t->kind != TD_ARRAY)
        return nullptr;
    const type_desc* elem = t->u.elem;
    int64_t elem_size = elem && elem->size > 0 ? elem->size : 0;
    const uint8_t* data;
    int64_t count;
    if (held_by_handle(t)) {
        const auto* h = static_cast<const vl_dyn_handle*>(v);
        data = static_cast<const uint8_t*>(h->data);
        count = h->count;
    } else {
        data = static_cast<const uint8_t*>(v);
        count = fixed_count(t);
    }
    if (!data || count <= 0)
        return nullptr;
    // A descending dimension not numbered from its low bound is followed from its last
    // element.
    int64_t index = t->dir == -1 && !(t->sub_flags & 0x10) ? count - 1 : 0;
    // Without bit 0x10, elements are stored from the left bound: in [3:0] index 3 is at offset 0
    // and index 0 at offset 3 = count - 1. With the bit set, offset 0 already belongs to the low
    // bound.
    return data + index * elem_size;
}

int64_t stored_count(const type_desc* t, const void* v)
{
    if (t->kind == TD_STRING) {
        const uint8_t* rec = nullptr;
        std::memcpy(&rec, v, sizeof rec);
        // The length stays 0 when the string has no record, so a null string counts as empty.
        int32_t len = 0;
        if (rec)
            std::memcpy(&len, rec + 4, 4);
        return len;
    }
    if (t->kind == TD_ASSOC)
        return sv_container_size(static_cast<const sv_container*>(v));
    if (held_by_handle(t)) {
        const auto* h = static_cast<const vl_dyn_handle*>(v);
        return h->count > 0 ? h->count : 0;
    }
    return fixed_count(t);
}

}  // namespace

const char* vl_query_name(int code)
{
    static const char* const names[] = {"$left", "$right", "$low", "$high", "$increment", "$size"};
    return code >= 0 && code <= 5 ? names[code] : "??";
}

uint32_t* vl_array_query(uint32_t* result, int two_state, const type_desc* type, const void* value,
                         const void* dimension, const type_desc* dimension_td, int code)
{
    // This gate sees only the outermost type. The type reached after stepping inward can be a
    // plain scalar, hence the second check before the declared bounds are read.
    if (!type ||
        !(array_like(type) || packed_logic(type) || (td_flag(type, TDF_PACKED) && type->kind != TD_VOID))) {
        vec_report(4, "Invalid argument for array query function.");
        return invalid(result, two_state);
    }
    // The dimension has to convert to a positive int32; 0, negative and unconvertible values all
    // end here.
    int32_t dim = 0;
    if (!dimension || !dimension_td || vl_to_int32(&dim, dimension, dimension_td) != 0 || dim <= 0)
        return invalid(result, two_state);
    const type_desc* t = type;
    const void* v = value;
    for (int32_t level = 1; level < dim; ++level) {
        // Dimension 1 needs no step. A queue or associative array can be queried itself but not
        // stepped through, so dimension 2 of a queue is invalid.
        if (t->kind != TD_ARRAY && t->kind != TD_VL_SPARSE_ARRAY && t->kind != TD_STRING)
            return invalid(result, two_state);
        // The value must be stepped before the type, because finding the element needs the outer
        // type's layout.
        const void* next = step_value(t, v);
        t = step_type(t);
        v = next;
        if (!t)
            return invalid(result, two_state);
    }
    // Packed aggregates other than vectors are numbered [width - 1 : 0].
    if (td_flag(t, TDF_PACKED) && !array_like(t) && t->kind != TD_BIT && t->kind != TD_REG) {
        // The stored width is preferred and computed only when it is 0. A 12-bit packed struct
        // answers left 11, right 0, size 12 and increment 1.
        int64_t w = t->width ? t->width : td_bit_width(t);
        switch (code) {
        case VL_QUERY_LEFT:
        case VL_QUERY_HIGH: return put(result, two_state, w - 1);
        case VL_QUERY_RIGHT:
        case VL_QUERY_LOW: return put(result, two_state, 0);
        case VL_QUERY_SIZE: return put(result, two_state, w);
        case VL_QUERY_INCREMENT: return put(result, two_state, 1);
        default: return invalid(result, two_state);
        }
    }
    if (t->kind == TD_ASSOC) {
        if (!v) {
            vec_report(4, "Illegal to use Associative array type in array query function.");
            return invalid(result, two_state);
        }
        switch (code) {
        case VL_QUERY_RIGHT:
        case VL_QUERY_LOW:
        case VL_QUERY_HIGH: {
            char name[32];
            std::snprintf(name, sizeof name, "%s()", vl_query_name(code));
            vec_report(1, "%s is currently not supported with Associative arrays.", name);
            // After the report the caller still gets a known 0, not the invalid pattern.
            return put(result, two_state, 0);
        }
        case VL_QUERY_INCREMENT: return put(result, two_state, -1);
        case VL_QUERY_SIZE: return put(result, two_state, stored_count(t, v));
        case VL_QUERY_LEFT: return put(result, two_state, 0);
        default: return invalid(result, two_state);
        }
    }
    if (t->kind == TD_STRING || held_by_handle(t)) {
        // Left, low and increment are constants for these kinds, so they can be answered from the
        // type alone; the others depend on the current element count.
        bool needs_value = code == VL_QUERY_RIGHT || code == VL_QUERY_HIGH || code == VL_QUERY_SIZE;
        if (needs_value && !v) {
            vec_report(4, "Illegal to use dynamically sized type in array query function.");
            return invalid(result, two_state);
        }
        switch (code) {
        case VL_QUERY_RIGHT:
        // Numbering starts at 0, so 5 elements give 4 and an empty value gives -1, with b = 0 in
        // four-state form.
        case VL_QUERY_HIGH: return put(result, two_state, stored_count(t, v) - 1);
        case VL_QUERY_SIZE: return put(result, two_state, stored_count(t, v));
        case VL_QUERY_INCREMENT: return put(result, two_state, -1);
        case VL_QUERY_LEFT:
        case VL_QUERY_LOW: return put(result, two_state, 0);
        default: return invalid(result, two_state);
        }
    }
    // A single bit without a declared range has no dimension to ask about.
    if ((t->kind == TD_BIT || t->kind == TD_REG) && !packed_logic(t))
        return invalid(result, two_state);
    if (!array_like(t) && !packed_logic(t))
        return invalid(result, two_state);
    switch (code) {
    case VL_QUERY_LEFT: return put(result, two_state, t->left.i);
    case VL_QUERY_RIGHT: return put(result, two_state, t->right.i);
    case VL_QUERY_LOW: return put(result, two_state, t->low.i);
    case VL_QUERY_HIGH: return put(result, two_state, t->high.i);
    // [0:7] gives -1 and [7:0] gives 1; a one-element range such as [3:3] also gives 1.
    case VL_QUERY_INCREMENT: return put(result, two_state, t->left.i < t->right.i ? -1 : 1);
    case VL_QUERY_SIZE: return put(result, two_state, t->size == 0 ? 0 : fixed_count(t));
    default: return invalid(result, two_state);
    }
}

uint32_t* vl_array_query_args(const vl_array_query_call* call)
{
    return vl_array_query(call->result, call->two_state, call->type, call->value, call->dimension,
                          call->dimension_td, call->code);
}

uint32_t* vl_dimensions(uint32_t* result, int two_state, const type_desc* type)
{
    int64_t n = 0;
    const type_desc* t = type;
    // Four elements of an 8-bit vector count 1 for the array and 1 for the vector, 2 in all. A
    // lone scalar or a null type gives 0.
    while (t && (t->kind == TD_ARRAY || t->kind == TD_QUEUE || t->kind == TD_STRING || t->kind == TD_ASSOC ||
                 t->kind == TD_VL_SPARSE_ARRAY)) {
        ++n;
        t = td_element_type(t);
    }
    if (t && packed_logic(t))
        ++n;
    return put(result, two_state, n);
}

uint32_t* vl_unpacked_dimensions(uint32_t* result, int two_state, const type_desc* type)
{
    int64_t n = 0;
    const type_desc* t = type;
    // A string is not in this list, so unlike in $dimensions it ends the walk without being
    // counted.
    while (t && !td_flag(t, TDF_PACKED) &&
           (t->kind == TD_ARRAY || t->kind == TD_ASSOC || t->kind == TD_VL_SPARSE_ARRAY ||
            t->kind == TD_QUEUE)) {
        ++n;
        t = td_element_type(t);
    }
    return put(result, two_state, n);
}

namespace {

// The value's bits as four-state pairs (any storage form), width w.
void read_pairs(std::vector<uint32_t>& out, const void* value, const type_desc* td, uint32_t w)
{
    // The two spare words keep the buffer non-empty even at width 0, when nothing is copied into
    // it.
    out.assign(2 * vl_words(w) + 2, 0);
    if (w)
        vl_copy_value_slice(out.data(), 0, value, td, 0, w);
}

bool packed_kind(const type_desc* td)
{
    switch (td->kind) {
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_CELL_NET:
    case TD_VL_ENUM:
    case VL_KIND_PACKED_WRAP: return true;
    default: return td_flag(td, TDF_PACKED) || td_flag(td, TDF_PACKED_RANGE);
    }
}

}  // namespace

uint32_t* vl_clog2(uint32_t* result, int two_state, const void* value, const type_desc* td)
{
    if (!value || !td)
        return put(result, two_state, 0);
    uint32_t w = td->width;
    std::vector<uint32_t> p;
    read_pairs(p, value, td, w);
    size_t words = vl_words(w);
    int64_t top = -1;
    bool others = false;
    // The scan runs from the top word down: the first set bit found is the highest, and `others`
    // records whether a lower one exists. 8 has only bit 3 set and gives 3; 9 also has bit 0 set
    // and gives 4.
    for (size_t i = words; i-- > 0;) {
        // The top word is masked so that stray bits above the width cannot raise the result.
        uint32_t a = p[2 * i] & (i == words - 1 ? vl_top_mask(w) : 0xFFFFFFFFu);
        if (!a)
            continue;
        if (top < 0) {
            int hi = 31 - __builtin_clz(a);
            top = static_cast<int64_t>(i) * 32 + hi;
            if (a & ~(uint32_t{1} << hi))
                others = true;
        } else {
            others = true;
            break;
        }
    }
    // This covers both 0 (no bit found, top = -1) and 1 (top = 0).
    if (top <= 0)
        return put(result, two_state, 0);
    return put(result, two_state, others ? top + 1 : top);
}

int vl_count_bits(const void* value, const type_desc* td, int64_t* ones, int64_t* zeros, int64_t* xs,
                  int64_t* zs, const void* unused)
{
    if (!td || !value)
        return 0;
    if (td->kind == TD_ARRAY && !packed_kind(td)) {
        if (td_flag(td, TDF_DYNAMIC))
            return 0;
        const type_desc* elem = td->u.elem;
        if (!elem)
            return 0;
        const uint8_t* data = static_cast<const uint8_t*>(value);
        int64_t count = fixed_count(td);
        // Here too the value is a handle. The count falls to 0 when it holds no data, so the loop
        // never forms an address from a null pointer.
        if (td_is_c_dynamic(td)) {
            const auto* h = static_cast<const vl_dyn_handle*>(value);
            data = static_cast<const uint8_t*>(h->data);
            count = data && h->count > 0 ? h->count : 0;
        }
        int64_t step = elem->size > 0 ? elem->size : 0;
        // The recursion adds into the same counters, so nested arrays accumulate one total. The
        // counters are not cleared here; the caller sets their starting values.
        for (int64_t i = 0; i < count; ++i)
            if (!vl_count_bits(data + i * step, elem, ones, zeros, xs, zs, unused))
                return 0;
        return 1;
    }
    if (!packed_kind(td))
        return 0;
    uint32_t w = td_bit_width(td);
    if (w == 0)
        w = td->width;
    std::vector<uint32_t> p;
    read_pairs(p, value, td, w);
    bool two = td_is_two_state(td);
    for (uint32_t k = 0; k < w; ++k) {
        uint32_t a = (p[2 * (k / 32)] >> (k % 32)) & 1, b = (p[2 * (k / 32) + 1] >> (k % 32)) & 1;
        // With b = 0 the bit is known and a is its value; with b = 1, a = 1 means X and a = 0
        // means Z. The X and Z counters are not touched for two-state types.
        if (!b)
            ++*(a ? ones : zeros);
        else if (!two)
            ++*(a ? xs : zs);
    }
    return 1;
}

const char* vl_internal_name(int a, int b, const char* name)
{
    static char buffer[128];
    // The arguments 3, 7 and "tmp" give "#3#7__tmp". snprintf bounds the write and ends the text
    // with a null byte.
    std::snprintf(buffer, sizeof buffer, "#%d#%d__%s", a, b, name ? name : "");
    return buffer;
}

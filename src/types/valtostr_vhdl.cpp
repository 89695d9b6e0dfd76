// The VHDL literal form of a value: strings in double quotes, character literals with
// their apostrophes, arrays and records as parenthesised aggregates, physical values with
// their primary unit. Shares the formatter output and state.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "types/time_text.h"
#include "types/tool_utils.h"
#include "types/type_desc.h"
#include "types/valtostr_internal.h"

namespace {

// Caps the scan that decides between string and aggregate form. Elements beyond it are still
// printed, but have no say in the choice.
constexpr int64_t kExaminedElements = 30001;

void array_aggregate(const void* value, const type_desc* type)
{
    const type_desc* elem = type->u.elem;
    const auto* bytes = static_cast<const uint8_t*>(value);
    const int64_t length = type->size == 0 ? 0 : static_cast<int64_t>(type->high.i) - type->low.i + 1;
    if (!elem) {
        vt_append("???");
        return;
    }
    bool chars = elem->kind == TD_ENUM && elem->u.literals;
    const int64_t examined = length < kExaminedElements ? length : kExaminedElements;
    // One element that is no character literal turns the whole array into an aggregate. An empty
    // array of an enumeration with literals skips the scan and is written as an empty string, "".
    for (int64_t i = 0; chars && i < examined; ++i)
        chars = enum_pos_is_char_literal(mem_read_int(bytes + i * elem->size, elem->size), elem) != 0;
    if (chars) {
        vt_append_char('"');
        // Inside the double quotes the elements must come out without the literal form, so the
        // flag is off for the loop and on again for whatever follows in an enclosing aggregate.
        vt.vhdl_literal = false;
        for (int64_t i = 0; i < length; ++i)
            vt_enum_text(mem_read_int(bytes + i * elem->size, elem->size), elem);
        vt.vhdl_literal = true;
        vt_append_char('"');
        return;
    }
    vt_append_char('(');
    for (int64_t i = 0; i < length; ++i) {
        if (i)
            vt_append(", ");
        vhdl_literal_value(bytes + i * elem->size, elem);
    }
    vt_append_char(')');
}

void record_aggregate(const void* value, const type_desc* type)
{
    const auto* base = static_cast<const uint8_t*>(value);
    vt_append_char('(');
    const td_member* members = type->u.members;
    // Members are located by their byte offsets and may nest further aggregates. A missing member
    // table leaves just the parentheses.
    for (uint32_t j = 0; members && j < td_member_count(type); ++j) {
        if (j)
            vt_append(", ");
        vhdl_literal_value(base + members[j].offset, members[j].type);
    }
    vt_append_char(')');
}

void real_literal(const void* value, const type_desc* type)
{
    double x;
    if (type->size == 4) {
        float f;
        std::memcpy(&f, value, 4);
        x = f;
    } else {
        std::memcpy(&x, value, 8);
    }
    if (td_any_flag(type, TDF_WREAL) && type->size == 8) {
        // The high-impedance mark is itself a NaN, so it has to be tested first or it would print
        // as X. The bits are compared as an integer because a NaN never equals anything as a
        // double.
        uint64_t bits;
        std::memcpy(&bits, value, 8);
        if (bits == 0xFFFFFFFF00000000ull) {
            vt_append("Z");
            return;
        }
        if (std::isnan(x)) {
            vt_append("X");
            return;
        }
    }
    // C values are cut to six significant digits, so 1.5 stays 1.5; other reals get an exponent,
    // 1.500000e+00.
    if (td_is_c_type(type))
        vt_appendf("%.*g", 6, x);
    else
        vt_appendf("%e", x);
}

}  // namespace

void vhdl_literal_value(const void* value, const type_desc* type)
{
    // Returns before the depth is raised, so the increment and decrement below stay paired.
    if (!value || !type) {
        vt_append("null");
        return;
    }
    ++vt.depth;
    switch (type->kind) {
    case TD_SCALAR:
    case TD_INTEGER:
        if (vt.width == 0)
            vt.width = type->size * 8;
        if (td_is_c_type(type) && (td_any_flag(type, TDF_C_SIGNED) || td_any_flag(type, TDF_C_UNSIGNED))) {
            type_desc c = *type;
            c.size = type->size == 8 ? 8 : 4;
            vt_c_int_text(value, &c);
        } else {
            vt_int_text(mem_read_int(value, type->size), type);
        }
        break;
    case TD_ARRAY: array_aggregate(value, type); break;
    case TD_RECORD: record_aggregate(value, type); break;
    case TD_ENUM: vt_enum_text(mem_read_int(value, type->size), type); break;
    case TD_PHYS: {
        // The position number is followed by the unit name; without a name the number and its
        // space remain.
        const auto* unit = static_cast<const td_unit*>(type->u.p);
        vt_appendf("%d %s", static_cast<int>(mem_read_int(value, type->size)),
                   unit && unit->name ? unit->name : "");
        break;
    }
    case TD_FLOAT:
    case TD_REAL: real_literal(value, type); break;
    case TD_ACCESS:
        // The callback is optional, and a null result from it writes nothing.
        if (vt.access_text)
            if (const char* text = vt.access_text(value, type, nullptr))
                vt_append(text);
        break;
    case TD_TIME: {
        int64_t t;
        std::memcpy(&t, value, 8);
        char buf[TIME_TEXT_SIZE];
        vt_append(time_format_default(t, 0, buf, sizeof buf));
        break;
    }
    case TD_VL_ENUM: vt_vl_enum_text(value, type); break;
    case TD_SC_ENUM:
    case TD_SC_EVENT: vt_sc_enum_text(value, type); break;
    default: vt_append("???"); break;
    }
    --vt.depth;
}

const char* valtostr_vhdl_literal(const type_desc* type, const void* value)
{
    vt_ensure_out();
    dstrClear(&vt.out);
    // Radix and depth are saved and put back after the call. Prefix, options and width stay
    // cleared, so a caller that needs them must set them again.
    const uint32_t saved_radix = vt.radix;
    vt.radix = RADIX_DECIMAL;
    vt.prefix = false;
    vt.options = 0;
    vt.width = 0;
    vt.vhdl_literal = true;
    const int saved_depth = vt.depth;
    vt.depth = 0;
    vhdl_literal_value(value, type);
    vt.depth = saved_depth;
    vt.vhdl_literal = false;
    vt.radix = saved_radix;
    // The text lives in the shared output buffer; copy it before formatting another value.
    return vt.out.text;
}

// Value text of aggregates: records, arrays, strings, associative arrays and the
// transaction enumerations, in plain, braced ('{' '}') and pattern ("'{a:1, b:2}")
// notation, under the text limit (each level that stops adds its own " ...").
#include <strings.h>

#include <cstring>
#include <vector>

#include "types/assoc.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"
#include "types/valtostr_internal.h"

namespace {

// Appended once a limit test has already tripped, so the finished text can run past text_limit by
// this marker and by the closing quotes or brackets written after it.
constexpr const char* kLimitMarker = " ...";

bool pattern() { return vt.pattern_depth != 0; }

// True when at least one of the bits 0x30 is set and 0x04 is clear: sub_flags 0x10 qualifies, 0x14
// does not. Such records count as simple values and get no extra braces in plain notation.
bool is_coverpoint_record(const type_desc* t) { return (t->sub_flags & 0x30) && !(t->sub_flags & 0x04); }

// Decides whether nested_value adds plain braces. A null type counts as simple, so a member
// without a type is not wrapped.
bool is_composite(const type_desc* t)
{
    if (!t)
        return false;
    if (td_kind_props(t->kind) & TDP_ELEMENT)
        return true;
    if (t->kind == TD_TIME || t->kind == TD_TR_ATTR || t->kind == TD_TR_ATTR_PRV)
        return true;
    return t->kind == TD_RECORD && !is_coverpoint_record(t);
}

// Writes one nested value, braced in plain notation when it is composite. Returns the
// nested status.
int nested_value(const void* value, const type_desc* type)
{
    // Braced and pattern notation are left out because the aggregate routines write their own
    // delimiters there; wrapping here as well would double them.
    const bool wrap = !pattern() && !vt.braces && is_composite(type);
    if (wrap)
        vt_append_char('{');
    // The status is held back until the closing brace is out, so a value that stopped at a limit
    // still leaves balanced braces.
    const int status = valtostr_value(value, type);
    if (wrap)
        vt_append_char('}');
    return status;
}

bool all_char_literals(const uint8_t* bytes, int64_t count, const type_desc* elem)
{
    // The scan reads one byte per element, so it holds only for one-byte enumerations that have a
    // literal table. The caller indexes that table directly once this returns true.
    if (!elem || elem->kind != TD_ENUM || elem->size != 1 || !elem->u.literals)
        return false;
    for (int64_t i = 0; i < count; ++i)
        if (!enum_pos_is_char_literal(bytes[i], elem))
            return false;
    return true;
}

// The length limit here applies to this string alone, not to the text already written, and
// shortening it neither sets vt.truncated nor reports a status to the caller.
void quoted_chars(const char* chars, int64_t n)
{
    const bool quote = vt.vhdl_literal || pattern();
    if (quote)
        vt_append_char('"');
    // Two characters are set aside for the quotes and three for the dots. With text_limit 20, 18
    // characters still fit whole; 19 are cut to 15 plus "...", which makes 20 with quotes. The
    // same room is set aside when no quotes are written. A limit of zero or less turns the cut
    // off.
    if (vt.text_limit > 0 && n > vt.text_limit - 2) {
        const int64_t keep = vt.text_limit - 5 > 0 ? vt.text_limit - 5 : 0;
        vt_append_n(chars, static_cast<size_t>(keep));
        vt_append("...");
    } else {
        vt_append_n(chars, static_cast<size_t>(n));
    }
    if (quote)
        vt_append_char('"');
}

}  // namespace

// Callers run this before each item and stop on a nonzero answer. The two answers differ in reach:
// 2 ends one member of the outermost record, while 1 ends the whole text and is the only one that
// sets vt.truncated.
int vt_text_limit_check(int position, bool quiet)
{
    // The member budget is tested before the total limit, so a member that exceeds both reports 2.
    // The outermost record then resets element_start for its next member, and the total limit is
    // found there. With element_start 40 and a budget of 100, position 139 passes and 140 stops.
    if (vt.record_nesting > 0 && vt.element_budget > 0 && position - vt.element_start >= vt.element_budget) {
        if (!quiet)
            vt_append(kLimitMarker);
        return 2;
    }
    if (vt.text_limit > 0 && position >= vt.text_limit) {
        if (!quiet)
            vt_append(kLimitMarker);
        vt.truncated = true;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------
int vt_record_text(const void* value, const type_desc* type)
{
    // Members of packed or scalared records are located by bit offset, not byte offset, so they
    // need the packed routine. The last argument is 0 for two-state types and 1 for the others.
    if (td_any_flag(type, TDF_PACKED | TDF_SCALARED))
        return vt_packed_record_text(value, type, 0, td_is_two_state(type) ? 0 : 1);
    const auto* base = static_cast<const uint8_t*>(value);
    const td_member* members = type->u.members;
    const uint32_t count = td_member_count(type);
    // The byte radix also selects the "name:value" layout, even when pattern_depth is zero.
    const bool pat = pattern() || (vt.radix & VT_RADIX_MASK) == RADIX_BYTES;
    if (type->sub_flags & 0x02) {  // tagged union: the "_TAG_" member picks one member
        // Stays -1 when no member has the tag name; the record is then written like an ordinary
        // one by the code further down.
        int tag_index = -1;
        for (uint32_t j = 0; members && j < count; ++j)
            if (members[j].name && std::strcmp(members[j].name, "_TAG_") == 0)
                tag_index = static_cast<int>(j);
        if (tag_index >= 0) {
            const td_member& tm = members[tag_index];
            // A tag member without a type, with no size or wider than four bytes leaves -1 here
            // and ends as "uninitialized tag".
            int64_t tag = -1;
            if (tm.type && tm.type->size > 0 && tm.type->size <= 4) {
                int32_t t = 0;
                std::memcpy(&t, base + tm.offset, static_cast<size_t>(tm.type->size));
                // One- and two-byte tags are sign-extended by hand because the copy filled only
                // part of a zeroed 32-bit word. A single byte 0xFF thus becomes -1 and is rejected
                // below, not taken as 255.
                tag = tm.type->size == 1   ? static_cast<int8_t>(t)
                      : tm.type->size == 2 ? static_cast<int16_t>(t)
                                           : t;
            }
            if (tag < 0 || tag >= static_cast<int64_t>(count)) {
                vt_append("uninitialized tag");
                return 0;
            }
            // The tag counts the members other than the tag member itself. With members _TAG_, a,
            // b and tag 1, a gets number 0 and is passed over, b gets number 1 and is written.
            int64_t seen = -1;
            for (uint32_t j = 0; j < count; ++j) {
                if (static_cast<int>(j) == tag_index)
                    continue;
                if (++seen != tag)
                    continue;
                if (vt.braces)
                    vt_append_char('{');
                else if (pat)
                    vt_append("'{");
                vt_appendf("tagged %s:", members[j].name ? members[j].name : "");
                const int status = nested_value(base + members[j].offset, members[j].type);
                if (vt.braces || pat)
                    vt_append_char('}');
                return status;
            }
            // Reached when the tag equals count - 1: it passes the range test, but only count - 1
            // members remain once the tag member is left out. With three members, tag 2 ends here.
            vt_append("uninitialized tag");
            return 0;
        }
    }
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    // Must be read before record_nesting is raised. The outermost record alone hands out member
    // budgets, and it clears the budget on the way out so that the next outermost record can
    // compute its own.
    const bool outermost = vt.record_nesting == 0;
    const bool own_budget = outermost && vt.element_budget == 0;
    ++vt.record_nesting;
    int status = 0;
    bool first = true;
    for (uint32_t j = 0; members && j < count; ++j) {
        const td_member& m = members[j];
        if (!td_member_is_visible(&m))
            continue;
        // The budget is worked out anew for each visible member from the space left, keeping 128
        // characters for each later member. With text_limit 1000, no text yet and 3 members, the
        // first gets 1000 - 256 = 744. With 10 members the reserve of 1152 does not fit, so the
        // space is divided evenly and the first gets 100.
        if (own_budget && vt.text_limit > 0) {
            const int remaining = vt.text_limit - vt_length();
            const int reserve = static_cast<int>(count - 1 - j) * 128;
            vt.element_budget =
                reserve < remaining ? remaining - reserve : remaining / static_cast<int>(count - j);
            // A budget of zero or less would switch the member test off in vt_text_limit_check, so
            // at least one character is granted even when no space is left.
            if (vt.element_budget <= 0)
                vt.element_budget = 1;
        }
        // Set at the first level only. Nested records leave it alone, so all their text counts
        // against the one outer member that contains them.
        if (vt.record_nesting == 1)
            vt.element_start = vt_length();
        // Only the outermost record goes on after a member's budget ran out; inside it
        // the answer goes up unchanged so that the member stops as a whole.
        const int check = vt_text_limit_check(vt_length(), false);
        if (check) {
            status = check;
            if (check == 1 || !outermost)
                break;
            continue;
        }
        // The separator follows the limit test, so a stop leaves no separator dangling before the
        // closing bracket.
        if (!first)
            vt_append(pat ? ", " : " ");
        first = false;
        if (pat)
            vt_appendf("%s:", m.name ? m.name : "");
        // The byte radix would make a member called "count", in any letter case, hard to read as a
        // number, so it is written in decimal. The whole radix word is replaced for that one
        // member and must be restored before the next.
        const uint32_t saved_radix = vt.radix;
        if ((vt.radix & VT_RADIX_MASK) == RADIX_BYTES && m.name && strcasecmp(m.name, "count") == 0)
            vt.radix = RADIX_DECIMAL;
        const int r = nested_value(base + m.offset, m.type);
        vt.radix = saved_radix;
        if (r) {
            // A spent budget (2) ends this member but lets the outermost record go on to the next
            // one; a reached text limit (1) ends the record at any level.
            status = r;
            if (r == 1 || !outermost)
                break;
        }
    }
    // Every way out of the member loop passes here, which keeps the nesting count and the budget
    // balanced. The tagged-union returns come before the count is raised. A new early return
    // inside the loop would break this.
    --vt.record_nesting;
    if (own_budget)
        vt.element_budget = 0;
    if (vt.braces || pat)
        vt_append_char('}');
    // A spent budget concerns one member of this record only, so it is turned into 0 here.
    // Otherwise an array of records would stop after the first record with an overlong member.
    return outermost && status == 2 ? 0 : status;
}

// ---------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------
int vt_array_text(const void* value, const type_desc* type)
{
    if (vt_is_c_fixed(type)) {
        vt_c_fixed_text(value, type);
        return 0;
    }
    // Sparse arrays that have a pair record take their element type from it instead of from the
    // usual field.
    const type_desc* elem = type->u.elem;
    if (type->kind == TD_VL_SPARSE_ARRAY && type->u.p)
        elem = static_cast<const td_pair_rec*>(type->u.p)->elem;
    if (!elem)
        return 0;
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Both bounds are inclusive, so low 0 and high 7 give 8 elements; the sum is done in 64 bits
    // so that wide bounds do not overflow. Size 0 marks an empty array whatever its bounds say.
    int64_t length = type->size == 0 ? 0 : static_cast<int64_t>(type->high.i) - type->low.i + 1;
    // The value of a dynamic array is a handle with a data pointer and a count, which replace the
    // length from the bounds. A null data pointer is treated as empty whatever the count.
    if (td_flag(type, TDF_DYNAMIC)) {
        struct {
            void* data;
            int64_t count;
        } handle;
        std::memcpy(&handle, value, sizeof handle);
        bytes = static_cast<const uint8_t*>(handle.data);
        length = handle.count;
        if (!bytes)
            length = 0;
    }
    // The elements are expanded to one byte each and written through a second call with an
    // adjusted copy of the type. Clearing sub_flags in the copy is what keeps that call from
    // entering this branch again. The buffer only has to live until the call returns.
    if (type->sub_flags & 0x80 && type->sub_flags & 0x03) {  // packed UX01: unpack first
        std::vector<uint8_t> unpacked(static_cast<size_t>(length > 0 ? length : 0));
        const type_desc* sul = td_builtin_std_ulogic();
        hdl_value_ops_get()->ux01_unpack(type, value, sul, unpacked.data());
        type_desc as_array = *type;
        as_array.sub_flags = 0;
        as_array.u.elem = const_cast<type_desc*>(sul);
        as_array.size = static_cast<int32_t>(length);
        return vt_array_text(unpacked.data(), &as_array);
    }
    // Packed vectors are read by bit offset, except those built of nets while vt.whole is off,
    // which go on to the branches below. vt_interface_text turns vt.whole off for its net items.
    if (VL_IS_PACKED_VREG(type) && !td_flag(type, TDF_DYNAMIC)) {
        const type_desc* inner = td_innermost_element(type);
        if (!(inner && inner->kind == TD_NET && !vt.whole))
            return vt_packed_array_text(value, type, 0, td_is_two_state(type) ? 0 : 1);
    }
    if (vt.fixed_mode && td_is_logic_vector(type)) {
        vt_vhdl_fixed_text(bytes, type);
        return 0;
    }
    // The number routine returns no status, so a stop at the text limit is read back from
    // vt.truncated.
    if (radix != RADIX_NATURAL && vt_is_logic_char_array(type) && !td_flag(type, TDF_DYNAMIC)) {
        vt_logic_array_number_text(bytes, type);
        return vt.truncated ? 1 : 0;
    }
    if (radix == RADIX_ASCII && (type->kind == TD_STRING ||
                                 (elem->kind == TD_BIT && elem->width == 8 && td_flag(type, TDF_DYNAMIC)))) {
        // One character per element: the first byte of each.
        std::vector<char> chars(static_cast<size_t>(length > 0 ? length : 0));
        // Steps by the element size but takes one byte per element: with 4-byte elements, bytes 0,
        // 4, 8 and so on. A missing size counts as 1 so that the loop still advances.
        const int64_t stride = elem->size > 0 ? elem->size : 1;
        for (int64_t i = 0; i < length; ++i)
            chars[static_cast<size_t>(i)] = static_cast<char>(bytes[i * stride]);
        quoted_chars(chars.data(), length);
        return 0;
    }
    // Arrays whose elements are all character literals are written as one run of characters,
    // without separators. Only the first text_limit elements are tested, since each prints one
    // character and the loop stops at the limit before it could reach an untested one. Empty
    // arrays go to the general loop below.
    if (!td_any_flag(type, TDF_SV_AGGREGATE) && length > 0 &&
        all_char_literals(bytes, vt.text_limit > 0 && length > vt.text_limit ? vt.text_limit : length,
                          elem)) {
        // The size prefix belongs to the top value only, hence the depth test; nested arrays go
        // without it. An 8-element array in a radix without a letter starts with "8'b".
        if (vt.depth == 1 && vt.prefix && !(elem->high.i == 255)) {
            const int letter = radix_letter(radix) ? radix_letter(radix) : 'b';
            vt_appendf("%d'%c", type->size, letter);
        }
        if (vt.vhdl_literal)
            vt_append_char('"');
        for (int64_t i = 0; i < length; ++i) {
            // The closing quote is written here too, so that a shortened text stays balanced.
            if (const int check = vt_text_limit_check(vt_length(), false)) {
                if (vt.vhdl_literal)
                    vt_append_char('"');
                return check;
            }
            // Character literals are stored with their quotes, as in '0', so index 1 is the
            // character itself.
            vt_append_char(elem->u.literals[bytes[i]][1]);
        }
        if (vt.vhdl_literal)
            vt_append_char('"');
        return 0;
    }
    const bool pat = pattern();
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    // For nets the distance between elements comes from the width field instead of the size.
    int64_t stride = elem->size;
    if (elem->kind == TD_NET)
        stride = elem->width;
    int status = 0;
    // The limit is tested before every element, the first included, and a nonzero status from a
    // nested value ends the loop as well. Both paths still reach the closing bracket below.
    for (int64_t i = 0; i < length; ++i) {
        if ((status = vt_text_limit_check(vt_length(), false)) != 0)
            break;
        if (i)
            vt_append(pat ? ", " : " ");
        if ((status = nested_value(bytes + i * stride, elem)) != 0)
            break;
    }
    if (vt.braces || pat)
        vt_append_char('}');
    return status;
}

// ---------------------------------------------------------------------------------------
// Packed aggregates: members and elements read from the bits at an offset
// ---------------------------------------------------------------------------------------
namespace {

// The packed counterpart of is_composite, with the array kinds listed by name instead of looked up
// in the kind properties. Coverpoint records stay unbraced here too.
bool packed_composite(const type_desc* t)
{
    if (!t)
        return false;
    switch (t->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_TIME:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: return true;
    case TD_RECORD: return !is_coverpoint_record(t);
    default: return false;
    }
}

}  // namespace

// Member texts come from a routine that returns no status, so the result reflects only the limit
// tests made at this level. A member that runs into the limit is noticed when the next member is
// tested.
int vt_packed_record_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag)
{
    const td_member* members = type->u.members;
    const uint32_t count = td_member_count(type);
    const bool pat = pattern() || (vt.radix & VT_RADIX_MASK) == RADIX_BYTES;
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    int status = 0;
    bool first = true;
    for (uint32_t j = 0; members && j < count; ++j) {
        const td_member& m = members[j];
        if (!td_member_is_visible(&m) || !m.type)
            continue;
        if ((status = vt_text_limit_check(vt_length(), false)) != 0)
            break;
        if (!first)
            vt_append(pat ? ", " : " ");
        first = false;
        if (pat)
            vt_appendf("%s:", m.name ? m.name : "");
        const bool wrap = !pat && !vt.braces && packed_composite(m.type);
        if (wrap)
            vt_append_char('{');
        // The depth is raised so that nested values are not taken for the top value, which alone
        // may carry a size prefix.
        ++vt.depth;
        // The member offset counts bits here, where vt_record_text uses it as bytes, and adds to
        // the offset of the enclosing value: a member at 5 in a record at bit 16 is read from bit
        // 21.
        vt_packed_text(values, m.type, bit_offset + m.offset, packed_flag);
        --vt.depth;
        if (wrap)
            vt_append_char('}');
    }
    if (vt.braces || pat)
        vt_append_char('}');
    return status;
}

int vt_packed_array_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag)
{
    const type_desc* elem = type->u.elem;
    if (!elem)
        return 0;
    // Size 0 alone does not mean empty here; the bit width must be 0 as well before the bounds are
    // ignored.
    const int64_t count =
        type->size == 0 && td_bit_width(type) == 0 ? 0 : static_cast<int64_t>(type->high.i) - type->low.i + 1;
    const int64_t ew = td_bit_width(elem);
    const bool from_top = td_any_flag(type, TDF_PACKED | TDF_SV_PACKED | TDF_CONV_UNPACKED);
    const bool pat = pattern();
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    int status = 0;
    for (int64_t i = 0; i < count; ++i) {
        if ((status = vt_text_limit_check(vt_length(), false)) != 0)
            break;
        if (i)
            vt_append(pat ? ", " : " ");
        // For the packed forms the first element written sits in the highest bits. With 4 elements
        // of 8 bits, i = 0 reads slot 3 at bit 24; in the other layout it reads slot 0 at bit 0.
        const int64_t slot = from_top ? count - 1 - i : i;
        const bool wrap = !pat && !vt.braces && packed_composite(elem);
        if (wrap)
            vt_append_char('{');
        ++vt.depth;
        vt_packed_text(values, elem, bit_offset + slot * ew, packed_flag);
        --vt.depth;
        if (wrap)
            vt_append_char('}');
    }
    if (vt.braces || pat)
        vt_append_char('}');
    return status;
}

// ---------------------------------------------------------------------------------------
// Interface instances
// ---------------------------------------------------------------------------------------
namespace {

// Decides which items appear in the text at all. Kinds not listed are passed over silently,
// without even a "?", and kind 220 appears only while flag 0x40 is clear.
bool listed_item(const sv_interface_item* item)
{
    switch (item->kind) {
    case 25:
    case 30:
    case 38:
    case 42:
    case 52:
    case 58:
    case 62:
    case 63:
    case 64:
    case 65:
    case 67:
    case 74:
    case 222:
    case 280:
    case 281:
    case 282:
    case 283:
    case 600:
    case 721: return true;
    case 220: return !(item->flags & 0x40);
    default: return false;
    }
}

// Kind 25 counts as a net whatever its type; other items count by their type, and one without a
// type is not a net. The answer selects which value pointer vt_interface_text reads.
bool net_item(const sv_interface_item* item)
{
    return item->kind == 25 ||
           (item->type && (item->type->kind == TD_NET || item->type->kind == TD_CELL_NET));
}

}  // namespace

// States outside 0 to 5, negative ones included, give an empty string and not a null pointer: 4
// gives "SCHEDULED", 6 gives "".
const char* sc_event_state_text(int state)
{
    if (state >= 0 && state <= 2)
        return "INACTIVE";
    if (state >= 3 && state <= 5)
        return "SCHEDULED";
    return "";
}

int vt_interface_text(const void* value)
{
    // The value holds a pointer to the instance. If that instance names an implementation, the
    // items are taken from there; the step is made once, not repeated along a chain.
    const sv_interface_instance* inst = nullptr;
    std::memcpy(&inst, value, sizeof inst);
    if (inst && inst->implementation)
        inst = inst->implementation;
    const sv_interface_item* first = inst ? inst->items : nullptr;
    if (!first) {
        vt_append_char('?');
        return 0;
    }
    const bool pat = pattern();
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    int status = 0;
    bool written = false;
    // The list is the simulator's; a bound keeps a damaged (circular) list from looping.
    int64_t budget = 1 << 20;
    // The bound counts every item visited, unlisted ones too, and ends the walk quietly after
    // 1,048,576 of them.
    for (const sv_interface_item* item = first; item && budget-- > 0; item = item->next) {
        if (!listed_item(item))
            continue;
        if ((status = vt_text_limit_check(vt_length(), false)) != 0)
            break;
        // Items are separated by a single space in pattern notation as well, unlike the ", " of
        // records and arrays.
        if (written)
            vt_append_char(' ');
        written = true;
        if (pat)
            vt_appendf("%s:", item->name ? item->name : "");
        const bool net = net_item(item);
        const void* v = net ? item->driving : item->value;
        // An item without a value or type keeps its place, and in pattern notation its name, with
        // "?" as its text; the walk goes on.
        if (!v || !item->type) {
            vt_append_char('?');
            continue;
        }
        // vt.whole is on for ordinary items and off for nets, which changes how vt_array_text
        // treats packed net vectors. It is restored at once, so the setting does not leak to the
        // caller.
        const bool saved = vt.whole;
        vt.whole = !net;
        status = nested_value(v, item->type);
        vt.whole = saved;
        if (status)
            break;
    }
    if (vt.braces || pat)
        vt_append_char('}');
    return status;
}

// ---------------------------------------------------------------------------------------
// Associative arrays
// ---------------------------------------------------------------------------------------
int vt_assoc_text(const void* value, const type_desc* type)
{
    // The value holds a pointer to the container. A null pointer is written like an array without
    // entries: the delimiters and the final space still appear.
    AssocContainer* container;
    std::memcpy(&container, value, sizeof container);
    const bool pat = pattern();
    if (vt.braces)
        vt_append_char('{');
    else if (pat)
        vt_append("'{");
    int status = 0;
    if (container) {
        const type_desc* key_type = assoc_index_type(type);
        const type_desc* elem_type = assoc_element_type(type);
        AssocIter it{};
        // Begin and end form a pair: the loop is left by break, not return, so that assocIterEnd
        // runs on every path.
        assocIterBegin(&it, container, type);
        void* entry;
        int32_t key_length;
        void* element;
        bool first = true;
        while (assocIterNext(&it, &entry, &key_length, &element)) {
            if ((status = vt_text_limit_check(vt_length(), false)) != 0)
                break;
            if (pat) {
                if (!first)
                    vt_append(", ");
            } else {
                // In plain and braced notation each entry has its own braces and a leading space,
                // which also separates the entries, as in " {1:5} {2:7} ".
                vt_append(" {");
            }
            first = false;
            // For string keys the entry pointer leads straight to the characters, which are read
            // up to their terminating zero and written without escapes.
            if (key_type && key_type->kind == TD_STRING) {
                vt_appendf("\"%s\"", static_cast<const char*>(entry));
            } else if (key_type) {
                // The status of the key is dropped; a limit reached inside it is seen again by the
                // element or by the test before the next entry.
                valtostr_value(entry, key_type);
            } else {
                // A wildcard key: an unsigned bit vector {bit count, words...}.
                vt_bit_record_text(static_cast<const uint32_t*>(entry));
            }
            vt_append_char(':');
            status = valtostr_value(element, elem_type);
            // The entry is closed before the status is acted on, so a stop inside the element
            // still leaves its braces balanced.
            if (!pat)
                vt_append_char('}');
            if (status)
                break;
        }
        assocIterEnd(&it);
    }
    vt_append_char(' ');
    if (vt.braces || pat)
        vt_append_char('}');
    return status;
}

// ---------------------------------------------------------------------------------------
// Strings and transaction enumerations
// ---------------------------------------------------------------------------------------
void vt_counted_string_text(const void* value, const type_desc*)
{
    // The value points to an object with a 32-bit length at byte 4 and the characters from byte 8.
    // A null object or a negative length is written as an empty string, still quoted where quotes
    // apply.
    const uint8_t* object;
    std::memcpy(&object, value, sizeof object);
    int32_t length = 0;
    const char* chars = "";
    if (object) {
        std::memcpy(&length, object + 4, 4);
        chars = reinterpret_cast<const char*>(object + 8);
        if (length < 0)
            length = 0;
    }
    quoted_chars(chars, length);
}

void vt_tr_enum_text(const void* value, const type_desc* type)
{
    int32_t v;
    // One-byte values are widened without a sign, so 0xFF is looked up as 255 and not as -1. For
    // any other size four bytes are read.
    if (type->size == 1) {
        v = *static_cast<const uint8_t*>(value);
    } else {
        std::memcpy(&v, value, 4);
    }
    const auto* pairs = static_cast<const td_pair*>(type->u.p);
    // The first pair with a matching value wins. Without a table or a match the number itself is
    // written, for example "?(7)".
    for (int64_t i = 0; pairs && i < type->right.i; ++i)
        if (static_cast<int32_t>(pairs[i].value) == v) {
            vt_append(pairs[i].name ? pairs[i].name : "");
            return;
        }
    vt_appendf("?(%d)", v);
}

// ---------------------------------------------------------------------------------------
// Transaction attributes, fibers and streams
// ---------------------------------------------------------------------------------------
// An attribute value is a status byte followed by the value of its one member (type and
// offset from the member record); a fiber, stream or stream array is a record of such
// members (nested fibers and streams at their own offsets).
namespace {

// Called only for a nonzero status, which stands in place of the value. Codes other than 1 and 2
// show as a number, such as "?(3)".
void status_text(uint8_t status)
{
    if (status == 1)
        vt_append("<Undefined>");
    else if (status == 2)
        vt_append("<Inactive>");
    else
        vt_appendf("?(%d)", status);
}

void tr_member_list(const uint8_t* base, const type_desc* type)
{
    const td_member* members = type->u.members;
    const uint32_t count = td_member_count(type);
    if (!members || count == 0)
        return;
    bool only_first = false;
    // Compact output shows the first member alone when no member is an attribute or fiber, or when
    // the first byte of the first member is nonzero. For attributes that byte is the status: a
    // first attribute with status 2 prints just "<Inactive>", while status 0 there shows all
    // members.
    if (vt.compact_tr) {
        bool has_nested = false;
        for (uint32_t j = 0; j < count; ++j)
            if (members[j].type &&
                (members[j].type->kind == TD_TR_ATTR || members[j].type->kind == TD_TR_ATTR_PRV ||
                 members[j].type->kind == TD_TR_FIBER))
                has_nested = true;
        only_first = !has_nested || base[members[0].offset] != 0;
    }
    // The braces depend on the number of members shown, not on the number declared, so a compact
    // text of one member has none.
    const uint32_t shown = only_first ? 1 : count;
    if (shown >= 2)
        vt_append_char('{');
    for (uint32_t j = 0; j < shown; ++j) {
        if (j)
            vt_append_char(' ');
        // A stop ends the list but is not reported, since this routine returns nothing; callers
        // find the limit through their own next test.
        if (vt_text_limit_check(vt_length(), false))
            break;
        valtostr_value(base + members[j].offset, members[j].type);
    }
    if (shown >= 2)
        vt_append_char('}');
}

}  // namespace

void vt_tr_attr_text(const void* value, const type_desc* type)
{
    const auto* base = static_cast<const uint8_t*>(value);
    // With a nonzero status the stored value is not read at all.
    if (base[0] != 0) {
        status_text(base[0]);
        return;
    }
    // Only the first member is used; an attribute without a typed first member writes nothing.
    const td_member* members = type->u.members;
    if (members && td_member_count(type) > 0 && members[0].type)
        valtostr_value(base + members[0].offset, members[0].type);
}

void vt_tr_group_text(const void* value, const type_desc* type)
{
    tr_member_list(static_cast<const uint8_t*>(value), type);
}

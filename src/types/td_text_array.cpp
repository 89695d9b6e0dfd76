// Type texts of arrays, C and C++ enumerations and integers, SystemC and HLS C types, and
// the bounded one-line summary.
#include "types/td_text.h"

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"

namespace {

// Writes arrays, C and C++ types and single values as text, in a short or a long form chosen by
// detail. td_describe_array hands HLS and custom-debug types to their own routines, then writes
// prefix, bounds and constraint notes and passes the element on to td_describe_short or
// td_describe_at. td_describe_value steps in when a value is at hand, so that a dynamic container
// can show its current length, and sends access values to td_describe_access_value. That routine
// and the C enum writer read and change the shared nesting level. td_short_text stands apart: it
// fills a caller's buffer through Bounded with its own recursion.
bool c_flag(const type_desc* td, uint32_t bits) { return td_is_c_type(td) && (td->flags & bits) == bits; }

// Bit 0x01 of sub_flags counts as the HLS mark just for TD_SC_ENUM and C types; on other kinds it
// is ignored here. td must not be null.
bool is_hls(const type_desc* td)
{
    return (td->kind == TD_SC_ENUM || td_is_c_type(td)) && (td->sub_flags & 0x01);
}

// Widens before subtracting, so bounds far apart cannot overflow 32 bits. A size of 0 gives 0
// whatever the bounds say; high 7 and low -8 give 16.
int64_t bit_count(const type_desc* td) { return td->size == 0 ? 0 : int64_t{td->high.i} - td->low.i + 1; }

// Compares addresses with the built-in slots, so a user type with the same bounds is not mistaken
// for a standard one. name is written just when the result is true; callers must test that first.
bool is_std_builtin(const type_desc* t, const char** name)
{
    if (t == td_builtin_slot(2) || t == td_builtin_slot(3))
        return *name = "CHARACTER", true;
    if (t == td_builtin_slot(5))
        return *name = "INTEGER", true;
    if (t == td_builtin_slot(9) || t == td_builtin_slot(10))
        return *name = "STD_ULOGIC", true;
    return false;
}

// A sparse array keeps its element type one step away, in a pair record that may be null;
// otherwise u holds it directly. A null result is passed on, and td_describe_at prints it as
// "Event".
const type_desc* element_of(const type_desc* td)
{
    if (td->kind == TD_VL_SPARSE_ARRAY) {
        const auto* pair = static_cast<const td_pair_rec*>(td->u.p);
        return pair ? pair->elem : nullptr;
    }
    return td->u.elem;
}

// A summary built piece by piece under snprintf rules: what does not fit is counted, not
// written, and the buffer stays terminated.
struct Bounded {
    char* buf;
    size_t size;
    size_t len = 0;  // length of the full text so far
    // Gives 0 once len has reached size, which keeps the unsigned subtraction from wrapping round.
    size_t left() const { return len < size ? size - len : 0; }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        // With no room left vsnprintf gets a null buffer and size 0 and merely counts. Take size 8
        // with "signed " (7 characters) written: one byte is left, so adding "reg" stores just the
        // terminator and len becomes 10.
        const size_t room = left();
        const int n = std::vsnprintf(room ? buf + len : nullptr, room, fmt, ap);
        va_end(ap);
        if (n > 0)
            len += static_cast<size_t>(n);
    }
};

// Recursion follows element types alone. A reference prints its pointer and a record its member
// names, so a type that leads back to itself through either does not loop.
void short_text(const type_desc* td, Bounded& out)
{
    if (!td)
        return out.add("NULL");
    if (td->kind == TD_VL_ENUM && td->u.p) {
        // The information record carries no type name in this library (the list reader
        // stores the descriptor itself there), so the literal count names the enum.
        const auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
        return out.add("enum_%d", info->count);
    }
    // Has to come before the general form, because this case is still a TD_REG and would otherwise
    // print under its kind name.
    if (td->kind == TD_REG && td->left.i == 63 && td->right.i == 0 && td_flag(td, TDF_INT_LIKE))
        return out.add("time");
    if (td_flag(td, TDF_SIGNED))
        out.add("signed ");
    out.add("%s", td_kind_name(td));
    if (td_flag(td, TDF_PACKED_RANGE) || (td_kind_props(td->kind) & TDP_ELEMENT))
        out.add(" [%d:%d]", td->left.i, td->right.i);
    switch (td->kind) {
    case TD_SCALAR:
        out.add(" (");
        // The extreme 32-bit bounds print as letters: the full range reads (L:R), and 0 up to the
        // maximum reads (0:R).
        if (td->left.i == INT32_MIN)
            out.add("L");
        else
            out.add("%d", td->left.i);
        out.add(":");
        if (td->right.i == INT32_MAX)
            out.add("R");
        else
            out.add("%d", td->right.i);
        out.add(")");
        break;
    case TD_ARRAY:
    case TD_QUEUE:
        out.add(" <");
        short_text(td->u.elem, out);
        out.add(">");
        break;
    case TD_VL_SPARSE_ARRAY:
        out.add(" <SPARSE ");
        short_text(element_of(td), out);
        out.add(">");
        break;
    case TD_REF: out.add("->%p", td->high.p); break;
    case TD_RECORD: {
        // Entries from n up to owned are the static members, which is why the loop runs to owned
        // and compares i with n.
        const uint32_t n = td_member_count(td), owned = td_owned_count(td);
        bool any = false;
        for (uint32_t i = 0; td->u.members && i < owned; ++i) {
            const td_member& m = td->u.members[i];
            std::string piece = any ? ", " : "{";
            if (i >= n)
                piece += "static ";
            piece += m.name ? m.name : "";
            if (m.flags & TD_MEMBER_WORD_BEFORE)
                piece += "/q";
            // The 8 bytes held back cover ", ..." (5), the closing brace and the terminator, so a
            // list cut after some names still ends properly. With 12 bytes left, ", data" needs 6
            // + 8 = 14 and is replaced by the dots.
            if (piece.size() + 8 > out.left()) {
                out.add(", ...");
                break;
            }
            out.add("%s", piece.c_str());
            any = true;
        }
        if (any)
            out.add("}");
        break;
    }
    default: break;
    }
}

}  // namespace

void td_describe_array(const type_desc* td, dstr* text, int detail, int limit, int mode)
{
    if (!td)
        return;
    // Goes first because an HLS type can also be a C array with the fixed-point bits, which the
    // next test would catch.
    if (is_hls(td))
        return td_describe_ac_type(td, text, detail);
    if (td->kind == TD_ARRAY && td_is_c_type(td)) {
        // c_flag wants both bits of each mask set: 0x200 together with 0x40 for signed or 0x80 for
        // unsigned. One bit alone matches neither.
        const bool fx_signed = c_flag(td, 0x240), fx_unsigned = c_flag(td, 0x280);
        if (fx_signed || fx_unsigned) {
            dstrAppendPrintf(text, "%s Fixed-point (%d downto %d)", fx_signed ? "Signed" : "Unsigned",
                             td->left.i, td->right.i);
            if (detail)
                dstrAppendPrintf(text, " [width %ld bits]\n", static_cast<long>(bit_count(td)));
            return;
        }
        if (c_flag(td, 0x1100))
            return td_describe_sc_custom_debug(td, text, detail);
    }
    const char* prefix = td->kind == TD_QUEUE             ? "Queue "
                         : td->kind == TD_VL_SPARSE_ARRAY ? "Sparse "
                         : td_flag(td, TDF_DYNAMIC)       ? "Dynamic "
                                                          : "";
    const type_desc* elem = element_of(td);
    const type_desc* index = nullptr;
    // An access type brings its own bounds and direction, while index and element come from the
    // type it designates. Both stay null when it designates nothing.
    if (td->kind == TD_ACCESS) {
        const type_desc* des = td->u.elem;
        index = des ? td_index_type(des) : nullptr;
        elem = des ? element_of(des) : nullptr;
    } else {
        index = td_index_type(td);
    }
    // Direction 0 means there is no range to print. Access types skip this branch; describe_access
    // calls here just when their direction is set.
    if (td->kind != TD_ACCESS && td->dir == 0) {
        dstrAppendPrintf(text, "Unconstrained %sArray", prefix);
        if (!detail)
            return td_describe_short(elem, text, limit);
        if (index) {
            const char* name = nullptr;
            dstrAppend(text, " [index subtype ");
            dstrAppend(text, is_std_builtin(index, &name) ? name : type_desc_bounds_to_string(index));
            dstrAppendChar(text, ']');
        }
    } else {
        const char* dir = td_dir_word(td->dir);
        if (detail && index && index->kind == TD_ENUM && index->u.literals) {
            // This check guards the literal table: a bound outside the index type's range is never
            // used as a subscript but printed as a number, so 9 with an index range of 0 to 8
            // gives "?(9)".
            auto in = [&](int32_t v) { return v >= index->low.i && v <= index->high.i; };
            const bool l = in(td->left.i), r = in(td->right.i);
            std::string ls = l ? index->u.literals[td->left.i] : "?(" + std::to_string(td->left.i) + ")";
            std::string rs = r ? index->u.literals[td->right.i] : "?(" + std::to_string(td->right.i) + ")";
            dstrAppendPrintf(text, "%sArray(%s %s %s)", prefix, ls.c_str(), dir, rs.c_str());
        } else {
            dstrAppendPrintf(text, "%sArray(%d %s %d)", prefix, td->left.i, dir, td->right.i);
        }
        // An empty range is known by high lying below low. It gets this note in place of the
        // length printed further down.
        if (td->high.i < td->low.i)
            dstrAppend(text, " (null array)");
        if (td->kind == TD_ACCESS) {
            if (elem && ((elem->kind == TD_ARRAY && !td_is_fully_constrained(elem)) ||
                         (elem->kind == TD_RECORD && !td_record_fully_constrained(elem))))
                dstrAppend(text, " (not fully constrained)");
        } else if (td->kind == TD_ARRAY) {
            if (td_is_fully_unconstrained(td))
                dstrAppend(text, " (unconstrained)");
            else if (!td_is_fully_constrained(td))
                dstrAppend(text, " (partially constrained)");
        }
    }
    if (!detail)
        return td_describe_short(elem, text, limit);
    // Worked out in 64 bits, since the full 32-bit range has 4294967296 elements.
    if (td->high.i >= td->low.i)
        dstrAppendPrintf(text, " [length %" PRId64 "]", int64_t{td->high.i} - td->low.i + 1);
    // The line must end here, because td_describe_at starts the element with its own indentation.
    dstrAppend(text, " of\n");
    td_describe_at(elem, text, mode);
}

namespace {

// Queues, sparse and associative arrays are containers whatever their flags say; other
// arrays when marked dynamic.
bool is_dynamic_container(const type_desc* td)
{
    return td->kind == TD_QUEUE || td->kind == TD_VL_SPARSE_ARRAY || td->kind == TD_ASSOC ||
           td_flag(td, TDF_DYNAMIC);
}

// Elements in a value: the reader's measure of its memory forms, else the range count.
int64_t value_length(const type_desc* td, const void* value)
{
    // The measuring hook may be unset, and a negative result means it could not tell; both fall
    // back to the declared range, where an empty one counts 0.
    auto measure = td_get_log_services()->value_length;
    const int64_t n = measure ? measure(td, value) : -1;
    if (n >= 0)
        return n;
    return td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
}

}  // namespace

void td_describe_value(const td_typed_value* obj, dstr* text, int detail, int mode)
{
    const type_desc* td = obj ? obj->type : nullptr;
    if (!td)
        return;
    // Access types must be taken out before the next test, which would send them to
    // td_describe_array and lose the value.
    if (obj->value && td->kind == TD_ACCESS)
        return td_describe_access_value(obj, text, detail, mode);
    if (!obj->value || td->kind == TD_SC_ENUM || td_is_c_type(td) || !is_dynamic_container(td))
        return td_describe_array(td, text, detail, 0, mode);
    const char* prefix = td->kind == TD_QUEUE             ? "Queue "
                         : td->kind == TD_VL_SPARSE_ARRAY ? "Sparse "
                                                          : "Dynamic ";
    const type_desc* elem = element_of(td);
    const type_desc* index = td_index_type(td);
    if (td->dir != 0) {
        const char* dir = td_dir_word(td->dir);
        // With an enum index the long form shows the declared bounds by name and does not ask for
        // the value's length.
        if (detail && index && index->kind == TD_ENUM && index->u.literals) {
            auto in = [&](int32_t v) { return v >= index->low.i && v <= index->high.i; };
            const bool l = in(td->left.i), r = in(td->right.i);
            std::string ls = l ? index->u.literals[td->left.i] : "?(" + std::to_string(td->left.i) + ")";
            std::string rs = r ? index->u.literals[td->right.i] : "?(" + std::to_string(td->right.i) + ")";
            dstrAppendPrintf(text, "%sArray(%s %s %s)", prefix, ls.c_str(), dir, rs.c_str());
        } else {
            // Bounds are rebuilt from the measured count, not from left and right: 4 elements give
            // "(0 to 3) [length 4]", and an empty value gives "(0 to -1) [length 0]".
            const int64_t n = value_length(td, obj->value);
            dstrAppendPrintf(text, "%sArray(%d %s %" PRId64 ") [length %" PRId64 "]", prefix, 0, dir, n - 1,
                             n);
        }
        if (td->kind == TD_ARRAY) {
            if (td_is_fully_unconstrained(td))
                dstrAppend(text, " (unconstrained)");
            else if (!td_is_fully_constrained(td))
                dstrAppend(text, " (partially constrained)");
        }
    } else {
        dstrAppendPrintf(text, "Unconstrained %sArray", prefix);
        if (detail && index) {
            const char* name = nullptr;
            dstrAppend(text, " [index subtype ");
            dstrAppend(text, is_std_builtin(index, &name) ? name : type_desc_bounds_to_string(index));
            dstrAppendChar(text, ']');
        }
    }
    if (!detail)
        return td_describe_short(elem, text, 0);
    dstrAppend(text, " of\n");
    td_describe_at(elem, text, mode);
}

void td_describe_access_value(const td_typed_value* obj, dstr* text, int detail, int mode)
{
    const type_desc* td = obj ? obj->type : nullptr;
    if (!td)
        return;
    const type_desc* d = td->kind == TD_ACCESS ? td->u.elem : nullptr;
    void* target = nullptr;
    // value points to the storage of a pointer. Copying the bytes makes no demand on its
    // alignment, and a null value leaves target null. target is just tested, never followed.
    if (obj->value)
        std::memcpy(&target, obj->value, sizeof target);
    const bool designates =
        d && target && (d->kind == TD_ARRAY || (d->kind == TD_RECORD && (d->sub_flags & 0x08)));
    if (!designates)
        return detail ? td_describe_at(td, text, mode) : td_describe_short(td, text, 0);
    const char* suffix = "";
    if (d->kind == TD_ARRAY) {
        if (d->sub_flags & 0x04)
            suffix = td_is_fully_constrained(d) ? " (to fully constrained array)" : "";
        else if (d->dir)
            suffix = " (to constrained array)";
    }
    // Only a call at level 0 goes on to the designated type. Deeper calls stop after the arrow,
    // which keeps a chain of access types from unrolling without end.
    const bool outermost = td_text_level() == 0;
    if (detail) {
        dstrAppendPrintf(text, "Access type%s=>\n", suffix);
        if (!outermost)
            return;
        td_text_set_level(td_text_level() + 1);
        td_describe_at(d, text, mode);
        td_text_set_level(td_text_level() - 1);
        return;
    }
    if (!outermost)
        dstrAppendChar(text, ' ');
    dstrAppendPrintf(text, "Access type%s=>", suffix);
    if (outermost) {
        dstrAppendChar(text, ' ');
        td_describe_short(d, text, 0);
    }
}

void td_describe_c_enum(const type_desc* td, dstr* text, int detail)
{
    const auto* pairs = static_cast<const td_pair*>(td->u.p);
    // right.i holds the number of pairs; a missing table counts as 0, so pairs[0] and pairs[n - 1]
    // exist below.
    const int32_t n = pairs ? td->right.i : 0;
    if (n <= 0) {
        dstrAppend(text, "C/C++ Enum: [0 enumeration values]");
        if (detail)
            dstrAppendChar(text, '\n');
        return;
    }
    if (n == 1)
        dstrAppendPrintf(text, "C/C++ Enum: (%s)", pairs[0].name);
    else
        dstrAppendPrintf(text, "C/C++ Enum: (%s to %s)", pairs[0].name, pairs[n - 1].name);
    dstrAppendPrintf(text, " [%d enumeration values]", n);
    if (detail) {
        dstrAppendChar(text, '\n');
        td_text_indent(text);
    }
    dstrAppendChar(text, '{');
    // Starts after the indentation and the opening brace: level 2 gives 5.
    int64_t column = int64_t{td_text_level()} * 2 + 1;
    for (int32_t i = 0; i < n; ++i) {
        char buf[64];
        // Values are shown as signed 32-bit numbers, so one whose low 32 bits are all set prints
        // "=-1".
        std::snprintf(buf, sizeof buf, "=%lld", static_cast<long long>(static_cast<int32_t>(pairs[i].value)));
        const std::string item = std::string(pairs[i].name ? pairs[i].name : "") + buf;
        if (i)
            dstrAppendChar(text, ',');  // the separator stays on the line it ends
        // The test looks at the column before the item is added, so a line may run past 60 by one
        // item: at 58 a 10-character item still fits and the next one wraps. The short form stays
        // on one line.
        if (detail && column > 60) {
            dstrAppendChar(text, '\n');
            // Raised for the indentation alone, so wrapped lines sit one level in and do not creep
            // further right.
            td_text_set_level(td_text_level() + 1);
            td_text_indent(text);
            td_text_set_level(td_text_level() - 1);
            column = static_cast<int64_t>(item.size()) + 2 * (int64_t{td_text_level()} + 1);
        } else {
            column += static_cast<int64_t>(item.size());
        }
        dstrAppend(text, item.c_str());
    }
    dstrAppend(text, detail ? "}\n" : "}");
}

void td_describe_sc_event(const type_desc*, dstr* text, int detail)
{
    dstrAppend(text, "SystemC Event(sc_event)");
    if (detail)
        dstrAppendChar(text, '\n');
}

void td_describe_sc_custom_debug(const type_desc* td, dstr* text, int detail)
{
    dstrAppendPrintf(text, "SystemC custom debug(string length %ld)", static_cast<long>(td->size));
    if (detail)
        dstrAppendChar(text, '\n');
}

void td_describe_ac_type(const type_desc* td, dstr* text, int detail)
{
    dstrAppend(text, "Arbitrary length HLS-C ");
    const long bits = static_cast<long>(bit_count(td));
    // left.i + 1 counts the bit positions from 0 upward. Bounds 7 downto -8 with 0x240 give
    // hls_fixed<16, 8, true>. The fixed-point tests precede the 0x40 test because signed
    // fixed-point carries that bit too.
    if (td->kind == TD_ARRAY && c_flag(td, 0x240))
        dstrAppendPrintf(text, "signed fixed-point hls_fixed<%ld, %d, true>", bits, td->left.i + 1);
    else if (td->kind == TD_ARRAY && c_flag(td, 0x280))
        dstrAppendPrintf(text, "unsigned fixed-point hls_fixed<%ld, %d, false>", bits, td->left.i + 1);
    else if (td->flags & 0x40)
        dstrAppendPrintf(text, "signed integer hls_int<%ld, true>", bits);
    else
        dstrAppendPrintf(text, "unsigned integer hls_int<%ld, false>", bits);
    if (detail)
        dstrAppendChar(text, '\n');
}

// Goes by the byte size, and ends the line itself in each case; indentation is left to the caller.
void td_describe_c_integer(const type_desc* td, dstr* text)
{
    if (td->flags & 0x80)
        dstrAppend(text, "unsigned ");
    switch (td->size) {
    case 1: dstrAppend(text, "char\n"); break;
    case 2: dstrAppend(text, "short\n"); break;
    case 4: dstrAppend(text, "int\n"); break;
    case 8: dstrAppend(text, "long long\n"); break;
    default: dstrAppend(text, "integer\n"); break;
    }
}

void td_describe_record_names(const type_desc* td, dstr* text)
{
    dstrAppend(text, "Record");
    const uint32_t n = td ? td_member_count(td) : 0;
    if (!n || !td->u.members)
        return;
    dstrAppendPrintf(text, " %s", td->u.members[0].name ? td->u.members[0].name : "");
    auto is_tr = [](const type_desc* t) { return t && (t->kind == TD_TR_ATTR || t->kind == TD_TR_FIBER); };
    bool any = false;
    for (uint32_t i = 0; i < n; ++i)
        any = any || is_tr(td->u.members[i].type);
    if (!any)
        return;
    // Starts at 1 because the first member is already printed whatever its type. Members clk, a
    // and b, with just a of kind TD_TR_ATTR, give "Record clk a".
    for (uint32_t i = 1; i < n; ++i)
        if (is_tr(td->u.members[i].type))
            dstrAppendPrintf(text, " %s", td->u.members[i].name ? td->u.members[i].name : "");
}

int td_short_text(const type_desc* td, char* buf, size_t size)
{
    Bounded out{buf, size};
    // Leaves a valid empty string even if no later piece can be written. A null buf is allowed
    // only with size 0.
    if (buf && size)
        buf[0] = '\0';
    short_text(td, out);
    // The length is kept as size_t and capped here, so a huge text cannot turn into a negative
    // result.
    return static_cast<int>(out.len > INT_MAX ? INT_MAX : out.len);
}

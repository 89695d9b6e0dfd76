// Value text formatting: entry points, the format word, the state and the scalar texts.
//
// Every text is appended to one shared dstr that each call empties first, so ordinary
// values never allocate once the output exists; a store grown by a huge value is given
// back only after more than 10 further calls, so a run of big values keeps it.
#include "types/valtostr.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <tcl.h>

#include "base/transcript.h"
#include "base/scope_guard.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "types/hdl_value_ops.h"
#include "types/td_ctypes.h"
#include "types/td_text.h"
#include "types/time_text.h"
#include "types/tool_utils.h"
#include "types/tr_common.h"
#include "types/type_desc.h"
#include "types/valtostr_internal.h"

// Turns a typed value in memory into display text, choosing a formatter by the kind in its
// type_desc. valtostr_ex empties the shared output, unpacks the format word into vt and starts the
// write; valtostr_value then dispatches on the kind and calls itself again for values reached
// through a pointer or carrying their own type. The formatters take radix, width, depth and
// options from vt instead of from arguments, so these must be set before a value is written. The
// wrapper entry points change one field of vt around a valtostr_ex call and put it back. The
// returned pointer refers to the shared output, so the next call overwrites it.
VtState vt;

namespace {

constexpr const char* kFile = "src/types/valtostr.cpp";
constexpr int kShrinkCalls = 10;
constexpr uint32_t kShrinkCapacity = 0x4000;

// Reports message 191 with this source file and the caller's line; it returns normally, so each
// caller must still leave by its own failure path.
void internal_error(int line)
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport191(origin, 0, kFile, line);
}

// Reads a pointer-sized word from a value image: 8 bytes when the image has room,
// else the 4-byte word the file layouts give.
uint64_t read_word_value(const void* value, int32_t size)
{
    // Images are read with memcpy because a value need not be aligned for its type. The 4-byte
    // form is zero-extended, so a caller can test the result against 0 for either size.
    if (size >= 8) {
        uint64_t v;
        std::memcpy(&v, value, 8);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, value, 4);
    return v;
}

const void* read_pointer(const void* value)
{
    const void* p;
    std::memcpy(&p, value, sizeof p);
    return p;
}

// A VHDL file value as a Tcl list: name, {stdin stdout descriptor PIPE}, mode, position.
void vt_file_text(const vhdl_file_object* f)
{
    // A missing object and a closed file each give a plain word instead of a list, so the fields
    // below are read only for an open file.
    if (!f) {
        vt_append("Not Loggable");
        return;
    }
    if (!f->open) {
        vt_append("CLOSED");
        return;
    }
    Tcl_DString list;
    Tcl_DStringInit(&list);
    Tcl_DStringAppendElement(&list, f->name ? f->name : "");
    Tcl_DStringStartSublist(&list);
    if (f->flags & 0x01)
        Tcl_DStringAppendElement(&list, "stdin");
    if (f->flags & 0x02)
        Tcl_DStringAppendElement(&list, "stdout");
    char number[32];
    // The descriptor counts only while a stream is attached; without one the list shows -1
    // whatever fd holds.
    std::snprintf(number, sizeof number, "%d", f->stream ? f->fd : -1);
    Tcl_DStringAppendElement(&list, number);
    Tcl_DStringAppendElement(&list, (f->flags & 0x04) ? "PIPE" : "NOTPIPE");
    Tcl_DStringEndSublist(&list);
    static const char* const kModes[] = {"READ_MODE", "WRITE_MODE", "APPEND_MODE"};
    Tcl_DStringAppendElement(&list, f->mode >= 0 && f->mode <= 5 ? kModes[f->mode % 3] : "??");
    // The live stream position is preferred. ftell returns -1 on a stream that cannot seek, such
    // as a pipe, and then the recorded position takes over if it is nonzero.
    long at = -1;
    if (f->stream)
        at = std::ftell(f->stream);
    if (at < 0 && f->position != 0)
        at = static_cast<long>(f->position);
    // Position 0 is shown only when a stream is there to confirm it; without a stream, a recorded
    // 0 means no position and gives "N/A".
    if (at >= 0 && (f->stream || f->position != 0)) {
        std::snprintf(number, sizeof number, "%ld", at);
        Tcl_DStringAppendElement(&list, number);
    } else {
        Tcl_DStringAppendElement(&list, "N/A");
    }
    // The text must be appended before the free, since Tcl_DStringValue points into the list's own
    // storage.
    vt_append(Tcl_DStringValue(&list));
    Tcl_DStringFree(&list);
}

// The common integer texts without a printf round: most values shown are plain decimal
// or hexadecimal integers.
void append_decimal(int32_t v)
{
    // The longest result, "-2147483648", takes 11 characters. to_chars writes no terminator, so
    // the text is appended by its length.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    vt_append_n(buf, static_cast<size_t>(r.ptr - buf));
}

void append_hex(uint32_t u)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, u, 16);
    // to_chars produces lowercase digits, so they are raised in place: 255 becomes "ff" and then
    // "FF".
    for (char* p = buf; p < r.ptr; ++p)
        if (*p >= 'a')
            *p = static_cast<char>(*p - 'a' + 'A');
    vt_append_n(buf, static_cast<size_t>(r.ptr - buf));
}

// Number of bits up to the highest set one: 5 gives 3, 8 gives 4 and 0 gives 0. vt_int_text relies
// on this to size constrained integers.
int bit_length(uint64_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The text of a TD_EVENT value: the time of the last trigger, or never.
void event_text(const void* value)
{
    // The time is stored as two 32-bit words, low word first. A negative high word marks an event
    // that has not triggered, so it is tested before the halves are joined.
    uint32_t w[2];
    std::memcpy(w, value, 8);
    if (static_cast<int32_t>(w[1]) < 0) {
        vt_append("<no-events>");
        return;
    }
    int64_t t = static_cast<int64_t>((static_cast<uint64_t>(w[1]) << 32) | w[0]);
    char buf[TIME_TEXT_SIZE];
    vt_append("->@");
    vt_append(time_format_default(t, 0, buf, sizeof buf));
}

void class_handle_text(const void* value)
{
    uint32_t w[2];
    std::memcpy(w, value, 8);
    if (w[0] == 0 && w[1] == 0) {
        vt_append("null");
        return;
    }
    // The AND of the two words is all ones only when both words are, so a handle with just one
    // such word still goes to the namer.
    if ((w[0] & w[1]) == 0xFFFFFFFFu) {
        vt_append("<unknown>");
        return;
    }
    if (!vt.handle_name) {
        internal_error(__LINE__);
        return;
    }
    // A namer that returns null leaves the output unchanged.
    if (const char* name = vt.handle_name(w[0], w[1]))
        vt_append(name);
}

// A C string value is the dynamic buffer record that holds the text: the pointer, then its
// 32-bit length (the capacity word after it is no part of the text).
void c_string_text(const void* value)
{
    const char* text = nullptr;
    int32_t length = 0;
    std::memcpy(&text, value, sizeof text);
    if (!text)
        return;
    std::memcpy(&length, static_cast<const unsigned char*>(value) + sizeof text, sizeof length);
    // A negative length means the length is not known, and the text is then taken up to its
    // terminating NUL. Otherwise the length decides, so embedded NULs are passed on.
    if (length < 0)
        vt_append(text);
    else
        vt_append_n(text, static_cast<size_t>(length));
}

// The value holds a pointer to the bits and a width, not the bits themselves. A temporary vector
// type of that width is built on the stack so that the ordinary vector formatter can be used; a
// type without an element falls back to the built-in reg scalar.
void unsized_vector_text(const void* value, const type_desc* type)
{
    struct {
        const uint32_t* bits;  // pairs, or words when two-state
        uint32_t width;
    } u;
    std::memcpy(&u, value, sizeof u);
    if (!u.bits || u.width == 0)
        return;
    type_desc vec{};
    td_init_vector_n(&vec, type->u.elem ? type->u.elem : td_builtin_reg_scalar(),
                     static_cast<int32_t>(u.width));
    vt_vector_text(u.bits, &vec);
}

// Recognises a reserved enumeration by its last literal, the one at the larger of the two bounds.
// The comparison is of pointers, not characters, so an ordinary enumeration whose literal merely
// has the same spelling does not match. valtostr_value shows such values as unsigned counts.
bool is_coverage_count_enum(const type_desc* type)
{
    if (type->size != 4 || !type->u.literals)
        return false;
    int64_t last = type->right.i > type->left.i ? type->right.i : type->left.i;
    if (last < 0)
        return false;
    const char* name = type->u.literals[last];
    return name == td_reserved_func_cov_literal || name == td_reserved_sva_func_cov_literal;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------
void vt_ensure_out()
{
    // The append helpers below write to vt.out without testing it, so this must have run before
    // any of them. valtostr_ex and valtostr_reset do so; code that calls valtostr_value directly
    // needs one of them first.
    if (!vt.made) {
        dstrInit(&vt.out);
        vt.made = true;
    }
}
void vt_append(const char* text) { dstrAppend(&vt.out, text ? text : ""); }
void vt_append_n(const char* text, size_t n) { dstrAppendN(&vt.out, text, n); }
void vt_append_char(char c) { dstrAppendChar(&vt.out, c); }
void vt_appendf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dstrVAppendPrintf(&vt.out, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------
// Radix codes
// ---------------------------------------------------------------------------------------
int radix_base(uint32_t code)
{
    // The mask keeps the user-radix bit 0x100, so a user code such as 0x102 does not pass for
    // binary; it falls to the default and gives 0.
    switch (code & VT_RADIX_MASK) {
    case 2: return 2;
    case 8: return 8;
    case 10:
    case 110:
    case 111:
    case 112: return 10;
    case 16:
    case 116: return 16;
    default: return 0;
    }
}

int radix_letter(uint32_t code)
{
    switch (code & VT_RADIX_MASK) {
    case 2: return 'b';
    case 8: return 'o';
    case 10:
    case 110:
    case 111:
    case 112: return 'd';
    case 16: return 'h';
    case 100: return 'a';
    case 101: return 't';
    case 116: return 'H';
    default: return 0;
    }
}

int radix_normalize(uint32_t code)
{
    // The code is compared unmasked, so a word that still carries option bits gives -1 even when
    // its radix part is 10.
    switch (code) {
    case 0: return 1;
    case 2:
    case 8:
    case 10:
    case 16: return static_cast<int>(code);
    default: return -1;
    }
}

const char* byte_size_text(int64_t count)
{
    // The result lies in a static buffer that the next call overwrites, so two sizes cannot be
    // formatted for one print statement.
    static char buf[64];
    static const char* const units[] = {"B", "K", "M", "G", "T", "P"};
    if (count < 0)
        return "<neg>";
    double x = static_cast<double>(count);
    size_t unit = 0;
    // The test is strictly greater, so 1024 stays "1024B" and 1048576 becomes "1024.0K", while
    // 1536 gives "1.5K". A count still above 1024 after reaching P has no further unit and returns
    // "<ovf>".
    while (x > 1024) {
        if (unit + 1 >= sizeof units / sizeof units[0])
            return "<ovf>";
        x /= 1024;
        ++unit;
    }
    if (unit == 0)
        std::snprintf(buf, sizeof buf, "%" PRIu64 "%s", static_cast<uint64_t>(count), units[0]);
    else
        std::snprintf(buf, sizeof buf, "%.1f%s", x, units[unit]);
    return buf;
}

// ---------------------------------------------------------------------------------------
// Hooks and settings
// ---------------------------------------------------------------------------------------
const char* valtostr_default_access_text(const void* value, const type_desc*, void*)
{
    // Both a null value address and a null pointer stored at that address give "NULL". Other
    // results share this static buffer and last until the next call.
    static char buf[40];
    const void* p = value ? read_pointer(value) : nullptr;
    if (!p)
        return "NULL";
    std::snprintf(buf, sizeof buf, "[%lX]", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

int valtostr_set_hooks(valtostr_user_text_fn user_text, valtostr_user_builtin_fn user_builtin,
                       valtostr_access_text_fn access_text)
{
    // The two null tests differ exactly when one user-radix hook is given without the other. All
    // checks come before the assignments, so a refused call leaves the earlier hooks in force.
    if ((user_text == nullptr) != (user_builtin == nullptr) || !access_text) {
        internal_error(__LINE__);
        return -1;
    }
    vt.user_text = user_text;
    vt.user_builtin = user_builtin;
    vt.access_text = access_text;
    return 0;
}

void valtostr_set_handle_namer(valtostr_handle_name_fn fn) { vt.handle_name = fn; }

int valtostr_set_text_limit(int n)
{
    // Returning the old limit lets a caller set a temporary one and restore it afterwards; the
    // other setters follow the same pattern.
    int old = vt.text_limit;
    vt.text_limit = n;
    return old;
}
int valtostr_get_text_limit() { return vt.text_limit; }
int valtostr_set_element_budget(int n)
{
    int old = vt.element_budget;
    vt.element_budget = n;
    return old;
}
int valtostr_get_element_budget() { return vt.element_budget; }
uint32_t valtostr_set_default_format(uint32_t word)
{
    uint32_t old = vt.default_word;
    vt.default_word = word;
    return old;
}
uint32_t valtostr_get_default_format() { return vt.default_word; }

void valtostr_reset()
{
    vt_ensure_out();
    dstrClear(&vt.out);
}

void valtostr_reset_state()
{
    // The buffer is freed before the state is overwritten, as its pointer would otherwise be lost.
    // Texts returned earlier are no longer valid after this.
    if (vt.made)
        dstrFree(&vt.out);
    vt = VtState{};
}

int enum_pos_is_char_literal(int64_t position, const type_desc* type)
{
    if (!type || type->kind != TD_ENUM || !type->u.literals)
        return 0;
    // The position is checked against the bounds before it indexes the literal table.
    if (position < type->low.i || position > type->high.i)
        return 0;
    const char* name = type->u.literals[position];
    return name && name[0] == '\'';
}

// ---------------------------------------------------------------------------------------
// User radix
// ---------------------------------------------------------------------------------------
bool vt_user_radix() { return (vt.radix & VT_USER_RADIX) && vt.user_text; }

// Offers the digits to the user hook. Text from the hook is appended as it is; if the hook gives
// no text but asks for another radix, the whole value is written again in that radix, which needs
// both value and type. A caller that passes null for these, as vt_int_text does, gets no text in
// that case. The result is true on each path.
bool vt_user_radix_text(const char* digits, const void* value, const type_desc* type)
{
    uint32_t new_radix = vt.radix;
    int status = 0;
    const char* text = vt.user_text(digits, vt.radix, &new_radix, &status);
    // Only a nonzero status is stored, so a later successful element does not wipe out an earlier
    // report. valtostr_with_status clears it before a conversion.
    if (status)
        vt.status = status;
    if (text) {
        vt_append(text);
        return true;
    }
    if (new_radix != vt.radix && value && type) {
        uint32_t saved = vt.radix;
        vt.radix = new_radix;
        --vt.depth;  // the value is written again at its own depth
        valtostr_value(value, type);
        ++vt.depth;
        vt.radix = saved;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Scalar texts
// ---------------------------------------------------------------------------------------
void vt_int_text(int64_t value, const type_desc* type)
{
    // A value outside the type's range is shown as "?(n)" in decimal, whatever radix is in force.
    if (value < type->low.i || value > type->high.i) {
        vt_appendf("?(%d)", static_cast<int>(value));
        return;
    }
    const int32_t v = static_cast<int32_t>(value);
    const uint32_t u = static_cast<uint32_t>(v);
    bool constrained = false;
    int n = 0;
    // A 4-byte integer subtype with bounds inside the full 32-bit range is shown with just the
    // bits its bounds need. For 0 to 15 that is 4 bits. For -8 to 7 the larger magnitude, 8, takes
    // 4 bits and the sign adds one, giving 5.
    if (type->kind == TD_SCALAR && type->size == 4 && type->width == 0 && type->low.i > INT32_MIN &&
        type->high.i < INT32_MAX) {
        auto mag = [](int32_t x) {
            // Negating in unsigned arithmetic avoids the signed overflow that negating the most
            // negative value would cause.
            return x < 0 ? 0ull - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
        };
        int a = bit_length(mag(type->left.i)), b = bit_length(mag(type->right.i));
        n = (a > b ? a : b) + ((type->low.i < 0 || type->high.i < 0) ? 1 : 0);
        // A range of 0 to 0 needs no bits by this count, but must still show one digit.
        if (n < 1)
            n = 1;
        constrained = true;
    }
    // The digit count is held to 1 to 32 because the bits buffer below has room for 32 digits and
    // a terminator; a width outside that gives all 32.
    const int digits = (vt.width >= 1 && vt.width <= 32) ? vt.width : 32;
    const int w = constrained ? n : type->size * 8;
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    // Only the outermost value, at depth 1, gets a size prefix; members of aggregates are written
    // without it.
    const bool with_prefix = vt.depth == 1 && vt.prefix;
    auto prefix = [&]() {
        int letter = radix_letter(radix);
        if (with_prefix && letter)
            vt_appendf("%d'%c", w, letter);
    };
    switch (radix) {
    case 1:
    case 10:
    case 99:  // pattern notation: decimal, as for vectors ('{a:1, b:2})
        if (with_prefix) {
            // The minus sign goes before the size, as Verilog writes it: -5 in a 32-bit type
            // becomes "-32'd5".
            if (v < 0) {
                vt_appendf("-%d'd", w);
                vt_appendf("%u", 0u - u);  // the magnitude, 2147483648 included
            } else {
                vt_appendf("%d'd%d", w, v);
            }
        } else {
            append_decimal(v);
        }
        return;
    case 110:
        prefix();
        // The same 32 bits are read as unsigned, so -1 shows as 4294967295.
        vt_appendf("%u", u);
        return;
    case 16:
    case 116:
        prefix();
        if (constrained) {
            // Starts at the highest 4-bit group that n reaches, which keeps leading zeros. With n
            // = 5 the loop visits bits 4 and 0, so the value 10 shows as "0A".
            for (int bit = ((n - 1) / 4) * 4; bit >= 0; bit -= 4)
                vt_appendf("%X", (u >> bit) & 0xF);
        } else {
            append_hex(u);
        }
        return;
    case 8:
        prefix();
        if (constrained) {
            // The same walk in 3-bit groups: n = 5 visits bits 3 and 0, so 10 shows as "12".
            for (int bit = ((n - 1) / 3) * 3; bit >= 0; bit -= 3)
                vt_appendf("%o", (u >> bit) & 0x7);
        } else {
            vt_appendf("%o", u);
        }
        return;
    case 100:
        // Only printable ASCII, 0x20 to 0x7E, gives a character; other values add nothing to the
        // output.
        if (v >= 0 && v < 128 && v >= 0x20 && v != 0x7F)
            vt_append_char(static_cast<char>(v));
        return;
    case 102: vt_append(byte_size_text(v)); return;
    // Binary, and also each code without a case above, including user radices. Bits are written
    // highest first, so 5 at a width of 4 gives "0101".
    default: {
        char bits[33];
        for (int i = 0; i < digits; ++i)
            bits[i] = ((u >> (digits - 1 - i)) & 1) ? '1' : '0';
        bits[digits] = '\0';
        if (vt_user_radix()) {
            // The hook receives the bare bits without a size prefix. Null value and type mean that
            // a request for another radix is not followed here.
            vt_user_radix_text(bits, nullptr, nullptr);
            return;
        }
        prefix();
        vt_append(bits);
        return;
    }
    }
}

void vt_enum_text(int64_t position, const type_desc* type)
{
    const char* const* literals = type->u.literals;
    if (position < type->low.i || position > type->high.i || !literals) {
        // The table holds max(left, right) + 1 names from position 0, the length every
        // maker of an enumeration gives it (the log loader, the built-in types, the type
        // lists): a position past it has no name, whatever the width would reach, and a
        // position without a name shows its number.
        const int64_t entries = int64_t{std::max(type->left.i, type->right.i)} + 1;
        if (literals && type->width != 0 && position >= 0 && static_cast<int64_t>(type->width) >= position &&
            position < entries && literals[position])
            vt_appendf("?(%s)", literals[position]);
        else
            vt_appendf("?(%d)", static_cast<int>(position));
        return;
    }
    const char* name = literals[position] ? literals[position] : "";
    // The user radix applies only when user_builtin returns 0 for it; otherwise the literal keeps
    // its normal text.
    if ((vt.radix & VT_USER_RADIX) && vt.user_text && vt.user_builtin && !vt.user_builtin(vt.radix)) {
        uint32_t new_radix = vt.radix;
        int status = 0;
        const char* text = vt.user_text(name, vt.radix, &new_radix, &status);
        if (status)
            vt.status = status;
        // When the hook does not know a quoted character literal, it is asked again with the bare
        // character, so '1' is retried as 1. The VHDL literal form skips this retry because its
        // quotes are part of the text.
        if (!text && name[0] == '\'' && !vt.vhdl_literal && name[1] && name[2] == '\'') {
            char one[2] = {name[1], '\0'};
            text = vt.user_text(one, vt.radix, &new_radix, &status);
        }
        // If the hook knows neither form, nothing is appended. This differs from vt_real_text,
        // which falls back to the number's own digits.
        if (text)
            vt_append(text);
        return;
    }
    // The width is set to the digits the type's storage takes in the radix: for a 1-byte
    // enumeration that is 2 in octal or hexadecimal and 8 otherwise. It overwrites vt.width, so
    // any width set earlier is lost.
    if (vt.options & VT_ENUM_AS_NUMBER) {
        const uint32_t radix = vt.radix & VT_RADIX_MASK;
        if (radix == 8)
            vt.width = type->size * 8 / 3;
        else if (radix == 16 || radix == 116)
            vt.width = type->size * 2;
        else
            vt.width = type->size * 8;
        // The temporary 4-byte type spans the full 32-bit range, so vt_int_text neither rejects
        // the position nor narrows it to the enumeration's bounds.
        type_desc as_int{};
        td_init_scalar(&as_int, 0, 4, INT32_MIN, INT32_MAX, 1);
        vt_int_text(position, &as_int);
        return;
    }
    // Character literals lose their quotes, so 'x' shows as x, except in the VHDL literal form,
    // where the quotes are needed.
    if (vt.vhdl_literal || name[0] != '\'')
        vt_append(name);
    else if (name[1])
        vt_append_char(name[1]);
}

void vt_real_text(const void* value, const type_desc* type)
{
    double x;
    // A 4-byte real is stored as a float and must be read as one before it is widened to double.
    if (type->size == 4) {
        float f;
        std::memcpy(&f, value, 4);
        x = f;
    } else {
        std::memcpy(&x, value, 8);
    }
    char buf[64];
    // valtostr_real_text writes no terminator but returns the length, which is then the index
    // where the NUL goes.
    buf[valtostr_real_text(x, buf)] = '\0';
    if ((vt.radix & VT_USER_RADIX) && vt.user_text && vt.user_builtin && !vt.user_builtin(vt.radix)) {
        uint32_t new_radix = vt.radix;
        int status = 0;
        const char* text = vt.user_text(buf, vt.radix, &new_radix, &status);
        if (status)
            vt.status = status;
        // A hook that returns no text leaves the number to be shown by its own digits below.
        if (text) {
            vt_append(text);
            return;
        }
    }
    vt_append(buf);
}

size_t valtostr_real_text(double x, char* out)
{
    // The shortest-digits conversion gives exactly what "%.6g" gives, without the
    // printf machinery (a dump of a real signal is mostly this call).
    return static_cast<size_t>(std::to_chars(out, out + 32, x, std::chars_format::general, 6).ptr - out);
}

// Shows X and Z for 8-byte reals when the type is a wreal, or when the special-reals option is on
// and the kind counts as real. Other values go on to vt_real_text.
void vt_special_real_text(const void* value, const type_desc* type)
{
    const bool wreal = td_any_flag(type, TDF_WREAL);
    if (type->size == 8 && (wreal || (vt.special_reals && (td_kind_props(type->kind) & TDP_REAL)))) {
        uint64_t bits;
        std::memcpy(&bits, value, 8);
        if (bits == ~uint64_t{0}) {
            vt_append("X");
            return;
        }
        // This pattern is itself a NaN, with all exponent bits set and a nonzero fraction, so it
        // must be tested before isnan or Z would show as X.
        if (bits == 0xFFFFFFFF00000000ull) {
            vt_append("Z");
            return;
        }
        double x;
        std::memcpy(&x, value, 8);
        if (std::isnan(x)) {
            vt_append("X");
            return;
        }
    }
    vt_real_text(value, type);
}

void vt_sc_enum_text(const void* value, const type_desc* type)
{
    int32_t v;
    std::memcpy(&v, value, 4);
    const auto* pairs = static_cast<const td_pair*>(type->u.p);
    // For this kind the right bound holds the number of name and value pairs. The pairs are
    // searched in order, so with duplicate values the first name wins.
    const int64_t count = type->right.i;
    const char* name = nullptr;
    for (int64_t i = 0; pairs && i < count; ++i)
        if (static_cast<int32_t>(pairs[i].value) == v) {
            name = pairs[i].name;
            break;
        }
    // A value without a pair and a pair with an empty name both show the number, so the output is
    // not left blank.
    if (!name || !*name) {
        vt_appendf("?(%d)", v);
        return;
    }
    if (!(vt.options & VT_ENUM_AS_NUMBER)) {
        vt_append(name);
        return;
    }
    const uint32_t u = static_cast<uint32_t>(v);
    switch (vt.radix & VT_RADIX_MASK) {
    case 2:
        for (int i = 31; i >= 0; --i)
            vt_append_char(((u >> i) & 1) ? '1' : '0');
        break;
    case 8: vt_appendf("%o", u); break;
    case 10: vt_appendf("%d", v); break;
    case 16:
    case 116: vt_appendf("%X", u); break;
    case 110: vt_appendf("%u", u); break;
    // A radix without a numeric form here keeps the name, even though numbers were asked for.
    default: vt_append(name); break;
    }
}

void vt_time_text(int64_t ticks, bool separators)
{
    char buf[TIME_TEXT_SIZE];
    // Separators appear only when the caller allows them and the display setting has them on; the
    // other display flags are masked out.
    const int flags = separators ? (time_display_flags() & TIME_FLAG_COMMAS) : 0;
    // With braces on, the text stays one Tcl list element even if it has a space between number
    // and unit.
    if (vt.braces)
        vt_append_char('{');
    vt_append(time_format_default(ticks, flags, buf, sizeof buf));
    if (vt.braces)
        vt_append_char('}');
}

// ---------------------------------------------------------------------------------------
// Dispatch by kind
// ---------------------------------------------------------------------------------------
int valtostr_value(const void* value, const type_desc* type)
{
    // A null address still gives a text, and an access value gets its own wording. Since this is
    // tested first, it holds even when type is null too.
    if (!value) {
        vt_append(type && type->kind == TD_ACCESS ? "cannot dereference a NULL access value" : "null");
        return 0;
    }
    if (!type)
        return 0;
    // Nested values raise the depth through this guard on each call, which is how vt_int_text
    // tells the outermost value from a member.
    const DepthGuard guard(vt.depth);
    int status = 0;
    switch (type->kind) {
    case TD_SCALAR:
        // Width 0 asks for the type's natural width, 8 bits per byte, so a 4-byte scalar gets 32.
        // The formatter reads it from vt, so it must be set before the call.
        if (vt.width == 0)
            vt.width = type->size * 8;
        vt_int_text(mem_read_int(value, type->size), type);
        break;
    case TD_INTEGER:
        if (td_is_c_type(type) && (type->flags & (TDF_C_SIGNED | TDF_C_UNSIGNED))) {
            vt_c_int_text(value, type);
        } else if (type->size == 8) {
            // vt_int_text works on 32 bits and would lose the upper half, so an 8-byte integer is
            // sent through the C integer formatter under a copied descriptor marked unsigned.
            type_desc u64 = *type;
            u64.flags = TDF_VALID | TDF_C_TYPE | TDF_C_UNSIGNED;
            vt_c_int_text(value, &u64);
        } else {
            if (vt.width == 0)
                vt.width = type->size * 8;
            vt_int_text(mem_read_int(value, type->size), type);
        }
        break;
    case TD_ENUM:
        if (is_coverage_count_enum(type)) {
            type_desc u32{};
            u32.kind = TD_INTEGER;
            u32.size = 4;
            u32.flags = TDF_VALID | TDF_C_TYPE | TDF_C_UNSIGNED;
            vt_c_int_text(value, &u32);
        } else {
            vt_enum_text(mem_read_int(value, type->size), type);
        }
        break;
    case TD_PHYS: {
        if (vt.width == 0)
            vt.width = 32;
        // A number with its unit, such as "10 ns", contains a space, so the braces must enclose
        // both parts.
        if (vt.braces)
            vt_append_char('{');
        vt_int_text(mem_read_int(value, type->size), type);
        const auto* unit = static_cast<const td_unit*>(type->u.p);
        if (unit && unit->name)
            vt_appendf(" %s", unit->name);
        if (vt.braces)
            vt_append_char('}');
        break;
    }
    case TD_FLOAT:
    case TD_NATURE: vt_real_text(value, type); break;
    case TD_REAL: vt_special_real_text(value, type); break;
    case TD_ACCESS:
        if (td_is_c_type(type)) {
            uint64_t p = read_word_value(value, type->size);
            if (p)
                vt_appendf("[%" PRIX64 "] ", p);
            else
                vt_append("NULL");
        } else if (vt.access_text) {
            if (const char* text = vt.access_text(value, type, nullptr))
                vt_append(text);
        }
        break;
    case TD_FILE: vt_file_text(static_cast<const vhdl_file_object*>(read_pointer(value))); break;
    case TD_TIME: {
        int64_t t;
        std::memcpy(&t, value, 8);
        vt_time_text(t, true);
        break;
    }
    case TD_REG:
    case TD_BIT:
    case 290: vt_vector_text(value, type); break;
    case TD_NET:
    case TD_CELL_NET: vt_net_text(value, type); break;
    case TD_MAPPED_ENUM: break;
    case TD_VL_ENUM: vt_vl_enum_text(value, type); break;
    case TD_INTERFACE: status = vt_interface_text(value); break;
    case TD_EVENT: event_text(value); break;
    case TD_VOID: vt_append("void"); break;
    case TD_ASSOC: status = vt_assoc_text(value, type); break;
    case TD_REF:
    case TD_WHEN_SUBTYPE:
    case TD_IREF: class_handle_text(value); break;
    case TD_CHANDLE: {
        uint64_t h = read_word_value(value, type->size);
        if (!h) {
            vt_append("null-pointer");
            break;
        }
        // A handle is shown in hexadecimal whatever radix was asked for. The radix is saved and
        // restored so that members written after it in the same aggregate keep their own.
        uint32_t saved = vt.radix;
        vt.radix = 16;
        type_desc c{};
        c.kind = TD_INTEGER;
        c.size = type->size >= 8 ? 8 : 4;
        c.flags = TDF_VALID | TDF_C_TYPE | TDF_C_UNSIGNED;
        vt_c_int_text(&h, &c);
        vt.radix = saved;
        break;
    }
    case TD_QUEUE: {
        uint32_t w[2];
        std::memcpy(w, value, 8);
        const type_desc* elem = type->u.elem;
        // A queue shows its element count, not its contents. The second word is its length in
        // bytes, so 12 bytes of 4-byte elements give 3. A missing or zero-sized element type gives
        // 0 and avoids dividing by zero.
        vt_appendf("%d",
                   elem && elem->size > 0 ? static_cast<int>(w[1] / static_cast<uint32_t>(elem->size)) : 0);
        break;
    }
    case TD_VINTERFACE: vt_counted_string_text(value, type); break;
    case TD_STRING:
        if (td_flag(type, TDF_DYNAMIC))
            vt_counted_string_text(value, type);
        else
            status = vt_array_text(value, type);
        break;
    case TD_TR_ENUM:
    case TD_TR_STATE: vt_tr_enum_text(value, type); break;
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: vt_tr_attr_text(value, type); break;
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: vt_tr_group_text(value, type); break;
    case TD_SV_ACCESS: {
        // The value is a reference, so the target is written in its place, using the element type
        // as the target's type.
        const void* p = read_pointer(value);
        if (!p)
            vt_append("null_ref");
        else
            status = valtostr_value(p, type->u.elem);
        break;
    }
    case TD_KIND48: {
        struct {
            const type_desc* type;
            const void* value;
        } pair;
        // This value carries its own type descriptor beside a pointer to the data, so the outer
        // type plays no part in the text.
        std::memcpy(&pair, value, sizeof pair);
        status = valtostr_value(pair.value, pair.type);
        break;
    }
    // The value address is itself the start of the characters, with no pointer to follow.
    case TD_STRING_LIT: vt_append(static_cast<const char*>(value)); break;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: status = vt_array_text(value, type); break;
    case TD_RECORD: status = vt_record_text(value, type); break;
    case TD_UNSIZED_VECTOR: unsized_vector_text(value, type); break;
    case TD_SC_ENUM:
    case TD_SC_EVENT: vt_sc_enum_text(value, type); break;
    case TD_C_STRING: c_string_text(value); break;
    // An unknown kind is reported in the transcript only; it adds nothing to the output and the
    // status stays 0.
    default: msgTranscriptPrintf("Unknown type descriptor %d.\n", type->kind); break;
    }
    return status;
}

// ---------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------
const char* valtostr_ex(const type_desc* type, const void* value, uint32_t format, int width,
                        int64_t packed_offset, void*, int packed_flag)
{
    vt_ensure_out();
    // Both conditions must hold: at least 11 calls since the last release and a store above 16384
    // bytes. This runs before any writing, so the previous text stays valid up to this call.
    if (++vt.calls > kShrinkCalls && vt.out.capacity > kShrinkCapacity) {
        dstrFree(&vt.out);
        dstrInit(&vt.out);
        vt.calls = 0;
    }
    dstrClear(&vt.out);
    if (!value) {
        vt_append(type && type->kind == TD_ACCESS ? "cannot dereference a NULL access value" : "null");
        return vt.out.text;
    }
    vt.compact_tr = (format & VT_COMPACT_TR) != 0;
    const bool status_byte = (format & VT_STATUS_BYTE) != 0;
    // These two option bits lie inside VT_RADIX_MASK, so they must be removed before the radix
    // code is taken or they would be read as part of it.
    format &= ~(VT_COMPACT_TR | VT_STATUS_BYTE);
    const uint32_t passed = format & VT_RADIX_MASK;
    // A radix of 0 replaces the whole word, so option bits passed along with it, such as the size
    // prefix, are dropped in favour of those in the default word.
    if (passed == 0)
        format = vt.default_word;
    uint32_t radix = format & VT_RADIX_MASK;
    vt.options = format & 0x7F000000;
    vt.prefix = (format & VT_SIZED_PREFIX) != 0;
    vt.refs_as_pattern = (format & VT_REFS_AS_PATTERN) != 0;
    vt.special_reals = (format & VT_SPECIAL_REALS) != 0;
    // The fixed-point codes become plain decimal or unsigned codes plus a mode, -1 for signed and
    // 1 for unsigned, so the formatters need to know only the ordinary radix. Mode 0 means no
    // fixed-point reading.
    vt.fixed_mode = 0;
    if (radix == RADIX_SFIXED) {
        radix = RADIX_DECIMAL;
        vt.fixed_mode = -1;
    } else if (radix == RADIX_UFIXED) {
        radix = RADIX_UNSIGNED;
        vt.fixed_mode = 1;
    }
    vt.radix = radix;
    // The uppercase setting is only switched on here, never off, and is restored at the end so
    // that it does not leak into the next conversion.
    const bool saved_upper = vt.upper_hex;
    if (radix == RADIX_HEX_UPPER)
        vt.upper_hex = true;
    // The code as passed is tested, not the one taken from the default word, so a default of 99
    // does not start pattern notation here.
    vt.pattern_depth = (passed == RADIX_PATTERN ||
                        (vt.refs_as_pattern && type && (type->kind == TD_REF || type->kind == TD_IREF)))
                           ? 1
                           : 0;
    vt.width = width;
    vt.truncated = false;
    // The depth starts from 0 so that the first valtostr_value call runs at depth 1, where size
    // prefixes apply.
    const int saved_depth = vt.depth;
    vt.depth = 0;
    // A value address equal to the type's own, or equal to 1, is a marker and not data: the type
    // is described and the address is not read.
    if (value == static_cast<const void*>(type) || reinterpret_cast<uintptr_t>(value) == 1) {
        td_describe_short(type, &vt.out, 0);
    } else if (type && packed_offset >= 0 && td_is_packed(type) && !td_flag(type, TDF_SCALARED) &&
               !(packed_offset == 0 &&
                 ((type->kind == TD_BIT && type->size < 4) || (type->kind == TD_REG && type->size < 8) ||
                  (type->kind == 47 && type->u.elem &&
                   ((type->u.elem->kind == TD_BIT && type->u.elem->size < 4) ||
                    (type->u.elem->kind == TD_REG && type->u.elem->size < 8)))))) {
        // This path does not go through valtostr_value and its guard, so the depth is raised by
        // hand. Small values at offset 0, a TD_BIT under 4 bytes or a TD_REG under 8, do not come
        // here and take one of the branches below.
        ++vt.depth;
        vt_packed_text(value, type, packed_offset, packed_flag);
        --vt.depth;
    } else if (status_byte && type) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        // The status byte lies directly after the value, so a 4-byte value has it at offset 4. The
        // caller's buffer must be one byte longer than the type's size.
        const uint8_t s = bytes[type->size > 0 ? type->size : 0];
        if (s == 0)
            valtostr_value(value, type);
        else if (s == 1)
            vt_append("<Undefined>");
        else if (s == 2)
            vt_append("<Inactive>");
        else
            vt_appendf("?(%d)", s);
    } else {
        valtostr_value(value, type);
    }
    vt.depth = saved_depth;
    vt.compact_tr = false;
    // A text longer than a positive width is replaced by that many asterisks, not cut, so a
    // shortened number cannot be taken for the real one: "12345" at width 4 gives "****".
    if (width > 0 && vt.out.length > static_cast<uint32_t>(width)) {
        dstrClear(&vt.out);
        for (int i = 0; i < width; ++i)
            vt_append_char('*');
    }
    vt.upper_hex = saved_upper;
    return vt.out.text;
}

const char* valtostr_default(const type_desc* type, const void* value, uint32_t format, int width)
{
    // An offset of -1 turns the packed path off, so the value is read from its start by its kind.
    return valtostr_ex(type, value, format, width, -1, nullptr, 0);
}

const char* valtostr_braced(const type_desc* type, const void* value, uint32_t format, int width)
{
    // The old setting is restored instead of cleared, so a caller that already had braces on keeps
    // them.
    const bool saved = vt.braces;
    vt.braces = true;
    const char* text = valtostr_ex(type, value, format, width, -1, nullptr, 0);
    vt.braces = saved;
    return text;
}

const char* valtostr_whole(const type_desc* type, const void* value, uint32_t format, int width, int whole)
{
    const bool saved = vt.whole;
    // A zero argument does not switch the mode off; it leaves whatever is already in force.
    if (whole)
        vt.whole = true;
    const char* text = valtostr_ex(type, value, format, width, -1, nullptr, 0);
    vt.whole = saved;
    return text;
}

const char* valtostr_with_status(const type_desc* type, const void* value, uint32_t format, int width,
                                 int* status)
{
    vt.status = 0;
    const char* text = valtostr_ex(type, value, format, width, -1, nullptr, 0);
    // The caller's variable is left untouched when no hook reported a status, so the caller must
    // initialise it.
    if (status && vt.status)
        *status = vt.status;
    return text;
}

void valtostr_append_array(Tcl_DString* out, int count, const void* values, const type_desc* array_type,
                           uint32_t format, int width)
{
    if (!out || !values || !array_type || count <= 0)
        return;
    const type_desc* elem = array_type->u.elem;
    if (!elem)
        return;
    // These elements are single-character logic values, so they are run together like a bit
    // string; other types become separate list elements with Tcl quoting.
    const bool joined = td_is_sc_logic(elem) || td_is_sc_bit(elem);
    const auto* bytes = static_cast<const uint8_t*>(values);
    for (int i = 0; i < count; ++i) {
        const uint8_t* element = bytes + static_cast<int64_t>(i) * elem->size;
        uint32_t widened;
        const void* value = element;
        // A 2-byte integer is copied into a zero-extended 32-bit local, which lives through the
        // conversion that reads it.
        if (elem->kind == TD_INTEGER && elem->size == 2) {
            uint16_t h;
            std::memcpy(&h, element, 2);
            widened = h;
            value = &widened;
        }
        // Each pass overwrites the shared text, so it has to be copied into the Tcl string before
        // the next element is converted.
        const char* text = valtostr_ex(elem, value, format, width, -1, nullptr, 0);
        if (joined)
            Tcl_DStringAppend(out, text, -1);
        else
            Tcl_DStringAppendElement(out, text);
    }
}

int is_legal_identifier(int language, const char* name) { return tr_is_identifier(language, name); }

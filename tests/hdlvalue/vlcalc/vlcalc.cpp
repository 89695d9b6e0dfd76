// vlcalc: a line calculator over the vector routines, for tests that compare them with a
// Verilog simulator.
//
// Each input line is `OP RTYPE ARG...`; each gives one output line, "ERROR <why>" for a
// line that cannot be read. Types: u<N>/s<N> (four-state [N-1:0]), u[L:R]/s[L:R] (a
// declared range), a `b` prefix for two-state, `r` for a real. An ARG is TYPE:VALUE with
// binary digits 0 1 x z (left index first, '_' ignored) or a C number for reals. Vectors
// print as RTYPE's binary digits, reals as %.17g. Every report made during a line is
// appended to its output as a tab and the report's text.
//
// Text lines: `text CODE ARG [WIDTH]` (the text of a conversion code; `text+` with
// uppercase hexadecimal on), `strength HEX` (one strength byte), `strengths N ARG` (the
// value's strong bytes in an N-bit net). Texts print in brackets, a null text as NULL.
// Field, scanner, query, logic-spelling and string lines: see vlcalc_strings.inc.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/logic_alias.h"
#include "hdlvalue/svstring.h"
#include "hdlvalue/vbit.h"
#include "hdlvalue/vbit_logic.h"
#include "hdlvalue/vreg_arith.h"
#include "hdlvalue/vreg_logic.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_divide.h"
#include "hdlvalue/vreg_select.h"
#include "hdlvalue/vreg_shift.h"
#include "hdlvalue/vreg_slice.h"
#include "hdlvalue/vreg_temp.h"
#include "hdlvalue/vreg_field.h"
#include "hdlvalue/vreg_query.h"
#include "hdlvalue/vreg_strength.h"
#include "hdlvalue/vreg_text.h"
#include "msg/msg_dispatch.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

// The numeric-standard and packed UX01 lines (vlcalc_ns.cpp).
const std::string* vlcalc_ns_line(const std::vector<std::string>& w, std::string* reports);

namespace {

// Thrown by the parsers and operation functions and caught in main for each line, so a bad line
// costs one ERROR line and the run goes on.
struct Error {
    std::string why;
};

// The descriptor goes to the vector routines; the other members let this program check forms and
// widths before a call. A real has width 0 and is not two-state.
struct Type {
    type_desc td{};
    bool real = false;
    bool two = false;
    uint32_t width = 0;
};

// Bit k of a two-state value is in bits[k / 32]. A four-state value keeps its a word in bits[2 *
// (k / 32)] and its b word right after it.
struct Value {
    Type type;
    std::vector<uint32_t> bits;  // pairs or words, with room to spare; a real in the first two
};

// Accepts a decimal number only if the whole string is used and it fits 64 bits; on failure *out
// keeps its old value.
bool parse_int(const std::string& s, int64_t* out)
{
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

// Turns a type word into a descriptor plus the form flags. For example, bs[7:0] is two-state and
// signed with width 8, while u8 gives the same range, four-state and unsigned.
Type parse_type(const std::string& text)
{
    Type t;
    std::string s = text;
    if (s == "r") {
        t.real = true;
        td_init_vector(&t.td, TD_REAL, 0, 0, 0);
        t.td.kind = TD_REAL;
        return t;
    }
    if (!s.empty() && s[0] == 'b') {
        t.two = true;
        s.erase(0, 1);
    }
    if (s.empty() || (s[0] != 'u' && s[0] != 's'))
        throw Error{"bad type " + text};
    bool sgn = s[0] == 's';
    s.erase(0, 1);
    int64_t left, right;
    if (!s.empty() && s[0] == '[') {
        // For [7:0] the colon is at index 2, so the two substrings are 7 and 0; parse_int then
        // rejects an empty or malformed bound.
        size_t colon = s.find(':');
        if (colon == std::string::npos || s.back() != ']')
            throw Error{"bad type " + text};
        if (!parse_int(s.substr(1, colon - 1), &left) ||
            !parse_int(s.substr(colon + 1, s.size() - colon - 2), &right))
            throw Error{"bad type " + text};
    } else {
        // A plain width N stands for [N-1:0], so N must be at least 1.
        int64_t n;
        if (!parse_int(s, &n) || n < 1)
            throw Error{"bad type " + text};
        left = n - 1;
        right = 0;
    }
    // The bounds are cast to int32_t below, so they are checked first; that also keeps the
    // subtraction from overflowing. The difference must stay under 2^20, which caps a vector at
    // 1048576 bits.
    if (left < INT32_MIN || left > INT32_MAX || right < INT32_MIN || right > INT32_MAX ||
        std::llabs(left - right) >= 1 << 20)
        throw Error{"bad type " + text};
    td_init_vector(&t.td, t.two ? TD_BIT : TD_REG, sgn, static_cast<int32_t>(left),
                   static_cast<int32_t>(right));
    // A one-bit range [i:i] counts as descending, as a Verilog declaration does.
    if (left == right)
        t.td.dir = -1;
    t.width = t.td.width;
    return t;
}

// Sized for the pair form whatever the type, so one buffer can take a two-state or a four-state
// result. A real has width 0 and is given the room of 64 bits. The zero fill matters: parse_arg
// only ORs bits in.
std::vector<uint32_t> storage(const Type& t)
{
    return std::vector<uint32_t>(2 * vl_words(t.width ? t.width : 64) + 4, 0);
}

Value parse_arg(const std::string& text)
{
    // The last colon is the separator, because a declared range has one of its own: s[7:0]:1010
    // splits into s[7:0] and 1010.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw Error{"bad argument " + text};
    Value v;
    v.type = parse_type(text.substr(0, colon));
    v.bits = storage(v.type);
    std::string body = text.substr(colon + 1);
    if (v.type.real) {
        char* end = nullptr;
        double d = std::strtod(body.c_str(), &end);
        // With an empty body strtod stops at the terminator and looks successful, so emptiness is
        // tested separately.
        if (body.empty() || *end)
            throw Error{"bad real " + body};
        std::memcpy(v.bits.data(), &d, 8);
        return v;
    }
    // Underscores go before the length check, so 1010_1010 fits a u8.
    std::string digits;
    for (char c : body)
        if (c != '_')
            digits += c;
    // Fewer digits than the width are allowed and the missing upper bits stay 0, even for a signed
    // type: s8:10 is 2. More digits than the width are an error, not a truncation.
    if (digits.empty() || digits.size() > v.type.width)
        throw Error{"bad digits " + body};
    size_t n = digits.size();
    // k counts from the right, so the last digit is bit 0. For u4:1x0z the a bits are 1100 and the
    // b bits 0101, which stores 12 in bits[0] and 5 in bits[1].
    for (size_t k = 0; k < n; ++k) {
        char c = digits[n - 1 - k];
        uint32_t a, b;
        switch (c) {
        case '0':
            a = 0;
            b = 0;
            break;
        case '1':
            a = 1;
            b = 0;
            break;
        case 'x':
        case 'X':
            a = 1;
            b = 1;
            break;
        case 'z':
        case 'Z':
            a = 0;
            b = 1;
            break;
        default: throw Error{"bad digits " + body};
        }
        // Only x and z set b, and a two-state value has no place for it, so such a digit is
        // refused instead of being turned into 0 or 1.
        if (v.type.two) {
            if (b)
                throw Error{"bad two-state digits " + body};
            v.bits[k / 32] |= a << (k % 32);
        } else {
            v.bits[2 * (k / 32)] |= a << (k % 32);
            v.bits[2 * (k / 32) + 1] |= b << (k % 32);
        }
    }
    return v;
}

// Writes the value in the notation parse_arg reads, highest bit first, so that a printed result
// can be fed back as an argument's digits. Seventeen significant digits are enough to restore a
// double exactly.
std::string show(const Type& t, const uint32_t* bits)
{
    if (t.real) {
        double d;
        std::memcpy(&d, bits, 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
    }
    std::string s;
    // The index is unsigned, so it is tested before the decrement; the body runs for width - 1
    // down to 0.
    for (uint32_t k = t.width; k-- > 0;) {
        if (t.two)
            s += ((bits[k / 32] >> (k % 32)) & 1) ? '1' : '0';
        else {
            uint32_t a = (bits[2 * (k / 32)] >> (k % 32)) & 1, b = (bits[2 * (k / 32) + 1] >> (k % 32)) & 1;
            // The position is a + 2b: (0, 1) picks index 2, z, and (1, 1) picks index 3, x.
            s += "01zx"[a + 2 * b];
        }
    }
    return s;
}

// A four-state or two-state result of RTYPE's width shown in RTYPE's form.
std::string show_as(const Type& rt, const uint32_t* bits, bool bits_two)
{
    // The source descriptor repeats the range and sign of RTYPE and differs only in form, so the
    // conversion below has no width to change.
    Type from = rt;
    from.two = bits_two;
    td_init_vector(&from.td, bits_two ? TD_BIT : TD_REG, td_flag(&rt.td, TDF_SIGNED), rt.td.left.i,
                   rt.td.right.i);
    if (bits_two == rt.two)
        return show(rt, bits);
    std::vector<uint32_t> out = storage(rt);
    vl_convert(out.data(), &rt.td, bits, &from.td);
    return show(rt, out.data());
}

// A one-bit result as 1, 0 or x.
std::string bit_text(const vl_pair& p) { return p.b ? "x" : p.a ? "1" : "0"; }

// The operators: bitwise, reductions, logical not, comparisons and case matches. Returns
// NULL when op is none of them.
const std::string* logic(const std::string& op, const Type& rt, const std::vector<std::string>& w)
{
    // The returned pointer refers to this string, which the next call overwrites; run copies the
    // text at once.
    static std::string out;
    // The count includes the operation and RTYPE, so a two-operand line needs 4 words.
    auto need = [&](size_t n) {
        if (w.size() != n)
            throw Error{"wrong number of words for " + op};
    };
    // The position in this table selects the routine in fns below, so both must keep the same
    // order. The tables further down work the same way.
    static const char* const binary[] = {"&", "~&", "|", "~|", "^", "~^"};
    for (int k = 0; k < 6; ++k) {
        if (op != binary[k])
            continue;
        need(4);
        Value x = parse_arg(w[2]), y = parse_arg(w[3]);
        // The routine receives a single descriptor for the result and both operands, so an operand
        // of another form or width would be read with the wrong layout. Sign is not compared,
        // because only the descriptor of RTYPE is passed on.
        if (x.type.two != rt.two || y.type.two != rt.two || x.type.width != rt.width ||
            y.type.width != rt.width || x.type.real != rt.real || y.type.real != rt.real)
            throw Error{"operands must have RTYPE"};
        Value r;
        r.type = rt;
        r.bits = storage(rt);
        using Fn = void (*)(void*, const type_desc*, const void*, const void*);
        static const Fn fns[] = {vl_and_value, vl_nand_value, vl_or_value,
                                 vl_nor_value, vl_xor_value,  vl_xnor_value};
        fns[k](r.bits.data(), &rt.td, x.bits.data(), y.bits.data());
        out = show(rt, r.bits.data());
        return &out;
    }
    static const char* const arith[] = {"+", "-", "*", "/", "%"};
    for (int k = 0; k < 5; ++k) {
        if (op != arith[k])
            continue;
        need(4);
        Value x = parse_arg(w[2]), y = parse_arg(w[3]);
        // The same rule holds here, and the sign of RTYPE alone reaches the routine: for / with
        // RTYPE s8 and two u8 operands, the descriptor passed is the signed one.
        if (x.type.two != rt.two || y.type.two != rt.two || x.type.width != rt.width ||
            y.type.width != rt.width || x.type.real != rt.real || y.type.real != rt.real)
            throw Error{"operands must have RTYPE"};
        std::vector<uint32_t> r = storage(rt);
        using Fn = void (*)(void*, const type_desc*, const void*, const void*);
        static const Fn fns[] = {vl_add_value, vl_subtract_value, vl_multiply_value, vl_divide_value,
                                 vl_modulo_value};
        fns[k](r.data(), &rt.td, x.bits.data(), y.bits.data());
        out = show(rt, r.data());
        return &out;
    }
    // Base and exponent are passed with descriptors of their own, so the exponent may have any
    // type and the base may differ from RTYPE in sign.
    if (op == "**") {
        need(4);
        Value x = parse_arg(w[2]), e = parse_arg(w[3]);
        if (x.type.two != rt.two || x.type.width != rt.width || x.type.real != rt.real)
            throw Error{"the base must have RTYPE's form and width"};
        std::vector<uint32_t> r = storage(rt);
        vl_power_value(r.data(), &rt.td, x.bits.data(), &x.type.td, e.bits.data(), &e.type.td);
        out = show(rt, r.data());
        return &out;
    }
    if (op == "neg") {
        need(3);
        Value x = parse_arg(w[2]);
        if (x.type.two != rt.two || x.type.width != rt.width || x.type.real != rt.real)
            throw Error{"the operand must have RTYPE"};
        std::vector<uint32_t> r = storage(rt);
        vl_negate_value(r.data(), &rt.td, x.bits.data());
        out = show(rt, r.data());
        return &out;
    }
    if (op == "~") {
        need(3);
        Value x = parse_arg(w[2]);
        if (x.type.two != rt.two || x.type.width != rt.width || x.type.real != rt.real)
            throw Error{"the operand must have RTYPE"};
        std::vector<uint32_t> r = storage(rt);
        vl_invert_value(r.data(), &rt.td, x.bits.data());
        out = show(rt, r.data());
        return &out;
    }
    // The source may be narrower than RTYPE, since both widths are passed on, and the amount has a
    // type of its own. << and <<< share one routine. Only >>> is given the source's descriptor in
    // place of its width, because an arithmetic shift depends on the sign of the source, not that
    // of RTYPE.
    if (op == "<<" || op == "<<<" || op == ">>" || op == ">>>") {
        need(4);
        Value x = parse_arg(w[2]), amount = parse_arg(w[3]);
        if (x.type.two != rt.two || x.type.width > rt.width || x.type.real || rt.real || amount.type.real)
            throw Error{"the source must be a vector of RTYPE's form, no wider"};
        std::vector<uint32_t> r = storage(rt);
        bool left = op[0] == '<';
        if (rt.two) {
            if (left)
                vbit_shift_left_n(r.data(), x.type.width, rt.width, x.bits.data(), amount.bits.data(),
                                  &amount.type.td);
            else if (op == ">>>")
                vbit_shift_right_arith(r.data(), rt.width, x.bits.data(), &x.type.td, amount.bits.data(),
                                       &amount.type.td);
            else
                vbit_shift_right_n(r.data(), x.type.width, rt.width, x.bits.data(), amount.bits.data(),
                                   &amount.type.td);
        } else {
            if (left)
                vl_shift_left(r.data(), x.type.width, rt.width, x.bits.data(), amount.bits.data(),
                              &amount.type.td);
            else if (op == ">>>")
                vl_shift_right_arith(r.data(), rt.width, x.bits.data(), &x.type.td, amount.bits.data(),
                                     &amount.type.td);
            else
                vl_shift_right(r.data(), x.type.width, rt.width, x.bits.data(), amount.bits.data(),
                               &amount.type.td);
        }
        out = show(rt, r.data());
        return &out;
    }
    // Count, element and result each carry a descriptor, so their forms and widths may differ;
    // only reals are refused.
    if (op == "{}") {
        need(4);
        Value count = parse_arg(w[2]), element = parse_arg(w[3]);
        if (rt.real || count.type.real || element.type.real)
            throw Error{"replication takes vectors"};
        std::vector<uint32_t> r = storage(rt);
        vl_replicate(r.data(), &rt.td, count.bits.data(), &count.type.td, element.bits.data(),
                     &element.type.td);
        out = show(rt, r.data());
        return &out;
    }
    // The result is one digit whatever RTYPE says. RTYPE must still be a valid type word, because
    // run parses it before it calls this function.
    static const char* const reductions[] = {"red&", "red~&", "red|", "red~|", "red^", "red~^"};
    for (int k = 0; k < 6; ++k) {
        if (op != reductions[k])
            continue;
        need(3);
        Value x = parse_arg(w[2]);
        using Fn = int (*)(vl_pair*, const void*, const type_desc*);
        static const Fn fns[] = {vl_reduce_and_value, vl_reduce_nand_value, vl_reduce_or_value,
                                 vl_reduce_nor_value, vl_reduce_xor_value,  vl_reduce_xnor_value};
        vl_pair p{0, 0};
        fns[k](&p, x.bits.data(), &x.type.td);
        out = bit_text(p);
        return &out;
    }
    if (op == "!") {
        need(3);
        Value x = parse_arg(w[2]);
        uint32_t p[2] = {0, 0};
        vl_logical_not_value(p, &x.type.td, x.bits.data());
        out = bit_text(vl_pair{p[0], p[1]});
        return &out;
    }
    // The order carries meaning: 0 to 5 are equalities, 6 to 9 relations and 10 to 12 case
    // matches, and the branches below subtract these starts to index their own tables.
    static const char* const compares[] = {"==", "!=", "===", "!==",  "==?",   "!=?",  "<",
                                           "<=", ">",  ">=",  "case", "casex", "casez"};
    for (int k = 0; k < 13; ++k) {
        if (op != compares[k])
            continue;
        need(4);
        Value x = parse_arg(w[2]), y = parse_arg(w[3]);
        // Sign may differ between the operands. The descriptor of the first is the one passed on,
        // so swapping operands of mixed sign can change which sign applies.
        if (x.type.two != y.type.two || x.type.width != y.type.width || x.type.real != y.type.real)
            throw Error{"operands must have one type"};
        const type_desc* td = &x.type.td;
        // The routines that take a width and no descriptor get 0 for reals.
        uint32_t n = x.type.real ? 0 : x.type.width;
        vl_pair p{0, 0};
        if (k >= 6 && k < 10) {
            // Indexed from "<", so ">=", at position 9, uses entry 3 and passes 6.
            static const int tests[] = {1, 3, 4, 6};
            vl_reg_relation(&p, x.bits.data(), y.bits.data(), td, tests[k - 6]);
        } else if (k >= 10) {
            using Fn = int (*)(const void*, const void*, uint32_t);
            static const Fn fns[] = {vl_identical, vl_casex_equal, vl_casez_equal};
            // A case match returns a plain yes or no, so its text is 1 or 0 and never x.
            out = fns[k - 10](x.bits.data(), y.bits.data(), n) ? "1" : "0";
            return &out;
        } else if (x.type.two) {
            static const int codes[] = {0, 1, 2, 3, 4, 5};
            // The answer goes into p.a; p.b starts at 0, the value with which bit_text prints 1 or
            // 0.
            vbit_equality(&p.a, x.bits.data(), y.bits.data(), td, codes[k]);
        } else {
            using Fn = int (*)(vl_pair*, const void*, const void*, uint32_t);
            static const Fn fns[] = {vl_equal,          vl_not_equal,      vl_case_equal,
                                     vl_case_not_equal, vl_wildcard_equal, vl_wildcard_not_equal};
            fns[k](&p, x.bits.data(), y.bits.data(), n);
        }
        out = bit_text(p);
        return &out;
    }
    // A null result is not an error: run goes on to try the selects.
    return nullptr;
}

// Reports made during the current line, each as a tab and its text.
std::string& line_reports()
{
    // Both report handlers append here, the vlcalc_ns.cpp lines get its address, and main clears
    // it before each line.
    static std::string r;
    return r;
}

// Line breaks become spaces and trailing spaces are dropped, because one input line must give
// exactly one output line. A null text still adds its tab, so the report stays visible.
void on_vec_report(int, const char*, const char* text)
{
    std::string t = text ? text : "";
    for (char& c : t)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    line_reports() += '\t' + t;
}

// The brackets make leading and trailing spaces visible and keep an empty text, [], apart from a
// null one.
std::string bracket(const char* text) { return text ? "[" + std::string(text) + "]" : "NULL"; }

// The text forms and strengths. Returns NULL when op is none of them.
const std::string* text_ops(const std::string& op, const std::vector<std::string>& w)
{
    static std::string out;
    if (op == "text" || op == "text+") {
        if (w.size() != 3 && w.size() != 4)
            throw Error{"wrong number of words for " + op};
        if (w[1].size() != 1)
            throw Error{"bad code " + w[1]};
        Value a = parse_arg(w[2]);
        // Without a fourth word the width stays VL_NO_WIDTH; parse_int runs only when that word is
        // present.
        int64_t width = VL_NO_WIDTH;
        if (w.size() == 4 && (!parse_int(w[3], &width) || width < INT32_MIN || width > INT32_MAX))
            throw Error{"bad width " + w[3]};
        // The uppercase switch is global, so it is put back after the call; otherwise one text+
        // line would change the lines that follow. Bad arguments throw before this point, while
        // the switch is still untouched.
        int saved = vl_hex_uppercase;
        vl_hex_uppercase = op == "text+";
        const char* t = vl_format_value(a.bits.data(), &a.type.td, static_cast<unsigned char>(w[1][0]),
                                        static_cast<int32_t>(width));
        vl_hex_uppercase = saved;
        out = bracket(t);
        return &out;
    }
    if (op == "strength") {
        if (w.size() != 2)
            throw Error{"wrong number of words for " + op};
        char* end = nullptr;
        // Read as hexadecimal; the upper limit is checked before the cast to uint8_t, which would
        // silently cut 1FF to FF.
        unsigned long b = std::strtoul(w[1].c_str(), &end, 16);
        if (w[1].empty() || *end || b > 255)
            throw Error{"bad strength byte " + w[1]};
        out = bracket(vl_strength_text(static_cast<uint8_t>(b)));
        return &out;
    }
    if (op == "strengths") {
        if (w.size() != 3)
            throw Error{"wrong number of words for " + op};
        int64_t n;
        if (!parse_int(w[1], &n) || n < 1 || n > 4096)
            throw Error{"bad net width " + w[1]};
        Value a = parse_arg(w[2]);
        type_desc net{};
        // The range is set up as an ordinary vector [n-1:0] first and the kind is then changed to
        // a net, which takes one strength byte for each bit.
        td_init_vector(&net, TD_REG, 0, static_cast<int32_t>(n - 1), 0);
        net.kind = TD_NET;
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        vl_to_strengths(bytes.data(), &net, a.bits.data(), &a.type.td);
        // Four characters for each net bit plus the terminator: 33 for an 8-bit net.
        std::vector<char> buf(static_cast<size_t>(n) * 4 + 1);
        out = bracket(vl_strengths_text(bytes.data(), &net, buf.data(), buf.size()));
        return &out;
    }
    return nullptr;
}

#include "vlcalc_strings.inc"

// Appends every message-system report of the line, without header, id tag or line ends.
int on_message(MsgRecord* record)
{
    std::string t = record->text.text ? record->text.text : "";
    // The header is the front part of the text, so its length tells how much to cut. The minimum
    // keeps the count within the text, which is empty when the pointer was null.
    size_t header = record->header.length;
    t.erase(0, std::min(header, t.size()));
    for (char& c : t)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    line_reports() += '\t' + t;
    return 0;
}

// Tries the families in turn; a null result means the word belongs to another one. Lines without
// an RTYPE must be tried before the type is parsed, or a line such as strength 5A would fail with
// a bad type. The caller guarantees at least one word.
std::string run(const std::vector<std::string>& w)
{
    if (const std::string* r = vlcalc_ns_line(w, &line_reports()))
        return *r;
    const std::string& op = w[0];
    // These lines check their own word counts: some take an empty text (logic_char).
    if (const std::string* r = text_ops(op, w))
        return *r;
    if (const std::string* r = string_ops(op, w))
        return *r;
    if (w.size() < 2)
        throw Error{"too few words"};
    Type rt = parse_type(w[1]);
    auto need = [&](size_t n) {
        if (w.size() != n)
            throw Error{"wrong number of words for " + op};
    };
    // Zeroed and sized for pairs, so it suits either form of RTYPE.
    std::vector<uint32_t> out = storage(rt);
    if (op == "make") {
        need(4);
        int64_t base;
        if (rt.real || !parse_int(w[2], &base))
            throw Error{"bad make"};
        if (rt.two)
            vbit_make(w[3].c_str(), static_cast<int32_t>(rt.width), static_cast<int>(base), nullptr,
                      out.data());
        else
            make_vreg(w[3].c_str(), static_cast<int32_t>(rt.width), static_cast<int>(base), nullptr,
                      out.data());
        return show(rt, out.data());
    }
    // RTYPE is checked but plays no part in the result, which is the number and the routine's
    // status, separated by a space.
    if (op == "to_int32") {
        need(3);
        Value a = parse_arg(w[2]);
        int32_t v = 0;
        int status = vl_to_int32(&v, a.bits.data(), &a.type.td);
        return std::to_string(v) + " " + std::to_string(status);
    }
    if (op == "from_real") {
        need(3);
        Value a = parse_arg(w[2]);
        if (!a.type.real || rt.real)
            throw Error{"from_real takes a real into a vector"};
        double d;
        std::memcpy(&d, a.bits.data(), 8);
        vl_from_real(out.data(), rt.width, d);
        // The routine writes the four-state form, hence the false: a two-state RTYPE is reached by
        // a conversion inside show_as.
        return show_as(rt, out.data(), false);
    }
    if (op == "convert" || op == "convert_extend") {
        need(3);
        Value a = parse_arg(w[2]);
        if (op == "convert")
            vl_convert(out.data(), &rt.td, a.bits.data(), &a.type.td);
        else
            vl_convert_extend(out.data(), &rt.td, a.bits.data(), &a.type.td);
        return show(rt, out.data());
    }
    // The old value is the destination and is updated in place, so it must already have the form
    // and width of RTYPE. The output shows the new value followed by the returned code in
    // hexadecimal.
    if (op == "assign") {
        need(4);
        Value old = parse_arg(w[2]);
        Value src = parse_arg(w[3]);
        if (old.type.real != rt.real || old.type.two != rt.two || old.type.width != rt.width)
            throw Error{"the old value must have RTYPE"};
        int code;
        // Vectors of different form need a crossing routine for their direction; operands of the
        // same form go to the last branch.
        if (rt.two && !src.type.two)
            code = vbit_update_from_vreg(old.bits.data(), &rt.td, src.bits.data(), &src.type.td);
        else if (src.type.two && !rt.two)
            code = vbit_update_vreg(old.bits.data(), &rt.td, src.bits.data(), &src.type.td);
        else
            code = vl_assign_convert(old.bits.data(), &rt.td, src.bits.data(), &src.type.td);
        char buf[32];
        std::snprintf(buf, sizeof buf, " 0x%X", static_cast<unsigned>(code));
        return show(rt, old.bits.data()) + buf;
    }
    if (const std::string* r = logic(op, rt, w))
        return *r;
    // Everything below produces bits, so a real RTYPE is refused once for all the selects.
    if (rt.real)
        throw Error{"a select gives a vector"};
    if (op == "slice") {
        need(4);
        Value a = parse_arg(w[2]);
        // The offset is passed on as a 64-bit number without a range check, so a line can ask for
        // bits outside the value.
        int64_t off;
        if (a.type.real || !parse_int(w[3], &off))
            throw Error{"bad slice"};
        vl_copy_slice(out.data(), rt.two, a.bits.data(), a.type.width, a.type.two, off, rt.width);
        return show(rt, out.data());
    }
    if (op == "bitsel" || op == "+:" || op == "-:") {
        need(4);
        Value obj = parse_arg(w[2]);
        if (obj.type.real)
            throw Error{"cannot select from a real"};
        Value index;
        int64_t plain;
        // A colon marks a typed index, which may hold x or z digits. A bare number becomes an s32,
        // so negative positions of a range such as [3:-4] can be written directly; its b word
        // stays 0 from the zero fill.
        if (w[3].find(':') == std::string::npos) {
            if (!parse_int(w[3], &plain) || plain < INT32_MIN || plain > INT32_MAX)
                throw Error{"bad index"};
            index.type = parse_type("s32");
            index.bits = storage(index.type);
            index.bits[0] = static_cast<uint32_t>(plain);
        } else {
            index = parse_arg(w[3]);
            if (index.type.real)
                throw Error{"bad index"};
        }
        // The select routines read an index as an (a, b) pair.
        uint32_t pair[2] = {index.bits[0], index.type.two ? 0u : index.bits[1]};
        std::vector<uint32_t> sel = storage(rt);
        if (op == "bitsel") {
            // The bit is first taken in the object's own form and then shown in RTYPE's, so the
            // two forms may differ but the width must be 1.
            if (rt.width != 1)
                throw Error{"bitsel gives one bit"};
            type_desc one{};
            td_init_vector(&one, obj.type.two ? TD_BIT : TD_REG, 0, 0, 0);
            vl_bit_select_into(sel.data(), &one, obj.bits.data(), &obj.type.td, index.bits.data(),
                               &index.type.td);
            return show_as(rt, sel.data(), obj.type.two);
        }
        // The select's width and direction travel as a range: four bits with +: are [0:3], with -:
        // they are [3:0].
        type_desc st{};
        if (op == "+:")
            td_init_vector(&st, TD_REG, 0, 0, static_cast<int32_t>(rt.width) - 1);
        else
            td_init_vector(&st, TD_REG, 0, static_cast<int32_t>(rt.width) - 1, 0);
        // At width 1 both ranges are [0:0], so the direction has to be set by hand or the two
        // operators would look alike.
        if (rt.width == 1)
            st.dir = op == "+:" ? 1 : -1;
        vl_indexed_part_select_value(sel.data(), obj.bits.data(), &obj.type.td, pair, &st);
        return show_as(rt, sel.data(), obj.type.two);
    }
    // Reached only with a valid RTYPE: an unknown operation with a bad type word is reported as a
    // bad type.
    throw Error{"unknown operation " + op};
}

}  // namespace

// Both handlers are installed before the first line is read, so reports from every line are
// caught. Each pass then clears the reports, runs the line and prints exactly one output line,
// which lets a reader match outputs to inputs by position.
int main()
{
    vec_set_handler(0, on_vec_report);
    hdlvalue_register_ops();
    msgInitialize();
    msgPushHandler(on_message, nullptr, nullptr);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        // An empty line also gets an answer, otherwise all later outputs would be shifted by one.
        if (words.empty()) {
            std::cout << "ERROR empty line\n";
            continue;
        }
        // A line that failed may have left reports behind, since the ERROR output does not print
        // them.
        line_reports().clear();
        // Splitting at blanks loses the exact spacing, so the whole line is kept as well.
        current_line() = line;
        try {
            // run finishes before anything is printed: its reports are then complete, and an Error
            // leaves no half-written line.
            std::string r = run(words);
            std::cout << r << line_reports() << '\n';
        } catch (const Error& e) {
            std::cout << "ERROR " << e.why << '\n';
        }
    }
    return 0;
}

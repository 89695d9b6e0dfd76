// Four-state vector values: forms, construction, fills, predicates, scans and orders.
#include "hdlvalue/vreg.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/alloc_fail.h"
#include "base/report.h"
#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg_slice.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace {

// Doubles as the mask of any word below the top one and as the all-ones fill for either plane.
constexpr uint32_t kOnes = ~uint32_t{0};

// Goes through memcpy so that p needs no particular alignment; compact values are handled as plain
// bytes.
uint16_t load16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(void* p, uint32_t v)
{
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// Mask of word i of an n-bit value.
uint32_t word_mask(size_t i, size_t nw, uint32_t n) { return i + 1 == nw ? vl_top_mask(n) : kOnes; }

// Shared body of the four-state fills: every pair gets (a, b), then both top words are masked so
// that bits above the width stay 0. Returns the top pair, or v itself when the width is 0 and
// nothing is written.
uint32_t* fill_pairs(uint32_t* v, uint32_t n, uint32_t a, uint32_t b)
{
    size_t nw = vl_words(n);
    if (nw == 0)
        return v;
    for (size_t i = 0; i < nw; ++i) {
        v[2 * i] = a;
        v[2 * i + 1] = b;
    }
    uint32_t m = vl_top_mask(n);
    v[2 * nw - 2] &= m;
    v[2 * nw - 1] &= m;
    return v + 2 * nw - 2;
}

// Shifts both planes of a value of nw pairs left by k (1 to 31) bits.
void shift_left_pairs(uint32_t* v, size_t nw, unsigned k)
{
    // Runs from the top pair down because each word takes its low bits from the still unshifted
    // word beneath it. k must not be 0, since the 32 - k shift would then be a full word and
    // undefined.
    for (size_t i = nw; i-- > 0;) {
        for (int p = 0; p < 2; ++p) {
            uint32_t w = v[2 * i + p] << k;
            if (i > 0)
                w |= v[2 * (i - 1) + p] >> (32 - k);
            v[2 * i + p] = w;
        }
    }
}

enum class Digit { Value, X, Z, Skip, Bad };

// Always writes *value, with 0 for everything that is not a digit, so callers can report a Bad
// character and still use the value. Hex letters count as digits in any base; limiting them is
// left to the caller.
Digit classify(char c, unsigned* value)
{
    if (c >= '0' && c <= '9') {
        *value = static_cast<unsigned>(c - '0');
        return Digit::Value;
    }
    if (c >= 'a' && c <= 'f') {
        *value = static_cast<unsigned>(c - 'a' + 10);
        return Digit::Value;
    }
    if (c >= 'A' && c <= 'F') {
        *value = static_cast<unsigned>(c - 'A' + 10);
        return Digit::Value;
    }
    *value = 0;
    switch (c) {
    case 'x':
    case 'X': return Digit::X;
    case 'z':
    case 'Z':
    case '?': return Digit::Z;
    case '_': return Digit::Skip;
    default: return Digit::Bad;
    }
}

// The leftmost digits fall off the top; only the rightmost `width` are kept.
void make_wide_binary(const char* text, uint32_t width, uint32_t* v)
{
    // Scans from the right so that each digit's bit position is known without first counting the
    // underscores. The writes are ORs, so v must arrive zeroed; make_vreg clears it before the
    // call.
    size_t len = std::strlen(text);
    uint64_t pos = 0;
    Digit leftmost = Digit::Value;
    for (size_t p = len; p-- > 0;) {
        unsigned value;
        Digit d = classify(text[p], &value);
        if (d == Digit::Skip)
            continue;
        uint32_t a = 0, b = 0;
        switch (d) {
        case Digit::Value:
            // classify also accepts 2 to 9 and the hex letters as values, so the character itself
            // is tested here. A bad digit is reported but still takes up a position, as a 0 bit.
            if (text[p] == '1')
                a = 1;
            else if (text[p] != '0') {
                vec_report(2, "Bad digit in make_vreg.");
                d = Digit::Value;
            }
            break;
        case Digit::X: a = b = 1; break;
        case Digit::Z: b = 1; break;
        default:
            vec_report(2, "Bad digit in make_vreg.");
            d = Digit::Value;
            break;
        }
        // Digits beyond the width are not stored, yet they are still classified, so a bad one
        // there is reported as well.
        if (pos < width) {
            v[2 * (pos / 32)] |= a << (pos % 32);
            v[2 * (pos / 32) + 1] |= b << (pos % 32);
        }
        // After the loop this holds the kind of the leftmost real digit, since skipped underscores
        // never reach this line. The extension below depends on it.
        leftmost = d;
        ++pos;
    }
    // A short text is extended with its leading digit only when that digit is X or Z; otherwise
    // the zeroed upper bits stand. For "x01" at width 40, pos ends at 3 and bits 3 to 39 become X.
    if (pos > 0 && pos < width && (leftmost == Digit::X || leftmost == Digit::Z)) {
        uint32_t a = leftmost == Digit::X ? 1 : 0;
        // b is 1 for both X and Z, so only the a bit depends on which digit led.
        for (uint64_t k = pos; k < width; ++k) {
            v[2 * (k / 32)] |= a << (k % 32);
            v[2 * (k / 32) + 1] |= uint32_t{1} << (k % 32);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Forms
// ---------------------------------------------------------------------------------------
int vl_compact_class(const type_desc* td)
{
    // The class decides how every other routine reads the bytes, so a change to these size limits
    // must be matched in vl_unpack_compact, vl_load_compact and vl_store_compact.
    if (!td)
        return 0;
    if (td->kind == TD_BIT)
        return td->size < 4 ? 1 : 0;
    // The limit is twice that of TD_BIT because a TD_REG value stores two planes: 4 bytes hold 16
    // bits of a and 16 bits of b.
    if (td->kind == TD_REG)
        return td->size < 8 ? 1 : 0;
    // The element must itself be class 1, so a wrapper around another wrapper is treated as full
    // form.
    if (td->kind == VL_KIND_PACKED_WRAP && td->u.elem && vl_compact_class(td->u.elem) == 1)
        return 2;
    return 0;
}

bool vl_is_compact(const type_desc* td) { return vl_compact_class(td) != 0; }

bool vl_is_real_kind(const type_desc* td) { return td && (td_kind_props(td->kind) & TDP_REAL); }

double vl_read_real(const void* value, const type_desc* td)
{
    // Flag 0x4000 on a TD_REAL selects 4-byte float storage. Everything else, including a null
    // descriptor, is read as an 8-byte double, and vl_write_real must make the same choice.
    if (td && td->kind == TD_REAL && (td->flags & 0x4000)) {
        float f;
        std::memcpy(&f, value, 4);
        return f;
    }
    double d;
    std::memcpy(&d, value, 8);
    return d;
}

void vl_write_real(void* value, const type_desc* td, double x)
{
    if (td && td->kind == TD_REAL && (td->flags & 0x4000)) {
        float f = static_cast<float>(x);
        std::memcpy(value, &f, 4);
        return;
    }
    std::memcpy(value, &x, 8);
}

// ---------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------
uint32_t* make_vreg(const char* text, int32_t width, int base, vl_alloc_fn alloc, uint32_t* buffer)
{
    if (width <= 0)
        return nullptr;
    uint32_t n = static_cast<uint32_t>(width);
    size_t nw = vl_words(n);
    // A caller's buffer must have room for 8 * nw bytes. When the block comes from alloc, this
    // routine never frees it; it belongs to whoever receives the result.
    if (!buffer) {
        if (!alloc)
            return nullptr;
        buffer = static_cast<uint32_t*>(mem_check_alloc(alloc(8 * nw), 8 * nw));
        if (!buffer)
            return nullptr;
    }
    // Both planes must start at 0: the wide path ORs bits in, the decimal path multiplies what is
    // there, and the bad-base return hands this zero back as the result.
    std::memset(buffer, 0, 8 * nw);
    if (!text)
        text = "";
    // Wide binary text is placed bit by bit at its final position, whereas the loop further down
    // shifts the whole value once for each digit.
    if (base == 2 && n > 32) {
        make_wide_binary(text, n, buffer);
        return buffer;
    }
    unsigned dsize = 0;
    switch (base) {
    case 2: dsize = 1; break;
    case 8: dsize = 3; break;
    case 16: dsize = 4; break;
    case 10: break;
    default:
        // The value after a bad base is ours to choose: 0.
        vec_report(2, "Bad base to make_vreg.");
        return buffer;
    }
    if (dsize) {
        // Looks past leading underscores to find the first digit. If it is X or Z the whole value
        // is filled with it, and the digits then push that fill upwards, which extends a short
        // text. "x1" in base 16 at width 16 gives three X digits followed by 0001.
        const char* first = text;
        while (*first == '_')
            ++first;
        unsigned value;
        Digit d = classify(*first, &value);
        if (d == Digit::X)
            vl_set_x(buffer, n);
        else if (d == Digit::Z)
            vl_set_z(buffer, n);
        // An X or Z digit covers its whole group of bits: dsize 3 gives 0b111 for octal, dsize 4
        // gives 0b1111 for hex.
        uint32_t ones = (uint32_t{1} << dsize) - 1;
        for (const char* p = text; *p; ++p) {
            d = classify(*p, &value);
            if (d == Digit::Skip)
                continue;
            uint32_t a = value, b = 0;
            if (d == Digit::X)
                a = b = ones;
            else if (d == Digit::Z)
                b = ones;
            else if (d == Digit::Bad)
                vec_report(2, "Bad digit in make_vreg.");
            // Makes room for the next digit in both planes. Digits shifted past the last pair are
            // lost, so an overlong text keeps its rightmost ones.
            shift_left_pairs(buffer, nw, dsize);
            // Digits are not checked against the base: the whole digit value enters.
            buffer[0] |= a;
            buffer[1] |= b;
        }
    } else {
        for (const char* p = text; *p; ++p) {
            unsigned value;
            Digit d = classify(*p, &value);
            if (d == Digit::Skip)
                continue;
            if (d == Digit::X) {
                vl_set_x(buffer, n);
                continue;
            }
            if (d == Digit::Z) {
                vl_set_z(buffer, n);
                continue;
            }
            // classify has set value to 0, so a bad character still multiplies the number by ten
            // and counts as the digit 0.
            if (d == Digit::Bad)
                vec_report(2, "Bad digit in make_vreg.");
            uint64_t carry = value;
            // Multiplies the a plane by 10 and adds the digit, one word at a time. With 4294967295
            // held so far and a next digit 5, the product is 42949672955: word 0 becomes
            // 0xFFFFFFFB and 9 carries into word 1. A carry out of the last word is dropped, so
            // the number wraps.
            for (size_t i = 0; i < nw; ++i) {
                uint64_t t = uint64_t{buffer[2 * i]} * 10 + carry;
                buffer[2 * i] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
        }
    }
    // Shifts and carries work on whole words, so bits above the width can be set in the top pair
    // until this mask clears them.
    uint32_t m = vl_top_mask(n);
    buffer[2 * nw - 2] &= m;
    buffer[2 * nw - 1] &= m;
    return buffer;
}

uint32_t* make_vreg_alloc(const char* text, int32_t width, int base, vl_alloc_fn alloc)
{
    return make_vreg(text, width, base, alloc, nullptr);
}

void vl_from_string(void* buffer, const type_desc* td, const char* text)
{
    uint32_t n = td->width;
    size_t nw = vl_words(n);
    bool two = td_is_two_state(td);
    // Two-state values have one word per 32 bits and four-state ones have pairs. With this stride
    // one loop serves both; the b words keep the 0 from the memset.
    size_t stride = two ? 1 : 2;
    auto* w = static_cast<uint32_t*>(buffer);
    std::memset(w, 0, 4 * stride * nw);
    if (!text || nw == 0)
        return;
    size_t len = std::strlen(text);
    // The 64-bit sum keeps n + 7 from wrapping for widths near the 32-bit limit.
    size_t bytes = (uint64_t{n} + 7) / 8;
    for (size_t k = 0; k < len && k < bytes; ++k) {
        // Characters are taken from the end of the text, so a long text loses its first ones. "AB"
        // at width 12 first gives 0x4142, and the mask below cuts it to 0x142.
        auto c = static_cast<uint8_t>(text[len - 1 - k]);
        w[stride * (k / 4)] |= uint32_t{c} << (8 * (k % 4));
    }
    w[stride * (nw - 1)] &= vl_top_mask(n);
}

int vl_from_scalar(void* buffer, uint32_t width, uint32_t a, uint32_t b)
{
    a &= 1;
    b &= 1;
    // Width 0 marks a real throughout this code, so 8 bytes are written as a double. X and Z
    // become 0.0.
    if (width == 0) {
        double d = (a && !b) ? 1.0 : 0.0;
        std::memcpy(buffer, &d, 8);
    } else {
        auto* v = static_cast<uint32_t*>(buffer);
        std::memset(v, 0, 8 * vl_words(width));
        v[0] = a;
        v[1] = b;
    }
    if (b)
        return 0;
    return a ? 1 : -1;
}

void vl_from_code_bytes(uint32_t* buffer, const type_desc* td, const uint8_t* bytes)
{
    uint32_t n = td_bit_width(td);
    size_t nw = vl_words(n);
    std::memset(buffer, 0, 8 * nw);
    // bytes must hold one entry for each of the n bits. Bit 0 of an entry goes to the a plane and
    // bit 1 to the b plane, so code 2 becomes (0,1), which is Z, and code 3 becomes X; higher bits
    // of the byte are ignored.
    for (uint64_t i = 0; i < n; ++i) {
        buffer[2 * (i / 32)] |= uint32_t{bytes[i] & 1u} << (i % 32);
        buffer[2 * (i / 32) + 1] |= uint32_t{(bytes[i] >> 1) & 1u} << (i % 32);
    }
}

void vl_from_bit_bytes(void* buffer, const type_desc* td, const uint8_t* bytes, uint32_t count)
{
    uint32_t n = td->width;
    size_t stride = td_is_two_state(td) ? 1 : 2;
    auto* w = static_cast<uint32_t*>(buffer);
    std::memset(w, 0, 4 * stride * vl_words(n));
    for (uint64_t i = 0; i < count; ++i) {
        // The first byte is the most significant, so byte i lands at bit count - 1 - i. With count
        // 5 and width 3, bytes 0 and 1 map to bits 4 and 3 and are dropped, while bytes 2 to 4
        // fill bits 2 to 0.
        uint64_t bit = count - 1 - i;
        if (bit < n)
            w[stride * (bit / 32)] |= uint32_t{bytes[i] & 1u} << (bit % 32);
    }
}

void copy_bytes_right_aligned(uint8_t* dst, const uint8_t* src, size_t dst_len, size_t src_len,
                              size_t dst_skip, size_t max)
{
    // Without this return the unsigned subtraction below would wrap when the skip exceeds dst_len.
    if (dst_skip >= dst_len)
        return;
    size_t room = dst_len - dst_skip;
    size_t k = max < src_len ? max : src_len;
    if (k > room)
        k = room;
    // The source and destination may overlap, hence memmove. With dst_len 8, dst_skip 2, src_len 4
    // and max 3, room is 6 and k is 3, so src bytes 1 to 3 land in dst bytes 3 to 5. The rest of
    // dst is left untouched.
    std::memmove(dst + room - k, src + src_len - k, k);
}

// ---------------------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------------------
uint32_t* vl_set_zero(uint32_t* v, uint32_t n) { return fill_pairs(v, n, 0, 0); }
uint32_t* vl_set_all_ones(uint32_t* v, uint32_t n) { return fill_pairs(v, n, kOnes, 0); }
uint32_t* vl_set_x(uint32_t* v, uint32_t n) { return fill_pairs(v, n, kOnes, kOnes); }
uint32_t* vl_set_z(uint32_t* v, uint32_t n) { return fill_pairs(v, n, 0, kOnes); }

// The two-state form has no way to hold X, so it gets 0, and only one word per 32 bits is written.
// The returned pointer is then the top word rather than a top pair.
uint32_t* vl_set_unknown(uint32_t* v, uint32_t n, int two_state)
{
    if (!two_state)
        return vl_set_x(v, n);
    size_t nw = vl_words(n);
    std::memset(v, 0, 4 * nw);
    return nw ? v + nw - 1 : v;
}

uint32_t* vl_fill_scalar(uint32_t* v, uint32_t n, uint32_t a, uint32_t b)
{
    return fill_pairs(v, n, (a & 1) ? kOnes : 0, (b & 1) ? kOnes : 0);
}

namespace {
// Shared body of vl_set_max and vl_set_min. It fills each a word with ones or zeros, clears the b
// words of a four-state value, and then corrects the top word for the width and the sign.
uint32_t* set_limit(uint32_t* v, const type_desc* td, bool max)
{
    if (vl_is_compact(td)) {
        vl_internal_error("src/hdlvalue/vreg.cpp", __LINE__);
        return nullptr;
    }
    uint32_t n = td->width;
    size_t nw = vl_words(n);
    if (nw == 0)
        return v;
    bool sgn = td_flag(td, TDF_SIGNED);
    bool two = td_is_two_state(td);
    size_t stride = two ? 1 : 2;
    for (size_t i = 0; i < nw; ++i) {
        v[stride * i] = max ? kOnes : 0;
        if (!two)
            v[stride * i + 1] = 0;
    }
    uint32_t top = vl_top_mask(n);
    // Sign bit within the top word. n is at least 1 here because the nw == 0 case has returned, so
    // n - 1 cannot wrap.
    uint32_t sign = uint32_t{1} << ((n - 1) % 32);
    uint32_t& w = v[stride * (nw - 1)];
    w &= top;
    // Signed limits differ from the plain fill only in the sign bit. At width 8 the maximum goes
    // from 0xFF to 0x7F and the minimum from 0x00 to 0x80.
    if (sgn)
        w = max ? (w & ~sign) : sign;
    return v + stride * (nw - 1);
}
}  // namespace

uint32_t* vl_set_max(uint32_t* v, const type_desc* td) { return set_limit(v, td, true); }
uint32_t* vl_set_min(uint32_t* v, const type_desc* td) { return set_limit(v, td, false); }

// Dropping the b plane turns X into 1 and Z into 0, since the a bits stay as they are.
uint32_t* vl_clear_b_planes(uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        v[2 * i + 1] = 0;
    return nw ? v + 2 * nw - 2 : v;
}

void vl_clear_value(void* v, const type_desc* td) { vl_fill_value(v, td, 0, 0); }

// Chooses by storage form: a compact value goes through vl_store_compact, a two-state value gets
// plain words, and a four-state value goes to vl_fill_scalar. A wrapper value is reported and left
// unchanged.
void vl_fill_value(void* v, const type_desc* td, uint32_t a, uint32_t b)
{
    a &= 1;
    b &= 1;
    int cls = vl_compact_class(td);
    if (cls == 2) {
        vl_internal_error("src/hdlvalue/vreg.cpp", __LINE__);
        return;
    }
    if (cls == 1) {
        // The full-word pattern may exceed the width here because vl_store_compact masks it.
        vl_pair p{a ? kOnes : 0, b ? kOnes : 0};
        vl_store_compact(v, td, p);
        return;
    }
    auto* w = static_cast<uint32_t*>(v);
    if (td_is_two_state(td)) {
        size_t nw = vl_words(td->width);
        // X and Z have no two-state form and are stored as 0, the same rule that vl_store_compact
        // applies with a AND NOT b.
        for (size_t i = 0; i < nw; ++i)
            w[i] = (a && !b) ? kOnes : 0;
        if (nw)
            w[nw - 1] &= vl_top_mask(td->width);
        return;
    }
    vl_fill_scalar(w, td->width, a, b);
}

// ---------------------------------------------------------------------------------------
// Compact access
// ---------------------------------------------------------------------------------------
void vl_unpack_compact(const void* bytes, const type_desc* td, vl_pair* pair)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    // Cleared first so that the TD_BIT cases need to set only a, and so that an unexpected size
    // leaves a defined zero pair behind the report.
    pair->a = pair->b = 0;
    int cls = vl_compact_class(td);
    if (cls == 2) {
        // The wrapper or its element may carry the two-state mark; either one means that there is
        // no b word to read.
        bool two = td_is_two_state(td) || td_is_two_state(td->u.elem);
        std::memcpy(&pair->a, p, 4);
        if (!two)
            std::memcpy(&pair->b, p + 4, 4);
        return;
    }
    if (td->kind == TD_BIT) {
        switch (td->size) {
        case 1: pair->a = p[0]; return;
        case 2: pair->a = load16(p); return;
        default: break;
        }
    } else {
        switch (td->size) {
        case 1:
            // A one-byte TD_REG keeps a in the high nibble and b in the low one. 0x53 gives a =
            // 0101 and b = 0011, which reads 0, 1, Z, X from bit 3 down. vl_store_compact packs
            // the same way.
            pair->a = p[0] >> 4;
            pair->b = p[0] & 0xF;
            return;
        case 2:
            pair->a = p[0];
            pair->b = p[1];
            return;
        case 4:
            pair->a = load16(p);
            pair->b = load16(p + 2);
            return;
        default: break;
        }
    }
    vl_internal_error("src/hdlvalue/vreg.cpp", __LINE__);
}

void vl_load_compact(vl_pair* pair, const void* bytes, const type_desc* td)
{
    if (td_is_two_state(td) && vl_compact_class(td) == 1) {
        auto* p = static_cast<const uint8_t*>(bytes);
        pair->a = td->size == 1 ? p[0] : load16(p);
        pair->b = 0;
        return;
    }
    vl_unpack_compact(bytes, td, pair);
}

int vl_store_compact(void* bytes, const type_desc* td, vl_pair pair)
{
    auto* p = static_cast<uint8_t*>(bytes);
    // Width 32 and above is handled apart because shifting a 32-bit one by 32 or more is
    // undefined.
    uint32_t m = td->width >= 32 ? kOnes : (uint32_t{1} << td->width) - 1;
    if (vl_compact_class(td) == 1) {
        uint32_t a = pair.a & m, b = pair.b & m;
        if (td->kind == TD_BIT) {
            // Keeps only the bits that are a definite 1; X and Z become 0.
            uint32_t v = a & ~b;
            if (td->size == 1) {
                p[0] = static_cast<uint8_t>(v);
                return 0;
            }
            if (td->size == 2) {
                store16(p, v);
                return 0;
            }
        } else {
            switch (td->size) {
            case 1: p[0] = static_cast<uint8_t>(((a & 0xF) << 4) | (b & 0xF)); return 0;
            case 2:
                p[0] = static_cast<uint8_t>(a);
                p[1] = static_cast<uint8_t>(b);
                return 0;
            case 4:
                store16(p, a);
                store16(p + 2, b);
                return 0;
            default: break;
            }
        }
    }
    // Reached for class 0 and class 2 descriptors and for sizes without a layout above; nothing
    // has been stored in any of these cases.
    vl_internal_error("src/hdlvalue/vreg.cpp", __LINE__);
    return -1;
}

uint32_t vl_get_plane_word(const void* bytes, const type_desc* td, int plane)
{
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_unpack_compact(bytes, td, &p);
        return plane ? p.b : p.a;
    }
    auto* w = static_cast<const uint32_t*>(bytes);
    // Two-state storage has no b plane, and w[1] would be the next 32 value bits, so plane 1 is
    // answered with 0.
    if (td_is_two_state(td))
        return plane ? 0 : w[0];
    return w[plane ? 1 : 0];
}

// ---------------------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------------------
namespace {
// True when pred(a, b, mask) holds for every pair.
template <typename P>
int all_pairs(const uint32_t* v, uint32_t n, P pred)
{
    // Stops at the first pair that fails. The mask is handed to pred instead of being applied
    // beforehand because tests of the "all bits set" kind must compare against it. A width of 0
    // has no pairs and yields 1.
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        if (!pred(v[2 * i], v[2 * i + 1], word_mask(i, nw, n)))
            return 0;
    return 1;
}
// Counterpart of all_pairs that stops at the first pair for which pred holds; a width of 0 yields
// 0.
template <typename P>
int any_pair(const uint32_t* v, uint32_t n, P pred)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        if (pred(v[2 * i], v[2 * i + 1], word_mask(i, nw, n)))
            return 1;
    return 0;
}
}  // namespace

int vl_is_zero(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return ((a | b) & m) == 0; });
}
int vl_is_all_ones(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (a & m) == m && (b & m) == 0; });
}
// The unsigned maximum is simply all ones. The signed one needs ones below the sign bit, a 0 in
// the sign bit and no unknown bit anywhere, so 0x7F passes at width 8 and 0xFF does not.
int vl_is_max(const uint32_t* v, uint32_t n, int is_signed)
{
    if (!is_signed)
        return vl_is_all_ones(v, n);
    if (n == 0)
        return 0;
    size_t nw = vl_words(n);
    uint32_t sign = uint32_t{1} << ((n - 1) % 32);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = word_mask(i, nw, n);
        if (i + 1 == nw)
            m &= ~sign;
        // The a test leaves out the sign bit, but the b test uses the full mask so that an X or Z
        // sign bit is also refused.
        if ((v[2 * i] & m) != m || (v[2 * i + 1] & word_mask(i, nw, n)) != 0)
            return 0;
        if (i + 1 == nw && (v[2 * i] & sign))
            return 0;
    }
    return 1;
}
int vl_is_all_x(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (a & b & m) == m; });
}
int vl_is_all_z(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (~a & b & m) == m; });
}
int vl_is_all_unknown(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t, uint32_t b, uint32_t m) { return (b & m) == m; });
}
// Weaker than vl_is_zero: X and Z bits are accepted, and only a definite 1 makes it fail.
int vl_has_no_one(const uint32_t* v, uint32_t n)
{
    return all_pairs(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (a & ~b & m) == 0; });
}
int vl_has_unknown(const uint32_t* v, uint32_t n)
{
    return any_pair(v, n, [](uint32_t, uint32_t b, uint32_t m) { return (b & m) != 0; });
}
int vl_has_x(const uint32_t* v, uint32_t n)
{
    return any_pair(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (a & b & m) != 0; });
}
int vl_has_z(const uint32_t* v, uint32_t n)
{
    return any_pair(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (~a & b & m) != 0; });
}
int vl_has_one(const uint32_t* v, uint32_t n)
{
    return any_pair(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (a & ~b & m) != 0; });
}
int vl_has_zero(const uint32_t* v, uint32_t n)
{
    return any_pair(v, n, [](uint32_t a, uint32_t b, uint32_t m) { return (~a & ~b & m) != 0; });
}

int vl_value_has_unknown(const void* v, const type_desc* td)
{
    // Reals and two-state values answer 0 without a look at the bits, so a real that carries the
    // pattern from vl_real_x is not counted as unknown here.
    if (vl_is_real_kind(td) || td_is_two_state(td))
        return 0;
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_unpack_compact(v, td, &p);
        return p.b != 0;
    }
    return vl_has_unknown(static_cast<const uint32_t*>(v), td->width);
}

int vl_upper_words_zero(const void* v, const type_desc* td)
{
    // A compact value is read as a single pair, so it has no upper words to test.
    if (vl_is_compact(td))
        return 1;
    auto* w = static_cast<const uint32_t*>(v);
    size_t nw = vl_words(td->width);
    size_t stride = td_is_two_state(td) ? 1 : 2;
    // Starts after the first word or pair. For four-state values the b words are tested too, so an
    // X or Z up there also counts as not zero.
    for (size_t i = stride; i < stride * nw; ++i)
        if (w[i])
            return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Bit scans
// ---------------------------------------------------------------------------------------
namespace {
// Scans down from the top word, merging the planes in the four-state form so that X and Z count as
// nonzero. In a 40-bit value whose only nonzero bit is 35, word 1 holds bit 3 and the result is 32
// + 3.
int64_t highest(const uint32_t* v, uint32_t n, size_t stride)
{
    size_t nw = vl_words(n);
    for (size_t i = nw; i-- > 0;) {
        uint32_t w = v[stride * i] | (stride == 2 ? v[stride * i + 1] : 0);
        w &= word_mask(i, nw, n);
        if (w)
            return int64_t(32 * i) + highest_set_bit(w);
    }
    return -1;
}
int64_t lowest(const uint32_t* v, uint32_t n, size_t stride)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t w = v[stride * i] | (stride == 2 ? v[stride * i + 1] : 0);
        w &= word_mask(i, nw, n);
        if (w)
            return int64_t(32 * i) + lowest_set_bit(w);
    }
    // The all-zero result is the storage size in bits, not the width: 64 for a 40-bit value. It is
    // therefore never a valid bit index.
    return int64_t(32 * nw);
}
}  // namespace

int64_t vl_highest_nonzero_bit(const void* v, const type_desc* td)
{
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_unpack_compact(v, td, &p);
        // Passes the pair as a one-element four-state array, with b read as v[1], so vl_pair must
        // keep b directly after a. The width is capped at 32 because only one pair exists.
        return highest(&p.a, td->width > 32 ? 32 : td->width, 2);
    }
    return highest(static_cast<const uint32_t*>(v), td->width, td_is_two_state(td) ? 1 : 2);
}
int64_t vl_lowest_nonzero_bit(const void* v, const type_desc* td)
{
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_unpack_compact(v, td, &p);
        return lowest(&p.a, td->width > 32 ? 32 : td->width, 2);
    }
    return lowest(static_cast<const uint32_t*>(v), td->width, td_is_two_state(td) ? 1 : 2);
}
int64_t vl_highest_nonzero_bit_n(const uint32_t* v, uint32_t n) { return highest(v, n, 2); }
int64_t vl_lowest_nonzero_bit_n(const uint32_t* v, uint32_t n) { return lowest(v, n, 2); }

int count_leading_zeros(uint32_t word) { return std::countl_zero(word); }

// ---------------------------------------------------------------------------------------
// Total orders
// ---------------------------------------------------------------------------------------
namespace {
// The first differing word from the top decides, and b is looked at before a. For single bits this
// gives the order Z, X, 0, 1 from lowest to highest. Words are not masked, so both values must
// have their bits above the width at 0.
int compare_pairs(const uint32_t* x, const uint32_t* y, size_t nw)
{
    for (size_t i = nw; i-- > 0;) {
        uint32_t xb = x[2 * i + 1], yb = y[2 * i + 1];
        if (xb != yb)
            return xb > yb ? -1 : 1;
        uint32_t xa = x[2 * i], ya = y[2 * i];
        if (xa != ya)
            return xa > ya ? 1 : -1;
    }
    return 0;
}
// Moves bit r up to bit 31 and shifts back arithmetically, copying it into all higher bits. With r
// = 7, 0x80 becomes -128 and 0x7F stays 127.
int32_t sext(uint32_t w, unsigned r)
{
    unsigned k = 31 - r;
    return static_cast<int32_t>(w << k) >> k;
}
}  // namespace

int vl_compare_unsigned(const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return compare_pairs(x, y, vl_words(n));
}

int vl_compare_signed(const uint32_t* x, const uint32_t* y, uint32_t n)
{
    size_t nw = vl_words(n);
    if (nw == 0)
        return 0;
    unsigned r = (n - 1) % 32;
    size_t t = nw - 1;
    int32_t xb = sext(x[2 * t + 1], r), yb = sext(y[2 * t + 1], r);
    if (xb != yb)
        return xb > yb ? -1 : 1;
    int32_t xa = sext(x[2 * t], r), ya = sext(y[2 * t], r);
    if (xa != ya)
        return xa > ya ? 1 : -1;
    // Only the top pair carries the sign. The t pairs below it are compared as unsigned words, as
    // in two's complement.
    return compare_pairs(x, y, t);
}

int vl_compare(const void* x, const void* y, uint32_t n, int is_signed)
{
    // Width 0 means that x and y each point to a double, the same convention as in vl_from_scalar
    // and vl_negate.
    if (n == 0) {
        double a, b;
        std::memcpy(&a, x, 8);
        std::memcpy(&b, y, 8);
        if (a == b)
            return 0;
        return a > b ? 1 : -1;
    }
    auto* xv = static_cast<const uint32_t*>(x);
    auto* yv = static_cast<const uint32_t*>(y);
    return is_signed ? vl_compare_signed(xv, yv, n) : vl_compare_unsigned(xv, yv, n);
}

// ---------------------------------------------------------------------------------------
// Enumerations and tags
// ---------------------------------------------------------------------------------------
int vl_enum_literal_index(const type_desc* td, const void* value)
{
    if (!td || td->kind != TD_VL_ENUM || !td->u.p)
        return -1;
    auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
    if (!info->literals)
        return -1;
    // Takes the bit count from the bounds, so 7 down to 0 gives 8. The subtraction is done in 64
    // bits to avoid overflow, and n = 0 sends the comparison below to doubles.
    int64_t len = int64_t{td->high.i} - td->low.i + 1;
    uint32_t n = td->width == 0 || len <= 0 ? 0 : static_cast<uint32_t>(len);
    bool two = td_is_two_state(td);
    bool sgn = td_flag(td, TDF_SIGNED);
    // The table ends at the entry with a null name. Entries without a value are passed over but
    // still count, so the result is a position in the full table.
    for (int i = 0; info->literals[i].name; ++i) {
        const void* lv = info->literals[i].value;
        if (!lv)
            continue;
        bool eq;
        if (n == 0)
            eq = vl_compare(lv, value, 0, 0) == 0;
        else if (two)
            eq = vbit_words_equal(static_cast<const uint32_t*>(lv), static_cast<const uint32_t*>(value), n);
        else
            eq = vl_compare(lv, value, n, sgn) == 0;
        if (eq)
            return i;
    }
    return -1;
}

int64_t vl_get_packed_enum(const void* value, const type_desc* td, int64_t bit_offset)
{
    // Only a tagged union carries the tag entry after its members.
    if (!td || td->kind != TD_RECORD || (td->sub_flags & 3) != 3 || !td->u.members)
        return -1;
    uint32_t m = td_member_count(td);
    if (m <= 1)
        return 0;
    // Bits needed for tags 0 to m - 1. For m = 5 the highest set bit of 4 is 2, giving 3 bits; for
    // m = 4 the highest set bit of 3 is 1, giving 2.
    int w = highest_set_bit(m - 1) + 1;
    // The tag entry sits at index m, just past the last member, and its offset is relative to the
    // union; bit_offset moves it to where the union lies within value.
    int64_t off = int64_t{td->u.members[m].offset} + bit_offset;
    auto* v = static_cast<const uint32_t*>(value);
    if (td_is_two_state(td)) {
        uint32_t word = 0;
        vbit_slice(&word, v, td->width, off, static_cast<uint32_t>(w));
        return word;
    }
    uint32_t pair[2] = {0, 0};
    vl_slice_four_to_four(pair, v, td->width, off, static_cast<uint32_t>(w));
    // A nonzero b word means that some tag bit is X or Z, so no member can be named.
    return pair[1] ? -1 : int64_t{pair[0]};
}

// ---------------------------------------------------------------------------------------
// Reals
// ---------------------------------------------------------------------------------------
uint64_t vl_real_x_bits = 0;
// Also serves as the "patterns are set" mark that vl_real_x and vl_real_z test, so it must stay
// nonzero once vl_init_real_patterns has run.
uint64_t vl_real_z_bits = 0;

void vl_init_real_patterns()
{
    // Both patterns are NaNs when read as doubles, so == can neither recognise them nor tell them
    // apart; real_bits_equal can.
    vl_real_x_bits = ~uint64_t{0};
    vl_real_z_bits = uint64_t{0xFFFFFFFF} << 32;
}

double vl_real_x()
{
    if (!vl_real_z_bits)
        vl_init_real_patterns();
    return std::bit_cast<double>(vl_real_x_bits);
}
double vl_real_z()
{
    if (!vl_real_z_bits)
        vl_init_real_patterns();
    return std::bit_cast<double>(vl_real_z_bits);
}

int real_is_nan(double x) { return std::isnan(x) ? 1 : 0; }
int real_is_not_finite(double x) { return std::isfinite(x) ? 0 : 1; }
// Compares representations, not numbers: a NaN equals itself when its bits match, while 0.0 and
// -0.0 differ.
int real_bits_equal(double x, double y)
{
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Negation
// ---------------------------------------------------------------------------------------
void vl_negate(void* result, uint32_t n, const void* x)
{
    if (n == 0) {
        uint64_t bits;
        std::memcpy(&bits, x, 8);
        // Flips only the sign bit, which also turns 0.0 into -0.0.
        bits ^= uint64_t{1} << 63;
        std::memcpy(result, &bits, 8);
        return;
    }
    auto* r = static_cast<uint32_t*>(result);
    auto* s = static_cast<const uint32_t*>(x);
    // Checked over the whole value before anything is written, since result may be x itself and
    // one unknown bit makes every result bit X.
    if (vl_has_unknown(s, n)) {
        vl_set_x(r, n);
        return;
    }
    size_t nw = vl_words(n);
    uint32_t borrow = 0;
    for (size_t i = 0; i < nw; ++i) {
        // Read before the store below, which may overwrite the same word when the negation is done
        // in place.
        uint32_t a = s[2 * i];
        r[2 * i] = 0u - a - borrow;
        r[2 * i + 1] = 0;
        // Once a nonzero word has been seen, every higher word must borrow. Negating 1 at width 40
        // gives 0xFFFFFFFF in both a words, and the mask after the loop trims the upper one to
        // 0xFF.
        if (a || borrow)
            borrow = 1;
    }
    r[2 * nw - 2] &= vl_top_mask(n);
}

// ---------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------
void vl_report_error(const char* text) { vec_report(2, "%s", text); }

// Callers in this code do not count on it to stop the program; after the report they return null,
// -1 or nothing.
void vl_internal_error(const char* file, int line)
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport191(origin, 0, file, line);
}

void* mem_check_alloc(void* p, size_t size)
{
    // A null result for a zero-byte request is not treated as a failure. If the report returns, p
    // is still passed back as null, which is why make_vreg tests it again.
    if (!p && size)
        report_alloc_failure(size);
    return p;
}

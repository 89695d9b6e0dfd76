// Two-state operators: bitwise, reductions, equality, relations, conditional.
#include "hdlvalue/vbit_logic.h"

#include <cstring>

#include "hdlvalue/vreg.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace {

// Computes two-state operators directly on caller-supplied word arrays and keeps no state between
// calls. The word-by-word operators pass a small lambda to one shared loop, which trims the top
// word to the width. Reductions and equalities run a masked scan, then turn its yes/no answer into
// an output bit plus a 1 or -1 return. Relations first get a three-way order, map it to a one-bit
// code and test that against the caller's mask. Descriptor-based entry points branch to byte or
// 16-bit handling when the value is compact.
constexpr uint32_t kOnes = ~uint32_t{0};

// Each result word depends only on the operand words of the same index, read before the write,
// which is why dst may be an operand. A null y stands for zeros, so unary operators share the
// loop.
template <typename F>
void bitwise(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y, F f)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        dst[i] = f(x[i], y ? y[i] : 0);
    // Inverting operators set the bits above n, so they are cleared here: with n = 4, NOT of 0x5
    // gives 0xFFFFFFFA and is stored as 0xA. The test keeps width 0 from indexing before dst.
    if (nw)
        dst[nw - 1] &= vl_top_mask(n);
}

// Folds the word to a byte, then to a nibble, and looks that up in 0x6996, whose bit k is the
// parity of k. For 0x107 the byte is 0x07 ^ 0x01 = 0x06, the nibble 6, and bit 6 is 0: four ones,
// even.
int parity(uint32_t s)
{
    s ^= (s >> 8) ^ (s >> 16) ^ (s >> 24);
    return (0x6996 >> ((s ^ (s >> 4)) & 0xF)) & 1;
}

// False returns -1 rather than 0, which leaves 0 free to mean a refused operand in the reductions.
int result(uint32_t* out, bool bit)
{
    *out = bit ? 1 : 0;
    return bit ? 1 : -1;
}

// Bits above n are ignored in the top word. With no words the loop never runs and the answer is
// true, so the reductions refuse n = 0 before calling this.
bool all_ones(const uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if ((v[i] & m) != m)
            return false;
    }
    return true;
}

bool any_one(const uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if (v[i] & m)
            return true;
    }
    return false;
}

// XORing the words together keeps the parity of the total number of ones, so a single fold at the
// end is enough.
int word_parity(const uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    uint32_t s = 0;
    for (size_t i = 0; i < nw; ++i)
        s ^= v[i] & (i + 1 == nw ? vl_top_mask(n) : kOnes);
    return parity(s);
}

// True tells the caller to return 0 at once, before *out is written.
bool refuse(uint32_t n, const char* text)
{
    if (n)
        return false;
    vec_report(2, "%s", text);
    return true;
}

bool equal_words(const uint32_t* x, const uint32_t* y, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if ((x[i] ^ y[i]) & m)
            return false;
    }
    return true;
}

// Moves the sign bit up to bit 31 and shifts back arithmetically; anything above the field falls
// out on the way. bits must be 1 to 32, since 0 would shift by 32. Example: 0x5 with 3 bits
// becomes -3.
int32_t sext(uint32_t w, unsigned bits)
{
    unsigned k = 32 - bits;
    return static_cast<int32_t>(w << k) >> k;
}

int compare_words(const uint32_t* x, const uint32_t* y, uint32_t n, bool sgn, bool masked)
{
    size_t nw = vl_words(n);
    if (!nw)
        return 0;
    // Number of bits used in the top word, from 1 to 32: n = 40 gives 8, n = 64 gives 32.
    unsigned top = (n - 1) % 32 + 1;
    uint32_t m = masked ? vl_top_mask(n) : kOnes;
    uint32_t xt = x[nw - 1] & m, yt = y[nw - 1] & m;
    if (sgn) {
        int32_t a = sext(xt, top), b = sext(yt, top);
        if (a != b)
            return a > b ? 1 : -1;
    } else if (xt != yt) {
        return xt > yt ? 1 : -1;
    }
    // Only the top word carries the sign. Once the top words agree, the lower ones compare as
    // unsigned for signed values too, from the most significant down.
    for (size_t i = nw - 1; i-- > 0;)
        if (x[i] != y[i])
            return x[i] > y[i] ? 1 : -1;
    return 0;
}

// Gives each order its own bit so that one AND tests a combined relation: mask 3 (less or equal)
// accepts codes 1 and 2 and rejects 4.
int relation_code(int c) { return c < 0 ? 1 : c > 0 ? 4 : 2; }

}  // namespace

void vbit_and(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return a & b; });
}
void vbit_or(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return a | b; });
}
void vbit_xor(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return a ^ b; });
}
void vbit_nand(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return ~(a & b); });
}
void vbit_nor(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return ~(a | b); });
}
void vbit_xnor(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    bitwise(d, n, x, y, [](uint32_t a, uint32_t b) { return ~(a ^ b); });
}
void vbit_equivalence(uint32_t* d, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    vbit_xnor(d, td->width, x, y);
}
void vbit_not(uint32_t* d, uint32_t n, const uint32_t* x)
{
    bitwise(d, n, x, nullptr, [](uint32_t a, uint32_t) { return ~a; });
}
// More than a plain copy: going through the shared loop also clears source bits above n.
void vbit_copy(uint32_t* d, uint32_t n, const uint32_t* x)
{
    bitwise(d, n, x, nullptr, [](uint32_t a, uint32_t) { return a; });
}

int vbit_reduce_and(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise AND reduction operator invalid for REAL"))
        return 0;
    return result(out, all_ones(v, n));
}
int vbit_reduce_nand(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise NAND reduction operator invalid for REAL"))
        return 0;
    return result(out, !all_ones(v, n));
}
int vbit_reduce_or(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise OR reduction operator invalid for REAL"))
        return 0;
    return result(out, any_one(v, n));
}
int vbit_reduce_nor(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise NOR reduction operator invalid for REAL"))
        return 0;
    return result(out, !any_one(v, n));
}
int vbit_reduce_xor(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise XOR reduction operator invalid for REAL"))
        return 0;
    return result(out, word_parity(v, n) != 0);
}
int vbit_reduce_xnor(uint32_t* out, const uint32_t* v, uint32_t n)
{
    if (refuse(n, "Bitwise XNOR reduction operator invalid for REAL"))
        return 0;
    return result(out, word_parity(v, n) == 0);
}
// Unlike the reductions, this does not refuse n = 0; no bit is found set, so the result is true.
int vbit_logical_not(uint32_t* out, const uint32_t* v, uint32_t n) { return result(out, !any_one(v, n)); }

int vbit_equality(uint32_t* out, const void* x, const void* y, const type_desc* td, int code)
{
    bool eq;
    if (vl_is_compact(td)) {
        if (vl_compact_class(td) == 1 && (td->size == 1 || td->size == 2)) {
            // Compares the stored bytes whole, so bits above the width count here, whereas the
            // multiword branch masks them off.
            eq = std::memcmp(x, y, static_cast<size_t>(td->size)) == 0;
        } else {
            vl_internal_error("src/hdlvalue/vbit_logic.cpp", __LINE__);
            eq = true;
        }
    } else {
        eq = equal_words(static_cast<const uint32_t*>(x), static_cast<const uint32_t*>(y), td->width);
    }
    switch (code) {
    case 0:
    case 2:
    case 4:
    case 9: return result(out, eq);
    case 1:
    case 3:
    case 5:
    case 10: return result(out, !eq);
    default: return result(out, false);
    }
}

int vbit_eq(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return result(o, equal_words(x, y, n));
}
int vbit_ne(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return result(o, !equal_words(x, y, n));
}
// Two-state operands hold no X or Z, so case and wildcard equality come down to plain equality.
int vbit_case_eq(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return vbit_eq(o, x, y, n);
}
int vbit_case_ne(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return vbit_ne(o, x, y, n);
}
int vbit_wild_eq(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return vbit_eq(o, x, y, n);
}
int vbit_wild_ne(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n)
{
    return vbit_ne(o, x, y, n);
}
int vbit_eq9(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n) { return vbit_eq(o, x, y, n); }
int vbit_ne10(uint32_t* o, const uint32_t* x, const uint32_t* y, uint32_t n) { return vbit_ne(o, x, y, n); }

int vbit_relation_small(uint32_t* out, const void* x, const void* y, const type_desc* td, int mask)
{
    int c = 0;
    if (vl_compact_class(td) == 1 && (td->size == 1 || td->size == 2)) {
        uint32_t a = 0, b = 0;
        // Copies into the low bytes of a zeroed word, which relies on a little-endian host.
        std::memcpy(&a, x, static_cast<size_t>(td->size));
        std::memcpy(&b, y, static_cast<size_t>(td->size));
        // Keeps the width within 1 to 16, so the sign extension below never gets a zero width. For
        // a signed width of 4, 0xF reads as -1 and orders below 0x1.
        uint32_t n = td->width ? (td->width > 16 ? 16 : td->width) : 1;
        uint32_t m = n >= 32 ? kOnes : (uint32_t{1} << n) - 1;
        a &= m;
        b &= m;
        if (td_flag(td, TDF_SIGNED)) {
            int32_t sa = sext(a, n), sb = sext(b, n);
            c = sa < sb ? -1 : sa > sb ? 1 : 0;
        } else {
            c = a < b ? -1 : a > b ? 1 : 0;
        }
    } else {
        vl_internal_error("src/hdlvalue/vbit_logic.cpp", __LINE__);
    }
    return result(out, (relation_code(c) & mask) != 0);
}

int vbit_relation(uint32_t* out, const void* x, const void* y, const type_desc* td, int mask)
{
    if (vl_is_compact(td))
        return vbit_relation_small(out, x, y, td, mask);
    int c = compare_words(static_cast<const uint32_t*>(x), static_cast<const uint32_t*>(y), td->width,
                          td_flag(td, TDF_SIGNED), true);
    return result(out, (relation_code(c) & mask) != 0);
}

int vbit_compare(const uint32_t* x, const uint32_t* y, uint32_t n, int is_signed)
{
    return compare_words(x, y, n, is_signed != 0, true);
}
// The top word is taken as stored. For unsigned operands with n = 4, 0x10 orders above 0x01, while
// the masked form sees 0 and orders it below. Signed order is unaffected, because sign extension
// drops those bits.
int vbit_compare_unmasked(const uint32_t* x, const uint32_t* y, uint32_t n, int is_signed)
{
    return compare_words(x, y, n, is_signed != 0, false);
}
// The whole byte takes part, with no width applied: 0xFF against 0x01 gives -1 when signed and 1
// when unsigned.
int vbit_compare_byte(const void* x, const void* y, int is_signed)
{
    uint8_t a, b;
    std::memcpy(&a, x, 1);
    std::memcpy(&b, y, 1);
    int ia = is_signed ? static_cast<int8_t>(a) : a, ib = is_signed ? static_cast<int8_t>(b) : b;
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}
int vbit_compare_short(const void* x, const void* y, int is_signed)
{
    uint16_t a, b;
    std::memcpy(&a, x, 2);
    std::memcpy(&b, y, 2);
    int ia = is_signed ? static_cast<int16_t>(a) : a, ib = is_signed ? static_cast<int16_t>(b) : b;
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

void vbit_bitwise_cond(const type_desc* dst_td, const type_desc* cond_td, uint32_t* dst, const uint32_t* cond,
                       const uint32_t* x, const uint32_t* y)
{
    uint32_t one, zero, unk;
    if (td_is_two_state(cond_td)) {
        one = cond[0];
        zero = ~cond[0];
        unk = 0;
    } else {
        // Splits the condition into three disjoint masks; a set b bit means unknown whatever the a
        // bit holds.
        one = cond[0] & ~cond[1];
        zero = ~(cond[0] | cond[1]);
        unk = cond[1];
    }
    uint32_t n = dst_td->width;
    size_t nw = vl_words(n);
    // An unknown condition bit yields 1 only where both operands are 1, so x = 1 with y = 0 gives
    // 0.
    for (size_t i = 0; i < nw; ++i)
        dst[i] = (x[i] & (one | (unk & y[i]))) | (y[i] & zero);
    if (nw)
        dst[nw - 1] &= vl_top_mask(n);
}

void vbit_merge(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y, int bitwise_flag)
{
    size_t nw = vl_words(n);
    if (bitwise_flag) {
        for (size_t i = 0; i < nw; ++i)
            dst[i] = x[i] & y[i];
    } else if (equal_words(x, y, n)) {
        // memmove, because dst may be x itself. Equality ignored the bits above n, so the copy can
        // bring some along; the final mask clears them.
        std::memmove(dst, x, 4 * nw);
    } else {
        std::memset(dst, 0, 4 * nw);
    }
    if (nw)
        dst[nw - 1] &= vl_top_mask(n);
}

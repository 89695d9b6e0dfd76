// A real's "%.17g" text, as std::to_chars writes it in the general format with precision 17,
// with the usual magnitudes worked out in 128-bit integers.
//
// The general conversion costs several hundred instructions a value; a dump prints millions
// of reals. For a finite x with 2^-13 <= |x| < 2^53, x = m / 2^s exactly (m below 2^53, s
// at most 65), so the 17 digits are m * 10^k / 2^s for the k that puts the quotient between
// 10^16 and 10^17: m * 10^k stays below 2^123 for k up to 20. The quotient is rounded to the
// nearest, ties to even, as the general conversion does. The range gives decimal exponents
// -4 to 15, which the general format writes without an exponent. Every other value (zeros,
// subnormals, infinities, NaNs, tiny and huge magnitudes) goes through std::to_chars.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace zvxrt {

// Room the text needs: sign, 17 digits, point and exponent "e-308" are 24 bytes; the
// integer route writes whole 16-byte pieces beyond its text.
inline constexpr int kReal17Room = 40;

namespace real17 {

using u128 = unsigned __int128;

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 8 digits of n (below 10^8) at to, in independent halves and pairs.
inline void digits8(char* to, uint32_t n)
{
    const uint32_t high = n / 10000;
    const uint32_t low = n % 10000;
    std::memcpy(to, kPairs + 2 * (high / 100), 2);
    std::memcpy(to + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(to + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(to + 6, kPairs + 2 * (low % 100), 2);
}

// Writes the 17 digits of q (10^16 <= q < 10^17) at to.
inline void digits17(char* to, uint64_t q)
{
    const auto high = static_cast<uint32_t>(q / 100000000u);  // 9 digits
    const auto low = static_cast<uint32_t>(q % 100000000u);
    to[0] = static_cast<char>('0' + high / 100000000u);
    digits8(to + 1, high % 100000000u);
    digits8(to + 9, low);
}

struct Pow10 {
    uint64_t p[20];
};

constexpr Pow10 makePow10()
{
    Pow10 t{};
    t.p[0] = 1;
    for (int k = 1; k < 20; ++k)
        t.p[k] = t.p[k - 1] * 10;
    return t;
}

inline constexpr Pow10 kPow10 = makePow10();

// m * 10^k for k up to 20, in one 64 by 64-bit product below 20.
inline u128 timesPow10(uint64_t m, int k)
{
    if (k < 20)
        return static_cast<u128>(m) * kPow10.p[k];
    return static_cast<u128>(m) * kPow10.p[19] * 10;
}

}  // namespace real17

/// Writes d as "%.17g" at to (kReal17Room bytes of room); answers the end.
inline char* putReal17(char* to, double d)
{
    using real17::u128;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    // 2^-13 <= |d| < 2^53: biased exponents 1010 to 1075.
    if (biased < 1010 || biased > 1075)
        return std::to_chars(to, to + kReal17Room, d, std::chars_format::general, 17).ptr;
    char* o = to;
    if (bits >> 63)
        *o++ = '-';
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int s = 1075 - biased;  // d = m / 2^s, 0 <= s <= 65
    const int b = 52 - s;         // 2^b <= |d| < 2^(b+1)
    // floor(b * log10(2)) for |b| below 1650; the decimal exponent is this or one more.
    int e10 = (b * 78913) >> 18;
    int k = 16 - e10;
    u128 scaled = real17::timesPow10(m, k);
    if ((scaled >> s) >= static_cast<u128>(100000000000000000u)) {
        ++e10;
        --k;
        scaled = real17::timesPow10(m, k);
    }
    uint64_t q = static_cast<uint64_t>(scaled >> s);
    if (s > 0) {
        const u128 rest = scaled & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1)))
            ++q;
    }
    if (q == 100000000000000000u) {
        q = 10000000000000000u;
        ++e10;
    }
    if (e10 < 0) {
        // -4 <= e10 < 0: "0." then -e10 - 1 zeros and the digits.
        std::memcpy(o, "0.000000", 8);
        char* digits = o + 1 - e10;
        real17::digits17(digits, q);
        int last = 16;
        while (last > 0 && digits[last] == '0')
            --last;
        return digits + last + 1;
    }
    // e10 + 1 digits (e10 is at most 15 here), the point, and the rest but trailing zeros.
    real17::digits17(o, q);
    int last = 16;
    while (last > e10 && o[last] == '0')
        --last;
    if (last == e10)
        return o + e10 + 1;
    char* point = o + e10 + 1;
    char rest[16];
    std::memcpy(rest, point, 16);
    std::memcpy(point + 1, rest, 16);
    *point = '.';
    return o + last + 2;
}

}  // namespace zvxrt

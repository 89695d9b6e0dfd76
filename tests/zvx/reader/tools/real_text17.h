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

// Room the text needs at most: sign, 17 digits, point, exponent "e-308".
inline constexpr int kReal17Room = 32;

namespace real17 {

using u128 = unsigned __int128;

// Writes the 17 digits of q (10^16 <= q < 10^17) at to.
inline void digits17(char* to, uint64_t q)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    to[0] = static_cast<char>('0' + q / 10000000000000000u);
    q %= 10000000000000000u;
    for (int i = 15; i > 0; i -= 2) {
        const unsigned pair = static_cast<unsigned>(q % 100);
        q /= 100;
        std::memcpy(to + i, kPairs + 2 * pair, 2);
    }
}

struct Pow10 {
    u128 p[21];
};

constexpr Pow10 makePow10()
{
    Pow10 t{};
    t.p[0] = 1;
    for (int k = 1; k <= 20; ++k) t.p[k] = t.p[k - 1] * 10;
    return t;
}

inline constexpr Pow10 kPow10 = makePow10();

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
    const auto& kPow10 = real17::kPow10.p;
    char* o = to;
    if (bits >> 63) *o++ = '-';
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int s = 1075 - biased;   // d = m / 2^s, 0 <= s <= 65
    const int b = 52 - s;          // 2^b <= |d| < 2^(b+1)
    // floor(b * log10(2)) for |b| below 1650; the decimal exponent is this or one more.
    int e10 = (b * 78913) >> 18;
    int k = 16 - e10;
    u128 scaled = static_cast<u128>(m) * kPow10[k];
    if ((scaled >> s) >= static_cast<u128>(100000000000000000u)) {
        ++e10;
        --k;
        scaled = static_cast<u128>(m) * kPow10[k];
    }
    uint64_t q = static_cast<uint64_t>(scaled >> s);
    if (s > 0) {
        const u128 rest = scaled & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (q == 100000000000000000u) {
        q = 10000000000000000u;
        ++e10;
    }
    char digits[17];
    real17::digits17(digits, q);
    int last = 16;
    while (last > 0 && digits[last] == '0') --last;
    if (e10 >= 0) {
        // e10 + 1 digits before the point (e10 is at most 15 here).
        std::memcpy(o, digits, static_cast<size_t>(e10 + 1));
        o += e10 + 1;
        if (last > e10) {
            *o++ = '.';
            std::memcpy(o, digits + e10 + 1, static_cast<size_t>(last - e10));
            o += last - e10;
        }
        return o;
    }
    // -4 <= e10 < 0: "0." then -e10 - 1 zeros and the digits.
    *o++ = '0';
    *o++ = '.';
    for (int i = e10 + 1; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, static_cast<size_t>(last + 1));
    return o + last + 1;
}

}  // namespace zvxrt

// MD5 (RFC 1321) with the bit count kept in two words, and the digest's text form.
#include "utility/hash/md5.h"

#include <cstring>

namespace {

// Computes an MD5 digest from input fed in pieces and writes it as bytes or as 22 printable
// characters. md5Init must come first; md5Update then compresses whole 64-byte blocks straight
// from the input and keeps the remainder in the context's buffer. md5Final pads through the same
// md5Update, so padding follows the ordinary block path. Words are assembled byte by byte, least
// significant first, which makes the result independent of the host's byte order.
constexpr uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rows are the four rounds and columns the step within a group of four. Amounts run from 4 to 23,
// so neither shift in rotl reaches 32 bits.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i >> 4) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // Each round visits the sixteen words in another order; here step 16 takes word 81 &
            // 15 = 1 and step 17 takes word 86 & 15 = 6.
            g = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
            break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[g], kShift[i >> 4][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5Init(Md5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void md5Update(Md5Context* context, const void* bytes, size_t length)
{
    if (length == 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in the buffer: the bit count divided by 8, modulo 64. The low word
    // suffices because 64 bytes are 512 bits.
    size_t used = (context->count[0] >> 3) & 63u;
    // The bit count is 64 bits in two words: add with the carry into the high word.
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    if (used != 0) {
        size_t take = 64 - used;
        if (length < take) {
            std::memcpy(context->buffer + used, in, length);
            return;
        }
        std::memcpy(context->buffer + used, in, take);
        md5Transform(context->state, context->buffer);
        in += take;
        length -= take;
    }
    while (length >= 64) {
        md5Transform(context->state, in);
        in += 64;
        length -= 64;
    }
    // Bytes that were waiting have been compressed above, so the tail starts at the front of the
    // buffer.
    if (length)
        std::memcpy(context->buffer, in, length);
}

void md5Final(Md5Context* context, uint8_t digest[16])
{
    // The count is saved before padding, because the md5Update calls below add to it.
    uint8_t bits[8];
    store32(bits, context->count[0]);
    store32(bits + 4, context->count[1]);
    size_t used = (context->count[0] >> 3) & 63u;
    static const uint8_t kPad[64] = {0x80};
    // Pads to 56 bytes modulo 64 to leave room for the count: 55 waiting bytes take 1 byte of
    // padding, 56 take 64, the full size of kPad.
    md5Update(context, kPad, used < 56 ? 56 - used : 120 - used);
    md5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        store32(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}

void md5DigestText(const uint8_t digest[16], char text[23])
{
    uint64_t lo = 0, hi = 0;
    for (int i = 7; i >= 0; --i) {
        lo = lo << 8 | digest[i];
        hi = hi << 8 | digest[8 + i];
    }
    // The 22 characters span 132 bits, so the last one holds just bits 126 and 127 and lies
    // between '0' and '3'. Character 10 starts at bit 60 and takes four bits from lo and two from
    // hi.
    for (int k = 0; k < 22; ++k) {
        int bit = 6 * k;
        uint64_t group;
        if (bit >= 64)
            group = hi >> (bit - 64);
        else if (bit + 6 <= 64)
            group = lo >> bit;
        else
            group = lo >> bit | hi << (64 - bit);
        unsigned v = unsigned(group & 63u);
        // '0' + 44 would be a backslash.
        text[k] = v == 44 ? 'z' : char('0' + v);
    }
    text[22] = '\0';
}

void md5FinalText(Md5Context* context, char text[23])
{
    uint8_t digest[16];
    md5Final(context, digest);
    md5DigestText(digest, text);
}

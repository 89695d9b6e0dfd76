// lookup3 hashing against published values and a byte-at-a-time reference.
#include "base/lookup3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks lookup3_hash in two ways: against a few published results, and against a plain
// implementation that reads one byte at a time. The second check covers lengths 0 to 64 at several
// start offsets, since the hash must depend on the bytes, the length and the initial value but not
// on where the key lies.
uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// The published byte-at-a-time form, kept literal so that the fast path has an
// independent witness for every tail length.
uint32_t reference(const unsigned char* k, size_t length, uint32_t initval)
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + static_cast<uint32_t>(length) + initval;
    // Strictly greater, so a last full block of 12 goes through the switch and the final mix: 24
    // bytes take one round here and leave 12. Zero is left only for an empty key.
    while (length > 12) {
        // Each byte is widened before shifting, since shifting a promoted int by 24 could reach
        // its sign bit. The words are built low byte first on any machine.
        a += k[0] + (uint32_t{k[1]} << 8) + (uint32_t{k[2]} << 16) + (uint32_t{k[3]} << 24);
        b += k[4] + (uint32_t{k[5]} << 8) + (uint32_t{k[6]} << 16) + (uint32_t{k[7]} << 24);
        c += k[8] + (uint32_t{k[9]} << 8) + (uint32_t{k[10]} << 16) + (uint32_t{k[11]} << 24);
        a -= c;
        a ^= rot(c, 4);
        c += b;
        b -= a;
        b ^= rot(a, 6);
        a += c;
        c -= b;
        c ^= rot(b, 8);
        b += a;
        a -= c;
        a ^= rot(c, 16);
        c += b;
        b -= a;
        b ^= rot(a, 19);
        a += c;
        c -= b;
        c ^= rot(b, 4);
        b += a;
        length -= 12;
        k += 12;
    }
    // Cases fall through to add every remaining byte: a tail of 6 adds k[5] and k[4] to b, then
    // k[3] down to k[0] to a.
    switch (length) {
    case 12: c += uint32_t{k[11]} << 24; [[fallthrough]];
    case 11: c += uint32_t{k[10]} << 16; [[fallthrough]];
    case 10: c += uint32_t{k[9]} << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    case 0: return c;
    }
    c ^= b;
    c -= rot(b, 14);
    a ^= c;
    a -= rot(c, 11);
    b ^= a;
    b -= rot(a, 25);
    c ^= b;
    c -= rot(b, 16);
    a ^= c;
    a -= rot(c, 4);
    b ^= a;
    b -= rot(a, 14);
    c ^= b;
    c -= rot(b, 24);
    return c;
}

}  // namespace

TEST(Lookup3, PublishedValues)
{
    const char* four = "Four score and seven years ago";
    struct Case {
        const char* key;
        size_t len;
        uint32_t init;
        uint32_t expect;
    };
    // An empty key skips all mixing and returns the start value, so the second row is 0xDEADBEEF
    // added to itself modulo 2^32.
    const Case cases[] = {
        {"", 0, 0, 0xDEADBEEFu},
        {"", 0, 0xDEADBEEFu, 0xBD5B7DDEu},
        {four, 30, 0, 0x17770551u},
        {four, 30, 1, 0xCD628161u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup3_hash(c.key, c.len, c.init), c.expect) << c.len << "/" << c.init;
}

TEST(Lookup3, EveryLengthAndAlignmentMatchesReference)
{
    std::vector<unsigned char> bytes(80 + 8);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t len = 0; len <= 64; ++len) {
        uint32_t want = reference(bytes.data(), len, 7);
        for (size_t off = 1; off < 8; ++off) {
            // Sized to end exactly at the key's last byte, leaving no spare room behind it.
            std::vector<unsigned char> moved(len + off);
            if (len > 0)
                memcpy(moved.data() + off, bytes.data(), len);
            EXPECT_EQ(lookup3_hash(moved.data() + off, len, 7), want) << "len " << len << " off " << off;
        }
        EXPECT_EQ(lookup3_hash(bytes.data(), len, 7), want) << "len " << len;
    }
}

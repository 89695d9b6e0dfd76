// lookup3 hashing.
#include "base/lookup3.h"

#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "word loads below assume a little-endian host");

// Going through memcpy lets p have any alignment, where a read through a uint32_t pointer would
// require an aligned address.
inline uint32_t load32(const unsigned char* p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// Each step reads words changed by earlier ones, so reordering steps or altering a rotation count
// changes the hashes of keys longer than 12 bytes.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c;
    a ^= std::rotl(c, 4);
    c += b;
    b -= a;
    b ^= std::rotl(a, 6);
    a += c;
    c -= b;
    c ^= std::rotl(b, 8);
    b += a;
    a -= c;
    a ^= std::rotl(c, 16);
    c += b;
    b -= a;
    b ^= std::rotl(a, 19);
    a += c;
    c -= b;
    c ^= std::rotl(b, 4);
    b += a;
}

inline void final_mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b;
    c -= std::rotl(b, 14);
    a ^= c;
    a -= std::rotl(c, 11);
    b ^= a;
    b -= std::rotl(a, 25);
    c ^= b;
    c -= std::rotl(b, 16);
    a ^= c;
    a -= std::rotl(c, 4);
    b ^= a;
    b -= std::rotl(a, 14);
    c ^= b;
    c -= std::rotl(b, 24);
}

}  // namespace

uint32_t lookup3_hash(const void* key, size_t length, uint32_t initval)
{
    // The length enters the state truncated to 32 bits, as the published function does.
    uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(length) + initval;
    uint32_t b = a;
    uint32_t c = a;
    const auto* k = static_cast<const unsigned char*>(key);
    // Exactly 12 bytes leave the loop, so the last block goes to final_mix instead of mix: a
    // 30-byte key runs two rounds (30, 18, 6) and leaves 6 bytes.
    while (length > 12) {
        a += load32(k);
        b += load32(k + 4);
        c += load32(k + 8);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    if (length == 0)
        return c;
    // The last 1 to 12 bytes, as zero-padded little-endian words.
    unsigned char tail[12] = {};
    // Copying only length bytes keeps the three loads from reading past the end of the key.
    memcpy(tail, k, length);
    a += load32(tail);
    b += load32(tail + 4);
    c += load32(tail + 8);
    final_mix(a, b, c);
    return c;
}

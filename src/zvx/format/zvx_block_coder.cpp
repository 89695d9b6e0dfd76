// The LZ77 block coder of ZVX files and its compressor record.
//
// Files are compared byte for byte across writers, so the match search below is part of
// the format: the hash, the bucket layout, the shared round-robin insertion counter, the
// strictly-longer rule and the skipping of positions inside a match all decide which bytes
// come out. Speed comes only from doing the same search with fewer instructions.
#include "zvx/format/zvx_compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ZvxCompressor {
    unsigned char description[ZVX_COMPRESS_DESCRIPTION_SIZE];  // header bytes, file order
    uint32_t maxSize;    // largest input accepted
    uint32_t slots;      // table slots, a power of two
    uint32_t depthExp;   // each bucket holds 2^depthExp slots
    uint32_t bucketMask; // (slots - 1) >> depthExp
    size_t workSize;     // bytes a work buffer needs for the largest input
    // Slot table, bucket by bucket: the bucket's 2^depthExp positions, then beside them
    // the three bytes found at each position, so that a search rejects most slots
    // without touching the input. A slot holds position + base and anything below base
    // is empty, so moving base past the previous block empties the table without
    // clearing it.
    std::vector<uint32_t> table;
    uint32_t base;
};

namespace {

void putBigEndian32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Worst-case compressed length of `n` input bytes when distances stay below `n`. A literal
// costs 9 bits a byte; the dearest match is 3 bytes long at the largest distance:
// 16 bits of b0/b1, its control bit, o extension pairs and two terminating bits. The
// end marker adds 57 bits, the unread counted byte one more. The writer's parameters
// fit in maximum + maximum / 4, but small maxima or very large ones would not.
size_t worstCompressedSize(uint64_t n)
{
    uint64_t maxDist = n > 0 ? n - 1 : 0;
    int o = std::max(0, zvxBitLength(static_cast<uint32_t>(maxDist)) - 13);
    uint64_t bitsPer3 = std::max<uint64_t>(27, 19 + 2 * static_cast<uint64_t>(o));
    uint64_t bits = (n * bitsPer3 + 2) / 3 + 57;
    return static_cast<size_t>((bits + 7) / 8 + 1);
}

// Number of equal bytes at a and b, at most `limit`.
inline size_t matchLength(const unsigned char* a, const unsigned char* b, size_t limit)
{
    size_t len = 0;
    while (limit - len >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (uint64_t d = x ^ y)
            return len + static_cast<size_t>(std::countr_zero(d) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

// Writes control bits and stream bytes. A control byte is reserved in the stream only
// when its first bit is needed, so it lands before the bytes of the item needing it.
class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : ctrlPos_(out), op_(out + 1) {}

    void bit(uint32_t b)
    {
        if (nbits_ == 8) {
            *ctrlPos_ = static_cast<unsigned char>(ctrl_);
            ctrlPos_ = op_++;
            ctrl_ = 0;
            nbits_ = 0;
        }
        ctrl_ |= b << nbits_;
        ++nbits_;
    }

    void byte(unsigned char c) { *op_++ = c; }

    void literal(unsigned char c)
    {
        bit(0);
        byte(c);
    }

    // Extension bits of a distance or length: pairs (1, bit) from the highest of the
    // `count` low bits of v down, then 0.
    void extension(uint32_t v, int count)
    {
        for (int j = count - 1; j >= 0; --j) {
            bit(1);
            bit((v >> j) & 1u);
        }
        bit(0);
    }

    void match(uint32_t m, uint32_t t)
    {
        int o = std::max(0, zvxBitLength(m) - 13);
        int u = std::max(0, zvxBitLength(t) - 3);
        uint32_t mh = m >> o;
        bit(1);
        byte(static_cast<unsigned char>(((mh >> 8) << 3) | (t >> u)));
        byte(static_cast<unsigned char>(mh));
        extension(m, o);
        extension(t, u);
    }

    // Writes the end marker and the last control byte; returns the bytes written.
    size_t finish(unsigned char* out)
    {
        bit(1);
        byte(0x80);
        byte(0x00);
        for (int k = 0; k < 19; ++k) {
            bit(1);
            bit(0);
        }
        bit(0);
        bit(0);
        *ctrlPos_ = static_cast<unsigned char>(ctrl_);
        return static_cast<size_t>(op_ - out);
    }

private:
    unsigned char* ctrlPos_;
    unsigned char* op_;
    uint32_t ctrl_ = 0;
    unsigned nbits_ = 0;
};

}  // namespace

int zvxBitLength(uint32_t value)
{
    return std::bit_width(value);
}

ZvxCompressor* zvxCompressorCreate(uint32_t maxSize, uint32_t slots, uint32_t depthExp)
{
    if (slots == 0 || !std::has_single_bit(slots) || depthExp > 30 ||
        slots < (uint32_t{1} << depthExp) || maxSize == 0)
        return nullptr;
    try {
        auto comp = std::make_unique<ZvxCompressor>();
        comp->description[0] = static_cast<unsigned char>(ZVX_COMPRESS_VERSION);
        comp->description[1] = 3;
        putBigEndian32(comp->description + 2, maxSize);
        putBigEndian32(comp->description + 6, slots);
        putBigEndian32(comp->description + 10, depthExp);
        comp->maxSize = maxSize;
        comp->slots = slots;
        comp->depthExp = depthExp;
        comp->bucketMask = (slots - 1) >> depthExp;
        comp->workSize = std::max<size_t>(size_t{maxSize} + maxSize / 4,
                                          worstCompressedSize(maxSize));
        comp->table.assign(size_t{slots} * 2, 0);
        comp->base = 1;
        return comp.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void zvxCompressorDestroy(ZvxCompressor* comp)
{
    std::unique_ptr<ZvxCompressor> owned(comp);
    owned.reset();
    zvxCompressBuffersReset();
}

size_t zvxCompressWorkSize(const ZvxCompressor* comp)
{
    return comp ? comp->workSize : 0;
}

const unsigned char* zvxCompressorDescription(const ZvxCompressor* comp)
{
    return comp ? comp->description : nullptr;
}

size_t zvxBlockCompress(ZvxCompressor* comp, unsigned char* out, const unsigned char* in,
                        size_t size)
{
    if (!comp || size > comp->maxSize)
        return 0;
    const uint32_t n = static_cast<uint32_t>(size);

    // Empty the table: move base past every position stored so far, or clear it when
    // base would no longer leave room for this block's positions.
    if (comp->base > std::numeric_limits<uint32_t>::max() - n - 1) {
        std::fill(comp->table.begin(), comp->table.end(), 0u);
        comp->base = 1;
    }
    const uint32_t base = comp->base;
    comp->base += n + 1;

    uint32_t* const table = comp->table.data();
    const uint32_t b = comp->depthExp;
    const uint32_t depth = uint32_t{1} << b;
    const uint32_t rmask = depth - 1;
    const uint32_t mask = comp->bucketMask;

    BitWriter w(out);
    uint32_t r = 0;
    uint32_t i = 0;
    while (n - i >= 3) {
        const unsigned char* cur = in + i;
        const uint32_t c0 = cur[0], c1 = cur[1], c2 = cur[2];
        const uint32_t h = ((((c0 << 4) ^ c1) << 4) ^ c2) * 40543u;
        const uint32_t key = c0 | (c1 << 8) | (c2 << 16);
        // The fourth byte (0 past the end) only speeds up the search: slots that agree
        // on it promise a match longer than 3.
        const uint32_t key4 = key | (n - i > 3 ? uint32_t{cur[3]} << 24 : 0u);
        uint32_t* const slotPos = table + (static_cast<size_t>((h >> 4) & mask) << (b + 1));
        uint32_t* const slotKey = slotPos + depth;
        const uint32_t limit = n - i;

        uint32_t bestLen = 0;
        uint32_t bestPos = 0;
        // Weighs the slot at position p, whose three bytes equal the current ones.
        // Returns true when nothing later can be longer.
        auto consider = [&](uint32_t p) {
            const unsigned char* cand = in + p;
            // Only a strictly longer candidate wins: it must agree at bestLen too.
            if (bestLen != 0 && cand[bestLen] != cur[bestLen])
                return false;
            const uint32_t len =
                3 + static_cast<uint32_t>(matchLength(cand + 3, cur + 3, limit - 3));
            if (len > bestLen) {
                bestLen = len;
                bestPos = p;
            }
            return len == limit;
        };

#if defined(__SSE2__)
        if (depth == 8) {
            // The writer's buckets: find the live slots holding the same three bytes at
            // once, then weigh them in slot order.
            const __m128i sign = _mm_set1_epi32(INT32_MIN);
            const __m128i floor = _mm_set1_epi32(static_cast<int32_t>((base - 1) ^ 0x80000000u));
            const __m128i want3 = _mm_set1_epi32(static_cast<int32_t>(key));
            const __m128i want4 = _mm_set1_epi32(static_cast<int32_t>(key4));
            const __m128i low3 = _mm_set1_epi32(0x00FFFFFF);
            unsigned hits3 = 0, hits4 = 0;
            for (int k = 0; k < 8; k += 4) {
                __m128i pos = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slotPos + k));
                __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slotKey + k));
                __m128i ok = _mm_cmpgt_epi32(_mm_xor_si128(pos, sign), floor);
                __m128i ok3 = _mm_and_si128(ok, _mm_cmpeq_epi32(_mm_and_si128(got, low3), want3));
                __m128i ok4 = _mm_and_si128(ok3, _mm_cmpeq_epi32(got, want4));
                hits3 |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ok3))) << k;
                hits4 |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ok4))) << k;
            }
            if (limit > 3 && hits4 != 0) {
                // A slot of at least 4 bytes exists, so slots of exactly 3 cannot win.
                for (; hits4 != 0; hits4 &= hits4 - 1) {
                    if (consider(slotPos[std::countr_zero(hits4)] - base))
                        break;
                }
            } else if (hits3 != 0) {
                // All candidates are 3 bytes long: the first slot wins.
                bestLen = 3;
                bestPos = slotPos[std::countr_zero(hits3)] - base;
            }
        } else
#endif
        {
            for (uint32_t k = 0; k < depth; ++k) {
                if (slotPos[k] >= base && (slotKey[k] & 0x00FFFFFFu) == key &&
                    consider(slotPos[k] - base))
                    break;
            }
        }

        slotPos[r] = i + base;
        slotKey[r] = key4;
        r = (r + 1) & rmask;

        if (bestLen != 0) {
            w.match(i - bestPos - 1, bestLen - 3);
            i += bestLen;
        } else {
            w.literal(static_cast<unsigned char>(c0));
            ++i;
        }
    }
    for (; i < n; ++i)
        w.literal(in[i]);

    size_t written = w.finish(out);
    // The counted byte after the stream is never read; fixing it keeps files reproducible.
    out[written] = 0;
    return written + 1;
}

// The LZ77 block coder of ZVX files and its compressor record.
//
// Files are compared byte for byte across writers, so the match search below is part of
// the format: the hash, the bucket layout, the shared round-robin insertion counter, the
// strictly-longer rule and the skipping of positions inside a match all decide which bytes
// come out. Speed comes only from doing the same search with fewer instructions.
#include "zvx/format/zvx_compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

struct ZvxCompressor {
    unsigned char description[ZVX_COMPRESS_DESCRIPTION_SIZE];  // header bytes, file order
    uint32_t maxSize;                                          // largest input accepted
    uint32_t slots;                                            // table slots, a power of two
    uint32_t depthExp;                                         // each bucket holds 2^depthExp slots
    uint32_t bucketMask;                                       // (slots - 1) >> depthExp
    size_t workSize;  // bytes a work buffer needs for the largest input
    // Slot table, bucket by bucket: the bucket's 2^depthExp positions, then beside them
    // the three bytes found at each position, so that a search rejects most slots
    // without touching the input. A slot holds position + base and anything below base
    // is empty, so moving base past the previous block empties the table without
    // clearing it.
    std::vector<uint32_t> table;
    uint32_t* slotTable;  // inside `table`, on a 64-byte boundary: a bucket of the writer's
                          // shape (8 positions, 8 keys) is one cache line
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

// Reverses the order of the 32 bits of v.
inline uint32_t reverseBits(uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// Moves bit k of v to bit 2k.
inline uint64_t spreadBits(uint32_t v)
{
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

// Extension bits of a distance or length in writing order from bit 0: pairs (1, bit)
// from the highest of the `count` low bits of v down, then 0; 2 * count + 1 bits.
inline uint64_t extensionBits(uint32_t v, int count)
{
    if (count == 0)
        return 0;
    const uint32_t ordered = reverseBits(v << (32 - count));  // bit count-1 of v first
    const uint64_t ones = 0x5555555555555555ull & ((uint64_t{1} << (2 * count)) - 1);
    return ones | (spreadBits(ordered) << 1);
}

// Extension bits of up to 8 low bits of a value by table: kSpreadReversed[x] holds the
// bits of byte x in reverse order, each as the data bit (odd bit) of a pair, so the low
// `count` bits of v moved to the top of a byte give their data bits in writing order.
constexpr std::array<uint16_t, 256> kSpreadReversed = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned b = 0; b < 8; ++b)
            if (x & (1u << b))
                t[x] = static_cast<uint16_t>(t[x] | (1u << (2 * (7 - b) + 1)));
    return t;
}();

// The flag bits of `count` pairs.
constexpr std::array<uint16_t, 9> kPairFlags = {0x0000, 0x0001, 0x0005, 0x0015, 0x0055,
                                                0x0155, 0x0555, 0x1555, 0x5555};

inline uint32_t smallExtensionBits(uint32_t v, uint32_t count)
{
    return kPairFlags[count] | kSpreadReversed[(v << (8 - count)) & 0xFFu];
}

// The code of a length's t = length - 3 below 256: extension bits (bits 0-15), their
// number (bits 16-23) and the three bits that go into b0 (bits 24-26).
constexpr std::array<uint32_t, 256> kLengthCode = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t u = 0;
        while ((v >> u) >= 8)
            ++u;
        uint32_t ext = 0;
        for (uint32_t k = 0; k < u; ++k)  // pairs (1, bit) from bit u-1 down
            ext |= (1u | (((v >> (u - 1 - k)) & 1u) << 1)) << (2 * k);
        t[v] = ext | ((2 * u + 1) << 16) | ((v >> u) << 24);
    }
    return t;
}();

// Bytes past the end of the stream that the bit writer may store into.
constexpr size_t kSpareBytes = 8;

// Writes control bits and stream bytes. A control byte is reserved in the stream only
// when its first bit is needed, so it lands before the bytes of the item needing it.
// Between items the writer keeps a control byte with room reserved, and the stored byte
// up to date: every item starts with a control bit, so a byte filled by one item is
// followed by the next item's, and reserving it at once puts it in the same place.
class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : ctrlPos_(out), op_(out + 1) { *out = 0; }

    // A literal: its control bit is 0, so the pending byte as stored stays right. The
    // byte after the literal is stored as 0 in case it becomes the next control byte.
    [[gnu::always_inline]] void literal(unsigned char c)
    {
        const uint16_t lit = c;
        std::memcpy(op_, &lit, 2);
        ++op_;
        ++nbits_;
        const bool full = nbits_ == 8;
        ctrlPos_ = full ? op_ : ctrlPos_;
        op_ += full ? 1 : 0;
        ctrl_ = full ? 0 : ctrl_;
        nbits_ &= 7;
    }

    [[gnu::always_inline]] void match(uint32_t m, uint32_t t)
    {
        const uint32_t o = static_cast<uint32_t>(std::max(0, static_cast<int>(std::bit_width(m)) - 13));
        if (o <= 8 && t < 256) [[likely]] {
            // Both extension fields from tables, in one write of control bits with the
            // item's own bit first.
            const uint32_t lc = kLengthCode[t];
            const uint32_t mh = m >> o;
            const uint16_t b01 = static_cast<uint16_t>((((mh >> 8) << 3) | (lc >> 24)) | ((mh & 0xFFu) << 8));
            std::memcpy(op_, &b01, 2);  // b0, then b1
            op_ += 2;
            const uint64_t ext = smallExtensionBits(m, o) | (uint64_t{lc & 0xFFFFu} << (2 * o + 1));
            shortBits(1 | (ext << 1), 2 * o + 2 + ((lc >> 16) & 0xFFu));
            return;
        }
        // A distance or length needing more than 8 extension pairs.
        const int u = std::max(0, static_cast<int>(std::bit_width(t)) - 3);
        const uint32_t mh = m >> o;
        bit(1);
        byte(static_cast<unsigned char>(((mh >> 8) << 3) | (t >> u)));
        byte(static_cast<unsigned char>(mh));
        bits(extensionBits(m, static_cast<int>(o)), 2 * o + 1);
        bits(extensionBits(t, u), 2 * static_cast<unsigned>(u) + 1);
        *ctrlPos_ = static_cast<unsigned char>(ctrl_);
        if (nbits_ == 8) {
            ctrlPos_ = op_;
            *op_++ = 0;
            ctrl_ = 0;
            nbits_ = 0;
        }
    }

    // Writes the end marker and the last control byte; returns the bytes written.
    size_t finish(unsigned char* out)
    {
        bit(1);
        byte(0x80);
        byte(0x00);
        bits(extensionBits(0, 19), 39);
        bit(0);
        *ctrlPos_ = static_cast<unsigned char>(ctrl_);
        return static_cast<size_t>(op_ - out);
    }

private:
    // One control bit; a new control byte is reserved when the pending one is full.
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

    // `count` control bits (1 to 64) from bit 0 of v, v holding no higher bits.
    void bits(uint64_t v, unsigned count)
    {
        const unsigned room = 8 - nbits_;
        if (count <= room) {
            ctrl_ |= static_cast<uint32_t>(v << nbits_);
            nbits_ += count;
            return;
        }
        *ctrlPos_ = static_cast<unsigned char>(ctrl_ | (v << nbits_));
        v = room == 0 ? v : v >> room;
        count -= room;
        // The next control bytes follow one another: no stream byte comes between.
        for (; count > 8; count -= 8, v >>= 8)
            *op_++ = static_cast<unsigned char>(v);
        ctrlPos_ = op_++;
        ctrl_ = static_cast<uint32_t>(v);
        nbits_ = count;
    }

    // `count` control bits (1 to 32) from bit 0 of v, v holding no higher bits, between
    // items, without a branch: the control bytes after the pending one are stored 8 at
    // once whether they are all needed or not (the stream's next bytes overwrite the
    // rest), so the work buffer keeps kSpareBytes past the end of the stream. A byte the
    // bits fill leaves the next one reserved.
    [[gnu::always_inline]] void shortBits(uint64_t v, unsigned count)
    {
        const uint64_t acc = ctrl_ | (v << nbits_);
        const unsigned total = nbits_ + count;
        const unsigned after = total >> 3;
        *ctrlPos_ = static_cast<unsigned char>(acc);
        const uint64_t rest = acc >> 8;
        std::memcpy(op_, &rest, 8);
        ctrlPos_ = after != 0 ? op_ + after - 1 : ctrlPos_;
        op_ += after;
        ctrl_ = static_cast<uint32_t>(acc >> (8 * after));
        nbits_ = total & 7;
    }

    void byte(unsigned char c) { *op_++ = c; }

    unsigned char* ctrlPos_;
    unsigned char* op_;
    uint32_t ctrl_ = 0;
    unsigned nbits_ = 0;
};

// The bucket index comes from this hash of a position's three bytes (key: byte 0 lowest).
inline uint32_t hash3(uint32_t key)
{
    const uint32_t c0 = key & 0xFFu, c1 = (key >> 8) & 0xFFu, c2 = (key >> 16) & 0xFFu;
    return ((((c0 << 4) ^ c1) << 4) ^ c2) * 40543u;
}

#if defined(__SSE2__)
// The fast search reads 16-byte groups up to byte 18 of a position; it stops this many
// bytes before the end of the block and leaves the rest to the general search.
constexpr uint32_t kWideRoom = 18;

// Overwrites every key of a table of 8-slot buckets with three bytes that hash to another
// bucket, so that no position finds a slot left from an earlier block there: the fast
// search then needs no check of a slot's key against its position. Every position becomes
// the block's first, so that a slot that is no candidate still points inside the block;
// the general search sees these slots by their keys and skips them.
void forgetKeys8(uint32_t* table, uint32_t mask, uint32_t base)
{
    // Bytes 0, 0, 0 hash to bucket 0, and bytes 0, 0, 1 (hash 40543, 2533 once shifted, an
    // odd number) to another bucket whenever there are two or more.
    const __m128i none = _mm_setzero_si128();
    const __m128i noneInZero = _mm_set1_epi32(0x00010000);
    const __m128i first = _mm_set1_epi32(static_cast<int32_t>(base));
    for (uint32_t b = 0; b <= mask; ++b) {
        const __m128i v = b == 0 ? noneInZero : none;
        uint32_t* bucket = table + (size_t{b} << 4);
        _mm_store_si128(reinterpret_cast<__m128i*>(bucket), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(bucket + 4), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(bucket + 8), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(bucket + 12), v);
    }
}

// The outcome of measuring a bucket's candidates over the bytes after their common four:
// the longest of them (the first slot of equals), and the candidates equal over every
// byte measured, which the word loop takes on from `off`.
struct Measured {
    uint32_t len;
    uint32_t pos;
    uint32_t off;
    unsigned full;
};

// Measures with 16-byte compares and scalar scores, in every processor's instructions.
struct PlainMeasure {
    static constexpr bool kAnyCount = false;
    static constexpr bool kHashAhead = false;
    static void hashAhead(const unsigned char*, uint32_t, uint32_t, uint16_t*) {}
    [[gnu::always_inline]] static Measured measure(const uint32_t* slotPos, unsigned hits4, __m128i, __m128i,
                                                   const unsigned char* in, uint32_t base, uint32_t i)
    {
        // All eight slots over bytes 1-16 at once, without a branch per slot. A slot that
        // is not a candidate reads the current position's own bytes (at least 17 bytes
        // are left here, so they are inside the block) and counts as no match. A score of
        // length * 8 + (7 - slot) makes the largest score the first slot of the longest.
        const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
        uint32_t s[8];
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) {
            uint32_t p = slotPos[k] - base;
            p = p < i ? p : i;
            const uint32_t eq = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 1)), ahead))) &
                                (0u - ((hits4 >> k) & 1u));
            // Bit 16 stops the count at 16 equal bytes: length 17.
            s[k] = (static_cast<uint32_t>(__builtin_ctz(eq ^ 0x1FFFFu)) << 3) + (15 - k);
        }
        // The largest score by pairs, so that the next position waits for three
        // comparisons rather than eight in a row.
        const uint32_t score = std::max(std::max(std::max(s[0], s[1]), std::max(s[2], s[3])),
                                        std::max(std::max(s[4], s[5]), std::max(s[6], s[7])));
        Measured m{score >> 3, slotPos[7 - (score & 7u)] - base, 17, 0};
        // The candidates equal over all 16 bytes are longer than every other, and the
        // first of them is the best so far. Their scores say which they are.
        if (m.len == 17) {
#pragma GCC unroll 8
            for (unsigned k = 0; k < 8; ++k)
                m.full |= static_cast<unsigned>(s[k] >= 17 * 8) << k;
        }
        return m;
    }
};

// Measures with the wider instructions of processors that have them: the eight slots'
// equal-byte masks over bytes 3-18 side by side as 16-bit lanes, each turned into a
// value that falls as the match grows, and the processor's own search for the smallest
// lane, which reports the first lane of equals.
struct WideMeasure {
    static constexpr bool kAnyCount = true;
    static constexpr bool kHashAhead = true;

    // The slot-table offsets (bucket * 16) of `count` positions from p, 16 at a time, for
    // tables of up to 4096 buckets: the bucket bits of the hash are then among the low 16
    // bits of the product. Reads up to 17 bytes past the last position.
    [[gnu::target("avx2")]] static void hashAhead(const unsigned char* p, uint32_t count, uint32_t mask,
                                                  uint16_t* out)
    {
        const __m256i bits = _mm256_set1_epi16(static_cast<int16_t>(mask << 4));
        const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(40543u & 0xFFFFu));
        for (uint32_t k = 0; k < count; k += 16) {
            const __m256i c0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
            const __m256i c1 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1)));
            const __m256i c2 =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 2)));
            const __m256i h =
                _mm256_xor_si256(_mm256_xor_si256(_mm256_slli_epi16(c0, 8), _mm256_slli_epi16(c1, 4)), c2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                _mm256_and_si256(_mm256_mullo_epi16(h, factor), bits));
        }
    }
    [[gnu::target("avx2")]] static Measured measure(const uint32_t* slotPos, unsigned, __m128i hit0,
                                                    __m128i hit1, const unsigned char* in, uint32_t base,
                                                    uint32_t i)
    {
        const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 3));
        // Slot positions are this block's (the table was set so), below i: the 16 bytes
        // from byte 3 of each are inside the block.
        const uintptr_t from = reinterpret_cast<uintptr_t>(in) + 3 - base;
        __m128i eq = _mm_setzero_si128();
        auto lane = [&](unsigned k) {
            return _mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + slotPos[k])), ahead));
        };
        eq = _mm_insert_epi16(eq, lane(0), 0);
        eq = _mm_insert_epi16(eq, lane(1), 1);
        eq = _mm_insert_epi16(eq, lane(2), 2);
        eq = _mm_insert_epi16(eq, lane(3), 3);
        eq = _mm_insert_epi16(eq, lane(4), 4);
        eq = _mm_insert_epi16(eq, lane(5), 5);
        eq = _mm_insert_epi16(eq, lane(6), 6);
        eq = _mm_insert_epi16(eq, lane(7), 7);
        // A candidate equal over its first t bytes has lane (eq + 1) | ~eq = 0xFFFF << t, t
        // at least 1 (byte 3 is equal); a slot that is no candidate has 0xFFFF.
        const __m128i ones = _mm_set1_epi32(-1);
        const __m128i cand = _mm_packs_epi32(hit0, hit1);
        const __m128i v = _mm_or_si128(_mm_sub_epi16(eq, ones), _mm_xor_si128(_mm_and_si128(eq, cand), ones));
        const uint32_t least = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(v)));
        const uint32_t x = least & 0xFFFFu;
        Measured m{3 + static_cast<uint32_t>(__builtin_ctz(x | 0x10000u)), slotPos[(least >> 16) & 7u] - base,
                   19, 0};
        if (x == 0)
            m.full = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_cmpeq_epi16(v, _mm_setzero_si128()), _mm_setzero_si128())));
        return m;
    }
};

// The search for buckets of 8 slots (the writer's shape), from position 0 while more
// than kWideRoom bytes are left; returns the position it stopped at. It takes exactly the
// match the general search takes: among the live slots holding the position's three
// bytes, the longest match, and of equally long ones the first slot.
template <class Measure>
[[gnu::always_inline]] inline uint32_t searchBuckets8(uint32_t* table, uint32_t mask, uint32_t base,
                                                      const unsigned char* in, uint32_t n, BitWriter& writer,
                                                      uint32_t& slot)
{
    // Local copies, which stores into the table and the output cannot alias.
    BitWriter w = writer;
    uint32_t r = slot;
    const __m128i low3 = _mm_set1_epi32(0x00FFFFFF);
    const uint32_t stop = n - kWideRoom;
    uint32_t i = 0;
    // Slot-table offsets of the positions from `first` up to `last`, made ahead a run at
    // a time, so that a position's bucket waits for no arithmetic on its bytes.
    constexpr uint32_t kAhead = 2048;
    uint16_t ahead[Measure::kHashAhead ? kAhead + 16 : 1];
    uint32_t first = 0, last = 0;
    while (i < stop) {
        if constexpr (Measure::kHashAhead) {
            if (i >= last) {
                first = i;
                last = std::min(stop, i + kAhead);
                Measure::hashAhead(in + i, last - i, mask, ahead);
            }
        }
        const unsigned char* cur = in + i;
        const uint32_t limit = n - i;
        uint32_t key4;
        std::memcpy(&key4, cur, 4);
        const uint32_t key = key4 & 0x00FFFFFFu;
        uint32_t* const slotPos =
            table +
            (Measure::kHashAhead ? ahead[i - first] : static_cast<size_t>((hash3(key) >> 4) & mask) << 4);
        uint32_t* const slotKey = slotPos + 8;

        // Slots holding the same four bytes. Their positions are this block's: the
        // keys of earlier blocks were overwritten before the block began.
        const __m128i got0 = _mm_load_si128(reinterpret_cast<const __m128i*>(slotKey));
        const __m128i got1 = _mm_load_si128(reinterpret_cast<const __m128i*>(slotKey + 4));
        const __m128i want4 = _mm_set1_epi32(static_cast<int32_t>(key4));
        const __m128i hit0 = _mm_cmpeq_epi32(got0, want4);
        const __m128i hit1 = _mm_cmpeq_epi32(got1, want4);
        unsigned hits4 = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hit0))) |
                         static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hit1))) << 4;

        uint32_t bestLen = 0;
        uint32_t bestPos = 0;
        if (hits4 != 0) {
            // Every candidate agrees on bytes 0-3. Compare the candidates still alive 8
            // bytes at a time from byte `off`: one that differs in a word has its length,
            // and every candidate still alive after that word is longer. Taking a length
            // only when strictly longer, in slot order, keeps the first of the longest.
            uint32_t off = 4;
            unsigned alive = hits4;
            const unsigned two = hits4 & (hits4 - 1);
            if (Measure::kAnyCount || (two & (two - 1)) != 0) {
                // Three candidates or more (any number for a measure that costs no more with
                // fewer): all eight slots measured at once first.
                const Measured m = Measure::measure(slotPos, hits4, hit0, hit1, in, base, i);
                bestLen = m.len;
                bestPos = m.pos;
                off = m.off;
                alive = m.full;
            }
            if (alive != 0 && (alive & (alive - 1)) == 0) {
                // One candidate left: it is the longest.
                bestPos = slotPos[std::countr_zero(alive)] - base;
                bestLen =
                    off + static_cast<uint32_t>(matchLength(in + bestPos + off, cur + off, limit - off));
                alive = 0;
            }
            while (alive != 0) {
                if (limit - off < 8) {
                    for (; alive != 0; alive &= alive - 1) {
                        const uint32_t p = slotPos[std::countr_zero(alive)] - base;
                        const uint32_t len =
                            off + static_cast<uint32_t>(matchLength(in + p + off, cur + off, limit - off));
                        if (len > bestLen) {
                            bestLen = len;
                            bestPos = p;
                        }
                    }
                    break;
                }
                uint64_t want;
                std::memcpy(&want, cur + off, 8);
                unsigned next = 0;
                for (unsigned m = alive; m != 0; m &= m - 1) {
                    const int k = std::countr_zero(m);
                    const uint32_t p = slotPos[k] - base;
                    uint64_t word;
                    std::memcpy(&word, in + p + off, 8);
                    const uint64_t x = word ^ want;
                    const uint32_t len = off + static_cast<uint32_t>(std::countr_zero(x) >> 3);
                    next |= static_cast<unsigned>(x == 0) << k;
                    const bool longer = len > bestLen;
                    bestLen = longer ? len : bestLen;
                    bestPos = longer ? p : bestPos;
                }
                if (next == 0)
                    break;
                off += 8;
                if ((next & (next - 1)) == 0) {
                    // One candidate left: it is the longest.
                    bestPos = slotPos[std::countr_zero(next)] - base;
                    bestLen =
                        off + static_cast<uint32_t>(matchLength(in + bestPos + off, cur + off, limit - off));
                    break;
                }
                alive = next;
            }
        } else {
            const __m128i want3 = _mm_set1_epi32(static_cast<int32_t>(key));
            const unsigned hits3 =
                static_cast<unsigned>(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(got0, low3), want3)))) |
                static_cast<unsigned>(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(got1, low3), want3))))
                    << 4;
            if (hits3 != 0) {
                // Every candidate is exactly 3 bytes long: the first slot wins.
                bestLen = 3;
                bestPos = slotPos[std::countr_zero(hits3)] - base;
            }
        }

        slotPos[r] = i + base;
        slotKey[r] = key4;
        r = (r + 1) & 7u;

        if (bestLen != 0) {
            w.match(i - bestPos - 1, bestLen - 3);
            i += bestLen;
        } else {
            w.literal(static_cast<unsigned char>(key));
            ++i;
        }
    }
    writer = w;
    slot = r;
    return i;
}

[[gnu::noinline]] uint32_t compressBuckets8(uint32_t* table, uint32_t mask, uint32_t base,
                                            const unsigned char* in, uint32_t n, BitWriter& writer,
                                            uint32_t& slot)
{
    return searchBuckets8<PlainMeasure>(table, mask, base, in, n, writer, slot);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZVX_CODER_WIDE 1
[[gnu::noinline]] [[gnu::target("avx2")]] uint32_t compressBuckets8Wide(uint32_t* table, uint32_t mask,
                                                                        uint32_t base,
                                                                        const unsigned char* in, uint32_t n,
                                                                        BitWriter& writer, uint32_t& slot)
{
    return searchBuckets8<WideMeasure>(table, mask, base, in, n, writer, slot);
}

const bool kCoderWide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
#endif

}  // namespace

int zvxBitLength(uint32_t value) { return std::bit_width(value); }

ZvxCompressor* zvxCompressorCreate(uint32_t maxSize, uint32_t slots, uint32_t depthExp)
{
    if (slots == 0 || !std::has_single_bit(slots) || depthExp > 30 || slots < (uint32_t{1} << depthExp) ||
        maxSize == 0)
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
        comp->workSize =
            std::max<size_t>(size_t{maxSize} + maxSize / 4, worstCompressedSize(maxSize) + kSpareBytes);
        comp->table.assign(size_t{slots} * 2 + 16, 0);
        const auto addr = reinterpret_cast<uintptr_t>(comp->table.data());
        comp->slotTable = comp->table.data() + ((64 - addr % 64) % 64) / sizeof(uint32_t);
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

size_t zvxCompressWorkSize(const ZvxCompressor* comp) { return comp ? comp->workSize : 0; }

const unsigned char* zvxCompressorDescription(const ZvxCompressor* comp)
{
    return comp ? comp->description : nullptr;
}

bool zvxCompressSearchAvailable(ZvxCompressSearch search)
{
    if (search == ZVX_SEARCH_PLAIN)
        return true;
#if defined(ZVX_CODER_WIDE)
    return search == ZVX_SEARCH_WIDE && kCoderWide;
#else
    return false;
#endif
}

size_t zvxBlockCompress(ZvxCompressor* comp, unsigned char* out, const unsigned char* in, size_t size)
{
#if defined(ZVX_CODER_WIDE)
    return zvxBlockCompressWith(comp, out, in, size, kCoderWide ? ZVX_SEARCH_WIDE : ZVX_SEARCH_PLAIN);
#else
    return zvxBlockCompressWith(comp, out, in, size, ZVX_SEARCH_PLAIN);
#endif
}

size_t zvxBlockCompressWith(ZvxCompressor* comp, unsigned char* out, const unsigned char* in, size_t size,
                            ZvxCompressSearch search)
{
    static_cast<void>(search);  // one search only where the processor has no other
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

    uint32_t* const table = comp->slotTable;
    const uint32_t b = comp->depthExp;
    const uint32_t depth = uint32_t{1} << b;
    const uint32_t rmask = depth - 1;
    const uint32_t mask = comp->bucketMask;

    BitWriter w(out);
    uint32_t r = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // The fast search wants two buckets or more, and a block no smaller than the table.
    if (depth == 8 && mask != 0 && n > kWideRoom && n > mask) {
        forgetKeys8(table, mask, base);
#if defined(ZVX_CODER_WIDE)
        if (search == ZVX_SEARCH_WIDE && kCoderWide && mask < 4096)
            i = compressBuckets8Wide(table, mask, base, in, n, w, r);
        else
#endif
            i = compressBuckets8(table, mask, base, in, n, w, r);
    }
#endif
    // The general search: any bucket depth, and the last positions of a block.
    while (n - i >= 3) {
        const unsigned char* cur = in + i;
        const uint32_t c0 = cur[0], c1 = cur[1], c2 = cur[2];
        const uint32_t key = c0 | (c1 << 8) | (c2 << 16);
        // The fourth byte (0 past the end) is kept beside the position for the fast
        // search: slots that agree on it promise a match longer than 3.
        const uint32_t key4 = key | (n - i > 3 ? uint32_t{cur[3]} << 24 : 0u);
        uint32_t* const slotPos = table + (static_cast<size_t>((hash3(key) >> 4) & mask) << (b + 1));
        uint32_t* const slotKey = slotPos + depth;
        const uint32_t limit = n - i;

        // Only a strictly longer candidate wins, so the first slot of the longest match
        // is the one taken.
        uint32_t bestLen = 0;
        uint32_t bestPos = 0;
        for (uint32_t k = 0; k < depth; ++k) {
            if (slotPos[k] < base || (slotKey[k] & 0x00FFFFFFu) != key)
                continue;
            const uint32_t p = slotPos[k] - base;
            const uint32_t len = 3 + static_cast<uint32_t>(matchLength(in + p + 3, cur + 3, limit - 3));
            if (len > bestLen) {
                bestLen = len;
                bestPos = p;
                if (len == limit)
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

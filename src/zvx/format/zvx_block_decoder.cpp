// Decoder of LZ77-compressed ZVX blocks and its decompression context.
//
// Blocks come from files, so every stream is outside input: the decoder knows the length
// of the stream and the capacity of the output and refuses any item that would step
// outside either, rather than trusting the end marker to come in time.
#include "zvx/format/zvx_compress.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

struct ZvxDecompressor {
    unsigned char version;  // compression version of the file, always 1
};

namespace {

constexpr int kMaxDistanceExtension = 19;  // 13 + 19 = 32 bits; the end marker uses all 19
constexpr int kMaxLengthExtension = 29;    // 3 + 29 = 32 bits

// Both extensions of a match decoded from the next kExtensionBits control bits, for
// every value of them: bits used (0 when an extension does not end within them), the
// number of distance and length extension bits and their values.
constexpr unsigned kExtensionBits = 10;

struct ExtensionTable {
    uint32_t entry[1u << kExtensionBits] = {};

    constexpr ExtensionTable()
    {
        for (uint32_t w = 0; w < (1u << kExtensionBits); ++w) {
            unsigned at = 0;
            unsigned count[2] = {0, 0};
            uint32_t value[2] = {0, 0};
            bool ended = true;
            for (int part = 0; part < 2 && ended; ++part) {
                ended = false;
                while (at < kExtensionBits) {
                    if (((w >> at++) & 1u) == 0) {
                        ended = true;
                        break;
                    }
                    if (at == kExtensionBits)
                        break;
                    value[part] = (value[part] << 1) | ((w >> at++) & 1u);
                    ++count[part];
                }
            }
            if (ended)
                entry[w] = at | count[0] << 5 | count[1] << 9 | value[0] << 13 | value[1] << 21;
        }
    }
};
constexpr ExtensionTable kExtensions;

// Copies a match of `len` bytes from `dist` bytes back; source and target may overlap,
// in which case the copy repeats the bytes it has just written. `room` is the output
// space from dst on, at least len.
inline void copyMatch(unsigned char* dst, size_t dist, size_t len, size_t room)
{
    const unsigned char* src = dst - dist;
    if (dist >= 16 && room - len >= 16) {
        // Whole 16-byte steps, each reading only bytes written before it; the last may
        // write up to 15 bytes past the match, inside the output, where later items write
        // again.
        size_t k = 0;
        do {
            unsigned char chunk[16];
            std::memcpy(chunk, src + k, 16);
            std::memcpy(dst + k, chunk, 16);
            k += 16;
        } while (k < len);
    } else if (dist == 1) {
        std::memset(dst, *src, len);
    } else if (dist >= 8 && room - len >= 8) {
        // Whole 8-byte steps: the last may write up to 7 bytes past the match, inside
        // the output, where later items write again.
        for (size_t k = 0; k < len; k += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, src + k, 8);
            std::memcpy(dst + k, &chunk, 8);
        }
    } else if (dist >= 8) {
        // Each 8-byte step reads only bytes at least 8 behind it, all written already.
        size_t k = 0;
        for (; len - k >= 8; k += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, src + k, 8);
            std::memcpy(dst + k, &chunk, 8);
        }
        for (; k < len; ++k)
            dst[k] = src[k];
    } else {
        for (size_t k = 0; k < len; ++k)
            dst[k] = src[k];
    }
}

}  // namespace

ZvxDecompressor* zvxDecompressCreate(int version, const uint32_t* /*params*/, int /*count*/)
{
    if (version != ZVX_COMPRESS_VERSION) {
        std::fprintf(stderr, "ZVX Error: Unknown compression version: %d\n", version);
        return nullptr;
    }
    try {
        auto ctx = std::make_unique<ZvxDecompressor>();
        ctx->version = static_cast<unsigned char>(version);
        return ctx.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void zvxDecompressDestroy(ZvxDecompressor* ctx)
{
    std::unique_ptr<ZvxDecompressor> owned(ctx);
}

int64_t zvxBlockDecompress(const ZvxDecompressor* ctx, const unsigned char* in, size_t inLen,
                           unsigned char* out, size_t outCap)
{
    if (!ctx || (!in && inLen != 0) || (!out && outCap != 0))
        return ZVX_BLOCK_CORRUPT;

    const unsigned char* ip = in;
    const unsigned char* const iend = in + inLen;
    size_t pos = 0;
    // The control byte sits above a marker bit; when only the marker is left, the next
    // request loads the next stream byte as the new control byte.
    uint32_t reg = 1;

    auto takeBit = [&](uint32_t& bit) -> bool {
        if (reg == 1) {
            if (ip == iend)
                return false;
            reg = 0x100u | *ip++;
        }
        bit = reg & 1u;
        reg >>= 1;
        return true;
    };

    for (;;) {
        uint32_t bit;
        if (reg == 1) {
            if (ip == iend)
                return ZVX_BLOCK_CORRUPT;
            reg = 0x100u | *ip++;
        }
        // The zero bits below the lowest one are a run of literals, all of which must
        // come before anything else, so they are taken together.
        if (const uint32_t run = static_cast<uint32_t>(std::countr_zero(reg)); run != 0) {
            const size_t inLeft = static_cast<size_t>(iend - ip);
            const size_t outLeft = outCap - pos;
            if (run > inLeft || run > outLeft)
                return ZVX_BLOCK_CORRUPT;
            if (inLeft >= 8 && outLeft >= 8)
                std::memcpy(out + pos, ip, 8);  // bytes past the run are rewritten later
            else
                std::memcpy(out + pos, ip, run);
            ip += run;
            pos += run;
            reg >>= run;
            continue;
        }
        reg >>= 1;  // the match's control bit

        if (iend - ip < 2)
            return ZVX_BLOCK_CORRUPT;
        const uint32_t b0 = ip[0];
        const uint32_t b1 = ip[1];
        ip += 2;
        uint32_t d = ((b0 >> 3) << 8) | b1;
        uint32_t n = b0 & 7u;

        if (iend - ip >= 2) {
            // Extension bits are control bits only, no stream byte comes between them:
            // what is left of the control byte and the next two stream bytes hold at least
            // 16 of them. When both extensions end in the first kExtensionBits, a table
            // decodes them at once; otherwise they are taken bit by bit below.
            const unsigned have = static_cast<unsigned>(std::bit_width(reg)) - 1;
            const uint32_t window =
                (reg ^ (uint32_t{1} << have)) | ((uint32_t{ip[0]} | uint32_t{ip[1]} << 8) << have);
            const uint32_t e = kExtensions.entry[window & ((1u << kExtensionBits) - 1)];
            if (e != 0) {
                const unsigned used = e & 31u;
                const unsigned o = (e >> 5) & 15u;
                const unsigned u = (e >> 9) & 15u;
                d = (d << o) | ((e >> 13) & 255u);
                n = (n << u) | (e >> 21);
                // Stream bytes whose first bit was needed are taken; the last one taken
                // becomes the control byte at hand, with what is left of it.
                const int fromStream = static_cast<int>(used) - static_cast<int>(have);
                const unsigned taken =
                    fromStream > 0 ? (static_cast<unsigned>(fromStream) + 7) >> 3 : 0;
                const unsigned top = have + 8 * taken;
                reg = ((window & ((uint32_t{1} << top) - 1)) | (uint32_t{1} << top)) >> used;
                ip += taken;
                // At most 4 distance extension bits: never the end marker.
                const size_t dist = size_t{d} + 1;
                const size_t len = size_t{n} + 3;
                if (dist > pos || len > outCap - pos)
                    return ZVX_BLOCK_CORRUPT;
                copyMatch(out + pos, dist, len, outCap - pos);
                pos += len;
                continue;
            }
        }
        for (int count = 0;; ++count) {
            if (!takeBit(bit))
                return ZVX_BLOCK_CORRUPT;
            if (bit == 0)
                break;
            if (count == kMaxDistanceExtension || !takeBit(bit))
                return ZVX_BLOCK_CORRUPT;
            d = (d << 1) | bit;
        }
        for (int count = 0;; ++count) {
            if (!takeBit(bit))
                return ZVX_BLOCK_CORRUPT;
            if (bit == 0)
                break;
            if (count == kMaxLengthExtension || !takeBit(bit))
                return ZVX_BLOCK_CORRUPT;
            n = (n << 1) | bit;
        }

        if (d & 0x80000000u)
            return static_cast<int64_t>(pos);

        const size_t dist = size_t{d} + 1;
        const size_t len = size_t{n} + 3;
        if (dist > pos || len > outCap - pos)
            return ZVX_BLOCK_CORRUPT;
        copyMatch(out + pos, dist, len, outCap - pos);
        pos += len;
    }
}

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

void zvxDecompressDestroy(ZvxDecompressor* ctx) { std::unique_ptr<ZvxDecompressor> owned(ctx); }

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

        // Most matches extend neither field, or the distance by one bit; when the control
        // bits that say so are at hand they are taken at once, as the loops below would.
        if (reg >= 4 && (reg & 3u) == 0) {
            reg >>= 2;
        } else if (reg >= 16 && (reg & 0xdu) == 1) {
            d = (d << 1) | ((reg >> 1) & 1u);
            reg >>= 4;
        } else {
            // Pairs (1, bit) until a 0, at most `most` of them; false on a corrupt stream.
            auto extend = [&](uint32_t & v, int most) __attribute__((always_inline))
            {
                for (int count = 0;; ++count) {
                    if (!takeBit(bit))
                        return false;
                    if (bit == 0)
                        return true;
                    if (count == most || !takeBit(bit))
                        return false;
                    v = (v << 1) | bit;
                }
            };
            if (!extend(d, kMaxDistanceExtension) || !extend(n, kMaxLengthExtension))
                return ZVX_BLOCK_CORRUPT;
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

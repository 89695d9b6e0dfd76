// libFuzzer target for the block decoder: arbitrary bytes as a compressed block, into an
// output of a capacity the input chooses, and arbitrary bytes through a round trip.
#include "zvx/format/zvx_compress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static ZvxDecompressor* dec = zvxDecompressCreate(ZVX_COMPRESS_VERSION, nullptr, 0);
    static ZvxCompressor* comp =
        zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH);
    if (size < 2)
        return 0;
    // The first two bytes give the output capacity; the rest is the stream. Exactly
    // sized heap copies let the sanitizer see any step outside either buffer.
    const size_t cap = (size_t{data[0]} << 8 | data[1]) * 4;
    const size_t inLen = size - 2;
    auto in = std::make_unique<unsigned char[]>(inLen ? inLen : 1);
    if (inLen)
        std::memcpy(in.get(), data + 2, inLen);
    auto out = std::make_unique<unsigned char[]>(cap ? cap : 1);
    int64_t n = zvxBlockDecompress(dec, in.get(), inLen, out.get(), cap);
    if (n != ZVX_BLOCK_CORRUPT && (n < 0 || static_cast<size_t>(n) > cap))
        std::abort();

    // Round trip of the stream bytes themselves.
    if (inLen <= ZVX_COMPRESS_MAX_SIZE) {
        std::vector<unsigned char> packed(zvxCompressWorkSize(comp));
        size_t z = zvxBlockCompress(comp, packed.data(), in.get(), inLen);
        auto back = std::make_unique<unsigned char[]>(inLen ? inLen : 1);
        if (z == 0 ||
            zvxBlockDecompress(dec, packed.data(), z, back.get(), inLen) != static_cast<int64_t>(inLen) ||
            std::memcmp(back.get(), in.get(), inLen) != 0)
            std::abort();
    }
    return 0;
}

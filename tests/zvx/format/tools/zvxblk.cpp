// zvxblk: compresses or expands one ZVX block between standard input and output, so that
// end-to-end tests can drive the block coder with files.
//
//   zvxblk c             compress with the writer's parameters (input up to 262,024 bytes)
//   zvxblk d [capacity]  expand into at most capacity bytes (default 262,024)
// Exit status 0 on success, 1 on a refused or corrupt block, 2 on a usage error.
#include "zvx/format/zvx_compress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads standard input, at most `limit` bytes; sets `over` when more was there.
bool readInput(std::vector<unsigned char>& data, size_t limit, bool& over)
{
    over = false;
    unsigned char chunk[65536];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
        if (n > 0) {
            if (data.size() + n > limit) {
                over = true;
                return true;
            }
            data.insert(data.end(), chunk, chunk + n);
        }
        if (n < sizeof chunk)
            return !std::ferror(stdin);
    }
}

bool writeOutput(const unsigned char* data, size_t size)
{
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: zvxblk c | zvxblk d [capacity]\n");
    return 2;
}

struct CompressorDeleter {
    void operator()(ZvxCompressor* c) const { zvxCompressorDestroy(c); }
};
struct DecompressorDeleter {
    void operator()(ZvxDecompressor* c) const { zvxDecompressDestroy(c); }
};

int compressMain()
{
    std::unique_ptr<ZvxCompressor, CompressorDeleter> comp(
        zvxCompressCreate(ZVX_COMPRESS_MAX_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH));
    if (!comp) {
        std::fprintf(stderr, "zvxblk: cannot make the compressor\n");
        return 1;
    }
    std::vector<unsigned char> in;
    bool over = false;
    if (!readInput(in, ZVX_COMPRESS_MAX_SIZE, over)) {
        std::fprintf(stderr, "zvxblk: cannot read standard input: %s\n", std::strerror(errno));
        return 1;
    }
    if (over) {
        std::fprintf(stderr, "zvxblk: input longer than %u bytes\n", ZVX_COMPRESS_MAX_SIZE);
        return 1;
    }
    unsigned char* out = zvxCompressBufferAcquire(comp.get());
    if (!out) {
        std::fprintf(stderr, "zvxblk: out of memory\n");
        return 1;
    }
    size_t n = zvxBlockCompress(comp.get(), out, in.data(), in.size());
    bool ok = n > 0 && writeOutput(out, n);
    zvxCompressBufferRelease(out);
    if (!ok) {
        std::fprintf(stderr, "zvxblk: cannot write standard output\n");
        return 1;
    }
    return 0;
}

int decompressMain(size_t capacity)
{
    std::unique_ptr<ZvxDecompressor, DecompressorDeleter> dec(
        zvxDecompressCreate(ZVX_COMPRESS_VERSION, nullptr, 0));
    if (!dec)
        return 1;
    std::vector<unsigned char> in;
    bool over = false;
    // Even a stream padded with the longest extensions spends under 15 bytes on three
    // output bytes; a bigger input is refused before it is read whole.
    const size_t limit = 5 * capacity + 64;
    if (!readInput(in, limit, over)) {
        std::fprintf(stderr, "zvxblk: cannot read standard input: %s\n", std::strerror(errno));
        return 1;
    }
    if (over) {
        std::fprintf(stderr, "zvxblk: corrupt block (longer than any block of %zu bytes)\n", capacity);
        return 1;
    }
    std::vector<unsigned char> out(capacity);
    int64_t n = zvxBlockDecompress(dec.get(), in.data(), in.size(), out.data(), out.size());
    if (n == ZVX_BLOCK_CORRUPT) {
        std::fprintf(stderr, "zvxblk: corrupt block\n");
        return 1;
    }
    if (!writeOutput(out.data(), static_cast<size_t>(n))) {
        std::fprintf(stderr, "zvxblk: cannot write standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strlen(argv[1]) != 1)
        return usage();
    if (argv[1][0] == 'c' && argc == 2)
        return compressMain();
    if (argv[1][0] == 'd' && argc <= 3) {
        size_t capacity = ZVX_COMPRESS_MAX_SIZE;
        if (argc == 3) {
            char* end = nullptr;
            errno = 0;
            unsigned long long v = std::strtoull(argv[2], &end, 10);
            if (errno || end == argv[2] || *end || argv[2][0] == '-' || v > (1ull << 32))
                return usage();
            capacity = static_cast<size_t>(v);
        }
        return decompressMain(capacity);
    }
    return usage();
}

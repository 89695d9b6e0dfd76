// Reading every block of a large ZVX file through the container reader, against a plain
// 8 KiB pread loop over the same file (stored blocks) and against the bare block decoder
// over the same compressed blocks held in memory (compressed blocks).
#include "bench_ratio.h"

#include "../tests/zvx/format/zvx_fixture.h"
#include "types/time_text.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace zvxfix;

namespace {

// Times four benchmarks that RunWithRatios compares in pairs. All of them start from the same 96
// generated blocks, 96 x 262,024 bytes or about 25 MB. filePath writes those blocks to a stored or
// a compressed file the first time either is asked for, and readerBench walks that file with a
// cursor. BM_Pread8K reads the stored file raw, while BM_BareDecoder packs the blocks itself and
// never touches a file. main removes both files once the runs are over.
constexpr int kBlocks = 96;

std::vector<Bytes> blockData()
{
    std::vector<Bytes> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        // Value-change-like data: runs that compress, with incompressible stretches.
        Bytes b = pattern(262024, static_cast<uint32_t>(i), true);
        // The noise covers a quarter of the block, 65,506 bytes, and starts at 0, 65,506 or
        // 131,012 depending on i % 3. The furthest end is 196,518, so the copy stays inside the
        // block.
        const Bytes noise = pattern(262024 / 4, static_cast<uint32_t>(i) + 1000, false);
        std::copy(noise.begin(), noise.end(), b.begin() + (i % 3) * 262024 / 4);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

const std::string& filePath(bool compressed)
{
    static std::string paths[2];
    std::string& p = paths[compressed ? 1 : 0];
    // An empty string means this variant has not been written yet. Later calls reuse the file, so
    // repeated benchmark runs do not generate it again.
    if (p.empty()) {
        p = std::string("/tmp/bench_zvx_container_") + (compressed ? "lz" : "stored") + "_" +
            std::to_string(getpid()) + ".zvx";
        standardFile(172, blockData(), compressed).img.save(p);
    }
    return p;
}

void readerBench(benchmark::State& state, bool compressed)
{
    const std::string& path = filePath(compressed);
    ZvxFile* f = nullptr;
    if (zvxiFileOpen(path.c_str(), "bench", &f, 2, 0, nullptr) != 0) {
        state.SkipWithError(zvxLastErrorText());
        return;
    }
    ZvxChannel* ch = zvxiFileChannel(f, 1);
    ZvxParcelCursor* c = zvxiCursorCreate(ch);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Going back to the oldest checkpoint restarts the walk for every iteration; a null block
        // ends it.
        for (unsigned char* b = zvxiCursorSetCheckpoint(c, ch->oldest); b; b = zvxiNextBlock(c)) {
            bytes += c->blockEnd - c->blockPos;
            benchmark::DoNotOptimize(c->blockPos);
            // Marks the whole block as consumed without parsing it, so the loop measures block
            // delivery only.
            c->blockPos = c->blockEnd;
        }
    }
    state.SetBytesProcessed(bytes);
    // The cursor was made from a channel of this file, so it goes first.
    zvxiCursorDestroy(c);
    zvxiFileDestroy(f);
    zvxiFileReset();
}

void BM_ReaderStored(benchmark::State& state) { readerBench(state, false); }
void BM_ReaderCompressed(benchmark::State& state) { readerBench(state, true); }

void BM_Pread8K(benchmark::State& state)
{
    const int fd = ::open(filePath(false).c_str(), O_RDONLY);
    std::vector<unsigned char> buf(8192);
    int64_t bytes = 0;
    for (auto _ : state) {
        off_t at = 0;
        // pread returns 0 at end of file and -1 on error, and both end the loop. A short read is
        // fine because the offset advances by n.
        for (ssize_t n; (n = ::pread(fd, buf.data(), buf.size(), at)) > 0; at += n) {
            bytes += n;
            benchmark::DoNotOptimize(buf.data());
        }
    }
    state.SetBytesProcessed(bytes);
    ::close(fd);
}

void BM_BareDecoder(benchmark::State& state)
{
    ZvxCompressor* comp = zvxCompressorCreate(262024, 8192, 3);
    std::vector<Bytes> packed;
    // Packing happens before the timed loop, so only decompression is measured.
    for (const Bytes& b : blockData()) {
        Bytes out(zvxCompressWorkSize(comp));
        const size_t n = zvxBlockCompress(comp, out.data(), b.data(), b.size());
        // The buffer starts at the compressor's work size and is cut to the packed length, which
        // the decoder later takes as its input size.
        out.resize(n);
        packed.push_back(std::move(out));
    }
    zvxCompressorDestroy(comp);
    ZvxDecompressor* ctx = zvxDecompressCreate(1, nullptr, 0);
    std::vector<unsigned char> out(262024);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& p : packed) {
            bytes += zvxBlockDecompress(ctx, p.data(), p.size(), out.data(), out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(bytes);
    zvxDecompressDestroy(ctx);
}

BENCHMARK(BM_ReaderStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pread8K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecoder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int rc =
        RunWithRatios(argc, argv, "ZVX container reading, every block of a 25 MB channel",
                      {{"reader (stored) / 8 KiB pread loop", "BM_ReaderStored", "BM_Pread8K"},
                       {"reader (compressed) / bare decoder", "BM_ReaderCompressed", "BM_BareDecoder"}});
    ::unlink(filePath(false).c_str());
    ::unlink(filePath(true).c_str());
    return rc;
}

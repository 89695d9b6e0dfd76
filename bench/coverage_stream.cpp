// The coverage database file stream against plain zlib on the same bytes:
//  - writing 1 GiB of token-like bytes (compact integers, string indexes, small records)
//    into a compressed segment, against one deflate stream at the same level written to
//    a file through a 64 KB buffer;
//  - reading them back through the segment, against inflating the zlib file.
// COVREX_BENCH_MIB sets the amount (default 1024). The ratios print after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/covrex_file.h"

namespace {

// Unit of all the write and read loops. totalBytes returns a whole number of MiB, so a counter
// that advances by this size lands exactly on the total, which the loops below rely on.
constexpr size_t kPiece = 1 << 20;

size_t totalBytes()
{
    // atol gives 0 for text that is not a number, so such a value, zero and negative values all
    // fall back to 1024. The shift turns MiB into bytes: 1024 becomes 1,073,741,824.
    const char* mib = std::getenv("COVREX_BENCH_MIB");
    long v = mib ? std::atol(mib) : 1024;
    return static_cast<size_t>(v > 0 ? v : 1024) << 20;
}

/// One MiB of bytes shaped like the token form: kind bytes, one- and three-byte compact
/// integers, string indexes and counts from a small generator.
const std::vector<unsigned char>& tokenPiece()
{
    // Built on the first call and kept, so both write benchmarks compress exactly the same bytes.
    static std::vector<unsigned char> piece = [] {
        std::vector<unsigned char> p;
        p.reserve(kPiece);
        // The fixed seed makes the data the same from run to run. The unsigned multiplication
        // wraps modulo 2^32, and the shift drops the low eight bits, which repeat with short
        // periods in a generator of this kind.
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return x >> 8;
        };
        // A record takes four bytes, or six with a larger number, so the margin of eight means
        // that the last one cannot run past kPiece.
        while (p.size() + 8 < kPiece) {
            uint32_t r = next();
            p.push_back(static_cast<unsigned char>(0x80 | (r & 7)));  // record kind
            p.push_back(static_cast<unsigned char>((r >> 3) & 63));   // string index
            // This bit is also the top bit of the string index taken above, so records with an
            // index of 32 to 63 are the ones that get the three-byte number.
            if (r & 0x100) {                                          // a larger number
                // Values up to 63 fit the one-byte form, so the larger ones start at 64 and end at
                // 30,063. The low byte goes first: 1000 is stored as 0x40, 0xE8, 0x03.
                uint32_t v = 64 + (next() % 30000);
                p.push_back(0x40);
                p.push_back(static_cast<unsigned char>(v));
                p.push_back(static_cast<unsigned char>(v >> 8));
            } else {
                p.push_back(static_cast<unsigned char>(next() % 64));
            }
            p.push_back(static_cast<unsigned char>(next() % 3));  // presence
        }
        // Fills the few bytes left over with zeros, so the piece is exactly kPiece long.
        p.resize(kPiece, 0);
        return p;
    }();
    return piece;
}

std::string benchPath(const char* what)
{
    // The process id keeps two runs at the same time apart, while a write and a read benchmark in
    // one process that pass the same word get the same file.
    return "/tmp/covrex_bench_" + std::to_string(::getpid()) + "_" + what;
}

void BM_stream_write(benchmark::State& state)
{
    const auto& piece = tokenPiece();
    const size_t total = totalBytes();
    const std::string path = benchPath("stream");
    for (auto _ : state) {
        int code = 0;
        covrexFileStream* s = covrexi_file_open(path.c_str(), 1, -1, &code);
        // The line goes in before the segment is created, and the read benchmark has to take it
        // off first. Its steps mirror these: line, segment headers, then begin on the same segment
        // number 2.
        covrexi_file_puts("\n", s);
        covrexi_segment_create(s, -1, 2, 1, &code);
        covrexi_segment_begin(s, -1, 2, &code);
        for (size_t done = 0; done < total; done += piece.size())
            covrexi_file_write(piece.data(), 1, piece.size(), s);
        // Closing is inside the timed loop, so work that is put off until the close counts as part
        // of the write. The file stays on disk for BM_stream_read.
        if (covrexi_file_close(s, &code) != 0)
            state.SkipWithError("close failed");
    }
}
// Benchmarks run in the order they are registered, so the writer has to stand before the reader
// that needs its file.
BENCHMARK(BM_stream_write)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_stream_read(benchmark::State& state)
{
    const size_t total = totalBytes();
    const std::string path = benchPath("stream");
    std::vector<unsigned char> buffer(kPiece);
    for (auto _ : state) {
        int code = 0;
        covrexFileStream* s = covrexi_file_open(path.c_str(), 0, -1, &code);
        dstr line;
        dstrInit(&line);
        // Consumes the newline that the writer put in front of the segment.
        covrexi_file_read_until(&line, s, '\n');
        dstrFree(&line);
        covrexi_segment_read_headers(s, -1, 1, &code);
        covrexi_segment_begin(s, -1, 2, &code);
        size_t done = 0;
        // A result of 0 counts as a full buffer read. The loop stops at the first other result,
        // and done then falls short of the total and is reported below.
        while (done < total && covrexi_file_read(buffer.data(), 1, buffer.size(), s) == 0)
            done += buffer.size();
        if (done != total)
            state.SkipWithError("short read");
        covrexi_file_close(s, &code);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_stream_read)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_zlib_write(benchmark::State& state)
{
    const auto& piece = tokenPiece();
    const size_t total = totalBytes();
    const std::string path = benchPath("zlib");
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        // Zeroed fields make zlib use its default allocator.
        z_stream z{};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        // The <= gives one extra pass that carries no data and only finishes the stream. With a
        // total of 2 MiB, the passes at 0 and 1 MiB feed a piece each and the pass at 2 MiB sends
        // Z_FINISH.
        for (size_t done = 0; done <= total; done += piece.size()) {
            const bool last = done == total;
            // zlib declares next_in as non-const by default but does not write through it, so the
            // shared piece stays unchanged.
            z.next_in = const_cast<unsigned char*>(piece.data());
            z.avail_in = last ? 0 : static_cast<uInt>(piece.size());
            // A full output buffer means deflate may hold more, so it is called again until it
            // leaves some room.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                std::fwrite(out.data(), 1, out.size() - z.avail_out, f);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        std::fclose(f);
    }
}
BENCHMARK(BM_zlib_write)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_zlib_read(benchmark::State& state)
{
    const size_t total = totalBytes();
    const std::string path = benchPath("zlib");
    std::vector<unsigned char> in(65536), out(kPiece);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        z_stream z{};
        inflateInit(&z);
        size_t done = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // Input is refilled only once it is used up, because inflate can fill the output first
            // and leave input for the next pass. The zeroed stream starts with avail_in at 0, so
            // the first pass reads from the file.
            if (z.avail_in == 0) {
                z.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), f));
                z.next_in = in.data();
                // The file ended before the stream did. The loop stops and the length check below
                // reports it.
                if (z.avail_in == 0)
                    break;
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                break;
            done += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        std::fclose(f);
        if (done != total)
            state.SkipWithError("short inflate");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_zlib_read)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names carry the iterations:1 suffix that the fixed iteration count adds. Changing the
    // count at a registration means changing it here too.
    return RunWithRatios(argc, argv, "coverage file stream / zlib",
                         {
                             {"write through a compressed segment / deflate", "BM_stream_write/iterations:1",
                              "BM_zlib_write/iterations:1"},
                             {"read through a compressed segment / inflate", "BM_stream_read/iterations:1",
                              "BM_zlib_read/iterations:1"},
                         });
}

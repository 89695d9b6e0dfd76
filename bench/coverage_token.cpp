// The token form against the bare minimum it encodes:
//  - saving a database of 10^6 statement bins (1,000 blocks of 1,000) and 10^5 covergroup
//    bins (100 coverpoints of 1,000) in the token form, against deflating the same counts
//    written as raw compact integers (one per bin) at the same compression level;
//  - reading the file back whole (the tree built in memory), against inflating those
//    integers and decoding them.
//  - the same database saved and read whole in the text form, against the token form.
// COVREX_BENCH_SCALE divides the sizes (default 1). The ratios print after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"

namespace {

int scale()
{
    // An unset variable, text that is not a number, zero and negative values all mean 1, so the
    // divisions below cannot divide by zero.
    const char* s = std::getenv("COVREX_BENCH_SCALE");
    int v = s ? std::atoi(s) : 1;
    return v > 0 ? v : 1;
}

// Integer division rounds down: a scale of 3 gives 333 blocks and 33 coverpoints. Above 100 no
// coverpoints are left, and above 1000 no blocks either.
int blocks() { return 1000 / scale(); }
constexpr int kStmtPerBlock = 1000;
int points() { return 100 / scale(); }
constexpr int kBinsPerPoint = 1000;

std::string benchPath(const char* what)
{
    // A save benchmark and its load benchmark find each other's file through the same word and
    // process id. Two processes do not collide.
    return "/tmp/covrex_tokbench_" + std::to_string(::getpid()) + "_" + what;
}

int32_t countOf(int i) { return (i * 7919) % 97 == 0 ? 0 : (i * 31) % 5000; }

covrexT buildDatabase()
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    covrexSourceInfoT src{{0, 0}, 1, 0};
    covrexScopeT top = covrex_CreateScope(db, nullptr, "top", &src, 1, 2, COVREX_BLOCK, 0);
    // Numbers the bins through both loops without a restart. The raw side counts from 0 to its
    // total in the same order, so both sides ask countOf for the same positions.
    int n = 0;
    for (int b = 0; b < blocks(); ++b) {
        std::string name = "b" + std::to_string(b);
        covrexScopeT blk = covrex_CreateScope(db, top, name.c_str(), &src, 1, 2, COVREX_BLOCK, 0);
        for (int i = 0; i < kStmtPerBlock; ++i) {
            covrexCoverDataT d{};
            d.type = COVREX_STMTBIN;
            d.flags = COVREX_FLAG_IS_32BIT;
            // Statement 5 of block 2 is bin 2005. At scale 1 the coverpoint bins begin at
            // 1,000,000.
            d.data.int64 = static_cast<uint64_t>(countOf(n++));
            // The lines run from 10 to 1009 and start again in each block.
            covrexSourceInfoT at{{0, 0}, 10 + i, 0};
            covrex_CreateNextCover(db, blk, "s", &d, &at);
        }
    }
    covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
    for (int p = 0; p < points(); ++p) {
        std::string name = "cp" + std::to_string(p);
        covrexScopeT cp = covrex_CreateScope(db, cg, name.c_str(), &src, 1, 2, COVREX_COVERPOINT, 0);
        for (int i = 0; i < kBinsPerPoint; ++i) {
            covrexCoverDataT d{};
            d.type = COVREX_CVGBIN;
            d.flags = COVREX_FLAG_IS_32BIT;
            d.goal = 1;
            d.data.int64 = static_cast<uint64_t>(countOf(n++));
            // Each bin of a coverpoint has a name of its own, v[0] to v[999], while the statement
            // bins above all share the name s.
            std::string bin = "v[" + std::to_string(i) + "]";
            covrexSourceInfoT at{{0, 0}, 50, 0};
            covrex_CreateNextCover(db, cp, bin.c_str(), &d, &at);
        }
    }
    return db;
}

void BM_token_save(benchmark::State& state)
{
    // Built before the timed loop, so only the save is measured. The file is left in place for
    // BM_token_load, which is registered after this one for that reason.
    covrexT db = buildDatabase();
    const std::string path = benchPath("db");
    for (auto _ : state)
        if (covrexi_token_save(db, path.c_str()) != 0)
            state.SkipWithError("save failed");
    covrexi_free_handle(db);
}
BENCHMARK(BM_token_save)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_token_load(benchmark::State& state)
{
    const std::string path = benchPath("db");
    for (auto _ : state) {
        covrexT db = covrex_OpenV(path.c_str(), 20200052);
        // The null test comes first, so a failed open does not reach the load call.
        // covrexi_ensure_loaded is part of the measurement because the comparison is about the
        // whole tree in memory, not about opening the file.
        if (!db || !covrexi_ensure_loaded(db))
            state.SkipWithError("load failed");
        // Also releases a handle whose load failed. Freeing happens inside the timed loop and so
        // counts towards the load.
        if (db)
            covrexi_free_handle(db);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_token_load)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_text_save(benchmark::State& state)
{
    // Builds the same content again, so the text and token saves write equal databases and their
    // ratio compares only the forms.
    covrexT db = buildDatabase();
    const std::string path = benchPath("text");
    for (auto _ : state)
        if (covrexi_text_save(db, path.c_str()) != 0)
            state.SkipWithError("save failed");
    covrexi_free_handle(db);
}
BENCHMARK(BM_text_save)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_text_load(benchmark::State& state)
{
    const std::string path = benchPath("text");
    for (auto _ : state) {
        // The same open call as for the token form. No argument tells it which form the file has.
        covrexT db = covrex_OpenV(path.c_str(), 20200052);
        if (!db || !covrexi_ensure_loaded(db))
            state.SkipWithError("load failed");
        if (db)
            covrexi_free_handle(db);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_text_load)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_zlib_counts_write(benchmark::State& state)
{
    const std::string path = benchPath("zlib");
    // The number of bins that buildDatabase creates, 1,100,000 at scale 1.
    int total = blocks() * kStmtPerBlock + points() * kBinsPerPoint;
    std::vector<unsigned char> raw;
    // Three bytes is the middle of the three lengths that the reader below decodes. It is only a
    // first capacity, and insert would grow the vector if the counts needed more.
    raw.reserve(static_cast<size_t>(total) * 3);
    for (auto _ : state) {
        raw.clear();
        unsigned char b[9];
        for (int i = 0; i < total; ++i) {
            // The return value is the number of bytes put into b, so just that many are appended.
            int n = covrexi_compact_bytes(countOf(i), b);
            raw.insert(raw.end(), b, b + n);
        }
        // compressBound gives the worst case, so the output buffer cannot be too small. compress2
        // then replaces size with the real length, and the write below has to use that instead of
        // out.size().
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<unsigned char> out(size);
        compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(out.data(), 1, size, f);
        std::fclose(f);
    }
}
BENCHMARK(BM_zlib_counts_write)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_zlib_counts_read(benchmark::State& state)
{
    const std::string path = benchPath("zlib");
    int total = blocks() * kStmtPerBlock + points() * kBinsPerPoint;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<unsigned char> in;
        // c is an int so that EOF stays different from a data byte of 0xFF.
        for (int c; (c = std::fgetc(f)) != EOF;)
            in.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        // Five bytes is the longest form decoded below, which makes this enough room for one
        // number per bin. uncompress sets size to the real length, and that is where decoding
        // stops.
        std::vector<unsigned char> raw(static_cast<size_t>(total) * 5);
        uLongf size = static_cast<uLongf>(raw.size());
        uncompress(raw.data(), &size, in.data(), static_cast<uLong>(in.size()));
        int64_t sum = 0;
        // The loop header has no step because each branch moves on by the length of its own form.
        for (size_t at = 0; at < size;) {
            unsigned char b = raw[at];
            // With the top two bits clear, the byte is the value itself, 0 to 63.
            if ((b & 0xC0) == 0) {
                sum += b;
                at += 1;
            } else if (b == 0x40) {
                // Two bytes follow, the low one first: 0x40, 0xE8, 0x03 gives 0xE8 + 3 * 256 =
                // 1000. The cast to int16_t restores the sign of a negative value.
                sum += static_cast<int16_t>(raw[at + 1] | raw[at + 2] << 8);
                at += 3;
            } else {
                // Four bytes follow, the low one first. The last is widened to unsigned before the
                // shift, since a byte of 0x80 or more moved up by 24 bits would not fit a signed
                // int.
                sum += static_cast<int32_t>(raw[at + 1] | raw[at + 2] << 8 | raw[at + 3] << 16 |
                                            static_cast<uint32_t>(raw[at + 4]) << 24);
                at += 5;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_zlib_counts_read)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The token benchmarks appear twice, as the first name against zlib and as the second name
    // against the text form. In the last two rows a figure above 1 therefore means that the text
    // form is slower.
    return RunWithRatios(
        argc, argv, "token-form database / raw compact counts through zlib",
        {
            {"save", "BM_token_save/iterations:1", "BM_zlib_counts_write/iterations:1"},
            {"load whole", "BM_token_load/iterations:1", "BM_zlib_counts_read/iterations:1"},
            {"text save / token save", "BM_text_save/iterations:1", "BM_token_save/iterations:1"},
            {"text load / token load", "BM_text_load/iterations:1", "BM_token_load/iterations:1"},
        });
}

// The makefile generator's hashes and tables against peers measured in the same run:
// nameIntern against std::unordered_set<std::string> find-or-insert (1M unit and path
// names, half of them repeats); crc32cString (8-64 byte texts) and crc32cBuffer (1 MiB)
// on the table and the instruction path against zlib's crc32 on the same bytes; MD5
// against OpenSSL's EVP MD5 (64 B, 1 MiB); NumTable against
// std::unordered_map<uint32_t, void*>.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utility/hash/crc32c.h"
#include "utility/hash/md5.h"
#include "utility/name_table.h"
#include "utility/num_table.h"

namespace {

// 1M names: 500k distinct unit and path names, each met twice in a scrambled order.
const std::vector<std::string>& names()
{
    // Built once on first use and shared, so both interning benchmarks see the same names in the
    // same order.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> distinct;
        // Odd numbers give paths, even ones unit names: 1 becomes /proj/src/rtl/block1/unit_1.vhd
        // and 2 becomes work.unit_2_rtl. The modulus spreads the paths over 977 folders.
        for (int i = 0; i < 500000; ++i)
            distinct.push_back(i % 2 ? "/proj/src/rtl/block" + std::to_string(i % 977) + "/unit_" +
                                           std::to_string(i) + ".vhd"
                                     : "work.unit_" + std::to_string(i) + "_rtl");
        std::vector<std::string> all;
        // State of a xorshift generator: the fixed seed makes every run alike, and it must not be
        // zero, since zero would only ever yield zero.
        uint32_t x = 2463534242u;
        for (int i = 0; i < 1000000; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The first half lists each distinct name once, in order. The second half draws by
            // number, so every draw is a repeat, though a given name may come up several times or
            // not at all.
            all.push_back(distinct[i < 500000 ? i : x % 500000]);
        }
        return all;
    }();
    return list;
}

void BM_nameIntern(benchmark::State& state)
{
    const auto& list = names();
    for (auto _ : state) {
        // Emptying the table is kept out of the time, yet has to happen in each iteration, or
        // later ones would only find names already present.
        state.PauseTiming();
        nameTableReset();
        state.ResumeTiming();
        for (const std::string& n : list)
            benchmark::DoNotOptimize(nameIntern(n.c_str()));
    }
    nameTableReset();
}

void BM_unordered_set_intern(benchmark::State& state)
{
    const auto& list = names();
    for (auto _ : state) {
        // Lives inside the iteration, so building and destroying the set both count.
        std::unordered_set<std::string> set;
        // insert returns the stored element whether or not it was new, which makes this a
        // find-or-insert.
        for (const std::string& n : list)
            benchmark::DoNotOptimize(&*set.insert(n).first);
    }
}

std::vector<std::string> shortTexts()
{
    std::vector<std::string> t;
    // The run of letters is 8 to 64 long and the number adds one to four digits: text 0 is
    // "aaaaaaaa0", and the longest has 68 characters. The number also keeps the texts distinct.
    for (int i = 0; i < 4096; ++i)
        t.push_back(std::string(8 + i % 57, static_cast<char>('a' + i % 26)) + std::to_string(i));
    return t;
}

template <uint32_t (*F)(const char*, size_t*)>
void BM_crc_string(benchmark::State& state)
{
    // Only the instruction variant needs the check; without SSE4.2 its instructions would fault,
    // so the benchmark is skipped before the first call.
    if (F == crc32cStringHard && !cpuHasSse42()) {
        state.SkipWithError("no SSE4.2");
        return;
    }
    // Run before the loop, so building the tables is not timed.
    crc32cInitTables();
    auto texts = shortTexts();
    // One iteration covers all 4096 texts, here and in the zlib peer, so times are per pass, not
    // per text.
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(F(t.c_str(), nullptr));
}

// zlib is handed the length, while the function above gets only a pointer and has to find the end
// itself. Its CRC uses another polynomial than CRC-32C, so only the speeds compare, not the
// results.
void BM_zlib_crc_string(benchmark::State& state)
{
    auto texts = shortTexts();
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(
                crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size())));
}

std::vector<unsigned char> megabyte()
{
    std::vector<unsigned char> b(1 << 20);
    // The cast keeps the low 8 bits: the bytes run 7, 138, 13 and so on. As 131 is odd, all 256
    // values occur before the pattern repeats.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 131 + 7);
    return b;
}

template <uint32_t (*F)(const void*, size_t, uint32_t)>
void BM_crc_buffer(benchmark::State& state)
{
    if (F == crc32cBufferHard && !cpuHasSse42()) {
        state.SkipWithError("no SSE4.2");
        return;
    }
    crc32cInitTables();
    auto b = megabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(F(b.data(), b.size(), 0));
    // Lets the library report throughput, at 1,048,576 bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void BM_zlib_crc_buffer(benchmark::State& state)
{
    auto b = megabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, b.data(), static_cast<uInt>(b.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void BM_md5(benchmark::State& state)
{
    auto b = megabyte();
    // The argument must not exceed the one-megabyte buffer, from whose start the input is taken.
    const size_t n = static_cast<size_t>(state.range(0));
    uint8_t digest[16];
    for (auto _ : state) {
        // Set-up and finishing are timed on each pass; they weigh far more at 64 bytes than at 1
        // MiB.
        Md5Context c;
        md5Init(&c);
        md5Update(&c, b.data(), n);
        md5Final(&c, digest);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_openssl_md5(benchmark::State& state)
{
    auto b = megabyte();
    const size_t n = static_cast<size_t>(state.range(0));
    unsigned char digest[16];
    unsigned int len = 0;
    // Allocated once outside the loop; EVP_DigestInit_ex resets it for each message, so the peer
    // is not charged for allocation.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx, b.data(), n);
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
}

// The table's hash function: keys arrive already scrambled, so they are used unchanged.
uint32_t identity(uint32_t key) { return key; }

constexpr uint32_t kKeys = 1000000;

// Multiplying by an odd number modulo 2^32 maps no two inputs to the same key, so all million keys
// differ: 1 gives 2654435761 and 2 wraps to 1013904226.
uint32_t scrambled(uint32_t i) { return i * 2654435761u; }

void BM_numtab(benchmark::State& state)
{
    // Every key stores this one address; the value behind it is never read.
    static int value;
    for (auto _ : state) {
        NumTable* t = numtabCreate(identity, nullptr, nullptr, nullptr, 500);
        for (uint32_t i = 0; i < kKeys; ++i)
            numtabInsert(t, scrambled(i), &value);
        // Every lookup is for a key inserted above, so only hits are measured, together with
        // creating and destroying the table.
        for (uint32_t i = 0; i < kKeys; ++i)
            benchmark::DoNotOptimize(numtabFind(t, scrambled(i)));
        numtabDestroy(t);
    }
}

void BM_unordered_map(benchmark::State& state)
{
    static int value;
    for (auto _ : state) {
        // The argument is only a minimum bucket count, far below a million entries, so the
        // rehashing on the way up is part of the time.
        std::unordered_map<uint32_t, void*> m(1049);
        for (uint32_t i = 0; i < kKeys; ++i)
            m.emplace(scrambled(i), &value);
        for (uint32_t i = 0; i < kKeys; ++i)
            benchmark::DoNotOptimize(m.find(scrambled(i)));
    }
}

BENCHMARK(BM_nameIntern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set_intern)->Unit(benchmark::kMillisecond);
// Name replaces the template spelling with a plain name that main can refer to.
BENCHMARK(BM_crc_string<crc32cStringSoft>)->Name("BM_crc_string_soft");
BENCHMARK(BM_crc_string<crc32cStringHard>)->Name("BM_crc_string_hard");
BENCHMARK(BM_zlib_crc_string);
BENCHMARK(BM_crc_buffer<crc32cBufferSoft>)->Name("BM_crc_buffer_soft");
BENCHMARK(BM_crc_buffer<crc32cBufferHard>)->Name("BM_crc_buffer_hard");
BENCHMARK(BM_zlib_crc_buffer);
// Each argument is appended to the name, so 1 << 20 appears in main as "/1048576".
BENCHMARK(BM_md5)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_openssl_md5)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_numtab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_map)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each row divides the first benchmark by the second. The two "hard / soft" rows compare our
    // own variants with each other rather than with a library.
    return RunWithRatios(argc, argv, "utility / peer",
                         {
                             {"nameIntern / unordered_set", "BM_nameIntern", "BM_unordered_set_intern"},
                             {"crc32cString soft / zlib crc32", "BM_crc_string_soft", "BM_zlib_crc_string"},
                             {"crc32cString hard / zlib crc32", "BM_crc_string_hard", "BM_zlib_crc_string"},
                             {"crc32cString hard / soft", "BM_crc_string_hard", "BM_crc_string_soft"},
                             {"crc32cBuffer soft / zlib crc32", "BM_crc_buffer_soft", "BM_zlib_crc_buffer"},
                             {"crc32cBuffer hard / zlib crc32", "BM_crc_buffer_hard", "BM_zlib_crc_buffer"},
                             {"crc32cBuffer hard / soft", "BM_crc_buffer_hard", "BM_crc_buffer_soft"},
                             {"MD5 64 B / OpenSSL", "BM_md5/64", "BM_openssl_md5/64"},
                             {"MD5 1 MiB / OpenSSL", "BM_md5/1048576", "BM_openssl_md5/1048576"},
                             {"NumTable / unordered_map", "BM_numtab", "BM_unordered_map"},
                         });
}

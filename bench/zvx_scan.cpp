// The reading engine over a generated channel of 10^7 records (values, four-state words,
// runs of net records, time and delta records): a range read with 1 % and with 100 % of
// the archive numbers watched, against a bare decode loop over the same blocks held in
// memory (no triggers, no file, no bounds checks beyond the block end).
#include "bench_ratio.h"

#include "../tests/zvx/reader/zvx_scan_fixture.h"
#include "types/time_text.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

using scanfix::Bytes;
using scanfix::Rec;

namespace {

// Generates a reproducible record stream once, keeps it in memory as blocks and saves the same
// blocks to a temporary file. readBench opens that file, registers a callback for a share of the
// archive numbers and times reads over the whole time range, while BM_BareDecode walks the memory
// blocks directly. blocks() and filePath() cache their results, so the benchmarks share one data
// set whatever order they run in. main deletes the file after the last benchmark.
constexpr int kSignals = 100000;
constexpr long kRecords = 10000000;
constexpr size_t kBlockBytes = 200000;

// Counts records in whole rounds of 21 or 22, so the total may pass kRecords by up to 21. The
// opening and closing time records are not counted.
std::vector<Bytes>& blocks()
{
    static std::vector<Bytes> all;
    if (!all.empty())
        return all;
    std::mt19937 rng(7);
    Rec r;
    uint64_t t = 0;
    long records = 0;
    // Closes the block once it has reached kBlockBytes. It is called only between records, so no
    // record is split, and blocks come out somewhat larger than the limit. Clearing after the move
    // gives the buffer a known empty state again.
    auto cut = [&]() {
        if (r.b.size() < kBlockBytes)
            return;
        r.blockEnd();
        all.push_back(std::move(r.b));
        r.b.clear();
    };
    // Every signal starts logged.
    r.time(t);
    for (int an = 1; an <= kSignals; ++an, ++records) {
        r.value(an, an % 3 == 0 ? 2 : 1, static_cast<uint64_t>(an), true);
        cut();
    }
    while (records < kRecords) {
        t += 1 + rng() % 5;
        r.time(t);
        ++records;
        if (rng() % 4 == 0) {
            r.delta(1 + rng() % 3);
            ++records;
        }
        // A burst of changes of nearby signals, then a run of net records.
        int an = 1 + static_cast<int>(rng() % (kSignals - 64));
        for (int i = 0; i < 12; ++i, ++records) {
            an += 1 + static_cast<int>(rng() % 3);
            switch (rng() % 3) {
            case 0: r.value(an, 1, rng() & 0xff); break;
            case 1: r.value(an, 2, rng()); break;
            default: r.reg32(an, rng(), rng() & 0xf); break;
            }
        }
        for (int i = 0; i < 8; ++i, ++records)
            r.net(an += 1 + static_cast<int>(rng() % 2), 7 + static_cast<int>(rng() % 4));
        cut();
    }
    r.time(t + 10).dataEnd();
    all.push_back(std::move(r.b));
    return all;
}

const std::string& filePath()
{
    static std::string path;
    if (path.empty()) {
        path = "/tmp/bench_zvx_scan_" + std::to_string(getpid()) + ".zvx";
        scanfix::ScanFile f;
        f.header.numSigs = kSignals;
        // Far beyond the generated times, which grow by at most 5 a round and stay under 3
        // million. readBench reads up to the same limit and so covers every record.
        f.header.endTime = 1LL << 40;
        f.data = blocks();
        f.build().save(path);
    }
    return path;
}

long g_events = 0;
int onEvent(void*, int)
{
    ++g_events;
    return 0;
}

// Watches the lowest kSignals / every archive numbers: every = 100 gives 1 to 1,000, and every = 1
// gives all 100,000.
void readBench(benchmark::State& state, int every)
{
    ZvxFile* f = nullptr;
    if (zvxiFileOpen(filePath().c_str(), "bench", &f, 2, 0, nullptr) != 0) {
        state.SkipWithError(zvxLastErrorText());
        return;
    }
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    // Eight bytes for each archive number, with one extra slot because the numbers start at 1. The
    // callbacks are registered with pointers into both vectors, so neither may be resized while
    // the pack exists.
    static std::vector<unsigned char> values(static_cast<size_t>(kSignals + 1) * 8);
    static std::vector<int32_t> counters(kSignals + 1);
    const int watched = kSignals / every;
    for (int an = 1; an <= watched; ++an)
        zvxiAddSignalEventCallback(pack, zvxiFileChannel(f, 1), an, onEvent, nullptr,
                                   &values[static_cast<size_t>(an) * 8], &counters[an], 0, nullptr, nullptr,
                                   0, 8);
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the events of one read and not a sum that
        // depends on the number of iterations.
        g_events = 0;
        zvxiPackReadRange(pack, 0, 0, 1LL << 40, 0, nullptr, nullptr, nullptr, 1);
        benchmark::DoNotOptimize(g_events);
    }
    state.counters["events"] = static_cast<double>(g_events);
    // The pack goes first, because its callbacks were registered on a channel of the file.
    zvxiPackDestroy(pack);
    zvxiFileDestroy(f);
    zvxiFileReset();
}

void BM_Scan1Percent(benchmark::State& state) { readBench(state, 100); }
void BM_Scan100Percent(benchmark::State& state) { readBench(state, 1); }

// The same records decoded with nothing but the archive-number arithmetic.
void BM_BareDecode(benchmark::State& state)
{
    // Fetched before the timed loop, so generating the blocks is not measured.
    const std::vector<Bytes>& all = blocks();
    for (auto _ : state) {
        int32_t prev = 0;
        uint64_t sum = 0;
        for (const Bytes& b : all) {
            const uint8_t* p = b.data();
            const uint8_t* end = p + b.size();
            while (p < end) {
                const int op = *p;
                // Reads the archive number after the opcode, high byte first, in 1, 2 or 4 bytes
                // for w = 0, 1 or 2, and returns that length. A relative number is a signed step
                // from the previous one: after 500, the byte 0xFE means -2 and gives 498.
                auto an = [&](int w, bool rel) {
                    int32_t v = w == 0 ? (rel ? int8_t(p[1]) : p[1])
                                : w == 1
                                    ? (rel ? int16_t((p[1] << 8) | p[2]) : (p[1] << 8) | p[2])
                                    : int32_t((uint32_t(p[1]) << 24) | (p[2] << 16) | (p[3] << 8) | p[4]);
                    prev = rel ? prev + v : v;
                    sum += static_cast<uint32_t>(prev);
                    return w == 2 ? 4 : w + 1;
                };
                if (op <= 23 || (op >= 31 && op <= 54)) {
                    // The opcode's place in its group of 12 holds both sizes: the low two bits
                    // select the payload and the rest the number width. Opcode 37 gives x = 6, so
                    // a 2-byte relative number and a 4-byte payload, 7 bytes in all.
                    const int x = op <= 23 ? op % 12 : (op - 31) % 12;
                    const int fmt = x & 3;
                    p += 1 + an(x >> 2, op >= 31) + (fmt == 1 ? 1 : fmt == 2 ? 4 : fmt == 3 ? 8 : 0);
                } else if (op >= 57 && op <= 68) {
                    // Three widths alternate here, relative from 63 on, with a fixed 8-byte
                    // payload: opcode 64 takes 1 + 2 + 8 = 11 bytes.
                    p += 1 + an((op - 57) % 3, op >= 63) + 8;
                } else if (op >= 89 && op <= 112) {
                    const int x = (op - 89) % 6;
                    p += 1 + an(x % 3, x >= 3);
                } else if (op == 27 || op == 29) {
                    p += 2;
                } else if (op == 86) {
                    p += 3;
                } else if (op == 87 || op == 30 || op == 24 || op == 84) {
                    p += 5;
                } else if (op == 28) {
                    p += 9;
                } else {
                    // Leaves only the loop over this block; the outer loop goes on with the next
                    // one.
                    break;  // 55, 26
                }
            }
            // Relative numbers start afresh in each block, so the last number must not carry over.
            prev = 0;
        }
        // Using the sum keeps the compiler from dropping the decoding as dead work.
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_Scan1Percent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan100Percent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The result is kept so that the file can be deleted after the benchmarks have finished with
    // it and before main returns.
    const int rc =
        RunWithRatios(argc, argv, "ZVX reading engine, a range read of 10^7 records",
                      {{"scan, 1 % watched / bare decode loop", "BM_Scan1Percent", "BM_BareDecode"},
                       {"scan, 100 % watched / bare decode loop", "BM_Scan100Percent", "BM_BareDecode"}});
    ::unlink(filePath().c_str());
    return rc;
}

// Per-test counts of a coverage database against the plainest store there is:
//  - filling 10^6 cover items x 64 tests, test by test (every item of test 0, then every
//    item of test 1, ...), through covrex_AssocCoverDataTest into the per-test store with
//    its write window, against filling a flat std::vector<int32_t> of the same counts and
//    writing it to a temporary file with pwrite;
//  - reading every count back test by test (covrex_GetCoverDataTest), against pread of the
//    whole file and summing the counts.
// COVREX_BENCH_SCALE divides the number of items (default 1). The ratios print after the
// table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench_ratio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"

namespace {

// Fills and reads back the same per-test counts in two places, a coverage database and a flat
// array kept in a file. countOf gives both sides their numbers, so they store equal data. The
// benchmarks depend on running in the order they are registered: BM_pertest_fill builds the shared
// Database that BM_pertest_read reads and frees, and BM_flat_fill_pwrite writes the file that
// BM_flat_pread reads and deletes. The number of items is divided by a value from the environment;
// unset, zero, negative or non-numeric text counts as 1.
int scale()
{
    const char* s = std::getenv("COVREX_BENCH_SCALE");
    int v = s ? std::atoi(s) : 1;
    return v > 0 ? v : 1;
}

constexpr int kTests = 64;
constexpr int kBinsPerPoint = 1000;
// Integer division: a scale of 300 gives 3 points, and one above 1000 gives 0, which is raised to
// 1, so at least 1000 items remain.
int points() { return 1000 / scale() > 0 ? 1000 / scale() : 1; }
int64_t items() { return int64_t{points()} * kBinsPerPoint; }

// Computes a count from its position, so nothing has to be stored to feed both sides. Results lie
// in 0 to 4999: item 200 in test 3 gives (6200 + 21) % 5000 = 1221.
int32_t countOf(int64_t item, int test) { return static_cast<int32_t>((item * 31 + test * 7) % 5000); }

struct Database {
    covrexT db = nullptr;
    std::vector<covrexScopeT> points;
    std::vector<covrexObjT> tests;
};

// Carries the filled database from the fill benchmark to the read benchmark.
Database& shared()
{
    static Database d;
    return d;
}

// Expects an empty Database, because it appends to points and tests and overwrites db. The order
// of creation sets the numbering that the benchmarks use: bin i of point p is item p * 1000 + i.
void build(Database& d)
{
    d.db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    covrexSourceInfoT src{{0, 0}, 1, 0};
    covrexScopeT cg = covrex_CreateScope(d.db, nullptr, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
    for (int p = 0; p < points(); ++p) {
        std::string name = "cp" + std::to_string(p);
        covrexScopeT cp = covrex_CreateScope(d.db, cg, name.c_str(), &src, 1, 2, COVREX_COVERPOINT, 0);
        d.points.push_back(cp);
        for (int i = 0; i < kBinsPerPoint; ++i) {
            covrexCoverDataT c{};
            c.type = COVREX_CVGBIN;
            c.flags = COVREX_FLAG_IS_32BIT;
            c.goal = 1;
            std::string bin = "v[" + std::to_string(i) + "]";
            covrex_CreateNextCover(d.db, cp, bin.c_str(), &c, &src);
        }
    }
    for (int t = 0; t < kTests; ++t) {
        std::string name = "t" + std::to_string(t);
        d.tests.push_back(covrex_AddTest(d.db, nullptr, name.c_str(), 1, 0, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr, 0, nullptr, nullptr));
    }
    covrex_SetNumTestsLimit(d.db, kTests);
}

void BM_pertest_fill(benchmark::State& state)
{
    Database& d = shared();
    for (auto _ : state) {
        // Creating the scopes, bins and tests is not part of the comparison, so the clock stands
        // still until only the counts are left to store.
        state.PauseTiming();
        build(d);
        state.ResumeTiming();
        for (int t = 0; t < kTests; ++t) {
            // Runs on across the points and restarts for each test, while i restarts at each
            // point: bin 5 of point 2 is item 2005.
            int64_t item = 0;
            for (covrexScopeT cp : d.points)
                for (int i = 0; i < kBinsPerPoint; ++i, ++item) {
                    covrexCoverDataT c{};
                    c.type = COVREX_CVGBIN;
                    c.flags = COVREX_FLAG_IS_32BIT;
                    c.data.int64 = static_cast<uint64_t>(countOf(item, t));
                    if (covrex_AssocCoverDataTest(d.db, d.tests[t], cp, i, &c) != 0) {
                        state.SkipWithError("store failed");
                        return;
                    }
                }
        }
    }
}
BENCHMARK(BM_pertest_fill)->Iterations(1)->Unit(benchmark::kMillisecond);

// Visits tests, points and bins in the same order as the fill. Only lookups that report success
// add to the sum.
void BM_pertest_read(benchmark::State& state)
{
    Database& d = shared();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int t = 0; t < kTests; ++t)
            for (covrexScopeT cp : d.points)
                for (int i = 0; i < kBinsPerPoint; ++i) {
                    covrexCoverDataT c{};
                    if (covrex_GetCoverDataTest(d.db, d.tests[t], cp, i, &c))
                        sum += static_cast<int64_t>(c.data.int64);
                }
        benchmark::DoNotOptimize(sum);
    }
    // Database has no destructor, so the handle is released here, after the timed loop.
    covrexi_free_handle(d.db);
    d.db = nullptr;
}
BENCHMARK(BM_pertest_read)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process id keeps simultaneous runs apart, while both flat benchmarks in one process get the
// same file.
std::string flatPath() { return "/tmp/covrex_ptbench_" + std::to_string(::getpid()); }

void BM_flat_fill_pwrite(benchmark::State& state)
{
    for (auto _ : state) {
        // At scale 1 this is 1,000,000 * 64 = 64,000,000 counts, or 256,000,000 bytes. Allocating
        // and zeroing it is inside the timed loop.
        std::vector<int32_t> flat(static_cast<size_t>(items()) * kTests);
        // The counts of one item lie side by side, so item 2 in test 5 is at 2 * 64 + 5 = 133.
        // Filling test by test therefore steps 64 elements between writes.
        for (int t = 0; t < kTests; ++t)
            for (int64_t item = 0; item < items(); ++item)
                flat[static_cast<size_t>(item * kTests + t)] = countOf(item, t);
        int fd = ::open(flatPath().c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        size_t bytes = flat.size() * sizeof(int32_t);
        size_t done = 0;
        // pwrite may take fewer bytes than asked, so the loop goes on from done. If the file did
        // not open, the loop is skipped, done stays 0 and the check below reports the failure.
        while (fd >= 0 && done < bytes) {
            ssize_t n = ::pwrite(fd, reinterpret_cast<const char*>(flat.data()) + done, bytes - done,
                                 static_cast<off_t>(done));
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0)
            ::close(fd);
        if (done != bytes)
            state.SkipWithError("pwrite failed");
    }
}
BENCHMARK(BM_flat_fill_pwrite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_flat_pread(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int32_t> flat(static_cast<size_t>(items()) * kTests);
        int fd = ::open(flatPath().c_str(), O_RDONLY);
        size_t bytes = flat.size() * sizeof(int32_t);
        size_t done = 0;
        while (fd >= 0 && done < bytes) {
            ssize_t n = ::pread(fd, reinterpret_cast<char*>(flat.data()) + done, bytes - done,
                                static_cast<off_t>(done));
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0)
            ::close(fd);
        int64_t sum = 0;
        // Sums in test order, as the database side does, so each step again jumps 64 elements.
        for (int t = 0; t < kTests; ++t)
            for (int64_t item = 0; item < items(); ++item)
                sum += flat[static_cast<size_t>(item * kTests + t)];
        benchmark::DoNotOptimize(sum);
    }
    // Removed only after the timed loop, since this is the last benchmark to use the file.
    std::remove(flatPath().c_str());
}
BENCHMARK(BM_flat_pread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "per-test store / flat vector with pwrite",
        {
            {"fill test by test", "BM_pertest_fill/iterations:1", "BM_flat_fill_pwrite/iterations:1"},
            {"read back", "BM_pertest_read/iterations:1", "BM_flat_pread/iterations:1"},
        });
}

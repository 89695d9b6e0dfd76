// The coverage item calls against std::vector peers:
//  - creating 10^6 statement bins and 10^6 branch bins through covrex_CreateNextCover and
//    reading them back by increasing index through covrex_GetCoverData (the cursors keep
//    the reads linear), against vectors of the same records;
//  - removing every other bin of a 10^5-bin coverpoint through covrex_RemoveCover (later
//    bins renumber), against erasing every other element of a vector.
// The ratios print after the table; below 1 means the calls are faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdint>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_items.h"

namespace {

// Two workloads run through the public coverage calls and through plain vectors. The first builds
// a small scope tree in a new database, fills a branch scope and an instance with bins in
// alternation, and reads both back; all of that, including closing, is timed. The second prepares
// one coverpoint with the clock stopped and times only the removals. The counts stored in the bins
// are their creation numbers, so both sides add up the same values.
constexpr int kBins = 1'000'000;
constexpr int kPointBins = 100'000;

void BM_calls_create_read(benchmark::State& state)
{
    for (auto _ : state) {
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        // The order matters: the design unit has to exist before the instance that refers to it,
        // and the instance before the branch scope placed under it.
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexScope* top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
        covrexScope* br = covrex_CreateScope(db, top, "if#1", nullptr, 1, 0, COVREX_BRANCH, 0);
        covrexCoverDataT d{};
        covrexSourceInfoT src{{-1, 1}, 0, 0};
        // Creation switches between the two scopes at each step, so neither list is built in one
        // uninterrupted run.
        for (int i = 0; i < kBins; ++i) {
            d.data.int64 = static_cast<uint64_t>(i);
            d.type = COVREX_BRANCHBIN;
            covrex_CreateNextCover(db, br, "true_branch", &d, &src);
            d.type = COVREX_STMTBIN;
            src.line = i;
            covrex_CreateNextCover(db, top, nullptr, &d, &src);
        }
        // Needs 64 bits: each scope adds 0 + 1 + ... + 999'999 = 499'999'500'000, and the two
        // together make 999'999'000'000.
        int64_t sum = 0;
        for (int i = 0; i < kBins; ++i) {
            covrex_GetCoverData(db, br, i, nullptr, &d, nullptr);
            sum += static_cast<int64_t>(d.data.int64);
            covrex_GetCoverData(db, top, i, nullptr, &d, nullptr);
            sum += static_cast<int64_t>(d.data.int64);
        }
        benchmark::DoNotOptimize(sum);
        // Closing belongs to the measured time, just as the peer's vectors are destroyed inside
        // its timed loop.
        covrex_Close(db);
    }
}
// The fixed iteration count becomes part of the run name, as "/iterations:3". Changing it here
// means changing the string in main too, or the ratio line disappears.
BENCHMARK(BM_calls_create_read)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 16-byte record without a name; the initialisers below are positional, with the count last.
struct VecBin {
    int32_t fileIndex, line;
    uint32_t flags;
    int32_t count;
};

void BM_vector_create_read(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<VecBin> branches, stmts;
        for (int i = 0; i < kBins; ++i) {
            branches.push_back(VecBin{1, 0, 0, i});
            stmts.push_back(VecBin{1, i, 0, i});
        }
        int64_t sum = 0;
        for (int i = 0; i < kBins; ++i)
            sum += branches[i].count + stmts[i].count;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_vector_create_read)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_calls_remove_every_other(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the bins is setup, so the clock stays stopped until the first removal.
        state.PauseTiming();
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        // Set before any bin is created, as all the bins below share the name "b".
        db->duplicateCheck = 0;
        covrexScope* cg = covrex_CreateScope(db, nullptr, "cg", nullptr, 1, 0, COVREX_BLOCK, 0);
        covrexScope* grp = covrex_CreateScope(db, cg, "g", nullptr, 1, 0, COVREX_COVERGROUP, 0);
        covrexScope* cp = covrex_CreateScope(db, grp, "cp", nullptr, 1, 0, COVREX_COVERPOINT, 0);
        covrexCoverDataT d{};
        d.type = COVREX_CVGBIN;
        for (int i = 0; i < kPointBins; ++i) {
            d.data.int64 = static_cast<uint64_t>(i);
            covrex_CreateNextCover(db, cp, "b", &d, nullptr);
        }
        state.ResumeTiming();
        // Removing at i after i earlier removals hits every other original bin. From 0 1 2 3 4 5
        // it takes 0, then 2, then 4, leaving 1 3 5. The last index, 49'999, is still valid
        // because 50'001 bins remain at that point.
        for (int i = 0; i < kPointBins / 2; ++i)
            covrex_RemoveCover(db, cp, i);
        benchmark::DoNotOptimize(covrex_GetScopeNumCovers(db, cp));
        state.PauseTiming();
        covrex_Close(db);
        // The clock must be running again before the next iteration, which starts by pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_calls_remove_every_other)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_vector_remove_every_other(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<VecBin> bins;
        for (int i = 0; i < kPointBins; ++i)
            bins.push_back(VecBin{0, 0, 0, i});
        state.ResumeTiming();
        for (int i = 0; i < kPointBins / 2; ++i)
            bins.erase(bins.begin() + i);
        benchmark::DoNotOptimize(bins.size());
    }
}
BENCHMARK(BM_vector_remove_every_other)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The run names carry the "/iterations:3" suffix because the reporter looks times up by the full
// name.
int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "coverage calls / peer",
        {
            {"10^6 statement+branch bins create+read / vector", "BM_calls_create_read/iterations:3",
             "BM_vector_create_read/iterations:3"},
            {"remove every other of 10^5 coverpoint bins / vector erase",
             "BM_calls_remove_every_other/iterations:3", "BM_vector_remove_every_other/iterations:3"},
        });
}

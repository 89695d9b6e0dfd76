// The coverage core's memory and item storage against their obvious peers:
//  - covrexi_alloc / covrexi_free_sized of 40-byte records (the exact-size free lists)
//    against malloc / free;
//  - building 10^6 branch bins and 10^6 statement bins, then reading them by increasing
//    index (the list cursors keep that linear), against a std::vector of the same records.
// The ratios print after the table; below 1 means the core is faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"

namespace {

// The benchmarks call the core's internal functions directly. The allocation pair keeps a ring of
// 64 live blocks and replaces one per step; the storage pair fills two scopes with bins and sums
// their counts by index. The internal builders take their target from db->currentScope, not from a
// parameter, so it has to be set before each call. Each pair is matched to its vector or malloc
// peer by run name in main.
constexpr int kOps = 1'000'000;
constexpr int kBins = 1'000'000;

void BM_covrex_alloc_free(benchmark::State& state)
{
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // Starts as 64 null slots. Step 64 comes back to slot 0 and replaces the block from step 0, so
    // at most 64 blocks are live at once.
    std::vector<void*> live(64);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            void*& slot = live[i & 63];
            // Only the first 64 steps find an empty slot; after that each step frees one block and
            // allocates one. The size given to the free must be the one used for the allocation,
            // as it selects the free list.
            if (slot)
                covrexi_free_sized(db, slot, 40);
            slot = covrexi_alloc(db, 40);
            benchmark::DoNotOptimize(slot);
        }
    }
    covrex_Close(db);
}
BENCHMARK(BM_covrex_alloc_free)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_malloc_free(benchmark::State& state)
{
    std::vector<void*> live(64);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            void*& slot = live[i & 63];
            std::free(slot);
            // calloc, so the peer's time includes zeroing the 40 bytes.
            slot = std::calloc(1, 40);
            benchmark::DoNotOptimize(slot);
        }
    }
    // The last 64 blocks are released after the timed loop.
    for (void* p : live)
        std::free(p);
}
BENCHMARK(BM_malloc_free)->Iterations(3)->Unit(benchmark::kMillisecond);

// Builds one scope under parent, or with no parent when it is null. The description is assembled
// in a zeroed local buffer, so fields not set here are zero, and the alignment lets the buffer be
// used as the record type.
covrexScope* buildScope(covrexT db, covrexScope* parent, uint64_t type, const char* name)
{
    alignas(std::max_align_t) unsigned char store[1024] = {};
    auto* t = reinterpret_cast<covrexFullScope*>(store);
    t->type = type;
    t->name = const_cast<char*>(name);
    t->weight = 1;
    t->language = -1;
    // The builder has no parent argument; this is how it learns where the new scope goes.
    db->currentScope = parent;
    return covrexi_build_scope_record(db, t);
}

void BM_covrex_bins_build_read(benchmark::State& state)
{
    for (auto _ : state) {
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* top = buildScope(db, nullptr, COVREX_INSTANCE, "top");
        covrexScope* br = buildScope(db, top, COVREX_BRANCH, "if#1");
        // One template serves all bins. Values stay in it from step to step, so whatever differs
        // between the two kinds must be written again before each build.
        covrexItemTemplate t{};
        for (int i = 0; i < kBins; ++i) {
            t.data.type = COVREX_BRANCHBIN;
            t.data.data.int64 = static_cast<uint64_t>(i);
            // Switched twice per step because the bins alternate between scopes; without it, both
            // kinds would be built with the same current scope.
            db->currentScope = br;
            covrexi_build_cover_item(db, &t);
            t.data.type = COVREX_STMTBIN;
            t.src.line = i;
            t.stmtNumber = 1;
            db->currentScope = top;
            covrexi_build_cover_item(db, &t);
        }
        int64_t sum = 0;
        covrexCoverDataT d;
        for (int i = 0; i < kBins; ++i) {
            covrexi_cover_item_data(db, br, i, &d);
            sum += static_cast<int64_t>(d.data.int64);
            covrexi_cover_item_data(db, top, i, &d);
            sum += static_cast<int64_t>(d.data.int64);
        }
        benchmark::DoNotOptimize(sum);
        covrex_Close(db);
    }
}
BENCHMARK(BM_covrex_bins_build_read)->Iterations(3)->Unit(benchmark::kMillisecond);

// Twenty bytes per record, with the count last in the positional initialisers below.
struct VecBin {
    int32_t fileIndex, line;
    uint16_t token, extra;
    uint32_t flags;
    int32_t count;
};

void BM_vector_bins_build_read(benchmark::State& state)
{
    for (auto _ : state) {
        // The vectors are not reserved in advance, so their regrowth counts towards the build
        // time.
        std::vector<VecBin> branches, stmts;
        for (int i = 0; i < kBins; ++i) {
            branches.push_back(VecBin{0, 0, 0, 0, 0, i});
            stmts.push_back(VecBin{0, i, 0, 0, 0, i});
        }
        int64_t sum = 0;
        for (int i = 0; i < kBins; ++i)
            sum += branches[i].count + stmts[i].count;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_vector_bins_build_read)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// Returns 1 without running anything when a command-line argument is not recognised; a failed or
// filtered benchmark only loses its ratio line.
int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "coverage core / peer",
        {
            {"40-byte alloc+free / malloc+free", "BM_covrex_alloc_free/iterations:3",
             "BM_malloc_free/iterations:3"},
            {"10^6 branch+statement bins build+read / vector", "BM_covrex_bins_build_read/iterations:3",
             "BM_vector_bins_build_read/iterations:3"},
        });
}

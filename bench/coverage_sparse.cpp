// Sparse crosses and expression lists against plain standard containers:
//  - covrex_UnsparseCross on a cross of three coverpoints with 64 bins each (262,144
//    combinations, none stored), against naming the same combinations with three nested
//    loops into a std::vector after a std::unordered_set check;
//  - walking the same cross's items with covrex_NextCoverInScope while lookups reach the
//    implied bins (every item implied), against walking that vector;
//  - an operand list of 10^5 elements built with covrex_ExprAppend and walked with
//    covrex_NextSubExpr (the list cursor keeps the walk one step per element), against
//    push_back into a std::vector and a loop over it.
// The ratios print after the table; below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"

namespace {

// Times two library features, filling or walking a cross whose bins are not stored and building or
// walking a long expression list, each against a loop over standard containers. Cross and Operands
// prepare the data, and static instances of them are shared where a benchmark does not need fresh
// data. BM_unsparse_cross changes its cross and so makes a new one per iteration, while
// BM_walk_implied keeps one that stays unstored. BM_expr_list_build leaves its last list in the
// shared Operands for BM_expr_list_walk.
constexpr int kBins = 64;
constexpr int kPoints = 3;
constexpr int kElements = 100'000;

// Used for the database and the vectors alike, so both sides handle the same names; binName(1, 5)
// is "p1_b5".
std::string binName(int point, int bin) { return "p" + std::to_string(point) + "_b" + std::to_string(bin); }

/// A database with one covergroup: three coverpoints of 64 bins and a sparse cross of
/// them with no bin stored.
struct Cross {
    covrexT db = nullptr;
    covrexScope* cross = nullptr;

    Cross()
    {
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0);
        covrexScope* top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 1, COVREX_INSTANCE, du, 0);
        covrexScope* cg = covrex_CreateScope(db, top, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0);
        covrexScope* points[kPoints];
        for (int p = 0; p < kPoints; ++p) {
            const std::string name = "p" + std::to_string(p);
            points[p] = covrex_CreateScope(db, cg, name.c_str(), nullptr, 1, 1, COVREX_COVERPOINT, 0);
            for (int b = 0; b < kBins; ++b) {
                covrexCoverDataT d{};
                d.type = COVREX_CVGBIN;
                d.goal = 1;
                d.weight = 1;
                covrex_CreateNextCover(db, points[p], binName(p, b).c_str(), &d, nullptr);
            }
        }
        cross = covrex_CreateCross(db, cg, "x", nullptr, 1, 1, kPoints, points);
        // No cover item is added under the cross; the flag is set by hand, on top of any that
        // covrex_CreateCross gave it.
        cross->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    }
    ~Cross() { covrex_Close(db); }
    // The destructor closes db, so a copy would close the same handle a second time.
    Cross(const Cross&) = delete;
    Cross& operator=(const Cross&) = delete;
};

void BM_unsparse_cross(benchmark::State& state)
{
    int64_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a cross with nothing stored, because the call below fills it.
        // Building, counting and deleting happen with the timer paused, which leaves only
        // covrex_UnsparseCross in the measurement.
        auto* c = new Cross();
        state.ResumeTiming();
        covrex_UnsparseCross(c->db, c->cross, nullptr);
        state.PauseTiming();
        items = covrex_GetScopeNumCovers(c->db, c->cross);
        delete c;
        state.ResumeTiming();
    }
    // Shows the count from the last iteration, to be compared with the 64 * 64 * 64 = 262,144
    // combinations.
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_unsparse_cross)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_vector_combinations(benchmark::State& state)
{
    std::vector<std::string> names[kPoints];
    for (int p = 0; p < kPoints; ++p)
        for (int b = 0; b < kBins; ++b)
            names[p].push_back(binName(p, b));
    for (auto _ : state) {
        // Stays empty, like the stored bins of the cross, so no name is skipped; the check still
        // costs one hash of the full name per combination.
        std::unordered_set<std::string> stored;
        std::vector<std::string> made;
        for (const std::string& a : names[0])
            for (const std::string& b : names[1])
                for (const std::string& c : names[2]) {
                    // The first bins of the three points give "<p0_b0,p1_b0,p2_b0>".
                    std::string n = "<" + a + "," + b + "," + c + ">";
                    if (stored.count(n))
                        continue;
                    made.push_back(std::move(n));
                }
        benchmark::DoNotOptimize(made.data());
    }
}
BENCHMARK(BM_vector_combinations)->Iterations(3)->Unit(benchmark::kMillisecond);

// A cross apart from those of BM_unsparse_cross, so its bins are still implied whichever
// benchmarks ran before.
Cross& listed()
{
    static Cross c;
    return c;
}

void BM_walk_implied(benchmark::State& state)
{
    Cross& c = listed();
    // Set before the loop, because the walk below is meant to reach bins that exist only by
    // implication.
    covrex_SetIterateAllCrossAutoBins(c.db, 1);
    int64_t n = 0;
    for (auto _ : state) {
        n = 0;
        // Starts before the first item. covrex_NextCoverInScope moves it on through the pointer,
        // so the name lookup must come after the call; a zero result ends the walk.
        int index = -1;
        while (covrex_NextCoverInScope(c.db, c.cross, &index, -1)) {
            benchmark::DoNotOptimize(covrexi_cover_item_name(c.db, c.cross, index));
            ++n;
        }
    }
    state.counters["items"] = static_cast<double>(n);
}
BENCHMARK(BM_walk_implied)->Iterations(3)->Unit(benchmark::kMillisecond);

// The names are joined before the timed loop, so this measures only stepping over ready strings,
// whereas the implied walk also asks the library for each name.
void BM_walk_vector(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int a = 0; a < kBins; ++a)
        for (int b = 0; b < kBins; ++b)
            for (int c = 0; c < kBins; ++c)
                names.push_back("<" + binName(0, a) + "," + binName(1, b) + "," + binName(2, c) + ">");
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string& s : names) {
            benchmark::DoNotOptimize(s.c_str());
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_walk_vector)->Iterations(3)->Unit(benchmark::kMillisecond);

// Holds the integer expressions 0 to 99,999 in order, used by both the list and the vector
// benchmarks, so creating them is not timed in any loop.
struct Operands {
    covrexT db = nullptr;
    std::vector<covrexExprT> nodes;
    covrexExprT list = nullptr;

    Operands()
    {
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        for (int i = 0; i < kElements; ++i)
            nodes.push_back(covrex_NewExprInt(db, i));
    }
};

Operands& operands()
{
    static Operands o;
    return o;
}

void BM_expr_list_build(benchmark::State& state)
{
    Operands& o = operands();
    for (auto _ : state) {
        covrexExprT list = nullptr;
        // The first element has no list to join, so it is passed alone with a null second operand
        // to start one. The result replaces list each time, and later calls must append to that
        // result.
        for (covrexExprT e : o.nodes)
            list = list ? covrex_ExprAppend(o.db, list, e) : covrex_ExprAppend(o.db, e, nullptr);
        o.list = list;
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_expr_list_build)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_vector_build(benchmark::State& state)
{
    Operands& o = operands();
    for (auto _ : state) {
        std::vector<covrexExprT> v;
        for (covrexExprT e : o.nodes)
            v.push_back(e);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_vector_build)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_expr_list_walk(benchmark::State& state)
{
    Operands& o = operands();
    // When a filter leaves out BM_expr_list_build there is no list yet, so it is made here in the
    // same way, before the timer starts.
    if (!o.list) {
        for (covrexExprT e : o.nodes)
            o.list = o.list ? covrex_ExprAppend(o.db, o.list, e) : covrex_ExprAppend(o.db, e, nullptr);
    }
    int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        // A null previous element asks for the first one; after that each element is handed back
        // to get its successor, until null ends the list.
        for (covrexExprT e = covrex_NextSubExpr(o.db, o.list, nullptr); e;
             e = covrex_NextSubExpr(o.db, o.list, e))
            sum += covrex_GetExprIntValue(o.db, e);
        benchmark::DoNotOptimize(sum);
    }
    // The values must add up to 100,000 * 99,999 / 2 = 4,999,950,000, which needs 64 bits, hence
    // the widened product. The counter shows 100,000 when the sum agrees and -1 when an element
    // was lost, repeated or misread.
    state.counters["elements"] =
        static_cast<double>(sum == int64_t{kElements} * (kElements - 1) / 2 ? kElements : -1);
}
BENCHMARK(BM_expr_list_walk)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reads each value through the same library call as the list walk, so the two differ only in how
// they step to the next element.
void BM_vector_walk(benchmark::State& state)
{
    Operands& o = operands();
    std::vector<covrexExprT> v = o.nodes;
    for (auto _ : state) {
        int64_t sum = 0;
        for (covrexExprT e : v)
            sum += covrex_GetExprIntValue(o.db, e);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_vector_walk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // In each row the library's benchmark comes before its container counterpart, and the
    // "/iterations:3" endings must follow the Iterations(3) settings above.
    return RunWithRatios(
        argc, argv, "sparse crosses and expression lists / std containers",
        {
            {"UnsparseCross 262,144 bins / vector", "BM_unsparse_cross/iterations:3",
             "BM_vector_combinations/iterations:3"},
            {"walk of implied bins / vector", "BM_walk_implied/iterations:3", "BM_walk_vector/iterations:3"},
            {"ExprAppend 10^5 / push_back", "BM_expr_list_build/iterations:3",
             "BM_vector_build/iterations:3"},
            {"NextSubExpr walk 10^5 / vector", "BM_expr_list_walk/iterations:3",
             "BM_vector_walk/iterations:3"},
        });
}

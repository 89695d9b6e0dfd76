// The coverage summary and the walk with a callback against flat loops:
//  - the database summary (covrex_CalcCoverageSummary) over 10^6 and 10^7 statement bins
//    (COVREX_BENCH_SCALE=0 drops the 10^7 case) against counting covered entries of a
//    std::vector of the same counts;
//  - a covrex_CallBack walk that adds up the cover indexes against a loop over the vector;
//  - as a peer tool, the simulator's coverage tool merging two files of 10^6 points each
//    (when verilator_coverage is installed) against our summary of the same 2 x 10^6 bins.
// The ratios print after the table; below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"

namespace {

/// A database of n statement bins spread over 1000 instances (every third bin hit).
covrexT makeDb(int64_t n)
{
    // Set-up for the timed loops. The callers build the database before they enter the state loop,
    // so the time spent creating scopes and bins is left out of the figures.
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    covrexScope* unit = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    // Integer division drops a remainder, so n should be a multiple of 1000. 1'000'000 gives 1000
    // bins per instance, 2'000'000 gives 2000, and an n below 1000 gives instances with no bins at
    // all.
    int64_t perInstance = n / 1000;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "i" + std::to_string(i);
        covrexScope* in =
            covrex_CreateInstance(db, nullptr, name.c_str(), nullptr, 1, 0, COVREX_INSTANCE, unit, 0);
        // The builder call in the inner loop receives only the database and the template, so the
        // instance that is to own the bins is handed over through currentScope. Without this step
        // the bins would not be tied to the instance just created.
        db->currentScope = in;
        for (int64_t k = 0; k < perInstance; ++k) {
            covrexItemTemplate t{};
            t.data.type = COVREX_STMTBIN;
            t.data.flags = COVREX_FLAG_IS_64BIT;
            // Bins 0, 3, 6 and so on get count 1. With 1000 bins per instance that makes 334 hits
            // each, or 334,000 covered out of 10^6.
            t.data.data.int64 = k % 3 == 0 ? 1 : 0;
            // The line number runs from 1 to perInstance, so no two bins of one instance share a
            // source line.
            t.src = covrexSourceInfoT{{-1, 1}, static_cast<int32_t>(k + 1), 1};
            t.stmtNumber = 1;
            covrexi_build_cover_item(db, &t);
        }
    }
    // Clears the cursor left on the last instance, so the callers get a database with no current
    // scope.
    db->currentScope = nullptr;
    covrexSummaryT rec{};
    // A database of the wrong size would make the ratios meaningless, so the process stops here
    // when the summary fails or when entry 5, the one read for the statement bins, does not hold
    // perInstance * 1000 items. As a side effect, the first summary of each database happens
    // before timing starts.
    if (covrex_CalcCoverageSummary(db, nullptr, 1, &rec, nullptr) != 0 ||
        rec.cat[5].numItems != static_cast<int32_t>(perInstance * 1000)) {
        std::fprintf(stderr, "coverage_stats: the database was not built (%d bins)\n", rec.cat[5].numItems);
        std::exit(1);
    }
    return db;
}

std::vector<int32_t> makeVector(int64_t n)
{
    // The hit pattern restarts after each 1000 entries, as it does at each instance of the 10^6
    // database. Entry 999 is hit (999 % 3 == 0) and so is entry 1000 (0 % 3 == 0), which gives the
    // same 334,000 covered entries.
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        v[static_cast<size_t>(k)] = (k % 1000) % 3 == 0 ? 1 : 0;
    return v;
}

void BM_summary(benchmark::State& state)
{
    covrexT db = makeDb(state.range(0));
    for (auto _ : state) {
        covrexSummaryT rec{};
        covrex_CalcCoverageSummary(db, nullptr, 1, &rec, nullptr);
        // Keeps the compiler from dropping a result that nothing else reads. The other loops here
        // do the same with theirs.
        benchmark::DoNotOptimize(rec.cat[5].numCovered);
    }
    covrex_Close(db);
}

void BM_vector_summary(benchmark::State& state)
{
    std::vector<int32_t> v = makeVector(state.range(0));
    for (auto _ : state) {
        uint64_t covered = 0, total = 0;
        for (int32_t c : v) {
            ++total;
            covered += c > 0 ? 1 : 0;
        }
        // 334,000 covered of 10^6 gives 33.4. An empty vector counts as 100 percent, which also
        // avoids dividing by zero.
        double pct = total ? covered * 100.0 / static_cast<double>(total) : 100.0;
        benchmark::DoNotOptimize(pct);
    }
}

// The user data must point to an int64_t that the caller has set to zero. Calls made for a reason
// other than COVREX_REASON_CVBIN leave the sum as it is.
int addIndex(void* ud, covrexCBDataT* d)
{
    if (d->reason == COVREX_REASON_CVBIN)
        *static_cast<int64_t*>(ud) += d->coverindex;
    return -1;
}

void BM_walk(benchmark::State& state)
{
    covrexT db = makeDb(state.range(0));
    for (auto _ : state) {
        int64_t sum = 0;
        covrex_CallBack(db, nullptr, addIndex, &sum);
        benchmark::DoNotOptimize(sum);
    }
    covrex_Close(db);
}

void BM_vector_walk(benchmark::State& state)
{
    std::vector<int32_t> v = makeVector(state.range(0));
    for (auto _ : state) {
        int64_t sum = 0;
        // i % 1000 is the position inside a run of 1000, the counterpart of a bin's index inside
        // its instance. Each run adds 0 + 1 + ... + 999 = 499,500, so 10^6 entries give
        // 499,500,000.
        for (size_t i = 0; i < v.size(); ++i)
            sum += static_cast<int64_t>(i % 1000);
        benchmark::DoNotOptimize(sum);
    }
}

std::string peerDir()
{
    // The name is kept between calls, so one process makes a single directory. If mkdtemp fails
    // the string stays empty and the next call tries again.
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp overwrites the six X characters in place, which is why the template is a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/coverage_stats_bench_XXXXXX";
        if (const char* made = ::mkdtemp(tmpl))
            dir = made;
    }
    return dir;
}

/// Writes a coverage file of n points (the other simulator's text form).
void writePeerFile(const std::string& path, int64_t n, int salt)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "# SystemC::Coverage-3\n");
    for (int64_t k = 0; k < n; ++k)
        std::fprintf(f,
                     "C '\001f\002top.v\001l\002%lld\001n\0021\001page\002v_line/top\001o\002block"
                     "\001h\002top.i%lld' %lld\n",
                     static_cast<long long>(k % 100000), static_cast<long long>(k / 100000),
                     static_cast<long long>((k + salt) % 3 == 0 ? 1 : 0));
    std::fclose(f);
}

bool havePeer()
{
    // The shell is started once and the answer kept in a static. Exit status 0 from the version
    // query counts as installed.
    static int have = std::system("verilator_coverage --version >/dev/null 2>&1") == 0 ? 1 : 0;
    return have != 0;
}

void BM_peer_merge(benchmark::State& state)
{
    if (!havePeer()) {
        state.SkipWithError("verilator_coverage is not installed");
        return;
    }
    std::string dir = peerDir();
    // Both files list the same 10^6 point names with different hits, so the tool has to match the
    // points up, not just append one file to the other. Writing them is not timed, but the start
    // of the shell and of the tool is part of each timed run.
    writePeerFile(dir + "/a.dat", 1'000'000, 0);
    writePeerFile(dir + "/b.dat", 1'000'000, 1);
    std::string cmd =
        "verilator_coverage --write " + dir + "/m.dat " + dir + "/a.dat " + dir + "/b.dat >/dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    // Removes the two inputs and the merged output together, after the timed loop.
    std::string clean = "rm -rf '" + dir + "'";
    (void)std::system(clean.c_str());
}

int64_t scale()
{
    // Only the exact text "0" turns the large case off. An unset variable, an empty one or "2" all
    // give 1.
    const char* s = std::getenv("COVREX_BENCH_SCALE");
    return s && std::string(s) == "0" ? 0 : 1;
}

}  // namespace

// The argument and the iteration count become part of the benchmark's name, here
// BM_summary/1000000/iterations:3. The table in main looks results up by that text, so a change
// here needs the same change there.
BENCHMARK(BM_summary)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vector_summary)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vector_walk)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
// Our summary of 2 x 10^6 bins against the peer merging two files of 10^6 points.
BENCHMARK(BM_summary)->Arg(2'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_merge)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Registered at run time, not with the macro, because the environment variable decides whether
    // these two exist.
    if (scale() != 0) {
        benchmark::RegisterBenchmark("BM_summary_10M",
                                     [](benchmark::State& st) {
                                         // The 10^7 bins are built inside the lambda, so a run
                                         // that filters this benchmark out does not pay for them.
                                         covrexT db = makeDb(10'000'000);
                                         for (auto _ : st) {
                                             covrexSummaryT rec{};
                                             covrex_CalcCoverageSummary(db, nullptr, 1, &rec, nullptr);
                                             benchmark::DoNotOptimize(rec.cat[5].numCovered);
                                         }
                                         covrex_Close(db);
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_vector_summary_10M",
                                     [](benchmark::State& st) {
                                         std::vector<int32_t> v = makeVector(10'000'000);
                                         for (auto _ : st) {
                                             // Counts the covered entries only, with no total and
                                             // no percentage.
                                             uint64_t covered = 0;
                                             for (int32_t c : v)
                                                 covered += c > 0 ? 1 : 0;
                                             benchmark::DoNotOptimize(covered);
                                         }
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // Each row holds a label, the name of our benchmark and the name of its peer, in that order,
    // since the ratio is ours divided by the peer's. The names must match the registered ones to
    // the letter.
    return RunWithRatios(argc, argv, "coverage summary / peer",
                         {
                             {"summary of 10^6 bins vs vector count", "BM_summary/1000000/iterations:3",
                              "BM_vector_summary/1000000/iterations:3"},
                             {"callback walk of 10^6 bins vs vector loop", "BM_walk/1000000/iterations:3",
                              "BM_vector_walk/1000000/iterations:3"},
                             {"summary of 10^7 bins vs vector count", "BM_summary_10M/iterations:1",
                              "BM_vector_summary_10M/iterations:1"},
                             {"summary of 2 x 10^6 bins vs peer merge of 2 x 10^6 points",
                              "BM_summary/2000000/iterations:1", "BM_peer_merge/iterations:1"},
                         });
}

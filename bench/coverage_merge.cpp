// Merging many one-test coverage databases, the users' big job: 10, 100, 1,000 and 5,000
// databases of the sample design (about 10^4 items each, made once by `covtool
// make-tests`) merged at levels 1 and 2, against the peer of a plain streaming read of the
// same inputs (reading without merging). Each run happens in a child process so that its
// peak resident memory (getrusage of the child) is its own; the counters give the time
// per input and the peak memory in MiB, the ratio lines the merge time over the read time.
// COVREX_MERGE_MAX caps the largest count (default 5000); COVREX_MERGE_DIR keeps the inputs
// between runs (default a folder under /tmp made on first use).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_program.h"
#include "bench_child.h"
#include "bench_ratio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_token_io.h"

namespace {

const int kCounts[] = {10, 100, 1000, 5000};

int maxCount()
{
    const char* v = std::getenv("COVREX_MERGE_MAX");
    const long n = v ? std::atol(v) : 5000;
    return n > 0 ? static_cast<int>(n) : 5000;
}

/// The folder of inputs t0.cdb ... (made once, as many as the largest count needs).
const std::string& inputDir()
{
    static std::string dir = [] {
        const char* env = std::getenv("COVREX_MERGE_DIR");
        std::string d = env ? env : "/tmp/covrex_merge_bench";
        int need = 0;
        for (int n : kCounts)
            if (n <= maxCount())
                need = n;
        const std::string last = d + "/t" + std::to_string(need - 1) + ".cdb";
        if (need > 0 && !std::filesystem::exists(last)) {
            const std::string covtool = (benchprog::exeDir().parent_path() / "covtool").string();
            const std::string cmd =
                "'" + covtool + "' make-tests '" + d + "' " + std::to_string(need) + " --seed 11";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "coverage_merge: '%s' failed\n", cmd.c_str());
        }
        return d;
    }();
    return dir;
}

std::vector<std::string> inputs(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(inputDir() + "/t" + std::to_string(i) + ".cdb");
    return out;
}

int noop(void*, covrexCBDataT*) { return -1; }

/// Runs work in a child; its wall time and peak resident KiB. False when it failed.
using benchchild::inChild;

bool mergeAll(const std::vector<std::string>& files, int level)
{
    covrexT out = covrex_OpenV(nullptr, COVREX_API_VERSION);
    if (!out)
        return false;
    MergeLevel ml;
    covrexi_set_merge_level(&ml, out, level, 0, &files);
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i) {
        MergeFileOptions o;
        o.out_db = out;
        o.input_path = files[i].c_str();
        o.level = &ml;
        o.first_input = i == 0;
        ok = covrexi_merge_file(o) == 0 && ok;
    }
    return ok;
}

bool readAll(const std::vector<std::string>& files)
{
    bool ok = true;
    for (const std::string& f : files)
        ok = covrex_OpenReadStreamV(f.c_str(), noop, nullptr, COVREX_API_VERSION) == 0 && ok;
    return ok;
}

void report(benchmark::State& state, int n, double seconds, long peakKiB)
{
    state.SetIterationTime(seconds);
    state.counters["per_input_ms"] = seconds * 1000.0 / n;
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_Merge(benchmark::State& state, int n, int level)
{
    const std::vector<std::string> files = inputs(n);
    for (auto _ : state) {
        double s = 0;
        long peak = 0;
        if (!inChild([&] { return mergeAll(files, level); }, &s, &peak)) {
            state.SkipWithError("merge failed");
            break;
        }
        report(state, n, s, peak);
    }
}

void BM_Read(benchmark::State& state, int n)
{
    const std::vector<std::string> files = inputs(n);
    for (auto _ : state) {
        double s = 0;
        long peak = 0;
        if (!inChild([&] { return readAll(files); }, &s, &peak)) {
            state.SkipWithError("read failed");
            break;
        }
        report(state, n, s, peak);
    }
}

std::vector<RatioPair> registerAll()
{
    std::vector<RatioPair> pairs;
    for (int n : kCounts) {
        if (n > maxCount())
            break;
        const std::string sn = std::to_string(n);
        const std::string read = "read/" + sn;
        benchmark::RegisterBenchmark(read.c_str(), BM_Read, n)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        for (int level : {1, 2}) {
            const std::string name = "merge_level" + std::to_string(level) + "/" + sn;
            benchmark::RegisterBenchmark(name.c_str(), BM_Merge, n, level)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            pairs.push_back({"level " + std::to_string(level) + ", " + sn + " inputs vs read",
                             name + "/iterations:1/manual_time", read + "/iterations:1/manual_time"});
        }
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<RatioPair> pairs = registerAll();
    return RunWithRatios(argc, argv, "Merge time over a plain streaming read of the same inputs", pairs);
}

// The optimize copy of a large log against a plain `cp` of the same file. The set-up
// writes a log of 10^7 value changes (ZVX_OPTIMIZE_CHANGES overrides the count) through
// the writer calls: 1,000 registers of 1, 8, 32 and 100 bits, compressed. The copy moves
// the data blocks as they are, so it should stay within a small factor of the plain
// copy; the ratios are printed after the table (the compressed copy expands and
// compresses every block again, the stored one only expands them).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/writer/zvx_optimize.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Measures copying one generated log file, with main doing the set-up and clean-up outside the
// timed code. It calls makeSource once to write the log into a new temporary directory, and
// records the outcome in the single Fixture that fixture() hands out. Both benchmarks read the
// paths from there and skip with an error unless ok is set. Afterwards main looks up the timings
// by their full benchmark names, prints the ratios and removes the directory.
struct Fixture {
    std::string dir, src, out, plain;
    int64_t changes = 0;
    int64_t bytes = 0;
    bool ok = false;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// A xorshift generator that updates the caller's state in place. The state must not be zero, since
// zero would only ever produce zero. With the fixed seed used below, each run writes the same
// changes.
uint64_t next(uint64_t& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

bool makeSource(Fixture& f)
{
    char tmpl[] = "/tmp/bench_zvx_optimize.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    // Stored before anything else can fail, so that main can remove the directory even when
    // makeSource returns false.
    f.dir = tmpl;
    f.src = f.dir + "/src.zvx";
    f.out = f.dir + "/out.zvx";
    f.plain = f.dir + "/plain.zvx";
    const char* env = std::getenv("ZVX_OPTIMIZE_CHANGES");
    // Text that is not a number gives 0, and the log then holds only the initial values.
    const int64_t total = env ? std::atoll(env) : 10000000;
    ZvxWrtFile* w = zvxWrtFileCreate(f.src.c_str(), 9, 1);
    if (!w)
        return false;
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w), 20, "top", "work", "top", nullptr);
    const int widths[] = {1, 8, 32, 100};
    std::vector<ZvxObj*> sigs;
    std::vector<int> width;
    for (int i = 0; i < 1000; ++i) {
        const int wd = widths[i % 4];
        const std::string name = "s" + std::to_string(i);
        sigs.push_back(zvxWrtCreateVerilogSignal(top, name.c_str(), zvxWrtTypeReg(w, wd - 1, 0), nullptr));
        width.push_back(wd);
    }
    // Values are passed as pairs of words, one pair for each 32 bits. The widest signal, 100 bits,
    // needs (100 + 31) / 32 = 4 pairs, hence 8 words.
    std::vector<uint32_t> words(8, 0);
    for (ZvxObj* s : sigs)
        zvxWrtRegLogValue(s, 1, words.data());
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    int64_t t = 0;
    // The inner loop advances n, 100 changes to a time step, and stops early at the total: 250
    // changes take steps of 100, 100 and 50 and end at time 3.
    for (int64_t n = 0; n < total;) {
        zvxTimeAdvance(w, ++t, 0);
        for (int k = 0; k < 100 && n < total; ++k, ++n) {
            const size_t i = next(seed) % sigs.size();
            for (int j = 0; j < (width[i] + 31) / 32; ++j) {
                words[2 * j] = static_cast<uint32_t>(next(seed));
                // The second word of each pair stays 0, so only the first one carries random bits.
                words[2 * j + 1] = 0;
            }
            zvxWrtRegLogValue(sigs[i], 0, words.data());
        }
    }
    // The file must be closed before its size is taken, or data still waiting to be written would
    // be missing from it.
    if (zvxWrtFileClose(w, t) != 0)
        return false;
    struct stat st {};
    if (stat(f.src.c_str(), &st) != 0)
        return false;
    f.changes = total;
    f.bytes = st.st_size;
    return true;
}

// state.range(0): the copy's flags (compressed again, or stored).
void BM_OptimizeCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no source log");
        return;
    }
    for (auto _ : state) {
        ZvxFile* in = zvxFileOpen(f.src.c_str(), "in");
        // A failed open skips the copy, and a failed copy still closes the input before leaving.
        // Opening and closing are part of the measured time.
        if (!in || zvxWrtOptimizeCopy(in, f.out.c_str(), static_cast<uint32_t>(state.range(0))) != 0) {
            state.SkipWithError("optimize copy failed");
            if (in)
                zvxFileClose(in);
            return;
        }
        zvxFileClose(in);
    }
    state.counters["changes"] = static_cast<double>(f.changes);
    state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
}

void BM_PlainCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no source log");
        return;
    }
    // The command runs through the shell, so the time includes starting the shell and cp.
    const std::string cmd = "cp '" + f.src + "' '" + f.plain + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
}

BENCHMARK(BM_OptimizeCopy)
    ->Arg(ZVX_OPT_COMPRESS)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
// Real time is needed because cp works in a child process, whose CPU time is not charged to this
// thread. One iteration is one whole copy, repeated three times.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Fixture& f = fixture();
    f.ok = makeSource(f);
    if (f.ok)
        std::printf("source log: %lld changes, %lld bytes\n", static_cast<long long>(f.changes),
                    static_cast<long long>(f.bytes));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings must equal the names the library builds from the registrations, including the
    // iterations, repeats and real_time parts. In the compressed entry below, 4096 is the value of
    // ZVX_OPT_COMPRESS, as the argument appears in the name as a number.
    const std::string cp = "BM_PlainCopy/iterations:1/repeats:3/real_time";
    reporter.PrintRatios(
        "Optimize copy against cp",
        {{"optimize copy, compressed / cp", "BM_OptimizeCopy/4096/iterations:1/repeats:3/real_time", cp},
         {"optimize copy, stored / cp", "BM_OptimizeCopy/0/iterations:1/repeats:3/real_time", cp}});
    // The name is empty if the directory could not be made, and then there is nothing to remove.
    if (!f.dir.empty()) {
        const std::string rm = "rm -rf '" + f.dir + "'";
        if (std::system(rm.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", f.dir.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

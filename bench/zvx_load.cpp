// The symbol loader on a generated design of 1,000 regions of 1,000 signals each (three
// shared types): the open of the file with its whole tree, time and memory per symbol; in
// the same run fst2vcd reads the same hierarchy (a VCD of one time step converted by
// vcd2fst) to /dev/null, and the ratio of the two is printed.
#include "bench_ratio.h"

#include "../tests/zvx/format/zvx_load_fixture.h"
#include "types/time_text.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_load.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zvxfix;

namespace {

// Writes one design of a million signals in two formats and times reading each back. main creates
// a scratch folder, stores it in g_dir and registers the symbol loader before writeZvx and
// writeFst fill the folder; both benchmarks then find their input through g_dir. The ZVX side
// opens the file in this process, while the FST side starts fst2vcd through the shell, so its time
// includes starting the process.
constexpr int kRegions = 1000;
constexpr int kSignals = 1000;

std::string g_dir;
std::string zvxPath() { return g_dir + "/design.zvx"; }
std::string fstPath() { return g_dir + "/design.fst"; }

// The TOC in blocks cut between regions (a block must fit the reader's buffer).
void writeZvx()
{
    Header h;
    h.version = 172;
    h.typeCount = 4;
    // Signal numbers run from 1 to 1,000,000, so this is one more than the highest.
    h.numSigs = kRegions * kSignals + 1;
    h.declCount = 0;
    h.numFiles = 1;
    Image img;
    img.version = 172;
    img.setHeader(h);
    Chain toc(img, 0);
    Chain d(img, 1);
    // Written ahead of the table of contents because channelToken below needs this chain's start.
    d.block(pattern(64, 1, true));
    Toc t(172);
    channelToken(t.s, 172, 1, 1, 0x22000, d.start);
    t.region("", 11).integerType(1).regType(2, 7, 0).regType(3, 31, 0);
    int32_t an = 1;
    for (int r = 0; r < kRegions; ++r) {
        t.module("m" + std::to_string(r));
        for (int s = 0; s < kSignals; ++s)
            t.signal("s" + std::to_string(s), 1 + s % 3, an++, 1);
        t.end();
        // Checked only after a module is closed, so a block exceeds 100,000 bytes by at most one
        // module's tokens.
        if (t.s.b.size() > 100000) {
            toc.block(t.s.b);
            t.s.b.clear();
        }
    }
    t.end().eos();
    // Writes what is left after the last cut; the closing tokens make sure it is not empty.
    toc.block(t.s.b);
    img.save(zvxPath());
}

void writeFst()
{
    const std::string vcd = g_dir + "/design.vcd";
    FILE* f = std::fopen(vcd.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "$timescale 1ns $end\n$scope module top $end\n");
    long id = 0;
    // Writes n in base 94 with the lowest digit first, using the characters from 33 to 126. The do
    // loop gives 0 one character; 93 is the last single-character code and 94 the first with two.
    auto code = [](long n) {
        std::string c;
        do {
            c.push_back(static_cast<char>('!' + n % 94));
            n /= 94;
        } while (n);
        return c;
    };
    for (int r = 0; r < kRegions; ++r) {
        std::fprintf(f, "$scope module m%d $end\n", r);
        for (int s = 0; s < kSignals; ++s) {
            // Follows the order of types 1 to 3 in writeZvx: integer, 8-bit register, 32-bit
            // register.
            const int width = s % 3 == 0 ? 32 : (s % 3 == 1 ? 8 : 32);
            std::fprintf(f, "$var %s %d %s s%d $end\n", s % 3 == 0 ? "integer" : "reg", width,
                         code(id++).c_str(), s);
        }
        std::fprintf(f, "$upscope $end\n");
    }
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n#0\n");
    for (long i = 0; i < id; ++i)
        std::fprintf(f, "b0 %s\n", code(i).c_str());
    // Closing flushes the buffered text, which vcd2fst needs in full.
    std::fclose(f);
    const std::string cmd = "vcd2fst " + vcd + " " + fstPath() + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "vcd2fst failed\n");
}

void BM_ZvxLoadTree(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        ZvxFile* file = nullptr;
        if (zvxiFileOpen(zvxPath().c_str(), "bench", &file, 2, 0, nullptr) != 0 || !file) {
            state.SkipWithError(zvxLastErrorText());
            return;
        }
        // Taken while the file is still open, so the difference is the heap held by the loaded
        // design. The last iteration's figure is the one reported.
        bytes = mallinfo2().uordblks - before;
        // Destroying the file is inside the timed loop, so the time per symbol covers teardown as
        // well as the open.
        zvxiFileDestroy(file);
        zvxClearError();
        time_text_reset();
    }
    const double symbols = double{kRegions} * kSignals;
    state.counters["bytes_per_symbol"] = static_cast<double>(bytes) / symbols;
    // An inverted rate yields seconds per symbol: 3 iterations in 0.6 s are 5,000,000 symbols per
    // second, or 200 ns each.
    state.counters["ns_per_symbol"] =
        benchmark::Counter(symbols * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Fst2VcdHierarchy(benchmark::State& state)
{
    const std::string cmd = "fst2vcd " + fstPath() + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("fst2vcd failed");
}

BENCHMARK(BM_ZvxLoadTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time is needed because the work happens in a child process, whose CPU time is not charged
// to this one.
BENCHMARK(BM_Fst2VcdHierarchy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/bench_zvx_load_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
    zvxSymbolLoaderRegister();
    writeZvx();
    writeFst();
    // Iterations(3) and UseRealTime() add these suffixes to the benchmark names; changing either
    // means changing the strings here.
    const int rc = RunWithRatios(argc, argv, "1,000 x 1,000 signals: symbol loader / fst2vcd",
                                 {{"open with the tree vs fst2vcd", "BM_ZvxLoadTree/iterations:3/real_time",
                                   "BM_Fst2VcdHierarchy/iterations:3/real_time"}});
    // Setting BENCH_KEEP to any value leaves the generated files in place.
    if (!std::getenv("BENCH_KEEP"))
        std::system(("rm -rf " + g_dir).c_str());
    return rc;
}

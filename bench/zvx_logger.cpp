// The logger on a large design: 10^6 signals in 10^3 regions are declared through the
// writer calls (logger on) and the file is closed, which writes the whole table of
// contents; in the same run vcd2fst converts a VCD that declares the same 10^6 variables
// in the same scopes with one time step. Both report the time and the output size (the
// ZVX file is then almost all table of contents). The same calls with the logger off
// show what the logger itself adds.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_ratio.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_write.h"

namespace {

constexpr int kRegions = 1000;
constexpr int kPerRegion = 1000;

struct Setup {
    std::string dir;
    std::string vcd;
    bool ok = false;
};

// A VCD identifier for variable n (printable characters 33 to 126).
std::string vcdId(int n)
{
    std::string id;
    do {
        id.push_back(static_cast<char>(33 + n % 94));
        n /= 94;
    } while (n > 0);
    return id;
}

const Setup& setup()
{
    static Setup s = [] {
        Setup r;
        char tmpl[] = "/tmp/bench_zvx_logger.XXXXXX";
        if (!mkdtemp(tmpl))
            return r;
        r.dir = tmpl;
        r.vcd = r.dir + "/decl.vcd";
        FILE* f = std::fopen(r.vcd.c_str(), "w");
        if (!f)
            return r;
        std::fputs("$timescale 1ns $end\n$scope module top $end\n", f);
        int n = 0;
        for (int g = 0; g < kRegions; ++g) {
            std::fprintf(f, "$scope module m%d $end\n", g);
            for (int i = 0; i < kPerRegion; ++i, ++n)
                std::fprintf(f, "$var wire 1 %s s%d $end\n", vcdId(n).c_str(), i);
            std::fputs("$upscope $end\n", f);
        }
        std::fputs("$upscope $end\n$enddefinitions $end\n#0\n", f);
        r.ok = std::fclose(f) == 0;
        return r;
    }();
    return s;
}

int64_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// logger 1: the logger is on; 0: the same calls without it (what the writer calls cost
// by themselves, so the difference is the logger's share).
void BM_LoggerDeclareAndClose(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no scratch folder");
        return;
    }
    if (state.range(0))
        zvxLoggerInstall();
    const std::string out = s.dir + "/out.zvx";
    for (auto _ : state) {
        ZvxWrtFile* f = zvxWrtFileCreate(out.c_str(), 6, 1);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        type_desc* bit = zvxWrtTypeNet(f, 0, 0, 0);
        char name[32];
        for (int g = 0; g < kRegions; ++g) {
            std::snprintf(name, sizeof name, "m%d", g);
            ZvxObj* m = zvxWrtCreateRegion(top, 20, name, "work", "m", nullptr);
            for (int i = 0; i < kPerRegion; ++i) {
                std::snprintf(name, sizeof name, "s%d", i);
                zvxWrtCreateVerilogSignal(m, name, bit, nullptr);
            }
        }
        zvxTimeAdvance(f, 0, 0);
        zvxWrtFileClose(f, 0);
    }
    zvxLoggerUninstall();
    state.SetItemsProcessed(state.iterations() * int64_t{kRegions} * kPerRegion);
    state.counters["bytes_out"] = static_cast<double>(fileSize(out));
}
BENCHMARK(BM_LoggerDeclareAndClose)
    ->ArgName("logger")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_Vcd2fstDeclarations(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.ok || std::system("command -v vcd2fst >/dev/null 2>&1") != 0) {
        state.SkipWithError("no VCD or no vcd2fst");
        return;
    }
    const std::string out = s.dir + "/out.fst";
    const std::string cmd = "vcd2fst " + s.vcd + " " + out + " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("vcd2fst failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kRegions} * kPerRegion);
    state.counters["bytes_out"] = static_cast<double>(fileSize(out));
}
BENCHMARK(BM_Vcd2fstDeclarations)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const int rc = RunWithRatios(
        argc, argv, "Logger against vcd2fst",
        {{"declare 10^6 signals and close", "BM_LoggerDeclareAndClose/logger:1/iterations:2/real_time",
          "BM_Vcd2fstDeclarations/iterations:2/real_time"}});
    const Setup& s = setup();
    if (!s.dir.empty())
        std::system(("rm -rf " + s.dir).c_str());
    return rc;
}

// Loading a library's information file of 200,000 design units (100,000 primaries with
// one secondary each, shared option and directory strings as definitions and
// references) against the plainest peer: reading the same file line by line with
// std::getline into a std::unordered_set. The ratio is our load time over the peer's.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>

#include <unistd.h>

#include "libstore/libinfo.h"

namespace {

constexpr int kPrimaries = 100'000;

std::string& directory()
{
    static std::string dir;
    return dir;
}

void makeLibrary()
{
    char tmpl[] = "/tmp/bench_libinfo.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    directory() = tmpl;
    FILE* f = std::fopen((directory() + "/_info").c_str(), "w");
    std::fprintf(f, "m255\nK4\nz0\ncKestrow\nZ0 d/home/user/project/src\n");
    std::fprintf(f, "Z1 o-93 -work work -O4 +acc\n");
    for (int i = 0; i < kPrimaries; ++i) {
        if (i % 4 == 0) {
            std::fprintf(f, "vmod%06d\nFrtl/mod%06d.v\nw17000%05d\nR1\nDwork.pkg%03d\nqfast\n", i, i,
                         i % 100000, i % 1000);
        } else {
            std::fprintf(f,
                         "Eent%06d\nFrtl/ent%06d.vhd\nw17000%05d\nR1\nDieee.std_logic_1164\n"
                         "Dwork.pkg%03d\nArtl\nL%d\n",
                         i, i, i % 100000, i % 1000, 10 + i % 500);
        }
    }
    std::fclose(f);
}

void BM_libinfo_load(benchmark::State& state)
{
    for (auto _ : state) {
        LibInfo* lib = libinfoLoadLibrary(directory().c_str(), 0);
        if (!lib) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(lib->firstPrimary);
    }
    libinfoFreeAll();
}

void BM_getline_set(benchmark::State& state)
{
    for (auto _ : state) {
        std::ifstream in(directory() + "/_info");
        std::unordered_set<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.insert(line);
        benchmark::DoNotOptimize(lines.size());
    }
}

BENCHMARK(BM_libinfo_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getline_set)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    makeLibrary();
    int r = RunWithRatios(argc, argv, "libinfo load / getline into unordered_set, 200,000 units",
                          {{"load", "BM_libinfo_load", "BM_getline_set"}});
    libinfoShutdown();
    std::system(("rm -rf '" + directory() + "'").c_str());
    return r;
}

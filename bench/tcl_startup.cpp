// Cost of the Tcl start-up: an interpreter initialised from the mounted script archive
// against one initialised from the plain Tcl tree on disk, and the archive mount against
// reading the archive file whole. Run from the build tree (needs <build>/tcl.fs).
#include "base/install_root.h"
#include "base/tcl_startup.h"
#include "base/trofs.h"
#include "platform/env.h"

#include <benchmark/benchmark.h>
#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build tree: the benchmark lives in <build>/bench.
std::string build_dir()
{
    // The first parent_path drops the program name, the second the bench folder: /b/bench/prog
    // gives /b. With no known path the current folder is used.
    const char* exe = exe_module_path();
    return exe ? fs::path(exe).parent_path().parent_path().string() : ".";
}

// Has to stay above kArchive: constants in one source file are initialised in order of definition,
// and the archive path is built from this one.
const std::string kBuild = build_dir();
const std::string kArchive = kBuild + "/tcl.fs";

// The start-up as a program in <build>/bin would run it: mounts the archive.
bool started()
{
    // The static runs the start-up once and remembers the outcome, failure included, so every
    // benchmark can call this first at no further cost.
    static const bool ok = [] {
        if (!fs::exists(kArchive))
            return false;
        tcl_startup_init((kBuild + "/bin/bench_tcl_startup").c_str());
        return tcl_home_dir() != nullptr;
    }();
    return ok;
}

// Returns the seconds for creating, initialising and deleting one interpreter. KESTROW_TCL is set
// before the clock starts and stays set afterwards, so callers that switch trees have to put it
// back.
double init_interp_seconds(const char* tree)
{
    plat_env_set("KESTROW_TCL", tree);
    const auto t0 = std::chrono::steady_clock::now();
    Tcl_Interp* interp = Tcl_CreateInterp();
    tcl_init_interp(interp);
    Tcl_DeleteInterp(interp);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InterpFromArchive(benchmark::State& state)
{
    if (!started())
        return state.SkipWithError("tcl.fs not built");
    // A copy of the text, so the loop does not depend on the returned pointer while it keeps
    // setting the variable.
    const std::string tree = tcl_home_dir();
    // The reported time is the library's own measurement of the loop, so it also covers setting
    // the variable; the returned seconds matter only to BM_Ratios.
    for (auto _ : state)
        benchmark::DoNotOptimize(init_interp_seconds(tree.c_str()));
}
BENCHMARK(BM_InterpFromArchive)->Unit(benchmark::kMicrosecond);

void BM_InterpFromTree(benchmark::State& state)
{
    if (!started())
        return state.SkipWithError("tcl.fs not built");
    const std::string tree = kBuild + "/tcl";
    for (auto _ : state)
        benchmark::DoNotOptimize(init_interp_seconds(tree.c_str()));
    // Points the variable back at the archive tree for whatever runs next.
    plat_env_set("KESTROW_TCL", tcl_home_dir());
}
BENCHMARK(BM_InterpFromTree)->Unit(benchmark::kMicrosecond);

// Mounting and unmounting are timed together. The unmount also frees the mount point for the next
// call, which uses the same name.
double mount_seconds()
{
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    trofs_mount(kArchive.c_str(), "/qzttcl_bench", &error);
    trofs_unmount("/qzttcl_bench", &error);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The time includes asking for the file size and allocating and zeroing the buffer, not just the
// read.
double read_whole_seconds()
{
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<char> bytes(size_t(fs::file_size(kArchive)));
    if (FILE* f = fopen(kArchive.c_str(), "rb")) {
        benchmark::DoNotOptimize(fread(bytes.data(), 1, bytes.size(), f));
        fclose(f);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MountArchive(benchmark::State& state)
{
    if (!started())
        return state.SkipWithError("tcl.fs not built");
    for (auto _ : state)
        benchmark::DoNotOptimize(mount_seconds());
}
BENCHMARK(BM_MountArchive)->Unit(benchmark::kMicrosecond);

void BM_ReadArchiveWhole(benchmark::State& state)
{
    if (!started())
        return state.SkipWithError("tcl.fs not built");
    for (auto _ : state)
        benchmark::DoNotOptimize(read_whole_seconds());
}
BENCHMARK(BM_ReadArchiveWhole)->Unit(benchmark::kMicrosecond);

// Both pairs measured in one run, reported as ratios.
void BM_Ratios(benchmark::State& state)
{
    if (!started())
        return state.SkipWithError("tcl.fs not built");
    const std::string archive_tree = tcl_home_dir();
    const std::string plain_tree = kBuild + "/tcl";
    constexpr int kRounds = 50;
    double archive = 0, plain = 0, mount = 0, whole = 0;
    for (auto _ : state) {
        // The four measurements alternate within each round, so a drift in machine speed hits both
        // sides of a ratio alike. All sums cover the same number of rounds, so dividing them
        // equals dividing the averages.
        for (int i = 0; i < kRounds; ++i) {
            archive += init_interp_seconds(archive_tree.c_str());
            plain += init_interp_seconds(plain_tree.c_str());
            mount += mount_seconds();
            whole += read_whole_seconds();
        }
    }
    // The last interpreter was started from the plain tree, so the archive tree is restored here.
    plat_env_set("KESTROW_TCL", archive_tree.c_str());
    state.counters["interp archive/tree"] = archive / plain;
    state.counters["mount/read whole"] = mount / whole;
}
// One iteration is enough, as the 50 rounds inside do the averaging.
BENCHMARK(BM_Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// VCD to ZVX conversion with ferrow beside VCD to FST conversion with vcd2fst, on the two
// large dumps of the VCD reader's benchmark (made once by bench_vcdr_read into
// vcdr-cache/ next to the programs), and the dumps back to text with dovlet and fst2vcd,
// all in the same run. Each program runs 3 times on files in the page cache; the summary
// prints the best wall time, MB/s of VCD, peak resident memory, output size and the
// ratios (aims: ferrow at least 2x vcd2fst's throughput with a ZVX no larger than 1.1x
// the FST; dovlet at least 1.5x fst2vcd). Each ZVX's bytes are then broken down by channel
// kind (zvx_size_breakdown.h), so that the size ratio can be read against its causes.
#include "zvx_size_breakdown.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Best {
    double seconds = 0;
    long rssKb = 0;
};

// Best wall time and largest peak memory per (input, tool).
std::map<std::string, std::map<std::string, Best>> g_best;

fs::path exeDir()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command (the last program exec'd in place of the shell) and measures its
// wall time and peak resident memory.
bool measured(const std::string& cmd, double* seconds, long* rssKb)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *rssKb = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Program(benchmark::State& state, std::string input, std::string tool, std::string cmd)
{
    for (auto _ : state) {
        double s = 0;
        long rss = 0;
        const bool ok = measured(cmd, &s, &rss);
        Best& b = g_best[input][tool];
        if (b.seconds == 0 || s < b.seconds)
            b.seconds = s;
        if (rss > b.rssKb)
            b.rssKb = rss;
        state.SetIterationTime(s);
        if (!ok) {
            state.SkipWithError((tool + " failed").c_str());
            break;
        }
    }
}

std::string q(const fs::path& p)
{
    return "'" + p.string() + "'";
}

double fileMb(const fs::path& p)
{
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(n) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = exeDir();
    const fs::path cache = dir / "vcdr-cache";
    const fs::path ferrow = dir.parent_path() / "bin" / "ferrow";
    const fs::path dovlet = dir.parent_path() / "bin" / "dovlet";
    if (!fs::exists(ferrow)) {
        std::fprintf(stderr, "ferrow_convert: %s not built\n", ferrow.c_str());
        return 0;
    }
    // The reader's benchmark makes the inputs (once) before it runs anything.
    if (!fs::exists(cache / "lanes.vcd") || !fs::exists(cache / "real.vcd"))
        std::system((q(dir / "bench_vcdr_read") + " --benchmark_filter=none-at-all >/dev/null").c_str());
    std::vector<std::pair<std::string, fs::path>> inputs;
    for (const char* name : {"lanes", "real"})
        if (fs::exists(cache / (std::string(name) + ".vcd")))
            inputs.emplace_back(name, cache / (std::string(name) + ".vcd"));
    if (inputs.empty()) {
        std::fprintf(stderr, "ferrow_convert: no input VCD (bench_vcdr_read could not make one)\n");
        return 0;
    }
    const bool fst = haveTool("vcd2fst") && haveTool("fst2vcd");
    const bool dump = fs::exists(dovlet);
    for (const auto& [name, vcd] : inputs) {
        const fs::path zvx = cache / (name + ".zvx");
        const fs::path fstFile = cache / (name + ".fst");
        // Page cache first, so the first run is not the one that reads the disk.
        std::system(("cat " + q(vcd) + " >/dev/null").c_str());
        auto add = [&](const std::string& tool, const std::string& cmd) {
            benchmark::RegisterBenchmark((tool + "/" + name).c_str(), BM_Program, name, tool, cmd)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3)
                ->UseManualTime();
        };
        add("ferrow", "exec " + q(ferrow) + " " + q(vcd) + " " + q(zvx) + " 2>/dev/null");
        if (fst)
            add("vcd2fst", "exec vcd2fst " + q(vcd) + " " + q(fstFile) + " >/dev/null 2>&1");
        if (dump)
            add("dovlet", "exec " + q(dovlet) + " " + q(zvx) + " >/dev/null");
        if (fst)
            add("fst2vcd", "exec fst2vcd -f " + q(fstFile) + " -o /dev/null >/dev/null 2>&1");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-6s %-8s %9s %10s %10s %10s\n", "input", "program", "wall s", "VCD MB/s", "peak MB",
                "output MB");
    for (const auto& [name, vcd] : inputs) {
        const double mb = fileMb(vcd);
        auto& best = g_best[name];
        auto rate = [&](const char* tool) {
            auto it = best.find(tool);
            return it == best.end() || it->second.seconds <= 0 ? 0.0 : mb / it->second.seconds;
        };
        for (const char* tool : {"ferrow", "vcd2fst", "dovlet", "fst2vcd"}) {
            auto it = best.find(tool);
            if (it == best.end())
                continue;
            double out = 0;
            if (std::string(tool) == "ferrow")
                out = fileMb(cache / (name + ".zvx"));
            else if (std::string(tool) == "vcd2fst")
                out = fileMb(cache / (name + ".fst"));
            std::printf("%-6s %-8s %9.2f %10.1f %10.1f %10.2f\n", name.c_str(), tool, it->second.seconds,
                        rate(tool), static_cast<double>(it->second.rssKb) / 1024.0, out);
        }
        const double zvxMb = fileMb(cache / (name + ".zvx"));
        const double fstMb = fileMb(cache / (name + ".fst"));
        if (rate("vcd2fst") > 0)
            std::printf("%-6s ferrow / vcd2fst throughput %.2fx (aim 2x), ZVX / FST size %.2fx (aim at most 1.1x)\n",
                        name.c_str(), rate("ferrow") / rate("vcd2fst"), fstMb > 0 ? zvxMb / fstMb : 0.0);
        if (rate("dovlet") > 0 && rate("fst2vcd") > 0)
            std::printf("%-6s dovlet / fst2vcd throughput %.2fx (aim 1.5x)\n", name.c_str(),
                        rate("dovlet") / rate("fst2vcd"));
    }
    for (const auto& [name, vcd] : inputs)
        if (fs::exists(cache / (name + ".zvx")))
            zvxsize::print((name + ".zvx").c_str(), zvxsize::measure((cache / (name + ".zvx")).string()));
    for (const auto& [name, vcd] : inputs) {
        std::remove((cache / (name + ".zvx")).c_str());
        std::remove((cache / (name + ".fst")).c_str());
    }
    return 0;
}

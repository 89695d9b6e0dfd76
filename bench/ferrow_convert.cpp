// VCD to ZVX conversion with ferrow beside VCD to FST conversion with vcd2fst, and the
// logs back to text with dovlet beside fst2vcd, in the same run, on the two large dumps
// of the VCD reader's benchmark (made once by bench_vcdr_read into vcdr-cache/ next to
// the programs) and on an empty dump (the start-up cost).
//
// The programs alternate run by run (the order rotates each round, so no program always
// follows the same one), on files in the page cache. For each program the summary gives
// wall time, user + system time, peak resident memory and output size as min / median /
// max over the runs, and the cores it could use. --cores=1,2,4 pins both programs of a
// pair to the first N cores of this process's affinity mask (taskset), so the 1-, 2- and
// 4-core figures come from one command; without it they get the whole mask.
//
//   bench_ferrow_convert [--runs=N] [--cores=LIST] [--inputs=lanes,real,empty] [--no-dump]
#include "zvx_size_breakdown.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One finished run of one program. outMb stays 0 for the dump programs, which leave no output
// file.
struct Sample {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long rssKb = 0;
    double outMb = 0;
};

// main fills this by position, so the order of the fields matters. Once failed is set, the program
// is skipped for its remaining rounds, and a failed conversion also keeps its dump program from
// starting.
struct Program {
    std::string name;
    std::string cmd;  // without the pinning prefix
    fs::path output;  // empty for a dump to /dev/null
    std::vector<Sample> runs;
    bool failed = false;
};

fs::path exeDir()
{
    // Follows the Linux link to the running program, so the other programs and the cache are found
    // whatever the working directory is. If the link cannot be read, the current directory is
    // used.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

bool haveTool(const char* name)
{
    // The name goes into the shell line without quotes, so it has to be a plain program name, as
    // the two callers pass.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep spaces and other special characters from the shell. The path must not contain
// a single quote itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

double fileMb(const fs::path& p)
{
    // Counts in units of 10^6 bytes. A file that is missing or cannot be read gives 0 instead of
    // an exception.
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(n) / 1e6;
}

// The cores this process may run on, in order.
std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    // On failure the list stays empty. main then takes 0 as the default core count and refuses it
    // with a message.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    // Walks upwards, so the list is sorted. coreList needs that to find neighbouring cores.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cores.push_back(c);
    return cores;
}

// Writes the list in the form that taskset -c takes, with runs of neighbours joined: cores 0, 1, 2
// and 5 become 0-2,5.
std::string coreList(const std::vector<int>& cores)
{
    std::string s;
    for (size_t i = 0; i < cores.size(); ++i) {
        size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1)
            ++j;
        if (!s.empty())
            s += ',';
        s += std::to_string(cores[i]);
        if (j > i)
            s += '-' + std::to_string(cores[j]);
        // Continues after the range just written, with the loop's own ++i making the last step.
        i = j;
    }
    return s;
}

// Runs cmd through /bin/sh (which execs the last program in its place) and measures the
// child: wall time, its processor time and peak memory from wait4.
bool measured(const std::string& cmd, Sample* s)
{
    // Taken before the fork, so the wall time includes starting the shell and, when pinned,
    // taskset.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit leaves the stdio buffers copied
        // from the parent alone, so pending output is not printed twice. The non-zero status makes
        // the parent count the run as failed.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 returns the usage of this one child, so the figures of earlier runs do not mix in.
    // getrusage for children would add them all up.
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    s->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s->cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in kilobytes.
    s->rssKb = ru.ru_maxrss;
    // A program ended by a signal counts as failed, like one with a non-zero status. The sample is
    // filled in by then, but the caller drops it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Stat {
    double min = 0, median = 0, max = 0;
};

// The field argument picks the number to summarise from a sample, so one function serves wall
// time, processor time, memory and size.
template <class F>
Stat stat(const std::vector<Sample>& runs, F field)
{
    std::vector<double> v;
    for (const Sample& s : runs)
        v.push_back(field(s));
    Stat r;
    // No runs gives three zeros, which the callers that divide have to check for.
    if (v.empty())
        return r;
    std::sort(v.begin(), v.end());
    r.min = v.front();
    r.max = v.back();
    // Five runs take the third sorted value, v[2]. Six take the mean of v[2] and v[3].
    r.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return r;
}

std::string mmm(const Stat& s, const char* fmt)
{
    // The format must take exactly one double. Text longer than 31 characters would be cut, not
    // written past the buffer.
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, fmt, s.min);
    std::snprintf(b, sizeof b, fmt, s.median);
    std::snprintf(c, sizeof c, fmt, s.max);
    return std::string(a) + "/" + b + "/" + c;
}

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    size_t at = 0;
    // The <= lets the last name, which has no comma after it, go through the same steps. Empty
    // parts are dropped, so "1,,2" gives 1 and 2, and an empty string gives an empty list.
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos)
            comma = s.size();
        if (comma > at)
            out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

int usage(FILE* to)
{
    std::fprintf(to,
                 "usage: bench_ferrow_convert [--runs=N] [--cores=LIST] [--inputs=NAMES] [--no-dump]\n"
                 "  --runs=N        runs of each program per input and core count (default 5, at least 5)\n"
                 "  --cores=LIST    core counts to pin both programs to, e.g. 1,2,4 (default: all allowed)\n"
                 "  --inputs=NAMES  any of lanes, real, empty (default: all three)\n"
                 "  --no-dump       convert only; leave dovlet and fst2vcd out\n");
    // The return value is the exit status: 0 when help was asked for, 2 after a wrong option.
    return to == stdout ? 0 : 2;
}

// Runs each program of a group once per round, rotating the order each round.
void alternate(std::vector<Program*>& group, int runs, const std::string& pin)
{
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < group.size(); ++k) {
            // With two programs A and B, round 0 runs A, B and round 1 runs B, A, so neither gains
            // from a fixed place in the order.
            Program* p = group[(k + static_cast<size_t>(r)) % group.size()];
            if (p->failed)
                continue;
            Sample s;
            // A failed run gives no sample, but samples from earlier rounds are kept and still
            // show up in the table.
            if (!measured(pin + p->cmd, &s)) {
                std::fprintf(stderr, "ferrow_convert: %s failed: %s\n", p->name.c_str(), p->cmd.c_str());
                p->failed = true;
                continue;
            }
            // Read right after the run, before the next round writes the same file again.
            if (!p->output.empty())
                s.outMb = fileMb(p->output);
            p->runs.push_back(s);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::vector<int> coreCounts;
    std::vector<std::string> wanted = {"lanes", "real", "empty"};
    bool withDump = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help")
            return usage(stdout);
        // rfind with position 0 tests whether the argument starts with the prefix. The + 7 below
        // skips the length of "--runs=".
        if (a.rfind("--runs=", 0) == 0) {
            runs = std::atoi(a.c_str() + 7);
        } else if (a.rfind("--cores=", 0) == 0) {
            // Text that is not a number becomes 0 here and is refused when that core count has its
            // turn.
            for (const std::string& n : split(a.substr(8)))
                coreCounts.push_back(std::atoi(n.c_str()));
        } else if (a.rfind("--inputs=", 0) == 0) {
            wanted = split(a.substr(9));
        } else if (a == "--no-dump") {
            withDump = false;
        } else if (a.rfind("--benchmark", 0) == 0) {
            // Accepted and ignored, so the bench runner's usual flags do no harm.
        } else {
            std::fprintf(stderr, "bench_ferrow_convert: unknown option '%s'\n", a.c_str());
            return usage(stderr);
        }
    }
    // Also catches a --runs value that is not a number, which atoi turned into 0.
    if (runs < 5) {
        std::fprintf(stderr, "bench_ferrow_convert: --runs must be at least 5\n");
        return 2;
    }

    const fs::path dir = exeDir();
    const fs::path cache = dir / "vcdr-cache";
    // Expects the programs under test in a bin directory next to the one that holds this
    // benchmark.
    const fs::path ferrow = dir.parent_path() / "bin" / "ferrow";
    const fs::path dovlet = dir.parent_path() / "bin" / "dovlet";
    if (!fs::exists(ferrow)) {
        std::fprintf(stderr, "ferrow_convert: %s not built\n", ferrow.c_str());
        // A missing program is reported but ends with status 0, so a partial build does not fail
        // the whole benchmark run.
        return 0;
    }
    const bool wantBig =
        std::count(wanted.begin(), wanted.end(), "lanes") || std::count(wanted.begin(), wanted.end(), "real");
    // The reader's benchmark makes the large inputs (once) before it runs anything.
    if (wantBig && (!fs::exists(cache / "lanes.vcd") || !fs::exists(cache / "real.vcd")))
        std::system((q(dir / "bench_vcdr_read") + " --benchmark_filter=none-at-all >/dev/null").c_str());
    // Needed when only the empty input is wanted and nothing has made the directory yet. One that
    // already exists is not an error.
    std::error_code ec;
    fs::create_directories(cache, ec);
    // A minimal dump with one scope, a single one-bit wire and one value at time 0, so nearly all
    // of the time is start-up.
    if (std::count(wanted.begin(), wanted.end(), "empty")) {
        std::ofstream(cache / "empty.vcd") << "$timescale 1ns $end\n$scope module top $end\n"
                                              "$var wire 1 ! a $end\n$upscope $end\n"
                                              "$enddefinitions $end\n#0\n0!\n";
    }
    // Keeps the requested order and drops a name that has no file in the cache, such as a misspelt
    // one.
    std::vector<std::pair<std::string, fs::path>> inputs;
    for (const std::string& name : wanted)
        if (fs::exists(cache / (name + ".vcd")))
            inputs.emplace_back(name, cache / (name + ".vcd"));
    if (inputs.empty()) {
        std::fprintf(stderr, "ferrow_convert: no input VCD (bench_vcdr_read could not make one)\n");
        return 0;
    }
    // Both FST tools must be present. With only one of them installed, neither is run.
    const bool fst = haveTool("vcd2fst") && haveTool("fst2vcd");
    // Also governs fst2vcd further down, so without dovlet no dump is measured.
    const bool dump = withDump && fs::exists(dovlet);
    const std::vector<int> allowed = allowedCores();
    if (coreCounts.empty())
        coreCounts.push_back(static_cast<int>(allowed.size()));

    std::printf(
        "ferrow_convert: nproc %ld, affinity %s (%zu cores), %d runs per program, "
        "order rotating each round\n",
        sysconf(_SC_NPROCESSORS_ONLN), coreList(allowed).c_str(), allowed.size(), runs);
    std::printf(
        "figures are min/median/max; cpu = user + system seconds; cores = what the "
        "program could use\n");
    for (int n : coreCounts) {
        // Each count is checked when its turn comes, so the counts before it in the list have
        // already been measured and printed.
        if (n < 1 || n > static_cast<int>(allowed.size())) {
            std::fprintf(stderr, "ferrow_convert: cannot pin to %d cores (%zu allowed)\n", n, allowed.size());
            return 2;
        }
        const std::vector<int> use(allowed.begin(), allowed.begin() + n);
        // exec lets the program take the shell's place, so wait4 measures the program itself. With
        // cores 0 to 3 allowed, --cores=2 gives "exec taskset -c 0-1 ". Pinning is left out only
        // when a single count covers the whole mask.
        const std::string pin = n == static_cast<int>(allowed.size()) && coreCounts.size() == 1
                                    ? std::string("exec ")
                                    : "exec taskset -c " + coreList(use) + " ";
        std::printf("\n== %d core%s (%s)\n", n, n == 1 ? "" : "s", coreList(use).c_str());
        std::printf("%-6s %-8s %20s %20s %20s %10s\n", "input", "program", "wall s", "cpu s", "peak MB",
                    "output MB");
        for (const auto& [name, vcd] : inputs) {
            const fs::path zvx = cache / (name + ".zvx");
            const fs::path fstFile = cache / (name + ".fst");
            // Reads the input once beforehand, so the first program to run does not pay for the
            // disk alone.
            std::system(("cat " + q(vcd) + " >/dev/null").c_str());  // page cache first
            Program fw{
                "ferrow", q(ferrow) + " " + q(vcd) + " " + q(zvx) + " >/dev/null 2>&1", zvx, {}, false};
            Program v2f{
                "vcd2fst", "vcd2fst " + q(vcd) + " " + q(fstFile) + " >/dev/null 2>&1", fstFile, {}, false};
            std::vector<Program*> convert = {&fw};
            if (fst)
                convert.push_back(&v2f);
            // The conversions must finish before the dumps, since dovlet and fst2vcd read the
            // files that the last round leaves behind.
            alternate(convert, runs, pin);
            Program dv{"dovlet", q(dovlet) + " " + q(zvx) + " >/dev/null 2>&1", {}, {}, false};
            Program f2v{
                "fst2vcd", "fst2vcd -f " + q(fstFile) + " -o /dev/null >/dev/null 2>&1", {}, {}, false};
            std::vector<Program*> back;
            // A dump is added only if its conversion did not fail, so it does not read a missing
            // or incomplete file.
            if (dump && !fw.failed)
                back.push_back(&dv);
            if (dump && fst && !v2f.failed)
                back.push_back(&f2v);
            alternate(back, runs, pin);
            for (Program* p : {&fw, &v2f, &dv, &f2v}) {
                if (p->runs.empty())
                    continue;
                std::printf(
                    "%-6s %-8s %20s %20s %20s %10.2f\n", name.c_str(), p->name.c_str(),
                    mmm(stat(p->runs, [](const Sample& s) { return s.wall; }), "%.3f").c_str(),
                    mmm(stat(p->runs, [](const Sample& s) { return s.cpu; }), "%.3f").c_str(),
                    mmm(stat(p->runs, [](const Sample& s) { return s.rssKb / 1024.0; }), "%.1f").c_str(),
                    p->output.empty() ? 0.0 : stat(p->runs, [](const Sample& s) { return s.outMb; }).max);
            }
            // Divides the medians, so 1.2 s against 2.4 s prints as 0.50x, and a figure below 1
            // favours the first program. A zero median in the second place prints 0 instead of
            // dividing by it. That can happen with processor times on the empty input.
            auto ratio = [](const Program& a, const Program& b, auto field) {
                const double x = stat(a.runs, field).median, y = stat(b.runs, field).median;
                return y > 0 ? x / y : 0.0;
            };
            auto wall = [](const Sample& s) { return s.wall; };
            auto cpu = [](const Sample& s) { return s.cpu; };
            if (!fw.runs.empty() && !v2f.runs.empty())
                std::printf("%-6s ferrow / vcd2fst (medians): wall %.2fx, cpu %.2fx, size %.2fx\n",
                            name.c_str(), ratio(fw, v2f, wall), ratio(fw, v2f, cpu),
                            stat(v2f.runs, [](const Sample& s) { return s.outMb; }).max > 0
                                ? stat(fw.runs, [](const Sample& s) { return s.outMb; }).max /
                                      stat(v2f.runs, [](const Sample& s) { return s.outMb; }).max
                                : 0.0);
            if (!dv.runs.empty() && !f2v.runs.empty())
                std::printf("%-6s dovlet / fst2vcd (medians): wall %.2fx, cpu %.2fx\n", name.c_str(),
                            ratio(dv, f2v, wall), ratio(dv, f2v, cpu));
        }
    }
    // Has to come before the clean-up, because it opens the ZVX files from the last core count
    // measured. The empty input is left out.
    for (const auto& [name, vcd] : inputs)
        if (name != "empty" && fs::exists(cache / (name + ".zvx")))
            zvxsize::print((name + ".zvx").c_str(), zvxsize::measure((cache / (name + ".zvx")).string()));
    // Removes only what was converted. The large VCD files stay in the cache, so the next run does
    // not have to make them again.
    for (const auto& [name, vcd] : inputs) {
        std::remove((cache / (name + ".zvx")).c_str());
        std::remove((cache / (name + ".fst")).c_str());
    }
    std::remove((cache / "empty.vcd").c_str());
    return 0;
}

// VCD reader throughput on two large real dumps, beside cat, wc -l and vcd2fst on the
// same files in the same run.
//
// The inputs are made once and cached next to the program (vcdr-cache/): a Verilator
// model of a design of our own (hundreds of lanes of 32-bit LFSRs and 16-bit counters,
// a 512-bit flag vector, a 128-bit mix, each LFSR traced under two codes, 1 fs steps,
// times past 2^32; about 200 MB), and an iverilog run with a few signals and a real that
// changes at nearly every one of ~700k time stamps (about 50 MB). The summary prints
// MB/s of each and the reader's ratio to each peer; the aim is at least 4x vcd2fst.
#include "vcd/vcdr.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The 320 lanes get seeds i * 7919 + 1, from 1 to 2526162. None is zero, which matters because an
// XOR feedback register that starts at zero stays there. lfsr_copy repeats lfsr one clock later,
// so a lane adds two busy 32-bit signals and a counter to the dump.
const char* const kLanesSv = R"(
`timescale 1fs/1fs
module lane #(parameter logic [31:0] SEED = 1) (input logic clk);
  logic [31:0] lfsr = SEED;
  logic [31:0] lfsr_copy;
  logic [15:0] count = 16'(SEED);
  always_ff @(posedge clk) begin
    lfsr <= {lfsr[30:0], lfsr[31] ^ lfsr[21] ^ lfsr[1] ^ lfsr[0]};
    lfsr_copy <= lfsr;
    count <= count + 16'd1;
  end
endmodule

module top (input logic clk);
  localparam int N = 320;
  logic [511:0] flags = 512'h1;
  logic [127:0] mix = 128'h0123456789abcdef;
  always_ff @(posedge clk) begin
    flags <= {flags[510:0], flags[511] ^ flags[100]};
    mix <= {mix[126:0], mix[127]} ^ {96'h0, flags[31:0]};
  end
  for (genvar i = 0; i < N; i++) begin : g
    lane #(.SEED(32'(i * 7919 + 1))) u (.clk(clk));
  end
endmodule
)";

// Takes the dump path and a cycle count as arguments. Each cycle is two steps, with the rising
// edge at odd t. The ll suffix makes the time product 64-bit; as an int it would overflow after t
// = 3067. With 6500 cycles the last time is 12999 * 700001 = 9099312999, and times exceed 2^32
// from t = 6136 on.
const char* const kLanesMain = R"(
#include "Vtop.h"
#include "verilated.h"
#include "verilated_vcd_c.h"
int main(int argc, char** argv) {
    Verilated::commandArgs(argc, argv);
    Verilated::traceEverOn(true);
    Vtop top;
    VerilatedVcdC tr;
    top.trace(&tr, 99);
    tr.open(argv[1]);
    const int cycles = std::atoi(argv[2]);
    for (int t = 0; t < 2 * cycles; ++t) {
        top.clk = t & 1;
        top.eval();
        tr.dump(static_cast<uint64_t>(t * 700001ll));
    }
    tr.close();
    top.final();
    return 0;
}
)";

// r and wide change every 1 ns until the finish at 700000 ns, which gives the roughly 700k time
// stamps. r falls back to 0.5 in the same step in which it passes 1000, so it stays bounded. The
// dump name is relative, so the file lands in the directory where vvp runs, and makeIverilogInput
// moves it from there.
const char* const kRealV = R"(
`timescale 1ns/1ps
module top;
  reg clk = 0;
  reg [7:0] cnt = 0;
  reg [31:0] acc = 0;
  reg [63:0] wide = 0;
  real r = 0.5;
  always #1 begin
    r = r * 1.0001 + 0.25;
    wide = wide + 64'd987654321;
    if (r > 1000.0) r = 0.5;
  end
  always #3 clk = ~clk;
  always @(posedge clk) begin cnt <= cnt + 1; acc <= acc + 32'd12345; end
  initial begin
    $dumpfile("real.vcd");
    $dumpvars(0, top);
    #700000 $finish;
  end
endmodule
)";

fs::path cacheDir()
{
    std::error_code ec;
    // The error_code overload reports a failed link read without throwing, and the cache then goes
    // under the current directory. Either way the path is absolute, which the commands below need
    // because they change directory first.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = (ec ? fs::current_path() : exe.parent_path()) / "vcdr-cache";
    fs::create_directories(dir);
    return dir;
}

void writeText(const fs::path& p, const char* text)
{
    std::ofstream out(p);
    out << text;
}

// True when the shell ran and the command exited with 0; a missing tool, a failing step or a
// failed start all give false.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::string makeVerilatorInput(const fs::path& dir)
{
    fs::path vcd = dir / "lanes.vcd";
    // The size check keeps a short or partial dump from counting as cached; anything at or below
    // the limit is made again.
    if (fs::exists(vcd) && fs::file_size(vcd) > 150'000'000)
        return vcd;
    fs::path work = dir / "lanes";
    fs::create_directories(work);
    writeText(work / "top.sv", kLanesSv);
    writeText(work / "main.cpp", kLanesMain);
    // The model writes to a .tmp name and the rename comes last in the && chain, so a failed or
    // interrupted run leaves no partial lanes.vcd under the final name. 6500 is the cycle count
    // main.cpp reads as argv[2].
    std::string cmd = "cd '" + work.string() +
                      "' && verilator --cc --exe --build -j 8 --trace --top-module top "
                      "-Wno-WIDTH top.sv main.cpp -o vsim >build.log 2>&1 && ./obj_dir/vsim '" +
                      vcd.string() + ".tmp' 6500 && mv '" + vcd.string() + ".tmp' '" + vcd.string() + "'";
    std::fprintf(stderr, "vcdr_read: making %s (once)\n", vcd.c_str());
    // An empty string tells main to leave this input out.
    return run(cmd) ? vcd.string() : std::string();
}

std::string makeIverilogInput(const fs::path& dir)
{
    fs::path vcd = dir / "real.vcd";
    if (fs::exists(vcd) && fs::file_size(vcd) > 40'000'000)
        return vcd;
    fs::path work = dir / "real";
    fs::create_directories(work);
    writeText(work / "top.v", kRealV);
    // The dump is first written as real/real.vcd in the work directory and moved up into the cache
    // once vvp has succeeded.
    std::string cmd = "cd '" + work.string() +
                      "' && iverilog -o sim top.v >build.log 2>&1 && vvp sim >>build.log 2>&1 && "
                      "mv real.vcd '" +
                      vcd.string() + "'";
    std::fprintf(stderr, "vcdr_read: making %s (once)\n", vcd.c_str());
    return run(cmd) ? vcd.string() : std::string();
}

int noop(int, VcdrCbData*, void*) { return 0; }

// Best wall time per (input, tool), for the summary.
std::map<std::string, std::map<std::string, double>> g_best;

// Keeps the minimum. operator[] creates a missing slot as 0, so 0 means no time yet: after 1.2,
// 0.9 and 1.0 seconds the slot holds 0.9.
void record(const std::string& input, const std::string& tool, double seconds)
{
    auto& slot = g_best[input][tool];
    if (slot == 0 || seconds < slot)
        slot = seconds;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Reader(benchmark::State& state, std::string input, std::string path)
{
    for (auto _ : state) {
        // State and callback are set up again for each pass so that none starts from what the last
        // one left. This happens before t0, so the summary's time covers the read alone, while the
        // library's own time includes the setup.
        vcdrResetState();
        vcdrRegisterCB(noop, nullptr);
        double t0 = now();
        int r = vcdrFileRead(path.c_str(), 0, 1);
        record(input, "reader", now() - t0);
        if (r != 0)
            state.SkipWithError("reader failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_Command(benchmark::State& state, std::string input, std::string tool, std::string cmd)
{
    for (auto _ : state) {
        // The wall time includes starting the shell and the tool. The library's CPU column does
        // not count child processes, so the summary relies on this clock.
        double t0 = now();
        bool ok = run(cmd);
        record(input, tool, now() - t0);
        if (!ok)
            state.SkipWithError("command failed");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    fs::path dir = cacheDir();
    std::vector<std::pair<std::string, std::string>> inputs;
    if (run("command -v verilator >/dev/null 2>&1")) {
        std::string p = makeVerilatorInput(dir);
        if (!p.empty())
            inputs.emplace_back("verilator", p);
    }
    if (run("command -v iverilog >/dev/null 2>&1")) {
        std::string p = makeIverilogInput(dir);
        if (!p.empty())
            inputs.emplace_back("iverilog", p);
    }
    // Exits with 0, so a machine without the simulators does not count as a failure.
    if (inputs.empty()) {
        std::fprintf(stderr, "vcdr_read: neither verilator nor iverilog could make an input\n");
        return 0;
    }
    bool haveFst = run("command -v vcd2fst >/dev/null 2>&1");
    std::string fstOut = (dir / "peer.fst").string();
    for (const auto& [name, path] : inputs) {
        // Benchmarks run in the order registered, so the reader goes first on each input and may
        // meet a cold page cache; taking the best of three passes lets a cached one count.
        benchmark::RegisterBenchmark(("reader/" + name).c_str(), BM_Reader, name, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("cat/" + name).c_str(), BM_Command, name, std::string("cat"),
                                     "cat '" + path + "' >/dev/null")
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        // The benchmark is named wc_l, but the tool string passed on is "wc -l". That string is
        // the key in g_best and must match the one the summary looks up.
        benchmark::RegisterBenchmark(("wc_l/" + name).c_str(), BM_Command, name, std::string("wc -l"),
                                     "wc -l '" + path + "' >/dev/null")
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        if (haveFst)
            benchmark::RegisterBenchmark(("vcd2fst/" + name).c_str(), BM_Command, name,
                                         std::string("vcd2fst"),
                                         "vcd2fst '" + path + "' '" + fstOut + "' >/dev/null 2>&1")
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-10s %10s %10s %10s %10s %10s   reader / peer\n", "input", "MB", "reader", "cat", "wc -l",
                "vcd2fst");
    for (const auto& [name, path] : inputs) {
        double mb = static_cast<double>(fs::file_size(path)) / 1e6;
        auto& best = g_best[name];
        // Returns 0 for a tool with no recorded time, for instance one that is not installed or
        // was filtered out. 200 MB in 0.25 s gives 800 MB/s.
        auto rate = [&](const char* tool) {
            auto it = best.find(tool);
            return it == best.end() || it->second <= 0 ? 0.0 : mb / it->second;
        };
        std::printf("%-10s %10.1f %7.1f MB/s %7.1f MB/s %7.1f MB/s %7.1f MB/s  ", name.c_str(), mb,
                    rate("reader"), rate("cat"), rate("wc -l"), rate("vcd2fst"));
        // Skipping peers at 0 avoids a division by zero. A ratio above 1 means the reader is the
        // faster one.
        for (const char* peer : {"cat", "wc -l", "vcd2fst"})
            if (rate(peer) > 0)
                std::printf(" %s %.2fx", peer, rate("reader") / rate(peer));
        std::printf("\n");
    }
    std::remove(fstOut.c_str());
    return 0;
}

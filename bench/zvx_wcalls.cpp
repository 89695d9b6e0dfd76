// The writer calls on a real VCD: iverilog writes a VCD of a few hundred signals and
// millions of changes in the set-up; its changes are replayed through the public writer
// calls (compressed, flags 1) and, in the same run, vcd2fst converts the same VCD. Both
// report changes per second and output size. Besides, the record encoder against a
// hand-written loop that stores the same record bytes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Measures the writer on changes parsed from a simulator's VCD, sets vcd2fst against it on the
// same VCD, and times the record encoder alone. vcd() generates the design, runs the simulation
// and parses the dump once into a static Vcd; both file benchmarks read it and skip when ok is
// false. A Var holds what the replay needs to pick a net or reg type, and a Change refers to it by
// index. The two record benchmarks do not touch the VCD and write into a Channel whose flush just
// rewinds its buffer.
struct Var {
    bool net;
    int width;
};

// Time steps and value changes share one list to keep the order of the dump: #50 becomes time 50
// with var -1, and 1! becomes time -1 with the index of ! and the value 1.
struct Change {
    int64_t time;  // -1: none, a value change
    int var;
    std::string value;
};

struct Vcd {
    std::string dir;
    std::string path;
    std::vector<Var> vars;
    std::vector<Change> changes;
    size_t valueChanges = 0;
    bool ok = false;
};

// A clocked design of 301 signals: 200 counters, 80 slow bytes, 20 nets, the clock.
std::string design()
{
    // The clock toggles every 5 ns until 50000 ns, which gives 5000 rising edges and, with 200
    // counters stepping at each, a million counter changes.
    std::ostringstream v;
    v << "`timescale 1ns/1ns\nmodule top;\n  reg clk = 0;\n";
    for (int k = 0; k < 200; ++k)
        v << "  reg [31:0] c" << k << " = " << k << ";\n";
    for (int k = 0; k < 80; ++k)
        v << "  reg [7:0] s" << k << " = 0;\n";
    for (int k = 0; k < 20; ++k)
        v << "  wire [15:0] w" << k << " = c" << k << "[15:0] ^ {8'h0, s" << k << "};\n";
    v << "  always #5 clk = ~clk;\n  always @(posedge clk) begin\n";
    for (int k = 0; k < 200; ++k)
        v << "    c" << k << " <= c" << k << " + " << (k + 1) << ";\n";
    for (int k = 0; k < 80; k += 3)
        v << "    s" << k << " <= s" << k << " + 1;\n";
    v << "  end\n  initial begin\n    $dumpfile(\"bench.vcd\");\n    $dumpvars(0, top);\n"
         "    #50000 $finish;\n  end\nendmodule\n";
    return v.str();
}

const Vcd& vcd()
{
    static Vcd v;
    static bool tried = false;
    if (tried)
        return v;
    // Set before the work, so a failed build or simulation is not run again by the second
    // benchmark.
    tried = true;
    char tmpl[] = "/tmp/zvxwbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return v;
    v.dir = tmpl;
    std::ofstream(v.dir + "/top.v") << design();
    const std::string build =
        "cd " + v.dir + " && iverilog -o sim top.v >/dev/null 2>&1 && vvp -n sim >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0)
        return v;
    v.path = v.dir + "/bench.vcd";
    std::ifstream in(v.path);
    std::string tok;
    std::unordered_map<std::string, int> ids;
    // The dump is read as whitespace-separated tokens. Leftovers such as the [31:0] after a
    // variable's name fall through to the last branch, whose id lookup drops them.
    while (in >> tok) {
        if (tok == "$var") {
            std::string kind, width, id, name;
            in >> kind >> width >> id >> name;
            ids[id] = static_cast<int>(v.vars.size());
            v.vars.push_back({kind == "wire", std::atoi(width.c_str())});
        } else if (tok[0] == '$') {
            // Changes follow $dumpvars up to its $end, so these words are passed over alone; other
            // sections, such as $scope, are skipped to their $end.
            if (tok != "$dumpvars" && tok != "$end" && tok != "$enddefinitions")
                while (in >> tok && tok != "$end") {}
        } else if (tok[0] == '#') {
            v.changes.push_back({std::atoll(tok.c_str() + 1), -1, {}});
        } else if (tok[0] == 'b' || tok[0] == 'r') {
            // A vector change has its id in a second token, as in b101 !, while a scalar such as
            // 1! carries both in one.
            std::string id;
            in >> id;
            auto it = ids.find(id);
            if (it != ids.end()) {
                v.changes.push_back({-1, it->second, tok.substr(1)});
                ++v.valueChanges;
            }
        } else {
            auto it = ids.find(tok.substr(1));
            if (it != ids.end()) {
                v.changes.push_back({-1, it->second, tok.substr(0, 1)});
                ++v.valueChanges;
            }
        }
    }
    v.ok = !v.vars.empty() && v.valueChanges > 0;
    return v;
}

int64_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void BM_WriterCallsReplay(benchmark::State& state)
{
    const Vcd& v = vcd();
    if (!v.ok) {
        state.SkipWithError("iverilog did not produce a VCD");
        return;
    }
    const std::string out = v.dir + "/out.zvx";
    int64_t size = 0;
    for (auto _ : state) {
        ZvxWrtFile* f = zvxWrtFileCreate(out.c_str(), 6, 1);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        std::vector<ZvxObj*> syms;
        for (const Var& var : v.vars)
            syms.push_back(zvxWrtCreateVerilogSignal(
                top, "s",
                var.net ? zvxWrtTypeNet(f, var.width - 1, 0, 0) : zvxWrtTypeReg(f, var.width - 1, 0),
                nullptr));
        std::vector<char> started(v.vars.size(), 0);
        // Sixty-four words make room for 1024 digits, two words per 32; the widest signal of the
        // design needs two.
        std::vector<uint32_t> words(64);
        int64_t now = 0;
        for (const Change& c : v.changes) {
            if (c.var < 0) {
                now = c.time;
                zvxTimeAdvance(f, now, 0);
                continue;
            }
            const Var& var = v.vars[static_cast<size_t>(c.var)];
            const int mode = started[static_cast<size_t>(c.var)] ? 0 : 1;
            started[static_cast<size_t>(c.var)] = 1;
            const std::string& d = c.value;
            if (var.net) {
                for (int i = 0; i < var.width; ++i) {
                    const int at = static_cast<int>(d.size()) - 1 - i;
                    // A VCD drops leading digits. Digit i counts from the right; past the left end
                    // a leading 1 extends with 0, and 0, x or z with itself: 101 at width 16 gets
                    // 13 zeros above it, a single x fills the whole width.
                    const char ch = at >= 0 ? d[static_cast<size_t>(at)] : (d[0] == '1' ? '0' : d[0]);
                    const uint8_t b = ch == '0' ? 0xd8 : ch == '1' ? 0xd9 : ch == 'z' ? 0x02 : 0xdb;
                    zvxWrtNetSetValue(syms[static_cast<size_t>(c.var)], mode, i, b);
                }
            } else {
                std::fill(words.begin(), words.begin() + ((var.width + 31) / 32) * 2, 0u);
                for (int i = 0; i < var.width; ++i) {
                    const int at = static_cast<int>(d.size()) - 1 - i;
                    const char ch = at >= 0 ? d[static_cast<size_t>(at)] : (d[0] == '1' ? '0' : d[0]);
                    if (ch == '0')
                        continue;
                    // Two words hold 32 digits: the first has the bit for 1 and x, the second for
                    // z and x. Digit 33 as x sets the value 2 in words[2] and words[3].
                    const uint32_t bit = 1u << (i % 32);
                    if (ch == '1' || ch == 'x')
                        words[static_cast<size_t>(i / 32) * 2] |= bit;
                    if (ch == 'z' || ch == 'x')
                        words[static_cast<size_t>(i / 32) * 2 + 1] |= bit;
                }
                zvxWrtRegLogValue(syms[static_cast<size_t>(c.var)], mode, words.data());
            }
        }
        zvxWrtFileClose(f, now);
        size = fileSize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.valueChanges));
    state.counters["bytes_out"] = static_cast<double>(size);
    state.counters["changes"] = static_cast<double>(v.valueChanges);
}
BENCHMARK(BM_WriterCallsReplay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Vcd2fst(benchmark::State& state)
{
    const Vcd& v = vcd();
    if (!v.ok || std::system("command -v vcd2fst >/dev/null 2>&1") != 0) {
        state.SkipWithError("no VCD or no vcd2fst");
        return;
    }
    const std::string out = v.dir + "/out.fst";
    const std::string cmd = "vcd2fst " + v.path + " " + out + " >/dev/null 2>&1";
    // vcd2fst also starts a process and parses the VCD text, which the replay has behind it when
    // its timing starts.
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("vcd2fst failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.valueChanges));
    state.counters["bytes_out"] = static_cast<double>(fileSize(out));
}
// The work happens in a child process, whose CPU time is not this process's, so wall time is
// needed.
BENCHMARK(BM_Vcd2fst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The record encoder on a private buffer, against storing the same bytes by hand.
struct Channel {
    ZvxWrtFile file{};
    ZvxWrtChannel ch{};
    std::vector<unsigned char> buf = std::vector<unsigned char>(262024);
    Channel()
    {
        file.bufferSize = static_cast<int>(buf.size());
        // ch points into file and buf of the same object, so a Channel must not be copied or
        // moved.
        ch.file = &file;
        ch.kind = 1;
        ch.start = ch.cursor = buf.data();
        // The hand-written loop tests limit after storing a record, so the 29 bytes behind it take
        // the end of a record begun just below.
        ch.limit = buf.data() + buf.size() - 29;
        ch.flush = [](ZvxWrtChannel* c) {
            c->cursor = c->start;
            c->prevArchive = 0;
        };
    }
};

void BM_LogItemValue(benchmark::State& state)
{
    Channel c;
    uint32_t w = 0x12345678;
    int32_t an = 1;
    for (auto _ : state) {
        log_item_value(&c.ch, an, 2, &w, nullptr, 0);
        an = an == 100 ? 1 : an + 1;
        ++w;
    }
    benchmark::DoNotOptimize(c.ch.cursor);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogItemValue);

void BM_HandWrittenRecords(benchmark::State& state)
{
    Channel c;
    uint32_t w = 0x12345678;
    int32_t an = 1;
    for (auto _ : state) {
        unsigned char* p = c.ch.cursor;
        // With prevArchive 0, at the start or after a flush, the record begins with 2 and an
        // itself; otherwise with 33 and the step. For an = 5 after 4 that is 33, 1, then the four
        // bytes of w.
        const int32_t d = an - c.ch.prevArchive;
        *p++ = static_cast<unsigned char>((c.ch.prevArchive ? 31 : 0) + 2);
        *p++ = static_cast<unsigned char>(d);
        p[0] = static_cast<unsigned char>(w >> 24);
        p[1] = static_cast<unsigned char>(w >> 16);
        p[2] = static_cast<unsigned char>(w >> 8);
        p[3] = static_cast<unsigned char>(w);
        c.ch.cursor = p + 4;
        c.ch.prevArchive = an;
        if (c.ch.cursor >= c.ch.limit)
            c.ch.flush(&c.ch);
        an = an == 100 ? 1 : an + 1;
        ++w;
    }
    benchmark::DoNotOptimize(c.ch.cursor);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWrittenRecords);

}  // namespace

BENCHMARK_MAIN();

// Speed and size of the ZVX block coder against zlib level 1 and zstd level 1.
//
// Inputs are blocks of the writer's size (262,024 bytes) and small partial blocks (4 KiB)
// of two proxies for what the writer compresses: the value-change section of a VCD dump
// of a small simulated design (a clock, a counter, an LFSR data bus, a state machine,
// sparse handshakes and a memory port), and a binary record stream of the same changes
// (time records, archive numbers, packed values). The VCD comes from simulating the
// design with iverilog when it is installed, from the file ZVX_BENCH_VCD names when set,
// and from the built-in simulation otherwise. After the runs, a table
// gives each peer's speed and size relative to the ZVX coder.
#include "zvx/format/zvx_compress.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Deterministic 32-bit generator, so every run measures the same bytes.
struct Rng {
    // The state must not be zero: the shifts and XORs below would then give zero forever.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Drops the low 11 bits of the state and keeps the next 32.
        return static_cast<uint32_t>(s >> 11);
    }
};

struct Signal {
    std::string id;  // VCD identifier code
    int width;
    uint64_t value;
};

// Simulates the design for as many clock cycles as it takes to fill `want` bytes of
// VCD text and of binary records.
void simulate(size_t want, std::string& vcd, Bytes& records)
{
    std::vector<Signal> sig;
    // Appends a signal with value 0 and returns its index, which later also serves as its number
    // in the record stream.
    auto add = [&](int width) {
        int n = static_cast<int>(sig.size());
        std::string id;
        // Writes n in base 94 with the printable characters from '!' to '~', lowest digit first. 0
        // gives "!", 93 gives "~", and 94 would be the first to need two characters; the 56
        // signals here take one each.
        do {
            id += static_cast<char>('!' + n % 94);
            n /= 94;
        } while (n);
        sig.push_back({id, width, 0});
        return static_cast<int>(sig.size()) - 1;
    };
    const int clk = add(1), rst = add(1), count = add(16), lfsr = add(32), state = add(3), addr = add(12),
              wdata = add(32), we = add(1);
    std::vector<int> hs;
    for (int k = 0; k < 48; ++k)
        hs.push_back(add(1));

    Rng rng;
    uint64_t time = 0;
    std::ostringstream out;
    uint32_t lf = 0xACE1u;
    std::vector<std::pair<int, uint64_t>> changes;
    // Notes a change only when the value differs, so writing the same value twice in a row
    // produces no output, as in a real dump.
    auto set = [&](int s, uint64_t v) {
        if (sig[s].value != v) {
            sig[s].value = v;
            changes.emplace_back(s, v);
        }
    };
    // Runs until both outputs hold at least `want` bytes. The test comes once per clock cycle, so
    // both can end somewhat longer.
    while (static_cast<size_t>(out.tellp()) < want || records.size() < want) {
        for (int half = 0; half < 2; ++half) {
            time += 5;
            changes.clear();
            set(clk, half == 0 ? 1 : 0);
            // Everything but the clock moves on the rising half, at times 5, 15, 25 and so on; the
            // falling half records the clock alone. Reset is high through time 45 and drops at 55.
            if (half == 0) {
                set(rst, time < 50 ? 1 : 0);
                set(count, (sig[count].value + 1) & 0xFFFF);
                if (rng.next() % 4 == 0) {
                    // One step of a right-shifting LFSR. Negating the low bit gives all ones or
                    // zero, so the mask is applied only when the bit shifted out is 1. From
                    // 0xACE1: the shift gives 0x5670, the bit is 1, and the XOR yields 0xB4BC852C.
                    lf = (lf >> 1) ^ (-(lf & 1u) & 0xB4BCD35Cu);
                    set(lfsr, lf);
                }
                // The successor of each state: 0 to 4 go round in a cycle. The index mask keeps
                // the lookup inside the eight entries.
                static const uint64_t next[] = {1, 2, 3, 4, 0, 0, 0, 0};
                if (rng.next() % 3 == 0)
                    set(state, next[sig[state].value & 7]);
                bool write = rng.next() % 5 == 0;
                set(we, write ? 1 : 0);
                // Address and data move only on a write, about one cycle in five. The address
                // steps by 4 and wraps from 0xFFC to 0; bits 8 to 15 of the data stay zero.
                if (write) {
                    set(addr, (sig[addr].value + 4) & 0xFFF);
                    set(wdata, rng.next() & 0xFFFF00FFu);
                }
                // Each of the 48 lines flips with a chance of 1 in 29, or about 1.7 flips per
                // cycle.
                for (int h : hs)
                    if (rng.next() % 29 == 0)
                        set(h, sig[h].value ^ 1);
            }
            if (changes.empty())
                continue;
            out << '#' << time << '\n';
            // Time record: token, 32-bit time; then per change the archive number and
            // the value in whole bytes, as a writer's channel buffer carries them.
            records.push_back(85);
            // Most significant byte first: time 300 becomes 0, 0, 1, 44.
            for (int sh = 24; sh >= 0; sh -= 8)
                records.push_back(static_cast<unsigned char>(time >> sh));
            for (auto [s, v] : changes) {
                const Signal& g = sig[s];
                // VCD writes a one-bit change with no space before the identifier code, while a
                // vector has a leading b and a space after its digits.
                if (g.width == 1) {
                    out << (v ? '1' : '0') << g.id << '\n';
                } else {
                    out << 'b';
                    // Finds the highest set bit, so leading zeros are dropped: 5 prints as 101.
                    // The | 1 is needed because __builtin_clzll is undefined for 0; with it a zero
                    // value prints as a single 0.
                    int top = 63 - __builtin_clzll(v | 1);
                    for (int b = top; b >= 0; --b)
                        out << ((v >> b) & 1 ? '1' : '0');
                    out << ' ' << g.id << '\n';
                }
                // Numbers start at 1 and fit one byte, since the highest is 56. More than 255
                // signals would need a wider field.
                records.push_back(static_cast<unsigned char>(s + 1));
                // Rounds the width up to whole bytes, most significant first: 12 bits start at
                // shift 8 and take two bytes, one bit takes a single byte.
                for (int sh = ((g.width + 7) / 8 - 1) * 8; sh >= 0; sh -= 8)
                    records.push_back(static_cast<unsigned char>(v >> sh));
            }
            // Closes the time step after its last change.
            records.push_back(26);
        }
    }
    vcd = out.str();
}

Bytes vcdFromFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Only the part after the header is wanted. An unreadable file leaves the text empty, so it
    // ends here too, with an empty result.
    size_t body = text.find("$enddefinitions");
    if (body == std::string::npos)
        return {};
    body = text.find('\n', body);
    return Bytes(text.begin() + static_cast<long>(body + 1), text.end());
}

// The same design in Verilog, simulated with iverilog when it is installed, so that the
// VCD proxy is a real simulator's dump.
const char* const kDesign = R"(module tb;
  reg clk = 0, rst = 1, we = 0;
  reg [15:0] count = 0;
  reg [31:0] lfsr = 32'hACE1;
  reg [2:0] state = 0;
  reg [11:0] addr = 0;
  reg [31:0] wdata = 0;
  reg [47:0] hs = 0;
  always #5 clk = ~clk;
  always @(posedge clk) begin
    count <= count + 1;
    lfsr <= {lfsr[30:0], lfsr[31] ^ lfsr[21] ^ lfsr[1] ^ lfsr[0]};
    if (lfsr[3:0] == 0) state <= (state == 4) ? 0 : state + 1;
    we <= lfsr[7:5] == 0;
    if (we) begin addr <= addr + 4; wdata <= lfsr & 32'hFFFF00FF; end
    if (lfsr[9:8] == 0) hs[lfsr[15:10] % 48] <= ~hs[lfsr[15:10] % 48];
  end
  initial begin
    $dumpfile("dump.vcd");
    $dumpvars(0, tb);
    #50 rst = 0;
    #500000 $finish;
  end
endmodule
)";

Bytes vcdFromIverilog()
{
    // mkdtemp fills in the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zvx_bench_XXXXXX";
    if (!mkdtemp(dir))
        return {};
    std::string d = dir;
    {
        std::ofstream f(d + "/tb.v");
        f << kDesign;
    }
    std::string cmd = "cd '" + d +
                      "' && iverilog -o sim tb.v >/dev/null 2>&1 && "
                      "vvp -n sim >/dev/null 2>&1";
    Bytes vcd;
    // The chain fails if iverilog is missing or either step goes wrong, and the result then stays
    // empty.
    if (std::system(cmd.c_str()) == 0)
        vcd = vcdFromFile((d + "/dump.vcd").c_str());
    // Runs whether or not the simulation worked; by now the dump has been read into memory.
    std::system(("rm -rf '" + d + "'").c_str());
    return vcd;
}

// Both proxies are built on the first call and kept in statics, so later calls cost nothing and
// the returned references stay valid.
const Bytes& proxy(int which)
{
    static Bytes vcd, rec;
    static bool made = false;
    if (!made) {
        std::string text;
        // Asks for four full-size blocks, as many as blocks() takes. The record stream comes from
        // this simulation whatever the source of the VCD text.
        simulate(4 * ZVX_COMPRESS_MAX_SIZE, text, rec);
        vcd.assign(text.begin(), text.end());
        const char* source = "generated";
        Bytes real;
        const char* path = std::getenv("ZVX_BENCH_VCD");
        // When the variable is set, iverilog is not tried, even if the named file turns out to be
        // unusable.
        if (path) {
            real = vcdFromFile(path);
            source = path;
        } else {
            real = vcdFromIverilog();
            source = "iverilog";
        }
        // A real dump replaces the generated text only if it fills at least one full-size block,
        // which also ensures that blocks() has something to return for either size.
        if (real.size() >= ZVX_COMPRESS_MAX_SIZE)
            vcd = real;
        else
            source = "generated (no usable VCD)";
        std::fprintf(stderr, "VCD proxy: %s, %zu bytes of value changes\n", source, vcd.size());
        made = true;
    }
    return which == 0 ? vcd : rec;
}

// A few consecutive blocks of the proxy, so that a run sees more than one block's bytes.
std::vector<Bytes> blocks(int which, size_t size)
{
    const Bytes& all = proxy(which);
    std::vector<Bytes> out;
    // Takes whole blocks only, at most four, and drops the tail: 600,000 bytes at 262,024 each
    // give two.
    for (size_t off = 0; off + size <= all.size() && out.size() < 4; off += size)
        out.emplace_back(all.begin() + static_cast<long>(off), all.begin() + static_cast<long>(off + size));
    return out;
}

// The values index kCoderNames and travel as benchmark arguments, so the order here and there must
// agree.
enum Coder { ZVX, ZLIB1, ZSTD1 };

// Holds the ZVX and zstd contexts for a whole run, so creating them stays outside the timing; the
// zlib calls used here set up their own state each time. The destructor frees raw pointers, so an
// object must not be copied.
struct Codec {
    ZvxCompressor* comp = zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH);
    ZvxDecompressor* dec = zvxDecompressCreate(ZVX_COMPRESS_VERSION, nullptr, 0);
    ZSTD_CCtx* zc = ZSTD_createCCtx();
    ZSTD_DCtx* zd = ZSTD_createDCtx();
    // The level is kept in the context, which is where ZSTD_compress2 takes it from.
    Codec() { ZSTD_CCtx_setParameter(zc, ZSTD_c_compressionLevel, 1); }
    ~Codec()
    {
        zvxCompressorDestroy(comp);
        zvxDecompressDestroy(dec);
        ZSTD_freeCCtx(zc);
        ZSTD_freeDCtx(zd);
    }

    // Returns the compressed length. `out` is sized for the worst case and stays longer than that,
    // so callers must use the returned length and not out.size().
    size_t compress(Coder c, const Bytes& in, Bytes& out)
    {
        switch (c) {
        case ZVX:
            out.resize(zvxCompressWorkSize(comp));
            return zvxBlockCompress(comp, out.data(), in.data(), in.size());
        case ZLIB1: {
            // n goes in as the buffer's capacity and comes back as the number of bytes written.
            uLongf n = compressBound(in.size());
            out.resize(n);
            compress2(out.data(), &n, in.data(), in.size(), 1);
            return n;
        }
        case ZSTD1:
            out.resize(ZSTD_compressBound(in.size()));
            return ZSTD_compress2(zc, out.data(), out.size(), in.data(), in.size());
        }
        return 0;
    }

    // `out` must already have the size of the original block; its size is passed on as the
    // capacity and is not changed here.
    size_t decompress(Coder c, const Bytes& in, size_t inLen, Bytes& out)
    {
        switch (c) {
        case ZVX:
            return static_cast<size_t>(zvxBlockDecompress(dec, in.data(), inLen, out.data(), out.size()));
        case ZLIB1: {
            uLongf n = out.size();
            uncompress(out.data(), &n, in.data(), inLen);
            return n;
        }
        case ZSTD1: return ZSTD_decompressDCtx(zd, out.data(), out.size(), in.data(), inLen);
        }
        return 0;
    }
};

const char* const kCoderNames[] = {"zvx", "zlib1", "zstd1"};
const char* const kProxyNames[] = {"vcd", "records"};

// Results gathered for the closing table: bytes per second and compressed fraction.
struct Figures {
    // Zero means not measured, and printSummary leaves out comparisons with such an entry.
    double compressMBs = 0, decompressMBs = 0, ratio = 0;
};
// Shared by two writers: BM_Compress stores the size ratio and the reporter stores the speeds.
// operator[] creates a missing entry with zeros.
std::map<std::string, Figures>& figures()
{
    static std::map<std::string, Figures> f;
    return f;
}

// Gives names such as vcd/4096/zstd1. Benchmark, reporter and summary all build their keys here,
// which is what joins their figures.
std::string key(int which, size_t size, Coder c)
{
    return std::string(kProxyNames[which]) + "/" + std::to_string(size) + "/" + kCoderNames[c];
}

void BM_Compress(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    const Coder coder = static_cast<Coder>(state.range(2));
    Codec codec;
    // Fetched before the loop, so building the proxies on first use is not timed.
    auto in = blocks(which, size);
    Bytes out;
    size_t inBytes = 0, outBytes = 0;
    size_t k = 0;
    for (auto _ : state) {
        // Cycles through the blocks, so the size ratio is taken over the several blocks seen and
        // not just the first.
        const Bytes& b = in[k++ % in.size()];
        size_t n = codec.compress(coder, b, out);
        benchmark::DoNotOptimize(out.data());
        inBytes += b.size();
        outBytes += n;
    }
    state.SetBytesProcessed(static_cast<int64_t>(inBytes));
    // Compressed over original, so smaller is better: 65,506 bytes from 262,024 is 0.25.
    double ratio = inBytes ? static_cast<double>(outBytes) / static_cast<double>(inBytes) : 0;
    state.counters["size_ratio"] = ratio;
    figures()[key(which, size, coder)].ratio = ratio;
}

void BM_Decompress(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    const Coder coder = static_cast<Coder>(state.range(2));
    Codec codec;
    auto in = blocks(which, size);
    std::vector<Bytes> packed(in.size());
    std::vector<size_t> packedLen(in.size());
    // Compression is done up front, leaving decompression alone in the timed loop.
    for (size_t k = 0; k < in.size(); ++k)
        packedLen[k] = codec.compress(coder, in[k], packed[k]);
    Bytes out(size);
    // Check once outside the timing that the round trip holds.
    for (size_t k = 0; k < in.size(); ++k) {
        if (codec.decompress(coder, packed[k], packedLen[k], out) != size || out != in[k]) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
    size_t bytes = 0, k = 0;
    for (auto _ : state) {
        size_t j = k++ % in.size();
        benchmark::DoNotOptimize(codec.decompress(coder, packed[j], packedLen[j], out));
        // Counts uncompressed bytes, as BM_Compress does, so the two speeds are on the same scale.
        bytes += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Two proxies, two sizes and three coders give 12 runs for each direction. printSummary walks the
// same combinations, so a new size has to be added in both places.
void args(benchmark::internal::Benchmark* b)
{
    for (int which : {0, 1})
        for (int size : {static_cast<int>(ZVX_COMPRESS_MAX_SIZE), 4096})
            for (int coder : {ZVX, ZLIB1, ZSTD1})
                b->Args({which, size, coder});
    // These names become part of the benchmark's name, as in
    // BM_Compress/proxy:0/size:4096/coder:2, and ReportRuns parses exactly that form.
    b->ArgNames({"proxy", "size", "coder"});
}

BENCHMARK(BM_Compress)->Apply(args);
BENCHMARK(BM_Decompress)->Apply(args);

// Console output as usual, and each run's speed kept for the closing table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Leaves out failed runs and the mean, median and similar rows that repetitions add.
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            std::string name = r.benchmark_name();
            int which = -1, size = 0, coder = -1;
            // Recovers the arguments from the text after the first slash; a name of another shape
            // is not collected but still gets printed below.
            if (std::sscanf(name.c_str() + name.find('/'), "/proxy:%d/size:%d/coder:%d", &which, &size,
                            &coder) != 3)
                continue;
            // The library adds this counter for runs that called SetBytesProcessed.
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end())
                continue;
            Figures& f = figures()[key(which, static_cast<size_t>(size), static_cast<Coder>(coder))];
            // Decimal megabytes. The name's prefix decides which of the two speeds is set; with
            // repetitions the last one stays.
            double mbs = it->second.value / 1e6;
            (name.rfind("BM_Compress", 0) == 0 ? f.compressMBs : f.decompressMBs) = mbs;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary()
{
    std::printf("\n%-16s %-6s %10s %10s %8s   %s\n", "input", "coder", "comp MB/s", "dec MB/s", "size",
                "relative to zvx: comp speed, dec speed, size");
    for (int which : {0, 1}) {
        for (size_t size : {size_t{ZVX_COMPRESS_MAX_SIZE}, size_t{4096}}) {
            // This reference stays valid while the lookups below add entries, because inserting
            // into a std::map does not move the existing ones.
            const Figures& z = figures()[key(which, size, ZVX)];
            for (Coder c : {ZVX, ZLIB1, ZSTD1}) {
                const Figures& f = figures()[key(which, size, c)];
                std::string input = std::string(kProxyNames[which]) + "/" + std::to_string(size);
                std::printf("%-16s %-6s %10.1f %10.1f %7.1f%%", input.c_str(), kCoderNames[c], f.compressMBs,
                            f.decompressMBs, 100 * f.ratio);
                // The peer needs all three figures, as each is a divisor; a filtered or failed run
                // leaves zeros. For speeds a value above 1 favours zvx, for size a value below 1
                // does.
                if (c != ZVX && f.compressMBs > 0 && f.decompressMBs > 0 && f.ratio > 0)
                    std::printf("   zvx is %.2fx as fast, %.2fx as fast, %.2fx the size",
                                z.compressMBs / f.compressMBs, z.decompressMBs / f.decompressMBs,
                                z.ratio / f.ratio);
                std::printf("\n");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags by now, so whatever is left is reported and
    // ends the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Has to follow the runs, since the table's figures are gathered while they execute and
    // report.
    printSummary();
    return 0;
}

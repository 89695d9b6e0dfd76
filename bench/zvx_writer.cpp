// The channel writer end to end: 256 MB of VCD-like value changes through a data channel
// into a log file, compressed and stored, set against zlib level 1 (gzwrite) and a plain
// 8 KiB write loop over the same bytes; and the same writer flushed every 16 KiB, as a
// ratio to no flushes. Prints MB/s, file sizes and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "zvx/writer/zvx_wfile.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Input for the writer, gzwrite and the plain writes alike: kTotal bytes, made by repeating a
// proxy block of a little over kProxy bytes about 16 times.
constexpr size_t kTotal = size_t{256} << 20;
constexpr size_t kProxy = size_t{16} << 20;

// VCD-like value changes of a clocked design: time steps, a clock, counters, a few buses
// with slowly varying values. Deterministic, so every run measures the same bytes.
const Bytes& proxy()
{
    static Bytes b;
    if (!b.empty())
        return b;
    // The size is tested once per time step, so the last step can run past kProxy; 256 spare bytes
    // cover it without a reallocation.
    b.reserve(kProxy + 256);
    uint64_t s = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed seed. The state must not be 0, since 0 would stay 0
    // through the three steps.
    auto rnd = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    };
    uint32_t counter = 0, bus[8] = {};
    char line[96];
    for (uint64_t t = 0; b.size() < kProxy; t += 5) {
        int n = std::snprintf(line, sizeof line, "#%llu\n%d!\n", static_cast<unsigned long long>(t),
                              static_cast<int>((t / 5) & 1));
        b.insert(b.end(), line, line + n);
        // t runs 0, 5, 10, so t / 5 gives the clock 0, 1, 0. The counter and the buses change only
        // in steps where the clock is 0.
        if ((t / 5) & 1)
            continue;
        ++counter;
        n = std::snprintf(line, sizeof line, "b%x \"\n", counter);
        b.insert(b.end(), line, line + n);
        for (int i = 0; i < 8; ++i) {
            // On average one bus in four changes per such step, by 0 to 15; an increment of 0
            // writes the same value again.
            if (rnd() % 4)
                continue;
            bus[i] += rnd() % 16;
            n = std::snprintf(line, sizeof line, "b%x %c%c\n", bus[i], '#', 'a' + i);
            b.insert(b.end(), line, line + n);
        }
    }
    return b;
}

std::string scratch(const char* name)
{
    // An empty TMPDIR counts as unset.
    const char* d = std::getenv("TMPDIR");
    return std::string(d && *d ? d : "/tmp") + "/" + name;
}

long long fileSize(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::map<std::string, long long>& sizes()
{
    // A function-local static exists from the first call on; the benchmarks fill it by name and
    // main prints it in key order.
    static std::map<std::string, long long> s;
    return s;
}

// Feeds the proxy into the primary data channel in records of up to 29 bytes, as the
// encoder does; flushes every `flushEvery` bytes when that is not 0.
void writeThrough(uint32_t flags, size_t flushEvery, const std::string& path)
{
    const Bytes& in = proxy();
    ZvxWrtFile* f = zvxiWrtFileNew(path.c_str(), 6, flags);
    ZvxWrtChannel* ch = f ? zvxiCreateDataChannel(f, flags) : nullptr;
    // ch is null as well when f is null, so this one test covers both failures.
    if (!ch) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    size_t sinceFlush = 0;
    int64_t time = 0;
    for (size_t done = 0; done < kTotal;) {
        size_t at = done % in.size();
        // A record ends at 29 bytes, at the end of the proxy or at kTotal, whichever comes first;
        // after a cut at the proxy's end the next record starts from its byte 0.
        size_t n = std::min({in.size() - at, kTotal - done, size_t{29}});
        // The bytes go in before limit is tested, so the channel must have room for a 29-byte
        // record that starts just below limit.
        for (size_t i = 0; i < n; ++i)
            ch->cursor[i] = in[at + i];
        ch->cursor += n;
        // Writing through cursor bypasses the encoder, so the cursor and the dirty flag are
        // updated here.
        ch->flags |= ZVXC_DIRTY;
        if (ch->cursor >= ch->limit)
            ch->flush(ch);
        done += n;
        sinceFlush += n;
        if (flushEvery && sinceFlush >= flushEvery) {
            // Each forced flush gets a new time. With 16384 it comes after 565 full records, 565 *
            // 29 = 16385 bytes.
            zvxiChannelSetTime(ch, ++time, 0);
            zvxiFlushChannels(f);
            sinceFlush = 0;
        }
    }
    zvxiWrtFileClose(f);
}

void BM_Writer(benchmark::State& state, uint32_t flags, size_t flushEvery, const char* tag)
{
    std::string path = scratch("bench_zvx_writer.zvx");
    // Builds the static block now, outside the timed loop.
    proxy();
    // The file layer's notes go to standard output; keep the table readable.
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        dup2(devnull, 1);
        writeThrough(flags, flushEvery, path);
        // Empties the stdio buffer while descriptor 1 still points to /dev/null; otherwise
        // buffered notes would show up after the switch back.
        std::fflush(stdout);
        dup2(saved, 1);
    }
    close(devnull);
    close(saved);
    sizes()[tag] = fileSize(path);
    unlink(path.c_str());
    // Counts input bytes, so compressed and stored runs give comparable rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Gzwrite(benchmark::State& state)
{
    std::string path = scratch("bench_zvx_writer.gz");
    const Bytes& in = proxy();
    for (auto _ : state) {
        gzFile g = gzopen(path.c_str(), "wb1");
        for (size_t done = 0; done < kTotal;) {
            size_t at = done % in.size();
            size_t n = std::min({in.size() - at, kTotal - done, size_t{65536}});
            gzwrite(g, in.data() + at, static_cast<unsigned>(n));
            done += n;
        }
        gzclose(g);
    }
    sizes()["gzwrite level 1"] = fileSize(path);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_PlainWrite(benchmark::State& state)
{
    std::string path = scratch("bench_zvx_writer.raw");
    const Bytes& in = proxy();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < kTotal;) {
            size_t at = done % in.size();
            size_t n = std::min({in.size() - at, kTotal - done, size_t{8192}});
            // A short write counts as a failure, not just -1.
            if (write(fd, in.data() + at, n) != static_cast<ssize_t>(n))
                state.SkipWithError("write failed");
            done += n;
        }
        close(fd);
    }
    sizes()["plain 8 KiB writes"] = fileSize(path);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

}  // namespace

// The second argument becomes part of the name, BM_Writer/compressed/iterations:1, which the ratio
// list in main must match.
BENCHMARK_CAPTURE(BM_Writer, compressed, 0x1000u, size_t{0}, "writer compressed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Writer, stored, 0x0u, size_t{0}, "writer stored")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Writer, compressed_flush16k, 0x1000u, size_t{16384}, "writer compressed, flush 16 KiB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Writer, stored_flush16k, 0x0u, size_t{16384}, "writer stored, flush 16 KiB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Gzwrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatios(
        "Time ratios",
        {
            {"writer compressed / gzwrite level 1", "BM_Writer/compressed/iterations:1",
             "BM_Gzwrite/iterations:1"},
            {"writer stored / plain 8 KiB writes", "BM_Writer/stored/iterations:1",
             "BM_PlainWrite/iterations:1"},
            {"compressed, flush 16 KiB / no flushes", "BM_Writer/compressed_flush16k/iterations:1",
             "BM_Writer/compressed/iterations:1"},
            {"stored, flush 16 KiB / no flushes", "BM_Writer/stored_flush16k/iterations:1",
             "BM_Writer/stored/iterations:1"},
        });
    std::printf("\nFile sizes for %zu MB of input:\n", kTotal >> 20);
    long long raw = static_cast<long long>(kTotal);
    // Holds just the benchmarks that ran, so a filter shortens the table; a size of -1 prints
    // 0.0%.
    for (const auto& [name, size] : sizes())
        std::printf("  %-36s %12lld bytes  %6.1f%% of the input\n", name.c_str(), size,
                    size > 0 ? 100.0 * static_cast<double>(size) / static_cast<double>(raw) : 0.0);
    return 0;
}

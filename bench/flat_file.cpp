// Flat library file handles against plain files, in one run: a 256 MiB file written and
// read back in 8 KiB chunks through a flat handle (plain and compressed) against
// write(2)/read(2) of an ordinary file and zlib's gzwrite/gzread at level 3. The ratios
// are the flat handle's time over the peer's.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libstore/flat_library.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"

namespace {

constexpr size_t kChunk = 8192;
// The total is 268,435,456 bytes, exactly 32,768 chunks, so the write loops end on kTotal without
// a partial chunk.
constexpr size_t kTotal = size_t{256} << 20;

// Stays empty until makeLibrary sets it, so main has to call that before any benchmark builds a
// path.
std::string& root()
{
    static std::string dir;
    return dir;
}

std::string library() { return root() + "/lib"; }

// Compressible but not trivial data: text-like lines with a counter.
const std::vector<char>& chunk()
{
    // Built once, on the first call, from a fixed seed, so each writer in each run gets the same
    // bytes.
    static std::vector<char> data = [] {
        std::vector<char> d(kChunk);
        unsigned x = 12345;
        for (size_t i = 0; i < d.size(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The letter
            // below is taken from the upper bits because the low bits of such a generator repeat
            // after a short period.
            x = x * 1103515245u + 12345u;
            // Each line is 63 letters from 'a' to 'p' and a newline, which makes 128 lines per
            // chunk. The same chunk is written over and over, so deflate, with its 32 KiB window,
            // can also match whole earlier chunks.
            d[i] = static_cast<char>(i % 64 == 63 ? '\n' : 'a' + (x >> 16) % 16);
        }
        return d;
    }();
    return data;
}

void makeLibrary()
{
    // Must be a writable array, as mkdtemp puts the generated name into it.
    char tmpl[] = "/tmp/bench_flatfile.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    root() = tmpl;
    ::mkdir(library().c_str(), 0777);
    LibInfo* info = libinfoNewLibrary(library().c_str(), 0);
    libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
    libinfoSetFlatVersion(info, "1.1");
    libinfoWriteLibrary(info);
    libinfoFreeLibrary(info);
}

// The clock runs from the open through the database reset. The file of the last pass is kept for
// flatRead, which has to be given the same name and flags.
void flatWrite(benchmark::State& state, int flags, const char* name)
{
    const std::string path = library() + "/u/" + name;
    for (auto _ : state) {
        state.PauseTiming();
        // On the first pass there is no file to delete, hence the quiet flag. Deletion and
        // shutdown are paused, so that each pass times the writing of a new file.
        qztlibDeletePath(path.c_str(), QZTLIB_QUIET);
        qztlibShutdown();
        state.ResumeTiming();
        LibFileHandle* h = qztlibFOpenPath(path.c_str(), QZTLIB_WRITE | flags);
        for (size_t done = 0; h && done < kTotal; done += kChunk)
            qztlibWrite(h, chunk().data(), 1, kChunk);
        qztlibFClose(h);
        // Inside the timed stretch, as is the close, so the cost of both counts towards the write.
        qztlibResetAllDBs();
    }
}

// Opens and closes the file in each pass, so both count in the time. It needs the file that the
// matching flatWrite run left.
void flatRead(benchmark::State& state, int flags, const char* name)
{
    const std::string path = library() + "/u/" + name;
    std::vector<char> buf(kChunk);
    int64_t total = 0;
    for (auto _ : state) {
        LibFileHandle* h = qztlibFOpenPath(path.c_str(), QZTLIB_READ | flags);
        int64_t n;
        // Ends on 0 as well as on a negative result, so an error stops the loop and is not added
        // to total.
        while (h && (n = qztlibRead(h, buf.data(), 1, kChunk)) > 0)
            total += n;
        qztlibFClose(h);
    }
    benchmark::DoNotOptimize(total);
}

void BM_flat_write(benchmark::State& state) { flatWrite(state, 0, "plain"); }
void BM_flat_read(benchmark::State& state) { flatRead(state, 0, "plain"); }
// The name "gz" keeps the compressed file apart from "plain", so each read benchmark finds data
// written with its own flags.
void BM_flat_gz_write(benchmark::State& state) { flatWrite(state, QZTLIB_COMPRESSED, "gz"); }
void BM_flat_gz_read(benchmark::State& state) { flatRead(state, QZTLIB_COMPRESSED, "gz"); }

void BM_os_write(benchmark::State& state)
{
    const std::string path = root() + "/plain.bin";
    for (auto _ : state) {
        // O_TRUNC empties the previous pass's file within the timed stretch. There is no fsync, so
        // the time covers handing the data to the kernel, not its arrival on disk.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        for (size_t done = 0; done < kTotal; done += kChunk)
            if (::write(fd, chunk().data(), kChunk) < 0)
                break;
        ::close(fd);
    }
}

// Reads the file BM_os_write left. If the open fails, fd is -1, read fails at once and the pass
// adds nothing.
void BM_os_read(benchmark::State& state)
{
    const std::string path = root() + "/plain.bin";
    std::vector<char> buf(kChunk);
    int64_t total = 0;
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = ::read(fd, buf.data(), kChunk)) > 0)
            total += n;
        ::close(fd);
    }
    benchmark::DoNotOptimize(total);
}

void BM_gz_write(benchmark::State& state)
{
    const std::string path = root() + "/plain.gz";
    for (auto _ : state) {
        // The 3 in the mode string is the compression level.
        gzFile f = gzopen(path.c_str(), "wb3");
        for (size_t done = 0; done < kTotal; done += kChunk)
            gzwrite(f, chunk().data(), kChunk);
        // gzwrite buffers its input, and the remaining data and the gzip trailer go out here, so
        // the close has to be timed.
        gzclose(f);
    }
}

void BM_gz_read(benchmark::State& state)
{
    const std::string path = root() + "/plain.gz";
    std::vector<char> buf(kChunk);
    int64_t total = 0;
    for (auto _ : state) {
        gzFile f = gzopen(path.c_str(), "rb");
        int n;
        // gzread returns the count of uncompressed bytes, so a full pass adds kTotal, not the
        // smaller size on disk.
        while ((n = gzread(f, buf.data(), kChunk)) > 0)
            total += n;
        gzclose(f);
    }
    benchmark::DoNotOptimize(total);
}

// A fixed count keeps the library from choosing its own and adds "/iterations:3" to the
// benchmark's name. Each write stands before the read that needs its file.
BENCHMARK(BM_flat_write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_os_write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_flat_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_os_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_flat_gz_write)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_gz_write)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_flat_gz_read)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_gz_read)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    makeLibrary();
    // These names carry the iteration suffix. Changing an Iterations() value above means changing
    // the matching strings here.
    int r = RunWithRatios(
        argc, argv, "flat file handle / plain file, 256 MiB in 8 KiB chunks",
        {{"write, plain", "BM_flat_write/iterations:3", "BM_os_write/iterations:3"},
         {"read, plain", "BM_flat_read/iterations:3", "BM_os_read/iterations:3"},
         {"write, compressed (gzwrite level 3)", "BM_flat_gz_write/iterations:2", "BM_gz_write/iterations:2"},
         {"read, compressed (gzread)", "BM_flat_gz_read/iterations:2", "BM_gz_read/iterations:2"}});
    qztlibShutdown();
    libinfoShutdown();
    // Runs after both shutdowns, and removes the library along with plain.bin and plain.gz.
    std::system(("rm -rf '" + root() + "'").c_str());
    return r;
}

// Table-of-contents token reading through the loader's bounded reader, against a reader
// of the same blocks that loads fields with no checks at all; and the archive map against
// std::map<int, int> for inserting and looking up a million pairs.
#include "bench_ratio.h"

#include "../tests/zvx/format/zvx_fixture.h"
#include "types/time_text.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_toc.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zvxfix;

namespace {

// Amount of finished blocks that tokenBlocks produces before it stops, 104,857,600 bytes.
// readBench also reports it as the bytes of one pass, a nominal figure, since the blocks together
// run slightly past it.
constexpr size_t kStreamBytes = 100u << 20;
constexpr size_t kBlockBytes = 262024;

// Type, property and map tokens, cut into blocks at token boundaries (a fixed-width field
// never straddles blocks; the texts here are short enough to stay within one).
std::vector<Bytes> tokenBlocks()
{
    std::vector<Bytes> blocks;
    Stream cur;
    uint32_t n = 0;
    size_t total = 0;
    while (total < kStreamBytes) {
        // Each token is built apart from the current block, so its full size is known before
        // deciding whether it still fits.
        Stream t;
        switch (n % 4) {
        // Fixed sizes here are 21 bytes for token 3, 6 for token 61 with code 1, and 9 for token
        // 70. The fields follow from n, so every run builds the same stream.
        case 0: t.u8(3).i32(n % 50).i32(0).i32(static_cast<int32_t>(n)).i32(1).i32(4); break;
        case 1: t.u8(61).u8(1).i32(static_cast<int32_t>(n)); break;
        case 2: t.u8(61).u8(0).text("writer" + std::to_string(n % 100)); break;
        default: t.u8(70).i32(static_cast<int32_t>(n)).i32(static_cast<int32_t>(n % 7 + 1)); break;
        }
        ++n;
        // A token that would bring the block to kBlockBytes or beyond starts a new one instead.
        // Only blocks cut here count towards total, so the loop ends right after a cut and the
        // last block holds just one token plus the end mark.
        if (cur.b.size() + t.b.size() + 1 > kBlockBytes) {
            total += cur.b.size();
            blocks.push_back(std::move(cur.b));
            cur = Stream();
        }
        cur.raw(t.b);
    }
    // Both readers return 0 only on token 28; without it they would run off the last block and
    // return 4.
    cur.u8(28);
    blocks.push_back(std::move(cur.b));
    return blocks;
}

const std::string& filePath()
{
    // Built on the first call and cached, so both reader benchmarks share one file and main can
    // remove it by the same path.
    static std::string path;
    if (path.empty()) {
        // The process id keeps runs going on at the same time from overwriting each other's file.
        path = "/tmp/bench_zvx_toc_" + std::to_string(getpid()) + ".zvx";
        Image img;
        Header h;
        h.typeCount = 60;
        img.setHeader(h);
        Chain toc(img, 0);
        Chain data(img, 1);
        data.block(pattern(64, 1, true));
        Chain meta(img, 2);
        for (const Bytes& b : tokenBlocks())
            meta.block(b);
        Stream t;
        channelToken(t, 172, 1, 1, 0x22000, data.start);
        // The channel tokens carry the start of each chain, so those chains exist before this
        // block is written. The big token stream hangs off channel 2, the one readBench asks for.
        channelToken(t, 172, 2, 9, 0, meta.start);
        t.u8(28);
        toc.block(t.b);
        img.save(path);
    }
    return path;
}

// Both readers add their totals here, which gives the loaded fields a visible use and keeps the
// loads from being optimized away.
int64_t g_sum = 0;

int boundedReader(ZvxFile* f)
{
    int64_t sum = 0;
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token))
            return 4;
        int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
        switch (token) {
        case 28: g_sum += sum; return 0;
        case 3:
            // The short-circuit order is the field order in the stream. For n = 4 the fields are
            // 4, 0, 4, 1 and 4, adding 13 to the sum.
            if (!zvxiTocI32(f, &a) || !zvxiTocI32(f, &b) || !zvxiTocI32(f, &c) || !zvxiTocI32(f, &d) ||
                !zvxiTocI32(f, &e))
                return 4;
            sum += a + b + c + d + e;
            break;
        case 61: {
            uint8_t code = 0;
            if (!zvxiTocByte(f, &code))
                return 4;
            if (code == 1) {
                if (!zvxiTocI32(f, &a))
                    return 4;
                sum += a;
            } else {
                // The text is handed over to this function, which must free it with the loader's
                // own call once the first character is read.
                char* text = nullptr;
                if (!zvxiTocText(f, &text))
                    return 4;
                sum += static_cast<unsigned char>(text[0]);
                zvxiLoaderFree(text);
            }
            break;
        }
        case 70:
            if (!zvxiTocI32(f, &a) || !zvxiTocI32(f, &b))
                return 4;
            sum += a + b;
            break;
        default: return 4;
        }
    }
}

// The same walk over the same blocks with raw loads: no bound, no check, no sticky state
// (the stream is known to be sound and its fields never straddle blocks).
int32_t load32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                p[3]);
}

// Works on the cursor's block pointers directly. Tokens end where blocks end, so one test per
// token, before its first byte, is enough to know when to fetch the next block.
int uncheckedReader(ZvxFile* f)
{
    ZvxParcelCursor* c = f->curCursor;
    int64_t sum = 0;
    for (;;) {
        if (c->blockPos >= c->blockEnd && !zvxiNextBlock(c))
            return 4;
        const unsigned char* p = c->blockPos;
        switch (*p++) {
        case 28: g_sum += sum; return 0;
        case 3:
            sum += load32(p) + load32(p + 4) + load32(p + 8) + load32(p + 12) + load32(p + 16);
            p += 20;
            break;
        case 61:
            if (*p++ == 1) {
                sum += load32(p);
                p += 4;
            } else {
                // Texts are copied out as the loader's are, so the two readers differ
                // only in their checks.
                const unsigned len = *p++;
                // One byte more than the length leaves room for the terminator. The length fits a
                // single byte because the longest text, such as "writer98", has 8 characters.
                auto* text = static_cast<char*>(zvxiLoaderAlloc(len + 1));
                std::memcpy(text, p, len);
                text[len] = '\0';
                sum += static_cast<unsigned char>(text[0]);
                zvxiLoaderFree(text);
                p += len;
            }
            break;
        case 70:
            sum += load32(p) + load32(p + 4);
            p += 8;
            break;
        default: return 4;
        }
        // Stores the position after the token, so the next pass starts on a token byte and the
        // end-of-block test sees the progress made.
        c->blockPos = const_cast<unsigned char*>(p);
    }
}

// Opening the file, and building it on first use, happens before the timed loop, so only token
// reading is measured. Both readers go through the same driver and differ only in the function
// passed.
void readBench(benchmark::State& state, int (*reader)(ZvxFile*))
{
    ZvxFile* f = nullptr;
    if (zvxiFileOpen(filePath().c_str(), "bench", &f, 2, 0, nullptr) != 0) {
        state.SkipWithError(zvxLastErrorText());
        return;
    }
    ZvxChannel* ch = zvxiFileChannel(f, 2);
    for (auto _ : state) {
        if (zvxiReadChannelTokens(ch, reader) != 0) {
            state.SkipWithError("token stream failed");
            // Leaves the loop rather than the function, so the open file is still destroyed below.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBytes));
    benchmark::DoNotOptimize(g_sum);
    zvxiFileDestroy(f);
    zvxiFileReset();
}

void BM_BoundedReader(benchmark::State& state) { readBench(state, boundedReader); }
void BM_UncheckedReader(benchmark::State& state) { readBench(state, uncheckedReader); }

constexpr int kPairs = 1000000;

const std::vector<int32_t>& keys()
{
    // Keys 1 to 1,000,000, each once, shuffled with a fixed seed so both maps get the same order
    // in every run.
    static std::vector<int32_t> k = [] {
        std::vector<int32_t> v(kPairs);
        for (int i = 0; i < kPairs; ++i)
            v[static_cast<size_t>(i)] = i + 1;
        std::shuffle(v.begin(), v.end(), std::mt19937(7));
        return v;
    }();
    return k;
}

void BM_ArchiveMap(benchmark::State& state)
{
    const auto& k = keys();
    for (auto _ : state) {
        // Starts null for each iteration; the inserts set the map up through its address. Creation
        // and destruction are therefore timed, as they are for the std::map.
        void* owner = nullptr;
        for (int32_t an : k)
            zvxArchiveMapInsert(&owner, an, an % 7 + 1, nullptr, nullptr);
        int64_t sum = 0;
        for (int32_t an : k)
            sum += zvxArchiveMapLookup(&owner, an);
        benchmark::DoNotOptimize(sum);
        zvxArchiveMapDestroy(static_cast<ZvxArchiveMap*>(owner));
    }
}

void BM_StdMap(benchmark::State& state)
{
    const auto& k = keys();
    for (auto _ : state) {
        std::map<int, int> m;
        for (int32_t an : k)
            m.emplace(an, an % 7 + 1);
        int64_t sum = 0;
        for (int32_t an : k) {
            auto it = m.find(an);
            // Every key was inserted just before, so the -1 branch is not taken; it only keeps a
            // missing key from being dereferenced.
            sum += it == m.end() ? -1 : it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_BoundedReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncheckedReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The result is held so the file can be removed after the last benchmark. The names in each
    // row must match the registered functions.
    const int rc =
        RunWithRatios(argc, argv, "Table-of-contents tokens (100 MB) and the archive map (1M pairs)",
                      {{"bounded token reader / unchecked reader", "BM_BoundedReader", "BM_UncheckedReader"},
                       {"archive map / std::map<int, int>", "BM_ArchiveMap", "BM_StdMap"}});
    ::unlink(filePath().c_str());
    return rc;
}

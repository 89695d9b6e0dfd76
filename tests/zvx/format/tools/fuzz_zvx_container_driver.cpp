// Stand-in for libFuzzer where the compiler has none: runs the container target over
// files built by the fixture builder (every block layout, stored and compressed), then
// over mutations of them (bit flips, overwritten words, byte inserts and deletes, copied
// ranges) until the time budget is spent. With --seeds DIR it only writes the seeds.
//
//   zvx_container_fuzz SECONDS [RANDOM_SEED]
//   zvx_container_fuzz --seeds DIR
#include "../../../support/fuzz_seeds.h"
#include "zvx_fixture.h"
#include "zvx_toc_fixture.h"
#include "zvx_load_fixture.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace zvxfix;

namespace {

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    const std::vector<Bytes> blocks = {pattern(40, 1, true), pattern(9000, 2, false), pattern(3000, 3, true)};
    for (int version : {19, 20, 30, 32, 62, 100, 110, 111, 172}) {
        for (bool compress : {false, true}) {
            Stream extra;
            if (version >= 110) {
                channelToken(extra, version, 3, 2, 0x22000, -1, 1, 100);
                extra.u8(33).i32(3).i64(200);
                extra.u8(29).i32(9).i32(1);
            }
            Built b = standardFile(version, blocks, compress, Header{}, extra.b);
            Bytes file;
            for (const Bytes& p : b.img.parcels)
                file.insert(file.end(), p.begin(), p.end());
            out.push_back(file);
        }
    }
    // Every table-of-contents token, with a map and a transaction channel (seeds 18, 19).
    for (int version : {150, 172}) {
        Stream tr;
        tr.u8(54).i64(5).i32(6).i64(7).i32(8).u8(55).text("a").text("b").text("c");
        tr.u8(60).text("n").i32(1).u8(28);
        Stream toc;
        toc.raw(everyTokenToc()).u8(28);
        Image img = tocImage(version, toc.b, 40, 3,
                             {{2, 10, mapStream({{7, 2}, {3, 1}, {5, 2}, {5, 3}})}, {3, 5, tr.b}});
        Bytes file;
        for (const Bytes& p : img.parcels)
            file.insert(file.end(), p.begin(), p.end());
        out.push_back(file);
    }
    // A design of regions and objects in three layouts, with a meta channel naming its
    // signals in the newest (seeds 20 to 22).
    for (int version : {51, 100, 172}) {
        const Bytes toc = designToc(version);
        const Bytes meta = designMeta();
        std::vector<TocChannel> extra;
        if (version >= 110)
            extra.push_back({2, 9, meta});
        Image img = loadImage(version, toc, {}, extra);
        Bytes file;
        for (const Bytes& p : img.parcels)
            file.insert(file.end(), p.begin(), p.end());
        out.push_back(file);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zvx_container_fuzz SECONDS [RANDOM_SEED] | --seeds DIR\n");
        return 2;
    }
    const std::vector<Bytes> all = seeds();
    if (std::strcmp(argv[1], "--seeds") == 0 && argc == 3)
        return fuzz_write_seeds(argv[2], all) ? 0 : 1;
    for (const Bytes& s : all)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    long runs = 0;
    const uint32_t words[] = {0,           1,           0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 8192, 8176,
                              0xFFFF0000u, 0xFFFD0000u, 0xFFF90000u, 262024,      28,          27};
    while (std::chrono::steady_clock::now() < until) {
        Bytes s = all[rng() % all.size()];
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            // Most edits land in the header, the first pieces and the TOC.
            size_t pos = rng() % 4 == 0 ? rng() % s.size() : rng() % std::min<size_t>(s.size(), 3 * 8192);
            switch (rng() % 5) {
            case 0: s[pos] = static_cast<uint8_t>(s[pos] ^ (1u << (rng() % 8))); break;
            case 1:
                if (pos + 4 <= s.size())
                    put32(&s[pos], words[rng() % (sizeof words / 4)]);
                break;
            case 2: s.insert(s.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng())); break;
            case 3:
                s.erase(s.begin() + static_cast<long>(pos),
                        s.begin() + static_cast<long>(std::min(s.size(), pos + 1 + rng() % 16)));
                break;
            default: {
                const size_t from = rng() % s.size();
                const size_t n = std::min<size_t>(1 + rng() % 32, s.size() - std::max(from, pos));
                std::memmove(&s[pos], &s[from], n);
                break;
            }
            }
        }
        LLVMFuzzerTestOneInput(s.data(), s.size());
        ++runs;
    }
    std::printf("zvx_container_fuzz: %ld runs\n", runs);
    return 0;
}

// Stand-in for libFuzzer where the compiler has none: runs the reading-engine target over
// blocks built by the record fixture, then over mutations of them (bit flips, overwritten
// bytes, inserts and deletes, copied ranges) until the time budget is spent. With
// --seeds DIR it only writes the seeds.
//
//   zvx_scan_fuzz SECONDS [RANDOM_SEED]
//   zvx_scan_fuzz --seeds DIR
#include "../../../support/fuzz_seeds.h"
#include "zvx_scan_fixture.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Feeds one process a stream of inputs, each a two-byte length, a data block and a checkpoint
// block. The seeds run unchanged first, then each round copies one of them, edits the copy and
// hands it to the target. The target's answer is not looked at, so a failure shows only as a crash
// or as a run that does not end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using scanfix::Bytes;
using scanfix::Rec;

namespace {

Bytes input(const Bytes& block, const Bytes& checkpoint)
{
    // High byte first, as the target reads it: a block of 300 bytes gives 1, 44. Two bytes hold
    // lengths up to 65535, so a longer block would be split at the wrong place.
    Bytes in = {static_cast<uint8_t>(block.size() >> 8), static_cast<uint8_t>(block.size())};
    in.insert(in.end(), block.begin(), block.end());
    in.insert(in.end(), checkpoint.begin(), checkpoint.end());
    return in;
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    Rec data;
    data.time(10).value(1, 1, 5, true).value(2, 2, 0x1234, true).value(3, 3, 77, true);
    data.reg32(4, 1, 2, true).net(5, 8, 7).tag(6, {1, 0, 0, 0, 0, 2, 'a', 'b'}, true);
    data.time(20).value(1, 1, 6).delta(3).net(5, 7).net(5, 9).net(6, 10).endlog(2);
    data.op(84).u32(30).value(31, 2, 9).time(300).value(40, 3, 1).op(85).op(69).u32(0);
    data.time(70000).delta(300).value(7, 0, 0, true).blockEnd();
    Rec cp;
    cp.op(82).value(1, 1, 5, true).time(12).delta(1).value(2, 2, 3, true).op(84).u32(4);
    cp.time(30).op(83).blockEnd();
    out.push_back(input(data.b, cp.b));
    // With no checkpoint bytes after it, this seed gives the target an empty checkpoint block.
    Rec plain;
    plain.time(5).value(8, 1, 1, true).time(25).value(8, 1, 2).time(45).dataEnd();
    out.push_back(input(plain.b, {}));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zvx_scan_fuzz SECONDS [RANDOM_SEED] | --seeds DIR\n");
        return 2;
    }
    const std::vector<Bytes> all = seeds();
    if (std::strcmp(argv[1], "--seeds") == 0 && argc == 3)
        return fuzz_write_seeds(argv[2], all) ? 0 : 1;
    for (const Bytes& s : all)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    // The same seed gives the same inputs in the same order; the time budget only decides how many
    // of them run.
    std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    long runs = 0;
    // Opcodes that move the stream: ends of blocks and checkpoints, times, long lengths.
    const uint8_t bytes[] = {0, 24, 25, 26, 27, 28, 29, 30, 55, 56, 69, 82, 83, 84, 88, 112, 113, 255};
    // The clock is read between inputs only. A budget of 0 seconds still runs the seeds.
    while (std::chrono::steady_clock::now() < until) {
        Bytes s = all[rng() % all.size()];
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Deletions can leave just the two length bytes, and the size check then keeps the modulus
        // below from being zero.
        for (int e = 0; e < edits && s.size() > 2; ++e) {
            // Edits start past the length, which stays as it was, so an insert or delete inside
            // the data block also shifts bytes across the split with the checkpoint block.
            const size_t pos = 2 + rng() % (s.size() - 2);
            switch (rng() % 5) {
            case 0: s[pos] = static_cast<uint8_t>(s[pos] ^ (1u << (rng() % 8))); break;
            case 1: s[pos] = bytes[rng() % sizeof bytes]; break;
            case 2: s.insert(s.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng())); break;
            case 3:
                s.erase(s.begin() + static_cast<long>(pos),
                        s.begin() + static_cast<long>(std::min(s.size(), pos + 1 + rng() % 8)));
                break;
            default: {
                const size_t from = 2 + rng() % (s.size() - 2);
                // Bounded by the later of the two positions, so both ranges stay inside: with 20
                // bytes, from 5 and pos 12, at most 8 are copied. They may overlap, hence memmove.
                const size_t n = std::min<size_t>(1 + rng() % 16, s.size() - std::max(from, pos));
                std::memmove(&s[pos], &s[from], n);
                break;
            }
            }
        }
        // About one input in eight gets a new low length byte, which moves the split itself; the
        // target cuts a length that is too large to the bytes present.
        if (s.size() >= 2 && rng() % 8 == 0)
            s[1] = static_cast<uint8_t>(rng());
        LLVMFuzzerTestOneInput(s.data(), s.size());
        ++runs;
    }
    std::printf("zvx_scan_fuzz: %ld runs\n", runs);
    return 0;
}

// Stand-in for libFuzzer where the compiler has none: runs the target over the seed
// files, then over mutations of them (bit flips, byte inserts and deletes, splices of
// VCD words) until the time budget is spent.
//
//   vcdr_fuzz SEED_DIR SECONDS [RANDOM_SEED]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Feeds the linked fuzz target first with every seed file unchanged, then with randomly edited
// copies until the time is up. Each copy starts from a randomly picked seed and gets one to eight
// edits; edited inputs are not added to the seeds. There is no coverage feedback and no handling
// of crashes, so a failing target ends the whole program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vcdr_fuzz SEED_DIR SECONDS [RANDOM_SEED]\n");
        return 2;
    }
    std::vector<std::string> seeds;
    // The iteration order is unspecified, so the same random seed can pick other files on another
    // system.
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        seeds.push_back(ss.str());
    }
    // One empty seed keeps the modulo by seeds.size() below from dividing by zero.
    if (seeds.empty())
        seeds.push_back("");
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    for (const auto& s : seeds)
        run(s);
    // Fragments that lead the reader into its keyword, range and value handling more often than
    // random bytes would. The long run of nines does not fit in 64 bits.
    const char* words[] = {"$var ",
                           "$scope ",
                           "$end ",
                           "$upscope ",
                           "$enddefinitions ",
                           "$comment ",
                           "$dumpvars ",
                           "$attrbegin ",
                           "[",
                           "]",
                           ":",
                           "\\",
                           "#",
                           "\n",
                           " ",
                           "\xff",
                           "b",
                           "r",
                           "p",
                           "1",
                           "x",
                           "[7:0]",
                           "99999999999999999999",
                           "-"};
    // Without a third argument the generator starts from 1, so its sequence of numbers is the same
    // in each run.
    std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long runs = 0;
    // The time is checked between inputs only, so a slow input is not cut short.
    while (std::chrono::steady_clock::now() < until) {
        std::string s = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size: for three bytes it is 0 to 3, where 3 lets an
            // insert append. Flipping and erasing need an existing byte and therefore test pos
            // again.
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 5) {
            case 0:
                if (!s.empty() && pos < s.size())
                    s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8)));
                break;
            case 1: s.insert(pos, 1, static_cast<char>(rng() & 0xFF)); break;
            case 2:
                if (pos < s.size())
                    s.erase(pos, 1 + rng() % 16);
                break;
            case 3: s.insert(pos, words[rng() % (sizeof words / sizeof words[0])]); break;
            default: {
                const std::string& o = seeds[rng() % seeds.size()];
                if (!o.empty()) {
                    size_t from = rng() % o.size();
                    // Copies up to 255 bytes of a seed, fewer when it ends sooner; a length of 0
                    // leaves the input as it was.
                    s.insert(pos, o.substr(from, rng() % 256));
                }
            }
            }
        }
        run(s);
        ++runs;
    }
    std::printf("vcdr_fuzz: %ld runs\n", runs);
    return 0;
}

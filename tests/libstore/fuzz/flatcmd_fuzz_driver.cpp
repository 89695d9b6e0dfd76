// Stand-in for libFuzzer where the compiler has none: runs the command-line target over
// well-formed lines of every executable statement, then over mutations of them (bit
// flips, byte inserts and deletes, digits and blanks) until the time budget is spent.
//
//   flatcmd_fuzz SECONDS [RANDOM_SEED]
//   flatcmd_fuzz --seeds DIR     (only writes the well-formed lines, as seeds)
#include "../../support/fuzz_seeds.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: flatcmd_fuzz SECONDS [RANDOM_SEED]\n");
        return 2;
    }
    const std::vector<std::string> seeds = {
        "2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 2 8 work.top 2 5 _info",
        "0 49 DELETE FROM mainfiles WHERE auxid=? AND fileid=?; 2 0 2 0 17",
        "1 37 DELETE FROM mainfiles WHERE duname=?; 1 2 3 a b",
        "3 118 INSERT OR REPLACE INTO mainfiles (auxid,fileid,duname,name,size,time,flags) VALUES "
        "(?,?,?,?,?,strftime('%s','now'),?); 6 0 2 0 5 2 3 top 2 5 _info 1 3000000000 0 2",
        "21 89 UPDATE mainfiles SET time=strftime('%s','now'),size=?,flags=? WHERE auxid=? AND "
        "fileid=?; 4 1 -1 0 2 0 2 0 9",
        "",
        "99 1 x 0",
    };
    if (argc == 3 && std::string(argv[1]) == "--seeds")
        return fuzz_write_seeds(argv[2], seeds) ? 0 : 1;
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    for (const auto& s : seeds)
        run(s);
    const char* words[] = {" ", "0", "1", "2", "-", "9999999999999999999999", " 2 ", "  ", "\t"};
    std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    long runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::string s = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 4) {
            case 0:
                if (pos < s.size())
                    s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8)));
                break;
            case 1: s.insert(pos, 1, static_cast<char>(rng() & 0xFF)); break;
            case 2:
                if (pos < s.size())
                    s.erase(pos, 1 + rng() % 8);
                break;
            default: s.insert(pos, words[rng() % (sizeof words / sizeof words[0])]);
            }
        }
        run(s);
        ++runs;
    }
    std::printf("flatcmd_fuzz: %ld runs\n", runs);
    return 0;
}

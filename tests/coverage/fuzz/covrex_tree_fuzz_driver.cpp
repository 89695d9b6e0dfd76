// Stand-alone driver of the segment-2 fuzz target for compilers without libFuzzer: seeds
// are the segment-2 bytes of the sample database and of small hand-made record streams;
// each round mutates one (flipped, inserted or removed bytes, cuts, spliced records) and
// runs the target, for the number of seconds given (default 20). With --seeds DIR it only
// writes the seeds.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../../support/fuzz_seeds.h"
#include "covrex_dump_support.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

/// The sample as a coverstore data file: its coverpoint bins get value texts (a bin
/// block) and its cross becomes sparse with a numbered bin (the covergroup keeps a
/// cross-bin context).
void asDataFile(covrexT db)
{
    covrexScopeT cp = covrex_MatchScopeByPath(db, "top/cg/cp");
    covrexScopeT cr = covrex_MatchScopeByPath(db, "top/cg/cr");
    covrexScopeT cg = covrex_MatchScopeByPath(db, "top/cg");
    if (!cp || !cr || !cg)
        return;
    for (int i = 0; i < covrexi_scope_item_count(db, cp); ++i) {
        uint64_t type = 0;
        auto* b = static_cast<covrexCvgBin*>(covrexi_find_cover_item(db, cp, i, &type));
        if (b)
            b->text2 = covrexi_strdup(db, std::to_string(i).c_str());
    }
    uint64_t type = 0;
    if (auto* b = static_cast<covrexCvgBin*>(covrexi_find_cover_item(db, cr, 0, &type)))
        b->flags |= 0x40000;
    cr->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    static_cast<covrexCovergroupScope*>(cg)->fileValues[2] = 1;
    db->outputForm = 2;
}

std::vector<uint8_t> sampleSegmentTwo(bool dataFile)
{
    std::string path = "/tmp/covrex_tree_seed_" + std::to_string(::getpid()) + ".cdb";
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    std::string why;
    std::vector<uint8_t> bytes;
    bool built = covrexBuildSample(db, &why) == 0;
    if (built && dataFile)
        asDataFile(db);
    if (built && covrexi_token_save(db, path.c_str()) == 0) {
        covrexT r = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
        int32_t version = 0;
        int code = 0;
        if (covrexi_open_db_file(r, path.c_str(), 0) == 0 &&
            covrexi_read_header(r, path.c_str(), 4, &version, 0) == 0 &&
            covrexi_segment_begin(covrexi_db_stream(r), -1, 2, &code) == 0) {
            covrexFileStream* s = covrexi_db_stream(r);
            while (covrexi_segment_current(s) && covrexi_segment_current(s)->id == 2) {
                int c = covrexi_file_getc(s);
                if (c < 0)
                    break;
                bytes.push_back(static_cast<uint8_t>(c));
            }
        }
        covrexi_close_db_file(r);
        covrexi_free_handle(r);
    }
    covrexi_free_handle(db);
    ::unlink(path.c_str());
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool seedsOnly = argc == 3 && std::string(argv[1]) == "--seeds";
    int seconds = argc > 1 && !seedsOnly ? std::atoi(argv[1]) : 20;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(sampleSegmentTwo(false));
    seeds.push_back(sampleSegmentTwo(true));
    // a database record, a block with a statement bin, a vector group with a step, the end
    seeds.push_back({2, 0, '/', 0, 0, 0, 0x87, 0, 0, 3, 0, 1, 0, 0x60, 0x21, 0, 1, 0, 4, 3});
    seeds.push_back({2,  0,    '/',  0, 0, 0,  0x87, 0,    0,    3, 0, 1, 0,    0xA5, 0x04, 0,
                     18, 0x40, 0x04, 1, 0, 15, 0x81, 0x40, 0x04, 4, 4, 7, 0xC5, 4,    4,    3});
    if (seeds[0].empty() || seeds[1].empty()) {
        std::fprintf(stderr, "covrex_tree_fuzz: no sample seed\n");
        return 1;
    }
    if (seedsOnly)
        return fuzz_write_seeds(argv[2], seeds) ? 0 : 1;
    std::mt19937 rng(12345);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long rounds = 0;
    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !in.empty(); ++e) {
            size_t at = rng() % in.size();
            switch (rng() % 5) {
            case 0: in[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: in[at] = static_cast<uint8_t>(rng()); break;
            case 2: in.insert(in.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            case 3: in.erase(in.begin() + static_cast<long>(at)); break;
            default: in.resize(at); break;
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
        ++rounds;
    }
    std::printf("covrex_tree_fuzz: %ld rounds\n", rounds);
    return 0;
}

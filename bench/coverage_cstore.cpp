// Coverstore against full databases: the runs of one design with 10^5 statement counts
// kept as a table of contents with one data file per run, merged by the coverstore merge,
// against the same runs kept as full databases merged at level 1 (the peer). Each merge
// runs in a child process so that its peak resident memory is its own; the counters give
// the time per input and the peak memory in MiB, the ratio lines the coverstore merge time
// over the level-1 merge time.
// COVREX_CSTORE_FILES sets the number of runs (default 1000), COVREX_CSTORE_COUNTS the
// statements of the design (default 100000); COVREX_CSTORE_DIR keeps the files between
// runs (default a folder under /tmp, made on first use).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_child.h"
#include "bench_ratio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_cstore_merge.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_io.h"

namespace {

long envNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    const long n = v ? std::atol(v) : fallback;
    return n > 0 ? n : fallback;
}

int files() { return static_cast<int>(envNumber("COVREX_CSTORE_FILES", 1000)); }
int counts() { return static_cast<int>(envNumber("COVREX_CSTORE_COUNTS", 100000)); }

std::string dir()
{
    const char* env = std::getenv("COVREX_CSTORE_DIR");
    return env ? env : "/tmp/covrex_cstore_bench";
}

/// Writes the table of contents, the data files t<i>.data and the full databases
/// t<i>.cdb (once; an existing last file means they are there).
bool makeInputs()
{
    const std::string d = dir();
    const int n = files();
    const std::string last = d + "/full/t" + std::to_string(n - 1) + ".cdb";
    if (std::filesystem::exists(last))
        return true;
    std::filesystem::create_directories(d + "/store");
    std::filesystem::create_directories(d + "/full");
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    covrexSourceInfoT src{{0, 0}, 1, 0};
    covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
    covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
    const int c = counts();
    for (int i = 0; i < c; ++i) {
        covrexCoverDataT d0{};
        d0.type = COVREX_STMTBIN;
        d0.flags = COVREX_FLAG_IS_32BIT;
        d0.goal = 1;
        d0.weight = 1;
        covrexSourceInfoT at{{0, 0}, 10 + i, 0};
        covrex_CreateNextCover(db, top, "s", &d0, &at);
    }
    db->outputForm = COVREX_FORM_TOC;
    bool ok = covrexi_token_save(db, (d + "/store/design.toc").c_str()) == 0;
    uint64_t state = 12345;
    covrexObjT test = nullptr;
    for (int t = 0; t < n && ok; ++t) {
        for (int i = 0; i < c; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            uint32_t r = static_cast<uint32_t>(state >> 33);
            covrex_SetCoverCount(db, top, i, r % 4 == 0 ? static_cast<int64_t>(r % 90) : 0);
        }
        const std::string name = "t" + std::to_string(t);
        if (test)
            ucis_RemoveHistoryNode(db, test);
        test = covrex_AddTest(db, name.c_str(), name.c_str(), 0, 0.0, nullptr, 0.0, nullptr, nullptr, nullptr,
                              nullptr, 0, nullptr, nullptr);
        db->outputForm = COVREX_FORM_DATA;
        ok = covrexi_token_save(db, (d + "/store/" + name + ".data").c_str()) == 0;
        db->outputForm = 0;
        ok = ok && covrexi_token_save(db, (d + "/full/" + name + ".cdb").c_str()) == 0;
    }
    covrexi_free_handle(db);
    return ok;
}

std::vector<std::string> inputs(const char* sub, const char* ext)
{
    std::vector<std::string> out;
    for (int i = 0; i < files(); ++i)
        out.push_back(dir() + "/" + sub + "/t" + std::to_string(i) + ext);
    return out;
}

using benchchild::inChild;

bool mergeCoverstore()
{
    const std::vector<std::string> data = inputs("store", ".data");
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    MergeLevel ml;
    covrexi_set_merge_level(&ml, out, 1, 0, nullptr);
    const std::string toc = dir() + "/store/design.toc";
    covrexCoverstoreMerge* st = covrexi_cs_merge_new(out, toc.c_str(), 0, 0, &ml, nullptr);
    bool ok = st != nullptr;
    for (const std::string& f : data)
        ok = ok && covrexi_cs_merge_more(st, f.c_str()) == 0;
    ok = ok && covrexi_cs_merge_finish(st, 0, 0) == 0;
    covrexi_cs_merge_free(st);
    return ok;
}

bool mergeFull()
{
    const std::vector<std::string> full = inputs("full", ".cdb");
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    MergeLevel ml;
    covrexi_set_merge_level(&ml, out, 1, 0, nullptr);
    bool ok = true;
    for (size_t i = 0; i < full.size(); ++i) {
        MergeFileOptions o;
        o.out_db = out;
        o.input_path = full[i].c_str();
        o.level = &ml;
        o.first_input = i == 0;
        ok = covrexi_merge_file(o) == 0 && ok;
    }
    return ok;
}

template <bool (*Work)()>
void BM_Run(benchmark::State& state)
{
    if (!makeInputs()) {
        state.SkipWithError("inputs could not be written");
        return;
    }
    for (auto _ : state) {
        double s = 0;
        long peak = 0;
        if (!inChild(Work, &s, &peak)) {
            state.SkipWithError("merge failed");
            break;
        }
        state.SetIterationTime(s);
        state.counters["per_input_ms"] = s * 1000.0 / files();
        state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("coverstore_merge", BM_Run<mergeCoverstore>)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("full_merge_level1", BM_Run<mergeFull>)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    const std::vector<RatioPair> pairs = {{"coverstore merge vs level-1 merge of full databases",
                                           "coverstore_merge/iterations:1/manual_time",
                                           "full_merge_level1/iterations:1/manual_time"}};
    return RunWithRatios(argc, argv, "Coverstore merge time over the level-1 merge of the same runs", pairs);
}

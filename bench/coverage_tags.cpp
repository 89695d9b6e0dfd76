// Tags and file tables against standard-container peers:
//  - 10^6 tags over 10^5 scopes (ten distinct tags per scope out of 10^5 texts) through
//    ucis_AddObjTag, then one tag with 10^5 references walked with covrex_NextTagged,
//    against a std::map from text to a vector of objects;
//  - 10^5 file numbers resolved in order through covrex_FileTableName (absolute names,
//    no probing), against a std::vector of names.
// The ratios print after the table; below 1 means the calls are faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_scope.h"

namespace {

// The number of scopes is also the number of distinct tag texts, so the index arithmetic below
// wraps at kScopes.
constexpr int kScopes = 100'000;
constexpr int kTagsPerScope = 10;
constexpr int kFiles = 100'000;

std::vector<std::string> tagTexts()
{
    // Both tag benchmarks build their texts here before timing, so the two sides add the same
    // strings to the same object numbers.
    std::vector<std::string> t;
    for (int i = 0; i < kScopes; ++i)
        t.push_back("plan.section." + std::to_string(i));
    return t;
}

void BM_tags_add_and_walk(benchmark::State& state)
{
    const std::vector<std::string> texts = tagTexts();
    for (auto _ : state) {
        // Creating 10^5 scopes is not part of the comparison, so the clock is stopped while they
        // are made and again while the database is closed.
        state.PauseTiming();
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexScope* top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
        std::vector<covrexScope*> scopes;
        for (int i = 0; i < kScopes; ++i)
            scopes.push_back(covrex_CreateScope(db, top, ("b" + std::to_string(i)).c_str(), nullptr, 1, 0,
                                                COVREX_BLOCK, 0));
        state.ResumeTiming();
        for (int i = 0; i < kScopes; ++i) {
            // This tag and the nine from the inner loop make ten per scope, or 10^6 calls in each
            // iteration. Being on all the scopes, it is the one with 10^5 references to walk.
            ucis_AddObjTag(db, scopes[i], "common");  // the tag every scope shares
            // The nine offsets run from 7919 to 71,271, all below 100,000, so the texts of one
            // scope differ from each other. Scope 99,999 with k = 1 wraps to text 7918. Each text
            // ends up on nine scopes.
            for (int k = 1; k < kTagsPerScope; ++k)
                ucis_AddObjTag(db, scopes[i], texts[(i + k * 7919) % kScopes].c_str());
        }
        int64_t walked = 0;
        covrexObjT obj = nullptr;
        // The begin call delivers the first object and each next call replaces it. A result of
        // zero ends the walk, so a tag without objects would be counted as 0.
        for (int more = covrex_BeginTaggedObj(db, "common", &obj); more; more = covrex_NextTagged(db, &obj))
            ++walked;
        benchmark::DoNotOptimize(walked);
        state.PauseTiming();
        covrex_Close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_tags_add_and_walk)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_map_add_and_walk(benchmark::State& state)
{
    const std::vector<std::string> texts = tagTexts();
    for (auto _ : state) {
        std::map<std::string, std::vector<const void*>> index;
        // Sized once and not resized afterwards, because the index keeps the addresses of its
        // elements.
        std::vector<std::vector<std::string>> perObject(kScopes);
        for (int i = 0; i < kScopes; ++i) {
            const void* obj = &perObject[i];
            // A text the object already has is left out of both containers, so an object appears
            // once at most under each tag. The search is linear, which is short with ten tags or
            // fewer per object.
            auto add = [&](const std::string& t) {
                for (const std::string& have : perObject[i])
                    if (have == t)
                        return;
                // Inserting at the front keeps the newest tag first, at the price of moving the
                // ones already there.
                perObject[i].insert(perObject[i].begin(), t);
                index[t].push_back(obj);
            };
            add("common");
            for (int k = 1; k < kTagsPerScope; ++k)
                add(texts[(i + k * 7919) % kScopes]);
        }
        int64_t walked = 0;
        for (const void* o : index["common"]) {
            // Makes the compiler load each pointer. Otherwise the count could be taken from the
            // vector's size without a walk.
            benchmark::DoNotOptimize(o);
            ++walked;
        }
        benchmark::DoNotOptimize(walked);
    }
}
BENCHMARK(BM_map_add_and_walk)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_files_resolve(benchmark::State& state)
{
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    for (int i = 0; i < kFiles; ++i) {
        covrexFileHandleT fh{};
        // The names start with a slash, which makes them absolute. The loop below asks for file
        // numbers 0 to kFiles - 1, so it relies on the appends being numbered in this order from
        // 0.
        covrexi_file_table_append(db, &fh, nullptr, ("/src/f" + std::to_string(i) + ".v").c_str(), nullptr);
    }
    for (auto _ : state) {
        size_t total = 0;
        // Reading the second character, the s of /src, makes the loop follow the returned pointer
        // and not just receive it. A null result would crash here, so each number has to resolve.
        for (int i = 0; i < kFiles; ++i)
            total += covrex_FileTableName(db, nullptr, i)[1];
        benchmark::DoNotOptimize(total);
    }
    covrex_Close(db);
}
BENCHMARK(BM_files_resolve)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_vector_resolve(benchmark::State& state)
{
    // The same names in the same order as in the file table, so both sums add the same characters.
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i)
        names.push_back("/src/f" + std::to_string(i) + ".v");
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kFiles; ++i)
            total += names[i].c_str()[1];
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_vector_resolve)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each row pairs our benchmark with its container peer under the full registered name. The
    // iteration counts, 3 for tags and 5 for files, are part of those names.
    return RunWithRatios(argc, argv, "coverage tags and files / peer",
                         {
                             {"10^6 tags on 10^5 scopes + walk of one tag / std::map",
                              "BM_tags_add_and_walk/iterations:3", "BM_map_add_and_walk/iterations:3"},
                             {"10^5 file numbers resolved in order / std::vector",
                              "BM_files_resolve/iterations:5", "BM_vector_resolve/iterations:5"},
                         });
}

// covtool's coverstore commands: writing a coverstore of the sample design (its table of
// contents and one data file per test, hits varied by a seed) and the full databases of
// the same runs.
#include "covtool_cstore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_cstore_merge.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_testset.h"
#include "coverage/covrex_token_io.h"
#include "covrex_dump_support.h"
#include "platform/dir_walk.h"
#include "platform/file_ops.h"

namespace {

/// A small deterministic generator (the same hits on every machine).
struct Lcg {
    uint64_t state;
    // Each call advances the state modulo 2^64 and returns its top 31 bits. A result therefore
    // depends on how many calls came before it, which makes the order of the callers part of the
    // output.
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// Callback for covrexi_for_each_child; data is the vector to fill. It stores only the pointer, and
// the database goes on owning the scope.
void collect(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

// Lists every scope reachable from the top ones, a parent before its children, using an explicit
// stack instead of recursion. varyHits draws its numbers in this order, so changing the order
// changes the hits that a seed gives.
void allScopes(covrexT db, std::vector<covrexScope*>* out)
{
    std::vector<covrexScope*> stack;
    for (covrexScope* s = db->firstTop; s; s = s->next)
        stack.push_back(s);
    while (!stack.empty()) {
        covrexScope* s = stack.back();
        stack.pop_back();
        out->push_back(s);
        std::vector<covrexScope*> children;
        covrexi_for_each_child(s, collect, &children);
        // Pushed in reverse because the stack returns the last entry first: children c1, c2 go in
        // as c2, c1 and are visited as c1, c2.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

/// Gives every code-coverage item and covergroup bin a count drawn from the generator:
/// about a third 0, the rest 1 to 99 (so both the one-byte and the 16-bit compact forms
/// occur).
void varyHits(covrexT db, uint64_t seed)
{
    // The multiplication spreads neighbouring seeds far apart and wraps modulo 2^64; the added 1
    // makes seed 0 start at state 1.
    Lcg rng{seed * 0x9E3779B97F4A7C15ull + 1};
    std::vector<covrexScope*> scopes;
    allScopes(db, &scopes);
    constexpr uint64_t varied = 0xbe0 | COVREX_CVGBIN;
    for (covrexScope* s : scopes) {
        int n = covrexi_scope_item_count(db, s);
        for (int i = 0; i < n; ++i) {
            covrexCoverDataT d{};
            // An item outside the mask keeps its count and draws no number, so such items do not
            // shift the counts of the others.
            if (covrexi_cover_item_data(db, s, i, &d) != 0 || !(d.type & varied))
                continue;
            uint32_t r = rng.next();
            // The remainder by 3 decides between hit and no hit, and the bits above the lowest
            // four give the size. For r = 99 the count is 0; for r = 100 it is 1 + 6 % 99 = 7.
            int64_t count = r % 3 == 0 ? 0 : 1 + (r >> 4) % 99;
            covrex_SetCoverCount(db, s, i, count);
        }
    }
}

/// The one extra statement of the other design.
int addStatement(covrexT db)
{
    for (covrexScope* s = db->firstTop; s; s = s->next) {
        if (s->type != COVREX_INSTANCE)
            continue;
        covrexCoverDataT d{};
        d.type = COVREX_STMTBIN;
        d.flags = COVREX_FLAG_IS_32BIT;
        d.goal = 1;
        d.weight = 1;
        covrexSourceInfoT src{{0, 0}, 99, 0};
        return covrex_CreateNextCover(db, s, "extra", &d, &src) < 0 ? -1 : 0;
    }
    return -1;
}

/// The covergroup instance every coverstore run adds: coverpoints a (a[0]..a[5], their
/// index as value text) and b (lo, hi), and the sparse cross x of them with some bins
/// stored, coverpoint a and cross x carrying scope signatures. Data files store the bins of
/// a in a block and those of x by combination number.
int addCoverstoreGroup(covrexT db)
{
    covrexScope* top = nullptr;
    for (covrexScope* s = db->firstTop; s && !top; s = s->next)
        if (s->type == COVREX_INSTANCE)
            top = s;
    if (!top)
        return -1;
    covrexSourceInfoT at{{0, 0}, 60, 0};
    covrexScopeT cg = covrex_CreateScope(db, top, "cs_cg", &at, 1, 2, COVREX_COVERGROUP, 0);
    // Each creation runs only if the one before gave a scope. A failure anywhere therefore leaves
    // a or b null, and the single test below covers all four.
    covrexScopeT ci = cg ? covrex_CreateScope(db, cg, "cs_ci", &at, 1, 2, COVREX_COVERINSTANCE, 0) : nullptr;
    covrexScopeT a = ci ? covrex_CreateScope(db, ci, "a", &at, 1, 2, COVREX_COVERPOINT, 0) : nullptr;
    covrexScopeT b = ci ? covrex_CreateScope(db, ci, "b", &at, 1, 2, COVREX_COVERPOINT, 0) : nullptr;
    if (!a || !b)
        return -1;
    // Adds one covergroup bin to a scope and returns its index, negative on failure. A null value
    // leaves the bin without a value text.
    auto bin = [&](covrexScopeT scope, const char* name, uint32_t flags, const char* value) {
        covrexCoverDataT d{};
        d.type = COVREX_CVGBIN;
        d.flags = COVREX_FLAG_IS_32BIT | flags;
        d.goal = 1;
        d.weight = 1;
        int i = covrex_CreateNextCover(db, scope, name, &d, &at);
        if (i >= 0 && value) {
            uint64_t type = 0;
            // The cast holds because the item was created just above with type COVREX_CVGBIN. The
            // value text belongs to a temporary string of the caller, so the bin is given a
            // duplicate made through the database.
            auto* item = static_cast<covrexCvgBin*>(covrexi_find_cover_item(db, scope, i, &type));
            item->text2 = covrexi_strdup(db, value);
        }
        return i;
    };
    for (int i = 0; i < 6; ++i)
        if (bin(a, ("a[" + std::to_string(i) + "]").c_str(), 0, std::to_string(i).c_str()) < 0)
            return -1;
    if (bin(b, "lo", 0, nullptr) < 0 || bin(b, "hi", 0, nullptr) < 0)
        return -1;
    // The cross finds its coverpoints by these names, so a and b must exist first. The casts are
    // there only because the parameter is not const.
    char* names[] = {const_cast<char*>("a"), const_cast<char*>("b")};
    covrexScopeT x = covrex_CreateCrossByName(db, ci, "x", &at, 1, 2, 2, names);
    if (!x)
        return -1;
    // Four of the 6 * 2 = 12 combinations of a and b get a bin, which is what makes the cross
    // sparse.
    for (const char* n : {"<a[0],lo>", "<a[2],hi>", "<a[3],lo>", "<a[5],hi>"})
        if (bin(x, n, 0x40000, nullptr) < 0)
            return -1;
    static_cast<covrexScope*>(x)->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = "sig-a";
    if (covrex_AttrAdd(db, a, -1, "#ORVANE_DAT_SCOPE_SIG#", &v) != 0)
        return -1;
    // The type set above still applies; only the text changes for the second signature. Its result
    // is returned as it is, so any nonzero value means failure to the caller.
    v.u.svalue = "sig-x";
    return covrex_AttrAdd(db, x, -1, "#ORVANE_DAT_SCOPE_SIG#", &v);
}

// Owns one database handle and frees it at the end of its scope, including on early returns. It
// must not be copied, since both copies would free the same handle.
struct Run {
    covrexT db = nullptr;
    ~Run()
    {
        if (db)
            covrexi_free_handle(db);
    }
};

/// The sample design with the hits of run `test` (no test record when test < 0).
covrexT buildRun(int test, uint64_t seed, bool otherDesign, bool bits)
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    std::string why;
    // The extra statement and the covergroup are added before any hits are drawn, so their items
    // are in place when varyHits walks the scopes.
    if (covrexBuildSample(db, &why) != 0 || (otherDesign && addStatement(db) != 0) ||
        addCoverstoreGroup(db) != 0) {
        std::fprintf(stderr, "covtool: the sample could not be built: %s\n", why.c_str());
        covrexi_free_handle(db);
        return nullptr;
    }
    if (test >= 0) {
        // Combines seed and test number so that each test of a run starts the generator elsewhere:
        // seed 1 and test 2 give 1000005.
        varyHits(db, seed * 1000003ull + static_cast<uint64_t>(test));
        std::string name = "t" + std::to_string(test);
        if (!covrex_AddTest(db, name.c_str(), name.c_str(), 0, 0.0, nullptr, 0.0, nullptr, nullptr, nullptr,
                            nullptr, 0, nullptr, nullptr)) {
            std::fprintf(stderr, "covtool: test record %s could not be made\n", name.c_str());
            covrexi_free_handle(db);
            return nullptr;
        }
    }
    // Changes only this handle. The flag has to be the same for the table of contents and its data
    // files, and covtoolCoverstore passes one value to both.
    if (bits)
        db->countTypeMask &= ~COVREX_CSTORE_COUNT_TYPES;
    return db;
}

// Takes the whole text as a decimal number within lo..hi. With base 10, "010" is 10 and "0x10" is
// refused, unlike parseNumber in covtool.cpp. *value changes only on success.
bool parseCount(const char* text, long long lo, long long hi, long long* value)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Sets the output form just for this save and puts it back to 0 even after a failure, so the same
// handle can be saved again in another form.
int saveAs(covrexT db, int form, const std::string& path)
{
    db->outputForm = form;
    int rc = covrexi_token_save(db, path.c_str());
    db->outputForm = 0;
    if (rc != 0)
        std::fprintf(stderr, "covtool: %s could not be written\n", path.c_str());
    return rc;
}

}  // namespace

// The name under which the table of contents is written. Reading does not depend on it: findToc
// goes by the content of the files.
const char* covtoolTocName() { return "design.toc"; }

// Writes the table of contents, then one data file per test. Bad arguments return 2 without a
// message, as main prints the usage; they are all checked before any directory is made. The first
// failure ends the command, and files already written stay.
int covtoolCoverstore(int argc, char** argv)
{
    // covtool coverstore DIR N [--seed S] [--other-design] [--bits] [--full DIR2]
    if (argc < 4)
        return 2;
    std::string dir = argv[2];
    long long n = 0, seed = 1;
    bool other = false, bits = false;
    std::string fullDir;
    if (!parseCount(argv[3], 0, 100000, &n))
        return 2;
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            if (!parseCount(argv[++i], 0, INT64_MAX, &seed))
                return 2;
        } else if (a == "--other-design") {
            other = true;
        } else if (a == "--bits") {
            bits = true;
        } else if (a == "--full" && i + 1 < argc) {
            fullDir = argv[++i];
        } else {
            return 2;
        }
    }
    PlatFileInfo info;
    // A failed stat is taken to mean that the directory has yet to be made; if the path exists as
    // something else, the command stops before writing.
    if (plat_stat(dir.c_str(), &info) != 0) {
        if (plat_mkdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "covtool: cannot create directory %s\n", dir.c_str());
            return 1;
        }
    } else if (!info.is_dir) {
        std::fprintf(stderr, "covtool: %s is not a directory\n", dir.c_str());
        return 1;
    }
    if (!fullDir.empty() && plat_stat(fullDir.c_str(), &info) != 0 && plat_mkdir(fullDir.c_str()) != 0) {
        std::fprintf(stderr, "covtool: cannot create directory %s\n", fullDir.c_str());
        return 1;
    }
    {
        // Test -1 gives the bare design, with no varied hits and no test record, so the seed
        // passed here has no effect. The inner block frees this database before the first run is
        // built.
        Run toc{buildRun(-1, 0, other, bits)};
        if (!toc.db || saveAs(toc.db, COVREX_FORM_TOC, dir + "/" + covtoolTocName()) != 0)
            return 1;
    }
    for (long long t = 0; t < n; ++t) {
        // Made anew in each round and freed at its end, so only one run is in memory at a time
        // however large N is.
        Run run{buildRun(static_cast<int>(t), static_cast<uint64_t>(seed), other, bits)};
        if (!run.db)
            return 1;
        std::string name = "t" + std::to_string(t);
        if (saveAs(run.db, COVREX_FORM_DATA, dir + "/" + name + ".data") != 0)
            return 1;
        // Saves the same handle a second time, so the full database holds exactly the hits of the
        // data file and the two can be compared.
        if (!fullDir.empty() && saveAs(run.db, 0, fullDir + "/" + name + ".ucdb") != 0)
            return 1;
    }
    return 0;
}

// Computes the coverage summary for a chosen set of tests. In BITS the first character stands for
// test 0, the next for test 1, and so on; anything but 0 and 1, or an empty text, returns 2.
int covtoolTestset(int argc, char** argv)
{
    // covtool testset FILE BITS
    if (argc != 4)
        return 2;
    std::string bits = argv[3];
    if (bits.empty() || bits.find_first_not_of("01") != std::string::npos)
        return 2;
    covrexT db = covrex_OpenV(argv[2], COVREX_API_VERSION);
    if (!db || !covrexi_ensure_loaded(db)) {
        if (db)
            covrexi_free_handle(db);
        return 1;
    }
    // Rounded up to whole bytes, with the lowest bit of a byte first. "1010000001" has 10
    // characters and needs 2 bytes: characters 0 and 2 give 0x05, and character 9 gives 0x02.
    std::vector<uint8_t> mask((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    // Holds a pointer into mask rather than a copy, so mask must stay alive and unresized while
    // the summary is computed. The two sizes are the number of tests and the number of bytes.
    covrexTestMaskT set{mask.data(), static_cast<int32_t>(bits.size()), static_cast<int32_t>(mask.size())};
    TestSetCalc* calc = covrexi_testset_new(db, nullptr);
    covrexSummaryT out{};
    int rc = calc && covrexi_testset_summary(calc, &set, &out) == 0 ? 0 : 1;
    if (rc == 0) {
        static const struct {
            int category;
            const char* name;
        } types[] = {{0, "covergroup"},      {2, "directive"},    {5, "statement"},    {7, "branch"},
                     {9, "expression"},      {11, "condition"},   {13, "toggle"},      {15, "fsm_state"},
                     {17, "fsm_transition"}, {20, "assert_pass"}, {21, "assert_fail"}, {28, "fec_expression"},
                     {30, "fec_condition"},  {32, "assertion"}};
        for (const auto& t : types)
            std::printf("%s %d %d\n", t.name, out.cat[t.category].numItems, out.cat[t.category].numCovered);
    }
    // Freed before the database, since it was created on top of that handle.
    covrexi_testset_free(calc);
    covrexi_free_handle(db);
    return rc;
}

namespace {

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/// The table of contents in dir: the first file (by name) whose third line says so.
std::string findToc(const std::string& dir)
{
    PlatDir d;
    if (d.open(dir.c_str()) != 0)
        return {};
    std::vector<std::string> names;
    PlatDirEntry e;
    while (d.next(&e))
        if (!e.is_dir)
            names.push_back(e.name);
    // Directory order differs between systems; sorting makes the choice the same everywhere when
    // several files qualify.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string p = dir + "/" + n;
        if (covrexi_is_toc_file(p.c_str()))
            return p;
    }
    return {};
}

}  // namespace

// Merges data files of one coverstore into OUT. NAME is split into a directory and a list of
// tests; without tests, all data files in the directory are taken. Wrong arguments return 2, for
// which main prints the usage, and other failures return 1.
int covtoolCsmerge(int argc, char** argv)
{
    // covtool csmerge OUT NAME [-ignoredusig] [-mergedesigndiffs]
    if (argc < 4)
        return 2;
    std::string outPath = argv[2];
    std::string name = argv[3];
    bool ignoredusig = false, mergedesigndiffs = false;
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-ignoredusig")
            ignoredusig = true;
        else if (a == "-mergedesigndiffs")
            mergedesigndiffs = true;
        else
            return 2;
    }
    std::string dir;
    std::vector<std::string> names;
    if (!covrexi_coverstore_split(name.c_str(), &dir, &names)) {
        std::fprintf(stderr, "covtool: '%s' is not a coverstore name\n", name.c_str());
        return 1;
    }
    std::vector<std::string> files;
    if (names.empty()) {
        PlatDir d;
        if (d.open(dir.c_str()) != 0) {
            std::fprintf(stderr, "covtool: cannot list %s\n", dir.c_str());
            return 1;
        }
        PlatDirEntry e;
        // A merged result named "merged.mdata" does not end in ".data", so one left in this
        // directory is not picked up as an input.
        while (d.next(&e))
            if (!e.is_dir && endsWith(e.name, ".data"))
                files.push_back(dir + "/" + e.name);
        // Fixes the merge order for a whole directory. Tests named by the user are instead merged
        // in the order given.
        std::sort(files.begin(), files.end());
    } else {
        for (const std::string& n : names) {
            std::string p = dir + "/" + n + ".data";
            PlatFileInfo info;
            // An empty test name would look for a file called just ".data", so it is refused. All
            // names are checked before the merge starts, so one missing file leaves no output.
            if (n.empty() || plat_stat(p.c_str(), &info) != 0 || !info.is_regular) {
                std::fprintf(stderr, "covtool: no data file '%s' in coverstore %s\n", n.c_str(), dir.c_str());
                return 1;
            }
            files.push_back(p);
        }
    }
    std::string toc = findToc(dir);
    if (toc.empty()) {
        std::fprintf(stderr, "covtool: no table of contents in %s\n", dir.c_str());
        return 1;
    }
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    if (!out)
        return 1;
    MergeLevel ml;
    // Uses level 1 and mode 0, the same values as the merge command takes when no options are
    // given.
    covrexi_set_merge_level(&ml, out, 1, 0, &files);
    // The name of the output selects its kind: ending in "merged.mdata" gives the data form,
    // anything else a full database. The same choice goes to the finishing step and to the save,
    // and the two must agree.
    bool final = endsWith(outPath, "merged.mdata");
    covrexCoverstoreMerge* st =
        covrexi_cs_merge_new(out, toc.c_str(), ignoredusig, mergedesigndiffs, &ml, nullptr);
    int rc = st ? 0 : -1;
    // After the first failure the remaining files are passed over, and neither the finish nor the
    // save below runs. This differs from the merge command, which goes on and saves what it has.
    for (const std::string& f : files)
        if (rc == 0 && covrexi_cs_merge_more(st, f.c_str()) != 0)
            rc = -1;
    if (rc == 0)
        rc = covrexi_cs_merge_finish(st, final ? 1 : 0, 0);
    covrexi_cs_merge_free(st);
    if (rc == 0) {
        out->outputForm = final ? COVREX_FORM_DATA : 0;
        rc = covrexi_token_save(out, outPath.c_str());
        out->outputForm = 0;
    }
    covrexi_free_handle(out);
    // Clears the merge state kept outside the handle; it is reached after success and after a
    // failed merge alike.
    covrexi_merge_state_reset();
    return rc == 0 ? 0 : 1;
}

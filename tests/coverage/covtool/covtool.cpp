// Test driver of the coverage database files: compact integers, header reading, a
// write/read demonstration of the segmented stream, and the token form: a fixed sample
// database saved in either form, a canonical dump of a database file read whole, and a
// streaming read printing one line per callback; merging databases and making sets of
// one-test databases to merge.
//
// Exit status: 0 success, 1 the operation failed (its message on standard error),
// 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_rollup.h"
#include "covrex_dump_support.h"
#include "covtool/covtool_cstore.h"
#include "covtool/covtool_tag.h"

#include <sys/stat.h>

namespace {

// Prints to standard error, so standard output holds nothing but results, and returns 2, so that a
// caller can end with "return usage()" and get the exit status for bad arguments.
int usage()
{
    std::fputs(
        "usage: covtool compact N... | compact64 N... | header FILE |\n"
        "       stream-demo OUT N | stream-read FILE | sample OUT [--text] | dump FILE |\n"
        "       stream FILE [--prune PATH] [--stop-at-db] |\n"
        "       merge OUT [-level N] [-mode M] [-mismatched] [-ignoredusig] IN... |\n"
        "       make-tests DIR N [--seed S] [--same-name] [--text] [--du-flags F] | masks FILE |\n"
        "       coverstore DIR N [--seed S] [--other-design] [--bits] [--full DIR2] |\n"
        "       testset FILE BITS | csmerge OUT NAME [-ignoredusig] [-mergedesigndiffs]\n",
        stderr);
    return 2;
}

// The error handler that main registers before it runs a command. The first argument is the user
// pointer given at registration, here null, so it is ignored; an error without a message prints
// nothing.
void printMessage(void*, covrexErrorT* err)
{
    if (err && err->msgstr)
        std::fprintf(stderr, "%s\n", err->msgstr);
}

// Accepts text only when the whole of it is one number within lo..hi; "12k" fails because end
// stops at the k, and an empty text fails because end never moves. Base 0 also takes "0x10" as 16
// and "010" as 8. On failure *value is left untouched, so a default set by the caller survives.
bool parseNumber(const char* text, long long lo, long long hi, long long* value)
{
    // strtoll sets errno only on an error and never clears it, so an old ERANGE would make a good
    // number look out of range.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Encodes each number on its own and prints one line of hex bytes for it. The numbers are handled
// in turn, so those before a bad one have already been printed when the command returns 2.
int compact(int argc, char** argv, bool wide)
{
    if (argc < 3)
        return usage();
    for (int i = 2; i < argc; ++i) {
        long long v = 0;
        // The 32-bit form checks against the int32_t range first, which makes the narrowing cast
        // below lose nothing.
        if (!parseNumber(argv[i], wide ? INT64_MIN : INT32_MIN, wide ? INT64_MAX : INT32_MAX, &v)) {
            std::fprintf(stderr, "covtool: not a %s-bit number: %s\n", wide ? "64" : "32", argv[i]);
            return 2;
        }
        unsigned char b[9];
        int n = wide ? covrexi_compact64_bytes(v, b) : covrexi_compact_bytes(static_cast<int32_t>(v), b);
        // The encoder returns how many bytes of b it filled; the rest of b is not initialized and
        // must not be printed.
        for (int k = 0; k < n; ++k)
            std::printf(k ? " %02X" : "%02X", b[k]);
        std::printf("\n");
    }
    return 0;
}

/// A fresh handle reading path with its header read; NULL after a reported failure.
covrexT openForReading(const char* path, int32_t* version)
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    if (!db)
        return nullptr;
    // The short-circuit matters: the header is read only once the file is open. Either failure
    // takes the same way out, closing the file before the handle is freed.
    if (covrexi_open_db_file(db, path, 0) != 0 || covrexi_read_header(db, path, 4, version, 1) != 0) {
        covrexi_close_db_file(db);
        covrexi_free_handle(db);
        return nullptr;
    }
    return db;
}

// Ends what openForReading began. The file is closed first because closing needs the handle that
// the second call frees.
void release(covrexT db)
{
    covrexi_close_db_file(db);
    covrexi_free_handle(db);
}

int header(const char* path)
{
    int32_t version = 0;
    covrexT db = openForReading(path, &version);
    if (!db)
        return 1;
    std::printf("kind %d version %d\n", db->outputForm, version);
    release(db);
    return 0;
}

// Reads the string table in segment 5, then walks segment 2 line by line, and prints the number of
// strings and of complete lines. The handle is released on every way out. streamDemo ends with
// this function, so it also serves as the check of what that one wrote.
int streamRead(const char* path)
{
    int32_t version = 0;
    covrexT db = openForReading(path, &version);
    if (!db)
        return 1;
    covrexFileStream* s = covrexi_db_stream(db);
    int code = 0;
    if (covrexi_segment_begin(s, -1, 5, &code) != 0 || covrexi_read_string_table(db) != 0) {
        COVREX_REPORT(6827, path);
        release(db);
        return 1;
    }
    // Kept in a local so that the final print does not depend on the state of the handle after
    // segment 2 has been read.
    const int strings = covrexi_string_table(db)->count;
    if (covrexi_segment_begin(s, -1, 2, &code) != 0) {
        COVREX_REPORT(6827, path);
        release(db);
        return 1;
    }
    // Remembered for identity only: the loop below compares the stream's current segment with this
    // pointer to notice that the read has left segment 2.
    const covrexSegment* two = covrexi_segment_current(s);
    int lines = 0;
    dstr line;
    dstrInit(&line);
    for (;;) {
        dstrClear(&line);
        int result = covrexi_file_read_until(&line, s, '\n');
        unsigned n = dstrLength(&line);
        // Only text that ends in a newline counts as a line. The count comes before the exit test
        // because the read that delivers the last line may also be the one that moves the stream
        // to another segment; testing first would lose that line.
        if (n && dstrValue(&line)[n - 1] == '\n')
            ++lines;
        if (result != 0 || covrexi_segment_current(s) != two)
            break;
    }
    dstrFree(&line);
    // A clean end of segment 2 moves the stream on; stopping inside it means damage.
    if (covrexi_segment_current(s) == two) {
        COVREX_REPORT(6827, path);
        release(db);
        return 1;
    }
    std::printf("strings %d\nlines %d\n", strings, lines);
    release(db);
    return 0;
}

// Writes a small file by hand, step by step, and reads it back. Once failed is set, the || chains
// skip the later writing steps, but the file is still closed and the handle freed.
int streamDemo(const char* out, const char* countText)
{
    long long count = 0;
    // Checked before the handle exists and the file is opened, so a bad count creates no output
    // file.
    if (!parseNumber(countText, 0, INT32_MAX, &count))
        return usage();
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    if (!db || covrexi_open_db_file(db, out, 1) != 0) {
        if (db)
            covrexi_free_handle(db);
        return 1;
    }
    bool failed = covrexi_write_header(db) != 0;
    for (long long i = 0; i < count && !failed; ++i)
        covrexi_write_line(db, "line %lld", i);
    covrexFileStream* s = covrexi_db_stream(db);
    int code = 0;
    failed =
        failed || covrexi_segment_begin(s, -1, 3, &code) != 0 || covrexi_segment_begin(s, -1, 4, &code) != 0;
    // Both strings have to be entered before the string table is written below, since the table is
    // written once and nothing is added to it afterwards.
    covrexi_string_index(db, "alpha");
    covrexi_string_index(db, "beta");
    failed = failed || covrexi_write_string_table(db) != 0;
    // Closing is checked like a write, because buffered output can still fail at this point. It
    // also has to happen before streamRead opens the same path.
    if (covrexi_close_db_file(db) != 0)
        failed = true;
    covrexi_free_handle(db);
    if (failed) {
        COVREX_REPORT(6827, out);
        return 1;
    }
    return streamRead(out);
}

// Builds the fixed sample in memory and saves it in one of two forms. If building fails, the save
// is skipped, so no file is written, and the reason goes to standard error.
int sample(const char* out, bool text)
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    std::string why;
    int rc = covrexBuildSample(db, &why);
    if (rc != 0)
        std::fprintf(stderr, "covtool: the sample could not be built: %s\n", why.c_str());
    else
        rc = text ? covrexi_text_save(db, out) : covrexi_token_save(db, out);
    covrexi_free_handle(db);
    return rc == 0 ? 0 : 1;
}

// Loads the whole database before dumping, in contrast to the stream command, which sees one
// record at a time. The handle may exist although loading failed, so it is freed on that path too.
int dump(const char* path)
{
    covrexT db = covrex_OpenV(path, COVREX_FILE_VERSION);
    if (!db || !covrexi_ensure_loaded(db)) {
        if (db)
            covrexi_free_handle(db);
        return 1;
    }
    std::fputs(covrexDumpDatabase(db).c_str(), stdout);
    covrexi_free_handle(db);
    return 0;
}

/// A streaming read: one line per callback, "R reason path index". Paths are kept as a
/// stack of the names of the open scopes (the records of a streaming read are templates
/// without parents).
struct StreamState {
    std::vector<std::string> names;
    std::string prune;
    bool stopAtDb = false;
};

// Joins the open scope names with "/", so {"top", "u1"} gives "top/u1". The separator is added
// only when something precedes it, so an empty name at the start leaves no leading slash.
std::string joined(const StreamState& st)
{
    std::string out;
    for (const std::string& n : st.names)
        out += (out.empty() ? "" : "/") + n;
    return out;
}

// The callback of the streaming read; ud is the StreamState that stream() passes. It keeps the
// name stack in step with the scopes opened and closed, prints the line, and returns the answer
// that steers the scan.
int streamLine(void* ud, covrexCBDataT* cb)
{
    auto* st = static_cast<StreamState*>(ud);
    std::string path;
    int answer = COVREX_SCAN_CONTINUE;
    switch (cb->reason) {
    case COVREX_REASON_DU:
    case COVREX_REASON_SCOPE: {
        auto* s = static_cast<covrexScope*>(cb->obj);
        // A scope without a name still pushes an empty string, because the callback for its end
        // pops one entry; skipping the push would remove the parent's name instead.
        st->names.push_back(s && s->name ? s->name : "");
        path = joined(*st);
        // Only scopes are compared with the prune path, not design units, and the whole path must
        // match: "top/u1" does not prune "top/u10".
        if (cb->reason == COVREX_REASON_SCOPE && !st->prune.empty() && path == st->prune)
            answer = COVREX_SCAN_PRUNE;
        break;
    }
    // A bin has no path of its own here: the line shows the enclosing scope, and the cover index
    // at its end tells the bins apart.
    case COVREX_REASON_CVBIN: path = joined(*st); break;
    case COVREX_REASON_ENDSCOPE:
        // The path is built before the name is popped, so the closing line shows the same path as
        // the line that opened the scope.
        path = joined(*st);
        if (!st->names.empty())
            st->names.pop_back();
        break;
    case COVREX_REASON_TEST:
        if (auto* n = static_cast<covrexHistoryNode*>(cb->obj))
            path = n->logicalName ? n->logicalName : "";
        break;
    default: break;
    }
    // Set after the switch so that it replaces any answer chosen there. The line is still printed
    // before the stop is returned.
    if (cb->reason == 0 && st->stopAtDb)
        answer = COVREX_SCAN_STOP;
    std::printf("R %d %s %d\n", cb->reason, path.c_str(), cb->coverindex);
    return answer;
}

// Options start at index 3, after the file name, which main has checked to be present. A "--prune"
// with no value after it fails the first test and ends in usage.
int stream(int argc, char** argv)
{
    StreamState st;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--prune" && i + 1 < argc)
            st.prune = argv[++i];
        else if (a == "--stop-at-db")
            st.stopAtDb = true;
        else
            return usage();
    }
    return covrex_OpenReadStreamV(argv[2], streamLine, &st, COVREX_FILE_VERSION) == 0 ? 0 : 1;
}

// Merges the inputs one after another into a fresh in-memory database and saves that. Options and
// input paths may be mixed; an argument starting with "-" is taken as an option, so a file with
// such a name has to be given as "./-name".
int merge(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const char* outPath = argv[2];
    long long level = 1, mode = 0;
    bool mismatched = false, ignoreSig = false;
    std::vector<std::string> inputs;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-level" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 0, 3, &level))
                return usage();
        } else if (a == "-mode" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 0, 2, &mode))
                return usage();
        } else if (a == "-mismatched") {
            mismatched = true;
        } else if (a == "-ignoredusig") {
            ignoreSig = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            inputs.push_back(a);
        }
    }
    if (inputs.empty())
        return usage();
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    if (!out)
        return 1;
    MergeLevel ml;
    // Given the complete input list, so this has to come after argument parsing; inputs must not
    // grow from here on, since input_path below points into its strings.
    covrexi_set_merge_level(&ml, out, static_cast<int>(level), static_cast<int>(mode), &inputs);
    bool failed = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        MergeFileOptions opts;
        opts.out_db = out;
        opts.input_path = inputs[i].c_str();
        opts.level = &ml;
        // True for exactly one input, the first on the command line, so the order of the inputs is
        // part of the request.
        opts.first_input = i == 0;
        opts.merge_mismatched_code = mismatched ? 1 : 0;
        opts.ignore_du_signatures = ignoreSig;
        // A failing input does not end the loop: the others are still merged and the result is
        // still saved, but the command returns 1.
        if (covrexi_merge_file(opts) != 0)
            failed = true;
    }
    const int rc = covrexi_token_save(out, outPath);
    covrexi_free_handle(out);
    // The merge code keeps state outside the handle, so freeing the handle is not enough to end a
    // merge.
    covrexi_merge_state_reset();
    return rc == 0 && !failed ? 0 : 1;
}

/// "M path name hexbytes" for every item that carries a test-hit vector.
int masks(const char* path)
{
    covrexT db = covrex_OpenV(path, COVREX_FILE_VERSION);
    if (!db || !covrexi_ensure_loaded(db)) {
        if (db)
            covrexi_free_handle(db);
        return 1;
    }
    covrexScopeT scope = nullptr;
    // Null scope and index -1 are the starting position; the iterator then moves both on at each
    // call, so the loop body must not change them.
    int index = -1;
    while (covrex_NextCoverInDB(db, &scope, &index, -1)) {
        covrexAttrValueT v{};
        // Items without the attribute, or whose value is not a memory block, are passed over, so a
        // database without test-hit vectors prints nothing.
        if (covrexi_cover_test_bits_attr(db, static_cast<covrexScope*>(scope), index, 0, &v) != 0 ||
            v.type != COVREX_ATTR_MEMBLK)
            continue;
        char* name = nullptr;
        covrex_GetCoverData(db, scope, index, &name, nullptr, nullptr);
        std::string hex;
        // Room for two hex digits and the terminator. Bytes 0x05 and 0x80 come out as "0580",
        // lowest byte index first.
        char buf[4];
        for (int i = 0; i < v.u.mvalue.size; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", v.u.mvalue.value[i]);
            hex += buf;
        }
        // The fields are printed as path, hex bytes, then name, with "-" standing for an item that
        // has no name.
        std::printf("M %s %s %s\n", covrexi_scope_path(db, static_cast<covrexScope*>(scope)), hex.c_str(),
                    name ? name : "-");
    }
    covrexi_free_handle(db);
    return 0;
}

/// The next number of a small linear congruential sequence.
uint32_t nextRandom(uint64_t* state)
{
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    // The shift by 33 leaves 31 bits, so the result lies in 0..2147483647.
    return static_cast<uint32_t>(*state >> 33);
}

/// A block of instances with statement bins that brings a database to about 10^4 items.
int addBulk(covrexT db)
{
    covrexScopeT top = covrex_MatchScopeByPath(db, "top");
    covrexScopeT du = covrex_MatchDU(db, "work.sub");
    if (!top || !du)
        return -1;
    for (int k = 0; k < 99; ++k) {
        std::string name = "u_rep" + std::to_string(k);
        covrexSourceInfoT src{{0, 1}, 100 + k, 0};
        covrexScopeT inst = covrex_CreateInstance(db, top, name.c_str(), &src, 1, 1, COVREX_INSTANCE, du, 0);
        if (!inst)
            return -1;
        for (int j = 0; j < 100; ++j) {
            covrexCoverDataT d{};
            d.type = 0x20;
            d.flags = 0x1;
            d.goal = 1;
            d.weight = 1;
            covrexSourceInfoT s{{0, 1}, 200 + j, 0};
            std::string item = "#stmt#" + std::to_string(200 + j) + "#0#";
            if (covrex_CreateNextCover(db, inst, item.c_str(), &d, &s) < 0)
                return -1;
        }
    }
    return 0;
}

// Writes N databases of the same design, each with one test record and its own counts, as input
// for merging. The counts depend only on the seed and the number of the test, so a repeated
// command gives the same hits.
int makeTests(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string dir = argv[2];
    // For duFlags, -1 means that the option was not given; 0 is a value the user can ask for.
    long long count = 0, seed = 1, duFlags = -1;
    bool sameName = false, text = false;
    if (!parseNumber(argv[3], 0, 1000000, &count))
        return usage();
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 0, INT32_MAX, &seed))
                return usage();
        } else if (a == "--same-name") {
            sameName = true;
        } else if (a == "--text") {
            text = true;
        } else if (a == "--du-flags" && i + 1 < argc) {
            // Scope flags of both design units (the settings they were built with).
            if (!parseNumber(argv[++i], 0, INT32_MAX, &duFlags))
                return usage();
        } else {
            return usage();
        }
    }
    // An existing directory is accepted, so the command can be run again into the same place.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "covtool: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    for (long long n = 0; n < count; ++n) {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
        std::string why;
        if (!db || covrexBuildSample(db, &why) != 0 || addBulk(db) != 0) {
            std::fprintf(stderr, "covtool: the sample could not be built: %s\n", why.c_str());
            if (db)
                covrexi_free_handle(db);
            return 1;
        }
        // Applied to both units alike, and only when asked for, so that databases with differing
        // unit flags can be made by separate runs.
        if (duFlags >= 0)
            for (const char* unit : {"work.top", "work.sub"})
                if (covrexScopeT du = covrex_MatchDU(db, unit))
                    covrex_SetScopeFlags(db, du, static_cast<uint32_t>(duFlags));
        // The count is at most 1000000, less than the factor, so no two pairs of seed and test
        // number share a starting state. Seed 1 and test 2 give 1000005.
        uint64_t state = static_cast<uint64_t>(seed) * 1000003ull + static_cast<uint64_t>(n);
        covrexScopeT scope = nullptr;
        int index = -1;
        while (covrex_NextCoverInDB(db, &scope, &index, -1)) {
            covrexCoverDataT d{};
            // Skipped items keep their count and draw no random number.
            if (covrex_GetCoverData(db, scope, index, nullptr, &d, nullptr) != 0 || (d.flags & 0x4))
                continue;
            const uint32_t r = nextRandom(&state) % 10;
            // r is 0..9: the four values below 4 give no hit, the others give 1 to 6. For example
            // r = 3 gives 0 and r = 7 gives 4.
            covrex_SetCoverCount(db, scope, index, r < 4 ? 0 : r - 3);
        }
        // With --same-name every test record is called t0, while the files keep distinct names,
        // t0.cdb, t1.cdb and so on; this produces the duplicate test names a merge has to deal
        // with.
        const std::string name = sameName ? "t0" : "t" + std::to_string(n);
        const std::string seedText = std::to_string(seed) + "-" + std::to_string(n);
        const std::string path = dir + "/t" + std::to_string(n) + ".cdb";
        if (!covrex_AddTest(db, path.c_str(), name.c_str(), 1, 100.0 + static_cast<double>(n), "ns", 0.5,
                            seedText.c_str(), "run", "-c", "", 0, "2026-12-17", "tester")) {
            covrexi_free_handle(db);
            return 1;
        }
        const int rc = text ? covrexi_text_save(db, path.c_str()) : covrexi_token_save(db, path.c_str());
        covrexi_free_handle(db);
        if (rc != 0)
            return 1;
    }
    return 0;
}

}  // namespace

// Picks the command by name and checks the argument count where that is fixed. A known command
// with a wrong count matches none of the tests and reaches the usage at the end.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Registered before any command runs, so that library errors reach standard error whichever
    // command raises them.
    covrex_RegisterErrorHandler(printMessage, nullptr);
    const std::string cmd = argv[1];
    if (cmd == "compact")
        return compact(argc, argv, false);
    if (cmd == "compact64")
        return compact(argc, argv, true);
    if (cmd == "header" && argc == 3)
        return header(argv[2]);
    if (cmd == "stream-read" && argc == 3)
        return streamRead(argv[2]);
    if (cmd == "stream-demo" && argc == 4)
        return streamDemo(argv[2], argv[3]);
    if (cmd == "masks" && argc == 3) {
        return masks(argv[2]);
    }
    if (cmd == "merge" || cmd == "make-tests") {
        return cmd == "merge" ? merge(argc, argv) : makeTests(argc, argv);
    }
    if (cmd == "coverstore" || cmd == "testset" || cmd == "csmerge") {
        int rc = cmd == "coverstore" ? covtoolCoverstore(argc, argv)
                 : cmd == "testset"  ? covtoolTestset(argc, argv)
                                     : covtoolCsmerge(argc, argv);
        // These commands return 2 for bad arguments without printing anything, so the usage text
        // is added here.
        return rc == 2 ? usage() : rc;
    }
    if (cmd == "tag" || cmd == "replay") {
        return cmd == "tag" ? covtoolTag(argc, argv) : covtoolReplay(argc, argv);
    }
    if (cmd == "sample" || cmd == "dump" || cmd == "stream") {
        // The only accepted fourth argument of sample; "dump FILE x" therefore ends in usage,
        // while stream checks its own further options.
        bool text = cmd == "sample" && argc == 4 && std::strcmp(argv[3], "--text") == 0;
        if (argc < 3 || (cmd != "stream" && argc != 3 && !text))
            return usage();
        if (cmd == "stream")
            return stream(argc, argv);
        return cmd == "sample" ? sample(argv[2], text) : dump(argv[2]);
    }
    return usage();
}

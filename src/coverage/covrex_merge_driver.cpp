// The merge driver: the level record and "MERGELEVEL", one input's merge from its options,
// the acceptability check of an input for the level, the merge of test records and the
// notes a merge leaves on the output.
#include "coverage/covrex_merge.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_token_records.h"
#include "msg/msg_catalog.h"

namespace {

// Used for counting tests as well as for merging, so both reads of an input are opened in the same
// way.
constexpr int32_t kClientVersion = 20200052;

// Counts the test records that lead a stream and stops at the first other object with a non-zero
// reason, so a count does not have to read the coverage data.
int countTestsCb(void* ud, covrexCBDataT* data)
{
    auto* n = static_cast<int*>(ud);
    if (data->reason == COVREX_REASON_TEST) {
        ++*n;
        return COVREX_SCAN_CONTINUE;
    }
    return data->reason == 0 ? COVREX_SCAN_CONTINUE : COVREX_SCAN_STOP;
}

// The level occupies the low two bits of summaryOptions and the rest are preserved: 0x15 with
// level 2 becomes 0x16. A level outside 0 to 3 would spill into other bits and is ignored.
void recordLevel(covrexT db, int level)
{
    if (level >= 0 && level <= 3)
        db->summaryOptions = (db->summaryOptions & ~3u) | static_cast<uint32_t>(level);
}

// Turns a failed count into 0, so the result can be added to a total or reduced by one without a
// check.
int testCount(covrexT db)
{
    int n = covrex_NumTests(db);
    return n < 0 ? 0 : n;
}

std::string text(const char* s) { return s ? s : ""; }

/// The thirteen data fields of a test record, owned.
struct TestFields {
    // Copies rather than pointers, so the values stay readable after the databases are changed
    // during a merge.
    std::string file, name, timeUnit, seed, cmd, args, comment, date, user;
    int status = 0, compulsory = 0;
    double simTime = 0, cpuTime = 0;
};

// Null strings become empty, so an absent field and an empty one compare as equal later on. On
// failure the strings of f are not filled in.
bool readFields(covrexT db, covrexObjT test, TestFields* f)
{
    const char *file = nullptr, *name = nullptr, *unit = nullptr, *seed = nullptr, *cmd = nullptr,
               *args = nullptr, *comment = nullptr, *date = nullptr, *user = nullptr;
    if (covrex_GetTestData(db, test, &file, &name, &f->status, &f->simTime, &unit, &f->cpuTime, &seed, &cmd,
                           &args, &comment, &f->compulsory, &date, &user) != 0)
        return false;
    f->file = text(file);
    f->name = text(name);
    f->timeUnit = text(unit);
    f->seed = text(seed);
    f->cmd = text(cmd);
    f->args = text(args);
    f->comment = text(comment);
    f->date = text(date);
    f->user = text(user);
    return true;
}

/// Data fields other than file name and name differ.
bool fieldsDiffer(const TestFields& a, const TestFields& b)
{
    // Times are compared exactly, so any difference in simulated or CPU time counts as a conflict
    // and leads to status 5 in covrexi_merge_test_record.
    return a.status != b.status || a.simTime != b.simTime || a.timeUnit != b.timeUnit ||
           a.cpuTime != b.cpuTime || a.seed != b.seed || a.cmd != b.cmd || a.args != b.args ||
           a.comment != b.comment || a.compulsory != b.compulsory || a.date != b.date || a.user != b.user;
}

/// Snapshot of an object's attributes (keys and owned values of scalar kinds).
struct AttrCopy {
    std::string key;
    // For strings and memory blocks the pointer inside refers to str or block of the same element,
    // so a plain copy of an AttrCopy would still point at the original's storage.
    covrexAttrValueT value{};
    std::string str;
    std::vector<uint8_t> block;
};

// Takes the attributes of one object aside, so the caller can change databases without walking a
// live attribute list.
std::vector<AttrCopy> snapshotAttrs(covrexT db, covrexObjT obj, int index)
{
    std::vector<AttrCopy> out;
    covrexAttrValueT* v = nullptr;
    for (const char* k = covrex_AttrNext(db, obj, index, nullptr, &v); k;
         k = covrex_AttrNext(db, obj, index, k, &v)) {
        if (!v)
            continue;
        AttrCopy c;
        c.key = k;
        c.value = *v;
        if (v->type == COVREX_ATTR_STRING) {
            c.str = text(v->u.svalue);
        } else if (v->type == COVREX_ATTR_MEMBLK && v->u.mvalue.size > 0 && v->u.mvalue.value) {
            c.block.assign(v->u.mvalue.value, v->u.mvalue.value + v->u.mvalue.size);
        }
        out.push_back(std::move(c));
    }
    // Pointers are set only after the last push_back, because growing the vector moves the
    // elements and a short string's characters move with them. Returning the vector keeps the
    // elements in place, so the pointers hold for the caller.
    for (AttrCopy& c : out) {
        if (c.value.type == COVREX_ATTR_STRING)
            c.value.u.svalue = c.str.c_str();
        else if (c.value.type == COVREX_ATTR_MEMBLK)
            c.value.u.mvalue.value = c.block.empty() ? nullptr : c.block.data();
    }
    return out;
}

void setStatus(covrexT db, covrexObjT test, int status)
{
    covrexi_mattr_set_int(db, test, -1, "TESTSTATUS", status);
}

}  // namespace

// --- levels ---------------------------------------------------------------------------

const char* covrexi_merge_level_name(int level)
{
    // Levels without a name of their own, 1 and 3 among them, show as "-".
    return level == 0 ? "combined" : level == 2 ? "test-associated" : "-";
}

// Returns the number of leading test records, or -1 when the open fails with none seen. Tests
// counted before a non-zero result are still reported.
int covrexi_count_input_tests(const char* path)
{
    int n = 0;
    if (covrex_OpenReadStreamV(path, countTestsCb, &n, kClientVersion) != 0)
        return n > 0 ? n : -1;
    return n;
}

// Resizes and zeroes the vector, so bits of an earlier use do not survive. vectorBits is the
// capacity in whole bytes, which may exceed the number of tests.
void covrexi_merge_level_alloc_vector(MergeLevel* ml, int64_t bytes)
{
    if (bytes < 0)
        bytes = 0;
    ml->vector.assign(static_cast<size_t>(bytes), 0);
    ml->vectorBits = bytes * 8;
}

// Sets up the level record for a whole merge; covrexi_merge_level_reset later renews the part that
// belongs to one input.
void covrexi_merge_level_init(MergeLevel* ml, int level, int combineMode,
                              const std::vector<std::string>* inputs)
{
    // -1 asks for the default, which is level 1.
    if (level == -1)
        level = 1;
    ml->level = level;
    if (level == 2) {
        ml->checkPending = 2;
        int64_t total = 0;
        if (inputs)
            for (const std::string& path : *inputs) {
                // Each input is opened once here just to count its tests. One that cannot be
                // counted adds nothing to the total.
                int n = covrexi_count_input_tests(path.c_str());
                if (n > 0)
                    total += n;
            }
        ml->totalTests = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
        // One bit per input test, rounded up to bytes: 9 tests take 2 bytes and so 16 bits.
        covrexi_merge_level_alloc_vector(ml, (total + 7) / 8);
    } else {
        ml->checkPending = 0;
        ml->vector.clear();
        ml->vectorBits = 0;
        ml->totalTests = 0;
    }
    ml->combineMode = combineMode;
    ml->inputList = 0;
    ml->inputLevel = 1;
    ml->inputTestIndex = -1;
    ml->lastOutputTest = -1;
    ml->inputTests = 0;
    ml->testIndexes.clear();
}

// Initialises the level record and, given both inputs and a database, also records the level in
// the output. Without either of them the database is left alone.
void covrexi_set_merge_level(MergeLevel* ml, covrexT db, int level, int combineMode,
                             const std::vector<std::string>* inputs)
{
    covrexi_merge_level_init(ml, level, combineMode, inputs);
    if (!inputs || !db)
        return;
    // Recording the level should not by itself mark the database as modified. The earlier setting
    // is restored rather than cleared, so a caller that had suppression on keeps it.
    const uint8_t saved = db->suppressModified;
    covrex_SuppressModified(db, 1);
    covrexi_mattr_set_int(db, nullptr, -1, "MERGELEVEL", ml->level);
    recordLevel(db, ml->level);
    covrex_SuppressModified(db, saved);
    if (ml->level == 3) {
        // Per-test counts need a slot per test of the output: its own and the inputs'.
        int64_t total = testCount(db);
        for (const std::string& path : *inputs) {
            const int n = covrexi_count_input_tests(path.c_str());
            if (n > 0)
                total += n;
        }
        // The limit is at least 1 and is summed in 64 bits before being cut to the int range. With
        // 2 tests in the output and inputs of 3 and 4, it becomes 9.
        covrex_SetNumTestsLimit(db,
                                static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 1), INT32_MAX)));
    }
}

// Must run before each input, as covrexi_merge_file does. It re-arms the level check and notes the
// index of the output's last test, which is -1 for an output without tests.
void covrexi_merge_level_reset(MergeLevel* ml, covrexT out)
{
    ml->checkPending = 2;
    ml->inputList = 0;
    ml->inputLevel = 1;
    ml->inputTestIndex = -1;
    ml->lastOutputTest = testCount(out) - 1;
}

// Returns 1 to refuse the input and 0 to go on. Levels 1 and 3 accept everything; for the others
// the check repeats until it is settled and clears checkPending.
int covrexi_check_merge_level(covrexCBDataT* obj, MergeLevel* ml, covrexT out)
{
    if (ml->level == 1 || ml->level == 3 || !ml->checkPending)
        return 0;
    covrexT in = obj->db;
    int inTests = covrex_NumTests(in);
    int outTests = covrex_NumTests(out);
    if (inTests < 0 || outTests < 0)
        return 1;
    // A single test leaves no doubt about which test the coverage belongs to, so the input's level
    // is irrelevant.
    if (inTests == 1) {
        ml->checkPending = 0;
        return 0;
    }
    if (inTests > 1) {
        // An input without a MERGELEVEL counts as level 1. With several tests it is therefore
        // refused in a level 2 merge, but accepted at level 0.
        int64_t inLevel = 1;
        covrexi_mattr_int(in, nullptr, -1, "MERGELEVEL", &inLevel);
        if (inLevel < ml->level)
            return 1;
        ml->checkPending = 0;
        return 0;
    }
    // No test record: refused once a cover item arrives before any test.
    return obj->reason == COVREX_REASON_CVBIN ? 1 : 0;
}

// --- contexts and the driver ----------------------------------------------------------

std::unique_ptr<MergeCtx> covrexi_merge_ctx_new(covrexT out, bool sameDb, bool mergeTestMasks)
{
    // The exclusion rule starts out as sameDb, and covrexi_merge_file replaces it with the one
    // from its options.
    auto ctx = std::make_unique<MergeCtx>();
    ctx->out_db = out;
    ctx->same_db = sameDb;
    ctx->merge_test_masks = mergeTestMasks;
    ctx->intersect_exclusions = sameDb;
    ctx->state_stack.reserve(100);
    return ctx;
}

// The cursor still points into the output from the first pass, so it is cleared before the input
// is read again.
int covrexi_merge_file_second_pass(MergeCtx* ctx, const char* path)
{
    covrexi_merge_state().cursor = nullptr;
    return covrexi_merge_cross_pass(ctx, path);
}

// Merges one input and returns 0 or -1. The order matters: options go into the context, the shared
// state and level record are renewed, the stream is read, and only then may the cross pass follow.
// The test map is reset on both ways out after the read, so one input's numbering does not reach
// the next.
int covrexi_merge_file(const MergeFileOptions& opts)
{
    if (!opts.out_db || !opts.input_path || !opts.level) {
        COVREX_REPORT(6825, 1, "covrexi_merge_file");
        return -1;
    }
    MergeProcessState& st = covrexi_merge_state();
    auto ctx = covrexi_merge_ctx_new(opts.out_db, false, false);
    ctx->tagcmd_found = opts.tagcmd_found;
    ctx->scope_merged = opts.scope_merged;
    ctx->tplan_flag = opts.tplan_flag;
    if (opts.comment_pattern) {
        ctx->comment_pattern = opts.comment_pattern;
        ctx->has_comment_pattern = true;
    }
    ctx->input_path = opts.input_path;
    ctx->target_scope = opts.target_scope;
    ctx->min_depth = opts.min_depth;
    ctx->report_all_notes = opts.report_all_notes;
    // Copied in here and written back after a successful read, which lets the notes state run on
    // across inputs.
    ctx->notes_state = opts.notes_state ? *opts.notes_state : 0;
    ctx->note_suffix = text(opts.note_suffix);
    ctx->intersect_exclusions = opts.intersect_exclusions;
    ctx->level = opts.level;
    ctx->test_parent = opts.test_parent;
    ctx->first_input = opts.first_input;
    ctx->ignore_du_signatures = opts.ignore_du_signatures;
    ctx->keep_alt_names = opts.keep_alt_names;
    ctx->merge_mismatched_code = opts.merge_mismatched_code;
    ctx->no_new_scopes = opts.no_new_scopes;
    ctx->report_source_mismatch = opts.report_source_mismatch;
    ctx->no_code_exclusion_combine = opts.no_code_exclusion_combine;
    ctx->path_separator = opts.path_separator;
    st.out = opts.out_db;
    st.ignoreSindex = opts.ignore_sindex;
    // These marks gather over all inputs of a merge for the branch warning, so only the first
    // input clears them.
    if (opts.first_input) {
        st.sawOld = st.sawNew = false;
    }
    // A design-unit selection takes precedence, and a path list given with it is not used.
    if (opts.du_names && opts.du_names[0]) {
        for (const char* const* n = opts.du_names; *n; ++n) {
            MergeDuSelect sel;
            sel.full = *n;
            char *lib = nullptr, *prim = nullptr, *sec = nullptr;
            covrex_ParseDUName(*n, &lib, &prim, &sec);
            // text() turns null into an empty string, so these two flags preserve whether the name
            // had a library or secondary part at all.
            sel.hasLibrary = lib != nullptr;
            sel.library = text(lib);
            sel.primary = text(prim);
            sel.hasSecondary = sec != nullptr;
            sel.secondary = text(sec);
            ctx->du_select.push_back(std::move(sel));
        }
        ctx->du_selection = true;
        ctx->path_found = true;
    } else if (opts.paths) {
        for (const char* const* p = opts.paths; *p; ++p)
            ctx->path_select.emplace_back(*p);
        ctx->path_selection = true;
        ctx->path_recursive = opts.path_recursive;
        // An empty path list counts as found, which keeps report 6830 from complaining about a
        // selection that names nothing.
        ctx->path_found = ctx->path_select.empty();
    }
    ctx->path_recursive = opts.path_recursive;
    if (st.firstInputPath.empty())
        st.firstInputPath = opts.input_path;
    // Both calls must precede the open below, since the read callback works from this state and
    // level record.
    covrexi_merge_state_begin_input(opts.out_db, opts.target_scope);
    covrexi_merge_level_reset(opts.level, opts.out_db);

    int rc = covrex_OpenReadStreamV(opts.input_path, covrexi_merge_read_cb, ctx.get(), kClientVersion);

    // Reported before the read result is examined, so an unmatched selection is named even when
    // the read failed. The report alone does not make the merge fail.
    if (ctx->path_selection && !ctx->path_found) {
        std::string what;
        if (ctx->path_select.size() == 1)
            what = "File '" + std::string(opts.input_path) + "' instance '" + ctx->path_select[0] + "'";
        else
            what = "File '" + std::string(opts.input_path) + "' instance match";
        COVREX_REPORT(6830, what.c_str());
    }
    if (rc != 0) {
        covrexi_merge_reset_test_map();
        return -1;
    }
    recordLevel(opts.out_db, opts.level->level);
    if (opts.notes_state)
        *opts.notes_state = ctx->notes_state;
    // Runs after the first pass has asked for it, and not after a failure.
    if (ctx->need_cross_pass && !ctx->failed)
        covrexi_merge_file_second_pass(ctx.get(), opts.input_path);
    covrexi_merge_reset_test_map();
    return ctx->failed ? -1 : 0;
}

// --- test records -----------------------------------------------------------------------

int covrexi_merge_test_record(MergeCtx* ctx, covrexT out, covrexObjT parent, MergeLevel* ml, covrexT in,
                              covrexObjT inTest, covrexObjT* outTest, bool* existing)
{
    // Adds an input test to the output or folds it into an existing one, then records its new
    // index. On success *outTest is the output's test and *existing tells whether it was there
    // with real data before.
    MergeProcessState& st = covrexi_merge_state();
    *outTest = nullptr;
    *existing = false;
    TestFields inF;
    if (!readFields(in, inTest, &inF))
        return -1;
    // At level 0 everything is folded into the output's first test, whatever its name. At the
    // other levels a test is found by name.
    covrexObjT found =
        ml->level == 0 ? covrex_NextTest(out, nullptr) : covrexi_find_test(out, inF.name.c_str(), 1);
    bool isExisting = found != nullptr;
    // A test without a MERGED attribute stands for one run.
    int running = 1;
    if (isExisting) {
        int64_t merged = 0;
        if (covrexi_mattr_int(out, found, -1, "MERGED", &merged))
            running = static_cast<int>(merged);
    } else {
        found = covrex_AddTest(out, inF.file.c_str(), inF.name.c_str(), inF.status, inF.simTime,
                               inF.timeUnit.c_str(), inF.cpuTime, inF.seed.c_str(), inF.cmd.c_str(),
                               inF.args.c_str(), inF.comment.c_str(), inF.compulsory, inF.date.c_str(),
                               inF.user.c_str());
        if (!found)
            return -1;
        if (const char* version = ucis_GetHistoryNodeVersion(in, inTest))
            ucis_SetHistoryNodeVersion(out, found, version);
        if (parent && !covrex_AddHistoryNodeChild(out, parent, found))
            return -1;
    }
    // Tags are copied for every record, also for one of status 4, which stops short of the
    // attribute work below.
    covrexi_mcopy_tags(out, found, -1, in, inTest, -1);

    if (inF.status != 4) {
        std::vector<AttrCopy> attrs = snapshotAttrs(in, inTest, -1);
        int64_t inMerged = 1;
        covrexi_mattr_int(in, inTest, -1, "MERGED", &inMerged);
        if (isExisting) {
            TestFields outF;
            readFields(out, found, &outF);
            if (ml->level == 0) {
                // Only attributes present on both sides are reconciled; one that just the input
                // has is not added. Two different strings become "<combined>", while other
                // conflicts, such as 3 against 5, remove the attribute, as no single value would
                // hold for both.
                for (const AttrCopy& a : attrs) {
                    if (a.key == "MEMUSAGE" || a.key == "MERGED")
                        continue;
                    covrexAttrValueT have{};
                    if (!covrex_AttrGet(out, found, -1, a.key.c_str(), &have))
                        continue;
                    // Dropped even when both sides agree, because the test at level 0 stands for
                    // several records.
                    if (a.key == "#PARENT#") {
                        covrex_AttrRemove(out, found, -1, a.key.c_str());
                    } else if (covrexi_mattr_equal(&have, &a.value)) {
                        // equal values stay
                    } else if (have.type == COVREX_ATTR_STRING && a.value.type == COVREX_ATTR_STRING) {
                        covrexi_mattr_set_string(out, found, -1, a.key.c_str(), "<combined>");
                    } else {
                        covrex_AttrRemove(out, found, -1, a.key.c_str());
                    }
                }
                if (outF.name != inF.name)
                    covrex_SetTestName(out, found, "<combined>");
                if (outF.file != inF.file)
                    covrexi_mattr_set_string(out, found, -1, "ORIGFILENAME", "<combined>");
                const char* ov = ucis_GetHistoryNodeVersion(out, found);
                const char* iv = ucis_GetHistoryNodeVersion(in, inTest);
                if (text(ov) != text(iv))
                    ucis_SetHistoryNodeVersion(out, found, "<combined>");
            } else if (outF.status == 4) {
                // A potential test takes the input's whole data; its counters stay.
                covrexi_set_test_data(out, found, inF.file.c_str(), inF.name.c_str(), inF.status, inF.simTime,
                                      inF.timeUnit.c_str(), inF.cpuTime, inF.seed.c_str(), inF.cmd.c_str(),
                                      inF.args.c_str(), inF.comment.c_str(), inF.compulsory, inF.date.c_str(),
                                      inF.user.c_str());
                for (const AttrCopy& a : attrs)
                    if (a.key != "MERGED" && a.key != "TESTSTATUS")
                        covrexi_mattr_copy(out, found, -1, a.key.c_str(), in, &a.value);
                // The record had no data of its own before, so the caller is told it is new, and
                // the count and status update below is passed over.
                isExisting = false;
                outF.status = -1;
            } else {
                // The input's values are copied over the output's here. MERGED and TESTSTATUS are
                // left out because both are worked out below.
                for (const AttrCopy& a : attrs)
                    if (a.key != "MERGED" && a.key != "TESTSTATUS")
                        covrexi_mattr_copy(out, found, -1, a.key.c_str(), in, &a.value);
            }
            if (isExisting) {
                // Each side adds the runs it already stands for: an output of 3 and an input of 2
                // give 5. The sum is made in 64 bits and capped at INT32_MAX.
                const int64_t sum = static_cast<int64_t>(running) + inMerged;
                const int32_t merged = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
                if (merged >= 2)
                    covrexi_mattr_set_int(out, found, -1, "MERGED", merged);
                // outF was read before the attributes were copied, so this compares the output's
                // earlier data with the input's. Any difference sets status 5; otherwise the
                // output's own status is written back.
                if (ml->level != 0)
                    setStatus(out, found, fieldsDiffer(outF, inF) ? 5 : outF.status);
            }
        } else {
            // A newly added test takes all attributes, MERGED included, so an input that was
            // itself a merge keeps its run count.
            for (const AttrCopy& a : attrs)
                covrexi_mattr_copy(out, found, -1, a.key.c_str(), in, &a.value);
        }
    }
    std::string recent;
    // Set once, from the first input that provides the test; later inputs leave the path as it is.
    if (!covrexi_mattr_string(out, found, -1, "#RECENTFILEPATH#", &recent)) {
        const char* path = covrex_Filename(in);
        if (path && *path)
            covrexi_mattr_set_string(out, found, -1, "#RECENTFILEPATH#", path);
    }
    // Renumbering: where the input's test went in the output.
    const int outIndex = covrex_GetTestIndex(out, found);
    const int inIndex = covrex_GetTestIndex(in, inTest);
    if (outIndex > st.highestOut)
        st.highestOut = outIndex;
    // One moved test is enough to mark the whole input as renumbered. Input test 0 landing at
    // output index 4 sets the mark, and the map entry for 0 then holds 4.
    if (outIndex != inIndex)
        st.renumbered = true;
    // Entries exist only for indexes inside the map's present size. An index of -1 or beyond the
    // end is passed over.
    if (inIndex >= 0 && static_cast<size_t>(inIndex) < st.testMap.size())
        st.testMap[static_cast<size_t>(inIndex)] = outIndex;
    (void)ctx;
    *outTest = found;
    *existing = isExisting;
    return 0;
}

// --- notes ------------------------------------------------------------------------------

void covrexi_merge_note(MergeCtx* ctx, const char* key, int number, const char* note, bool report)
{
    MergeProcessState& st = covrexi_merge_state();
    // The insert succeeds only the first time a key is seen, so the attribute is written once
    // however often the note recurs. An unknown number stores an empty text under the key.
    if (st.notedKeys.insert(key).second) {
        const MsgCatalogEntry* entry = msgCatalogGet(number);
        const char* catalogText = entry && entry->id == number && entry->src ? entry->src : "";
        covrexi_mattr_set_string(ctx->out_db, nullptr, -1, key, catalogText);
    }
    if (!report)
        return;
    // Only these two numbers have a report here; for any other number just the attribute is
    // written.
    if (number == 6846)
        COVREX_REPORT(6846, ctx->note_suffix.c_str(), note ? note : "");
    else if (number == 6854)
        COVREX_REPORT(6854, ctx->note_suffix.c_str(), note ? note : "");
}

void covrexi_merge_note_inadequate(MergeCtx* ctx, const char* format, const char* text1, const char* text2)
{
    // The note concerns level 2 merges alone and stays silent within a single database or once an
    // error was reported.
    if (!ctx->level || ctx->level->level != 2 || ctx->same_db || ctx->error_reported)
        return;
    char buf[2048];
    // The format may use at most two string arguments. Text beyond 2047 characters is cut off.
    std::snprintf(buf, sizeof buf, format, text1 ? text1 : "", text2 ? text2 : "");
    covrexi_merge_state().noteText = buf;
    // The attribute is written whether or not report_all_notes is set; that option only governs
    // the message.
    covrexi_merge_note(ctx, "INADEQUATE_MERGE", 6846, buf, ctx->report_all_notes);
}

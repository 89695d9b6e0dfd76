// The streaming merge callback: the start of an input database (global attributes,
// design tag, path separator, test map), design units and their selection, test records,
// scope starts and ends with the selection and depth filters, cover items, the end of
// the input and merge-history records.
#include <cstdio>
#include <cstring>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_formal.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_trend.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

/// Stream templates have no parents: a scope lies under a design unit while the merge
/// is inside one (merge state 2 or 3).
bool covrexi_scope_under_du_path(covrexT, covrexScopeT)
{
    // State 2 is set by designUnit after a unit is merged and 3 when the unit's merge returns -2.
    // scopeStart puts it back to 0 when a selected instance or path begins, so scopes in that
    // subtree no longer count as lying under a unit.
    const int s = covrexi_merge_state().mergeState;
    return s == 2 || s == 3;
}

// Scope types that count as one level of depth. scopeStart and scopeEnd test the same mask, so
// each increment, saved level and selection entry is undone by the matching end.
constexpr uint64_t kInstanceLike = COVREX_INSTANCE | COVREX_PROGRAM | COVREX_PACKAGE | COVREX_INTERFACE;

// A depth of -1 is the floor scopeEnd counts down to, with no instance-like scope open, and it
// passes whatever min_depth is. With min_depth 2, scopes at depth 0 and 1 are held back and depth
// 2 is the first to pass.
bool depthPasses(const MergeCtx* ctx) { return ctx->depth == -1 || ctx->depth >= ctx->min_depth; }

// Folds null into an empty string, so it must not be used where the two differ. The secondary name
// of a design unit is such a case and is handed on as a raw pointer.
std::string str(const char* s) { return s ? s : ""; }

/// The selection test on a design unit known by name and source language (the input's
/// design-unit records do not stay reachable in a streaming read).
bool instanceDuSelected(MergeCtx* ctx, const char* duName, int language)
{
    char *lib = nullptr, *prim = nullptr, *sec = nullptr;
    covrex_ParseDUName(duName ? duName : "", &lib, &prim, &sec);
    // A null sec means that the unit has no secondary name, which the selection test treats
    // differently from an empty one.
    return covrexi_du_name_selected(ctx, str(lib), str(prim), sec, language) != 0;
}

/// Reason 0: the start of the input database.
int startDatabase(MergeCtx* ctx, covrexCBDataT* data)
{
    covrexT in = data->db;
    covrexT out = ctx->out_db;
    MergeProcessState& st = covrexi_merge_state();
    // This check and the test-association check below come before the first write to the output,
    // so an input refused by either leaves the output database untouched by this function.
    if (covrexi_is_trend_db(in)) {
        COVREX_REPORT(19021, ctx->input_path.c_str());
        return COVREX_SCAN_STOP;
    }
    const int n = covrex_NumTests(in);
    // A negative count is stored as 0 tests. The raw n is still used below, where each use guards
    // against values under 1.
    ctx->level->inputTests = n < 0 ? 0 : n;
    // At level 2 the tests must be reachable either all or not at all. With n = 3, reaching 2 by
    // iteration stops the read, while reaching 0 or 3 lets it go on.
    if (ctx->level->level == 2 && n > 0) {
        int reached = 0;
        for (covrexObjT t = covrex_NextTest(in, nullptr); t; t = covrex_NextTest(in, t))
            ++reached;
        if (reached > 0 && reached < n) {
            COVREX_REPORT(6891, ctx->input_path.c_str(), "test-associated");
            return COVREX_SCAN_STOP;
        }
    }
    // The value 1 is only a starting value for the lookup. level->inputLevel is written only when
    // the attribute is found, so otherwise it keeps what it held before.
    int64_t inLevel = 1;
    if (covrexi_mattr_int(in, nullptr, -1, "MERGELEVEL", &inLevel))
        ctx->level->inputLevel = static_cast<int32_t>(inLevel);
    if (covrex_AttrMatch(in, nullptr, -1, "CONTAINSTIMESTAMP"))
        ctx->has_timestamps = true;

    // Global attributes, in the input's order.
    struct Pending {
        std::string key;
        covrexAttrValueT value;
    };
    // The attributes are gathered first and applied afterwards, so the iteration over the input is
    // finished before anything is written. String values are held as pointers, so the list is good
    // only while the input stays open.
    std::vector<Pending> attrs;
    covrexAttrValueT* v = nullptr;
    for (const char* k = covrex_AttrNext(in, nullptr, -1, nullptr, &v); k;
         k = covrex_AttrNext(in, nullptr, -1, k, &v))
        if (v)
            attrs.push_back({k, *v});
    for (Pending& a : attrs) {
        const std::string& key = a.key;
        // The input's own level was taken into level->inputLevel above and must not overwrite the
        // output's attribute.
        if (key == "MERGELEVEL")
            continue;
        if (key == "#formal_environments#") {
            covrexi_merge_formal_environments(out, in, &a.value);
            continue;
        }
        // The copy is made with modification tracking suppressed, and the former setting is then
        // put back. It has to be saved because an earlier input may have left it either on or off.
        if (key == "#QZTCOVREX#") {
            const uint8_t saved = out->suppressModified;
            covrex_SuppressModified(out, 1);
            covrexi_mattr_copy(out, nullptr, -1, key.c_str(), in, &a.value);
            covrex_SuppressModified(out, saved);
            continue;
        }
        // The larger integer wins: with 2 in the output, an incoming 1 or 2 is dropped and a 3 is
        // copied. A value that is not an integer, or an output without one, goes straight to the
        // copy.
        if (key == "COVREX_TOGGLE_REPORT_FORMAT") {
            int64_t have = 0;
            if (a.value.type == COVREX_ATTR_INT && covrexi_mattr_int(out, nullptr, -1, key.c_str(), &have) &&
                have >= a.value.u.ivalue)
                continue;
            covrexi_mattr_copy(out, nullptr, -1, key.c_str(), in, &a.value);
            continue;
        }
        // The first input sets the tag and each later input that carries one must match it
        // exactly. An output without a tag counts as a mismatch, and an incoming tag that is not a
        // string is compared as empty. Attributes ahead of the tag in the list have already been
        // applied when the read stops here.
        if (key == "#QZTDESIGNTAG#" && !ctx->first_input) {
            std::string have;
            const bool has = covrexi_mattr_string(out, nullptr, -1, key.c_str(), &have);
            const std::string incoming = a.value.type == COVREX_ATTR_STRING ? str(a.value.u.svalue) : "";
            if (!has || have != incoming) {
                COVREX_REPORT(19022, has ? have.c_str() : "", incoming.c_str());
                return COVREX_SCAN_STOP;
            }
        }
        covrexi_mattr_copy(out, nullptr, -1, key.c_str(), in, &a.value);
    }
    // The output's modifiedSinceSim mark is sticky: one modified input sets it and the other
    // branch does not clear it. Both branches set the suppression for the rest of this input, so
    // this must follow the attribute loop.
    if (covrex_ModifiedSinceSim(in) == 1) {
        covrex_SuppressModified(out, 0);
        out->modifiedSinceSim = 1;
    } else {
        covrex_SuppressModified(out, 1);
    }
    const int32_t version = covrex_DBVersion(in);
    ctx->inputVersion = version;
    // The two marks are independent and neither is cleared here, so after a mix of inputs both can
    // be set.
    if (version > 9999999)
        st.sawNew = true;
    else
        st.sawOld = true;
    const char inSep = covrex_GetPathSeparator(in);
    // The fallback to '/' applies to the merge state only. The output database and the comparison
    // below use the separator exactly as the input reports it.
    st.inputSeparator = inSep ? inSep : '/';
    if (ctx->first_input) {
        covrex_SetPathSeparator(out, inSep);
    } else if (inSep != covrex_GetPathSeparator(out) && ctx->path_separator == 0) {
        // The message counters are read before and after the warning and the difference is added
        // back, so the warning is shown but not counted. With 2 warnings before and 3 after, -1 is
        // added.
        int errors = 0, warnings = 0, se = 0, sw = 0;
        msgSysGetCounts(&errors, &warnings, &se, &sw);
        msgPrintf(MSG_F_WARNING,
                  "A different database path separator '%c' found in input COVREX file %s.\n"
                  "            Merge files with different path separators using the "
                  "'-pathseparator <char>' command line argument.\n",
                  inSep, ctx->input_path.c_str());
        int errors2 = 0, warnings2 = 0, se2 = 0, sw2 = 0;
        msgSysGetCounts(&errors2, &warnings2, &se2, &sw2);
        msgSysAddCounts(errors - errors2, warnings - warnings2, se - se2, sw - sw2);
    }
    // Every input starts with a fresh map with all entries at -1. It has at least one entry, even
    // for an input that reports no tests.
    st.testMap.assign(static_cast<size_t>(n > 1 ? n : 1), -1);
    // Setting summary_stats switches covrexi_merge_read_cb to feeding two readers from the next
    // record on. The skip counters of both are cleared with it, since a leftover count would hide
    // the start of this input from one of them.
    if (ctx->level->level >= 2 && n == 1 && !ctx->same_db) {
        ctx->summary_stats = covrexi_db_stats(in);
        covrexi_stats_init(ctx->summary_stats, 1, nullptr, in, COVREX_STATS_CLEAR, nullptr, nullptr);
        ctx->summary_stats->options = in->summaryOptions & 3u;
        ctx->merge_skip = ctx->stats_skip = 0;
        ctx->merge_item_skip = ctx->stats_item_skip = false;
    }
    return COVREX_SCAN_CONTINUE;
}

/// Reason 6 with figures gathered: the input's summary into the output test.
void storeGatheredSummary(MergeCtx* ctx, covrexT in)
{
    // Nothing is stored when the input had no test record to set summary_test, or when the
    // statistics reader gave up part way and its figures are incomplete.
    if (!ctx->summary_stats || !ctx->summary_test || ctx->summary_stats->failed)
        return;
    covrexSummaryT rec{};
    covrexi_stats_to_summary(ctx->summary_stats, &rec, in->clientApiVersion, -1);
    rec.options = 0;
    covrex_SetTestSummary(ctx->out_db, ctx->summary_test, &rec);
}

/// Copies the 6 by 4 result table of the input (the test's, or the database's when test is
/// NULL) into the output test, cell by cell.
void copyResultTable(covrexT in, covrexObjT inTest, covrexT out, covrexObjT outTest)
{
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 4; ++column) {
            covrexAttrValueT* cell = nullptr;
            const int rc = inTest ? covrexi_test_matrix_cell(in, inTest, row, column, &cell)
                                  : covrexi_matrix_cell(in, row, column, &cell);
            // A negative result ends the whole copy and leaves the cells already written in place.
            // A positive result or a null cell skips just that one cell.
            if (rc < 0)
                return;
            if (rc == 0 && cell)
                covrexi_set_test_matrix_cell(out, outTest, row, column, cell);
        }
}

/// Level 2 and above: the output test receives the coverage summary and the result table
/// of the input: the database's for an input of one test (its summary is gathered while
/// the input streams by and stored at its end), else the input test's own.
void copyTestSummaries(MergeCtx* ctx, covrexT in, covrexObjT inTest, covrexObjT outTest)
{
    covrexT out = ctx->out_db;
    // The figures do not exist yet when the test record arrives, so only the target test is
    // remembered here. storeGatheredSummary fills it in at the end of the input.
    if (ctx->level->inputTests == 1) {
        copyResultTable(in, nullptr, out, outTest);
        ctx->summary_test = outTest;
        return;
    }
    if (const void* summary = covrexi_get_test_summary(in, inTest))
        covrex_SetTestSummary(out, outTest, summary);
    copyResultTable(in, inTest, out, outTest);
}

/// Reason 2: a test record.
int testRecord(MergeCtx* ctx, covrexCBDataT* data)
{
    covrexT in = data->db;
    covrexT out = ctx->out_db;
    covrexObjT outTest = nullptr;
    bool existing = false;
    if (covrexi_merge_test_record(ctx, out, ctx->test_parent, ctx->level, in, data->obj, &outTest,
                                  &existing) != 0) {
        ctx->failed = true;
        return COVREX_SCAN_STOP;
    }
    // When the output already had this test, it is looked up again by name, and at level 0 also as
    // the combined record. The note is raised only if the record found carries TESTSTATUS 5, and
    // the merge goes on either way.
    if (existing) {
        const char* name = covrex_GetTestName(in, data->obj);
        covrexObjT same = covrexi_find_test(out, name ? name : "", 1);
        if (!same && ctx->level->level == 0)
            same = covrexi_find_test(out, "<combined>", 0);
        int64_t status = 0;
        if (same && covrexi_mattr_int(out, same, -1, "TESTSTATUS", &status) && status == 5) {
            char note[1024];
            std::snprintf(note, sizeof note, "Test data records named '%s' are from different simulations.",
                          name ? name : "");
            covrexi_merge_note(ctx, "GENERIC_MERGE_MSG_ATTRIBUTE", 6854, note, ctx->report_all_notes);
        }
    }
    const int outIndex = covrex_GetTestIndex(out, outTest);
    // A test without an index is left out of the list, and inputTestIndex then keeps its earlier
    // value.
    if (outIndex >= 0) {
        ctx->level->testIndexes.push_back(outIndex);
        ctx->level->inputTestIndex = outIndex;
    }
    // Level 3 keeps each output test paired with its input record, along with whether the output
    // test was there before.
    if (ctx->level->level == 3)
        ctx->test_list.push_back({outTest, data->obj, existing});
    if (ctx->level->level >= 2 && outTest && !ctx->same_db)
        copyTestSummaries(ctx, in, data->obj, outTest);
    std::string plan;
    // The flag is only ever raised here, so one test with a non-empty section is enough for the
    // whole merge.
    if (ctx->tplan_flag && covrexi_mattr_string(in, data->obj, -1, "tplansection", &plan) && !plan.empty())
        *ctx->tplan_flag = 1;
    return COVREX_SCAN_CONTINUE;
}

/// Reason 1: a design unit.
int designUnit(MergeCtx* ctx, covrexCBDataT* data)
{
    MergeProcessState& st = covrexi_merge_state();
    auto* du = static_cast<covrexScopeT>(data->obj);
    // With a selection there are three outcomes. A selected unit is merged by its own routine. An
    // unselected one is passed over with merging switched off, so its contents are ignored too.
    // With path_recursive, an unselected unit drops through and is merged as if there were no
    // selection.
    if (ctx->du_selection) {
        st.mergeEnabled = false;
        if (covrexi_du_selected(ctx, data->db, du)) {
            if (covrexi_merge_selected_du(ctx, data->db, du) != 0) {
                ctx->failed = true;
                return COVREX_SCAN_STOP;
            }
            st.mergeEnabled = true;
            // With du_merged_only the merge state is left alone, so the scopes that follow are not
            // treated as lying under a design unit on account of this record.
            if (!ctx->du_merged_only)
                st.mergeState = 2;
            return COVREX_SCAN_CONTINUE;
        }
        if (!ctx->path_recursive)
            return COVREX_SCAN_CONTINUE;
    }
    st.mergeEnabled = true;
    const int rc = covrexi_merge_du_record(ctx, data->db, du);
    if (rc == -2) {
        st.mergeState = 3;
        return COVREX_SCAN_STOP;
    }
    if (!ctx->du_merged_only)
        st.mergeState = 2;
    return COVREX_SCAN_CONTINUE;
}

/// Reason 3: the start of a scope.
int scopeStart(MergeCtx* ctx, covrexCBDataT* data)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT in = data->db;
    auto* scope = static_cast<covrexScopeT>(data->obj);
    const uint64_t type = covrex_GetScopeType(in, scope);
    if (type & kInstanceLike) {
        // Depth is counted before any filter or early return, because scopeEnd lowers it for these
        // types even when the scope itself was not merged.
        ++ctx->depth;
        if (type & (COVREX_PACKAGE | COVREX_INTERFACE)) {
            // Packages and interfaces are merged at level 1 at least. The former level is pushed
            // even when it does not change, so that scopeEnd can pop one entry for each such
            // scope.
            st.savedLevels.push_back(ctx->level->level);
            if (ctx->level->level == 0)
                ctx->level->level = 1;
        }
        if (!ctx->du_selection) {
            // Without a path selection every instance is merged. With one, the current setting is
            // kept and the path test further down decides.
            st.mergeEnabled = !ctx->path_selection || st.mergeEnabled;
        } else {
            // An instance of a selected design unit starts a selected subtree: it is merged
            // under a name made from its design unit, so that every instance of the unit
            // folds into one output instance.
            MergeProcessState::SelectedInstance e;
            e.enabledBefore = st.mergeEnabled;
            const char* duName = static_cast<covrexInstanceScope*>(scope)->duName;
            // A unit name that was not recorded for this input counts as not selected, since the
            // source language needed for the comparison is then unknown.
            auto info = duName ? st.inputDus.find(duName) : st.inputDus.end();
            e.duSelected =
                info != st.inputDus.end() && instanceDuSelected(ctx, duName, info->second.language);
            bool ancestorSelected = false;
            // The scan runs before this instance is pushed, so it sees only the enclosing
            // instances.
            for (const auto& o : st.selInstances)
                ancestorSelected = ancestorSelected || o.duSelected;
            std::string newName;
            if (e.duSelected) {
                e.started = true;
                // The name is copied into a string of its own because the function returns a
                // pointer into a buffer that its next call overwrites.
                newName = covrexi_du_instance_name(ctx, duName, info->second.language);
                // The cursor is pushed before the depth test below. A selected instance that is
                // too shallow therefore still has a saved cursor, which scopeEnd pops by way of
                // the started mark.
                covrexi_merge_push_cursor();
                covrexi_merge_reset_code_state();
                st.mergeState = 0;
                st.mergeEnabled = true;
            } else if (!(st.mergeEnabled && ctx->path_recursive && ancestorSelected)) {
                // An instance that is not selected itself stays enabled only in a recursive merge,
                // below a selected instance, with merging still on. Anything else is switched off
                // until scopeEnd restores enabledBefore.
                st.mergeEnabled = false;
            }
            st.selInstances.push_back(e);
            if (e.started) {
                if (!depthPasses(ctx))
                    return COVREX_SCAN_CONTINUE;
                const int rc = covrexi_merge_scope(ctx, in, scope, newName.c_str(), true);
                if (rc == COVREX_SCAN_PRUNE)
                    ctx->prune_pending = true;
                return rc;
            }
        }
    } else if (type == COVREX_GENERIC) {
        if (!ctx->du_selection)
            st.mergeEnabled = true;
    } else if (type == COVREX_TESTPLAN) {
        // Test plans take no part in a selective merge. scopeEnd leaves early on the same
        // condition, so that neither side touches the shared state.
        if (ctx->du_selection || ctx->path_selection)
            return COVREX_SCAN_CONTINUE;
        st.mergeEnabled = true;
    }
    if (ctx->path_selection && !covrexi_scope_under_du_path(in, scope)) {
        // Inside a selected subtree everything is merged; elsewhere a scope starts one
        // when its path is selected, under the output scope of its parent path.
        if (st.selectedDepth > 0) {
            // selectedDepth counts the open scopes of the selected subtree, its root included. The
            // root makes it 1 and a child 2. The ends bring it back to 1 and then 0, where
            // scopeEnd switches merging off.
            ++st.selectedDepth;
        } else {
            const std::string path = covrexi_merge_input_path();
            bool matched = false;
            for (const std::string& sel : ctx->path_select)
                if (covrexi_path_selected(in, sel.c_str(), path.c_str(), ctx->path_recursive)) {
                    matched = true;
                    break;
                }
            if (!matched) {
                // The answer is to continue and not to prune, because a deeper scope may still
                // have a selected path.
                st.mergeEnabled = false;
                return COVREX_SCAN_CONTINUE;
            }
            ctx->path_found = true;
            st.selectedDepth = 1;
            st.mergeEnabled = true;
            st.mergeState = 0;
            // For the path /top/a/b and the separator '/', the cursor goes to the output scope for
            // /top/a, created if need be, and the scope itself is then merged below it. A path
            // without a separator goes under the target scope.
            const size_t cut = path.rfind(covrex_GetPathSeparator(in));
            st.cursor = cut == std::string::npos
                            ? ctx->target_scope
                            : covrexi_merge_find_or_create_path(ctx->out_db, path.substr(0, cut).c_str(),
                                                                COVREX_INSTANCE, nullptr);
        }
    }
    // Scopes that are filtered out are still walked through, since their children can reach
    // min_depth or start a selected subtree.
    if (!st.mergeEnabled || !depthPasses(ctx))
        return COVREX_SCAN_CONTINUE;
    const int rc = covrexi_merge_scope(ctx, in, scope, nullptr, false);
    if (rc == COVREX_SCAN_STOP)
        return COVREX_SCAN_STOP;
    if (rc == COVREX_SCAN_PRUNE) {
        ctx->prune_pending = true;
        return COVREX_SCAN_PRUNE;
    }
    if ((type == COVREX_COVERPOINT || type == COVREX_CROSS) &&
        (covrex_GetScopeFlags(in, scope) & 0x1000000)) {
        // Bins of such a point are not visited; its end still moves the cursor back.
        data->reason = COVREX_REASON_ENDSCOPE;
        covrexi_merge_scope_end(ctx, data);
        data->reason = COVREX_REASON_SCOPE;
        // The end of this scope has just been handled, so the mark keeps scopeEnd from handling it
        // a second time.
        ctx->prune_pending = true;
        return COVREX_SCAN_PRUNE;
    }
    return COVREX_SCAN_CONTINUE;
}

/// Reason 5: the end of a scope.
int scopeEnd(MergeCtx* ctx, covrexCBDataT* data)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT in = data->db;
    auto* scope = static_cast<covrexScopeT>(data->obj);
    const uint64_t type = covrex_GetScopeType(in, scope);
    if (type == COVREX_TESTPLAN && (ctx->du_selection || ctx->path_selection))
        return COVREX_SCAN_CONTINUE;
    if (ctx->prune_pending) {
        // The pruned scope's start pushed what its end would have popped.
        ctx->prune_pending = false;
        if ((type & 0x3c0290) && !ctx->state_stack.empty()) {
            st.mergeState = ctx->state_stack.back();
            ctx->state_stack.pop_back();
        }
    } else if (st.mergeEnabled && depthPasses(ctx)) {
        // This runs before the cursor, mergeEnabled, level and depth are put back, so the end is
        // judged by the same values as the scope's contents.
        covrexi_merge_scope_end(ctx, data);
    }
    if (covrexi_is_du_type(type)) {
        // With a design-unit selection nothing outside a selected subtree is merged.
        st.mergeEnabled = !ctx->du_selection;
        return COVREX_SCAN_CONTINUE;
    }
    if ((type & kInstanceLike) && ctx->du_selection && !st.selInstances.empty()) {
        // Entries are popped in the reverse order of the starts. The cursor is popped only if this
        // instance pushed one, while mergeEnabled is restored for every instance.
        const MergeProcessState::SelectedInstance e = st.selInstances.back();
        st.selInstances.pop_back();
        if (e.started)
            covrexi_merge_pop_cursor();
        st.mergeEnabled = e.enabledBefore;
    }
    if (type & kInstanceLike) {
        // The hint word was set for this instance: the rest of the enclosing one is read
        // without it.
        covrexi_set_merge_hint(in, 0);
        if ((type & (COVREX_PACKAGE | COVREX_INTERFACE)) && !st.savedLevels.empty()) {
            ctx->level->level = st.savedLevels.back();
            st.savedLevels.pop_back();
        }
        if (ctx->depth >= 0)
            --ctx->depth;
    }
    if (ctx->path_selection && st.selectedDepth > 0 && --st.selectedDepth == 0)
        st.mergeEnabled = false;
    return COVREX_SCAN_CONTINUE;
}

/// One reader of a stream shared with another: what the reader is told about a pruned
/// scope or item is kept per reader, so that one reader's prune does not hide the
/// objects from the other. Returns the reader's answer, or -3 while it skips.
template <typename Reader>
int feed(Reader&& reader, covrexCBDataT* data, int& skip, bool& itemSkip)
{
    switch (data->reason) {
    case COVREX_REASON_DU:
    case COVREX_REASON_SCOPE: {
        itemSkip = false;
        // An item prune lasts only for the remaining items of the current scope, so any scope
        // start or end lifts it.
        if (skip > 0) {
            // skip is 0 while the reader is active and otherwise counts the open scopes from the
            // pruned one down. A prune sets 1, a child's start makes it 2 and the child's end
            // brings it back to 1, none of this seen by the reader. The pruned scope's own end
            // then resets it to 0 and is delivered.
            ++skip;
            return COVREX_SCAN_PRUNE;
        }
        const int rc = reader(data);
        if (rc == COVREX_SCAN_PRUNE)
            skip = 1;
        return rc;
    }
    case COVREX_REASON_CVBIN: {
        if (skip > 0 || itemSkip)
            return COVREX_SCAN_PRUNE;
        const int rc = reader(data);
        if (rc == COVREX_SCAN_PRUNE)
            itemSkip = true;
        return rc;
    }
    case COVREX_REASON_ENDSCOPE:
        itemSkip = false;
        // A pruned scope's own end is delivered; the ends below it are not.
        if (skip > 1) {
            --skip;
            return COVREX_SCAN_PRUNE;
        }
        skip = 0;
        return reader(data);
    default: return reader(data);
    }
}

int mergeDispatch(MergeCtx* ctx, covrexCBDataT* data);

}  // namespace

int covrexi_merge_read_cb(void* userdata, covrexCBDataT* data)
{
    auto* ctx = static_cast<MergeCtx*>(userdata);
    // With a single reader its answer goes straight back to the library and no skip counting is
    // needed.
    if (!ctx->summary_stats)
        return mergeDispatch(ctx, data);
    // The merge and the input's figures read the same stream.
    const int reason = data->reason;
    const int m = feed([ctx](covrexCBDataT* d) { return mergeDispatch(ctx, d); }, data, ctx->merge_skip,
                       ctx->merge_item_skip);
    // A stop from the merge ends the read for both readers, so the figures of that input are not
    // stored.
    if (m == COVREX_SCAN_STOP || !ctx->summary_stats)
        return m;
    if (reason == COVREX_REASON_DU || reason == COVREX_REASON_SCOPE || reason == COVREX_REASON_CVBIN ||
        reason == COVREX_REASON_ENDSCOPE) {
        const int sres =
            feed([ctx](covrexCBDataT* d) { return covrexi_stats_callback(ctx->summary_stats, d); }, data,
                 ctx->stats_skip, ctx->stats_item_skip);
        // Trouble in the statistics does not stop the merge. The failed mark only keeps
        // storeGatheredSummary from writing the figures.
        if (sres == COVREX_SCAN_STOP)
            ctx->summary_stats->failed = true;
        const bool mergeSkips = m == COVREX_SCAN_PRUNE;
        const bool statsSkips = sres == COVREX_SCAN_PRUNE || sres == COVREX_SCAN_STOP;
        // The stream itself is pruned only when neither reader wants the contents. If just one
        // prunes, the library is told to continue and feed hides the objects from that reader.
        if (reason != COVREX_REASON_ENDSCOPE && mergeSkips && statsSkips)
            return COVREX_SCAN_PRUNE;
        return COVREX_SCAN_CONTINUE;
    }
    if (reason == COVREX_REASON_DB_END) {
        storeGatheredSummary(ctx, data->db);
        // The figures belong to the input's handle, which closes after its read.
        ctx->summary_stats = nullptr;
        ctx->summary_test = nullptr;
    }
    return m;
}

namespace {

int mergeDispatch(MergeCtx* ctx, covrexCBDataT* data)
{
    MergeProcessState& st = covrexi_merge_state();
    // The start record is exempt because seenContents still holds the previous input's value at
    // that point. Test records do not set it, so those ahead of the first unit or scope are not
    // checked.
    if (data->reason != COVREX_REASON_DB_START && st.seenContents && !ctx->same_db &&
        covrexi_check_merge_level(data, ctx->level, ctx->out_db) != 0) {
        COVREX_REPORT(6833, ctx->input_path.c_str(), covrexi_merge_level_name(ctx->level->level));
        return COVREX_SCAN_STOP;
    }
    if (data->reason == COVREX_REASON_DU || data->reason == COVREX_REASON_SCOPE) {
        const char* name = covrex_GetScopeName(data->db, static_cast<covrexScopeT>(data->obj));
        // The name is pushed before the handler runs, so the stack of open scopes already includes
        // the scope being started.
        st.inputNames.emplace_back(name ? name : "");
    }
    // The destructor pops the name after scopeEnd has returned, whichever way it returns, so the
    // ending scope is still on the stack while its end is handled.
    struct PopName {
        MergeProcessState& st;
        bool on;
        ~PopName()
        {
            if (on && !st.inputNames.empty())
                st.inputNames.pop_back();
        }
    } popName{st, data->reason == COVREX_REASON_ENDSCOPE};
    switch (data->reason) {
    case COVREX_REASON_DB_START: st.seenContents = false; return startDatabase(ctx, data);
    case COVREX_REASON_DU: st.seenContents = true; return designUnit(ctx, data);
    case COVREX_REASON_TEST: return testRecord(ctx, data);
    case COVREX_REASON_SCOPE: st.seenContents = true; return scopeStart(ctx, data);
    case COVREX_REASON_CVBIN:
        st.seenContents = true;
        if (st.mergeEnabled && depthPasses(ctx))
            covrexi_merge_cover(ctx, data, data->db);
        return COVREX_SCAN_CONTINUE;
    case COVREX_REASON_ENDSCOPE: st.seenContents = true; return scopeEnd(ctx, data);
    case COVREX_REASON_DB_END:
        // The test map is kept past the end of the input when a cross pass is still to come.
        if (!ctx->need_cross_pass)
            covrexi_merge_reset_test_map();
        return COVREX_SCAN_CONTINUE;
    case 7:
    case 8:
        // Level 0 keeps no history records. A copied node is hung under test_parent only if it has
        // no parent yet, and failing to attach it stops the read, while a node that gave no copy
        // is passed over.
        if (ctx->level->level != 0) {
            covrexObjT copy = covrexi_clone_history_node(ctx->out_db, data->db, data->obj);
            if (copy && ctx->test_parent && !covrexi_get_parent_logical_name(ctx->out_db, copy, nullptr))
                if (!covrex_AddHistoryNodeChild(ctx->out_db, ctx->test_parent, copy))
                    return COVREX_SCAN_STOP;
        }
        return COVREX_SCAN_CONTINUE;
    default: return COVREX_SCAN_STOP;
    }
}

}  // namespace

// --- selections -----------------------------------------------------------------------

int covrexi_du_name_selected(MergeCtx* ctx, const std::string& uLib, const std::string& uPrim,
                             const char* sec, int language)
{
    if (!ctx->du_selection)
        return 0;
    const std::string uSec = str(sec);
    const bool uHasSec = sec != nullptr;
    for (const MergeDuSelect& e : ctx->du_select) {
        // For languages 0 and 13 the primary name is compared without regard to case, so cpu
        // selects CPU. Library and secondary names must match exactly in every language.
        bool nameEq = (language == 0 || language == 13) ? strcasecmp(e.primary.c_str(), uPrim.c_str()) == 0
                                                        : e.primary == uPrim;
        if (!nameEq)
            continue;
        if (e.hasLibrary && e.library != uLib)
            continue;
        // An entry without a secondary selects every secondary of the unit in most languages. For
        // languages 0 and 13 it selects only the unit that has none: the entry cpu takes CPU but
        // not CPU with the secondary rtl. The loop goes on after such a miss because a later entry
        // may name that secondary.
        if (!e.hasSecondary) {
            if (language != 0 && language != 13)
                return 1;
            if (!uHasSec)
                return 1;
            continue;
        }
        if (uHasSec && e.secondary == uSec)
            return 1;
    }
    return 0;
}

int covrexi_du_selected(MergeCtx* ctx, covrexT in, covrexScopeT du)
{
    if (!ctx->du_selection)
        return 0;
    const char* name = covrex_GetScopeName(in, du);
    char *lib = nullptr, *prim = nullptr, *sec = nullptr;
    covrex_ParseDUName(name ? name : "", &lib, &prim, &sec);
    return covrexi_du_name_selected(ctx, str(lib), str(prim), sec, covrex_GetScopeSourceType(in, du));
}

int covrexi_path_selected(covrexT in, const char* selected, const char* path, bool recursive)
{
    if (!selected || !path)
        return 0;
    if (std::strcmp(selected, path) == 0)
        return 1;
    const size_t n = std::strlen(selected);
    // The character after the prefix must be the separator, so /top/a covers /top/a/b but not
    // /top/ab. Reading path[n] stays in bounds because the first n characters matched, which makes
    // path at least n long.
    return recursive && std::strncmp(selected, path, n) == 0 && path[n] == covrex_GetPathSeparator(in);
}

// The result points into ctx->nameText and holds only until the next call with the same context.
const char* covrexi_du_instance_name(MergeCtx* ctx, const char* duName, int language)
{
    char *lib = nullptr, *prim = nullptr, *sec = nullptr;
    covrex_ParseDUName(duName ? duName : "", &lib, &prim, &sec);
    // Strips a leading backslash and, only if there was one, a trailing backslash, so that the
    // parts can be joined inside one escaped name.
    auto unescape = [](std::string s) {
        if (!s.empty() && s.front() == '\\') {
            s.erase(0, 1);
            if (!s.empty() && s.back() == '\\')
                s.pop_back();
        }
        return s;
    };
    std::string& out = ctx->nameText;
    out.clear();
    if (lib && prim) {
        std::string l = lib;
        for (char& c : l) {
            if (c == '\\')
                c = '/';
            else if (c == ' ')
                c = '_';
        }
        // Library "my lib", primary cpu and secondary rtl give \my_lib.cpu(rtl) before the
        // terminator. Every instance of one unit gets the same text, which is what folds them into
        // one output scope.
        out = "\\" + l + "." + unescape(prim);
        if (sec)
            out += "(" + unescape(sec) + ")";
    }
    // The escaped name is closed by a backslash for languages 0 and 13 and by a space for the
    // others. The terminator is added even when the library or primary name is missing, and is
    // then the whole result.
    out += (language == 0 || language == 13) ? "\\" : " ";
    return out.c_str();
}

// The merge engine: folds one coverage database (the input, read as a stream) into
// another that is open in memory (the output). The driver sets up one input, the read
// callback dispatches each object it delivers, and the steps match or create the output
// scope or cover item and combine the two by the merge level:
//   0 "combined"         one result per item (counts combined by covrexi_combine_covers)
//   1                    totals (counts added)
//   2 "test-associated"  totals and per item one bit per output test record
//   3                    totals and per-test counts (non-lossy)
//
// One merge runs at a time in a process: the state between the callback's calls is one
// module (covrex_merge_state.h) with a reset call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coverage/covrex.h"

struct covrexStatsCtx;

/// The level record shared by the inputs of one merge.
struct MergeLevel {
    int32_t level = 1;            ///< 0..3
    int32_t checkPending = 0;     ///< nonzero until the acceptability check settled (2 at level 2)
    int32_t combineMode = 0;      ///< level 0: 0 min with "#MAXCOUNT#", 1 max, 2 min
    uint8_t inputList = 0;        ///< per-file-list variant (vectors ORed at an offset)
    std::vector<uint8_t> vector;  ///< the test bit vector (level 2)
    int64_t vectorBits = 0;
    int32_t lastOutputTest = -1;       ///< index of the output's last test record
    int32_t inputLevel = 1;            ///< the input's own "MERGELEVEL" (1 when unknown)
    int32_t inputTestIndex = -1;       ///< output index of the input's test record
    int32_t inputTests = 0;            ///< the input's test count
    int32_t totalTests = 0;            ///< level 2: tests of all inputs
    std::vector<int32_t> testIndexes;  ///< output test indexes this merge touched
};

/// Level names in messages: "combined", "test-associated", else "-".
const char* covrexi_merge_level_name(int level);
/// Resets the record for level (-1 means 1). Level 2 counts the test records of every
/// file of inputs (a streaming read each) and sizes the zeroed bit vector for them.
void covrexi_merge_level_init(MergeLevel* ml, int level, int combineMode,
                              const std::vector<std::string>* inputs);
/// covrexi_merge_level_init, then (with inputs) "MERGELEVEL" = level on db and the level
/// in db's summary options; modification tracking suppressed around the writes.
void covrexi_set_merge_level(MergeLevel* ml, covrexT db, int level, int combineMode,
                             const std::vector<std::string>* inputs);
/// Before each input: check pending 2, input level 1, input test index -1, last output
/// test = output tests - 1.
void covrexi_merge_level_reset(MergeLevel* ml, covrexT out);
/// A zeroed bit vector of bytes bytes (8 * bytes bits).
void covrexi_merge_level_alloc_vector(MergeLevel* ml, int64_t bytes);
/// Test records of the database file at path (a streaming read); -1 when unreadable.
int covrexi_count_input_tests(const char* path);

/// Options of one input's merge (the driver fills a MergeCtx from them).
struct MergeFileOptions {
    covrexT out_db = nullptr;
    int* tagcmd_found = nullptr;  ///< set: "TAGCMD"/"#XMLLINKRULE#" on a test plan
    int* scope_merged = nullptr;  ///< set: a scope other than a test plan merged
    int* tplan_flag = nullptr;
    const char* comment_pattern = nullptr;
    const char* input_path = nullptr;
    covrexScopeT target_scope = nullptr;
    int min_depth = 0;
    const char* const* du_names = nullptr;  ///< null-terminated design-unit selection
    const char* const* paths = nullptr;     ///< null-terminated path selection
    bool path_recursive = false;
    bool report_all_notes = false;
    int* notes_state = nullptr;  ///< read at start, written back at the end
    const char* note_suffix = nullptr;
    bool intersect_exclusions = false;
    MergeLevel* level = nullptr;
    covrexObjT test_parent = nullptr;
    bool first_input = false;
    bool ignore_du_signatures = false;
    bool keep_alt_names = false;
    int merge_mismatched_code = 0;  ///< acts when 1
    bool ignore_sindex = false;
    bool no_new_scopes = false;
    bool report_source_mismatch = false;
    bool no_code_exclusion_combine = false;
    char path_separator = 0;
};

/// One design-unit selection entry.
struct MergeDuSelect {
    std::string full, primary, library, secondary;
    bool hasLibrary = false, hasSecondary = false;
};

/// The merge of one input.
struct MergeCtx {
    covrexT out_db = nullptr;
    covrexScopeT target_scope = nullptr;
    std::vector<MergeDuSelect> du_select;
    bool du_selection = false;
    std::vector<std::string> path_select;
    bool path_selection = false;
    bool path_found = true;
    std::string nameText;  ///< covrexi_du_instance_name's result
    bool path_recursive = false, report_all_notes = false;
    int notes_state = 0;  ///< 0 undecided, 1 notes off, 2 notes on
    std::string note_suffix;
    int min_depth = 0, depth = -1;
    std::vector<int32_t> state_stack;
    MergeLevel* level = nullptr;
    int* tagcmd_found = nullptr;
    int* scope_merged = nullptr;
    bool first_input = false, ignore_du_signatures = false, keep_alt_names = false;
    int merge_mismatched_code = 0;
    bool report_source_mismatch = false, error_reported = false;
    struct TestTriple {
        covrexObjT out;
        covrexObjT in;
        bool existing;
    };
    std::vector<TestTriple> test_list;  ///< level 3
    int* tplan_flag = nullptr;
    std::string comment_pattern;
    bool has_comment_pattern = false;
    covrexObjT test_parent = nullptr;
    bool du_merged_only = false, same_db = false, rollup_single = false, merge_test_masks = false;
    covrexScopeT rollup_instance = nullptr;
    bool no_new_scopes = false, prune_pending = false;
    covrexScopeT last_toggle = nullptr;
    bool cvg_instance_merge = false, has_timestamps = false, intersect_exclusions = false;
    bool failed = false, in_coverpoint = false;
    int need_cross_pass = 0;
    bool toggle_select_on = false;
    int toggle_select_value = 0;
    bool no_code_exclusion_combine = false;
    char path_separator = 0;
    bool code_pruned = false;
    std::string input_path;  ///< the input file (messages)
    bool warned_17209 = false, warned_17330 = false;
    int32_t inputVersion = 0;
    /// Level 2 and above, an input of one test: the input's figures gathered while it
    /// streams by (its coverage summary goes to the output test at the end).
    covrexStatsCtx* summary_stats = nullptr;
    covrexObjT summary_test = nullptr;
    int merge_skip = 0, stats_skip = 0;  ///< open scopes below a pruned one, per reader
    bool merge_item_skip = false, stats_item_skip = false;
};

/// Makes a context for out (roll-up mode when sameDb); NULL never.
std::unique_ptr<MergeCtx> covrexi_merge_ctx_new(covrexT out, bool sameDb, bool mergeTestMasks);

/// Merges the database file opts.input_path into opts.out_db: 0, or -1 when the input
/// could not be read or the merge failed (what was merged before stays in the output).
int covrexi_merge_file(const MergeFileOptions& opts);
/// Streams path again through the cross completion pass (a hook until it exists): the
/// reader's result.
int covrexi_merge_file_second_pass(MergeCtx* ctx, const char* path);

/// 0 when the input suits the merge level, 1 when not (see the driver).
int covrexi_check_merge_level(covrexCBDataT* obj, MergeLevel* ml, covrexT out);

/// Folds the input test record into out: *outTest and *existing receive the output
/// record and whether it existed. 0, or -1 when a new record cannot be made or linked.
int covrexi_merge_test_record(MergeCtx* ctx, covrexT out, covrexObjT parent, MergeLevel* ml, covrexT in,
                              covrexObjT inTest, covrexObjT* outTest, bool* existing);

/// Notes: the first use of key in the process stores the catalog text of message number
/// on the output; with report set, the message is reported with the suffix and text.
void covrexi_merge_note(MergeCtx* ctx, const char* key, int number, const char* text, bool report);
/// An "INADEQUATE_MERGE" note (level 2, not in roll-up mode, no error reported yet).
void covrexi_merge_note_inadequate(MergeCtx* ctx, const char* format, const char* text1, const char* text2);

/// The streaming merge callback (userdata: the MergeCtx): -1, -2 or -3.
int covrexi_merge_read_cb(void* ctx, covrexCBDataT* data);

/// Scope start / end and cover item of the callback.
int covrexi_merge_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, const char* newName, bool selected);
int covrexi_merge_scope_end(MergeCtx* ctx, covrexCBDataT* data);
int covrexi_merge_cover(MergeCtx* ctx, covrexCBDataT* data, covrexT in);

/// Carries a matched (existing) or created scope's data onto the output scope under the
/// cursor: 0, -1 skip, -2 stop.
int covrexi_merge_scope_data(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing);

/// The count rule of level 0 on item index of scope: 0, or -1 (bad argument, unreadable).
int covrexi_combine_covers(covrexT db, covrexScopeT scope, int index, int64_t count, int mode);

/// Combines exclusion and marker flags of an output item with the input's.
void covrexi_merge_item_flags(MergeCtx* ctx, covrexScopeT scope, int index, uint32_t outFlags,
                              uint32_t inFlags, bool keep100);

/// Rewrites a "TAGCMD" value for the chosen separator; true when it changed.
bool covrexi_rewrite_tagcmd_separator(char chosen, char input, std::string& value);

/// Adds the bins of toggle inToggle (an input held in memory) to outToggle of the same
/// kind in one step, exclusion marks intersected or united: 0, or -1 when the two cannot
/// be combined so (a streamed input, other kinds or bin counts; nothing changed then).
int covrexi_combine_compact_toggle(covrexT out, covrexScopeT outToggle, covrexT in, covrexScopeT inToggle,
                                   bool intersectExclusions);

/// Design units.
int covrexi_merge_du_record(MergeCtx* ctx, covrexT in, covrexScopeT du);
covrexScopeT covrexi_merge_find_du(MergeCtx* ctx, const char* name, covrexT in, covrexScopeT du);
int covrexi_du_signatures_match(MergeCtx* ctx, covrexScopeT outDu, covrexT in, covrexScopeT inDu,
                                bool* missing, bool* tablesDiffer);
int covrexi_du_mismatch_harmless(MergeCtx* ctx, covrexScopeT outDu, covrexT in, covrexScopeT inDu);
int covrexi_merge_instance_du(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing, bool instance);
/// A design unit picked by the selection: the output's unit of that name (its file table
/// brought up to date) or a new one with scope flag 1: 0, or -1 when it cannot be made.
int covrexi_merge_selected_du(MergeCtx* ctx, covrexT in, covrexScopeT du);
/// Copies the input unit's own file table into outDu's (keep_alt_names as the context
/// says) and maps each input entry to the output's number.
void covrexi_merge_du_file_map(MergeCtx* ctx, covrexT in, covrexScopeT outDu, covrexScopeT inDu);
int covrexi_is_placeholder_instance(covrexT db, covrexScopeT scope);
int covrexi_du_names_match(const char* lib, const char* primary, const char* secondary, const char* lib2,
                           const char* primary2, const char* secondary2, int language);
/// The design-unit selection test of the callback.
int covrexi_du_selected(MergeCtx* ctx, covrexT in, covrexScopeT du);
/// The same test on the parts of a design-unit name (sec NULL: no secondary name).
int covrexi_du_name_selected(MergeCtx* ctx, const std::string& lib, const std::string& primary,
                             const char* sec, int language);
int covrexi_path_selected(covrexT in, const char* selected, const char* path, bool recursive);
const char* covrexi_du_instance_name(MergeCtx* ctx, const char* duName, int language);

/// The output scope for a "/"-separated path, made of placeholder instances (bound to
/// the design unit "work.dummy_merge_install_du") when missing.
covrexScopeT covrexi_merge_find_or_create_path(covrexT out, const char* path, uint64_t type,
                                               covrexScopeT owner);

/// The placeholder design unit "work.dummy_merge_install_du" of out (made when missing,
/// with "#INSTALLEDDU#" = 1).
covrexScopeT covrexi_merge_find_or_create_path_du(covrexT out);

/// A coverpoint of the output gained a bin: the sparse crosses beside it that cross it
/// get every bin their expression keeps, and stop being sparse.
void covrexi_merge_reevaluate_crosses(MergeCtx* ctx, covrexScopeT coverpoint);
/// The cross completion pass over the input at path: the reader's result.
int covrexi_merge_cross_pass(MergeCtx* ctx, const char* path);

/// The class-specialisation name after name when n specialisations are recorded.
std::string covrexi_class_spec_next_name(const std::string& name, int recorded);

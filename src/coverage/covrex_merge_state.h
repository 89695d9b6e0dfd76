// The process-wide state of the merge engine: what lives between the read callback's
// calls for one input (output cursor, merge state, code-coverage pairing cursors), what
// lives for the whole merge (test renumbering, version flags, once-only notes, the
// design-unit signature index, name indexes of the output) and what lives for the
// process (the first input's path). Merges cannot overlap in a process; tests start
// from covrexi_merge_state_reset().
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "coverage/covrex.h"

struct MergeProcessState {
    covrexT out = nullptr;       ///< output of the running merge
    std::string firstInputPath;  ///< first input ever merged
    bool ignoreSindex = false;

    // test renumbering of the current input
    std::vector<int32_t> testMap;  ///< input test index -> output index (-1 none)
    int32_t highestOut = -1;
    bool renumbered = false;

    // version flags of the inputs seen
    bool sawOld = false, sawNew = false, branchWarned = false;

    // per input: cursor and states
    covrexScopeT cursor = nullptr;
    bool mergeEnabled = true;
    int mergeState = 0;  ///< 0 normal, 1 new instance, 2 in a design unit, 3 skipped
    bool seenContents = false;
    int skipState = 0;    ///< 0 merge, 1 new scope, 2 skip, 3 skip code coverage
    int savedLevel = -1;  ///< level saved by a package or interface
    std::vector<int> savedLevels;
    std::vector<covrexScopeT> cursorStack;  ///< selected subtrees
    /// Open instance-like scopes of a merge with a design-unit selection.
    struct SelectedInstance {
        bool duSelected = false;     ///< its design unit is selected
        bool started = false;        ///< it started a selected subtree
        bool enabledBefore = false;  ///< merging was on around it
    };
    std::vector<SelectedInstance> selInstances;
    int selectedDepth = 0;
    std::vector<std::string> inputNames;  ///< names of the input's open scopes
    char inputSeparator = '/';            ///< open scopes of a selected path subtree
    // code-coverage pairing
    covrexScopeT codeSibling = nullptr;
    covrexScopeT codeParent = nullptr;
    int itemCursor = -1;  ///< last paired output item of the scope
    /// The output statement record paired last by the streamed statement path, its scope and
    /// index: the next statement is its successor in the scope's list.
    void* lastStmtRec = nullptr;
    covrexScopeT lastStmtScope = nullptr;
    int lastStmtIndex = -1;
    int toggleMode = 0;
    bool scopeIsNew = false;
    bool dropExcludedEmpty = false;

    // merge-wide
    std::set<std::string> notedKeys;  ///< note keys whose catalog text is stored
    bool shortCircuitReported = false;
    std::map<std::string, std::vector<covrexScopeT>> duSignatures;  ///< "%s%s" -> output units
    std::unordered_map<std::string, covrexObjT> outTests;           ///< output tests by name
    covrexT outTestsDb = nullptr;
    std::unordered_map<int64_t, covrexFileHandleT> fileMap;  ///< input handle -> output
    /// The handle mapped last (items of a scope nearly always name one file).
    int64_t lastFileKey = INT64_MIN;
    covrexFileHandleT lastFile{-1, 0};
    // class specialisations: base name -> (class type -> name)
    std::map<std::string, std::map<std::string, std::string>> classSpecs;
    std::string noteText;
    /// The input's design units seen so far (stream records do not stay reachable).
    struct InputDu {
        std::string signature;
        uint32_t flags = 0;
        int language = 1;
        int files = 0;  ///< entries of its own file table
    };
    std::unordered_map<std::string, InputDu> inputDus;
};

/// The state (never NULL).
MergeProcessState& covrexi_merge_state();
/// Back to the state of a fresh process (tests; the first input path is forgotten too).
void covrexi_merge_state_reset();
/// Resets what belongs to one input (cursor, states, pairing, file map).
void covrexi_merge_state_begin_input(covrexT out, covrexScopeT target);
/// Saves the output cursor / restores the last saved one (selected subtrees).
void covrexi_merge_push_cursor();
void covrexi_merge_pop_cursor();
/// Frees the test renumbering map.
void covrexi_merge_reset_test_map();
/// Frees the design-unit signature index (end of the roll-ups).
void covrexi_merge_du_index_free();
/// The path of the input's current scope (its open scopes' names).
std::string covrexi_merge_input_path();
/// Resets the code-coverage pairing cursors.
void covrexi_merge_reset_code_state();

// The merge engine's process-wide state and its resets.
#include "coverage/covrex_merge_state.h"

namespace {

// Holds the merge's shared state in one function-local object, built on first use and reached
// through covrexi_merge_state. Its parts are reset at different times: everything by
// covrexi_merge_state_reset, the per-input part by covrexi_merge_state_begin_input, and the
// pairing cursors by covrexi_merge_reset_code_state, which the per-input reset also calls.
MergeProcessState& holder()
{
    static MergeProcessState state;
    return state;
}

}  // namespace

MergeProcessState& covrexi_merge_state() { return holder(); }

void covrexi_merge_state_reset() { holder() = MergeProcessState{}; }

void covrexi_merge_reset_code_state()
{
    MergeProcessState& st = holder();
    st.codeSibling = nullptr;
    st.itemCursor = -1;
    st.lastStmtRec = nullptr;
    st.toggleMode = 0;
    st.scopeIsNew = false;
}

void covrexi_merge_state_begin_input(covrexT out, covrexScopeT target)
{
    MergeProcessState& st = holder();
    // The cached test objects belong to one output, so they survive from input to input but are
    // dropped when the output changes.
    if (st.outTestsDb != out) {
        st.outTests.clear();
        st.outTestsDb = nullptr;
    }
    st.out = out;
    st.cursor = target;
    st.mergeEnabled = true;
    st.mergeState = 0;
    st.seenContents = false;
    st.skipState = 0;
    st.savedLevel = -1;
    st.savedLevels.clear();
    st.cursorStack.clear();
    st.selInstances.clear();
    st.selectedDepth = 0;
    st.inputNames.clear();
    st.inputDus.clear();
    st.codeParent = target;
    st.dropExcludedEmpty = false;
    st.fileMap.clear();
    // The remembered last handle must be forgotten together with fileMap, since its key came from
    // the previous input.
    st.lastFileKey = INT64_MIN;
    covrexi_merge_reset_code_state();
}

void covrexi_merge_push_cursor()
{
    MergeProcessState& st = holder();
    st.cursorStack.push_back(st.cursor);
}

void covrexi_merge_pop_cursor()
{
    MergeProcessState& st = holder();
    // A pop without a matching push leaves the cursor unchanged.
    if (st.cursorStack.empty())
        return;
    st.cursor = st.cursorStack.back();
    st.cursorStack.pop_back();
}

void covrexi_merge_reset_test_map()
{
    MergeProcessState& st = holder();
    st.testMap.clear();
    st.highestOut = -1;
    st.renumbered = false;
}

void covrexi_merge_du_index_free() { holder().duSignatures.clear(); }

std::string covrexi_merge_input_path()
{
    const MergeProcessState& st = holder();
    std::string out;
    for (const std::string& n : st.inputNames) {
        // The separator goes only between names: "top" and "u1" give "top/u1" with the default
        // one.
        if (!out.empty())
            out += st.inputSeparator;
        out += n;
    }
    return out;
}

// Code-coverage items in a merge: statement, branch, expression, condition, toggle and
// state-machine bins carry no stable names, so an input item pairs with the next output
// item of its scope when the source positions agree, else it is looked up by source
// position, else it is created. Toggle scopes of different kinds choose a pairing mode;
// branch and expression scopes carry their own attributes.
#include <cstring>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_items.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// Passed to covrex_NextCoverInScope and tested against an item's type, so the cursor steps over
// whatever else a scope holds. An item kind outside this mask cannot become the candidate that
// follows the cursor.
constexpr int64_t kCodeItemMask = 0xBE0;
// Cap for a summed #BCOUNT#, which is written back as a 32-bit attribute.
constexpr int64_t kMax32 = 2147483647;

// The limit bites from the second input on: the first input may still create scopes and items,
// whatever no_new_scopes says.
bool noNew(const MergeCtx* ctx) { return ctx->no_new_scopes && !ctx->first_input; }

// Any one of the three marks is enough. Callers then create items in input order instead of
// matching them, and copy attributes that an existing scope would already hold.
bool scopeIsNew()
{
    const MergeProcessState& st = covrexi_merge_state();
    return st.scopeIsNew || st.mergeState == 1 || st.skipState == 1;
}

// Gives the kind names quoted in report 6821. Kinds without a case here, such as 2 and 3, come out
// as COVREX_UNKNOWN.
const char* toggleKindName(int kind)
{
    switch (kind) {
    case 0: return "COVREX_TOGGLE_ENUM";
    case 1: return "COVREX_TOGGLE_INT";
    case 4: return "COVREX_TOGGLE_REG_SCALAR";
    case 5: return "COVREX_TOGGLE_REG_SCALAR_EXT";
    case 6: return "COVREX_TOGGLE_SCALAR";
    case 7: return "COVREX_TOGGLE_SCALAR_EXT";
    case 8: return "COVREX_TOGGLE_REAL";
    default: return "COVREX_UNKNOWN";
    }
}

/// The enclosing design-unit or instance scope of an output scope (for messages).
std::string enclosingName(covrexT db, covrexScopeT s)
{
    // The walk starts at the scope itself, so a scope that already is a design unit or instance
    // yields its own path. Reaching the root without a hit gives an empty string.
    for (covrexScopeT p = s; p; p = covrex_ScopeParent(db, p)) {
        const uint64_t t = covrex_GetScopeType(db, p);
        if ((t & 0x2c0010) || covrexi_is_du_type(t))
            return covrexi_merge_scope_path(db, p);
    }
    return "";
}

/// The source position of an output item (and the statement number of a statement bin),
/// read from the record where that is cheap: true, or false when there is no such item.
bool outputItemPosition(covrexT out, covrexScopeT scope, int index, covrexSourceInfoT* src, int32_t* stmt,
                        void* rec = nullptr, uint64_t type = 0)
{
    // A caller that already holds the record passes it together with its type and saves the
    // lookup. Without a record, the type argument is overwritten by the lookup.
    if (!rec)
        rec = covrexi_find_cover_item(out, static_cast<covrexScope*>(scope), index, &type);
    if (!rec)
        return false;
    const covrexItemSrc* s = nullptr;
    // Only a statement record writes *stmt. For other kinds the caller's initial -1 stays, which
    // later switches the comparison from statement numbers to tokens.
    if (type == COVREX_STMTBIN) {
        s = &static_cast<covrexStmtBin*>(rec)->src;
        *stmt = static_cast<covrexStmtBin*>(rec)->stmtNumber;
    } else if (type == COVREX_BRANCHBIN) {
        s = &static_cast<covrexBranchBin*>(rec)->src;
    }
    if (s) {
        *src = covrexSourceInfoT{{s->fileTableId, s->fileIndex}, s->line, s->token};
        return true;
    }
    // Other item kinds are read through the general call, where zero means the item exists and src
    // was filled in.
    return covrex_GetCoverData(out, scope, index, nullptr, nullptr, src) == 0;
}

/// The stored flags of a statement or branch bin, else the reported ones.
uint32_t outputItemFlags(covrexT out, covrexScopeT scope, int index, void* rec = nullptr, uint64_t type = 0)
{
    if (!rec)
        rec = covrexi_find_cover_item(out, static_cast<covrexScope*>(scope), index, &type);
    if (rec && type == COVREX_STMTBIN)
        return static_cast<covrexStmtBin*>(rec)->flags;
    if (rec && type == COVREX_BRANCHBIN)
        return static_cast<covrexBranchBin*>(rec)->flags;
    return covrex_GetCoverFlags(out, scope, index);
}

// Merges one input item into a known output item and returns its index, or -1 when the data cannot
// be combined. The output flags are captured first, so the flag merge works from what the output
// held before its data was touched.
int pairAndCombine(MergeCtx* ctx, covrexT in, covrexScopeT outScope, int index, const MergeInputItem& item,
                   bool* created, void* rec = nullptr, uint64_t type = 0)
{
    *created = false;
    const uint32_t outFlags = outputItemFlags(ctx->out_db, outScope, index, rec, type);
    if (covrexi_merge_combine_data(ctx, in, outScope, index, item, rec, type) != 0)
        return -1;
    covrexi_merge_item_flags(ctx, outScope, index, outFlags, item.data.flags, false);
    return index;
}

/// The common case of a streamed merge, taken before the general steps: a statement bin
/// of the input pairs with the output item after the cursor (same file and line, same
/// statement number, or same token when numbers are not compared), and its counts, test
/// bits and flags are combined on the output record in hand. The output index, or -2
/// when the general steps must decide (nothing has changed then).
int pairStreamedStmt(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index)
{
    // The shortcut needs a streamed input whose current slot is exactly this scope, index and a
    // statement bin, at level 1 or 2. In-memory inputs, old clients, inputs of level 2 and toggle
    // scopes take the general steps.
    MergeLevel* ml = ctx->level;
    const covrexCurrentItem* slot = in->currentItem;
    if (in->mode == COVREX_MODE_IN_MEMORY || !slot || !slot->item || slot->scope != scope ||
        slot->coverindex != index || slot->type != COVREX_STMTBIN || (ml->level != 1 && ml->level != 2) ||
        ml->inputLevel == 2 || covrexi_old_client(in) ||
        static_cast<covrexScope*>(scope)->type == COVREX_TOGGLE)
        return -2;
    MergeProcessState& st = covrexi_merge_state();
    // Skipping and item creation are decided in covrexi_merge_code_item, so these states are
    // handed over untouched.
    if (st.skipState == 2 || st.skipState == 3 || st.scopeIsNew || st.mergeState == 1 || st.skipState == 1)
        return -2;
    const auto* t = static_cast<const covrexItemTemplate*>(slot->item);
    covrexCoverDataT data = t->data;
    data.type = COVREX_STMTBIN;
    // Vector data needs the full item, and whether a statement with flag 0x100 is dropped depends
    // on its count, which the general steps look at.
    if ((data.flags & COVREX_FLAG_IS_VECTOR) || (st.dropExcludedEmpty && (data.flags & 0x100)))
        return -2;
    covrexT out = ctx->out_db;
    auto* outScope = static_cast<covrexScope*>(st.cursor);
    const int next = st.itemCursor + 1;
    uint64_t outType = COVREX_STMTBIN;
    covrexStmtBin* rec = nullptr;
    // The record paired last time leads to the next one by its link, which spares a lookup by
    // index. The link is trusted only while scope and index still equal the cursor; if another
    // step has moved the cursor, the record is looked up afresh.
    if (st.lastStmtRec && st.lastStmtScope == outScope && st.lastStmtIndex == st.itemCursor)
        rec = static_cast<covrexStmtBin*>(static_cast<covrexItemHead*>(st.lastStmtRec)->next);
    else
        rec = static_cast<covrexStmtBin*>(covrexi_find_cover_item(out, outScope, next, &outType));
    if (!rec || outType != COVREX_STMTBIN)
        return -2;
    // File indexes are local to each database, so the input's handle is translated before it is
    // compared with the output's.
    const covrexFileHandleT fh = covrexi_merge_map_file(ctx, in, t->src.filehandle);
    if (rec->src.fileIndex != fh.fileindex || rec->src.line != t->src.line)
        return -2;
    const bool byNumber = rec->stmtNumber >= 0 && !st.ignoreSindex;
    if (byNumber ? rec->stmtNumber != t->stmtNumber : static_cast<int>(rec->src.token) != t->src.token)
        return -2;
    // Shared state changes from here on, after the last check that can return -2. A later failure
    // must therefore be -1: falling back to the general steps now would start from a cursor that
    // has already moved past this item.
    st.itemCursor = next;
    st.lastStmtRec = rec;
    st.lastStmtScope = outScope;
    st.lastStmtIndex = next;
    const uint32_t outFlags = rec->flags;
    if (covrexi_merge_add_counts(ctx, in, scope, outScope, next, data, nullptr, rec, outType) < 0)
        return -1;
    covrexi_merge_item_flags(ctx, outScope, next, outFlags, data.flags, false);
    return next;
}

}  // namespace

// Returns the output index of the merged item, or -1 when it was skipped, refused or failed. Early
// returns leave *created as it was, so callers must set it to false first. On the way the output
// cursor is moved to the item used, except for state-machine bins matched by name.
int covrexi_merge_code_item(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index, bool* created)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    covrexScopeT outScope = st.cursor;
    // Toggle bins are exempt from skipState 3 and are paired by order alone further down.
    const bool toggleScope = covrex_GetScopeType(in, scope) == COVREX_TOGGLE;
    if ((st.skipState == 3 && !toggleScope) || st.skipState == 2)
        return -1;
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, scope, index, &item) != 0)
        return -1;
    // A statement with flag 0x100 and no count is neither combined nor created, but the cursor
    // still moves on by one, so a following input item is tried against a later output item.
    if (st.dropExcludedEmpty && item.data.type == COVREX_STMTBIN && (item.data.flags & 0x100) &&
        covrexi_merge_count(item.data) == 0)
        return ++st.itemCursor;
    *created = true;
    // A new scope has nothing to match, so items are appended in input order and the cursor
    // follows them. When new items are barred, even this case goes through matching and ends at
    // the noNew test below.
    if (scopeIsNew() && !noNew(ctx)) {
        const int made = covrexi_merge_create_item(ctx, in, outScope, item);
        if (made >= 0)
            st.itemCursor = made;
        return made;
    }
    int candidate = -1;
    void* candRec = nullptr;  // the candidate's record when already looked up
    uint64_t candType = 0;
    // State-machine bins are looked up by name and leave the cursor alone. They also skip the
    // position check that follows.
    if (item.data.type == COVREX_FSMBIN) {
        candidate = covrex_MatchCoverInScope(out, outScope, item.name.c_str());
    } else {
        // The item after the cursor is nearly always the next code-coverage item: one
        // record lookup instead of a walk.
        const int next = st.itemCursor + 1;
        candRec = covrexi_find_cover_item(out, static_cast<covrexScope*>(outScope), next, &candType);
        if (candRec && (candType & static_cast<uint64_t>(kCodeItemMask))) {
            candidate = next;
            st.itemCursor = next;
        } else {
            // The record found belongs to an item outside the mask, so it must not be carried
            // along as the candidate's. The walk then goes on from the cursor to the next item
            // inside the mask.
            candRec = nullptr;
            int walk = st.itemCursor;
            if (covrex_NextCoverInScope(out, outScope, &walk, kCodeItemMask)) {
                candidate = walk;
                st.itemCursor = walk;
            }
        }
    }
    // Expressed in the output's file table, so it can be compared with output positions and used
    // for the search by source.
    const covrexSourceInfoT mapped = covrexi_merge_map_source(ctx, in, item.src);
    bool accept = candidate >= 0;
    // Toggle bins are taken in order without a look at their position, and state-machine bins have
    // already matched by name.
    if (accept && !toggleScope && item.data.type != COVREX_FSMBIN) {
        covrexSourceInfoT os{};
        int32_t outStmt = -1;
        if (!outputItemPosition(out, outScope, candidate, &os, &outStmt, candRec, candType)) {
            const std::string path = covrexi_merge_input_path();
            COVREX_REPORT(6822, ctx->input_path.c_str(), path.c_str(),
                          covrexi_cover_type_name(item.data.type),
                          covrexi_merge_file_name(in, item.src.filehandle), item.src.line, item.src.token);
            return -1;
        }
        // File and line must agree before the finer test on statement number or token is made.
        accept = os.filehandle.fileindex == mapped.filehandle.fileindex && os.line == mapped.line;
        if (accept) {
            // Statement bins compare their statement numbers unless told to ignore them.
            const bool byNumber =
                item.data.type == COVREX_STMTBIN && item.hasTmpl && outStmt >= 0 && !st.ignoreSindex;
            // The token decides for branch bins, and for statements when either side has no usable
            // number or numbers are ignored.
            accept = byNumber ? outStmt == item.tmpl.stmtNumber : os.token == mapped.token;
        }
        if (!accept && (item.data.type & (COVREX_EXPRBIN | COVREX_CONDBIN))) {
            // Expression rows carry no position of their own: the scopes matched by
            // position already, the row keeps its place when its name agrees.
            const char* n = covrexi_cover_item_name(out, static_cast<covrexScope*>(outScope), candidate);
            accept = n && item.name == n;
        }
    }
    // The next item was the wrong one, so the whole scope is searched. Only statements and
    // branches can be found this way; an expression or condition row whose name disagrees keeps -1
    // and is created.
    if (!accept && !toggleScope) {
        candidate = -1;
        if (item.data.type == COVREX_STMTBIN) {
            candidate = covrex_MatchCoverBySrcInfo(out, outScope, &mapped, mapped.token, 0x20, 0);
        } else if (item.data.type == COVREX_BRANCHBIN) {
            // A branch bin whose name starts with 'a' pairs with the first output item whose name
            // does too, and its source position is not consulted.
            if (!item.name.empty() && item.name[0] == 'a') {
                for (int i = -1; covrex_NextCoverInScope(out, outScope, &i, kCodeItemMask);) {
                    char* n = nullptr;
                    if (covrex_GetCoverData(out, outScope, i, &n, nullptr, nullptr) == 0 && n &&
                        n[0] == 'a') {
                        candidate = i;
                        break;
                    }
                }
            } else {
                candidate = covrex_MatchCoverBySrcInfo(out, outScope, &mapped, mapped.token, 0x40, 0);
            }
        }
        if (candidate >= 0)
            st.itemCursor = candidate;
        // The held record described the rejected item. Clearing it makes pairAndCombine look up
        // the one that was found, rather than add counts to the wrong bin.
        candRec = nullptr;
    } else if (!accept) {
        candidate = -1;
    }
    if (candidate < 0) {
        // Given before the noNew test, so the user also hears of items that will be left out of
        // the output.
        if (ctx->report_source_mismatch && (item.data.type & (COVREX_STMTBIN | COVREX_BRANCHBIN))) {
            const std::string where = enclosingName(out, outScope);
            msgPrintf(
                MSG_F_WARNING,
                "Source code mismatch near %s(%d) for the source COVREX file %s while merging scope %s\n",
                covrexi_merge_file_name(in, item.src.filehandle), item.src.line, ctx->input_path.c_str(),
                where.c_str());
        }
        if (noNew(ctx))
            return -1;
        const int made = covrexi_merge_create_item(ctx, in, outScope, item);
        if (made < 0)
            return -1;
        // These two keys are copied only for an item added to an existing scope. The new-scope
        // path above returns without them, which is why the statement and branch callers copy
        // #SINDEX# themselves.
        covrexi_mattr_copy_key(out, outScope, made, in, scope, index, "#SINDEX#");
        covrexi_mattr_copy_key(out, outScope, made, in, scope, index, "#FECSTR#");
        st.itemCursor = made;
        return made;
    }
    return pairAndCombine(ctx, in, outScope, candidate, item, created, candRec, candType);
}

// Tries the streamed shortcut first and runs the general steps only on -2. A -1 from the shortcut
// is final.
int covrexi_merge_stmt_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index)
{
    const int paired = pairStreamedStmt(ctx, in, scope, index);
    if (paired != -2)
        return paired;
    // The general steps may move the cursor or insert items, so the remembered record is dropped
    // and the next shortcut starts with a lookup.
    covrexi_merge_state().lastStmtRec = nullptr;
    // Read before the merge step, so it describes the state in which the item arrived.
    const bool isNew = scopeIsNew();
    bool created = false;
    const int out = covrexi_merge_code_item(ctx, in, scope, index, &created);
    if (out < 0)
        return out;
    covrexScopeT outScope = covrexi_merge_state().cursor;
    if (isNew)
        covrexi_mattr_copy_key(ctx->out_db, outScope, out, in, scope, index, "#SINDEX#");
    // Set both for items of a new scope and for items added to an existing one; a paired item
    // keeps the output's own line and token attributes.
    if (created) {
        covrexi_mattr_copy_key(ctx->out_db, outScope, out, in, scope, index, "#SLINENO#");
        covrexi_mattr_copy_key(ctx->out_db, outScope, out, in, scope, index, "#STOKNO#");
    }
    return out;
}

int covrexi_merge_branch_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index)
{
    MergeProcessState& st = covrexi_merge_state();
    const bool isNew = scopeIsNew();
    bool created = false;
    const int out = covrexi_merge_code_item(ctx, in, scope, index, &created);
    if (out < 0)
        return out;
    covrexScopeT outScope = st.cursor;
    // A branch bin that paired with an existing output bin copies nothing, so the values already
    // in the output win.
    if (isNew || created)
        for (const char* key : {"#SINDEX#", "#SLINENO#", "#STOKNO#"})
            covrexi_mattr_copy_key(ctx->out_db, outScope, out, in, scope, index, key);
    // Only a fourth or later bin (index 3 and up) can trigger the warning, once inputs of both
    // kinds were seen. In a scope of source type 1, 2 or 12 it is given when #BTYPE# is absent or
    // 0. branchWarned then keeps it from being repeated for each further bin.
    if (out > 2 && st.sawOld && st.sawNew && !st.branchWarned) {
        const int lang = covrex_GetScopeSourceType(ctx->out_db, outScope);
        int64_t btype = 0;
        if ((lang == 1 || lang == 2 || lang == 12) &&
            !(covrexi_mattr_int(ctx->out_db, outScope, -1, "#BTYPE#", &btype) && btype != 0)) {
            st.branchWarned = true;
            msgPrintf(MSG_F_WARNING,
                      "Verilog if-else branch data model has changed in 10.0, merging covrex files generated "
                      "by a version older than 10.0 with covrex files generated by 10.0 or higher version "
                      "may produce incorrect branch coverage result for Verilog if-else branches\n");
        }
    }
    return out;
}

// #FSTATEVAL# is copied only with a bin that was created; a bin matched by name keeps the value in
// the output.
int covrexi_merge_fsm_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index)
{
    bool created = false;
    const int out = covrexi_merge_code_item(ctx, in, scope, index, &created);
    if (out >= 0 && created)
        covrexi_mattr_copy_key(ctx->out_db, covrexi_merge_state().cursor, out, in, scope, index,
                               "#FSTATEVAL#");
    return out;
}

// Pairs one toggle bin by the mode that covrexi_merge_toggle_scope chose for its scope. That call
// must come first, since st.toggleMode carries the choice from the scope to its bins.
int covrexi_merge_toggle_bin(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    covrexScopeT outScope = st.cursor;
    bool created = false;
    // Without an output toggle to pair with, the mode has no meaning and the bins are simply
    // created.
    if (scopeIsNew())
        return covrexi_merge_code_item(ctx, in, scope, index, &created);
    switch (st.toggleMode) {
    case 0:
    case 3: return covrexi_merge_code_item(ctx, in, scope, index, &created);
    // These bins pair by name instead of by order, because the two sides may hold different sets
    // of values. A name the output lacks is added, and the cursor is not used.
    case 1:
    case 7: {
        MergeInputItem item;
        if (covrexi_merge_get_input_item(ctx, in, scope, index, &item) != 0)
            return -1;
        const int found = covrex_MatchCoverInScope(out, outScope, item.name.c_str());
        if (found < 0)
            return covrexi_merge_create_item(ctx, in, outScope, item);
        if (covrex_GetCoverData(out, outScope, found, nullptr, nullptr, nullptr) != 0) {
            const std::string path = covrexi_merge_input_path();
            COVREX_REPORT(6822, ctx->input_path.c_str(), path.c_str(),
                          st.toggleMode == 1 ? "COVREX_TOGGLE_INT" : "COVREX_TOGGLE_REAL", "", 0, 0);
            return -1;
        }
        if (covrexi_merge_combine_data(ctx, in, outScope, found, item) != 0)
            return -1;
        return found;
    }
    case 2:
    case 4: {
        char* name = nullptr;
        if (covrex_GetCoverData(in, scope, index, &name, nullptr, nullptr) != 0)
            return -1;
        const std::string n = name ? name : "";
        // The two plain transitions exist on both sides and follow the usual order.
        if (n == "toggle_h_l" || n == "toggle_l_h")
            return covrexi_merge_code_item(ctx, in, scope, index, &created);
        MergeInputItem item;
        if (covrexi_merge_get_input_item(ctx, in, scope, index, &item) != 0)
            return -1;
        // The first bin beyond the plain two has no partner and is created, and the mode falls
        // back to 0. If it lands at index 2 of a two-bin output, the cursor is on the last item,
        // so each further input bin finds no successor and is created too.
        const int made = covrexi_merge_create_item(ctx, in, outScope, item);
        st.toggleMode = 0;
        if (made >= 0)
            st.itemCursor = made;
        return made;
    }
    case 5: {
        const int r = covrexi_merge_code_item(ctx, in, scope, index, &created);
        char* name = nullptr;
        covrex_GetCoverData(in, scope, index, &name, nullptr, nullptr);
        if (r >= 0 && !(name && std::strcmp(name, "toggle_low") == 0)) {
            // After any bin but toggle_low the cursor skips four more output items: a bin merged
            // at index 1 leaves it at 5 when the items are adjacent. An output that runs out
            // before that gives -1.
            for (int i = 0; i < 4; ++i) {
                int next = st.itemCursor;
                if (st.itemCursor <= 0 || !covrex_NextCoverInScope(out, outScope, &next, kCodeItemMask))
                    return -1;
                st.itemCursor = next;
            }
        }
        return r;
    }
    // Mode 6, set when the toggle kinds were refused, ends here, so none of the bins of such a
    // scope are merged.
    default: return -1;
    }
}

// Chooses the pairing mode for the bins of a toggle found on both sides and merges the scope
// flags. Returns -1 when the kinds cannot be merged.
int covrexi_merge_toggle_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing)
{
    MergeProcessState& st = covrexi_merge_state();
    if (!existing)
        return 0;
    covrexT out = ctx->out_db;
    covrexScopeT outScope = st.cursor;
    int ik = 0, ok = 0;
    covrex_GetToggleKind(in, scope, &ik);
    covrex_GetToggleKind(out, outScope, &ok);
    ctx->last_toggle = outScope;
    int mode = -1;
    // An extended kind on one side only makes the direction matter. Input 6 into output 7 gives
    // mode 3, where the output has the richer form; input 7 into output 6 gives mode 2, where
    // extra input bins are created. Kinds 4 and 5 work alike. Integer and real toggles get the
    // modes that pair by name, and remaining equal kinds or mixes within 4 to 7, such as 4 with 6,
    // pair in order.
    if (ik == 6 && ok == 7)
        mode = 3;
    else if (ik == 7 && ok == 6)
        mode = 2;
    else if (ik == 4 && ok == 5)
        mode = 3;
    else if (ik == 5 && ok == 4)
        mode = 2;
    else if (ik == 1 && ok == 1)
        mode = 1;
    else if (ik == 8 && ok == 8)
        mode = 7;
    else if (ik == ok || (ik >= 4 && ik <= 7 && ok >= 4 && ok <= 7))
        mode = 0;
    if (mode < 0) {
        // Kinds that do not fit are tolerated without a message here, and the bins are paired in
        // order.
        if (noNew(ctx) || ctx->same_db) {
            st.toggleMode = 0;
            return 0;
        }
        covrexSourceInfoT is{}, os{};
        covrex_GetScopeSourceInfo(in, scope, &is);
        covrex_GetScopeSourceInfo(out, outScope, &os);
        const std::string path = covrexi_merge_input_path();
        COVREX_REPORT(6821, ctx->input_path.c_str(), path.c_str(), toggleKindName(ik),
                      covrexi_merge_file_name(in, is.filehandle), is.line, toggleKindName(ok),
                      covrexi_merge_file_name(out, os.filehandle), os.line);
        st.toggleMode = 6;
        return -1;
    }
    st.toggleMode = mode;
    const uint32_t inFlags = covrex_GetScopeFlags(in, scope);
    uint32_t outFlags = covrex_GetScopeFlags(out, outScope);
    // This flag is sticky: once an input has it, the output keeps it.
    if (inFlags & 0x10000)
        outFlags |= 0x10000;
    if ((ik == 5 || ik == 7) && (ok == 5 || ok == 7)) {
        // The higher rank wins, and both bits are cleared before the result is set. 0x100000
        // against 0x200000 gives ranks 1 and 2, so 0x200000 stays; if either side has neither bit,
        // rank 3 wins and both bits end up clear.
        auto rank = [](uint32_t f) { return (f & 0x100000) ? 1 : (f & 0x200000) ? 2 : 3; };
        const int r = std::max(rank(inFlags), rank(outFlags));
        outFlags &= ~0x300000u;
        if (r == 1)
            outFlags |= 0x100000;
        else if (r == 2)
            outFlags |= 0x200000;
    }
    covrex_SetScopeFlags(out, outScope, outFlags);
    return 0;
}

// Merges the attributes of a branch scope; the bins come separately through
// covrexi_merge_branch_bin.
int covrexi_merge_branch_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing)
{
    covrexT out = ctx->out_db;
    covrexScopeT outScope = covrexi_merge_state().cursor;
    int64_t inCount = 0, outCount = 0;
    if (covrexi_mattr_int(in, scope, -1, "#BCOUNT#", &inCount)) {
        int64_t value = inCount;
        if (existing && covrexi_mattr_int(out, outScope, -1, "#BCOUNT#", &outCount)) {
            // With counts 5 and 3, level 0 keeps 3 and the other levels store 8. The sum is formed
            // in 64 bits and capped, so 2147483000 plus 1000 is stored as 2147483647. If the
            // output has no count yet, the input's is taken unchanged.
            if (ctx->level->level == 0)
                value = std::min(inCount, outCount);
            else
                value = std::min<int64_t>(inCount + outCount, kMax32);
        }
        covrexi_mattr_set_int(out, outScope, -1, "#BCOUNT#", static_cast<int32_t>(value));
    }
    // Descriptive attributes come from the input that creates the scope; later inputs do not alter
    // them.
    if (!existing)
        for (const char* key : {"#BTYPE#", "#BHASELSE#", "#SINDEX#", "#SLINENO#", "#STOKNO#"})
            covrexi_mattr_copy_key(out, outScope, -1, in, scope, -1, key);
    return 0;
}

// Only a scope just created takes attributes from the input. The position keys are copied for all
// of them, the header text only for those with a table.
int covrexi_merge_expr_scope(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing)
{
    if (existing)
        return 0;
    covrexT out = ctx->out_db;
    covrexScopeT outScope = covrexi_merge_state().cursor;
    for (const char* key : {"#SLINENO#", "#STOKNO#", "#SINDEX#"})
        covrexi_mattr_copy_key(out, outScope, -1, in, scope, -1, key);
    const char* n = covrex_GetScopeName(in, scope);
    const std::string name = n ? n : "";
    const int32_t version = ctx->inputVersion;
    // The name and the input's version decide together. UDP qualifies at any version; FEC needs
    // 6070040 or later, or a version not above 0; other names need a known version up to 6040019.
    // So FEC at 6050000 stops here with just the position keys.
    const bool table = name == "UDP" || (name == "FEC" && (version <= 0 || version >= 6070040)) ||
                       (name != "UDP" && name != "FEC" && version > 0 && version <= 6040019);
    if (!table)
        return 0;
    std::string header;
    const int count = covrex_GetECCoverNumHeaders(in, scope);
    for (int i = 0; i < count; ++i) {
        const char* h = nullptr;
        if (covrex_GetECCoverHeader(in, scope, i, &h) == 0 && h) {
            // Headers are joined with line breaks, so "a" and "b" become two lines of one
            // attribute. A header that cannot be read is left out and adds no break.
            if (!header.empty())
                header += '\n';
            header += h;
        }
    }
    if (count > 0)
        covrexi_mattr_set_string(out, outScope, -1, "#EHEADER#", header.c_str());
    for (const char* key : {"#SINDEX#", "#CEXPRSTR#", "#MULTIBITWIDTH#"})
        covrexi_mattr_copy_key(out, outScope, -1, in, scope, -1, key);
    return 0;
}

// Returns 0 when the whole toggle was combined in one go and -1 when the caller has to take
// another route.
int covrexi_combine_compact_toggle(covrexT out, covrexScopeT outToggle, covrexT in, covrexScopeT inToggle,
                                   bool intersectExclusions)
{
    // Only a toggle whose bins are all in hand can be combined at once: a streamed input
    // delivers its bins after the toggle, and those go through the item path.
    if (!out || !in || !outToggle || !inToggle || in->mode != COVREX_MODE_IN_MEMORY ||
        covrex_GetScopeType(out, outToggle) != COVREX_TOGGLE ||
        covrex_GetScopeType(in, inToggle) != COVREX_TOGGLE)
        return -1;
    // Kinds must be equal here, since the bins are paired purely by index. Integer and real
    // toggles are refused because their bins pair by name.
    int outKind = -1, inKind = -1;
    if (covrex_GetToggleKind(out, outToggle, &outKind) != 0 ||
        covrex_GetToggleKind(in, inToggle, &inKind) != 0 || outKind != inKind ||
        outKind == COVREX_TOGGLE_INT || outKind == COVREX_TOGGLE_REAL)
        return -1;
    struct Bin {
        covrexCoverDataT in, out;
    };
    std::vector<Bin> bins;
    for (int i = 0;; ++i) {
        Bin b{};
        const bool haveIn = covrex_GetCoverData(in, inToggle, i, nullptr, &b.in, nullptr) == 0;
        const bool haveOut = covrex_GetCoverData(out, outToggle, i, nullptr, &b.out, nullptr) == 0;
        // Both sides are read until neither has a bin at index i. If one ends earlier the index no
        // longer pairs the same bins, and the toggle is refused.
        if (haveIn != haveOut)
            return -1;
        if (!haveIn)
            break;
        if ((b.in.flags | b.out.flags) & COVREX_FLAG_IS_VECTOR)
            return -1;
        bins.push_back(b);
    }
    // Everything is checked before the first change: a refused toggle is left whole.
    for (size_t i = 0; i < bins.size(); ++i) {
        const int index = static_cast<int>(i);
        const int64_t add = covrexi_merge_count(bins[i].in);
        if (add > 0 && covrex_IncrementCover(out, outToggle, index, add) != 0)
            return -1;
        const uint32_t o = bins[i].out.flags & 0x1E0, n = bins[i].in.flags & 0x1E0;
        // Of the 0x1E0 bits, either the common ones or the union is kept. With 0x20 in the output
        // and 0x60 in the input, intersecting leaves 0x20 and writes nothing, while the union
        // gives 0x60.
        const uint32_t want = intersectExclusions ? (o & n) : (o | n);
        if (want != o) {
            // The whole field is cleared first, because setting bits alone could not remove one
            // that an intersection drops.
            covrex_SetCoverFlag(out, outToggle, index, 0x1E0, 0);
            if (want)
                covrex_SetCoverFlag(out, outToggle, index, want, 1);
        }
    }
    return 0;
}

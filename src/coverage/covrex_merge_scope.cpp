// Scope matching in a merge: for each input scope start, the output scope that stands for
// it under the cursor (by name and type, toggles by their running order, code-coverage
// scopes by source position, class specialisations by their class type), or a new one
// made like it; and the end-of-scope step that moves the cursor back up.
#include <cstring>

#include "coverage/covrex_bincount.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_typecov.h"
#include <cctype>

namespace {

// Pairs each input scope with an output scope or creates one; st.cursor holds the output parent on
// entry and the paired scope after a continuing return. covrexi_merge_scope handles a scope start
// and hands branch, expression, condition and FSM scopes to covrexi_merge_code_scope while
// mergeState is 0. Both fall back on createLike for a new scope and then run
// covrexi_merge_scope_data. covrexi_merge_scope_end must follow in nesting order, since it pops
// the mergeState pushed at the start and moves the cursor up. Creating an instance sets mergeState
// to 1, and covrexi_merge_scope creates without searching while that value holds.
constexpr uint64_t kInstanceLike = 0x2c0010;
constexpr uint64_t kPushState = 0x3c0290;     // instance-like, TASK, FUNCTION, GENERATE
constexpr uint64_t kCodeScopes = 0x6040000f;  // TOGGLE, BRANCH, EXPR, COND, FSM and sub-kinds
constexpr uint64_t kUniqueNoteMask = 0x6041f00f;
constexpr uint64_t kFsmKinds = COVREX_FSM | COVREX_FSM_STATES | COVREX_FSM_TRANS;

// A null name becomes an empty string, so callers can build and compare strings without a null
// check.
std::string str(const char* s) { return s ? s : ""; }

// Types with any of the upper 32 bits set are excluded before the mask is tested. Toggles count as
// code here, although codeKind in covrexi_merge_scope leaves them out.
bool isCodeScope(uint64_t t) { return (t >> 32) == 0 && (t & kCodeScopes); }

/// Merge notes for scopes (level 2, decided by the notes state).
void noteScope(MergeCtx* ctx, const char* format, bool unique)
{
    // Notes belong to level 2 merges between different databases and stop once an error has been
    // reported.
    if (ctx->error_reported || ctx->same_db || ctx->level->level != 2)
        return;
    // The first unique scope only moves notes_state from 0 to 1, and state 1 stays silent, so
    // these notes appear only when notes_state holds another value. Weight notes pass false and
    // skip this gate.
    if (unique) {
        if (ctx->notes_state == 0) {
            ctx->notes_state = 1;
            return;
        }
        if (ctx->notes_state == 1)
            return;
    }
    const std::string path = covrexi_merge_input_path();
    covrexi_merge_note_inadequate(ctx, format, path.c_str(), nullptr);
}

covrexScopeT parentOf(covrexT db, covrexScopeT s) { return s ? covrex_ScopeParent(db, s) : nullptr; }

/// Inputs older than version 6040020 have no "UDP" level under their expressions.
bool oldExpressionLayout(const MergeCtx* ctx) { return ctx->inputVersion > 0 && ctx->inputVersion < 6040020; }

/// Creates the output scope for input scope s under parent.
covrexScopeT createLike(MergeCtx* ctx, covrexT in, covrexScopeT s, covrexScopeT parent, const char* name)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    const uint64_t t = covrex_GetScopeType(in, s);
    const uint32_t flags = covrex_GetScopeFlags(in, s);
    covrexSourceInfoT src{};
    covrex_GetScopeSourceInfo(in, s, &src);
    // File handles are relative to one database, so the position is translated for the output
    // before a create call receives it.
    const covrexSourceInfoT mapped = covrexi_merge_map_source(ctx, in, src);
    const int weight = covrex_GetScopeWeight(in, s);
    const int language = covrex_GetScopeSourceType(in, s);
    // Test plan scopes nest only in test plan scopes: under another kind of parent they go to the
    // top level. Conversely, any other scope that would land in a test plan is placed under
    // target_scope.
    if (t == COVREX_TESTPLAN) {
        if (parent && covrex_GetScopeType(out, parent) != COVREX_TESTPLAN)
            parent = nullptr;
    } else if (parent && covrex_GetScopeType(out, parent) == COVREX_TESTPLAN) {
        parent = ctx->target_scope;
    }
    covrexScopeT made = nullptr;
    if (t == COVREX_GROUP) {
        int kind = 0, count = 0;
        const char* gname = nullptr;
        const int32_t* ranges = nullptr;
        if (covrex_GetGroupInfo(in, s, &kind, &gname, &count, &ranges) != 0)
            return nullptr;
        // The ranges come as pairs, so 2 * count integers are copied; a count of 3 gives 6 values.
        // A null pointer gives an empty vector and is passed on as null.
        std::vector<int32_t> copy(ranges ? ranges : nullptr, ranges ? ranges + 2 * count : nullptr);
        made = covrex_CreateGroupScope(out, parent, kind, name, flags, count,
                                       copy.empty() ? nullptr : copy.data());
    } else if (t & kInstanceLike) {
        const char* duName = static_cast<covrexInstanceScope*>(s)->duName;
        // The design unit is sought by the merge's own lookup first, then by name in the output,
        // and last replaced by the shared placeholder unit, so an instance without a known unit
        // can still be created.
        covrexScopeT du = duName ? covrexi_merge_find_du(ctx, duName, in, nullptr) : nullptr;
        if (!du && duName)
            du = covrex_MatchDU(out, duName);
        if (!du)
            du = covrexi_merge_find_or_create_path_du(out);
        made = covrex_CreateInstance(out, parent, name, &mapped, weight, language, t, du, flags);
        // A new instance has no children to match, so state 1 turns the search off below it.
        // covrexi_merge_scope pushed the previous value before this point, and
        // covrexi_merge_scope_end restores it.
        if (made)
            st.mergeState = 1;
    } else if (t == COVREX_TOGGLE) {
        const char* canon = nullptr;
        int kind = 0, dir = 0;
        if (covrex_GetToggleInfo(in, s, &canon, &kind, &dir) != 0)
            return nullptr;
        const std::string c = str(canon);
        // The canonical name is passed only if it is non-empty and flag 0x10000 is clear;
        // otherwise the toggle is created without one.
        made = covrex_CreateToggle(out, parent, name, (flags & 0x10000) || c.empty() ? nullptr : c.c_str(),
                                   flags, kind, dir);
        if (made)
            st.scopeIsNew = true;
    } else if (t == COVREX_CROSS) {
        int n = 0;
        covrex_GetNumCrossedCvps(in, s, &n);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.emplace_back(str(covrex_GetIthCrossedCvpName(in, s, i)));
        // Pointers are taken only after the last name has been added, because growth of the names
        // vector could move the strings and leave earlier pointers dangling.
        std::vector<char*> ptrs;
        for (std::string& p : names)
            ptrs.push_back(p.data());
        made = covrex_CreateCrossByName(out, parent, name, &mapped, weight, language, n,
                                        ptrs.empty() ? nullptr : ptrs.data());
        if (made)
            ctx->in_coverpoint = true;
    } else {
        made = covrex_CreateScope(out, parent, name, &mapped, weight, language, t, flags);
        if (made) {
            // In a same-database merge a new function, task or generate scope sets state 0, so its
            // children are still searched for; otherwise they are created directly, as under a new
            // instance.
            if (t == COVREX_FUNCTION || t == COVREX_TASK || t == COVREX_GENERATE)
                st.mergeState = ctx->same_db ? 0 : 1;
            if (t == COVREX_FSM_STATES || t == COVREX_FSM_TRANS)
                st.scopeIsNew = true;
            if (t == COVREX_COVERPOINT)
                ctx->in_coverpoint = true;
        }
    }
    // The cross creation call takes no flags, so they are set here for whichever kind was made.
    if (made)
        covrex_SetScopeFlags(out, made, flags);
    if (made && (t == COVREX_EXPR || t == COVREX_COND) && oldExpressionLayout(ctx)) {
        // Inputs of that age keep an expression's rows directly in it; the output keeps
        // them one level down, in a "UDP" child with the same data.
        covrexScopeT udp = covrex_CreateScope(out, made, "UDP", &mapped, weight, language, t, flags);
        if (udp)
            covrex_SetScopeFlags(out, udp, flags);
        // Handing back the child puts the cursor two levels below the parent, which
        // covrexi_merge_scope_end undoes with a second step up. A null child counts as a failed
        // creation.
        made = udp;
    }
    return made;
}

/// 6822 for a scope that could not be made.
void reportCreateFailure(MergeCtx* ctx, covrexT in, covrexScopeT s)
{
    covrexSourceInfoT src{};
    covrex_GetScopeSourceInfo(in, s, &src);
    const std::string path = covrexi_merge_input_path();
    COVREX_REPORT(6822, ctx->input_path.c_str(), path.c_str(),
                  covrexi_scope_type_name(covrex_GetScopeType(in, s)),
                  covrexi_merge_file_name(in, src.filehandle), src.line, src.token);
}

/// The search key of a code-coverage scope.
struct CodeKey {
    // Already mapped to the output's files, so its fileindex can be compared directly with that of
    // an output scope.
    covrexSourceInfoT src;
    // Stays -1 when the attribute is absent or ignoreSindex is set; keyDiffers then compares
    // tokens instead.
    int64_t sindex = -1;
    // Zero also stands for a missing width, the same default keyDiffers takes for the output
    // scope.
    int64_t width = 0;
};

CodeKey codeKey(MergeCtx* ctx, covrexT in, covrexScopeT s)
{
    CodeKey k;
    covrex_GetScopeSourceInfo(in, s, &k.src);
    k.src = covrexi_merge_map_source(ctx, in, k.src);
    int64_t v = 0;
    if (!covrexi_merge_state().ignoreSindex && covrexi_mattr_int(in, s, -1, "#SINDEX#", &v))
        k.sindex = v;
    const uint64_t t = covrex_GetScopeType(in, s);
    if ((t == COVREX_EXPR || t == COVREX_COND) && covrexi_mattr_int(in, s, -1, "#MULTIBITWIDTH#", &v))
        k.width = v;
    return k;
}

bool keyDiffers(covrexT out, covrexScopeT m, const CodeKey& k, uint64_t t)
{
    covrexSourceInfoT ms{};
    covrex_GetScopeSourceInfo(out, m, &ms);
    if (ms.filehandle.fileindex != k.src.filehandle.fileindex || ms.line != k.src.line)
        return true;
    int64_t v = -1;
    if (k.sindex >= 0) {
        if (!covrexi_mattr_int(out, m, -1, "#SINDEX#", &v) || v != k.sindex)
            return true;
    } else if (ms.token != k.src.token) {
        return true;
    }
    if (t == COVREX_EXPR || t == COVREX_COND) {
        int64_t w = 0;
        covrexi_mattr_int(out, m, -1, "#MULTIBITWIDTH#", &w);
        if (w != k.width)
            return true;
    }
    return false;
}

}  // namespace

// Looks the unit up by a fixed name before creating it, so repeated calls share one placeholder
// per output. The #INSTALLEDDU# value of 1 marks it, and covrexi_merge_scope reads that mark
// through an instance's design unit.
covrexScopeT covrexi_merge_find_or_create_path_du(covrexT out)
{
    const std::string name = "work.dummy_merge_install_du";
    covrexScopeT du = covrex_MatchDU(out, name.c_str());
    if (!du) {
        covrexSourceInfoT none{{-1, 0}, 0, -1};
        du = covrex_CreateScope(out, nullptr, name.c_str(), &none, 1, 10, COVREX_DU_MODULE, 0);
        if (du)
            covrexi_mattr_set_int(out, du, -1, "#INSTALLEDDU#", 1);
    }
    return du;
}

// Replaces whatever follows the last underscore with recorded + 1, stepping once more if that is
// the name's own number. With recorded 2, "pkt_3" gives 3, equal to its own number, so the result
// is "pkt_4"; with recorded 1, "pkt" has no underscore and becomes "pkt_2".
std::string covrexi_class_spec_next_name(const std::string& name, int recorded)
{
    const size_t us = name.rfind('_');
    std::string base = us == std::string::npos ? name + "_" : name.substr(0, us + 1);
    long own = -1;
    if (us != std::string::npos && us + 1 < name.size()) {
        const std::string digits = name.substr(us + 1);
        // Fewer than ten digits keep std::stol in range even where long has 32 bits. Any other
        // suffix leaves own at -1, so the extra step is not taken for it.
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10)
            own = std::stol(digits);
    }
    long next = static_cast<long>(recorded) + 1;
    if (own == next)
        ++next;
    return base + std::to_string(next);
}

// Picks a candidate by a rule that depends on the type, then checks it against the key, so a scope
// at the right position can still be refused and a new one made. The cursor moves only once a
// scope is settled; the prune and the failed creation leave it at the parent.
int covrexi_merge_code_scope(MergeCtx* ctx, covrexT in, covrexScopeT s)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    const uint64_t t = covrex_GetScopeType(in, s);
    const std::string name = str(covrex_GetScopeName(in, s));
    covrexScopeT parent = st.cursor;
    const CodeKey key = codeKey(ctx, in, s);
    covrexScopeT m = nullptr;
    // FSM scopes are paired by name and type alone, and the key check further down skips them too.
    if (t == COVREX_FSM_STATES || t == COVREX_FSM_TRANS || t == COVREX_FSM) {
        m = covrex_MatchScopeByNameAndType(out, parent, name.c_str(), t);
    } else if (t == COVREX_BRANCH) {
        m = covrex_MatchScopeBySrcInfo(out, parent, &key.src, static_cast<uint32_t>(t), 0, 0);
        if (m && key.sindex >= 0 && keyDiffers(out, m, key, t)) {
            // Another branch on the same line: look further by name.
            covrexScopeT byName = covrex_MatchScopeByNameAndType(out, parent, name.c_str(), t);
            // The scope found by name wins only if its key agrees. Otherwise m keeps the position
            // match, whose key is already known to differ, and a new branch is created below.
            if (byName && !keyDiffers(out, byName, key, t))
                m = byName;
        }
    } else if ((t == COVREX_EXPR || t == COVREX_COND) && oldExpressionLayout(ctx)) {
        // The expression at this position, then the level below it that holds its rows.
        m = covrex_MatchScopeBySrcInfo(out, parent, &key.src, static_cast<uint32_t>(t), 0, 0);
        m = m ? covrex_NextSubScope(out, m, nullptr, t) : nullptr;
    } else if (name == "UDP" || name == "FEC") {
        // These two levels are told apart by name, and the key check below exempts them, so their
        // source position plays no part in the match.
        m = covrex_MatchScopeByNameAndType(out, parent, name.c_str(), t);
    } else {
        m = covrex_MatchScopeBySrcInfo(out, parent, &key.src, static_cast<uint32_t>(t), 0, 0);
        // A position can hold several scopes, so a scope with the input's own name is preferred
        // over the position match when the two names disagree.
        if (m && covrexi_compare_scope_name(static_cast<covrexScope*>(m), name.c_str()) != 0) {
            covrexScopeT byName = covrex_MatchScopeByNameAndType(out, parent, name.c_str(), t);
            if (byName)
                m = byName;
        }
    }
    if (m) {
        if (!ctx->same_db && covrex_GetScopeWeight(out, m) != covrex_GetScopeWeight(in, s))
            noteScope(ctx, "    Weights differ for scope '%s'.", false);
    } else {
        noteScope(ctx, "    Scope '%s' is unique to some contributing merge files.", true);
    }
    bool existing = m != nullptr;
    const bool named = name == "UDP" || name == "FEC";
    if (!m || (!(t & kFsmKinds) && !named && keyDiffers(out, m, key, t))) {
        if (ctx->no_new_scopes && !ctx->first_input) {
            // The cursor was not moved down for this scope. The flag tells covrexi_merge_scope_end
            // to leave it alone when an expression or condition ends.
            ctx->code_pruned = true;
            return COVREX_SCAN_PRUNE;
        }
        m = createLike(ctx, in, s, parent, name.c_str());
        if (!m) {
            reportCreateFailure(ctx, in, s);
            ctx->failed = true;
            return COVREX_SCAN_STOP;
        }
        existing = false;
        if (t == COVREX_FSM_STATES || t == COVREX_FSM_TRANS)
            st.scopeIsNew = true;
    }
    st.codeSibling = m;
    st.cursor = m;
    // This call is given no output scope, so the cursor has to stand on m beforehand. Only a
    // result of -2 stops the read; other results let the scope's contents follow.
    const int rc = covrexi_merge_scope_data(ctx, in, s, existing);
    if (rc == -2)
        return COVREX_SCAN_STOP;
    return COVREX_SCAN_CONTINUE;
}

int covrexi_merge_scope(MergeCtx* ctx, covrexT in, covrexScopeT s, const char* newName, bool selected)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    const uint64_t t = covrex_GetScopeType(in, s);
    covrexScopeT p = st.cursor;
    // The state is saved before anything below can change it. The mask must stay the same as the
    // one covrexi_merge_scope_end pops with, or the stack goes out of step.
    if ((t >> 32) == 0 && (t & kPushState))
        ctx->state_stack.push_back(st.mergeState);
    const bool code = isCodeScope(t);
    if (st.mergeState == 2 && code)
        return COVREX_SCAN_PRUNE;
    // These resets must come before creation, because createLike turns in_coverpoint or scopeIsNew
    // back on for the kinds that need them.
    ctx->in_coverpoint = false;
    st.itemCursor = -1;
    st.toggleMode = 0;
    st.scopeIsNew = false;
    // The pairing sibling survives only from one code scope to the next; any other scope in
    // between breaks the chain.
    if (!code)
        st.codeSibling = nullptr;
    if (ctx->scope_merged && t != COVREX_TESTPLAN)
        *ctx->scope_merged = 1;

    const bool codeKind = (t >> 32) == 0 && (t & (COVREX_BRANCH | COVREX_EXPR | COVREX_COND | kFsmKinds));
    if (codeKind) {
        // Only state 0 pairs code scopes by position and name. State 3 drops them, state 2 has
        // already returned above, and in state 1 they fall through to plain creation.
        if (st.mergeState == 0)
            return covrexi_merge_code_scope(ctx, in, s);
        if (st.mergeState == 3)
            return COVREX_SCAN_PRUNE;
    }
    std::string name = str(covrex_GetScopeName(in, s));
    if (newName && (t & (kInstanceLike | COVREX_COVERINSTANCE)))
        name = newName;

    covrexScopeT m = nullptr;
    // No search is made for a first input without a design-unit selection, below a new instance,
    // or for code kinds that got this far; m then stays null and the scope is created.
    const bool search = !(ctx->first_input && !ctx->du_selection) && st.mergeState != 1 && !codeKind;
    std::string classType;
    const bool hasClassType = p && t != COVREX_TOGGLE && t != COVREX_GROUP &&
                              covrexi_mattr_string(in, s, -1, "#CLASSTYPE#", &classType);
    if (search) {
        if (t == COVREX_TOGGLE && ctx->toggle_select_on && ctx->toggle_select_value == 0) {
            int kind = 0;
            covrex_GetToggleKind(in, s, &kind);
            // Toggles of the other kinds skip matching altogether and go to the creation step,
            // where no_new_scopes can still prune them.
            if (kind != 1 && kind != 8)
                goto unique;
        }
        if (hasClassType && covrex_GetScopeType(out, p) == COVREX_CLASS && t != COVREX_FUNCTION) {
            // A double underscore followed by a digit is cut off to get the family name: "pkt__1"
            // and "pkt__2" share the base "pkt", while "pkt__a" stays whole.
            const size_t cut = name.find("__");
            const std::string base = cut != std::string::npos && cut + 2 < name.size() &&
                                             std::isdigit(static_cast<unsigned char>(name[cut + 2]))
                                         ? name.substr(0, cut)
                                         : name;
            auto& specs = st.classSpecs[base];
            auto it = specs.find(classType);
            if (it == specs.end() || it->second.empty()) {
                // The first class type of a family keeps its name and each later one gets a
                // number. With one type recorded, a new type arriving as "pkt__1" becomes
                // "pkt__2". The same class type met again finds its recorded name, which is used
                // both for matching and for creation.
                const std::string made =
                    specs.empty() ? name : covrexi_class_spec_next_name(name, static_cast<int>(specs.size()));
                specs[classType] = made;
            }
            name = specs[classType];
            m = covrex_MatchScopeByNameAndType(out, p, name.c_str(), t);
        } else if ((t >> 32) == 0 && (t & 0x30241)) {
            // Toggles tend to come in the same order on both sides, so the sibling after the last
            // paired toggle is tried before a search by name.
            if (t == COVREX_TOGGLE && ctx->last_toggle) {
                covrexScopeT next = covrex_NextSubScope(out, p, ctx->last_toggle, COVREX_TOGGLE);
                if (next && covrexi_compare_scope_name(static_cast<covrexScope*>(next), name.c_str()) == 0)
                    m = next;
            }
            if (!m)
                m = covrex_MatchScopeByNameAndType(out, p, name.c_str(), t);
            // A match by name alone may have another type; the type check below decides what
            // becomes of it.
            if (!m && !ctx->same_db)
                m = covrex_MatchScopeByName(out, p, name.c_str());
        } else if (t == COVREX_GROUP) {
            m = covrex_MatchScopeByNameAndType(out, p, name.c_str(), t);
            if (!m && !ctx->same_db)
                m = covrex_MatchScopeByName(out, p, name.c_str());
        } else if (t & kInstanceLike) {
            m = covrex_MatchScopeByNameAndType(out, p, name.c_str(), t);
            if (!m && t == COVREX_INSTANCE) {
                covrexScopeT byName = covrex_MatchScopeByName(out, p, name.c_str());
                int64_t installed = 0;
                if (byName && covrex_GetScopeType(out, byName) == COVREX_INSTANCE &&
                    covrexi_mattr_int(out, covrex_GetInstanceDU(out, byName), -1, "#INSTALLEDDU#",
                                      &installed) &&
                    installed == 1)
                    m = byName;
            }
        } else {
            m = covrex_MatchScopeByName(out, p, name.c_str());
        }
        if (m && covrex_GetScopeType(out, m) != t) {
            const uint64_t mt = covrex_GetScopeType(out, m);
            if (ctx->same_db) {
                // Within one database a type mismatch means no match, so a separate scope is
                // created.
                m = nullptr;
            } else if (t == COVREX_BLOCK || t == COVREX_GENERATE || t == COVREX_COVER || t == COVREX_ASSERT) {
                m = nullptr;
                // These kinds may share a name with a sibling of another type, so the siblings are
                // walked for one that agrees in both; if none does, m stays null and a new scope
                // is made.
                for (covrexScopeT c = covrex_NextSubScope(out, p, nullptr, 0x30240); c;
                     c = covrex_NextSubScope(out, p, c, 0x30240))
                    if (covrex_GetScopeType(out, c) == t &&
                        std::strcmp(str(covrex_GetScopeName(out, c)).c_str(), name.c_str()) == 0) {
                        m = c;
                        break;
                    }
            } else if (covrexi_is_placeholder_instance(out, m) && (t & kInstanceLike)) {
                // A placeholder takes the input's kind.
                m->type = t;
                static_cast<covrexFullScope*>(m)->language = covrex_GetScopeSourceType(in, s);
            } else if (!covrexi_is_placeholder_instance(out, m)) {
                covrexSourceInfoT ss{}, ms{};
                covrex_GetScopeSourceInfo(in, s, &ss);
                covrex_GetScopeSourceInfo(out, m, &ms);
                const std::string path = covrexi_merge_input_path();
                COVREX_REPORT(6821, ctx->input_path.c_str(), path.c_str(), covrexi_scope_type_name(t),
                              covrexi_merge_file_name(in, ss.filehandle), ss.line,
                              covrexi_scope_type_name(mt), covrexi_merge_file_name(out, ms.filehandle),
                              ms.line);
                const uint64_t tg = COVREX_TOGGLE | COVREX_GROUP;
                // A clash between a toggle and a group skips the input scope after the report.
                // Other mismatched pairs keep m and go on to the merge below.
                if ((t & tg) && (mt & tg)) {
                    st.cursor = p;
                    return COVREX_SCAN_PRUNE;
                }
            }
        }
    }
    if (m) {
        if (t == COVREX_TOGGLE)
            ctx->last_toggle = m;
        if (covrex_GetScopeWeight(out, m) != covrex_GetScopeWeight(in, s))
            noteScope(ctx, "    Weights differ for scope '%s'.", false);
        // At level 1 a result of 0 means the toggle was combined as a whole, so its contents are
        // pruned and the cursor stays at the parent.
        if (t == COVREX_TOGGLE && ctx->level->level == 1 && !ctx->same_db && !ctx->toggle_select_on &&
            covrex_GetScopeType(out, m) == COVREX_TOGGLE &&
            covrexi_combine_compact_toggle(out, m, in, s, ctx->intersect_exclusions) == 0) {
            st.cursor = p;
            return COVREX_SCAN_PRUNE;
        }
        st.cursor = m;
        const int rc = covrexi_merge_scope_data(ctx, in, s, true);
        if (rc == -2)
            return COVREX_SCAN_STOP;
        if (rc == -1 && (t == COVREX_TOGGLE || t == COVREX_GROUP)) {
            // A reported kind mismatch leaves the whole toggle unmerged.
            st.cursor = p;
            return COVREX_SCAN_PRUNE;
        }
        return COVREX_SCAN_CONTINUE;
    }
unique:
    // Under no_new_scopes only the first input may add scopes; from later inputs an unmatched
    // scope is dropped with its contents.
    if (ctx->no_new_scopes && !ctx->first_input) {
        st.cursor = p;
        return COVREX_SCAN_PRUNE;
    }
    if ((t >> 32) == 32 || ((t >> 32) == 0 && (t & kUniqueNoteMask)))
        noteScope(ctx, "    Scope '%s' is unique to some contributing merge files.", true);
    {
        covrexScopeT made = createLike(ctx, in, s, p, name.c_str());
        if (!made) {
            reportCreateFailure(ctx, in, s);
            ctx->failed = true;
            return COVREX_SCAN_STOP;
        }
        // A selected instance gets the lowest flag bit in addition to its copied flags; this
        // happens only on creation, not when an existing scope was matched.
        if (selected && (t & kInstanceLike))
            covrex_SetScopeFlags(out, made, covrex_GetScopeFlags(out, made) | 1);
        if (t == COVREX_TOGGLE)
            ctx->last_toggle = made;
        st.cursor = made;
        const int rc = covrexi_merge_scope_data(ctx, in, s, false);
        return rc == -2 ? COVREX_SCAN_STOP : COVREX_SCAN_CONTINUE;
    }
}

int covrexi_merge_scope_end(MergeCtx* ctx, covrexCBDataT* data)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT in = data->db;
    covrexT out = ctx->out_db;
    auto* s = static_cast<covrexScopeT>(data->obj);
    const uint64_t t = covrex_GetScopeType(in, s);
    if (covrexi_is_du_type(t)) {
        covrexi_merge_reset_code_state();
        st.mergeState = 0;
        st.skipState = 0;
        // The end of a design unit sends the cursor straight back to target_scope rather than one
        // level up, and clears the states left from inside it.
        st.cursor = ctx->target_scope;
        st.codeParent = ctx->target_scope;
        return 0;
    }
    if (!st.cursor)
        return -1;
    ctx->in_coverpoint = false;
    st.scopeIsNew = false;
    // The current state is the fallback if the stack is empty, so an unmatched end leaves
    // mergeState as it was.
    int popped = st.mergeState;
    if ((t >> 32) == 0 && (t & kPushState) && !ctx->state_stack.empty()) {
        popped = ctx->state_stack.back();
        ctx->state_stack.pop_back();
    }
    // The recount works on the cursor, so it has to run before the cursor leaves the coverpoint.
    if (t == COVREX_COVERPOINT)
        covrexi_cvg_inst_recount(out, st.cursor);
    // Consecutive toggles keep the running position; the end of any other scope drops it, so the
    // next toggle is not sought after a sibling from a different parent.
    if (t != COVREX_TOGGLE)
        ctx->last_toggle = nullptr;
    if (t == COVREX_EXPR || t == COVREX_COND) {
        if (ctx->code_pruned) {
            ctx->code_pruned = false;
            return 0;
        }
        st.cursor = parentOf(out, st.cursor);
        if (oldExpressionLayout(ctx))
            st.cursor = parentOf(out, st.cursor);  // over the "UDP" level
        return 0;
    }
    if ((t >> 32) == 0 && (t & (kInstanceLike | COVREX_FUNCTION | COVREX_GENERATE | COVREX_TASK))) {
        covrexi_merge_reset_code_state();
        // Leaving a new instance brings back the state around it: 0 was pushed, creation set 1,
        // and the pop returns to 0, so the next sibling is searched for again.
        st.mergeState = popped;
        st.cursor = parentOf(out, st.cursor);
        if (t & kInstanceLike)
            st.skipState = 0;
        return 0;
    }
    if (t == COVREX_FSM) {
        // The finished FSM is kept as the sibling while the cursor moves up to its parent.
        st.codeSibling = st.cursor;
        st.cursor = parentOf(out, st.cursor);
        return 0;
    }
    st.cursor = parentOf(out, st.cursor);
    return 0;
}

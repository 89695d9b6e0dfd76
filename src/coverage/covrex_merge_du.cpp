// Design units in a merge: matching an input design unit with the output's (by name, or
// by source signature across libraries), the source-signature check that decides whether
// code coverage is merged, merged with a warning or skipped, the same check for
// instances, and the placeholder design units instances point to until the real one is
// known.
#include <cstring>
#include <strings.h>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_scope.h"
#include "msg/msg_severity.h"

namespace {

// Merging ORs these bits from each input unit into the existing output unit, so a bit set by one
// input stays set. Bit 0x1 is outside the mask: output 0x2 and input 0x41 give 0x42.
constexpr uint32_t kDuFlagsMerged = 0xfe;  // 0x2 .. 0x80
// Kept out of the mask above because it does not accumulate: units that disagree on it lose it in
// the output, see covrexi_merge_du_record.
constexpr uint32_t kShortCircuit = 0x400000;

// Building a std::string from NULL is undefined, and the parts of a parsed unit name start out as
// NULL here; NULL and the empty string compare equal afterwards.
std::string str(const char* s) { return s ? s : ""; }

// The result stays empty when the unit has no signature. Callers read empty as "unknown", which is
// not the same as a mismatch.
std::string signatureOf(covrexT db, covrexScopeT du)
{
    std::string sig;
    covrexi_mattr_string(db, du, -1, "#DUSIGNATURE#", &sig);
    return sig;
}

// The library is left out so that a unit compiled into another library lands under the same key.
// The key only narrows the candidates; covrexi_merge_find_du still compares signatures.
std::string indexKey(const char* name)
{
    char *lib = nullptr, *prim = nullptr, *sec = nullptr;
    covrex_ParseDUName(name ? name : "", &lib, &prim, &sec);
    return str(prim) + str(sec);
}

// Compares the primary name alone, so a placeholder is recognised in whichever library it was
// created.
bool isPlaceholderDu(covrexT db, covrexScopeT du)
{
    if (!du)
        return false;
    const char* name = covrex_GetScopeName(db, du);
    char *lib = nullptr, *prim = nullptr, *sec = nullptr;
    covrex_ParseDUName(name ? name : "", &lib, &prim, &sec);
    const std::string p = str(prim);
    return p == "dummy_merge_install_du" || p == "dummy_sc_du";
}

/// Effective level above 3 (fatal) of a message.
bool raisedToFatal(int number)
{
    int level = 0;
    // A failed level lookup counts as not fatal, so the merge goes on.
    return msgGetEffectiveLevel(number, 0, &level) == 0 && level > 3;
}

/// The mismatch handling shared by design units and instances: 0 go on, -2 stop.
int handleMismatch(MergeCtx* ctx, const char* word, const char* object, const char* file, int line,
                   bool harmless)
{
    // Tested before the harmless case, so with this setting even a harmless mismatch is reported.
    // skipState is left alone, and the unit's code goes on being merged.
    if (ctx->merge_mismatched_code == 1) {
        COVREX_REPORT(6889, ctx->input_path.c_str(), word, object, file, line);
        return raisedToFatal(6889) ? -2 : 0;
    }
    if (harmless)
        return 0;
    COVREX_REPORT(6820, ctx->input_path.c_str(), word, object, file, line);
    // Set before the severity is looked up, so the state is 3 both when the merge goes on and when
    // -2 stops it.
    covrexi_merge_state().skipState = 3;
    return raisedToFatal(6820) ? -2 : 0;
}

/// Signature comparison: 0 mismatch (both present and different), else 1.
int compareSignatures(const std::string& out, const std::string& in, bool* missing)
{
    // Two present, different signatures are the one case of mismatch, and *missing is then left
    // untouched. "A1" against "B2" gives 0; "A1" against an empty signature gives 1 with *missing
    // true.
    if (!out.empty() && !in.empty() && out != in)
        return 0;
    if (missing)
        *missing = out.empty() || in.empty();
    return 1;
}

bool harmlessFor(MergeCtx* ctx, covrexT in, uint32_t outFlags, uint32_t inFlags)
{
    (void)in;
    if (ctx->ignore_du_signatures)
        return true;
    // A mismatch matters only when both units carry some bit of 0x3e, not necessarily the same
    // one. Flags 0x02 and 0x10 are therefore not harmless, while 0x02 and 0x40 are, because 0x40
    // lies outside the mask.
    return !((outFlags & 0x3e) && (inFlags & 0x3e));
}

int covrexi_scope_file_table_size_or_zero(covrexT db, covrexScopeT scope)
{
    // A database that is not held in memory counts as having no entries, and so does a failed size
    // query, which returns a negative number.
    if (!scope || db->mode != COVREX_MODE_IN_MEMORY)
        return 0;
    const int n = covrexi_scope_file_table_size(db, static_cast<covrexScope*>(scope));
    return n < 0 ? 0 : n;
}

covrexFileTable* ownTableOf(covrexScopeT scope)
{
    // Gives NULL for a null scope, for a scope without the full form and for a unit that has no
    // file table of its own.
    covrexFullScope* f = scope ? covrexi_full(static_cast<covrexScope*>(scope)) : nullptr;
    return f ? static_cast<covrexFileTable*>(f->ownFileTable) : nullptr;
}

/// Entries of a unit's own file table (0 without one).
int ownFileCount(covrexScopeT du)
{
    const covrexFileTable* t = ownTableOf(du);
    return t ? t->count : 0;
}

/// A new top-level output unit like the input's (extra scope flags added), with its own
/// file table copied and mapped, "#DUSIGNATURE#" and "#DU_NO_OF_LINES#": NULL on failure.
covrexScopeT createOutputDu(MergeCtx* ctx, covrexT in, covrexScopeT du, uint32_t extraFlags)
{
    covrexT out = ctx->out_db;
    const char* name = covrex_GetScopeName(in, du);
    covrexSourceInfoT src{};
    covrex_GetScopeSourceInfo(in, du, &src);
    // A unit with a file table of its own names its source in that table: the table is
    // copied first (same numbers in a new table) and the unit's file number mapped
    // through it.
    covrexFileTable* own = ctx->same_db ? nullptr : ownTableOf(du);
    // True when the unit's source file number refers to its own table. That number cannot be
    // mapped yet, so the scope is first created with an unset file handle and patched after the
    // table is copied.
    const bool inOwn = own && src.filehandle.tableid == own->id;
    covrexSourceInfoT mapped = src;
    if (inOwn)
        mapped.filehandle = covrexFileHandleT{-1, 0};
    else
        mapped = covrexi_merge_map_source(ctx, in, src);
    // The null parent makes this a top-level scope.
    covrexScopeT outDu =
        covrex_CreateScope(out, nullptr, name ? name : "", &mapped, covrex_GetScopeWeight(in, du),
                           covrex_GetScopeSourceType(in, du), covrex_GetScopeType(in, du),
                           covrex_GetScopeFlags(in, du) | extraFlags);
    if (!outDu)
        return nullptr;
    if (own) {
        for (const covrexFileEntry* e = own->first; e; e = e->next) {
            covrexFileHandleT fh{-1, 0};
            if (covrexi_file_append(out, &fh, static_cast<covrexScope*>(outDu), e->name, e->workDir,
                                    e->timeStamp, e->altName) != 0)
                return nullptr;
            // Each old number is recorded with its new handle. The lookup just below needs this,
            // and so does any later item of the unit that names a file by this table.
            covrexi_merge_record_file(own->id, e->number, fh);
        }
        if (inOwn) {
            const covrexFileHandleT fh = covrexi_merge_map_file(ctx, in, src.filehandle);
            // An unmapped file leaves tableid negative; the unit then keeps the unset file it was
            // created with.
            if (covrexFullScope* f = covrexi_full(static_cast<covrexScope*>(outDu)); f && fh.tableid >= 0)
                f->fileIndex = fh.fileindex;
        }
    }
    std::string sig;
    // A unit without a signature is still created; only a failed write of an existing signature is
    // an error.
    if (covrexi_mattr_string(in, du, -1, "#DUSIGNATURE#", &sig) && !sig.empty() &&
        covrexi_mattr_set_string(out, outDu, -1, "#DUSIGNATURE#", sig.c_str()) != 0)
        return nullptr;
    covrexi_mattr_copy_key(out, outDu, -1, in, du, -1, "#DU_NO_OF_LINES#");
    return outDu;
}

}  // namespace

// Enters one chosen design unit: records its facts, matches it by name alone, and creates it with
// scope flag 1 added if it is not there. Unlike covrexi_merge_du_record it compares no signatures
// and merges no flags. Returns -1 if the unit cannot be created.
int covrexi_merge_selected_du(MergeCtx* ctx, covrexT in, covrexScopeT du)
{
    MergeProcessState& st = covrexi_merge_state();
    const char* name = covrex_GetScopeName(in, du);
    // covrexi_merge_instance_du later knows a unit only by its name and reads signature, flags and
    // file count from here. A second unit of the same name replaces the first entry.
    st.inputDus[name ? name : ""] =
        MergeProcessState::InputDu{signatureOf(in, du), covrex_GetScopeFlags(in, du),
                                   covrex_GetScopeSourceType(in, du), ownFileCount(du)};
    covrexScopeT outDu = covrex_MatchDU(ctx->out_db, name ? name : "");
    if (outDu)
        covrexi_merge_du_file_map(ctx, in, outDu, du);
    else if (!(outDu = createOutputDu(ctx, in, du, 1)))
        return -1;
    // Items that follow are merged into the scope the cursor names, so it has to be set before the
    // first of them arrives.
    st.cursor = outDu;
    st.codeParent = outDu;
    return 0;
}

// Adds the input unit's own files to the output unit's table and records how the numbers
// translate. Nothing is done when a database is merged into itself, since its numbers already
// hold.
void covrexi_merge_du_file_map(MergeCtx* ctx, [[maybe_unused]] covrexT in, covrexScopeT outDu,
                               covrexScopeT inDu)
{
    covrexFileTable* table = ownTableOf(inDu);
    if (!table || !outDu || ctx->same_db)
        return;
    for (const covrexFileEntry* e = table->first; e; e = e->next) {
        covrexFileHandleT fh{-1, 0};
        // An entry that cannot be copied gets no mapping, and the loop goes on with the next one.
        if (covrexi_merge_copy_file_entry(ctx, ctx->out_db, outDu, e, &fh) == 0)
            covrexi_merge_record_file(table->id, e->number, fh);
    }
}

// Looks for the exact name first and then for a unit with the same primary and secondary name and
// the same signature in another library. With S1 as both signatures, input libB.top finds output
// libA.top. Returns NULL when neither search succeeds, which covrexi_merge_du_record takes as the
// sign to create the unit.
covrexScopeT covrexi_merge_find_du(MergeCtx* ctx, const char* name, covrexT in, covrexScopeT du)
{
    covrexScopeT found = covrex_MatchDU(ctx->out_db, name);
    if (found)
        return found;
    MergeProcessState& st = covrexi_merge_state();
    // The search by signature needs units from an earlier input, so it is pointless for the first
    // input or for a database merged into itself.
    if (st.duSignatures.empty() || ctx->ignore_du_signatures || ctx->same_db || ctx->first_input)
        return nullptr;
    auto it = st.duSignatures.find(indexKey(name));
    if (it == st.duSignatures.end())
        return nullptr;
    std::string sig;
    // Without a unit handle the signature comes from the facts recorded earlier, so an input's
    // design units have to be recorded before the instances that refer to them.
    if (du)
        sig = signatureOf(in, du);
    else if (auto info = st.inputDus.find(name ? name : ""); info != st.inputDus.end())
        sig = info->second.signature;
    // An empty signature would equal that of any candidate without one and pair unrelated units.
    if (sig.empty())
        return nullptr;
    // Candidates are tried in the order they were indexed, and the first with an equal signature
    // wins.
    for (covrexScopeT cand : it->second)
        if (signatureOf(ctx->out_db, cand) == sig)
            return cand;
    return nullptr;
}

int covrexi_du_signatures_match(MergeCtx* ctx, covrexScopeT outDu, covrexT in, covrexScopeT inDu,
                                bool* missing, bool* tablesDiffer)
{
    // Both out parameters are optional. The sizes tell something only when both databases are in
    // memory, because the helper gives 0 otherwise.
    if (tablesDiffer)
        *tablesDiffer = covrexi_scope_file_table_size_or_zero(ctx->out_db, outDu) !=
                        covrexi_scope_file_table_size_or_zero(in, inDu);
    return compareSignatures(signatureOf(ctx->out_db, outDu), signatureOf(in, inDu), missing);
}

int covrexi_du_mismatch_harmless(MergeCtx* ctx, covrexScopeT outDu, covrexT in, covrexScopeT inDu)
{
    return harmlessFor(ctx, in, covrex_GetScopeFlags(ctx->out_db, outDu), covrex_GetScopeFlags(in, inDu)) ? 1
                                                                                                          : 0;
}

// Merges one design unit: records it, finds or creates its output unit, checks signatures, then
// merges files, flags, tags and attributes and points the cursor at the result. Returns 0 to go
// on, -1 on failure and -2 when a mismatch message is raised to fatal.
int covrexi_merge_du_record(MergeCtx* ctx, covrexT in, covrexScopeT du)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    const char* rawName = covrex_GetScopeName(in, du);
    const std::string name = str(rawName);
    covrexSourceInfoT src{};
    covrex_GetScopeSourceInfo(in, du, &src);
    const int weight = covrex_GetScopeWeight(in, du);
    const int language = covrex_GetScopeSourceType(in, du);
    const uint32_t inFlags = covrex_GetScopeFlags(in, du);
    const std::string inSig = signatureOf(in, du);
    st.inputDus[name] = MergeProcessState::InputDu{inSig, inFlags, language, ownFileCount(du)};

    covrexScopeT outDu = covrexi_merge_find_du(ctx, name.c_str(), in, du);
    // A database merged into itself takes this branch even if the unit exists, so none of the
    // signature, weight or flag checks run for it.
    if (!outDu || ctx->same_db) {
        if (!outDu) {
            outDu = createOutputDu(ctx, in, du, 0);
            if (!outDu)
                return -1;
            // Only a unit created here is indexed, under its name without the library, so that
            // later inputs can find it from another library.
            if (!ctx->ignore_du_signatures)
                st.duSignatures[indexKey(name.c_str())].push_back(outDu);
        }
        st.skipState = ctx->same_db ? 0 : 1;
    } else {
        // Reset before the check, because handleMismatch may raise it to 3; resetting later would
        // lose that result.
        st.skipState = 0;
        bool missing = false;
        const std::string outSig = signatureOf(out, outDu);
        // A missing signature on either side counts as a match here.
        if (compareSignatures(outSig, inSig, &missing) == 0) {
            const bool harmless = covrexi_du_mismatch_harmless(ctx, outDu, in, du) != 0;
            const char* file = covrexi_merge_file_name(in, src.filehandle);
            if (handleMismatch(ctx, "design unit", name.c_str(), file, src.line, harmless) == -2)
                return -2;
        }
        // Done even after a reported mismatch, since whatever is still merged from this unit needs
        // its file numbers translated.
        covrexi_merge_du_file_map(ctx, in, outDu, du);
        if (covrex_GetScopeWeight(out, outDu) != weight)
            covrexi_merge_note_inadequate(ctx, "    Weights differ for DU '%s'.", name.c_str(), nullptr);
        uint32_t outFlags = covrex_GetScopeFlags(out, outDu);
        outFlags |= inFlags & kDuFlagsMerged;
        // The bit survives only if both sides have it. Output 0x400002 and input 0x10 first give
        // 0x400012, and the disagreement then reduces this to 0x12.
        if ((outFlags ^ inFlags) & kShortCircuit) {
            // shortCircuitReported holds this to one message unless all notes are wanted; the bit
            // is cleared either way.
            if (!st.shortCircuitReported || ctx->report_all_notes) {
                COVREX_REPORT(6859, ctx->input_path.c_str(), name.c_str());
                st.shortCircuitReported = true;
            }
            outFlags &= ~kShortCircuit;
        }
        covrex_SetScopeFlags(out, outDu, outFlags);
    }
    st.cursor = outDu;
    st.codeParent = outDu;
    if (!ctx->same_db)
        covrexi_mcopy_tags(out, outDu, -1, in, du, -1);
    // The mark is only raised: one input with the value 1 sets it, and an input without it leaves
    // the output as it is.
    int64_t genblk = 0;
    if (covrexi_mattr_int(in, du, -1, "COVREXI_KEY_DU_HAS_GENBLK", &genblk) && genblk == 1 &&
        covrexi_mattr_set_int(out, outDu, -1, "COVREXI_KEY_DU_HAS_GENBLK", 1) != 0)
        return -1;
    std::string plan;
    if (covrexi_mattr_string(in, du, -1, "tplansection", &plan)) {
        // The text of the latest input that has a plan section replaces an earlier one.
        if (covrexi_mattr_set_string(out, outDu, -1, "tplansection", plan.c_str()) != 0)
            return -1;
        if (ctx->tplan_flag)
            *ctx->tplan_flag = 1;
    }
    return 0;
}

int covrexi_is_placeholder_instance(covrexT db, covrexScopeT scope)
{
    if (!scope || covrex_GetScopeType(db, scope) != COVREX_INSTANCE)
        return 0;
    return isPlaceholderDu(db, covrex_GetInstanceDU(db, scope)) ? 1 : 0;
}

// Prepares the output instance under the cursor for its input counterpart: swaps a placeholder
// unit for the real one, decides which items the reader may leave out, and checks signatures.
// Returns -2 if the merge has to stop, else 0.
int covrexi_merge_instance_du(MergeCtx* ctx, covrexT in, covrexScopeT scope, bool existing, bool instance)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    const uint64_t type = covrex_GetScopeType(in, scope);
    const bool instanceLike = (type & 0x2c0010) != 0;
    if (instanceLike) {
        // The hint word of the input database tells its reader what the rest of this
        // instance may leave out; it starts empty for every instance.
        covrexi_set_merge_hint(in, 0);
        st.dropExcludedEmpty = false;
    }
    // The hint is cleared above this return on purpose: otherwise a new or skipped instance would
    // be read under the hint of the instance before it.
    if (!existing || !instance || (ctx->no_new_scopes && !ctx->first_input))
        return 0;
    covrexScopeT outInst = st.cursor;
    if (!outInst)
        return 0;
    // The cast is valid only for the instance-like types tested above.
    const char* duName = instanceLike ? static_cast<covrexInstanceScope*>(scope)->duName : nullptr;
    if (!duName)
        return 0;
    covrexScopeT outDu = covrexi_merge_find_du(ctx, duName, in, nullptr);
    covrexScopeT current = covrex_GetInstanceDU(out, outInst);
    // An instance whose input unit is this placeholder accepts whatever unit the output instance
    // already has.
    if (!outDu) {
        char *lib = nullptr, *prim = nullptr, *sec = nullptr;
        covrex_ParseDUName(duName, &lib, &prim, &sec);
        if (str(prim) == "dummy_sc_du")
            outDu = current;
    }
    // Only a placeholder is replaced; a real unit that is already set stays, even when the search
    // found a different one.
    if (outDu && current && current != outDu && isPlaceholderDu(out, current))
        covrex_InstanceSetDU(out, outInst, outDu);
    if (!outDu)
        return 0;
    auto info = st.inputDus.find(duName);
    const std::string inSig = info != st.inputDus.end() ? info->second.signature : std::string();
    // An unrecorded unit gets flags 0, which fails both hint tests below.
    const uint32_t inDuFlags = info != st.inputDus.end() ? info->second.flags : 0;
    const uint32_t outDuFlags = covrex_GetScopeFlags(out, outDu);
    // Hints make the reader drop items, so they are considered only at levels 1 and 2 and with
    // none of these special modes active.
    if (ctx->level->level >= 1 && ctx->level->level <= 2 && !ctx->same_db && !ctx->rollup_single &&
        !ctx->no_code_exclusion_combine && !ctx->du_selection && !ctx->path_selection) {
        // Both units compiled with the same toggle settings, and the output already holds
        // this instance's toggles: fixed toggles without anything in them add nothing.
        const uint32_t toggleBits = outDuFlags & 0xc0;
        // The bits must be equal and not all zero: 0x40 on both sides passes, 0x40 against 0xc0
        // does not.
        if (toggleBits != 0 && toggleBits == (inDuFlags & 0xc0) &&
            covrex_NextSubScope(out, outInst, nullptr, COVREX_TOGGLE | COVREX_GROUP))
            covrexi_set_merge_hint(in, covrexi_get_merge_hint(in) | COVREX_HINT_DROP_ZERO_TOGGLES);
        if ((outDuFlags & 0x2) && (inDuFlags & 0x2)) {
            int index = -1;
            if (covrex_NextCoverInScope(out, outInst, &index, 0x20)) {
                covrexi_set_merge_hint(in,
                                       covrexi_get_merge_hint(in) | COVREX_HINT_EXCLUDED_EMPTY_STATEMENTS);
                st.dropExcludedEmpty = true;
            }
        }
    }
    bool missing = false;
    const int sameSource = compareSignatures(signatureOf(out, outDu), inSig, &missing);
    // Hints given above are provisional. They stay only if both signatures are present and equal
    // and both units have the same number of own files.
    if (sameSource == 1 &&
        (missing || info == st.inputDus.end() || info->second.files != ownFileCount(outDu)))
        covrexi_set_merge_hint(in, 0);  // nothing shows that both were built alike
    if (sameSource == 0) {
        covrexSourceInfoT src{};
        covrex_GetScopeSourceInfo(in, scope, &src);
        const std::string path = covrexi_merge_input_path();
        const bool harmless = harmlessFor(ctx, in, outDuFlags, inDuFlags);
        if (handleMismatch(ctx, "instance", path.c_str(), covrexi_merge_file_name(in, src.filehandle),
                           src.line, harmless) == -2)
            return -2;
        covrexi_set_merge_hint(in, 0);
    }
    // Source type 10 is what covrexi_merge_find_or_create_path gives the scopes it creates, so the
    // first real language met replaces it.
    if (covrex_GetScopeSourceType(out, outInst) == 10 && covrex_GetScopeSourceType(in, scope) != 10)
        static_cast<covrexFullScope*>(outInst)->language = covrex_GetScopeSourceType(in, scope);
    const uint32_t inFlags = covrex_GetScopeFlags(in, scope);
    covrex_SetScopeFlags(out, outInst, covrex_GetScopeFlags(out, outInst) | (inFlags & 0xff));
    return 0;
}

// The first triple acts as the pattern: a NULL library matches any library, while a given
// secondary name has to be equal.
int covrexi_du_names_match(const char* lib, const char* primary, const char* secondary, const char* lib2,
                           const char* primary2, const char* secondary2, int language)
{
    if (str(primary) != str(primary2))
        return 0;
    if (lib && str(lib) != str(lib2))
        return 0;
    if (!secondary) {
        // Without a secondary name in the pattern, languages other than 0 and 13 accept any
        // secondary. For 0 and 13 the other name must have none either.
        if (language != 0 && language != 13)
            return 1;
        return secondary2 ? 0 : 1;
    }
    return secondary2 && std::strcmp(secondary, secondary2) == 0 ? 1 : 0;
}

// Walks a path separated by slashes from the top and creates what is missing, each new level with
// the given type. Returns the last scope, or NULL when a creation fails or the path names no
// level.
covrexScopeT covrexi_merge_find_or_create_path(covrexT out, const char* path, uint64_t type,
                                               covrexScopeT owner)
{
    if (!path)
        return nullptr;
    covrexScopeT du = owner;
    if (type == COVREX_INSTANCE && !du) {
        const char* duName = covrex_ComposeDUName("work", "dummy_merge_install_du", nullptr);
        const std::string duText = duName ? duName : "work.dummy_merge_install_du";
        // The placeholder is looked up first, so all instances installed without an owner share
        // one unit.
        du = covrex_MatchDU(out, duText.c_str());
        if (!du) {
            covrexSourceInfoT none{{-1, 0}, 0, -1};
            du = covrex_CreateScope(out, nullptr, duText.c_str(), &none, 1, 10, COVREX_DU_MODULE, 0);
            if (du)
                covrexi_mattr_set_int(out, du, -1, "#INSTALLEDDU#", 1);
        }
    }
    covrexScopeT parent = nullptr;
    const char sep = '/';
    std::string rest = path;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = rest.find(sep, pos);
        if (next == std::string::npos)
            next = rest.size();
        const std::string part = rest.substr(pos, next - pos);
        pos = next + 1;
        // Empty parts are skipped, so "/top/u1" and "top//u1" both lead to u1 below top.
        if (part.empty())
            continue;
        covrexScopeT child = covrex_MatchScopeByName(out, parent, part.c_str());
        if (!child) {
            covrexSourceInfoT none{{-1, 0}, 0, -1};
            // An instance has to be linked to its design unit when it is created, which the plain
            // scope call has no argument for.
            if (type == COVREX_INSTANCE)
                child = covrex_CreateInstance(out, parent, part.c_str(), &none, 1, 10, type, du, 0);
            else
                child = covrex_CreateScope(out, parent, part.c_str(), &none, 1, 10, type, 0);
            if (!child)
                return nullptr;
        }
        parent = child;
    }
    return parent;
}

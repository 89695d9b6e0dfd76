// Changing existing scopes: removal with everything below, binding instances to design
// units, names, weights, goals, source positions and file tables, cloning a scope into
// another database, and the Covrex entries over them (old-layout types and flags for old
// clients, design-unit names).
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"
#include "types/du_name_split.h"

namespace {

// Both parts of the type count: a type with a nonzero high part is never an instance, even if its
// low part happens to hit the instance mask.
bool isInstanceType(uint64_t type)
{
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_INSTANCE) != 0;
}

// Toggles and groups keep their position behind a src pointer and have no weight of their own
// here. Test for them before casting a scope to covrexFullScope, whose fields they are not treated
// as having.
bool isCompact(const covrexScope* s) { return s->type == COVREX_TOGGLE || s->type == COVREX_GROUP; }

// Returns the pointer by reference so that setSourceInfo can install a record in an empty slot.
// Call it only after isCompact: whatever is not a toggle is cast to a group.
covrexSourceInfoT*& compactSource(covrexScope* s)
{
    return s->type == COVREX_TOGGLE ? static_cast<covrexToggleScope*>(s)->src
                                    : static_cast<covrexGroupScope*>(s)->src;
}

/// Zeroes the type of scope and everything below it (children first) and drops its tags.
void retire(covrexScope* scope, void* data)
{
    auto db = static_cast<covrexT>(data);
    covrexi_for_each_child(scope, retire, data);
    if (scope->tags)
        covrexi_remove_tags(db, scope);
    // The record is not freed here, and removeScope goes on using it. From this point its type no
    // longer tells what it was, so type-dependent decisions have to be made earlier.
    scope->type = 0;
}

/// Removes s from the tree. A detach (keep) leaves the subtree its types and tags and the
/// design unit its instance list, so that s can be attached elsewhere.
int removeScope(covrexT db, covrexScope* s, const char* callName, bool keep = false)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, callName);
        return -1;
    }
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return -1;
    }
    covrexi_ensure_loaded(db);
    // Design units leave through covrexi_detach_du alone. None of the steps below run for them,
    // and keep makes no difference.
    if (covrexi_is_du_type(s->type))
        return covrexi_detach_du(db, s) ? 0 : -1;
    // The design unit is picked up now because retire zeroes the type, after which s would no
    // longer be recognised as an instance. With keep it stays null, which skips the instance
    // bookkeeping further down.
    covrexScope* du = nullptr;
    if (isInstanceType(s->type) && !keep)
        du = static_cast<covrexInstanceScope*>(s)->du;
    // Held in a local because it is needed as the fallback for currentScope. It is null for a
    // scope at the top level.
    covrexScope* parent = s->parent;
    covrexi_mark_db_modified(db, parent, 0);
    bool found = covrexi_detach_child(db, parent, s) != 0;
    // Cleared after the detach, so that s does not lead on to its former siblings when it is
    // walked or attached elsewhere.
    s->next = nullptr;
    // Has to run while s still has its type and its parent link; retire and the end of this
    // function clear them.
    if (covrexi_is_covergroup_family(s->type))
        covrexi_refresh_type_coverage(db, s);
    if (db->currentItem && db->currentItem->scope == s)
        db->currentItem = nullptr;
    // The enclosing scope takes over as the current one, or none if s was at the top level.
    if (db->currentScope == s)
        db->currentScope = parent;
    if (!keep)
        retire(s, db);
    // covrex_InstanceSetDU can store a scope that is not a design unit in du. Such a link has no
    // instance list, so there is nothing to unbind or count.
    if (du && covrexi_is_du_type(du->type)) {
        covrexi_unbind_instance(db, s);
        // Counted after unbinding, so s is no longer included. With two instances, removing one
        // leaves 1 and sets the flag; removing the other leaves 0 and takes the design unit out of
        // the database too.
        int left = covrexi_du_instance_count(du);
        if (left == 0)
            covrexi_detach_du(db, du);
        else if (left == 1)
            du->flags |= COVREX_SCOPE_DU_ONE_INSTANCE;
    }
    s->parent = nullptr;
    // A scope that its parent did not list is reported only here, so this -1 comes after the steps
    // above have already run on s.
    if (!found) {
        COVREX_REPORT(6830, "Scope");
        return -1;
    }
    return 0;
}

int getSourceInfo(covrexT db, covrexScope* s, covrexSourceInfoT* out, const char* callName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!out) {
        COVREX_REPORT(6825, 3, callName);
        return -1;
    }
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return -1;
    }
    *out = covrexSourceInfoT{{-1, -1}, 0, 0};
    if (isCompact(s)) {
        const covrexSourceInfoT* src = compactSource(s);
        if (!src) {
            // The outermost group of the unbroken chain of group ancestors.
            for (covrexScope* p = s->parent; p && p->type == COVREX_GROUP; p = p->parent)
                if (static_cast<covrexGroupScope*>(p)->src)
                    src = static_cast<covrexGroupScope*>(p)->src;
        }
        // Finding no position is still a success. The caller sees the reset values and has to
        // check the file handle, not the return code.
        if (src)
            *out = *src;
        return 0;
    }
    auto* f = static_cast<covrexFullScope*>(s);
    // A scope's own file table wins over the stored fileTableId, so an id written by setSourceInfo
    // does not show here while such a table is attached.
    out->filehandle = {f->ownFileTable ? covrexi_file_table_id(f->ownFileTable) : f->fileTableId,
                       f->fileIndex};
    // lineWord cannot be read directly as the line: its top byte holds other data, which
    // setSourceInfo takes care to keep.
    out->line = covrexi_scope_line(f);
    out->token = f->token;
    return 0;
}

// Stores a position in the form the scope type uses: a separate record for toggles and groups,
// fields within the record for the others. Values wider than their field are cut without a report.
int setSourceInfo(covrexT db, covrexScope* s, const covrexSourceInfoT* src, const char* callName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (!src) {
        COVREX_REPORT(6825, 3, callName);
        return -1;
    }
    if (isCompact(s)) {
        if (src->line == 0 && src->token == 0)
            return 0;
        covrexSourceInfoT*& slot = compactSource(s);
        // In memory each scope gets a record allocated from the database. In the other modes the
        // slot points at the one streamSrc of the database templates, so a later toggle or group
        // without a record overwrites the same storage.
        if (!slot)
            slot = db->mode == COVREX_MODE_IN_MEMORY
                       ? static_cast<covrexSourceInfoT*>(covrexi_alloc(db, sizeof(covrexSourceInfoT)))
                       : &covrexi_templates(db)->streamSrc;
        slot->filehandle = src->filehandle;
        slot->line = src->line & 0xffffff;
        slot->token = src->token & 0xffff;
        return 0;
    }
    auto* f = static_cast<covrexFullScope*>(s);
    f->fileTableId = src->filehandle.tableid;
    f->fileIndex = src->filehandle.fileindex;
    f->lineWord = (f->lineWord & 0xff000000u) | (static_cast<uint32_t>(src->line) & 0xffffff);
    f->token = static_cast<uint16_t>(src->token);
    return 0;
}

// The alternative design unit is used only if the flag is set and the pointer is filled; otherwise
// the ordinary link is returned. Scopes that are not instances give null.
covrexScope* instanceDu(covrexScope* s)
{
    if (!isInstanceType(s->type))
        return nullptr;
    auto* inst = static_cast<covrexInstanceScope*>(s);
    return (s->flags & COVREX_SCOPE_ALT_DU) && inst->altDu ? inst->altDu : inst->du;
}

// --- cloning ---

struct CloneJob {
    covrexT target;
    covrexT source;
    // The copy just made in the target, under which the children are placed, not the parent in the
    // source.
    covrexScope* parent;
    int flags;
    int recurse;
    // The child callback returns nothing, so a failure is recorded here. Later children are then
    // skipped and cloneOne returns null.
    bool failed;
};

// Declared ahead because cloneOne and cloneChild call each other, one level of the tree per round.
covrexScope* cloneOne(covrexT target, covrexScope* targetParent, covrexT source, covrexScope* s, int flags,
                      int recurse);

void cloneChild(covrexScope* child, void* data)
{
    auto* job = static_cast<CloneJob*>(data);
    if (job->failed)
        return;
    if (!cloneOne(job->target, job->parent, job->source, child, job->flags, job->recurse))
        job->failed = true;
}

// Copies one scope by building a new record from a cleaned image of the source, then restores the
// links by name in the target. Of flags, bits 1 and 2 go to covrexi_copy_extras, bit 4 copies the
// cover items and bit 8 the scope's own file table. A nonzero recurse repeats this with the same
// flags for everything below.
covrexScope* cloneOne(covrexT target, covrexScope* targetParent, covrexT source, covrexScope* s, int flags,
                      int recurse)
{
    if (!covrexi_check_db(target) || !covrexi_check_db(source))
        return nullptr;
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    if (!covrexi_placement_ok(target, targetParent, s->type, targetParent ? targetParent->name : nullptr, 1))
        return nullptr;
    if (target->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CloneScope");
        return nullptr;
    }
    covrexi_ensure_loaded(target);
    if (source->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(source);
    covrexi_mark_db_modified(target, targetParent, 0);

    // The source record is the template; what points into the source database is left
    // out of the copy (attributes, tags, design-unit links, file tables).
    size_t size = covrexi_scope_record_size(s->type, s->name);
    if (size == 0)
        return nullptr;
    // Storage in max_align_t units is aligned for any of the record types, and the extra unit
    // covers the remainder of the division. With 32-byte units, a 40-byte record gets 40 / 32 + 1
    // = 2 units.
    std::vector<std::max_align_t> store(size / sizeof(std::max_align_t) + 1);
    auto* t = reinterpret_cast<covrexScope*>(store.data());
    // A shallow copy: pointers in the image still lead into the source database. Any pointer field
    // added to a scope type must be considered here, or the clone may end up sharing it with the
    // source.
    std::memcpy(static_cast<void*>(t), s, size);
    t->attrs = nullptr;
    t->tags = nullptr;
    // Declared at function level because the template's headers point into these two until
    // covrexi_build_scope_record has run.
    std::string joined;
    char* joinedArray[1] = {nullptr};
    if (covrexFullScope* f = covrexi_full(t)) {
        f->fileTableId = -1;
        f->ownFileTable = nullptr;
    }
    // A design-unit pointer means nothing in another database, so only the name travels, in
    // duName. The flag for the alternative unit is dropped along with its pointer, which keeps the
    // two consistent.
    if (isInstanceType(t->type)) {
        auto* inst = static_cast<covrexInstanceScope*>(t);
        covrexScope* du = static_cast<covrexInstanceScope*>(s)->du;
        inst->du = nullptr;
        inst->altDu = nullptr;
        inst->duName = du ? du->name : nullptr;
        t->flags &= ~COVREX_SCOPE_ALT_DU;
    }
    if (covrexi_is_expr_table(t)) {
        auto* e = static_cast<covrexExprTableScope*>(t);
        // The headers are handed over as one newline-separated string in a one-element array,
        // while headerCount keeps the real number. Headers a, b and c become "a\nb\nc" with a
        // count of 3; a null header becomes an empty piece.
        for (int i = 0; i < e->headerCount; ++i) {
            if (i)
                joined += '\n';
            joined += e->headers[i] ? e->headers[i] : "";
        }
        // Taken only after the last append, since growing the string can move its buffer.
        joinedArray[0] = const_cast<char*>(joined.c_str());
        e->headers = e->headerCount > 0 ? joinedArray : nullptr;
    }
    if (t->type == COVREX_TOGGLE) {
        auto* tg = static_cast<covrexToggleScope*>(t);
        tg->canonName = nullptr;
    }
    // The build call takes no parent argument; the parent is passed through currentScope. The old
    // value is put back before the result is tested, so a failed build does not leave the target
    // pointing elsewhere.
    covrexScope* saved = target->currentScope;
    target->currentScope = targetParent;
    covrexScope* rec = covrexi_build_scope_record(target, t);
    target->currentScope = saved;
    if (!rec)
        return nullptr;
    // duName has done its work once the record exists, so it is cleared and replaced by a real
    // link: the unit of that name in the target, or the dummy unit if the source instance had
    // none.
    if (isInstanceType(rec->type)) {
        auto* inst = static_cast<covrexInstanceScope*>(rec);
        const char* duName = inst->duName;
        inst->duName = nullptr;
        covrexScope* du = duName ? covrexi_lookup_du(target, duName) : covrexi_dummy_du(target);
        covrexi_bind_instance(target, rec, du);
    }
    // Read from the source scope, since the template's canonName was cleared. Toggles with a
    // derived name, or databases that keep canonical names, get a separate copy; the others go
    // through the target's intern table.
    if (rec->type == COVREX_TOGGLE) {
        const char* canon = static_cast<covrexToggleScope*>(s)->canonName;
        static_cast<covrexToggleScope*>(rec)->canonName =
            (rec->flags & COVREX_SCOPE_TOGGLE_CANON_DERIVED) || target->keepCanonNames
                ? covrexi_strdup(target, canon)
                : covrexi_intern_canon_name(target, canon);
    }
    if (flags & 3)
        covrexi_copy_extras(target, rec, -1, source, s, -1, flags & 3);
    if (flags & 4) {
        int n = covrexi_item_count(source, s);
        for (int i = 0; i < n; ++i)
            covrex_CloneCover(target, rec, source, s, i, flags & 3);
    }
    // The template lost its ownFileTable, so without this bit the source's table is not carried
    // over.
    if ((flags & 8) && covrexi_full(s) && covrexi_full(s)->ownFileTable)
        covrexi_clone_file_table(target, rec, source, s);
    // Runs last because rec must exist to serve as the parent of the copied children.
    if (recurse) {
        CloneJob job{target, source, rec, flags, recurse, false};
        covrexi_for_each_child(s, cloneChild, &job);
        if (job.failed)
            return nullptr;
    }
    return rec;
}

/// The reusable text of covrex_ComposeDUName.
dstr& composeBuffer()
{
    // Initialised once, on the first call, and then kept for the life of the process.
    static dstr buffer = [] {
        dstr s;
        dstrInit(&s);
        return s;
    }();
    return buffer;
}

}  // namespace

void covrexi_split_du_name(const char* name, char** library, char** primary, char** secondary)
{
    split_du_name(name, library, primary, secondary);
}

extern "C" {

int ucis_RemoveScope(covrexT db, covrexScopeT scope) { return removeScope(db, scope, "ucis_RemoveScope"); }

int covrex_RemoveScope(covrexT db, covrexScopeT scope)
{
    return removeScope(db, scope, "covrex_RemoveScope");
}

// Moves an instance to another design unit. Unlike removal, this leaves the old unit in the
// database even if no instance remains.
int covrex_InstanceSetDU(covrexT db, covrexScopeT instance, covrexScopeT du)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_InstanceSetDU");
        return -1;
    }
    if (!covrexi_scope_ok(instance) || !isInstanceType(instance->type)) {
        COVREX_REPORT(6825, 2, "covrex_InstanceSetDU");
        return -1;
    }
    if (!covrexi_scope_ok(du)) {
        COVREX_REPORT(6825, 3, "covrex_InstanceSetDU");
        return -1;
    }
    // Read before unbinding, so that the old unit can still be examined. Its count is taken
    // afterwards: going from two instances to one sets the single-instance flag.
    covrexScope* old = static_cast<covrexInstanceScope*>(instance)->du;
    covrexi_unbind_instance(db, instance);
    if (old && covrexi_is_du_type(old->type) && covrexi_du_instance_count(old) == 1)
        old->flags |= COVREX_SCOPE_DU_ONE_INSTANCE;
    // Only real design units keep an instance list. Any other scope is stored as a plain link,
    // which is why code following du has to check its type first.
    if (covrexi_is_du_type(du->type)) {
        covrexi_bind_instance(db, instance, du);
    } else {
        static_cast<covrexInstanceScope*>(instance)->du = du;
    }
    covrexi_mark_db_modified(db, instance, 0);
    return 0;
}

covrexScopeT covrex_GetInstanceDU(covrexT db, covrexScopeT instance)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (covrexi_is_read_streaming(db)) {
        COVREX_REPORT(6810, "covrex_GetInstanceDU");
        return nullptr;
    }
    if (!covrexi_scope_ok(instance)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    return instanceDu(instance);
}

const char* covrex_GetInstanceDUName(covrexT db, covrexScopeT instance)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (covrexi_is_read_streaming(db)) {
        COVREX_REPORT(6810, "covrex_GetInstanceDUName");
        return nullptr;
    }
    if (!covrexi_scope_ok(instance)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    // While writing a stream, the instance may carry its design unit as a name only, so duName is
    // tried first and the link serves as the fallback.
    if (covrexi_is_write_streaming(db) && isInstanceType(instance->type)) {
        if (const char* name = static_cast<covrexInstanceScope*>(instance)->duName)
            return name;
    }
    covrexScope* du = instanceDu(instance);
    return du ? du->name : nullptr;
}

covrexScopeT covrex_MatchDU(covrexT db, const char* name)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    return covrexi_lookup_du(db, name);
}

covrexScopeT covrex_ScopeParent(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return nullptr;
    return scope->parent;
}

// Follows the parent links to the end. A scope without a parent, including one that has been
// detached, is its own top.
covrexScopeT covrex_ScopeGetTop(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_ScopeGetTop");
        return nullptr;
    }
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    covrexScope* s = scope;
    while (s->parent)
        s = s->parent;
    return s;
}

const char* covrex_GetScopeName(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return nullptr;
    return scope->name;
}

int covrex_SetScopeName(covrexT db, covrexScopeT scope, const char* name)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_SetScopeName");
        return -1;
    }
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    // Test plans under the same parent must not share a name. Giving a scope the name it already
    // has passes, since the lookup then finds the scope itself. Top-level test plans are not
    // checked.
    if (scope->type == COVREX_TESTPLAN && scope->parent) {
        covrexScope* other = covrexi_lookup_child(db, scope->parent, name, 0);
        if (other && other != scope) {
            covrexCBDataT ref;
            covrexi_init_du_cbdata(&ref, db, scope->parent);
            COVREX_REPORT(6873, name, covrexi_object_name(&ref));
            return -1;
        }
    }
    covrexi_rename_scope(db, scope, name);
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

uint64_t covrex_GetScopeType(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    return covrexi_old_client(db) ? covrexi_scope_type_to_old(scope->type) : scope->type;
}

uint32_t covrex_GetScopeFlags(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    uint32_t flags = scope->flags;
    return covrexi_old_client(db) ? covrexi_scope_flags_to_old(scope->type, flags) : flags;
}

// Replaces the whole flag word; covrex_SetScopeFlag changes single bits. Flags from an old client
// are first translated to the current layout, which depends on the scope type.
void covrex_SetScopeFlags(covrexT db, covrexScopeT scope, uint32_t flags)
{
    if (!covrexi_check_db_scope(db, scope))
        return;
    if (covrexi_old_client(db))
        flags = covrexi_scope_flags_from_old(scope->type, flags);
    scope->flags = flags;
    if (flags & ~0x08000000u)
        covrexi_mark_db_modified(db, scope, 0);
}

// Gives 1 if at least one bit of the mask is set, not necessarily all of them, and -1 if the
// arguments fail the check, so the result should not be used as a plain truth value.
int covrex_GetScopeFlag(covrexT db, covrexScopeT scope, uint32_t mask)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (covrexi_old_client(db))
        mask = covrexi_scope_flags_from_old(scope->type, mask);
    return (scope->flags & mask) ? 1 : 0;
}

void covrex_SetScopeFlag(covrexT db, covrexScopeT scope, uint32_t mask, int set)
{
    if (!covrexi_check_db_scope(db, scope))
        return;
    if (covrexi_old_client(db))
        mask = covrexi_scope_flags_from_old(scope->type, mask);
    scope->flags = set ? scope->flags | mask : scope->flags & ~mask;
    // The test looks at the mask, not at the resulting flags, so setting and clearing are treated
    // alike. Touching bit 0x08000000 alone does not mark the database modified; a mask of
    // 0x08000001 does.
    if (mask & ~0x08000000u)
        covrexi_mark_db_modified(db, scope, 0);
}

int covrex_GetScopeWeight(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    // Toggles and groups have no weight field and count as 1, which is also why
    // covrex_SetScopeWeight refuses them.
    if (isCompact(scope))
        return 1;
    return static_cast<covrexFullScope*>(scope)->weight;
}

int covrex_SetScopeWeight(covrexT db, covrexScopeT scope, int weight)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (scope->type == COVREX_TOGGLE) {
        COVREX_REPORT(6840, "weight");
        return -1;
    }
    if (scope->type == COVREX_GROUP) {
        COVREX_REPORT(6866, "weight", "group");
        return -1;
    }
    // Weights enter the coverage summary, so a stored summary must not be used again after this
    // change.
    db->summaryOutOfDate = 1;
    static_cast<covrexFullScope*>(scope)->weight = weight;
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

int covrex_SetScopeGoal(covrexT db, covrexScopeT scope, float goal)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (scope->type == COVREX_TOGGLE) {
        COVREX_REPORT(6840, "goal");
        return -1;
    }
    if (scope->type == COVREX_GROUP) {
        COVREX_REPORT(6866, "goal", "group");
        return -1;
    }
    // The goal is an attribute, not a field. The covergroup family stores it as an integer, which
    // drops the fraction: 99.5 becomes 99. Other scopes keep the float.
    if (covrexi_is_covergroup_family(scope->type))
        return covrexi_attr_store_int(db, scope, -1, "#GOAL#", static_cast<int64_t>(goal));
    return covrexi_attr_store_float(db, scope, -1, "#GOAL#", goal);
}

int covrex_GetScopeSourceType(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    int language = covrexi_scope_language(scope);
    // Languages 0 to 11 pass through and anything else becomes 12, so -1 from this function can
    // only mean a failed argument check.
    return language >= 0 && language <= 11 ? language : 12;
}

int covrex_GetScopeSourceInfo(covrexT db, covrexScopeT scope, covrexSourceInfoT* src)
{
    return getSourceInfo(db, scope, src, "covrex_GetScopeSourceInfo");
}

// The ucis structure holds a pointer to a file handle rather than the handle itself, so the handle
// needs a home that outlives this call.
int ucis_GetScopeSourceInfo(covrexT db, covrexScopeT scope, ucisSourceInfoT* src)
{
    covrexSourceInfoT pos;
    // A null src is passed on as null so that the shared getter reports it under this function's
    // name.
    if (getSourceInfo(db, scope, src ? &pos : nullptr, "ucis_GetScopeSourceInfo") != 0)
        return -1;
    // The handle lives in a single slot of the database's templates. The next call for the same
    // database overwrites it, so callers that need it longer must copy the handle, not the
    // pointer.
    covrexFileHandleT& fh = covrexi_templates(db)->ucisFileHandle;
    fh = pos.filehandle;
    src->filehandle = &fh;
    src->line = pos.line;
    src->token = pos.token;
    return 0;
}

int covrex_SetScopeSourceInfo(covrexT db, covrexScopeT scope, const covrexSourceInfoT* src)
{
    return setSourceInfo(db, scope, src, "covrex_SetScopeSourceInfo");
}

int ucis_SetScopeSourceInfo(covrexT db, covrexScopeT scope, const ucisSourceInfoT* src)
{
    covrexSourceInfoT pos;
    if (src) {
        // A missing file handle becomes {-1, -1}, the same value the getter gives when no file is
        // known.
        pos.filehandle = src->filehandle ? *src->filehandle : covrexFileHandleT{-1, -1};
        pos.line = src->line;
        pos.token = src->token;
    }
    return setSourceInfo(db, scope, src ? &pos : nullptr, "ucis_SetScopeSourceInfo");
}

int covrex_SetScopeFileHandle(covrexT db, covrexScopeT scope, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!fh) {
        COVREX_REPORT(6825, 3, "covrex_SetScopeFileHandle");
        return -1;
    }
    covrexFullScope* f = covrexi_full(scope);
    // Only a scope with its own file table can be renumbered. The file index must not be negative
    // but is otherwise unused: just the table id is stored. These refusals return -1 without a
    // report from here.
    if (!f || !f->ownFileTable || fh->tableid < 0 || fh->fileindex < 0)
        return -1;
    covrexi_file_table_set_id(db, f->ownFileTable, fh->tableid);
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

covrexScopeT covrex_CloneScope(covrexT target, covrexScopeT targetParent, covrexT source, covrexScopeT scope,
                               int cloneFlags, int recurse)
{
    return cloneOne(target, targetParent, source, scope, cloneFlags, recurse);
}

int covrex_GetNumCrossedCvps(covrexT db, covrexScopeT cross, int* count)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!count) {
        COVREX_REPORT(6825, 3, "covrex_GetNumCrossedCvps");
        return -1;
    }
    if (!covrexi_scope_ok(cross)) {
        COVREX_REPORT(6800);
        return -1;
    }
    // Asking a scope that is not a cross is reported, yet counts as success with zero points.
    // covrex_GetIthCrossedCvp returns -1 in the same case.
    if (cross->type != COVREX_CROSS) {
        COVREX_REPORT(6819);
        *count = 0;
        return 0;
    }
    *count = static_cast<covrexCrossScope*>(cross)->crossedCount;
    return 0;
}

// The index starts at 0 and must be below the count from covrex_GetNumCrossedCvps. The output is
// nulled before the scope is checked, so later failures leave null in it.
int covrex_GetIthCrossedCvp(covrexT db, covrexScopeT cross, int index, covrexScopeT* point)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!point) {
        COVREX_REPORT(6825, 4, "covrex_GetIthCrossedCvp");
        return -1;
    }
    *point = nullptr;
    if (!covrexi_scope_ok(cross)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (cross->type != COVREX_CROSS) {
        COVREX_REPORT(6819);
        return -1;
    }
    auto* c = static_cast<covrexCrossScope*>(cross);
    if (index < 0 || index >= c->crossedCount) {
        COVREX_REPORT(6825, 3, "covrex_GetIthCrossedCvp");
        return -1;
    }
    // Crossed coverpoints are kept by name and found on use beside the cross.
    *point = covrexi_lookup_child(db, cross->parent, c->crossedNames[index], COVREX_COVERPOINT);
    // The lookup can miss, for example if a crossed coverpoint has since been removed; that gives
    // -1 and a null point.
    return *point ? 0 : -1;
}

// "work", "top" and "rtl" give "work.top(rtl)"; without a secondary name the result is "work.top".
// An empty but non-null secondary still adds "()". The text sits in one buffer shared by all
// callers: the next call replaces it, and the caller must not free it.
const char* covrex_ComposeDUName(const char* library, const char* primary, const char* secondary)
{
    dstr& out = composeBuffer();
    if (secondary)
        dstrPrintf(&out, "%s.%s(%s)", library ? library : "", primary ? primary : "", secondary);
    else
        dstrPrintf(&out, "%s.%s", library ? library : "", primary ? primary : "");
    return dstrValue(&out);
}

void covrex_ParseDUName(const char* name, char** library, char** primary, char** secondary)
{
    covrexi_split_du_name(name, library, primary, secondary);
}

}  // extern "C"

// Takes a scope out of the tree for attaching elsewhere. It has the same limits as removal: the
// database must be in memory. Afterwards the parent and sibling links are null, while an instance
// stays on its design unit's list.
int covrexi_detach_scope(covrexT db, covrexScopeT scope)
{
    return removeScope(db, scope, "covrexi_detach_scope", true);
}

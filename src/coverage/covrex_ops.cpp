// Shared pieces of the scope and cover-item calls: creation state, checks, marking,
// attribute hooks, item location, old-layout conversions and design-unit binding.
#include "coverage/covrex_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_util.h"

namespace {

/// Bytes of the largest scope record shape: every template can hold any kind.
constexpr size_t kTemplateBytes =
    std::max({sizeof(covrexDuScope), sizeof(covrexInstanceScope), sizeof(covrexGenericScope),
              sizeof(covrexExprScope), sizeof(covrexExprTableScope), sizeof(covrexCovergroupScope),
              sizeof(covrexCoverinstanceScope), sizeof(covrexFsmScope), sizeof(covrexCoverpointScope),
              sizeof(covrexCrossScope), sizeof(covrexTransitionScope), sizeof(covrexBinGroupScope),
              sizeof(covrexCoverScope), sizeof(covrexAssertScope), sizeof(covrexBranchScope),
              sizeof(covrexToggleScope), sizeof(covrexGroupScope)});

/// One link of a design unit's instance list.
struct InstanceLink {
    // Borrowed: unbinding frees the link, while the scope it points to stays as it is.
    covrexScope* instance;
    InstanceLink* next;
};

/// A design unit's instances in binding order, with the cursor of the walks.
struct InstanceList {
    InstanceLink* first;
    InstanceLink* last;
    // The link whose instance covrexi_next_instance returned last; null after the end of a walk or
    // once that link is unbound. It is only a shortcut, since a walk without it searches from
    // first.
    InstanceLink* cursor;
    int32_t count;
};

// The holder comes from malloc, not from the database allocator, so it needs dstrFree followed by
// std::free, as covrexi_templates_free does.
dstr* newText()
{
    auto* s = static_cast<dstr*>(std::malloc(sizeof(dstr)));
    dstrInit(s);
    return s;
}

bool isInstanceType(uint64_t type)
{
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_INSTANCE) != 0;
}

// Compares whole values rather than masks, so a combination of several of these types does not
// match.
bool isAssertBinType(uint64_t t)
{
    return t == COVREX_ASSERTBIN || t == COVREX_PASSBIN || t == COVREX_VACUOUSBIN ||
           t == COVREX_DISABLEDBIN || t == COVREX_ATTEMPTBIN || t == COVREX_ACTIVEBIN ||
           t == COVREX_PEAKACTIVEBIN;
}

bool isCvgBinType(uint64_t t)
{
    // A type with any high-word bit counts as a covergroup bin without a look at its low word.
    if (covrexi_type_high(t) != 0)
        return true;
    constexpr uint64_t family = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN;
    // At least one family bit must be present and nothing else except the default bit, which does
    // not qualify by itself.
    return (t & family) != 0 && (t & ~(family | COVREX_DEFAULTBIN)) == 0;
}

/// One (old bit, current bit) pair of a conversion table.
struct BitPair {
    uint32_t oldBit, newBit;
};

// Translates flags in either direction. A set bit that no pair names on the source side is kept.
uint32_t convert(uint32_t flags, const BitPair* pairs, size_t n, bool fromOld)
{
    uint32_t out = flags;
    // All source bits are cleared before any target bit is set, and the tests below read the
    // untouched flags, because the two numberings overlap. With the pairs 0x100 to 0x200 and 0x200
    // to 0x400, old flags 0x300 become 0 and then 0x600; moving bits one pair at a time in place
    // would carry 0x100 on to 0x400.
    for (size_t i = 0; i < n; ++i)
        out &= ~(fromOld ? pairs[i].oldBit : pairs[i].newBit);
    for (size_t i = 0; i < n; ++i)
        if (flags & (fromOld ? pairs[i].oldBit : pairs[i].newBit))
            out |= fromOld ? pairs[i].newBit : pairs[i].oldBit;
    return out;
}

// Writes two or three pairs to out and returns their number; the callers' arrays of four must grow
// if more pairs are added.
size_t scopeFlagPairs(uint64_t type, BitPair* out)
{
    size_t n = 0;
    // The meaning of the first old bit depends on the type. For a cover scope, old flags 0xA000
    // become 0x20008000: 0x8000 moves to 0x20000000, and 0x2000 takes over 0x8000 through the last
    // pair.
    if (type == COVREX_COVER || type == COVREX_ASSERT)
        out[n++] = {0x8000, 0x20000000};
    else if (type == COVREX_TOGGLE || type == COVREX_GROUP)
        out[n++] = {0x8000, 0x10000};
    else if (type == COVREX_COVERINSTANCE)
        out[n++] = {0x8000, 0x20000};
    else
        out[n++] = {0x1000, 0x400000};
    if (covrexi_is_covergroup_family(type))
        out[n++] = {0x4000, 0x2000000};
    out[n++] = {0x2000, 0x8000};
    return n;
}

// Writes at most ten pairs, reached by the assertion bins with two of their own, two shared with
// COVREX_COVERBIN and the six common ones. The callers' arrays hold 16.
size_t coverFlagPairs(uint64_t t, BitPair* out)
{
    size_t n = 0;
    // Types with a high word or above 0x400000 have no bits of their own and get only the six
    // common pairs.
    bool simple = covrexi_type_high(t) != 0 || t > 0x400000;
    if (!simple) {
        constexpr uint64_t family = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN;
        // Zero needs its own test, since it has no bit outside the family and would pass the mask
        // check.
        if (t != 0 && (t & ~family) == 0) {
            out[n++] = {0x100000, 0x10000};
            out[n++] = {0x200000, 0x20000};
            out[n++] = {0x400000, 0x40000};
        } else if (isAssertBinType(t)) {
            out[n++] = {0x400, 0x10000};
            out[n++] = {0x1000, 0x20000};
        } else if (t == COVREX_BRANCHBIN) {
            out[n++] = {0x4000, 0x10000};
        } else if (t == COVREX_FSMBIN) {
            out[n++] = {0x400, 0x10000};
            out[n++] = {0x2000, 0x20000};
        }
        // Runs in addition to the chain above, so an assertion bin gets both sets. Its old flags
        // 0x10400 become 0x90000: 0x400 moves to 0x10000 and the old 0x10000 to 0x80000.
        if (t == COVREX_COVERBIN || isAssertBinType(t)) {
            out[n++] = {0x80, 0x40000};
            out[n++] = {0x10000, 0x80000};
        }
    }
    out[n++] = {0x100, 0x200};
    out[n++] = {0x200, 0x400};
    out[n++] = {0x8000, 0x4000};
    out[n++] = {0x20000, 0x80};
    out[n++] = {0x40000, 0x100};
    out[n++] = {0x800000, 0x8000000};
    return n;
}

// The cast is unchecked, so callers must first make sure that du is a design unit. Null means that
// no instance is bound.
InstanceList* instanceList(const covrexScope* du)
{
    return static_cast<InstanceList*>(static_cast<const covrexDuScope*>(du)->instances);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// creation state
// ---------------------------------------------------------------------------------------

covrexTemplates* covrexi_templates(covrexT db)
{
    // Built on first use and then shared by all later calls on the handle, until
    // covrexi_templates_free clears the pointer.
    if (!db->templates) {
        auto* t = static_cast<covrexTemplates*>(covrexi_alloc(db, sizeof(covrexTemplates)));
        for (covrexScope*& s : t->scopes)
            s = static_cast<covrexScope*>(covrexi_alloc(db, kTemplateBytes));
        t->text = newText();
        t->crossNames = newText();
        db->templates = t;
    }
    return static_cast<covrexTemplates*>(db->templates);
}

void covrexi_templates_free(covrexT db)
{
    auto* t = static_cast<covrexTemplates*>(db->templates);
    if (!t)
        return;
    // Only the malloc-based texts are released one by one; the records and the structure itself
    // came from covrexi_alloc and are not freed here.
    for (dstr* s : {t->text, t->crossNames}) {
        if (s) {
            dstrFree(s);
            std::free(s);
        }
    }
    t->text = t->crossNames = nullptr;
    db->templates = nullptr;
}

// Hands out the same record for a kind each time and wipes it, so a caller must be done with the
// previous contents before asking for that kind again.
covrexScope* covrexi_scope_template(covrexT db, CovrexTemplateKind kind)
{
    covrexScope* s = covrexi_templates(db)->scopes[kind];
    std::memset(static_cast<void*>(s), 0, kTemplateBytes);
    return s;
}

// ---------------------------------------------------------------------------------------
// checks
// ---------------------------------------------------------------------------------------

bool covrexi_child_name_ok(const char* name) { return name && *name && !std::strchr(name + 1, '\\'); }

covrexScope* covrexi_effective_parent(covrexT db, covrexScope* parent)
{
    // While streaming, the caller's parent is ignored and writerObject decides, which may be null
    // and then means the top level.
    return covrexi_is_write_streaming(db) ? db->writerObject : parent;
}

// Returns 1 when the scope may be created there, else 0. The report argument controls only the
// 6817 messages; a bad name under a parent gives 0 without a message here.
int covrexi_placement_ok(covrexT db, covrexScope* parent, uint64_t type, const char* name, int report)
{
    parent = covrexi_effective_parent(db, parent);
    uint32_t a = covrexi_type_low(type), b = covrexi_type_high(type);
    if (parent) {
        uint32_t p = covrexi_type_low(parent->type), q = covrexi_type_high(parent->type);
        bool refused = false;
        // A leaf parent refuses children, except when the child has one of the three lowest
        // high-word bits and the parent has a bit of 0xc000.
        if (q == 0 && (p & COVREX_MASK_LEAF) && !((b & 7) && (p & 0xc000)))
            refused = true;
        else if (type == COVREX_TESTPLAN && parent->type != COVREX_TESTPLAN)
            refused = true;
        else if (!db->codeUnderDu && b == 0 && (a & COVREX_MASK_CODE_UNDER_DU) &&
                 covrexi_is_du_type(parent->type))
            refused = true;
        if (refused) {
            if (report)
                COVREX_REPORT(6817, covrexi_scope_type_name(parent->type));
            return 0;
        }
        // The name must not be empty and may hold a backslash only as its first character. This
        // applies only under a parent; the top-level path below accepts a scope without looking at
        // its name.
        return covrexi_child_name_ok(name) ? 1 : 0;
    }
    if (b == 0 && (a & COVREX_MASK_LEAF)) {
        if (db->mode == COVREX_MODE_WRITE_STREAM_CB && (type == COVREX_COVERPOINT || type == COVREX_CROSS))
            return 1;
        if (report)
            COVREX_REPORT(6817, "");
        return 0;
    }
    return 1;
}

// Returns 0 for an accepted pairing and -1 after message 6814, the reverse of the 1 and 0 of
// covrexi_placement_ok.
int covrexi_bin_type_check(covrexT db, covrexScope* scope, uint64_t t)
{
    if (covrexi_is_write_streaming(db))
        scope = db->writerObject ? db->writerObject : scope;
    // A null scope gets type 0, which lets the comparisons below run without a null test of their
    // own.
    uint64_t st = scope ? scope->type : 0;
    bool ok;
    if (t == COVREX_COVERBIN)
        ok = st == COVREX_COVER;
    else if (isAssertBinType(t))
        ok = st == COVREX_ASSERT;
    else if (t == COVREX_STMTBIN)
        ok = scope && !covrexi_is_leaf_type(st) && (db->codeUnderDu || !covrexi_is_du_type(st));
    else if (t == COVREX_BRANCHBIN)
        ok = st == COVREX_BRANCH;
    else if (t == COVREX_EXPRBIN)
        ok = st == COVREX_EXPR;
    else if (t == COVREX_CONDBIN)
        ok = st == COVREX_COND;
    else if (t == COVREX_TOGGLEBIN)
        ok = st == COVREX_TOGGLE;
    else if (t == COVREX_FSMBIN)
        ok = st == COVREX_FSM_STATES || st == COVREX_FSM_TRANS;
    else if (t == COVREX_USERBIN || t == COVREX_ZINBIN)
        ok = st == COVREX_GENERIC;
    else if (isCvgBinType(t)) {
        ok = true;
        bool binHolder = st == COVREX_COVERPOINT || st == COVREX_CROSS || st == COVREX_TRANSITION ||
                         covrexi_is_bingroup_type(st);
        // Applies only to a bin holder directly under a covergroup, not one under a coverinstance.
        // Bins are refused there when MERGEINSTANCES is present and 0; merge starts at 1, so a
        // missing attribute allows them.
        if (binHolder && scope->parent && scope->parent->type == COVREX_COVERGROUP) {
            int64_t merge = 1;
            if (covrexi_attr_int(db, scope->parent, -1, "MERGEINSTANCES", &merge) && merge == 0)
                ok = false;
        }
    } else {
        // Types that no branch above recognizes are accepted under any scope.
        ok = true;
    }
    if (ok)
        return 0;
    COVREX_REPORT(6814, covrexi_cover_type_name(t), scope ? covrexi_scope_type_name(st) : "NULL");
    return -1;
}

int covrexi_check_db_scope(covrexT db, covrexScope* scope)
{
    if (!covrexi_check_db(db))
        return 0;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// modification and attributes
// ---------------------------------------------------------------------------------------

void covrexi_mark_db_modified(covrexT db, covrexObjT obj, int exclusionOnly)
{
    // With change tracking on, covrexi_mark_modified takes over completely: suppressModified is
    // not consulted here, and exclusionOnly matters only on this path.
    if (covrexi_change_tracking_on()) {
        covrexi_mark_modified(db, obj, exclusionOnly);
        return;
    }
    if (db->suppressModified)
        return;
    db->isModified = 1;
    db->summaryOutOfDate = 1;
}

int covrexi_attr_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t* value)
{
    // Turns the getter's status, where 0 is success, into 1 for found, so that callers can use the
    // call as a condition.
    return covrexi_attr_get_int_at(db, obj, coverindex, key, value) == 0 ? 1 : 0;
}

void covrexi_attr_set_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t value)
{
    covrexi_attr_store_int(db, obj, coverindex, key, value);
}

void covrexi_attr_remove(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    covrexi_attr_remove_key(db, obj, coverindex, key);
}

// ---------------------------------------------------------------------------------------
// item location
// ---------------------------------------------------------------------------------------

void* covrexi_locate_item(covrexT db, covrexScope* scope, int coverindex, uint64_t* coverType,
                          covrexScope** holder)
{
    // Outside in-memory mode there is no lookup: scope and coverindex are ignored and the current
    // item is the answer, or null when there is none.
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* d = db->currentItem;
        if (!d || !d->item)
            return nullptr;
        if (coverType)
            *coverType = d->type;
        if (holder)
            *holder = d->scope;
        return d->item;
    }
    covrexi_ensure_loaded(db);
    if (covrexi_is_du_type(scope->type)) {
        // A design unit with one instance hands the lookup to that instance, so holder then
        // receives the instance and not the unit. The count is needed beside the flag because
        // unbinding from two instances down to one does not set the flag.
        if (covrexScope* only =
                (scope->flags & COVREX_SCOPE_DU_ONE_INSTANCE) || covrexi_du_instance_count(scope) == 1
                    ? covrexi_next_instance(scope, nullptr)
                    : nullptr)
            scope = only;
    }
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, coverindex, &type);
    if (!item)
        return nullptr;
    covrexTemplates* t = covrexi_templates(db);
    // The slot is reused, so the next successful lookup overwrites what db->currentItem points to.
    // A failed lookup returns earlier and leaves the slot and the output arguments unchanged.
    t->lookup = covrexCurrentItem{type, item, coverindex, scope};
    db->currentItem = &t->lookup;
    if (coverType)
        *coverType = type;
    if (holder)
        *holder = scope;
    return item;
}

// ---------------------------------------------------------------------------------------
// old layouts
// ---------------------------------------------------------------------------------------

uint64_t covrexi_scope_type_from_old(uint64_t type)
{
    // Only the group and transition types have different old values; all others pass through, here
    // and in the reverse function.
    if (type == 0x80000000ull)
        return COVREX_GROUP;
    if (type == (1ull << 32))
        return COVREX_TRANSITION;
    return type;
}

uint64_t covrexi_scope_type_to_old(uint64_t type)
{
    if (type == COVREX_GROUP)
        return 0x80000000ull;
    if (type == COVREX_TRANSITION)
        return 1ull << 32;
    return type;
}

uint32_t covrexi_scope_flags_from_old(uint64_t type, uint32_t flags)
{
    // The pair table is chosen by current type values, so an old type must first go through
    // covrexi_scope_type_from_old. An old group type, 0x80000000, would otherwise miss the toggle
    // and group pair and get the 0x1000 one.
    BitPair pairs[4];
    return convert(flags, pairs, scopeFlagPairs(type, pairs), true);
}

uint32_t covrexi_scope_flags_to_old(uint64_t type, uint32_t flags)
{
    // Uses the same table in reverse and also expects the current type, so flags must be converted
    // with the type as it was before covrexi_scope_type_to_old.
    BitPair pairs[4];
    return convert(flags, pairs, scopeFlagPairs(type, pairs), false);
}

uint32_t covrexi_cover_flags_from_old(uint64_t coverType, uint32_t flags)
{
    BitPair pairs[16];
    return convert(flags, pairs, coverFlagPairs(coverType, pairs), true);
}

uint32_t covrexi_cover_flags_to_old(uint64_t coverType, uint32_t flags)
{
    BitPair pairs[16];
    return convert(flags, pairs, coverFlagPairs(coverType, pairs), false);
}

// ---------------------------------------------------------------------------------------
// design units and instances
// ---------------------------------------------------------------------------------------

void covrexi_bind_instance(covrexT db, covrexScope* inst, covrexScope* du)
{
    // Nothing here removes an earlier link, so an instance that is already bound must go through
    // covrexi_unbind_instance first. A null du just clears the reference.
    auto* is = static_cast<covrexInstanceScope*>(inst);
    is->du = du;
    if (!du)
        return;
    auto* d = static_cast<covrexDuScope*>(du);
    auto* list = static_cast<InstanceList*>(d->instances);
    if (!list) {
        list = static_cast<InstanceList*>(covrexi_alloc(db, sizeof(InstanceList)));
        d->instances = list;
    }
    // The next pointer, and the fields of a new list, are not set here, so this relies on
    // covrexi_alloc returning zeroed memory.
    auto* link = static_cast<InstanceLink*>(covrexi_alloc(db, sizeof(InstanceLink)));
    link->instance = inst;
    if (list->last)
        list->last->next = link;
    else
        list->first = link;
    list->last = link;
    ++list->count;
    // The flag must follow the count, because covrexi_locate_item trusts it before counting. The
    // second binding clears it again.
    if (list->count == 1)
        du->flags |= COVREX_SCOPE_DU_ONE_INSTANCE;
    else
        du->flags &= ~COVREX_SCOPE_DU_ONE_INSTANCE;
}

// Takes the instance out of its unit's list; the instance's du reference and the unit's flags are
// left as they are.
void covrexi_unbind_instance(covrexT db, covrexScope* inst)
{
    auto* is = static_cast<covrexInstanceScope*>(inst);
    covrexScope* du = is->du;
    if (!du || !covrexi_is_du_type(du->type))
        return;
    auto* d = static_cast<covrexDuScope*>(du);
    auto* list = static_cast<InstanceList*>(d->instances);
    if (!list)
        return;
    InstanceLink* prev = nullptr;
    for (InstanceLink* l = list->first; l; prev = l, l = l->next) {
        if (l->instance != inst)
            continue;
        if (prev)
            prev->next = l->next;
        else
            list->first = l->next;
        // When the only link goes, prev is null and both ends of the list become null.
        if (list->last == l)
            list->last = prev;
        // The cursor must not outlive its link. A walk that unbinds as it goes has to fetch the
        // next instance first, since covrexi_next_instance returns null for a previous instance no
        // longer in the list.
        if (list->cursor == l)
            list->cursor = nullptr;
        --list->count;
        covrexi_free_sized(db, l, sizeof(InstanceLink));
        break;
    }
    // An empty list is dropped, so a null instances pointer also stands for zero, and the next
    // binding builds a new list.
    if (list->count == 0) {
        covrexi_free_sized(db, list, sizeof(InstanceList));
        d->instances = nullptr;
    }
}

int covrexi_du_instance_count(const covrexScope* du)
{
    if (!du || !covrexi_is_du_type(du->type))
        return 0;
    InstanceList* list = instanceList(du);
    return list ? list->count : 0;
}

covrexScope* covrexi_next_instance(covrexScope* du, covrexScope* previous)
{
    if (!du || !covrexi_is_du_type(du->type))
        return nullptr;
    InstanceList* list = instanceList(du);
    if (!list)
        return nullptr;
    InstanceLink* l = nullptr;
    if (!previous) {
        // The cursor makes a plain walk constant time per step. With instances A, B and C, null
        // gives A, then A gives B through the cursor; asking for A again finds the cursor on B and
        // searches from the start, again giving B.
        l = list->first;
    } else if (list->cursor && list->cursor->instance == previous) {
        l = list->cursor->next;
    } else {
        InstanceLink* at = list->first;
        while (at && at->instance != previous)
            at = at->next;
        // An unknown previous instance gives null, which the caller cannot tell from the end of
        // the list.
        if (!at)
            return nullptr;
        l = at->next;
    }
    // There is one cursor per design unit, so interleaved walks move it for each other; they still
    // get the right order, only through the slower search.
    list->cursor = l;
    return l ? l->instance : nullptr;
}

covrexScope* covrexi_dummy_du(covrexT db)
{
    covrexTemplates* t = covrexi_templates(db);
    // A cached unit whose type is 0 has been removed and must not be reused; the name lookup and
    // then the creation below replace it.
    if (t->dummyDu && t->dummyDu->type != 0)
        return t->dummyDu;
    if (covrexScope* du = covrexi_lookup_du(db, "dummy_sc_du"))
        return t->dummyDu = du;
    covrexDuScope tmpl{};
    tmpl.type = COVREX_DU_MODULE;
    tmpl.name = const_cast<char*>("dummy_sc_du");
    tmpl.language = 11;
    tmpl.weight = -1;
    tmpl.fileIndex = -1;
    // Building a record may move the current scope, so it is put back and the caller does not
    // notice that a unit was created.
    covrexScope* saved = db->currentScope;
    t->dummyDu = covrexi_build_scope_record(db, &tmpl);
    db->currentScope = saved;
    return t->dummyDu;
}

int covrexi_set_alt_du(covrexT db, covrexScope* inst, const char* duName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_scope_ok(inst)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (!duName || !isInstanceType(inst->type))
        return 0;
    auto* is = static_cast<covrexInstanceScope*>(inst);
    // The slot's content depends on the mode: a scope pointer in memory, but the name itself when
    // streaming. That name is not copied here, so the caller's string must stay valid until it is
    // read back. Other modes leave the slot alone.
    if (db->mode == COVREX_MODE_IN_MEMORY)
        is->altDu = covrexi_lookup_du(db, duName);
    else if (db->mode == COVREX_MODE_WRITE_STREAM)
        // The stream writer reads the name back from the slot.
        is->altDu = reinterpret_cast<covrexScope*>(const_cast<char*>(duName));
    // Set in all modes, even when the lookup found no unit, so readers must also test the slot for
    // null, as covrexi_alt_du_name does.
    inst->flags |= COVREX_SCOPE_ALT_DU;
    return 0;
}

const char* covrexi_alt_du_name(covrexT db, covrexScope* inst)
{
    if (!inst || !isInstanceType(inst->type) || !(inst->flags & COVREX_SCOPE_ALT_DU))
        return nullptr;
    auto* is = static_cast<covrexInstanceScope*>(inst);
    if (!is->altDu)
        return nullptr;
    // The mode has to be tested before the slot is dereferenced, because in this mode it holds
    // characters and not a scope. Without a db the slot is taken as a scope.
    if (db && db->mode == COVREX_MODE_WRITE_STREAM)
        return reinterpret_cast<const char*>(is->altDu);
    return is->altDu->name;
}

const char* covrexi_intern_canon_name(covrexT db, const char* text)
{
    if (!text)
        return nullptr;
    if (!db->canonNames)
        db->canonNames = covrexi_name_table_new(1024);
    // A text already in the table returns the stored pointer, so repeated requests on a handle
    // share one copy.
    if (void* found = covrexi_name_table_find(db->canonNames, text))
        return static_cast<const char*>(found);
    char* copy = covrexi_strdup(db, text);
    // The copy serves as both key and value, so it has to live as long as the table.
    covrexi_name_table_add(db->canonNames, copy, copy);
    return copy;
}

covrexScope* covrexi_enclosing_scope(covrexT db, covrexScope* scope, uint64_t type)
{
    if (!covrexi_check_db_scope(db, scope))
        return nullptr;
    // The search starts with the scope itself, so a scope that already has the type is its own
    // answer. Types are compared as whole values, not as masks.
    for (covrexScope* s = scope; s; s = s->parent)
        if (s->type == type)
            return s;
    return nullptr;
}

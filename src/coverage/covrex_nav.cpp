// Navigation: child order, depth-first order, design units, instances, item walks, object
// kinds and types, names, UCIS iterators and handle properties.
#include "coverage/covrex_nav.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_util.h"
#include "types/cmd_tokens.h"

/// An iterator of the UCIS interface (carved from the database pool).
struct covrexIterator {
    // Each scan call refuses an iterator of another kind. ucis_FreeIterator also reads this field
    // for kinds 5 to 7, which are history iterators with their own release call, so they need
    // their kind at the same place.
    int32_t kind;            ///< 0 scopes, 1 cover items, 2 tagged objects, 4 object tags
    void* object;            ///< parent scope / tagged object / object whose tags are listed
    // Null before the first step, and null again once a scan has run out.
    covrexScope* lastScope;  ///< kind 0: the last scope returned
    int32_t index;           ///< kinds 1, 2, 4: cover index (-1 at start / the object)
    uint64_t mask;           ///< kinds 0, 1
    char* tag;               ///< kind 2: copy of the tag name (heap)
    uint16_t tagCount;       ///< kind 4: tags when the iterator was made
    uint16_t tagNext;        ///< kind 4: position of the next tag
    uint8_t started;         ///< kind 2: the first step was taken
};

namespace {

// How a parent keeps its children: None has nothing to walk, GeneralOnly has the single list at
// covrexChildren::first, and Indexed has chains by kind that are walked before that list.
enum class ChildForm { None, GeneralOnly, Indexed };

ChildForm childForm(uint64_t type)
{
    switch (type) {
    case COVREX_BLOCK:
    case COVREX_FORKJOIN:
    case COVREX_GENERIC:
    case COVREX_CLASS:
    case COVREX_COVERGROUP:
    case COVREX_COVERINSTANCE:
    case COVREX_COVERPOINT:
    case COVREX_CROSS:
    case COVREX_FSM:
    case COVREX_TESTPLAN:
    case COVREX_EXPR:
    case COVREX_COND: return ChildForm::GeneralOnly;
    case COVREX_INSTANCE:
    case COVREX_FUNCTION:
    case COVREX_GENERATE:
    case COVREX_PROGRAM:
    case COVREX_PACKAGE:
    case COVREX_TASK:
    case COVREX_INTERFACE:
    case COVREX_GROUP:
    case COVREX_CODE_CONTAINER: return ChildForm::Indexed;
    // Design-unit types are tested by a call because they are not listed as cases. A type that is
    // neither listed nor a design unit is treated as childless, even if scopes name it as their
    // parent.
    default: return covrexi_is_du_type(type) ? ChildForm::Indexed : ChildForm::None;
    }
}

/// The chains of the child index, in child order.
enum Chain { BRANCH_CHAIN, EXPR_CHAIN, COND_CHAIN, FSM_CHAIN, TOGGLE_INDEX, CHAINS };

bool chainVisited(int chain, uint64_t mask)
{
    // The entries stand in the order of the Chain enumerators, which index this table. Only the
    // low 32 bits of the mask are tested, so a mask with only high bits visits no chain and goes
    // straight to the general list.
    static const uint64_t bits[CHAINS] = {COVREX_BRANCH, COVREX_EXPR, COVREX_COND, COVREX_FSM, COVREX_TOGGLE};
    return (static_cast<uint32_t>(mask) & bits[chain]) != 0;
}

covrexScope* chainHead(covrexScope* parent, covrexKindLists* k, int chain)
{
    // The toggle index does not depend on the kind lists, so it is asked before the null check; a
    // parent without kind lists can still have toggles.
    if (chain == TOGGLE_INDEX)
        return covrexi_toggle_group_after(parent, nullptr);
    if (!k)
        return nullptr;
    switch (chain) {
    case BRANCH_CHAIN: return k->firstBranch;
    case EXPR_CHAIN: return k->firstExpr;
    case COND_CHAIN: return k->firstCond;
    default: return k->firstFsm;
    }
}

/// The chain of the child index that holds child, or CHAINS for the general list.
int chainOf(const covrexScope* parent, const covrexScope* child)
{
    switch (child->type) {
    case COVREX_BRANCH: return BRANCH_CHAIN;
    case COVREX_FSM: return FSM_CHAIN;
    case COVREX_TOGGLE:
    case COVREX_GROUP: return TOGGLE_INDEX;
    case COVREX_EXPR:
    case COVREX_COND:
        // Nested sub-expressions hang in the general list of their expression.
        if (parent->type == child->type)
            return CHAINS;
        return child->type == COVREX_EXPR ? EXPR_CHAIN : COND_CHAIN;
    default: return CHAINS;
    }
}

/// The first child of the visited chains from chain on; the general head after them.
covrexScope* firstFrom(covrexScope* parent, covrexChildren* ch, int chain, uint64_t mask)
{
    // Empty chains are passed over along with unvisited ones. With chain equal to CHAINS the loop
    // does not run and the general list's head is the answer.
    for (int c = chain; c < CHAINS; ++c) {
        if (!chainVisited(c, mask))
            continue;
        if (covrexScope* s = chainHead(parent, ch->kinds, c))
            return s;
    }
    return ch->first;
}

/// One step of the child order, type-0 entries included.
covrexScope* rawNextChild(covrexScope* parent, covrexScope* previous, uint64_t mask)
{
    ChildForm form = childForm(parent->type);
    covrexChildren* ch = form == ChildForm::None ? nullptr : covrexi_children_of(parent);
    if (!ch)
        return nullptr;
    if (!previous) {
        // The shortcut needs the mask to be exactly COVREX_COVERINSTANCE. With further bits set,
        // or with no instance linked there, the walk starts at the general list.
        if (parent->type == COVREX_COVERGROUP && mask == COVREX_COVERINSTANCE) {
            if (covrexScope* first = static_cast<covrexCovergroupScope*>(parent)->firstInstance)
                return first;
        }
        if (form == ChildForm::GeneralOnly)
            return ch->first;
        // Toggles and groups are reached only under the toggle bit: the walk from the
        // index goes on in index order, which a start there without that bit would not.
        return firstFrom(parent, ch, 0, mask);
    }
    // The position is worked out from previous alone, with no state kept between calls, so
    // previous must still be a linked child of this parent.
    int chain = form == ChildForm::Indexed ? chainOf(parent, previous) : CHAINS;
    // The general list comes last in child order, so its end is the end of the walk.
    if (chain == CHAINS)
        return previous->next;
    if (chain == TOGGLE_INDEX) {
        // A caller that drops the toggle bit while standing on a toggle or group goes on with the
        // general list.
        if (!chainVisited(TOGGLE_INDEX, mask))
            return ch->first;
        if (covrexScope* s = covrexi_toggle_group_after(parent, previous))
            return s;
        return ch->first;
    }
    // The link inside the chain is used up first. After the last branch with a mask of
    // COVREX_BRANCH | COVREX_FSM, the search resumes at chain 1, skips expressions and conditions,
    // and returns the first FSM, or the general head if there is none.
    if (previous->next)
        return previous->next;
    return firstFrom(parent, ch, chain + 1, mask);
}

covrexTemplates* templates(covrexT db) { return covrexi_templates(db); }

/// Reports 6810 naming the call outside mode 0 and runs the delayed read: true to go on.
bool needTree(covrexT db, const char* call)
{
    return covrexi_check_db(db) && covrexi_need_full_tree(db, call);
}

/// The history kind's code as the Covrex calls use it.
uint32_t historyCode(int32_t kind)
{
    // A kind not listed here gives 0.
    switch (kind) {
    case 1: return 0xdeaffeed;
    case 2: return 0xfeedbeef;
    case 4096: return 0xdeadbeef;
    case 0x2000: return 0xcafeaaaa;
    case 0x4000: return 0xcafebbbb;
    default: return 0;
    }
}

/// The further single-bit scope types that count as scopes without a name.
bool isUnnamedScopeType(uint64_t type)
{
    return type == 0x20000000 || type == 0x40000000 || type == 0x80000000 || type == (1ull << 32) ||
           type == (2ull << 32) || type == (4ull << 32) || type == (32ull << 32);
}

bool isScopeObject(const void* obj)
{
    // A type counts as a scope when covrexi_scope_type_name knows it or when it is one of the
    // listed nameless types; obj must point to readable memory, since its type field is read
    // directly.
    uint64_t type = static_cast<const covrexScope*>(obj)->type;
    return std::strcmp(covrexi_scope_type_name(type), "COVREX_UNKNOWN") != 0 || isUnnamedScopeType(type);
}

dstr* lineBuffer()
{
    // The initialiser of a function-local static runs once, so dstrInit is not repeated. All
    // callers share the one buffer, and a text taken from it lasts until the next use.
    static dstr* buffer = [] {
        static dstr s;
        dstrInit(&s);
        return &s;
    }();
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// steps
// ---------------------------------------------------------------------------------------

bool covrexi_history_kind_of(const void* obj, int32_t* kind)
{
    if (!obj)
        return false;
    int32_t words[2];
    // A history node is recognised by its first two 32-bit words: 7, then one of five kinds.
    // Copying the bytes avoids assuming the object's real type, but obj must have at least 8
    // readable bytes.
    std::memcpy(words, obj, sizeof words);
    if (words[0] != 7)
        return false;
    switch (words[1]) {
    case 1:
    case 2:
    case 4096:
    case 0x2000:
    case 0x4000:
        // kind may be null when the caller only asks whether obj is a history node.
        if (kind)
            *kind = words[1];
        return true;
    default: return false;
    }
}

covrexScope* covrexi_next_child(covrexT, covrexScope* parent, covrexScope* previous, uint64_t mask)
{
    if (!parent)
        return nullptr;
    covrexScope* s = rawNextChild(parent, previous, mask);
    // Entries of type 0 are stepped over but serve as the position for the next step, so they must
    // stay linked. Callers therefore never receive one.
    while (s && s->type == 0)
        s = rawNextChild(parent, s, mask);
    return s;
}

covrexScope* covrexi_next_top_scope(covrexT db, covrexScope* previous)
{
    if (!previous)
        return db->firstTop;
    // The list is searched for previous before its link is followed, so a scope that is not at top
    // level gives null rather than one of its siblings. This costs a pass over the list for each
    // step.
    for (covrexScope* s = db->firstTop; s; s = s->next)
        if (s == previous)
            return s->next;
    return nullptr;
}

covrexScope* covrexi_next_in_db_order(covrexT db, covrexScope* scope)
{
    if (!scope)
        return db->firstTop;
    // Children come before siblings, and the full mask makes the walk visit all chains of an
    // indexed parent.
    if (covrexScope* child = covrexi_next_child(db, scope, nullptr, ~0ull))
        return child;
    // Without children, the walk climbs until some ancestor has a next sibling. For A with
    // children B and C, followed by top scope D, the order is A, B, C, D: C has no sibling, so the
    // climb reaches A and moves on to D.
    for (covrexScope* node = scope; node;) {
        covrexScope* parent = node->parent;
        if (!parent)
            return covrexi_next_top_scope(db, node);
        if (covrexScope* next = covrexi_next_child(db, parent, node, ~0ull))
            return next;
        node = parent;
    }
    return nullptr;
}

covrexScope* covrexi_single_instance(covrexScope* du)
{
    if (!du || !covrexi_is_du_type(du->type))
        return nullptr;
    // The flag answers without counting; the count covers design units that have one instance but
    // lack the flag.
    if ((du->flags & COVREX_SCOPE_DU_ONE_INSTANCE) || covrexi_du_instance_count(du) == 1)
        return covrexi_next_instance(du, nullptr);
    return nullptr;
}

void* covrexi_load_current_item(covrexT db, covrexScope* scope, int index)
{
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, index, &type);
    if (!item)
        return nullptr;
    covrexTemplates* t = templates(db);
    // The record lives in the database's templates and is reused, so the next successful lookup
    // overwrites it. Code that needs an item for longer must keep its scope and index.
    t->lookup = covrexCurrentItem{type, item, index, scope};
    db->currentItem = &t->lookup;
    return item;
}

int covrexi_next_cover_index(covrexT db, covrexScope* scope, int index, int64_t mask)
{
    if (!scope)
        return -1;
    // All negative starts are reduced to -1, so that the first index tried is 0.
    if (index < 0)
        index = -1;
    int count = covrexi_scope_item_count(db, scope);
    for (int i = index + 1; i < count; ++i) {
        uint64_t type = 0;
        void* item = covrexi_find_cover_item(db, scope, i, &type);
        // The type is checked before the record is filled, so items that are passed over do not
        // become the current item.
        if (!item || !covrexi_cover_mask_has(mask, type))
            continue;
        covrexTemplates* t = templates(db);
        t->lookup = covrexCurrentItem{type, item, i, scope};
        db->currentItem = &t->lookup;
        return i;
    }
    // The implied bins of a sparse cross follow its stored ones while lookups reach them.
    if (covrexi_cover_mask_has(mask, COVREX_CVGBIN) &&
        covrexi_implied_bin_at(db, scope, index + 1 > count ? index + 1 : count))
        return index + 1 > count ? index + 1 : count;
    return -1;
}

// ---------------------------------------------------------------------------------------
// types and names
// ---------------------------------------------------------------------------------------

uint64_t covrexi_get_scope_type(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return 0;
    // The history test must come before the type field is read, since a history node is not a
    // covrexScope. Null, history nodes and type 0 all report 6800 and give 0.
    if (!obj || covrexi_history_kind_of(obj, nullptr) || static_cast<covrexScope*>(obj)->type == 0) {
        COVREX_REPORT(6800);
        return 0;
    }
    return static_cast<covrexScope*>(obj)->type;
}

uint64_t covrexi_get_object_type(covrexT db, covrexObjT obj)
{
    int32_t kind = 0;
    // History nodes answer their plain kind, for instance 1 for a test, whereas covrex_GetObjType
    // answers a widened 32-bit code for them.
    if (covrexi_history_kind_of(obj, &kind))
        return static_cast<uint64_t>(kind);
    return covrex_GetObjType(db, obj);
}

const char* covrexi_get_obj_name(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return nullptr;
    int32_t kind = 0;
    if (covrexi_history_kind_of(obj, &kind)) {
        // Only tests have a name here; other history kinds give null without a report.
        if (kind == 1)
            return covrexi_history_name(obj);
        return nullptr;
    }
    auto* scope = static_cast<covrexScope*>(obj);
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    // A design unit is named by its own name, other scopes by their full path.
    if (covrexi_is_du_type(scope->type))
        return scope->name;
    return covrexi_scope_path(db, scope);
}

int covrexi_get_current_cover(covrexT db, covrexScopeT* scope, int* coverindex)
{
    if (!covrexi_check_db(db))
        return -1;
    if (scope)
        *scope = db->currentScope;
    // Both outputs are optional. Having no current item is no failure: the index is then -1 and
    // the call still returns 0.
    if (coverindex)
        *coverindex = db->currentItem ? db->currentItem->coverindex : -1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// property checks
// ---------------------------------------------------------------------------------------

namespace {

bool isHistory(covrexT db, covrexObjT obj)
{
    return obj && (covrexi_history_kind_of(obj, nullptr) || covrex_ObjKind(db, obj) == 1);
}

bool isScope(covrexT db, covrexObjT obj)
{
    // A streamed cover item that is current has object kind 4, so it does not pass as a scope.
    return obj && !covrexi_history_kind_of(obj, nullptr) && covrex_ObjKind(db, obj) == 2;
}

}  // namespace

int covrexi_check_handle_property(covrexT db, covrexObjT obj, int property)
{
    if (!covrexi_check_db(db))
        return 0;
    // Properties 3 and 4 need a history node, 0 to 2 a scope. Other numbers are refused without a
    // report.
    if (property == 3 || property == 4) {
        if (!isHistory(db, obj)) {
            COVREX_REPORT(6803);
            return 0;
        }
        return 1;
    }
    if (property >= 0 && property <= 2) {
        if (!isScope(db, obj)) {
            COVREX_REPORT(6800);
            return 0;
        }
        return 1;
    }
    return 0;
}

int covrexi_check_int_property(covrexT db, covrexObjT obj, int coverindex, int code)
{
    if (!covrexi_check_db(db))
        return 0;
    if (code > 32 || code < 0)
        return 0;
    if (code <= 2)
        return 1;
    if (code == 3) {
        int k = covrex_ObjKind(db, obj);
        if (k == 2 || k == 1)
            return 1;
        COVREX_REPORT(6800);
        return 0;
    }
    // These codes concern one cover item, so a scope alone is not enough: the index must not be
    // negative. Failure is silent here.
    if (code == 16 || code == 17 || code == 18 || code == 23)
        return isScope(db, obj) && coverindex >= 0 ? 1 : 0;
    if (code == 19 || code == 20) {
        if (covrex_ObjKind(db, obj) == 1)
            return 1;
        COVREX_REPORT(6803);
        return 0;
    }
    // For code 21 a null object is accepted and skips the scope test below.
    if (code == 21 && !obj)
        return 1;
    if (isScope(db, obj))
        return 1;
    // Code 4 on something other than a scope is refused without a report, unlike the other codes
    // that reach this point.
    if (code != 4)
        COVREX_REPORT(6800);
    return 0;
}

int covrexi_check_string_property(covrexT db, covrexObjT obj, int code)
{
    // These codes are accepted before the handle is checked, so they pass even with a bad db.
    if (code == 5 || code == 6 || code == 7 || code == 8 || code == 9 || code == 26)
        return 1;
    if (!covrexi_check_db(db))
        return 0;
    if (code == 0 || code == 10 || code == 14)
        return 1;
    // Scope properties report 6800 and the history properties below report 6803. Code 11 and those
    // above 31 belong to no group and give 0 silently.
    if ((code >= 1 && code <= 4) || (code >= 23 && code <= 25) || code == 27) {
        if (covrex_ObjKind(db, obj) == 2)
            return 1;
        COVREX_REPORT(6800);
        return 0;
    }
    if (code == 12 || code == 13 || (code >= 15 && code <= 22) || (code >= 28 && code <= 31)) {
        if (covrex_ObjKind(db, obj) == 1)
            return 1;
        COVREX_REPORT(6803);
        return 0;
    }
    return 0;
}

int covrexi_check_real_property(covrexT db, covrexObjT obj, int, int code)
{
    if (!covrexi_check_db(db))
        return 0;
    if (code < 0 || code > 3)
        return 0;
    if (code <= 2) {
        if (isHistory(db, obj))
            return 1;
        COVREX_REPORT(6803);
        return 0;
    }
    auto* s = static_cast<covrexScope*>(obj);
    // isScope must stand first, because the cast alone proves nothing and the type is read right
    // after it. Accepted are a covergroup, or a scope with a 0xc000 type bit and no high type bits
    // directly below one.
    if (isScope(db, obj) &&
        (s->type == COVREX_COVERGROUP || ((s->type & 0xc000) && covrexi_type_high(s->type) == 0 &&
                                          s->parent && s->parent->type == COVREX_COVERGROUP)))
        return 1;
    COVREX_REPORT(6800);
    return 0;
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int covrex_ObjKind(covrexT db, covrexObjT obj)
{
    if (!obj)
        return 0;
    if (covrexi_history_kind_of(obj, nullptr))
        return 1;
    // The current item is compared by address before obj is read as a scope, since an item has no
    // scope type to read. The same item is no longer recognised once another becomes current.
    if (covrexi_handle_ok(db) && db->currentItem && db->currentItem->item == obj)
        return 4;
    return isScopeObject(obj) ? 2 : 0;
}

covrexScopeT covrex_NextSubScope(covrexT db, covrexScopeT parent, covrexScopeT previous, uint64_t mask)
{
    if (!needTree(db, "covrex_NextSubScope"))
        return nullptr;
    if (!parent || parent->type == 0) {
        // A null parent, or one of type 0, stands for the top level. The inner filter is still
        // needed, since top scopes of different types share one list.
        covrexScope* s = previous ? covrexi_next_top_scope(db, previous) : db->firstTop;
        for (; s; s = s->next)
            if (covrexi_mask_has(mask, s->type))
                return s;
        return nullptr;
    }
    // A design unit with a single instance is answered from that instance, so previous must be a
    // child of the instance and not of the design unit. Trend databases are exempt.
    if (covrexi_is_du_type(parent->type) && !covrexi_is_trend_db(db) &&
        ((parent->flags & COVREX_SCOPE_DU_ONE_INSTANCE) || covrexi_du_instance_count(parent) == 1)) {
        covrexScope* inst = covrex_NextInstOfDU(db, nullptr, parent);
        if (!inst)
            return nullptr;
        parent = inst;
        // Only the listed types are passed on from the instance, so a request for nested instances
        // finds nothing this way. COVREX_GROUP is added whenever toggles are wanted, and such
        // groups are then returned to the caller too.
        const uint64_t keep = COVREX_BRANCH | COVREX_EXPR | COVREX_COND | COVREX_FSM | COVREX_TOGGLE |
                              COVREX_GROUP | COVREX_COVERGROUP | COVREX_COVER | COVREX_ASSERT | COVREX_TASK |
                              COVREX_FUNCTION | COVREX_GENERATE | COVREX_BLOCK | COVREX_CLASS;
        uint64_t reduced = mask & keep;
        if (mask & COVREX_TOGGLE)
            reduced |= COVREX_GROUP;
        mask = reduced;
    }
    // The mask works twice: in the step it picks which chains are visited, and here it filters the
    // result, because the general list mixes types.
    for (covrexScope* s = covrexi_next_child(db, parent, previous, mask); s;
         s = covrexi_next_child(db, parent, s, mask))
        if (covrexi_mask_has(mask, s->type))
            return s;
    return nullptr;
}

covrexScopeT covrex_NextScopeInDB(covrexT db, covrexScopeT previous, uint64_t mask)
{
    if (!needTree(db, "covrex_NextScopeInDB"))
        return nullptr;
    // The walk visits each scope in depth-first order and only then filters, so children of a
    // scope outside the mask are still found.
    for (covrexScope* s = covrexi_next_in_db_order(db, previous); s; s = covrexi_next_in_db_order(db, s))
        if (covrexi_mask_has(mask, s->type))
            return s;
    return nullptr;
}

covrexScopeT covrex_NextPackage(covrexT db, covrexScopeT previous)
{
    if (!needTree(db, "covrex_NextPackage"))
        return nullptr;
    // The top list is read from its start on each call, and packages count only after previous has
    // been passed. A previous that is not in the list gives null.
    bool passed = previous == nullptr;
    for (covrexScope* s = db->firstTop; s; s = s->next) {
        if (!passed) {
            passed = s == previous;
            continue;
        }
        if (s->type == COVREX_PACKAGE)
            return s;
    }
    return nullptr;
}

covrexScopeT covrex_NextDU(covrexT db, covrexScopeT previous)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // Design units form their own chain through the same next link. Packages in that chain are
    // skipped here; covrex_NextPackage finds them among the top scopes.
    covrexScope* s = previous ? previous->next : db->firstDu;
    while (s && s->type == COVREX_PACKAGE)
        s = s->next;
    return s;
}

covrexScopeT covrex_NextInstOfDU(covrexT db, covrexScopeT previous, covrexScopeT du)
{
    if (!needTree(db, "covrex_NextInstOfDU"))
        return nullptr;
    if (!du || !covrexi_is_du_type(du->type)) {
        COVREX_REPORT(6801);
        return nullptr;
    }
    covrexScope* s = covrexi_next_instance(du, previous);
    // Instances of type 0 are stepped over, as in covrexi_next_child.
    while (s && s->type == 0)
        s = covrexi_next_instance(du, s);
    return s;
}

int covrex_NextCoverInScope(covrexT db, covrexScopeT scope, int* coverindex, int64_t mask)
{
    if (!needTree(db, "covrex_NextCoverInScope"))
        return 0;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return 0;
    }
    if (!coverindex)
        return 0;
    if (covrexi_is_du_type(scope->type)) {
        // The index then counts within the single instance, although the caller keeps passing the
        // design unit. Each call repeats this switch, so a loop stays consistent. With several
        // instances, the design unit's own items are searched.
        if ((scope->flags & COVREX_SCOPE_DU_ONE_INSTANCE) || covrexi_du_instance_count(scope) == 1) {
            scope = covrexi_next_instance(scope, nullptr);
            if (!scope)
                return 0;
        }
    }
    // *coverindex changes only on success, so it still holds the last item after the walk has
    // ended.
    int next = covrexi_next_cover_index(db, scope, *coverindex, mask);
    if (next < 0)
        return 0;
    *coverindex = next;
    return 1;
}

int covrex_NextCoverInDB(covrexT db, covrexScopeT* scope, int* coverindex, int64_t mask)
{
    if (!needTree(db, "covrex_NextCoverInDB"))
        return 0;
    if (!coverindex)
        return 0;
    covrexScope* s = nullptr;
    int index = *coverindex;
    // A negative index starts at the first scope of the database, whatever *scope holds. To go on,
    // the caller passes back both the scope and the index it received, and scope may then not be
    // null.
    if (index < 0) {
        index = -1;
        s = covrexi_next_in_db_order(db, nullptr);
    } else {
        if (!scope)
            return 0;
        s = *scope;
    }
    // Every following scope is tried until an item is found: an empty scope between two
    // scopes with items does not end the walk.
    while (s) {
        int next = covrexi_next_cover_index(db, s, index, mask);
        if (next >= 0) {
            *coverindex = next;
            if (scope)
                *scope = s;
            return 1;
        }
        s = covrexi_next_in_db_order(db, s);
        // Each further scope starts before its first item; keeping the old index would skip items
        // there.
        index = -1;
    }
    return 0;
}

covrexObjT covrex_NextTest(covrexT db, covrexObjT previous)
{
    if (!covrexi_check_db(db))
        return nullptr;
    int32_t kind = 0;
    // Other history kinds are refused too, so a walk over tests cannot be continued from a merge
    // or testplan node.
    if (previous && (!covrexi_history_kind_of(previous, &kind) || kind != 1)) {
        COVREX_REPORT(6803);
        return nullptr;
    }
    return covrexi_next_test(db, previous);
}

int covrex_NumTests(covrexT db)
{
    if (!covrexi_check_db(db))
        return -1;
    // Outside in-memory mode the number is known only after the tests have been read; before that
    // the answer is -1, which is distinct from an empty database.
    if (db->mode != COVREX_MODE_IN_MEMORY && !db->testsRead)
        return -1;
    return db->nextTestNumber;
}

int covrex_SearchTests(covrexT db, const char* pattern, covrexCBFuncT cb, void* userdata)
{
    if (!needTree(db, "covrex_SearchTests"))
        return -1;
    int matches = 0;
    // The walk goes on from t after the callback returns, so the callback must not free that test.
    for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t)) {
        const char* name = covrexi_history_name(t);
        // A null pattern matches nothing rather than everything. Names compare with case, and
        // matches are counted even without a callback.
        if (!pattern || !name || !hdl_glob_match_internal(pattern, name, 1))
            continue;
        ++matches;
        covrexCBDataT data{COVREX_REASON_TEST, db, t, -1};
        if (cb)
            cb(userdata, &data);
    }
    return matches;
}

uint64_t covrex_GetObjType(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return 0;
    if (!obj) {
        COVREX_REPORT(6825, 2, "covrex_GetObjType");
        return 0;
    }
    int32_t kind = 0;
    // The code is sign-extended from 32 bits: a test's 0xdeaffeed comes back as
    // 0xffffffffdeaffeed. Compare it with a constant widened the same way.
    if (covrexi_history_kind_of(obj, &kind))
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(historyCode(kind))));
    int k = covrex_ObjKind(db, obj);
    if (k == 4)
        return db->currentItem->type;
    if (k == 2)
        return static_cast<covrexScope*>(obj)->type;
    COVREX_REPORT(6825, 2, "covrex_GetObjType");
    return 0;
}

int covrex_ScopeIsUnderDU(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    return (scope->flags & COVREX_SCOPE_UNDER_DU) ? 1 : 0;
}

int covrex_ScopeIsUnderCoverInstance(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    covrexScope* parent = scope->parent;
    // A point, cross or transition counts only when the cover instance is its direct parent;
    // deeper nesting gives 0.
    if ((scope->type == COVREX_COVERPOINT || scope->type == COVREX_CROSS ||
         scope->type == COVREX_TRANSITION) &&
        parent && parent->type == COVREX_COVERINSTANCE)
        return 1;
    // A cover instance itself counts when one of the 0x30000 flags is set and it does not hang
    // directly below a covergroup.
    if (scope->type == COVREX_COVERINSTANCE && (scope->flags & 0x30000) &&
        (!parent || parent->type != COVREX_COVERGROUP))
        return 1;
    return 0;
}

const char* covrex_GetIthCrossedCvpName(covrexT db, covrexScopeT cross, int index)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!cross || cross->type != COVREX_CROSS) {
        COVREX_REPORT(6819);
        return nullptr;
    }
    auto* c = static_cast<covrexCrossScope*>(cross);
    if (index < 0 || index >= c->crossedCount || !c->crossedNames) {
        COVREX_REPORT(6825, 3, "covrex_GetIthCrossedCvpName");
        return nullptr;
    }
    if (!covrexi_is_read_streaming(db))
        return c->crossedNames[index];
    // Streaming reads keep the names either one per entry (the token form) or as one
    // block, one name per line; a first entry without a line feed is the former.
    if (!c->crossedNames[0] || !std::strchr(c->crossedNames[0], '\n'))
        return c->crossedNames[index];
    const char* p = c->crossedNames[0];
    // One line feed is passed per step. For the block "a", "b", "c" on three lines and index 1, p
    // ends at "b" and the text up to the next line feed is copied. A block with too few lines
    // makes p null.
    for (int i = 0; p && i < index; ++i) {
        p = std::strchr(p, '\n');
        if (p)
            ++p;
    }
    if (!p)
        return nullptr;
    const char* end = std::strchr(p, '\n');
    dstr* out = lineBuffer();
    // The shared buffer is cleared for each answer, so a caller comparing two names must copy the
    // first.
    dstrClear(out);
    dstrAppendN(out, p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    return dstrValue(out);
}

int ucis_GetIthCrossedCvp(covrexT db, covrexScopeT cross, int index, covrexScopeT* point)
{
    if (!needTree(db, "ucis_GetIthCrossedCvp"))
        return -1;
    if (!point) {
        COVREX_REPORT(6825, 4, "ucis_GetIthCrossedCvp");
        return -1;
    }
    if (!cross || cross->type != COVREX_CROSS) {
        COVREX_REPORT(6819);
        *point = nullptr;
        return -1;
    }
    auto* c = static_cast<covrexCrossScope*>(cross);
    if (index < 0 || index >= c->crossedCount || !c->crossedNames) {
        COVREX_REPORT(6825, 3, "ucis_GetIthCrossedCvp");
        return -1;
    }
    *point = covrex_MatchScopeByName(db, cross->parent, c->crossedNames[index]);
    // Success means that cross and index were valid; *point holds whatever the lookup by name
    // below the cross's parent gave.
    return 0;
}

const char* covrex_GetTransitionItemName(covrexT db, covrexScopeT transition)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!transition || transition->type != COVREX_TRANSITION)
        return nullptr;
    return static_cast<covrexTransitionScope*>(transition)->fileText1;
}

covrexScopeT covrex_GetTransitionItem(covrexT db, covrexScopeT transition)
{
    if (!needTree(db, "covrex_GetTransitionItem"))
        return nullptr;
    const char* name = covrex_GetTransitionItemName(db, transition);
    if (!name)
        return nullptr;
    // The name is looked up below the transition's own parent.
    return covrex_MatchScopeByName(db, transition->parent, name);
}

// ---------------------------------------------------------------------------------------
// iterators
// ---------------------------------------------------------------------------------------

namespace {

covrexIterator* newIterator(covrexT db, int kind, void* object)
{
    if (!covrexi_handle_ok(db))
        return nullptr;
    // The memory comes from the database's pool, so the iterator belongs to that database and must
    // be released through ucis_FreeIterator with the same handle.
    auto* it = static_cast<covrexIterator*>(covrexi_alloc(db, sizeof(covrexIterator)));
    *it = covrexIterator{};
    it->kind = kind;
    it->object = object;
    // Starting at -1 makes the first cover scan begin at item 0.
    it->index = -1;
    return it;
}

}  // namespace

covrexIteratorT ucis_ScopeIterate(covrexT db, covrexScopeT parent, uint64_t scopeMask)
{
    covrexIterator* it = newIterator(db, 0, parent);
    if (it)
        it->mask = scopeMask;
    return it;
}

covrexScopeT ucis_ScopeScan(covrexT db, covrexIteratorT it)
{
    if (!it || it->kind != 0)
        return nullptr;
    auto* parent = static_cast<covrexScope*>(it->object);
    // Without a parent and with a design-unit bit in the mask, design units come first. When they
    // run out, lastScope is null, which makes covrex_NextSubScope begin with the first top scope.
    // From then on lastScope is no design unit, so this branch is not entered again.
    if ((static_cast<uint32_t>(it->mask) & COVREX_MASK_DU) && !parent &&
        (!it->lastScope || covrexi_is_du_type(it->lastScope->type))) {
        it->lastScope = covrex_NextDU(db, it->lastScope);
        if (it->lastScope)
            return it->lastScope;
    }
    // At the end lastScope becomes null, the same state as at the start, so a further call begins
    // the scan anew.
    it->lastScope = covrex_NextSubScope(db, parent, it->lastScope, it->mask);
    return it->lastScope;
}

covrexIteratorT ucis_CoverIterate(covrexT db, covrexScopeT parent, uint64_t coverMask)
{
    covrexIterator* it = newIterator(db, 1, parent);
    if (it)
        it->mask = coverMask;
    return it;
}

int ucis_CoverScan(covrexT db, covrexIteratorT it)
{
    if (!it || it->kind != 1)
        return -1;
    // A local copy is advanced and stored back only on success.
    int index = it->index;
    if (!covrex_NextCoverInScope(db, static_cast<covrexScope*>(it->object), &index,
                                 static_cast<int64_t>(it->mask)))
        return -1;
    it->index = index;
    return index;
}

covrexIteratorT ucis_TaggedObjIterate(covrexT db, const char* tagName)
{
    if (!tagName || !*tagName)
        return nullptr;
    covrexIterator* it = newIterator(db, 2, nullptr);
    // The iterator keeps its own copy, since the tag is first used at the first scan, when the
    // caller's text may be gone.
    if (it)
        it->tag = strdup(tagName);
    return it;
}

covrexObjT ucis_TaggedObjScan(covrexT db, covrexIteratorT it, int* coverindex)
{
    if (!it || it->kind != 2 || !covrexi_check_db(db))
        return nullptr;
    covrexObjT obj = nullptr;
    int index = -1;
    int found = 0;
    // The first step opens the search and later ones continue it. The position is held by the
    // database and not by this iterator, so two tagged scans on one database must not be
    // interleaved.
    if (!it->started) {
        it->started = 1;
        found = covrexi_begin_tagged_with_index(db, it->tag, &obj, &index);
    } else {
        found = covrexi_next_tagged_with_index(db, &obj, &index);
    }
    if (!found) {
        obj = nullptr;
        index = -1;
    } else if (covrex_ObjKind(db, obj) == 4) {
        // The streamed cover item stands for itself only while it is current: the scan
        // answers its scope and index.
        obj = db->currentScope;
        index = db->currentItem->coverindex;
    }
    it->object = obj;
    it->index = index;
    if (coverindex)
        *coverindex = index;
    return obj;
}

covrexIteratorT ucis_ObjectTagsIterate(covrexT db, covrexObjT obj, int coverindex)
{
    covrexIterator* it = newIterator(db, 4, obj);
    if (!it)
        return nullptr;
    it->index = coverindex;
    int n = covrexi_obj_num_tags(db, obj, coverindex);
    // The count is fixed here and limited to what 16 bits hold: 70000 tags are listed as 65535,
    // and an error result counts as none. Tags added later do not lengthen the scan.
    it->tagCount = static_cast<uint16_t>(n > 0 ? (n > 0xffff ? 0xffff : n) : 0);
    return it;
}

const char* ucis_ObjectTagsScan(covrexT db, covrexIteratorT it)
{
    if (!it || it->kind != 4 || it->tagNext >= it->tagCount)
        return nullptr;
    const char* text = nullptr;
    // The position advances before the read, so a tag that cannot be read is not tried again. Null
    // can thus mean a failed read as well as the end.
    int i = it->tagNext++;
    if (covrexi_obj_ith_tag(db, it->object, it->index, i, &text) != 0)
        return nullptr;
    return text;
}

void ucis_FreeIterator(covrexT db, covrexIteratorT it)
{
    if (!it || !covrexi_handle_ok(db))
        return;
    // This test comes first because such iterators are not covrexIterator records, and neither tag
    // nor the size used below would fit them.
    if (it->kind >= 5 && it->kind <= 7) {  // history walks
        covrexi_free_history_iterator(db, it);
        return;
    }
    // Only tagged scans set this copy; for the other kinds it is null, which free accepts.
    std::free(it->tag);
    covrexi_free_sized(db, it, sizeof(covrexIterator));
}

// ---------------------------------------------------------------------------------------
// handle properties
// ---------------------------------------------------------------------------------------

covrexObjT ucis_GetHandleProperty(covrexT db, covrexObjT obj, int property)
{
    // The check guarantees a scope for properties 0 to 2 and a history node for 3 and 4. The cast
    // below is therefore only dereferenced in the first three cases.
    if (!covrexi_check_handle_property(db, obj, property))
        return nullptr;
    auto* s = static_cast<covrexScope*>(obj);
    switch (property) {
    case 0: return s->parent;
    case 1:
        while (s->parent)
            s = s->parent;
        return s;
    case 2:
        // A cover instance answers its parent instead of a design unit.
        if (s->type == COVREX_COVERINSTANCE)
            return s->parent;
        return covrexi_scope_design_unit(db, s);
    case 3: return ucis_GetHistoryNodeParent(db, obj);
    case 4: return covrex_HistoryRoot(db);
    default: return nullptr;
    }
}

int ucis_SetHandleProperty(covrexT db, covrexObjT obj, int property, covrexObjT value)
{
    if (!covrexi_check_handle_property(db, obj, property))
        return -1;
    auto* s = static_cast<covrexScope*>(obj);
    // Only the parent and the design unit can be set. Properties 1, 3 and 4 can pass the check
    // above but end in -1.
    switch (property) {
    case 0: {
        // The scope leaves its old parent first (it has one chain link); when the new
        // parent refuses it, it goes back where it was.
        covrexScope* old = s->parent;
        covrexi_detach_child(db, old, s);
        if (covrexi_attach_child(db, static_cast<covrexScope*>(value), s) == 0)
            return 0;
        covrexi_attach_child(db, old, s);
        return -1;
    }
    case 2: return covrex_InstanceSetDU(db, s, static_cast<covrexScope*>(value));
    default: return -1;
    }
}

covrexFileHandleT* ucis_CreateFileHandle(covrexT db, const char* fileName, const char* workDir)
{
    // One record serves all calls and all databases, so the caller must copy the handle before
    // asking for another and must not free the pointer.
    static covrexFileHandleT record;
    if (!covrexi_check_db(db))
        return nullptr;
    if (covrexi_file_handle_by_name(db, &record, nullptr, fileName, workDir) != 0)
        return nullptr;
    return &record;
}

}  // extern "C"

// Scope and cover-item matching.
#include "coverage/covrex_match.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"

namespace {

// The common gate of the public matches: the handle must be valid and the whole scope tree
// available, and call names the function for the message. The matches walk parent and sibling
// links, so they test this before anything else.
bool needTree(covrexT db, const char* call)
{
    return covrexi_check_db(db) && covrexi_need_full_tree(db, call);
}

// A scope of type 0 never matches, whatever its name.
bool nameEqual(const covrexScope* s, const char* name)
{
    return s->type != 0 && covrexi_compare_scope_name(s, name) == 0;
}

/// Parents whose children are looked up by name through their chains and indexes.
bool isLookupParent(uint64_t type)
{
    switch (type) {
    case COVREX_EXPR:
    case COVREX_COND:
    case COVREX_INSTANCE:
    case COVREX_BLOCK:
    case COVREX_FUNCTION:
    case COVREX_FORKJOIN:
    case COVREX_GENERATE:
    case COVREX_GENERIC:
    case COVREX_CLASS:
    case COVREX_COVERINSTANCE:
    case COVREX_PROGRAM:
    case COVREX_PACKAGE:
    case COVREX_TASK:
    case COVREX_INTERFACE:
    case COVREX_FSM:
    case COVREX_TESTPLAN:
    case COVREX_CODE_CONTAINER:
    case COVREX_GROUP: return true;
    default: return covrexi_is_du_type(type) != 0;
    }
}

// Expression and condition parents get no remembered child from the matches here; for them each
// lookup takes the full search.
bool remembers(const covrexScope* parent)
{
    return parent->type != COVREX_EXPR && parent->type != COVREX_COND;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

/// True when a lookup by name alone reaches child: toggles, groups and the general list
/// always, the branch, condition and expression chains only for their name prefixes.
bool reachableByName(const covrexScope* parent, const covrexScope* child, const char* name)
{
    // Keeps the shortcut in line with the full search by name: a remembered condition under an
    // instance answers to "cond#..." only, while one nested in another condition answers to its
    // plain name. An FSM needs a typed lookup.
    switch (child->type) {
    case COVREX_BRANCH: return startsWith(name, "branch#");
    case COVREX_FSM: return false;
    case COVREX_COND: return parent->type == COVREX_COND || startsWith(name, "cond#");
    case COVREX_EXPR: return parent->type == COVREX_EXPR || startsWith(name, "expr#");
    default: return true;
    }
}

/// The child after the remembered match (or the match itself) when it fits: the common
/// case of a walk in creation order costs one comparison.
covrexScope* tryRemembered(covrexScope* parent, covrexChildren* ch, const char* name, uint64_t type)
{
    covrexScope* t = ch->touched;
    if (!t)
        return nullptr;
    // The next sibling is tried before the match itself, so a caller that asks for children in
    // list order hits at once. The parent check rejects a scope that no longer belongs here. With
    // a type given, it must be equal; without one, the name must be able to reach the scope.
    for (covrexScope* s : {t->next, t})
        if (s && s->parent == parent && (type ? s->type == type : reachableByName(parent, s, name)) &&
            nameEqual(s, name))
            return s;
    return nullptr;
}

covrexScope* classByAttr(covrexT db, covrexChildren* ch, const char* name)
{
    // The fallback for classes asked for by the text of their "#CLASSTYPE#" attribute instead of
    // their scope name. It walks the whole list and the first class with that text wins, so it
    // runs only after the name searches have failed.
    for (covrexScope* s = ch->first; s; s = s->next) {
        if (s->type != COVREX_CLASS)
            continue;
        const char* text = covrexi_obj_attr_string(db, s, "#CLASSTYPE#");
        if (text && std::strcmp(text, name) == 0)
            return s;
    }
    return nullptr;
}

covrexScope* findInChain(covrexScope* first, const char* name)
{
    for (covrexScope* s = first; s; s = s->next)
        if (nameEqual(s, name))
            return s;
    return nullptr;
}

/// The general list by name: the indexes that hold its children, then the list itself
/// for what no index holds (nested sub-expressions).
covrexScope* findInGeneral(covrexT db, covrexScope* parent, covrexChildren* ch, const char* name)
{
    // Toggles and groups are turned away here and below because covrexi_find_child_by_name has
    // already looked for them under their own types.
    for (uint64_t type : {COVREX_INSTANCE, COVREX_GENERATE})
        if (covrexScope* s = covrexi_lookup_child(db, parent, name, type))
            if (s->type != COVREX_TOGGLE && s->type != COVREX_GROUP)
                return s;
    // The lookup with type 0 can also return kinds that a bare name must not reach, such as an FSM
    // or a branch, so the same limits as in reachableByName are applied to its result. A refused
    // result does not end the search; the list walk below still runs.
    if (ch->nameTypeIndex || ch->nameIndex || ch->generateIndex) {
        // The (name, type) index holds every other general child under its type; a scan of
        // its entries with this name is a lookup with the type left open.
        if (covrexScope* s = covrexi_lookup_child(db, parent, name, 0))
            if (s->type != COVREX_TOGGLE && s->type != COVREX_GROUP && s->type != COVREX_BRANCH &&
                s->type != COVREX_FSM && !(s->type == COVREX_EXPR && parent->type != COVREX_EXPR) &&
                !(s->type == COVREX_COND && parent->type != COVREX_COND))
                return s;
    }
    return findInChain(ch->first, name);
}

}  // namespace

// Groups count although their bits may not say so. For other types the high word must be 0 and the
// low word must have a container bit and no leaf bit. covrex_MatchCoverInScope and both source
// matches use this to decide whether a scope can hold statements.
bool covrexi_holds_code_coverage(uint64_t type)
{
    if (type == COVREX_GROUP)
        return true;
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_CONTAINER) &&
           !(covrexi_type_low(type) & COVREX_MASK_LEAF);
}

// Tries the cheapest way first: the remembered child, then the index lookup for this type, then
// for classes the attribute text. A hit is remembered for the next call; a miss leaves the old
// memory in place.
covrexScope* covrexi_find_child(covrexT db, covrexScope* parent, const char* name, uint64_t type)
{
    if (type == 0)
        return covrexi_find_child_by_name(db, parent, name);
    covrexChildren* ch = covrexi_children_of(parent);
    if (!ch || !name)
        return nullptr;
    covrexScope* found = tryRemembered(parent, ch, name, type);
    if (!found)
        found = covrexi_lookup_child(db, parent, name, type);
    if (!found && type == COVREX_CLASS)
        found = classByAttr(db, ch, name);
    if (found && remembers(parent))
        ch->touched = found;
    return found;
}

// The order of the steps settles which child wins when several share a name: the remembered one,
// then a toggle, a group, a prefixed branch, condition or expression, the general list, and last a
// class by its attribute. With a toggle "a" and an instance "a", a first lookup of "a" gives the
// toggle.
covrexScope* covrexi_find_child_by_name(covrexT db, covrexScope* parent, const char* name)
{
    covrexChildren* ch = covrexi_children_of(parent);
    if (!ch || !name)
        return nullptr;
    covrexScope* found = tryRemembered(parent, ch, name, 0);
    if (!found)
        found = covrexi_lookup_child(db, parent, name, COVREX_TOGGLE);
    if (!found)
        found = covrexi_lookup_child(db, parent, name, COVREX_GROUP);
    // Only the chain that fits the prefix is walked. If "cond#3" is not in the condition chain,
    // found stays NULL and the general search still gets its turn.
    if (!found && ch->kinds) {
        if (startsWith(name, "branch#"))
            found = findInChain(ch->kinds->firstBranch, name);
        else if (startsWith(name, "cond#"))
            found = findInChain(ch->kinds->firstCond, name);
        else if (startsWith(name, "expr#"))
            found = findInChain(ch->kinds->firstExpr, name);
    }
    if (!found)
        found = findInGeneral(db, parent, ch, name);
    if (!found)
        found = classByAttr(db, ch, name);
    if (found && remembers(parent))
        ch->touched = found;
    return found;
}

namespace {

/// Step 3 of the name matches: the parent's kind decides; typed lookups pass type.
covrexScope* matchUnder(covrexT db, covrexScope* parent, const char* name, uint64_t type, bool typed)
{
    // A type whose low word is all ones is refused before any of its children are looked at.
    if (covrexi_type_low(parent->type) == 0xffffffffu) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    // Covergroup children are found through the remembered child or the instance index, by name
    // only; type is not compared here even for a typed match. Without an index only the remembered
    // child and its next sibling can be found.
    if (parent->type == COVREX_COVERGROUP) {
        auto* cg = static_cast<covrexCovergroupScope*>(parent);
        covrexChildren* ch = covrexi_children_of(parent);
        if (covrexScope* s = tryRemembered(parent, ch, name, 0)) {
            ch->touched = s;
            return s;
        }
        covrexScope* s =
            cg->instanceIndex ? static_cast<covrexScope*>(RBfind(cg->instanceIndex, name)) : nullptr;
        if (s)
            ch->touched = s;
        return s;
    }
    if (isLookupParent(parent->type))
        return typed ? covrexi_find_child(db, parent, name, type)
                     : covrexi_find_child_by_name(db, parent, name);
    // A typed match under a coverpoint or cross for a type with one of the three lowest high-word
    // bits is a plain miss without a message. Other requests under these parents, and under kinds
    // not handled above, report 6817.
    if (typed && (parent->type == COVREX_COVERPOINT || parent->type == COVREX_CROSS) &&
        (covrexi_type_high(type) & 7))
        return nullptr;
    COVREX_REPORT(6817, covrexi_scope_type_name(parent->type));
    return nullptr;
}

bool attrEqual(const covrexAttrValueT* a, const covrexAttrValueT* b)
{
    // Values of different types are unequal even when the numbers agree: an int 5 does not match
    // an int64 5.
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case COVREX_ATTR_INT: return a->u.ivalue == b->u.ivalue;
    case COVREX_ATTR_FLOAT: return a->u.fvalue == b->u.fvalue;
    case COVREX_ATTR_DOUBLE: return a->u.dvalue == b->u.dvalue;
    // Two NULL strings do not match each other; both must be set before strcmp may run.
    case COVREX_ATTR_STRING: return a->u.svalue && b->u.svalue && std::strcmp(a->u.svalue, b->u.svalue) == 0;
    case COVREX_ATTR_INT64: return a->u.i64value == b->u.i64value;
    default: return false;
    }
}

/// A source position compare of a full scope record.
bool scopeAt(covrexT db, covrexScope* s, const covrexSourceInfoT* src, bool stmtFlag)
{
    auto* f = covrexi_full(s);
    // Lines are compared by their low 24 bits. A scope without a full record has no position and
    // cannot match.
    if (!f || f->fileIndex != src->filehandle.fileindex || covrexi_scope_line(f) != (src->line & 0xffffff))
        return false;
    // Without stmtFlag, src->token is a column-like token compared in 16 bits. With it, the same
    // member carries the statement number, which is compared against the attribute below.
    if (!stmtFlag)
        return f->token == static_cast<uint16_t>(src->token);
    if (covrexi_type_high(s->type) != 0)
        return false;
    if (s->type != COVREX_BRANCH && s->type != COVREX_EXPR && s->type != COVREX_COND && s->type != COVREX_FSM)
        return false;
    // The scope records keep no statement number of their own: it is the "#SINDEX#"
    // attribute when the attribute part has one, else none (-1).
    int64_t number = -1;
    // The lookup's own result decides, so number is set back to -1 when the attribute is missing,
    // whatever the call left in it.
    if (!covrexi_attr_int(db, s, -1, "#SINDEX#", &number))
        number = -1;
    return number == src->token;
}

covrexScope* searchChain(covrexT db, covrexScope* from, const covrexSourceInfoT* src, bool flag)
{
    // Starts at from itself, so passing the remembered scope can find the same one again. Scopes
    // before from are not seen, which is why the caller starts again at the head.
    for (covrexScope* s = from; s; s = s->next)
        if (s->type != 0 && scopeAt(db, s, src, flag))
            return s;
    return nullptr;
}

/// Loads the current-item slot with an item found by a match.
int loadSlot(covrexT db, covrexScope* scope, void* item, int index, uint64_t type)
{
    // Each database has one such slot and db->currentItem points into it, so the next match
    // overwrites the item found by this one. The index is handed back so that a match can end with
    // this call.
    covrexTemplates* t = covrexi_templates(db);
    t->lookup = covrexCurrentItem{type, item, index, scope};
    db->currentItem = &t->lookup;
    return index;
}

// Turns a bin name into the cover type that the item walk reports. An unknown name gives 0, which
// the caller must test for, since 0 is not a kind.
uint32_t assertKindOf(const char* name)
{
    static const struct {
        const char* name;
        uint32_t kind;
    } table[] = {{"failbin", 0x4},           {"passbin", 0x400},      {"vacuousbin", 0x8000},
                 {"disabledbin", 0x10000},   {"attemptbin", 0x20000}, {"activebin", 0x40000},
                 {"peakactivebin", 0x400000}};
    for (const auto& e : table)
        if (std::strcmp(name, e.name) == 0)
            return e.kind;
    return 0;
}

// The values are compared whole with a branch bin's kindBits, so each name stands for exactly one
// value; 0 means the name is unknown.
uint16_t branchKindOf(const char* name)
{
    static const struct {
        const char* name;
        uint16_t kind;
    } table[] = {{"true_branch", 1},
                 {"if_branch", 16},
                 {"false_branch", 2},
                 {"else_branch", 4},
                 {"all_false_branch", 8}};
    for (const auto& e : table)
        if (std::strcmp(name, e.name) == 0)
            return e.kind;
    return 0;
}

// Bins 0 and 1 answer to two names each: "toggle_low" and "toggle_h_l" both give 0, "toggle_high"
// and "toggle_l_h" both give 1.
int sixBinOf(const char* name)
{
    static const struct {
        const char* name;
        int bin;
    } table[] = {{"toggle_low", 0}, {"toggle_h_l", 0}, {"toggle_high", 1}, {"toggle_l_h", 1},
                 {"toggle_l_z", 2}, {"toggle_z_l", 3}, {"toggle_h_z", 4},  {"toggle_z_h", 5}};
    for (const auto& e : table)
        if (std::strcmp(name, e.name) == 0)
            return e.bin;
    return -1;
}

/// Walks the items of scope; fn(item, index, coverType) answers true to stop. The last
/// stop wins when all is set.
template <typename Fn>
int walkItems(covrexT db, covrexScope* scope, bool last, Fn fn, void** itemOut, uint64_t* typeOut)
{
    // The cursor supplies the index and cover type of each item. itemOut and typeOut are written
    // only on a hit, so the caller's values stay as they were when -1 is returned.
    covrexItemCursor c;
    covrexi_item_cursor_init(&c, scope);
    int found = -1;
    while (void* item = covrexi_next_cover_item(db, &c)) {
        if (!fn(item, c.index, c.coverType))
            continue;
        found = c.index;
        *itemOut = item;
        *typeOut = c.coverType;
        if (!last)
            break;
    }
    return found;
}

// bins must not be NULL; the callers pass the list of a coverpoint, cross or transition. Bins
// without a name are passed over.
int matchCvgBin(covrexT db, covrexScope* scope, covrexBinList* bins, const char* name)
{
    // The bin after the last found and the one after that come first.
    auto* last = static_cast<covrexCvgBin*>(bins->lastMatched);
    covrexCvgBin* hit = nullptr;
    if (last) {
        // After a hit on bin 4, bins 5 and 6 are compared first, so a walk in order, even one that
        // skips a bin, needs no search. Bin 4 itself is found through the index or the list.
        auto* a = static_cast<covrexCvgBin*>(last->next);
        auto* b = a ? static_cast<covrexCvgBin*>(a->next) : nullptr;
        for (covrexCvgBin* c : {a, b})
            if (c && c->name && std::strcmp(c->name, name) == 0) {
                hit = c;
                break;
            }
    }
    if (!hit && bins->nameIndex)
        hit = static_cast<covrexCvgBin*>(RBfind(bins->nameIndex, name));
    // The list is walked only when there is no index. When there is one, its miss is final.
    if (!hit && !bins->nameIndex)
        for (auto* c = static_cast<covrexCvgBin*>(bins->first); c; c = static_cast<covrexCvgBin*>(c->next))
            if (c->name && std::strcmp(c->name, name) == 0) {
                hit = c;
                break;
            }
    if (!hit)
        return -1;
    // Moves the starting point for the next call; a miss returns before this and keeps the old
    // one.
    bins->lastMatched = hit;
    uint64_t type = scope->type == COVREX_GENERIC ? 0 : covrexi_map_old_cover_flags(hit->kind);
    return loadSlot(db, scope, hit, hit->itemIndex, type);
}

// The bins member sits in a different record for each kind, so the type must be checked before the
// cast.
covrexBinList* binsOf(covrexScope* s)
{
    switch (s->type) {
    case COVREX_COVERPOINT: return &static_cast<covrexCoverpointScope*>(s)->bins;
    case COVREX_CROSS: return &static_cast<covrexCrossScope*>(s)->bins;
    case COVREX_TRANSITION: return &static_cast<covrexTransitionScope*>(s)->bins;
    default: return nullptr;
    }
}

// Finds a statement by a made-up name that holds its line and number. A hit also moves the
// statement cursor that covrex_MatchCoverBySrcInfo starts from.
int matchStmtName(covrexT db, covrexScope* scope, const char* name)
{
    int line = 0, number = 0;
    int n = std::sscanf(name, "#stmt#%d#%d#", &line, &number);
    if (n < 1)
        return -1;
    if (n == 1)
        number = 0;
    covrexChildren* ch = covrexi_children_of(scope);
    covrexKindLists* k = ch ? ch->kinds : nullptr;
    if (!k)
        return -1;
    // Counts along the chain from its head, so it is the item index the caller gets back.
    int index = 0;
    for (auto* b = static_cast<covrexStmtBin*>(k->firstStmt); b;
         b = static_cast<covrexStmtBin*>(b->next), ++index) {
        if ((b->src.line & 0xffffff) == (line & 0xffffff) && b->stmtNumber == number) {
            // The bin and its index are stored together; the source match counts on from this
            // index and would return wrong ones if only one of them moved.
            k->stmtCursor = b;
            k->stmtCursorIndex = index;
            return loadSlot(db, scope, b, index, COVREX_STMTBIN);
        }
    }
    return -1;
}

}  // namespace

extern "C" {

covrexScopeT covrex_MatchScopeByName(covrexT db, covrexScopeT parent, const char* name)
{
    if (!needTree(db, "covrex_MatchScopeByName"))
        return nullptr;
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_MatchScopeByName");
        return nullptr;
    }
    if (!parent) {
        // With no parent the search runs over the top-level scopes, one by one in list order, and
        // the first with the name wins.
        for (covrexScope* s = db->firstTop; s; s = s->next)
            if (nameEqual(s, name))
                return s;
        return nullptr;
    }
    return matchUnder(db, parent, name, 0, false);
}

covrexScopeT covrex_MatchScopeByNameAndType(covrexT db, covrexScopeT parent, const char* name, uint64_t type)
{
    if (!needTree(db, "covrex_MatchScopeByNameAndType"))
        return nullptr;
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_MatchScopeByNameAndType");
        return nullptr;
    }
    // Type 0 would mean any type to covrexi_find_child, so it is refused here;
    // covrex_MatchScopeByName is the call for that.
    if (type == 0) {
        COVREX_REPORT(6825, 4, "covrex_MatchScopeByNameAndType");
        return nullptr;
    }
    if (!parent) {
        // At the top level type is a mask and may name several kinds at once.
        for (covrexScope* s = db->firstTop; s; s = s->next)
            if (covrexi_mask_has(type, s->type) && nameEqual(s, name))
                return s;
        return nullptr;
    }
    return matchUnder(db, parent, name, type, true);
}

covrexScopeT covrex_MatchScopeByNameTypeAndAttr(covrexT db, covrexScopeT parent, const char* name,
                                                uint64_t mask, const char* key, const covrexAttrValueT* value)
{
    if (!needTree(db, "covrex_MatchScopeByNameTypeAndAttr"))
        return nullptr;
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_MatchScopeByNameTypeAndAttr");
        return nullptr;
    }
    // Walks the children the mask allows, passing the last one back in to get the next. A child
    // with the right name but the wrong attribute does not end the walk, so scopes that share a
    // name can be told apart by key and value.
    for (covrexScope* s = covrex_NextSubScope(db, parent, nullptr, mask); s;
         s = covrex_NextSubScope(db, parent, s, mask)) {
        if (!nameEqual(s, name))
            continue;
        // Without a key or a value the name alone decides, and the first child that has it wins.
        if (!key || !value)
            return s;
        const covrexAttrValueT* have = covrexi_attr_match(db, s, -1, key);
        if (have && attrEqual(have, value))
            return s;
    }
    return nullptr;
}

covrexScopeT covrex_MatchScopeBySrcInfo(covrexT db, covrexScopeT parent, const covrexSourceInfoT* src,
                                        uint32_t maskLow, uint32_t maskHigh, int useStmtNumber)
{
    if (!needTree(db, "covrex_MatchScopeBySrcInfo"))
        return nullptr;
    // The arguments are checked in the order mask, source position, parent, and the number in
    // message 6825 is the position of the argument refused.
    if (maskLow == 0 && maskHigh == 0) {
        COVREX_REPORT(6825, 4, "covrex_MatchScopeBySrcInfo");
        return nullptr;
    }
    if (!src) {
        COVREX_REPORT(6825, 3, "covrex_MatchScopeBySrcInfo");
        return nullptr;
    }
    if (!covrexi_scope_ok(parent)) {
        COVREX_REPORT(6825, 2, "covrex_MatchScopeBySrcInfo");
        return nullptr;
    }
    if (!covrexi_holds_code_coverage(parent->type)) {
        COVREX_REPORT(6817, covrexi_scope_type_name(parent->type));
        return nullptr;
    }
    covrexChildren* ch = covrexi_children_of(parent);
    // Branches, conditions and expressions hang on the kind lists, so a parent without these has
    // nothing to find.
    covrexKindLists* k = ch ? ch->kinds : nullptr;
    if (!k)
        return nullptr;
    uint64_t mask = (static_cast<uint64_t>(maskHigh) << 32) | maskLow;
    bool flag = useStmtNumber != 0;
    covrexScope* found = nullptr;
    // A caller that goes through the source in order finds the next scope close behind the last.
    // The remembered child may be of any kind, so it is used only when the mask asks for its type
    // and it belongs to one of the three chains.
    covrexScope* remembered = ch->touched;
    if (remembered && remembered->parent == parent && covrexi_mask_has(mask, remembered->type) &&
        (remembered->type == COVREX_BRANCH || remembered->type == COVREX_COND ||
         remembered->type == COVREX_EXPR))
        found = searchChain(db, remembered, src, flag);
    // Reached when the remembered start gave nothing, perhaps because the scope lies before it.
    // The chains are tried from their heads in a fixed order: at one position a branch wins over a
    // condition and a condition over an expression.
    if (!found && (mask & COVREX_BRANCH))
        found = searchChain(db, k->firstBranch, src, flag);
    if (!found && (mask & COVREX_COND))
        found = searchChain(db, k->firstCond, src, flag);
    if (!found && (mask & COVREX_EXPR))
        found = searchChain(db, k->firstExpr, src, flag);
    // Unlike the name lookups, a miss here clears the memory, so the next call starts at the chain
    // heads.
    if (remembers(parent))
        ch->touched = found;
    return found;
}

// What name means depends on the scope: a fixed word for assertions, branches and two- or six-bin
// toggles, a number for integer and real toggles, the scope's own name for a cover,
// "#stmt#line#number#" for code, and the bin's name elsewhere. A hit becomes the current item.
int covrex_MatchCoverInScope(covrexT db, covrexScopeT scope, const char* name)
{
    if (!needTree(db, "covrex_MatchCoverInScope"))
        return -1;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_MatchCoverInScope");
        return -1;
    }
    void* item = nullptr;
    uint64_t type = 0;
    int index = -1;
    switch (scope->type) {
    case COVREX_ASSERT: {
        uint32_t kind = assertKindOf(name);
        // With last set the walk runs to the end, so of several items of this kind the last is
        // returned.
        index = walkItems(
            db, scope, true, [&](void*, int, uint64_t t) { return kind != 0 && t == kind; }, &item, &type);
        return index < 0 ? -1 : loadSlot(db, scope, item, index, type);
    }
    case COVREX_COVER: {
        void* bin = static_cast<covrexCoverScope*>(scope)->bin;
        // A cover has a single bin without a name of its own, so it answers to the scope's name
        // and always at index 0.
        if (!bin || !scope->name || std::strcmp(scope->name, name) != 0)
            return -1;
        return loadSlot(db, scope, bin, 0, COVREX_COVERBIN);
    }
    case COVREX_FSM_STATES:
    case COVREX_FSM_TRANS:
        index = walkItems(
            db, scope, false,
            [&](void* it, int, uint64_t) {
                auto* b = static_cast<covrexFsmBin*>(it);
                return b->name && std::strcmp(b->name, name) == 0;
            },
            &item, &type);
        return index < 0 ? -1 : loadSlot(db, scope, item, index, COVREX_FSMBIN);
    case COVREX_COVERPOINT:
    case COVREX_TRANSITION: return matchCvgBin(db, scope, binsOf(scope), name);
    case COVREX_CROSS: {
        int found = matchCvgBin(db, scope, binsOf(scope), name);
        // A sparse cross's implied bins answer after its stored ones.
        return found >= 0 ? found : covrexi_implied_bin_index(db, scope, name);
    }
    case COVREX_GENERIC:
        index = walkItems(
            db, scope, false,
            [&](void* it, int, uint64_t) {
                auto* g = static_cast<covrexGenericItem*>(it);
                return g->name && std::strcmp(g->name, name) == 0;
            },
            &item, &type);
        return index < 0 ? -1 : loadSlot(db, scope, item, index, type);
    case COVREX_TOGGLE: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        uint8_t kind = tg->toggleKind;
        if (kind == COVREX_TOGGLE_ENUM || kind == COVREX_TOGGLE_INT || kind == COVREX_TOGGLE_REAL) {
            char* end = nullptr;
            long iv = 0;
            double rv = 0;
            // Integer and real bins are compared by value, not by spelling: "010" and "10" find
            // the same integer bin, "1" and "1.0" the same real one.
            if (kind == COVREX_TOGGLE_INT) {
                iv = std::strtol(name, &end, 10);
                // The whole name must convert; "12a" stops at the "a" and is refused, as is an
                // empty name.
                if (end == name || *end)
                    return -1;
            } else if (kind == COVREX_TOGGLE_REAL) {
                rv = std::strtod(name, &end);
                if (end == name || *end)
                    return -1;
            }
            index = walkItems(
                db, scope, false,
                [&](void* it, int, uint64_t) {
                    if (kind == COVREX_TOGGLE_ENUM) {
                        auto* b = static_cast<covrexToggleEnumBin*>(it);
                        return b->name && std::strcmp(b->name, name) == 0;
                    }
                    if (kind == COVREX_TOGGLE_INT)
                        return static_cast<covrexToggleIntBin*>(it)->value == iv;
                    return static_cast<covrexToggleRealBin*>(it)->value == rv;
                },
                &item, &type);
            return index < 0 ? -1 : loadSlot(db, scope, item, index, COVREX_TOGGLEBIN);
        }
        // The remaining kinds keep all their counts in one record. A kind with no fixed bins, or a
        // record not yet there, has nothing to match.
        int bins = covrexi_toggle_fixed_bins(kind);
        if (!bins || !tg->bins)
            return -1;
        int bin = -1;
        if (bins == 2)
            bin = std::strcmp(name, "toggle_low") == 0 ? 0 : std::strcmp(name, "toggle_high") == 0 ? 1 : -1;
        else
            bin = sixBinOf(name);
        if (bin < 0)
            return -1;
        int32_t count = bins == 2 ? static_cast<covrexToggle2*>(tg->bins)->counts[bin]
                                  : static_cast<covrexToggle6*>(tg->bins)->counts[bin];
        // A count of -1 marks a bin the toggle does not have, so a valid bin name can still be a
        // miss.
        if (count == -1)
            return -1;
        // The item is the shared record; only the index tells which of its counts is meant.
        return loadSlot(db, scope, tg->bins, bin, COVREX_TOGGLEBIN);
    }
    case COVREX_BRANCH: {
        uint16_t kind = branchKindOf(name);
        index = walkItems(
            db, scope, true,
            [&](void* it, int, uint64_t) {
                // The kind must be equal as a whole, and as with assertions the last matching bin
                // wins.
                return kind != 0 && static_cast<covrexBranchBin*>(it)->kindBits == kind;
            },
            &item, &type);
        return index < 0 ? -1 : loadSlot(db, scope, item, index, COVREX_BRANCHBIN);
    }
    case COVREX_EXPR:
    case COVREX_COND: {
        // Only the "UDP" and "FEC" tables hold named rows. The test looks at the first letter
        // alone, so the rows are reached for a scope whose name begins with U or F.
        if (!scope->name || (scope->name[0] != 'U' && scope->name[0] != 'F'))
            return -1;
        index = walkItems(
            db, scope, false,
            [&](void* it, int, uint64_t) {
                auto* r = static_cast<covrexExprRow*>(it);
                return r->name && std::strcmp(r->name, name) == 0;
            },
            &item, &type);
        return index < 0 ? -1
                         : loadSlot(db, scope, item, index,
                                    scope->type == COVREX_EXPR ? COVREX_EXPRBIN : COVREX_CONDBIN);
    }
    default:
        // Scopes that can hold statements take the "#stmt#" names; all others give -1 without a
        // message.
        if (covrexi_holds_code_coverage(scope->type))
            return matchStmtName(db, scope, name);
        return -1;
    }
}

int covrex_MatchCoverBySrcInfo(covrexT db, covrexScopeT scope, const covrexSourceInfoT* src, int stmtNumber,
                               uint32_t maskLow, uint32_t maskHigh)
{
    if (!needTree(db, "covrex_MatchCoverBySrcInfo"))
        return -1;
    if (maskLow == 0 && maskHigh == 0) {
        COVREX_REPORT(6825, 4, "covrex_MatchCoverBySrcInfo");
        return -1;
    }
    if (!src) {
        COVREX_REPORT(6825, 3, "covrex_MatchCoverBySrcInfo");
        return -1;
    }
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6825, 2, "covrex_MatchCoverBySrcInfo");
        return -1;
    }
    // Shared by the statement and branch searches: file and line must agree first. A negative
    // stmtNumber then compares the token in 16 bits, while 0 or more compares the statement number
    // and ignores the token.
    auto matches = [&](const covrexItemSrc& s, int number) {
        if (s.fileIndex != src->filehandle.fileindex || (s.line & 0xffffff) != (src->line & 0xffffff))
            return false;
        if (stmtNumber < 0)
            return s.token == static_cast<uint16_t>(src->token);
        return number == stmtNumber;
    };
    if (covrexi_holds_code_coverage(scope->type)) {
        if (!(maskLow & COVREX_STMTBIN))
            return -1;
        covrexChildren* ch = covrexi_children_of(scope);
        covrexKindLists* k = ch ? ch->kinds : nullptr;
        if (!k)
            return -1;
        // Starts at the last statement found rather than at the head, so matches made in source
        // order stay short. The stored index goes with it; without a cursor both start at the head
        // and 0.
        auto* start = static_cast<covrexStmtBin*>(k->stmtCursor);
        int index = start ? k->stmtCursorIndex : 0;
        if (!start)
            start = static_cast<covrexStmtBin*>(k->firstStmt);
        for (int pass = 0; pass < 2; ++pass) {
            // index moves together with b. With the cursor at index 7, the first pass checks 7, 8
            // and on to the end; if nothing fits, the second starts again at the head with index
            // 0.
            for (auto* b = start; b; b = static_cast<covrexStmtBin*>(b->next), ++index) {
                if (!matches(b->src, b->stmtNumber))
                    continue;
                k->stmtCursor = b;
                k->stmtCursorIndex = index;
                return loadSlot(db, scope, b, index, COVREX_STMTBIN);
            }
            // The walk wraps once to the head when it began at the cursor.
            if (start == k->firstStmt)
                break;
            start = static_cast<covrexStmtBin*>(k->firstStmt);
            index = 0;
        }
        return -1;
    }
    if (scope->type == COVREX_BRANCH) {
        if (!(maskLow & COVREX_BRANCHBIN))
            return -1;
        int index = 0;
        for (auto* b = static_cast<covrexBranchBin*>(static_cast<covrexBranchScope*>(scope)->first); b;
             b = static_cast<covrexBranchBin*>(b->next), ++index) {
            // Kind 8, the "all_false_branch" bin, is never matched by position. It still counts in
            // index, so the bin after it keeps its true place.
            if (b->kindBits == 8)
                continue;
            // For a branch bin the statement number is kept in src.extra.
            if (matches(b->src, b->src.extra))
                return loadSlot(db, scope, b, index, COVREX_BRANCHBIN);
        }
        return -1;
    }
    COVREX_REPORT(6817, covrexi_scope_type_name(scope->type));
    return -1;
}

// Finds in scope the counterpart of an item from another scope, often in another database. The
// item's type picks the way: by name, by index, or by source position. Only the ways that go
// through the other matches make the result the current item.
int covrex_MatchCoverByHandle(covrexT db, covrexScopeT scope, covrexT sourceDb, covrexScopeT sourceScope,
                              int sourceIndex)
{
    if (!needTree(db, "covrex_MatchCoverByHandle"))
        return -1;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6825, 2, "covrex_MatchCoverByHandle");
        return -1;
    }
    if (!covrexi_scope_ok(sourceScope)) {
        COVREX_REPORT(6825, 3, "covrex_MatchCoverByHandle");
        return -1;
    }
    char* rawName = nullptr;
    covrexCoverDataT data{};
    covrexSourceInfoT src{};
    if (covrex_GetCoverData(sourceDb, sourceScope, sourceIndex, &rawName, &data, &src) != 0)
        return -1;
    // The name is copied, so the calls that follow cannot change it through the pointer received.
    // An item without a name is looked up as "".
    std::string name = rawName ? rawName : "";
    uint64_t t = data.type;
    // The cases below know only types of the low word.
    if (t >> 32)
        return -1;
    auto byName = [&] { return covrex_MatchCoverInScope(db, scope, name.c_str()); };
    if (t == COVREX_ILLEGALBIN)
        return byName();
    // The illegal mark is masked out, so a bin that carries it along with another type is matched
    // like a plain bin of that type. Alone it was handled just above.
    switch (t & ~COVREX_ILLEGALBIN) {
    case COVREX_CVGBIN:
    case COVREX_EXPRBIN:
    case COVREX_CONDBIN:
    case COVREX_FSMBIN:
    case COVREX_USERBIN:
    case COVREX_IGNOREBIN:
    case COVREX_DEFAULTBIN: return byName();
    case COVREX_COVERBIN: return 0;
    case COVREX_ASSERTBIN:
    case COVREX_PASSBIN:
    case COVREX_VACUOUSBIN:
    case COVREX_DISABLEDBIN:
    case COVREX_ATTEMPTBIN:
    case COVREX_ACTIVEBIN:
    case COVREX_PEAKACTIVEBIN: {
        uint64_t type = 0;
        // Assertion items keep their index: the answer is sourceIndex if scope has an item there,
        // else -1. Names are not compared.
        return covrexi_find_cover_item(db, scope, sourceIndex, &type) ? sourceIndex : -1;
    }
    case COVREX_STMTBIN: {
        int64_t number = -1;
        // A statement without a "#SINDEX#" attribute passes -1 on, which makes the source match
        // compare the token instead of the number.
        if (!covrexi_attr_int(sourceDb, sourceScope, sourceIndex, "#SINDEX#", &number))
            number = -1;
        return covrex_MatchCoverBySrcInfo(db, scope, &src, static_cast<int>(number), static_cast<uint32_t>(t),
                                          0);
    }
    case COVREX_BRANCHBIN: {
        // The index starts before the first item and is moved on by covrex_NextCoverInScope.
        int i = -1;
        while (covrex_NextCoverInScope(db, scope, &i, static_cast<int64_t>(t))) {
            char* n = nullptr;
            covrexSourceInfoT s{};
            if (covrex_GetCoverData(db, scope, i, &n, nullptr, &s) != 0)
                continue;
            // Branch bins of one statement can share a position, so the name must agree as well as
            // line and token. An item whose data cannot be read was passed over above.
            if (s.line == src.line && s.token == src.token && n && name == n)
                return i;
        }
        return -1;
    }
    case COVREX_TOGGLEBIN: {
        int kind = -1;
        covrex_GetToggleInfo(sourceDb, sourceScope, nullptr, &kind, nullptr);
        // For these kinds the index says nothing about which bin it is, so the name is used.
        if (kind == 0 || kind == 1 || kind == 8)
            return byName();
        // Indexes 0 and 1 are taken over for all four kinds. A higher index counts only when both
        // toggles are of the same kind: index 3 from kind 5 gives 3 in another kind 5 toggle and
        // -1 in one of kind 4.
        if (kind >= 4 && kind <= 7) {
            if (sourceIndex == 0 || sourceIndex == 1)
                return sourceIndex;
            int mine = -1;
            covrex_GetToggleInfo(db, scope, nullptr, &mine, nullptr);
            return mine == kind ? sourceIndex : -1;
        }
        return 0;
    }
    default: return -1;
    }
}

}  // extern "C"

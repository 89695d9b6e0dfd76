// Scope records: shapes, type tests, name comparison, builders and attaching children.
#include "coverage/covrex_scope.h"

#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_util.h"
#include "types/hdl_names.h"

namespace {

/// Makes db current for the life of the object (index nodes come from its pool).
/// Key of the (name, type) indexes.
struct NameTypeKey {
    // Borrowed: a key lives on the caller's stack for one tree call and does not own the text.
    const char* name;
    uint64_t type;
};

RBtree* newIndex(RBcompare_fn compare)
{
    // The free function does nothing, so deleting a key does not give its node back. Callers hold
    // the current-database guard while they insert or delete.
    return RBcreate(compare, covrexi_tree_alloc, covrexi_tree_free_noop);
}

// The index functions compare a key with the fields of the stored record, not with a stored key. A
// record's name must therefore not change while it is in an index; covrexi_rename_scope takes it
// out first.
int32_t compareChildName(const void* key, const void* item)
{
    return covrexi_compare_child_name(static_cast<const char*>(key), static_cast<const covrexScope*>(item));
}

// The order in which a (name, type) index is built; inserts and deletes use it.
int32_t compareNameTypeExact(const void* key, const void* item)
{
    auto* k = static_cast<const NameTypeKey*>(key);
    return covrexi_compare_child_name_type_exact(k->name, k->type, static_cast<const covrexScope*>(item));
}

// The comparison for searches, put into the tree only for the length of one find.
int32_t compareNameTypeLookup(const void* key, const void* item)
{
    auto* k = static_cast<const NameTypeKey*>(key);
    return covrexi_compare_child_name_type(k->name, k->type, static_cast<const covrexScope*>(item));
}

int32_t compareDuName(const void* key, const void* item)
{
    return covrexi_compare_du_name(static_cast<const char*>(key), static_cast<const covrexScope*>(item));
}

/// Lookup in a (name, type) index: type 0 matches any type.
covrexScope* findNameType(RBtree* index, const char* name, uint64_t type)
{
    if (!index)
        return nullptr;
    NameTypeKey key{name, type};
    RBcompare_fn saved = index->compare;
    // Swapped in for this one search and put back at once, because an insert made with the lookup
    // comparison could place records out of order.
    index->compare = compareNameTypeLookup;
    auto* found = static_cast<covrexScope*>(RBfind(index, &key));
    index->compare = saved;
    return found;
}

// Kinds kept in covrexKindLists, in a list or index of their own, instead of in the chain that
// starts at ch->first.
bool isKindListType(uint64_t type)
{
    return type == COVREX_TOGGLE || type == COVREX_BRANCH || type == COVREX_EXPR || type == COVREX_COND ||
           type == COVREX_FSM || type == COVREX_GROUP;
}

/// 1 when a child of that type goes to the parent's general chain.
bool typeInGeneralChain(const covrexScope* parent, uint64_t type)
{
    // An EXPR below an EXPR goes to the general chain, but an EXPR below a COND goes to the
    // expression list, since both types have to be the same.
    if (!isKindListType(type))
        return true;
    // Nested sub-expressions hang in the general chain of their expression.
    return (type == COVREX_EXPR || type == COVREX_COND) && parent && parent->type == type;
}

bool inGeneralChain(const covrexScope* parent, const covrexScope* child)
{
    return typeInGeneralChain(parent, child->type);
}

/// Kinds whose record carries a children block.
bool hasChildrenBlock(uint64_t type)
{
    // covrexi_children_of casts each of these kinds except GROUP to covrexContainerScope, so a
    // kind added here needs a record derived from it.
    return covrexi_is_container_type(type) || type == COVREX_COVERPOINT || type == COVREX_CROSS;
}

covrexKindLists* kindLists(covrexT db, covrexChildren* ch)
{
    // Made when the first child of such a kind arrives. The lists are used without further setup,
    // so this relies on covrexi_alloc returning zeroed memory.
    if (!ch->kinds)
        ch->kinds = static_cast<covrexKindLists*>(covrexi_alloc(db, sizeof(covrexKindLists)));
    return ch->kinds;
}

/// (file index, line, token) order of two full records.
int comparePosition(const covrexScope* a, const covrexScope* b)
{
    auto* fa = static_cast<const covrexFullScope*>(a);
    auto* fb = static_cast<const covrexFullScope*>(b);
    if (fa->fileIndex != fb->fileIndex)
        return fa->fileIndex < fb->fileIndex ? -1 : 1;
    int32_t la = covrexi_scope_line(fa), lb = covrexi_scope_line(fb);
    if (la != lb)
        return la < lb ? -1 : 1;
    if (fa->token != fb->token)
        return fa->token < fb->token ? -1 : 1;
    return 0;
}

/// Inserts child into a list sorted by position; the walk starts at the last inserted
/// child when that one sorts before the new one. Equal positions keep arrival order.
void insertSorted(covrexScope*& first, covrexScope*& lastInserted, covrexScope* child)
{
    covrexScope* prev = nullptr;
    covrexScope* cur = first;
    if (lastInserted && comparePosition(lastInserted, child) <= 0) {
        prev = lastInserted;
        cur = lastInserted->next;
    }
    while (cur && comparePosition(cur, child) <= 0) {
        prev = cur;
        cur = cur->next;
    }
    child->next = cur;
    if (prev)
        prev->next = child;
    else
        first = child;
    // This is the place of the latest insert, not the tail of the list, so it must not be used for
    // appending.
    lastInserted = child;
}

covrexScope* findInList(covrexScope* first, const char* name, uint64_t type)
{
    // Linear search; type 0 accepts any type, and the first match in list order wins.
    for (covrexScope* s = first; s; s = s->next)
        if ((type == 0 || s->type == type) && covrexi_compare_scope_name(s, name) == 0)
            return s;
    return nullptr;
}

// A version of 0, meaning none is set, does not count as old.
bool isOldDatabase(covrexT db) { return db->dbVersion > 0 && db->dbVersion < COVREX_DB_VERSION_OLD_DU; }

/// Copies the kind's own texts of a template into the pool and clears the fields that
/// a new record starts without.
void copyKindFields(covrexT db, covrexScope* rec)
{
    // rec is a byte copy of the template at this point, so its pointers still refer to the
    // template's memory. Each branch replaces them with pool copies or clears them; a new pointer
    // field in a kind's record needs the same.
    uint64_t type = rec->type;
    if (covrexi_is_du_type(type)) {
        auto* du = static_cast<covrexDuScope*>(rec);
        du->instances = nullptr;
        du->text = covrexi_strdup(db, du->text);
    } else if (type == COVREX_EXPR || type == COVREX_COND) {
        if (covrexi_is_expr_table(rec)) {
            auto* t = static_cast<covrexExprTableScope*>(rec);
            // A template carries the whole header text in headers[0]; the record gets one string
            // per line.
            const char* text = t->headers ? t->headers[0] : nullptr;
            t->headers = nullptr;
            t->headerCount = 0;
            t->firstRow = t->lastRow = nullptr;
            if (text && *text && std::strcmp(rec->name, "FEC") != 0) {
                int lines = 1;
                // One slot more than there are line breaks is an upper bound: "a b\n0 1\n"
                // reserves three slots and fills two.
                for (const char* p = text; *p; ++p)
                    lines += *p == '\n';
                t->headers = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * lines));
                int n = 0;
                for (const char* p = text;;) {
                    const char* end = std::strchr(p, '\n');
                    std::string line(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
                    // Empty lines inside the text are kept, as a line break follows them; only an
                    // empty rest after the last line break is left out.
                    if (!line.empty() || end)
                        t->headers[n++] = covrexi_strdup(db, line.c_str());
                    if (!end)
                        break;
                    p = end + 1;
                }
                // The number of lines stored, which can be one less than the number of slots.
                t->headerCount = n;
            }
        } else {
            auto* e = static_cast<covrexExprScope*>(rec);
            // Set again by covrexi_build_scope_record when the tables are attached below this
            // expression.
            e->fec = e->udp = nullptr;
        }
    } else if (type == COVREX_GENERIC) {
        auto* g = static_cast<covrexGenericScope*>(rec);
        g->firstItem = g->lastItem = nullptr;
    } else if (type == COVREX_COVERGROUP) {
        auto* g = static_cast<covrexCovergroupScope*>(rec);
        // A missing file name is stored as the text "NULL", so this field is not a null pointer
        // after the copy.
        g->fileText = covrexi_strdup(db, g->fileText ? g->fileText : "NULL");
        g->instanceIndex = nullptr;
        // Instances are entered by covrexi_attach_child as they arrive; the template's own must
        // not show up in the copy.
        g->firstInstance = nullptr;
    } else if (type == COVREX_COVERINSTANCE) {
        auto* c = static_cast<covrexCoverinstanceScope*>(rec);
        c->fileText = covrexi_strdup(db, c->fileText ? c->fileText : "NULL");
    } else if (type == COVREX_FSM) {
        auto* f = static_cast<covrexFsmScope*>(rec);
        f->fileTexts[0] = covrexi_strdup(db, f->fileTexts[0]);
        f->fileTexts[1] = covrexi_strdup(db, f->fileTexts[1]);
    } else if (type == COVREX_COVERPOINT) {
        auto* c = static_cast<covrexCoverpointScope*>(rec);
        c->fileText = covrexi_strdup(db, c->fileText ? c->fileText : "NULL");
        c->bins = covrexBinList{};
    } else if (type == COVREX_CROSS) {
        auto* c = static_cast<covrexCrossScope*>(rec);
        c->fileText = covrexi_strdup(db, c->fileText ? c->fileText : "NULL");
        c->bins = covrexBinList{};
        c->excludedPlainBins = 0;
        c->specialBins = 0;
        // The template's array is kept aside while the record's field is cleared, then the array
        // and each name are copied into the pool.
        char** names = c->crossedNames;
        c->crossedNames = nullptr;
        if (c->crossedCount < 0)
            c->crossedCount = 0;
        if (names && c->crossedCount > 0) {
            c->crossedNames = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * c->crossedCount));
            for (int i = 0; i < c->crossedCount; ++i)
                c->crossedNames[i] = covrexi_strdup(db, names[i]);
        }
    } else if (type == COVREX_TRANSITION) {
        auto* t = static_cast<covrexTransitionScope*>(rec);
        t->fileText1 = covrexi_strdup(db, t->fileText1 ? t->fileText1 : "NULL");
        t->fileText2 = covrexi_strdup(db, t->fileText2);
        t->bins = covrexBinList{};
    } else if (covrexi_is_bingroup_type(type) || type == COVREX_FSM_STATES || type == COVREX_FSM_TRANS) {
        auto* b = static_cast<covrexBinGroupScope*>(rec);
        b->first = b->last = nullptr;
    } else if (type == COVREX_COVER) {
        static_cast<covrexCoverScope*>(rec)->bin = nullptr;
    } else if (type == COVREX_ASSERT) {
        auto* a = static_cast<covrexAssertScope*>(rec);
        // The visited position and its index belong together and refer to the template's bins, so
        // both start over.
        a->first = a->last = a->lastVisited = nullptr;
        a->lastVisitedIndex = 0;
        a->binTypes = 0;
    } else if (type == COVREX_BRANCH) {
        auto* b = static_cast<covrexBranchScope*>(rec);
        b->first = b->last = b->lastVisited = nullptr;
        b->lastVisitedIndex = 0;
    }
}

/// The common copy: a new record of the template's shape with pool texts.
covrexScope* copyTemplate(covrexT db, const covrexScope* tmpl, covrexScope* parent)
{
    // Size 0 means the kind has no record shape, and nothing is allocated.
    size_t size = covrexi_scope_record_size(tmpl->type, tmpl->name);
    if (size == 0)
        return nullptr;
    auto* rec = static_cast<covrexScope*>(covrexi_alloc(db, size));
    // Reads size bytes from the template, so the caller has to pass a complete record of that
    // kind, not just its common part.
    std::memcpy(static_cast<void*>(rec), tmpl, size);
    rec->name = covrexi_strdup(db, tmpl->name);
    rec->next = nullptr;
    // Tags are added by addTags after the record is attached.
    rec->tags = nullptr;
    if (covrexi_is_du_type(rec->type)) {
        rec->parent = nullptr;
        // Design units carry this flag themselves and have no parent; any other record takes it
        // from its parent below, whatever the template says.
        rec->flags |= COVREX_SCOPE_UNDER_DU;
    } else {
        rec->parent = parent;
        rec->flags =
            (rec->flags & ~COVREX_SCOPE_UNDER_DU) | (parent ? parent->flags & COVREX_SCOPE_UNDER_DU : 0);
    }
    if (rec->type == COVREX_TOGGLE || rec->type == COVREX_GROUP) {
        // A reference to the record's own field, so that the assignment below replaces the shared
        // pointer with the private copy.
        covrexSourceInfoT*& src = rec->type == COVREX_TOGGLE ? static_cast<covrexToggleScope*>(rec)->src
                                                             : static_cast<covrexGroupScope*>(rec)->src;
        if (src) {
            auto* copy = static_cast<covrexSourceInfoT*>(covrexi_alloc(db, sizeof(covrexSourceInfoT)));
            *copy = *src;
            src = copy;
        }
        if (rec->type == COVREX_TOGGLE) {
            auto* t = static_cast<covrexToggleScope*>(rec);
            t->bins = nullptr;
            t->lastBin = nullptr;
            t->countWidth = 0;
        } else {
            auto* g = static_cast<covrexGroupScope*>(rec);
            g->children = covrexChildren{};
            int32_t* ranges = g->ranges;
            g->ranges = nullptr;
            g->elements = nullptr;
            if (g->rangeCount < 0)
                g->rangeCount = 0;
            if (ranges && g->rangeCount > 0) {
                // Each range takes two numbers: three ranges copy six.
                g->ranges = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * 2 * g->rangeCount));
                std::memcpy(g->ranges, ranges, sizeof(int32_t) * 2 * g->rangeCount);
            }
        }
    } else {
        auto* full = static_cast<covrexFullScope*>(rec);
        full->coverCount = 0;
        full->cachedCoverage = -2.0;
        // Only kinds with a children block have these fields; the template's children are not
        // taken over.
        if (covrexi_children_of(rec)) {
            auto* c = static_cast<covrexContainerScope*>(rec);
            c->appendCursor = nullptr;
            c->children = covrexChildren{};
        }
        copyKindFields(db, rec);
    }
    return rec;
}

void addTags(covrexT db, covrexScope* rec, const covrexScope* tmpl)
{
    // In a template the tags field is plain text, while the record's own tags are made from it by
    // covrexi_add_tags_text. Missing or empty text adds nothing.
    auto* text = static_cast<const char*>(tmpl->tags);
    if (text && *text)
        covrexi_add_tags_text(db, rec, text);
}

covrexScope* buildDu(covrexT db, const covrexScope* tmpl)
{
    covrexScope* du = copyTemplate(db, tmpl, nullptr);
    // A client version of 0 falls back to the current interface version, which keeps the old-style
    // flag from being set by an unset field.
    int32_t version = db->clientApiVersion ? db->clientApiVersion : COVREX_API_VERSION;
    if (version < COVREX_DB_VERSION_OLD_DU)
        du->flags |= COVREX_SCOPE_DU_OLD;
    if (!db->duIndex)
        db->duIndex = newIndex(compareDuName);
    // The chain keeps the order of creation for walks, the index serves lookups by name;
    // covrexi_detach_du has to undo both.
    if (db->lastDu)
        db->lastDu->next = du;
    else
        db->firstDu = du;
    db->lastDu = du;
    RBinsert(db->duIndex, du->name, du);
    addTags(db, du, tmpl);
    return du;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// type tests and shapes
// ---------------------------------------------------------------------------------------

int covrexi_is_scope_type(uint64_t type)
{
    // Exactly one bit may be set: for 4, 4 & 3 is 0 and passes, for 6, 6 & 5 is 4 and fails.
    if (type == 0 || (type & (type - 1)) != 0)
        return 0;
    uint32_t high = covrexi_type_high(type);
    if (high == 0)
        return 1;
    // In the upper word only these five single bits are scope kinds.
    return high == 1 || high == 2 || high == 4 || high == 16 || high == 32;
}

int covrexi_is_du_type(uint64_t type)
{
    return type == COVREX_DU_MODULE || type == COVREX_DU_ARCH || type == COVREX_DU_PACKAGE ||
           type == COVREX_DU_PROGRAM || type == COVREX_DU_INTERFACE;
}

int covrexi_is_container_type(uint64_t type)
{
    if (type == COVREX_GROUP)
        return 1;
    if (covrexi_type_high(type) != 0 || !covrexi_is_scope_type(type))
        return 0;
    // PROCESS is a container like BLOCK, although the mask word leaves its bit out.
    return (covrexi_type_low(type) & COVREX_MASK_CONTAINER) != 0 || type == COVREX_PROCESS;
}

int covrexi_is_bingroup_type(uint64_t type)
{
    return type == COVREX_BINGROUP_1 || type == COVREX_BINGROUP_2 || type == COVREX_BINGROUP_4;
}

int covrexi_is_covergroup_family(uint64_t type)
{
    // A mask test, not an equality test: a combined type mask passes when one of its bits belongs
    // to the family.
    return (covrexi_type_low(type) & 0xf000) != 0 || (covrexi_type_high(type) & 0x20) != 0;
}

// For these two types the name decides the record shape. A scope must not be renamed to or from
// "UDP" or "FEC", since later casts would then assume the wrong record.
int covrexi_is_expr_table(const covrexScope* scope)
{
    return scope && (scope->type == COVREX_EXPR || scope->type == COVREX_COND) && scope->name &&
           (std::strcmp(scope->name, "UDP") == 0 || std::strcmp(scope->name, "FEC") == 0);
}

// The builders also use this to accept a kind: a result of 0 makes them refuse the template.
size_t covrexi_scope_record_size(uint64_t type, const char* name)
{
    if (covrexi_is_du_type(type))
        return sizeof(covrexDuScope);
    if (covrexi_is_bingroup_type(type))
        return sizeof(covrexBinGroupScope);
    switch (type) {
    case COVREX_TOGGLE: return sizeof(covrexToggleScope);
    case COVREX_GROUP: return sizeof(covrexGroupScope);
    case COVREX_INSTANCE:
    case COVREX_PROGRAM:
    case COVREX_PACKAGE:
    case COVREX_INTERFACE: return sizeof(covrexInstanceScope);
    case COVREX_PROCESS:
    case COVREX_BLOCK:
    case COVREX_FUNCTION:
    case COVREX_FORKJOIN:
    case COVREX_GENERATE:
    case COVREX_CLASS:
    case COVREX_TASK:
    case COVREX_CODE_CONTAINER:
    case COVREX_TESTPLAN: return sizeof(covrexContainerScope);
    case COVREX_GENERIC: return sizeof(covrexGenericScope);
    case COVREX_EXPR:
    case COVREX_COND:
        // Has to agree with covrexi_is_expr_table; otherwise a record would be allocated with one
        // shape and used as the other.
        if (name && (std::strcmp(name, "UDP") == 0 || std::strcmp(name, "FEC") == 0))
            return sizeof(covrexExprTableScope);
        return sizeof(covrexExprScope);
    case COVREX_COVERGROUP: return sizeof(covrexCovergroupScope);
    case COVREX_COVERINSTANCE: return sizeof(covrexCoverinstanceScope);
    case COVREX_FSM: return sizeof(covrexFsmScope);
    case COVREX_COVERPOINT: return sizeof(covrexCoverpointScope);
    case COVREX_CROSS: return sizeof(covrexCrossScope);
    case COVREX_TRANSITION: return sizeof(covrexTransitionScope);
    case COVREX_FSM_STATES:
    case COVREX_FSM_TRANS: return sizeof(covrexBinGroupScope);
    case COVREX_COVER: return sizeof(covrexCoverScope);
    case COVREX_ASSERT: return sizeof(covrexAssertScope);
    case COVREX_BRANCH: return sizeof(covrexBranchScope);
    default: return 0;
    }
}

// Points into the scope record itself, so the result lives as long as the scope. NULL tells
// callers that the kind cannot hold children.
covrexChildren* covrexi_children_of(covrexScope* scope)
{
    if (!scope)
        return nullptr;
    if (scope->type == COVREX_GROUP)
        return &static_cast<covrexGroupScope*>(scope)->children;
    if (hasChildrenBlock(scope->type))
        return &static_cast<covrexContainerScope*>(scope)->children;
    return nullptr;
}

// Toggles and groups have shorter records without the position and language fields, so they give
// NULL, as does a scope of type 0.
covrexFullScope* covrexi_full(covrexScope* scope)
{
    if (!scope || scope->type == COVREX_TOGGLE || scope->type == COVREX_GROUP || scope->type == 0)
        return nullptr;
    return static_cast<covrexFullScope*>(scope);
}

int covrexi_scope_language(const covrexScope* scope)
{
    const covrexScope* s = scope;
    // Toggles, groups and scopes of type 0 have no language of their own and take that of the
    // nearest ancestor with a full record; -1 when there is none.
    while (s && (s->type == COVREX_TOGGLE || s->type == COVREX_GROUP || s->type == 0))
        s = s->parent;
    return s ? static_cast<const covrexFullScope*>(s)->language : -1;
}

const char* covrexi_scope_type_name(uint64_t type)
{
    switch (type) {
    case COVREX_TOGGLE: return "COVREX_TOGGLE";
    case COVREX_BRANCH: return "COVREX_BRANCH";
    case COVREX_EXPR: return "COVREX_EXPR";
    case COVREX_COND: return "COVREX_COND";
    case COVREX_INSTANCE: return "COVREX_INSTANCE";
    case COVREX_PROCESS: return "COVREX_PROCESS";
    case COVREX_BLOCK: return "COVREX_BLOCK";
    case COVREX_FUNCTION: return "COVREX_FUNCTION";
    case COVREX_FORKJOIN: return "COVREX_FORKJOIN";
    case COVREX_GENERATE: return "COVREX_GENERATE";
    case COVREX_GENERIC: return "COVREX_GENERIC";
    case COVREX_CLASS: return "COVREX_CLASS";
    case COVREX_COVERGROUP: return "COVREX_COVERGROUP";
    case COVREX_COVERINSTANCE: return "COVREX_COVERINSTANCE";
    case COVREX_COVERPOINT: return "COVREX_COVERPOINT";
    case COVREX_CROSS: return "COVREX_CROSS";
    case COVREX_COVER: return "COVREX_COVER";
    case COVREX_ASSERT: return "COVREX_ASSERT";
    case COVREX_PROGRAM: return "COVREX_PROGRAM";
    case COVREX_PACKAGE: return "COVREX_PACKAGE";
    case COVREX_TASK: return "COVREX_TASK";
    case COVREX_INTERFACE: return "COVREX_INTERFACE";
    case COVREX_FSM: return "COVREX_FSM";
    case COVREX_TESTPLAN: return "COVREX_TESTPLAN";
    case COVREX_DU_MODULE: return "COVREX_DU_MODULE";
    case COVREX_DU_ARCH: return "COVREX_DU_ARCH";
    case COVREX_DU_PACKAGE: return "COVREX_DU_PACKAGE";
    case COVREX_DU_PROGRAM: return "COVREX_DU_PROGRAM";
    case COVREX_DU_INTERFACE: return "COVREX_DU_INTERFACE";
    case COVREX_GROUP: return "COVREX_GROUP";
    case COVREX_TRANSITION: return "COVREX_TRANSITION";
    default: return "COVREX_UNKNOWN";
    }
}

// ---------------------------------------------------------------------------------------
// name comparison
// ---------------------------------------------------------------------------------------

int covrexi_compare_scope_name(const covrexScope* scope, const char* name)
{
    if (!scope || !scope->name || !name)
        return scope && scope->name == name ? 0 : (name ? -1 : 1);
    int language = covrexi_scope_language(scope);
    // A scope for which no language is found (-1) is compared with case.
    bool caseless = language == 0 || language == 4 || language == 13;
    // Two escaped names compare exactly; hdl_name_equal keeps that rule itself.
    int result = hdl_name_equal(name, scope->name, caseless ? 0 : 1);
    if (result == 0 || name[0] != '\\')
        return result;
    // A given escaped name that did not match: its plain text, compared exactly once more.
    size_t n = std::strlen(name);
    // A Verilog escaped name ends with a space, a VHDL extended one with a backslash; this picks
    // how the plain text is cut out.
    bool verilog = n > 0 && name[n - 1] == ' ';
    dstr plain;
    dstrInit(&plain);
    escaped_name_plain(name, &plain, verilog ? 1 : 2);
    int again = std::strcmp(dstrValue(&plain), scope->name);
    dstrFree(&plain);
    // A failed second try returns the first result, so the sign stays that of the regular
    // comparison.
    return again == 0 ? 0 : result;
}

// ---------------------------------------------------------------------------------------
// lookups
// ---------------------------------------------------------------------------------------

covrexScope* covrexi_lookup_du(covrexT db, const char* name)
{
    if (!db || !db->duIndex || !name)
        return nullptr;
    return static_cast<covrexScope*>(RBfind(db->duIndex, name));
}

covrexScope* covrexi_toggle_group_after(covrexScope* parent, const covrexScope* previous)
{
    covrexChildren* ch = covrexi_children_of(parent);
    if (!ch || !ch->kinds || !ch->kinds->toggleGroupIndex)
        return nullptr;
    RBtree* index = ch->kinds->toggleGroupIndex;
    if (!previous)
        return static_cast<covrexScope*>(RBfirst(index));
    // The previous scope serves only as a key through its name and type; starting with NULL and
    // passing each result back walks toggles and groups in index order.
    NameTypeKey key{previous->name, previous->type};
    return static_cast<covrexScope*>(RBfind_next(index, &key));
}

covrexScope* covrexi_lookup_child(covrexT db, covrexScope* parent, const char* name, uint64_t type)
{
    if (!db || !name)
        return nullptr;
    // Without a parent the type decides: a design-unit type searches the design-unit index, any
    // other type the list of top scopes.
    if (!parent) {
        if (covrexi_is_du_type(type))
            return covrexi_lookup_du(db, name);
        return findInList(db->firstTop, name, type);
    }
    covrexChildren* ch = covrexi_children_of(parent);
    if (!ch)
        return nullptr;
    // These indexes are ordered by name alone, so the type is checked on the one record found.
    auto tryNameIndex = [&](RBtree* index) -> covrexScope* {
        if (!index)
            return nullptr;
        auto* s = static_cast<covrexScope*>(RBfind(index, name));
        return s && (type == 0 || s->type == type) ? s : nullptr;
    };
    // With type 0 the places are tried in a fixed order, so when several kinds share a name, a
    // toggle or group wins over a block, and a block over a branch.
    if (type == 0) {
        if (covrexScope* s = ch->kinds ? findNameType(ch->kinds->toggleGroupIndex, name, 0) : nullptr)
            return s;
        if (covrexScope* s = tryNameIndex(ch->nameIndex))
            return s;
        if (covrexScope* s = tryNameIndex(ch->generateIndex))
            return s;
        if (covrexScope* s = findNameType(ch->nameTypeIndex, name, 0))
            return s;
        if (ch->kinds) {
            if (covrexScope* s = findInList(ch->kinds->firstBranch, name, 0))
                return s;
            if (covrexScope* s = findInList(ch->kinds->firstExpr, name, 0))
                return s;
            if (covrexScope* s = findInList(ch->kinds->firstCond, name, 0))
                return s;
            if (covrexScope* s = findInList(ch->kinds->firstFsm, name, 0))
                return s;
        }
        // The last resort walks the general chain and compares name by name.
        return findInList(ch->first, name, 0);
    }
    // Answered from the index alone: groups are in no list.
    if (type == COVREX_TOGGLE || type == COVREX_GROUP)
        return ch->kinds ? findNameType(ch->kinds->toggleGroupIndex, name, type) : nullptr;
    if (!typeInGeneralChain(parent, type)) {
        if (!ch->kinds)
            return nullptr;
        switch (type) {
        case COVREX_BRANCH: return findInList(ch->kinds->firstBranch, name, type);
        case COVREX_EXPR: return findInList(ch->kinds->firstExpr, name, type);
        case COVREX_COND: return findInList(ch->kinds->firstCond, name, type);
        // Only FSM is left: toggles and groups returned above, and the other types belong to the
        // general chain.
        default: return findInList(ch->kinds->firstFsm, name, type);
        }
    }
    // The choice among the three indexes repeats the one in covrexi_attach_child and reindex. The
    // three places have to change together, or children become unfindable by type.
    if (type == COVREX_ASSERT || type == COVREX_COVER ||
        (covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_NAMED_CHILD)))
        return tryNameIndex(ch->nameIndex);
    if (type == COVREX_GENERATE)
        return tryNameIndex(ch->generateIndex);
    if (covrexScope* s = findNameType(ch->nameTypeIndex, name, type))
        return s;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// attaching and building
// ---------------------------------------------------------------------------------------

int covrexi_attach_child(covrexT db, covrexScope* parent, covrexScope* child)
{
    // Index nodes come from the pool of the current database, so db has to be current before the
    // first insert.
    auto current = covrexi_current_db_guard(db);
    // Top scopes go to the end of a plain list, with neither an index nor a duplicate check.
    if (!parent) {
        child->parent = nullptr;
        child->next = nullptr;
        if (db->lastTop)
            db->lastTop->next = child;
        else
            db->firstTop = child;
        db->lastTop = child;
        return 0;
    }
    uint64_t type = child->type;
    // Toggles and groups are checked further down against their own index; for the other kinds
    // here a repeated name is accepted.
    bool exempt = type == COVREX_TOGGLE || type == COVREX_GROUP || type == COVREX_BRANCH ||
                  type == COVREX_EXPR || type == COVREX_COND || type == COVREX_FUNCTION ||
                  type == COVREX_TASK || type == COVREX_CLASS;
    // The check runs before any list or index is touched, so a refused child leaves the parent as
    // it was.
    if (db->duplicateCheck && !exempt && covrexi_lookup_child(db, parent, child->name, type)) {
        covrexCBDataT ref;
        covrexi_init_du_cbdata(&ref, db, parent);
        COVREX_REPORT(6873, child->name, covrexi_object_name(&ref));
        return -1;
    }
    covrexChildren* ch = covrexi_children_of(parent);
    // The parent needs a children block, and one that is not a container accepts bin groups only.
    if (!ch || (!covrexi_is_container_type(parent->type) && !covrexi_is_bingroup_type(type))) {
        COVREX_REPORT(6817, covrexi_scope_type_name(parent->type));
        return -1;
    }
    child->next = nullptr;
    if (inGeneralChain(parent, child)) {
        // Walk to the end of the chain from the nearest known point.
        covrexScope* start = nullptr;
        // A group record has no such field, so the cast must not be made for it.
        covrexScope* cursor =
            parent->type == COVREX_GROUP ? nullptr : static_cast<covrexContainerScope*>(parent)->appendCursor;
        if (cursor && cursor->type == type)
            start = cursor;
        else if (ch->touched && ch->touched->parent == parent && inGeneralChain(parent, ch->touched))
            start = ch->touched;
        else
            start = ch->first;
        if (!start) {
            ch->first = child;
        } else {
            // A start in the middle of the chain still reaches its end; with a fresh hint the loop
            // ends at once.
            while (start->next)
                start = start->next;
            start->next = child;
        }
        ch->touched = child;
        if (parent->type != COVREX_GROUP)
            static_cast<covrexContainerScope*>(parent)->appendCursor = child;
        if (type == COVREX_ASSERT || type == COVREX_COVER ||
            (covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_NAMED_CHILD))) {
            if (!ch->nameIndex)
                ch->nameIndex = newIndex(compareChildName);
            RBinsert(ch->nameIndex, child->name, child);
        } else if (type == COVREX_GENERATE) {
            if (!ch->generateIndex)
                ch->generateIndex = newIndex(compareChildName);
            RBinsert(ch->generateIndex, child->name, child);
        } else {
            if (!ch->nameTypeIndex)
                ch->nameTypeIndex = newIndex(compareNameTypeExact);
            NameTypeKey key{child->name, type};
            // The key may live on the stack since later comparisons read the name and type from
            // the record.
            RBinsert(ch->nameTypeIndex, &key, child);
        }
        // Every general-chain child of a covergroup goes into this second index as well, while
        // firstInstance takes cover instances only.
        if (parent->type == COVREX_COVERGROUP) {
            auto* cg = static_cast<covrexCovergroupScope*>(parent);
            if (!cg->instanceIndex)
                cg->instanceIndex = newIndex(compareChildName);
            RBinsert(cg->instanceIndex, child->name, child);
            if (!cg->firstInstance && type == COVREX_COVERINSTANCE)
                cg->firstInstance = child;
        }
    } else {
        covrexKindLists* kinds = kindLists(db, ch);
        // Branches, expressions and conditions are sorted by source position, state machines keep
        // arrival order, and toggles and groups are found by index.
        switch (type) {
        case COVREX_BRANCH: insertSorted(kinds->firstBranch, kinds->lastBranchIns, child); break;
        case COVREX_EXPR: insertSorted(kinds->firstExpr, kinds->lastExprIns, child); break;
        case COVREX_COND: insertSorted(kinds->firstCond, kinds->lastCondIns, child); break;
        case COVREX_FSM:
            if (kinds->lastFsm)
                kinds->lastFsm->next = child;
            else
                kinds->firstFsm = child;
            kinds->lastFsm = child;
            break;
        default: {  // TOGGLE, GROUP
            if (!kinds->toggleGroupIndex)
                kinds->toggleGroupIndex = newIndex(compareNameTypeExact);
            NameTypeKey key{child->name, type};
            // Done here because the general check above exempts toggles and groups.
            if (db->duplicateCheck && findNameType(kinds->toggleGroupIndex, child->name, type)) {
                covrexCBDataT ref;
                covrexi_init_du_cbdata(&ref, db, parent);
                COVREX_REPORT(6873, child->name, covrexi_object_name(&ref));
                return -1;
            }
            RBinsert(kinds->toggleGroupIndex, &key, child);
            // Toggles get a list besides the index to keep their arrival order; groups have the
            // index only, which covrexi_for_each_child has to allow for.
            if (type == COVREX_TOGGLE) {
                if (kinds->lastToggle)
                    kinds->lastToggle->next = child;
                else
                    kinds->firstToggle = child;
                kinds->lastToggle = child;
            }
            break;
        }
        }
        ch->touched = child;
    }
    // Set only after success, which also covers a record moved here from another parent.
    child->parent = parent;
    return 0;
}

covrexScope* covrexi_build_scope_record(covrexT db, const covrexScope* tmpl)
{
    // Everything is checked before db is changed; a template of an unknown kind gives NULL and
    // keeps the current scope.
    if (!db || !tmpl || !covrexi_is_scope_type(tmpl->type) ||
        covrexi_scope_record_size(tmpl->type, tmpl->name) == 0)
        return nullptr;
    auto current = covrexi_current_db_guard(db);
    if (covrexi_is_du_type(tmpl->type)) {
        covrexScope* du = buildDu(db, tmpl);
        // A design unit ignores the current scope and becomes the new one, so what is built next
        // goes below it.
        db->currentScope = du;
        return du;
    }
    // The parent is whatever was built last and not yet ended, so builds and covrexi_end_scope
    // calls have to nest. With no current scope the record becomes a top scope.
    covrexScope* parent = db->currentScope;
    covrexScope* rec = copyTemplate(db, tmpl, parent);
    // On failure the current scope stays the parent.
    if (!rec || covrexi_attach_child(db, parent, rec) != 0)
        return nullptr;
    addTags(db, rec, tmpl);
    db->currentScope = rec;
    if ((rec->type == COVREX_EXPR || rec->type == COVREX_COND) && !covrexi_is_expr_table(rec)) {
        // A nested sub-expression gets no table of its own, whatever the database version.
        if (parent && parent->type == rec->type)
            return rec;
        if (isOldDatabase(db)) {
            // Old databases hang the rows one level lower, in a "UDP" sub-scope built from
            // the same template; it stays the current scope.
            covrexExprTableScope sub{};
            // Only the common part is copied; the table fields stay zero, so the sub-scope starts
            // without headers. copyTemplate replaces the parent and next pointers.
            std::memcpy(static_cast<void*>(&sub), tmpl, sizeof(covrexFullScope));
            sub.name = const_cast<char*>("UDP");
            // The tags are already on the expression and must not be added a second time.
            sub.tags = nullptr;
            covrexScope* udp = copyTemplate(db, &sub, rec);
            if (udp && covrexi_attach_child(db, rec, udp) == 0) {
                static_cast<covrexExprScope*>(rec)->udp = udp;
                // The current scope is now the table, although the function returns the
                // expression.
                db->currentScope = udp;
            }
        }
    } else if (covrexi_is_expr_table(rec) && parent &&
               (parent->type == COVREX_EXPR || parent->type == COVREX_COND) &&
               !covrexi_is_expr_table(parent)) {
        auto* owner = static_cast<covrexExprScope*>(parent);
        // covrexi_is_expr_table admits these two names only, so the else branch means "FEC".
        if (std::strcmp(rec->name, "UDP") == 0)
            owner->udp = rec;
        else
            owner->fec = rec;
    }
    return rec;
}

int covrexi_build_scope(covrexT db, const covrexScope* tmpl)
{
    return covrexi_build_scope_record(db, tmpl) ? 0 : -1;
}

int covrexi_end_scope(covrexT db)
{
    covrexScope* cur = db->currentScope;
    if (!cur)
        return -1;
    covrexScope* parent = cur->parent;
    // In an old database one build opened both the expression and its "UDP" table, so one end has
    // to close both: with the table below expression e below block b, the current scope goes back
    // to b.
    if (isOldDatabase(db) && covrexi_is_expr_table(cur) && parent &&
        (parent->type == COVREX_EXPR || parent->type == COVREX_COND) &&
        static_cast<covrexExprScope*>(parent)->udp == cur)
        parent = parent->parent;
    db->currentScope = parent;
    return 0;
}

const char* covrexi_scope_path(covrexT db, const covrexScope* scope)
{
    // The text lives in a buffer of db that each call overwrites; a caller that needs two paths
    // has to copy the first.
    dstr* out = db->hierName;
    dstrClear(out);
    std::string path;
    for (const covrexScope* s = scope; s; s = s->parent) {
        std::string part = s->name ? s->name : "";
        // Built from the inside out: with "/" as separator, c below b below a gives "c", "b/c",
        // then "a/b/c". A nameless scope leaves an empty part.
        path = s == scope ? part : part + db->separator + path;
    }
    dstrAppend(out, path.c_str());
    return dstrValue(out);
}

// ---------------------------------------------------------------------------------------
// detaching, renaming, walking children
// ---------------------------------------------------------------------------------------

namespace {

/// Removes child from a chain linked through next; 1 when it was there.
bool unlinkChain(covrexScope*& first, covrexScope** last, covrexScope* child)
{
    covrexScope* prev = nullptr;
    for (covrexScope* at = first; at; prev = at, at = at->next) {
        if (at != child)
            continue;
        if (prev)
            prev->next = at->next;
        else
            first = at->next;
        // The tail moves back to the predecessor, which is NULL when child was the only entry. The
        // next pointer of child itself is not changed.
        if (last && *last == child)
            *last = prev;
        return true;
    }
    return false;
}

/// Removes child from an index when the index holds exactly that record under key.
bool dropFromIndex(RBtree* index, const void* key, covrexScope* child)
{
    // The search may find another record of the same name; comparing the pointer keeps that one in
    // the index.
    if (!index || RBfind(index, key) != child)
        return false;
    RBdelete(index, key);
    return true;
}

/// Removes child from the indexes of ch under name; 1 when an index held it.
bool dropFromIndexes(covrexScope* parent, covrexChildren* ch, covrexScope* child, const char* name)
{
    // Each index is tried, as the operator |= evaluates its right side even when found is already
    // set. The name must be the one the child was indexed under.
    bool found = false;
    NameTypeKey key{name, child->type};
    found |= dropFromIndex(ch->nameIndex, name, child);
    found |= dropFromIndex(ch->generateIndex, name, child);
    found |= dropFromIndex(ch->nameTypeIndex, &key, child);
    if (ch->kinds)
        found |= dropFromIndex(ch->kinds->toggleGroupIndex, &key, child);
    if (parent->type == COVREX_COVERGROUP)
        found |= dropFromIndex(static_cast<covrexCovergroupScope*>(parent)->instanceIndex, name, child);
    return found;
}

/// Puts child back into the index of parent that holds its kind (after a rename).
void reindex(covrexScope* parent, covrexChildren* ch, covrexScope* child)
{
    // Inserts only into indexes that exist: this runs after the child was taken out of one.
    // Branch, expression, condition and state machine lists do not depend on the name and need no
    // change.
    uint64_t type = child->type;
    NameTypeKey key{child->name, type};
    if (type == COVREX_TOGGLE || type == COVREX_GROUP) {
        if (ch->kinds && ch->kinds->toggleGroupIndex)
            RBinsert(ch->kinds->toggleGroupIndex, &key, child);
    } else if (inGeneralChain(parent, child)) {
        if (type == COVREX_ASSERT || type == COVREX_COVER ||
            (covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_NAMED_CHILD))) {
            if (ch->nameIndex)
                RBinsert(ch->nameIndex, child->name, child);
        } else if (type == COVREX_GENERATE) {
            if (ch->generateIndex)
                RBinsert(ch->generateIndex, child->name, child);
        } else if (ch->nameTypeIndex) {
            RBinsert(ch->nameTypeIndex, &key, child);
        }
    }
    if (parent->type == COVREX_COVERGROUP) {
        auto* cg = static_cast<covrexCovergroupScope*>(parent);
        if (cg->instanceIndex)
            RBinsert(cg->instanceIndex, child->name, child);
    }
}

}  // namespace

int covrexi_detach_child(covrexT db, covrexScope* parent, covrexScope* child)
{
    auto current = covrexi_current_db_guard(db);
    if (!parent)
        return unlinkChain(db->firstTop, &db->lastTop, child) ? 1 : 0;
    covrexChildren* ch = covrexi_children_of(parent);
    if (!ch)
        return 0;
    bool found = false;
    // The general chain keeps no tail pointer, so a throwaway one is passed for the other case;
    // the two hints into the chain are cleared below.
    if (ch->first == child) {
        ch->first = child->next;
        found = true;
    } else {
        covrexScope* last = nullptr;
        found = unlinkChain(ch->first, &last, child);
    }
    // Groups are found only here, since no list holds them.
    found |= dropFromIndexes(parent, ch, child, child->name);
    // A hint left on the removed child would make the next attach append behind a record that is
    // no longer in the chain.
    if (ch->touched == child)
        ch->touched = nullptr;
    if (parent->type != COVREX_GROUP) {
        auto* c = static_cast<covrexContainerScope*>(parent);
        if (c->appendCursor == child)
            c->appendCursor = nullptr;
    }
    if (covrexKindLists* k = ch->kinds) {
        // The child sits in at most one of these lists; trying all of them spares a choice by
        // type.
        found |= unlinkChain(k->firstFsm, &k->lastFsm, child);
        found |= unlinkChain(k->firstBranch, &k->lastBranchIns, child);
        found |= unlinkChain(k->firstExpr, &k->lastExprIns, child);
        found |= unlinkChain(k->firstCond, &k->lastCondIns, child);
        found |= unlinkChain(k->firstToggle, &k->lastToggle, child);
        // The insertion hints of the sorted lists restart from the front.
        k->lastBranchIns = k->lastExprIns = k->lastCondIns = nullptr;
    }
    if ((parent->type == COVREX_EXPR || parent->type == COVREX_COND) && !covrexi_is_expr_table(parent)) {
        // The expression's direct links to its tables must not outlive their place below it;
        // covrexi_end_scope compares against udp.
        auto* e = static_cast<covrexExprScope*>(parent);
        if (e->udp == child)
            e->udp = nullptr;
        if (e->fec == child)
            e->fec = nullptr;
    }
    if (parent->type == COVREX_COVERGROUP) {
        auto* cg = static_cast<covrexCovergroupScope*>(parent);
        if (cg->firstInstance == child)
            cg->firstInstance = nullptr;
    }
    if (parent->type == COVREX_GROUP && (child->type == COVREX_TOGGLE || child->type == COVREX_GROUP))
        parent->flags &= ~COVREX_SCOPE_GROUP_CLEAR_ON_REMOVE;
    // The detached record keeps its old parent and next pointers; covrexi_attach_child sets both
    // anew.
    return found ? 1 : 0;
}

int covrexi_detach_du(covrexT db, covrexScope* du)
{
    auto current = covrexi_current_db_guard(db);
    // A design unit that is not in the chain returns before the index is touched.
    if (!unlinkChain(db->firstDu, &db->lastDu, du))
        return 0;
    dropFromIndex(db->duIndex, du->name, du);
    return 1;
}

void covrexi_rename_scope(covrexT db, covrexScope* scope, const char* name)
{
    auto current = covrexi_current_db_guard(db);
    covrexScope* parent = scope->parent;
    covrexChildren* ch = parent ? covrexi_children_of(parent) : nullptr;
    bool indexed = false;
    bool duIndexed = false;
    // The scope leaves its indexes while it still has the old name, because the trees find it by
    // that name.
    if (ch)
        indexed = dropFromIndexes(parent, ch, scope, scope->name);
    if (covrexi_is_du_type(scope->type))
        duIndexed = dropFromIndex(db->duIndex, scope->name, scope);
    // A name that fits is written over the old one, so "blk" replaces "block1" in place and
    // pointers to the old text now read the new one. A longer name gets a new pool string and the
    // scope's pointer changes.
    if (scope->name && std::strlen(name) <= std::strlen(scope->name))
        std::strcpy(scope->name, name);
    else
        scope->name = covrexi_strdup(db, name);
    // Only a scope that was in an index goes back into one. No check is made for a sibling that
    // already has the new name.
    if (indexed)
        reindex(parent, ch, scope);
    if (duIndexed)
        RBinsert(db->duIndex, scope->name, scope);
}

void covrexi_for_each_child(covrexScope* scope, void (*fn)(covrexScope* child, void* data), void* data)
{
    covrexChildren* ch = covrexi_children_of(scope);
    if (!ch)
        return;
    std::vector<covrexScope*> children;
    // The order handed to fn is the general chain, branches, expressions, conditions, state
    // machines, toggles, then groups.
    for (covrexScope* c = ch->first; c; c = c->next)
        children.push_back(c);
    if (covrexKindLists* k = ch->kinds) {
        for (covrexScope* list : {k->firstBranch, k->firstExpr, k->firstCond, k->firstFsm, k->firstToggle})
            for (covrexScope* c = list; c; c = c->next)
                children.push_back(c);
        if (k->toggleGroupIndex) {
            // Groups are kept in the index only (name order).
            RBiter it;
            RBiter_init(&it, k->toggleGroupIndex);
            while (void* item = RBiter_next(&it))
                if (static_cast<covrexScope*>(item)->type == COVREX_GROUP)
                    children.push_back(static_cast<covrexScope*>(item));
        }
    }
    // The list is taken first: fn may detach or rebuild what it is given.
    for (covrexScope* c : children)
        fn(c, data);
}

// The intern table and the log writer's type table.
#include "types/td_intern.h"

#include <cstring>

#include "base/rbtree.h"
#include "types/td_services.h"
#include "types/zvx_alloc.h"

namespace {

// Makes equal type descriptors share one pointer, in two independent ways. A global hash table
// with chained nodes serves td_intern, which frees a duplicate and returns the one entered first.
// The log writer has its own tables, each a red-black tree whose constructors build a candidate in
// a reusable scratch descriptor and keep it only if no equal entry exists. An entered descriptor
// must not change in the fields its hash or order reads, or later searches will miss it.
constexpr uint32_t kChains = 151;

struct InternNode {
    type_desc* td;
    InternNode* next;
};

// The bucket count word, then the chain heads.
struct InternTable {
    uintptr_t buckets;
    InternNode* chain[kChains];
};

InternTable* g_table = nullptr;

InternTable* table()
{
    // Created on first use. Only the bucket count is written, so the chain heads rely on zvxAlloc
    // returning zeroed memory.
    if (!g_table) {
        g_table = static_cast<InternTable*>(zvxAlloc(sizeof(InternTable)));
        if (g_table)
            g_table->buckets = kChains;
    }
    return g_table;
}

bool is_class_ref(const type_desc* td) { return td->kind == TD_REF || td->kind == TD_IREF; }

}  // namespace

uint32_t td_intern_hash(const type_desc* td)
{
    // Signed fields enter sign-extended; the sum wraps in 32 bits.
    const uint32_t dir = static_cast<uint32_t>(static_cast<int32_t>(td->dir));
    const uint32_t kind = static_cast<uint32_t>(static_cast<int32_t>(td->kind));
    // Descriptors that td_equal accepts must hash alike, or the search looks in the wrong chain.
    // With size 8, width 32, left.w[0] 7 and the other fields 0, the sum is 56 + 32 + 77 = 165,
    // which lands in chain 14.
    const uint32_t h = 13u * td->left.w[1] + 19u * td->right.w[1] + 5u * dir + 3u * kind +
                       7u * static_cast<uint32_t>(td->size) + 11u * td->left.w[0] + 17u * td->right.w[0] +
                       td->width;
    return h % kChains;
}

type_desc* td_intern_lookup(type_desc* td)
{
    if (!td)
        return nullptr;
    InternTable* t = table();
    if (!t)
        return td;
    // link points at the pointer to be filled, so when the loop ends without a match it is the
    // tail of the chain, and an empty chain needs no special case.
    InternNode** link = &t->chain[td_intern_hash(td)];
    for (; *link; link = &(*link)->next)
        if ((*link)->td == td || td_equal((*link)->td, td, 1))
            return (*link)->td;
    auto* node = static_cast<InternNode*>(zvxAlloc(sizeof(InternNode)));
    // Without a node the descriptor is still usable but not entered, so later equal ones will not
    // be merged with it.
    if (!node)
        return td;
    node->td = td;
    *link = node;
    return td;
}

type_desc* td_intern(type_desc* td)
{
    if (!td || is_class_ref(td))
        return td;
    type_desc* shared = td_intern_lookup(td);
    // The argument is consumed when an equal descriptor was already entered; callers must go on
    // with the returned pointer.
    if (shared != td)
        td_free_list_type(td);
    return shared;
}

void td_intern_clear(void (*release)(type_desc* td))
{
    if (!g_table)
        return;
    // head is a reference into the table, so each chain ends up null and the table can be used
    // again.
    for (InternNode*& head : g_table->chain) {
        while (head) {
            InternNode* next = head->next;
            if (release)
                release(head->td);
            zvxFree(head);
            head = next;
        }
    }
}

// Drops the pointer without freeing anything; the next lookup allocates an empty table.
void td_intern_new_table() { g_table = nullptr; }

// ---------------------------------------------------------------------------------------
// The writer's type table
// ---------------------------------------------------------------------------------------
struct td_type_table {
    RBtree* tree;
    type_desc* scratch;  // reused by the constructors until an insertion keeps it
};

namespace {

// Compares instead of subtracting, so 64-bit bounds far apart cannot overflow or be truncated.
template <typename T>
int cmp(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int cmp_text(const char* a, const char* b)
{
    // Null sorts before any text, and two nulls are equal.
    if (!a || !b)
        return cmp(a != nullptr, b != nullptr);
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The order used until the writer installs its own: kind, direction, size, sub-flags,
// bounds, flags, width, then structure (literal names, members, element types). It
// compares what a type is, never where its tables happen to live, so equal shapes built
// separately meet in the table.
int structural_order(const type_desc* a, const type_desc* b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return cmp(a != nullptr, b != nullptr);
    if (int c = cmp(a->kind, b->kind))
        return c;
    if (int c = cmp(a->dir, b->dir))
        return c;
    if (int c = cmp(a->size, b->size))
        return c;
    if (int c = cmp(a->sub_flags, b->sub_flags))
        return c;
    if (int c = cmp(a->left.i64, b->left.i64))
        return c;
    if (int c = cmp(a->right.i64, b->right.i64))
        return c;
    if (int c = cmp(a->flags, b->flags))
        return c;
    if (int c = cmp(a->width, b->width))
        return c;
    switch (a->kind) {
    case TD_ENUM: {
        // The count comes from the larger bound, so 0 to 3 and 3 down to 0 both give four
        // literals.
        const int64_t n = int64_t{a->high.i > a->low.i ? a->high.i : a->low.i} + 1;
        for (int64_t i = 0; a->u.literals && b->u.literals && i < n; ++i)
            if (int c = cmp_text(a->u.literals[i], b->u.literals[i]))
                return c;
        return cmp(a->u.literals != nullptr, b->u.literals != nullptr);
    }
    case TD_ARRAY:
    case TD_FILE:
    case TD_QUEUE:
    case TD_STRING:
    case TD_ACCESS:
        // Arrays with equal elements still differ if their index types do.
        if (int c = structural_order(a->u.elem, b->u.elem))
            return c;
        return structural_order(td_index_type(a), td_index_type(b));
    case TD_TIME:
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_REAL:
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    // The fields compared above describe these kinds fully, with no table left to examine.
    case TD_CELL_NET: return 0;
    default: break;
    }
    if (td_kind_is_record_like(a->kind)) {
        // Comparing the counts first makes the loop bound valid for both records.
        if (int c = cmp(td_owned_count(a), td_owned_count(b)))
            return c;
        for (uint32_t i = 0; a->u.members && b->u.members && i < td_owned_count(a); ++i) {
            const td_member& x = a->u.members[i];
            const td_member& y = b->u.members[i];
            if (int c = cmp_text(x.name, y.name))
                return c;
            if (int c = cmp(x.offset, y.offset))
                return c;
            if (int c = cmp(x.flags, y.flags))
                return c;
            if (int c = structural_order(x.type, y.type))
                return c;
        }
        return cmp(a->u.members != nullptr, b->u.members != nullptr);
    }
    return td_compare(a, b);
}

int32_t table_order(const void* key, const void* item)
{
    const auto* a = static_cast<const type_desc*>(key);
    const auto* b = static_cast<const type_desc*>(item);
    const td_log_services* s = td_get_log_services();
    // Consulted on each comparison, so an installed order must be in place before the first
    // insertion; switching later would leave the tree sorted by a different rule.
    return s->type_compare ? s->type_compare(a, b) : structural_order(a, b);
}

type_desc* take_scratch(td_type_table* t)
{
    if (!t->scratch)
        t->scratch = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    else
        std::memset(t->scratch, 0, sizeof(type_desc));
    return t->scratch;
}

void free_enum_names(const char** lits, int64_t count)
{
    // Placeholder literals are skipped, as they are not this enumeration's to release.
    for (int64_t i = 0; lits && i < count; ++i)
        if (!td_is_placeholder_literal(lits[i]))
            zvxFree(const_cast<char*>(lits[i]));
}

}  // namespace

void td_table_free_type(type_desc* td)
{
    if (!td || td_is_builtin(td))
        return;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING: td_forget_index_type(td); break;
    case TD_ENUM: {
        const int64_t n = int64_t{td->high.i > td->low.i ? td->high.i : td->low.i} + 1;
        free_enum_names(td->u.literals, n);
        zvxFree(td->u.literals);
        break;
    }
    case TD_TR_ENUM:
    case TD_SC_ENUM: {
        // The name and value pairs of a C or transaction enumeration, as td_free releases them.
        auto* pairs = static_cast<td_pair*>(td->u.p);
        for (int32_t i = 0; pairs && i < td->right.i; ++i)
            zvxFree(const_cast<char*>(pairs[i].name));
        zvxFree(pairs);
        break;
    }
    case TD_REF:
    // A reference releases the type it refers to along with itself.
    case TD_IREF: td_table_free_type(td->u.rec_td); break;
    default:
        if (td_kind_is_record_like(td->kind) && td->u.members) {
            // Only owned entries have their names freed; the member types are left alone.
            for (uint32_t i = 0; i < td_owned_count(td); ++i)
                zvxFree(const_cast<char*>(td->u.members[i].name));
            zvxFree(td->u.members);
        }
        break;
    }
    td_contains_dynamic_forget(td);
    zvxFree(td);
}

void td_table_create(td_type_table** slot)
{
    if (!slot)
        return;
    // The old table in the slot is destroyed first, so the slot must hold null or a live table,
    // never an uninitialised value.
    td_table_destroy(slot);
    auto* t = static_cast<td_type_table*>(zvxAlloc(sizeof(td_type_table)));
    if (!t)
        return;
    t->tree = RBcreate(table_order, zvxAlloc, zvxFree);
    *slot = t;
}

void td_table_destroy(td_type_table** slot)
{
    if (!slot || !*slot)
        return;
    td_type_table* t = *slot;
    RBdestroy_with(
        t->tree, [](void* item, void*) { td_table_free_type(static_cast<type_desc*>(item)); }, nullptr);
    // The scratch descriptor is never in the tree, so it needs its own release.
    zvxFree(t->scratch);
    zvxFree(t);
    *slot = nullptr;
}

type_desc* td_table_intern(td_type_table* t, type_desc* td)
{
    if (!t || !t->tree || !td)
        return td;
    void** existing = RBinsert(t->tree, td, td);
    if (existing)
        return static_cast<type_desc*>(*existing);
    // The tree now owns the descriptor. Forgetting it here stops the next constructor from
    // overwriting an entry and td_table_destroy from freeing it twice.
    if (td == t->scratch)
        t->scratch = nullptr;
    return td;
}

type_desc* td_table_find(td_type_table* t, const type_desc* td)
{
    if (!t || !t->tree || !td)
        return nullptr;
    return static_cast<type_desc*>(RBfind(t->tree, td));
}

int32_t td_table_count(const td_type_table* t) { return t && t->tree ? RBcount(t->tree) : 0; }

type_desc* td_table_enum(td_type_table* t, int32_t count, const char** names)
{
    if (!t || count <= 0 || !names)
        return nullptr;
    type_desc* td = take_scratch(t);
    if (!td)
        return nullptr;
    // One byte covers 256 literals, numbered 0 to 255; a 257th makes the size 4.
    td_init_enum(td, 0, count > 256 ? 4 : 1, 0, count - 1, 1, names);
    // Set before the search because the structural order compares the width.
    td->width = td_bit_width(td);
    type_desc* got = td_table_intern(t, td);
    // An equal entry keeps its own names, so the ones passed in are freed. If null was returned
    // earlier, they are untouched and remain the caller's.
    if (got != td) {
        free_enum_names(names, count);
        zvxFree(names);
    }
    return got;
}

type_desc* td_table_record(td_type_table* t, uint32_t count, td_member* members)
{
    if (!t || !members)
        return nullptr;
    type_desc* td = take_scratch(t);
    if (!td)
        return nullptr;
    // Laid out before the search, so an equal entered record meets the same offsets.
    td_init_vhdl_record(td, 0, count, members);
    type_desc* got = td_table_intern(t, td);
    // As with enumerations, the member array and its names are consumed on a match, while the
    // member types are not freed.
    if (got != td) {
        for (uint32_t i = 0; i < count; ++i)
            zvxFree(const_cast<char*>(members[i].name));
        zvxFree(members);
    }
    return got;
}

type_desc* td_table_time_range(td_type_table* t, int64_t left, int64_t right)
{
    if (!t)
        return nullptr;
    type_desc* td = take_scratch(t);
    if (!td)
        return nullptr;
    // Direction follows the bounds: 0 to 100 gives 1, 100 to 0 gives -1, and equal bounds count as
    // ascending.
    td_init_time(td, 0, 8, left, right, left <= right ? 1 : -1);
    td->width = td_bit_width(td);
    // A duplicate needs no cleanup, since this type has no tables and the scratch descriptor stays
    // for the next call.
    return td_table_intern(t, td);
}

// Set of distinct items kept in the order they were added (see ordered_set.h).
#include "utility/ordered_set.h"

namespace {

// Keeps items in a singly linked list that gives the set its order, with a hash index added for
// membership tests. Additions go through add, which scans the list while the set is small and
// builds the index once the count has passed the threshold. The index callbacks receive the set as
// user data and reach its hash, compare and memory functions through it. Clearing releases nodes
// and index but keeps the record, which can be filled again. The byte counter is shared by all
// sets of the process.
uint64_t g_indexBytes = 0;

uint32_t indexHash(void* user, const void* stored)
{
    auto* set = static_cast<OrderedSet*>(user);
    // The addition in progress hashed its item once already.
    if (set->hasPending)
        return set->pendingHash;
    return set->hash(static_cast<const OrderedSetNode*>(stored)->item);
}

int indexEqual(void* user, const void* stored, const void* other)
{
    auto* set = static_cast<OrderedSet*>(user);
    return set->compare(static_cast<const OrderedSetNode*>(stored)->item,
                        static_cast<const OrderedSetNode*>(other)->item) == 0
               ? 1
               : 0;
}

void* indexAlloc(void* user, size_t size)
{
    // Nothing is taken off again in indexFree, so the total includes slot arrays that were
    // released since.
    g_indexBytes += size;
    return static_cast<OrderedSet*>(user)->alloc(size);
}

void indexFree(void* user, void* block) { static_cast<OrderedSet*>(user)->free(block); }

// The count before the addition decides the path: with a threshold of 4, the fifth item is still
// checked by scanning four nodes, while the sixth first builds an index of five. After a NULL
// result the item was not stored and stays with the caller.
OrderedSetNode* add(OrderedSet* set, void* item, bool atTail)
{
    if (set == nullptr)
        return nullptr;
    const bool indexed = set->count > set->threshold;
    if (indexed) {
        // Built before the new item's hash is set as pending, since the nodes already present need
        // their own hashes.
        osetBuildIndex(set);
        set->pendingHash = set->hash(item);
        set->hasPending = true;
        // The index compares nodes, not items, so the item is wrapped in a temporary node for the
        // search.
        OrderedSetNode probe{item, nullptr};
        if (htab_find(set->index, &probe)) {
            // Must be cleared on this way out too, or the next osetFind would search with this
            // item's hash.
            set->hasPending = false;
            return nullptr;
        }
    } else {
        for (OrderedSetNode* n = set->head; n; n = n->next)
            if (set->compare(n->item, item) == 0)
                return nullptr;
    }
    auto* node = static_cast<OrderedSetNode*>(set->alloc(sizeof(OrderedSetNode)));
    node->item = item;
    node->next = nullptr;
    if (atTail) {
        if (set->tail)
            set->tail->next = node;
        else
            set->head = node;
        set->tail = node;
    } else {
        node->next = set->head;
        set->head = node;
        // The first item put in front is also the last; without this a later append would replace
        // head and lose it.
        if (!set->tail)
            set->tail = node;
    }
    if (indexed)
        htab_insert(set->index, node);
    ++set->count;
    set->hasPending = false;
    return node;
}

}  // namespace

OrderedSet* osetCreate(int threshold, int (*compare)(const void*, const void*), uint32_t (*hash)(const void*),
                       void* (*alloc)(size_t), void* (*copy)(void*), void (*free)(void*),
                       void (*itemFree)(void*))
{
    // The initialiser is positional, so it must follow any change to the field order of
    // OrderedSet.
    auto* set = static_cast<OrderedSet*>(alloc(sizeof(OrderedSet)));
    *set = OrderedSet{compare, hash,    alloc,     copy, free, itemFree, nullptr,
                      nullptr, nullptr, threshold, 0,    0,    false};
    return set;
}

OrderedSetNode* osetAppend(OrderedSet* set, void* item) { return add(set, item, true); }

OrderedSetNode* osetPrepend(OrderedSet* set, void* item) { return add(set, item, false); }

void* osetFind(OrderedSet* set, const void* item)
{
    if (set == nullptr)
        return nullptr;
    if (set->index) {
        OrderedSetNode probe{const_cast<void*>(item), nullptr};
        auto* node = static_cast<OrderedSetNode*>(htab_find(set->index, &probe));
        return node ? node->item : nullptr;
    }
    for (OrderedSetNode* n = set->head; n; n = n->next)
        if (set->compare(n->item, item) == 0)
            return n->item;
    return nullptr;
}

void osetBuildIndex(OrderedSet* set)
{
    if (set == nullptr || set->index)
        return;
    auto* t = static_cast<htab*>(set->alloc(sizeof(htab)));
    htab_init(t, nullptr, nullptr, indexAlloc, indexFree, nullptr, set, set->threshold);
    t->hash_user = indexHash;
    t->equal_user = indexEqual;
    t->with_user = 1;
    set->index = t;
    // The flag is put aside during the inserts because indexHash would otherwise give every node
    // the pending hash.
    const bool pending = set->hasPending;
    set->hasPending = false;
    for (OrderedSetNode* n = set->head; n; n = n->next)
        htab_insert(t, n);
    set->hasPending = pending;
}

void osetRebuildIndex(OrderedSet* set)
{
    if (set == nullptr)
        return;
    if (set->index) {
        // The table releases its slots first; its own record came from set->alloc and is freed
        // separately.
        htab_destroy(set->index);
        set->free(set->index);
        set->index = nullptr;
    }
    osetBuildIndex(set);
}

OrderedSet* osetCopy(const OrderedSet* set)
{
    if (set == nullptr)
        return nullptr;
    OrderedSet* copy =
        osetCreate(set->threshold, set->compare, set->hash, set->alloc, set->copy, set->free, set->itemFree);
    // No test for duplicates is needed, as the source items are already distinct.
    for (OrderedSetNode* n = set->head; n; n = n->next) {
        auto* node = static_cast<OrderedSetNode*>(copy->alloc(sizeof(OrderedSetNode)));
        // Without a copy callback both sets share the items, so no more than one of them may free
        // them.
        node->item = copy->copy ? copy->copy(n->item) : n->item;
        node->next = nullptr;
        if (copy->tail)
            copy->tail->next = node;
        else
            copy->head = node;
        copy->tail = node;
        ++copy->count;
    }
    if (copy->count > copy->threshold)
        osetBuildIndex(copy);
    return copy;
}

int osetCompare(const OrderedSet* a, const OrderedSet* b)
{
    if (a == nullptr || b == nullptr)
        return a ? 1 : -1;
    if (a->count != b->count)
        return a->count < b->count ? -1 : 1;
    // Items are compared by position, so equal items added in a different order make the sets
    // unequal.
    for (OrderedSetNode *x = a->head, *y = b->head; x && y; x = x->next, y = y->next)
        if (int c = a->compare(x->item, y->item))
            return c;
    return 0;
}

void osetClear(OrderedSet* set, int freeItems)
{
    if (set == nullptr)
        return;
    for (OrderedSetNode* n = set->head; n;) {
        // Read before the node is freed, since the loop could not step on from freed memory.
        OrderedSetNode* next = n->next;
        if (freeItems && set->itemFree)
            set->itemFree(n->item);
        set->free(n);
        n = next;
    }
    if (set->index) {
        htab_destroy(set->index);
        set->free(set->index);
    }
    set->head = set->tail = nullptr;
    set->index = nullptr;
    set->count = 0;
    set->hasPending = false;
}

void* osetNodeItem(const OrderedSet* set, const OrderedSetNode* node)
{
    return set && node ? node->item : nullptr;
}

int osetCount(const OrderedSet* set) { return set ? set->count : 0; }

bool osetIsEmpty(const OrderedSet* set) { return set == nullptr || set->count == 0; }

OrderedSetNode* osetFirst(const OrderedSet* set) { return set ? set->head : nullptr; }

OrderedSetNode* osetNext(const OrderedSet* set, const OrderedSetNode* node)
{
    return set && node ? node->next : nullptr;
}

uint64_t osetIndexBytes() { return g_indexBytes; }

void osetResetCounters() { g_indexBytes = 0; }

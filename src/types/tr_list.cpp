// Transaction list operations and the block cache.
#include "types/tr_list.h"

#include <cstring>

namespace {

TrListNode* node_of(void* p) { return static_cast<TrListNode*>(p); }

size_t node_size(const TrList* list)
{
    return (list->flags & TRLIST_PAIRS) ? sizeof(TrListNode) : offsetof(TrListNode, data2);
}

TrListNode* new_node(TrList* list, const char* file, int line)
{
    size_t size = node_size(list);
    void* p = list->alloc ? list->alloc(nullptr, size) : tr_mem_alloc(nullptr, size, file, line, nullptr);
    if (p)
        std::memset(p, 0, size);
    return static_cast<TrListNode*>(p);
}

void free_block(const TrList* list, void* block)
{
    if (list->free)
        list->free(block);
    else
        tr_mem_free(block, __FILE__, __LINE__, nullptr);
}

void free_node(const TrList* list, TrListNode* node)
{
    std::memset(node, 0, node_size(list));
    free_block(list, node);
}

}  // namespace

void trListDestroy(TrList* list)
{
    if (!list)
        return;
    TrListNode* n = node_of(list->head);
    while (n) {
        TrListNode* next = n->next;
        free_node(list, n);
        n = next;
    }
    list->count = 0;
    list->head = list->tail = nullptr;
    list->cursor = list->previous = list->last_found = nullptr;
    free_block(list, list);
}

int32_t trListCount(const TrList* list) { return list ? static_cast<int32_t>(list->count) : 0; }

TrListNode* trListAppend(TrList* list, void* data, void* data2, const char* file, int line)
{
    if (!list)
        return nullptr;
    TrListNode* n = new_node(list, file ? file : __FILE__, file ? line : __LINE__);
    if (!n)
        return nullptr;
    n->data = data;
    if (list->flags & TRLIST_PAIRS)
        n->data2 = data2;
    TrListNode* old_tail = node_of(list->tail);
    if (old_tail)
        old_tail->next = n;
    else
        list->head = n;
    list->tail = n;
    ++list->count;
    return old_tail;
}

void* trListPopFront(TrList* list)
{
    if (!list || !list->head)
        return nullptr;
    TrListNode* n = node_of(list->head);
    list->head = n->next;
    if (!list->head)
        list->tail = nullptr;
    if (list->last_found == n)
        list->last_found = nullptr;
    --list->count;
    void* data = n->data;
    free_node(list, n);
    return data;
}

void trListRewind(TrList* list)
{
    if (!list)
        return;
    list->cursor = list->head;
    list->previous = nullptr;
}

void trListNext(TrList* list)
{
    if (!list || !list->cursor)
        return;
    list->previous = list->cursor;
    list->cursor = node_of(list->cursor)->next;
}

void* trListCurrent(TrList* list)
{
    if (!list || !list->cursor)
        return nullptr;
    return node_of(list->cursor)->data;
}

void* trListFirst(TrList* list)
{
    trListRewind(list);
    return trListCurrent(list);
}

void* trListAdvance(TrList* list)
{
    trListNext(list);
    return trListCurrent(list);
}

void* trListRemoveCurrent(TrList* list)
{
    if (!list || !list->cursor)
        return nullptr;
    TrListNode* n = node_of(list->cursor);
    TrListNode* prev = node_of(list->previous);
    TrListNode* following = n->next;
    if (prev)
        prev->next = following;
    else
        list->head = following;
    if (list->tail == n)
        list->tail = following ? following : prev;
    if (list->last_found == n)
        list->last_found = nullptr;
    list->cursor = following;
    --list->count;
    void* data = n->data;
    free_node(list, n);
    return data;
}

void* trListRemoveItem(TrList* list, void* data)
{
    if (!list)
        return nullptr;
    trListRewind(list);
    for (size_t i = 0; i < list->count && list->cursor; ++i) {
        if (node_of(list->cursor)->data == data)
            return trListRemoveCurrent(list);
        trListNext(list);
    }
    return nullptr;
}

TrListVisitor trListForEach(TrList* list, int mode, TrListVisitor visitor, void* user)
{
    if (!list)
        return visitor;
    TrListNode* n = node_of(list->head);
    while (n) {
        TrListNode* next = n->next;
        if (visitor)
            visitor(n->data, user);
        if (mode == 1) {
            list->head = next;
            if (!next)
                list->tail = nullptr;
            // Positions that named the freed node would dangle: the cursor stays valid
            // (on the new head) and the others are forgotten.
            if (list->cursor == n)
                list->cursor = next;
            if (list->previous == n)
                list->previous = nullptr;
            if (list->last_found == n)
                list->last_found = nullptr;
            --list->count;
            free_node(list, n);
        }
        n = next;
    }
    return visitor;
}

void* trListLastData(const TrList* list)
{
    if (!list || !list->tail)
        return nullptr;
    return node_of(list->tail)->data;
}

void* trListFirstData2(const TrList* list)
{
    if (!list || !list->head || !(list->flags & TRLIST_PAIRS))
        return nullptr;
    return node_of(list->head)->data2;
}

int32_t trListCountData(const TrList* list, const void* data)
{
    if (!list || !data)
        return 0;
    int32_t n = 0;
    for (TrListNode* p = node_of(list->head); p; p = p->next)
        if (p->data == data)
            ++n;
    return n;
}

int trListContains(const TrList* list, const void* data)
{
    if (!list || !data)
        return 0;
    for (TrListNode* p = node_of(list->head); p; p = p->next)
        if (p->data == data)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Block cache
// ---------------------------------------------------------------------------------------
TrBlockCache* trBlockCacheCreate(int32_t block_size, tr_alloc_hook alloc, tr_free_hook free)
{
    auto* c =
        static_cast<TrBlockCache*>(tr_mem_alloc(nullptr, sizeof(TrBlockCache), __FILE__, __LINE__, alloc));
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    c->block_size = block_size;
    c->alloc = alloc;
    c->free = free;
    c->list = trListCreate(0, alloc, free, __FILE__, __LINE__);
    if (!c->list) {
        tr_mem_free(c, __FILE__, __LINE__, free);
        return nullptr;
    }
    return c;
}

void* trBlockCacheTake(TrBlockCache* cache)
{
    if (!cache)
        return nullptr;
    if (cache->list && cache->list->count > 0)
        return trListPopFront(cache->list);
    if (cache->block_size <= 0)
        return nullptr;
    return tr_mem_alloc(nullptr, static_cast<size_t>(cache->block_size), __FILE__, __LINE__, cache->alloc);
}

void trBlockCacheGive(TrBlockCache* cache, void* block)
{
    if (!cache || !block)
        return;
    if (cache->list) {
        size_t before = cache->list->count;
        trListAppend(cache->list, block, nullptr, __FILE__, __LINE__);
        if (cache->list->count != before)
            return;
    }
    tr_mem_free(block, __FILE__, __LINE__, cache->free);
}

void trBlockCacheDestroy(TrBlockCache* cache)
{
    if (!cache)
        return;
    while (cache->list && cache->list->count > 0)
        tr_mem_free(trListPopFront(cache->list), __FILE__, __LINE__, cache->free);
    trListDestroy(cache->list);
    cache->list = nullptr;
    tr_mem_free(cache, __FILE__, __LINE__, cache->free);
}

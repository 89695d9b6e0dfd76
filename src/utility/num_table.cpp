// Chained hash table from a 32-bit key to a value (see num_table.h).
#include "utility/num_table.h"

#include <cstring>

#include "base/nopool.h"
#include "base/pool.h"

namespace {

// Maps 32-bit keys to value pointers in chained buckets whose count is a prime from a fixed list.
// Insert, find and remove share one chain walk; insert grows the bucket array before linking when
// chains get long, and takes its nodes from a free list that is refilled in blocks and fed again
// by remove. A table carries its own allocator pair, while the two defaults and the optdesign pool
// are shared by the whole process. The defaults are read when a table is created, so changing them
// later leaves existing tables as they are.
void* (*g_defaultAlloc)(size_t) = nullptr;
void (*g_defaultFree)(void*) = nullptr;
Pool g_optdesign = nullptr;

void* cleared(NumTable* t, size_t bytes)
{
    void* p = t->alloc(bytes);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

// Without a match callback the hash alone decides, so two keys with the same hash share one entry.
// link_out receives the pointer that leads to the node (the bucket head or the previous node's
// next), which lets numtabRemove unlink it without a second walk; a miss leaves it untouched.
NumTableNode* findNode(const NumTable* t, uint32_t key, NumTableNode*** link_out)
{
    const uint32_t h = t->hash(key);
    NumTableNode** link = &t->buckets[h % kNumTableSizes[t->sizeIndex]];
    for (; *link; link = &(*link)->next) {
        NumTableNode* n = *link;
        if (n->hash == h && (!t->match || t->match(key, n->value) == 0)) {
            if (link_out)
                *link_out = link;
            return n;
        }
    }
    return nullptr;
}

void newBlock(NumTable* t)
{
    // The sizes run 10, 20, 40, 80, 160, 320 and then stay at 500, because twice 320 is already
    // above the cap.
    t->blockSize = t->blockSize == 0 ? 10 : (t->blockSize * 2 > 500 ? 500 : t->blockSize * 2);
    const size_t bytes = sizeof(void*) + sizeof(NumTableNode) * static_cast<size_t>(t->blockSize);
    auto* block = static_cast<char*>(cleared(t, bytes));
    *reinterpret_cast<void**>(block) = t->blocks;
    t->blocks = block;
    auto* nodes = reinterpret_cast<NumTableNode*>(block + sizeof(void*));
    // Pushing from the last node down leaves nodes[0] at the head, so a fresh block is handed out
    // in address order.
    for (int i = t->blockSize - 1; i >= 0; --i) {
        nodes[i].next = t->freeNodes;
        t->freeNodes = &nodes[i];
    }
}

uint32_t identity(uint32_t key) { return key; }

void* optdesignAlloc(size_t bytes)
{
    if (g_optdesign == nullptr) {
        g_optdesign = PoolCreate("optdesign pool", 37);
    }
    return PoolAlloc(g_optdesign, bytes);
}

void optdesignFree(void* block) { PoolFree(g_optdesign, block); }

}  // namespace

void numtabSetDefaultAllocator(void* (*alloc)(size_t), void (*free)(void*))
{
    g_defaultAlloc = alloc;
    g_defaultFree = free;
}

NumTable* numtabCreate(uint32_t (*hash)(uint32_t), int (*match)(uint32_t, void*), void* (*alloc)(size_t),
                       void (*free)(void*), uint32_t wanted)
{
    if (alloc == nullptr) {
        // Both functions are replaced as a pair: a free passed along with a NULL alloc is ignored.
        alloc = g_defaultAlloc ? g_defaultAlloc : nopool_malloc;
        free = g_defaultFree ? g_defaultFree : nopool_free;
    }
    auto* t = static_cast<NumTable*>(alloc(sizeof(NumTable)));
    *t = NumTable{hash, match, alloc, free, nullptr, 9, 0, 0, nullptr, nullptr};
    // The index was preset to 9, which stands when no count exceeds wanted. The test is strict:
    // wanted 61 gives 251 buckets, not 61.
    for (int i = 0; i < 10; ++i)
        if (kNumTableSizes[i] > wanted) {
            t->sizeIndex = i;
            break;
        }
    t->buckets =
        static_cast<NumTableNode**>(cleared(t, sizeof(NumTableNode*) * kNumTableSizes[t->sizeIndex]));
    return t;
}

void numtabGrow(NumTable* t)
{
    if (t->sizeIndex >= 9)
        return;
    const uint32_t oldCount = kNumTableSizes[t->sizeIndex];
    const uint32_t newCount = kNumTableSizes[t->sizeIndex + 1];
    auto* fresh = static_cast<NumTableNode**>(cleared(t, sizeof(NumTableNode*) * newCount));
    for (uint32_t b = 0; b < oldCount; ++b) {
        for (NumTableNode* n = t->buckets[b]; n;) {
            // Nodes are relinked in place by their stored hash, since keys are not kept. The
            // successor must be read first because n->next is overwritten by the new chain.
            NumTableNode* next = n->next;
            NumTableNode** head = &fresh[n->hash % newCount];
            n->next = *head;
            *head = n;
            n = next;
        }
    }
    t->free(t->buckets);
    t->buckets = fresh;
    ++t->sizeIndex;
}

void* numtabInsert(NumTable* t, uint32_t key, void* value)
{
    if (t == nullptr)
        return nullptr;
    if (NumTableNode* n = findNode(t, key, nullptr))
        return n->value;
    const uint32_t buckets = kNumTableSizes[t->sizeIndex];
    // Growth waits for more than two entries per bucket: with 61 buckets, the insert that finds
    // 123 entries moves to 251. It has to come before the head is computed, which depends on
    // sizeIndex.
    if (buckets < kNumTableSizes[9] && 2 * static_cast<uint64_t>(buckets) < static_cast<uint64_t>(t->count))
        numtabGrow(t);
    if (t->freeNodes == nullptr)
        newBlock(t);
    NumTableNode* node = t->freeNodes;
    t->freeNodes = node->next;
    const uint32_t h = t->hash(key);
    NumTableNode** head = &t->buckets[h % kNumTableSizes[t->sizeIndex]];
    node->next = *head;
    node->hash = h;
    node->value = value;
    *head = node;
    ++t->count;
    return nullptr;
}

void* numtabFind(const NumTable* t, uint32_t key)
{
    if (t == nullptr)
        return nullptr;
    NumTableNode* n = findNode(t, key, nullptr);
    return n ? n->value : nullptr;
}

void* numtabRemove(NumTable* t, uint32_t key)
{
    if (t == nullptr)
        return nullptr;
    NumTableNode** link = nullptr;
    NumTableNode* n = findNode(t, key, &link);
    if (n == nullptr)
        return nullptr;
    *link = n->next;
    void* value = n->value;
    // The node goes to the free list for a later insert; its block is kept until numtabDestroy.
    n->hash = 0;
    n->value = nullptr;
    n->next = t->freeNodes;
    t->freeNodes = n;
    --t->count;
    return value;
}

int numtabCount(const NumTable* t) { return t ? t->count : 0; }

uint32_t numtabBucketCount(const NumTable* t) { return t ? kNumTableSizes[t->sizeIndex] : 0; }

void numtabForEach(const NumTable* t, void (*fn)(void* value))
{
    if (t == nullptr)
        return;
    // The next pointer is read after fn returns, so fn must not insert into or remove from this
    // table.
    for (uint32_t b = 0; b < kNumTableSizes[t->sizeIndex]; ++b)
        for (NumTableNode* n = t->buckets[b]; n; n = n->next)
            fn(n->value);
}

void numtabForEachUser(const NumTable* t, void (*fn)(void* value, void* user), void* user)
{
    if (t == nullptr)
        return;
    for (uint32_t b = 0; b < kNumTableSizes[t->sizeIndex]; ++b)
        for (NumTableNode* n = t->buckets[b]; n; n = n->next)
            fn(n->value, user);
}

void numtabDestroy(NumTable* t)
{
    if (t == nullptr)
        return;
    for (void* b = t->blocks; b;) {
        // The link sits inside the block, so it is read before the block is freed. The table
        // itself goes last because it holds the free function; stored values are not released.
        void* previous = *static_cast<void**>(b);
        t->free(b);
        b = previous;
    }
    t->free(t->buckets);
    t->free(t);
}

int numtabIsTableSize(uint32_t n)
{
    for (uint32_t size : kNumTableSizes)
        if (size == n)
            return 1;
    return 0;
}

NumTable* optdesignNewNumTable()
{
    return numtabCreate(identity, nullptr, optdesignAlloc, optdesignFree, 500);
}

void numtabReset()
{
    g_defaultAlloc = nullptr;
    g_defaultFree = nullptr;
    // Tables from optdesignNewNumTable draw on this pool, so they must be destroyed before this
    // call.
    if (g_optdesign)
        PoolDestroy(&g_optdesign);
    g_optdesign = nullptr;
}

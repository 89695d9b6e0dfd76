// Operations on transaction lists (TrList, made by trListCreate in types/tr_debug.h) and
// the cache of recycled fixed-size blocks built on them.
//
// A TrList is a singly linked list with one built-in cursor: `cursor` is the node under
// it (NULL at the end) and `previous` the node before it, so the node under the cursor
// can be unlinked without a walk. `last_found` is a node a caller remembers; removing
// that node clears it. Nodes come from the list's alloc hook when it has one, else from
// tr_mem_alloc; they go back through its free hook, else tr_mem_free. A pair list (flag
// bit 0) carries a second data word per node.
//
// Every call accepts a NULL list and then does nothing and returns 0 or NULL. Allocation
// failures give NULL or 0 and leave the list unchanged. One thread; no global state.
#pragma once

#include "types/tr_debug.h"

#include <cstdint>

/// Flag bit of a list whose nodes carry two data words.
inline constexpr uint32_t TRLIST_PAIRS = 0x1;

struct TrListNode {
    void* data;
    TrListNode* next;
    void* data2;  // present only in the nodes of a pair list
};

using TrListVisitor = void (*)(void* data, void* user);

/// Frees every node (words cleared first), then the header.
void trListDestroy(TrList* list);
int32_t trListCount(const TrList* list);
/// Appends data (and data2 in a pair list) at the tail; returns the former tail node,
/// NULL when the list was empty (or the node could not be allocated: count unchanged).
TrListNode* trListAppend(TrList* list, void* data, void* data2, const char* file, int line);
/// Unlinks and frees the head node and returns its data (NULL when empty). The cursor is
/// NOT moved: a cursor standing on the head must be rewound before it is used again.
void* trListPopFront(TrList* list);
void trListRewind(TrList* list);
void trListNext(TrList* list);
void* trListCurrent(TrList* list);
void* trListFirst(TrList* list);
void* trListAdvance(TrList* list);
/// Unlinks the node under the cursor and returns its data; the cursor moves to the
/// following node and `previous` stays. NULL when the cursor is at the end.
void* trListRemoveCurrent(TrList* list);
/// Rewinds, walks at most count nodes and removes the first node holding data; returns
/// data, or NULL when no node holds it. The cursor stays where the walk stopped.
void* trListRemoveItem(TrList* list, void* data);
/// Calls visitor(data, user) for each node from the head; mode 1 unlinks and frees each
/// visited node (the list ends empty). Returns the visitor.
TrListVisitor trListForEach(TrList* list, int mode, TrListVisitor visitor, void* user);
/// Data word of the tail node (NULL when empty).
void* trListLastData(const TrList* list);
/// Second data word of the head node of a pair list; NULL otherwise.
void* trListFirstData2(const TrList* list);
/// Nodes holding the word; a zero word counts 0.
int32_t trListCountData(const TrList* list, const void* data);
/// 1 when a node holds the (non-zero) word, else 0.
int trListContains(const TrList* list, const void* data);

/// Recycles blocks of one size: a released block is kept on a list instead of freed.
struct TrBlockCache {
    int32_t block_size;
    TrList* list;
    tr_alloc_hook alloc;
    tr_free_hook free;
};

/// A cache with an empty plain list using the same hooks; NULL without memory.
TrBlockCache* trBlockCacheCreate(int32_t block_size, tr_alloc_hook alloc, tr_free_hook free);
/// A cached block, else a new block of the block size (cleared when it comes from the
/// default allocator). NULL for a NULL cache or without memory.
void* trBlockCacheTake(TrBlockCache* cache);
/// Keeps the block for reuse (freed when the cache has no list or no node can be made).
void trBlockCacheGive(TrBlockCache* cache, void* block);
/// Frees every cached block, the list and the cache record.
void trBlockCacheDestroy(TrBlockCache* cache);

// Set of distinct items kept in the order they were added.
//
// A plain list while small; once an addition finds more items than the threshold, an
// open-addressing index of the nodes (base/htab.h) answers membership. The set owns its
// nodes and index; items stay the caller's unless osetClear is asked to free them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/htab.h"

struct OrderedSetNode {
    void* item;
    OrderedSetNode* next;
};

struct OrderedSet {
    int (*compare)(const void* a, const void* b);  ///< 0 when equal; sign orders
    uint32_t (*hash)(const void* item);
    void* (*alloc)(size_t bytes);  ///< cleared memory
    void* (*copy)(void* item);     ///< for osetCopy
    void (*free)(void* memory);
    void (*itemFree)(void* item);  ///< optional, for osetClear
    OrderedSetNode* head;
    OrderedSetNode* tail;
    htab* index;    ///< NULL until built
    int threshold;  ///< count above which the index is used
    int count;
    uint32_t pendingHash;  ///< hash of the item being added
    bool hasPending;
};

/// A set from alloc, empty, without index.
OrderedSet* osetCreate(int threshold, int (*compare)(const void*, const void*), uint32_t (*hash)(const void*),
                       void* (*alloc)(size_t), void* (*copy)(void*), void (*free)(void*),
                       void (*itemFree)(void*));
/// Adds at the end (front) unless an equal item is present; the node, or NULL then and
/// for a NULL set.
OrderedSetNode* osetAppend(OrderedSet* set, void* item);
OrderedSetNode* osetPrepend(OrderedSet* set, void* item);
/// The stored item equal to item, or NULL.
void* osetFind(OrderedSet* set, const void* item);
/// A set with the same callbacks and threshold and every item copied, in order; NULL
/// for a NULL set.
OrderedSet* osetCopy(const OrderedSet* set);
/// 1 if only a exists and -1 otherwise when a set is missing; then the smaller count
/// first; then the first non-zero item comparison; else 0.
int osetCompare(const OrderedSet* a, const OrderedSet* b);
/// Frees every node (items too with freeItems), destroys the index; the record stays.
void osetClear(OrderedSet* set, int freeItems);
/// Destroys the index and builds it again from the list.
void osetRebuildIndex(OrderedSet* set);
/// Builds the index holding every node, when there is none.
void osetBuildIndex(OrderedSet* set);

void* osetNodeItem(const OrderedSet* set, const OrderedSetNode* node);
int osetCount(const OrderedSet* set);
bool osetIsEmpty(const OrderedSet* set);
OrderedSetNode* osetFirst(const OrderedSet* set);
OrderedSetNode* osetNext(const OrderedSet* set, const OrderedSetNode* node);

/// Bytes of index slot arrays allocated so far (process-wide).
uint64_t osetIndexBytes();
/// Sets the counter back to 0, for tests.
void osetResetCounters();

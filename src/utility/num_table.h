// Chained hash table from a 32-bit key to a value, with prime bucket counts.
//
// Keys are not stored: a node keeps the key's hash and the value, and a lookup matches
// a node by its hash and, when the table has one, the match callback. Nodes come from
// blocks of 10, 20, 40 ... up to 500 nodes and are never freed one by one.
#pragma once

#include <cstddef>
#include <cstdint>

struct NumTableNode {
    NumTableNode* next;
    uint32_t hash;
    void* value;
};

struct NumTable {
    uint32_t (*hash)(uint32_t key);
    int (*match)(uint32_t key, void* value);  ///< 0 when value belongs to key; optional
    void* (*alloc)(size_t bytes);
    void (*free)(void* memory);
    NumTableNode** buckets;
    int sizeIndex;  ///< position of the bucket count in the prime list
    int blockSize;  ///< nodes of the next block (0 before the first)
    int count;
    NumTableNode* freeNodes;
    void* blocks;  ///< newest node block; each starts with a link to the previous
};

/// The bucket counts a table takes, smallest first.
inline constexpr uint32_t kNumTableSizes[10] = {61,    251,    1049,    4129,    16427,
                                                65551, 262187, 1048609, 4194371, 16777331};

/// Default alloc and free for tables created without their own (NULL: the no-pool
/// allocator).
void numtabSetDefaultAllocator(void* (*alloc)(size_t), void (*free)(void*));
/// A table with the first bucket count above wanted (the largest when none is).
NumTable* numtabCreate(uint32_t (*hash)(uint32_t), int (*match)(uint32_t, void*), void* (*alloc)(size_t),
                       void (*free)(void*), uint32_t wanted);
/// The value already stored for key (nothing changes), or NULL after storing value.
void* numtabInsert(NumTable* table, uint32_t key, void* value);
void* numtabFind(const NumTable* table, uint32_t key);
/// Removes the first matching entry: its value, or NULL.
void* numtabRemove(NumTable* table, uint32_t key);
int numtabCount(const NumTable* table);
/// Bucket count of the table (0 for NULL).
uint32_t numtabBucketCount(const NumTable* table);
/// Walks buckets in order, each chain from its head.
void numtabForEach(const NumTable* table, void (*fn)(void* value));
void numtabForEachUser(const NumTable* table, void (*fn)(void* value, void* user), void* user);
void numtabDestroy(NumTable* table);
/// 1 when n is one of the bucket counts.
int numtabIsTableSize(uint32_t n);
/// Grows to the next bucket count (nothing at the largest).
void numtabGrow(NumTable* table);

/// The optimised-design table: identity hash, no match, memory from the "optdesign
/// pool" (kind 37, made on first use), wanted size 500.
NumTable* optdesignNewNumTable();
/// Forgets the default allocator and the optdesign pool handle, for tests.
void numtabReset();

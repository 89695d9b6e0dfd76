// Chained hash map with fixed-size binary keys (drawing-device duplicate tables, key
// bindings, symbols).
//
// Growth is fixed: when the count reaches five entries per bucket the map moves to
// FsmHashSize(3 × size) buckets (9 for the first insertion). Cells come from blocks
// of about size cells, at most 64 KiB, threaded onto a free list last cell first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fsm/fsm_list.h"

template <typename Key, typename Value>
struct FixedKeyHash {
    struct Cell {
        Cell* next;
        Key key;
        Value value;
    };
    Cell** buckets;                              // chain heads
    uint32_t size;                               // buckets; 0 until the first insertion
    uint32_t count;                              // entries
    uint32_t (*hash)(const Key& key);            // caller's hash
    int (*compare)(const Key& a, const Key& b);  // 0 for equal keys
    void* blockChain;                            // cell blocks; first word links to the next
    Cell* freeList;                              // free cells, linked through next
};

template <typename K, typename V>
void FkhInit(FixedKeyHash<K, V>* map, uint32_t (*hash)(const K&), int (*compare)(const K&, const K&))
{
    *map = FixedKeyHash<K, V>{};
    map->hash = hash;
    map->compare = compare;
}

/// Rebuilds the bucket array with FsmHashSize(n) buckets; nothing when that is the size.
template <typename K, typename V>
void FkhResize(FixedKeyHash<K, V>* map, uint32_t n)
{
    using Cell = typename FixedKeyHash<K, V>::Cell;
    const uint32_t size = FsmHashSize(n);
    if (size == map->size || size == 0)
        return;
    auto** buckets = static_cast<Cell**>(FsmMemCalloc(static_cast<std::size_t>(size) * sizeof(Cell*)));
    for (uint32_t i = 0; i < map->size; ++i) {
        Cell* c = map->buckets[i];
        while (c != nullptr) {
            Cell* next = c->next;
            const uint32_t b = map->hash(c->key) % size;
            c->next = buckets[b];
            buckets[b] = c;
            c = next;
        }
    }
    FsmMemFree(map->buckets);
    map->buckets = buckets;
    map->size = size;
}

/// Adds an entry (no duplicate check); returns its stored value.
template <typename K, typename V>
V* FkhInsert(FixedKeyHash<K, V>* map, const K& key, const V& value)
{
    using Cell = typename FixedKeyHash<K, V>::Cell;
    if (map->count >= 5u * map->size)
        FkhResize(map, 3u * map->size);
    if (map->freeList == nullptr) {
        const std::size_t cell = sizeof(Cell);
        std::size_t bytes = static_cast<std::size_t>(map->size) * cell + sizeof(void*);
        const std::size_t most = cell * (65536 / cell) + sizeof(void*);
        if (bytes > most)
            bytes = most;
        auto* block = static_cast<unsigned char*>(FsmMemAlloc(bytes));
        *reinterpret_cast<void**>(block) = map->blockChain;
        map->blockChain = block;
        const std::size_t cells = (bytes - sizeof(void*)) / cell;
        auto* first = reinterpret_cast<Cell*>(block + sizeof(void*));
        for (std::size_t i = cells; i-- > 0;) {
            first[i].next = map->freeList;
            map->freeList = &first[i];
        }
    }
    Cell* c = map->freeList;
    map->freeList = c->next;
    std::memcpy(static_cast<void*>(&c->key), &key, sizeof(K));
    std::memcpy(static_cast<void*>(&c->value), &value, sizeof(V));
    const uint32_t b = map->hash(key) % map->size;
    c->next = map->buckets[b];
    map->buckets[b] = c;
    map->count += 1;
    return &c->value;
}

/// The stored value of the first equal entry, or null.
template <typename K, typename V>
V* FkhFind(const FixedKeyHash<K, V>* map, const K& key)
{
    if (map->size == 0)
        return nullptr;
    for (auto* c = map->buckets[map->hash(key) % map->size]; c != nullptr; c = c->next)
        if (map->compare(c->key, key) == 0)
            return &c->value;
    return nullptr;
}

template <typename K, typename V>
bool FkhLookup(const FixedKeyHash<K, V>* map, const K& key, V* value)
{
    V* found = FkhFind(map, key);
    if (found == nullptr)
        return false;
    if (value != nullptr)
        *value = *found;
    return true;
}

/// Unlinks the first equal entry, copies its value and frees its cell.
template <typename K, typename V>
bool FkhRemove(FixedKeyHash<K, V>* map, const K& key, V* value)
{
    using Cell = typename FixedKeyHash<K, V>::Cell;
    if (map->size == 0)
        return false;
    for (Cell** link = &map->buckets[map->hash(key) % map->size]; *link != nullptr; link = &(*link)->next) {
        Cell* c = *link;
        if (map->compare(c->key, key) == 0) {
            if (value != nullptr)
                *value = c->value;
            *link = c->next;
            c->next = map->freeList;
            map->freeList = c;
            map->count -= 1;
            return true;
        }
    }
    return false;
}

/// Frees the buckets and every cell block; the map is empty with 0 buckets.
template <typename K, typename V>
void FkhDestroy(FixedKeyHash<K, V>* map)
{
    if (map->size != 0)
        FsmMemFree(map->buckets);
    void* block = map->blockChain;
    while (block != nullptr) {
        void* next = *static_cast<void**>(block);
        FsmMemFree(block);
        block = next;
    }
    map->buckets = nullptr;
    map->size = 0;
    map->count = 0;
    map->blockChain = nullptr;
    map->freeList = nullptr;
}

// Fixed-size cell pool and the chained string-keyed hash table built on it.
//
// StrHash keys are borrowed texts; one key may be present several times, newest first,
// and iteration visits buckets in ascending order and chains from their heads, an order
// the widget's output follows. Bucket counts come from StrHashSizes.
//
// 64-bit layout: sizes are counted in 4-byte words as before; a StrHash entry holds
// three pointers (24 bytes, 6 words) and a pool block header is 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

/// Header of an extra cell block; the cells follow on an 8-byte boundary.
struct CellBlock {
    CellBlock* next;         // older block
    uint32_t usedWords;      // words handed out
    uint32_t capacityWords;  // words of cell storage
};

/// Pool of fixed-size cells; its inline area follows the record in the same block.
struct CellPool {
    void* freeList;             // first free cell; its first word links to the next
    uint32_t cellWords;         // cell size in 4-byte words
    CellBlock* blocks;          // extra blocks, newest first
    uint32_t innerUsed;         // words of the inline cell area handed out
    uint32_t innerWords;        // words of the inline cell area
    unsigned char* innerCells;  // start of the inline cell area
};

/// Creates a pool whose inline area holds the caller's n pointer slots (cleared,
/// returned through *array) followed by n cells of cellBytes bytes.
CellPool* CellPoolCreate(void*** array, int n, int cellBytes);
/// A cell: the most recently freed first, then the newest block, then the inline area.
void* CellPoolTake(CellPool* pool);
/// Puts a cell on the free list.
void CellPoolGive(CellPool* pool, void* cell);
/// Frees the extra blocks and the record.
void CellPoolDestroy(CellPool* pool);

/// A chain entry of StrHash.
struct StrHashEntry {
    const char* key;  // borrowed text
    void* value;
    StrHashEntry* next;
};

struct StrHash {
    uint32_t size;           // buckets
    StrHashEntry** buckets;  // chain heads, inside the pool's inline area
    CellPool* pool;          // supplies the entries
};

/// Process-wide: fold A-Z to a-z when hashing and comparing keys.
extern int StrHashNoCase;

/// Hash of a text: bytes signed, h reduced modulo 16777213 when it reaches 0x10000000,
/// then h × 16 + c in unsigned 32 bits; folds case while StrHashNoCase is on.
uint32_t StrHashCode(const char* text);

void StrHashInit(StrHash* table, uint32_t n);
void StrHashDestroy(StrHash* table);
/// New entry at the head of its chain; no check for an existing key.
void StrHashInsert(StrHash* table, const char* key, void* value);
/// True and the value of the newest entry of key.
bool StrHashLookup(const StrHash* table, const char* key, void** value);
/// Finds the entry of key holding *value and gives the value of the next entry of the
/// same key in chain order; false when there is none.
bool StrHashNextValue(const StrHash* table, const char* key, void** value);
/// Unlinks the newest entry of key; true when one was found (its value to *value when
/// value is not null).
bool StrHashRemove(StrHash* table, const char* key, void** value = nullptr);
void StrHashClear(StrHash* table);
/// Rebuilds with the StrHashSizes count for n, copying the entries in bucket order.
void StrHashResize(StrHash* table, uint32_t n);

struct StrHashIter {
    const StrHash* table;
    StrHashEntry* entry;  // current entry, null at the end
    uint32_t bucket;      // bucket of the current entry
    uint32_t last;        // last bucket index
};
/// The first entry (null for an empty table).
StrHashEntry* StrHashIterFirst(StrHashIter* iter, const StrHash* table);
StrHashEntry* StrHashIterNext(StrHashIter* iter);

// Fixed-size cell pool and the chained string-keyed hash table built on it.
#include "fsm/fsm_strhash.h"

#include <cstring>

#include "fsm/fsm_list.h"

// Hands out fixed-size cells from a pool and builds a chained hash table with string keys on them.
// A table's bucket array and its first entries share one allocation with the pool; further entries
// come from added blocks, and removed ones are reused through a free list. The table stores key
// and value pointers without copying what they point to. This switch affects both the hash and the
// comparison, so changing it while a table holds entries can make them impossible to find.
int StrHashNoCase = 0;

namespace {

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays.
constexpr std::size_t round8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// Cells hold pointers, so a cell is a whole number of 8-byte units on 64-bit.
uint32_t cell_words_for(int cellBytes)
{
    // Counted in 4-byte words: 20 bytes round to 24 and give 6. The smallest cell has 2 words,
    // enough for the free list's link.
    return static_cast<uint32_t>(round8(static_cast<std::size_t>(cellBytes < 1 ? 1 : cellBytes)) / 4);
}

unsigned char* block_cells(CellBlock* b)
{
    return reinterpret_cast<unsigned char*>(b) + round8(sizeof(CellBlock));
}

inline unsigned char fold(unsigned char c)
{
    return StrHashNoCase != 0 && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

bool keys_equal(const char* a, const char* b)
{
    // Null keys are replaced first because strcmp needs two valid strings, so two null keys match.
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    if (StrHashNoCase == 0)
        return std::strcmp(a, b) == 0;
    for (;; ++a, ++b) {
        const unsigned char ca = fold(static_cast<unsigned char>(*a));
        const unsigned char cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// The size must not be 0, so a destroyed table has to be initialised again before a key is used on
// it.
uint32_t bucket_of(const StrHash* t, const char* key) { return StrHashCode(key) % t->size; }

void free_entries(StrHash* t)
{
    for (uint32_t i = 0; i < t->size; ++i) {
        StrHashEntry* e = t->buckets[i];
        while (e != nullptr) {
            // Read before the cell is given back, since CellPoolGive writes its own link into it.
            StrHashEntry* next = e->next;
            CellPoolGive(t->pool, e);
            e = next;
        }
        t->buckets[i] = nullptr;
    }
}

}  // namespace

CellPool* CellPoolCreate(void*** array, int n, int cellBytes)
{
    if (n < 0)
        n = 0;
    const uint32_t words = cell_words_for(cellBytes);
    const std::size_t head = round8(sizeof(CellPool));
    const std::size_t slots = round8(static_cast<std::size_t>(n) * sizeof(void*));
    const std::size_t cells = static_cast<std::size_t>(n) * words * 4;
    // One block holds the header, n pointer slots and n cells, in that order. The slots handed out
    // through array therefore live and die with the pool.
    auto* base = static_cast<unsigned char*>(FsmMemCalloc(head + slots + cells));
    auto* pool = reinterpret_cast<CellPool*>(base);
    pool->freeList = nullptr;
    pool->cellWords = words;
    pool->blocks = nullptr;
    pool->innerUsed = 0;
    pool->innerWords = static_cast<uint32_t>(n) * words;
    pool->innerCells = base + head + slots;
    if (array != nullptr)
        *array = reinterpret_cast<void**>(base + head);
    return pool;
}

void* CellPoolTake(CellPool* pool)
{
    // Returned cells go out first and still hold old contents, so the caller must set every field.
    if (pool->freeList != nullptr) {
        void* cell = pool->freeList;
        pool->freeList = *static_cast<void**>(cell);
        return cell;
    }
    if (pool->blocks != nullptr) {
        CellBlock* b = pool->blocks;
        // Only the newest block can have room, because a block is added only once the one before
        // it is full.
        if (b->usedWords + pool->cellWords <= b->capacityWords) {
            void* cell = block_cells(b) + static_cast<std::size_t>(b->usedWords) * 4;
            b->usedWords += pool->cellWords;
            return cell;
        }
    } else if (pool->innerUsed + pool->cellWords <= pool->innerWords) {
        void* cell = pool->innerCells + static_cast<std::size_t>(pool->innerUsed) * 4;
        pool->innerUsed += pool->cellWords;
        return cell;
    }
    uint32_t words;
    // The first block has one cell more than the inner area: 18 inner words with 6-word cells give
    // 24. Later blocks double until they reach 16384 words, and the capacity stays a multiple of
    // the cell size.
    if (pool->blocks == nullptr)
        words = (pool->innerWords / pool->cellWords + 1) * pool->cellWords;
    else if (pool->blocks->capacityWords < 16384)
        words = pool->blocks->capacityWords * 2;
    else
        words = pool->blocks->capacityWords;
    auto* b = static_cast<CellBlock*>(
        FsmMemCalloc(round8(sizeof(CellBlock)) + static_cast<std::size_t>(words) * 4));
    b->next = pool->blocks;
    b->capacityWords = words;
    b->usedWords = pool->cellWords;
    pool->blocks = b;
    return block_cells(b);
}

// The link overwrites the start of the cell. The memory itself is released only by
// CellPoolDestroy.
void CellPoolGive(CellPool* pool, void* cell)
{
    *static_cast<void**>(cell) = pool->freeList;
    pool->freeList = cell;
}

void CellPoolDestroy(CellPool* pool)
{
    if (pool == nullptr)
        return;
    CellBlock* b = pool->blocks;
    while (b != nullptr) {
        CellBlock* next = b->next;
        FsmMemFree(b);
        b = next;
    }
    FsmMemFree(pool);
}

uint32_t StrHashCode(const char* text)
{
    uint32_t h = 0;
    if (text == nullptr)
        return 0;
    if (StrHashNoCase == 0) {
        for (const char* p = text; *p != '\0'; ++p) {
            // Reducing h here keeps the multiplication by 16 within 32 bits. As an example, "ab"
            // gives 97 * 16 + 98 = 1650. Characters are taken as signed, so bytes from 0x80 up
            // subtract.
            if (h >= 0x10000000u)
                h %= 16777213u;
            h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        }
        return h;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char u = fold(static_cast<unsigned char>(*p));
        const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(u)));
        if (h >= 0x10000000u)
            h %= 16777213u;
        h = h * 16 + c;
    }
    return h;
}

void StrHashInit(StrHash* table, uint32_t n)
{
    table->size = StrHashSizeFor(n);
    void** slots = nullptr;
    // There are as many inner cells as buckets, so a further block is needed only when the entries
    // outnumber the buckets. The chains start empty because the pool's memory comes zeroed.
    table->pool = CellPoolCreate(&slots, static_cast<int>(table->size), sizeof(StrHashEntry));
    table->buckets = reinterpret_cast<StrHashEntry**>(slots);
}

void StrHashDestroy(StrHash* table)
{
    if (table->pool == nullptr)
        return;
    free_entries(table);
    CellPoolDestroy(table->pool);
    table->pool = nullptr;
    table->buckets = nullptr;
    table->size = 0;
}

// Puts the entry at the front of its chain without looking for an equal key, so the newest
// duplicate is found first. The key text must outlive the entry and stay unchanged.
void StrHashInsert(StrHash* table, const char* key, void* value)
{
    auto* e = static_cast<StrHashEntry*>(CellPoolTake(table->pool));
    const uint32_t b = bucket_of(table, key);
    e->key = key;
    e->value = value;
    e->next = table->buckets[b];
    table->buckets[b] = e;
}

bool StrHashLookup(const StrHash* table, const char* key, void** value)
{
    for (StrHashEntry* e = table->buckets[bucket_of(table, key)]; e != nullptr; e = e->next) {
        if (keys_equal(e->key, key)) {
            if (value != nullptr)
                *value = e->value;
            return true;
        }
    }
    return false;
}

// Here value is both input and output: it names the entry to go on from and receives the next one
// with an equal key. The values under one key must differ, or the search finds the same place
// again.
bool StrHashNextValue(const StrHash* table, const char* key, void** value)
{
    StrHashEntry* e = table->buckets[bucket_of(table, key)];
    for (; e != nullptr; e = e->next)
        if (keys_equal(e->key, key) && e->value == *value)
            break;
    if (e == nullptr)
        return false;
    for (e = e->next; e != nullptr; e = e->next) {
        if (keys_equal(e->key, key)) {
            *value = e->value;
            return true;
        }
    }
    return false;
}

bool StrHashRemove(StrHash* table, const char* key, void** value)
{
    // link points to the pointer that leads to the entry, so the first entry of a chain is
    // unhooked like any other. Only the first match goes; older duplicates stay.
    StrHashEntry** link = &table->buckets[bucket_of(table, key)];
    for (; *link != nullptr; link = &(*link)->next) {
        StrHashEntry* e = *link;
        if (keys_equal(e->key, key)) {
            if (value != nullptr)
                *value = e->value;
            *link = e->next;
            CellPoolGive(table->pool, e);
            return true;
        }
    }
    return false;
}

void StrHashClear(StrHash* table) { free_entries(table); }

void StrHashResize(StrHash* table, uint32_t n)
{
    StrHash fresh{};
    StrHashInit(&fresh, n);
    for (uint32_t i = 0; i < table->size; ++i) {
        for (StrHashEntry* e = table->buckets[i]; e != nullptr; e = e->next)
            StrHashInsert(&fresh, e->key, e->value);
    }
    // The entries were copied into new cells, so the old ones can go; entry pointers and iterators
    // from before the call are no longer valid.
    CellPoolDestroy(table->pool);
    *table = fresh;
}

StrHashEntry* StrHashIterFirst(StrHashIter* iter, const StrHash* table)
{
    iter->table = table;
    iter->entry = nullptr;
    iter->bucket = 0;
    // Guards the subtraction, which would wrap around for a table of size 0.
    iter->last = table->size == 0 ? 0 : table->size - 1;
    for (uint32_t i = 0; i < table->size; ++i) {
        if (table->buckets[i] != nullptr) {
            iter->bucket = i;
            iter->entry = table->buckets[i];
            break;
        }
    }
    return iter->entry;
}

StrHashEntry* StrHashIterNext(StrHashIter* iter)
{
    if (iter->entry == nullptr)
        return nullptr;
    // The step reads the current entry, so that entry must not be removed before this call: its
    // cell would already hold the free list's link.
    if (iter->entry->next != nullptr) {
        iter->entry = iter->entry->next;
        return iter->entry;
    }
    iter->entry = nullptr;
    for (uint32_t i = iter->bucket + 1; i <= iter->last && i < iter->table->size; ++i) {
        if (iter->table->buckets[i] != nullptr) {
            iter->bucket = i;
            iter->entry = iter->table->buckets[i];
            break;
        }
    }
    return iter->entry;
}

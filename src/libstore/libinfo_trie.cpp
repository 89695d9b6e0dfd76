// The property intern trie of a library.
#include "libstore/libinfo_trie.h"

#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"

namespace {

// Six levels of five bits use hash bits 0 to 29. Hashes that differ only in the top two bits, such
// as 0x00000001 and 0x40000001, end in the same collision list, where the compare callback tells
// them apart.
constexpr int kLevels = 6;

// HASHTRIE_DUMPSTATS, read at the first query: -1 not yet read.
int g_statsWanted = -1;

uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }

// The block is zeroed because a null slot means "free to fill" and both bitmaps must start empty.
// The size is built from offsetof since the declared array has one element; room is the real slot
// count.
LibTrieNode* newNode(LibTrie* trie, uint32_t room)
{
    size_t bytes = offsetof(LibTrieNode, slots) + room * sizeof(void*);
    auto* node = static_cast<LibTrieNode*>(trie->alloc(bytes));
    std::memset(node, 0, bytes);
    trie->slotWords += room;
    return node;
}

LibTrieCell* newCell(LibTrie* trie, void* item)
{
    auto* cell = static_cast<LibTrieCell*>(trie->alloc(sizeof(LibTrieCell)));
    cell->next = nullptr;
    cell->item = item;
    return cell;
}

// Inserts the empty slot of digit b into the node held by *holder; the node may move.
void** insertSlot(LibTrie* trie, void** holder, int b)
{
    auto* node = static_cast<LibTrieNode*>(*holder);
    uint32_t bit = 1u << b;
    uint32_t n = static_cast<uint32_t>(std::popcount(node->present));
    // Slots are packed in digit order, so the number of present digits below b is the position of
    // b. With digits 2, 5 and 9 present, digit 7 goes to index 2.
    uint32_t index = static_cast<uint32_t>(std::popcount(node->present & (bit - 1)));
    // The room is not stored but follows from the count. Three slots already have room for four
    // and shift in place; going from four to five needs a block of eight.
    if (roundUp4(n) == roundUp4(n + 1)) {
        std::memmove(&node->slots[index + 1], &node->slots[index], (n - index) * sizeof(void*));
        node->present |= bit;
        node->slots[index] = nullptr;
        return &node->slots[index];
    }
    LibTrieNode* grown = newNode(trie, roundUp4(n + 1));
    grown->present = node->present | bit;
    // The sub bits are indexed by digit, not by position, so they stay right although the slots
    // move.
    grown->sub = node->sub;
    std::memcpy(grown->slots, node->slots, index * sizeof(void*));
    std::memcpy(&grown->slots[index + 1], &node->slots[index], (n - index) * sizeof(void*));
    // newNode has added the new room already; taking off the old one leaves a net growth of four
    // words.
    trie->slotWords -= roundUp4(n);
    // Slot addresses taken from the old node are dead from here on. The holder lies in the parent
    // or the root, which does not move.
    trie->free(node);
    *holder = grown;
    return &grown->slots[index];
}

// The whole list is searched before an empty cell is reused, since the matching item may come
// after it. An empty cell is left when a caller asked for a slot and stored nothing in it.
void** listSlot(LibTrie* trie, LibTrieCell** head, const LibKey* key, uint32_t hash)
{
    LibTrieCell* empty = nullptr;
    for (LibTrieCell* c = *head; c; c = c->next) {
        if (!c->item)
            empty = c;
        else if (trie->compare(c->item, key, hash))
            return &c->item;
    }
    if (empty)
        return &empty->item;
    LibTrieCell* cell = newCell(trie, nullptr);
    cell->next = *head;
    *head = cell;
    ++trie->cells;
    return &cell->item;
}

// Visits a slot's contents: an item, a node, or (at the last level) a collision list.
template <typename ItemFn, typename CellFn, typename NodeFn>
void visit(void* content, bool isSub, int level, ItemFn& item, CellFn& cell, NodeFn& node)
{
    if (!isSub) {
        if (content)
            item(content);
        return;
    }
    if (level == kLevels - 1) {
        for (auto* c = static_cast<LibTrieCell*>(content); c;) {
            // The next link is read first because the cell callback may free the cell.
            LibTrieCell* next = c->next;
            if (c->item)
                item(c->item);
            cell(c);
            c = next;
        }
        return;
    }
    auto* n = static_cast<LibTrieNode*>(content);
    if (!n)
        return;
    int index = 0;
    for (int b = 0; b < 32; ++b) {
        uint32_t bit = 1u << b;
        if (!(n->present & bit))
            continue;
        // The index counts present digits only, matching the packed slots, while b runs over all
        // 32 digits.
        visit(n->slots[index], (n->sub & bit) != 0, level + 1, item, cell, node);
        ++index;
    }
    // A node is reported after everything below it, which lets libinfoTrieDestroy free it in this
    // callback.
    node(n);
}

template <typename ItemFn, typename CellFn, typename NodeFn>
void visitAll(LibTrie* trie, ItemFn item, CellFn cell, NodeFn node)
{
    for (int b = 0; b < 32; ++b)
        visit(trie->root[b], (trie->rootSub & (1u << b)) != 0, 0, item, cell, node);
}

}  // namespace

// Passing an earlier result as the start continues the hash, so code and value hashed in turn
// equal the joined text: "a" gives 97, and "b" on top gives 97 * 33 + 98 = 3299.
uint32_t libinfoHashBytes(uint32_t hash, const char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    return hash;
}

int libinfoPopCount(uint32_t bits) { return std::popcount(bits); }

void libinfoTrieInit(LibTrie* trie, LibTrieCompareFn compare, LibTrieHashFn hash, LibTrieAllocFn alloc,
                     LibTrieFreeFn free)
{
    *trie = LibTrie{};
    // With all digits present the root index equals the digit and insertSlot is never reached at
    // level 0, where there is no holder to update.
    trie->rootPresent = 0xffffffffu;
    trie->compare = compare;
    trie->hash = hash;
    trie->alloc = alloc;
    trie->free = free;
}

// A null content means the item is absent, and the caller may store one there whose hash and text
// match the key. The address must be used before the next call, as an insertion can move the node
// it lies in. Even a plain query can leave an empty slot behind.
void** libinfoTrieSlot(LibTrie* trie, const LibKey* key, uint32_t hash)
{
    uint32_t* present = &trie->rootPresent;
    uint32_t* sub = &trie->rootSub;
    void** slots = trie->root;
    void** holder = nullptr;
    for (int level = 0; level < kLevels; ++level) {
        int b = static_cast<int>((hash >> (5 * level)) & 31u);
        uint32_t bit = 1u << b;
        if (!(*present & bit))
            return insertSlot(trie, holder, b);
        void** slot = &slots[std::popcount(*present & (bit - 1))];
        if (*sub & bit) {
            if (level == kLevels - 1)
                return listSlot(trie, reinterpret_cast<LibTrieCell**>(slot), key, hash);
            auto* node = static_cast<LibTrieNode*>(*slot);
            holder = slot;
            present = &node->present;
            sub = &node->sub;
            slots = node->slots;
            continue;
        }
        // An empty slot is taken over whatever its earlier hash was, since only the digits on the
        // path tie it to a key.
        if (!*slot || trie->compare(*slot, key, hash))
            return slot;
        // Two different items meet in one slot: separate them one level at a time.
        *sub |= bit;
        void* old = *slot;
        uint32_t other = trie->hash(old);
        void** at = slot;
        // Levels where both hashes have the same digit get a node with one slot. Old hash 0x1 and
        // new hash 0x21 share digit 1 at level 0 and differ at level 1 (0 and 1), so one node is
        // enough: old goes to slot 0, new to slot 1.
        for (int next = level + 1; next < kLevels; ++next) {
            ++trie->splits;
            uint32_t bh = (hash >> (5 * next)) & 31u;
            uint32_t bo = (other >> (5 * next)) & 31u;
            LibTrieNode* node = newNode(trie, 4);
            *at = node;
            if (bh != bo) {
                node->present = (1u << bh) | (1u << bo);
                int newIndex = bh < bo ? 0 : 1;
                node->slots[1 - newIndex] = old;
                return &node->slots[newIndex];
            }
            // Setting the sub bit along with the present bit is right in both outcomes: the slot
            // gets the next node or, after the last level, the list.
            node->present = node->sub = 1u << bh;
            at = &node->slots[0];
        }
        // All remaining digits agree, so both items go into a list. When the clash is already at
        // the last level the loop above does not run and the list replaces the item in its own
        // slot.
        LibTrieCell* kept = newCell(trie, old);
        LibTrieCell* fresh = newCell(trie, nullptr);
        fresh->next = kept;
        *at = fresh;
        ++trie->lists;
        trie->cells += 2;
        return &fresh->item;
    }
    return nullptr;  // not reached: the last level always ends in a list or an item
}

// The path comes from the item's own hash and the match is by address, so the item must still be
// alive and an equal but different item stays.
void libinfoTrieRemove(LibTrie* trie, const void* item)
{
    if (!item)
        return;
    uint32_t hash = trie->hash(item);
    uint32_t present = trie->rootPresent;
    uint32_t sub = trie->rootSub;
    void** slots = trie->root;
    for (int level = 0; level < kLevels; ++level) {
        uint32_t bit = 1u << ((hash >> (5 * level)) & 31u);
        if (!(present & bit))
            return;
        void** slot = &slots[std::popcount(present & (bit - 1))];
        if (!(sub & bit)) {
            // The present bit is kept and the slot stays empty for a later key.
            if (*slot == item)
                *slot = nullptr;
            return;
        }
        if (level == kLevels - 1) {
            for (auto** link = reinterpret_cast<LibTrieCell**>(slot); *link; link = &(*link)->next) {
                if ((*link)->item == item) {
                    LibTrieCell* gone = *link;
                    *link = gone->next;
                    trie->free(gone);
                    return;
                }
            }
            return;
        }
        auto* node = static_cast<LibTrieNode*>(*slot);
        present = node->present;
        sub = node->sub;
        slots = node->slots;
    }
}

// The callback must not insert into the same trie: an insertion can free the node being walked.
void libinfoTrieWalk(LibTrie* trie, void (*fn)(void* item, void* data), void* data)
{
    visitAll(
        trie, [&](void* item) { fn(item, data); }, [](LibTrieCell*) {}, [](LibTrieNode*) {});
}

void libinfoTrieForEach(LibTrie* trie, void (*fn)(void* item, void* data), void* data)
{
    libinfoTrieWalk(trie, fn, data);
}

// Cells are handed to cellFn and not freed here, so their release is up to the caller. Either
// callback may be null. Afterwards the root is empty while the callbacks and counters keep their
// values.
void libinfoTrieDestroy(LibTrie* trie, void (*cellFn)(LibTrieCell* cell), void (*itemFn)(void* item))
{
    visitAll(
        trie,
        [&](void* item) {
            if (itemFn)
                itemFn(item);
        },
        [&](LibTrieCell* cell) {
            if (cellFn)
                cellFn(cell);
        },
        [&](LibTrieNode* node) { trie->free(node); });
    for (void*& s : trie->root)
        s = nullptr;
    trie->rootSub = 0;
}

void libinfoTrieFree(LibTrie* trie, void (*cellFn)(LibTrieCell* cell), void (*itemFn)(void* item))
{
    libinfoTrieDestroy(trie, cellFn, itemFn);
}

void libinfoTrieStatsReset() { g_statsWanted = -1; }

void libinfoTrieStats(const LibTrie* trie, const char* directory)
{
    if (g_statsWanted < 0)
        g_statsWanted = std::getenv("HASHTRIE_DUMPSTATS") != nullptr ? 1 : 0;
    if (!g_statsWanted)
        return;
    const int L = static_cast<int>(trie->lookups), U = static_cast<int>(trie->unique),
              K = static_cast<int>(trie->cells), S = static_cast<int>(trie->splits),
              W = static_cast<int>(trie->slotWords), Q = static_cast<int>(trie->lists);
    std::fprintf(stderr, "Statistics for '%s':\n", directory ? directory : "");
    std::fprintf(stderr, "    Number of unique properties: %d\n", U);
    std::fprintf(stderr, "    Percentage sharing:          %.2f%% (%d/%d)\n",
                 static_cast<double>(L - U) * 100.0 / static_cast<double>(L), L - U, L);
    // Items in cells are taken off the item count, and one word per split and per list off the
    // node room. U=10, K=2, W=16, S=3, Q=1 prints 66.67% (8/12).
    std::fprintf(stderr, "    Trie occupancy rate:         %.2f%% (%d/%d)\n",
                 static_cast<double>(U - K) * 100.0 / static_cast<double>(W - S - Q), U - K, W - S - Q);
    std::fprintf(stderr, "    Overflow percentage:         %.2f%% (%d/%d)\n",
                 static_cast<double>(K) * 100.0 / static_cast<double>(U), K, U);
}

// The hash and length tests come first because they are cheap and keep memcmp within the stored
// text. The border between code and value is not compared, so keys that join to the same text are
// equal.
bool libinfoKeyCompare(const void* item, const LibKey* key, uint32_t hash)
{
    const auto* p = static_cast<const LibProperty*>(item);
    return p->hash == hash && p->length == key->codeLength + key->valueLength &&
           std::memcmp(p->text, key->code, key->codeLength) == 0 &&
           std::memcmp(p->text + key->codeLength, key->value, key->valueLength) == 0;
}

uint32_t libinfoPropertyHash(const void* item) { return static_cast<const LibProperty*>(item)->hash; }

// On failure the key is still filled, with empty texts and zero lengths, so that a caller ignoring
// the result can read it.
bool libinfoKeyInit(LibKey* key, const char* code, const char* value)
{
    if (!code || !value) {
        libinfoInternalError(__LINE__);
        *key = LibKey{"", "", 0, 0};
        return false;
    }
    key->code = code;
    key->value = value;
    key->codeLength = static_cast<uint32_t>(std::strlen(code));
    key->valueLength = static_cast<uint32_t>(std::strlen(value));
    return true;
}

// The count of 1 belongs to the caller. Storing the property in the trie is left to the caller as
// well and adds no count.
LibProperty* libinfoNewProperty(const LibKey* key, uint32_t hash)
{
    uint32_t length = key->codeLength + key->valueLength;
    auto* p = static_cast<LibProperty*>(libinfoAlloc(offsetof(LibProperty, text) + length + 1));
    std::memcpy(p->text, key->code, key->codeLength);
    std::memcpy(p->text + key->codeLength, key->value, key->valueLength);
    p->text[length] = '\0';
    p->length = length;
    p->hash = hash;
    p->refCount = 1;
    p->refIndex = 0;
    int code = 0, keyLength = 0;
    p->kind = static_cast<uint8_t>(libinfoClassifyRecord(p->text, length, &code, &keyLength));
    p->code = static_cast<uint16_t>(code);
    p->keyLength = static_cast<uint8_t>(keyLength);
    return p;
}

LibProperty* libinfoInternKey(LibTrie* trie, const LibKey* key, uint32_t hash)
{
    ++trie->lookups;
    void** slot = libinfoTrieSlot(trie, key, hash);
    if (*slot) {
        auto* p = static_cast<LibProperty*>(*slot);
        ++p->refCount;
        return p;
    }
    LibProperty* p = libinfoNewProperty(key, hash);
    *slot = p;
    // This counts properties made; releasing one does not lower it.
    ++trie->unique;
    return p;
}

LibProperty* libinfoInternProperty(LibTrie* trie, int code, const char* value)
{
    char encoded[16];
    libinfoEncodeCode(code, encoded);
    LibKey key;
    // A null value is turned into an empty text here, which keeps libinfoKeyInit from reporting an
    // error.
    libinfoKeyInit(&key, encoded, value ? value : "");
    uint32_t hash =
        libinfoHashBytes(libinfoHashBytes(0, key.code, key.codeLength), key.value, key.valueLength);
    return libinfoInternKey(trie, &key, hash);
}

// The whole record is passed as the code part with an empty value; comparison and hash work on the
// joined text, so this makes no difference. Code 0x1f with value -5 becomes "!i1f -5".
LibProperty* libinfoInternIntProperty(LibTrie* trie, int code, int64_t value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%c%c%x %" PRId64, '!', 'i', static_cast<unsigned>(code), value);
    LibKey key;
    libinfoKeyInit(&key, text, "");
    return libinfoInternKey(trie, &key, libinfoHashBytes(0, key.code, key.codeLength));
}

// No count is raised and no lookup is recorded, but the search may still add an empty slot to the
// trie.
bool libinfoHasProperty(LibTrie* trie, int code, const char* value)
{
    char encoded[16];
    libinfoEncodeCode(code, encoded);
    LibKey key;
    libinfoKeyInit(&key, encoded, value ? value : "");
    uint32_t hash =
        libinfoHashBytes(libinfoHashBytes(0, key.code, key.codeLength), key.value, key.valueLength);
    return *libinfoTrieSlot(trie, &key, hash) != nullptr;
}

void libinfoRetainProperty(LibProperty* property)
{
    if (property)
        ++property->refCount;
}

void libinfoReleaseProperty(LibTrie* trie, LibProperty* property)
{
    if (!property)
        return;
    if (--property->refCount > 0)
        return;
    // Removal must come before the free, since it reads the hash from the property to find its
    // slot.
    libinfoTrieRemove(trie, property);
    libinfoFree(property);
}

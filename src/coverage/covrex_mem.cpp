// Database memory: pool carving and the exact-size free lists.
#include "coverage/covrex_mem.h"

#include <cstdint>
#include <cstring>

#include "base/pool.h"
#include "base/rbtree.h"
#include "coverage/covrex_db.h"

namespace {

/// One size class: the size and the head of its list of free blocks.
struct SizeClass {
    int32_t size;
    void* head;
};

// The link occupies the first bytes of the free block itself. Copying it with memcpy makes no
// demand on the block's alignment or type.
inline void* linkOf(void* block)
{
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

inline void setLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

int32_t compareSizeKey(const void* key, const void* item) { return covrexi_compare_size(key, item); }

}  // namespace

int covrexi_compare_size(const void* key, const void* entry)
{
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const SizeClass*>(entry)->size;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Only a block of exactly the requested size is reused. With A, B and C released in that order the
// list is A, C, B, and the blocks go out as C, B, A.
void* covrexi_take_free_block(covrexT db, size_t size)
{
    if (!db || !db->freeLists || size > INT32_MAX)
        return nullptr;
    int32_t key = static_cast<int32_t>(size);
    auto* cls = static_cast<SizeClass*>(RBfind(db->freeLists, &key));
    if (!cls || !cls->head)
        return nullptr;
    void* block;
    void* second = linkOf(cls->head);
    if (second) {
        // Blocks released later sit right behind the head and go out first.
        setLink(cls->head, linkOf(second));
        block = second;
    } else {
        block = cls->head;
        // The emptied class stays in the tree, and the next release of this size refills its head.
        cls->head = nullptr;
    }
    // Clears the filler and the old link, so a reused block starts as zeros.
    std::memset(block, 0, size);
    return block;
}

void* covrexi_alloc(covrexT db, size_t size)
{
    if (void* block = covrexi_take_free_block(db, size))
        return block;
    return PoolAlloc(db->pool, size);
}

// The size must be the one the block was allocated with, since nothing in the block records it.
void covrexi_free_sized(covrexT db, void* block, size_t size)
{
    // The link is a pointer: a smaller block cannot be kept.
    if (!db || !block || size < sizeof(void*) || size > INT32_MAX)
        return;
    if (!db->freeLists)
        db->freeLists = RBcreate(compareSizeKey, SessionPoolAlloc, SessionPoolFree);
    std::memset(block, COVREX_FREE_FILLER, size);
    // Must follow the memset, which would overwrite the link with filler.
    setLink(block, nullptr);
    int32_t key = static_cast<int32_t>(size);
    auto* cls = static_cast<SizeClass*>(RBfind(db->freeLists, &key));
    if (cls) {
        if (!cls->head) {
            cls->head = block;
        } else {
            setLink(block, linkOf(cls->head));
            setLink(cls->head, block);
        }
        return;
    }
    // This allocation may itself reuse a free block, but not the one being released, which is not
    // yet reachable from the tree.
    auto* entry = static_cast<SizeClass*>(covrexi_alloc(db, sizeof(SizeClass)));
    entry->size = key;
    entry->head = block;
    // The key points into the entry, so the entry's size must not change while it is in the tree.
    RBinsert(db->freeLists, &entry->size, entry);
}

void covrexi_free_lists_destroy(covrexT db)
{
    if (db && db->freeLists) {
        RBdestroy(db->freeLists);
        db->freeLists = nullptr;
    }
}

// To release the copy through covrexi_free_sized, pass its length plus one.
char* covrexi_strdup(covrexT db, const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(covrexi_alloc(db, n));
    std::memcpy(copy, text, n);
    return copy;
}

// The signature has no room for a database, so the current one must be set before a tree
// allocates.
void* covrexi_tree_alloc(size_t size) { return covrexi_alloc(covrexi_current_db(), size); }

void covrexi_tree_free_noop(void*) {}

// The running total is also the offset of the next text: "ab" and "c" stored back to back give 3,
// then 5.
size_t covrexi_string_list_size(const char* texts, int n)
{
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        size_t len = std::strlen(texts + total) + 1;
        total += len;
    }
    return total;
}

// Threaded ordered map: a red-black tree of opaque items under a caller's compare, whose
// nodes without a right child carry their in-order successor.
//
// It is the second instance of the tree in base/rbtree.h (same node layout plus the
// successor link, same top-down insertion, deletion without rebalancing), with its own
// sentinel (TRBnil) and default hooks, so that ascending walks and successor steps need
// neither a stack nor parent links, and a one-node cache makes lookups of ascending runs
// cheap. Callers: the associative containers of dynamic values and the transaction code.
//
// Invariant: a node's `succ` is the sentinel when it has a right child, else its in-order
// successor (the sentinel for the last node). Not thread-safe: even finds move the cache.
#pragma once

#include <cstddef>
#include <cstdint>

/// Orders a key against a stored item: negative before, 0 equal, positive after.
using TRBcompare_fn = int (*)(const void* key, const void* item);
using TRBalloc_fn = void* (*)(size_t size);
using TRBfree_fn = void (*)(void* block);
/// Per-item callback of the destroy/clear/delete variants.
using TRBitem_fn = void (*)(struct TRBtree* tree, void* item, void* data);

struct TRBnode {
    TRBnode* right;  // the sentinel when none
    TRBnode* left;
    void* item;     // for inline nodes: the storage just behind the node header
    TRBnode* succ;  // in-order successor when right is the sentinel, else the sentinel
    uint8_t red;
};

struct TRBtree {
    TRBcompare_fn compare;
    TRBalloc_fn alloc;
    TRBfree_fn free;
    TRBnode* root;        // the sentinel when empty
    TRBnode* last_found;  // one-node cache; the sentinel when unset
    int32_t count;
    uint8_t own_record;  // 1 when the record came from alloc (TRBdestroy frees it)
};

/// Ascending (successor links) or descending (explicit stack) walk state.
struct TRBiter {
    TRBtree* tree;
    TRBnode* node;    // ascending: next node to yield
    TRBnode** stack;  // descending: pending nodes (from the tree's hooks)
    int32_t capacity;
    int32_t top;
};

/// The sentinel: black, both children and successor itself, no item.
TRBnode* TRBnil();

// --- creating and releasing ---
/// A tree whose record comes from alloc (the default hooks when both hooks are NULL).
/// A missing compare or exactly one hook prints "Fatal: invalid kernel call to
/// TRBcreate" on standard error and gives NULL.
TRBtree* TRBcreate(TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free);
/// The same into tree (allocated when NULL); the same checks.
TRBtree* TRBinit(TRBtree* tree, TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free);
/// A record whose hooks allocate nothing and free nothing (insertions fail quietly).
void TRBinitPlain(TRBtree* tree, TRBcompare_fn compare);
/// A record with the given hooks, unchecked.
void TRBinitWith(TRBtree* tree, TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free);
/// Replaces the default hooks (NULL restores malloc with an out-of-memory report).
void TRBsetDefaultAllocator(TRBalloc_fn alloc, TRBfree_fn free);
void TRBdestroy(TRBtree* tree);
/// As TRBdestroy, calling fn for every item (ascending) before its node is freed.
void TRBdestroyWith(TRBtree* tree, TRBitem_fn fn, void* data);
void TRBclear(TRBtree* tree);
void TRBclearWith(TRBtree* tree, TRBitem_fn fn, void* data);

// --- changing ---
/// NULL when inserted (the new node becomes the cache); else the address of the item
/// slot of the node whose item compares equal (nothing inserted).
void** TRBinsert(TRBtree* tree, const void* key, void* item);
/// A node with `size` bytes of item storage behind its header; the storage address, or
/// NULL when an equal item exists.
void* TRBinsertInline(TRBtree* tree, const void* key, size_t size);
/// Removes the node of the equal item and returns the item (NULL when absent).
void* TRBdelete(TRBtree* tree, const void* key);
void* TRBdeleteWith(TRBtree* tree, const void* key, TRBitem_fn fn, void* data);

// --- finding (a NULL tree gives NULL / 0) ---
void* TRBfind(TRBtree* tree, const void* key);
TRBnode* TRBfindNode(TRBtree* tree, const void* key);
/// The item whose first pointer-sized word equals key (unsigned order on that word).
void* TRBfindByAddress(TRBtree* tree, const void* key);
/// The item whose first 8 bytes, as an unsigned 64-bit number, equal key.
void* TRBfindBy64(TRBtree* tree, uint64_t key);
/// From the item with key (a pointer to the 64-bit key is handed to the compare) or the
/// place where it would be, stores item + 8 bytes for up to count items along the
/// successors; the rest of out is NULL. Returns the number stored.
int32_t TRBfetchRange(TRBtree* tree, void** out, uint64_t key, int32_t count);
void* TRBfirst(TRBtree* tree);
void* TRBlast(TRBtree* tree);
TRBnode* TRBfirstNode(TRBtree* tree);
/// The smallest item strictly after key.
void* TRBnext(TRBtree* tree, const void* key);
TRBnode* TRBnextNode(TRBtree* tree, const void* key, TRBnode* hint);
/// The greatest item strictly before key.
void* TRBprev(TRBtree* tree, const void* key);
int32_t TRBcount(const TRBtree* tree);
int TRBisEmpty(const TRBtree* tree);
/// 1 when the successor walk from the leftmost node visits exactly count nodes.
int TRBcheck(const TRBtree* tree);
/// The in-order successor node (the sentinel after the last).
TRBnode* TRBsuccessor(TRBnode* node);

// --- walking ---
void TRBiterate(TRBtree* tree, void (*fn)(void* item));
void TRBiterate2(TRBtree* tree, void (*fn)(void* item, void* data), void* data);
/// Stops at the first item for which fn is true and returns 1; else 0.
int TRBiterateUntil(TRBtree* tree, int (*fn)(void* item));
int TRBiterateUntil2(TRBtree* tree, int (*fn)(void* item, void* data), void* data);
int TRBiterateUntilReverse(TRBtree* tree, int (*fn)(void* item));
void TRBiterInit(TRBiter* it, TRBtree* tree);
void* TRBiterNext(TRBiter* it);
/// Descending walk; its stack starts at 16 entries, doubles, and is freed when the walk
/// yields NULL (or by TRBrevIterEnd for a walk left early).
void TRBrevIterInit(TRBiter* it, TRBtree* tree);
void* TRBrevIterNext(TRBiter* it);
void TRBrevIterEnd(TRBiter* it);

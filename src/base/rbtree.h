// Ordered map of opaque items: a red-black tree under a caller's compare callback.
//
// Insertion is top-down in one pass (nodes carry no parent link); deletion keeps the order
// but does not rebalance. The pre-order file form stores the tree's exact shape and
// colours, so a tree read back is node for node the tree that was written. All trees share
// one nil sentinel. The tree owns its nodes, never the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Orders a key against a stored item: negative before, 0 equal, positive after.
using RBcompare_fn = int32_t (*)(const void* key, const void* item);
using RBalloc_fn = void* (*)(size_t size);
using RBfree_fn = void (*)(void* block);

struct RBnode {
    RBnode* right;  // greater items; &RBnil when empty
    RBnode* left;   // smaller items; &RBnil when empty
    void* item;     // the caller's item
    uint8_t red;    // 1 red, 0 black
};

struct RBtree {
    RBcompare_fn compare;  // orders keys against items
    RBalloc_fn alloc;      // source of nodes and of the record made by RBcreate
    RBfree_fn free;        // releases them
    RBnode* root;          // &RBnil when empty
    int32_t count;         // number of nodes
};

/// Depth limit of the explicit iterator.
inline constexpr int RBITER_DEPTH = 128;

struct RBiter {
    RBtree* tree;                      // the tree being walked
    RBnode* stack[RBITER_DEPTH];       // path from the root to the current node
    uint8_t from_right[RBITER_DEPTH];  // 1 when stack[i] is the right child of stack[i-1]
    int32_t depth;                     // entries in use
};

/// The shared sentinel: black, both links to itself, no item.
extern RBnode RBnil;
/// Returns &RBnil, for callers walking nodes from RBfind_node.
RBnode* RBnil_node();

// --- creating and releasing ---
/// Makes a tree through alloc (the default hooks when alloc is NULL). A NULL compare or a
/// lone hook prints a Fatal line on stderr and goes on.
RBtree* RBcreate(RBcompare_fn compare, RBalloc_fn alloc, RBfree_fn free);
/// Sets up a record in place: the given callbacks, empty, count 0.
void RBinit(RBtree* tree, RBcompare_fn compare, RBalloc_fn alloc, RBfree_fn free);
/// Sets the default hooks (initially malloc and free).
void RBsetMemFuncs(RBalloc_fn alloc, RBfree_fn free);
/// Frees every node; the tree stays usable and empty. NULL is ignored.
void RBclear(RBtree* tree);
/// As RBclear, handing each item (in key order) to fn just before its node is freed.
void RBclear_with(RBtree* tree, void (*fn)(void* item, void* data), void* data);
/// Frees every node and then the record itself. NULL is ignored.
void RBdestroy(RBtree* tree);
/// As RBdestroy, with the per-item callback of RBclear_with.
void RBdestroy_with(RBtree* tree, void (*fn)(void* item, void* data), void* data);

// --- changing ---
/// Adds item under key: NULL when added; when an equal key is present nothing changes and
/// the result is the address of that node's item field.
void** RBinsert(RBtree* tree, const void* key, void* item);
/// Insert-or-find with a payload of `size` bytes inside the node's allocation; returns the
/// payload address (new and unfilled, or the existing one). Such trees hold only inline items.
void* RBinsert_inline(RBtree* tree, const void* key, size_t size);
/// Removes the node equal to key and returns its item; NULL when absent.
void* RBdelete(RBtree* tree, const void* key);
/// As RBdelete, calling fn with the removed item just before the node is freed.
void* RBdelete_with(RBtree* tree, const void* key, void (*fn)(RBtree* tree, void* item, void* data),
                    void* data);

// --- looking up (a NULL tree gives NULL / 0) ---
void* RBfind(RBtree* tree, const void* key);
RBnode* RBfind_node(RBtree* tree, const void* key);
/// The equal item, else the smallest after key, else NULL.
void* RBfind_ge(RBtree* tree, const void* key);
/// The equal item, else the greatest before key, else NULL.
void* RBfind_le(RBtree* tree, const void* key);
/// The smallest item strictly after key, else NULL.
void* RBfind_next(RBtree* tree, const void* key);
/// The greatest item strictly before key, else NULL.
void* RBfind_prev(RBtree* tree, const void* key);
void* RBfirst(RBtree* tree);
void* RBlast(RBtree* tree);
int32_t RBcount(const RBtree* tree);
/// 1 for a NULL or empty tree, else 0.
int RBis_empty(const RBtree* tree);
/// Compare callback for signed 32-bit integer keys carried in the pointer values
/// (key and item are (void*)(intptr_t)n): 0 equal, 1 when a is greater, -1 when smaller.
int32_t RBcompare_int(const void* a, const void* b);

// --- walking, in key order ---
/// Calls fn for every item; returns the result of the call for the greatest item (0 when empty).
int RBiterate(RBtree* tree, int (*fn)(void* item));
int RBiterate2(RBtree* tree, int (*fn)(void* item, void* data), void* data);
void RBiterate3(RBtree* tree, void (*fn)(void* item, void* a, void* b, void* c), void* a, void* b, void* c);
/// Calls fn for every item; 1 when every call returned non-zero (also when empty), else 0.
int RBiterate_all(RBtree* tree, int (*fn)(void* item, void* a, void* b), void* a, void* b);
/// Stops at the first call whose result has a non-zero low byte; 1 when it stopped early.
int RBiterate_until(RBtree* tree, int (*fn)(void* item));
int RBiterate2_until(RBtree* tree, int (*fn)(void* item, void* data), void* data);
/// As RBiterate_until, greatest item first.
int RBiterate_reverse_until(RBtree* tree, int (*fn)(void* item));

/// Starts an in-order walk (trees up to RBITER_DEPTH levels deep).
void RBiter_init(RBiter* it, RBtree* tree);
/// Returns the next item, NULL at the end. A tree deeper than RBITER_DEPTH ends the walk
/// early rather than overrun the stack.
void* RBiter_next(RBiter* it);

// --- file form: pre-order, colour byte, item, left, right; 255 for an empty subtree ---
/// 1 when the whole tree was written, 0 when the writer failed.
int RBwrite(FILE* f, RBtree* tree, int (*writer)(FILE* f, void* item, void* data), void* data);
/// Clears the tree and rebuilds it from f; 1 on success, 0 when the reader returned NULL
/// or the file ended early (the nodes read so far stay in the tree).
int RBread(FILE* f, RBtree* tree, void* (*reader)(FILE* f, void* data), void* data);

// --- node constructors ---
/// Makes a counted node with both links &RBnil.
RBnode* RBnew_node(RBtree* tree, void* item, int red);
/// As RBnew_node with a `size`-byte payload after the node record; *payload gets its address.
RBnode* RBnew_node_inline(RBtree* tree, int red, void** payload, size_t size);

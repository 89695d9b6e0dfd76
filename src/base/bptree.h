// B+ tree and compact associative containers: ordered maps from keys to fixed-size
// element records, the storage back ends of SystemVerilog associative arrays.
//
// Keys are copied into the nodes; elements are records of one size that the descriptor
// hands out from its own recycled chunks, and that the caller fills. The tree is tuned
// for keys that arrive densely and in order: fan-out 255, halves of 127 and 128 after a
// split, a cached last leaf and path (two-position shortcut), an interpolation guess of
// the child index for integer keys, and a direct index into leaves of consecutive keys.
// A fresh tree's root leaf grows gradually (capacity 2, 3, 4, 6, 9, 13, 19, 28, 42, 63,
// 94, 141, 255) so that small trees stay small.
//
// Beside the tree, three compact representations share the descriptor and turn into a
// tree when they outgrow their limits (their insertions return -1 to ask for that):
// a small keyed list (at most 3 entries, 255 key bytes), a window array (at most 12
// consecutive non-negative 32-bit keys) and a segmented array (runs of 64-bit indices).
//
// Memory: all allocation goes through replaceable hooks (bptree_set_hooks); the default
// hooks use the "sim pool" and end the program with an out-of-memory report when it
// cannot deliver, so results are used untested. Element chunks are never returned to the
// allocator while their descriptor lives; an owned descriptor frees them with itself, a
// caller's descriptor with bptree_desc_release.
//
// 64-bit: keys that are pointers (bptree_desc_record64) take pointer-sized key slots, and
// element records are at least 8 bytes (a free element holds the free-list link).
//
// Not thread-safe: searches change the cached path and leaf; the compact containers'
// returned keys live in module-wide words overwritten by the next such call.
#pragma once

#include <cstddef>
#include <cstdint>

struct bptree;
struct bptree_node;

using bptree_cmp_fn = int (*)(const void* a, const void* b);
using bptree_copy_fn = void (*)(void* destination, const void* source, void* user);
using bptree_release_fn = void (*)(void* object, void* user);
using bptree_search_fn = int (*)(bptree* tree, const void* key, void** element);

/// Key and element description shared by a tree and the compact containers made on it.
struct bptree_desc {
    int32_t key_size;                // bytes per key; 0 or negative: variable length (texts)
    int32_t elem_size;               // bytes per element record as given
    bptree_search_fn search;         // the key type's search routine
    bptree_cmp_fn compare;           // compare(key a, key b)
    bptree_copy_fn key_copy;         // NULL: byte copy
    bptree_copy_fn elem_copy;        // NULL: byte copy
    bptree_release_fn key_release;   // NULL: none
    bptree_release_fn elem_release;  // NULL: none
    void* user;                      // passed to the hooks
    void* free_list;                 // recycled element records
    void* chunk_list;                // chunks the elements were carved from
    int32_t owned;                   // 1: made by its constructor, freed with the container
};

/// Memory categories handed to the hooks.
inline constexpr int BPTREE_MEM_TREE = 206;
inline constexpr int BPTREE_MEM_ELEMENTS = 75;

struct bptree_hooks {
    void* (*alloc)(size_t size, int category);
    void* (*realloc)(void* block, size_t size, int category);
    void (*free)(void* block, int category);
    // Observers (NULL by default).
    void (*on_alloc)(void* block, size_t size, int category);
    void (*on_free)(void* block, int category);
    void (*on_element)(void* element, int taken);
    size_t (*usable_size)(const void* block);  // NULL: computed sizes
};
/// Installs hooks (copied); NULL, or hooks without all three allocation calls, restore the
/// sim-pool defaults.
void bptree_set_hooks(const bptree_hooks* hooks);
/// The hooks in force (never NULL).
const bptree_hooks* bptree_get_hooks();

// --- descriptors: fill `desc`, or allocate an owned one when it is NULL ---
/// Keys are signed 32-bit numbers; returns the descriptor (never NULL).
bptree_desc* bptree_desc_int32(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                               bptree_release_fn elem_release, void* user);
/// Keys are unsigned 32-bit numbers; returns the descriptor (never NULL).
bptree_desc* bptree_desc_uint32(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                bptree_release_fn elem_release, void* user);
/// Keys are unsigned 32-bit numbers found by binary search alone (no interpolation guess,
/// no direct index); returns the descriptor (never NULL).
bptree_desc* bptree_desc_uint32_plain(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                      bptree_release_fn elem_release, void* user);
/// Keys are unsigned 64-bit numbers (low word first in memory).
bptree_desc* bptree_desc_uint64(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                bptree_release_fn elem_release, void* user);
/// Keys are pointers to records whose unsigned 64-bit field at byte 8 is compared (a NULL
/// pointer counts as 0).
bptree_desc* bptree_desc_record64(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                  bptree_release_fn elem_release, void* user);
/// NUL-terminated texts in byte order; key size -8.
bptree_desc* bptree_desc_string(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                bptree_release_fn elem_release, void* user);
/// Keys of key_size bytes (0 or negative: NUL-terminated, variable length) ordered by
/// compare, with the caller's copy and release calls; returns the descriptor (never NULL).
bptree_desc* bptree_desc_generic(bptree_desc* desc, int32_t key_size, int32_t elem_size,
                                 bptree_cmp_fn compare, bptree_copy_fn key_copy, bptree_copy_fn elem_copy,
                                 bptree_release_fn key_release, bptree_release_fn elem_release, void* user);
/// A field-by-field duplicate marked owned, with empty element free and chunk lists (so
/// the two never hand out the same recycled record).
bptree_desc* bptree_desc_dup(const bptree_desc* desc);
/// 1 for int32 keys, 2 for uint32 keys, 3 for uint64 keys, else 0.
int bptree_desc_integer_kind(const bptree_desc* desc);
/// Frees the element chunks (every element of the descriptor must be unused), and the
/// descriptor itself when it is owned.
void bptree_desc_release(bptree_desc* desc);
/// A cleared element record / returning one (cleared) to the free list.
void* bptree_elem_take(bptree_desc* desc);
void bptree_elem_give(bptree_desc* desc, void* element);

// ---------------------------------------------------------------------------------------
// B+ tree
// ---------------------------------------------------------------------------------------
inline constexpr int BPTREE_ORDER = 255;
inline constexpr int BPTREE_HALF = 127;

struct bptree_node {
    uint8_t count;
    uint8_t capacity;  // 255, or less for a growing first root
    uint8_t leaf;
    bptree_node* parent;
    uint8_t* keys;       // fixed keys: capacity x key size bytes; else a byte buffer
    uint32_t* offsets;   // variable keys: capacity + 1 starts (entry count: the end)
    uint32_t key_bytes;  // variable keys: capacity of the byte buffer
    void** child;        // leaves: elements; internal nodes: 256 children
    bptree_node* next;   // same level
    bptree_node* prev;
};

struct bptree {
    bptree_node* root;
    int64_t count;           // elements
    int16_t depth;           // 1 for a single leaf
    int16_t path_inline;     // the path while depth is 1
    int16_t* path;           // child index per level, the leaf position last
    int32_t path_capacity;   // entries allocated (0 while inline)
    bptree_node* last_leaf;  // NULL after any change
    bptree_desc* desc;
    uint8_t own_header;  // made by bptree_create
};

struct bptree_cursor {
    bptree_node* node;
    int32_t index;
    int32_t valid;
    int32_t segment;  // segmented arrays: position in the segment array
};

/// A new empty tree on desc, its header allocated (freed by bptree_destroy); never NULL.
bptree* bptree_create(bptree_desc* desc);
/// Makes the caller's header an empty tree on desc (its previous content is not freed).
void bptree_init(bptree* tree, bptree_desc* desc);
/// A new tree with copies of every key and element (an owned descriptor duplicated);
/// NULL when tree is NULL.
bptree* bptree_copy(bptree* tree);
/// Releases and frees every key and element, leaving an empty tree; NULL is ignored.
void bptree_clear(bptree* tree);
/// Clears the tree and frees its nodes, its owned descriptor and a header made by
/// bptree_create; NULL is ignored.
void bptree_destroy(bptree* tree);
/// 1 and *element when found, else 0; the path and last leaf are left at the key's place.
int bptree_find(bptree* tree, const void* key, void** element);
/// 1 with a new element when inserted; 0 with the existing element when present. With
/// reuse_path and a valid last leaf the position of the previous search is used.
int bptree_insert(bptree* tree, const void* key, int32_t key_length, void** element, int reuse_path);
/// Inserts a key larger than every stored key with a given element.
void bptree_append(bptree* tree, void* element, const void* key, int32_t key_length);
/// Removes the key (release hooks called, element freed); its length, or 0 when absent.
int32_t bptree_remove(bptree* tree, const void* key);
/// Elements stored; 0 for NULL.
int64_t bptree_count(const bptree* tree);
/// Cursor on the smallest / largest key: 1, or 0 (cursor invalid) when the tree is empty.
int bptree_first(bptree* tree, bptree_cursor* cursor);
int bptree_last(bptree* tree, bptree_cursor* cursor);
/// Moves the cursor to the next / previous key: 1, or 0 (cursor invalid) past either end or
/// when the cursor was not valid.
int bptree_next(bptree* tree, bptree_cursor* cursor);
int bptree_prev(bptree* tree, bptree_cursor* cursor);
/// Every node, level by level from the root: first puts the cursor on the root (always 1).
int bptree_level_first(bptree* tree, bptree_cursor* cursor);
/// The next node of the level, else the first of the level below: 1, or 0 after the last leaf.
int bptree_level_next(bptree* tree, bptree_cursor* cursor);
/// The key at the cursor and its length in *length (when given); NULL for an invalid cursor.
const void* bptree_cursor_key(const bptree* tree, const bptree_cursor* cursor, int32_t* length);
/// The element at the cursor (NULL for an internal node or an invalid cursor).
void* bptree_cursor_element(const bptree* tree, const bptree_cursor* cursor);
/// Cursor on the key, or on the first key after where it would be.
int bptree_seek(bptree* tree, const void* key, bptree_cursor* cursor);
/// Cursor on the first key after key.
int bptree_seek_next(bptree* tree, const void* key, bptree_cursor* cursor);
/// The smallest / largest key stored, in its node; NULL when the tree is empty.
const void* bptree_min_key(bptree* tree);
const void* bptree_max_key(bptree* tree);
/// The first key after / last key before key (which need not be present), in its node;
/// NULL when there is none.
const void* bptree_key_after(bptree* tree, const void* key);
const void* bptree_key_before(bptree* tree, const void* key);
/// 64-bit keys: up to count element pointers in key order from first_key (which must be
/// present); returns the number stored.
int32_t bptree_collect(bptree* tree, const void* first_key, void** out, int32_t count);
/// Bytes of the keys and element records stored (no node overhead).
int64_t bptree_data_bytes(const bptree* tree);
/// Bytes the tree takes: header, path, nodes, elements; with use_hook the hooks'
/// usable_size gives each block's size where it is set.
int64_t bptree_memory(const bptree* tree, int use_hook);
/// Debug helpers: 32-bit keys of a node (or of its child) into a shared array; index of a
/// 32-bit key in a node (-1 when absent).
const int32_t* bptree_debug_keys(const bptree_node* node, int child, int32_t* count);
int bptree_debug_key_index(const bptree_node* node, int32_t key);
/// Checks every invariant; 1 when all hold (tests).
int bptree_verify(const bptree* tree);

// ---------------------------------------------------------------------------------------
// Small keyed list
// ---------------------------------------------------------------------------------------
struct bpsmall {
    bptree_desc* desc;
    uint8_t count;      // at most 3
    int16_t key_bytes;  // at most 255
    uint8_t* keys;      // ascending, back to back
    void* elems[3];
};
/// A new empty list on desc (never NULL).
bpsmall* bpsmall_create(bptree_desc* desc);
/// 1 and *element (when given) when the key is present, else 0.
int bpsmall_find(bpsmall* list, const void* key, void** element);
/// 1 new (element set), 0 present, -1 needs conversion.
int bpsmall_insert(bpsmall* list, const void* key, int32_t key_length, void** element);
/// Removes the key (key release called, element record returned); its length, or 0 when absent.
int32_t bpsmall_remove(bpsmall* list, const void* key);
/// Releases and frees every key and element, leaving an empty list; NULL is ignored.
void bpsmall_clear(bpsmall* list);
/// Clears the list and frees it with its owned descriptor; NULL is ignored.
void bpsmall_destroy(bpsmall* list);
/// A tree on the same descriptor holding the same element records; frees the list.
bptree* bpsmall_to_tree(bpsmall* list);
/// Key number index (0 the smallest) and its length in *length; NULL when out of range.
const void* bpsmall_key_at(const bpsmall* list, int index, int32_t* length);
/// The largest key; NULL when the list is empty.
const void* bpsmall_max_key(const bpsmall* list);
/// The last key before / first key after key (which need not be present); NULL when none.
const void* bpsmall_key_before(const bpsmall* list, const void* key);
const void* bpsmall_key_after(const bpsmall* list, const void* key);
/// Cursor (index: position in the list) on the smallest / largest key; 0 when empty.
int bpsmall_first(bpsmall* list, bptree_cursor* cursor);
int bpsmall_last(bpsmall* list, bptree_cursor* cursor);
/// Moves the cursor to the next / previous key: 1, or 0 (cursor invalid) past either end.
int bpsmall_next(bpsmall* list, bptree_cursor* cursor);
int bpsmall_prev(bpsmall* list, bptree_cursor* cursor);
/// Cursor on the first key after key: 1, or 0 (cursor invalid) when there is none.
int bpsmall_seek_after(bpsmall* list, const void* key, bptree_cursor* cursor);
/// Bytes the list takes with its keys and element records.
int64_t bpsmall_memory(const bpsmall* list);

// ---------------------------------------------------------------------------------------
// Window array: up to 12 consecutive non-negative int32 keys
// ---------------------------------------------------------------------------------------
inline constexpr int BPWINDOW_MAX = 12;
struct bpwindow {
    bptree_desc* desc;
    int16_t count;
    int16_t size;  // slots, 2 at creation
    int32_t base;
    void* slots[1];  // `size` slots; slot i holds key base + i
};
/// A new empty window of 2 slots on desc (never NULL).
bpwindow* bpwindow_create(bptree_desc* desc);
/// 1 and *element (when given) when the key is present, else 0.
int bpwindow_find(bpwindow* window, int32_t key, void** element);
/// 1 new, 0 present, -1 needs conversion; *window may move.
int bpwindow_insert(bpwindow** window, int32_t key, void** element);
/// Removes the key (element record returned); the descriptor's key size, or 0 when absent.
int32_t bpwindow_remove(bpwindow* window, int32_t key);
/// Releases and frees every element, leaving an empty window; NULL is ignored.
void bpwindow_clear(bpwindow* window);
/// Clears the window and frees it with its owned descriptor; NULL is ignored.
void bpwindow_destroy(bpwindow* window);
/// A new window with copies of every element (an owned descriptor duplicated).
bpwindow* bpwindow_copy(const bpwindow* window);
/// A tree on the same descriptor holding the same element records; frees the window.
bptree* bpwindow_to_tree(bpwindow* window);
/// Keys come back in a shared 32-bit word, overwritten by the next call: the smallest
/// key; NULL when the window is empty.
const int32_t* bpwindow_min_key(const bpwindow* window);
/// The largest key; NULL when the window is empty.
const int32_t* bpwindow_max_key(const bpwindow* window);
/// The first key after / last key before key (which need not be present); NULL when none.
const int32_t* bpwindow_key_after(const bpwindow* window, int32_t key);
const int32_t* bpwindow_key_before(const bpwindow* window, int32_t key);
/// Cursor (index: the slot) on the smallest / largest key: 1, or 0 when empty.
int bpwindow_first(bpwindow* window, bptree_cursor* cursor);
int bpwindow_last(bpwindow* window, bptree_cursor* cursor);
/// Moves the cursor to the next / previous key: 1, or 0 (cursor invalid) past either end.
int bpwindow_next(bpwindow* window, bptree_cursor* cursor);
int bpwindow_prev(bpwindow* window, bptree_cursor* cursor);
/// Cursor on the first key after key: 1, or 0 (cursor invalid) when there is none.
int bpwindow_seek_after(bpwindow* window, int32_t key, bptree_cursor* cursor);
/// The key at the cursor, in the shared word; NULL for an invalid cursor.
const int32_t* bpwindow_cursor_key(const bpwindow* window, const bptree_cursor* cursor);
/// The element at the cursor; NULL for an invalid cursor.
void* bpwindow_cursor_element(const bpwindow* window, const bptree_cursor* cursor);
/// Bytes the window takes with its element records.
int64_t bpwindow_memory(const bpwindow* window);

// ---------------------------------------------------------------------------------------
// Segmented array: runs of 64-bit indices
// ---------------------------------------------------------------------------------------
struct bpsegment {
    uint32_t count;     // slots in use
    uint32_t capacity;  // slots available from `slots` on
    uint64_t base;
    void** slots;  // slot i: index base + i (NULL when empty)
    void** block;  // the allocation; slots dropped at the front leave room before
                   // `slots`, so that removals and growth at the front move nothing
};
struct bpsegarray {
    bptree_desc* desc;
    int64_t count;  // elements
    int32_t nsegs;
    int32_t capacity;
    bpsegment** segs;      // ordered by base
    int32_t cached_index;  // -1 when none
    bpsegment* cached;
};
/// A new empty array on desc (never NULL).
bpsegarray* bpsegarray_create(bptree_desc* desc);
/// 1 and *element (when given) when the index is present, else 0.
int bpsegarray_find(bpsegarray* array, uint64_t index, void** element);
/// 1 new, 0 present (element set), -1 needs conversion (more than 1,024 elements in runs
/// of fewer than 8 on average).
int bpsegarray_insert(bpsegarray* array, uint64_t index, void** element);
/// Removes the index (element record returned); the descriptor's key size, or 0 when absent.
int32_t bpsegarray_remove(bpsegarray* array, uint64_t index);
/// Releases and frees every element and segment, leaving an empty array; NULL is ignored.
void bpsegarray_clear(bpsegarray* array);
/// Clears the array and frees it with its owned descriptor; NULL is ignored.
void bpsegarray_destroy(bpsegarray* array);
/// A new array with copies of every element (an owned descriptor duplicated).
bpsegarray* bpsegarray_copy(const bpsegarray* array);
/// A tree on the same descriptor holding the same element records; frees the array.
bptree* bpsegarray_to_tree(bpsegarray* array);
/// Keys come back in a shared 64-bit word, overwritten by the next call: the smallest /
/// largest index; NULL when the array is empty.
const uint64_t* bpsegarray_min_key(const bpsegarray* array);
const uint64_t* bpsegarray_max_key(const bpsegarray* array);
/// The first index after / last index before index (which need not be present); NULL when
/// there is none.
const uint64_t* bpsegarray_key_after(const bpsegarray* array, uint64_t index);
const uint64_t* bpsegarray_key_before(const bpsegarray* array, uint64_t index);
/// Cursor: segment is the position in the segment array, index the slot. On the smallest /
/// largest index: 1, or 0 when the array is empty.
int bpsegarray_first(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_last(bpsegarray* array, bptree_cursor* cursor);
/// Moves the cursor to the next / previous index: 1, or 0 (cursor invalid) past either end.
int bpsegarray_next(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_prev(bpsegarray* array, bptree_cursor* cursor);
/// Cursor on the first index after index: 1, or 0 (cursor invalid) when there is none.
int bpsegarray_seek_after(bpsegarray* array, uint64_t index, bptree_cursor* cursor);
/// The index at the cursor, in the shared word; NULL for an invalid cursor.
const uint64_t* bpsegarray_cursor_key(const bpsegarray* array, const bptree_cursor* cursor);
/// The element at the cursor; NULL for an invalid cursor.
void* bpsegarray_cursor_element(const bpsegarray* array, const bptree_cursor* cursor);
/// Bytes the array takes with its segments and element records.
int64_t bpsegarray_memory(const bpsegarray* array);

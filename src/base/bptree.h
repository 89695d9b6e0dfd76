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
/// Installs hooks (copied); NULL restores the sim-pool defaults.
void bptree_set_hooks(const bptree_hooks* hooks);
const bptree_hooks* bptree_get_hooks();

// --- descriptors: fill `desc`, or allocate an owned one when it is NULL ---
bptree_desc* bptree_desc_int32(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                               bptree_release_fn elem_release, void* user);
bptree_desc* bptree_desc_uint32(bptree_desc* desc, int32_t elem_size, bptree_copy_fn elem_copy,
                                bptree_release_fn elem_release, void* user);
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

bptree* bptree_create(bptree_desc* desc);
void bptree_init(bptree* tree, bptree_desc* desc);
bptree* bptree_copy(bptree* tree);
void bptree_clear(bptree* tree);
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
int64_t bptree_count(const bptree* tree);
int bptree_first(bptree* tree, bptree_cursor* cursor);
int bptree_last(bptree* tree, bptree_cursor* cursor);
int bptree_next(bptree* tree, bptree_cursor* cursor);
int bptree_prev(bptree* tree, bptree_cursor* cursor);
/// Every node, level by level from the root.
int bptree_level_first(bptree* tree, bptree_cursor* cursor);
int bptree_level_next(bptree* tree, bptree_cursor* cursor);
const void* bptree_cursor_key(const bptree* tree, const bptree_cursor* cursor, int32_t* length);
/// The element at the cursor (NULL for an internal node or an invalid cursor).
void* bptree_cursor_element(const bptree* tree, const bptree_cursor* cursor);
/// Cursor on the key, or on the first key after where it would be.
int bptree_seek(bptree* tree, const void* key, bptree_cursor* cursor);
/// Cursor on the first key after key.
int bptree_seek_next(bptree* tree, const void* key, bptree_cursor* cursor);
const void* bptree_min_key(bptree* tree);
const void* bptree_max_key(bptree* tree);
const void* bptree_key_after(bptree* tree, const void* key);
const void* bptree_key_before(bptree* tree, const void* key);
/// 64-bit keys: up to count element pointers in key order from first_key (which must be
/// present); returns the number stored.
int32_t bptree_collect(bptree* tree, const void* first_key, void** out, int32_t count);
int64_t bptree_data_bytes(const bptree* tree);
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
bpsmall* bpsmall_create(bptree_desc* desc);
int bpsmall_find(bpsmall* list, const void* key, void** element);
/// 1 new (element set), 0 present, -1 needs conversion.
int bpsmall_insert(bpsmall* list, const void* key, int32_t key_length, void** element);
int32_t bpsmall_remove(bpsmall* list, const void* key);
void bpsmall_clear(bpsmall* list);
void bpsmall_destroy(bpsmall* list);
/// A tree on the same descriptor holding the same element records; frees the list.
bptree* bpsmall_to_tree(bpsmall* list);
const void* bpsmall_key_at(const bpsmall* list, int index, int32_t* length);
const void* bpsmall_max_key(const bpsmall* list);
const void* bpsmall_key_before(const bpsmall* list, const void* key);
const void* bpsmall_key_after(const bpsmall* list, const void* key);
int bpsmall_first(bpsmall* list, bptree_cursor* cursor);
int bpsmall_last(bpsmall* list, bptree_cursor* cursor);
int bpsmall_next(bpsmall* list, bptree_cursor* cursor);
int bpsmall_prev(bpsmall* list, bptree_cursor* cursor);
int bpsmall_seek_after(bpsmall* list, const void* key, bptree_cursor* cursor);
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
bpwindow* bpwindow_create(bptree_desc* desc);
int bpwindow_find(bpwindow* window, int32_t key, void** element);
/// 1 new, 0 present, -1 needs conversion; *window may move.
int bpwindow_insert(bpwindow** window, int32_t key, void** element);
int32_t bpwindow_remove(bpwindow* window, int32_t key);
void bpwindow_clear(bpwindow* window);
void bpwindow_destroy(bpwindow* window);
bpwindow* bpwindow_copy(const bpwindow* window);
bptree* bpwindow_to_tree(bpwindow* window);
/// Keys come back in a shared 32-bit word, overwritten by the next call.
const int32_t* bpwindow_min_key(const bpwindow* window);
const int32_t* bpwindow_max_key(const bpwindow* window);
const int32_t* bpwindow_key_after(const bpwindow* window, int32_t key);
const int32_t* bpwindow_key_before(const bpwindow* window, int32_t key);
int bpwindow_first(bpwindow* window, bptree_cursor* cursor);
int bpwindow_last(bpwindow* window, bptree_cursor* cursor);
int bpwindow_next(bpwindow* window, bptree_cursor* cursor);
int bpwindow_prev(bpwindow* window, bptree_cursor* cursor);
int bpwindow_seek_after(bpwindow* window, int32_t key, bptree_cursor* cursor);
const int32_t* bpwindow_cursor_key(const bpwindow* window, const bptree_cursor* cursor);
void* bpwindow_cursor_element(const bpwindow* window, const bptree_cursor* cursor);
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
bpsegarray* bpsegarray_create(bptree_desc* desc);
int bpsegarray_find(bpsegarray* array, uint64_t index, void** element);
/// 1 new, 0 present (element set), -1 needs conversion.
int bpsegarray_insert(bpsegarray* array, uint64_t index, void** element);
int32_t bpsegarray_remove(bpsegarray* array, uint64_t index);
void bpsegarray_clear(bpsegarray* array);
void bpsegarray_destroy(bpsegarray* array);
bpsegarray* bpsegarray_copy(const bpsegarray* array);
bptree* bpsegarray_to_tree(bpsegarray* array);
const uint64_t* bpsegarray_min_key(const bpsegarray* array);
const uint64_t* bpsegarray_max_key(const bpsegarray* array);
const uint64_t* bpsegarray_key_after(const bpsegarray* array, uint64_t index);
const uint64_t* bpsegarray_key_before(const bpsegarray* array, uint64_t index);
/// Cursor: segment is the position in the segment array, index the slot.
int bpsegarray_first(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_last(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_next(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_prev(bpsegarray* array, bptree_cursor* cursor);
int bpsegarray_seek_after(bpsegarray* array, uint64_t index, bptree_cursor* cursor);
const uint64_t* bpsegarray_cursor_key(const bpsegarray* array, const bptree_cursor* cursor);
void* bpsegarray_cursor_element(const bpsegarray* array, const bptree_cursor* cursor);
int64_t bpsegarray_memory(const bpsegarray* array);

// B+ tree: descriptors, element chunks, search with shortcut and interpolation,
// insertion with splits, removal with borrow/merge/collapse, cursors, copies.
#include "base/bptree.h"

#include "base/alloc_fail.h"
#include "base/bptree_internal.h"
#include "base/pool_named.h"
#include "base/report.h"

#include <cstring>
#include <vector>

using namespace bptree_detail;

namespace {

// ---------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------
void* sim_alloc(size_t size, int)
{
    // A size of 0 becomes 1, so the pool is not asked for an empty block. A failure is reported
    // with the size the caller gave, not the adjusted one.
    void* p = SimPoolAlloc(size ? size : 1);
    if (!p)
        report_alloc_failure(size);
    return p;
}
void* sim_realloc(void* block, size_t size, int)
{
    void* p = SimPoolRealloc(block, size ? size : 1);
    if (!p)
        report_alloc_failure(size);
    return p;
}
void sim_free(void* block, int)
{
    if (block)
        SimPoolFree(block);
}

const bptree_hooks kDefaultHooks{sim_alloc, sim_realloc, sim_free, nullptr, nullptr, nullptr, nullptr};
bptree_hooks g_hooks = kDefaultHooks;

}  // namespace

namespace bptree_detail {

// Nodes, paths, chunks, headers and descriptors get their memory through these wrappers, which
// call the installed hook and then tell the observer. on_alloc and on_free are optional and tested
// before each call; bptree_set_hooks makes sure that alloc, realloc and free are present.
void* mem_alloc(size_t size, int category)
{
    void* p = g_hooks.alloc(size, category);
    if (g_hooks.on_alloc)
        g_hooks.on_alloc(p, size, category);
    return p;
}
void* mem_zalloc(size_t size, int category)
{
    void* p = mem_alloc(size, category);
    if (p)
        std::memset(p, 0, size);
    return p;
}
void* mem_realloc(void* block, size_t size, int category)
{
    if (!block)
        return mem_alloc(size, category);
    // An observer sees a resize as a free followed by an allocation. The free is told before the
    // realloc, while the old address still names a live block.
    if (g_hooks.on_free)
        g_hooks.on_free(block, category);
    void* p = g_hooks.realloc(block, size, category);
    if (g_hooks.on_alloc)
        g_hooks.on_alloc(p, size, category);
    return p;
}
void mem_free(void* block, int category)
{
    if (!block)
        return;
    if (g_hooks.on_free)
        g_hooks.on_free(block, category);
    g_hooks.free(block, category);
}

}  // namespace bptree_detail

namespace {

// ---------------------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------------------
void make_chunk(bptree_desc* d)
{
    size_t s = elem_stride(d);
    // A chunk holds about 1024 bytes of elements but at least 8 of them. A stride of 16 gives 64
    // elements; a stride of 200 would give 5 and is raised to 8. The 8 bytes in front of the
    // elements link the chunk into chunk_list, which bptree_desc_release walks.
    size_t n = 1024 / s < 8 ? 8 : 1024 / s;
    auto* chunk = static_cast<uint8_t*>(mem_zalloc(8 + n * s, BPTREE_MEM_ELEMENTS));
    std::memcpy(chunk, &d->chunk_list, sizeof(void*));
    d->chunk_list = chunk;
    // Slots are pushed from the last to the first, so the free list hands them out in address
    // order. The link sits in the first bytes of each free slot, and the rest of the slot stays
    // zero, which bptree_elem_take relies on.
    for (size_t i = n; i-- > 0;) {
        uint8_t* e = chunk + 8 + i * s;
        std::memcpy(e, &d->free_list, sizeof(void*));
        d->free_list = e;
    }
}

// ---------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------
const uint8_t* key_at(const bptree_desc* d, const bptree_node* n, int i)
{
    if (var_keys(d))
        return n->keys + n->offsets[i];
    return n->keys + static_cast<size_t>(i) * static_cast<size_t>(d->key_size);
}

// For variable keys, offsets holds count + 1 entries: key i covers the bytes from offsets[i] up to
// offsets[i + 1], and offsets[count] is the number of bytes in use.
int32_t key_len(const bptree_desc* d, const bptree_node* n, int i)
{
    if (var_keys(d))
        return static_cast<int32_t>(n->offsets[i + 1] - n->offsets[i]);
    return d->key_size;
}

void ensure_var_bytes(bptree_node* n, uint32_t needed)
{
    if (needed <= n->key_bytes)
        return;
    // An eighth is added as slack so that a run of insertions does not resize each time: a need of
    // 80 bytes allocates 90. The block may move, so pointers into n->keys taken before this call
    // must not be used after it.
    uint32_t cap = needed + needed / 8;
    n->keys = static_cast<uint8_t*>(mem_realloc(n->keys, cap));
    n->key_bytes = cap;
}

// Opens a gap of `len` bytes for key i (keys i.. move up); returns the gap.
uint8_t* open_key(const bptree_desc* d, bptree_node* n, int i, int32_t len)
{
    // count is left for the caller to raise, and it must still be the old count here, since it
    // tells how many keys have to move. With fixed keys the caller also makes sure beforehand that
    // the node has room; only variable keys grow their storage here.
    if (!var_keys(d)) {
        size_t ks = static_cast<size_t>(d->key_size);
        std::memmove(n->keys + (i + 1) * ks, n->keys + i * ks, (n->count - i) * ks);
        return n->keys + i * ks;
    }
    uint32_t used = n->offsets[n->count];
    ensure_var_bytes(n, used + static_cast<uint32_t>(len));
    uint32_t at = n->offsets[i];
    std::memmove(n->keys + at + len, n->keys + at, used - at);
    // Runs downwards because each offset is computed from its lower neighbour, which must still
    // hold the old value. With offsets 0, 4, 9 and a 3-byte key opened at 1, offsets[3] becomes 12
    // and offsets[2] becomes 7, giving 0, 4, 7, 12.
    for (int j = n->count; j >= i; --j)
        n->offsets[j + 1] = n->offsets[j] + static_cast<uint32_t>(len);
    return n->keys + at;
}

void close_key(const bptree_desc* d, bptree_node* n, int i)
{
    // Only bytes and offsets are closed up. The caller lowers count afterwards and, where the key
    // is really given up rather than moved, calls release_key before, while the key can still be
    // read.
    if (!var_keys(d)) {
        size_t ks = static_cast<size_t>(d->key_size);
        std::memmove(n->keys + i * ks, n->keys + (i + 1) * ks, (n->count - i - 1) * ks);
        return;
    }
    uint32_t len = n->offsets[i + 1] - n->offsets[i];
    uint32_t used = n->offsets[n->count];
    std::memmove(n->keys + n->offsets[i], n->keys + n->offsets[i + 1], used - n->offsets[i + 1]);
    // Runs upwards, reading each old offset before it is overwritten. Removing key 1 from 0, 4, 7,
    // 12 takes off its 3 bytes and leaves 0, 4, 9.
    for (int j = i; j < n->count; ++j)
        n->offsets[j] = n->offsets[j + 1] - len;
}

// Appends keys [from, from + k) of src at the end of dst (bytes; counts not changed).
void append_keys(const bptree_desc* d, bptree_node* dst, const bptree_node* src, int from, int k)
{
    if (k <= 0)
        return;
    if (!var_keys(d)) {
        size_t ks = static_cast<size_t>(d->key_size);
        std::memcpy(dst->keys + dst->count * ks, src->keys + from * ks, k * ks);
        return;
    }
    // The new keys start at dst->count, so a caller that appends twice must raise dst->count in
    // between, as merge does. Keys are copied as plain bytes without hooks: whatever they own
    // passes to dst.
    uint32_t used = dst->offsets[dst->count];
    uint32_t bytes = src->offsets[from + k] - src->offsets[from];
    ensure_var_bytes(dst, used + bytes);
    std::memcpy(dst->keys + used, src->keys + src->offsets[from], bytes);
    for (int j = 0; j < k; ++j)
        dst->offsets[dst->count + j + 1] = used + (src->offsets[from + j + 1] - src->offsets[from]);
}

// A private copy of one key: keys move while nodes are reshaped, so the ones in flight
// are copied first (on the stack unless they are long texts).
class KeyCopy {
public:
    KeyCopy(const void* key, int32_t len) : len_(len)
    {
        // Keys of up to 64 bytes stay in small_; longer ones go to the vector.
        if (len > static_cast<int32_t>(sizeof small_)) {
            big_.assign(static_cast<const uint8_t*>(key), static_cast<const uint8_t*>(key) + len);
            p_ = big_.data();
        } else {
            std::memcpy(small_, key, static_cast<size_t>(len));
            p_ = small_;
        }
    }
    // Copying is forbidden because p_ may point into the object's own small_ array, and a copied
    // pointer would still refer to the source object.
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    const uint8_t* data() const { return p_; }
    int32_t size() const { return len_; }

private:
    uint8_t small_[64];
    std::vector<uint8_t> big_;
    const uint8_t* p_;
    int32_t len_;
};

// ---------------------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------------------
bptree_node* new_node(const bptree_desc* d, bool leaf, int capacity)
{
    auto* n = static_cast<bptree_node*>(mem_zalloc(sizeof(bptree_node)));
    n->leaf = leaf;
    n->capacity = static_cast<uint8_t>(capacity);
    if (var_keys(d)) {
        // The offset array has its full length from the start, so only the key bytes of a
        // variable-key node grow. Zeroed memory makes offsets[0] 0, which is the right state for
        // an empty node.
        n->offsets = static_cast<uint32_t*>(mem_zalloc(sizeof(uint32_t) * (BPTREE_ORDER + 2)));
        n->key_bytes = 0;
        n->keys = nullptr;
    } else {
        n->keys = static_cast<uint8_t*>(
            mem_alloc(static_cast<size_t>(capacity) * static_cast<size_t>(d->key_size)));
    }
    // A leaf has one element per key and grows with its capacity. An internal node has one child
    // more than it has keys and gets its full child array at once, so grow_leaf is for leaves
    // only.
    size_t nchild = leaf ? static_cast<size_t>(capacity) : BPTREE_ORDER + 1;
    n->child = static_cast<void**>(mem_alloc(sizeof(void*) * nchild));
    return n;
}

void free_node(bptree_node* n)
{
    mem_free(n->keys);
    mem_free(n->offsets);
    mem_free(n->child);
    mem_free(n);
}

void grow_leaf(const bptree_desc* d, bptree_node* n)
{
    // Growth is by half until the capacity reaches BPTREE_HALF, then straight to the full order:
    // 2, 3, 4, 6, 9, 13 and so on up to 94, 141, full. This keeps small trees small. A capacity of
    // 1 would not grow, and bptree_init starts at 2.
    int c = n->capacity;
    int cap = c >= BPTREE_HALF ? BPTREE_ORDER : c + c / 2;
    if (!var_keys(d))
        n->keys = static_cast<uint8_t*>(
            mem_realloc(n->keys, static_cast<size_t>(cap) * static_cast<size_t>(d->key_size)));
    n->child = static_cast<void**>(mem_realloc(n->child, sizeof(void*) * static_cast<size_t>(cap)));
    n->capacity = static_cast<uint8_t>(cap);
}

// The prev and next links join all nodes of one level, internal levels included, in key order.
// Cursors, each_node and bptree_level_next depend on them, so a split has to link its new node
// here.
void link_after(bptree_node* n, bptree_node* fresh)
{
    fresh->next = n->next;
    fresh->prev = n;
    if (n->next)
        n->next->prev = fresh;
    n->next = fresh;
}

void unlink(bptree_node* n)
{
    if (n->prev)
        n->prev->next = n->next;
    if (n->next)
        n->next->prev = n->prev;
}

void ensure_path(bptree* t, int depth)
{
    if (depth <= 1) {
        // A path_capacity of 0 means that path points at path_inline in the tree header and is not
        // a block to free. A tree that is a single leaf therefore needs no path allocation.
        if (t->path_capacity == 0)
            t->path = &t->path_inline;
        return;
    }
    if (t->path_capacity >= depth)
        return;
    // Two spare entries let the tree become two levels deeper before the path is allocated again.
    int cap = depth + 2;
    auto* p = static_cast<int16_t*>(mem_zalloc(sizeof(int16_t) * static_cast<size_t>(cap)));
    if (t->path)
        std::memcpy(p, t->path, sizeof(int16_t) * static_cast<size_t>(t->depth));
    if (t->path_capacity)
        mem_free(t->path);
    t->path = p;
    t->path_capacity = cap;
}

void free_path(bptree* t)
{
    if (t->path_capacity)
        mem_free(t->path);
    t->path_capacity = 0;
    t->path = &t->path_inline;
    t->path_inline = 0;
}

// ---------------------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------------------
template <class T>
struct NumKeys {
    using Key = T;
    static constexpr bool kInterp = true;
    static Key prep(const bptree*, const void* key)
    {
        T k;
        // Numeric keys are packed into a byte array, and the caller's key is an untyped pointer,
        // so values are read with memcpy, which asks for no alignment.
        std::memcpy(&k, key, sizeof k);
        return k;
    }
    static T at(const bptree_node* n, int i)
    {
        T v;
        std::memcpy(&v, n->keys + static_cast<size_t>(i) * sizeof(T), sizeof v);
        return v;
    }
    static bool less(const bptree*, Key k, const bptree_node* n, int i) { return k < at(n, i); }
    static bool equal(const bptree*, Key k, const bptree_node* n, int i) { return k == at(n, i); }
    // 64-bit distance of k from key i (k >= key i).
    static uint64_t dist(Key k, const bptree_node* n, int i)
    {
        return static_cast<uint64_t>(static_cast<int64_t>(k) - static_cast<int64_t>(at(n, i)));
    }
};
template <>
uint64_t NumKeys<uint64_t>::dist(uint64_t k, const bptree_node* n, int i)
{
    // Unsigned subtraction is exact for any k not below key i. The general version converts to
    // int64_t, where values above INT64_MAX turn negative and the difference could overflow.
    return k - at(n, i);
}

template <class T>
struct PlainNumKeys : NumKeys<T> {
    // Keeps typed comparisons but makes search_impl leave out its guesses, so each node is
    // searched by halving only.
    static constexpr bool kInterp = false;
};

struct CmpKeys {
    using Key = const void*;
    static constexpr bool kInterp = false;
    static Key prep(const bptree*, const void* key) { return key; }
    static bool less(const bptree* t, Key k, const bptree_node* n, int i)
    {
        return t->desc->compare(k, key_at(t->desc, n, i)) < 0;
    }
    static bool equal(const bptree* t, Key k, const bptree_node* n, int i)
    {
        return t->desc->compare(k, key_at(t->desc, n, i)) == 0;
    }
    static uint64_t dist(Key, const bptree_node*, int) { return 0; }
};

template <class P>
int binary_index(const bptree* t, typename P::Key k, const bptree_node* n)
{
    // Finds the last key not greater than k, or 0 when k is below all keys. Key 0 itself is not
    // compared, so callers must compare once more at the result. With keys 10, 20, 30, k = 25
    // gives 1 and k = 5 gives 0. The node must hold at least one key, or that later comparison
    // reads past its end.
    int lo = 0, hi = n->count;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (P::less(t, k, n, mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

template <class P>
int search_impl(bptree* t, const void* key, void** element)
{
    int16_t* path = t->path;
    const int depth = t->depth;
    bptree_node* root = t->root;
    typename P::Key k = P::prep(t, key);
    // Only a root leaf can be empty. It is handled first because binary_index needs a key to
    // compare; the recorded position 0 is where an insertion will put the first key.
    if (root->count == 0) {
        t->last_leaf = root;
        path[depth - 1] = 0;
        return 0;
    }
    // The shortcut tries the position of the previous search and the one after it, which makes
    // repeated and ascending lookups cheap. The upper path entries need no change because the leaf
    // is the same. It is only right while last_leaf matches the tree, so insertion, removal and
    // bptree_clear set last_leaf to NULL.
    if (bptree_node* leaf = t->last_leaf) {
        int p = path[depth - 1];
        if (p < leaf->count) {
            if (P::equal(t, k, leaf, p)) {
                if (element)
                    *element = leaf->child[p];
                return 1;
            }
            if (p + 1 < leaf->count && P::equal(t, k, leaf, p + 1)) {
                path[depth - 1] = static_cast<int16_t>(p + 1);
                if (element)
                    *element = leaf->child[p + 1];
                return 1;
            }
        }
    }
    // span estimates how many consecutive integers lie under one child of the current node, taking
    // 127 per level: 1 for a single leaf, 127 for depth 2, 16129 for depth 3. It stops at
    // UINT64_MAX instead of wrapping. A poor estimate costs time but not correctness, since each
    // guess is checked.
    uint64_t span = 1;
    if constexpr (P::kInterp) {
        for (int i = 1; i < depth; ++i)
            span = span > UINT64_MAX / 127 ? UINT64_MAX : span * 127;
    }
    bptree_node* n = root;
    for (int level = 0;; ++level) {
        const int count = n->count;
        if (n->leaf) {
            int pos = -1;
            int found = 0;
            if constexpr (P::kInterp) {
                if (count > 2) {
                    if (P::less(t, k, n, 0)) {
                        // Keys in a leaf are distinct integers in ascending order, so if last
                        // minus first equals count - 1 there can be no gap. With keys 40 to 49, k
                        // = 47 is at distance 7 and so at position 7; k = 60 is at distance 20,
                        // past the end, and gives the insertion point 10.
                        pos = 0;
                    } else if (P::dist(P::at(n, count - 1), n, 0) == static_cast<uint64_t>(count - 1)) {
                        // Consecutive keys: the position is the distance from the first.
                        uint64_t g = P::dist(k, n, 0);
                        if (g < static_cast<uint64_t>(count)) {
                            pos = static_cast<int>(g);
                            found = 1;
                        } else {
                            pos = count;
                        }
                    }
                }
            }
            if (pos < 0) {
                int lo = binary_index<P>(t, k, n);
                if (P::equal(t, k, n, lo)) {
                    pos = lo;
                    found = 1;
                } else {
                    // A miss leaves the insertion point, the position of the first key greater
                    // than k. It may equal count, so users of the path must be ready for a
                    // position past the last key.
                    pos = P::less(t, k, n, lo) ? lo : lo + 1;
                }
            }
            // These two assignments are results too: bptree_insert, bptree_remove and the seek
            // functions read the leaf and position from the tree after the call. That is why even
            // a plain lookup changes the tree header.
            path[level] = static_cast<int16_t>(pos);
            t->last_leaf = n;
            if (found && element)
                *element = n->child[pos];
            return found;
        }
        int idx = -1;
        if constexpr (P::kInterp) {
            if (count > 2) {
                if (P::less(t, k, n, 0)) {
                    idx = 0;
                } else {
                    // Computed in 64 bits; a guess outside the node falls back to the
                    // binary search.
                    uint64_t g = P::dist(k, n, 0) / span;
                    // Guess gi is taken only if separator gi <= k < separator gi + 1, which makes
                    // child gi + 1 the right one. With separators 127, 254, 381 and span 127, k =
                    // 300 gives 173 / 127 = 1; 254 <= 300 < 381 holds, so the search goes to child
                    // 2.
                    if (g < static_cast<uint64_t>(count - 1)) {
                        int gi = static_cast<int>(g);
                        if (!P::less(t, k, n, gi) && P::less(t, k, n, gi + 1))
                            idx = gi + 1;
                    } else if (!P::less(t, k, n, count - 1)) {
                        idx = count;
                    }
                }
            }
            span /= 127;
            if (span == 0)
                span = 1;
        }
        if (idx < 0) {
            int lo = binary_index<P>(t, k, n);
            // The index is the number of separators not greater than k. A key equal to a separator
            // goes to the right of it, because child i holds the keys from separator i - 1 up to
            // but not including separator i.
            idx = P::less(t, k, n, lo) ? lo : lo + 1;
        }
        path[level] = static_cast<int16_t>(idx);
        n = static_cast<bptree_node*>(n->child[idx]);
    }
}

int cmp_int32(const void* a, const void* b)
{
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Written with comparisons instead of a subtraction, whose result could overflow an int for
    // keys far apart.
    return x < y ? -1 : x > y;
}
int cmp_uint32(const void* a, const void* b)
{
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y;
}
int cmp_uint64(const void* a, const void* b)
{
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x < y ? -1 : x > y;
}
// The key slot holds a pointer to a record, and the order comes from the 64-bit value at byte 8 of
// that record. A null pointer counts as value 0. The records must outlive their keys, and this
// field must not change while the key is in a tree, or the order breaks.
uint64_t record_field(const void* slot)
{
    const uint8_t* rec;
    std::memcpy(&rec, slot, sizeof rec);
    if (!rec)
        return 0;
    uint64_t v;
    std::memcpy(&v, rec + 8, 8);
    return v;
}
int cmp_record64(const void* a, const void* b)
{
    uint64_t x = record_field(a), y = record_field(b);
    return x < y ? -1 : x > y;
}
int cmp_string(const void* a, const void* b)
{
    int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
    return c < 0 ? -1 : c > 0;
}

bptree_desc* fill_desc(bptree_desc* d, int32_t key_size, int32_t elem_size, bptree_search_fn search,
                       bptree_cmp_fn compare, bptree_copy_fn key_copy, bptree_copy_fn elem_copy,
                       bptree_release_fn key_release, bptree_release_fn elem_release, void* user)
{
    // Kept in a local variable because the memset below would wipe it. With a NULL d the
    // descriptor is allocated here and freed by bptree_desc_release; a caller's own memory is
    // filled but not freed. The memset also forgets any chunks, so a descriptor still in use must
    // not be filled again.
    bool owned = false;
    if (!d) {
        d = static_cast<bptree_desc*>(mem_zalloc(sizeof(bptree_desc)));
        owned = true;
    }
    std::memset(d, 0, sizeof *d);
    d->key_size = key_size;
    d->elem_size = elem_size;
    d->search = search;
    d->compare = compare;
    d->key_copy = key_copy;
    d->elem_copy = elem_copy;
    d->key_release = key_release;
    d->elem_release = elem_release;
    d->user = user;
    d->owned = owned;
    return d;
}

// ---------------------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------------------
void insert_in_parent(bptree* t, int level, bptree_node* node, const uint8_t* sep, int32_t sep_len,
                      bool from_leaf, bptree_node* right);

// Splits a full node at `level`; returns the new right node.
bptree_node* split(bptree* t, int level, bptree_node* n)
{
    const bptree_desc* d = t->desc;
    bptree_node* r = new_node(d, n->leaf, BPTREE_ORDER);
    r->parent = n->parent;
    link_after(n, r);
    if (n->leaf) {
        // The right leaf's first key serves as separator but also stays in the leaf, since leaves
        // hold every key. The separator is thus a second copy, which is why from_leaf is true
        // here.
        const int keep = BPTREE_HALF, moved = n->count - BPTREE_HALF;
        append_keys(d, r, n, keep, moved);
        std::memcpy(r->child, n->child + keep, sizeof(void*) * static_cast<size_t>(moved));
        r->count = static_cast<uint8_t>(moved);
        n->count = static_cast<uint8_t>(keep);
        insert_in_parent(t, level, n, key_at(d, r, 0), key_len(d, r, 0), true, r);
    } else {
        // Keys 0..126 stay, key 127 goes up, keys 128.. and children 128.. move.
        const int up = BPTREE_HALF, first = BPTREE_HALF + 1, moved = n->count - first;
        append_keys(d, r, n, first, moved);
        std::memcpy(r->child, n->child + first, sizeof(void*) * static_cast<size_t>(moved + 1));
        for (int i = 0; i <= moved; ++i)
            static_cast<bptree_node*>(r->child[i])->parent = r;
        r->count = static_cast<uint8_t>(moved);
        n->count = static_cast<uint8_t>(up);
        // Read from n although its count has just been lowered: the bytes and offsets past the new
        // count are still intact. This key moves up and does not stay in either half, so it is
        // passed on with from_leaf false.
        int32_t len = key_len(d, n, up);
        KeyCopy sep(key_at(d, n, up), len);
        insert_in_parent(t, level, n, sep.data(), len, false, r);
    }
    return r;
}

void insert_in_parent(bptree* t, int level, bptree_node* node, const uint8_t* sep, int32_t sep_len,
                      bool from_leaf, bptree_node* right)
{
    const bptree_desc* d = t->desc;
    if (level == 0) {
        bptree_node* root = new_node(d, false, BPTREE_ORDER);
        // The old root becomes child 0 of the new one, so every path entry moves down one level
        // and a 0 is put in front. The path must be enlarged before the move, and t->depth is
        // raised only at the end because both steps use the old depth.
        ensure_path(t, t->depth + 1);
        std::memmove(t->path + 1, t->path, sizeof(int16_t) * static_cast<size_t>(t->depth));
        t->path[0] = 0;
        uint8_t* gap = open_key(d, root, 0, sep_len);
        store_key(d, gap, sep, sep_len, from_leaf);
        root->count = 1;
        root->child[0] = node;
        root->child[1] = right;
        node->parent = right->parent = root;
        t->root = root;
        ++t->depth;
        return;
    }
    bptree_node* parent = node->parent;
    // Read before the parent is split, because that split may add a root and shift the whole path.
    // pos is the child index of the node that was split; the separator becomes key pos and the new
    // node child pos + 1.
    int pos = t->path[level - 1];
    if (parent->count >= BPTREE_ORDER) {
        // The separator must outlive the split when it points into a node that moves.
        KeyCopy copy(sep, sep_len);
        bptree_node* pr = split(t, level - 1, parent);
        // After the split the left parent keeps children 0 to 127 and the right one starts with
        // old child 128. Position 127 therefore stays left as its new last key, and position 128
        // becomes position 0 on the right.
        if (pos >= BPTREE_HALF + 1) {
            parent = pr;
            pos -= BPTREE_HALF + 1;
        }
        // split has already set the parent of every child it moved, but the new node is not yet in
        // any child array, so its link is set here.
        right->parent = parent;
        uint8_t* gap = open_key(d, parent, pos, sep_len);
        store_key(d, gap, copy.data(), sep_len, from_leaf);
        std::memmove(parent->child + pos + 2, parent->child + pos + 1,
                     sizeof(void*) * static_cast<size_t>(parent->count - pos));
        parent->child[pos + 1] = right;
        ++parent->count;
        return;
    }
    uint8_t* gap = open_key(d, parent, pos, sep_len);
    store_key(d, gap, sep, sep_len, from_leaf);
    std::memmove(parent->child + pos + 2, parent->child + pos + 1,
                 sizeof(void*) * static_cast<size_t>(parent->count - pos));
    parent->child[pos + 1] = right;
    right->parent = parent;
    ++parent->count;
}

void put_in_leaf(bptree* t, bptree_node* leaf, int pos, const void* key, int32_t len, void* element)
{
    const bptree_desc* d = t->desc;
    const int level = t->depth - 1;
    if (leaf->count >= BPTREE_ORDER) {
        // Keep the key alive: it may point into the tree's own storage.
        KeyCopy copy(key, len);
        bptree_node* r = split(t, level, leaf);
        // Position 127 stays in the left leaf and becomes its last key. Such a key is smaller than
        // the right leaf's first key, which is already the separator, so putting it on the right
        // would break the order. Position 128 becomes position 1 of the right leaf.
        if (pos >= BPTREE_HALF + 1) {
            leaf = r;
            pos -= BPTREE_HALF;
        }
        // Both halves now have free room, so the call goes only one level deeper, and the counts
        // are raised once, in that call.
        put_in_leaf(t, leaf, pos, copy.data(), len, element);
        return;
    }
    if (leaf->count >= leaf->capacity)
        grow_leaf(d, leaf);
    uint8_t* gap = open_key(d, leaf, pos, len);
    store_key(d, gap, key, len, true);
    std::memmove(leaf->child + pos + 1, leaf->child + pos,
                 sizeof(void*) * static_cast<size_t>(leaf->count - pos));
    leaf->child[pos] = element;
    ++leaf->count;
    ++t->count;
    // The stored path and position no longer describe the tree, so the next search has to start at
    // the root.
    t->last_leaf = nullptr;
}

// ---------------------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------------------
int index_in_parent(const bptree_node* n)
{
    const bptree_node* p = n->parent;
    // Finds the child by its address, not by the path, as merges further down may already have
    // changed the nodes the path was recorded for.
    for (int i = 0; i <= p->count; ++i)
        if (p->child[i] == n)
            return i;
    return -1;
}

void release_key(const bptree_desc* d, bptree_node* n, int i)
{
    if (d->key_release)
        d->key_release(const_cast<uint8_t*>(key_at(d, n, i)), d->user);
}

// Replaces separator i of an internal node by a hooked copy of key.
void replace_separator(const bptree_desc* d, bptree_node* p, int i, const uint8_t* key, int32_t len)
{
    KeyCopy copy(key, len);
    release_key(d, p, i);
    close_key(d, p, i);
    // open_key expects the number of keys present, and close_key has just taken one away. The
    // count is lowered for that call only; the children do not move, as their number stays the
    // same.
    --p->count;
    uint8_t* gap = open_key(d, p, i, len);
    ++p->count;
    store_key(d, gap, copy.data(), len, true);
}

// Removes key i and child i + 1 of an internal node (no hooks).
void drop_separator(const bptree_desc* d, bptree_node* p, int i)
{
    close_key(d, p, i);
    std::memmove(p->child + i + 1, p->child + i + 2, sizeof(void*) * static_cast<size_t>(p->count - i - 1));
    --p->count;
}

void rebalance(bptree* t, bptree_node* n);

void merge(bptree* t, bptree_node* left, bptree_node* right, int sep)
{
    const bptree_desc* d = t->desc;
    bptree_node* p = left->parent;
    if (left->leaf) {
        append_keys(d, left, right, 0, right->count);
        std::memcpy(left->child + left->count, right->child, sizeof(void*) * right->count);
        left->count = static_cast<uint8_t>(left->count + right->count);
        // Each separator above the leaves is a copy with its own hook call, so it is released when
        // two leaves join. In the other branch the separator moves down between the two key ranges
        // and stays in use, so no release happens there.
        release_key(d, p, sep);
    } else {
        append_keys(d, left, p, sep, 1);
        // Raised before the second append so that right's keys land after the separator. It also
        // makes left->count the index of the first free child slot, since an internal node has one
        // child more than keys.
        ++left->count;
        append_keys(d, left, right, 0, right->count);
        std::memcpy(left->child + left->count, right->child, sizeof(void*) * (right->count + 1));
        for (int i = 0; i <= right->count; ++i)
            static_cast<bptree_node*>(right->child[i])->parent = left;
        left->count = static_cast<uint8_t>(left->count + right->count);
    }
    drop_separator(d, p, sep);
    unlink(right);
    free_node(right);
    // The root may hold fewer than BPTREE_HALF keys, but not zero: without a separator it has a
    // single child, which becomes the root, and the tree loses a level. Any other parent that
    // falls below the minimum is repaired the same way, so a removal can work its way up to the
    // root.
    if (p == t->root) {
        if (p->count == 0) {
            t->root = left;
            left->parent = nullptr;
            free_node(p);
            --t->depth;
        }
    } else if (p->count < BPTREE_HALF) {
        rebalance(t, p);
    }
}

void rebalance(bptree* t, bptree_node* n)
{
    const bptree_desc* d = t->desc;
    bptree_node* p = n->parent;
    int idx = index_in_parent(n);
    bptree_node* ls = idx > 0 ? static_cast<bptree_node*>(p->child[idx - 1]) : nullptr;
    bptree_node* rs = idx < p->count ? static_cast<bptree_node*>(p->child[idx + 1]) : nullptr;
    int L = ls ? ls->count : -1, R = rs ? rs->count : -1;
    // A neighbour lends only if it keeps at least BPTREE_HALF entries afterwards. The right one is
    // tried first, then the left; merging is the last choice, since it takes a key from the parent
    // and may carry the repair upwards.
    if (R >= BPTREE_HALF + 1) {
        if (n->leaf) {
            if (n->count >= n->capacity)
                grow_leaf(d, n);
            append_keys(d, n, rs, 0, 1);
            n->child[n->count] = rs->child[0];
            ++n->count;
            close_key(d, rs, 0);
            std::memmove(rs->child, rs->child + 1, sizeof(void*) * static_cast<size_t>(rs->count - 1));
            --rs->count;
            // rs lost its first key, so its new first key becomes the separator. Without this a
            // search for the borrowed key would still be sent to rs and miss it.
            replace_separator(d, p, idx, key_at(d, rs, 0), key_len(d, rs, 0));
        } else {
            // Internal nodes rotate through the parent: the separator comes down to the end of n,
            // the first key of rs goes up in its place, and the first child of rs follows as the
            // last child of n. Keys only change places, so they are copied as bytes with no copy
            // or release hook.
            append_keys(d, n, p, idx, 1);
            n->child[n->count + 1] = rs->child[0];
            static_cast<bptree_node*>(rs->child[0])->parent = n;
            ++n->count;
            int32_t len = key_len(d, rs, 0);
            KeyCopy up(key_at(d, rs, 0), len);
            close_key(d, p, idx);
            --p->count;
            uint8_t* gap = open_key(d, p, idx, len);
            ++p->count;
            std::memcpy(gap, up.data(), static_cast<size_t>(len));
            close_key(d, rs, 0);
            std::memmove(rs->child, rs->child + 1, sizeof(void*) * static_cast<size_t>(rs->count));
            --rs->count;
        }
        return;
    }
    if (L >= BPTREE_HALF + 1) {
        const int last = ls->count - 1;
        if (n->leaf) {
            if (n->count >= n->capacity)
                grow_leaf(d, n);
            int32_t len = key_len(d, ls, last);
            uint8_t* gap = open_key(d, n, 0, len);
            std::memcpy(gap, key_at(d, ls, last), static_cast<size_t>(len));
            std::memmove(n->child + 1, n->child, sizeof(void*) * n->count);
            n->child[0] = ls->child[last];
            ++n->count;
            // Lowering the count is enough to take the last key off ls. Its bytes and offset past
            // the new count are ignored and later overwritten, so close_key is not needed.
            --ls->count;
            replace_separator(d, p, idx - 1, key_at(d, n, 0), key_len(d, n, 0));
        } else {
            int32_t slen = key_len(d, p, idx - 1);
            uint8_t* gap = open_key(d, n, 0, slen);
            std::memcpy(gap, key_at(d, p, idx - 1), static_cast<size_t>(slen));
            std::memmove(n->child + 1, n->child, sizeof(void*) * (n->count + 1));
            n->child[0] = ls->child[last + 1];
            static_cast<bptree_node*>(n->child[0])->parent = n;
            ++n->count;
            int32_t len = key_len(d, ls, last);
            KeyCopy up(key_at(d, ls, last), len);
            close_key(d, p, idx - 1);
            --p->count;
            uint8_t* g2 = open_key(d, p, idx - 1, len);
            ++p->count;
            std::memcpy(g2, up.data(), static_cast<size_t>(len));
            --ls->count;
        }
        return;
    }
    // An internal merge also takes in the separator, so it needs room for one more key. With 126
    // keys here and 127 in the neighbour, the joined node holds 254.
    const int room = n->leaf ? BPTREE_ORDER : BPTREE_ORDER - 1;
    // If both neighbours fit, the smaller one is chosen, and the right one on a tie. The node
    // further left survives in each case, so its leaf arrays are grown to the full order before
    // merge appends to them without any check of its own.
    if (rs && R + n->count <= room && (!ls || L >= R)) {
        if (n->leaf && n->capacity < BPTREE_ORDER)
            grow_leaf(d, n);
        merge(t, n, rs, idx);
    } else if (ls && L + n->count <= room) {
        if (ls->leaf && ls->capacity < BPTREE_ORDER)
            grow_leaf(d, ls);
        merge(t, ls, n, idx - 1);
    } else if (rs && R + n->count <= room) {
        if (n->leaf && n->capacity < BPTREE_ORDER)
            grow_leaf(d, n);
        merge(t, n, rs, idx);
    }
}

// ---------------------------------------------------------------------------------------
// Walks over every node
// ---------------------------------------------------------------------------------------
template <class F>
void each_node(bptree_node* root, F&& f)
{
    // Level by level along the chains; a level's first node is found through child 0.
    bptree_node* first = root;
    while (first) {
        // The link to the next level, and each node's next pointer below, are read before f runs,
        // so f may free the node it is given. bptree_clear and bptree_destroy rely on this.
        bptree_node* below = first->leaf ? nullptr : static_cast<bptree_node*>(first->child[0]);
        for (bptree_node* n = first; n;) {
            bptree_node* next = n->next;
            f(n);
            n = next;
        }
        first = below;
    }
}

void release_all(bptree* t)
{
    bptree_desc* d = t->desc;
    each_node(t->root, [&](bptree_node* n) {
        for (int i = 0; i < n->count; ++i) {
            // Runs for internal nodes too, because separators are copies that went through the key
            // hook. Elements hang on leaves only; the release hook must see an element before
            // bptree_elem_give zeroes it.
            release_key(d, n, i);
            if (n->leaf) {
                if (d->elem_release)
                    d->elem_release(n->child[i], d->user);
                bptree_elem_give(d, n->child[i]);
            }
        }
    });
}

bptree_node* leftmost_leaf(bptree_node* n)
{
    while (!n->leaf)
        n = static_cast<bptree_node*>(n->child[0]);
    return n;
}
bptree_node* rightmost_leaf(bptree_node* n)
{
    while (!n->leaf)
        n = static_cast<bptree_node*>(n->child[n->count]);
    return n;
}

// Moves a cursor that stands past the end of a leaf onto the next leaf.
int settle(bptree_cursor* c)
{
    // Search positions can be equal to the leaf's count, and then the wanted entry is the first
    // one of the next leaf. Running off the last leaf leaves node NULL and the cursor invalid.
    while (c->node && c->index >= c->node->count) {
        c->node = c->node->next;
        c->index = 0;
    }
    c->valid = c->node != nullptr;
    return c->valid;
}

bptree_node* copy_node(const bptree* src, bptree* dst, const bptree_node* n, bptree_node* parent)
{
    const bptree_desc* sd = src->desc;
    bptree_desc* d = dst->desc;
    bptree_node* c = new_node(d, n->leaf, n->capacity);
    c->parent = parent;
    c->count = 0;
    // Keys are appended one at a time with count kept up to date, because open_key works from the
    // current count. Passing true makes each copied key, separators included, go through the key
    // hook, so both trees can release their keys independently.
    for (int i = 0; i < n->count; ++i) {
        int32_t len = key_len(sd, n, i);
        uint8_t* gap = open_key(d, c, i, len);
        store_key(d, gap, key_at(sd, n, i), len, true);
        ++c->count;
    }
    if (n->leaf) {
        for (int i = 0; i < n->count; ++i) {
            void* e = bptree_elem_take(d);
            if (d->elem_copy)
                d->elem_copy(e, n->child[i], d->user);
            else
                std::memcpy(e, n->child[i], static_cast<size_t>(d->elem_size > 0 ? d->elem_size : 0));
            c->child[i] = e;
        }
    } else {
        // Recursion is only as deep as the tree. The prev and next links stay empty here and are
        // set by bptree_copy once all nodes exist.
        for (int i = 0; i <= n->count; ++i)
            c->child[i] = copy_node(src, dst, static_cast<const bptree_node*>(n->child[i]), c);
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Hooks, descriptors, elements
// ---------------------------------------------------------------------------------------
void bptree_set_hooks(const bptree_hooks* hooks)
{
    // The structure is copied, so the caller's may go away. A set lacking one of the three memory
    // functions is dropped as a whole in favour of the defaults, as mixing allocators would free
    // blocks in the wrong place. Trees and descriptors made before a change are freed through the
    // new hooks, so change them only while none exist.
    g_hooks = hooks ? *hooks : kDefaultHooks;
    if (!g_hooks.alloc || !g_hooks.realloc || !g_hooks.free)
        g_hooks = kDefaultHooks;
}
const bptree_hooks* bptree_get_hooks() { return &g_hooks; }

bptree_desc* bptree_desc_int32(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er, void* u)
{
    return fill_desc(d, 4, es, search_impl<NumKeys<int32_t>>, cmp_int32, nullptr, ec, nullptr, er, u);
}
bptree_desc* bptree_desc_uint32(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er, void* u)
{
    return fill_desc(d, 4, es, search_impl<NumKeys<uint32_t>>, cmp_uint32, nullptr, ec, nullptr, er, u);
}
bptree_desc* bptree_desc_uint32_plain(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er,
                                      void* u)
{
    // Uses the same comparison function as bptree_desc_uint32, so bptree_desc_integer_kind returns
    // 2 for both.
    return fill_desc(d, 4, es, search_impl<PlainNumKeys<uint32_t>>, cmp_uint32, nullptr, ec, nullptr, er, u);
}
bptree_desc* bptree_desc_uint64(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er, void* u)
{
    return fill_desc(d, 8, es, search_impl<NumKeys<uint64_t>>, cmp_uint64, nullptr, ec, nullptr, er, u);
}
bptree_desc* bptree_desc_record64(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er,
                                  void* u)
{
    return fill_desc(d, static_cast<int32_t>(sizeof(void*)), es, search_impl<CmpKeys>, cmp_record64, nullptr,
                     ec, nullptr, er, u);
}
bptree_desc* bptree_desc_string(bptree_desc* d, int32_t es, bptree_copy_fn ec, bptree_release_fn er, void* u)
{
    return fill_desc(d, -8, es, search_impl<CmpKeys>, cmp_string, nullptr, ec, nullptr, er, u);
}
bptree_desc* bptree_desc_generic(bptree_desc* d, int32_t ks, int32_t es, bptree_cmp_fn cmp, bptree_copy_fn kc,
                                 bptree_copy_fn ec, bptree_release_fn kr, bptree_release_fn er, void* u)
{
    return fill_desc(d, ks, es, search_impl<CmpKeys>, cmp, kc, ec, kr, er, u);
}

bptree_desc* bptree_desc_dup(const bptree_desc* desc)
{
    auto* d = static_cast<bptree_desc*>(mem_alloc(sizeof(bptree_desc)));
    *d = *desc;
    // The chunks remain the property of the original. With the lists shared, releasing both
    // descriptors would free the same chunks twice.
    d->free_list = nullptr;
    d->chunk_list = nullptr;
    d->owned = 1;
    return d;
}

int bptree_desc_integer_kind(const bptree_desc* desc)
{
    if (!desc)
        return 0;
    // The kind is recognised by the address of the comparison function, so a generic descriptor
    // with a comparison of its own gives 0, even if its keys are integers.
    if (desc->compare == cmp_int32)
        return 1;
    if (desc->compare == cmp_uint32)
        return 2;
    if (desc->compare == cmp_uint64)
        return 3;
    return 0;
}

void bptree_desc_release(bptree_desc* desc)
{
    if (!desc)
        return;
    // Frees the chunks with all elements in them, used or not, without calling elem_release, so
    // trees on this descriptor must be cleared first. The link is read before its chunk is freed.
    // A descriptor that is not owned keeps its settings and can serve again with empty lists.
    void* c = desc->chunk_list;
    while (c) {
        void* next;
        std::memcpy(&next, c, sizeof next);
        mem_free(c, BPTREE_MEM_ELEMENTS);
        c = next;
    }
    desc->chunk_list = desc->free_list = nullptr;
    if (desc->owned)
        mem_free(desc);
}

void* bptree_elem_take(bptree_desc* d)
{
    if (!d->free_list)
        make_chunk(d);
    void* e = d->free_list;
    std::memcpy(&d->free_list, e, sizeof(void*));
    // Only the link in the first bytes needs clearing: new chunks are zeroed and bptree_elem_give
    // zeroes returned slots, so the caller gets an element that is zero throughout.
    std::memset(e, 0, sizeof(void*));
    if (g_hooks.on_element)
        g_hooks.on_element(e, 1);
    return e;
}

void bptree_elem_give(bptree_desc* d, void* e)
{
    if (!e)
        return;
    if (g_hooks.on_element)
        g_hooks.on_element(e, 0);
    std::memset(e, 0, elem_stride(d));
    std::memcpy(e, &d->free_list, sizeof(void*));
    d->free_list = e;
}

// ---------------------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------------------
void bptree_init(bptree* t, bptree_desc* desc)
{
    std::memset(t, 0, sizeof *t);
    t->desc = desc;
    t->root = new_node(desc, true, 2);
    t->depth = 1;
    // path points into the tree header itself, so a bptree must not be moved by copying its bytes;
    // the pointer would still refer to the old place.
    t->path = &t->path_inline;
}

bptree* bptree_create(bptree_desc* desc)
{
    auto* t = static_cast<bptree*>(mem_alloc(sizeof(bptree)));
    bptree_init(t, desc);
    // Set after bptree_init, which zeroes the header. It tells bptree_destroy to free the header
    // as well; a header supplied by the caller is left alone.
    t->own_header = 1;
    return t;
}

bptree* bptree_copy(bptree* src)
{
    if (!src)
        return nullptr;
    auto* t = static_cast<bptree*>(mem_zalloc(sizeof(bptree)));
    t->own_header = 1;
    // An owned descriptor dies with its tree, so the copy needs one of its own. A descriptor kept
    // by the caller is shared, and then both trees take their elements from the same free list.
    t->desc = src->desc->owned ? bptree_desc_dup(src->desc) : src->desc;
    t->depth = src->depth;
    t->count = src->count;
    t->path = &t->path_inline;
    ensure_path(t, t->depth);
    t->root = copy_node(src, t, src->root, nullptr);
    // Chain every level of the copy in key order.
    std::vector<bptree_node*> level{t->root};
    while (!level.empty()) {
        std::vector<bptree_node*> below;
        for (size_t i = 0; i < level.size(); ++i) {
            level[i]->prev = i ? level[i - 1] : nullptr;
            level[i]->next = i + 1 < level.size() ? level[i + 1] : nullptr;
            if (!level[i]->leaf)
                for (int c = 0; c <= level[i]->count; ++c)
                    below.push_back(static_cast<bptree_node*>(level[i]->child[c]));
        }
        level.swap(below);
    }
    return t;
}

void bptree_clear(bptree* t)
{
    if (!t)
        return;
    // Must come first, as it reads keys and elements from nodes that may be freed below. The
    // elements return to the descriptor's free list, so refilling the tree reuses the chunks. A
    // root that is a leaf is kept with the capacity it has reached.
    release_all(t);
    free_path(t);
    if (t->root->leaf) {
        t->root->count = 0;
        if (var_keys(t->desc))
            t->root->offsets[0] = 0;
    } else {
        each_node(t->root, [](bptree_node* n) { free_node(n); });
        t->root = new_node(t->desc, true, 2);
    }
    t->depth = 1;
    t->count = 0;
    t->last_leaf = nullptr;
}

void bptree_destroy(bptree* t)
{
    if (!t)
        return;
    release_all(t);
    each_node(t->root, [](bptree_node* n) { free_node(n); });
    free_path(t);
    // The owned descriptor goes after the elements were given back and the nodes freed, since both
    // steps use it. A descriptor that belongs to the caller stays, with its chunks, until the
    // caller releases it.
    if (t->desc && t->desc->owned)
        bptree_desc_release(t->desc);
    if (t->own_header)
        mem_free(t);
}

int bptree_find(bptree* t, const void* key, void** element)
{
    if (!t)
        return 0;
    return t->desc->search(t, key, element);
}

int bptree_insert(bptree* t, const void* key, int32_t key_length, void** element, int reuse_path)
{
    // reuse_path skips the search and trusts the position left by the last one. That must have
    // been a failed search for this very key: after a hit, or with another key, the entry would be
    // inserted as a duplicate or out of order. After a change to the tree last_leaf is NULL and
    // the search runs anyway.
    if (!reuse_path || !t->last_leaf) {
        void* found = nullptr;
        if (t->desc->search(t, key, &found)) {
            if (element)
                *element = found;
            return 0;
        }
    }
    void* e = bptree_elem_take(t->desc);
    put_in_leaf(t, t->last_leaf, t->path[t->depth - 1], key, given_len(t->desc, key, key_length), e);
    if (element)
        *element = e;
    return 1;
}

void bptree_append(bptree* t, void* element, const void* key, int32_t key_length)
{
    // Goes down the right edge without comparing keys, so the key must be greater than every key
    // in the tree. The path is still recorded, because a split needs it. The element must come
    // from this descriptor's bptree_elem_take, since removal hands it back to that free list.
    bptree_node* n = t->root;
    for (int level = 0; !n->leaf; ++level) {
        t->path[level] = static_cast<int16_t>(n->count);
        n = static_cast<bptree_node*>(n->child[n->count]);
    }
    put_in_leaf(t, n, n->count, key, given_len(t->desc, key, key_length), element);
}

int32_t bptree_remove(bptree* t, const void* key)
{
    if (!t || !t->desc->search(t, key, nullptr))
        return 0;
    bptree_desc* d = t->desc;
    bptree_node* leaf = t->last_leaf;
    int pos = t->path[t->depth - 1];
    // The length is the return value and has to be read before close_key shifts the offsets.
    int32_t len = key_len(d, leaf, pos);
    release_key(d, leaf, pos);
    void* e = leaf->child[pos];
    if (d->elem_release)
        d->elem_release(e, d->user);
    bptree_elem_give(d, e);
    close_key(d, leaf, pos);
    std::memmove(leaf->child + pos, leaf->child + pos + 1,
                 sizeof(void*) * static_cast<size_t>(leaf->count - pos - 1));
    --leaf->count;
    --t->count;
    // A separator equal to the removed key may remain above. It is still a correct bound between
    // its two children, so it is not searched for or replaced.
    t->last_leaf = nullptr;
    if (leaf != t->root && leaf->count < BPTREE_HALF)
        rebalance(t, leaf);
    return len;
}

int64_t bptree_count(const bptree* t) { return t ? t->count : 0; }

int bptree_first(bptree* t, bptree_cursor* c)
{
    c->node = leftmost_leaf(t->root);
    c->index = 0;
    return settle(c);
}

int bptree_last(bptree* t, bptree_cursor* c)
{
    bptree_node* n = rightmost_leaf(t->root);
    // An empty tree has a single empty leaf with no predecessor, so n becomes NULL and the cursor
    // invalid.
    while (n && n->count == 0)
        n = n->prev;
    c->node = n;
    c->index = n ? n->count - 1 : 0;
    c->valid = n != nullptr;
    return c->valid;
}

int bptree_next(bptree*, bptree_cursor* c)
{
    // A cursor is just a node and an index. Inserting or removing can shift entries or free the
    // node, so a cursor must be set again after any change to the tree.
    if (!c->valid || !c->node)
        return c->valid = 0;
    ++c->index;
    return settle(c);
}

int bptree_prev(bptree*, bptree_cursor* c)
{
    if (!c->valid || !c->node)
        return c->valid = 0;
    // At the front of a leaf the cursor moves to the leaf before it and stands one past its last
    // entry, so that the decrement below lands on that entry. A leaf without entries would leave
    // index at 0 and be passed over.
    while (c->index == 0) {
        c->node = c->node->prev;
        if (!c->node)
            return c->valid = 0;
        c->index = c->node->count;
    }
    --c->index;
    return c->valid = 1;
}

int bptree_level_first(bptree* t, bptree_cursor* c)
{
    c->node = t->root;
    c->index = 0;
    return c->valid = 1;
}

int bptree_level_next(bptree*, bptree_cursor* c)
{
    if (!c->valid || !c->node)
        return c->valid = 0;
    // This cursor visits nodes, not entries: first along the level, then back to the level's
    // leftmost node and down through its child 0. It ends after the last leaf, and index stays 0
    // all the way.
    if (c->node->next) {
        c->node = c->node->next;
        return 1;
    }
    bptree_node* first = c->node;
    while (first->prev)
        first = first->prev;
    if (first->leaf) {
        c->node = nullptr;
        return c->valid = 0;
    }
    c->node = static_cast<bptree_node*>(first->child[0]);
    return 1;
}

const void* bptree_cursor_key(const bptree* t, const bptree_cursor* c, int32_t* length)
{
    if (!c->valid || !c->node || c->index >= c->node->count)
        return nullptr;
    if (length)
        *length = key_len(t->desc, c->node, c->index);
    // Points into the node's own storage, so the key must be copied if it is needed after a change
    // to the tree. On an internal node reached with the level functions this is a separator.
    return key_at(t->desc, c->node, c->index);
}

void* bptree_cursor_element(const bptree*, const bptree_cursor* c)
{
    if (!c->valid || !c->node || !c->node->leaf || c->index >= c->node->count)
        return nullptr;
    return c->node->child[c->index];
}

int bptree_seek(bptree* t, const void* key, bptree_cursor* c)
{
    // The result of the search is ignored: hit or miss, the recorded position is that of the first
    // key not less than the given one. settle handles the case where this is the first key of the
    // next leaf.
    t->desc->search(t, key, nullptr);
    c->node = t->last_leaf;
    c->index = t->path[t->depth - 1];
    return settle(c);
}

int bptree_seek_next(bptree* t, const void* key, bptree_cursor* c)
{
    // When the cursor already stands on the key, one step replaces a search from the root, which
    // makes a loop over keys cheap. The cursor is read before it is set, so a new one must be
    // zeroed, as bptree_key_after does.
    if (c->valid && c->node && c->index < c->node->count &&
        t->desc->compare(key, key_at(t->desc, c->node, c->index)) == 0)
        return bptree_next(t, c);
    int found = t->desc->search(t, key, nullptr);
    c->node = t->last_leaf;
    c->index = t->path[t->depth - 1] + (found ? 1 : 0);
    return settle(c);
}

const void* bptree_min_key(bptree* t)
{
    bptree_cursor c;
    return bptree_first(t, &c) ? bptree_cursor_key(t, &c, nullptr) : nullptr;
}

const void* bptree_max_key(bptree* t)
{
    bptree_cursor c;
    return bptree_last(t, &c) ? bptree_cursor_key(t, &c, nullptr) : nullptr;
}

const void* bptree_key_after(bptree* t, const void* key)
{
    bptree_cursor c{};
    return bptree_seek_next(t, key, &c) ? bptree_cursor_key(t, &c, nullptr) : nullptr;
}

const void* bptree_key_before(bptree* t, const void* key)
{
    if (t->count == 0)
        return nullptr;
    t->desc->search(t, key, nullptr);
    // Whether found or not, the entry before the recorded position is the largest key below the
    // given one, so one bptree_prev gives the answer. At position 0 that step crosses into the
    // preceding leaf, and in the first leaf it fails and NULL is returned.
    bptree_cursor c{t->last_leaf, t->path[t->depth - 1], 1, 0};
    if (c.index >= c.node->count) {
        c.index = c.node->count;  // step back from the end of the leaf
    }
    if (!bptree_prev(t, &c))
        return nullptr;
    return bptree_cursor_key(t, &c, nullptr);
}

int32_t bptree_collect(bptree* t, const void* first_key, void** out, int32_t count)
{
    bptree_cursor c;
    // The first key must be present; otherwise nothing is collected, not even the keys after it.
    // out receives pointers to the tree's own elements, at most count of them.
    if (!t->desc->search(t, first_key, nullptr))
        return 0;
    c.node = t->last_leaf;
    c.index = t->path[t->depth - 1];
    c.valid = 1;
    int32_t n = 0;
    while (n < count && c.valid) {
        out[n++] = bptree_cursor_element(t, &c);
        bptree_next(t, &c);
    }
    return n;
}

int64_t bptree_data_bytes(const bptree* t)
{
    // Counts each key once by walking the leaves only, so separators, spare capacity and node
    // headers are left out. bptree_memory is the function that counts those.
    int64_t bytes = static_cast<int64_t>(t->desc->elem_size) * t->count;
    for (bptree_node* n = leftmost_leaf(t->root); n; n = n->next)
        bytes +=
            var_keys(t->desc) ? n->offsets[n->count] : static_cast<int64_t>(n->count) * t->desc->key_size;
    return bytes;
}

int64_t bptree_memory(const bptree* t, int use_hook)
{
    auto size_of = [&](const void* p, size_t computed) -> int64_t {
        if (!p)
            return 0;
        if (use_hook && g_hooks.usable_size)
            return static_cast<int64_t>(g_hooks.usable_size(p));
        return static_cast<int64_t>(computed);
    };
    const bptree_desc* d = t->desc;
    int64_t total = size_of(t, sizeof(bptree));
    if (t->path_capacity)
        total += size_of(t->path, sizeof(int16_t) * static_cast<size_t>(t->path_capacity));
    each_node(t->root, [&](bptree_node* n) {
        total += size_of(n, sizeof(bptree_node));
        if (var_keys(d)) {
            total += size_of(n->keys, n->key_bytes);
            total += size_of(n->offsets, sizeof(uint32_t) * (BPTREE_ORDER + 2));
        } else {
            total += size_of(n->keys, static_cast<size_t>(n->capacity) * static_cast<size_t>(d->key_size));
        }
        total += size_of(n->child, sizeof(void*) * (n->leaf ? n->capacity : BPTREE_ORDER + 1));
    });
    // Elements are counted by use, not by chunk: free slots and chunk headers do not appear in the
    // total, because a descriptor may serve several trees.
    total += static_cast<int64_t>(elem_stride(d)) * t->count;
    if (d->owned)
        total += 48;
    return total;
}

const int32_t* bptree_debug_keys(const bptree_node* node, int child, int32_t* count)
{
    // One static buffer serves all calls, so the next call overwrites the result. It reads keys as
    // int32_t and fits only trees with 4-byte keys. A negative child selects the node itself.
    static int32_t keys[BPTREE_ORDER];
    if (child >= 0 && !node->leaf)
        node = static_cast<const bptree_node*>(node->child[child]);
    std::memcpy(keys, node->keys, sizeof(int32_t) * node->count);
    if (count)
        *count = node->count;
    return keys;
}

int bptree_debug_key_index(const bptree_node* node, int32_t key)
{
    for (int i = 0; i < node->count; ++i) {
        int32_t k;
        std::memcpy(&k, node->keys + 4 * i, 4);
        if (k == key)
            return i;
    }
    return -1;
}

int bptree_verify(const bptree* t)
{
    const bptree_desc* d = t->desc;
    int64_t elements = 0;
    bool ok = true;
    // Depth, parents, ordering, bounds from the separators, minimum fill.
    struct Walk {
        const bptree* t;
        const bptree_desc* d;
        int64_t* elements;
        bool* ok;
        int leaf_depth = -1;
        void run(const bptree_node* n, const bptree_node* parent, int depth, const uint8_t* lo,
                 const uint8_t* hi)
        {
            if (n->parent != parent)
                *ok = false;
            // Every node but the root must keep at least BPTREE_HALF keys, which is what rebalance
            // restores after a removal.
            if (n != t->root && n->count < BPTREE_HALF)
                *ok = false;
            for (int i = 0; i < n->count; ++i) {
                const uint8_t* k = key_at(d, n, i);
                if (i > 0 && d->compare(key_at(d, n, i - 1), k) >= 0)
                    *ok = false;
                // The lower bound may be equal to a key, the upper one may not. This is the same
                // rule by which the search sends a key equal to a separator to the right.
                if (lo && d->compare(k, lo) < 0)
                    *ok = false;
                if (hi && d->compare(k, hi) >= 0)
                    *ok = false;
            }
            if (n->leaf) {
                // The first leaf reached sets the depth, and every later leaf has to match it.
                // Counting starts at 1 for the root, so the value can be compared with t->depth
                // afterwards.
                if (leaf_depth < 0)
                    leaf_depth = depth;
                if (leaf_depth != depth)
                    *ok = false;
                *elements += n->count;
                return;
            }
            // Child i lies between separators i - 1 and i. The first and last child take over the
            // bound handed down from above, so a key is checked against all its ancestors, not
            // just its parent.
            for (int i = 0; i <= n->count; ++i)
                run(static_cast<const bptree_node*>(n->child[i]), n, depth + 1, i ? key_at(d, n, i - 1) : lo,
                    i < n->count ? key_at(d, n, i) : hi);
        }
    } w{t, d, &elements, &ok};
    w.run(t->root, nullptr, 1, nullptr, nullptr);
    if (w.leaf_depth != t->depth)
        ok = false;
    if (elements != t->count)
        ok = false;
    // The leaf chain holds every key in order.
    int64_t chained = 0;
    // The second pass does not go through child pointers, so it finds leaves that a split or merge
    // failed to link or unlink. The count is compared again because a broken chain could skip
    // leaves that the first pass reached.
    const bptree_node* prev = nullptr;
    for (const bptree_node* n = leftmost_leaf(t->root); n; n = n->next) {
        if (n->prev != prev)
            ok = false;
        chained += n->count;
        prev = n;
    }
    if (chained != t->count)
        ok = false;
    return ok ? 1 : 0;
}

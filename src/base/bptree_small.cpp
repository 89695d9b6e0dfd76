// The small keyed list: up to 3 entries whose keys (at most 255 bytes) lie back to back,
// which turns into a B+ tree on the same descriptor when it outgrows that.
#include "base/bptree.h"

#include "base/bptree_internal.h"

#include <cstring>

using namespace bptree_detail;

namespace {

// --- small keyed list ---
int32_t small_len(const bpsmall* s, const uint8_t* k)
{
    // String keys count their terminating NUL, so "ab" takes 3 bytes and two neighbouring keys
    // stay separate. With fixed-size keys the key bytes are not looked at.
    return var_keys(s->desc) ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(k)) + 1)
                             : s->desc->key_size;
}

// Walks the packed keys from the start, since no offsets are stored. An index equal to count is
// allowed: it gives the end of the bytes and an offset equal to key_bytes, which is what an insert
// at the end needs.
const uint8_t* small_key(const bpsmall* s, int i, int32_t* off)
{
    const uint8_t* k = s->keys;
    int32_t o = 0;
    for (int j = 0; j < i; ++j) {
        int32_t l = small_len(s, k);
        k += l;
        o += l;
    }
    if (off)
        *off = o;
    return k;
}

// Position of the first key not below key; *equal when it is the key.
int small_place(const bpsmall* s, const void* key, bool* equal)
{
    *equal = false;
    const uint8_t* k = s->keys;
    // The early exit relies on the keys being in ascending order under desc->compare, an order
    // bpsmall_insert keeps by inserting at the position found here.
    for (int i = 0; i < s->count; ++i) {
        int c = s->desc->compare(key, k);
        if (c == 0) {
            *equal = true;
            return i;
        }
        if (c < 0)
            return i;
        k += small_len(s, k);
    }
    return s->count;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Small keyed list
// ---------------------------------------------------------------------------------------
bpsmall* bpsmall_create(bptree_desc* desc)
{
    // The zeroed block is already a valid empty list: null keys, no key bytes and a count of 0.
    auto* s = static_cast<bpsmall*>(mem_zalloc(sizeof(bpsmall)));
    s->desc = desc;
    return s;
}

int bpsmall_find(bpsmall* s, const void* key, void** element)
{
    bool eq;
    int i = small_place(s, key, &eq);
    if (eq && element)
        *element = s->elems[i];
    return eq ? 1 : 0;
}

// Returns 1 for a new entry, 0 for a key already present and -1 when the list cannot take it. The
// capacity test comes before the lookup, so a list of 3 answers -1 even for a key it holds.
int bpsmall_insert(bpsmall* s, const void* key, int32_t key_length, void** element)
{
    int32_t len = given_len(s->desc, key, key_length);
    if (s->count >= 3 || s->key_bytes + len > 255)
        return -1;
    bool eq;
    int pos = small_place(s, key, &eq);
    if (eq)
        return 0;
    int32_t off;
    small_key(s, pos, &off);
    s->keys = static_cast<uint8_t*>(mem_realloc(s->keys, static_cast<size_t>(s->key_bytes + len)));
    // Opens a gap for the key. With 2-byte keys, inserting between two entries has off 2 and
    // key_bytes 4: bytes 2 to 3 move to 4 to 5, and the new key fills 2 to 3.
    std::memmove(s->keys + off + len, s->keys + off, static_cast<size_t>(s->key_bytes - off));
    store_key(s->desc, s->keys + off, key, len, true);
    s->key_bytes = static_cast<int16_t>(s->key_bytes + len);
    void* e = bptree_elem_take(s->desc);
    // elems runs parallel to the keys, so it must open its gap at the same position.
    std::memmove(s->elems + pos + 1, s->elems + pos, sizeof(void*) * static_cast<size_t>(s->count - pos));
    s->elems[pos] = e;
    ++s->count;
    if (element)
        *element = e;
    return 1;
}

// Returns the byte length of the removed key, or 0 when the key is not there.
int32_t bpsmall_remove(bpsmall* s, const void* key)
{
    bool eq;
    int pos = small_place(s, key, &eq);
    if (!eq)
        return 0;
    int32_t off;
    uint8_t* k = const_cast<uint8_t*>(small_key(s, pos, &off));
    // The length has to be taken before the release callback and the move below, which may change
    // or overwrite these bytes.
    int32_t len = small_len(s, k);
    if (s->desc->key_release)
        s->desc->key_release(k, s->desc->user);
    std::memmove(s->keys + off, s->keys + off + len, static_cast<size_t>(s->key_bytes - off - len));
    s->key_bytes = static_cast<int16_t>(s->key_bytes - len);
    // An empty list holds a null keys pointer, the same state bpsmall_create leaves, instead of a
    // zero-sized block.
    if (s->key_bytes == 0) {
        mem_free(s->keys);
        s->keys = nullptr;
    } else {
        s->keys = static_cast<uint8_t*>(mem_realloc(s->keys, static_cast<size_t>(s->key_bytes)));
    }
    bptree_elem_give(s->desc, s->elems[pos]);
    std::memmove(s->elems + pos, s->elems + pos + 1, sizeof(void*) * static_cast<size_t>(s->count - pos - 1));
    --s->count;
    s->elems[s->count] = nullptr;
    return len;
}

void bpsmall_clear(bpsmall* s)
{
    if (!s)
        return;
    const bptree_desc* d = s->desc;
    // Keys are released before their buffer is freed, because small_key finds each one by walking
    // that buffer.
    if (d->key_release)
        for (int i = 0; i < s->count; ++i)
            d->key_release(const_cast<uint8_t*>(small_key(s, i, nullptr)), d->user);
    mem_free(s->keys);
    s->keys = nullptr;
    s->key_bytes = 0;
    for (int i = 0; i < s->count; ++i) {
        if (d->elem_release)
            d->elem_release(s->elems[i], d->user);
        bptree_elem_give(s->desc, s->elems[i]);
        s->elems[i] = nullptr;
    }
    s->count = 0;
}

void bpsmall_destroy(bpsmall* s)
{
    if (!s)
        return;
    // Clearing comes first because it still calls the callbacks held in the descriptor.
    bpsmall_clear(s);
    destroy_desc_with(s->desc);
    mem_free(s);
}

// Consumes the list: s is freed and must not be used afterwards. The descriptor and the element
// pointers pass to the tree, so neither is released here. Entries are appended in ascending key
// order.
bptree* bpsmall_to_tree(bpsmall* s)
{
    bptree* t = bptree_create(s->desc);
    const bptree_desc* d = s->desc;
    for (int i = 0; i < s->count; ++i) {
        uint8_t* k = const_cast<uint8_t*>(small_key(s, i, nullptr));
        bptree_append(t, s->elems[i], k, small_len(s, k));
        if (d->key_release)
            d->key_release(k, d->user);
    }
    mem_free(s->keys);
    mem_free(s);
    return t;
}

// The pointer leads into the packed key buffer, so it holds only until the next insert, remove or
// clear. An index out of range gives null.
const void* bpsmall_key_at(const bpsmall* s, int index, int32_t* length)
{
    if (index < 0 || index >= s->count)
        return nullptr;
    const uint8_t* k = small_key(s, index, nullptr);
    if (length)
        *length = small_len(s, k);
    return k;
}

const void* bpsmall_max_key(const bpsmall* s)
{
    return s->count ? bpsmall_key_at(s, s->count - 1, nullptr) : nullptr;
}

const void* bpsmall_key_before(const bpsmall* s, const void* key)
{
    bool eq;
    int pos = small_place(s, key, &eq);
    return pos > 0 ? bpsmall_key_at(s, pos - 1, nullptr) : nullptr;
}

const void* bpsmall_key_after(const bpsmall* s, const void* key)
{
    bool eq;
    int pos = small_place(s, key, &eq);
    // For an absent key, pos is already the first larger one. With keys 10, 20, 30, both 15 and 10
    // lead to 20. Past the last key, bpsmall_key_at returns null.
    return bpsmall_key_at(s, eq ? pos + 1 : pos, nullptr);
}

int bpsmall_first(bpsmall* s, bptree_cursor* c)
{
    *c = {nullptr, 0, s->count > 0, 0};
    return c->valid;
}
int bpsmall_last(bpsmall* s, bptree_cursor* c)
{
    *c = {nullptr, s->count - 1, s->count > 0, 0};
    return c->valid;
}
int bpsmall_next(bpsmall* s, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    // A cursor that runs off either end becomes invalid and stays so; it must be placed again with
    // first, last or seek before it can move.
    ++c->index;
    return c->valid = c->index < s->count;
}
int bpsmall_prev(bpsmall*, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    --c->index;
    return c->valid = c->index >= 0;
}
int bpsmall_seek_after(bpsmall* s, const void* key, bptree_cursor* c)
{
    bool eq;
    int pos = small_place(s, key, &eq);
    *c = {nullptr, eq ? pos + 1 : pos, 0, 0};
    return c->valid = c->index < s->count;
}
int64_t bpsmall_memory(const bpsmall* s)
{
    // Key bytes are counted at their exact packed length, and element storage only for entries in
    // use.
    return static_cast<int64_t>(sizeof(bpsmall)) + s->key_bytes +
           static_cast<int64_t>(elem_stride(s->desc)) * s->count;
}

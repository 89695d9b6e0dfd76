// The window array: up to 12 consecutive non-negative 32-bit keys in slots from a base,
// which turns into a B+ tree on the same descriptor when it outgrows that.
#include "base/bptree.h"

#include "base/bptree_internal.h"

#include <cstring>

using namespace bptree_detail;

namespace {

// One word shared by all windows, which store no keys and so have nothing else to point at. Each
// function that returns a key pointer writes here, so copy the value before asking for another
// key: pointers to a minimum and a maximum would be the same address.
int32_t g_word32;

// --- window array ---
size_t window_bytes(int size)
{
    // sizeof(bpwindow) already includes one slot, so 12 slots add only 11 pointers.
    return sizeof(bpwindow) + sizeof(void*) * static_cast<size_t>(size > 1 ? size - 1 : 0);
}

}  // namespace

// Window array
// ---------------------------------------------------------------------------------------
bpwindow* bpwindow_create(bptree_desc* desc)
{
    auto* w = static_cast<bpwindow*>(mem_zalloc(window_bytes(2)));
    w->desc = desc;
    w->size = 2;
    return w;
}

int bpwindow_find(bpwindow* w, int32_t key, void** element)
{
    if (key < w->base || static_cast<int64_t>(key) - w->base >= w->size)
        return 0;
    // A null slot marks an absent key, so a stored element pointer is never null.
    void* e = w->slots[key - w->base];
    if (!e)
        return 0;
    if (element)
        *element = e;
    return 1;
}

// Returns 1 for a new key, 0 for one already present and -1 when it does not fit, with the stored
// entries untouched. Growth may move the block, so the caller must go on with *wp, not an older
// copy of the pointer.
int bpwindow_insert(bpwindow** wp, int32_t key, void** element)
{
    bpwindow* w = *wp;
    if (key < 0 || w->count >= BPWINDOW_MAX)
        return -1;
    // With no entries the old base means nothing, so the window restarts at this key and the key
    // lands in slot 0.
    if (w->count == 0)
        w->base = key;
    if (static_cast<int64_t>(key) - w->base >= w->size) {
        // Computed in 64 bits because the +1 can pass the 32-bit range: base 0 with key 2147483647
        // needs 2147483648 slots. In a normal case, base 5 and key 9 need 5.
        int64_t need = static_cast<int64_t>(key) - w->base + 1;
        if (need > BPWINDOW_MAX)
            return -1;
        w = static_cast<bpwindow*>(mem_realloc(w, window_bytes(static_cast<int>(need))));
        // The reallocated tail is not cleared, and a stray value there would read as a stored
        // element.
        for (int64_t i = w->size; i < need; ++i)
            w->slots[i] = nullptr;
        w->size = static_cast<int16_t>(need);
        *wp = w;
    } else if (key < w->base) {
        // Empty slots at the end do not count towards the span, so a key below the base may fit
        // without growing. With base 10, size 4 and keys 10 and 11, last is 1; key 8 then needs 4
        // slots and shifts the entries by 2.
        int last = w->size - 1;
        while (last >= 0 && !w->slots[last])
            --last;
        int64_t need = static_cast<int64_t>(w->base) + last - key + 1;
        int shift = w->base - key;
        if (need > w->size) {
            if (need > BPWINDOW_MAX)
                return -1;
            w = static_cast<bpwindow*>(mem_realloc(w, window_bytes(static_cast<int>(need))));
            for (int64_t i = w->size; i < need; ++i)
                w->slots[i] = nullptr;
            w->size = static_cast<int16_t>(need);
            *wp = w;
        }
        std::memmove(w->slots + shift, w->slots, sizeof(void*) * static_cast<size_t>(last + 1));
        for (int i = 0; i < shift; ++i)
            w->slots[i] = nullptr;
        w->base = key;
    }
    // Taken only after any reallocation and change of base, since both decide where the slot lies.
    void*& slot = w->slots[key - w->base];
    if (slot)
        return 0;
    slot = bptree_elem_take(w->desc);
    ++w->count;
    if (element)
        *element = slot;
    return 1;
}

// Only the slot is emptied; base and size stay, so the block does not move and cursors keep their
// index.
int32_t bpwindow_remove(bpwindow* w, int32_t key)
{
    if (!bpwindow_find(w, key, nullptr))
        return 0;
    void*& slot = w->slots[key - w->base];
    bptree_elem_give(w->desc, slot);
    slot = nullptr;
    --w->count;
    return w->desc->key_size;
}

void bpwindow_clear(bpwindow* w)
{
    if (!w)
        return;
    for (int i = 0; i < w->size; ++i) {
        if (!w->slots[i])
            continue;
        if (w->desc->elem_release)
            w->desc->elem_release(w->slots[i], w->desc->user);
        bptree_elem_give(w->desc, w->slots[i]);
        w->slots[i] = nullptr;
    }
    w->count = 0;
}

void bpwindow_destroy(bpwindow* w)
{
    if (!w)
        return;
    bpwindow_clear(w);
    destroy_desc_with(w->desc);
    mem_free(w);
}

bpwindow* bpwindow_copy(const bpwindow* w)
{
    auto* c = static_cast<bpwindow*>(mem_zalloc(window_bytes(w->size)));
    // An owned descriptor is duplicated so that each window can be destroyed with its own;
    // otherwise both share the same one.
    c->desc = w->desc->owned ? bptree_desc_dup(w->desc) : w->desc;
    c->size = w->size;
    c->base = w->base;
    c->count = w->count;
    for (int i = 0; i < w->size; ++i) {
        if (!w->slots[i])
            continue;
        void* e = bptree_elem_take(c->desc);
        if (c->desc->elem_copy)
            c->desc->elem_copy(e, w->slots[i], c->desc->user);
        else
            std::memcpy(e, w->slots[i], static_cast<size_t>(c->desc->elem_size > 0 ? c->desc->elem_size : 0));
        c->slots[i] = e;
    }
    return c;
}

// Consumes the window. Slot order is key order, so the appends are ascending, and the elements go
// over by pointer, which is why only the window block is freed.
bptree* bpwindow_to_tree(bpwindow* w)
{
    bptree* t = bptree_create(w->desc);
    for (int i = 0; i < w->size; ++i) {
        if (!w->slots[i])
            continue;
        int32_t k = w->base + i;
        bptree_append(t, w->slots[i], &k, 4);
    }
    mem_free(w);
    return t;
}

const int32_t* bpwindow_min_key(const bpwindow* w)
{
    for (int i = 0; i < w->size; ++i)
        if (w->slots[i])
            return &(g_word32 = w->base + i);
    return nullptr;
}
const int32_t* bpwindow_max_key(const bpwindow* w)
{
    for (int i = w->size; i-- > 0;)
        if (w->slots[i])
            return &(g_word32 = w->base + i);
    return nullptr;
}
const int32_t* bpwindow_key_after(const bpwindow* w, int32_t key)
{
    // May be negative for a key below the base, and the scan then starts at slot 0. With base 10,
    // key 11 starts at slot 2.
    int64_t from = static_cast<int64_t>(key) - w->base + 1;
    for (int64_t i = from < 0 ? 0 : from; i < w->size; ++i)
        if (w->slots[i])
            return &(g_word32 = static_cast<int32_t>(w->base + i));
    return nullptr;
}
const int32_t* bpwindow_key_before(const bpwindow* w, int32_t key)
{
    int64_t from = static_cast<int64_t>(key) - w->base - 1;
    // A key beyond the window starts at the last slot; one at or below the base gives a negative
    // start, so the loop does not run.
    for (int64_t i = from >= w->size ? w->size - 1 : from; i >= 0; --i)
        if (w->slots[i])
            return &(g_word32 = static_cast<int32_t>(w->base + i));
    return nullptr;
}
int bpwindow_first(bpwindow* w, bptree_cursor* c)
{
    *c = {nullptr, -1, 1, 0};
    return bpwindow_next(w, c);
}
int bpwindow_last(bpwindow* w, bptree_cursor* c)
{
    *c = {nullptr, w->size, 1, 0};
    return bpwindow_prev(w, c);
}
int bpwindow_next(bpwindow* w, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    // The index is a slot number, not a count of entries, so gaps have to be stepped over.
    for (++c->index; c->index < w->size; ++c->index)
        if (w->slots[c->index])
            return 1;
    return c->valid = 0;
}
int bpwindow_prev(bpwindow* w, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    for (--c->index; c->index >= 0; --c->index)
        if (w->slots[c->index])
            return 1;
    return c->valid = 0;
}
int bpwindow_seek_after(bpwindow* w, int32_t key, bptree_cursor* c)
{
    int64_t i = static_cast<int64_t>(key) - w->base;
    // Clamping to one step outside either end keeps the index within the cursor's range.
    // bpwindow_next then moves on first: base 10 and key 3 give -7, clamped to -1, so the search
    // begins at slot 0.
    if (i < -1)
        i = -1;
    if (i >= w->size)
        i = w->size;
    *c = {nullptr, static_cast<int32_t>(i), 1, 0};
    return bpwindow_next(w, c);
}
const int32_t* bpwindow_cursor_key(const bpwindow* w, const bptree_cursor* c)
{
    if (!c->valid)
        return nullptr;
    return &(g_word32 = w->base + c->index);
}
void* bpwindow_cursor_element(const bpwindow* w, const bptree_cursor* c)
{
    return c->valid ? w->slots[c->index] : nullptr;
}
int64_t bpwindow_memory(const bpwindow* w)
{
    // Slot pointers are counted for empty slots too, elements only for stored keys.
    return static_cast<int64_t>(window_bytes(w->size)) +
           static_cast<int64_t>(elem_stride(w->desc)) * w->count;
}

// The segmented array: runs of 64-bit indices, each run a segment of slots from its base,
// which turns into a B+ tree on the same descriptor when it outgrows its limits.
#include "base/bptree.h"

#include "base/bptree_internal.h"
#include "base/report.h"

#include <cstring>

using namespace bptree_detail;

namespace {

// One word serves all arrays: the min, max, before, after and cursor key calls return its address,
// so a caller that compares two keys must copy the first before asking for the second.
uint64_t g_word64;

void report_internal(int line)
{
    report_failure(191, 0, -1, "Orvane has encountered an unexpected internal error: %s(%d). \n", __FILE__,
                   line);
}

// --- segmented array ---
bpsegment* new_segment(uint64_t base, void* element)
{
    auto* g = static_cast<bpsegment*>(mem_zalloc(sizeof(bpsegment)));
    g->base = base;
    g->count = 1;
    g->capacity = 1;
    g->slots = g->block = static_cast<void**>(mem_alloc(sizeof(void*)));
    g->slots[0] = element;
    return g;
}

// Frees through block, not slots: removals at the front advance slots past the start of the
// allocation.
void free_segment(bpsegment* g)
{
    mem_free(g->block);
    mem_free(g);
}

// Makes room for `need` slots from `slots` on: the slots move back to the start of the
// block first, and the block grows only when that is not enough.
void segment_fit(bpsegment* g, uint64_t need)
{
    if (g->capacity >= need)
        return;
    if (g->slots != g->block) {
        // With slots 2 past the block, capacity 3 and need 5, the move alone brings the capacity
        // to 5 and no reallocation follows. It must precede the reallocation in any case, since
        // that sets slots to the start of the block.
        auto front = static_cast<uint32_t>(g->slots - g->block);
        std::memmove(g->block, g->slots, sizeof(void*) * g->count);
        g->slots = g->block;
        g->capacity += front;
        if (g->capacity >= need)
            return;
    }
    g->block = g->slots = static_cast<void**>(mem_realloc(g->block, sizeof(void*) * need));
    g->capacity = static_cast<uint32_t>(need);
}

// Makes room for one more slot in g: count + count / 4 + 1 slots, never reaching past
// `limit` (the distance to the next segment's base, or the end of the index space).
void segment_reserve(bpsegment* g, uint64_t limit)
{
    if (g->count < g->capacity)
        return;
    // A full run of 8 slots asks for 8 + 2 + 1 = 11; with the next base 9 away, the limit cuts
    // that to 9.
    uint64_t cap = static_cast<uint64_t>(g->count) + g->count / 4 + 1;
    if (cap > limit)
        cap = limit;
    // The caller writes one more slot right after this, so the limit may not push the room below
    // count + 1.
    if (cap < static_cast<uint64_t>(g->count) + 1)
        cap = static_cast<uint64_t>(g->count) + 1;
    segment_fit(g, cap);
}

// Slots segment p may hold: up to the next segment's base, or to the end of the index
// space (bounded by the 32-bit slot count).
uint64_t room_after(const bpsegarray* a, int p)
{
    const bpsegment* g = a->segs[p];
    // From a base of UINT64_MAX - 3 there are 4 indices left. For base 0 the same sum would wrap
    // to 0, hence the separate case.
    uint64_t room = p + 1 < a->nsegs ? a->segs[p + 1]->base - g->base
                                     : (g->base == 0 ? UINT64_MAX : UINT64_MAX - g->base + 1);
    return room > 0xffffffffu ? 0xffffffffu : room;
}

void segs_insert(bpsegarray* a, int p, bpsegment* g)
{
    // The capacity goes 2, 3, 4, 6, 8, 11 and so on, by at most 100 entries a step. p may equal
    // nsegs, which appends.
    if (a->nsegs >= a->capacity) {
        int grow = a->capacity / 4 + 1;
        if (grow > 100)
            grow = 100;
        int cap = a->capacity ? a->capacity + grow : 2;
        a->segs =
            static_cast<bpsegment**>(mem_realloc(a->segs, sizeof(bpsegment*) * static_cast<size_t>(cap)));
        a->capacity = cap;
    }
    std::memmove(a->segs + p + 1, a->segs + p, sizeof(bpsegment*) * static_cast<size_t>(a->nsegs - p));
    a->segs[p] = g;
    ++a->nsegs;
}

// Frees the segment and closes the gap. The cached position is left as it was, so callers must
// reset it afterwards, as insert and remove do.
void segs_remove(bpsegarray* a, int p)
{
    free_segment(a->segs[p]);
    std::memmove(a->segs + p, a->segs + p + 1, sizeof(bpsegment*) * static_cast<size_t>(a->nsegs - p - 1));
    --a->nsegs;
    if (a->nsegs == 0) {
        mem_free(a->segs);
        a->segs = nullptr;
        a->capacity = 0;
    } else if (a->nsegs > 2 && a->nsegs < a->capacity / 2) {
        a->segs = static_cast<bpsegment**>(
            mem_realloc(a->segs, sizeof(bpsegment*) * static_cast<size_t>(a->nsegs)));
        a->capacity = a->nsegs;
    }
}

// True for an empty slot inside the run too, so callers still have to test the slot. The test
// subtracts the base instead of adding the count to it, because that sum wraps for a run that
// reaches the last index.
bool in_segment(const bpsegment* g, uint64_t i) { return i >= g->base && i - g->base < g->count; }

// The segment holding index i (true), or the insertion place: the last segment whose
// base is not above i, else 0. Caches the answer.
bool locate(bpsegarray* a, uint64_t i, int* pos)
{
    if (a->nsegs == 0) {
        *pos = -1;
        return false;
    }
    if (!a->segs) {
        report_internal(__LINE__);
        *pos = -1;
        return false;
    }
    // A cached position counts only if its run covers i; otherwise the search starts afresh.
    if (a->cached_index >= 0 && a->cached_index < a->nsegs && in_segment(a->segs[a->cached_index], i)) {
        *pos = a->cached_index;
        return true;
    }
    int p;
    if (i < a->segs[0]->base) {
        p = 0;
    } else {
        const bpsegment* last = a->segs[a->nsegs - 1];
        if (i >= last->base) {
            p = a->nsegs - 1;
        } else {
            // With bases 10, 20 and 40 and i = 25, mid is 1 and 20 <= 25 moves lo to 1, which ends
            // the search at the run based at 20.
            int lo = 0, hi = a->nsegs - 1;  // segs[lo].base <= i < segs[hi].base
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                if (a->segs[mid]->base <= i)
                    lo = mid;
                else
                    hi = mid;
            }
            p = lo;
        }
    }
    a->cached_index = p;
    a->cached = a->segs[p];
    *pos = p;
    return in_segment(a->segs[p], i);
}

// Joins segment p + 1 onto segment p (they touch).
void join_next(bpsegarray* a, int p)
{
    bpsegment* g = a->segs[p];
    bpsegment* h = a->segs[p + 1];
    // A run of 3 from 10 and a run of 2 from 13 give dist 3 and need 5; the second run's pointers
    // land in slots 3 and 4.
    uint64_t dist = h->base - g->base;
    uint64_t need = dist + h->count;
    segment_fit(g, need);
    for (uint64_t j = g->count; j < dist; ++j)
        g->slots[j] = nullptr;
    std::memcpy(g->slots + dist, h->slots, sizeof(void*) * h->count);
    g->count = static_cast<uint32_t>(need);
    // Comes last, because it frees the segment whose slots were just copied.
    segs_remove(a, p + 1);
}

// Adds the index right after run p, then closes the gap if that was the last missing index: with
// runs 10 to 12 and 14 to 15, adding 13 leaves one run of 6 from 10.
void grow_at_end(bpsegarray* a, int p, void* e)
{
    bpsegment* g = a->segs[p];
    segment_reserve(g, room_after(a, p));
    g->slots[g->count++] = e;
    if (p + 1 < a->nsegs && g->base + g->count == a->segs[p + 1]->base)
        join_next(a, p);
}

void grow_at_front(bpsegarray* a, int p, void* e)
{
    if (p > 0) {
        bpsegment* prev = a->segs[p - 1];
        if (prev->base + prev->count + 1 == a->segs[p]->base) {
            grow_at_end(a, p - 1, e);  // touches: the two become one
            return;
        }
    }
    bpsegment* g = a->segs[p];
    // Slots dropped earlier at the front are taken back one at a time, without moving the others.
    if (g->slots != g->block) {
        --g->slots;
        ++g->capacity;
    } else {
        // The base is about to drop by one, so the distance to the next run becomes one larger
        // than room_after reports now.
        segment_reserve(g, room_after(a, p) + 1);
        std::memmove(g->slots + 1, g->slots, sizeof(void*) * g->count);
    }
    g->slots[0] = e;
    ++g->count;
    --g->base;
}

}  // namespace

// Segmented array
// ---------------------------------------------------------------------------------------
bpsegarray* bpsegarray_create(bptree_desc* desc)
{
    auto* a = static_cast<bpsegarray*>(mem_zalloc(sizeof(bpsegarray)));
    a->desc = desc;
    a->cached_index = -1;
    return a;
}

// Not const, because locate updates the cached position. An index inside a run can still be
// absent, when its slot is empty.
int bpsegarray_find(bpsegarray* a, uint64_t i, void** element)
{
    int p;
    if (!locate(a, i, &p))
        return 0;
    void* e = a->segs[p]->slots[i - a->segs[p]->base];
    if (!e)
        return 0;
    if (element)
        *element = e;
    return 1;
}

int bpsegarray_insert(bpsegarray* a, uint64_t i, void** element)
{
    int p;
    bool inside = locate(a, i, &p);
    if (inside) {
        bpsegment* g = a->segs[p];
        if (void* e = g->slots[i - g->base]) {
            if (element)
                *element = e;
            return 0;
        }
    }
    // With 1,600 elements, 200 runs are accepted and 201 ask for conversion. The test follows the
    // lookup, so an element already present is still returned, and precedes the taking of a
    // record, so -1 leaves the contents unchanged.
    if (a->count > 1024 && a->count / 8 < a->nsegs)
        return -1;
    void* e = bptree_elem_take(a->desc);
    if (a->nsegs == 0) {
        segs_insert(a, 0, new_segment(i, e));
    } else if (p < 0) {
        report_internal(__LINE__);
        // Hands back the record taken above, which no slot refers to yet.
        bptree_elem_give(a->desc, e);
        return -1;
    } else if (inside) {
        bpsegment* g = a->segs[p];
        g->slots[i - g->base] = e;
    } else {
        bpsegment* g = a->segs[p];
        // Here i lies past the end of run p. With runs 10 to 12 and 20 to 21, 13 extends the
        // first, 19 extends the second downward and 15 starts a run between them.
        if (i >= g->base) {
            if (i == g->base + g->count) {
                grow_at_end(a, p, e);
            } else if (p + 1 < a->nsegs && a->segs[p + 1]->base == i + 1) {
                grow_at_front(a, p + 1, e);
            } else {
                segs_insert(a, p + 1, new_segment(i, e));
            }
        } else {
            // locate returns a run whose base is above i only at position 0, so i precedes all
            // runs. With the first base at 10, 9 extends that run downward and 5 starts a new one
            // before it.
            if (i + 1 == g->base) {
                grow_at_front(a, p, e);
            } else if (p > 0 && a->segs[p - 1]->base + a->segs[p - 1]->count == i) {
                grow_at_end(a, p - 1, e);
            } else {
                segs_insert(a, p, new_segment(i, e));
            }
        }
    }
    ++a->count;
    // Positions may have shifted, and a join frees a segment, so the cached answer no longer
    // holds.
    a->cached_index = -1;
    a->cached = nullptr;
    if (element)
        *element = e;
    return 1;
}

// Keeps the first and last slot of each remaining run filled. Holes in the middle stay as NULL
// slots and do not split the run; a run left without elements is removed.
int32_t bpsegarray_remove(bpsegarray* a, uint64_t i)
{
    int p;
    if (!locate(a, i, &p))
        return 0;
    bpsegment* g = a->segs[p];
    uint64_t s = i - g->base;
    if (!g->slots[s])
        return 0;
    bptree_elem_give(a->desc, g->slots[s]);
    g->slots[s] = nullptr;
    --a->count;
    // Drops the freed last slot and any holes before it: removing 12 from a run that holds 10 and
    // 12 takes the count from 3 to 1.
    if (s + 1 == g->count)
        while (g->count > 0 && !g->slots[g->count - 1])
            --g->count;
    // The trimming above has left a filled last slot, so the scan finds an element. Removing 10
    // from a run that holds 10 and 12 gives lead 2: the base becomes 12, the count 1, and the two
    // slots stay in the block as front room.
    if (s == 0 && g->count > 0) {
        uint32_t lead = 0;
        while (lead < g->count && !g->slots[lead])
            ++lead;
        g->slots += lead;
        g->capacity -= lead;
        g->count -= lead;
        g->base += lead;
    }
    if (g->count == 0)
        segs_remove(a, p);
    a->cached_index = -1;
    a->cached = nullptr;
    return a->desc->key_size;
}

void bpsegarray_clear(bpsegarray* a)
{
    if (!a)
        return;
    for (int p = 0; p < a->nsegs; ++p) {
        bpsegment* g = a->segs[p];
        for (uint32_t s = 0; s < g->count; ++s) {
            if (!g->slots[s])
                continue;
            // The release hook needs the element's content, so it runs before the record is given
            // back, which clears it.
            if (a->desc->elem_release)
                a->desc->elem_release(g->slots[s], a->desc->user);
            bptree_elem_give(a->desc, g->slots[s]);
        }
        free_segment(g);
    }
    mem_free(a->segs);
    a->segs = nullptr;
    a->nsegs = a->capacity = 0;
    a->count = 0;
    a->cached_index = -1;
    a->cached = nullptr;
}

// The clearing comes first because it uses the descriptor's hooks and free list. A descriptor that
// is not owned survives the array.
void bpsegarray_destroy(bpsegarray* a)
{
    if (!a)
        return;
    bpsegarray_clear(a);
    destroy_desc_with(a->desc);
    mem_free(a);
}

bpsegarray* bpsegarray_copy(const bpsegarray* a)
{
    // An owned descriptor is freed with its container, so the copy needs its own; a caller's
    // descriptor is shared by both arrays.
    bpsegarray* c = bpsegarray_create(a->desc->owned ? bptree_desc_dup(a->desc) : a->desc);
    c->count = a->count;
    c->nsegs = c->capacity = a->nsegs;
    if (a->nsegs)
        c->segs = static_cast<bpsegment**>(mem_alloc(sizeof(bpsegment*) * static_cast<size_t>(a->nsegs)));
    for (int p = 0; p < a->nsegs; ++p) {
        const bpsegment* g = a->segs[p];
        auto* h = static_cast<bpsegment*>(mem_zalloc(sizeof(bpsegment)));
        h->base = g->base;
        h->count = h->capacity = g->count;
        // Cleared slots, since the loop below skips the holes. The copy's blocks are exact,
        // without the source's spare slots at either end.
        h->slots = h->block = static_cast<void**>(mem_zalloc(sizeof(void*) * (g->count ? g->count : 1)));
        for (uint32_t s = 0; s < g->count; ++s) {
            if (!g->slots[s])
                continue;
            void* e = bptree_elem_take(c->desc);
            if (c->desc->elem_copy)
                c->desc->elem_copy(e, g->slots[s], c->desc->user);
            else
                std::memcpy(e, g->slots[s],
                            static_cast<size_t>(c->desc->elem_size > 0 ? c->desc->elem_size : 0));
            h->slots[s] = e;
        }
        c->segs[p] = h;
    }
    return c;
}

// Walks runs and slots in ascending order, as bptree_append requires. Element records and the
// descriptor pass to the tree, so neither is released here; only the segments and the array's own
// blocks are freed.
bptree* bpsegarray_to_tree(bpsegarray* a)
{
    bptree* t = bptree_create(a->desc);
    for (int p = 0; p < a->nsegs; ++p) {
        bpsegment* g = a->segs[p];
        for (uint32_t s = 0; s < g->count; ++s) {
            if (!g->slots[s])
                continue;
            uint64_t k = g->base + s;
            bptree_append(t, g->slots[s], &k, 8);
        }
        free_segment(g);
    }
    mem_free(a->segs);
    mem_free(a);
    return t;
}

const uint64_t* bpsegarray_min_key(const bpsegarray* a)
{
    bptree_cursor c;
    // The cast is harmless: the cursor calls write to the cursor and leave the array and its
    // cached position alone.
    if (!bpsegarray_first(const_cast<bpsegarray*>(a), &c))
        return nullptr;
    return bpsegarray_cursor_key(a, &c);
}
const uint64_t* bpsegarray_max_key(const bpsegarray* a)
{
    bptree_cursor c;
    if (!bpsegarray_last(const_cast<bpsegarray*>(a), &c))
        return nullptr;
    return bpsegarray_cursor_key(a, &c);
}
const uint64_t* bpsegarray_key_after(const bpsegarray* a, uint64_t i)
{
    bptree_cursor c;
    if (!bpsegarray_seek_after(const_cast<bpsegarray*>(a), i, &c))
        return nullptr;
    return bpsegarray_cursor_key(a, &c);
}
const uint64_t* bpsegarray_key_before(const bpsegarray* a, uint64_t i)
{
    for (int p = a->nsegs; p-- > 0;) {
        const bpsegment* g = a->segs[p];
        if (g->base >= i)
            continue;
        uint64_t top = i - g->base;  // slots below this one
        // In a run from 10 to 13, i = 12 gives top 2 and the scan starts at slot 1, index 11; i =
        // 50 gives top 40, so the count limits it and the scan starts at slot 3, index 13.
        for (uint64_t s = top < g->count ? top : g->count; s-- > 0;)
            if (g->slots[s])
                return &(g_word64 = g->base + s);
    }
    return nullptr;
}
// Starts one slot before the first, since bpsegarray_next advances before it looks. An empty array
// falls through its loop and leaves the cursor invalid.
int bpsegarray_first(bpsegarray* a, bptree_cursor* c)
{
    *c = {nullptr, -1, 1, 0};
    return bpsegarray_next(a, c);
}
int bpsegarray_last(bpsegarray* a, bptree_cursor* c)
{
    *c = {nullptr, 0, 1, a->nsegs - 1};
    if (a->nsegs == 0)
        return c->valid = 0;
    // One past the last slot, since bpsegarray_prev steps back before it looks.
    c->index = static_cast<int32_t>(a->segs[a->nsegs - 1]->count);
    return bpsegarray_prev(a, c);
}
// Skips holes and crosses into later runs, restarting at index -1 in each. The cursor holds
// positions, not an index value, so an insertion or removal that shifts runs or slots can make it
// mean another index.
int bpsegarray_next(bpsegarray* a, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    for (; c->segment < a->nsegs; ++c->segment, c->index = -1) {
        const bpsegment* g = a->segs[c->segment];
        for (++c->index; c->index < static_cast<int32_t>(g->count); ++c->index)
            if (g->slots[c->index])
                return 1;
    }
    return c->valid = 0;
}
int bpsegarray_prev(bpsegarray* a, bptree_cursor* c)
{
    if (!c->valid)
        return 0;
    for (; c->segment >= 0; --c->segment) {
        const bpsegment* g = a->segs[c->segment];
        // A run may have lost slots at its end since the cursor was set; the search then resumes
        // from its present end.
        if (c->index > static_cast<int32_t>(g->count))
            c->index = static_cast<int32_t>(g->count);
        for (--c->index; c->index >= 0; --c->index)
            if (g->slots[c->index])
                return 1;
        if (c->segment > 0)
            c->index = static_cast<int32_t>(a->segs[c->segment - 1]->count);
    }
    return c->valid = 0;
}
int bpsegarray_seek_after(bpsegarray* a, uint64_t i, bptree_cursor* c)
{
    for (int p = 0; p < a->nsegs; ++p) {
        const bpsegment* g = a->segs[p];
        if (g->base + g->count <= i)
            continue;
        // With runs 10 to 12 and 20, i = 11 starts at slot 1 and moves on to 12; i = 12 starts at
        // slot 2 and crosses to 20; i = 15 skips the first run and starts before slot 0 of the
        // second.
        int64_t start = i < g->base ? -1 : static_cast<int64_t>(i - g->base);
        *c = {nullptr, static_cast<int32_t>(start), 1, p};
        return bpsegarray_next(a, c);
    }
    *c = {nullptr, 0, 0, a->nsegs};
    return 0;
}
const uint64_t* bpsegarray_cursor_key(const bpsegarray* a, const bptree_cursor* c)
{
    if (!c->valid)
        return nullptr;
    return &(g_word64 = a->segs[c->segment]->base + static_cast<uint64_t>(c->index));
}
void* bpsegarray_cursor_element(const bpsegarray* a, const bptree_cursor* c)
{
    return c->valid ? a->segs[c->segment]->slots[c->index] : nullptr;
}
int64_t bpsegarray_memory(const bpsegarray* a)
{
    int64_t total = sizeof(bpsegarray) + static_cast<int64_t>(sizeof(void*)) * a->capacity;
    for (int p = 0; p < a->nsegs; ++p) {
        const bpsegment* g = a->segs[p];
        // Adds the front room to the capacity, which gives the whole block.
        total +=
            sizeof(bpsegment) + static_cast<int64_t>(sizeof(void*)) * (g->capacity + (g->slots - g->block));
    }
    // Counts records at their rounded size: 100 elements of 12 bytes add 1,600. The descriptor and
    // its free records are not included.
    return total + static_cast<int64_t>(elem_stride(a->desc)) * a->count;
}

// Ordered pointer list with a movable gap.
#include "fsm/fsm_gaplist.h"

#include <cstring>

#include "fsm/fsm_list.h"
#include "fsm/fsm_sort.h"

namespace {

// The caller's comparison while a sort or search runs (process-wide, as the sort only
// hands element addresses to its comparison).
int (*g_item_cmp)(const void*, const void*) = nullptr;

// The sort passes the addresses of two slots, so each is dereferenced once to give the caller's
// comparison the stored pointers.
int sort_trampoline(const void* a, const void* b)
{
    return g_item_cmp(*static_cast<void* const*>(a), *static_cast<void* const*>(b));
}

// Only the element is a slot address; the key is passed on as the caller gave it.
int search_trampoline(const void* key, const void* elem)
{
    return g_item_cmp(key, *static_cast<void* const*>(elem));
}

// Moves the gap to logical position i.
void move_gap(GapList* l, int i)
{
    // Items before the gap sit at the front of the array and the rest at its very end. With
    // capacity 8, count 5 and gap 2, items 2 to 4 occupy slots 5 to 7.
    const int free_slots = l->capacity - l->count;
    if (i < l->gap) {
        // Items i..gap-1 move to the back part.
        std::memmove(l->items + i + free_slots, l->items + i,
                     static_cast<std::size_t>(l->gap - i) * sizeof(void*));
    } else if (i > l->gap) {
        // Items gap..i-1 move from the back part to the front.
        std::memmove(l->items + l->gap, l->items + l->gap + free_slots,
                     static_cast<std::size_t>(i - l->gap) * sizeof(void*));
    }
    l->gap = i;
}

}  // namespace

void GapListInit(GapList* list, int n)
{
    list->count = 0;
    list->gap = 0;
    if (n <= 0) {
        list->items = nullptr;
        list->capacity = 0;
        return;
    }
    int cap = 0;
    list->items = static_cast<void**>(AllocLadderArray(n, sizeof(void*), &cap));
    std::memset(list->items, 0, static_cast<std::size_t>(cap) * sizeof(void*));
    list->capacity = cap;
}

void GapListFree(GapList* list)
{
    FsmMemFree(list->items);
    list->items = nullptr;
    list->capacity = list->count = list->gap = 0;
}

void GapListClear(GapList* list)
{
    list->count = 0;
    list->gap = 0;
}

void* GapListGet(const GapList* list, int i)
{
    // Items behind the gap are shifted by the number of free slots: with capacity 8, count 5 and
    // gap 2, item 3 is in slot 6. The index is not checked.
    return i < list->gap ? list->items[i] : list->items[i + list->capacity - list->count];
}

void* GapListInsert(GapList* list, int i, void* p)
{
    if (list->count >= list->capacity) {
        int cap = 0;
        auto** grown = static_cast<void**>(AllocLadderArray(list->count + 1, sizeof(void*), &cap));
        // The items behind the gap go to the end of the larger array, so the gap grows in place
        // and its position stays valid.
        const int tail = list->count - list->gap;
        if (list->items != nullptr) {
            std::memcpy(grown, list->items, static_cast<std::size_t>(list->gap) * sizeof(void*));
            std::memcpy(grown + cap - tail, list->items + list->capacity - tail,
                        static_cast<std::size_t>(tail) * sizeof(void*));
        }
        FsmMemFree(list->items);
        list->items = grown;
        list->capacity = cap;
    }
    // p is returned even when the index is out of range and nothing is stored.
    if (i < 0 || i > list->count)
        return p;
    move_gap(list, i);
    list->items[i] = p;
    list->count += 1;
    list->gap = i + 1;
    return p;
}

void GapListRemove(GapList* list, int i)
{
    if (i < 0 || i >= list->count)
        return;
    // With the gap right behind item i, lowering the count and the gap by one swallows its slot.
    // The item itself is not freed.
    move_gap(list, i + 1);
    list->count -= 1;
    list->gap = i;
}

void GapListClose(GapList* list) { move_gap(list, list->count); }

void GapListSort(GapList* list, int (*cmp)(const void* a, const void* b))
{
    if (list->count < 2)
        return;
    // Taking out the last item and adding it again moves the gap to the end, so the items lie in
    // one run from slot 0, as the sort needs.
    void* last = GapListGet(list, list->count - 1);
    GapListRemove(list, list->count - 1);
    GapListInsert(list, list->count, last);
    // The previous comparison is put back afterwards, so a comparison may itself sort or search
    // another list.
    auto* saved = g_item_cmp;
    g_item_cmp = cmp;
    FsmQSort(list->items, static_cast<std::size_t>(list->count), sizeof(void*), sort_trampoline);
    g_item_cmp = saved;
}

int GapListSearch(GapList* list, int (*cmp)(const void* key, const void* item), const void* key)
{
    // The binary search needs one unbroken run, already ordered in line with cmp.
    GapListClose(list);
    auto* saved = g_item_cmp;
    g_item_cmp = cmp;
    const void* found =
        FsmBSearch(key, list->items, static_cast<std::size_t>(list->count), sizeof(void*), search_trampoline);
    g_item_cmp = saved;
    if (found == nullptr)
        return -1;
    // With the gap at the end, the slot number equals the logical index.
    return static_cast<int>(static_cast<void* const*>(found) - list->items);
}

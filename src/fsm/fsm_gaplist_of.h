// Gap lists that hold small records by value (selection, highlight and identifier
// lists): the layout and gap movement of GapList, with records in place of pointers.
//
// When full, an insertion copies every record into a new AllocLadder array for
// count + 1 records so that the gap lands at the insertion position.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fsm/fsm_list.h"

template <typename T>
struct GapListOf {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved bytewise");
    T* items = nullptr;    // the array
    int32_t capacity = 0;  // array size in records
    int32_t count = 0;     // records in use
    int32_t gap = 0;       // logical position of the gap, 0..count
};

namespace fsm_gaplist_detail {

template <typename T>
void move_gap(GapListOf<T>* l, int i)
{
    const int free_slots = l->capacity - l->count;
    if (i < l->gap)
        std::memmove(static_cast<void*>(l->items + i + free_slots), l->items + i,
                     static_cast<std::size_t>(l->gap - i) * sizeof(T));
    else if (i > l->gap)
        std::memmove(static_cast<void*>(l->items + l->gap), l->items + l->gap + free_slots,
                     static_cast<std::size_t>(i - l->gap) * sizeof(T));
    l->gap = i;
}

}  // namespace fsm_gaplist_detail

/// n <= 0: no array; otherwise the ladder capacity for n records, cleared.
template <typename T>
void GapListOfInit(GapListOf<T>* l, int n)
{
    *l = GapListOf<T>{};
    if (n <= 0)
        return;
    int cap = 0;
    l->items = static_cast<T*>(AllocLadderArray(n, sizeof(T), &cap));
    std::memset(static_cast<void*>(l->items), 0, static_cast<std::size_t>(cap) * sizeof(T));
    l->capacity = cap;
}

template <typename T>
void GapListOfFree(GapListOf<T>* l)
{
    FsmMemFree(l->items);
    *l = GapListOf<T>{};
}

template <typename T>
void GapListOfClear(GapListOf<T>* l)
{
    l->count = 0;
    l->gap = 0;
}

/// The record at logical index i (0 <= i < count; not checked).
template <typename T>
T& GapListOfGet(GapListOf<T>* l, int i)
{
    return i < l->gap ? l->items[i] : l->items[i + l->capacity - l->count];
}

/// Inserts a copy of rec at i (0..count; other indexes insert nothing).
template <typename T>
void GapListOfInsert(GapListOf<T>* l, int i, const T& rec)
{
    if (i < 0 || i > l->count)
        return;
    if (l->count >= l->capacity) {
        int cap = 0;
        T* grown = static_cast<T*>(AllocLadderArray(l->count + 1, sizeof(T), &cap));
        // Copy in logical order, leaving the gap at i.
        const int tail = l->count - i;
        for (int k = 0; k < i; ++k)
            grown[k] = GapListOfGet(l, k);
        for (int k = 0; k < tail; ++k)
            grown[cap - tail + k] = GapListOfGet(l, i + k);
        FsmMemFree(l->items);
        l->items = grown;
        l->capacity = cap;
        l->gap = i;
    } else {
        fsm_gaplist_detail::move_gap(l, i);
    }
    l->items[i] = rec;
    l->count += 1;
    l->gap = i + 1;
}

/// Removes the record at i (0..count-1; other indexes do nothing).
template <typename T>
void GapListOfRemove(GapListOf<T>* l, int i)
{
    if (i < 0 || i >= l->count)
        return;
    fsm_gaplist_detail::move_gap(l, i + 1);
    l->count -= 1;
    l->gap = i;
}

/// Moves the gap to the end so that the records lie at 0..count-1.
template <typename T>
void GapListOfClose(GapListOf<T>* l)
{
    fsm_gaplist_detail::move_gap(l, l->count);
}

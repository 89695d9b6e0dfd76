// Ordered pointer list with a movable gap: cheap insertion and removal near the last
// position touched.
//
// Logical items 0..gap-1 sit at the front of the array, items gap..count-1 at its end;
// the free positions lie between. Capacities come from the AllocLadder.
#pragma once

#include <cstdint>

struct GapList {
    void** items;      // the array
    int32_t capacity;  // array size in items
    int32_t count;     // items in use
    int32_t gap;       // logical position of the gap, 0..count
};

/// n <= 0: no array, capacity 0; otherwise the ladder capacity for n items, cleared.
void GapListInit(GapList* list, int n);
/// Releases the array.
void GapListFree(GapList* list);
/// Empties the list and keeps the array.
void GapListClear(GapList* list);
/// The item at logical index i (0 <= i < count; not checked).
void* GapListGet(const GapList* list, int i);
/// Inserts p at i (0..count; other indexes insert nothing) and leaves the gap after it.
void* GapListInsert(GapList* list, int i, void* p);
/// Removes the item at i (0..count-1; other indexes do nothing).
void GapListRemove(GapList* list, int i);
/// Moves the gap to the end so that the items lie at 0..count-1.
void GapListClose(GapList* list);
/// Sorts the items with FsmQSort; cmp receives two stored items.
void GapListSort(GapList* list, int (*cmp)(const void* a, const void* b));
/// Binary search of the sorted items; cmp receives the key and a stored item. Returns
/// the index found or -1.
int GapListSearch(GapList* list, int (*cmp)(const void* key, const void* item), const void* key);

// Singly linked list cells of the log library (data word and next link).
#pragma once

struct ZvxAllocator;

struct ZvxListCell {
    void* data;
    ZvxListCell* next;
};

/// A new cell after `tail` (or a one-cell list when tail is NULL), taken from the
/// allocator; returns it, or NULL when the allocator gives nothing.
ZvxListCell* zvxListAppend(ZvxListCell* tail, void* data, const ZvxAllocator* alloc);
/// Makes data the first element while the head cell stays the head: the head takes the
/// new data and a new second cell takes the old head's contents. Returns the head.
ZvxListCell* zvxListPush(ZvxListCell* head, void* data, const ZvxAllocator* alloc);
/// Removes `cell`: a cell with a successor takes over the successor's contents and the
/// successor is freed; the last cell is unlinked and freed; the only cell is freed and
/// NULL returned. Returns the head.
ZvxListCell* zvxListRemove(ZvxListCell* head, ZvxListCell* cell, void (*freeCell)(void*));
/// The cell before `cell`; NULL for the head or when absent.
ZvxListCell* zvxListFindPrev(ZvxListCell* head, ZvxListCell* cell);
/// Frees every cell, and each data word first when dataFree is given.
void zvxListFreeAll(ZvxListCell* head, void (*cellFree)(void*), void (*dataFree)(void*));
/// Reverses the list in place; returns the new head.
ZvxListCell* zvxListReverse(ZvxListCell* head);
/// First cell whose record's name equals the key record's name. Records start with a
/// name text pointer.
ZvxListCell* zvxListFindByName(ZvxListCell* head, const void* key);

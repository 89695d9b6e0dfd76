// The widget's memory blocks, size ladders and the growable one-block List.
//
// The ladders and the List block sequence fix how much memory is asked for and so how
// far a table grows before it moves; the layout's output order follows from them.
// Every allocation here ends the process when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

/// Uncleared block of n bytes; aborts when memory runs out.
void* FsmMemAlloc(std::size_t n);
/// Block of n bytes cleared to zero; aborts when memory runs out.
void* FsmMemCalloc(std::size_t n);
/// Resizes p (allocates when p is null); aborts when memory runs out.
void* FsmMemRealloc(void* p, std::size_t n);
/// Releases p; null is ignored.
void FsmMemFree(void* p);
/// The object constructors' allocator: cleared, at least one byte.
void* FsmObjAlloc(std::size_t n);

/// Byte sizes 2^(k+6) - 16, k = 0..20.
inline constexpr int alloc_ladder_entries = 21;
extern const uint32_t AllocLadder[alloc_ladder_entries];
/// Bucket counts of StrHash (24 entries).
inline constexpr int str_hash_size_entries = 24;
extern const uint32_t StrHashSizes[str_hash_size_entries];

/// Capacity in items of the ladder array for n items of s bytes: L / s for the first
/// entry L with n × s < L, or n at or above the last entry.
int AllocLadderCount(int n, int s);
/// Uncleared array of that capacity; the capacity goes to *capacity.
void* AllocLadderArray(int n, int s, int* capacity);
/// First StrHashSizes entry at least n (the last when n is larger).
uint32_t StrHashSizeFor(uint32_t n);
/// First entry of the 28-entry ladder at least n; 0 beyond its last entry.
uint32_t FsmHashSize(uint32_t n);

/// Header of a List block; the items follow it, packed.
struct ListBlock {
    int32_t capacity;  // items the block can hold
    int32_t count;     // items in use
};
/// A list is its block, or null while never allocated.
using List = ListBlock*;

/// Largest item area a list may have, in bytes.
inline constexpr uint64_t list_max_bytes = 536870895;

/// Address of item i of a list of itemSize-byte items.
inline void* ListItem(List list, int i, int itemSize)
{
    return reinterpret_cast<char*>(list + 1) + static_cast<std::size_t>(i) * itemSize;
}
/// Items in use; 0 for a null list.
inline int ListCount(List list) { return list != nullptr ? list->count : 0; }
/// The pointer items of a pointer list.
inline void** ListPtrs(List list) { return reinterpret_cast<void**>(list + 1); }

/// Makes room for n items; raises the error trap ("ListAlloc(%dx%u): List is too
/// large.") when n × itemSize would exceed list_max_bytes, leaving the list unchanged.
List ListAlloc(List* list, int n, int itemSize);
/// Size in bytes of the block that ListAlloc gives for n items (block sequence
/// 32, 48, 64, 96, 128 ... less 8).
std::size_t ListBlockBytes(int n, int itemSize);
/// Appends one pointer item.
void ListAppend(List* list, void* item);
/// Inserts a copy of item at index; INT_MAX or an index past count appends.
void ListInsert(List* list, int index, const void* item, int itemSize);
/// Removes the item at index; an index at or past count does nothing.
void ListDelete(List list, int index, int itemSize);
/// A new list with the same items (a null list gives an empty allocated one).
List ListCopy(List list, int itemSize);
/// First index of a pointer item, or -1.
int ListIndexOf(List list, const void* item);
/// Releases the list and sets it to null.
void ListFree(List* list);

// The archive map: which channel logs each archive number, for files with several data
// channels. The reader fills it from the map channel; the writer keeps one of the same
// kind and walks it when it writes the pairs.
//
// The map is ordered by archive number (red-black tree) and keeps the pairs in the order
// they were entered (an insertion list that reports drain). Only pairs with both numbers
// above 0 are entered; the first pair entered for an archive number wins. Its memory
// comes from the log library's general pool.
//
// "Owner" is the address of the owner record's map field (ZvxFile::archiveMap, the
// writer file's archiveMap): the map is made there on first use.
#pragma once

#include <cstdint>

struct ZvxArchiveMap;
struct Tcl_DString;

using ZvxArchiveMapFn = void (*)(int32_t archiveNumber, int32_t channel, void* data);

/// A new empty map, or NULL when memory runs out.
ZvxArchiveMap* zvxArchiveMapCreate();
/// The owner's map, made on first use; NULL for a NULL owner (or no memory).
ZvxArchiveMap* zvxArchiveMapGet(void** owner);
/// Enters (archive number, channel) unless a number is 0 or below or the archive number is
/// already mapped; then calls callback (when given) with the pair and data.
void zvxArchiveMapInsert(void** owner, int32_t archiveNumber, int32_t channel, ZvxArchiveMapFn callback,
                         void* data);
/// The channel of an archive number; -1 for a NULL owner, a number of 0 or below, or an
/// unmapped number.
int32_t zvxArchiveMapLookup(void** owner, int32_t archiveNumber);
/// 1 when the number is above 0 and mapped to a channel above 0, else 0.
int zvxArchiveMapContains(void** owner, int32_t archiveNumber);
/// Calls fn for each pair in ascending archive-number order.
void zvxArchiveMapForEach(void** owner, ZvxArchiveMapFn fn, void* data);
/// Appends to text the pairs still in the insertion list and the number reported (at most
/// 1,000), then one {archive number, channel} element per reported pair, taken off the
/// front of the insertion list (they stay in the map). Returns the number reported.
int zvxArchiveMapReport(void** owner, Tcl_DString* text);
/// Pairs in the map.
int32_t zvxArchiveMapCount(void** owner);
/// Frees a map and its pairs (NULL is ignored).
void zvxArchiveMapDestroy(ZvxArchiveMap* map);
/// Orders a key (pointer to an archive number) against a pair: 1, 0 or -1.
int32_t zvxArchiveMapCompare(const void* key, const void* pair);

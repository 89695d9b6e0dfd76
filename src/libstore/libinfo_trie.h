// The per-library property intern structure: a hash array mapped trie over a 32-bit
// string hash, 32-way nodes storing only their present slots, six levels of five hash
// bits and collision lists below.
//
// Empty slots are never removed and nodes never shrink; everything goes with the trie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libstore/libinfo_types.h"

/// The hash of a key: h = h * 33 + byte (bytes signed), code text then value text.
uint32_t libinfoHashBytes(uint32_t hash, const char* bytes, size_t length);
/// Empty trie: full root, counters 0.
void libinfoTrieInit(LibTrie* trie, LibTrieCompareFn compare, LibTrieHashFn hash, LibTrieAllocFn alloc,
                     LibTrieFreeFn free);
/// The address of the slot that holds, or is to hold, the item equal to key; creates
/// nodes, slots and cells on the way.
void** libinfoTrieSlot(LibTrie* trie, const LibKey* key, uint32_t hash);
/// Takes the item out (no-op when absent).
void libinfoTrieRemove(LibTrie* trie, const void* item);
/// Calls fn for every stored item.
void libinfoTrieWalk(LibTrie* trie, void (*fn)(void* item, void* data), void* data);
void libinfoTrieForEach(LibTrie* trie, void (*fn)(void* item, void* data), void* data);
/// Calls itemFn for every item and cellFn for every collision cell; frees the nodes.
void libinfoTrieDestroy(LibTrie* trie, void (*cellFn)(LibTrieCell* cell), void (*itemFn)(void* item));
void libinfoTrieFree(LibTrie* trie, void (*cellFn)(LibTrieCell* cell), void (*itemFn)(void* item));
/// Prints the statistics on stderr when HASHTRIE_DUMPSTATS is set.
void libinfoTrieStats(const LibTrie* trie, const char* directory);
/// Forgets the HASHTRIE_DUMPSTATS switch (read again at the next query).
void libinfoTrieStatsReset();

/// Interning: the shared property for (code, value), its count raised, made when new.
LibProperty* libinfoInternProperty(LibTrie* trie, int code, const char* value);
LibProperty* libinfoInternIntProperty(LibTrie* trie, int code, int64_t value);
LibProperty* libinfoInternKey(LibTrie* trie, const LibKey* key, uint32_t hash);
/// True when the pair is interned.
bool libinfoHasProperty(LibTrie* trie, int code, const char* value);
/// A new property with count 1 (kind and key length from the text).
LibProperty* libinfoNewProperty(const LibKey* key, uint32_t hash);
/// Raise / lower the count; at zero the property leaves the trie and is freed.
void libinfoRetainProperty(LibProperty* property);
void libinfoReleaseProperty(LibTrie* trie, LibProperty* property);

/// The library callbacks.
bool libinfoKeyCompare(const void* item, const LibKey* key, uint32_t hash);
uint32_t libinfoPropertyHash(const void* item);
/// Sets up a key; a missing code or value text is internal error 191 (false).
bool libinfoKeyInit(LibKey* key, const char* code, const char* value);
int libinfoPopCount(uint32_t bits);

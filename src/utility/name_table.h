// The process-wide table of interned texts: every distinct text is stored once, so
// equal texts are the same pointer.
//
// Entries come from a bump arena of cleared 128 KiB chunks and are never freed; 2^b
// buckets chosen by the top b bits of the text's CRC-32C, b = 12 at first and + 2 (up
// to 24) when a new text finds twice as many entries as buckets. One thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// One interned text. The text sits at a fixed distance from the entry's start.
struct NameEntry {
    NameEntry* next;  ///< next entry of the chain
    void* user;       ///< for callers (cleared)
    uint32_t hash;    ///< CRC-32C string hash of the text
    uint32_t spare;   ///< for callers (cleared)
    void* extra;      ///< for callers (cleared)
    char text[];      ///< the text and its NUL
};

/// The entry holding text; a new one when there was none.
NameEntry* nameIntern(const char* text);
/// The interned text equal to text, or NULL; never adds.
const char* nameLookup(const char* text);
/// Formats (or copies and upper-cases, or lower-cases as an identifier) into a scratch
/// text, then interns or looks it up; the interned text (NULL from nameLookupUpper when
/// absent).
const char* nameInternFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* nameInternUpper(const char* text);
const char* nameLookupUpper(const char* text);
const char* nameInternLower(const char* text);

/// The number of predefined names: ".*", ";" and 54 system task and function names.
inline constexpr int kNamePredefinedCount = 56;
/// Interns the predefined names into their slots, skipping slots already filled.
void nameInternPredefined();
/// The text of predefined slot i (NULL before nameInternPredefined or out of range).
const char* namePredefined(int i);

/// A block of size (rounded up to 16) from the arena, cleared.
void* nameArenaAlloc(size_t size);
/// A cleared block from the common allocator whose address is rounded up to alignment
/// (a power of two); size + alignment - 1 bytes are asked for. Never freed.
void* nameAlignedAlloc(size_t size, size_t alignment);

/// Entries interned so far.
uint64_t nameCount();
/// Current bucket count (0 before the first use).
uint64_t nameBucketCount();
/// Releases the table, its arena and the predefined slots, for tests.
void nameTableReset();

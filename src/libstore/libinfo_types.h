// The records of a library's information file: library, design unit, interned property,
// property list cell, and the per-library intern trie.
//
// Every record lives in the "libinfo pool". A property exists once per library for
// each (code, value) pair and is shared by reference count among the lists that hold it.
#pragma once

#include <cstddef>
#include <cstdint>

struct RBtree;
struct LibInfo;

/// Value kinds of a property, from the first characters of its record.
inline constexpr int LIBINFO_KIND_INT = 0;
inline constexpr int LIBINFO_KIND_STRING = 1;
inline constexpr int LIBINFO_KIND_PRIMARY = 2;      ///< iprop_primary
inline constexpr int LIBINFO_KIND_SECONDARY = 3;    ///< iprop_secondary
inline constexpr int LIBINFO_KIND_ERRANT_DU = 4;    ///< iprop_errant_du
inline constexpr int LIBINFO_KIND_ERRANT_PROP = 5;  ///< iprop_errant_prop

/// An interned property: made only by the intern calls, never copied.
struct LibProperty {
    uint16_t code;      ///< property code
    uint8_t kind;       ///< value kind (LIBINFO_KIND_*)
    uint8_t keyLength;  ///< characters of the encoded code at the start of text
    uint32_t hash;      ///< hash of the whole text
    int32_t refCount;   ///< list cells and raw-record links holding it
    uint32_t refIndex;  ///< 1-based definition number during one write, else 0
    uint32_t length;    ///< characters of text
    char text[1];       ///< the record line without its end, NUL-terminated (inline)
};

/// One cell of a property list.
struct LibPropertyCell {
    LibPropertyCell* next;
    LibProperty* property;
};

/// Collision cell of the trie's last level.
struct LibTrieCell {
    LibTrieCell* next;
    void* item;  ///< NULL: a reusable cell
};

/// A trie node below the root: the present slots in ascending digit order.
struct LibTrieNode {
    uint32_t present;  ///< bit b: the slot of digit b exists
    uint32_t sub;      ///< bit b: that slot holds a node (or, at the last level, a list)
    void* slots[1];    ///< popcount(present) used, room rounded up to 4
};

/// Lookup key of the trie.
struct LibKey {
    const char* code;      ///< the encoded code
    const char* value;     ///< the value text
    uint32_t codeLength;   ///< characters of code
    uint32_t valueLength;  ///< characters of value
};

using LibTrieCompareFn = bool (*)(const void* item, const LibKey* key, uint32_t hash);
using LibTrieHashFn = uint32_t (*)(const void* item);
using LibTrieAllocFn = void* (*)(size_t size);
using LibTrieFreeFn = void (*)(void* block);

/// The intern structure: a 32-way hash array mapped trie with a full root.
struct LibTrie {
    uint32_t rootPresent;  ///< all 32 bits, never changed
    uint32_t rootSub;      ///< bit b: root slot b holds a node
    void* root[32];
    LibTrieCompareFn compare;
    LibTrieHashFn hash;
    LibTrieAllocFn alloc;
    LibTrieFreeFn free;
    uint32_t lookups;
    uint32_t unique;
    uint32_t lists;
    uint32_t cells;
    uint32_t splits;
    uint32_t slotWords;
};

/// One design unit.
struct LibUnit {
    LibUnit* primary;         ///< NULL for a primary
    LibUnit* firstSecondary;  ///< primaries only
    LibUnit* next;            ///< next primary of the library / next secondary
    LibUnit* nextHomonym;     ///< next primary registered under an equal name
    LibInfo* library;
    char* name;        ///< into raw->text, or an own pool copy
    LibProperty* raw;  ///< the unit record read from the file, or NULL
    LibPropertyCell* properties;
    intptr_t word1, word2, word3;  ///< client words
    intptr_t flag1, flag2;         ///< client flags (exclusive)
    int32_t instance;              ///< 0, or the number of an instance copy
    int32_t kind;                  ///< kind character: below 128, or 161..254
    uint8_t fromFile;              ///< 1 for units read from the file
    uint8_t byte1, byte2, byte3;   ///< client bytes
};

/// State bits of a library record.
inline constexpr uint32_t LIBINFO_STATE_READ = 1;
inline constexpr uint32_t LIBINFO_STATE_LOADED = 2;
inline constexpr uint32_t LIBINFO_STATE_WRITABLE = 4;
inline constexpr uint32_t LIBINFO_STATE_MODIFIED = 8;
inline constexpr uint32_t LIBINFO_STATE_SESSION = 16;

/// One library's information.
struct LibInfo {
    char* directory;              ///< as given (pool copy)
    char* infoPath;               ///< absolute path of _info / _quillet; the cache key
    LibPropertyCell* properties;  ///< library-wide properties
    LibTrie trie;                 ///< owns every property of the library
    RBtree* unitTree;             ///< primaries by name
    RBtree* spiceTree;            ///< primaries of kind '~'
    LibUnit* firstPrimary;        ///< every primary, file order
    int32_t maxNameLength;        ///< LIB_MAX_NAME_LEN, 255
    int32_t format;               ///< LIB_FORMAT, 4
    int32_t libType;              ///< LIB_TYPE, 0
    int32_t builtin;
    int32_t quillet;
    uint32_t state;     ///< LIBINFO_STATE_* bits
    int32_t session;    ///< -2 unknown, -1 none, else the session number
    int32_t cacheKind;  ///< the cache that holds the record, -1 none
};

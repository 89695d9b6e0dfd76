// Per-test counts: one 32-bit count per test and cover item, kept in temporary segment
// files (the store) while a database is built, and read back block by block from the
// per-test data section of a database file. A cover item's per-test slot (its test-data
// word) holds the 64-bit store position of its record; position 0 means none (the store
// begins with the marker word 7, which also tells the reader the byte order).
//
// The file layer copies the store into a written file (covrexi_store_flush_window,
// covrexi_store_size, covrexi_store_read) and loads file blocks through its
// covrexi_load_file_block slot.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coverage/covrex.h"

struct covrexScope;
/// The byte size of the write window.
inline constexpr int64_t COVREX_STORE_WINDOW = 0xa00000;
/// Segments are closed for appending beyond this many bytes.
inline constexpr int64_t COVREX_STORE_SEGMENT_LIMIT = 0x40000000;

/// One temporary file of the store.
struct covrexStoreSegment {
    FILE* file;
    char* name;
    int64_t base;    ///< store position of its first byte
    int64_t length;  ///< bytes written
    covrexStoreSegment* older;
    covrexStoreSegment* newer;
};

/// The per-test state of a handle (db->perTest).
struct covrexPerTest {
    int32_t limit;  ///< N: counts per record; 0 = none kept
    covrexStoreSegment* newest;
    int32_t* templ;   ///< N words of -1 (heap, released with the handle)
    uint8_t* window;  ///< COVREX_STORE_WINDOW bytes, or NULL before first use
    int64_t windowStart;
    int64_t windowValid;
    struct Block {
        int64_t number;  ///< 0 = empty entry
        int32_t age;
        void* data;
        int64_t length;
    } cache[10];
    uint8_t cacheMade;
    int64_t blockSize;
    int8_t swap;  ///< -1 undetermined, 0 native, 1 reversed
    uint8_t hasData;
    double testplanCoverage;
    double testplanWeight;
    /// Where the cached blocks come from: NULL is the database's own file
    /// (covrexi_load_file_block); a test may hand the handle blocks of its own layout.
    int (*blockSource)(covrexT db, int64_t block, void** slot, int64_t* length);
};

/// The handle's per-test state (made on first use), or NULL for an invalid handle.
covrexPerTest* covrexi_per_test(covrexT db);
/// N, or -1 for an invalid handle.
int covrexi_num_tests_limit(covrexT db);
/// The per-test slot of item coverindex of scope (mode 1: NULL scope = the current
/// item's); NULL when no such item exists. The word holds a 64-bit position.
void** covrexi_per_test_slot(covrexT db, covrexScope* scope, int coverindex);

// --- the store ---
covrexStoreSegment* covrexi_store_new_segment(covrexT db);
int covrexi_store_append(covrexT db, const void* bytes, int64_t n);
int64_t covrexi_store_new_record(covrexT db, int32_t testIndex, int32_t count);
int covrexi_store_put(covrexT db, int64_t position, int32_t testIndex, int32_t count);
int32_t covrexi_store_get(covrexT db, int64_t position, int32_t testIndex);
covrexStoreSegment* covrexi_store_find(covrexT db, int64_t position);
int64_t covrexi_store_read(covrexT db, int64_t position, void* buffer, int64_t n, int spill);
int covrexi_store_load_window(covrexT db, int64_t position);
int covrexi_store_flush_window(covrexT db);
/// Bytes in the store (0 when there is none).
int64_t covrexi_store_size(covrexT db);
/// Closes and deletes the segment files; the store is gone (the window too).
void covrexi_store_release(covrexT db);
/// Block n (from 1) of the file's per-test data section through the 10-entry cache;
/// *length (may be NULL) gets its length. NULL when it cannot be loaded.
void* covrexi_file_block(covrexT db, int64_t n, int64_t* length);
/// The count of test testIndex for cover item coverindex of scope, from the store or from
/// the file's blocks: 1 with *count, 0 when there is none (no record, the test beyond the
/// tests limit, the count -1, an unreadable block).
int covrexi_per_test_count(covrexT db, covrexScope* scope, int coverindex, int32_t testIndex, int32_t* count);
/// 32-bit byte reversal.
uint32_t covrexi_swap32(uint32_t v);

/// Tests: the segment limit (0 restores COVREX_STORE_SEGMENT_LIMIT).
void covrexi_set_store_segment_limit(int64_t bytes);

/// Releases the per-test template record (session pool) of a handle being freed.
void covrexi_per_test_template_free(covrexT db);
/// 1 when the database has per-test data that still lies only in its own file.
int covrexi_per_test_data_only_in_file(covrexT db);

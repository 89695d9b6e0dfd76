// Database memory: every record of a coverage database is carved from the database's
// pool ("COVREX pool", kind 19) and released with it. A record the database no longer
// needs goes on a free list of exactly its size and is handed out again to the next
// request of that size; blocks are never split, merged or returned to the pool.
#pragma once

#include <cstddef>

#include "coverage/covrex.h"

/// The pool's name and kind.
inline constexpr const char* COVREX_POOL_NAME = "COVREX pool";
inline constexpr int COVREX_POOL_KIND = 19;
/// Byte that fills a released block behind its link word.
inline constexpr unsigned char COVREX_FREE_FILLER = 0x33;

/// A cleared block: from the free list of exactly size bytes when it holds one, else
/// from the database pool.
void* covrexi_alloc(covrexT db, size_t size);
/// Puts a block of size bytes on the database's free lists. A block too small to hold
/// the link (under the size of a pointer) is not kept: it stays in the pool, idle.
void covrexi_free_sized(covrexT db, void* block, size_t size);
/// The free-list half of covrexi_alloc: a cleared block, or NULL.
void* covrexi_take_free_block(covrexT db, size_t size);
/// Pool copy of text; NULL gives NULL.
char* covrexi_strdup(covrexT db, const char* text);
/// Ordered-index node hooks: covrexi_alloc on the current database / nothing. Indexes of
/// a database are made with these, after making the database current.
void* covrexi_tree_alloc(size_t size);
void covrexi_tree_free_noop(void* block);
/// Bytes that n consecutive NUL-terminated texts occupy, terminators included (n <= 0: 0).
size_t covrexi_string_list_size(const char* texts, int n);
/// Releases the size index of the free lists (the blocks stay in the pool).
void covrexi_free_lists_destroy(covrexT db);

/// Size compare of the free-list index (signed).
int covrexi_compare_size(const void* key, const void* entry);

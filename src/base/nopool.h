// General-purpose heap for memory that belongs to no pool.
//
// Most modules allocate through these four hooks instead of the runtime library so that
// memory debugging and allocation counting can be switched on in one place. Blocks from
// nopool_malloc are always cleared; a failed allocation is reported (out of memory,
// exit status 9) and, when the report does not end the process, gives NULL.
#pragma once

#include <cstddef>

/// Returns a cleared block of size bytes, or NULL after a reported failure.
void* nopool_malloc(size_t size);
/// Resizes block (NULL: a new block); old contents kept, new bytes not cleared.
/// NULL after a reported failure (the old block then stays valid).
void* nopool_realloc(void* block, size_t size);
/// Releases a block from nopool_malloc/nopool_realloc/nopool_strdup; NULL is allowed.
void nopool_free(void* block);
/// Returns a copy of text (with its NUL) from nopool_malloc; NULL for a NULL text.
char* nopool_strdup(const char* text);

// Allocation hooks of the waveform log library, as the type library uses them.
//
// The log library sits above the type library, so the three calls live here with
// replaceable hooks: the log library (or a test) installs its own allocator with
// zvxSetAllocHooks; until then the no-pool heap serves. Blocks are always cleared.
#pragma once

#include <cstddef>

using zvx_alloc_fn = void* (*)(size_t size);
using zvx_strdup_fn = char* (*)(const char* text);
using zvx_free_fn = void (*)(void* block);
using zvx_realloc_fn = void* (*)(void* block, size_t size);

/// A cleared block of size bytes; NULL for size 0 (or after a reported failure).
void* zvxAlloc(size_t size);
/// A new copy of text through the string-copy hook; NULL for NULL.
char* zvxStrdup(const char* text);
/// Resizes a block keeping its contents; a NULL block allocates like zvxAlloc (NULL for
/// size 0); otherwise the reallocate hook's result (grown bytes are not cleared).
void* zvxRealloc(void* block, size_t size);
/// Releases a block through the free hook; NULL is ignored.
void zvxFree(void* block);
/// Installs hooks; a NULL argument restores that hook's default.
void zvxSetAllocHooks(zvx_alloc_fn alloc, zvx_strdup_fn strdup_fn, zvx_free_fn free_fn);
/// True while the default hooks (the no-pool heap) serve allocation and freeing.
bool zvxAllocHooksDefault();
/// Installs the reallocate hook (NULL restores the default); whoever installs allocate and
/// free hooks installs the matching reallocate hook with it.
void zvxSetReallocHook(zvx_realloc_fn realloc_fn);

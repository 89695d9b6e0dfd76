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

/// A cleared block of size bytes; NULL for size 0 (or after a reported failure).
void* zvxAlloc(size_t size);
/// A new copy of text through the string-copy hook; NULL for NULL.
char* zvxStrdup(const char* text);
/// Releases a block through the free hook; NULL is ignored.
void zvxFree(void* block);
/// Installs hooks; a NULL argument restores that hook's default.
void zvxSetAllocHooks(zvx_alloc_fn alloc, zvx_strdup_fn strdup_fn, zvx_free_fn free_fn);

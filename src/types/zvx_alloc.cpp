// Default allocation hooks of the waveform log library (the no-pool heap).
#include "types/zvx_alloc.h"

#include "base/nopool.h"

#include <cstring>

namespace {
// Routes allocation, copying, resizing and freeing through four replaceable function pointers
// shared by the whole process. Blocks do not record which hook made them, so hooks should be
// changed while no block from the previous ones is still in use.
zvx_alloc_fn g_alloc = nopool_malloc;
zvx_strdup_fn g_strdup = nopool_strdup;
zvx_free_fn g_free = nopool_free;
zvx_realloc_fn g_realloc = nopool_realloc;
}  // namespace

void* zvxAlloc(size_t size)
{
    if (size == 0)
        return nullptr;
    void* block = g_alloc(size);
    // An installed hook need not clear; callers rely on cleared blocks.
    if (block && g_alloc != nopool_malloc)
        std::memset(block, 0, size);
    return block;
}

char* zvxStrdup(const char* text) { return text ? g_strdup(text) : nullptr; }

void* zvxRealloc(void* block, size_t size)
{
    if (!block)
        return zvxAlloc(size);
    return g_realloc(block, size);
}

void zvxFree(void* block)
{
    if (block)
        g_free(block);
}

// The reallocate hook is left as it is; zvxSetReallocHook changes it separately.
void zvxSetAllocHooks(zvx_alloc_fn alloc, zvx_strdup_fn strdup_fn, zvx_free_fn free_fn)
{
    g_alloc = alloc ? alloc : nopool_malloc;
    g_strdup = strdup_fn ? strdup_fn : nopool_strdup;
    g_free = free_fn ? free_fn : nopool_free;
}

// The copy and reallocate hooks are not compared, so replacing just those still gives true.
bool zvxAllocHooksDefault() { return g_alloc == nopool_malloc && g_free == nopool_free; }

void zvxSetReallocHook(zvx_realloc_fn realloc_fn) { g_realloc = realloc_fn ? realloc_fn : nopool_realloc; }

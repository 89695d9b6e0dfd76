// Default bodies of the no-pool hooks: plain calloc/realloc/free.
#include "base/nopool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc_fail.h"

void* nopool_malloc(size_t size)
{
    void* block = calloc(size, 1);
    if (block == nullptr && size != 0)
        report_alloc_failure(size);
    return block;
}

void* nopool_realloc(void* block, size_t size)
{
    void* moved = realloc(block, size);
    if (moved == nullptr && size != 0)
        report_alloc_failure(size);
    return moved;
}

void nopool_free(void* block)
{
    free(block);
}

char* nopool_strdup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(nopool_malloc(n));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

// What the B+ tree and the compact containers made on its descriptor share: the rules
// of the descriptor's keys and element records, and the allocation through the hooks
// (bptree_set_hooks). Not for callers of the containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bptree.h"

namespace bptree_detail {

/// Blocks through the hooks, each reported to the hooks' observers. The default hooks end
/// the program when memory runs out, so results are used untested.
void* mem_alloc(size_t size, int category = BPTREE_MEM_TREE);
void* mem_zalloc(size_t size, int category = BPTREE_MEM_TREE);
void* mem_realloc(void* block, size_t size, int category = BPTREE_MEM_TREE);
void mem_free(void* block, int category = BPTREE_MEM_TREE);

inline size_t elem_stride(const bptree_desc* d)
{
    size_t s = d->elem_size < 8 ? 8 : static_cast<size_t>(d->elem_size);
    return (s + 7) & ~size_t{7};
}

inline bool var_keys(const bptree_desc* d) { return d->key_size <= 0; }

inline int32_t given_len(const bptree_desc* d, const void* key, int32_t length)
{
    if (!var_keys(d))
        return d->key_size;
    if (length > 0)
        return length;
    return static_cast<int32_t>(std::strlen(static_cast<const char*>(key)) + 1);
}

inline void store_key(const bptree_desc* d, uint8_t* dst, const void* src, int32_t len, bool hook)
{
    if (hook && d->key_copy) {
        std::memset(dst, 0, static_cast<size_t>(len));
        d->key_copy(dst, src, d->user);
    } else {
        std::memcpy(dst, src, static_cast<size_t>(len));
    }
}

inline void destroy_desc_with(bptree_desc* d)
{
    if (d && d->owned)
        bptree_desc_release(d);
}

}  // namespace bptree_detail

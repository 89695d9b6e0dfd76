// Bump-carved stretches for the symbol loader's small records and the trigger arena.
#include "zvx/reader/zvx_slab.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/nopool.h"
#include "platform/anon_map.h"
#include "platform/file_map.h"
#include "types/zvx_alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define ZVX_SLAB_ASAN 1
#endif

namespace {

constexpr size_t kStretchBytes = size_t{2} << 20;
constexpr size_t kAlign = 16;  // of the head; pieces take 8 or 16
constexpr size_t kUnit = 8;

// The head of a stretch, at its first byte; pieces follow it.
struct Stretch {
    size_t used;       // bytes carved, head included
    size_t highWater;  // bytes ever carved: below it memory may hold old pieces
    int64_t live;      // pieces not given back
};
constexpr size_t kHeadBytes = (sizeof(Stretch) + kAlign - 1) & ~(kAlign - 1);

struct SlabState {
    std::vector<uintptr_t> bases;  // every stretch held, ascending
    Stretch* current = nullptr;    // the stretch pieces are carved from
    bool enabled = true;
};

// Never destroyed: records may be freed by destructors that run at exit.
SlabState& state()
{
    static SlabState* s = new SlabState;
    return *s;
}

Stretch* stretchOf(const void* p)
{
    return reinterpret_cast<Stretch*>(reinterpret_cast<uintptr_t>(p) & ~(kStretchBytes - 1));
}

[[maybe_unused]] void poison(void* p, size_t n)
{
#if ZVX_SLAB_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(void* p, size_t n)
{
#if ZVX_SLAB_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

Stretch* makeStretch()
{
    // Aligned to its size, so that a piece finds its stretch by masking its address.
    void* raw = plat_map_anon_aligned(kStretchBytes, kStretchBytes);
    if (!raw)
        return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(raw);
    auto* s = static_cast<Stretch*>(raw);
    SlabState& st = state();
    // Large pages where the system has them: one fault for the whole stretch (a hint only).
    plat_madvise(s, kStretchBytes, PlatAdvice::hugepage);
    s->used = kHeadBytes;
    s->highWater = kHeadBytes;
    s->live = 0;
    st.bases.insert(std::upper_bound(st.bases.begin(), st.bases.end(), base), base);
#if ZVX_SLAB_ASAN
    // Records here point at heap blocks (names, arrays): the leak checker must see them.
    __lsan_register_root_region(s, kStretchBytes);
    poison(reinterpret_cast<char*>(s) + kHeadBytes, kStretchBytes - kHeadBytes);
#endif
    return s;
}

void releaseStretch(Stretch* s)
{
    SlabState& st = state();
    const auto base = reinterpret_cast<uintptr_t>(s);
    auto it = std::lower_bound(st.bases.begin(), st.bases.end(), base);
    if (it != st.bases.end() && *it == base)
        st.bases.erase(it);
    if (st.current == s)
        st.current = nullptr;
#if ZVX_SLAB_ASAN
    unpoison(s, kStretchBytes);
    __lsan_unregister_root_region(s, kStretchBytes);
#endif
    plat_munmap(s, kStretchBytes);
}

}  // namespace

void* zvxSlabAlloc(size_t size, size_t align)
{
    SlabState& st = state();
    if (!st.enabled || size == 0 || size > zvxSlabLargest)
        return nullptr;
    if (!zvxAllocHooksDefault() || PoolMemDebugEnabled())
        return nullptr;
    align = align > kUnit ? kAlign : kUnit;
    const size_t bytes = (size + kUnit - 1) & ~(kUnit - 1);
    Stretch* s = st.current;
    size_t at = s ? (s->used + align - 1) & ~(align - 1) : 0;
    if (!s || at + bytes > kStretchBytes) {
        Stretch* fresh = makeStretch();
        if (!fresh)
            return nullptr;
        if (s && s->live == 0)
            releaseStretch(s);
        st.current = s = fresh;
        at = s->used;
    }
    char* p = reinterpret_cast<char*>(s) + at;
    unpoison(p, bytes);
    // Memory above the high-water mark is as the system gave it: zero.
    if (at < s->highWater)
        std::memset(p, 0, std::min(bytes, s->highWater - at));
    s->used = at + bytes;
    if (s->used > s->highWater)
        s->highWater = s->used;
    ++s->live;
    return p;
}

bool zvxSlabOwns(const void* p)
{
    if (!p)
        return false;
    const SlabState& st = state();
    if (st.bases.empty())
        return false;
    const auto base = reinterpret_cast<uintptr_t>(stretchOf(p));
    return std::binary_search(st.bases.begin(), st.bases.end(), base);
}

void zvxSlabFree(void* p, size_t size)
{
    if (!p)
        return;
    Stretch* s = stretchOf(p);
#if ZVX_SLAB_ASAN
    // Freed pieces hold no pointers the leak checker could take for live ones.
    if (size) {
        std::memset(p, 0, size);
        poison(p, (size + kUnit - 1) & ~(kUnit - 1));
    }
#else
    (void)size;
#endif
    if (--s->live > 0)
        return;
    SlabState& st = state();
    if (s != st.current) {
        releaseStretch(s);
        return;
    }
    // The stretch being carved starts again from its head.
    s->used = kHeadBytes;
}

char* zvxSlabStrdup(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(zvxSlabAlloc(n));
    if (!copy)
        return zvxStrdup(text);
    std::memcpy(copy, text, n);
    return copy;
}

void zvxSlabFreeText(char* text)
{
    if (zvxSlabOwns(text))
        zvxSlabFree(text, std::strlen(text) + 1);
    else
        zvxFree(text);
}

void zvxSlabSetEnabled(bool on) { state().enabled = on; }

void zvxSlabReset()
{
    SlabState& st = state();
    st.enabled = true;
    if (st.current && st.current->live == 0)
        releaseStretch(st.current);
    st.current = nullptr;
}

int zvxSlabStretchCount() { return static_cast<int>(state().bases.size()); }

// Heap-backed pool implementation: every record is a heap block of its own with a
// header, kept on the pool's doubly linked list so that reset and destroy free them
// all. Chosen with QZT_POOLMEM_IMPLEMENTATION=ALTERNATE.
//
// Header of an allocation: eight pointer-sized words (64 bytes): a zero word, the next
// older allocation, the next newer one, the total size, and four words with all bits
// set. total = request + 64 rounded up to 16, so 1 to 16 bytes take 80 (usable 16) and
// 17 bytes take 96 (usable 32).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "base/pool_impl.h"

namespace {

// Each request becomes one calloc block whose header sits directly before the bytes the caller
// gets, so header_of can step back from a block to its size and links. heap_alloc pushes new
// blocks at the head of the pool's list, heap_free unlinks one, and heap_reset walks the list.
// Reports and totals are computed by walking that same list. The list, inUse and total_mem have to
// change together, and sizes count the header as well as the payload. The rest of the program
// reaches these functions through PoolHeapImpl, whose traced entries call the hooks recorded by
// HeapPoolAttachHooks.
struct HeapHeader {
    uintptr_t zero;
    HeapHeader* next;  // older
    HeapHeader* prev;  // newer
    size_t total;
    uintptr_t guard[4];
};
// The payload starts right after the header, so a 64-byte header keeps the 16-byte alignment of
// the block; usable sizes are also computed as total minus this size.
static_assert(sizeof(HeapHeader) == 64);

// Requests above kLargest are refused before any rounding, so adding the header and 15 to the size
// cannot wrap around.
constexpr size_t kHeader = sizeof(HeapHeader);
constexpr size_t kLargest = size_t{1} << 60;

uint64_t g_serial = 0;
// These hold the addresses of the listener's hook variables, not the hooks themselves; null means
// nothing is attached.
PoolAllocHookFn* g_alloc_hook = nullptr;
PoolFreeHookFn* g_free_hook = nullptr;
PoolDestroyHookFn* g_destroy_hook = nullptr;
dstr g_report;
bool g_report_ready = false;

// The record's blocks field is borrowed as the list head. Here it points at a HeapHeader, so it
// must never be followed as a PoolBlock.
HeapHeader* head(Pool p) { return reinterpret_cast<HeapHeader*>(p->blocks); }
void set_head(Pool p, HeapHeader* h) { p->blocks = reinterpret_cast<PoolBlock*>(h); }
HeapHeader* header_of(void* block)
{
    return reinterpret_cast<HeapHeader*>(static_cast<char*>(block) - kHeader);
}

Pool heap_create(const char* name, int /*flags*/, int kind)
{
    auto* r = static_cast<PoolRecord*>(PoolCheckAlloc(calloc(1, sizeof(PoolRecord)), sizeof(PoolRecord)));
    if (!r)
        return nullptr;
    // The record came zeroed, so the list starts empty and the counters at 0. Serials start at 1
    // and advance only when a record was obtained.
    r->serial = ++g_serial;
    snprintf(r->name, sizeof r->name, "%s", name ? name : "");
    r->kind = kind;
    return r;
}

void heap_reset(Pool p)
{
    if (!PoolIsReal(p))
        return;
    HeapHeader* h = head(p);
    // The list is detached first, and each next link is read before its block is freed. The record
    // itself survives, so the pool can be used again.
    set_head(p, nullptr);
    while (h) {
        HeapHeader* next = h->next;
        total_mem -= h->total;
        free(h);
        h = next;
    }
    p->inUse = 0;
    p->nofree = 0;
}

void heap_destroy(Pool* handle)
{
    if (!handle || !PoolIsReal(*handle))
        return;
    // Blocks go before the record, because the list head lives in the record.
    heap_reset(*handle);
    free(*handle);
    *handle = nullptr;
}

void heap_trim(Pool) {}

void* heap_alloc(Pool p, size_t n)
{
    if (n == 0 || !PoolIsReal(p))
        return nullptr;
    if (n > kLargest) {
        PoolCheckAlloc(nullptr, n);
        return nullptr;
    }
    // For 100 bytes: 100 + 64 + 15 = 179, rounded down to 176, which leaves 112 usable bytes.
    size_t total = (n + kHeader + 15) / 16 * 16;
    auto* h = static_cast<HeapHeader*>(PoolCheckAlloc(calloc(1, total), total));
    if (!h)
        return nullptr;
    h->total = total;
    for (auto& g : h->guard)
        g = UINTPTR_MAX;
    // The new block becomes the newest; its own prev stays null from calloc, which is how
    // heap_free recognises the head of the list.
    h->next = head(p);
    if (h->next)
        h->next->prev = h;
    set_head(p, h);
    p->inUse += total;
    total_mem += total;
    return h + 1;
}

void* heap_alloc_zeroed(Pool p, size_t n)
{
    // heap_alloc already returns zeroed memory, so this entry differs only in adding the block's
    // total to nofree.
    void* b = heap_alloc(p, n);
    if (b)
        p->nofree += header_of(b)->total;
    return b;
}

void* heap_alloc_copy(Pool p, size_t n, size_t copyLength, const void* source)
{
    // Bytes past the copied part are already zero, and the copy is cut to n so a longer source
    // cannot overrun the request.
    void* b = heap_alloc(p, n);
    if (b && source && copyLength)
        memcpy(b, source, copyLength < n ? copyLength : n);
    return b;
}

void heap_free(Pool p, void* block)
{
    if (!block || !PoolIsReal(p))
        return;
    HeapHeader* h = header_of(block);
    // A null prev marks the newest block, so the pool's head must move to the next older one.
    if (h->prev)
        h->prev->next = h->next;
    else
        set_head(p, h->next);
    if (h->next)
        h->next->prev = h->prev;
    p->inUse -= h->total;
    total_mem -= h->total;
    free(h);
}

void* heap_realloc(Pool p, void* block, size_t n)
{
    if (n == 0) {
        heap_free(p, block);
        return nullptr;
    }
    if (!block)
        return heap_alloc(p, n);
    // Growth within the rounding slack stays in place: a 17-byte block has 32 usable bytes, so 30
    // returns the same pointer while 33 moves to a new block.
    size_t usable = header_of(block)->total - kHeader;
    if (n <= usable)
        return block;
    // The old block is freed only after the copy, so on failure it stays valid and owned by the
    // caller. Copying all usable bytes fits, since n is larger here.
    void* q = heap_alloc(p, n);
    if (!q)
        return nullptr;
    memcpy(q, block, usable);
    heap_free(p, block);
    return q;
}

char* heap_strdup(Pool p, const char* text)
{
    if (!text)
        return nullptr;
    // The terminator is counted, so an empty string still gets a block of its own.
    size_t n = strlen(text) + 1;
    auto* c = static_cast<char*>(heap_alloc(p, n));
    if (c)
        memcpy(c, text, n);
    return c;
}

char* heap_strdup_zeroed(Pool p, const char* text)
{
    char* c = heap_strdup(p, text);
    if (c)
        p->nofree += header_of(c)->total;
    return c;
}

uint64_t pool_total(Pool p, uint64_t* count)
{
    uint64_t sum = 0, n = 0;
    for (HeapHeader* h = head(p); h; h = h->next) {
        sum += h->total;
        ++n;
    }
    if (count)
        *count = n;
    return sum;
}

uint64_t heap_query(Pool p, void* block, int what)
{
    // An all-ones handle is turned away along with unreal pools. Kind 0 sums the list, 1 gives
    // nofree, and 2 and 3 both give the block's usable size, which is the rounded capacity and not
    // the requested length.
    if (!PoolIsReal(p) || reinterpret_cast<uintptr_t>(p) == UINTPTR_MAX || what < 0 || what > 3)
        return 0;
    if (what == 0)
        return pool_total(p, nullptr);
    if (what == 1)
        return p->nofree;
    return block ? header_of(block)->total - kHeader : 0;
}

void heap_summary(Pool p, uint64_t* held, uint64_t* available)
{
    if (held)
        *held = PoolIsReal(p) ? pool_total(p, nullptr) : 0;
    // Freed blocks go straight back to the heap, so there is never spare memory to report, nor
    // anything for heap_trim to release.
    if (available)
        *available = 0;
}

double percent(uint64_t part, uint64_t whole)
{
    return whole ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

void heap_report(Pool p, int verbose, const char** text)
{
    // One buffer serves all reports: it is set up on first use and cleared afterwards, so text
    // handed out earlier does not outlast the next call.
    if (!g_report_ready) {
        dstrInit(&g_report);
        g_report_ready = true;
    } else {
        dstrClear(&g_report);
    }
    if (PoolIsReal(p)) {
        uint64_t count = 0;
        uint64_t total = pool_total(p, &count);
        const char* n = p->name;
        auto lu = [](uint64_t v) { return static_cast<unsigned long>(v); };
        if (verbose)
            dstrAppendPrintf(&g_report, "%17s: id %p\n", n, static_cast<void*>(p));
        dstrAppend(&g_report, "Compiled with PURIFY_MEM\n");
        dstrAppendPrintf(&g_report, "%17s: total pool   = %14lu bytes (%6.2f%% of total_mem)\n", n, lu(total),
                         percent(total, total_mem));
        dstrAppendPrintf(&g_report, "%17s: total alloc  = %14lu bytes (%6.2f%% of total_mem)\n", n, 0ul,
                         percent(0, total_mem));
        if (count > 0 && verbose)
            dstrAppendPrintf(&g_report, "%17s: alloc        = %14lu bytes (%6.2f%% of alloc)\n", n, 0ul,
                             percent(0, total));
        if (count > 0)
            dstrAppendPrintf(&g_report, "%17s: %10lu blocks          = %14lu bytes (%6.2f%% of pool)\n", n,
                             lu(count), lu(total), 100.0);
        if (verbose && p->inUse)
            dstrAppendPrintf(&g_report, "%17s: in use       = %14lu bytes (%6.2f%% of pool)\n", n,
                             lu(p->inUse), percent(p->inUse, total));
        if (verbose && p->nofree)
            dstrAppendPrintf(&g_report, "%17s: nofree alloc = %14lu bytes (%6.2f%% of pool)\n", n,
                             lu(p->nofree), percent(p->nofree, total));
    }
    if (text)
        *text = dstrValue(&g_report);
}

// The recorded address is read through on each call, so a listener can change or clear its hook
// variable without attaching again.
struct HeapHooks {
    static PoolAllocHookFn alloc() { return g_alloc_hook ? *g_alloc_hook : nullptr; }
    static PoolFreeHookFn free() { return g_free_hook ? *g_free_hook : nullptr; }
    static PoolDestroyHookFn destroy() { return g_destroy_hook ? *g_destroy_hook : nullptr; }
};

}  // namespace

// Entries are positional and must follow the member order of PoolImplTable. heap_realloc fills
// both the plain and the zeroed resize slot, and the three null slots are blockMap, reserveAt and
// releaseAll, which callers must test before use.
const PoolImplTable PoolHeapImpl = {
    heap_create,
    heap_destroy,
    heap_reset,
    heap_alloc,
    heap_alloc_zeroed,
    heap_alloc_copy,
    heap_realloc,
    heap_realloc,
    heap_strdup,
    heap_strdup_zeroed,
    heap_free,
    heap_query,
    heap_report,
    heap_summary,
    heap_trim,
    nullptr,
    nullptr,
    nullptr,
    PoolTraced<PoolHeapImpl, HeapHooks>::destroy,
    PoolTraced<PoolHeapImpl, HeapHooks>::reset,
    PoolTraced<PoolHeapImpl, HeapHooks>::alloc,
    PoolTraced<PoolHeapImpl, HeapHooks>::allocZeroed,
    PoolTraced<PoolHeapImpl, HeapHooks>::allocCopy,
    PoolTraced<PoolHeapImpl, HeapHooks>::realloc,
    PoolTraced<PoolHeapImpl, HeapHooks>::reallocZeroed,
    PoolTraced<PoolHeapImpl, HeapHooks>::strdup,
    PoolTraced<PoolHeapImpl, HeapHooks>::strdupZeroed,
    PoolTraced<PoolHeapImpl, HeapHooks>::free,
};

int HeapPoolAttachHooks(const char*, uint64_t*, PoolAllocHookFn* allocHook, PoolFreeHookFn* freeHook,
                        PoolDestroyHookFn* destroyHook)
{
    // The first listener with a non-null allocation-hook address wins; later calls change nothing
    // and still return 0.
    if (!g_alloc_hook) {
        g_alloc_hook = allocHook;
        g_free_hook = freeHook;
        g_destroy_hook = destroyHook;
    }
    return 0;
}

// Existing pools and the report buffer are left alone; only serial numbering and the hook
// addresses start over.
void PoolHeapResetForTests()
{
    g_serial = 0;
    g_alloc_hook = nullptr;
    g_free_hook = nullptr;
    g_destroy_hook = nullptr;
}

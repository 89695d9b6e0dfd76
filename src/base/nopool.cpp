// Default bodies of the no-pool hooks, with the optional memory debugging.
#include "base/nopool.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc_fail.h"
#include "base/report.h"
#include "base/transcript.h"
#include "platform/env.h"

namespace {

enum class Switch { undecided, off, on };

// The decision has to hold for as long as blocks are alive: a block made with a header must be
// released through MemDebugUnwrap, and one made without has no header to check.
Switch g_switch = Switch::undecided;
bool g_folder = false;  // no part of this system turns it on

int64_t g_total = 0;
int64_t g_folder_total = 0;
int64_t g_idl_folder = 0;

int64_t g_malloc_calls = 0;
int64_t g_malloc_bytes = 0;
int64_t g_free_calls = 0;
int64_t g_realloc_calls = 0;
int64_t g_realloc_bytes = 0;

bool debugging()
{
    if (g_switch == Switch::undecided) {
        const char* v = plat_env_get("QZT_ENABLE_MEMORY_DEBUG");
        g_switch = (v && *v) ? Switch::on : Switch::off;
    }
    return g_switch == Switch::on;
}

// Takes the whole allocation size, header included, so that it cancels exactly what MemDebugWrap
// added.
void count_out(uint64_t size)
{
    g_total -= static_cast<int64_t>(size);
    if (g_folder)
        g_folder_total -= static_cast<int64_t>(size);
}

// The raw start of a debugged block, or NULL when its header is not ours. The header
// is read only; nothing is changed.
MemDebugHeader* header_of(void* block)
{
    // The header sits directly before the caller's block, so stepping back 16 bytes reaches both
    // the magic number and the raw start.
    auto* h = reinterpret_cast<MemDebugHeader*>(static_cast<char*>(block) - kMemDebugHeaderSize);
    return h->magic == kMemDebugMagic ? h : nullptr;
}

void report_bad_pointer() { report_failure(5, 0, 9, "NULL or invalid pointer detected\n"); }

}  // namespace

int PoolMemDebugEnabled() { return debugging() ? 1 : 0; }

void* MemDebugWrap(void* raw, size_t size)
{
    auto* h = static_cast<MemDebugHeader*>(raw);
    h->magic = kMemDebugMagic;
    h->size = size;
    g_total += static_cast<int64_t>(size);
    if (g_folder)
        g_folder_total += static_cast<int64_t>(size);
    return static_cast<char*>(raw) + kMemDebugHeaderSize;
}

// The size is read before the fill because the fill starts at the header and overwrites the magic
// number and the size as well. Only fill == 1 writes; with any other value the header stays
// intact. The memory itself is not released here; the caller does that with the returned raw
// start.
void* MemDebugUnwrap(void* block, int fill)
{
    MemDebugHeader* h = block ? header_of(block) : nullptr;
    if (!h) {
        report_bad_pointer();
        return nullptr;  // the true start is unknown: the caller must not release anything
    }
    const uint64_t size = h->size;
    count_out(size);
    if (fill == 1)
        memset(h, kMemDebugFill, size);
    return h;
}

void* nopool_malloc(size_t size)
{
    const bool dbg = debugging();
    if (dbg) {
        // Without this test the addition below could wrap round to a tiny size, and the caller
        // would get far less memory than it asked for.
        if (size > SIZE_MAX - kMemDebugHeaderSize) {
            report_alloc_failure(size);
            return nullptr;
        }
        size += kMemDebugHeaderSize;
    }
    void* block = calloc(size, 1);
    // calloc may return NULL for a size of 0, which is not a failure and is not reported.
    if (block == nullptr && size != 0) {
        report_alloc_failure(size);
        return nullptr;
    }
    if (dbg && block)
        block = MemDebugWrap(block, size);
    // Only successful calls get this far. With debugging on, the bytes counted include the header,
    // so a 10-byte request adds 26.
    ++g_malloc_calls;
    g_malloc_bytes += static_cast<int64_t>(size);
    return block;
}

// With debugging on, the caller's pointer is first turned back into the raw start, since realloc
// accepts only that. The header is then written again at the possibly moved address with the new
// size.
void* nopool_realloc(void* block, size_t size)
{
    const bool dbg = debugging();
    void* raw = block;
    uint64_t old_size = 0;
    if (dbg) {
        if (block) {
            MemDebugHeader* h = header_of(block);
            if (!h) {
                report_bad_pointer();
                return nullptr;  // not ours: resizing it would corrupt the heap
            }
            // The old size must be saved now: after a successful realloc the old header may no
            // longer exist.
            old_size = h->size;
            raw = h;
        }
        if (size > SIZE_MAX - kMemDebugHeaderSize) {
            report_alloc_failure(size);
            return nullptr;
        }
        size += kMemDebugHeaderSize;
    }
    // Counted before the attempt, so resizes that fail are included, unlike in nopool_malloc.
    ++g_realloc_calls;
    g_realloc_bytes += static_cast<int64_t>(size);
    void* moved = realloc(raw, size);
    if (moved == nullptr && size != 0) {
        report_alloc_failure(size);
        return nullptr;  // the old block is untouched and still counted
    }
    if (dbg && moved) {
        // The old size goes out and MemDebugWrap adds the new one. Growing a 10-byte block to 20
        // takes off 26 and adds 36, a net change of 10.
        if (block)
            count_out(old_size);
        return MemDebugWrap(moved, size);
    }
    return moved;
}

void nopool_free(void* block)
{
    void* raw = block;
    // NULL skips the header check, so it is not reported as a bad pointer, though it still counts
    // as a free call.
    if (block && debugging()) {
        raw = MemDebugUnwrap(block, 1);
        if (!raw)
            return;
    }
    ++g_free_calls;
    free(raw);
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

int64_t NoPoolTotal() { return g_total; }

int64_t NoPoolFolder() { return g_folder_total; }

int64_t IdlPoolFolder() { return g_idl_folder; }

void IdlPoolFolderAdd(int64_t bytes)
{
    if (g_folder)
        g_idl_folder += bytes;
}

void NoPoolReclaimStats()
{
    msgTranscriptPrintf(
        "DEBUG MEMORY RECLAIM: malloc (num = %ld, size = %ld), free (num = %ld), "
        "realloc (num = %ld, size = %ld)\n",
        static_cast<long>(g_malloc_calls), static_cast<long>(g_malloc_bytes), static_cast<long>(g_free_calls),
        static_cast<long>(g_realloc_calls), static_cast<long>(g_realloc_bytes));
}

// The folder switch keeps its value. The next query reads the environment variable again, which
// may change whether blocks carry headers.
void NoPoolResetForTests()
{
    g_switch = Switch::undecided;
    g_total = g_folder_total = g_idl_folder = 0;
    g_malloc_calls = g_malloc_bytes = g_free_calls = g_realloc_calls = g_realloc_bytes = 0;
}

char** NoPoolStrArrayDup(int count, char* const* texts)
{
    if (count < 0)
        return nullptr;
    // The array gets no terminating NULL entry, and a NULL text is copied as NULL, so the caller
    // must keep count to walk or free the copy.
    auto** copy = static_cast<char**>(nopool_malloc(sizeof(char*) * static_cast<size_t>(count)));
    if (!copy)
        return nullptr;
    for (int i = 0; i < count; ++i)
        copy[i] = nopool_strdup(texts[i]);
    return copy;
}

void NoPoolStrArrayFree(int count, char** texts)
{
    if (!texts)
        return;
    // The texts go first because the loop still reads their pointers from the array. NULL entries
    // are allowed.
    for (int i = 0; i < count; ++i)
        nopool_free(texts[i]);
    nopool_free(texts);
}

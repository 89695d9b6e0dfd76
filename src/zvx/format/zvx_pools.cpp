// The log pools, their trace and the allocator records.
#include "zvx/format/zvx_pools.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zvx/format/zvx_debug_log.h"

namespace {

// Serves allocations from four pools and can log the traced calls to a stream. All state sits in
// one process-wide record reached through st(): the pool handles, the trace settings and the two
// thread hooks. An allocation creates its pool on first use, while free and resize of an existing
// block use the stored handle directly, so a block must go back to the pool it came from. The
// allocator records wrap the same entries behind function pointers, so other code can choose a
// pool at run time.
struct PoolState {
    Pool general = nullptr;
    Pool receiver = nullptr;
    Pool archive = nullptr;
    Pool nofree = nullptr;
    int traceLevel = 0;
    FILE* traceStream = nullptr;  // NULL means standard error
    FILE* ownedStream = nullptr;  // a trace file this module opened
    int (*hookFirst)() = nullptr;
    int (*hookSecond)() = nullptr;
};

PoolState& st()
{
    static PoolState s;
    return s;
}

FILE* traceOut()
{
    FILE* f = st().traceStream;
    return f ? f : stderr;
}

// Takes the slot's address so that the new handle is stored and later calls reuse it. A slot that
// is still null after a failed creation is tried again on the next call.
Pool ensure(Pool* slot, const char* name)
{
    if (!*slot)
        *slot = PoolCreate(name, ZVX_POOL_KIND);
    return *slot;
}

// Each format passed here must consume a signed size, a string and an int, in that order, since
// the compiler's check is switched off for this call.
void traceAlloc(const char* fmt, size_t size, const char* source, int line)
{
    if (st().traceLevel == 0)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fprintf(traceOut(), fmt, static_cast<ssize_t>(size), source ? source : "", line);
#pragma GCC diagnostic pop
}

// Every allocation made through the general record shows this same fixed source and line in the
// trace, not its real caller.
void* generalAlloc(size_t size) { return zvxiMalloc(size, "src/common/zvxAlloc", 213); }

void generalFree(void* block) { zvxiFree(block, "src/common/zvxAlloc", 214); }

void* receiverAlloc(size_t size) { return zvxrMallocNt(size); }

void receiverFree(void* block) { zvxrFreeNt(block); }

void* nullAlloc(size_t) { return nullptr; }

void nullFree(void*) {}

const ZvxAllocator kGeneral{1, generalAlloc, generalFree};
const ZvxAllocator kReceiver{1, receiverAlloc, receiverFree};
// Its free does nothing, so a buffer borrowed from elsewhere can pass through the normal release
// path without being released.
const ZvxAllocator kNull{0, nullAlloc, nullFree};

}  // namespace

void* zvxiMalloc(size_t size, const char* source, int line)
{
    traceAlloc("zvxiMalloc %8zd %35s %6d\n", size, source, line);
    return PoolAlloc(ensure(&st().general, "zvx pool"), size);
}

void* zvxiRealloc(void* block, size_t size)
{
    if (!block)
        return PoolAlloc(ensure(&st().general, "zvx pool"), size);
    // A non-null block implies that an earlier allocation created the pool, so ensure is not
    // needed. Resizing writes no trace line.
    return PoolRealloc(st().general, block, size);
}

void zvxiFree(void* block, const char* source, int line)
{
    // The trace line comes before the null test, so freeing NULL is logged too.
    if (st().traceLevel)
        std::fprintf(traceOut(), "zvxiFree(0x%" PRIxPTR ") from %s: %d\n", reinterpret_cast<uintptr_t>(block),
                     source ? source : "", line);
    if (block)
        PoolFree(st().general, block);
}

char* zvxiStrdup(const char* text)
{
    if (!text)
        return nullptr;
    // The extra byte holds the terminator: "abc" takes 4 bytes. The copy is released with
    // zvxiFree.
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(zvxiMalloc(n, "src/common/zvxAlloc", 0));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void* zvxrMalloc(size_t size, const char* source, int line)
{
    traceAlloc("zvxrMalloc %8zd %35s %5d\n", size, source, line);
    return zvxrMallocNt(size);
}

void* zvxrRealloc(void* block, size_t size) { return zvxrReallocNt(block, size); }

// Source and line are ignored; receiver frees leave no trace line even when tracing is on.
void zvxrFree(void* block, const char*, int) { zvxrFreeNt(block); }

void* zvxrMallocNt(size_t size) { return PoolAlloc(ensure(&st().receiver, "zvxr pool"), size); }

void* zvxrReallocNt(void* block, size_t size)
{
    if (!block)
        return zvxrMallocNt(size);
    return PoolRealloc(st().receiver, block, size);
}

void zvxrFreeNt(void* block)
{
    if (block)
        PoolFree(st().receiver, block);
}

void* zvxaMalloc(size_t size, const char* source, int line)
{
    traceAlloc("zvxaMalloc %8zd %35s %5d\n", size, source, line);
    return PoolAlloc(ensure(&st().archive, "zvxa pool"), size);
}

void* zvxaRealloc(void* block, size_t size)
{
    if (!block)
        return PoolAlloc(ensure(&st().archive, "zvxa pool"), size);
    return PoolRealloc(st().archive, block, size);
}

void zvxaFree(void* block, const char*, int)
{
    if (block)
        PoolFree(st().archive, block);
}

void* zvxpMalloc(size_t size, const char* source, int line)
{
    traceAlloc("zvxpMalloc %8zd %35s %6d\n", size, source, line);
    return zvxpMallocNt(size);
}

void* zvxpMallocNt(size_t size) { return PoolAlloc(ensure(&st().nofree, "zvxr nofree pool"), size); }

// These getters do not create a pool, so a handle stays null until the first allocation from it.
Pool zvxiPoolGeneral() { return st().general; }
Pool zvxiPoolReceiver() { return st().receiver; }
Pool zvxiPoolArchive() { return st().archive; }
Pool zvxiPoolNofree() { return st().nofree; }

void zvxiTraceMemoryInit()
{
    PoolState& s = st();
    // Only a file opened here is closed; a stream given to zvxiSetTrace stays its caller's.
    // traceStream may point to the same file, so it is cleared before anything can write to it
    // again.
    if (s.ownedStream) {
        std::fclose(s.ownedStream);
        s.ownedStream = nullptr;
    }
    s.traceStream = nullptr;
    const char* level = std::getenv("QZT_ZVX_TRACE_MEMORY");
    s.traceLevel = 0;
    if (level) {
        // An empty value gives 1, "3" gives 3, and "0" or text without leading digits gives 0,
        // which turns tracing off.
        s.traceLevel = *level ? static_cast<int>(std::strtol(level, nullptr, 10)) : 1;
        if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
            zvxiLogMessage("QZT_ZVX_TRACE_MEMORY: Setting trace to %d\n", s.traceLevel);
    }
    const char* file = std::getenv("QZT_ZVX_TRACE_MEMORY_FILE");
    if (file) {
        if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
            zvxiLogMessage("QZT_ZVX_TRACE_MEMORY_FILE: Setting trace file to %s\n", file);
        // Mode "w" empties the file, so each run of this function with the same name starts the
        // trace afresh.
        FILE* f = std::fopen(file, "w");
        if (f) {
            s.ownedStream = f;
            s.traceStream = f;
        } else {
            zvxiLogMessage("failed to open QZT_ZVX_TRACE_MEMORY_FILE %s, using stderr\n", file);
        }
    }
}

int zvxiTraceLevel() { return st().traceLevel; }

FILE* zvxiTraceStream() { return traceOut(); }

// ownedStream is left alone, so a trace file opened earlier stays open until the next
// zvxiTraceMemoryInit closes it.
void zvxiSetTrace(int level, FILE* stream)
{
    st().traceLevel = level;
    st().traceStream = stream;
}

const ZvxAllocator* zvxDynGeneralAllocator() { return &kGeneral; }
const ZvxAllocator* zvxDynReceiverAllocator() { return &kReceiver; }
const ZvxAllocator* zvxDynNullAllocator() { return &kNull; }

// The answer can change between calls as the hooks' answers change, so keep the returned record
// and free each block through the one that allocated it.
const ZvxAllocator* zvxDynDefaultAllocator()
{
    PoolState& s = st();
    // The second hook is asked first, and the first hook only if that answer is nonzero. Answers
    // of 1 from the second and 0 from the first select the receiver pool; 1 and 1 select the
    // general one.
    if (s.hookFirst && s.hookSecond && s.hookSecond() && !s.hookFirst())
        return &kReceiver;
    return &kGeneral;
}

void zvxDynSetThreadHooks(int (*first)(), int (*second)())
{
    st().hookFirst = first;
    st().hookSecond = second;
}

// The process-wide pool of compression work buffers.
//
// Compressors of different maximum sizes may share the pool, so a buffer is handed out
// only to a compressor it is big enough for, and a destroyed compressor frees only the
// buffers nobody holds: a buffer still in use stays valid until it is released.
#include "zvx/format/zvx_compress.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct WorkBuffer {
    // Zero-filled when made, by calloc: fresh pages from the system are not cleared again.
    std::unique_ptr<unsigned char[], FreeBytes> data;
    size_t size;  // bytes in data
    bool inUse;
};

struct Pool {
    std::mutex lock;
    std::vector<WorkBuffer> buffers;  // front is the head of the list
};

Pool& pool()
{
    static Pool p;
    return p;
}

}  // namespace

unsigned char* zvxCompressBufferAcquire(const ZvxCompressor* comp)
{
    if (!comp)
        return nullptr;
    const size_t need = zvxCompressWorkSize(comp);
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    for (WorkBuffer& b : p.buffers) {
        if (!b.inUse && b.size >= need) {
            b.inUse = true;
            return b.data.get();
        }
    }
    try {
        WorkBuffer b{std::unique_ptr<unsigned char[], FreeBytes>(
                         static_cast<unsigned char*>(std::calloc(need ? need : 1, 1))),
                     need, true};
        if (!b.data)
            return nullptr;
        unsigned char* data = b.data.get();
        p.buffers.insert(p.buffers.begin(), std::move(b));
        return data;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void zvxCompressBufferRelease(unsigned char* buffer)
{
    if (!buffer)
        return;
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    for (WorkBuffer& b : p.buffers) {
        if (b.data.get() == buffer) {
            b.inUse = false;
            return;
        }
    }
}

size_t zvxCompressBufferCount()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.buffers.size();
}

void zvxCompressBuffersReset()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    std::erase_if(p.buffers, [](const WorkBuffer& b) { return !b.inUse; });
}

// The compression worker of a writer file: a full data block is coded on a second thread
// while the writing thread fills the next buffer.
//
// Worker threads (the project's one rule for them):
// - A worker belongs to one object (here a receiver file), is started when that object
//   first needs it and joined on every path that ends the object (close, error, abort,
//   destruction). No detached threads, no thread per block: one long-lived worker with a
//   small bounded hand-off.
// - The worker touches only what is handed to it (buffers) and pure functions (the block
//   coder, with a compressor record of its own). It prints no message, reports no error,
//   touches no process-wide state and calls no allocator that is not thread-safe (the zvx
//   pools and the coder's work-buffer pool are not used from it). Errors are reported by
//   the owning thread at the point where the sequential code would have reported them,
//   with the same text, code and order. Output bytes are identical to the sequential
//   code's.
// - Every mode the fast path does not cover keeps the sequential code. A process-wide
//   switch (zvxiSetBlockWorker, reset by zvxiBlockWorkerReset) turns the worker off, so
//   tests can compare threaded and sequential results on the same inputs; default on.
//
// Here the hand-off is one slot: the writing thread copies the block in, the worker codes
// it, and the writing thread takes the result back in zvxrCompleteBlock, then runs the
// same code the sequential writer runs after the coder (the choice of form, statistics,
// the parcels and every write). Only the coder moves; nothing the file layer keeps is
// touched before the block is completed, and the file layer completes it at every entry
// that writes parcels or reads their state, so the parcels go out in the same order with
// the same bytes and a failed write is reported with the same texts.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/strformat.h"

#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

struct ZvxBlockWorker {
    std::mutex lock;
    std::condition_variable wake;        // the worker: a block is queued, or stop
    std::condition_variable done;        // the writing thread: the block is coded
    std::thread thread;
    ZvxCompressor* comp = nullptr;       // the worker's own record
    std::unique_ptr<unsigned char[]> in;    // the block, copied in
    std::unique_ptr<unsigned char[]> out;   // its coded form
    size_t capacity = 0;                 // bytes of `in`
    // Shared, under `lock`.
    bool queued = false;
    bool coded = false;
    bool stop = false;
    size_t size = 0;
    size_t result = 0;
    // Writing thread only: what the completion needs.
    ZvxWrtChannel* ch = nullptr;
    double* addBuffers = nullptr;
    double* addParcels = nullptr;

    ~ZvxBlockWorker()
    {
        if (thread.joinable()) {
            {
                std::lock_guard g(lock);
                stop = true;
            }
            wake.notify_one();
            thread.join();
        }
        if (comp)
            zvxCompressorDestroy(comp);
    }

    void run()
    {
        std::unique_lock g(lock);
        for (;;) {
            wake.wait(g, [this] { return stop || queued; });
            if (stop)
                return;
            const size_t n = size;
            g.unlock();
            const size_t r = zvxBlockCompress(comp, out.get(), in.get(), n);
            g.lock();
            result = r;
            queued = false;
            coded = true;
            done.notify_one();
        }
    }
};

namespace {

// Blocks shorter than this are coded on the writing thread: the hand-off would cost more
// than it saves.
constexpr int kMinDeferred = 16384;

bool g_enabled = true;

// The receivers with a block at the worker, in the order they were handed over. While any
// is there, every msg_fprintf first completes them (the fence), so that a failed write of
// such a block is reported before any later text, as the sequential writer reports it.
std::vector<ZvxWrtFile*> g_pending;
msg_fprintf_fence_fn g_previousFence = nullptr;
// Set while a block's writes run: the texts of its failure are printed in its place, and
// the blocks handed over after it are not written in the middle of them.
bool g_completing = false;

void completeAll()
{
    if (g_completing)
        return;
    while (!g_pending.empty())
        zvxrCompleteBlock(g_pending.front());
    if (g_previousFence)
        g_previousFence();
}

void markPending(ZvxWrtFile* r)
{
    if (g_pending.empty())
        g_previousFence = msg_fprintf_set_fence(completeAll);
    g_pending.push_back(r);
    r->ps->blockPending = 1;
}

void unmarkPending(ZvxWrtFile* r)
{
    r->ps->blockPending = 0;
    std::erase(g_pending, r);
    if (g_pending.empty())
        msg_fprintf_set_fence(g_previousFence);
}

uint32_t get32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The file's worker, started on first use; NULL when it cannot be (the caller then codes
// the block itself).
ZvxBlockWorker* workerOf(ZvxWrtFile* r)
{
    ZvxParcelState* ps = r->ps;
    if (ps->worker)
        return ps->worker;
    const unsigned char* d = zvxCompressorDescription(ps->comp);
    const uint32_t maxSize = get32(d + 2);
    try {
        auto w = std::make_unique<ZvxBlockWorker>();
        w->comp = zvxCompressorCreate(maxSize, get32(d + 6), get32(d + 10));
        if (!w->comp)
            return nullptr;
        w->capacity = maxSize;
        w->in = std::make_unique<unsigned char[]>(maxSize);
        w->out = std::make_unique<unsigned char[]>(zvxCompressWorkSize(w->comp));
        ZvxBlockWorker* raw = w.get();
        w->thread = std::thread([raw] { raw->run(); });
        ps->worker = w.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ps->worker;
}

// The modes the worker covers: a compressed channel of a plain file with no debug trace or
// parcel dump (an open debug file alone writes nothing here), no no-op level and no timed
// statistics, a block big enough to be worth it.
bool deferrable(ZvxWrtChannel* ch, int size)
{
    ZvxWrtFile* r = ch->file;
    ZvxParcelState* ps = r->ps;
    return g_enabled && ps && ps->comp && (ch->flags & ZVXC_COMPRESS) && ch->recv &&
           r->noOpLevel == 0 && !ps->corrupt && ps->parcelStats < 3 && zvxiDebugMask() == 0 &&
           targets().parcel == -2 && size >= kMinDeferred;
}

double writtenBuffers(const ZvxWrtChannel* ch)
{
    return ch->recv->fillBuffers;
}

double writtenParcels(const ZvxWrtChannel* ch)
{
    return ch->recv->fillParcels;
}

}  // namespace

void zvxrWriteBlockDeferred(ZvxWrtChannel* ch, const unsigned char* bytes, int size,
                            double* addBuffers, double* addParcels)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxBlockWorker* w = deferrable(ch, size) ? workerOf(r) : nullptr;
    if (!w || static_cast<size_t>(size) > w->capacity) {
        const double b0 = ch->recv ? writtenBuffers(ch) : 0;
        const double p0 = ch->recv ? writtenParcels(ch) : 0;
        writeBufferCompress(ch, bytes, size, 1);
        if (addBuffers)
            *addBuffers += (ch->recv ? writtenBuffers(ch) : 0) - b0;
        if (addParcels)
            *addParcels += (ch->recv ? writtenParcels(ch) : 0) - p0;
        return;
    }
    std::memcpy(w->in.get(), bytes, static_cast<size_t>(size));
    // The flag writeBufferToParcels sets: set now, so that code saving and restoring the
    // channel's flags before the block completes keeps it as the sequential writer does.
    if (ch != r->toc)
        ch->flags |= ZVXC_REDEFINE;
    w->ch = ch;
    w->addBuffers = addBuffers;
    w->addParcels = addParcels;
    {
        std::lock_guard g(w->lock);
        w->size = static_cast<size_t>(size);
        w->coded = false;
        w->queued = true;
    }
    w->wake.notify_one();
    markPending(r);
}

void zvxrCompleteBlockSlow(ZvxWrtFile* r)
{
    ZvxParcelState* ps = r->ps;
    ZvxBlockWorker* w = ps->worker;
    // Cleared first: the completion itself enters the parcel layer and may print.
    unmarkPending(r);
    if (!w)
        return;
    size_t n;
    {
        std::unique_lock g(w->lock);
        w->done.wait(g, [w] { return w->coded; });
        w->coded = false;
        n = w->result;
    }
    ZvxWrtChannel* ch = w->ch;
    const int size = static_cast<int>(w->size);
    const double b0 = writtenBuffers(ch);
    const double p0 = writtenParcels(ch);
    const bool outer = !g_completing;
    g_completing = true;
    writeCodedBlock(ch, w->in.get(), size, 1, w->out.get(), n);
    if (outer)
        g_completing = false;
    if (w->addBuffers)
        *w->addBuffers += writtenBuffers(ch) - b0;
    if (w->addParcels)
        *w->addParcels += writtenParcels(ch) - p0;
    w->ch = nullptr;
}

void zvxrBlockWorkerStop(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    zvxrCompleteBlock(r);
    delete r->ps->worker;
    r->ps->worker = nullptr;
}

void zvxiSetBlockWorker(int on)
{
    g_enabled = on != 0;
}

int zvxiBlockWorker()
{
    return g_enabled ? 1 : 0;
}

void zvxiBlockWorkerReset()
{
    g_enabled = true;
}

// The compression worker of a writer file: full blocks are coded on three threads of their
// own while the writing thread fills the next buffer.
//
// Worker threads (the project's one rule for them):
// - A worker belongs to one object (here a receiver file), is started when that object
//   first needs it and joined on every path that ends the object (close, error, abort,
//   destruction). No detached threads, no thread per block: three long-lived coders with a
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
// Here the hand-off is a set of up to kSlots blocks of one file: the writing thread copies
// a block in, the coders take the blocks in hand-over order, each coding one at a time
// with a compressor record of its own, and the writing thread takes
// them back, oldest first, in zvxrCompleteBlock, then runs for each the same code the
// sequential writer runs after the coder (the choice of form, statistics, the parcels and
// every write). Only the coder moves; nothing the file layer keeps is touched before a
// block is completed, and the file layer completes its blocks at every entry that writes
// parcels or reads their state, so the parcels go out in the same order with the same
// bytes and a failed write is reported with the same texts. What a block changes that
// depends only on its uncompressed length (the channel's written-buffer count and sums) is
// counted at the hand-over, where the sequential writer would have counted it.
// A block whose bytes are known before it is handed over may be copied in early and coded
// meanwhile, after any block handed over: a data buffer's before its scan, a checkpoint's
// index data while the blocks before it are written. An early copy that finds every slot
// taken first writes the blocks at the front that are coded already. It stays out of the
// hand-over order until the writer hands the same bytes over, and is dropped otherwise:
// coding has no effect on the file until a block is handed over, and a block's coded
// bytes do not depend on when or after what it was coded. A data buffer's early copy is
// lent instead: the coder that takes it copies the bytes in, and the writing thread makes
// sure one has (or copies them itself) before they change (zvxrSettleLentBlocks).
// A block that no coder has taken when the writing thread needs it is coded there, with
// the file's own compressor (the bytes are the same), rather than waited for.
#include <algorithm>
#include <atomic>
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

namespace {

// Blocks a file may have at the worker at once: those handed over and an early copy.
constexpr int kSlots = 5;
// Coding threads of a file: a block's coding need not wait for the one before it (its
// coded bytes do not depend on which coder made it, nor after what).
constexpr int kCoders = 3;

}  // namespace

struct ZvxBlockWorker {
    enum State : uint8_t { kFree, kWaiting, kCoding, kCoded };
    // The coding priority of an early copy: after every block handed over.
    static constexpr uint64_t kEarly = UINT64_MAX;

    struct Slot {
        std::unique_ptr<unsigned char[]> in;   // the block, copied in
        std::unique_ptr<unsigned char[]> out;  // its coded form
        // Shared, under `lock`.
        size_t size = 0;
        size_t result = 0;  // written by the worker before `state` moves
        State state = kFree;
        // Lent bytes not copied into `in` yet: the coder that takes the block copies them
        // first (and clears this), or the writing thread does before they change.
        const unsigned char* lent = nullptr;
        uint64_t order = kEarly;  // the worker codes the lowest first
        // Writing thread only.
        bool taken = false;           // from the copy in to the write (or drop)
        ZvxWrtChannel* ch = nullptr;  // what the completion needs
        double* addParcels = nullptr;
    };

    // The hand-off's signals are counters bumped under `lock` and waited on outside it:
    // unlike a condition variable's signal, bumping one never waits for a thread woken
    // before to get a processor, which on a busy machine held the writing thread up.
    std::mutex lock;
    std::atomic<uint32_t> wake{0};  // the coders: a block is waiting, or stop
    std::atomic<uint32_t> done{0};  // the writing thread: a block is coded
    std::thread threads[kCoders];
    ZvxCompressor* comps[kCoders] = {};  // each coder's own record
    size_t capacity = 0;                 // bytes of a slot's `in`
    size_t workSize = 0;                 // bytes of a slot's `out`
    Slot slots[kSlots];
    bool stop = false;  // shared, under `lock`
    // Writing thread only.
    int queue[kSlots] = {};  // the slots of the blocks handed over, oldest first
    int head = 0;
    int count = 0;
    uint64_t handed = 0;             // blocks handed over
    uint64_t handedByKind[16] = {};  // blocks handed over, by channel kind
    uint64_t handedEarly = 0;        // blocks handed over as early copies
    // An early copy: a block the writer will hand over once it has been through the
    // write scan, copied in and coded beforehand so that its coding overlaps the scan.
    // It is nobody's block until handed over, and dropped when something else comes.
    int early = -1;
    const ZvxWrtChannel* earlyCh = nullptr;
    const unsigned char* earlyBytes = nullptr;
    int earlySize = 0;

    ~ZvxBlockWorker()
    {
        {
            std::lock_guard g(lock);
            stop = true;
            wake.fetch_add(1);
        }
        wake.notify_all();
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
        for (ZvxCompressor* c : comps)
            if (c)
                zvxCompressorDestroy(c);
    }

    // Under `lock` (g): waits, without it, until `signal` moves on from what it is now.
    static void waitFor(std::unique_lock<std::mutex>& g, std::atomic<uint32_t>& signal)
    {
        const uint32_t seen = signal.load();
        g.unlock();
        signal.wait(seen);
        g.lock();
    }

    // Under `lock` (g): until pred holds, woken as blocks are coded.
    template <typename Pred>
    void waitCoded(std::unique_lock<std::mutex>& g, Pred pred)
    {
        while (!pred())
            waitFor(g, done);
    }

    // Under `lock`: the waiting slot to code next, or NULL.
    Slot* nextWaiting()
    {
        Slot* best = nullptr;
        for (Slot& s : slots)
            if (s.state == kWaiting && (!best || s.order < best->order))
                best = &s;
        return best;
    }

    void run(ZvxCompressor* comp)
    {
        std::unique_lock g(lock);
        for (;;) {
            Slot* s = nullptr;
            while (!stop && (s = nextWaiting()) == nullptr)
                waitFor(g, wake);
            if (stop)
                return;
            s->state = kCoding;
            const size_t n = s->size;
            const unsigned char* const lentBytes = s->lent;
            g.unlock();
            if (lentBytes) {
                std::memcpy(s->in.get(), lentBytes, n);
                g.lock();
                s->lent = nullptr;
                done.fetch_add(1);
                g.unlock();
                done.notify_one();
            }
            const size_t r = zvxBlockCompress(comp, s->out.get(), s->in.get(), n);
            g.lock();
            s->result = r;
            s->state = kCoded;
            done.fetch_add(1);
            g.unlock();
            done.notify_one();
            g.lock();
        }
    }

    // Under `lock` (g): slot s holds its bytes in `in`, copied here when no coder has
    // begun to.
    void settleLent(std::unique_lock<std::mutex>& g, Slot& s)
    {
        if (s.lent && s.state == kWaiting) {
            std::memcpy(s.in.get(), s.lent, s.size);
            s.lent = nullptr;
        }
        waitCoded(g, [&] { return s.lent == nullptr; });
    }

    // A slot no block holds, or -1.
    int freeSlot() const
    {
        for (int i = 0; i < kSlots; ++i)
            if (!slots[i].taken)
                return i;
        return -1;
    }

    // Gives slot i back once the worker has no hold on it.
    void release(int i)
    {
        Slot& s = slots[i];
        {
            std::unique_lock g(lock);
            waitCoded(g, [&] { return s.state != kCoding; });
            s.state = kFree;
            s.lent = nullptr;
        }
        s.taken = false;
        s.ch = nullptr;
        s.addParcels = nullptr;
    }

    // The early copy's slot when it holds these very bytes (it is then no longer early);
    // otherwise -1, and a copy of the same channel is dropped (blocks of other channels
    // may be handed over before it).
    int takeEarly(const ZvxWrtChannel* ch, const unsigned char* bytes, int size)
    {
        if (early < 0 || earlyCh != ch)
            return -1;
        const int i = early;
        early = -1;
        if (slots[i].lent) {
            std::unique_lock g(lock);
            settleLent(g, slots[i]);
        }
        if (earlyBytes == bytes && earlySize == size &&
            std::memcmp(slots[i].in.get(), bytes, static_cast<size_t>(size)) == 0)
            return i;
        release(i);
        return -1;
    }
};

namespace {

// Blocks shorter than this are coded on the writing thread: the hand-off would cost more
// than it saves. Not on a write-behind thread: there a block coded in place first waits for
// every block handed over before it, which costs far more than the hand-off.
constexpr int kMinDeferred = 16384;

bool g_enabled = true;

// One entry per block at a worker, naming its file, in the order the blocks were handed
// over (across files). While any is there, every msg_fprintf first completes them (the
// fence), so that a failed write of such a block is reported before any later text, as
// the sequential writer reports it.
std::vector<ZvxWrtFile*> g_pending;
msg_fprintf_fence_fn g_previousFence = nullptr;
// Set while blocks are being written: the texts of a failure are printed in their place,
// and the blocks handed over after it are not written in the middle of them (nor by a
// parcel call the writes make themselves).
bool g_completing = false;

// While a receiver runs on a writing thread of its own, that thread's texts are captured
// and the message fence is the writing thread's (zvx_wbehind.cpp), which completes these
// blocks itself: the fence below is neither installed nor removed then.
bool g_fenceHeld = false;

void completeAll()
{
    if (g_completing)
        return;
    if (!g_pending.empty())
        zvxrCompleteBlock(g_pending.back());
    if (g_previousFence)
        g_previousFence();
}

void markPending(ZvxWrtFile* r)
{
    if (g_pending.empty() && !g_fenceHeld)
        g_previousFence = msg_fprintf_set_fence(completeAll);
    g_pending.push_back(r);
    r->ps->blockPending = 1;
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
        for (ZvxCompressor*& c : w->comps)
            if (!(c = zvxCompressorCreate(maxSize, get32(d + 6), get32(d + 10))))
                return nullptr;
        w->capacity = maxSize;
        w->workSize = zvxCompressWorkSize(w->comps[0]);
        ZvxBlockWorker* raw = w.get();
        // A coder that cannot be started leaves the others; none leaves the writing thread.
        for (int k = 0; k < kCoders; ++k) {
            try {
                ZvxCompressor* c = raw->comps[k];
                w->threads[k] = std::thread([raw, c] { raw->run(c); });
            } catch (const std::system_error&) {
                if (k == 0)
                    return nullptr;
                break;
            }
        }
        ps->worker = w.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return ps->worker;
}

// The slot's buffers, made on its first use. Neither is cleared: each block is copied in
// and coded out before it is read.
bool slotReady(ZvxBlockWorker* w, ZvxBlockWorker::Slot& s)
{
    if (s.in)
        return true;
    try {
        auto in = std::make_unique_for_overwrite<unsigned char[]>(w->capacity);
        auto out = std::make_unique_for_overwrite<unsigned char[]>(w->workSize);
        s.in = std::move(in);
        s.out = std::move(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The modes the worker covers: a compressed channel of a plain file with no debug trace or
// parcel dump (an open debug file alone writes nothing here), no no-op level and no timed
// statistics, a block big enough to be worth it (kMinDeferred).
bool deferrable(ZvxWrtChannel* ch, int size)
{
    ZvxWrtFile* r = ch->file;
    ZvxParcelState* ps = r->ps;
    return g_enabled && ps && ps->comp && (ch->flags & ZVXC_COMPRESS) && ch->recv && r->noOpLevel == 0 &&
           !ps->corrupt && ps->parcelStats < 3 && zvxiDebugMask() == 0 && targets().parcel == -2 &&
           (size >= kMinDeferred || zvxiOnWriteBehindThread());
}

double writtenBuffers(const ZvxWrtChannel* ch) { return ch->recv->fillBuffers; }

double writtenParcels(const ZvxWrtChannel* ch) { return ch->recv->fillParcels; }

// Writes the oldest block of r's worker, waiting for its coder first.
void completeOldest(ZvxWrtFile* r)
{
    ZvxBlockWorker* w = r->ps->worker;
    const int i = w->queue[w->head];
    ZvxBlockWorker::Slot& s = w->slots[i];
    size_t n;
    {
        std::unique_lock g(w->lock);
        if (s.state == ZvxBlockWorker::kWaiting) {
            // Every coder is busy (or waits for a processor): the block is coded here, with
            // the file's own compressor, rather than waited for.
            w->settleLent(g, s);
            s.state = ZvxBlockWorker::kCoding;
            g.unlock();
            const size_t coded = zvxBlockCompress(r->ps->comp, s.out.get(), s.in.get(), s.size);
            g.lock();
            s.result = coded;
            s.state = ZvxBlockWorker::kCoded;
        }
        w->waitCoded(g, [&s] { return s.state == ZvxBlockWorker::kCoded; });
        n = s.result;
    }
    ZvxWrtChannel* ch = s.ch;
    const double p0 = writtenParcels(ch);
    writeCodedBlock(ch, s.in.get(), static_cast<int>(s.size), 1, s.out.get(), n, true);
    if (s.addParcels)
        *s.addParcels += writtenParcels(ch) - p0;
    w->release(i);
    w->head = (w->head + 1) % kSlots;
    --w->count;
    r->ps->blockPending = w->count > 0 ? 1 : 0;
}

// Writes the first `count` blocks of g_pending, in hand-over order.
void completePrefix(size_t count)
{
    g_completing = true;
    for (size_t i = 0; i < count; ++i) {
        ZvxWrtFile* f = g_pending.front();
        g_pending.erase(g_pending.begin());
        if (g_pending.empty() && !g_fenceHeld)
            msg_fprintf_set_fence(g_previousFence);
        completeOldest(f);
    }
    g_completing = false;
}

// Writes the blocks at the front of the hand-over order that are coded already, when
// they are this file's, without waiting for any coder: their slots are free again (for an
// early copy) and they reach the file sooner, in the same order.
void completeCoded(ZvxWrtFile* r, ZvxBlockWorker* w)
{
    if (g_completing)
        return;
    size_t n = 0;
    {
        std::lock_guard g(w->lock);
        while (n < g_pending.size() && n < static_cast<size_t>(w->count) && g_pending[n] == r &&
               w->slots[w->queue[(w->head + static_cast<int>(n)) % kSlots]].state == ZvxBlockWorker::kCoded)
            ++n;
    }
    if (n > 0)
        completePrefix(n);
}

}  // namespace

void zvxrWriteBlockDeferred(ZvxWrtChannel* ch, const unsigned char* bytes, int size, double* addBuffers,
                            double* addParcels)
{
    ZvxWrtFile* r = ch->file;
    // An early copy of these bytes is handed over as it is; any other is dropped.
    int i = r->ps && r->ps->worker ? r->ps->worker->takeEarly(ch, bytes, size) : -1;
    ZvxBlockWorker* w = deferrable(ch, size) ? workerOf(r) : nullptr;
    if (!w && i >= 0) {
        r->ps->worker->release(i);
        i = -1;
    }
    if (w && i < 0 && w->freeSlot() < 0) {
        // Every slot holds a block: this file's oldest (and every block handed over
        // before it) is written first.
        const auto oldest = std::find(g_pending.begin(), g_pending.end(), r);
        completePrefix(static_cast<size_t>(oldest - g_pending.begin()) + 1);
    }
    if (w && i < 0) {
        i = w->freeSlot();
        if (static_cast<size_t>(size) > w->capacity || !slotReady(w, w->slots[i]))
            i = -1;
    }
    if (i < 0) {
        zvxrCompleteBlock(r);
        const double b0 = ch->recv ? writtenBuffers(ch) : 0;
        const double p0 = ch->recv ? writtenParcels(ch) : 0;
        writeBufferCompress(ch, bytes, size, 1);
        if (addBuffers)
            *addBuffers += (ch->recv ? writtenBuffers(ch) : 0) - b0;
        if (addParcels)
            *addParcels += (ch->recv ? writtenParcels(ch) : 0) - p0;
        return;
    }
    ZvxBlockWorker::Slot& s = w->slots[i];
    const bool copied = s.taken;
    w->handedEarly += copied ? 1 : 0;
    if (!copied) {
        std::memcpy(s.in.get(), bytes, static_cast<size_t>(size));
        s.taken = true;
    }
    // The flag writeBufferToParcels sets: set now, so that code saving and restoring the
    // channel's flags before the block completes keeps it as the sequential writer does.
    if (ch != r->toc)
        ch->flags |= ZVXC_REDEFINE;
    // The written-buffer count depends only on the uncompressed length: counted now, so
    // that the channel's size reads the same before the block completes.
    const double b0 = writtenBuffers(ch);
    countFullBlock(ch, size);
    if (addBuffers)
        *addBuffers += writtenBuffers(ch) - b0;
    s.ch = ch;
    s.addParcels = addParcels;
    {
        std::lock_guard g(w->lock);
        if (!copied) {
            s.size = static_cast<size_t>(size);
            s.state = ZvxBlockWorker::kWaiting;
        }
        s.order = w->handed;
        w->wake.fetch_add(1);
    }
    w->queue[(w->head + w->count) % kSlots] = i;
    ++w->count;
    ++w->handed;
    ++w->handedByKind[ch->kind & 15];
    w->wake.notify_one();
    markPending(r);
}

bool zvxrWriteBlockEarly(ZvxWrtChannel* ch, const unsigned char* bytes, int size, bool lent)
{
    ZvxWrtFile* r = ch->file;
    ZvxBlockWorker* w = deferrable(ch, size) ? workerOf(r) : nullptr;
    if (!w)
        return false;
    if (w->early >= 0) {
        w->release(w->early);
        w->early = -1;
    }
    if (w->freeSlot() < 0)
        completeCoded(r, w);
    const int i = w->freeSlot();
    if (i < 0 || static_cast<size_t>(size) > w->capacity || !slotReady(w, w->slots[i]))
        return false;
    ZvxBlockWorker::Slot& s = w->slots[i];
    if (!lent)
        std::memcpy(s.in.get(), bytes, static_cast<size_t>(size));
    s.taken = true;
    {
        std::lock_guard g(w->lock);
        s.lent = lent ? bytes : nullptr;
        s.size = static_cast<size_t>(size);
        s.order = ZvxBlockWorker::kEarly;
        s.state = ZvxBlockWorker::kWaiting;
        w->wake.fetch_add(1);
    }
    w->early = i;
    w->earlyCh = ch;
    w->earlyBytes = bytes;
    w->earlySize = size;
    w->wake.notify_one();
    return true;
}

void zvxrSettleLentBlocks(ZvxWrtFile* r)
{
    ZvxBlockWorker* w = r && r->ps ? r->ps->worker : nullptr;
    if (!w)
        return;
    std::unique_lock g(w->lock);
    for (ZvxBlockWorker::Slot& s : w->slots)
        w->settleLent(g, s);
}

void zvxrCompleteBlockSlow(ZvxWrtFile* r)
{
    // A parcel call made by the writes of a block being completed: the blocks after it
    // wait for their turn.
    if (g_completing)
        return;
    // The blocks of every file handed over up to r's last one, in hand-over order.
    auto last = std::find(g_pending.rbegin(), g_pending.rend(), r);
    if (last == g_pending.rend()) {
        r->ps->blockPending = 0;
        return;
    }
    completePrefix(static_cast<size_t>(g_pending.rend() - last));
}

void zvxrBlockWorkerStop(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    zvxrCompleteBlock(r);
    delete r->ps->worker;
    r->ps->worker = nullptr;
}

uint64_t zvxrBlocksDeferred(ZvxWrtFile* r, uint32_t kind)
{
    const ZvxBlockWorker* w = r && r->ps ? r->ps->worker : nullptr;
    return w ? w->handedByKind[kind & 15] : 0;
}

void zvxrCompletePending()
{
    if (!g_completing && !g_pending.empty())
        zvxrCompleteBlock(g_pending.back());
}

void zvxrHoldFence(bool held)
{
    // Nothing pending: the fence is installed exactly when something is.
    zvxrCompletePending();
    g_fenceHeld = held;
}

uint64_t zvxrBlocksEarly(ZvxWrtFile* r)
{
    const ZvxBlockWorker* w = r && r->ps ? r->ps->worker : nullptr;
    return w ? w->handedEarly : 0;
}

int zvxrBlocksPending(ZvxWrtFile* r, uint32_t kind)
{
    const ZvxBlockWorker* w = r && r->ps ? r->ps->worker : nullptr;
    int n = 0;
    if (w)
        for (int k = 0; k < w->count; ++k)
            n += w->slots[w->queue[(w->head + k) % kSlots]].ch->kind == kind ? 1 : 0;
    return n;
}

void zvxiSetBlockWorker(int on) { g_enabled = on != 0; }

int zvxiBlockWorker() { return g_enabled ? 1 : 0; }

void zvxiBlockWorkerReset() { g_enabled = true; }

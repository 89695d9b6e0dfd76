// The receiver half of a writer file on a thread of its own: while the sender fills the
// next data buffer, the receiver takes in the full one (the write scan, archive, summaries,
// checkpoints, blocks and parcels), on a writing thread.
//
// Worker threads (the project's one rule for them):
// - A worker belongs to one object (here a sender file whose caller asked for it, once
//   its declarations are made), is started with the first full data buffer (a small log
//   has none before its close, and is written sooner without a thread) and is joined on
//   every path that ends that object (close) and when the program exits. One long-lived
//   worker with a hand-off of a few buffers, taken in the order they were handed over
//   (kBuffers).
// - The worker touches only what is handed to it: the receiver half of its file, through
//   the receiver's own calls for a full data buffer, and the buffers themselves (the sender
//   goes on in another buffer of its own). The sender half meets the receiver only through
//   crossings that first bring the receiver up to date (zvxiReceiver, and
//   zvxrCompleteBlock at every entry into the receiver's parcel layer): each waits here
//   until every buffer handed over is through, so the receiver is only ever used by one thread
//   at a time, in the order of the sequential code. (On the writing thread a data buffer
//   completes the blocks handed over before it only where it needs them: see
//   zvxrIndexedFullBuffer.)
// - It prints nothing: what the receiver's code prints on the worker (the texts of a
//   failed write) is captured with its flags and stream, and the sending thread sends it,
//   in order, at the next crossing or message of its own (the message fence), which is
//   where the sequential code's texts stand relative to the program's. The blocks the
//   receiver hands to the compression worker are completed by the message fence as the
//   sequential code completes them.
// - The memory pools are one process-wide state: while the worker runs every pool call is
//   made under one lock (the pool table's slots are wrapped).
// - Every mode the fast path does not cover keeps the sequential code: traces (the memory
//   trace too), debug targets, parcel statistics, bit-set debugging, no-op levels, a file already failed,
//   a second file at the same time. A process-wide switch (zvxiSetWriteBehind, reset by
//   zvxiWriteBehindReset; ZVX_WRITE_BEHIND=0 turns it off) lets tests compare both.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/pool.h"
#include "base/strformat.h"
#include "platform/env.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_winternal.h"
#include "zvx/writer/zvx_write.h"

using namespace zvxw;

// Data buffers of a file while its worker runs: the one the sender fills and up to
// kBuffers - 1 handed over. More than two let the receiver's slow buffers (a checkpoint, a
// summary strobe) and the sender's slow stretches even out instead of each waiting for the
// other.
constexpr int kBuffers = 4;

struct ZvxWriteBehind {
    struct Item {
        ZvxWrtChannel* peer;
        unsigned char* buffer;  // the buffer's start, given back when it is through
        const unsigned char* bytes;
        int size;
        int64_t time;
        uint32_t delta;
    };
    struct Text {
        int kind;
        uint32_t flags;
        FILE* stream;
        std::string text;
    };

    std::mutex lock;
    std::condition_variable wake;  // the worker: a buffer is in hand, or stop
    std::condition_variable done;  // the sender: the buffer is through
    std::thread thread;
    // Shared, under `lock`.
    bool stop = false;
    // The buffers handed over, oldest first: the worker takes in queue[head] and drops it
    // when it is through.
    Item queue[kBuffers];
    int head = 0;
    int count = 0;
    // The buffers nobody uses: the sender takes its next one from here, the worker gives
    // each back when it is through.
    unsigned char* free[kBuffers];
    int freeCount = 0;
    // What the receiver printed while taking it in; read by the sender once it is through.
    std::vector<Text> texts;
    // Sender only.
    ZvxWrtFile* sender = nullptr;
    ZvxWrtFile* receiver = nullptr;
    bool inFlight = false;  // handed over and not yet waited for
    bool noThread = false;  // none could be started: the sender takes its buffers in itself

    void run();
};

bool g_zvxWriteBehindActive = false;

namespace {

thread_local bool t_worker = false;

int g_mode = -1;  // -1: read ZVX_WRITE_BEHIND on first use
ZvxWriteBehind* g_active = nullptr;
msg_fprintf_fence_fn g_previousFence = nullptr;
bool g_replaying = false;
bool g_exitHook = false;

bool enabled()
{
    if (g_mode < 0) {
        const char* e = plat_env_get("ZVX_WRITE_BEHIND");
        g_mode = e && std::strcmp(e, "0") == 0 ? 0 : 1;
    }
    return g_mode == 1;
}

// ---- the pool lock ----

std::recursive_mutex g_poolLock;
PoolOpsTable g_poolSlots;  // the slots in force before the wrapping

template <auto Slot, typename R, typename... A>
R locked(A... args)
{
    std::lock_guard g(g_poolLock);
    return (g_poolSlots.*Slot)(args...);
}

template <auto Slot, typename R, typename... A>
void wrap(R (*&slot)(A...))
{
    if (slot)
        slot = &locked<Slot, R, A...>;
}

void lockPools()
{
    g_poolSlots = PoolOps;
    PoolOpsTable& t = PoolOps;
    wrap<&PoolOpsTable::create>(t.create);
    wrap<&PoolOpsTable::destroy>(t.destroy);
    wrap<&PoolOpsTable::reset>(t.reset);
    wrap<&PoolOpsTable::alloc>(t.alloc);
    wrap<&PoolOpsTable::allocZeroed>(t.allocZeroed);
    wrap<&PoolOpsTable::allocCopy>(t.allocCopy);
    wrap<&PoolOpsTable::realloc>(t.realloc);
    wrap<&PoolOpsTable::reallocZeroed>(t.reallocZeroed);
    wrap<&PoolOpsTable::strdup>(t.strdup);
    wrap<&PoolOpsTable::strdupZeroed>(t.strdupZeroed);
    wrap<&PoolOpsTable::free>(t.free);
    wrap<&PoolOpsTable::query>(t.query);
    wrap<&PoolOpsTable::report>(t.report);
    wrap<&PoolOpsTable::summary>(t.summary);
    wrap<&PoolOpsTable::trim>(t.trim);
    wrap<&PoolOpsTable::blockMap>(t.blockMap);
    wrap<&PoolOpsTable::reserveAt>(t.reserveAt);
    wrap<&PoolOpsTable::releaseAll>(t.releaseAll);
    wrap<&PoolOpsTable::nopool_malloc>(t.nopool_malloc);
    wrap<&PoolOpsTable::nopool_realloc>(t.nopool_realloc);
    wrap<&PoolOpsTable::nopool_free>(t.nopool_free);
    wrap<&PoolOpsTable::nopool_strdup>(t.nopool_strdup);
}

void unlockPools() { PoolOps = g_poolSlots; }

// ---- the worker's output ----

void workerFence(void*)
{
    // The sequential code's fence at this point: the blocks at the compression worker
    // are written before the text, by the thread that owns them now.
    zvxrCompletePending();
}

void workerTake(void* user, int kind, uint32_t flags, FILE* stream, const char* text, size_t length)
{
    auto* b = static_cast<ZvxWriteBehind*>(user);
    b->texts.push_back({kind, flags, stream, std::string(text, length)});
}

// Waits until every buffer handed over is through, then sends what the receiver printed.
void settle(ZvxWriteBehind* b)
{
    if (!b->inFlight)
        return;
    {
        std::unique_lock g(b->lock);
        b->done.wait(g, [b] { return b->count == 0; });
    }
    b->inFlight = false;
    if (b->texts.empty())
        return;
    std::vector<ZvxWriteBehind::Text> texts;
    texts.swap(b->texts);
    // Sent as the receiver's own: the fence is not run between them (the blocks handed
    // over after the last of them stay pending, as they did).
    g_replaying = true;
    for (const ZvxWriteBehind::Text& t : texts)
        msg_capture_replay(t.kind, t.flags, t.stream, t.text.c_str(), t.text.size());
    g_replaying = false;
}

// The message fence while a worker runs: the receiver is brought up to date and its
// blocks at the compression worker written, as the sequential code's fence does.
void fence()
{
    if (g_replaying)
        return;
    if (g_active)
        settle(g_active);
    zvxrCompletePending();
    if (g_previousFence)
        g_previousFence();
}

void stopWorker(ZvxWriteBehind* b)
{
    settle(b);
    {
        std::lock_guard g(b->lock);
        b->stop = true;
    }
    b->wake.notify_one();
    if (b->thread.joinable())
        b->thread.join();
}

void atExit()
{
    // A program ending without closing its file: the receiver's last buffer is taken in
    // and its texts sent, as they were before the program ended.
    if (ZvxWriteBehind* b = g_active)
        stopWorker(b);
}

}  // namespace

void ZvxWriteBehind::run()
{
    t_worker = true;
    const msg_capture_sink sink{workerFence, workerTake, this};
    msg_capture_set(&sink);
    std::unique_lock g(lock);
    for (;;) {
        // Stopped only once everything handed over is through (stopWorker settles first).
        wake.wait(g, [this] { return stop || count > 0; });
        if (count == 0)
            break;
        const Item item = queue[head];
        g.unlock();
        // zvxiSendFullBuffer's steps, but for bringing the receiver up to date first: here
        // the receiver completes its blocks where it needs them (zvxrReceiveFullBuffer).
        dstrClear(&receiver->ps->text);
        zvxrReceiveFullBuffer(item.peer, item.bytes, item.size, item.time, item.delta);
        g.lock();
        head = (head + 1) % kBuffers;
        --count;
        free[freeCount++] = item.buffer;
        done.notify_one();
    }
    msg_capture_set(nullptr);
}

namespace {

// The worker's spare buffers and thread, made for the first full buffer; false (nothing
// made) when there is not the memory or the thread for them.
bool startThread(ZvxWriteBehind* b)
{
    ZvxWrtChannel* ch = b->sender->data;
    const size_t bytes = static_cast<size_t>(ch->limit - ch->start) + ZVXW_RECORD_SLACK;
    unsigned char* spares[kBuffers - 1] = {};
    auto freeSpares = [&spares] {
        for (unsigned char*& p : spares) {
            if (p)
                zvxiFree(p, "src/zvx/writer/zvx_wbehind", __LINE__);
            p = nullptr;
        }
    };
    for (unsigned char*& p : spares) {
        p = static_cast<unsigned char*>(zvxiMalloc(bytes, "src/zvx/writer/zvx_wbehind", __LINE__));
        if (!p) {
            freeSpares();
            return false;
        }
    }
    try {
        b->thread = std::thread([b] { b->run(); });
    } catch (const std::system_error&) {
    }
    if (!b->thread.joinable()) {
        freeSpares();
        return false;
    }
    for (unsigned char* p : spares)
        b->free[b->freeCount++] = p;
    return true;
}

}  // namespace

int zvxiWriteBehindStart(ZvxWrtFile* f)
{
    if (!enabled() || g_active || !f || !f->data || f->data->kind != ZVX_DATA_CHANNEL || !f->data->peer ||
        f->noOpLevel != 0 || zvxiDebugMask() != 0 || zvxiTraceLevel() != 0 || f->sender.parcelStats >= 3 ||
        f->apiTrace)
        return 0;
    const Targets& t = targets();
    if (t.channel >= 0 || t.archive >= 0 || t.time >= 0 || t.parcel != -2 || plat_env_get("QZT_BITSET_DEBUG"))
        return 0;
    ZvxWrtFile* r = zvxiReceiver(f);
    if (!r || !r->ps || r->ps->corrupt || r->noOpLevel != 0 || r->ps->parcelStats >= 3 || r->ps->dumpStats)
        return 0;
    ZvxWriteBehind* b = nullptr;
    try {
        b = new ZvxWriteBehind;
        b->sender = f;
        b->receiver = r;
        // Everything the worker will touch is made before it starts.
        b->texts.reserve(16);
    } catch (const std::bad_alloc&) {
        delete b;
        return 0;
    }
    lockPools();
    zvxrHoldFence(true);
    g_previousFence = msg_fprintf_set_fence(fence);
    g_active = b;
    g_zvxWriteBehindActive = true;
    if (!g_exitHook) {
        g_exitHook = true;
        std::atexit(atExit);
    }
    return 1;
}

bool zvxiWriteBehindSend(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    ZvxWriteBehind* b = g_active;
    if (!b || ch != b->sender->data || b->noThread)
        return false;
    if (!b->thread.joinable() && !startThread(b)) {
        b->noThread = true;
        return false;
    }
    // The buffer goes to the end of the queue; the sender goes on in a free one, waiting
    // for the oldest handed over when none is.
    unsigned char* next;
    {
        std::unique_lock g(b->lock);
        b->done.wait(g, [b] { return b->freeCount > 0; });
        next = b->free[--b->freeCount];
        b->queue[(b->head + b->count) % kBuffers] = {ch->peer, ch->start,   bytes,
                                                     size,     ch->curTime, ch->curDelta};
        ++b->count;
    }
    b->inFlight = true;
    b->wake.notify_one();
    ch->limit = next + (ch->limit - ch->start);
    ch->start = next;
    ch->cursor = next;
    ch->fifo.record = next;
    return true;
}

void zvxiWriteBehindSettle(ZvxWrtFile* sender)
{
    if (t_worker)
        return;
    ZvxWriteBehind* b = g_active;
    if (b && b->inFlight && (!sender || sender == b->sender))
        settle(b);
}

void zvxrWriteBehindSettle(ZvxWrtFile* receiver)
{
    if (t_worker)
        return;
    ZvxWriteBehind* b = g_active;
    if (b && b->inFlight && receiver == b->receiver)
        settle(b);
}

void zvxiWriteBehindStop(ZvxWrtFile* sender)
{
    ZvxWriteBehind* b = g_active;
    if (!b || b->sender != sender)
        return;
    stopWorker(b);
    g_active = nullptr;
    g_zvxWriteBehindActive = false;
    msg_fprintf_set_fence(g_previousFence);
    g_previousFence = nullptr;
    zvxrHoldFence(false);
    unlockPools();
    // Every buffer but the one the channel keeps is free once the worker is through.
    for (int i = 0; i < b->freeCount; ++i)
        zvxiFree(b->free[i], "src/zvx/writer/zvx_wbehind", __LINE__);
    delete b;
}

bool zvxiOnWriteBehindThread() { return t_worker; }

bool zvxiWriteBehindOn(const ZvxWrtFile* sender) { return g_active && g_active->sender == sender; }

void zvxiSetWriteBehind(int on) { g_mode = on ? 1 : 0; }

int zvxiWriteBehind() { return enabled() ? 1 : 0; }

void zvxiWriteBehindReset() { g_mode = -1; }

// The file's read-ahead worker: reads and expands the next blocks of its cursors' chains.
//
// Worker threads follow one rule throughout the project:
// - A worker belongs to one object (here a file), is started when that object first needs
//   it and joined on every path that ends the object (close, reopen, destruction). No
//   detached threads, no thread per block: one long-lived worker, and per cursor a small
//   bounded hand-off (a few expanded blocks, slotsFor).
// - The worker touches only what is handed to it (the lane's shadow cursor, gather and
//   block buffers, the descriptor read with pread at given offsets, the decoder context)
//   and pure functions (the block steps of zvx_block_read.h, the block decoder). It prints
//   no message, reports no error, touches no process-wide state and allocates nothing.
//   Where the sequential code would measure the file, look up another channel or report a
//   corrupt block, the worker stops its lane; the scanning thread then reads that block
//   itself and reports exactly where, how and in the order the sequential code does.
//   Blocks handed over carry the bytes and the cursor state the sequential read gives.
// - Every mode the fast path does not cover keeps the sequential code (zvx_readahead.h).
//   The process-wide switch (zvxiReadAheadSetMode, reset by zvxiReadAheadReset) turns the
//   worker off so tests can compare both paths; default on.
#include "zvx/format/zvx_readahead.h"

#include "platform/fd_io.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_block_read.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

// Expanded blocks a lane holds ahead of its cursor: as many as fit kSlotBytes, from
// kMinSlots to kMaxSlots. On a busy machine the worker waits its turn for a core now and
// then; with a few blocks in hand the scanning thread goes on meanwhile instead of waiting
// for it, and the worker catches up when it runs.
constexpr int kMinSlots = 3;
constexpr int kMaxSlots = 16;
constexpr int64_t kSlotBytes = int64_t{4} << 20;
constexpr int kMaxLanes = 4;          // cursors of one file served at a time
constexpr int64_t kMinParcels = 128;  // files below a megabyte are read sequentially
// Blocks a cursor continues its chain by itself before the worker reads ahead for it:
// reads at an instant take a block or two from a checkpoint and move on.
constexpr int kStartRun = 2;

std::atomic<int> g_mode{ZVX_READAHEAD_ON};

// The cursor state a block is read from: the block steps depend on nothing else of the
// cursor (the parcel is read again from the next position).
struct Key {
    ZvxChannel* channel;
    int64_t nextPos;
    int64_t parcelPos;
    int64_t rawOff;  // -1: no raw window
    int64_t links;
    int32_t sequence;
    bool operator==(const Key&) const = default;
};

Key keyOf(const ZvxParcelCursor* c)
{
    return Key{c->channel, c->nextPos, c->parcelPos, c->rawPos ? c->rawPos - c->parcel : -1,
               c->links,   c->sequence};
}

// One block read ahead and the cursor state after it.
struct Slot {
    unsigned char* buf;  // block buffer; trades places with the cursor's on hand-over
    Key key;
    bool ok;  // false: the worker stopped here; the cursor reads this block
    int32_t blockSize;
    int64_t length;
    int64_t nextPos, parcelPos, links, rawOff, rawEndOff;
    int32_t sequence, blockId, blockId2;
    unsigned char parcel[ZVX_PARCEL_SIZE];
};

// The block steps with only the handed-over state: anything the file's environment would
// answer from the file record ends the lane instead.
struct WorkerEnv {
    int fd;
    int ver;
    int32_t size;
    const ZvxDecompressor* dec;
    unsigned char* gather;
    int64_t parcelCount;
    int32_t number;
    int32_t curSize;
    int version() const { return ver; }
    int32_t bufSize() const { return size; }
    const ZvxDecompressor* decompressor() const { return dec; }
    unsigned char* gatherBuf() const { return gather; }
    int32_t& blockSize() { return curSize; }
    bool readParcel(unsigned char* buf, int64_t position)
    {
        return position >= 0 && plat_pread_full(fd, buf, ZVX_PARCEL_SIZE, position) == ZVX_PARCEL_SIZE;
    }
    bool looping(int64_t links) const { return links > parcelCount; }
    bool foreignOwner(ZvxParcelCursor*, int32_t owner) const { return owner != number; }
    unsigned char* corrupt(ZvxParcelCursor* c, const char*, int64_t) { return zvxblock::endStream(c); }
};

// A cursor state the worker starts reading from, and what it reads with.
struct AimPoint {
    ZvxChannel* channel;
    int64_t nextPos, parcelPos, links, rawOff, rawEndOff;
    int32_t sequence, blockId, blockId2;
    WorkerEnv env;
};

}  // namespace

struct ZvxReadAheadLane {
    ZvxReadAhead* worker;    // NULL: not served (no worker, or it stopped)
    ZvxReadAheadLane* next;  // the worker's lanes
    int32_t bufSize;
    unsigned char* gather;
    // The worker's while the lane is aimed.
    WorkerEnv env;
    ZvxParcelCursor shadow;  // the chain as the worker reads it
    Key expect;              // the cursor state the next block is read from
    // Guarded by the worker's mutex.
    AimPoint aim;  // where the worker reads on from, taken when it picks the lane
    bool aimPending;
    uint64_t generation;  // moves when the scanning thread drops what was read
    bool aimed;           // the worker reads on from the shadow
    bool stopped;         // the last slot read is not a plain block: read no further
    bool busy;            // the worker is reading into the slot after the ready ones
    int head;
    int ready;
    int slotCount;  // slots in use (slotsFor)
    Slot slots[kMaxSlots];
};

struct ZvxReadAhead {
    std::mutex mutex;
    std::condition_variable work;  // the worker waits for a lane to read
    std::condition_variable done;  // the scanning thread waits for a block
    ZvxReadAheadLane* lanes = nullptr;
    int laneCount = 0;
    bool stop = false;
    int64_t handed = 0;                // scanning thread only
    ZvxReadAheadLane* turn = nullptr;  // round robin
    std::thread thread;

    void run();
    ZvxReadAheadLane* pick();
};

namespace {

bool wants(const ZvxReadAheadLane* l)
{
    return l->aimed && !l->stopped && !l->busy && l->ready < l->slotCount;
}

// Reads the next block of the lane's shadow into the slot (worker, lane busy).
void readInto(ZvxReadAheadLane* l, Slot& s)
{
    ZvxParcelCursor* sh = &l->shadow;
    s.key = keyOf(sh);
    sh->blockBuf = s.buf;
    sh->blockPosition = sh->nextPos;
    l->env.curSize = 0;
    s.ok = zvxblock::readNextBlock(l->env, sh) != nullptr;
    if (!s.ok)
        return;
    s.blockSize = l->env.curSize;
    s.length = sh->blockEnd - sh->blockBuf;
    s.nextPos = sh->nextPos;
    s.parcelPos = sh->parcelPos;
    s.links = sh->links;
    s.rawOff = sh->rawPos ? sh->rawPos - sh->parcel : -1;
    s.rawEndOff = sh->rawEnd ? sh->rawEnd - sh->parcel : -1;
    s.sequence = sh->sequence;
    s.blockId = sh->blockId;
    s.blockId2 = sh->blockId2;
    std::memcpy(s.parcel, sh->parcel, sizeof s.parcel);
}

// Moves the lane's shadow to its aim point (worker, under the lock, lane not busy).
void startAt(ZvxReadAheadLane* l)
{
    const AimPoint& a = l->aim;
    ZvxParcelCursor* sh = &l->shadow;
    sh->channel = a.channel;
    sh->nextPos = a.nextPos;
    sh->parcelPos = a.parcelPos;
    sh->links = a.links;
    sh->sequence = a.sequence;
    sh->blockId = a.blockId;
    sh->blockId2 = a.blockId2;
    sh->rawPos = a.rawOff >= 0 ? sh->parcel + a.rawOff : nullptr;
    sh->rawEnd = a.rawEndOff >= 0 ? sh->parcel + a.rawEndOff : nullptr;
    l->env = a.env;
}

void unlinkLane(ZvxReadAhead* w, ZvxReadAheadLane* l)
{
    for (ZvxReadAheadLane** p = &w->lanes; *p; p = &(*p)->next) {
        if (*p == l) {
            *p = l->next;
            break;
        }
    }
    if (w->turn == l)
        w->turn = nullptr;
    l->next = nullptr;
    l->worker = nullptr;
    w->laneCount--;
}

void freeLane(ZvxReadAheadLane* l)
{
    for (Slot& s : l->slots)
        zvxFree(s.buf);  // NULL beyond the lane's count
    zvxFree(l->gather);
    zvxFree(l);
}

int slotsFor(int32_t bufSize)
{
    const int64_t fit = bufSize > 0 ? kSlotBytes / bufSize : kMaxSlots;
    return static_cast<int>(fit < kMinSlots ? kMinSlots : fit > kMaxSlots ? kMaxSlots : fit);
}

ZvxReadAheadLane* makeLane(int32_t bufSize)
{
    auto* l = static_cast<ZvxReadAheadLane*>(zvxAlloc(sizeof(ZvxReadAheadLane)));
    if (!l)
        return nullptr;
    l->bufSize = bufSize;
    l->slotCount = slotsFor(bufSize);
    bool ok = (l->gather = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(bufSize))));
    for (int i = 0; i < l->slotCount; ++i)
        ok = ok && (l->slots[i].buf = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(bufSize))));
    if (!ok) {
        freeLane(l);
        return nullptr;
    }
    return l;
}

// The file and cursor read as a plain sequential stream that the worker may serve.
bool qualifies(const ZvxParcelCursor* c, const ZvxFile* f)
{
    const int mode = g_mode.load(std::memory_order_relaxed);
    if (mode == ZVX_READAHEAD_OFF)
        return false;
    if (f->mode != ZVX_FILEMODE_VIEW && f->mode != ZVX_FILEMODE_VIEW_LITE)
        return false;
    // A file a writer still has open can grow and relink its last parcels under the reader.
    if (f->marker != ZVX_MARKER_CLOSED)
        return false;
    if (f->twin || f->updateInProgress || f->fd < 0 || (f->flags & ZVX_FILE_CORRUPT))
        return false;
    if (f->cache.buckets || f->traceFlags || !f->gatherBuf || f->blockBufSize <= 0)
        return false;
    if (f->version < ZVX_V_BLOCK_IDS || !c->blockBuf)
        return false;
    if (zvxChannelKindIsTocLike(c->channel->kind))
        return false;
    return mode == ZVX_READAHEAD_ALWAYS || f->parcelCount >= kMinParcels;
}

ZvxReadAhead* workerOf(ZvxFile* f)
{
    if (f->readAhead)
        return f->readAhead;
    try {
        auto w = std::make_unique<ZvxReadAhead>();
        w->thread = std::thread([p = w.get()] { p->run(); });
        f->readAhead = w.release();
    } catch (...) {
        return nullptr;  // no thread: the file is read sequentially
    }
    return f->readAhead;
}

}  // namespace

ZvxReadAheadLane* ZvxReadAhead::pick()
{
    // Round robin from the lane after the last one served.
    ZvxReadAheadLane* start = turn && turn->next ? turn->next : lanes;
    for (ZvxReadAheadLane* l = start; l; l = l->next)
        if (wants(l))
            return turn = l;
    for (ZvxReadAheadLane* l = lanes; l && l != start; l = l->next)
        if (wants(l))
            return turn = l;
    return nullptr;
}

void ZvxReadAhead::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stop)
            return;
        ZvxReadAheadLane* l = pick();
        if (!l) {
            work.wait(lock);
            continue;
        }
        if (l->aimPending) {
            startAt(l);
            l->aimPending = false;
        }
        l->busy = true;
        const uint64_t generation = l->generation;
        Slot& s = l->slots[(l->head + l->ready) % l->slotCount];
        lock.unlock();
        readInto(l, s);
        lock.lock();
        l->busy = false;
        if (l->generation == generation) {
            l->ready++;
            if (!s.ok)
                l->stopped = true;
        }
        done.notify_all();
    }
}

void zvxiReadAheadSetMode(int mode)
{
    g_mode.store(mode == ZVX_READAHEAD_OFF || mode == ZVX_READAHEAD_ALWAYS ? mode : ZVX_READAHEAD_ON);
}

int zvxiReadAheadGetMode() { return g_mode.load(); }

void zvxiReadAheadReset() { g_mode.store(ZVX_READAHEAD_ON); }

unsigned char* zvxiReadAheadTake(ZvxParcelCursor* c)
{
    ZvxReadAheadLane* l = c->readAhead;
    if (!l || !l->worker)
        return nullptr;
    ZvxFile* f = c->channel->file;
    ZvxReadAhead* w = l->worker;
    std::unique_lock<std::mutex> lock(w->mutex);
    if (!l->aimed)
        return nullptr;
    const Key want = keyOf(c);
    if (f->readAhead != w || !qualifies(c, f) || l->bufSize != f->blockBufSize) {
        l->aimed = false;
        l->ready = 0;
        l->generation++;
        return nullptr;
    }
    if (!(want == l->expect)) {
        // Moved since the last block without a new position (a raw read, a channel set
        // by hand): what was read ahead does not follow.
        l->aimed = false;
        l->ready = 0;
        l->generation++;
        return nullptr;
    }
    while (l->ready == 0 && !l->stopped && !w->stop)
        w->done.wait(lock);
    Slot* s = l->ready > 0 ? &l->slots[l->head] : nullptr;
    if (!s || !s->ok || !(s->key == want)) {
        // Stopped at this block, or the cursor is elsewhere: the caller reads it.
        l->aimed = false;
        l->ready = 0;
        l->generation++;
        return nullptr;
    }
    // Copied under the lock: once counted free, the slot may be the worker's next one.
    std::swap(c->blockBuf, s->buf);
    c->nextPos = s->nextPos;
    c->parcelPos = s->parcelPos;
    c->links = s->links;
    c->sequence = s->sequence;
    c->blockId = s->blockId;
    c->blockId2 = s->blockId2;
    std::memcpy(c->parcel, s->parcel, sizeof c->parcel);
    c->rawPos = s->rawOff >= 0 ? c->parcel + s->rawOff : nullptr;
    c->rawEnd = s->rawEndOff >= 0 ? c->parcel + s->rawEndOff : nullptr;
    c->blockPosition = s->key.nextPos;
    f->curBlockPos = s->key.nextPos;
    f->curBlockSize = s->blockSize;
    c->blockPos = c->blockBuf;
    c->blockEnd = c->blockBuf + s->length;
    l->expect = keyOf(c);
    l->head = (l->head + 1) % l->slotCount;
    l->ready--;
    lock.unlock();
    w->work.notify_one();
    w->handed++;
    return c->blockPos;
}

void zvxiReadAheadAim(ZvxParcelCursor* c)
{
    ZvxFile* f = c->channel->file;
    if (c->aheadRun < kStartRun) {
        c->aheadRun++;
        return;
    }
    if (!qualifies(c, f))
        return;
    ZvxReadAheadLane* l = c->readAhead;
    if (l && l->bufSize != f->blockBufSize) {
        zvxiReadAheadCursorRelease(c);
        l = nullptr;
    }
    if (!l) {
        l = c->readAhead = makeLane(f->blockBufSize);
        if (!l)
            return;
    }
    ZvxReadAhead* w = workerOf(f);
    if (!w)
        return;
    std::unique_lock<std::mutex> lock(w->mutex);
    if (l->worker != w) {
        if (l->worker) {  // the cursor moved to a channel of another file
            lock.unlock();
            ZvxReadAhead* old = l->worker;
            {
                std::unique_lock<std::mutex> oldLock(old->mutex);
                while (l->busy)
                    old->done.wait(oldLock);
                unlinkLane(old, l);
            }
            lock.lock();
        }
        if (w->laneCount >= kMaxLanes)
            return;
        l->worker = w;
        l->next = w->lanes;
        w->lanes = l;
        w->laneCount++;
    }
    // The worker takes the new starting point when it next picks the lane, so a block it
    // is still reading from the old one is not waited for.
    l->generation++;
    l->head = 0;
    l->ready = 0;
    l->stopped = false;
    l->aim = AimPoint{c->channel,
                      c->nextPos,
                      c->parcelPos,
                      c->links,
                      c->rawPos ? c->rawPos - c->parcel : -1,
                      c->rawEnd ? c->rawEnd - c->parcel : -1,
                      c->sequence,
                      c->blockId,
                      c->blockId2,
                      WorkerEnv{f->fd, f->version, f->blockBufSize, f->decompressor, l->gather,
                                f->parcelCount, c->channel->number, 0}};
    l->aimPending = true;
    l->expect = keyOf(c);
    l->aimed = true;
    w->work.notify_one();
}

void zvxiReadAheadDiscard(ZvxParcelCursor* c)
{
    ZvxReadAheadLane* l = c->readAhead;
    if (!l || !l->worker)
        return;
    std::lock_guard<std::mutex> lock(l->worker->mutex);
    l->aimed = false;
    l->ready = 0;
    l->generation++;
}

void zvxiReadAheadCursorRelease(ZvxParcelCursor* c)
{
    ZvxReadAheadLane* l = c->readAhead;
    if (!l)
        return;
    if (ZvxReadAhead* w = l->worker) {
        std::unique_lock<std::mutex> lock(w->mutex);
        while (l->busy)
            w->done.wait(lock);
        unlinkLane(w, l);
    }
    c->readAhead = nullptr;
    freeLane(l);
}

void zvxiReadAheadStop(ZvxFile* f)
{
    if (!f || !f->readAhead)
        return;
    std::unique_ptr<ZvxReadAhead> w(f->readAhead);
    f->readAhead = nullptr;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->stop = true;
    }
    w->work.notify_all();
    w->thread.join();
    while (w->lanes) {
        ZvxReadAheadLane* l = w->lanes;
        l->aimed = false;
        l->ready = 0;
        l->busy = false;
        unlinkLane(w.get(), l);
    }
}

int64_t zvxiReadAheadHanded(const ZvxFile* f) { return f && f->readAhead ? f->readAhead->handed : 0; }

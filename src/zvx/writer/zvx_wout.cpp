// The write-out worker of a receiver file: its positioned writes (parcels, parcel
// trailers, the header) made on a thread of their own, so that the thread that codes and
// lays out the parcels does not wait in the kernel for each one.
//
// Worker threads (the project's one rule for them):
// - A worker belongs to one object (here a receiver file's parcel state), is started
//   once the file has made a few batches of writes itself (kDirectWrites) and joined on
//   every path that ends the object (close, error, the receiver's release); no detached
//   thread. One long-lived thread with a bounded hand-off of kSlots writes, made in the
//   order they were handed over.
// - The worker touches only what is handed to it: the file descriptor and the bytes,
//   copied in. It prints nothing and reports nothing: a failed write is kept, the writes
//   handed over after it are dropped (as the sequential writer makes none once a write
//   has failed), and the owning side reports it through the writer's usual texts
//   (writeFailed) at its next write or settling point.
// - Writes keep their order: a write the worker cannot take (one larger than a slot, one
//   that would reach past the process's file size limit, any write while the worker is
//   off) is made by the caller once every write handed over before it is made. So a
//   file that reaches the size limit fails at the same write, with the same texts, as
//   without the worker. What cannot be foreseen (a full disk, an I/O error) is reported
//   a few writes later than the sequential writer would report it, with the same texts.
//   Reads, commits, truncation and close settle first (zvxiFileSettle).
// - Every mode the fast path does not cover keeps the sequential code: a file past its
//   first settle at close, a restore. A process-wide switch (zvxiSetWriteOut, reset by
//   zvxiWriteOutReset; ZVX_WRITE_OUT=0 turns it off) lets tests compare both; failures
//   injected through the platform's fault table reach the worker's writes as the
//   caller's.
// - A program that ends without closing its file: the writes handed over are made first
//   (the exit hook), and any made after that are made by their caller.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/fd_io.h"
#include "platform/proc_limits.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

// Writes in hand at once (2 MB of parcels: enough that the writing thread does not wait
// while this thread waits for a processor), and the largest one a slot takes (a parcel).
constexpr int kSlots = 256;
constexpr size_t kSlotBytes = ZVXW_PARCEL_SIZE;
// Writes in hand before the worker is woken for them (256 kB of parcels). Page-cache
// writes take the worker far less time than a wake-up takes both threads: woken for every
// write, it would cost the process two context switches per parcel. Whoever waits for the
// writes (a settle, a full hand-off, the exit hook) wakes it at once.
constexpr int kWakeBatch = 32;
// The parcels made since the last hint are sent on to the device once they are this
// many bytes, so that the flush at the close waits for the last stretch of the file
// only (a large log's flush otherwise takes a fifth of the run's time, all at its end).
// The hint ends at a boundary of this alignment, short of a page still being filled.
constexpr int64_t kWritebackStep = int64_t{2} << 20;
constexpr int64_t kWritebackAlign = int64_t{64} << 10;

// Writes a file makes itself before its worker starts (by default): a log the worker
// would take in a batch or two (an empty or a small dump's) is written sooner without
// one, whose start costs more than the writes.
constexpr int kDirectWrites = 2 * kWakeBatch;

// -1: read ZVX_WRITE_OUT on first use; 0: off; 1: on from a file's first write; 2: on
// from its kDirectWrites-th.
int g_mode = -1;
std::atomic<uint64_t> g_handed{0};  // writes handed over since the reset

int mode()
{
    if (g_mode < 0) {
        const char* e = plat_env_get("ZVX_WRITE_OUT");
        g_mode = !e || !*e ? 2 : std::strcmp(e, "0") == 0 ? 0 : 1;
    }
    return g_mode;
}

bool enabled() { return mode() != 0; }

}  // namespace

struct ZvxWriteOut {
    struct Slot {
        int64_t offset;
        size_t size;
        unsigned char bytes[kSlotBytes];
    };

    std::mutex lock;
    std::condition_variable wake;  // the worker: a write is in hand, or stop
    std::condition_variable done;  // the caller: a slot is free, or everything is written
    std::thread thread;
    int fd = -1;
    // The first offset a write may not reach without failing (the file size limit).
    int64_t limit = INT64_MAX;
    // Left uninitialised: a slot's pages are touched only when a write first lands there,
    // so a small log costs no 2 MB of zeroing and resident memory.
    std::unique_ptr<Slot[]> slots;
    // Shared, under `lock`.
    int head = 0;
    int count = 0;         // handed over and not yet written (the one being written too)
    int err = 0;           // a failed write not yet reported; later writes are dropped
    bool idle = false;     // the worker waits for a write
    bool waiting = false;  // the caller waits for the worker
    bool stop = false;
    bool direct = false;  // the exit hook ran: callers make their writes themselves
    // The worker's own: the end of the farthest write it made, and where the next hint
    // to send the file's pages on starts.
    int64_t reach = 0;
    int64_t sentOn = 0;

    void run();
    // Under `lock` (g): until nothing handed over is left.
    void drain(std::unique_lock<std::mutex>& g)
    {
        waiting = true;
        if (idle && count > 0)
            wake.notify_one();
        done.wait(g, [this] { return count == 0; });
        waiting = false;
    }
};

namespace {

std::mutex g_liveLock;
std::vector<ZvxWriteOut*> g_live;  // workers running, for the exit hook
bool g_exitHook = false;

void atExit()
{
    std::lock_guard l(g_liveLock);
    for (ZvxWriteOut* w : g_live) {
        std::unique_lock g(w->lock);
        w->drain(g);
        w->direct = true;
    }
}

// The file's worker, started once the file may have one (mode()); NULL: none yet.
ZvxWriteOut* workerOf(ZvxWrtFile* r)
{
    ZvxParcelState* ps = r->ps;
    if (ps->outState != 0)
        return ps->out;
    if (mode() == 2 && ps->directWrites < kDirectWrites) {
        ++ps->directWrites;
        return nullptr;
    }
    ps->outState = 1;
    if (!enabled() || ps->fd < 0)
        return nullptr;
    ZvxWriteOut* w = nullptr;
    try {
        w = new ZvxWriteOut;
        w->fd = ps->fd;
        w->limit = plat_file_size_limit();
        w->slots = std::make_unique_for_overwrite<ZvxWriteOut::Slot[]>(kSlots);
        w->thread = std::thread([w] { w->run(); });
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    if (!w || !w->thread.joinable()) {
        delete w;
        return nullptr;
    }
    {
        std::lock_guard l(g_liveLock);
        g_live.push_back(w);
        if (!g_exitHook) {
            g_exitHook = true;
            std::atexit(atExit);
        }
    }
    ps->out = w;
    return w;
}

}  // namespace

void ZvxWriteOut::run()
{
    std::unique_lock g(lock);
    for (;;) {
        idle = true;
        wake.wait(g, [this] { return stop || count >= kWakeBatch || (waiting && count > 0); });
        idle = false;
        if (count == 0)
            break;
        // Everything in hand, then back to waiting for a batch.
        while (count > 0) {
            Slot& s = slots[head];
            const bool drop = err != 0;
            g.unlock();
            const int failed = (drop || plat_pwrite_all(fd, s.bytes, s.size, s.offset, nullptr, ENOSPC) == 0)
                                   ? 0
                                   : (errno ? errno : EIO);
            if (!drop && !failed)
                reach = std::max(reach, s.offset + static_cast<int64_t>(s.size));
            g.lock();
            if (failed && !err)
                err = failed;
            head = (head + 1) % kSlots;
            --count;
            if (waiting || count == kSlots - 1)
                done.notify_all();
        }
        if (reach - sentOn >= kWritebackStep) {
            const int64_t from = sentOn;
            sentOn = reach / kWritebackAlign * kWritebackAlign;
            g.unlock();
            plat_start_writeback(fd, from, sentOn - from);
            g.lock();
        }
    }
}

int zvxiFileWrite(ZvxWrtFile* r, const void* bytes, size_t size, int64_t offset)
{
    ZvxParcelState* ps = r->ps;
    ZvxWriteOut* w = workerOf(r);
    if (!w)
        return plat_pwrite_all(ps->fd, bytes, size, offset, nullptr, ENOSPC);
    std::unique_lock g(w->lock);
    if (!w->err && !w->direct && size <= kSlotBytes && offset >= 0 &&
        offset <= w->limit - static_cast<int64_t>(size)) {
        if (w->count == kSlots) {
            w->waiting = true;
            w->done.wait(g, [w] { return w->count < kSlots; });
            w->waiting = false;
        }
        if (!w->err) {
            // With nothing in hand (the worker makes no write then) the hand-off starts
            // again at its first slot: a log touches the pages of the few slots a batch
            // needs, not of all of them in turn.
            if (w->count == 0)
                w->head = 0;
            // The slot after the last handed over is the caller's alone until it is
            // counted: the copy is made without the lock.
            ZvxWriteOut::Slot& s = w->slots[(w->head + w->count) % kSlots];
            g.unlock();
            s.offset = offset;
            s.size = size;
            std::memcpy(s.bytes, bytes, size);
            g.lock();
            ++w->count;
            g_handed.fetch_add(1, std::memory_order_relaxed);
            const bool wake = w->idle && w->count >= kWakeBatch;
            g.unlock();
            // Outside the lock, so that the worker does not wake only to wait for it.
            if (wake)
                w->wake.notify_one();
            return 0;
        }
    }
    // Made here, after everything handed over.
    w->drain(g);
    if (w->err) {
        // A write handed over failed: this one would not have been made.
        errno = w->err;
        w->err = 0;
        return -1;
    }
    return plat_pwrite_all(ps->fd, bytes, size, offset, nullptr, ENOSPC);
}

void zvxiFileSettle(ZvxWrtFile* r)
{
    ZvxWriteOut* w = r && r->ps ? r->ps->out : nullptr;
    if (!w)
        return;
    int err;
    {
        std::unique_lock g(w->lock);
        w->drain(g);
        err = w->err;
        w->err = 0;
    }
    if (err)
        writeFailed(r, err);
}

void zvxiFileWriteOutStop(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    ZvxParcelState* ps = r->ps;
    ZvxWriteOut* w = ps->out;
    ps->outState = 1;  // later writes are the caller's
    if (!w)
        return;
    zvxiFileSettle(r);
    {
        std::lock_guard l(g_liveLock);
        std::erase(g_live, w);
    }
    {
        std::lock_guard g(w->lock);
        w->stop = true;
    }
    w->wake.notify_all();
    w->thread.join();
    delete w;
    ps->out = nullptr;
}

void zvxiSetWriteOut(int on) { g_mode = on ? 1 : 0; }

int zvxiWriteOut() { return enabled() ? 1 : 0; }

void zvxiWriteOutReset()
{
    g_mode = -1;
    g_handed.store(0, std::memory_order_relaxed);
}

uint64_t zvxiWriteOutHanded() { return g_handed.load(std::memory_order_relaxed); }

// Packs: creation, reset and destruction, time, delta-end and wakeup callbacks, the reads
// over a range and at an instant with their dispatchers, and the event queues.
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_draw.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_trigger.h"

namespace {

// Pending bit of each queue, by position.
constexpr uint32_t kQueueBit[ZVXQ_COUNT] = {0x1, 0x100, 0x4, 0x2, 0x200, 0x8, 0x10, 0x20, 0x40, 0x80};
// The header names the bits of the two event queues a second time. If they differed from this
// table, a notice marked with one would be passed over by zvxuDeliverQueues, which tests the
// other.
static_assert(kQueueBit[ZVXQ_EVENT_DELTA] == ZVXQ_EVENT_DELTA_BIT &&
              kQueueBit[ZVXQ_EVENT_POSTPONED] == ZVXQ_EVENT_POSTPONED_BIT);
// Reason delivered by the notice queues.
constexpr int kQueueReason[ZVXQ_COUNT] = {1, 10, 3, 1, 10, 3, 2, 2, 4, 0};
// Delivery order: starts, never-logged, events, wakeups, ends, ended sources, then the
// ends that ended sources added.
constexpr int kDeliveryOrder[] = {ZVXQ_START_DELTA,   ZVXQ_START_POSTPONED, ZVXQ_DNE_DELTA,
                                  ZVXQ_DNE_POSTPONED, ZVXQ_EVENT_DELTA,     ZVXQ_EVENT_POSTPONED,
                                  ZVXQ_WAKEUP,        ZVXQ_END_DELTA,       ZVXQ_END_POSTPONED,
                                  ZVXQ_ENDED_SOURCES, ZVXQ_END_DELTA,       ZVXQ_END_POSTPONED};
// 0x3ff, the ten bits of kQueueBit together.
constexpr uint32_t kAllQueues = 1023;
// 0x1 + 0x4 + 0x10 + 0x100: the start, event, end and never-logged notices of delta requests.
// Postponed notices, wakeups (0x40) and ended sources (0x80) stay queued at a delta end and wait
// for a delivery with kAllQueues.
constexpr uint32_t kDeltaQueues = 0x115;

// ---- queues ----------------------------------------------------------------------------

constexpr uint32_t kQueueFirstRoom = 64;

// The room must be a power of two, since mask turns a position into a slot by a bitwise and. head
// and insert are running positions, not slots: equal means empty, and insert - head is the number
// of entries.
bool queueInit(ZvxQueue* q)
{
    q->items = static_cast<void**>(zvxAlloc(kQueueFirstRoom * sizeof(void*)));
    if (!q->items)
        return false;
    std::memset(q->items, 0, kQueueFirstRoom * sizeof(void*));
    q->mask = kQueueFirstRoom - 1;
    q->head = q->insert = 0;
    return true;
}

// A queue that was not set up has null items and is left as it is, which zvxPackCreate needs when
// it fails half way.
void queueFree(ZvxQueue* q)
{
    if (q->items)
        zvxFree(q->items);
    *q = ZvxQueue{};
}

// Doubles a full ring; every item keeps its position.
[[gnu::noinline]] bool queueGrow(ZvxQueue* q)
{
    // With 64 slots, head 60 and insert 124, the ring is full and grows to 128. Position 64 moves
    // from slot 0 to slot 64, while head and insert keep their values.
    const size_t room = (static_cast<size_t>(q->mask) + 1) * 2;
    // Positions are 32 bits wide, so a ring of 2^32 slots would look empty when full.
    if (room > (size_t{1} << 31))
        return false;
    auto* items = static_cast<void**>(zvxAlloc(room * sizeof(void*)));
    if (!items)
        return false;
    std::memset(items, 0, room * sizeof(void*));
    const auto mask = static_cast<uint32_t>(room - 1);
    for (uint32_t p = q->head; p != q->insert; ++p)
        items[p & mask] = q->items[p & q->mask];
    zvxFree(q->items);
    q->items = items;
    q->mask = mask;
    return true;
}

inline bool queueAppend(ZvxQueue* q, void* item)
{
    // Full means that insert - head has reached mask + 1. Unsigned subtraction still gives the
    // right count after insert has wrapped past zero.
    if (q->insert - q->head > q->mask && !queueGrow(q)) {
        zvxReportError(ZVX_ERR_ALLOC, "zvxuQueueAppend: Couldn't allocate a queue node");
        return false;
    }
    q->items[q->insert & q->mask] = item;
    ++q->insert;
    return true;
}

// Blanks each matching slot instead of closing the gap, so the other entries keep their position
// and order; zvxuDeliverQueues skips the nulls.
void queueRemove(ZvxQueue* q, void* item)
{
    for (uint32_t p = q->head; p != q->insert; ++p)
        if (q->items[p & q->mask] == item)
            q->items[p & q->mask] = nullptr;
}

// Old pointers remain in the slots but lie outside head to insert, so they are not read again
// before an append overwrites them.
void queueDrop(ZvxQueue* q) { q->head = q->insert; }

// The bits must go with the entries, since zvxuDeliverQueues consults pending before it looks at a
// queue.
void dropAll(ZvxPackId* pack)
{
    for (ZvxQueue& q : pack->queues)
        queueDrop(&q);
    pack->pending = 0;
}

// ---- packs -----------------------------------------------------------------------------

bool packValid(ZvxPackId* pack)
{
    if (pack->magic == ZVX_PACK_MAGIC)
        return true;
    zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    return false;
}

// The pool holds the pack's list nodes and callback records. They are not freed one by one but go
// together when the pack is reset or destroyed.
bool newPool(ZvxPackId* pack)
{
    char name[48];
    std::snprintf(name, sizeof name, "pack %lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pack)));
    pack->pool = PoolCreate(name, 20);
    return pack->pool != nullptr;
}

// Memory comes back zeroed, so a new ZvxCbNode has a null next and a new ZvxCallback has no
// function and no queue flags.
void* poolAlloc(ZvxPackId* pack, size_t size)
{
    void* p = PoolAlloc(pack->pool, size);
    if (p)
        std::memset(p, 0, size);
    else
        zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(size));
    return p;
}

// Adds at the tail, so the callbacks of a list run in the order they were added.
bool listAppend(ZvxPackId* pack, ZvxCbList* list, ZvxTimeDeltaFn fn, void* data)
{
    auto* n = static_cast<ZvxCbNode*>(poolAlloc(pack, sizeof(ZvxCbNode)));
    if (!n)
        return false;
    n->fn = fn;
    n->data = data;
    if (list->tail)
        list->tail->next = n;
    else
        list->head = n;
    list->tail = n;
    return true;
}

void splitTime(int64_t time, uint32_t* low, uint32_t* high)
{
    // 0x100000002 splits into low 2 and high 1. A time of -1 gives two halves of 0xffffffff, and
    // joinTime turns them back into -1.
    const auto t = static_cast<uint64_t>(time);
    *low = static_cast<uint32_t>(t);
    *high = static_cast<uint32_t>(t >> 32);
}

int64_t joinTime(uint32_t low, uint32_t high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// word is read as a channel for channel sources alone, so other kinds must be skipped before the
// cast. A null pack has no sources and gives false.
bool anyCorruptSource(ZvxIPack* ip)
{
    for (ZvxSource* s = ip ? ip->sources : nullptr; s; s = s->next) {
        if (s->kind != ZVX_SOURCE_CHANNEL)
            continue;
        auto* ch = static_cast<ZvxChannel*>(s->word);
        if (ch && ch->file && (ch->file->flags & ZVX_FILE_CORRUPT))
            return true;
    }
    return false;
}

// The empty notification hook that every read calls before it starts.
void notifyPreRead(ZvxPackId*) {}

// Passed to the range read as its time callback. Queued notices go out first, so that they reach
// their callbacks before the time callbacks run. A callback answering 2 ends the round at once; an
// answer of 1 lets the remaining callbacks run, then is returned as 2.
int timeChange(void* client, uint32_t low, uint32_t high, int32_t delta)
{
    auto* pack = static_cast<ZvxPackId*>(client);
    int result = 0;
    if (pack->pending)
        result = zvxuDeliverQueues(pack, kAllQueues);
    for (ZvxCbList* list : {&pack->preTimeList, &pack->timeList}) {
        for (ZvxCbNode* n = list->head; n; n = n->next) {
            const int r = n->fn(n->data, low, high, delta);
            if (r == 2)
                return 2;
            if (r == 1)
                result = 2;
        }
    }
    return result;
}

// Passed to the range read as its delta-end callback, and delivers the notices of delta requests
// alone. Unlike timeChange, it returns a callback's 1 as 1.
int deltaEnd(void* client, uint32_t low, uint32_t high, int32_t delta)
{
    auto* pack = static_cast<ZvxPackId*>(client);
    int result = 0;
    if (pack->pending & kDeltaQueues)
        result = zvxuDeliverQueues(pack, kDeltaQueues);
    for (ZvxCbNode* n = pack->deltaEndList.head; n; n = n->next) {
        const int r = n->fn(n->data, low, high, delta);
        if (r == 2)
            return 2;
        if (r == 1)
            result = 1;
    }
    // After a stop, queued postponed events are discarded, so a later flush does not deliver them.
    // Postponed starts, ends and never-logged notices keep their bits.
    if (result == 1 && (pack->pending & 0x8)) {
        queueDrop(&pack->queues[ZVXQ_EVENT_POSTPONED]);
        pack->pending &= ~0x8u;
    }
    return result;
}

// An instant has no later delta or time step, so one call flushes every queue and then runs the
// delta-end, pre-time and time callbacks, in that order. The callbacks' answers are not used.
void instantDispatch(void* client)
{
    auto* pack = static_cast<ZvxPackId*>(client);
    if (pack->pending)
        zvxuDeliverQueues(pack, kAllQueues);
    if (!pack->deltaEndList.head && !pack->preTimeList.head && !pack->timeList.head)
        return;
    int64_t t = 0;
    int32_t d = 0;
    zvxiPackGetTime(pack->myipack, &t);
    zvxiPackGetDelta(pack->myipack, &d);
    uint32_t low = 0, high = 0;
    splitTime(t, &low, &high);
    for (ZvxCbList* list : {&pack->deltaEndList, &pack->preTimeList, &pack->timeList})
        for (ZvxCbNode* n = list->head; n; n = n->next)
            n->fn(n->data, low, high, d);
}

// Shared by the three range reads. It registers the callbacks, runs the pre-read hook, puts the
// range in order, clears old notices and hands timeChange and deltaEnd to the internal pack, with
// the public pack as their client.
int readRangeCore(ZvxPackId* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                  ZvxTimeDeltaFn timeFn, ZvxTimeDeltaFn deltaEndFn, void* data, int option)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataOverRange: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    // The callbacks join the pack's lists and stay there after the read, so a later read on the
    // same pack calls them too unless zvxPackReset comes between.
    if (zvxAddTimeDeltaCB(pack, timeFn, deltaEndFn, data) != 0)
        return zvxLastErrorCode();
    if (pack->preReadHook)
        pack->preReadHook(pack, pack->preReadHookData);
    notifyPreRead(pack);
    // Worked out after the hook and the registration above, so that delta-end callbacks added
    // there count. Without delta work the internal pack gets no delta-end callback.
    const bool useDeltaEnd = pack->deltaCount != 0 || pack->deltaEndList.head != nullptr;
    if (start < 0)
        start = 0;
    if (startDelta < 0)
        startDelta = 0;
    // Equal start and end times are accepted, and the two deltas are not compared.
    if (end != -1 && start > end)
        return zvxReportError(22, "zvxReadDataOverRange: time range is negative or null.\n");
    // "To the end" must sort after every record by signed time.
    if (end == -1)
        end = INT64_MAX;
    // An aborted read can leave notices queued, and they must not be delivered during this one.
    dropAll(pack);
    const int rc = zvxiPackReadRange(pack->myipack, start, startDelta, end, endDelta, timeChange,
                                     useDeltaEnd ? deltaEnd : nullptr, pack, option == 1);
    // A corrupt file behind one of the channel sources makes the result 1, whatever the read
    // returned.
    if (anyCorruptSource(pack->myipack))
        return 1;
    return rc;
}

// Runs when the wakeup time is reached, with the record as client. It queues the record instead of
// calling the user, so that starts and events of the same flush are delivered before it. If it
// cannot be queued, the scan is aborted.
int wakeupTrigger(void* client)
{
    auto* cb = static_cast<ZvxCallback*>(client);
    ZvxPackId* pack = cb->pack;
    if (!queueAppend(&pack->queues[ZVXQ_WAKEUP], cb))
        return ZVX_ABORT_SCAN;
    pack->pending |= 0x40;
    return ZVX_CONTINUE_SCAN;
}

// Adapts the untyped hook signature to zvxuDeliverQueues; the delivery result is not passed back.
void hookFlush(void* publicPack, int mask)
{
    zvxuDeliverQueues(static_cast<ZvxPackId*>(publicPack), static_cast<uint32_t>(mask));
}

void hookSourceEnded(void* publicPack, ZvxSource* source)
{
    zvxiSourceReachedEnd(static_cast<ZvxPackId*>(publicPack), source);
}

}  // namespace

// Lets the format layer reach the pack functions through its hook table, without calling them by
// name.
void zvxPackRegisterServices()
{
    ZvxReaderHooks* h = zvxiReaderHooks();
    h->packFlushNotifications = hookFlush;
    h->packSourceEnded = hookSourceEnded;
    h->scanApplyDynOp = zvxScanApplyDynOp;
}

// Queues the source instead of firing its end at once, so that events already queued are delivered
// before the end notices. A null or invalid pack is ignored with no error, unlike in packValid.
void zvxiSourceReachedEnd(ZvxPackId* pack, ZvxSource* source)
{
    if (!pack || pack->magic != ZVX_PACK_MAGIC)
        return;
    if (queueAppend(&pack->queues[ZVXQ_ENDED_SOURCES], source))
        pack->pending |= 0x80;
}

// Walks the queues in kDeliveryOrder, taking those that are both in mask and pending. An answer of
// 1 is remembered while delivery goes on, and 2 stops it at once. The end queues are visited
// twice, because firing an ended source may queue further end notices.
int zvxuDeliverQueues(ZvxPackId* pack, uint32_t mask)
{
    int result = 0;
    for (int q : kDeliveryOrder) {
        const uint32_t bit = kQueueBit[q];
        if (!(mask & bit) || !(pack->pending & bit))
            continue;
        ZvxQueue* queue = &pack->queues[q];
        int64_t t = 0;
        int32_t d = 0;
        uint32_t low = 0, high = 0;
        // Wakeup callbacks take the time and delta as arguments, so these are fetched once for the
        // whole queue; notice callbacks receive a reason instead.
        if (q == ZVXQ_WAKEUP) {
            zvxiPackGetTime(pack->myipack, &t);
            zvxiPackGetDelta(pack->myipack, &d);
            splitTime(t, &low, &high);
        }
        while (queue->head != queue->insert) {
            const uint32_t at = queue->head;
            // The queued records and their callbacks' data lie anywhere: a record a few
            // places on is fetched, and the data of one nearer (its record fetched before).
            if (q != ZVXQ_ENDED_SOURCES && q != ZVXQ_WAKEUP) {
                constexpr uint32_t kRecordAhead = 8, kDataAhead = 4;
                const uint32_t left = queue->insert - at;
                if (left > kRecordAhead)
                    __builtin_prefetch(queue->items[(at + kRecordAhead) & queue->mask]);
                if (left > kDataAhead)
                    if (const auto* near =
                            static_cast<const ZvxCallback*>(queue->items[(at + kDataAhead) & queue->mask]))
                        __builtin_prefetch(near->data);
            }
            void* item = queue->items[at & queue->mask];
            queue->items[at & queue->mask] = nullptr;
            // The entry is taken off before its callback runs. items, mask and insert are read
            // afresh on each round, because an append made by a callback can let queueGrow replace
            // the ring.
            queue->head = at + 1;
            if (!item)
                continue;
            int r = 0;
            if (q == ZVXQ_ENDED_SOURCES) {
                zvxiSourceFireEnd(static_cast<ZvxSource*>(item), reinterpret_cast<void*>(1));
                continue;
            }
            auto* cb = static_cast<ZvxCallback*>(item);
            if (q == ZVXQ_WAKEUP) {
                // fn is stored untyped and the queue decides its real type: a time callback here,
                // an event callback in the notice queues.
                if (cb->fn)
                    r = reinterpret_cast<ZvxTimeDeltaFn>(cb->fn)(cb->data, low, high, d);
            } else {
                // Cleared before the call, so that a notice raised from within the callback is
                // queued anew instead of being taken for a duplicate.
                cb->queueFlags = 0;
                if (cb->fn)
                    r = reinterpret_cast<ZvxEventFn>(cb->fn)(cb->data, kQueueReason[q]);
            }
            if (r == 2) {
                // The aborting entry stays queued until the queues are next dropped.
                queue->items[at & queue->mask] = item;
                queue->head = at;
                return 2;
            }
            if (r == 1)
                result = 1;
        }
    }
    // Queues outside mask keep their bits for a later flush. An abort returns before this line, so
    // its bits stay set as well.
    pack->pending &= ~mask;
    return result;
}

extern "C" {

ZvxPackId* zvxPackCreate()
{
    auto* pack = static_cast<ZvxPackId*>(zvxAlloc(sizeof(ZvxPackId)));
    if (!pack) {
        zvxReportError(ZVX_ERR_ALLOC, "zvxPackCreate: Couldn't allocate ZvxPackId");
        return nullptr;
    }
    // The zeros matter on failure: queues that queueInit did not reach have null items, which
    // queueFree accepts.
    std::memset(pack, 0, sizeof *pack);
    pack->magic = ZVX_PACK_MAGIC;
    bool ok = newPool(pack);
    for (ZvxQueue& q : pack->queues)
        ok = ok && queueInit(&q);
    if (ok)
        pack->myipack = zvxiPackCreate(pack);
    zvxiPackTakeNotices(pack->myipack);
    if (!ok || !pack->myipack) {
        for (ZvxQueue& q : pack->queues)
            queueFree(&q);
        PoolDestroy(&pack->pool);
        zvxFree(pack);
        return nullptr;
    }
    return pack;
}

// Both hooks run first, while the pack is still whole. A null pack is accepted and gives 0.
int zvxPackDestroy(ZvxPackId* pack)
{
    if (!pack)
        return 0;
    if (!packValid(pack))
        return 12;
    if (pack->resetHook)
        pack->resetHook(pack, pack->resetHookData);
    if (pack->destroyHook)
        pack->destroyHook(pack, pack->destroyHookData);
    // The internal pack goes before the pool, because it was given callback records that live
    // there, such as those of wakeups.
    zvxiPackDestroy(pack->myipack);
    pack->myipack = nullptr;
    pack->magic = 0;
    PoolDestroy(&pack->pool);
    for (ZvxQueue& q : pack->queues)
        queueFree(&q);
    zvxDrawRelease(pack);
    zvxFree(pack->drawRecord);
    zvxFree(pack);
    return 0;
}

// Replaces the internal pack and the pool, so sources and callbacks must be added again and old
// ZvxCallback pointers are dead. The queue rings, the hooks and the draw record are kept.
int zvxPackReset(ZvxPackId* pack)
{
    if (!pack)
        return zvxReportError(3, "zvxPackReset: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    if (pack->resetHook)
        pack->resetHook(pack, pack->resetHookData);
    zvxiPackDestroy(pack->myipack);
    pack->myipack = nullptr;
    zvxDrawRelease(pack);
    dropAll(pack);
    PoolDestroy(&pack->pool);
    newPool(pack);
    // The nodes lived in the destroyed pool, so the list heads must not survive it.
    pack->preTimeList = pack->timeList = pack->deltaEndList = ZvxCbList{};
    pack->deltaCount = pack->postponedCount = 0;
    pack->pending = 0;
    pack->myipack = zvxiPackCreate(pack);
    zvxiPackTakeNotices(pack->myipack);
    return pack->myipack ? 0 : zvxLastErrorCode();
}

int zvxPackAddFileSources(ZvxFile* file, ZvxPackId* pack)
{
    if (!file || !pack || !packValid(pack))
        return 0;
    // Channels are numbered from 1. Those of kind 1 get a source in the internal pack, and other
    // kinds are passed over.
    for (int i = 1; i <= file->channelCount; ++i) {
        ZvxChannel* ch = file->channels ? file->channels[i] : nullptr;
        if (ch && ch->kind == 1)
            zvxiPackGetChannelSource(pack->myipack, ch, 0);
    }
    return 0;
}

int zvxAddTimeDeltaCB(ZvxPackId* pack, ZvxTimeDeltaFn timeFn, ZvxTimeDeltaFn deltaEndFn, void* data)
{
    if (!pack)
        return zvxReportError(3, "zvxAddTimeDeltaCB: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    // Either function may be null, and then nothing is added to its list.
    if (timeFn && !listAppend(pack, &pack->timeList, timeFn, data))
        return zvxLastErrorCode();
    if (deltaEndFn && !listAppend(pack, &pack->deltaEndList, deltaEndFn, data))
        return zvxLastErrorCode();
    return 0;
}

// The third argument is not used. At a time change these callbacks run before those of
// zvxAddTimeDeltaCB, whichever were added first.
int zvxAddPreTimeDeltaCB(ZvxPackId* pack, ZvxTimeDeltaFn fn, void*, void* data)
{
    if (!pack)
        return zvxReportError(3, "zvxAddPreTimeDeltaCB: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    if (fn && !listAppend(pack, &pack->preTimeList, fn, data))
        return zvxLastErrorCode();
    return 0;
}

int zvxAddWakeupCB(ZvxPackId* pack, int64_t time, int relative, ZvxTimeDeltaFn fn, void* data)
{
    if (!pack)
        return zvxReportError(3, "zvxAddWakeupCB: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    ZvxCallback* cb = zvxuCreateCB(pack);
    if (!cb)
        return zvxLastErrorCode();
    cb->fn = reinterpret_cast<void*>(fn);
    cb->data = data;
    cb->request = ZVX_REQUEST_NONE;
    // A relative time counts from the pack's present time: at 500, a wakeup of 20 is set for 520.
    // Other values of relative leave time as given.
    if (relative == 1) {
        int64_t now = 0;
        zvxiPackGetTime(pack->myipack, &now);
        time += now;
    }
    const int rc = zvxiAddWakeupCallback(pack->myipack, time, wakeupTrigger, cb);
    if (rc == 7)
        return zvxReportError(7, "zvxAddWakeupCallback: Duplicate callback");
    if (rc == 10)
        return zvxReportError(10, "zvxAddWakeupCallback: Couldn't allocate source");
    return rc;
}

// Takes times as 32-bit halves. Two end halves of 0xffffffff join to -1, which reads to the end.
int zvxReadDataOverRange(ZvxPackId* pack, uint32_t startLow, uint32_t startHigh, int32_t startDelta,
                         uint32_t endLow, uint32_t endHigh, int32_t endDelta, ZvxTimeDeltaFn timeFn,
                         ZvxTimeDeltaFn deltaEndFn, void* data)
{
    return readRangeCore(pack, joinTime(startLow, startHigh), startDelta, joinTime(endLow, endHigh), endDelta,
                         timeFn, deltaEndFn, data, 0);
}

int zvxReadOverRange64(ZvxPackId* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                       ZvxTimeDeltaFn timeFn, ZvxTimeDeltaFn deltaEndFn, void* data)
{
    return readRangeCore(pack, start, startDelta, end, endDelta, timeFn, deltaEndFn, data, 0);
}

// Same as zvxReadDataOverRange, except that option 1 becomes the true flag at the end of the
// zvxiPackReadRange call.
int zvxReadDataOverRangeQuiet(ZvxPackId* pack, uint32_t startLow, uint32_t startHigh, int32_t startDelta,
                              uint32_t endLow, uint32_t endHigh, int32_t endDelta, ZvxTimeDeltaFn timeFn,
                              ZvxTimeDeltaFn deltaEndFn, void* data)
{
    return readRangeCore(pack, joinTime(startLow, startHigh), startDelta, joinTime(endLow, endHigh), endDelta,
                         timeFn, deltaEndFn, data, 1);
}

// Registers no callbacks of its own; those already on the pack are run by instantDispatch. The
// time is passed on as given, without the clamping to zero that range reads do.
int zvxReadDataAtInstant(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    if (!packValid(pack))
        return 12;
    if (pack->preReadHook)
        pack->preReadHook(pack, pack->preReadHookData);
    notifyPreRead(pack);
    dropAll(pack);
    const int rc =
        zvxiPackReadAtInstant(pack->myipack, joinTime(timeLow, timeHigh), delta, instantDispatch, pack);
    if (anyCorruptSource(pack->myipack))
        return 1;
    return rc;
}

int zvxReadAtInstant(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta)
{
    return zvxReadDataAtInstant(pack, timeLow, timeHigh, delta);
}

// Callbacks ask for the time and delta of every notice: read them straight from the
// internal pack (zvxiPackGetTime and zvxiPackGetDelta, which also refuse a missing one).
int zvxPackGetTime(ZvxPackId* pack, int64_t* time)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    if (!time)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: zvx_time");
    if (!pack->myipack)
        return zvxiPackGetTime(pack->myipack, time);
    *time = pack->myipack->time;
    return 0;
}

int zvxPackGetDelta(ZvxPackId* pack, int* delta)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    if (!delta)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: delta_p");
    if (pack->myipack) {
        *delta = pack->myipack->delta;
        return 0;
    }
    int32_t d = 0;
    const int rc = zvxiPackGetDelta(pack->myipack, &d);
    *delta = d;
    return rc;
}

int zvxPackGetEndTime(ZvxPackId* pack, int64_t* time)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    if (!time)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: zvx_time");
    // One internal call yields both end values, and a null marks the half not wanted;
    // zvxPackGetEndDelta asks for the other.
    return zvxiPackGetEndTime(pack->myipack, time, nullptr);
}

int zvxPackGetEndDelta(ZvxPackId* pack, int* delta)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    if (!delta)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: delta");
    int32_t d = 0;
    const int rc = zvxiPackGetEndTime(pack->myipack, nullptr, &d);
    *delta = d;
    return rc;
}

// Judges by the first source alone: 1 if it is a channel of kind 2, else 0, also when the pack has
// no source yet.
int zvxPackReadsSummary(ZvxPackId* pack)
{
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    ZvxSource* first = pack->myipack ? pack->myipack->sources : nullptr;
    if (!first || first->kind != ZVX_SOURCE_CHANNEL)
        return 0;
    auto* ch = static_cast<ZvxChannel*>(first->word);
    return ch && ch->kind == 2 ? 1 : 0;
}

// Runs the pre-read hook without a read and returns its answer, which the reads themselves do not
// use.
int zvxPackPreRead(ZvxPackId* pack)
{
    int r = 0;
    if (pack && pack->preReadHook)
        r = pack->preReadHook(pack, pack->preReadHookData);
    notifyPreRead(pack);
    return r;
}

// Includes the numbers in kQueueReason: 1, 2, 3, 4 and 10. There is no name for 8, so it falls to
// the default.
const char* zvxScanReasonName(int reason)
{
    switch (reason) {
    case 1: return "ZVX_STARTLOG";
    case 2: return "ZVX_ENDLOG";
    case 3: return "ZVX_EVENT";
    case 4: return "ZVX_WAKEUP";
    case 5: return "ZVX_STARTINSTANT";
    case 6: return "ZVX_NOTIFYINSTANT";
    case 7: return "ZVX_ENDINSTANT";
    case 9: return "ZVX_SEEKONLY";
    case 10: return "ZVX_DNE";
    default: return "ZVX_UNKNOWN";
    }
}

const char* zvxScanResultName(int result)
{
    // The answers that the dispatchers above test for: 1 lets the current round finish, 2 breaks
    // it off.
    switch (result) {
    case 0: return "ZVX_CONTINUE_SCAN";
    case 1: return "ZVX_STOP_SCAN";
    case 2: return "ZVX_ABORT_SCAN";
    default: return "ZVX_UNKNOWN";
    }
}

const char* zvxRequestName(int request)
{
    switch (request) {
    case 0: return "ZVX_REQUEST_IMMEDIATE";
    case 1: return "ZVX_REQUEST_DELTA";
    case 2: return "ZVX_REQUEST_POSTPONED";
    case 3: return "ZVX_REQUEST_NONE";
    case 4: return "ZVX_REQUEST_CONDITIONAL";
    default: return "ZVX_UNKNOWN";
    }
}

}  // extern "C"

// The record lives in the pack's pool and dies with it at a reset or destroy. fn is null at first,
// and zvxuEventHandler ignores the record until it is set.
ZvxCallback* zvxuCreateCB(ZvxPackId* pack)
{
    if (!pack) {
        zvxReportError(3, "zvxuCreateCB: NULL argument: packId");
        return nullptr;
    }
    auto* cb = static_cast<ZvxCallback*>(poolAlloc(pack, sizeof(ZvxCallback)));
    if (!cb)
        return nullptr;
    cb->pack = pack;
    cb->request = ZVX_REQUEST_NONE;
    return cb;
}

namespace {

// Queues the record's notice on queue q and marks it with flag.
inline void enqueueNotice(ZvxPackId* pack, ZvxCallback* cb, int q, uint32_t flag)
{
    // The pending bit and the flag are set after a successful append alone. A flag without an
    // entry would make later notices look like duplicates.
    if (queueAppend(&pack->queues[q], cb)) {
        pack->pending |= kQueueBit[q];
        cb->queueFlags |= flag;
    }
}

// A failed append is reported by queueAppend but not returned, so the caller gets 0 and carries
// on.
[[gnu::noinline]] int enqueueGrowing(ZvxPackId* pack, ZvxCallback* cb, int q, uint32_t flag)
{
    enqueueNotice(pack, cb, q, flag);
    return 0;
}

// Everything but an event on a delta or postponed request (zvxuEventHandler).
[[gnu::noinline]] int handleEvent(ZvxCallback* cb, int reason)
{
    int request = cb->request;
    ZvxPackId* pack = cb->pack;
    // Settled afresh at each notice: a pack whose first source is a summary channel is called at
    // once, another one waits for the postponed queues.
    if (request == ZVX_REQUEST_CONDITIONAL)
        request = zvxPackReadsSummary(pack) ? ZVX_REQUEST_IMMEDIATE : ZVX_REQUEST_POSTPONED;
    auto fn = reinterpret_cast<ZvxEventFn>(cb->fn);
    if (request == ZVX_REQUEST_IMMEDIATE) {
        if (reason == 7)
            return 0;
        if (reason != 1 && reason != 2 && reason != 3 && reason != 5 && reason != 6 && reason != 10) {
            zvxReportError(1, "zvxuEventHandler: invalid callback reason %d", reason);
            return 0;
        }
        const int r = fn(cb->data, reason);
        // The callback's answer counts for events; for the other reasons it is dropped and 0
        // returned.
        return reason == 3 ? r : 0;
    }
    if (reason == 7)
        return 0;
    // A record still at ZVX_REQUEST_NONE, as zvxuCreateCB leaves it, ends up here.
    if (request != ZVX_REQUEST_DELTA && request != ZVX_REQUEST_POSTPONED) {
        zvxReportError(1, "zvxuEventHandler: callback incorrectly queued. (request type %d)\n", request);
        return 0;
    }
    const bool delta = request == ZVX_REQUEST_DELTA;
    auto enqueue = [&](int q, uint32_t flag) { enqueueNotice(pack, cb, q, flag); };
    switch (reason) {
    case 1:
    case 5:
    case 6:
        // Reasons 5 and 6 share the start queues, so they are delivered as reason 1. The flag
        // keeps one start per record.
        if (!(cb->queueFlags & 0x1))
            enqueue(delta ? ZVXQ_START_DELTA : ZVXQ_START_POSTPONED, 0x1);
        // A start cancels an end that is still waiting: with flags 0x4, a start makes them 0x5 and
        // then 0x1, and the callback hears of the start alone. Both end queues are searched, so
        // the request type need not be known.
        if (cb->queueFlags & 0x4) {
            queueRemove(&pack->queues[ZVXQ_END_DELTA], cb);
            queueRemove(&pack->queues[ZVXQ_END_POSTPONED], cb);
            cb->queueFlags &= ~0x4u;
        }
        if (cb->queueFlags & 0x8) {
            queueRemove(&pack->queues[ZVXQ_DNE_DELTA], cb);
            queueRemove(&pack->queues[ZVXQ_DNE_POSTPONED], cb);
            cb->queueFlags &= ~0x8u;
        }
        return 0;
    case 2:
        // An end does not cancel a queued start or event; kDeliveryOrder hands those out first.
        if (!(cb->queueFlags & 0x4))
            enqueue(delta ? ZVXQ_END_DELTA : ZVXQ_END_POSTPONED, 0x4);
        return 0;
    case 3:
        // Reached by conditional requests that turned into postponed ones, as zvxuEventHandler
        // deals with plain delta and postponed events itself.
        if (cb->queueFlags & 0x2)
            return 0;
        enqueue(delta ? ZVXQ_EVENT_DELTA : ZVXQ_EVENT_POSTPONED, 0x2);
        return 0;
    case 10:
        // A never-logged notice is pointless once a start is waiting, and a second one adds
        // nothing.
        if (!(cb->queueFlags & (0x1 | 0x8)))
            enqueue(delta ? ZVXQ_DNE_DELTA : ZVXQ_DNE_POSTPONED, 0x8);
        return 0;
    default: zvxReportError(1, "zvxuEventHandler: invalid callback reason %d", reason); return 0;
    }
}

}  // namespace

// Entry point for notices about one callback record. Repeated events cost a flag test, and what
// the quick path does not cover goes to handleEvent. A record without a function is ignored.
int zvxuEventHandler(void* record, int reason)
{
    auto* cb = static_cast<ZvxCallback*>(record);
    if (!cb || !cb->fn)
        return 0;
    // The common case first: an event on a delta or postponed request queues its notice
    // once (every further bit of a vector in the same delta finds it queued already). A
    // full ring takes the general enqueue, which grows it.
    const int request = cb->request;
    if (reason == 3 && (request == ZVX_REQUEST_DELTA || request == ZVX_REQUEST_POSTPONED)) {
        if (cb->queueFlags & 0x2)
            return 0;
        if (zvxuEventEnqueue(cb))
            return 0;
        // The queue follows the request type, and 0x2 is the same event flag that handleEvent
        // tests.
        const int q = request == ZVX_REQUEST_DELTA ? ZVXQ_EVENT_DELTA : ZVXQ_EVENT_POSTPONED;
        return enqueueGrowing(cb->pack, cb, q, 0x2);
    }
    return handleEvent(cb, reason);
}

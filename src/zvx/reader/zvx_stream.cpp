// Wave streams: waves, value events, appends with repeat suppression and holds, and the
// ordered insertion of events.
#include "zvx/reader/zvx_stream.h"

#include "platform/vmem.h"
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"

#include <cstring>

namespace {

// Names the union member of an event's value that an append fills and sameValue compares. The kind
// is not stored in the event, so the last event is read through the kind of the new one; a wave
// should therefore be fed values of one kind.
enum class ValueKind { Int, Pair, Real, Bytes, Text };

// Frees what the event owns by itself. A pooled event's memory belongs to its block, so only its
// copied value is freed here; an event from zvxiStreamEventCreate carries no pooled flag unless
// the caller passed it, and goes to zvxFree as a whole.
void freeEvent(ZvxStreamEvent* ev)
{
    if (ev->flags & ZVX_EV_OWNED)
        zvxFree(ev->value.p);
    if (!(ev->flags & ZVX_EV_POOLED))
        zvxFree(ev);
}

// ---- The stream's event blocks ----
// A block is a header followed by its events. Blocks double from kFirstBlock events up to
// kLargestHeapBlock on the heap, so a small stream stays small; past that a stream takes
// kMappedBlockBytes at a time from the system with its pages made present in one call
// (a fault per page costs far more where page faults are dear, as under virtualisation).
struct EventBlock {
    EventBlock* next;
    // Chooses the release call in freeEventBlocks; the two kinds of memory must not be mixed up.
    bool mapped;  // from the system (given back there), else from the heap
    // Whole size with the header, which plat_vmem_release needs to give the mapping back.
    uint64_t bytes;
    int64_t count;
};
constexpr int64_t kFirstBlock = 64;
constexpr int64_t kLargestHeapBlock = 1 << 14;
constexpr size_t kMappedBlockBytes = size_t{2} << 20;
// The header size rounded up to the alignment of an event, so the first event behind it is
// aligned. With an alignment of 8, a 32-byte header stays 32 and a 36-byte one would take 40.
constexpr size_t kBlockHeader =
    (sizeof(EventBlock) + alignof(ZvxStreamEvent) - 1) / alignof(ZvxStreamEvent) * alignof(ZvxStreamEvent);

EventBlock* heapBlock(int64_t count)
{
    const size_t bytes = kBlockHeader + sizeof(ZvxStreamEvent) * static_cast<size_t>(count);
    auto* b = static_cast<EventBlock*>(zvxAlloc(bytes));
    if (b)
        *b = {nullptr, false, bytes, count};
    return b;
}

// Picks the size from the count of the newest block: 64, 128, 256 and so on to 16384 events. The
// next doubling, 32768, is past the heap limit and turns to a mapping. The block is not linked to
// the stream yet.
EventBlock* newBlock(ZvxStream* s)
{
    const int64_t heapCount = s->eventBlockCount ? s->eventBlockCount * 2 : kFirstBlock;
    if (heapCount <= kLargestHeapBlock)
        return heapBlock(heapCount);
    void* p = plat_vmem_reserve_filled(kMappedBlockBytes);
    // The fallback block records 16384 events, so the next growth doubles past the limit again and
    // makes another try at a mapping.
    if (!p)
        return heapBlock(kLargestHeapBlock);  // no mapping to be had: heap blocks
    auto* b = static_cast<EventBlock*>(p);
    *b = {nullptr, true, kMappedBlockBytes,
          static_cast<int64_t>((kMappedBlockBytes - kBlockHeader) / sizeof(ZvxStreamEvent))};
    return b;
}

// Called when the newest block is fully carved, so moving the cursor leaves no events behind. The
// stream is changed only after the block exists; on failure its old state still holds.
bool growEvents(ZvxStream* s)
{
    EventBlock* block = newBlock(s);
    if (!block)
        return false;
    block->next = static_cast<EventBlock*>(s->eventBlocks);
    s->eventBlocks = block;
    s->eventCursor = reinterpret_cast<ZvxStreamEvent*>(reinterpret_cast<char*>(block) + kBlockHeader);
    s->eventLimit = s->eventCursor + block->count;
    s->eventBlockCount = block->count;
    return true;
}

// Every event carved from the blocks dies here, so copied values must have been freed before. The
// spare list and the cursors point into the blocks and are cleared with them.
void freeEventBlocks(ZvxStream* s)
{
    for (auto* b = static_cast<EventBlock*>(s->eventBlocks); b;) {
        // Read before the block is freed, since the link lies inside it.
        EventBlock* next = b->next;
        if (b->mapped)
            plat_vmem_release(b, b->bytes);
        else
            zvxFree(b);
        b = next;
    }
    s->eventBlocks = nullptr;
    s->eventSpare = s->eventCursor = s->eventLimit = nullptr;
    s->eventBlockCount = 0;
}

// A cleared event of the stream (reusing a freed one first); NULL when out of memory.
[[gnu::always_inline]] inline ZvxStreamEvent* newEvent(ZvxStream* s, int64_t time, int32_t delta,
                                                       int32_t wave, uint32_t flags)
{
    ZvxStreamEvent* ev = s->eventSpare;
    if (ev) {
        s->eventSpare = ev->next;
    } else {
        // A stream without blocks has both pointers NULL, so they compare equal and the first
        // event also comes through growEvents.
        if (s->eventCursor == s->eventLimit && !growEvents(s))
            return nullptr;
        ev = s->eventCursor++;
    }
    // Each field is written, because a spare event still holds the values of its former use.
    ev->time = time;
    ev->delta = delta;
    ev->wave = wave;
    ev->value.i = 0;
    ev->next = nullptr;
    ev->flags = flags | ZVX_EV_POOLED;
    ev->length = 0;
    return ev;
}

// Frees an event that is no longer in the stream's list.
void releaseEvent(ZvxStream* s, ZvxStreamEvent* ev)
{
    if (!(ev->flags & ZVX_EV_POOLED)) {
        freeEvent(ev);
        return;
    }
    if (ev->flags & ZVX_EV_OWNED)
        zvxFree(ev->value.p);
    ev->flags = ZVX_EV_POOLED;
    ev->next = s->eventSpare;
    s->eventSpare = ev;
}

// The event before `ev` in the stream's list (NULL when first or absent).
ZvxStreamEvent* previousInList(ZvxStream* s, ZvxStreamEvent* ev)
{
    ZvxStreamEvent* prev = nullptr;
    for (ZvxStreamEvent* e = s->events; e && e != ev; e = e->next)
        prev = e;
    return prev;
}

// Tells whether an append would repeat the wave's last value. Reals compare with ==, so a NaN
// never counts as a repeat, while 0.0 and -0.0 do.
bool sameValue(const ZvxStreamEvent* last, ValueKind kind, const ZvxStreamEvent& v)
{
    switch (kind) {
    case ValueKind::Int: return last->value.i == v.value.i;
    case ValueKind::Pair:
        return last->value.pair[0] == v.value.pair[0] && last->value.pair[1] == v.value.pair[1];
    case ValueKind::Real: return last->value.d == v.value.d;
    case ValueKind::Bytes:
        // Two NULL values are equal and a NULL differs from anything else, so memcmp is not
        // reached with a NULL pointer.
        if (!last->value.p || !v.value.p)
            return last->value.p == v.value.p;
        return last->length == v.length &&
               std::memcmp(last->value.p, v.value.p, static_cast<size_t>(v.length)) == 0;
    case ValueKind::Text:
        if (!last->value.p || !v.value.p)
            return last->value.p == v.value.p;
        return std::strcmp(static_cast<const char*>(last->value.p), static_cast<const char*>(v.value.p)) == 0;
    }
    return false;
}

// Makes the event the wave's last and inserts it after the wave's previous last event;
// a refused insertion frees the event and leaves the wave as it was.
bool earlier(const ZvxStreamEvent* a, const ZvxStreamEvent* b)
{
    return a->time < b->time || (a->time == b->time && a->delta < b->delta);
}

[[gnu::always_inline]] inline int place(ZvxWave* w, ZvxStreamEvent* ev, ZvxStreamEvent* after,
                                        ZvxStreamEvent** out)
{
    ZvxStream* s = w->stream;
    // The latest placed event lies after the wave's last one in the list when it is later
    // in time; placing from it keeps the wave's order and skips the walk.
    ZvxStreamEvent* latest = s->inOrder ? s->latest : nullptr;
    // The strict test on the wave's last event matters. The insertion walk puts an event before
    // others of equal time and delta, so at equal times the latest placed event may lie ahead of
    // the wave's last one in the list, and starting from it could break the wave's order.
    if (latest && after == w->last && (!after || earlier(after, latest)) && !earlier(ev, latest)) {
        // Most appends of an in-order fill go right after the latest placed event: linked
        // here as zvxiStreamInsertEvent would link them, without its walk.
        ZvxStreamEvent* next = latest->next;
        // With the latest event at 100 and the next at 300, an event at 200 is linked between them
        // at once. An event at 400 has an earlier neighbour at 300, so it takes the walk below,
        // starting from the latest event.
        if ((ev->time == latest->time && ev->delta == latest->delta) || !next || !earlier(next, ev)) {
            // Must match the count in zvxiStreamInsertEvent: zvxiStreamDestroy walks the events
            // only when it is not zero, so an uncounted copy would leak.
            if ((ev->flags & ZVX_EV_OWNED) || !(ev->flags & ZVX_EV_POOLED))
                ++s->eventsToFree;
            ev->next = next;
            latest->next = ev;
            if (!next) {
                s->lastTime = ev->time;
                s->lastDelta = ev->delta;
            }
            s->latest = ev;
            w->last = ev;
            if (out)
                *out = ev;
            return 0;
        }
        after = latest;
    }
    const int rc = zvxiStreamInsertEvent(s, after, ev);
    if (rc) {
        releaseEvent(s, ev);
        return rc;
    }
    if (s->inOrder)
        s->latest = ev;
    w->last = ev;
    if (out)
        *out = ev;
    return 0;
}

// The shared path of the typed appends: cancel a hold if asked, drop a repeat, else make an event,
// copy bytes or text into it and place it after the wave's last one. A dropped repeat returns 0
// and hands out the older event, whose time may be earlier than the one passed.
[[gnu::always_inline]] inline int appendValue(ZvxWave* w, int64_t time, int32_t delta, uint32_t flags,
                                              ValueKind kind, const ZvxStreamEvent& v, ZvxStreamEvent** out)
{
    ZVX_ASSERT(w != nullptr);
    // A removed hold has done the work of the cancel, so the flag is dropped and the value goes on
    // as a plain one.
    if ((flags & ZVX_EV_CANCEL) && w->last && (w->last->flags & ZVX_EV_HOLD) &&
        zvxiWaveCancelHold(w, time, delta, nullptr))
        flags &= ~ZVX_EV_CANCEL;
    const uint32_t kept = flags & ZVX_EV_KEPT;
    // Read after the cancel, which moves w->last back to the event before the hold. With 5 at time
    // 10, a hold at 20 and a cancelling 5 at 21, the hold goes, the last value is 5 again and no
    // event is added.
    ZvxStreamEvent* last = w->last;
    // The other kept flags must match too, so equal values with different states stay separate
    // events. The cancel flag is left out on both sides, as it does not change the value.
    if (last && (last->flags & ZVX_EV_KEPT & ~ZVX_EV_CANCEL) == (kept & ~ZVX_EV_CANCEL) &&
        sameValue(last, kind, v)) {
        if (out)
            *out = last;
        return 0;
    }
    ZvxStreamEvent* ev = newEvent(w->stream, time, delta, w->number, kept);
    if (!ev)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiWaveAppend: Couldn't allocate event");
    ev->value = v.value;
    if (kind == ValueKind::Bytes) {
        // The caller's pointer is taken out first, so the event never keeps it: it holds a copy of
        // its own or NULL. Holds, absent values and empty input carry no bytes.
        ev->value.p = nullptr;
        if (!(kept & (ZVX_EV_HOLD | ZVX_EV_ABSENT)) && v.value.p && v.length > 0) {
            void* copy = zvxAlloc(static_cast<size_t>(v.length));
            if (!copy) {
                releaseEvent(w->stream, ev);
                return zvxReportError(ZVX_ERR_ALLOC, "zvxiWaveAppend: Couldn't allocate event");
            }
            std::memcpy(copy, v.value.p, static_cast<size_t>(v.length));
            ev->value.p = copy;
            ev->length = v.length;
            ev->flags |= ZVX_EV_OWNED;
        }
    } else if (kind == ValueKind::Text) {
        ev->value.p = v.value.p ? zvxStrdup(static_cast<const char*>(v.value.p)) : nullptr;
        if (ev->value.p) {
            // The length includes the closing NUL: "abc" gives 4.
            ev->length = static_cast<int32_t>(std::strlen(static_cast<char*>(ev->value.p)) + 1);
            ev->flags |= ZVX_EV_OWNED;
        }
    }
    return place(w, ev, w->last, out);
}

// The path of the byte and pointer appends. Unlike appendValue it does not look for repeats, and a
// pointer is stored as given, without a copy, so what it points at must outlive its use through
// the event.
int appendHinted(ZvxWave* w, int64_t time, int32_t delta, uint32_t flags, int64_t value, void* pointer,
                 bool isByte, ZvxStreamEvent* after, bool useAfter, ZvxStreamEvent** out)
{
    ZVX_ASSERT(w != nullptr);
    ZvxStreamEvent* previous = nullptr;
    // Here a removed hold ends the call: no event is made for the value, and out receives the
    // wave's event before the hold, or NULL if there is none.
    if ((flags & ZVX_EV_CANCEL) && zvxiWaveCancelHold(w, time, delta, &previous)) {
        if (out)
            *out = previous;
        return 0;
    }
    uint32_t kept = flags & ZVX_EV_KEPT;
    if (isByte)
        kept |= ZVX_EV_BYTE;
    ZvxStreamEvent* ev = newEvent(w->stream, time, delta, w->number, kept);
    if (!ev)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiWaveAppend: Couldn't allocate event");
    if (isByte)
        ev->value.i = value;
    else
        ev->value.p = pointer;
    // A hint of NULL is still a hint and means a walk from the head of the list, whereas without a
    // hint the search starts at the wave's last event.
    return place(w, ev, useAfter ? after : w->last, out);
}

}  // namespace

// Sets no field itself: the empty lists, zero counts and NULL cursors that the other functions
// start from rely on zvxAlloc returning cleared memory.
ZvxStream* zvxiStreamCreate() { return static_cast<ZvxStream*>(zvxAlloc(sizeof(ZvxStream))); }

// Drops one reference and destroys the stream when none is left. A count that is already 0 also
// destroys it.
int zvxiStreamRelease(ZvxStream* s)
{
    ZVX_ASSERT(s != nullptr);
    if (--s->refCount <= 0)
        zvxiStreamDestroy(s);
    return 0;
}

// Turns the shortcut in place on or off. The latest event is forgotten either way, because it is
// not kept up to date while the mode is off; the next event is then placed from the wave's last
// one.
void zvxiStreamPlaceInOrder(ZvxStream* s, int on)
{
    if (!s)
        return;
    s->inOrder = on ? 1 : 0;
    s->latest = nullptr;
}

// The order matters: the event walk reads events that lie in the blocks, so it must come before
// the blocks are freed. The stream itself goes last.
int zvxiStreamDestroy(ZvxStream* s)
{
    ZVX_ASSERT(s != nullptr);
    zvxiWaveListFree(s->waves);
    // Pooled events without copies go with their blocks: a big stream is not walked.
    if (s->eventsToFree)
        zvxiEventListFree(s->events);
    freeEventBlocks(s);
    if (s->tableSize != 0)
        zvxFree(s->waveTable);
    zvxFree(s);
    return 0;
}

// Makes highest a valid index, so the table gets highest + 1 entries. From size 4, a highest of 9
// grows it to 10 and clears entries 4 to 9, while a highest of 3 changes nothing. If the
// allocation fails, the old table and size stay in place.
int zvxiStreamSizeWaveTable(ZvxStream* s, int32_t highest)
{
    if (highest < s->tableSize)
        return 0;
    const auto want = static_cast<size_t>(highest) + 1;
    auto* table = static_cast<ZvxTriggerHead**>(zvxRealloc(s->waveTable, sizeof(ZvxTriggerHead*) * want));
    if (!table)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiStreamSizeWaveTable: Couldn't allocate");
    std::memset(table + s->tableSize, 0,
                sizeof(ZvxTriggerHead*) * (want - static_cast<size_t>(s->tableSize)));
    s->waveTable = table;
    s->tableSize = static_cast<int32_t>(want);
    return 0;
}

// The wave goes to the front of the stream's list, newest first, and takes the next number. Events
// carry that number, and zvxiWaveCancelHold finds a wave's events by it.
ZvxWave* zvxiStreamAddWave(ZvxStream* s, type_desc* type)
{
    if (!s)
        zvxReportError(ZVX_ERR_ASSERT, "stream!=NULL");
    if (!type)
        zvxReportError(ZVX_ERR_ASSERT, "td!=NULL");
    auto* w = static_cast<ZvxWave*>(zvxAlloc(sizeof(ZvxWave)));
    if (!w)
        return nullptr;
    w->stream = s;
    w->type = type;
    w->number = ++s->waveCount;
    w->next = s->waves;
    s->waves = w;
    return w;
}

int zvxiWaveAppendInt(ZvxWave* w, int64_t time, int32_t delta, int64_t value, uint32_t flags,
                      ZvxStreamEvent** out)
{
    ZvxStreamEvent v{};
    v.value.i = value;
    return appendValue(w, time, delta, flags, ValueKind::Int, v, out);
}

int zvxiWaveAppendIntPair(ZvxWave* w, int64_t time, int32_t delta, int32_t first, int32_t second,
                          uint32_t flags, ZvxStreamEvent** out)
{
    ZvxStreamEvent v{};
    v.value.pair[0] = first;
    v.value.pair[1] = second;
    return appendValue(w, time, delta, flags, ValueKind::Pair, v, out);
}

int zvxiWaveAppendReal(ZvxWave* w, int64_t time, int32_t delta, double value, uint32_t flags,
                       ZvxStreamEvent** out)
{
    ZvxStreamEvent v{};
    v.value.d = value;
    return appendValue(w, time, delta, flags, ValueKind::Real, v, out);
}

// The bytes are copied when an event is made, so the caller may reuse the buffer after the call. A
// negative length counts as 0.
int zvxiWaveAppendBytes(ZvxWave* w, int64_t time, int32_t delta, const void* bytes, int32_t length,
                        uint32_t flags, ZvxStreamEvent** out)
{
    ZvxStreamEvent v{};
    v.value.p = const_cast<void*>(bytes);
    v.length = length < 0 ? 0 : length;
    return appendValue(w, time, delta, flags, ValueKind::Bytes, v, out);
}

int zvxiWaveAppendText(ZvxWave* w, int64_t time, int32_t delta, const char* text, uint32_t flags,
                       ZvxStreamEvent** out)
{
    ZvxStreamEvent v{};
    v.value.p = const_cast<char*>(text);
    return appendValue(w, time, delta, flags, ValueKind::Text, v, out);
}

// Adds a hold unless the wave already ends in one.
int zvxiWaveAppendHold(ZvxWave* w, int64_t time, int32_t delta, ZvxStreamEvent** out)
{
    ZVX_ASSERT(w != nullptr);
    ZvxStreamEvent* last = w->last;
    if (last && (last->flags & ZVX_EV_HOLD)) {
        if (out)
            *out = last;
        return 0;
    }
    // At the same time and delta the last event is marked as a hold instead of getting a second
    // event beside it. An event that records a cancel is left alone and gets a hold event after
    // it.
    if (last && last->time == time && last->delta == delta && !(last->flags & ZVX_EV_CANCEL)) {
        last->flags |= ZVX_EV_HOLD;
        if (out)
            *out = last;
        return 0;
    }
    ZvxStreamEvent* ev = newEvent(w->stream, time, delta, w->number, ZVX_EV_HOLD);
    if (!ev)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiWaveAppend: Couldn't allocate event");
    return place(w, ev, w->last, out);
}

// A cancel that removes a hold leaves no event of its own, and out receives the wave's event
// before the hold, possibly NULL. Otherwise the cancel is recorded as an event.
int zvxiWaveAppendCancel(ZvxWave* w, int64_t time, int32_t delta, ZvxStreamEvent** out)
{
    ZVX_ASSERT(w != nullptr);
    if (zvxiWaveCancelHold(w, time, delta, out))
        return 0;
    ZvxStreamEvent* ev = newEvent(w->stream, time, delta, w->number, ZVX_EV_CANCEL);
    if (!ev)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiWaveAppend: Couldn't allocate event");
    return place(w, ev, w->last, out);
}

int zvxiWaveAppendCharHint(ZvxWave* w, int64_t time, int32_t delta, int8_t value, uint32_t flags,
                           ZvxStreamEvent* after, ZvxStreamEvent** out)
{
    return appendHinted(w, time, delta, flags, value, nullptr, true, after, true, out);
}

int zvxiWaveAppendPointerHint(ZvxWave* w, int64_t time, int32_t delta, void* value, uint32_t flags,
                              ZvxStreamEvent* after, ZvxStreamEvent** out)
{
    return appendHinted(w, time, delta, flags, 0, value, false, after, true, out);
}

int zvxiWaveAppendChar(ZvxWave* w, int64_t time, int32_t delta, int8_t value, uint32_t flags,
                       ZvxStreamEvent** out)
{
    return appendHinted(w, time, delta, flags, value, nullptr, true, nullptr, false, out);
}

// Takes the wave's last event out of the stream if it is a hold and the time fits; returns 1 when
// removed, else 0. For a hold at 100, the times 99, 100 and 101 remove it and 102 does not; the
// delta plays no part. It walks the list from its head, so the cost grows with the stream.
int zvxiWaveCancelHold(ZvxWave* w, int64_t time, int32_t /*delta*/, ZvxStreamEvent** previous)
{
    ZvxStreamEvent* hold = w->last;
    if (!hold || !(hold->flags & ZVX_EV_HOLD))
        return 0;
    // "At most one unit after": computed without overflow at the top of the time range.
    if (!(time < hold->time || time - hold->time <= 1))
        return 0;
    ZvxStream* s = w->stream;
    ZvxStreamEvent* prev = previousInList(s, hold);
    if (prev)
        prev->next = hold->next;
    else if (s->events == hold)
        s->events = hold->next;
    // The hold was the tail of the list, so the stream's end moves back to the event before it, or
    // to 0 when the list is now empty.
    if (!hold->next) {
        s->lastTime = prev ? prev->time : 0;
        s->lastDelta = prev ? prev->delta : 0;
    }
    // The neighbour in the list may belong to another wave, so the wave's new last event is
    // searched by number among the events that stood before the hold.
    ZvxStreamEvent* before = nullptr;
    for (ZvxStreamEvent* e = s->events; e && e != hold->next; e = e->next)
        if (e->wave == w->number)
            before = e;
    // The hold is about to go to the spare list, and place must not link new events behind it.
    if (s->latest == hold)
        s->latest = prev;
    releaseEvent(s, hold);
    w->last = before;
    if (previous)
        *previous = before;
    return 1;
}

// Links ev into the list ordered by time and delta, searching from after, or from the head when
// after is NULL. An event earlier than after is refused with the order error and is not linked;
// freeing it is left to the caller, as place does.
int zvxiStreamInsertEvent(ZvxStream* s, ZvxStreamEvent* after, ZvxStreamEvent* ev)
{
    if (!s)
        zvxReportError(ZVX_ERR_ASSERT, "stream!=NULL");
    if (!ev)
        zvxReportError(ZVX_ERR_ASSERT, "event!=NULL");
    if ((ev->flags & ZVX_EV_OWNED) || !(ev->flags & ZVX_EV_POOLED))
        ++s->eventsToFree;
    ZvxStreamEvent** link;
    if (after) {
        // At the same time and delta the event goes directly behind after, which keeps events of
        // one wave in the order they were appended.
        if (ev->time == after->time && ev->delta == after->delta) {
            ev->next = after->next;
            after->next = ev;
            if (!ev->next) {
                s->lastTime = ev->time;
                s->lastDelta = ev->delta;
            }
            return 0;
        }
        if (ev->time < after->time || (ev->time == after->time && ev->delta < after->delta))
            return zvxiStreamOrderError(after->time, after->delta, ev->time, ev->delta, "addStreamEvent");
        link = &after->next;
    } else {
        link = &s->events;
    }
    while (*link) {
        const ZvxStreamEvent* e = *link;
        // Stops at the first event that is not earlier, so a new event lands before others of
        // equal time and delta: adding one at 20 behind 10 in the list 10, 20 puts it ahead of the
        // old 20.
        if (e->time > ev->time || (e->time == ev->time && e->delta >= ev->delta))
            break;
        link = &(*link)->next;
    }
    ev->next = *link;
    *link = ev;
    // The end time moves only when the event became the tail; an insertion further up leaves it as
    // it is.
    if (!ev->next) {
        s->lastTime = ev->time;
        s->lastDelta = ev->delta;
    }
    return 0;
}

ZvxStreamEvent* zvxiStreamEventCreate(int64_t time, int32_t delta, int32_t wave, uint32_t flags)
{
    auto* ev = static_cast<ZvxStreamEvent*>(zvxAlloc(sizeof(ZvxStreamEvent)));
    if (!ev)
        return nullptr;
    ev->time = time;
    ev->delta = delta;
    ev->wave = wave;
    ev->flags = flags;
    return ev;
}

// Frees copies and separately allocated events. Pooled events are only read here, so their blocks
// must still exist.
int zvxiEventListFree(ZvxStreamEvent* first)
{
    while (first) {
        ZvxStreamEvent* next = first->next;
        freeEvent(first);
        first = next;
    }
    return 0;
}

// Frees the wave records alone; their events belong to the stream.
int zvxiWaveListFree(ZvxWave* first)
{
    while (first) {
        ZvxWave* next = first->next;
        zvxFree(first);
        first = next;
    }
    return 0;
}

// Reports two events that are out of order, naming the caller, and returns the error code so that
// a caller can pass it straight on.
int zvxiStreamOrderError(int64_t earlierTime, int32_t earlierDelta, int64_t time, int32_t delta,
                         const char* caller)
{
    char a[TIME_TEXT_SIZE];
    char b[TIME_TEXT_SIZE];
    time_format_default(earlierTime, 0, a, sizeof a);
    time_format_default(time, 0, b, sizeof b);
    return zvxReportError(ZVX_ERR_ORDER,
                          "%s: Stream wave events not monotonic in time and iteration.\nPrevious "
                          "event at %s iter %d; Current event at %s iter %d.",
                          caller, a, earlierDelta, b, delta);
}

// Gives the time and delta of the list's tail without a walk, since insertion and hold removal
// keep them current. Either pointer may be NULL.
void zvxiStreamEndTime(ZvxStream* s, int64_t* time, int32_t* delta)
{
    if (time)
        *time = s->lastTime;
    if (delta)
        *delta = s->lastDelta;
}

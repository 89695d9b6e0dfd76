// Internal packs: sources in time order, positioning at a target and the two reads.
#include "zvx/reader/zvx_ipack.h"

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_trigger.h"

#include <cstring>

namespace {

// Keeps a pack's sources (channels, waves, wakeups) in one list sorted by pack time and drives
// reads over it. A read makes its pack current, which installs that pack's triggers, prepares
// them, positions the sources at the start and then runs the passes around a callback or a scan.
// Positioning takes the list apart and inserts each source again, because a seek changes the keys
// the list is sorted by. The current pack and the nesting count are process-wide state, so each
// read puts the previous pack back before it returns.
ZvxIPack* g_current = nullptr;
// Counts the zvxiPackSetCurrent calls that saved a previous pack and have not yet been matched by
// a restoring call.
int g_nesting = 0;

// Entries, heads and triggers come from the pack's arena and go with it.
struct ArenaChunk {
    // Chunks form a stack: pack->arena points at the newest, and allocation looks at that one
    // alone.
    ArenaChunk* next;
    size_t used;
    size_t size;
    alignas(16) unsigned char bytes[1];
};
// Payload size of an ordinary chunk; a larger request gets a chunk of exactly its own rounded
// size.
constexpr size_t kChunkBytes = 16384;

// Strict order on (time, delta): (5,3) is before (5,4), while equal instants give false, so a
// source already at its target is not sought again.
bool before(int64_t t1, int32_t d1, int64_t t2, int32_t d2) { return t1 < t2 || (t1 == t2 && d1 < d2); }

ZvxChannel* sourceChannel(const ZvxSource* s) { return s->cursor ? s->cursor->channel : nullptr; }

bool mergedChannel(const ZvxChannel* c)
{
    return c && (c->flags & (ZVX_CHANNEL_MERGED | ZVX_CHANNEL_MERGE_MEMBER));
}

// Order of the list: (pack time, delta, rank); merged channel ties by channel number.
int compareSources(const ZvxSource* a, const ZvxSource* b)
{
    // Pack time is compared, not source time, so sources with different offsets line up on the
    // pack's own axis.
    if (a->packTime != b->packTime)
        return a->packTime < b->packTime ? -1 : 1;
    if (a->delta != b->delta)
        return a->delta < b->delta ? -1 : 1;
    if (a->rank != b->rank)
        return a->rank < b->rank ? -1 : 1;
    // Equal numbers, or a tie in which one channel is not merged, fall through to 0;
    // zvxiSourceListInsert then keeps the order of insertion.
    if (a->kind == ZVX_SOURCE_CHANNEL && b->kind == ZVX_SOURCE_CHANNEL) {
        const ZvxChannel* ca = sourceChannel(a);
        const ZvxChannel* cb = sourceChannel(b);
        if (mergedChannel(ca) && mergedChannel(cb) && ca->number != cb->number)
            return ca->number < cb->number ? -1 : 1;
    }
    return 0;
}

// An entry whose creating source goes is handed to another source sharing it, or dropped.
void detachEntry(ZvxSource* s)
{
    ZvxIPack* pack = s->pack;
    // zvxiPackDestroy clears s->pack before the release, which makes this return early and skips
    // the search through a list that is being torn down.
    if (!pack || !s->entry)
        return;
    ZvxPackEntry* e = s->entry;
    if (e->source != s)
        return;
    // The caller may have unlinked s already; the o != s test covers the case where it is still in
    // the list.
    for (ZvxSource* o = pack->sources; o; o = o->next) {
        if (o != s && o->entry == e) {
            e->source = o;
            return;
        }
    }
    for (ZvxPackEntry** link = &pack->entries; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            // The entry is unlinked without being freed, since its memory belongs to the arena and
            // stays there until the pack is destroyed.
            break;
        }
    }
}

void clearEntryTables(ZvxIPack* pack)
{
    // The tables of the pack's files and streams may hold its heads; they go with the pack.
    for (ZvxPackEntry* e = pack->entries; e; e = e->next) {
        // The tables are reached through the entry's source, so this has to run while the sources,
        // their cursors and streams still exist.
        ZvxSource* s = e->source;
        if (!s)
            continue;
        if (s->kind == ZVX_SOURCE_WAVE) {
            if (s->stream && s->stream->waveTable)
                std::memset(s->stream->waveTable, 0,
                            sizeof(ZvxTriggerHead*) * static_cast<size_t>(s->stream->tableSize));
        } else if (ZvxChannel* c = sourceChannel(s); c && c->file) {
            ZvxFile* f = c->file;
            if (f->triggers && f->triggerCapacity > 0)
                std::memset(f->triggers, 0, sizeof(void*) * static_cast<size_t>(f->triggerCapacity));
            // The filter goes back to empty together with the table it belongs to, and the change
            // is announced so that state derived from the old tables is not kept.
            f->watchFilter.bits = 0;
            zvxiTriggerTablesChanged();
        }
    }
}

// Starts a channel source at its channel's checkpoint for the source target; 0, or the
// error of the checkpoint search. *noBlock tells that the first block could not be read.
int startAtCheckpoint(ZvxSource* s, int64_t target, int32_t targetDelta, bool alwaysOffset, bool* noBlock)
{
    *noBlock = false;
    ZvxParcelCursor* c = s->cursor;
    // A source with memFlag stays on the channel its cursor has; others go back to the resolved
    // channel in word, because an earlier start may have left the cursor on a base channel.
    ZvxChannel* ch =
        s->memFlag ? sourceChannel(s) : (s->word ? static_cast<ZvxChannel*>(s->word) : sourceChannel(s));
    c->channel = ch;
    c->nextChannel = nullptr;
    c->switchTime = 0;
    // A summary channel has nothing before its first value. With firstValue 500 and target 200,
    // the cursor starts in the base channel and notes the summary channel as the one to change to
    // at 500.
    if (ch->kind == ZVX_SUMMARY_CHANNEL && ch->firstValue > target) {
        if (ZvxChannel* base = zvxiFileChannel(ch->file, ch->baseChannel)) {
            c->channel = base;
            c->nextChannel = ch;
            c->switchTime = ch->firstValue;
        }
    }
    // The search runs on the cursor's channel, which may be the base channel chosen above, and
    // leaves its result in that channel's current checkpoint.
    const int rc = zvxiChannelFindCheckpoint(c->channel, target, targetDelta);
    if (rc)
        return rc;
    ZvxCheckpt* cp = c->channel->current;
    s->srcTime = cp->time;
    // Pack time is source time less the offset: a checkpoint at 250 with offset 100 gives 150.
    // Without alwaysOffset a checkpoint at time 0 stays at 0 instead of becoming -100.
    s->packTime = (alwaysOffset || cp->time > 0) ? cp->time - s->offset : cp->time;
    s->delta = cp->delta;
    s->prevAn = 0;
    if (!zvxiCursorSetCheckpoint(c, cp)) {
        // A checkpoint of a finished file names a block that is there: when it cannot be
        // read the file is damaged, and the read that started here says so.
        if (!s->memFlag && zvxiCursorBrokeOff(c))
            zvxiCursorReportBrokenOff(c, static_cast<int>(ZVX_ERR_CORRUPT));
        *noBlock = true;
        // The start still returns 0 here; callers must look at *noBlock and exhaust the source
        // themselves.
        s->atCheckpointBlock = 0;
        return 0;
    }
    s->atCheckpointBlock = 1;
    return 0;
}

// td is the delta the seek runs to (one past the asked one for an inclusive read); askDelta is
// the asked delta: a source whose data ends at the asked instant still holds its values there.
int singleForm(ZvxIPack* pack, int64_t time, int32_t td, int32_t askDelta, void* /*client*/, int keepMarks)
{
    // Active marks from an earlier read are cleared, unless the caller wants them kept or the last
    // instant read already took them off.
    if (!keepMarks && !pack->marksClear)
        for (ZvxPackEntry* e = pack->entries; e; e = e->next)
            zvxiTriggerTreeMark(e->root, ZVX_TRIG_ACTIVE, 0);
    // The flag holds for one positioning, as the seeks below may set marks again.
    pack->marksClear = 0;
    int result = 0;
    bool noSeek = false;
    ZvxSource* list = pack->sources;
    ZvxSource* rebuilt = nullptr;
    while (list) {
        ZvxSource* s = list;
        // The successor is saved first, because inserting s into the rebuilt list overwrites its
        // next pointer.
        list = s->next;
        s->next = nullptr;
        s->visited = 1;
        // Seeks work in source time, the reverse of the pack time conversion: pack time 150 with
        // offset 100 seeks to 250.
        const int64_t target = s->offset ? time + s->offset : time;
        if (s->kind == ZVX_SOURCE_CHANNEL) {
            // This must be worked out before the rank is reset on the next line, which would hide
            // that the source was exhausted.
            const bool readable = s->rank != ZVX_RANK_EXHAUSTED && s->cursor->blockPos;
            s->rank = ZVX_RANK_CHANNEL;
            bool seek = true;
            // With keepMarks, a source that still has a block goes on from where it stands; the
            // others start at a checkpoint.
            if (!(keepMarks && readable)) {
                bool noBlock = false;
                const int rc = startAtCheckpoint(s, target, td, false, &noBlock);
                if (rc) {
                    result = rc;
                    if (keepMarks)
                        noSeek = true;
                    seek = false;
                } else if (noBlock) {
                    result = 0;
                    // The end is fired before the source is exhausted, since exhausting overwrites
                    // its time, delta and rank.
                    zvxiSourceFireEnd(s, nullptr);
                    zvxiSourceExhaust(s);
                    noSeek = true;
                    seek = false;
                }
            }
            if (seek && !noSeek && before(s->srcTime, s->delta, target, td)) {
                if (!zvxiScanSeek(s, target, td)) {
                    ZvxFile* f = s->cursor->channel->file;
                    int64_t endTime = s->packTime;
                    int32_t endDelta = s->delta;
                    // For files of older versions the end recorded in the file replaces the
                    // source's last position, converted to pack time.
                    if (f->version < ZVX_V_WRITER_INFO) {
                        endTime = f->endTime - s->offset;
                        endDelta = f->endDelta;
                    }
                    // Data ending at (100,2) with (100,2) asked inclusively makes td 3, so the
                    // seek runs out, yet the end is not before the asked instant and no end is
                    // fired.
                    if (s->rank != ZVX_RANK_EXHAUSTED && before(endTime, endDelta, time, askDelta))
                        zvxiSourceFireEnd(s, nullptr);
                    // Sends the source to the back of the rebuilt list through its maximum time
                    // and delta.
                    zvxiSourceExhaust(s);
                }
            }
        } else if (s->kind == ZVX_SOURCE_WAVE) {
            zvxiScanSeek(s, target, td);
        }
        // Inserted on failure as well, so that an error does not lose a source from the pack.
        rebuilt = zvxiSourceListInsert(rebuilt, s);
    }
    pack->sources = rebuilt;
    return result;
}

// Used when several merged channels must be replayed together: each channel goes to its checkpoint
// first, then one replay advances them all in list order up to a marker, instead of each seeking
// to the target alone.
int mergedForm(ZvxIPack* pack, int64_t time, int32_t td, void* /*client*/)
{
    if (!pack->marksClear)
        for (ZvxPackEntry* e = pack->entries; e; e = e->next)
            zvxiTriggerTreeMark(e->root, ZVX_TRIG_ACTIVE, 0);
    pack->marksClear = 0;
    int result = 0;
    ZvxSource* list = pack->sources;
    ZvxSource* rebuilt = nullptr;
    while (list) {
        ZvxSource* s = list;
        list = s->next;
        s->next = nullptr;
        // Cleared during the replay and set again for each source once the marker is removed.
        s->visited = 0;
        const int64_t target = s->offset ? time + s->offset : time;
        if (s->kind == ZVX_SOURCE_CHANNEL) {
            s->rank = ZVX_RANK_CHANNEL;
            bool noBlock = false;
            const int rc = startAtCheckpoint(s, target, td, true, &noBlock);
            if (rc) {
                result = rc;
            } else if (noBlock) {
                result = 0;
                zvxiSourceExhaust(s);
            }
        } else if (s->kind == ZVX_SOURCE_WAVE) {
            zvxiScanSeek(s, target, td);
        }
        rebuilt = zvxiSourceListInsert(rebuilt, s);
    }
    pack->sources = rebuilt;
    ZvxSource marker{};
    marker.pack = pack;
    marker.kind = ZVX_SOURCE_STOP;
    marker.rank = ZVX_RANK_STOP;
    // The marker takes the last instant before (time, td). An inclusive read at (100,4) has td 5
    // and stops at (100,4); an exclusive one at (100,0) has td 0 and stops at (99, ZVX_DELTA_MAX).
    if (td > 0) {
        marker.packTime = time;
        marker.delta = td - 1;
    } else {
        marker.packTime = time - 1;
        marker.delta = ZVX_DELTA_MAX;
    }
    marker.srcTime = marker.packTime;
    pack->sources = zvxiSourceListInsert(pack->sources, &marker);
    zvxiScanReplay(pack);
    // The marker lives on this stack frame, so it has to leave the list before the function
    // returns.
    zvxiSourceListRemove(pack, &marker);
    // Merged channels end as a group: while one still has data, the exhausted ones fire no end.
    // Other channels fire theirs as soon as they are exhausted.
    bool allMergedDone = true;
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        s->visited = 1;
        if (s->kind == ZVX_SOURCE_CHANNEL && mergedChannel(sourceChannel(s)) && s->rank != ZVX_RANK_EXHAUSTED)
            allMergedDone = false;
    }
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        if (s->kind != ZVX_SOURCE_CHANNEL || s->rank != ZVX_RANK_EXHAUSTED)
            continue;
        if (mergedChannel(sourceChannel(s)) ? allMergedDone : true)
            zvxiSourceFireEnd(s, nullptr);
    }
    return result;
}

// The trigger tables of the pack's files: the preparation of a read may grow one, and
// only then must the triggers go in again.
uint64_t tableStamp(const ZvxIPack* pack)
{
    // Mixes each table's address and capacity in list order, so a moved or resized table changes
    // the result. The addresses are compared, not followed.
    uint64_t stamp = 0;
    for (const ZvxSource* s = pack->sources; s; s = s->next) {
        const ZvxChannel* c = s->kind == ZVX_SOURCE_CHANNEL ? sourceChannel(s) : nullptr;
        if (!c || !c->file)
            continue;
        stamp = stamp * 1000003u + reinterpret_cast<uintptr_t>(c->file->triggers) +
                static_cast<uint32_t>(c->file->triggerCapacity);
    }
    return stamp;
}

// Does nothing unless a flush hook is set and the pack's owner has asked for notices.
void flushNotifications(ZvxIPack* pack)
{
    void* owner = zvxiPackNoticeOwner(pack);
    if (auto fn = zvxiReaderHooks()->packFlushNotifications; fn && owner)
        fn(owner, 1023);
}

}  // namespace

// ---- packs ----

void* zvxiPackAlloc(ZvxIPack* pack, size_t size)
{
    ZVX_ASSERT(pack);
    // Rounds up to a multiple of 16 so that each block stays aligned: 20 becomes 32, and 32 stays
    // 32.
    size = (size + 15) & ~size_t{15};
    auto* chunk = static_cast<ArenaChunk*>(pack->arena);
    // What is left of the newest chunk is given up when a request does not fit; older chunks are
    // not searched.
    if (!chunk || chunk->size - chunk->used < size) {
        const size_t bytes = size > kChunkBytes ? size : kChunkBytes;
        // Registrations of a big design fill many chunks: carve them from the loader's
        // stretches (fewer page faults) where possible.
        void* block = zvxSlabAlloc(offsetof(ArenaChunk, bytes) + bytes, alignof(ArenaChunk));
        auto* fresh = static_cast<ArenaChunk*>(block ? block : zvxAlloc(offsetof(ArenaChunk, bytes) + bytes));
        if (!fresh)
            return nullptr;
        // The used field is not set here, so the code relies on both allocators returning zeroed
        // memory.
        fresh->size = bytes;
        fresh->next = chunk;
        pack->arena = fresh;
        chunk = fresh;
    }
    void* p = chunk->bytes + chunk->used;
    chunk->used += size;
    return p;
}

ZvxIPack* zvxiPackCreate(void* publicPack)
{
    // Apart from owner, the fields are left as allocated, so an empty source list, arena and marks
    // depend on zeroed memory.
    auto* pack = static_cast<ZvxIPack*>(zvxAlloc(sizeof(ZvxIPack)));
    if (!pack) {
        zvxReportError(ZVX_ERR_ALLOC, "zvxiPackCreate: Couldn't allocate ZvxIPack");
        return nullptr;
    }
    pack->owner = publicPack;
    return pack;
}

// Returns null until zvxiPackTakeNotices is called, which keeps notices from reaching an owner
// that did not ask for them.
void* zvxiPackNoticeOwner(const ZvxIPack* pack)
{
    return pack && pack->ownerTakesNotices ? pack->owner : nullptr;
}

void zvxiPackTakeNotices(ZvxIPack* pack)
{
    if (pack)
        pack->ownerTakesNotices = 1;
}

// Order matters: tables are cleared while entries and sources exist, sources are released next,
// and the arena goes last because it holds the entries.
int zvxiPackDestroy(ZvxIPack* pack)
{
    zvxiPackCheck(pack);
    clearEntryTables(pack);
    if (g_current == pack)
        g_current = nullptr;
    while (ZvxSource* s = pack->sources) {
        pack->sources = s->next;
        ZvxChannel* c = s->kind == ZVX_SOURCE_CHANNEL ? sourceChannel(s) : nullptr;
        // Picked up before the release, which frees s and its cursor; the file is destroyed
        // afterwards because the release still works on its channel.
        ZvxFile* waiting = c && c->file && c->file->deferredClose ? c->file : nullptr;
        s->pack = nullptr;  // the entries go with the arena
        zvxiSourceRelease(s);
        if (waiting)
            zvxiFileDestroy(waiting);
    }
    auto* chunk = static_cast<ArenaChunk*>(pack->arena);
    while (chunk) {
        ArenaChunk* next = chunk->next;
        // A chunk may come from the slab or from the fallback allocator and must return to the
        // same one; the slab needs the full size, header included.
        if (zvxSlabOwns(chunk))
            zvxSlabFree(chunk, offsetof(ArenaChunk, bytes) + chunk->size);
        else
            zvxFree(chunk);
        chunk = next;
    }
    zvxFree(pack);
    return 0;
}

int zvxiPackGetTime(ZvxIPack* pack, int64_t* time)
{
    zvxiPackCheck(pack);
    if (time)
        *time = pack->time;
    return 0;
}

int zvxiPackGetDelta(ZvxIPack* pack, int32_t* delta)
{
    zvxiPackCheck(pack);
    if (delta)
        *delta = pack->delta;
    return 0;
}

int zvxiPackSetResolution(ZvxIPack* pack, int64_t resolution)
{
    zvxiPackCheck(pack);
    pack->resolution = resolution;
    return 0;
}

// A non-null previous means entering and saves the old pack; null means leaving. Calls have to
// come in pairs, and the restored pack gets its triggers installed again.
void zvxiPackSetCurrent(ZvxIPack* pack, ZvxIPack** previous)
{
    if (previous) {
        *previous = g_current;
        g_nesting++;
    } else if (g_nesting > 0) {
        g_nesting--;
    }
    g_current = pack;
    if (pack)
        zvxiPackInstallTriggers(pack);
}

ZvxIPack* zvxiPackCurrent() { return g_current; }
int zvxiPackNesting() { return g_nesting; }

// Enters and leaves at once, so the pack's triggers are installed and then those of the pack that
// was current before, if there was one.
int zvxiPackResetTriggers(ZvxIPack* pack)
{
    ZvxIPack* previous = nullptr;
    zvxiPackSetCurrent(pack, &previous);
    zvxiPackSetCurrent(previous, nullptr);
    return 0;
}

int zvxiPackCheck(ZvxIPack* pack)
{
    ZVX_ASSERT(pack != nullptr);
    return 0;
}

// ---- sources ----

ZvxSource* zvxiSourceCreate(ZvxIPack* pack, int kind, int rank, void* channelOrStream, int64_t timeOrOffset)
{
    auto* s = static_cast<ZvxSource*>(zvxAlloc(sizeof(ZvxSource)));
    if (!s)
        return nullptr;
    s->pack = pack;
    s->kind = kind;
    s->rank = rank;
    if (kind == ZVX_SOURCE_CHANNEL) {
        auto* ch = static_cast<ZvxChannel*>(channelOrStream);
        s->cursor = zvxiCursorCreate(ch);
        if (!s->cursor) {
            zvxFree(s);
            return nullptr;
        }
        // The reader count is taken on this channel and given back through word in
        // zvxiSourceRelease, so word must keep pointing at it even when the cursor changes
        // channel.
        s->word = ch;  // the resolved channel; positioning starts from it
        s->offset = timeOrOffset;
        ch->readerCount++;
    } else if (kind == ZVX_SOURCE_WAVE) {
        auto* st = static_cast<ZvxStream*>(channelOrStream);
        s->stream = st;
        s->offset = timeOrOffset;
        st->refCount++;
        s->event = st->events;
    } else {
        // Other kinds have no offset: the last argument is their time on both axes.
        s->packTime = s->srcTime = timeOrOffset;
    }
    return s;
}

ZvxSource* zvxiPackGetChannelSource(ZvxIPack* pack, ZvxChannel* channel, int64_t offset)
{
    zvxiPackCheck(pack);
    ZVX_ASSERT(channel && channel->file);
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        if (s->kind != ZVX_SOURCE_CHANNEL || s->offset != offset)
            continue;
        auto* c = static_cast<ZvxChannel*>(s->word);
        // The source holds the resolved channel, which can differ from the one asked for, so the
        // match is made on its base channel number.
        if (c && c->file == channel->file && c->baseChannel == channel->number)
            return s;
    }
    ZvxChannel* chosen = zvxiChannelResolve(pack, channel, nullptr);
    ZvxSource* s = zvxiSourceCreate(pack, ZVX_SOURCE_CHANNEL, ZVX_RANK_CHANNEL, chosen, offset);
    if (!s)
        return nullptr;
    pack->sources = zvxiSourceListInsert(pack->sources, s);
    zvxiPackEntryGet(s);
    return s;
}

ZvxSource* zvxiPackGetWaveSource(ZvxIPack* pack, ZvxStream* stream, int64_t offset)
{
    zvxiPackCheck(pack);
    ZVX_ASSERT(stream);
    // The offset is part of the key, so one stream read at two offsets gets two sources.
    for (ZvxSource* s = pack->sources; s; s = s->next)
        if (s->kind == ZVX_SOURCE_WAVE && s->stream == stream && s->offset == offset)
            return s;
    ZvxSource* s = zvxiSourceCreate(pack, ZVX_SOURCE_WAVE, ZVX_RANK_WAVE, stream, offset);
    if (!s)
        return nullptr;
    pack->sources = zvxiSourceListInsert(pack->sources, s);
    zvxiPackEntryGet(s);
    return s;
}

ZvxSource* zvxiSourceListInsert(ZvxSource* list, ZvxSource* source)
{
    ZvxSource** link = &list;
    // Passing over equal sources puts the new one behind them, which keeps ties in order of
    // insertion.
    while (*link && compareSources(*link, source) <= 0)
        link = &(*link)->next;
    source->next = *link;
    *link = source;
    return list;
}

void zvxiSourceListRemove(ZvxIPack* pack, ZvxSource* source)
{
    for (ZvxSource** link = &pack->sources; *link; link = &(*link)->next) {
        if (*link == source) {
            *link = source->next;
            source->next = nullptr;
            return;
        }
    }
}

// Does not unlink s, so the caller must take it out of the pack's list first.
void zvxiSourceRelease(ZvxSource* s)
{
    if (!s)
        return;
    detachEntry(s);
    if (s->kind == ZVX_SOURCE_CHANNEL) {
        auto* c = static_cast<ZvxChannel*>(s->word);
        if (c && c->readerCount > 0)
            c->readerCount--;
        if (s->memReader)
            zvxMemReaderDestroy(s->memReader);
        zvxiSeekFoldRelease(s->seekFold);
        zvxiCursorDestroy(s->cursor);
    } else if (s->kind == ZVX_SOURCE_WAVE && s->stream) {
        s->stream->refCount--;
    }
    zvxFree(s);
}

// Changes the sort keys without moving the source; a caller with it in a list must insert it again
// to restore the order.
void zvxiSourceExhaust(ZvxSource* s)
{
    s->packTime = s->srcTime = ZVX_TIME_MAX;
    s->delta = ZVX_DELTA_MAX;
    s->rank = ZVX_RANK_EXHAUSTED;
}

int zvxiAddWakeupCallback(ZvxIPack* pack, int64_t time, ZvxWakeupFn fn, void* client)
{
    zvxiPackCheck(pack);
    ZVX_ASSERT(fn != nullptr);
    // A duplicate has the same function, client and time; the same function with another client or
    // time is accepted.
    for (ZvxSource* s = pack->sources; s; s = s->next)
        if (s->kind == ZVX_SOURCE_WAKEUP && s->fn == fn && s->client == client && s->packTime == time)
            return zvxReportError(ZVX_ERR_DUPLICATE, "zvxAddWakeupCallback: Duplicate callback");
    ZvxSource* s = zvxiSourceCreate(pack, ZVX_SOURCE_WAKEUP, ZVX_RANK_WAKEUP, nullptr, time);
    if (!s)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiAddWakeupCallback: Couldn't allocate ZvxSource");
    s->fn = fn;
    s->client = client;
    pack->sources = zvxiSourceListInsert(pack->sources, s);
    return 0;
}

namespace {
int removeKind(ZvxIPack* pack, int kind)
{
    zvxiPackCheck(pack);
    ZvxSource** link = &pack->sources;
    while (*link) {
        ZvxSource* s = *link;
        // After a removal link stays where it is, because it already refers to the next source;
        // this is how neighbours of the same kind are both removed.
        if (s->kind != kind) {
            link = &s->next;
            continue;
        }
        *link = s->next;
        zvxiSourceRelease(s);
    }
    return 0;
}
}  // namespace

int zvxiPackRemoveWakeups(ZvxIPack* pack) { return removeKind(pack, ZVX_SOURCE_WAKEUP); }
int zvxiPackRemoveWaveSources(ZvxIPack* pack) { return removeKind(pack, ZVX_SOURCE_WAVE); }

// ---- positioning and reads ----

int zvxiPackScan(ZvxIPack* pack, int64_t time, int32_t delta, int inclusive, void* client, int keepMarks)
{
    zvxiPackCheck(pack);
    // An inclusive read runs to one delta past the asked one, so 4 becomes 5; the maximum is left
    // alone because it has no successor.
    const int32_t td = inclusive && delta != ZVX_DELTA_MAX ? delta + 1 : delta;
    int merged = 0;
    for (ZvxSource* s = pack->sources; s; s = s->next)
        if (s->kind == ZVX_SOURCE_CHANNEL && mergedChannel(static_cast<ZvxChannel*>(s->word)))
            merged++;
    // A single merged channel has no other to be interleaved with, so the simpler form serves it
    // too.
    return merged > 1 ? mergedForm(pack, time, td, client)
                      : singleForm(pack, time, td, delta, client, keepMarks);
}

int zvxiPackReadAtInstant(ZvxIPack* pack, int64_t time, int32_t delta, ZvxInstantFn fn, void* client)
{
    zvxiPackCheck(pack);
    ZvxIPack* previous = nullptr;
    zvxiPackSetCurrent(pack, &previous);  // installs the triggers
    // Taken straight after the installation and before the preparation, so a difference below
    // means that the preparation changed a table.
    const uint64_t installed = tableStamp(pack);
    int rc = zvxiPackPrepareTriggers(pack);
    if (!rc) {
        if (tableStamp(pack) != installed)
            zvxiPackInstallTriggers(pack);  // a table grew
        rc = zvxiPackScan(pack, time, delta, 1, client, 0);
    }
    if (!rc) {
        // The pack's time and delta are set before the start pass, so the passes and fn see the
        // new instant; a failed positioning leaves the old one.
        pack->time = time;
        pack->delta = delta;
        zvxiPackRunPass(pack, ZVX_PASS_START_INSTANT);
        if (fn)
            fn(client);
        zvxiPackRunPass(pack, ZVX_PASS_END_INSTANT);
        // The last pass took every active mark off; the next positioning need not.
        pack->marksClear = 1;
    }
    zvxiPackSetCurrent(previous, nullptr);
    return rc;
}

int zvxiPackReadRange(ZvxIPack* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                      ZvxTimeFn timeFn, ZvxTimeFn deltaFn, void* client, int quiet)
{
    zvxiPackCheck(pack);
    ZvxIPack* previous = nullptr;
    zvxiPackSetCurrent(pack, &previous);
    int rc = zvxiPackPrepareTriggers(pack);
    if (!rc) {
        zvxiPackInstallTriggers(pack);  // the tables may have grown
        // Exclusive, so changes at the start instant itself are left for the scan to deliver.
        // Quiet also serves as keepMarks, which lets readable sources go on from where they stand.
        rc = zvxiPackScan(pack, start, startDelta, 0, client, quiet);
    }
    if (!rc) {
        // Stops the scan at the end instant. It is on the stack, so both branches below remove it
        // before the pack can be used again.
        ZvxSource marker{};
        marker.pack = pack;
        marker.kind = ZVX_SOURCE_STOP;
        marker.rank = ZVX_RANK_STOP;
        marker.packTime = marker.srcTime = end;
        marker.delta = endDelta;
        pack->sources = zvxiSourceListInsert(pack->sources, &marker);
        pack->time = start;
        pack->delta = startDelta;
        if (!quiet)
            zvxiPackRunPass(pack, ZVX_PASS_START_LOG);
        const int scan = zvxiScan(pack, timeFn, deltaFn, client);
        // A scan result of 1 skips the end pass and both flushes, and rc stays 0.
        if (scan == 1) {
            zvxiSourceListRemove(pack, &marker);
        } else {
            // Flushed once before the end pass, so that pending notices come ahead of it, and once
            // after for those the pass adds.
            flushNotifications(pack);
            zvxiSourceListRemove(pack, &marker);
            if (!quiet)
                zvxiPackRunPass(pack, ZVX_PASS_END_LOG);
            flushNotifications(pack);
        }
    }
    zvxiPackSetCurrent(previous, nullptr);
    return rc;
}

int zvxiPackGetEndTime(ZvxIPack* pack, int64_t* time, int32_t* delta)
{
    zvxiPackCheck(pack);
    ZvxSource* head = pack->sources;
    int count = 0;
    for (ZvxSource* s = head; s; s = s->next)
        count++;
    int64_t bestTime = 0;
    int32_t bestDelta = 0;
    bool any = false;
    int seen = 0;
    for (ZvxSource* s = pack->sources; s; s = s->next) {
        seen++;
        int64_t t = 0;
        int32_t d = 0;
        if (s->kind == ZVX_SOURCE_CHANNEL) {
            ZvxFile* f = static_cast<ZvxChannel*>(s->word)->file;
            zvxiFileGetEndTime(f, &t);
            zvxiFileGetEndDelta(f, &d);
        } else if (s->kind == ZVX_SOURCE_WAVE && s->stream) {
            zvxiStreamEndTime(s->stream, &t, &d);
        } else {
            continue;
        }
        // The any flag lets the first end found be taken whatever its value; after that a later
        // (time, delta) wins.
        if (!any || before(bestTime, bestDelta, t, d)) {
            bestTime = t;
            bestDelta = d;
            any = true;
        }
    }
    // Guards against a source list that changed during the walk: the result is then 2 and the
    // outputs are untouched. Without channels or waves the answer is (0,0).
    if (pack->sources != head || seen != count)
        return 2;
    if (time)
        *time = bestTime;
    if (delta)
        *delta = bestDelta;
    return 0;
}

void zvxiSourceEndOld(ZvxIPack* pack, ZvxSource* s, void* /*client*/)
{
    ZvxChannel* c = sourceChannel(s);
    ZvxFile* f = c ? c->file : nullptr;
    // For an older file that ends at 100 with its last data at 80, the first call moves the source
    // to 100 and keeps it alive; the next finds it there and really ends it.
    if (f && f->version < ZVX_V_WRITER_INFO && before(s->srcTime, s->delta, f->endTime, f->endDelta)) {
        s->srcTime = f->endTime;
        s->packTime = f->endTime - s->offset;
        s->delta = f->endDelta;
        return;
    }
    if (auto fn = zvxiReaderHooks()->packSourceEnded)
        fn(zvxiPackNoticeOwner(pack), s);
    zvxiSourceExhaust(s);
}

// Lets channels at the same instant take turns at the front. Returns 1 when the front source was
// changed, so the caller must read *slot again.
int zvxiSourceRotateEqual(ZvxIPack* /*pack*/, ZvxSource** slot)
{
    ZvxSource* a = *slot;
    ZvxSource* b = a ? a->next : nullptr;
    if (!b || a->kind != ZVX_SOURCE_CHANNEL || b->kind != ZVX_SOURCE_CHANNEL || a->packTime != b->packTime ||
        a->delta != b->delta || a->rank != ZVX_RANK_CHANNEL)
        return 0;
    if (b->rank == ZVX_RANK_CHANNEL) {
        a->rank = ZVX_RANK_ROTATED;
        *slot = b;
        // The slot already starts at b here, so a is cut loose and sorted into the rest of the
        // list under its new rank.
        a->next = nullptr;
        *slot = zvxiSourceListInsert(*slot, a);
        return 1;
    }
    // A rotated neighbour means the round is complete, so the ranks are set back and the next
    // round can begin.
    if (b->rank == ZVX_RANK_ROTATED)
        for (ZvxSource* s = a; s; s = s->next)
            if (s->rank == ZVX_RANK_ROTATED)
                s->rank = ZVX_RANK_CHANNEL;
    return 0;
}

// Forgets the current pack without destroying it or touching its installed triggers.
void zvxiPackStateReset()
{
    g_current = nullptr;
    g_nesting = 0;
}

// Channels, checkpoints, channel choice and memory buffer lists.
#include "zvx/format/zvx_channel.h"

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_parcel.h"

#include <tcl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Strict order by time, then delta: (5, 2) comes before (5, 3), while equal pairs are not before
// each other.
bool before(int64_t t1, int32_t d1, int64_t t2, int32_t d2) { return t1 < t2 || (t1 == t2 && d1 < d2); }

// Joins the neighbours of cp, or moves the channel's list ends when cp is at one, then frees it.
// ch->current is left alone, so a caller must notice beforehand whether it points at cp.
void unlinkCheckpoint(ZvxChannel* ch, ZvxCheckpt* cp)
{
    (cp->older ? cp->older->newer : ch->oldest) = cp->newer;
    (cp->newer ? cp->newer->older : ch->newest) = cp->older;
    zvxFree(cp);
}

}  // namespace

// Returns 0 both for a new channel and for a repeated declaration that agrees with the existing
// one, which then stays as it was.
int zvxiChannelDeclare(ZvxFile* f, int number, int kind, int base, int64_t interval, uint32_t flags,
                       int64_t startPos)
{
    ZVX_ASSERT(f);
    if (number < 0 || number > ZVX_CHANNEL_MAX)
        return zvxReportError(ZVX_ERR_ILLEGAL_ARG, "Error: Illegal ZVX channel number: %d", number);
    if (!f->channels || number > f->channelCount) {
        // channelCount is the highest valid index, so the table holds one slot more. Growing from
        // 3 to 7 keeps slots 0 to 3 and clears 4 to 7, as lookups take a null slot for an
        // undeclared channel.
        const int old = f->channels ? f->channelCount + 1 : 0;
        auto* table = static_cast<ZvxChannel**>(
            zvxRealloc(f->channels, sizeof(ZvxChannel*) * static_cast<size_t>(number + 1)));
        if (!table)
            return zvxReportError(ZVX_ERR_ALLOC, "Couldn't allocate ZVX channel table");
        std::memset(table + old, 0, sizeof(ZvxChannel*) * static_cast<size_t>(number + 1 - old));
        f->channels = table;
        f->channelCount = number;
    }
    if (ZvxChannel* ch = f->channels[number]) {
        if (ch->kind == kind && kind != ZVX_SUMMARY_CHANNEL)
            return 0;
        // A summary channel must also match in base and interval, though a stored interval of 0
        // accepts any new one.
        if (ch->kind == kind && ch->baseChannel == base && (ch->interval == 0 || ch->interval == interval))
            return 0;
        return zvxReportError(ZVX_ERR_CHANNEL_CONFLICT, "Error: Conflicting ZVX channel already exists: %d",
                              number);
    }
    // Fields not assigned below, such as the checkpoint list ends and the memory lists, are later
    // read as null, so this relies on zvxAlloc returning cleared memory.
    auto* ch = static_cast<ZvxChannel*>(zvxAlloc(sizeof(ZvxChannel)));
    if (!ch)
        return zvxReportError(ZVX_ERR_ALLOC, "Couldn't allocate ZvxChannel");
    ch->number = number;
    ch->kind = kind;
    ch->file = f;
    ch->startPos = startPos;
    ch->flags = flags;
    // A data channel is the base of its own family whatever the definition carried.
    ch->baseChannel = kind == ZVX_DATA_CHANNEL ? number : base;
    ch->interval = interval;
    if (kind == ZVX_DATA_CHANNEL) {
        // Ordinals start at 1 and are separate from channel numbers: data channels count through
        // the file, summaries within their base.
        ch->ordinal = ++f->dataChannelCount;
    } else if (kind == ZVX_SUMMARY_CHANNEL) {
        // The base has to be declared before its summaries, otherwise the summary gets no ordinal
        // here.
        if (ZvxChannel* b = zvxiFileChannel(f, base))
            ch->ordinal = ++b->summaryCount;
    }
    f->channels[number] = ch;
    return 0;
}

void zvxiChannelSetInfo(ZvxFile* f, int number, int64_t startPos, const int32_t counters[4])
{
    ZvxChannel* ch = zvxiFileChannel(f, number);
    if (!ch)
        return;
    ch->startPos = startPos;
    // The size is that of the member array; the parameter is only a pointer, so the caller must
    // supply as many values as the member holds.
    std::memcpy(ch->counters, counters, sizeof ch->counters);
}

void zvxiChannelSetDataInfo(ZvxFile* f, int number, int64_t startPos, int64_t first, int64_t second,
                            int32_t word, const int32_t counters[4])
{
    ZvxChannel* ch = zvxiFileChannel(f, number);
    if (!ch)
        return;
    zvxiChannelSetInfo(f, number, startPos, counters);
    ch->firstValue = first;
    ch->secondValue = second;
    ch->word = word;
}

// Empties the list and clears all three pointers, so the channel can take checkpoints again
// afterwards.
void zvxiChannelFreeCheckpoints(ZvxChannel* ch)
{
    if (!ch)
        return;
    for (ZvxCheckpt* cp = ch->oldest; cp;) {
        ZvxCheckpt* next = cp->newer;
        zvxFree(cp);
        cp = next;
    }
    ch->oldest = ch->current = ch->newest = nullptr;
}

// Frees the channel and what it owns, but not its slot in the file's table; the caller must clear
// that or drop the table.
void zvxiChannelDestroy(ZvxChannel* ch)
{
    if (!ch)
        return;
    zvxiChannelFreeCheckpoints(ch);
    zvxMemListDestroy(ch->memList);
    zvxMemListDestroy(ch->pendingList);
    zvxFree(ch);
}

// Keeps the list sorted by ordinal, not by time. A checkpoint refused as too early or as a
// duplicate also gives 0, so success does not mean that one was added.
int zvxiChannelAddCheckpoint(ZvxFile* f, int number, int64_t time, int32_t delta, int32_t ordinal,
                             int64_t position, int64_t position2)
{
    ZVX_ASSERT(f);
    ZvxChannel* ch = zvxiFileChannel(f, number);
    ZVX_ASSERT(ch);
    if (ZvxCheckpt* last = ch->newest) {
        // The test depends on the file version: newer files compare with the channel's first value
        // and let time -1 through, older ones refuse anything before the newest checkpoint. An
        // empty list takes any checkpoint.
        if (f->version >= ZVX_V_DECLS) {
            if (time != -1 && time <= ch->firstValue)
                return 0;
        } else if (before(time, delta, last->time, last->delta)) {
            return 0;
        }
        if (last->time == time && last->delta == delta && last->position == position &&
            last->position2 == position2)
            return 0;
    }
    auto* cp = static_cast<ZvxCheckpt*>(zvxAlloc(sizeof(ZvxCheckpt)));
    if (!cp)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxiChannelFindCheckpoint: Couldn't allocate ZvxCheckpt");
    *cp = ZvxCheckpt{position, position2, time, delta, ordinal, nullptr, nullptr};
    if (!ch->oldest) {
        // The first checkpoint also becomes current, so current is set whenever the list is not
        // empty; zvxiChannelFindCheckpoint depends on that.
        ch->oldest = ch->current = ch->newest = cp;
        if (ch->kind == ZVX_SUMMARY_CHANNEL)
            ch->firstValue = time;
    } else if (ordinal < ch->oldest->ordinal) {
        cp->newer = ch->oldest;
        ch->oldest->older = cp;
        ch->oldest = cp;
    } else if (ordinal > ch->newest->ordinal) {
        cp->older = ch->newest;
        ch->newest->newer = cp;
        ch->newest = cp;
    } else {
        // Equal ordinals keep their order of arrival: adding another 3 to 1, 3, 5 stops at 5 and
        // puts the new one between the old 3 and the 5.
        ZvxCheckpt* at = ch->oldest;
        while (at && at->ordinal <= ordinal) {
            if (at->ordinal == ordinal && at->time == time && at->delta == delta &&
                at->position == position && at->position2 == position2) {
                // The new checkpoint is not linked yet, so it can simply be freed.
                zvxFree(cp);
                return 0;
            }
            at = at->newer;
        }
        // at is the first checkpoint with a higher ordinal; none when the new one shares
        // the newest's ordinal, and then it goes last.
        if (!at) {
            cp->older = ch->newest;
            ch->newest->newer = cp;
            ch->newest = cp;
        } else {
            cp->newer = at;
            cp->older = at->older;
            (at->older ? at->older->newer : ch->oldest) = cp;
            at->older = cp;
        }
    }
    return 0;
}

// The result is left in ch->current, and the search walks from where the previous one ended, so
// nearby lookups take few steps.
int zvxiChannelFindCheckpoint(ZvxChannel* ch, int64_t time, int32_t delta)
{
    ZVX_ASSERT(ch && ch->file);
    ZvxFile* f = ch->file;
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    // The hooks run before ch->current is read, so that the search sees any change they make to
    // the list.
    if (f->fd < 0 && (f->numSigs > 0 || ch->kind == ZVX_MSG_CHANNEL || ch->kind == ZVX_TR_CHANNEL) &&
        hooks->reopen)
        hooks->reopen(f);
    if (f->mode == ZVX_FILEMODE_MONITOR && hooks->liveUpdate)
        hooks->liveUpdate(f);
    if (f->twin && hooks->updateTwin)
        hooks->updateTwin(f);
    ZvxCheckpt* cp = ch->current;
    if (!cp)
        return zvxReportError(ZVX_ERR_NO_DATA, "zvxiChannelFindCheckpoint: ZVX file has no data logged");
    // A checkpoint is taken where a buffer splits before a time record: it holds the state
    // after every delta of its time, whatever delta its entry names (the writer names 0).
    // It can start a read only at a later time; at its own time an older one serves, else
    // a read there would see the time's last values at every delta and miss its changes.
    (void)delta;
    // Picks the last checkpoint strictly before the time. With times 0, 10 and 20, a search for 21
    // gives 20 and a search for 20 gives 10; a search for 0 stays at 0, since nothing older
    // exists.
    if (cp->time < time) {
        while (cp->newer && cp->newer->time < time)
            cp = cp->newer;
    } else {
        while (cp->older && cp->time >= time)
            cp = cp->older;
    }
    ch->current = cp;
    return 0;
}

// Drops checkpoints from the oldest end up to and including the given ordinal, which works because
// the list is sorted by ordinal.
int zvxiChannelTruncate(ZvxFile* f, int number, int32_t ordinal)
{
    ZvxChannel* ch = zvxiFileChannel(f, number);
    if (!ch)
        return 0;
    if (f->version >= ZVX_V_TRUNCATE_WARN && ch->kind == ZVX_SUMMARY_CHANNEL && ch->newest &&
        ch->newest->ordinal == ordinal)
        std::fprintf(stderr, "zvxChannel: got a case of deleting first checkpoint\n");
    // Must be noted before the unlink frees the checkpoint; until the reset after the loop,
    // current may point at freed memory.
    bool lostCurrent = false;
    while (ch->oldest && ch->oldest->ordinal <= ordinal) {
        if (ch->oldest == ch->current)
            lostCurrent = true;
        unlinkCheckpoint(ch, ch->oldest);
    }
    if (lostCurrent || !ch->oldest)
        ch->current = ch->oldest;
    // Summaries of this channel lose their base, so zvxiChannelResolve no longer matches them to
    // it. This happens on each call, even when no checkpoint was dropped.
    for (int i = 0; i <= f->channelCount; ++i) {
        ZvxChannel* s = f->channels[i];
        if (s && s != ch && s->kind == ZVX_SUMMARY_CHANNEL && s->baseChannel == number)
            s->baseChannel = -1;
    }
    return 0;
}

// The counterpart of zvxiChannelTruncate at the other end: checkpoints up to and including the
// ordinal stay, and a lost current falls back to the newest one left.
int zvxiChannelCutAfter(ZvxFile* f, int number, int32_t ordinal)
{
    ZvxChannel* ch = zvxiFileChannel(f, number);
    if (!ch)
        return 0;
    bool lostCurrent = false;
    while (ch->newest && ch->newest->ordinal > ordinal) {
        if (ch->newest == ch->current)
            lostCurrent = true;
        unlinkCheckpoint(ch, ch->newest);
    }
    if (lostCurrent || !ch->newest)
        ch->current = ch->newest;
    return 0;
}

namespace {

// Gives "D 2" for the second data channel and "S 2.3" for its third summary; the first number is 0
// when the base is not found.
void channelLabel(const ZvxFile* f, const ZvxChannel* ch, char* buf, size_t size)
{
    if (ch->kind == ZVX_SUMMARY_CHANNEL) {
        const ZvxChannel* base = zvxiFileChannel(const_cast<ZvxFile*>(f), ch->baseChannel);
        std::snprintf(buf, size, "S %d.%d", base ? base->ordinal : 0, ch->ordinal);
    } else {
        std::snprintf(buf, size, "D %d", ch->ordinal);
    }
}

}  // namespace

// Picks the channel of the same family to draw from at the pack's resolution. Without a pack, a
// file or a positive resolution the given channel comes back and no notify hook runs.
ZvxChannel* zvxiChannelResolve(void* pack, ZvxChannel* ch, void* /*source*/)
{
    ZvxChannel* choice = ch;
    if (!pack || !ch || !ch->file)
        return choice;
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    const int64_t res = hooks->packResolution ? hooks->packResolution(pack) : 0;
    if (res <= 0)
        return choice;
    ZvxFile* f = ch->file;
    // A forced level counts the family's members in channel number order, data channel included:
    // for channels 1, 2 and 3 with base 1, level 2 gives channel 2. A level beyond the last member
    // keeps the given channel.
    if (f->forcedLevel > 0) {
        int seen = 0;
        for (int i = 0; i <= f->channelCount; ++i) {
            ZvxChannel* c = f->channels[i];
            if (c && c->baseChannel == ch->baseChannel && ++seen == f->forcedLevel) {
                choice = c;
                break;
            }
        }
    } else {
        for (int i = 0; i <= f->channelCount; ++i) {
            ZvxChannel* s = f->channels[i];
            if (!s || s->kind != ZVX_SUMMARY_CHANNEL || s->baseChannel != ch->baseChannel)
                continue;
            if (f->traceFlags & 1)
                std::fprintf(stderr,
                             "TARROW: zvxiChannelResolve(%d) is pack res %lld >ch %d interval "
                             "%lld (> sch %d %lld)?\n",
                             ch->number, static_cast<long long>(res), s->number,
                             static_cast<long long>(s->interval), choice->number,
                             static_cast<long long>(choice->interval));
            // Data counts as interval 0, so from a data channel the coarsest summary not above the
            // resolution wins: with 10, 100 and 1000 and a resolution of 500, it is 100.
            const int64_t current = choice->kind == ZVX_SUMMARY_CHANNEL ? choice->interval : 0;
            if (s->interval <= res && s->interval > current)
                choice = s;
        }
    }
    if (hooks->resolveNotify)
        hooks->resolveNotify(pack, ch, choice);
    char label[48];
    channelLabel(f, choice, label, sizeof label);
    const double chInterval = static_cast<double>(choice->kind == ZVX_SUMMARY_CHANNEL ? choice->interval : 0);
    if (f->traceFlags & 1)
        std::fprintf(stderr,
                     "TARROW: zvxiChannelResolve( %d ) = %d (%s) (pack = %.2e  ch = %.2e  "
                     "forced = %d)\n",
                     ch->number, choice->number, label, static_cast<double>(res), chInterval, f->forcedLevel);
    if (f->traceFlags & 4) {
        std::fprintf(stderr, "tarrow: draw ch %4d: %-8s resolution %.2e (log10 %5.2f)", choice->number, label,
                     static_cast<double>(res), std::log10(static_cast<double>(res)));
        if (choice->kind == ZVX_SUMMARY_CHANNEL && chInterval > 0)
            std::fprintf(stderr, " scsf %.2e (log10 %5.2f)", chInterval, std::log10(chInterval));
        std::fprintf(stderr, "\n");
    }
    if (hooks->resolveNotifyDone)
        hooks->resolveNotifyDone(pack, ch, choice);
    return choice;
}

// Carries out a pending change of channel and starts reading at the new channel's oldest
// checkpoint. Clearing nextChannel makes a repeated call do nothing.
void zvxiChannelSwitch(ZvxParcelCursor* c)
{
    if (!c || !c->nextChannel)
        return;
    ZvxFile* f = c->nextChannel->file;
    if (f && (f->traceFlags & 4))
        std::fprintf(stderr, "tarrow: at time %.3e change from ch %d to ch %d\n",
                     static_cast<double>(c->switchTime), c->channel ? c->channel->number : -1,
                     c->nextChannel->number);
    c->channel = c->nextChannel;
    c->nextChannel = nullptr;
    c->switchTime = 0;
    ZvxCheckpt* cp = c->channel->oldest;
    zvxiCursorSetPosition(c, cp ? cp->position2 : 0);
    c->checkpoint = cp;
    if (!cp)
        return;
    // In the older parcel layout readParcel refuses a parcel whose sequence is below the cursor's,
    // so this must be set before the next block is read.
    c->sequence = cp->ordinal;
    zvxiNextBlock(c);
}

// The buffer must hold 23 bytes: the longest name, ZVX_INDEX_DATA_CHANNEL, has 22 characters and a
// terminator. The names are indexed by kind, so their order must follow the constants.
char* zvxiChannelKindName(int kind, char* buffer)
{
    static const char* const names[] = {
        "ZVX_TOC_CHANNEL",    "ZVX_DATA_CHANNEL",    "ZVX_SUMMARY_CHANNEL",
        "ZVX_STREAM_CHANNEL", "ZVX_MSG_CHANNEL",     "ZVX_TR_CHANNEL",
        "ZVX_INDEX_CHANNEL",  "ZVX_CONTEXT_CHANNEL", "ZVX_INDEX_DATA_CHANNEL"};
    if (kind >= 0 && kind <= ZVX_INDEX_DATA_CHANNEL)
        std::snprintf(buffer, 23, "%s", names[kind]);
    else
        std::snprintf(buffer, 23, "%d", kind);
    return buffer;
}

// ---- memory channels ----

void zvxiChannelBeginScan(ZvxChannel* ch)
{
    // A pending list is installed only when no scan is active, so overlapping scans go on seeing
    // the same rows.
    ZVX_ASSERT(ch && (ch->flags & ZVX_CHANNEL_MEMORY) && ch->activeScanCount >= 0);
    if (ch->activeScanCount == 0 && ch->pendingList) {
        if (!ch->memList) {
            ch->memList = ch->pendingList;
        } else {
            // Swapping the nodes rather than the list pointers keeps existing readers attached to
            // memList; the old nodes are then freed with the pending list.
            zvxMemListSwap(ch->memList, ch->pendingList);
            zvxMemListDestroy(ch->pendingList);
        }
        ch->pendingList = nullptr;
    }
    ch->activeScanCount++;
}

// Does not install a pending list, even when the last scan ends; the next zvxiChannelBeginScan
// does that.
void zvxiChannelEndScan(ZvxChannel* ch)
{
    ZVX_ASSERT(ch && ch->activeScanCount > 0);
    ch->activeScanCount--;
}

ZvxMemList* zvxMemListCreate() { return static_cast<ZvxMemList*>(zvxAlloc(sizeof(ZvxMemList))); }

ZvxMemNode* zvxMemNodeCreate(Tcl_Obj* obj, int value)
{
    auto* n = static_cast<ZvxMemNode*>(zvxAlloc(sizeof(ZvxMemNode)));
    if (!n)
        return nullptr;
    n->kind = 1;
    n->value = value;
    if (obj) {
        Tcl_IncrRefCount(obj);
        n->obj = obj;
        int length = 0;
        // The bytes belong to the Tcl object and are not copied. The reference taken above keeps
        // the object alive, but the pointer holds only while its value and byte array form stay
        // unchanged.
        n->bytes = Tcl_GetByteArrayFromObj(obj, &length);
        n->length = length;
    }
    return n;
}

ZvxMemNode* zvxMemListAppend(ZvxMemList* list, Tcl_Obj* obj, void* /*word*/, int value, int kind)
{
    if (!list)
        return nullptr;
    ZvxMemNode* n = zvxMemNodeCreate(obj, value);
    if (!n)
        return nullptr;
    n->kind = kind;
    // Walking the links rather than the nodes lets an empty list need no special case. Each append
    // passes over the whole list.
    ZvxMemNode** tail = &list->nodes;
    while (*tail)
        tail = &(*tail)->next;
    *tail = n;
    return n;
}

namespace {

void releaseChain(ZvxMemNode* n)
{
    while (n) {
        ZvxMemNode* next = n->next;
        // Gives back the reference taken in zvxMemNodeCreate.
        if (n->obj)
            Tcl_DecrRefCount(n->obj);
        zvxFree(n);
        n = next;
    }
}

// A null current means before the first node, so this restarts the readers and also drops pointers
// to nodes that were moved or freed.
void rewindAll(ZvxMemList* list)
{
    for (ZvxMemReader* r = list->readers; r; r = r->next)
        r->current = nullptr;
}

}  // namespace

void zvxMemListDestroy(ZvxMemList* list)
{
    if (!list)
        return;
    // Readers outlive the list: once detached, zvxMemReaderNext gives them null and
    // zvxMemReaderDestroy does not touch the freed list.
    for (ZvxMemReader* r = list->readers; r; r = r->next) {
        r->list = nullptr;
        r->current = nullptr;
    }
    releaseChain(list->nodes);
    zvxFree(list);
}

void zvxMemListSwap(ZvxMemList* a, ZvxMemList* b)
{
    if (!a || !b)
        return;
    ZvxMemNode* t = a->nodes;
    a->nodes = b->nodes;
    b->nodes = t;
    rewindAll(a);
    rewindAll(b);
}

// The list takes over the chain; null empties it. The old nodes are freed first, so the chain must
// not share any with them.
void zvxMemListReplace(ZvxMemList* list, ZvxMemNode* chain)
{
    if (!list)
        return;
    releaseChain(list->nodes);
    list->nodes = chain;
    rewindAll(list);
}

ZvxMemReader* zvxMemReaderCreate(ZvxMemList* list)
{
    auto* r = static_cast<ZvxMemReader*>(zvxAlloc(sizeof(ZvxMemReader)));
    // Without a list the reader is returned detached and yields no nodes.
    if (!r || !list)
        return r;
    r->list = list;
    r->next = list->readers;
    list->readers = r;
    list->readerCount++;
    return r;
}

void zvxMemReaderDestroy(ZvxMemReader* r)
{
    if (!r)
        return;
    if (ZvxMemList* list = r->list) {
        ZvxMemReader** link = &list->readers;
        while (*link && *link != r)
            link = &(*link)->next;
        if (*link) {
            *link = r->next;
            list->readerCount--;
        }
    }
    zvxFree(r);
}

void zvxMemReaderRewind(ZvxMemReader* r)
{
    if (r)
        r->current = nullptr;
}

// After the last node current is null again, so a further call starts over: two nodes give first,
// second, null, first. Callers must stop at the null.
ZvxMemNode* zvxMemReaderNext(ZvxMemReader* r)
{
    if (!r || !r->list)
        return nullptr;
    r->current = r->current ? r->current->next : r->list->nodes;
    return r->current;
}

/*
 * Brings an open ZvxFile up to date while its writer is still adding to it. An update rereads the
 * header and, if the write sequence has moved, enlarges the tables, reads the table of contents
 * from its start and continues the further channels from their stored positions. A twin is a
 * second ZvxFile over the same descriptor and symbol pool, with its own channel records and
 * tables, which can be updated in place of the first. The other layers reach this code through
 * hooks, which are set only once zvxiLiveUpdateRegister has run.
 */
#include "zvx/reader/zvx_live.h"

#include "base/pool.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/reader/zvx_path.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Returns null both for null text and for a failed allocation. The copy belongs to the caller and
// is released with zvxFree.
char* copyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(zvxAlloc(n));
    if (p)
        std::memcpy(p, text, n);
    return p;
}

// A count from the header of a file being written gets the same checks as at the first
// load: not negative, and a table that fits under the memory ceiling.
int checkedBytes(ZvxFile* f, int32_t count, size_t element, uint64_t* bytes)
{
    // Room is for count + 1 entries, so that an index equal to count still lies inside the table:
    // count 999 with 8-byte entries asks for 8000 bytes. The product is formed in 64 bits before
    // it is held against the ceiling.
    if (count < 0 || count >= INT_MAX)
        return zvxReportError(ZVX_ERR_FILE, "ZVX Error: file %s data is corrupt.", f->path ? f->path : "");
    *bytes = (static_cast<uint64_t>(count) + 1) * element;
    if (*bytes > zvxiMemoryCeiling())
        return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                              static_cast<unsigned long>(*bytes));
    return 0;
}

// Grows a table in the file's pool to count + 1 entries, keeping the old entries. The old
// block stays in the pool: symbols made earlier may still point into it.
int growPoolTable(ZvxFile* f, void** table, int32_t* capacity, int32_t count, size_t element)
{
    if (*table && count + 1 <= *capacity)
        return 0;
    uint64_t bytes = 0;
    if (int error = checkedBytes(f, count, element, &bytes))
        return error;
    void* fresh = PoolAlloc(static_cast<Pool>(f->symPool), static_cast<size_t>(bytes));
    if (!fresh)
        return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                              static_cast<unsigned long>(bytes));
    // Clearing first leaves the entries beyond the old capacity as zero once the old ones are
    // copied in.
    std::memset(fresh, 0, static_cast<size_t>(bytes));
    // The copy always fits: an existing table gets this far only if count + 1 exceeds its
    // capacity. On the first call there is no table and nothing to copy.
    if (*table && *capacity > 0)
        std::memcpy(fresh, *table, static_cast<size_t>(*capacity) * element);
    *table = fresh;
    *capacity = count + 1;
    return 0;
}

// Run after the header has been reread, as the counts come from there. On an error the tables
// already grown stay grown, each with its matching capacity.
int growTables(ZvxFile* f)
{
    int error = 0;
    void* types = f->types;
    if ((error = growPoolTable(f, &types, &f->typeArraySize, f->typeCount, sizeof(type_desc))))
        return error;
    f->types = static_cast<type_desc*>(types);
    if ((error = growPoolTable(f, reinterpret_cast<void**>(&f->decls), &f->declCapacity, f->declCount,
                               sizeof(void*))))
        return error;
    // This table is on the heap, not in the pool, so the old block can be freed. Its entries move
    // over as they are, along with their name pointers, so the names must not be freed here.
    if (!f->sourceFiles || f->numFiles + 1 > f->sourceCapacity) {
        uint64_t bytes = 0;
        if ((error = checkedBytes(f, f->numFiles, sizeof(ZvxSourceFile), &bytes)))
            return error;
        auto* fresh = static_cast<ZvxSourceFile*>(zvxAlloc(static_cast<size_t>(bytes)));
        if (!fresh)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(bytes));
        if (f->sourceFiles) {
            std::memcpy(fresh, f->sourceFiles,
                        static_cast<size_t>(f->sourceCapacity) * sizeof(ZvxSourceFile));
            zvxFree(f->sourceFiles);
        }
        f->sourceFiles = fresh;
        f->sourceCapacity = f->numFiles + 1;
    }
    if (!f->items || f->numSigs + 1 > f->itemArraySize) {
        std::fprintf(stderr, "alloc fp is %p, item_array_size %d\n", static_cast<void*>(f), f->itemArraySize);
        // items and anFlags share itemArraySize, so each grows from its own copy of it. Were the
        // field updated by the first call, the second would find enough capacity and leave an
        // existing anFlags at its old size. With itemArraySize 101 and numSigs 150, both grow to
        // 151 entries.
        int32_t itemCapacity = f->itemArraySize, flagCapacity = f->anFlags ? f->itemArraySize : 0;
        if ((error = growPoolTable(f, reinterpret_cast<void**>(&f->items), &itemCapacity, f->numSigs,
                                   sizeof(void*))))
            return error;
        if ((error = growPoolTable(f, reinterpret_cast<void**>(&f->anFlags), &flagCapacity, f->numSigs,
                                   sizeof(int32_t))))
            return error;
        // Set only after both tables have grown.
        f->itemArraySize = f->numSigs + 1;
    }
    return 0;
}

bool tocLike(const ZvxChannel* ch)
{
    return ch &&
           (ch->kind == ZVX_TOC_CHANNEL || ch->kind == ZVX_INDEX_CHANNEL || ch->kind == ZVX_CONTEXT_CHANNEL);
}

// Reads a table-of-contents channel on from where it is due; false when the loader
// reported an error (the update then ends).
bool resumeChannel(ZvxParcelCursor* c, ZvxChannel* ch)
{
    int64_t position = 0;
    int32_t offset = 0;
    // counters[1] changes when the channel was begun anew, counters[2] when something was added.
    // The first is tested first, because a new start makes the stored resume point useless.
    if (ch->counters[1] == ch->seenCounter1) {
        if (ch->counters[2] == ch->seenCounter2)
            return true;  // nothing was added
        // No resume point yet, so reading begins at the channel's start.
        if (ch->resumePos <= 0) {
            ch->resumePos = ch->startPos;
            ch->restartPos = ch->startPos;
        }
        position = ch->resumePos;
        offset = ch->resumeOffset;
    } else {
        // The writer began the channel anew: read it again from its restart position.
        position = ch->restartPos > 0 ? ch->restartPos : ch->startPos;
        // The stored offset belonged to the old contents, so the new ones are read from the
        // beginning of the block.
        offset = 0;
        ch->seenCounter1 = ch->counters[1];
    }
    // Noted before the read, so a channel that yields no block below is not tried again until a
    // counter changes.
    ch->seenCounter2 = ch->counters[2];
    if (position <= 0)
        return true;
    c->channel = ch;
    c->sequence = 0;
    c->checkpoint = nullptr;
    c->tokenCorrupt = 0;
    zvxiCursorSetPosition(c, position);
    if (!zvxiNextBlock(c))
        return true;
    // Stored only once a block has been read there; it is the position of the block, and the
    // offset counts from the block's first byte.
    ch->resumePos = position;
    unsigned char* base = c->blockBuf ? c->blockBuf : c->parcel;
    // An offset outside the block skips the channel without reporting an error. The next test
    // covers an offset exactly at the end, where nothing has been added.
    if (offset < 0 || base + offset > c->blockEnd)
        return true;
    c->blockPos = base + offset;
    if (c->blockPos >= c->blockEnd)
        return true;
    return zvxiReadSymbolChannel(c) == 0;
}

// The format layer calls this only for files in monitor mode.
void liveUpdateHook(ZvxFile* f)
{
    // A hook has no result, so the error code of the update is dropped here.
    if (zvxiLiveUpdateSwitch() == 1)
        zvxiFileUpdate(f);
}

// Updates the twin and leaves the tables of f itself as they are.
void updateTwinHook(ZvxFile* f)
{
    if (!f || !f->twin)
        return;
    zvxiFileUpdate(f->twin);
    zvxiFileTouchChannels(f, f->twin);
}

void twinCreateHook(ZvxFile* f) { f->twin = zvxiFileTwinCreate(f); }

}  // namespace

// Returns 0 for a null file, for no news and for a finished update, otherwise an error code. The
// steps depend on their order: the header supplies the sequence and the counts, the counts size
// the tables, and the loader then fills these.
int zvxiFileUpdate(ZvxFile* f)
{
    if (!f)
        return 0;
    // 1. What the last read knew.
    const uint64_t sequence = f->writeSequence;
    // Taken before the header is read, like the sequence that step 4 compares. A file without a
    // marker is read as if for the first time.
    const int reread = f->marker != 0;

    // 2. The header's fixed part again.
    f->updateInProgress = 1;
    // Clears updateInProgress on every way out, including the early error returns below.
    struct Done {
        ZvxFile* f;
        ~Done() { f->updateInProgress = 0; }
    } done{f};
    if (int error = zvxiReadFileHeader(f, 0, reread))
        return error;

    // 3. The pool the loader allocates from.
    if (!f->symPool) {
        f->symPool = PoolCreate(f->logicalName ? f->logicalName : "zvx symbols", 20);
        if (!f->symPool)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(0));
    }

    // 4. Nothing new was written.
    if (f->writeSequence == sequence)
        return 0;

    // 5. Room for what the header now announces.
    if (int error = growTables(f))
        return error;

    // 6. The table of contents from its start.
    ZvxParcelCursor* c = f->updateCursor;
    if (c) {
        // The block buffer is carried over the reset; otherwise its only pointer would be lost at
        // each update.
        unsigned char* keep = c->blockBuf;
        *c = ZvxParcelCursor{};
        c->blockBuf = keep;
    } else {
        c = f->updateCursor = zvxiCursorCreate(&f->tocChannel);
        if (!c)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(sizeof(ZvxParcelCursor) + f->blockBufSize));
    }
    // A temporary record for channel 0 that lives on this stack frame. The contents begin directly
    // after the header.
    ZvxChannel toc{};
    toc.number = 0;
    toc.kind = ZVX_TOC_CHANNEL;
    toc.file = f;
    toc.startPos = f->headerLength;
    c->channel = &toc;
    c->parcelPos = -1;
    zvxiCursorSetPosition(c, f->headerLength);
    zvxiNextBlock(c);
    ZvxLoaderMarks* marks = zvxiLoaderMarks();
    // The masks must be in place before zvxiReadSymbolTable runs; for older versions the marks
    // keep what they hold.
    if (f->version >= ZVX_V_BLOCKS) {
        marks->anMask = ZVX_PACKED_AN_MASK;
        marks->channelMask = ZVX_PACKED_CHANNEL_MASK;
        marks->channelShift = ZVX_PACKED_CHANNEL_SHIFT;
    }
    const int loaded = zvxiReadSymbolTable(c);
    // The cursor outlives this call but toc does not, so the pointer has to be dropped before any
    // return.
    c->channel = nullptr;
    if (loaded != 0) {
        // The recorded error code is preferred; the loader's own result serves when none was
        // recorded.
        const int code = zvxLastErrorCode();
        return code ? code : loaded;
    }

    // 7. The further table-of-contents channels, each from where it is due.
    for (int i = 1; f->channels && i <= f->channelCount; ++i) {
        // Counting starts at 1 because step 6 has just read number 0.
        ZvxChannel* ch = f->channels[i];
        if (!tocLike(ch))
            continue;
        // false stops the remaining channels, yet the update still returns 0: callers do not learn
        // of the error from the result.
        const bool more = resumeChannel(c, ch);
        c->channel = nullptr;
        if (!more)
            break;
    }
    return 0;
}

// Changes nothing in either file; it walks the channel table of f and returns 1, also for a null
// f.
int zvxiFileTouchChannels(ZvxFile* f, ZvxFile* twin)
{
    (void)twin;
    volatile ZvxChannel* last = nullptr;
    for (int i = 0; f && f->channels && i <= f->channelCount; ++i)
        last = f->channels[i];
    (void)last;
    return 1;
}

// Returns null for a null file or when the record cannot be allocated. The two names are copied,
// while descriptor and pool are shared, so both must stay valid for as long as the twin is used.
ZvxFile* zvxiFileTwinCreate(ZvxFile* f)
{
    if (!f)
        return nullptr;
    auto* t = static_cast<ZvxFile*>(zvxAlloc(sizeof(ZvxFile)));
    if (!t)
        return nullptr;
    t->tag = 3;
    // Monitor mode is what makes the format layer call the live update hook for the twin.
    t->mode = ZVX_FILEMODE_MONITOR;
    t->updateTest = 1;
    t->path = copyText(f->path);
    t->logicalName = copyText(f->logicalName);
    t->fd = f->fd;  // borrowed: zvxiFileTwinDestroy never closes it
    t->triggerCapacity = -1;
    t->resolution = f->resolution;
    t->version = f->version;
    t->product = f->product;
    // No marker yet: the twin's first update reads the whole header, which gives it its
    // own gather buffer and decoder.
    t->headerLength = f->headerLength;
    t->blockBufSize = f->blockBufSize;
    // Only the counts are taken over, not the tables they describe; growTables builds the twin's
    // own.
    t->typeCount = f->typeCount;
    t->numSigs = f->numSigs;
    t->declCount = f->declCount;
    t->numFiles = f->numFiles;
    // Starting from the sequence of f means that the twin's first update stops at step 4 unless
    // the writer has moved on since.
    t->writeSequence = f->writeSequence;
    t->messageCapacity = f->messageCapacity;
    std::memcpy(t->formatMap, f->formatMap, sizeof t->formatMap);
    t->symPool = f->symPool;
    if (!t->symPool)
        t->symPool = PoolCreate(t->logicalName ? t->logicalName : "zvx symbols", 20);
    // The record must point back to the twin, not to f.
    t->tocChannel.file = t;
    t->tocChannel.startPos = -1;
    // The twin keeps its own channel records; the loader's tables are made by the first
    // update of a new write sequence.
    struct Fixed {
        int number, kind, base;
        int64_t position;
    };
    static const Fixed kFixed[] = {{1, ZVX_CONTEXT_CHANNEL, 1, 16384},
                                   {2, ZVX_INDEX_CHANNEL, 1, 24576},
                                   {3, ZVX_INDEX_DATA_CHANNEL, 2, 32768}};
    for (const Fixed& x : kFixed)
        zvxiChannelDeclare(t, x.number, x.kind, x.base, 0, 0, x.position);
    for (int i = 0; f->channels && i <= f->channelCount; ++i) {
        const ZvxChannel* ch = f->channels[i];
        // Channels 1 to 3 were declared from kFixed just above and must not be declared twice.
        if (!ch || (i >= 1 && i <= 3))
            continue;
        // A channel that cannot be declared is left out; the twin is still returned without it.
        if (zvxiChannelDeclare(t, ch->number, ch->kind, ch->baseChannel, ch->interval, ch->flags,
                               ch->startPos) != 0)
            continue;
        zvxiChannelSetInfo(t, ch->number, ch->startPos, ch->counters);
        // Checkpoints are handed over from oldest to newest, the order in which the source chain
        // links them.
        for (const ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer)
            zvxiChannelAddCheckpoint(t, ch->number, cp->time, cp->delta, cp->ordinal, cp->position,
                                     cp->position2);
    }
    return t;
}

// Takes only the twin, so a twin pointer in the file that held it is not cleared here. types,
// decls, items and anFlags are not freed either, because growPoolTable takes them from the pool.
void zvxiFileTwinDestroy(ZvxFile* t)
{
    if (!t)
        return;
    // Its symbols and the loader's records are its own; the pool is the file's.
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    // The loader's release runs first, while the twin's tables and channels still exist.
    if (zvxiLoaderHooks()->release)
        zvxiLoaderHooks()->release(t);
    if (t->symbolTable && hooks->symbolTableDestroy)
        hooks->symbolTableDestroy(t->symbolTable);
    if (t->objectChain && hooks->objectChainRelease)
        hooks->objectChainRelease(t->objectChain);
    for (int i = 0; t->channels && i <= t->channelCount; ++i)
        zvxiChannelDestroy(t->channels[i]);
    zvxFree(t->channels);
    if (t->updateCursor)
        zvxiCursorDestroy(t->updateCursor);
    if (t->sourceFiles) {
        // The names are separate allocations and go before the array that holds their pointers.
        for (int i = 0; i < t->sourceCapacity; ++i)
            zvxFree(t->sourceFiles[i].name);
        zvxFree(t->sourceFiles);
    }
    zvxFree(t->gatherBuf);
    zvxFree(t->delivery);
    zvxFree(t->release);
    zvxFree(t->userText);
    zvxDecompressDestroy(t->decompressor);
    zvxFree(t->path);
    zvxFree(t->logicalName);
    zvxFree(t);
}

// Fills two separate hook tables: creating a twin is a loader hook, while updating and destroying
// it are reader hooks. Calling it again stores the same pointers.
void zvxiLiveUpdateRegister()
{
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    hooks->liveUpdate = liveUpdateHook;
    hooks->updateTwin = updateTwinHook;
    hooks->twinDestroy = zvxiFileTwinDestroy;
    zvxiLoaderHooks()->twinCreate = twinCreateHook;
}

// Parcels, blocks and texts of a channel's stream, and the per-file block cache.
#include "zvx/format/zvx_parcel.h"

#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_block_read.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_pieces.h"
#include "zvx/format/zvx_readahead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using zvxblock::be16;
using zvxblock::be32;
using zvxblock::be64;
using zvxblock::endStream;
using zvxblock::magnitude;
using zvxblock::rawI32;

// Turns the parcels of a channel's stream into blocks, fixed-width fields and texts, each read
// through a cursor. A cursor has a raw window on its current parcel and a block window on the
// current block; the readers consume one of them and fetch the next parcel or block when it runs
// out. zvxiNextBlock picks the layout by file version and, for the newest one, tries the file's
// cache and the read-ahead before the file itself. The cache is shared by the file's cursors, and
// marking the file corrupt empties it and stops further reads.
constexpr int kCacheBuckets = 4096;

// Files grow while they are written, so the parcel count is measured again before a
// chain is declared looping.
int64_t measureParcels(ZvxFile* f)
{
    // Without an open descriptor, or when fstat fails, the earlier count stands. The division
    // leaves out a parcel that is only partly written.
    PlatFileInfo st;
    if (f->fd >= 0 && plat_fstat(f->fd, &st) == 0)
        f->parcelCount = st.size / ZVX_PARCEL_SIZE;
    return f->parcelCount;
}

// The block steps of zvx_block_read.h on the file record itself.
struct FileEnv {
    ZvxFile* f;
    int version() const { return f->version; }
    int32_t bufSize() const { return f->blockBufSize; }
    const ZvxDecompressor* decompressor() const { return f->decompressor; }
    unsigned char* gatherBuf() const { return f->gatherBuf; }
    int32_t& blockSize() { return f->curBlockSize; }
    bool readParcel(unsigned char* buf, int64_t position)
    {
        return zvxiReadParcelBytes(f, buf, position) == ZVX_PARCEL_SIZE;
    }
    // The file is measured only once a chain is longer than the known count. With 10 parcels known
    // and 11 links followed, a file that has grown to 20 parcels passes and the new count is kept.
    bool looping(int64_t links) { return links > f->parcelCount && links > measureParcels(f); }
    // A different owner number counts as foreign only when it names a channel of this file that is
    // not an index data channel; an unknown number does not.
    bool foreignOwner(ZvxParcelCursor* c, int32_t owner)
    {
        if (owner == c->channel->number)
            return false;
        const ZvxChannel* other = zvxiFileChannel(f, owner);
        return other && other->kind != ZVX_INDEX_DATA_CHANNEL;
    }
    // The format must take a long long and then the path, in that order. Marking the file also
    // frees its block cache, so no cache entry may be used after this call.
    unsigned char* corrupt(ZvxParcelCursor* c, const char* format, int64_t arg)
    {
        zvxiFileMarkCorrupt(f);
        zvxReportError(static_cast<int>(ZVX_ERR_CORRUPT), format, static_cast<long long>(arg),
                       f->path ? f->path : "");
        return endStream(c);
    }
};

FileEnv fileEnv(ZvxParcelCursor* c) { return FileEnv{c->channel->file}; }

bool rawNeed(ZvxParcelCursor* c, int64_t n)
{
    FileEnv env = fileEnv(c);
    return zvxblock::rawNeed(env, c, n);
}

// ---- block cache ----

}  // namespace

// Each entry is in two lists at once: the file-wide LRU list, oldest at the head, and the chain of
// its hash bucket. It owns its bytes.
struct ZvxBlockCacheEntry {
    unsigned char* bytes;
    ZvxBlockCacheEntry* lruPrev;
    ZvxBlockCacheEntry* lruNext;
    ZvxBlockCacheEntry* bucketNext;
    // Position at which the block starts, which is the cursor's nextPos before the block is read.
    int64_t key;
    // Position of the block that follows; a hit gives it to the cursor so that the chain goes on
    // without reading the file.
    int64_t next;
    int64_t size;  // negative: expanded bytes
};

namespace {

// There are no buckets until zvxiFileSetBlockCache makes them, so a file without a cache is turned
// away here, before any bucket is indexed.
bool cacheSkips(const ZvxFile* f, const ZvxChannel* ch)
{
    return !f->cache.buckets || (f->flags & ZVX_FILE_CORRUPT) || zvxChannelKindIsTocLike(ch->kind);
}

// Takes the entry out of both lists but frees nothing. A missing neighbour means the entry was at
// that end, so the cache's head or tail is moved instead.
void cacheUnlink(ZvxBlockCache& cache, ZvxBlockCacheEntry* e)
{
    (e->lruPrev ? e->lruPrev->lruNext : cache.head) = e->lruNext;
    (e->lruNext ? e->lruNext->lruPrev : cache.tail) = e->lruPrev;
    e->lruPrev = e->lruNext = nullptr;
    // The mask works as a remainder because the bucket count is a power of two: key 12293 goes to
    // bucket 5.
    ZvxBlockCacheEntry** link = &cache.buckets[e->key & (kCacheBuckets - 1)];
    // Walking the links rather than the entries lets the first entry of a chain be removed like
    // any other.
    while (*link && *link != e)
        link = &(*link)->bucketNext;
    if (*link)
        *link = e->bucketNext;
}

void cacheEvict(ZvxBlockCache& cache, ZvxBlockCacheEntry* e)
{
    cacheUnlink(cache, e);
    // The sign of size only marks the form of the bytes, so the total is reduced by the magnitude.
    cache.bytes -= e->size < 0 ? -e->size : e->size;
    cache.entries--;
    cache.evictions++;
    zvxFree(e->bytes);
    zvxFree(e);
}

void cacheAppendLru(ZvxBlockCache& cache, ZvxBlockCacheEntry* e)
{
    e->lruPrev = cache.tail;
    e->lruNext = nullptr;
    (cache.tail ? cache.tail->lruNext : cache.head) = e;
    cache.tail = e;
}

bool cacheLookup(ZvxParcelCursor* c)
{
    ZvxFile* f = c->channel->file;
    if (cacheSkips(f, c->channel))
        return false;
    ZvxBlockCache& cache = f->cache;
    // The key is nextPos as it stands now; a hit overwrites it further down.
    ZvxBlockCacheEntry* e = cache.buckets[c->nextPos & (kCacheBuckets - 1)];
    while (e && e->key != c->nextPos)
        e = e->bucketNext;
    if (!e) {
        cache.misses++;
        return false;
    }
    int64_t length;
    if (e->size < 0) {
        length = -e->size;
        // The bytes are copied into the cursor's own buffer, so its window stays valid when the
        // entry is evicted later.
        std::memcpy(c->blockBuf, e->bytes, static_cast<size_t>(length));
    } else {
        length = zvxBlockDecompress(f->decompressor, e->bytes, static_cast<size_t>(e->size), c->blockBuf,
                                    static_cast<size_t>(f->blockBufSize));
        // A failed expansion is treated as a miss by the caller, which goes on to read the block
        // elsewhere.
        if (length < 0)
            return false;
    }
    c->blockPos = c->blockBuf;
    c->blockEnd = c->blockBuf + length;
    c->nextPos = e->next;
    // A hit makes the entry the most recently used. Since cacheUnlink also removes it from its
    // bucket, it has to be put back there, at the front, before it rejoins the LRU list. An entry
    // already at the tail needs no move.
    if (cache.tail != e) {
        cacheUnlink(cache, e);
        ZvxBlockCacheEntry** head = &cache.buckets[e->key & (kCacheBuckets - 1)];
        e->bucketNext = *head;
        *head = e;
        cacheAppendLru(cache, e);
    }
    cache.hits++;
    return true;
}

// Expects a block that was just read and not yet consumed: the bytes from blockPos to blockEnd are
// stored. The key is passed in because nextPos already points to the following block.
void cacheInsert(ZvxParcelCursor* c, int64_t key)
{
    ZvxFile* f = c->channel->file;
    ZvxBlockCache& cache = f->cache;
    if (cacheSkips(f, c->channel))
        return;
    if ((f->mode == ZVX_FILEMODE_REOPEN || f->mode == ZVX_FILEMODE_MONITOR) &&
        (c->blockId < 0 || c->blockId2 != 0))
        return;
    // A block with no known successor is not kept, since a later hit would hand its nextPos of 0
    // to the cursor.
    if (!c->checkpoint || c->nextPos == 0)
        return;
    // Room is made before the new block is counted, so the total can pass the limit by that block
    // until the next insertion evicts again.
    while (cache.head && cache.bytes > cache.limit)
        cacheEvict(cache, cache.head);
    ZvxBlockCacheEntry** head = &cache.buckets[key & (kCacheBuckets - 1)];
    for (ZvxBlockCacheEntry* e = *head; e; e = e->bucketNext)
        if (e->key == key)
            return;
    const int64_t length = c->blockEnd - c->blockPos;
    const int64_t quarter = f->blockBufSize / 4;
    // Small blocks get an exact allocation, larger ones a full buffer. With a block buffer of
    // 32768 bytes, a block of 5000 takes 5000 bytes and one of 9000 takes 32768.
    const int64_t alloc = length < quarter ? length : f->blockBufSize;
    auto* e = static_cast<ZvxBlockCacheEntry*>(zvxAlloc(sizeof(ZvxBlockCacheEntry)));
    if (!e)
        return;
    e->bytes = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(alloc > 0 ? alloc : 1)));
    if (!e->bytes) {
        zvxFree(e);
        return;
    }
    if (length > 0)
        std::memcpy(e->bytes, c->blockPos, static_cast<size_t>(length));
    e->key = key;
    e->next = c->nextPos;
    // Negative because the stored bytes are already expanded; cacheLookup then copies instead of
    // decompressing.
    e->size = -length;
    e->bucketNext = *head;
    *head = e;
    cacheAppendLru(cache, e);
    // The limit is measured in block bytes, not allocated bytes; cacheEvict subtracts the same
    // figure.
    cache.bytes += length;
    cache.entries++;
    cache.insertions++;
    if (length > cache.largest)
        cache.largest = length;
    // A negative value means that no block has been recorded yet.
    if (cache.smallest < 0 || length < cache.smallest)
        cache.smallest = length;
}

}  // namespace

// ---- cursors ----

ZvxParcelCursor* zvxiCursorCreate(ZvxChannel* channel)
{
    auto* c = static_cast<ZvxParcelCursor*>(zvxAlloc(sizeof(ZvxParcelCursor)));
    if (!c)
        return nullptr;
    c->channel = channel;
    c->parcelPos = -1;
    // Without a block buffer size the cursor gets no buffer; zvxiNextBlock then ends the stream in
    // file versions that have blocks, while older files can still be read by parcel.
    const int32_t size = channel && channel->file ? channel->file->blockBufSize : 0;
    if (size > 0) {
        c->blockBuf = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(size)));
        if (!c->blockBuf) {
            zvxFree(c);
            return nullptr;
        }
    }
    return c;
}

void zvxiCursorDestroy(ZvxParcelCursor* cursor)
{
    if (!cursor)
        return;
    // Read-ahead is released first, while the cursor and its buffer still exist.
    zvxiReadAheadCursorRelease(cursor);
    zvxFree(cursor->blockBuf);
    zvxFree(cursor);
}

// Moves the cursor without reading anything. Both windows are emptied and the end reason is
// cleared, so the next read starts afresh at the position; the checkpoint is kept.
void zvxiCursorSetPosition(ZvxParcelCursor* c, int64_t position)
{
    c->nextPos = position;
    // A negative parcelPos tells zvxiNextBlock that the cursor was moved, so its next read is not
    // taken as a continuation of the chain.
    c->parcelPos = -1;
    c->links = 0;
    c->rawPos = c->rawEnd = nullptr;
    c->blockPos = c->blockEnd = nullptr;
    c->aheadRun = 0;
    c->endWhy = nullptr;
    c->endAt = 0;
    if (c->readAhead)
        zvxiReadAheadDiscard(c);
}

// ---- parcels ----

int zvxiOpenReadOnly(const char* path) { return plat_open_read(path); }

// Returns the number of bytes read, which can be less than a parcel; callers that need a whole one
// must compare with ZVX_PARCEL_SIZE. A corrupt or closed file gives 0 without touching the buffer.
int64_t zvxiReadParcelBytes(ZvxFile* f, unsigned char* buf, int64_t position)
{
    if ((f->flags & ZVX_FILE_CORRUPT) || f->fd < 0 || position < 0)
        return 0;
    // What came before a failed read counts, as the end of the file does.
    size_t got = 0;
    plat_pread_full(f->fd, buf, ZVX_PARCEL_SIZE, position, &got);
    return static_cast<int64_t>(got);
}

unsigned char* zvxiReadParcel(ZvxParcelCursor* c)
{
    FileEnv env = fileEnv(c);
    return zvxblock::readParcel(env, c);
}

// ---- blocks ----

unsigned char* zvxiReadBlock(ZvxParcelCursor* c)
{
    FileEnv env = fileEnv(c);
    return zvxblock::readBlock(env, c);
}

unsigned char* zvxiReadBlockV100(ZvxParcelCursor* c)
{
    FileEnv env = fileEnv(c);
    return zvxblock::readBlockV100(env, c);
}

// Reads a block stored as a four-byte signed size followed by that many bytes, which may run over
// several parcels. The raw window must already be on the parcel where the block starts.
unsigned char* zvxiReadBlockOld(ZvxParcelCursor* c)
{
    FileEnv env = fileEnv(c);
    ZvxFile* f = env.f;
    if (!rawNeed(c, 4))
        return endStream(c, zvxblock::kNoRecord);
    f->curBlockSize = rawI32(c);
    int64_t expected = magnitude(f->curBlockSize);
    // Checked before any byte is gathered, because the size comes from the file and the block
    // buffer holds only blockBufSize bytes.
    if (expected > f->blockBufSize) {
        return env.corrupt(c,
                           "Illegal block size requested: %lld\nZVX file is corrupt and will no "
                           "longer be read: %s",
                           expected);
    }
    c->blockId = c->blockId2 = 0;
    if (expected == 0)
        return endStream(c, "a block of size 0");
    int64_t filled = 0;
    for (;;) {
        // Each pass takes what the current parcel still has. For a block of 1000 bytes with 300
        // left in the parcel, 300 are taken here and 700 after the next parcel is read.
        const int64_t take = std::min<int64_t>(expected, c->rawEnd - c->rawPos);
        zvxblock::gather(env, c, filled, take);
        expected -= take;
        if (expected == 0)
            break;
        if (!zvxiReadParcel(c))
            return endStream(c, zvxblock::kBrokenOff);
        // A parcel that brings no bytes would leave the loop without progress, so the block counts
        // as broken off.
        if (c->rawEnd == c->rawPos)
            return endStream(c, zvxblock::kPieceOut);
    }
    // When enough bytes are left, the next block starts in this same parcel, and its file position
    // is the parcel's position plus the offset reached: 65536 and 1200 give 66736. Otherwise
    // nextPos stays as the parcel reads left it.
    if (c->rawEnd - c->rawPos >= ZVX_BLOCK_FOLLOW_MIN_OLD)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return zvxblock::finishBlock(env, c, filled);
}

unsigned char* zvxiNextBlock(ZvxParcelCursor* c)
{
    if (!c || !c->channel || !c->channel->file)
        return nullptr;
    ZvxFile* f = c->channel->file;
    if (f->flags & ZVX_FILE_CORRUPT)
        return endStream(c);
    const int v = f->version;
    if (v >= ZVX_V_BLOCK_IDS) {
        if (!c->blockBuf)
            return endStream(c);
        if (cacheLookup(c))
            return c->blockPos;
        // A cursor that read a block before and was not moved since continues its chain:
        // the file's worker may have read the block already, or may read on from it.
        const bool continues = c->parcelPos >= 0;
        // When the read-ahead has nothing to give, the block is read from the file below.
        if (c->readAhead) {
            if (unsigned char* block = zvxiReadAheadTake(c))
                return block;
        }
        // Saved before the read, which moves nextPos on; the cache needs the position where the
        // block started.
        const int64_t key = c->nextPos;
        c->blockPosition = key;
        f->curBlockPos = key;
        FileEnv env{f};
        unsigned char* block = zvxblock::readNextBlock(env, c);
        if (block) {
            cacheInsert(c, key);
            // Read-ahead is aimed only for a cursor that is following its chain, not for the first
            // block after a move.
            if (continues)
                zvxiReadAheadAim(c);
        }
        return block;
    }
    if (v >= ZVX_V_BLOCKS) {
        if (!c->blockBuf)
            return endStream(c);
        c->blockPosition = c->nextPos;
        f->curBlockPos = c->nextPos;
        if (!zvxiReadParcel(c))
            return nullptr;
        return zvxiReadBlockOld(c);
    }
    // The oldest versions have no block layer, so the parcel's contents serve as the block, in
    // place and without a block buffer.
    c->blockPosition = c->nextPos;
    if (!zvxiReadParcel(c))
        return nullptr;
    c->blockPos = c->rawPos;
    c->blockEnd = c->rawEnd;
    // The window now owns these bytes; the raw window is spent.
    c->rawPos = c->rawEnd;
    return c->blockPos;
}

unsigned char* zvxiCursorSetCheckpoint(ZvxParcelCursor* c, ZvxCheckpt* checkpoint)
{
    zvxiCursorSetPosition(c, checkpoint ? checkpoint->position : 0);
    // The checkpoint and its ordinal have to be set before zvxiNextBlock runs, as cacheInsert
    // stores nothing for a cursor without a checkpoint.
    c->checkpoint = checkpoint;
    if (!checkpoint)
        return endStream(c);
    c->sequence = checkpoint->ordinal;
    return zvxiNextBlock(c);
}

// ---- fixed-width fields ----

namespace {

// On success at least n bytes lie contiguously at blockPos, so callers can decode without further
// checks. A four-byte field with 3 bytes left skips those 3 and is read from the start of the next
// block.
bool blockNeed(ZvxParcelCursor* c, int64_t n)
{
    // An empty block moves on too; a stream of empty blocks ends with the chain. A field
    // never straddles blocks: what is left of a block too short for it is dropped.
    while (!c->blockPos || c->blockEnd - c->blockPos < n) {
        if (!zvxiNextBlock(c))
            return false;
    }
    return true;
}

}  // namespace

// Like the other field readers, it clears the value first, so a failed read leaves 0 in it.
bool zvxiBlockReadU8(ZvxParcelCursor* c, uint8_t* value)
{
    *value = 0;
    if (!blockNeed(c, 1))
        return false;
    *value = *c->blockPos++;
    return true;
}

bool zvxiBlockReadI32(ZvxParcelCursor* c, int32_t* value)
{
    *value = 0;
    if (!blockNeed(c, 4))
        return false;
    *value = static_cast<int32_t>(be32(c->blockPos));
    c->blockPos += 4;
    return true;
}

bool zvxiBlockReadI64(ZvxParcelCursor* c, int64_t* value)
{
    *value = 0;
    if (!blockNeed(c, 8))
        return false;
    *value = be64(c->blockPos);
    c->blockPos += 8;
    return true;
}

// The parcel readers consume the raw window and leave the block window alone.
bool zvxiParcelReadU8(ZvxParcelCursor* c, uint8_t* value)
{
    *value = 0;
    if (!rawNeed(c, 1))
        return false;
    *value = *c->rawPos++;
    return true;
}

bool zvxiParcelReadU16(ZvxParcelCursor* c, uint16_t* value)
{
    *value = 0;
    if (!rawNeed(c, 2))
        return false;
    *value = be16(c->rawPos);
    c->rawPos += 2;
    return true;
}

bool zvxiParcelReadI32(ZvxParcelCursor* c, int32_t* value)
{
    *value = 0;
    if (!rawNeed(c, 4))
        return false;
    *value = rawI32(c);
    return true;
}

bool zvxiParcelReadI64(ZvxParcelCursor* c, int64_t* value)
{
    *value = 0;
    if (!rawNeed(c, 8))
        return false;
    *value = be64(c->rawPos);
    c->rawPos += 8;
    return true;
}

// ---- texts ----

namespace {

// Reads a text's bytes as they arrive, so a length from the file allocates nothing ahead
// of the bytes actually present.
template <typename Window, typename Advance>
char* readText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc, int64_t maximum, Window window, Advance advance,
               bool block)
{
    uint8_t b = 0;
    if (!(block ? zvxiBlockReadU8(c, &b) : zvxiParcelReadU8(c, &b)))
        return nullptr;
    // Short texts have a one-byte length; the value ZVX_TEXT_LONG means that a four-byte length
    // follows instead.
    int64_t length = b;
    if (b == ZVX_TEXT_LONG) {
        int32_t l = 0;
        if (!(block ? zvxiBlockReadI32(c, &l) : zvxiParcelReadI32(c, &l)))
            return nullptr;
        // Going through the unsigned type keeps large lengths positive: the bytes ff ff ff ff give
        // 4294967295, not -1.
        length = static_cast<uint32_t>(l);
    }
    std::string bytes;
    int64_t left = length;
    while (left > 0) {
        unsigned char** pos;
        unsigned char* end;
        // Fetched again on each pass because advance replaces the window. The position is a
        // pointer to the cursor's own field, so taking bytes also moves the cursor. Unlike a
        // fixed-width field, a text may run over several windows.
        window(c, pos, end);
        if (!*pos || *pos >= end) {
            if (!advance(c))
                return nullptr;
            continue;
        }
        const int64_t take = std::min<int64_t>(left, end - *pos);
        // Once the maximum is reached, bytes are no longer stored but still consumed, so memory
        // stays bounded while the cursor moves past the text.
        if (static_cast<int64_t>(bytes.size()) < maximum || maximum < 0)
            bytes.append(reinterpret_cast<const char*>(*pos), static_cast<size_t>(take));
        *pos += take;
        left -= take;
    }
    // A text over the maximum is refused only after it was read through, which leaves the cursor
    // behind it.
    if (maximum >= 0 && length > maximum)
        return nullptr;
    auto* text = static_cast<char*>(alloc(static_cast<size_t>(length) + 1));
    if (!text)
        return nullptr;
    // Here all of the text was collected: with a maximum in force, length does not exceed it, so
    // no part was skipped above.
    std::memcpy(text, bytes.data(), static_cast<size_t>(length));
    text[length] = '\0';
    return text;
}

}  // namespace

char* zvxiReadBlockText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc)
{
    // The maximum of -1 means no limit.
    return readText(
        c, alloc, -1,
        [](ZvxParcelCursor* cur, unsigned char**& pos, unsigned char*& end) {
            pos = &cur->blockPos;
            end = cur->blockEnd;
        },
        [](ZvxParcelCursor* cur) { return zvxiNextBlock(cur) != nullptr; }, true);
}

char* zvxiReadParcelText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc, int64_t maximum)
{
    return readText(
        c, alloc, maximum,
        [](ZvxParcelCursor* cur, unsigned char**& pos, unsigned char*& end) {
            pos = &cur->rawPos;
            end = cur->rawEnd;
        },
        [](ZvxParcelCursor* cur) { return zvxiReadParcel(cur) != nullptr; }, false);
}

// ---- corrupt mark and cache control ----

void zvxiFileMarkCorrupt(ZvxFile* f)
{
    // The flag makes zvxiReadParcelBytes, zvxiNextBlock and the cache refuse the file from now on,
    // for all of its cursors.
    f->flags |= ZVX_FILE_CORRUPT;
    zvxiFileFreeBlockCache(f);
}

bool zvxiFileIsFinished(const ZvxFile* f) { return f && f->marker == ZVX_MARKER_CLOSED; }

bool zvxiCursorBrokeOff(const ZvxParcelCursor* c)
{
    // A stream that stops early counts as broken off only in a closed file, since one still being
    // written may just have no further blocks yet, and only for data and summary channels.
    const ZvxChannel* ch = c ? c->channel : nullptr;
    return ch && c->endWhy && zvxiFileIsFinished(ch->file) &&
           (ch->kind == ZVX_DATA_CHANNEL || ch->kind == ZVX_SUMMARY_CHANNEL);
}

int zvxiCursorReportBrokenOff(ZvxParcelCursor* c, int code)
{
    ZvxFile* f = c && c->channel ? c->channel->file : nullptr;
    if (!f)
        return code;
    // The first fault's text stays: an oversized block, or an earlier stream of the file.
    if (f->flags & ZVX_FILE_CORRUPT) {
        const int last = zvxLastErrorCode();
        return last ? last : code;
    }
    // Other codes are reported without marking the file, so it stays readable.
    if (code == static_cast<int>(ZVX_ERR_CORRUPT))
        zvxiFileMarkCorrupt(f);
    // With an end reason recorded, the message gives the place where the stream ended; otherwise
    // it gives the start of the last block asked for.
    return zvxReportError(code,
                          "ZVX data of channel %d breaks off: %s (at %lld)\nZVX "
                          "file is corrupt and will no longer be read: %s\n",
                          c->channel->number, c->endWhy ? c->endWhy : "no block follows",
                          static_cast<long long>(c->endWhy ? c->endAt : c->blockPosition),
                          f->path ? f->path : "");
}

// Returns 1 only when the bucket table cannot be allocated. Files in other modes are ignored with
// 0, and a size of zero or less turns the cache off.
int zvxiFileSetBlockCache(ZvxFile* f, int megabytes)
{
    if (!f)
        return 0;
    if (f->mode != ZVX_FILEMODE_REOPEN && f->mode != ZVX_FILEMODE_VIEW && f->mode != ZVX_FILEMODE_MONITOR)
        return 0;
    if (megabytes <= 0) {
        zvxiFileFreeBlockCache(f);
        return 0;
    }
    if (!f->cache.buckets) {
        f->cache.buckets =
            static_cast<ZvxBlockCacheEntry**>(zvxAlloc(sizeof(ZvxBlockCacheEntry*) * kCacheBuckets));
        if (!f->cache.buckets)
            return 1;
        f->cache.smallest = -1;
    }
    // The size is widened before the shift, so 4096 megabytes does not overflow: it becomes
    // 4294967296 bytes. A lower limit evicts nothing here; the next insertion does.
    f->cache.limit = static_cast<int64_t>(megabytes) << 20;
    return 0;
}

// Drops the entries but keeps the bucket table and the limit, so the cache goes on working.
int zvxiFileFlushBlockCache(ZvxFile* f)
{
    if (f && f->cache.buckets)
        while (f->cache.head)
            cacheEvict(f->cache, f->cache.head);
    return 0;
}

void zvxiFileFreeBlockCache(ZvxFile* f)
{
    if (!f)
        return;
    // The entries go first because evicting them walks the bucket table. Resetting the record then
    // clears the limit and the counters, and without buckets cacheSkips turns every later lookup
    // away.
    zvxiFileFlushBlockCache(f);
    zvxFree(f->cache.buckets);
    f->cache = ZvxBlockCache{};
    f->cache.smallest = -1;
}

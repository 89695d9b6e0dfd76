// Parcels, blocks and texts of a channel's stream, and the per-file block cache.
#include "zvx/format/zvx_parcel.h"

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kCacheBuckets = 4096;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int64_t be64(const unsigned char* p) {
    return static_cast<int64_t>((static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4));
}

int64_t magnitude(int32_t size) { return size < 0 ? -static_cast<int64_t>(size) : size; }

// Ends the stream: nothing more is read through this cursor until it is repositioned.
unsigned char* endStream(ZvxParcelCursor* c) {
    c->rawPos = nullptr;
    c->rawEnd = nullptr;
    c->blockPos = nullptr;
    c->blockEnd = nullptr;
    return nullptr;
}

// Files grow while they are written, so the parcel count is measured again before a
// chain is declared looping.
int64_t measureParcels(ZvxFile* f) {
    struct stat st {};
    if (f->fd >= 0 && fstat(f->fd, &st) == 0) f->parcelCount = st.st_size / ZVX_PARCEL_SIZE;
    return f->parcelCount;
}

bool rawNeed(ZvxParcelCursor* c, int64_t n) {
    if (!c->rawPos) return false;
    if (c->rawEnd - c->rawPos >= n) return true;
    if (!zvxiReadParcel(c)) return false;
    return c->rawEnd - c->rawPos >= n;
}

int16_t rawI16(ZvxParcelCursor* c) {
    const int16_t v = static_cast<int16_t>(be16(c->rawPos));
    c->rawPos += 2;
    return v;
}

int32_t rawI32(ZvxParcelCursor* c) {
    const int32_t v = static_cast<int32_t>(be32(c->rawPos));
    c->rawPos += 4;
    return v;
}

unsigned char* corrupt(ZvxParcelCursor* c, const char* format, int64_t arg) {
    ZvxFile* f = c->channel->file;
    zvxiFileMarkCorrupt(f);
    zvxReportError(static_cast<int>(ZVX_ERR_CORRUPT), format, static_cast<long long>(arg),
                   f->path ? f->path : "");
    return endStream(c);
}

// Copies n bytes of the current parcel's data area into the gather buffer.
void gather(ZvxParcelCursor* c, int64_t& filled, int64_t n) {
    std::memcpy(c->channel->file->gatherBuf + filled, c->rawPos, static_cast<size_t>(n));
    c->rawPos += n;
    filled += n;
}

// Expands or copies the gathered block into the block buffer and opens the block window.
unsigned char* finishBlock(ZvxParcelCursor* c, int64_t gathered) {
    ZvxFile* f = c->channel->file;
    int64_t length = gathered;
    if (f->curBlockSize > 0) {
        const int64_t n = f->decompressor
                              ? zvxBlockDecompress(f->decompressor, f->gatherBuf,
                                                   static_cast<size_t>(gathered), c->blockBuf,
                                                   static_cast<size_t>(f->blockBufSize))
                              : ZVX_BLOCK_CORRUPT;
        if (n < 0) {
            return corrupt(c,
                           "Corrupt ZVX block at %lld\nZVX file is corrupt and will no longer "
                           "be read: %s\n",
                           c->blockPosition);
        }
        length = n;
    } else {
        std::memcpy(c->blockBuf, f->gatherBuf, static_cast<size_t>(gathered));
    }
    c->blockPos = c->blockBuf;
    c->blockEnd = c->blockBuf + length;
    return c->blockPos;
}

// ---- block cache ----

}  // namespace

struct ZvxBlockCacheEntry {
    unsigned char* bytes;
    ZvxBlockCacheEntry* lruPrev;
    ZvxBlockCacheEntry* lruNext;
    ZvxBlockCacheEntry* bucketNext;
    int64_t key;
    int64_t next;
    int64_t size;  // negative: expanded bytes
};

namespace {

bool cacheSkips(const ZvxFile* f, const ZvxChannel* ch) {
    return !f->cache.buckets || (f->flags & ZVX_FILE_CORRUPT) || zvxChannelKindIsTocLike(ch->kind);
}

void cacheUnlink(ZvxBlockCache& cache, ZvxBlockCacheEntry* e) {
    (e->lruPrev ? e->lruPrev->lruNext : cache.head) = e->lruNext;
    (e->lruNext ? e->lruNext->lruPrev : cache.tail) = e->lruPrev;
    e->lruPrev = e->lruNext = nullptr;
    ZvxBlockCacheEntry** link = &cache.buckets[e->key & (kCacheBuckets - 1)];
    while (*link && *link != e) link = &(*link)->bucketNext;
    if (*link) *link = e->bucketNext;
}

void cacheEvict(ZvxBlockCache& cache, ZvxBlockCacheEntry* e) {
    cacheUnlink(cache, e);
    cache.bytes -= e->size < 0 ? -e->size : e->size;
    cache.entries--;
    cache.evictions++;
    zvxFree(e->bytes);
    zvxFree(e);
}

void cacheAppendLru(ZvxBlockCache& cache, ZvxBlockCacheEntry* e) {
    e->lruPrev = cache.tail;
    e->lruNext = nullptr;
    (cache.tail ? cache.tail->lruNext : cache.head) = e;
    cache.tail = e;
}

bool cacheLookup(ZvxParcelCursor* c) {
    ZvxFile* f = c->channel->file;
    if (cacheSkips(f, c->channel)) return false;
    ZvxBlockCache& cache = f->cache;
    ZvxBlockCacheEntry* e = cache.buckets[c->nextPos & (kCacheBuckets - 1)];
    while (e && e->key != c->nextPos) e = e->bucketNext;
    if (!e) {
        cache.misses++;
        return false;
    }
    int64_t length;
    if (e->size < 0) {
        length = -e->size;
        std::memcpy(c->blockBuf, e->bytes, static_cast<size_t>(length));
    } else {
        length = zvxBlockDecompress(f->decompressor, e->bytes, static_cast<size_t>(e->size),
                                    c->blockBuf, static_cast<size_t>(f->blockBufSize));
        if (length < 0) return false;
    }
    c->blockPos = c->blockBuf;
    c->blockEnd = c->blockBuf + length;
    c->nextPos = e->next;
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

void cacheInsert(ZvxParcelCursor* c, int64_t key) {
    ZvxFile* f = c->channel->file;
    ZvxBlockCache& cache = f->cache;
    if (cacheSkips(f, c->channel)) return;
    if ((f->mode == ZVX_FILEMODE_REOPEN || f->mode == ZVX_FILEMODE_MONITOR) &&
        (c->blockId < 0 || c->blockId2 != 0))
        return;
    if (!c->checkpoint || c->nextPos == 0) return;
    while (cache.head && cache.bytes > cache.limit) cacheEvict(cache, cache.head);
    ZvxBlockCacheEntry** head = &cache.buckets[key & (kCacheBuckets - 1)];
    for (ZvxBlockCacheEntry* e = *head; e; e = e->bucketNext)
        if (e->key == key) return;
    const int64_t length = c->blockEnd - c->blockPos;
    const int64_t quarter = f->blockBufSize / 4;
    const int64_t alloc = length < quarter ? length : f->blockBufSize;
    auto* e = static_cast<ZvxBlockCacheEntry*>(zvxAlloc(sizeof(ZvxBlockCacheEntry)));
    if (!e) return;
    e->bytes = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(alloc > 0 ? alloc : 1)));
    if (!e->bytes) {
        zvxFree(e);
        return;
    }
    if (length > 0) std::memcpy(e->bytes, c->blockPos, static_cast<size_t>(length));
    e->key = key;
    e->next = c->nextPos;
    e->size = -length;
    e->bucketNext = *head;
    *head = e;
    cacheAppendLru(cache, e);
    cache.bytes += length;
    cache.entries++;
    cache.insertions++;
    if (length > cache.largest) cache.largest = length;
    if (cache.smallest < 0 || length < cache.smallest) cache.smallest = length;
}

}  // namespace

// ---- cursors ----

ZvxParcelCursor* zvxiCursorCreate(ZvxChannel* channel) {
    auto* c = static_cast<ZvxParcelCursor*>(zvxAlloc(sizeof(ZvxParcelCursor)));
    if (!c) return nullptr;
    c->channel = channel;
    c->parcelPos = -1;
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

void zvxiCursorDestroy(ZvxParcelCursor* cursor) {
    if (!cursor) return;
    zvxFree(cursor->blockBuf);
    zvxFree(cursor);
}

void zvxiCursorSetPosition(ZvxParcelCursor* c, int64_t position) {
    c->nextPos = position;
    c->parcelPos = -1;
    c->links = 0;
    c->rawPos = c->rawEnd = nullptr;
    c->blockPos = c->blockEnd = nullptr;
}

// ---- parcels ----

int zvxiOpenReadOnly(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int64_t zvxiReadParcelBytes(ZvxFile* f, unsigned char* buf, int64_t position) {
    if ((f->flags & ZVX_FILE_CORRUPT) || f->fd < 0 || position < 0) return 0;
    int64_t got = 0;
    while (got < ZVX_PARCEL_SIZE) {
        const ssize_t n = ::pread(f->fd, buf + got, static_cast<size_t>(ZVX_PARCEL_SIZE - got),
                                  static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    return got;
}

unsigned char* zvxiReadParcel(ZvxParcelCursor* c) {
    ZvxChannel* ch = c->channel;
    ZvxFile* f = ch->file;
    const int64_t pos = c->nextPos;
    const int64_t parcelPos = pos & ~static_cast<int64_t>(ZVX_PARCEL_OFFSET_MASK);
    const int64_t offset = pos & static_cast<int64_t>(ZVX_PARCEL_OFFSET_MASK);
    if (pos < 0) return endStream(c);
    if (c->parcelPos >= 0) {
        // Position 0 is the header parcel: a chain never leads back to it.
        if (pos == 0) return endStream(c);
        // A block followed in the same parcel moves forward; anything else is a link.
        const bool follow = parcelPos == c->parcelPos && c->rawPos &&
                            offset >= c->rawPos - c->parcel;
        if (!follow && ++c->links > f->parcelCount && c->links > measureParcels(f))
            return endStream(c);
    }
    if (zvxiReadParcelBytes(f, c->parcel, parcelPos) != ZVX_PARCEL_SIZE) return endStream(c);
    c->parcelPos = parcelPos;
    int dataSize;
    if (f->version == 0 && parcelPos == 0) {
        dataSize = ZVX_PARCEL_DATA_SIZE_UNKNOWN;
    } else if (f->version >= ZVX_V_PIECES) {
        dataSize = ZVX_PARCEL_DATA_SIZE;
        const int32_t owner = static_cast<int32_t>(be32(c->parcel + ZVX_TRAILER_OWNER));
        if (owner != ch->number) {
            const ZvxChannel* other = zvxiFileChannel(f, owner);
            if (other && other->kind != ZVX_INDEX_DATA_CHANNEL) return endStream(c);
        }
        if (offset != 0 && !zvxiPiecesFit(c->parcel, offset)) return endStream(c);
    } else {
        dataSize = ZVX_PARCEL_DATA_SIZE_OLD;
        const int32_t seq = static_cast<int32_t>(be32(c->parcel + ZVX_TRAILER_SEQUENCE));
        if (seq < c->sequence) return endStream(c);
        c->sequence = seq;
    }
    if (offset > dataSize) return endStream(c);
    c->nextPos = be64(c->parcel + ZVX_TRAILER_NEXT);
    c->rawPos = c->parcel + offset;
    c->rawEnd = c->parcel + dataSize;
    return c->rawPos;
}

// ---- blocks ----

unsigned char* zvxiReadBlock(ZvxParcelCursor* c) {
    ZvxFile* f = c->channel->file;
    if (!rawNeed(c, ZVX_PIECE_HDR_SHORT)) return endStream(c);
    int16_t tag = rawI16(c);
    int16_t len = rawI16(c);
    if (tag == ZVX_PIECE_PAD) {
        if (!zvxiReadParcel(c) || !rawNeed(c, ZVX_PIECE_HDR_SHORT)) return endStream(c);
        tag = rawI16(c);
        len = rawI16(c);
    }
    if (tag != ZVX_PIECE_BUF && tag != ZVX_PIECE_START) return endStream(c);
    if (c->rawEnd - c->rawPos < ZVX_PIECE_HDR_LONG - ZVX_PIECE_HDR_SHORT) return endStream(c);
    f->curBlockSize = rawI32(c);
    c->blockId = rawI32(c);
    c->blockId2 = rawI32(c);
    int64_t expected = magnitude(f->curBlockSize);
    const bool openSize = tag == ZVX_PIECE_START && expected == 1;
    if (openSize) expected = f->blockBufSize - 1;
    if (expected > f->blockBufSize) {
        return corrupt(c,
                       "Illegal ZVX block size requested: %lld\nZVX file is corrupt and will no "
                       "longer be read: %s\n",
                       expected);
    }
    if (expected == 0) return endStream(c);
    int64_t filled = 0;
    if (len < 0 || len > expected || len > c->rawEnd - c->rawPos) return endStream(c);
    gather(c, filled, len);
    expected -= len;
    while (expected > 0) {
        if (!zvxiReadParcel(c) || c->rawEnd - c->rawPos < ZVX_PIECE_HDR_CONT) return endStream(c);
        tag = rawI16(c);
        len = rawI16(c);
        if (tag != ZVX_PIECE_CONT && tag != ZVX_PIECE_END && tag != ZVX_PIECE_VAREND)
            return endStream(c);
        const int32_t id = rawI32(c);
        const int32_t id2 = rawI32(c);
        if (len <= 0 || len > c->rawEnd - c->rawPos) return endStream(c);
        if (tag == ZVX_PIECE_VAREND) {
            if (c->rawEnd - c->rawPos < 4) return endStream(c);
            const int32_t size = rawI32(c);
            if (len > c->rawEnd - c->rawPos) return endStream(c);
            const int64_t final = magnitude(size);
            if (final > f->blockBufSize) {
                return corrupt(c,
                               "Illegal ZVX block size requested: %lld\nZVX file is corrupt and "
                               "will no longer be read: %s\n",
                               final);
            }
            // The final size counts every stored byte of the block.
            if (final != filled + len) return endStream(c);
            f->curBlockSize = size;
            expected = len;
            if (id != c->blockId || (c->blockId2 == 0 && id2 != 0)) return endStream(c);
        } else {
            if (len > expected) return endStream(c);
            if (id != c->blockId || id2 != c->blockId2) return endStream(c);
        }
        gather(c, filled, len);
        expected -= len;
    }
    if (c->rawPos - c->parcel < ZVX_BLOCK_FOLLOW_LIMIT)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return finishBlock(c, filled);
}

unsigned char* zvxiReadBlockV100(ZvxParcelCursor* c) {
    ZvxFile* f = c->channel->file;
    if (!rawNeed(c, 8)) return endStream(c);
    f->curBlockSize = rawI32(c);
    int64_t expected = magnitude(f->curBlockSize);
    if (expected > f->blockBufSize) {
        return corrupt(c,
                       "Illegal ZVX block size requested: %lld\nZVX file is corrupt and will no "
                       "longer be read: %s\n",
                       expected);
    }
    c->blockId = rawI32(c);
    c->blockId2 = 0;
    if (expected == 0) return endStream(c);
    int64_t filled = 0;
    for (;;) {
        const int64_t take = std::min<int64_t>(expected, c->rawEnd - c->rawPos);
        gather(c, filled, take);
        expected -= take;
        if (expected == 0) break;
        if (!zvxiReadParcel(c) || c->rawEnd - c->rawPos < 4) return endStream(c);
        if (rawI32(c) != c->blockId) return endStream(c);
    }
    if (c->rawEnd - c->rawPos >= ZVX_BLOCK_FOLLOW_MIN_V100)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return finishBlock(c, filled);
}

unsigned char* zvxiReadBlockOld(ZvxParcelCursor* c) {
    ZvxFile* f = c->channel->file;
    if (!rawNeed(c, 4)) return endStream(c);
    f->curBlockSize = rawI32(c);
    int64_t expected = magnitude(f->curBlockSize);
    if (expected > f->blockBufSize) {
        return corrupt(c,
                       "Illegal block size requested: %lld\nZVX file is corrupt and will no "
                       "longer be read: %s",
                       expected);
    }
    c->blockId = c->blockId2 = 0;
    if (expected == 0) return endStream(c);
    int64_t filled = 0;
    for (;;) {
        const int64_t take = std::min<int64_t>(expected, c->rawEnd - c->rawPos);
        gather(c, filled, take);
        expected -= take;
        if (expected == 0) break;
        if (!zvxiReadParcel(c) || c->rawEnd == c->rawPos) return endStream(c);
    }
    if (c->rawEnd - c->rawPos >= ZVX_BLOCK_FOLLOW_MIN_OLD)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return finishBlock(c, filled);
}

unsigned char* zvxiNextBlock(ZvxParcelCursor* c) {
    if (!c || !c->channel || !c->channel->file) return nullptr;
    ZvxFile* f = c->channel->file;
    if (f->flags & ZVX_FILE_CORRUPT) return endStream(c);
    const int v = f->version;
    if (v >= ZVX_V_BLOCK_IDS) {
        if (!c->blockBuf) return endStream(c);
        if (cacheLookup(c)) return c->blockPos;
        const int64_t key = c->nextPos;
        c->blockPosition = key;
        f->curBlockPos = key;
        if (!zvxiReadParcel(c)) return nullptr;
        unsigned char* block = v >= ZVX_V_PIECES ? zvxiReadBlock(c) : zvxiReadBlockV100(c);
        if (block) cacheInsert(c, key);
        return block;
    }
    if (v >= ZVX_V_BLOCKS) {
        if (!c->blockBuf) return endStream(c);
        c->blockPosition = c->nextPos;
        f->curBlockPos = c->nextPos;
        if (!zvxiReadParcel(c)) return nullptr;
        return zvxiReadBlockOld(c);
    }
    c->blockPosition = c->nextPos;
    if (!zvxiReadParcel(c)) return nullptr;
    c->blockPos = c->rawPos;
    c->blockEnd = c->rawEnd;
    // The window now owns these bytes; the raw window is spent.
    c->rawPos = c->rawEnd;
    return c->blockPos;
}

unsigned char* zvxiCursorSetCheckpoint(ZvxParcelCursor* c, ZvxCheckpt* checkpoint) {
    zvxiCursorSetPosition(c, checkpoint ? checkpoint->position : 0);
    c->checkpoint = checkpoint;
    if (!checkpoint) return endStream(c);
    c->sequence = checkpoint->ordinal;
    return zvxiNextBlock(c);
}

// ---- fixed-width fields ----

namespace {

bool blockNeed(ZvxParcelCursor* c, int64_t n) {
    // An empty block moves on too; a stream of empty blocks ends with the chain. A field
    // never straddles blocks: what is left of a block too short for it is dropped.
    while (!c->blockPos || c->blockEnd - c->blockPos < n) {
        if (!zvxiNextBlock(c)) return false;
    }
    return true;
}

}  // namespace

bool zvxiBlockReadU8(ZvxParcelCursor* c, uint8_t* value) {
    *value = 0;
    if (!blockNeed(c, 1)) return false;
    *value = *c->blockPos++;
    return true;
}

bool zvxiBlockReadI32(ZvxParcelCursor* c, int32_t* value) {
    *value = 0;
    if (!blockNeed(c, 4)) return false;
    *value = static_cast<int32_t>(be32(c->blockPos));
    c->blockPos += 4;
    return true;
}

bool zvxiBlockReadI64(ZvxParcelCursor* c, int64_t* value) {
    *value = 0;
    if (!blockNeed(c, 8)) return false;
    *value = be64(c->blockPos);
    c->blockPos += 8;
    return true;
}

bool zvxiParcelReadU8(ZvxParcelCursor* c, uint8_t* value) {
    *value = 0;
    if (!rawNeed(c, 1)) return false;
    *value = *c->rawPos++;
    return true;
}

bool zvxiParcelReadU16(ZvxParcelCursor* c, uint16_t* value) {
    *value = 0;
    if (!rawNeed(c, 2)) return false;
    *value = be16(c->rawPos);
    c->rawPos += 2;
    return true;
}

bool zvxiParcelReadI32(ZvxParcelCursor* c, int32_t* value) {
    *value = 0;
    if (!rawNeed(c, 4)) return false;
    *value = rawI32(c);
    return true;
}

bool zvxiParcelReadI64(ZvxParcelCursor* c, int64_t* value) {
    *value = 0;
    if (!rawNeed(c, 8)) return false;
    *value = be64(c->rawPos);
    c->rawPos += 8;
    return true;
}

// ---- texts ----

namespace {

// Reads a text's bytes as they arrive, so a length from the file allocates nothing ahead
// of the bytes actually present.
template <typename Window, typename Advance>
char* readText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc, int64_t maximum, Window window,
               Advance advance, bool block) {
    uint8_t b = 0;
    if (!(block ? zvxiBlockReadU8(c, &b) : zvxiParcelReadU8(c, &b))) return nullptr;
    int64_t length = b;
    if (b == ZVX_TEXT_LONG) {
        int32_t l = 0;
        if (!(block ? zvxiBlockReadI32(c, &l) : zvxiParcelReadI32(c, &l))) return nullptr;
        length = static_cast<uint32_t>(l);
    }
    std::string bytes;
    int64_t left = length;
    while (left > 0) {
        unsigned char** pos;
        unsigned char* end;
        window(c, pos, end);
        if (!*pos || *pos >= end) {
            if (!advance(c)) return nullptr;
            continue;
        }
        const int64_t take = std::min<int64_t>(left, end - *pos);
        if (static_cast<int64_t>(bytes.size()) < maximum || maximum < 0)
            bytes.append(reinterpret_cast<const char*>(*pos), static_cast<size_t>(take));
        *pos += take;
        left -= take;
    }
    if (maximum >= 0 && length > maximum) return nullptr;
    auto* text = static_cast<char*>(alloc(static_cast<size_t>(length) + 1));
    if (!text) return nullptr;
    std::memcpy(text, bytes.data(), static_cast<size_t>(length));
    text[length] = '\0';
    return text;
}

}  // namespace

char* zvxiReadBlockText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc) {
    return readText(
        c, alloc, -1,
        [](ZvxParcelCursor* cur, unsigned char**& pos, unsigned char*& end) {
            pos = &cur->blockPos;
            end = cur->blockEnd;
        },
        [](ZvxParcelCursor* cur) { return zvxiNextBlock(cur) != nullptr; }, true);
}

char* zvxiReadParcelText(ZvxParcelCursor* c, zvx_text_alloc_fn alloc, int64_t maximum) {
    return readText(
        c, alloc, maximum,
        [](ZvxParcelCursor* cur, unsigned char**& pos, unsigned char*& end) {
            pos = &cur->rawPos;
            end = cur->rawEnd;
        },
        [](ZvxParcelCursor* cur) { return zvxiReadParcel(cur) != nullptr; }, false);
}

// ---- corrupt mark and cache control ----

void zvxiFileMarkCorrupt(ZvxFile* f) {
    f->flags |= ZVX_FILE_CORRUPT;
    zvxiFileFreeBlockCache(f);
}

int zvxiFileSetBlockCache(ZvxFile* f, int megabytes) {
    if (!f) return 0;
    if (f->mode != ZVX_FILEMODE_REOPEN && f->mode != ZVX_FILEMODE_VIEW &&
        f->mode != ZVX_FILEMODE_MONITOR)
        return 0;
    if (megabytes <= 0) {
        zvxiFileFreeBlockCache(f);
        return 0;
    }
    if (!f->cache.buckets) {
        f->cache.buckets = static_cast<ZvxBlockCacheEntry**>(
            zvxAlloc(sizeof(ZvxBlockCacheEntry*) * kCacheBuckets));
        if (!f->cache.buckets) return 1;
        f->cache.smallest = -1;
    }
    f->cache.limit = static_cast<int64_t>(megabytes) << 20;
    return 0;
}

int zvxiFileFlushBlockCache(ZvxFile* f) {
    if (f && f->cache.buckets)
        while (f->cache.head) cacheEvict(f->cache, f->cache.head);
    return 0;
}

void zvxiFileFreeBlockCache(ZvxFile* f) {
    if (!f) return;
    zvxiFileFlushBlockCache(f);
    zvxFree(f->cache.buckets);
    f->cache = ZvxBlockCache{};
    f->cache.smallest = -1;
}

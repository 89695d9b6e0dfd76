// Flat library block storage: loading and flushing a handle's block buffers, inflate and
// deflate, the pages and tails of the block file, and the block rows read ahead.
#include "libstore/flat_file.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/nopool.h"
#include "libstore/flat_file_internal.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"

using namespace flat_file_detail;

namespace {

// Rows of block positions fetched at once by a reading handle.
constexpr int kRowBatch = 64;

}  // namespace

// Block rows from block `first` on, as one query gave them (see blockRow).
struct FlatRowCache {
    // Compared by address, so a batch fetched over a connection that has since been replaced is
    // not used.
    sqlite3* db;    ///< the connection they came from
    int64_t stamp;  ///< its change count then
    // Block number of index 0 in the arrays below; index i describes block first + i.
    int64_t first;
    // Page id for a full block or page-format block, byte offset in the tail file otherwise.
    int64_t where[kRowBatch];
    int64_t size[kRowBatch];
    // 0 where the query returned no row, which keeps a gap in the file apart from a row whose
    // values are zero.
    uint8_t present[kRowBatch];
};

namespace {

// Aux statement slots of this file (the others belong to the database statements).
constexpr int AUXSLOT_LOAD_BLOCK = 20;
constexpr int AUXSLOT_CLEAR_BLOCKS = 21;
constexpr int AUXSLOT_LOAD_ROWS = 23;

// Returns the statement kept in the slot, preparing it on first need. A caller that gets a
// statement hands it back with auxRelease on the same slot; after NULL the error has been reported
// and there is nothing to release.
sqlite3_stmt* auxPrepare(auxdbinfo* a, int slot, const char* sql, const char* op)
{
    sqlite3_stmt* s = db_prepare_cached(a->db, &a->stmt[slot], sql);
    if (!s)
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(a->db));
    return s;
}

// The reset comes first because a SELECT that was stepped but not reset keeps its SQLite read
// transaction open.
void auxRelease(auxdbinfo* a, int slot)
{
    if (a->stmt[slot])
        sqlite3_reset(a->stmt[slot]);
    auxdbinfo_release_stmt(a, &a->stmt[slot]);
}

}  // namespace

namespace flat_file_detail {

// --- the file's registration --------------------------------------------------------------

int registerFile(FlatFileHandle* h, int64_t size)
{
    // Runs at the first flush of a new file. The file id comes from the aux store first, because
    // the main library's row has to name both the aux store and that id.
    auxdbinfo* a = h->aux;
    if (!auxReady(a))
        return -1;
    int id = auxfile_insert(a, 0, nullptr);
    if (id < 0)
        return -1;
    h->fileid = id;
    if (dbmainfiles_insert_or_replace(mainOf(h), a->auxid, id, h->duname, h->fileName, size,
                                      h->storedFlags) != 0)
        return -1;
    return 0;
}

}  // namespace flat_file_detail

namespace {

// --- inflate --------------------------------------------------------------------------------

// One inflate step from the block buffer into the user buffer.
void inflateStep(FlatFileHandle* h)
{
    lobuf* u = h->user;
    lobuf* b = h->blk;
    if (h->streamBroken || h->streamEnded || u->end >= u->cap)
        return;
    z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
    // The input pointers are set from the block buffer on each call, so input left over from an
    // earlier call is picked up where b->pos stopped.
    zs->next_in = b->pos;
    zs->avail_in = static_cast<uInt>(b->end > b->pos ? b->end - b->pos : 0);
    // Output is appended after the bytes already in the user buffer, so several steps can fill one
    // block.
    zs->next_out = u->end;
    zs->avail_out = static_cast<uInt>(u->cap - u->end);
    int rc = inflate(zs, Z_NO_FLUSH);
    b->pos = zs->next_in;
    u->end = zs->next_out;
    u->pos = u->begin;
    if (rc == Z_STREAM_END) {
        h->streamEnded = true;
    } else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
        // Bad stored data is a read error: the reader sees a short read, never made-up bytes.
        h->streamBroken = true;
        qztlib_report("%s(): BLOCKFILE ERROR (inflate): %s in file %s\n", "loadDBFileBlock",
                      zs->msg ? zs->msg : "corrupt compressed data", h->name);
    }
}

// Fills the user buffer with the next P bytes of the inflated stream, pulling in stored blocks as
// they are needed. The stream only runs forward: k is recorded as the block number and not used to
// find data, so the caller must ask for blocks in stream order. The last block may be shorter than
// P, and the answer is 0 when nothing came out.
int loadCompressed(FlatFileHandle* h, int64_t k)
{
    lobuf* u = h->user;
    lobuf* b = h->blk;
    emptyLobuf(u);
    // zlib may still hold output that did not fit into the previous block, so one step runs before
    // the loop looks at the input.
    inflateStep(h);
    while (u->end < u->cap && !h->streamEnded && !h->streamBroken) {
        if (b->pos < b->end) {
            unsigned char* before = u->end;
            unsigned char* in = b->pos;
            inflateStep(h);
            // Neither output nor input moved, so another step would give the same result and the
            // loop would not end.
            if (before == u->end && in == b->pos)
                break;  // no progress possible
            continue;
        }
        // The block buffer is used up here, so replacing its contents loses no input. Compressed
        // blocks are numbered apart from the user buffer's: a block buffer at -1 loads block 0.
        if (!dbload_lobuf(h, b->block + 1))
            break;
        inflateStep(h);
    }
    u->block = k;
    u->pos = u->begin;
    return u->end > u->begin ? 1 : 0;
}

void reportCorrupt(auxdbinfo* a, int64_t offset, int size)
{
    qztlib_report("%s(): BLOCKFILE ERROR (read): corrupt block row (offset %lld, size %d) in %s\n",
                  "dbload_lobuf", static_cast<long long>(offset), size,
                  a->main && a->main->lib.path ? a->main->lib.path : "");
}

// Declared ahead because readBlockDirect uses it before its definition.
bool blockRow(FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size);

}  // namespace

namespace flat_file_detail {

// Reads the block after the current one straight into out, saving a copy. Answers 1 when P bytes
// were read, 0 when the block does not qualify and nothing was touched in out, and -1 when the
// read failed. out needs room for P bytes.
int readBlockDirect(FlatFileHandle* h, unsigned char* out)
{
    lobuf* u = h->user;
    auxdbinfo* a = h->aux;
    // Only a plain, stored file opened without writing qualifies, and only when the buffer has
    // been read to its end. Unread bytes would otherwise be skipped, and a writing handle could
    // have changes in its buffer.
    if (h->zs || u != h->blk || writes(h->openFlags) || u->pos < u->end || u->block < 0 || h->fileid < 0 ||
        !auxReady(a))
        return 0;
    const int64_t k = u->block + 1;
    int64_t where = 0;
    int64_t size = 0;
    if (!blockRow(h, a, k, &where, &size))
        return 0;
    // Block format keeps a full block as a page (size 0); page format gives every block a
    // page, full when its size is 0 or P.
    const int64_t P = u->capacity;
    // Short blocks go through the buffer. This test also makes the cast to int below lossless, as
    // size is 0 or P here.
    if (size != 0 && !(size == P && flat_is_page_format(a->main)))
        return 0;
    if (flat_read_stored_block(a, where, static_cast<int>(size), out) != P)
        return -1;
    // The handle now stands at the end of block k as if it had been read through the buffer. With
    // P = 4096 and block 2 used up, block 3 goes to out and the position becomes 3 * 4096 + 4096 =
    // 16384.
    u->block = k;
    u->end = u->pos = u->begin + P;
    h->bufferStale = true;
    return 1;
}

// Must succeed before the buffer's bytes are used after a direct read, for instance when the
// position moves back into that block.
bool freshBuffer(FlatFileHandle* h)
{
    if (!h->bufferStale)
        return true;
    lobuf* u = h->user;
    // Loading resets pos to the start of the buffer, so the offset is saved first and then put
    // back, cut to the length that was loaded.
    const int64_t at = u->pos - u->begin;
    if (!loadDBFileBlock(h, u->block))
        return false;
    u->pos = u->begin + (at < u->end - u->begin ? at : u->end - u->begin);
    return true;
}

// The file must have its id by now, since the block row is stored under h->fileid; dbwrite_lobuf
// registers it beforehand.
int storeRaw(FlatFileHandle* h, int64_t block, int n)
{
    return flat_store_block(h->aux, h->fileid, block, n, h->blk->begin);
}

}  // namespace flat_file_detail

namespace {

// --- block rows ----------------------------------------------------------------------------
// Reading a file block by block costs one indexed lookup per block, about as much as the
// read itself. A handle therefore fetches the rows of the next kRowBatch blocks in one
// query and serves later blocks from them. The rows stay valid while the aux connection
// makes no change: any insert, update or delete on it (this handle's own writes, another
// handle's, a truncation or deletion) moves sqlite3_total_changes and drops the batch, and
// a reopened connection is a different one. Other processes never write a file this
// process has open (the library lock keeps writers apart), so they need no check.

int64_t rowStamp(auxdbinfo* a) { return sqlite3_total_changes64(a->db); }

// False means "ask the database", not "no such block": a block marked absent in the batch is
// looked up again by fetchRows.
bool cachedRow(const FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size)
{
    const FlatRowCache* c = h->rows;
    if (!c || c->db != a->db || c->stamp != rowStamp(a) || k < c->first || k >= c->first + kRowBatch)
        return false;
    // The range check above keeps this index within 0 .. kRowBatch - 1.
    const int i = static_cast<int>(k - c->first);
    if (!c->present[i])
        return false;
    *where = c->where[i];
    *size = c->size[i];
    return true;
}

// Fills the batch from block k on; answers whether block k has a row.
bool fetchRows(FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size)
{
    const bool page = flat_is_page_format(a->main) != 0;
    const char* sql =
        page ? "SELECT seq,pageid,size FROM auxpage WHERE fileid=? AND seq>=? AND seq<? ORDER BY seq;"
             : "SELECT seq,offset,size FROM auxblock WHERE fileid=? AND seq>=? AND seq<? ORDER BY seq;";
    sqlite3_stmt* s = db_prepare_cached(a->db, &a->stmt[AUXSLOT_LOAD_ROWS], sql);
    if (!s) {
        qztlib_report("%s() DATABASE ERROR (prepare): %s: %s\n", "dbload_lobuf", sql, sqlite3_errmsg(a->db));
        return false;
    }
    if (sqlite3_bind_int(s, 1, h->fileid) != SQLITE_OK || sqlite3_bind_int64(s, 2, k) != SQLITE_OK ||
        sqlite3_bind_int64(s, 3, k + kRowBatch) != SQLITE_OK) {
        qztlib_report("%s() DATABASE ERROR (bind): %s: %s\n", "dbload_lobuf", sql, sqlite3_errmsg(a->db));
        auxRelease(a, AUXSLOT_LOAD_ROWS);
        return false;
    }
    // Allocated on the first fetch and reused for later batches of the same handle.
    if (!h->rows)
        h->rows = static_cast<FlatRowCache*>(nopool_malloc(sizeof(FlatRowCache)));
    FlatRowCache* c = h->rows;
    // Clears the present marks of the previous batch, so blocks without a row in this one read as
    // absent.
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->first = k;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const int64_t seq = sqlite3_column_int64(s, 0);
        if (seq < k || seq >= k + kRowBatch)
            continue;
        // With k = 10 the query covers blocks 10 to 73, and the row of block 12 lands at index 2.
        const int i = static_cast<int>(seq - k);
        c->present[i] = 1;
        c->where[i] = sqlite3_column_int64(s, 1);
        c->size[i] = sqlite3_column_int64(s, 2);
    }
    // Released before the stamp is taken; a SELECT does not move the change count, so the batch is
    // valid from here on.
    auxRelease(a, AUXSLOT_LOAD_ROWS);
    c->db = a->db;
    c->stamp = rowStamp(a);
    // The batch is kept even when block k itself has no row; the answer concerns k alone.
    if (!c->present[0])
        return false;
    *where = c->where[0];
    *size = c->size[0];
    return true;
}

// The stored place (page id or tail offset) and size of block k: false when it has none.
bool blockRow(FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size)
{
    return cachedRow(h, a, k, where, size) || fetchRows(h, a, k, where, size);
}

}  // namespace

// An uncompressed handle uses one buffer as both user and block buffer, so the stored bytes are
// the user's bytes. A compressed handle with separate buffers inflates into the user buffer
// instead.
int loadDBFileBlock(FlatFileHandle* h, int64_t k)
{
    if (!h || k < 0)
        return 0;
    if (!h->zs || h->user == h->blk)
        return dbload_lobuf(h, k);
    return loadCompressed(h, k);
}

int dbload_lobuf(FlatFileHandle* h, int64_t k)
{
    auxdbinfo* a = h->aux;
    if (!auxReady(a) || h->fileid < 0)
        return 0;
    int64_t where = 0;
    int64_t size64 = 0;
    if (!blockRow(h, a, k, &where, &size64))
        return 0;
    // A size outside the int range becomes -1, which flat_read_stored_block rejects as corrupt. A
    // plain cast could turn 4294967296 into 0, which stands for a full page.
    const int size = size64 < INT_MIN || size64 > INT_MAX ? -1 : static_cast<int>(size64);
    lobuf* b = h->blk;
    int n = flat_read_stored_block(a, where, size, b->begin);
    if (n < 0)
        return 0;
    // The buffer's bounds and block number change only after a successful read.
    b->pos = b->begin;
    b->end = b->begin + n;
    b->block = k;
    h->bufferStale = false;
    return 1;
}

// Checks the row before reading, because size sets how many bytes go into a P-byte buffer. In
// block format with P = 4096, a row (3, 0) reads 4096 bytes at page-file offset 8192, and a row
// (5000, 120) reads 120 bytes at tail-file offset 5000.
int flat_read_stored_block(auxdbinfo* a, int64_t where, int size, unsigned char* buffer)
{
    if (!auxReady(a))
        return -1;
    const int P = a->main->pageSize;
    if (flat_is_page_format(a->main)) {
        if (size < 0 || size > P || where < 1 || where > INT_MAX) {
            reportCorrupt(a, where, size);
            return -1;
        }
        const int n = size == 0 ? P : size;
        return read_page0_1(buffer, n, static_cast<int>(where), a->pageFd, &a->pagePosition, P);
    }
    // In block format size 0 marks a page, and where is then a page id counted from 1 instead of a
    // byte offset.
    if (size == 0) {
        if (where < 1 || where > INT_MAX) {
            reportCorrupt(a, where, size);
            return -1;
        }
        return read_page(buffer, static_cast<int>(where), a->pageFd, &a->pagePosition, P);
    }
    if (size < 1 || size > P || where < 0) {
        reportCorrupt(a, where, size);
        return -1;
    }
    return read_tail(buffer, size, where, a->tailFd, &a->tailPosition);
}

// In block format n picks the place: below P a tail, otherwise a page. The page path writes P
// bytes whatever n is, so a caller with a full block must hold P valid bytes.
int flat_store_block(auxdbinfo* a, int fileid, int64_t seq, int n, const unsigned char* bytes)
{
    if (!auxReady(a))
        return 0;
    const int P = a->main->pageSize;
    if (flat_is_page_format(a->main))
        return store_page0_1_block(a, fileid, seq, n, bytes, P);
    if (n < P)
        return store_tail_block(a, fileid, seq, n, bytes);
    return store_page_block(a, fileid, seq, bytes, P);
}

// A compressed handle pushes the user buffer through deflate and stores a block when the block
// buffer fills. Without finish, the remaining compressed bytes stay in the block buffer or inside
// zlib, so 0 is a normal answer.
int flushDBFileBlock(FlatFileHandle* h, int update, int finish)
{
    if (!writes(h->openFlags))
        return 0;
    if (!h->zs || h->user == h->blk)
        return dbwrite_lobuf(h, update);
    lobuf* u = h->user;
    int answer = 0;
    // Writing left pos behind the last byte written; deflate has to start from the beginning of
    // the buffer.
    u->pos = u->begin;
    while (deflate_lobuf(h, Z_NO_FLUSH) == 1) {
        answer = dbwrite_lobuf(h, 0);
        // answer may be overwritten by a later store, so the failure is also kept in the handle.
        if (answer < 0)
            h->failed = true;
    }
    // This is the size before compression; the block buffer's known counts stored bytes. With
    // cur(u) = 2, P = 4096 and 100 bytes held, end is 8292.
    const uint64_t end = static_cast<uint64_t>(cur(u) * u->capacity + (u->end - u->begin));
    if (end > u->known)
        u->known = end;
    if (finish) {
        int f = 0;
        do {
            // Z_FINISH may need several rounds to drain zlib. A full block buffer (1) means more
            // may follow; otherwise the last, usually shorter block has just been handed to
            // dbwrite_lobuf.
            f = deflate_lobuf(h, Z_FINISH);
            answer = dbwrite_lobuf(h, update);
            if (answer < 0)
                h->failed = true;
        } while (f == 1);
    }
    emptyLobuf(u);
    ++u->block;
    return answer;
}

// Compresses from the user buffer into the free part of the block buffer. 1 means this call filled
// the block buffer: the caller must store it and call again, since zlib may hold more output.
int deflate_lobuf(FlatFileHandle* h, int mode)
{
    if (!h->zs || h->user == h->blk)
        return 0;
    lobuf* u = h->user;
    lobuf* b = h->blk;
    z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
    zs->next_in = u->pos;
    zs->avail_in = static_cast<uInt>(u->end > u->pos ? u->end - u->pos : 0);
    // Output goes on behind earlier compressed bytes, so one stored block can hold the data of
    // several user blocks.
    zs->next_out = b->pos;
    const uInt room = static_cast<uInt>(b->cap - b->pos);
    zs->avail_out = room;
    deflate(zs, mode);
    u->pos = zs->next_in;
    b->pos = zs->next_out;
    // dbwrite_lobuf takes the length from end, so end has to follow pos.
    if (b->pos > b->end)
        b->end = b->pos;
    return room > 0 && zs->avail_out == 0 ? 1 : 0;
}

// Stores the block buffer, registering a new file first. For a compressed file the sizes recorded
// here are those of the compressed data.
int dbwrite_lobuf(FlatFileHandle* h, int update)
{
    if (!writes(h->openFlags))
        return 0;
    lobuf* b = h->blk;
    const int64_t P = b->capacity;
    const int len = static_cast<int>(b->end - b->begin);
    if (h->fileid == -1) {
        // Comes before the test for an empty buffer, so a file closed without any data still gets
        // its row, with size 0.
        if (registerFile(h, b->block * P + len) != 0) {
            h->failed = true;
            return -1;
        }
    } else {
        const uint64_t end = static_cast<uint64_t>(b->block * P + len);
        // The recorded size only grows here: rewriting an earlier block leaves it alone. With P =
        // 4096, block 3 holding 10 bytes ends at 12298.
        if (end > b->known) {
            if (update && dbmainfiles_update_auxid_fileid(mainOf(h), static_cast<int64_t>(end),
                                                          h->storedFlags, h->aux->auxid, h->fileid) != 0)
                h->failed = true;
            b->known = end;
        }
    }
    if (len == 0)
        return 0;
    int stored = storeRaw(h, b->block, len);
    // The buffer is emptied and moves to the next block whether or not the store worked; a failure
    // is remembered in h->failed.
    emptyLobuf(b);
    ++b->block;
    if (stored != 1) {
        h->failed = true;
        return -1;
    }
    return 1;
}

// Appends a shorter block to the tail file. The row goes in first, and if that fails no bytes are
// written and the next offset stays as it was.
int store_tail_block(auxdbinfo* a, int fileid, int64_t seq, int n, const unsigned char* bytes)
{
    if (!auxReady(a))
        return 0;
    int64_t offset = a->nextTailOffset;
    // 0 means the offset is not known yet, so the database is asked. For a store without tails it
    // answers 0 again, which is also the right place to start.
    if (offset == 0)
        offset = get_next_tail_offset(a);
    if (auxblock_insert(a, fileid, static_cast<int>(seq), offset, n) != 0)
        return 0;
    int r = write_tail(bytes, offset, n, a->tailFd, &a->tailPosition);
    // Moves on even after a failed write, because the row already claims this range. A tail of 120
    // bytes at 5000 puts the next one at 5120.
    a->nextTailOffset = offset + n;
    return r;
}

int store_page_block(auxdbinfo* a, int fileid, int64_t seq, const unsigned char* bytes, int P)
{
    if (!auxReady(a))
        return 0;
    int id = a->nextPageId;
    // Page ids start at 1, so 0 is free to mean "not looked up yet".
    if (id == 0)
        id = get_next_pageid(a);
    // The size 0 in the row marks the block as a full page; the offset column then holds the page
    // id.
    if (auxblock_insert(a, fileid, static_cast<int>(seq), id, 0) != 0)
        return 0;
    int r = write_page(bytes, id, a->pageFd, &a->pagePosition, P);
    a->nextPageId = id + 1;
    return r;
}

int store_page0_1_block(auxdbinfo* a, int fileid, int64_t seq, int n, const unsigned char* bytes, int P)
{
    if (!auxReady(a))
        return 0;
    // The page id comes from the inserted row, so no next id is kept for this format.
    int id = auxpage_insert0_1(a, fileid, static_cast<int>(seq), n);
    if (id < 0)
        return 0;
    return write_page0_1(bytes, n, id, a->pageFd, &a->pagePosition, P);
}

int write_page(const unsigned char* bytes, int id, int fd, int32_t* position, int P)
{
    // Skips the seek when the descriptor already stands at this page, as in sequential writes. The
    // cast comes before the multiplication because offsets outgrow 32 bits: page 600000 with P =
    // 4096 starts at 2457595904.
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("write_page");
        qztlib_report("%s(): BLOCKFILE ERROR (seek): error seeking to page %d\n", "write_page", id);
        return 0;
    }
    int r = do_write(bytes, P, fd);
    *position = r ? id + 1 : 0;
    return r;
}

// Writes just the n bytes of the block, at the start of its page. One write call is made, and a
// short count is treated as a failure.
int write_page0_1(const unsigned char* bytes, int n, int id, int fd, int32_t* position, int P)
{
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("write_page0_1");
        qztlib_report("%s(): PAGEFILE ERROR (seek): error seeking to page %d\n", "write_page0_1", id);
        return 0;
    }
    const int64_t w = plat_write_some(fd, bytes, static_cast<size_t>(n));
    // After a short page the descriptor stands inside the page and not at the next one. Position 0
    // matches no page id, so the next access seeks.
    if (w == n) {
        *position = n == P ? id + 1 : 0;
        return 1;
    }
    *position = 0;
    qztlib_report("%s(): PAGEFILE ERROR (write): attempted to write %d characters - %d written\n",
                  "write_page0_1", n, static_cast<int>(w));
    return 0;
}

// The remembered position is a byte offset here, and since 0 is a valid one, -1 stands for
// "unknown".
int write_tail(const unsigned char* bytes, int64_t offset, int n, int fd, int64_t* position)
{
    if (offset != *position && plat_seek64(fd, offset, 0) < 0) {
        std::perror("write_tail");
        qztlib_report("%s(): BLOCKFILE ERROR (seek): error seeking to variable-sized block at offset %ld\n",
                      "write_tail", static_cast<long>(offset));
        return 0;
    }
    int r = do_write(bytes, n, fd);
    *position = r ? offset + n : -1;
    return r;
}

int do_write(const unsigned char* bytes, int64_t n, int fd)
{
    // A write that stores nothing makes no progress: an error (EIO), not a retry.
    if (plat_write_all(fd, bytes, static_cast<size_t>(n), nullptr, EIO) != 0) {
        qztlib_report("%s(): BLOCKFILE ERROR (write): unexpected error (errno = %d)\n", "do_write", errno);
        return 0;
    }
    return 1;
}

// Reads exactly n bytes or fails: a block row promises that its bytes exist, so an early end of
// file is an error and not a short answer.
int do_read(unsigned char* bytes, int64_t n, int fd)
{
    const int64_t done = plat_read_full(fd, bytes, static_cast<size_t>(n));
    if (done < 0) {
        qztlib_report("%s(): BLOCKFILE ERROR (read): unexpected error (errno = %d)\n", "do_read", errno);
        return -1;
    }
    if (done < n) {
        qztlib_report("%s(): BLOCKFILE ERROR (read): unexpected end-of-file\n", "do_read");
        return -1;
    }
    return static_cast<int>(done);
}

// Shares the remembered position with write_page, as both use the same descriptor. After a failure
// it is set to 0, which forces a seek next time.
int read_page(unsigned char* bytes, int id, int fd, int32_t* position, int P)
{
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("read_page");
        qztlib_report("%s(): BLOCKFILE ERROR (seek): error seeking to page %d\n", "read_page", id);
        *position = 0;
        return -1;
    }
    int r = do_read(bytes, P, fd);
    *position = r < 0 ? 0 : id + 1;
    return r;
}

int read_page0_1(unsigned char* bytes, int n, int id, int fd, int32_t* position, int P)
{
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("read_page0_1");
        qztlib_report("%s(): PAGEFILE ERROR (seek): error seeking to page %d\n", "read_page0_1", id);
        *position = 0;
        return -1;
    }
    const int64_t r = plat_read_some(fd, bytes, static_cast<size_t>(n));
    // A short read and a read error (negative r) both end up here.
    if (r != n) {
        *position = 0;
        qztlib_report("%s(): PAGEFILE ERROR (read): expected %d characters - read %d\n", "read_page0_1", n,
                      static_cast<int>(r));
        return -1;
    }
    *position = n == P ? id + 1 : 0;
    return n;
}

// Counterpart of write_tail on the same descriptor and position, so consecutive tails are read
// without seeking.
int read_tail(unsigned char* bytes, int n, int64_t offset, int fd, int64_t* position)
{
    if (offset != *position && plat_seek64(fd, offset, 0) < 0) {
        std::perror("read_tail");
        qztlib_report("%s(): BLOCKFILE ERROR (seek): error seeking to variable-sized block at offset %ld\n",
                      "read_tail", static_cast<long>(offset));
        *position = -1;
        return -1;
    }
    int r = do_read(bytes, n, fd);
    *position = r < 0 ? -1 : offset + n;
    return r;
}

// Only rows with size 0 count, because the same column holds byte offsets for tails. If the
// highest page is 41 the answer is 42.
int get_next_pageid(auxdbinfo* a)
{
    if (!auxReady(a))
        return 1;
    sqlite3_stmt* s = auxPrepare(a, AUXSLOT_NEXT_PAGEID,
                                 "SELECT offset FROM auxblock WHERE size=0 ORDER BY offset DESC LIMIT 1;",
                                 "get_next_pageid");
    if (!s)
        return 1;
    int id = 1;
    if (sqlite3_step(s) == SQLITE_ROW)
        id = sqlite3_column_int(s, 0) + 1;
    auxRelease(a, AUXSLOT_NEXT_PAGEID);
    // A stored id below 0 would give an id under 1, and the page offset (id - 1) * P would be
    // negative.
    return id < 1 ? 1 : id;
}

// The tail with the highest offset ends the used part of the file: offset 5000 and size 120 give
// 5120. Full pages are left out, as their offset column holds page ids.
int64_t get_next_tail_offset(auxdbinfo* a)
{
    if (!auxReady(a))
        return 0;
    sqlite3_stmt* s =
        auxPrepare(a, AUXSLOT_NEXT_TAIL_OFFSET,
                   "SELECT offset,size FROM auxblock WHERE size!=0 ORDER BY offset DESC LIMIT 1;",
                   "get_next_tail_offset");
    if (!s)
        return 0;
    int64_t offset = 0;
    if (sqlite3_step(s) == SQLITE_ROW)
        offset = sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 1);
    auxRelease(a, AUXSLOT_NEXT_TAIL_OFFSET);
    return offset < 0 ? 0 : offset;
}

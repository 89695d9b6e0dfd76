// Flat library file handles: the operations of a file stored in the library database,
// exempt handles, closing, and the flat branch of the file-access layer. Block storage
// lives in flat_file_blocks.cpp, open, access and stat in flat_file_open.cpp.
#include "libstore/flat_file.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/nopool.h"
#include "libstore/flat_file_internal.h"
#include "libstore/flat_ops.h"

using namespace flat_file_detail;

namespace {

// Main slot of the fstat query.
constexpr int DBSLOT_FSTAT = 18;

// The statement goes into slot 18, a number the DbinfoSlot list leaves out between 17 and 19.
// Another main-record query given the same slot would collide with it.
const char kFstatSql[] = "SELECT size FROM mainfiles WHERE auxid=? AND fileid=?;";

// Accepts null, so a handle that was only partly set up can pass its missing buffers here.
void freeLobuf(lobuf* b)
{
    if (!b)
        return;
    nopool_free(b->begin);
    nopool_free(b);
}

}  // namespace

namespace flat_file_detail {

// Frees the memory of a handle and nothing more: pending bytes are not flushed, and only the
// z_stream struct is released. The caller must already have run deflateEnd or inflateEnd, as
// qztlibCloseDBHandle does, or zlib's own allocations leak.
void freeFlatHandle(FlatFileHandle* h)
{
    h->lib = nullptr;
    if (h->zs) {
        nopool_free(h->zs);
        h->zs = nullptr;
    }
    // The two pointers may name one and the same buffer, which must be freed once. They differ
    // when plain bytes and stored bytes are kept apart.
    if (h->user != h->blk)
        freeLobuf(h->user);
    freeLobuf(h->blk);
    nopool_free(h->rows);
    nopool_free(h->name);
    nopool_free(h->fileName);
    nopool_free(h->duname);
    nopool_free(h->exemptName);
    h->magic = 0;
    nopool_free(h);
}

}  // namespace flat_file_detail

namespace {

FlatFileHandle* self(LibFileHandle* h) { return static_cast<FlatFileHandle*>(h); }

// --- the 13 operations of database-backed files ----------------------------------------------

int64_t readDBFile(LibFileHandle* hh, void* dst, size_t size, size_t count)
{
    // Copies what the buffer still holds, then takes whole blocks straight into the caller's
    // memory, then loads one more block for the rest. With P = 8192, 100 bytes buffered and 20000
    // wanted: 100 are copied, two direct blocks give 16384, and the last 3516 come from a loaded
    // block. The result counts complete items only, although the bytes of a partial item are
    // copied and consumed too.
    FlatFileHandle* h = self(hh);
    // The division keeps size * count from wrapping around; a request too large for size_t reads
    // nothing.
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    lobuf* u = h->user;
    auto* out = static_cast<unsigned char*>(dst);
    uint64_t n = static_cast<uint64_t>(size) * count;
    uint64_t total = 0;
    // A seek inside the current block may leave pos beyond end, so the difference is taken only
    // when it is positive.
    uint64_t a = u->end > u->pos ? static_cast<uint64_t>(u->end - u->pos) : 0;
    const auto P = static_cast<uint64_t>(u->capacity);
    while (a < n) {
        if (a) {
            std::memcpy(out, u->pos, a);
            u->pos += a;
        }
        total += a;
        out += a;
        n -= a;
        // Whole blocks the caller's buffer takes skip the block buffer: one copy, not two.
        int direct = 0;
        while (n >= P && (direct = readBlockDirect(h, out)) == 1) {
            total += P;
            out += P;
            n -= P;
        }
        if (direct < 0)
            return static_cast<int64_t>(total / size);
        if (n == 0)
            return static_cast<int64_t>(total / size);
        // No further block means end of file or a failed load; both give the short count reached
        // so far.
        if (!loadDBFileBlock(h, u->block + 1))
            return static_cast<int64_t>(total / size);
        // A short block can hold less than n. The loop then copies it and tries the next block,
        // and the failing load ends the read.
        a = static_cast<uint64_t>(u->end - u->pos);
    }
    std::memcpy(out, u->pos, n);
    u->pos += n;
    return static_cast<int64_t>((total + n) / size);
}

int64_t writeDBFile(LibFileHandle* hh, const void* src, size_t size, size_t count)
{
    // Fills the block buffer and flushes each time it is full with bytes still to come. With P =
    // 8192, pos at 8000 and 500 bytes to write: 192 fill the block, it is flushed, and 308 go into
    // the next one. A failed flush does not stop the loop; it is remembered in failed and makes
    // qztlibCloseDBHandle return -1.
    FlatFileHandle* h = self(hh);
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    lobuf* u = h->user;
    const int64_t P = u->capacity;
    auto* in = static_cast<const unsigned char*>(src);
    uint64_t n = static_cast<uint64_t>(size) * count;
    uint64_t done = 0;
    uint64_t room = static_cast<uint64_t>(u->cap - u->pos);
    if (!writes(h->openFlags)) {
        // Never stored: such writes only change what the buffer holds.
        uint64_t m = n < room ? n : room;
        std::memcpy(u->pos, in, m);
        u->pos += m;
        // end moves only when the write passes it; overwriting bytes in the middle of a block must
        // not shorten the block.
        if (u->pos > u->end)
            u->end = u->pos;
        return static_cast<int64_t>(m / size);
    }
    // The comparison is strict, so a write that exactly fills the block leaves it buffered. The
    // flush then waits for the next write, a seek out of the block, a truncate or the close.
    while (room < n) {
        std::memcpy(u->pos, in, room);
        u->pos += room;
        if (u->pos > u->end)
            u->end = u->pos;
        in += room;
        done += room;
        n -= room;
        if (flushDBFileBlock(h, 0, 0) < 0)
            h->failed = true;
        // When the file already has bytes beyond the start of the new block, they are loaded
        // before being overwritten. Otherwise a write ending inside that block would store it
        // without its old remainder.
        if (u->known > static_cast<uint64_t>(P * u->block) && !loadDBFileBlock(h, u->block)) {
            qztlib_report("%s(): INTERNAL ERROR: page load failed for file %s\n", "writeDBFile", h->name);
            // The next block lost its old rest: store nothing more of this write.
            h->failed = true;
            return static_cast<int64_t>(done / size);
        }
        room = static_cast<uint64_t>(u->cap - u->pos);
    }
    std::memcpy(u->pos, in, n);
    u->pos += n;
    if (u->pos > u->end)
        u->end = u->pos;
    return static_cast<int64_t>(count);
}

int64_t tellDBFile(LibFileHandle* hh)
{
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    return cur(u) * u->capacity + (u->pos - u->begin);
}

int seekDBFile(LibFileHandle* hh, int64_t offset, int origin)
{
    // Splits the target into block k and offset r: with P = 8192, offset 20000 gives k = 2 and r =
    // 3616. Uncompressed files load block k directly; compressed ones must be decoded in order up
    // to it. A refused target sets errno to ESPIPE.
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    const int64_t P = u->capacity;
    const int64_t c = cur(u);
    int64_t t = 0;
    switch (origin) {
    case 0: t = offset; break;
    case 1: t = offset + c * P + (u->pos - u->begin); break;
    case 2: {
        // Bytes written but not yet flushed may lie beyond known, so the end is the larger of the
        // two. With known = 8192 and 100 unflushed bytes in block 1, the end is 8292.
        int64_t here = c * P + (u->end - u->begin);
        int64_t known = static_cast<int64_t>(u->known);
        t = offset + (known > here ? known : here);
        break;
    }
    default: errno = ESPIPE; return -1;
    }
    if (t < 0) {
        errno = ESPIPE;
        return -1;
    }
    const int64_t k = t / P;
    const int64_t r = t % P;
    // Staying in the same block needs neither flush nor load. A stale buffer is excluded, so its
    // block is loaded again even though the number matches.
    if (k == c && u->block >= 0 && !h->bufferStale) {
        u->pos = u->begin + r;
        return 0;
    }
    if (!h->zs) {
        // The load below replaces the buffer, so pending bytes must be stored first.
        if (flushDBFileBlock(h, 1, 1) < 0)
            h->failed = true;
        if (!loadDBFileBlock(h, k)) {
            // The end of a file being written, at a block start, is where the flush left
            // the handle: nothing to load there.
            if (writes(h->openFlags) && r == 0 && k == u->block && static_cast<uint64_t>(t) >= u->known)
                return 0;
            errno = ESPIPE;
            return -1;
        }
        u->pos = u->begin + r;
        return 0;
    }
    // A compressed file being written can only move within its current block, which the shortcut
    // above has handled; its deflate stream cannot be rewound.
    if (writes(h->openFlags)) {
        errno = ESPIPE;
        return -1;
    }
    // An inflate stream only runs forward, so going back means resetting it, marking both buffers
    // empty with block -1, and decoding again from block 0 through k. The cost grows with the
    // target offset.
    if (k < c || u->block < 0) {
        z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
        inflateReset(zs);
        h->streamEnded = false;
        h->streamBroken = false;
        emptyLobuf(h->blk);
        h->blk->block = -1;
        emptyLobuf(u);
        u->block = -1;
        for (int64_t i = 0; i <= k; ++i) {
            if (!loadDBFileBlock(h, i)) {
                errno = ESPIPE;
                return -1;
            }
        }
    } else {
        // Going forward, the skipped blocks are still decoded one by one, because each depends on
        // the stream state left by the previous one.
        for (int64_t i = c + 1; i <= k; ++i) {
            if (!loadDBFileBlock(h, i)) {
                errno = ESPIPE;
                return -1;
            }
        }
    }
    // The last block may be shorter than P. Standing exactly at its end is allowed, beyond it is
    // not.
    if (r > u->end - u->begin && r != 0) {
        errno = ESPIPE;
        return -1;
    }
    u->pos = u->begin + r;
    return 0;
}

int eofDBFile(LibFileHandle* hh)
{
    // Uncompressed files compare the position with the known size. Compressed ones have to try
    // decoding the next block once the buffers are used up, so the question itself can move the
    // handle on to that block.
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    if (!h->zs)
        return static_cast<uint64_t>(tellDBFile(hh)) >= u->known ? 1 : 0;
    if (u->pos < u->end || h->blk->pos < h->blk->end)
        return 0;
    return loadDBFileBlock(h, u->block + 1) ? 0 : 1;
}

int errorDBFile(LibFileHandle* hh)
{
    // The code belongs to the main connection, which the library's handles share, so it tells the
    // last SQLite outcome there rather than a state of this handle. SQLITE_ROW and SQLITE_DONE are
    // normal results of a step and count as no error.
    dbinfo* m = mainOf(self(hh));
    if (!m || !m->db)
        return 0;
    const int e = sqlite3_errcode(m->db);
    return e == SQLITE_OK || e == SQLITE_ROW || e == SQLITE_DONE ? 0 : e;
}

int getcDBFile(LibFileHandle* hh)
{
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    if (u->pos >= u->end) {
        if (!loadDBFileBlock(h, u->block + 1))
            return -1;
        // A load may succeed and still deliver no bytes, which also counts as the end.
        if (u->pos >= u->end)
            return -1;
    }
    return *u->pos++;
}

int ungetcDBFile(int ch, LibFileHandle* hh)
{
    // Steps back one byte and overwrites it in the buffer. The result is the byte as a signed
    // value: pushing back 0xE9 returns -23.
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    if (!freshBuffer(h))
        return -1;
    // At a block start the previous block is loaded and the position set to its end. A compressed
    // stream cannot step back this way, and block 0 has no predecessor.
    if (u->pos <= u->begin) {
        if (h->zs || u->block <= 0 || !loadDBFileBlock(h, u->block - 1))
            return -1;
        u->pos = u->end;
        if (u->pos <= u->begin)
            return -1;
    }
    --u->pos;
    *u->pos = static_cast<unsigned char>(ch);
    return static_cast<int>(static_cast<signed char>(static_cast<unsigned char>(ch)));
}

char* getsDBFile(char* buf, int size, LibFileHandle* hh)
{
    // Reads through the handle's own getc entry. A line ends after either '\r' or '\n', which is
    // kept, so "ab\r\n" comes back as "ab\r" and then "\n". With size 1 there is room only for the
    // terminator, and the result is null.
    if (!hh->ops.getc || !buf || size <= 0)
        return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = hh->ops.getc(hh);
        if (c < 0)
            break;
        buf[n++] = static_cast<char>(c);
        if (c == '\r' || c == '\n')
            break;
    }
    buf[n] = '\0';
    return n > 0 ? buf : nullptr;
}

int fstatDBFile(LibFileHandle* hh, QztlibStat* st)
{
    // Fills in only the size and leaves the other members of st as they were. The value comes from
    // the mainfiles row, so a file not yet registered has no row and gives -1.
    FlatFileHandle* h = self(hh);
    dbinfo* m = mainOf(h);
    if (!st || !mainReady(m) || !h->aux)
        return -1;
    const char* op = "fstatDBFile";
    sqlite3_stmt* s = mainPrepare(m, DBSLOT_FSTAT, kFstatSql, op);
    if (!s)
        return -1;
    if (sqlite3_bind_int(s, 1, h->aux->auxid) != SQLITE_OK ||
        sqlite3_bind_int(s, 2, h->fileid) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(m->db));
        mainRelease(m, DBSLOT_FSTAT);
        return -1;
    }
    int result = -1;
    if (sqlite3_step(s) == SQLITE_ROW) {
        st->size = sqlite3_column_int64(s, 0);
        result = 0;
    }
    // The statement must be released on each path once it has been prepared, also when no row was
    // found.
    mainRelease(m, DBSLOT_FSTAT);
    return result;
}

// Does nothing and reports success. Buffered bytes are stored when a block fills up, on a seek out
// of the block, on truncate or at close.
int flushDBFile(LibFileHandle*) { return 0; }

int truncateDBFile(LibFileHandle* hh, int32_t length)
{
    // Cuts or extends an uncompressed file and then puts the position back, limited to the new
    // length. After the initial flush a failing step sets result to -1 but the bookkeeping still
    // goes on, so that buffer and known size follow the new length.
    FlatFileHandle* h = self(hh);
    if (!(h->openFlags & QZTLIB_WRITE) || h->zs || length < 0)
        return -1;
    lobuf* b = h->blk;
    const int64_t P = b->capacity;
    const int64_t pos = tellDBFile(hh);
    // A file never stored is registered first, as its first flush would.
    if (h->fileid == -1 && registerFile(h, 0) != 0)
        return -1;
    // The flush brings storage and the known size up to date, since the comparison below and the
    // block deletion work on stored data.
    if (flushDBFileBlock(h, 1, 1) < 0)
        return -1;
    const uint64_t known = b->known;
    int result = 0;
    if (static_cast<uint64_t>(length) < known) {
        // Blocks wholly beyond the new end are deleted and a block that is cut through is stored
        // again with o bytes. With P = 8192, length 20000 gives m = 2 and o = 3616: blocks from 3
        // on go and block 2 is shortened. Length 16384 gives o = 0, so blocks from 2 on go and
        // nothing is rewritten.
        const int64_t m = length / P;
        const int o = static_cast<int>(length % P);
        dbinfo* main = mainOf(h);
        if (auxblock_delete_fileid_seq_ge(main, h->aux, h->fileid, static_cast<int>(o ? m + 1 : m)) != 0)
            result = -1;
        if (o) {
            if (!dbload_lobuf(h, m) || b->end - b->begin < o || storeRaw(h, m, o) != 1)
                result = -1;
        }
        b->known = static_cast<uint64_t>(length);
        if (dbmainfiles_update_auxid_fileid(main, length, h->storedFlags, h->aux->auxid, h->fileid) != 0)
            result = -1;
        // The buffer may still hold the old, longer block; it is emptied and reloaded so that a
        // later flush cannot bring the cut bytes back.
        emptyLobuf(b);
        b->block = m;
        if (o && dbload_lobuf(h, m))
            b->pos = b->begin;
    } else if (static_cast<uint64_t>(length) > known) {
        // Growing writes zeros from the old end in pieces of up to 4096 bytes. Each piece is
        // passed as one item, so a return of 1 means all of it was taken.
        if (seekDBFile(hh, static_cast<int64_t>(known), 0) != 0) {
            result = -1;
        } else {
            static const unsigned char zeros[4096] = {};
            int64_t left = length - static_cast<int64_t>(known);
            while (left > 0) {
                int64_t step =
                    left < static_cast<int64_t>(sizeof zeros) ? left : static_cast<int64_t>(sizeof zeros);
                if (writeDBFile(hh, zeros, static_cast<size_t>(step), 1) != 1) {
                    result = -1;
                    break;
                }
                left -= step;
            }
            if (flushDBFileBlock(h, 1, 1) < 0)
                result = -1;
        }
    }
    const int64_t back = pos < length ? pos : length;
    // At the very end of the file there may be no block to load, so a failed seek to exactly known
    // is not an error.
    if (seekDBFile(hh, back, 0) != 0 && result == 0 && back != static_cast<int64_t>(b->known))
        result = -1;
    return result;
}

int closeDBFile(LibFileHandle* hh)
{
    // A handle whose lib is already cleared is left untouched. Otherwise the flush and stream
    // shutdown come first, because freeFlatHandle destroys the buffers they use.
    FlatFileHandle* h = self(hh);
    if (!h->lib) {
        return 0;
    }
    int result = qztlibCloseDBHandle(hh);
    freeFlatHandle(h);
    return result;
}

}  // namespace

namespace flat_file_detail {

// The entries are positional and must follow the member order of LibFileOps. Flush, eof, error,
// getc and close share one signature, so swapping them would still compile.
constexpr LibFileOps kDbOps = {readDBFile, writeDBFile, truncateDBFile, flushDBFile, tellDBFile,
                               seekDBFile, eofDBFile,   errorDBFile,    getcDBFile,  ungetcDBFile,
                               getsDBFile, fstatDBFile, closeDBFile};

// --- exempt handles -------------------------------------------------------------------------

int closeExemptFile(LibFileHandle* hh)
{
    // Registration comes first because it needs the handle's data, which freeFlatHandle releases.
    // The system handle is closed even when registration fails.
    FlatFileHandle* h = self(hh);
    if (!h->lib)
        return 0;
    int registered = register_exempt_file(h);
    int result = close_os_handle(h->handleKind, h->fd, h->stream);
    h->fd = -1;
    h->stream = nullptr;
    freeFlatHandle(h);
    // A file that could not be registered stays under _data, unlisted; the close says so.
    return registered < 0 ? -1 : result;
}

}  // namespace flat_file_detail

// --- public -------------------------------------------------------------------------------------

FlatFileHandle* flatFileHandle(LibFileHandle* h)
{
    // The cast is unchecked, so the library type is tested before it and the magic number after
    // it. A handle whose lib was cleared by closing gives null.
    if (!h || !h->lib || h->lib->type != QZTLIB_TYPE_FLAT)
        return nullptr;
    FlatFileHandle* f = static_cast<FlatFileHandle*>(h);
    return f->magic == kFlatMagic ? f : nullptr;
}

// --- shared steps ---------------------------------------------------------------------------------

int qztlibCloseDBHandle(LibFileHandle* hh)
{
    // Stores the remaining bytes and ends the zlib stream but does not free the handle;
    // closeDBFile does that. Clearing lib makes a second call return 0 without effect.
    FlatFileHandle* h = flatFileHandle(hh);
    if (!h)
        return 0;
    // The flush must precede deflateEnd, after which the stream can produce no more output.
    int flushed = h->blk ? flushDBFileBlock(h, 1, 1) : 0;
    if (h->zs) {
        z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
        if (writes(h->openFlags))
            deflateEnd(zs);
        else
            inflateEnd(zs);
    }
    h->lib = nullptr;
    return flushed < 0 || h->failed ? -1 : 0;
}

int qztlibDBAtEnd(LibFileHandle* hh)
{
    // Compares position and known size without loading anything, unlike eofDBFile. An invalid
    // handle, or one without a buffer, counts as being at the end.
    FlatFileHandle* h = flatFileHandle(hh);
    if (!h || !h->user)
        return 1;
    return static_cast<uint64_t>(tellDBFile(hh)) >= h->user->known ? 1 : 0;
}

bool file_is_gzip(LibFileHandle* h)
{
    // Looks for the gzip signature 1f 8b at the start of the content and then returns to the old
    // position. Handles that the library itself decompresses are excluded, as are those lacking
    // tell, seek or getc.
    if (!h || !h->lib)
        return false;
    if (h->lib->type == QZTLIB_TYPE_DIRECTORY) {
        if (h->handleKind == QZTLIB_GZIP)
            return false;
    } else if (h->lib->type == QZTLIB_TYPE_FLAT) {
        if (h->storedFlags & QZTLIB_COMPRESSED)
            return false;
    } else {
        return false;
    }
    if (!h->ops.tell || !h->ops.seek || !h->ops.getc)
        return false;
    int64_t at = h->ops.tell(h);
    if (h->ops.seek(h, 0, 0) != 0)
        return false;
    bool gz = false;
    // The second byte is read only when the first one matches; an empty file gives -1 here and so
    // is not gzip.
    if (h->ops.getc(h) == 0x1f)
        gz = h->ops.getc(h) == 0x8b;
    h->ops.seek(h, at, 0);
    return gz;
}

int flat_vscanf(LibFileHandle* hh, const char* format, va_list args)
{
    FlatFileHandle* h = flatFileHandle(hh);
    if (!h || !format)
        return -1;
    if (h->exempt) {
        if (h->handleKind == QZTLIB_STDIO && h->stream)
            return std::vfscanf(static_cast<FILE*>(h->stream), format, args);
        return -1;
    }
    lobuf* u = h->user;
    if (!freshBuffer(h))
        return -1;
    // vsscanf needs a terminated string, while the block is bounded only by end. The copy supplies
    // the terminator.
    std::string text(reinterpret_cast<const char*>(u->begin), static_cast<size_t>(u->end - u->begin));
    // Ten conversions at most: the format is cut before an eleventh.
    std::string fmt;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p == '%') {
            // "%%" is copied as a pair, so that its second character is not taken for the start of
            // a conversion.
            if (p[1] == '%') {
                fmt += "%%";
                ++p;
                continue;
            }
            // Conversions with '*' store nothing and use no argument, so they do not count towards
            // the ten. With eleven "%d" the format ends before the last one, and the result is at
            // most 10.
            if (p[1] != '*' && ++conversions > 10)
                break;
        }
        fmt += *p;
    }
    return std::vsscanf(text.c_str(), fmt.c_str(), args);
}

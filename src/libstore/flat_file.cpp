// Flat library file handles, block storage, open, access and stat.
#include "libstore/flat_file.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/aux_reservation.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "base/temp_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_ops.h"
#include "libstore/flat_sql.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {
// Rows of block positions fetched at once by a reading handle.
constexpr int kRowBatch = 64;
}  // namespace

// Block rows from block `first` on, as one query gave them (see blockRow).
struct FlatRowCache {
    sqlite3* db;    ///< the connection they came from
    int64_t stamp;  ///< its change count then
    int64_t first;
    int64_t where[kRowBatch];
    int64_t size[kRowBatch];
    uint8_t present[kRowBatch];
};

namespace {

constexpr uint32_t kFlatMagic = 0x464c4154u;  // "FLAT"

// Aux statement slots of this file (the others belong to the database statements).
constexpr int AUXSLOT_LOAD_BLOCK = 20;
constexpr int AUXSLOT_CLEAR_BLOCKS = 21;
constexpr int AUXSLOT_LOAD_ROWS = 23;
// Main slot of the fstat query.
constexpr int DBSLOT_FSTAT = 18;

const char kFstatSql[] = "SELECT size FROM mainfiles WHERE auxid=? AND fileid=?;";

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

dbinfo* mainOf(const FlatFileHandle* h) { return reinterpret_cast<dbinfo*>(h->lib); }

bool writes(int flags) { return (flags & (QZTLIB_WRITE | QZTLIB_APPEND)) != 0; }

bool auxReady(auxdbinfo* a) { return a && (!a->closed || auxdbinfo_reopen(a)); }

bool mainReady(dbinfo* m) { return m && (!m->closed || dbinfo_reopen(m)); }

sqlite3_stmt* auxPrepare(auxdbinfo* a, int slot, const char* sql, const char* op)
{
    sqlite3_stmt* s = db_prepare_cached(a->db, &a->stmt[slot], sql);
    if (!s)
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(a->db));
    return s;
}

void auxRelease(auxdbinfo* a, int slot)
{
    if (a->stmt[slot])
        sqlite3_reset(a->stmt[slot]);
    auxdbinfo_release_stmt(a, &a->stmt[slot]);
}

sqlite3_stmt* mainPrepare(dbinfo* m, int slot, const char* sql, const char* op)
{
    sqlite3_stmt* s = db_prepare_cached(m->db, &m->stmt[slot], sql);
    if (!s)
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(m->db));
    return s;
}

void mainRelease(dbinfo* m, int slot)
{
    if (m->stmt[slot])
        sqlite3_reset(m->stmt[slot]);
    dbinfo_release_stmt(m, &m->stmt[slot]);
}

bool bindText(sqlite3_stmt* s, int i, const char* text)
{
    return sqlite3_bind_text(s, i, text ? text : "", -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

// --- buffers ------------------------------------------------------------------------------

lobuf* newLobuf(int64_t pageSize, int64_t block)
{
    auto* b = static_cast<lobuf*>(nopool_malloc(sizeof(lobuf)));
    b->begin = static_cast<unsigned char*>(nopool_malloc(static_cast<size_t>(pageSize)));
    b->end = b->pos = b->begin;
    b->cap = b->begin + pageSize;
    b->capacity = pageSize;
    b->block = block;
    b->known = 0;
    return b;
}

void freeLobuf(lobuf* b)
{
    if (!b)
        return;
    nopool_free(b->begin);
    nopool_free(b);
}

void emptyLobuf(lobuf* b) { b->end = b->pos = b->begin; }

int64_t cur(const lobuf* u) { return u->block < 0 ? 0 : u->block; }

FlatFileHandle* newFlatHandle(dbinfo* main, const char* path, const char* duname, const char* name, int flags,
                              bool exempt)
{
    auto* h = static_cast<FlatFileHandle*>(nopool_malloc(sizeof(FlatFileHandle)));
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->magic = kFlatMagic;
    h->name = nopool_strdup(path ? path : "");
    h->fileKind = qztlibFileKind(path);
    h->openFlags = flags;
    h->lib = &main->lib;
    h->fd = -1;
    h->ownsHandle = true;
    h->exempt = exempt;
    h->fileName = nopool_strdup(name ? name : "");
    h->duname = nopool_strdup(duname ? duname : "");
    h->fileid = -1;
    return h;
}

void freeFlatHandle(FlatFileHandle* h)
{
    h->lib = nullptr;
    if (h->zs) {
        nopool_free(h->zs);
        h->zs = nullptr;
    }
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

FlatFileHandle* self(LibFileHandle* h) { return static_cast<FlatFileHandle*>(h); }

// --- the file's registration --------------------------------------------------------------

// A new file gets its auxfile id and its mainfiles row.
int registerFile(FlatFileHandle* h, int64_t size)
{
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

// --- inflate --------------------------------------------------------------------------------

// One inflate step from the block buffer into the user buffer.
void inflateStep(FlatFileHandle* h)
{
    lobuf* u = h->user;
    lobuf* b = h->blk;
    if (h->streamBroken || h->streamEnded || u->end >= u->cap)
        return;
    z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
    zs->next_in = b->pos;
    zs->avail_in = static_cast<uInt>(b->end > b->pos ? b->end - b->pos : 0);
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

int loadCompressed(FlatFileHandle* h, int64_t k)
{
    lobuf* u = h->user;
    lobuf* b = h->blk;
    emptyLobuf(u);
    inflateStep(h);
    while (u->end < u->cap && !h->streamEnded && !h->streamBroken) {
        if (b->pos < b->end) {
            unsigned char* before = u->end;
            unsigned char* in = b->pos;
            inflateStep(h);
            if (before == u->end && in == b->pos)
                break;  // no progress possible
            continue;
        }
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

bool blockRow(FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size);

// The next block read straight into the caller's buffer (which takes P bytes), for a plain
// handle that only reads and has given out every buffered byte: 1 when done (the handle
// then stands at the block's end as after loading and reading it, marked stale), 0 when
// the block is not a full stored page (the caller loads it as usual), -1 after a read
// error (reported).
int readBlockDirect(FlatFileHandle* h, unsigned char* out)
{
    lobuf* u = h->user;
    auxdbinfo* a = h->aux;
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
    if (size != 0 && !(size == P && flat_is_page_format(a->main)))
        return 0;
    if (flat_read_stored_block(a, where, static_cast<int>(size), out) != P)
        return -1;
    u->block = k;
    u->end = u->pos = u->begin + P;
    h->bufferStale = true;
    return 1;
}

// Loads the current block again when a direct read left the buffer without its bytes,
// keeping the position: false when it cannot be loaded.
bool freshBuffer(FlatFileHandle* h)
{
    if (!h->bufferStale)
        return true;
    lobuf* u = h->user;
    const int64_t at = u->pos - u->begin;
    if (!loadDBFileBlock(h, u->block))
        return false;
    u->pos = u->begin + (at < u->end - u->begin ? at : u->end - u->begin);
    return true;
}

// --- the 13 operations of database-backed files ----------------------------------------------

int64_t readDBFile(LibFileHandle* hh, void* dst, size_t size, size_t count)
{
    FlatFileHandle* h = self(hh);
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    lobuf* u = h->user;
    auto* out = static_cast<unsigned char*>(dst);
    uint64_t n = static_cast<uint64_t>(size) * count;
    uint64_t total = 0;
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
        if (!loadDBFileBlock(h, u->block + 1))
            return static_cast<int64_t>(total / size);
        a = static_cast<uint64_t>(u->end - u->pos);
    }
    std::memcpy(out, u->pos, n);
    u->pos += n;
    return static_cast<int64_t>((total + n) / size);
}

int64_t writeDBFile(LibFileHandle* hh, const void* src, size_t size, size_t count)
{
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
        if (u->pos > u->end)
            u->end = u->pos;
        return static_cast<int64_t>(m / size);
    }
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
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    const int64_t P = u->capacity;
    const int64_t c = cur(u);
    int64_t t = 0;
    switch (origin) {
    case 0: t = offset; break;
    case 1: t = offset + c * P + (u->pos - u->begin); break;
    case 2: {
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
    if (k == c && u->block >= 0 && !h->bufferStale) {
        u->pos = u->begin + r;
        return 0;
    }
    if (!h->zs) {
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
    if (writes(h->openFlags)) {
        errno = ESPIPE;
        return -1;
    }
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
        for (int64_t i = c + 1; i <= k; ++i) {
            if (!loadDBFileBlock(h, i)) {
                errno = ESPIPE;
                return -1;
            }
        }
    }
    if (r > u->end - u->begin && r != 0) {
        errno = ESPIPE;
        return -1;
    }
    u->pos = u->begin + r;
    return 0;
}

int eofDBFile(LibFileHandle* hh)
{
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
        if (u->pos >= u->end)
            return -1;
    }
    return *u->pos++;
}

int ungetcDBFile(int ch, LibFileHandle* hh)
{
    FlatFileHandle* h = self(hh);
    lobuf* u = h->user;
    if (!freshBuffer(h))
        return -1;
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
    mainRelease(m, DBSLOT_FSTAT);
    return result;
}

int flushDBFile(LibFileHandle*) { return 0; }

// Stores the block buffer as block `block` holding its first n bytes, in the store's format.
int storeRaw(FlatFileHandle* h, int64_t block, int n)
{
    return flat_store_block(h->aux, h->fileid, block, n, h->blk->begin);
}

int truncateDBFile(LibFileHandle* hh, int32_t length)
{
    FlatFileHandle* h = self(hh);
    if (!(h->openFlags & QZTLIB_WRITE) || h->zs || length < 0)
        return -1;
    lobuf* b = h->blk;
    const int64_t P = b->capacity;
    const int64_t pos = tellDBFile(hh);
    // A file never stored is registered first, as its first flush would.
    if (h->fileid == -1 && registerFile(h, 0) != 0)
        return -1;
    if (flushDBFileBlock(h, 1, 1) < 0)
        return -1;
    const uint64_t known = b->known;
    int result = 0;
    if (static_cast<uint64_t>(length) < known) {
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
        emptyLobuf(b);
        b->block = m;
        if (o && dbload_lobuf(h, m))
            b->pos = b->begin;
    } else if (static_cast<uint64_t>(length) > known) {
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
    if (seekDBFile(hh, back, 0) != 0 && result == 0 && back != static_cast<int64_t>(b->known))
        result = -1;
    return result;
}

int closeDBFile(LibFileHandle* hh)
{
    FlatFileHandle* h = self(hh);
    if (!h->lib) {
        return 0;
    }
    int result = qztlibCloseDBHandle(hh);
    freeFlatHandle(h);
    return result;
}

constexpr LibFileOps kDbOps = {readDBFile, writeDBFile, truncateDBFile, flushDBFile, tellDBFile,
                               seekDBFile, eofDBFile,   errorDBFile,    getcDBFile,  ungetcDBFile,
                               getsDBFile, fstatDBFile, closeDBFile};

// --- exempt handles -------------------------------------------------------------------------

int closeExemptFile(LibFileHandle* hh)
{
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

// --- the aux store of a new file -------------------------------------------------------------

auxdbinfo* newFileStore(dbinfo* main, const char* op, const char* path)
{
    if (main->reservation)
        return auxdbinfo_get(main, main->reservation->auxid, main->generation, 0);
    if (main->deferred) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot obtain auxid to open %s\n", op, path);
        return nullptr;
    }
    if (main->ownAuxId == -1) {
        int own = reserve_next_auxid(main, 0);
        if (own < 0)
            return nullptr;
        main->ownAuxId = own;
    }
    return auxdbinfo_get(main, main->ownAuxId, main->generation, 0);
}

// --- block rows ----------------------------------------------------------------------------
// Reading a file block by block costs one indexed lookup per block, about as much as the
// read itself. A handle therefore fetches the rows of the next kRowBatch blocks in one
// query and serves later blocks from them. The rows stay valid while the aux connection
// makes no change: any insert, update or delete on it (this handle's own writes, another
// handle's, a truncation or deletion) moves sqlite3_total_changes and drops the batch, and
// a reopened connection is a different one. Other processes never write a file this
// process has open (the library lock keeps writers apart), so they need no check.

int64_t rowStamp(auxdbinfo* a) { return sqlite3_total_changes64(a->db); }

bool cachedRow(const FlatFileHandle* h, auxdbinfo* a, int64_t k, int64_t* where, int64_t* size)
{
    const FlatRowCache* c = h->rows;
    if (!c || c->db != a->db || c->stamp != rowStamp(a) || k < c->first || k >= c->first + kRowBatch)
        return false;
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
    if (!h->rows)
        h->rows = static_cast<FlatRowCache*>(nopool_malloc(sizeof(FlatRowCache)));
    FlatRowCache* c = h->rows;
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->first = k;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const int64_t seq = sqlite3_column_int64(s, 0);
        if (seq < k || seq >= k + kRowBatch)
            continue;
        const int i = static_cast<int>(seq - k);
        c->present[i] = 1;
        c->where[i] = sqlite3_column_int64(s, 1);
        c->size[i] = sqlite3_column_int64(s, 2);
    }
    auxRelease(a, AUXSLOT_LOAD_ROWS);
    c->db = a->db;
    c->stamp = rowStamp(a);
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

// --- public -------------------------------------------------------------------------------------

FlatFileHandle* flatFileHandle(LibFileHandle* h)
{
    if (!h || !h->lib || h->lib->type != QZTLIB_TYPE_FLAT)
        return nullptr;
    FlatFileHandle* f = static_cast<FlatFileHandle*>(h);
    return f->magic == kFlatMagic ? f : nullptr;
}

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
    const int size = size64 < INT_MIN || size64 > INT_MAX ? -1 : static_cast<int>(size64);
    lobuf* b = h->blk;
    int n = flat_read_stored_block(a, where, size, b->begin);
    if (n < 0)
        return 0;
    b->pos = b->begin;
    b->end = b->begin + n;
    b->block = k;
    h->bufferStale = false;
    return 1;
}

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

int flushDBFileBlock(FlatFileHandle* h, int update, int finish)
{
    if (!writes(h->openFlags))
        return 0;
    if (!h->zs || h->user == h->blk)
        return dbwrite_lobuf(h, update);
    lobuf* u = h->user;
    int answer = 0;
    u->pos = u->begin;
    while (deflate_lobuf(h, Z_NO_FLUSH) == 1) {
        answer = dbwrite_lobuf(h, 0);
        if (answer < 0)
            h->failed = true;
    }
    const uint64_t end = static_cast<uint64_t>(cur(u) * u->capacity + (u->end - u->begin));
    if (end > u->known)
        u->known = end;
    if (finish) {
        int f = 0;
        do {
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

int deflate_lobuf(FlatFileHandle* h, int mode)
{
    if (!h->zs || h->user == h->blk)
        return 0;
    lobuf* u = h->user;
    lobuf* b = h->blk;
    z_stream* zs = reinterpret_cast<z_stream*>(h->zs);
    zs->next_in = u->pos;
    zs->avail_in = static_cast<uInt>(u->end > u->pos ? u->end - u->pos : 0);
    zs->next_out = b->pos;
    const uInt room = static_cast<uInt>(b->cap - b->pos);
    zs->avail_out = room;
    deflate(zs, mode);
    u->pos = zs->next_in;
    b->pos = zs->next_out;
    if (b->pos > b->end)
        b->end = b->pos;
    return room > 0 && zs->avail_out == 0 ? 1 : 0;
}

int dbwrite_lobuf(FlatFileHandle* h, int update)
{
    if (!writes(h->openFlags))
        return 0;
    lobuf* b = h->blk;
    const int64_t P = b->capacity;
    const int len = static_cast<int>(b->end - b->begin);
    if (h->fileid == -1) {
        if (registerFile(h, b->block * P + len) != 0) {
            h->failed = true;
            return -1;
        }
    } else {
        const uint64_t end = static_cast<uint64_t>(b->block * P + len);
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
    emptyLobuf(b);
    ++b->block;
    if (stored != 1) {
        h->failed = true;
        return -1;
    }
    return 1;
}

int store_tail_block(auxdbinfo* a, int fileid, int64_t seq, int n, const unsigned char* bytes)
{
    if (!auxReady(a))
        return 0;
    int64_t offset = a->nextTailOffset;
    if (offset == 0)
        offset = get_next_tail_offset(a);
    if (auxblock_insert(a, fileid, static_cast<int>(seq), offset, n) != 0)
        return 0;
    int r = write_tail(bytes, offset, n, a->tailFd, &a->tailPosition);
    a->nextTailOffset = offset + n;
    return r;
}

int store_page_block(auxdbinfo* a, int fileid, int64_t seq, const unsigned char* bytes, int P)
{
    if (!auxReady(a))
        return 0;
    int id = a->nextPageId;
    if (id == 0)
        id = get_next_pageid(a);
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
    int id = auxpage_insert0_1(a, fileid, static_cast<int>(seq), n);
    if (id < 0)
        return 0;
    return write_page0_1(bytes, n, id, a->pageFd, &a->pagePosition, P);
}

int write_page(const unsigned char* bytes, int id, int fd, int32_t* position, int P)
{
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("write_page");
        qztlib_report("%s(): BLOCKFILE ERROR (seek): error seeking to page %d\n", "write_page", id);
        return 0;
    }
    int r = do_write(bytes, P, fd);
    *position = r ? id + 1 : 0;
    return r;
}

int write_page0_1(const unsigned char* bytes, int n, int id, int fd, int32_t* position, int P)
{
    if (id != *position && plat_seek64(fd, static_cast<int64_t>(id - 1) * P, 0) < 0) {
        std::perror("write_page0_1");
        qztlib_report("%s(): PAGEFILE ERROR (seek): error seeking to page %d\n", "write_page0_1", id);
        return 0;
    }
    const int64_t w = plat_write_some(fd, bytes, static_cast<size_t>(n));
    if (w == n) {
        *position = n == P ? id + 1 : 0;
        return 1;
    }
    *position = 0;
    qztlib_report("%s(): PAGEFILE ERROR (write): attempted to write %d characters - %d written\n",
                  "write_page0_1", n, static_cast<int>(w));
    return 0;
}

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
    if (r != n) {
        *position = 0;
        qztlib_report("%s(): PAGEFILE ERROR (read): expected %d characters - read %d\n", "read_page0_1", n,
                      static_cast<int>(r));
        return -1;
    }
    *position = n == P ? id + 1 : 0;
    return n;
}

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
    return id < 1 ? 1 : id;
}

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

// --- open ----------------------------------------------------------------------------------

LibFileHandle* doVOpenFlatFile(dbinfo* main, const char* path, const char* duname, const char* name,
                               int flags, int extraCount, va_list extra)
{
    const char* op = "doVOpenFlatFile";
    if (!mainReady(main) || !duname || !name) {
        errno = ENOENT;
        return nullptr;
    }
    int auxid = 0, fileid = -1, stored = 0;
    int64_t size = 0, stamp = 0;
    const bool exists = mainfiles_get(main, duname, name, &auxid, &fileid, &size, &stamp, &stored) == 1;
    const bool write = writes(flags);
    if (exists) {
        if (stored & QZTLIB_EXEMPT)
            flags |= QZTLIB_EXEMPT;
        if (flags & QZTLIB_EXCLUSIVE) {
            errno = EEXIST;
            return nullptr;
        }
        if ((flags & QZTLIB_APPEND) && !(flags & QZTLIB_WRITE) && (stored & QZTLIB_COMPRESSED))
            return nullptr;
    } else if (!write) {
        if (!(flags & QZTLIB_QUIET)) {
            errno = ENOENT;
            msgReport7(noOrigin(), MSG_F_ERROR | MSG_F_ERRNO, "", path, "read");
        }
        errno = ENOENT;
        return nullptr;
    }
    const bool anew = exists && (flags & QZTLIB_WRITE);
    const bool append = exists && !anew && (flags & QZTLIB_APPEND);
    const bool exempt = (flags & QZTLIB_EXEMPT) != 0;
    FlatFileHandle* h = newFlatHandle(main, path, duname, name, flags, exempt);
    auxdbinfo* a = nullptr;
    if (exists) {
        if (anew) {
            dbmainfiles_delete_auxid_fileid(main, auxid, fileid);
        } else {
            h->fileid = fileid;
        }
        a = auxdbinfo_get(main, auxid, main->generation, write ? 0 : 1);
        if (write && (!a || a->readOnly)) {
            if (append) {
                // The file's blocks stay in a store this process may not write: appending
                // elsewhere would split the file.
                freeFlatHandle(h);
                errno = EACCES;
                return nullptr;
            }
            if (a)
                auxdbinfo_close(a);
            a = newFileStore(main, op, path);
        } else if (anew && a) {
            auxfile_delete_fileid(main, a, fileid);
        }
    } else {
        a = newFileStore(main, op, path);
    }
    if (!a) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot obtain auxid to open %s\n", op, path);
        freeFlatHandle(h);
        return nullptr;
    }
    h->aux = a;
    const bool existing = exists && !anew;
    if (exempt) {
        int kind = QZTLIB_STDIO;
        if (extraCount > 0) {
            kind = va_arg(extra, int);
            --extraCount;
        }
        if (kind == QZTLIB_STDIO && (flags & QZTLIB_COMPRESSED))
            kind = QZTLIB_GZIP;
        char* exemptName = existing ? auxfile_get_exemptname__fileid(a, fileid) : nullptr;
        if (exemptName && std::strcmp(exemptName, "0") == 0) {
            nopool_free(exemptName);
            exemptName = nullptr;
        }
        bool madeName = false;
        if (!exemptName) {
            exemptName = new_exempt_name(a);
            madeName = true;
        }
        if (!exemptName) {
            freeFlatHandle(h);
            return nullptr;
        }
        h->exemptName = exemptName;
        h->storedFlags = existing ? stored : flags;
        h->stamp = 0;
        h->ops = kDbOps;
        h->ops.close = closeExemptFile;
        if (!qztlibVOpenDBExemptFile(h, flags, kind, extraCount, extra) || (h->fd < 0 && !h->stream)) {
            // No OS handle: every operation would fail, so there is no handle to give.
            if (madeName) {
                dstr p;
                dstrInit(&p);
                dstrPrintf(&p, "%s%c%s%c%s", main->lib.path, '/', "_data", '/', exemptName);
                plat_unlink(dstrValue(&p));
                dstrFree(&p);
            }
            int error = errno;
            freeFlatHandle(h);
            errno = error ? error : ENOENT;
            return nullptr;
        }
        if (existing)
            h->fileid = fileid;
        return h;
    }
    const int64_t P = main->pageSize;
    h->blk = newLobuf(P, write ? 0 : -1);
    h->ops = kDbOps;
    if (append) {
        h->storedFlags = stored;
        if (flags & QZTLIB_COMPRESSED) {
            freeFlatHandle(h);
            return nullptr;
        }
        h->user = h->blk;
        h->user->known = static_cast<uint64_t>(size);
        if (size > 0) {
            int64_t k = size / P - (size % P == 0 ? 1 : 0);
            if (!loadDBFileBlock(h, k)) {
                qztlib_report("%s(): INTERNAL ERROR: page load failed for file %s\n", op, path);
                freeFlatHandle(h);
                return nullptr;
            }
            h->user->pos = h->user->end;
        } else {
            h->user->block = 0;
        }
        h->stamp = stamp;
        return h;
    }
    if (existing) {
        h->storedFlags = stored;
        if ((stored & QZTLIB_COMPRESSED) && (flags & QZTLIB_COMPRESSED)) {
            auto* zs = static_cast<z_stream*>(nopool_malloc(sizeof(z_stream)));
            std::memset(zs, 0, sizeof *zs);
            if (inflateInit2(zs, 31) != Z_OK) {
                nopool_free(zs);
                freeFlatHandle(h);
                return nullptr;
            }
            h->zs = reinterpret_cast<z_stream_s*>(zs);
            h->user = newLobuf(P, -1);
        } else {
            h->user = h->blk;
        }
        h->user->known = static_cast<uint64_t>(size);
        // A compressed file may hold a stream of no data: loaded, nothing to give.
        if (size > 0 && !loadDBFileBlock(h, h->user->block + 1) &&
            (!h->zs || h->streamBroken || h->blk->block < 0)) {
            qztlib_report(
                "%s(): INTERNAL ERROR: page load failed for file %s (%d:%d %d:%d %d %lld %lld %lld "
                "0x%x:0x%x)\n",
                op, path, main->generation, a->generation, auxid, a->auxid, fileid,
                static_cast<long long>(h->user->block + 1), static_cast<long long>(size),
                static_cast<long long>(stamp), static_cast<unsigned>(stored), static_cast<unsigned>(flags));
            if (h->zs)
                inflateEnd(reinterpret_cast<z_stream*>(h->zs));
            freeFlatHandle(h);
            return nullptr;
        }
        h->stamp = stamp;
        return h;
    }
    h->storedFlags = flags;
    if (flags & QZTLIB_COMPRESSED) {
        auto* zs = static_cast<z_stream*>(nopool_malloc(sizeof(z_stream)));
        std::memset(zs, 0, sizeof *zs);
        int rc = deflateInit2(zs, 3, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) {
            qztlib_report("%s(): INTERNAL ERROR: Error initializing deflate(): %s\n", op,
                          zs->msg ? zs->msg : zError(rc));
            nopool_free(zs);
            freeFlatHandle(h);
            return nullptr;
        }
        h->zs = reinterpret_cast<z_stream_s*>(zs);
        h->user = newLobuf(P, 0);
    } else {
        h->user = h->blk;
    }
    return h;
}

LibFileHandle* doOpenFlatFile(dbinfo* main, const char* path, const char* duname, const char* name, int flags,
                              int extraCount, ...)
{
    va_list extra;
    va_start(extra, extraCount);
    LibFileHandle* h = doVOpenFlatFile(main, path, duname, name, flags, extraCount, extra);
    va_end(extra);
    return h;
}

int doAccessFlat(dbinfo* main, const char* duname, const char* name, int)
{
    errno = 0;
    if (!mainReady(main) || !duname) {
        errno = ENOENT;
        return -1;
    }
    const int slot = name ? DBSLOT_ACCESS_FILE : DBSLOT_ACCESS_UNIT;
    const char* op = "doAccessFlat";
    sqlite3_stmt* s = mainPrepare(main, slot, dbinfo_slot_sql(slot), op);
    if (!s)
        return -1;
    if (!bindText(s, 1, duname) || (name && !bindText(s, 2, name))) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(main->db));
        mainRelease(main, slot);
        return -1;
    }
    int result = sqlite3_step(s) == SQLITE_ROW ? 0 : -1;
    mainRelease(main, slot);
    errno = result == 0 ? 0 : ENOENT;
    return result;
}

int doStatFlat(dbinfo* main, const char* duname, const char* name, QztlibStat* st)
{
    if (!st || !mainReady(main) || !duname)
        return -1;
    const char* op = "doStatFlat";
    if (!name) {
        if (doAccessFlat(main, duname, nullptr, 0) != 0)
            return -1;
        st->mode = 0x4000;
        st->isDirectory = true;
        return 0;
    }
    sqlite3_stmt* s = mainPrepare(main, DBSLOT_STAT, dbinfo_slot_sql(DBSLOT_STAT), op);
    if (!s)
        return -1;
    if (!bindText(s, 1, duname) || !bindText(s, 2, name)) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(main->db));
        mainRelease(main, DBSLOT_STAT);
        return -1;
    }
    if (sqlite3_step(s) != SQLITE_ROW) {
        mainRelease(main, DBSLOT_STAT);
        errno = ENOENT;
        return -1;
    }
    const int64_t size = sqlite3_column_int64(s, 0);
    const int64_t time = sqlite3_column_int64(s, 1);
    const int flags = sqlite3_column_int(s, 2);
    mainRelease(main, DBSLOT_STAT);
    if (flags & QZTLIB_EXEMPT) {
        int auxid = 0, fileid = -1;
        if (!mainfiles_get(main, duname, name, &auxid, &fileid, nullptr, nullptr, nullptr))
            return -1;
        auxdbinfo* a = auxdbinfo_get(main, auxid, main->generation, 1);
        char* p = a ? exempt_path_of(a, fileid) : nullptr;
        if (!p)
            return -1;
        PlatFileInfo sb;
        int r = plat_stat(p, &sb);
        nopool_free(p);
        if (r != 0)
            return -1;
        st->size = sb.size;
        st->mtime = sb.mtime;
        st->mode = sb.raw_mode;
        st->isDirectory = sb.is_dir;
        return 0;
    }
    st->size = size;
    st->mtime = time;
    st->mode = 0x8000;
    st->isDirectory = false;
    return 0;
}

// --- exempt files --------------------------------------------------------------------------------

char* new_exempt_name(auxdbinfo* a)
{
    if (!auxReady(a))
        return nullptr;
    dstr dir;
    dstrInit(&dir);
    dstrPrintf(&dir, "%s%c%s", a->main->lib.path, '/', "_data");
    if (plat_access(dstrValue(&dir), 4) != 0 && plat_mkdir(dstrValue(&dir), 0777) != 0 && errno != EEXIST) {
        msgReport1933(noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, dstrValue(&dir));
        dstrFree(&dir);
        return nullptr;
    }
    std::string templ = std::string(dstrValue(&dir)) + "/exemptXXXXXX";
    dstrFree(&dir);
    flat_limit_open_files();
    int fd = make_temp_fd(templ.data());
    if (fd < 0)
        return nullptr;
    plat_close(fd);
    return nopool_strdup(templ.c_str() + templ.rfind('/') + 1);
}

int register_exempt_file(FlatFileHandle* h)
{
    if (!h->lib)
        return 0;
    if (h->fileid != -1)
        return 0;
    int id = auxfile_get_fileid(h->aux, h->exemptName);
    if (id < 0)
        return -1;
    h->fileid = id;
    return dbmainfiles_insert_or_replace(mainOf(h), h->aux->auxid, id, h->duname, h->fileName, 0,
                                         h->storedFlags) == 0
               ? 0
               : -1;
}

LibFileHandle* qztlibVOpenDBExemptFile(FlatFileHandle* h, int flags, int kind, int extraCount, va_list extra)
{
    if (!h || !h->exemptName || !h->lib)
        return nullptr;
    dstr dir;
    dstrInit(&dir);
    dstrPrintf(&dir, "%s%c%s", mainOf(h)->lib.path, '/', "_data");
    PlatFileInfo info;
    if (writes(flags) && !(plat_stat(dstrValue(&dir), &info) == 0 && info.is_dir) &&
        plat_mkdir(dstrValue(&dir), 0777) != 0 && errno != EEXIST) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot create directory %s\n", "qztlibVOpenDBExemptFile",
                      dstrValue(&dir));
        dstrFree(&dir);
        return nullptr;
    }
    dstrAppendPrintf(&dir, "%c%s", '/', h->exemptName);
    // The store has checked existence already; the exempt file itself exists by now.
    LibFileHandle* p =
        qztlibVOpenPlainHandle(nullptr, dstrValue(&dir), flags & ~QZTLIB_EXCLUSIVE, kind, extraCount, extra);
    dstrFree(&dir);
    if (!p) {
        h->fd = -1;
        h->stream = nullptr;
        return h;
    }
    h->handleKind = p->handleKind;
    h->fd = p->fd;
    h->stream = p->stream;
    h->openFlags = p->openFlags | (flags & QZTLIB_EXCLUSIVE);
    LibFileOps ops = p->ops;
    ops.close = closeExemptFile;
    h->ops = ops;
    // The plain handle only carried the OS handle over: drop its record.
    nopool_free(p->lib);
    nopool_free(p->name);
    nopool_free(p);
    return h;
}

char* exempt_path_of(auxdbinfo* a, int fileid)
{
    char* name = auxfile_get_exemptname__fileid(a, fileid);
    if (!name || std::strcmp(name, "0") == 0) {
        nopool_free(name);
        return nullptr;
    }
    dstr p;
    dstrInit(&p);
    dstrPrintf(&p, "%s%c%s%c%s", a->main->lib.path, '/', "_data", '/', name);
    nopool_free(name);
    char* out = nopool_strdup(dstrValue(&p));
    dstrFree(&p);
    return out;
}

char* exempt_file_path(const char* path, int flags)
{
    LibFileHandle* h = qztlibFOpenFilePath2(path, flags, QZTLIB_TYPE_FLAT);
    FlatFileHandle* f = flatFileHandle(h);
    char* out = nullptr;
    if (f && f->exempt && f->exemptName) {
        dstr p;
        dstrInit(&p);
        dstrPrintf(&p, "%s%c%s%c%s", mainOf(f)->lib.path, '/', "_data", '/', f->exemptName);
        out = nopool_strdup(dstrValue(&p));
        dstrFree(&p);
    }
    if (h)
        qztlibFClose(h);
    return out;
}

// --- shared steps ---------------------------------------------------------------------------------

int qztlibCloseDBHandle(LibFileHandle* hh)
{
    FlatFileHandle* h = flatFileHandle(hh);
    if (!h)
        return 0;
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
    FlatFileHandle* h = flatFileHandle(hh);
    if (!h || !h->user)
        return 1;
    return static_cast<uint64_t>(tellDBFile(hh)) >= h->user->known ? 1 : 0;
}

bool file_is_gzip(LibFileHandle* h)
{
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
    std::string text(reinterpret_cast<const char*>(u->begin), static_cast<size_t>(u->end - u->begin));
    // Ten conversions at most: the format is cut before an eleventh.
    std::string fmt;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p == '%') {
            if (p[1] == '%') {
                fmt += "%%";
                ++p;
                continue;
            }
            if (p[1] != '*' && ++conversions > 10)
                break;
        }
        fmt += *p;
    }
    return std::vsscanf(text.c_str(), fmt.c_str(), args);
}

// --- the flat branch of the file-access layer ---------------------------------------------------

namespace {

LibFileHandle* openWithExtras(const char* path, int flags, int extraCount, ...)
{
    va_list extra;
    va_start(extra, extraCount);
    LibFileHandle* h = flatOpenPath(path, flags, extraCount, extra);
    va_end(extra);
    return h;
}

LibFileHandle* openPlainly(const char* path, int flags) { return openWithExtras(path, flags, 0); }

}  // namespace

QztlibFlatOps qztlibDefaultFlatOps()
{
    QztlibFlatOps ops{};
    ops.open = openPlainly;
    ops.access = flatAccessPath;
    ops.stat = flatStatPath;
    ops.remove = flatRemovePath;
    ops.modifyTime = flatModifyTimePath;
    ops.touch = flatTouchPath;
    ops.size = flatSizePath;
    ops.deleteUnit = flatDeleteUnit;
    ops.renameUnit = flatRenameUnit;
    ops.vopen = flatOpenPath;
    ops.openIn = flatOpenIn;
    return ops;
}

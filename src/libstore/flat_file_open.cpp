// Flat library open, access and stat: new handles on files of the library database, exempt
// files beside it, and the aux store a new file goes to.
#include "libstore/flat_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/aux_reservation.h"
#include "base/nopool.h"
#include "base/temp_file.h"
#include "libstore/flat_file_internal.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

using namespace flat_file_detail;

namespace {

MsgOrigin noOrigin()
{
    // With an origin of kind MSG_ORIGIN_NONE the messages reported here carry no source position.
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

bool bindText(sqlite3_stmt* s, int i, const char* text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller may free its string
    // before the statement runs. A null text is bound as an empty string, not as SQL NULL, because
    // SQL equality does not match NULL.
    return sqlite3_bind_text(s, i, text ? text : "", -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

lobuf* newLobuf(int64_t pageSize, int64_t block)
{
    auto* b = static_cast<lobuf*>(nopool_malloc(sizeof(lobuf)));
    b->begin = static_cast<unsigned char*>(nopool_malloc(static_cast<size_t>(pageSize)));
    // The buffer starts empty, with end and pos at begin; cap marks the end of the page-sized
    // area. freeFlatHandle releases both allocations along with the handle.
    b->end = b->pos = b->begin;
    b->cap = b->begin + pageSize;
    b->capacity = pageSize;
    b->block = block;
    b->known = 0;
    return b;
}

FlatFileHandle* newFlatHandle(dbinfo* main, const char* path, const char* duname, const char* name, int flags,
                              bool exempt)
{
    auto* h = static_cast<FlatFileHandle*>(nopool_malloc(sizeof(FlatFileHandle)));
    // Zeroing leaves aux, the buffers, zs, stream and exemptName null, so freeFlatHandle can be
    // called on a handle whose open stopped halfway.
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->magic = kFlatMagic;
    h->name = nopool_strdup(path ? path : "");
    h->fileKind = qztlibFileKind(path);
    h->openFlags = flags;
    // mainOf casts this pointer back to the dbinfo, which works because lib is the record's first
    // member.
    h->lib = &main->lib;
    h->fd = -1;
    h->ownsHandle = true;
    h->exempt = exempt;
    h->fileName = nopool_strdup(name ? name : "");
    h->duname = nopool_strdup(duname ? duname : "");
    // -1 marks a file without an id yet. The zero left by memset would not do, as
    // register_exempt_file takes a value other than -1 to mean that the file is already
    // registered.
    h->fileid = -1;
    return h;
}

// --- the aux store of a new file -------------------------------------------------------------

auxdbinfo* newFileStore(dbinfo* main, const char* op, const char* path)
{
    // A reserved id comes first, so a process that was given one puts its new files there and
    // never reaches the deferred check or reserves an id of its own.
    if (main->reservation)
        return auxdbinfo_get(main, main->reservation->auxid, main->generation, 0);
    if (main->deferred) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot obtain auxid to open %s\n", op, path);
        return nullptr;
    }
    // The process's own id is reserved at the first new file and kept in the record, so later new
    // files share one aux store. A failed reservation leaves -1 in place, and the next open tries
    // again.
    if (main->ownAuxId == -1) {
        int own = reserve_next_auxid(main, 0);
        if (own < 0)
            return nullptr;
        main->ownAuxId = own;
    }
    return auxdbinfo_get(main, main->ownAuxId, main->generation, 0);
}

}  // namespace

// --- open ----------------------------------------------------------------------------------

LibFileHandle* doVOpenFlatFile(dbinfo* main, const char* path, const char* duname, const char* name,
                               int flags, int extraCount, va_list extra)
{
    // The open goes in three steps: look up the stored row and refuse what the flags rule out,
    // find the aux store, then set up the buffers for one of four cases, namely exempt, append,
    // read or new. Failures after the handle is made must free it with freeFlatHandle.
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
        // A stored exempt file stays exempt whatever the caller passes, also when it is written
        // anew, since the flag is added before the handle and its storedFlags are set.
        if (stored & QZTLIB_EXEMPT)
            flags |= QZTLIB_EXEMPT;
        if (flags & QZTLIB_EXCLUSIVE) {
            errno = EEXIST;
            return nullptr;
        }
        // An append cannot continue a compressed stream, so it is refused here for a stored
        // compressed file, and further down when the caller asks for compression on a file that is
        // not exempt.
        if ((flags & QZTLIB_APPEND) && !(flags & QZTLIB_WRITE) && (stored & QZTLIB_COMPRESSED))
            return nullptr;
    } else if (!write) {
        if (!(flags & QZTLIB_QUIET)) {
            // The report prints errno, so it must be set first. It is set again afterwards so that
            // the caller sees ENOENT whatever the reporting did to it.
            errno = ENOENT;
            msgReport7(noOrigin(), MSG_F_ERROR | MSG_F_ERRNO, "", path, "read");
        }
        errno = ENOENT;
        return nullptr;
    }
    // QZTLIB_WRITE wins over QZTLIB_APPEND: with both flags on a stored file, anew is true and
    // append false, and the old contents are replaced.
    const bool anew = exists && (flags & QZTLIB_WRITE);
    const bool append = exists && !anew && (flags & QZTLIB_APPEND);
    const bool exempt = (flags & QZTLIB_EXEMPT) != 0;
    FlatFileHandle* h = newFlatHandle(main, path, duname, name, flags, exempt);
    auxdbinfo* a = nullptr;
    if (exists) {
        if (anew) {
            // The old row goes and h->fileid stays -1, so the file is registered again as a new
            // one. For reading and appending, the stored id is kept instead.
            dbmainfiles_delete_auxid_fileid(main, auxid, fileid);
        } else {
            h->fileid = fileid;
        }
        // The store is the one named by the file's row, opened read-only for a reader. A writer
        // may still get a read-only record, which the next test catches.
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
            // A file written anew may move to another store, because its row in the main database
            // was just deleted and the new one will name the new aux id. Its old blocks are left
            // in the store that cannot be written.
            a = newFileStore(main, op, path);
        } else if (anew && a) {
            // The store is writable and will be used again, so the old contents are removed before
            // new ones arrive.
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
            // The first extra argument of an exempt open is the handle kind. Taking it here moves
            // the list on and lowers the count, so the open below sees just the arguments that
            // follow.
            kind = va_arg(extra, int);
            --extraCount;
        }
        if (kind == QZTLIB_STDIO && (flags & QZTLIB_COMPRESSED))
            kind = QZTLIB_GZIP;
        // A name of "0" counts as no name, as in exempt_path_of. A file written anew does not look
        // up its old name and gets a fresh one.
        char* exemptName = existing ? auxfile_get_exemptname__fileid(a, fileid) : nullptr;
        if (exemptName && std::strcmp(exemptName, "0") == 0) {
            nopool_free(exemptName);
            exemptName = nullptr;
        }
        bool madeName = false;
        // madeName records that new_exempt_name has just created an empty file on disk, which must
        // be removed if the open fails. An existing file must never be removed that way.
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
        // A non-null result is not enough: qztlibVOpenDBExemptFile also returns the handle when
        // the plain open failed, then with fd -1 and no stream.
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
    // A writer starts at block 0. A reader starts at -1, before the first block, so that loading
    // block + 1 below fetches block 0.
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
            // This is the block holding the last byte. With P = 4096, size 100 gives block 0, size
            // 8192 gives 2 - 1 = 1, the full last block, and size 8193 gives block 2. Without the
            // correction, 8192 would ask for a block that is not stored.
            int64_t k = size / P - (size % P == 0 ? 1 : 0);
            if (!loadDBFileBlock(h, k)) {
                qztlib_report("%s(): INTERNAL ERROR: page load failed for file %s\n", op, path);
                freeFlatHandle(h);
                return nullptr;
            }
            // The position moves behind the loaded bytes, so appended data follows them instead of
            // overwriting them.
            h->user->pos = h->user->end;
        } else {
            h->user->block = 0;
        }
        h->stamp = stamp;
        return h;
    }
    // Only readers get here: QZTLIB_WRITE on a stored file made it anew, and QZTLIB_APPEND
    // returned above.
    if (existing) {
        h->storedFlags = stored;
        // Decompression needs both the stored flag and the caller's. Without the caller's flag, a
        // compressed file is read as the bytes that are stored. When decompressing, blk holds the
        // stored bytes and user the inflated ones; otherwise both are the same buffer.
        if ((stored & QZTLIB_COMPRESSED) && (flags & QZTLIB_COMPRESSED)) {
            auto* zs = static_cast<z_stream*>(nopool_malloc(sizeof(z_stream)));
            std::memset(zs, 0, sizeof *zs);
            // In zlib, 31 is the largest window, 15, plus 16 for a gzip header and trailer. It
            // must match the value given to deflateInit2 below.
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
            // The inflate state is ended here, before the handle that refers to it goes.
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
        // Level 3 favours speed over size. The caller's bytes gather in user, and blk takes the
        // deflated output.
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

// The extra arguments matter to exempt files alone: the first is an int, the handle kind, and
// extraCount must tell how many follow.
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
    // Unit and file checks have separate cached statements, as the unit's takes one parameter and
    // the file's two.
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
    // One row is enough to prove existence. Errors while stepping count as not found.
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
        // For a unit, just mode and isDirectory are set; size and mtime keep what the caller had
        // in them.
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
    // The columns must be read before mainRelease, which resets the statement and so ends the row.
    const int64_t size = sqlite3_column_int64(s, 0);
    const int64_t time = sqlite3_column_int64(s, 1);
    const int flags = sqlite3_column_int(s, 2);
    mainRelease(main, DBSLOT_STAT);
    // The bytes of an exempt file lie on disk outside the database, so its size and time come from
    // the file itself. The second lookup supplies the aux and file ids that lead to its name.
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
    // EEXIST is accepted because another process may create the directory between the check and
    // the mkdir.
    if (plat_access(dstrValue(&dir), 4) != 0 && plat_mkdir(dstrValue(&dir), 0777) != 0 && errno != EEXIST) {
        msgReport1933(noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, dstrValue(&dir));
        dstrFree(&dir);
        return nullptr;
    }
    std::string templ = std::string(dstrValue(&dir)) + "/exemptXXXXXX";
    dstrFree(&dir);
    flat_limit_open_files();
    // The call fills in the X's in templ and creates the file. The empty file stays after the
    // close and keeps the name taken until the real open.
    int fd = make_temp_fd(templ.data());
    if (fd < 0)
        return nullptr;
    plat_close(fd);
    // Just the part after the last slash is kept, for example exemptAb12Cd. Paths are rebuilt from
    // the library's current directory when needed.
    return nopool_strdup(templ.c_str() + templ.rfind('/') + 1);
}

int register_exempt_file(FlatFileHandle* h)
{
    if (!h->lib)
        return 0;
    // A stored file opened again already has its id and row, so closing it registers nothing.
    if (h->fileid != -1)
        return 0;
    // The aux store must give the id first, since the row in the main database refers to it.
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
    // The handle is returned even so, with no descriptor or stream; callers must test those fields
    // as well as the pointer.
    if (!p) {
        h->fd = -1;
        h->stream = nullptr;
        return h;
    }
    h->handleKind = p->handleKind;
    h->fd = p->fd;
    h->stream = p->stream;
    // QZTLIB_EXCLUSIVE was held back from the plain open, because new_exempt_name had already
    // created the file. It is put back here so the handle shows the caller's flags.
    h->openFlags = p->openFlags | (flags & QZTLIB_EXCLUSIVE);
    LibFileOps ops = p->ops;
    // The plain operations work on the descriptor or stream just taken over, but the close must
    // also register the file and free this larger handle.
    ops.close = closeExemptFile;
    h->ops = ops;
    // The plain handle only carried the OS handle over: drop its record.
    nopool_free(p->lib);
    nopool_free(p->name);
    nopool_free(p);
    return h;
}

// The caller owns the returned path and frees it with nopool_free. Null means that the file has no
// exempt name.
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
    // The name is found by really opening the file, so flags that write have their usual effects
    // on it. The path is copied out before the close, which frees the handle and its name.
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

// Flat library file deletion and the flat branch of the path operations.
#include "libstore/flat_ops.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/flat_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_access.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

namespace {

// Slot of the aux store's statement array that holds the SELECT of clear_blocks. The prepare and
// both releases there must name the same slot.
constexpr int AUXSLOT_CLEAR_BLOCKS = 21;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// True only when the record can be used at once: NULL fails without being read, an open record
// passes untouched, and a closed one passes only if its reopen succeeds.
bool mainReady(dbinfo* m) { return m && (!m->closed || dbinfo_reopen(m)); }

bool auxReady(auxdbinfo* a) { return a && (!a->closed || auxdbinfo_reopen(a)); }

// The parts of a path in a flat library and its database record.
struct FlatPath {
    // The three strings belong to this struct and are freed by the destructor, which is why
    // copying is deleted: a copy would free them a second time.
    char* library = nullptr;
    char* unit = nullptr;
    char* rest = nullptr;
    // Not freed or closed by the destructor, so a record stays open after the FlatPath that opened
    // it is gone.
    dbinfo* m = nullptr;
    FlatPath() = default;
    FlatPath(const FlatPath&) = delete;
    FlatPath& operator=(const FlatPath&) = delete;
    ~FlatPath()
    {
        nopool_free(library);
        nopool_free(unit);
        nopool_free(rest);
    }
    // Splits the path; mode of flat_subdir_path (0 by existence, 1 the unit's, 2 the
    // library's). False when the path lies in no library.
    bool split(const char* path) { return path && qztlibParsePath(path, &library, &unit, &rest) == 1; }
    // Needs a successful split() first, since the database location is built from library and
    // unit. The result is also kept in the struct, so callers test the return value and then go on
    // with the stored record.
    dbinfo* open(int readOnly, int mode)
    {
        int joined = 0;
        char* flat = flat_subdir_path(library, unit, &joined, mode);
        m = dbinfo_open(flat, library, readOnly);
        nopool_free(flat);
        return m;
    }
};

// Chooses the mode for FlatPath::open. Without QZTLIB_DB_BY_FLAGS it is 0; with it, QZTLIB_UNIT_DB
// and a unit such as "work" give 1, while a NULL or empty unit, or a missing QZTLIB_UNIT_DB, gives
// 2.
int dbModeOfFlags(int flags, const char* unit)
{
    if (!(flags & QZTLIB_DB_BY_FLAGS))
        return 0;
    return (flags & QZTLIB_UNIT_DB) && unit && *unit ? 1 : 2;
}

// Words for the open error message. Append counts as writing, so append together with read gives
// "read/write".
const char* openModeWord(int flags)
{
    const bool w = flags & (QZTLIB_WRITE | QZTLIB_APPEND);
    const bool r = flags & QZTLIB_READ;
    if (w && r)
        return "read/write";
    if (w)
        return "write";
    if (r)
        return "read";
    return "none";
}

// One mainfiles column pair of (duname, name) through a main slot: 1 with the row, 0
// without, -1 on a database failure.
int selectRow(dbinfo* m, int slot, const char* op, const char* duname, const char* name, int64_t* first,
              int* flags)
{
    sqlite3_stmt* s = db_prepare_cached(m->db, &m->stmt[slot], dbinfo_slot_sql(slot));
    if (!s) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(m->db));
        return -1;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the statement does not
    // depend on how long the caller's strings live.
    if (sqlite3_bind_text(s, 1, duname, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(m->db));
        sqlite3_reset(s);
        dbinfo_release_stmt(m, &m->stmt[slot]);
        return -1;
    }
    int found = 0;
    if (sqlite3_step(s) == SQLITE_ROW) {
        found = 1;
        const int columns = sqlite3_column_count(s);
        // A one-column statement carries the flags alone; first then keeps the value the caller
        // gave it. With two columns the value comes first and the flags second.
        if (columns == 1) {
            *flags = sqlite3_column_int(s, 0);
        } else {
            *first = sqlite3_column_int64(s, 0);
            *flags = sqlite3_column_int(s, 1);
        }
    }
    // The columns were copied out above, because they are no longer valid once the statement is
    // reset.
    sqlite3_reset(s);
    dbinfo_release_stmt(m, &m->stmt[slot]);
    return found;
}

// The ordinary file of an exempt flat file (nopool_free), or NULL.
char* exemptOf(dbinfo* m, const char* duname, const char* name)
{
    int auxid = 0, fileid = -1;
    if (!mainfiles_get(m, duname, name, &auxid, &fileid, nullptr, nullptr, nullptr))
        return nullptr;
    auxdbinfo* a = auxdbinfo_get(m, auxid, m->generation, 1);
    return a ? exempt_path_of(a, fileid) : nullptr;
}

// Removes a file whose row has been read, working from the bytes outward: the stored bytes or the
// ordinary file, then the aux rows, then the mainfiles row. Only the last step and a failure to
// get the aux store decide the result. With both names given the mainfiles row goes by name,
// otherwise by the id pair.
int deleteFound(dbinfo* main, int auxid, int fileid, int flags, const char* duname, const char* name)
{
    auxdbinfo* a = auxdbinfo_get(main, auxid, main->generation, 0);
    if (!a)
        return -1;
    // An exempt file has its content in an ordinary file, so that file is unlinked and no blocks
    // are zeroed below.
    if (flags & QZTLIB_EXEMPT) {
        if (char* p = exempt_path_of(a, fileid)) {
            plat_unlink(p);
            nopool_free(p);
        }
    }
    if (!a->readOnly) {
        // Zeroing must come before auxfile_delete_fileid: that call drops the block rows from
        // which clear_blocks learns where the bytes lie.
        if (!(flags & QZTLIB_EXEMPT))
            clear_blocks(main, a, fileid, main->pageSize);
        auxfile_delete_fileid(main, a, fileid);
    }
    if (duname && name)
        return dbmainfiles_delete_duname_name(main, duname, name);
    return dbmainfiles_delete_auxid_fileid(main, auxid, fileid);
}

}  // namespace

// --- deletion ----------------------------------------------------------------------------------

int dbfile_delete_duname_name(dbinfo* main, const char* duname, const char* name)
{
    // NULL names return -1 here with errno left alone; ENOENT is set only after the lookup has
    // found no row.
    if (!mainReady(main) || !duname || !name)
        return -1;
    int auxid = 0, fileid = -1, flags = 0;
    if (!mainfiles_get(main, duname, name, &auxid, &fileid, nullptr, nullptr, &flags)) {
        errno = ENOENT;
        return -1;
    }
    return deleteFound(main, auxid, fileid, flags, duname, name);
}

int dbfile_delete_auxid_fileid(dbinfo* main, int auxid, int fileid)
{
    if (!mainReady(main))
        return -1;
    int flags = 0;
    if (!mainfiles_get2(main, auxid, fileid, nullptr, nullptr, nullptr, nullptr, &flags)) {
        errno = ENOENT;
        return -1;
    }
    return deleteFound(main, auxid, fileid, flags, nullptr, nullptr);
}

// Turns the name into its id pair and hands over to the deletion by ids, so the mainfiles row is
// dropped by auxid and fileid, not by name as in dbfile_delete_duname_name. NULL names fail in the
// lookup and end as ENOENT.
int dbfile_delete(dbinfo* main, const char* duname, const char* name)
{
    if (!mainReady(main))
        return -1;
    int auxid = 0, fileid = -1;
    if (!mainfiles_get(main, duname, name, &auxid, &fileid, nullptr, nullptr, nullptr)) {
        errno = ENOENT;
        return -1;
    }
    return dbfile_delete_auxid_fileid(main, auxid, fileid);
}

int clear_blocks(dbinfo*, auxdbinfo* a, int fileid, int P)
{
    // A page size of zero or less would leave no usable zero buffer and no upper bound for the row
    // sizes checked below.
    if (!auxReady(a) || P <= 0)
        return 0;
    const bool page = flat_is_page_format(a->main) != 0;
    const char* op = "clear_blocks";
    const char* sql = page ? "SELECT seq,pageid,size FROM auxpage WHERE fileid=?;"
                           : "SELECT seq,offset,size FROM auxblock WHERE fileid=?;";
    sqlite3_stmt* s = db_prepare_cached(a->db, &a->stmt[AUXSLOT_CLEAR_BLOCKS], sql);
    if (!s) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(a->db));
        return 0;
    }
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(a->db));
        sqlite3_reset(s);
        auxdbinfo_release_stmt(a, &a->stmt[AUXSLOT_CLEAR_BLOCKS]);
        return 0;
    }
    // The rows are read first: the writes below must not run under a live statement
    // that another call on this store could reset.
    struct Row {
        // A page number in page format and in block rows of size 0; a byte offset in the tail file
        // for block rows with a size.
        int64_t where;
        int64_t size;
    };
    std::vector<Row> rows;
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    sqlite3_reset(s);
    auxdbinfo_release_stmt(a, &a->stmt[AUXSLOT_CLEAR_BLOCKS]);
    // One page of zeros is enough for every write, since rows with a size above P never reach one.
    std::vector<unsigned char> zeros(static_cast<size_t>(P), 0);
    int last = 0;
    for (const Row& r : rows) {
        if (page) {
            // A row outside one page is not trusted with a write.
            if (r.where < 1 || r.where > INT32_MAX || r.size < 0 || r.size > P)
                continue;
            // Size 0 stands for a full page: with P = 4096, a row of size 0 clears 4096 bytes and
            // a row of size 100 clears 100. The range check above makes both casts to int
            // lossless.
            last = write_page0_1(zeros.data(), r.size == 0 ? P : static_cast<int>(r.size),
                                 static_cast<int>(r.where), a->pageFd, &a->pagePosition, P);
        } else if (r.size == 0) {
            // In block format size 0 marks a full page, so the position is a page number, which
            // starts at 1 and must fit an int. A bad row ends the walk with 0, whereas the page
            // format passes over it.
            if (r.where < 1 || r.where > INT32_MAX) {
                last = 0;
                break;
            }
            last = write_page(zeros.data(), static_cast<int>(r.where), a->pageFd, &a->pagePosition, P);
            if (!last)
                break;
        } else {
            // Size 0 was handled above, so this rejects negative sizes and those above a page.
            // Offset 0 is allowed because this is a byte position, not a page number.
            if (r.size < 1 || r.size > P || r.where < 0) {
                last = 0;
                break;
            }
            last = write_tail(zeros.data(), r.where, static_cast<int>(r.size), a->tailFd, &a->tailPosition);
            if (!last)
                break;
        }
    }
    return last;
}

// Turns the 0 or -1 of the deletion calls into 1 or 0. A read-only store is refused here, although
// the calls below would count its rows instead of deleting them.
int auxblock_delete_by_range(dbinfo* main, auxdbinfo* a, int fileid, int kind, int m, int n)
{
    if (!auxReady(a) || a->readOnly)
        return 0;
    int r = -1;
    switch (kind) {
    case 0: r = auxblock_delete_fileid(main, a, fileid); break;
    case 1: r = auxblock_delete_fileid_seq(main, a, fileid, m); break;
    case 2:
        if (m == -1 && n == -1)
            return 0;
        // Both bounds are inclusive. For example m = 3, n = 5 removes seq 3, 4 and 5; m = 3, n =
        // -1 removes 3 and up; m = -1, n = 5 removes everything up to 5.
        if (m == -1)
            r = auxblock_delete_fileid_seq_le(main, a, fileid, n);
        else if (n == -1)
            r = auxblock_delete_fileid_seq_ge(main, a, fileid, m);
        else
            r = auxblock_delete_fileid_seq_ge_seq_le(main, a, fileid, m, n);
        break;
    default: return 0;
    }
    return r == 0 ? 1 : 0;
}

// --- path operations -----------------------------------------------------------------------------

LibFileHandle* flatOpenPath(const char* path, int flags, int extraCount, va_list extra)
{
    FlatPath p;
    if (!p.split(path))
        return nullptr;
    // Append changes the file as much as write does, so either flag asks for a writable record.
    const int readOnly = (flags & (QZTLIB_WRITE | QZTLIB_APPEND)) ? 0 : 1;
    if (!p.open(readOnly, dbModeOfFlags(flags, p.unit))) {
        if (!(flags & QZTLIB_QUIET)) {
            errno = ENOENT;
            msgReport7(noOrigin(), MSG_F_ERROR | MSG_F_ERRNO, "", path, openModeWord(flags));
        }
        // Set a second time because the report in between may have changed errno, and the caller
        // should see ENOENT.
        errno = ENOENT;
        return nullptr;
    }
    // A path that stops at the library or at a unit names a directory, not a file that could be
    // opened.
    if (!p.unit || !p.rest) {
        errno = EISDIR;
        return nullptr;
    }
    return doVOpenFlatFile(p.m, path, p.unit, p.rest, flags, extraCount, extra);
}

LibFileHandle* flatOpenIn(qztlibinfo* lib, const char* path, const char* unit, const char* file, int flags,
                          int extraCount, va_list extra)
{
    dbinfo* m = qztlibFlatRecord(lib);
    if (!m)
        return nullptr;
    // A read-only record asked for a write is reopened writable in place.
    if ((flags & (QZTLIB_WRITE | QZTLIB_APPEND)) && m->deferred && !m->reservation)
        m = dbinfo_revalidate(m, 0);
    return doVOpenFlatFile(m, path, unit, file, flags, extraCount, extra);
}

int flatAccessPath(const char* path, int mode)
{
    // Cleared first so that an errno left by an earlier call is not taken for a result of this
    // one.
    errno = 0;
    FlatPath p;
    if (!p.split(path))
        return -1;
    if (!p.unit) {
        // The library directory itself.
        return plat_access(path, mode) == 0 ? 0 : -1;
    }
    if (!p.open(1, 0)) {
        errno = ENOENT;
        return -1;
    }
    return doAccessFlat(p.m, p.unit, p.rest, mode);
}

int flatStatPath(const char* path, QztlibStat* st)
{
    FlatPath p;
    if (!p.split(path))
        return -1;
    // The library directory has no row in any database, so the file system answers for it. On
    // failure st is left untouched.
    if (!p.unit) {
        PlatFileInfo sb;
        if (plat_stat(path, &sb) != 0)
            return -1;
        st->size = sb.size;
        st->mtime = sb.mtime;
        st->mode = sb.raw_mode;
        st->isDirectory = sb.is_dir;
        return 0;
    }
    if (!p.open(1, 0)) {
        errno = ENOENT;
        return -1;
    }
    return doStatFlat(p.m, p.unit, p.rest, st);
}

int flatRemovePath(const char* path, int)
{
    FlatPath p;
    // Only single files are removed here; a path to a library or a whole unit ends as ENOENT.
    // Units go through flatDeleteUnit.
    if (!p.split(path) || !p.unit || !p.rest) {
        errno = ENOENT;
        return -1;
    }
    if (!p.open(0, 0))
        return -1;
    return dbfile_delete(p.m, p.unit, p.rest);
}

// Returns 0 for every failure, be it a bad path, a database that does not open, a missing row or a
// database error, so callers cannot tell these apart.
int64_t flatModifyTimePath(const char* path)
{
    FlatPath p;
    if (!p.split(path) || !p.unit || !p.rest || !p.open(1, 0))
        return 0;
    int64_t time = 0;
    int flags = 0;
    if (selectRow(p.m, DBSLOT_MODIFY_TIME, "qztlibGetModifyTime2", p.unit, p.rest, &time, &flags) != 1)
        return 0;
    // For an exempt file the time in the row is ignored and the ordinary file is asked, since
    // flatTouchPath changes the time there and not in the row.
    if (flags & QZTLIB_EXEMPT) {
        char* file = exemptOf(p.m, p.unit, p.rest);
        PlatFileInfo sb;
        int64_t t = file && plat_stat(file, &sb) == 0 ? sb.mtime : 0;
        nopool_free(file);
        return t;
    }
    return time;
}

int flatTouchPath(const char* path)
{
    FlatPath p;
    if (!p.split(path) || !p.unit || !p.rest || !p.open(0, 0))
        return -1;
    int64_t unused = 0;
    int flags = 0;
    if (selectRow(p.m, DBSLOT_TOUCH_FLAGS, "qztlibModifyTime2", p.unit, p.rest, &unused, &flags) != 1)
        return -1;
    // The flags decide where the time is kept: an exempt file is touched on disk, any other has
    // its mainfiles row updated.
    if (flags & QZTLIB_EXEMPT) {
        char* file = exemptOf(p.m, p.unit, p.rest);
        int r = file && plat_touch(file) == 0 ? 0 : -1;
        nopool_free(file);
        return r;
    }
    return dbmainfiles_update_time(p.m, p.unit, p.rest);
}

int64_t flatSizePath(const char* path)
{
    FlatPath p;
    if (!p.split(path) || !p.unit || !p.rest || !p.open(1, 0))
        return 0;
    int64_t size = 0;
    int flags = 0;
    int found = selectRow(p.m, DBSLOT_FILE_SIZE, "qztlibGetFileSize2", p.unit, p.rest, &size, &flags);
    // Only a failed query gives -1. A bad path, an unopenable database and a missing row give 0,
    // the same as an empty file.
    if (found < 0)
        return -1;
    if (found == 0)
        return 0;
    if (flags & QZTLIB_EXEMPT) {
        char* file = exemptOf(p.m, p.unit, p.rest);
        PlatFileInfo sb;
        int64_t s = file && plat_stat(file, &sb) == 0 ? sb.size : 0;
        nopool_free(file);
        return s;
    }
    return size;
}

int flatDeleteUnit(const char* unitPath)
{
    FlatPath p;
    if (!p.split(unitPath) || !p.unit)
        return -1;
    if (flat_db_exists(p.library, p.unit)) {
        // The unit keeps its own database: close it and delete the directory tree.
        dstr dir;
        dstrInit(&dir);
        dstrPrintf(&dir, "%s%c%s", p.library, '/', p.unit);
        // A cached record of this database is closed before its files are deleted, so that no open
        // connection is left on them.
        if (dbinfo* own = dbinfo_cache_find(dstrValue(&dir), nullptr))
            dbinfo_close(own);
        dir_delete_tree(dstrValue(&dir), 1, 0, nullptr);
        // Success is judged by whether the directory is gone, not by what the tree deletion
        // returned.
        int r = plat_access(dstrValue(&dir), 0) != 0 ? 0 : -1;
        dstrFree(&dir);
        return r;
    }
    // Without its own database the unit is only a set of rows in the library's database, hence
    // mode 2.
    if (!p.open(0, 2))
        return -1;
    return dbmainfiles_delete_duname(p.m, p.unit);
}

int flatRenameUnit(const char* oldPath, const char* newPath)
{
    FlatPath from;
    FlatPath to;
    // Shared exit for each failing step: one warning with both paths, NULL shown as an empty
    // string, then -1.
    auto fail = [&]() {
        msgReport41(noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, "", oldPath ? oldPath : "",
                    newPath ? newPath : "");
        return -1;
    };
    if (!from.split(oldPath) || !from.unit || !to.split(newPath) || !to.unit)
        return fail();
    const bool own = flat_db_exists(from.library, from.unit) != 0;
    // Whatever the new name holds goes first.
    if (flat_db_exists(to.library, to.unit) || doAccessFlat(to.open(0, 2), to.unit, nullptr, 0) == 0)
        flatDeleteUnit(newPath);
    if (!from.open(0, own ? 1 : 2))
        return fail();
    // The rows carry the unit name themselves, so they are renamed even when the unit has its own
    // database and its directory is moved afterwards.
    if (dbmainfiles_update_duname(from.m, to.unit, from.unit) != 0)
        return fail();
    if (own) {
        dstr a, b;
        dstrInit(&a);
        dstrInit(&b);
        dstrPrintf(&a, "%s%c%s", from.library, '/', from.unit);
        dstrPrintf(&b, "%s%c%s", to.library, '/', to.unit);
        // The record must be closed before its directory moves, or the connection would stay on
        // files under the old path. It is not used after this.
        dbinfo_close(from.m);
        int r = plat_rename(dstrValue(&a), dstrValue(&b));
        dstrFree(&a);
        dstrFree(&b);
        if (r != 0)
            return fail();
    }
    return 0;
}

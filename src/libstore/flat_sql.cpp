// Flat library database operations: one call per statement on the main database and
// the aux stores, meta counters, aux id reservation and block deletion.
#include "libstore/flat_sql.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/aux_reservation.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

namespace {

// A statement of the main record ready for binding, or NULL after the prepare message.
// Closed records are reopened first.
sqlite3_stmt* mainStmt(dbinfo* m, int slot, const char* op, bool withSql = false)
{
    // The reopen has to come first because it is the connection that the prepare and every later
    // bind work on.
    if (!m || (m->closed && !dbinfo_reopen(m)))
        return nullptr;
    sqlite3_stmt* s = db_prepare_cached(m->db, &m->stmt[slot], dbinfo_slot_sql(slot));
    if (!s) {
        if (withSql)
            qztlib_report("%s(): DATABASE ERROR (prepare): %s: %s\n", op, dbinfo_slot_sql(slot),
                          sqlite3_errmsg(m->db));
        else
            qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(m->db));
    }
    return s;
}

bool bindText(sqlite3_stmt* s, int i, const char* text)
{
    return sqlite3_bind_text(s, i, text, -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

// The message is read from the connection, so this has to run right after the failed bind, before
// another call replaces the error text.
bool bindFailed(sqlite3* db, const char* op)
{
    qztlib_report("%s(): DATABASE ERROR (bind): %s\n", op, sqlite3_errmsg(db));
    return false;
}

// One step of a write; finalised afterwards where the background rules say so.
int stepWrite(dbinfo* m, int slot)
{
    // The result code is saved before the release, which may finalise the statement. These
    // statements return no rows, so SQLITE_DONE is the one successful outcome.
    int rc = sqlite3_step(m->stmt[slot]);
    dbinfo_release_stmt(m, &m->stmt[slot]);
    return rc == SQLITE_DONE ? 0 : -1;
}

// The deferred line of a mainfiles writer on a read-only main record.
struct Param {
    // 0 binds as a 32-bit integer, 1 as a 64-bit integer, 2 as text. bindParams and the deferred
    // command both go by these numbers.
    int type;
    int64_t value;
    // Borrowed from the caller and not copied, so it must stay valid until the writer returns.
    // NULL for the numeric types.
    const char* text;
};

// Splits the list into three parallel arrays, where entry n of each belongs to parameter n. The
// arrays hold eight entries and the loop does not check this, so a list must not be longer; the
// longest passed in here has six.
int deferLine(dbinfo* m, const char* op, const char* message, int slot, std::initializer_list<Param> ps)
{
    int types[8];
    int64_t ints[8];
    const char* texts[8];
    int n = 0;
    for (const Param& p : ps) {
        types[n] = p.type;
        ints[n] = p.value;
        texts[n] = p.text;
        ++n;
    }
    return flat_defer_command(m, op, message, slot, n, types, ints, texts);
}

const char kNoCommandFile[] = "Cannot write to deferred command file";
const char kNoSqlFile[] = "Cannot write to SQL command file";

Param T(const char* text) { return Param{2, 0, text}; }

Param I(int64_t v) { return Param{0, v, nullptr}; }

Param L(int64_t v) { return Param{1, v, nullptr}; }

// A writer of mainfiles: deferred on a read-only record, else bound and stepped.
template <typename BindFn>
int mainWriter(dbinfo* m, int slot, const char* op, const char* deferMessage, std::initializer_list<Param> ps,
               BindFn bind)
{
    if (!m || (m->closed && !dbinfo_reopen(m)))
        return -1;
    // A deferred record is not written to. The slot and its parameters are handed on as a command,
    // so a reader of this database does not see the change when the call returns.
    if (m->deferred)
        return deferLine(m, op, deferMessage, slot, ps);
    sqlite3_stmt* s = mainStmt(m, slot, op);
    if (!s)
        return -1;
    if (!bind(s)) {
        bindFailed(m->db, op);
        return -1;
    }
    return stepWrite(m, slot);
}

// SQLite numbers parameters from 1, so the list must follow the order of the question marks in the
// slot's SQL. A list {L(size), I(flags), I(auxid), I(fileid)} fills parameters 1 to 4 in that
// order.
bool bindParams(sqlite3_stmt* s, std::initializer_list<Param> ps)
{
    int i = 1;
    for (const Param& p : ps) {
        int rc = SQLITE_OK;
        // The cast loses nothing, because the values wrapped by I() in this code come from int
        // arguments.
        if (p.type == 0)
            rc = sqlite3_bind_int(s, i, static_cast<int>(p.value));
        else if (p.type == 1)
            rc = sqlite3_bind_int64(s, i, p.value);
        else
            rc = sqlite3_bind_text(s, i, p.text, -1, SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            return false;
        ++i;
    }
    return true;
}

// The same list serves both routes: it is stored when the record is deferred and bound when it is
// not, so the two cannot differ in order. Capturing it by reference works because the binding runs
// before this call returns.
int writeMain(dbinfo* m, int slot, const char* op, const char* deferMessage, std::initializer_list<Param> ps)
{
    return mainWriter(m, slot, op, deferMessage, ps, [&](sqlite3_stmt* s) { return bindParams(s, ps); });
}

}  // namespace

// --- main database writers -----------------------------------------------------------------

int dbmainfiles_insert_or_replace(dbinfo* main, int auxid, int fileid, const char* duname, const char* name,
                                  int64_t size, int flags)
{
    return writeMain(main, DBSLOT_INSERT_OR_REPLACE, "dbmainfiles_insert_or_replace", kNoCommandFile,
                     {I(auxid), I(fileid), T(duname), T(name), L(size), I(flags)});
}

// The new values come first and the id pair that selects the row last, in the parameters as in the
// argument list.
int dbmainfiles_update_auxid_fileid(dbinfo* main, int64_t size, int flags, int auxid, int fileid)
{
    return writeMain(main, DBSLOT_UPDATE_AUXID_FILEID, "dbmainfiles_update_auxid_fileid", kNoCommandFile,
                     {L(size), I(flags), I(auxid), I(fileid)});
}

int dbmainfiles_update_time(dbinfo* main, const char* duname, const char* name)
{
    return writeMain(main, DBSLOT_UPDATE_TIME, "dbmainfiles_update_time", kNoCommandFile,
                     {T(duname), T(name)});
}

// The new name comes before the old one. Swapped arguments would compile just as well and rename
// in the wrong direction.
int dbmainfiles_update_duname(dbinfo* main, const char* newDuname, const char* oldDuname)
{
    return writeMain(main, DBSLOT_UPDATE_DUNAME, "dbmainfiles_update_duname", kNoCommandFile,
                     {T(newDuname), T(oldDuname)});
}

int dbmainfiles_rename(dbinfo* main, const char* newDuname, const char* newName, const char* oldDuname,
                       const char* oldName)
{
    return writeMain(main, DBSLOT_RENAME, "dbmainfiles_rename", kNoCommandFile,
                     {T(newDuname), T(newName), T(oldDuname), T(oldName)});
}

// Block rows go before the mainfiles row. If dropping them fails, the file's row stays and the
// file can still be found for another try.
int dbmainfiles_delete_auxid_fileid(dbinfo* main, int auxid, int fileid)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return -1;
    if (dbdeletepages_auxid_fileid(main, auxid, fileid) != 0)
        return -1;
    return writeMain(main, DBSLOT_DELETE_AUXID_FILEID, "dbmainfiles_delete_auxid_fileid", kNoCommandFile,
                     {I(auxid), I(fileid)});
}

// The order matters more here than in the deletion by ids: the block deletion looks up auxid and
// fileid in the very row that is removed last.
int dbmainfiles_delete_duname_name(dbinfo* main, const char* duname, const char* name)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return -1;
    if (dbdeletepages_duname_name(main, duname, name) != 0)
        return -1;
    return writeMain(main, DBSLOT_DELETE_DUNAME_NAME, "dbmainfiles_delete_duname_name", kNoSqlFile,
                     {T(duname), T(name)});
}

// Drops the block rows of all files of the unit, then their mainfiles rows with one statement. A
// unit without files already fails in the first step and gives -1.
int dbmainfiles_delete_duname(dbinfo* main, const char* duname)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return -1;
    if (dbdeletepages_duname(main, duname) != 0)
        return -1;
    return writeMain(main, DBSLOT_DELETE_DUNAME, "dbmainfiles_delete_duname", kNoCommandFile, {T(duname)});
}

// --- main database readers -------------------------------------------------------------------

int mainfiles_get(dbinfo* main, const char* duname, const char* name, int* auxid, int* fileid, int64_t* size,
                  int64_t* time, int* flags)
{
    // The output pointers may each be NULL when the caller does not need that column. Without a
    // row none of them is written, so defaults set by the caller survive.
    if (!main || !duname || !name)
        return 0;
    sqlite3_stmt* s = mainStmt(main, DBSLOT_MAINFILES_GET, "mainfiles_get", true);
    if (!s)
        return 0;
    // A failed bind returns 0, the same value as a missing row; the printed message is the only
    // difference.
    if (!bindText(s, 1, duname) || !bindText(s, 2, name)) {
        bindFailed(main->db, "mainfiles_get");
        return 0;
    }
    int found = 0;
    if (sqlite3_step(s) == SQLITE_ROW) {
        found = 1;
        if (auxid)
            *auxid = sqlite3_column_int(s, 0);
        if (fileid)
            *fileid = sqlite3_column_int(s, 1);
        if (size)
            *size = sqlite3_column_int64(s, 2);
        if (time)
            *time = sqlite3_column_int64(s, 3);
        if (flags)
            *flags = sqlite3_column_int(s, 4);
    }
    // Runs with or without a row, so that the cached statement does not stay active and hold a
    // read lock on the database.
    sqlite3_reset(s);
    dbinfo_release_stmt(main, &main->stmt[DBSLOT_MAINFILES_GET]);
    return found;
}

// The reverse lookup, from the id pair to the names. The first two columns are therefore texts,
// and the strings handed out are copies for the caller to free with nopool_free.
int mainfiles_get2(dbinfo* main, int auxid, int fileid, char** duname, char** name, int64_t* size,
                   int64_t* time, int* flags)
{
    if (!main)
        return 0;
    sqlite3_stmt* s = mainStmt(main, DBSLOT_MAINFILES_GET2, "mainfiles_get2", true);
    if (!s)
        return 0;
    if (sqlite3_bind_int(s, 1, auxid) != SQLITE_OK || sqlite3_bind_int(s, 2, fileid) != SQLITE_OK) {
        bindFailed(main->db, "mainfiles_get2");
        return 0;
    }
    int found = 0;
    if (sqlite3_step(s) == SQLITE_ROW) {
        found = 1;
        auto text = [&](int col) {
            // Copied at once because SQLite's text pointer dies with the reset below. A NULL
            // column becomes an empty string, so a returned name is not NULL on that account.
            const unsigned char* t = sqlite3_column_text(s, col);
            return nopool_strdup(t ? reinterpret_cast<const char*>(t) : "");
        };
        if (duname)
            *duname = text(0);
        if (name)
            *name = text(1);
        if (size)
            *size = sqlite3_column_int64(s, 2);
        if (time)
            *time = sqlite3_column_int64(s, 3);
        if (flags)
            *flags = sqlite3_column_int(s, 4);
    }
    sqlite3_reset(s);
    dbinfo_release_stmt(main, &main->stmt[DBSLOT_MAINFILES_GET2]);
    return found;
}

// No query on the main database is needed, as the ids are known; the record only serves to reach
// the aux store. On a read-only store the rows are counted and not deleted.
int dbdeletepages_auxid_fileid(dbinfo* main, int auxid, int fileid)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return -1;
    auxdbinfo* a = auxdbinfo_get(main, auxid, main->generation, 0);
    if (!a)
        return -1;
    return auxblock_delete_fileid(main, a, fileid);
}

int dbdeletepages_duname(dbinfo* main, const char* duname)
{
    if (!main || !duname)
        return -1;
    sqlite3_stmt* s = mainStmt(main, DBSLOT_SELECT_DUNAME_FILES, "dbdeletepages_duname", true);
    if (!s)
        return -1;
    if (!bindText(s, 1, duname)) {
        bindFailed(main->db, "dbdeletepages_duname");
        return -1;
    }
    // The rows are taken first: opening an aux store may close cached databases to keep
    // within the open-file budget, which would finalise this statement mid-walk.
    std::vector<std::pair<int, int>> files;
    while (sqlite3_step(s) == SQLITE_ROW)
        files.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1));
    // Both ids of each row are in the vector now, so the statement can be given up before the
    // first aux store is opened.
    sqlite3_reset(s);
    dbinfo_release_stmt(main, &main->stmt[DBSLOT_SELECT_DUNAME_FILES]);
    // Stays -1 when the unit has no files, which makes dbmainfiles_delete_duname stop with -1 as
    // well.
    int result = -1;
    for (auto [auxid, fileid] : files) {
        // Checked in every round, since getting the aux store of the previous file may have closed
        // the main record. A failed file does not end the walk, and the value returned is that of
        // the last one.
        if (main->closed && !dbinfo_reopen(main)) {
            result = -1;
            continue;
        }
        auxdbinfo* a = auxdbinfo_get(main, auxid, main->generation, 0);
        result = a ? auxblock_delete_fileid(main, a, fileid) : -1;
    }
    return result;
}

int dbdeletepages_duname_name(dbinfo* main, const char* duname, const char* name)
{
    if (!main || !duname || !name || (main->closed && !dbinfo_reopen(main)))
        return -1;
    sqlite3_stmt* s = mainStmt(main, DBSLOT_SELECT_AUXID_FILEID, "dbdeletepages_duname_name", true);
    if (!s)
        return -1;
    if (!bindText(s, 1, duname) || !bindText(s, 2, name)) {
        bindFailed(main->db, "dbdeletepages_duname_name");
        return -1;
    }
    int auxid = 0, fileid = 0;
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
        auxid = sqlite3_column_int(s, 0);
        fileid = sqlite3_column_int(s, 1);
    }
    // The ids were copied out above and the statement is released before the aux store is opened,
    // for the same reason as in dbdeletepages_duname.
    sqlite3_reset(s);
    dbinfo_release_stmt(main, &main->stmt[DBSLOT_SELECT_AUXID_FILEID]);
    if (!found)
        return -1;
    auxdbinfo* a = auxdbinfo_get(main, auxid, main->generation, 0);
    return a ? auxblock_delete_fileid(main, a, fileid) : -1;
}

// --- meta --------------------------------------------------------------------------------------

namespace {

// The statement of a meta reader: the record's slot, or one prepared on the bare
// connection (finalised by the Scope).
struct MetaStmt {
    // NULL after a failed prepare; the writers test this themselves, since metaWritePrepare
    // returns true in that case too.
    sqlite3_stmt* s = nullptr;
    // The connection the statement was prepared on, kept so that error messages are read from the
    // right one.
    sqlite3* db = nullptr;
    // True for a statement prepared on the bare connection. It decides whether the destructor
    // finalises the statement or gives it back to its slot.
    bool own = false;
    // Set together with slot, and only when the statement comes from a record's cache.
    dbinfo* m = nullptr;
    int slot = 0;
    ~MetaStmt()
    {
        // A failed prepare leaves s NULL, which sqlite3_finalize accepts and ignores. A cached
        // statement is reset instead, as the slot still owns it.
        if (own)
            sqlite3_finalize(s);
        else if (s) {
            sqlite3_reset(s);
            dbinfo_release_stmt(m, &m->stmt[slot]);
        }
    }
};

// Prefers the record and reopens it if needed. The bare connection is used when the record is NULL
// or cannot be reopened; with neither there is nothing to prepare on and the call reports that.
bool metaPrepare(MetaStmt& ms, dbinfo* m, sqlite3* db, int slot, const char* op, bool withSql)
{
    if (m && (!m->closed || dbinfo_reopen(m))) {
        ms.m = m;
        ms.db = m->db;
        ms.slot = slot;
        ms.s = db_prepare_cached(m->db, &m->stmt[slot], dbinfo_slot_sql(slot));
    } else if (db) {
        ms.db = db;
        ms.own = true;
        if (sqlite3_prepare_v2(db, dbinfo_slot_sql(slot), -1, &ms.s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(ms.s);
            // Leaves the failure visible as a NULL statement, so the check below covers both the
            // record and the bare connection.
            ms.s = nullptr;
        }
    } else {
        qztlib_report("%s(): DATABASE ERROR: No database specified\n", op);
        return false;
    }
    if (!ms.s) {
        if (withSql)
            qztlib_report("%s(): DATABASE ERROR (prepare): %s: %s\n", op, dbinfo_slot_sql(slot),
                          sqlite3_errmsg(ms.db));
        else
            qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(ms.db));
        return false;
    }
    return true;
}

// The statement of a meta writer: the open, writable record's slot, else the handle.
bool metaWritePrepare(MetaStmt& ms, dbinfo* m, sqlite3* db, int slot)
{
    // Stricter than metaPrepare: a closed record is not reopened and a deferred one is not written
    // through. Both fall back to the bare connection if one is given.
    if (m && !m->closed && !m->deferred && m->db) {
        ms.m = m;
        ms.db = m->db;
        ms.slot = slot;
        ms.s = db_prepare_cached(m->db, &m->stmt[slot], dbinfo_slot_sql(slot));
    } else if (db) {
        ms.db = db;
        ms.own = true;
        if (sqlite3_prepare_v2(db, dbinfo_slot_sql(slot), -1, &ms.s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(ms.s);
            ms.s = nullptr;
        }
    } else {
        // False means only that there is no database. A failed prepare returns true with a NULL
        // statement, so that each writer can report it with its own arguments.
        return false;
    }
    return true;
}

}  // namespace

int meta_select_int(dbinfo* main, sqlite3* db, const char* key)
{
    MetaStmt ms;
    if (!metaPrepare(ms, main, db, DBSLOT_META_SELECT_INT, "meta_select_int", false))
        return -1;
    if (!bindText(ms.s, 1, key)) {
        bindFailed(ms.db, "meta_select_int");
        return -1;
    }
    // The column is read before the destructor of ms resets the statement. A missing key gives -1,
    // which a stored value of -1 would give too.
    return sqlite3_step(ms.s) == SQLITE_ROW ? sqlite3_column_int(ms.s, 0) : -1;
}

// Adds up the values of all rows found for the key, where meta_select_int takes only the first.
int meta_select_int2(dbinfo* main, sqlite3* db, const char* key)
{
    MetaStmt ms;
    if (!metaPrepare(ms, main, db, DBSLOT_META_SELECT_INT2, "meta_select_int2", true))
        return -1;
    if (!bindText(ms.s, 1, key)) {
        bindFailed(ms.db, "meta_select_int2");
        return -1;
    }
    // Marks that no row has been seen. With rows 3 and 4 the value goes from -1 to 3 to 7; with no
    // rows -1 is returned.
    int sum = -1;
    while (sqlite3_step(ms.s) == SQLITE_ROW) {
        int v = sqlite3_column_int(ms.s, 0);
        // Added as unsigned because signed overflow is undefined in C++, while unsigned addition
        // wraps around.
        sum = sum == -1 ? v : static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(v));
    }
    return sum;
}

// Here the return value only tells success, 0 or -1, and the numbers come back through the
// pointers, either of which may be NULL. On -1 they are not written.
int meta_select_int_int(dbinfo* main, sqlite3* db, const char* key, int* value1, int* value2)
{
    MetaStmt ms;
    if (!metaPrepare(ms, main, db, DBSLOT_META_SELECT_INT_INT, "meta_select_int_int", true))
        return -1;
    if (!bindText(ms.s, 1, key)) {
        bindFailed(ms.db, "meta_select_int_int");
        return -1;
    }
    if (sqlite3_step(ms.s) != SQLITE_ROW)
        return -1;
    if (value1)
        *value1 = sqlite3_column_int(ms.s, 0);
    if (value2)
        *value2 = sqlite3_column_int(ms.s, 1);
    return 0;
}

int meta_delete_key(dbinfo* main, sqlite3* db, const char* key)
{
    MetaStmt ms;
    if (!metaWritePrepare(ms, main, db, DBSLOT_META_DELETE_KEY)) {
        qztlib_report("%s(): DATABASE ERROR: No database specified\n", "meta_delete_key");
        return -1;
    }
    if (!ms.s) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", "meta_delete_key", sqlite3_errmsg(ms.db));
        return -1;
    }
    if (!bindText(ms.s, 1, key)) {
        bindFailed(ms.db, "meta_delete_key");
        return -1;
    }
    // Deleting a key that does not exist also ends in SQLITE_DONE, so it counts as success.
    return sqlite3_step(ms.s) == SQLITE_DONE ? 0 : -1;
}

// Unlike the mainfiles writers, this has no deferred route: a deferred record without a bare
// connection ends in the message about a missing database.
int meta_insert_int(dbinfo* main, sqlite3* db, const char* key, int value1)
{
    MetaStmt ms;
    if (!metaWritePrepare(ms, main, db, DBSLOT_META_INSERT_INT)) {
        qztlib_report("%s(): DATABASE ERROR: No database specified\n", "meta_insert_int");
        return -1;
    }
    if (!ms.s) {
        qztlib_report("%s(%s, %d): DATABASE ERROR (prepare): %s\n", "meta_insert_int", key, value1,
                      sqlite3_errmsg(ms.db));
        return -1;
    }
    if (!bindText(ms.s, 1, key) || sqlite3_bind_int(ms.s, 2, value1) != SQLITE_OK) {
        qztlib_report("%s(%s, %d): DATABASE ERROR (bind): %s\n", "meta_insert_int", key, value1,
                      sqlite3_errmsg(ms.db));
        return -1;
    }
    return sqlite3_step(ms.s) == SQLITE_DONE ? 0 : -1;
}

int meta_insert_int_int(dbinfo* main, sqlite3* db, const char* key, int value1, int value2)
{
    MetaStmt ms;
    if (!metaWritePrepare(ms, main, db, DBSLOT_META_INSERT_INT_INT)) {
        qztlib_report("%s(): DATABASE ERROR: No database specified\n", "meta_insert_int_int");
        return -1;
    }
    if (!ms.s) {
        qztlib_report("%s(%s, %d, %d): DATABASE ERROR (prepare): %s\n", "meta_insert_int_int", key, value1,
                      value2, sqlite3_errmsg(ms.db));
        return -1;
    }
    if (!bindText(ms.s, 1, key) || sqlite3_bind_int(ms.s, 2, value1) != SQLITE_OK ||
        sqlite3_bind_int(ms.s, 3, value2) != SQLITE_OK) {
        qztlib_report("%s(%s, %d, %d): DATABASE ERROR (bind): %s\n", "meta_insert_int_int", key, value1,
                      value2, sqlite3_errmsg(ms.db));
        return -1;
    }
    return sqlite3_step(ms.s) == SQLITE_DONE ? 0 : -1;
}

// The statement takes five parameters, with key and auxid each bound twice: positions 1 and 2,
// again 3 and 4, then delta at 5. The deferred list and the bound list must keep this same order.
int dbmeta_insert_int_increment_int(dbinfo* main, const char* key, int auxid, int delta)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return -1;
    if (main->deferred)
        return deferLine(main, "dbmeta_insert_int_increment_int", kNoCommandFile, DBSLOT_META_INCREMENT,
                         {T(key), I(auxid), T(key), I(auxid), I(delta)});
    sqlite3_stmt* s = mainStmt(main, DBSLOT_META_INCREMENT, "dbmeta_insert_int_increment_int");
    if (!s)
        return -1;
    if (!bindParams(s, {T(key), I(auxid), T(key), I(auxid), I(delta)})) {
        bindFailed(main->db, "dbmeta_insert_int_increment_int");
        return -1;
    }
    return stepWrite(main, DBSLOT_META_INCREMENT);
}

// --- aux stores -----------------------------------------------------------------------------------

namespace {

// The SQL of a slot for this store's format: page format keeps its blocks in auxpage, the other in
// auxblock. Each delete slot has a count slot with the same WHERE clause and parameter order,
// which lets deleteOrCount bind the same values to either.
const char* auxSql(const auxdbinfo* a, int slot)
{
    const bool page = flat_is_page_format(a->main) != 0;
    switch (slot) {
    case AUXSLOT_AUXFILE_INSERT_ID: return "INSERT OR REPLACE INTO auxfile (fileid,exemptname) VALUES (?,?);";
    case AUXSLOT_AUXFILE_INSERT: return "INSERT OR REPLACE INTO auxfile (exemptname) VALUES (?);";
    case AUXSLOT_AUXFILE_BY_NAME: return "SELECT fileid FROM auxfile WHERE exemptname=?;";
    // A row without a name reads as "0", so callers can tell it from a missing row, which yields
    // no result at all.
    case AUXSLOT_AUXFILE_NAME: return "SELECT IFNULL(exemptname, 0) FROM auxfile WHERE fileid=?;";
    // The page insert has no OR REPLACE, so a second insert of the same block fails on a
    // constraint and auxpage_insert0_1 can keep the existing page. The number of parameters
    // differs as well: three for pages, four for blocks.
    case AUXSLOT_BLOCK_INSERT:
        return page ? "INSERT INTO auxpage (fileid,seq,size) VALUES (?,?,?);"
                    : "INSERT OR REPLACE INTO auxblock (fileid,seq,offset,size) VALUES (?,?,?,?);";
    case AUXSLOT_PAGE_LOOKUP: return "SELECT pageid FROM auxpage WHERE fileid=? AND seq=?;";
    case AUXSLOT_PAGE_SET_SIZE: return "UPDATE auxpage SET size=? WHERE pageid=?;";
    case AUXSLOT_DELETE_SEQ:
        return page ? "DELETE FROM auxpage WHERE fileid=? AND seq=?;"
                    : "DELETE FROM auxblock WHERE fileid=? AND seq=?;";
    case AUXSLOT_DELETE_SEQ_LE:
        return page ? "DELETE FROM auxpage WHERE fileid=? AND seq<=?;"
                    : "DELETE FROM auxblock WHERE fileid=? AND seq<=?;";
    case AUXSLOT_DELETE_SEQ_GE:
        return page ? "DELETE FROM auxpage WHERE fileid=? AND seq>=?;"
                    : "DELETE FROM auxblock WHERE fileid=? AND seq>=?;";
    case AUXSLOT_DELETE_SEQ_GE_LE:
        return page ? "DELETE FROM auxpage WHERE fileid=? AND seq>=? AND seq<=?;"
                    : "DELETE FROM auxblock WHERE fileid=? AND seq>=? AND seq<=?;";
    case AUXSLOT_DELETE_FILE:
        return page ? "DELETE FROM auxpage WHERE fileid=?;" : "DELETE FROM auxblock WHERE fileid=?;";
    case AUXSLOT_COUNT_SEQ:
        return page ? "SELECT COUNT(*) FROM auxpage WHERE fileid=? AND seq=?;"
                    : "SELECT COUNT(*) FROM auxblock WHERE fileid=? AND seq=?;";
    case AUXSLOT_COUNT_SEQ_LE:
        return page ? "SELECT COUNT(*) FROM auxpage WHERE fileid=? AND seq<=?;"
                    : "SELECT COUNT(*) FROM auxblock WHERE fileid=? AND seq<=?;";
    case AUXSLOT_COUNT_SEQ_GE:
        return page ? "SELECT COUNT(*) FROM auxpage WHERE fileid=? AND seq>=?;"
                    : "SELECT COUNT(*) FROM auxblock WHERE fileid=? AND seq>=?;";
    case AUXSLOT_COUNT_SEQ_GE_LE:
        return page ? "SELECT COUNT(*) FROM auxpage WHERE fileid=? AND seq>=? AND seq<=?;"
                    : "SELECT COUNT(*) FROM auxblock WHERE fileid=? AND seq>=? AND seq<=?;";
    case AUXSLOT_COUNT_FILE:
        return page ? "SELECT COUNT(*) FROM auxpage WHERE fileid=?;"
                    : "SELECT COUNT(*) FROM auxblock WHERE fileid=?;";
    case AUXSLOT_AUXFILE_DELETE: return "DELETE FROM auxfile WHERE fileid=?;";
    default: return nullptr;
    }
}

bool auxOpen(auxdbinfo* a) { return a && (!a->closed || auxdbinfo_reopen(a)); }

// An aux statement ready for binding, or NULL after "<op>(): DATABASE ERROR (prepare)".
sqlite3_stmt* auxStmt(auxdbinfo* a, int slot, const char* op)
{
    // Expects an open store: the connection is used without a check, so callers go through auxOpen
    // first.
    sqlite3_stmt* s = db_prepare_cached(a->db, &a->stmt[slot], auxSql(a, slot));
    if (!s)
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(a->db));
    return s;
}

void auxDone(auxdbinfo* a, int slot)
{
    if (a->stmt[slot])
        sqlite3_reset(a->stmt[slot]);
    // The release may finalise the statement, so a pointer taken from auxStmt must not be used
    // after this. Read columns before calling it.
    auxdbinfo_release_stmt(a, &a->stmt[slot]);
}

// Deletes (writable) or counts (read-only) the rows a WHERE clause selects and adds the
// number to page deletes.
int deleteOrCount(auxdbinfo* a, int deleteSlot, int countSlot, const char* op,
                  std::initializer_list<int> values)
{
    if (!auxOpen(a))
        return -1;
    // A read-only store is not changed; the rows that would have gone are counted instead. If
    // three rows match, pageDeletes grows by 3 on either route.
    const int slot = a->readOnly ? countSlot : deleteSlot;
    sqlite3_stmt* s = auxStmt(a, slot, op);
    if (!s)
        return -1;
    int i = 1;
    for (int v : values) {
        if (sqlite3_bind_int(s, i++, v) != SQLITE_OK) {
            bindFailed(a->db, op);
            auxDone(a, slot);
            return -1;
        }
    }
    int result = -1;
    int rc = sqlite3_step(s);
    if (a->readOnly) {
        if (rc == SQLITE_ROW) {
            // Read before the reset below, which makes the column invalid.
            a->pageDeletes += sqlite3_column_int(s, 0);
            result = 0;
        }
        sqlite3_reset(s);
        // Counting statements of a read-only store are not kept in a background process.
        if (flat_background_process()) {
            sqlite3_finalize(a->stmt[slot]);
            a->stmt[slot] = nullptr;
        }
        return result;
    }
    if (rc == SQLITE_DONE) {
        // sqlite3_changes reports the latest completed change on the connection, so it is read
        // right after the step. When no row matches it adds 0 and the call still succeeds.
        a->pageDeletes += sqlite3_changes(a->db);
        result = 0;
    }
    auxDone(a, slot);
    return result;
}

}  // namespace

// Returns the id of the row, or -1. A fileid of 0 asks the database to choose one; any other value
// is stored as given and returned.
int auxfile_insert(auxdbinfo* aux, int fileid, const char* exemptName)
{
    if (!auxOpen(aux) || aux->readOnly)
        return -1;
    const int slot = fileid ? AUXSLOT_AUXFILE_INSERT_ID : AUXSLOT_AUXFILE_INSERT;
    sqlite3_stmt* s = auxStmt(aux, slot, "auxfile_insert");
    if (!s)
        return -1;
    bool ok = true;
    if (fileid) {
        ok = sqlite3_bind_int(s, 1, fileid) == SQLITE_OK && (!exemptName || bindText(s, 2, exemptName));
    } else if (exemptName) {
        ok = bindText(s, 1, exemptName);
    }
    if (!ok) {
        bindFailed(aux->db, "auxfile_insert");
        auxDone(aux, slot);
        return -1;
    }
    int rc = sqlite3_step(s);
    auxDone(aux, slot);
    if (rc != SQLITE_DONE)
        return -1;
    // For a chosen id the answer is the rowid of the insert just made, so no other insert on this
    // connection may come between.
    return fileid ? fileid : static_cast<int>(sqlite3_last_insert_rowid(aux->db));
}

// Finds the id of a name or creates one. A NULL name has nothing to look up, so each such call
// adds a new row and returns a new id.
int auxfile_get_fileid(auxdbinfo* aux, const char* exemptName)
{
    if (!exemptName)
        return auxfile_insert(aux, 0, nullptr);
    if (!auxOpen(aux))
        return -1;
    sqlite3_stmt* s = auxStmt(aux, AUXSLOT_AUXFILE_BY_NAME, "auxfile_get_fileid");
    if (!s)
        return -1;
    if (!bindText(s, 1, exemptName)) {
        bindFailed(aux->db, "auxfile_get_fileid");
        auxDone(aux, AUXSLOT_AUXFILE_BY_NAME);
        return -1;
    }
    int fileid = -1;
    if (sqlite3_step(s) == SQLITE_ROW)
        fileid = sqlite3_column_int(s, 0);
    // The lookup is finished before auxfile_insert writes to the same table, so no read is left
    // open on it.
    auxDone(aux, AUXSLOT_AUXFILE_BY_NAME);
    return fileid != -1 ? fileid : auxfile_insert(aux, 0, exemptName);
}

// NULL means no row or a database error; the text "0" means a row without a name. The result is a
// copy that the caller frees with nopool_free.
char* auxfile_get_exemptname__fileid(auxdbinfo* aux, int fileid)
{
    if (!auxOpen(aux))
        return nullptr;
    sqlite3_stmt* s =
        db_prepare_cached(aux->db, &aux->stmt[AUXSLOT_AUXFILE_NAME], auxSql(aux, AUXSLOT_AUXFILE_NAME));
    if (!s) {
        qztlib_report("%s(%d): DATABASE ERROR (prepare): %s\n", "auxfile_get_exemptname__fileid", fileid,
                      sqlite3_errmsg(aux->db));
        return nullptr;
    }
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK) {
        qztlib_report("%s(%d): DATABASE ERROR (bind): %s\n", "auxfile_get_exemptname__fileid", fileid,
                      sqlite3_errmsg(aux->db));
        auxDone(aux, AUXSLOT_AUXFILE_NAME);
        return nullptr;
    }
    char* name = nullptr;
    if (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        name = nopool_strdup(t ? reinterpret_cast<const char*>(t) : "0");
    }
    auxDone(aux, AUXSLOT_AUXFILE_NAME);
    return name;
}

// Serves stores in block format. In page format the slot's statement has three parameters, so the
// fourth bind is out of range and the call ends with -1.
int auxblock_insert(auxdbinfo* aux, int fileid, int seq, int64_t offset, int size)
{
    if (!auxOpen(aux) || aux->readOnly)
        return -1;
    sqlite3_stmt* s = auxStmt(aux, AUXSLOT_BLOCK_INSERT, "auxblock_insert");
    if (!s)
        return -1;
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK || sqlite3_bind_int(s, 2, seq) != SQLITE_OK ||
        sqlite3_bind_int64(s, 3, offset) != SQLITE_OK || sqlite3_bind_int(s, 4, size) != SQLITE_OK) {
        bindFailed(aux->db, "auxblock_insert");
        auxDone(aux, AUXSLOT_BLOCK_INSERT);
        return -1;
    }
    int rc = sqlite3_step(s);
    auxDone(aux, AUXSLOT_BLOCK_INSERT);
    if (rc != SQLITE_DONE)
        return -1;
    // Counted only after a completed insert. Rows removed by OR REPLACE are not part of
    // sqlite3_changes, so overwriting a block adds 1, not 2.
    aux->pageInserts += sqlite3_changes(aux->db);
    return 0;
}

// Returns the page number of the block, or -1. A new block gets the rowid of its insert as its
// page; a block already present keeps the page it has and only its size is changed.
int auxpage_insert0_1(auxdbinfo* aux, int fileid, int seq, int size)
{
    if (!auxOpen(aux) || aux->readOnly)
        return -1;
    const char* op = "auxpage_insert0_1";
    sqlite3_stmt* s = auxStmt(aux, AUXSLOT_BLOCK_INSERT, op);
    if (!s)
        return -1;
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK || sqlite3_bind_int(s, 2, seq) != SQLITE_OK ||
        sqlite3_bind_int(s, 3, size) != SQLITE_OK) {
        bindFailed(aux->db, op);
        auxDone(aux, AUXSLOT_BLOCK_INSERT);
        return -1;
    }
    int rc = sqlite3_step(s);
    auxDone(aux, AUXSLOT_BLOCK_INSERT);
    if (rc == SQLITE_DONE) {
        aux->pageInserts += sqlite3_changes(aux->db);
        return static_cast<int>(sqlite3_last_insert_rowid(aux->db));
    }
    // Extended result codes keep the basic code in the low byte. A unique violation may arrive as
    // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Any other failure ends here.
    if ((rc & 0xff) != SQLITE_CONSTRAINT)
        return -1;
    // The block has its page already: keep it and change only its size.
    const char* lookupSql = auxSql(aux, AUXSLOT_PAGE_LOOKUP);
    sqlite3_stmt* q = db_prepare_cached(aux->db, &aux->stmt[AUXSLOT_PAGE_LOOKUP], lookupSql);
    if (!q) {
        qztlib_report("%s(): DATABASE ERROR (select prepare): %s: %s\n", op, lookupSql,
                      sqlite3_errmsg(aux->db));
        return -1;
    }
    if (sqlite3_bind_int(q, 1, fileid) != SQLITE_OK || sqlite3_bind_int(q, 2, seq) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (select bind): %s\n", op, sqlite3_errmsg(aux->db));
        auxDone(aux, AUXSLOT_PAGE_LOOKUP);
        return -1;
    }
    if (sqlite3_step(q) != SQLITE_ROW) {
        qztlib_report("%s(): DATABASE ERROR (select step): %s\n", op, sqlite3_errmsg(aux->db));
        auxDone(aux, AUXSLOT_PAGE_LOOKUP);
        return -1;
    }
    // Taken before auxDone, since the column is gone once the lookup statement is reset.
    int pageid = sqlite3_column_int(q, 0);
    auxDone(aux, AUXSLOT_PAGE_LOOKUP);
    const char* updateSql = auxSql(aux, AUXSLOT_PAGE_SET_SIZE);
    sqlite3_stmt* u = db_prepare_cached(aux->db, &aux->stmt[AUXSLOT_PAGE_SET_SIZE], updateSql);
    if (!u) {
        qztlib_report("%s(): DATABASE ERROR (update prepare): %s: %s\n", op, updateSql,
                      sqlite3_errmsg(aux->db));
        // The page number is known by now, so it is returned even when the size cannot be updated;
        // from here on errors are only reported.
        return pageid;
    }
    if (sqlite3_bind_int(u, 1, size) != SQLITE_OK || sqlite3_bind_int(u, 2, pageid) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (update bind): %s\n", op, sqlite3_errmsg(aux->db));
    } else if (sqlite3_step(u) != SQLITE_DONE) {
        qztlib_report("%s(): DATABASE ERROR (update step): %s\n", op, sqlite3_errmsg(aux->db));
    }
    auxDone(aux, AUXSLOT_PAGE_SET_SIZE);
    return pageid;
}

// Deletes the single block seq of the file, or counts it on a read-only store. Like its siblings
// below it gives 0 even when nothing matches and -1 on a database error.
int auxblock_delete_fileid_seq(dbinfo*, auxdbinfo* aux, int fileid, int seq)
{
    return deleteOrCount(aux, AUXSLOT_DELETE_SEQ, AUXSLOT_COUNT_SEQ, "auxblock_delete_fileid_seq",
                         {fileid, seq});
}

// The bound is inclusive: n = 5 takes block 5 as well.
int auxblock_delete_fileid_seq_le(dbinfo*, auxdbinfo* aux, int fileid, int n)
{
    return deleteOrCount(aux, AUXSLOT_DELETE_SEQ_LE, AUXSLOT_COUNT_SEQ_LE, "auxblock_delete_fileid_seq_le",
                         {fileid, n});
}

// The bound is inclusive, so m = 0 takes block 0 and all that follow.
int auxblock_delete_fileid_seq_ge(dbinfo*, auxdbinfo* aux, int fileid, int m)
{
    return deleteOrCount(aux, AUXSLOT_DELETE_SEQ_GE, AUXSLOT_COUNT_SEQ_GE, "auxblock_delete_fileid_seq_ge",
                         {fileid, m});
}

// Takes m to n with both ends included; with m above n no row matches, which still counts as
// success.
int auxblock_delete_fileid_seq_ge_seq_le(dbinfo*, auxdbinfo* aux, int fileid, int m, int n)
{
    return deleteOrCount(aux, AUXSLOT_DELETE_SEQ_GE_LE, AUXSLOT_COUNT_SEQ_GE_LE,
                         "auxblock_delete_fileid_seq_ge_seq_le", {fileid, m, n});
}

int auxblock_delete_fileid(dbinfo*, auxdbinfo* aux, int fileid)
{
    return deleteOrCount(aux, AUXSLOT_DELETE_FILE, AUXSLOT_COUNT_FILE, "auxblock_delete_fileid", {fileid});
}

int auxfile_delete_fileid(dbinfo* main, auxdbinfo* aux, int fileid)
{
    if (!auxOpen(aux))
        return -1;
    const char* op = "auxfile_delete_fileid";
    // The name must be read before the auxfile row is deleted below, as that row is the only place
    // it is taken from.
    char* name = auxfile_get_exemptname__fileid(aux, fileid);
    // "0" is what the query yields for a row without a name, so there is no file under _data to
    // unlink.
    if (name && std::strcmp(name, "0") != 0) {
        dstr path;
        dstrInit(&path);
        dstrPrintf(&path, "%s%c%s%c%s", aux->main->lib.path, '/', "_data", '/', name);
        // A file that is already gone is fine, since the caller may have unlinked it before. Other
        // failures are reported as a warning and do not stop the rows from being deleted.
        if (plat_unlink(dstrValue(&path)) != 0 && errno != ENOENT) {
            MsgOrigin origin;
            msgOriginInit(&origin, MSG_ORIGIN_NONE);
            msgReport31(origin, MSG_F_WARNING | MSG_F_ERRNO, dstrValue(&path));
        }
        dstrFree(&path);
    }
    nopool_free(name);
    sqlite3_stmt* s = auxStmt(aux, AUXSLOT_AUXFILE_DELETE, op);
    if (!s)
        return -1;
    if (sqlite3_bind_int(s, 1, fileid) != SQLITE_OK) {
        bindFailed(aux->db, op);
        auxDone(aux, AUXSLOT_AUXFILE_DELETE);
        return -1;
    }
    int rc = sqlite3_step(s);
    auxDone(aux, AUXSLOT_AUXFILE_DELETE);
    if (rc != SQLITE_DONE)
        return -1;
    // The block rows go last, and their deletion gives the result of the whole call.
    return auxblock_delete_fileid(main, aux, fileid);
}

// --- aux ids ------------------------------------------------------------------------------------

int reserve_next_auxid(dbinfo* main, uint32_t extra)
{
    // The id is noted only in this record's mask, so a deferred record, which does not write its
    // database, may not hand one out.
    if (!main || (main->closed && !dbinfo_reopen(main)) || main->deferred)
        return -1;
    if (flat_background_process()) {
        qztlib_report(
            "%s(): INTERNAL ERROR: attempting to reserve an auxid for path \"%s\" from a "
            "background process\n",
            "reserve_next_auxid", main->lib.path);
        return -1;
    }
    // Bits in extra count as taken for this search but are not added to the record's mask.
    uint32_t m = main->auxMask | extra;
    // Finds the lowest free bit. With auxMask 5 and extra 2 the search sees 7 and stops at bit 3;
    // auxMask becomes 13 and the id returned is 4. Testing i < 32 first keeps the shift within the
    // width of the mask.
    int i = 0;
    while (i < 32 && (m & (1u << i)))
        ++i;
    // Every id of the 32-bit mask is taken: refuse rather than hand out an id that
    // nothing records.
    if (i == 32)
        return -1;
    main->auxMask |= 1u << i;
    return i + 1;
}

// Undoes reserve_next_auxid in the mask: id 4 clears bit 3, and the next search may return it
// again. Releasing an id that is not taken changes nothing and gives 0.
int release_auxid(dbinfo* main, int auxid)
{
    if (!main || (main->closed && !dbinfo_reopen(main)) || main->deferred)
        return -1;
    // Ids run from 1 to 32. Anything else would shift by a negative count or by the full width,
    // which is undefined.
    if (auxid < 1 || auxid > 32)
        return -1;
    main->auxMask &= ~(1u << (auxid - 1));
    return 0;
}

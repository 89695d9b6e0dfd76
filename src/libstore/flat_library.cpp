// Flat libraries at library level.
#include "libstore/flat_library.h"

#include <cerrno>

#include "base/aux_reservation.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/flat_sql.h"
#include "platform/file_ops.h"

dbinfo* qztlibFlatRecord(qztlibinfo* lib)
{
    // The record's first member is the handle, so the handle's address is the record's.
    return lib && lib->type == QZTLIB_TYPE_FLAT ? reinterpret_cast<dbinfo*>(lib) : nullptr;
}

dbinfo* qztlibOpenFlatRecord(const char* library, const char* unit, int flags)
{
    if (!library)
        return nullptr;
    int mode = 0;
    // Mode 1 picks the unit's own database and 2 the library's, while 0 leaves the choice to
    // flat_subdir_path. With both flags, unit "u" gives 1 and an empty unit gives 2.
    if (flags & QZTLIB_DB_BY_FLAGS)
        mode = (flags & QZTLIB_UNIT_DB) && unit && *unit ? 1 : 2;
    int joined = 0;
    char* path = flat_subdir_path(library, unit, &joined, mode);
    const bool readOnly = !(flags & (QZTLIB_WRITE | QZTLIB_APPEND | QZTLIB_DB_BY_FLAGS));
    dbinfo* m = dbinfo_open(path, library, readOnly ? 1 : 0);
    nopool_free(path);
    return m;
}

int qztlibDBReserveAux(qztlibinfo* lib, uint32_t extra)
{
    dbinfo* m = qztlibFlatRecord(lib);
    int id = reserve_next_auxid(m, extra | 1u);
    if (id < 0)
        return -1;
    dstr name;
    dstrInit(&name);
    // For id 3 and generation 7 the file is _lib3_7.qdx in the library directory.
    dstrPrintf(&name, "%s%c%s%d_%d%s", m->lib.path, '/', "_lib", id, m->generation, ".qdx");
    // A missing file is the normal case. Another failure is reported, but the id stays reserved
    // and is still returned.
    if (plat_unlink(dstrValue(&name)) != 0 && errno != ENOENT)
        qztlib_report("%s(): INTERNAL ERROR: Cannot unlink file \"%s\"\n", "qztlibDBReserveAux",
                      dstrValue(&name));
    dstrFree(&name);
    return id;
}

int qztlibDBReleaseAux(qztlibinfo* lib, int auxid)
{
    dbinfo* m = qztlibFlatRecord(lib);
    if (!m || (m->closed && !dbinfo_reopen(m)) || m->deferred)
        return -1;
    // The mask has one bit for each id from 1 to 32: id 5 clears bit 4, 0x10. The range check also
    // keeps the shift within the width of the word. Ids outside it have no bit here, and the call
    // still returns 0.
    if (auxid >= 1 && auxid <= 32)
        m->auxMask &= ~(1u << (auxid - 1));
    return 0;
}

int qztlibDBExecuteSQLStream(qztlibinfo* lib, int auxid, int forward)
{
    return dbexecute_SQLstream(qztlibFlatRecord(lib), auxid, forward);
}

void qztlibCloseAllDBs() { flat_close_all(); }

void qztlibResetAllDBs() { flat_sync_all(); }

void qztlibBeginAllDBs() { flat_begin_all(); }

void qztlibEndAllDBs() { flat_commit_all(); }

auxdbinfo* get_auxdbinfo(dbinfo* main, int readOnly, const char* duname, const char* name, int* fileid,
                         int64_t* size, int64_t* time, int* flags)
{
    // The row goes into locals first, so each out pointer may be null and the ones given are set
    // whether or not the file was found.
    int auxid = 0, id = -1, f = 0;
    int64_t t = 0;
    int64_t sz = 0;
    const bool found = main && mainfiles_get(main, duname, name, &auxid, &id, &sz, &t, &f) == 1;
    if (!found) {
        id = -1;
        sz = 0;
        t = 0;
        f = 0;
    }
    if (fileid)
        *fileid = id;
    if (size)
        *size = sz;
    if (time)
        *time = t;
    if (flags)
        *flags = f;
    if (!main)
        return nullptr;
    if (found)
        return auxdbinfo_get(main, auxid, main->generation, readOnly);
    if (readOnly)
        return nullptr;
    // The choice of store follows the same order as newFileStore in flat_file_open.cpp. Keep the
    // two alike, or a new file would be looked for in one store and written to another.
    if (main->reservation)
        return auxdbinfo_get(main, main->reservation->auxid, main->generation, 0);
    if (main->deferred) {
        dstr where;
        dstrInit(&where);
        dstrPrintf(&where, "%s%c%s", duname ? duname : "", '/', name ? name : "");
        qztlib_report("%s(): INTERNAL ERROR: Cannot obtain auxid to open %s\n", "get_auxdbinfo",
                      dstrValue(&where));
        dstrFree(&where);
        return nullptr;
    }
    // ownAuxId is shared through the main record with the file opens, so whichever needs it first
    // reserves the id for both.
    if (main->ownAuxId == -1) {
        int own = reserve_next_auxid(main, 0);
        if (own < 0)
            return nullptr;
        main->ownAuxId = own;
    }
    return auxdbinfo_get(main, main->ownAuxId, main->generation, 0);
}

bool dbinfo_for_path(int readOnly, int flags, const char* path, dbinfo** main, auxdbinfo** aux,
                     char** flatPath, char** libraryDir, char** duname, char** name, sqlite3** auxDb,
                     int* fileid, int64_t* size, int64_t* time, int* fileFlags)
{
    char* library = nullptr;
    char* unit = nullptr;
    char* rest = nullptr;
    // This is the one return that leaves the outs untouched. After it, names are handed over even
    // when the result is false, so the caller must free them in that case too.
    if (!qztlibParsePath(path, &library, &unit, &rest))
        return false;
    // The mode is chosen as in qztlibOpenFlatRecord, so that both reach the same database for the
    // same path. Read-only access, however, follows the caller's argument here and not the flags.
    int mode = 0;
    if (flags & QZTLIB_DB_BY_FLAGS)
        mode = (flags & QZTLIB_UNIT_DB) && unit && *unit ? 1 : 2;
    int joined = 0;
    char* flat = flat_subdir_path(library, unit, &joined, mode);
    dbinfo* m = dbinfo_open(flat, library, readOnly);
    auxdbinfo* a = m ? get_auxdbinfo(m, readOnly, unit, rest, fileid, size, time, fileFlags) : nullptr;
    // get_auxdbinfo was not called without a main record, so its defaults for a missing file are
    // set here.
    if (!m) {
        if (fileid)
            *fileid = -1;
        if (size)
            *size = 0;
        if (time)
            *time = 0;
        if (fileFlags)
            *fileFlags = 0;
    }
    if (main)
        *main = m;
    if (aux)
        *aux = a;
    if (auxDb)
        *auxDb = a ? a->db : nullptr;
    // Each string has one owner afterwards: the caller if it passed a pointer, otherwise it is
    // freed at once.
    auto give = [](char** out, char* text) {
        if (out)
            *out = text;
        else
            nopool_free(text);
    };
    give(flatPath, flat);
    give(libraryDir, library);
    give(duname, unit);
    give(name, rest);
    return a != nullptr;
}

int free_qztlibinfo(qztlibinfo* lib)
{
    if (!lib)
        return 0;
    switch (lib->type) {
    case QZTLIB_TYPE_DIRECTORY:
        nopool_free(lib->path);
        nopool_free(lib);
        return 0;
    // The handle is the first member of a cached dbinfo, not an allocation of its own, and other
    // users may still hold it, so nothing is freed.
    case QZTLIB_TYPE_FLAT: return 0;
    default:
        qztlib_report("%s(): INTERNAL ERROR: library type %d not recognized\n", "free_qztlibinfo", lib->type);
        return -1;
    }
}

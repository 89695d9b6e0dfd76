// Flat libraries at library level.
#include "libstore/flat_library.h"

#include <cerrno>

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
    dstrPrintf(&name, "%s%c%s%d_%d%s", m->lib.path, '/', "_lib", id, m->generation, ".qdx");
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
    if (auxid >= 1 && auxid <= 32)
        m->auxMask &= ~(1u << (auxid - 1));
    return 0;
}

int qztlibDBExecuteSQLStream(qztlibinfo* lib, int auxid, int forward)
{
    return dbexecute_SQLstream(qztlibFlatRecord(lib), auxid, forward);
}

void qztlibCloseAllDBs()
{
    flat_close_all();
}

void qztlibResetAllDBs()
{
    flat_sync_all();
}

void qztlibBeginAllDBs()
{
    flat_begin_all();
}

void qztlibEndAllDBs()
{
    flat_commit_all();
}

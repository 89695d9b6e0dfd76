// Flat libraries at library level: aux ids for background jobs, the deferred command
// files they leave, and the calls over every cached flat database.
//
// A flat library handle (qztlibOpen2 of a flat library) is the library's cached main
// record (flat_db.h); closing it closes that record for every user in the process.
#pragma once

#include <cstdint>

#include "libstore/flat_db.h"

/// The main record behind a flat library handle, or NULL for any other handle.
dbinfo* qztlibFlatRecord(qztlibinfo* lib);
/// Reserves the next aux id of the library for a background job (never 1; bit 0 is added
/// to extra) and deletes a stale command file of that id: the id, or -1.
int qztlibDBReserveAux(qztlibinfo* lib, uint32_t extra);
/// Releases an aux id: 0, or -1 when the library is read-only or cannot be opened.
int qztlibDBReleaseAux(qztlibinfo* lib, int auxid);
/// Executes (forward 0) or forwards (forward 1) the command file of an aux id: the last
/// line's result, or -1.
int qztlibDBExecuteSQLStream(qztlibinfo* lib, int auxid, int forward);
/// Close / sync / begin / end the transactions of every cached flat database.
void qztlibCloseAllDBs();
void qztlibResetAllDBs();
void qztlibBeginAllDBs();
void qztlibEndAllDBs();
/// Opens the database record for a flat library path as qztlibOpen2 does: the unit's own
/// database when flags hold 0x40 and 0x10 (or, without 0x40, when it has one), else the
/// library's; read-only unless flags ask for write, append or 0x40.
dbinfo* qztlibOpenFlatRecord(const char* library, const char* unit, int flags);

/// The aux store of a file of a flat library, with the file's row (fileid -1, size 0,
/// time 0 and flags 0 when it has none): a stored file's own store (read-only when
/// asked); for a missing file none when read-only is asked, else the store a new file
/// goes to (the reserved id of a background process; the process's own id, reserved on
/// first need; none with a message when the main database is read-only).
auxdbinfo* get_auxdbinfo(dbinfo* main, int readOnly, const char* duname, const char* name, int* fileid,
                         int64_t* size, int64_t* time, int* flags);
/// Resolves a file path of a flat library: the main record, the aux record and its
/// connection, the flat library path, library directory, design-unit and file names
/// (new copies, nopool_free; each out may be NULL) and the file's row. False when the
/// path lies in no library (nothing written) or no aux record was found.
bool dbinfo_for_path(int readOnly, int flags, const char* path, dbinfo** main, auxdbinfo** aux,
                     char** flatPath, char** libraryDir, char** duname, char** name, sqlite3** auxDb,
                     int* fileid, int64_t* size, int64_t* time, int* fileFlags);
/// Frees a library handle of the store: a directory handle is freed, a flat one stays
/// cached (0); any other type prints the internal-error text (-1).
int free_qztlibinfo(qztlibinfo* lib);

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

// The database file layer of flat libraries: a copy of an existing SQLite file layer
// that takes no file locks and keeps the store's own 16-byte file header on disk.
//
// Flat libraries keep their writers apart with library lock files and reserved aux ids,
// so SQLite's own locking is only a cost (and unreliable on network drives). Every file
// opened through the layer also exchanges its first 16 bytes between the standard
// SQLite header and "Tessarin dbg 1 \0": SQLite sees its own header, the disk holds the
// store's, and a standard SQLite file reaches SQLite with the store's header, which it
// refuses as not a database. The exchange is its own inverse. One thread.
#pragma once

#include <sqlite3.h>

/// The header of a flat library database as it lies on disk.
inline constexpr char NOLOCK_FILE_HEADER[17] = "Tessarin dbg 1 \0";
/// The header SQLite writes and expects.
inline constexpr char NOLOCK_SQLITE_HEADER[17] = "SQLite format 3\0";
inline constexpr int NOLOCK_HEADER_SIZE = 16;

/// Registers a copy of the file layer named base under name (made the default when
/// makeDefault is set): SQLITE_OK, SQLITE_MISUSE when already registered, SQLITE_ERROR
/// when base is unknown (nothing registered).
int nolockRegister(const char* name, const char* base, int makeDefault);
/// SQLITE_OK, or SQLITE_MISUSE when not registered.
int nolockUnregister();
/// 1 while registered.
int nolockIsRegistered();

/// The file-layer entries (exposed for tests): the base open with the shared method
/// table installed, and the lock methods that do nothing.
int nolockOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
int nolockLock(sqlite3_file* file, int level);
int nolockUnlock(sqlite3_file* file, int level);
int nolockCheckReservedLock(sqlite3_file* file, int* out);
/// The method table of the first file opened through the layer (NULL before), shared
/// by every later file to which the base layer gives the same table. The base layer
/// may give other kinds of file (journals) other tables; each gets a copy of its own.
const sqlite3_io_methods* nolockMethods();
/// The base layer's method table that the first copy was made from (NULL before).
const sqlite3_io_methods* nolockBaseMethods();

/// Exchanges the header bytes that [offset, offset + n) of buf covers, in place.
void nolockExchangeHeader(void* buf, int n, sqlite3_int64 offset);

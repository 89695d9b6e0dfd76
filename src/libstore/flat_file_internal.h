// What the parts of the flat library file handles (flat_file*.cpp) share: the handle's
// checks, the main database's statement slots, the buffers' steps, and the calls each part
// makes of another. Not for the library's other files.
#pragma once

#include "libstore/flat_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_sql.h"

namespace flat_file_detail {

constexpr uint32_t kFlatMagic = 0x464c4154u;  // "FLAT"

inline dbinfo* mainOf(const FlatFileHandle* h) { return reinterpret_cast<dbinfo*>(h->lib); }

inline bool writes(int flags) { return (flags & (QZTLIB_WRITE | QZTLIB_APPEND)) != 0; }

inline bool auxReady(auxdbinfo* a) { return a && (!a->closed || auxdbinfo_reopen(a)); }

inline bool mainReady(dbinfo* m) { return m && (!m->closed || dbinfo_reopen(m)); }

inline sqlite3_stmt* mainPrepare(dbinfo* m, int slot, const char* sql, const char* op)
{
    sqlite3_stmt* s = db_prepare_cached(m->db, &m->stmt[slot], sql);
    if (!s)
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", op, sqlite3_errmsg(m->db));
    return s;
}

inline void mainRelease(dbinfo* m, int slot)
{
    if (m->stmt[slot])
        sqlite3_reset(m->stmt[slot]);
    dbinfo_release_stmt(m, &m->stmt[slot]);
}

// --- buffers ------------------------------------------------------------------------------

inline void emptyLobuf(lobuf* b) { b->end = b->pos = b->begin; }

inline int64_t cur(const lobuf* u) { return u->block < 0 ? 0 : u->block; }

// Frees the handle with its buffers, read-ahead rows and names (its descriptor or stream
// is closed before).
void freeFlatHandle(FlatFileHandle* h);

// A new file gets its auxfile id and its mainfiles row.
int registerFile(FlatFileHandle* h, int64_t size);

// The next block read straight into the caller's buffer (which takes P bytes), for a plain
// handle that only reads and has given out every buffered byte: 1 when done (the handle
// then stands at the block's end as after loading and reading it, marked stale), 0 when
// the block is not a full stored page (the caller loads it as usual), -1 after a read
// error (reported).
int readBlockDirect(FlatFileHandle* h, unsigned char* out);

// Loads the current block again when a direct read left the buffer without its bytes,
// keeping the position: false when it cannot be loaded.
bool freshBuffer(FlatFileHandle* h);

// Stores the block buffer as block `block` holding its first n bytes, in the store's format.
int storeRaw(FlatFileHandle* h, int64_t block, int n);

// The close of an exempt handle: registers the file, closes it and frees the handle; -1
// when the file could not be registered or the close failed.
int closeExemptFile(LibFileHandle* hh);

/// The operations of a database-backed file.
extern const LibFileOps kDbOps;

}  // namespace flat_file_detail

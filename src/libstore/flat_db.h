// Flat library databases: the main record of a library (its "_lib.qdb") and the aux
// records of its aux stores ("_lib<A>_<G>.qdb" with page and tail files), how they are
// opened, cached, revalidated, closed and kept inside one long transaction, the file
// names of the layout, and the open-file budget of the whole store.
//
// Every database is opened through the "nolockvfs" file layer (nolock_vfs.h). A record
// stays allocated while closed (to save descriptors) and is reopened in place by its next
// use. Failures of the store are printed as plain transcript texts
// ("<op>(): DATABASE ERROR ...") through qztlib_report; nothing here ends the process.
// Process-wide state (record cache, open-file budget, trace switch) belongs to one thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

#include "libstore/lib_access.h"
#include "libstore/lib_file.h"

struct AuxReservation;
struct auxdbinfo;

inline constexpr int DBINFO_SLOTS = 30;
inline constexpr int AUXDBINFO_SLOTS = 37;
/// The newest storage format version.
inline constexpr int FLAT_VERSION_MAJOR = 1;
inline constexpr int FLAT_VERSION_MINOR = 1;
/// Page size of a new main database whose library information names none.
inline constexpr int FLAT_DEFAULT_PAGE_SIZE = 8192;
/// Page sizes above this are refused at open (they size buffers).
inline constexpr int FLAT_MAX_PAGE_SIZE = 16 * 1024 * 1024;

/// Statement slots of the main record. A deferred command line names its statement by
/// this number; the numbers are part of the command file format.
enum DbinfoSlot {
    DBSLOT_DELETE_AUXID_FILEID = 0,
    DBSLOT_DELETE_DUNAME = 1,
    DBSLOT_DELETE_DUNAME_NAME = 2,
    DBSLOT_INSERT_OR_REPLACE = 3,
    DBSLOT_META_SELECT_INT = 4,
    DBSLOT_SELECT_DUNAME_FILES = 5,
    DBSLOT_SELECT_AUXID_FILEID = 6,
    DBSLOT_MAINFILES_GET = 7,
    DBSLOT_META_SELECT_INT2 = 8,
    DBSLOT_META_SELECT_INT_INT = 9,
    DBSLOT_MAINFILES_GET2 = 10,
    DBSLOT_ACCESS_FILE = 11,
    DBSLOT_ACCESS_UNIT = 12,
    DBSLOT_MODIFY_TIME = 13,  ///< free for the file-access queries of flat files
    DBSLOT_FILE_SIZE = 14,
    DBSLOT_TOUCH_FLAGS = 15,
    DBSLOT_COMPACT_SELECT = 16,
    DBSLOT_STAT = 17,
    DBSLOT_RENAME = 19,
    DBSLOT_UPDATE_DUNAME = 20,
    DBSLOT_UPDATE_AUXID_FILEID = 21,
    DBSLOT_UPDATE_TIME = 22,
    DBSLOT_META_DELETE_KEY = 23,
    DBSLOT_META_INSERT_INT_INT = 24,
    DBSLOT_META_INCREMENT = 25,
    DBSLOT_META_INSERT_INT = 26,
};

/// Statement slots of an aux record. Each slot holds the statement of the library's
/// storage format (block or page).
enum AuxdbinfoSlot {
    AUXSLOT_AUXFILE_INSERT_ID = 0,
    AUXSLOT_AUXFILE_INSERT = 1,
    AUXSLOT_AUXFILE_BY_NAME = 2,
    AUXSLOT_AUXFILE_NAME = 3,
    AUXSLOT_BLOCK_INSERT = 4,  ///< auxblock insert / auxpage insert
    AUXSLOT_PAGE_LOOKUP = 5,
    AUXSLOT_PAGE_SET_SIZE = 6,
    AUXSLOT_DELETE_SEQ = 7,
    AUXSLOT_DELETE_SEQ_LE = 8,
    AUXSLOT_DELETE_SEQ_GE = 9,
    AUXSLOT_DELETE_SEQ_GE_LE = 10,
    AUXSLOT_DELETE_FILE = 11,
    AUXSLOT_COUNT_SEQ = 12,
    AUXSLOT_COUNT_SEQ_LE = 13,
    AUXSLOT_COUNT_SEQ_GE = 14,
    AUXSLOT_COUNT_SEQ_GE_LE = 15,
    AUXSLOT_COUNT_FILE = 16,
    AUXSLOT_AUXFILE_DELETE = 17,
    AUXSLOT_NEXT_PAGEID = 18,  ///< block writing
    AUXSLOT_NEXT_TAIL_OFFSET = 19,
    // 20 .. 36: free for the file handles and compaction.
};

/// The main record of one flat library. It serves as the library handle: its first
/// member is the qztlibinfo (type 2, path = the library directory L).
struct dbinfo {
    qztlibinfo lib;    ///< type QZTLIB_TYPE_FLAT, path = own copy of L
    char* infoPath;    ///< own copy: the directory whose _info gives new values
    uint8_t closed;    ///< no connection (closed to save files, or open failed)
    uint8_t deferred;  ///< open read-only: mainfiles changes go to the command stream
    int32_t generation;
    int64_t mtime;  ///< of _lib.qdb at open, 0 when unknown
    sqlite3* db;
    sqlite3_stmt* stmt[DBINFO_SLOTS];
    int32_t versionMajor;
    int32_t versionMinor;
    int32_t pageSize;
    int32_t percentPageDeletes;
    int32_t thresholdPageDeletes;
    uint32_t auxMask;             ///< bit (id - 1) set for each aux id reserved here
    int32_t ownAuxId;             ///< -1 until this process needs one
    AuxReservation* reservation;  ///< this process's reservation for L, or NULL
    auxdbinfo** aux;              ///< the aux cache (owned records)
    int32_t auxCount;
    int32_t auxCapacity;
    FILE* forwardStream;  ///< the library command file while forwarding
    char* forwardPath;
    uint8_t writeLocked;  ///< this open connection holds a take of the library's write lock
};

/// One aux store of a library in one generation.
struct auxdbinfo {
    int32_t type;  ///< QZTLIB_TYPE_FLAT
    uint8_t closed;
    uint8_t readOnly;
    int32_t generation;
    int64_t mtime;  ///< of the .qdb at open, 0 when unknown
    dbinfo* main;
    int32_t auxid;
    sqlite3* db;
    sqlite3_stmt* stmt[AUXDBINFO_SLOTS];
    int tailFd;  ///< -1 in page format
    int64_t tailPosition;
    int64_t nextTailOffset;  ///< 0: not known yet
    int pageFd;
    int32_t pagePosition;  ///< page after the last one read or written; 0: not known
    int32_t nextPageId;    ///< 0: not known yet
    int32_t pageInserts;
    int32_t pageDeletes;
    uint8_t writeLocked;  ///< this open connection holds a take of the library's write lock
};

// --- names -----------------------------------------------------------------------------

/// "<L>/_lib.qdb" into out; message 4312 when longer than 4000 characters.
const char* main_db_path(const char* libraryPath, dstr* out);
/// The aux store's file names "<L>/_lib<A>_<G>" + ".qdb", ".qtl", ".qpg", ".qdx", each
/// into its out when given. The tail name is empty in page format (version 0.1).
void aux_file_names(const dbinfo* main, int auxid, int generation, dstr* qdb, dstr* qtl, dstr* qpg,
                    dstr* qdx);
/// 1 when "<a>/<b>/_lib.qdb" exists.
int flat_db_exists(const char* a, const char* b);
/// "<dir>/<name>" (joined = 1) when mode is 1, or when mode is not 2 and name holds its
/// own database; else a copy of dir (joined = 0). A new copy (nopool_free).
char* flat_subdir_path(const char* dir, const char* name, int* joined, int mode);
/// 1 for version 0.1 (page format), else 0 (block format).
int flat_is_page_format(const dbinfo* main);

// --- records and caches ------------------------------------------------------------------

/// 1 when this process holds any aux reservation (a background process).
int flat_background_process();
/// The main record of a library, from the cache (revalidated) or newly opened; NULL when
/// it cannot be opened (a read-only open of a library without _lib.qdb: silently).
dbinfo* dbinfo_open(const char* libraryPath, const char* infoPath, int readOnly);
/// The cached record of the path, or NULL (with a copy of the full path through out when
/// asked and not cached).
dbinfo* dbinfo_cache_find(const char* libraryPath, char** fullPath);
dbinfo* dbinfo_revalidate(dbinfo* m, int readOnly);
auxdbinfo* auxdbinfo_revalidate(auxdbinfo* a, int readOnly);
/// Reopen a closed record in place: the record, or NULL when it stays closed.
dbinfo* dbinfo_reopen(dbinfo* m);
auxdbinfo* auxdbinfo_reopen(auxdbinfo* a);
/// The aux record of (auxid, generation), cached or opened; NULL on failure.
auxdbinfo* auxdbinfo_get(dbinfo* main, int auxid, int generation, int readOnly);
/// Opens (or reopens, when m is given) a main database; NULL on failure.
dbinfo* init_dbinfo(dbinfo* m, const char* libraryPath, const char* infoPath, int readOnly,
                    const char* cacheName);
/// Opens (or reopens) an aux store; NULL on failure.
auxdbinfo* init_auxdbinfo(auxdbinfo* a, dbinfo* main, int auxid, int generation, int readOnly);
/// Sets the aux id's bit: -1 when the record stays closed, is deferred or has it set.
int dbmark_auxid_reserved(dbinfo* main, int auxid);
/// Close: counters to meta, files and connection closed, closed flag set. 0.
int auxdbinfo_close(auxdbinfo* a);
int dbinfo_close(dbinfo* m);
/// Releases the aux id (foreground writer), closes and frees.
void auxdbinfo_free(auxdbinfo* a);
/// Frees the aux cache, closes, frees the record (it must be out of the main cache).
void dbinfo_free(dbinfo* m);
/// Makes everything written so far durable: replays the forwarded commands, commits
/// and restarts the transactions of the aux stores and of the main database.
void dbinfo_sync(dbinfo* m);
void dbinfo_begin(dbinfo* m);
void dbinfo_commit(dbinfo* m);
void auxdbinfo_begin(auxdbinfo* a);
void auxdbinfo_commit(auxdbinfo* a);
/// Ends an open transaction and begins a new one / ends one (beginning it first when
/// none is open): 0, or -1 after the DATABASE ERROR text.
int dbbegin_transaction(sqlite3* db);
int dbend_transaction(sqlite3* db);
/// Finalises every statement of a record.
void dbinfo_finalize(dbinfo* m);
void auxdbinfo_finalize(auxdbinfo* a);
/// The statement of a slot: reset with cleared bindings, or prepared from sql into the
/// slot. NULL when the prepare fails (the caller prints its message).
sqlite3_stmt* db_prepare_cached(sqlite3* db, sqlite3_stmt** slot, const char* sql);
/// Finalises the statement of a slot in a background process when the database is
/// read-only there (a deferred main record, an aux store of another id): such a
/// database changes under it, so its statements are not kept.
void dbinfo_release_stmt(dbinfo* m, sqlite3_stmt** slot);
void auxdbinfo_release_stmt(auxdbinfo* a, sqlite3_stmt** slot);

/// Applies to every cached main record: close / sync / begin / commit.
void flat_close_all();
void flat_sync_all();
void flat_begin_all();
void flat_commit_all();
/// Runs the remove-old seam for every writable record with a generation above 0, frees
/// every record and the cache, closes the command files, unregisters "nolockvfs" when
/// this store registered it and forgets the switches.
void flat_shutdown();

// --- the open-file budget ------------------------------------------------------------------

/// Before every open by the store: when open files * 100 > percent * limit, closes
/// every cached main record. Percent: QZT_FLAT_NOFILE_PERCENT (read once; unset or 0:
/// 90); limit: the soft RLIMIT_NOFILE (or the injected one).
void flat_limit_open_files();
/// Injects the limit (0: ask the system again) and forgets the percentage read.
void flat_set_open_file_limit(int limit);

// --- reports and tracing -----------------------------------------------------------------

/// The statement profiler installed while QZT_TRACE_SQL is set and not "0": prints
/// " TIME: <ns >> 10> SQL: <sql>\n" on the transcript.
void profile_sql(void* user, const char* sql, sqlite3_uint64 nanoseconds);
/// "DIRECTORY" (0), "FLAT" (2) or "UNKNOWN".
const char* library_type_name(int type);
/// An environment variable read as a decimal integer; 0 when unset.
int env_int(const char* name);
/// The process's limit of open files, asked once.
int max_open_files();

/// The compaction check run after a new writable open, and the removal of a superseded
/// generation's files run at shutdown (flat_compact.h by default; NULL restores that,
/// NULL entries do nothing).
struct FlatCompactSeams {
    int (*check)(dbinfo* m);
    void (*removeOld)(dbinfo* m, int generation);
};
void flat_set_compact_seams(const FlatCompactSeams* seams);

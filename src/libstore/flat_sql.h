// Flat library database operations: one small call per SQL statement on the main
// database (mainfiles and meta) and on the aux stores (auxfile, auxblock / auxpage), the
// aux id reservation and the deferred command stream through which background
// processes change the main database.
//
// Results: 0 for success and -1 for failure unless said otherwise. A mainfiles writer on
// a deferred (read-only) main record writes one command line instead (line format in the
// .cpp of the stream). Messages are plain transcript texts through qztlib_report.
#pragma once

#include <cstdint>

#include "libstore/flat_command.h"
#include "libstore/flat_db.h"

// --- main database writers (deferred on a read-only main record) ---------------------------

int dbmainfiles_insert_or_replace(dbinfo* main, int auxid, int fileid, const char* duname, const char* name,
                                  int64_t size, int flags);
int dbmainfiles_update_auxid_fileid(dbinfo* main, int64_t size, int flags, int auxid, int fileid);
int dbmainfiles_update_time(dbinfo* main, const char* duname, const char* name);
int dbmainfiles_update_duname(dbinfo* main, const char* newDuname, const char* oldDuname);
int dbmainfiles_rename(dbinfo* main, const char* newDuname, const char* newName, const char* oldDuname,
                       const char* oldName);
int dbmainfiles_delete_auxid_fileid(dbinfo* main, int auxid, int fileid);
int dbmainfiles_delete_duname_name(dbinfo* main, const char* duname, const char* name);
int dbmainfiles_delete_duname(dbinfo* main, const char* duname);

// --- main database readers -------------------------------------------------------------------

/// 1 and the outputs (each optional) when the row exists, else 0. The time is read as
/// 64 bits (the stored seconds; the same value as a 32-bit read before 2038).
int mainfiles_get(dbinfo* main, const char* duname, const char* name, int* auxid, int* fileid, int64_t* size,
                  int64_t* time, int* flags);
/// 1 and the outputs when the row exists (duname and name: new copies, nopool_free).
int mainfiles_get2(dbinfo* main, int auxid, int fileid, char** duname, char** name, int64_t* size,
                   int64_t* time, int* flags);
/// Deletes (or counts) the blocks of every file of a unit: the last file's result, -1
/// when the unit has no file.
int dbdeletepages_duname(dbinfo* main, const char* duname);
/// Deletes the blocks of one file: -1 when it has no row or no aux store.
int dbdeletepages_duname_name(dbinfo* main, const char* duname, const char* name);
int dbdeletepages_auxid_fileid(dbinfo* main, int auxid, int fileid);

// --- meta ----------------------------------------------------------------------------------

/// Readers on the record (reopened when closed) or else on the bare connection: value1
/// of the key's first row / the sum of value2 over its rows / both values of the first
/// row (0); -1 without a row or a database.
int meta_select_int(dbinfo* main, sqlite3* db, const char* key);
int meta_select_int2(dbinfo* main, sqlite3* db, const char* key);
int meta_select_int_int(dbinfo* main, sqlite3* db, const char* key, int* value1, int* value2);
/// Writers (never deferred): on the open writable record's slot, else on the handle.
int meta_delete_key(dbinfo* main, sqlite3* db, const char* key);
int meta_insert_int(dbinfo* main, sqlite3* db, const char* key, int value1);
int meta_insert_int_int(dbinfo* main, sqlite3* db, const char* key, int value1, int value2);
/// Adds delta to value2 of (key, auxid), creating the row; deferred (slot 25) on a
/// read-only main record.
int dbmeta_insert_int_increment_int(dbinfo* main, const char* key, int auxid, int delta);

// --- aux stores ------------------------------------------------------------------------------

/// The file id given (or allocated when 0); -1 for a read-only store or a failure.
int auxfile_insert(auxdbinfo* aux, int fileid, const char* exemptName);
/// The file id of an exempt name (inserted when missing); a new file id without a name.
int auxfile_get_fileid(auxdbinfo* aux, const char* exemptName);
/// A new copy of the exempt name ("0" for NULL; nopool_free), or NULL without a row.
char* auxfile_get_exemptname__fileid(auxdbinfo* aux, int fileid);
int auxblock_insert(auxdbinfo* aux, int fileid, int seq, int64_t offset, int size);
/// Page format: the page id of (fileid, seq), created when missing, its size set; -1.
int auxpage_insert0_1(auxdbinfo* aux, int fileid, int seq, int size);
/// Block deleters: delete (writable) or count (read-only) and add to page deletes.
int auxblock_delete_fileid_seq(dbinfo* main, auxdbinfo* aux, int fileid, int seq);
int auxblock_delete_fileid_seq_le(dbinfo* main, auxdbinfo* aux, int fileid, int n);
int auxblock_delete_fileid_seq_ge(dbinfo* main, auxdbinfo* aux, int fileid, int m);
int auxblock_delete_fileid_seq_ge_seq_le(dbinfo* main, auxdbinfo* aux, int fileid, int m, int n);
int auxblock_delete_fileid(dbinfo* main, auxdbinfo* aux, int fileid);
/// Deletes the file's exempt file, auxfile row and blocks.
int auxfile_delete_fileid(dbinfo* main, auxdbinfo* aux, int fileid);

// --- aux ids -------------------------------------------------------------------------------

/// The lowest aux id whose bit is clear in (mask | extra), recorded in the mask; -1 for
/// a missing, closed or read-only record, a background process or a full mask.
int reserve_next_auxid(dbinfo* main, uint32_t extra);
/// Clears the id's bit: 0, or -1 (record missing, closed or read-only; id not 1..32).
int release_auxid(dbinfo* main, int auxid);

// --- the deferred command stream --------------------------------------------------------------

/// Background process (auxid -1): the reservation's aux command file, opened for append
/// on first use. Foreground: the aux command file of auxid opened for reading, or NULL
/// (silently when it does not exist). The path goes into path when given.
FILE* dbget_SQLstream(dbinfo* main, int auxid, dstr* path);
/// Executes one command line (without its newline): 0, or -1 (nothing stepped unless
/// the whole line is well formed and names its slot's own statement).
int dbexecute_SQLcommand(dbinfo* main, const char* line);
/// Executes (forward 0) or forwards into the library command file (forward 1) the aux
/// command file of auxid: the last line's result, or -1.
int dbexecute_SQLstream(dbinfo* main, int auxid, int forward);
/// Replays and deletes the library command file of a record (close and sync).
void dbinfo_replay_forwarded(dbinfo* main);
/// Appends one deferred line for a main-record slot; 0, or -1 after the message (with
/// op as its routine name and message the text after "DATABASE ERROR: ").
int flat_defer_command(dbinfo* main, const char* op, const char* message, int slot, int count,
                       const int* types, const int64_t* ints, const char* const* texts);

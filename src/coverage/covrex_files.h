// File tables: the numbered source-file names that file handles point into, per database
// and per scope, the registry of tables by id, and the resolution of a recorded name to
// the path of an existing file.
//
// A file handle is {table id, file number}. The database's own table is made with its
// first entry; a scope (a design unit, typically) may own a table so that its numbering
// travels with it. Entries keep their numbers: removing one leaves a hole. Everything
// lives in the database pool.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

struct covrexFileEntry {
    char* name;
    char* workDir;    ///< or NULL
    char* timeStamp;  ///< decimal seconds; "" or "0" when not recorded
    char* altName;    ///< or NULL
    int32_t number;
    covrexFileEntry* next;
};

struct covrexFileTable {
    covrexFileEntry* first;
    covrexFileEntry* last;
    int32_t id;
    covrexScope* owner;       ///< NULL for the database's own table
    int32_t count;            ///< entries ever added (numbers stay after removal)
    covrexFileEntry* cursor;  ///< the entry last found
};

// --- tables ---
/// The table registered under id, or NULL.
covrexFileTable* covrexi_file_table_lookup(covrexT db, int32_t id);
/// A new registered table (id -1: the number of tables registered so far).
covrexFileTable* covrexi_new_file_table(covrexT db, int32_t id);
/// Id of a table record (-1 for NULL) / gives a table a new id (the registry follows).
int32_t covrexi_file_table_id(const void* table);
void covrexi_file_table_set_id(covrexT db, void* table, int32_t id);
/// Fills a new entry (name reduced against the work directory).
void covrexi_init_file_entry(covrexT db, covrexFileEntry* entry, const char* name, const char* workDir,
                             const char* timeStamp, const char* altName, int32_t number);

// --- adding and finding ---
int covrexi_file_append(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                        const char* workDir, const char* timeStamp, const char* altName);
int covrexi_file_table_append(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                              const char* workDir);
int covrexi_file_table_append_cwd(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name);
int covrexi_file_handle_by_name(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                                const char* workDir);
int covrexi_file_handle_by_name_cwd(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name);
int covrexi_file_handle_by_name_alt(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                                    const char* workDir, const char* altName);
/// Finds an entry of scope's table (NULL: the database's) by name and work directory, or
/// with altName given also by replacement name and base name: 1 found (*fh set), 0 not.
int covrexi_file_find(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                      const char* workDir, const char* altName);
int covrexi_file_handle_of_entry(covrexT db, covrexFileHandleT* fh, covrexScope* scope, int number);
int covrexi_file_handle_renumber(covrexT db, covrexFileHandleT* out, const covrexFileHandleT* fh, int number);

// --- entries ---
int covrexi_scope_file_table_size(covrexT db, covrexScope* scope);
const char* covrexi_file_table_workdir(covrexT db, covrexScope* scope, int number);
const char* covrexi_file_table_time(covrexT db, covrexScope* scope, int number);
const char* covrexi_file_table_alt_name(covrexT db, covrexScope* scope, int number);
int covrexi_file_table_set_entry(covrexT db, covrexScope* scope, int number, const char* name,
                                 const char* workDir);
int covrexi_file_table_substitute(covrexT db, covrexScope* scope, int number, const char* oldText,
                                  const char* newText);
int covrexi_set_scope_file_table_id(covrexT db, covrexScope* scope, const covrexFileHandleT* fh);

// --- the file system ---
/// The path of an existing file for a recorded name (see the resolution order in the
/// source); the name itself when nothing exists; NULL for an empty name. The text lives
/// in a process-wide cache.
const char* covrexi_resolve_file_path(const char* workDir, const char* name, covrexT db,
                                      int noExistenceCheck);
/// Forgets every cached resolution (tests).
void covrexi_reset_resolve_cache();
const char* covrexi_file_time_of_path(covrexT db, const char* path);
int covrexi_file_changed(covrexT db, const char* path);
int covrexi_file_entry_changed(covrexT db, const char* path, int number);

/// Gives dstScope a file table like srcScope's own (clone flag 8).
void covrexi_clone_file_table(covrexT dst, covrexScope* dstScope, covrexT src, covrexScope* srcScope);

// Token-form records of the scope tree (segment 2): the record writers that the save walk
// calls once per object, and the reader loop that turns the records back into scope and
// cover-item templates handed to a callback (the core's tree builder for a whole-database
// read, the caller's callback for a streaming read).
//
// Every record begins with its kind byte: 0x80 + scope-type code, 0x40 + cover-type code,
// 2 database record, 3 end of the tree, 4 end of a scope, 5 database attribute, 6 file
// entry, 7 toggle step, 8 and 9 the coverstore records.
//
// The writer keeps a little state between records (toggle skip counter, the caches of
// covergroup bins); the reader keeps the mirror of it and its open-scope stack. Both live
// in a per-handle block (db->tokenState) made on first use and reset for every file.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;
struct covrexFileEntry;
struct covrexFileTable;

/// Kind bytes of the records that are not scopes or cover items.
inline constexpr int COVREX_REC_DATABASE = 2;
inline constexpr int COVREX_REC_TREE_END = 3;
inline constexpr int COVREX_REC_SCOPE_END = 4;
inline constexpr int COVREX_REC_DB_ATTRIBUTE = 5;
inline constexpr int COVREX_REC_FILE_ENTRY = 6;
inline constexpr int COVREX_REC_TOGGLE_STEP = 7;
inline constexpr int COVREX_REC_BIN_BLOCK = 8;
inline constexpr int COVREX_REC_CROSS_BIN = 9;
/// Callback reasons of the start and the end of a database.
inline constexpr int COVREX_REASON_DB_START = 0;
inline constexpr int COVREX_REASON_DB_END = 6;
/// Callback answer that skips the children of the object.
inline constexpr int COVREX_SCAN_PRUNE = -3;

/// Forgets the writer's and reader's state (a new file begins).
void covrexi_token_state_reset(covrexT db);

// --- writers (segment 2 current) ---
/// The database record: kind 2, the database's attributes, separator, second status
/// byte and the file table (empty in the write-to-file mode). 0.
int covrexi_write_db_record(covrexT db);
/// The record of one scope. 0 when written (its items, children and end follow); 2 for
/// a toggle of a vector group written as a step or left out (nothing more follows for
/// it); 1 for a scope whose type has no code: it and its subtree are not written, and a
/// report names it. In a coverstore file (covrex_cstore.h): the scope is fed to the
/// signature first; 1 also for a scope that belongs to the other file with its subtree,
/// 3 for a scope left out of a data file whose items and children are still visited
/// (its data-scope descendants bring it in as their ancestor).
int covrexi_write_scope(covrexT db, covrexScope* scope);
/// The record of cover item coverindex of scope (nothing for the types that have no
/// record, and for an item whose type has no code: the latter is reported).
void covrexi_write_cover(covrexT db, covrexScope* scope, int coverindex);
/// Every item of scope, in index order.
void covrexi_write_covers(covrexT db, covrexScope* scope);
/// The end of the scope just written.
void covrexi_write_scope_end(covrexT db);
/// The end of the tree (byte 3).
void covrexi_write_tree_end(covrexT db);
/// A database attribute added while writing to a file (kind 5).
void covrexi_write_db_attribute(covrexT db, const char* key, const covrexAttrValueT* value);
/// A file entry added while writing to a file (kind 6).
void covrexi_write_file_entry(covrexT db, const covrexFileEntry* entry);
/// The scope, its items and its subtree, in the order the reader expects (design units
/// are written by the caller first). 0.
int covrexi_write_scope_subtree(covrexT db, covrexScope* scope);

// --- shared blocks ---
void covrexi_put_file_entry(covrexT db, const covrexFileEntry* entry);
/// A compact count, the table's number, then the entries (NULL: count 0, number 0).
void covrexi_put_file_table(covrexT db, const covrexFileTable* table);
/// Reads one entry and appends it to the table with id tableId (made when missing).
/// 0, or -1 on damage.
int covrexi_get_file_entry(covrexT db, covrexScope* owner, int32_t tableId);

// --- reader ---
/// Reads records of segment 2 until the end of the tree: 0 at the end (reason 6 given to
/// cb) or when cb answered stop (-2); -1 for a damaged or unknown record. continueFlag is
/// for coverstore data files (0: stop after the first scope).
int covrexi_read_tree(covrexT db, covrexCBFuncT cb, void* userdata, int continueFlag);

/// The core's copy_item_extras part hook: hands the attributes, tags and per-test block
/// the reader met for the item just delivered to the item the builder made of it.
void covrexi_token_copy_item_extras(covrexT db, covrexScopeT scope, int coverindex);

/// Rebuilds a toggle's canonical name from the (levels, text) form of a file under
/// container (the toggle's parent); pool text or NULL.
const char* covrexi_rebuild_canonical_name(covrexT db, covrexScope* container, const char* toggleName,
                                           const char* text, int levels, int derived);

// The seam of the coverage core towards the rest of its file layer: the history section's
// records and the record writers of the tree walk and the write streams.
//
// The library fills the table itself as the process starts (covrexi_coverage_install), so
// no program has to; tests empty it with covrexi_reset_seams() to put doubles in, and the
// library's reset puts it back. A slot left NULL behaves as "nothing there": reads fail;
// writers do nothing and succeed. The database file stream, the header and body readers
// and the writers of a whole file are called directly (coverage/covrex_file.h,
// covrex_text_io.h, covrex_token_io.h); change tracking is a switch of covrex_changes.h.
//
// Slots and their fillers:
//   the history record readers and writers, write_scope, write_cover, write_scope_end,
//   stream_write_db_attr, stream_file_entry           covrexi_file_drivers_register (covrex_text_io.cpp)
// The install also fills the merge engine's table (covrexi_merge_parts_register,
// coverage/covrex_rollup.h) and the quoted-text slots of coverage/covrex_attr_text.h.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

/// History records as the history part and the file layer exchange them
/// (coverage/covrex_history.h).
struct covrexHistoryRecord;
struct covrexTestRecord;

/// The file layer's calls that the core makes, under their own names.
struct CovrexFileLayer {
    // --- write streams (mode 1) ---
    /// Writes a database-level attribute to the output at once.
    int (*covrexi_stream_write_db_attr)(covrexT db, const char* key, const covrexAttrValueT* value);
    /// Writes an entry of the database's own file table to the output at once.
    int (*covrexi_stream_file_entry)(covrexT db, const char* name, const char* workDir, const char* timeStamp,
                                     const char* altName);

    // --- the history section (covrexi_read_history / covrexi_write_history drive it) ---
    /// Reads the next record head of the history section (text or binary form, by the
    /// file's version and layout) into rec: its code; its kind (0 for a head that gave the
    /// code alone); for a head with a kind also the four names (namesGiven = 1). The
    /// pending attributes and tag text in rec are kept. 0, or a failure.
    int (*covrexi_read_history_record)(covrexT db, covrexHistoryRecord* rec);
    /// Record -4: reads one attribute and adds it to the pending list rec->attrs (pool).
    int (*covrexi_read_history_attr)(covrexT db, covrexHistoryRecord* rec);
    /// Record -6: reads one tag line and appends it to rec->tagText (pool, '\n'-separated).
    int (*covrexi_read_history_tag)(covrexT db, covrexHistoryRecord* rec);
    /// Record -1: reads the fields of one test record into scratch (test index, status,
    /// times, texts, compulsory flag, summary and value matrix in the pool; tag text).
    int (*covrexi_read_test_record)(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch);
    /// Writes one history node; a test record with all its fields, summary and matrix.
    int (*covrexi_write_history_record)(covrexT db, covrexObjT node);
    /// Writes the binary end record of the history section (code -30).
    int (*covrexi_write_history_end)(covrexT db);

    // --- the record writers the tree walk and the write streams use ---
    /// Writes the record of one scope: 0 written (its items, children and end follow), 1
    /// not written (nor anything below it), 2 written whole (nothing more follows for it).
    int (*covrexi_write_scope)(covrexT db, covrexScopeT scope);
    /// Writes cover item coverindex of scope (the current-item slot holds it).
    void (*covrexi_write_cover)(covrexT db, covrexScopeT scope, int coverindex);
    /// Writes the end record of the scope written last.
    void (*covrexi_write_scope_end)(covrexT db);
};

/// The table in force (never NULL).
CovrexFileLayer* covrexi_file_layer();
/// Fills the table (and the merge engine's and the quoted-text slots) with the library's
/// own parts; the library calls it as the process starts.
void covrexi_coverage_install();
/// Empties the table (every slot NULL), for tests.
void covrexi_reset_seams();
/// Puts the table back as the process starts: the library's own parts.
void covrexi_seams_restore();

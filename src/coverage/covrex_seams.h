// The seam of the coverage core towards the rest of its file layer: the records of the
// history section.
//
// The library fills the table itself as the process starts (covrexi_coverage_install), so
// no program has to; tests empty it with covrexi_reset_seams() to put doubles in, and the
// library's reset puts it back. A slot left NULL behaves as "nothing there": reads fail;
// writers do nothing and succeed. The database file stream, the header and body readers,
// the writers of a whole file and of its records are called directly (coverage/
// covrex_file.h, covrex_text_io.h, covrex_token_io.h, covrex_stream_write.h); change
// tracking is a switch of covrex_changes.h.
//
// Slots and their fillers:
//   the history record readers and writers          covrexi_file_drivers_register (covrex_text_io.cpp)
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

// The seam of the coverage core towards its file layer (database files, merging,
// modification marking and the summary).
//
// The core calls the file layer only through this table, so that it can be filled by the
// modules that own it. A slot left NULL behaves as "nothing there": opens and reads fail
// (the open reports message 7 as for a file that cannot be opened); writers do nothing and
// succeed; marking and refresh do nothing.
//
// Filling: a module sets its slots once at start-up, e.g.
//     covrexi_file_layer()->covrexi_read_header = my_read_header;
// and tests put doubles there and restore the table with covrexi_reset_seams().
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

/// The file layer's open database file stream (its layout is the file layer's).
struct covrexFile;
/// History records as the history part and the file layer exchange them
/// (coverage/covrex_history.h).
struct covrexHistoryRecord;
struct covrexTestRecord;

/// The file layer's calls that the core makes, under their own names.
struct CovrexFileLayer {
    // --- database file stream ---
    /// A stream on path ("rb" or "wb"), or NULL with *error set (1 cannot open, 3 not
    /// beginning with a line feed, 7 beginning with a carriage return).
    covrexFile* (*covrexi_file_open)(const char* path, int forWriting, int compressionLevel, int* error);
    /// 0, or non-zero with *error 1 for an input/output error (errno set).
    int (*covrexi_file_close)(covrexFile* file, int* error);
    /// Makes / releases the handle's reader and writer state (db->ioState).
    void (*covrexi_init_io_state)(covrexT db);
    void (*covrexi_free_io_state)(covrexT db);
    /// 1 when both paths open the same existing file, else 0.
    int (*covrexi_same_file)(const char* pathA, const char* pathB);
    /// The data file of a two-file database that path names, or NULL.
    const char* (*covrexi_resolve_coverstore_path)(const char* path);
    /// Releases the coverstore state of a handle being freed.
    void (*covrexi_coverstore_free)(covrexT db);
    /// fgets on the stream: reads up to size - 1 bytes, stopping after a line feed, and
    /// terminates them; NULL at the end of the data or on a read error.
    char* (*covrexi_file_gets)(char* buffer, int size, covrexFile* file);
    /// Reads up to n raw bytes: the number read (0 at the end, -1 on a read error).
    int64_t (*covrexi_file_read)(void* buffer, int64_t n, covrexFile* file);

    // --- reading ---
    /// Reads the header lines, version and summary (opening and closing the file): 0, -1
    /// after a hard failure (reported), -2 when it went on after warning 6836 or 6861.
    int (*covrexi_read_header)(const char* path, covrexT db);
    /// Reads the body, handing each record to cb (-1 go on, -2 stop = success). The
    /// current-item slot (db->currentItem) holds the item of a reason-4 record. 0 or a
    /// failure (reported).
    int (*covrexi_read_body)(const char* path, int oldLayoutOption, covrexT db, covrexCBFuncT cb,
                             void* userdata, int newLayoutOption);
    /// After the whole tree of a database was read into memory: rolls tainted design
    /// units up and replays the recorded tag commands.
    void (*covrexi_after_read)(covrexT db);

    // --- writing (db->file is the open output) ---
    /// Header lines, version and the first sections.
    int (*covrexi_write_header)(covrexT db);
    /// Separator, modified-since-simulation byte and the file table.
    int (*covrexi_write_db_tables)(covrexT db);
    /// The trailing sections of a finished file (history, summary, tables, tags, segment
    /// index): 0, or a failure that makes the written file incomplete.
    int (*covrexi_write_trailer)(covrexT db);
    /// Streaming-write modes: finishes the pending scope or cover item.
    int (*covrexi_stream_flush_scope)(covrexT db);
    /// Removes the top entry of the writer's stack of open scopes.
    void (*covrexi_writer_pop_scope)(covrexT db);
    /// Copies the per-test data of the database's file into the per-test store: 0.
    int (*covrexi_copy_per_test_data)(covrexT db);

    // --- modification, summary, statistics ---
    /// Marks the database modified (and the summary out of date).
    int (*covrexi_mark_modified)(covrexT db, covrexObjT obj, int exclusionOnly);
    /// Sets the modified byte alone.
    void (*covrexi_set_modified)(covrexT db);
    /// Recomputes the statistics when the summary is out of date.
    int (*covrexi_refresh_summary)(covrexT db);
    /// Sets the cached coverage of scope and everything below to -2.0 (NULL: all).
    void (*covrexi_invalidate_coverage)(covrexT db, covrexScopeT scope);
    /// Initialises the statistics state (clearing = 1 before a write).
    void (*covrexi_stats_init)(covrexT db, int clearing);
    /// Releases the statistics state.
    void (*covrexi_stats_free)(covrexT db);
    /// Drops the cached covergroup coverage after a scope or item of a covergroup family
    /// was removed.
    void (*covrexi_drop_type_coverage_cache)(covrexT db, covrexScopeT scope);
    /// Rebuilds the type-level data of a covergroup from its cover instances (with
    /// "MERGEINSTANCES" nonzero their bins are merged in, with 0 the type coverage
    /// attributes are computed, without it nothing happens).
    void (*covrexi_rebuild_covergroup_type_data)(covrexT db, covrexScopeT covergroup);
    /// Computes the derived data of a covergroup before it is written (the type coverage
    /// attributes its type-level scopes lack).
    void (*covrexi_derive_covergroup_data)(covrexT db, covrexScopeT covergroup);
    /// Mode 1: writes an entry of the database's own file table to the output at once.
    int (*covrexi_stream_file_entry)(covrexT db, const char* name, const char* workDir, const char* timeStamp,
                                     const char* altName);
    /// Mode 1: writes a database-level attribute to the output at once.
    int (*covrexi_stream_write_db_attr)(covrexT db, const char* key, const covrexAttrValueT* value);
    /// Counts the items below obj into *total and *covered.
    int (*covrexi_compute_testplan_coverage)(covrexT db, covrexObjT obj, int64_t* total, int64_t* covered);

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
    /// Loads block n (from 1) of the per-test data section of the database's file into
    /// the buffer in *slot (a new buffer stored there when NULL; at least the block size)
    /// and its length into *length: 0, or -1 (no section, old file, unreadable block).
    int (*covrexi_load_file_block)(covrexT db, int64_t block, void** slot, int64_t* length);

    // --- the record writers the tree walk and the write streams use ---
    /// Writes the record of one scope: 0 written (its items, children and end follow), 1
    /// not written (nor anything below it), 2 written whole (nothing more follows for it).
    int (*covrexi_write_scope)(covrexT db, covrexScopeT scope);
    /// Writes cover item coverindex of scope (the current-item slot holds it).
    void (*covrexi_write_cover)(covrexT db, covrexScopeT scope, int coverindex);
    /// Writes the end record of the scope written last.
    void (*covrexi_write_scope_end)(covrexT db);
    /// Writes the design units (after the file table).
    int (*covrexi_write_design_units)(covrexT db);
    /// Writes one scope, with its subtree when recurse is set, selecting by mask.
    int (*covrexi_write_scope_tree)(covrexT db, covrexScopeT scope, int recurse, int64_t mask);
    /// Copies the attributes and tags of the item in the current-item slot onto the item
    /// just built (the delayed read).
    void (*covrexi_copy_item_extras)(covrexT db, covrexScopeT scope, int coverindex);
};

/// The table in force (never NULL).
CovrexFileLayer* covrexi_file_layer();
/// Empties the table (every slot NULL), for tests.
void covrexi_reset_seams();
/// Puts the table back as the process starts: empty.
void covrexi_seams_restore();

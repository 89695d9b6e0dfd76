// The text form of database files and the read and write drivers of both forms.
//
// Text form: every record is lines (numbers in decimal, 64-bit numbers as 64-bit
// decimals, "%f" reals), strings on a line of their own, multi-line texts as their bytes,
// a line feed and one NUL. Segment 3 of a text-form file: the form byte 1, the summary
// (five header words, 44 per-type lines), the value matrix, the history section ending
// in "-30", the name list and the named-index table (the comment table).
//
// Drivers: the database pass (covrexi_read_db: header, string table, segment 3, closed
// again) and the tree pass (covrexi_read_stream: segment 2 into memory or to a callback)
// for files of either form, chosen by the form byte (files up to 10040046 are text).
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct dstr;
struct covrexHistoryRecord;
struct covrexTestRecord;

// --- line primitives (db->file is the open stream) ---
/// Writes text and a line feed: 0, or 1 after 6827 (the failure is kept on the handle).
int covrexi_write_text_line(covrexT db, const char* text);
/// covrexi_write_text_line, then one NUL byte.
int covrexi_write_text_block(covrexT db, const char* text);
/// Reads one line without its line end (one "\n", then one "\r" removed): 1, or 0 at the
/// end of the data.
int covrexi_read_text_line(covrexT db, dstr* line);
/// Reads a multi-line text up to its NUL (one trailing "\n", then "\r" removed); files of
/// the old versions hold it on one line with byte 129 for each line feed. 1, or 0.
int covrexi_read_text_block(covrexT db, dstr* text);
/// 1 when files of version hold multi-line texts NUL-terminated (else one line, 129).
int covrexi_text_is_nul_terminated(int32_t version);
/// 1 once a line of the file being written could not be written (the save then fails).
int covrexi_text_write_failed(covrexT db);
void covrexi_text_clear_write_failure(covrexT db);

// --- segment 3 of the text form ---
int covrexi_write_summary_text(covrexT db);
/// 0, or -1 after 6861 (a line with the wrong number of values).
int covrexi_read_summary_text(covrexT db);
int covrexi_write_name_list_text(covrexT db);
int covrexi_read_name_list_text(covrexT db);
int covrexi_write_string_table_text(covrexT db);
int covrexi_read_string_table_text(covrexT db);
/// Segment 3 of a text-form save after the form byte: summary, matrix, history (through
/// the history part), name list, named-index table.
int covrexi_write_section_text(covrexT db);

// --- history slots of the text form ---
int covrexi_text_read_history_record(covrexT db, covrexHistoryRecord* rec);
int covrexi_text_read_history_attr(covrexT db, covrexHistoryRecord* rec);
int covrexi_text_read_history_tag(covrexT db, covrexHistoryRecord* rec);
int covrexi_text_read_test_record(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch);
int covrexi_text_write_history_record(covrexT db, covrexObjT node);
/// A test record in the scope tree of a file before 6050000 ("-1"): its test data with the
/// test name (and physical name) in the record, made a test of the database with the
/// pending attributes and tags; position counts the test records read. NULL on failure.
covrexObjT covrexi_text_read_tree_test(covrexT db, void* attrs, const char* tags, int32_t position);

// --- segment 2 of the text form (covrex_text_tree_write.cpp, covrex_text_tree_read.cpp) ---
/// The whole scope tree: the database's attributes ("-4"), "-7", the design units (each
/// with "-8"), the top-level subtrees, "-9". 0, or -1 after 6860 naming a scope whose
/// kind has no text record here (nothing of the save is kept then).
int covrexi_write_tree_text(covrexT db);
/// The pieces, for the core's save driver: the database's attributes and "-7" record;
/// every design unit with its "-8"; one subtree (6860 and -1 for a scope without text
/// record); "-9".
int covrexi_write_db_record_text(covrexT db);
int covrexi_write_design_units_text(covrexT db);
int covrexi_write_subtree_text(covrexT db, covrexScopeT scope);
int covrexi_write_tree_end_text(covrexT db);
/// One record at a time, for the tree walk: a scope (0; 1 and 6860 for a scope without
/// text record), a cover item (a fixed toggle's bins all go out with bin 0), "-8".
int covrexi_write_scope_record_text(covrexT db, covrexScopeT scope);
void covrexi_write_cover_record_text(covrexT db, covrexScopeT scope, int coverindex);
void covrexi_write_scope_end_text(covrexT db);
/// Write streaming: a database attribute ("-11"; never "#TAINTED#") and an entry of the
/// database's own file table ("-10"), written as they are added.
void covrexi_write_db_attr_text(covrexT db, const char* key, const covrexAttrValueT* value);
void covrexi_write_file_entry_text(covrexT db, const char* name, const char* workDir, const char* timeStamp);
/// Segment 3 (form byte 1 and the section), segment 4 and the one-string segment 5.
int covrexi_write_trailer_text(covrexT db);
/// Reads segment 2 (the stream at its start) through cb: 0, or -1 (damaged).
int covrexi_read_text_tree(covrexT db, covrexCBFuncT cb, void* userdata, int mode);

// --- drivers ---
/// The database pass: 0, -2 when segment 3 is missing or its summary unreadable (6836 /
/// 6861; the history is still read), -1 on any other failure (reported).
int covrexi_read_db(const char* path, covrexT db);
/// The tree pass: opens the file (the header checked, its failure fails the pass),
/// begins segment 2 and runs the reader of the file's form: 0 or -1 (6808).
int covrexi_read_stream(const char* path, int load, covrexT db, covrexCBFuncT cb, void* userdata,
                        int tokenFlag);
/// After the database record's callback: reason 2 for every test record, 7 for every
/// testplan node, 8 for every mergee. 0, or -2 when the callback stopped the read (-3
/// ends the callbacks of that kind).
int covrexi_stream_tests(covrexT db, covrexCBFuncT cb, void* userdata);
/// Saves db in the text form to path (a temporary beside it, renamed into place): 0 or -1.
int covrexi_text_save(covrexT db, const char* path);

// --- the record writers of the tree walk and the write streams, by the form of the file
// being written (db->textForm; db->file is the open output) ---
/// Writes the record of one scope: 0 written (its items, children and end follow), 1 not
/// written (nor anything below it), 2 written whole (nothing more follows for it). The
/// token record of a two- or six-bin toggle carries its bins and its end.
int covrexi_write_scope_record(covrexT db, covrexScopeT scope);
/// Writes cover item coverindex of scope (the current-item slot holds it).
void covrexi_write_cover_record(covrexT db, covrexScopeT scope, int coverindex);
/// Writes the end record of the scope written last.
void covrexi_write_scope_end_record(covrexT db);

// --- the records of the history section (covrexi_read_history / covrexi_write_history
// drive them), in the form of the file being read or written ---
/// Reads the next record head into rec: its code; its kind (0 for a head that gave the
/// code alone); for a head with a kind also the four names (namesGiven = 1). The pending
/// attributes and tag text in rec are kept. 0, or a failure.
int covrexi_history_read_record(covrexT db, covrexHistoryRecord* rec);
/// Record -4 (text form): reads one attribute and adds it to the pending list rec->attrs.
int covrexi_history_read_attr(covrexT db, covrexHistoryRecord* rec);
/// Record -6 (text form): reads one tag line and appends it to rec->tagText.
int covrexi_history_read_tag(covrexT db, covrexHistoryRecord* rec);
/// Record -1: reads the fields of one test record into scratch (test index, status,
/// times, texts, compulsory flag, summary and value matrix in the pool; tag text).
int covrexi_history_read_test(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch);
/// Writes one history node; a test record with all its fields, summary and matrix.
int covrexi_history_write_record(covrexT db, covrexObjT node);

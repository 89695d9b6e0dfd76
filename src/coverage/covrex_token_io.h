// The database-wide sections of a token-form file (segment 3) and a complete token-form
// save and load of a database built on the record writers and the reader loop.
//
// Save: header, database record, design units, the scope tree, end of the tree; segment
// 3: form byte 0, format word 7, test status word, the five summary settings, the
// coverage types whose settings differ (none are kept by the core: count 0), the value
// matrix (the default 6 x 4 shape when the handle has none), the history records ending
// in the -30 record, the indexed name list and the comment table; segment 5: the string
// table. A load reads segment 5, then segment 3, then walks segment 2.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexTestRecord;

// --- segment 3 ---
/// Begins segment 3 and writes the form byte, the format word and the leading settings:
/// 0, or -1 (6827) when the segment cannot be begun.
int covrexi_write_section(covrexT db);
/// Reads them back (segment 3 begun by the caller); sets the swap flag from the format
/// word. 0 or -1 (damaged).
int covrexi_read_section(covrexT db);
/// The same after the form byte (read by the caller).
int covrexi_read_section_after_form(covrexT db);
int covrexi_write_value_matrix(covrexT db);
int covrexi_read_value_matrix(covrexT db);
/// Every test record (part hook next_test), then the end record (-30). A whole save
/// writes the section with covrexi_write_history (tests, testplans, mergees).
int covrexi_write_tests(covrexT db);
/// The history section up to the end record, through the history part's reader: 0 or -1.
int covrexi_token_read_history(covrexT db);
int covrexi_write_name_list(covrexT db);
int covrexi_read_name_list(covrexT db);
int covrexi_write_comment_table(covrexT db);
int covrexi_read_comment_table(covrexT db);

// --- whole files ---
/// Saves db in the token form to path (a temporary beside it, renamed into place): 0,
/// or -1 (reported; the file at path unchanged).
int covrexi_token_save(covrexT db, const char* path);
/// Reads the token-form file path through cb (the header, string table and segment 3
/// first): 0, or -1 (damaged file reported as 6808, or an open failure).
int covrexi_token_read(covrexT db, const char* path, covrexCBFuncT cb, void* userdata);

// --- the parts of a save in either form (db->file is the open output) ---
/// Header lines, version and the first sections (a string table read from a token-form
/// file is kept: its strings keep their indexes).
int covrexi_write_file_header(covrexT db);
/// Separator, modified-since-simulation byte and the file table.
int covrexi_write_file_tables(covrexT db);
/// The trailing sections of a finished file (history, summary, tables, tags, segment
/// index): 0, or a failure that makes the written file incomplete.
int covrexi_write_file_trailer(covrexT db);

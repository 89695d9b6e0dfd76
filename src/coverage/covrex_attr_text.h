// The text form of attribute values: one item per line, as the text records of the older
// database layout hold them. Written into a growable text (the file layer writes it out)
// and read from a line source that the file layer provides over its stream.
//
//   kind (decimal), then by kind: 0 "%d"; 1 and 2 "%f"; 3 the quoted string form of the
//   file layer; 4 the length "%d" and the raw bytes right after its line; 5 a 64-bit
//   decimal; 6 the element count, then per element its value and its key string; 7 the
//   count of non-empty elements, then the elements (each read after a "-5" line).
//
// Lengths and counts read from a file are checked before they size anything: a negative
// one, or one larger than what the source still holds, fails the read.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct dstr;

/// A line source over the file layer's stream.
struct CovrexTextSource {
    /// Reads the next line without its line end into line: 1, or 0 at the end.
    int (*read_line)(void* ctx, dstr* line);
    /// Reads exactly n raw bytes into buffer: 0, or -1 when fewer are there.
    int (*read_bytes)(void* ctx, void* buffer, int64_t n);
    /// Bytes still unread, or -1 when unknown.
    int64_t (*remaining)(void* ctx);
    void* ctx;
};

/// A line source over the database's own open file (covrexi_read_line and the file
/// layer's raw read); remaining is unknown (-1).
CovrexTextSource covrexi_db_text_source(covrexT db);

/// The quoted string form of the file layer (covrex_text_io.cpp): the text, a line feed
/// and a NUL.
void covrexi_write_quoted_text(dstr* out, const char* text);
/// Reads a text in the quoted string form (one line in the files of the older versions,
/// or from a source without raw reads), carved from the database pool: NULL when the
/// source ends first.
char* covrexi_read_quoted_text(covrexT db, CovrexTextSource* src);

/// Appends the text form of value to out: 0, or -1 for a kind it cannot write.
int covrexi_write_attr_value_text(covrexT db, dstr* out, const covrexAttrValueT* value);
/// Reads one value (texts and blocks carved from the database pool): 0, or -1 for a
/// malformed or truncated value. A kind above 7 reads as nothing (type set, success).
int covrexi_read_attr_value_text(covrexT db, CovrexTextSource* src, covrexAttrValueT* value);
/// The attribute record of the older layout: "-11", the value, then its key.
int covrexi_write_attr_record_text(covrexT db, dstr* out, const char* key, const covrexAttrValueT* value);

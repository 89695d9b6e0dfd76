// The encodings every token-form record is built from: single bytes, fixed 16/32/64-bit
// values (low byte first; reversed on reading when the handle's swap flag is set), the
// compact integer in its 32-bit and 64-bit forms, the per-file string table with its
// string indexes, and the codes of cover types and counts.
//
// All calls work on the handle's open stream (db->file, coverage/covrex_file.h). Reads
// that cannot deliver their bytes yield zeros and mark the stream damaged
// (covrexi_file_damaged), so a record reader checks once per record instead of per value.
#pragma once

#include <cstdint>

#include "base/dstr.h"
#include "coverage/covrex.h"

/// The per-file string table of a handle (db->stringTable).
struct RBtree;
struct covrexStringTable {
    char** strings;  ///< pool copies, by index
    int32_t count;
    int32_t capacity;
    RBtree* index;  ///< string -> index (made on the first lookup while writing)
};

/// Initial capacity of the table (it doubles as it grows).
inline constexpr int32_t COVREX_STRING_TABLE_START = 1024;
/// The record-kind byte written by covrexi_put_kind8.
inline constexpr int COVREX_RECORD_KIND8 = 8;

// --- bytes and fixed-width values ---
void covrexi_put_byte(covrexT db, int value);
/// One byte, or 0 when none could be read.
int covrexi_get_byte(covrexT db);
void covrexi_put_u16(covrexT db, uint16_t value);
uint16_t covrexi_get_u16(covrexT db);
/// The four bytes of value, low first, uncompacted.
void covrexi_put_int32(covrexT db, int32_t value);
int32_t covrexi_get_int32(covrexT db);
void covrexi_put_u64(covrexT db, uint64_t value);
uint64_t covrexi_get_u64(covrexT db);
uint32_t covrexi_get_u32(covrexT db);
/// Plain text: the bytes and their NUL (not through the string table; NULL writes "").
void covrexi_put_text(covrexT db, const char* text);
/// Reads a plain text into buffer (cleared first) and returns its text; an unterminated
/// text marks the stream damaged.
const char* covrexi_get_text(covrexT db, dstr* buffer);
/// A float printed with "%f" / a double with "%lf", then NUL.
void covrexi_put_float(covrexT db, float value);
void covrexi_put_double(covrexT db, double value);
/// The texts read back; a text that does not convert yields 0.
float covrexi_get_float(covrexT db);
double covrexi_get_double(covrexT db);

// --- compact integers ---
/// 0..63 one byte; 64..32766 0x40 and 16 bits; anything else 0x80 and 32 bits.
void covrexi_put_int(covrexT db, int32_t value);
/// Top two bits clear: the byte; 0x40: signed 16 bits; any other: 32 bits.
int32_t covrexi_get_int(covrexT db);
/// As covrexi_put_int up to 2147483646 (0x80 form); negative values and 2147483647 and
/// above: 0xC0 and 64 bits.
void covrexi_put_int64(covrexT db, int64_t value);
/// Top two bits set: 64 bits; clear: the byte; 0x40: signed 16 bits; any other: 32 bits
/// widened with zeros.
int64_t covrexi_get_int64(covrexT db);
/// The bytes of the compact forms, for callers that build records in memory: the count
/// written to out (at most 5 / 9 bytes).
int covrexi_compact_bytes(int32_t value, unsigned char* out);
int covrexi_compact64_bytes(int64_t value, unsigned char* out);

// --- the string table ---
/// The handle's table (made empty on first use), never NULL for a valid handle.
covrexStringTable* covrexi_string_table(covrexT db);
/// The index of text (NULL counts as ""), adding it when new. A table read from a file
/// keeps every index it had; new strings go after them. -1 for an invalid handle.
int32_t covrexi_string_index(covrexT db, const char* text);
/// Writes covrexi_string_index as a compact integer.
void covrexi_put_string(covrexT db, const char* text);
/// Reads a compact index and returns the table's own copy; NULL (and the stream marked
/// damaged) for an index outside the table.
const char* covrexi_get_string(covrexT db);
/// Begins segment 5 and writes the count and every string with its NUL, in index order;
/// an empty table is written as the one string "". 0, or -1 (6827 when the segment could
/// not be begun or a write failed).
int covrexi_write_string_table(covrexT db);
/// Reads the table from the current segment (the caller begins segment 5): a count and
/// that many NUL-terminated strings. A count of 0 gives an empty table. 0, or 1 when the
/// count is negative or the segment ends before every string was read.
int covrexi_read_string_table(covrexT db);
/// Forgets the table (the pool keeps the blocks).
void covrexi_clear_string_table(covrexT db);

// --- blocks ---
/// The extra block of an object: a bit vector, or (while the database carries lossless
/// merge data) the item's 64-bit key into that data.
struct covrexTokenBlock {
    uint8_t* data;  ///< pool bytes (NULL when empty)
    int32_t length;
    uint64_t key;
};
/// 1 while the handle carries lossless merge data outside a data file (the block form
/// with a key).
int covrexi_token_lossless(covrexT db);
/// Lossless: a compact 0 and the compact 64-bit key; else a compact length and the bytes.
void covrexi_put_bitvector(covrexT db, const covrexTokenBlock* block);
/// 0, or -1 (stream marked damaged) when the length is negative or the bytes run out.
int covrexi_get_bitvector(covrexT db, covrexTokenBlock* block);
/// Reads n raw bytes into a new pool block (grown as they arrive, so a false length
/// sizes nothing); NULL for n <= 0 or when the data end first (stream marked damaged).
uint8_t* covrexi_get_raw_block(covrexT db, int64_t n);

/// The list kinds (6 keyed, 7 indexed) of attribute values travel through this codec; it
/// starts with the token layer's own (coverage/covrex_token_side.h); emptied, lists
/// cannot be written or read.
struct CovrexTokenListCodec {
    int (*put_list)(covrexT db, const covrexAttrValueT* value);
    int (*get_list)(covrexT db, covrexAttrValueT* value);
};
CovrexTokenListCodec* covrexi_token_list_codec();
/// One kind byte and its payload: 0 compact, 1 float text, 2 double text, 3 string,
/// 4 compact length and bytes, 5 compact 64-bit, 6/7 through the list codec; any other
/// kind has no payload. 0, or -1 for a list kind without codec.
int covrexi_put_attr_value(covrexT db, const covrexAttrValueT* value);
/// 0, or -1 (stream marked damaged): bad string index, short data, list without codec.
int covrexi_get_attr_value(covrexT db, covrexAttrValueT* value);

/// The attribute list of an object: a compact count of the entries whose key is not
/// "#TAINTED#" (never written), then per entry its key (string) and value. 0, or -1 when
/// a value could not be written (a list kind without codec). A handle writing straight
/// to a file (mode 1) releases the entries once written (covrexi_free_attr_list).
struct covrexAttrListHeader;
int covrexi_put_attributes(covrexT db, covrexAttrListHeader* list);
/// A new list in the database pool (keys are the string table's texts), or NULL for a
/// count of 0 and for a damaged list (then the stream is marked damaged).
covrexAttrListHeader* covrexi_get_attributes(covrexT db);

// --- codes ---
/// The record-kind byte 8.
void covrexi_put_kind8(covrexT db);
/// 0 when flag is nonzero; for exactly one of bits 0..22 set, the bit number + 1; else 0.
int covrexi_cover_type_code(uint64_t type, int flag);
/// The low 8 bits of code: 1..23 give 1 << (code - 1), anything else 0.
uint64_t covrexi_cover_type_of_code(int code);
/// The scope-type code: bit number + 1 for bits 0..31, 33..35 for bits 32..34, 37 for
/// GROUP (bit 36), 38 for bit 37; 0 for every other type (and for several bits).
int covrexi_scope_type_code(uint64_t type);
/// Its inverse; codes 0, 36 and above 38 give 0.
uint64_t covrexi_scope_type_of_code(int code);
/// 0x80 plus the scope-type code / 0x40 plus the cover-type code.
int covrexi_scope_kind_byte(uint64_t type);
int covrexi_cover_kind_byte(uint64_t type);
/// "COVREX_TOGGLE_ENUM" (0), "_INT" (1), "_REG_SCALAR" (4), "_REG_SCALAR_EXT" (5),
/// "_SCALAR" (6), "_SCALAR_EXT" (7), "_REAL" (8); any other kind "COVREX_UNKNOWN".
const char* covrexi_toggle_kind_name(int kind);
/// 0 for a count of 0; 2 when the count is not 1 and the cover type shares a bit with the
/// handle's count-type mask (db->countTypeMask); else 1.
int covrexi_presence_code(covrexT db, int64_t count, uint32_t typeLow, uint32_t typeHigh);

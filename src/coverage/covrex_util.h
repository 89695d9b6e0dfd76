// Small pieces the coverage core shares: the compare functions of the ordered indexes,
// per-test bit vectors, the hashed name table, type tests, path and text helpers, the
// database attribute formatter, and the text form of attribute values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;
struct dstr;

// --- compare functions (negative, 0, positive; key against entry) ---
/// Case-insensitive when the child's parent has language 0 or 13 and neither text starts
/// with a backslash; else byte order.
int covrexi_compare_child_name(const char* key, const covrexScope* child);
/// covrexi_compare_scope_name, then the types unsigned (high words first); a key type of
/// 0 equals every type.
int covrexi_compare_child_name_type(const char* name, uint64_t type, const covrexScope* child);
/// The same without the type-0 wildcard (insertions).
int covrexi_compare_child_name_type_exact(const char* name, uint64_t type, const covrexScope* child);
/// Byte order of the entry's name against the key (entry minus key).
int covrexi_compare_bin_name(const char* key, const char* entryName);
/// Ascending int32 keys (the record begins with its key).
int covrexi_compare_int_key(const void* key, const void* record);
/// Three int32, lexicographic, signed.
int covrexi_compare_triple(const void* key, const void* record);
/// Byte order of key against the design unit's name.
int covrexi_compare_du_name(const char* key, const covrexScope* du);
/// Byte order of key against a scope's name.
int covrexi_compare_name(const char* key, const covrexScope* scope);

// --- per-test bit vectors ---
/// Bit i is bit i mod 8 of byte i div 8.
struct covrexBitVector {
    uint8_t* data;
    int32_t bitCount;    ///< negative: byteLength is authoritative
    int32_t byteLength;  ///< bitCount / 8, plus 1 when not a multiple of 8
};
void covrexi_set_bit(uint8_t* bytes, int64_t i);
void covrexi_clear_bit(uint8_t* bytes, int64_t i);
/// 0 when i / 8 is not below byteLength, else the bit (non-zero when set).
int covrexi_test_bit(const uint8_t* bytes, int32_t byteLength, int64_t i);
/// ORs count bits of src (from bit 0) into dest from bit destBit.
void covrexi_or_bits(uint8_t* dest, int64_t destBit, const uint8_t* src, int64_t count);
/// 1 when a and b share a set bit over b's byte length.
int covrexi_bits_intersect(const covrexBitVector* a, const covrexBitVector* b);
/// Sizes an empty vector for the database's tests (session pool) and clears it.
void covrexi_test_vector_init(covrexT db, covrexBitVector* vector);
void covrexi_bits_clear(covrexBitVector* vector);
/// dest gets src's size (allocated when dest has no data) and bytes.
void covrexi_bits_copy(covrexBitVector* dest, const covrexBitVector* src);
/// The index of the only set bit; -1 for several; -2 for none or an empty vector.
int64_t covrexi_single_bit_index(const covrexBitVector* vector);
/// The bytes of a vector of bitCount bits (bitCount / 8, plus 1 for a partial byte).
int32_t covrexi_bit_bytes(int32_t bitCount);
/// A scratch block of at least size bytes kept in the handle (delayed read first).
void* covrexi_cover_test_scratch(covrexT db, int64_t size);

// --- hashed name table ---
struct covrexNameTable;
/// A table of buckets (at least 1); record and buckets from common_malloc.
covrexNameTable* covrexi_name_table_new(int buckets);
void covrexi_name_table_free(covrexNameTable* table);
/// Adds (a copy of) text with value; an existing text keeps its value.
void covrexi_name_table_add(covrexNameTable* table, const char* text, void* value);
/// The value, or NULL (NULL table, empty table, NULL text, absent text).
void* covrexi_name_table_find(const covrexNameTable* table, const char* text);
/// The bucket of text: the sum of the codes of its last five characters, modulo the count,
/// always within 0..count-1.
int covrexi_name_table_bucket(const char* text, int buckets);

// --- type tests and utilities ---
/// The design unit that governs scope, or NULL.
covrexScope* covrexi_scope_design_unit(covrexT db, covrexScope* scope);
/// True when both paths name the same existing file.
int covrexi_paths_same_file(const char* pathA, const char* pathB);
/// The text without one leading '.'; NULL stays NULL.
const char* covrexi_skip_dot(const char* text);
/// Copies at most textLength characters (stopping after a terminator) and zero-fills the
/// rest of the buffer.
void covrexi_copy_padded(char* buffer, size_t bufferLength, const char* text, size_t textLength);
/// The database's string attribute key used as a format with the file name and number.
/// NULL when db is NULL, the message (messageNumber > 0) has bit 0 of its flag word set, or
/// the attribute is absent. A text whose conversions are not "%s" then "%d" (either may be
/// missing from the end; "%%" allowed) comes back as it is, unformatted.
const char* covrexi_format_db_attribute(covrexT db, const char* key, int number, int messageNumber);
/// 1 when format's conversions are a prefix of ("%s", "%d"), "%%" aside.
int covrexi_format_is_safe(const char* format);
/// The path of the scope's source file (the file table entry of its file index, through
/// the file-table part); NULL for a NULL scope, a scope without a source record, or when
/// no file table answers.
const char* covrexi_scope_file_name(covrexT db, covrexScope* scope);

// --- reading lines of the database's own stream ---
/// Reads the next line of db's open file into lineBuffer, without its line feed (a line
/// longer than any fixed buffer is read whole): 1 when a line was read, 0 at the end of
/// the data, without an open file or when the file layer cannot read lines.
int covrexi_read_line(dstr* lineBuffer, covrexT db);

// --- field getters for callers that may hold a NULL record ---
/// The item index of a covergroup bin; -1 / 0 for NULL.
int32_t covrexi_bin_index_or_minus1(const void* cvgBin);
int32_t covrexi_bin_index_or_0(const void* cvgBin);
/// The flags word of a scope; 0 for NULL.
uint32_t covrexi_scope_flags_or_0(const covrexScope* scope);
/// The flags word of a covergroup bin; 0 for NULL.
uint32_t covrexi_bin_flags_or_0(const void* cvgBin);
/// The stored source-language field of a full scope record; -1 for NULL, toggles and
/// groups (they keep none).
int32_t covrexi_scope_language_field(const covrexScope* scope);

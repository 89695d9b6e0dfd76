// Helpers shared by the transaction and meta-data code: the operations of the name/id
// registry (TrRegistry, made by tr_registry_create in types/tr_types.h), the table that
// hands out small integer handles for records, identifier checks per design language,
// the test whether an HDL type can be recorded as a transaction attribute, and the copy
// of a colour scheme.
//
// These are plain records with allocator hooks; nothing here keeps global state. The
// registries and colour schemes of types/tr_types.h use the registry orders,
// tr_type_unloggable_reason and tr_color_scheme_copy_settings.
//
// Allocation failures give NULL or 0 and leave the structure unchanged; nothing prints.
#pragma once

#include "types/tr_types.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------

/// One stored name: the registry's copy and its id (0 when stored without a number).
struct TrRegistryEntry {
    char* name;
    int32_t id;
};

/// Orders of the two maps: key is a NUL-terminated name, or an id carried in the pointer
/// value ((void*)(intptr_t)id); item is a TrRegistryEntry.
int32_t tr_registry_compare_name(const void* key, const void* item);
int32_t tr_registry_compare_id(const void* key, const void* item);

/// The entry of the name, made when absent (numbered with next id when `numbered`).
/// *created is 0 on entry and 1 when the entry was made. NULL when the id counter is
/// exhausted (next id <= 0 or 2147483647) or without memory.
TrRegistryEntry* tr_registry_intern(TrRegistry* reg, const char* name, int numbered, int* created);
/// The id of the entry tr_registry_intern gives (0 when none).
int32_t tr_registry_id_of(TrRegistry* reg, const char* name, int numbered);
/// While no id was handed out automatically (next id 1): stores a numbered entry with
/// the given id and returns it, or 0 when the id or the name is already stored. Once
/// next id has moved on, returns the id and stores nothing.
int32_t tr_registry_add_with_id(TrRegistry* reg, const char* name, int32_t id);
/// While next id is 1: numbers a stored, unnumbered name; 0 when the id is used, the
/// name absent or already numbered. Once next id has moved on, returns the id only.
int32_t tr_registry_set_id(TrRegistry* reg, const char* name, int32_t id);
int32_t tr_registry_find_id(TrRegistry* reg, const char* name);
const char* tr_registry_name_of(TrRegistry* reg, int32_t id);
int32_t tr_registry_count(TrRegistry* reg);
/// Makes the stored name current and returns it (NULL when absent).
const char* tr_registry_seek(TrRegistry* reg, const char* name);
/// The first stored name not below name becomes current and is returned.
const char* tr_registry_seek_ge(TrRegistry* reg, const char* name);
/// The entry with the smallest name becomes current.
TrRegistryEntry* tr_registry_first(TrRegistry* reg);
/// The entry after the current one becomes current (NULL at the end).
TrRegistryEntry* tr_registry_next(TrRegistry* reg);
const char* tr_registry_next_name(TrRegistry* reg);
/// Frees both maps and every entry (calling the release hook with each non-NULL name,
/// in name order) and zeroes the record, which is not freed.
void tr_registry_clear(TrRegistry* reg);

// ---------------------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------------------

struct TrHandlePair {
    uintptr_t value;
    void* data;
};
struct TrHandleArray {
    TrHandlePair* items;
    int32_t capacity;
    int32_t count;  // pairs in use, the reserved pair 0 included
};
struct TrHandleRing {
    int32_t* items;
    int32_t capacity;
    int32_t free_count;
    int32_t write_pos;
    int32_t read_pos;
};
/// Hands out handles 1, 2, ...; released handles are reused only once the array is full.
struct TrHandleTable {
    TrHandleArray* entries;
    TrHandleRing* ring;
};

inline constexpr int32_t TR_HANDLE_INITIAL = 1024;

TrHandleTable* tr_handle_table_create(tr_alloc_hook alloc, tr_free_hook free);
/// Stores {value, data} and returns its handle; 0 when the array cannot grow.
int32_t tr_handle_table_add(TrHandleTable* table, void* data, uintptr_t value, tr_alloc_hook alloc,
                            tr_free_hook free);
/// Data of the handle; NULL for a NULL table or a handle outside 1 .. capacity-1.
void* tr_handle_table_get(const TrHandleTable* table, int32_t handle);
void* tr_handle_table_data(const TrHandleTable* table, int32_t handle);
/// Clears the handle's data and queues the handle for reuse.
void tr_handle_table_release(TrHandleTable* table, int32_t handle, tr_alloc_hook alloc, tr_free_hook free);
/// Clears the handle's data without queueing it: the handle is retired for good.
void tr_handle_table_clear(TrHandleTable* table, int32_t handle);
void tr_handle_table_destroy(TrHandleTable* table, tr_free_hook free);

// ---------------------------------------------------------------------------------------
// Identifiers (1 or 0; NULL text gives 0)
// ---------------------------------------------------------------------------------------
int tr_is_c_identifier(const char* text);
int tr_is_verilog_identifier(const char* text);
int tr_is_verilog_escaped_identifier(const char* text);
int tr_is_vhdl_identifier(const char* text);
int tr_is_vhdl_extended_identifier(const char* text);
/// Language codes 1, 4, 5: Verilog (plain, then escaped); 2: VHDL (basic, then
/// extended); other codes: the C check.
int tr_is_identifier(int language, const char* text);

// ---------------------------------------------------------------------------------------
// Types of attributes, colour schemes
// ---------------------------------------------------------------------------------------

/// 1 when a value of the type can be recorded as an attribute; else 0 with *reason 1
/// (unloggable) or 2 (unsupported, *text naming the kind; "embedded " forms below the
/// top level). Outputs are written only through non-NULL pointers.
int tr_type_unloggable_reason(const type_desc* td, int depth, int* reason, const char** text);

/// Replaces the six colour texts (slots 1 to 6) of destination with those of source.
void tr_color_scheme_copy(const tr_color_scheme* source, tr_color_scheme* destination);
/// The same with the source as an untyped settings word (the service-table form).
void tr_color_scheme_copy_settings(const void* source, tr_color_scheme* destination);

// Shared copies of equal type descriptors, the log writer's type table, and types read
// from their Tcl list form.
//
// The intern table (151 chains, nodes from zvxAlloc) is process-wide and keeps one
// descriptor of each shape for the expression and reader code; each log writer file owns
// a type table ordered by the writer's type order (td_log_services::type_compare, else a
// structural order of kind, direction, size, sub-flags, bounds, flags, width, literal
// names, members and element types). The Tcl list form of a type is {kind size ...}, nested types as nested
// lists; a list that does not describe a type gives NULL, never a half-read descriptor.
#pragma once

#include <cstdint>

#include "types/type_desc.h"

struct Tcl_Interp;

// --- the intern table ---
/// The shared equal descriptor: class references pass through; an equal entered one is
/// returned and td released (td_free_list_type); else td is entered and returned.
type_desc* td_intern(type_desc* td);
/// The entered equal descriptor, or td after entering it at the end of its chain; NULL
/// gives NULL. Nothing is released.
type_desc* td_intern_lookup(type_desc* td);
/// Calls release (may be NULL) with every entered descriptor and empties every chain.
void td_intern_clear(void (*release)(type_desc* td));
/// Starts a new empty table; the previous one is abandoned, not released.
void td_intern_new_table();
/// The chain index of a descriptor (0 to 150).
uint32_t td_intern_hash(const type_desc* td);

// --- types from Tcl lists ---
/// A new (or shared) descriptor read from a Tcl list, or NULL for a list that is not one
/// (cannot be split, empty, too few elements for its kind, counts above what it holds,
/// enumeration bounds outside its literals, a kind outside 0 to 295, a number that is
/// not a whole integer). A nested type that cannot be read leaves its reference empty.
/// Class and type id texts resolve only through td_log_services::id_to_ptr.
type_desc* td_from_tcl_list(Tcl_Interp* interp, const char* list);
/// Releases a descriptor made by td_from_tcl_list. Built-ins are never released; nested
/// types are left alone (they may be shared through the intern table), except below a
/// class reference, whose class record owns its whole tree (nothing there is interned).
void td_free_list_type(type_desc* td);
/// The shared placeholder text equal to text: for the next-to-last literal (last 0) the
/// five assertion-directive texts, for the last literal (last 1) the five coverage and
/// replicator texts; NULL when text is none of them.
const char* td_placeholder_literal(const char* text, int last);
/// 1 when p is one of the shared placeholder texts itself (by address).
int td_is_placeholder_literal(const char* p);
/// Back to the start state of the reader (counters, pending lists, conversion mode). For
/// tests.
void td_list_reader_reset();

// --- the log writer's type table ---
struct td_type_table;
/// Releases the table in *slot (as td_table_destroy) and creates an empty one there.
void td_table_create(td_type_table** slot);
/// Releases every descriptor of the table with td_table_free_type, then the table.
void td_table_destroy(td_type_table** slot);
/// The descriptor of the table that orders equal to td, else td after entering it.
type_desc* td_table_intern(td_type_table* table, type_desc* td);
/// The descriptor of the table that orders equal to td, NULL when none (nothing entered).
type_desc* td_table_find(td_type_table* table, const type_desc* td);
/// Releases a descriptor of a type table (names, member tables, literal names except
/// the shared placeholder texts, class records).
void td_table_free_type(type_desc* td);
/// The interned enumeration of count names (zvxAlloc'd table of zvxStrdup'd names, owned
/// from here on): ascending 0 to count - 1, 1 byte for up to 256 literals, else 4.
type_desc* td_table_enum(td_type_table* table, int32_t count, const char** names);
/// The interned record of count members (zvxAlloc'd table, names zvxStrdup'd, owned from
/// here on), laid out as a VHDL record.
type_desc* td_table_record(td_type_table* table, uint32_t count, td_member* members);
/// The interned 64-bit range type left..right (ascending when left <= right).
type_desc* td_table_time_range(td_type_table* table, int64_t left, int64_t right);
/// Entries of a table.
int32_t td_table_count(const td_type_table* table);

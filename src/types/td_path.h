// Type paths: the leaves of a composite value, and the paths that name parts of it.
//
// The log sees a value as a flat run of leaves (scalars, one per vector bit); array
// elements are counted from the element at `right`. A path relative to a type names a
// member (".name"), an element ("[n]") or one range ("[a:b]"); these calls map a path to
// the leaves it covers and a leaf range back to a path. Layouts are kept in a
// process-wide table; errors become the interpreter's result.
#pragma once

#include <cstdint>

#include "types/type_desc.h"

struct Tcl_Interp;
struct Tcl_DString;
struct dstr;

/// A layout record: {first leaf, leaf count} of a type (for a top-level record the second
/// word is the end leaf), or {leaf offset within the record, 0} of a member entry.
struct td_leaf_record {
    int64_t first;
    int64_t count;
};

/// Results of td_path_resolve.
enum : int { TD_PATH_OK = 0, TD_PATH_STOPPED = 1, TD_PATH_OUT_OF_RANGE = 2, TD_PATH_NO_FIELD = 7 };
/// Results of td_split_slice_path.
enum : int {
    TD_SLICE_OK = 0,
    TD_SLICE_NONE = 3,
    TD_SLICE_DISJOINT = 4,
    TD_SLICE_BAD_SYNTAX = 5,
    TD_SLICE_TWO_RANGES = 6
};

/// The type's record (or NULL), advancing *counter by its leaves and entering records for
/// the type and every nested type and member.
const td_leaf_record* td_leaf_layout(const type_desc* td, int64_t* counter, int top);
/// The cached record, laid out from 0 when absent (NULL for types without one).
const td_leaf_record* td_leaf_layout_of(const type_desc* td, int top);
/// The record of a member entry (its leaf offset in the record), NULL when not laid out.
const td_leaf_record* td_leaf_member_record(const td_member* member);
/// Releases every record and the table.
void td_leaf_table_clear();

/// Resolves path within td: TD_PATH_OK at a leaf or a fully named part; TD_PATH_STOPPED
/// when the path stops (or cannot continue) at a composite, with its record in *record
/// when record is given; TD_PATH_OUT_OF_RANGE for an index outside the range (every index
/// of an array without elements); TD_PATH_NO_FIELD for an unknown member. *offset (may be
/// NULL) grows by the leaf offset reached; *per_element (may be NULL) gets the leaves per
/// element of the last array stepped into.
int td_path_resolve(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* offset,
                    int64_t* per_element, int top, const td_leaf_record** record);
/// 1 when td_path_resolve (top, no record) does not return TD_PATH_OK.
int td_path_fails(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* offset);
/// Splits a path with one range into the paths of its low and high ends (and the rest
/// after a second range); see the TD_SLICE_* results.
int td_split_slice_path(const char* path, dstr* low, dstr* high, dstr* rest);
/// The leaves path covers: 0 with *first and *last, or 1 with the interpreter result set.
int td_path_leaf_range(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* first,
                       int64_t* last);
/// Appends to path the path of leaves first..last: 0, or 1 (result set for an irregular
/// slice).
int td_leaf_range_to_path(Tcl_Interp* interp, const type_desc* td, int64_t first, int64_t last,
                          Tcl_DString* path, int exact);
/// The part of the path at which the last resolution stopped.
const char* td_path_error_text();

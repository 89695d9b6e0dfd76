// Conveniences over the Tcl interface: appending numbers, lines and list elements to
// interpreter results and dynamic strings, reading values out of objects, object vectors
// as argument vectors, one event with all services, and a per-directory cache of
// normalised paths.
//
// The path cache and its entries live in the "tclext pool"; both are created at first use
// and forgotten by tcl_path_cache_reset. Everything runs on the interpreter's thread.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>

// --- interpreter results ---
/// Appends the texts (up to a NULL one) to the result, after "\n" when it is not empty.
void tcl_result_append_line(Tcl_Interp* interp, ...);
/// Appends "%ld" of value, after " " when the result is not empty.
void tcl_result_append_long(Tcl_Interp* interp, long value);
/// Appends "%lu" of value, after " " when the result is not empty.
void tcl_result_append_ulong(Tcl_Interp* interp, unsigned long value);
/// The result read as an int; 0 when it is not one.
int tcl_result_int(Tcl_Interp* interp);
/// The result read as a boolean; 0 (with Tcl's error text as the result) when not one.
int tcl_result_boolean(Tcl_Interp* interp);

// --- dynamic strings ---
/// Appends "\n" when the string is not empty, then the texts up to a NULL one.
void tcl_dstring_append_line(Tcl_DString* ds, ...);
/// Appends "%ld" of value as a list element.
void tcl_dstring_append_long(Tcl_DString* ds, long value);
/// Appends "%lu" of value as a list element.
void tcl_dstring_append_ulong(Tcl_DString* ds, unsigned long value);
/// Appends the object id text (type character and id, "0" for no object) as a list
/// element; see tcl_set_object_id_text.
void tcl_dstring_append_object_id(Tcl_DString* ds, const void* object, char type);
/// Appends "%g" of value as a list element.
void tcl_dstring_append_double(Tcl_DString* ds, double value);
/// Appends value as the one element "{hi lo}": upper 32 bits signed, lower unsigned.
void tcl_dstring_append_pair(Tcl_DString* ds, int64_t value);
/// Appends the decimal text of value as a list element.
void tcl_dstring_append_int64(Tcl_DString* ds, int64_t value);
/// Appends one character.
void tcl_dstring_append_char(Tcl_DString* ds, char c);
/// Appends text, first adding " " unless the string is empty or ends in blank, tab or
/// newline.
void tcl_dstring_append_word(Tcl_DString* ds, const char* text);
/// Appends the texts up to a NULL one.
void tcl_dstring_append_strings(Tcl_DString* ds, ...);
/// Appends the texts up to a NULL one, each as a list element.
void tcl_dstring_append_elements(Tcl_DString* ds, ...);
/// Appends the formatted text as one list element.
void tcl_dstring_append_element_printf(Tcl_DString* ds, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/// Appends the formatted text.
void tcl_dstring_append_printf(Tcl_DString* ds, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// The writer of object id texts (the waveform log writer's zvxObjectIdText): writes the
/// type character and the id of object into buffer (64 bytes). Until one is installed,
/// a non-null object is written as the type character and its address in hexadecimal.
using tcl_object_id_text_fn = void (*)(const void* object, char type, char* buffer);
/// Installs the id writer (NULL restores the stand-in).
void tcl_set_object_id_text(tcl_object_id_text_fn fn);

// --- objects ---
/// The object read as int, long, boolean or double; 0 when it is not one (no error text).
int tcl_obj_int(Tcl_Obj* obj);
long tcl_obj_long(Tcl_Obj* obj);
int tcl_obj_boolean(Tcl_Obj* obj);
double tcl_obj_double(Tcl_Obj* obj);
/// The string forms of objv in a NULL-ended array from ckalloc (the caller ckfrees it),
/// stored in *out; 0. 1 without out, or, with "Bad objv value" / "Bad argv value" as the
/// result, for a null object or string form.
int tcl_objv_to_argv(Tcl_Interp* interp, int count, Tcl_Obj* const objv[], const char*** out);
/// Writes "[index] \"string\"\n" to standard error for every non-null object.
void tcl_objv_dump(int count, Tcl_Obj* const objv[]);
/// Reverses an unshared list object in place; the code of the length query when that
/// fails, TCL_ERROR for a shared object (left alone), else 0.
int tcl_list_reverse(Tcl_Interp* interp, Tcl_Obj* list);
/// Processes one event with flags while every service is on; the event loop's result.
int tcl_do_one_event(int flags);

// --- paths ---
/// The normalised form of path, with each directory normalised by Tcl once and cached.
/// The result lives in a shared text that the next call overwrites (path itself when
/// it has no directory part or Tcl gives no normalised form).
const char* tcl_normalize_path_cached(const char* path);
/// Empties the "tclext pool" and forgets the path cache.
void tcl_path_cache_reset();
/// A cleared block from the "tclext pool" (created when needed).
void* tclext_alloc(size_t size);

// The record behind one run-manager database handle command, its runnable name index,
// and the result, error and message helpers every tarnel command shares.
//
// A TarnelDb is made by `tarnel new` / `tarnel open`, owned by its handle command
// "tarnel_<n>" and freed (through Tcl_EventuallyFree, so that a callback that deletes the
// handle in the middle of a subcommand cannot pull the record away) when the command goes.
#pragma once

#include <cstdarg>
#include <string>

#include <libxml/tree.h>
#include <tcl.h>

struct RBtree;
struct TarnelTree;
struct TarnelScore;

struct TarnelDb {
    RBtree* index = nullptr;        // runnable name -> runnable element (or none)
    int dirty = 0;                  // set by every edit, cleared by a good save
    std::string fileName;           // empty for `tarnel new` until a save names one
    TarnelTree* tree = nullptr;     // expanded runnable tree, made on first use
    Tcl_Obj* msgcb = nullptr;       // message callback prefix (a reference held)
    Tcl_Interp* interp = nullptr;   // the interpreter that owns the handle command
    int readOnly = 0;               // 1 when opened with mode "ro"
    TarnelScore* score = nullptr;   // scoreboard, made on first use
    Tcl_Interp* sandbox = nullptr;  // user Tcl interpreter, made on first use
    Tcl_Command token = nullptr;    // the handle command
    std::string cmdName;            // "tarnel_<n>"
    xmlDocPtr doc = nullptr;        // the database content
    int treeFlags = 0;              // bit 0: the instance tree is full
    bool deleted = false;           // the handle command is gone; free pending
};

// --- the process-wide handle counter ---
/// The next handle number (1 first); every `new` and every `open` naming a file takes one.
int tarnel_next_handle_number();
/// Back to 1, for tests.
void tarnel_reset_handle_counter();

// --- record life ---
/// A fresh record holding doc (owned from now on), with an empty index.
TarnelDb* tarnel_db_new(Tcl_Interp* interp, xmlDocPtr doc);
/// Creates the handle command `name` for db; sets db->token and db->cmdName.
void tarnel_db_create_command(TarnelDb* db, const char* name);
/// Frees a record that never got its command (a failed open).
void tarnel_db_discard(TarnelDb* db);
/// The record of a handle command named `name`, or NULL (the command must be one of our
/// handle commands: its procedure is checked, not its name).
TarnelDb* tarnel_db_lookup(Tcl_Interp* interp, const char* name);

/// Seam for the runnable-tree, sandbox and scoreboard module: frees what it hung on the
/// record (sandbox, scoreboard, instance tree) when the record goes. NULL: nothing to do.
using tarnel_db_release_fn = void (*)(TarnelDb* db);
void tarnel_set_db_release(tarnel_db_release_fn fn);
/// Seam called after every change to the document (edits, expand, clear): lets the
/// instance-tree module drop whatever it built from the old content. NULL: nothing.
using tarnel_doc_changed_fn = void (*)(TarnelDb* db);
void tarnel_set_doc_changed(tarnel_doc_changed_fn fn);
void tarnel_doc_changed(TarnelDb* db);

// --- the runnable name index ---
/// Empties the index and enters every named "//tarnel/runnable" (a later one of a name wins).
void tarnel_index_rebuild(TarnelDb* db);
/// Sets the element of a name (inserting the entry when absent).
void tarnel_index_set(TarnelDb* db, const char* name, xmlNodePtr element);
/// Removes the entry of a name; absent names are ignored.
void tarnel_index_remove(TarnelDb* db, const char* name);
/// Empties the index.
void tarnel_index_clear(TarnelDb* db);
/// Drops every entry that points at element or into its subtree (before it is freed).
void tarnel_index_forget(TarnelDb* db, xmlNodePtr element);
/// The runnable of a key: a name (literal match), "@end" or "@<position/predicate>".
/// Names go through the index, then the document; NULL when none.
xmlNodePtr tarnel_find_runnable(TarnelDb* db, const char* key);

// --- shared operations ---
/// Sets the dirty flag; TCL_OK.
int tarnel_mark_dirty(TarnelDb* db);
/// "The 'tarnel <words 1..count-1>' command cannot be used in read-only mode"; TCL_ERROR.
int tarnel_readonly_error(Tcl_Interp* interp, int count, int objc, Tcl_Obj* const objv[]);

// --- results ---
/// Sets a string result; with freeXml the text is released through xmlFree afterwards.
void tarnel_result_string(Tcl_Interp* interp, const char* text, bool freeXml = false);
/// Sets a fixed error text; TCL_ERROR.
int tarnel_error_text(Tcl_Interp* interp, const char* text);
/// Sets a formatted error text; TCL_ERROR.
int tarnel_error_format(Tcl_Interp* interp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// "%s '%s' not found" with a kind word and a name; TCL_ERROR.
int tarnel_not_found(Tcl_Interp* interp, const char* kind, const char* name);
/// "%s element by the name of '%s' already exists"; TCL_ERROR.
int tarnel_already_exists(Tcl_Interp* interp, const char* kind, const char* name);
/// "SQL error (%s): %s [%s]", or without the statement when it is NULL; TCL_ERROR.
int tarnel_sql_error(Tcl_Interp* interp, const char* what, const char* message, const char* statement);

// --- messages ---
/// Hands "<severity>: <text>" to the database's message callback, else prints it on
/// standard error through the message system at the matching level. severity is
/// "Error", "Warning" or "Note".
void tarnel_report(TarnelDb* db, const char* severity, const char* text);
void tarnel_error(TarnelDb* db, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tarnel_warning(TarnelDb* db, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tarnel_note(TarnelDb* db, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Free text through the message system (initialised on first use) at a level
/// (MSG_F_ERROR, MSG_F_WARNING, MSG_F_NOTE) on stream.
void tarnel_print(uint32_t level, FILE* stream, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

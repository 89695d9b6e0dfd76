// Access to the built-in message catalog through a private Tcl interpreter.
//
// The catalog interpreter holds only the catalog script (package qztmsgcat) and the
// catalog database. A lookup yields a MsgCatalogEntry that the catalog owns; entries
// stay in a 128-slot cache filled in rotation, so a message reported again costs one
// scan of the slots and no Tcl evaluation. Changes made to a cached entry (level,
// flags, group, exit code) are written back into the catalog array when the entry
// leaves the cache and before any iteration, so the array ends up holding the current
// state. All state is process-wide and belongs to one thread; commands may nest (an
// iteration callback may look entries up).
#pragma once

#include <cstdint>

struct Tcl_Interp;
struct Tcl_Obj;

/// One catalog entry, as the formatter, the severity control and the dispatcher read it.
struct MsgCatalogEntry {
    char* src;             ///< format text (value element 0); the formatter may edit it in place
    char* attr;            ///< attribute text (element 6)
    int32_t id;            ///< message number (element 7); -1 marks an invalid entry
    uint32_t flags;        ///< attribute bits (element 1) and run-time bits
    int32_t group;         ///< group number (element 2)
    int32_t level;         ///< current severity level (element 4)
    int32_t defaultLevel;  ///< the catalog's severity level (element 5)
    int32_t exitcode;      ///< exit code word (element 3)
};

/// Called once per entry by the iterations; what it changes in flags, group, exitcode
/// or level is written back into the catalog array.
using msg_catalog_iterate_fn = void (*)(MsgCatalogEntry* entry);

/// Number of cache slots.
inline constexpr int MSG_CATALOG_CACHE_SLOTS = 128;

/// Loads the catalog (script, database, entry command) and caches message 4. Failures
/// print one line on standard error and leave the catalog partly loaded.
void msgCatalogLoad(int fullDescription);
/// True once msgCatalogLoad has run and the catalog has not been released since, or
/// while a deferred load waits.
bool msgCatalogIsLoaded();
/// Puts the load off until the catalog is first used (any call below that reads or
/// writes it): then `prepare` (NULL: nothing) runs, and msgCatalogLoad(0) after it. A
/// program that usually prints no message spares itself the interpreter's start-up.
/// msgCatalogLoad and msgCatalogReset cancel it.
void msgCatalogDeferLoad(void (*prepare)());
/// The entry of a number, or NULL when it has none or the lookup failed; errno and the
/// interpreter's result are unchanged. A miss caches nothing.
MsgCatalogEntry* msgCatalogGet(int number);
/// The explanation text; "" when the entry has none or the number has no entry; NULL
/// when the lookup command failed. Valid until msgCatalogReleaseTexts.
const char* msgCatalogGetDescription(int number);
/// Calls `callback` for every entry in ascending number order; the Tcl completion code.
int msgCatalogIterate(msg_catalog_iterate_fn callback);
/// Replaces the array by the external message files; 1 when that raised no Tcl error.
int msgCatalogLoadExternal();
/// As msgCatalogGet, for the entries of a tool's external message files; these never
/// enter the cache (it is keyed by number alone) and stay valid until the texts are
/// released.
MsgCatalogEntry* msgCatalogGetExternal(const char* tool, int number);
/// As msgCatalogGetDescription, for external entries.
const char* msgCatalogGetExternalDescription(const char* tool, int number);
/// Calls `callback` for the external entries of `tool` (NULL: the empty name); the Tcl
/// completion code.
int msgCatalogIterateExternal(msg_catalog_iterate_fn callback, const char* tool);
/// Writes one entry's flags, group, exit code and level back; the Tcl completion code.
int msgCatalogWriteBack(const MsgCatalogEntry* entry);
/// Writes every cached entry back, from the first slot; errors are ignored.
void msgCatalogWriteBackAll();
/// The cached entry of a number, or NULL; never evaluates anything.
MsgCatalogEntry* msgCatalogFindCached(int number);
/// The catalog interpreter; when there is none, a new interpreter that is not recorded.
Tcl_Interp* msgCatalogGetInterp();
/// Replaces the catalog interpreter (the old one is not deleted).
void msgCatalogSetInterp(Tcl_Interp* interp);
/// Releases every held text and the entries that own them; the catalog is unusable
/// until msgCatalogLoad runs again.
void msgCatalogReleaseTexts();
/// Releases the texts and deletes the catalog interpreter, back to the state before the
/// first load (end of program, tests).
void msgCatalogReset();

/// Sets the severity floor applied when an entry enters the cache (3 while warnings are
/// treated as errors, else 0); the load sets it to 0.
void msgCatalogSetSeverityFloor(int floor);
/// The severity floor.
int msgCatalogGetSeverityFloor();

/// The Tcl command msgTCLentryPoint: one argument, a catalog value list.
int msgTCLentryPoint(void* clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

/// The invalid entry: stands for a value that is not a catalog entry.
const MsgCatalogEntry* msgCatalogInvalidEntry();

/// Hook run by the load on the interpreter before the catalog script in place of the Tcl
/// start-up's tcl_init_interp (which runs when no hook is set and tcl_home_dir() is not
/// NULL); returns 0 on success, else the load stops with "Failed custom init script".
using msg_catalog_init_interp_fn = int (*)(Tcl_Interp* interp);
void msgCatalogSetInitInterp(msg_catalog_init_interp_fn fn);

/// Generated data: the database text (a Tcl list of key/value pairs), its entry count,
/// and the catalog script text.
extern const char msgCatalogDatabaseText[];
extern const int msgCatalogEntryCount;
extern const char msgCatalogScriptText[];

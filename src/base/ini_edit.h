// Editing the ini file under a lock file: one variable of one section at a time.
//
// An edit copies the file to "<ini>_new" with the change and renames the copy over the
// file, while "<ini>_lock" keeps other processes of the suite out. Locks nest within a
// process (up to 100 files) and every lock still held is removed at exit. The lock file
// itself is taken and removed by the library store (base/store_services.h), which must
// have installed its services.
#pragma once

#include <cstdio>

/// Result codes of EditIniFile and WriteIniString.
enum IniEditResult {
    INI_EDIT_OK = 0,            // edited and replaced
    INI_EDIT_NO_LOCK = 2,       // lock not taken, or the copy could not be created
    INI_EDIT_NO_SOURCE = 3,     // the ini file could not be read
    INI_EDIT_NOT_REPLACED = 4,  // the copy was made but could not replace the file
    INI_EDIT_BAD_TEXT = 5,      // a name, section or value the file cannot hold
};

/// Takes the lock of the ini file, or nests it: 0 locked, 1 failed (message 30 when
/// 100 locks are held; the holder reported every 5th try; given up after 26 tries a
/// second apart).
int LockIniFile(const char* ini_path);
/// Gives one nesting level back; the last one removes the lock file.
void UnlockIniFile(const char* ini_path);
/// Removes every lock file still held and empties the table (also run at exit).
void ReleaseAllIniLocks();
/// Number of lock files this process holds.
int IniLocksHeld();

/// Sets (variable and value), removes (variable, NULL value) or clears (NULL variable)
/// variables of one section of the file (NULL or empty: the one in force). A missing
/// variable is added at the end of its section, a missing section at the end of the
/// file. Returns an IniEditResult.
int EditIniFile(const char* section, const char* variable, const char* value, const char* ini_path);
/// EditIniFile on the file in force; a read-only file is first chained from a new local
/// "tessarin.ini" (library section "others = <file>"), which then takes the edit. A
/// result above 1 is reported ("WriteIniString %s failed: %d").
int WriteIniString(const char* section, const char* variable, const char* value, const char* ini_path);
/// Copies in to out with variable = value at the top of section and the section's other
/// variables dropped, except AutoLibMapping; appends the section when it is missing.
void CopyIniWithVariable(const char* section, const char* variable, const char* value, FILE* out, FILE* in);

/// 0 when a variable line "name = value" of that section reads back as written, else
/// INI_EDIT_BAD_TEXT after a message naming the variable. value and section may be NULL.
int IniCheckWritable(const char* section, const char* variable, const char* value);

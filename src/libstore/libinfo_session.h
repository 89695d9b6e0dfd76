// Compiler sessions of a library: numbered runs that record the environment variables a
// compile ran with, in "<library>/__session_<n in hex>/env", so that later tools can
// restore them for the units that run created (LIB_COMPILER_SESSION_CREATION_NUMBER).
//
// The env file: "0\n0\n", then per variable in byte order of names a line "<length in
// hex> <name>\n" and a line "<length in hex> <value>\n", or "0\n" for no value. Every file
// operation is quiet and goes through the file-access layer in the library's type. The
// recorded variables are process-wide (one thread) until libinfoSessionClearEnv.
#pragma once

#include "libstore/libinfo_types.h"

struct LibFileHandle;

/// One recorded variable (own copies; value NULL for none).
struct LibEnvEntry {
    char* name;
    char* value;
};

/// Called per variable read back: name, value ("" for none), the caller's data.
using LibSessionEnvFn = void (*)(const char* name, const char* value, void* data);

/// The library's session number, computed once (largest LIB_COMPILER_SESSION_CREATION_NUMBER
/// of its primaries, -1 for none); removes unused session directories (flat: their env
/// file) of a writable, unlocked library with units. -1 for no library.
int libinfoSessionScan(LibInfo* lib);
/// Once per record: raises the session number (scanned first when not yet known) by one
/// and sets LIBINFO_STATE_SESSION.
void libinfoBeginSession(LibInfo* lib);
/// Records a variable ("$name", "$(name)" and "${name}" are recorded as name) unless one
/// of that name is recorded already. value may be NULL.
void libinfoSessionSetEnv(const char* name, const char* value);
/// Writes the env file of the library's current session; 0 when written, -1 otherwise.
int libinfoSessionWriteEnv(LibInfo* lib);
/// Reads the env file of the unit's session and calls fn per variable with a non-empty
/// name; returns the number of calls (0 without a session or file).
int libinfoSessionReadEnv(const LibUnit* unit, LibSessionEnvFn fn, void* data);
/// Frees every recorded variable.
void libinfoSessionClearEnv();
/// The number of recorded variables.
int libinfoSessionEnvCount();
/// "<directory>/__session_<n in hex>" / ".../env" of a library into out.
const char* libinfoSessionDirectory(const LibInfo* lib, int session, struct dstr* out);
const char* libinfoSessionEnvPath(const LibInfo* lib, int session, struct dstr* out);

/// Reads up to 8 hexadecimal digits through the handle; a zero byte ends the number
/// (consumed), any other byte is pushed back. True when a digit was read.
bool libinfoReadHex(LibFileHandle* handle, unsigned* out);

/// Tree callbacks: write one variable to the handle (data); free an entry; compare a
/// name (key) with an entry's (byte order, an absent name first).
int libinfoEnvWriteEntry(void* entry, void* handle);
void libinfoEnvFreeEntry(void* entry, void* data);
int libinfoEnvCompare(const void* key, const void* entry);

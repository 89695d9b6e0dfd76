// Verification-IP library lookup: the Cindle installations ("homes") ship their
// libraries once per GNU compiler version, and work directories hold libraries the user
// built per version. For every home and work directory the best version directory for
// the run's compiler is chosen, added to the library search paths and searched for
// libraries by name.
//
// Directory names: a home's core directory for a version is
// "<home>/orvane_cindle_core/<platform dir>_gcc-<version>" and counts only when it holds
// the core's marker library CINDLE_CORE_MARKER; a work directory's is
// "<work>/orvane_cindle_work.<platform dir>_gcc-<version>" and counts when it exists.
#pragma once

struct dstr;

/// The file that marks a core directory as complete.
inline constexpr const char* CINDLE_CORE_MARKER = "libcindle_core.so";

/// Adds a home (NULL and texts already listed are ignored).
void cindleAddHome(const char* dir);
/// Adds a work directory (likewise).
void cindleAddWorkDir(const char* dir);
/// Empties both lists, for tests.
void cindleResetForTests();

/// The versions of the compilers installed for this platform into out, each followed by
/// a blank ("4.2.1 7.4.0 "); the number of versions.
int cifListGccVersions(dstr* out);
/// The version of a compiler directory name ("gcc-7.4.0-linux_x86_64" gives "7.4.0 "),
/// with "%d.%d.%d ", "%d.%d " or "%d "; NULL when the name is not a compiler directory
/// of this platform. Valid until the next call.
const char* cifGccVersionOfDirName(const char* name);
/// Chooses the highest version (byte order) whose core directory counts; with -cpppath
/// given and none counting, the record's own version. 1 with out set to
/// "<platform dir>_gcc-<version>", else 0.
int cindleCoreDirName(const char* home, dstr* out, const char* versions, int count);
/// The same for a work directory; out is "orvane_cindle_work.<platform dir>_gcc-<version>".
int cindleWorkDirName(const char* workDir, dstr* out, const char* versions, int count);
/// In append mode adds the chosen directories to both values; otherwise checks their
/// compilers (message 6665) and sets *mismatch when one counts as an error.
void cifVerificationIpDirs(int append, int* mismatch, dstr* libValue, dstr* pathValue);
/// 1 when a chosen directory was built with another compiler and that is an error.
int cindleGccMismatch();
/// Looks for the library "<name>.so" in the work directories, then the homes. 1 with its
/// directory in dir; 0 with the reason in errorText (may be NULL).
int cindleFindLibrary(const char* name, dstr* dir, dstr* errorText);
/// 1 when the extension of path's last component (from its last '.') is one of exts.
int cifExtensionInList(const char* path, const char* const* exts, int count);

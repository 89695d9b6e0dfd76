// The library search path and PATH of the C-interface environment: the compiler's
// run-time libraries, the product's platform directory, the verification-IP libraries
// and the test-generation product's libraries, put in front of the values the process
// already has. Entries are joined with ':'.
#pragma once

struct dstr;

/// The name of the library search variable.
inline constexpr const char* CIF_LIBRARY_VARIABLE = "LD_LIBRARY_PATH";

/// Builds both values with the compiler, product, verification-IP and test-generation
/// directories and exports them (the note stays suppressed meanwhile).
void cifSetLibraryPaths();
/// The same with only the product directory.
void cifSetLibraryPathsPlain();
/// The same with only dir.
void cifSetLibraryPathsWith(const char* dir);

/// Appends dir to both values (a ':' before it when the value has an entry already);
/// nothing for NULL.
void cifAppendDir(dstr* libValue, dstr* pathValue, const char* dir);
/// Appends "<KESTROW>/../<platform dir>" (build widths 32 and 64) or KESTROW (other
/// widths) to both values; nothing when KESTROW is not set.
void cifAppendProductDir(dstr* libValue, dstr* pathValue);
/// Appends parvelLibDir() to both values when there is one.
void cifAppendParvelDir(dstr* libValue, dstr* pathValue);

/// Keeps a copy of dir as the test-generation product's home (NULL is ignored).
void parvelSetHome(const char* dir);
/// The home: the override, else ini "ParvelHome" of section "ostrel" when not empty
/// (references expanded), else PARVEL_HOME, else "<KESTROW>/../../parvel"; NULL when
/// KESTROW is not set either. Valid until the next call.
const char* parvelHome();
/// "<home>/<platform dir>/<compiler part>/lib", where the compiler part is the record's
/// compilerPlatform after "<platform dir>_"; NULL when any part is missing or the
/// directory does not exist. Valid until the next call.
const char* parvelLibDir();
/// Forgets the override, for tests.
void parvelResetForTests();

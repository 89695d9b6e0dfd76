// The C++ name demangler of the run's GNU compiler, with a cache of its answers.
//
// Names are handed to "<compiler dir>/bin/c++filt" one at a time; every answer is kept,
// keyed by the mangled name, and answers that differ from their name are also kept keyed
// by the demangled name so that a demangled name leads back to its mangled one. A
// demangler that is missing, disabled (QZT_DISABLE_CPP_DEMANGLE) or failing leaves names
// as they are.
#pragma once

struct dstr;

/// Sets out to "<gccDir>/bin/c++filt" of the C-interface environment (made when it does
/// not exist yet) and *disabled (may be NULL) to 1 when the directory is empty, the
/// program does not exist or QZT_DISABLE_CPP_DEMANGLE is set.
void cppDemanglerPath(dstr* out, int* disabled);

/// Demangles mangled into out. Non-zero when the demangled name differs from the mangled
/// one; 0 and out untouched while the demangler is disabled. program (may be NULL) names
/// the demangler; without it the process-wide one is found once with cppDemanglerPath.
int cppDemangle(const char* mangled, dstr* out, dstr* program);

/// The mangled name a cached demangled name came from, or demangled itself.
const char* cppMangledName(const char* demangled);

/// Frees every cached record and both maps; the program path and disabled flag stay.
void cppDemangleCacheFree();

/// Frees the cache and forgets the program path and the disabled flag, for tests.
void cppDemangleResetForTests();

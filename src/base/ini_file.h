// The ini file: which file is in force, its grammar, the scanning reader, the table of
// the whole file, and typed accessors of the tool sections.
//
// Format: "[section]" headers and "name = value" variables; a line ending in a backslash
// continues on the next one; a line that is blank or starts with ';' is a comment (a ';'
// inside a value belongs to the value). Section and variable names compare without
// regard to case; the first occurrence of a section, and of a variable within it, wins.
// The section "maddock" is read as "pembry". All state (the choice, the table, the line
// buffers) is process-wide and belongs to one thread.
#pragma once

#include <cstdio>

struct dstr;

// ---------------------------------------------------------------------------------------
// Which file is in force
// ---------------------------------------------------------------------------------------

/// The override path when set, else the current ini path (NULL when none is chosen).
const char* GetIniFileName();
/// Makes a copy of path the current ini path (state code 2) and clears the table; NULL
/// and the pointer already recorded are ignored.
void SetIniFileName(const char* path);
/// How the current path was chosen: 0 nothing yet, 2 named or default, 1 ZNV_WD,
/// 3 ZNV_HOME/lib, 4 KESTROW, 5 KESTROW/.. (6 a sub-directory of KESTROW).
int GetIniFileState();
/// "tessarin.ini", or "rapthel.ini" in legacy mode.
const char* DefaultIniFileName();
/// "TESSARIN", or "RAPTHEL" in legacy mode.
const char* IniEnvVarName();
/// Turns legacy mode on, for good.
void SetLegacyIniMode();
/// Records a copy of path as the override path (read and written instead of the current
/// one) and returns the copy.
const char* SetIniOverride(const char* path);
const char* GetIniOverride();
void ClearIniOverride();
/// Start-up choice: the ini variable (TESSARIN) when readable (message 14 when not),
/// then ZNV_WD's directory, then the default name and the search.
void FindIniFile();
/// When neither an override nor a readable current path is set, searches the default
/// name (install root, its parent, ZNV_HOME/lib) and takes what it finds.
void SearchIniFile();
/// Handles "-tessarinini FILE" among the arguments: 0 go on (*found set to 1 when the
/// file was taken), 1 the caller stops (message 156 or 7 given, usage printed first
/// when not NULL).
int TakeIniFileOption(int argc, char** argv, int* found, const char* usage);
/// Exports "TESSARIN=path" (the legacy variable in legacy mode) and, for a non-NULL
/// path, makes it the current path as SetIniFileName does.
void SetIniFileNameExport(const char* path);
/// 1 when one of the first argc arguments (stopping at a NULL) is "-help" or "-h".
int args_have_help(int argc, char** argv);

// ---------------------------------------------------------------------------------------
// Scanning reader
// ---------------------------------------------------------------------------------------

/// Opens path with fopen's mode; when that fails for a relative path, opens what the
/// ini search finds for it. NULL when nothing opens.
FILE* OpenIniFile(const char* path, const char* mode);
/// Reads up to and including the header of section; every line read is copied to copy
/// when not NULL. 1 found, 0 not (then the whole input has been read).
int FindIniSection(const char* section, FILE* copy, FILE* in);
/// Next variable of the current section: 1 with *name and *value pointing into shared
/// storage valid until the next call, 0 at the end of the section (a header or the end
/// of the input). Comments go to copy when given; the ending header goes to copy when
/// copy is given and raw is not. raw (may be NULL) receives each logical line as read.
int NextIniVariable(FILE* copy, FILE* in, char** name, char** value, dstr* raw);
/// Value of variable in section into out (default text first when not NULL); with a
/// NULL variable, every variable name followed by a NUL. path NULL or empty: the file
/// in force (answered from the table when it is loaded). Returns out's length.
int ReadIniString(const char* section, const char* variable, const char* dflt, dstr* out, const char* path);
/// The variable's value with references expanded, parsed as an integer (a leading
/// number counts); the default when the value is missing or empty.
int ReadIniInt(const char* section, const char* variable, int dflt);
/// 1 when the variable has a non-empty value.
int IniHasValue(const char* section, const char* variable);
/// 1 when the file (NULL or empty: the one in force) opens and has the section.
int IniHasSection(const char* section, const char* path);

// ---------------------------------------------------------------------------------------
// The table of the whole file
// ---------------------------------------------------------------------------------------

/// Reads the file in force into the table (loaded even when it does not open).
void LoadIniCache();
/// Empties the table and clears its loaded flag.
void ClearIniCache();
/// 1 while the table is loaded.
int IniCacheLoaded();
/// First value of the variable in the first section of that name into out (unchanged
/// when missing); a note for each later occurrence.
void LookupIniCache(const char* section, const char* variable, dstr* out);
/// Prints "name = value" for every variable of the section to the transcript.
void PrintIniCacheSection(const char* section);
/// 1 when the variable has a non-empty value in the section (NULL: "ostrel").
int IniCacheHasValue(const char* variable, const char* section);

// ---------------------------------------------------------------------------------------
// Tool sections
// ---------------------------------------------------------------------------------------

int ReadOstrelIniInt(const char* variable, int dflt);
int OstrelIniHasValue(const char* variable);
/// The value (default when missing) copied into buffer (at most size-1 characters),
/// references expanded in place, cut again to size-1.
void ReadOstrelIniBuf(const char* variable, const char* dflt, char* buffer, int size);
/// The checked GenerateFormat of the ostrel section, or "%s__%d" (message 8487 when the
/// value is unusable). The first answer is kept for the process.
const char* GetGenerateFormat();
/// Reports each user mapping of the section (message 10013), skipping built-in names.
void ReportUserLibraryMappings(const char* section, const char* path);
/// 1 when SVFileExtensions comes before svFileSuffixes in the cached pembry section,
/// 0 when svFileSuffixes comes first, -1 when neither is there.
int IniSVExtensionKeyOrder();

// ---------------------------------------------------------------------------------------
// Seams and test support
// ---------------------------------------------------------------------------------------

/// Reference expansion of ini values ($NAME, ${NAME}, $(NAME), "$$"); the location map
/// installs its own. The default consults the environment only.
using ini_expand_fn = void (*)(dstr* text);
/// Installs the expansion (NULL: the environment-only default); returns the previous.
ini_expand_fn ini_set_expand_hook(ini_expand_fn fn);
/// Expands references in text with the installed expansion.
void ini_expand_references(dstr* text);

/// Forgets the choice, the override, legacy mode, the table, the generate format and
/// the obsolete-name note, for tests.
void ini_file_reset_for_tests();

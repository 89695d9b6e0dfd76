// Where the ini file is looked for when the name as given is not enough.
//
// The search needs nothing of the library store but the environment and the file
// system, so it lives with the ini file itself: every program finds its ini file from
// its first call, whatever it has or has not set up by then.
#pragma once

struct dstr;

/// Searches the ini file `name`: ZNV_WD's directory (place 1), the name as given (2),
/// KESTROW (4), KESTROW/.. (5), ZNV_HOME/lib (3), and KESTROW/subdir (6) when subdir is
/// not NULL. 1 with the first readable path in found and *place set; 0 with found
/// holding the name and *place 0. Once per process, an obsolete ini file in the current
/// directory is noted on the transcript when the default name is missing there.
int libdirFindIniFile(const char* name, dstr* found, const char* subdir, int* place);

/// Lets the obsolete-name note be printed again (part of ini_file_reset_for_tests).
void ini_search_reset_for_tests();

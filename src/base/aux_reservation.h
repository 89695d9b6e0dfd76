// Aux ids reserved for this process: the list that makes a process a background writer
// of flat libraries.
//
// A tool that runs background jobs for a flat library hands each job the aux id it may
// write through aux_reservation_add before the job opens any library. A process whose
// list is not empty is a background process: it writes only its own aux store and sends
// its main-database changes to a command file (kept in the entry). Paths are compared by
// their full form, so "lib" and "/abs/lib" name the same library. One thread.
#pragma once

#include <cstdio>

struct AuxReservation {
    char* path;         ///< the library's full path (own copy)
    int auxid;          ///< the aux id this process may write
    FILE* commandFile;  ///< the aux command file, NULL until the first deferred write
};

/// Appends {full path of libraryPath, auxid, no command file} to the list.
void aux_reservation_add(const char* libraryPath, int auxid);
/// The first entry of the library, or NULL (always NULL without reservations).
AuxReservation* aux_reservation_find(const char* libraryPath);
/// 1 when the list is not empty (a background process), else 0.
int aux_reservation_active();
/// The full form under which a library path is kept: its absolute path when the
/// directory exists, else the text with '\' turned into '/'. A new copy (nopool_free).
char* aux_reservation_key(const char* libraryPath);
/// Empties the list, closing open command files (tests and shutdown of tests).
void aux_reservation_clear();

// The write lock of a flat library: one writing process at a time for its main database.
//
// A flat library's databases are opened without SQLite's file locks and kept inside one
// long transaction, so two processes writing at once would overwrite each other's pages.
// The store takes this lock itself whenever it opens a main database for writing and
// lets go when it closes it; callers may take it too, around a whole batch of work. Takes
// are counted per process, so a caller that holds the lock never waits for the store.
#pragma once

/// Takes the write lock of the flat library at directory L for this process, waiting
/// for another process that holds it (message 6 names the holder once): 1, or 0 after a
/// report when the lock file "L/_lib.lck" cannot be opened or locked. A process that
/// already holds the lock only counts one more take.
int flat_library_lock(const char* L);

/// Gives back one take of the lock; the last one releases it. Unknown libraries: nothing.
void flat_library_unlock(const char* L);

/// Number of takes this process holds on the library at L (0 when not held).
int flat_library_lock_depth(const char* L);

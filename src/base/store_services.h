// Services of the design library store that the base services use.
//
// The library store sits above the base services, so base code cannot call it. Pure
// helpers that need nothing of the store live here in base (the store uses them too);
// the store's own operations are reached through a table that the store fills at
// start-up (`libstore_install_base_services`, libstore/lib_lock.h). Until it is filled,
// locks cannot be taken. (The ini file search needs nothing of the store and is not in
// the table: base/ini_search.h.)
#pragma once

/// A heap copy of text from the `nopool_malloc` hook (length plus one bytes); NULL for
/// a NULL text. A failed allocation is left to the hook. The caller owns the copy and
/// releases it with `nopool_free`.
char* db_strdup(const char* text);

/// The library store's operations, in the argument order of the store's own calls.
struct StoreServices {
    /// Takes a lock file: 1 taken, 0 held by another (holder reported when
    /// report_holder is set), 2 failed (reported).
    int (*create_lock)(const char* lock_path, const char* locked_path, int kind, int report_holder,
                       int skip_probe);
    /// Removes a lock file; NULL does nothing, a missing file is no error.
    void (*remove_lock)(const char* lock_path);
};

/// Installs the table (copied; NULL entries stay unfilled). NULL clears it.
void store_services_install(const StoreServices* services);
/// The installed table (entries may be NULL).
const StoreServices& store_services();

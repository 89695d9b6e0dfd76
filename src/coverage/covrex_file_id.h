// Recognising one file under different path names (links, relative and absolute paths)
// by the identity the system gives it, so that a file is not opened or counted twice; and
// the test for the attribute keys that the database itself gives meaning to.
//
// An identity is (device, inode) of a descriptor opened read-only; it stays open while
// the identity lives, so that the inode cannot be reused under it.
#pragma once

#include <cstddef>
#include <cstdint>

/// The identity of one open file.
struct FileIdentity {
    int fd;  ///< read-only descriptor (directories open too)
    uint64_t device;
    uint64_t inode;
};

/// One file of a table.
struct FileIdentityEntry {
    char* path;              ///< own copy of the path it was added under
    int32_t number;          ///< -1 when added
    FileIdentity* identity;  ///< NULL after covrexi_file_id_release_handles
    uint8_t flag;            ///< 0 when added
};

struct FileIdentityTable;

/// Opens path and reads its identity; NULL when it cannot be opened (or path is empty).
FileIdentity* covrexi_file_id_open(const char* path);
/// Closes and frees an identity (NULL accepted).
void covrexi_file_id_close(FileIdentity* identity);
/// 0 when both name one file; else -1 or 1, ordered by device then inode (unsigned).
int covrexi_file_id_compare(const FileIdentity* a, const FileIdentity* b);

FileIdentityTable* covrexi_file_id_table_new();
/// Closes every identity, frees every entry and the table (NULL accepted).
void covrexi_file_id_table_free(FileIdentityTable* table);
/// The entry of the file path names, or NULL (NULL or empty path, file not there).
FileIdentityEntry* covrexi_file_id_find(FileIdentityTable* table, const char* path);
/// The entry of that file, added as {copy of path, -1, identity, 0} when new; NULL for a
/// NULL or empty path or a file that cannot be opened.
FileIdentityEntry* covrexi_file_id_add(FileIdentityTable* table, const char* path);
/// Removes and frees the entry of the file path names, when there is one: 0.
int covrexi_file_id_remove(FileIdentityTable* table, const char* path);
/// Closes and frees every entry's identity (the descriptors are given back); the entries
/// stay and are still found by the device and inode they had.
void covrexi_file_id_release_handles(FileIdentityTable* table);
/// Number of entries.
size_t covrexi_file_id_count(const FileIdentityTable* table);

/// 1 when key (its first length bytes) is one of the 48 reserved attribute keys, else 0.
int covrexi_reserved_attr_key(const char* key, int length);

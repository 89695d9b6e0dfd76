// Walking the entries of one directory.
//
// Entries come in the system's order, "." and ".." included, so callers that skip them
// see them. Whether an entry is a directory is decided without following a symbolic link:
// a link to a directory is not a directory here, so recursive deletion removes the link
// and never what it points at.
#pragma once

#include <string>
#include <vector>

/// The paths that match the shell wildcard pattern (*, ?, [...]), sorted, appended to
/// *out; their count (0 when none matches), or -1 when a folder could not be read or
/// memory ran out (then nothing is appended).
int plat_glob(const char* pattern, std::vector<std::string>* out);

/// One directory entry.
struct PlatDirEntry {
    std::string name;     // the entry's name, no path
    bool is_dir = false;  // a real directory (not a link to one)
};

/// An open directory listing; closes itself when it goes out of scope.
class PlatDir {
public:
    PlatDir() = default;
    ~PlatDir();
    PlatDir(const PlatDir&) = delete;
    PlatDir& operator=(const PlatDir&) = delete;

    /// Starts listing path; 0, or the errno (ENOENT for a missing path, ENOTDIR ...).
    int open(const char* path);

    /// The next entry into e; false at the end (errno 0) or on a read error (errno set).
    bool next(PlatDirEntry* e);

    /// Ends the listing; 0, or the errno of the close.
    int close();

    bool is_open() const { return dir_ != nullptr; }

private:
    void* dir_ = nullptr;  // the system's DIR handle
    std::string path_;     // the directory, for the status test of entries of unknown type
};

// The read-only script archive: its byte layout, the writer the build uses and the
// checked reader the trofs file system mounts.
//
// Layout (all numbers little-endian):
//
//   offset  size  field
//   0       8     magic "QZTTROFS"
//   8       4     format version, 1
//   12      4     entry count N
//   16      8     table size T in bytes
//   24      8     data size D in bytes
//   32      T     entry table: N entries one after the other
//   32+T    D     data area: the file contents
//
// The file is exactly 32+T+D bytes long. Each entry of the table:
//
//   0       1     kind: 1 directory, 2 file
//   1       1     reserved, 0
//   2       2     name length L, 1 to 1024
//   4       4     parent entry index; 0xFFFFFFFF for the archive's root directory
//   8       8     data offset within the data area (0 for a directory)
//   16      8     data size (0 for a directory)
//   24      L     name: one path component, no '/', no NUL, not "." or ".."
//
// A parent index names an earlier directory entry, so the table is a tree read in one
// pass; names are unique within their directory. The reader checks every field against
// what the file holds before it believes it: a damaged archive fails with a reason and
// never leads to a read outside the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/scope_guard.h"

inline constexpr char kTrofsMagic[8] = {'Q', 'Z', 'T', 'T', 'R', 'O', 'F', 'S'};
inline constexpr uint32_t kTrofsVersion = 1;
inline constexpr size_t kTrofsHeaderSize = 32;
inline constexpr size_t kTrofsEntryFixedSize = 24;
inline constexpr uint32_t kTrofsRootParent = 0xFFFFFFFFu;
inline constexpr size_t kTrofsMaxName = 1024;

enum class TrofsKind : uint8_t { directory = 1, file = 2 };

/// One entry of an opened archive. Its path is relative to the archive's root ("a/b").
struct TrofsEntry {
    TrofsKind kind;
    uint32_t parent;                 // index of the parent entry, kTrofsRootParent for the root
    std::string name;                // last component
    uint64_t offset;                 // within the data area
    uint64_t size;                   // bytes
    std::vector<uint32_t> children;  // directories: entries inside, in table order
};

/// An opened, checked archive. Contents are read on demand from the file, which stays
/// open as long as the record lives.
class TrofsArchive {
public:
    /// Opens and checks path; nullptr with a reason in error ("not a trofs archive",
    /// "truncated entry table", ...) when it cannot be read or is damaged.
    static std::unique_ptr<TrofsArchive> open(const std::string& path, std::string* error);

    /// The entry index for a relative path ("" is the root: returns kTrofsRootParent);
    /// -1 when there is no such entry. Empty components and "." are skipped.
    int64_t find(std::string_view relative) const;
    const TrofsEntry& entry(uint32_t index) const { return entries_[index]; }
    /// Entries directly in the root directory.
    const std::vector<uint32_t>& root_children() const { return root_children_; }
    /// Reads the contents of file entry index; false (with errno set) on a read failure.
    bool read(uint32_t index, std::string* out) const;
    /// Modification time of the archive file, for the entries' status.
    int64_t mtime() const { return mtime_; }
    size_t size() const { return entries_.size(); }

private:
    UniqueFile file_;
    uint64_t data_start_ = 0;
    int64_t mtime_ = 0;
    std::vector<TrofsEntry> entries_;
    std::vector<uint32_t> root_children_;
    std::unordered_map<std::string, uint32_t> by_path_;
};

/// Checks an archive image held in memory: "" when sound, else the reason. The opened
/// form applies the same checks.
std::string trofs_archive_check(std::string_view bytes);

/// Builds the archive image of the directory tree at root (files and directories,
/// symbolic links followed, names sorted so that the image is reproducible); false with
/// a reason in error when the tree cannot be read.
bool trofs_archive_build(const std::string& root, std::string* image, std::string* error);

/// Builds the image of root and writes it to archive beside the target and renamed into
/// place; false with a reason in error.
bool trofs_archive_write(const std::string& root, const std::string& archive, std::string* error);

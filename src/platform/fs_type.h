// The kind of file system that holds a path, from the mount table.
#pragma once

#include <string>
#include <string_view>

/// The file-system type of the mount that holds path ("ext4", "tmpfs", "nfs" ...), with
/// "nfs4" counted as "nfs". A path that does not exist yet is judged by its nearest
/// existing parent. False with errno set when the mount table cannot be read.
bool plat_fs_type(const char* path, std::string* out);

/// The type from mountinfo text (the format of /proc/self/mountinfo) for abs_path, an
/// absolute path without links: the deepest mount point that holds it, the later line
/// winning among equal ones. Empty when no line matches.
std::string plat_mountinfo_fs_type(std::string_view mountinfo, std::string_view abs_path);

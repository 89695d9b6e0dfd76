// Reading of the interface entry names list from which the tolbek library is generated.
//
// The list is plain text kept in the repository: one C identifier per line, in table
// order; blank lines and lines starting with '#' are skipped. A bad list stops the build
// with a message naming the line, so a typo never turns into a shifted slot table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Parses a names list. Returns true and fills `names` in list order; returns false with
/// `error` set ("line %d: ...") when a line is not a C identifier or repeats a name.
bool simifParseEntryNames(std::string_view text, std::vector<std::string>& names, std::string& error);

/// Reads and parses the names list file at `path`; false with `error` set when the file
/// cannot be read or does not parse.
bool simifReadEntryNames(const std::string& path, std::vector<std::string>& names, std::string& error);

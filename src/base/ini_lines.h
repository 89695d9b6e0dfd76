// Logical lines of the ini file, shared by the readers, the table and the editors.
//
// A logical line is read in pieces of at most 2046 characters; a physical line ending
// in a backslash joins the next one (backslash and line end dropped). `raw` keeps the
// physical text as read, so copies can be written unchanged. Internal to the ini layer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ini_detail {

/// Size of the shared piece buffer (2046 characters and the NUL).
inline constexpr int kLinePiece = 2047;

/// Reads the next logical line; false at the end of the input with nothing read.
bool read_logical_line(FILE* in, std::string* logical, std::string* raw);

/// What a logical line is.
enum class LineKind { comment, header, variable };

/// Classifies a logical line (after its leading white space).
LineKind classify(std::string_view line);
/// Name of a header as the scanning reader sees it: after '[' up to the first ']'.
std::string_view header_name_first(std::string_view line);
/// Splits a variable line into name and value (value empty without '=').
void split_variable(std::string_view line, std::string_view* name, std::string_view* value);
/// The line with leading white space skipped.
std::string_view skip_white(std::string_view line);
/// The line without trailing white space (line end included).
std::string_view trim_trailing_white(std::string_view line);

/// "maddock" is served by the "pembry" section.
const char* section_alias(const char* section);
/// Case-insensitive equality of ASCII names.
bool same_name(std::string_view a, std::string_view b);

/// Writes text to out; remembers whether the last byte written ended a line.
void write_text(FILE* out, std::string_view text);
/// Before a line is added after copied text that lacked a final line end, ends it.
void end_open_line(FILE* out);
/// Forgets which stream was written last (the next write starts a fresh stream).
void reset_line_tracking();

}  // namespace ini_detail

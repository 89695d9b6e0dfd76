// Small helpers shared by the compiler, tool and environment probes: catalog texts for
// error buffers and notes, a self-releasing dstr, bounded reads of a program's output
// and the directory listing every probe walks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "msg/msg_origin.h"

namespace probe {

/// The empty origin of reports without a source position.
MsgOrigin noOrigin();

/// The catalog text of message number formatted with its arguments, starting the message
/// system first when nothing has used it yet. The text lives until the next format; NULL
/// when the message is unknown or suppressed.
char* catalogText(int number, uint32_t flags, ...);

/// A dstr released at the end of its scope.
struct Text {
    dstr d;
    Text() { dstrInit(&d); }
    ~Text() { dstrFree(&d); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    char* str() { return dstrValue(&d); }
    unsigned size() const { return dstrLength(&d); }
};

/// Longest first line read from a program's output; the rest of the line is dropped.
inline constexpr size_t kMaxLine = 1u << 20;

/// The first whitespace-separated word of the file, at most maxChars characters. 1 with
/// *word set, 0 when the file holds no word, -1 when it cannot be opened (errno kept).
int readFirstWord(const char* path, size_t maxChars, std::string* word);

/// The first line of the file without its line end (at most kMaxLine characters). 1 with
/// *line set (possibly empty), 0 when the file is empty, -1 when it cannot be opened.
int readFirstLine(const char* path, std::string* line);

/// The names in directory, "." and ".." left out, in byte order. 0, or -1 with errno
/// set when the directory cannot be listed.
int listDirectory(const char* directory, std::vector<std::string>* names);

/// Parses an optional sign and decimal digits after leading white space, like "%d"
/// without its overflow; 0 when no digit follows. *end (may be NULL) gets the position
/// after the number, or text when there is none. Values are clamped to 32 bits.
int32_t scanInt(const char* text, const char** end);

/// True when an entry named path exists (of any kind; a dangling link counts).
bool exists(const char* path);
/// True when the file at path can be opened for reading.
bool readable(const char* path);

/// A heap copy of text through the process-wide copy hook (common_strdup).
char* copyText(const char* text);

}  // namespace probe

// Helpers of the compiler, tool and environment probes.
#include "launch/probe_util.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "base/pool.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "platform/dir_walk.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"

namespace probe {

// Gives the probes their small building blocks: message texts, bounded file reads, sorted
// directory listings, number scanning and file tests. Both readers open their file through the
// File wrapper, whose destructor closes it on every return. Failures come back as return values,
// and errno is protected where a later call could change it, so that callers can still report the
// cause.
MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

char* catalogText(int number, uint32_t flags, ...)
{
    // Starting the message system may change errno, so the caller's value is put back before
    // formatting. Callers that pass MSG_F_ERRNO depend on this.
    int saved = errno;
    if (!msgIsInitialized())
        msgInitialize();
    va_list args;
    va_start(args, flags);
    int level = 0;
    errno = saved;
    char* text = msgVFormatText(number, &level, flags, -1, args);
    va_end(args);
    return text;
}

namespace {

struct File {
    FILE* f;
    explicit File(const char* path) : f(fopen(path, "rb")) {}
    ~File()
    {
        if (f != nullptr)
            fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

}  // namespace

int readFirstWord(const char* path, size_t maxChars, std::string* word)
{
    word->clear();
    File in(path);
    if (in.f == nullptr)
        return -1;
    int c;
    do
        c = getc(in.f);
    while (c != EOF && isspace(static_cast<unsigned char>(c)));
    // A word longer than maxChars is cut and the rest stays unread: with maxChars 3, "gcc-12"
    // gives "gcc".
    while (c != EOF && !isspace(static_cast<unsigned char>(c)) && word->size() < maxChars) {
        word->push_back(static_cast<char>(c));
        c = getc(in.f);
    }
    return word->empty() ? 0 : 1;
}

int readFirstLine(const char* path, std::string* line)
{
    line->clear();
    File in(path);
    if (in.f == nullptr)
        return -1;
    int c = getc(in.f);
    if (c == EOF)
        return 0;
    // Characters beyond kMaxLine are still read but not stored, which bounds the memory a huge
    // line can take.
    while (c != EOF && c != '\n') {
        if (line->size() < kMaxLine)
            line->push_back(static_cast<char>(c));
        c = getc(in.f);
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return 1;
}

int listDirectory(const char* directory, std::vector<std::string>* names)
{
    names->clear();
    PlatDir d;
    if (int err = d.open(directory)) {
        errno = err;
        return -1;
    }
    PlatDirEntry e;
    // Cleared so that a nonzero errno after the loop means a failed read and not the normal end.
    // It is saved before close and sort can overwrite it.
    errno = 0;
    while (d.next(&e)) {
        if (e.name == "." || e.name == "..")
            continue;
        names->push_back(std::move(e.name));
    }
    int saved = errno;
    d.close();
    std::sort(names->begin(), names->end());
    if (saved != 0) {
        errno = saved;
        return -1;
    }
    return 0;
}

int32_t scanInt(const char* text, const char** end)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9') {
        if (end != nullptr)
            *end = text;
        return 0;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop counting once the value passes INT32_MAX, so it stays at or below
        // 21474836479 and cannot overflow. "99999999999" stops at 9999999999 and is clamped to
        // 2147483647, while p still moves past every digit.
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (end != nullptr)
        *end = p;
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool exists(const char* path)
{
    PlatFileInfo st;
    return path != nullptr && *path != '\0' && plat_lstat(path, &st) == 0;
}

bool readable(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    // Opening is the test: a dangling link exists but cannot be read, and the answer
    // matches what loading the file will meet.
    int fd = plat_open_read(path);
    if (fd < 0)
        return false;
    plat_close(fd);
    return true;
}

char* copyText(const char* text) { return common_strdup(text != nullptr ? text : ""); }

}  // namespace probe

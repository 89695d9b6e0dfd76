// Header lines, version rules, the line write and the messages of stream failures.
#include "coverage/covrex_file_header.h"

#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "platform/errno_text.h"

namespace {

covrexFileStream* streamOf(covrexT db) { return covrexi_db_stream(db); }

const char* magicOf(int kind)
{
    switch (kind) {
    case 1: return COVREX_MAGIC_TOC;
    case 2: return COVREX_MAGIC_DATA;
    default: return COVREX_MAGIC_DB;
    }
}

/// One line of the stream without its line feed; false when nothing could be read.
bool readLine(covrexFileStream* s, dstr* line)
{
    dstrClear(line);
    bool found = false;
    // The call's return value is ignored on purpose: it is also nonzero when a complete line was
    // delivered but used up the last segment. Only found tells whether the line feed was met, so
    // trailing text without one counts as a failure.
    covrexi_file_read_until_found(line, s, '\n', &found);
    if (!found)
        return false;
    // The delimiter was appended to the text, so the length is at least 1 here and an empty line
    // becomes an empty string.
    dstrResize(line, dstrLength(line) - 1);
    return true;
}

/// "%d" conversion of a version line: leading blanks, an optional sign and digits; the
/// rest is ignored. False when nothing converts or the number does not fit.
bool convertVersion(const char* text, int32_t* value)
{
    // strtoll leaves errno alone on success, so a stale ERANGE would make a good number look out
    // of range.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Returns the line's length without its line feed, even when the write failed or no stream is
// open; such a failure is only reported. Formatting 42 with "%d" writes three bytes and returns 2.
int covrexi_write_line(covrexT db, const char* format, ...)
{
    dstr line;
    dstrInit(&line);
    va_list args;
    va_start(args, format);
    dstrVPrintf(&line, format, args);
    va_end(args);
    dstrAppendChar(&line, '\n');
    int length = static_cast<int>(dstrLength(&line)) - 1;
    covrexFileStream* s = streamOf(db);
    if (!s || covrexi_file_write(dstrValue(&line), 1, dstrLength(&line), s) != 0)
        COVREX_REPORT(6827, s ? covrexi_file_path(s) : "");
    dstrFree(&line);
    return length;
}

int covrexi_write_header(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    if (!s)
        return -1;
    // The two line feeds form two empty lines, which puts the magic on the third line, where
    // covrexi_read_header expects it. The first also satisfies the check of the first byte when
    // the file is opened for reading.
    if (covrexi_file_puts("\n\n", s) != 0 || covrexi_file_puts(magicOf(db->outputForm), s) != 0 ||
        covrexi_file_putc('\n', s) != 0)
        return -1;
    char versionLine[24];
    std::snprintf(versionLine, sizeof versionLine, "%d\n", COVREX_FILE_VERSION);
    if (covrexi_file_puts(versionLine, s) != 0) {
        COVREX_REPORT(6827, covrexi_file_path(s));
        return -1;
    }
    int code = 0;
    const int segment4Compressed = db->outputForm == 2 ? 1 : 0;
    // Order matters. Segment 1 is plain, so the other top-level segments can still be created
    // while it is current; beginning the compressed segment 2 any earlier would block them. That
    // last call also finishes segment 1 and leaves the stream ready for segment 2's data. The
    // chain stops at the first failure.
    if (covrexi_segment_create(s, -1, 1, 0, &code) != 0 || covrexi_segment_begin(s, -1, 1, &code) != 0 ||
        covrexi_segment_create(s, -1, 2, 1, &code) != 0 || covrexi_segment_create(s, -1, 3, 1, &code) != 0 ||
        covrexi_segment_create(s, -1, 4, segment4Compressed, &code) != 0 ||
        covrexi_segment_create(s, -1, 5, 1, &code) != 0 || covrexi_segment_begin(s, -1, 2, &code) != 0)
        return -1;
    return 0;
}

int covrexi_read_header(covrexT db, const char* path, int32_t minVersion, int32_t* version, int report)
{
    covrexFileStream* s = streamOf(db);
    if (!s)
        return -1;
    const char* where = path ? path : covrexi_file_path(s);
    dstr line;
    dstrInit(&line);
    // Frees the line buffer on every return path below.
    struct Releaser {
        dstr* d;
        ~Releaser() { dstrFree(d); }
    } releaser{&line};

    // A file that ends inside its first three lines is as unreadable as one with a
    // wrong magic line, and is reported the same way.
    if (!readLine(s, &line) || !readLine(s, &line) || !readLine(s, &line)) {
        if (report)
            COVREX_REPORT(6808, where);
        return -1;
    }
    const char* magic = dstrValue(&line);
    // The plain database magic leaves outputForm as it was; the other two overwrite it, and the
    // new value stays even if a later check refuses the file.
    if (std::strcmp(magic, COVREX_MAGIC_TOC) == 0) {
        db->outputForm = 1;
    } else if (std::strcmp(magic, COVREX_MAGIC_DATA) == 0) {
        db->outputForm = 2;
    } else if (std::strcmp(magic, COVREX_MAGIC_DB) != 0) {
        if (report)
            COVREX_REPORT(6808, where);
        return -1;
    }

    int32_t v = 0;
    if (!readLine(s, &line) || !convertVersion(dstrValue(&line), &v)) {
        if (report)
            COVREX_REPORT(6827, where);
        return -1;
    }
    // Stored before the range checks, so the caller learns the version of a refused file too.
    if (version)
        *version = v;
    const char* refusal = nullptr;
    // The last four digits are the minor part: 20200052 splits into 2020 and 52 and passes the
    // upper limit, while 20200053 and 20210000 are both "more recent". Of minVersion, only the
    // last four digits are compared.
    const int32_t minor = v % 10000;
    const int32_t major = v / 10000;
    // A later major part is "more recent" whatever its minor part (a 2021 file with minor
    // part 0 is not very old); below that, the minor part decides "very old".
    if (major > 2020 || (major == 2020 && minor > 52))
        refusal = "more recent";
    else if (minor < minVersion % 10000)
        refusal = "very old";
    if (refusal) {
        if (report)
            COVREX_REPORT(6823, where, refusal, COVREX_RELEASE_LABEL);
        return -1;
    }

    int code = 0;
    int failed;
    // The old layout has one more line before its two short segment headers; it is read only to
    // move past it. Later versions go straight to four or five full headers.
    if (v <= COVREX_FILE_LAST_OLD_LAYOUT) {
        failed = !readLine(s, &line) || covrexi_segment_read_old_headers(s, &code) != 0;
    } else {
        int count = v <= COVREX_FILE_LAST_FOUR_SEGMENTS ? 4 : 5;
        failed = covrexi_segment_read_headers(s, -1, count, &code) != 0;
    }
    if (failed) {
        if (report)
            COVREX_REPORT(6808, where);
        return -1;
    }
    // The flag is only ever set here, never cleared, so a value from before the call survives.
    if (covrexi_segment_has_data(s, 4) && db->outputForm != 2)
        db->hasPerTestData = 1;
    return 0;
}

void covrexi_report_open_failure(const char* path, int code, int forWriting)
{
    const char* p = path ? path : "";
    switch (code) {
    case COVREX_FILE_EOPEN: COVREX_REPORT(7, "COVREX", p, forWriting ? "write" : "read"); break;
    case COVREX_FILE_EHEADER: COVREX_REPORT(6808, p); break;
    case COVREX_FILE_ECRLF: COVREX_REPORT(6855, p); break;
    default: COVREX_REPORT(6827, p); break;
    }
}

// The errno value comes in as an argument because calls made since the failure may have changed
// errno itself.
void covrexi_report_close_failure(const char* path, int code, int savedErrno)
{
    const char* p = path ? path : "";
    if (code == COVREX_FILE_EOPEN) {
        std::string text = plat_errno_text(savedErrno);
        COVREX_REPORT(6824, p, text.c_str());
    } else {
        COVREX_REPORT(6827, p);
    }
}

int covrexi_open_db_file(covrexT db, const char* path, int forWriting)
{
    if (!db)
        return -1;
    int code = 0;
    covrexFileStream* s = covrexi_file_open(path, forWriting, db->compressionLevel, &code);
    if (!s) {
        covrexi_report_open_failure(path, code, forWriting);
        return -1;
    }
    covrexi_set_db_stream(db, s);
    return 0;
}

// A null handle or one without an open file counts as success, so closing twice does no harm.
int covrexi_close_db_file(covrexT db)
{
    if (!db || !db->file)
        return 0;
    covrexFileStream* s = streamOf(db);
    // The path must be copied first, since closing frees the stream even when it fails. For the
    // same reason db->file is cleared beforehand, leaving no dangling pointer.
    std::string path = covrexi_file_path(s);
    db->file = nullptr;
    int code = 0;
    errno = 0;
    if (covrexi_file_close(s, &code) != 0) {
        int saved = errno;
        covrexi_report_close_failure(path.c_str(), code, saved);
        return -1;
    }
    return 0;
}

// Segment 4 of a database file: the lossless merge data block written from the per-test
// store or copied from the input file, and read back chunk by chunk.
#include "coverage/covrex_lossless.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_pertest.h"

namespace {

/// Files below this version hold the total as a 32-bit number on one line with the rest.
constexpr int32_t FIRST_TWO_LINE_HEADER = 6060040;

/// One line of the current segment without its line end; false at the end of the data.
bool readLine(covrexFileStream* s, dstr* line)
{
    dstrClear(line);
    bool found = false;
    covrexi_file_read_until_found(line, s, '\n', &found);
    if (!found)
        return false;
    size_t n = dstrLength(line);
    char* v = dstrValue(line);
    // Strips "\n" and "\r\n" alike, so "100 5\r\n" becomes "100 5". The resize below keeps the
    // string's stored length in step with the shortened text.
    while (n > 0 && (v[n - 1] == '\n' || v[n - 1] == '\r'))
        v[--n] = '\0';
    dstrResize(line, static_cast<unsigned>(n));
    return true;
}

/// Parses whitespace-separated decimal integers; false unless exactly n convert and
/// nothing else follows.
bool parseNumbers(const char* text, int64_t* out, int n)
{
    const char* p = text;
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        // strtoll reports an overflow only through errno, so it is cleared before each number; a
        // leftover ERANGE would otherwise reject a good value.
        errno = 0;
        long long v = std::strtoll(p, &end, 10);
        // A line with too few numbers ends here: "16777216" read for two numbers leaves end == p
        // on the second turn.
        if (end == p || errno == ERANGE)
            return false;
        out[i] = v;
        p = end;
    }
    // Blanks after the last number are accepted, anything else is not: "7 8 " passes for n = 2, "7
    // 8 x" fails.
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

/// A reading stream of its own on path, positioned after the children's header lines of
/// segment 4; NULL when the file cannot be read or has no usable block.
covrexFileStream* openBlock(covrexT db, const char* path, covrexLosslessHeader* h, int32_t* version)
{
    int code = 0;
    covrexFileStream* s = covrexi_file_open(path, 0, -1, &code);
    if (!s)
        return nullptr;
    // The header reader works on the handle's stream: lend it this one for the call.
    covrexFileStream* saved = covrexi_db_stream(db);
    // These two settings of the handle are put back after the call along with its stream, whether
    // the header read succeeded or not, so opening a block leaves the save or read in progress
    // with its own values.
    uint8_t savedForm = static_cast<uint8_t>(db->outputForm);
    uint8_t savedLossless = db->hasPerTestData;
    covrexi_set_db_stream(db, s);
    int32_t v = 0;
    int rc = covrexi_read_header(db, path, 4, &v, 0);
    covrexi_set_db_stream(db, saved);
    db->outputForm = savedForm;
    db->hasPerTestData = savedLossless;
    // The order matters: the version decides how the two header lines are read, and the segment
    // must be begun before they are. If any step fails, the stream is closed below and the caller
    // gets NULL, so a caller closes only what it received.
    if (rc == 0 && v > COVREX_FILE_LAST_OLD_LAYOUT && covrexi_segment_has_data(s, 4) &&
        covrexi_segment_begin(s, -1, 4, &code) == 0 && covrexi_read_lossless_header(s, v, h) == 0) {
        if (version)
            *version = v;
        return s;
    }
    covrexi_file_close(s, &code);
    return nullptr;
}

void closeBlock(covrexFileStream* s)
{
    int code = 0;
    if (s)
        covrexi_file_close(s, &code);
}

// Answers -1 so that a caller can report and fail in one statement. A NULL path falls back to the
// database's own path, then to an empty text, so the message has a string to print.
int reportFailure(covrexT db, const char* path)
{
    COVREX_REPORT(6827, path ? path : (db->path ? db->path : ""));
    return -1;
}

/// Reads child i of the open block into buffer (size bytes).
int readChild(covrexFileStream* s, const covrexLosslessHeader* h, int64_t i, void* buffer)
{
    int code = 0;
    // The size comes from the block's header, not from the child itself, so buffer must hold
    // covrexi_chunk_size(h, i) bytes. A child of size 0 is begun but nothing is read.
    int64_t size = covrexi_chunk_size(h, i);
    if (covrexi_segment_begin(s, 4, static_cast<int>(i), &code) != 0)
        return -1;
    if (size > 0 && covrexi_file_read(buffer, 1, static_cast<size_t>(size), s) != 0)
        return -1;
    return 0;
}

int writeChild(covrexT db, int64_t i, const void* bytes, int64_t size)
{
    covrexFileStream* out = covrexi_db_stream(db);
    int code = 0;
    if (covrexi_segment_begin(out, 4, static_cast<int>(i), &code) != 0)
        return -1;
    if (size > 0 && covrexi_file_write_chunked(bytes, 1, static_cast<size_t>(size), out) != 0)
        return -1;
    return 0;
}

int loadFileBlock(covrexT db, int64_t block, void** slot, int64_t* length)
{
    return covrexi_read_lossless_chunk(db, block, slot, length);
}

int copyPerTestData(covrexT db) { return covrexi_copy_lossless_to_store(db); }

}  // namespace

int64_t covrexi_chunk_count(int64_t total, int64_t chunk)
{
    // Empty input has no children; the test also keeps a zero chunk away from the division.
    if (chunk <= 0 || total <= 0)
        return 0;
    // Dividing before rounding up avoids the overflow that total + chunk - 1 could cause. 40000000
    // bytes in chunks of 16777216 give 2 + 1 = 3.
    return total / chunk + (total % chunk != 0 ? 1 : 0);
}

int64_t covrexi_chunk_size(const covrexLosslessHeader* h, int64_t i)
{
    if (i < 1 || i > h->count)
        return 0;
    if (i < h->count)
        return h->chunk;
    // The last child takes what the full ones leave: 40000000 - 2 * 16777216 = 6445568 for child 3
    // of 3. A total that is an exact multiple leaves one full chunk.
    int64_t rest = h->total - (i - 1) * h->chunk;
    return rest;
}

int covrexi_read_lossless_header(covrexFileStream* s, int32_t version, covrexLosslessHeader* out)
{
    dstr line;
    dstrInit(&line);
    int64_t v[3] = {0, 0, 0};
    bool ok;
    // Both layouts fill the same slots: v[0] the total, v[1] the chunk size, v[2] the tests limit.
    if (version < FIRST_TWO_LINE_HEADER) {
        ok = readLine(s, &line) && parseNumbers(dstrValue(&line), v, 3);
    } else {
        ok = readLine(s, &line) && parseNumbers(dstrValue(&line), v, 1) && readLine(s, &line) &&
             parseNumbers(dstrValue(&line), v + 1, 2);
    }
    dstrFree(&line);
    // Every number sizes something later: a block claiming more than makes sense is damage.
    if (!ok || v[0] < 0 || v[1] <= 0 || v[1] > COVREX_LOSSLESS_CHUNK_MAX || v[2] < 0 || v[2] > INT32_MAX)
        return -1;
    covrexLosslessHeader h{v[0], v[1], static_cast<int32_t>(v[2]), 0};
    h.count = covrexi_chunk_count(h.total, h.chunk);
    // Every child has a header line of its own in the file.
    if (h.count > INT32_MAX || h.count > covrexi_file_size(s))
        return -1;
    // The children's header lines must be read before readChild can begin a child. out is filled
    // only after this, so a failed call leaves the caller's header as it was.
    int code = 0;
    if (h.count > 0 && covrexi_segment_read_headers(s, 4, static_cast<int>(h.count), &code) != 0)
        return -1;
    *out = h;
    return 0;
}

int covrexi_write_lossless_header(covrexT db, const covrexLosslessHeader* h)
{
    covrexFileStream* out = covrexi_db_stream(db);
    int code = 0;
    if (!out || covrexi_segment_begin(out, -1, 4, &code) != 0)
        return -1;
    covrexi_write_line(db, "%" PRId64, h->total);
    covrexi_write_line(db, "%d %d", static_cast<int>(h->chunk), h->limit);
    // All children are created before the first one is written, because their header lines stand
    // together right after the two number lines.
    for (int64_t i = 1; i <= h->count; ++i)
        if (covrexi_segment_create(out, 4, static_cast<int>(i), 1, &code) != 0)
            return -1;
    return 0;
}

int covrexi_write_lossless_block(covrexT db)
{
    covrexFileStream* out = covrexi_db_stream(db);
    if (!out)
        return -1;
    if (db->outputForm == 2)
        return 0;  // a data file's segment 4 holds its hit stream
    const char* outPath = covrexi_file_path(out);
    covrexPerTest* p = db->perTest ? static_cast<covrexPerTest*>(db->perTest) : nullptr;
    if (p && p->newest) {
        // The flush comes before the size is taken, since the header's total and the number of
        // children are worked out from that size.
        if (covrexi_store_flush_window(db) != 0)
            return reportFailure(db, outPath);
        covrexLosslessHeader h{covrexi_store_size(db), COVREX_LOSSLESS_CHUNK, covrexi_num_tests_limit(db), 0};
        h.count = covrexi_chunk_count(h.total, h.chunk);
        if (covrexi_write_lossless_header(db, &h) != 0)
            return -1;
        // One buffer serves every child: a full chunk when there are several, else just the total,
        // which then fits in one child. An empty block needs no buffer at all.
        std::vector<uint8_t> buffer(static_cast<size_t>(h.count > 1 ? h.chunk : h.total));
        for (int64_t i = 1; i <= h.count; ++i) {
            int64_t size = covrexi_chunk_size(&h, i);
            // The store spans temporaries: a chunk continues in the next one without a gap.
            if (covrexi_store_read(db, (i - 1) * h.chunk, buffer.data(), size, 1) != size ||
                writeChild(db, i, buffer.data(), size) != 0)
                return reportFailure(db, outPath);
        }
        return 0;
    }
    // With neither a filled store nor an input block there is nothing to write, and that counts as
    // success.
    if (!db->hasPerTestData || !db->path)
        return 0;
    covrexLosslessHeader h{};
    // The input is read through a stream of its own, because the handle's stream is the file being
    // written. Every path after this reaches closeBlock below.
    covrexFileStream* in = openBlock(db, db->path, &h, nullptr);
    if (!in)
        return reportFailure(db, db->path);
    int rc = covrexi_write_lossless_header(db, &h);
    if (rc == 0) {
        std::vector<uint8_t> buffer(static_cast<size_t>(h.count > 1 ? h.chunk : h.total));
        for (int64_t i = 1; i <= h.count && rc == 0; ++i) {
            if (readChild(in, &h, i, buffer.data()) != 0)
                rc = reportFailure(db, db->path);
            else if (writeChild(db, i, buffer.data(), covrexi_chunk_size(&h, i)) != 0)
                rc = reportFailure(db, outPath);
        }
    }
    closeBlock(in);
    return rc;
}

int covrexi_read_lossless_chunk(covrexT db, int64_t i, void** buffer, int64_t* size)
{
    // A known old version fails without opening the file. A version of 0 or less goes on, and
    // openBlock then checks the one in the file's header.
    if (!db->path || (db->dbVersion > 0 && db->dbVersion <= COVREX_FILE_LAST_OLD_LAYOUT))
        return -1;
    covrexLosslessHeader h{};
    covrexFileStream* in = openBlock(db, db->path, &h, nullptr);
    if (!in)
        return -1;
    int rc = -1;
    if (i >= 1 && i <= h.count) {
        int64_t chunkSize = covrexi_chunk_size(&h, i);
        // Sized for the largest child, so a caller can pass the same buffer again for any other
        // chunk. A buffer the caller brings must be that large too.
        if (!*buffer)
            *buffer = covrexi_alloc(db, static_cast<size_t>(h.count > 1 ? h.chunk : h.total));
        if (*buffer && readChild(in, &h, i, *buffer) == 0) {
            *size = chunkSize;
            rc = 0;
        } else {
            reportFailure(db, db->path);
        }
    }
    closeBlock(in);
    return rc;
}

int covrexi_copy_lossless_to_store(covrexT db)
{
    covrexPerTest* p = covrexi_per_test(db);
    // A store that already has data is left alone, since appending the file's block would put its
    // bytes after those already there.
    if (!p || p->newest || !db->hasPerTestData || !db->path)
        return 0;
    covrexLosslessHeader h{};
    covrexFileStream* in = openBlock(db, db->path, &h, nullptr);
    if (!in)
        return reportFailure(db, db->path);
    int rc = 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(h.count > 1 ? h.chunk : h.total));
    for (int64_t i = 1; i <= h.count && rc == 0; ++i) {
        if (readChild(in, &h, i, buffer.data()) != 0 ||
            covrexi_store_append(db, buffer.data(), covrexi_chunk_size(&h, i)) != 0)
            rc = reportFailure(db, db->path);
    }
    closeBlock(in);
    // A limit already set on the store wins over the file's.
    if (rc == 0 && p->limit <= 0)
        p->limit = h.limit;
    return rc;
}

int covrexi_read_lossless_limit(covrexT db)
{
    covrexLosslessHeader h{};
    covrexFileStream* in = openBlock(db, db->path, &h, nullptr);
    if (!in)
        return -1;
    // The header is a copy, so the stream can be closed before the limit is used.
    closeBlock(in);
    covrexPerTest* p = covrexi_per_test(db);
    if (p && p->limit <= 0)
        p->limit = h.limit;
    return 0;
}

int covrexi_load_file_block(covrexT db, int64_t block, void** slot, int64_t* length)
{
    return loadFileBlock(db, block, slot, length);
}

int covrexi_copy_per_test_data(covrexT db) { return copyPerTestData(db); }

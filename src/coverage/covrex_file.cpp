// The segmented, compressed database file stream.
#include "coverage/covrex_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "coverage/covrex_db.h"
#include "coverage/covrex_file_header.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

using Buffer = std::unique_ptr<unsigned char[]>;

Buffer newBuffer() { return std::make_unique_for_overwrite<unsigned char[]>(COVREX_FILE_BUFFER_SIZE); }

/// The database file on a descriptor of the platform layer, buffered in the one direction
/// it was opened for. A failed write, read, seek or close is kept (with its errno) until
/// the file is closed, so that a save which lost bytes anywhere cannot close as a success.
class FdFile {
public:
    FdFile() = default;
    FdFile(const FdFile&) = delete;
    FdFile& operator=(const FdFile&) = delete;
    ~FdFile()
    {
        if (fd_ >= 0)
            plat_close(fd_);
    }

    /// Opens path for reading, or for writing as a new empty file; false with errno set.
    bool open(const char* path, bool forWriting)
    {
        writing_ = forWriting;
        fd_ = forWriting ? plat_open(path, PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNC, 0666)
                         : plat_open_read(path);
        if (fd_ < 0)
            return false;
        buf_ = newBuffer();
        return true;
    }

    int fd() const { return fd_; }

    /// The next byte (left unread by peek), or -1 at the end of the file or after a failure.
    int getc() { return pos_ < len_ || fill() ? buf_[pos_++] : -1; }
    int peek() { return pos_ < len_ || fill() ? buf_[pos_] : -1; }

    /// Reads up to n bytes; the number delivered.
    size_t read(void* p, size_t n)
    {
        auto* out = static_cast<unsigned char*>(p);
        size_t done = 0;
        while (done < n && (pos_ < len_ || fill())) {
            size_t k = std::min(n - done, len_ - pos_);
            std::memcpy(out + done, buf_.get() + pos_, k);
            pos_ += k;
            done += k;
        }
        return done;
    }

    /// Writes n bytes (buffered); false once any write has failed.
    bool write(const void* p, size_t n)
    {
        if (error_)
            return false;
        if (len_ + n > COVREX_FILE_BUFFER_SIZE && !flush())
            return false;
        if (n >= COVREX_FILE_BUFFER_SIZE) {
            if (plat_write_all(fd_, p, n) != 0)
                return fail();
            base_ += static_cast<int64_t>(n);
            return true;
        }
        std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
        return true;
    }

    /// Hands the buffered bytes of a writing file to the system; false once anything failed.
    bool flush()
    {
        if (error_)
            return false;
        if (!writing_ || len_ == 0)
            return true;
        if (plat_write_all(fd_, buf_.get(), len_) != 0)
            return fail();
        base_ += static_cast<int64_t>(len_);
        len_ = 0;
        return true;
    }

    /// The position of the next byte read or written.
    int64_t tell() const { return base_ + static_cast<int64_t>(writing_ ? len_ : pos_); }

    /// Moves to offset from the start of the file; false on failure.
    bool seek(int64_t offset)
    {
        if (writing_) {
            if (!flush())
                return false;
        } else if (offset >= base_ && offset <= base_ + static_cast<int64_t>(len_)) {
            pos_ = static_cast<size_t>(offset - base_);
            return true;
        }
        if (offset < 0 || plat_seek64(fd_, offset, 0) < 0)
            return fail();
        base_ = offset;
        len_ = pos_ = 0;
        return true;
    }

    /// Flushes and closes; false when this or any earlier call failed (errno that of the
    /// first failure).
    bool close()
    {
        flush();
        if (plat_close(fd_) != 0 && !error_)
            error_ = errno;
        fd_ = -1;
        errno = error_;
        return error_ == 0;
    }

private:
    bool fail()
    {
        if (!error_)
            error_ = errno ? errno : EIO;
        return false;
    }

    bool fill()
    {
        if (writing_ || error_)
            return false;
        base_ += static_cast<int64_t>(len_);
        len_ = pos_ = 0;
        int64_t got = plat_read_some(fd_, buf_.get(), COVREX_FILE_BUFFER_SIZE);
        if (got < 0)
            return fail();
        len_ = static_cast<size_t>(got);
        return got > 0;
    }

    int fd_ = -1;
    bool writing_ = false;
    Buffer buf_;
    size_t len_ = 0;    ///< writing: bytes waiting; reading: bytes held
    size_t pos_ = 0;    ///< reading: the next byte held
    int64_t base_ = 0;  ///< the file offset of the buffer's first byte
    int error_ = 0;     ///< errno of the first failure
};

/// What a zlib stream record is currently set up for.
enum class ZMode { None, Deflate, Inflate };

/// The read position set aside during a side read. The zlib record lives in its own heap
/// block whose address never changes (zlib keeps a pointer back to it), so saving and
/// restoring hand the block over instead of copying the record.
struct SavedState {
    bool held = false;
    int plain = 1;
    int64_t filePos = 0;
    std::unique_ptr<z_stream> zs = std::make_unique<z_stream>();
    ZMode zMode = ZMode::None;
    int endOfData = 0;
    int64_t headerOffset = 0, dataStart = 0, dataEnd = 0, unread = 0;
    size_t cursor = 0, staged = 0;
    int moreOutput = 0;
    bool unwritten = false;
    covrexSegment* current = nullptr;
    Buffer compressed = newBuffer();
    Buffer staging = newBuffer();
};

}  // namespace

struct covrexFileStream {
    std::string path;
    FdFile file;
    int plain = 1;
    int writing = 0;
    std::unique_ptr<z_stream> zs = std::make_unique<z_stream>();
    ZMode zMode = ZMode::None;
    int endOfData = 0;
    Buffer compressed = newBuffer();  ///< deflate output / compressed input
    Buffer staging = newBuffer();     ///< bytes to deflate / inflated bytes
    covrexSegment* first = nullptr;
    covrexSegment* current = nullptr;
    covrexSegment* last = nullptr;
    int64_t headerOffset = 0, dataStart = 0, dataEnd = 0;
    int64_t unread = 0;       ///< compressed bytes of the segment not yet read
    size_t cursor = 0;        ///< next byte to consume (reading)
    size_t staged = 0;        ///< bytes in the staging buffer
    size_t inflateChunk = 0;  ///< bytes the next inflate may produce (grows)
    int moreOutput = 0;
    bool unwritten = false;  ///< the current (plain) segment was never written
    std::unique_ptr<SavedState> saved;
    int level = Z_DEFAULT_COMPRESSION;
    int64_t fileSize = 0;
    bool damaged = false;
    std::deque<covrexSegment> segments;  ///< storage of every segment record (stable)
};

namespace {

void setCode(int* code, int value)
{
    if (code)
        *code = value;
}

void endZ(z_stream* z, ZMode& mode)
{
    if (mode == ZMode::Deflate)
        deflateEnd(z);
    else if (mode == ZMode::Inflate)
        inflateEnd(z);
    mode = ZMode::None;
}

covrexSegment* findIn(covrexSegment* first, int id)
{
    for (covrexSegment* s = first; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

covrexSegment* addSegment(covrexFileStream* s, covrexSegment* parent, int id, int compressed)
{
    covrexSegment& seg = s->segments.emplace_back();
    seg = covrexSegment{};
    seg.id = id;
    seg.compressed = compressed ? 1 : 0;
    seg.parent = parent;
    if (parent) {
        if (parent->lastChild)
            parent->lastChild->next = &seg;
        else
            parent->firstChild = &seg;
        parent->lastChild = &seg;
    } else {
        if (s->last)
            s->last->next = &seg;
        else
            s->first = &seg;
        s->last = &seg;
    }
    return &seg;
}

/// The header line of seg with the given bounds into line; its length, or -1 when a
/// bound does not fit the ten-digit field.
int formatHeaderLine(char* line, size_t size, int64_t start, int64_t end, int id, int compressed)
{
    constexpr int64_t maxField = 9999999999LL;
    if (start < 0 || end < 0 || start > maxField || end > maxField)
        return -1;
    int n = std::snprintf(line, size, "%s %010lld %010lld %d %d\n", COVREX_SEGMENT_MARKER,
                          static_cast<long long>(start), static_cast<long long>(end), id, compressed);
    return n > 0 && static_cast<size_t>(n) < size ? n : -1;
}

// --- writing --------------------------------------------------------------------------

/// Hands the staged bytes to deflate and writes what it produces. With Z_FINISH and no
/// input ever consumed nothing is written: an empty compressed segment has no bytes.
int deflatePending(covrexFileStream* s, int mode)
{
    z_stream& z = *s->zs;
    if (s->staged) {
        z.next_in = s->staging.get();
        z.avail_in = static_cast<uInt>(s->staged);
        s->staged = 0;
    } else if (mode != Z_FINISH || z.total_in == 0) {
        return 0;
    }
    do {
        z.next_out = s->compressed.get();
        z.avail_out = static_cast<uInt>(COVREX_FILE_BUFFER_SIZE);
        if (deflate(&z, mode) == Z_STREAM_ERROR)
            return 1;
        size_t have = COVREX_FILE_BUFFER_SIZE - z.avail_out;
        if (have && !s->file.write(s->compressed.get(), have))
            return 1;
    } while (z.avail_out == 0);
    return 0;
}

int stageBytes(covrexFileStream* s, const unsigned char* p, size_t n)
{
    while (n) {
        if (s->staged == COVREX_FILE_BUFFER_SIZE && deflatePending(s, Z_NO_FLUSH) != 0)
            return 1;
        size_t k = std::min(n, COVREX_FILE_BUFFER_SIZE - s->staged);
        std::memcpy(s->staging.get() + s->staged, p, k);
        s->staged += k;
        p += k;
        n -= k;
    }
    return 0;
}

int writeBytes(covrexFileStream* s, const void* bytes, size_t n)
{
    if (!s || !s->writing)
        return 1;
    if (n == 0)
        return 0;
    if (s->plain)
        return s->file.write(bytes, n) ? 0 : 1;
    return stageBytes(s, static_cast<const unsigned char*>(bytes), n);
}

/// Finishes the current segment of a writing stream and records its data end.
int finishCurrent(covrexFileStream* s, int* code)
{
    covrexSegment* seg = s->current;
    int result = 0;
    if (!s->plain) {
        if (deflatePending(s, Z_FINISH) != 0) {
            setCode(code, COVREX_FILE_EZLIB);
            result = 1;
        }
        int ended = deflateEnd(s->zs.get());
        s->zMode = ZMode::None;
        if (result == 0 && ended != Z_OK) {
            setCode(code, COVREX_FILE_EZLIB);
            result = 1;
        }
    } else if (!s->file.flush()) {
        setCode(code, COVREX_FILE_EOPEN);
        result = 1;
    }
    if (seg)
        seg->dataEnd = s->file.tell();
    s->current = nullptr;
    s->plain = 1;
    s->staged = 0;
    return result;
}

// --- reading --------------------------------------------------------------------------

constexpr size_t kFirstInflate = 4096;

/// Inflates the next piece of the current segment into the staging buffer: the number of
/// bytes produced (0 only at the end of the segment's stream), or -1 on failure.
int64_t inflateMore(covrexFileStream* s)
{
    if (s->endOfData)
        return -1;
    z_stream& z = *s->zs;
    // A segment is inflated in pieces that grow to the whole buffer: a reader that wants
    // only its first records (a count of tests) does not inflate a full buffer for them.
    const size_t chunk = s->inflateChunk >= kFirstInflate ? s->inflateChunk : kFirstInflate;
    s->inflateChunk = std::min(chunk * 2, COVREX_FILE_BUFFER_SIZE);
    z.next_out = s->staging.get();
    z.avail_out = static_cast<uInt>(chunk);
    size_t produced = 0;
    for (;;) {
        if (!s->moreOutput && z.avail_in == 0 && s->unread > 0) {
            size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(COVREX_FILE_BUFFER_SIZE), s->unread));
            size_t got = s->file.read(s->compressed.get(), want);
            s->unread = got < want ? 0 : s->unread - static_cast<int64_t>(got);
            z.next_in = s->compressed.get();
            z.avail_in = static_cast<uInt>(got);
        }
        int rc = inflate(&z, Z_NO_FLUSH);
        produced = chunk - z.avail_out;
        if (rc == Z_STREAM_END) {
            s->endOfData = 1;
            s->moreOutput = 0;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return -1;
        if (produced > 0) {
            s->moreOutput = z.avail_out == 0 ? 1 : 0;
            break;
        }
        // No output: only more input can help, and there must be some left.
        if (z.avail_in == 0 && s->unread == 0 && (rc == Z_BUF_ERROR || !s->moreOutput))
            return -1;
        s->moreOutput = 0;
    }
    s->staged = produced;
    s->cursor = 0;
    if (!s->moreOutput && z.avail_in == 0)
        z.next_in = s->compressed.get();
    return static_cast<int64_t>(produced);
}

/// One byte of the current data without moving along the chain, or -1.
int rawGetc(covrexFileStream* s)
{
    if (s->unwritten)
        return -1;
    if (s->plain)
        return s->file.getc();
    if (s->cursor == s->staged && (s->endOfData || inflateMore(s) <= 0))
        return -1;
    return s->staging[s->cursor++];
}

/// Begins segment seg for reading.
int beginForReading(covrexFileStream* s, covrexSegment* seg, int* code)
{
    endZ(s->zs.get(), s->zMode);
    if (!s->file.seek(seg->dataStart)) {
        setCode(code, COVREX_FILE_EOPEN);
        return 1;
    }
    s->headerOffset = seg->headerOffset;
    s->dataStart = seg->dataStart;
    s->dataEnd = seg->dataEnd;
    s->unread = seg->dataEnd > seg->dataStart ? seg->dataEnd - seg->dataStart : 0;
    z_stream& z = *s->zs;
    std::memset(&z, 0, sizeof z);
    z.next_in = s->compressed.get();
    z.next_out = s->staging.get();
    s->endOfData = 0;
    s->moreOutput = 0;
    s->staged = 0;
    s->cursor = 0;
    s->inflateChunk = kFirstInflate;
    s->current = nullptr;
    // A plain segment that was declared but never begun has no data at all; reading it
    // must not start at the beginning of the file.
    s->unwritten = !seg->compressed && seg->dataStart == 0;
    if (seg->compressed) {
        s->plain = 0;
        if (inflateInit(&z) != Z_OK) {
            s->plain = 1;
            setCode(code, COVREX_FILE_EZLIB);
            return 1;
        }
        s->zMode = ZMode::Inflate;
        // An empty compressed segment holds no zlib bytes at all.
        if (s->unread == 0)
            s->endOfData = 1;
    } else {
        s->plain = 1;
    }
    s->current = seg;
    return 0;
}

/// After a read: when the current segment is used up, moves to its next sibling.
/// 1 when it was used up and no sibling follows (or the sibling could not be begun).
int afterRead(covrexFileStream* s)
{
    covrexSegment* seg = s->current;
    if (!seg || s->writing)
        return 0;
    bool usedUp;
    if (s->unwritten) {
        usedUp = true;
    } else if (s->plain) {
        usedUp = s->file.tell() == seg->dataEnd;
    } else {
        // Look ahead once so that the read that takes the last bytes also sees the end.
        if (s->cursor == s->staged && !s->endOfData)
            inflateMore(s);
        usedUp = s->cursor == s->staged && s->endOfData;
    }
    if (!usedUp)
        return 0;
    if (!seg->next)
        return 1;
    return beginForReading(s, seg->next, nullptr) != 0 ? 1 : 0;
}

/// Reads up to n bytes of the current segment; the number delivered.
size_t readBlock(covrexFileStream* s, unsigned char* p, size_t n)
{
    if (s->unwritten)
        return 0;
    if (s->plain)
        return s->file.read(p, n);
    size_t done = 0;
    while (done < n) {
        if (s->cursor == s->staged && (s->endOfData || inflateMore(s) <= 0))
            break;
        size_t k = std::min(n - done, s->staged - s->cursor);
        std::memcpy(p + done, s->staging.get() + s->cursor, k);
        s->cursor += k;
        done += k;
    }
    return done;
}

/// Splits a header line into blank-separated words; false when there are not exactly
/// `want` of them.
bool splitWords(char* line, char** words, int want)
{
    int n = 0;
    char* p = line;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        if (n == want)
            return false;
        words[n++] = p;
        while (*p && *p != ' ')
            ++p;
        if (*p)
            *p++ = '\0';
    }
    return n == want;
}

/// An unsigned decimal of 1 to maxDigits digits.
bool parseDigits(const char* text, int maxDigits, int64_t* value)
{
    int64_t v = 0;
    int n = 0;
    for (; text[n]; ++n) {
        if (text[n] < '0' || text[n] > '9' || n == maxDigits)
            return false;
        v = v * 10 + (text[n] - '0');
    }
    if (n == 0)
        return false;
    *value = v;
    return true;
}

/// Reads one header line (without its line feed) into line[COVREX_SEGMENT_LINE_MAX + 1].
int readHeaderLine(covrexFileStream* s, char* line, int* code)
{
    int n = 0;
    int c = rawGetc(s);
    if (c < 0) {
        setCode(code, COVREX_FILE_EEOF);
        return 1;
    }
    for (; c >= 0 && c != '\n'; c = rawGetc(s)) {
        if (n == COVREX_SEGMENT_LINE_MAX) {
            setCode(code, COVREX_FILE_EHEADER);
            return 1;
        }
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    if (c < 0) {
        setCode(code, COVREX_FILE_EEOF);
        return 1;
    }
    return 0;
}

/// Checks bounds read from a file against each other and against the file's size.
bool boundsOk(const covrexFileStream* s, int64_t start, int64_t end)
{
    return start <= end && end <= s->fileSize;
}

}  // namespace

char* covrexi_file_gets(char* buffer, int size, covrexFileStream* s)
{
    if (!s || !buffer || size <= 0 || s->writing)
        return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = covrexi_file_getc(s);
        if (c < 0)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (n == 0)
        return nullptr;
    buffer[n] = '\0';
    return buffer;
}

int64_t covrexi_file_read_some(void* buffer, int64_t n, covrexFileStream* s)
{
    if (!s || s->writing || n < 0)
        return -1;
    size_t got = readBlock(s, static_cast<unsigned char*>(buffer), static_cast<size_t>(n));
    afterRead(s);
    return static_cast<int64_t>(got);
}

covrexFileStream* covrexi_db_stream(const covrexDb* db) { return db ? db->file : nullptr; }

void covrexi_set_db_stream(covrexDb* db, covrexFileStream* stream)
{
    if (db)
        db->file = stream;
}

// --- opening and closing ----------------------------------------------------------------

covrexFileStream* covrexi_file_open(const char* path, int forWriting, int compressionLevel, int* code)
{
    if (!path) {
        setCode(code, COVREX_FILE_EOPEN);
        return nullptr;
    }
    auto s = std::make_unique<covrexFileStream>();
    s->path = path;
    s->writing = forWriting ? 1 : 0;
    s->level = compressionLevel < 0 ? Z_DEFAULT_COMPRESSION : std::min(compressionLevel, 9);
    std::memset(s->zs.get(), 0, sizeof(z_stream));
    if (!s->file.open(path, forWriting != 0)) {
        setCode(code, COVREX_FILE_EOPEN);
        return nullptr;
    }
    if (!forWriting) {
        int c = s->file.peek();
        if (c != '\n') {
            setCode(code, c == '\r' ? COVREX_FILE_ECRLF : COVREX_FILE_EHEADER);
            return nullptr;
        }
        PlatFileInfo st;
        if (plat_fstat(s->file.fd(), &st) == 0)
            s->fileSize = st.size;
    }
    return s.release();
}

int covrexi_file_close(covrexFileStream* stream, int* code)
{
    if (!stream) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    std::unique_ptr<covrexFileStream> s(stream);
    int result = 0;
    int failCode = 0;
    if (s->writing) {
        if (s->current && finishCurrent(s.get(), &failCode) != 0)
            result = 1;
        auto rewrite = [&](const covrexSegment* seg) {
            char line[96];
            int n =
                formatHeaderLine(line, sizeof line, seg->dataStart, seg->dataEnd, seg->id, seg->compressed);
            if (n < 0 || !s->file.seek(seg->headerOffset) || !s->file.write(line, static_cast<size_t>(n)))
                result = 1;
        };
        for (const covrexSegment* top = s->first; top; top = top->next) {
            rewrite(top);
            for (const covrexSegment* child = top->firstChild; child; child = child->next)
                rewrite(child);
        }
    }
    endZ(s->zs.get(), s->zMode);
    if (s->saved)
        endZ(s->saved->zs.get(), s->saved->zMode);
    // A write that failed anywhere (a full disk, a failing close) fails the close with
    // its errno, whatever the writers made of it.
    if (!s->file.close()) {
        int saved = errno;
        result = 1;
        failCode = COVREX_FILE_EOPEN;
        s.reset();
        errno = saved;
    }
    if (result)
        setCode(code, failCode);
    return result;
}

const char* covrexi_file_path(const covrexFileStream* stream) { return stream ? stream->path.c_str() : ""; }

int covrexi_file_is_plain(const covrexFileStream* stream) { return stream ? stream->plain : 1; }

int covrexi_file_is_writing(const covrexFileStream* stream) { return stream ? stream->writing : 0; }

int64_t covrexi_file_tell(covrexFileStream* stream) { return stream ? stream->file.tell() : -1; }

int64_t covrexi_file_size(const covrexFileStream* stream) { return stream ? stream->fileSize : 0; }

int covrexi_file_damaged(const covrexFileStream* stream) { return stream && stream->damaged ? 1 : 0; }

void covrexi_file_set_damaged(covrexFileStream* stream)
{
    if (stream)
        stream->damaged = true;
}

// --- segments ---------------------------------------------------------------------------

covrexSegment* covrexi_segment_find(const covrexFileStream* stream, const covrexSegment* parent, int id)
{
    if (!stream)
        return nullptr;
    return findIn(parent ? parent->firstChild : stream->first, id);
}

const covrexSegment* covrexi_segment_current(const covrexFileStream* stream)
{
    return stream ? stream->current : nullptr;
}

const covrexSegment* covrexi_segment_first(const covrexFileStream* stream)
{
    return stream ? stream->first : nullptr;
}

int covrexi_segment_create(covrexFileStream* s, int parentId, int id, int compressed, int* code)
{
    if (!s || !s->writing) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    covrexSegment* parent = nullptr;
    if (parentId == -1) {
        if (s->current && !s->plain) {
            setCode(code, COVREX_FILE_ESEGMENT);
            return 1;
        }
    } else {
        parent = findIn(s->first, parentId);
        if (!parent || parent != s->current || !s->plain) {
            setCode(code, COVREX_FILE_ESEGMENT);
            return 1;
        }
    }
    int64_t at = s->file.tell();
    char line[96];
    int n = formatHeaderLine(line, sizeof line, 0, 0, id, compressed ? 1 : 0);
    if (at < 0 || n < 0 || !s->file.write(line, static_cast<size_t>(n))) {
        setCode(code, COVREX_FILE_EOPEN);
        return 1;
    }
    addSegment(s, parent, id, compressed)->headerOffset = at;
    return 0;
}

int covrexi_segment_begin(covrexFileStream* s, int parentId, int id, int* code)
{
    if (!s) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    if (s->writing && s->current) {
        int failCode = 0;
        if (finishCurrent(s, &failCode) != 0) {
            setCode(code, failCode);
            return 1;
        }
    }
    covrexSegment* seg = nullptr;
    if (parentId == -1) {
        seg = findIn(s->first, id);
    } else if (covrexSegment* parent = findIn(s->first, parentId)) {
        seg = findIn(parent->firstChild, id);
    }
    if (!seg) {
        std::fprintf(stderr, "Segment ID %d not found\n", id);
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    if (!s->writing)
        return beginForReading(s, seg, code);

    s->unwritten = false;
    z_stream& z = *s->zs;
    std::memset(&z, 0, sizeof z);
    z.next_in = s->staging.get();
    z.next_out = s->compressed.get();
    z.avail_out = static_cast<uInt>(COVREX_FILE_BUFFER_SIZE);
    s->staged = 0;
    if (seg->compressed) {
        if (deflateInit(&z, s->level) != Z_OK) {
            setCode(code, COVREX_FILE_EZLIB);
            return 1;
        }
        s->zMode = ZMode::Deflate;
        s->plain = 0;
    } else {
        s->plain = 1;
    }
    seg->dataStart = s->file.tell();
    s->current = seg;
    return 0;
}

int covrexi_segment_end(covrexFileStream* s, int* code)
{
    if (!s || !s->writing || !s->current) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    return finishCurrent(s, code);
}

int covrexi_segment_read_headers(covrexFileStream* s, int parentId, int count, int* code)
{
    if (!s) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    if (s->writing)
        return 0;
    covrexSegment* parent = nullptr;
    if (parentId != -1 && !(parent = findIn(s->first, parentId))) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        int64_t at = s->plain ? s->file.tell() : 0;
        char line[COVREX_SEGMENT_LINE_MAX + 1];
        if (readHeaderLine(s, line, code) != 0)
            return 1;
        char* w[5];
        int64_t start = 0, end = 0, id = 0, flag = 0;
        if (!splitWords(line, w, 5) || std::strcmp(w[0], COVREX_SEGMENT_MARKER) != 0 ||
            !parseDigits(w[1], 10, &start) || !parseDigits(w[2], 10, &end) || !parseDigits(w[3], 9, &id) ||
            !parseDigits(w[4], 1, &flag) || flag > 1 || !boundsOk(s, start, end)) {
            setCode(code, COVREX_FILE_EHEADER);
            return 1;
        }
        covrexSegment* seg = addSegment(s, parent, static_cast<int>(id), static_cast<int>(flag));
        seg->headerOffset = at;
        seg->dataStart = start;
        seg->dataEnd = end;
    }
    return 0;
}

int covrexi_segment_read_old_headers(covrexFileStream* s, int* code)
{
    if (!s) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    if (s->writing)
        return 0;
    if (!s->plain) {
        setCode(code, COVREX_FILE_ESEGMENT);
        return 1;
    }
    int64_t previousEnd = -1;
    for (int id = 2; id <= 3; ++id) {
        if (previousEnd >= 0 && !s->file.seek(previousEnd + 1)) {
            setCode(code, COVREX_FILE_EEOF);
            return 1;
        }
        int64_t at = s->file.tell();
        char line[COVREX_SEGMENT_LINE_MAX + 1];
        if (readHeaderLine(s, line, code) != 0)
            return 1;
        char* w[2];
        int64_t end = 0;
        int64_t start = s->file.tell();
        if (!splitWords(line, w, 2) || std::strcmp(w[0], COVREX_SEGMENT_MARKER) != 0 ||
            !parseDigits(w[1], 10, &end) || !boundsOk(s, start, end)) {
            setCode(code, COVREX_FILE_EHEADER);
            return 1;
        }
        covrexSegment* seg = addSegment(s, nullptr, id, id == 2 ? 1 : 0);
        seg->headerOffset = at;
        seg->dataStart = start;
        seg->dataEnd = end;
        previousEnd = end;
    }
    return 0;
}

int covrexi_segment_has_data(const covrexFileStream* s, int id)
{
    const covrexSegment* seg = s ? findIn(s->first, id) : nullptr;
    return seg && seg->dataStart != 0 && seg->dataStart < seg->dataEnd ? 1 : 0;
}

int covrexi_segment_has_children(const covrexFileStream* s, int id)
{
    const covrexSegment* seg = s ? findIn(s->first, id) : nullptr;
    return seg && seg->firstChild ? 1 : 0;
}

// --- writing ----------------------------------------------------------------------------

int covrexi_file_putc(int byte, covrexFileStream* s)
{
    unsigned char b = static_cast<unsigned char>(byte);
    return writeBytes(s, &b, 1) ? 1 : 0;
}

int covrexi_file_puts(const char* text, covrexFileStream* s)
{
    return text && writeBytes(s, text, std::strlen(text)) == 0 ? 0 : 1;
}

int covrexi_file_write(const void* bytes, size_t size, size_t count, covrexFileStream* s)
{
    if (size && count > SIZE_MAX / size)
        return 1;
    return writeBytes(s, bytes, size * count);
}

int covrexi_file_write_chunked(const void* bytes, size_t size, size_t length, covrexFileStream* s)
{
    return covrexi_file_write(bytes, size, length, s);
}

// --- reading ----------------------------------------------------------------------------

int covrexi_file_read_until_found(dstr* text, covrexFileStream* s, int delimiter, bool* found)
{
    bool met = false;
    bool any = false;
    if (!s || s->writing || !text) {
        if (found)
            *found = false;
        return 1;
    }
    const int delim = delimiter & 0xff;
    if (s->unwritten) {
        // nothing to read
    } else if (s->plain) {
        int c;
        while ((c = s->file.getc()) >= 0) {
            any = true;
            if (c == delim) {
                met = true;
                if (delim != 0)
                    dstrAppendChar(text, static_cast<char>(c));
                break;
            }
            dstrAppendChar(text, static_cast<char>(c));
        }
    } else {
        while (!met) {
            if (s->cursor == s->staged && (s->endOfData || inflateMore(s) <= 0))
                break;
            const unsigned char* from = s->staging.get() + s->cursor;
            size_t avail = s->staged - s->cursor;
            const void* hit = std::memchr(from, delim, avail);
            size_t take =
                hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - from) + 1 : avail;
            met = hit != nullptr;
            size_t keep = met && delim == 0 ? take - 1 : take;
            if (keep)
                dstrAppendN(text, reinterpret_cast<const char*>(from), keep);
            s->cursor += take;
            any = true;
        }
    }
    if (found)
        *found = met;
    int ended = afterRead(s);
    return !any || ended ? 1 : 0;
}

int covrexi_file_read_until(dstr* text, covrexFileStream* s, int delimiter)
{
    return covrexi_file_read_until_found(text, s, delimiter, nullptr);
}

int covrexi_file_read(void* buffer, size_t size, size_t count, covrexFileStream* s)
{
    if (!s || s->writing || (size && count > SIZE_MAX / size))
        return 1;
    size_t want = size * count;
    size_t got = readBlock(s, static_cast<unsigned char*>(buffer), want);
    afterRead(s);
    return got == want ? 0 : 1;
}

int covrexi_file_getc(covrexFileStream* s)
{
    if (s && !s->plain && s->cursor + 1 < s->staged)
        return s->staging[s->cursor++];
    unsigned char b = 0;
    if (!s || s->writing)
        return -1;
    size_t got = readBlock(s, &b, 1);
    afterRead(s);
    return got == 1 ? b : -1;
}

// --- side reads -------------------------------------------------------------------------

int covrexi_file_save_position(covrexFileStream* s)
{
    if (!s || s->writing)
        return 1;
    if (!s->saved)
        s->saved = std::make_unique<SavedState>();
    SavedState& v = *s->saved;
    if (v.held)
        return 1;
    v.filePos = s->file.tell();
    if (v.filePos < 0)
        return 1;
    v.plain = s->plain;
    std::swap(v.zs, s->zs);
    std::swap(v.zMode, s->zMode);
    std::memset(s->zs.get(), 0, sizeof(z_stream));
    v.endOfData = s->endOfData;
    v.headerOffset = s->headerOffset;
    v.dataStart = s->dataStart;
    v.dataEnd = s->dataEnd;
    v.unread = s->unread;
    v.cursor = s->cursor;
    v.staged = s->staged;
    v.moreOutput = s->moreOutput;
    v.unwritten = s->unwritten;
    v.current = s->current;
    std::swap(v.compressed, s->compressed);
    std::swap(v.staging, s->staging);
    s->staged = 0;
    s->cursor = 0;
    v.held = true;
    return 0;
}

int covrexi_file_restore_position(covrexFileStream* s)
{
    if (!s || !s->saved || !s->saved->held)
        return 1;
    SavedState& v = *s->saved;
    // The side read's own inflater is finished with; release it before taking back the
    // interrupted one.
    endZ(s->zs.get(), s->zMode);
    int result = s->file.seek(v.filePos) ? 0 : 1;
    s->plain = v.plain;
    std::swap(v.zs, s->zs);
    std::swap(v.zMode, s->zMode);
    s->endOfData = v.endOfData;
    s->headerOffset = v.headerOffset;
    s->dataStart = v.dataStart;
    s->dataEnd = v.dataEnd;
    s->unread = v.unread;
    s->cursor = v.cursor;
    s->staged = v.staged;
    s->moreOutput = v.moreOutput;
    s->unwritten = v.unwritten;
    s->current = v.current;
    std::swap(v.compressed, s->compressed);
    std::swap(v.staging, s->staging);
    v.held = false;
    return result;
}

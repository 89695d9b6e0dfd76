// VCD reader input: the open file (plain, gzip or standard input) read through one
// large buffer, the push-back stack and the recording used to re-read a declaration,
// and the token readers.
//
// The grammar is read a character at a time; the buffer keeps that cheap. Every read is
// bounded by what the stream delivered, and the fixed token, push-back and recording
// buffers are never written past: an over-long token is cut, an over-long push-back or
// recording is refused and flagged for the parser to fail the declaration.
#include "vcd/vcdr_input.h"

#include "platform/errno_text.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <memory>

namespace {

constexpr size_t kBufSize = kVcdrReadSize;

// The open file. Cleared by vcdFileOpen and vcdFileClose.
struct VcdFile {
    unsigned flags = 0;          // bit 0 standard input, bit 1 gzip stream
    const char* path = nullptr;  // as given, not copied
    int line = 0;                // current line, 1 after opening
    int fd = -1;                 // plain stream
    gzFile gz = nullptr;         // gzip stream
    bool open = false;
    bool atEnd = false;           // the stream delivered its last byte
    unsigned char buf[kBufSize];  // input buffer: [pos, end) not read yet
    size_t pos = 0;
    size_t end = 0;
    int pushCount = 0;  // characters on the push-back stack
    unsigned char pushback[kVcdrTokenMax];
    int tokenLen = 0;
    char yytext[kVcdrTokenMax + 1];
    // Recording keeps what came fresh from the stream; what sat on the push-back stack
    // when recording started is kept apart, so that a rewind restores the input exactly.
    bool recording = false;
    int recordCount = 0;
    unsigned char record[kVcdrTokenMax];
    int recordStackCount = 0;
    unsigned char recordStack[kVcdrTokenMax];
    int recordLine = 0;
    bool recordOverflow = false;  // the recording lost characters: no rewind possible
    bool overflow = false;        // a push-back lost characters
    // Given back by the reader thread: bytes read before the stream's next ones, and how
    // the stream ended while it was lent.
    bool lent = false;
    std::unique_ptr<unsigned char[]> carry;
    size_t carryPos = 0;
    size_t carryEnd = 0;
    int streamState = VCDR_STREAM_OPEN;
    int streamErrno = 0;
    std::vector<unsigned char> lendBuf;  // the pending bytes while the file is lent
};

enum : unsigned { kFlagStdin = 1, kFlagGzip = 2 };

// One static instance: it is large, so it lives in static storage rather than on a stack.
VcdFile s_file;
// A stream closed while lent (see vcdFileClose).
struct {
    unsigned flags = 0;
    int fd = -1;
    gzFile gz = nullptr;
    bool pending = false;
} s_orphan;
int s_lastLine = 0;
bool s_noCase = false;

void clearFile()
{
    s_file.flags = 0;
    s_file.path = nullptr;
    s_file.line = 0;
    s_file.fd = -1;
    s_file.gz = nullptr;
    s_file.open = false;
    s_file.atEnd = false;
    s_file.pos = s_file.end = 0;
    s_file.pushCount = 0;
    s_file.tokenLen = 0;
    s_file.yytext[0] = '\0';
    s_file.recording = false;
    s_file.recordCount = 0;
    s_file.recordStackCount = 0;
    s_file.recordLine = 0;
    s_file.recordOverflow = false;
    s_file.overflow = false;
    s_file.lent = false;
    s_file.carry.reset();
    s_file.carryPos = s_file.carryEnd = 0;
    s_file.streamState = VCDR_STREAM_OPEN;
    s_file.streamErrno = 0;
    s_file.lendBuf = {};
}

inline bool isWhite(int c) { return c == ' ' || (c >= 9 && c <= 13) || c == 160; }

inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// A damaged stream looks like its end to the grammar; report it so that the read fails.
void reportDamage(const char* what)
{
    vcdrFormatErrorText("%s", what);
    vcdrReportErrorStr(VCDR_UNEXPECTED_EOF, "input stream intact", "reason", what, 1240);
}

VcdrStream currentStream()
{
    VcdrStream st;
    if (s_file.flags & kFlagGzip)
        st.gz = s_file.gz;
    else
        st.fd = s_file.fd;
    return st;
}

// The text of a failed read of the stream (savedErrno: errno right after it).
std::string failureText(const VcdrStream& stream, int savedErrno)
{
    if (!stream.gz)
        return plat_errno_text(savedErrno);
    int err = Z_OK;
    const char* msg = gzerror(static_cast<gzFile>(stream.gz), &err);
    std::string text = err == Z_ERRNO ? plat_errno_text(savedErrno)
                                      : std::string(msg && *msg ? msg : "compressed stream damaged");
    // zlib names the stream "<fd:N>: "; the descriptor means nothing to a user.
    if (text.rfind("<fd:", 0) == 0) {
        size_t colon = text.find(">: ");
        if (colon != std::string::npos)
            text.erase(0, colon + 3);
    }
    return text;
}

// Refills the buffer; returns the next byte or -1 at the end of the stream.
int fill()
{
    if (!s_file.open || s_file.atEnd || s_file.lent)
        return -1;
    long n = 0;
    if (s_file.carryPos < s_file.carryEnd) {
        n = static_cast<long>(std::min(kBufSize, s_file.carryEnd - s_file.carryPos));
        std::memcpy(s_file.buf, s_file.carry.get() + s_file.carryPos, static_cast<size_t>(n));
        s_file.carryPos += static_cast<size_t>(n);
        if (s_file.carryPos == s_file.carryEnd) {
            s_file.carry.reset();
            s_file.carryPos = s_file.carryEnd = 0;
        }
    } else if (s_file.streamState != VCDR_STREAM_OPEN) {
        // The reader thread met the stream's end: reached here in reading order.
        s_file.atEnd = true;
        if (s_file.streamState == VCDR_STREAM_FAILED)
            reportDamage(failureText(currentStream(), s_file.streamErrno).c_str());
        return -1;
    } else {
        int savedErrno = 0;
        n = vcdrStreamRead(currentStream(), s_file.buf, kBufSize, &savedErrno);
        if (n <= 0) {
            s_file.atEnd = true;
            if (n < 0)
                reportDamage(failureText(currentStream(), savedErrno).c_str());
            return -1;
        }
    }
    s_file.pos = 1;
    s_file.end = static_cast<size_t>(n);
    return s_file.buf[0];
}

inline int getRaw()
{
    if (s_file.pos < s_file.end)
        return s_file.buf[s_file.pos++];
    return fill();
}

void recordChar(int c)
{
    if (s_file.recordCount >= kVcdrTokenMax) {
        s_file.recordOverflow = true;
        return;
    }
    s_file.record[s_file.recordCount++] = static_cast<unsigned char>(c);
}

void traceTokenStart(const char* name)
{
    if (vcdrTraceLevel() & VCDR_TR_FILE)
        vcdrTraceEnter(name);
}

void traceTokenEnd()
{
    if (vcdrTraceLevel() & VCDR_TR_FILE) {
        vcdrTrace("  %s = %s\n", "s_VcdFile.yytext", s_file.yytext);
        vcdrTraceLeave(INT_MIN);
    }
}

// Appends c to the token, or drops it once the token is full; returns false when full.
inline bool put(int c)
{
    if (s_file.tokenLen >= kVcdrTokenMax)
        return false;
    s_file.yytext[s_file.tokenLen++] = static_cast<char>(c);
    return true;
}

// Ends a token at c: white space is pushed back, end of input and 0xFF are not.
inline void endToken(int c)
{
    if (c != -1 && c != 0xFF)
        vcdrUnreadChar(c);
    s_file.yytext[s_file.tokenLen] = '\0';
}

// Reads and drops the rest of an over-long token, up to white space, 0xFF or the end.
void dropRest()
{
    int c;
    do
        c = vcdrReadChar();
    while (c != -1 && c != 0xFF && !isWhite(c));
    endToken(c);
}

// Characters that end a word: white space and 0xFF.
struct StopTable {
    bool stop[256] = {};
    StopTable()
    {
        for (int c = 0; c < 256; ++c)
            stop[c] = isWhite(c) || c == 0xFF;
    }
};
const StopTable kStop;

// Everything up to white space; identifiers lower-cased under no-case.
void getWord(bool lowerCase)
{
    for (;;) {
        // Fast path: nothing pushed back or recorded, so scan the buffer itself.
        if (s_file.pushCount == 0 && !s_file.recording) {
            const unsigned char* p = s_file.buf + s_file.pos;
            const unsigned char* e = s_file.buf + s_file.end;
            int len = s_file.tokenLen;
#if defined(__SSE2__)
            // Sixteen characters at a time while the buffer and the token have room:
            // copy them all, then keep those before the first stop character.
            if (!lowerCase) {
                const __m128i blank = _mm_set1_epi8(' ');
                const __m128i nbsp = _mm_set1_epi8(static_cast<char>(160));
                const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
                const __m128i tab = _mm_set1_epi8(9);
                const __m128i four = _mm_set1_epi8(4);
                while (e - p >= 16 && kVcdrTokenMax - len >= 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i ctl = _mm_sub_epi8(v, tab);  // 9 to 13 become 0 to 4
                    const __m128i stop = _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, nbsp)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, ff), _mm_cmpeq_epi8(_mm_min_epu8(ctl, four), ctl)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(s_file.yytext + len), v);
                    const auto m = static_cast<unsigned>(_mm_movemask_epi8(stop));
                    if (m != 0) {
                        const int k = __builtin_ctz(m);
                        p += k;
                        len += k;
                        break;
                    }
                    p += 16;
                    len += 16;
                }
            }
#endif
            while (p < e && !kStop.stop[*p] && len < kVcdrTokenMax)
                s_file.yytext[len++] = static_cast<char>(lowerCase ? lower(*p++) : *p++);
            s_file.tokenLen = len;
            s_file.pos = static_cast<size_t>(p - s_file.buf);
            if (p < e) {
                if (len >= kVcdrTokenMax && !kStop.stop[*p]) {
                    dropRest();
                    return;
                }
                // A blank stays in the buffer to be read next; 0xFF is dropped.
                if (*p == 0xFF)
                    ++s_file.pos;
                s_file.yytext[len] = '\0';
                return;
            }
            if (s_file.atEnd || !s_file.open) {
                endToken(-1);
                return;
            }
            if (fill() == -1) {
                endToken(-1);
                return;
            }
            s_file.pos = 0;
            continue;
        }
        int c = vcdrReadChar();
        if (c == -1 || c == 0xFF || isWhite(c)) {
            endToken(c);
            return;
        }
        if (!put(lowerCase ? lower(c) : c)) {
            dropRest();
            return;
        }
    }
}

void getNumber()
{
    // Fast path: nothing pushed back or recorded, so take the digits from the buffer
    // itself while it has them (the loop below finishes at the buffer's end).
    if (s_file.pushCount == 0 && !s_file.recording) {
        const unsigned char* p = s_file.buf + s_file.pos;
        const unsigned char* e = s_file.buf + s_file.end;
        int len = s_file.tokenLen;
        while (p < e && ((*p >= '0' && *p <= '9') || *p == '-') && len < kVcdrTokenMax)
            s_file.yytext[len++] = static_cast<char>(*p++);
        s_file.tokenLen = len;
        s_file.pos = static_cast<size_t>(p - s_file.buf);
        if (p < e && len < kVcdrTokenMax) {
            // The character that ends the number stays in the buffer to be read next;
            // 0xFF is dropped.
            if (*p == 0xFF)
                ++s_file.pos;
            s_file.yytext[len] = '\0';
            return;
        }
    }
    for (;;) {
        int c = vcdrReadChar();
        if (c == -1 || c == 0xFF || !((c >= '0' && c <= '9') || c == '-')) {
            endToken(c);
            return;
        }
        if (!put(c)) {
            dropRest();
            return;
        }
    }
}

// A reference name: backslashes dropped; unless escaped, a bracket part that closes the
// word is split off and pushed back, to be read again as the range.
void getPortName(bool escaped)
{
    int bracket = -1;     // where the first '[' was stored
    bool closed = false;  // a ']' has been read since
    bool full = false;
    int c;
    for (;;) {
        c = vcdrReadChar();
        if (c == -1 || c == 0xFF)
            break;
        // Inside an open bracket blanks belong to the range ("[7: 0]").
        if (isWhite(c) && (bracket < 0 || closed))
            break;
        if (c == '\\')
            continue;
        if (!escaped && c == '[' && bracket < 0 && !full)
            bracket = s_file.tokenLen;
        if (bracket >= 0 && c == ']')
            closed = true;
        if (!put(s_noCase ? lower(c) : c)) {
            full = true;
            // With a closed bracket the limit ends the token like white space.
            if (bracket < 0 || closed) {
                dropRest();
                if (bracket >= 0 && s_file.yytext[s_file.tokenLen - 1] == ']')
                    break;
                return;
            }
        }
    }
    if (!full)
        endToken(c);
    else
        s_file.yytext[s_file.tokenLen] = '\0';
    if (bracket >= 0 && s_file.tokenLen > 0 && s_file.yytext[s_file.tokenLen - 1] == ']') {
        // Push back from the end so that the '[' is read first.
        for (int i = s_file.tokenLen - 1; i >= bracket; --i)
            vcdrUnreadChar(static_cast<unsigned char>(s_file.yytext[i]));
        s_file.tokenLen = bracket;
        s_file.yytext[bracket] = '\0';
    }
}

}  // namespace

// ---- file layer ----

bool vcdFileIsCompressed(const char* name)
{
    size_t n = name ? std::strlen(name) : 0;
    bool result = n > 3 && std::strcmp(name + n - 3, ".gz") == 0;
    if (vcdrTraceLevel() & VCDR_TR_FILE)
        vcdrTrace("%s() %s = %d\n", "vcdFileIsCompressed", "isCompressed", result ? 1 : 0);
    return result;
}

bool vcdFileOpen(const char* path)
{
    bool tr = vcdrTraceLevel() & VCDR_TR_FILE;
    if (tr)
        vcdrTraceEnter("vcdFileOpen");
    clearFile();
    bool ok = false;
    if (!path) {
        s_file.flags = kFlagStdin;
        s_file.fd = PLAT_STDIN_FD;
        ok = true;
    } else {
        // A directory opens on Linux; it is no VCD file.
        int fd = plat_open_read(path);
        PlatFileInfo st;
        if (fd >= 0 && (plat_fstat(fd, &st) != 0 || st.is_dir)) {
            plat_close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            if (vcdFileIsCompressed(path)) {
                s_file.gz = gzdopen(fd, "rb");
                if (s_file.gz) {
                    gzbuffer(s_file.gz, 128 * 1024);
                    s_file.flags = kFlagGzip;
                    ok = true;
                } else {
                    plat_close(fd);
                }
            } else {
                s_file.fd = fd;
                ok = true;
            }
        }
    }
    if (ok) {
        s_file.open = true;
        s_file.path = path;
        s_file.line = 1;
    } else {
        vcdrReportError(VCDR_FILE_OPEN_ERROR, "(pVF->yyfp != NULL) || (pVF->yygzfp != NULL)", 1233);
    }
    if (tr) {
        vcdrTrace("  %s = %d\n", "vcdFileIsOpen()", vcdFileIsOpen() ? 1 : 0);
        vcdrTraceLeave(INT_MIN);
    }
    return ok;
}

void vcdFileClose()
{
    bool tr = vcdrTraceLevel() & VCDR_TR_FILE;
    if (tr)
        vcdrTraceEnter("vcdFileClose");
    if (s_file.open) {
        s_lastLine = s_file.line;
        if (s_file.lent) {
            // Closed from a callback while the reader thread reads the stream: it is
            // closed when the thread gives it back.
            s_orphan.flags = s_file.flags;
            s_orphan.fd = s_file.fd;
            s_orphan.gz = s_file.gz;
            s_orphan.pending = true;
        } else if (s_file.flags & kFlagGzip) {
            gzclose(s_file.gz);
        } else if (!(s_file.flags & kFlagStdin)) {
            plat_close(s_file.fd);
        }
    }
    clearFile();
    if (tr)
        vcdrTraceLeave(INT_MIN);
}

bool vcdFileIsOpen() { return s_file.open; }

long vcdrStreamRead(const VcdrStream& stream, unsigned char* buf, size_t n, int* savedErrno)
{
    if (stream.gz) {
        const int got = gzread(static_cast<gzFile>(stream.gz), buf,
                               static_cast<unsigned>(std::min<size_t>(n, UINT_MAX / 2)));
        if (got > 0)
            return got;
        *savedErrno = errno;
        int err = Z_OK;
        gzerror(static_cast<gzFile>(stream.gz), &err);
        return (err != Z_OK && err != Z_STREAM_END) ? -1 : 0;
    }
    const long got = static_cast<long>(plat_read_some(stream.fd, buf, n));
    if (got < 0) {
        *savedErrno = errno;
        return -1;
    }
    return got;
}

bool vcdrInputLend(VcdrHandover* out)
{
    if (!s_file.open || s_file.lent || s_file.atEnd || s_file.recording)
        return false;
    // Bytes not handed out yet, in reading order: the push-back stack (top first), the
    // carry of an earlier lending, the buffer.
    if (s_file.streamState != VCDR_STREAM_OPEN)
        return false;
    std::vector<unsigned char>& pend = s_file.lendBuf;
    pend.clear();
    for (int i = s_file.pushCount - 1; i >= 0; --i)
        pend.push_back(s_file.pushback[i]);
    pend.insert(pend.end(), s_file.buf + s_file.pos, s_file.buf + s_file.end);
    if (s_file.carry)
        pend.insert(pend.end(), s_file.carry.get() + s_file.carryPos, s_file.carry.get() + s_file.carryEnd);
    out->stream = currentStream();
    out->pending = pend.data();
    out->pendingSize = pend.size();
    out->line = s_file.line;
    out->bytesLeft = -1;
    PlatFileInfo st;
    if (!(s_file.flags & (kFlagGzip | kFlagStdin)) && plat_fstat(s_file.fd, &st) == 0 && st.is_regular) {
        const int64_t at = plat_seek64(s_file.fd, 0, 1);
        if (at >= 0)
            out->bytesLeft = static_cast<long long>(pend.size()) + static_cast<long long>(st.size) - at;
    }
    s_file.lent = true;
    s_file.pushCount = 0;
    s_file.pos = s_file.end = 0;
    s_file.carry.reset();
    s_file.carryPos = s_file.carryEnd = 0;
    return true;
}

bool vcdrInputLent() { return s_file.lent; }

void vcdrInputGiveBack(std::unique_ptr<unsigned char[]> carry, size_t pos, size_t end, int line,
                       int streamState, int savedErrno)
{
    if (s_orphan.pending) {
        // The file was closed (and maybe another opened) while lent: close its stream now.
        if (s_orphan.flags & kFlagGzip)
            gzclose(s_orphan.gz);
        else if (!(s_orphan.flags & kFlagStdin))
            plat_close(s_orphan.fd);
        s_orphan.pending = false;
        return;
    }
    if (!s_file.lent)
        return;
    s_file.lent = false;
    s_file.lendBuf = {};
    s_file.carry = std::move(carry);
    s_file.carryPos = pos;
    s_file.carryEnd = end;
    s_file.streamState = streamState;
    s_file.streamErrno = savedErrno;
    s_file.line = line;
}

void vcdrSetCurrentLine(int line) { s_file.line = line; }

int vcdrCurrentLine() { return s_file.open ? s_file.line : s_lastLine; }

bool vcdrReadingStdin() { return s_file.open && (s_file.flags & kFlagStdin); }

const char* vcdrGetFileName() { return s_file.open ? s_file.path : nullptr; }

int vcdrGetLine() { return vcdrCurrentLine(); }

// ---- character input ----

int vcdrReadChar()
{
    int c;
    if (s_file.pushCount == 0 && !s_file.recording)
        return getRaw();
    if (s_file.pushCount > 0) {
        c = s_file.pushback[--s_file.pushCount];
    } else {
        c = getRaw();
        if (s_file.recording && c != -1)
            recordChar(c);
    }
    return c;
}

void vcdrUnreadChar(int c)
{
    if (c == -1)
        return;
    // The byte just taken from the buffer goes back by moving the read position; while
    // recording it must go to the stack, or it would be recorded twice.
    if (s_file.pushCount == 0 && !s_file.recording && s_file.pos > 0 &&
        s_file.buf[s_file.pos - 1] == static_cast<unsigned char>(c)) {
        --s_file.pos;
        return;
    }
    if (s_file.pushCount >= kVcdrTokenMax) {
        s_file.overflow = true;
        return;
    }
    s_file.pushback[s_file.pushCount++] = static_cast<unsigned char>(c);
}

int vcdrSkipBlanks()
{
    for (;;) {
        int c;
        if (s_file.pushCount == 0 && !s_file.recording && s_file.pos < s_file.end)
            c = s_file.buf[s_file.pos++];
        else
            c = vcdrReadChar();
        if (c == '\n') {
            ++s_file.line;
            continue;
        }
        if (!isWhite(c))
            return c;
    }
}

int vcdrPeekChar()
{
    int c = vcdrSkipBlanks();
    vcdrUnreadChar(c);
    return c;
}

void vcdrSkipLine()
{
    for (;;) {
        int c = vcdrReadChar();
        if (c == -1)
            return;
        if (c == '\n') {
            ++s_file.line;
            return;
        }
    }
}

void vcdrRecord(bool on)
{
    s_file.recordCount = 0;
    s_file.recordStackCount = 0;
    s_file.recordOverflow = false;
    s_file.recording = on;
    if (on) {
        // The stack is read top first; keep it in reading order.
        for (int i = 0; i < s_file.pushCount; ++i)
            s_file.recordStack[i] = s_file.pushback[s_file.pushCount - 1 - i];
        s_file.recordStackCount = s_file.pushCount;
        s_file.recordLine = s_file.line;
    }
}

bool vcdrRewind()
{
    bool ok = !s_file.recordOverflow && s_file.recordStackCount + s_file.recordCount <= kVcdrTokenMax;
    if (ok) {
        // Reading order: what was on the stack, then what came from the stream.
        int n = 0;
        for (int i = s_file.recordCount - 1; i >= 0; --i)
            s_file.pushback[n++] = s_file.record[i];
        for (int i = s_file.recordStackCount - 1; i >= 0; --i)
            s_file.pushback[n++] = s_file.recordStack[i];
        s_file.pushCount = n;
        s_file.line = s_file.recordLine;
    }
    s_file.recording = false;
    s_file.recordCount = 0;
    s_file.recordStackCount = 0;
    return ok;
}

bool vcdrBufferOverflow() { return s_file.overflow; }

void vcdrClearBufferOverflow() { s_file.overflow = false; }

// ---- tokens ----

void vcdrSetNoCase(bool on) { s_noCase = on; }

bool vcdrGetNoCase() { return s_noCase; }

int vcdFileGet(int kind, bool escaped)
{
    s_file.tokenLen = 0;
    s_file.yytext[0] = '\0';
    switch (kind) {
    case VCDR_GET_COMMAND:
        traceTokenStart("vcdFileGetCommand");
        getWord(false);
        break;
    case VCDR_GET_IDENT:
        traceTokenStart("vcdFileGetIdentifier");
        getWord(s_noCase);
        break;
    case VCDR_GET_NUMBER:
        traceTokenStart("vcdFileGetNumber");
        getNumber();
        break;
    case VCDR_GET_PORTNAME:
        traceTokenStart("vcdFileGetPortName");
        getPortName(escaped);
        break;
    default: traceTokenStart("vcdFileGetUnknown"); break;
    }
    traceTokenEnd();
    return s_file.tokenLen;
}

int vcdrTokenLength() { return s_file.tokenLen; }

const char* vcdrGetTokenText() { return s_file.yytext; }

int vcdrGetTokenInt() { return vcdrParseInt(s_file.yytext); }

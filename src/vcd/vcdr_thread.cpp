// VCD reader thread: the value section of a large file is read and tokenised on a thread
// of its own, ahead of the client, into compact records (times, scalar and vector changes
// with their codes, dump commands); the reading thread replays them through the same
// value-section steps and callbacks as the sequential grammar, in the same order.
//
// Worker threads (the rule for every thread in this system):
// - A worker belongs to one object and lives no longer than it. This one belongs to one
//   reading of a file's value section (vcdrReadValuesThreaded): started when the section
//   begins, joined on every path that leaves the call (end of input, a callback that stops
//   the reading, an exception).
// - One long-lived worker with a small bounded hand-off: eight batches of records.
// - The worker touches only what is handed to it: the stream (descriptor or gzip stream)
//   lent by the open file, the bytes it had read ahead, its own buffer and the batches,
//   and pure functions: std::from_chars for plain real texts and the client's code
//   resolver and value preparer (vcdrSetCodeResolver: a lookup in tables that stay
//   unchanged while the section is read, and a conversion of the value text). It prints nothing, reports no error, calls no callback and touches
//   no process-wide state; it allocates nothing (buffers are made before it starts).
// - It takes only the plain forms of the value section: anything else (an extended-VCD
//   port value, a command other than the dump commands, $end and $comment, a line the
//   grammar does not understand, an over-long token, 0xFF bytes, the end of the input or
//   a read error) stops it before that item, and the file is given back with the bytes
//   from there on, so that the sequential grammar reads them and reports whatever it
//   reports, with the same texts, codes, lines and order.
// - Traces, extended VCDs, lower-casing and small inputs keep the sequential code; the
//   switch vcdrSetReadThread (or VCDR_READ_THREAD) turns the thread off or always on.
#include "vcd/vcdr_input.h"

#include "base/scope_guard.h"
#include "platform/env.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- the switch ----

int s_mode = -1;  // -1: read VCDR_READ_THREAD on first use

// Inputs smaller than this (when their size is known) are read sequentially.
constexpr long long kMinThreadedBytes = 1 << 20;

int threadMode()
{
    if (s_mode < 0) {
        const char* e = plat_env_get("VCDR_READ_THREAD");
        s_mode = 1;
        if (e && (std::strcmp(e, "0") == 0 || std::strcmp(e, "2") == 0))
            s_mode = e[0] - '0';
    }
    return s_mode;
}

// ---- records and batches ----

enum RecordKind : uint8_t { kTime, kScalar, kVector, kCommand };

struct Record {
    union {
        int64_t time;  // kTime
        double real;   // kVector with realRead
    };
    intptr_t slot;      // kScalar, kVector: the client's resolver answer + 1, or 0; others 0
    uint32_t prepared;  // kVector: text offset of the preparer's bytes
    uint32_t preparedLength;
    uint32_t value;  // kScalar: the upper-cased character; kVector: text offset; kCommand: token
    uint32_t code;   // kScalar, kVector: text offset of the code
    uint32_t codeLength;
    uint32_t valueLength;
    int32_t line;  // the line the sequential grammar is on when it hands the item on
    RecordKind kind;
    bool realRead;
};

// The value of the eight decimal digits loaded (little-endian) into x, the first the most
// significant.
inline uint64_t eightDigitsOf(uint64_t x)
{
    x -= 0x3030303030303030ull;
    x = x * 10 + (x >> 8);  // pairs of digits
    x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<uint32_t>(x);
}

// The value of eight decimal digits at p (the first the most significant) when all eight
// are digits.
inline bool eightDigits(const char* p, uint64_t* value)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if (((x & 0xF0F0F0F0F0F0F0F0ull) | (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
        0x3333333333333333ull)
        return false;
    *value = eightDigitsOf(x);
    return true;
}

// Flags in the bytes of x that are no decimal digit (a bit set in each such byte).
inline uint64_t nonDigits(uint64_t x)
{
    const uint64_t y = x ^ 0x3030303030303030ull;  // a digit's byte becomes 0 to 9
    return (y & 0xF0F0F0F0F0F0F0F0ull) |
           (((y & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull);
}

// The count of decimal digits at the start of p[0, n) for n of at most 24; p may be read
// up to 8 bytes past p + n.
inline size_t digitRun(const char* p, size_t n)
{
    for (size_t at = 0; at < n; at += 8) {
        uint64_t x;
        std::memcpy(&x, p + at, sizeof x);
        if (const uint64_t f = nonDigits(x); f != 0)
            return std::min(n, at + static_cast<size_t>(std::countr_zero(f)) / 8);
    }
    return n;
}

// The value of the n decimal digits at p (n of at most 19; p may be read up to 8 bytes
// past p + n; a little-endian processor): the leading n % 8 of them from one load padded
// with zeros in front, then eight at a time.
inline uint64_t digitsValue(const char* p, size_t n)
{
    uint64_t v = 0;
    uint64_t x;
    if (const size_t head = n % 8; head != 0) {
        std::memcpy(&x, p, sizeof x);
        v = eightDigitsOf((x << (8 * (8 - head))) | (0x3030303030303030ull >> (8 * head)));
        p += head;
        n -= head;
    }
    for (; n > 0; p += 8, n -= 8) {
        std::memcpy(&x, p, sizeof x);
        v = v * 100000000 + eightDigitsOf(x);
    }
    return v;
}

#if defined(__SSE2__)
__m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(char* d, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x); }

// Flags for the bytes of x that are no decimal digit.
unsigned nonDigits16(__m128i x)
{
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    return ~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFFu;
}

// Flags for the bytes of x that are no printable ASCII character (at most ' ', or 0x80
// and above): every byte that ends a word is among them.
unsigned unprintable(__m128i x)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(' ' + 1), x)));
}
#endif

// The number of a real value text ("r" dropped) when std::from_chars takes all of it as
// a plain decimal; the client reads any other text itself. The text may be read up to
// 16 bytes past its end (the tokeniser's buffer has that slack).
bool plainReal(const char* text, size_t len, double* value)
{
    const char* end = text + len;
    // Digits, a point and digits, whose digits make an integer of at most 2^53 with at
    // most 22 of them after the point: that integer and the power of ten are exact
    // doubles, so their quotient is the correctly rounded value std::from_chars gives.
    if constexpr (std::endian::native == std::endian::little) {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        static constexpr uint64_t kPow10u[] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
        const char* p = text;
        const bool neg = p < end && *p == '-';
        if (neg)
            ++p;
        const auto n = static_cast<size_t>(end - p);
        // At most 19 digits and the point.
        if (n > 0 && n <= 20) {
#if defined(__SSE2__)
            // The text's non-digits, sixteen bytes at a time.
            uint32_t other = nonDigits16(load16(p));
            if (n > 16)
                other |= nonDigits16(load16(p + 16)) << 16;
            other &= (uint32_t{1} << n) - 1;
            const size_t whole = other == 0 ? n : static_cast<size_t>(std::countr_zero(other));
            const size_t frac = other == 0 ? 0 : n - whole - 1;
            const bool plain =
                whole > 0 && (other == 0 || (p[whole] == '.' && (other & (other - 1)) == 0 && frac > 0));
#else
            const size_t whole = digitRun(p, n);
            size_t frac = 0;
            bool plain = whole > 0 && whole == n;
            if (whole > 0 && whole + 1 < n && p[whole] == '.') {
                frac = n - whole - 1;
                plain = digitRun(p + whole + 1, frac) == frac;
            }
#endif
            if (plain && whole + frac <= 19) {
                uint64_t m = digitsValue(p, whole);
                if (frac > 0)
                    m = m * kPow10u[frac] + digitsValue(p + whole + 1, frac);
                if (m <= (uint64_t{1} << 53)) {
                    const double v = static_cast<double>(m) / kPow10[frac];
                    *value = neg ? -v : v;
                    return true;
                }
            }
        }
    }
    const char* digits = len > 0 && text[0] == '-' ? text + 1 : text;
    if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        const auto r = std::from_chars(text, end, *value);
        return r.ec == std::errc() && r.ptr == end;
    }
    return false;
}

// Bytes past the end of the tokeniser's buffer that loads of eight or sixteen bytes may
// read (never used): short texts are copied, and real digits read, a word at a time.
constexpr size_t kReadSlack = 32;

constexpr size_t kBatchRecords = 8192;
constexpr size_t kBatchText = 256 * 1024;
// Room for one more item past kBatchText: a vector value and its code, and what the
// client's preparer makes of them.
constexpr size_t kPrepareRoom = 64 * 1024;
constexpr size_t kBatchTextRoom = kBatchText + 2 * (kVcdrTokenMax + 1) + kPrepareRoom + 32;
// Eight batches: enough slack that a pause of the worker (a read, a page fault, another
// process on its core) leaves the reading thread batches to replay; with three it often
// found none ready.
constexpr int kSlots = 8;

// Cache-line aligned: the worker fills one batch while the reading thread replays
// another, and neither should write a line the other reads.
struct alignas(64) Batch {
    // The records made so far: each item is made in place at records[count], and counted
    // once it is whole.
    std::unique_ptr<Record[]> records{new Record[kBatchRecords]};
    size_t count = 0;
    std::unique_ptr<char[]> text{new char[kBatchTextRoom]};
    size_t used = 0;
    bool full() const { return count >= kBatchRecords || used >= kBatchText; }
    void clear()
    {
        count = 0;
        used = 0;
    }
    // Offers the client's preparer the room after the texts (aligned to 8).
    size_t prepare(VcdrValuePreparer preparer, const void* context, intptr_t slot, uint32_t value,
                   uint32_t length, uint32_t* at)
    {
        const size_t start = (used + 7) & ~size_t{7};
        const size_t n =
            preparer(context, slot, text.get() + value, length, text.get() + start, kPrepareRoom);
        if (n == 0 || n > kPrepareRoom)
            return 0;
        *at = static_cast<uint32_t>(start);
        used = start + n;
        return n;
    }
    // s may be read up to 15 bytes past s + n (the tokeniser's buffer has that slack), and
    // the room past the texts takes as many written after the NUL.
    uint32_t put(const unsigned char* s, size_t n)
    {
        const auto at = static_cast<uint32_t>(used);
        char* d = text.get() + used;
        if (n <= 64) {
            // A code or a short value: sixteen bytes at a time, without a call.
            for (size_t k = 0; k < n; k += 16)
                std::memcpy(d + k, s + k, 16);
        } else {
            std::memcpy(d, s, n);
        }
        d[n] = '\0';
        used += n + 1;
        return at;
    }
};

// ---- the tokeniser (worker side) ----

constexpr size_t kReadSize = kVcdrReadSize;
// An item (with the blanks before it) longer than this goes back to the sequential
// grammar: the carry stays small, and no token can reach the token limit unnoticed.
constexpr size_t kItemMax = 4 * (kVcdrTokenMax + 16);

struct CharTables {
    bool white[256] = {};
    bool stop[256] = {};  // ends a word: white space, and 0xFF and NUL (left to the grammar)
    bool odd[256] = {};   // 0xFF and NUL
    CharTables()
    {
        for (int c = 0; c < 256; ++c) {
            white[c] = c == ' ' || (c >= 9 && c <= 13) || c == 160;
            odd[c] = c == 0xFF || c == 0;
            stop[c] = white[c] || odd[c];
        }
    }
};
const CharTables kChars;

// A scalar change's value as its record holds it (upper case), by its letter; 0 for any
// other character.
struct ScalarValues {
    unsigned char value[256] = {};
    ScalarValues()
    {
        for (const char* l = "-01DHLUWXZdhluwxz"; *l; ++l) {
            const auto c = static_cast<unsigned char>(*l);
            value[c] = (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
        }
    }
};
const ScalarValues kScalarValues;
const unsigned char* const kScalarValue = kScalarValues.value;

struct Command {
    const char* word;
    int token;
};
constexpr Command kValueCommands[] = {
    {"$dumpall", TOK_DUMPALL},   {"$dumpoff", TOK_DUMPOFF}, {"$dumpon", TOK_DUMPON},
    {"$dumpvars", TOK_DUMPVARS}, {"$end", TOK_END},
};

enum Step { kDone, kMore, kStop };

class alignas(64) Tokeniser {
public:
    Tokeniser(const VcdrHandover& h, VcdrCodeResolver resolver, const void* resolverContext,
              VcdrValuePreparer preparer, const uint32_t* shortAnswers)
        : stream_(h.stream),
          resolver_(resolver),
          resolverContext_(resolverContext),
          preparer_(preparer),
          shortAnswers_(shortAnswers),
          line_(h.line)
    {
        // Room for the bytes read ahead (they may exceed one read) and for one read after
        // the largest item kept.
        const size_t size = std::max(kReadSize + kItemMax, h.pendingSize + kReadSize);
        buf_.reset(new unsigned char[size + kReadSlack]());
        std::memcpy(buf_.get(), h.pending, h.pendingSize);
        end_ = h.pendingSize;
    }

    // Tokenises items into the batch until it is full (true) or the worker must stop
    // (false: the position is before the first item not taken).
    bool fillBatch(Batch& b)
    {
        while (!b.full()) {
#if defined(__SSE2__)
            plainItems(b);
            if (b.full())
                break;
#endif
            Step s = item(b);
            if (s == kDone)
                continue;
            if (s == kMore && state_ == VCDR_STREAM_OPEN && end_ - pos_ < kItemMax) {
                readMore();
                continue;
            }
            return false;
        }
        return true;
    }

    std::unique_ptr<unsigned char[]>& buffer() { return buf_; }
    size_t pos() const { return pos_; }
    size_t end() const { return end_; }
    int line() const { return line_; }
    int state() const { return state_; }
    int savedErrno() const { return errno_; }

private:
    void readMore()
    {
        if (pos_ > 0) {
            std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        const long n = vcdrStreamRead(stream_, buf_.get() + end_, kReadSize, &errno_);
        if (n > 0)
            end_ += static_cast<size_t>(n);
        else
            state_ = n == 0 ? VCDR_STREAM_ENDED : VCDR_STREAM_FAILED;
    }

    static const unsigned char* skipBlanks(const unsigned char* p, const unsigned char* e, int& line)
    {
        // Most items are apart by one line end, and a change's value and code by one space.
        if (e - p >= 2 && kChars.white[*p] && !kChars.white[p[1]]) {
            line += *p == '\n';
            return p + 1;
        }
        while (p < e && kChars.white[*p]) {
            line += *p == '\n';
            ++p;
        }
        return p;
    }

#if defined(__SSE2__)
    // Flags for the bytes of v that may end a word: every stop byte is at most ' ' or is
    // 160 or 255 (a control byte among them that ends no word is passed over by itself).
    static unsigned stopCandidates(__m128i v)
    {
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v);
        const __m128i hit =
            _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(160))),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF)))));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }
#endif

#if defined(__SSE2__)
    // The bytes from the blank before an item that plainItems reads: the item's words and
    // what it loads past them.
    static constexpr std::ptrdiff_t kPlainWindow = 80;

    // The blanks that may end an item plainItems takes (the next item takes only some of
    // them as its own).
    static bool endsItem(unsigned char c)
    {
        return c == ' ' || static_cast<unsigned>(c - '\t') <= '\r' - '\t';
    }

    // The items of a large dump's usual form in one run, with their state in registers: a
    // change or a plain time after a single line end or space, whose words end in a space
    // or a line end (LF or CR LF) within the bytes one look at 32 or 64 of them classifies (the words'
    // bytes printable ASCII, which none of the grammar's special cases is). The record and
    // the texts are those item() makes. Stops before anything else, and near the end of
    // the bytes, for item() to take.
    void plainItems(Batch& b)
    {
        unsigned char* const buf = buf_.get();
        const unsigned char* p = buf + pos_;
        const unsigned char* const e = buf + end_;
        if (e - p < kPlainWindow)
            return;
        const unsigned char* const last = e - kPlainWindow;
        int line = line_;
        Record* const records = b.records.get();
        size_t count = b.count;
        char* const text = b.text.get();
        size_t used = b.used;
        const VcdrCodeResolver resolver = resolver_;
        const void* const context = resolverContext_;
        const VcdrValuePreparer preparer = preparer_;
        const uint32_t* const answers = shortAnswers_;
        while (p <= last && count < kBatchRecords && used < kBatchText) {
            // The blanks before the item: a line end (LF or CR LF) or a space.
            const unsigned char blank = p[0];
            const unsigned char* v = p + 1;
            if (blank != '\n' && blank != ' ') {
                if (blank != '\r' || *v != '\n')
                    break;
                ++v;
            }
            const unsigned char c = *v;
            Record& r = records[count];
            if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
                // The value, a space and the code, copied as they are: the two NULs put in
                // place of the blanks after them make the texts item() makes.
                const __m128i x0 = load16(v);
                const __m128i x1 = load16(v + 16);
                store16(text + used, x0);
                store16(text + used + 16, x1);
                uint64_t m = unprintable(x0) | unprintable(x1) << 16;
                if ((m & (m - 1)) == 0) {
                    const __m128i x2 = load16(v + 32);
                    const __m128i x3 = load16(v + 48);
                    store16(text + used + 32, x2);
                    store16(text + used + 48, x3);
                    m |= static_cast<uint64_t>(unprintable(x2) | unprintable(x3) << 16) << 32;
                }
                const uint64_t rest = m & (m - 1);
                if (rest == 0)
                    break;
                const auto k1 = static_cast<unsigned>(std::countr_zero(m));
                const auto k2 = static_cast<unsigned>(std::countr_zero(rest));
                if (v[k1] != ' ' || k2 == k1 + 1 || !endsItem(v[k2]))
                    break;
                text[used + k1] = '\0';
                text[used + k2] = '\0';
                line += blank != ' ';
                r = Record{};
                r.kind = kVector;
                r.line = line;
                r.value = static_cast<uint32_t>(used);
                r.valueLength = k1;
                r.code = static_cast<uint32_t>(used + k1 + 1);
                r.codeLength = k2 - k1 - 1;
                used += k2 + 1;
                if (resolver)
                    r.slot = slotOf(resolver, context, answers, text + r.code, r.codeLength);
                if (c == 'r' || c == 'R') {
                    r.realRead = plainReal(reinterpret_cast<const char*>(v) + 1, k1 - 1, &r.real);
                } else if (preparer && r.slot > 0) {
                    const size_t start = (used + 7) & ~size_t{7};
                    const size_t n =
                        preparer(context, r.slot - 1, text + r.value, k1, text + start, kPrepareRoom);
                    if (n != 0 && n <= kPrepareRoom) {
                        r.prepared = static_cast<uint32_t>(start);
                        r.preparedLength = static_cast<uint32_t>(n);
                        used = start + n;
                    }
                }
                p = v + k2;
            } else if (const unsigned char value = kScalarValue[c]; value != 0) {
                const __m128i x = load16(v);
                const unsigned m = unprintable(x);
                if (m == 0)
                    break;
                const auto k = static_cast<unsigned>(std::countr_zero(m));
                if (k == 1 || !endsItem(v[k]))
                    break;
                store16(text + used, load16(v + 1));
                text[used + k - 1] = '\0';
                line += blank != ' ';
                r = Record{};
                r.kind = kScalar;
                r.line = line;
                r.value = value;
                r.code = static_cast<uint32_t>(used);
                r.codeLength = k - 1;
                used += k;
                if (resolver)
                    r.slot = slotOf(resolver, context, answers, text + r.code, r.codeLength);
                p = v + k;
            } else if (c == '#') {
                const unsigned m = nonDigits16(load16(v + 1));
                if (m == 0)
                    break;
                const auto n = static_cast<unsigned>(std::countr_zero(m));
                if (n == 0 || !endsItem(v[1 + n]))
                    break;
                line += blank != ' ';
                r = Record{};
                r.kind = kTime;
                r.line = line;
                r.time = static_cast<int64_t>(digitsValue(reinterpret_cast<const char*>(v) + 1, n));
                p = v + 1 + n;
            } else {
                break;
            }
            ++count;
        }
        b.count = count;
        b.used = used;
        pos_ = static_cast<size_t>(p - buf);
        line_ = line;
    }
#endif

    // The end of word(): p at a stop byte or at e.
    static Step wordEnd(const unsigned char*& p, const unsigned char* e, const unsigned char* s)
    {
        while (p < e && !kChars.stop[*p])
            ++p;
        if (p == e)
            return kMore;
        if (kChars.odd[*p] || p - s >= kVcdrTokenMax)
            return kStop;
        return kDone;
    }

    // A word from p (not white space) up to white space: kMore when the bytes end first,
    // kStop when it meets 0xFF (which ends a token and is dropped) or NUL (which cuts the
    // texts the callbacks see), or reaches the token limit.
    static Step word(const unsigned char*& p, const unsigned char* e)
    {
        const unsigned char* s = p;
#if defined(__SSE2__)
        // Sixteen bytes at a time.
        while (e - p >= 16) {
            const unsigned m = stopCandidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            if (m == 0) {
                p += 16;
                continue;
            }
            p += std::countr_zero(m);
            if (kChars.stop[*p])
                break;
            ++p;
        }
#endif
        return wordEnd(p, e, s);
    }

    // word() that also copies the word to d as it passes over it (d has room for a word
    // below the token limit and 16 bytes more; what lies past the word's end there is
    // left undefined).
    [[gnu::always_inline]] static Step wordCopy(const unsigned char*& p, const unsigned char* e, char* d)
    {
        const unsigned char* s = p;
        size_t copied = 0;
#if defined(__SSE2__)
        while (e - p >= 16 && p - s < static_cast<std::ptrdiff_t>(kVcdrTokenMax)) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (p - s)), v);
            copied = static_cast<size_t>(p - s) + 16;
            const unsigned m = stopCandidates(v);
            if (m == 0) {
                p += 16;
                continue;
            }
            p += std::countr_zero(m);
            if (kChars.stop[*p])
                break;
            ++p;
        }
#endif
        const Step st = wordEnd(p, e, s);
        if (st == kDone && copied < static_cast<size_t>(p - s))
            std::memcpy(d + copied, s + copied, static_cast<size_t>(p - s) - copied);
        return st;
    }

    // word() for a code: most are a few characters, whose end one look at sixteen bytes
    // finds (or, near the end of the bytes, a look at each of the first four).
    [[gnu::always_inline]] static Step code(const unsigned char*& p, const unsigned char* e)
    {
#if defined(__SSE2__)
        if (e - p >= 16) {
            if (const unsigned m = stopCandidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                m != 0) {
                const unsigned char* q = p + std::countr_zero(m);
                if (kChars.stop[*q]) {
                    p = q;
                    return kChars.odd[*q] ? kStop : kDone;
                }
            }
            return word(p, e);
        }
#endif
        for (const unsigned char *q = p, *last = std::min(e, p + 4); q < last; ++q) {
            if (kChars.stop[*q]) {
                p = q;
                return kChars.odd[*q] ? kStop : kDone;
            }
        }
        return word(p, e);
    }

    // Skips words up to "$end", as a comment in the value section is read.
    static Step skipToEnd(const unsigned char*& p, const unsigned char* e, int& line)
    {
        for (;;) {
            p = skipBlanks(p, e, line);
            if (p == e)
                return kMore;
            const unsigned char* s = p;
            if (Step st = word(p, e); st != kDone)
                return st;
            if (p - s == 4 && std::memcmp(s, "$end", 4) == 0)
                return kDone;
        }
    }

    Step item(Batch& b)
    {
        const unsigned char* p = buf_.get() + pos_;
        const unsigned char* const e = buf_.get() + end_;
        int line = line_;
        p = skipBlanks(p, e, line);
        if (p == e)
            return kMore;
        const unsigned char c = *p;
        Record& r = b.records[b.count];
        r = Record{};
        if (c == 'b') {
            // Most items of a wide design's dump.
            if (Step st = vectorChange(b, r, p, e, line, c); st != kDone)
                return st;
            r.line = line;
            ++b.count;
            commit(p, line);
            return kDone;
        }
        switch (c) {
        case '#': {
            p = skipBlanks(p + 1, e, line);
            if (p == e)
                return kMore;
            const unsigned char* s = p;
            // The digits read as they are passed over (eight at a time where eight are
            // digits); a sign, or more digits than surely fit, leave the token to
            // vcdrParseTime.
            uint64_t t = 0;
            uint64_t eight;
            for (; e - p >= 8 && p - s < 16 && eightDigits(reinterpret_cast<const char*>(p), &eight); p += 8)
                t = t * 100000000 + eight;
            for (; p < e && static_cast<unsigned>(*p - '0') <= 9; ++p)
                t = t * 10 + static_cast<unsigned>(*p - '0');
            const unsigned char* digitsEnd = p;
            while (p < e && ((*p >= '0' && *p <= '9') || *p == '-'))
                ++p;
            if (p == e)
                return kMore;
            if (kChars.odd[*p] || p - s >= kVcdrTokenMax)
                return kStop;
            r.kind = kTime;
            r.time = p == digitsEnd && p > s && p - s <= 18
                         ? static_cast<int64_t>(t)
                         : vcdrParseTime(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(p));
            break;
        }
        case '$': {
            const unsigned char* s = p;
            if (Step st = word(p, e); st != kDone)
                return st;
            const auto n = static_cast<size_t>(p - s);
            int tok = 0;
            for (const Command& cmd : kValueCommands)
                if (std::strlen(cmd.word) == n && std::memcmp(cmd.word, s, n) == 0)
                    tok = cmd.token;
            if (tok == 0) {
                const bool comment = n == 8 && std::memcmp(s, "$comment", 8) == 0;
                const bool attr = (n == 10 && std::memcmp(s, "$attrbegin", 10) == 0) ||
                                  (n == 8 && std::memcmp(s, "$attrend", 8) == 0);
                if (!comment && !attr)
                    return kStop;
                if (Step st = skipToEnd(p, e, line); st != kDone)
                    return st;
                if (attr) {
                    commit(p, line);
                    return kDone;  // skipped without an event
                }
                tok = TOK_COMMENT;
            }
            r.kind = kCommand;
            r.value = static_cast<uint32_t>(tok);
            break;
        }
        case '-':
        case '0':
        case '1':
        case 'D':
        case 'H':
        case 'L':
        case 'U':
        case 'W':
        case 'X':
        case 'Z':
        case 'd':
        case 'h':
        case 'l':
        case 'u':
        case 'w':
        case 'x':
        case 'z': {
            p = skipBlanks(p + 1, e, line);
            if (p == e)
                return kMore;
            const unsigned char* s = p;
            if (Step st = code(p, e); st != kDone)
                return st;
            r.kind = kScalar;
            r.value = (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
            r.code = b.put(s, static_cast<size_t>(p - s));
            r.codeLength = static_cast<uint32_t>(p - s);
            if (resolver_)
                r.slot =
                    slotOf(resolver_, resolverContext_, shortAnswers_, b.text.get() + r.code, r.codeLength);
            break;
        }
        case 'B':
        case 'R':
        case 'b':
        case 'r':
            if (Step st = vectorChange(b, r, p, e, line, c); st != kDone)
                return st;
            break;
        default: return kStop;
        }
        r.line = line;
        ++b.count;
        commit(p, line);
        return kDone;
    }

    // A vector change from its letter at p: the value copied into the batch's text as it
    // is scanned, then the code; the batch's text grows only once the item is whole.
    [[gnu::always_inline]] Step vectorChange(Batch& b, Record& r, const unsigned char*& p,
                                             const unsigned char* e, int& line, unsigned char c)
    {
        const unsigned char* v = p;
        char* const valueText = b.text.get() + b.used;
        const unsigned char* s = nullptr;  // the code, once the fast steps found the value's end
        const unsigned char* valueEnd = nullptr;
#if defined(__SSE2__)
        // The value sixteen bytes at a time as wordCopy takes it, and the code from the
        // flags of the value's last sixteen bytes where it ends among them (most codes are
        // a few characters after one blank). Anything else (a control byte, the end of
        // the bytes near, a long code) takes the general steps from where this stopped.
        // The sixteen bytes at each offset up to lastLoad are there, below the token limit.
        const std::ptrdiff_t lastLoad = std::min<std::ptrdiff_t>(e - v - 16, kVcdrTokenMax - 1);
        for (std::ptrdiff_t o = 0; o <= lastLoad; o += 16) {
            const unsigned char* const q = v + o;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(valueText + o), x);
            const unsigned m = stopCandidates(x);
            if (m == 0)
                continue;
            const int k = std::countr_zero(m);
            const unsigned char* end = q + k;
            if (!kChars.stop[*end])
                break;
            if (kChars.odd[*end] || end - v >= static_cast<std::ptrdiff_t>(kVcdrTokenMax))
                return kStop;
            valueEnd = end;
            p = skipBlanks(end, e, line);
            if (p == e)
                return kMore;
            s = p;
            // The flags from the code's first byte on (none when it starts past them).
            const auto at = static_cast<unsigned>(p - q);
            const unsigned rest = at < 16 ? m >> at : 0;
            if (rest != 0 && kChars.stop[p[std::countr_zero(rest)]]) {
                p += std::countr_zero(rest);
                if (kChars.odd[*p])
                    return kStop;
            } else if (Step st = code(p, e); st != kDone) {
                return st;
            }
            break;
        }
#endif
        size_t valueLength;
        if (s) {
            valueLength = static_cast<size_t>(valueEnd - v);
        } else {
            p = v;
            if (Step st = wordCopy(p, e, valueText); st != kDone)
                return st;
            valueLength = static_cast<size_t>(p - v);
            p = skipBlanks(p, e, line);
            if (p == e)
                return kMore;
            s = p;
            if (Step st = code(p, e); st != kDone)
                return st;
        }
        valueText[valueLength] = '\0';
        r.kind = kVector;
        r.value = static_cast<uint32_t>(b.used);
        r.valueLength = static_cast<uint32_t>(valueLength);
        b.used += valueLength + 1;
        r.code = b.put(s, static_cast<size_t>(p - s));
        r.codeLength = static_cast<uint32_t>(p - s);
        if (resolver_)
            r.slot = slotOf(resolver_, resolverContext_, shortAnswers_, b.text.get() + r.code, r.codeLength);
        if (c == 'r' || c == 'R')
            r.realRead = plainReal(reinterpret_cast<const char*>(v) + 1, r.valueLength - 1, &r.real);
        else if (preparer_ && r.slot > 0)
            r.preparedLength = static_cast<uint32_t>(
                b.prepare(preparer_, resolverContext_, r.slot - 1, r.value, r.valueLength, &r.prepared));
        return kDone;
    }

    // A change's slot: the resolver's answer + 1, from the short answers where the code
    // has a place among them.
    [[gnu::always_inline]] static intptr_t slotOf(VcdrCodeResolver resolver, const void* context,
                                                  const uint32_t* answers, const char* code, uint32_t length)
    {
        if (answers)
            if (const int at = vcdrShortCodeSlot(code, length); at >= 0)
                return static_cast<intptr_t>(answers[at]) + 1;
        return resolver(context, code, length) + 1;
    }

    void commit(const unsigned char* p, int line)
    {
        pos_ = static_cast<size_t>(p - buf_.get());
        line_ = line;
    }

    VcdrStream stream_;
    VcdrCodeResolver resolver_;
    const void* resolverContext_;
    VcdrValuePreparer preparer_;
    const uint32_t* shortAnswers_;
    std::unique_ptr<unsigned char[]> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    int line_;
    int state_ = VCDR_STREAM_OPEN;
    int errno_ = 0;
};

// ---- the hand-off ----

struct alignas(64) Ring {
    std::mutex mutex;
    std::condition_variable changed;
    Batch slots[kSlots];
    unsigned produced = 0;  // batches published
    unsigned consumed = 0;  // batches released
    bool stop = false;      // the reading thread wants no more
    bool finished = false;  // the worker published its last batch

    // Worker: the next free batch, or nullptr once stopped.
    Batch* acquire()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || produced - consumed < kSlots; });
        if (stop)
            return nullptr;
        Batch* b = &slots[produced % kSlots];
        b->clear();
        return b;
    }
    void publish(bool last)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++produced;
            finished = last;
        }
        changed.notify_all();
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }
    // Reading thread: the next published batch, or nullptr when there is none to come.
    Batch* next()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return produced != consumed || finished; });
        if (produced == consumed)
            return nullptr;
        return &slots[consumed % kSlots];
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++consumed;
        }
        changed.notify_all();
    }
    void requestStop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }
};

void workerMain(Ring& ring, Tokeniser& tok)
{
    for (;;) {
        Batch* b = ring.acquire();
        if (!b) {
            ring.finish();
            return;
        }
        const bool more = tok.fillBatch(*b);
        ring.publish(!more);
        if (!more)
            return;
    }
}

// vcdrDispatch's answer for a callback result.
int dispatchResult(int r, int token)
{
    if (r == 0 || r == 1)
        return token;
    if (r == 3)
        return VCDR_TOK_STOP;
    return TOK_ERROR;
}

// The client's direct calls while they stand in for the callback, else NULL.
inline const VcdrValueHandlers* directCalls()
{
    const VcdrValueHandlers* h = g_vcdrDirectCalls;
    return h && !(vcdrTraceLevel() & VCDR_TR_CALLS) ? h : nullptr;
}

// Replays one record; returns what the sequential grammar would have returned.
// h: directCalls() as the record's turn came.
int replay(const char* text, const Record& r, const VcdrValueHandlers* h)
{
    vcdrSetCurrentLine(r.line);
    if (r.kind != kCommand) {
        if (h) {
            // The client's direct calls: the same steps as the callback's, without the
            // callback data and the dispatch between (vcdrValueTime's error check kept).
            switch (r.kind) {
            case kTime:
                if (vcdrGetErrorCode() != 0)
                    return TOK_TIME;
                return dispatchResult(h->time(r.time), TOK_TIME);
            case kScalar:
                return dispatchResult(h->scalar(text + r.code, static_cast<int>(r.value),
                                                static_cast<intptr_t>(r.codeLength), r.slot),
                                      TOK_IDENT);
            default:
                return dispatchResult(
                    h->vector(text + r.code, text + r.value, static_cast<intptr_t>(r.codeLength),
                              static_cast<intptr_t>(r.valueLength), r.slot, r.realRead ? &r.real : nullptr,
                              r.preparedLength ? text + r.prepared : nullptr),
                    TOK_IDENT);
            }
        }
    }
    switch (r.kind) {
    case kTime: return vcdrValueTime(r.time);
    case kScalar: {
        VcdrCbData data{};
        data.scalar.code = text + r.code;
        data.scalar.value = static_cast<intptr_t>(r.value);
        data.scalar.codeLength = static_cast<intptr_t>(r.codeLength);
        data.scalar.slot = r.slot;
        return vcdrValueChange(VCDR_CB_SCALAR, &data);
    }
    case kVector: {
        VcdrCbData data{};
        data.vector.code = text + r.code;
        data.vector.value = text + r.value;
        data.vector.codeLength = static_cast<intptr_t>(r.codeLength);
        data.vector.valueLength = static_cast<intptr_t>(r.valueLength);
        data.vector.slot = r.slot;
        data.vector.readAhead = (r.realRead ? 1 : 0) | static_cast<intptr_t>(r.preparedLength) << 8;
        data.vector.real = r.realRead ? r.real : 0.0;
        data.vector.prepared = r.preparedLength ? text + r.prepared : nullptr;
        return vcdrValueChange(VCDR_CB_VECTOR, &data);
    }
    case kCommand: return vcdrValueCommand(static_cast<int>(r.value));
    }
    return TOK_ERROR;
}

}  // namespace

void vcdrSetReadThread(int mode) { s_mode = (mode >= 0 && mode <= 2) ? mode : -1; }

int vcdrGetReadThread() { return threadMode(); }

void vcdrReadThreadReset() { s_mode = -1; }

bool vcdrReadValuesThreaded(bool noCase)
{
    const int mode = threadMode();
    if (mode == 0 || noCase || vcdrTraceLevel() != 0 || vcdrTraceErrors() || !vcdrValuePhaseReady())
        return true;
    VcdrHandover h;
    if (!vcdrInputLend(&h))
        return true;
    if (mode == 1 && h.bytesLeft >= 0 && h.bytesLeft < kMinThreadedBytes) {
        std::unique_ptr<unsigned char[]> carry(new unsigned char[h.pendingSize + 1]);
        std::memcpy(carry.get(), h.pending, h.pendingSize);
        vcdrInputGiveBack(std::move(carry), 0, h.pendingSize, h.line, VCDR_STREAM_OPEN, 0);
        return true;
    }

    auto ring = std::make_unique<Ring>();
    const void* resolverContext = nullptr;
    VcdrValuePreparer preparer = nullptr;
    const uint32_t* shortAnswers = nullptr;
    const VcdrCodeResolver resolver = vcdrGetCodeResolver(&resolverContext, &preparer, &shortAnswers);
    auto tok = std::make_unique<Tokeniser>(h, resolver, resolverContext, preparer, shortAnswers);
    // From here the file is given back on every way out: with what the worker left unread
    // and the line it reached, or, once a callback ended the section, the last record's line.
    bool ended = false;
    int lastLine = h.line;
    ScopeGuard giveBack([&] {
        const size_t pos = tok->pos();
        const size_t end = tok->end();
        vcdrInputGiveBack(std::move(tok->buffer()), pos, end, ended ? lastLine : tok->line(), tok->state(),
                          tok->savedErrno());
    });
    std::thread worker;
    try {
        worker = std::thread(workerMain, std::ref(*ring), std::ref(*tok));
    } catch (const std::system_error&) {
        return true;  // no thread to be had: the sequential grammar reads it all
    }
    // Stops and joins the worker on every way out of the reading.
    ScopeGuard stopWorker([&] {
        if (worker.joinable()) {
            ring->requestStop();
            worker.join();
        }
    });
    while (!ended) {
        Batch* b = ring->next();
        if (!b)
            break;
        const char* const text = b->text.get();
        for (const Record *at = b->records.get(), *end = at + b->count; at != end; ++at) {
            const Record& r = *at;
            // The client's hint for the changes a few records on, beside its direct calls
            // (records that are no changes are made with slot 0).
            // A callback may change the handlers or the trace, so they are read for each
            // record; the hint changes nothing, so one reading serves it and the record.
            const VcdrValueHandlers* const h = directCalls();
            if (h && h->ahead) {
                const std::ptrdiff_t left = end - at;
                h->ahead(left > 4 ? at[4].slot : 0, left > 2 ? at[2].slot : 0);
            }
            lastLine = r.line;
            const int res = replay(text, r, h);
            // A callback that closed the file (vcdrResetState, say) ends the section as
            // the end of input would.
            if (res == VCDR_TOK_STOP || res == TOK_ERROR || !vcdrInputLent()) {
                ended = true;
                break;
            }
        }
        ring->release();
    }
    ring->requestStop();
    worker.join();
    return !ended;
}

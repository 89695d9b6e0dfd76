// dovlet: prints a ZVX waveform log file as text through the public reader calls: the
// library and file versions, the top context and resolution, every object of the design
// hierarchy, then the values of every signal, one line each: the value in force when
// the read starts and a signal's first value when it gets one later, then every change.
//
//   dovlet <ZVX-file>
//
// Worker threads (the rule for every thread in this system): two, each with a bounded
// hand-off, both only while standard output is not a terminal.
// - The writer belongs to the change lines' output buffer (LineBuffer): started when the
//   first full buffer is written, joined when the dump ends, on every failure path
//   (dovletFail) and when the buffer is destroyed (an exit from inside the library).
//   Four buffers; one fills while the writer writes the others, in order, to standard
//   output. It touches only the buffer handed to it and the descriptor: it calls write(2)
//   and nothing else, prints nothing, reports nothing and allocates nothing. The first
//   failed write's errno is kept in the hand-off and no buffer after a failed one is
//   written; the reading thread reports it at the end of the dump, with the text and
//   exit code of the sequential code. Everything stdio holds is flushed by the reading
//   thread while the writer is idle, so the bytes come out in the sequential order.
//   DOVLET_WRITE_THREAD=0 keeps the sequential writes; a dump under one buffer never
//   starts the writer.
// - The formatter belongs to the change records (ChangeQueue): started when the first
//   chunk of records is full, joined before the lines are finished (the end of the dump,
//   dovletFail) and when the queue is destroyed. The reading thread copies each change's
//   value bytes (or its general text) into chunks, at the point where the sequential
//   code reads them; the formatter turns the chunks, in order, into the same lines in the
//   output buffer, which it owns until it is joined. It reads only the chunks and the
//   watched records (fixed before the read), calls no library function that keeps state,
//   never touches stdio and reports nothing. Standard output's stdio bytes are flushed
//   before the read; should anything reach stdio during the read (a library message),
//   the formatter is drained and the sequential formatting takes over before the next
//   time's lines, so such bytes land where the sequential code puts them.
//   DOVLET_FORMAT_THREAD=0, or sequential writes, keep the lines made on the reading
//   thread.
#include <stdio_ext.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/help_words.h"
#include "base/strformat.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "msg/msg_format.h"
#include "platform/env.h"
#include "platform/fd_io.h"
#include "platform/signals.h"
#include "types/tool_utils.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// Kinds the hierarchy walk lists, and the kinds whose values are dumped.
constexpr uint32_t kWalkLow = 0xffff9ffe;
constexpr uint32_t kWalkHigh = 0x722dfff7;
constexpr uint32_t kWatchLow = 0xffe01100;
constexpr uint32_t kWatchHigh = 0x1000c0b6;
constexpr int kKindAttr = 17;
constexpr int kWidthAttr = 13;
constexpr int kPathAttr = 1;
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxValue = 9999;

// A watched signal's line data: the text form of its value (or its value handle when the
// text takes the general path) and the "\t" path "\t" field (the path cut to kMaxPath),
// the field right after the record. The records lie one after another in the order of
// the signals and are kept small: a change reads nothing else of the signal but its value.
struct Watched {
    const void* source;  // the value bytes of a direct form, else the ZvxValueId
    uint32_t width;      // the direct form's digits
    uint16_t fieldLength;
    ZvxDirectKind kind;  // ZVX_DIRECT_NONE: the general text of the handle
    const char* field() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(Watched) == 16 && alignof(Watched) == 8);
static_assert(kMaxPath + 2 <= UINT16_MAX);
// Bytes after the last record, for the over-long copies in putField().
constexpr size_t kFieldSlack = 32;

size_t recordSize(size_t fieldLength) { return (sizeof(Watched) + fieldLength + 7) & ~size_t{7}; }

ZvxPackId* g_pack = nullptr;

// Writes n bytes to the descriptor; 0, or the errno of the failed write (EIO for a write
// that stored nothing).
int writeAll(int fd, const char* bytes, size_t n) { return plat_write_all(fd, bytes, n) == 0 ? 0 : errno; }

// The change lines go through a buffer of their own: a dump has millions of them, and a
// copy into memory is much cheaper than a locked stdio call per line. A full buffer goes
// straight to the descriptor (after what stdio holds), not through a second copy in
// stdio's buffer, and on a worker thread while the next one fills (the kernel's copy of
// a large dump into a file takes a good part of the time of making it); the first
// failure is kept for the end of the run.
class LineBuffer {
public:
    ~LineBuffer() { stopWorker(); }

    // Whether full buffers may be written on the worker thread.
    void setThreaded(bool on) { threaded_ = on; }
    bool threaded() const { return threaded_; }
    // Whether a full buffer's flush writes what stdio holds first (off while the lines
    // are made on the formatter, which must not touch stdio).
    void setStdioFirst(bool on) { stdioFirst_ = on; }

    // Room for n more bytes, written at the returned place and kept by commit().
    char* reserve(size_t n)
    {
        if (used_ + n > kSize)
            flush();
        return buf_ + used_;
    }
    void commit(size_t n) { used_ += n; }
    void put(const char* bytes, size_t n)
    {
        if (used_ + n > kSize) {
            flush();
            if (n > kSize) {
                waitIdle();
                writeOut(bytes, n);
                return;
            }
        }
        std::memcpy(buf_ + used_, bytes, n);
        used_ += n;
    }
    void put(char c)
    {
        if (used_ == kSize)
            flush();
        buf_[used_++] = c;
    }
    void flush()
    {
        if (used_ == 0)
            return;
        if (!threaded_) {
            writeOut(buf_, used_);
            used_ = 0;
            return;
        }
        if (stdioFirst_)
            flushStdio();
        if (!worker_.joinable())
            worker_ = std::thread([this] { work(); });
        std::unique_lock<std::mutex> lock(mutex_);
        lengths_[fill_] = used_;
        ++queued_;
        cv_.notify_all();
        fill_ = (fill_ + 1) % kBuffers;
        cv_.wait(lock, [this] { return queued_ < kBuffers; });
        buf_ = buffers_[fill_];
        used_ = 0;
    }
    // What stdio holds, written while the worker is idle (before the next buffer).
    void flushStdio()
    {
        if (__fpending(stdout) > 0) {
            waitIdle();
            if (std::fflush(stdout) != 0)
                keepFailure(errno ? errno : EIO);
        }
    }
    // Writes what is left and waits for the worker to end.
    void finish()
    {
        flush();
        stopWorker();
    }
    // The errno of the first failed write, 0 while every write succeeded (complete after
    // finish()).
    int failure()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    static constexpr size_t kSize = size_t{1} << 20;
    static constexpr int kBuffers = 4;

    void keepFailure(int error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_)
            failure_ = error;
    }
    // The sequential write: nothing after a failure, stdio's bytes first.
    void writeOut(const char* bytes, size_t n)
    {
        if (failure())
            return;
        if (std::fflush(stdout) != 0) {
            keepFailure(errno ? errno : EIO);
            return;
        }
        if (const int error = writeAll(PLAT_STDOUT_FD, bytes, n))
            keepFailure(error);
    }
    // Waits until the worker has written every buffer given to it.
    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return queued_ == 0; });
    }
    void stopWorker()
    {
        if (!worker_.joinable())
            return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return queued_ == 0; });
            stop_ = true;
            cv_.notify_all();
        }
        worker_.join();
    }
    // The worker: the given buffers in order, none after a failure.
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return queued_ > 0 || stop_; });
            if (queued_ == 0)
                return;
            const char* bytes = buffers_[first_];
            const size_t n = lengths_[first_];
            const bool failed = failure_ != 0;
            lock.unlock();
            const int error = failed ? 0 : writeAll(PLAT_STDOUT_FD, bytes, n);
            lock.lock();
            if (error && !failure_)
                failure_ = error;
            first_ = (first_ + 1) % kBuffers;
            --queued_;
            cv_.notify_all();
        }
    }

    // The buffers: the reading thread fills buffers_[fill_]; the worker writes the
    // queued_ buffers from first_ on, in order.
    char buffers_[kBuffers][kSize];
    char* buf_ = buffers_[0];
    size_t used_ = 0;
    int fill_ = 0;
    bool threaded_ = false;
    bool stdioFirst_ = true;
    // The hand-off, under mutex_: the lengths of the queued buffers, the first failure
    // and the end.
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t lengths_[kBuffers] = {};
    int first_ = 0;
    int queued_ = 0;
    int failure_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

LineBuffer g_out;
// The text of the time being printed.
char g_timeText[24];
size_t g_timeLen = 0;

std::string pathOf(ZvxObj* sym)
{
    const char* p = zvxSymbolStringAttribute(sym, kPathAttr);
    return p ? p : "";
}

// Depth first from the top context, in the iterators' order; an explicit stack, so that
// a deep hierarchy cannot exhaust the call stack.
void dovletListObjects(ZvxObj* top, std::vector<ZvxObj*>& list)
{
    struct Level {
        ZvxIterator* it;
        int parentKind;
    };
    std::vector<Level> stack;
    if (ZvxIterator* it = zvxSymChildren64(top, kWalkLow, kWalkHigh))
        stack.push_back({it, zvxSymbolIntAttribute(top, kKindAttr)});
    while (!stack.empty()) {
        Level& level = stack.back();
        ZvxObj* child = zvxIterate(level.it);
        if (!child) {
            zvxIteratorDestroy(level.it);
            stack.pop_back();
            continue;
        }
        const int kind = zvxSymbolIntAttribute(child, kKindAttr);
        if ((kind == 504 || kind == 506) && level.parentKind == 66)
            continue;
        list.push_back(child);
        const std::string path = pathOf(child);
        if (kind == 62) {
            std::printf("Obj = %s\n", path.c_str());
            continue;
        }
        const int width = zvxSymbolIntAttribute(child, kWidthAttr);
        if (width > 0)
            std::printf("Obj = %s\t\t SubElemCnt = %d\n", path.c_str(), width);
        else
            std::printf("Obj = %s\n", path.c_str());
        if (ZvxIterator* it = zvxSymChildren64(child, kWalkLow, kWalkHigh))
            stack.push_back({it, kind});
    }
}

// Copies a short field in 16-byte pieces: both sides have room past its end (the field
// store and the line being built), so the last piece may run over.
inline char* putField(char* p, const char* field, size_t n)
{
    for (size_t i = 0; i < n; i += 16)
        std::memcpy(p + i, field + i, 16);
    return p + n;
}

// The text of a strength byte and its line end, made once from the direct text itself.
struct StrengthLine {
    char text[8];
    size_t length;
};
StrengthLine g_strengthLines[256];

void makeStrengthLines(const ZvxDirectText& form)
{
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        char text[64];
        const size_t n = zvxDirectTextWrite(ZvxDirectText{form.kind, form.width, &byte}, text);
        std::memset(g_strengthLines[b].text, 0, sizeof g_strengthLines[b].text);
        std::memcpy(g_strengthLines[b].text, text, n);
        g_strengthLines[b].text[n] = '\n';
        g_strengthLines[b].length = n + 1;
    }
}

// Writes one change line of a watched signal with a direct text form at the time of
// g_timeText, its value read from the given bytes (laid out as the value buffer's).
inline void writeDirectLine(const Watched* w, const unsigned char* value)
{
    // The value written in place, right after the time and the field (the field's last
    // 16-byte piece may run over; a direct text takes at most 32 bytes or its digits).
    char* line = g_out.reserve(sizeof g_timeText + w->fieldLength + 16 + (w->width > 32 ? w->width : 32) + 1);
    std::memcpy(line, g_timeText, sizeof g_timeText);
    char* p = putField(line + g_timeLen, w->field(), w->fieldLength);
    if (w->kind == ZVX_DIRECT_STRENGTH) {
        const StrengthLine& s = g_strengthLines[*value];
        std::memcpy(p, s.text, sizeof s.text);
        p += s.length;
    } else {
        p += zvxDirectTextWrite(ZvxDirectText{w->kind, w->width, value}, p);
        *p++ = '\n';
    }
    g_out.commit(static_cast<size_t>(p - line));
}

// Writes one change line of a watched signal whose text takes the general path (n bytes,
// already cut to kMaxValue).
inline void writeTextLine(const Watched* w, const char* text, size_t n)
{
    g_out.put(g_timeText, g_timeLen);
    g_out.put(w->field(), w->fieldLength);
    if (n > 0)
        g_out.put(text, n);
    g_out.put('\n');
}

// Writes one change line of a watched signal at the time of g_timeText.
inline void writeLine(const Watched* w)
{
    if (w->kind != ZVX_DIRECT_NONE) {
        writeDirectLine(w, static_cast<const unsigned char*>(w->source));
        return;
    }
    const char* text = zvxValueToString(static_cast<ZvxValueId*>(const_cast<void*>(w->source)), 0, 0);
    writeTextLine(w, text, text ? strnlen(text, kMaxValue) : 0);
}

void setTimeText(int64_t time)
{
    g_timeLen =
        static_cast<size_t>(std::to_chars(g_timeText, g_timeText + sizeof g_timeText, time).ptr - g_timeText);
}

// The bytes of a direct form's value buffer that its text is made from: a net's byte per
// bit, a vector's 32-bit words (value and unknown word pairs for four states), a real.
size_t directBytes(ZvxDirectKind kind, uint32_t width)
{
    const size_t words = (size_t{width} + 31) / 32;
    switch (kind) {
    case ZVX_DIRECT_STRENGTH: return 1;
    case ZVX_DIRECT_NET_DIGITS:
    case ZVX_DIRECT_SIGNED_NET: return width;
    case ZVX_DIRECT_VECTOR4:
    case ZVX_DIRECT_SIGNED4: return 8 * words;
    case ZVX_DIRECT_VECTOR2:
    case ZVX_DIRECT_SIGNED2: return 4 * words;
    case ZVX_DIRECT_DOUBLE: return 8;
    case ZVX_DIRECT_FLOAT: return 4;
    default: return 0;
    }
}

// The watched records' store: a change record names its signal by the record's place in
// it, in 8-byte words.
const uint64_t* g_storeBase = nullptr;

// A change record is one word: the record's place (low half) and, for a strength byte, the
// byte itself, for another direct form the words of its value bytes, or for a general
// text its length (high half); a direct form's value bytes or a general text follow in
// whole words. kTimeMark in the low half: the next word is the
// time of the changes after it.
constexpr uint32_t kTimeMark = 0xffffffffu;

// Turns a chunk of change records into their lines, in order.
void formatChunk(const uint64_t* p, const uint64_t* end)
{
    while (p < end) {
        const auto place = static_cast<uint32_t>(*p);
        const auto high = static_cast<uint32_t>(*p >> 32);
        if (place == kTimeMark) {
            int64_t time;
            std::memcpy(&time, p + 1, sizeof time);
            setTimeText(time);
            p += 2;
            continue;
        }
        const auto* w = reinterpret_cast<const Watched*>(g_storeBase + place);
        if (w->kind == ZVX_DIRECT_STRENGTH) {
            const auto byte = static_cast<unsigned char>(high);
            writeDirectLine(w, &byte);
            p += 1;
        } else if (w->kind != ZVX_DIRECT_NONE) {
            writeDirectLine(w, reinterpret_cast<const unsigned char*>(p + 1));
            p += 1 + size_t{high};
        } else {
            writeTextLine(w, reinterpret_cast<const char*>(p + 1), high);
            p += 1 + (size_t{high} + 7) / 8;
        }
    }
}

// The change records on their way to the formatter: the reading thread fills one chunk
// while the formatter turns the queued ones, in order, into lines (the output buffer is
// the formatter's while it runs). A dump under one chunk never starts it: the lines are
// made when the records are drained.
class ChangeQueue {
public:
    ~ChangeQueue() { drain(); }

    void setOn(bool on) { on_ = on; }
    bool on() const { return on_; }

    // Room for n more words (n at most kWords), written at the returned place and kept by
    // commit().
    uint64_t* reserve(size_t n)
    {
        if (used_ + n > kWords)
            handOff();
        return chunk_ + used_;
    }
    void commit(size_t n) { used_ += n; }

    // Makes the lines of every record given and ends the formatter: the output buffer is
    // the calling thread's again.
    void drain()
    {
        if (used_ > 0) {
            if (worker_.joinable()) {
                handOff();
            } else {
                formatChunk(chunk_, chunk_ + used_);
                used_ = 0;
            }
        }
        if (!worker_.joinable())
            return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return queued_ == 0; });
            stop_ = true;
            cv_.notify_all();
        }
        worker_.join();
        stop_ = false;
    }

    static constexpr size_t kWords = size_t{1} << 15;

private:
    static constexpr int kChunks = 8;

    void handOff()
    {
        if (!worker_.joinable())
            worker_ = std::thread([this] { work(); });
        std::unique_lock<std::mutex> lock(mutex_);
        lengths_[fill_] = used_;
        ++queued_;
        cv_.notify_all();
        fill_ = (fill_ + 1) % kChunks;
        cv_.wait(lock, [this] { return queued_ < kChunks; });
        chunk_ = chunks_[fill_];
        used_ = 0;
    }
    // The formatter: the queued chunks in order.
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return queued_ > 0 || stop_; });
            if (queued_ == 0)
                return;
            const uint64_t* words = chunks_[first_];
            const size_t n = lengths_[first_];
            lock.unlock();
            formatChunk(words, words + n);
            lock.lock();
            first_ = (first_ + 1) % kChunks;
            --queued_;
            cv_.notify_all();
        }
    }

    // The chunks: the reading thread fills chunks_[fill_]; the formatter takes the queued_
    // chunks from first_ on.
    uint64_t chunks_[kChunks][kWords];
    uint64_t* chunk_ = chunks_[0];
    size_t used_ = 0;
    int fill_ = 0;
    bool on_ = false;
    // The hand-off, under mutex_.
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t lengths_[kChunks] = {};
    int first_ = 0;
    int queued_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

// Ended (and its lines made) before the output buffer's worker at an exit from inside
// the library: declared after g_out.
ChangeQueue g_changes;

// The lines of every change record made, the formatter ended and the sequential line
// making from here on (the output buffer writes stdio's bytes before its next one again).
void endFormatter()
{
    g_changes.drain();
    g_changes.setOn(false);
    g_out.setStdioFirst(true);
}

// Ends the run after a failed library step with the library's error number (255 when
// that number is no exit status: none recorded, or a corrupt file's 0x80000000).
[[noreturn]] void dovletFail(const char* label)
{
    const int number = zvxErrorNumber();
    endFormatter();
    g_out.finish();
    msg_fprintf(MSG_F_ERROR, stderr, "%s - %d - %s\n", label, number, zvxErrorMessage());
    std::fflush(stdout);
    std::exit(number >= 1 && number <= 255 ? number : 255);
}

// What a change reads of its signal: the probes lie one after another in the signals'
// order, apart from the records, four to a cache line, so that a large dump's changes
// touch little else than the values.
struct Probe {
    const void* source;    // the record's source
    uint32_t place;        // the record's place in the store, in 8-byte words
    ZvxDirectKind kind;    // the record's kind
    mutable bool inBatch;  // met already, while a batch with start notices is put in order
    uint16_t bytes;        // a direct form's value bytes (directBytes)
};
static_assert(sizeof(Probe) == 16);

inline const Watched* recordOf(const Probe* probe)
{
    return reinterpret_cast<const Watched*>(g_storeBase + probe->place);
}

// The changes delivered for one time, written out together. A large dump's probes,
// records and values lie spread over far more memory than the caches hold, and a line
// made at its delivery waits for them; the loops below ask for them some lines ahead
// instead. The reader delivers a time's changes all at once, after the time's last value
// is stored and before the next time's first, so the values read here are the delivered
// ones.
// The batch's probes are the first g_batchSize of g_batch.
std::vector<const Probe*> g_batch;
size_t g_batchSize = 0;
int64_t g_batchTime = 0;
// Whether the batch holds a start notice. The reader delivers a time's start notices
// before its changes, each group in its own order; such a time's lines are printed in
// walk order instead, one per signal (a signal can start and change at one time).
bool g_batchHasStarts = false;

// Puts a batch with start notices in walk order, each signal once (its value is read
// when the line is made, so every delivery of one signal would print the same line).
// The probes lie in walk order, so their addresses give it.
[[gnu::noinline]] void orderStarts()
{
    const Probe** batch = g_batch.data();
    size_t kept = 0;
    for (size_t i = 0; i < g_batchSize; ++i) {
        const Probe* probe = batch[i];
        if (probe->inBatch)
            continue;
        probe->inBatch = true;
        batch[kept++] = probe;
    }
    g_batchSize = kept;
    for (size_t i = 0; i < kept; ++i)
        batch[i]->inBatch = false;
    std::sort(batch, batch + kept, std::less<const Probe*>());
    g_batchHasStarts = false;
}

// The batch as change records for the formatter, its values copied now, where the lines
// made here would read them.
void queueBatch()
{
    const size_t n = g_batchSize;
    uint64_t* p = g_changes.reserve(2);
    p[0] = kTimeMark;
    std::memcpy(p + 1, &g_batchTime, sizeof g_batchTime);
    g_changes.commit(2);
    constexpr size_t kProbeAhead = 32;
    constexpr size_t kValueAhead = 16;
    const Probe* const* batch = g_batch.data();
    for (size_t i = 0; i < n; ++i) {
        if (i + kProbeAhead < n)
            __builtin_prefetch(batch[i + kProbeAhead]);
        if (i + kValueAhead < n)
            __builtin_prefetch(batch[i + kValueAhead]->source);
        const Probe* probe = batch[i];
        if (probe->kind == ZVX_DIRECT_STRENGTH) {
            *g_changes.reserve(1) = probe->place | uint64_t{*static_cast<const unsigned char*>(probe->source)}
                                                       << 32;
            g_changes.commit(1);
        } else if (probe->kind != ZVX_DIRECT_NONE) {
            const size_t words = 1 + (size_t{probe->bytes} + 7) / 8;
            p = g_changes.reserve(words);
            p[0] = probe->place | uint64_t{words - 1} << 32;
            std::memcpy(p + 1, probe->source, probe->bytes);
            g_changes.commit(words);
        } else {
            const char* text =
                zvxValueToString(static_cast<ZvxValueId*>(const_cast<void*>(probe->source)), 0, 0);
            const size_t length = text ? strnlen(text, kMaxValue) : 0;
            const size_t words = 1 + (length + 7) / 8;
            p = g_changes.reserve(words);
            p[0] = probe->place | uint64_t{length} << 32;
            if (length > 0)
                std::memcpy(p + 1, text, length);
            g_changes.commit(words);
        }
    }
    g_batchSize = 0;
}

void writeBatch()
{
    if (g_batchHasStarts)
        orderStarts();
    const size_t n = g_batchSize;
    if (n == 0)
        return;
    if (g_changes.on()) {
        if (__fpending(stdout) == 0) {
            queueBatch();
            return;
        }
        // Something reached stdio during the read: the lines made so far go out first,
        // then the sequential code puts those bytes before its next full buffer.
        endFormatter();
    }
    // "%d\t%s\t%s\n" with the whole 64-bit time (times from 2^31 on stay right), built
    // by hand: formatting is most of the time of a large dump.
    setTimeText(g_batchTime);
    constexpr size_t kProbeAhead = 32;
    constexpr size_t kRecordAhead = 16;
    constexpr size_t kValueAhead = 8;
    const Probe* const* batch = g_batch.data();
    for (size_t i = 0; i < n; ++i) {
        if (i + kProbeAhead < n)
            __builtin_prefetch(batch[i + kProbeAhead]);
        if (i + kRecordAhead < n) {
            const char* r = reinterpret_cast<const char*>(recordOf(batch[i + kRecordAhead]));
            __builtin_prefetch(r);
            __builtin_prefetch(r + 63);
        }
        if (i + kValueAhead < n)
            __builtin_prefetch(batch[i + kValueAhead]->source);
        writeLine(recordOf(batch[i]));
    }
    g_batchSize = 0;
}

// The rare steps of a change, out of line so that the usual one stays a few instructions
// (a large dump makes it for every change).
[[gnu::noinline]] void growBatch() { g_batch.resize(std::max<size_t>(4096, 2 * g_batch.size())); }
[[gnu::noinline]] void newBatch(int64_t time)
{
    writeBatch();
    g_batchTime = time;
}

// A change (reason 3) and a start notice (reason 1: the value in force when the read
// starts, or a signal's first value when it gets one later) each print the signal's line
// at the time; the end notices print nothing.
int dovletPrintChange(void* data, int reason)
{
    if (reason != 3 && reason != 1) [[unlikely]]
        return 0;
    int64_t time = 0;
    zvxPackGetTime(g_pack, &time);
    if (time != g_batchTime) [[unlikely]]
        newBatch(time);
    if (reason == 1) [[unlikely]]
        g_batchHasStarts = true;
    if (g_batchSize == g_batch.size()) [[unlikely]]
        growBatch();
    g_batch[g_batchSize++] = static_cast<const Probe*>(data);
    return 0;
}

// Called when the scan moves to a new time, after the last time's changes are delivered.
int atNewTime(void*, uint32_t, uint32_t, int32_t)
{
    writeBatch();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s <ZVX-file>\n", argv[0]);
        return 1;
    }
    if (arg_asks_for_help(argv[1])) {
        std::fprintf(stdout, "Usage: %s <ZVX-file>\n", argv[0]);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "** Error: cannot write the usage to standard output: %s\n",
                         std::strerror(errno));
            return 1;
        }
        return 0;
    }
    hdlvalue_register_ops();  // value texts of four-state vectors
    // Large writes to a file or pipe; a terminal keeps its line buffering.
    static char outBuffer[1 << 20];
    if (!plat_isatty(PLAT_STDOUT_FD)) {
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
        const char* mode = plat_env_get("DOVLET_WRITE_THREAD");
        g_out.setThreaded(!mode || std::strcmp(mode, "0") != 0);
        const char* format = plat_env_get("DOVLET_FORMAT_THREAD");
        g_changes.setOn(g_out.threaded() && (!format || std::strcmp(format, "0") != 0));
    }
    if (zvxInit() != 0)
        dovletFail("zvxInit");
    ZvxFile* file = zvxFileOpen(argv[1], "ostrel_zvx");
    if (!file)
        dovletFail("zvxFileOpen");
    ZvxFileInfo info{};
    if (zvxFileInfo(file, &info) != 0)
        dovletFail("zvxFileInfo");
    // A reader that goes away (`dovlet big.zvx | head`) ends the dump at the next write,
    // quietly, as it ends any program that writes to a pipe. The message system's start-up
    // in zvxInit ignores the signal (the script interpreter it starts does), and a parent
    // may pass it on ignored or blocked; every write would then fail until the whole log
    // had been read for nothing. Set after that start-up, before the first output and
    // the worker threads.
    plat_signal_default(SIGPIPE);
    plat_signal_unblock(SIGPIPE);
    std::printf("ZVX api version=%s\n", info.apiVersion);
    std::printf("ZVX header file version=%s\n", "1.10");
    int resolution = 0;
    if (zvxFileResolution(file, &resolution) != 0)
        dovletFail("zvxFileResolution");
    ZvxObj* top = zvxFileGetTopRegion(file);
    if (!top)
        dovletFail("zvxFileGetTopContext");
    std::printf("Top Context = %s\t Resolution=%d\n", pathOf(top).c_str(), resolution);

    std::vector<ZvxObj*> list{top};
    dovletListObjects(top, list);

    g_pack = zvxPackCreate();
    if (!g_pack)
        dovletFail("zvxPackCreate");
    // The watched signals and their fields first, to size the records' store once: the
    // callbacks are given the records' addresses.
    std::vector<std::pair<ZvxObj*, std::string>> signals;
    size_t storeSize = kFieldSlack;
    for (ZvxObj* sym : list) {
        if (!zvxSymbolKindInMask64(sym, kWatchLow, kWatchHigh))
            continue;
        std::string path = pathOf(sym);
        if (path.size() > kMaxPath)
            path.resize(kMaxPath);
        signals.emplace_back(sym, '\t' + path + '\t');
        storeSize += recordSize(signals.back().second.size());
    }
    std::vector<uint64_t> store((storeSize + 7) / 8);  // 8-byte aligned records
    g_storeBase = store.data();
    if (store.size() >= kTimeMark)  // no room for the places (a file of billions of signals)
        g_changes.setOn(false);
    std::vector<ZvxValueId*> values;
    values.reserve(signals.size());
    std::vector<Probe> probes;
    probes.reserve(signals.size());  // the callbacks are given the probes' addresses
    auto* at = reinterpret_cast<unsigned char*>(store.data());
    bool strengthLinesMade = false;
    for (const auto& [sym, field] : signals) {
        ZvxValueId* value = zvxValueCreate(sym);
        // Texts longer than the cut take the general path.
        ZvxDirectText direct = zvxDirectTextOf(value, 0, 0);
        if (zvxDirectTextRoom(direct) > kMaxValue)
            direct = ZvxDirectText{};
        if (direct.kind == ZVX_DIRECT_STRENGTH && !strengthLinesMade) {
            makeStrengthLines(direct);
            strengthLinesMade = true;
        }
        const void* source = direct.kind != ZVX_DIRECT_NONE ? static_cast<const void*>(direct.bytes) : value;
        new (at) Watched{source, direct.width, static_cast<uint16_t>(field.size()), direct.kind};
        std::memcpy(at + sizeof(Watched), field.data(), field.size());
        const auto place = static_cast<uint32_t>(reinterpret_cast<const uint64_t*>(at) - g_storeBase);
        const size_t bytes = directBytes(direct.kind, direct.width);
        if (bytes > UINT16_MAX)  // a value wider than a probe's count (only with no text limit)
            g_changes.setOn(false);
        probes.push_back({source, place, direct.kind, false, static_cast<uint16_t>(bytes)});
        at += recordSize(field.size());
        values.push_back(value);
        if (zvxAddSignalEventCB(g_pack, sym, value, 2, dovletPrintChange, &probes.back()) != 0)
            dovletFail("addSignalCb");
    }
    if (g_changes.on()) {
        // The header and hierarchy lines go out now: the formatter's full buffers must not
        // wait for stdio.
        g_out.flushStdio();
        g_out.setStdioFirst(false);
    }
    const int readResult =
        zvxReadDataOverRange(g_pack, 0, 0, 0, 0xffffffffu, 0x7fffffffu, 100, atNewTime, nullptr, nullptr);
    writeBatch();
    if (readResult != 0)
        dovletFail("zvxReadDataOverRange");
    endFormatter();
    g_out.finish();
    std::fflush(stdout);
    for (ZvxValueId* value : values)
        zvxValueDestroy(value);
    zvxPackDestroy(g_pack);
    g_pack = nullptr;
    if (zvxFileClose(file) != 0)
        dovletFail("zvxFileClose");
    if (zvxCleanup() != 0)
        dovletFail("zvxCleanup");
    // A dump that could not be written whole (a full disk, a closed pipe) must not end
    // as if it were complete.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || g_out.failure()) {
        const int number = g_out.failure() ? g_out.failure() : errno;
        msg_fprintf(MSG_F_ERROR, stderr, "cannot write the dump to standard output: %s\n",
                    std::strerror(number));
        return 255;
    }
    return 0;
}

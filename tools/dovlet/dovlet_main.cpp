// dovlet: prints a ZVX waveform log file as text through the public reader calls: the
// library and file versions, the top context and resolution, every object of the design
// hierarchy, then every value change of every signal, one line per change.
//
//   dovlet <ZVX-file>
//
// Worker threads (the rule for every thread in this system):
// - A worker belongs to one object and lives no longer than it. This one belongs to the
//   change lines' output buffer (LineBuffer): started when the first full buffer is
//   written, joined when the dump ends, on every failure path (dovletFail) and when the
//   buffer is destroyed (an exit from inside the library).
// - One long-lived worker with a bounded hand-off: four buffers; the reading thread fills
//   one while the worker writes the others, in order, to standard output.
// - The worker touches only the buffer handed to it and the descriptor: it calls write(2)
//   and nothing else, prints nothing, reports nothing and allocates nothing. The first
//   failed write's errno is kept in the hand-off and no buffer after a failed one is
//   written; the reading thread reports it at the end of the dump, with the text and
//   exit code of the sequential code.
//   Everything stdio holds is flushed by the reading thread while the worker is idle, so
//   the bytes come out in the sequential order.
// - A terminal and DOVLET_WRITE_THREAD=0 keep the sequential writes; a dump under one
//   buffer never starts the worker.
#include <stdio_ext.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/strformat.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "msg/msg_format.h"
#include "platform/env.h"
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
    const void* source;        // the value bytes of a direct form, else the ZvxValueId
    uint32_t width;            // the direct form's digits
    uint16_t fieldLength;
    ZvxDirectKind kind;        // ZVX_DIRECT_NONE: the general text of the handle
    const char* field() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(Watched) == 16 && alignof(Watched) == 8);
static_assert(kMaxPath + 2 <= UINT16_MAX);
// Bytes after the last record, for the over-long copies in putField().
constexpr size_t kFieldSlack = 32;

size_t recordSize(size_t fieldLength)
{
    return (sizeof(Watched) + fieldLength + 7) & ~size_t{7};
}

ZvxPackId* g_pack = nullptr;

// Writes n bytes to the descriptor; 0, or the errno of the failed write.
int writeAll(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, bytes, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return k < 0 ? errno : EIO;
        bytes += k;
        n -= static_cast<size_t>(k);
    }
    return 0;
}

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
        // What stdio holds goes first, written while the worker is idle.
        if (__fpending(stdout) > 0) {
            waitIdle();
            if (std::fflush(stdout) != 0)
                keepFailure(errno ? errno : EIO);
        }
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
        if (const int error = writeAll(STDOUT_FILENO, bytes, n))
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
            const int error = failed ? 0 : writeAll(STDOUT_FILENO, bytes, n);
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

// Ends the run after a failed library step with the library's error number (255 when
// that number is no exit status: none recorded, or a corrupt file's 0x80000000).
[[noreturn]] void dovletFail(const char* label)
{
    const int number = zvxErrorNumber();
    g_out.finish();
    msg_fprintf(MSG_F_ERROR, stderr, "%s - %d - %s\n", label, number, zvxErrorMessage());
    std::fflush(stdout);
    std::exit(number >= 1 && number <= 255 ? number : 255);
}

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

// Writes one change line of a watched signal at the time of g_timeText.
inline void writeLine(const Watched* w)
{
    const char* field = w->field();
    if (w->kind != ZVX_DIRECT_NONE) {
        // The value written in place, right after the time and the field (the field's last
        // 16-byte piece may run over; a direct text takes at most 32 bytes or its digits).
        char* line = g_out.reserve(sizeof g_timeText + w->fieldLength + 16 + (w->width > 32 ? w->width : 32) + 1);
        std::memcpy(line, g_timeText, sizeof g_timeText);
        char* p = putField(line + g_timeLen, field, w->fieldLength);
        if (w->kind == ZVX_DIRECT_STRENGTH) {
            const StrengthLine& s = g_strengthLines[*static_cast<const unsigned char*>(w->source)];
            std::memcpy(p, s.text, sizeof s.text);
            p += s.length;
        } else {
            const ZvxDirectText direct{w->kind, w->width, static_cast<const unsigned char*>(w->source)};
            p += zvxDirectTextWrite(direct, p);
            *p++ = '\n';
        }
        g_out.commit(static_cast<size_t>(p - line));
        return;
    }
    const char* text = zvxValueToString(static_cast<ZvxValueId*>(const_cast<void*>(w->source)), 0, 0);
    g_out.put(g_timeText, g_timeLen);
    g_out.put(field, w->fieldLength);
    if (text)
        g_out.put(text, strnlen(text, kMaxValue));
    g_out.put('\n');
}

// The changes delivered for one time, written out together. A large dump's records and
// values lie spread over far more memory than the caches hold, and a line made at its
// delivery waits for both; the loop below asks for them a few lines ahead instead. The
// reader delivers a time's changes all at once, after the time's last value is stored
// and before the next time's first, so the values read here are the delivered ones.
std::vector<const Watched*> g_batch;
int64_t g_batchTime = 0;

void writeBatch()
{
    const size_t n = g_batch.size();
    if (n == 0)
        return;
    // "%d\t%s\t%s\n" with the whole 64-bit time (times from 2^31 on stay right), built
    // by hand: formatting is most of the time of a large dump.
    g_timeLen = static_cast<size_t>(
        std::to_chars(g_timeText, g_timeText + sizeof g_timeText, g_batchTime).ptr - g_timeText);
    constexpr size_t kRecordAhead = 16;
    constexpr size_t kValueAhead = 8;
    const Watched* const* batch = g_batch.data();
    for (size_t i = 0; i < n; ++i) {
        if (i + kRecordAhead < n) {
            const char* r = reinterpret_cast<const char*>(batch[i + kRecordAhead]);
            __builtin_prefetch(r);
            __builtin_prefetch(r + 63);
        }
        if (i + kValueAhead < n)
            __builtin_prefetch(batch[i + kValueAhead]->source);
        writeLine(batch[i]);
    }
    g_batch.clear();
}

int dovletPrintChange(void* data, int reason)
{
    if (reason != 3)
        return 0;
    int64_t time = 0;
    zvxPackGetTime(g_pack, &time);
    if (time != g_batchTime)
        writeBatch();
    g_batchTime = time;
    g_batch.push_back(static_cast<const Watched*>(data));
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
    hdlvalue_register_ops();  // value texts of four-state vectors
    // Large writes to a file or pipe; a terminal keeps its line buffering.
    static char outBuffer[1 << 20];
    if (!isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
        const char* mode = plat_env_get("DOVLET_WRITE_THREAD");
        g_out.setThreaded(!mode || std::strcmp(mode, "0") != 0);
    }
    if (zvxInit() != 0)
        dovletFail("zvxInit");
    ZvxFile* file = zvxFileOpen(argv[1], "ostrel_zvx");
    if (!file)
        dovletFail("zvxFileOpen");
    ZvxFileInfo info{};
    if (zvxFileInfo(file, &info) != 0)
        dovletFail("zvxFileInfo");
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
    std::vector<ZvxValueId*> values;
    values.reserve(signals.size());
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
        auto* w = new (at) Watched{source, direct.width, static_cast<uint16_t>(field.size()), direct.kind};
        std::memcpy(at + sizeof(Watched), field.data(), field.size());
        at += recordSize(field.size());
        values.push_back(value);
        if (zvxAddSignalEventCB(g_pack, sym, value, 2, dovletPrintChange, w) != 0)
            dovletFail("addSignalCb");
    }
    const int readResult = zvxReadDataOverRange(g_pack, 0, 0, 0, 0xffffffffu, 0x7fffffffu, 100, atNewTime, nullptr, nullptr);
    writeBatch();
    if (readResult != 0)
        dovletFail("zvxReadDataOverRange");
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
        msg_fprintf(MSG_F_ERROR, stderr, "cannot write the dump to standard output: %s\n", std::strerror(number));
        return 255;
    }
    return 0;
}

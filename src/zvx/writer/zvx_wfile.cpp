// Writer file: the two halves, opening the log file, the header, flushing and closing.
#include "zvx/writer/zvx_wfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#if __has_include("types/time_text.h")
#include "types/time_text.h"
// Decides where zvxiWriterResolution gets its value: time_resolution() when the time-text header
// is present, otherwise g_fallbackResolution, which is compiled in only without this macro.
#define ZVXW_HAVE_TIME_TEXT 1
#endif

#include "base/strformat.h"
#include "base/temp_file.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_meta_write.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = kWriteFileSource;

// fmt must consume exactly one int: the format check is switched off around the call, so a
// mismatch would go unnoticed at build time. The 64-bit target time is logged as a string instead.
void logSwitch(const char* fmt, int value)
{
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        zvxiLogMessage(fmt, value);
#pragma GCC diagnostic pop
    }
}

// Unset, empty and "all" give 0xffff and "none" gives 0. Other text is read as a decimal number,
// so "12" gives 12 and text without leading digits gives 0.
int readEncodeEnable()
{
    const char* v = std::getenv("QZT_ZVX_ENCODE_ENABLE");
    if (!v)
        return 0xffff;
    if (!*v || std::strcmp(v, "all") == 0)
        return 0xffff;
    if (std::strcmp(v, "none") == 0)
        return 0;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

// Reads the receiver's targets and debug switches.
void readTargets()
{
    Targets& t = targets();
    // The targets are shared by the whole process, so they go back to their defaults first;
    // otherwise a target set for an earlier file would remain after its variable was removed.
    t = Targets{};
    if (const char* v = std::getenv("QZT_ZVX_SUMMARY_TARGET")) {
        t.archive = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        logSwitch("QZT_ZVX_SUMMARY_TARGET: setting target archive number to %d\n", t.archive);
    }
    // Writes the same field as the summary target above, so this variable wins when both are set.
    if (const char* v = std::getenv("QZT_ZVX_TARGET_SIGNO")) {
        t.archive = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        logSwitch("QZT_ZVX_TARGET_SIGNO: setting target archive number to %d\n", t.archive);
    }
    if (const char* v = std::getenv("QZT_ZVX_TARGET_CHANNEL")) {
        t.channel = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        logSwitch("QZT_ZVX_TARGET_CHANNEL: setting target channel number to %d\n", t.channel);
    }
    if (const char* v = std::getenv("QZT_ZVX_TARGET_TIME")) {
        // Base 0 accepts prefixed numbers, unlike the decimal targets around it: "0x10" gives 16
        // and "010" gives 8.
        t.time = std::strtoll(v, nullptr, 0);
        if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
            zvxiLogMessage("QZT_ZVX_TARGET_TIME: Setting target time to %s\n",
                           std::to_string(t.time).c_str());
    }
    // Two negative values stand for words: -1 for an empty value or "all", -2 for "none". A parcel
    // number is stored as it is.
    if (const char* v = std::getenv("QZT_ZVX_TARGET_PARCEL")) {
        if (!*v || std::strcmp(v, "all") == 0)
            t.parcel = -1;
        else if (std::strcmp(v, "none") == 0)
            t.parcel = -2;
        else
            t.parcel = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        logSwitch("QZT_ZVX_TARGET_PARCEL: setting target parcel to #%d\n", t.parcel);
    }
}

// A name as the first parcel stores it: a length byte and at most 31 characters.
unsigned char* putName(unsigned char* p, const std::string& name)
{
    // Longer names are cut, not refused, which keeps the length byte equal to the characters that
    // follow; fileInUse steps over the name by that byte.
    size_t n = name.size() > ZVXW_NAME_MAX ? ZVXW_NAME_MAX : name.size();
    *p++ = static_cast<unsigned char>(n);
    std::memcpy(p, name.data(), n);
    return p + n;
}

// The layout of putName for a C string, with null stored as a zero length byte. max has to fit in
// that one byte; the callers here pass 15 and 254.
unsigned char* putText(unsigned char* p, const char* text, size_t max)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > max)
        n = max;
    *p++ = static_cast<unsigned char>(n);
    if (n)
        std::memcpy(p, text, n);
    return p + n;
}

// The other writer named in a file that carries the open marker; false when the first
// bytes are not the open marker. Reads only within the first parcel.
bool fileInUse(int fd, std::string* user, std::string* host, int32_t* pid)
{
    // One parcel is enough, because the first parcel holds the marker, the header and the pid,
    // user and host that zvxiWriteHeader puts right after it.
    unsigned char buf[ZVXW_PARCEL_SIZE];
    long n = zvxiReadAll(fd, buf, sizeof buf, 0);
    // Covers a failed read (-1) and an empty or one-byte file as well as a different marker: each
    // counts as not in use.
    if (n < 2 || buf[0] != ZVXW_OPEN_MARKER[0] || buf[1] != ZVXW_OPEN_MARKER[1])
        return false;
    auto avail = static_cast<size_t>(n);
    size_t at = ZVXW_HEADER_SIZE;
    *pid = 0;
    // A file cut short before the pid leaves it 0. The cursor still moves on, so the names below
    // are looked for at their proper offsets.
    if (at + 4 <= avail)
        *pid = static_cast<int32_t>(get32(buf + at));
    at += 4;
    // Takes one length byte and its characters. The kept part is limited both by ZVXW_NAME_MAX and
    // by the bytes read, while the cursor advances by the stored length: a length of 5 puts the
    // next name 6 bytes further on. Past the end of the data the name is empty.
    auto takeName = [&](std::string* out) {
        out->clear();
        if (at >= avail)
            return;
        size_t len = buf[at++];
        size_t keep = len > ZVXW_NAME_MAX ? ZVXW_NAME_MAX : len;
        if (at + keep > avail)
            keep = avail - at;
        out->assign(reinterpret_cast<const char*>(buf + at), keep);
        at += len;
    };
    takeName(user);
    takeName(host);
    return true;
}

// Opens one place; the descriptor or -1 (errno kept). `temp` makes a unique file from
// the template; `quiet` (the exact path of a caller that reports on its own) leaves the
// report of a failure to the caller.
int tryOpen(char* path, bool temp, int lock, bool quiet = false)
{
    // A temporary's name keeps the suite's own alphabet (lower case and digits).
    int fd = temp ? make_temp_fd(path) : plat_open(path, PLAT_OPEN_RDWR | PLAT_OPEN_CREATE, 0666);
    if (fd < 0) {
        // Printing may change errno, so it is saved before the report and put back for the caller.
        int err = errno;
        if (!quiet)
            msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file: \"%s\"\n          %s.\n", path,
                        std::strerror(err));
        errno = err;
        return -1;
    }
    if (temp)
        std::printf("          Attempting to use alternate ZVX file \"%s\".\n", path);
    // Has to come before the truncation below, which would erase the open marker and the other
    // writer's pid and names. A file in use is closed with its contents untouched.
    if (lock) {
        std::string user, host;
        int32_t pid = 0;
        if (fileInUse(fd, &user, &host, &pid)) {
            MsgOrigin o;
            msgOriginInitStream(&o, stdout);
            msgReport5000(o, 0, path, user.c_str(), host.c_str(), pid);
            plat_close(fd);
            return -1;
        }
    }
    // An empty regular file (the usual new one) is not truncated: on some file systems a
    // truncation to zero makes the close write out every page the writer left dirty, as
    // for a file replaced in place (tens of milliseconds for a large log, at the end of the
    // run), and there is nothing to cut.
    PlatFileInfo st;
    // If the file information cannot be had, both tests below are false and the truncation is
    // attempted.
    const bool stated = plat_fstat(fd, &st) == 0;
    const bool empty = stated && st.is_regular && st.size == 0;
    // A caller that named a device (/dev/null) writes to it as it is: there is no length
    // to cut.
    const bool device = quiet && stated && !st.is_regular;
    if (!empty && !device && plat_ftruncate64(fd, 0) != 0) {
        int err = errno;
        if (!quiet)
            msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file: \"%s\"\n          %s.\n", path,
                        std::strerror(err));
        plat_close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Gives the directory in which an alternate file is tried: "/a/b.log" gives "/a", "/b.log" gives
// "/", and a name without a slash gives ".".
std::string directoryPart(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// Frees the receiver half with its channels, parcel nodes, compressor and texts; null is accepted.
// The descriptor is not closed here, so a caller closes it first.
void freeReceiver(ZvxWrtFile* r)
{
    if (!r)
        return;
    ZvxParcelState* ps = r->ps;
    for (ZvxWrtChannel* ch = r->chain; ch;) {
        ZvxWrtChannel* next = ch->next;
        freeReceiverChannel(ch);
        ch = next;
    }
    r->chain = nullptr;
    if (ps) {
        for (ZvxParcelNode* p = ps->freeList; p;) {
            ZvxParcelNode* next = p->next;
            zvxrFree(p, kSrc, __LINE__);
            p = next;
        }
        // The threads are stopped before the compressor and the parcel state are freed, since work
        // still running could be using them.
        zvxrBlockWorkerStop(r);
        zvxiFileWriteOutStop(r);
        if (ps->comp)
            zvxCompressorDestroy(ps->comp);
        dstrFree(&ps->text);
        dstrFree(&ps->scratch);
        zvxrFree(ps, kSrc, __LINE__);
    }
    // The path comes from zvxiStrdup in zvxiOpenLogFile, so it goes back through zvxiFree, while
    // the records of this half came from zvxrMalloc.
    zvxiFree(r->path, kSrc, __LINE__);
    zvxrFree(r, kSrc, __LINE__);
}

// Frees the sender half alone. The receiver is a separate object, which the callers free before
// this call.
void freeSender(ZvxWrtFile* f)
{
    for (ZvxWrtChannel* ch = f->chain; ch;) {
        ZvxWrtChannel* next = ch->next;
        // Unconditionally: the logger may still name the channel it was switched off with.
        zvxLoggerReleaseChannel(ch);
        freeSenderChannel(ch);
        ch = next;
    }
    f->chain = nullptr;
    zvxiFree(f->path, kSrc, __LINE__);
    zvxiFree(f, kSrc, __LINE__);
}

#ifndef ZVXW_HAVE_TIME_TEXT
int g_fallbackResolution = 6;
#endif

}  // namespace

// zvxiWriteHeader asks for this value on each header it builds, so a change of resolution shows up
// in the next header.
int zvxiWriterResolution()
{
#ifdef ZVXW_HAVE_TIME_TEXT
    return time_resolution();
#else
    return g_fallbackResolution;
#endif
}

namespace {
double (*g_clock)() = nullptr;
}  // namespace

// Replaces the time source for the whole process; null restores the system clock.
void zvxw::setWallClock(double (*clock)()) { g_clock = clock; }

double zvxw::wallNow()
{
    if (g_clock)
        return g_clock();
    // Whole seconds and the remaining microseconds are converted separately and then added:
    // 1500000 microseconds become 1 + 0.5 = 1.5 seconds.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return static_cast<double>(micros / 1000000) + static_cast<double>(micros % 1000000) / 1e6;
}

// One object for the process, made on first use. readTargets refills it each time a receiver is
// created, so the newest file's settings apply to all.
zvxw::Targets& zvxw::targets()
{
    static Targets t;
    return t;
}

ZvxWrtFile* zvxiReceiver(ZvxWrtFile* sender)
{
    // A null sender gives null, which zvxiCommit relies on for its own null check.
    if (!sender)
        return nullptr;
    // Every crossing from the sender half finds the receiver up to date.
    ZvxWrtFile* r = sender->sender.receiver;
    zvxiWriteBehindSettle(sender);
    zvxrCompleteBlock(r);
    return r;
}

// Tries the given path, then a uniquely named file in that path's directory, in ZVXDIR, in the
// current directory, in TMPDIR and in /tmp, stopping at the first that opens. With exact set, only
// the given path is tried. Returns the descriptor or -1.
int zvxiOpenLogFile(const char* path, char** outPath, int lock, bool exact)
{
    std::string tried;
    // The name is copied into a writable buffer because make_temp_fd fills in the template in
    // place; after a success the buffer holds the real file name, which is what tried must report.
    auto attempt = [&](const std::string& p, bool temp) -> int {
        std::string copy = p;
        std::vector<char> buf(copy.begin(), copy.end());
        buf.push_back('\0');
        int fd = tryOpen(buf.data(), temp, lock, exact);
        if (fd >= 0)
            tried = buf.data();
        return fd;
    };
    int fd = -1;
    // A null or empty path counts as a missing file. An exact caller then finds ENOENT in errno,
    // and other callers go on to the alternates.
    if (path && *path)
        fd = attempt(path, false);
    else
        errno = ENOENT;
    if (exact) {
        // A caller that chose its path reports the failure itself; a file somewhere else
        // would be one it never learns of.
        if (fd < 0)
            return -1;
        if (outPath) {
            // The old string is freed before it is replaced, so *outPath has to be null or a zvxi
            // allocation on entry. On failure it is left as it was.
            zvxiFree(*outPath, kSrc, __LINE__);
            *outPath = zvxiStrdup(tried.c_str());
        }
        return fd;
    }
    const char* alt = "/zvxtXXXXXX";
    // For "/x/run.log" the template becomes "/x/zvxtXXXXXX". Without a path the directory is ".".
    if (fd < 0)
        fd = attempt(directoryPart(path ? path : "") + alt, true);
    if (fd < 0) {
        if (const char* d = std::getenv("ZVXDIR"))
            fd = attempt(std::string(d) + alt, true);
    }
    if (fd < 0)
        fd = attempt(std::string(".") + alt, true);
    if (fd < 0) {
        if (const char* d = std::getenv("TMPDIR"))
            fd = attempt(std::string(d) + alt, true);
    }
    if (fd < 0)
        fd = attempt(std::string("/tmp") + alt, true);
    if (fd < 0) {
        msg_fprintf(MSG_F_ERROR, stdout,
                    "All attempts to open a ZVX file failed.\n          No data will be logged.\n");
        return -1;
    }
    if (outPath) {
        zvxiFree(*outPath, kSrc, __LINE__);
        *outPath = zvxiStrdup(tried.c_str());
    }
    return fd;
}

// Opens the file and builds the receiver half around the descriptor. A null sender is allowed and
// gives default levels. On success the result owns the descriptor and the path; on failure both
// are released and null is returned. No header is written yet.
ZvxWrtFile* zvxrWrtFileNew(ZvxWrtFile* sender, const char* path, int resolution, uint32_t flags, int32_t pid)
{
    char* used = nullptr;
    int fd = zvxiOpenLogFile(path, &used, (flags & ZVXF_LOCK_CHECK) ? 1 : 0, (flags & ZVXF_EXACT_PATH) != 0);
    if (fd < 0)
        return nullptr;
    // Fields not assigned below, such as comp, corrupt and headerSeq, are read later by
    // zvxiWriteHeader, so the memory has to arrive zeroed.
    auto* r = static_cast<ZvxWrtFile*>(zvxrMalloc(sizeof(ZvxWrtFile), kSrc, __LINE__));
    auto* ps = r ? static_cast<ZvxParcelState*>(zvxrMalloc(sizeof(ZvxParcelState), kSrc, __LINE__)) : nullptr;
    if (!r || !ps) {
        msg_fprintf(MSG_F_ERROR, stdout, "Failed to allocate ZvxWrtFile record.\n");
        plat_close(fd);
        zvxiFree(used, kSrc, __LINE__);
        if (r)
            zvxrFree(r, kSrc, __LINE__);
        return nullptr;
    }
    r->kind = 2;
    r->resolution = resolution;
    r->path = used;
    r->nextChannelNumber = 0;
    // Only these two flags stay with the file; the exact-path and compression flags are used
    // within this call and the channel creation.
    r->flags = flags & (ZVXF_KEEP_200000 | ZVXF_LOCK_CHECK);
    // Copied once from the sender, which therefore must have read its switches before calling
    // here.
    r->noOpLevel = sender ? sender->noOpLevel : 0;
    r->encodeEnable = sender ? sender->encodeEnable : 0xffff;
    r->bufferSize = ZVXW_BUFFER_SIZE;
    r->ps = ps;
    ps->out = nullptr;
    ps->outState = 0;
    ps->directWrites = 0;
    ps->pid = pid;
    // The first parcel is reserved for the header and the writer's identity, so space is handed
    // out from the second one on.
    ps->nextFree = ZVXW_PARCEL_SIZE;
    ps->knownPos = -1;
    ps->fd = fd;
    ps->worker = nullptr;
    ps->blockPending = 0;
    dstrInit(&ps->text);
    dstrInit(&ps->scratch);
    ps->startWall = wallNow();

    const char* dbg = std::getenv("QZT_ZVX_DEBUG");
    // Unset gives mask 0, and set but empty is read as "1". The mask is set before the switches
    // below are read, because logSwitch prints only when the trace bit is on.
    zvxiSetDebugMask(dbg ? static_cast<int>(std::strtol(*dbg ? dbg : "1", nullptr, 0)) : 0);
    zvxiOpenDebugFile(std::getenv("QZT_ZVX_DEBUG_FILE"));
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
        zvxiLogMessage("QZT_ZVX_DEBUG: setting zvxDebug to 0x%x\n", zvxiDebugMask());

    readTargets();
    ps->channelStats = envSwitch("QZT_ZVX_CHANNEL_STATS", 1);
    logSwitch("QZT_ZVX_CHANNEL_STATS: setting stats to %d\n", ps->channelStats);
    ps->parcelStats = envSwitch("QZT_ZVX_PARCEL_STATS", 1);
    logSwitch("QZT_ZVX_PARCEL_STATS: Setting recv parcel stats to %d\n", ps->parcelStats);
    ps->fastExtend = envSwitch("QZT_ZVX_FAST_BUFFER_EXTEND", 1);
    logSwitch("QZT_ZVX_FAST_BUFFER_EXTEND: Setting extend to %d\n", ps->fastExtend);
    ps->archiveStats = envSwitch("QZT_ZVX_ARCHIVE_STATS", 1);
    logSwitch("QZT_ZVX_ARCHIVE_STATS: Setting stats to %d\n", ps->archiveStats);
    ps->eventStats = envSwitch("QZT_ZVX_EVENT_STATS", 1);
    logSwitch("QZT_ZVX_EVENT_STATS: Setting stats to %d\n", ps->eventStats);
    ps->dumpStats = envSwitch("QZT_ZVX_DUMP_STATS", 0);
    logSwitch("QZT_ZVX_DUMP_STATS: Setting recv dump stats at exit to %d\n", ps->dumpStats);

    std::snprintf(r->release, sizeof r->release, "%s", ZVXW_RELEASE);

    // The mere presence of ZVXNOCOMPRESS turns compression off, even with an empty value.
    if (!std::getenv("ZVXNOCOMPRESS") && (flags & ZVXC_COMPRESS)) {
        ps->comp = zvxCompressCreate(ZVXW_BUFFER_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH);
        // Not fatal: comp stays null, and the file is written with a zero byte in place of the
        // compressor description.
        if (!ps->comp) {
            msg_fprintf(MSG_F_ERROR, stdout,
                        "ZVX compressor initialization failed.\n       Compression disabled.\n");
        } else {
            // Two work buffers, made once, so that a block and its extension never wait.
            unsigned char* a = zvxCompressBufferAcquire(ps->comp);
            // Both buffers are held at once before either is released; releasing the first one
            // early could hand the same buffer out twice and leave just one made.
            unsigned char* b = zvxCompressBufferAcquire(ps->comp);
            zvxCompressBufferRelease(a);
            zvxCompressBufferRelease(b);
        }
    } else {
        msg_fprintf(MSG_F_NOTE, stdout, "Note: ZVX file compression disabled.\n");
    }
    return r;
}

// Builds the sender half, then the receiver with the open file, then the paired TOC channels, and
// last the first parcel. Returns null if any of these cannot be made, with what was built so far
// freed.
ZvxWrtFile* zvxiWrtFileNew(const char* path, int resolution, uint32_t flags)
{
    zvxiTraceMemoryInit();
    auto* f = static_cast<ZvxWrtFile*>(zvxiMalloc(sizeof(ZvxWrtFile), kSrc, __LINE__));
    if (!f) {
        msg_fprintf(MSG_F_ERROR, stdout, "Failed to allocate ZvxWrtFile record\n");
        return nullptr;
    }
    f->kind = 2;
    f->resolution = resolution;
    f->nextChannelNumber = 0;
    f->bufferSize = ZVXW_BUFFER_SIZE;
    f->flags = flags & ZVXF_KEEP_200000;
    // This level and encodeEnable are set before zvxrWrtFileNew runs, since the receiver takes its
    // copies there.
    f->noOpLevel = envSwitch("QZT_ZVX_NO_OP_LEVEL", 0);
    logSwitch("QZT_ZVX_NO_OP_LEVEL: Setting send level to %d\n", f->noOpLevel);
    f->encodeEnable = readEncodeEnable();
    logSwitch("QZT_ZVX_ENCODE_ENABLE: Setting send level to %d\n", f->encodeEnable);
    ZvxSenderState& s = f->sender;
    s.archiveHigh = 0;
    s.marker = -1;
    s.startWall = wallNow();
    s.bufferStats = envSwitch("QZT_ZVX_BUFFER_STATS", 1);
    logSwitch("QZT_ZVX_BUFFER_STATS: Setting buffer stats to %d\n", s.bufferStats);
    s.liveInterval = 10.0f;
    // An empty value keeps the 10 second default. Fractions are kept, though the trace shows whole
    // seconds: 2.5 is logged as 2.
    if (const char* v = std::getenv("QZT_ZVX_LIVE_UPDATE_INTERVAL"))
        s.liveInterval = *v ? std::strtof(v, nullptr) : 10.0f;
    logSwitch("QZT_ZVX_LIVE_UPDATE_INTERVAL: Setting interval to %d seconds\n",
              static_cast<int>(s.liveInterval));
    s.parcelStats = envSwitch("QZT_ZVX_PARCEL_STATS", 1);
    logSwitch("QZT_ZVX_BUFFER_STATS: Setting send parcel stats to %d\n", s.parcelStats);
    s.dumpStats = envSwitch("QZT_ZVX_DUMP_STATS", 0);
    logSwitch("QZT_ZVX_DUMP_STATS: Setting send dump stats at exit to %d\n", s.dumpStats);
    f->flags |= flags & ZVXF_LOCK_CHECK;
    std::snprintf(f->release, sizeof f->release, "%s", ZVXW_RELEASE);

    ZvxWrtFile* r = zvxrWrtFileNew(f, path, resolution, flags, plat_pid());
    if (!r) {
        const int err = errno;  // why the file did not open, for a caller of the exact path
        zvxiFree(f, kSrc, __LINE__);
        errno = err;
        return nullptr;
    }
    s.receiver = r;
    // Each half has its own copy of the path, because each frees its own at the end. It is the
    // name really opened, which may be an alternate.
    f->path = zvxiStrdup(r->path);

    ZvxWrtChannel* toc = nullptr;
    if (f->toc) {
        msg_fprintf(MSG_F_ERROR, stdout, "TOC channel already exists.\n");
    } else {
        toc = zvxiChannelCreate(ZVX_TOC_CHANNEL, f, flags & ZVXC_COMPRESS);
    }
    if (toc) {
        toc->flags |= ZVXC_DIRTY | ZVXC_OPEN;
        toc->flush = zvxiSendTocBuffer;
        f->toc = toc;
        dstrClear(&r->ps->text);
        ZvxWrtChannel* peer = zvxrChannelOpen(r, ZVX_TOC_CHANNEL, flags & ZVXC_COMPRESS, nullptr, 0);
        if (peer) {
            // The two ends of the TOC channel point at each other, one in each half of the writer.
            toc->peer = peer;
            peer->peer = toc;
        } else {
            // A sender channel without its receiver end is of no use, so this joins the common
            // failure path below.
            toc = nullptr;
        }
    }
    if (!toc) {
        msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file region channel.\n");
        // freeReceiver leaves the descriptor open, and it must be closed while ps still exists to
        // name it.
        plat_close(r->ps->fd);
        freeReceiver(r);
        freeSender(f);
        return nullptr;
    }
    zvxiWriteHeader(r);
    // A reader may open the file as soon as it exists.
    zvxiFileSettle(r);
    f->loggerFirst = f->loggerLast = f->logger = nullptr;
    return f;
}

// The first call writes a whole parcel: header, writer identity, limits and texts. Later calls
// rewrite just the header at offset 0, so that the end time and counts follow the log as it grows.
void zvxiWriteHeader(ZvxWrtFile* r)
{
    // The end time below comes from the receiver's channels, so a block still pending is completed
    // first.
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    int64_t endTime = 0;
    uint32_t endDelta = 0;
    // Finds the latest time over the channels, with the delta breaking ties: (100, 2), (100, 5)
    // and (90, 9) give 100 and 5. Channels whose last time is -1 are skipped, and with none left
    // the end is 0, 0.
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        ZvxRecvPart* rp = ch->recv;
        if (!rp || rp->lastTime == -1)
            continue;
        // The marker is not a real delta and must not enter the comparison. The encoded delta
        // replaces it if it belongs to the same time; otherwise 0 is used.
        uint32_t d = rp->lastDelta;
        if (d == ZVX_DELTA_MARKER)
            d = rp->lastTime == ch->lastEncTime ? ch->lastEncDelta : 0;
        if (rp->lastTime > endTime || (rp->lastTime == endTime && d > endDelta)) {
            endTime = rp->lastTime;
            endDelta = d;
        }
    }
    // The order and widths of these fields are the file format. They must fill exactly
    // ZVXW_HEADER_SIZE bytes, because the pid follows directly and fileInUse looks for it at that
    // offset.
    unsigned char* h = ps->header;
    unsigned char* p = h;
    *p++ = ZVXW_OPEN_MARKER[0];
    *p++ = ZVXW_OPEN_MARKER[1];
    p = put16(p, ZVXW_VERSION);
    p = put16(p, ZVXW_PRODUCT);
    p = put32(p, static_cast<uint32_t>(zvxiWriterResolution()));
    p = put64(p, static_cast<uint64_t>(endTime));
    p = put32(p, endDelta);
    p = put32(p, static_cast<uint32_t>(zvxLoggerOn() ? zvxLoggerTypeCount() : 0));
    p = put32(p, 0);  // the writer keeps no declaration count
    p = put32(p, static_cast<uint32_t>(ps->archiveHigh));
    p = put32(p, static_cast<uint32_t>(zvxLoggerOn() ? zvxLoggerSourceFileCount() : 0));
    // Rises by one with each header built, so two headers in a row differ even when the end time
    // and counts stay the same.
    p = put64(p, ps->headerSeq);
    ++ps->headerSeq;

    if (r->flags & ZVXF_FIRST_PARCEL) {
        if (std::memcmp(h, ps->headerCopy, ZVXW_HEADER_SIZE) != 0 && !ps->corrupt && !noOp(r, 1, 7)) {
            if (zvxiFileWrite(r, h, ZVXW_HEADER_SIZE, 0) != 0) {
                writeFailed(r, errno);
            } else {
                ps->knownPos = ZVXW_HEADER_SIZE;
                // A rewritten header counts as the fraction of a parcel it covers, where the first
                // write counts as 1.
                ps->headerParcels += double(ZVXW_HEADER_SIZE) / ZVXW_PARCEL_SIZE;
                ps->headerParcels2 += double(ZVXW_HEADER_SIZE) / ZVXW_PARCEL_SIZE;
            }
        }
        std::memcpy(ps->headerCopy, h, ZVXW_HEADER_SIZE);
        return;
    }

    std::memcpy(ps->headerCopy, h, ZVXW_HEADER_SIZE);
    ps->headerLen = ZVXW_HEADER_SIZE;
    // Clears the rest of the parcel and leaves the header just built in place, so the space after
    // the last text goes out as zeros.
    std::memset(h + ZVXW_HEADER_SIZE, 0, ZVXW_PARCEL_SIZE - ZVXW_HEADER_SIZE);
    // The pid, user and host must stay first and in this order, since fileInUse reads them back
    // that way. A name that cannot be found is stored with length 0.
    p = put32(p, static_cast<uint32_t>(ps->pid));
    std::string user, host;
    if (!plat_user_name(&user))
        user.clear();
    if (!plat_host_name(&host))
        host.clear();
    p = putName(p, user);
    p = putName(p, host);
    p = put64(p, static_cast<uint64_t>(r->timeLimit));
    // The limit is stored in units of 128: 1024 becomes 8, and a remainder below 128 is dropped.
    p = put32(p, r->sizeLimit >> 7);
    p = put32(p, static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) & 0xffffffffu));
    p = putText(p, r->release, 15);
    *p++ = ZVXW_PLATFORM;
    p = put32(p, ZVXW_BUFFER_SIZE);
    // The two forms differ in length, so the offset of the user text after them depends on whether
    // compression is on.
    if (ps->comp) {
        std::memcpy(p, zvxCompressorDescription(ps->comp), ZVX_COMPRESS_DESCRIPTION_SIZE);
        p += ZVX_COMPRESS_DESCRIPTION_SIZE;
    } else {
        *p++ = 0;
    }
    p = putText(p, r->userText, 254);
    if (!ps->corrupt && !noOp(r, 1, 7)) {
        if (zvxiFileWrite(r, h, ZVXW_PARCEL_SIZE, 0) != 0) {
            writeFailed(r, errno);
        } else {
            ps->knownPos = ZVXW_PARCEL_SIZE;
            ps->headerParcels += 1;
            ps->headerParcels2 += 1;
        }
    }
    // Set even when noOp skipped the write, so the next call takes the short form.
    r->flags |= ZVXF_FIRST_PARCEL;
}

// Flushes the channels and then the TOC channel, and returns nonzero when a channel in the chain
// reported something flushed. A null file or a disabled level gives 0.
int zvxiFlushChannels(ZvxWrtFile* f)
{
    if (!f || noOp(f, 1, 3))
        return 0;
    zvxiReceiver(f);
    int any = 0;
    // The |= calls the flush for each channel; a logical "or" would skip the rest after the first
    // nonzero result.
    for (ZvxWrtChannel* ch = f->chain; ch; ch = ch->next)
        any |= zvxiFlushChannel(ch);
    // Comes after the loop because it depends on the loop's result: the TOC is flushed if a
    // channel was, or if it is itself marked dirty. Its own result is not added to any.
    if (f->toc) {
        if (any || (f->toc->flags & ZVXC_DIRTY))
            zvxiFlushChannel(f->toc);
    }
    // What a flush wrote is in the file when it returns (a reader follows the file).
    zvxiFileSettle(zvxiReceiver(f));
    f->sender.lastFlush = wallNow() - f->sender.startWall;
    return any;
}

// Returns 0 on success, or when there is no receiver or writing is disabled, and -1 when the sync
// fails.
int zvxiCommit(ZvxWrtFile* f)
{
    ZvxWrtFile* r = zvxiReceiver(f);
    if (!r || noOp(r, 1, 7))
        return 0;
    // fsync covers only what the system has already been given, so writes still waiting in this
    // process must go out first.
    zvxiFileSettle(r);
    if (plat_fsync(r->ps->fd) != 0) {
        std::fprintf(stderr, "%s: %s\n", r->path, std::strerror(errno));
        return -1;
    }
    return 0;
}

int zvxiFlushAndCommit(ZvxWrtFile* f)
{
    if (!f || noOp(f, 1, 3))
        return 0;
    int any = zvxiFlushChannels(f);
    if (any)
        zvxiCommit(f);
    return any;
}

// Ends the log and frees both halves, so f must not be used afterwards. Returns 0 for a whole
// file, 1 when a write, the closed marker or the close failed, and -1 for null.
int zvxiWrtFileClose(ZvxWrtFile* f)
{
    if (!f)
        return -1;
    // The background work of the sender ends first, so that nothing is added while the meta writer
    // closes and the channels are flushed for the last time.
    zvxiWriteBehindStop(f);
    zvxiReceiver(f);
    zvxMetaWriterClose(f);
    zvxiFlushChannels(f);
    if (zvxIndexOn())
        zvxiIndexCloseReport(f);
    ZvxWrtFile* r = zvxiReceiver(f);
    int result = 0;
    if (r) {
        ZvxParcelState* ps = r->ps;
        // Every write handed to the write-out thread is made (a failure among them
        // reported) before the file's state is judged; the rest are made here.
        zvxiFileWriteOutStop(r);
        // A file that lost a write is not whole; the closed marker still goes out so that
        // a reader opens what reached the disk, and the caller hears of the loss.
        if (ps->corrupt)
            result = 1;
        if (!noOp(r, 1, 7)) {
            // Replaces the two marker bytes at offset 0 and leaves the rest of the header as it
            // is; fileInUse then no longer takes the file for one being written.
            if (plat_pwrite_all(ps->fd, ZVXW_CLOSED_MARKER, 2, 0, nullptr, ENOSPC) != 0) {
                std::fprintf(stderr, "%s: %s\n", r->path, std::strerror(errno));
                result = 1;
            }
        }
        if (plat_close(ps->fd) != 0) {
            std::fprintf(stderr, "%s: %s\n", r->path, std::strerror(errno));
            result = 1;
        }
        ps->fd = -1;
    }
    // The logger lets go of f before freeSender destroys it, as it may still refer to the file or
    // its channels.
    if (zvxLoggerOn())
        zvxLoggerReleaseFile(f);
    zvxMetaWriterDestroy(f);
    if (zvxIndexOn() && r) {
        // A block still with the worker adds into the indexing state freed here.
        zvxrBlockWorkerStop(r);
        zvxiArchFileRelease(r);
    }
    freeReceiver(r);
    freeSender(f);
    return result;
}

// Sets the closed marker on a file by its path, without a writer object. It touches two bytes at
// offset 0. A negative result means the file did not open; otherwise the result is that of the
// close.
int zvxiMarkClosed(const char* path)
{
    int fd = plat_open_rdwr(path);
    if (fd < 0)
        return fd;
    plat_pwrite_all(fd, ZVXW_CLOSED_MARKER, 2, 0, nullptr, ENOSPC);
    return plat_close(fd);
}

// Reads up to size bytes at an offset. If an error comes after part of the data, the part is
// returned: an error after 100 of 4096 bytes gives 100. The result is -1 only when nothing was
// read, so callers must check for a short count.
long zvxiReadAll(int fd, void* bytes, size_t size, int64_t offset)
{
    size_t done = 0;
    const int64_t n = plat_pread_full(fd, bytes, size, offset, &done);
    if (n < 0)
        return done ? static_cast<long>(done) : -1;
    return static_cast<long>(n);
}

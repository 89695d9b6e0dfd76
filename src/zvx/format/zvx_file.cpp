// File records: creation, the header, opening, the open-file list, properties, source
// files and destruction.
#include "zvx/format/zvx_file.h"

#include "base/dstr.h"
#include "base/pool.h"
#include "platform/file_ops.h"
#include "platform/vmem.h"
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_readahead.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/format/zvx_toc.h"

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <cstddef>

// The serial-number calls find the table in the third word of any file record.
static_assert(offsetof(ZvxFile, serialTable) == offsetof(ZvxSerialFileHead, serialTable));

namespace {

// Head of the open-file list, linked through ZvxFile::next with the newest record first. The
// records carry the link themselves, so one record can be in the list only once.
ZvxFile* g_openFiles = nullptr;
// Resolution index shared by the whole process, -1 while none is set. zvxiReadFileHeader replaces
// it when no listed view is open and otherwise demands that a new file matches it.
int g_resolution = -1;
// 0 means no override, in which case zvxiMemoryCeiling works out the default.
uint64_t g_ceiling = 0;
ZvxReaderHooks g_hooks{};

// Lets the many early returns in header reading and opening release the cursor without a cleanup
// step of their own.
struct CursorDeleter {
    void operator()(ZvxParcelCursor* c) const { zvxiCursorDestroy(c); }
};
using CursorPtr = std::unique_ptr<ZvxParcelCursor, CursorDeleter>;

// Returns NULL for a version this table does not refuse, so the caller tests the pointer and
// prints the text in the same step.
const char* refusedVersionText(int version)
{
    switch (version) {
    case 60: return "Version 60 was used for the 6.1 Beta program and is no longer supported.";
    case 62: return "Version 62 was used for the 6.2 Beta program and is no longer supported.";
    case 90: return "Version 90 was used for the 6.5 Beta program and is no longer supported.";
    case 130: return "Version 130 was used for the 10.2 Beta program and is no longer supported.";
    case 131: return "Version 131 was used for the 10.2 Beta program and is no longer supported.";
    default: return nullptr;
    }
}

void* heapAlloc(size_t size) { return zvxAlloc(size); }

// NULL comes back both for a NULL text and for a failed allocation. A caller that must tell the
// two apart has to check its argument first, as zvxiFileOpen does with the path.
char* copyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(zvxAlloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Kinds whose value is really an owned pointer. zvxiFileDestroy and the failure path of
// zvxiFileAddProperty both free by this test, so a new owning kind must be added here.
bool isTextProperty(int kind) { return kind == 0 || kind == 2 || kind == 6 || kind == 7; }

// Overwrites the record's built-in channel 0, including its resume point, and points it back at
// the record. The record must therefore stay at the same address while the channel is in use.
void initTocChannel(ZvxFile* f)
{
    f->tocChannel = ZvxChannel{};
    f->tocChannel.number = 0;
    f->tocChannel.kind = ZVX_TOC_CHANNEL;
    f->tocChannel.file = f;
    f->tocChannel.startPos = -1;
}

int headerCorrupt()
{
    return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Bad initial ZVX parcel. ZVX file is corrupt.");
}

// Accepts two families of sizes up to the maximum: whole multiples of the unit, and multiples that
// fall short by exactly the slack. With unit U and slack S, both 2U and 2U - S pass, while 2U - S
// + 1 fails unless S is 1.
bool blockSizeAcceptable(int64_t size)
{
    if (size <= 0 || size > ZVX_BLOCK_BUFFER_MAX)
        return false;
    return size % ZVX_BLOCK_BUFFER_UNIT == 0 || (size + ZVX_BLOCK_BUFFER_SLACK) % ZVX_BLOCK_BUFFER_UNIT == 0;
}

}  // namespace

// Hands out the single process-wide table itself, so a hook stored through this pointer takes
// effect at the next call made from here.
ZvxReaderHooks* zvxiReaderHooks() { return &g_hooks; }

void zvxiReaderHooksReset() { g_hooks = ZvxReaderHooks{}; }

// ---- memory ceiling ----

void zvxiSetMemoryCeiling(uint64_t bytes) { g_ceiling = bytes; }

uint64_t zvxiMemoryCeiling()
{
    // A ceiling set by hand wins over the cached default, and setting it back to 0 uncovers that
    // default again.
    if (g_ceiling)
        return g_ceiling;
    // Asked once per value symbol while loading: the physical size is looked up once.
    static const uint64_t half = [] {
        // When the physical size is unknown (0), the ceiling is 2 GiB. Otherwise it is half: a
        // machine with 16 GiB gives 8 GiB.
        const uint64_t bytes = plat_vmem_physical_bytes();
        if (bytes == 0)
            return uint64_t{1} << 31;
        return bytes / 2;
    }();
    return half;
}

// ---- records ----

ZvxFile* zvxiFileCreate(const char* logicalName, int mode)
{
    if (!logicalName || !*logicalName) {
        zvxReportError(ZVX_ERR_ARG, "zvxiFileCreate: NULL or empty string argument: logicalnm");
        return nullptr;
    }
    auto* f = static_cast<ZvxFile*>(zvxAlloc(sizeof(ZvxFile)));
    if (!f) {
        zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(sizeof(ZvxFile)));
        return nullptr;
    }
    // Just the fields with a starting value other than zero are set from here on. flags is merely
    // ORed into and channels is not touched, so the code depends on zvxAlloc returning zeroed
    // memory.
    f->tag = 3;
    f->logicalName = copyText(logicalName);
    // The comparison ignores case, so "EDIT" and "edit" set the flag as well.
    if (strcasecmp(logicalName, "Edit") == 0)
        f->flags |= ZVX_FILE_EDIT;
    if (strcasecmp(logicalName, "NewSig") == 0)
        f->flags |= ZVX_FILE_NEWSIG;
    f->mode = mode;
    // 0 is a valid descriptor, so "not open" has to be -1. Destruction and reopening close
    // whatever is 0 or above.
    f->fd = -1;
    f->triggerCapacity = -1;
    f->resolution = -1;
    f->cache.smallest = -1;
    // Setting the variable at all turns this on, even with an empty value, because only its
    // presence is tested.
    f->updateTest = std::getenv("QZT_ZVX_UPDATE_TEST") ? 1 : 0;
    initTocChannel(f);
    // The registry is made before the fileCreated hook runs, so the hook already finds f->rdb
    // filled in when the registry is enabled.
    zvxiFileCreateRdb(f);
    if (g_hooks.fileCreated)
        g_hooks.fileCreated(f);
    return f;
}

void zvxiFileCreateRdb(ZvxFile* f)
{
    // Both the enabling hook and the creating hook must be installed. Without them f->rdb stays as
    // it was, and zvxiFileDestroy skips a NULL registry.
    if (!f || !g_hooks.rdbEnabled || !g_hooks.rdbCreate || !g_hooks.rdbEnabled(f))
        return;
    // Room for "rdb-", 15 characters of the logical name and the terminator. The precision in the
    // format cuts longer names, so a name of 20 characters keeps its first 15.
    char name[4 + 15 + 1];
    std::snprintf(name, sizeof name, "rdb-%.15s", f->logicalName ? f->logicalName : "");
    // The flags are 16 normally and 24 when the tracing hook reports true.
    const int flags = 16 | (g_hooks.rdbTracing && g_hooks.rdbTracing() ? 8 : 0);
    f->rdb = g_hooks.rdbCreate(name, flags);
}

int zvxiFileRegister(ZvxFile* f)
{
    if (!f)
        return 0;
    // The walk comes before linking because adding a listed record again would bend its next
    // pointer back into the list and make later walks loop or lose records.
    for (ZvxFile* o = g_openFiles; o; o = o->next)
        if (o == f)
            return 1;
    f->next = g_openFiles;
    g_openFiles = f;
    return 0;
}

void zvxiFileUnregister(ZvxFile* f)
{
    // Walks the links rather than the records, so removing the head needs no special case. A
    // record that is not listed is left alone, which lets zvxiFileOpen and zvxiFileDestroy both
    // call this for the same record.
    for (ZvxFile** link = &g_openFiles; *link; link = &(*link)->next) {
        if (*link == f) {
            *link = f->next;
            f->next = nullptr;
            return;
        }
    }
}

ZvxFile* zvxiOpenFiles() { return g_openFiles; }

// Counts listed records only. A file being opened for the first time is listed after its header
// has been read, so it does not count itself during the resolution check, whereas a reopened one
// that is still listed does.
int zvxOpenViewCount()
{
    int n = 0;
    for (ZvxFile* o = g_openFiles; o; o = o->next)
        if (o->mode == ZVX_FILEMODE_REOPEN || o->mode == ZVX_FILEMODE_VIEW || o->mode == ZVX_FILEMODE_MONITOR)
            ++n;
    return n;
}

int zvxiCurrentResolution() { return g_resolution; }

void zvxiFileReset()
{
    while (g_openFiles) {
        ZvxFile* f = g_openFiles;
        // Taken off the list here because zvxiFileDestroy returns early, without unlinking, when a
        // channel still has readers. Unlinking first guarantees that the loop ends.
        zvxiFileUnregister(f);
        // Clearing the reader counts makes zvxiFileCheckIdle report the file idle, so the
        // destruction below is not deferred.
        for (int i = 0; f->channels && i <= f->channelCount; ++i)
            if (f->channels[i])
                f->channels[i]->readerCount = 0;
        zvxiFileDestroy(f);
    }
    g_resolution = -1;
}

// ---- header ----

int zvxiReadFileHeader(ZvxFile* f, int flags, int reread)
{
    // The header is read as part of channel 0, so that channel must be in its starting state
    // before a cursor is attached to it.
    initTocChannel(f);
    // Allocated directly because the block-buffer size is itself a header field and is not known
    // yet. The fields below are read straight from the raw parcel, not from expanded blocks.
    CursorPtr cursor(static_cast<ZvxParcelCursor*>(zvxAlloc(sizeof(ZvxParcelCursor))));
    if (!cursor)
        return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                              static_cast<unsigned long>(sizeof(ZvxParcelCursor)));
    ZvxParcelCursor* c = cursor.get();
    c->channel = &f->tocChannel;
    zvxiCursorSetPosition(c, 0);
    if (!zvxiReadParcel(c))
        return headerCorrupt();

    uint16_t marker = 0;
    if (!zvxiParcelReadU16(c, &marker))
        return headerCorrupt();
    // The open marker is accepted for a header-only read (bit 0 of flags) and for the monitor and
    // reopen modes. In other modes such a file is refused.
    if (marker == ZVX_MARKER_OPEN) {
        if (!(flags & 1) && f->mode != ZVX_FILEMODE_MONITOR && f->mode != ZVX_FILEMODE_REOPEN)
            return zvxReportError(
                ZVX_ERR_FILE, "ZVX Error: File is open by another application or was not closed properly.");
    } else if (marker != ZVX_MARKER_CLOSED) {
        return zvxReportError(ZVX_ERR_FILE, "ZVX Error: File is not a ZVX file: %s", f->path ? f->path : "");
    }
    f->marker = marker;

    int32_t i32 = 0;
    // A reread refreshes the end time, the counts and the write sequence of a known file. Version,
    // product and resolution are read just to move past them, so the widths skipped here must
    // match the other branch.
    if (reread) {
        uint16_t skip16 = 0;
        if (!zvxiParcelReadU16(c, &skip16))
            return headerCorrupt();
        // The product word exists only above this version. The version stored by the first read
        // decides, since the one in the parcel has just been skipped.
        if (f->version > ZVX_V_PRODUCT_ABOVE && !zvxiParcelReadU16(c, &skip16))
            return headerCorrupt();
        if (!zvxiParcelReadI32(c, &i32))
            return headerCorrupt();
    } else {
        uint16_t version = 0, product = 0;
        if (!zvxiParcelReadU16(c, &version))
            return headerCorrupt();
        if (version > ZVX_V_PRODUCT_ABOVE && !zvxiParcelReadU16(c, &product))
            return headerCorrupt();
        // The variable lifts the refusal of the listed versions only; the upper version limit and
        // the product check below still apply.
        if (!std::getenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS")) {
            if (const char* text = refusedVersionText(version))
                return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Unsupported ZVX file version: %d\n%s",
                                      version, text);
        }
        if (version > ZVX_FORMAT_VERSION_MAX)
            return zvxReportError(
                ZVX_ERR_FILE,
                "ZVX Error: Cannot open ZVX file because of version incompatibility.\nThe ZVX "
                "file version is %d.  Tessarin %s can read up to and including ZVX file "
                "version %d.",
                version, ZVX_RELEASE_TEXT, ZVX_FORMAT_VERSION_MAX);
        if (product != ZVX_PRODUCT_NUMBER)
            return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Bad product number: %s", f->path ? f->path : "");
        // Stored after the checks have passed, so a refused header leaves the record's earlier
        // version and product in place.
        f->version = version;
        f->product = product;

        int32_t res = 0;
        if (!zvxiParcelReadI32(c, &res))
            return headerCorrupt();
        // While a view is listed and a resolution is set, the new file must have the same one.
        // Otherwise this file's value becomes the process-wide one, as for the first file, when
        // g_resolution is still -1.
        if (zvxOpenViewCount() > 0 && g_resolution >= 0) {
            if (res != g_resolution)
                return zvxReportError(ZVX_ERR_FILE,
                                      "ZVX Error: %s resolution limit of %s differs from current "
                                      "resolution %s.",
                                      f->path ? f->path : "", time_resolution_name(res),
                                      time_resolution_name(g_resolution));
        } else {
            g_resolution = res;
            time_set_resolution(res, 2);
        }
        f->resolution = res;
    }

    // The || operators evaluate from left to right and stop at the first failure, which keeps the
    // reads in file order. Reordering the operands would assign the wrong values.
    if (!zvxiParcelReadI64(c, &f->endTime) || !zvxiParcelReadI32(c, &f->endDelta) ||
        !zvxiParcelReadI32(c, &f->typeCount))
        return headerCorrupt();
    if (f->version >= ZVX_V_DECLS && !zvxiParcelReadI32(c, &f->declCount))
        return headerCorrupt();
    if (!zvxiParcelReadI32(c, &f->numSigs))
        return headerCorrupt();
    if (f->version >= ZVX_V_SOURCE_FILES && !zvxiParcelReadI32(c, &f->numFiles))
        return headerCorrupt();
    // Cleared first so that a version without this field gives 0 rather than a value left from an
    // earlier read.
    f->writeSequence = 0;
    if (f->version >= ZVX_V_WRITE_SEQ) {
        int64_t seq = 0;
        if (!zvxiParcelReadI64(c, &seq))
            return headerCorrupt();
        f->writeSequence = static_cast<uint64_t>(seq);
    }
    // The remaining fields describe how the file was written. A reread leaves them alone, and with
    // them the gather buffer and the decompressor already set up.
    if (reread)
        return 0;

    // These versions carry none of the fields read in the other branch, so fixed values stand in
    // and no gather buffer is allocated.
    if (f->version < ZVX_V_BLOCKS) {
        zvxFree(f->release);
        f->release = copyText(ZVX_RELEASE_UNKNOWN);
        f->creationTime = 0;
        f->platform = 0;
        f->blockBufSize = 0;
    } else {
        int64_t i64 = 0;
        if (f->version >= ZVX_V_WRITER_INFO) {
            if (!zvxiParcelReadI32(c, &i32))
                return headerCorrupt();
            // The two texts are not kept; reading them moves the cursor on to the next field.
            zvxFree(zvxiReadParcelText(c, heapAlloc, ZVX_HDR_USER_MAX));
            zvxFree(zvxiReadParcelText(c, heapAlloc, ZVX_HDR_HOST_MAX));
            if (!zvxiParcelReadI64(c, &i64) || !zvxiParcelReadI32(c, &i32))
                return headerCorrupt();
        }
        if (!zvxiParcelReadI32(c, &i32))
            return headerCorrupt();
        f->creationTime = i32;
        // The new text is held in a local until it is known to be good, so a failure keeps the old
        // f->release.
        char* release = zvxiReadParcelText(c, heapAlloc, ZVX_HDR_RELEASE_MAX);
        if (!release)
            return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Unreadable QZT version. ZVX file corrupt.");
        zvxFree(f->release);
        f->release = release;
        uint8_t u8 = 0;
        if (!zvxiParcelReadU8(c, &u8))
            return headerCorrupt();
        f->platform = u8;
        int32_t size = 0;
        if (!zvxiParcelReadI32(c, &size))
            return headerCorrupt();
        // A size of 0 or above 16 MiB is refused too: the reader allocates it up front.
        if (!blockSizeAcceptable(size))
            return zvxReportError(ZVX_ERR_FILE,
                                  "ZVX Error: Impossible buffer size requested %d bytes. ZVX file corrupt.",
                                  size);
        f->blockBufSize = size;
        // On a reopen a buffer from the previous header may exist, and its size may differ from
        // the new one.
        zvxFree(f->gatherBuf);
        f->gatherBuf = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(size)));
        if (!f->gatherBuf)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(size));
        uint8_t compression = 0;
        if (!zvxiParcelReadU8(c, &compression))
            return headerCorrupt();
        if (compression > ZVX_COMPRESSION_LZ)
            return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Unknown compression version %d", compression);
        if (compression != ZVX_COMPRESSION_NONE) {
            uint8_t count = 0;
            if (!zvxiParcelReadU8(c, &count))
                return headerCorrupt();
            uint32_t params[ZVX_COMPRESSION_PARAMS_MAX] = {};
            // The count comes from the file and may exceed the array. The loop still reads that
            // many words, because the user text follows them, but stores no more than the array
            // holds.
            for (int i = 0; i < count; ++i) {
                if (!zvxiParcelReadI32(c, &i32))
                    return headerCorrupt();
                if (i < ZVX_COMPRESSION_PARAMS_MAX)
                    params[i] = static_cast<uint32_t>(i32);
            }
            // Releases the decompressor of an earlier open before the pointer is overwritten.
            zvxDecompressDestroy(f->decompressor);
            f->decompressor = zvxDecompressCreate(
                compression, params, count < ZVX_COMPRESSION_PARAMS_MAX ? count : ZVX_COMPRESSION_PARAMS_MAX);
            if (!f->decompressor)
                return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                      static_cast<unsigned long>(1));
        }
        char* user = zvxiReadParcelText(c, heapAlloc, ZVX_HDR_USER_TEXT_MAX);
        if (!user)
            return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal embedded user string. ZVX file corrupt.");
        zvxFree(f->userText);
        f->userText = user;
    }
    // From ZVX_V_PIECES on, the header takes up one whole parcel. Before that, the table of
    // contents starts right after the last header byte: with the parcel at position 0 and the read
    // position 300 bytes into it, the result is 300.
    f->headerLength = f->version >= ZVX_V_PIECES ? ZVX_PARCEL_SIZE : c->parcelPos + (c->rawPos - c->parcel);
    return 0;
}

// ---- open ----

int zvxiFileOpen(const char* path, const char* logicalName, ZvxFile** slot, int mode, int flags,
                 elab_cb* options)
{
    if (!slot)
        return 0;
    bool created = false;
    // A reopen reuses the record in the slot. A reopen with an empty slot falls back to creating
    // one, and that record is then destroyed on failure like any other made here.
    if (!(mode == ZVX_FILEMODE_REOPEN && *slot)) {
        *slot = zvxiFileCreate(logicalName, mode);
        if (!*slot)
            return zvxLastErrorCode();
        created = true;
    }
    ZvxFile* f = *slot;
    // This mode wants just the record, so no path is needed and nothing is read.
    if (mode == ZVX_FILEMODE_CREATE)
        return 0;
    // The worker reads through the descriptor and the header's buffers, which this call
    // replaces.
    zvxiReadAheadStop(f);

    int result = 0;
    bool newlyRegistered = false;
    // Common exit for failures after this point. It adds the message while f->path still exists,
    // then undoes what this call did: a record made here is destroyed and the slot cleared, while
    // a reopened record survives with its descriptor closed.
    auto fail = [&](int code) {
        if (f->flags & ZVX_FILE_LOAD_INTERRUPTED) {
            zvxReportError(ZVX_ERR_FILE, "ZVX File Load Interrupted!");
            zvxAppendError("\nFile not opened: %s", f->path ? f->path : "");
        } else if (mode != ZVX_FILEMODE_REOPEN) {
            if (f->path)
                zvxAppendError("\nCannot open file: %s", f->path);
            else
                zvxAppendError("\nCannot open ZVX file.");
        }
        // A record that was already listed before this call stays listed.
        if (newlyRegistered)
            zvxiFileUnregister(f);
        if (created) {
            zvxiFileUnregister(f);
            zvxiFileDestroy(f);
            *slot = nullptr;
        } else if (f->fd >= 0) {
            plat_close(f->fd);
            f->fd = -1;
        }
        return code;
    };

    const bool hasPath = path && *path;
    // A NULL path keeps the stored one, so a reopen can leave it out.
    if (f->path && (!path || !*path || std::strcmp(f->path, path) != 0)) {
        if (path) {  // an empty or different path drops the stored one
            zvxFree(f->path);
            f->path = nullptr;
        }
    }
    if (hasPath && !f->path) {
        f->path = copyText(path);
        if (!f->path) {
            zvxReportError(ZVX_ERR_ALLOC, "ZVX Error: Couldn't allocate space for filename.");
            return fail(ZVX_ERR_ALLOC);
        }
    } else if (!hasPath && mode != ZVX_FILEMODE_REOPEN) {
        zvxReportError(ZVX_ERR_FILE, "ZVX Error: NULL filename specified to zvxiFileOpen().");
        return fail(ZVX_ERR_FILE);
    }
    if (f->path) {
        // The descriptor is replaced even when the path is unchanged, so a file that was swapped
        // for another under the same name is picked up.
        if (f->fd >= 0)
            plat_close(f->fd);
        f->fd = zvxiOpenReadOnly(f->path);
        if (f->fd < 0) {
            zvxReportError(ZVX_ERR_FILE, "ZVX Error: Couldn't open %s", f->path);
            return fail(ZVX_ERR_FILE);
        }
        PlatFileInfo st;
        // The division drops an incomplete parcel at the end: a file of two and a half parcels
        // counts as 2. If the size cannot be read the count is 0.
        f->parcelCount = plat_fstat(f->fd, &st) == 0 ? st.size / ZVX_PARCEL_SIZE : 0;
    }

    if (zvxiReadFileHeader(f, flags, 0) != 0)
        return fail(1);
    // A header-only open leaves the descriptor open, but the record is not listed and has no
    // channels loaded.
    if (flags & 1)
        return 0;

    // Reading the header used the same built-in channel, so it is reset before the table of
    // contents is read. The block size is now known, which the cursor made next needs for its
    // buffer.
    initTocChannel(f);
    CursorPtr cursor(zvxiCursorCreate(&f->tocChannel));
    if (!cursor) {
        zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(sizeof(ZvxParcelCursor) + f->blockBufSize));
        return fail(ZVX_ERR_ALLOC);
    }
    ZvxParcelCursor* c = cursor.get();
    zvxiCursorSetPosition(c, f->headerLength);
    zvxiNextBlock(c);

    // Versions before blocks have one data channel, declared here as number 1, and their table of
    // contents starts with a plain list of its checkpoints.
    if (f->version < ZVX_V_BLOCKS) {
        result = zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, -1);
        if (result)
            return fail(result);
        for (;;) {
            int64_t position = 0, time = 0;
            int32_t ordinal = 0, delta = 0;
            if (!zvxiBlockReadI64(c, &position)) {
                zvxiTocCorrupt(f);
                zvxAppendError("\nZVX Error: File table of contents is corrupt.");
                return fail(1);
            }
            // A zero position ends the list. The terminator consists of that one field, so the
            // test must come before the other three are read.
            if (position == 0)
                break;
            if (!zvxiBlockReadI32(c, &ordinal) || !zvxiBlockReadI64(c, &time) ||
                !zvxiBlockReadI32(c, &delta)) {
                zvxiTocCorrupt(f);
                zvxAppendError("\nZVX Error: File table of contents is corrupt.");
                return fail(1);
            }
            result = zvxiChannelAddCheckpoint(f, 1, time, delta, ordinal, position, 0);
            if (result)
                return fail(result);
        }
    }

    // zvxiFileRegister returns 0 only when it added the record (f is not NULL here), so a file
    // that was already listed is not removed if loading fails.
    newlyRegistered = zvxiFileRegister(f) == 0;
    result = zvxiLoadSymbolsBegin(c, options);
    if (result == 0) {
        result = zvxiReadSymbolTable(c);
        if (result == 0) {
            // Starts at 1 because channel 0 has just been read as the symbol table. The remaining
            // channels of the TOC, index and context kinds are read in number order until one
            // fails.
            for (int i = 1; i <= f->channelCount && result == 0; ++i) {
                ZvxChannel* ch = f->channels[i];
                if (!ch || (ch->kind != ZVX_TOC_CHANNEL && ch->kind != ZVX_INDEX_CHANNEL &&
                            ch->kind != ZVX_CONTEXT_CHANNEL))
                    continue;
                // The cursor reads as the channel itself, so the owner check accepts the
                // channel's own parcels.
                c->channel = ch;
                // The sequence number and checkpoint belong to the chain read before, so they are
                // cleared before the cursor moves to another channel.
                c->sequence = 0;
                c->checkpoint = nullptr;
                zvxiCursorSetPosition(c, ch->startPos);
                // Without a start position there is nothing to read. The default is -1, and
                // position 0 is where the file header lies.
                if (ch->startPos <= 0)
                    continue;
                // A channel that yields no block is an error only if the file is finished and the
                // cursor recorded why it stopped. In a file still being written, the data may
                // simply not be there yet.
                if (zvxiNextBlock(c))
                    result = zvxiReadSymbolChannel(c);
                else if (zvxiFileIsFinished(f) && c->endWhy)
                    result = zvxiCursorReportBrokenOff(c, ZVX_ERR_FILE);
            }
        } else if (newlyRegistered) {
            // The flag is cleared along with the listing, so the failure exit does not repeat the
            // removal.
            zvxiFileUnregister(f);
            newlyRegistered = false;
        }
    }
    // The loop above may have left the cursor on another channel, so it is put back on channel 0
    // before loading is closed.
    c->channel = &f->tocChannel;
    // Runs after a failure too and is told about it. Its own return value decides whether the open
    // fails; if nothing failed before it, the code returned is 1.
    if (zvxiLoadSymbolsEnd(c, result != 0) != 0)
        return fail(result ? result : 1);

    // Both marks start as true and one ordinary data channel without the flag clears them. Merged,
    // merge-member and memory channels are left out, and a file with no ordinary data channel
    // counts as both.
    f->indexed = 1;
    f->scaleOptimized = 1;
    for (int i = 0; i <= f->channelCount; ++i) {
        const ZvxChannel* ch = f->channels ? f->channels[i] : nullptr;
        if (!ch || ch->kind != ZVX_DATA_CHANNEL ||
            (ch->flags & (ZVX_CHANNEL_MERGED | ZVX_CHANNEL_MERGE_MEMBER | ZVX_CHANNEL_MEMORY)))
            continue;
        if (!(ch->flags & ZVX_CHANNEL_INDEXED))
            f->indexed = 0;
        if (!(ch->flags & ZVX_CHANNEL_SCALE_OPTIMIZED))
            f->scaleOptimized = 0;
    }
    if (!(f->indexed && f->scaleOptimized) && f->version > ZVX_V_PIECES)
        zvxReportError(ZVX_ERR_NOT_INDEXED, "ZVX File is not indexed and/or scale optimized !");
    return 0;
}

// ---- destruction ----

int zvxiFileDestroy(ZvxFile* f)
{
    if (!f)
        return 0;
    // With readers still active the record stays whole. The idle check has then marked it for a
    // deferred close.
    if (!zvxiFileCheckIdle(f))
        return 0;
    // The worker reads through the descriptor and the header's buffers, so it must stop before
    // those are closed and freed below.
    zvxiReadAheadStop(f);
    zvxiFileUnregister(f);
    if (f->twin && g_hooks.twinDestroy)
        g_hooks.twinDestroy(f->twin);
    f->twin = nullptr;
    // This cursor can point into the channels, so it goes before they do.
    if (f->updateCursor)
        zvxiCursorDestroy(f->updateCursor);
    f->updateCursor = nullptr;
    if (f->fd >= 0)
        plat_close(f->fd);
    f->fd = -1;
    if (g_hooks.fileLocationRelease)
        g_hooks.fileLocationRelease(f);
    if (g_hooks.virtualsRelease)
        g_hooks.virtualsRelease(f);
    // The registry holds symbols of the file: it goes before the symbols and types.
    if (f->rdb && g_hooks.rdbDestroy)
        g_hooks.rdbDestroy(f->rdb);
    f->rdb = nullptr;
    if (g_hooks.linksRelease)
        g_hooks.linksRelease(f);
    if (f->pathexprData && g_hooks.pathexprRelease)
        g_hooks.pathexprRelease(f->pathexprData);
    f->pathexprData = nullptr;
    if (g_hooks.pathexprFileRelease)
        g_hooks.pathexprFileRelease(f);
    if (f->metaData && g_hooks.metaDataDestroy)
        g_hooks.metaDataDestroy(f->metaData);
    zvxSerialTableDestroy(f);
    if (f->messages && g_hooks.msgRelease)
        g_hooks.msgRelease(f);
    zvxFree(f->messages);
    if (f->sourceFiles) {
        // The table has numFiles + 1 entries, counting entry 0, hence the inclusive bound.
        for (int i = 0; i <= f->numFiles; ++i)
            zvxFree(f->sourceFiles[i].name);
        zvxFree(f->sourceFiles);
    }
    // For the other kinds the value is a plain number, and freeing it as a pointer would corrupt
    // the heap.
    for (int i = 0; i < f->propertyCount; ++i)
        if (isTextProperty(f->properties[i].kind))
            zvxFree(reinterpret_cast<void*>(f->properties[i].value));
    zvxFree(f->properties);
    zvxiFileFreeBlockCache(f);
    if (f->symbolTable && g_hooks.symbolTableDestroy)
        g_hooks.symbolTableDestroy(f->symbolTable);
    if (f->objectChain && g_hooks.objectChainRelease)
        g_hooks.objectChainRelease(f->objectChain);
    zvxFree(f->path);
    zvxFree(f->logicalName);
    zvxFree(f->triggers);
    zvxFree(f->delivery);
    zvxFree(f->gatherBuf);
    zvxFree(f->release);
    zvxFree(f->userText);
    zvxDecompressDestroy(f->decompressor);
    if (f->channels) {
        for (int i = 0; i <= f->channelCount; ++i)
            zvxiChannelDestroy(f->channels[i]);
        zvxFree(f->channels);
    }
    // The built-in channel is part of the record, not a separate allocation, so just its
    // checkpoint list is released.
    zvxiChannelFreeCheckpoints(&f->tocChannel);
    zvxiLoadSymbolsRelease(f);
    if (f->pool) {
        // PoolDestroy takes the address of a handle, and f->pool is stored as void*, so a typed
        // local copy is passed.
        Pool pool = static_cast<Pool>(f->pool);
        PoolDestroy(&pool);
    }
    zvxFree(f);
    return 0;
}

// Not a pure query: finding a reader also sets deferredClose on the record. Call it only when the
// file is meant to be closed.
int zvxiFileCheckIdle(ZvxFile* f)
{
    if (!f || !f->channels)
        return 1;
    for (int i = 0; i <= f->channelCount; ++i) {
        if (f->channels[i] && f->channels[i]->readerCount > 0) {
            f->deferredClose = 1;
            return 0;
        }
    }
    return 1;
}

void zvxiFileResetArchiveCount(ZvxFile* f)
{
    ZVX_ASSERT(f);
    // Acts on reopened files alone. For other modes the count from the header stands.
    if (f->mode == ZVX_FILEMODE_REOPEN)
        f->numSigs = -1;
}

void zvxiFreeSlot(void** slot)
{
    // Clearing the slot after the free makes a second call on it harmless, as an empty slot
    // returns here.
    if (!slot || !*slot)
        return;
    zvxFree(*slot);
    *slot = nullptr;
}

// ---- queries ----

int zvxiFileGetEndTime(ZvxFile* f, int64_t* time)
{
    *time = f->endTime;
    return 0;
}

int zvxiFileGetEndDelta(ZvxFile* f, int32_t* delta)
{
    *delta = f->endDelta;
    return 0;
}

// Compares just the oldest checkpoint of each channel, so it relies on the lists being kept in
// order. Time decides first and delta breaks ties: (100, 0) beats (100, 2). On a full tie the
// lower channel number stays.
ZvxCheckpt* zvxiFileEarliestCheckpoint(ZvxFile* f)
{
    ZvxCheckpt* best = nullptr;
    if (!f || !f->channels)
        return nullptr;
    for (int i = 0; i <= f->channelCount; ++i) {
        const ZvxChannel* ch = f->channels[i];
        // A channel without checkpoints is passed over rather than restarting the choice.
        if (!ch || zvxChannelKindIsTocLike(ch->kind) || !ch->oldest)
            continue;
        ZvxCheckpt* cp = ch->oldest;
        if (!best || cp->time < best->time || (cp->time == best->time && cp->delta < best->delta))
            best = cp;
    }
    return best;
}

int zvxiFileStartTime(ZvxFile* f, int64_t* time)
{
    // A file without checkpoints, or whose earliest one has time -1, starts at 0.
    const ZvxCheckpt* cp = zvxiFileEarliestCheckpoint(f);
    *time = cp && cp->time != -1 ? cp->time : 0;
    return 0;
}

int zvxiFileStartDelta(ZvxFile* f, int32_t* delta)
{
    // Uses the same checkpoint and the same fallback as zvxiFileStartTime, so the two results
    // belong together.
    const ZvxCheckpt* cp = zvxiFileEarliestCheckpoint(f);
    *delta = cp && cp->time != -1 ? cp->delta : 0;
    return 0;
}

void zvxiFileAddProperty(ZvxFile* f, int kind, intptr_t value)
{
    if (!f)
        return;
    if (f->propertyCount == f->propertyCapacity) {
        // The capacity goes 8, 16, 32 and so on, so that most additions need no reallocation.
        const int cap = f->propertyCapacity ? f->propertyCapacity * 2 : 8;
        auto* grown = static_cast<ZvxPropertyEntry*>(
            zvxRealloc(f->properties, sizeof(ZvxPropertyEntry) * static_cast<size_t>(cap)));
        if (!grown) {
            // The list took ownership of a text value on entry, so it must free it when the entry
            // cannot be stored. The caller is not told.
            if (isTextProperty(kind))
                zvxFree(reinterpret_cast<void*>(value));
            return;
        }
        f->properties = grown;
        f->propertyCapacity = cap;
    }
    f->properties[f->propertyCount++] = ZvxPropertyEntry{kind, value};
}

intptr_t zvxiFilePropertyInt(ZvxFile* f, int index)
{
    if (!f || index < 0 || index >= f->propertyCount)
        return -1;
    const ZvxPropertyEntry& p = f->properties[index];
    // -1 stands for a bad index or another kind, so a stored value of -1 cannot be told apart from
    // those.
    return p.kind == 1 || p.kind == 4 || p.kind == 5 ? p.value : -1;
}

intptr_t zvxiFilePropertyText(ZvxFile* f, int index)
{
    if (!f || index < 0 || index >= f->propertyCount)
        return 0;
    const ZvxPropertyEntry& p = f->properties[index];
    // The result is a pointer carried as an integer. The record still owns the text, so the caller
    // must not free it or use it after the file is destroyed.
    return p.kind == 6 ? p.value : 0;
}

int zvxiFileSetSourceFile(ZvxFile* f, int index, const char* name, int value)
{
    // Index numFiles itself is valid because the table has one more entry than the count. The
    // table is not grown here; zvxiCreateSimFileDecl does that first.
    if (!f || index < 0 || index > f->numFiles || !f->sourceFiles)
        return zvxReportError(ZVX_ERR_ILLEGAL_ARG, "ZVX Error: Illegal source file number: %d", index);
    ZvxSourceFile& e = f->sourceFiles[index];
    // The old name is released before the new one is copied, so the name passed in must not be the
    // entry's own stored text.
    zvxFree(e.name);
    e.name = copyText(name);
    e.value = value;
    return 0;
}

int zvxiCreateSimFileDecl(void*, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    int index = 0, value = 0;
    // Four words: the command itself, index, name and value. The upper limit on the index bounds
    // the table that a script can make this allocate.
    if (objc != 4 || Tcl_GetIntFromObj(nullptr, objv[1], &index) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, objv[3], &value) != TCL_OK || index < 0 || index > 1000000) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Bad file decl descriptor.", -1));
        return TCL_ERROR;
    }
    ZvxFile* f = g_hooks.currentFile ? g_hooks.currentFile() : nullptr;
    // With no open current file the declaration is dropped and the script carries on, since this
    // is not treated as an error.
    if (!f || f->fd < 0)
        return TCL_OK;
    if (!f->sourceFiles || index > f->numFiles) {
        // Entries present now, counting entry 0. With numFiles 3 and index 6 the table grows from
        // 4 to 7 entries, and the last 3 are cleared below.
        const int old = f->sourceFiles ? f->numFiles + 1 : 0;
        auto* grown = static_cast<ZvxSourceFile*>(
            zvxRealloc(f->sourceFiles, sizeof(ZvxSourceFile) * static_cast<size_t>(index + 1)));
        if (!grown) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("Bad file decl descriptor.", -1));
            return TCL_ERROR;
        }
        // realloc leaves new entries undefined, and both zvxiFileSetSourceFile and zvxiFileDestroy
        // free the name found in an entry, so it must start as NULL.
        std::memset(grown + old, 0, sizeof(ZvxSourceFile) * static_cast<size_t>(index + 1 - old));
        f->sourceFiles = grown;
        f->numFiles = index;
    }
    zvxiFileSetSourceFile(f, index, Tcl_GetString(objv[2]), value);
    return TCL_OK;
}

void* zvxiFilePoolAlloc(ZvxFile* f, size_t size)
{
    if (!f)
        return nullptr;
    // The pool is made at the first request. Its memory is given back as a whole when the file is
    // destroyed, so pieces from it must not be passed to zvxFree.
    if (!f->pool)
        f->pool = PoolCreate(f->logicalName ? f->logicalName : "zvx file", 0);
    return PoolAlloc(static_cast<Pool>(f->pool), size);
}

ZvxChannel* zvxiFileChannel(ZvxFile* f, int number)
{
    if (!f || !f->channels || number < 0 || number > f->channelCount)
        return nullptr;
    return f->channels[number];
}

ZvxChannel* zvxiFileKind9Channel(ZvxFile* f)
{
    return f ? zvxiChannelFindByType(f, ZVX_META_CHANNEL) : nullptr;
}

ZvxChannel* zvxiChannelFindByType(ZvxFile* f, int kind)
{
    ZvxChannel* found = nullptr;
    // Runs on after a match, so with two channels of the kind, say 2 and 5, channel 5 is returned.
    // Channel 0 is not considered.
    for (int i = 1; f && f->channels && i <= f->channelCount; ++i)
        if (f->channels[i] && f->channels[i]->kind == kind)
            found = f->channels[i];
    return found;
}

const char* zvxiAppendProcessName(dstr* text, const char* name)
{
    if (!name)
        return dstrAppend(text, "<anonymous>");
    // The tests run in order, so a short name such as "#" stops at its terminator and nothing
    // beyond it is read.
    if (name[0] == '#' && name[1] && name[2] == '#') {
        const char* word = nullptr;
        switch (name[1]) {
        case 'F': word = "#FORK#"; break;
        case 'a': word = "#ASSIGN#"; break;
        case 'e': word = "#FINAL#"; break;
        case 'f': word = "#FORCE#"; break;
        case 'i': word = "#INITIAL#"; break;
        case 'p': word = "#ALWAYS#"; break;
        case 'w': word = "#IMPLICIT-WIRE"; break;
        default: break;
        }
        // Skips the three characters of the short form and appends the rest: "#p#42" becomes
        // "#ALWAYS#42". An unknown letter leaves word NULL, and the name is appended unchanged.
        if (word) {
            dstrAppend(text, word);
            return dstrAppend(text, name + 3);
        }
    }
    return dstrAppend(text, name);
}

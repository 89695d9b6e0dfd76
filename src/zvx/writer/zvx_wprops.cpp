// File properties, the command line, the archive-map walk, copy-out and restore, and the
// copy-generation step.
#include "zvx/writer/zvx_wprops.h"

#include <cstring>
#include <string>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "platform/file_map.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/writer/zvx_wbytes.h"

namespace {

constexpr unsigned char kPropertyToken = 61;
constexpr unsigned char kArchiveMapToken = 70;
// A joined line of 1023 bytes, spaces included, is stored as one text; one of 1024 goes out
// argument by argument.
constexpr size_t kCommandLineLimit = 1024;

// Runs the channel's flush function once a write has passed the buffer limit; the 29
// bytes of slack past the limit hold any fixed-width field written before the check.
void afterField(ZvxWrtChannel* ch)
{
    if (ch->cursor > ch->limit && ch->flush)
        ch->flush(ch);
}

// Stores the field first and checks the limit after, so no flush splits it. The dirty flag is set
// before the check, so a flush finds it set.
void put8(ZvxWrtChannel* ch, uint32_t v)
{
    ch->cursor = zvxw::put8(ch->cursor, v);
    ch->flags |= ZVXC_DIRTY;
    afterField(ch);
}

void put32(ZvxWrtChannel* ch, uint32_t v)
{
    ch->cursor = zvxw::put32(ch->cursor, v);
    ch->flags |= ZVXC_DIRTY;
    afterField(ch);
}

void put64(ZvxWrtChannel* ch, uint64_t v)
{
    ch->cursor = zvxw::put64(ch->cursor, v);
    ch->flags |= ZVXC_DIRTY;
    afterField(ch);
}

// A fixed field of `size` bytes holds a text up to its first NUL or its end.
void putField(ZvxWrtChannel* ch, const char* field, size_t size)
{
    // A field filled to its end has no NUL, so strnlen stops at size and the copy supplies the
    // terminator.
    const std::string text(field, strnlen(field, size));
    zvxiPutString(ch, text.c_str());
}

ZvxWrtChannel* tocOf(ZvxWrtFile* fp) { return fp ? fp->toc : nullptr; }

// Token 61 and the kind byte.
void propertyHead(ZvxWrtChannel* toc, int kind)
{
    put8(toc, kPropertyToken);
    put8(toc, static_cast<uint32_t>(kind));
}

void copyMessage(const char* text) { msg_fprintf(MSG_F_ERROR, stdout, "%s", text); }

}  // namespace

// The kind is checked before the head is written, so a refused kind or a missing toc returns 0 and
// leaves no half record. A null text is stored as an empty string.
int zvxiPutFileTextProperty(ZvxWrtFile* fp, int kind, const char* text)
{
    ZvxWrtChannel* toc = tocOf(fp);
    if (!toc || (kind != 0 && kind != 2 && kind != 7))
        return 0;
    propertyHead(toc, kind);
    zvxiPutString(toc, text ? text : "");
    return 1;
}

int zvxiPutFileNumberProperty(ZvxWrtFile* fp, int kind, int32_t number)
{
    ZvxWrtChannel* toc = tocOf(fp);
    if (!toc || (kind != 1 && kind != 4 && kind != 5))
        return 0;
    propertyHead(toc, kind);
    put32(toc, static_cast<uint32_t>(number));
    return 1;
}

int zvxiPutFileFlagProperty(ZvxWrtFile* fp, int kind)
{
    ZvxWrtChannel* toc = tocOf(fp);
    if (!toc || kind != 3)
        return 0;
    propertyHead(toc, kind);
    return 1;
}

int zvxiPutFileStructProperty(ZvxWrtFile* fp, int kind, const ZvxWrtCreationInfo* info)
{
    ZvxWrtChannel* toc = tocOf(fp);
    if (!toc || kind != 6 || !info)
        return 0;
    // The fields follow in a fixed order with no tags between them, so changing the order changes
    // the record's layout.
    propertyHead(toc, kind);
    put64(toc, static_cast<uint64_t>(info->time));
    for (int32_t w : info->words1)
        put32(toc, static_cast<uint32_t>(w));
    putField(toc, info->text1, sizeof info->text1);
    putField(toc, info->text2, sizeof info->text2);
    putField(toc, info->text3, sizeof info->text3);
    const auto number = static_cast<uint64_t>(info->number);
    put64(toc, number);
    // The upper half goes out a second time: 0x500000002 is written whole and then followed by 5.
    put32(toc, static_cast<uint32_t>(number >> 32));
    zvxiPutString(toc, info->text4 ? info->text4 : "");
    zvxiPutString(toc, info->text5 ? info->text5 : "");
    put64(toc, static_cast<uint64_t>(info->number2));
    for (int32_t w : info->words2)
        put32(toc, static_cast<uint32_t>(w));
    return 1;
}

int zvxiPutCommandLine(ZvxWrtFile* fp, int argc, const char* const* argv)
{
    if (!tocOf(fp))
        return 0;
    std::string joined;
    // A space follows each argument, the last one too: "a" and "bc" give 5 bytes. A null argv
    // leaves the text empty and so takes the short path, which keeps the loop further down from
    // reading it.
    for (int i = 0; i < argc && argv; ++i) {
        joined += argv[i] ? argv[i] : "";
        joined += ' ';
    }
    if (joined.size() < kCommandLineLimit) {
        zvxiPutFileTextProperty(fp, 7, joined.c_str());
        return 1;
    }
    // The long form stores the count first, as kind 1, then one kind 2 record per argument.
    zvxiPutFileNumberProperty(fp, 1, argc);
    for (int i = 0; i < argc; ++i)
        zvxiPutFileTextProperty(fp, 2, argv[i] ? argv[i] : "");
    return 1;
}

void zvxiPutArchiveMap(ZvxWrtFile* fp, ZvxWrtChannel* ch)
{
    if (!fp || !ch || !fp->archiveMap)
        return;
    // The lambda captures nothing and gets the channel through the data pointer. Each entry
    // becomes the token, the archive number and the channel number, 1 + 4 + 4 = 9 bytes.
    zvxArchiveMapForEach(
        &fp->archiveMap,
        [](int32_t archiveNumber, int32_t channel, void* data) {
            auto* c = static_cast<ZvxWrtChannel*>(data);
            put8(c, kArchiveMapToken);
            put32(c, static_cast<uint32_t>(archiveNumber));
            put32(c, static_cast<uint32_t>(channel));
        },
        ch);
    ch->flags |= ZVXC_DIRTY;
}

// Feeds the log file to fn in blocks from position 0 up. After the last block fn gets one call
// with length 0 as the end mark; after a read error that call does not come.
int zvxiCopyLogOut(ZvxWrtFile* sender, ZvxCopyOutFn fn, void* data)
{
    ZvxWrtFile* r = zvxiReceiver(sender);
    if (!r || !r->ps || !fn)
        return 0;
    ZvxParcelState* ps = r->ps;
    zvxiFileSettle(r);
    // knownPos is 0 while the copy runs and is put back on each way out.
    const int64_t saved = ps->knownPos;
    ps->knownPos = 0;
    if (plat_fsync(ps->fd) != 0) {
        ps->knownPos = saved;
        copyMessage("ERROR copying log file\n");
        return 0;
    }
    unsigned char buffer[ZVX_COPY_BLOCK];
    int64_t pos = 0;
    for (;;) {
        const long n = zvxiReadAll(ps->fd, buffer, sizeof buffer, pos);
        if (n < 0) {
            ps->knownPos = saved;
            copyMessage("ERROR copying log file\n");
            return 0;
        }
        fn(data, buffer, static_cast<int>(n));
        if (n == 0)
            break;
        pos += n;
    }
    ps->knownPos = saved;
    // A failure here returns 0 although fn has already had the data and the end call.
    if (plat_fsync(ps->fd) != 0) {
        copyMessage("ERROR copying log file\n");
        return 0;
    }
    return 1;
}

// Writes the blocks that fn supplies over the log file from position 0 up. A count of zero or less
// ends the loop, and the last fsync decides the result. A failure midway leaves the blocks written
// so far in the file.
int zvxiRestoreLog(ZvxWrtFile* sender, ZvxRestoreFn fn, void* data)
{
    ZvxWrtFile* r = zvxiReceiver(sender);
    if (!r || !r->ps || !fn)
        return 0;
    ZvxParcelState* ps = r->ps;
    // The restored bytes are written here, in order: a write handed to the write-out
    // thread would fail unseen by this call, and the commit below could come before it.
    zvxiFileWriteOutStop(r);
    const int64_t saved = ps->knownPos;
    ps->knownPos = 0;
    if (plat_fsync(ps->fd) != 0) {
        ps->knownPos = saved;
        copyMessage("ERROR restoring log file\n");
        return 0;
    }
    unsigned char buffer[ZVX_COPY_BLOCK];
    int64_t pos = 0;
    for (;;) {
        const int n = fn(data, buffer, ZVX_COPY_BLOCK);
        if (n <= 0)
            break;
        // A count above the buffer would write bytes the function never filled.
        if (n > ZVX_COPY_BLOCK || zvxiFileWrite(r, buffer, static_cast<size_t>(n), pos) != 0) {
            ps->knownPos = saved;
            copyMessage("ERROR restoring log file\n");
            return 0;
        }
        pos += n;
    }
    ps->knownPos = saved;
    if (plat_fsync(ps->fd) != 0) {
        copyMessage("ERROR copying log file\n");
        return 0;
    }
    return 1;
}

void zvxiCopyGenerationStep(ZvxWrtFile* fp)
{
    if (!fp)
        return;
    // The mark is a copy of archiveHigh at this call; later changes of archiveHigh do not move it.
    fp->copyMark = fp->sender.archiveHigh;
    ++fp->copyCount;
}

void zvxiSetCopyRename(ZvxWrtFile* fp, int on)
{
    // Any nonzero value is stored as 1.
    if (fp)
        fp->copyRename = on ? 1 : 0;
}

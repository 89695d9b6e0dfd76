// The optimize copy: channels, symbols and data blocks of a read log into a new log.
#include "zvx/writer/zvx_optimize.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/pool_report.h"
#include "platform/file_ops.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_meta_write.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_wcopy.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wsignals.h"

namespace {

// Kind-class masks (low word, high word) that decide how a source symbol is copied.
struct Mask {
    uint32_t low, high;
};
constexpr Mask kRegionKinds{0x000E80FEu, 0x622D3C00u};
constexpr Mask kSignalKindsWithStream{0xFFE01F00u, 0x01000000u};
// The 0x01000000 bit of the high word is in this mask and in kSignalKindsWithStream as well.
// copyOne tests the stream mask first, so a kind with that bit gets the stream set-up; swapping
// the two tests would lose it.
constexpr Mask kSignalKinds{0x00000000u, 0x01000034u};
constexpr Mask kArchiveKinds{0xFFE01F00u, 0x1010C0F6u};
constexpr Mask kExtraArchiveKinds{0x00000000u, 0x00000010u};
constexpr uint32_t kLowArchiveKinds = 0xFFE01F00u;

// The bits handed on to the writer. The timing, memory and symbols-only bits steer
// zvxWrtOptimizeCopy alone and are masked off before the file is made.
constexpr uint32_t kWriterFlags = ZVX_OPT_COMPRESS | ZVX_OPT_SUMMARIES | ZVX_OPT_INDEX;

bool kindIn(const ZvxObj* sym, Mask m) { return zvxSymbolKindInMask64(sym, m.low, m.high); }

// The steady clock never steps back, so the difference of two readings stays a true duration even
// when the system time is changed during a copy.
double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The line goes to standard output and the pool report to standard error. The flush between them
// keeps the line ahead of its report when both streams end in the same place.
void memoryLines(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
    const char* text = nullptr;
    PoolUsageReport(0, &text);
    if (text)
        std::fputs(text, stderr);
}

// The type kinds whose values need their event stream set up beside the signal.
bool needsStreamSetup(const type_desc* type) { return type && (type->kind == 201 || type->kind == TD_REF); }

// State of one copy. The pointers are borrowed: zvxWrtOptimizeCopy closes fp itself. makeChannels
// has to run first, then root must be set, because copyTree uses it as the copy of the source
// root.
struct Copier {
    ZvxFile* src;
    ZvxWrtFile* fp;
    ZvxObj* root;
    // Source symbol to its copy. Only successful copies are entered, so a missing parent means
    // that the parent was not copied and its children have nowhere to go.
    std::map<ZvxObj*, ZvxObj*, std::less<ZvxObj*>> copies;

    void unsupported(ZvxObj* s)
    {
        zvxiLogMessage("Warning: Ignoring unsupported object %s.\n", ObjGetPath(s, 0));
    }

    // Makes the signal or variable with the source's type, port direction and archive numbers.
    // Null means that the symbol has no type or that the writer refused it; copyOne then logs it
    // as unsupported.
    ZvxObj* copySignal(ZvxObj* s, ZvxObj* parent, bool streamSetup)
    {
        auto* type = static_cast<type_desc*>(zvxSymbolPtrAttribute(s, 12));
        if (!type)
            return nullptr;
        std::string name = s->name ? s->name : "";
        // With copyRename set and a copyCount of 2, "clk" becomes "clk^2".
        if (fp->copyRename)
            name += "^" + std::to_string(fp->copyCount);
        const int port = ObjPortDirCode(ObjGetPortMode(s));
        const int slots = ObjGetSlotCount(s);
        const uint32_t* an = ObjGetArchiveNumbers(s);
        std::vector<uint32_t> numbers;
        // A net's numbers come in the order the file lists them, the order the writer
        // takes them in.
        if (an && slots > 0)
            numbers.assign(an, an + slots);
        // The count follows the vector, not the source: a symbol with slots but no number array
        // passes 0, so the writer is never told of numbers that the vector does not hold.
        const int count = numbers.empty() ? 0 : slots;
        const bool variable = s->cls & (ZVX_CLASS_SCALAR_VARIABLE | ZVX_CLASS_COMPOUND_VARIABLE);
        ZvxObj* made = variable ? zvxWrtCreateVariableWithArchiveNumbers(parent, name.c_str(), type, port,
                                                                         nullptr, count, numbers.data(), 0)
                                : zvxWrtCreateSignalWithArchiveNumbers(parent, name.c_str(), type, port,
                                                                       nullptr, count, numbers.data(), 0);
        if (!made)
            return nullptr;
        if (streamSetup && needsStreamSetup(type) && fp->data) {
            if (zvxIndexOn()) {
                // The write-behind is settled before the peer channel's archive is touched from
                // here. The init call that follows does nothing when that channel is not indexed
                // or the new symbol has no archive number.
                zvxiWriteBehindSettle(fp);
                zvxiIndexArchInitObject(fp->data->peer, made);
            }
        }
        zvxWrtCopyFileInfo(parent, made, s);
        zvxWrtCopyAssertionText(s, made);
        made->userKind = s->userKind;
        return made;
    }

    // Raises the writer's high-water mark to the highest archive number the copy uses.
    void raiseHighWater(ZvxObj* s, ZvxObj* made)
    {
        int64_t top = 0;
        // For these kinds the numbers are read from the copy and not from the source, so the mark
        // follows what the writer really holds.
        if (kindIn(s, kArchiveKinds)) {
            if (!made)
                return;
            const int slots = zvxWrtGetSlotCount(made);
            const uint32_t* an = zvxWrtGetArchiveNumberArray(made);
            if (!an || slots <= 0)
                return;
            // Only the first number is read and the rest are taken to follow it. A first number of
            // 40 with 8 slots gives 47; a single slot of the extra kind gives 41.
            top = an[0];
            if (kindIn(made, kExtraArchiveKinds) && slots == 1)
                top += 1;
            else if (slots > 1)
                top += slots - 1;
        } else if (zvxSymbolKindInMask64(s, kLowArchiveKinds, 0)) {
            const int slots = ObjGetSlotCount(s);
            const uint32_t* an = ObjGetArchiveNumbers(s);
            if (!an || slots <= 0)
                return;
            top = an[0] + (slots > 1 ? slots - 1 : 0);
        }
        // The mark only ever rises. A top of 0, left when no branch applied, changes nothing, and
        // a value beyond the 32-bit counter is ignored rather than cut down.
        if (top > zvxiArchiveCounter(fp) && top <= INT32_MAX)
            zvxiSetArchiveCounter(fp, static_cast<int32_t>(top));
    }

    // Copies one symbol under the copy of its parent and records the pair. Null is returned when
    // the parent has no copy or the symbol cannot be copied; the tree walk goes on either way.
    ZvxObj* copyOne(ZvxObj* s)
    {
        // A symbol met a second time gives back its first copy, so no duplicate is created in the
        // writer.
        auto known = copies.find(s);
        if (known != copies.end())
            return known->second;
        auto p = copies.find(s->parent);
        ZvxObj* parent = p != copies.end() ? p->second : nullptr;
        if (!parent)
            return nullptr;
        ZvxObj* made = nullptr;
        if (kindIn(s, kRegionKinds)) {
            made = zvxWrtCreateSymbolFromSymbol(parent, s);
            if (!made)
                unsupported(s);
        } else if (kindIn(s, kSignalKindsWithStream)) {
            made = copySignal(s, parent, true);
            if (!made)
                unsupported(s);
        } else if (kindIn(s, kSignalKinds)) {
            made = copySignal(s, parent, false);
            if (!made)
                unsupported(s);
        } else {
            unsupported(s);
        }
        raiseHighWater(s, made);
        if (made)
            copies.emplace(s, made);
        return made;
    }

    // Every symbol under the source root, parents before their children; only regions and
    // processes are entered (the elements of values belong to their value).
    void copyTree(ZvxObj* srcRoot)
    {
        // This entry lets the top-level symbols find their parent. Without it copyOne would return
        // null for each of them and the new log would stay empty.
        copies.emplace(srcRoot, root);
        // An explicit stack replaces recursion, so a deep hierarchy costs heap and not call stack.
        std::vector<ZvxObj*> pending{srcRoot};
        while (!pending.empty()) {
            ZvxObj* region = pending.back();
            pending.pop_back();
            ZvxIterator* it = zvxSymChildren64(region, 0xffffffffu, 0xffffffffu);
            std::vector<ZvxObj*> inner;
            while (ZvxObj* s = it ? zvxIterate(it) : nullptr) {
                ZvxObj* made = copyOne(s);
                // A region that failed to copy is not entered, since its children would find no
                // parent in the map.
                if (made && (s->cls & (ZVX_CLASSES_REGION | ZVX_CLASS_PROCESS)))
                    inner.push_back(s);
            }
            if (it)
                zvxIteratorDestroy(it);
            // Pushed in reverse so that the first child is popped first: for A, B, C the stack
            // receives C, B, A, and the whole of A's subtree is handled before B.
            pending.insert(pending.end(), inner.rbegin(), inner.rend());
        }
    }

    void makeChannels(uint32_t wflags)
    {
        // Channel numbers start at 1, and a number without a channel is skipped. Creating in
        // source order keeps the channels in the same sequence.
        for (int n = 1; n <= src->channelCount; ++n) {
            ZvxChannel* c = zvxiFileChannel(src, n);
            if (!c)
                continue;
            switch (c->kind) {
            case ZVX_DATA_CHANNEL: zvxiCreateDataChannel(fp, wflags); break;
            case ZVX_MSG_CHANNEL: zvxiCreateMessageChannel(fp, wflags); break;
            case ZVX_TR_CHANNEL: zvxiCreateTransactionChannel(fp, wflags); break;
            case ZVX_META_CHANNEL: zvxiCreateMetaChannel(fp, wflags); break;
            case ZVX_MAP_CHANNEL: zvxiCreateMapChannel(fp, wflags); break;
            default: break;
            }
        }
        // copyData writes to fp->data and copySignal reads it, so a source without a data channel
        // still gets one here.
        if (!fp->data)
            zvxiCreateDataChannel(fp, wflags);
    }

    // The blocks of one source data channel appended to the new primary data channel, one
    // full buffer each. 0, or the error code (the source's corrupt code, or 4 for a block
    // larger than a buffer).
    int copyData(ZvxChannel* c, int64_t endTime, uint32_t endDelta)
    {
        ZvxWrtChannel* ch = fp->data;
        ZvxParcelCursor* cur = zvxiCursorCreate(c);
        if (!cur)
            return zvxReportError(ZVX_ERR_ALLOC, "zvxWrtOptimizeCopy: no memory to read channel %d",
                                  c->number);
        unsigned char* block = nullptr;
        // Reading starts at the oldest checkpoint, with its second position preferred when that is
        // above 0, or else at the channel's start position. With neither, block stays null and the
        // channel adds nothing, which is not an error.
        if (c->oldest) {
            ZvxCheckpt* cp = c->oldest;
            zvxiCursorSetPosition(cur, cp->position2 > 0 ? cp->position2 : cp->position);
            cur->checkpoint = cp;
            cur->sequence = cp->ordinal;
            block = zvxiNextBlock(cur);
        } else if (c->startPos > 0) {
            zvxiCursorSetPosition(cur, c->startPos);
            block = zvxiNextBlock(cur);
        }
        int result = 0;
        const long room = static_cast<long>(fp->bufferSize) - 1;
        // The corrupt flag belongs to the source file and may be raised by the read of the next
        // block, so it is tested again before each block is used.
        while (block && !(src->flags & ZVX_FILE_CORRUPT)) {
            const unsigned char* bytes = cur->blockPos;
            long length = static_cast<long>(cur->blockEnd - cur->blockPos);
            // A closing end-block or next-checkpoint opcode is left out of the copied bytes: a
            // block of 100 bytes that ends in one copies 99.
            if (length > 0 &&
                (bytes[length - 1] == ZVX_OP_END_BLOCK || bytes[length - 1] == ZVX_OP_NEXT_CHECKPOINT))
                --length;
            // The limit counts the bytes already waiting in the buffer. With a buffer of 4096
            // bytes, room is 4095; if 10 are in use, a block of 4085 bytes still fits and one of
            // 4086 is refused.
            if (length > room - (ch->cursor - ch->start)) {
                result = zvxReportError(
                    ZVX_ERR_FILE,
                    "zvxWrtOptimizeCopy: a block of %ld bytes does not fit a buffer of %d bytes", length,
                    fp->bufferSize);
                break;
            }
            if (length > 0) {
                std::memcpy(ch->cursor, bytes, static_cast<size_t>(length));
                ch->cursor += length;
                ch->flags |= ZVXC_DIRTY;
            }
            if (ch->cursor > ch->start) {
                // The receiver takes the block's time for the header's end time; blocks are
                // not decoded here, so each carries the source's end.
                ch->curTime = endTime;
                ch->curDelta = endDelta;
                // Sending after each block keeps the source's block boundaries and leaves the
                // buffer free for the next block.
                zvxiSendFullBuffer(ch);
            }
            cur->blockPos = cur->blockEnd;
            block = zvxiNextBlock(cur);
        }
        if (result == 0 && (src->flags & ZVX_FILE_CORRUPT)) {
            // An error code that the reader has already recorded is kept. ZVX_ERR_CORRUPT is
            // reported only when there is none, so a more exact cause is not overwritten.
            const int code = zvxLastErrorCode();
            result = code ? code : static_cast<int>(ZVX_ERR_CORRUPT);
            if (!code)
                zvxReportError(result, "zvxWrtOptimizeCopy: data channel %d of %s is corrupt", c->number,
                               src->path ? src->path : "");
        }
        zvxiCursorDestroy(cur);
        return result;
    }
};

}  // namespace

extern "C" int zvxWrtOptimizeCopy(ZvxFile* src, const char* outPath, uint32_t flags)
{
    if (!src)
        return zvxReportError(ZVX_ERR_ARG, "zvxWrtOptimizeCopy: NULL argument: src");
    if (!outPath || !*outPath)
        return zvxReportError(ZVX_ERR_ARG, "zvxWrtOptimizeCopy: NULL argument: path");
    if (flags & ZVX_OPT_MEMORY)
        memoryLines("zvxman optimize: memory stats after loading input file\n");
    // Both timing lines count from here, so the processing time includes the time taken for the
    // symbols.
    const double start = seconds();
    int resolution = 0;
    zvxFileResolution(src, &resolution);
    // Checked before the writer file is made, so a source with an unsupported resolution leaves no
    // output behind.
    if (resolution < 0 || resolution > 17)
        return zvxReportError(ZVX_ERR_FILE, "zvxWrtOptimizeCopy: unsupported resolution %d", resolution);
    const uint32_t wflags = flags & kWriterFlags;
    time_set_resolution(resolution, 0);
    zvxLoggerInstall();
    zvxDynLogRegister();
    // Installed before the file, its channels and its symbols are made, because copySignal asks
    // zvxIndexOn for each signal that needs the stream set-up.
    if (wflags & ZVX_OPT_INDEX)
        zvxIndexInstall();
    ZvxWrtFile* fp = zvxiWrtFileNew(outPath, resolution, wflags);
    if (!fp)
        return zvxReportError(ZVX_ERR_FILE, "zvxWrtOptimizeCopy: cannot create %s", outPath);
    // The file layer falls back on an alternate file when the path cannot be opened; a
    // copy there would be lost to its caller, so it is removed and the copy refused.
    ZvxWrtFile* receiver = zvxiReceiver(fp);
    if (!receiver || !receiver->path || std::strcmp(receiver->path, outPath) != 0) {
        // The path is copied out before the close, since the receiver that holds it may not
        // outlive that call. The unlink then runs on a closed file.
        const std::string made = receiver && receiver->path ? receiver->path : "";
        zvxiWrtFileClose(fp);
        if (!made.empty())
            plat_unlink(made.c_str());
        return zvxReportError(ZVX_ERR_FILE, "zvxWrtOptimizeCopy: cannot create %s", outPath);
    }
    Copier c{src, fp, nullptr, {}};
    // Channels come before the root and the symbols, because copying a signal may need the primary
    // data channel.
    c.makeChannels(wflags);
    c.root = zvxiMakeWriterRoot(fp);
    ZvxObj* srcRoot = zvxFileGetTopRegion(src);
    if (srcRoot && c.root)
        c.copyTree(srcRoot);
    // The symbols are flushed before the first data block is sent.
    zvxiFlushChannel(fp->toc);
    if (flags & ZVX_OPT_TIMES)
        std::printf("zvxman optimize: init new TOC time %.2f seconds\n", seconds() - start);
    if (flags & ZVX_OPT_MEMORY)
        memoryLines("zvxman optimize: memory stats after creating new TOC\n");

    int64_t endTime = 0;
    int endDelta = 0;
    zvxFileEndTime(src, &endTime);
    zvxFileEndDelta(src, &endDelta);
    int result = 0;
    if (!(flags & ZVX_OPT_SYMBOLS_ONLY)) {
        // Clears errors left by earlier steps; otherwise copyData could return an old code as the
        // cause of a corrupt block.
        zvxClearError();
        for (int n = 1; n <= src->channelCount && result == 0; ++n) {
            ZvxChannel* ch = zvxiFileChannel(src, n);
            if (ch && ch->kind == ZVX_DATA_CHANNEL)
                result = c.copyData(ch, endTime, static_cast<uint32_t>(endDelta));
        }
    }
    if (flags & ZVX_OPT_TIMES)
        std::printf("zvxman optimize: processing time %.2f seconds\n", seconds() - start);
    if (flags & ZVX_OPT_MEMORY)
        memoryLines("zvxman optimize: memory stats at exit\n");
    std::fflush(stdout);
    if (result != 0) {
        // The new file is closed as one that lost data: it must not pass for a whole copy.
        if (ZvxWrtFile* r = zvxiReceiver(fp))
            r->ps->corrupt = 1;
        // The mark has to be set before this close. The close's own result is dropped in favour of
        // the error that stopped the copy.
        zvxWrtFileClose(fp, endTime);
        return result;
    }
    if (zvxWrtFileClose(fp, endTime) != 0)
        return zvxReportError(ZVX_ERR_FILE, "zvxWrtOptimizeCopy: %s was not written whole", outPath);
    return 0;
}

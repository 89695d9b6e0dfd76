// The table-of-contents loader: bounded tables, the top-level token scan, channel and
// checkpoint tokens, resume points and completion.
#include "zvx/format/zvx_toc.h"

#include "base/pool.h"
#include "platform/file_ops.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_toc_tokens.h"

#include <cstdarg>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a file's table-of-contents token stream and fills its type, declaration, item, source-file
// and channel tables. zvxiLoadSymbolsBegin sizes the tables, zvxiReadSymbolTable and
// zvxiReadSymbolChannel run the scan, and zvxiLoadSymbolsEnd checks and completes the result. The
// scan takes one token byte at a time and passes it to a function here, the type reader, the TOC
// token reader or a registered handler. All of them read through f->curCursor, whose tokenCorrupt
// mark makes later reads fail as well. The pool, hooks and marks are process-wide, so loads of two
// files must not overlap.
ZvxTocHandler g_handlers[256] = {};
// Callbacks are optional: each is tested for null before it is called, and an unset one is
// skipped.
ZvxLoaderHooks g_loaderHooks{};
ZvxLoaderMarks g_marks{};
// Held from zvxiLoadSymbolsBegin to zvxiLoadSymbolsEnd; when it is null, the end step runs the
// designUnitScope hook.
elab_cb* g_elab = nullptr;
// Source of zvxiLoaderAlloc; while it is null, blocks come from zvxAlloc instead.
Pool g_curPool = nullptr;

constexpr const char* kCorruptToc = "\nZVX Error: File table of contents is corrupt.";

// Type tokens the top level accepts (53, 58 and 67 only inside regions).
bool topLevelType(int token) { return zvxiIsTypeToken(token) && token != 53 && token != 58 && token != 67; }

// Tokens for which zvxiTocSetHandler refuses a handler. The scan answers the named tokens and the
// type tokens before it looks at g_handlers, so a handler for one of those would never run.
bool ownToken(int token)
{
    switch (token) {
    case ZVX_TOK_END:
    case ZVX_TOK_CHANNEL:
    case ZVX_TOK_CHECKPOINT:
    case ZVX_TOK_CHECKPOINT_CUT:
    case ZVX_TOK_SUMMARY_INTERVAL:
    case 35:
    case 39:
    case 40:
    case 54:
    case 55:
    case 61:
    case 66: return true;
    default: return topLevelType(token);
    }
}

ZvxParcelCursor* cursorOf(ZvxFile* f) { return f ? f->curCursor : nullptr; }

// A token naming a channel that was never declared, or a number outside 0..65,535.
bool declaredChannel(ZvxFile* f, int32_t number)
{
    return number >= 0 && number <= ZVX_CHANNEL_MAX && zvxiFileChannel(f, number) != nullptr;
}

// The fields present depend on the file version and the channel kind, and no length is stored.
// Each field must therefore be read in exactly this order, even if its value is not used, or the
// next token would start at the wrong byte.
int tokenChannel(ZvxFile* f)
{
    int32_t number = 0;
    uint8_t kind = 0;
    int32_t flags = 0;
    int64_t start = -1;
    int32_t base = 0;
    int64_t interval = 0;
    const int v = f->version;
    if (v >= ZVX_V_PIECES) {
        int32_t counters[4] = {};
        int64_t first = 0, second = 0;
        if (!zvxiTocI32(f, &number) || !zvxiTocByte(f, &kind) || !zvxiTocI32(f, &flags) ||
            !zvxiTocI64(f, &start))
            return zvxLastErrorCode();
        for (int32_t& counter : counters)
            if (!zvxiTocI32(f, &counter))
                return zvxLastErrorCode();
        // TOC-like channels have no such pair of 64-bit values in the stream; reading it for them
        // would swallow 16 bytes of what follows.
        const bool timed = !zvxChannelKindIsTocLike(kind);
        if (timed && (!zvxiTocI64(f, &first) || !zvxiTocI64(f, &second)))
            return zvxLastErrorCode();
        if (kind == ZVX_SUMMARY_CHANNEL) {
            // The base grew from one byte to a 32-bit integer at this version, so earlier files of
            // this layout cannot name a base above 255.
            if (v >= ZVX_V_INT_SUMMARY_BASE) {
                if (!zvxiTocI32(f, &base))
                    return zvxLastErrorCode();
            } else {
                uint8_t b = 0;
                if (!zvxiTocByte(f, &b))
                    return zvxLastErrorCode();
                base = b;
            }
            if (!zvxiTocI64(f, &interval))
                return zvxLastErrorCode();
        } else if (kind == ZVX_INDEX_DATA_CHANNEL) {
            // An index data channel has a one-byte base and no interval, whatever the version in
            // this layout.
            uint8_t b = 0;
            if (!zvxiTocByte(f, &b))
                return zvxLastErrorCode();
            base = b;
        }
        if (number < 0 || number > ZVX_CHANNEL_MAX)
            return zvxiTocCorrupt(f);
        // A repeated token does not declare the channel again, but the calls below still pass on
        // its new start position and counters.
        if (!zvxiFileChannel(f, number)) {
            const int r =
                zvxiChannelDeclare(f, number, kind, base, interval, static_cast<uint32_t>(flags), start);
            if (r)
                return r;
        }
        if (timed)
            zvxiChannelSetDataInfo(f, number, start, first, second, -1, counters);
        else
            zvxiChannelSetInfo(f, number, start, counters);
        return 0;
    }
    if (!zvxiTocChannelNumber(f, &number))
        return zvxLastErrorCode();
    kind = ZVX_DATA_CHANNEL;
    // Files before ZVX_V_WRITER_INFO store no kind and those before ZVX_V_CHANNEL_FLAGS no flags;
    // the channel is then a data channel with flags 0.
    if (v >= ZVX_V_WRITER_INFO && !zvxiTocByte(f, &kind))
        return zvxLastErrorCode();
    if (v >= ZVX_V_CHANNEL_FLAGS && !zvxiTocI32(f, &flags))
        return zvxLastErrorCode();
    if (kind == ZVX_SUMMARY_CHANNEL) {
        uint8_t b = 0;
        if (!zvxiTocByte(f, &b) || !zvxiTocI64(f, &interval))
            return zvxLastErrorCode();
        base = b;
    } else if (kind == ZVX_DATA_CHANNEL) {
        // In this older layout a data channel is its own base: channel 7 is declared with base 7.
        base = number;
    }
    if (number < 0 || number > ZVX_CHANNEL_MAX)
        return zvxiTocCorrupt(f);
    // The older layout holds no start position, so -1 is passed; zvxiReadChannelTokens starts such
    // files from the oldest checkpoint if there is one.
    return zvxiChannelDeclare(f, number, kind, base, interval, static_cast<uint32_t>(flags), -1);
}

int tokenCheckpoint(ZvxFile* f)
{
    int32_t seq = 0, number = 0, delta = 0;
    int64_t pos1 = 0, pos2 = 0, time = 0;
    if (!zvxiTocI32(f, &seq) || !zvxiTocI64(f, &pos1) || !zvxiTocI64(f, &pos2) ||
        !zvxiTocChannelNumber(f, &number) || !zvxiTocI64(f, &time) || !zvxiTocI32(f, &delta))
        return zvxLastErrorCode();
    // The default of 1 means no cut, since cut - 1 is then 0. Only files of exactly
    // ZVX_V_CHECKPOINT_CUT carry the field in this token; a stored 5 cuts after 4.
    int32_t cut = 1;
    if (f->version == ZVX_V_CHECKPOINT_CUT && !zvxiTocI32(f, &cut))
        return zvxLastErrorCode();
    if (!declaredChannel(f, number))
        return zvxiTocCorrupt(f);
    // The checkpoint is added before the cut is applied, so the cut works on a list that already
    // holds it.
    const int r = zvxiChannelAddCheckpoint(f, number, time, delta, seq, pos1, pos2);
    if (r)
        return r;
    if (cut - 1 != 0)
        zvxiChannelCutAfter(f, number, cut - 1);
    return 0;
}

int tokenCheckpointCut(ZvxFile* f)
{
    int32_t seq = 0, number = 0;
    if (!zvxiTocI32(f, &seq) || !zvxiTocChannelNumber(f, &number))
        return zvxLastErrorCode();
    if (!declaredChannel(f, number))
        return zvxiTocCorrupt(f);
    // Here the stored number is passed on unchanged, unlike the field in the checkpoint token,
    // which is lowered by one first.
    return zvxiChannelCutAfter(f, number, seq);
}

int tokenSummaryInterval(ZvxFile* f)
{
    int32_t number = 0;
    int64_t interval = 0;
    if (!zvxiTocChannelNumber(f, &number) || !zvxiTocI64(f, &interval))
        return zvxLastErrorCode();
    if (!declaredChannel(f, number))
        return zvxiTocCorrupt(f);
    // declaredChannel has just shown that this lookup is not null, so the result is used directly.
    zvxiFileChannel(f, number)->interval = interval;
    return 0;
}

// Where a later refresh of the stream starts: the block it stopped in and the offset in
// that block; after a final end token, the offset of that token.
void recordResumePoint(ZvxParcelCursor* c, bool endedOnToken)
{
    ZvxChannel* ch = c->channel;
    if (!ch)
        return;
    // Without a block buffer the window lies in the parcel itself, and the offset is counted from
    // there.
    const unsigned char* base = c->blockBuf ? c->blockBuf : c->parcel;
    int64_t offset = c->blockPos ? c->blockPos - base : 0;
    // The end token is one byte and has already been consumed: a position 120 bytes into the block
    // is stored as 119, so that a refresh meets the token's place again.
    if (endedOnToken && offset > 0)
        --offset;
    ch->restartPos = c->blockPosition;
    ch->resumeOffset = static_cast<int32_t>(offset);
}

int illegalToken(int token)
{
    return zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal TOC token at top-level: 0x%x (%d)", token, token);
}

// Bounded table sizes: counts from the header, computed in 64 bits and held to the memory
// ceiling before the pool is asked (a refused pool would end the process).
int checkCount(ZvxFile* f, int32_t count)
{
    // INT_MAX is refused because the tables hold count + 1 entries and that size is kept in a
    // 32-bit field, where the addition would overflow.
    if (count < 0 || count >= INT_MAX)
        return zvxReportError(ZVX_ERR_FILE, "ZVX Error: file %s data is corrupt.", f->path ? f->path : "");
    return 0;
}

// Every type, declaration and source file is defined by tokens of the file, so a header
// that counts more of them than the file has bytes is damaged: its count would size a
// table the file can never fill. (Archive numbers are not held to this: one declaration
// numbers a whole array.)
int checkCountInFile(ZvxFile* f, int32_t count, const char* what)
{
    if (const int error = checkCount(f, count))
        return error;
    PlatFileInfo st;
    // Without a usable descriptor or file size there is nothing to compare with, so the count
    // passes and only the memory ceiling in tableAlloc limits it. A count equal to the size is
    // accepted.
    if (f->fd < 0 || plat_fstat(f->fd, &st) != 0 || count <= st.size)
        return 0;
    return zvxReportError(ZVX_ERR_FILE,
                          "ZVX Error: file %s data is corrupt.\nThe header counts %d %s in a "
                          "file of %lld bytes.",
                          f->path ? f->path : "", count, what, static_cast<long long>(st.size));
}

void* tableAlloc(ZvxFile* f, int32_t count, size_t element, int* error)
{
    // The count is widened before the spare entry is added: 1000 entries of 8 bytes give 8008
    // bytes.
    const uint64_t bytes = (static_cast<uint64_t>(count) + 1) * element;
    if (bytes > zvxiMemoryCeiling()) {
        *error = zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                static_cast<unsigned long>(bytes));
        return nullptr;
    }
    void* p = PoolAlloc(static_cast<Pool>(f->symPool), static_cast<size_t>(bytes));
    if (!p)
        *error = zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                static_cast<unsigned long>(bytes));
    return p;
}

}  // namespace

void zvxiTocSetHandler(int token, ZvxTocHandler handler)
{
    // A refused token is ignored without an error. Passing a null handler for an accepted token
    // removes the earlier one.
    if (token < 0 || token > 255 || ownToken(token))
        return;
    g_handlers[token] = handler;
}

bool zvxiTocTokenIsType(int token) { return topLevelType(token); }

ZvxLoaderHooks* zvxiLoaderHooks() { return &g_loaderHooks; }
ZvxLoaderMarks* zvxiLoaderMarks() { return &g_marks; }
elab_cb* zvxiLoaderElab() { return g_elab; }

void* zvxiLoaderAlloc(size_t size)
{
    // Pool blocks belong to the file's symPool and go away with it in zvxiLoadSymbolsRelease, even
    // if nobody frees them.
    if (g_curPool)
        return PoolAlloc(g_curPool, size);
    return zvxAlloc(size);
}

void zvxiLoaderFree(void* block)
{
    if (!block)
        return;
    // The choice follows the pool that is current now, not the block's origin, so a block must be
    // freed under the same g_curPool it was allocated under.
    if (g_curPool)
        PoolFree(g_curPool, block);
    else
        zvxFree(block);
}

// ---- primitives ----

bool zvxiTocIsCorrupt(ZvxFile* f)
{
    // A file without a current cursor counts as corrupt, which is the state between the entry
    // points.
    const ZvxParcelCursor* c = cursorOf(f);
    return !c || c->tokenCorrupt;
}

int zvxiTocFail(ZvxFile* f, const char* format, ...)
{
    ZvxParcelCursor* c = cursorOf(f);
    // The first failure's text stays; a block that marked the file corrupt keeps its own.
    if ((c && c->tokenCorrupt) || (f && (f->flags & ZVX_FILE_CORRUPT))) {
        if (c)
            c->tokenCorrupt = 1;
        // Callers take 0 as success, so this path falls back to ZVX_ERR_FILE if no error code was
        // recorded.
        const int code = zvxLastErrorCode();
        return code ? code : ZVX_ERR_FILE;
    }
    if (c)
        c->tokenCorrupt = 1;
    va_list args;
    va_start(args, format);
    const int code = zvxReportErrorV(ZVX_ERR_FILE, format, args);
    va_end(args);
    return code;
}

int zvxiTocCorrupt(ZvxFile* f)
{
    const ZvxParcelCursor* c = cursorOf(f);
    // endWhy and endAt say why and where the block chain stopped, which tells more than the plain
    // message used otherwise.
    if (c && c->endWhy)
        return zvxiTocFail(f,
                           "ZVX Error: file %s data is corrupt.\nThe table of contents ends "
                           "early: %s (at %lld)",
                           f->path ? f->path : "", c->endWhy, static_cast<long long>(c->endAt));
    return zvxiTocFail(f, "ZVX Error: file %s data is corrupt.", f && f->path ? f->path : "");
}

// After a failure the block reader is not called again: reads give 0 and false, and the first
// error text stays. This lets token functions chain reads with || and return the last error code
// once.
bool zvxiTocByteSlow(ZvxFile* f, uint8_t* value)
{
    ZvxParcelCursor* c = cursorOf(f);
    if (c && !c->tokenCorrupt && zvxiBlockReadU8(c, value))
        return true;
    *value = 0;
    zvxiTocCorrupt(f);
    return false;
}

// Fails in the same way as zvxiTocByteSlow, with the value set to 0 and the cursor marked corrupt.
bool zvxiTocI32Slow(ZvxFile* f, int32_t* value)
{
    ZvxParcelCursor* c = cursorOf(f);
    if (c && !c->tokenCorrupt && zvxiBlockReadI32(c, value))
        return true;
    *value = 0;
    zvxiTocCorrupt(f);
    return false;
}

bool zvxiTocI64Slow(ZvxFile* f, int64_t* value)
{
    ZvxParcelCursor* c = cursorOf(f);
    if (c && !c->tokenCorrupt && zvxiBlockReadI64(c, value))
        return true;
    *value = 0;
    zvxiTocCorrupt(f);
    return false;
}

// On success the caller gets a terminated string from zvxiLoaderAlloc; on failure the pointer is
// null and the cursor is marked corrupt.
bool zvxiTocText(ZvxFile* f, char** text)
{
    ZvxParcelCursor* c = cursorOf(f);
    // Common case: a short text that lies whole in the current block window.
    if (c && !c->tokenCorrupt && c->blockPos && c->blockPos < c->blockEnd && *c->blockPos < ZVX_TEXT_LONG &&
        c->blockEnd - c->blockPos > *c->blockPos) {
        // The first byte is the length and the text follows it. The strict comparison above counts
        // that byte too: a text of 5 characters needs 6 bytes in the window, and the position
        // moves on by 6.
        const size_t n = *c->blockPos;
        auto* t = static_cast<char*>(zvxiLoaderAlloc(n + 1));
        // If the allocation fails the position has not moved, so the general path below reads the
        // same text from its start.
        if (t) {
            std::memcpy(t, c->blockPos + 1, n);
            t[n] = '\0';
            c->blockPos += n + 1;
            *text = t;
            return true;
        }
    }
    // The text grows with the bytes actually read (a compressed block can expand far
    // beyond what remains of the file, so its length is not held to the file size).
    *text = c && !c->tokenCorrupt ? zvxiReadBlockText(c, zvxiLoaderAlloc) : nullptr;
    if (*text)
        return true;
    zvxiTocCorrupt(f);
    return false;
}

bool zvxiTocChannelNumber(ZvxFile* f, int32_t* number)
{
    // Before ZVX_V_INT_CHANNEL the number takes one byte, so such files cannot name a channel
    // above 255 here.
    if (f->version >= ZVX_V_INT_CHANNEL)
        return zvxiTocI32(f, number);
    uint8_t b = 0;
    const bool ok = zvxiTocByte(f, &b);
    *number = b;
    return ok;
}

// ---- scan ----

int zvxiScanTocTokens(ZvxFile* f)
{
    // The scan returns 0 only at an end token, 1 when a region handler left the load interrupted,
    // and otherwise a nonzero error code with the corrupt-contents line added to the error text.
    int result = 0;
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token)) {
            result = zvxLastErrorCode();
            break;
        }
        if (token == ZVX_TOK_END)
            return 0;
        int r = 0;
        switch (token) {
        case ZVX_TOK_CHANNEL: r = tokenChannel(f); break;
        case ZVX_TOK_CHECKPOINT: r = tokenCheckpoint(f); break;
        case ZVX_TOK_CHECKPOINT_CUT: r = tokenCheckpointCut(f); break;
        case ZVX_TOK_SUMMARY_INTERVAL: r = tokenSummaryInterval(f); break;
        default:
            if (topLevelType(token)) {
                // The scan goes on whatever a type token returns; a corrupt stream
                // fails the next read.
                zvxiDefineType(f, token);
                break;
            }
            if (zvxiIsTocToken(token)) {
                r = zvxiReadTocToken(f, token);
                break;
            }
            // Registered handlers come last, after the fixed tokens, the type tokens and the TOC
            // tokens, and only for tokens up to 127.
            if (token > 127 || !g_handlers[token]) {
                r = illegalToken(token);
                break;
            }
            r = g_handlers[token](f, token);
            // An interrupted load is no corruption, so it leaves without the error text. Being
            // nonzero, it also keeps the resume point at the exact stop position, not one byte
            // back.
            if (token == ZVX_TOK_REGION && r == 0 && f->loadInterrupted)
                return 1;
            break;
        }
        if (r != 0) {
            result = r;
            break;
        }
    }
    zvxAppendError("%s", kCorruptToc);
    const int code = zvxLastErrorCode();
    // The recorded error comes first, then the token's own result, then ZVX_ERR_FILE, so a failed
    // scan cannot return 0.
    return code ? code : (result ? result : ZVX_ERR_FILE);
}

// ---- entry points ----

int zvxiLoadSymbolsBegin(ZvxParcelCursor* c, elab_cb* elab)
{
    // An error return frees nothing: tables already taken from the pool stay with the file until
    // zvxiLoadSymbolsRelease destroys it.
    ZvxFile* f = c->channel->file;
    if (g_loaderHooks.begin)
        g_loaderHooks.begin(f);
    g_marks.oldTrStreamsSeen = 0;
    if (f->version >= ZVX_V_BLOCKS) {
        g_marks.anMask = ZVX_PACKED_AN_MASK;
        g_marks.channelMask = ZVX_PACKED_CHANNEL_MASK;
        g_marks.channelShift = ZVX_PACKED_CHANNEL_SHIFT;
    } else {
        // In these files the whole 32-bit word is the number and no channel is packed into it: the
        // channel mask of 0 yields channel 0 for any word.
        g_marks.anMask = 0xFFFFFFFFu;
        g_marks.channelMask = 0;
        g_marks.channelShift = 0;
        // Such files have no blocks: the stream is the raw data of the parcels.
        if (c->rawPos && !c->blockPos) {
            c->blockPos = c->rawPos;
            c->blockEnd = c->rawEnd;
        }
    }
    f->anReferenced = 0;
    f->langVhdl = f->langVerilog = f->langSystemC = 0;
    f->loadInterrupted = 0;
    f->flags &= ~ZVX_FILE_LOAD_INTERRUPTED;
    c->tokenCorrupt = 0;
    g_elab = elab;

    // All header counts are checked before anything is allocated, and the first bad one ends the
    // chain with its error.
    int error = 0;
    if ((error = checkCountInFile(f, f->typeCount, "types")) || (error = checkCount(f, f->numSigs)) ||
        (error = checkCountInFile(f, f->numFiles, "source files")) ||
        (error = checkCountInFile(f, f->declCount, "declarations")))
        return error;
    // A pool left from an earlier load is used again; a new one is made only when there is none.
    if (!f->symPool) {
        f->symPool = PoolCreate(f->logicalName ? f->logicalName : "zvx symbols", 20);
        if (!f->symPool)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(0));
    }
    g_curPool = static_cast<Pool>(f->symPool);
    // Must run before f->types is overwritten, while the earlier table can still be reached.
    zvxiTypeTableRelease(f);
    f->types = static_cast<type_desc*>(tableAlloc(f, f->typeCount, sizeof(type_desc), &error));
    if (error)
        return error;
    // Sizes are recorded only after their allocation succeeded and include the spare entry: 40
    // types give a size of 41.
    f->typeArraySize = f->typeCount + 1;
    f->decls = static_cast<void**>(tableAlloc(f, f->declCount, sizeof(void*), &error));
    if (error)
        return error;
    f->declCapacity = f->declCount + 1;
    f->items = static_cast<void**>(tableAlloc(f, f->numSigs, sizeof(void*), &error));
    if (error)
        return error;
    f->itemArraySize = f->numSigs + 1;
    f->anFlags = static_cast<int32_t*>(tableAlloc(f, f->numSigs, sizeof(int32_t), &error));
    if (error)
        return error;
    // The source-file table's names are owned by the file and freed with it.
    const uint64_t srcBytes = (static_cast<uint64_t>(f->numFiles) + 1) * sizeof(ZvxSourceFile);
    if (srcBytes > zvxiMemoryCeiling())
        return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                              static_cast<unsigned long>(srcBytes));
    // An existing table is kept together with its recorded capacity; only a new one is sized from
    // numFiles.
    if (!f->sourceFiles) {
        f->sourceFiles = static_cast<ZvxSourceFile*>(zvxAlloc(static_cast<size_t>(srcBytes)));
        if (!f->sourceFiles)
            return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                  static_cast<unsigned long>(srcBytes));
        f->sourceCapacity = f->numFiles + 1;
    }
    return 0;
}

int zvxiReadSymbolTable(ZvxParcelCursor* c)
{
    ZvxFile* f = c->channel->file;
    g_marks.kind11Regions = 0;
    g_marks.writtenByKernel = 0;
    g_marks.writtenByLogManager = 0;
    // The environment is read at each symbol table read, and only the variable's existence counts.
    g_marks.regionOptDisabled = std::getenv("QZT_DISABLE_REGION_OPT") ? 1 : 0;
    f->curCursor = c;
    c->tokenCorrupt = 0;
    g_curPool = static_cast<Pool>(f->symPool);
    int result = 0;
    bool endToken = false;
    // Files with blocks hold a stream of tokens up to an end token. Older ones hold a single
    // region token, whose handler reads everything below it. Both paths reduce the result to 0 or
    // 1.
    if (f->version >= ZVX_V_BLOCKS) {
        result = zvxiScanTocTokens(f) ? 1 : 0;
        endToken = result == 0;
    } else {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token)) {
            zvxAppendError("%s", kCorruptToc);
            result = 1;
        } else if (token != ZVX_TOK_REGION) {
            zvxReportError(ZVX_ERR_ARG,
                           "ZVX Error: file %s data is corrupt.\nCannot read symbol "
                           "information: bad region name",
                           f->path ? f->path : "");
            result = 1;
        } else if (!g_handlers[ZVX_TOK_REGION]) {
            illegalToken(token);
            zvxAppendError("%s", kCorruptToc);
            result = 1;
        } else {
            result = g_handlers[ZVX_TOK_REGION](f, token) ? 1 : 0;
        }
    }
    // Recorded after failures too. Only a scan that met its end token steps back one byte; the
    // older path has no such token.
    recordResumePoint(c, endToken);
    // Clearing the cursor makes a stray read after this point fail as corrupt and not use a cursor
    // that may be gone.
    f->curCursor = nullptr;
    return result;
}

// Scans a further symbol channel into the tables already set up. Unlike zvxiReadSymbolTable it
// keeps the loader marks and returns the scan's own code, not just 0 or 1.
int zvxiReadSymbolChannel(ZvxParcelCursor* c)
{
    ZvxFile* f = c->channel->file;
    f->curCursor = c;
    c->tokenCorrupt = 0;
    g_curPool = static_cast<Pool>(f->symPool);
    const int result = zvxiScanTocTokens(f);
    recordResumePoint(c, result == 0);
    f->curCursor = nullptr;
    // The hook runs after failed scans as well. Its result only decides whether the error text is
    // printed and does not change what is returned.
    if (g_loaderHooks.symbolChannelDone && g_loaderHooks.symbolChannelDone(f) != 0 && *zvxLastErrorText())
        std::fputs(zvxLastErrorText(), stdout);
    return result;
}

// Must follow the reads even when they failed: pass a nonzero loadError, and the cleanup runs in
// place of completion. It returns 1 for any load error, including one found here.
int zvxiLoadSymbolsEnd(ZvxParcelCursor* c, int loadError)
{
    ZvxFile* f = c->channel->file;
    // Forward references are resolved now: the whole table must be free of loops and
    // chains too deep for the type walks.
    if (!loadError && zvxiCheckTypeTable(f) != 0) {
        zvxAppendError("%s", kCorruptToc);
        loadError = 1;
    }
    if (!loadError) {
        if (g_loaderHooks.complete)
            g_loaderHooks.complete(f);
        zvxiCompleteChannels(f);
    } else {
        if (g_loaderHooks.loadErrorRelease)
            g_loaderHooks.loadErrorRelease(f);
        std::fputs("There was a load error.\n", stderr);
    }
    // A file without a top region counts as Verilog for the hook below; a load error clears all
    // three language flags again further down.
    if (!f->topRegion)
        f->langVerilog = 1;
    if (!g_elab && g_loaderHooks.designUnitScope)
        g_loaderHooks.designUnitScope(f);
    g_elab = nullptr;
    // Outside monitor mode the flags are not kept after loading, so their memory goes back to the
    // pool and the pointer is cleared.
    if (f->mode != ZVX_FILEMODE_MONITOR && f->anFlags) {
        PoolFree(static_cast<Pool>(f->symPool), f->anFlags);
        f->anFlags = nullptr;
    }
    if (g_loaderHooks.releaseImports)
        g_loaderHooks.releaseImports(f);
    if (loadError) {
        f->langVhdl = f->langVerilog = f->langSystemC = 0;
        return 1;
    }
    // The twin test keeps a repeated load from making a second twin.
    if (f->updateTest && !f->twin && g_loaderHooks.twinCreate)
        g_loaderHooks.twinCreate(f);
    return 0;
}

int zvxiLoadSymbolsRelease(ZvxFile* f)
{
    if (!f)
        return 0;
    // The hook comes first, while the tables and the pool behind them still exist.
    if (g_loaderHooks.release)
        g_loaderHooks.release(f);
    zvxiTypeTableRelease(f);
    zvxArchiveMapDestroy(static_cast<ZvxArchiveMap*>(f->archiveMap));
    f->archiveMap = nullptr;
    if (f->symPool) {
        Pool pool = static_cast<Pool>(f->symPool);
        // Otherwise the next zvxiLoaderAlloc would take memory from a destroyed pool.
        if (g_curPool == pool)
            g_curPool = nullptr;
        PoolDestroy(&pool);
        f->symPool = nullptr;
    }
    // These arrays lived in the pool, so their pointers are only cleared, not freed. The
    // source-file table came from zvxAlloc and stays with the file.
    f->types = nullptr;
    f->decls = nullptr;
    f->items = nullptr;
    f->anFlags = nullptr;
    return 0;
}

// Runs reader over one channel with a cursor of its own. The result is the reader's, or 1 when an
// argument is missing or no block could be read, in which case reader is not called.
int zvxiReadChannelTokens(ZvxChannel* ch, int (*reader)(ZvxFile* file))
{
    if (!ch || !ch->file || !reader)
        return 1;
    ZvxFile* f = ch->file;
    ZvxParcelCursor* c = zvxiCursorCreate(ch);
    if (!c)
        return zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                              static_cast<unsigned long>(sizeof(ZvxParcelCursor)));
    ZvxCheckpt* first = ch->oldest;
    unsigned char* block;
    // Older files are entered at their oldest checkpoint. All others start at startPos, where 0 or
    // less means the channel has no data to read.
    if (f->version < ZVX_V_PIECES && first) {
        block = zvxiCursorSetCheckpoint(c, first);
    } else {
        zvxiCursorSetPosition(c, ch->startPos);
        block = ch->startPos > 0 ? zvxiNextBlock(c) : nullptr;
    }
    int result = 1;
    if (block) {
        // Cursor and pool are saved and put back, so this can run in the middle of a load without
        // disturbing the outer scan.
        ZvxParcelCursor* saved = f->curCursor;
        Pool savedPool = g_curPool;
        if (f->symPool)
            g_curPool = static_cast<Pool>(f->symPool);
        f->curCursor = c;
        c->tokenCorrupt = 0;
        result = reader(f);
        f->curCursor = saved;
        g_curPool = savedPool;
    }
    // By now f->curCursor no longer points to this cursor, so destroying it leaves nothing
    // dangling.
    zvxiCursorDestroy(c);
    return result;
}

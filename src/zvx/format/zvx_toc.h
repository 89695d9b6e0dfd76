// The table-of-contents loader: its entry points, its token primitives and the handler
// table through which the symbol loaders plug in their tokens.
//
// The loader reads the token streams of the TOC and of the index and context channels.
// Channel definitions (27), checkpoints (15), checkpoint cuts (29), summary intervals (33),
// the type tokens (zvx_define_type.h) and tokens 35, 39, 40, 54, 55, 61 and 66
// (zvx_toc_tokens.h) are read here; tokens 8, 50 and 77 run the handler the symbol loader
// registered for them, and a token without one is an illegal top-level token.
//
// Every operand is read through the bounded primitives below. Running out of stream or
// failing a check makes the stream corrupt: the state is sticky for that stream (later
// reads fail), the error keeps the first text recorded (code 4, "ZVX Error: file %s data
// is corrupt." when the check has no text of its own), and a TOC-like stream then fails
// the load with "\nZVX Error: File table of contents is corrupt." appended.
#pragma once

#include "zvx/format/zvx_file.h"

#include <cstddef>
#include <cstdint>

/// Handler of a top-level token; reads its operands through the zvxiToc* primitives.
/// Returns 0, or the recorded error code, which stops the scan (for type tokens the scan
/// goes on whatever the handler returns).
using ZvxTocHandler = int (*)(ZvxFile* file, int token);
/// Registers (NULL removes) the handler of a top-level token; the loader's own tokens
/// (28, 27, 15, 29, 33, the type tokens, 35, 39, 40, 54, 55, 61, 66) cannot be replaced.
/// The symbol loader registers 8, 50 and 77.
void zvxiTocSetHandler(int token, ZvxTocHandler handler);
/// True for the type tokens, whose handler result does not stop the scan.
bool zvxiTocTokenIsType(int token);

/// Steps of loading that belong to the symbol loaders (each may be NULL). Every slot, and
/// the handlers of tokens 8, 50 and 77, is filled by zvxreader's zvxreaderInstall
/// (zvxFileOpen calls it); twinCreate comes from its live-update part.
struct ZvxLoaderHooks {
    /// Start of a load: free the pending-alias and import lists of an earlier load.
    void (*begin)(ZvxFile* file);
    /// After a further channel's scan: resolve pending signal aliases (0 when none failed).
    int (*symbolChannelDone)(ZvxFile* file);
    /// Completion without a load error, its symbol part: resolve the pending aliases
    /// (printing the recorded error text when some failed) and complete the queued import
    /// regions. The loader then gives the old-transaction-stream warning and reads the
    /// transaction and map channels itself.
    void (*complete)(ZvxFile* file);
    /// Completion with a load error: free the pending-alias list.
    void (*loadErrorRelease)(ZvxFile* file);
    /// Completion without elaboration callbacks: the design-unit scope and language marks.
    void (*designUnitScope)(ZvxFile* file);
    /// Completion: free the queued import regions that remain.
    void (*releaseImports)(ZvxFile* file);
    /// Completion: create the update-test twin of a file whose update test is on.
    void (*twinCreate)(ZvxFile* file);
    /// Release of the loader's data of a file.
    void (*release)(ZvxFile* file);
    /// The meta channel's token reader (zvxiReadMetaChannel runs it over the channel);
    /// reads from the file's current cursor up to token 28; 0 or the error code.
    int (*metaTokens)(ZvxFile* file);
};
ZvxLoaderHooks* zvxiLoaderHooks();

/// The elaboration callbacks of the load in progress (NULL: symbols are made).
elab_cb* zvxiLoaderElab();
/// Allocation from the loader's current pool (cleared); texts and tables of the load.
void* zvxiLoaderAlloc(size_t size);
/// Gives back a block of zvxiLoaderAlloc (texts read and dropped).
void zvxiLoaderFree(void* block);

// ---- entry points ----

/// Prepares loading the cursor's file: the symbol pool and its bounded tables. 0, or 4
/// ("ZVX Error: file %s data is corrupt.") for a negative or oversized header count, or 10
/// ("Memory allocation of %lu bytes failed") for a table above the memory ceiling.
int zvxiLoadSymbolsBegin(ZvxParcelCursor* cursor, elab_cb* elab);
/// Reads the TOC stream at the start of the file; 0, or 1 when the scan failed.
int zvxiReadSymbolTable(ZvxParcelCursor* cursor);
/// Reads a further TOC-like channel whose cursor is open; the scan result.
int zvxiReadSymbolChannel(ZvxParcelCursor* cursor);
/// Completes the load; 1 when loadError is set, else 0.
int zvxiLoadSymbolsEnd(ZvxParcelCursor* cursor, int loadError);
/// Frees the symbol pool and the loader's lists of a file; 0.
int zvxiLoadSymbolsRelease(ZvxFile* file);
/// Scans top-level tokens from the file's current cursor up to token 28; 0 or the code.
int zvxiScanTocTokens(ZvxFile* file);
/// Runs a token reader over a channel from its start; the reader's result, or 1 when the
/// first block cannot be read.
int zvxiReadChannelTokens(ZvxChannel* channel, int (*reader)(ZvxFile* file));

// ---- token primitives (through the file's current cursor) ----
// Each returns false at the end of the stream, after recording code 4; the caller returns
// zvxLastErrorCode() and the scan adds the corrupt-TOC line.

/// A text from the loader's pool (NUL-terminated); false at the end of the stream.
bool zvxiTocText(ZvxFile* file, char** text);
/// The fixed-width reads out of line: moving to the next block, the end of the stream and
/// the corrupt state. zvxiTocByte, zvxiTocI32 and zvxiTocI64 below take the common case
/// (the field lies inside the current block window of a sound stream) inline.
bool zvxiTocByteSlow(ZvxFile* file, uint8_t* value);
bool zvxiTocI32Slow(ZvxFile* file, int32_t* value);
bool zvxiTocI64Slow(ZvxFile* file, int64_t* value);

namespace zvxtoc_detail {
inline ZvxParcelCursor* window(ZvxFile* file, int64_t bytes)
{
    ZvxParcelCursor* c = file ? file->curCursor : nullptr;
    return c && !c->tokenCorrupt && c->blockPos && c->blockEnd - c->blockPos >= bytes ? c : nullptr;
}
inline uint32_t be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace zvxtoc_detail

inline bool zvxiTocByte(ZvxFile* file, uint8_t* value)
{
    if (ZvxParcelCursor* c = zvxtoc_detail::window(file, 1)) {
        *value = *c->blockPos++;
        return true;
    }
    return zvxiTocByteSlow(file, value);
}
inline bool zvxiTocI32(ZvxFile* file, int32_t* value)
{
    if (ZvxParcelCursor* c = zvxtoc_detail::window(file, 4)) {
        *value = static_cast<int32_t>(zvxtoc_detail::be32(c->blockPos));
        c->blockPos += 4;
        return true;
    }
    return zvxiTocI32Slow(file, value);
}
inline bool zvxiTocI64(ZvxFile* file, int64_t* value)
{
    if (ZvxParcelCursor* c = zvxtoc_detail::window(file, 8)) {
        const uint64_t hi = zvxtoc_detail::be32(c->blockPos);
        const uint64_t lo = zvxtoc_detail::be32(c->blockPos + 4);
        *value = static_cast<int64_t>((hi << 32) | lo);
        c->blockPos += 8;
        return true;
    }
    return zvxiTocI64Slow(file, value);
}
/// A channel number (int32 from version 70, a byte before).
bool zvxiTocChannelNumber(ZvxFile* file, int32_t* number);
/// Makes the stream corrupt: records "ZVX Error: file %s data is corrupt." (code 4)
/// unless the stream is already corrupt or a block marked the file corrupt (their text
/// stays); returns the recorded code.
int zvxiTocCorrupt(ZvxFile* file);
/// The same with the check's own text (printf form).
int zvxiTocFail(ZvxFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// True once the stream read through the file's current cursor is corrupt.
bool zvxiTocIsCorrupt(ZvxFile* file);

/// Loader marks read by the symbol loaders.
struct ZvxLoaderMarks {
    int writtenByKernel;
    int writtenByLogManager;
    int regionOptDisabled;
    int kind11Regions;
    int oldTrStreamsSeen;
    int capacityRegionSeen;
    uint32_t anMask;
    uint32_t channelMask;
    int channelShift;
};
ZvxLoaderMarks* zvxiLoaderMarks();

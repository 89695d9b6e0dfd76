// The optimize copy of the log manager: a finished log, open for reading, rewritten into
// a new writer file symbol for symbol, its data blocks moved over as they are (optionally
// with other compression, summaries or indexing).
#pragma once

#include <cstdint>

struct ZvxFile;

/// Flag bits of the optimize copy.
inline constexpr uint32_t ZVX_OPT_COMPRESS = 1u << 12;
inline constexpr uint32_t ZVX_OPT_SUMMARIES = 1u << 13;
inline constexpr uint32_t ZVX_OPT_INDEX = 1u << 17;
inline constexpr uint32_t ZVX_OPT_TIMES = 1u << 23;         // timing lines
inline constexpr uint32_t ZVX_OPT_MEMORY = 1u << 24;        // memory lines and pool report
inline constexpr uint32_t ZVX_OPT_SYMBOLS_ONLY = 1u << 25;  // no value changes

extern "C" {

/// Copies the open source file into a new log at outPath. The channels of kinds data,
/// message, transaction, meta and map are made again in number order, every symbol
/// under the root is copied (regions and processes through zvxWrtCreateSymbolFromSymbol,
/// value symbols with their types and archive numbers; others are passed over with a
/// warning on the debug log), then, unless symbols only, the blocks of every source
/// data channel are appended to the new primary data channel, and the file is closed.
/// 0 on success; otherwise the recorded error code: 3 for null arguments, 4 when the
/// output cannot be made, a block does not fit a buffer or the new file lost a write, or
/// the source's corrupt code when one of its data blocks is corrupt (the new file is then
/// closed as a corrupt file).
int zvxWrtOptimizeCopy(ZvxFile* src, const char* outPath, uint32_t flags);

}  // extern "C"

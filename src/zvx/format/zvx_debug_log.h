// The log library's debug stream: tracing lines of the writer and its memory layer.
//
// One stream per process, opened by name (QZT_ZVX_DEBUG_FILE) and kept open for the
// life of the program; every line is flushed as it is written so that a crash loses
// nothing. Without a stream every line is dropped. The debug mask (QZT_ZVX_DEBUG)
// selects the tracing lines: bit 0x2 the writer's traces, bit 0x8 the summary start.
#pragma once

#include <cstdio>

/// Debug mask bits.
inline constexpr int ZVX_DEBUG_TRACE = 0x2;
inline constexpr int ZVX_DEBUG_SUMMARY = 0x8;

/// Writes a formatted line to the debug stream and flushes it; nothing without a stream.
/// On standard error the line gets the prefix "ZVX(ostrel): " (the whole format cut to
/// 1,023 characters).
void zvxiLogMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Opens the debug stream: nothing for NULL or ""; "stderr" selects standard error;
/// another path is opened for writing ("Opening ZVX Debug file: %s\n" on standard
/// output), a failed open is silent. A stream already open is kept and
/// "ZVX Debug file already open: %s\n" printed.
void zvxiOpenDebugFile(const char* path);

/// The debug stream, or NULL.
FILE* zvxiDebugStream();

/// The debug mask.
int zvxiDebugMask();
/// Sets the debug mask.
void zvxiSetDebugMask(int mask);

/// Closes the debug stream (unless standard error) and clears the mask; for tests.
void zvxiDebugReset();

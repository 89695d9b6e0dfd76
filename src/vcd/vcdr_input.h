// VCD reader internals shared by its lower half (file, characters, tokens, errors,
// trace) and its upper half (commands, phases, callbacks). Not for clients.
#pragma once

#include "vcd/vcdr.h"

#include <cstddef>

// Token and push-back limits: a token keeps this many characters, and the push-back
// stack and the recording buffer hold this many each.
inline constexpr int kVcdrTokenMax = 32768;

// Token reader kinds of vcdFileGet.
enum { VCDR_GET_COMMAND = 0, VCDR_GET_IDENT = 1, VCDR_GET_NUMBER = 2, VCDR_GET_PORTNAME = 3 };

// ---- trace (VCDR_TRACE bits) ----
enum { VCDR_TR_CALLS = 1, VCDR_TR_ARGS = 2, VCDR_TR_PARSER = 4, VCDR_TR_FILE = 8 };
/// The VCDR_TRACE bits, read from the environment on first use.
extern int g_vcdrTraceBits;  // -1 until read
int vcdrTraceLoad();
inline int vcdrTraceLevel() { return g_vcdrTraceBits >= 0 ? g_vcdrTraceBits : vcdrTraceLoad(); }
/// True when VCDR_TRACE_ERRORS is "1".
bool vcdrTraceErrors();
/// Writes to the trace stream (opened on first use), indented after a line end.
void vcdrTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Closes a line that the last message left open.
void vcdrTraceEndLine();
/// "name() {" and one indentation step deeper.
void vcdrTraceEnter(const char* name);
/// Optional "  returning code TOKEN", "Last Error:  CODE" when one is set, "}" and one
/// step shallower. Pass returnToken = INT32_MIN for no returning line.
void vcdrTraceLeave(int returnToken);
/// Deepens (delta > 0) or lessens the indentation, kept within 0 to 100.
void vcdrTraceIndent(int delta);
/// Resets the cached environment switches and the indentation.
void vcdrTraceReset();

// ---- error reporting ----
/// Sets the code (first wins), writes the VCDR ERROR trace when switched on, and sends
/// an all-zero VCDR_CB_ERROR when callback is set.
void vcdrReportError(int code, const char* check, int number, bool callback = true);
void vcdrReportErrorStr(int code, const char* check, const char* label, const char* value,
                        int number);
void vcdrReportErrorInt(int code, const char* check, const char* label, int value, int number);

// ---- file layer ----
/// Opens a file (NULL: standard input); sets VCDR_FILE_OPEN_ERROR and reports on failure.
bool vcdFileOpen(const char* path);
void vcdFileClose();
bool vcdFileIsOpen();
bool vcdFileIsCompressed(const char* name);
/// The current VCD line.
int vcdrCurrentLine();
/// True when reading standard input.
bool vcdrReadingStdin();

// ---- character input ----
int vcdrReadChar();
void vcdrUnreadChar(int c);
int vcdrSkipBlanks();
int vcdrPeekChar();
void vcdrSkipLine();
/// Starts (on) or stops recording; starting forgets what was recorded before.
void vcdrRecord(bool on);
/// Puts back everything read since recording started, so that it is read again, and
/// the line count it had then; stops recording. False when that does not fit.
bool vcdrRewind();
/// True once a push-back overran its stack since the last clear (characters were lost).
bool vcdrBufferOverflow();
void vcdrClearBufferOverflow();

// ---- tokens ----
/// Reads one token of the given kind into the token text; returns its length.
int vcdFileGet(int kind, bool escaped = false);
int vcdrTokenLength();
/// The no-case switch that vcdFileGet uses for identifiers.
void vcdrSetNoCase(bool on);
bool vcdrGetNoCase();

/// Reads a decimal int the way "%d" would, saturating at the int range; 0 when none.
int vcdrParseInt(const char* text, bool* ok = nullptr);

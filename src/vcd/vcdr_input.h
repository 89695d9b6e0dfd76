// VCD reader internals shared by its lower half (file, characters, tokens, errors,
// trace) and its upper half (commands, phases, callbacks). Not for clients.
#pragma once

#include "vcd/vcdr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Token and push-back limits: a token keeps this many characters, and the push-back
// stack and the recording buffer hold this many each.
inline constexpr int kVcdrTokenMax = 32768;
// Every read of the stream asks for this many bytes (the reader thread too, so that a
// damaged compressed stream fails at the same place either way).
inline constexpr size_t kVcdrReadSize = 256 * 1024;

// Token reader kinds of vcdFileGet.
enum { VCDR_GET_COMMAND = 0, VCDR_GET_IDENT = 1, VCDR_GET_NUMBER = 2, VCDR_GET_PORTNAME = 3 };

// ---- trace (VCDR_TRACE bits) ----
enum { VCDR_TR_CALLS = 1, VCDR_TR_ARGS = 2, VCDR_TR_PARSER = 4, VCDR_TR_FILE = 8 };
/// The VCDR_TRACE bits, read from the environment on first use.
extern int g_vcdrTraceBits;  // -1 until read
int vcdrTraceLoad();
inline int vcdrTraceLevel() { return g_vcdrTraceBits >= 0 ? g_vcdrTraceBits : vcdrTraceLoad(); }

// ---- the client's direct calls ----
/// The handlers set while their callback is the one registered, else NULL: kept up to
/// date wherever the callback or the handlers change, so that each replayed change reads
/// one pointer.
extern const VcdrValueHandlers* g_vcdrDirectCalls;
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
void vcdrReportErrorStr(int code, const char* check, const char* label, const char* value, int number);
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

// ---- value-section steps ----
// What the value section does with a time, a change or a command once its tokens are
// read: the sequential grammar and the replay of the reader thread's records share them.
// Each returns what the section's reader returns (the token, VCDR_TOK_STOP or TOK_ERROR).

/// A time token ("-" sign, digits; what follows the digits is ignored) read as a 64-bit
/// integer saturating at its range.
int64_t vcdrParseTime(const char* text, const char* end);
int vcdrValueTime(int64_t t);
/// value: the upper-cased scalar character.
int vcdrValueScalar(int value, const char* code);
/// value: the value text with its leading letter.
int vcdrValueVector(const char* value, const char* code);
/// The same with what the reader thread found out: `data` holds the scalar or vector
/// view (code, value, lengths, slot, real); kind is VCDR_CB_SCALAR or VCDR_CB_VECTOR.
int vcdrValueChange(int kind, VcdrCbData* data);
/// A command word of the value section: $dumpall, $dumpoff, $dumpon, $dumpvars, $end, or
/// $comment (its words already skipped).
int vcdrValueCommand(int tok);
/// True in the value section of a file that is not an extended VCD, with a callback set.
bool vcdrValuePhaseReady();

// ---- the reader thread's hand-over of the input ----

/// The stream under the open file (gz set for a gzip stream, else fd).
struct VcdrStream {
    int fd = -1;
    void* gz = nullptr;
};
/// Reads up to n bytes: the count, 0 at the end of the stream, -1 when reading failed
/// (*savedErrno then holds errno). Touches nothing but the stream and the buffer.
long vcdrStreamRead(const VcdrStream& stream, unsigned char* buf, size_t n, int* savedErrno);

/// What the open file hands to the reader thread: its stream, the bytes it has read but
/// not handed out (push-back stack first, then its buffer), its line, and the size of
/// what is left to read (-1 when unknown).
struct VcdrHandover {
    VcdrStream stream;
    const unsigned char* pending = nullptr;
    size_t pendingSize = 0;
    int line = 0;
    long long bytesLeft = -1;
};
/// Fills `out` and marks the file lent: false (nothing changed) when the file is not in a
/// state to lend (not open, recording, at its end). `pending` stays valid until the file
/// is given back.
bool vcdrInputLend(VcdrHandover* out);
/// How a lent stream ended: still readable, at its end, or failed with an errno.
enum { VCDR_STREAM_OPEN = 0, VCDR_STREAM_ENDED = 1, VCDR_STREAM_FAILED = 2 };
/// Gives the file back: `carry` [pos, end) is read before the stream, which is then in
/// `streamState` (a failure is reported when reading reaches it, as it would have been);
/// the line becomes `line`.
void vcdrInputGiveBack(std::unique_ptr<unsigned char[]> carry, size_t pos, size_t end, int line,
                       int streamState, int savedErrno);
/// True while the file is lent (false once a callback closed it).
bool vcdrInputLent();
/// Sets the current line (the replay of the reader thread's records).
void vcdrSetCurrentLine(int line);

/// Reads the value section on a thread of its own when the switch and the input allow it
/// (see vcdrSetReadThread). Returns true when the sequential grammar goes on from where
/// the thread stopped, false when the section has ended (a callback stopped it).
bool vcdrReadValuesThreaded(bool noCase);
/// Forgets the reader-thread switch set by vcdrSetReadThread.
void vcdrReadThreadReset();

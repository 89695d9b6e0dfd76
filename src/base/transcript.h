// The program's transcript: where informational text and finished messages go.
//
// Text goes to a chosen stdio stream (standard output unless another is set), to an
// optional callback, with the product name "Tessarin" optionally replaced; while output
// is deferred (base/report.h) it is queued instead. Process-wide state, one thread.
#pragma once

#include <cstdarg>
#include <cstdio>

/// Receives every transcript text after it has been written.
using msgTranscriptCallbackFn = void (*)(const char* text);

/// Sets the stream and marks it chosen (a chosen NULL stream silences stream output).
/// With NULL and no callback, warns on standard error that transcript text is dropped.
void msgSetTranscriptStream(FILE* stream);
/// Sets the stream without marking it chosen and without the warning.
void msgSetTranscriptStreamOnly(FILE* stream);
/// Sets the callback (NULL removes it; with no stream either, the same warning).
void msgSetTranscriptCallback(msgTranscriptCallbackFn callback);
/// Replaces "Tessarin" by text in transcript text (NULL: off). text is not copied.
void msgSetProductNameSubstitute(const char* text);

FILE* msgGetTranscriptStream();
msgTranscriptCallbackFn msgGetTranscriptCallback();
const char* msgGetProductNameSubstitute();
int msgGetTranscriptChosen();
void msgSetTranscriptChosen(int chosen);
int msgGetLineEndTracking();
void msgSetLineEndTracking(int on);
/// Stops the full write path from writing to a transcript stream that is standard output.
void msgDisableStdoutEcho();

/// Writes formatted text to the transcript; returns the length of the text as written
/// (0 when no stream takes it on the direct path).
int msgTranscriptVPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
int msgTranscriptPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// As msgTranscriptVPrintf; returns 1 when the text ended with a newline, else 0.
int msgTranscriptVPrintfEndsLine(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
/// Writes a finished text; text written out of the deferred queue also reaches stdout.
void msgTranscriptPuts(const char* text);
/// The deferred queue's output function for transcript text (counts stopped meanwhile).
void msgDeferredTextOutput(const char* text);

/// Turns every '\' of text into '/', in place.
void convertBackslashes(char* text);

/// Back to the start state (no stream, not chosen, no callback, no substitute, no
/// tracking, echo on), for tests.
void msgTranscriptReset();

// printf helpers, and free text sent through the message system.
//
// msg_fprintf sends formatted text to a stdio stream as catalog message 190 (whose text
// is its single argument), so that message levels, suppression, transcript routing and
// counting apply to free text too. The message system lives above the base services, so
// it reaches msg_fprintf through a seam:
//
//   msg_fprintf_set_reporter(fn)  -- installed by the message system at start-up.
//   fn(flags, stream, text)       -- builds a stream-kind origin record for `stream`,
//                                    reports message 190 with `text` as its argument and
//                                    the call flags `flags` (msg_fprintf has already added
//                                    its own bits), and returns the disposition code.
//
// Until a reporter is installed (or after NULL is installed), msg_fprintf writes the text
// to the stream unchanged and returns what the write returns.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

/// The message-system side of msg_fprintf; see above.
using msg_fprintf_reporter_fn = int (*)(uint32_t flags, FILE* stream, const char* text);

/// Installs the reporter (NULL: plain stream output); returns the previous one.
msg_fprintf_reporter_fn msg_fprintf_set_reporter(msg_fprintf_reporter_fn reporter);

/// A call made at the start of every msg_fprintf, before its text is formatted: a module
/// with output of its own still pending (a file writer completing blocks coded on another
/// thread) brings it out first, so texts keep the order the program produced them in.
using msg_fprintf_fence_fn = void (*)();
/// Installs the fence (NULL: none); returns the previous one.
msg_fprintf_fence_fn msg_fprintf_set_fence(msg_fprintf_fence_fn fence);
/// Runs the fence, if one is installed: for texts written to a stream without msg_fprintf.
void msg_fprintf_run_fence();

/// Output capture for a worker thread that runs code written to print: while a sink is
/// installed on the calling thread, msg_fprintf runs the sink's fence (in place of the
/// process-wide one) and hands the formatted text to the sink instead of sending it,
/// and msg_stream_write and msg_stream_flush hand their work over too. The owning thread
/// later replays the texts in order with msg_capture_replay, which sends each exactly as
/// the call on the worker would have.
struct msg_capture_sink {
    void (*fence)(void* user);  // may be NULL
    // kind 0: a msg_fprintf text with its flags; 1: a plain write; 2: a flush (no text).
    void (*take)(void* user, int kind, uint32_t flags, FILE* stream, const char* text, size_t length);
    void* user;
};
/// Installs the calling thread's sink (NULL: none).
void msg_capture_set(const msg_capture_sink* sink);
/// Sends one captured item as the original call would have sent it.
void msg_capture_replay(int kind, uint32_t flags, FILE* stream, const char* text, size_t length);
/// fputs(text, stream), or the sink's when the thread has one.
void msg_stream_write(FILE* stream, const char* text);
/// fflush(stream), or the sink's when the thread has one.
void msg_stream_flush(FILE* stream);

/// Length of the formatted text, nothing written; negative on an encoding error.
int vformat_length(const char* fmt, va_list args);
/// Formats into buf, limited to size bytes (terminated when size > 0); returns the full
/// length of the formatted text even when it was cut, negative on an encoding error.
int vsnprintf_full(char* buf, size_t size, const char* fmt, va_list args);

/// Longest text msg_fprintf hands to the message system; longer or empty texts go
/// straight to the stream.
inline constexpr int MSG_FPRINTF_MAX = 10000;

/// Sends the formatted text to stream through the message system with the caller's
/// flags plus 0x40 (no id tag), 0x200 (strip one trailing newline), 0x2000000, and 0x10
/// (no severity header) unless a severity override (0x10000, 0x20000, 0x40000, 0x100000)
/// is given. Returns the reporter's disposition, or the plain output's result.
int msg_fprintf(uint32_t flags, FILE* stream, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

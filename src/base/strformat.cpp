// printf helpers and msg_fprintf.
#include "base/strformat.h"

#include <cstring>
#include <string>

namespace {

// Sends formatted text either to a reporter, to a capture sink owned by the calling thread, or
// straight to a stdio stream. The reporter, the fence and the shared buffer are process-wide,
// while the sink pointer is per thread, so a thread with a sink never touches the other three. The
// entry point for free text runs the fence first, then formats, then picks the route. Items taken
// by a sink are numbered by kind, and the replay function maps each kind back to its call.
msg_fprintf_reporter_fn g_reporter = nullptr;
msg_fprintf_fence_fn g_fence = nullptr;
thread_local const msg_capture_sink* t_sink = nullptr;

// One shared buffer, for the program's thread: a worker's texts are captured (below) and
// formatted apart.
char g_buffer[MSG_FPRINTF_MAX + 1];

constexpr uint32_t kNoIdTag = 0x40;
constexpr uint32_t kStripNewline = 0x200;
constexpr uint32_t kFreeText = 0x2000000;
constexpr uint32_t kNoHeader = 0x10;
constexpr uint32_t kSeverityOverrides = 0x10000 | 0x20000 | 0x40000 | 0x100000;

}  // namespace

msg_fprintf_reporter_fn msg_fprintf_set_reporter(msg_fprintf_reporter_fn reporter)
{
    msg_fprintf_reporter_fn old = g_reporter;
    g_reporter = reporter;
    return old;
}

msg_fprintf_fence_fn msg_fprintf_set_fence(msg_fprintf_fence_fn fence)
{
    msg_fprintf_fence_fn old = g_fence;
    g_fence = fence;
    return old;
}

void msg_fprintf_run_fence()
{
    // A sink without a fence of its own means no fence at all; the process-wide one is not used as
    // a substitute.
    if (t_sink) {
        if (t_sink->fence)
            t_sink->fence(t_sink->user);
        return;
    }
    if (g_fence)
        g_fence();
}

void msg_capture_set(const msg_capture_sink* sink) { t_sink = sink; }

void msg_capture_replay(int kind, uint32_t flags, FILE* stream, const char* text, size_t length)
{
    // The text is already formatted, so it goes through "%s" to keep percent signs in it from
    // being read as conversions.
    if (kind == 0)
        msg_fprintf(flags, stream, "%s", text);
    else if (kind == 1)
        std::fwrite(text, 1, length, stream);
    else
        std::fflush(stream);
}

void msg_stream_write(FILE* stream, const char* text)
{
    if (t_sink)
        t_sink->take(t_sink->user, 1, 0, stream, text, std::strlen(text));
    else
        std::fputs(text, stream);
}

void msg_stream_flush(FILE* stream)
{
    if (t_sink)
        t_sink->take(t_sink->user, 2, 0, stream, "", 0);
    else
        std::fflush(stream);
}

int vformat_length(const char* fmt, va_list args)
{
    // Measuring on a copy leaves the caller's list unread, so the same arguments can be formatted
    // again afterwards.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    return n;
}

int vsnprintf_full(char* buf, size_t size, const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(size > 0 ? buf : nullptr, size, fmt, copy);
    va_end(copy);
    return n;
}

int msg_fprintf(uint32_t flags, FILE* stream, const char* fmt, ...)
{
    // Before the shared buffer is touched: the fence may print through here itself.
    msg_fprintf_run_fence();
    va_list args;
    va_start(args, fmt);
    if (t_sink) {
        // A worker's text, kept whole (never the shared buffer) for its replay.
        const int n = vformat_length(fmt, args);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0)
            vsnprintf_full(text.data(), text.size() + 1, fmt, args);
        va_end(args);
        t_sink->take(t_sink->user, 0, flags, stream, text.c_str(), text.size());
        // The disposition is not known until the replay, so the caller gets the text length here.
        return n;
    }
    g_buffer[0] = '\0';
    int n = vsnprintf_full(g_buffer, sizeof g_buffer, fmt, args);
    int result;
    // A text of exactly 10000 characters still fits the buffer with its terminator; at 10001 the
    // buffer holds a cut text, so the arguments are formatted again directly to the stream.
    if (n < 1 || n > MSG_FPRINTF_MAX || g_reporter == nullptr) {
        // Empty or over-long text bypasses the message system unchanged.
        result = vfprintf(stream, fmt, args);
    } else {
        uint32_t all = flags | kNoIdTag | kStripNewline | kFreeText;
        if ((flags & kSeverityOverrides) == 0)
            all |= kNoHeader;
        result = g_reporter(all, stream, g_buffer);
    }
    va_end(args);
    return result;
}

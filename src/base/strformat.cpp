// printf helpers and msg_fprintf.
#include "base/strformat.h"

namespace {

msg_fprintf_reporter_fn g_reporter = nullptr;
msg_fprintf_fence_fn g_fence = nullptr;

// One shared buffer, as every caller runs on the program's one thread.
char g_buffer[MSG_FPRINTF_MAX + 1];

constexpr uint32_t kNoIdTag = 0x40;
constexpr uint32_t kStripNewline = 0x200;
constexpr uint32_t kFreeText = 0x2000000;
constexpr uint32_t kNoHeader = 0x10;
constexpr uint32_t kSeverityOverrides = 0x10000 | 0x20000 | 0x40000 | 0x100000;

} // namespace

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
    if (g_fence)
        g_fence();
}

int vformat_length(const char* fmt, va_list args)
{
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
    g_buffer[0] = '\0';
    int n = vsnprintf_full(g_buffer, sizeof g_buffer, fmt, args);
    int result;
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

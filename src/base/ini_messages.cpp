// Reports of the ini layer, through the message system once it is there.
#include "base/ini_messages.h"

#include <cerrno>

#include "base/report.h"
#include "base/transcript.h"

namespace {

ini_printf_fn g_printf = nullptr;

}  // namespace

// Keep the returned pointer to put the earlier printer back later.
ini_printf_fn ini_set_printf_hook(ini_printf_fn fn)
{
    ini_printf_fn previous = g_printf;
    g_printf = fn;
    return previous;
}

int ini_report(int number, uint32_t flags, const char* fallback, ...)
{
    // The report call may change errno, so it is saved on entry and put back for callers that test
    // it afterwards.
    const int saved = errno;
    va_list args;
    va_start(args, fallback);
    int result = 0;
    // With a hook installed fallback goes unused and the hook's result is returned; otherwise the
    // error printer gets the text and result stays 0.
    if (report_message_fn hook = report_message_hook()) {
        result = hook(number, flags, args);
    } else {
        report_via_printer_v(number, static_cast<int>(flags), -1, fallback, args);
    }
    va_end(args);
    errno = saved;
    return result;
}

int ini_printf(uint32_t flags, const char* format, ...)
{
    const int saved = errno;
    va_list args;
    va_start(args, format);
    // The hook is looked up on each call, so installing one takes effect from the next print.
    const int result =
        g_printf != nullptr ? g_printf(flags, format, args) : msgTranscriptVPrintf(format, args);
    va_end(args);
    errno = saved;
    return result;
}

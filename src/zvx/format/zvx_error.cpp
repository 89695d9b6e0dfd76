// The last error of the waveform log library.
#include "zvx/format/zvx_error.h"

#include "base/report.h"
#include "base/strformat.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Keeps the latest failure as text, code and a flag in process-wide variables without locking. A
// report clears the text before formatting the new one, so its arguments must not point into the
// last text.
std::string g_text;
bool g_has = false;
int g_code = 0;

void formatInto(std::string& out, const char* format, va_list args)
{
    if (!format)
        return;
    // The measuring pass uses up a va_list, so it works on a copy and args stays fresh for the
    // real pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    const size_t old = out.size();
    // The extra byte takes the terminating NUL and is cut off again below.
    out.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data() + old, static_cast<size_t>(n) + 1, format, args);
    out.resize(old + static_cast<size_t>(n));
}

}  // namespace

int zvxReportErrorV(int code, const char* format, va_list args)
{
    g_text.clear();
    formatInto(g_text, format, args);
    g_has = true;
    g_code = code;
    if (code == ZVX_ERR_FATAL || code == ZVX_ERR_ASSERT)
        zvxFatalLastError();
    return code;
}

int zvxReportError(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = zvxReportErrorV(code, format, args);
    va_end(args);
    return result;
}

int zvxAppendError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The flag decides, not the text, so an error with an empty text is still appended to and
    // keeps its code.
    if (!g_has) {
        zvxReportErrorV(ZVX_ERR_APPENDED, format, args);
    } else {
        formatInto(g_text, format, args);
    }
    va_end(args);
    return g_code;
}

void zvxClearError()
{
    g_text.clear();
    g_has = false;
    g_code = 0;
}

const char* zvxLastErrorText() { return g_text.c_str(); }

int zvxLastErrorCode() { return g_code; }

void zvxFatalLastError()
{
    msg_fprintf(0x40000, stdout, "\nFatal ZVX Error (%d): %s\n", g_code, g_has ? g_text.c_str() : "(null)");
    msgExit(7);
    std::exit(7);  // exiting disabled: a fatal error still may not return
}

void zvxAssertFail(const char* file, int line, const char* condition)
{
    zvxReportError(ZVX_ERR_ASSERT, "%s(%d) Internal assertion: %s", file, line, condition);
    // zvxReportError already ends the program for this code; this call keeps the noreturn promise.
    std::exit(7);
}

// The program's transcript: where informational text and finished messages go.
#include "base/transcript.h"

#include "base/msg_counters.h"
#include "base/report.h"

#include <cstring>
#include <string>

namespace {

// Routes text to a stdio stream and a callback, both held in globals. msgTranscriptVPrintf has
// three paths: it queues while deferral is active, prints straight to the stream when nothing
// needs the finished text, and otherwise formats into a string that is tracked, substituted,
// written and passed on. Queued text is handed over together with msgDeferredTextOutput, which
// passes it to msgTranscriptPuts with the counter mask changed around the call.
constexpr const char* kProductName = "Tessarin";
constexpr const char* kSuppressedWarning = "All vhdl_printf() messages have been suppressed\n";

FILE* g_stream = nullptr;
// Tells two null streams apart: with 0 the first write falls back to standard output, with 1 the
// null stream was chosen and stays silent.
int g_chosen = 0;
msgTranscriptCallbackFn g_callback = nullptr;
const char* g_substitute = nullptr;
// Both switch and result: while nonzero, texts are tracked, and one without a final newline sets
// it to 0, which also ends the tracking.
int g_line_end = 0;
int g_stdout_echo = 1;

std::string vformat(const char* format, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, args);
    std::string out;
    if (n < 0) {
        n = 0;
    } else if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        // A length of 511 still fits the small buffer with its NUL, but 512 comes here. The extra
        // byte in the size passed below is the string's own terminator.
        out.resize(static_cast<size_t>(n));
        vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

// The stream text goes to: standard output on first use unless one was chosen.
FILE* resolve_stream()
{
    if (!g_stream && !g_chosen) {
        g_stream = stdout;
        g_chosen = 1;
    }
    return g_stream;
}

void track_line_end(const std::string& text)
{
    if (g_line_end)
        g_line_end = !text.empty() && text.back() == '\n' ? 1 : 0;
}

std::string substitute_product_name(const std::string& text)
{
    std::string out;
    const size_t n = strlen(kProductName);
    size_t from = 0;
    // The search runs over the source text and not the output, so a substitute that itself
    // contains the name is not replaced again.
    for (size_t at; (at = text.find(kProductName, from)) != std::string::npos; from = at + n)
        out.append(text, from, at - from).append(g_substitute);
    out.append(text, from, std::string::npos);
    return out;
}

void write_to_stream(const std::string& text)
{
    FILE* s = resolve_stream();
    if (s && (g_stdout_echo || s != stdout)) {
        fwrite(text.data(), 1, text.size(), s);
        fflush(s);
    }
}

void warn_if_silenced()
{
    if (!g_stream && !g_callback)
        fputs(kSuppressedWarning, stderr);
}

}  // namespace

void msgSetTranscriptStream(FILE* stream)
{
    g_stream = stream;
    g_chosen = 1;
    warn_if_silenced();
}

void msgSetTranscriptStreamOnly(FILE* stream) { g_stream = stream; }

void msgSetTranscriptCallback(msgTranscriptCallbackFn callback)
{
    g_callback = callback;
    if (!callback)
        warn_if_silenced();
}

void msgSetProductNameSubstitute(const char* text) { g_substitute = text; }

FILE* msgGetTranscriptStream() { return g_stream; }
msgTranscriptCallbackFn msgGetTranscriptCallback() { return g_callback; }
const char* msgGetProductNameSubstitute() { return g_substitute; }
int msgGetTranscriptChosen() { return g_chosen; }
void msgSetTranscriptChosen(int chosen) { g_chosen = chosen; }
int msgGetLineEndTracking() { return g_line_end; }
void msgSetLineEndTracking(int on) { g_line_end = on; }
void msgDisableStdoutEcho() { g_stdout_echo = 0; }

int msgTranscriptVPrintf(const char* format, va_list args)
{
    if (deferred_text_active()) {
        std::string text = vformat(format, args);
        deferred_text_add(text.c_str(), msgDeferredTextOutput);
        track_line_end(text);
        return static_cast<int>(text.size());
    }
    if (!g_substitute && !g_callback && !g_line_end) {
        FILE* s = resolve_stream();
        if (!s)
            return 0;
        int n = vfprintf(s, format, args);
        fflush(s);
        return n;
    }
    std::string text = vformat(format, args);
    // Tracked before the substitution, so the result depends on the caller's text and not on the
    // substitute.
    track_line_end(text);
    if (g_substitute)
        text = substitute_product_name(text);
    write_to_stream(text);
    if (g_callback)
        g_callback(text.c_str());
    return static_cast<int>(text.size());
}

int msgTranscriptPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = msgTranscriptVPrintf(format, args);
    va_end(args);
    return n;
}

int msgTranscriptVPrintfEndsLine(const char* format, va_list args)
{
    // Setting the flag also keeps the call off the direct path, which does no tracking and would
    // leave it at 1. The final 0 switches tracking off even if it was on before the call.
    g_line_end = 1;
    msgTranscriptVPrintf(format, args);
    int ended = g_line_end;
    g_line_end = 0;
    return ended;
}

void msgTranscriptPuts(const char* text)
{
    // If deferral is active again or still, the text goes back to the queue and nothing is
    // written.
    if (deferred_text_active()) {
        deferred_text_add(text, msgDeferredTextOutput);
        return;
    }
    const std::string t = text;
    write_to_stream(t);
    if (g_callback)
        g_callback(text);
    // Text released from the deferred queue must reach the console as well.
    if (g_stream != stdout) {
        fputs(text, stdout);
        fflush(stdout);
    }
}

void msgDeferredTextOutput(const char* text)
{
    int saved = 0;
    msgSetCounterMask(-4, &saved);
    msgTranscriptPuts(text);
    msgRestoreCounterMask(saved);
}

void convertBackslashes(char* text)
{
    for (; text && *text; ++text)
        if (*text == '\\')
            *text = '/';
}

void msgTranscriptReset()
{
    g_stream = nullptr;
    g_chosen = 0;
    g_callback = nullptr;
    g_substitute = nullptr;
    g_line_end = 0;
    g_stdout_echo = 1;
}

// The log library's debug stream and mask.
#include "zvx/format/zvx_debug_log.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Keeps one debug stream, its name and a trace mask in a static record that the functions here
// reach through state(). zvxiOpenDebugFile sets the stream and the first successful open wins;
// until then zvxiLogMessage returns at once. The mask is only stored here: zvxiLogMessage does not
// consult it.
struct DebugState {
    FILE* stream = nullptr;
    std::string name;
    int mask = 0;
};

DebugState& state()
{
    static DebugState s;
    return s;
}

}  // namespace

void zvxiLogMessage(const char* fmt, ...)
{
    DebugState& s = state();
    if (!s.stream || !fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    if (s.stream == stderr) {
        // The prefix and the format together stay within 1,023 characters.
        char combined[1024];
        // The joined text serves as the format itself, so prefix and message leave in a single
        // vfprintf call.
        std::snprintf(combined, sizeof combined, "ZVX(ostrel): %s", fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vfprintf(s.stream, combined, ap);
#pragma GCC diagnostic pop
    } else {
        std::vfprintf(s.stream, fmt, ap);
    }
    va_end(ap);
    std::fflush(s.stream);
}

void zvxiOpenDebugFile(const char* path)
{
    if (!path || !*path)
        return;
    DebugState& s = state();
    if (s.stream) {
        std::printf("ZVX Debug file already open: %s\n", s.name.empty() ? "????" : s.name.c_str());
        return;
    }
    if (std::strcmp(path, "stderr") == 0) {
        s.stream = stderr;
        s.name = path;
        return;
    }
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    s.stream = f;
    s.name = path;
    std::printf("Opening ZVX Debug file: %s\n", path);
}

FILE* zvxiDebugStream() { return state().stream; }

int zvxiDebugMask() { return state().mask; }

void zvxiSetDebugMask(int mask) { state().mask = mask; }

void zvxiDebugReset()
{
    DebugState& s = state();
    // Standard error belongs to the whole process and must stay open; a stream from fopen is
    // closed.
    if (s.stream && s.stream != stderr)
        std::fclose(s.stream);
    s.stream = nullptr;
    s.name.clear();
    s.mask = 0;
}

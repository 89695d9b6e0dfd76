// The widget's error trap.
#include "fsm/fsm_trap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Carries an error's text in one process-wide record from where it arises to where the exception
// is caught. The exception holds no text of its own, so the message must be read before the trap
// is set again. Details are added to the same text before it is thrown on.
struct Trap {
    bool set = false;
    char message[fsm_trap_buffer_size] = {};
};

Trap g_trap;

}  // namespace

const char* FsmTrapError::what() const noexcept { return g_trap.message; }

void FsmLog_trap_set()
{
    g_trap.set = true;
    // Without this, details would be appended to the previous error's text.
    g_trap.message[0] = '\0';
}

void FsmLog_trap_clear() { g_trap.set = false; }

int FsmLog_trap_is_set() { return g_trap.set ? 1 : 0; }

const char* FsmLog_trap_message() { return g_trap.message; }

void FsmLog_fatal(const char* format, ...)
{
    if (!g_trap.set)
        std::abort();
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_trap.message, sizeof g_trap.message, format, args);
    va_end(args);
    throw FsmTrapError();
}

void FsmLog_detail(const char* format, ...)
{
    if (!g_trap.set)
        return;
    const std::size_t used = std::strlen(g_trap.message);
    char* out = g_trap.message + used;
    std::size_t room = sizeof g_trap.message - used;
    // Each piece is cut where the buffer ends; the text stays terminated.
    int n = std::snprintf(out, room, " {");
    // A return value of room or more means the piece was cut; going on would move out past the
    // buffer.
    if (n < 0 || static_cast<std::size_t>(n) >= room)
        return;
    out += n;
    room -= static_cast<std::size_t>(n);
    va_list args;
    va_start(args, format);
    n = std::vsnprintf(out, room, format, args);
    va_end(args);
    if (n < 0 || static_cast<std::size_t>(n) >= room)
        return;
    out += n;
    room -= static_cast<std::size_t>(n);
    std::snprintf(out, room, "}");
}

void FsmLog_throw()
{
    if (g_trap.set)
        throw FsmTrapError();
}

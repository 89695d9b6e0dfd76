// The widget's error trap: how internal errors leave the running subcommand.
//
// The command core sets the trap around one subcommand; FsmLog_fatal formats its text
// into the trap's 10,000-byte message and throws FsmTrapError, which the core catches
// and turns into the command's failure. With no trap set, a fatal error aborts the
// process, so the widget shell sets a trap around every entry that can reach one.
#pragma once

#include <cstddef>
#include <exception>

/// Size of the trap's message buffer, terminating zero included.
inline constexpr std::size_t fsm_trap_buffer_size = 10000;

/// Thrown through the trap; the text is in FsmLog_trap_message().
class FsmTrapError : public std::exception {
public:
    const char* what() const noexcept override;
};

/// Sets the trap and empties its message.
void FsmLog_trap_set();
/// Clears the trap (the message stays readable).
void FsmLog_trap_clear();
/// 1 while the trap is set.
int FsmLog_trap_is_set();
/// The trap's message text.
const char* FsmLog_trap_message();

/// Formats the message into the trap and throws FsmTrapError; aborts with no trap.
[[noreturn]] void FsmLog_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// With a trap set, appends " {" + text + "}" to its message, cut at the buffer's end.
void FsmLog_detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Throws FsmTrapError with the message unchanged; nothing when no trap is set.
void FsmLog_throw();

/// Sets the trap for one scope and clears it on leaving, however the scope ends. A
/// scope opened while the trap is set (a command run from inside another command)
/// leaves it set, so the outer command stays protected.
class FsmTrapScope {
public:
    FsmTrapScope() : outer_(FsmLog_trap_is_set() != 0) { FsmLog_trap_set(); }
    ~FsmTrapScope()
    {
        if (!outer_)
            FsmLog_trap_clear();
    }
    FsmTrapScope(const FsmTrapScope&) = delete;
    FsmTrapScope& operator=(const FsmTrapScope&) = delete;

private:
    bool outer_;
};

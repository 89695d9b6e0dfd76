// The widget's command log, numbered warnings, progress reports, command clock and
// debug trace file.
//
// All of it is process-wide and follows the command core that is currently entered:
// the widget shell makes a core's CommandLog current when it enters the core and
// clears it when it leaves (FsmLog_set_current). With no current log nothing is logged
// and warnings go nowhere. The log reaches its widget through FsmLogHost, which the
// shell implements (tests plug in a recorder).
//
// Log file lines: merged command words; "#CMD " + words for source/readfile; "#R "
// result; "#ERR " message; "#Wnn " warning; "# " comment. A newline inside a logged
// text is stored as the byte 0x01. A log past the roll-over size continues in a new
// file named after the first name plus a process-wide counter (cmd.log0, cmd.log1 ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// The widget side of the log: the -messageoutput and -progressnotify scripts.
class FsmLogHost {
public:
    virtual ~FsmLogHost() = default;
    /// A warning: its id ("W80") and text.
    virtual void messageOutput(const char* id, const char* text) = 0;
    /// Progress: step (-1 at the end), percent and the phase path.
    virtual void progressNotify(int step, double percent, const char* path) = 0;
};

/// One core's command log.
struct CommandLog {
    std::string name;              // file name; empty when closed
    std::FILE* file = nullptr;     // open file; null when closed
    FsmLogHost* widget = nullptr;  // host callbacks; may be null
    std::string first_name;        // name before the first roll-over

    CommandLog() = default;
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
};

/// Closes an open file and opens name for writing (truncated); false when that fails.
bool CommandLog_open(CommandLog* log, const char* name);
/// Closes the file and forgets the name.
void CommandLog_close(CommandLog* log);
/// Closes the log, stops it being current and closes the trace file.
void CommandLog_destroy(CommandLog* log);
/// Writes a text record (newlines as 0x01, then newline, flush) and rolls over when the
/// file has grown past the roll-over size.
void CommandLog_write(CommandLog* log, const char* text);

/// Makes log the current log (the entered core's); null clears it (core left).
void FsmLog_set_current(CommandLog* log);
/// The current log, or null when no core is entered.
CommandLog* FsmLog_current();

// Log records; each does nothing without a current log with an open file.
void FsmLog_command(int argc, const char* const* argv, bool marked);
void FsmLog_result(const char* tag, const char* text);
void FsmLog_comment(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The text cut or padded to 70 characters, then the command-clock seconds "%6.2f".
void FsmLog_timed(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// "#Wnn text" to the log (when open) and messageOutput("Wnn", text); nothing at all
/// when no core is entered.
void FsmLog_warning(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FsmLog_flush();

/// Writes to the trace file (opened on first use; on failure the system message for
/// it goes to stderr and the text is dropped); only while a core is entered.
void FsmLog_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Closes the trace file.
void FsmLog_trace_close();

// Progress.
void FsmLog_pbar_begin(int enable);
void FsmLog_pbar_push(const char* name, double a, double b);
/// Closes the current phase and may report; answers the interrupt flag (0 when the
/// report was muted or throttled).
int FsmLog_pbar_pop_update();
int FsmLog_pbar_update(const char* name, double a, double b);
void FsmLog_pbar_mute();
int FsmLog_pbar_end();
/// With request, sets the interrupt flag. Answers the step counter; the progress in
/// percent goes to *percent when given.
int FsmLog_pbar_query(int request, double* percent);
/// The interrupt flag latched by the last FsmLog_pbar_end.
int FsmLog_pbar_latched();
/// Open phases, counting those deeper than the 16 stored.
int FsmLog_pbar_depth();

// Command clock.
void FsmLog_timer_start(int64_t seconds);
int64_t FsmLog_elapsed();
int64_t FsmLog_start_time();
bool FsmLog_timer_expired();
bool FsmLog_timer_fifth();

// Seams for tests and the shell.
using FsmClockFn = int64_t (*)();
/// Replaces the millisecond process clock (null: the monotonic clock).
void FsmLog_set_clock(FsmClockFn clock);
/// The millisecond process clock in force.
int64_t FsmLog_now();
/// Roll-over size in bytes (initially 1,000,000,000).
void FsmLog_set_rollover_bytes(uint64_t bytes);
/// Path of the trace file (initially "dump.out"); closes an open trace file.
void FsmLog_set_trace_path(const char* path);
/// Restores the initial process-wide state: no current log, progress and clock
/// cleared, roll-over counter 0, default clock, size and trace path, trace closed.
void FsmLog_reset();

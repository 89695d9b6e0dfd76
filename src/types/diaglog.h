// Per-process diagnostic log, switched on by the environment.
//
// Developers set DEBUG_PREFIX to get one file per process in which every record is a line
// with a microsecond stamp, the writing source file and line, and the message. Without
// DEBUG_PREFIX every call returns after one test and nothing is created. The state is
// process-wide and unlocked: the tools write from one thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

/// A wall-clock reading: seconds since the epoch and microseconds 0..999999.
struct DiagClockTime {
    int64_t sec;
    int64_t usec;
};

/// Writes one record when the log is on (see the file comment); a file that cannot be
/// opened is reported on standard error and the record dropped. No result.
void diagnostic_logging(const char* file, int line, const char* fmt, va_list args);

/// The same as diagnostic_logging with variadic arguments.
void diagnostic_log(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

/// Returns the shared text of a new stamp ("%8llu.%c"), on the clock and repeat counter
/// the records use. The text is overwritten by the next stamp.
const char* diagnostic_timestamp();

/// Builds the log file name "%s%s_debug.tid-%s.pid-%d.log" from its four parts.
std::string diagnostic_log_file_name(const char* prefix, const char* program, const char* taskId, int pid);

/// True when the log has been switched on (DEBUG_PREFIX was found at the first call).
bool diagnostic_log_enabled();

/// Tests only: forgets the environment, closes the file and clears the stamp state, so
/// the next record reads the environment again.
void diagnostic_log_reset();

/// Tests only: replaces the clock (nullptr restores the system's wall clock).
void diagnostic_log_set_clock(void (*clock)(DiagClockTime* now));

/// Tests only: replaces the program name used in the file name (nullptr restores the
/// name the process was started under).
void diagnostic_log_set_program(const char* program);

struct Tcl_Interp;

/// Creates the Tcl command log_diagnostic_msg (file line args...) in the interpreter;
/// returns 0.
int diagnostic_log_init(Tcl_Interp* interp);

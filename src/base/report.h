// How the base services report their own failures, and the deferred text queue.
//
// The base services sit below the message system, so they cannot call it directly.
// Every failure goes through one report rule (`report_failure`): a process-wide report
// mode sends it to the message system (through a hook that the message system fills
// at start-up), to a replaceable error printer, or to both. The initial state (mode 2,
// default printers) writes one line "Error N: text" on standard error and ends the
// process when the report carries an exit status other than -1.
//
// The same module keeps the exit state shared with the message system's exit entry,
// the deferred text queue that holds transcript text back while output is deferred,
// and three bit helpers. All state is process-wide and belongs to one thread.
#pragma once

#include <cstdarg>
#include <cstdint>

struct pstring;

// ---------------------------------------------------------------------------------------
// Printer hooks
// ---------------------------------------------------------------------------------------

/// Error printer: (number, call flags, exit status or -1, format, argument list).
using report_error_printer_fn = void (*)(int number, int call_flags, int exit_status, const char* format,
                                         va_list args);
/// Plain-error printer: (format, call flags, format arguments...).
using report_plain_error_printer_fn = void (*)(const char* format, int call_flags, ...);
/// Warning printer: (kind, format, format arguments...); returns a character count.
using report_warning_printer_fn = int (*)(int kind, const char* format, ...);
/// Note printer: (format, format arguments...); returns a character count.
using report_note_printer_fn = int (*)(const char* format, ...);

/// Sets the report mode and all four printers; a NULL printer installs its default.
void report_set_printers(int mode, report_error_printer_fn error, report_plain_error_printer_fn plain_error,
                         report_warning_printer_fn warning, report_note_printer_fn note);
/// Sets the plain-error, warning and note printers (NULL: default); mode and error
/// printer stay.
void report_set_message_printers(report_plain_error_printer_fn plain_error, report_warning_printer_fn warning,
                                 report_note_printer_fn note);
/// The report mode: 0 message system only, 1 message system then error printer,
/// 2 error printer only (initial); any other value makes reports silent.
int report_mode();

/// The printers in force (never NULL), for callers that print through them directly.
report_error_printer_fn report_error_printer();
report_plain_error_printer_fn report_plain_error_printer();
report_warning_printer_fn report_warning_printer();
report_note_printer_fn report_note_printer();

/// Stores the fallback format of the report being made (NULL clears); returns it.
const char* report_set_current_format(const char* format);
/// The fallback format of the report being made; NULL outside a report.
const char* report_current_format();

/// Calls the error printer with its arguments when format is not NULL.
void report_via_printer(int number, int call_flags, int exit_status, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void report_via_printer_v(int number, int call_flags, int exit_status, const char* format, va_list args);

// Default printers. Labels are "Error %d: ", "Warning %d: " and "Note %d: ".

/// Writes "Error N: " and the formatted text on standard error; when exit_status is
/// not -1 ends the process with it (through the process-end seam below).
void default_error_printer(int number, int call_flags, int exit_status, const char* format, va_list args);
/// Forwards a non-NULL format to the error printer as number 1, exit status -1.
void default_plain_error_printer(const char* format, int call_flags, ...);
/// With a replaced error printer, forwards to it as number 1, flags 0, exit status -1;
/// otherwise writes "Warning 1: " and the text on standard error. Returns the length of
/// the formatted text.
int default_warning_printer(int kind, const char* format, ...);
/// Writes "Note 1: " and the text on standard error; returns the text's length.
int default_note_printer(const char* format, ...);
/// Error-printer replacements that label the report as a Warning or a Note; they end
/// the process as `default_error_printer` does.
void warning_exit_printer(int number, int call_flags, int exit_status, const char* format, va_list args);
void note_exit_printer(int number, int call_flags, int exit_status, const char* format, va_list args);

// ---------------------------------------------------------------------------------------
// The report rule and the message-system seam
// ---------------------------------------------------------------------------------------

/// Seam filled by the message system at start-up: reports catalog message `number`
/// through its reporting entry with an empty origin record (kind 0), the call flags
/// and the message arguments in `args`; returns the disposition code. The message
/// system installs one function that builds the empty origin and hands `args` to its
/// dispatcher (all base reports pass their arguments in format order, so the entries'
/// argument maps never apply here).
using report_message_fn = int (*)(int number, uint32_t call_flags, va_list args);

/// Installs the message-system seam (NULL removes it); returns the previous one.
report_message_fn report_set_message_hook(report_message_fn hook);
/// The installed message-system seam, or NULL.
report_message_fn report_message_hook();

/// The report rule: reports failure `number` with call flags, exit status (-1: none),
/// fallback format and its arguments according to the report mode. While the message
/// system has not filled its seam, modes 0 and 1 report through the error printer
/// once, so that no failure is lost. errno is the same after the call as before it.
void report_failure(int number, uint32_t call_flags, int exit_status, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void report_failure_v(int number, uint32_t call_flags, int exit_status, const char* format, va_list args);

// ---------------------------------------------------------------------------------------
// Exit state shared with the message system
// ---------------------------------------------------------------------------------------

/// Sets the exit-enabled flag (1 when enable is non-zero) and the exit hook (NULL
/// removes it). The message system's exit calls share this state.
void msgSetExitHandler(int enable, void (*hook)(int));
/// Runs the exit hook once (cleared before the call), then ends the process with
/// status when exiting is enabled; otherwise returns.
void msgExit(int status);
/// The second entry of `msgExit`: same behaviour, same state.
void report_exit(int status);
/// The exit-enabled flag and the exit hook in force.
int report_exit_enabled();
void (*report_exit_hook())(int);

/// Process-end seam for tests: the call that ends the process (initially std::exit).
/// A replacement that returns lets the caller go on. NULL restores std::exit.
void report_set_process_end(void (*end)(int status));

/// Restores the initial report state: mode 2, default printers, no current format,
/// exiting enabled with no hook, std::exit as process end. The message-system seam and
/// the deferred text queue are left alone.
void report_reset();

// ---------------------------------------------------------------------------------------
// Deferred text queue
// ---------------------------------------------------------------------------------------

/// Output function that writes a queued text when the queue is flushed.
using deferred_output_fn = void (*)(const char* text);

/// Entries a queue holds before an addition flushes it first.
inline constexpr int deferred_text_limit = 5000;

/// Switches deferral on; opens an empty queue or raises the open queue's depth.
void deferred_text_begin();
/// Lowers the depth; at depth 0 flushes and releases the queue. No queue: nothing.
void deferred_text_end();
/// Flushes and releases the open queue at any depth; leaves no queue, deferral off.
void deferred_text_close();
/// Forgets the queue without flushing it and switches deferral off. The forgotten
/// entries and their texts are released, since nothing else can reach them.
void deferred_text_forget();
/// Switches deferral off and writes every queued entry in order through its output.
void deferred_text_flush();
/// Queues a copy of text with its output function: 1, or 0 when no queue is open or
/// the copy cannot be made. A queue at the limit is flushed first and deferral stays on.
int deferred_text_add(const char* text, deferred_output_fn output);
/// Queues a byte string (the queue takes it over) with its output function: 1, or 0
/// when no queue is open (the caller keeps the byte string).
int deferred_text_append(pstring* bytes, deferred_output_fn output);
/// Takes the first entry off: 1 and its byte string (now the caller's) and output; 0
/// with both outputs NULL when no queue is open or it is empty; 0 when an output
/// pointer is NULL.
int deferred_text_pop(pstring** bytes_out, deferred_output_fn* output_out);
/// 1 when a queue is open.
int deferred_text_open();
/// The deferral switch.
int deferred_text_active();
/// Sets the deferral switch without touching the queue.
void deferred_text_set_active(int on);
/// Entries in the open queue; 0 without one.
int deferred_text_count();
/// Depth of the open queue (0 outermost); -1 without one.
int deferred_text_depth();
/// Drops any queue unflushed and switches deferral off (for tests).
void deferred_text_reset();

// ---------------------------------------------------------------------------------------
// Bit helpers
// ---------------------------------------------------------------------------------------

/// Index (0-31) of the lowest set bit; 32 for 0.
int lowest_set_bit(uint32_t word);
/// Index (0-31) of the highest set bit; -1 for 0.
int highest_set_bit(uint32_t word);
/// The word with every bit below its highest set bit cleared; 0 for 0.
uint32_t highest_bit_value(uint32_t word);

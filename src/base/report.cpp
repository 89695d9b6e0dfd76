// The report rule, the replaceable printers, the shared exit state and the bit helpers.
#include "base/report.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Sends failures and messages to replaceable printers and controls how the process ends, with all
// settings held in one shared g_report. A failure enters through report_failure, and
// report_failure_v uses the mode to pick the message hook, the error printer or both. The default
// error printer writes to stderr and, when given a status other than -1, ends the process through
// end_process. msgExit is a separate way out that runs the exit hook first and then reaches the
// same end_process.
struct ReportState {
    // Mode 0 uses the hook alone, 1 the hook and then the printer, and 2 the printer alone; modes
    // 0 and 1 fall back to the printer when no hook is set.
    int mode = 2;
    report_error_printer_fn error = default_error_printer;
    report_plain_error_printer_fn plain_error = default_plain_error_printer;
    report_warning_printer_fn warning = default_warning_printer;
    report_note_printer_fn note = default_note_printer;
    const char* current_format = nullptr;
    report_message_fn message_hook = nullptr;
    int exit_enabled = 1;
    void (*exit_hook)(int) = nullptr;
    void (*process_end)(int) = nullptr;
};

ReportState g_report;

// A process_end replacement may return, and control then goes back to the caller, so code after
// this call can still run.
void end_process(int status)
{
    if (g_report.process_end != nullptr) {
        g_report.process_end(status);
        return;
    }
    std::exit(status);
}

// Writes the label and the formatted text; returns the length of the text part.
int print_labelled(const char* label, int number, const char* format, va_list args)
{
    // The label is itself a format string and must consume exactly one int.
    std::fprintf(stderr, label, number);
    int n = 0;
    if (format != nullptr)
        n = std::vfprintf(stderr, format, args);
    std::fflush(stderr);
    return n;
}

void labelled_exit_printer(const char* label, int number, int exit_status, const char* format, va_list args)
{
    print_labelled(label, number, format, args);
    // Status -1 means report and return; other values, 0 included, end the process. This path
    // skips msgExit, so the exit hook and the enable flag play no part.
    if (exit_status != -1)
        end_process(exit_status);
}

int formatted_length(const char* format, va_list args)
{
    if (format == nullptr)
        return 0;
    va_list copy;
    // Measuring consumes the list, so it works on a copy and the caller can still pass args to a
    // printer. A null buffer of size 0 makes vsnprintf only count.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n;
}

}  // namespace

void report_set_printers(int mode, report_error_printer_fn error, report_plain_error_printer_fn plain_error,
                         report_warning_printer_fn warning, report_note_printer_fn note)
{
    g_report.mode = mode;
    // A null argument brings back the default, so the stored printers can be called without a null
    // test.
    g_report.error = error != nullptr ? error : default_error_printer;
    report_set_message_printers(plain_error, warning, note);
}

void report_set_message_printers(report_plain_error_printer_fn plain_error, report_warning_printer_fn warning,
                                 report_note_printer_fn note)
{
    g_report.plain_error = plain_error != nullptr ? plain_error : default_plain_error_printer;
    g_report.warning = warning != nullptr ? warning : default_warning_printer;
    g_report.note = note != nullptr ? note : default_note_printer;
}

int report_mode() { return g_report.mode; }

report_error_printer_fn report_error_printer() { return g_report.error; }
report_plain_error_printer_fn report_plain_error_printer() { return g_report.plain_error; }
report_warning_printer_fn report_warning_printer() { return g_report.warning; }
report_note_printer_fn report_note_printer() { return g_report.note; }

const char* report_set_current_format(const char* format)
{
    // Only the pointer is kept, so the string must outlive its use as the current format.
    g_report.current_format = format;
    return format;
}

const char* report_current_format() { return g_report.current_format; }

void report_via_printer(int number, int call_flags, int exit_status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report_via_printer_v(number, call_flags, exit_status, format, args);
    va_end(args);
}

void report_via_printer_v(int number, int call_flags, int exit_status, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    g_report.error(number, call_flags, exit_status, format, args);
}

void default_error_printer(int number, int /*call_flags*/, int exit_status, const char* format, va_list args)
{
    labelled_exit_printer("Error %d: ", number, exit_status, format, args);
}

void warning_exit_printer(int number, int /*call_flags*/, int exit_status, const char* format, va_list args)
{
    labelled_exit_printer("Warning %d: ", number, exit_status, format, args);
}

void note_exit_printer(int number, int /*call_flags*/, int exit_status, const char* format, va_list args)
{
    labelled_exit_printer("Note %d: ", number, exit_status, format, args);
}

void default_plain_error_printer(const char* format, int call_flags, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, call_flags);
    // Goes to the installed error printer with status -1, so a replacement also receives plain
    // errors. That replacement must not call this function, or the two would call each other
    // without end.
    g_report.error(1, call_flags, -1, format, args);
    va_end(args);
}

int default_warning_printer(int /*kind*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n;
    // Once the error printer has been replaced, warnings follow it. It returns nothing, so the
    // length is measured beforehand, while args is still unread.
    if (g_report.error != default_error_printer) {
        n = formatted_length(format, args);
        g_report.error(1, 0, -1, format, args);
    } else {
        n = print_labelled("Warning %d: ", 1, format, args);
    }
    va_end(args);
    return n;
}

int default_note_printer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Unlike warnings, notes go straight to stderr even when the error printer has been replaced.
    int n = print_labelled("Note %d: ", 1, format, args);
    va_end(args);
    return n;
}

report_message_fn report_set_message_hook(report_message_fn hook)
{
    // The old hook is returned so that a caller can restore it or pass messages on to it.
    report_message_fn old = g_report.message_hook;
    g_report.message_hook = hook;
    return old;
}

report_message_fn report_message_hook() { return g_report.message_hook; }

void report_failure(int number, uint32_t call_flags, int exit_status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report_failure_v(number, call_flags, exit_status, format, args);
    va_end(args);
}

void report_failure_v(int number, uint32_t call_flags, int exit_status, const char* format, va_list args)
{
    // Printing and hooks may change errno, so it is saved here and put back at the end for the
    // caller.
    const int saved_errno = errno;
    // Published for the length of the report, so that hooks and printers can read the raw format
    // through report_current_format.
    report_set_current_format(format);
    const int flags = static_cast<int>(call_flags);
    const int mode = g_report.mode;
    if (mode == 0 || mode == 1) {
        report_message_fn hook = g_report.message_hook;
        if (hook != nullptr) {
            va_list copy;
            // The hook gets its own copy because in mode 1 the printer reads args afterwards. The
            // hook is not given exit_status, so in mode 0 with a hook set this function does not
            // end the process itself.
            va_copy(copy, args);
            hook(number, call_flags, copy);
            va_end(copy);
            if (mode == 1)
                report_via_printer_v(number, flags, exit_status, format, args);
        } else {
            // No message system linked in yet: the printer is the only way out.
            report_via_printer_v(number, flags, exit_status, format, args);
        }
    } else if (mode == 2) {
        report_via_printer_v(number, flags, exit_status, format, args);
    }
    report_set_current_format(nullptr);
    errno = saved_errno;
}

void msgSetExitHandler(int enable, void (*hook)(int))
{
    g_report.exit_enabled = enable != 0 ? 1 : 0;
    g_report.exit_hook = hook;
}

void msgExit(int status)
{
    // The hook runs even when exiting is disabled, and it must be set again to run a second time.
    if (g_report.exit_hook != nullptr) {
        // Cleared before the call so that a hook calling msgExit runs only once.
        void (*hook)(int) = g_report.exit_hook;
        g_report.exit_hook = nullptr;
        hook(status);
    }
    // Read after the hook, so the hook can still change the outcome through msgSetExitHandler.
    // When disabled, msgExit returns to its caller.
    if (g_report.exit_enabled != 0)
        end_process(status);
}

void report_exit(int status) { msgExit(status); }

int report_exit_enabled() { return g_report.exit_enabled; }

void (*report_exit_hook())(int) { return g_report.exit_hook; }

void report_set_process_end(void (*end)(int status)) { g_report.process_end = end; }

void report_reset()
{
    // The message hook survives the reset; the mode, printers, exit settings and process_end
    // return to their defaults.
    report_message_fn hook = g_report.message_hook;
    g_report = ReportState{};
    g_report.message_hook = hook;
}

// 12 is binary 1100 and gives 2; a zero word gives 32.
int lowest_set_bit(uint32_t word) { return std::countr_zero(word); }

// 12 has 28 leading zeros, so the result is 3; a zero word has 32 and gives -1.
int highest_set_bit(uint32_t word) { return 31 - std::countl_zero(word); }

// Gives the bit's value, not its position: 12 yields 8.
uint32_t highest_bit_value(uint32_t word) { return word == 0 ? 0 : std::bit_floor(word); }

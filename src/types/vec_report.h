// The switchboard for messages of the vector arithmetic.
//
// Vector and numeric-standard routines report range, overflow and metavalue conditions
// with a VHDL assertion severity (0 Note, 1 Warning, 2 Error, 3 Failure, 4 Fatal; above 4
// reads as "UNKNOWN"). Each of the first four severities can be ignored (the waveform
// expression evaluator ignores them while it evaluates); a hosting tool may install a
// handler that receives every message instead of standard error; a Fatal message ends
// the process while the stop switch is set. All of this is process-wide state.
#pragma once

#include <cstdarg>
#include <cstdint>

struct MsgRecord;

/// Receives (severity as given, its prefix text, the message text).
using vec_report_handler_fn = void (*)(int severity, const char* prefix, const char* text);

/// Reports one message; nothing happens for a NULL format or an ignored severity. With a
/// handler the handler gets it, else "%s\n" goes to standard error through msg_fprintf
/// with the severity's level override. A Fatal message with the stop switch set ends the
/// process through msgExit(90); otherwise returns.
void vec_report(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vec_vreport(int severity, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/// Output handler (msg_handler_fn) that shows message records in the same style; always
/// consumes the record (returns 0).
int vec_message_output(MsgRecord* record);

/// Sets the stop switch (0/1) and the handler (NULL: standard error) together.
void vec_set_handler(int stop_on_fatal, vec_report_handler_fn handler);
/// The handler in force (NULL: none).
vec_report_handler_fn vec_report_handler();

/// 1 when message `number` is suppressed in the message system (flags untouched);
/// otherwise replaces the level bits (0x170000) of *flags by the severity's override
/// (severities above 4 leave them) and returns 0.
int vec_severity_flags(int severity, int number, uint32_t* flags);

/// The stop switch (1 at start).
int vec_stop_on_fatal();

/// The severity's ignore switch (0 for Fatal and above); *prefix gets its text ("Note" …
/// "Fatal", "UNKNOWN" for anything above 4). prefix may be NULL.
int vec_severity_entry(int severity, const char** prefix);

/// Sets the ignore switch of severity 0-3 (1 ignores); other severities are left alone.
void vec_set_severity_ignored(int severity, int ignored);

/// The severity a message record stands for: from its level-override flags, else its
/// level; -2 when neither says.
int vec_severity_of_record(const MsgRecord* record);

/// Back to the start state: nothing ignored, no handler, stop on fatal. For tests.
void vec_report_reset();

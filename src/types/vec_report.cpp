// The switchboard for messages of the vector arithmetic.
#include "types/vec_report.h"

#include <cstdio>

#include "base/dstr.h"
#include "base/msg_counters.h"
#include "base/report.h"
#include "base/strformat.h"
#include "msg/msg_catalog.h"
#include "msg/msg_format.h"
#include "msg/msg_severity.h"

namespace {

// Filters vector arithmetic messages by severity, then hands them to an installed handler or
// writes them to standard error. Texts formatted here and ready-made message records enter through
// separate functions, but both consult the same process-wide switches, so an ignore, handler or
// stop setting affects both from the next message on. A severity is first turned into a table
// index for its prefix and ignore switch; the handler still receives the number as given. The stop
// check comes last, after the message has been delivered.
constexpr const char* kPrefix[6] = {"Note", "Warning", "Error", "Failure", "Fatal", "UNKNOWN"};

// Four ignore slots cover severities 0 to 3; Fatal has none, so it cannot be silenced here.
struct ReportState {
    int ignored[4] = {0, 0, 0, 0};
    vec_report_handler_fn handler = nullptr;
    int stop = 1;
};

ReportState& state()
{
    static ReportState s;
    return s;
}

// Severities are compared unsigned, so negative ones read as "UNKNOWN" too.
unsigned table_index(int severity)
{
    unsigned i = static_cast<unsigned>(severity);
    return i > 4 ? 5 : i;
}

// Indexes 3 and 4 share one bit, so vec_severity_of_record cannot tell Failure from Fatal by the
// flags and reads both as 4.
uint32_t level_override(unsigned index)
{
    switch (index) {
    case 0: return 0x10000;
    case 1: return 0x20000;
    case 2: return 0x40000;
    case 3:
    case 4: return 0x100000;
    default: return 0;
    }
}

}  // namespace

void vec_vreport(int severity, const char* format, va_list args)
{
    ReportState& s = state();
    unsigned i = table_index(severity);
    if (i < 4 && s.ignored[i] == 1)
        return;
    if (!format)
        return;
    dstr text;
    dstrInit(&text);
    dstrVPrintf(&text, format, args);
    // The text belongs to this call and is freed below, so a handler that keeps it must copy it.
    if (s.handler)
        s.handler(severity, kPrefix[i], dstrValue(&text));
    else
        msg_fprintf(level_override(i), stderr, "%s\n", dstrValue(&text));
    dstrFree(&text);
    if (s.stop && severity == 4)
        msgExit(90);
}

void vec_report(int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vec_vreport(severity, format, args);
    va_end(args);
}

int vec_message_output(MsgRecord* record)
{
    ReportState& s = state();
    int severity = vec_severity_of_record(record);
    unsigned i = table_index(severity);
    if (i < 4 && s.ignored[i] == 1)
        return 0;
    const char* text = dstrValue(&record->text);
    if (s.handler) {
        // The handler's own output is not a report of the message system: keep it out of
        // the counts.
        int previous = 0;
        msgSetCounterMask(-4, &previous);
        s.handler(severity, kPrefix[i], text);
        msgRestoreCounterMask(previous);
    } else {
        std::fprintf(stderr, "** %s: %s\n", kPrefix[i], text);
    }
    if (s.stop && severity == 4) {
        // The exit code comes from the record's entry when there is one; 90 serves for a missing
        // entry and for code 232.
        int code = record->entry ? record->entry->exitcode : 90;
        msgExit(code == 232 ? 90 : code);
    }
    return 0;
}

void vec_set_handler(int stop_on_fatal, vec_report_handler_fn handler)
{
    state().stop = stop_on_fatal ? 1 : 0;
    state().handler = handler;
}

vec_report_handler_fn vec_report_handler() { return state().handler; }

int vec_severity_flags(int severity, int number, uint32_t* flags)
{
    if (msgIsSuppressed(number))
        return 1;
    unsigned i = static_cast<unsigned>(severity);
    // Old level bits are cleared first so that a single override remains: flags 0x20001 with
    // severity 2 become 0x40001.
    if (i <= 4 && flags)
        *flags = (*flags & ~0x170000u) | level_override(i);
    return 0;
}

int vec_stop_on_fatal() { return state().stop; }

int vec_severity_entry(int severity, const char** prefix)
{
    unsigned i = table_index(severity);
    if (prefix)
        *prefix = kPrefix[i];
    return i < 4 ? state().ignored[i] : 0;
}

void vec_set_severity_ignored(int severity, int ignored)
{
    unsigned i = static_cast<unsigned>(severity);
    if (i < 4)
        state().ignored[i] = ignored;
}

int vec_severity_of_record(const MsgRecord* record)
{
    uint32_t f = record->flags;
    if (f & 0x10000)
        return 0;
    if (f & 0x20000)
        return 1;
    if (f & 0x40000)
        return 2;
    if (f & 0x100000)
        return 4;
    switch (record->level) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return -2;
    }
}

void vec_report_reset() { state() = ReportState{}; }

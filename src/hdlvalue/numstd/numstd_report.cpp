// Reporting paths of the numeric-standard library.
#include "hdlvalue/numstd/numstd_report.h"

#include "base/report.h"
#include "hdlvalue/numstd/numstd.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report.h"
#include "msg/msg_severity.h"
#include "types/vec_report.h"

namespace {

// Turns the library's numbered conditions into messages along two routes. Most functions pass
// their severity through the ignore and suppress tests and then call msgReport with a fresh
// origin, while two of them format the catalog text and hand it to vec_report. The nowarn switches
// are tested first, and only in the functions that obey them. The two NATURAL checks ask for the
// user's severity and may end the process.
constexpr int kWarning = 1;
constexpr int kError = 2;
constexpr int kFailure = 3;
constexpr int kFatal = 4;
constexpr int kOriginKind = 2;

// The shared gate: 1 with *flags completed when the report is to be made.
bool gate(int severity, int number, uint32_t* flags)
{
    // An ignored severity returns before vec_severity_flags is called, so flags are completed only
    // for a severity that is not ignored.
    if (vec_severity_entry(severity, nullptr) == 1)
        return false;
    return vec_severity_flags(severity, number, flags) == 0;
}

MsgOrigin origin()
{
    MsgOrigin o;
    msgOriginInit(&o, kOriginKind);
    return o;
}

}  // namespace

const char* numstd_package_word() { return numstd_bit_mode ? "BIT" : "STD"; }

void numstd_report_arith(int number, const char* arg)
{
    if (numstd_arith_nowarn)
        return;
    uint32_t flags = 0x70;
    if (!gate(kWarning, number, &flags))
        return;
    // Message 78 is the only one here that takes a text; a null arg is replaced by an empty string
    // before it is passed on.
    if (number == 78)
        msgReport(origin(), number, flags, arg ? arg : "");
    else
        msgReport(origin(), number, flags);
}

void numstd_report_too_large(const char* function)
{
    uint32_t flags = 0x70;
    if (!gate(kFailure, 75, &flags))
        return;
    msgReport(origin(), 75, flags, function);
}

void numstd_report_not_natural(int32_t value)
{
    int severity = msgGetUserSeverity(151, 0x30, kWarning);
    if (vec_severity_entry(severity, nullptr) != 1) {
        uint32_t flags = 0x30;
        if (vec_severity_flags(severity, 151, &flags) == 0)
            msgReport(origin(), 151, flags, numstd_package_word(), static_cast<int>(value));
    }
    // This test stands outside the ones above, so a Fatal level with the stop switch set ends the
    // process even when the message itself was ignored or suppressed.
    if (severity == kFatal && vec_stop_on_fatal())
        msgExit(90);
}

void numstd_warn_numbered(int number, const char* a1, const char* a2, const char* a3, const char* a4)
{
    if (numstd_numeric_nowarn)
        return;
    uint32_t flags = 0x70;
    if (!gate(kWarning, number, &flags))
        return;
    // The number decides how many texts are passed, so a new message with four texts must be added
    // here and in numstd_warn_formatted.
    if (number == 84 || number == 85)
        msgReport(origin(), number, flags, a1, a2, a3, a4);
    else
        msgReport(origin(), number, flags, a1, a2);
}

void numstd_warn_formatted(int number, const char* a1, const char* a2, const char* a3, const char* a4)
{
    if (numstd_numeric_nowarn)
        return;
    const char* text = (number == 84 || number == 85) ? msgFormatText(number, 0x70, a1, a2, a3, a4)
                                                      : msgFormatText(number, 0x70, a1, a2);
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    if (text)
        vec_report(kWarning, "%s", text);
}

void numstd_check_natural(int32_t value)
{
    if (value >= 0)
        return;
    int severity = msgGetUserSeverity(86, 0x30, 2);
    // Unlike in numstd_report_not_natural, an ignored severity returns here and so skips the stop
    // test below; a message suppressed by its flags still reaches it.
    if (vec_severity_entry(severity, nullptr) == 1)
        return;
    uint32_t flags = 0x30;
    if (vec_severity_flags(severity, 86, &flags) == 0)
        msgReport(origin(), 86, flags, static_cast<int>(value));
    if (vec_stop_on_fatal() && severity == kFatal)
        msgExit(90);
}

void numstd_report_dash(const char* op)
{
    uint32_t flags = 0x70;
    if (!gate(kError, 165, &flags))
        return;
    msgReport(origin(), 165, flags, numstd_package_word(), op, "-");
}

void numstd_report_div_zero()
{
    if (const char* text = msgFormatText(87, 0x70))
        vec_report(kError, "%s", text);
}

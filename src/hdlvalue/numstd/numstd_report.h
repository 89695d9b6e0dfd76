// How the numeric-standard library reports: the gated catalog reports of the arithmetic
// package, the three reporting procedures of the numeric_std functions, and the package
// word ("STD" or "BIT") that their texts carry.
#pragma once

#include <cstdint>

/// "BIT" in bit mode, else "STD".
const char* numstd_package_word();

/// A std_logic_arith report (messages 73, 74, 76, 78; arg only for 78): nothing while
/// numstd_arith_nowarn is set, the Warning severity is ignored or the message suppressed.
void numstd_report_arith(int number, const char* arg = nullptr);
/// Message 75 "ARG is too large in %s" at Failure, no switch applies.
void numstd_report_too_large(const char* function);
/// Message 151 at the user's level (default Warning); a Fatal level with the stop switch
/// set ends the process through msgExit(90).
void numstd_report_not_natural(int32_t value);

/// numstd_warn_numbered with the message's own arguments: nothing while
/// numstd_numeric_nowarn is set, the Warning severity is ignored or the message is
/// suppressed. Messages 77, 79, 80 take two texts, 84 and 85 four.
void numstd_warn_numbered(int number, const char* a1, const char* a2 = nullptr, const char* a3 = nullptr,
                          const char* a4 = nullptr);
/// The formatted path: the catalog text (flags 0x70) handed to vec_report at Warning,
/// nothing while numstd_numeric_nowarn is set. Same argument rule.
void numstd_warn_formatted(int number, const char* a1, const char* a2 = nullptr, const char* a3 = nullptr,
                           const char* a4 = nullptr);
/// For a negative value: message 86 at msgGetUserSeverity(86, 0x30, 2) unless ignored or
/// suppressed, then msgExit(90) when that severity is Fatal and the stop switch is set.
/// Deaf to numstd_numeric_nowarn.
void numstd_check_natural(int32_t value);

/// Message 165 ("'-' found in compare string") for the operator text at Error: nothing
/// while the Error severity is ignored or the message suppressed. Deaf to
/// numstd_numeric_nowarn.
void numstd_report_dash(const char* op);
/// The division by zero: message 87's text (flags 0x70) handed to vec_report at Error.
void numstd_report_div_zero();

// How the ini layer reports: numbered messages and free text at a level.
//
// The ini layer sits below the message system. Numbered messages go through the report
// seam of base/report.h; free text (`msgPrintf` with a level flag) goes through a seam
// of its own that the message system fills when it installs its seams. Before either is
// filled, numbered messages reach the error printer and free text the transcript, so
// nothing is lost in a program that never started the message system.
#pragma once

#include <cstdarg>
#include <cstdint>

/// Free-text printer with call flags (the message system's `msgVPrintf`).
using ini_printf_fn = int (*)(uint32_t flags, const char* format, va_list args);

/// Installs the free-text printer (NULL: the transcript); returns the previous one.
ini_printf_fn ini_set_printf_hook(ini_printf_fn fn);

/// Reports catalog message `number` with call flags and its arguments; `fallback` is
/// the message's text for the error printer when the message system is absent.
/// Returns the disposition code (0 through the fallback).
int ini_report(int number, uint32_t flags, const char* fallback, ...) __attribute__((format(printf, 3, 4)));
/// Prints free text with call flags (0x10000 Note, 0x20000 Warning, 0x40000 Error).
int ini_printf(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Level flags of free text.
inline constexpr uint32_t INI_NOTE = 0x10000;
inline constexpr uint32_t INI_WARNING = 0x20000;
inline constexpr uint32_t INI_ERROR = 0x40000;
/// Call flag: append the system's text for errno.
inline constexpr uint32_t INI_SYSTEM_TEXT = 0x2;

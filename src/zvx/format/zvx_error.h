// The last error of the waveform log library: one process-wide text and code.
//
// Every operation that fails records its text and code here and returns the code; callers
// read it back through the reader interface. Codes 1 and 2 are fatal: they print
// "\nFatal ZVX Error (%d): %s\n" and end the program with status 7. Nothing a file holds
// may lead to them; they guard internal invariants only.
#pragma once

#include <cstdarg>
#include <cstdint>

/// Error codes of the log library.
enum ZvxErrorCode : int {
    ZVX_ERR_FATAL = 1,
    ZVX_ERR_ASSERT = 2,
    ZVX_ERR_ARG = 3,
    ZVX_ERR_FILE = 4,
    ZVX_ERR_DUPLICATE = 7,
    ZVX_ERR_NO_DATA = 8,
    ZVX_ERR_ALLOC = 10,
    ZVX_ERR_ILLEGAL_ARG = 11,
    ZVX_ERR_NAME_IN_USE = 19,
    ZVX_ERR_ORDER = 24,
    ZVX_ERR_CHANNEL_CONFLICT = 33,
    ZVX_ERR_NOT_INDEXED = 35,
    ZVX_ERR_APPENDED = 36,
};
/// Code of a corrupt file that is no longer read (not fatal).
inline constexpr uint32_t ZVX_ERR_CORRUPT = 0x80000000u;

/// Records the formatted text and the code (replacing the last error) and returns the
/// code; codes 1 and 2 then print the fatal line and end the program with status 7.
int zvxReportError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
int zvxReportErrorV(int code, const char* format, va_list args);
/// Appends formatted text to the last error; without one, records it with code 36.
/// Returns the last code.
int zvxAppendError(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Clears the last error text and code.
void zvxClearError();
/// Prints the fatal line for the last error and ends the program with status 7.
[[noreturn]] void zvxFatalLastError();
/// The last error text ("" when none) and code (0 when none).
const char* zvxLastErrorText();
int zvxLastErrorCode();

/// Reports an internal assertion (code 2: fatal) naming the source position.
[[noreturn]] void zvxAssertFail(const char* file, int line, const char* condition);

#define ZVX_ASSERT(cond)                              \
    do {                                              \
        if (!(cond))                                  \
            zvxAssertFail(__FILE__, __LINE__, #cond); \
    } while (0)

// The message options every program shares: levels per number, suppression, report
// limits and making a message suppressible. A program's own parser recognises the
// option word and hands its argument text with the option code to msgApplyOption.
#pragma once

// Option codes.
inline constexpr int MSG_OPT_FATAL = 0;
inline constexpr int MSG_OPT_ERROR = 1;
inline constexpr int MSG_OPT_WARNING = 2;
inline constexpr int MSG_OPT_NOTE = 3;
inline constexpr int MSG_OPT_SUPPRESS = 4;
inline constexpr int MSG_OPT_UNSUPPRESS = 5;
inline constexpr int MSG_OPT_LIMIT = 6;
inline constexpr int MSG_OPT_MAKE_SUPPRESSIBLE = 7;

/// Parses and applies the first word of `text` (items separated by "," or "+"); `how`
/// 0 reports problems, 1 quiet, 2 hide. Returns the error count; stops after 10 errors.
int msgApplyOption(int code, const char* text, int how);
/// "-fatal", "-error", "-warning", "-note", "-suppress", "" (5), "-limit"; NULL otherwise.
const char* msgOptionName(int code);
/// 1 gives 3, 2 gives 2, 3 gives 1, any other code 4.
int msgOptionLevel(int code);
/// 1 for [letters "-"] digits*, else 0.
int msgLooksLikeId(const char* text);
/// Position of the first "-" (0 when none or at the start).
int msgIdPrefixLength(const char* text);
/// Reads an id: 0 unreadable (message 150 when no "-" is followed by a digit), 1 digits
/// only, 2 with a prefix. The prefix is copied into `prefix` (when given) bounded by
/// `size` bytes with its terminator; a caller tells a prefix that did not fit by
/// msgIdPrefixLength(text) >= size, and msgApplyOption treats it as unknown.
int msgParseId(const char* text, int* number, char* prefix, int size);
/// 1 and the bits for a group name under codes 4, 5 and 6; else 0.
int msgParseGroupName(int code, const char* text, unsigned* bits);

/// Forgets that message 185 was given, for tests.
void msgOptionsReset();

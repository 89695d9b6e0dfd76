// The widget's own text routines: character classes, string primitives, the natural
// order of names, attribute-name comparison, glob matching, attribute lists, the date
// text and processor time.
//
// The primitives behave as their C library namesakes (bytes compared unsigned, ASCII
// case folding only); the natural order and the glob matcher are spelled out because
// the layout's order and the search subcommand depend on their exact results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "fsm/fsm_list.h"

/// Class bits of FsmCharClass.
inline constexpr unsigned char fsm_cc_upper = 0x01;
inline constexpr unsigned char fsm_cc_lower = 0x02;
inline constexpr unsigned char fsm_cc_digit = 0x04;
inline constexpr unsigned char fsm_cc_space = 0x08;
inline constexpr unsigned char fsm_cc_punct = 0x10;
inline constexpr unsigned char fsm_cc_cntrl = 0x20;
inline constexpr unsigned char fsm_cc_hex = 0x40;
/// The 256-entry class table (bytes 128-255 have no class).
extern const unsigned char FsmCharClass[256];

inline bool FsmIsAlpha(int c) { return (FsmCharClass[c & 0xFF] & 0x03) != 0; }
inline bool FsmIsDigit(int c) { return (FsmCharClass[c & 0xFF] & 0x04) != 0; }
inline bool FsmIsAlnum(int c) { return (FsmCharClass[c & 0xFF] & 0x07) != 0; }
inline bool FsmIsSpace(int c) { return (FsmCharClass[c & 0xFF] & 0x08) != 0; }
inline bool FsmIsCntrl(int c) { return (FsmCharClass[c & 0xFF] & 0x20) != 0; }
inline bool FsmIsUpper(int c) { return (FsmCharClass[c & 0xFF] & 0x01) != 0; }
inline bool FsmIsLower(int c) { return (FsmCharClass[c & 0xFF] & 0x02) != 0; }
inline bool FsmIsXDigit(int c) { return (FsmCharClass[c & 0xFF] & 0x44) != 0; }
inline bool FsmIsAscii(int c) { return (c & 0xFF) < 128; }
inline bool FsmIsPrint(int c) { return (c & 0xFF) >= 32 && (c & 0xFF) <= 126; }

// Primitives with C library behaviour.
std::size_t FsmTxtLen(const char* s);
char* FsmTxtCpy(char* dst, const char* src);
char* FsmTxtNCpy(char* dst, const char* src, std::size_t n);
char* FsmTxtCat(char* dst, const char* src);
int FsmTxtCmp(const char* a, const char* b);
int FsmTxtNCmp(const char* a, const char* b, std::size_t n);
/// Difference of the first differing bytes after folding A-Z to a-z.
int FsmTxtCaseCmp(const char* a, const char* b);
int FsmTxtNCaseCmp(const char* a, const char* b, std::size_t n);
const char* FsmTxtChr(const char* s, int c);
const char* FsmTxtRChr(const char* s, int c);
std::size_t FsmTxtCSpn(const char* s, const char* reject);
const char* FsmTxtStr(const char* hay, const char* needle);
/// Last occurrence of needle in hay; null when absent or longer than hay.
const char* FsmTxtRStr(const char* hay, const char* needle);
/// strtok with its own saved position.
char* FsmTxtTok(char* s, const char* delim);
/// strtol / strtoul (native long): ERANGE and the limit on overflow; no digits gives 0
/// and end at the start of the text.
long FsmTxtToL(const char* s, char** end, int base);
unsigned long FsmTxtToUL(const char* s, char** end, int base);
void* FsmMemMove(void* dst, const void* src, std::size_t n);
void* FsmMemCopy(void* dst, const void* src, std::size_t n);
void* FsmMemSet(void* dst, int c, std::size_t n);
void FsmMemZero(void* dst, std::size_t n);
/// The system's text for the current errno.
const char* FsmTxtError();
int64_t FsmTime();
/// Local broken-down time of t (thread-unsafe static result, as localtime).
struct tm* FsmLocalTime(const int64_t* t);
/// Processor time of the process in milliseconds.
int64_t FsmCpuMillis();
/// Ends the process at once.
[[noreturn]] void FsmAbort();

/// Natural order of names: digit runs compare by length first, then by value;
/// other bytes compare signed. Negative: a before b.
int FsmNaturalCmp(const char* a, const char* b);
/// Compares attribute texts by the name part (ends at zero, "(" or "=").
int FsmNameCmp(const char* a, const char* b);
/// As FsmNameCmp with only zero and "=" ending the name.
int FsmNameCmpEq(const char* a, const char* b);
/// Whether the whole text matches the glob pattern (*, ?, [sets], backslash).
bool FsmGlobMatch(const char* text, const char* pattern, bool caseSensitive);

/// Attribute lists: Lists of pointers to "name=value" or "name(args)=value" texts.
/// The first entry whose name matches, or null.
const char* AttrListEntry(const char* name, List list);
/// Index of the first matching entry or 2147483647; *value after its first "=".
int AttrListIndex(const char* name, List list, const char** value);
/// Value text of the first matching entry, or null; *args at its "(" (else null).
const char* AttrListFind(const char* name, List list, const char** args);

/// "%d %b %Y %H:%M" of the current local time, English month names, in a process-wide
/// 32-byte buffer.
const char* FsmDateText();
/// The same text for a given time (for tests and callers with their own clock).
const char* FsmDateTextOf(int64_t t);

// Growable text with a 200-byte inline store.
//
// Texts of up to 199 characters live inside the record and never touch the heap; longer
// ones move to a heap block from the record's own allocator hooks and stay there. Every
// operation keeps the text NUL-terminated. Records are set up in place (dstrInit) and,
// because `text` may point into the record itself, are relocated only with dstrMove.
// None of the calls reports an error: the hooks must return usable blocks or end the
// process (the default hooks report an out-of-memory failure and exit with status 9).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
#define DSTR_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DSTR_PRINTF(f, a)
#endif

inline constexpr unsigned DSTR_INLINE_SIZE = 200;

using dstr_alloc_fn = void* (*)(size_t size);
using dstr_realloc_fn = void* (*)(void* block, size_t size);
using dstr_free_fn = void (*)(void* block);

struct dstr {
    char* text;                           // inline_store or a heap block; always NUL-terminated
    uint32_t length;                      // characters before the terminator
    uint32_t capacity;                    // bytes of the current store (200 inline; 0: no store)
    char inline_store[DSTR_INLINE_SIZE];  // the built-in store
    dstr_alloc_fn alloc;                  // obtains a heap store
    dstr_realloc_fn realloc;              // resizes a heap store; may be NULL
    dstr_free_fn free;                    // releases a heap store
};

// --- set-up, reading, release ---
/// Makes the record empty and inline, with the current default hooks.
void dstrInit(dstr* s);
/// Returns the text (valid until the next operation on the record).
char* dstrValue(dstr* s);
/// Returns the length of the text.
unsigned dstrLength(const dstr* s);
/// Releases a heap store; the record is unusable until the next dstrInit.
void dstrFree(dstr* s);
/// Empties the text and keeps the store (a record without store gets a 1-byte one).
void dstrClear(dstr* s);
/// Sets the default hooks for records initialised later; a NULL argument keeps that hook.
void dstrSetMemFuncs(dstr_alloc_fn alloc, dstr_realloc_fn realloc, dstr_free_fn free);
/// Restores the initial default hooks (the runtime library's heap); for tests.
void dstrResetMemFuncs();
/// Relocates src into dst (dst's text points into dst when src's was inline).
void dstrMove(dstr* dst, dstr* src);
/// Hands the text to the caller as a heap block (free it with the record's free hook);
/// the record is left empty and inline.
char* dstrDetach(dstr* s);

// --- store management ---
/// Makes the store exactly n+1 bytes; returns the text. n must not be below the length.
char* dstrResize(dstr* s, unsigned n);
/// Makes room for n characters (capacity 2n, at least n+1); returns the text.
char* dstrIncreaseSpace2x(dstr* s, unsigned n);

// --- adding text (each returns the new text) ---
char* dstrAppend(dstr* s, const char* str);
char* dstrAppendN(dstr* s, const char* bytes, size_t count);
char* dstrAppendChar(dstr* s, char c);
/// Appends each string of the list up to a NULL one.
char* dstrAppendStringsV(dstr* s, va_list strings);
/// Replaces the text by the formatted text.
char* dstrPrintf(dstr* s, const char* fmt, ...) DSTR_PRINTF(2, 3);
char* dstrVPrintf(dstr* s, const char* fmt, va_list args) DSTR_PRINTF(2, 0);
/// Appends the formatted text.
char* dstrAppendPrintf(dstr* s, const char* fmt, ...) DSTR_PRINTF(2, 3);
char* dstrVAppendPrintf(dstr* s, const char* fmt, va_list args) DSTR_PRINTF(2, 0);
/// Inserts the formatted text before the existing text.
char* dstrPrependPrintf(dstr* s, const char* fmt, ...) DSTR_PRINTF(2, 3);
char* dstrVPrependPrintf(dstr* s, const char* fmt, va_list args) DSTR_PRINTF(2, 0);
/// Writes str over the text from pos (pos is clamped to the length); the part of str
/// beyond the end of the text is appended. A NULL str changes nothing.
char* dstrOverwrite(dstr* s, unsigned pos, const char* str);

// --- line reading (file first) ---
/// Appends one line without its newline; 0 when f is NULL or at end of file before any
/// character, else 1. A carriage return before the newline is kept.
int dstrReadLine(FILE* f, dstr* s);
/// Clears the record, then reads one line including its newline; results as dstrReadLine.
int dstrGetLine(FILE* f, dstr* s);

// --- quoting, escaping, rewriting (each returns the new text) ---
/// Sets the record to str as one command-line argument, always in double quotes, with
/// backslashes doubled where the argument splitter would halve them.
char* dstrQuoteArg(dstr* s, const char* str);
/// Sets the record to str in double quotes; backslashes and quotes are escaped only when
/// str holds a double quote.
char* dstrQuoteString(dstr* s, const char* str);
/// Appends str in double quotes with every double quote and backslash escaped.
char* dstrAppendQuoted(dstr* s, const char* str);
/// Wraps the text in single quotes when it holds a double quote, else in double quotes.
char* dstrQuoteWrap(dstr* s);
/// Sets the record to str with a backslash before every $ [ \ and ].
char* dstrEscapeSpecials(dstr* s, const char* str);
/// Sets the record to the extended identifier \str\ (inner backslashes doubled).
char* dstrToExtendedId(dstr* s, const char* str);
/// Sets the record to the plain form of an extended identifier (str unchanged when it
/// does not begin with a backslash).
char* dstrFromExtendedId(dstr* s, const char* str);
/// Sets the record to str with every backslash turned into a slash.
char* dstrSetForwardSlashes(dstr* s, const char* str);
/// Rewrites the text in place: each character runs through the pairs (from[i], to[i]) in
/// order, so a later pair may rewrite what an earlier one produced.
void str_translate_chars(dstr* s, const char* from, const char* to);
/// Removes white space: mode 0 both ends, 1 leading, 2 trailing; other modes, a NULL
/// record or an empty text do nothing. The store never shrinks.
void dstrTrim(dstr* s, int mode);

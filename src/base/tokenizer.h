// Reusable tokenizer over a private working copy of a text.
//
// Tokens point into the working copy (the delimiter after a token is overwritten with a
// NUL), so the caller's text is never changed. Offers a plain cut, a cut that honours
// quotes and backslash escapes, a look-ahead that does not move, a restart, and a
// second tokenizer over the untokenized rest of a first one.
#pragma once

#include <cstddef>

using tokenizer_alloc_fn = void* (*)(size_t size);
using tokenizer_free_fn = void (*)(void* block);
using tokenizer_copy_fn = char* (*)(const char* text);

struct tokenizer {
    const char* source;        // the caller's text; must stay valid while a restart may come
    char* work;                // working copy; tokens point into it
    char* cursor;              // current position in work
    tokenizer_alloc_fn alloc;  // allocates the record and look-ahead texts
    tokenizer_free_fn free;    // releases the working copy and the record
    tokenizer_copy_fn copy;    // makes working copies
};

/// A tokenizer over text with the no-pool hooks; NULL when memory runs out.
tokenizer* tokenizer_new(const char* text);
/// With an alloc hook: the record from it and the three hooks kept; without one, as
/// tokenizer_new.
tokenizer* tokenizer_new_with_hooks(const char* text, tokenizer_alloc_fn alloc, tokenizer_free_fn free,
                                    tokenizer_copy_fn copy);
/// A tokenizer (default hooks) over the untokenized rest of t.
tokenizer* tokenizer_new_from_rest(tokenizer* t);
/// Starts over on text; the old working copy is not released (release it first).
void tokenizer_set_text(tokenizer* t, const char* text);
/// Releases the working copy; the tokenizer then holds no text until set_text or reset.
void tokenizer_release_copy(tokenizer* t);
/// Releases the working copy, copies the source again and starts from the beginning.
void tokenizer_reset(tokenizer* t);
/// Releases the working copy and the record (NULL allowed).
void tokenizer_free(tokenizer* t);

/// Moves over delimiters; returns the cursor, or NULL when the text is used up.
char* tokenizer_skip(tokenizer* t, const char* delims);
/// The next token, or NULL when none is left.
char* tokenizer_next(tokenizer* t, const char* delims);
/// The next token, where delimiters inside quotes (characters of `quotes`) or after a
/// backslash do not cut; a token that begins with a quote comes back without its quotes.
char* tokenizer_next_quoted(tokenizer* t, const char* delims, const char* quotes);
/// Without moving: the cursor's own text when no further token follows the next one (or
/// none is left); otherwise a new text from alloc (the caller's) running from the cursor
/// to the end of the next token. NULL when alloc fails.
char* tokenizer_peek(tokenizer* t, const char* delims);

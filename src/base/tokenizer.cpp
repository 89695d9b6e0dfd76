// String tokenizer.
#include "base/tokenizer.h"

#include <cstring>

#include "base/nopool.h"

namespace {

// Cuts a text into tokens by writing NULs into a working copy, so a token is just a pointer into
// that copy. The cuts first call tokenizer_skip to pass leading delimiters, then advance the
// shared cursor to the end of the token. Creation, reset and a new text all go through start_copy,
// which puts work and cursor at the start of a new copy. A null cursor means no text is held, and
// releasing the copy ends the life of its tokens.
bool in_set(const char* set, char c) { return c != '\0' && set != nullptr && strchr(set, c) != nullptr; }

// Points the tokenizer at a fresh copy of its source (an absent source reads as empty).
void start_copy(tokenizer* t)
{
    t->work = t->source != nullptr ? t->copy(t->source) : nullptr;
    t->cursor = t->work;
}

}  // namespace

tokenizer* tokenizer_new_with_hooks(const char* text, tokenizer_alloc_fn alloc, tokenizer_free_fn free,
                                    tokenizer_copy_fn copy)
{
    // Without an alloc hook the passed free and copy are dropped too, so blocks are released by
    // the family that made them.
    if (alloc == nullptr) {
        alloc = nopool_malloc;
        free = nopool_free;
        copy = nopool_strdup;
    }
    auto* t = static_cast<tokenizer*>(alloc(sizeof(tokenizer)));
    if (t == nullptr)
        return nullptr;
    t->alloc = alloc;
    t->free = free != nullptr ? free : nopool_free;
    t->copy = copy != nullptr ? copy : nopool_strdup;
    t->source = text;
    start_copy(t);
    return t;
}

tokenizer* tokenizer_new(const char* text)
{
    return tokenizer_new_with_hooks(text, nullptr, nullptr, nullptr);
}

// The new tokenizer keeps t's cursor as its source, so resetting it rereads t's working copy,
// which must still exist then.
tokenizer* tokenizer_new_from_rest(tokenizer* t) { return tokenizer_new(t->cursor); }

void tokenizer_set_text(tokenizer* t, const char* text)
{
    t->source = text;
    start_copy(t);
}

void tokenizer_release_copy(tokenizer* t)
{
    if (t->work != nullptr)
        t->free(t->work);
    // Forget the released copy, so that a later release, reset or free cannot free it a
    // second time and a later cut finds nothing instead of reading freed memory.
    t->work = nullptr;
    t->cursor = nullptr;
}

void tokenizer_reset(tokenizer* t)
{
    if (t == nullptr)
        return;
    // The release must come first, because start_copy overwrites work.
    tokenizer_release_copy(t);
    start_copy(t);
}

void tokenizer_free(tokenizer* t)
{
    if (t == nullptr)
        return;
    tokenizer_release_copy(t);
    t->free(t);
}

char* tokenizer_skip(tokenizer* t, const char* delims)
{
    if (t->cursor == nullptr)
        return nullptr;
    // in_set rejects NUL, which strchr would match, so the loop stops at the end of the text.
    while (in_set(delims, *t->cursor))
        ++t->cursor;
    return *t->cursor != '\0' ? t->cursor : nullptr;
}

char* tokenizer_next(tokenizer* t, const char* delims)
{
    // Runs of delimiters count as one: "a,,b" cut at "," gives "a", then "b", then NULL.
    char* start = tokenizer_skip(t, delims);
    if (start == nullptr)
        return nullptr;
    while (*t->cursor != '\0') {
        if (in_set(delims, *t->cursor)) {
            *t->cursor++ = '\0';
            return start;
        }
        ++t->cursor;
    }
    return start;
}

char* tokenizer_next_quoted(tokenizer* t, const char* delims, const char* quotes)
{
    char* start = tokenizer_skip(t, delims);
    if (start == nullptr)
        return nullptr;
    int escaped = 0;
    char open = '\0';
    for (; *t->cursor != '\0'; ++t->cursor) {
        char c = *t->cursor;
        if (escaped) {
            escaped = 0;
        } else if (c == '\\') {
            escaped = 1;
        } else if (open != '\0') {
            if (c == open) {
                // With a space as delimiter, "a b" in quotes is cut at its closing quote, while
                // x="a b" goes on to the next delimiter and keeps its quotes.
                if (*start == open) {
                    *t->cursor++ = '\0';
                    return start + 1;
                }
                open = '\0';
            }
        } else if (in_set(quotes, c)) {
            open = c;
        } else if (in_set(delims, c)) {
            *t->cursor++ = '\0';
            return start;
        }
    }
    return start;
}

char* tokenizer_peek(tokenizer* t, const char* delims)
{
    char* p = t->cursor;
    if (p == nullptr)
        return nullptr;
    while (in_set(delims, *p))
        ++p;
    if (*p == '\0')
        return t->cursor;
    while (*p != '\0' && !in_set(delims, *p))
        ++p;
    if (*p == '\0')
        return t->cursor;
    // Counted from the cursor, so leading delimiters are included: at ",b,c" the result is ",b", n
    // is 2 and 3 bytes are allocated.
    auto n = static_cast<size_t>(p - t->cursor);
    auto* out = static_cast<char*>(t->alloc(n + 1));
    if (out == nullptr)
        return nullptr;
    memcpy(out, t->cursor, n);
    out[n] = '\0';
    return out;
}

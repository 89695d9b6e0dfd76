// Growable text: growth rule, formatting, quoting and line reading.
#include "base/dstr.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc_fail.h"
#include "base/chartab.h"

namespace {

// The default hooks end the process on a refused block instead of handing NULL to code
// that trusts its hooks.
void* default_alloc(size_t size)
{
    // set_capacity requests at least one byte, so a null result here means a real failure and not
    // an empty request.
    void* p = malloc(size);
    if (p == nullptr)
        report_alloc_failure(size);
    return p;
}

void* default_realloc(void* block, size_t size)
{
    void* p = realloc(block, size);
    if (p == nullptr)
        report_alloc_failure(size);
    return p;
}

void default_free(void* block) { free(block); }

// dstrInit copies these three into each record. Changing them later leaves existing records alone,
// so a block is resized and released by the hooks that were in force when its record was set up.
dstr_alloc_fn g_alloc = default_alloc;
dstr_realloc_fn g_realloc = default_realloc;
dstr_free_fn g_free = default_free;

// Ownership is decided by comparing addresses. A record copied byte by byte while inline would
// point into the old record's store and be taken for a heap owner, and its release would free
// memory that was never allocated; hence dstrMove.
bool is_heap(const dstr* s) { return s->text != nullptr && s->text != s->inline_store; }

// One procedure behind dstrResize and dstrIncreaseSpace2x: the new store holds k bytes.
char* set_capacity(dstr* s, uint32_t k)
{
    // Only a heap block may go to the realloc hook. Leaving the inline store, or having no realloc
    // hook, takes the path below: allocate, copy, release.
    if (s->realloc != nullptr && is_heap(s)) {
        auto* p = static_cast<char*>(s->realloc(s->text, k));
        if (p == nullptr)
            report_alloc_failure(k);
        s->text = p;
        s->capacity = k;
        if (k <= s->length) {  // only when a caller shrank below the text
            s->length = k - 1;
            s->text[s->length] = '\0';
        }
        return s->text;
    }
    auto* p = static_cast<char*>(s->alloc(k));
    if (p == nullptr)
        report_alloc_failure(k);
    // Only length bytes are copied, then a fresh terminator is written, so a record without store
    // (text NULL, length 0) passes through without reading text.
    if (k > s->length) {
        if (s->length > 0)
            memcpy(p, s->text, s->length);
        p[s->length] = '\0';
    } else {
        memcpy(p, s->text, k);
        p[k - 1] = '\0';
        s->length = k - 1;
    }
    // The old block is released only after its bytes were copied; the inline store is part of the
    // record and is never freed.
    if (is_heap(s))
        s->free(s->text);
    s->text = p;
    s->capacity = k;
    return p;
}

// A text longer than the 32-bit length can hold cannot be stored; treat it as the
// allocation failure it would be.
uint32_t checked_length(uint64_t n)
{
    // UINT32_MAX itself is refused because the terminator needs one more byte and the capacity is
    // 32 bits wide too.
    if (n >= UINT32_MAX)
        report_alloc_failure(static_cast<size_t>(n) + 1);
    return static_cast<uint32_t>(n);
}

// The growth rule: a new length that does not fit doubles the store.
void make_room(dstr* s, uint64_t new_length)
{
    // Strictly less, to leave a byte for the terminator: with capacity 200 a length of 199 fits,
    // while 200 grows the store to 400.
    if (new_length < s->capacity)
        return;
    dstrIncreaseSpace2x(s, checked_length(new_length));
}

void ensure_store(dstr* s)
{
    // Capacity 0 marks a record after dstrFree. It gets a 1-byte heap store, not its inline one;
    // only dstrInit, or dstrDetach once it has handed the text over, makes a record inline again.
    if (s->capacity == 0) {
        s->length = 0;
        dstrResize(s, 0);
    }
}

void append_bytes(dstr* s, const char* bytes, size_t count)
{
    uint64_t new_length = static_cast<uint64_t>(s->length) + count;
    if (new_length < s->capacity) {  // the common case: room in the current store
        memmove(s->text + s->length, bytes, count);
        s->length = static_cast<uint32_t>(new_length);
        s->text[new_length] = '\0';
        return;
    }
    if (count == 0)
        return;
    // The bytes may come from this record's own store, which growth may release.
    size_t offset = 0;
    // The position is kept as an offset because growth may move the store. Appending a record's
    // own text from offset 3 then reads from offset 3 of the new block, not from the released one.
    bool inside = s->text != nullptr && bytes >= s->text && bytes < s->text + s->capacity;
    if (inside)
        offset = static_cast<size_t>(bytes - s->text);
    make_room(s, new_length);
    const char* src = inside ? s->text + offset : bytes;
    memmove(s->text + s->length, src, count);
    s->length = static_cast<uint32_t>(new_length);
    s->text[s->length] = '\0';
}

void set_text(dstr* s, const char* str)
{
    // The clear comes first, so str must not point into s: it would already be cut to nothing. The
    // same holds for the other functions that clear the record before reading str.
    dstrClear(s);
    if (str != nullptr)
        append_bytes(s, str, strlen(str));
}

// Inserts count copies of nothing: opens a gap of n bytes at the front.
void open_front(dstr* s, uint32_t n)
{
    uint64_t new_length = static_cast<uint64_t>(s->length) + n;
    make_room(s, new_length);
    // The extra byte carries the terminator along. The n bytes at the front still hold old data,
    // which the caller must overwrite.
    memmove(s->text + n, s->text, s->length + 1);
    s->length = static_cast<uint32_t>(new_length);
}

}  // namespace

void dstrInit(dstr* s)
{
    s->text = s->inline_store;
    s->length = 0;
    s->capacity = DSTR_INLINE_SIZE;
    s->inline_store[0] = '\0';
    s->alloc = g_alloc;
    s->realloc = g_realloc;
    s->free = g_free;
}

char* dstrValue(dstr* s) { return s->text; }

unsigned dstrLength(const dstr* s) { return s->length; }

void dstrFree(dstr* s)
{
    if (is_heap(s))
        s->free(s->text);
    // A stray second release or clear then finds a record without store, not a dangling one.
    s->text = nullptr;
    s->length = 0;
    s->capacity = 0;
}

void dstrClear(dstr* s)
{
    ensure_store(s);
    s->length = 0;
    s->text[0] = '\0';
}

void dstrSetMemFuncs(dstr_alloc_fn alloc, dstr_realloc_fn realloc, dstr_free_fn free)
{
    if (alloc != nullptr)
        g_alloc = alloc;
    if (realloc != nullptr)
        g_realloc = realloc;
    if (free != nullptr)
        g_free = free;
}

void dstrResetMemFuncs()
{
    g_alloc = default_alloc;
    g_realloc = default_realloc;
    g_free = default_free;
}

void dstrMove(dstr* dst, dstr* src)
{
    if (dst == src)
        return;
    bool inline_text = src->text == src->inline_store;
    // dst is overwritten without releasing what it held, so it must own no heap block. Afterwards
    // both records name the same heap block; src must be neither used nor freed until it is set up
    // again.
    memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(dstr));
    if (inline_text)
        dst->text = dst->inline_store;
}

char* dstrDetach(dstr* s)
{
    // A text without a heap block of its own is first moved into one of exactly length + 1 bytes.
    // A text already on the heap is handed over as it is, with whatever spare capacity it has.
    if (!is_heap(s) || s->capacity == 0) {
        if (s->capacity == 0)
            s->length = 0;
        dstrResize(s, s->length);
        s->text[s->length] = '\0';
    }
    char* text = s->text;
    s->text = s->inline_store;
    s->length = 0;
    s->capacity = DSTR_INLINE_SIZE;
    s->inline_store[0] = '\0';
    return text;
}

char* dstrResize(dstr* s, unsigned n)
{
    return set_capacity(s, checked_length(static_cast<uint64_t>(n)) + 1);
}

char* dstrIncreaseSpace2x(dstr* s, unsigned n)
{
    // Computed in 64 bits so that doubling cannot wrap. n = 200 gives 400; n = 0 gives 0, raised
    // to 1 for the terminator; n = 3000000000 would give 6000000000 and is held to UINT32_MAX.
    uint64_t k = static_cast<uint64_t>(checked_length(n)) * 2;
    if (k < static_cast<uint64_t>(n) + 1)
        k = static_cast<uint64_t>(n) + 1;
    if (k > UINT32_MAX)
        k = UINT32_MAX;
    return set_capacity(s, static_cast<uint32_t>(k));
}

char* dstrAppend(dstr* s, const char* str)
{
    if (str != nullptr)
        append_bytes(s, str, strlen(str));
    else
        ensure_store(s);
    return s->text;
}

char* dstrAppendN(dstr* s, const char* bytes, size_t count)
{
    if (bytes != nullptr)
        append_bytes(s, bytes, count);
    return s->text;
}

char* dstrAppendChar(dstr* s, char c)
{
    make_room(s, static_cast<uint64_t>(s->length) + 1);
    s->text[s->length++] = c;
    s->text[s->length] = '\0';
    return s->text;
}

char* dstrAppendStringsV(dstr* s, va_list strings)
{
    // The list must end with a null pointer of type const char*; without it the loop reads past
    // the arguments.
    while (const char* str = va_arg(strings, const char*))
        append_bytes(s, str, strlen(str));
    return s->text;
}

char* dstrVPrintf(dstr* s, const char* fmt, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    // Formats straight into the current store, which overwrites the old text at once; no argument
    // may therefore point into this record.
    int r = vsnprintf(s->capacity ? s->text : nullptr, s->capacity, fmt, args);
    if (r < 0) {  // an encoding error leaves an empty text, never a partial one
        va_end(again);
        dstrClear(s);
        return s->text;
    }
    auto n = static_cast<uint32_t>(r);
    // A result equal to the capacity was cut too, since the terminator took the last byte: 200
    // characters in a 200-byte store are formatted again into one of 201.
    if (n >= s->capacity) {
        ensure_store(s);
        s->length = 0;
        s->text[0] = '\0';
        dstrResize(s, n);
        vsnprintf(s->text, static_cast<size_t>(n) + 1, fmt, again);
    }
    va_end(again);
    s->length = n;
    return s->text;
}

char* dstrPrintf(dstr* s, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char* text = dstrVPrintf(s, fmt, args);
    va_end(args);
    return text;
}

char* dstrVAppendPrintf(dstr* s, const char* fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    uint32_t old = s->length;
    size_t room = s->capacity > old ? s->capacity - old : 0;
    // Writes over the terminator at the end of the text, and growth may release the store, so
    // arguments must not point into this record here either.
    int r = vsnprintf(room ? s->text + old : nullptr, room, fmt, args);
    if (r < 0) {
        va_end(again);
        if (s->capacity != 0)
            s->text[old] = '\0';
        return s->text;
    }
    uint64_t new_length = static_cast<uint64_t>(old) + static_cast<uint32_t>(r);
    if (new_length >= s->capacity) {
        if (s->capacity != 0)
            s->text[old] = '\0';  // the cut attempt is not part of the text
        // Grows by doubling, unlike dstrVPrintf with its exact fit, so repeated appends do not
        // reallocate each time.
        dstrIncreaseSpace2x(s, checked_length(new_length));
        vsnprintf(s->text + old, static_cast<size_t>(r) + 1, fmt, again);
    }
    va_end(again);
    s->length = static_cast<uint32_t>(new_length);
    return s->text;
}

char* dstrAppendPrintf(dstr* s, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char* text = dstrVAppendPrintf(s, fmt, args);
    va_end(args);
    return text;
}

char* dstrVPrependPrintf(dstr* s, const char* fmt, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    // Measured first because the gap must be opened before anything is written. args stays unused
    // until the final vsnprintf.
    int r = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (r <= 0) {
        ensure_store(s);
        return s->text;
    }
    auto n = static_cast<uint32_t>(r);
    uint32_t old = s->length;
    ensure_store(s);
    open_front(s, n);
    // Formatting ends with a NUL over the first character of the old text; put it back.
    char saved = s->text[n];
    vsnprintf(s->text, static_cast<size_t>(n) + 1, fmt, args);
    s->text[n] = saved;
    s->text[static_cast<size_t>(old) + n] = '\0';
    return s->text;
}

char* dstrPrependPrintf(dstr* s, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char* text = dstrVPrependPrintf(s, fmt, args);
    va_end(args);
    return text;
}

char* dstrOverwrite(dstr* s, unsigned pos, const char* str)
{
    if (str == nullptr)
        return s->text;
    // With an empty text pos has no effect, and set_text also provides a store if the record has
    // none.
    if (s->length == 0) {
        set_text(s, str);
        return s->text;
    }
    if (pos > s->length)
        pos = s->length;
    // Overwrites up to the end of the text and leaves the rest to append_bytes: "XYZ" at 4 over
    // "abcdef" replaces e and f, then appends Z, giving "abcdXYZ".
    while (*str != '\0' && pos < s->length)
        s->text[pos++] = *str++;
    if (*str != '\0')
        append_bytes(s, str, strlen(str));
    return s->text;
}

int dstrReadLine(FILE* f, dstr* s)
{
    if (f == nullptr)
        return 0;
    int c = getc(f);
    if (c == EOF)
        return 0;
    // The record is not cleared first, so successive calls run lines together unless the caller
    // empties it. A blank line adds nothing yet still returns 1, as does a last line without a
    // newline.
    while (c != EOF && c != '\n') {
        dstrAppendChar(s, static_cast<char>(c));
        c = getc(f);
    }
    return 1;
}

int dstrGetLine(FILE* f, dstr* s)
{
    dstrClear(s);
    if (f == nullptr)
        return 0;
    int c = getc(f);
    if (c == EOF)
        return 0;
    while (c != EOF) {
        dstrAppendChar(s, static_cast<char>(c));
        if (c == '\n')
            break;
        c = getc(f);
    }
    return 1;
}

char* dstrQuoteArg(dstr* s, const char* str)
{
    dstrClear(s);
    dstrAppendChar(s, '"');
    unsigned backslashes = 0;
    for (const char* p = str ? str : ""; *p; ++p) {
        if (*p == '\\') {
            dstrAppendChar(s, '\\');
            ++backslashes;
        } else if (*p == '"') {
            // Each backslash of the run before a quote was written once already; writing the same
            // number again doubles the run, and one more escapes the quote. So a\"b becomes
            // "a\\\"b", while the backslash in a\b stays single.
            for (; backslashes > 0; --backslashes)
                dstrAppendChar(s, '\\');
            dstrAppendChar(s, '\\');
            dstrAppendChar(s, '"');
        } else {
            dstrAppendChar(s, *p);
            backslashes = 0;
        }
    }
    for (; backslashes > 0; --backslashes)
        dstrAppendChar(s, '\\');
    return dstrAppendChar(s, '"');
}

char* dstrQuoteString(dstr* s, const char* str)
{
    dstrClear(s);
    if (str != nullptr && strchr(str, '"') != nullptr)
        return dstrAppendQuoted(s, str);
    dstrAppendChar(s, '"');
    dstrAppend(s, str);
    return dstrAppendChar(s, '"');
}

char* dstrAppendQuoted(dstr* s, const char* str)
{
    dstrAppendChar(s, '"');
    for (const char* p = str ? str : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            dstrAppendChar(s, '\\');
        dstrAppendChar(s, *p);
    }
    return dstrAppendChar(s, '"');
}

char* dstrQuoteWrap(dstr* s)
{
    ensure_store(s);
    // The mark is chosen before open_front shifts the text and leaves the front byte undefined.
    char mark = memchr(s->text, '"', s->length) != nullptr ? '\'' : '"';
    open_front(s, 1);
    s->text[0] = mark;
    return dstrAppendChar(s, mark);
}

char* dstrEscapeSpecials(dstr* s, const char* str)
{
    dstrClear(s);
    for (const char* p = str ? str : ""; *p; ++p) {
        if (*p == '$' || *p == '[' || *p == '\\' || *p == ']')
            dstrAppendChar(s, '\\');
        dstrAppendChar(s, *p);
    }
    return s->text;
}

char* dstrToExtendedId(dstr* s, const char* str)
{
    dstrClear(s);
    dstrAppendChar(s, '\\');
    for (const char* p = str ? str : ""; *p; ++p) {
        // Doubling inner backslashes keeps them distinct from the closing one: a\b becomes \a\\b\,
        // which dstrFromExtendedId turns back into a\b.
        if (*p == '\\')
            dstrAppendChar(s, '\\');
        dstrAppendChar(s, *p);
    }
    return dstrAppendChar(s, '\\');
}

char* dstrFromExtendedId(dstr* s, const char* str)
{
    dstrClear(s);
    if (str == nullptr)
        return s->text;
    if (*str != '\\')
        return dstrAppend(s, str);
    for (const char* p = str + 1; *p;) {
        if (*p == '\\') {
            if (p[1] == '\\') {
                dstrAppendChar(s, '\\');
                p += 2;
                continue;
            }
            if (p[1] == '\0')
                break;  // the closing backslash
        }
        // A lone backslash before another character is copied like any other, and a missing
        // closing backslash is accepted.
        dstrAppendChar(s, *p++);
    }
    return s->text;
}

char* dstrSetForwardSlashes(dstr* s, const char* str)
{
    set_text(s, str);
    for (uint32_t i = 0; i < s->length; ++i)
        if (s->text[i] == '\\')
            s->text[i] = '/';
    return s->text;
}

void str_translate_chars(dstr* s, const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || s->capacity == 0)
        return;
    for (uint32_t i = 0; i < s->length; ++i) {
        char c = s->text[i];
        const char* t = to;
        for (const char* f = from; *f; ++f) {
            // c is compared in its current form, which lets pairs chain: with from "ab" and to
            // "bc", an a becomes b and then c. Once to runs out, t rests on its terminator and the
            // remaining characters of from change nothing.
            if (c == *f && *t != '\0')
                c = *t;
            if (*t != '\0')
                ++t;
        }
        s->text[i] = c;
    }
}

void dstrTrim(dstr* s, int mode)
{
    if (s == nullptr || s->capacity == 0 || s->length == 0 || mode < 0 || mode > 2)
        return;
    auto white = [s](uint32_t i) { return char_is_white(static_cast<unsigned char>(s->text[i])); };
    uint32_t lead = 0;
    if (mode != 2) {
        while (lead < s->length && white(lead))
            ++lead;
        // Text that is all white space ends here in modes 0 and 1, so the same check after the
        // trailing scan matters only in mode 2.
        if (lead == s->length) {
            dstrClear(s);
            return;
        }
    }
    if (mode != 1) {
        uint32_t end = s->length;
        while (end > 0 && white(end - 1))
            --end;
        if (end == 0) {
            dstrClear(s);
            return;
        }
        s->length = end;
        s->text[end] = '\0';
    }
    if (lead > 0) {
        // The tail was cut first, so only kept text moves, with its terminator. For " ab  " in
        // mode 0, lead is 1 and the length is now 3: three bytes move and the length becomes 2.
        memmove(s->text, s->text + lead, s->length - lead + 1);
        s->length -= lead;
    }
}

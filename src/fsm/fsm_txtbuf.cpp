// Growable text with a 32-byte inline store.
#include "fsm/fsm_txtbuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fsm/fsm_list.h"
#include "fsm/fsm_tcllist.h"

namespace {

// Builds texts in records that start in their inline store and change to a heap block when it gets
// too small. Growth happens in one reserve function, which may move the text, so pointers into it
// do not survive an append. A heap block has one owner, and moving a record hands the block over.
// The Init functions release nothing and expect a record that owns no block, while Free gives the
// block back and leaves the record ready for use.
bool is_inline(const FsmTxtBuf* b) { return b->text == b->inline_store; }

// Expects the caller to have reserved room for n more bytes; the terminating zero is then restored
// behind them.
void append_bytes(FsmTxtBuf* b, const char* s, std::size_t n)
{
    std::memcpy(b->text + b->length, s, n);
    b->length += static_cast<int32_t>(n);
    b->text[b->length] = '\0';
}

void append_element(FsmTxtBuf* b, const char* text)
{
    int flags = 0;
    const int bound = FsmListScan(text, &flags);
    // The scan gives an upper bound, and the extra 1 is for the separating space. For "a b" in an
    // empty buffer that is 8 + 1 = 9. Reserving comes first because it may move b->text, which the
    // following lines use.
    FsmTxtBufReserve(b, b->length + bound + 1);
    if (FsmListNeedSpace(b->text, b->text + b->length))
        append_bytes(b, " ", 1);
    b->length += FsmListConvert(text, b->text + b->length, flags);
    b->text[b->length] = '\0';
}

}  // namespace

FsmTxtBuf::FsmTxtBuf() { FsmTxtBufInit(this); }
FsmTxtBuf::~FsmTxtBuf() { FsmTxtBufFree(this); }

void FsmTxtBufInit(FsmTxtBuf* b)
{
    b->text = b->inline_store;
    b->length = 0;
    b->capacity = sizeof b->inline_store;
    b->inline_store[0] = '\0';
}

void FsmTxtBufInitText(FsmTxtBuf* b, const char* text)
{
    FsmTxtBufInit(b);
    FsmTxtBufSet(b, text);
}

void FsmTxtBufInitCopy(FsmTxtBuf* b, const FsmTxtBuf* other)
{
    FsmTxtBufInit(b);
    FsmTxtBufSet(b, other->text);
}

void FsmTxtBufInitMove(FsmTxtBuf* b, FsmTxtBuf* other)
{
    if (is_inline(other)) {
        // Inline text has to be copied, since other's pointer leads into other's own record.
        FsmTxtBufInit(b);
        std::memcpy(b->inline_store, other->inline_store, sizeof b->inline_store);
        b->length = other->length;
    } else {
        b->text = other->text;
        b->length = other->length;
        b->capacity = other->capacity;
    }
    // Only resets the fields: a heap block now belongs to b and must not be released here.
    FsmTxtBufInit(other);
}

void FsmTxtBufMove(FsmTxtBuf* b, FsmTxtBuf* other)
{
    // Moving a record onto itself would otherwise release the text before taking it over.
    if (b == other)
        return;
    FsmTxtBufReset(b);
    FsmTxtBufInitMove(b, other);
}

void FsmTxtBufFree(FsmTxtBuf* b)
{
    if (!is_inline(b))
        FsmMemFree(b->text);
    FsmTxtBufInit(b);
}

void FsmTxtBufReset(FsmTxtBuf* b) { FsmTxtBufFree(b); }

void FsmTxtBufReserve(FsmTxtBuf* b, int n)
{
    // n leaves out the terminating zero, so capacity must stay above n, not just equal it.
    if (n < b->capacity)
        return;
    int cap = n < 100 ? 101 : n + 1;
    // Rounds up to a multiple of 16: n = 40 gives 101 and then 112, n = 200 gives 201 and then
    // 208.
    cap = (cap + 15) & ~15;
    if (is_inline(b)) {
        // The inline store is not a heap block and cannot be reallocated, so the first growth
        // allocates and copies the text with its zero.
        auto* block = static_cast<char*>(FsmMemAlloc(static_cast<std::size_t>(cap)));
        std::memcpy(block, b->inline_store, static_cast<std::size_t>(b->length) + 1);
        b->text = block;
    } else {
        b->text = static_cast<char*>(FsmMemRealloc(b->text, static_cast<std::size_t>(cap)));
    }
    b->capacity = cap;
}

void FsmTxtBufSet(FsmTxtBuf* b, const char* text)
{
    if (text == nullptr)
        text = "";
    const std::size_t n = std::strlen(text);
    // Handles a text inside this buffer, such as its own tail: setting "abcdef" from its third
    // character leaves "cdef", length 4. The regions may overlap, hence memmove.
    if (text >= b->text && text < b->text + b->capacity) {
        // Setting from the buffer's own text: move it down within the buffer.
        std::memmove(b->text, text, n + 1);
        b->length = static_cast<int32_t>(n);
        return;
    }
    FsmTxtBufReserve(b, static_cast<int>(n));
    std::memcpy(b->text, text, n + 1);
    b->length = static_cast<int32_t>(n);
}

void FsmTxtBufSetLength(FsmTxtBuf* b, int n)
{
    FsmTxtBufReserve(b, n);
    b->length = 0;
    b->text[0] = '\0';
}

void FsmTxtBufAppend(FsmTxtBuf* b, ...)
{
    va_list args;
    va_start(args, b);
    // Adds up the lengths first so that one reservation covers all the texts. That pass uses up
    // the argument list, which is why it is started again for copying.
    std::size_t total = 0;
    for (const char* s; (s = va_arg(args, const char*)) != nullptr;)
        total += std::strlen(s);
    va_end(args);
    FsmTxtBufReserve(b, b->length + static_cast<int>(total));
    va_start(args, b);
    for (const char* s; (s = va_arg(args, const char*)) != nullptr;)
        append_bytes(b, s, std::strlen(s));
    va_end(args);
}

void FsmTxtBufAppendElement(FsmTxtBuf* b, ...)
{
    va_list args;
    va_start(args, b);
    for (const char* s; (s = va_arg(args, const char*)) != nullptr;)
        append_element(b, s);
    va_end(args);
}

void FsmTxtBufAppendElements(FsmTxtBuf* b, int n, const char* const* texts)
{
    for (int i = 0; i < n; ++i)
        append_element(b, texts[i]);
}

void FsmTxtBufSetElements(FsmTxtBuf* b, ...)
{
    // Empties the text but keeps the block, so refilling a grown buffer need not allocate.
    b->length = 0;
    b->text[0] = '\0';
    va_list args;
    va_start(args, b);
    for (const char* s; (s = va_arg(args, const char*)) != nullptr;) {
        const std::size_t n = std::strlen(s);
        FsmTxtBufReserve(b, b->length + static_cast<int>(n));
        append_bytes(b, s, n);
    }
    va_end(args);
}

void FsmTxtBufStartSublist(FsmTxtBuf* b)
{
    if (FsmListNeedSpace(b->text, b->text + b->length))
        FsmTxtBufAppend(b, " {", nullptr);
    else
        FsmTxtBufAppend(b, "{", nullptr);
}

void FsmTxtBufEndSublist(FsmTxtBuf* b) { FsmTxtBufAppend(b, "}", nullptr); }

void FsmTxtBufPrintf(FsmTxtBuf* b, int bound, const char* format, ...)
{
    if (bound < 0)
        bound = 0;
    FsmTxtBufReserve(b, bound);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(b->text, static_cast<std::size_t>(bound) + 1, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had. With bound 5, "abcdefg" returns 7
    // but stores "abcde", so the length is held to 5; a formatting error gives an empty text.
    b->length = n < 0 ? 0 : (n > bound ? bound : n);
    b->text[b->length] = '\0';
}

const char* FsmTxtBufText(const FsmTxtBuf* b) { return b->text; }

int FsmTxtBufLength(const FsmTxtBuf* b) { return b->length; }

char FsmTxtBufCharAt(const FsmTxtBuf* b, int i) { return i >= 0 && i < b->length ? b->text[i] : '\0'; }

bool FsmTxtBufEqual(const FsmTxtBuf* b, const char* text)
{
    return text != nullptr && std::strcmp(b->text, text) == 0;
}

bool FsmTxtBufNotEqual(const FsmTxtBuf* b, const char* text) { return !FsmTxtBufEqual(b, text); }

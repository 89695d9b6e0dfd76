// Growable text with a 32-byte inline store: results, messages and command texts.
//
// While the text is inline, `text` points into the record itself, so the record must
// not be copied or moved bitwise: use FsmTxtBufInitCopy / FsmTxtBufInitMove.
#pragma once

#include <cstddef>
#include <cstdint>

struct FsmTxtBuf {
    char* text;        // inline store or heap block; always zero-terminated
    int32_t length;    // characters in use
    int32_t capacity;  // bytes available at text
    char inline_store[32];

    FsmTxtBuf();
    ~FsmTxtBuf();
    FsmTxtBuf(const FsmTxtBuf&) = delete;
    FsmTxtBuf& operator=(const FsmTxtBuf&) = delete;
};

void FsmTxtBufInit(FsmTxtBuf* b);
void FsmTxtBufInitText(FsmTxtBuf* b, const char* text);
void FsmTxtBufInitCopy(FsmTxtBuf* b, const FsmTxtBuf* other);
/// Takes over other's heap block (or copies its inline text); other becomes empty.
void FsmTxtBufInitMove(FsmTxtBuf* b, FsmTxtBuf* other);
/// Resets b, then as FsmTxtBufInitMove.
void FsmTxtBufMove(FsmTxtBuf* b, FsmTxtBuf* other);
/// Releases a heap block and returns to the empty state.
void FsmTxtBufFree(FsmTxtBuf* b);
void FsmTxtBufReset(FsmTxtBuf* b);

/// When n >= capacity grows to 101 (n < 100) or n + 1, rounded up to a multiple of 16.
void FsmTxtBufReserve(FsmTxtBuf* b, int n);
/// Replaces the content; null counts as empty.
void FsmTxtBufSet(FsmTxtBuf* b, const char* text);
/// Reserves for n and empties the text.
void FsmTxtBufSetLength(FsmTxtBuf* b, int n);
/// Appends each text in turn; the list ends with null.
void FsmTxtBufAppend(FsmTxtBuf* b, ...);
/// Appends each text as one list element (space first where needed, Tcl quoting).
void FsmTxtBufAppendElement(FsmTxtBuf* b, ...);
void FsmTxtBufAppendElements(FsmTxtBuf* b, int n, const char* const* texts);
/// Empties b, then appends the texts plainly; the list ends with null.
void FsmTxtBufSetElements(FsmTxtBuf* b, ...);
/// Appends " {" where a separating space is needed, "{" otherwise.
void FsmTxtBufStartSublist(FsmTxtBuf* b);
void FsmTxtBufEndSublist(FsmTxtBuf* b);
/// Replaces the content by the formatted text, cut at bound bytes.
void FsmTxtBufPrintf(FsmTxtBuf* b, int bound, const char* format, ...) __attribute__((format(printf, 3, 4)));

const char* FsmTxtBufText(const FsmTxtBuf* b);
int FsmTxtBufLength(const FsmTxtBuf* b);
/// The character at i; 0 outside 0..length-1.
char FsmTxtBufCharAt(const FsmTxtBuf* b, int i);
/// Whether the text equals text (a null text is unequal).
bool FsmTxtBufEqual(const FsmTxtBuf* b, const char* text);
bool FsmTxtBufNotEqual(const FsmTxtBuf* b, const char* text);

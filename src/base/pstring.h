// Byte strings kept in a plain or protected stored form, and their identifier-safe text.
//
// A pstring holds its text plainly (mode 1), byte-rotated by position (mode 0) or as
// position-keyed byte pairs (mode 2), decodes it on demand into a cached plain copy, and
// overwrites every buffer before releasing it. The serial form ("Q" ...) uses only
// identifier characters, so it can travel inside names. Also four byte-buffer helpers.
#pragma once

#include <cstddef>
#include <cstdint>

struct dstr;

using pstring_alloc_fn = void* (*)(size_t size);
using pstring_realloc_fn = void* (*)(void* block, size_t size);
using pstring_free_fn = void (*)(void* block);

/// Stored-form modes.
enum : uint8_t { PSTRING_ROTATED = 0, PSTRING_PLAIN = 1, PSTRING_PAIRED = 2 };

struct pstring {
    pstring_alloc_fn alloc;      // source of the record and its buffers
    pstring_free_fn free;        // releases them
    pstring_realloc_fn realloc;  // carried along (copied by pstring_dup), not called here
    uint32_t stored_len;         // bytes of the stored form
    uint32_t text_len;           // length of the plain text; 0 until known
    char* stored;                // the stored form, followed by a zero byte
    char* text;                  // cached plain text or NULL
    uint8_t mode;                // 0 rotated, 1 plain, 2 paired
    uint8_t borrowed;            // 1 when `stored` is the caller's: never wiped or freed here
};

/// Sets the default hooks (initially malloc, realloc, free).
void pstring_set_mem_funcs(pstring_alloc_fn alloc, pstring_realloc_fn realloc, pstring_free_fn free);
/// Reads the default hooks; NULL out pointers are skipped.
void pstring_get_mem_funcs(pstring_alloc_fn* alloc, pstring_realloc_fn* realloc, pstring_free_fn* free);

/// 1 and *out = a new object holding text in the given mode (default hooks); 0 when out or
/// text is NULL, the mode is not 0..2, or the text is too long for a 32-bit stored length
/// (then *out is NULL).
int pstring_new(pstring** out, int mode, const char* text);
/// The same with explicit hooks; 0 also when alloc or free is NULL.
int pstring_new(pstring** out, int mode, const char* text, pstring_alloc_fn alloc, pstring_realloc_fn realloc,
                pstring_free_fn free);
/// 1 and *out = an object over the caller's NUL-terminated stored form (not copied);
/// 0 when out is NULL.
int pstring_wrap(pstring** out, int mode, const char* stored);
/// The same with explicit hooks; 0 also when alloc or free is NULL.
int pstring_wrap(pstring** out, int mode, const char* stored, pstring_alloc_fn alloc,
                 pstring_realloc_fn realloc, pstring_free_fn free);

/// The plain text, decoded and cached on first use; NULL for NULL, no stored form or an
/// unknown mode.
const char* pstring_text(pstring* p);
/// The plain text's length (computed without building the cache); 0 for NULL.
uint32_t pstring_length(pstring* p);
/// Wipes and frees the cached plain text.
void pstring_drop_text(pstring* p);
/// Wipes and frees the cache, the owned stored form and the record. NULL is ignored.
void pstring_destroy(pstring* p);
/// Orders by stored forms: -1, 0 or 1; objects of different modes give 1 (see the .cpp).
int pstring_compare(const pstring* a, const pstring* b);
/// Orders the plain texts ignoring ASCII case: -1, 0 or 1; drops both caches.
int pstring_compare_nocase(pstring* a, pstring* b);
/// A copy with the same hooks, mode and stored form (owned) and no cache; NULL for NULL.
pstring* pstring_dup(const pstring* p);

/// Sets s to the identifier-safe text of p; 1, or 0 when either is NULL.
int pstring_serialise(const pstring* p, dstr* s);
/// 1 and *out = the object read from the identifier-safe text (default hooks); 0 on
/// malformed text (then *out is NULL when out is given).
int pstring_deserialise(pstring** out, const char* text);
/// The same with explicit hooks; 0 also when alloc or free is NULL.
int pstring_deserialise(pstring** out, const char* text, pstring_alloc_fn alloc, pstring_realloc_fn realloc,
                        pstring_free_fn free);

// --- byte buffers ---
/// Copies count bytes; returns dst.
void* mem_copy(void* dst, const void* src, size_t count);
/// Zeroes count bytes; returns buf.
void* mem_zero(void* buf, size_t count);
/// Index of the first differing byte; -1 when the first count bytes are equal.
ptrdiff_t mem_first_difference(const void* a, const void* b, size_t count);
/// Copies src into dst from the first differing byte on; 1 when they were equal, else 0.
int mem_update(const void* src, void* dst, size_t count);

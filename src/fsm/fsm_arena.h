// String arena: names and attribute texts that live until the whole arena is released.
//
// The record is itself the first block, with a 244-byte store that serves requests only
// until the first extra block exists. Extra blocks grow 2048, 2048, 4096, then 8192
// bytes; bytes are handed out unaligned, each request right after the previous one.
// 64-bit layout: block headers are 16 bytes (link, capacity, used), so a 2048-byte
// block stores 2032 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct StrArenaBlock {
    StrArenaBlock* next;  // ring link: the record points to the newest block
    uint32_t capacity;    // bytes of storage after the header
    uint32_t used;        // bytes handed out
};

/// Bytes of the record's own store.
inline constexpr uint32_t str_arena_inline_bytes = 244;

struct StrArena {
    StrArenaBlock head;                  // link, capacity 244, used
    char store[str_arena_inline_bytes];  // the record's own storage
};

void StrArenaInit(StrArena* arena);
/// n bytes, unaligned, valid until StrArenaRelease.
char* StrArenaAlloc(StrArena* arena, std::size_t n);
/// A copy of text with its terminating zero; null gives null.
char* StrArenaDup(StrArena* arena, const char* text);
/// Frees every extra block; the arena must be initialised again before further use.
void StrArenaRelease(StrArena* arena);

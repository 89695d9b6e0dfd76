// String arena.
#include "fsm/fsm_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fsm/fsm_list.h"

namespace {

constexpr std::size_t header_bytes = sizeof(StrArenaBlock);

char* storage(StrArena* arena, StrArenaBlock* b)
{
    if (b == &arena->head)
        return arena->store;
    return reinterpret_cast<char*>(b) + header_bytes;
}

}  // namespace

void StrArenaInit(StrArena* arena)
{
    arena->head.next = &arena->head;
    arena->head.capacity = str_arena_inline_bytes;
    arena->head.used = 0;
}

char* StrArenaAlloc(StrArena* arena, std::size_t n)
{
    StrArenaBlock* const head = &arena->head;
    // Without extra blocks only the record's store is looked at; with them, only they
    // are, newest first (the ring runs newest to oldest and back to the record).
    uint64_t size = 1024;
    StrArenaBlock* b = head->next == head ? head : head->next;
    while (true) {
        if (b->used + n < b->capacity) {
            char* p = storage(arena, b) + b->used;
            b->used += static_cast<uint32_t>(n);
            return p;
        }
        if (size < 8192)
            size *= 2;
        b = b->next;
        if (b == head)
            break;
    }
    while (size - header_bytes < n)
        size *= 2;
    // Block counts are 32-bit: a request that cannot be counted is treated as memory
    // running out, like every other failed allocation here.
    if (size - header_bytes > UINT32_MAX)
        std::abort();
    auto* nb = static_cast<StrArenaBlock*>(FsmMemAlloc(static_cast<std::size_t>(size)));
    nb->capacity = static_cast<uint32_t>(size - header_bytes);
    nb->used = static_cast<uint32_t>(n);
    // The newest block goes between the record and the previous newest.
    nb->next = head->next;
    head->next = nb;
    return reinterpret_cast<char*>(nb) + header_bytes;
}

char* StrArenaDup(StrArena* arena, const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* p = StrArenaAlloc(arena, n);
    std::memcpy(p, text, n);
    return p;
}

void StrArenaRelease(StrArena* arena)
{
    StrArenaBlock* const head = &arena->head;
    StrArenaBlock* b = head->next;
    while (b != head && b != nullptr) {
        StrArenaBlock* next = b->next;
        FsmMemFree(b);
        b = next;
    }
    head->next = head;
    head->used = 0;
}

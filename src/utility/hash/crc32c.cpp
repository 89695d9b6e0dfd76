// CRC-32C table and instruction routines, and the hooks that pick one on first use.
//
// Reads stay inside the caller's bytes: the string forms take the length first (strlen
// reads aligned words safely) and then run the buffer loop, so nothing reads past the
// NUL. The register start and the final inversion alone fix the values.
#include "utility/hash/crc32c.h"

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <nmmintrin.h>
#define CRC32C_HAVE_X86 1
#else
#define CRC32C_HAVE_X86 0
#endif

namespace {

constexpr uint32_t kPoly = 0x82F63B78u;  // reflected Castagnoli polynomial

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Built at compile time: the tables are then ready before any thread can ask for them.
constexpr Tables makeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = makeTables();

uint32_t softRun(uint32_t crc, const unsigned char* p, size_t n)
{
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
        --n;
    }
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // little-endian: the register meets the first four bytes
        crc = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
              kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

#if CRC32C_HAVE_X86
__attribute__((target("sse4.2"))) uint32_t hardRun(uint32_t crc, const unsigned char* p, size_t n)
{
    while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0) {
        crc = _mm_crc32_u8(crc, *p++);
        --n;
    }
#if defined(__x86_64__)
    uint64_t c64 = crc;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
        p += 8;
        n -= 8;
    }
    crc = static_cast<uint32_t>(c64);
#endif
    while (n >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        crc = _mm_crc32_u32(crc, w);
        p += 4;
        n -= 4;
    }
    while (n-- > 0)
        crc = _mm_crc32_u8(crc, *p++);
    return crc;
}
#endif

using StringFn = uint32_t (*)(const char*, size_t*);
using BufferFn = uint32_t (*)(const void*, size_t, uint32_t);

uint32_t chooseString(const char* text, size_t* length);
uint32_t chooseBuffer(const void* data, size_t length, uint32_t previous);

// Process-wide hooks and CPU word; relaxed atomics keep a racing first call harmless
// (both racers install the same routine).
std::atomic<StringFn> gStringHook{chooseString};
std::atomic<BufferFn> gBufferHook{chooseBuffer};
std::atomic<int> gCpuWord{-1};  // -1: not asked yet; else bit 0 = SSE4.2
std::atomic<bool> gForceSoft{false};

bool useHard() { return !gForceSoft.load(std::memory_order_relaxed) && cpuHasSse42(); }

uint32_t chooseString(const char* text, size_t* length)
{
    StringFn fn = useHard() ? crc32cStringHard : crc32cStringSoft;
    if (fn == crc32cStringSoft)
        crc32cInitTables();
    gStringHook.store(fn, std::memory_order_relaxed);
    return fn(text, length);
}

uint32_t chooseBuffer(const void* data, size_t length, uint32_t previous)
{
    BufferFn fn = useHard() ? crc32cBufferHard : crc32cBufferSoft;
    if (fn == crc32cBufferSoft)
        crc32cInitTables();
    gBufferHook.store(fn, std::memory_order_relaxed);
    return fn(data, length, previous);
}

}  // namespace

void crc32cInitTables()
{
    // The tables are constant data made by the compiler; nothing is left to build.
}

bool cpuHasSse42()
{
    int word = gCpuWord.load(std::memory_order_relaxed);
    if (word < 0) {
        word = 0;
#if CRC32C_HAVE_X86
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid_max(0, nullptr) > 0 && __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 20)) != 0)
            word = 1;
#endif
        gCpuWord.store(word, std::memory_order_relaxed);
    }
    return (word & 1) != 0;
}

uint32_t crc32cBufferSoft(const void* data, size_t length, uint32_t previous)
{
    return ~softRun(~previous, static_cast<const unsigned char*>(data), length);
}

uint32_t crc32cStringSoft(const char* text, size_t* length)
{
    size_t n = std::strlen(text);
    if (length)
        *length = n;
    return ~softRun(0u, reinterpret_cast<const unsigned char*>(text), n);
}

uint32_t crc32cBufferHard(const void* data, size_t length, uint32_t previous)
{
#if CRC32C_HAVE_X86
    return ~hardRun(~previous, static_cast<const unsigned char*>(data), length);
#else
    return crc32cBufferSoft(data, length, previous);
#endif
}

uint32_t crc32cStringHard(const char* text, size_t* length)
{
    size_t n = std::strlen(text);
    if (length)
        *length = n;
#if CRC32C_HAVE_X86
    return ~hardRun(0u, reinterpret_cast<const unsigned char*>(text), n);
#else
    return ~softRun(0u, reinterpret_cast<const unsigned char*>(text), n);
#endif
}

uint32_t crc32cString(const char* text, size_t* length)
{
    return gStringHook.load(std::memory_order_relaxed)(text, length);
}

uint32_t crc32cBuffer(const void* data, size_t length, uint32_t previous)
{
    return gBufferHook.load(std::memory_order_relaxed)(data, length, previous);
}

void crc32cForceSoft(bool force) { gForceSoft.store(force, std::memory_order_relaxed); }

void crc32cReset()
{
    gStringHook.store(chooseString, std::memory_order_relaxed);
    gBufferHook.store(chooseBuffer, std::memory_order_relaxed);
    gCpuWord.store(-1, std::memory_order_relaxed);
}

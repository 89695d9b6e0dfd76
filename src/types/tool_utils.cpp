// Small routines shared by the waveform-log library and the programs on it.
#include "types/tool_utils.h"

#include "msg/msg_dispatch.h"
#include "msg/msg_tools.h"
#include "types/zvx_alloc.h"

#include "platform/clock.h"
#include "platform/identity.h"
#include "platform/sys_info.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives programs their start-up call, number texts, random values, the processor count and raw
// memory reads, and keeps what must outlive a call in one unlocked g_util. A random value runs
// from random_int through use_trivial_random to the system generator, or down to trivial_random
// and lcg_next, which seeds itself on first use. A -1 means not looked up yet, so the random
// source and the processor count are found on demand and then kept. Since the member initialisers
// are the start state, tool_utils_reset just assigns a fresh UtilState.
struct UtilState {
    bool initialized = false;
    int random_source = -1;  // -1 undecided, 0 system, 1 trivial
    bool seeded = false;
    uint32_t lcg = 0;
    int processors = -1;
    char ordinal[24] = {};
};
UtilState g_util;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int zvxInit()
{
    msgSetToolType(0);
    msgInitialize();
    g_util.initialized = true;
    return 0;
}

int zvxCleanup() { return 0; }

int zvx_initialized() { return g_util.initialized ? 1 : 0; }

const char* ordinal_text(int n)
{
    int k = n;
    if (k >= 100)
        k %= 100;
    // Remainders 10 to 19 keep both digits, so 11, 12 and 13 miss the three special endings: 111
    // becomes 11 and gets "th", while 122 becomes 22, then 2, and gets "nd".
    if (k >= 20)
        k %= 10;
    const char* suffix = k == 1 ? "st" : k == 2 ? "nd" : k == 3 ? "rd" : "th";
    std::snprintf(g_util.ordinal, sizeof g_util.ordinal, "%d%s", n, suffix);
    return g_util.ordinal;
}

int text_is_digits(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

int text_is_version(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.')
            return 0;
    return 1;
}

double now_seconds()
{
    int64_t sec = 0;
    int millis = 0;
    plat_time_now(&sec, &millis);
    return static_cast<double>(sec) + static_cast<double>(millis) / 1000.0;
}

int use_trivial_random()
{
    if (g_util.random_source < 0) {
        const char* v = std::getenv("QZT_USE_TRIVIAL_RAND_FUNC");
        g_util.random_source = v && *v ? 1 : 0;
    }
    return g_util.random_source;
}

uint32_t random_seed()
{
    int64_t sec = 0;
    int millis = 0;
    plat_time_now(&sec, &millis);
    const uint32_t ms = static_cast<uint32_t>(millis);
    // The casts come before the shifts so that bits pushed out at the top are dropped; the same
    // shift on a signed value could overflow.
    return static_cast<uint32_t>(plat_pid()) ^ (ms << 21) ^ (static_cast<uint32_t>(sec) << 5);
}

void lcg_seed(uint32_t seed)
{
    g_util.lcg = seed;
    g_util.seeded = true;
}

uint32_t lcg_next()
{
    if (!g_util.seeded)
        lcg_seed(random_seed());
    g_util.lcg = g_util.lcg * 1103515245u + 12345u;
    // The low bits of a generator modulo 2^32 repeat with short periods, so bits 16 to 30 are
    // returned instead.
    return (g_util.lcg >> 16) & 0x7FFF;
}

uint32_t trivial_random()
{
    // Two statements fix the order of the draws; within one expression it would be unspecified and
    // one seed could give different results. The 15-bit halves do not overlap, so the result stays
    // below 2^30.
    const uint32_t r1 = lcg_next();
    const uint32_t r2 = lcg_next();
    return (r1 << 15) ^ r2;
}

uint32_t random_int()
{
    if (!use_trivial_random()) {
        uint32_t value = 0;
        // A short count is treated like a failure, so a partly filled value is not returned.
        if (plat_random_bytes(&value, sizeof value) == static_cast<int64_t>(sizeof value))
            return value;
    }
    return trivial_random();
}

int64_t int64_parse(const char* text, const char** end)
{
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    const char* p = text;
    while (is_space(*p))
        ++p;
    long long value = 0;
    if (std::sscanf(p, "%lld", &value) != 1) {
        errno = EINVAL;
        return 0;
    }
    if (end) {
        const char* q = p;
        while (*q >= '0' && *q <= '9')
            ++q;
        *end = q;
    }
    return value;
}

void processor_count_init()
{
    if (g_util.processors < 0) {
        g_util.processors = plat_cpu_count();
    }
}

int processor_count()
{
    processor_count_init();
    return g_util.processors;
}

namespace {

// Reads a T from a possibly unaligned address.
template <class T>
T load(const void* address)
{
    // Copying the bytes avoids the alignment and aliasing rules that a cast pointer would break.
    T v;
    std::memcpy(&v, address, sizeof v);
    return v;
}

}  // namespace

int64_t mem_read_int(const void* address, int width)
{
    if (!address)
        return 0;
    switch (width) {
    case 1: return load<uint8_t>(address);
    case 2: return load<int16_t>(address);
    case 4: return load<int32_t>(address);
    default: return 0;
    }
}

int64_t mem_read_signed(const void* address, int width)
{
    if (!address)
        return 0;
    switch (width) {
    case 1: return load<int8_t>(address);
    case 2: return load<int16_t>(address);
    case 4: return load<int32_t>(address);
    default: return 0;
    }
}

uint64_t mem_read_unsigned(const void* address, int width)
{
    if (!address)
        return 0;
    switch (width) {
    case 1: return load<uint8_t>(address);
    case 2: return load<uint16_t>(address);
    case 4: return load<uint32_t>(address);
    default: return 0;
    }
}

void do_exit(int status) { std::exit(status); }

void release_slot(void** slot)
{
    if (!slot)
        return;
    zvxFree(*slot);
    *slot = nullptr;
}

void tool_utils_reset() { g_util = UtilState{}; }

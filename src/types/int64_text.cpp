// 64-bit integer texts and the integer arithmetic that time values need.
#include "types/int64_text.h"

#include "base/dstr.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// A double to a signed 64-bit integer truncated toward zero, saturated at the ends of
// the range instead of the undefined conversion (NaN gives 0).
int64_t trunc_to_int64(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

}  // namespace

char* int64_to_dec(int64_t value, char* buf, size_t size)
{
    if (buf && size)
        snprintf(buf, size, "%" PRId64, value);
    return buf;
}

char* int64_to_dstr(int64_t value, dstr* s) { return dstrPrintf(s, "%" PRId64, value); }

char* uint64_to_dec(uint64_t value, char* buf, size_t size)
{
    if (buf && size)
        snprintf(buf, size, "%" PRIu64, value);
    return buf;
}

char* uint64_to_dstr(uint64_t value, dstr* s) { return dstrPrintf(s, "%" PRIu64, value); }

char* int64_to_hex(int64_t value, char* buf, size_t size)
{
    if (buf && size)
        snprintf(buf, size, "%" PRIx64, static_cast<uint64_t>(value));
    return buf;
}

int64_t int64_abs(int64_t value)
{
    uint64_t u = static_cast<uint64_t>(value);
    return static_cast<int64_t>(value < 0 ? 0 - u : u);
}

int64_t int64_scale(int64_t t, double x)
{
    // x = a + f; t = hi * 2^32 + lo. The partial products are summed in unsigned
    // arithmetic so that a result outside the range wraps as the 64-bit sum would.
    const int64_t a = trunc_to_int64(x);
    const double f = x - static_cast<double>(a);
    const int64_t hi = t >> 32;  // arithmetic shift: the signed upper half
    const uint64_t lo = static_cast<uint32_t>(t);
    const double f32 = f * 4294967296.0;
    const int64_t g = trunc_to_int64(std::round(f32));  // half away from zero
    uint64_t r = lo * static_cast<uint64_t>(a);
    r += static_cast<uint64_t>(trunc_to_int64(static_cast<double>(lo) * f));
    r += (static_cast<uint64_t>(a) * static_cast<uint64_t>(hi)) << 32;
    r += static_cast<uint64_t>(hi) * static_cast<uint64_t>(g);
    r += static_cast<uint64_t>(trunc_to_int64((f32 - static_cast<double>(g)) * static_cast<double>(hi)));
    return static_cast<int64_t>(r);
}

int64_t int64_mod(int64_t a, int64_t b)
{
    if (b == 0)
        return a;
    if (b == -1)
        return 0;  // INT64_MIN % -1 traps; every remainder by -1 is 0
    int64_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0)))
        r += b;
    return r;
}

int64_t int64_identity(int64_t value) { return value; }

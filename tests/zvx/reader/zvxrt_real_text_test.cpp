// The dump driver's real text (tools/real_text17.h) against the general conversion it
// stands in for, std::to_chars in the general format with precision 17 (printf's "%.17g").
#include "tools/real_text17.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string general(double d)
{
    char t[64];
    const auto r = std::to_chars(t, t + sizeof t, d, std::chars_format::general, 17);
    return std::string(t, r.ptr);
}

std::string fast(double d)
{
    char t[zvxrt::kReal17Room] = {};
    return std::string(t, zvxrt::putReal17(t, d));
}

double fromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t bitsOf(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Checks both signs; answers the number of differences (the first few are reported).
int compare(double d, int& reported)
{
    int bad = 0;
    for (const double v : {d, -d}) {
        const std::string want = general(v);
        const std::string got = fast(v);
        if (got == want)
            continue;
        ++bad;
        if (reported++ < 10)
            ADD_FAILURE() << "value " << want << " (bits " << std::hex << bitsOf(v) << ") gave " << got;
    }
    return bad;
}

TEST(ZvxrtRealText, EdgesOfTheIntegerRange)
{
    // The ends of the range the integer route takes, and the values that print with an
    // exponent, without a point, or that round up to a power of ten.
    std::vector<double> values = {
        0.0,
        1.0,
        0.1,
        0.5,
        2.0 / 3.0,
        1e-4,
        1.2e-4,
        std::ldexp(1.0, -13),
        std::nextafter(std::ldexp(1.0, -13), 0.0),
        std::nextafter(std::ldexp(1.0, -13), 1.0),
        std::ldexp(1.0, 53),
        std::nextafter(std::ldexp(1.0, 53), 0.0),
        9007199254740993.0,
        std::ldexp(1.0, 52),
        std::nextafter(std::ldexp(1.0, 52), 0.0),
        1e15,
        1e16,
        9999999999999999.0,
        99999999999999999.0,
        0.99999999999999999,
        9.9999999999999995,
        0.00099999999999999999,
        123456789.125,
        4416.8599999999997,
        1e-5,
        5e-324,
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (int k = -20; k <= 22; ++k) {
        const double p = std::pow(10.0, k);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 1e300));
    }
    for (int b = -16; b <= 56; ++b) {
        const double p = std::ldexp(1.0, b);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 1e300));
    }
    int reported = 0;
    int bad = 0;
    for (const double v : values)
        bad += compare(v, reported);
    EXPECT_EQ(bad, 0);
}

TEST(ZvxrtRealText, HalfwayCasesRoundToEven)
{
    // Exactly halfway between two 17-digit texts: 16 whole digits and a quarter, 15 whole
    // digits and an eighth, 14 and a sixteenth; both neighbours of each must agree too.
    std::mt19937_64 rng(5);
    int reported = 0;
    int bad = 0;
    for (int i = 0; i < 20000; ++i) {
        const int digits = 14 + i % 3;  // whole digits
        const double unit = std::ldexp(1.0, -(2 + i % 3));
        const double low = std::pow(10.0, digits - 1);
        const double whole = std::floor(low + static_cast<double>(rng() % static_cast<uint64_t>(low)));
        const double v = whole + unit * static_cast<double>(rng() % static_cast<uint64_t>(1.0 / unit));
        bad += compare(v, reported);
        bad += compare(std::nextafter(v, 0.0), reported);
        bad += compare(std::nextafter(v, 1e300), reported);
    }
    EXPECT_EQ(bad, 0);
}

TEST(ZvxrtRealText, RandomValuesAgreeWithTheGeneralConversion)
{
    std::mt19937_64 rng(17);
    int reported = 0;
    int bad = 0;
    for (int i = 0; i < 100000; ++i) {
        // Any bit pattern; exponents around the integer range; short decimal fractions
        // such as a text dump holds.
        bad += compare(fromBits(rng()), reported);
        const uint64_t exponent = 1000 + rng() % 90;
        bad += compare(fromBits((exponent << 52) | (rng() >> 12)), reported);
        bad += compare(static_cast<double>(rng() % 1000000) / 7.0, reported);
        bad += compare(static_cast<double>(rng() % 100000000) / 1000.0, reported);
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace

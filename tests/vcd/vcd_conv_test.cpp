// The converter's value pieces: names that need escaping, scalar characters, binary
// texts into four-state words, and extended-VCD port states into net bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vcd/vcd_conv.h"

namespace {

TEST(VcdConvNames, NeedsEscape)
{
    struct Case {
        const char* name;
        bool escape;
    };
    const Case cases[] = {
        {"clk", false},    {"_x9$", false}, {"A_b", false},  {"a.b", true},   {"9lives", true},
        {"$x", true},      {"a[3]", true},  {"", true},      {"\\a.b\\", true}, {"a b", true},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcdConvNeedsEscape(c.name), c.escape) << (c.name ? c.name : "(null)");
}

TEST(VcdConvValues, ScalarCodes)
{
    struct Case {
        char c;
        int byte;
        const char* text;
    };
    const Case cases[] = {
        {'0', 216, "0"}, {'1', 217, "1"}, {'Z', 2, "Z"},   {'z', 2, "Z"},   {'X', 219, "X"},
        {'D', 219, "X"}, {'U', 219, "X"}, {'-', 219, "X"}, {'H', 181, "1"}, {'L', 180, "0"},
        {'W', 183, "X"}, {'q', -1, ""},   {'2', -1, ""},   {'\0', -1, ""},
    };
    for (const Case& c : cases) {
        char text[2] = {0, 0};
        EXPECT_EQ(vcdConvScalarCode(c.c, text), c.byte) << c.c;
        if (c.byte >= 0) {
            EXPECT_STREQ(text, c.text) << c.c;
        }
    }
}

// The words of a binary text as a digit string, most significant bit first.
std::string digits(const std::vector<uint32_t>& w, int n)
{
    std::string s;
    for (int bit = n - 1; bit >= 0; --bit) {
        const uint32_t a = (w[static_cast<size_t>(bit / 32) * 2] >> (bit % 32)) & 1;
        const uint32_t b = (w[static_cast<size_t>(bit / 32) * 2 + 1] >> (bit % 32)) & 1;
        s += b ? (a ? 'x' : 'z') : (a ? '1' : '0');
    }
    return s;
}

TEST(VcdConvValues, BinaryToVector)
{
    struct Case {
        const char* text;
        int n;
        const char* want;
        int bad;
    };
    const Case cases[] = {
        {"1", 8, "00000001", 0},
        {"x", 8, "xxxxxxxx", 0},
        {"X1", 4, "xxx1", 0},
        {"z", 3, "zzz", 0},
        {"z10", 5, "zzz10", 0},
        {"101", 4, "0101", 0},
        {"110011", 4, "0011", 0},
        {"U", 4, "xxxx", 0},          // nine-valued letters read as the scalar table reads them
        {"UX01ZWLH-", 9, "xx01zx01x", 0},
        {"H", 3, "111", 0},
        {"L1", 3, "001", 0},
        {"1q1", 3, "101", 1},         // a bad digit counts as 0
        {"q11", 2, "11", 1},          // also when it falls off the left
        {"", 2, "00", 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w(static_cast<size_t>((c.n + 31) / 32) * 2 + 2, 0xdeadbeef);
        EXPECT_EQ(vcdConvBinaryToVector(c.text, c.n, w.data()), c.bad) << c.text;
        EXPECT_EQ(digits(w, c.n), c.want) << c.text;
        const size_t pairs = static_cast<size_t>((c.n + 31) / 32);
        EXPECT_EQ(w[pairs * 2], 0xdeadbeefu) << "wrote past the vector for " << c.text;
        // Bits above n in the top pair are clear.
        const int top = c.n % 32;
        if (top) {
            const uint32_t above = ~((uint32_t{1} << top) - 1);
            EXPECT_EQ(w[(pairs - 1) * 2] & above, 0u) << c.text;
            EXPECT_EQ(w[(pairs - 1) * 2 + 1] & above, 0u) << c.text;
        }
    }
}

TEST(VcdConvValues, BinaryToVectorAcrossWords)
{
    std::string text = "1" + std::string(31, '0') + "x" + std::string(31, '0') + "z1";
    std::vector<uint32_t> w(6, 0);
    ASSERT_EQ(vcdConvBinaryToVector(text.c_str(), 66, w.data()), 0);
    EXPECT_EQ(w[0], 1u);           // bit 0 is 1
    EXPECT_EQ(w[1], 2u);           // bit 1 is z
    EXPECT_EQ(w[2], 1u << 1);      // bit 33 x: both planes
    EXPECT_EQ(w[3], 1u << 1);
    EXPECT_EQ(w[4], 1u << 1);      // bit 65 is 1
    EXPECT_EQ(w[5], 0u);
}

// Net bytes: value | strength1 << 2 | strength0 << 5.
constexpr uint8_t B(int value, int s0, int s1)
{
    return static_cast<uint8_t>(value | (s1 << 2) | (s0 << 5));
}

TEST(VcdConvValues, PortStatesOneBit)
{
    struct Case {
        char state;
        int s0, s1;
        uint8_t main;
    };
    const Case cases[] = {
        {'0', 6, 6, B(0, 6, 6)}, {'1', 0, 6, B(1, 6, 6)}, {'?', 5, 6, B(3, 5, 6)},
        {'A', 6, 5, B(0, 6, 6)}, {'B', 5, 6, B(1, 6, 6)}, {'A', 4, 4, B(3, 4, 4)},
        {'C', 6, 5, B(0, 6, 6)}, {'C', 5, 6, B(3, 5, 6)}, {'a', 6, 5, B(0, 6, 6)},
        {'a', 5, 6, B(3, 6, 6)}, {'a', 4, 4, B(3, 4, 4)}, {'b', 5, 6, B(1, 6, 6)},
        {'c', 6, 5, B(3, 6, 5)}, {'D', 6, 0, B(0, 6, 6)}, {'l', 5, 0, B(0, 5, 5)},
        {'U', 0, 6, B(1, 6, 6)}, {'h', 0, 5, B(1, 5, 5)}, {'N', 6, 6, B(3, 6, 6)},
        {'X', 6, 6, B(3, 6, 6)}, {'Z', 0, 0, B(2, 0, 0)}, {'T', 6, 6, B(2, 6, 6)},
        {'f', 1, 2, B(2, 1, 2)},
    };
    for (const Case& c : cases) {
        uint8_t m = 0xff, o = 0xff;
        ASSERT_TRUE(vcdConvPortByte(c.state, c.s0, c.s1, false, false, &m, &o)) << c.state;
        EXPECT_EQ(m, c.main) << c.state << c.s0 << c.s1;
    }
    uint8_t m, o;
    EXPECT_FALSE(vcdConvPortByte('q', 6, 6, false, false, &m, &o));
    EXPECT_FALSE(vcdConvPortByte('2', 6, 6, true, true, &m, &o));
}

TEST(VcdConvValues, PortStatesMultiBitResolveNothing)
{
    for (char state : {'A', 'B', 'C', 'a', 'b', 'c'}) {
        uint8_t m, o;
        ASSERT_TRUE(vcdConvPortByte(state, 6, 5, true, false, &m, &o));
        EXPECT_EQ(m, B(3, 6, 5)) << state;
    }
}

TEST(VcdConvValues, PortStatesSplit)
{
    struct Case {
        char state;
        int s0, s1;
        bool multi;
        uint8_t in, out;
    };
    const Case cases[] = {
        {'0', 6, 6, false, B(0, 6, 6), B(0, 6, 6)},
        {'1', 6, 6, false, B(1, 6, 6), B(1, 6, 6)},
        {'A', 6, 5, false, B(0, 6, 6), B(1, 6, 6)},  // St0 in, St1 out
        {'B', 5, 6, false, B(1, 6, 6), B(0, 6, 6)},
        {'B', 5, 6, true, B(1, 5, 6), B(0, 5, 6)},
        {'C', 6, 5, false, B(0, 6, 6), B(0, 6, 6)},
        {'C', 6, 5, true, B(3, 6, 5), B(0, 6, 5)},
        {'a', 6, 5, false, B(0, 6, 6), B(3, 6, 6)},
        {'b', 5, 6, false, B(1, 6, 6), B(3, 6, 6)},
        {'c', 5, 6, false, B(1, 6, 6), B(1, 6, 6)},
        {'c', 5, 6, true, B(3, 5, 6), B(1, 5, 6)},
        {'D', 6, 0, false, B(0, 6, 6), B(2, 0, 0)},
        {'U', 0, 6, false, B(1, 6, 6), B(2, 0, 0)},
        {'N', 6, 6, false, B(3, 6, 6), B(2, 0, 0)},
        {'Z', 0, 0, false, B(2, 0, 0), B(2, 0, 0)},
        {'L', 6, 0, false, B(2, 0, 0), B(0, 6, 6)},
        {'H', 0, 6, false, B(2, 0, 0), B(1, 6, 6)},  // HiZ in, St1 out
        {'X', 6, 6, false, B(2, 0, 0), B(3, 6, 6)},
        {'T', 5, 6, false, B(2, 0, 0), B(2, 5, 6)},
        {'F', 5, 6, false, B(2, 5, 6), B(2, 5, 6)},
    };
    for (const Case& c : cases) {
        uint8_t in = 0, out = 0;
        ASSERT_TRUE(vcdConvPortByte(c.state, c.s0, c.s1, c.multi, true, &in, &out)) << c.state;
        EXPECT_EQ(in, c.in) << c.state << " multi " << c.multi;
        EXPECT_EQ(out, c.out) << c.state << " multi " << c.multi;
    }
}

TEST(VcdConvValues, ExitCodeOfLibraryErrors)
{
    EXPECT_EQ(vcdConvExitForError(4), 4);
    EXPECT_EQ(vcdConvExitForError(255), 255);
    EXPECT_EQ(vcdConvExitForError(0), 255);
    EXPECT_EQ(vcdConvExitForError(0x80000000LL), 255);
    EXPECT_EQ(vcdConvExitForError(256), 255);
}

}  // namespace

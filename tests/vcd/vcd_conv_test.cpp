// The converter's value pieces: names that need escaping, scalar characters, binary
// texts into four-state words, and extended-VCD port states into net bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vcd/vcd_conv.h"
#include "vcd/vcd_conv_state.h"

namespace {

TEST(VcdConvNames, NeedsEscape)
{
    struct Case {
        const char* name;
        bool escape;
    };
    const Case cases[] = {
        {"clk", false}, {"_x9$", false}, {"A_b", false},    {"a.b", true}, {"9lives", true}, {"$x", true},
        {"a[3]", true}, {"", true},      {"\\a.b\\", true}, {"a b", true}, {nullptr, false},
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
        {"U", 4, "xxxx", 0},  // nine-valued letters read as the scalar table reads them
        {"UX01ZWLH-", 9, "xx01zx01x", 0},
        {"H", 3, "111", 0},
        {"L1", 3, "001", 0},
        {"1q1", 3, "101", 1},  // a bad digit counts as 0
        {"q11", 2, "11", 1},   // also when it falls off the left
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
    EXPECT_EQ(w[0], 1u);       // bit 0 is 1
    EXPECT_EQ(w[1], 2u);       // bit 1 is z
    EXPECT_EQ(w[2], 1u << 1);  // bit 33 x: both planes
    EXPECT_EQ(w[3], 1u << 1);
    EXPECT_EQ(w[4], 1u << 1);  // bit 65 is 1
    EXPECT_EQ(w[5], 0u);
}

// Long texts of 0 and 1 take the eight-at-a-time path; any other letter inside a group of
// eight sends it character by character. Both must give what one character at a time
// gives, for every alignment of the text on the words.
TEST(VcdConvValues, BinaryToVectorRunsMatchOneByOne)
{
    const auto reference = [](const std::string& text, int n) {
        // Bit i from the character len - 1 - i, else the fill letter.
        const char fill = text.empty() || text[0] == '0' || text[0] == '1' ? '0' : text[0];
        std::string bits;
        for (int i = n - 1; i >= 0; --i) {
            const int at = static_cast<int>(text.size()) - 1 - i;
            const char c = at >= 0 ? text[static_cast<size_t>(at)] : fill;
            switch (c) {
            case '0':
            case 'l':
            case 'L': bits += '0'; break;
            case '1':
            case 'h':
            case 'H': bits += '1'; break;
            case 'z':
            case 'Z': bits += 'z'; break;
            case 'x':
            case 'X':
            case 'u':
            case 'U':
            case 'w':
            case 'W':
            case 'd':
            case 'D':
            case '-': bits += 'x'; break;
            default: bits += '0'; break;  // a bad digit reads as 0
            }
        }
        return bits;
    };
    const char letters[] = "0101010101010101xzXZuUwWdDlLhH-q";
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 3000; ++round) {
        const int n = 1 + static_cast<int>(next() % 140);
        const int len = static_cast<int>(next() % 150);
        std::string text;
        const bool plain = next() % 2 == 0;  // half of them only 0 and 1
        for (int i = 0; i < len; ++i)
            text += plain ? static_cast<char>('0' + next() % 2) : letters[next() % (sizeof letters - 1)];
        std::vector<uint32_t> w(static_cast<size_t>((n + 31) / 32) * 2, 0xdeadbeef);
        const int bad = vcdConvBinaryToVector(text.c_str(), n, w.data());
        int wantBad = 0;
        for (char c : text)
            wantBad += std::string("01zZxXuUwWdDlLhH-").find(c) == std::string::npos ? 1 : 0;
        ASSERT_EQ(digits(w, n), reference(text, n)) << "'" << text << "' on " << n << " bits";
        ASSERT_EQ(bad, wantBad) << text;
    }
}

// The reader thread's preparation of a register-like change: the words (and the count of
// bad digits) the logging would make from the text itself, the general conversion's,
// zero past the size up to the type's width and one pair more. Texts of 0 and 1 of every
// length up to and past the size take the preparer's own path; the others the general one.
TEST(VcdConvValues, PreparedWordsMatchTheGeneralConversion)
{
    struct Kind {
        int kind;
        int bits;  // the type's width, 0: the size
    };
    const Kind kinds[] = {{VK_REG, 0}, {VK_INTEGER, 32}, {VK_PARAMETER, 0}, {VK_TIME, 64}, {VK_REG, 140}};
    std::vector<VcdVar> vars;
    vars.reserve(200);
    for (int size = 2; size <= 70; ++size)
        for (const Kind& k : kinds) {
            VcdVar& v = vars.emplace_back();
            v.kind = k.kind;
            v.size = size;
            v.bits = std::max(size, k.bits);
        }
    for (int size : {96, 128, 140}) {
        VcdVar& v = vars.emplace_back();
        v.kind = VK_REG;
        v.size = v.bits = size;
    }
    std::vector<VcdVar*> table;
    for (VcdVar& v : vars)
        table.push_back(&v);
    VcdConvLookup lk;
    lk.table = table.data();
    lk.count = table.size();
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const char letters[] = "0101010101xzXZuLH-q";
    alignas(8) unsigned char out[1024];
    for (int round = 0; round < 40000; ++round) {
        const size_t slot = next() % table.size();
        const VcdVar& v = *table[slot];
        const size_t len =
            next() % 4 == 0 ? static_cast<size_t>(v.size) : 1 + next() % static_cast<uint32_t>(v.size + 4);
        // Mostly 0 and 1; some with one other letter anywhere, some with letters throughout.
        const uint32_t mix = next() % 4;
        std::string value = "b";
        for (size_t i = 0; i < len; ++i)
            value += mix == 0 ? letters[next() % (sizeof letters - 1)] : static_cast<char>('0' + next() % 2);
        if (mix == 1)
            value[1 + next() % len] = "xzq-H"[next() % 5];
        const size_t count = (static_cast<size_t>((v.bits + 31) / 32) + 1) * 2;
        std::vector<uint32_t> want(count, 0);
        const int wantBad = vcdConvBinaryToVector(value.c_str() + 1, v.size, want.data());
        std::memset(out, 0xA5, sizeof out);
        const size_t n = vcdConvPrepareValue(&lk, static_cast<intptr_t>(slot), value.data(), value.size(),
                                             out, sizeof out);
        ASSERT_EQ(n, 16 + count * 4) << value;
        int32_t header[4];
        std::memcpy(header, out, sizeof header);
        EXPECT_EQ(header[0], 1) << value;  // register words
        EXPECT_EQ(header[1], wantBad) << value;
        EXPECT_EQ(header[2], v.size) << value;
        std::vector<uint32_t> got(count);
        std::memcpy(got.data(), out + 16, count * 4);
        ASSERT_EQ(got, want) << "'" << value << "' for " << v.size << " bits of kind " << v.kind;
    }
}

// A vector net's bytes: one per bit from the last character back, a short text extended
// with its fill letter, any character that is no net value failing the whole text. The
// 32-, sixteen- and eight-at-a-time runs of 0 and 1 must give what one character at a
// time gives, for every letter at every kind of place and every length up to 600.
TEST(VcdConvValues, NetBytesPathsAgreeWithOneByOne)
{
    if (!vcdConvNetBytesWide())
        std::printf("note: no 32-byte instructions here; path 3 is path 2\n");
    const auto reference = [](const std::string& text, int size, std::vector<uint8_t>& bytes) {
        const int len = static_cast<int>(text.size());
        char scratch[2];
        for (char c : text)
            if (vcdConvScalarCode(c, scratch) < 0)
                return -1;
        const char fill = text.empty() || text[0] == '0' || text[0] == '1' ? '0' : text[0];
        for (int p = 0; p < size; ++p)
            bytes[static_cast<size_t>(p)] = static_cast<uint8_t>(
                vcdConvScalarCode(p < len ? text[static_cast<size_t>(len - 1 - p)] : fill, scratch));
        return 0;
    };
    // Every net letter, and bytes that are none: near '0' and '1' in the low bits, with
    // the top bit set, blanks and NUL.
    const std::string letters =
        std::string("zZxXdDuU-hHlLwW") + "q2/:" + "\xb0\xb1\xff\x80 " + std::string(1, '\0');
    uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    constexpr size_t kGuard = 16;
    for (int len = 0; len <= 600; ++len) {
        std::string bits;
        for (int i = 0; i < len; ++i)
            bits += static_cast<char>('0' + next() % 2);
        // The texts: plain digits, one letter at a place that moves with the length, the
        // same letter throughout, and a letter at the first and at the last character.
        std::vector<std::string> texts = {bits};
        for (char c : letters) {
            if (len == 0)
                break;
            std::string one = bits;
            one[next() % static_cast<uint32_t>(len)] = c;
            texts.push_back(one);
            texts.push_back(std::string(static_cast<size_t>(len), c));
            std::string ends = bits;
            ends[0] = c;
            texts.push_back(ends);
            ends = bits;
            ends[static_cast<size_t>(len - 1)] = c;
            texts.push_back(ends);
        }
        for (const std::string& text : texts) {
            // The size: as long as the text, longer (filled) and shorter (characters dropped
            // on the left, still checked).
            for (int size :
                 {len, len + 1 + static_cast<int>(next() % 40), 1 + static_cast<int>(next() % (len + 1))}) {
                if (size < 1)
                    continue;
                std::vector<uint8_t> want(static_cast<size_t>(size), 0);
                const int wantRc = reference(text, size, want);
                for (int path = 0; path <= 3; ++path) {
                    std::vector<uint8_t> got(static_cast<size_t>(size) + kGuard, 0xA5);
                    const int rc = vcdConvNetBytes(text, size, got.data(), path);
                    ASSERT_EQ(rc, wantRc) << "path " << path << " size " << size << " '" << text << "'";
                    for (size_t k = 0; k < kGuard; ++k)
                        ASSERT_EQ(got[static_cast<size_t>(size) + k], 0xA5)
                            << "wrote past the net, path " << path;
                    if (rc == 0) {
                        got.resize(static_cast<size_t>(size));
                        ASSERT_EQ(got, want) << "path " << path << " size " << size << " '" << text << "'";
                    }
                }
            }
        }
    }
}

// The reader thread's preparation of a vector net's change: the header and the bytes the
// logging would make, or for a net of sixteen bits or more whose text is as long as the net
// and only 0 and 1, the header alone (the writer takes the digits); the forms of the other
// kinds (none for one bit, a bit group, a real, an event or a split port).
TEST(VcdConvValues, PreparedNetBytesMatchTheLogging)
{
    std::vector<VcdVar> vars(12);
    const int sizes[] = {2, 7, 16, 17, 32, 33, 64, 100, 512, 1, 8, 8};
    for (size_t i = 0; i < vars.size(); ++i) {
        vars[i].kind = 15;  // a wire
        vars[i].size = vars[i].bits = sizes[i];
    }
    VcdBitGroup group;
    vars[10].group = &group;
    vars[11].kind = VK_REAL;
    std::vector<VcdVar*> table;
    for (VcdVar& v : vars)
        table.push_back(&v);
    std::vector<VcdConvPrepareForm> forms;
    for (const VcdVar* v : table)
        forms.push_back(vcdConvPrepareFormOf(*v, false));
    VcdConvLookup withForms;
    withForms.table = table.data();
    withForms.count = table.size();
    withForms.prepareForms = forms.data();
    VcdConvLookup withoutForms = withForms;
    withoutForms.prepareForms = nullptr;
    uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    alignas(8) unsigned char out[1024];
    for (int round = 0; round < 4000; ++round) {
        const size_t slot = next() % table.size();
        const VcdVar& v = *table[slot];
        const size_t len =
            next() % 4 == 0 ? static_cast<size_t>(v.size) : 1 + next() % static_cast<uint32_t>(v.size + 4);
        std::string value = "b";
        for (size_t i = 0; i < len; ++i)
            value += "01"[next() % 2];
        if (next() % 3 == 0)
            value[1 + next() % len] = "xzq-H"[next() % 5];
        for (const VcdConvLookup* lk : {&withForms, &withoutForms}) {
            std::memset(out, 0xA5, sizeof out);
            const size_t n = vcdConvPrepareValue(lk, static_cast<intptr_t>(slot), value.data(), value.size(),
                                                 out, sizeof out);
            if (v.size == 1 || v.group || v.kind == VK_REAL) {
                EXPECT_EQ(n, 0u) << "slot " << slot;
                continue;
            }
            std::vector<uint8_t> want(static_cast<size_t>(v.size));
            const int wantRc = vcdConvNetBytes(value.substr(1), v.size, want.data(), 0);
            int32_t header[4];
            std::memcpy(header, out, sizeof header);
            if (v.size >= 16 && len == static_cast<size_t>(v.size) &&
                value.find_first_not_of("01", 1) == std::string::npos) {
                // Digits as long as the net go to the writer as they are: the header alone.
                ASSERT_EQ(n, 16u) << value;
                EXPECT_EQ(header[0], 3) << value;
                EXPECT_EQ(header[2], v.size) << value;
                EXPECT_EQ(out[16], 0xA5) << value;
                continue;
            }
            ASSERT_EQ(n, 16 + static_cast<size_t>(v.size)) << value;
            EXPECT_EQ(header[0], 2) << value;  // net bytes
            EXPECT_EQ(header[1], wantRc) << value;
            EXPECT_EQ(header[2], v.size) << value;
            if (wantRc == 0) {
                ASSERT_EQ(std::vector<uint8_t>(out + 16, out + 16 + v.size), want) << value;
            }
        }
    }
    // A split port's net keeps both signals bit by bit.
    vars[4].signal2 = reinterpret_cast<ZvxObj*>(&group);
    EXPECT_EQ(vcdConvPrepareFormOf(vars[4], true).form, VCD_PREPARE_NONE);
    EXPECT_EQ(vcdConvPrepareFormOf(vars[4], false).form, VCD_PREPARE_NET_DIGITS);
    EXPECT_EQ(vcdConvPrepareFormOf(vars[1], false).form, VCD_PREPARE_NET_BYTES);
}

// Real texts go through a fast decimal reader where it can; every text must read as
// strtod reads it, bit for bit.
TEST(VcdConvValues, RealTextsReadAsStrtod)
{
    std::vector<std::string> texts = {
        "0",
        "-0",
        "1.5",
        "0.1",
        ".5",
        "-.5",
        "5.",
        "1e10",
        "1E-10",
        "-2.5e+3",
        "123456789012345678901234567890",
        "0.30000000000000004",
        "2.2250738585072011e-308",
        "4.9e-324",
        "2e-324",
        "1e-400",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e400",
        "-1e400",
        "inf",
        "-inf",
        "nan",
        "-nan",
        "NaN",
        "infinity",
        "+1.5",
        "0x1p3",
        "0X1.8P1",
        "1.5abc",
        "1e",
        "1e+",
        "--1",
        "-",
        ".",
        "",
        "abc",
        "9007199254740993",
        "1.00000000000000011102230246251565404236316680908203125",
        "2."
        "4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618"
        "9898282347722858865463328355177969898199387398005390939063150356595155702263922908583924491051844359"
        "3180284993653615250031937045767824921936562366986365848075700158576926990370631192827955855133292783"
        "4338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857"
        "3934507363390079677619305775067401763246736009689513405355374585166611342237666786041621596804619144"
        "6729184030053005753084904876539171138659164623952491262365388187963623937328042389101867234849766823"
        "5089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451"
        "396213837722826145437693412532098591327667236328125e-324",
    };
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed; };
    for (int i = 0; i < 20000; ++i) {
        char buf[64];
        uint64_t bits = (uint64_t{next()} << 32) | next();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        const int prec = 1 + static_cast<int>(next() % 20);
        std::snprintf(buf, sizeof buf, next() % 2 ? "%.*g" : "%.*e", prec, d);
        texts.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(next() % 8),
                      static_cast<double>(next()) / 977.0);
        texts.emplace_back(buf);
    }
    for (const std::string& t : texts) {
        char* end = nullptr;
        const double want = std::strtod(t.c_str(), &end);
        double got = 12345.0;
        const bool ok = vcdConvRealText(t.data(), t.size(), &got);
        ASSERT_EQ(ok, end != t.c_str()) << t;
        if (!ok)
            continue;
        uint64_t a, b;
        std::memcpy(&a, &want, sizeof a);
        std::memcpy(&b, &got, sizeof b);
        ASSERT_EQ(a, b) << t;
    }
    // The text need not end where its length says.
    double v = 0;
    ASSERT_TRUE(vcdConvRealText("2.75e1xyz", 6, &v));
    EXPECT_EQ(v, 27.5);
}

// Net bytes: value | strength1 << 2 | strength0 << 5.
constexpr uint8_t B(int value, int s0, int s1) { return static_cast<uint8_t>(value | (s1 << 2) | (s0 << 5)); }

TEST(VcdConvValues, PortStatesOneBit)
{
    struct Case {
        char state;
        int s0, s1;
        uint8_t main;
    };
    const Case cases[] = {
        {'0', 6, 6, B(0, 6, 6)}, {'1', 0, 6, B(1, 6, 6)}, {'?', 5, 6, B(3, 5, 6)}, {'A', 6, 5, B(0, 6, 6)},
        {'B', 5, 6, B(1, 6, 6)}, {'A', 4, 4, B(3, 4, 4)}, {'C', 6, 5, B(0, 6, 6)}, {'C', 5, 6, B(3, 5, 6)},
        {'a', 6, 5, B(0, 6, 6)}, {'a', 5, 6, B(3, 6, 6)}, {'a', 4, 4, B(3, 4, 4)}, {'b', 5, 6, B(1, 6, 6)},
        {'c', 6, 5, B(3, 6, 5)}, {'D', 6, 0, B(0, 6, 6)}, {'l', 5, 0, B(0, 5, 5)}, {'U', 0, 6, B(1, 6, 6)},
        {'h', 0, 5, B(1, 5, 5)}, {'N', 6, 6, B(3, 6, 6)}, {'X', 6, 6, B(3, 6, 6)}, {'Z', 0, 0, B(2, 0, 0)},
        {'T', 6, 6, B(2, 6, 6)}, {'f', 1, 2, B(2, 1, 2)},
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

// Value comparison, unknown detection, edges and logic codes.
#include <cstring>
#include <string>

#include "hdlvalue/svstring.h"
#include "types/type_desc.h"
#include "zvx_reader_fixture.h"

namespace {

// std_logic literal positions: U X 0 1 Z W L H -.
uint8_t sl(char c) { return static_cast<uint8_t>(std::string("UX01ZWLH-").find(c)); }

// The first code becomes the leftmost letter, so the expected texts below read from the top bit
// down.
std::string codes(const uint8_t* c, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += zvxCodeLetter(c[i]);
    return s;
}

class ZvxValues : public ::testing::Test {
protected:
    // Reset on both sides, because the tests read shared reader state such as the last error code
    // and text.
    void SetUp() override { resetReaderState(); }
    void TearDown() override { resetReaderState(); }
};

TEST_F(ZvxValues, StdLogicTable)
{
    const type_desc* t = td_builtin_std_logic();
    // Weak and strong forms of one level match (L with 0, 1 with H), U matches X, and '-' matches
    // what it is paired with here, while W and Z stay different.
    struct Case {
        char a, b;
        int equal;
    } cases[] = {{'L', '0', 1}, {'U', 'X', 1}, {'-', 'Z', 1}, {'H', '-', 1},
                 {'X', '1', 0}, {'W', 'Z', 0}, {'1', 'H', 1}, {'0', '1', 0}};
    for (const auto& c : cases) {
        uint8_t a = sl(c.a), b = sl(c.b);
        EXPECT_EQ(zvxValuesEqual(t, t, &a, &b, nullptr, nullptr), c.equal) << c.a << c.b;
    }
    uint8_t big = 12, x = sl('X');
    EXPECT_EQ(zvxValuesEqual(t, t, &big, &x, nullptr, nullptr), 1);  // codes 9+ count as 'X'
    // A null second type or a null second value must give 0, even though the first operand is a
    // valid X.
    EXPECT_EQ(zvxValuesEqual(t, nullptr, &x, &x, nullptr, nullptr), 0);
    EXPECT_EQ(zvxValuesEqual(t, t, &x, nullptr, nullptr, nullptr), 0);
}

TEST_F(ZvxValues, VectorsNetsAndReals)
{
    type_desc r4{};
    td_init_verilog_vector(&r4, TD_REG, 0, 3, 0);  // compact: one byte, value plane high
    ASSERT_EQ(r4.size, 1);
    uint8_t v10x1 = 0xB2;  // value 1011, unknown 0010: 1 0 x 1
    uint8_t v1001 = 0x90;
    EXPECT_EQ(zvxValuesEqual(&r4, &r4, &v10x1, &v1001, nullptr, nullptr), 0);
    EXPECT_EQ(zvxValuesEqual(&r4, &r4, &v1001, &v1001, nullptr, nullptr), 1);

    // Each bit pairs a value bit from the high nibble with an unknown bit from the low one. 0x33
    // has 0011 in both, giving 0 0 X X; 0x5A has value 0101 and unknown 1010, giving Z 1 Z 1. A Z
    // does not count as an X.
    uint8_t b33 = 0x33, b5a = 0x5A, out[8];
    zvxCompactVregToCodes(&b33, 4, out);
    EXPECT_EQ(codes(out, 4), "00XX");
    EXPECT_EQ(zvxValueHasX(&r4, &b33), 1);
    zvxCompactVregToCodes(&b5a, 4, out);
    EXPECT_EQ(codes(out, 4), "Z1Z1");
    EXPECT_EQ(zvxValueHasX(&r4, &b5a), 0);

    type_desc wide{};
    td_init_verilog_vector(&wide, TD_REG, 0, 39, 0);
    // Value word and unknown word alternate, low 32 bits first, so bit 39 is bit 7 of words 2 and
    // 3. With 0x80 in the unknown word, a value word of 0x7f makes that bit Z and 0xff makes it X.
    uint32_t a[4] = {0x1, 0x0, 0xff, 0x0};
    uint32_t b[4] = {0x1, 0x0, 0xff, 0x0};
    EXPECT_EQ(zvxValuesEqual(&wide, &wide, a, b, nullptr, nullptr), 1);
    b[3] = 0x80;
    EXPECT_EQ(zvxValuesEqual(&wide, &wide, a, b, nullptr, nullptr), 0);
    b[2] = 0x7f;
    b[3] = 0x80;  // bit 39 is X
    EXPECT_EQ(zvxValueHasX(&wide, b), 0);
    b[2] = 0xff;
    EXPECT_EQ(zvxValueHasX(&wide, b), 1);

    type_desc net{};
    net.kind = TD_NET;
    net.width = 1;
    net.size = 1;
    uint8_t strong1 = 0xD9, weak1 = 0x6D;  // value 1 with strengths 6/6 and 3/3
    EXPECT_EQ(zvxValuesEqual(&net, &net, &strong1, &weak1, nullptr, nullptr), 0);
    // With the last argument 1 the strengths no longer matter: the low two bits are 01 in both
    // bytes.
    EXPECT_EQ(zvxValuesEqualEx(&net, &net, &strong1, &weak1, nullptr, nullptr, 1), 1);

    const type_desc* real = td_builtin_real();
    // Zero against 1e-13 is equal and against 1e-11 is not, so the tolerance has an absolute part;
    // a purely relative one would reject both.
    struct Case {
        double x, y;
        int equal;
    } reals[] = {{1.0, 1.0 + 1e-13, 1}, {0.0, 1e-13, 1}, {0.0, 1e-11, 0}, {2.0, 2.1, 0}};
    for (const auto& c : reals)
        EXPECT_EQ(zvxValuesEqual(real, real, &c.x, &c.y, nullptr, nullptr), c.equal) << c.x << " " << c.y;
}

TEST_F(ZvxValues, UnknownKindReportsCode23)
{
    type_desc odd{};
    odd.kind = TD_EVENT;
    uint8_t v = 0;
    EXPECT_EQ(zvxValuesEqual(&odd, &odd, &v, &v, nullptr, nullptr), 0);
    EXPECT_EQ(zvxLastErrorCode(), 23);
    EXPECT_STREQ(zvxLastErrorText(), "zvxValuesEqual: Unknown type descriptor kind 21.");
    EXPECT_EQ(zvxValueHasX(&odd, &v), 0);
    EXPECT_STREQ(zvxLastErrorText(), "zvxValueHasX: Unknown type descriptor kind 21.");
    // An unsupported kind still answers 1 in the low half, so the error text is what tells it from
    // a real edge.
    EXPECT_EQ(zvxValueEdge(&odd, &v, &v, 0) & 0xffffffff, 1);
    EXPECT_STREQ(zvxLastErrorText(), "Unsupported enumerated type for rising/falling edge.");
}

TEST_F(ZvxValues, Edges)
{
    const type_desc* t = td_builtin_std_logic();
    // The cases fit the order low, neither level, high: 0 to X and X to 1 both rise, H to Z and
    // '-' to L both fall.
    struct Case {
        char prev, cur;
        int rising, falling;
    } cases[] = {{'0', 'X', 1, 0}, {'X', '1', 1, 0}, {'1', '0', 0, 1}, {'L', 'H', 1, 0},
                 {'H', 'Z', 0, 1}, {'0', '0', 0, 0}, {'-', 'L', 0, 1}};
    for (const auto& c : cases) {
        uint8_t p = sl(c.prev), n = sl(c.cur);
        EXPECT_EQ(zvxValueEdge(t, &p, &n, 0) & 0xffffffff, c.rising) << c.prev << c.cur;
        EXPECT_EQ(zvxValueEdge(t, &p, &n, 1) & 0xffffffff, c.falling) << c.prev << c.cur;
    }
    const type_desc* boolean = td_builtin_boolean();
    uint8_t tru = 1, fal = 0;
    EXPECT_EQ(zvxValueEdge(boolean, &tru, &fal, 1), 1);
    EXPECT_EQ(zvxValueEdge(boolean, &tru, &fal, 0), 0);

    // For time, mode 0 answers 1 on reaching zero and mode 1 on leaving it; 5 to 7 is neither.
    const type_desc* time = td_builtin_time();
    int64_t five = 5, zero = 0, seven = 7;
    EXPECT_EQ(zvxValueEdge(time, &five, &zero, 0), 1);
    EXPECT_EQ(zvxValueEdge(time, &zero, &five, 1), 1);
    EXPECT_EQ(zvxValueEdge(time, &five, &seven, 0), 0);
    EXPECT_EQ(zvxValueEdge(time, &five, &seven, 1), 0);

    // The result carries the type kind in its upper 32 bits and the edge in the low ones, hence
    // the shift and the masks.
    type_desc r1{};
    td_init_verilog_vector(&r1, TD_REG, 0, 0, 0);
    uint8_t zero1 = 0x00, one1 = 0x10, x1 = 0x11;
    EXPECT_EQ(zvxValueEdge(&r1, &zero1, &one1, 0) >> 32, TD_REG);
    EXPECT_EQ(zvxValueEdge(&r1, &zero1, &one1, 0) & 1, 1);
    EXPECT_EQ(zvxValueEdge(&r1, &x1, &zero1, 1) & 1, 1);
}

TEST_F(ZvxValues, CodeConversions)
{
    uint8_t out[80];
    uint32_t pairs[4] = {0xffffffffu, 0, 0x5, 0x6};  // word 1: bits 2 X, 1 Z, 0 1
    zvxVregToCodes(pairs, 35, out);
    EXPECT_EQ(codes(out, 35), "XZ1" + std::string(32, '1'));
    zvxVregToCodes(pairs, 0, out);
    EXPECT_EQ(out[0], 0);
    uint32_t w = 0x5;
    zvxWordsToCodes(&w, 4, out);
    EXPECT_EQ(codes(out, 4), "0101");
    uint16_t cb = 0x1ff;
    zvxCompactBitsToCodes(&cb, 9, out);
    EXPECT_EQ(codes(out, 9), "111111111");
    // The low two bits give 0, 1, Z or X and the two strength fields choose the letter: 0xB4 is a
    // 0 with strengths 5/5, so L, while 0xD4 is a 0 with 5 and 6, which reads as X.
    uint8_t netBytes[] = {0xD8, 0xD9, 0x02, 0xDB, 0xB4, 0xB5, 0xB7, 0xD4};
    zvxNetBytesToCodes(netBytes, 8, out);
    EXPECT_EQ(codes(out, 8), "01ZXLHWX");
    uint8_t logic[] = {0, 1, 2, 3};
    zvxLogicBytesToCodes(logic, 4, out);
    EXPECT_EQ(codes(out, 4), "01ZX");
    zvxIntToCodes(0xA5, 8, out);
    EXPECT_EQ(codes(out, 8), "10100101");
    uint8_t wide = 0;
    zvxCompactVregToCodes(&wide, 17, out);
    EXPECT_EQ(codes(out, 17), std::string(17, '0'));
}

}  // namespace

namespace {

TEST(ZvxValuesStrings, CompareByText)
{
    type_desc str{};
    str.kind = TD_STRING;
    str.size = sizeof(SvString);
    SvString a = nullptr, b = nullptr, c = nullptr;
    svstring_append_bytes(&a, "abc", 3);
    svstring_append_bytes(&b, "ab", 2);
    svstring_append_bytes(&b, "c", 1);  // another buffer, the same text
    svstring_append_bytes(&c, "abd", 3);
    EXPECT_NE(a, b);
    EXPECT_EQ(zvxValuesEqual(&str, &str, &a, &b, nullptr, nullptr), 1);
    EXPECT_EQ(zvxValuesEqual(&str, &str, &a, &c, nullptr, nullptr), 0);
    // A null handle is the empty string; it owns no buffer, so it is not released below.
    SvString empty = nullptr;
    EXPECT_EQ(zvxValuesEqual(&str, &str, &empty, &empty, nullptr, nullptr), 1);
    svstring_release(&a);
    svstring_release(&b);
    svstring_release(&c);
}

}  // namespace

// MD5: RFC 1321's vectors, md5sum on random inputs fed in pieces, the bit-count carry,
// and the text form derived bit by bit from the hex digest.
#include "utility/hash/md5.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t d[16])
{
    static const char* k = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

std::string md5Hex(const std::string& data)
{
    Md5Context c;
    md5Init(&c);
    md5Update(&c, data.data(), data.size());
    uint8_t d[16];
    md5Final(&c, d);
    return hex(d);
}

// Derives the text form from the hex text alone: bit j of the 128-bit little-endian
// number is bit (j % 8) of byte j / 8.
std::string textFromHex(const std::string& h)
{
    auto bit = [&](int j) {
        if (j >= 128)
            return 0;
        int byte = std::stoi(h.substr(2 * (j / 8), 2), nullptr, 16);
        return (byte >> (j % 8)) & 1;
    };
    std::string s;
    for (int k = 0; k < 22; ++k) {
        int v = 0;
        for (int b = 0; b < 6; ++b)
            v |= bit(6 * k + b) << b;
        s += v == 44 ? 'z' : char('0' + v);
    }
    return s;
}

std::string runCommand(const std::string& cmd, const std::string& input)
{
    std::string tmp = testing::TempDir() + "md5_input_" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return "";
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    FILE* p = popen((cmd + " < '" + tmp + "'").c_str(), "r");
    if (!p)
        return "";
    char buf[256] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    std::remove(tmp.c_str());
    return out.substr(0, 32);
}

TEST(Md5, Rfc1321Vectors)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md5Hex(c.text), c.want) << '"' << c.text << '"';
}

TEST(Md5, TextForm)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "Dg1SIo80bB@j0V0VzS_@n1"}, {"x13", "z0<ET_@h8T9m]aF@U@7843"},  // first group 44 is written 'z'
    };
    for (const auto& c : cases) {
        Md5Context ctx;
        md5Init(&ctx);
        md5Update(&ctx, c.text, std::string(c.text).size());
        char text[23];
        md5FinalText(&ctx, text);
        EXPECT_STREQ(text, c.want);
        EXPECT_EQ(textFromHex(md5Hex(c.text)), c.want);
    }
    EXPECT_EQ(md5Hex("x13").substr(0, 8), "2cc054e4");
}

TEST(Md5, FinalClearsTheContext)
{
    Md5Context ctx;
    md5Init(&ctx);
    md5Update(&ctx, "abc", 3);
    uint8_t d[16];
    md5Final(&ctx, d);
    const auto* raw = reinterpret_cast<const unsigned char*>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i)
        ASSERT_EQ(raw[i], 0) << "byte " << i;
}

// Random lengths and the padding edges, fed in random pieces, against md5sum; the text
// form of each against the independent derivation.
TEST(Md5, PiecesAgainstMd5sum)
{
    std::mt19937 rng(2024);
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 200};
    for (int i = 0; i < 12; ++i)
        lengths.push_back(rng() % 201);
    for (size_t len : lengths) {
        std::string data(len, '\0');
        for (char& ch : data)
            ch = static_cast<char>(rng());
        Md5Context ctx;
        md5Init(&ctx);
        for (size_t pos = 0; pos < len;) {
            size_t n = std::min<size_t>(len - pos, rng() % 70);
            md5Update(&ctx, data.data() + pos, n);
            pos += n;
        }
        uint8_t d[16];
        md5Final(&ctx, d);
        std::string want = runCommand("md5sum", data);
        ASSERT_EQ(want.size(), 32u) << "md5sum did not run";
        EXPECT_EQ(hex(d), want) << "length " << len;
        char text[23];
        md5DigestText(d, text);
        EXPECT_EQ(std::string(text), textFromHex(want));
    }
}

// A stream past 2^32 bits carries into the count's high word.
TEST(Md5, BitCountCarriesPast32Bits)
{
    const size_t total = (size_t(1) << 29) + 4096 + 37;  // 2^32 bits and a little more
    FILE* p = popen(("head -c " + std::to_string(total) + " /dev/zero | md5sum").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    std::vector<uint8_t> block(1 << 20, 0);
    Md5Context ctx;
    md5Init(&ctx);
    size_t left = total;
    while (left > 0) {
        size_t n = std::min(left, block.size() - 3);  // odd pieces keep the buffer partly full
        md5Update(&ctx, block.data(), n);
        left -= n;
    }
    EXPECT_EQ(ctx.count[1], 1u);
    uint8_t d[16];
    md5Final(&ctx, d);
    EXPECT_EQ(hex(d), std::string(buf, 32));
}

}  // namespace

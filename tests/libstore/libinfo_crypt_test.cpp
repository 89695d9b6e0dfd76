// Encrypted unit names: block lengths, round trips, the seed rule, bad Base64, and the
// cipher text checked against the openssl and base64 programs.
#include "libstore/libinfo_crypt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libstore/libinfo.h"

namespace {

// The name key and the seed source are set for the whole process, so they are put back both before
// and after each test. A custom key left behind would change the cipher text of whatever test runs
// next.
class LibinfoCrypt : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        libinfoShutdown();
        libinfoSetNameKey(nullptr);
        libinfoSetSeedSource(nullptr);
    }
};

// Gives two lower-case digits per byte, the form the openssl command line takes for keys and
// vectors. The third element of the buffer holds the terminator.
std::string hex(const unsigned char* bytes, int n)
{
    std::string s;
    char two[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        s += two;
    }
    return s;
}

// Collects the standard output of a shell command up to its end. The exit status is not looked at;
// a command that cannot be started gives an empty string, which then fails the caller's
// comparison.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

TEST_F(LibinfoCrypt, BlockLengthsAndRoundTrips)
{
    struct Case {
        std::string name;
        size_t textLength;
    };
    // The name is padded with zero bytes to the next multiple of 16, with at least one zero, and
    // Base64 turns each started group of 3 bytes into 4 characters. So 15 characters fill one
    // block, 16 bytes or 24 characters of text, while 16 characters need two blocks, 32 bytes or
    // 44. For 1100 the block length is 1104, which gives 1472.
    const Case cases[] = {
        {"", 24},
        {"a", 24},
        {std::string(15, 'x'), 24},
        {std::string(16, 'y'), 44},
        {std::string(31, 'z'), 44},
        {std::string(32, 'w'), 64},
        {std::string(1100, 'v'), 1472},
        {"\\esc id\\", 24},
        {"caf\xc3\xa9", 24},
    };
    for (const Case& c : cases) {
        int32_t seed = 0x120;
        char* text = libinfoEncryptName(c.name.c_str(), &seed);
        ASSERT_NE(text, nullptr);
        // A seed above 1 counts as already drawn and is used as it is.
        EXPECT_EQ(seed, 0x120);
        EXPECT_EQ(std::strlen(text), c.textLength) << c.name.size();
        char* back = libinfoDecryptName(text, seed);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back, c.name);
        // Another seed gives another text and no name back.
        int32_t other = 0x130;
        char* text2 = libinfoEncryptName(c.name.c_str(), &other);
        EXPECT_STRNE(text, text2);
        libinfoFree(text);
        libinfoFree(text2);
        libinfoFree(back);
    }
}

TEST_F(LibinfoCrypt, NewSeedsAreMultiplesOf16AboveOne)
{
    // Any start value up to 1 asks for a new seed, which is handed back through the pointer.
    for (int32_t start : {-5, 0, 1}) {
        int32_t seed = start;
        libinfoFree(libinfoEncryptName("u", &seed));
        EXPECT_GT(seed, 1);
        EXPECT_EQ(seed & 0xf, 0);
        EXPECT_EQ(static_cast<uint32_t>(seed) & 0x80000000u, 0u);
    }
    // A draw of zero and a failing source are both drawn again.
    static int calls;
    // The counter is static because a lambda that captures nothing is what converts to a plain
    // function pointer. It has to be reset since it outlives a single run of the test.
    calls = 0;
    libinfoSetSeedSource([](unsigned char* bytes, int count) {
        ++calls;
        // Call 2 draws 0x8000000f, which the mask turns into 0.
        const unsigned char zero[4] = {0x0f, 0, 0, 0x80};
        if (calls == 3)
            std::memset(bytes, 0xff, static_cast<size_t>(count));
        else
            std::memcpy(bytes, zero, 4);
        // Call 1 reports failure with 0, call 2 succeeds but masks to zero, and call 3 delivers
        // 0xffffffff. The mask clears the sign bit and the low four bits, which leaves 0x7ffffff0.
        return calls == 1 ? 0 : 1;
    });
    testing::internal::CaptureStderr();
    int32_t seed = 1;
    libinfoFree(libinfoEncryptName("u", &seed));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(seed, 0x7ffffff0);
    EXPECT_NE(err.find("unable to generate random value for encryption: "), std::string::npos);
}

TEST_F(LibinfoCrypt, TextThatIsNoBase64GivesNoName)
{
    // Two of these have a length that is no multiple of 4; the other two have a fitting length but
    // characters outside the alphabet.
    for (const char* bad : {"abc", "!!!!", "AAAAA", "****************"})
        EXPECT_EQ(libinfoDecryptName(bad, 0x40), nullptr) << bad;
    // Null means that the text was not Base64, while an empty string means that it decoded but
    // held no name. Callers have to tell the two apart.
    char* empty = libinfoDecryptName("", 0x40);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    libinfoFree(empty);
    // Fewer than 16 decoded bytes decrypt to nothing.
    char* shortName = libinfoDecryptName("AAAA", 0x40);
    ASSERT_NE(shortName, nullptr);
    EXPECT_STREQ(shortName, "");
    libinfoFree(shortName);
}

TEST_F(LibinfoCrypt, MatchesTheOpensslProgram)
{
    if (std::system("openssl version >/dev/null 2>&1") != 0 ||
        std::system("base64 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl or base64 missing";
    char dir[] = "/tmp/libinfo_crypt.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (bool customKey : {false, true}) {
        libinfoSetNameKey(customKey ? key : nullptr);
        // The lengths lie on both sides of a block boundary: 15 characters still fit one block, 16
        // need a second one.
        for (const std::string& name :
             {std::string(), std::string("top"), std::string(15, 'a'), std::string(16, 'b'),
              std::string("\\x y\\ with 40 characters in it......")}) {
            int32_t seed = 0x3a5c70;
            char* text = libinfoEncryptName(name.c_str(), &seed);
            ASSERT_NE(text, nullptr);
            unsigned char iv[16];
            libinfoMakeIv(iv, seed);
            std::string plainFile = std::string(dir) + "/plain";
            FILE* f = std::fopen(plainFile.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::string block = name;
            // This repeats the library's padding, for example 3 characters to 16 bytes and 16 to
            // 32. The file is therefore already a whole number of blocks, and openssl is told with
            // -nopad to add nothing.
            block.resize((name.size() + 16) / 16 * 16, '\0');
            std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
            // The key is asked from the library, so the same command serves the built-in key and
            // the custom one. With -w0 the program adds no line breaks, and its output can be
            // compared directly.
            std::string expected = run("openssl enc -aes-128-cbc -nopad -K " + hex(libinfoNameKey(), 16) +
                                       " -iv " + hex(iv, 16) + " -in " + plainFile + " | base64 -w0");
            EXPECT_EQ(expected, text) << name;
            libinfoFree(text);
        }
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(LibinfoCrypt, VectorTakesEachSeedByteFourTimes)
{
    unsigned char iv[16];
    // The seed is taken lowest byte first, so 0x12345670 gives 70 56 34 12, and these four bytes
    // are repeated to fill the 16.
    libinfoMakeIv(iv, 0x12345670);
    const unsigned char expected[16] = {0x70, 0x56, 0x34, 0x12, 0x70, 0x56, 0x34, 0x12,
                                        0x70, 0x56, 0x34, 0x12, 0x70, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(iv, expected, 16), 0);
}

}  // namespace

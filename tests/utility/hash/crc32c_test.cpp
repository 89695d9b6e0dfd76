// CRC-32C: both routines against published values and a bit-at-a-time reference.
#include "utility/hash/crc32c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Independent reference: one bit at a time, no tables.
uint32_t bitwiseCrc(const unsigned char* p, size_t n, uint32_t reg)
{
    // The register goes in and comes out as it is, with no inversion at either end. Callers that
    // want the standard CRC pass 0xFFFFFFFF and invert the result; callers that want the string
    // form pass 0 and invert the result.
    for (size_t i = 0; i < n; ++i) {
        // The polynomial is in its reflected form, so the byte enters at the low end and the
        // register shifts right. With reg 0 and byte 0x80, seven steps just shift the bit down to
        // 1 and the eighth gives 0x82F63B78.
        reg ^= p[i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1u) ? (reg >> 1) ^ 0x82F63B78u : reg >> 1;
    }
    return reg;
}

// One implementation under test, held as function pointers so that the same checks can run over
// the table routines and the hardware routines.
struct Path {
    const char* name;
    // The last argument is the CRC of the bytes before, 0 at the start, so a result can be passed
    // back in to continue over the next piece.
    uint32_t (*buffer)(const void*, size_t, uint32_t);
    // Reads up to the NUL and stores the length through the pointer, which may be null.
    uint32_t (*string)(const char*, size_t*);
};

std::vector<Path> paths()
{
    std::vector<Path> v{{"soft", crc32cBufferSoft, crc32cStringSoft}};
    // The hardware routines are added where the CPU reports SSE4.2, as their instructions would
    // fault elsewhere. On such a machine the tests cover the table routines alone.
    if (cpuHasSse42())
        v.push_back({"hard", crc32cBufferHard, crc32cStringHard});
    return v;
}

class Crc32cTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The choice of routine is process-wide, and one test forces the table path. Without
        // lifting the force and then resetting, later tests would inherit it.
        crc32cForceSoft(false);
        crc32cReset();
    }
};

TEST_F(Crc32cTest, PublishedVectorsOnEveryPath)
{
    std::vector<unsigned char> zeros(32, 0), ones(32, 0xFF), up(32), down(32);
    for (int i = 0; i < 32; ++i) {
        up[i] = static_cast<unsigned char>(i);
        down[i] = static_cast<unsigned char>(31 - i);
    }
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        uint32_t want;
    } cases[] = {
        {"check value", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283u},
        {"32 zero bytes", zeros, 0x8A9136AAu},
        {"32 bytes 0xFF", ones, 0x62A8AB43u},
        {"0x00..0x1F", up, 0x46DD794Eu},
        {"0x1F..0x00", down, 0x113FDB5Cu},
    };
    for (const Path& path : paths())
        for (const auto& c : cases)
            EXPECT_EQ(path.buffer(c.bytes.data(), c.bytes.size(), 0), c.want) << path.name << ": " << c.what;
}

TEST_F(Crc32cTest, StringFormStartsTheRegisterAtZero)
{
    // With the register at 0 and a final inversion, empty text gives ~0, which is 0xFFFFFFFF; the
    // standard form would give 0.
    const struct {
        const char* text;
        uint32_t want;
        size_t length;
    } cases[] = {
        {"", 0xFFFFFFFFu, 0},
        {"123456789", 0xA71C05DFu, 9},
    };
    for (const Path& path : paths())
        for (const auto& c : cases) {
            // A value that fits neither text, so a routine that leaves the length unwritten is
            // caught even for the empty string.
            size_t len = 99;
            EXPECT_EQ(path.string(c.text, &len), c.want) << path.name << " \"" << c.text << "\"";
            EXPECT_EQ(len, c.length) << path.name;
            EXPECT_EQ(path.string(c.text, nullptr), c.want) << path.name;
            // The buffer form inverts the CRC it is given before use, so passing 0xFFFFFFFF starts
            // its register at 0 and must match the string form.
            EXPECT_EQ(crc32cBuffer(c.text, std::strlen(c.text), 0xFFFFFFFFu), c.want);
        }
}

// Every alignment 0-15 and every length 0-70, on both paths, buffer and string form,
// whole and split in two calls.
TEST_F(Crc32cTest, AlignmentsAndLengthsAgreeWithReference)
{
    std::mt19937 rng(12345);
    // The furthest byte written is the NUL at offset 15 + 70 = 85, inside the 88 bytes.
    alignas(16) unsigned char store[16 + 71 + 1];
    for (const Path& path : paths())
        for (size_t off = 0; off < 16; ++off)
            for (size_t len = 0; len <= 70; ++len) {
                unsigned char* p = store + off;
                // Values run from 1 to 255, since a zero byte inside the data would end the string
                // form early.
                for (size_t i = 0; i < len; ++i)
                    p[i] = static_cast<unsigned char>(1 + rng() % 255);
                p[len] = 0;
                uint32_t want = ~bitwiseCrc(p, len, 0xFFFFFFFFu);
                ASSERT_EQ(path.buffer(p, len, 0), want) << path.name << " off " << off << " len " << len;
                // Lengths 0 to 2 give an empty first piece; 70 gives pieces of 23 and 47, the
                // second starting at another alignment.
                size_t cut = len / 3;
                ASSERT_EQ(path.buffer(p + cut, len - cut, path.buffer(p, cut, 0)), want)
                    << path.name << " split, off " << off << " len " << len;
                size_t got = 0;
                ASSERT_EQ(path.string(reinterpret_cast<const char*>(p), &got), ~bitwiseCrc(p, len, 0))
                    << path.name << " string, off " << off << " len " << len;
                ASSERT_EQ(got, len);
            }
}

// The string routine must stop at the NUL even when bytes follow it in the same word.
TEST_F(Crc32cTest, StringStopsAtTheNul)
{
    alignas(16) char buf[32];
    std::memset(buf, 'q', sizeof buf);
    buf[5] = '\0';
    for (const Path& path : paths()) {
        size_t len = 0;
        EXPECT_EQ(path.string(buf, &len), crc32cStringSoft("qqqqq", nullptr)) << path.name;
        EXPECT_EQ(len, 5u);
    }
}

TEST_F(Crc32cTest, ForcedTablePathGivesTheSameHooksResult)
{
    const char* text = "work.top(rtl)";
    // Resetting first lets the hooks choose their routine anew, so the values kept here come from
    // the unforced choice.
    crc32cReset();
    uint32_t chosen = crc32cString(text, nullptr);
    uint32_t chosenBuf = crc32cBuffer(text, 13, 0);
    crc32cForceSoft(true);
    crc32cReset();
    EXPECT_EQ(crc32cString(text, nullptr), chosen);
    EXPECT_EQ(crc32cBuffer(text, 13, 0), chosenBuf);
    EXPECT_EQ(chosenBuf, ~bitwiseCrc(reinterpret_cast<const unsigned char*>(text), 13, ~0u));
}

// Random buffers against crcmod (Debian python3-crcmod): the standard CRC-32C for the
// buffer form, and the same polynomial with the register started at 0 (initCrc
// 0xFFFFFFFF in crcmod's terms) for the string form.
TEST_F(Crc32cTest, RandomBuffersAgainstCrcmod)
{
    std::mt19937 rng(99);
    std::string dir = testing::TempDir();
    std::vector<std::vector<unsigned char>> bufs;
    for (size_t len : {1, 7, 8, 9, 63, 64, 65, 200, 1000, 4099}) {
        std::vector<unsigned char> b(len);
        for (auto& c : b)
            c = static_cast<unsigned char>(1 + rng() % 255);  // no NUL: string form too
        bufs.push_back(b);
    }
    std::string script = dir + "crc_ref.py";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "import sys, crcmod\n"
        "std = crcmod.mkCrcFun(0x11EDC6F41, initCrc=0, rev=True, xorOut=0xFFFFFFFF)\n"
        "zero = crcmod.mkCrcFun(0x11EDC6F41, initCrc=0xFFFFFFFF, rev=True, xorOut=0xFFFFFFFF)\n"
        "for line in sys.stdin:\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    print('%08x %08x' % (std(b), zero(b)))\n",
        f);
    std::fclose(f);
    std::string input = dir + "crc_ref.txt";
    f = std::fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const auto& b : bufs) {
        for (unsigned char c : b)
            std::fprintf(f, "%02x", c);
        std::fputc('\n', f);
    }
    std::fclose(f);
    FILE* p = popen(("/usr/bin/python3 '" + script + "' < '" + input + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64];
    size_t i = 0;
    // The script prints a line for each input line, so line i answers buffer i.
    while (std::fgets(line, sizeof line, p) && i < bufs.size()) {
        unsigned stdWant = 0, zeroWant = 0;
        ASSERT_EQ(std::sscanf(line, "%x %x", &stdWant, &zeroWant), 2) << line;
        std::string text(bufs[i].begin(), bufs[i].end());
        for (const Path& path : paths()) {
            EXPECT_EQ(path.buffer(bufs[i].data(), bufs[i].size(), 0), stdWant) << path.name << " #" << i;
            EXPECT_EQ(path.string(text.c_str(), nullptr), zeroWant) << path.name << " #" << i;
        }
        ++i;
    }
    // If Python or crcmod fails to start, the loop above may compare nothing; the exit status and
    // the count below turn that into a failure.
    ASSERT_EQ(pclose(p), 0) << "python3-crcmod missing? (scripts/setup.sh installs it)";
    EXPECT_EQ(i, bufs.size());
}

}  // namespace

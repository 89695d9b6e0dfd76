// Block coder and decoder: documented stream bytes, round trips, corrupt streams, the
// creation checks and the work-buffer pool.
#include "zvx/format/zvx_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct CompressorDeleter {
    void operator()(ZvxCompressor* c) const { zvxCompressorDestroy(c); }
};
struct DecompressorDeleter {
    void operator()(ZvxDecompressor* c) const { zvxDecompressDestroy(c); }
};
using CompressorPtr = std::unique_ptr<ZvxCompressor, CompressorDeleter>;
using DecompressorPtr = std::unique_ptr<ZvxDecompressor, DecompressorDeleter>;

CompressorPtr writerCompressor()
{
    return CompressorPtr(
        zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH));
}

DecompressorPtr decompressor()
{
    return DecompressorPtr(zvxDecompressCreate(ZVX_COMPRESS_VERSION, nullptr, 0));
}

Bytes compress(ZvxCompressor* c, const Bytes& in)
{
    Bytes out(zvxCompressWorkSize(c), 0xEE);
    size_t n = zvxBlockCompress(c, out.data(), in.data(), in.size());
    out.resize(n);
    return out;
}

Bytes compress(const Bytes& in)
{
    auto c = writerCompressor();
    return compress(c.get(), in);
}

// Decodes into a buffer of exactly `cap` bytes; empty optional-like result on corruption.
int64_t decompress(const Bytes& in, size_t cap, Bytes* out)
{
    auto d = decompressor();
    // Heap buffers of the exact sizes, so that the sanitizer sees any step outside them.
    auto src = std::make_unique<unsigned char[]>(in.size() ? in.size() : 1);
    if (!in.empty())
        std::memcpy(src.get(), in.data(), in.size());
    auto dst = std::make_unique<unsigned char[]>(cap ? cap : 1);
    int64_t n = zvxBlockDecompress(d.get(), src.get(), in.size(), dst.get(), cap);
    if (out && n >= 0)
        out->assign(dst.get(), dst.get() + n);
    return n;
}

// Builds streams by the documented layout: control bits LSB first, a new control byte
// reserved where its first bit is needed. Extension bits are given as raw bit lists so
// that expectations do not come from the coder's own arithmetic.
class StreamBuilder {
public:
    StreamBuilder() { bytes_.push_back(0); }

    StreamBuilder& bit(int b)
    {
        if (nbits_ == 8) {
            ctrl_ = bytes_.size();
            bytes_.push_back(0);
            nbits_ = 0;
        }
        bytes_[ctrl_] |= static_cast<unsigned char>((b & 1) << nbits_);
        ++nbits_;
        return *this;
    }
    StreamBuilder& literal(unsigned char c)
    {
        bit(0);
        bytes_.push_back(c);
        return *this;
    }
    StreamBuilder& match(unsigned char b0, unsigned char b1, const std::vector<int>& distBits,
                         const std::vector<int>& lenBits)
    {
        bit(1);
        bytes_.push_back(b0);
        bytes_.push_back(b1);
        for (int b : distBits)
            bit(1).bit(b);
        bit(0);
        for (int b : lenBits)
            bit(1).bit(b);
        bit(0);
        return *this;
    }
    // End marker and the counted trailing byte (0).
    Bytes end()
    {
        match(0x80, 0x00, std::vector<int>(19, 0), {});
        Bytes out = bytes_;
        out.push_back(0);
        return out;
    }
    Bytes raw() const { return bytes_; }

private:
    Bytes bytes_;
    size_t ctrl_ = 0;
    int nbits_ = 0;
};

Bytes repeat(unsigned char c, size_t n)
{
    return Bytes(n, c);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

std::vector<int> bitsOf(uint32_t v, int count)
{
    std::vector<int> bits;
    for (int j = count - 1; j >= 0; --j)
        bits.push_back((v >> j) & 1);
    return bits;
}

// Waveform-like record stream: time deltas, small archive numbers and values of
// counters, clocks and buses, the kind of bytes a writer's channel buffer holds.
Bytes waveformLike(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t counter = 0;
    uint32_t time = 0;
    while (out.size() < n) {
        time += 5 + rng() % 3;
        out.push_back(85);
        out.push_back(static_cast<unsigned char>(time >> 8));
        out.push_back(static_cast<unsigned char>(time));
        for (int s = 0; s < 6; ++s) {
            uint32_t an = 1 + (rng() % 40);
            out.push_back(static_cast<unsigned char>(an));
            switch (an % 4) {
            case 0: out.push_back((time / 5) & 1 ? 0xd9 : 0xd8); break;
            case 1: ++counter;
                out.push_back(static_cast<unsigned char>(counter >> 8));
                out.push_back(static_cast<unsigned char>(counter));
                break;
            case 2: out.push_back(static_cast<unsigned char>(rng() % 4)); break;
            default:
                for (int k = 0; k < 4; ++k)
                    out.push_back(static_cast<unsigned char>(rng() % 3 == 0 ? rng() : 0));
            }
        }
    }
    out.resize(n);
    return out;
}

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& c : out)
        c = static_cast<unsigned char>(rng());
    return out;
}

int bitLengthByLoop(uint64_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The coder written as plainly as the format describes it (table cleared, every slot
// compared byte by byte), for comparing the optimized coder's bytes against.
Bytes referenceCompress(const Bytes& in, uint32_t slots, uint32_t b)
{
    const size_t n = in.size();
    const uint32_t depth = 1u << b;
    const uint32_t mask = (slots - 1) >> b;
    std::vector<int64_t> table(slots, -1);
    StreamBuilder s;
    uint32_t r = 0;
    size_t i = 0;
    while (i + 3 <= n) {
        uint32_t h = ((((uint32_t{in[i]} << 4) ^ in[i + 1]) << 4) ^ in[i + 2]) * 40543u;
        uint32_t bucket = (h >> 4) & mask;
        size_t bestLen = 0, bestPos = 0;
        for (uint32_t k = 0; k < depth; ++k) {
            int64_t p = table[(size_t{bucket} << b) + k];
            if (p < 0)
                continue;
            size_t len = 0;
            while (i + len < n && in[static_cast<size_t>(p) + len] == in[i + len])
                ++len;
            if (len >= 3 && len > bestLen) {
                bestLen = len;
                bestPos = static_cast<size_t>(p);
            }
        }
        table[(size_t{bucket} << b) + r] = static_cast<int64_t>(i);
        r = (r + 1) & (depth - 1);
        if (bestLen) {
            uint32_t m = static_cast<uint32_t>(i - bestPos - 1);
            uint32_t t = static_cast<uint32_t>(bestLen - 3);
            int o = std::max(0, bitLengthByLoop(m) - 13);
            int u = std::max(0, bitLengthByLoop(t) - 3);
            s.match(static_cast<unsigned char>((((m >> o) >> 8) << 3) | (t >> u)),
                    static_cast<unsigned char>(m >> o), bitsOf(m, o), bitsOf(t, u));
            i += bestLen;
        } else {
            s.literal(in[i++]);
        }
    }
    for (; i < n; ++i)
        s.literal(in[i]);
    return s.end();
}

class ZvxCompressTest : public ::testing::Test {
protected:
    void SetUp() override { zvxCompressBuffersReset(); }
    void TearDown() override { zvxCompressBuffersReset(); }
};

// --- Documented streams -------------------------------------------------------------

struct StreamCase {
    const char* name;
    Bytes input;
    Bytes expected;  // the whole compressed block, counted trailing byte included
};

TEST_F(ZvxCompressTest, CompressesDocumentedStreams)
{
    const StreamCase cases[] = {
        {"empty input is the end marker alone", {},
         {0xAB, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0x2A, 0x00, 0x00}},
        {"three different bytes are three literals", text("abc"),
         {0x58, 'a', 'b', 'c', 0x80, 0x00, 0x55, 0x55, 0x55, 0x55, 0x01, 0x00}},
        {"1000 zeros: literal and a 999-byte match at distance 0", repeat(0, 1000),
         {0xFA, 0x00, 0x07, 0x00, 0xBA, 0xAC, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00}},
        {"one byte", {0x42}, StreamBuilder().literal(0x42).end()},
        {"two equal bytes stay literals", {7, 7}, StreamBuilder().literal(7).literal(7).end()},
        {"length 10 has no length extension", repeat(0, 11),
         StreamBuilder().literal(0).match(0x07, 0x00, {}, {}).end()},
        {"length 11 needs one length extension pair", repeat(0, 12),
         StreamBuilder().literal(0).match(0x04, 0x00, {}, {0}).end()},
        {"distance 8191 fits b0 and b1",
         concat({text("XYZ"), repeat('a', 8192 - 3), text("XYZ")}),
         StreamBuilder().literal('X').literal('Y').literal('Z').literal('a')
             .match(0x07, 0x00, {}, bitsOf(8185, 10))
             .match(0xF8, 0xFF, {}, {})
             .end()},
        {"distance 8192 needs one distance extension pair",
         concat({text("XYZ"), repeat('a', 8193 - 3), text("XYZ")}),
         StreamBuilder().literal('X').literal('Y').literal('Z').literal('a')
             .match(0x07, 0x00, {}, bitsOf(8186, 10))
             .match(0x80, 0x00, {0}, {})
             .end()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress(c.input), c.expected);
        Bytes back;
        ASSERT_EQ(decompress(c.expected, c.input.size(), &back),
                  static_cast<int64_t>(c.input.size()));
        EXPECT_EQ(back, c.input);
    }
}

TEST_F(ZvxCompressTest, BuilderAgreesWithHandBytes)
{
    // The builder used above reproduces the hand-computed bytes of the documented cases.
    EXPECT_EQ(StreamBuilder().end(), (Bytes{0xAB, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0x2A, 0x00, 0x00}));
    EXPECT_EQ(StreamBuilder().literal(0).match(0x07, 0x00, {}, bitsOf(996 & 127, 7)).end(),
              (Bytes{0xFA, 0x00, 0x07, 0x00, 0xBA, 0xAC, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0xAA,
                     0x00, 0x00}));
}

TEST_F(ZvxCompressTest, MatchSearchRules)
{
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        // "abc" at 0 and at 4 share a bucket; at 9 the later slot is longer ("abcYZ").
        {"a strictly longer later candidate wins",
         text("abcXabcYZabcYZ"),
         StreamBuilder().literal('a').literal('b').literal('c').literal('X')
             .match(0x00, 0x03, {}, {})  // "abc" at 4: distance 3, length 3
             .literal('Y').literal('Z')
             .match(0x02, 0x04, {}, {})  // "abcYZ" at 9 from 4: distance 4, length 5
             .end()},
        // At 8 both candidates give 3 bytes: the first slot (position 0) keeps it.
        {"an equally long later candidate does not win",
         text("abcXabcYabcZ"),
         StreamBuilder().literal('a').literal('b').literal('c').literal('X')
             .match(0x00, 0x03, {}, {})
             .literal('Y')
             .match(0x00, 0x07, {}, {})
             .literal('Z')
             .end()},
        {"overlapping match repeats a short pattern",
         text("abababababab"),
         StreamBuilder().literal('a').literal('b').match(0x00 | 7, 0x01, {}, {}).end()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes back;
        ASSERT_EQ(decompress(c.expected, c.input.size(), &back),
                  static_cast<int64_t>(c.input.size()));
        ASSERT_EQ(back, c.input) << "the expected stream itself is wrong";
        EXPECT_EQ(compress(c.input), c.expected);
    }
}

TEST_F(ZvxCompressTest, InputOverTheMaximumGivesZero)
{
    auto c = CompressorPtr(zvxCompressorCreate(100, 64, 2));
    ASSERT_TRUE(c);
    Bytes out(zvxCompressWorkSize(c.get()));
    Bytes in(101, 'x');
    EXPECT_EQ(zvxBlockCompress(c.get(), out.data(), in.data(), 101), 0u);
    EXPECT_GT(zvxBlockCompress(c.get(), out.data(), in.data(), 100), 0u);
    EXPECT_EQ(zvxBlockCompress(nullptr, out.data(), in.data(), 10), 0u);

    auto w = writerCompressor();
    Bytes big(ZVX_COMPRESS_MAX_SIZE + 1, 0);
    Bytes wout(zvxCompressWorkSize(w.get()));
    EXPECT_EQ(zvxBlockCompress(w.get(), wout.data(), big.data(), big.size()), 0u);
}

// --- Round trips ----------------------------------------------------------------------

TEST_F(ZvxCompressTest, RoundTripsKindsAndSizes)
{
    const size_t sizes[] = {0, 1, 2, 3, 4, 7, 8, 9, 100, 4096, 65536, 100000,
                            ZVX_COMPRESS_MAX_SIZE - 1, ZVX_COMPRESS_MAX_SIZE};
    auto c = writerCompressor();
    for (size_t n : sizes) {
        const std::pair<const char*, Bytes> inputs[] = {
            {"random", randomBytes(n, static_cast<uint32_t>(n))},
            {"zeros", repeat(0, n)},
            {"waveform", waveformLike(n, 7)},
            {"short period", [&] { Bytes b(n); for (size_t k = 0; k < n; ++k) b[k] = "0123456"[k % 7]; return b; }()},
            {"random 4-byte alphabet",
             [&] { Bytes b = randomBytes(n, 3); for (auto& x : b) x &= 3; return b; }()},
        };
        for (const auto& [kind, in] : inputs) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            Bytes z = compress(c.get(), in);
            ASSERT_GT(z.size(), 0u);
            ASSERT_LE(z.size(), zvxCompressWorkSize(c.get()));
            EXPECT_EQ(z.back(), 0) << "counted trailing byte";
            Bytes back;
            ASSERT_EQ(decompress(z, n, &back), static_cast<int64_t>(n));
            EXPECT_EQ(back, in);
            // The stream is complete without its counted trailing byte.
            Bytes shorter(z.begin(), z.end() - 1);
            EXPECT_EQ(decompress(shorter, n, nullptr), static_cast<int64_t>(n));
        }
    }
}

TEST_F(ZvxCompressTest, SameBytesAsThePlainSearch)
{
    struct Params {
        uint32_t slots, exp;
    };
    const Params params[] = {{8192, 3}, {64, 3}, {8, 3}, {1024, 0}, {256, 2}, {512, 4}, {16, 4}};
    const size_t sizes[] = {0, 3, 4, 5, 200, 5000, 70000};
    for (const auto& prm : params) {
        auto c = CompressorPtr(zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, prm.slots, prm.exp));
        ASSERT_TRUE(c);
        for (size_t n : sizes) {
            const std::pair<const char*, Bytes> inputs[] = {
                {"waveform", waveformLike(n, static_cast<uint32_t>(n))},
                {"random 4-byte alphabet",
                 [&] { Bytes b = randomBytes(n, 3); for (auto& x : b) x &= 3; return b; }()},
                {"random 2-byte alphabet",
                 [&] { Bytes b = randomBytes(n, 4); for (auto& x : b) x = 'a' + (x & 1); return b; }()},
                {"random", randomBytes(n, 5)},
                {"zeros", repeat(0, n)},
            };
            for (const auto& [kind, in] : inputs) {
                SCOPED_TRACE(testing::Message() << kind << " n=" << n << " slots=" << prm.slots
                                                << " exp=" << prm.exp);
                ASSERT_EQ(compress(c.get(), in), referenceCompress(in, prm.slots, prm.exp));
            }
        }
    }
}

TEST_F(ZvxCompressTest, SameInputSameBytesWhateverCameBefore)
{
    Bytes a = waveformLike(50000, 1);
    Bytes b = waveformLike(30000, 2);
    auto fresh = writerCompressor();
    Bytes expected = compress(fresh.get(), b);

    auto used = writerCompressor();
    compress(used.get(), a);
    compress(used.get(), randomBytes(ZVX_COMPRESS_MAX_SIZE, 9));
    EXPECT_EQ(compress(used.get(), b), expected);
    EXPECT_EQ(compress(used.get(), b), expected);
}

TEST_F(ZvxCompressTest, WaveformDataCompresses)
{
    Bytes in = waveformLike(ZVX_COMPRESS_MAX_SIZE, 11);
    Bytes z = compress(in);
    EXPECT_LT(z.size(), in.size());
}

TEST_F(ZvxCompressTest, WorstCaseStaysInsideTheWorkBuffer)
{
    // Random input is all literals plus the end marker: for small maxima that is more
    // than max + max / 4, so the work size must come from the worst case instead.
    for (uint32_t max : {1u, 2u, 3u, 16u, 40u, 100u, 1000u}) {
        SCOPED_TRACE(max);
        auto c = CompressorPtr(zvxCompressorCreate(max, 8, 0));
        ASSERT_TRUE(c);
        size_t work = zvxCompressWorkSize(c.get());
        EXPECT_GE(work, size_t{max} + max / 4);
        Bytes in = randomBytes(max, max);
        auto out = std::make_unique<unsigned char[]>(work);
        size_t n = zvxBlockCompress(c.get(), out.get(), in.data(), in.size());
        EXPECT_LE(n, work);
    }
    auto w = writerCompressor();
    EXPECT_EQ(zvxCompressWorkSize(w.get()), 262024u + 262024u / 4);
}

// --- Corrupt streams ------------------------------------------------------------------

TEST_F(ZvxCompressTest, CorruptStreamsFailCleanly)
{
    struct Case {
        const char* name;
        Bytes stream;
        size_t cap;
    };
    Bytes zeros = compress(repeat(0, 1000));
    Bytes abc = compress(text("abc"));
    const Case cases[] = {
        {"no bytes at all", {}, 100},
        {"control byte without its literal", {0x00}, 100},
        {"match without b1", {0x01, 0x00}, 100},
        {"match before the start of the output", StreamBuilder().match(0, 0, {}, {}).end(), 100},
        {"distance one past what was produced",
         StreamBuilder().literal('a').match(0, 1, {}, {}).end(), 100},
        {"match past the output capacity", zeros, 999},
        {"literal past the output capacity", abc, 2},
        {"nothing fits an empty output", abc, 0},
        {"20 distance extension bits",
         StreamBuilder().match(0x80, 0, std::vector<int>(20, 0), {}).end(), 100},
        {"30 length extension bits",
         StreamBuilder().literal('a').match(0, 0, {}, std::vector<int>(30, 0)).end(),
         size_t{1} << 20},
        {"19 distance bits without bit 31 reach far before the start",
         StreamBuilder().literal('a').match(0x00, 0x01, std::vector<int>(19, 1), {}).end(), 100},
        {"huge length", StreamBuilder().literal('a').match(0x07, 0, {}, std::vector<int>(29, 1)).end(), 1000},
        {"stream ends inside extension bits", Bytes{0xFF, 0x80, 0x00}, 100},
        {"no end marker", StreamBuilder().literal('a').literal('b').raw(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decompress(c.stream, c.cap, nullptr), ZVX_BLOCK_CORRUPT);
    }
    EXPECT_EQ(decompress(zeros, 1000, nullptr), 1000);
}

TEST_F(ZvxCompressTest, EveryTruncationFails)
{
    Bytes in = waveformLike(3000, 4);
    Bytes z = compress(in);
    // The last byte is the unread counted byte: only the streams shorter than the
    // written bytes are incomplete.
    for (size_t len = 0; len + 1 < z.size(); ++len) {
        Bytes cut(z.begin(), z.begin() + static_cast<long>(len));
        ASSERT_EQ(decompress(cut, in.size(), nullptr), ZVX_BLOCK_CORRUPT) << len;
    }
}

TEST_F(ZvxCompressTest, MutatedStreamsNeverLeaveTheirBuffers)
{
    // Run under the sanitizer build this proves the bounds; the results only need to be
    // a byte count within the capacity or the corrupt result.
    std::mt19937 rng(12345);
    Bytes in = waveformLike(8000, 5);
    Bytes z = compress(in);
    for (int round = 0; round < 3000; ++round) {
        Bytes m = z;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e)
            m[rng() % m.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
        if (round % 5 == 0)
            m.resize(rng() % m.size());
        size_t cap = round % 3 == 0 ? in.size() : rng() % (in.size() * 2);
        int64_t r = decompress(m, cap, nullptr);
        ASSERT_TRUE(r == ZVX_BLOCK_CORRUPT || (r >= 0 && static_cast<size_t>(r) <= cap));
    }
    for (int round = 0; round < 2000; ++round) {
        Bytes noise = randomBytes(rng() % 200, static_cast<uint32_t>(round));
        int64_t r = decompress(noise, 500, nullptr);
        ASSERT_TRUE(r == ZVX_BLOCK_CORRUPT || (r >= 0 && r <= 500));
    }
}

TEST_F(ZvxCompressTest, DecoderRefusesMissingBuffers)
{
    auto d = decompressor();
    unsigned char buf[4] = {};
    EXPECT_EQ(zvxBlockDecompress(nullptr, buf, 4, buf, 4), ZVX_BLOCK_CORRUPT);
    EXPECT_EQ(zvxBlockDecompress(d.get(), nullptr, 4, buf, 4), ZVX_BLOCK_CORRUPT);
    EXPECT_EQ(zvxBlockDecompress(d.get(), buf, 4, nullptr, 4), ZVX_BLOCK_CORRUPT);
}

// --- Records --------------------------------------------------------------------------

TEST_F(ZvxCompressTest, CreationChecks)
{
    struct Case {
        uint32_t max, slots, exp;
        bool ok;
    };
    const Case cases[] = {
        {262024, 8192, 3, true},   {1, 1, 0, true},          {262024, 0, 3, false},
        {262024, 8191, 3, false},  {262024, 6144, 3, false}, {262024, 8192, 31, false},
        {262024, 4, 3, false},     {262024, 8, 3, true},     {0, 8192, 3, false},
        {100, 1024, 10, true},     {100, 1024, 11, false},   {100, 0x80000000u, 31, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max << " " << c.slots << " " << c.exp);
        CompressorPtr p(zvxCompressorCreate(c.max, c.slots, c.exp));
        EXPECT_EQ(p != nullptr, c.ok);
    }
    CompressorPtr alias(zvxCompressCreate(262024, 8192, 3));
    EXPECT_TRUE(alias);
    zvxCompressorDestroy(nullptr);
}

TEST_F(ZvxCompressTest, DescriptionBytesInFileOrder)
{
    auto c = writerCompressor();
    const unsigned char* d = zvxCompressorDescription(c.get());
    ASSERT_NE(d, nullptr);
    Bytes got(d, d + ZVX_COMPRESS_DESCRIPTION_SIZE);
    EXPECT_EQ(got, (Bytes{1, 3, 0x00, 0x03, 0xFF, 0x88, 0x00, 0x00, 0x20, 0x00,
                          0x00, 0x00, 0x00, 0x03}));
    EXPECT_EQ(zvxCompressorDescription(nullptr), nullptr);
}

TEST_F(ZvxCompressTest, DecompressCreateChecksTheVersion)
{
    const uint32_t params[] = {262024, 8192, 3};
    struct Case {
        int version;
        const char* message;
    };
    const Case cases[] = {
        {1, ""},
        {0, "ZVX Error: Unknown compression version: 0\n"},
        {2, "ZVX Error: Unknown compression version: 2\n"},
        {255, "ZVX Error: Unknown compression version: 255\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        testing::internal::CaptureStderr();
        DecompressorPtr d(zvxDecompressCreate(c.version, params, 3));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(d != nullptr, c.version == 1);
    }
}

TEST_F(ZvxCompressTest, BitLength)
{
    const std::pair<uint32_t, int> cases[] = {
        {0, 0},      {1, 1},       {2, 2},          {3, 2},        {7, 3},
        {8, 4},      {8191, 13},   {8192, 14},      {0xFFFF, 16},  {0x10000, 17},
        {0x80000000u, 32},         {0xFFFFFFFFu, 32},
    };
    for (const auto& [v, bits] : cases)
        EXPECT_EQ(zvxBitLength(v), bits) << v;
}

// --- Work buffers ---------------------------------------------------------------------

TEST_F(ZvxCompressTest, WorkBuffersAreReusedAndSizedForTheirCompressor)
{
    auto small = CompressorPtr(zvxCompressorCreate(1000, 64, 2));
    auto writer = writerCompressor();
    EXPECT_EQ(zvxCompressBufferAcquire(nullptr), nullptr);

    unsigned char* a = zvxCompressBufferAcquire(small.get());
    unsigned char* b = zvxCompressBufferAcquire(small.get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[zvxCompressWorkSize(small.get()) - 1], 0) << "made zero-filled";
    zvxCompressBufferRelease(a);
    EXPECT_EQ(zvxCompressBufferAcquire(small.get()), a);

    // A free small buffer is not handed to the writer's compressor.
    zvxCompressBufferRelease(b);
    unsigned char* w = zvxCompressBufferAcquire(writer.get());
    EXPECT_NE(w, b);
    EXPECT_EQ(zvxCompressBufferCount(), 3u);
    // Writing the whole work size is in bounds (the sanitizer checks it).
    std::memset(w, 0x5A, zvxCompressWorkSize(writer.get()));
    // ...but a large free buffer serves the small compressor.
    zvxCompressBufferRelease(w);
    zvxCompressBufferRelease(a);
    zvxCompressBufferRelease(nullptr);
    zvxCompressBufferRelease(reinterpret_cast<unsigned char*>(&w));  // unknown: ignored
}

TEST_F(ZvxCompressTest, DestroyKeepsBuffersInUse)
{
    auto c = writerCompressor();
    unsigned char* held = zvxCompressBufferAcquire(c.get());
    unsigned char* spare = zvxCompressBufferAcquire(c.get());
    ASSERT_TRUE(held && spare);
    zvxCompressBufferRelease(spare);
    EXPECT_EQ(zvxCompressBufferCount(), 2u);

    zvxCompressorDestroy(c.release());
    EXPECT_EQ(zvxCompressBufferCount(), 1u);
    // The held buffer is still whole: another user may still be writing into it.
    std::memset(held, 1, ZVX_COMPRESS_MAX_SIZE + ZVX_COMPRESS_MAX_SIZE / 4);
    zvxCompressBufferRelease(held);
    zvxCompressBuffersReset();
    EXPECT_EQ(zvxCompressBufferCount(), 0u);
}

TEST_F(ZvxCompressTest, WriterStartUpLeavesTwoBuffers)
{
    auto c = writerCompressor();
    unsigned char* a = zvxCompressBufferAcquire(c.get());
    unsigned char* b = zvxCompressBufferAcquire(c.get());
    zvxCompressBufferRelease(a);
    zvxCompressBufferRelease(b);
    EXPECT_EQ(zvxCompressBufferCount(), 2u);
    // Compressing into a pooled buffer and keeping the result only when smaller.
    Bytes in = waveformLike(ZVX_COMPRESS_MAX_SIZE, 3);
    unsigned char* out = zvxCompressBufferAcquire(c.get());
    size_t n = zvxBlockCompress(c.get(), out, in.data(), in.size());
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, in.size());
    zvxCompressBufferRelease(out);
    EXPECT_EQ(zvxCompressBufferCount(), 2u);
}

}  // namespace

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
    return CompressorPtr(zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH));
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

Bytes compress(ZvxCompressor* c, const Bytes& in, ZvxCompressSearch search)
{
    Bytes out(zvxCompressWorkSize(c), 0xEE);
    size_t n = zvxBlockCompressWith(c, out.data(), in.data(), in.size(), search);
    out.resize(n);
    return out;
}

struct Search {
    const char* name;
    ZvxCompressSearch search;
};

// The match searches this processor runs, each of which must give the same bytes.
std::vector<Search> searches()
{
    std::vector<Search> all;
    for (Search s : {Search{"plain", ZVX_SEARCH_PLAIN}, Search{"wide", ZVX_SEARCH_WIDE}})
        if (zvxCompressSearchAvailable(s.search))
            all.push_back(s);
    return all;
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

Bytes repeat(unsigned char c, size_t n) { return Bytes(n, c); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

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
            case 1:
                ++counter;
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
        {"empty input is the end marker alone", {}, {0xAB, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0x2A, 0x00, 0x00}},
        {"three different bytes are three literals",
         text("abc"),
         {0x58, 'a', 'b', 'c', 0x80, 0x00, 0x55, 0x55, 0x55, 0x55, 0x01, 0x00}},
        {"1000 zeros: literal and a 999-byte match at distance 0",
         repeat(0, 1000),
         {0xFA, 0x00, 0x07, 0x00, 0xBA, 0xAC, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00}},
        {"one byte", {0x42}, StreamBuilder().literal(0x42).end()},
        {"two equal bytes stay literals", {7, 7}, StreamBuilder().literal(7).literal(7).end()},
        {"length 10 has no length extension", repeat(0, 11),
         StreamBuilder().literal(0).match(0x07, 0x00, {}, {}).end()},
        {"length 11 needs one length extension pair", repeat(0, 12),
         StreamBuilder().literal(0).match(0x04, 0x00, {}, {0}).end()},
        {"distance 8191 fits b0 and b1", concat({text("XYZ"), repeat('a', 8192 - 3), text("XYZ")}),
         StreamBuilder()
             .literal('X')
             .literal('Y')
             .literal('Z')
             .literal('a')
             .match(0x07, 0x00, {}, bitsOf(8185, 10))
             .match(0xF8, 0xFF, {}, {})
             .end()},
        {"distance 8192 needs one distance extension pair",
         concat({text("XYZ"), repeat('a', 8193 - 3), text("XYZ")}),
         StreamBuilder()
             .literal('X')
             .literal('Y')
             .literal('Z')
             .literal('a')
             .match(0x07, 0x00, {}, bitsOf(8186, 10))
             .match(0x80, 0x00, {0}, {})
             .end()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress(c.input), c.expected);
        Bytes back;
        ASSERT_EQ(decompress(c.expected, c.input.size(), &back), static_cast<int64_t>(c.input.size()));
        EXPECT_EQ(back, c.input);
    }
}

TEST_F(ZvxCompressTest, BuilderAgreesWithHandBytes)
{
    // The builder used above reproduces the hand-computed bytes of the documented cases.
    EXPECT_EQ(StreamBuilder().end(), (Bytes{0xAB, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0x2A, 0x00, 0x00}));
    EXPECT_EQ(StreamBuilder().literal(0).match(0x07, 0x00, {}, bitsOf(996 & 127, 7)).end(),
              (Bytes{0xFA, 0x00, 0x07, 0x00, 0xBA, 0xAC, 0x80, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00}));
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
        {"a strictly longer later candidate wins", text("abcXabcYZabcYZ"),
         StreamBuilder()
             .literal('a')
             .literal('b')
             .literal('c')
             .literal('X')
             .match(0x00, 0x03, {}, {})  // "abc" at 4: distance 3, length 3
             .literal('Y')
             .literal('Z')
             .match(0x02, 0x04, {}, {})  // "abcYZ" at 9 from 4: distance 4, length 5
             .end()},
        // At 8 both candidates give 3 bytes: the first slot (position 0) keeps it.
        {"an equally long later candidate does not win", text("abcXabcYabcZ"),
         StreamBuilder()
             .literal('a')
             .literal('b')
             .literal('c')
             .literal('X')
             .match(0x00, 0x03, {}, {})
             .literal('Y')
             .match(0x00, 0x07, {}, {})
             .literal('Z')
             .end()},
        {"overlapping match repeats a short pattern", text("abababababab"),
         StreamBuilder().literal('a').literal('b').match(0x00 | 7, 0x01, {}, {}).end()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes back;
        ASSERT_EQ(decompress(c.expected, c.input.size(), &back), static_cast<int64_t>(c.input.size()));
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
    const size_t sizes[] = {
        0, 1, 2, 3, 4, 7, 8, 9, 100, 4096, 65536, 100000, ZVX_COMPRESS_MAX_SIZE - 1, ZVX_COMPRESS_MAX_SIZE};
    auto c = writerCompressor();
    for (size_t n : sizes) {
        const std::pair<const char*, Bytes> inputs[] = {
            {"random", randomBytes(n, static_cast<uint32_t>(n))},
            {"zeros", repeat(0, n)},
            {"waveform", waveformLike(n, 7)},
            {"short period",
             [&] {
                 Bytes b(n);
                 for (size_t k = 0; k < n; ++k)
                     b[k] = "0123456"[k % 7];
                 return b;
             }()},
            {"random 4-byte alphabet",
             [&] {
                 Bytes b = randomBytes(n, 3);
                 for (auto& x : b)
                     x &= 3;
                 return b;
             }()},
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
                 [&] {
                     Bytes b = randomBytes(n, 3);
                     for (auto& x : b)
                         x &= 3;
                     return b;
                 }()},
                {"random 2-byte alphabet",
                 [&] {
                     Bytes b = randomBytes(n, 4);
                     for (auto& x : b)
                         x = 'a' + (x & 1);
                     return b;
                 }()},
                {"random", randomBytes(n, 5)},
                {"zeros", repeat(0, n)},
            };
            for (const auto& [kind, in] : inputs) {
                SCOPED_TRACE(testing::Message()
                             << kind << " n=" << n << " slots=" << prm.slots << " exp=" << prm.exp);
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
        {"distance one past what was produced", StreamBuilder().literal('a').match(0, 1, {}, {}).end(), 100},
        {"match past the output capacity", zeros, 999},
        {"literal past the output capacity", abc, 2},
        {"nothing fits an empty output", abc, 0},
        {"20 distance extension bits", StreamBuilder().match(0x80, 0, std::vector<int>(20, 0), {}).end(),
         100},
        {"30 length extension bits",
         StreamBuilder().literal('a').match(0, 0, {}, std::vector<int>(30, 0)).end(), size_t{1} << 20},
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
        {262024, 8192, 3, true},  {1, 1, 0, true},          {262024, 0, 3, false},
        {262024, 8191, 3, false}, {262024, 6144, 3, false}, {262024, 8192, 31, false},
        {262024, 4, 3, false},    {262024, 8, 3, true},     {0, 8192, 3, false},
        {100, 1024, 10, true},    {100, 1024, 11, false},   {100, 0x80000000u, 31, false},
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
    EXPECT_EQ(got, (Bytes{1, 3, 0x00, 0x03, 0xFF, 0x88, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x03}));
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
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 2},
        {7, 3},
        {8, 4},
        {8191, 13},
        {8192, 14},
        {0xFFFF, 16},
        {0x10000, 17},
        {0x80000000u, 32},
        {0xFFFFFFFFu, 32},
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

// --- Pinned output ----------------------------------------------------------------------
//
// The compressed bytes are part of the file format: whatever the coder does to go faster,
// every input must give the very bytes it gave before. The table below holds a 64-bit
// FNV-1a hash and the length of each compressed block, taken from the coder as first
// written; the inputs cover random bytes, runs, repeats at many distances (both sides of
// every extension boundary), text, value records, tiny inputs and the block size edges.

uint64_t fnv1a(const Bytes& b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : b) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Small deterministic generator for the pinned inputs (its sequence must never change).
struct PinRng {
    uint64_t s;
    explicit PinRng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

Bytes pinRandom(size_t n, uint64_t seed)
{
    PinRng r(seed);
    Bytes out(n);
    for (auto& c : out)
        c = static_cast<unsigned char>(r.next());
    return out;
}

// Runs of one byte, 1 to `maxRun` long, from a small alphabet.
Bytes pinRuns(size_t n, uint64_t seed, uint32_t maxRun)
{
    PinRng r(seed);
    Bytes out;
    while (out.size() < n) {
        unsigned char c = static_cast<unsigned char>("\0\1\xff 0a"[r.below(6)]);
        out.insert(out.end(), 1 + r.below(maxRun), c);
    }
    out.resize(n);
    return out;
}

// A random stretch of `period` bytes repeated, one byte in `every` changed.
Bytes pinPeriodic(size_t n, size_t period, uint64_t seed, uint32_t every)
{
    PinRng r(seed);
    Bytes unit = pinRandom(period, seed + 1);
    Bytes out(n);
    for (size_t k = 0; k < n; ++k) {
        out[k] = unit[k % period];
        if (every && r.below(every) == 0)
            out[k] = static_cast<unsigned char>(r.next());
    }
    return out;
}

// Literals and copies from earlier positions: distances up to `maxDist`, lengths 3 to
// `maxLen` (now and then much longer), so that every length and distance class occurs.
Bytes pinCopies(size_t n, uint64_t seed, uint32_t maxDist, uint32_t maxLen)
{
    PinRng r(seed);
    Bytes out;
    while (out.size() < n) {
        if (out.size() < 4 || r.below(3) == 0) {
            const uint32_t c = r.below(8) == 0 ? r.next() : 'a' + r.below(4);
            out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        size_t dist = 1 + r.below(std::min<uint32_t>(maxDist, static_cast<uint32_t>(out.size())));
        size_t len = 3 + r.below(maxLen - 2);
        if (r.below(50) == 0)
            len += r.below(5000);
        for (size_t k = 0; k < len; ++k)
            out.push_back(out[out.size() - dist]);
    }
    out.resize(n);
    return out;
}

// Words, numbers and line breaks.
Bytes pinText(size_t n, uint64_t seed)
{
    static const char* const words[] = {"the",   "clock",   "signal", "rises", "and",     "data",
                                        "bus",   "of",      "module", "top",   "counter", "reset",
                                        "value", "changes", "at",     "time",  "state",   "wire"};
    PinRng r(seed);
    std::string s;
    while (s.size() < n) {
        s += words[r.below(18)];
        uint32_t k = r.below(10);
        s += k == 0 ? "\n" : k == 1 ? ", " : " ";
        if (r.below(7) == 0)
            s += std::to_string(r.below(100000)) + " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Value-change text as a dump holds it: time lines, scalar and vector changes.
Bytes pinValueText(size_t n, uint64_t seed)
{
    PinRng r(seed);
    std::string s;
    uint64_t t = 0;
    while (s.size() < n) {
        t += 1 + r.below(20);
        s += "#" + std::to_string(t) + "\n";
        for (uint32_t c = r.below(6); c > 0; --c) {
            uint32_t id = r.below(300);
            std::string code(1, static_cast<char>('!' + id % 94));
            if (id >= 94)
                code += static_cast<char>('!' + id / 94);
            if (r.below(2)) {
                s += "01xz"[r.below(4) & (r.below(8) ? 1 : 3)];
                s += code + "\n";
            } else {
                s += "b";
                for (int b = static_cast<int>(r.below(32)); b >= 0; --b)
                    s += static_cast<char>('0' + r.below(2));
                s += " " + code + "\n";
            }
        }
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

struct PinCase {
    std::string name;
    Bytes input;
};

std::vector<PinCase> pinnedInputs()
{
    const size_t max = ZVX_COMPRESS_MAX_SIZE;
    std::vector<PinCase> cases;
    auto add = [&](std::string name, Bytes in) { cases.push_back({std::move(name), std::move(in)}); };
    // Random bytes of `n`, each mapped through `f`.
    auto mapped = [](size_t n, uint64_t seed, unsigned char (*f)(unsigned char)) {
        Bytes b = pinRandom(n, seed);
        for (auto& x : b)
            x = f(x);
        return b;
    };
    add("empty", {});
    add("one byte", {0x5A});
    add("two bytes", {0, 0});
    add("three equal", {9, 9, 9});
    add("four equal", {9, 9, 9, 9});
    add("five equal", Bytes(5, 9));
    for (size_t n : {6, 7, 8, 9, 15, 16, 17, 31, 32, 33})
        add("periodic 3 x" + std::to_string(n), pinPeriodic(n, 3, n, 0));
    add("random 100", pinRandom(100, 1));
    add("random 4096", pinRandom(4096, 2));
    add("random 65536", pinRandom(65536, 3));
    add("random max", pinRandom(max, 4));
    add("zeros 1000", Bytes(1000, 0));
    add("zeros max", Bytes(max, 0));
    add("zeros max-1", Bytes(max - 1, 0));
    add("runs to 8", pinRuns(30000, 5, 8));
    add("runs to 300", pinRuns(100000, 6, 300));
    for (size_t period : {1,    2,     3,     4,     5,     7,     8,     9,      15,     16,
                          17,   31,    64,    255,   256,   1000,  4095,  4096,   8191,   8192,
                          8193, 16383, 16384, 16385, 65535, 65536, 65537, 131072, 131073, 200000}) {
        size_t n = std::min<size_t>(max, std::max<size_t>(3 * period + 100, 2000));
        add("period " + std::to_string(period), pinPeriodic(n, period, period, 0));
        add("period " + std::to_string(period) + " noisy",
            pinPeriodic(std::min<size_t>(max, n + 777), period, period + 7, 97));
    }
    add("copies near", pinCopies(60000, 7, 64, 20));
    add("copies far", pinCopies(max, 8, 262000, 40));
    add("copies mid", pinCopies(150000, 9, 9000, 300));
    add("copies long", pinCopies(200000, 10, 70000, 3000));
    add("alphabet 2", mapped(40000, 11, [](unsigned char x) -> unsigned char { return 'a' + (x & 1); }));
    add("alphabet 4", mapped(40000, 12, [](unsigned char x) -> unsigned char { return x & 3; }));
    add("alphabet 16", mapped(40000, 13, [](unsigned char x) -> unsigned char { return x & 15; }));
    add("text 5000", pinText(5000, 14));
    add("text max", pinText(max, 15));
    add("value text 20000", pinValueText(20000, 16));
    add("value text max", pinValueText(max, 17));
    add("value records max", waveformLike(max, 18));
    add("value records 4096", waveformLike(4096, 19));
    add("value records 100", waveformLike(100, 20));
    return cases;
}

// A pinned block: the hash and length of its compressed bytes.
struct Pin {
    uint64_t hash;
    size_t size;
};

// The pin table's line for a compressed block, for printing the table as it now is.
std::string pinLine(const Bytes& z, const std::string& name)
{
    char line[128];
    std::snprintf(line, sizeof line, "        {0x%016llxull, %zu},  // %s\n",
                  static_cast<unsigned long long>(fnv1a(z)), z.size(), name.c_str());
    return line;
}

TEST_F(ZvxCompressTest, PinnedBytesForGeneratedInputs)
{
    // In the order of pinnedInputs().
    const Pin pins[] = {
        {0x4b1bfa94abcd3fc2ull, 9},       // empty
        {0x835a7730c4d6b095ull, 10},      // one byte
        {0x32603fd7f18326d3ull, 11},      // two bytes
        {0xeb6dc608e02f8135ull, 12},      // three equal
        {0x02ac0de689a677deull, 12},      // four equal
        {0x5d66d8a4ffe5425full, 12},      // five equal
        {0xdfdcf585a68cdbc9ull, 14},      // periodic 3 x6
        {0xb8aa86cebd0bdda1ull, 14},      // periodic 3 x7
        {0xd8b5adab014b59d3ull, 14},      // periodic 3 x8
        {0x4ee46c87a7cbb1a1ull, 14},      // periodic 3 x9
        {0x61d92299deff5803ull, 15},      // periodic 3 x15
        {0x1b5a0012dcd3d9aaull, 15},      // periodic 3 x16
        {0x26163205193bff50ull, 15},      // periodic 3 x17
        {0x425d5c6ead3f7f4cull, 15},      // periodic 3 x31
        {0xc79bac7b84194d74ull, 15},      // periodic 3 x32
        {0x5eefa4bcd5748e22ull, 15},      // periodic 3 x33
        {0x87e0fdcd912ad724ull, 121},     // random 100
        {0x6a14ac99c3e027d9ull, 4617},    // random 4096
        {0x70b44aeb9c42d13dull, 73705},   // random 65536
        {0xdb9e5b658a57d2b7ull, 294660},  // random max
        {0x76c7587ef2981e0eull, 14},      // zeros 1000
        {0x565ec1a3a0d04bf0ull, 16},      // zeros max
        {0xb543ded6534e9e4bull, 16},      // zeros max-1
        {0x78b14f89464df3a5ull, 10910},   // runs to 8
        {0x093104c44c86b9f8ull, 2210},    // runs to 300
        {0x3f006327e22d555cull, 14},      // period 1
        {0x7ffa52ac04769513ull, 133},     // period 1 noisy
        {0xe33a9004c1f0b003ull, 15},      // period 2
        {0x6f25094bc05b17b4ull, 147},     // period 2 noisy
        {0x3d6d31cc0bccd7cfull, 16},      // period 3
        {0x3197de1c6b05b007ull, 146},     // period 3 noisy
        {0x1b4f5113ca6f2ba2ull, 17},      // period 4
        {0xdb742ffc24ef12d8ull, 158},     // period 4 noisy
        {0x8c686097b110300dull, 19},      // period 5
        {0x1f20a68bb90bf641ull, 157},     // period 5 noisy
        {0xcfc9092261f1c4fdull, 21},      // period 7
        {0x2f083a82f2c7b107ull, 163},     // period 7 noisy
        {0xf5a1a61c9c3b73f8ull, 22},      // period 8
        {0xde0980e071bf568dull, 159},     // period 8 noisy
        {0x151cb1ef613c216eull, 23},      // period 9
        {0x30507b32965ce6d1ull, 164},     // period 9 noisy
        {0x5ad9481390e8dbd0ull, 30},      // period 15
        {0xef538e541dcee6b3ull, 171},     // period 15 noisy
        {0x26103771984f5473ull, 31},      // period 16
        {0xfae3dbeb83fdc127ull, 173},     // period 16 noisy
        {0x43f50bfc38a0a1b1ull, 32},      // period 17
        {0x82036f380007dd02ull, 173},     // period 17 noisy
        {0x0691a7042669a074ull, 48},      // period 31
        {0xa0f71f74bffca7bdull, 206},     // period 31 noisy
        {0x5a12a0f4722b0cc5ull, 85},      // period 64
        {0x9eeec1f22931ee2cull, 220},     // period 64 noisy
        {0xe1b120aeba755ac6ull, 300},     // period 255
        {0x898a1e8f494fba58ull, 431},     // period 255 noisy
        {0xe79c605458cfef4full, 301},     // period 256
        {0xf65a0d33dbca45ecull, 435},     // period 256 noisy
        {0x5da42585330f6099ull, 1138},    // period 1000
        {0x50ef18b8535cc011ull, 1295},    // period 1000 noisy
        {0x256c2bf89443c2a2ull, 4622},    // period 4095
        {0xf129ada4862eeb9dull, 5251},    // period 4095 noisy
        {0x9dc207da958c33a2ull, 4622},    // period 4096
        {0xbc4f956d502f2ab8ull, 5229},    // period 4096 noisy
        {0x998c5b1cfd284322ull, 9229},    // period 8191
        {0x34a8424b270e6664ull, 10689},   // period 8191 noisy
        {0x9ca6775d0085e4f7ull, 9229},    // period 8192
        {0x2a5611bdbd2b96b7ull, 10706},   // period 8192 noisy
        {0xa01ea765dd40b12dull, 9229},    // period 8193
        {0x8d6a3312697578d1ull, 10803},   // period 8193 noisy
        {0x1f529988e0ba059aull, 18444},   // period 16383
        {0x6a237f1de4c02fcbull, 22427},   // period 16383 noisy
        {0xe591decd5deb09daull, 18452},   // period 16384
        {0xffb4428598ba4d53ull, 22353},   // period 16384 noisy
        {0xa5b35a0ec41ad8b2ull, 18452},   // period 16385
        {0x20bc307ae1506067ull, 22540},   // period 16385 noisy
        {0x24a7195c4f1aa423ull, 74041},   // period 65535
        {0x146c8483cdb083ebull, 219530},  // period 65535 noisy
        {0x3ff260df76b165c5ull, 74041},   // period 65536
        {0x477c7c92d50611e0ull, 218232},  // period 65536 noisy
        {0x769259afd90daa1cull, 74041},   // period 65537
        {0x01596a863466fd20ull, 219909},  // period 65537 noisy
        {0x1818a348c78ee502ull, 294667},  // period 131072
        {0x6a2608dc88f038d4ull, 294673},  // period 131072 noisy
        {0x263cbbaad5a21080ull, 294665},  // period 131073
        {0x210a2fb4e2fcdcb8ull, 294666},  // period 131073 noisy
        {0x6950ee6a644cda94ull, 294664},  // period 200000
        {0xcc2041abb9fdf301ull, 294672},  // period 200000 noisy
        {0xbae07f06e2618e24ull, 4292},    // copies near
        {0x0b3510e031f6e57cull, 29191},   // copies far
        {0x316d40914afb082full, 10095},   // copies mid
        {0x43ac97c8a49ae26cull, 1321},    // copies long
        {0xd85e6247882fc5c8ull, 14783},   // alphabet 2
        {0xb3a612f27cca8d6aull, 21630},   // alphabet 4
        {0xd192ab094a9167beull, 34524},   // alphabet 16
        {0x8a82a303c637daa9ull, 2429},    // text 5000
        {0x6c3d2c44248116b0ull, 115452},  // text max
        {0xb699e38dec53b00eull, 11497},   // value text 20000
        {0xef1f5840c6bf5eb2ull, 148546},  // value text max
        {0x7c73d04532d138d6ull, 243352},  // value records max
        {0x0b2ee2649ac1d997ull, 3972},    // value records 4096
        {0xf4ba9dd728e0c0ecull, 107},     // value records 100
    };
    auto inputs = pinnedInputs();
    auto c = writerCompressor();
    std::string table;
    bool allSame = sizeof pins / sizeof pins[0] == inputs.size();
    for (size_t k = 0; k < inputs.size(); ++k) {
        const PinCase& pc = inputs[k];
        SCOPED_TRACE(pc.name);
        Bytes z = compress(c.get(), pc.input);
        table += pinLine(z, pc.name);
        if (k < sizeof pins / sizeof pins[0]) {
            EXPECT_EQ(fnv1a(z), pins[k].hash);
            EXPECT_EQ(z.size(), pins[k].size);
            allSame = allSame && fnv1a(z) == pins[k].hash && z.size() == pins[k].size;
        }
        Bytes back;
        ASSERT_EQ(decompress(z, pc.input.size(), &back), static_cast<int64_t>(pc.input.size()));
        ASSERT_EQ(back, pc.input);
    }
    EXPECT_TRUE(allSame) << "compressed bytes now:\n" << table;
}

TEST_F(ZvxCompressTest, PinnedBytesForOtherParametersAndBlockSequences)
{
    // One compressor takes a row of blocks (its table carries over from block to block);
    // the hash covers every block's output in turn.
    const Bytes row[] = {pinCopies(30000, 21, 5000, 50),
                         pinValueText(20000, 22),
                         Bytes(3000, 'q'),
                         pinRandom(700, 23),
                         {},
                         {1, 2, 3},
                         waveformLike(25000, 24),
                         pinPeriodic(9000, 17, 25, 40),
                         pinText(12000, 26)};
    struct Case {
        uint32_t slots, exp;
        uint64_t hash;
        size_t size;
    };
    const Case cases[] = {
        {8192, 3, 0x197e1dd22774fa7full, 44328}, {64, 3, 0x1a76ff5f51a82a64ull, 54586},
        {8, 3, 0x3cb447f4813d60a5ull, 77735},    {1024, 0, 0xe0232b2896d24694ull, 51059},
        {256, 2, 0x5046f360c2fd8405ull, 49964},  {512, 4, 0x296e52b91b939955ull, 46886},
        {16, 4, 0x62fd03e9fe51e03cull, 75152},   {65536, 5, 0x2043b0789a48ef71ull, 42492},
    };
    std::string table;
    bool allSame = true;
    for (const auto& pc : cases) {
        SCOPED_TRACE(testing::Message() << "slots=" << pc.slots << " exp=" << pc.exp);
        auto c = CompressorPtr(zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, pc.slots, pc.exp));
        ASSERT_TRUE(c);
        Bytes all;
        for (const Bytes& in : row) {
            Bytes z = compress(c.get(), in);
            ASSERT_EQ(z, referenceCompress(in, pc.slots, pc.exp));
            all.insert(all.end(), z.begin(), z.end());
        }
        char line[96];
        std::snprintf(line, sizeof line, "        {%u, %u, 0x%016llxull, %zu},\n", pc.slots, pc.exp,
                      static_cast<unsigned long long>(fnv1a(all)), all.size());
        table += line;
        allSame = allSame && fnv1a(all) == pc.hash && all.size() == pc.size;
    }
    EXPECT_TRUE(allSame) << "compressed bytes now:\n" << table;
}

// Bucket of a position's three bytes, by the documented hash, for the writer's table.
uint32_t writerBucket(unsigned char c0, unsigned char c1, unsigned char c2)
{
    return ((((((uint32_t{c0} << 4) ^ c1) << 4) ^ c2) * 40543u) >> 4) &
           ((ZVX_COMPRESS_SLOTS - 1) >> ZVX_COMPRESS_DEPTH);
}

// Distinct three-byte keys of lower-case letters that share the bucket of "abc".
std::vector<Bytes> keysSharingABucket(size_t count)
{
    std::vector<Bytes> keys;
    const uint32_t want = writerBucket('a', 'b', 'c');
    for (int a = 'a'; a <= 'z' && keys.size() < count; ++a)
        for (int b = 'a'; b <= 'z' && keys.size() < count; ++b)
            for (int c = 'a'; c <= 'z' && keys.size() < count; ++c)
                if (writerBucket(static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                 static_cast<unsigned char>(c)) == want)
                    keys.push_back({static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c)});
    return keys;
}

// Blocks built for one turn of the match search each: no match at all, the farthest
// distance and the longest length, overlapping copies, runs, the smallest and largest
// blocks, many keys sharing one bucket (so the shared insertion counter decides which
// slot is replaced), slots that agree on three bytes but not four, ties between slots
// at every length around the 16 bytes the bucket search measures at once, and matches
// that reach the last byte of the block.
std::vector<PinCase> searchBranchInputs()
{
    const size_t max = ZVX_COMPRESS_MAX_SIZE;
    std::vector<PinCase> cases;
    auto add = [&](std::string name, Bytes in) { cases.push_back({std::move(name), std::move(in)}); };
    const std::vector<Bytes> keys = keysSharingABucket(40);

    {  // Every three-byte key once: no position finds a slot holding its bytes.
        Bytes b;
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y)
                b.insert(b.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                   static_cast<unsigned char>(x ^ y ^ 0x55)});
        add("no match", b);
    }
    add("farthest distance at the end", concat({text("WXYZ"), repeat(0, max - 8), text("WXYZ")}));
    add("farthest distance inside", concat({text("WXYZwxyz0123456789"), repeat(0, max - 18 - 40),
                                            text("WXYZwxyz01234567"), repeat(1, 24)}));
    add("longest match after one literal", repeat(0x33, max));
    add("longest match from a pattern", concat({text("pattern!"), pinPeriodic(max - 8, 8, 40, 0)}));
    add("overlapping copies", pinPeriodic(5000, 5, 41, 0));
    add("runs of every length", [] {
        Bytes b;
        for (size_t len = 1; len <= 300; ++len)
            b.insert(b.end(), len, static_cast<unsigned char>(len % 3));
        return b;
    }());
    for (size_t n : {size_t{3}, size_t{16}, size_t{17}, size_t{18}, size_t{19}, size_t{33}, max - 1, max})
        add("copies of " + std::to_string(n), pinCopies(n, 42 + n, 40, 30));
    {  // Bytes 0 and 1 only: the three bytes a table holds for slots it has emptied.
        Bytes b = pinRandom(6000, 49);
        for (auto& x : b)
            x = x % 5 == 0 ? 1 : 0;
        add("bytes 0 and 1", b);
    }
    {  // Keys of one bucket in turn, separated by bytes of other buckets.
        PinRng r(43);
        Bytes b;
        for (int k = 0; k < 3000; ++k) {
            const Bytes& key = keys[r.below(static_cast<uint32_t>(keys.size()))];
            b.insert(b.end(), key.begin(), key.end());
            b.push_back(static_cast<unsigned char>('0' + r.below(10)));
        }
        add("keys sharing a bucket", b);
    }
    {  // Slots agreeing on three bytes, then on four for some, with later longer ones.
        PinRng r(44);
        Bytes b;
        for (int k = 0; k < 3000; ++k) {
            b.insert(b.end(), {'a', 'b', 'c', static_cast<unsigned char>('0' + r.below(12))});
            const uint32_t more = r.below(6);
            for (uint32_t j = 0; j < more; ++j)
                b.push_back(static_cast<unsigned char>('A' + r.below(2)));
            b.push_back(static_cast<unsigned char>(0x80 + r.below(100)));
        }
        add("three bytes agree, the fourth differs", b);
    }
    for (size_t common : {size_t{15}, size_t{16}, size_t{17}, size_t{18}, size_t{24}, size_t{25}}) {
        // Records equal over `common` bytes, then different: up to eight slots tie.
        PinRng r(45 + common);
        const Bytes head = pinRandom(common, 46 + common);
        Bytes b;
        for (int k = 0; k < 2000; ++k) {
            b.insert(b.end(), head.begin(), head.end());
            b.push_back(static_cast<unsigned char>(r.below(3)));
            b.push_back(static_cast<unsigned char>(0xF0 + r.below(16)));
            b.push_back(static_cast<unsigned char>(r.next()));
        }
        add("ties over " + std::to_string(common) + " bytes", b);
    }
    for (size_t tail = 0; tail < 20; ++tail)  // a copy reaching the last byte, the fast search's edge
        add("copy to the end, " + std::to_string(tail) + " bytes after the first",
            concat({pinRandom(40, 47), pinRandom(20, 48), repeat(7, tail), pinRandom(20, 48)}));
    return cases;
}

TEST_F(ZvxCompressTest, PinnedBytesForEachTurnOfTheSearch)
{
    // In the order of searchBranchInputs().
    const Pin pins[] = {
        {0x7b790c7c86f4abc2ull, 13833},  // no match
        {0x2f9f0f72eec651e3ull, 24},     // farthest distance at the end
        {0x6948cf60b95538d0ull, 44},     // farthest distance inside
        {0xcf997d6051a46015ull, 16},     // longest match after one literal
        {0x6be8abc2c59d0568ull, 33},     // longest match from a pattern
        {0x7c91bf6391fffcbaull, 19},     // overlapping copies
        {0x9b5e7f0fddbb4d4cull, 1049},   // runs of every length
        {0x3a8928622860113eull, 12},     // copies of 3
        {0x5e1ab6b620bc9a83ull, 16},     // copies of 16
        {0x35ae730f882a970full, 16},     // copies of 17
        {0x43223a660c6b6e85ull, 21},     // copies of 18
        {0x83a43a63e99eecaaull, 18},     // copies of 19
        {0x409f77288506a1b1ull, 17},     // copies of 33
        {0x93abb6da38e47ae6ull, 21882},  // copies of 262023
        {0xe60f79d36ff58b89ull, 22012},  // copies of 262024
        {0xcc9b928bd86c4705ull, 1774},   // bytes 0 and 1
        {0xd4841bded00a54ddull, 8835},   // keys sharing a bucket
        {0x9e2f5c3e25b8d460ull, 13097},  // three bytes agree, the fourth differs
        {0xbc3497f958a6d506ull, 8688},   // ties over 15 bytes
        {0xfeae070d6c9428a3ull, 8766},   // ties over 16 bytes
        {0xa2741cb5f5193926ull, 8978},   // ties over 17 bytes
        {0x196e20f2c7a0d022ull, 9178},   // ties over 18 bytes
        {0x9f54a7afc04ed421ull, 9326},   // ties over 24 bytes
        {0xcddd0c7daaccd3eaull, 9349},   // ties over 25 bytes
        {0x2718d09e3c6733b4ull, 59},     // copy to the end, 0 bytes after the first
        {0x6794020a850abcf0ull, 60},     // copy to the end, 1 bytes after the first
        {0x72d0eec065158ebfull, 62},     // copy to the end, 2 bytes after the first
        {0x2b46d941cf336388ull, 63},     // copy to the end, 3 bytes after the first
        {0xd72fcbe6c3888e3bull, 63},     // copy to the end, 4 bytes after the first
        {0x11160d477f35d47full, 63},     // copy to the end, 5 bytes after the first
        {0xa844fbb2e124b07full, 63},     // copy to the end, 6 bytes after the first
        {0xb8191c4dc62ddccbull, 63},     // copy to the end, 7 bytes after the first
        {0xe5f9f21e2270310bull, 63},     // copy to the end, 8 bytes after the first
        {0x64ad796739fd3187ull, 63},     // copy to the end, 9 bytes after the first
        {0xfbdc67d29bec0d87ull, 63},     // copy to the end, 10 bytes after the first
        {0xd7a6eb253ab0829bull, 63},     // copy to the end, 11 bytes after the first
        {0xd156712e50eab864ull, 63},     // copy to the end, 12 bytes after the first
        {0xf17daa6fc5b33cdfull, 63},     // copy to the end, 13 bytes after the first
        {0xd4eecd3f041a847dull, 63},     // copy to the end, 14 bytes after the first
        {0x1c67b02ccb672212ull, 63},     // copy to the end, 15 bytes after the first
        {0xa5fd6516d342889aull, 63},     // copy to the end, 16 bytes after the first
        {0xce305817b06b2b41ull, 63},     // copy to the end, 17 bytes after the first
        {0x21f78cd203e06d6full, 63},     // copy to the end, 18 bytes after the first
        {0xc94695abdbaa8470ull, 63},     // copy to the end, 19 bytes after the first
    };
    auto inputs = searchBranchInputs();
    for (const Search& search : searches()) {
        SCOPED_TRACE(search.name);
        auto c = writerCompressor();
        std::string table;
        bool allSame = std::size(pins) == inputs.size();
        for (size_t k = 0; k < inputs.size(); ++k) {
            const PinCase& pc = inputs[k];
            SCOPED_TRACE(pc.name);
            // A used table: the block before must leave nothing behind.
            compress(c.get(), pinRandom(5000, k), search.search);
            Bytes z = compress(c.get(), pc.input, search.search);
            ASSERT_EQ(z, referenceCompress(pc.input, ZVX_COMPRESS_SLOTS, ZVX_COMPRESS_DEPTH));
            table += pinLine(z, pc.name);
            if (k < std::size(pins))
                allSame = allSame && fnv1a(z) == pins[k].hash && z.size() == pins[k].size;
        }
        EXPECT_TRUE(allSame) << "compressed bytes now:\n" << table;
    }
}

TEST_F(ZvxCompressTest, RandomInputsMatchThePlainSearch)
{
    // Many small inputs of every kind and size, each against the plain search, with the
    // writer's parameters and with others that take the general bucket search.
    struct Params {
        uint32_t slots, exp;
    };
    const Params params[] = {{8192, 3}, {8192, 3}, {64, 3}, {16, 3}, {1024, 0}, {128, 2}, {256, 4}};
    PinRng r(99);
    std::vector<CompressorPtr> comps;
    for (const auto& p : params)
        comps.emplace_back(zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, p.slots, p.exp));
    for (int round = 0; round < 400; ++round) {
        const size_t n = r.below(8) == 0 ? r.below(20) : r.below(6000);
        const uint64_t seed = 1000 + static_cast<uint64_t>(round);
        Bytes in;
        switch (r.below(7)) {
        case 0: in = pinRandom(n, seed); break;
        case 1: in = pinRuns(n, seed, 1 + r.below(40)); break;
        case 2: in = pinPeriodic(n, 1 + r.below(300), seed, r.below(3) * 30); break;
        case 3: in = pinCopies(n, seed, 1 + r.below(9000), 4 + r.below(200)); break;
        case 4: in = pinText(n, seed); break;
        case 5: in = pinValueText(n, seed); break;
        default: in = waveformLike(n, static_cast<uint32_t>(seed)); break;
        }
        const size_t which = r.below(static_cast<uint32_t>(std::size(params)));
        SCOPED_TRACE(testing::Message() << "round " << round << " n=" << n << " slots=" << params[which].slots
                                        << " exp=" << params[which].exp);
        const Bytes want = referenceCompress(in, params[which].slots, params[which].exp);
        for (const Search& search : searches())
            ASSERT_EQ(compress(comps[which].get(), in, search.search), want) << search.name;
    }
}

// Inputs where most positions find many slots holding their first four bytes, with
// common lengths on both sides of 16 and 17 and ties between slots: the kind of block the
// writer's net records make, where the coder measures all slots of a bucket at once.
Bytes manyCandidates(int kind, size_t n, uint64_t seed)
{
    PinRng r(seed);
    Bytes out;
    switch (kind) {
    case 0:  // net records: opcode, a few archive-number distances, a class byte
        while (out.size() < n) {
            out.push_back(static_cast<unsigned char>(0x20 + r.below(3)));
            const uint32_t d = r.below(4);
            for (uint32_t k = 0; k <= d; ++k)
                out.push_back(static_cast<unsigned char>(k == d ? 1 + r.below(3) : 0x80));
            out.push_back(static_cast<unsigned char>(0xd8 + r.below(2)));
        }
        break;
    case 1: {  // one unit of 12 to 22 bytes repeated, each copy changed at one place or not
        const Bytes unit = pinRandom(12 + r.below(11), seed + 7);
        while (out.size() < n) {
            Bytes copy = unit;
            if (r.below(2) == 0)
                copy[r.below(static_cast<uint32_t>(copy.size()))] ^= 0x40;
            out.insert(out.end(), copy.begin(), copy.end());
        }
        break;
    }
    case 2:  // long runs of one byte: every slot matches as far as the run goes
        while (out.size() < n)
            out.insert(out.end(), 20 + r.below(60), static_cast<unsigned char>(r.below(2)));
        break;
    default: {  // copies of a few records of 16 to 19 bytes, in random order
        Bytes records[4];
        for (auto& rec : records) {
            rec = pinRandom(16 + r.below(4), r.next());
            rec[0] = rec[1] = rec[2] = rec[3] = 'r';
        }
        while (out.size() < n) {
            const Bytes& rec = records[r.below(4)];
            out.insert(out.end(), rec.begin(),
                       rec.begin() + 4 + r.below(static_cast<uint32_t>(rec.size() - 3)));
        }
        break;
    }
    }
    out.resize(n);
    return out;
}

TEST_F(ZvxCompressTest, ManyCandidatesMatchThePlainSearch)
{
    // Every size up to well past the 16 bytes the bucket search keeps in hand, then sizes
    // around larger edges up to the block maximum. One compressor per table size codes
    // all of them in turn, so that slots left from earlier blocks are in the table.
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 90; ++n)
        sizes.push_back(n);
    for (size_t n : {size_t{255}, size_t{4097}, size_t{65536}, size_t{ZVX_COMPRESS_MAX_SIZE} - 17,
                     size_t{ZVX_COMPRESS_MAX_SIZE}})
        sizes.push_back(n);
    const char* const kinds[] = {"net records", "changed copies", "runs", "record copies"};
    const std::vector<Search> all = searches();
    for (uint32_t slots : {uint32_t{8192}, uint32_t{64}}) {
        std::vector<CompressorPtr> comps;
        for (size_t k = 0; k < all.size(); ++k)
            comps.emplace_back(zvxCompressorCreate(ZVX_COMPRESS_MAX_SIZE, slots, 3));
        for (size_t n : sizes)
            for (int kind = 0; kind < 4; ++kind) {
                if (slots == 64 && n > 70000)
                    continue;
                const Bytes in = manyCandidates(kind, n, n * 4 + static_cast<uint64_t>(kind));
                SCOPED_TRACE(testing::Message() << kinds[kind] << " n=" << n << " slots=" << slots);
                const Bytes want = referenceCompress(in, slots, 3);
                for (size_t k = 0; k < all.size(); ++k) {
                    ASSERT_TRUE(comps[k]);
                    ASSERT_EQ(compress(comps[k].get(), in, all[k].search), want) << all[k].name;
                }
            }
    }
}

// The decoder written plainly, one control bit at a time, for comparing the decoder's
// results against: the same byte count or the same refusal for every stream and capacity.
int64_t referenceDecompress(const Bytes& in, size_t cap, Bytes& out)
{
    out.assign(cap, 0);
    size_t ip = 0, pos = 0;
    uint32_t ctrl = 0;
    int left = 0;
    auto bit = [&](uint32_t& b) {
        if (left == 0) {
            if (ip == in.size())
                return false;
            ctrl = in[ip++];
            left = 8;
        }
        b = ctrl & 1u;
        ctrl >>= 1;
        --left;
        return true;
    };
    auto extension = [&](uint32_t& v, int most) {
        for (int count = 0;; ++count) {
            uint32_t b;
            if (!bit(b))
                return false;
            if (b == 0)
                return true;
            if (count == most || !bit(b))
                return false;
            v = (v << 1) | b;
        }
    };
    for (;;) {
        uint32_t b;
        if (!bit(b))
            return ZVX_BLOCK_CORRUPT;
        if (b == 0) {
            if (ip == in.size() || pos == cap)
                return ZVX_BLOCK_CORRUPT;
            out[pos++] = in[ip++];
            continue;
        }
        if (in.size() - ip < 2)
            return ZVX_BLOCK_CORRUPT;
        uint32_t d = ((uint32_t{in[ip]} >> 3) << 8) | in[ip + 1];
        uint32_t len = in[ip] & 7u;
        ip += 2;
        if (!extension(d, 19) || !extension(len, 29))
            return ZVX_BLOCK_CORRUPT;
        if (d & 0x80000000u)
            return static_cast<int64_t>(pos);
        const size_t dist = size_t{d} + 1;
        if (dist > pos || size_t{len} + 3 > cap - pos)
            return ZVX_BLOCK_CORRUPT;
        for (size_t k = 0; k < size_t{len} + 3; ++k, ++pos)
            out[pos] = out[pos - dist];
    }
}

TEST_F(ZvxCompressTest, DecoderAgreesWithThePlainDecoder)
{
    PinRng r(77);
    std::vector<Bytes> streams;
    const Bytes inputs[] = {pinCopies(20000, 31, 12000, 300), pinValueText(6000, 32), pinRuns(5000, 33, 70),
                            pinPeriodic(3000, 9, 34, 20),     pinRandom(500, 35),     Bytes(2000, 0),
                            pinCopies(70000, 36, 70000, 20)};
    for (const Bytes& in : inputs)
        streams.push_back(compress(in));
    auto check = [&](const Bytes& stream, size_t cap) {
        Bytes want, got;
        int64_t expect = referenceDecompress(stream, cap, want);
        int64_t n = decompress(stream, cap, &got);
        ASSERT_EQ(n, expect) << "stream of " << stream.size() << " bytes, capacity " << cap;
        if (n >= 0) {
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
        }
    };
    for (size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(k);
        const Bytes& z = streams[k];
        const size_t size = inputs[k].size();
        for (size_t cap : {size, size + 1, size + 8, size - std::min<size_t>(size, 1),
                           size - std::min<size_t>(size, 7), size / 2, size_t{0}})
            check(z, cap);
        for (int round = 0; round < 300; ++round) {
            Bytes m = z;
            for (uint32_t e = 1 + r.below(3); e > 0; --e)
                m[r.below(static_cast<uint32_t>(m.size()))] ^= static_cast<unsigned char>(1u << r.below(8));
            if (r.below(4) == 0)
                m.resize(r.below(static_cast<uint32_t>(m.size())));
            size_t cap = r.below(3) == 0 ? size : r.below(static_cast<uint32_t>(size * 2 + 16));
            check(m, cap);
        }
    }
    // Noise and hand-made items at the edges of the extension limits.
    for (int round = 0; round < 1000; ++round)
        check(pinRandom(r.below(120), 5000 + static_cast<uint64_t>(round)), r.below(600));
    // b0 0x80 or 0x40 reach bit 31 (the end marker) with 19 or 20 distance bits; a zero
    // length field stays short with any number of zero length bits.
    for (unsigned char b0 : {0x00, 0x40, 0x80, 0x81})
        for (int dbits : {0, 1, 18, 19, 20})
            for (int lbits : {0, 1, 28, 29, 30}) {
                StreamBuilder s;
                s.literal('a').literal('b').match(b0, 0x01, std::vector<int>(dbits, 0),
                                                  std::vector<int>(lbits, 0));
                Bytes z = s.end();
                check(z, 100);
                check(z, size_t{1} << 12);
            }
}

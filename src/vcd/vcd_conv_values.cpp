// VCD to ZVX conversion, value side: times, scalar, vector and port changes found by
// their identifier codes and logged through the writer by variable kind, with the
// extended-VCD port states and strengths turned into net value bytes.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <iterator>
#include <new>

#include "vcd/vcd_conv.h"
#include "vcd/vcd_conv_state.h"
#include "zvx/writer/zvx_write.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Net bytes: value | strength1 << 2 | strength0 << 5.
constexpr uint8_t kV0 = 0, kV1 = 1, kVZ = 2, kVX = 3;

uint8_t netByte(int value, int s0, int s1) { return static_cast<uint8_t>(value | (s1 << 2) | (s0 << 5)); }

// Plane bits of a binary digit: a (value) and b (unknown or high impedance); -1 when it
// is no digit. The nine-valued letters read as the scalar table reads them.
constexpr int planesOf(unsigned char c)
{
    switch (c) {
    case '0':
    case 'l':
    case 'L': return 0;
    case '1':
    case 'h':
    case 'H': return 1;
    case 'z':
    case 'Z': return 2;
    case 'x':
    case 'X':
    case 'u':
    case 'U':
    case 'w':
    case 'W':
    case 'd':
    case 'D':
    case '-': return 3;
    default: return -1;
    }
}

struct PlaneTable {
    int8_t v[256];
    constexpr PlaneTable() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = static_cast<int8_t>(planesOf(static_cast<unsigned char>(c)));
    }
};
constexpr PlaneTable kPlanes;

int digitPlanes(unsigned char c) { return kPlanes.v[c]; }

// Net bytes of the scalar characters; -1 for an illegal one.
constexpr int netByteOf(unsigned char c)
{
    switch (c) {
    case '0': return 216;
    case '1': return 217;
    case 'z':
    case 'Z': return 2;
    case 'x':
    case 'X':
    case 'd':
    case 'D':
    case 'u':
    case 'U':
    case '-': return 219;
    case 'h':
    case 'H': return 181;
    case 'l':
    case 'L': return 180;
    case 'w':
    case 'W': return 183;
    default: return -1;
    }
}

struct NetByteTable {
    int16_t v[256];
    constexpr NetByteTable() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = static_cast<int16_t>(netByteOf(static_cast<unsigned char>(c)));
    }
};
constexpr NetByteTable kNetBytes;

// The fill letter of a short value text: 0 after 0 or 1 (or nothing), else its letter.
char fillOf(std::string_view text)
{
    const char c = text.empty() ? '\0' : text[0];
    return (c == '\0' || c == '0' || c == '1') ? '0' : c;
}

// The table position of the first variable of a code's run, or the table's size.
size_t lookupIndex(const VcdConvLookup& lk, std::string_view name)
{
    if (lk.shortCodes && name.size() <= 2 && !name.empty())
        if (const int slot = vcdConvShortCodeSlot(name.data(), name.size()); slot >= 0)
            return lk.shortCodes[static_cast<size_t>(slot)];
    const uint64_t key = vcdConvCodeKey(name.data(), name.size());
    const uint64_t* keys = lk.codeKeys;
    const size_t count = lk.count;
    size_t lo = count == 0 ? 0 : static_cast<size_t>(std::lower_bound(keys, keys + count, key) - keys);
    if (name.size() > 8) {
        // Longer codes share their key with every code of the same first 8 bytes.
        const size_t hi = static_cast<size_t>(std::upper_bound(keys + lo, keys + count, key) - keys);
        const std::string* from = lk.codes + lo;
        const std::string* to = lk.codes + hi;
        lo = static_cast<size_t>(std::lower_bound(from, to, name,
                                                  [](const std::string& c, std::string_view k) {
                                                      return std::string_view(c) < k;
                                                  }) -
                                 lk.codes);
        if (lo == hi)
            return count;
    }
    if (lo == count || keys[lo] != key || lk.codes[lo].size() != name.size() ||
        (name.size() > 8 && std::string_view(lk.codes[lo]) != name))
        return count;
    return lo;
}

size_t lookupIndex(const VcdConvState& st, const char* code)
{
    return code ? lookupIndex(g_vcdConvLookup, std::string_view(code)) : st.table.size();
}

// The variable of a change's code: by the reader thread's slot when it has one (the
// same lookup, done ahead), else looked up here.
VcdVar* lookup(VcdConvState& st, const char* code, intptr_t codeLength, intptr_t slot)
{
    size_t i;
    if (slot > 0)
        i = static_cast<size_t>(slot - 1);
    else if (code && codeLength > 0)
        i = lookupIndex(g_vcdConvLookup, std::string_view(code, static_cast<size_t>(codeLength)));
    else
        i = lookupIndex(st, code);
    return i < st.table.size() ? st.table[i] : nullptr;
}

int strengthDigit(char c) { return (c >= '0' && c <= '7') ? c - '0' : -1; }

bool realKind(int kind) { return kind == VK_REAL || kind == VK_WREAL; }

// The element of an integer bit group that a member's index names.
int elementPosition(const VcdVar& v)
{
    const VcdBitGroup* g = v.group;
    return g->direction == 0 ? v.index - g->low : g->high - v.index;
}

// The bit of a net bit group that a member's index names.
int groupBitPosition(const VcdVar& v)
{
    const VcdBitGroup* g = v.group;
    return g->direction == 0 ? g->high - v.index : v.index - g->low;
}

// Sets one net bit; in mode 0 a bit that keeps its byte is not logged again (`current`
// is the signal's value buffer, one byte per bit, or NULL).
int setNetBit(ZvxObj* sig, const uint8_t* current, int mode, int pos, uint8_t byte)
{
    if (mode == 0 && current && current[pos] == byte)
        return 0;
    return zvxWrtNetSetValue(sig, mode, pos, byte);
}

const uint8_t* netBuffer(ZvxObj* sig)
{
    return sig ? static_cast<const uint8_t*>(zvxWrtGetValueBuffer(sig)) : nullptr;
}

// vcdConvBinaryToVector on a text of known length. Runs of 0 and 1 (nearly every digit a
// simulator writes) go eight characters at a time; any other character takes the
// character-by-character path, so both give the same words.
int binaryToVector(const char* text, size_t len, int n, uint32_t* words)
{
    if (n < 0)
        n = 0;
    const size_t pairs = static_cast<size_t>((n + 31) / 32);
    // The usual text: at least eight characters, all 0 or 1, none past the size. Its fill
    // is 0 and no bit is unknown, so the words are its digits alone, eight at a time from
    // the right end and the leading few from one load at the start. Any other character
    // leaves the words to the general steps below, which overwrite them.
    if (len >= 8 && len <= static_cast<size_t>(n)) {
        std::fill(words, words + 2 * pairs, 0u);
        const auto* start = reinterpret_cast<const unsigned char*>(text);
        size_t i = 0;
        bool plain = true;
        for (; i + 8 <= len; i += 8) {
            uint64_t x;
            std::memcpy(&x, start + len - i - 8, sizeof x);
            if ((x & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull) {
                plain = false;
                break;
            }
            words[2 * (i / 32)] |=
                static_cast<uint32_t>(((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56)
                << (i % 32);
        }
        if (plain && i < len) {
            // The first len - i characters, the low bytes of the load at the start.
            const size_t r = len - i;
            uint64_t x;
            std::memcpy(&x, start, sizeof x);
            const uint64_t mask = (uint64_t{1} << (8 * r)) - 1;
            if ((x & 0xFEFEFEFEFEFEFEFEull & mask) == (0x3030303030303030ull & mask)) {
                const auto packed =
                    static_cast<uint32_t>(((x & mask & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
                words[2 * (i / 32)] |= (packed >> (8 - r)) << (i % 32);
            } else {
                plain = false;
            }
        }
        if (plain)
            return 0;
    }
    int bad = 0;
    const int fillPlanes =
        std::max(0, digitPlanes(static_cast<unsigned char>(fillOf(std::string_view(text, len)))));
    const size_t inside = std::min(len, static_cast<size_t>(n));
    for (size_t i = 0; i < len - inside; ++i)
        if (digitPlanes(static_cast<unsigned char>(text[i])) < 0)
            ++bad;
    // Right-aligned: bit i is the text's character len - 1 - i; 32 bits per word pair.
    const auto* last = reinterpret_cast<const unsigned char*>(text) + len - 1;
    for (size_t w = 0; w < pairs; ++w) {
        const size_t from = w * 32;
        const size_t to = std::min(from + 32, static_cast<size_t>(n));
        uint32_t a = 0, b = 0;
        size_t i = from;
        for (; i + 8 <= to && i + 8 <= inside; i += 8) {
            // Characters of bits i + 7 down to i, lowest address first.
            uint64_t x;
            std::memcpy(&x, last - i - 7, sizeof x);
            if ((x & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull)
                break;
            // Each byte's low bit to its place: byte k (bit i + 7 - k) lands on bit 7 - k
            // of the top byte; the partial products never overlap, so nothing carries.
            const auto packed =
                static_cast<uint32_t>(((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
            a |= packed << (i - from);
        }
        // Fewer than eight digits left in this word: the eight characters that end with
        // them, when the text has them, and only the leading ones of those kept.
        if (const size_t stop = std::min(to, inside); i < stop && stop - i < 8 && stop >= 8) {
            const size_t r = stop - i;
            uint64_t x;
            std::memcpy(&x, last - (stop - 1), sizeof x);
            const uint64_t mask = (uint64_t{1} << (8 * r)) - 1;
            if ((x & 0xFEFEFEFEFEFEFEFEull & mask) == (0x3030303030303030ull & mask)) {
                const auto packed =
                    static_cast<uint32_t>(((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
                a |= (packed >> (8 - r)) << (i - from);
                i = stop;
            }
        }
        for (; i < to && i < inside; ++i) {
            int p = kPlanes.v[*(last - i)];
            if (p < 0) {
                ++bad;
                p = 0;
            }
            a |= static_cast<uint32_t>(p & 1) << (i - from);
            b |= static_cast<uint32_t>(p >> 1) << (i - from);
        }
        if (i < to && fillPlanes) {
            const uint32_t upper = to - from == 32 ? ~uint32_t{0} : (uint32_t{1} << (to - from)) - 1;
            const uint32_t mask = upper & ~((uint32_t{1} << (i - from)) - 1);
            if (fillPlanes & 1)
                a |= mask;
            if (fillPlanes & 2)
                b |= mask;
        }
        words[2 * w] = a;
        words[2 * w + 1] = b;
    }
    return bad;
}

int logReal(VcdConvState& st, VcdVar& v, int mode)
{
    const std::string_view t = st.valueText;
    double value;
    if (t == "X" || t == "x" || t == "`wrealXState") {
        const uint64_t bits = ~uint64_t{0};
        std::memcpy(&value, &bits, sizeof value);
    } else if (t == "Z" || t == "z" || t == "`wrealZState") {
        const uint64_t bits = uint64_t{0xffffffff} << 32;
        std::memcpy(&value, &bits, sizeof value);
    } else if (st.preReadText && t.data() == st.preReadText) {
        value = st.preReadReal;  // the same reading, done ahead by the reader thread
    } else {
        if (!vcdConvRealText(t.data(), t.size(), &value)) {
            vcdConvError("illegal real value");
            return -1;
        }
    }
    // A change to the same value (a $dumpall, say) is no change.
    if (mode == 0) {
        // Changes after the first value: the real's writer handle, made once, holds its
        // value buffer and takes the change (the general calls for a symbol it refuses).
        if (!v.handleTried) {
            zvxWrtRealHandleMake(v.signal, &v.realHandle);
            v.handleTried = true;
        }
        if (v.realHandle.sym) {
            if (std::memcmp(v.realHandle.value, &value, sizeof value) == 0)
                return 0;
            return zvxWrtRealSetChange(&v.realHandle, value);
        }
        if (const void* cur = zvxWrtGetValueBuffer(v.signal);
            cur && std::memcmp(cur, &value, sizeof value) == 0)
            return 0;
    }
    return zvxWrtRealSetValue(v.signal, mode, 0, value);
}

// The words of a register-like variable's value (pairs of a/b words for the larger of
// its size and its type's bits, and one pair more; bits past the size zero); the count of
// characters that were no digit.
int vectorWords(std::string_view text, const VcdVar& v, uint32_t* words, size_t count)
{
    const int bad = binaryToVector(text.data(), text.size(), v.size, words);
    const size_t used = static_cast<size_t>((v.size + 31) / 32) * 2;
    std::fill(words + std::min(used, count), words + count, 0u);
    return bad;
}

size_t vectorWordCount(const VcdVar& v)
{
    return (static_cast<size_t>((std::max(v.bits, v.size) + 31) / 32) + 1) * 2;
}

// vectorWords for the usual value of a variable of at most 64 bits: one to n characters,
// each 0 or 1 (no fill, no unknown bit, no bad digit), gathered into one integer, eight
// characters at a time after the leading len % 8. False (words unset) for any other text.
// count is vectorWordCount's, at least 4.
bool plainVectorWords(const char* text, size_t len, int n, uint32_t* words, size_t count)
{
    if (len < 1 || n > 64 || len > static_cast<size_t>(n))
        return false;
    uint64_t value = 0;
    size_t i = len % 8;
#if defined(__SSE2__)
    if (len >= 16) {
        // Sixteen characters a time: their low bits, the first character's lowest, then
        // turned round at the end. The last few come from the sixteen that end the text.
        const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
        const __m128i zero = _mm_set1_epi8('0');
        uint64_t reversed = 0;
        for (i = 0; i + 16 <= len; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, fe), zero)) != 0xFFFF)
                return false;
            reversed |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7))) << i;
        }
        if (const size_t r = len - i; r != 0) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + len - 16));
            const auto digits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, fe), zero)));
            if (digits >> (16 - r) != (1u << r) - 1)
                return false;
            reversed |= static_cast<uint64_t>(
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(v, 7))) >> (16 - r))
                        << i;
        }
        uint64_t x = __builtin_bswap64(reversed);
        x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
        x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
        x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
        value = x >> (64 - len);
    } else
#endif
        if (len < 8) {
        for (size_t k = 0; k < len; ++k) {
            const unsigned d = static_cast<unsigned char>(text[k]) - '0';
            if (d > 1)
                return false;
            value = value << 1 | d;
        }
    } else {
        if (i != 0) {
            uint64_t x;
            std::memcpy(&x, text, sizeof x);
            const uint64_t mask = (uint64_t{1} << (8 * i)) - 1;
            if ((x & 0xFEFEFEFEFEFEFEFEull & mask) != (0x3030303030303030ull & mask))
                return false;
            value = (((x & mask & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56) >> (8 - i);
        }
        for (; i < len; i += 8) {
            uint64_t x;
            std::memcpy(&x, text + i, sizeof x);
            if ((x & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull)
                return false;
            // Byte k (the k-th character) lands on bit 7 - k of the top byte.
            value = value << 8 | (((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
        }
    }
    words[0] = static_cast<uint32_t>(value);
    words[1] = 0;
    words[2] = static_cast<uint32_t>(value >> 32);
    words[3] = 0;
    if (count == 6) {
        words[4] = 0;  // the usual spare pair, without a call
        words[5] = 0;
    } else {
        std::fill(words + 4, words + count, 0u);
    }
    return true;
}

// What the reader thread's preparation of a change holds: a header, then the words or
// the net bytes.
struct Prepared {
    int32_t form;  // 1 register words, 2 net bytes, 3 a net's text of only 0 and 1 (no bytes follow)
    int32_t bad;   // vectorWords' or netVectorBytes' result
    int32_t size;  // the variable's size
    int32_t pad;
};
enum { kPreparedWords = 1, kPreparedNetBytes = 2, kPreparedNetDigits = 3 };

// The prepared value of this change for v, or NULL.
const Prepared* preparedFor(const VcdConvState& st, const VcdVar& v, int form)
{
    if (!st.prepared || st.preparedVar != &v || st.preparedText != st.valueText.data())
        return nullptr;
    const auto* p = static_cast<const Prepared*>(st.prepared);
    return p->form == form && p->size == v.size ? p : nullptr;
}

// The writer's whole-value call for a register-like variable: after the first value
// through its handle, made once (the general call for a symbol the handle refuses).
int regLog(VcdVar& v, int mode, const uint32_t* words)
{
    if (mode == 0) {
        if (!v.handleTried) {
            zvxWrtRegHandleMake(v.signal, &v.regHandle);
            v.handleTried = true;
        }
        if (v.regHandle.sym)
            return zvxWrtRegSetChanges(&v.regHandle, words);
    }
    return zvxWrtRegLogValue(v.signal, mode, words);
}

int logVector(VcdConvState& st, VcdVar& v, int mode)
{
    if (const Prepared* p = preparedFor(st, v, kPreparedWords)) {
        if (p->bad > 0)
            vcdConvError("Bad digit in binary value");
        return regLog(v, mode, reinterpret_cast<const uint32_t*>(p + 1));
    }
    const size_t count = vectorWordCount(v);
    if (st.words.size() < count)
        st.words.resize(count);
    // Bits the type has beyond the declared size read as zero.
    std::fill(st.words.begin() + static_cast<std::ptrdiff_t>(count), st.words.end(), 0u);
    if (vectorWords(st.valueText, v, st.words.data(), count) > 0)
        vcdConvError("Bad digit in binary value");
    return regLog(v, mode, st.words.data());
}

int logIntegerElement(VcdConvState& st, VcdVar& v)
{
    const int pos = elementPosition(v);
    const VcdBitGroup* g = v.group;
    if (!v.signal || pos < 0 || pos > g->high - g->low)
        return 1;
    auto* buf = static_cast<uint32_t*>(zvxWrtGetValueBuffer(v.signal));
    if (!buf)
        return 1;
    uint32_t pair[2] = {0, 0};
    if (binaryToVector(st.valueText.data(), st.valueText.size(), 32, pair) > 0)
        vcdConvError("Bad digit in binary value");
    buf[2 * pos] = pair[0];
    buf[2 * pos + 1] = pair[1];
    return zvxWrtMemLogValue(v.signal, zvxWrtGetFirstValueMark(v.signal) ? 0 : 1);
}

// netVectorBytes from bit p on, the bits below p set from runs of 0 and 1; `path` as
// there (0: one character at a time).
[[gnu::always_inline]] inline int netBytesFrom(std::string_view text, int size, uint8_t* bytes, int p,
                                               int path)
{
    const int len = static_cast<int>(text.size());
    const auto* last = reinterpret_cast<const unsigned char*>(text.data()) + len - 1;
    const int inside = len < size ? len : size;
    int bad = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight digits at a time while they are all 0 or 1 (216 and 217): the text runs
        // from the highest bit down, so the eight characters come reversed.
        if (path >= 1)
            for (; p + 8 <= inside; p += 8) {
                uint64_t x;
                std::memcpy(&x, last - p - 7, sizeof x);
                if ((x & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull)
                    break;
                const uint64_t b = __builtin_bswap64(x & 0x0101010101010101ull) + 0xD8D8D8D8D8D8D8D8ull;
                std::memcpy(bytes + p, &b, sizeof b);
            }
    }
    for (; p < inside; ++p) {
        const int b = kNetBytes.v[last[-p]];
        bad |= b;
        bytes[p] = static_cast<uint8_t>(b);
    }
    for (int i = 0; i < len - inside; ++i)
        bad |= kNetBytes.v[static_cast<unsigned char>(text[static_cast<size_t>(i)])];
    if (bad < 0)
        return -1;
    if (inside < size)
        std::memset(bytes + inside, kNetBytes.v[static_cast<unsigned char>(fillOf(text))],
                    static_cast<size_t>(size - inside));
    return 0;
}

// A vector net's bytes, one per bit from the lowest, from its value text (a short text
// extends with its fill letter); negative when a character is no net value (the bytes
// are then not all set). Every character is checked (an illegal one, -1 in the table,
// leaves the sign bit in `bad`). `path` as for vcdConvNetBytes: runs of 0 and 1 go sixteen
// or eight at a time, any other letter one at a time from where its run begins.
inline int netVectorBytes(std::string_view text, int size, uint8_t* bytes, int path = 2)
{
    int p = 0;
#if defined(__SSE2__)
    const int len = static_cast<int>(text.size());
    const int inside = len < size ? len : size;
    if (path >= 2 && inside >= 16) {
        // Sixteen digits at a time while they are all 0 or 1 (216 and 217, the character
        // plus 0xA8), reversed. The last group ends at `inside` and may overlap the one
        // before, whose bytes it writes again with the same values.
        const auto* last = reinterpret_cast<const unsigned char*>(text.data()) + len - 1;
        const __m128i letterMask = _mm_set1_epi8(static_cast<char>(0xFE));
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i toByte = _mm_set1_epi8(static_cast<char>(0xA8));
        for (int q = 0;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - q - 15));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, letterMask), zero)) != 0xFFFF) {
                p = q;
                break;
            }
            __m128i r = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
            r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
            r = _mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q), _mm_add_epi8(r, toByte));
            if (q + 16 == inside) {
                p = inside;
                break;
            }
            q = std::min(q + 16, inside - 16);
        }
    }
#endif
    return netBytesFrom(text, size, bytes, p, path);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VCD_CONV_NET_AVX2 1
// netVectorBytes' runs of 0 and 1 with the wider instructions of processors that have
// them: 32 digits at a time (16 for a shorter text), each group reversed by one byte
// shuffle. Returns the bit the runs reached.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline int netRunsAvx2(std::string_view text, int size,
                                                                      uint8_t* bytes)
{
    const int len = static_cast<int>(text.size());
    const int inside = len < size ? len : size;
    const auto* last = reinterpret_cast<const unsigned char*>(text.data()) + len - 1;
    int p = 0;
    if (inside >= 32) {
        const __m256i letterMask = _mm256_set1_epi8(static_cast<char>(0xFE));
        const __m256i zero = _mm256_set1_epi8('0');
        const __m256i toByte = _mm256_set1_epi8(static_cast<char>(0xA8));
        const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        for (int q = 0;;) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last - q - 31));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, letterMask), zero)) != -1) {
                p = q;
                break;
            }
            // Each half reversed in place, then the halves swapped.
            const __m256i r =
                _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), _MM_SHUFFLE(1, 0, 3, 2));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + q), _mm256_add_epi8(r, toByte));
            if (q + 32 == inside) {
                p = inside;
                break;
            }
            q = std::min(q + 32, inside - 32);
        }
    } else if (inside >= 16) {
        const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        for (int q = 0;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - q - 15));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                                 _mm_set1_epi8('0'))) != 0xFFFF) {
                p = q;
                break;
            }
            const __m128i r = _mm_shuffle_epi8(v, reverse);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q),
                             _mm_add_epi8(r, _mm_set1_epi8(static_cast<char>(0xA8))));
            if (q + 16 == inside) {
                p = inside;
                break;
            }
            q = inside - 16;
        }
    }
    return p;
}

// Whether the runs from netRunsAvx2 made all the bytes: every character 0 or 1, none to fill.
inline bool netRunsDone(std::string_view text, int size, int p)
{
    return p == size && static_cast<size_t>(size) == text.size();
}

[[gnu::target("avx2")]] [[gnu::noinline]] int netVectorBytesAvx2(std::string_view text, int size,
                                                                 uint8_t* bytes)
{
    const int p = netRunsAvx2(text, size, bytes);
    return netRunsDone(text, size, p) ? 0 : netBytesFrom(text, size, bytes, p, 1);
}

const bool kNetAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Net kinds: the bytes of every bit, then the writer per bit.
int logNet(VcdConvState& st, VcdVar& v, int mode)
{
    const bool split = st.settings.splitPorts && v.signal2;
    const bool ports = st.portChange;
    uint8_t mainByte = st.mainByte;
    uint8_t outByte = st.outByte;
    if (ports) {
        const int s0 = st.strength0.empty() ? -1 : strengthDigit(st.strength0[0]);
        const int s1 = st.strength1.empty() ? -1 : strengthDigit(st.strength1[0]);
        const char state = st.valueText.empty() ? '\0' : st.valueText[0];
        if (s0 < 0 || s1 < 0 || !vcdConvPortByte(state, s0, s1, false, split, &mainByte, &outByte)) {
            vcdConvError("illegal port_value");
            return -1;
        }
        if (split)
            st.outByte = outByte;
    }
    const std::string_view text = st.valueText;
    const int size = v.size;
    const int len = static_cast<int>(text.size());
    if (!ports && !split && v.size != 1 && !v.group) {
        // A vector net: its bytes from the text, then the whole net in one writer call
        // (same records as bit by bit, the symbol checked once). The value buffers the
        // other forms compare with are not needed here. Every character is checked (an
        // illegal one, -1 in the table, leaves the sign bit in `bad`) before the writer
        // sees anything.
        const uint8_t* bytes;
        if (const Prepared* p = preparedFor(st, v, kPreparedNetBytes)) {
            if (p->bad < 0) {
                vcdConvError("illegal value");
                return -1;
            }
            bytes = reinterpret_cast<const uint8_t*>(p + 1);
        } else {
            if (st.netBytes.size() < static_cast<size_t>(size))
                st.netBytes.resize(static_cast<size_t>(size));
            if (netVectorBytes(text, size, st.netBytes.data()) < 0) {
                vcdConvError("illegal value");
                return -1;
            }
            bytes = st.netBytes.data();
        }
        if (mode == 0) {
            // Changes after the first value: the net's writer handle, made once, takes
            // them straight to the bits (the general call for a symbol it refuses).
            if (!v.handleTried) {
                zvxWrtNetHandleMake(v.signal, &v.netHandle);
                v.handleTried = true;
            }
            if (v.netHandle.sym)
                return zvxWrtNetSetChanges(&v.netHandle, bytes, size);
        }
        return zvxWrtNetSetBits(v.signal, mode, bytes, size, mode == 0 ? 1 : 0);
    }
    const uint8_t* cur = mode == 0 ? netBuffer(v.signal) : nullptr;
    const uint8_t* cur2 = mode == 0 && split ? netBuffer(v.signal2) : nullptr;
    if (v.size == 1 && !v.group) {
        int rc = setNetBit(v.signal, cur, mode, 0, mainByte);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, cur2, mode, 0, outByte);
        return rc;
    }
    if (v.group) {
        const int pos = groupBitPosition(v);
        int rc = setNetBit(v.signal, cur, mode, pos, mainByte);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, cur2, mode, pos, outByte);
        return rc;
    }
    if (!ports) {
        for (int i = 0; i < len; ++i)
            if (kNetBytes.v[static_cast<unsigned char>(text[static_cast<size_t>(i)])] < 0) {
                vcdConvError("illegal value");
                return -1;
            }
        // Split ports: both signals bit by bit.
        const int fillByte = kNetBytes.v[static_cast<unsigned char>(fillOf(text))];
        for (int p = 0; p < size; ++p) {
            const int b =
                p < len ? kNetBytes.v[static_cast<unsigned char>(text[static_cast<size_t>(len - 1 - p)])]
                        : fillByte;
            int rc = setNetBit(v.signal, cur, mode, p, static_cast<uint8_t>(b));
            if (rc == 0 && split)
                rc = setNetBit(v.signal2, cur2, mode, p, outByte);
            if (rc != 0)
                return rc;
        }
        return 0;
    }
    if (len != size || static_cast<int>(st.strength0.size()) != size ||
        static_cast<int>(st.strength1.size()) != size) {
        vcdConvError("illegal value");
        return -1;
    }
    for (int i = 0; i < size; ++i) {
        const auto k = static_cast<size_t>(i);
        const int s0 = strengthDigit(st.strength0[k]);
        const int s1 = strengthDigit(st.strength1[k]);
        uint8_t m = 0, o = 0;
        if (s0 < 0 || s1 < 0 || !vcdConvPortByte(text[k], s0, s1, true, split, &m, &o)) {
            vcdConvError("illegal port_value");
            return -1;
        }
        const int p = size - 1 - i;
        int rc = setNetBit(v.signal, cur, mode, p, m);
        if (rc == 0 && split)
            rc = setNetBit(v.signal2, cur2, mode, p, o);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Logs the current value into a variable and the aliases of other kinds chained to it.
void logValue(VcdConvState& st, VcdVar* first)
{
    for (VcdVar* v = first; v; v = v->next) {
        if (v->skip)
            return;
        if (!v->signal && v->kind != VK_EVENT)
            continue;  // a kind that has no signal: its changes are not logged
        const int mode = v->logged ? 0 : 1;
        int rc = 0;
        switch (v->kind) {
        case VK_EVENT:
            // The first occurrence starts the log and is an occurrence too: a log start
            // alone reads back as no event.
            rc = v->logged ? 0 : zvxWrtLogValue(v->signal);
            if (rc == 0)
                rc = zvxWrtTriggerEvent(v->signal);
            break;
        case VK_INTEGER:
            if (v->group)
                rc = logIntegerElement(st, *v);
            else
                rc = logVector(st, *v, zvxWrtGetFirstValueMark(v->signal) ? 0 : 1);
            break;
        case VK_PARAMETER:
        case VK_REG:
        case VK_TIME: rc = logVector(st, *v, mode); break;
        case VK_REAL:
        case VK_WREAL: rc = logReal(st, *v, mode); break;
        default: rc = logNet(st, *v, mode); break;
        }
        if (rc < 0)
            return;  // a value error ends this log
        if (rc != 0) {
            v->skip = true;
            return;
        }
        if (!v->logged)
            v->logged = true;  // stored once: the reader thread's preparer reads this variable
    }
}

// The change most changes are: a variable alone under its code (no alias of another
// kind), past its first value and with its writer handle made, whose value the reader
// thread read or prepared. It takes logValue's steps for that variable without the
// general ones: the handle's change call, the prepared value's digit error, a refusal
// that ends the variable's log. -1 when the general steps must take the change.
__attribute__((always_inline)) inline int handleChange(const VcdConvState& st, VcdVar& v, const double* real,
                                                       const Prepared* p, const char* value)
{
    if (v.next || v.skip || !v.logged || !v.handleTried)
        return -1;
    int rc;
    switch (v.kind) {
    case VK_PARAMETER:
    case VK_REG:
    case VK_TIME:
        if (!p || p->form != kPreparedWords || p->size != v.size || !v.regHandle.sym)
            return -1;
        v.fastKind = VCD_FAST_REG;
        if (p->bad > 0)
            vcdConvError("Bad digit in binary value");
        rc = zvxWrtRegSetChanges(&v.regHandle, reinterpret_cast<const uint32_t*>(p + 1));
        break;
    case VK_REAL:
    case VK_WREAL: {
        // A text the reader read as a number is none of the X and Z spellings.
        if (!real || !v.realHandle.sym)
            return -1;
        v.fastKind = VCD_FAST_REAL;
        const double value = *real;
        if (std::memcmp(v.realHandle.value, &value, sizeof value) == 0)
            return 0;
        rc = zvxWrtRealSetChange(&v.realHandle, value);
        break;
    }
    case VK_EVENT:
    case VK_INTEGER: return -1;
    default:
        if (!p || p->size != v.size || v.size == 1 || v.group || (st.settings.splitPorts && v.signal2) ||
            !v.netHandle.sym)
            return -1;
        if (p->form == kPreparedNetDigits) {
            // The text's digits to the writer as they are.
            v.fastKind = VCD_FAST_NET;
            rc = zvxWrtNetSetDigitChanges(&v.netHandle, value + 1, v.size);
            break;
        }
        if (p->form != kPreparedNetBytes || p->bad < 0)
            return -1;
        v.fastKind = VCD_FAST_NET;
        rc = zvxWrtNetSetChanges(&v.netHandle, reinterpret_cast<const uint8_t*>(p + 1), v.size);
        break;
    }
    // The current-value fields of the state are not set: each change sets them before
    // the general steps read them.
    if (rc > 0)
        v.skip = true;
    return 0;
}

// A lone one-bit register-like variable past its first value, with its handle made:
// logValue's steps for a scalar change of it, the words of its one digit (as vectorWords
// makes them) through the handle. False when the general steps must take the change.
bool scalarRegChange(VcdVar& v, char digit)
{
    if (v.next || v.skip || !v.logged || !v.handleTried || !v.regHandle.sym || v.size != 1 ||
        (v.kind != VK_REG && v.kind != VK_PARAMETER && v.kind != VK_TIME))
        return false;
    uint32_t words[8] = {};
    if (vectorWordCount(v) > std::size(words))
        return false;
    const int planes = digitPlanes(static_cast<unsigned char>(digit));
    if (planes < 0)
        return false;
    words[0] = static_cast<uint32_t>(planes & 1);
    words[1] = static_cast<uint32_t>(planes >> 1);
    if (zvxWrtRegSetChanges(&v.regHandle, words) > 0)
        v.skip = true;
    return true;
}

// Stops the value section because of a change that cannot be logged.
int valueFailure(VcdConvState& st, const char* text)
{
    vcdConvError(text);
    st.valueError = true;
    return 2;
}

}  // namespace

int vcdConvScalarCode(char c, char* text)
{
    const int byte = kNetBytes.v[static_cast<unsigned char>(c)];
    if (byte >= 0 && text) {
        // The value text: the value bits of the byte.
        static const char kText[4] = {'0', '1', 'Z', 'X'};
        text[0] = kText[byte & 3];
        text[1] = '\0';
    }
    return byte;
}

int vcdConvBinaryToVector(const char* text, int n, uint32_t* words)
{
    if (!text)
        text = "";
    return binaryToVector(text, std::strlen(text), n, words);
}

bool vcdConvRealText(const char* text, size_t len, double* value)
{
    // Plain decimal texts (what simulators write) through from_chars: correctly rounded
    // like strtod and several times faster. What it does not take whole (a sign '+', hex,
    // inf and nan spellings, trailing characters, out of range) goes to strtod, whose
    // reading of a leading number the conversion has always used.
    const char* end = text + len;
    const char* digits = len > 0 && text[0] == '-' ? text + 1 : text;
    if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        double v;
        const auto r = std::from_chars(text, end, v);
        if (r.ec == std::errc() && r.ptr == end) {
            *value = v;
            return true;
        }
    }
    const std::string copy(text, len);
    char* stop = nullptr;
    *value = std::strtod(copy.c_str(), &stop);
    return stop != copy.c_str();
}

bool vcdConvPortByte(char state, int s0, int s1, bool multiBit, bool split, uint8_t* mainOut, uint8_t* outOut)
{
    const uint8_t zero = netByte(kV0, s0, s0);
    const uint8_t one = netByte(kV1, s1, s1);
    const uint8_t unk = netByte(kVX, s0, s1);
    const uint8_t hiz = netByte(kVZ, s0, s1);
    const uint8_t off = netByte(kVZ, 0, 0);
    // Resolved by strength: the stronger side wins, equal strengths give X.
    const uint8_t resolved = s0 > s1 ? zero : s0 < s1 ? one : unk;
    uint8_t m;
    switch (state) {
    case '0': m = zero; break;
    case '1': m = one; break;
    case '?': m = unk; break;
    case 'A':
    case 'B': m = multiBit ? unk : resolved; break;
    case 'C': m = multiBit ? unk : (s0 > s1 ? zero : unk); break;
    case 'a': m = multiBit ? unk : (s0 > s1 ? zero : s0 < s1 ? netByte(kVX, s1, s1) : unk); break;
    case 'b':
    case 'c': m = multiBit ? unk : (s0 < s1 ? one : unk); break;
    case 'D':
    case 'd':
    case 'L':
    case 'l': m = zero; break;
    case 'U':
    case 'u':
    case 'H':
    case 'h': m = one; break;
    case 'N':
    case 'X': m = unk; break;
    case 'Z':
    case 'T':
    case 'F':
    case 'f': m = hiz; break;
    default: return false;
    }
    if (!split) {
        *mainOut = m;
        *outOut = 0;
        return true;
    }
    // Split ports: the strengths of A, B, C, a, b, c are those of the unsplit byte.
    const int ss0 = (m >> 5) & 7;
    const int ss1 = (m >> 2) & 7;
    auto with = [&](int value) { return netByte(value, ss0, ss1); };
    uint8_t in, out;
    switch (state) {
    case '0': in = out = zero; break;
    case '1': in = out = one; break;
    case '?': in = out = unk; break;
    case 'A':
        in = with(kV0);
        out = with(kV1);
        break;
    case 'B':
        in = with(kV1);
        out = with(kV0);
        break;
    case 'C':
        in = multiBit ? with(kVX) : m;
        out = with(kV0);
        break;
    case 'a':
        in = with(kV0);
        out = with(kVX);
        break;
    case 'b':
        in = with(kV1);
        out = with(kVX);
        break;
    case 'c':
        in = multiBit ? with(kVX) : m;
        out = with(kV1);
        break;
    case 'D':
    case 'd':
        in = zero;
        out = off;
        break;
    case 'U':
    case 'u':
        in = one;
        out = off;
        break;
    case 'N':
        in = unk;
        out = off;
        break;
    case 'Z':
        in = hiz;
        out = off;
        break;
    case 'L':
    case 'l':
        in = off;
        out = zero;
        break;
    case 'H':
    case 'h':
        in = off;
        out = one;
        break;
    case 'X':
        in = off;
        out = unk;
        break;
    case 'T':
        in = off;
        out = hiz;
        break;
    default: in = out = hiz; break;  // F, f
    }
    *mainOut = in;
    *outOut = out;
    return true;
}

int vcdConvOnTime(intptr_t high, intptr_t low)
{
    VcdConvState& st = vcdConvState();
    const uint64_t t =
        (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    st.lastTime = static_cast<int64_t>(t);
    // The writer keeps nothing before its latest time (a time that goes back is refused).
    if (!st.timeSeen || st.lastTime > st.latestTime)
        st.latestTime = st.lastTime;
    st.timeSeen = true;
    if (st.file)
        zvxTimeAdvance(st.file, st.lastTime, 0);
    return 0;
}

intptr_t vcdConvResolveCode(const void* context, const char* code, size_t length)
{
    const auto& lk = *static_cast<const VcdConvLookup*>(context);
    // Codes of one or two characters (nearly every change of a small design) by their
    // table slot here, without the general lookup's call.
    if (lk.shortCodes && length - 1 < 2)
        if (const int slot = vcdConvShortCodeSlot(code, length); slot >= 0)
            return static_cast<intptr_t>(lk.shortCodes[static_cast<size_t>(slot)]);
    return static_cast<intptr_t>(lookupIndex(lk, std::string_view(code, length)));
}

VcdConvPrepareForm vcdConvPrepareFormOf(const VcdVar& v, bool splitPorts)
{
    VcdConvPrepareForm f;
    f.size = v.size;
    if (v.size <= 1 || realKind(v.kind) || v.kind == VK_EVENT || v.group)
        f.form = VCD_PREPARE_NONE;
    else if (v.kind == VK_INTEGER || v.kind == VK_PARAMETER || v.kind == VK_REG || v.kind == VK_TIME)
        f.form = VCD_PREPARE_WORDS;
    else if (splitPorts && v.signal2)
        f.form = VCD_PREPARE_NONE;  // both signals bit by bit
    else
        f.form = v.size >= kVcdConvNetDigitsFrom ? VCD_PREPARE_NET_DIGITS : VCD_PREPARE_NET_BYTES;
    return f;
}

int vcdConvNetBytes(std::string_view text, int size, uint8_t* bytes, int path)
{
#if defined(VCD_CONV_NET_AVX2)
    if (path >= 3 && kNetAvx2)
        return netVectorBytesAvx2(text, size, bytes);
#endif
    return netVectorBytes(text, size, bytes, std::min(path, 2));
}

bool vcdConvNetBytesWide()
{
#if defined(VCD_CONV_NET_AVX2)
    return kNetAvx2;
#else
    return false;
#endif
}

namespace {

// The preparer's register-like branch, apart from the net one so that a net's change
// pays for none of its registers.
[[gnu::noinline]] size_t prepareWords(const VcdVar& v, std::string_view text, Prepared* p, size_t room)
{
    const size_t count = vectorWordCount(v);
    const size_t need = sizeof(Prepared) + count * sizeof(uint32_t);
    if (need > room)
        return 0;
    auto* words = reinterpret_cast<uint32_t*>(p + 1);
    const int bad = plainVectorWords(text.data(), text.size(), v.size, words, count)
                        ? 0
                        : vectorWords(text, v, words, count);
    *p = Prepared{kPreparedWords, bad, v.size, 0};
    return need;
}

}  // namespace

namespace {

// The preparer's net branch: the header and the bytes, the room checked; the widest way
// the processor has, out of line so that the preparer itself keeps no frame.
[[gnu::noinline]] size_t prepareNetBytes(Prepared* p, std::string_view text, int size)
{
    *p = Prepared{kPreparedNetBytes, netVectorBytes(text, size, reinterpret_cast<uint8_t*>(p + 1)), size, 0};
    return sizeof(Prepared) + static_cast<size_t>(size);
}

#if defined(VCD_CONV_NET_AVX2)
// The rest of a net's bytes after the runs (any other letter, a fill), apart from the
// runs so that a change of only 0 and 1 pays for no frame.
[[gnu::noinline]] size_t prepareNetBytesFrom(Prepared* p, std::string_view text, int size, int from)
{
    *p = Prepared{kPreparedNetBytes, netBytesFrom(text, size, reinterpret_cast<uint8_t*>(p + 1), from, 1),
                  size, 0};
    return sizeof(Prepared) + static_cast<size_t>(size);
}

[[gnu::target("avx2")]] [[gnu::noinline]] size_t prepareNetBytesAvx2(Prepared* p, std::string_view text,
                                                                     int size)
{
    const int from = netRunsAvx2(text, size, reinterpret_cast<uint8_t*>(p + 1));
    if (!netRunsDone(text, size, from))
        return prepareNetBytesFrom(p, text, size, from);
    *p = Prepared{kPreparedNetBytes, 0, size, 0};
    return sizeof(Prepared) + static_cast<size_t>(size);
}
#endif

// Whether a text of at least sixteen characters holds only 0 and 1: sixteen at a time, the
// last sixteen overlapping the ones before; a character less '0' is 0 or 1 for a digit, so
// that one test takes a group and the one that ends the text at once.
inline bool onlyDigits(std::string_view text)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i above = _mm_set1_epi8(static_cast<char>(0xFE));
    const char* const s = text.data();
    const size_t n = text.size();
    const __m128i end = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)), zero);
    for (size_t k = 0;; k += 16) {
        const __m128i v =
            _mm_or_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)), zero), end);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, above), _mm_setzero_si128())) != 0xFFFF)
            return false;
        if (k + 32 >= n)
            return true;
    }
#else
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
#endif
}

[[gnu::always_inline]] inline size_t prepareByForm(const VcdConvLookup& lk, size_t at, VcdConvPrepareForm f,
                                                   std::string_view text, void* out, size_t room)
{
    auto* p = static_cast<Prepared*>(out);
    if (f.form == VCD_PREPARE_NET_DIGITS && text.size() == static_cast<size_t>(f.size) && onlyDigits(text)) {
        // The writer takes the digits as they are: only the header.
        if (sizeof(Prepared) > room)
            return 0;
        *p = Prepared{kPreparedNetDigits, 0, f.size, 0};
        return sizeof(Prepared);
    }
    if (f.form >= VCD_PREPARE_NET_BYTES) {
        if (sizeof(Prepared) + static_cast<size_t>(f.size) > room)
            return 0;
#if defined(VCD_CONV_NET_AVX2)
        if (kNetAvx2)
            return prepareNetBytesAvx2(p, text, f.size);
#endif
        return prepareNetBytes(p, text, f.size);
    }
    if (f.form == VCD_PREPARE_WORDS)
        return prepareWords(*lk.table[at], text, p, room);
    return 0;
}

// Without the table of forms: the form from the variable.
[[gnu::noinline]] size_t prepareByVariable(const VcdConvLookup& lk, size_t at, std::string_view text,
                                           void* out, size_t room)
{
    return prepareByForm(lk, at, vcdConvPrepareFormOf(*lk.table[at], lk.splitPorts), text, out, room);
}

}  // namespace

size_t vcdConvPrepareValue(const void* context, intptr_t slot, const char* value, size_t length, void* out,
                           size_t room)
{
    // Only what the first variable of the code reads from the text, and only from fields
    // that stay unchanged while values are logged (kind, size, bits, group, split), as
    // the table of forms holds them.
    const auto& lk = *static_cast<const VcdConvLookup*>(context);
    if (slot < 0 || static_cast<size_t>(slot) >= lk.count || length < 1)
        return 0;
    const auto at = static_cast<size_t>(slot);
    const std::string_view text(value + 1, length - 1);
    if (!lk.prepareForms)
        return prepareByVariable(lk, at, text, out, room);
    return prepareByForm(lk, at, lk.prepareForms[at], text, out, room);
}

int vcdConvOnScalar(const char* code, int value, intptr_t codeLength, intptr_t slot)
{
    VcdConvState& st = vcdConvState();
    if (vcdrGetFileKind() != VR_FK_ORIGINAL)
        return valueFailure(st, "syntax error");
    VcdVar* first = lookup(st, code, codeLength, slot);
    if (!first)
        return valueFailure(st, "unknown VCD symbol found");
    if (!first->signal && !first->next && first->kind != VK_EVENT)
        return 0;  // a kind without a signal: nothing to log
    char text[2];
    const int byte = vcdConvScalarCode(static_cast<char>(value), text);
    if (byte < 0)
        return valueFailure(st, "illegal value");
    st.mainByte = static_cast<uint8_t>(byte);
    std::memcpy(st.scalarText, text, sizeof st.scalarText);
    st.valueText = std::string_view(st.scalarText, 1);
    st.portChange = false;
    st.prepared = nullptr;
    st.preReadText = nullptr;
    if (scalarRegChange(*first, text[0]))
        return 0;
    logValue(st, first);
    return 0;
}

namespace {

// vcdConvOnVector past the change handleChange takes (kept out of line: the direct
// calls' path holds only that change's steps).
__attribute__((noinline)) int vectorGeneral(VcdConvState& st, const char* code, const char* value,
                                            intptr_t codeLength, intptr_t valueLength, intptr_t slot,
                                            const double* real, const void* prepared)
{
    if (value && valueLength > 0)
        st.valueText = std::string_view(value + 1, static_cast<size_t>(valueLength - 1));
    else
        st.valueText = value && *value ? std::string_view(value + 1) : std::string_view();
    st.preReadText = real ? st.valueText.data() : nullptr;
    if (real)
        st.preReadReal = *real;
    VcdVar* first = lookup(st, code, codeLength, slot);
    st.prepared = prepared;
    st.preparedVar = first;
    st.preparedText = st.valueText.data();
    if (!first)
        return valueFailure(st, "unknown VCD symbol found");
    if (!first->signal && !first->next && first->kind != VK_EVENT)
        return 0;
    st.portChange = false;
    if (first->size == 1 && !realKind(first->kind)) {
        char text[2];
        const char c = st.valueText.empty() ? '\0' : st.valueText[0];
        const int byte = vcdConvScalarCode(c, text);
        if (byte < 0)
            return valueFailure(st, "illegal value");
        st.mainByte = static_cast<uint8_t>(byte);
        std::memcpy(st.scalarText, text, sizeof st.scalarText);
        st.valueText = std::string_view(st.scalarText, 1);
    }
    logValue(st, first);
    return 0;
}

// vcdConvOnVector's steps, inlined into both of its callers.
__attribute__((always_inline)) inline int onVector(const char* code, const char* value, intptr_t codeLength,
                                                   intptr_t valueLength, intptr_t slot, const double* real,
                                                   const void* prepared)
{
    VcdConvState& st = vcdConvState();
    if (vcdrGetFileKind() != VR_FK_ORIGINAL)
        return valueFailure(st, "syntax error");
    if (slot > 0 && valueLength > 1 && value && static_cast<size_t>(slot - 1) < st.table.size()) {
        VcdVar& v = *st.table[static_cast<size_t>(slot - 1)];
        if (const int rc = handleChange(st, v, real, static_cast<const Prepared*>(prepared), value); rc >= 0)
            return rc;
    }
    return vectorGeneral(st, code, value, codeLength, valueLength, slot, real, prepared);
}

}  // namespace

int vcdConvOnVector(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                    intptr_t slot, const double* real, const void* prepared)
{
    return onVector(code, value, codeLength, valueLength, slot, real, prepared);
}

namespace {

// vcdConvDirectVector past the usual change.
[[gnu::noinline]] int directVectorGeneral(const char* code, const char* value, intptr_t codeLength,
                                          intptr_t valueLength, intptr_t slot, const double* real,
                                          const void* prepared)
{
    // The callback's guard (vcd_conv.cpp's guardedStep) around the same steps, here so
    // that the change most changes are takes one call from the reader to the writer.
    if (vcdConvState().exitCode >= 0)
        return 3;
    try {
        return onVector(code, value, codeLength, valueLength, slot, real, prepared);
    } catch (const std::bad_alloc&) {
        vcdConvFatal("Out of memory - try logging fewer VCD variables");
        return 3;
    }
}

}  // namespace

int vcdConvDirectVector(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                        intptr_t slot, const double* real, const void* prepared)
{
    // The usual change, of a variable that handleChange took before (fastKind) with its
    // value read or prepared, with the general steps that concern it: no exit pending,
    // the file's kind, the handle's change call and its refusal ending the log. Whether it
    // goes this way is known before any call, so that the general way needs no argument
    // kept across one.
    VcdConvState& st = vcdConvState();
    const auto at = static_cast<size_t>(slot - 1);
    if (st.exitCode < 0 && slot > 0 && at < st.table.size() && valueLength > 1 && value) {
        VcdVar& v = *st.table[at];
        const auto* p = static_cast<const Prepared*>(prepared);
        const uint8_t fast = v.skip ? uint8_t{VCD_FAST_NONE} : v.fastKind;
        bool taken;
        if (fast == VCD_FAST_NET)
            taken = p && p->size == v.size &&
                    (p->form == kPreparedNetDigits || (p->form == kPreparedNetBytes && p->bad >= 0));
        else if (fast == VCD_FAST_REG)
            taken = p && p->form == kPreparedWords && p->size == v.size;
        else
            taken = fast == VCD_FAST_REAL && real;
        if (taken) {
            int rc;
            try {
                if (vcdrGetFileKind() != VR_FK_ORIGINAL)
                    return valueFailure(st, "syntax error");
                if (fast == VCD_FAST_NET) {
                    rc = p->form == kPreparedNetDigits
                             ? zvxWrtNetSetDigitChanges(&v.netHandle, value + 1, v.size)
                             : zvxWrtNetSetChanges(&v.netHandle, reinterpret_cast<const uint8_t*>(p + 1),
                                                   v.size);
                } else if (fast == VCD_FAST_REG) {
                    if (p->bad > 0)
                        vcdConvError("Bad digit in binary value");
                    rc = zvxWrtRegSetChanges(&v.regHandle, reinterpret_cast<const uint32_t*>(p + 1));
                } else {
                    const double number = *real;
                    if (std::memcmp(v.realHandle.value, &number, sizeof number) == 0)
                        return 0;
                    rc = zvxWrtRealSetChange(&v.realHandle, number);
                }
            } catch (const std::bad_alloc&) {
                vcdConvFatal("Out of memory - try logging fewer VCD variables");
                return 3;
            }
            if (rc > 0)
                v.skip = true;
            return 0;
        }
    }
    return directVectorGeneral(code, value, codeLength, valueLength, slot, real, prepared);
}

int vcdConvOnPort(const char* code, const char* value, const char* s0, const char* s1)
{
    VcdConvState& st = vcdConvState();
    const char* text = value && *value ? value + 1 : "";
    if (!s0)
        s0 = "";
    if (!s1)
        s1 = "";
    const size_t n = std::strlen(text);
    if (n != std::strlen(s0) || n != std::strlen(s1))
        return valueFailure(st, "illegal value");
    st.valueText = std::string_view(text, n);
    st.prepared = nullptr;
    st.preReadText = nullptr;
    st.strength0.assign(s0);
    st.strength1.assign(s1);
    st.portChange = true;
    const size_t start = lookupIndex(st, code);
    for (size_t i = start; i < st.table.size() && st.table[i]->code == st.table[start]->code; ++i)
        logValue(st, st.table[i]);
    return 0;
}

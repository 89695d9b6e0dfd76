// Byte strings in protected stored forms, wiped on release, and their serial text form.
#include "base/pstring.h"

#include <cstdlib>
#include <cstring>

#include "base/dstr.h"

namespace {

// These defaults serve the overloads without hook arguments. Each record stores the hooks it was
// made with, so changing the defaults leaves existing objects releasing through their old ones.
pstring_alloc_fn g_alloc = &std::malloc;
pstring_realloc_fn g_realloc = &std::realloc;
pstring_free_fn g_free = &std::free;

// Overwrites a buffer in a way the compiler may not drop as a dead store before free.
void wipe(void* p, uint8_t byte, size_t n)
{
    if (p == nullptr || n == 0)
        return;
    std::memset(p, byte, n);
    asm volatile("" : : "r"(p) : "memory");
}

// --- stored-form transforms (mode 0: rotation by position; mode 2: keyed pairs) ---

inline unsigned rot_amount(size_t i) { return static_cast<unsigned>(i % 7) + 1; }

// The amount runs from 1 to 7 and repeats every seven positions, so both shifts stay between 1 and
// 7. At position 0, 'A' (0x41) becomes 0x82, and rotr8 with the same amount restores it.
inline uint8_t rotl8(uint8_t v, unsigned r) { return static_cast<uint8_t>((v << r) | (v >> (8 - r))); }
inline uint8_t rotr8(uint8_t v, unsigned r) { return static_cast<uint8_t>((v >> r) | (v << (8 - r))); }

// Both sequences wrap modulo 256 and must keep their values, since stored forms depend on them. At
// position 1 the marker is 0x67 and the key 0xC4.
inline uint8_t pair_marker(size_t i) { return static_cast<uint8_t>(0x5A + i * 13); }
inline uint8_t pair_key(size_t i) { return static_cast<uint8_t>(0xA7 + i * 29); }

// The caller provides n bytes of room, or 2 * n for pairs, and adds the terminator itself. In
// pairs, 'A' at position 0 becomes 0x5A followed by 0x41 ^ 0xA7 = 0xE6.
void encode(uint8_t mode, const uint8_t* text, size_t n, uint8_t* out)
{
    switch (mode) {
    case PSTRING_ROTATED:
        for (size_t i = 0; i < n; ++i)
            out[i] = rotl8(text[i], rot_amount(i));
        break;
    case PSTRING_PLAIN: std::memcpy(out, text, n); break;
    default:
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = pair_marker(i);
            out[2 * i + 1] = static_cast<uint8_t>(text[i] ^ pair_key(i));
        }
        break;
    }
}

// Length of the plain text without decoding it; false for an unknown mode.
bool decoded_length(const pstring* p, uint32_t* len)
{
    if (p->stored == nullptr) {
        *len = 0;
        return true;
    }
    switch (p->mode) {
    case PSTRING_ROTATED:
    case PSTRING_PLAIN:
        // Rotation keeps zero bytes zero and others non-zero, so the text ends where the
        // stored form has its first zero byte.
        *len = static_cast<uint32_t>(strnlen(p->stored, p->stored_len));
        return true;
    // Pairs may contain zero bytes, so the length comes from stored_len and not from a search for
    // a terminator. An odd last byte is ignored: 5 stored bytes give length 2.
    case PSTRING_PAIRED: *len = p->stored_len / 2; return true;
    default: return false;
    }
}

// --- the serial alphabet: 64 identifier characters, one 6-bit value each ---

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$";
// 64 digits plus the terminating zero; a missing or extra character would shift the 6-bit values.
static_assert(sizeof(kDigits) == 65);

// The inverse of kDigits, built at compile time. Characters outside the alphabet map to -1, and so
// does the zero byte, which is what stops the readers at the end of a string.
struct DigitTable {
    int8_t value[256];
    constexpr DigitTable() : value{}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int d = 0; d < 64; ++d)
            value[static_cast<uint8_t>(kDigits[d])] = static_cast<int8_t>(d);
    }
};
constexpr DigitTable kDigitValue{};

// The cast keeps a char above 127 from becoming a negative index where char is signed.
inline int digit_value(char c) { return kDigitValue.value[static_cast<uint8_t>(c)]; }

// Appends to a dstr through a small buffer, so a long body costs few appends.
class DigitSink {
public:
    explicit DigitSink(dstr* s) : s_(s) {}
    // The last digits reach the dstr here, so the target text is complete only once the sink has
    // been flushed or destroyed.
    ~DigitSink() { flush(); }
    void put(unsigned v) { put_char(kDigits[v & 63]); }
    void put_char(char c)
    {
        buf_[n_++] = c;
        if (n_ == sizeof(buf_))
            flush();
    }
    // Writes v as `digits` 6-bit groups, most significant first.
    void number(uint32_t v, unsigned digits)
    {
        // put() masks each shifted value to 6 bits. number(65, 2) writes 1 and 1, "BB"; with six
        // digits the top shift is 30, still within 32 bits.
        for (unsigned i = digits; i-- > 0;)
            put(static_cast<unsigned>(v >> (6 * i)));
    }
    void flush()
    {
        if (n_ > 0)
            dstrAppendN(s_, buf_, n_);
        // Resetting the count makes a second flush harmless, as when the buffer filled exactly
        // before destruction.
        n_ = 0;
    }

private:
    dstr* s_;
    char buf_[256];
    size_t n_ = 0;
};

// Reads up to `digits` digits as one number; a character outside the alphabet (the
// terminator included) ends it early with the value so far and is not consumed.
uint32_t read_number(const char** pos, unsigned digits)
{
    // Undoes DigitSink::number: "BB" gives (1 << 6) | 1 = 65. An early stop is not reported, so
    // callers that need all digits must check them beforehand.
    uint32_t v = 0;
    const char* p = *pos;
    for (unsigned i = 0; i < digits; ++i) {
        int d = digit_value(*p);
        if (d < 0)
            break;
        v = (v << 6) | static_cast<uint32_t>(d);
        ++p;
    }
    *pos = p;
    return v;
}

// Number of body digits that encode n bytes (the final padding digit is not needed).
size_t body_digits(size_t n)
{
    // Four bytes need 4 + 2 = 6 digits and five need 4 + 3 = 7. The serialiser adds one zero digit
    // when the remainder is 0 or 2, and that digit is not counted here.
    const size_t rem = n % 3;
    return (n / 3) * 4 + (rem == 1 ? 2 : rem == 2 ? 3 : 0);
}

// The new record has no buffers and owns what is put into it unless the caller sets borrowed. It
// can go to pstring_destroy straight away, which pstring_new relies on when a text is too long.
pstring* make_record(pstring_alloc_fn alloc, pstring_realloc_fn realloc, pstring_free_fn free, uint8_t mode)
{
    auto* p = static_cast<pstring*>(alloc(sizeof(pstring)));
    p->alloc = alloc;
    p->free = free;
    p->realloc = realloc;
    p->stored_len = 0;
    p->text_len = 0;
    p->stored = nullptr;
    p->text = nullptr;
    p->mode = mode;
    p->borrowed = 0;
    return p;
}

}  // namespace

void pstring_set_mem_funcs(pstring_alloc_fn alloc, pstring_realloc_fn realloc, pstring_free_fn free)
{
    g_alloc = alloc;
    g_realloc = realloc;
    g_free = free;
}

void pstring_get_mem_funcs(pstring_alloc_fn* alloc, pstring_realloc_fn* realloc, pstring_free_fn* free)
{
    if (alloc != nullptr)
        *alloc = g_alloc;
    if (realloc != nullptr)
        *realloc = g_realloc;
    if (free != nullptr)
        *free = g_free;
}

int pstring_new(pstring** out, int mode, const char* text)
{
    return pstring_new(out, mode, text, g_alloc, g_realloc, g_free);
}

int pstring_new(pstring** out, int mode, const char* text, pstring_alloc_fn alloc, pstring_realloc_fn realloc,
                pstring_free_fn free)
{
    // realloc may be null because it is only stored. A return from this check or the next leaves
    // *out untouched, unlike the too-long case below.
    if (out == nullptr || alloc == nullptr || free == nullptr)
        return 0;
    if (text == nullptr || mode < 0 || mode > 2)
        return 0;
    pstring* p = make_record(alloc, realloc, free, static_cast<uint8_t>(mode));
    const size_t n = std::strlen(text);
    // Pairs take two bytes per character, so the longest paired text is 2147483647 bytes, half the
    // plain limit.
    const size_t stored = mode == PSTRING_PAIRED ? 2 * n : n;
    if (stored > UINT32_MAX) {
        // The stored length is a 32-bit field: a longer text cannot be encoded.
        pstring_destroy(p);
        *out = nullptr;
        return 0;
    }
    p->stored = static_cast<char*>(alloc(stored + 1));
    encode(p->mode, reinterpret_cast<const uint8_t*>(text), n, reinterpret_cast<uint8_t*>(p->stored));
    // The terminator is extra and not counted in stored_len.
    p->stored[stored] = '\0';
    p->stored_len = static_cast<uint32_t>(stored);
    *out = p;
    return 1;
}

int pstring_wrap(pstring** out, int mode, const char* stored)
{
    return pstring_wrap(out, mode, stored, g_alloc, g_realloc, g_free);
}

int pstring_wrap(pstring** out, int mode, const char* stored, pstring_alloc_fn alloc,
                 pstring_realloc_fn realloc, pstring_free_fn free)
{
    if (out == nullptr || alloc == nullptr || free == nullptr)
        return 0;
    pstring* p = make_record(alloc, realloc, free, static_cast<uint8_t>(mode));
    // The caller's buffer is kept, not copied, so it must outlive the object. The const is cast
    // away to fit the field; borrowed, set below, keeps pstring_destroy from wiping or freeing it.
    p->stored = const_cast<char*>(stored);
    // The bound keeps the length within the 32-bit field. The mode is not checked here; an unknown
    // one shows up later as a null pstring_text and a length of 0.
    p->stored_len = stored != nullptr ? static_cast<uint32_t>(strnlen(stored, UINT32_MAX)) : 0;
    p->borrowed = 1;
    *out = p;
    return 1;
}

uint32_t pstring_length(pstring* p)
{
    if (p == nullptr)
        return 0;
    // Zero stands for "not known yet", so an empty text is measured again on each call, with the
    // same result.
    if (p->text_len == 0) {
        uint32_t len = 0;
        if (decoded_length(p, &len))
            p->text_len = len;
    }
    return p->text_len;
}

const char* pstring_text(pstring* p)
{
    if (p == nullptr)
        return nullptr;
    // The returned pointer belongs to the object. It ends with pstring_drop_text, pstring_destroy
    // or pstring_compare_nocase.
    if (p->text != nullptr)
        return p->text;
    uint32_t len = 0;
    if (p->stored == nullptr || !decoded_length(p, &len))
        return nullptr;
    auto* text = static_cast<char*>(p->alloc(static_cast<size_t>(len) + 1));
    const auto* s = reinterpret_cast<const uint8_t*>(p->stored);
    auto* t = reinterpret_cast<uint8_t*>(text);
    switch (p->mode) {
    case PSTRING_ROTATED:
        for (size_t i = 0; i < len; ++i)
            t[i] = rotr8(s[i], rot_amount(i));
        break;
    case PSTRING_PLAIN: std::memcpy(t, s, len); break;
    default:
        // The text sits in the odd bytes of the pairs; the marker bytes are skipped.
        for (size_t i = 0; i < len; ++i)
            t[i] = static_cast<uint8_t>(s[2 * i + 1] ^ pair_key(i));
        break;
    }
    t[len] = 0;
    p->text = text;
    p->text_len = len;
    return text;
}

void pstring_drop_text(pstring* p)
{
    if (p == nullptr || p->text == nullptr)
        return;
    // The wipe needs text_len, so that field is cleared last. The fill byte is the low byte of
    // stored_len.
    wipe(p->text, static_cast<uint8_t>(p->stored_len), p->text_len);
    p->free(p->text);
    p->text = nullptr;
    p->text_len = 0;
}

void pstring_destroy(pstring* p)
{
    if (p == nullptr)
        return;
    // The cache goes first, then the owned stored form, then the record, because each wipe reads
    // pointers and lengths still held in the record.
    if (p->text != nullptr) {
        wipe(p->text, static_cast<uint8_t>(p->stored_len), p->text_len);
        p->free(p->text);
        p->text = nullptr;
    }
    if (!p->borrowed && p->stored != nullptr) {
        wipe(p->stored, static_cast<uint8_t>(p->text_len), p->stored_len);
        p->free(p->stored);
    }
    // The hook is copied out first because wiping the record overwrites p->free.
    pstring_free_fn free = p->free;
    wipe(p, static_cast<uint8_t>(p->stored_len), sizeof(pstring));
    free(p);
}

int pstring_compare(const pstring* a, const pstring* b)
{
    // Null sorts before any object and two nulls are equal. Differing modes or a missing stored
    // form give 1 whichever way round the arguments are, so such objects must not be sorted with
    // this function.
    if (a == nullptr)
        return b != nullptr ? -1 : 0;
    if (b == nullptr || a->mode != b->mode || a->stored == nullptr || b->stored == nullptr)
        return 1;
    const uint32_t n = a->stored_len < b->stored_len ? a->stored_len : b->stored_len;
    const auto* x = reinterpret_cast<const uint8_t*>(a->stored);
    const auto* y = reinterpret_cast<const uint8_t*>(b->stored);
    // Encoded bytes are compared, so protected modes need not follow text order. Rotated by two at
    // position 1, 'A' becomes 0x05 and '0' becomes 0xC0, which puts "AA" before "A0".
    for (uint32_t i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    if (a->stored_len == b->stored_len)
        return 0;
    return a->stored_len < b->stored_len ? -1 : 1;
}

int pstring_compare_nocase(pstring* a, pstring* b)
{
    // Byte order of the texts with a-z folded to A-Z, a prefix first: the order a trie of
    // the two texts with ascending siblings gives. A missing text counts as empty.
    const char* x = pstring_text(a);
    const char* y = pstring_text(b);
    if (x == nullptr)
        x = "";
    if (y == nullptr)
        y = "";
    // Works on unsigned bytes, so values above 127 sort after ASCII; only a-z change.
    auto fold = [](char c) {
        auto u = static_cast<uint8_t>(c);
        return u >= 'a' && u <= 'z' ? static_cast<uint8_t>(u - 'a' + 'A') : u;
    };
    int result = 0;
    for (size_t i = 0;; ++i) {
        const uint8_t cx = fold(x[i]);
        const uint8_t cy = fold(y[i]);
        if (cx != cy) {
            result = cx < cy ? -1 : 1;
            break;
        }
        // Both texts ended together, so they are equal. If one ends first, its zero byte differs
        // from the other's character and the shorter text sorts first.
        if (cx == 0)
            break;
    }
    // x and y may point into these caches, so the drop must follow the loop. Text pointers
    // obtained earlier from either object end here too; passing the same object twice is fine, as
    // the second drop finds no cache.
    pstring_drop_text(a);
    pstring_drop_text(b);
    return result;
}

pstring* pstring_dup(const pstring* p)
{
    if (p == nullptr)
        return nullptr;
    pstring* d = make_record(p->alloc, p->realloc, p->free, p->mode);
    d->stored_len = p->stored_len;
    if (p->stored != nullptr) {
        // The copy owns its bytes even when p only borrows them, so it may outlive the caller's
        // buffer. Adding 1 in size_t keeps a length of UINT32_MAX from wrapping.
        d->stored = static_cast<char*>(p->alloc(static_cast<size_t>(p->stored_len) + 1));
        std::memcpy(d->stored, p->stored, p->stored_len);
        d->stored[p->stored_len] = '\0';
    }
    return d;
}

int pstring_serialise(const pstring* p, dstr* s)
{
    if (p == nullptr || s == nullptr)
        return 0;
    dstrClear(s);
    DigitSink out(s);
    const uint32_t len = p->stored_len;
    // The class tells the reader how many length digits follow: 2, 3 or 6. A length of 254 takes
    // class 1, 255 takes class 2 and 65535 takes class 3.
    const unsigned cls = len <= 254 ? 1 : len <= 65534 ? 2 : 3;
    out.put_char('Q');
    // Class 1 gives 65, written "BB". A plain "Hi" becomes Q, BB, length AC, mode AB, then the
    // body SGk and a padding A: "QBBACABSGkA".
    out.number(64 * cls + 1, 2);
    out.number(len, cls == 1 ? 2 : cls == 2 ? 3 : 6);
    out.number(p->mode, 2);

    const auto* b = reinterpret_cast<const uint8_t*>(p->stored);
    const size_t n = b != nullptr ? len : 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        out.number((uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2], 4);
    }
    switch (n - i) {
    case 0: out.put(0); break;
    // One byte fills 12 bits with four zero bits at the end: 0x41 becomes 0x410, digits 16 and 16,
    // "QQ". Two bytes fill 18 bits with two zero bits.
    case 1: out.number(uint32_t{b[i]} << 4, 2); break;
    default:
        out.number(((uint32_t{b[i]} << 8) | b[i + 1]) << 2, 3);
        out.put(0);
        break;
    }
    return 1;
}

int pstring_deserialise(pstring** out, const char* text)
{
    return pstring_deserialise(out, text, g_alloc, g_realloc, g_free);
}

int pstring_deserialise(pstring** out, const char* text, pstring_alloc_fn alloc, pstring_realloc_fn realloc,
                        pstring_free_fn free)
{
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (text == nullptr || alloc == nullptr || free == nullptr || text[0] != 'Q')
        return 0;
    const char* pos = text + 1;
    const uint32_t header = read_number(&pos, 2);
    // The low digit of the header must be 1; the class is taken from the two bits above it.
    if ((header & 63) != 1)
        return 0;
    static constexpr unsigned kLengthDigits[4] = {0, 2, 3, 6};
    const uint32_t len = read_number(&pos, kLengthDigits[(header >> 6) & 3]);
    const uint32_t mode = read_number(&pos, 2);
    if (mode >= 3)
        return 0;

    // The length comes from the text: make sure the body really holds that many bytes
    // before sizing an allocation by it (sizes in size_t, so length + 1 cannot wrap).
    const size_t need = body_digits(len);
    // The terminator has no digit value, so a short body fails here before the scan passes the end
    // of the string. A length of 4 needs six digits; whatever follows the needed digits is not
    // examined.
    for (size_t k = 0; k < need; ++k) {
        if (digit_value(pos[k]) < 0)
            return 0;
    }

    // The malformed-text checks are done by now, so none of their returns has a buffer to free.
    auto* stored = static_cast<uint8_t*>(alloc(static_cast<size_t>(len) + 1));
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const uint32_t v = read_number(&pos, 4);
        stored[i] = static_cast<uint8_t>(v >> 16);
        stored[i + 1] = static_cast<uint8_t>(v >> 8);
        stored[i + 2] = static_cast<uint8_t>(v);
    }
    if (len - i == 1) {
        // Drops the four padding bits the serialiser added: 0x410 >> 4 gives back 0x41.
        stored[i] = static_cast<uint8_t>(read_number(&pos, 2) >> 4);
    } else if (len - i == 2) {
        const uint32_t v = read_number(&pos, 3) >> 2;
        stored[i] = static_cast<uint8_t>(v >> 8);
        stored[i + 1] = static_cast<uint8_t>(v);
    }
    stored[len] = 0;

    // The record takes ownership of the buffer, so pstring_destroy wipes and frees it through the
    // same hooks.
    pstring* p = make_record(alloc, realloc, free, static_cast<uint8_t>(mode));
    p->stored = reinterpret_cast<char*>(stored);
    p->stored_len = len;
    *out = p;
    return 1;
}

void* mem_copy(void* dst, const void* src, size_t count)
{
    // A count of 0 leaves both pointers unused, so they may be null. memmove allows the ranges to
    // overlap.
    if (count > 0)
        std::memmove(dst, src, count);
    return dst;
}

void* mem_zero(void* buf, size_t count)
{
    if (count > 0)
        std::memset(buf, 0, count);
    return buf;
}

ptrdiff_t mem_first_difference(const void* a, const void* b, size_t count)
{
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i])
            return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

int mem_update(const void* src, void* dst, size_t count)
{
    // Unlike mem_copy, the source comes first. Updating "abxx" from "abcd" finds the first
    // difference at 2 and writes two bytes; equal buffers are not written at all.
    const ptrdiff_t first = mem_first_difference(src, dst, count);
    if (first < 0)
        return 1;
    // memcpy requires that the two ranges do not overlap.
    std::memcpy(static_cast<uint8_t*>(dst) + first, static_cast<const uint8_t*>(src) + first,
                count - static_cast<size_t>(first));
    return 0;
}

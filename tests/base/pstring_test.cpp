// Protected byte strings: stored forms, cache, wiping, ordering, the serial text form
// (exact texts, round trips, malformed input) and the byte-buffer helpers.
#include "base/pstring.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/dstr.h"

namespace {

// Hooks that remember every block's size and, at release, what it held.
struct Tracker {
    // Size asked for each block not yet freed. The free hook is given no size, so it has to be
    // looked up here.
    std::map<void*, size_t> live;
    std::vector<std::string> released;  // contents of each block when freed
    // Counts every allocation and never goes down, so 0 proves that a rejected call asked for no
    // memory at all.
    size_t allocations = 0;
};
// The hooks are plain functions with no context argument, so they reach the current tracker
// through this pointer. It must be set before the first tracked allocation and stay set until the
// last free.
Tracker* g_tracker = nullptr;

void* track_alloc(size_t n)
{
    void* p = std::malloc(n);
    g_tracker->live[p] = n;
    ++g_tracker->allocations;
    return p;
}
// Does no bookkeeping: a block resized here would keep its old address and size in live.
void* track_realloc(void* p, size_t n) { return std::realloc(p, n); }
void track_free(void* p)
{
    auto it = g_tracker->live.find(p);
    // An unknown or already freed address fails the test, and the early return keeps it away from
    // std::free.
    ASSERT_NE(it, g_tracker->live.end());
    // The bytes are copied before the real free, over the full requested size, so the tests can
    // see what the wipe left behind.
    g_tracker->released.emplace_back(static_cast<char*>(p), it->second);
    g_tracker->live.erase(it);
    std::free(p);
}

// Gives each test its own tracker and fails it when a block is still live at the end, so every
// object made must also be destroyed.
class PstringTest : public testing::Test {
protected:
    void SetUp() override { g_tracker = &tracker; }
    void TearDown() override
    {
        EXPECT_TRUE(tracker.live.empty()) << "blocks leaked: " << tracker.live.size();
        g_tracker = nullptr;
    }
    // Builds an object on the tracking hooks. A failure is recorded without stopping the test, and
    // p starts as null so that callers can check it.
    pstring* make(int mode, const char* text)
    {
        pstring* p = nullptr;
        EXPECT_EQ(pstring_new(&p, mode, text, &track_alloc, &track_realloc, &track_free), 1);
        return p;
    }
    Tracker tracker;
};

TEST_F(PstringTest, StoredFormsByMode)
{
    struct Case {
        int mode;
        const char* text;
        uint32_t stored_len;
    };
    const std::string long_text(1000, 'x');
    // Modes 0 and 1 store one byte for each character, mode 2 stores two: "abcde" takes 5, 5 and
    // 10.
    const Case cases[] = {
        {0, "abcde", 5},
        {1, "abcde", 5},
        {2, "abcde", 10},
        {0, "", 0},
        {1, "", 0},
        {2, "", 0},
        {0, "\x01\x80\xFF~", 4},
        {2, "\x01\x80\xFF~", 8},
        {0, long_text.c_str(), 1000},
        {2, long_text.c_str(), 2000},
    };
    for (const Case& c : cases) {
        pstring* p = make(c.mode, c.text);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mode, c.mode);
        EXPECT_EQ(p->stored_len, c.stored_len);
        EXPECT_EQ(p->borrowed, 0);
        EXPECT_EQ(p->text, nullptr);
        // The terminator lies just past the stored bytes and is not counted in stored_len.
        EXPECT_EQ(p->stored[p->stored_len], '\0');
        if (c.mode == 0) {
            // Rotation keeps the stored form free of inner zero bytes.
            EXPECT_EQ(std::strlen(p->stored), c.stored_len);
        }
        // Mode 1 keeps the text as it is, so only the other modes must differ from it. Empty text
        // is left out because comparing zero bytes would report equality.
        if (c.mode != 1 && c.stored_len > 0) {
            EXPECT_NE(std::memcmp(p->stored, c.text, std::strlen(c.text)), 0) << c.mode;
        }
        // The length is that of the text and not of the stored form: in mode 2, 10 stored bytes
        // give 5.
        EXPECT_EQ(pstring_length(p), std::strlen(c.text));
        EXPECT_EQ(p->text, nullptr);  // the length alone builds no cache
        EXPECT_STREQ(pstring_text(p), c.text);
        pstring_destroy(p);
    }
}

TEST_F(PstringTest, TextIsCachedUntilDropped)
{
    pstring* p = make(1, "abc");
    const char* t1 = pstring_text(p);
    EXPECT_STREQ(t1, "abc");
    // The second call must return the same pointer, which shows that the cache was reused and not
    // rebuilt.
    EXPECT_EQ(pstring_text(p), t1);
    EXPECT_EQ(p->text_len, 3u);
    pstring_drop_text(p);
    EXPECT_EQ(p->text, nullptr);
    EXPECT_EQ(p->text_len, 0u);
    // The dropped cache was overwritten with the low byte of stored_len (3) before release.
    EXPECT_EQ(tracker.released.back().substr(0, 3), std::string(3, '\x03'));
    // Dropping the cache loses nothing, as the text is built again from the stored form. Pointers
    // obtained before the drop are no longer valid.
    EXPECT_STREQ(pstring_text(p), "abc");
    pstring_destroy(p);

    // Null objects are accepted: the text is null, the length is 0, and dropping or destroying
    // does nothing.
    EXPECT_EQ(pstring_text(nullptr), nullptr);
    EXPECT_EQ(pstring_length(nullptr), 0u);
    pstring_drop_text(nullptr);
    pstring_destroy(nullptr);
}

TEST_F(PstringTest, DestroyWipesEveryBuffer)
{
    pstring* p = make(2, "secret");
    // Building the text first creates the cache block. Without it only the stored form and the
    // record would be released, not three blocks.
    pstring_text(p);
    pstring_destroy(p);
    ASSERT_EQ(tracker.released.size(), 3u);
    // Cache: text_len bytes of the low byte of stored_len (12); then its terminator.
    EXPECT_EQ(tracker.released[0].substr(0, 6), std::string(6, '\x0C'));
    // Stored form: stored_len bytes of the low byte of text_len (6).
    EXPECT_EQ(tracker.released[1].substr(0, 12), std::string(12, '\x06'));
    // The record itself.
    EXPECT_EQ(tracker.released[2], std::string(sizeof(pstring), '\x0C'));
}

TEST_F(PstringTest, NewRejectsBadArguments)
{
    pstring* p = reinterpret_cast<pstring*>(&tracker);
    struct Case {
        const char* name;
        pstring** out;
        int mode;
        const char* text;
        pstring_alloc_fn alloc;
    };
    // Each row spoils exactly one argument and leaves the others valid, so a result of 0 can be
    // pinned on that argument.
    const Case cases[] = {
        {"no out pointer", nullptr, 1, "a", &track_alloc},
        {"no text", &p, 1, nullptr, &track_alloc},
        {"mode 3", &p, 3, "a", &track_alloc},
        {"negative mode", &p, -1, "a", &track_alloc},
        {"no alloc hook", &p, 1, "a", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pstring_new(c.out, c.mode, c.text, c.alloc, &track_realloc, &track_free), 0) << c.name;
    }
    // The arguments are checked before any memory is requested.
    EXPECT_EQ(tracker.allocations, 0u);
}

TEST_F(PstringTest, WrapBorrowsTheCallersStoredForm)
{
    char stored[] = "plain words";
    pstring* p = nullptr;
    ASSERT_EQ(pstring_wrap(&p, 1, stored, &track_alloc, &track_realloc, &track_free), 1);
    EXPECT_EQ(p->borrowed, 1);
    // The object points straight at the caller's array, so the array must outlive it.
    EXPECT_EQ(p->stored, stored);
    EXPECT_EQ(p->stored_len, 11u);
    EXPECT_STREQ(pstring_text(p), "plain words");
    // Destroying a borrowing object must neither free nor wipe the caller's bytes. The array is on
    // the stack, so a free would be caught by the tracking hook.
    pstring_destroy(p);
    EXPECT_STREQ(stored, "plain words");
    EXPECT_EQ(pstring_wrap(nullptr, 1, stored), 0);

    // A wrapped rotated form decodes like the object that made it.
    pstring* src = make(0, "rotated");
    pstring* w = nullptr;
    // The call takes no length, which works for a mode 0 form because it holds no inner zero
    // bytes.
    ASSERT_EQ(pstring_wrap(&w, 0, src->stored, &track_alloc, &track_realloc, &track_free), 1);
    EXPECT_STREQ(pstring_text(w), "rotated");
    EXPECT_EQ(pstring_compare(w, src), 0);
    // The wrapper goes first, since it still refers to the buffer owned by src.
    pstring_destroy(w);
    pstring_destroy(src);
}

TEST_F(PstringTest, CompareStoredForms)
{
    pstring* ab = make(1, "ab");
    pstring* abc = make(1, "abc");
    pstring* abd = make(1, "abd");
    pstring* ab2 = make(1, "ab");
    pstring* ab_rot = make(0, "ab");
    struct Case {
        const char* name;
        pstring* a;
        pstring* b;
        int result;
    };
    // Objects of different modes compare as 1 both ways round, so the result says "not equal" and
    // gives no usable sort order for mixed modes. Null comes before every object and equals
    // another null.
    const Case cases[] = {
        {"prefix is smaller", ab, abc, -1}, {"longer is greater", abc, ab, 1},
        {"same text", ab, ab2, 0},          {"byte order", abc, abd, -1},
        {"modes differ", ab, ab_rot, 1},    {"modes differ, other way", ab_rot, ab, 1},
        {"a NULL", nullptr, ab, -1},        {"both NULL", nullptr, nullptr, 0},
        {"b NULL", ab, nullptr, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pstring_compare(c.a, c.b), c.result) << c.name;
    for (pstring* p : {ab, abc, abd, ab2, ab_rot})
        pstring_destroy(p);
}

TEST_F(PstringTest, CompareIgnoringCase)
{
    struct Case {
        const char* a;
        int mode_a;
        const char* b;
        int mode_b;
        int result;
    };
    // The "_" row fixes the direction of folding: '_' is 0x5F, above 'A' (0x41) but below 'a'
    // (0x61), so a result of 1 needs upper case. The last row needs unsigned bytes, as 0xE9 would
    // otherwise be negative and sort before "z".
    const Case cases[] = {
        {"Abc", 1, "aBC", 1, 0}, {"ab", 1, "abc", 1, -1}, {"abc", 1, "ab", 1, 1},
        {"abc", 0, "ABC", 2, 0}, {"_", 1, "a", 1, 1},     {"", 1, "", 1, 0},
        {"", 1, "a", 2, -1},     {"b", 1, "A", 1, 1},     {"\xE9", 1, "z", 1, 1},
    };
    for (const Case& c : cases) {
        pstring* a = make(c.mode_a, c.a);
        pstring* b = make(c.mode_b, c.b);
        // Only a has a cache beforehand, yet both must be without one afterwards. The comparison
        // therefore also drops a cache the caller had built, and pointers to that text become
        // invalid.
        pstring_text(a);
        EXPECT_EQ(pstring_compare_nocase(a, b), c.result) << c.a << " / " << c.b;
        EXPECT_EQ(a->text, nullptr);
        EXPECT_EQ(b->text, nullptr);
        pstring_destroy(a);
        pstring_destroy(b);
    }
}

TEST_F(PstringTest, DupCopiesTheStoredForm)
{
    pstring* p = make(2, "dup me");
    // The original has a cache at this point, so the null text in the copy shows that the cache is
    // not duplicated.
    pstring_text(p);
    pstring* d = pstring_dup(p);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->stored, p->stored);
    EXPECT_EQ(d->stored_len, p->stored_len);
    EXPECT_EQ(std::memcmp(d->stored, p->stored, p->stored_len), 0);
    EXPECT_EQ(d->mode, 2);
    EXPECT_EQ(d->text, nullptr);
    EXPECT_EQ(d->borrowed, 0);
    // The copy takes over the hooks of its source, so its memory is managed by the same functions.
    EXPECT_EQ(d->alloc, &track_alloc);
    EXPECT_EQ(d->realloc, &track_realloc);
    EXPECT_EQ(pstring_compare(p, d), 0);
    EXPECT_STREQ(pstring_text(d), "dup me");
    // The source is destroyed first to show that the copy does not lean on its buffers.
    pstring_destroy(p);
    pstring_destroy(d);
    EXPECT_EQ(pstring_dup(nullptr), nullptr);
}

// Returns the serial text of p. The string is filled beforehand, so an exact match also proves
// that serialising replaces old content and does not append to it.
std::string serial(pstring* p)
{
    dstr s;
    dstrInit(&s);
    dstrAppend(&s, "old text");
    EXPECT_EQ(pstring_serialise(p, &s), 1);
    std::string out = dstrValue(&s);
    dstrFree(&s);
    return out;
}

TEST_F(PstringTest, SerialTextIsExact)
{
    struct Case {
        int mode;
        std::string text;
        std::string serial;
    };
    // In the short rows the marker Q and a two-digit header are followed by two digits of length,
    // two of mode and then the body. For "abc" the length is "AD" (3), the mode "AB" (1) and the
    // body "YWJj".
    const Case cases[] = {
        {1, "abc", "QBBADABYWJjA"},  // one full group, then the digit 0
        {1, "a", "QBBABABYQ"},       // one byte left: 6 bits, then 2 bits and four zeros
        {1, "ab", "QBBACABYWIA"},    // two bytes left: 16 bits and two zeros, then 0
        {1, "", "QBBAAABA"},         // no body
        {1, std::string(255, 'a'),   // class 2: 16-bit length in three digits
         "QCBAD$AB" +
             [] {
                 std::string body;
                 // 85 groups of three bytes make up the 255 characters, so no partial group is
                 // left.
                 for (int i = 0; i < 85; ++i)
                     body += "YWFh";
                 return body;
             }() +
             "A"},
    };
    for (const Case& c : cases) {
        pstring* p = make(c.mode, c.text.c_str());
        EXPECT_EQ(serial(p), c.serial) << c.text;
        pstring_destroy(p);
    }
    dstr s;
    dstrInit(&s);
    EXPECT_EQ(pstring_serialise(nullptr, &s), 0);
    dstrFree(&s);
    pstring* p = make(1, "x");
    EXPECT_EQ(pstring_serialise(p, nullptr), 0);
    pstring_destroy(p);
}

TEST_F(PstringTest, SerialRoundTripsEveryModeAndLengthClass)
{
    for (int mode : {0, 1, 2}) {
        // The lengths 0 to 3 cover every remainder of a three-byte group. The larger ones sit
        // around the points where 8 and 16 bits run out; 255 already uses the 16-bit form.
        for (uint32_t len : {0u, 1u, 2u, 3u, 254u, 255u, 65534u, 65535u, 70000u}) {
            // Mode 1 makes stored_len equal to len. The mode is then overwritten, which is enough
            // here because only stored bytes are compared and the text is never decoded.
            pstring* p = make(1, std::string(len, 'q').c_str());
            p->mode = static_cast<uint8_t>(mode);
            // The pattern starts 11, 48, 85. As 37 is odd it runs through all 256 byte values
            // before repeating, so the longer inputs contain inner zero bytes.
            for (uint32_t i = 0; i < len; ++i)
                p->stored[i] = static_cast<char>(i * 37 + 11);
            const std::string text = serial(p);
            // The cast matters because std::isalnum is undefined for negative values other than
            // EOF.
            for (char ch : text.substr(1))
                ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$');

            pstring* q = nullptr;
            ASSERT_EQ(pstring_deserialise(&q, text.c_str(), &track_alloc, &track_realloc, &track_free), 1)
                << mode << "/" << len;
            EXPECT_EQ(q->mode, mode);
            EXPECT_EQ(q->stored_len, len);
            // The bytes are compared by length, since a string comparison would stop at the first
            // inner zero.
            EXPECT_EQ(std::memcmp(q->stored, p->stored, len), 0) << mode << "/" << len;
            EXPECT_EQ(q->stored[len], '\0');
            EXPECT_EQ(q->borrowed, 0);
            EXPECT_EQ(q->text, nullptr);
            EXPECT_EQ(q->text_len, 0u);
            EXPECT_EQ(pstring_compare(p, q), 0);
            pstring_destroy(p);
            pstring_destroy(q);
        }
    }
    // Text after the last needed digit is ignored.
    pstring* q = nullptr;
    ASSERT_EQ(pstring_deserialise(&q, "QBBADABYWJjA and more!", &track_alloc, &track_realloc, &track_free),
              1);
    EXPECT_STREQ(pstring_text(q), "abc");
    pstring_destroy(q);
}

TEST_F(PstringTest, MalformedSerialTextFailsWithoutAllocating)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"no text", nullptr},
        {"empty", ""},
        {"no marker", "XBBADABYWJjA"},
        {"lower-case marker", "qBBADABYWJjA"},
        {"header low bits not 1", "QBCADABYWJjA"},
        {"header cut short", "Q"},
        {"mode 3", "QBBADADYWJjA"},
        {"mode 63", "QBBAD$$YWJjA"},
        {"body shorter than the length", "QBBADABYWJ"},
        {"character outside the alphabet in the body", "QBBADABYW-jA"},
        {"one leftover byte needs two digits", "QBBABABY"},
        // 32-bit length 0xFFFFFFFF: length + 1 must not wrap, nor 4 GiB be asked for.
        {"length 2^32-1 with a short body", "QDBD$$$$$ABYWJjA"},
        {"length 2^32-1 with no body", "QDBD$$$$$AB"},
        {"16-bit length beyond the body", "QCBD$$ABYWJjA"},
    };
    for (const Case& c : cases) {
        // The pointer starts out non-null, so finding null afterwards proves that a failed call
        // clears it.
        pstring* out = reinterpret_cast<pstring*>(&tracker);
        EXPECT_EQ(pstring_deserialise(&out, c.text, &track_alloc, &track_realloc, &track_free), 0) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // Even the rows that claim a huge length ask for no memory, so the length has to be checked
    // against the digits present before the allocation.
    EXPECT_EQ(tracker.allocations, 0u);
    pstring* out = nullptr;
    // The text itself is valid, being the empty mode 1 object, so these two calls fail only for
    // the missing out pointer and the missing hooks.
    EXPECT_EQ(pstring_deserialise(nullptr, "QBBAAABA"), 0);
    EXPECT_EQ(pstring_deserialise(&out, "QBBAAABA", nullptr, nullptr, nullptr), 0);

    // A number ends early at a character outside the alphabet: "QB" is header 1 (length
    // 0), then mode 0 with no digits: an empty rotated object.
    ASSERT_EQ(pstring_deserialise(&out, "QB", &track_alloc, &track_realloc, &track_free), 1);
    EXPECT_EQ(out->stored_len, 0u);
    EXPECT_EQ(out->mode, 0);
    pstring_destroy(out);
}

TEST(PstringDefaults, HooksAreReadAndSet)
{
    pstring_alloc_fn a = nullptr;
    pstring_realloc_fn r = nullptr;
    pstring_free_fn f = nullptr;
    // Keeps the defaults, which apply to the whole process, so that they can be put back for later
    // tests.
    pstring_get_mem_funcs(&a, &r, &f);
    EXPECT_EQ(a, &std::malloc);
    EXPECT_EQ(r, &std::realloc);
    EXPECT_EQ(f, &std::free);
    Tracker tracker;
    g_tracker = &tracker;
    pstring_set_mem_funcs(&track_alloc, &track_realloc, &track_free);
    pstring* p = nullptr;
    ASSERT_EQ(pstring_new(&p, 1, "d"), 1);
    // An object records the hooks in force when it was made.
    EXPECT_EQ(p->free, &track_free);
    pstring_destroy(p);
    // The defaults are restored before the tracker is let go; otherwise the next allocation would
    // go through a null g_tracker.
    pstring_set_mem_funcs(a, r, f);
    g_tracker = nullptr;
    // One allocation is for the record and one for the stored form. No text was asked for, so
    // there is no third for a cache.
    EXPECT_EQ(tracker.allocations, 2u);
    EXPECT_TRUE(tracker.live.empty());
    ASSERT_EQ(pstring_new(&p, 1, "d"), 1);
    EXPECT_EQ(p->alloc, &std::malloc);
    pstring_destroy(p);
}

TEST(MemBuffers, CopyZeroDifferenceUpdate)
{
    struct Case {
        const char* name;
        std::string src, dst;
        ptrdiff_t first;
        int equal;
    };
    // The first number is the index of the earliest difference, or -1 when there is none: "abXdeY"
    // differs at 2 and 5 and gives 2. The last is what mem_update returns, 1 when the target
    // already matched.
    const Case cases[] = {
        {"equal", "abcdef", "abcdef", -1, 1},
        {"last byte differs", "abcdef", "abcdeX", 5, 0},
        {"first byte differs", "abcdef", "Xbcdef", 0, 0},
        {"middle", "abcdef", "abXdeY", 2, 0},
        {"empty", "", "", -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mem_first_difference(c.src.data(), c.dst.data(), c.src.size()), c.first) << c.name;
        // The update writes to its target, so it works on a copy and leaves the row unchanged.
        std::string dst = c.dst;
        EXPECT_EQ(mem_update(c.src.data(), dst.data(), c.src.size()), c.equal) << c.name;
        EXPECT_EQ(dst, c.src) << c.name;
    }
    char buf[6] = "hello";
    EXPECT_EQ(mem_zero(buf, 3), buf);
    // All 6 bytes are compared, three zeros, "lo" and the terminator, so writing past the
    // requested 3 would show.
    EXPECT_EQ(std::memcmp(buf, "\0\0\0lo", 6), 0);
    EXPECT_EQ(mem_copy(buf, "abc", 3), buf);
    EXPECT_STREQ(buf, "abclo");
}

}  // namespace

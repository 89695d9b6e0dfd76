// The widget's sort, comparisons, glob matcher, list texts, series and colour texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_list.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"

namespace {

// Only key takes part in the comparison; pos remembers the original index and so makes the order
// of equal keys visible.
struct Tagged {
    int key;
    int pos;
};

// Plain subtraction gives the sign; it relies on keys small enough for the difference to fit in an
// int.
int cmp_tagged(const void* a, const void* b)
{
    return static_cast<const Tagged*>(a)->key - static_cast<const Tagged*>(b)->key;
}

// Returns, for each place in the sorted order, the index the record had before. Keys {2, 1, 2, 1,
// 2, 1} give {1, 3, 5, 0, 2, 4}: the ones from places 1, 3 and 5 first, then the twos.
std::vector<int> sorted_positions(const std::vector<int>& keys)
{
    std::vector<Tagged> recs;
    for (std::size_t i = 0; i < keys.size(); ++i)
        recs.push_back({keys[i], static_cast<int>(i)});
    FsmQSort(recs.data(), recs.size(), sizeof(Tagged), cmp_tagged);
    std::vector<int> out;
    for (const Tagged& r : recs)
        out.push_back(r.pos);
    return out;
}

// Fixes the exact permutation, not just sortedness, so another correct sort could fail here. With
// seven equal keys the pivot at index 3 changes places with index 0 and the rest stay; with ten,
// index 9 and index 0 are exchanged.
TEST(FsmQSortTest, WhereEqualKeysLand)
{
    struct Case {
        std::vector<int> keys;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {{5, 5, 5, 5, 5, 5}, {0, 1, 2, 3, 4, 5}},  // below 7: stable insertion sort
        {{2, 1, 2, 1, 2, 1}, {1, 3, 5, 0, 2, 4}},
        {std::vector<int>(7, 0), {3, 1, 2, 0, 4, 5, 6}},            // pivot: the middle element
        {std::vector<int>(10, 0), {9, 1, 2, 3, 4, 5, 6, 7, 8, 0}},  // median of three
        {{3, 1, 3, 2, 1, 3, 2, 1, 3, 2}, {7, 4, 1, 6, 3, 9, 5, 2, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        EXPECT_EQ(sorted_positions(c.keys), c.positions);
    }
}

TEST(FsmQSortTest, NintherCaseAndSortedness)
{
    // Above 40 elements the ninther picks the pivot; the result must be sorted and
    // the same on every run (the layout relies on it).
    std::vector<int> keys;
    // The state is unsigned, so the multiplication wraps in a defined way and the keys are the
    // same everywhere. A thousand keys from 0 to 49 guarantee many duplicates.
    unsigned seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        keys.push_back(static_cast<int>((seed >> 16) % 50));
    }
    const std::vector<int> a = sorted_positions(keys);
    EXPECT_EQ(a, sorted_positions(keys));
    // a holds original indexes, so each one is looked up in keys before neighbours are compared.
    for (std::size_t i = 1; i < a.size(); ++i)
        ASSERT_LE(keys[static_cast<std::size_t>(a[i - 1])], keys[static_cast<std::size_t>(a[i])]);
    // 41 equal keys: the ninther's medians all pick their last element.
    EXPECT_EQ(sorted_positions(std::vector<int>(41, 1))[0], 40);
    // Odd element sizes take the byte-wise path.
    char bytes[] = "qwertyuiopasdfghjklzxcvbnm";
    // The count of 26 leaves out the terminating zero, which stays at the end and keeps bytes a
    // valid string for the comparison below.
    FsmQSort(bytes, 26, 1, [](const void* x, const void* y) {
        return *static_cast<const char*>(x) - *static_cast<const char*>(y);
    });
    EXPECT_STREQ(bytes, "abcdefghijklmnopqrstuvwxyz");
}

int cmp_int(const void* a, const void* b)
{
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(FsmQSortTest, BSearch)
{
    const int v[] = {1, 3, 5, 7, 9, 11};
    // Odd values up to 11 are in the array and even ones are not, so 0 and 12 probe below the
    // first and above the last element.
    for (int k = 0; k <= 12; ++k) {
        const int* found = static_cast<const int*>(FsmBSearch(&k, v, 6, sizeof(int), cmp_int));
        if (k % 2 == 1 && k <= 11) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, k);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // With a count of zero the answer is null even though the key is in the array, so the count
    // alone sets the bounds.
    EXPECT_EQ(FsmBSearch(&v[0], v, 0, sizeof(int), cmp_int), nullptr);
}

TEST(FsmTextTest, NaturalCmp)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Runs of digits compare by value, so s2 comes before s10 although '2' is greater than '1'.
    // Where the values are equal, the run with the leading zero is the greater: a10 comes before
    // a010.
    const Case cases[] = {
        {"a9", "a10", -1},    {"a10", "a010", -1}, {"x1y", "x1z", -1}, {"s2", "s10", -1},
        {"s010", "s10", 1},   {"a", "b", -1},      {"abc", "abc", 0},  {"", "", 0},
        {"a\xE9", "ab", -1},  // bytes compare signed
        {"s10a", "s10b", -1}, {"s10", "s10a", -1}, {"5", "x", -1},     {"a1b2", "a1b10", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int r = FsmNaturalCmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its size varies. Comparing the swapped pair must
        // give the opposite sign, as a sort depends on that.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int back = FsmNaturalCmp(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
    EXPECT_EQ(FsmNaturalCmp("a10", "a9"), 1);  // the runs decide, rest identical
    // 10 beats 9 although x comes before y, so the earlier run decides; the result is 2 here,
    // where the remaining text differs, and 1 above, where it does not.
    EXPECT_EQ(FsmNaturalCmp("a10x", "a9y"), 2);
}

TEST(FsmTextTest, NameCmp)
{
    // FsmNameCmp ends a name at "(" or "=", so both sides reduce to width. FsmNameCmpEq ends it
    // only at "=", which leaves width(3) against width.
    EXPECT_EQ(FsmNameCmp("width(3)=5", "width=7"), 0);
    EXPECT_EQ(FsmNameCmp("width", "width=7"), 0);
    EXPECT_NE(FsmNameCmp("width2", "width"), 0);
    EXPECT_NE(FsmNameCmpEq("width(3)=5", "width=7"), 0);
    EXPECT_EQ(FsmNameCmpEq("w=1", "w"), 0);
}

TEST(FsmTextTest, GlobMatch)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool cs;
        bool match;
    };
    // Rules that are easy to break: a range may run backwards, as in [9-0]; a "]" right after "["
    // closes an empty set, so []q] does not match q; the minus in [a-] is not taken literally; and
    // a lone backslash at the end of the pattern does not match b.
    const Case cases[] = {
        {"s12", "s[0-9]*", true, true}, {"s5", "s[9-0]", true, true}, {"a*", "a\\*", true, true},
        {"ab", "a\\*", true, false},    {"s1", "S1", false, true},    {"s1", "S1", true, false},
        {"", "*", true, true},          {"", "?", true, false},       {"", "[a]", true, false},
        {"abc", "a*c", true, true},     {"abcbc", "*bc", true, true}, {"ab", "a\\", true, false},
        {"b", "[abc", true, true},      {"bx", "[abc", true, false},  // an unclosed set ends the pattern
        {"q", "[]q]", true, false},     {"-", "[a-]", true, false},   {"M", "[a-z]", false, true},
        {"M", "[a-z]", true, false},    {"abc", "a?c", true, true},   {"abcd", "a**d", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        EXPECT_EQ(FsmGlobMatch(c.text, c.pattern, c.cs), c.match);
    }
}

TEST(FsmTextTest, Primitives)
{
    // The result is the difference of the lower-cased characters at the first mismatch, here -1.
    EXPECT_EQ(FsmTxtCaseCmp("ABC", "abd"), 'c' - 'd');
    EXPECT_EQ(FsmTxtNCaseCmp("ABCx", "abcy", 3), 0);
    EXPECT_GT(FsmTxtCmp("\xE9", "a"), 0);  // unsigned bytes
    // Finds the last occurrence, at offset 4, and not the first one at offset 1.
    EXPECT_STREQ(FsmTxtRStr("abcabc", "bc"), "bc");
    EXPECT_EQ(FsmTxtRStr("abcabc", "abcabcd"), nullptr);
    EXPECT_EQ(FsmTxtRStr("abc", "x"), nullptr);
    char buf[6];
    // The remainder of the buffer is filled with zeros, as the comparison of all six bytes shows.
    FsmTxtNCpy(buf, "ab", 6);
    EXPECT_EQ(std::memcmp(buf, "ab\0\0\0\0", 6), 0);
    // Has to be a writable array, because the tokenizer works in the text it is given. Later calls
    // pass null to go on from where it stopped, and a run of separators yields no empty token.
    char toks[] = "  a,b ,, c";
    std::vector<std::string> got;
    for (char* t = FsmTxtTok(toks, " ,"); t != nullptr; t = FsmTxtTok(nullptr, " ,"))
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix, so 0x1f is read as hexadecimal 31; leading blanks are
    // skipped and end stops right after the last digit.
    EXPECT_EQ(FsmTxtToL("  0x1f z", &end, 0), 31);
    EXPECT_STREQ(end, " z");
    const char* nodigits = "zz";
    EXPECT_EQ(FsmTxtToUL(nodigits, &end, 0), 0u);
    // With no digits at all, end points back to the start of the text, which is how a caller tells
    // this from a real 0.
    EXPECT_EQ(end, nodigits);
    // Cleared first, since errno is meaningful only if the overflow below is what sets it; the
    // value itself stops at LONG_MAX.
    errno = 0;
    EXPECT_EQ(FsmTxtToL("99999999999999999999999", nullptr, 10), LONG_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_TRUE(FsmIsXDigit('F'));
    EXPECT_FALSE(FsmIsXDigit('g'));
    EXPECT_TRUE(FsmIsSpace('\v'));
    EXPECT_TRUE(FsmIsCntrl(127));
    EXPECT_FALSE(FsmIsAlpha(0xE9));
    EXPECT_EQ(FsmCharClass[static_cast<unsigned char>('!')], fsm_cc_punct);
}

TEST(FsmTextTest, AttributeLists)
{
    List l = nullptr;
    // Order matters, because the first entry with the right name wins. widthx is passed over as a
    // longer name, and width(3) at index 1 hides width=2.
    const char* entries[] = {"widthx=1", "width(3)", "width=2", "color=red"};
    for (const char* e : entries)
        ListAppend(&l, const_cast<char*>(e));
    const char* value = nullptr;
    const char* args = nullptr;
    EXPECT_STREQ(AttrListEntry("width", l), "width(3)");
    // The entry that was found has no "=", so value is set to null while the index is still valid.
    EXPECT_EQ(AttrListIndex("width", l, &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(AttrListIndex("color", l, &value), 3);
    EXPECT_STREQ(value, "red");
    // INT_MAX stands for "not found", and a null list gives the same answer further down.
    EXPECT_EQ(AttrListIndex("size", l, &value), INT_MAX);
    // name(args) without "=" ends the search.
    EXPECT_EQ(AttrListFind("width", l, &args), nullptr);
    EXPECT_STREQ(AttrListFind("color", l, &args), "red");
    EXPECT_EQ(args, nullptr);
    EXPECT_EQ(AttrListFind("x", nullptr, &args), nullptr);
    EXPECT_EQ(AttrListIndex("x", nullptr, nullptr), INT_MAX);
    ListFree(&l);
    const char* more[] = {"f(a,b)=v"};
    ListAppend(&l, const_cast<char*>(more[0]));
    EXPECT_STREQ(AttrListFind("f", l, &args), "v");
    // args points into the entry at the opening bracket and is not cut at the closing one, so the
    // "=v" is still attached.
    EXPECT_STREQ(args, "(a,b)=v");
    ListFree(&l);
}

// Quoting takes two passes: the scan returns an upper bound for the length and the flags that
// choose the quoting, and the conversion of the same text needs those flags. It returns the length
// really used, to which the string is then cut.
std::string convert(const char* text)
{
    int flags = 0;
    const int bound = FsmListScan(text, &flags);
    std::string out(static_cast<std::size_t>(bound), '\0');
    out.resize(static_cast<std::size_t>(FsmListConvert(text, out.data(), flags)));
    return out;
}

TEST(FsmListTextTest, Convert)
{
    struct Case {
        const char* text;
        const char* quoted;
    };
    // There are three outcomes: unchanged, in braces, or with backslashes. Braces do not work for
    // unbalanced text such as a}b or }{, nor for a trailing backslash, which would escape the
    // closing brace. A newline or tab is written as \n or \t.
    const Case cases[] = {
        {"a b", "{a b}"}, {"a}b", "a\\}b"},   {"", "{}"},       {"a\nb", "a\\nb"},  {"{a", "\\{a"},
        {"a{b}", "a{b}"}, {"$x", "{$x}"},     {"a]", "a\\]"},   {"a\"b", "a\\\"b"}, {"\"q", "{\"q}"},
        {"a\\", "a\\\\"}, {"a\\n", "{a\\n}"}, {"{a}", "{{a}}"}, {"}{", "\\}\\{"},   {"a\tb\n", "a\\tb\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(convert(c.text), c.quoted);
    }
}

TEST(FsmListTextTest, NeedSpace)
{
    struct Case {
        const char* text;
        bool need;
    };
    // Tells whether a separator is needed before another element is added. None is needed at the
    // start, after a blank or after a brace that opens a nested list. An escaped blank belongs to
    // the word, and so does the brace in "a{", so both need one.
    const Case cases[] = {{"", false},  {"a", true},     {"a ", false}, {"a\\ ", true},
                          {"{", false}, {"a {{", false}, {"a{", true},  {" ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FsmListNeedSpace(c.text, c.text + std::strlen(c.text)), c.need);
    }
}

// Turns the result into a vector and frees it. A null result means a malformed list and becomes a
// marker element, which keeps it apart from an empty list.
std::vector<std::string> split(const char* text, bool raw = false)
{
    int n = -1;
    char** e = raw ? FsmListSplitRaw(text, &n) : FsmListSplit(text, &n);
    if (e == nullptr)
        return {"<malformed>"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(e[i]);
    // The array carries a null pointer after its last element, beyond the count in n.
    EXPECT_EQ(e[n], nullptr);
    FsmListSplitFree(e);
    return out;
}

TEST(FsmListTextTest, Split)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V elements;
    };
    // Text directly after a closing brace or quote is an error. Within braces backslashes stay as
    // they are, while in bare words they are replaced. A backslash, newline and the blanks after
    // it become one space that does not split the word.
    const Case cases[] = {
        {"a {b c} d", V{"a", "b c", "d"}},
        {"{a}b", V{"<malformed>"}},
        {"\"a\"b", V{"<malformed>"}},
        {"{a", V{"<malformed>"}},
        {"\"a", V{"<malformed>"}},
        {"", V{}},
        {"  \t\n ", V{}},
        {"a\\ b c", V{"a b", "c"}},
        {"{a\\ b}", V{"a\\ b"}},
        {"\"x y\" z", V{"x y", "z"}},
        {"\\x41\\101\\n", V{"AA\n"}},
        {"{a {b} c}", V{"a {b} c"}},
        {"{a\\}b}", V{"a\\}b"}},
        {"a\\\n   b", V{"a b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text), c.elements);
    }
    // The raw variant still honours the escaped blank when looking for the end of the element, but
    // leaves the backslash in the text.
    EXPECT_EQ(split("a\\ b", true), V{"a\\ b"});
}

TEST(FsmListTextTest, Backslash)
{
    struct Case {
        const char* seq;
        char ch;
        int length;
    };
    // The length counts the backslash. Hexadecimal takes all digits and keeps the low byte, so
    // \x1234 uses 6 characters and gives 0x34. Octal stops after three digits: \7777 uses 4
    // characters, and 0777 & 0xFF is 255. With no digits, \x is just x.
    const Case cases[] = {
        {"\\n", '\n', 2},      {"\\a", 7, 2},
        {"\\x41", 'A', 4},     {"\\x", 'x', 2},
        {"\\x1234", 0x34, 6},  {"\\101", 'A', 4},
        {"\\0", 0, 2},         {"\\7777", static_cast<char>(0777 & 0xFF), 4},
        {"\\", '\\', 1},       {"\\q", 'q', 2},
        {"\\\n \t x", ' ', 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq);
        int len = 0;
        EXPECT_EQ(FsmBackslash(c.seq, &len), c.ch);
        EXPECT_EQ(len, c.length);
    }
}

TEST(FsmListTextTest, MergeSplitRoundTrip)
{
    // Each word needs care for its own reason: empty, blanks, single or reversed braces, a comment
    // sign, a trailing backslash, a backslash before a newline, control characters.
    const char* words[] = {"",    "a b",  "{",    "}",  "\"",    "$x", ";",        "#",        "\\",
                           "a\\", "a\nb", "{x}y", "x{", "[cmd]", "\t", "tail\\\n", "\x01\x7f", "}{"};
    const int n = static_cast<int>(sizeof words / sizeof words[0]);
    char* merged = FsmListMerge(n, words);
    int count = 0;
    char** back = FsmListSplit(merged, &count);
    ASSERT_NE(back, nullptr) << merged;
    ASSERT_EQ(count, n) << merged;
    for (int i = 0; i < n; ++i)
        EXPECT_STREQ(back[i], words[i]) << merged;
    FsmListSplitFree(back);
    FsmListMergeFree(merged);
    // Merging no words still returns a string that must be released, not null.
    char* empty = FsmListMerge(0, nullptr);
    EXPECT_STREQ(empty, "");
    FsmListMergeFree(empty);
}

TEST(FsmNumberTest, PowSeries)
{
    // The function is a series cut short, and its error is part of what is fixed here: 10 to the
    // power 1 gives 9.99964, and 100 to the power 0.5 gives about 8.562 instead of 10. Putting the
    // library's pow in its place would fail these checks.
    EXPECT_EQ(FsmPow(2, 0.5), std::sqrt(2.0));
    EXPECT_NEAR(FsmPow(0.8, 5), 0.32768, 1e-15);
    EXPECT_NEAR(FsmPow(10, 1), 9.99964, 1e-5);
    EXPECT_NEAR(FsmPow(100, 0.5), 8.562, 1e-3);
    EXPECT_EQ(FsmExp(0), 1.0);
    EXPECT_EQ(FsmLn(1), 0.0);
}

TEST(FsmNumberTest, RandomMatchesCLibrary)
{
    const unsigned seeds[] = {1, 2, 12345, 0x7FFFFFFE, 0x7FFFFFFF};
    for (unsigned s : seeds) {
        SCOPED_TRACE(s);
        // Both generators get the same seed right before the loop and are then stepped together,
        // so one extra draw on either side would shift the rest of the sequence.
        FsmRandomSeed(s);
        srandom(s);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(FsmRandom(), random());
    }
}

TEST(FsmNumberTest, TxtHash)
{
    EXPECT_EQ(FsmTxtHash(nullptr), 0u);
    // Each step multiplies by 16 and adds the character: (97 * 16 + 98) * 16 + 99 = 26499.
    EXPECT_EQ(FsmTxtHash("abc"), 26499u);
    EXPECT_EQ(FsmTxtHash("State1"), 95062657u);
}

TEST(FsmNumberTest, ColorParse)
{
    struct Case {
        const char* text;
        bool ok;
        uint16_t r, g, b;
        unsigned long suffix;
        const char* back;
    };
    // Digits are split evenly over three channels and fill each from the top, so #fff gives 0xF000
    // and not 0xFFFF. Three digits per channel turn 123 into 0x1230. The way back prints only the
    // high byte, hence #124578. Seven digits cannot be split and are refused. The number after the
    // dot may be hexadecimal: 0x10 is 16.
    const Case cases[] = {
        {"#fff", true, 0xF000, 0xF000, 0xF000, 0, "#f0f0f0"},
        {"#ffff", false, 0, 0, 0, 0, ""},
        {"#00ff00.3", true, 0, 0xFF00, 0, 3, "#00ff00"},
        {"#123456789", true, 0x1230, 0x4560, 0x7890, 0, "#124578"},
        {"#0123456789ab", true, 0x0123, 0x4567, 0x89ab, 0, "#014589"},
        {"#0a0b0c.0x10", true, 0x0a00, 0x0b00, 0x0c00, 16, "#0a0b0c"},
        {"#gg0000", false, 0, 0, 0, 0, ""},
        {"ff0000", false, 0, 0, 0, 0, ""},
        {"#", false, 0, 0, 0, 0, ""},
        {"#ff00001", false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FsmColor col{};
        // Starts at a value that no case expects, so a colour without a suffix must actively set
        // it to 0.
        unsigned long sfx = 99;
        ASSERT_EQ(FsmColorParse(&col, c.text, &sfx), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(col.red, c.r);
        EXPECT_EQ(col.green, c.g);
        EXPECT_EQ(col.blue, c.b);
        EXPECT_EQ(sfx, c.suffix);
        // Exactly enough for the hash sign, six digits and the terminating zero.
        char out[8];
        FsmColorText(&col, out);
        EXPECT_STREQ(out, c.back);
    }
}

TEST(FsmTextTest, DateTextIsEnglish)
{
    // 2026-03-05 14:07 in UTC; shown in the local zone, so only the form is pinned.
    const std::string text = FsmDateTextOf(1772719620);
    // Also keeps size() - 3 below from wrapping round on a short text.
    ASSERT_GE(text.size(), 17u);
    bool month = false;
    for (const char* m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
        month = month || text.find(m) != std::string::npos;
    EXPECT_TRUE(month) << text;
    // A colon third from the end means that the text finishes with the two characters of the
    // minutes.
    EXPECT_EQ(text[text.size() - 3], ':');
    EXPECT_LT(std::strlen(FsmDateText()), 32u);
}

}  // namespace

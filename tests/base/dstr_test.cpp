// Growable text: inline store, growth rule, formatting, quoting, trimming, line reading.
#include "base/dstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Ties a dstr to a scope so that a failed assertion does not leak it. Copying is forbidden because
// a copied record would point into the inline store of the first one, or free the same heap block
// a second time.
struct Text {
    dstr s;
    Text() { dstrInit(&s); }
    ~Text() { dstrFree(&s); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Built from the length field and not from the terminator, so a wrong length shows up in the
    // comparisons.
    std::string str() const { return std::string(s.text, s.length); }
};

}  // namespace

TEST(Dstr, InitIsEmptyInline)
{
    Text t;
    // Text pointing at inline_store is the sign that the record owns no heap block.
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 200u);
    EXPECT_EQ(dstrLength(&t.s), 0u);
    EXPECT_STREQ(dstrValue(&t.s), "");
}

TEST(Dstr, AppendGrowthAcrossInlineLimit)
{
    Text t;
    // 199 characters and the terminator fill the 200 inline bytes exactly. The next one moves the
    // text to the heap, and the new capacity is twice the new length, terminator not counted: 2 *
    // 200 = 400.
    for (int i = 0; i < 199; ++i)
        dstrAppendChar(&t.s, static_cast<char>('a' + i % 26));
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 200u);
    std::string before = t.str();
    dstrAppend(&t.s, "z");
    EXPECT_NE(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 400u);
    EXPECT_EQ(t.str(), before + "z");
}

TEST(Dstr, PrintfSizesExactlyThenAppendDoubles)
{
    Text t;
    std::string big(200, 'x');
    dstrPrintf(&t.s, "%s", big.c_str());
    // Formatting into a store that is too small takes just what is needed, 200 characters and a
    // terminator. The append then has no room left and applies the doubling rule to the new
    // length: 2 * 201 = 402.
    EXPECT_EQ(t.s.capacity, 201u);
    EXPECT_EQ(t.str(), big);
    dstrAppendChar(&t.s, 'y');
    EXPECT_EQ(t.s.capacity, 402u);
    EXPECT_EQ(t.str(), big + "y");
}

TEST(Dstr, PrintfFitsInlineWithoutHeap)
{
    Text t;
    dstrAppend(&t.s, "old text that must go");
    // Formatting replaces the old text, while the appending form below it adds to the end. Both
    // results fit in 200 bytes, so the record stays inline.
    dstrPrintf(&t.s, "%d-%s", 42, "x");
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.str(), "42-x");
    dstrAppendPrintf(&t.s, "[%05d]", 7);
    EXPECT_EQ(t.str(), "42-x[00007]");
}

TEST(Dstr, AppendPrintfAcrossLimitKeepsOldText)
{
    Text t;
    std::string head(150, 'h');
    dstrAppend(&t.s, head.c_str());
    std::string tail(100, 't');
    dstrAppendPrintf(&t.s, "%s!", tail.c_str());
    EXPECT_EQ(t.str(), head + tail + "!");
    // 150 old characters, 100 new ones and the "!" make 251. Appending formatted text thus grows
    // by doubling, unlike plain formatting, which sizes exactly.
    EXPECT_EQ(t.s.capacity, 2u * 251u);
}

TEST(Dstr, PrependPrintf)
{
    struct Case {
        std::string start;
        std::string expect;
    };
    // The starting texts cover an empty record, a short inline one, one already on the heap, and
    // 198 characters that fit inline until the three of "<7>" make 201 and force a move. The old
    // text has to be shifted behind the prefix without loss in each.
    std::string longer(300, 'q');
    for (const Case& c : std::initializer_list<Case>{
             {"", "<7>"},
             {"tail", "<7>tail"},
             {longer, "<7>" + longer},
             {std::string(198, 'a'), "<7>" + std::string(198, 'a')},
         }) {
        Text t;
        dstrAppend(&t.s, c.start.c_str());
        dstrPrependPrintf(&t.s, "<%d>", 7);
        EXPECT_EQ(t.str(), c.expect) << c.start.size();
        EXPECT_EQ(t.s.length, c.expect.size());
    }
}

namespace {
// Shared by the counting hooks below, so a test sets them to zero before it uses them.
int g_allocs, g_reallocs, g_frees;
void* count_alloc(size_t n)
{
    ++g_allocs;
    return malloc(n);
}
void* count_realloc(void* p, size_t n)
{
    ++g_reallocs;
    return realloc(p, n);
}
void count_free(void* p)
{
    ++g_frees;
    free(p);
}
}  // namespace

TEST(Dstr, GrowthUsesReallocHookOnlyOnHeap)
{
    // Without a realloc hook, growing a heap block takes an allocation, a copy and a free. The
    // counts differ accordingly: after the second append there is one allocation and one realloc
    // with the hook, or two allocations and one free without it.
    for (bool with_realloc : {true, false}) {
        g_allocs = g_reallocs = g_frees = 0;
        dstr s;
        dstrInit(&s);
        // The hooks are fields of the record and are replaced while the text is still inline, so
        // no block obtained from one allocator reaches the free function of another.
        s.alloc = count_alloc;
        s.realloc = with_realloc ? count_realloc : nullptr;
        s.free = count_free;
        std::string a(250, 'a');
        dstrAppend(&s, a.c_str());  // inline -> heap: always alloc + copy
        EXPECT_EQ(g_allocs, 1);
        EXPECT_EQ(g_reallocs, 0);
        EXPECT_EQ(g_frees, 0) << "the inline store is never freed";
        std::string b(600, 'b');
        dstrAppend(&s, b.c_str());  // heap -> bigger heap
        EXPECT_EQ(g_reallocs, with_realloc ? 1 : 0);
        EXPECT_EQ(g_allocs, with_realloc ? 1 : 2);
        EXPECT_EQ(g_frees, with_realloc ? 0 : 1);
        EXPECT_EQ(std::string(s.text), a + b);
        // 250 and 600 characters make 850, and the doubling rule holds for both ways of growing.
        EXPECT_EQ(s.capacity, 2u * 850u);
        dstrFree(&s);
        EXPECT_EQ(g_frees, with_realloc ? 1 : 2);
    }
}

TEST(Dstr, SetMemFuncsAppliesToLaterRecords)
{
    g_allocs = g_reallocs = g_frees = 0;
    dstrSetMemFuncs(count_alloc, nullptr, count_free);  // NULL realloc keeps the default
    Text t;
    // The defaults are restored right after the record was set up. It must have taken its own copy
    // of the hooks, since it still allocates through count_alloc afterwards.
    dstrResetMemFuncs();
    EXPECT_EQ(t.s.alloc, count_alloc);
    EXPECT_NE(t.s.realloc, nullptr);
    dstrAppend(&t.s, std::string(300, 'z').c_str());
    EXPECT_EQ(g_allocs, 1);
}

TEST(Dstr, DetachHandsOutHeapText)
{
    Text t;
    // An empty record still yields a heap string, never the inline store, so the caller can free
    // the result without first asking where it came from.
    char* empty = dstrDetach(&t.s);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_NE(empty, t.s.inline_store);
    free(empty);
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 200u);

    dstrAppend(&t.s, "short");
    char* s = dstrDetach(&t.s);
    EXPECT_STREQ(s, "short");
    free(s);
    std::string big(500, 'b');
    dstrAppend(&t.s, big.c_str());
    // Text already on the heap is handed over without a copy, as the equal pointers show. The
    // record then starts again empty, so its destructor does not free the block that the caller
    // now owns.
    char* heap = t.s.text;
    char* b = dstrDetach(&t.s);
    EXPECT_EQ(b, heap);
    EXPECT_EQ(std::string(b), big);
    free(b);
    EXPECT_EQ(t.s.length, 0u);
    EXPECT_STREQ(t.s.text, "");
}

TEST(Dstr, MoveRepointsInlineText)
{
    dstr a;
    dstrInit(&a);
    dstrAppend(&a, "inline");
    dstr b;
    // The target needs no set-up, as the move fills it. Copying the fields alone would leave
    // b.text pointing into a, so inline text has to be redirected to the store of the target.
    dstrMove(&b, &a);
    EXPECT_EQ(b.text, b.inline_store);
    EXPECT_STREQ(b.text, "inline");
    // After a move the source is set up again before reuse and is not freed. A heap block travels
    // to the target, so b and c are the records freed at the end.
    dstrInit(&a);
    dstrAppend(&a, std::string(300, 'h').c_str());
    char* heap = a.text;
    dstr c;
    dstrMove(&c, &a);
    EXPECT_EQ(c.text, heap);
    dstrFree(&b);
    dstrFree(&c);
}

TEST(Dstr, ClearAndFreeLeaveUsableRecord)
{
    Text t;
    dstrAppend(&t.s, std::string(300, 'c').c_str());
    uint32_t cap = t.s.capacity;
    dstrClear(&t.s);
    EXPECT_EQ(t.s.capacity, cap) << "clearing keeps the store";
    EXPECT_STREQ(t.s.text, "");
    dstrFree(&t.s);
    // Freeing leaves no usable store, not even the inline one. Later calls must cope with a
    // capacity of 0, as the clear and the append below do.
    EXPECT_EQ(t.s.capacity, 0u);
    dstrClear(&t.s);  // a record without store gets a one-byte store
    EXPECT_EQ(t.s.capacity, 1u);
    EXPECT_STREQ(t.s.text, "");
    dstrAppend(&t.s, "ok");
    EXPECT_EQ(t.str(), "ok");
}

TEST(Dstr, PrintfOnRecordWithoutStore)
{
    dstr s;
    dstrInit(&s);
    dstrFree(&s);
    // With a capacity of 0 there is no room even for the terminator, so formatting has to obtain a
    // store first. The appending form is put through the same state after the second free.
    dstrPrintf(&s, "%s", "abc");
    EXPECT_STREQ(s.text, "abc");
    dstrFree(&s);
    dstrAppendPrintf(&s, "%d", 12);
    EXPECT_STREQ(s.text, "12");
    dstrFree(&s);
}

TEST(Dstr, AppendStringsAndSelfAppend)
{
    Text t;
    // A variadic wrapper is needed because the function under test takes a va_list. The list ends
    // at the null pointer, so the empty string in the middle adds nothing but does not cut it
    // short.
    auto append_all = [](dstr* s, ...) {
        va_list args;
        va_start(args, s);
        dstrAppendStringsV(s, args);
        va_end(args);
    };
    append_all(&t.s, "a", "", "bc", static_cast<const char*>(nullptr));
    EXPECT_EQ(t.str(), "abc");
    // Appending the record's own text while it grows must read from the live store.
    std::string big(150, 'p');
    dstrPrintf(&t.s, "%s", big.c_str());
    // The 150 characters still fit inline, but doubling them to 300 does not, so the store changes
    // between reading the argument and copying it.
    dstrAppendN(&t.s, t.s.text, t.s.length);
    EXPECT_EQ(t.str(), big + big);
}

TEST(Dstr, Overwrite)
{
    struct Case {
        const char* start;
        unsigned pos;
        const char* str;
        const char* expect;
    };
    // Text beyond the overwritten part is kept, and the record grows if the new text reaches past
    // the end: "XYZ" at 4 in a text of 6 replaces two characters and adds one. A null string
    // changes nothing.
    const Case cases[] = {
        {"abcdef", 2, "XY", "abXYef"}, {"abcdef", 4, "XYZ", "abcdXYZ"},
        {"abc", 3, "de", "abcde"},     {"", 5, "new", "new"},
        {"abc", 0, nullptr, "abc"},    {"abc", 99, "z", "abcz"},  // an out-of-range position appends
    };
    for (const Case& c : cases) {
        Text t;
        dstrAppend(&t.s, c.start);
        dstrOverwrite(&t.s, c.pos, c.str);
        EXPECT_EQ(t.str(), c.expect) << c.start << " @" << c.pos;
    }
}

TEST(Dstr, Quoting)
{
    using Fn = char* (*)(dstr*, const char*);
    struct Case {
        const char* name;
        Fn fn;
        const char* in;
        const char* expect;
    };
    // QuoteArg doubles a run of backslashes just where a quote follows, including the closing one,
    // so two at the end become four while the one in a\b stays single. QuoteString leaves the
    // backslash alone in c:\x but doubles it in the text that also holds a quote. FromExtendedId
    // unwraps a name that begins with a backslash and turns inner pairs into one; "plain\x" does
    // not begin with one and passes unchanged.
    const Case cases[] = {
        {"QuoteArg", dstrQuoteArg, "", "\"\""},
        {"QuoteArg", dstrQuoteArg, "a b", "\"a b\""},
        {"QuoteArg", dstrQuoteArg, "\\\"", "\"\\\\\\\"\""},        // \" -> "\\\""
        {"QuoteArg", dstrQuoteArg, "dir\\\\", "\"dir\\\\\\\\\""},  // dir\\ -> "dir\\\\"
        {"QuoteArg", dstrQuoteArg, "a\\b", "\"a\\b\""},            // inner run kept
        {"QuoteArg", dstrQuoteArg, "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"QuoteString", dstrQuoteString, "c:\\x", "\"c:\\x\""},
        {"QuoteString", dstrQuoteString, "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"EscapeSpecials", dstrEscapeSpecials, "$a[1]\\b{c}", "\\$a\\[1\\]\\\\b{c}"},
        {"ToExtendedId", dstrToExtendedId, "a\\b", "\\a\\\\b\\"},
        {"FromExtendedId", dstrFromExtendedId, "\\ab\\\\c\\", "ab\\c"},
        {"FromExtendedId", dstrFromExtendedId, "plain\\x", "plain\\x"},
        {"FromExtendedId", dstrFromExtendedId, "\\a\\b\\", "a\\b"},
        {"FromExtendedId", dstrFromExtendedId, "\\", ""},
        {"SetForwardSlashes", dstrSetForwardSlashes, "a\\b\\c", "a/b/c"},
    };
    for (const Case& c : cases) {
        Text t;
        // Old text that must vanish: these functions replace the contents of the record instead of
        // adding to it.
        dstrAppend(&t.s, "previous");
        c.fn(&t.s, c.in);
        EXPECT_EQ(t.str(), c.expect) << c.name << "(" << c.in << ")";
    }
}

TEST(Dstr, AppendQuotedAndQuoteWrap)
{
    Text t;
    dstrAppend(&t.s, "x=");
    // The appending form keeps "x=" and quotes like QuoteArg: the backslash before the quote is
    // doubled and the quote gets one of its own, three in a row.
    dstrAppendQuoted(&t.s, "a\\\"b");
    EXPECT_EQ(t.str(), "x=\"a\\\\\\\"b\"");
    struct Case {
        const char* in;
        const char* expect;
    };
    // The wrapper picks the kind of quote and escapes nothing: text that contains double quotes is
    // put between single ones.
    for (const Case& c : {Case{"plain", "\"plain\""}, Case{"say \"x\"", "'say \"x\"'"}, Case{"", "\"\""}}) {
        Text w;
        dstrAppend(&w.s, c.in);
        dstrQuoteWrap(&w.s);
        EXPECT_EQ(w.str(), c.expect);
    }
}

TEST(Dstr, ExtendedIdRoundTrip)
{
    // The hard names consist of backslashes or of nothing. Two backslashes become four between the
    // two delimiters, six in total, and must come back as two; the empty name becomes the bare
    // pair of delimiters.
    for (const char* name : {"abc", "a\\b", "\\\\", "x y", ""}) {
        Text ext;
        Text back;
        dstrToExtendedId(&ext.s, name);
        dstrFromExtendedId(&back.s, ext.s.text);
        EXPECT_EQ(back.str(), name);
    }
}

TEST(Dstr, TranslateChars)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expect;
    };
    const Case cases[] = {
        {"a", "ab", "bc", "c"},         // chained: a->b by the first pair, b->c by the second
        {"abcab", "ab", "x", "xbcxb"},  // from-set beyond the to-set leaves characters alone
        {"path\\to", "\\", "/", "path/to"},
        {"abc", "", "", "abc"},
    };
    for (const Case& c : cases) {
        Text t;
        dstrAppend(&t.s, c.text);
        str_translate_chars(&t.s, c.from, c.to);
        EXPECT_EQ(t.str(), c.expect) << c.text;
    }
}

TEST(Dstr, Trim)
{
    struct Case {
        const char* text;
        int mode;
        const char* expect;
    };
    // Mode 0 trims both ends, 1 the front and 2 the back. The other values tried, 3 and -1, leave
    // the text as it is. Text made up of white space becomes empty in each of the three working
    // modes.
    const Case cases[] = {
        {" \t a b \r\n", 0, "a b"},
        {" \t a b \r\n", 1, "a b \r\n"},
        {" \t a b \r\n", 2, " \t a b"},
        {" \t a b \r\n", 3, " \t a b \r\n"},
        {" \t a b \r\n", -1, " \t a b \r\n"},
        {" \t \t", 0, ""},
        {" \t \t", 1, ""},
        {" \t \t", 2, ""},
        {"\xa0x\x0b", 0, "x"},  // no-break space and vertical tab are white space
        {"x", 0, "x"},
        {"", 0, ""},
        {"\x01x\x01", 0, "\x01x\x01"},  // control characters are not white space
    };
    for (const Case& c : cases) {
        Text t;
        dstrAppend(&t.s, c.text);
        dstrTrim(&t.s, c.mode);
        EXPECT_EQ(t.str(), c.expect) << "mode " << c.mode << " '" << c.text << "'";
        // Trimming has to move the terminator and the length together, or later appends would
        // start at the wrong place.
        EXPECT_EQ(t.s.length, strlen(t.s.text));
    }
    dstrTrim(nullptr, 0);
}

namespace {
// Gives the reading tests a real stream. The rewind returns to the start and is also required when
// a stream changes from writing to reading; the temporary file disappears when it is closed.
FILE* file_with(const std::string& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}
}  // namespace

TEST(Dstr, ReadLine)
{
    // Three kinds of line in one stream: one with a carriage return before the newline, an empty
    // one, and a last one without a newline, which still counts as a line.
    FILE* f = file_with("one\r\n\nlast");
    Text t;
    dstrAppend(&t.s, ">");
    EXPECT_EQ(dstrReadLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), ">one\r") << "appends; the carriage return stays";
    dstrClear(&t.s);
    EXPECT_EQ(dstrReadLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), "") << "an empty line still gives 1";
    EXPECT_EQ(dstrReadLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), "last");
    EXPECT_EQ(dstrReadLine(f, &t.s), 0);
    EXPECT_EQ(t.str(), "last") << "end of file leaves the record unchanged";
    EXPECT_EQ(dstrReadLine(nullptr, &t.s), 0);
    fclose(f);
}

TEST(Dstr, GetLine)
{
    FILE* f = file_with("a\nb\n");
    Text t;
    // Unlike dstrReadLine, this one keeps the newline and replaces the old contents: "b\n" follows
    // "a\n" without a clear in between. At the end of the file it also leaves the record empty.
    EXPECT_EQ(dstrGetLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), "a\n");
    EXPECT_EQ(dstrGetLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), "b\n");
    EXPECT_EQ(dstrGetLine(f, &t.s), 0);
    EXPECT_EQ(t.str(), "");
    dstrAppend(&t.s, "stale");
    EXPECT_EQ(dstrGetLine(nullptr, &t.s), 0);
    EXPECT_EQ(t.str(), "") << "a NULL file still clears";
    fclose(f);
}

TEST(Dstr, ReadsVeryLongLine)
{
    // 1 << 20 is 1048576 characters, far more than the inline store, so the record has to grow
    // while the line is being read. Reading "next" afterwards shows that nothing behind the
    // newline was swallowed.
    std::string line(1 << 20, 'L');
    FILE* f = file_with(line + "\nnext\n");
    Text t;
    ASSERT_EQ(dstrReadLine(f, &t.s), 1);
    EXPECT_EQ(t.s.length, line.size());
    EXPECT_EQ(t.str(), line);
    dstrClear(&t.s);
    ASSERT_EQ(dstrReadLine(f, &t.s), 1);
    EXPECT_EQ(t.str(), "next");
    fclose(f);
}

TEST(DstrDeath, RefusedBlockReportsOutOfMemory)
{
    // The statement runs in a child process, so its exit does not end the test program. The hook
    // refuses the first heap block, and the size in the message follows the growth rule: 2 * 300 =
    // 600 bytes.
    EXPECT_EXIT(
        {
            dstr s;
            dstrInit(&s);
            s.alloc = [](size_t) -> void* { return nullptr; };
            dstrAppend(&s, std::string(300, 'o').c_str());
        },
        testing::ExitedWithCode(9), "Error 4: Memory allocation of 600 bytes failed");
}

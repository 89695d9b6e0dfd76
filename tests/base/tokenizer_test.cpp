// String tokenizer: plain and quoted cuts, look-ahead, restart, rest.
#include "base/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/nopool.h"

namespace {

// Drives the tokenizer through its C-style functions, from plain cuts to custom allocation hooks.
// The helper below opens a tokenizer on a text, collects tokens until a null pointer comes back
// and frees it, so the table tests can compare whole token lists. The other tests keep one
// tokenizer across calls, because they check what one call leaves for the next: the cursor, a
// restart, a released copy.
std::vector<std::string> cut_all(const char* text, const char* delims, const char* quotes = nullptr)
{
    std::vector<std::string> out;
    tokenizer* t = tokenizer_new(text);
    // The loop stops on a null pointer, not on an empty token: the quoted text "" followed by x
    // must give an empty token and then x.
    for (char* tok; (tok = quotes ? tokenizer_next_quoted(t, delims, quotes) : tokenizer_next(t, delims));)
        out.emplace_back(tok);
    tokenizer_free(t);
    return out;
}

using Tokens = std::vector<std::string>;

}  // namespace

TEST(Tokenizer, PlainCut)
{
    struct Case {
        const char* text;
        const char* delims;
        Tokens expect;
    };
    // Runs of delimiters make no empty tokens, so "a,,b" gives two tokens, not three. With no
    // delimiters at all the whole text is one token.
    const Case cases[] = {
        {"a,,b", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {" lead trail ", " ", {"lead", "trail"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"nodelim", "", {"nodelim"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_all(c.text, c.delims), c.expect) << c.text;
}

TEST(Tokenizer, CallersTextIsUntouched)
{
    char text[] = "a,,b";
    tokenizer* t = tokenizer_new(text);
    EXPECT_STREQ(tokenizer_next(t, ","), "a");
    EXPECT_STREQ(tokenizer_next(t, ","), "b");
    EXPECT_EQ(tokenizer_next(t, ","), nullptr);
    // Asking again past the end must stay null.
    EXPECT_EQ(tokenizer_next(t, ","), nullptr);
    EXPECT_STREQ(text, "a,,b");
    tokenizer_free(t);
}

TEST(Tokenizer, QuotedCut)
{
    struct Case {
        const char* text;
        Tokens expect;
    };
    // A quoted token loses its quotes only if the quote opens the token and is closed; inside a"b
    // c"d the quotes protect the space but stay. A closing quote ends the token even with no
    // delimiter after it, so "ab"cd is cut in two. A backslash protects the space and is kept.
    const Case cases[] = {
        {"\"x y\" z", {"x y", "z"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"a\\ b c", {"a\\ b", "c"}},
        {"\"open end", {"\"open end"}},
        {"\"\" x", {"", "x"}},
        {"'not \"quoted\"' z", {"'not", "quoted", "'", "z"}},  // ' is no quote character here
        {"\"ab\"cd e", {"ab", "cd", "e"}},
        {"tail\\", {"tail\\"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_all(c.text, " ", "\""), c.expect) << c.text;
}

TEST(Tokenizer, ResetAndSetText)
{
    tokenizer* t = tokenizer_new("one two three");
    EXPECT_STREQ(tokenizer_next(t, " "), "one");
    EXPECT_STREQ(tokenizer_next(t, " "), "two");
    tokenizer_reset(t);
    EXPECT_STREQ(tokenizer_next(t, " "), "one");
    tokenizer_release_copy(t);
    tokenizer_release_copy(t);  // a second release finds nothing to free
    EXPECT_EQ(tokenizer_next(t, " "), nullptr);
    tokenizer_set_text(t, "x:y");
    EXPECT_STREQ(tokenizer_next(t, ":"), "x");
    EXPECT_STREQ(tokenizer_next(t, ":"), "y");
    tokenizer_free(t);
    tokenizer_reset(nullptr);
    tokenizer_free(nullptr);
}

TEST(Tokenizer, PeekAndRest)
{
    tokenizer* t = tokenizer_new("a/x/y");
    EXPECT_STREQ(tokenizer_next(t, "/"), "a");
    // Ownership depends on the result: with further tokens behind it the caller must free the
    // text, while for the last token it is the cursor itself and must not be freed.
    char* ahead = tokenizer_peek(t, "/");
    EXPECT_STREQ(ahead, "x");
    EXPECT_NE(ahead, t->cursor) << "a further token exists: a new text";
    nopool_free(ahead);
    EXPECT_STREQ(tokenizer_next(t, "/"), "x") << "peek does not move";

    // The new tokenizer has its own position: after it has consumed y, t still finds y ahead.
    tokenizer* rest = tokenizer_new_from_rest(t);
    EXPECT_STREQ(tokenizer_next(rest, "/"), "y");
    tokenizer_free(rest);

    EXPECT_EQ(tokenizer_peek(t, "/"), t->cursor) << "last token: the cursor's own text";
    EXPECT_STREQ(tokenizer_peek(t, "/"), "y");
    EXPECT_STREQ(tokenizer_next(t, "/"), "y");
    EXPECT_STREQ(tokenizer_peek(t, "/"), "") << "empty rest";
    tokenizer_free(t);

    tokenizer* lead = tokenizer_new("//p/q");
    char* with_delims = tokenizer_peek(lead, "/");
    EXPECT_STREQ(with_delims, "//p") << "leading delimiters are part of the look-ahead";
    nopool_free(with_delims);
    tokenizer_free(lead);
}

namespace {
int g_hook_allocs = 0;
void* hook_alloc(size_t n)
{
    ++g_hook_allocs;
    return nopool_malloc(n);
}
}  // namespace

TEST(Tokenizer, CustomHooks)
{
    g_hook_allocs = 0;
    tokenizer* t = tokenizer_new_with_hooks("p q r", hook_alloc, nopool_free, nopool_strdup);
    // Only hook_alloc counts, so whatever goes through the nopool_strdup hook does not show in
    // this number.
    EXPECT_EQ(g_hook_allocs, 1);
    EXPECT_EQ(t->alloc, hook_alloc);
    char* ahead = tokenizer_peek(t, " ");
    EXPECT_EQ(g_hook_allocs, 2);
    nopool_free(ahead);
    tokenizer_free(t);
    // Null hooks select the nopool functions.
    tokenizer* d = tokenizer_new_with_hooks("x", nullptr, nullptr, nullptr);
    EXPECT_EQ(d->alloc, nopool_malloc);
    tokenizer_free(d);
}

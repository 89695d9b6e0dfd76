// Malformed text through the text services: every string over a small alphabet of the
// troublesome characters (escapes, quotes, delimiters, signs, digits) must come back
// terminated and within bounds. The sanitizer build turns any overrun into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/strutil.h"
#include "base/tokenizer.h"

namespace {

// Builds every string over an alphabet up to a given length and feeds them to the tokenizer, the
// string helpers and the natural comparison. The checks are general properties, such as lengths
// and signs, rather than expected outputs, because the inputs are too many to list. A last test
// covers a tokenizer created from a null pointer.
std::vector<std::string> all_strings(const std::string& alphabet, size_t max_len)
{
    std::vector<std::string> out{""};
    // The vector grows while it is walked, so it is indexed; push_back may move the storage and
    // invalidate iterators.
    for (size_t start = 0; start < out.size(); ++start)
        if (out[start].size() < max_len)
            for (char c : alphabet)
                out.push_back(out[start] + c);
    return out;
}

}  // namespace

TEST(MalformedText, TokenizerAndIdentifiersStayInBounds)
{
    // Six characters up to length 6 make 55987 strings.
    for (const std::string& s : all_strings("\\\"' ,a", 6)) {
        tokenizer* t = tokenizer_new(s.c_str());
        size_t total = 0;
        for (char* tok; (tok = tokenizer_next_quoted(t, " ,", "\"'")) != nullptr;) {
            total += strlen(tok);
            ASSERT_LE(total, s.size()) << s;
        }
        tokenizer_reset(t);
        char* ahead = tokenizer_peek(t, ",");
        ASSERT_NE(ahead, nullptr);
        // A peek may return the cursor itself or a separate piece of memory, and only the latter
        // is released here.
        if (ahead != t->cursor)
            t->free(ahead);
        tokenizer_free(t);

        dstr d;
        dstrInit(&d);
        dstrFromExtendedId(&d, s.c_str());
        EXPECT_LE(d.length, s.size());
        EXPECT_EQ(strlen(d.text), d.length);
        dstrQuoteArg(&d, s.c_str());
        EXPECT_GE(d.length, s.size() + 2);
        dstrFree(&d);
    }
}

TEST(MalformedText, NaturalOrderIsAntisymmetric)
{
    const auto strings = all_strings("-[(0 9a", 3);
    for (const std::string& a : strings)
        for (const std::string& b : strings) {
            int ab = natural_compare(a.c_str(), b.c_str());
            int ba = natural_compare(b.c_str(), a.c_str());
            // Only the signs are compared, since the size of the result is not fixed. Pairs of
            // equal strings are included and must give 0.
            ASSERT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0))) << "'" << a << "' '" << b << "'";
        }
}

TEST(MalformedText, TokenizerWithoutText)
{
    tokenizer* t = tokenizer_new(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tokenizer_next(t, " "), nullptr);
    EXPECT_EQ(tokenizer_next_quoted(t, " ", "\""), nullptr);
    EXPECT_EQ(tokenizer_peek(t, " "), nullptr);
    tokenizer_reset(t);
    tokenizer_free(t);
}

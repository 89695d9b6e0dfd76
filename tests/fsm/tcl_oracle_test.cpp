// The widget's list texts and glob matcher checked against Tcl itself on random input.
#include <gtest/gtest.h>
#include <tcl.h>

#include <random>
#include <string>
#include <vector>

#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"

namespace {

// Random words drawn mostly from the characters that need quoting.
std::vector<std::string> random_words(std::mt19937& rng, int count)
{
    // No zero byte in the set, because the words are handed on as C strings and would be cut
    // there.
    static const std::string special = "{}[]\"$;#\\ \t\n\r\v\f\x01\x1f\x7f";
    std::vector<std::string> words;
    for (int w = 0; w < count; ++w) {
        std::string s;
        // Length 0 to 7: empty words are wanted too, since they survive in a list only when quoted
        // as {}.
        const int len = static_cast<int>(rng() % 8);
        for (int i = 0; i < len; ++i) {
            if (rng() % 2 == 0)
                s += special[rng() % special.size()];
            else
                s += static_cast<char>('a' + rng() % 3);
        }
        words.push_back(s);
    }
    return words;
}

// Parses a list with Tcl itself. The marker returned for a malformed list cannot be mistaken for
// real data, as random_words makes no word that contains angle brackets.
std::vector<std::string> tcl_split(const char* text)
{
    int n = 0;
    const char** elements = nullptr;
    if (Tcl_SplitList(nullptr, text, &n, &elements) != TCL_OK)
        return {"<malformed>"};
    std::vector<std::string> out(elements, elements + n);
    // Tcl places the pointer array and the strings in one block, so a single free releases
    // everything; the strings have been copied into out before that.
    Tcl_Free(reinterpret_cast<char*>(elements));
    return out;
}

TEST(FsmTclOracle, MergedWordsParseBackInTcl)
{
    // A fixed seed gives the same words on every run, so a failing round can be repeated.
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<std::string> words = random_words(rng, 1 + static_cast<int>(rng() % 4));
        // These pointers borrow from words, which has to stay unchanged until the merge is done.
        std::vector<const char*> ptrs;
        for (const std::string& w : words)
            ptrs.push_back(w.c_str());
        char* merged = FsmListMerge(static_cast<int>(ptrs.size()), ptrs.data());
        ASSERT_EQ(tcl_split(merged), words) << merged;
        // And our own splitter agrees.
        int n = 0;
        char** back = FsmListSplit(merged, &n);
        ASSERT_NE(back, nullptr) << merged;
        ASSERT_EQ(std::vector<std::string>(back, back + n), words) << merged;
        FsmListSplitFree(back);
        FsmListMergeFree(merged);
    }
}

// The opposite direction: Tcl does the quoting and only our splitter reads it, so it must also
// cope with quoting choices that FsmListMerge would not make.
TEST(FsmTclOracle, TclListOutputSplitsBack)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<std::string> words = random_words(rng, 1 + static_cast<int>(rng() % 4));
        std::vector<const char*> ptrs;
        for (const std::string& w : words)
            ptrs.push_back(w.c_str());
        char* merged = Tcl_Merge(static_cast<int>(ptrs.size()), ptrs.data());
        int n = 0;
        char** back = FsmListSplit(merged, &n);
        ASSERT_NE(back, nullptr) << merged;
        ASSERT_EQ(std::vector<std::string>(back, back + n), words) << merged;
        FsmListSplitFree(back);
        // Memory goes back to the library it came from: Tcl_Free for Tcl_Merge, FsmListSplitFree
        // for the split.
        Tcl_Free(merged);
    }
}

TEST(FsmTclOracle, GlobAgreesWithStringMatch)
{
    std::mt19937 rng(99);
    // A tiny alphabet with few letters makes real matches frequent, and random order yields
    // unclosed sets, reversed ranges and trailing backslashes, where matchers tend to differ.
    static const std::string pattern_chars = "*?[]-\\abcAB";
    static const std::string text_chars = "abcAB-]\\*?[";
    for (int round = 0; round < 100000; ++round) {
        std::string pattern, text;
        const int pl = static_cast<int>(rng() % 7);
        const int tl = static_cast<int>(rng() % 6);
        for (int i = 0; i < pl; ++i)
            pattern += pattern_chars[rng() % pattern_chars.size()];
        for (int i = 0; i < tl; ++i)
            text += text_chars[rng() % text_chars.size()];
        // Both modes are tried on each pair. Tcl takes a flag for ignoring case while FsmGlobMatch
        // takes one for respecting it, hence nocase == 0.
        for (int nocase = 0; nocase < 2; ++nocase) {
            const bool tcl =
                Tcl_StringCaseMatch(text.c_str(), pattern.c_str(), nocase ? TCL_MATCH_NOCASE : 0) != 0;
            ASSERT_EQ(FsmGlobMatch(text.c_str(), pattern.c_str(), nocase == 0), tcl)
                << "text '" << text << "' pattern '" << pattern << "' nocase " << nocase;
        }
    }
}

}  // namespace

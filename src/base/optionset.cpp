// Option sets: words of a DefineOptionset variable, with set and environment references.
#include "base/optionset.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/ini_messages.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/transcript.h"

namespace {

// Expands a named set into a flat list of words by mutual recursion: parse checks a name and
// fetches its value, scan walks the value and calls parse again for references. All levels write
// into one Expansion, so referenced text lands in the word being built. Failure travels through
// the message error counter instead of return values, so a caller of parse notes the counter first
// and compares it afterwards. optionset_expand starts the recursion, then packs the non-empty
// words into one block.
constexpr const char* kSection = "DefineOptionset";

// The last element of words is the open word that scan appends to, so the vector starts with one
// empty string and back() is valid from the start. A word is closed only when it has text, so just
// the last one can be empty.
struct Expansion {
    std::vector<std::string> words{std::string()};
    std::vector<std::string> chain;  // names being expanded, outermost first
};

bool set_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// A reference name must begin with a letter; "%5%" and "$_X" therefore stay plain text.
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool name_char(char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A format may use fewer than two strings; printf-style formatting ignores the surplus arguments.
void error(const char* format, const char* a = "", const char* b = "")
{
    ini_printf(INI_ERROR, format, a, b);
    msgCountError();
}

// Works because error() and the unterminated-quote report both call msgCountError; a report
// printed without that call would not stop the expansion.
bool had_error_since(int before) { return msgPlainErrorCount > before; }

void parse(Expansion& x, const std::string& name, bool env);

// Closes the open last word; false (after the error) when it was "-optionset".
bool close_word(Expansion& x)
{
    if (x.words.back() == "-optionset") {
        error(
            "-optionset command cannot be used within an optionset command, Try using "
            "%%optionsetname%%\n");
        return false;
    }
    x.words.emplace_back();
    return true;
}

// Works through value one character at a time, with quote holding the open quote character or 0.
// The last word is left open at the end, so text after a reference joins it: with B set to "x y",
// "a%B%c" gives the words "ax" and "yc".
void scan(Expansion& x, const std::string& name, bool env, const std::string& value)
{
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Fetched anew for each character, because close_word and a nested parse can grow the
        // vector and leave an older reference dangling.
        std::string& word = x.words.back();
        if (quote == 0 && set_white(c)) {
            // In a run of blanks the first one closes the word and the others find it empty, so no
            // empty words pile up.
            if (!word.empty() && !close_word(x))
                return;
            continue;
        }
        // A reference needs a letter after '%' and a closing '%' right after the name; without
        // them the '%' is kept as ordinary text.
        if (quote == 0 && c == '%' && i + 1 < value.size() && letter(value[i + 1])) {
            size_t end = i + 2;
            while (end < value.size() && name_char(value[end]))
                ++end;
            if (end < value.size() && value[end] == '%') {
                const std::string ref = value.substr(i + 1, end - i - 1);
                if (env) {
                    error("optionset env variable \"$%s\" cannot reference an optionset (%%%s%%).\n",
                          name.c_str(), ref.c_str());
                    return;
                }
                const int before = msgPlainErrorCount;
                parse(x, ref, false);
                if (had_error_since(before))
                    return;
                // On the closing '%'; the loop's own increment steps past it.
                i = end;
                continue;
            }
        }
        // The bracket is optional, but one that is opened must be closed directly after the name,
        // else the '$' is kept as ordinary text.
        if (quote == 0 && c == '$' && i + 1 < value.size()) {
            size_t start = i + 1;
            char close = 0;
            if (value[start] == '(' || value[start] == '{') {
                close = value[start] == '(' ? ')' : '}';
                ++start;
            }
            if (start < value.size() && letter(value[start])) {
                size_t end = start + 1;
                while (end < value.size() && name_char(value[end]))
                    ++end;
                const bool closed = close == 0 || (end < value.size() && value[end] == close);
                if (closed) {
                    const std::string ref = value.substr(start, end - start);
                    if (env) {
                        error("optionset env variable \"$%s\" cannot reference another env var ($%s).\n",
                              name.c_str(), ref.c_str());
                        return;
                    }
                    const int before = msgPlainErrorCount;
                    parse(x, ref, true);
                    if (had_error_since(before))
                        return;
                    // With a bracket, end is the bracket itself and is skipped; without one, end
                    // is the first character after the name and must still be read. In "$AB/x" end
                    // is 3, so i becomes 2 and the loop goes on at '/'.
                    i = close != 0 ? end : end - 1;
                    continue;
                }
            }
        }
        // The quote characters stay in the word. Until the matching one, blanks do not split and
        // '%' and '$' are plain text.
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
            word += c;
            continue;
        }
        if (quote != 0 && c == quote) {
            quote = 0;
            word += c;
            continue;
        }
        if (c == '\\' && quote != '\'') {
            if (i + 1 < value.size())
                word += value[++i];
            continue;
        }
        word += c;
    }
    // No blank follows the final word, so the forbidden command is tested here too; close_word is
    // called for its error message.
    if (x.words.back() == "-optionset") {
        close_word(x);
        return;
    }
    // The quote state belongs to one value, so a quote cannot open in one set and close in
    // another.
    if (quote != 0) {
        const std::string q(1, quote);
        ini_printf(INI_ERROR, "unterminated quote (%c) in optionset variable \"%s%s\"\n", quote,
                   env ? "$" : "", name.c_str());
        msgCountError();
    }
}

void parse(Expansion& x, const std::string& name, bool env)
{
    // Reserved because optionset_expand reads this key from the same section as its print switch.
    if (name == "PRINT_OPTIONSET_VALUE") {
        error("\"%s\" is a reserved optionset name.\n", name.c_str());
        return;
    }
    if (name.empty()) {
        error("empty optionset name.\n");
        return;
    }
    // Looks only at names still being expanded. Each is popped when its value is done, so "%A%
    // %A%" is accepted while A referring to itself, directly or through B, is an error.
    for (const std::string& open : x.chain) {
        if (open == name) {
            error("recursive optionset list element \"%s\".\n", name.c_str());
            return;
        }
    }
    x.chain.push_back(name);
    std::string value;
    bool ok = true;
    if (!env) {
        dstr out;
        dstrInit(&out);
        if (ReadIniString(kSection, name.c_str(), nullptr, &out, nullptr) < 1) {
            error("undefined optionset entry \"%s\".\n", name.c_str());
            ok = false;
        } else {
            value = dstrValue(&out);
        }
        dstrFree(&out);
    } else {
        const char* v = env_get(name.c_str());
        if (v == nullptr) {
            error("undefined optionset environment variable \"$%s\".\n", name.c_str());
            ok = false;
        } else {
            value = v;
        }
    }
    if (ok)
        scan(x, name, env, value);
    x.chain.pop_back();
}

}  // namespace

int optionset_expand(const char* name, char** block_out)
{
    *block_out = nullptr;
    Expansion x;
    const int before = msgPlainErrorCount;
    parse(x, name != nullptr ? name : "", false);
    if (had_error_since(before) || msgHadErrors())
        return -1;
    // Each word counts its NUL: "-a" and "b" need 3 + 2 = 5 bytes.
    size_t bytes = 0;
    int count = 0;
    for (const std::string& w : x.words) {
        if (w.empty())
            continue;
        bytes += w.size() + 1;
        ++count;
    }
    // An expansion without words still asks for one byte, so the caller gets a block with count 0,
    // distinct from the error result.
    auto* block = static_cast<char*>(nopool_malloc(bytes > 0 ? bytes : 1));
    if (block == nullptr)
        return -1;
    char* at = block;
    for (const std::string& w : x.words) {
        if (w.empty())
            continue;
        std::memcpy(at, w.c_str(), w.size() + 1);
        at += w.size() + 1;
    }
    *block_out = block;
    if (ReadIniInt(kSection, "PRINT_OPTIONSET_VALUE", 0) != 0) {
        std::string line = std::string("Optionset ") + name + " expanded to:";
        for (const std::string& w : x.words)
            if (!w.empty())
                line += " " + w;
        line += "\n";
        msgTranscriptPrintf("%s", line.c_str());
    }
    return count;
}

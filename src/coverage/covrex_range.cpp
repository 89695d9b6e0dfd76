// Index and range selections in path elements.
#include "coverage/covrex_range.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/number_parse.h"
#include "types/cmd_tokens.h"

namespace {

// One record serves all parses. Its strings are initialised once, on first use, and each later
// parse overwrites what earlier callers were given, so results must be used or copied before the
// next call.
covrexRangePatternT& record()
{
    static covrexRangePatternT r = [] {
        covrexRangePatternT x{};
        dstrInit(&x.name);
        dstrInit(&x.index);
        dstrInit(&x.suffix);
        return x;
    }();
    return r;
}

// A bound of -1 means absent or open, which is why both start there and not at 0, a valid index.
void reset(covrexRangePatternT& r)
{
    dstrClear(&r.name);
    dstrClear(&r.index);
    dstrClear(&r.suffix);
    r.low = -1;
    r.high = -1;
    r.ranged = 0;
    r.closed = 1;
}

/// The characters the parser takes as tokens of their own.
bool isSingle(char c)
{
    return c == '[' || c == ']' || c == '(' || c == ')' || c == ':' || c == '*' || c == '\'';
}

/// The next token: cmd_scan_token's, with a bracket, ':', '*' or an apostrophe inside a
/// plain word cut off as a token of its own ("name[0:7]" gives name, [, 0, :, 7, ]).
/// *start is where the token begins in the text. NULL at the end.
const char* nextToken(const char** pos, int options, const char** start)
{
    // Blanks are skipped here so that *start points exactly at the token; the based literal reader
    // depends on that position.
    const char* p = *pos;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    *start = p;
    if (!*p)
        return nullptr;
    static char single[2];
    if (isSingle(*p)) {
        single[0] = *p;
        single[1] = '\0';
        *pos = p + 1;
        return single;
    }
    char* tok = cmd_scan_token(pos, options);
    // Escaped, quoted and braced tokens are returned whole, so brackets inside such names are not
    // taken as selections.
    if (!tok || tok[0] == '\\' || *p == '"' || *p == '{')
        return tok;
    size_t n = std::strlen(tok);
    // The first character cannot match, as it was tested above, so the piece cut off is never
    // empty and the scan moves on.
    for (size_t i = 0; i < n; ++i) {
        if (!isSingle(tok[i]))
            continue;
        // A plain word is the text itself: the rest is read again from there.
        tok[i] = '\0';
        *pos = p + i;
        break;
    }
    return tok;
}

/// Parser states.
enum State { BEFORE = 0, INSIDE = 1, LOW = 2, HIGH = 3, AFTER = 4 };

/// Reads an HDL based literal ("'h1F", "'b101") starting at the apostrophe at text:
/// true with the value and the end, false when no literal follows.
bool basedLiteral(const char* text, int32_t* value, const char** end)
{
    int v = 0;
    // An end equal to the start means nothing was read; the outputs are then left untouched.
    const char* e = parse_radix_int32(text, &v, nullptr, 10);
    if (e == text)
        return false;
    *value = v;
    *end = e;
    return true;
}

}  // namespace

int covrexi_equal_nocase(const char* a, const char* b)
{
    // A null text equals nothing, not even another null.
    if (!a || !b)
        return 0;
    size_t n = std::strlen(a);
    if (std::strlen(b) != n)
        return 0;
    return strncasecmp(a, b, n) == 0 ? 1 : 0;
}

// Collects the name up to the first bracket, then the bounds, then the rest as suffix. \"a[7:0]\"
// gives name \"a\", index \"*\", low 0 and high 7. Null or empty text gives NULL, but the shared
// record has been reset by then.
covrexRangePatternT* covrexi_parse_range_pattern(const char* text)
{
    covrexRangePatternT& r = record();
    reset(r);
    if (!text || !*text)
        return nullptr;
    int state = BEFORE;
    bool paren = false;
    const char* pos = text;
    for (;;) {
        const char* start = nullptr;
        bool inside = state >= INSIDE && state <= HIGH;
        const char* tok = nextToken(&pos, inside && paren ? 5 : 4, &start);
        if (!tok)
            break;
        if (state == AFTER) {
            // Blanks between tokens are dropped, so the keywords need theirs put back: after a
            // first selection, \"(7 downto 0)\" is kept as written and not as \"(7downto0)\".
            bool keyword = covrexi_equal_nocase(tok, "TO") || covrexi_equal_nocase(tok, "DOWNTO");
            if (keyword)
                dstrAppendChar(&r.suffix, ' ');
            dstrAppend(&r.suffix, tok);
            if (keyword)
                dstrAppendChar(&r.suffix, ' ');
            continue;
        }
        char c = tok[0];
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        if (state == BEFORE) {
            if (c == '(' || c == '[') {
                paren = c == '(';
                state = INSIDE;
            } else {
                dstrAppend(&r.name, tok);
            }
            continue;
        }
        // Inside the brackets (states 1 to 3).
        if ((c == ')' && paren) || (c == ']' && !paren)) {
            // Without a range the selection is carried by the index text alone: \"m[3]\" ends with
            // index \"3\" and low back at -1.
            if (state == INSIDE)
                r.low = -1;
            state = AFTER;
            continue;
        }
        // Accepted only once, straight after the first bound. \"[:5]\" leaves low open at -1, and
        // a second colon ends in the NULL return below.
        if (c == ':' && state == INSIDE) {
            r.ranged = 1;
            dstrClear(&r.index);
            dstrAppend(&r.index, "*");
            state = HIGH;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            int32_t value = static_cast<int32_t>(std::strtol(tok, nullptr, 10));
            if (state == HIGH)
                r.high = value;
            else
                r.low = value;
            if (state == INSIDE)
                dstrAppend(&r.index, tok);
            continue;
        }
        if (c == '*') {
            // An asterisk leaves its bound open: \"[3:*]\" keeps low 3 and high -1.
            if (state == HIGH)
                r.high = -1;
            else
                r.low = -1;
            if (state == INSIDE)
                dstrAppend(&r.index, tok);
            continue;
        }
        if (c == '\'') {
            const char* apostrophe = start;
            int32_t value = 0;
            const char* end = nullptr;
            // The token is only the apostrophe, so the literal is read from the source text: 'h1F
            // gives 31.
            if (apostrophe && basedLiteral(apostrophe, &value, &end)) {
                if (state == HIGH)
                    r.high = value;
                else
                    r.low = value;
                if (state == INSIDE)
                    dstrAppendN(&r.index, apostrophe, static_cast<size_t>(end - apostrophe));
                // Scanning must resume after the literal, or its digits would be read again as a
                // separate token.
                pos = end;
                continue;
            }
            // No literal: an ordinary token.
        }
        if (state == INSIDE) {
            if (std::strcmp(tok, "downto") == 0 || std::strcmp(tok, "DOWNTO") == 0) {
                // The bound already read is the upper one, so it moves to high and the next number
                // fills low: \"7 downto 0\" gives low 0 and high 7.
                r.high = r.low;
                r.low = -1;
                dstrClear(&r.index);
                dstrAppend(&r.index, "*");
                r.ranged = 1;
                state = LOW;
            } else if (std::strcmp(tok, "to") == 0 || std::strcmp(tok, "TO") == 0) {
                dstrClear(&r.index);
                dstrAppend(&r.index, "*");
                r.ranged = 1;
                state = HIGH;
            } else {
                dstrAppend(&r.index, tok);
            }
            continue;
        }
        // A token after a bound that fits nowhere.
        r.closed = 0;
        return nullptr;
    }
    // Text without any bracket also ends with closed 0, but still returns the record with its name
    // filled in.
    r.closed = state == AFTER ? 1 : 0;
    // Puts descending bounds in order. An open high of -1 is left alone, since swapping would turn
    // it into a lower bound.
    if (r.high >= 0 && r.high < r.low) {
        int32_t t = r.low;
        r.low = r.high;
        r.high = t;
    }
    return &r;
}

covrexRangePatternT* covrexi_range_pattern(const char* text) { return covrexi_parse_range_pattern(text); }

int covrexi_range_pattern_is_range(const char* text)
{
    // Parses into the shared record too, so a pointer from an earlier parse now shows this text.
    // \"a[7:0]\" gives 1, while \"a[3]\" and the unclosed \"a[7:0\" give 0.
    covrexRangePatternT* r = covrexi_parse_range_pattern(text);
    return r && r->closed && r->ranged ? 1 : 0;
}

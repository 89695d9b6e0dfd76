// The expression scanner. Each rule measures how much of the input it matches at the
// current position; the longest match wins and, on a tie, the earlier rule. Rules that
// look ahead to the end of a line or of a blank run share cached answers, so no input
// (a megabyte of slashes, blanks or at signs) makes scanning quadratic.
#include "wavexpr/expr_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"

namespace {

// Cuts an expression text into tokens. exprScanStart fills the one global state; each exprLex call
// then asks the rule functions how much they match at cur, moves cur past the winner and converts
// the matched text into the token's value. Rule functions only measure and change nothing but the
// look-ahead caches. State and caches hold pointers into the text, so it must stay alive and
// unchanged while it is scanned. Escaped identifiers are finished differently, through
// exprScanGetc, which reads on from the same cur.
struct Scanner {
    const char* begin = nullptr;
    const char* cur = nullptr;
    const char* end = nullptr;
    const char* lastRead = nullptr;  // position of the last character exprScanGetc gave
    // next-newline cache: valid for positions in [nlFrom, nlAt]
    const char* nlFrom = nullptr;
    const char* nlAt = nullptr;  // the newline, or end when there is none
    // blank-run cache: [runFrom, runEnd)
    const char* runFrom = nullptr;
    const char* runEnd = nullptr;
    // at-identifier cache: for positions in [atFrom, atLineEnd), the last '@' of the line
    // that a digit follows (or NULL)
    const char* atFrom = nullptr;
    const char* atLineEnd = nullptr;
    const char* atLast = nullptr;
};

// One scan at a time: starting a second one discards the position and caches of the first.
Scanner g_scan;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Accepts hex digits, '_' and the letters H, L, U, W, X and Z whatever the base is, so 2#19# still
// scans as one based value; digits are not checked against the base here.
bool isValueChar(char c)
{
    if (isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '_')
        return true;
    switch (c) {
    case 'H':
    case 'h':
    case 'L':
    case 'l':
    case 'U':
    case 'u':
    case 'W':
    case 'w':
    case 'X':
    case 'x':
    case 'Z':
    case 'z': return true;
    default: return false;
    }
}

const char* nextNewline(const char* p)
{
    Scanner& s = g_scan;
    // The upper bound is inclusive because a newline is its own next newline, and end is its own
    // answer when none is left.
    if (s.nlFrom && p >= s.nlFrom && p <= s.nlAt)
        return s.nlAt;
    const char* q = p;
    while (q < s.end && *q != '\n')
        ++q;
    s.nlFrom = p;
    s.nlAt = q;
    return q;
}

// End of the blank run that starts at or covers p (p itself when it is not a blank).
const char* blankRunEnd(const char* p)
{
    Scanner& s = g_scan;
    if (p >= s.end || !isBlank(*p))
        return p;
    // Half-open, unlike the newline cache: runEnd is not a blank, so it lies outside the run.
    if (s.runFrom && p >= s.runFrom && p < s.runEnd)
        return s.runEnd;
    const char* q = p;
    while (q < s.end && isBlank(*q))
        ++q;
    s.runFrom = p;
    s.runEnd = q;
    return q;
}

// Gives 0 when p is at end, so callers may pass the position just past a character they have
// checked.
size_t digitRun(const char* p)
{
    const char* q = p;
    while (q < g_scan.end && isDigit(*q))
        ++q;
    return static_cast<size_t>(q - p);
}

bool startsWith(const char* p, const char* word)
{
    const size_t n = std::strlen(word);
    // The length test comes first so that memcmp cannot read past end. p must not lie beyond end,
    // or the difference would turn into a huge unsigned number.
    return static_cast<size_t>(g_scan.end - p) >= n && std::memcmp(p, word, n) == 0;
}

struct Word {
    const char* text;
    int token;
};

// Longest word of the list at p (both case forms: the lists hold each spelling).
size_t matchWords(const char* p, const Word* words, size_t count, int* token)
{
    size_t best = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = std::strlen(words[i].text);
        // Length decides, not list order: "===" replaces "==" wherever it stands in the list.
        // *token is written on a match only.
        if (n > best && startsWith(p, words[i].text)) {
            best = n;
            *token = words[i].token;
        }
    }
    return best;
}

// A word list in lower case, matched in lower and upper case.
size_t matchKeywords(const char* p, const Word* words, size_t count, int* token)
{
    size_t best = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* w = words[i].text;
        const size_t n = std::strlen(w);
        if (n <= best || static_cast<size_t>(g_scan.end - p) < n)
            continue;
        // The two spellings are tracked separately, so "And" fails both and is left to the
        // identifier rule.
        bool lower = true;
        bool upper = true;
        for (size_t k = 0; k < n && (lower || upper); ++k) {
            const char c = p[k];
            // Characters other than small letters stand for themselves in both forms, which lets
            // the '_' in CAST_ENUM match.
            const char up = (w[k] >= 'a' && w[k] <= 'z') ? static_cast<char>(w[k] - 'a' + 'A') : w[k];
            if (c != w[k])
                lower = false;
            if (c != up)
                upper = false;
        }
        if (lower || upper) {
            best = n;
            *token = words[i].token;
        }
    }
    return best;
}

// No word boundary is tested. "android" matches "and" with 3 characters, but the identifier rule
// matches 7 and wins; a plain "and" ties at 3 and goes to the earlier keyword rule.
const Word kOperatorKeywords[] = {
    {"and", EXPR_TOK_AND}, {"nand", EXPR_TOK_NAND}, {"or", EXPR_TOK_OR},         {"nor", EXPR_TOK_NOR},
    {"xor", EXPR_TOK_XOR}, {"xnor", EXPR_TOK_XNOR}, {"sll", EXPR_TOK_SLL},       {"sla", EXPR_TOK_SLA},
    {"srl", EXPR_TOK_SRL}, {"sra", EXPR_TOK_SRA},   {"ror", EXPR_TOK_ROR},       {"rol", EXPR_TOK_ROL},
    {"not", EXPR_TOK_NOT}, {"to", EXPR_TOK_TO},     {"downto", EXPR_TOK_DOWNTO},
};
// Matched exactly as spelled, so "Mod" is an identifier. The single characters here tie with the
// catch-all rule and win by coming earlier, while ".5" goes to the longer real.
const Word kSymbolWords[] = {
    {">>", EXPR_TOK_SRL}, {"<<", EXPR_TOK_SLL},  {"~", EXPR_TOK_NOT},
    {".", EXPR_TOK_DOT},  {"mod", EXPR_TOK_MOD}, {"MOD", EXPR_TOK_MOD},
    {"%", EXPR_TOK_MOD},  {"rem", EXPR_TOK_REM}, {"REM", EXPR_TOK_REM},
};
const Word kDirectiveKeywords[] = {
    {"cast_enum", EXPR_TOK_CAST_ENUM},
    {"context", EXPR_TOK_CONTEXT},
    {"concat_range", EXPR_TOK_RANGE},
    {"concat_ascending", EXPR_TOK_ASCENDING},
    {"concat_flatten", EXPR_TOK_FLATTEN},
    {"concat_noflatten", EXPR_TOK_NOFLATTEN},
    {"concat_sort_wild_ascending", EXPR_TOK_SORTWILDASCENDING},
    {"concat_reverse", EXPR_TOK_REVERSE},
};
// Matched by exact spelling because 'hasX is mixed case, which matchKeywords would refuse. These
// words also overlap based values: on 'falling, rule 16 measures 'fall, 5 characters, and loses to
// the 8 here.
const Word kAttributeWords[] = {
    {"'rising", EXPR_TOK_TICK_RISING},   {"'RISING", EXPR_TOK_TICK_RISING},
    {"'falling", EXPR_TOK_TICK_FALLING}, {"'FALLING", EXPR_TOK_TICK_FALLING},
    {"'event", EXPR_TOK_TICK_EVENT},     {"'EVENT", EXPR_TOK_TICK_EVENT},
    {"'delayed", EXPR_TOK_TICK_DELAYED}, {"'DELAYED", EXPR_TOK_TICK_DELAYED},
    {"'hasX", EXPR_TOK_TICK_HASX},       {"'HASX", EXPR_TOK_TICK_HASX},
    {"'hasx", EXPR_TOK_TICK_HASX},
};
const Word kBooleanWords[] = {
    {"true", EXPR_TOK_TRUE},
    {"TRUE", EXPR_TOK_TRUE},
    {"false", EXPR_TOK_FALSE},
    {"FALSE", EXPR_TOK_FALSE},
};
// Several spellings may share a token, as "!=" and "/=" do. A single '=', '<', '>', '&' or '|' is
// not listed and falls through to the catch-all rule.
const Word kOperators[] = {
    {"==", EXPR_TOK_EQ},         {"!=", EXPR_TOK_NE},          {"/=", EXPR_TOK_NE},
    {"===", EXPR_TOK_CASE_EQ},   {"!==", EXPR_TOK_CASE_NE},    {"=?=", EXPR_TOK_WILD_EQ},
    {"==?", EXPR_TOK_WILD_EQ},   {"!?=", EXPR_TOK_WILD_NE},    {"!=?", EXPR_TOK_WILD_NE},
    {"&&", EXPR_TOK_LAND},       {"||", EXPR_TOK_LOR},         {"!", EXPR_TOK_LNOT},
    {"<=", EXPR_TOK_LE},         {">=", EXPR_TOK_GE},          {"&{", EXPR_TOK_CONCAT_OPEN},
    {"+:", EXPR_TOK_PLUS_COLON}, {"-:", EXPR_TOK_MINUS_COLON},
};

// Takes the array by reference, so passing a plain pointer fails to compile instead of giving a
// wrong count.
template <size_t N>
constexpr size_t countOf(const Word (&)[N])
{
    return N;
}

// Rules 1 and 2: a comment needs its newline.
size_t matchComment(const char* p, const char* lead)
{
    if (!startsWith(p, lead))
        return 0;
    const char* nl = nextNewline(p);
    // The length includes the newline. Without one the rule matches nothing, and the lead
    // characters are scanned as ordinary tokens.
    return nl < g_scan.end ? static_cast<size_t>(nl - p) + 1 : 0;
}

// Rules 3 and 4: blanks, the character, blanks.
size_t matchSpaced(const char* p, char c)
{
    if (!isBlank(*p))
        return 0;
    const char* q = blankRunEnd(p);
    // The q + 1 test guards the read of q[1]. In "a / b" the match is the whole " / ", 3
    // characters; in "a /b" it is 0.
    if (q >= g_scan.end || *q != c || q + 1 >= g_scan.end || !isBlank(q[1]))
        return 0;
    return static_cast<size_t>(blankRunEnd(q + 1) - p);
}

// Rule 11.
size_t matchCharLiteral(const char* p)
{
    // Needs all three characters. On '1' this measures 3 and beats rule 16, which sees only the
    // first two as a based value.
    if (g_scan.end - p < 3 || p[0] != '\'' || p[2] != '\'')
        return 0;
    const char c = p[1];
    return (c == '-' || isDigit(c) || (c >= 'A' && c <= 'z')) ? 3 : 0;
}

// Rule 12.
size_t matchVlogScalar(const char* p)
{
    // The size 1 is optional. 1'b0 measures 4 here and in rule 16, and this earlier rule wins; for
    // 1'b01 rule 16 measures 5 and takes it.
    const char* q = p;
    if (q < g_scan.end && *q == '1')
        ++q;
    if (g_scan.end - q < 3 || q[0] != '\'' || (q[1] != 'b' && q[1] != 'B'))
        return 0;
    switch (q[2]) {
    case '0':
    case '1':
    case 'x':
    case 'X':
    case 'z':
    case 'Z': return static_cast<size_t>(q + 3 - p);
    default: return 0;
    }
}

// The optional exponent of a real at q: its length, or 0.
size_t exponentLength(const char* q)
{
    if (q >= g_scan.end || (*q != 'e' && *q != 'E'))
        return 0;
    const char* r = q + 1;
    if (r < g_scan.end && (*r == '+' || *r == '-'))
        ++r;
    const size_t d = digitRun(r);
    // An 'e' without digits is no exponent, so "1.5e" gives the real 1.5 and leaves the 'e' for
    // the next token.
    return d ? static_cast<size_t>(r + d - q) : 0;
}

// Rule 14.
size_t matchReal(const char* p)
{
    const size_t lead = digitRun(p);
    const char* q = p + lead;
    // Digits are optional before the point but required after it: ".5" is a real, while "5." is
    // the integer 5 followed by a dot.
    if (q < g_scan.end && *q == '.') {
        const size_t frac = digitRun(q + 1);
        if (frac) {
            const char* r = q + 1 + frac;
            return static_cast<size_t>(r - p) + exponentLength(r);
        }
    }
    // Without a fraction, an exponent is needed to tell a real from an integer. "1e5" measures 3
    // here and in rule 20, and the real wins as the earlier rule.
    if (lead) {
        const size_t e = exponentLength(q);
        if (e)
            return lead + e;
    }
    return 0;
}

// Rule 15.
size_t matchVhdlBased(const char* p)
{
    const size_t lead = digitRun(p);
    if (!lead)
        return 0;
    const char* q = p + lead;
    if (q >= g_scan.end || *q != '#')
        return 0;
    const char* r = q + 1;
    while (r < g_scan.end && isValueChar(*r))
        ++r;
    if (r == q + 1)
        return 0;
    // The closing '#' is optional: 16#FF measures 5 and 16#FF# measures 6.
    if (r < g_scan.end && *r == '#')
        ++r;
    return static_cast<size_t>(r - p);
}

bool isBaseLetter(char c)
{
    return c == 'b' || c == 'B' || c == 'o' || c == 'O' || c == 'd' || c == 'D' || c == 'h' || c == 'H';
}

// Rule 16: the longest of the optional parts' combinations.
size_t matchVlogBased(const char* p)
{
    const char* q = p + digitRun(p);
    if (q >= g_scan.end || *q != '\'')
        return 0;
    ++q;
    size_t best = 0;
    // Tries each combination of sign letter and base letter, present or absent, because some of
    // these letters are value characters too. In 'b the letter must be the value, since taking it
    // as the base leaves no digits; in 'o17 it must be the base, since 'o' is no value character.
    for (int su = 0; su < 2; ++su) {
        const char* r = q;
        if (su) {
            if (r >= g_scan.end || (*r != 's' && *r != 'u'))
                continue;
            ++r;
        }
        for (int base = 0; base < 2; ++base) {
            const char* t = r;
            if (base) {
                if (t >= g_scan.end || !isBaseLetter(*t))
                    continue;
                ++t;
            }
            const char* v = t;
            while (v < g_scan.end && isValueChar(*v))
                ++v;
            // At least one value character is required, so a quote with only a sign or base letter
            // that cannot be a value matches nothing.
            if (v > t && static_cast<size_t>(v - p) > best)
                best = static_cast<size_t>(v - p);
        }
    }
    return best;
}

// Rule 18.
size_t matchIdentifier(const char* p)
{
    if (!isLetter(*p) && *p != '_')
        return 0;
    const char* q = p + 1;
    // '$' is allowed inside a name but not at its start, where rule 21 handles it.
    while (q < g_scan.end && (isLetter(*q) || isDigit(*q) || *q == '_' || *q == '$'))
        ++q;
    return static_cast<size_t>(q - p);
}

// Rule 19: '@', at least one character, the line's last '@' followed by digits.
size_t matchAtIdentifier(const char* p)
{
    if (*p != '@')
        return 0;
    Scanner& s = g_scan;
    // One backward search serves the rest of the line. The last '@' before a digit is the same for
    // each later position up to it, and past it there is no other, so the distance test below
    // rejects it.
    if (!(s.atFrom && p >= s.atFrom && p < s.atLineEnd)) {
        const char* lineEnd = nextNewline(p);
        const char* last = nullptr;
        for (const char* q = lineEnd; q > p;) {
            --q;
            if (*q == '@' && q + 1 < lineEnd && isDigit(q[1])) {
                last = q;
                break;
            }
        }
        s.atFrom = p;
        s.atLineEnd = lineEnd;
        s.atLast = last;
    }
    size_t best = 0;
    // The distance of 2 leaves at least one character between the two signs, and whatever stands
    // there is taken, blanks and operators included. In "@a@12" the last sign is at 2, so the
    // length is 2 + 1 + 2 = 5; in "@@1" it is too close.
    if (s.atLast && s.atLast >= p + 2)
        best = static_cast<size_t>(s.atLast + 1 + digitRun(s.atLast + 1) - p);
    if (!best && p + 1 < s.end && isDigit(p[1]))
        best = 2;
    return best;
}

// Rule 20.
size_t matchDatasetIdent(const char* p)
{
    const size_t lead = digitRun(p);
    if (!lead)
        return 0;
    const char* q = p + lead;
    // The letter or '_' after the digits makes this match longer than the integer rule's, so
    // "2abc" is one token. Unlike in rule 18, '$' ends the name.
    if (q >= g_scan.end || (!isLetter(*q) && *q != '_'))
        return 0;
    ++q;
    while (q < g_scan.end && (isLetter(*q) || isDigit(*q) || *q == '_'))
        ++q;
    return static_cast<size_t>(q - p);
}

// Stricter than matchIdentifier: no leading '_' and no '$'. Returns 0 when no letter starts the
// word.
size_t wordRun(const char* q)
{
    const char* r = q;
    if (r >= g_scan.end || !isLetter(*r))
        return 0;
    ++r;
    while (r < g_scan.end && (isLetter(*r) || isDigit(*r) || *r == '_'))
        ++r;
    return static_cast<size_t>(r - q);
}

// Rule 21.
size_t matchTclId(const char* p)
{
    if (*p != '$')
        return 0;
    const size_t name = wordRun(p + 1);
    if (!name)
        return 0;
    const char* q = p + 1 + name;
    if (q < g_scan.end && *q == '(') {
        const size_t element = wordRun(q + 1);
        // The parenthesis belongs to the token only when it holds a single plain word. "$a(b)"
        // measures 5; "$a(b+1)" measures 2, and the '(' is scanned on its own.
        if (element && q + 1 + element < g_scan.end && q[1 + element] == ')')
            return static_cast<size_t>(q + 2 + element - p);
    }
    return static_cast<size_t>(q - p);
}

// Rule 23.
size_t matchQuoted(const char* p)
{
    if (*p != '"')
        return 0;
    const char* q = p + 1;
    // A newline closes the string as well as a quote does, and there are no escapes. If the text
    // ends first the rule gives 0, and the quote becomes a single-character token.
    while (q < g_scan.end && *q != '"' && *q != '\n')
        ++q;
    return q < g_scan.end ? static_cast<size_t>(q + 1 - p) : 0;
}

// The input has no terminator after the token, so the piece goes through a std::string first. The
// result belongs to the caller; on failure the error is already reported, but the caller must
// still test for null.
char* copyText(const char* p, size_t n)
{
    std::string text(p, n);
    char* out = exprStrdup(text.c_str());
    if (!out)
        exprParseError(9, "exprLex");
    return out;
}

// The escaped identifier after its backslash, read one character at a time.
char* readEscaped()
{
    // The rule has consumed the backslash, so it is put back at the front of the text.
    std::string text = "\\";
    for (;;) {
        const int c = exprScanGetc();
        // Character 255 ends the name like the end of input; it is consumed but not kept.
        if (c < 0 || c == 255)
            break;
        text += static_cast<char>(c);
        // The closing space stays in the text. A tab or newline does not close the name.
        if (c == ' ')
            break;
        // A doubled backslash is kept as two and the name goes on. A single one is kept and ends
        // the name, and the character after it is pushed back for the next token.
        if (c == '\\') {
            const int next = exprScanGetc();
            if (next == '\\') {
                text += '\\';
                continue;
            }
            if (next >= 0)
                exprScanUngetc();
            break;
        }
    }
    return copyText(text.data(), text.size());
}

// The values are the rule numbers used in the comments above. They do not set the priority: the
// order of the consider calls in exprLex does, so keep the two in step.
enum Rule {
    R_COMMENT = 1,
    R_COMMENT2,
    R_DIV,
    R_COLON,
    R_BLANK,
    R_KEYWORD,
    R_SYMBOL,
    R_DIRECTIVE,
    R_ATTRIBUTE,
    R_BOOLEAN,
    R_CHAR,
    R_VSCALAR,
    R_INTEGER,
    R_REAL,
    R_VHDL,
    R_VLOG,
    R_CAPACITY,
    R_IDENT,
    R_AT,
    R_DATASET,
    R_TCL,
    R_ESCAPED,
    R_QUOTED,
    R_OPERATOR,
    R_OTHER,
    R_NEWLINE,
};

}  // namespace

void exprScanStart(const char* begin, const char* end)
{
    // Resetting everything matters because a new text may reuse the old one's addresses, and stale
    // caches would then answer for it.
    g_scan = Scanner{};
    g_scan.begin = begin;
    g_scan.cur = begin;
    g_scan.end = end;
}

int exprScanGetc()
{
    Scanner& s = g_scan;
    if (!s.cur || s.cur >= s.end) {
        // Clearing this makes a push-back after the end do nothing.
        s.lastRead = nullptr;
        return -1;
    }
    s.lastRead = s.cur;
    // The unsigned cast keeps bytes above 127 from turning negative and looking like the end of
    // input.
    return static_cast<unsigned char>(*s.cur++);
}

void exprScanUngetc()
{
    Scanner& s = g_scan;
    // Steps back only if nothing else has moved cur since the read. Clearing lastRead makes a
    // second push-back do nothing.
    if (s.lastRead && s.lastRead + 1 == s.cur) {
        s.cur = s.lastRead;
        s.lastRead = nullptr;
    }
}

// Measures all rules at cur before consuming anything, and loops until a rule yields a token.
// *value is written only for integers, reals and tokens with text.
int exprLex(ExprTokenValue* value)
{
    Scanner& s = g_scan;
    if (!s.cur)
        return EXPR_TOK_EOF;
    while (s.cur < s.end) {
        const char* p = s.cur;
        size_t best = 0;
        int rule = 0;
        int token = 0;
        auto consider = [&](size_t n, int r, int t) {
            // Strictly greater, so the first rule to reach a length keeps it. Moving a consider
            // call changes which rule wins ties.
            if (n > best) {
                best = n;
                rule = r;
                token = t;
            }
        };
        // May still hold an earlier list's token when a list matches nothing; consider ignores it
        // then because the length is 0.
        int t = 0;
        consider(matchComment(p, "//"), R_COMMENT, 0);
        consider(matchComment(p, "--"), R_COMMENT2, 0);
        // Blanks on both sides give a plain '/' or ':' token. Without them the character reaches
        // the catch-all rule, which may turn it into a path or dataset separator.
        consider(matchSpaced(p, '/'), R_DIV, '/');
        consider(matchSpaced(p, ':'), R_COLON, ':');
        // Takes one blank at a time, so the two rules above ask for the run's end again at each
        // blank; the run cache keeps that linear.
        consider(isBlank(*p) ? 1 : 0, R_BLANK, 0);
        {
            const size_t n = matchKeywords(p, kOperatorKeywords, countOf(kOperatorKeywords), &t);
            consider(n, R_KEYWORD, t);
        }
        {
            const size_t n = matchWords(p, kSymbolWords, countOf(kSymbolWords), &t);
            consider(n, R_SYMBOL, t);
        }
        {
            const size_t n = matchKeywords(p, kDirectiveKeywords, countOf(kDirectiveKeywords), &t);
            consider(n, R_DIRECTIVE, t);
        }
        {
            const size_t n = matchWords(p, kAttributeWords, countOf(kAttributeWords), &t);
            consider(n, R_ATTRIBUTE, t);
        }
        {
            const size_t n = matchWords(p, kBooleanWords, countOf(kBooleanWords), &t);
            consider(n, R_BOOLEAN, t);
        }
        consider(matchCharLiteral(p), R_CHAR, EXPR_TOK_CHAR_LITERAL);
        consider(matchVlogScalar(p), R_VSCALAR, EXPR_TOK_VLOG_SCALAR);
        consider(digitRun(p), R_INTEGER, EXPR_TOK_INTEGER);
        consider(matchReal(p), R_REAL, EXPR_TOK_REAL);
        consider(matchVhdlBased(p), R_VHDL, EXPR_TOK_VHDL_BASED_VALUE);
        consider(matchVlogBased(p), R_VLOG, EXPR_TOK_VLOG_BASED_VALUE);
        // 17 is the length of the literal and must change with it.
        consider(startsWith(p, "#ostrel_capacity#") ? 17 : 0, R_CAPACITY, EXPR_TOK_IDENTIFIER);
        consider(matchIdentifier(p), R_IDENT, EXPR_TOK_IDENTIFIER);
        consider(matchAtIdentifier(p), R_AT, EXPR_TOK_AT_IDENTIFIER);
        consider(matchDatasetIdent(p), R_DATASET, EXPR_TOK_DATASET_IDENT);
        consider(matchTclId(p), R_TCL, EXPR_TOK_TCLID);
        // Claims only the backslash; readEscaped consumes the rest.
        consider(*p == '\\' ? 1 : 0, R_ESCAPED, EXPR_TOK_ESCAPEDID);
        consider(matchQuoted(p), R_QUOTED, EXPR_TOK_QUOTED_STRING);
        {
            const size_t n = matchWords(p, kOperators, countOf(kOperators), &t);
            consider(n, R_OPERATOR, t);
        }
        // This rule and the next cover every character between them, so best is at least 1 and the
        // loop always advances. The unsigned cast keeps the token below 256, clear of the named
        // tokens.
        consider(*p != '\n' ? 1 : 0, R_OTHER, static_cast<unsigned char>(*p));
        consider(*p == '\n' ? 1 : 0, R_NEWLINE, 0);

        // Must come before the switch, because readEscaped goes on reading from cur.
        s.cur = p + best;
        switch (rule) {
        case R_COMMENT:
        case R_COMMENT2:
        case R_BLANK:
        case R_NEWLINE: continue;
        case R_OTHER: {
            const char c = *p;
            const char* pathSep = zvxPathSeparator();
            const char* dsSep = zvxDatasetSeparator();
            // Only the separator's first character counts, and the path separator is tried first.
            // A '.' does not get here, since rule 7 claims it as a dot.
            if (pathSep && c == pathSep[0])
                return EXPR_TOK_SLASH;
            if (dsSep && c == dsSep[0])
                return EXPR_TOK_COL;
            return token;
        }
        case R_INTEGER: {
            uint64_t v = 0;
            // Overflow wraps, and the low 32 bits are kept: 4294967295 gives -1.
            for (size_t i = 0; i < best; ++i)
                v = v * 10 + static_cast<uint64_t>(p[i] - '0');
            value->i = static_cast<int32_t>(static_cast<uint32_t>(v));
            return token;
        }
        case R_REAL: {
            // The copy ends the number where the rule did; strtod on the input itself could read
            // past the token or past end.
            const std::string text(p, best);
            value->r = std::strtod(text.c_str(), nullptr);
            return token;
        }
        case R_CHAR: value->s = copyText(p + 1, best - 1); return value->s ? token : EXPR_TOK_EOF;
        // Keeps just the value character: 1'b0 gives "0".
        case R_VSCALAR: value->s = copyText(p + best - 1, 1); return value->s ? token : EXPR_TOK_EOF;
        // Drops the '$', so "$a(b)" gives "a(b)".
        case R_TCL: value->s = copyText(p + 1, best - 1); return value->s ? token : EXPR_TOK_EOF;
        // Drops the opening quote and the closing character, be it a quote or a newline.
        case R_QUOTED: value->s = copyText(p + 1, best - 2); return value->s ? token : EXPR_TOK_EOF;
        case R_ESCAPED: value->s = readEscaped(); return value->s ? token : EXPR_TOK_EOF;
        // These keep the whole match, so 8'hFF reaches the receiver with its size and base.
        case R_CAPACITY:
        case R_IDENT:
        case R_AT:
        case R_DATASET:
        case R_VHDL:
        case R_VLOG: value->s = copyText(p, best); return value->s ? token : EXPR_TOK_EOF;
        default: return token;
        }
    }
    return EXPR_TOK_EOF;
}

// Must agree with the cases in exprLex that set value->s. A token missing here would leak its
// text; one listed wrongly would have its number or stale value freed as a pointer.
bool exprTokenHasText(int token)
{
    switch (token) {
    case EXPR_TOK_IDENTIFIER:
    case EXPR_TOK_AT_IDENTIFIER:
    case EXPR_TOK_DATASET_IDENT:
    case EXPR_TOK_VHDL_BASED_VALUE:
    case EXPR_TOK_VLOG_BASED_VALUE:
    case EXPR_TOK_CHAR_LITERAL:
    case EXPR_TOK_VLOG_SCALAR:
    case EXPR_TOK_TCLID:
    case EXPR_TOK_ESCAPEDID:
    case EXPR_TOK_QUOTED_STRING: return true;
    default: return false;
    }
}

const char* exprTokenName(int token)
{
    // Indexed by token - 257, so the order must follow ExprToken.
    static const char* const names[] = {
        "REAL",
        "INTEGER",
        "IDENTIFIER",
        "AT_IDENTIFIER",
        "DATASET_IDENT",
        "VHDL_BASED_VALUE",
        "VLOG_BASED_VALUE",
        "CHAR_LITERAL",
        "VLOG_SCALAR",
        "TCLID",
        "ESCAPEDID",
        "VHDLPATH",
        "QUOTED_STRING",
        "TRUE_TOK",
        "FALSE_TOK",
        "AND",
        "NAND",
        "OR",
        "NOR",
        "XOR",
        "XNOR",
        "SLL",
        "SLA",
        "SRL",
        "SRA",
        "ROR",
        "ROL",
        "NOT",
        "DOT",
        "SLASH",
        "COL",
        "||",
        "&&",
        "!",
        "==",
        "!=",
        "===",
        "!==",
        "=?=",
        "!?=",
        "<=",
        ">=",
        "&{",
        ":+",
        ":-",
        "MOD",
        "REM",
        "TO",
        "DOWNTO",
        "KEYWORD_CAST_ENUM",
        "KEYWORD_CONTEXT",
        "KEYWORD_RANGE",
        "KEYWORD_ASCENDING",
        "KEYWORD_FLATTEN",
        "KEYWORD_NOFLATTEN",
        "KEYWORD_SORTWILDASCENDING",
        "KEYWORD_REVERSE",
        "KEYWORD_TICK_EVENT",
        "KEYWORD_TICK_RISING",
        "KEYWORD_TICK_FALLING",
        "KEYWORD_TICK_HASX",
        "KEYWORD_TICK_DELAYED",
    };
    // Checks the count of 62 only; a swapped pair would go unnoticed.
    static_assert(sizeof(names) / sizeof(names[0]) == 318 - 257 + 1);
    // Shared by all calls, so a name built here lasts only until the next one is built.
    static char buffer[32];
    switch (token) {
    case 0: return "[end of file]";
    case 256: return "[error]";
    case 8: return "'\\b'";
    case 9: return "'\\t'";
    case 10: return "'\\n'";
    case 12: return "'\\f'";
    case 13: return "'\\r'";
    default: break;
    }
    if (token >= 257 && token <= 318)
        return names[token - 257];
    if (token > 31 && token < 127) {
        std::snprintf(buffer, sizeof buffer, "'%c'", token);
    } else if (token > 255) {
        std::snprintf(buffer, sizeof buffer, "token %d", token);
    } else {
        // Reached by the remaining control codes and by bytes from 127 up; 200 prints as "char
        // 16#c8". The mask keeps a negative token to two digits.
        std::snprintf(buffer, sizeof buffer, "char 16#%02x", static_cast<unsigned>(token) & 0xffu);
    }
    return buffer;
}

// Command tokenizer and the small name tests around it.
#include "types/cmd_tokens.h"

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/lex_scan.h"
#include "base/number_parse.h"
#include "base/strutil.h"
#include "base/transcript.h"
#include "types/name_pattern.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kInitialCapacity = 4099;
// Once fewer than this many bytes remain behind a finished token, the next scan starts over at the
// front of the block. For the first block that happens when more than 4099 - 512 = 3587 bytes are
// in use. Token pointers are thus good for a while, not forever, and callers that keep one must
// copy it.
constexpr size_t kRestartReserve = 512;

// The cast keeps characters above 127 from turning into negative values where char is signed.
bool is_white(char c) { return char_is_white(static_cast<unsigned char>(c)); }
uint32_t cls(char c) { return char_class[static_cast<unsigned char>(c)]; }
bool is_letter(char c) { return (cls(c) & (CC_UPPER | CC_LOWER)) != 0; }
bool is_digit(char c) { return (cls(c) & CC_DIGIT) != 0; }
bool is_alnum(char c) { return (cls(c) & (CC_UPPER | CC_LOWER | CC_DIGIT)) != 0; }

// The process-wide token buffer. A token that outgrows the buffer moves (alone) into a
// larger one; the old block is kept until the next restart so that the tokens already
// handed out stay readable.
class TokenBuffer {
public:
    void begin()
    {
        // A restart is carried out here and not in finish(), so the token just returned stays
        // readable until the next scan begins. From then on older tokens get overwritten and the
        // retired blocks are freed.
        if (!store_ || restart_) {
            if (!store_)
                allocate(kInitialCapacity);
            retired_.clear();
            used_ = 0;
            restart_ = false;
        }
        start_ = used_;
        length_ = used_;
    }
    void put(char c)
    {
        // One byte is held back for the terminator, which finish() writes without a check of its
        // own.
        if (length_ + 1 >= capacity_)
            grow();
        store_[length_++] = c;
    }
    void put(const char* text, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(text[i]);
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    size_t current_length() const { return length_ - start_; }
    char* finish()
    {
        store_[length_++] = '\0';
        char* token = store_.get() + start_;
        used_ = length_;
        // Tokens are packed one behind the other, so used_ only goes back to 0 at a restart or
        // when a token moves to a new block.
        if (used_ > capacity_ - kRestartReserve)
            restart_ = true;
        return token;
    }
    // Drops the token being built (nothing was taken).
    void abandon() { length_ = start_; }
    void reset()
    {
        // Frees the block itself, so every token handed out before becomes invalid. The next
        // begin() allocates again.
        store_.reset();
        retired_.clear();
        capacity_ = used_ = start_ = length_ = 0;
        restart_ = false;
    }

private:
    void allocate(size_t capacity)
    {
        store_ = std::make_unique<char[]>(capacity);
        capacity_ = capacity;
    }
    void grow()
    {
        const size_t partial = length_ - start_;
        // Grows by half, for instance from 4099 to 4099 + 2049 = 6148.
        size_t capacity = capacity_ + capacity_ / 2;
        while (partial + 2 >= capacity)
            capacity += capacity / 2;
        auto bigger = std::make_unique<char[]>(capacity);
        // Only the unfinished token is copied. Finished ones stay where callers point to them.
        std::memcpy(bigger.get(), store_.get() + start_, partial);
        retired_.push_back(std::move(store_));
        store_ = std::move(bigger);
        capacity_ = capacity;
        // The moved token now stands at the front of the new block, so all offsets are rebased
        // before the next put().
        start_ = 0;
        used_ = 0;
        length_ = partial;
    }

    std::unique_ptr<char[]> store_;
    std::vector<std::unique_ptr<char[]>> retired_;
    size_t capacity_ = 0;
    size_t used_ = 0;    // end of the finished tokens
    size_t start_ = 0;   // start of the token being built
    size_t length_ = 0;  // end of the token being built
    bool restart_ = false;
};

// All scanning state is shared by the whole process. A result that points into one of these
// strings lasts until the function that fills it is called again.
struct TokenState {
    TokenBuffer tokens;
    std::string quoted;     // the quoted-string buffer
    std::string excerpt;    // result of text_excerpt
    std::string unit_copy;  // private copy of cmd_parse_unit_spec
    std::string unit_lib, unit_primary, unit_secondary;
};
TokenState g_tok;

// Reads an escaped identifier whose backslash is at p; appends its text (leading
// backslash and terminator included) to out and returns the position after it.
const char* scan_escaped(const char* p, bool vhdl, bool keep_doubled, std::string& out)
{
    // The scanner is given the number of characters behind the backslash and a cursor that it
    // moves on. The cursor's final position is where scanning resumes.
    int count = static_cast<int>(std::strlen(p + 1));
    const char* cursor = p + 1;
    int ok = 0;
    // A VHDL name is closed by a second backslash, a Verilog one by a blank.
    const char* text =
        lex_scan_escaped_identifier(&count, &cursor, &ok, keep_doubled ? 1 : 0, vhdl ? '\\' : ' ');
    out += text;
    return cursor;
}

const char* scan_escaped(const char* p, bool vhdl, bool keep_doubled, TokenBuffer& buf)
{
    std::string text;
    const char* after = scan_escaped(p, vhdl, keep_doubled, text);
    buf.put(text.data(), text.size());
    return after;
}

// A character literal at p ('x' or '\x' when the quote is followed by a backslash), ended
// by the end of the text, white space or (in a brace group) '}'. Copies the literal
// without its backslash and returns the position after it, or NULL when there is none.
const char* scan_char_literal(const char* p, bool brace_ends, TokenBuffer& buf)
{
    // The check on what follows keeps a quote in the middle of other text from being taken as a
    // literal: '1' before a blank matches, '1'b does not.
    auto ends = [brace_ends](char c) { return c == '\0' || is_white(c) || (brace_ends && c == '}'); };
    if (p[0] != '\'' || p[1] == '\0')
        return nullptr;
    // The conditions go from left to right, and each character is known not to be the terminator
    // before the next one is read.
    if (p[2] == '\'' && ends(p[3])) {
        buf.put(p, 3);
        return p + 3;
    }
    if (p[1] == '\\' && p[2] != '\0' && p[3] == '\'' && ends(p[4])) {
        buf.put('\'');
        buf.put(p[2]);
        buf.put('\'');
        return p + 4;
    }
    return nullptr;
}

bool allowed_wildcard(char c, int options)
{
    // The extended set also holds '-', '[', ']' and '^', so under that option a-b stays one word.
    if ((options & CMD_SCAN_EXT_WILDCARD) && glob_extended_char(static_cast<unsigned char>(c)))
        return true;
    if ((options & CMD_SCAN_WILDCARD) && glob_simple_char(static_cast<unsigned char>(c)))
        return true;
    return false;
}

const char* scan_brace_group(const char* p, int options, TokenBuffer& buf)
{
    ++p;  // the opening brace
    // Tried before braces are counted, so that a quoted brace at the start does not close the
    // group: {'}'} yields '}' with its quotes.
    if (options & CMD_SCAN_CHAR_LITERAL) {
        if (const char* after = scan_char_literal(p, true, buf))
            p = after;
    }
    // Inner braces are copied and only the outer pair is dropped, so {a {b} c} gives a {b} c. A
    // group that is never closed runs to the end of the text.
    int depth = 1;
    for (; *p; ++p) {
        if (*p == '{')
            ++depth;
        else if (*p == '}' && --depth == 0)
            return p + 1;
        buf.put(*p);
    }
    return p;
}

const char* scan_quoted(const char* p, int options, TokenBuffer& buf)
{
    // Collected in a string first because the escaped-name scanner appends to one.
    std::string& q = g_tok.quoted;
    q.clear();
    ++p;  // the opening quote
    while (*p) {
        if (*p == '"') {
            // A doubled quote stands for one quote character and does not end the string.
            if (p[1] == '"') {
                q += '"';
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        if (*p == '\\') {
            // A backslash starts an escaped name here, not a C-style escape sequence. Quotes
            // within that name are left to the name scanner.
            p = scan_escaped(p, (options & CMD_SCAN_VHDL_ESCAPED) != 0, false, q);
            continue;
        }
        q += *p++;
    }
    buf.put(q.data(), q.size());
    return p;
}

const char* scan_handle(const char* p, TokenBuffer& buf)
{
    buf.put(*p++);  // '@'
    // A number after the '@' runs up to ';', ',' or ')', and blanks do not stop it: "@10 ns, x"
    // gives "@10 ns".
    if (is_digit(*p)) {
        while (*p && *p != ';' && *p != ',' && *p != ')')
            buf.put(*p++);
        return p;
    }
    if (*p == '\0' || is_white(*p))
        return p;
    bool second = false;
    while (*p) {
        if (second && !is_digit(*p))
            break;
        if (*p == '\\') {
            p = scan_escaped(p, false, false, buf);
            continue;
        }
        if (*p == '@')
            second = true;
        buf.put(*p++);
    }
    return p;
}

const char* scan_word(const char* p, int options, TokenBuffer& buf)
{
    // A word that begins with '#' may also hold parentheses, '-' and ',', which makes #(8,4) one
    // token.
    const bool hash_word = *p == '#';
    while (*p) {
        const char c = *p;
        if (c == '[') {
            // A bracketed part is copied whole, blanks included, so a[3 : 0] is not split. Without
            // a closing bracket it takes the rest of the text.
            while (*p && *p != ']')
                buf.put(*p++);
            if (*p == ']')
                buf.put(*p++);
            continue;
        }
        if (c == '\\') {
            // A backslash inside a word quotes the next character, so a\.b becomes a.b. One at the
            // very end is dropped.
            if (p[1] == '\0')
                return p + 1;
            buf.put(p[1]);
            p += 2;
            continue;
        }
        if (is_alnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || allowed_wildcard(c, options) ||
            (hash_word && (c == '(' || c == ')' || c == '-' || c == ','))) {
            buf.put(c);
            ++p;
            continue;
        }
        break;
    }
    return p;
}

const char* scan_operator(const char* p, TokenBuffer& buf)
{
    const char c = *p;
    // At least one character is always taken, so unknown characters become tokens of their own and
    // the scan cannot stall.
    buf.put(c);
    ++p;
    switch (c) {
    case '!':
    case '=':
        // Takes the longest form first come: !, != or !==, and likewise for =.
        if (*p == '=') {
            buf.put(*p++);
            if (*p == '=')
                buf.put(*p++);
        }
        break;
    case '/':
    case '<':
    case '>':
        if (*p == '=')
            buf.put(*p++);
        break;
    case '&':
    case '-':
    case '.':
    case ':':
    case '|':
        // These characters pair only with themselves, as in &&, :: or --.
        if (*p == c)
            buf.put(*p++);
        break;
    case '\'':
        // Accepts a quoted character whatever follows it, unlike scan_char_literal, which wants a
        // proper end behind the closing quote.
        if (p[0] != '\0' && p[1] == '\'') {
            buf.put(p, 2);
            p += 2;
        }
        break;
    default: break;
    }
    return p;
}

const char* scan_plain(const char* p, int options, TokenBuffer& buf)
{
    const char c = *p;
    // The order of the tests decides the kind of token: literal, raw text, number or switch, word,
    // and last an operator.
    if (options & CMD_SCAN_CHAR_LITERAL) {
        if (const char* after = scan_char_literal(p, false, buf))
            return after;
    }
    if ((options & CMD_SCAN_RAW) && ((options & CMD_SCAN_RAW_COMMA) || c != ',')) {
        const char* q = p;
        while (*q && !is_white(*q) && *q != ';' && *q != ')' && ((options & CMD_SCAN_RAW_COMMA) || *q != ','))
            buf.put(*q++);
        // Nothing is copied when the text starts at a stop character such as ')'. The later tests
        // then handle it, which avoids an empty token.
        if (q != p)
            return q;
    }
    // A single '-' followed by something else joins what comes after it, so both -5 and -all are
    // one token, as are 10ns and 16#ff. A double '-' goes on to the tests below.
    if (is_digit(c) || (c == '-' && p[1] != '-')) {
        buf.put(*p++);
        while (is_alnum(*p) || *p == '.' || *p == '#' ||
               ((options & CMD_SCAN_NUMBER_UNDERSCORE) && *p == '_'))
            buf.put(*p++);
        return p;
    }
    if (is_letter(c) || c == '_' || c == '#' || allowed_wildcard(c, options))
        return scan_word(p, options, buf);
    return scan_operator(p, buf);
}

char* finish_token(TokenBuffer& buf, const char* p, const char** pos)
{
    // The token is closed first, then the caller's position is moved past the following blanks.
    // That lets callers look at **pos to see the next significant character.
    char* token = buf.finish();
    *pos = skip_blanks(p);
    return token;
}

int collect(const char** pos, char** out, int capacity, int vhdl, cmd_alloc_fn alloc, bool path)
{
    if (!out || !alloc)
        return 0;
    int count = 0;
    // Capacity is tested before scanning, so when the array is full the position still stands at
    // the first token not collected.
    while (count < capacity) {
        const char* token = cmd_scan_token(pos, vhdl ? 5 : 4);
        if (!token)
            break;
        // Separators are dropped without using up a place in the array.
        if (std::strcmp(token, "/") == 0)
            continue;
        // In path mode each element gets a leading slash, so top is stored as /top. A lone "." is
        // stored as it is.
        const bool slash = path && std::strcmp(token, ".") != 0;
        const size_t n = std::strlen(token);
        char* copy = static_cast<char*>(alloc(n + 1 + (slash ? 1 : 0)));
        // A failed allocation ends the loop with the copies made so far, though the current token
        // has already been passed.
        if (!copy)
            break;
        char* w = copy;
        if (slash)
            *w++ = '/';
        std::memcpy(w, token, n + 1);
        out[count++] = copy;
    }
    return count;
}

// Skips an escaped name whose backslash is at p; returns the position after its closing
// backslash (doubled backslashes skipped as pairs), or the end of the text.
const char* skip_escaped(const char* p)
{
    ++p;
    while (*p) {
        if (*p == '\\') {
            // For \a\\b\/x the doubled pair is stepped over as part of the name, and the result
            // points at /x.
            if (p[1] == '\\') {
                p += 2;
                continue;
            }
            return p + 1;
        }
        ++p;
    }
    return p;
}

}  // namespace

char* cmd_scan_token(const char** pos, int options)
{
    if (!pos || !*pos)
        return nullptr;
    const char* p = skip_blanks(*pos);
    // At the end of the text or at ';' the position is not moved, so a caller can tell the two
    // apart. The buffer is untouched as well, and earlier tokens stay as they were.
    if (*p == '\0' || *p == ';')
        return nullptr;
    TokenBuffer& buf = g_tok.tokens;
    buf.begin();
    switch (*p) {
    case '\\':
        p = scan_escaped(p, (options & CMD_SCAN_VHDL_ESCAPED) != 0, (options & CMD_SCAN_KEEP_DOUBLED) != 0,
                         buf);
        break;
    case '{': p = scan_brace_group(p, options, buf); break;
    case '"': p = scan_quoted(p, options, buf); break;
    case '@': p = scan_handle(p, buf); break;
    default: p = scan_plain(p, options, buf); break;
    }
    return finish_token(buf, p, pos);
}

char* cmd_expect_token(const char** pos, const char* what, cmd_printer_fn printer, int vhdl, int* errors)
{
    char* token = cmd_scan_token(pos, vhdl ? 5 : 4);
    if (!token) {
        (printer ? printer : msgTranscriptPrintf)("Error: expected %s\n", what ? what : "");
        // The counter is added to, not set, so one counter can serve a whole command.
        if (errors)
            ++*errors;
    }
    return token;
}

int cmd_expect_number(const char** pos, int* out, int vhdl, cmd_printer_fn printer, int* errors)
{
    const char* token = cmd_scan_token(pos, vhdl ? 5 : 4);
    int value = 0;
    // *out is written on success alone. The token is passed in either case, so a caller cannot
    // read it again as something else.
    if (token && parse_int(token, &value)) {
        if (out)
            *out = value;
        return 1;
    }
    if (token) {
        if (printer)
            printer("Error: expected number. Found %s.\n", token);
    } else {
        msgTranscriptPrintf("Error: expected %s\n", "number");
    }
    if (errors)
        ++*errors;
    return 0;
}

char* cmd_scan_argument(const char** pos)
{
    if (!pos || !*pos)
        return nullptr;
    const char* p = skip_blanks(*pos);
    if (*p == '\0' || *p == ';')
        return nullptr;
    TokenBuffer& buf = g_tok.tokens;
    buf.begin();
    if (*p == '{' || *p == '"') {
        const char closer = *p == '{' ? '}' : '"';
        ++p;
        // There is no nesting or escaping here: the first closer ends the argument, so {a {b} c}
        // yields "a {b".
        while (*p && *p != closer)
            buf.put(*p++);
        if (*p == closer)
            ++p;
        // Whatever stands between the closer and the next ';' is skipped. Without a ';' the
        // position stays just behind the closer.
        if (const char* semi = std::strchr(p, ';'))
            p = semi;
    } else {
        while (*p && !is_white(*p) && *p != ';')
            buf.put(*p++);
    }
    return finish_token(buf, p, pos);
}

int cmd_collect_tokens(const char** pos, char** out, int capacity, int vhdl, cmd_alloc_fn alloc)
{
    return collect(pos, out, capacity, vhdl, alloc, false);
}

int cmd_collect_path(const char** pos, char** out, int capacity, int vhdl, cmd_alloc_fn alloc)
{
    return collect(pos, out, capacity, vhdl, alloc, true);
}

void cmd_parse_unit_spec(const char* text, const char** lib, const char** primary, const char** secondary)
{
    if (lib)
        *lib = nullptr;
    if (primary)
        *primary = nullptr;
    if (secondary)
        *secondary = nullptr;
    if (!text)
        return;
    TokenState& st = g_tok;
    // Decided once from the end of the text and used for each token of the name.
    const int options = name_ends_escaped(text) ? 5 : 4;
    const char* pos = text;
    bool have_primary = false;
    const char* library_dot = nullptr;
    std::string prim;

    // Text that looks like a file path, or holds a dot, is split by hand, since the tokenizer
    // would break it at the slashes. /work/lib.top(rtl) gives /work/lib and leaves the position at
    // ".top(rtl)".
    if (text[0] == '/' || std::strchr(text, '.') ||
        (is_letter(text[0]) && text[1] == ':' && text[2] == '/')) {
        const char* backslash = std::strchr(text, '\\');
        // The copy stops at the first backslash, so a dot within an escaped name is not taken for
        // the separator.
        st.unit_copy.assign(text, backslash ? static_cast<size_t>(backslash - text) + 1 : std::strlen(text));
        const size_t dot = st.unit_copy.rfind('.');
        if (dot != std::string::npos) {
            prim = st.unit_copy.substr(0, dot);
            have_primary = true;
            pos = text + dot;
        }
    }
    if (!have_primary) {
        const char* token = cmd_scan_token(&pos, options);
        if (token)
            prim = token;
        have_primary = token != nullptr;
    }
    std::string library;
    bool has_library = false;
    if (*pos == '.') {
        // The name read so far turns out to be the library. The dot is remembered because the
        // fallback below needs the raw text behind it.
        library_dot = pos;
        library = prim;
        has_library = true;
        ++pos;
        const char* token = cmd_scan_token(&pos, options);
        prim = token ? token : "";
        have_primary = token != nullptr;
    }
    bool malformed = false;
    std::string second;
    bool has_secondary = false;
    if (*pos == '(') {
        ++pos;
        const char* token = cmd_scan_token(&pos, options);
        // Empty parentheses are accepted and simply give no secondary name. A missing ')' or a
        // missing name makes the text malformed.
        if (token && std::strcmp(token, ")") != 0) {
            // Copied at once, since a later scan may restart the token buffer.
            second = token;
            if (*pos == ')') {
                has_secondary = true;
                pos = skip_blanks(pos + 1);
            } else {
                malformed = true;
            }
        } else if (!token) {
            malformed = true;
        }
    }
    // If anything is left over, the split is given up: all text behind the library dot becomes the
    // primary name, so "lib.a b" gives lib and "a b". Without a library, no primary name is
    // returned.
    if (malformed || *skip_blanks(pos) != '\0') {
        have_primary = library_dot != nullptr;
        if (have_primary)
            prim = library_dot + 1;
        has_secondary = false;
    }
    // The results point into these strings and so hold until the next call. The locals are copied
    // even when a part is absent, but its output pointer then stays NULL.
    st.unit_lib = library;
    st.unit_primary = prim;
    st.unit_secondary = second;
    if (lib && has_library)
        *lib = st.unit_lib.c_str();
    if (primary && have_primary)
        *primary = st.unit_primary.c_str();
    if (secondary && has_secondary)
        *secondary = st.unit_secondary.c_str();
}

const char* path_last_element(const char* name)
{
    if (!name)
        return nullptr;
    const char* element = name;
    const char* p = name;
    while (*p) {
        // An element that begins with '@' is returned with everything behind it, so slashes inside
        // a handle do not split it.
        if (p == element && *p == '@')
            return element;
        if (p == element && *p == '\\') {
            p = skip_escaped(p);
            continue;
        }
        if (*p == '/')
            element = p + 1;
        ++p;
    }
    // A trailing slash leaves an empty last element, which is reported as NULL, as is an empty
    // name.
    return *element ? element : nullptr;
}

int name_select_info(const char* name, int* wildcard, const char** select, int bracket_mode)
{
    if (wildcard)
        *wildcard = 0;
    if (select)
        *select = nullptr;
    const char* p = path_last_element(name);
    if (!p)
        return 0;
    bool special = false;  // after an escaped name or a handle, only selections may follow
    if (*p == '\\') {
        p = skip_escaped(p);
        special = true;
    } else if (*p == '@') {
        ++p;
        while (*p && *p != '@' && *p != '.' && *p != '[' && *p != '(')
            ++p;
        if (*p == '@') {
            // The digits behind the second '@' belong to the handle, so the scan for selections
            // starts after them.
            ++p;
            while (is_digit(*p))
                ++p;
        }
        special = true;
    }
    bool wild = false;
    bool has_selection = false;
    bool in_bracket = false;
    bool in_selection = false;
    const char* selection = nullptr;
    // in_selection stays set once a selection has begun, so a '*' inside or behind it is not a
    // wildcard.
    for (; *p; ++p) {
        const char c = *p;
        if (c == '[') {
            if (!selection)
                selection = p;
            in_bracket = in_selection = true;
        } else if (c == ']' && in_bracket) {
            in_bracket = false;
            // With bracket_mode set, a closed bracket counts as a pattern: a[3] then sets wildcard
            // and returns 0. Otherwise it is a selection and returns 1. In both cases select
            // points at "[3]".
            if (bracket_mode)
                wild = true;
            else
                has_selection = true;
        } else if (c == '(' || c == '.') {
            if (!selection)
                selection = p;
            in_selection = true;
            has_selection = true;
        } else if ((c == '*' || c == '?') && !in_selection) {
            wild = true;
        } else if (special && !in_selection) {
            // Other text straight after an escaped name or handle ends the search, so a later
            // bracket is not taken for a selection.
            break;
        }
    }
    if (wildcard)
        *wildcard = wild ? 1 : 0;
    if (select)
        *select = selection;
    // A wildcard outweighs a selection: a*[3] returns 0 although select is set.
    return has_selection && !wild ? 1 : 0;
}

const char* text_excerpt(const char* text)
{
    std::string& out = g_tok.excerpt;
    out.clear();
    if (!text)
        return out.c_str();
    const char* p = skip_blanks(text);
    size_t n = 0;
    // Cuts at the first newline or after 70 characters. The dots are added only when something
    // other than blanks follows the cut.
    while (p[n] && p[n] != '\n' && n < 70)
        ++n;
    out.assign(p, n);
    if (*skip_blanks(p + n) != '\0')
        out += "...";
    return out.c_str();
}

int name_is_not_identifier(const char* text)
{
    if (!text)
        return 0;
    // An empty text counts as no identifier, whereas NULL gives 0. '$' is accepted after the first
    // character but not as the first.
    if (!(is_letter(text[0]) || text[0] == '_'))
        return 1;
    for (const char* p = text + 1; *p; ++p)
        if (!(is_alnum(*p) || *p == '_' || *p == '$'))
            return 1;
    return 0;
}

int name_has_special_char(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
        if (!(is_alnum(*p) || *p == '_'))
            return 1;
    return 0;
}

int line_is_comment(const char* text)
{
    if (!text)
        return 0;
    const char* p = skip_blanks(text);
    return (p[0] == '#' || (p[0] == '-' && p[1] == '-')) ? 1 : 0;
}

int name_ends_escaped(const char* text)
{
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    if (n == 0 || !std::strchr(text, '\\'))
        return 0;
    if (text[n - 1] == '\\')
        return 1;
    if (text[n - 1] != ')')
        return 0;
    // Covers an escaped name inside the parentheses, as in top(\rtl\).
    if (n >= 2 && text[n - 2] == '\\')
        return 1;
    const char* open = nullptr;
    // Looks back from the ')' for its '(' to see whether an escaped name stands right before it,
    // as in \top\(rtl). A blank on the way means this is not such a suffix.
    for (size_t i = n - 1; i-- > 0;) {
        if (text[i] == '(') {
            open = text + i;
            break;
        }
        if (is_white(text[i]))
            return 0;
    }
    return open && open > text && open[-1] == '\\' ? 1 : 0;
}

int name_has_wildcard(const char* text, int extended)
{
    if (!text)
        return 0;
    bool escaped = false;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\')
            escaped = !escaped;
        else if (!escaped && (extended ? glob_extended_char(c) : glob_simple_char(c)))
            return 1;
    }
    return 0;
}

char* str_lower_in_place(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(char_to_lower(static_cast<unsigned char>(*p)));
    return text;
}

char* dstr_text(dstr* s) { return s ? s->text : nullptr; }

int glob_simple_char(int c) { return c == '*' || c == '?'; }

int glob_extended_char(int c) { return c == '*' || c == '-' || c == '?' || c == '[' || c == ']' || c == '^'; }

int hdl_glob_match(const char* pattern, const char* name, int exact_case, int bracket_sets)
{
    return glob_match_worker(pattern, name, exact_case, bracket_sets, 1, 0);
}

int hdl_glob_match_internal(const char* pattern, const char* name, int exact_case)
{
    return glob_match_worker(pattern, name, exact_case, 0, 0, 0);
}

int hdl_glob_match_nocase(const char* pattern, const char* name)
{
    return glob_match_worker(pattern, name, 0, 0, 1, 0);
}

int char_to_lower(int c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Only characters classed as upper case are shifted, so 'A' (65) becomes 97 and all others
    // come back unchanged.
    return (char_class[u] & CC_UPPER) ? c + 32 : c;
}

void cmd_tokens_reset()
{
    // Tokens still held by callers become invalid with this call.
    g_tok.tokens.reset();
    g_tok.quoted.clear();
    g_tok.quoted.shrink_to_fit();
    g_tok.excerpt.clear();
    g_tok.unit_copy.clear();
}

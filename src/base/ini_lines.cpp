// Logical lines of the ini file: joining, classification and splitting.
#include "base/ini_lines.h"

#include <cstring>
#include <strings.h>

#include "base/chartab.h"

namespace ini_detail {

namespace {

// The shared piece buffer: every reader of the ini layer reads through it.
char g_piece[kLinePiece];

// Shared by write_text and end_open_line. The pointer is only compared, not written through, and
// the starting pair (null, true) means no line is open.
FILE* g_last_stream = nullptr;
bool g_last_ended = true;

bool white(char c) { return char_is_white(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool read_logical_line(FILE* in, std::string* logical, std::string* raw)
{
    // Both outputs are cleared first, so a caller can reuse the same strings from line to line.
    logical->clear();
    raw->clear();
    bool any = false;
    while (std::fgets(g_piece, kLinePiece, in) != nullptr) {
        const size_t n = std::strlen(g_piece);
        if (n == 0)
            continue;  // a NUL byte at the start of a piece
        any = true;
        raw->append(g_piece, n);
        if (g_piece[n - 1] == '\n') {
            // "a=1\" plus its line end is five characters: logical gets "a=1" and raw all five,
            // then the next physical line is appended. The n >= 2 test keeps the index in range
            // for a bare line end.
            if (n >= 2 && g_piece[n - 2] == '\\') {
                logical->append(g_piece, n - 2);
                continue;
            }
            logical->append(g_piece, n);
            return true;
        }
        // Too long for one piece, or the last line without a line end.
        logical->append(g_piece, n);
    }
    // Still true when the input stops after an unterminated line or a trailing backslash, so that
    // last text is not lost; the next call returns false.
    return any;
}

std::string_view skip_white(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && white(line[i]))
        ++i;
    return line.substr(i);
}

std::string_view trim_trailing_white(std::string_view line)
{
    size_t n = line.size();
    while (n > 0 && white(line[n - 1]))
        --n;
    return line.substr(0, n);
}

LineKind classify(std::string_view line)
{
    const std::string_view text = skip_white(line);
    // The empty test must come first, because text[0] is read from here on.
    if (text.empty() || text[0] == ';')
        return LineKind::comment;
    if (text[0] == '[')
        return LineKind::header;
    return LineKind::variable;
}

// Call it only on a line classified as a header: substr(1) throws on an empty view. Blanks inside
// the brackets stay in the name, so "[ ab ]" yields " ab ".
std::string_view header_name_first(std::string_view line)
{
    std::string_view text = skip_white(line).substr(1);
    const size_t close = text.find(']');
    if (close != std::string_view::npos)
        return text.substr(0, close);
    return trim_trailing_white(text);
}

// Both results are views into line and die with its storage. The name stops at white space or '=',
// and whatever lies between it and the first '=' is dropped: "a b = 1=2" gives "a" and "1=2".
void split_variable(std::string_view line, std::string_view* name, std::string_view* value)
{
    const std::string_view text = skip_white(line);
    size_t end = 0;
    while (end < text.size() && !white(text[end]) && text[end] != '=')
        ++end;
    *name = text.substr(0, end);
    const size_t eq = text.find('=', end);
    if (eq == std::string_view::npos) {
        *value = std::string_view();
        return;
    }
    *value = trim_trailing_white(skip_white(text.substr(eq + 1)));
}

const char* section_alias(const char* section)
{
    if (section != nullptr && strcasecmp(section, "maddock") == 0)
        return "pembry";
    return section;
}

bool same_name(std::string_view a, std::string_view b)
{
    // Sizes are compared first because the views need not end in a NUL and strncasecmp must not
    // run past either one.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void write_text(FILE* out, std::string_view text)
{
    if (out == nullptr || text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), out);
    g_last_stream = out;
    g_last_ended = text.back() == '\n';
}

void end_open_line(FILE* out)
{
    // Acts only if out was also the last stream given to write_text; bytes written to it by other
    // means are not tracked.
    if (out == g_last_stream && !g_last_ended) {
        std::fputc('\n', out);
        g_last_ended = true;
    }
}

void reset_line_tracking()
{
    // A newly opened FILE can reuse the address of a closed one, and stale state would then put a
    // stray line end into it.
    g_last_stream = nullptr;
    g_last_ended = true;
}

}  // namespace ini_detail

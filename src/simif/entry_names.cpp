// Reading of the interface entry names list (see entry_names.h).
#include "simif/entry_names.h"

#include <fstream>
#include <sstream>
#include <unordered_set>

namespace {

// Turns the text of a names list into an ordered vector of C identifiers, and reads that text from
// a file. The reader loads the whole file and hands it to the parser, which cuts it into lines,
// trims them, skips blank and '#' lines and stops at the first bad or repeated name. After a parse
// failure names still holds the entries that came before the bad line.
bool isIdentifier(std::string_view s)
{
    if (s.empty())
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0]))
        return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool simifParseEntryNames(std::string_view text, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    // The views point into the caller's text, which outlives this call, so the duplicate test
    // copies no name.
    std::unordered_set<std::string_view> seen;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. The rest is then removed whole, because npos + 1 would
        // wrap to 0 and the loop would never end.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (!isIdentifier(line)) {
            error = "line " + std::to_string(lineNo) + ": '" + std::string(line) + "' is not a C identifier";
            return false;
        }
        if (!seen.insert(line).second) {
            error = "line " + std::to_string(lineNo) + ": '" + std::string(line) + "' is listed twice";
            return false;
        }
        names.emplace_back(line);
    }
    return true;
}

bool simifReadEntryNames(const std::string& path, std::vector<std::string>& names, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    const std::string text = buf.str();
    if (!simifParseEntryNames(text, names, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

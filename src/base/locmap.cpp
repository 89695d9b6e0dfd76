// The location map: reading map files, reference expansion and path softening.
#include "base/locmap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/ini_messages.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "base/path_text.h"
#include "base/transcript.h"
#include "platform/env.h"
#include "platform/file_ops.h"

namespace {

// Default handler writes message 18 to standard output only.
constexpr uint32_t kStdoutOnly = 0x80;
// Longest piece of a map line read at once; each piece counts as a line.
constexpr int kMapPiece = 260;
// Include nesting beyond this is a loop in all but name.
constexpr size_t kMaxIncludeDepth = 64;

// Everything read from map files. The linked list owns the entries and keeps file order, which
// decides the match in locmap_map_path; the table only points into the same entries for lookup by
// name. The reader is a small state machine: a '$' line selects the current entry, and the path
// lines after it go to that entry until the next '$' line. Included files share this state.
struct LocmapState {
    LocmapSoftName* first = nullptr;
    LocmapSoftName* last = nullptr;
    // Entries not backed by the environment, by name without '$'.
    std::optional<std::map<std::string, LocmapSoftName*>> table;
    LocmapSoftName* current = nullptr;
    // Set while the path lines of an ignored repeat definition are being passed over.
    bool skip = false;
    int version = 1;
    // Also set when no map file was found, so it means that the search is done, not that entries
    // exist.
    bool loaded = false;
    std::vector<std::string> reading;  // absolute paths of the files being read
};

LocmapState g_map;
// Holds the text locmap_map_path returns; the next call that builds a result overwrites it.
dstr g_result;
bool g_result_ready = false;

bool white(unsigned char c) { return (char_class[c] & CC_WHITE) != 0; }
bool name_char(unsigned char c)
{
    return (char_class[c] & (CC_UPPER | CC_LOWER | CC_DIGIT)) != 0 || c == '_';
}

// An environment value with trailing separators removed; empty when unset.
std::string env_trimmed(const char* name)
{
    const char* value = env_get(name);
    std::string text = value != nullptr ? value : "";
    // A value made up only of separators, such as "/", ends up empty and is then treated like an
    // unset variable by the callers.
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

void add_hard_path(const std::string& text)
{
    // Paths ahead of the first soft name, or under an ignored repeat, are dropped without a
    // message.
    if (g_map.current == nullptr || g_map.skip)
        return;
    auto* hard = static_cast<LocmapHardPath*>(nopool_malloc(sizeof(LocmapHardPath)));
    if (hard == nullptr)
        return;
    hard->next = nullptr;
    hard->text = nopool_strdup(text.c_str());
    hard->length = static_cast<int>(text.size());
    // Appending keeps file order, which matters because expansion uses the first hard path of an
    // entry.
    LocmapHardPath** tail = &g_map.current->hard_paths;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = hard;
}

void free_hard_paths(LocmapSoftName* entry)
{
    for (LocmapHardPath* h = entry->hard_paths; h != nullptr;) {
        LocmapHardPath* next = h->next;
        nopool_free(h->text);
        nopool_free(h);
        h = next;
    }
    // The entry itself lives on when it is redefined, so it must not keep a pointer to the freed
    // paths.
    entry->hard_paths = nullptr;
}

void define_soft_name(const std::string& soft)
{
    const std::string name = soft.substr(1);
    // A name set in the environment gets a list entry but no table entry, since expansion asks the
    // environment first. Repeating such a name adds another list entry.
    const bool from_env = !name.empty() && plat_env_get(name.c_str()) != nullptr;
    if (!from_env && g_map.table) {
        auto it = g_map.table->find(name);
        if (it != g_map.table->end()) {
            // Version 3 lets the last definition win, the other versions the first. With "$LIB",
            // "/a", "$LIB", "/b" on successive lines, version 3 ends with /b and version 1 with
            // /a. The redefined entry keeps its place in the list.
            if (g_map.version == 3) {
                free_hard_paths(it->second);
                g_map.current = it->second;
                g_map.skip = false;
            } else {
                g_map.skip = true;
            }
            return;
        }
    }
    g_map.skip = false;
    auto* entry = static_cast<LocmapSoftName*>(nopool_malloc(sizeof(LocmapSoftName)));
    if (entry == nullptr)
        return;
    entry->next = nullptr;
    entry->name = nopool_strdup(soft.c_str());
    entry->hard_paths = nullptr;
    if (g_map.last != nullptr)
        g_map.last->next = entry;
    else
        g_map.first = entry;
    g_map.last = entry;
    g_map.current = entry;
    // The table exists only once locmap_load has created it; entries read without it can be used
    // for softening but not found by name.
    if (!from_env && g_map.table)
        g_map.table->emplace(name, entry);
}

// Reads an include line; false when the including file must stop.
bool read_include(const std::string& line)
{
    // The first letter fixes the case of the whole keyword, so "Include" is rejected.
    const char* keyword = line[0] == 'I' ? "INCLUDE" : "include";
    if (line.compare(0, 7, keyword) != 0)
        return false;
    size_t at = 7;
    while (at < line.size() && white(static_cast<unsigned char>(line[at])))
        ++at;
    std::string name;
    // Quotes allow white space in the name; without a closing quote the rest of the line is taken.
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    } else {
        size_t end = at;
        while (end < line.size() && !white(static_cast<unsigned char>(line[end])))
            ++end;
        name = line.substr(at, end - at);
    }
    if (name.empty())
        return false;
    dstr expanded;
    dstrInit(&expanded);
    dstrAppend(&expanded, name.c_str());
    // During locmap_load the loaded flag is still off, so only environment values are filled in
    // here. A soft name known just from the map expands to nothing at this point.
    locmap_expand_dstr(&expanded);
    name = dstrValue(&expanded);
    dstrFree(&expanded);
    // A file that includes itself, directly or through others, would never end.
    char absolute[4100];
    const char* full = path_make_absolute(name.c_str(), absolute, sizeof absolute, 0);
    // The depth limit also stops chains that the path comparison misses, for instance when no
    // absolute path could be formed.
    if (g_map.reading.size() >= kMaxIncludeDepth)
        return false;
    for (const std::string& open : g_map.reading)
        if (full != nullptr && open == full)
            return false;
    // An included file starts with the includer's version and may change it by its own header;
    // restoring it keeps the rest of the includer under its own rules. The current entry is not
    // restored, so path lines after the include belong to the last soft name selected inside it.
    const int saved_version = g_map.version;
    const int opened = locmap_read_file(name.c_str());
    g_map.version = saved_version;
    return opened != 0;
}

void read_lines(FILE* in, const char* path, const std::string& map_dir)
{
    char piece[kMapPiece];
    int line_number = 0;
    while (std::fgets(piece, sizeof piece, in) != nullptr) {
        ++line_number;
        std::string line = piece;
        size_t start = 0;
        while (start < line.size() && white(static_cast<unsigned char>(line[start])))
            ++start;
        line.erase(0, start);
        while (!line.empty() && white(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty())
            continue;
        const char c = line[0];
        if (c == '#')
            continue;
        if (c == '$') {
            size_t end = 0;
            while (end < line.size() && !white(static_cast<unsigned char>(line[end])))
                ++end;
            // Text after the name on the same line is ignored.
            define_soft_name(line.substr(0, end));
        } else if (c == '/' || c == '\\') {
            add_hard_path(line);
        } else if (c == '"') {
            // For a line holding "/a b" in quotes, the closing quote is at index 5, so the 4
            // characters between the quotes are kept.
            const size_t close = line.find('"', 1);
            add_hard_path(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (c == '.' && line.size() > 1 && line[1] == '.') {
            // The two dots are replaced by the directory of the map file itself: with map_dir
            // "/proj/etc", the line "../lib" becomes "/proj/etc/lib".
            add_hard_path(map_dir + line.substr(2));
        } else if (c == '.') {
            msgTranscriptPrintf("** Warning : unrecognized hardpath specified: %s\n", line.c_str());
        } else if (c == 'I' || c == 'i') {
            // A failed include ends the reading of this file, but entries read so far stay. A file
            // including this one carries on, because locmap_read_file reports success once its
            // file has opened.
            if (!read_include(line)) {
                msgTranscriptPrintf(
                    "** Warning : Poorly formed included file in location map '%s' on line %d "
                    ": '%s'\n",
                    path, line_number, line.c_str());
                return;
            }
        } else if (c == 'M' || c == 'Z') {
            // The header line ("ZNV_LOCATION_MAP_<n>"); counts on line 1 only.
            if (line_number == 1) {
                // Any other header text leaves the version as it was.
                if (line == "ZNV_LOCATION_MAP_1")
                    g_map.version = 1;
                else if (line == "ZNV_LOCATION_MAP_2")
                    g_map.version = 2;
                else if (line == "ZNV_LOCATION_MAP_3")
                    g_map.version = 3;
            }
        } else {
            msgTranscriptPrintf(
                "** Warning : Unexpected symbol in location map '%s' on line %d. Ignoring line "
                ": '%s'\n",
                path, line_number, line.c_str());
        }
    }
}

// Whether hard path h (length n) is a leading directory of text.
bool hard_path_matches(const char* h, size_t n, const std::string& text)
{
    if (n > text.size())
        return false;
    // The prefix has to end at a directory boundary: "/usr/lib" matches "/usr/lib/x" but not
    // "/usr/library", whose next character is 'r'.
    if (n < text.size() && text[n] != '/' && text[n] != '\\')
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = h[i], b = text[i];
        // Both kinds of separator count as equal, so "\proj\lib" matches "/proj/lib".
        const bool sep_a = a == '/' || a == '\\', sep_b = b == '/' || b == '\\';
        if (a != b && !(sep_a && sep_b))
            return false;
    }
    return true;
}

}  // namespace

void locmap_init(const char* program)
{
    // The installation directory is set up first because locmap_find_file searches it last for a
    // map.
    install_dir_init(program);
    FindIniFile();
    locmap_load();
}

void locmap_load()
{
    // From now on ini values expand through the map as well as the environment.
    ini_set_expand_hook(locmap_expand_dstr);
    // A repeated call reads nothing again; locmap_free must come first for a fresh read.
    if (g_map.loaded || g_map.table) {
        g_map.loaded = true;
        return;
    }
    dstr path;
    dstrInit(&path);
    if (locmap_find_file(&path)) {
        // The table has to exist before reading starts, or define_soft_name would register no
        // names and find no repeats.
        g_map.table.emplace();
        locmap_read_file(dstrValue(&path));
    }
    dstrFree(&path);
    g_map.loaded = true;
}

int locmap_find_file(dstr* out)
{
    auto take = [out](const std::string& candidate) {
        dstrClear(out);
        dstrAppend(out, candidate.c_str());
        return 1;
    };
    auto exists = [](const std::string& p) { return plat_access(p.c_str(), 0) == 0; };
    // The variable beats all search places, and its path is taken without a check that it exists;
    // locmap_read_file reports a bad one. The value NO_MAP switches the map off.
    if (env_get("ZNV_LOCATION_MAP") != nullptr) {
        const std::string value = env_trimmed("ZNV_LOCATION_MAP");
        if (value == "NO_MAP")
            return 0;
        return take(value);
    }
    // The search goes from the working directory to HOME, ZNV_HOME and the installation directory,
    // and the first existing file wins.
    if (exists("znv_location_map"))
        return take("znv_location_map");
    const std::string home = env_trimmed("HOME");
    if (!home.empty()) {
        for (const char* rel : {"/znv/znv_location_map", "/znv_location_map"})
            if (exists(home + rel))
                return take(home + rel);
    }
    const std::string znv_home = env_trimmed("ZNV_HOME");
    if (!znv_home.empty()) {
        for (const char* rel : {"/etc/znv_location_map", "/shared/etc/znv_location_map"})
            if (exists(znv_home + rel))
                return take(znv_home + rel);
    }
    if (const char* root = install_dir(); root != nullptr && *root != '\0') {
        for (const char* rel : {"/znv_location_map", "/../znv_location_map"})
            if (exists(std::string(root) + rel))
                return take(std::string(root) + rel);
    }
    return 0;
}

int locmap_read_file(const char* path)
{
    FILE* in = std::fopen(path, "r");
    if (in == nullptr) {
        ini_report(18, kStdoutOnly,
                   "Environment variable ZNV_LOCATION_MAP does not point to a valid path: "
                   "\"%s\".\n",
                   path);
        return 0;
    }
    char absolute[4100];
    const char* full = path_make_absolute(path, absolute, sizeof absolute, 0);
    // Stays "." when the directory cannot be worked out, so ".." lines then refer to the working
    // directory.
    std::string map_dir = ".";
    if (full != nullptr) {
        if (const char* dir = path_dir(full); dir != nullptr)
            map_dir = dir;
    }
    // Recorded only while the file is being read: including the same file twice in a row is
    // allowed, including it from within itself is not.
    g_map.reading.emplace_back(full != nullptr ? full : path);
    read_lines(in, path, map_dir);
    g_map.reading.pop_back();
    std::fclose(in);
    return 1;
}

void locmap_free()
{
    for (LocmapSoftName* e = g_map.first; e != nullptr;) {
        LocmapSoftName* next = e->next;
        free_hard_paths(e);
        nopool_free(e->name);
        nopool_free(e);
        e = next;
    }
    // Resets the table along with the list, since its pointers now refer to freed entries, and
    // clears loaded so that the map can be read again.
    g_map = LocmapState{};
}

int locmap_loaded() { return g_map.loaded ? 1 : 0; }

// The list still belongs to the map; the pointer must not be used after locmap_free.
const LocmapSoftName* locmap_soft_names() { return g_map.first; }

void locmap_expand_dstr(dstr* text)
{
    const std::string in(dstrValue(text), dstrLength(text));
    std::string out;
    for (size_t i = 0; i < in.size();) {
        if (in[i] != '$') {
            out += in[i++];
            continue;
        }
        // Undoes the doubling done by locmap_map_path, so "a$$b" gives "a$b".
        if (i + 1 < in.size() && in[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        size_t start = i + 1;
        char open = 0;
        if (start < in.size() && (in[start] == '{' || in[start] == '('))
            open = in[start++];
        size_t end = start;
        while (end < in.size() && name_char(static_cast<unsigned char>(in[end])))
            ++end;
        // With no name after it, only the dollar is consumed and the following characters are
        // copied as plain text: "${}" comes out unchanged, with a message.
        if (end == start) {
            out += '$';
            ini_report(21, 0, "Unable to expand \"%s\".\n", ("$" + in.substr(start)).c_str());
            ++i;
            continue;
        }
        const std::string name = in.substr(start, end - start);
        size_t next = end;
        if (open != 0) {
            // Either closing bracket ends either opening one. When it is missing, the problem is
            // reported but the name is still expanded.
            if (end < in.size() && (in[end] == '}' || in[end] == ')')) {
                ++next;
            } else {
                ini_report(21, 0, "Unable to expand \"%s\".\n", ("$" + name).c_str());
            }
        }
        // The environment overrides the map. Inserted text is not scanned again, so a '$' inside a
        // value stays, and a name found in neither place vanishes without a message.
        if (const char* value = plat_env_get(name.c_str()); value != nullptr) {
            out += value;
        } else if (g_map.loaded && g_map.table) {
            auto it = g_map.table->find(name);
            if (it != g_map.table->end() && it->second->hard_paths != nullptr)
                out += it->second->hard_paths->text;
        }
        i = next;
    }
    dstrClear(text);
    dstrAppendN(text, out.data(), out.size());
}

void locmap_expand_in_place(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    dstr text;
    dstrInit(&text);
    dstrAppend(&text, buffer);
    locmap_expand_dstr(&text);
    // Leaves one byte for the terminator: with size 8, a 10-character result is cut to its first
    // 7.
    const size_t keep = std::min<size_t>(dstrLength(&text), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, dstrValue(&text), keep);
    buffer[keep] = '\0';
    dstrFree(&text);
}

const char* locmap_map_path(const char* path, int escape)
{
    if (path == nullptr)
        return nullptr;
    const bool has_dollar = escape && std::strchr(path, '$') != nullptr;
    // With nothing to map or escape, the caller gets its own pointer back instead of the shared
    // buffer, so the result must not be assumed to outlive the argument.
    if (!g_map.loaded && !has_dollar)
        return path;
    std::string text;
    for (const char* p = path; *p != '\0'; ++p) {
        text += *p;
        // Doubling keeps a literal dollar from being taken for a soft name when the result is
        // expanded later.
        if (*p == '$' && has_dollar)
            text += '$';
    }
    std::string result = text;
    if (!text.empty()) {
        bool matched = false;
        // The first match in list order wins, not the longest one, so a broad path listed early
        // hides a narrower one after it.
        for (LocmapSoftName* e = g_map.first; e != nullptr && !matched; e = e->next) {
            if (e->hard_paths != nullptr) {
                for (LocmapHardPath* h = e->hard_paths; h != nullptr; h = h->next) {
                    if (hard_path_matches(h->text, static_cast<size_t>(h->length), text)) {
                        // With $LIB standing for "/proj/lib", the path "/proj/lib/cell.v" loses
                        // its 9 leading characters and becomes "$LIB/cell.v".
                        result = std::string(e->name) + text.substr(static_cast<size_t>(h->length));
                        matched = true;
                        break;
                    }
                }
            } else {
                // An entry without paths stands for its environment variable. The value is trimmed
                // because the comparison expects the separator after the prefix, not inside it.
                const std::string value = env_trimmed(e->name + 1);
                if (!value.empty() && hard_path_matches(value.c_str(), value.size(), text)) {
                    result = std::string(e->name) + text.substr(value.size());
                    matched = true;
                }
            }
        }
    }
    if (!g_result_ready) {
        dstrInit(&g_result);
        g_result_ready = true;
    }
    dstrClear(&g_result);
    dstrAppendN(&g_result, result.data(), result.size());
    convertBackslashes(dstrValue(&g_result));
    return dstrValue(&g_result);
}

const char* locmap_map_path_escaped(const char* path) { return locmap_map_path(path, 1); }

int strip_trailing_slashes(char* text)
{
    if (text == nullptr)
        return 0;
    // The result is the index of the last character kept: "/a//" becomes "/a" and gives 1, while
    // an empty or all-separator text gives -1. A null text gives 0, the same as a single remaining
    // character.
    int last = static_cast<int>(std::strlen(text)) - 1;
    while (last >= 0 && (text[last] == '/' || text[last] == '\\'))
        text[last--] = '\0';
    return last;
}

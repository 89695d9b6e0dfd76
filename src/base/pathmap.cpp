// File option maps: parsing "(pattern => value, ...)", checking and matching patterns.
#include "base/pathmap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/ini_file.h"
#include "base/nopool.h"

namespace {

// Turns the "(pattern => value, ...)" text of an ini variable into an ordered array of pairs and
// finds the first pair whose pattern matches a path. Reading fetches the variable into a temporary
// string and hands it to the parser, which checks each pattern and collects private copies before
// it allocates the map. Lookup then goes through the entries in text order and gives each pattern
// to a recursive matcher. The texts belong to the map once it is built, and pathmap_free releases
// them with it.
bool white(char c) { return (char_class[static_cast<unsigned char>(c)] & CC_WHITE) != 0; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && white(text.back()))
        text.remove_suffix(1);
    return text;
}

// Copies by length and adds the NUL itself, because a view into the middle of the list text has no
// terminator of its own.
char* copy_of(std::string_view text)
{
    auto* copy = static_cast<char*>(nopool_malloc(text.size() + 1));
    if (copy == nullptr)
        return nullptr;
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The format needs exactly one %s for the pattern. The null result lets a caller print and refuse
// in a single return.
const char* refuse(const char* format, const char* pattern)
{
    std::fprintf(stderr, format, pattern);
    return nullptr;
}

bool match_at(const char* p, const char* s)
{
    while (*p != '\0') {
        if (p[0] == '*' && p[1] == '*') {
            const char* rest = p + 2;
            if (*rest == '/')
                ++rest;
            if (*s == '\0')
                return match_at(rest, s);
            if (match_at(rest, s))
                return true;
            for (const char* t = s; *t != '\0'; ++t)
                if (*t == '/' && match_at(rest, t + 1))
                    return true;
            return false;
        }
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                // The rest is tried before the stop test, so '*' can stand for nothing and can end
                // right at a '/' or at the end of the path. "*.v" on "a.v" fails at "a.v" and
                // succeeds at ".v".
                if (match_at(p + 1, t))
                    return true;
                if (*t == '\0' || *t == '/')
                    return false;
            }
        }
        if (*p == '?') {
            if (*s == '\0' || *s == '/')
                return false;
        } else if (*p != *s) {
            // Also catches a path that ends early: its NUL differs from the pattern character, so
            // s never moves past the terminator.
            return false;
        }
        ++p;
        ++s;
    }
    return *s == '\0';
}

}  // namespace

PathMap* pathmap_read_file_options(const char* section) { return pathmap_read(section, "FileOptMap"); }

PathMap* pathmap_read_libraries(const char* section) { return pathmap_read(section, "LibMap"); }

PathMap* pathmap_read(const char* section, const char* variable)
{
    dstr out;
    dstrInit(&out);
    PathMap* map = nullptr;
    if (ReadIniString(section, variable, "", &out, nullptr) > 0)
        map = pathmap_parse(dstrValue(&out));
    // The map holds its own copies of the texts, so the buffer can go.
    dstrFree(&out);
    return map;
}

const char* pathmap_check_pattern(const char* pattern)
{
    if (pattern == nullptr)
        return nullptr;
    const std::string_view p(pattern);
    if (p.substr(0, 3) == "../")
        return refuse("Pattern \"%s\" cannot contain \"../\".\n", pattern);
    if (p.find("/../") != std::string_view::npos)
        return refuse("Pattern \"%s\" cannot contain \"/../\".\n", pattern);
    for (size_t at = p.find("**"); at != std::string_view::npos; at = p.find("**", at + 1)) {
        if (at + 2 >= p.size() || p[at + 2] != '/')
            return refuse("Pattern \"%s\" cannot contain **p, where p is not '/'.\n", pattern);
        if (at > 0 && p[at - 1] != '/')
            return refuse("Pattern \"%s\" cannot contain p**, where p is not '/'.\n", pattern);
    }
    if (p.substr(0, 2) == "./")
        return refuse("Pattern \"%s\" cannot begin with \"./\".\n", pattern);
    if (p.size() > 1 && p.find("/./", 1) != std::string_view::npos)
        return refuse("Pattern \"%s\" cannot contain \"/./\".\n", pattern);
    return pattern;
}

PathMap* pathmap_parse(const char* text)
{
    if (text == nullptr || text[0] != '(')
        return nullptr;
    const std::string_view all(text);
    // The text starts with '(', so its size is at least 1 and the subtraction cannot wrap.
    size_t close = all.size() - 1;
    if (all[close] == ';') {
        if (close == 0)
            return nullptr;
        --close;
    }
    if (close == 0 || all[close] != ')')
        return nullptr;
    std::vector<std::pair<char*, char*>> pairs;
    // Until the map exists the copies belong to pairs, so failures after this point must return
    // through here.
    auto release = [&pairs]() {
        for (auto& [pattern, value] : pairs) {
            nopool_free(pattern);
            nopool_free(value);
        }
        return nullptr;
    };
    // "()" skips the loop and gives a map with no pairs, not NULL.
    if (close != 1) {
        const std::string_view body = all.substr(1, close - 1);
        size_t at = 0;
        for (;;) {
            while (at < body.size() && white(body[at]))
                ++at;
            const size_t arrow = body.find("=>", at);
            const std::string pattern(
                trim(body.substr(at, arrow == std::string_view::npos ? std::string_view::npos : arrow - at)));
            if (pathmap_check_pattern(pattern.c_str()) == nullptr || arrow == std::string_view::npos)
                return release();
            at = arrow + 2;
            while (at < body.size() && white(body[at]))
                ++at;
            size_t comma = body.find(',', at);
            // A comma separates pairs only when white space follows it. "a => x,y, b => z" gives
            // the value "x,y" and then the pair "b => z"; a comma at the very end stays in the
            // value.
            while (comma != std::string_view::npos && !(comma + 1 < body.size() && white(body[comma + 1])))
                comma = body.find(',', comma + 1);
            const std::string_view value =
                trim(body.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            pairs.emplace_back(copy_of(pattern), copy_of(value));
            if (comma == std::string_view::npos)
                break;
            at = comma + 1;
        }
    }
    PathMap* map = pathmap_new(static_cast<int>(pairs.size()));
    if (map == nullptr)
        return release();
    // Ownership of the copies passes to the map here; the vector then drops only its pointers.
    for (size_t i = 0; i < pairs.size(); ++i)
        map->entries[i] = {pairs[i].first, pairs[i].second};
    return map;
}

int pathmap_count(const PathMap* map) { return map != nullptr ? map->count : 0; }

const char* pathmap_pattern(const PathMap* map, int index)
{
    if (map == nullptr || index < 0 || index >= map->count)
        return nullptr;
    return map->entries[index].pattern;
}

const char* pathmap_value(const PathMap* map, int index)
{
    if (map == nullptr || index < 0 || index >= map->count)
        return nullptr;
    return map->entries[index].value;
}

int pathmap_match(const char* pattern, const char* path)
{
    if (pattern == nullptr || path == nullptr)
        return 0;
    return match_at(pattern, path) ? 1 : 0;
}

int pathmap_find(const PathMap* map, const char* path)
{
    // The first match wins, so a narrow pattern must stand before a broader one. A NULL map counts
    // 0 and skips the loop.
    for (int i = 0; i < pathmap_count(map); ++i)
        if (pathmap_match(map->entries[i].pattern, path))
            return i;
    return -1;
}

PathMap* pathmap_new(int count)
{
    if (count < 0)
        return nullptr;
    auto* map = static_cast<PathMap*>(nopool_malloc(sizeof(PathMap)));
    if (map == nullptr)
        return nullptr;
    map->count = count;
    // Room for at least one entry is requested, so an empty map does not depend on the result of a
    // zero-byte request.
    map->entries = static_cast<PathMapEntry*>(
        nopool_malloc(sizeof(PathMapEntry) * static_cast<size_t>(count > 0 ? count : 1)));
    if (map->entries == nullptr) {
        nopool_free(map);
        return nullptr;
    }
    return map;
}

PathMapNode* pathmap_list_push(const char* pattern, const char* value, PathMapNode** head)
{
    auto* node = static_cast<PathMapNode*>(nopool_malloc(sizeof(PathMapNode)));
    if (node == nullptr)
        return nullptr;
    node->pattern = nopool_strdup(pattern);
    node->value = nopool_strdup(value);
    node->next = *head;
    *head = node;
    return node;
}

void pathmap_free(PathMap* map)
{
    if (map == nullptr)
        return;
    for (int i = 0; i < map->count; ++i) {
        nopool_free(map->entries[i].pattern);
        nopool_free(map->entries[i].value);
    }
    nopool_free(map->entries);
    nopool_free(map);
}

void pathmap_list_free(PathMapNode* head)
{
    while (head != nullptr) {
        // The link must be read before the node holding it is freed.
        PathMapNode* next = head->next;
        nopool_free(head->pattern);
        nopool_free(head->value);
        nopool_free(head);
        head = next;
    }
}

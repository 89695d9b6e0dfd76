// The table of the whole ini file, loaded once for programs that ask for many values.
#include <cstring>
#include <string>
#include <strings.h>

#include "base/dstr.h"
#include "base/ini_file.h"
#include "base/ini_lines.h"
#include "base/ini_messages.h"
#include "base/nopool.h"
#include "base/transcript.h"

using namespace ini_detail;

namespace {

// Sections are entries named "[" and their header text, with a NULL value.
struct IniCache {
    char** names = nullptr;
    char** values = nullptr;
    int capacity = 0;
    int count = 0;
    bool loaded = false;
};

// The one table for the process. Entries sit in file order: a section's header entry comes first,
// then its variables up to the next header, so order alone tells which section a variable belongs
// to.
IniCache g_cache;

// Both arrays grow by this many entries at a time, so a file of 1500 entries needs two steps, to
// 1024 and then 2048.
constexpr int kCacheStep = 1024;

bool grow()
{
    const int capacity = g_cache.capacity + kCacheStep;
    const size_t bytes = sizeof(char*) * static_cast<size_t>(capacity);
    auto** names = static_cast<char**>(nopool_realloc(g_cache.names, bytes));
    if (names == nullptr)
        return false;
    // Stored at once, because the realloc may have moved the block. If growing values then fails,
    // names is merely larger than capacity says, and both arrays still hold every old entry.
    g_cache.names = names;
    auto** values = static_cast<char**>(nopool_realloc(g_cache.values, bytes));
    if (values == nullptr)
        return false;
    g_cache.values = values;
    g_cache.capacity = capacity;
    return true;
}

char* copy_of(std::string_view text)
{
    auto* copy = static_cast<char*>(nopool_malloc(text.size() + 1));
    if (copy == nullptr)
        return nullptr;
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void add(std::string_view name, const std::string_view* value)
{
    // An entry that finds no room is dropped without a message; the entries before it stay usable.
    if (g_cache.count >= g_cache.capacity && !grow())
        return;
    g_cache.names[g_cache.count] = copy_of(name);
    // A NULL value marks a header. A variable with an empty value gets an empty string instead, so
    // the two stay distinct.
    g_cache.values[g_cache.count] = value != nullptr ? copy_of(*value) : nullptr;
    ++g_cache.count;
}

// The NULL test covers a name whose copy could not be allocated.
bool is_section(int i) { return g_cache.names[i] != nullptr && g_cache.names[i][0] == '['; }

// Index of the first entry after the header of the first section named section, or -1.
int section_start(const char* section)
{
    // The + 1 steps over the stored '['. The search stops at the first match, so variables under a
    // second header of the same name are not reached.
    for (int i = 0; i < g_cache.count; ++i)
        if (is_section(i) && same_name(g_cache.names[i] + 1, section))
            return i + 1;
    return -1;
}

}  // namespace

int IniCacheLoaded() { return g_cache.loaded ? 1 : 0; }

void ClearIniCache()
{
    // Frees the texts but keeps both arrays and the capacity, which the next load fills again from
    // index 0.
    for (int i = 0; i < g_cache.count; ++i) {
        nopool_free(g_cache.names[i]);
        nopool_free(g_cache.values[i]);
        g_cache.names[i] = nullptr;
        g_cache.values[i] = nullptr;
    }
    g_cache.count = 0;
    g_cache.loaded = false;
}

void LoadIniCache()
{
    // add() appends, so a second load without clearing would hold each entry twice.
    if (g_cache.count > 0)
        ClearIniCache();
    // Set before the file is opened: when the open fails the table counts as loaded but empty, and
    // ReadIniString then answers with its defaults.
    g_cache.loaded = true;
    FILE* in = OpenIniFile(GetIniFileName(), "r");
    if (in == nullptr)
        return;
    std::string logical, raw;
    while (read_logical_line(in, &logical, &raw)) {
        const std::string_view line = skip_white(logical);
        switch (classify(line)) {
        case LineKind::comment: break;
        case LineKind::header: {
            // The table cuts at the last ']', the scanning reader at the first one.
            const size_t close = line.rfind(']');
            // The closing bracket is left out and the opening one kept, so "[ostrel]" is stored as
            // "[ostrel".
            add(close != std::string_view::npos ? line.substr(0, close) : trim_trailing_white(line), nullptr);
            break;
        }
        case LineKind::variable: {
            std::string_view name, value;
            split_variable(line, &name, &value);
            add(name, &value);
            break;
        }
        }
    }
    std::fclose(in);
}

void LookupIniCache(const char* section, const char* variable, dstr* out)
{
    if (section == nullptr || variable == nullptr)
        return;
    const int start = section_start(section);
    if (start < 0)
        return;
    bool found = false;
    // The loop runs on after a match only to note further occurrences; the first value stands.
    for (int i = start; i < g_cache.count && !is_section(i); ++i) {
        if (!same_name(g_cache.names[i], variable))
            continue;
        if (!found) {
            found = true;
            // out is touched only on a match, so a default that the caller put there survives a
            // missing variable. A variable that is present but empty does replace it.
            dstrClear(out);
            dstrAppend(out, g_cache.values[i] != nullptr ? g_cache.values[i] : "");
        } else {
            ini_printf(INI_NOTE,
                       "Multiple occurrences of ini variable %s are found, only first "
                       "occurence will be considered.\n",
                       variable);
        }
    }
}

void PrintIniCacheSection(const char* section)
{
    if (section == nullptr)
        return;
    const int start = section_start(section);
    if (start < 0)
        return;
    for (int i = start; i < g_cache.count && !is_section(i); ++i)
        msgTranscriptPrintf("%s = %s\n", g_cache.names[i],
                            g_cache.values[i] != nullptr ? g_cache.values[i] : "");
}

int IniCacheHasValue(const char* variable, const char* section)
{
    dstr text;
    dstrInit(&text);
    LookupIniCache(section != nullptr ? section : "ostrel", variable, &text);
    // A missing variable and an empty value both leave the text empty, so both give 0.
    const int has = dstrLength(&text) > 0 ? 1 : 0;
    dstrFree(&text);
    return has;
}

// Tells which of the two names comes first in the cached section: 1 for SVFileExtensions, 0 for
// svFileSuffixes, -1 when neither is there or the section is missing. It reads the table only, so
// the cache must have been loaded.
int IniSVExtensionKeyOrder()
{
    const int start = section_start("pembry");
    if (start < 0)
        return -1;
    for (int i = start; i < g_cache.count && !is_section(i); ++i) {
        if (same_name(g_cache.names[i], "SVFileExtensions"))
            return 1;
        if (same_name(g_cache.names[i], "svFileSuffixes"))
            return 0;
    }
    return -1;
}

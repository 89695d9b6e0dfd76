// The ini file in force, the scanning reader and the typed accessors.
#include "base/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/env_access.h"
#include "base/ini_lines.h"
#include "base/ini_messages.h"
#include "base/nopool.h"
#include "base/number_parse.h"
#include "base/ini_search.h"
#include "base/transcript.h"
#include "platform/file_ops.h"

using namespace ini_detail;

namespace {

struct IniFileState {
    char* current = nullptr;   // the chosen ini file (nopool copy)
    char* override = nullptr;  // read and written instead of current when set
    int state = 0;             // how current was chosen
    bool legacy = false;       // one-way switch to the old names
};

// current and override are owned nopool copies. A state of 0 means that no file has been chosen
// yet.
IniFileState g_ini;

// Storage of the variable that NextIniVariable returns last.
std::string g_logical;
// The text as read, used for copying lines unchanged, whereas g_logical is what gets classified
// and split.
std::string g_raw;
// NextIniVariable returns pointers into this string and g_value, so a name or value holds only
// until its next call.
std::string g_name;
std::string g_value;

char* g_generate_format = nullptr;  // first answer of GetGenerateFormat
// Kept apart from the pointer, because a NULL format after the first call means that the default
// was settled on.
bool g_generate_format_known = false;

bool readable(const char* path) { return path != nullptr && plat_access(path, 4) == 0; }

// The environment variable's value with trailing '/' and '\' removed; empty when unset.
std::string env_path(const char* name)
{
    const char* value = env_get(name);
    std::string text = value != nullptr ? value : "";
    // "/proj/wd//" becomes "/proj/wd". A value of slashes alone becomes empty and so counts as
    // unset.
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

void set_current(const char* path)
{
    // Copied before the old text is freed, because path may point into it.
    char* copy = nopool_strdup(path);
    nopool_free(g_ini.current);
    g_ini.current = copy;
    // The table holds the entries of the previous file and would answer for the wrong one.
    ClearIniCache();
    // The general value; SearchIniFile overwrites it afterwards with the place where it found the
    // file.
    g_ini.state = 2;
}

void export_ini_variable(const char* path)
{
    // A NULL path gives an empty value, which FindIniFile treats like an unset variable.
    std::string text = std::string(IniEnvVarName()) + "=" + (path != nullptr ? path : "");
    env_put_copy(text.c_str());
}

// Expands $NAME, ${NAME} and $(NAME) from the environment; "$$" is one dollar sign. An
// unset variable, or a reference without its closing bracket, is left as written.
void expand_from_environment(dstr* text)
{
    // Builds the result from a copy in one pass. Inserted values are not scanned again: with HOME
    // set to "/u", "${HOME}/$$x" becomes "/u/$x".
    const std::string in = dstrValue(text);
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (in[i] != '$') {
            out += in[i++];
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        size_t start = i + 1;
        size_t end = start;
        // start to end spans the name and next is the first character after the whole reference.
        // For "${AB}c" at i = 0 they become 2, 4 and 5.
        size_t next = start;
        char close = 0;
        if (start < in.size() && (in[start] == '{' || in[start] == '(')) {
            close = in[start] == '{' ? '}' : ')';
            ++start;
            end = in.find(close, start);
            if (end == std::string::npos) {
                // Only the dollar sign is copied; scanning goes on at the bracket, so later
                // references are still expanded.
                out += in[i++];
                continue;
            }
            next = end + 1;
        } else {
            end = start;
            while (end < in.size() && (std::isalnum(static_cast<unsigned char>(in[end])) || in[end] == '_'))
                ++end;
            next = end;
        }
        const std::string name = in.substr(start, end - start);
        // An empty name, as in "${}" or a dollar sign before a space, is treated as unset and so
        // copied as written.
        const char* value = name.empty() ? nullptr : env_get(name.c_str());
        if (value == nullptr) {
            out.append(in, i, next - i);
        } else {
            out += value;
        }
        // next is at least i + 1, so the loop advances even for a lone dollar sign at the end.
        i = next;
    }
    dstrClear(text);
    dstrAppendN(text, out.data(), out.size());
}

// Never NULL: ini_set_expand_hook puts the default function in its place, so callers need no
// check.
ini_expand_fn g_expand = expand_from_environment;

// The 25 names of a library section that are not user mappings.
constexpr const char* kBuiltinLibraryNames[25] = {
    "others",     "AutoLibMapping", "std",         "ieee",        "ieee_env",    "ieee_proposed", "vital2000",
    "vital95",    "verilog",        "sv_std",      "std_env",     "floatfixlib", "uvm",           "vl",
    "ostrel_lib", "pembry_lib",     "maddock_lib", "kestrow_lib", "mathlib",     "textio_lib",    "fixed_pkg",
    "float_pkg",  "std_logic_lib",  "upf_lib",     "qztUPF",
};

bool is_builtin_library_name(std::string_view name)
{
    for (const char* builtin : kBuiltinLibraryNames)
        if (same_name(name, builtin))
            return true;
    return false;
}

bool path_is_in_force(const char* path)
{
    // Compares the address with the stored name, not the text. An equal path held elsewhere counts
    // as another file and is read by scanning instead of from the cache.
    return path == nullptr || *path == '\0' || path == GetIniFileName();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Which file is in force
// ---------------------------------------------------------------------------------------

const char* GetIniFileName() { return g_ini.override != nullptr ? g_ini.override : g_ini.current; }

void SetIniFileName(const char* path)
{
    // Passing the stored pointer itself back changes nothing, so the cache and the state are kept.
    if (path == nullptr || path == g_ini.current)
        return;
    set_current(path);
}

int GetIniFileState() { return g_ini.state; }

const char* DefaultIniFileName() { return g_ini.legacy ? "rapthel.ini" : "tessarin.ini"; }

const char* IniEnvVarName() { return g_ini.legacy ? "RAPTHEL" : "TESSARIN"; }

// Changes the default file name and the environment variable's name from the next call on. A file
// already chosen stays, so this belongs before FindIniFile.
void SetLegacyIniMode() { g_ini.legacy = true; }

const char* SetIniOverride(const char* path)
{
    char* copy = nopool_strdup(path);
    nopool_free(g_ini.override);
    g_ini.override = copy;
    // The returned pointer is the stored copy and ends with the next SetIniOverride or
    // ClearIniOverride.
    return copy;
}

const char* GetIniOverride() { return g_ini.override; }

void ClearIniOverride()
{
    nopool_free(g_ini.override);
    g_ini.override = nullptr;
}

// Tries the file named by the environment variable, then the default name in the ZNV_WD directory,
// then the default name as a relative path followed by the library search. The first readable one
// wins.
void FindIniFile()
{
    const char* variable = IniEnvVarName();
    const std::string named = env_path(variable);
    if (!named.empty()) {
        set_current(named.c_str());
        if (readable(GetIniFileName()))
            return;
        // An unreadable file is reported but does not end the search; the places below are still
        // tried.
        ini_report(14, INI_SYSTEM_TEXT, "Failed to open \"%s\" specified by the %s environment variable.\n",
                   GetIniFileName(), variable);
    }
    const std::string wd = env_path("ZNV_WD");
    if (!wd.empty()) {
        const std::string candidate = wd + "/" + DefaultIniFileName();
        if (readable(candidate.c_str())) {
            set_current(candidate.c_str());
            return;
        }
    }
    // Set before the search, so a name is in force even when nothing is found.
    set_current(DefaultIniFileName());
    SearchIniFile();
}

void SearchIniFile()
{
    if (g_ini.override != nullptr)
        return;
    // A readable current file is kept, so calling this again does not move to another file.
    if (g_ini.current != nullptr && readable(g_ini.current))
        return;
    dstr found;
    dstrInit(&found);
    int place = 0;
    if (libdirFindIniFile(DefaultIniFileName(), &found, nullptr, &place) == 1) {
        set_current(dstrValue(&found));
        // Must follow set_current, which has just set the state to 2.
        g_ini.state = place;
    }
    dstrFree(&found);
}

int args_have_help(int argc, char** argv)
{
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return 1;
    return 0;
}

// Returns 1 after a reported error, else 0, also when the option is absent. found is written only
// on success, so the caller has to set it to 0 first.
int TakeIniFileOption(int argc, char** argv, int* found, const char* usage)
{
    int at = -1;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "-tessarinini") == 0) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return 0;
    if (at + 1 >= argc || argv[at + 1] == nullptr) {
        // A short help call is no error: "prog -help -tessarinini" has argc 3 and returns 0
        // without a message.
        if (args_have_help(argc, argv) && argc <= 3)
            return 0;
        if (usage != nullptr)
            msgTranscriptPrintf("%s\n", usage);
        ini_report(156, 0, "Missing argument for the -tessarinini option.\n");
        return 1;
    }
    const char* file = argv[at + 1];
    if (!readable(file)) {
        if (usage != nullptr)
            msgTranscriptPrintf("%s\n", usage);
        ini_report(7, INI_SYSTEM_TEXT, "Failed to open %s file \"%s\" in %s mode.\n", "-tessarinini", file,
                   "read");
        return 1;
    }
    if (found != nullptr)
        *found = 1;
    set_current(file);
    // Exports the name in force, which is the override when one is set, so that child processes
    // start from the same file.
    export_ini_variable(GetIniFileName());
    return 0;
}

void SetIniFileNameExport(const char* path)
{
    export_ini_variable(path);
    // A NULL path clears only the environment value; the chosen file stays.
    if (path != nullptr)
        SetIniFileName(path);
}

// ---------------------------------------------------------------------------------------
// Scanning reader
// ---------------------------------------------------------------------------------------

FILE* OpenIniFile(const char* path, const char* mode)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    if (FILE* f = std::fopen(path, mode))
        return f;
    // Only relative names go on to the library search; a path from the root that fails to open is
    // final.
    if (path[0] == '/' || path[0] == '\\')
        return nullptr;
    dstr found;
    dstrInit(&found);
    int place = 0;
    FILE* f = nullptr;
    if (libdirFindIniFile(path, &found, nullptr, &place) == 1)
        f = std::fopen(dstrValue(&found), mode);
    dstrFree(&found);
    return f;
}

int FindIniSection(const char* section, FILE* copy, FILE* in)
{
    if (in == nullptr)
        return 0;
    const char* wanted = section_alias(section);
    while (read_logical_line(in, &g_logical, &g_raw)) {
        // Written before the test, so the matching header is in the copy too and the caller
        // continues right behind it. Without a match, a NULL section included, the whole file has
        // been copied.
        write_text(copy, g_raw);
        if (classify(g_logical) == LineKind::header && wanted != nullptr &&
            same_name(header_name_first(g_logical), wanted))
            return 1;
    }
    return 0;
}

int NextIniVariable(FILE* copy, FILE* in, char** name, char** value, dstr* raw)
{
    if (in == nullptr)
        return 0;
    // Lets the caller tell an immediate end of file, which leaves raw empty, from a header.
    if (raw != nullptr)
        dstrClear(raw);
    while (read_logical_line(in, &g_logical, &g_raw)) {
        if (raw != nullptr) {
            dstrClear(raw);
            dstrAppendN(raw, g_logical.data(), g_logical.size());
        }
        switch (classify(g_logical)) {
        case LineKind::comment: write_text(copy, g_raw); continue;
        case LineKind::header:
            // With raw given the caller receives the header and has to write it. In both cases it
            // is consumed from in, so a call after a 0 would run on into the next section.
            if (raw == nullptr)
                write_text(copy, g_raw);
            return 0;
        // A variable line is not written to copy; whether it is kept, changed or dropped is up to
        // the caller.
        case LineKind::variable: {
            std::string_view n, v;
            split_variable(g_logical, &n, &v);
            // The two views come from splitting g_logical, which the next read overwrites. The
            // copies also give the caller NUL-terminated text.
            g_name.assign(n);
            g_value.assign(v);
            if (name != nullptr)
                *name = g_name.data();
            if (value != nullptr)
                *value = g_value.data();
            return 1;
        }
        }
    }
    return 0;
}

int ReadIniString(const char* section, const char* variable, const char* dflt, dstr* out, const char* path)
{
    // out starts as the default and is replaced only by a match, so the returned length may be
    // that of the default.
    dstrClear(out);
    if (dflt != nullptr)
        dstrAppend(out, dflt);
    section = section_alias(section);
    // The cache serves only the file in force and a named variable; listing a section's names
    // always scans the file.
    if (IniCacheLoaded() && variable != nullptr && section != nullptr && path_is_in_force(path)) {
        LookupIniCache(section, variable, out);
        return static_cast<int>(dstrLength(out));
    }
    if (section != nullptr) {
        if (path == nullptr || *path == '\0')
            path = GetIniFileName();
        FILE* in = OpenIniFile(path, "r");
        if (in != nullptr) {
            if (FindIniSection(section, nullptr, in)) {
                char* name = nullptr;
                char* value = nullptr;
                while (NextIniVariable(nullptr, in, &name, &value, nullptr)) {
                    if (variable == nullptr) {
                        // Adds the closing NUL to the text as a separator: names "a" and "bc" add
                        // 5 bytes. The list goes behind the default if one was given.
                        dstrAppendN(out, name, std::strlen(name) + 1);
                    } else if (same_name(name, variable)) {
                        dstrClear(out);
                        dstrAppend(out, value);
                        // The first occurrence wins, as it does in LookupIniCache.
                        break;
                    }
                }
            }
            std::fclose(in);
        }
    }
    return static_cast<int>(dstrLength(out));
}

int ReadIniInt(const char* section, const char* variable, int dflt)
{
    dstr text;
    dstrInit(&text);
    // Stands when the variable is missing or empty.
    int result = dflt;
    if (ReadIniString(section, variable, "", &text, nullptr) > 0) {
        // Comes before parsing so that a number may be given through the environment: "$N" with N
        // set to 8 reads as 8.
        ini_expand_references(&text);
        parse_int(dstrValue(&text), &result);
    }
    dstrFree(&text);
    return result;
}

int IniHasValue(const char* section, const char* variable)
{
    dstr text;
    dstrInit(&text);
    // The empty default keeps a missing variable at length 0; a variable with an empty value also
    // counts as having none.
    const int length = ReadIniString(section, variable, "", &text, nullptr);
    dstrFree(&text);
    return length > 0 ? 1 : 0;
}

int IniHasSection(const char* section, const char* path)
{
    if (path == nullptr || *path == '\0')
        path = GetIniFileName();
    FILE* in = OpenIniFile(path, "r");
    if (in == nullptr)
        return 0;
    const int found = FindIniSection(section, nullptr, in);
    std::fclose(in);
    return found;
}

// ---------------------------------------------------------------------------------------
// Tool sections
// ---------------------------------------------------------------------------------------

int ReadOstrelIniInt(const char* variable, int dflt) { return ReadIniInt("ostrel", variable, dflt); }

int OstrelIniHasValue(const char* variable) { return IniHasValue("ostrel", variable); }

void ReadOstrelIniBuf(const char* variable, const char* dflt, char* buffer, int size)
{
    // A size of at least 1 leaves room for the NUL and keeps size - 1 below from wrapping round.
    if (buffer == nullptr || size <= 0)
        return;
    dstr text;
    dstrInit(&text);
    ReadIniString("ostrel", variable, dflt, &text, nullptr);
    ini_expand_references(&text);
    // Cuts the text to fit: with size 8 and a text of 10 characters, 7 are copied and the NUL goes
    // to index 7.
    const size_t keep = std::min<size_t>(dstrLength(&text), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, dstrValue(&text), keep);
    buffer[keep] = '\0';
    dstrFree(&text);
}

namespace {

size_t count_substring(std::string_view text, std::string_view what)
{
    size_t count = 0;
    // Moves on by one character, so overlapping matches would count separately.
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The format goes to printf with a text and an integer: exactly one "%s" before exactly
// one "%d", and no other conversion that would read arguments that are not there.
bool generate_format_valid(std::string_view v)
{
    for (char c : v)
        if ((char_class[static_cast<unsigned char>(c)] & CC_UPPER) != 0 || c == '\\')
            return false;
    if (count_substring(v, "%s") != 1 || count_substring(v, "%d") != 1)
        return false;
    // Both are found for certain, because each was counted exactly once above.
    const size_t s = v.find("%s");
    const size_t d = v.find("%d");
    if (s > d)
        return false;
    // Refuses any other percent sign, "%%" included, so "%s_%d" passes and "%s%%%d" does not.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == '%' && i != s && i != d)
            return false;
    return true;
}

}  // namespace

const char* GetGenerateFormat()
{
    static const char kDefault[] = "%s__%d";
    if (g_generate_format_known)
        return g_generate_format != nullptr ? g_generate_format : kDefault;
    // Set before reading, so an invalid value is reported once and later calls get the default
    // silently. Later changes to the ini file have no effect on the answer.
    g_generate_format_known = true;
    dstr text;
    dstrInit(&text);
    if (ReadIniString("ostrel", "GenerateFormat", "", &text, nullptr) > 0) {
        // The value is checked as written; references to the environment are not expanded, so a
        // dollar sign stays plain text.
        if (generate_format_valid(dstrValue(&text))) {
            g_generate_format = nopool_strdup(dstrValue(&text));
        } else {
            ini_report(8487, 0, "GenerateFormat variable of tessarin.ini has invalid value.\n");
        }
    }
    dstrFree(&text);
    return g_generate_format != nullptr ? g_generate_format : kDefault;
}

void ReportUserLibraryMappings(const char* section, const char* path)
{
    section = section_alias(section);
    if (section == nullptr)
        return;
    if (IniCacheLoaded() && path_is_in_force(path)) {
        PrintIniCacheSection(section);
        return;
    }
    if (path == nullptr || *path == '\0')
        path = GetIniFileName();
    FILE* in = OpenIniFile(path, "r");
    if (in == nullptr)
        return;
    if (FindIniSection(section, nullptr, in)) {
        char* name = nullptr;
        char* value = nullptr;
        while (NextIniVariable(nullptr, in, &name, &value, nullptr)) {
            if (!is_builtin_library_name(name))
                ini_report(10013, 0, "Library '%s' is mapped to '%s' through tessarin.ini.\n", name, value);
        }
    }
    std::fclose(in);
}

// ---------------------------------------------------------------------------------------
// Seams and test support
// ---------------------------------------------------------------------------------------

ini_expand_fn ini_set_expand_hook(ini_expand_fn fn)
{
    // Returns the hook that was in use so that a caller can put it back later.
    ini_expand_fn previous = g_expand;
    g_expand = fn != nullptr ? fn : expand_from_environment;
    return previous;
}

void ini_expand_references(dstr* text) { g_expand(text); }

void ini_file_reset_for_tests()
{
    // The owned texts are freed before the record is overwritten, which would lose their pointers.
    nopool_free(g_ini.current);
    nopool_free(g_ini.override);
    // Also ends the legacy mode, which has no other way back.
    g_ini = IniFileState{};
    ClearIniCache();
    nopool_free(g_generate_format);
    g_generate_format = nullptr;
    g_generate_format_known = false;
    reset_line_tracking();
    ini_search_reset_for_tests();
}

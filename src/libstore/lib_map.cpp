// Library mapping: the ini lookup with its "others" chain, resolution, implicit mapping
// and the two caches.
#include "libstore/lib_map.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/ini_file.h"
#include "base/install_root.h"
#include "base/locmap.h"
#include "base/nopool.h"
#include "base/pool.h"
#include "base/ini_search.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/env.h"
#include "platform/file_ops.h"

namespace {

// At most this many "others" references are followed in one lookup (51 files).
constexpr int kMaxOthersSteps = 50;

// Folds A to Z without consulting the locale, so the order of the logical-name cache cannot change
// when a program sets another locale.
int lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Orders names with ASCII case folded, so that "Work" and "WORK" reach the same map entry. The key
// keeps the spelling of whichever came first.
struct LogicalLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            int x = lowerAscii(static_cast<unsigned char>(a[i]));
            int y = lowerAscii(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y;
        }
        // When one name is a prefix of the other, the shorter sorts first. Without this "lib" and
        // "lib2" would count as equal and share one entry.
        return a.size() < b.size();
    }
};

// Directories compare with '\' read as '/'; case counts, as it does on Linux file systems.
std::string pathKey(const char* path)
{
    std::string key = path ? path : "";
    for (char& c : key)
        if (c == '\\')
            c = '/';
    return key;
}

bool samePath(const char* a, const char* b) { return pathKey(a) == pathKey(b); }

// The process-wide state behind every lookup. The records vector owns the mappings, while both
// maps and the canonical links hold raw pointers to them. Each record is allocated on its own, so
// those pointers stay valid when the vector grows.
struct MapState {
    bool created = false;
    std::vector<std::unique_ptr<LibMapping>> records;
    std::map<std::string, LibMapping*, LogicalLess> logical;
    std::map<std::string, LibMapping*> physical;
    // Below zero means that the environment has not been asked yet; afterwards it holds 0 or 1.
    int implicit = -1;
    bool lookupReady = false;
    dstr lookup;
    bool othersReady = false;
    dstr others;
    // The records' texts and the two buffers are plain allocations that nothing else owns:
    // given back at exit, so that a leak check reports only what a program really lost.
    ~MapState()
    {
        // The two texts of a record come from different allocators, and each must go back to its
        // own: logical was made by nopool_strdup, physical belongs to the common allocator.
        for (auto& r : records) {
            nopool_free(r->logical);
            common_free(r->physical);
        }
        if (lookupReady)
            dstrFree(&lookup);
        if (othersReady)
            dstrFree(&others);
    }
};

MapState& ms()
{
    static MapState s;
    return s;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

char* commonCopy(const char* text) { return common_strdup(text ? text : ""); }

LibMapping* findLogical(const char* name)
{
    MapState& s = ms();
    if (!s.created || !name)
        return nullptr;
    auto it = s.logical.find(name);
    return it == s.logical.end() ? nullptr : it->second;
}

LibMapping* findPhysical(const char* path)
{
    MapState& s = ms();
    if (!s.created || !path)
        return nullptr;
    auto it = s.physical.find(pathKey(path));
    return it == s.physical.end() ? nullptr : it->second;
}

// Empties out before appending, so text must not point into out's own buffer. Callers read the raw
// ini value into a separate dstr for this reason.
void expandInto(dstr* out, const char* text)
{
    dstrClear(out);
    dstrAppend(out, text ? text : "");
    locmap_expand_dstr(out);
}

// A file that cannot be read under the name as given still counts as readable when the ini search
// finds it. The place found is dropped, since callers go on using the original name.
bool readableIni(const char* file)
{
    if (plat_access(file, 4) == 0)
        return true;
    dstr found;
    dstrInit(&found);
    int place = 0;
    int ok = libdirFindIniFile(file, &found, nullptr, &place);
    dstrFree(&found);
    return ok != 0;
}

// The "others" value of the current file, expanded into the others buffer; its next file
// or NULL (with message 16 or 17 unless quiet) when the chain ends.
const char* nextOthers(const char* current, int steps, int quiet, dstr* buffer)
{
    // The result points into buffer, which the next call overwrites. The caller must therefore
    // copy it into its own current name first, and current must not lie in buffer either, as it is
    // compared after the new value has been expanded there.
    dstr raw;
    dstrInit(&raw);
    ReadIniString("library", "others", "", &raw, current);
    expandInto(buffer, dstrValue(&raw));
    dstrFree(&raw);
    const char* next = dstrValue(buffer);
    if (!*next)
        return nullptr;
    // Catches a file that names itself. A longer cycle, such as A to B to A, is not seen here and
    // ends at the step limit below.
    if (std::strcmp(next, current) == 0) {
        if (!quiet)
            msgReport16(noOrigin(), 0, current);
        return nullptr;
    }
    // steps is the number of the current file, starting at 1. The reference in file 50 is still
    // followed, since 50 > 50 is false; the one in file 51 is refused, so 51 files are read at
    // most.
    if (steps > kMaxOthersSteps) {
        if (!quiet)
            msgReport17(noOrigin(), 0, current, next);
        return nullptr;
    }
    return next;
}

// The mapping to record for a path given under implicit mapping; sets *done with the
// path to return when an equal mapping exists already.
std::string implicitName(const char* given, const char* full, const char** done)
{
    *done = nullptr;
    // The base name follows the last '/', or the last '\' when there is no '/'. So "/libs/cells"
    // gives "cells", while "libs/" has an empty base name and "D:cells" has none, and both of
    // these keep the name as given.
    const char* slash = std::strrchr(given, '/');
    const char* base = slash ? slash + 1 : std::strrchr(given, '\\');
    if (!slash && base)
        ++base;
    if (!base || !*base)
        return given;  // a drive prefix and a name: no base name, the name as given
    bool taken = false;
    // A base name already mapped to this very directory needs no new record. One mapped elsewhere
    // must not be replaced, so the new mapping falls back to the full text as given.
    if (LibMapping* m = findLogical(base)) {
        if (samePath(m->physical, full)) {
            *done = m->physical;
            return "";
        }
        taken = true;
    }
    // The base name may also be recorded as a directory text. Resolution tries logical names
    // before directories, so using it as a logical name would redirect later lookups of that text.
    if (LibMapping* m = findPhysical(base)) {
        if (samePath(m->physical, full)) {
            *done = m->physical;
            return "";
        }
        return given;
    }
    return taken ? given : base;
}

// The candidate directory of a name: itself when written as a path, else its ini
// mapping or itself.
std::string candidateOf(const char* name, int quiet)
{
    // A name written as a path bypasses the ini file. The mapped text lies in the shared lookup
    // buffer, and returning a std::string copies it before another lookup can overwrite it.
    if (libdirIsPath(name))
        return name;
    const char* ini = GetIniFileName();
    const char* mapped = ini ? libdirReadIniMapping(name, ini, quiet) : nullptr;
    return mapped ? mapped : name;
}

// Expands a name that begins with '$'; false after message 21.
bool expandName(const char* name, std::string* out)
{
    // Expansion is triggered by a leading '$' alone; "lib$X" passes through unchanged. An
    // expansion to nothing is reported even for quiet callers, because no quiet flag reaches this
    // point.
    if (name[0] != '$') {
        *out = name;
        return true;
    }
    dstr text;
    dstrInit(&text);
    expandInto(&text, name);
    *out = dstrValue(&text);
    dstrFree(&text);
    if (out->empty()) {
        msgReport21(noOrigin(), 0, name);
        return false;
    }
    return true;
}

// Moves the path from the nopool allocator to the common one, because the mapping records release
// their directory text with common_free.
char* fullPathCopy(const char* candidate, int flags)
{
    char* full = library_full_path(candidate, flags);
    if (!full)
        return nullptr;
    char* copy = commonCopy(full);
    nopool_free(full);
    return copy;
}

}  // namespace

// --- small tests ------------------------------------------------------------------------

int libdirIsPath(const char* name)
{
    if (!name)
        return 0;
    if (std::strchr(name, '/') || std::strchr(name, '\\'))
        return 1;
    // name[1] is read only after name[0] proved to be a letter, so an empty name is never read
    // past its terminator. "C:lib" counts as a path, "ab:c" does not.
    unsigned char c = static_cast<unsigned char>(name[0]);
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':' ? 1 : 0;
}

void libdirForwardSlashes(char* path)
{
    for (; path && *path; ++path)
        if (*path == '\\')
            *path = '/';
}

int libdirImplicitMappingEnabled()
{
    // The answer is kept after the first query, so later changes to the environment have no effect
    // until libdirMappingResetForTests. Any value other than exactly "1" means off.
    MapState& s = ms();
    if (s.implicit < 0) {
        const char* v = plat_env_get("QZT_IMPLICIT_LIBRARY_MAPPING");
        s.implicit = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    return s.implicit;
}

void libdirCheckOldStyleMapping(const char* value)
{
    // Must see the value before expansion, while the "$KESTROW/" prefix of nine characters is
    // still there. "$KESTROW/ieee" gives the warning; "$KESTROW/../ieee" does not, and neither
    // does a rest of two characters or fewer.
    if (!value || std::strncmp(value, "$KESTROW/", 9) != 0)
        return;
    const char* rest = value + 9;
    if (std::strlen(rest) > 2 && std::strncmp(rest, "..", 2) != 0)
        msgPrintf(MSG_F_WARNING,
                  "Found old-style library mapping '$KESTROW'. It should be '$KESTROW/..'. "
                  "Please edit the tessarin.ini file to fix this problem.\n");
}

// --- caches -----------------------------------------------------------------------------

void libdirInitMappings() { ms().created = true; }

// Every directory text and LibMapping pointer handed out earlier becomes invalid here. The shared
// ini lookup buffer and the implicit-mapping switch are kept.
void libdirFreeMappings()
{
    MapState& s = ms();
    for (auto& r : s.records) {
        nopool_free(r->logical);
        common_free(r->physical);
    }
    s.records.clear();
    s.logical.clear();
    s.physical.clear();
    s.created = false;
}

int libdirMappingCount() { return static_cast<int>(ms().records.size()); }

const LibMapping* libdirFindMapping(const char* logical) { return findLogical(logical); }

// Takes over path on every route: it is stored in a record or, when keep refuses the change,
// freed. It must be a separate allocation and not the physical text of the existing record, which
// is freed before path is stored.
LibMapping* libdirStoreMapping(const char* logical, char* path, int, int keep)
{
    MapState& s = ms();
    libdirInitMappings();
    if (LibMapping* m = findLogical(logical)) {
        if (keep && !samePath(path, m->physical)) {
            common_free(path);
            return nullptr;
        }
        common_free(m->physical);
        m->physical = path;
        return m;
    }
    auto record = std::make_unique<LibMapping>();
    LibMapping* m = record.get();
    m->logical = nopool_strdup(logical ? logical : "");
    m->physical = path;
    s.records.push_back(std::move(record));
    s.logical[m->logical] = m;
    std::string key = pathKey(path);
    // The directory index keeps the first name recorded for a directory. If "lib1" and then "work"
    // map to the same place, the index still leads to "lib1", but the canonical link of both
    // records is "work". The comparison with "work" heeds case, unlike the logical lookup.
    auto it = s.physical.find(key);
    if (it == s.physical.end()) {
        s.physical[key] = m;
        m->canonical = m;
    } else if (std::strcmp(m->logical, "work") == 0) {
        m->canonical = m;
        it->second->canonical = m;
    } else {
        m->canonical = it->second;
    }
    return m;
}

LibMapping* libdirSetMapping(const char* logical, char* path, int unused)
{
    return libdirStoreMapping(logical, path, unused, 0);
}

LibMapping* libdirSetMapping2(const char* logical, char* path)
{
    return libdirStoreMapping(logical, path, 0, 0);
}

LibMapping* libdirSetMappingKeep(const char* logical, char* path, int unused)
{
    return libdirStoreMapping(logical, path, unused, 1);
}

const char* libdirMappedName(const char* path, int canonical)
{
    // Starts from the directory's indexed record and follows its canonical link if asked. An
    // unmapped path comes back as the caller's own pointer, so the result then lives no longer
    // than the argument.
    LibMapping* m = findPhysical(path);
    if (!m)
        return path;
    return canonical ? m->canonical->logical : m->logical;
}

const char* libdirLogicalName(const char* path) { return libdirMappedName(path, 0); }

const char* libdirCanonicalName(const char* path) { return libdirMappedName(path, 1); }

// --- the ini file -----------------------------------------------------------------------

const char* libdirReadIniMapping(const char* name, const char* iniFile, int quiet)
{
    if (!name || std::strcmp(name, "AutoLibMapping") == 0 || !iniFile)
        return nullptr;
    MapState& s = ms();
    if (!s.lookupReady) {
        dstrInit(&s.lookup);
        s.lookupReady = true;
    }
    // The file names of the chain live in this lookup's own buffers: the shared buffer
    // receives each value in turn.
    std::string current = iniFile;
    dstr next;
    dstrInit(&next);
    const char* result = nullptr;
    for (int steps = 1;; ++steps) {
        if (!readableIni(current.c_str())) {
            if (!quiet)
                msgReport7(noOrigin(), MSG_F_ERRNO, "ini", current.c_str(), "read");
            break;
        }
        dstr raw;
        dstrInit(&raw);
        ReadIniString("library", name, "", &raw, current.c_str());
        // sv_std gets a default when the file has no entry for it. The default is put in before
        // expansion and so is treated like a written entry.
        if (dstrLength(&raw) == 0 && std::strcmp(name, "sv_std") == 0)
            dstrAppend(&raw, "$KESTROW/../sv_std");
        libdirCheckOldStyleMapping(dstrValue(&raw));
        expandInto(&s.lookup, dstrValue(&raw));
        dstrFree(&raw);
        const char* value = dstrValue(&s.lookup);
        // The first file with a non-empty value ends the search, even if the value is the name
        // itself and the result stays NULL. For the name "cells", the value "old" becomes "./old",
        // which libdirIsPath then recognises as a path.
        if (*value) {
            if (libdirIsPath(value))
                result = value;
            else if (std::strcmp(value, name) != 0)
                result = dstrPrependPrintf(&s.lookup, "./");
            break;
        }
        const char* following = nextOthers(current.c_str(), steps, quiet, &next);
        if (!following)
            break;
        // Copies the name out of next, because the following round expands its own "others" value
        // into that buffer.
        current = following;
    }
    dstrFree(&next);
    return result;
}

const char* libdirGetIniMapping(const char* name, const char* iniFile, int quiet)
{
    return libdirReadIniMapping(name, iniFile, quiet);
}

// Walks the chain with the same steps as the lookup and so stops under the same conditions. Files
// are not remembered: two files that refer to each other are reported in turn until the step
// limit.
void libdirListIniMappings(const char* iniFile, int quiet)
{
    if (!iniFile)
        return;
    std::string current = iniFile;
    dstr next;
    dstrInit(&next);
    for (int steps = 1;; ++steps) {
        if (!readableIni(current.c_str())) {
            if (!quiet)
                msgReport7(noOrigin(), MSG_F_ERRNO, "ini", current.c_str(), "read");
            break;
        }
        ReportUserLibraryMappings("library", current.c_str());
        const char* following = nextOthers(current.c_str(), steps, quiet, &next);
        if (!following)
            break;
        current = following;
    }
    dstrFree(&next);
}

void libdirReportIniMappings() { libdirListIniMappings(GetIniFileName(), 1); }

// --- resolution -------------------------------------------------------------------------

const char* libdirResolveLibrary(const char* name, int, int keepFullPath, int quiet)
{
    if (!name)
        return nullptr;
    // A cache hit returns the stored text whatever keepFullPath says. Whichever call resolves a
    // name first therefore decides whether later callers get the absolute path or the text as
    // written.
    if (LibMapping* m = findLogical(name))
        return m->physical;
    if (LibMapping* m = findPhysical(name))
        return m->physical;
    std::string expanded;
    if (!expandName(name, &expanded))
        return nullptr;
    std::string candidate = candidateOf(expanded.c_str(), quiet);
    // The path call is kept quiet and the failure is reported here, where the caller's quiet flag
    // is known. Nothing is cached on failure, so the next call tries again.
    char* full = fullPathCopy(candidate.c_str(), kLibPathQuiet);
    if (!full) {
        if (!quiet)
            msgReport19(noOrigin(), MSG_F_ERRNO, candidate.c_str(), candidate.c_str());
        return nullptr;
    }
    // The record is filed under the name before '$' expansion, so that a repeated call with the
    // same text hits the cache.
    std::string logical = name;
    if (libdirIsPath(name) && libdirImplicitMappingEnabled()) {
        const char* done = nullptr;
        logical = implicitName(name, full, &done);
        if (done) {
            common_free(full);
            return done;
        }
    }
    // The absolute path was needed for the comparisons of implicit mapping even when the text as
    // written is what gets recorded. The result can be dereferenced below because storing with
    // keep clear never returns NULL.
    char* path = full;
    if (!keepFullPath) {
        path = commonCopy(candidate.c_str());
        common_free(full);
    }
    return libdirStoreMapping(logical.c_str(), path, 0, 0)->physical;
}

const char* libdirFindLibrary(const char* name, int quiet) { return libdirResolveLibrary(name, 0, 1, quiet); }

const char* libdirResolveLibrary3(const char* name, int unused, int quiet)
{
    return libdirResolveLibrary(name, unused, 1, quiet);
}

const char* libdirFindLibraryAsWritten(const char* name) { return libdirResolveLibrary(name, 0, 0, 0); }

// Makes the path absolute again, since the cached directory may have been recorded as written by
// an earlier call.
char* libdirLibraryFullPath(const char* name)
{
    const char* path = libdirResolveLibrary(name, 0, 1, 0);
    return path ? fullPathCopy(path, 0) : nullptr;
}

char* libdirLibraryFullPathQuiet(const char* name)
{
    const char* path = libdirResolveLibrary(name, 0, 1, 1);
    return path ? fullPathCopy(path, kLibPathQuiet) : nullptr;
}

// Expands '$' itself instead of using expandName, which would report message 21. The ini lookup
// still writes to the shared buffer, so a text returned earlier by libdirReadIniMapping does not
// survive this call.
char* libdirResolveUncached(const char* name)
{
    if (!name)
        return nullptr;
    std::string expanded = name;
    if (name[0] == '$') {
        dstr text;
        dstrInit(&text);
        expandInto(&text, name);
        expanded = dstrValue(&text);
        dstrFree(&text);
        if (expanded.empty())
            return nullptr;
    }
    std::string candidate = candidateOf(expanded.c_str(), 1);
    return fullPathCopy(candidate.c_str(), kLibPathQuiet);
}

void libdirMappingResetForTests()
{
    libdirFreeMappings();
    ms().implicit = -1;
}

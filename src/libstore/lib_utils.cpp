// Library-level utilities: type report, settings, compaction, copy, per-file calls and
// listings.
#include "libstore/lib_utils.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/flat_compact.h"
#include "libstore/flat_file.h"
#include "libstore/flat_db.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_access.h"
#include "libstore/lib_ops.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"
#include "libstore/libinfo_registry.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

namespace {

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// A path that cannot be examined counts as no directory, so callers treat a missing path and an
// ordinary file alike.
bool isDir(const std::string& path)
{
    PlatFileInfo info;
    return plat_stat(path.c_str(), &info) == 0 && info.is_dir;
}

// Entries of a directory, sorted; directories flagged.
std::vector<std::pair<std::string, bool>> entries(const std::string& dir)
{
    // The whole directory is read and sorted before anything is returned, so callers may recurse
    // or create files while they walk the list, and the order does not depend on the file system.
    std::vector<std::pair<std::string, bool>> out;
    dir_for_each(
        dir.c_str(),
        [](const char*, const char* name, int isDirectory, void* user) -> int {
            // The callback captures nothing, which lets it convert to a plain function pointer;
            // the vector reaches it through the user argument instead.
            static_cast<std::vector<std::pair<std::string, bool>>*>(user)->emplace_back(name,
                                                                                        isDirectory != 0);
            return 0;
        },
        &out);
    std::sort(out.begin(), out.end());
    return out;
}

// Subdirectories of a flat library that hold their own main database.
std::vector<std::string> nestedFlat(const std::string& library)
{
    std::vector<std::string> out;
    // Only direct subdirectories are tested, and the results are full paths in name order.
    for (const auto& [name, directory] : entries(library))
        if (directory && flat_db_exists(library.c_str(), name.c_str()))
            out.push_back(library + "/" + name);
    return out;
}

// The listing rule: a glob match of the whole path, or a pattern that is a directory
// prefix of it.
bool listed(const char* pattern, const std::string& path)
{
    // No pattern lists everything.
    if (!pattern)
        return true;
    if (glob_match(pattern, path.c_str()) == 0)
        return true;
    // For example "work/top" covers "work/top/a" but not "work/top2/a", because the prefix must
    // end at a slash, either its own or the next character of the path.
    size_t n = std::strlen(pattern);
    if (n == 0 || path.compare(0, n, pattern) != 0)
        return false;
    // The compare above succeeded, so path has at least n characters and path[n] is at worst the
    // terminator, which std::string allows to be read.
    return pattern[n - 1] == '/' || path[n] == '/';
}

int libraryType(const char* path) { return path ? qztlibPathLibraryType(path) : 0; }

// A class "[...]" at p (after the '['): matches c? *end set past the ']'. False with
// *end NULL when the class is not closed.
bool matchClass(const char* p, unsigned char c, const char** end)
{
    // The character is passed as unsigned char and the bounds are cast too, so bytes above 127
    // keep their order in ranges where plain char is signed.
    bool negate = false;
    if (*p == '!' || *p == '^') {
        negate = true;
        ++p;
    }
    bool hit = false;
    bool first = true;
    // A ']' in first place is a member and does not close the class: "[]a]" matches ']' or 'a'.
    // The loop runs on after a hit because the closing bracket still has to be found.
    while (*p && (first || *p != ']')) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(*p);
        if (*p == '\\' && p[1]) {
            ++p;
            lo = static_cast<unsigned char>(*p);
        }
        ++p;
        unsigned char hi = lo;
        // A '-' forms a range only when something other than the closing bracket follows. "[a-c]"
        // gives lo 'a' and hi 'c', so 'b' hits; in "[a-]" the '-' is an ordinary member.
        if (*p == '-' && p[1] && p[1] != ']') {
            ++p;
            if (*p == '\\' && p[1])
                ++p;
            hi = static_cast<unsigned char>(*p);
            ++p;
        }
        if (lo <= c && c <= hi)
            hit = true;
    }
    if (*p != ']') {
        *end = nullptr;
        return false;
    }
    *end = p + 1;
    // A negated class turns the result round: with "[!a]" the character 'b' has no hit and
    // therefore matches.
    return hit != negate;
}

// Matches all of p against all of t. Single characters are consumed in the loop; only '*'
// recurses. A slash is not special, so "*.v" matches "a/b.v".
bool globAt(const char* p, const char* t)
{
    while (*p) {
        switch (*p) {
        case '*': {
            while (*p == '*')
                ++p;
            // A star at the end of the pattern accepts whatever is left, even nothing.
            if (!*p)
                return true;
            // The rest of the pattern is tried at every remaining position, the empty end
            // included. For "a*c" on "abc" the rest "c" fails at "bc" and then matches at "c".
            for (const char* s = t;; ++s) {
                if (globAt(p, s))
                    return true;
                if (!*s)
                    return false;
            }
        }
        case '?':
            if (!*t)
                return false;
            ++p;
            ++t;
            break;
        case '[': {
            const char* end = nullptr;
            // This test must come before the class is matched: a negated class would accept the
            // terminator, and the step below would then move past the end of the text.
            if (!*t)
                return false;
            bool hit = matchClass(p + 1, static_cast<unsigned char>(*t), &end);
            if (!end) {
                // Not a class: '[' stands for itself.
                if (*t != '[')
                    return false;
                ++p;
                ++t;
                break;
            }
            if (!hit)
                return false;
            p = end;
            ++t;
            break;
        }
        case '\\':
            // A backslash makes the next character literal, so "\*" matches only a star. At the
            // end of the pattern it stands for itself.
            if (p[1])
                ++p;
            [[fallthrough]];
        default:
            // *p is not zero here, so the end of the text always counts as a difference and t
            // never moves beyond it.
            if (*p != *t)
                return false;
            ++p;
            ++t;
            break;
        }
    }
    return *t == '\0';
}

// Prints the matching rows of one flat database. dbPath selects the database, while namePath is
// the prefix of the printed paths; they differ for nested libraries.
void flatListOf(const std::string& dbPath, const std::string& namePath, const char* pattern,
                LibFileHandle* out)
{
    dbinfo* m = dbinfo_open(dbPath.c_str(), namePath.c_str(), 1);
    // The handle may come back closed, and it must be reopened before its db member is used.
    if (!m || (m->closed && !dbinfo_reopen(m)))
        return;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m->db, "SELECT duname,name,size,time,flags,auxid,fileid FROM mainfiles;", -1, &s,
                           nullptr) != SQLITE_OK)
        return;
    struct Row {
        std::string path;
        int64_t size, time;
        int flags, auxid, fileid;
    };
    std::vector<Row> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto text = [&](int i) {
            const unsigned char* t = sqlite3_column_text(s, i);
            // A NULL column becomes an empty string, since std::string must not be built from a
            // null pointer.
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        std::string path = namePath + "/" + text(0) + "/" + text(1);
        if (listed(pattern, path))
            rows.push_back({path, sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                            sqlite3_column_int(s, 4), sqlite3_column_int(s, 5), sqlite3_column_int(s, 6)});
    }
    sqlite3_finalize(s);
    // The query asks for no order, so the rows are sorted by their full path here.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
    for (Row& r : rows) {
        // An exempt row does not print its recorded size and time. If the ordinary file has no
        // path or cannot be examined, both stay 0, and the line shows size 0 and the epoch in
        // local time.
        if (r.flags & QZTLIB_EXEMPT) {
            // The size and time of its ordinary file.
            r.size = 0;
            r.time = 0;
            auxdbinfo* a = auxdbinfo_get(m, r.auxid, m->generation, 1);
            char* p = a ? exempt_path_of(a, r.fileid) : nullptr;
            PlatFileInfo sb;
            if (p && plat_stat(p, &sb) == 0) {
                r.size = sb.size;
                r.time = sb.mtime;
            }
            nopool_free(p);
        }
        struct tm tm {};
        time_t t = static_cast<time_t>(r.time);
        localtime_r(&t, &tm);
        // The stamp needs 16 characters and a terminator, so 32 bytes are enough.
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
        qztlibFPrintf(out, "%llu %s %s\n", static_cast<unsigned long long>(r.size), stamp, r.path.c_str());
    }
}

// Ordinary files below a flat library directory ("_data" and "*_lib*" left out; nested
// flat libraries are listed from their databases).
void walkFlatDirectory(const std::string& dir, const char* pattern, LibFileHandle* out, bool top)
{
    for (const auto& [name, directory] : entries(dir)) {
        std::string full = dir + "/" + name;
        if (directory) {
            // Only the "_data" directly below the library is left out; a directory of that name
            // further down is walked.
            if (top && name == "_data")
                continue;
            if (flat_db_exists(dir.c_str(), name.c_str()))
                continue;
            walkFlatDirectory(full, pattern, out, false);
        } else if (name.find("_lib") == std::string::npos && listed(pattern, full)) {
            listFileLine(out, full.c_str());
        }
    }
}

// Copies one file into the new library: 0, or the copy's code.
int copyOne(const std::string& from, int fromType, const std::string& to, int toType)
{
    // The slot must start as null, because the copy fills it only while it is empty. The text is
    // dropped here and just the code goes back to the caller.
    char* message = nullptr;
    int r = qztlibCopyFilePath2(to.c_str(), toType, 0, from.c_str(), fromType, &message, "copy");
    nopool_free(message);
    return r;
}

bool makeUnitDir(const std::string& dir)
{
    // An existing directory is a success, so callers can ask again for each file of the same unit.
    if (isDir(dir))
        return true;
    if (plat_mkdir(dir.c_str(), 0777) == 0)
        return true;
    msgReport35(noOrigin(), 0, dir.c_str());
    return false;
}

// Copies depth first and stops at the first failure with -1; what was copied before that stays in
// place.
int copyDirectoryTree(const std::string& from, const std::string& to, int newType, bool top)
{
    for (const auto& [name, directory] : entries(from)) {
        // These two names are skipped only at the top level; entries with the same names in
        // subdirectories are copied.
        if (top && (name == "_info" || name == "_quillet"))
            continue;
        std::string source = from + "/" + name;
        std::string target = to + "/" + name;
        if (directory) {
            // Directories are made only for a directory library. For another type the target path
            // is simply handed to the copy, so an empty source directory leaves nothing behind.
            if (newType == QZTLIB_TYPE_DIRECTORY && !makeUnitDir(target))
                return -1;
            if (copyDirectoryTree(source, target, newType, false) != 0)
                return -1;
        } else if (copyOne(source, QZTLIB_TYPE_DIRECTORY, target, newType) != 0) {
            return -1;
        }
    }
    return 0;
}

// Rows (duname, name) of a flat database.
std::vector<std::pair<std::string, std::string>> flatRows(const std::string& dbPath,
                                                          const std::string& infoPath)
{
    // The list is complete before it is returned, so callers can copy or compact without this
    // query still running. A database that cannot be opened gives the same empty list as one
    // without rows.
    std::vector<std::pair<std::string, std::string>> rows;
    dbinfo* m = dbinfo_open(dbPath.c_str(), infoPath.c_str(), 1);
    if (!m || (m->closed && !dbinfo_reopen(m)))
        return rows;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m->db, "SELECT duname,name FROM mainfiles;", -1, &s, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* d = sqlite3_column_text(s, 0);
        const unsigned char* n = sqlite3_column_text(s, 1);
        rows.emplace_back(d ? reinterpret_cast<const char*>(d) : "",
                          n ? reinterpret_cast<const char*>(n) : "");
    }
    sqlite3_finalize(s);
    return rows;
}

}  // namespace

// Returns 0 for a match and 1 otherwise, like fnmatch; a null argument never matches.
int glob_match(const char* pattern, const char* text)
{
    if (!pattern || !text)
        return 1;
    return globAt(pattern, text) ? 0 : 1;
}

void listFileLine(LibFileHandle* out, const char* path)
{
    PlatFileInfo sb;
    // A file that cannot be examined gets no line at all.
    if (!path || plat_stat(path, &sb) != 0)
        return;
    struct tm tm {};
    time_t t = static_cast<time_t>(sb.mtime);
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
    qztlibFPrintf(out, "%llu %s %s\n", static_cast<unsigned long long>(sb.size), stamp, path);
}

// Lists one database under its own path; the second argument is not used.
void flatLibraryList(const char* path, const char*, const char* pattern, LibFileHandle* out)
{
    if (path)
        flatListOf(path, path, pattern, out);
}

void flatDirectoryList(const char* library, const char* pattern, LibFileHandle* out)
{
    if (!library)
        return;
    std::string lib = library;
    // Trailing slashes go first, so "lib//" becomes "lib" and the joined paths hold no double
    // slash. The size test keeps "/" itself.
    while (lib.size() > 1 && lib.back() == '/')
        lib.pop_back();
    // Ordinary files come first, then the library's own rows, then those of each nested library.
    // Each part is sorted by itself, not the output as a whole.
    walkFlatDirectory(lib, pattern, out, true);
    flatListOf(lib, lib, pattern, out);
    // A nested library's rows name their unit as the directory below the library.
    for (const std::string& nested : nestedFlat(lib))
        flatListOf(nested, lib, pattern, out);
}

void flatLibrarySettings(const char* path, const char* infoPath, LibFileHandle* out, const char* prefix)
{
    dbinfo* m = path ? dbinfo_open(path, infoPath ? infoPath : path, 1) : nullptr;
    if (!m || (m->closed && !dbinfo_reopen(m)))
        return;
    const char* p = prefix ? prefix : "";
    qztlibFPrintf(out, "Settings for flat database: %s\n", path);
    int major = 0, minor = 0;
    // The version line appears only when both numbers could be read.
    if (meta_select_int_int(m, nullptr, "version", &major, &minor) == 0)
        qztlibFPrintf(out, "%sversion: %d.%d\n", p, major, minor);
    struct Key {
        const char* key;
        const char* text;
    };
    const Key keys[] = {{"generation", "generation"},
                        {"pagesize", "page size"},
                        {"percent_page_deletes", "compact page delete percentage"},
                        {"threshold_page_deletes", "compact page delete threshold"}};
    for (const Key& k : keys) {
        int v = meta_select_int(m, nullptr, k.key);
        // A result of -1 is taken as no stored value, and the line is left out.
        if (v != -1)
            qztlibFPrintf(out, "%s%s: %d\n", p, k.text, v);
    }
    int inserts = meta_select_int2(m, nullptr, "page_inserts");
    int deletes = meta_select_int2(m, nullptr, "page_deletes");
    // Unlike the settings above, the two counters are always printed, with a negative result shown
    // as 0.
    qztlibFPrintf(out, "%snumber of page inserts: %d\n", p, inserts < 0 ? 0 : inserts);
    qztlibFPrintf(out, "%snumber of page deletes: %d\n", p, deletes < 0 ? 0 : deletes);
}

int libraryReportType(const char* path, LibFileHandle* out)
{
    const int type = libraryType(path);
    // The result of the function is that of this first line; the settings printed below do not
    // change it.
    int64_t r = qztlibFPrintf(out, "Library type: %s\n", library_type_name(type));
    if (type == QZTLIB_TYPE_FLAT) {
        flatLibrarySettings(path, path, out, "\t");
        for (const std::string& nested : nestedFlat(path))
            flatLibrarySettings(nested.c_str(), path, out, "\t\t");
    }
    return static_cast<int>(r);
}

int libraryCompact(const char* path)
{
    const int type = libraryType(path);
    if (type != QZTLIB_TYPE_FLAT)
        return type - 2;
    // A failure is remembered but does not stop the loop, so the remaining databases are still
    // compacted and the result is -1 in the end.
    int result = 0;
    auto compact = [&](const std::string& db) {
        // A library without files has nothing to compact.
        if (flatRows(db, path).empty())
            return;
        dbinfo* m = dbinfo_open(db.c_str(), path, 0);
        if (!m || flat_compact(m, 0) != 0)
            result = -1;
    };
    compact(path);
    for (const std::string& nested : nestedFlat(path))
        compact(nested);
    return result;
}

int libraryCreateCopy(const char* src, const char* dst, int type, const char* version)
{
    if (!src || !dst)
        return -1;
    // A destination that already has an information file is refused before anything is created or
    // written.
    if (libinfoAccessInfoFile(dst, 0) == 0) {
        msgReport34(noOrigin(), 0, dst);
        return -1;
    }
    // An existing directory without library information is accepted as the destination.
    if (!isDir(dst) && plat_mkdir(dst, 0777) != 0) {
        msgReport35(noOrigin(), 0, dst);
        return -1;
    }
    const int sourceType = libraryType(src);
    // A negative type keeps the type of the source.
    const int newType = type >= 0 ? type : sourceType;
    LibInfo* info = libinfoLoadInfo(src);
    if (!info) {
        msgReport25(noOrigin(), 0, src);
        return -1;
    }
    // The source's information, written for the new library (and put back after).
    std::string sourcePath = libinfoLibraryPath(info) ? libinfoLibraryPath(info) : src;
    const int oldType = libinfoLibraryType(info);
    libinfoSetLibraryPath(info, dst);
    libinfoSetLibraryType(info, newType);
    if (newType == QZTLIB_TYPE_FLAT) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", FLAT_VERSION_MAJOR, FLAT_VERSION_MINOR);
        libinfoSetFlatVersion(info, version ? version : text);
        // A source with a page size keeps its own settings; without one, all three values get
        // their defaults together.
        if (!libinfoLibraryProperty(info, LIB_INFO_FLAT_PAGESIZE)) {
            libinfoSetFlatPageSize(info, FLAT_DEFAULT_PAGE_SIZE);
            libinfoSetFlatPageDeletePercentage(info, 25);
            libinfoSetFlatPageDeleteThreshold(info, 100);
        }
    }
    int written = libinfoWriteLibrary(info);
    // The old path and type are put back before the result is checked, so this also happens when
    // writing failed.
    libinfoSetLibraryPath(info, sourcePath.c_str());
    libinfoSetLibraryType(info, oldType);
    libinfoFreeAll();
    if (written != 0)
        return -1;
    std::string from = src;
    std::string to = dst;
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    while (to.size() > 1 && to.back() == '/')
        to.pop_back();
    if (sourceType == QZTLIB_TYPE_DIRECTORY)
        return copyDirectoryTree(from, to, newType, true);
    if (sourceType != QZTLIB_TYPE_FLAT)
        return -1;
    // The library's main database comes first, followed by the nested ones.
    std::vector<std::string> databases{from};
    for (const std::string& nested : nestedFlat(from))
        databases.push_back(nested);
    int copied = 0;
    for (const std::string& db : databases) {
        for (const auto& [unit, name] : flatRows(db, from)) {
            if (newType == QZTLIB_TYPE_DIRECTORY && !makeUnitDir(to + "/" + unit))
                return -1;
            // Rows of nested databases use the same library/unit/name form, because their unit is
            // the name of the directory below the library.
            if (copyOne(from + "/" + unit + "/" + name, QZTLIB_TYPE_FLAT, to + "/" + unit + "/" + name,
                        newType) != 0)
                return -1;
            ++copied;
        }
    }
    // A flat source that yields no rows at all ends with -1.
    return copied ? 0 : -1;
}

// Calls fn for each entry and returns its first nonzero result, which also ends the walk over a
// flat library. Flat names are passed in the form dir_for_each uses, so one callback serves both
// types.
int libraryForEachFile(const char* path, int (*fn)(const char*, const char*, int, void*), void* user)
{
    const int type = libraryType(path);
    if (type == QZTLIB_TYPE_DIRECTORY)
        return dir_for_each(path, fn, user);
    if (type != QZTLIB_TYPE_FLAT)
        return type - 2;
    char* library = nullptr;
    char* unit = nullptr;
    qztlibParsePath(path, &library, &unit, nullptr);
    int joined = 0;
    // The path may name a library or a unit in it; when the parser gives no library, the path
    // itself is used.
    char* flat = flat_subdir_path(library ? library : path, unit, &joined, 0);
    // Names are collected first, so the callback runs only after the statement is finalized and
    // the paths are freed.
    std::vector<std::string> names;
    dbinfo* m = dbinfo_open(flat, library ? library : path, 1);
    // Stays -1 unless the query could be prepared; a database without rows then gives 0.
    int result = -1;
    if (m && (!m->closed || dbinfo_reopen(m))) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m->db, "SELECT name FROM mainfiles;", -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(s, 0);
                names.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            sqlite3_finalize(s);
            result = 0;
        }
    }
    nopool_free(flat);
    nopool_free(library);
    nopool_free(unit);
    // The 0 tells the callback that the entry is not a directory.
    for (const std::string& name : names)
        if ((result = fn(path, name.c_str(), 0, user)) != 0)
            break;
    return result;
}

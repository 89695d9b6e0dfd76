// The library file-access layer: the path parser with its library-root cache, library
// types, and the plain-directory branch of every operation.
#include "libstore/lib_access.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/flat_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_ops.h"
#include "libstore/libdir_units.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

namespace {

// Finds which library a path lies in and of what type it is, then sends file operations to the
// operating system, to the flat store or to the refusal with message 7056. findRoot walks up the
// path to a directory holding _info and keeps it in a process-wide map; rootType adds the type
// when first asked. Forms that take a handle build a path from it, and forms that take a bare path
// work out the type with qztlibLibTypeOfPath; apart from flat opens by handle, both end in the
// same switch. qztlibShutdown empties the map, and Root pointers are invalid after it.
struct Root {
    // Type 0 is a real answer, a plain directory, so it cannot also mean "not looked up yet"; this
    // flag tells the two apart.
    bool typeKnown = false;
    int type = 0;
};

struct AccessState {
    // Keyed by the directory path without trailing separators, spelled as the caller gave it, so
    // "lib" and "/w/lib" are separate entries even when they name one directory. std::map keeps
    // the address of an entry fixed when others are added, which lets findRoot hand out pointers.
    std::map<std::string, Root> roots;
};

AccessState& as()
{
    static AccessState s;
    return s;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

bool isSep(char c) { return c == '/' || c == '\\'; }

void stripTrailing(std::string& s)
{
    // A path made up of separators alone becomes empty, which is what ends the walk in findRoot at
    // the top of an absolute path.
    while (!s.empty() && isSep(s.back()))
        s.pop_back();
}

void stripLast(std::string& s)
{
    // The separator before the removed component stays, as in "/w/lib/unit" to "/w/lib/"; a name
    // without a separator becomes empty.
    while (!s.empty() && !isSep(s.back()))
        s.pop_back();
}

// Mode 0 asks for existence, so an _info entry that cannot be read still marks a library.
bool hasInfo(const std::string& dir) { return plat_access((dir + "/_info").c_str(), 0) == 0; }

// Paths through these subdirectories never trust the root cache.
bool special(const std::string& p)
{
    // For example "/w/lib/_merl/x" qualifies and "/w/lib/_merl" does not, because the closing
    // separator is part of the match.
    bool under = (p.find("/_") != std::string::npos || p.find("\\_") != std::string::npos) &&
                 (p.find("/_merl/") != std::string::npos || p.find("/_dorv/") != std::string::npos ||
                  p.find("\\_merl\\") != std::string::npos || p.find("\\_dorv\\") != std::string::npos);
    bool opadb = (p.find("/.") != std::string::npos || p.find("\\.") != std::string::npos) &&
                 (p.find("/.opadb") != std::string::npos || p.find("\\.opadb") != std::string::npos);
    return under || opadb;
}

// The library root of a path and its level (1 the path itself, 2 its parent ...).
Root* findRoot(const std::string& path, std::string* library, int* level)
{
    // The first pass looks for a cached ancestor without touching the disk; the second probes for
    // _info from the full path upwards. With "/w/lib" cached, "/w/lib/unit/file" is tried as
    // itself, then as "/w/lib/unit", then as "/w/lib", and the hit gives level 3.
    AccessState& s = as();
    std::string work = path;
    int count = 0;
    while (!work.empty()) {
        ++count;
        stripTrailing(work);
        if (work.empty())
            break;
        auto it = s.roots.find(work);
        if (it != s.roots.end()) {
            // The cache answers up to level 3, the depth of a file in a unit. Deeper paths and
            // special ones go to the disk, since a nearer directory may hold an _info of its own
            // and would then be the root to use.
            if (count <= 3 && !special(path)) {
                *library = work;
                *level = count;
                return &it->second;
            }
            break;
        }
        stripLast(work);
    }
    // Both passes shorten a copy from its end, so the library found is a prefix of the path as
    // given; qztlibParsePath relies on that to find the unit by length.
    work = path;
    count = 0;
    while (!work.empty()) {
        ++count;
        stripTrailing(work);
        if (work.empty())
            break;
        if (hasInfo(work)) {
            *library = work;
            *level = count;
            // operator[] adds an entry with an unknown type or returns the existing one, so a
            // repeated probe does not lose a type already found.
            return &s.roots[work];
        }
        stripLast(work);
    }
    // A failed search is not remembered, so a library made later is found by the next call.
    return nullptr;
}

int rootType(const std::string& library, Root* root)
{
    if (!root->typeKnown) {
        int t = qztlibLibInfoType(qztlibLoadLibInfo(library.c_str()));
        // Archive and flat keep their numbers; any other value, such as 3 or -1, becomes 0 for a
        // plain directory. The answer is then fixed for this root until qztlibShutdown, even if
        // the library information changes.
        root->type = t == 1 || t == 2 ? t : 0;
        root->typeKnown = true;
    }
    return root->type;
}

char* copyOf(const std::string& s) { return nopool_strdup(s.c_str()); }

void obsolete(const char* path) { msgReport7056(noOrigin(), MSG_F_ERROR, path ? path : ""); }

void unknownType(const char* op, int type)
{
    qztlib_report("%s(): INTERNAL ERROR: library type %d not recognized\n", op, type);
}

bool isDirectory(const char* path)
{
    PlatFileInfo info;
    return plat_stat(path, &info) == 0 && info.is_dir;
}

std::string filePath(const qztlibinfo* lib, const char* unit, const char* file)
{
    dstr d;
    dstrInit(&d);
    qztlibFilePath(lib, unit, file, &d);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

std::string numbered(const char* base, int number, const char* extension)
{
    return qztlibNumberedString(base, number, extension);
}

// The list is handed on unread, so the open for the chosen type takes its first argument; the
// callers still own the list and end it with va_end.
LibFileHandle* openByType(const char* op, const char* path, int flags, int type, int extraCount,
                          va_list extra)
{
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY: return open_plain_library_file(path, flags, extraCount, extra);
    case QZTLIB_TYPE_ARCHIVE: obsolete(path); return nullptr;
    case QZTLIB_TYPE_FLAT: return flatOpenPath(path, flags, extraCount, extra);
    default: unknownType(op, type); return nullptr;
    }
}

}  // namespace

std::string qztlibNumberedString(const char* base, int number, const char* extension)
{
    dstr d;
    dstrInit(&d);
    qztlibNumberedName(base, number, extension, &d);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// --- names -------------------------------------------------------------------------------

void qztlibNumberedName(const char* base, int number, const char* extension, dstr* out)
{
    if (number != 0)
        dstrPrintf(out, "%s__%d.%s", base ? base : "", number, extension ? extension : "");
    else
        dstrPrintf(out, "%s.%s", base ? base : "", extension ? extension : "");
}

void qztlibFilePath(const qztlibinfo* lib, const char* unit, const char* file, dstr* out)
{
    // A flat library's handle is its database record, whose information path is the
    // library directory also when the record is a unit's own database.
    const char* dir = lib ? lib->path : nullptr;
    // The cast needs the qztlibinfo to sit at the very start of its dbinfo, as qztlibOpen2 returns
    // the address of that member for a flat library.
    if (lib && lib->type == QZTLIB_TYPE_FLAT && reinterpret_cast<const dbinfo*>(lib)->infoPath)
        dir = reinterpret_cast<const dbinfo*>(lib)->infoPath;
    dstrPrintf(out, "%s%c%s%c%s", dir ? dir : "", '/', unit ? unit : "", '/', file ? file : "");
}

void path_strip_trailing_separators(dstr* path)
{
    std::string s = dstrValue(path);
    stripTrailing(s);
    dstrClear(path);
    dstrAppend(path, s.c_str());
}

void path_strip_last_component(dstr* path)
{
    std::string s = dstrValue(path);
    stripLast(s);
    dstrClear(path);
    dstrAppend(path, s.c_str());
}

int dir_has_info_file(dstr* directory) { return hasInfo(dstrValue(directory)) ? 1 : 0; }

void temp_name_for_path(const char* path, dstr* directory, dstr* templ)
{
    const char* p = path ? path : "";
    // Everything before the last component, without its trailing separators; "/" for a
    // file in the root directory.
    size_t end = std::strlen(p);
    // For "/a//b.txt" end stops at 4, just after the separators, and keep drops to 2, giving "/a".
    // The limit of 1 keeps "/" for "/b.txt"; a bare name such as "b.txt" leaves the directory
    // empty.
    while (end > 0 && !isSep(p[end - 1]))
        --end;
    size_t keep = end;
    while (keep > 1 && isSep(p[keep - 1]))
        --keep;
    dstrClear(directory);
    dstrAppendN(directory, p, keep);
    dstrPrintf(templ, "%s.%s", p, "vhdXXXXXX");
}

// --- paths and types -----------------------------------------------------------------------

int qztlibParsePath(const char* path, char** library, char** unit, char** rest)
{
    // The outputs are cleared before anything can fail, so they hold NULL or a fresh copy whatever
    // the result.
    if (library)
        *library = nullptr;
    if (unit)
        *unit = nullptr;
    if (rest)
        *rest = nullptr;
    if (!path || !*path)
        return 0;
    std::string lib;
    int level = 0;
    if (!findRoot(path, &lib, &level))
        return 0;
    if (library)
        *library = copyOf(lib);
    // Level 1 is the library itself and has no unit. For "/w/lib/unit/a/b" with the root "/w/lib"
    // the level is 4: skipping 6 characters and the separator gives the unit "unit", and the rest
    // is "a/b".
    if (level > 1) {
        const char* p = path + lib.size();
        while (*p && isSep(*p))
            ++p;
        const char* end = p;
        while (*end && !isSep(*end))
            ++end;
        if (unit)
            *unit = copyOf(std::string(p, end));
        if (level > 2 && rest && *end) {
            while (*end && isSep(*end))
                ++end;
            *rest = copyOf(end);
        }
    }
    return 1;
}

int qztlibPathLibraryType(const char* path)
{
    if (!path)
        return 0;
    std::string lib;
    int level = 0;
    Root* root = findRoot(path, &lib, &level);
    return root ? rootType(lib, root) : 0;
}

int qztlibLibTypeOfPath(const char* path)
{
    if (!path || std::strcmp(path, "-") == 0)
        return 0;
    PlatFileInfo info;
    // A real file on disk goes to the operating system even inside a flat library; an absent one
    // goes on to the library's type.
    if (plat_stat(path, &info) == 0 && !info.is_dir)
        return 0;
    std::string lib;
    int level = 0;
    Root* root = findRoot(path, &lib, &level);
    if (!root)
        return 0;
    int type = rootType(lib, root);
    // Level 2 is an entry directly below the root. In a flat library it counts as flat when the
    // library lists it as a unit; otherwise it is handled as plain. Deeper paths are not checked
    // against that list, so "/w/lib/tmp" may give 0 while an absent "/w/lib/tmp/x" gives 2.
    if (type == QZTLIB_TYPE_FLAT && level == 2) {
        char* unit = nullptr;
        qztlibParsePath(path, nullptr, &unit, nullptr);
        bool known = unit && qztlibLibraryListsUnit(lib.c_str(), unit);
        nopool_free(unit);
        if (!known)
            type = 0;
    }
    return type;
}

// --- libraries ---------------------------------------------------------------------------

qztlibinfo* qztlibOpen2(const char* path, int flags, int type)
{
    char* library = nullptr;
    char* unit = nullptr;
    if (!qztlibParsePath(path, &library, &unit, nullptr))
        return nullptr;
    qztlibinfo* lib = nullptr;
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY:
        // The handle takes over the library string as its path, hence the early return past the
        // nopool_free calls below; qztlibClose frees both. The flags do not matter for a plain
        // directory.
        lib = static_cast<qztlibinfo*>(nopool_malloc(sizeof(qztlibinfo)));
        lib->type = 0;
        lib->path = library;
        nopool_free(unit);
        return lib;
    case QZTLIB_TYPE_ARCHIVE: obsolete(library); break;
    case QZTLIB_TYPE_FLAT:
        if (dbinfo* m = qztlibOpenFlatRecord(library, unit, flags))
            lib = &m->lib;
        break;
    default: unknownType("qztlibOpen2", type); break;
    }
    nopool_free(unit);
    nopool_free(library);
    return lib;
}

qztlibinfo* qztlibOpen(const char* path, int flags)
{
    return qztlibOpen2(path, flags, path ? qztlibPathLibraryType(path) : 0);
}

int qztlibClose(qztlibinfo* lib)
{
    if (!lib)
        return -1;
    // A flat handle is part of a dbinfo, so it is closed through its record and must not be freed
    // here.
    if (lib->type == QZTLIB_TYPE_FLAT)
        return dbinfo_close(qztlibFlatRecord(lib));
    if (lib->type != QZTLIB_TYPE_DIRECTORY) {
        unknownType("qztlibClose", lib->type);
        return -1;
    }
    nopool_free(lib->path);
    nopool_free(lib);
    return 0;
}

int qztlibReset(qztlibinfo* lib)
{
    if (lib && lib->type == QZTLIB_TYPE_FLAT) {
        dbinfo_sync(qztlibFlatRecord(lib));
        return 0;
    }
    if (!lib || lib->type != QZTLIB_TYPE_DIRECTORY) {
        unknownType("qztlibReset", lib ? lib->type : -1);
        return -1;
    }
    return 0;
}

// --- files -------------------------------------------------------------------------------

LibFileHandle* open_plain_library_file(const char* path, int flags, int extraCount, va_list extra)
{
    int kind = QZTLIB_STDIO;
    // The first extra argument, when there is one, is the handle kind. It is taken off the list
    // and the count together, so the rest line up with what openOs expects.
    if (extraCount > 0) {
        kind = va_arg(extra, int);
        --extraCount;
    }
    // Compression changes the stdio kind to gzip; a descriptor asked for by kind stays as it is.
    if (kind == QZTLIB_STDIO && (flags & QZTLIB_COMPRESSED))
        kind = QZTLIB_GZIP;
    if (path && std::strcmp(path, "-") == 0) {
        // "-" works for stdio alone, so asking for compression here gives NULL.
        if (kind != QZTLIB_STDIO)
            return nullptr;
        return qztlibStdStream(flags & QZTLIB_WRITE ? stdout : stdin);
    }
    return qztlibVOpenPlainHandle(nullptr, path, flags, kind, extraCount, extra);
}

LibFileHandle* qztlibFOpen3(qztlibinfo* lib, const char* unit, const char* file, int flags, int extraCount,
                            ...)
{
    if (!lib || !unit)
        return nullptr;
    std::string path = filePath(lib, unit, file);
    if (path.empty() || isDirectory(path.c_str()))
        return nullptr;
    va_list extra;
    va_start(extra, extraCount);
    LibFileHandle* h = nullptr;
    if (lib->type == QZTLIB_TYPE_FLAT)
        h = flatOpenIn(lib, path.c_str(), unit, file, flags, extraCount, extra);
    else
        h = openByType("qztlibFOpen3", path.c_str(), flags, lib->type, extraCount, extra);
    va_end(extra);
    return h;
}

LibFileHandle* qztlibFOpen2(qztlibinfo* lib, const char* unit, const char* file, int flags)
{
    return qztlibFOpen3(lib, unit, file, flags, 0);
}

LibFileHandle* qztlibFOpen2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                                    const char* extension, int flags)
{
    // The temporary string lives until the call has returned, so its c_str() stays valid
    // throughout the open.
    return qztlibFOpen3(lib, unit, numbered(base, number, extension).c_str(), flags, 0);
}

LibFileHandle* qztlibFOpenFilePath3(const char* path, int flags, int type, int extraCount, ...)
{
    if (!path || isDirectory(path))
        return nullptr;
    va_list extra;
    va_start(extra, extraCount);
    LibFileHandle* h = openByType("qztlibFOpenFilePath3", path, flags, type, extraCount, extra);
    va_end(extra);
    return h;
}

LibFileHandle* qztlibFOpenFilePath2(const char* path, int flags, int type)
{
    return qztlibFOpenFilePath3(path, flags, type, 0);
}

LibFileHandle* qztlibFOpenPath(const char* path, int flags)
{
    if (!path)
        return nullptr;
    return qztlibFOpenFilePath2(path, flags, qztlibLibTypeOfPath(path));
}

int qztlibAccessFilePath2(const char* path, int mode, int type)
{
    // Cleared so that a value found after -1 comes from this test and not from an earlier call.
    errno = 0;
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY: return plat_access(path, mode) == 0 ? 0 : -1;
    case QZTLIB_TYPE_ARCHIVE: obsolete(path); return -1;
    case QZTLIB_TYPE_FLAT: return flatAccessPath(path, mode);
    default: unknownType("qztlibAccessFilePath2", type); return -1;
    }
}

int qztlibAccess2(qztlibinfo* lib, const char* unit, const char* file, int mode)
{
    if (!lib)
        return -1;
    return qztlibAccessFilePath2(filePath(lib, unit, file).c_str(), mode, lib->type);
}

int qztlibAccess2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension, int mode)
{
    return qztlibAccess2(lib, unit, numbered(base, number, extension).c_str(), mode);
}

int qztlibAccessPath(const char* path, int mode)
{
    return qztlibAccessFilePath2(path, mode, qztlibLibTypeOfPath(path));
}

int qztlibDeleteFilePath2(const char* path, int flags, int type, char** message)
{
    int result = -1;
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY: result = plat_unlink(path); break;
    case QZTLIB_TYPE_ARCHIVE: obsolete(path); return -1;
    case QZTLIB_TYPE_FLAT: result = flatRemovePath(path, flags); break;
    default: unknownType("qztlibDeleteFilePath2", type); return -1;
    }
    if (result != 0) {
        // Saved at once, because reporting may change errno; it is put back for the caller on the
        // way out.
        int error = errno;
        if (!(flags & QZTLIB_QUIET) && error != ENOENT && error != ENOTDIR) {
            constexpr uint32_t kWarningWithText = MSG_F_WARNING | MSG_F_ERRNO;
            msgReport31(noOrigin(), kWarningWithText, path);
            if (message && !*message) {
                // The flags ask for the errno text, so errno must again hold the deletion's own
                // error while the message is formatted.
                errno = error;
                const char* text = msgFormatText(31, kWarningWithText, path);
                *message = nopool_strdup(text ? text : "");
            }
        }
        errno = error;
        return -1;
    }
    return 0;
}

int qztlibDelete2(qztlibinfo* lib, const char* unit, const char* file, int flags, char** message)
{
    if (!lib)
        return -1;
    return qztlibDeleteFilePath2(filePath(lib, unit, file).c_str(), flags, lib->type, message);
}

int qztlibDelete2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension, int flags, char** message)
{
    return qztlibDelete2(lib, unit, numbered(base, number, extension).c_str(), flags, message);
}

int qztlibDeletePath(const char* path, int flags)
{
    return qztlibDeleteFilePath2(path, flags, qztlibLibTypeOfPath(path), nullptr);
}

int qztlibStatFilePath2(const char* path, QztlibStat* st, int type)
{
    if (!path)
        return -1;
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY: {
        PlatFileInfo sb;
        if (plat_stat(path, &sb) != 0)
            return -1;
        st->size = sb.size;
        st->mtime = sb.mtime;
        st->mode = sb.mode;
        st->isDirectory = sb.is_dir;
        return 0;
    }
    case QZTLIB_TYPE_ARCHIVE: obsolete(path); return -1;
    case QZTLIB_TYPE_FLAT: return flatStatPath(path, st);
    default: unknownType("qztlibStatFilePath2", type); return -1;
    }
}

int qztlibStat2(qztlibinfo* lib, const char* unit, const char* file, QztlibStat* st)
{
    if (!lib)
        return -1;
    return qztlibStatFilePath2(filePath(lib, unit, file).c_str(), st, lib->type);
}

int qztlibStat2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                        const char* extension, QztlibStat* st)
{
    return qztlibStat2(lib, unit, numbered(base, number, extension).c_str(), st);
}

int qztlibStatPath(const char* path, QztlibStat* st)
{
    if (!path)
        return -1;
    return qztlibStatFilePath2(path, st, qztlibLibTypeOfPath(path));
}

int64_t qztlibGetModifyTime2(const char* path, int type)
{
    if (type == QZTLIB_TYPE_FLAT) {
        return flatModifyTimePath(path);
    }
    QztlibStat st{};
    return qztlibStatFilePath2(path, &st, type) == 0 ? st.mtime : 0;
}

int64_t qztlibGetModifyTime(const char* path)
{
    return qztlibGetModifyTime2(path, qztlibLibTypeOfPath(path));
}

int qztlibModifyTime2(const char* path, int type)
{
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY:
        // The existence test comes first, so an absent file gives -1 without reaching plat_touch.
        if (!path || plat_access(path, 0) != 0)
            return -1;
        return plat_touch(path) == 0 ? 0 : -1;
    case QZTLIB_TYPE_ARCHIVE: obsolete(path); return -1;
    case QZTLIB_TYPE_FLAT: return flatTouchPath(path);
    default: unknownType("qztlibModifyTime2", type); return -1;
    }
}

int qztlibModifyTime(const char* path) { return qztlibModifyTime2(path, qztlibLibTypeOfPath(path)); }

int64_t qztlibGetFileSize2(const char* path, int type)
{
    if (type == QZTLIB_TYPE_FLAT) {
        return flatSizePath(path);
    }
    QztlibStat st{};
    // -1 marks failure because 0 is the true size of an empty file.
    return qztlibStatFilePath2(path, &st, type) == 0 ? st.size : -1;
}

int64_t qztlibGetFileSize(const char* path) { return qztlibGetFileSize2(path, qztlibLibTypeOfPath(path)); }

int qztlibDeleteDU2(const char* unitPath, int type)
{
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY:
        if (!unitPath)
            return -1;
        // The return value is not used; the test below decides, so a directory that was absent
        // beforehand gives 0 as well.
        dir_delete_tree(unitPath, 1, 0, nullptr);
        // The deletion's own result: gone means done.
        return plat_access(unitPath, 0) != 0 ? 0 : -1;
    case QZTLIB_TYPE_ARCHIVE: obsolete(unitPath); return -1;
    case QZTLIB_TYPE_FLAT: return flatDeleteUnit(unitPath);
    default: unknownType("qztlibDeleteDU2", type); return -1;
    }
}

int qztlibDeleteDU(const char* unitPath) { return qztlibDeleteDU2(unitPath, qztlibLibTypeOfPath(unitPath)); }

int qztlibRenameDU2(const char* oldPath, const char* newPath, int type)
{
    switch (type) {
    case QZTLIB_TYPE_DIRECTORY:
        if (plat_rename(oldPath, newPath) == 0 || errno == ENOENT)
            return 0;
        msgReport41(noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, "", oldPath, newPath);
        return -1;
    case QZTLIB_TYPE_ARCHIVE: obsolete(oldPath); return -1;
    case QZTLIB_TYPE_FLAT: return flatRenameUnit(oldPath, newPath);
    default: unknownType("qztlibRenameDU2", type); return -1;
    }
}

int qztlibRenameDU(const char* oldPath, const char* newPath)
{
    // The type comes from the old path, since the new one normally does not exist yet.
    return qztlibRenameDU2(oldPath, newPath, qztlibLibTypeOfPath(oldPath));
}

void qztlibShutdown()
{
    as().roots.clear();
    flat_shutdown();
}

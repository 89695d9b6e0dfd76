// Queries on an open optimized design: is it current, which units and files it holds,
// and the small helpers around it (numbered entries, slots, platform directory, marker).
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_status.h"
#include "base/install_root.h"
#include "base/pool.h"
#include "launch/cif_env.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"
#include "utility/hash/md5.h"
#include "utility/num_table.h"
#include "utility/optdesign.h"
#include "utility/optdesign_handle.h"

namespace {

// Answers questions about a design handle by comparing what it recorded with the libraries and
// files as they are now. The currency checks open a closed handle from the given unit first, then
// stop at the first mismatch and return 0. Name lookups go through findUnit, which resolves a
// library name to its path before asking that library for the unit. Resolved request lists feed
// the top-level check, which matches them against entries parsed from a unit's properties. The
// platform name and a file digest together decide whether a SystemC library still fits the design.
MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// The tables hold the entry position + 1 in the pointer itself, so that position 0 differs from
// the null of a missing number: a stored 1 gives 0, and a missing table or number gives -1.
int numberedPosition(const NumTable* table, uint32_t number)
{
    if (!table)
        return -1;
    void* value = numtabFind(table, number);
    return value ? static_cast<int>(reinterpret_cast<uintptr_t>(value)) - 1 : -1;
}

// An open handle is accepted without looking at unit, which may then be NULL; a closed one needs a
// unit to open from.
bool openWhenNeeded(OptDesign* handle, LibUnit* unit)
{
    return handle && (optdesignIsOpen(handle) || (unit && optdesignOpenChecked(handle, unit)));
}

// The unit of a (library, primary) pair, or NULL; *path gets the library path ("" when the
// library does not resolve).
LibUnit* findUnit(const char* library, const char* primary, const char* secondary, std::string* path)
{
    const char* resolved = libdirFindLibrary(library, 1);
    *path = resolved ? resolved : "";
    if (!resolved)
        return nullptr;
    LibInfo* lib = libinfoGetLibrary(resolved);
    return lib ? libinfoLookupUnit(lib, primary, secondary) : nullptr;
}

bool sameName(const std::string& a, const std::string& b, bool caseBlind)
{
    if (!caseBlind)
        return a == b;
    // The sizes are compared first because strncasecmp stops after a's length: without that, "top"
    // would equal "TOP2".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

// --- handle accessors -------------------------------------------------------------------------

void optdesignSetSavedValues(OptDesign* handle, void* first, void* second)
{
    if (handle) {
        handle->saved[0] = first;
        handle->saved[1] = second;
    }
}

void* optdesignSavedValue(const OptDesign* handle, int which)
{
    return handle && (which == 0 || which == 1) ? handle->saved[which] : nullptr;
}

const char* optdesignObjectByNumber(const OptDesign* handle, uint32_t number)
{
    int at = handle ? numberedPosition(handle->objectNumbers, number) : -1;
    // The pointer leads into the handle's own entry, so it must not outlive that entry.
    return at >= 0 ? handle->objects[static_cast<size_t>(at)].path.c_str() : nullptr;
}

// Gives a position in units counted from 0, so callers must test for -1, not for 0.
int optdesignUnitByNumber(const OptDesign* handle, uint32_t number)
{
    return handle ? numberedPosition(handle->unitNumbers, number) : -1;
}

void** optdesignSlot(OptDesign* handle, int index)
{
    // Slot indexes run downwards from -257; anything from -256 up is reported and refused.
    if (!handle || index >= -256) {
        msgReport191(noOrigin(), 0, __FILE__, __LINE__);
        return nullptr;
    }
    // Index -257 becomes position 0, -258 position 1 and -300 position 43. The list grows on
    // demand, with new slots NULL.
    size_t at = static_cast<size_t>(-257L - index);
    if (handle->slots.size() <= at)
        handle->slots.resize(at + 1, nullptr);
    // A later call with a lower index may grow the vector and move its elements, so the returned
    // address must not be kept across calls.
    return &handle->slots[at];
}

// --- opening by name ------------------------------------------------------------------------

OptDesign* optdesignOpenByName(const char* library, const char* unit)
{
    if (!library || !unit)
        return nullptr;
    std::string path;
    LibUnit* u = findUnit(library, unit, nullptr, &path);
    if (!u)
        return nullptr;
    OptDesign* handle = optdesignNewHandle();
    // On failure the new handle is released here, so the caller gets either NULL or an open handle
    // that it must free.
    if (!optdesignOpenChecked(handle, u)) {
        optdesignFreeHandle(handle);
        return nullptr;
    }
    return handle;
}

void optdesignFree(OptDesign* handle)
{
    if (!handle)
        return;
    // Closing comes first because it still needs the handle's fields, the saved values among them.
    optdesignClose(handle);
    optdesignFreeHandle(handle);
}

// --- currency ---------------------------------------------------------------------------------

int optdesignIsUpToDate(OptDesign* handle, LibUnit* unit, int report)
{
    if (!openWhenNeeded(handle, unit))
        return 0;
    // A design without recorded dependencies passes this step unchecked; report goes to this check
    // alone.
    if (optdesignDependencyCount(handle) > 0 && !optdesignCheckDependencyVersions(handle, report))
        return 0;
    // A zero header[12] skips the SystemC comparison, which has to read and hash a whole file.
    if (handle->header[12] != 0 && !optdesignSystemCLibraryCurrent(handle, handle->libraryPath.c_str()))
        return 0;
    return 1;
}

int optdesignCheckObjects(OptDesign* handle, LibUnit* unit)
{
    if (!openWhenNeeded(handle, unit))
        return 0;
    for (const auto& m : handle->mappings) {
        if (m.name == "pa_implicit_lib")
            continue;
        // A name already mapped elsewhere in this run means the design was built against
        // another library.
        if (!libdirSetMappingKeep(m.name.c_str(), common_strdup(m.path.c_str()), 0))
            return 0;
    }
    for (const auto& s : handle->signatures) {
        int64_t size = 0, mtime = 0;
        // A file whose status cannot be read is passed over; the check fails on a size or time
        // that differs, even if the content is the same.
        if (!path_size_mtime(s.path.c_str(), &size, &mtime))
            continue;
        if (size != s.size || mtime != s.mtime)
            return 0;
    }
    for (auto p = handle->pEntries.rbegin(); p != handle->pEntries.rend(); ++p) {
        std::string path;
        LibUnit* u = findUnit(p->library.c_str(), p->unit.c_str(), nullptr, &path);
        // A missing unit and a missing version property both end as NULL here and fail the check,
        // as a different version does.
        const char* version = u ? libinfoUnitProperty(u, LIB_VERSION) : nullptr;
        if (!version || p->version != version)
            return 0;
    }
    return 1;
}

// Takes the size of each readable .psm object off both budgets and returns how many files were
// counted. With *limit at 1000 and files of 600 and 500 bytes, it goes to 400 and then -100, which
// sets *limitPassed; reaching exactly 0 does not. The flags are set here but not cleared, so the
// caller initialises them.
int optdesignObjectSizes(const OptDesign* handle, int64_t* limit, int* limitPassed, int64_t* total,
                         int* totalPassed)
{
    if (!handle)
        return 0;
    int counted = 0;
    for (const auto& o : handle->objects) {
        // The length test keeps size() - 4 from wrapping around for paths shorter than the suffix.
        if (o.path.size() < 4 || o.path.compare(o.path.size() - 4, 4, ".psm") != 0)
            continue;
        std::string file = optdesignObjectFilePath(handle, o.path.c_str());
        int64_t size = 0, mtime = 0;
        if (file.empty() || !path_size_mtime(file.c_str(), &size, &mtime))
            continue;
        ++counted;
        if (limit) {
            *limit -= size;
            if (*limit < 0 && limitPassed)
                *limitPassed = 1;
        }
        if (total) {
            *total -= size;
            if (*total < 0 && totalPassed)
                *totalPassed = 1;
        }
    }
    return counted;
}

// --- unit lists and top levels ----------------------------------------------------------------

int optdesignResolveUnits(const std::vector<OptUnitRequest>& list, std::vector<OptResolvedUnit>* out,
                          int* count, std::string* badLibrary, std::string* badUnit)
{
    // The result is all or nothing: the first request that does not resolve is named in badLibrary
    // and badUnit, and the entries gathered before it are dropped.
    out->clear();
    *count = 0;
    for (const OptUnitRequest& r : list) {
        std::string path;
        LibUnit* u = findUnit(r.library.c_str(), r.unit.c_str(), nullptr, &path);
        if (!u) {
            *badLibrary = r.library;
            *badUnit = r.unit;
            out->clear();
            *count = 0;
            return 0;
        }
        OptResolvedUnit e;
        e.libraryPath = path;
        e.unit = libinfoUnitName(u);
        e.caseBlind = libinfoIsVhdlUnit(u);
        e.flag = r.flag;
        // A named architecture is kept as given. Otherwise a VHDL unit takes its first secondary
        // unit, a SystemC unit keeps an empty name, and the rest get "fast".
        if (!r.architecture.empty()) {
            e.architecture = r.architecture;
        } else if (e.caseBlind) {
            LibUnit* current = libinfoUnitFirstSecondary(u);
            e.architecture = current ? libinfoUnitName(current) : "";
        } else if (!libinfoIsSystemCUnit(u)) {
            e.architecture = "fast";
        }
        // Flagged requests go into the output but not into the count, so *count can be smaller
        // than out->size().
        if (!r.flag)
            ++*count;
        out->push_back(std::move(e));
    }
    return 1;
}

// The value holds three lengths and then the names they measure. "4 3 4 work top fast" gives work,
// top and fast: the text after the numbers has 13 characters, the first two names with their
// separator take 8, and the remaining 5 hold a separator and the 4 letters. A third length of 0
// means no secondary name.
bool optdesignParseTopLevel(const char* value, std::string* lib, std::string* pri, std::string* sec)
{
    unsigned a = 0, b = 0, c = 0;
    int used = 0;
    // The %n does not count in sscanf's result, so 3 means that the three lengths were read.
    if (!value || std::sscanf(value, "%u %u %u %n", &a, &b, &c, &used) != 3)
        return false;
    const char* p = value + used;
    size_t left = std::strlen(p);
    if (static_cast<size_t>(a) + 1 > left + 1 || static_cast<size_t>(a) + b + 1 > left)
        return false;
    lib->assign(p, a);
    p += a + 1;
    pri->assign(p, b);
    p += b;
    left -= static_cast<size_t>(a) + 1 + b;
    if (c > 0) {
        // By now lib and pri are already written, so callers must not use them after a false
        // result.
        if (left < static_cast<size_t>(c) + 1)
            return false;
        sec->assign(p + 1, c);
    } else {
        sec->clear();
    }
    return true;
}

// Both sides must have the same number of real entries, and each recorded value must take a
// different one, so success means a one-to-one match. Recorded B, A matches a list of A, B;
// recorded A, A does not.
int optdesignCheckTopLevels(const LibUnit* unit, const std::vector<OptUnitRequest>& list)
{
    if (!unit)
        return 0;
    std::vector<OptResolvedUnit> resolved;
    int count = 0;
    std::string badLibrary, badUnit;
    if (!optdesignResolveUnits(list, &resolved, &count, &badLibrary, &badUnit))
        return 0;
    if (libinfoUnitCountProperty(unit, LIB_OPT_TOP_LEVEL) != count)
        return 0;
    // Each recorded top level takes one real entry of the list; the order of the property
    // values is not the order of the list, so entries are matched, not paired by position.
    std::vector<bool> taken(resolved.size(), false);
    for (int i = 0; i < count; ++i) {
        const char* value = libinfoNthProperty(unit, LIB_OPT_TOP_LEVEL, i);
        std::string lib, pri, sec;
        if (!optdesignParseTopLevel(value, &lib, &pri, &sec))
            return 0;
        // Libraries are compared by resolved path, so two names that lead to the same path match.
        const char* path = libdirFindLibrary(lib.c_str(), 1);
        if (!path) {
            msgReport8344(noOrigin(), 0, lib.c_str());
            return 0;
        }
        bool found = false;
        for (size_t k = 0; k < resolved.size() && !found; ++k) {
            const OptResolvedUnit& e = resolved[k];
            // Skipping taken entries keeps one request from satisfying two recorded top levels.
            if (taken[k] || e.flag || e.libraryPath != path || !sameName(e.unit, pri, e.caseBlind) ||
                !sameName(e.architecture, sec, e.caseBlind))
                continue;
            taken[k] = true;
            found = true;
        }
        if (!found)
            return 0;
    }
    return 1;
}

// --- SystemC library and platform -----------------------------------------------------------

std::string optdesignFileDigest(const char* path)
{
    // An empty result stands for a failure that has already been reported.
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        msgReport7(noOrigin(), 0, "SystemC shared library", path ? path : "", "read");
        return "";
    }
    Md5Context md5;
    md5Init(&md5);
    char piece[2056];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        md5Update(&md5, piece, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose ends the stream.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        msgReport7(noOrigin(), 0, "SystemC shared library", path, "read");
        return "";
    }
    char text[23];
    md5FinalText(&md5, text);
    return text;
}

const char* optdesignPlatformName()
{
    flushDeferredNote();
    const char* dir = cifPlatformDir();
    return dir && *dir ? dir : cifPlatformDirName();
}

int optdesignSystemCLibraryCurrent(const OptDesign* handle, const char* libraryPath)
{
    if (!handle || !libraryPath)
        return 0;
    const char* platform = optdesignPlatformName();
    // A different platform settles the answer without reading the library.
    if (handle->platform != platform)
        return 0;
    std::string file =
        std::string(libraryPath) + "/" + OPTDESIGN_SYSTEMC_DIR + "/" + platform + "/systemc.so";
    std::string digest = optdesignFileDigest(file.c_str());
    // The empty test matters when no digest was recorded: an unreadable library would otherwise
    // equal the empty systemcDigest and pass.
    return !digest.empty() && digest == handle->systemcDigest ? 1 : 0;
}

// Finds the program's path from exe_module_path, else from a programName with a slash, else by a
// PATH search. The result lies beside the program: /opt/bin/tool with 64 gives /opt/bin/win64pe,
// and bits other than 32 count as 64. Without a path the result is "" and *exists is false.
std::string optdesignPlatformDir(int bits, const char* programName, bool* exists)
{
    if (exists)
        *exists = false;
    std::string program = exe_module_path() ? exe_module_path() : "";
    if (program.empty() && programName && *programName) {
        if (std::strchr(programName, '/')) {
            program = programName;
        } else if (const char* path = std::getenv("PATH")) {
            std::string list = path;
            size_t start = 0;
            // The <= lets a trailing colon yield a last empty entry: for "/bin:" start reaches 5,
            // the size of the list, where substr still returns an empty string.
            while (start <= list.size()) {
                size_t end = list.find(':', start);
                std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
                // An empty PATH entry means the current directory.
                std::string candidate = (dir.empty() ? "." : dir) + "/" + programName;
                if (plat_access(candidate.c_str(), 1) == 0) {
                    program = candidate;
                    break;
                }
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
    }
    size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return "";
    std::string dir = program.substr(0, slash) + (bits == 32 ? "/win32pe" : "/win64pe");
    PlatFileInfo st;
    if (exists)
        *exists = plat_stat(dir.c_str(), &st) == 0 && st.is_dir;
    return dir;
}

// The record is static and rewritten by each call, so a caller that needs both forms must copy the
// first. It holds 12 bytes without a terminating zero and must not be read as a C string.
const unsigned char* optdesignMarker(int flag)
{
    static unsigned char record[12];
    static const char kWord[] = "OPTIMIZEDDSN";
    if (flag)
        std::memcpy(record, kWord, 12);
    else
        std::memset(record, 0, 12);
    return record;
}

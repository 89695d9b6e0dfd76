// The makefile generator's command line and library scan.
#include "quillet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/argfile.h"
#include "base/dstr.h"
#include "base/help_words.h"
#include "base/ini_file.h"
#include "base/locmap.h"
#include "base/path_text.h"
#include "base/pool.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "libstore/lib_lock.h"
#include "libstore/lib_map.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"
#include "libstore/libinfo_mixed_signal.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "base/strformat.h"
#include "types/cmd_tokens.h"
#include "utility/name_table.h"
#include "utility/optdesign.h"
#include "utility/stdout_end.h"

namespace {

// Reads the units of a compiled library and prints a makefile for them on standard output.
// quilletMain() puts the options into the shared state g, quilletScanLibrary() makes a record for
// each unit it keeps, and quilletScanUnit() then adds source files and dependencies to those
// records. The library scan has to be finished first, because dependencies are matched to existing
// records through g_userData. Names go through intern(), and sets and lookups compare their
// addresses, so text that was not interned will not match. The makefile is collected in g and
// printed only if no errors were counted.
constexpr int kToolType = 13;  // quillet in the message tool table

// Owns the unit records through unitStore. Record pointers in lists, dependencies and g_userData
// are valid only until this object is replaced.
QuilletState g;
// Leads from a library unit to its record, so that several units depending on the same unit share
// one record.
std::unordered_map<const LibUnit*, QuilletUnit*> g_userData;

const char kUsage[] =
    "Usage: quillet -help\n"
    "       quillet [-fullsrcpath] [-cygdrive] [-nolinewrap] [-f <filename>] [-ignore "
    "<design_unit>] [-du <design_unit>] [<library>] [> <makefile>]\n";

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

const char* dvalue(dstr* s)
{
    const char* v = dstrValue(s);
    return v ? v : "";
}

// Gives equal texts the same address, which inSet(), registerLibrary() and QuilletFileSet compare
// instead of the characters. Null stays null.
const char* intern(const char* text) { return text ? nameIntern(text)->text : nullptr; }

// Compares addresses, so the item must come from intern(). addToSet() interns for its callers.
bool inSet(const std::vector<const char*>& set, const char* item)
{
    for (const char* s : set)
        if (s == item)
            return true;
    return false;
}

void addToSet(std::vector<const char*>& set, const char* text)
{
    const char* item = intern(text);
    if (!inSet(set, item))
        set.push_back(item);
}

bool endsWith(const char* text, const char* tail)
{
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// Ends the program: the analog library's post-processing hook runs before every exit.
[[noreturn]] void finish(int status)
{
    // The hook is told 1 when the exit status is not zero and also when the preprocessing step had
    // set g.failure, even if the program itself ends with 0.
    if (libinfoMixedSignalAvailable())
        libinfoMixedSignalPostprocess(status != 0 || g.failure ? 1 : 0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

[[noreturn]] void usageError(const char* extra = nullptr)
{
    std::fputs(kUsage, stderr);
    if (extra)
        std::fputs(extra, stderr);
    finish(1);
}

// The order must match kOptions, because matchOption() casts an index in that table to this type.
// OPT_NONE comes last and serves both as the number of options and as the answer for no match.
enum Option {
    OPT_HELP,
    OPT_USAGE,
    OPT_F,
    OPT_EXPAND,
    OPT_FULLSRCPATH,
    OPT_NOLINEWRAP,
    OPT_KEEP_DUNSEL,
    OPT_WEAK,
    OPT_SPLIT,
    OPT_IGNORE,
    OPT_KEEP_DUNSEL_UNIT,
    OPT_DU,
    OPT_INI,
    OPT_CYGDRIVE,
    OPT_NONE
};

// The order also settles abbreviations, since the first match wins. "-f" must stand before
// "-fullsrcpath" and "-keep_dunsel" before "-keep_dunsel_unit"; otherwise the short option could
// not be given.
const char* const kOptions[] = {"-help",
                                "-usage",
                                "-f",
                                "-expand",
                                "-fullsrcpath",
                                "-nolinewrap",
                                "-keep_dunsel",
                                "-weak_pembry_depends",
                                "-split_pembry_rules",
                                "-ignore",
                                "-keep_dunsel_unit",
                                "-du",
                                "-tessarinini",
                                "-cygdrive"};

// The first option of which the argument is a prefix.
Option matchOption(const char* arg)
{
    // "-fu" gives OPT_FULLSRCPATH and "-no" gives OPT_NOLINEWRAP. An argument longer than an
    // option cannot match it.
    size_t n = std::strlen(arg);
    for (int i = 0; i < OPT_NONE; ++i)
        if (n <= std::strlen(kOptions[i]) && std::strncmp(arg, kOptions[i], n) == 0)
            return static_cast<Option>(i);
    return OPT_NONE;
}

// An extended identifier: a backslash and a name ending in a backslash, possibly followed
// by a parenthesised part.
bool holdsExtendedIdentifier(const char* text)
{
    if (text[0] != '\\')
        return false;
    // The search starts after the first backslash. "\top\" and "\top\(rtl)" pass, while "\top" has
    // no closing backslash and fails.
    const char* close = std::strchr(text + 1, '\\');
    return close && (close[1] == '\0' || close[1] == '(');
}

void takeIgnore(const char* arg)
{
    // Splits the argument into tokens. "top(rtl)" puts top in ignoredPrimaries and rtl in
    // ignoredSecondaries, so the primary itself is kept; plain "top" goes into ignore and drops
    // the unit whole.
    int options = holdsExtendedIdentifier(arg) ? CMD_SCAN_VHDL_ESCAPED : 0;
    const char* pos = arg;
    char* first = cmd_scan_token(&pos, options);
    if (!first)
        return;
    std::string primary = first;
    const char* rest = pos;
    char* open = cmd_scan_token(&rest, options);
    if (open && std::strcmp(open, "(") == 0) {
        char* second = cmd_scan_token(&rest, options);
        if (second) {
            addToSet(g.ignoredPrimaries, primary.c_str());
            addToSet(g.ignoredSecondaries, second);
            return;
        }
    }
    // Also reached by "top(" with no name after the parenthesis, which then counts as plain "top".
    addToSet(g.ignore, primary.c_str());
}

const char* resolveLibrary(const char* name)
{
    const char* path = g.fullSourcePath ? libdirFindLibrary(name, 0) : libdirResolveLibrary(name, 0, 0, 0);
    return path ? intern(path) : nullptr;
}

const char* resolveLibraryQuietly(const char* name)
{
    const char* path = libdirResolveLibrary(name, 0, g.fullSourcePath ? 1 : 0, 1);
    return path ? intern(path) : nullptr;
}

void registerLibrary(const char* name, const char* path)
{
    // Compares name addresses, so the name must be interned. The first path registered for a name
    // stays.
    for (const auto& lib : g.libraries)
        if (lib.name == name)
            return;
    g.libraries.push_front({name, path});
}

// The part of a unit directory below its library directory.
std::string belowLibrary(const std::string& directory, const char* libraryPath)
{
    // With the library at /libs/work, /libs/work/top/rtl gives /top/rtl. A directory that does not
    // start with the library path is returned whole.
    size_t n = std::strlen(libraryPath);
    if (directory.compare(0, n, libraryPath) == 0)
        return directory.substr(n);
    return directory;
}

bool isOptimizedDesign(const LibUnit* unit) { return unit && libinfoUnitKind(unit) == 'T'; }

bool isAutoOptName(const char* name)
{
    // "_opt" and "_opt12" are such names, "_opt1a" is not.
    if (std::strncmp(name, "_opt", 4) != 0)
        return false;
    for (const char* p = name + 4; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

void reportText(const char* format, const char* a, const char* b = nullptr)
{
    msg_fprintf(MSG_F_ERROR, stderr, format, a, b);
}

void addFile(std::unique_ptr<QuilletFileSet>& set, const char* file, const char* directory)
{
    std::string name = file;
    // Only a relative name gets the directory in front. One that starts with "$" is left alone,
    // since the expansion below may turn it into a full path.
    if (directory && !path_is_absolute(file) && file[0] != '$')
        name = std::string(directory) + "/" + file;
    dstr text;
    dstrInit(&text);
    dstrAppend(&text, name.c_str());
    locmap_expand_dstr(&text);
    // Interned after the expansion, so two spellings that expand to the same path become one
    // entry.
    const char* item = intern(dvalue(&text));
    dstrFree(&text);
    if (!set)
        set = std::make_unique<QuilletFileSet>();
    set->add(item);
}

void collectFiles(LibUnit* unit, LibUnit* entry, QuilletUnit* record, int code, const char* directory)
{
    std::vector<std::string> values;
    for (int i = 0;; ++i) {
        const char* v = libinfoNthProperty(unit, code, i);
        if (!v)
            break;
        values.push_back(v);
    }
    // A unit without the property takes the value of its primary, but only one value and not the
    // whole list.
    if (values.empty() && libinfoUnitPrimary(unit)) {
        if (const char* v = libinfoUnitProperty(libinfoUnitPrimary(unit), code))
            values.push_back(v);
    }
    std::string dir = directory ? quilletEscapeBlanks(directory) : std::string();
    const char* d = directory ? dir.c_str() : nullptr;
    std::unique_ptr<QuilletFileSet>* set = code == LIB_SOURCE       ? &record->sources
                                           : code == LIB_SOURCE_HDL ? &record->hdl
                                           : code == LIB_SOURCE_PSL ? &record->psl
                                                                    : &record->systemc;
    // Made even when there are no values, so after this call an empty set means that the unit has
    // no such files.
    if (!*set)
        *set = std::make_unique<QuilletFileSet>();
    for (const auto& v : values)
        addFile(*set, quilletEscapeBlanks(v.c_str()).c_str(), d);
    // Only the main sources also go into record->all, together with the files named in the
    // library's quillet entry for the unit.
    if (code != LIB_SOURCE)
        return;
    for (const auto& v : values)
        addFile(record->all, quilletEscapeBlanks(v.c_str()).c_str(), d);
    // A null entry skips the loop. Otherwise it ends at the first index that has no value.
    for (int i = 0; entry; ++i) {
        const char* v = libinfoNthProperty(entry, LIB_QUILLET_FILES, i);
        if (!v)
            break;
        addFile(record->all, quilletEscapeBlanks(v).c_str(), d);
    }
}

}  // namespace

QuilletState& quilletState() { return g; }

const char* quilletSourceDirectory(LibUnit* unit)
{
    // Without -fullsrcpath there is no directory, and addFile() leaves relative names as they are.
    // With it, the unit's own directory comes before its primary's, and the library's is the last
    // resort.
    if (!g.fullSourcePath || !unit)
        return nullptr;
    if (const char* d = libinfoUnitProperty(unit, LIB_SOURCE_DIR))
        return d;
    if (LibUnit* p = libinfoUnitPrimary(unit))
        if (const char* d = libinfoUnitProperty(p, LIB_SOURCE_DIR))
            return d;
    return libinfoLibraryProperty(libinfoUnitLibrary(unit), LIB_SOURCE_DIR);
}

bool QuilletFileSet::contains(const char* item) const
{
    for (const char* s : items)
        if (s == item)
            return true;
    return false;
}

void QuilletFileSet::add(const char* item)
{
    if (!contains(item))
        items.push_back(item);
}

// The order matters: the same files added in another order compare as different.
bool QuilletFileSet::equals(const QuilletFileSet* other) const { return other && items == other->items; }

std::string quilletEncodeName(const char* text)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned c = *p;
        // Printable ASCII and the blanks from tab to carriage return stay as they are. "#" starts
        // a comment in a makefile, so it is encoded along with the remaining control and non-ASCII
        // bytes.
        bool plain = c != '#' && ((c >= 0x20 && c < 0x7f) || (c >= '\t' && c <= '\r'));
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // Three octal digits after "@": "a#b" becomes "a@043b". The largest byte gives @377,
            // which fits the buffer with its end.
            std::snprintf(buf, sizeof buf, "@%03o", c);
            out += buf;
        }
    }
    return out;
}

std::string quilletUpperName(const char* text)
{
    std::string out = text ? text : "";
    // Changes only the letters a to z, so the result does not depend on the locale.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string quilletEscapeBlanks(const char* text)
{
    std::string out;
    // Escapes the space only. Make splits names at blanks, and the backslash keeps a file name
    // with a space in one piece.
    for (const char* p = text; *p; ++p) {
        if (*p == ' ')
            out += '\\';
        out += *p;
    }
    return out;
}

std::string quilletShellEscape(const char* text, bool quoted)
{
    // File names and arguments come from a library's records: in a recipe they must stay
    // one word each and never run as commands. Backslashes are left as they are: one
    // before a blank is the blank's escape.
    const char* special = quoted ? "`\"" : "`;&|<>()'\"*?[]{}~!#\t";
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Outside quotes "x(1).v" becomes "x\(1\).v"; inside double quotes it stays the same. The
        // loop ends before the zero byte, which strchr() would otherwise find as part of the list.
        if (std::strchr(special, *p))
            out += '\\';
        out += *p;
    }
    return out;
}

const char* quilletUnitVarName(const char* library, const char* primary, const char* secondary)
{
    // Library work, primary top and secondary rtl give WORK__top__rtl. Only the library is put in
    // upper case, so units that differ in case keep separate variables.
    std::string v = quilletUpperName(library) + "__" + quilletEncodeName(primary);
    if (secondary)
        v += "__" + quilletEncodeName(secondary);
    return intern(v.c_str());
}

void quilletReportNotFound(const char* libraryPath, const char* primary, const char* secondary)
{
    // The parentheses are passed as separate arguments, so a unit without a secondary is reported
    // without an empty pair.
    msgReport11(noOrigin(), 0, libraryPath ? libraryPath : "", primary ? primary : "", secondary ? "(" : "",
                secondary ? secondary : "", secondary ? ")" : "");
}

bool quilletIsSkippedName(const char* primary)
{
    size_t n = std::strlen(primary);
    // The limits are the lengths of the endings, so a name has to have something in front:
    // "top__vhdl" is skipped, "__vhdl" alone is not.
    return (n > 30 && endsWith(primary, "__qzt__sv__equiv__implct__pack")) ||
           (n > 6 && endsWith(primary, "__vhdl"));
}

bool quilletIsHiddenDunsel(const QuilletUnit* r)
{
    // An analog unit is hidden unless -keep_dunsel was given or -keep_dunsel_unit named its
    // primary or secondary.
    return r->analog && !g.keepDunsel && !inSet(g.keptAnalog, r->primary) &&
           (!r->secondary || !inSet(g.keptAnalog, r->secondary));
}

int quilletToolKind(const LibUnit* unit)
{
    // Result 1 makes quilletScanLibrary() stop with the message about -fast. A null unit gives 0,
    // like the kinds not listed.
    switch (unit ? libinfoUnitKind(unit) : 0) {
    case '4':
    case 'J':
    case 'U':
    case 'X':
    case 'Y':
    case 'v': return 1;
    case 's': return 2;
    default: return 0;
    }
}

bool quilletIsOwnFlatLibrary(const QuilletUnit* record)
{
    LibInfo* lib = record->unit ? libinfoUnitLibrary(record->unit) : nullptr;
    // Type 2 is what quilletScanLibrary() stores as flat. A record without a unit gives false.
    return lib && libinfoLibraryType(lib) == 2;
}

QuilletUnit* quilletNewUnit(const char* library, const char* libraryPath, const char* primary,
                            const char* secondary, LibUnit* unit, LibUnit* quilletEntry)
{
    // unitStore owns the record; the list and the dependencies hold plain pointers to it. The
    // strings are kept as addresses only, so they must be interned or live as long.
    g.unitStore.push_back(std::make_unique<QuilletUnit>());
    QuilletUnit* r = g.unitStore.back().get();
    r->library = library;
    r->libraryPath = libraryPath;
    r->primary = primary;
    r->secondary = secondary;
    r->unit = unit;
    r->quilletEntry = quilletEntry;
    r->varName = quilletUnitVarName(library, primary, secondary);
    // Added at the head, so the list runs from the newest record to the oldest. quilletMain()
    // relies on this to tell the library's own records from later ones.
    r->next = g.unitList;
    g.unitList = r;
    return r;
}

void quilletScanLibrary(const char* name)
{
    const char* path = resolveLibrary(name);
    LibInfo* lib = path ? libinfoGetLibrary(path) : nullptr;
    if (path)
        registerLibrary(name, path);
    // Without the library there is nothing to write a makefile for, so the program ends with
    // status 5.
    if (!path || !lib)
        finish(5);
    g.libraryPath = path;
    g.flat = libinfoLibraryType(lib) == 2;
    // May be null. The units are then scanned all the same, with no quillet entry and so no extra
    // files.
    LibInfo* qlib = libinfoOpenQuillet(path);
    for (LibUnit* u = libinfoFirstPrimary(lib); u; u = libinfoNextPrimary(lib, u)) {
        const char* uname = intern(libinfoUnitName(u));
        if (libinfoUnitIsProtected(u))
            continue;
        // Once any -du was given, only the units it named are kept.
        if (g.duCount > 0 && !inSet(g.units, uname))
            continue;
        if (libinfoUnitKind(u) == 'T' && isAutoOptName(uname))
            continue;
        if (inSet(g.ignore, uname))
            continue;
        // A unit of this kind gets no record. If it was asked for by -du the run ends with 1;
        // otherwise a message is given and the scan goes on.
        if (libinfoUnitKind(u) == 's') {
            if (inSet(g.units, uname)) {
                msgReport47(noOrigin(), 0, uname);
                finish(1);
            }
            msgReport142(noOrigin(), 0, uname);
            continue;
        }
        LibUnit* entry = qlib ? libinfoFindUnitExact(qlib, uname, nullptr) : nullptr;
        QuilletUnit* r = quilletNewUnit(name, path, uname, nullptr, u, entry);
        g_userData[u] = r;
        for (LibUnit* s = libinfoUnitFirstSecondary(u); s; s = libinfoNextSecondary(u, s)) {
            const char* sname = intern(libinfoUnitName(s));
            if (inSet(g.ignoredPrimaries, uname) && inSet(g.ignoredSecondaries, sname))
                continue;
            if (quilletToolKind(u) == 1) {
                msg_fprintf(MSG_F_ERROR, stderr,
                            "Design unit '%s' was compiled with -fast. Every design unit in "
                            "library '%s' must be compiled without -fast in order for "
                            "quillet to work.\n",
                            uname, name);
                finish(1);
            }
            LibUnit* sentry = nullptr;
            if (qlib) {
                // The secondary's entry is looked up below the entry of its primary, so it stays
                // null if the primary has none.
                if (LibUnit* qp = libinfoFindUnitExact(qlib, uname, nullptr))
                    sentry = libinfoFindSecondaryExact(qp, sname);
            }
            QuilletUnit* sr = quilletNewUnit(name, path, uname, sname, s, sentry);
            g_userData[s] = sr;
        }
    }
}

void quilletAddDependency(QuilletUnit* record, const char* library, const char* primary,
                          const char* secondary)
{
    // "work" in a dependency means the library that holds the depending unit, whatever the ini
    // maps work to. quilletScanUnit() must have set currentLibraryPath before this call.
    const char* path = library == g.work ? g.currentLibraryPath : resolveLibraryQuietly(library);
    // A library that cannot be resolved drops the dependency without a message from this code.
    if (!path)
        return;
    registerLibrary(library, path);
    LibInfo* lib = libinfoGetLibrary(path);
    LibUnit* u = lib ? libinfoLookupUnit(lib, primary, secondary) : nullptr;
    QuilletUnit* dep = nullptr;
    if (u) {
        auto it = g_userData.find(u);
        if (it != g_userData.end())
            dep = it->second;
    }
    if (!dep) {
        // The unit lies outside the scanned set. Its make path has to be set here, because
        // quilletMain() runs quilletScanUnit() only on the library's own records.
        dep = quilletNewUnit(library, path, primary, secondary, nullptr, nullptr);
        if (u) {
            dstr dir;
            dstrInit(&dir);
            libdirUnitDir(u, &dir);
            std::string mp = "$(LIB_" + quilletUpperName(library) + ")";
            // In a flat library the unit has no directory of its own to name. In other libraries,
            // unit directory /pkg below library utils gives $(LIB_UTILS)/pkg.
            if (libinfoLibraryType(lib) != 2)
                mp += belowLibrary(dvalue(&dir), path);
            dstrFree(&dir);
            dep->makePath = intern(mp.c_str());
            dep->unit = u;
            // Stored so that the next dependency on this unit finds the same record.
            g_userData[u] = dep;
        } else {
            quilletReportNotFound(path, primary, secondary);
        }
    }
    // Added at the front, so the dependencies end up in the reverse order of the calls. A unit
    // that was reported as not found is added too, with a null unit.
    record->dependencies.push_front(dep);
}

namespace {

bool ignoredDependency(const char* primary, const char* secondary)
{
    // Applies the same -ignore sets as the library scan, so an ignored unit does not come back as
    // a prerequisite. Both names must be interned.
    if (inSet(g.ignore, primary))
        return true;
    return secondary && inSet(g.ignoredSecondaries, secondary) && inSet(g.ignoredPrimaries, primary);
}

int scanOptimizedDesign(QuilletUnit* r, LibUnit* unit)
{
    OptDesign* design = optdesignNewHandle();
    if (!optdesignOpenChecked(design, unit)) {
        // The handle is made separately from opening the design, so it has to be freed even when
        // the open fails.
        optdesignFreeHandle(design);
        reportText("Could not read dependency file of optimized design unit %s in library %s.\n", r->primary,
                   r->library);
        return 0;
    }
    LibInfo* current = libinfoUnitLibrary(unit);
    const char* currentPhysical = current ? libinfoLibraryPath(current) : nullptr;
    int n = optdesignDependencyCount(design);
    for (int i = 0; i < n; ++i) {
        const char *display, *library, *primary, *secondary;
        optdesignDependency(design, i, &display, &library, &primary, &secondary);
        if (!library || !primary)
            continue;
        const char* lname = library;
        // The design names its libraries by path. Unless -fullsrcpath keeps the paths, they are
        // turned back into logical names: the design's own library gets the name used for this
        // record, others the one libdirLogicalName() gives.
        if (!g.fullSourcePath) {
            if (currentPhysical && std::strcmp(library, currentPhysical) == 0)
                lname = r->library;
            else
                lname = libdirLogicalName(library);
        }
        const char* p = intern(primary);
        // An empty secondary becomes null, which is how the records and lookups mark a unit
        // without one.
        const char* s = secondary && *secondary ? intern(secondary) : nullptr;
        if (ignoredDependency(p, s))
            continue;
        quilletAddDependency(r, intern(lname), p, s);
    }
    optdesignClose(design);
    optdesignFreeHandle(design);
    return 1;
}

}  // namespace

int quilletScanUnit(QuilletUnit* r)
{
    dstr dir;
    dstrInit(&dir);
    // Works out where the unit is before the library is opened. If that fails, the unit is
    // reported and its record gets no make path.
    if (!libdirUnitPath(r->libraryPath, r->primary, r->secondary, &dir)) {
        dstrFree(&dir);
        quilletReportNotFound(r->libraryPath, r->primary, r->secondary);
        return 0;
    }
    std::string directory = dvalue(&dir);
    dstrFree(&dir);
    LibInfo* lib = libinfoGetLibrary(r->libraryPath);
    LibUnit* unit = lib ? libinfoLookupUnit(lib, r->primary, r->secondary) : nullptr;
    bool flat = lib && libinfoLibraryType(lib) == 2;
    std::string mp = "$(LIB_" + quilletUpperName(r->library) + ")";
    // A unit of a flat library is represented by the library variable alone. An optimized design
    // is the exception and keeps its directory in the path.
    if (!flat || isOptimizedDesign(unit))
        mp += belowLibrary(directory, r->libraryPath);
    r->makePath = intern(mp.c_str());
    // quilletAddDependency() reads this to resolve "work", so it must be set before either kind of
    // dependency scan below.
    g.currentLibraryPath = r->libraryPath;
    if (!unit)
        return 0;
    bool vhdl = libinfoIsVhdlUnit(unit);
    LibUnit* entry = r->quilletEntry;
    // An optimized design takes its dependencies from its own dependency file, so it passes by the
    // source file and property steps below.
    if (isOptimizedDesign(unit))
        return scanOptimizedDesign(r, unit);
    const char* srcDir = quilletSourceDirectory(unit);
    collectFiles(unit, entry, r, LIB_SOURCE, srcDir);
    // Main sources are required, so the unit is given up here, before its dependencies are read.
    // The other three kinds of source may be empty.
    if (!r->sources || r->sources->items.empty()) {
        reportText("Could not get source file name from %s.\n", directory.c_str());
        return 0;
    }
    collectFiles(unit, entry, r, LIB_SOURCE_HDL, srcDir);
    collectFiles(unit, entry, r, LIB_SOURCE_PSL, srcDir);
    collectFiles(unit, entry, r, LIB_SOURCE_SYSTEMC, srcDir);
    int result = 1;
    for (LibPropertyCell* c = libinfoUnitProperties(unit); c; c = libinfoCellNext(c)) {
        LibProperty* p = libinfoCellProperty(c);
        if (libinfoPropertyCode(p) != LIB_DEPENDS)
            continue;
        char *l = nullptr, *pr = nullptr, *s = nullptr, *v = nullptr;
        // An entry that cannot be parsed is reported and makes the result 0, but the remaining
        // dependencies are still read.
        if (!libinfoParseDependency(p, &l, &pr, &s, &v, vhdl ? 1 : 0)) {
            msgReport1932(noOrigin(), 0, libinfoPropertyValue(p));
            result = 0;
            continue;
        }
        // Interned before the parser's strings are freed, because the records keep these addresses
        // for the rest of the run.
        const char* il = intern(l);
        const char* ip = intern(pr);
        const char* is = s && *s ? intern(s) : nullptr;
        common_free(l);
        common_free(pr);
        if (s)
            common_free(s);
        if (v)
            common_free(v);
        if (!il || !ip || ignoredDependency(ip, is))
            continue;
        quilletAddDependency(r, il, ip, is);
    }
    return result;
}

int quilletMain(int argc, char** argv)
{
    g = QuilletState{};
    // The map points into the records that the line above has just released, so it must be emptied
    // along with them.
    g_userData.clear();
    // Standard output carries the makefile, so messages have to go elsewhere.
    msgSetTranscriptStream(stderr);
    msgSetToolType(kToolType);
    const char* program = argc > 0 ? argv[0] : "quillet";
    tcl_startup_init(program);
    locmap_init(program);
    libstore_install_base_services();
    if (TakeIniFileOption(argc, argv, nullptr, nullptr) != 0)
        return 1;
    msgInitialize();

    std::vector<char*> args(argv, argv + argc);
    std::string joined;
    if (libinfoMixedSignalAvailable()) {
        joined = program;
        for (int i = 1; i < argc; ++i)
            joined += std::string(" ") + argv[i];
        intptr_t word = 0;
        // The hook sees the whole command line as one string. If it hands back a word, that is
        // added below as the operand of -f, so expand_file_switch() treats it like one typed by
        // the user.
        if (!libinfoMixedSignalPreprocess(joined.data(), &word))
            g.failure = true;
        if (word) {
            args.push_back(const_cast<char*>("-f"));
            args.push_back(reinterpret_cast<char*>(word));
        }
    }
    // Ends the vector with a null as argv does. The count below leaves it out: three arguments
    // make four entries and n is 3.
    args.push_back(nullptr);
    int n = static_cast<int>(args.size()) - 1;
    char** v = args.data();
    // Replaces both the count and the vector, so from here on the options must be read from v and
    // n and not from argv.
    if (expand_file_switch(&n, &v) != 0)
        finish(1);

    const char* library = nullptr;
    for (int i = 1; i < n; ++i) {
        const char* a = v[i];
        if (a[0] != '-') {
            // Only one library can be named; a second word without "-" is a usage error.
            if (library)
                usageError();
            library = a;
            continue;
        }
        if (arg_asks_for_help(a)) {
            std::fputs(kUsage, stdout);
            finish(0);
        }
        switch (matchOption(a)) {
        case OPT_HELP:
        case OPT_USAGE: std::fputs(kUsage, stdout); finish(0);
        case OPT_F:
            // expand_file_switch() has already handled the file, so only its name is passed over
            // here.
            if (i + 1 >= n)
                usageError();
            ++i;
            break;
        case OPT_EXPAND: break;
        case OPT_FULLSRCPATH: g.fullSourcePath = true; break;
        case OPT_NOLINEWRAP: g.lineWrap = false; break;
        case OPT_KEEP_DUNSEL: g.keepDunsel = true; break;
        case OPT_WEAK: g.weakPembryDepends = true; break;
        case OPT_SPLIT: g.splitPembryRules = true; break;
        case OPT_IGNORE:
            if (i + 1 >= n)
                usageError();
            takeIgnore(v[++i]);
            break;
        case OPT_KEEP_DUNSEL_UNIT:
            if (i + 1 >= n)
                usageError("-keep_dunsel_unit requires unit name as next argument\n");
            addToSet(g.keptAnalog, v[++i]);
            break;
        case OPT_DU:
            if (i + 1 >= n)
                usageError();
            addToSet(g.units, v[++i]);
            ++g.duCount;
            break;
        case OPT_INI:
            // The ini file was taken by TakeIniFileOption() at the start; its name must not be
            // read as the library.
            if (i + 1 < n)
                ++i;
            break;
        case OPT_CYGDRIVE: g.cygdrive = true; break;
        case OPT_NONE: usageError();
        }
    }
    g.libraryName = intern(library ? library : "work");
    // quilletAddDependency() compares library names with this address, so it has to be set before
    // any unit is scanned.
    g.work = intern("work");
    quilletScanLibrary(g.libraryName);
    // Remembers the head before dependencies are scanned. Records made for outside units are put
    // in front of it, so following next from here meets only the library's own units.
    g.ownUnits = g.unitList;
    // The results are not used: a unit that fails does not stop the others, and the error count
    // below decides whether anything is printed.
    for (QuilletUnit* r = g.ownUnits; r; r = r->next)
        if (!quilletIsSkippedName(r->primary))
            quilletScanUnit(r);
    // The text is built in g.makefile and not printed yet, so it can still be held back.
    quilletWriteMakefile();
    // A makefile from a run that reported an error lacks rules or prerequisites, yet would
    // run as if complete: nothing of it is written, and the status says the run failed.
    int errors = 0;
    msgSysGetCounts(&errors, nullptr, nullptr, nullptr);
    if (errors > 0) {
        msg_fprintf(MSG_F_ERROR, stderr, "No makefile written: %d error%s reported.\n", errors,
                    errors == 1 ? " was" : "s were");
        finish(1);
    }
    const std::string& text = g.makefile;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The exit status is what utilEndStandardOutput() returns and not a fixed 0, so trouble it
    // finds with the output can reach the caller, usually a shell redirecting into a makefile.
    finish(utilEndStandardOutput(0, 1));
}

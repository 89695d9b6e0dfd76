// Design-unit queries and dependency values.
#include "libstore/libinfo_query.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/file_status.h"
#include "base/lex_scan.h"
#include "base/pool.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"

namespace {

// Build-time texts of the store's version stamps.
constexpr const char* kReleaseId = "2026.1";
constexpr const char* kFullRelease = "2026.1.1001";
constexpr const char* kBuildDate = "Dec 17 2026";
constexpr int kStampNumber = 71;

int kindOf(const LibUnit* unit) { return unit ? (unit->kind & 0xff) : 0; }

// 0 is refused because strchr would find the NUL that closes the set, and a missing unit would
// then match every set. Kinds from 128 up are refused too, as the sets hold plain ASCII
// characters.
bool kindIn(int kind, const char* set) { return kind > 0 && kind < 128 && std::strchr(set, kind) != nullptr; }

constexpr const char* kVerilogKinds = "456HJUWXYquv";
constexpr const char* kVhdlKinds = "*-/ABCEP";
constexpr const char* kOptimisedSecondaryKinds = "56HWqu";

bool foreignKindIs(const LibUnit* unit, const char* want)
{
    const char* value = libinfoUnitProperty(unit, LIB_FOREIGN_DESIGN_UNIT_KIND);
    return value && std::strcmp(value, want) == 0;
}

char* copyBytes(const char* bytes, size_t n)
{
    auto* copy = static_cast<char*>(common_malloc(n + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    return copy;
}

void freeAll(char** a, char** b, char** c, char** d)
{
    for (char** p : {a, b, c, d}) {
        common_free(*p);
        *p = nullptr;
    }
}

// Hands the parsed fields to the caller's outputs (or frees those nobody takes).
void deliver(char* value, char** out)
{
    if (out)
        *out = value;
    else
        common_free(value);
}

void clearOut(char** library, char** primary, char** secondary, char** version)
{
    for (char** p : {library, primary, secondary, version})
        if (p)
            *p = nullptr;
}

// For the kinds in kOptimisedSecondaryKinds the primary's property decides, when there is a
// primary, and the unit's own is not looked at. Other units, VHDL architectures ('A') among them,
// answer for themselves. A property with value 0 counts as not protected.
bool protectedBy(const LibUnit* unit, int code)
{
    if (!unit)
        return false;
    const LibUnit* owner = unit;
    if (kindIn(kindOf(unit), kOptimisedSecondaryKinds) && unit->primary)
        owner = unit->primary;
    int64_t value = 0;
    return libinfoUnitGetIntProperty(owner, code, &value) && value != 0;
}

// NULL and an empty text count as equal, so a dependency without a secondary matches a query that
// passes either.
bool sameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

}  // namespace

// --- kind predicates -------------------------------------------------------------------------

bool libinfoIsVerilogUnit(const LibUnit* unit) { return kindIn(kindOf(unit), kVerilogKinds); }

bool libinfoIsVhdlUnit(const LibUnit* unit)
{
    int kind = kindOf(unit);
    return kindIn(kind, kVhdlKinds) || kind == LIB_VH_CONTEXT_DECL;
}

bool libinfoIsSystemCUnit(const LibUnit* unit) { return kindOf(unit) == 's'; }
bool libinfoIsSecondaryKind(const LibUnit* unit) { return kindIn(kindOf(unit), "*56ABHWqu"); }
bool libinfoIsEntity(const LibUnit* unit) { return kindOf(unit) == 'E'; }
bool libinfoIsAmsNextgenUnit(const LibUnit* unit) { return kindIn(kindOf(unit), "*-/"); }
bool libinfoIsVhdlAmsKind(int kind) { return kindIn(kind, "%&()["); }
bool libinfoIsVhdlAmsUnit(const LibUnit* unit) { return libinfoIsVhdlAmsKind(kindOf(unit)); }
bool libinfoIsVhdlAmsArch(const LibUnit* unit) { return kindOf(unit) == '&'; }
bool libinfoIsVerilogAmsKind(int kind) { return kindIn(kind, ":;<>"); }
bool libinfoIsVerilogAmsUnit(const LibUnit* unit) { return libinfoIsVerilogAmsKind(kindOf(unit)); }
bool libinfoIsSpiceKind(int kind) { return kind == '?'; }
bool libinfoIsCsSpiceKind(int kind) { return kind == '_'; }

// Besides the kind '?', a unit of kind 'A' or '&' counts when its LIB_FOREIGN_DESIGN_UNIT_KIND
// value is exactly "S". libinfoIsCsSpiceUnit does the same with '_' and "C".
bool libinfoIsSpiceUnit(const LibUnit* unit)
{
    int kind = kindOf(unit);
    return kind == '?' || ((kind == '&' || kind == 'A') && foreignKindIs(unit, "S"));
}

bool libinfoIsCsSpiceUnit(const LibUnit* unit)
{
    int kind = kindOf(unit);
    return kind == '_' || ((kind == '&' || kind == 'A') && foreignKindIs(unit, "C"));
}

bool libinfoIsAnalogUnit(const LibUnit* unit)
{
    return unit && (libinfoIsVerilogAmsUnit(unit) || libinfoIsVhdlAmsUnit(unit) ||
                    libinfoIsCsSpiceUnit(unit) || libinfoIsSpiceUnit(unit));
}

// The answer comes from a secondary, not from the unit itself: the first one with instance 0, or
// the first in the list when none has 0. Without secondaries it is false. A NULL unit leaves at
// the kind test, since kindOf gives 0 for it.
bool libinfoEntityIsAnalog(const LibUnit* unit)
{
    int kind = kindOf(unit);
    if (kind != 'E' && kind != '%')
        return false;
    const LibUnit* chosen = unit->firstSecondary;
    for (const LibUnit* s = unit->firstSecondary; s; s = s->next)
        if (s->instance == 0) {
            chosen = s;
            break;
        }
    return chosen && libinfoIsAnalogUnit(chosen);
}

bool libinfoUnitIsProtected(const LibUnit* unit) { return protectedBy(unit, LIB_PROTECTED_DU); }

bool libinfoUnitIsPartiallyProtected(const LibUnit* unit)
{
    return protectedBy(unit, LIB_PARTIALLY_PROTECTED_DU);
}

// --- names -------------------------------------------------------------------------------------

const char* libinfoUnitDisplayNameOrNull(const LibUnit* unit)
{
    if (!unit)
        return nullptr;
    // A protected unit shows its LIB_SHORT_NAME, or NULL when it has none. There is no fallback to
    // unit->name, which would show the name that protection hides.
    if (libinfoUnitIsProtected(unit))
        return libinfoUnitProperty(unit, LIB_SHORT_NAME);
    return unit->name;
}

const char* libinfoUnitDisplayName(const LibUnit* unit)
{
    const char* name = libinfoUnitDisplayNameOrNull(unit);
    return name ? name : "";
}

const char* libinfoUnitKindName(int kind)
{
    switch (kind) {
    case 'E': return "Entity";
    case 'A': return "Architecture";
    case 'P': return "Package";
    case 'B': return "Package body";
    case 'C': return "Configuration";
    case LIB_VH_CONTEXT_DECL: return "Context declaration";
    case '-': return "Ams entity";
    case '*': return "Ams architecture";
    case '/': return "Ams package";
    case 'v':
    case 'q': return "Module";
    case 'U': return "UDP";
    case 'J': return "Configuration";
    case 'X':
    case '6': return "Package";
    case 'Y':
    case 'W': return "Interface";
    case '4':
    case '5': return "Program";
    case 's': return "SystemC module";
    default: return nullptr;
    }
}

// --- dependencies ------------------------------------------------------------------------------

int libinfoDependencyKind(const LibProperty* property)
{
    const char* value = property ? libinfoPropertyValue(property) : nullptr;
    if (!value || !value[0])
        return 0;
    auto first = static_cast<unsigned char>(value[0]);
    // "^A" gives 65 + 128 = 193, the reverse of what libinfoFormatDependency writes for such kinds
    // from format 3 on. A '^' with nothing after it is taken as the plain character.
    if (first == '^' && value[1])
        return (static_cast<unsigned char>(value[1]) & 0x7f) + 128;
    return first;
}

// From format 3 on, a field is written as its length in bytes, a blank and the text, so names may
// hold blanks. Kind 'v', library work and primary top without the rest give "vx4 work 3 top 0 0 ".
// Lower formats put plain words one blank apart, as in "v work top 123" with version 123. The
// returned text belongs to out.
const char* libinfoFormatDependency(dstr* out, int format, int kind, const char* library, const char* primary,
                                    const char* secondary, const char* version)
{
    const char* lib = library ? library : "";
    const char* pri = primary ? primary : "";
    const bool hasSecondary = secondary && secondary[0];
    const bool hasVersion = version && version[0];
    if (format >= 3) {
        if (kind >= 128)
            dstrPrintf(out, "^%cx%zu %s %zu %s", static_cast<char>(kind & 0x7f), std::strlen(lib), lib,
                       std::strlen(pri), pri);
        else
            dstrPrintf(out, "%cx%zu %s %zu %s", static_cast<char>(kind), std::strlen(lib), lib,
                       std::strlen(pri), pri);
        if (hasSecondary)
            dstrAppendPrintf(out, " %zu %s", std::strlen(secondary), secondary);
        else
            dstrAppend(out, " 0");
        // The closing " 0 " needs its last blank: libinfoParseCountedField expects a blank after
        // the number even when the field is empty.
        if (hasVersion)
            dstrAppendPrintf(out, " %zu %s", std::strlen(version), version);
        else
            dstrAppend(out, " 0 ");
    } else if (hasSecondary) {
        dstrPrintf(out, "%c %s %s %s %s", static_cast<char>(kind), lib, pri, secondary,
                   version ? version : "");
    } else {
        dstrPrintf(out, "%c %s %s %s", static_cast<char>(kind), lib, pri, version ? version : "");
    }
    return dstrValue(out);
}

// The layout follows the format of the unit's own library; for a unit without a library nothing is
// added.
void libinfoUnitAddDependency(LibUnit* unit, int kind, const char* library, const char* primary,
                              const char* secondary, const char* version)
{
    if (!unit || !unit->library)
        return;
    dstr value;
    dstrInit(&value);
    libinfoFormatDependency(&value, unit->library->format, kind, library, primary, secondary, version);
    libinfoUnitPrependString(unit, LIB_DEPENDS, dstrValue(&value));
    dstrFree(&value);
}

// Reads one field written as length, blank and text. The cursor moves on success alone. A length
// of 0 leaves the field NULL, which callers take as missing. From "4 work 3 top" it takes work and
// leaves the cursor on the blank before the 3.
bool libinfoParseCountedField(const char** cursor, char** field)
{
    *field = nullptr;
    const char* p = *cursor;
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9')
        return false;  // no number (a sign included)
    const size_t rest = std::strlen(p);
    uint64_t length = 0;
    // Testing against the remaining length after each digit also keeps the number from
    // overflowing, however many digits follow.
    for (; *p >= '0' && *p <= '9'; ++p) {
        length = length * 10 + static_cast<uint64_t>(*p - '0');
        if (length > rest)
            return false;  // longer than the whole value: never read past it
    }
    if (*p != ' ')
        return false;
    ++p;
    if (length > std::strlen(p))
        return false;
    if (length > 0) {
        *field = copyBytes(p, static_cast<size_t>(length));
        if (!*field)
            return false;
        p += length;
    }
    *cursor = p;
    return true;
}

// All four fields have to be there, the last two may be empty, and the text must end right after
// the fourth. A failure frees what was parsed so far and sets the outputs to NULL, so the caller
// gets no partial result.
bool libinfoParseDependencyX(const char* text, char** library, char** primary, char** secondary,
                             char** version)
{
    char* fields[4] = {nullptr, nullptr, nullptr, nullptr};
    const char* p = text;
    bool ok = true;
    for (char*& f : fields)
        if (!(ok = libinfoParseCountedField(&p, &f)))
            break;
    if (ok && (*p != '\0' || !fields[0] || !fields[1]))
        ok = false;
    if (!ok) {
        freeAll(&fields[0], &fields[1], &fields[2], &fields[3]);
        clearOut(library, primary, secondary, version);
        return false;
    }
    deliver(fields[0], library);
    deliver(fields[1], primary);
    deliver(fields[2], secondary);
    deliver(fields[3], version);
    return true;
}

// Takes the next word from a text separated by blanks and moves the cursor behind it. A word that
// starts with a backslash is an escaped identifier and goes to the scanner, with vhdl choosing its
// closing character. When just blanks are left the result is NULL.
char* libinfoParseWord(const char** cursor, int vhdl)
{
    const char* p = *cursor;
    while (*p == ' ')
        ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    if (*p == '\\') {
        // The scanner takes the text after the opening backslash and gives the token
        // with it; VHDL identifiers close with a backslash, others with a blank.
        const char* scan = p + 1;
        size_t rest = std::strlen(scan);
        int count = rest > 0x7fffffff ? 0x7fffffff : static_cast<int>(rest);
        int ok = 0;
        const char* token = lex_scan_escaped_identifier(&count, &scan, &ok, 1, vhdl ? '\\' : ' ');
        char* word = copyBytes(token, std::strlen(token));
        *cursor = scan;
        return word;
    }
    const char* end = std::strchr(p, ' ');
    if (!end)
        end = p + std::strlen(p);
    char* word = copyBytes(p, static_cast<size_t>(end - p));
    *cursor = end;
    return word;
}

// Reads the older layout: library, primary, an optional secondary and the version. " work top rtl
// 123" fills all four, while " work top 123" has no secondary and 123 is the version. Fewer than
// two words is a failure and leaves the outputs NULL.
bool libinfoParseDependencyOld(const char* text, char** library, char** primary, char** secondary,
                               char** version, int vhdl)
{
    const char* p = text;
    char* words[4] = {nullptr, nullptr, nullptr, nullptr};
    for (char*& w : words) {
        w = libinfoParseWord(&p, vhdl);
        if (!w)
            break;
    }
    if (!words[0] || !words[1]) {
        freeAll(&words[0], &words[1], &words[2], &words[3]);
        clearOut(library, primary, secondary, version);
        return false;
    }
    deliver(words[0], library);
    deliver(words[1], primary);
    if (words[3]) {
        deliver(words[2], secondary);
        deliver(words[3], version);
    } else {
        deliver(nullptr, secondary);
        deliver(words[2], version);  // a third word alone is the version
    }
    return true;
}

// Skips the kind, which takes one character, or two when it starts with '^', and picks the parser
// by what follows: an 'x' marks counted fields, while the older layout has a blank there. The
// caller owns the texts it gets and releases them with common_free; for an output passed as NULL
// the text is freed here.
bool libinfoParseDependencyValue(const char* value, char** library, char** primary, char** secondary,
                                 char** version, int vhdl)
{
    clearOut(library, primary, secondary, version);
    if (!value || !value[0])
        return false;
    const char* p = value + 1;
    if (value[0] == '^') {
        if (!value[1])
            return false;
        p = value + 2;
    }
    if (*p == 'x')
        return libinfoParseDependencyX(p + 1, library, primary, secondary, version);
    return libinfoParseDependencyOld(p, library, primary, secondary, version, vhdl);
}

bool libinfoParseDependency(const LibProperty* property, char** library, char** primary, char** secondary,
                            char** version, int vhdl)
{
    if (!property) {
        clearOut(library, primary, secondary, version);
        return false;
    }
    return libinfoParseDependencyValue(libinfoPropertyValue(property), library, primary, secondary, version,
                                       vhdl);
}

// True when one LIB_DEPENDS property names this library, primary and secondary; versions are not
// compared. A stored "work" is first replaced by the path found for it, unless the caller asks for
// "work" itself. A value that can't be parsed is passed over.
bool libinfoUnitDependsOn(const LibUnit* unit, const char* library, const char* primary,
                          const char* secondary)
{
    if (!unit)
        return false;
    const int vhdl = libinfoIsVhdlUnit(unit) ? 1 : 0;
    const bool callerIsWork = library && std::strcmp(library, "work") == 0;
    std::string workPath;
    bool workResolved = false;
    for (const LibPropertyCell* c = unit->properties; c; c = c->next) {
        if (c->property->code != LIB_DEPENDS)
            continue;
        char* lib = nullptr;
        char* pri = nullptr;
        char* sec = nullptr;
        if (!libinfoParseDependency(c->property, &lib, &pri, &sec, nullptr, vhdl))
            continue;
        std::string depLibrary = lib;
        if (!callerIsWork && depLibrary == "work") {
            // The lookup runs at most once per call, and not at all without a stored "work". When
            // it finds no path, the word itself is compared.
            if (!workResolved) {
                const char* path = libdirFindLibrary("work", 1);
                workPath = path ? path : "work";
                workResolved = true;
            }
            depLibrary = workPath;
        }
        const bool match =
            sameText(depLibrary.c_str(), library) && sameText(pri, primary) && sameText(sec, secondary);
        common_free(lib);
        common_free(pri);
        common_free(sec);
        if (match)
            return true;
    }
    return false;
}

// --- source, lines and options -----------------------------------------------------------------

void libinfoUnitLines(const LibUnit* unit, int* first, int* second, int* third)
{
    for (int* p : {first, second, third})
        if (p)
            *p = 0;
    const char* value = unit ? libinfoUnitProperty(unit, LIB_LINE) : nullptr;
    if (!value)
        return;
    // These kinds store three numbers: "1 42 7" gives 1, 42 and 7. libinfoUnitLineSourceFile takes
    // the first as an index among the LIB_SOURCE properties and the second as the line. Numbers
    // missing at the end read as 0, because strtol returns 0 and stays in place when it finds no
    // digits. Other kinds have one number read, which goes to second.
    if (kindIn(kindOf(unit), "456HJUWXYquv~")) {
        char* end = nullptr;
        long a = std::strtol(value, &end, 10);
        long b = std::strtol(end, &end, 10);
        long c = std::strtol(end, &end, 10);
        if (first)
            *first = static_cast<int>(a);
        if (second)
            *second = static_cast<int>(b);
        if (third)
            *third = static_cast<int>(c);
    } else if (second) {
        *second = static_cast<int>(std::strtol(value, nullptr, 10));
    }
}

// For kinds with a single line number the index stays 0. A negative index gives no path.
bool libinfoUnitLineSourceFile(const LibUnit* unit, const char** path, int* line, int* third)
{
    int index = 0;
    libinfoUnitLines(unit, &index, line, third);
    const char* source = (unit && index >= 0) ? libinfoNthProperty(unit, LIB_SOURCE, index) : nullptr;
    if (path)
        *path = source;
    return source != nullptr;
}

const char* libinfoUnitSourcePath(dstr* buffer, const char* libraryDirectory, const char* unit,
                                  const char* secondary, int* line)
{
    if (line)
        *line = 0;
    LibInfo* lib = libraryDirectory ? libinfoGetLibrary(libraryDirectory) : nullptr;
    if (!lib || !unit || !buffer)
        return nullptr;
    LibUnit* found = secondary ? libinfoFindUnit(lib, unit, secondary)
                               : libinfoFindPrimary(lib, unit, 0, libinfoUnitNameEquals, nullptr);
    if (!found)
        return nullptr;
    // A relative file is joined with LIB_SOURCE_DIR: /p and rtl/top.v give /p/rtl/top.v. With no
    // directory, or ".", the file stays as stored.
    const char* file = libinfoUnitProperty(found, LIB_SOURCE);
    const char* dir = libinfoUnitProperty(found, LIB_SOURCE_DIR);
    // File and directory are taken from the primary together, so that one unit's directory is not
    // joined with another's file. The line further down still comes from the unit that was found.
    if (!file && secondary && found->primary) {
        file = libinfoUnitProperty(found->primary, LIB_SOURCE);
        dir = libinfoUnitProperty(found->primary, LIB_SOURCE_DIR);
    }
    if (!file)
        return nullptr;
    // On Linux a path is absolute when it starts with '/' or with a '$' reference.
    if (!dir || std::strcmp(dir, ".") == 0 || file[0] == '/' || file[0] == '$')
        dstrPrintf(buffer, "%s", file);
    else
        dstrPrintf(buffer, "%s/%s", dir, file);
    if (line) {
        int ignored = 0;
        libinfoUnitLines(found, &ignored, line, &ignored);
    }
    return dstrValue(buffer);
}

// Gives the latest modification time among the LIB_SOURCE files of the unit and of its primary, so
// a change to either one's sources counts. The times are asked for anew at each call; without
// sources the result is 0.
int64_t libinfoUnitSourceTime(const LibUnit* unit)
{
    int64_t newest = 0;
    const LibUnit* owners[] = {unit, unit ? unit->primary : nullptr};
    for (const LibUnit* u : owners) {
        if (!u)
            continue;
        for (const LibPropertyCell* c = u->properties; c; c = c->next) {
            if (c->property->code != LIB_SOURCE)
                continue;
            int64_t t = path_mtime(libinfoPropertyValue(c->property));
            if (t > newest)
                newest = t;
        }
    }
    return newest;
}

const char* libinfoUnitCompileOptions(dstr* buffer, const char* libraryDirectory, const char* unit,
                                      const char* secondary)
{
    LibInfo* lib = libraryDirectory ? libinfoGetLibrary(libraryDirectory) : nullptr;
    if (!lib || !unit || !buffer)
        return nullptr;
    LibUnit* found = libinfoFindUnit(lib, unit, secondary);
    if (!found)
        return nullptr;
    // LIB_EXT_OPTIONS wins over LIB_OPTIONS. A unit with neither gives an empty text, while NULL
    // means that an argument was missing or that the library or unit was not found.
    const char* options = libinfoUnitProperty(found, LIB_EXT_OPTIONS);
    if (!options)
        options = libinfoUnitProperty(found, LIB_OPTIONS);
    dstrPrintf(buffer, "%s", options ? options : "");
    return dstrValue(buffer);
}

// --- version texts -----------------------------------------------------------------------------

const char* libinfoReleaseId() { return kReleaseId; }
const char* libinfoFullRelease() { return kFullRelease; }
const char* libinfoBuildDate() { return kBuildDate; }

const char* libinfoVersionStamp(int character, dstr* buffer)
{
    if (!buffer)
        return nullptr;
    // For the character a this gives "V;a;2026.1;71".
    return dstrPrintf(buffer, "%c;%c;%s;%d", 'V', static_cast<char>(character), kReleaseId, kStampNumber);
}

const char* libinfoVersionBanner(const char* tool)
{
    // The next call overwrites this one string, so a caller that needs the text longer has to copy
    // it.
    static std::string text;
    text = tool ? tool : "";
    text += ' ';
    text += kReleaseId;
    text += ' ';
    text += kFullRelease;
    text += ", ";
    text += kBuildDate;
    return text.c_str();
}

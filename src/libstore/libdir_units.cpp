// Design-unit directories and files, and the library information behind the
// file-access layer's library types.
#include "libstore/libdir_units.h"

#include <strings.h>

#include <cstring>

#include "base/dstr.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"

// The short name wins when the unit has one, so two units whose names differ can be told apart on
// disk only by what this returns; libdirPrimaryDir and libdirUnitDir build their path parts from
// it.
const char* libdirUnitDirName(const LibUnit* unit)
{
    if (!unit)
        return nullptr;
    const char* shortName = libinfoUnitProperty(unit, LIB_SHORT_NAME);
    return shortName ? shortName : unit->name;
}

int libdirPrimaryDir(const LibUnit* unit, dstr* out)
{
    const LibUnit* primary = unit->primary ? unit->primary : unit;
    const char* directory = libinfoLibraryPath(libinfoUnitLibrary(unit));
    if (!directory)
        directory = "";
    // The order of the tests matters: a SystemC primary shares "_mxl_sc" whatever the unit is, and
    // "_dunsel" needs both the unit and its primary to be analog. Otherwise library "/work" and
    // primary "top" give "/work/top".
    if (primary->kind == LIB_SC_MODULE)
        dstrPrintf(out, "%s/%s", directory, "_mxl_sc");
    else if (libinfoIsAnalogUnit(unit) && libinfoIsAnalogUnit(primary))
        dstrPrintf(out, "%s/_dunsel", directory);
    else
        dstrPrintf(out, "%s/%s", directory, libdirUnitDirName(primary));
    return 1;
}

int libdirUnitDir(const LibUnit* unit, dstr* out)
{
    if (!unit)
        return 0;
    libdirPrimaryDir(unit, out);
    // A primary stops at its own directory, while a secondary gets a second level and, for a
    // non-zero instance, a numbered tail: "rtl" with instance 2 under "top" gives
    // "/work/top/rtl__2".
    if (unit->primary) {
        dstrAppendPrintf(out, "/%s", libdirUnitDirName(unit));
        if (unit->instance != 0)
            dstrAppendPrintf(out, "__%d", unit->instance);
    }
    return 1;
}

LibUnit* libdirFindUnit(const char* library, const char* primary, const char* secondary)
{
    LibInfo* lib = libinfoGetLibrary(library);
    if (!lib)
        return nullptr;
    // "_default" is not looked up as a name: the primary is found first, and its first secondary
    // is taken, which is NULL when there is no such primary.
    if (secondary && strcasecmp(secondary, "_default") == 0)
        return libinfoUnitFirstSecondary(libinfoLookupUnit(lib, primary, nullptr));
    return libinfoLookupUnit(lib, primary, secondary);
}

int libdirUnitPath(const char* library, const char* primary, const char* secondary, dstr* out)
{
    return libdirUnitDir(libdirFindUnit(library, primary, secondary), out);
}

int libdirUnitFilePath(const LibUnit* unit, dstr* out, int* type, const char* suffix, LibInfo** lib)
{
    if (!unit)
        return 0;
    LibInfo* info = libinfoUnitLibrary(unit);
    int libType = qztlibLibInfoType(info);
    // Both results are filled before the kind is examined, so they are set even when the kind has
    // no file and the answer is 0.
    if (lib)
        *lib = info;
    if (type)
        *type = libType;
    if (!suffix)
        suffix = "";
    switch (unit->kind) {
    case '*':
    case 'A':
    case 'B': dstrAppend(out, suffix); break;
    case '/':
    case 'P': dstrAppendPrintf(out, "/_vhdl%s", suffix); break;
    case 'C':
        // Only instance 0 of this kind has a file to name.
        if (unit->instance != 0)
            return 0;
        dstrAppendPrintf(out, "/_vhdl%s", suffix);
        break;
    case '4':
    case 'J':
    case 'U':
    case 'Y':
    case 'v':
    case 'X': dstrAppendPrintf(out, "/verilog%s", suffix); break;
    case '5':
    case '6':
    case 'H':
    case 'W':
    case 'q':
    case 'u':
    case '~':
        // These kinds keep their file with the primary, so the directory in out is replaced by the
        // primary's before the name is added. A unit without a primary ends here with 0.
        if (!libdirUnitDir(unit->primary, out))
            return 0;
        dstrAppendPrintf(out, "/verilog%s", suffix);
        break;
    default: return 0;
    }
    // The access check answers 0 for success, hence the inversion. The full path stays in out even
    // when the file cannot be read.
    return qztlibAccessFilePath2(dstrValue(out), 4, libType) == 0 ? 1 : 0;
}

LibInfo* qztlibLoadLibInfo(const char* directory)
{
    // Testing for a readable file first lets a directory without one answer NULL quietly, since
    // libinfoLoadInfo would report it.
    if (!directory || libinfoAccessInfoFile(directory, 4) != 0)
        return nullptr;
    char* full = library_full_path(directory, 0);
    if (!full)
        return nullptr;
    LibInfo* lib = libinfoLookupInfo(full);
    if (!lib)
        lib = libinfoLoadInfo(full);
    nopool_free(full);
    return lib;
}

int qztlibLibInfoType(const LibInfo* lib)
{
    if (!lib)
        return 0;
    return lib->libType == 1 || lib->libType == 2 ? lib->libType : 0;
}

LibFileHandle* qztlibFOpenPathIn(const char* path, int flags, const LibInfo* lib)
{
    if (!lib)
        return qztlibFOpenPath(path, flags);
    return qztlibFOpenFilePath2(path, flags, qztlibLibInfoType(lib));
}

int qztlibLibraryListsUnit(const char* directory, const char* unit)
{
    LibInfo* lib = qztlibLoadLibInfo(directory);
    return lib && libinfoLookupUnit(lib, unit, nullptr) ? 1 : 0;
}

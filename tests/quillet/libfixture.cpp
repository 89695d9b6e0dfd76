// Test tool: writes a compiled-library fixture through the library store.
//
//   libfixture [-flat] DIR < SPEC
//
// -flat marks the library flat (its files live in the library database): the unit lines
// and properties are the same, a _deps file is written into the database.
//
// SPEC lines:
//   unit KIND PRIMARY [SECONDARY]   a design unit (KIND one character)
//   prop NAME VALUE                 a property of the last unit by its LIB_ name; VALUE is
//                                   the rest of the line, blanks kept (LIB_QUILLET_OPTIONS
//                                   also goes on the unit's _quillet entry)
//   dep LIBRARY PRIMARY [SECONDARY] a LIB_DEPENDS property of the last unit
//   deps [stale]                    the following record texts, up to "end", become the last
//   ...                             unit's _deps file; LIB_VERSION is set to their digest
//   end                             unless "stale" was given
// Exit 0, or 1 with a message on standard error.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "libstore/flat_db.h"
#include "libstore/flat_library.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/lib_lock.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "utility/optdesign.h"

namespace {

struct Op {
    int code;           // property code, or LIB_DEPENDS for a dependency
    std::string value;  // property value
    std::string lib, primary, secondary;
};

struct Unit {
    LibUnit* unit = nullptr;
    LibUnit* entry = nullptr;  // _quillet entry, made on demand
    std::vector<Op> ops;
};

int codeOf(const std::string& name)
{
    for (int code = 0; code < 1100; ++code) {
        const char* n = libinfoPropertyName(code);
        if (n && name == n)
            return code;
    }
    return -1;
}

int fail(const std::string& text)
{
    std::cerr << "libfixture: " << text << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool flat = argc == 3 && std::strcmp(argv[1], "-flat") == 0;
    if (argc != 2 && !flat)
        return fail("usage: libfixture [-flat] DIR < SPEC");
    std::string dir = argv[argc - 1];
    ::mkdir(dir.c_str(), 0777);
    {
        std::ofstream info(dir + "/_info");
        info << "m255\nK4\nz" << (flat ? QZTLIB_TYPE_FLAT : 0) << "\n";
    }
    libstore_install_base_services();
    libinfoRegistryInitialize();
    LibInfo* lib = libinfoLoadLibrary(dir.c_str(), 0);
    if (!lib)
        return fail("cannot read " + dir + "/_info");
    if (flat) {
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d", FLAT_VERSION_MAJOR, FLAT_VERSION_MINOR);
        libinfoSetFlatVersion(lib, version);
        libinfoSetFlatPageSize(lib, FLAT_DEFAULT_PAGE_SIZE);
        libinfoSetFlatPageDeletePercentage(lib, 25);
        libinfoSetFlatPageDeleteThreshold(lib, 100);
    }
    LibInfo* qlib = libinfoOpenQuillet(dir.c_str());
    if (!qlib)
        return fail("cannot make " + dir + "/_quillet");
    std::vector<Unit> units;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.empty() || word[0] == '#')
            continue;
        if (word == "unit") {
            std::string kind, primary, secondary;
            words >> kind >> primary >> secondary;
            if (kind.size() != 1 || primary.empty())
                return fail("bad unit line: " + line);
            Unit u;
            if (secondary.empty()) {
                u.unit = libinfoCreateUnit(primary.c_str(), kind[0]);
                libinfoRegisterUnit(lib, u.unit);
            } else {
                LibUnit* p = libinfoFindUnitExact(lib, primary.c_str(), nullptr);
                if (!p)
                    return fail("no primary " + primary);
                u.unit = libinfoCreateUnit(secondary.c_str(), kind[0]);
                libinfoAttachSecondary(p, u.unit);
            }
            units.push_back(std::move(u));
            continue;
        }
        if (units.empty())
            return fail("no unit before: " + line);
        Unit& u = units.back();
        if (word == "prop") {
            std::string name;
            words >> name;
            int code = codeOf(name);
            if (code < 0)
                return fail("unknown property " + name);
            std::string value;
            std::getline(words, value);
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            u.ops.push_back({code, value, "", "", ""});
        } else if (word == "dep") {
            Op op{LIB_DEPENDS, "", "", "", ""};
            words >> op.lib >> op.primary >> op.secondary;
            if (op.primary.empty())
                return fail("bad dep line: " + line);
            u.ops.push_back(op);
        } else if (word == "deps") {
            std::string mode;
            words >> mode;
            std::vector<std::string> records;
            while (std::getline(std::cin, line) && line != "end")
                records.push_back(line);
            dstr d;
            dstrInit(&d);
            if (!libdirUnitDir(u.unit, &d) || !dstrValue(&d))
                return fail("no directory for the unit");
            std::string udir = dstrValue(&d);
            dstrFree(&d);
            std::string bytes = optdesignEncodeDepsFile(records, 0x2468ace1u);
            if (flat) {
                LibFileHandle* f =
                    qztlibFOpenFilePath2((udir + "/_deps").c_str(), QZTLIB_WRITE, QZTLIB_TYPE_FLAT);
                bool ok =
                    f && qztlibWrite(f, bytes.data(), 1, bytes.size()) == static_cast<int64_t>(bytes.size());
                if (!f || qztlibFClose(f) != 0 || !ok)
                    return fail("cannot write " + udir + "/_deps into the library database");
            } else {
                ::mkdir(udir.c_str(), 0777);
                std::ofstream f(udir + "/_deps", std::ios::binary);
                f << bytes;
            }
            u.ops.push_back(
                {LIB_VERSION, mode == "stale" ? "stale" : optdesignRecordsDigest(records), "", "", ""});
        } else {
            return fail("unknown line: " + line);
        }
    }
    // Prepending in reverse order keeps the properties in the order of the input lines.
    for (Unit& u : units) {
        for (auto it = u.ops.rbegin(); it != u.ops.rend(); ++it) {
            if (it->code == LIB_DEPENDS && it->value.empty()) {
                LibUnit* target = libinfoFindUnitExact(lib, it->primary.c_str(), nullptr);
                int kind = target ? libinfoUnitKind(target) : 'E';
                libinfoUnitAddDependency(u.unit, kind, it->lib.c_str(), it->primary.c_str(),
                                         it->secondary.empty() ? nullptr : it->secondary.c_str(), "v1");
                continue;
            }
            libinfoUnitPrependString(u.unit, it->code, it->value.c_str());
            if (it->code == LIB_QUILLET_OPTIONS || it->code == LIB_QUILLET_FILES) {
                if (!u.entry) {
                    LibUnit* primary = libinfoUnitPrimary(u.unit);
                    if (!primary) {
                        u.entry = libinfoCreateUnit(libinfoUnitName(u.unit), libinfoUnitKind(u.unit));
                        libinfoRegisterUnit(qlib, u.entry);
                    } else {
                        LibUnit* qp = libinfoFindUnitExact(qlib, libinfoUnitName(primary), nullptr);
                        if (!qp) {
                            qp = libinfoCreateUnit(libinfoUnitName(primary), libinfoUnitKind(primary));
                            libinfoRegisterUnit(qlib, qp);
                        }
                        u.entry = libinfoCreateUnit(libinfoUnitName(u.unit), libinfoUnitKind(u.unit));
                        libinfoAttachSecondary(qp, u.entry);
                    }
                }
                libinfoUnitPrependString(u.entry, it->code, it->value.c_str());
            }
        }
    }
    if (libinfoWriteLibrary(lib) != 0 || libinfoWriteLibrary(qlib) != 0)
        return fail("cannot write the library");
    // Commits what went into a flat library's database.
    qztlibCloseAllDBs();
    return 0;
}

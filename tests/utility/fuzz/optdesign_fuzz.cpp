// Fuzz target of the optimized design's dependency file ("_deps"), which quillet reads to
// find what a design was built from. The input's lines are the record texts, written
// through the file's codec so that the record reader sees them; an input whose first byte
// is '!' is instead written as it is, for the prefix, key area and record lengths. The
// file is opened without the digest check and its dependencies listed as quillet does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/fuzz_files.h"
#include "base/dstr.h"
#include "base/install_root.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "utility/optdesign.h"

namespace {

// A scratch library holding one optimized design; the path of its "_deps".
LibUnit* design(std::string* deps)
{
    static LibUnit* unit = nullptr;
    static std::string path;
    if (!unit) {
        // Recorded paths name the install tree; one that does not exist is enough.
        set_install_dir("/opt/kestrow");
        const std::string dir = fuzz_scratch_dir() + "/lib";
        if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0)
            std::abort();
        std::ofstream(dir + "/_info") << "m255\nK4\nz0\n";
        LibInfo* lib = libinfoLoadLibrary(dir.c_str(), 0);
        if (!lib)
            std::abort();
        unit = libinfoCreateUnit("top_opt", 'T');
        libinfoRegisterUnit(lib, unit);
        libinfoUnitPrependString(unit, LIB_VERSION, "unchecked");
        dstr d;
        dstrInit(&d);
        if (libdirUnitDir(unit, &d) != 1)
            std::abort();
        path = dstrValue(&d);
        dstrFree(&d);
        if (std::system(("mkdir -p '" + path + "'").c_str()) != 0)
            std::abort();
        path += "/_deps";
    }
    *deps = path;
    return unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string deps;
    LibUnit* unit = design(&deps);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (!input.empty() && input[0] == '!') {
        bytes = input.substr(1);
    } else {
        std::vector<std::string> records;
        size_t at = 0;
        while (at <= input.size()) {
            size_t nl = input.find('\n', at);
            if (nl == std::string::npos)
                nl = input.size();
            records.push_back(input.substr(at, nl - at));
            at = nl + 1;
        }
        bytes = optdesignEncodeDepsFile(records, static_cast<uint32_t>(size));
    }
    std::ofstream(deps, std::ios::binary | std::ios::trunc) << bytes;
    OptDesign* handle = optdesignNewHandle();
    if (optdesignOpen(handle, unit, 0)) {
        const int n = optdesignDependencyCount(handle);
        for (int i = 0; i < n; ++i) {
            const char *display, *library, *primary, *secondary;
            optdesignDependency(handle, i, &display, &library, &primary, &secondary);
        }
        for (int i = 0; i < optdesignSignatureCount(handle); ++i)
            optdesignSignatureObjectPath(handle, i);
        optdesignMappingPath(handle, "work");
        optdesignClose(handle);
    }
    optdesignFreeHandle(handle);
    return 0;
}

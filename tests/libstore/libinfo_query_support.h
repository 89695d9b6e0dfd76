// Fixture of the unit-query, session and unit-file-name tests: the library-information
// scratch fixture, with the mapping caches, recorded session variables and the
// mixed-signal table reset around every test, and units made in memory.
#pragma once

#include <string>

#include "libinfo_test_support.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo_mixed_signal.h"
#include "libstore/libinfo_session.h"

namespace libinfo_test {

class UnitScratch : public LibInfoScratch {
protected:
    void SetUp() override
    {
        LibInfoScratch::SetUp();
        resetMore();
    }
    void TearDown() override
    {
        resetMore();
        LibInfoScratch::TearDown();
    }
    static void resetMore()
    {
        libdirMappingResetForTests();
        libinfoSessionClearEnv();
        libinfoSetMixedSignalOps(nullptr);
    }
    // An empty library record of its own (not read from a file).
    LibInfo* scratchLibrary(const std::string& name = "mem")
    {
        std::string full = path(name);
        ::mkdir(full.c_str(), 0777);
        return libinfoNewScratchLibrary(full.c_str());
    }
    // A primary unit of lib.
    static LibUnit* primary(LibInfo* lib, const char* name, int kind)
    {
        LibUnit* unit = libinfoCreateUnit(name, kind);
        libinfoRegisterUnit(lib, unit);
        return unit;
    }
    // A secondary unit of a primary.
    static LibUnit* secondary(LibUnit* owner, const char* name, int kind, int instance = 0)
    {
        LibUnit* unit = libinfoCreateUnit(name, kind);
        unit->instance = instance;
        libinfoAttachSecondary(owner, unit);
        return unit;
    }
};

}  // namespace libinfo_test

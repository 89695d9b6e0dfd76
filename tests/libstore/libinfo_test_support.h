// Fixture of the library-information tests: a scratch directory, recorded reports, and
// the library information and file-access state reset around every test.
#pragma once

#include <sys/stat.h>

#include <string>

#include "libstore/lib_access.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_crypt.h"
#include "libstore/libinfo_units.h"
#include "libstore_test_support.h"

namespace libinfo_test {

class LibInfoScratch : public ini_test::StoreScratch {
protected:
    void SetUp() override
    {
        StoreScratch::SetUp();
        reset();
    }
    void TearDown() override
    {
        reset();
        StoreScratch::TearDown();
    }
    static void reset()
    {
        libinfoShutdown();
        qztlibShutdown();
        libinfoSetNameKey(nullptr);
        libinfoSetSeedSource(nullptr);
    }
    // A library directory below the scratch directory holding an _info of that text.
    std::string library(const std::string& relative, const std::string& info)
    {
        std::string full = path(relative);
        ::mkdir(full.c_str(), 0777);
        ini_test::write_file(full + "/_info", info);
        return full;
    }
    LibInfo* load(const std::string& directory) { return libinfoLoadLibrary(directory.c_str(), 0); }
};

}  // namespace libinfo_test

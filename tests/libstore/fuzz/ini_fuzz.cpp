// Fuzz target of the ini file: the input is the file in force and, after NUL bytes, two
// more (a.ini, b.ini) that its library section may chain with "others". The whole file is
// read into the table, sections and variables are looked up (continuations, comments,
// references expanded) and the library mappings are followed through the chain.
#include <cstddef>
#include <cstdint>

#include "../../support/fuzz_files.h"
#include "base/dstr.h"
#include "base/ini_file.h"
#include "libstore/lib_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto paths = fuzz_write_files(data, size, {"main.ini", "a.ini", "b.ini"});
    ini_file_reset_for_tests();
    libdirMappingResetForTests();
    SetIniFileName(paths[0].c_str());
    LoadIniCache();
    dstr out;
    dstrInit(&out);
    LookupIniCache("library", "work", &out);
    ReadIniString("library", nullptr, "", &out, paths[0].c_str());
    ReadIniString("ostrel", "Resolution", "ns", &out, paths[0].c_str());
    dstrFree(&out);
    ReadIniInt("ostrel", "IterationLimit", 0);
    IniHasSection("pembry", paths[0].c_str());
    IniSVExtensionKeyOrder();
    libdirGetIniMapping("work", paths[0].c_str(), 1);
    libdirGetIniMapping("ieee", paths[0].c_str(), 1);
    libdirListIniMappings(paths[0].c_str(), 1);
    libdirMappingResetForTests();
    ini_file_reset_for_tests();
    return 0;
}

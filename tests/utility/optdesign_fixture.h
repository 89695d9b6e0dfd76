// Shared fixture of the optimized-design tests: a scratch library, designs whose "_deps"
// files are written with the module's codec, and record-text helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/install_root.h"
#include "libstore/lib_access.h"
#include "libstore/lib_map.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "utility/optdesign.h"

namespace optdesign_test {

namespace fs = std::filesystem;

class OptDesignRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library store keeps process-wide state, so whatever an earlier test left is dropped
        // before this test's library is loaded.
        libinfoShutdown();
        qztlibShutdown();
        std::string pattern = (fs::temp_directory_path() / "optdesign_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and dir_ is taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "_info") << "m255\nK4\nz0\n";
        lib_ = libinfoLoadLibrary(dir_.c_str(), 0);
        ASSERT_NE(lib_, nullptr);
        handle_ = optdesignNewHandle();
        set_install_dir("/opt/kestrow");
    }
    void TearDown() override
    {
        // The handle goes before the library store whose units it was opened on, and the directory
        // goes last. The error_code overload keeps a failed removal from throwing out of the
        // tear-down.
        optdesignFreeHandle(handle_);
        optdesignResetModes();
        libdirMappingResetForTests();
        libinfoShutdown();
        qztlibShutdown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // An optimized design of that name whose _deps holds bytes; LIB_VERSION as given.
    LibUnit* design(const std::string& name, const std::string& bytes, const std::string& version,
                    const char* options = nullptr)
    {
        LibUnit* u = libinfoCreateUnit(name.c_str(), 'T');
        libinfoRegisterUnit(lib_, u);
        libinfoUnitPrependString(u, LIB_VERSION, version.c_str());
        if (options)
            libinfoUnitPrependString(u, LIB_OPTIONS, options);
        dstr d;
        dstrInit(&d);
        // The unit has been registered in lib_ by now, so its directory can be worked out. The
        // text is copied into udir before dstrFree releases it.
        EXPECT_EQ(libdirUnitDir(u, &d), 1);
        std::string udir = dstrValue(&d);
        dstrFree(&d);
        fs::create_directories(udir);
        std::ofstream(udir + "/_deps", std::ios::binary) << bytes;
        return u;
    }
    std::string unitDir(LibUnit* u)
    {
        dstr d;
        dstrInit(&d);
        libdirUnitDir(u, &d);
        std::string s = dstrValue(&d);
        dstrFree(&d);
        return s;
    }
    // Opens and returns what message 56 said ("" when nothing).
    std::string open(LibUnit* u, int check, int* result)
    {
        // GoogleTest allows one capture of standard error at a time, so a caller must not hold one
        // of its own across this call.
        testing::internal::CaptureStderr();
        *result = optdesignOpen(handle_, u, check);
        return testing::internal::GetCapturedStderr();
    }
    fs::path dir_;
    LibInfo* lib_ = nullptr;
    OptDesign* handle_ = nullptr;
};

// Writes a text with its length in front, which lets it hold spaces: "u a" becomes "3 u a", and an
// empty text becomes "0" with no space after it.
inline std::string counted(const std::string& text)
{
    return std::to_string(text.size()) + (text.empty() ? "" : " " + text);
}

// A header with the given section counts: L, X, D, 2, S, A, C, G, d, Y, P.
inline std::string header(int l, int x, int d, int two = 0, int s = 0, int a = 0, int c = 0, int g = 0,
                          int dd = 0, int y = 0, int p = 0, int version = 24)
{
    // The fields do not simply follow the parameters: a fixed 0 stands between A and C, and a
    // fixed 7 between Y and P. header(1, 1, 0) gives "H 2141964 24 1 1 0 0 0 0 0 0 0 0 0 7 0 0 11
    // 12".
    return "H 2141964 " + std::to_string(version) + " " + std::to_string(l) + " " + std::to_string(x) + " " +
           std::to_string(d) + " " + std::to_string(two) + " " + std::to_string(s) + " " + std::to_string(a) +
           " 0 " + std::to_string(c) + " " + std::to_string(g) + " " + std::to_string(dd) + " " +
           std::to_string(y) + " 7 " + std::to_string(p) + " 0 11 12";
}

// One record set that uses many record kinds. The header's counts must match the records below it,
// so adding or dropping a record means changing both. Tests rely on the object number 17 in the X
// record and on the 99 that ends the '2' record.
inline std::vector<std::string> goodRecords()
{
    return {header(2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1),
            "L " + counted("work") + " " + counted("/lib/work"),
            "L " + counted("ieee") + " " + counted("__kestrow/vhdl/ieee"),
            "X " + counted("top.v(typ)") + " 0 " + counted("object text") + " 17",
            "S " + counted("top.v") + " 1 1234 5678",
            "A " + counted("attr") + " 2.5 0",
            "C " + counted("c one") + " " + counted("c two") + " 3",
            "D " + counted("work") + " " + counted("top") + " " + counted("rtl") + " " + counted("v1") +
                " 0 1 4 1",
            "D " + counted("ieee") + " " + counted("std_logic_1164") + " 0 " + counted("v2") + " 0 0 4 0",
            "2 " + counted("u a") + " " + counted("u b") + " 1 1 0 2 3 4 99",
            "G 5 2 " + counted("t0") + " " + counted("t1") + " " + counted("t2") + " " + counted("final"),
            "d " + counted("dropped"),
            "P " + counted("top") + " " + counted("work") + " " + counted("v1"),
            "Y " + counted("linux_x86_64") + " " + counted("abcdefghijklmnopqrstuv")};
}

inline std::string proxyHeader(uint32_t groups)
{
    // The group count is stored lowest byte first at offsets 16 to 19 and the other bytes stay
    // zero; a count of 2 gives 02 00 00 00 there.
    std::string h(44, '\0');
    for (int i = 0; i < 4; ++i)
        h[16 + i] = static_cast<char>(groups >> (8 * i));
    return h;
}

}  // namespace optdesign_test

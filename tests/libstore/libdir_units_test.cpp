// Design-unit directories and files, and the library types the file-access layer
// takes from the library information.
#include "libstore/libdir_units.h"

#include <gtest/gtest.h>

#include <string>

#include "base/dstr.h"
#include "libinfo_test_support.h"
#include "libstore/lib_ops.h"
#include "libstore/libinfo_registry.h"

namespace {

using namespace ini_test;
using libinfo_test::LibInfoScratch;

// The tests share one string buffer, which lives from just after the base class set-up to just
// before its tear-down. A path call leaves its text there until the next one writes.
class LibdirUnits : public LibInfoScratch {
protected:
    void SetUp() override
    {
        LibInfoScratch::SetUp();
        dstrInit(&buf_);
    }
    void TearDown() override
    {
        dstrFree(&buf_);
        LibInfoScratch::TearDown();
    }
    // The buffer is cleared first so that a path from an earlier call cannot pass for this one,
    // and a result of 0 becomes "<0>". The directory stays in buf_ after the return.
    std::string dirOf(const LibUnit* u)
    {
        dstrClear(&buf_);
        return libdirUnitDir(u, &buf_) ? dstrValue(&buf_) : "<0>";
    }
    dstr buf_{};
};

TEST_F(LibdirUnits, UnitDirectories)
{
    std::string dir = library("w",
                              "Etop\nAbeh\nnb_short\nvlongmodule\nnlm\nqfast\ns\\sc\\\n"
                              "%amsent\n&amsarch\nEdig\n&mixed\n");
    LibInfo* lib = libinfoGetLibrary(dir.c_str());
    ASSERT_NE(lib, nullptr);
    // A null secondary asks for the primary itself, and "_DEFAULT" finds beh, the one architecture
    // of top. The % primary amsent lies in _dunsel, while dig, an E primary with an & secondary as
    // well, keeps its own name, so the kind of the primary decides.
    const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
        {{"top", nullptr}, dir + "/top"},
        {{"top", "beh"}, dir + "/top/b_short"},
        {{"longmodule", nullptr}, dir + "/lm"},
        {{"longmodule", "fast"}, dir + "/lm/fast"},
        {{"\\sc\\", nullptr}, dir + "/_mxl_sc"},
        {{"amsent", "amsarch"}, dir + "/_dunsel/amsarch"},
        {{"amsent", nullptr}, dir + "/_dunsel"},
        {{"dig", "mixed"}, dir + "/dig/mixed"},
        {{"top", "_DEFAULT"}, dir + "/top/b_short"},
    };
    for (const auto& [names, expected] : cases) {
        LibUnit* u = libdirFindUnit(dir.c_str(), names.first, names.second);
        ASSERT_NE(u, nullptr) << names.first;
        EXPECT_EQ(dirOf(u), expected) << names.first;
    }
    EXPECT_EQ(dirOf(nullptr), "<0>");
    // An unknown unit gives 0, while a known one gives 1 and its directory in the buffer.
    EXPECT_EQ(libdirUnitPath(dir.c_str(), "none", nullptr, &buf_), 0);
    EXPECT_EQ(libdirUnitPath(dir.c_str(), "top", "beh", &buf_), 1);
    EXPECT_EQ(std::string(dstrValue(&buf_)), dir + "/top/b_short");
    // An instance copy gets its number after the directory name of the original: b_short becomes
    // b_short__4, so the n record applies to copies too.
    LibUnit* copy = libinfoFindInstance(lib, "top", "beh", 4, 0);
    EXPECT_EQ(dirOf(copy), dir + "/top/b_short__4");
    EXPECT_STREQ(libdirUnitDirName(libdirFindUnit(dir.c_str(), "top", nullptr)), "top");
}

TEST_F(LibdirUnits, UnitFiles)
{
    std::string dir = library("w", "Ppkg\nBpkg\nvmod\nqfast\nCcfg\n");
    // Three files are made, and the result of the path call depends on them: it is 1 where the
    // file exists. Nothing is put at pkg/pkg.dat, so the package body gives 0, though its path is
    // still filled in. mod/fast stays empty, and the answer for fast is the verilog.asm of its
    // module.
    ASSERT_EQ(
        std::system(("mkdir -p '" + dir + "/pkg/pkg' '" + dir + "/mod/fast' '" + dir + "/cfg' && touch '" +
                     dir + "/pkg/_vhdl.dat' '" + dir + "/mod/verilog.asm' '" + dir + "/cfg/_vhdl.dat'")
                        .c_str()),
        0);
    LibInfo* lib = libinfoGetLibrary(dir.c_str());
    struct Case {
        const char* primary;
        const char* secondary;
        const char* suffix;
        int result;
        std::string path;
    };
    const Case cases[] = {
        {"pkg", nullptr, ".dat", 1, dir + "/pkg/_vhdl.dat"},
        {"pkg", "pkg", ".dat", 0, dir + "/pkg/pkg.dat"},
        {"mod", nullptr, ".asm", 1, dir + "/mod/verilog.asm"},
        {"mod", "fast", ".asm", 1, dir + "/mod/verilog.asm"},
        {"cfg", nullptr, ".dat", 1, dir + "/cfg/_vhdl.dat"},
    };
    for (const Case& c : cases) {
        LibUnit* u = libdirFindUnit(dir.c_str(), c.primary, c.secondary);
        ASSERT_NE(u, nullptr) << c.primary;
        // The call is made for its effect on buf_: the path call below starts with the unit's
        // directory in the buffer and not with an empty one.
        dirOf(u);
        // Neither start value is an expected answer, so the checks fail if the call leaves type or
        // owner unset.
        int type = -1;
        LibInfo* owner = nullptr;
        EXPECT_EQ(libdirUnitFilePath(u, &buf_, &type, c.suffix, &owner), c.result) << c.primary;
        EXPECT_EQ(std::string(dstrValue(&buf_)), c.path) << c.primary;
        EXPECT_EQ(type, 0);
        EXPECT_EQ(owner, lib);
    }
    // A configuration instance copy has no file of its own; the buffer is untouched.
    LibUnit* c2 = libinfoFindInstance(lib, "cfg", nullptr, 2, 0);
    // The marker text would be lost if the call wrote or cleared the buffer before it returned 0.
    dstrPrintf(&buf_, "kept");
    EXPECT_EQ(libdirUnitFilePath(c2, &buf_, nullptr, ".dat", nullptr), 0);
    EXPECT_STREQ(dstrValue(&buf_), "kept");
}

TEST_F(LibdirUnits, LibraryTypesComeFromTheInformation)
{
    std::string plain = library("plain", "Etop\n");
    // The z record carries the type: 2 is a flat library and 1 an archive. A value such as 7 falls
    // back to 0, the directory type, as does a library without a z record. K9 is above the highest
    // format that can be read, so broken yields no information at all.
    std::string flat = library("flat", "z2\nEtop\n");
    std::string archive = library("arch", "z1\n");
    std::string odd = library("odd", "z7\n");
    std::string broken = library("broken", "K9\n");
    EXPECT_EQ(qztlibLibInfoType(qztlibLoadLibInfo(plain.c_str())), 0);
    EXPECT_EQ(qztlibLibInfoType(qztlibLoadLibInfo(flat.c_str())), 2);
    EXPECT_EQ(qztlibLibInfoType(qztlibLoadLibInfo(archive.c_str())), 1);
    EXPECT_EQ(qztlibLibInfoType(qztlibLoadLibInfo(odd.c_str())), 0);
    EXPECT_EQ(qztlibLibInfoType(nullptr), 0);
    EXPECT_EQ(qztlibLoadLibInfo(path("nolib").c_str()), nullptr);
    // The same record from the cache, also through a relative name.
    EXPECT_EQ(qztlibLoadLibInfo("flat"), qztlibLoadLibInfo(flat.c_str()));
    // The file-access layer asks the information for the type of a path's library.
    EXPECT_EQ(qztlibLibTypeOfPath((plain + "/top").c_str()), 0);
    EXPECT_EQ(qztlibLibTypeOfPath((flat + "/top/file.dat").c_str()), 2);
    // A unit directory of a flat library counts as flat only for a known unit.
    EXPECT_EQ(qztlibLibTypeOfPath((flat + "/top").c_str()), 2);
    EXPECT_EQ(qztlibLibTypeOfPath((flat + "/other").c_str()), 0);
    EXPECT_EQ(qztlibLibTypeOfPath((broken + "/x").c_str()), 0);  // unreadable information: directory
    // Opening by path with a record: the record's type decides.
    write_file(plain + "/top.txt", "hello");
    LibFileHandle* h =
        qztlibFOpenPathIn((plain + "/top.txt").c_str(), QZTLIB_READ, qztlibLoadLibInfo(plain.c_str()));
    ASSERT_NE(h, nullptr);
    // The eight zero bytes leave a terminator after the five that are read, which the string
    // comparison needs.
    char text[8] = {};
    EXPECT_EQ(qztlibRead(h, text, 1, 5), 5);
    EXPECT_STREQ(text, "hello");
    qztlibFClose(h);
    // Without a record the same file still opens, so passing one is optional here.
    h = qztlibFOpenPathIn((plain + "/top.txt").c_str(), QZTLIB_READ, nullptr);
    ASSERT_NE(h, nullptr);
    qztlibFClose(h);
}

}  // namespace

// Composite library file operations on plain libraries: copy, move, temporary files,
// listings and derived files.
#include "libstore/lib_ops.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore_test_support.h"

namespace {

using namespace ini_test;

// qztlibShutdown runs after the base class has made its scratch area and again before that area is
// torn down, so each test begins and ends with the library layer shut down.
class LibOps : public StoreScratch {
protected:
    void SetUp() override
    {
        StoreScratch::SetUp();
        qztlibShutdown();
    }
    void TearDown() override
    {
        qztlibShutdown();
        StoreScratch::TearDown();
    }
    std::string take(char*& message)
    {
        std::string s = message ? message : "<none>";
        nopool_free(message);
        message = nullptr;
        return s;
    }
};

TEST_F(LibOps, CopyAndMove)
{
    write_file(path("src"), "payload\n");
    char* message = nullptr;
    EXPECT_EQ(qztlibCopyPath(path("dst").c_str(), path("src").c_str(), &message, "test"), 0);
    EXPECT_EQ(take(message), "<none>");
    EXPECT_EQ(read_file(path("dst")), "payload\n");
    // Onto itself, by the same name or another spelling: 7 with "write", file intact.
    for (const std::string& other : {path("src"), path("") + "/./src"}) {
        // The second spelling differs as a string but names the same file, so comparing the two
        // names alone would miss it. Reading src back shows that it was not truncated before the
        // refusal.
        EXPECT_EQ(qztlibCopyPath(other.c_str(), path("src").c_str(), &message, "test"), 7);
        EXPECT_NE(take(message).find("Failed to open test file \"" + other + "\" in write mode."),
                  std::string::npos);
        EXPECT_EQ(read_file(path("src")), "payload\n");
    }
    // Both failures below return 7, so only the message text tells a source that cannot be read
    // from a target whose directory is missing.
    EXPECT_EQ(qztlibCopyPath(path("x").c_str(), path("missing").c_str(), &message, "test"), 7);
    EXPECT_NE(take(message).find("in read mode."), std::string::npos);
    EXPECT_EQ(qztlibCopyPath(path("no/dir/x").c_str(), path("src").c_str(), &message, "test"), 7);
    EXPECT_NE(take(message).find("in write mode."), std::string::npos);
    // Nothing was printed: the caller decides.
    EXPECT_TRUE(captured().numbers.empty());
    EXPECT_EQ(qztlibMovePath(path("moved").c_str(), path("dst").c_str(), &message, "test"), 0);
    EXPECT_FALSE(exists(path("dst")));
    EXPECT_EQ(read_file(path("moved")), "payload\n");
}

TEST_F(LibOps, TemporaryFiles)
{
    // Five X's are one short of the six a template must end in. errno is cleared first so that an
    // old EINVAL cannot satisfy the check.
    std::string bad = path("tmpXXXXX");
    errno = 0;
    EXPECT_EQ(qztlibMkstempFilePath2(bad.data(), 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    std::string good = path("XXXXXX");
    LibFileHandle* h = qztlibMkstempFilePath2(good.data(), 0);
    ASSERT_NE(h, nullptr);
    // The call replaces the X's in the caller's own string, so the last six characters are now the
    // drawn ones. They come from an alphabet of 32: ten digits and the lower-case letters without
    // l, o, p and u.
    std::string name = good.substr(good.size() - 6);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijkmnqrstvwxyz"), std::string::npos);
    EXPECT_TRUE(exists(good));
    EXPECT_EQ(qztlibFPrintf(h, "x"), 1);
    qztlibFClose(h);
    // Many names in one directory stay distinct.
    for (int i = 0; i < 50; ++i) {
        // The files are closed but not removed, so later draws meet the names already taken.
        std::string t = path("many.XXXXXX");
        LibFileHandle* m = qztlibMkstempFilePath2(t.data(), 0);
        ASSERT_NE(m, nullptr);
        qztlibFClose(m);
    }
    dstr dir, templ;
    dstrInit(&dir);
    dstrInit(&templ);
    // Neither new nor new/tmpdir has been made by this test, so both levels have to be created on
    // the way.
    dstrPrintf(&dir, "%s", path("new/tmpdir").c_str());
    dstrPrintf(&templ, "%s/_infoXXXXXX", path("new/tmpdir").c_str());
    // With mask 022 a file asked for as 0666 ends up as 0644, whatever mask the test was started
    // with. The old mask is put back before the assertions, which may leave the test early.
    const mode_t old = umask(022);
    LibFileHandle* out = nullptr;
    char* made = qztlibMakeTempFileIn(&dir, &templ, &out, "vhd", 1);
    umask(old);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(out, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(made, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The result is 1 for three characters, so it is no character count.
    EXPECT_EQ(qztlibFPrintf(out, "abc"), 1);
    qztlibFClose(out);
    EXPECT_EQ(read_file(made), "abc");
    nopool_free(made);
    // A directory that cannot be made: message 1933.
    write_file(path("afile"), "");
    // afile is a regular file, so no directory can be made below it. dstrPrintf replaces what the
    // buffers held before.
    dstrPrintf(&dir, "%s", path("afile/sub").c_str());
    dstrPrintf(&templ, "%s/xXXXXXX", path("afile/sub").c_str());
    EXPECT_EQ(qztlibMakeTempFileIn(&dir, &templ, nullptr, "p", 1), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{1933});
    dstrFree(&dir);
    dstrFree(&templ);
}

TEST_F(LibOps, ListingsTestsAndUnitFiles)
{
    ASSERT_EQ(mkdir(path("lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("lib/u").c_str(), 0755), 0);
    // The two files hold 2 and 3 bytes, which are the sizes the listing has to show.
    write_file(path("lib/_info"), "12");
    write_file(path("lib/u/a.dat"), "123");
    EXPECT_EQ(qztlibIsDirectoryPath(path("lib/u").c_str()), 1);
    EXPECT_EQ(qztlibIsFilePath(path("lib/u").c_str()), 0);
    EXPECT_EQ(qztlibIsFilePath(path("lib/u/a.dat").c_str()), 1);
    // The listing is written beside lib and not inside it, so it does not list itself.
    std::string listing = path("listing");
    LibFileHandle* out = qztlibFOpenFilePath2(listing.c_str(), QZTLIB_WRITE, 0);
    ASSERT_NE(out, nullptr);
    qztlibListFiles(path("lib").c_str(), out);
    qztlibFClose(out);
    std::string text = read_file(listing);
    EXPECT_NE(text.find("2 "), std::string::npos);
    EXPECT_NE(text.find(" " + path("lib/_info") + "\n"), std::string::npos);
    // The text must not begin with the three-byte file, yet that file must begin some later line.
    EXPECT_EQ(text.rfind("3 ", 0), std::string::npos);
    EXPECT_NE(text.find("\n3 "), std::string::npos);
    EXPECT_NE(text.find(" " + path("lib/u/a.dat") + "\n"), std::string::npos);
    for (const char* ext : {".dat", ".asm64", ".dbs"})
        write_file(path("lib/u/a") + ext, "");
    libdirDeleteUnitFiles(path("lib/u/a").c_str(), 0);
    EXPECT_FALSE(exists(path("lib/u/a.dat")));
    EXPECT_FALSE(exists(path("lib/u/a.dbs")));
    EXPECT_TRUE(captured().numbers.empty());
    // The second argument set to 1 ignores case: the upper-case name is found with 1 but not with
    // 0.
    EXPECT_STREQ(libdirBuiltinPackageLibrary("qzt_fli", 0), "sv_std");
    EXPECT_EQ(libdirBuiltinPackageLibrary("QZT_FLI", 0), nullptr);
    EXPECT_STREQ(libdirBuiltinPackageLibrary("QZT_FLI", 1), "sv_std");
    EXPECT_EQ(libdirBuiltinPackageLibrary("ieee", 1), nullptr);
}

}  // namespace

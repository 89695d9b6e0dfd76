// Dynamic libraries with their messages, the mixed-signal wrappers unfilled and filled
// by a loader over a small test library, and the libunit driver end to end.
#include "libstore/dyn_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "../support/program_run.h"
#include "libinfo_query_support.h"
#include "libstore/libinfo_mixed_signal.h"

namespace {

using namespace libinfo_test;
using ini_test::captured;

// The other two paths are built from this string while the file's globals are initialised, so it
// has to stay defined ahead of them.
const std::string kBuildDir = std::string(SUITE_BINARY_DIR) + "/tests/libstore";
const std::string kFakeLibrary = kBuildDir + "/libmsfake.so";
const std::string kDriver = kBuildDir + "/libunit";

class DynLibrary : public UnitScratch {};

TEST_F(DynLibrary, LoadsASystemLibraryAndCallsIt)
{
    void* zlib = dynLoadLibrary("libz.so.1");
    ASSERT_NE(zlib, nullptr);
    // The result is a plain address, so the caller supplies the signature in the cast. The second
    // argument is the label used in messages; a later test passes "the zlib" and finds exactly
    // that text.
    auto version = reinterpret_cast<const char* (*)()>(dynFindSymbol(zlib, "libz.so.1", "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
    dynFreeLibrary(zlib);
    // Freeing null has to be harmless. The check that follows covers both calls, so neither may
    // leave a message.
    dynFreeLibrary(nullptr);
    EXPECT_TRUE(captured().numbers.empty());
}

TEST_F(DynLibrary, FailuresGiveTheMessages)
{
    const std::string missing = path("libnothere.so");
    EXPECT_EQ(dynLoadLibrary(missing.c_str()), nullptr);
    ASSERT_EQ(captured().numbers, std::vector<int>{3193});
    // The path appears twice: once from the message's own wording and once from the system
    // loader's error text appended to it.
    EXPECT_NE(captured().errors.find("Load of \"" + missing + "\" failed: " + missing +
                                     ": cannot open shared object file: No such file or directory.\n"),
              std::string::npos)
        << captured().errors;

    // Without this reset the list would hold 3193 as well, and the comparison with the single
    // number 98 would fail.
    captured() = {};
    void* zlib = dynLoadLibrary("libz.so.1");
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(dynFindSymbol(zlib, "the zlib", "noSuchEntry"), nullptr);
    ASSERT_EQ(captured().numbers, std::vector<int>{98});
    EXPECT_NE(captured().errors.find("Can't find \"noSuchEntry\" in \"the zlib\" - "), std::string::npos)
        << captured().errors;
    EXPECT_NE(captured().errors.find("undefined symbol: noSuchEntry\n"), std::string::npos);
    EXPECT_EQ(dynFindSymbol(nullptr, "none", "x"), nullptr);
    dynFreeLibrary(zlib);

    // A file that is no shared object.
    captured() = {};
    // The file exists but holds 13 bytes of text, so opening succeeds and recognising the format
    // fails. The number is the same as for a missing file.
    ini_test::write_file(path("junk.so"), "not an object");
    EXPECT_EQ(dynLoadLibrary(path("junk.so").c_str()), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{3193});
}

// The launcher's side, as a test loader: binds the four entries of the fake library.
struct FakeLoader {
    void* handle = nullptr;
    // Points into the loaded library's data, so it is valid only until the handle is freed.
    int* availableFlag = nullptr;
    LibMixedSignalOps ops{};
};

// One static instance, because fakeAvailable takes no arguments and must still reach the flag, and
// because the table inside it has to outlive the call that fills it.
FakeLoader& loader()
{
    static FakeLoader l;
    return l;
}

// Reads through the pointer on each call, so a test switches availability by writing the library's
// variable. It answers 0 while nothing is bound.
int fakeAvailable() { return loader().availableFlag ? *loader().availableFlag : 0; }

// Looks up five symbols: the availability variable and the four entries. The available slot gets
// the local function instead, since the library offers an int there and not a function. True means
// that the library loaded and all five were found.
bool bindFake()
{
    FakeLoader& l = loader();
    l.handle = dynLoadLibrary(kFakeLibrary.c_str());
    if (!l.handle)
        return false;
    const char* name = kFakeLibrary.c_str();
    l.availableFlag = static_cast<int*>(dynFindSymbol(l.handle, name, "msfake_available"));
    l.ops.available = fakeAvailable;
    l.ops.purgeUnit = reinterpret_cast<int (*)(intptr_t, intptr_t, intptr_t)>(
        dynFindSymbol(l.handle, name, "dunsellib_PurgeUnit"));
    l.ops.preprocessQuillet = reinterpret_cast<int (*)(void*, intptr_t*)>(
        dynFindSymbol(l.handle, name, "dunsellib_PreprocessQuillet"));
    l.ops.postprocessQuillet =
        reinterpret_cast<int (*)(intptr_t)>(dynFindSymbol(l.handle, name, "dunsellib_PostprocessQuillet"));
    l.ops.versionString =
        reinterpret_cast<const char* (*)()>(dynFindSymbol(l.handle, name, "dunsellib_DunselVersionString"));
    return l.availableFlag && l.ops.purgeUnit && l.ops.preprocessQuillet && l.ops.postprocessQuillet &&
           l.ops.versionString;
}

// The first block needs a process with no table installed, which is why the test takes its table
// away again at the end.
TEST_F(DynLibrary, MixedSignalWrappersUnfilledThenFilled)
{
    intptr_t word = 0;
    int arg = 0;
    EXPECT_FALSE(libinfoMixedSignalAvailable());
    EXPECT_FALSE(libinfoMixedSignalPurgeUnit(1, 2, 3));
    EXPECT_FALSE(libinfoMixedSignalPreprocess(&arg, &word));
    EXPECT_FALSE(libinfoMixedSignalPostprocess(0));
    EXPECT_EQ(libinfoMixedSignalVersion(), nullptr);

    ASSERT_TRUE(bindFake());
    libinfoSetMixedSignalOps(&loader().ops);
    *loader().availableFlag = 1;
    EXPECT_TRUE(libinfoMixedSignalAvailable());
    // The wrappers turn a status into a bool the other way round: 0 from the entry becomes true, 1
    // becomes false.
    EXPECT_TRUE(libinfoMixedSignalPurgeUnit(1, 2, 3));   // the entry answers 0
    EXPECT_FALSE(libinfoMixedSignalPurgeUnit(1, 2, 4));  // the entry answers 1
    EXPECT_TRUE(libinfoMixedSignalPreprocess(&arg, &word));
    EXPECT_EQ(word, 42);
    EXPECT_FALSE(libinfoMixedSignalPreprocess(nullptr, &word));
    EXPECT_TRUE(libinfoMixedSignalPostprocess(0));
    EXPECT_FALSE(libinfoMixedSignalPostprocess(1));
    EXPECT_STREQ(libinfoMixedSignalVersion(), "msfake 1.0");

    // Bound but not available: nothing is called.
    *loader().availableFlag = 0;
    // The -1 planted here differs from the 0 passed to the postprocess wrapper below, so finding
    // -1 again shows that the entry did not run.
    auto* lastStatus = static_cast<intptr_t*>(dynFindSymbol(loader().handle, "fake", "msfake_last_status"));
    ASSERT_NE(lastStatus, nullptr);
    *lastStatus = -1;
    EXPECT_FALSE(libinfoMixedSignalAvailable());
    EXPECT_FALSE(libinfoMixedSignalPostprocess(0));
    EXPECT_EQ(*lastStatus, -1);
    EXPECT_EQ(libinfoMixedSignalVersion(), nullptr);

    // A table without entries counts as missing entries.
    *loader().availableFlag = 1;
    // Value initialisation leaves the entries null. With only available set, the availability
    // question answers true while the calls fail and the version is null.
    LibMixedSignalOps partial{};
    partial.available = fakeAvailable;
    libinfoSetMixedSignalOps(&partial);
    EXPECT_TRUE(libinfoMixedSignalAvailable());
    EXPECT_FALSE(libinfoMixedSignalPurgeUnit(1, 2, 3));
    EXPECT_EQ(libinfoMixedSignalVersion(), nullptr);

    // The order matters: the installed table is a local about to go out of scope, so it is removed
    // first. Then the library is freed, and last the loader drops its pointers into it.
    libinfoSetMixedSignalOps(nullptr);
    dynFreeLibrary(loader().handle);
    loader() = FakeLoader{};
}

// --- the libunit driver ---------------------------------------------------------------------

class LibunitDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/libunit_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Only the driver's path is quoted. The arguments reach the shell as written, so each test
    // quotes its own.
    testsupport::RunResult run(const std::string& args)
    {
        return testsupport::runShell(testsupport::quote(kDriver) + " " + args, dir_ / "out", dir_ / "err");
    }
    std::filesystem::path dir_;
};

TEST_F(LibunitDriver, ShortNames)
{
    // Seven names give seven lines. An upper-case letter becomes @ plus its lower-case form, a
    // space becomes @040 (octal for 32), and @ itself is doubled. An unchanged name is marked 0.
    auto r = run("short 255 Counter counter 'a b' 'a@b' _x con con.v");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "2 @counter\n0 counter\n2 a@040b\n2 a@@b\n2 @_x\n1 6a5e\n1 6a6156\n");
    // With a limit of 8, counter (7 characters) stays as it is, but @counter would take 8 and is
    // replaced by the other form, marked 1.
    r = run("short 8 counter Counter");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "0 counter\n1 a6c5a82\n");
    // One above 255 the rules differ: the capital in Counter is kept and the name counts as
    // unchanged.
    r = run("short 256 'a b' Counter");
    EXPECT_EQ(r.out, "1 6362\n0 Counter\n");
}

TEST_F(LibunitDriver, Classify)
{
    auto r = run(
        R"(classify 'x"FF"' 'x\"FF\"' '16#FF#' '3#12#' "8'hFF" "'b101" "0'b1" "8'q1" "'a'" 42 'h"FF"' "'xFF" "'hff" 'o"17"')");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "1 2 16 1 FF\n"
              "1 2 16 1 FF\n"
              "1 3 16 1 FF\n"
              "0 -\n"
              "1 1 16 8 FF\n"
              "1 1 2 1 101\n"
              "0 -\n"
              "0 q1\n"
              "0 -\n"
              "1 0\n"
              "1 0\n"
              "0 xFF\n"
              "1 1 16 1 ff\n"
              "1 2 8 1 17\n");
}

TEST_F(LibunitDriver, DynamicLoading)
{
    auto r = run("dl libz.so.1 zlibVersion");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "found\n");
    r = run("dl /nonexistent/libnope.so x");
    EXPECT_EQ(r.rc, 1);
    // Both streams are joined, so the test does not depend on which one carries the message.
    EXPECT_NE((r.out + r.err).find("Load of \"/nonexistent/libnope.so\" failed: "), std::string::npos)
        << r.out << r.err;
    r = run("dl libz.so.1 noSuchEntry");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE((r.out + r.err).find("Can't find \"noSuchEntry\" in \"libz.so.1\" - "), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("found"), std::string::npos);
}

TEST_F(LibunitDriver, Usage)
{
    // Missing or surplus arguments, a limit that is no number or is negative, and an unknown
    // command all end with 2. An empty list of names or literals is no error, as the two calls
    // after the loop show.
    for (const char* args : {"", "short", "short x a", "short -1 a", "dl a", "dl a b c", "other"}) {
        auto r = run(args);
        EXPECT_EQ(r.rc, 2) << args;
        EXPECT_NE(r.err.find("usage: libunit"), std::string::npos) << args;
    }
    EXPECT_EQ(run("classify").rc, 0);
    EXPECT_EQ(run("short 255").rc, 0);
}

}  // namespace

// Library search path and PATH values, the test-generation product's home, the
// demangler cache and the mixed-signal library glue.
#include "launch/cif_paths.h"

#include <dlfcn.h>

#include <algorithm>

#include <string>

#include "cif_test_support.h"
#include "libstore/libinfo_mixed_signal.h"

namespace {

using launchtest::Text;

// Exercises, inside the test process, the values put into LD_LIBRARY_PATH and PATH, the choice of
// the parvel home, the demangler cache, and the search for and binding of the mixed-signal
// library. A test first writes its inputs (environment, ini text, option setters, scripted
// programs), then runs cifEnvInit where a compiler record is wanted, then calls the function under
// test; that order matters because the record is built from those inputs. The base fixture resets
// the process-wide state around a test, so tests do not depend on one another. Two further
// fixtures add a scripted c++filt and a copied shared library.
class CifPaths : public ciftest::CifTest {
protected:
    std::string envValue(const char* name)
    {
        // getenv gives null for an unset variable, which std::string cannot be built from; the
        // marker also lets a failed comparison tell unset from empty.
        const char* v = getenv(name);
        return v != nullptr ? v : "<unset>";
    }
};

TEST_F(CifPaths, FullValuesInFrontOfOldOnes)
{
    // The text ends up inside a shell printf, so the backslash and the n must reach the script as
    // two characters; the shell turns them into the newline.
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    const std::string kestrow = root_ + "/linux_x86_64";
    setenv("KESTROW", kestrow.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("LD_LIBRARY_PATH", "/old/lib", 1);
    cifEnvInit(0, 0);
    const std::string gcc = root_ + "/gcc-7.4.0-linux_x86_64";
    // Expected values are compared as text, so the "/../linux_x86_64" step stays in the path and
    // is not folded away.
    const std::string product = kestrow + "/../linux_x86_64";

    cifSetLibraryPaths();
    // Order is compiler, product, old value. The compiler directory carries "/lib64" here but no
    // suffix on PATH below, while the product directory is the same in both.
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), gcc + "/lib64:" + product + ":/old/lib");
    EXPECT_EQ(envValue("PATH"), gcc + ":" + product + ":/usr/bin:/bin");

    // Width 32: "/lib" on both values and the 32-bit product directory.
    setenv("PATH", "/usr/bin:/bin", 1);
    // The first call already put its directories in front, so both variables start afresh. With no
    // old value the result must end without a colon, since the loader reads an empty entry as the
    // current directory.
    unsetenv("LD_LIBRARY_PATH");
    // The width changes after cifEnvInit and no second init follows: cifSetLibraryPaths must pick
    // up the new width with the record it already has.
    cifSetBuildWidth(32);
    cifSetLibraryPaths();
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), gcc + "/lib:" + kestrow + "/../linux");
    EXPECT_EQ(envValue("PATH"), gcc + "/lib:" + kestrow + "/../linux:/usr/bin:/bin");
}

TEST_F(CifPaths, LibSuffixByKindAndWidth)
{
    // The rows separate two rules. The library suffix follows the width: 64 gives "/lib64" even
    // for i686, while 16 and 32 give "/lib". The PATH suffix stays empty except in the row for
    // x86_64 at width 32.
    struct Case {
        const char* machine;
        int width;
        const char* libSuffix;
        const char* pathSuffix;
    } cases[] = {
        {"x86_64", 64, "/lib64", ""}, {"aarch64", 64, "/lib64", ""},  {"i686", 64, "/lib64", ""},
        {"i686", 16, "/lib", ""},     {"x86_64", 32, "/lib", "/lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + std::to_string(c.width));
        // The fixture resets around the whole test, not between rows, so the loop drops the
        // previous record itself before it sets the machine, width and compiler of the new row.
        cifEnvResetForTests();
        cifSetMachineForTests(c.machine);
        cifSetBuildWidth(c.width);
        std::string gxx = path("cc/bin/g++");
        mkdirs(path("cc/bin"));
        script(gxx, "echo 7.4.0\n");
        cifSetCppPathOption(gxx.c_str());
        cifEnvInit(0, 0);
        // The compiler directory lies two steps above the program: "cc/bin/g++" gives "cc". The
        // expected values below build on it, so a mismatch ends the test here.
        ASSERT_STREQ(cifEnv()->gccDir, path("cc").c_str());
        setenv("PATH", "/bin", 1);
        unsetenv("LD_LIBRARY_PATH");
        cifSetLibraryPaths();
        // KESTROW is unset in this test, so no product directory follows and the compiler
        // directory stands alone.
        EXPECT_EQ(envValue("LD_LIBRARY_PATH"), path("cc") + c.libSuffix);
        EXPECT_EQ(envValue("PATH"), path("cc") + c.pathSuffix + ":/bin");
    }
}

TEST_F(CifPaths, DisplayVariablesAndNoteSuppressed)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    compiler("gcc-5.3.0-linux_x86_64", "5.3.0\\n");
    // The ini file asks for 5.3.0 and the option for 7.4.0. The option wins, as the PATH below
    // shows, and the conflict is what leaves a note pending.
    ini("[wickam]\nCppInstall = 5.3.0\n");
    cifSetCppInstallOption("7.4.0");
    cifEnvInit(0, 0);
    setenv("QZT_DISPLAY_INTERNAL_PATH", "1", 1);
    setenv("PATH", "/bin", 1);
    testing::internal::CaptureStderr();
    cifSetLibraryPaths();
    std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole captured text also shows that the note was not printed and that
    // LD_LIBRARY_PATH, whose display variable is unset, was not shown.
    EXPECT_EQ(err, "PATH=" + root_ + "/gcc-7.4.0-linux_x86_64:/bin\n");
    // The note stays pending through the call, and shows on the next flushing read.
    EXPECT_TRUE(launchtest::seen().empty());
    EXPECT_FALSE(cifFlags() & CIF_NOTE_SHOWN);
    // Called for its side effect: this read flushes the pending note, so the count goes from none
    // to one.
    cifGccDir();
    EXPECT_EQ(launchtest::seen().size(), 1u);

    setenv("QZT_DISPLAY_INTERNAL_LD_LIBRARY", "1", 1);
    // With the PATH display off again, the next capture can hold just the LD_LIBRARY_PATH line.
    unsetenv("QZT_DISPLAY_INTERNAL_PATH");
    unsetenv("LD_LIBRARY_PATH");
    testing::internal::CaptureStderr();
    cifSetLibraryPathsWith("/extra");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LD_LIBRARY_PATH=/extra\n");
}

TEST_F(CifPaths, PlainAndWith)
{
    setenv("PATH", "/bin", 1);
    setenv("LD_LIBRARY_PATH", "/old", 1);
    // No cifEnvInit ran in this test: this form takes its directory from the caller and works
    // without a compiler record.
    cifSetLibraryPathsWith("/given/dir");
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), "/given/dir:/old");
    EXPECT_EQ(envValue("PATH"), "/given/dir:/bin");

    // Without KESTROW the plain form has nothing to add and changes nothing.
    cifSetLibraryPathsPlain();
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), "/given/dir:/old");
    setenv("KESTROW", "/k", 1);
    // A width that is neither 32 nor 64 makes no difference to the plain form, which adds "/k"
    // with no suffix.
    cifSetBuildWidth(7);
    cifSetLibraryPathsPlain();
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), "/k:/given/dir:/old");

    // No record, no directories: nothing is exported.
    unsetenv("KESTROW");
    cifSetLibraryPaths();
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), "/k:/given/dir:/old");
    // An empty directory counts as nothing to add; otherwise the value would gain a leading colon,
    // and with it an empty entry.
    cifSetLibraryPathsWith("");
    EXPECT_EQ(envValue("LD_LIBRARY_PATH"), "/k:/given/dir:/old");
}

TEST_F(CifPaths, AppendDir)
{
    Text lib, p;
    cifAppendDir(&lib.d, &p.d, "/a");
    // A null directory must add neither text nor separator, so the two real ones still join as
    // "/a:/b" with a single colon.
    cifAppendDir(&lib.d, &p.d, nullptr);
    cifAppendDir(&lib.d, &p.d, "/b");
    EXPECT_EQ(lib.str(), "/a:/b");
    EXPECT_EQ(p.str(), "/a:/b");
    Text named;
    dstrAppend(&named.d, "PATH=");
    // Text ending in "=" counts as the start of a list, so no colon is put between "PATH=" and
    // "/c". The null second target is skipped, which lets a caller fill one list alone.
    cifAppendDir(&named.d, nullptr, "/c");
    EXPECT_EQ(named.str(), "PATH=/c");
}

TEST_F(CifPaths, ParvelHomeOrder)
{
    // The sources are added from weakest to strongest while the earlier ones stay set, so a
    // changed answer proves precedence: KESTROW, then PARVEL_HOME, then the ini entry, then
    // parvelSetHome. It also proves that an earlier answer is not kept.
    EXPECT_EQ(parvelHome(), nullptr);
    setenv("KESTROW", "/inst/linux_x86_64", 1);
    EXPECT_STREQ(parvelHome(), "/inst/linux_x86_64/../../parvel");
    setenv("PARVEL_HOME", "/env/parvel", 1);
    EXPECT_STREQ(parvelHome(), "/env/parvel");
    // A key that is present but empty does not hide the environment variable.
    ini("[ostrel]\nParvelHome =\n");
    EXPECT_STREQ(parvelHome(), "/env/parvel");
    setenv("CINDLE_TEST_HOME", "/expanded", 1);
    ini("[ostrel]\nParvelHome = $CINDLE_TEST_HOME/parvel\n");
    EXPECT_STREQ(parvelHome(), "/expanded/parvel");
    // Null sets no override, so the ini value still answers.
    parvelSetHome(nullptr);
    EXPECT_STREQ(parvelHome(), "/expanded/parvel");
    parvelSetHome("/override");
    EXPECT_STREQ(parvelHome(), "/override");
}

TEST_F(CifPaths, ParvelLibDir)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    cifEnvInit(0, 0);
    parvelSetHome(path("parvel").c_str());
    // The directory name is known from the platform and compiler version but does not exist yet,
    // so the answer is null. That answer must not be remembered, because creating the directory
    // makes the next call succeed.
    EXPECT_EQ(parvelLibDir(), nullptr);
    const std::string lib = path("parvel/linux_x86_64/gcc-7.4.0/lib");
    mkdirs(lib);
    EXPECT_STREQ(parvelLibDir(), lib.c_str());

    setenv("PATH", "/bin", 1);
    cifSetLibraryPaths();
    // The parvel library directory takes its place after the compiler directory and before the old
    // value.
    EXPECT_EQ(envValue("PATH"), root_ + "/gcc-7.4.0-linux_x86_64:" + lib + ":/bin");
}

// --- demangler ---------------------------------------------------------------------------

class Demangler : public ciftest::CifTest {
protected:
    void SetUp() override
    {
        // The base part goes first because it creates the scratch installation and sets root_,
        // which the lines below use. cifEnvInit goes last, once the compiler it has to find is in
        // place.
        CifTest::SetUp();
        compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
        // Answers from a table; unknown names come back unchanged.
        filt_ = root_ + "/gcc-7.4.0-linux_x86_64/bin/c++filt";
        // The argument is logged before the answer is chosen, so failing runs are counted too.
        // _Z3foov and _Z3bazv share the answer "foo()" on purpose, to make the way back from
        // "foo()" ambiguous.
        script(filt_, "echo \"$1\" >> '" + path("calls") +
                          "'\n"
                          "case \"$1\" in\n"
                          "  _Z3foov) echo 'foo()';;\n"
                          "  _Z3bari) echo 'bar(int)';;\n"
                          "  _Z3bazv) echo 'foo()';;\n"
                          "  broken) exit 3;;\n"
                          "  *) echo \"$1\";;\n"
                          "esac\n");
        cifEnvInit(0, 0);
    }

    int calls() const
    {
        // The script writes one line per run, so the newline count is the number of times the
        // program was started; answers from the cache add nothing.
        std::string text = launchtest::readFile(path("calls"));
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    std::string filt_;
};

TEST_F(Demangler, PathAndDisabling)
{
    Text p;
    int disabled = -1;
    cppDemanglerPath(&p.d, &disabled);
    EXPECT_EQ(p.str(), filt_);
    EXPECT_EQ(disabled, 0);
    setenv("QZT_DISABLE_CPP_DEMANGLE", "1", 1);
    cppDemanglerPath(&p.d, &disabled);
    EXPECT_EQ(disabled, 1);
    unsetenv("QZT_DISABLE_CPP_DEMANGLE");
    // A missing program disables demangling just as the variable does, which is why the variable
    // is unset first.
    unlink(filt_.c_str());
    cppDemanglerPath(&p.d, &disabled);
    EXPECT_EQ(disabled, 1);

    // A disabled demangler leaves the output untouched and answers 0.
    Text out;
    dstrAppend(&out.d, "keep");
    EXPECT_EQ(cppDemangle("_Z3foov", &out.d, nullptr), 0);
    EXPECT_EQ(out.str(), "keep");
    // Nothing was cached, so the lookup hands back the name it was given.
    EXPECT_STREQ(cppMangledName("foo()"), "foo()");
}

TEST_F(Demangler, CachesAnswers)
{
    struct Case {
        const char* mangled;
        int differs;
        const char* answer;
    } cases[] = {
        {"_Z3foov", 1, "foo()"}, {"_Z3bari", 1, "bar(int)"}, {"plain_c_name", 0, "plain_c_name"},
        {"broken", 0, "broken"}, {"_Z3foov", 1, "foo()"},    {"plain_c_name", 0, "plain_c_name"},
        {"_Z3bazv", 1, "foo()"},
    };
    // Keeps whatever the failing "broken" run writes to stderr out of the test log; the captured
    // text is not checked.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Text out;
        EXPECT_EQ(cppDemangle(c.mangled, &out.d, nullptr), c.differs) << c.mangled;
        EXPECT_EQ(out.str(), c.answer) << c.mangled;
    }
    testing::internal::GetCapturedStderr();
    // Seven rows with two repeats, _Z3foov and plain_c_name, leave five program runs. The second
    // repeat shows that a name that came back unchanged is cached as well.
    EXPECT_EQ(calls(), 5);  // the repeated names came from the cache
    // Two mangled names gave "foo()"; the one seen first keeps the reverse entry, so the later
    // _Z3bazv does not replace it.
    EXPECT_STREQ(cppMangledName("foo()"), "_Z3foov");
    EXPECT_STREQ(cppMangledName("bar(int)"), "_Z3bari");
    EXPECT_STREQ(cppMangledName("plain_c_name"), "plain_c_name");
    EXPECT_STREQ(cppMangledName("unknown"), "unknown");

    // Freeing drops both directions: the reverse lookup returns its input, and _Z3foov needs a new
    // run, which takes the count from 5 to 6.
    cppDemangleCacheFree();
    EXPECT_STREQ(cppMangledName("foo()"), "foo()");
    Text out;
    EXPECT_EQ(cppDemangle("_Z3foov", &out.d, nullptr), 1);
    EXPECT_EQ(calls(), 6);

    // A program given by the caller is used instead.
    std::string other = path("otherfilt");
    script(other, "echo \"other:$1\"\n");
    Text program;
    dstrAppend(&program.d, other.c_str());
    // The name has not been used before, so the cache cannot answer and the given program must
    // run.
    EXPECT_EQ(cppDemangle("_Z4quxv", &out.d, &program.d), 1);
    EXPECT_EQ(out.str(), "other:_Z4quxv");
}

// --- mixed-signal library ----------------------------------------------------------------

class MixedSignal : public ciftest::CifTest {
protected:
    void placeLibrary(const char* built)
    {
        std::string dir = path("ams/libs/MS/OS/ixn");
        mkdirs(dir);
        // Whichever build is chosen, the copy gets the one file name the loader looks for below
        // ZNV_AMS_HOME.
        std::string cmd = std::string("cp '") + SUITE_BINARY_DIR + "/tests/launch/" + built + "' '" + dir +
                          "/libdunsellib.so'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        setenv("ZNV_AMS_HOME", path("ams").c_str(), 1);
    }
    size_t count98()
    {
        size_t n = 0;
        // Counts messages by number, so other messages do not disturb the check for a single
        // warning.
        for (const launchtest::Seen& s : launchtest::seen())
            n += s.number == 98;
        return n;
    }
};

TEST_F(MixedSignal, NotConfigured)
{
    EXPECT_EQ(loadMixedSignalLib(), 0);
    setenv("ZNV_AMS_HOME", path("ams").c_str(), 1);
    // The outcome of the first attempt is kept, so without a reset the second call would not look
    // at the new setting.
    mixedSignalResetForTests();
    EXPECT_EQ(loadMixedSignalLib(), 0);  // no "ulmark" section
    EXPECT_TRUE(launchtest::seen().empty());
}

TEST_F(MixedSignal, MissingFileWarnsOnce)
{
    setenv("ZNV_AMS_HOME", path("ams").c_str(), 1);
    ini("[ulmark]\n");
    EXPECT_EQ(loadMixedSignalLib(), 0);
    EXPECT_EQ(loadMixedSignalLib(), 0);
    ASSERT_EQ(count98(), 1u);
    EXPECT_NE(launchtest::seen()[0].text.find(
                  "\"" + path("ams") +
                  "/libs/MS/OS/ixn/libdunsellib.so\" is not present; Dunsel design-units may not "
                  "be handled properly"),
              std::string::npos)
        << launchtest::seen()[0].text;
    // Placing the file later changes nothing: the first attempt decided.
    placeLibrary("libdunselfake.so");
    EXPECT_EQ(loadMixedSignalLib(), 0);
    EXPECT_EQ(count98(), 1u);
}

TEST_F(MixedSignal, LoadsAndBinds)
{
    placeLibrary("libdunselfake.so");
    ini("[ulmark]\n");
    mixedSignalRegister();
    EXPECT_TRUE(libinfoMixedSignalAvailable());
    EXPECT_EQ(loadMixedSignalLib(), 1);
    EXPECT_STREQ(libinfoMixedSignalVersion(), "dunselfake 1.0");
    intptr_t word = 0;
    EXPECT_TRUE(libinfoMixedSignalPreprocess(nullptr, &word));
    EXPECT_EQ(word, 42);
    EXPECT_TRUE(libinfoMixedSignalPurgeUnit(1, 2, 3));
    EXPECT_TRUE(libinfoMixedSignalPostprocess(0));
    EXPECT_FALSE(libinfoMixedSignalPostprocess(1));
    EXPECT_TRUE(launchtest::seen().empty());
}

TEST_F(MixedSignal, MissingVersionEntryUnloads)
{
    placeLibrary("libdunselfake_nover.so");
    ini("[ulmark]\n");
    EXPECT_EQ(loadMixedSignalLib(), 0);
    // This library does export PurgeUnit, so a null pointer here means that the entries were
    // cleared when the version entry was not found.
    EXPECT_EQ(dunselEntries().dunsellib_PurgeUnit, nullptr);
    std::string seen = launchtest::seenText();
    EXPECT_NE(seen.find("dunsellib_DunselVersionString"), std::string::npos) << seen;
    // Unloaded again: the process no longer holds the library.
    std::string file = path("ams/libs/MS/OS/ixn/libdunsellib.so");
    // RTLD_NOLOAD does not map the file; it gives a handle just when the library is already
    // resident.
    EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(MixedSignal, UnloadableFile)
{
    std::string dir = path("ams/libs/MS/OS/ixn");
    mkdirs(dir);
    // The file exists but is no shared object, so the presence check passes and the load itself
    // fails, with a different message from the one for a missing file.
    launchtest::writeFile(dir + "/libdunsellib.so", "not a library");
    setenv("ZNV_AMS_HOME", path("ams").c_str(), 1);
    ini("[ulmark]\n");
    EXPECT_EQ(loadMixedSignalLib(), 0);
    std::string seen = launchtest::seenText();
    EXPECT_NE(seen.find("Dunsel library \"" + dir + "/libdunsellib.so\" exists but cannot be loaded!"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("Load of"), std::string::npos) << seen;
}

}  // namespace

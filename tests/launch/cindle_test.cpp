// Verification-IP lookup and the library search paths built from the environment.
#include "launch/cindle.h"

#include <string>

#include "cif_test_support.h"
#include "msg/msg_severity.h"

namespace {

using launchtest::Text;

// Fixture that lays out compilers under root_ and homes under the scratch path as bare directories
// and marker files. The lookups go by directory names and the marker, so no real library or core
// is needed. The tests that look up compilers run cifEnvInit after installing them, and again
// after changing them, before asking for versions or libraries.
class CindleTest : public ciftest::CifTest {
protected:
    // A home with complete core directories for the given versions.
    std::string home(const std::string& name, std::initializer_list<std::string> versions)
    {
        std::string dir = path(name);
        for (const std::string& v : versions) {
            std::string core = dir + "/orvane_cindle_core/linux_x86_64_gcc-" + v;
            mkdirs(core);
            // An empty marker is enough for a core to count as complete. A core directory without
            // it is passed over, as MarkerMissingFallsBackOnlyWithCppPath checks.
            launchtest::writeFile(core + "/" + CINDLE_CORE_MARKER, "");
        }
        // Matters for an empty version list: the loop then creates nothing, and the home itself
        // must still exist.
        mkdirs(dir);
        return dir;
    }

    // Each entry of versions gets just a directory with a matching name, while own is set up
    // through compiler() with its version text. Both kinds count as installed; own is the one the
    // mismatch test expects to be the default compiler. The "\\n" hands on a backslash and an n,
    // not a line break.
    void installCompilers(std::initializer_list<std::string> versions, const std::string& own)
    {
        for (const std::string& v : versions)
            mkdirs(root_ + "/gcc-" + v + "-linux_x86_64");
        compiler("gcc-" + own + "-linux_x86_64", own + "\\n");
    }
};

TEST_F(CindleTest, VersionOfDirectoryName)
{
    // The expected version ends in a blank, so results can be joined into lists such as "4.2.1
    // 5.3.0 ". The platform suffix must close the name, hence no match for ".bak", and "gcc-" must
    // stand before the version but need not start the name, hence a match for "mygcc-10.2.1". A
    // number too large for an int is clamped: 99999999999 becomes 2147483647.
    struct Case {
        const char* machine;
        const char* name;
        const char* version;  // NULL: none
    } cases[] = {
        {"x86_64", "gcc-7.4.0-linux_x86_64", "7.4.0 "},
        {"x86_64", "gcc-7.4-linux_x86_64", "7.4 "},
        {"x86_64", "gcc-7-linux_x86_64", "7 "},
        {"x86_64", "mygcc-10.2.1-linux_x86_64", "10.2.1 "},
        {"x86_64", "gcc-7.4.0-linux", nullptr},
        {"x86_64", "gcc-7.4.0-linux_x86_64.bak", nullptr},
        {"x86_64", "gcc-x-linux_x86_64", nullptr},
        {"x86_64", "gcc-linux_x86_64", nullptr},
        {"x86_64", "7.4.0-linux_x86_64", nullptr},
        {"x86_64", "gcc-99999999999.1.2-linux_x86_64", "2147483647.1.2 "},
        {"i686", "gcc-4.5.0-linux", "4.5.0 "},
        {"i686", "gcc-4.5.0-linux_x86_64", nullptr},
        {"aarch64", "gcc-5.4.0-linux_aarch64", "5.4.0 "},
    };
    for (const Case& c : cases) {
        // The machine decides which suffix is accepted, so it is set anew for each row:
        // "gcc-4.5.0-linux" matches under i686, while the same form is refused under x86_64.
        cifSetMachineForTests(c.machine);
        const char* got = cifGccVersionOfDirName(c.name);
        if (c.version == nullptr)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.version) << c.name;
    }
}

TEST_F(CindleTest, ListsInstalledVersions)
{
    installCompilers({"4.2.1", "5.3.0"}, "7.4.0");
    // Neither this directory, which has the suffix of another machine, nor the plain file below
    // may be counted, so the total stays at three.
    mkdirs(root_ + "/gcc-4.5.0-linux");
    launchtest::writeFile(root_ + "/notes.txt", "");
    cifEnvInit(0, 0);
    Text list;
    EXPECT_EQ(cifListGccVersions(&list.d), 3);
    EXPECT_EQ(list.str(), "4.2.1 5.3.0 7.4.0 ");

    // The install option narrows the list to one version although three are installed. The same
    // list object is reused, so the expected text also shows that old contents are replaced and
    // not appended to.
    cifSetCppInstallOption("5.3.0");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifListGccVersions(&list.d), 1);
    EXPECT_EQ(list.str(), "5.3.0 ");
}

TEST_F(CindleTest, ChoosesHighestVersionInByteOrder)
{
    installCompilers({"4.2.1"}, "7.4.0");
    cifEnvInit(0, 0);
    std::string h = home("home", {"4.2.1", "7.4.0"});
    Text name;
    // The last argument is the number of versions in the blank-separated list. The call after this
    // one passes the same versions reversed and expects the same core, so the position in the list
    // must not decide.
    EXPECT_EQ(cindleCoreDirName(h.c_str(), &name.d, "4.2.1 7.4.0 ", 2), 1);
    EXPECT_EQ(name.str(), "linux_x86_64_gcc-7.4.0");
    EXPECT_EQ(cindleCoreDirName(h.c_str(), &name.d, "7.4.0 4.2.1 ", 2), 1);
    EXPECT_EQ(name.str(), "linux_x86_64_gcc-7.4.0");
    // Byte order, not numeric order: "7.4.0" wins over "10.1.0".
    std::string h2 = home("home2", {"10.1.0", "7.4.0"});
    // The first characters settle it: '7' sorts after '1', so the rest of the numbers is not
    // looked at.
    EXPECT_EQ(cindleCoreDirName(h2.c_str(), &name.d, "10.1.0 7.4.0 ", 2), 1);
    EXPECT_EQ(name.str(), "linux_x86_64_gcc-7.4.0");

    // Only 4.2.1 has a work directory, so the higher 7.4.0 in the list must be passed over for one
    // that exists.
    mkdirs(path("work/orvane_cindle_work.linux_x86_64_gcc-4.2.1"));
    EXPECT_EQ(cindleWorkDirName(path("work").c_str(), &name.d, "4.2.1 7.4.0 ", 2), 1);
    EXPECT_EQ(name.str(), "orvane_cindle_work.linux_x86_64_gcc-4.2.1");
    // The name still holds the previous result here, so the empty string expected next shows that
    // a failed lookup clears it.
    EXPECT_EQ(cindleWorkDirName(path("nowork").c_str(), &name.d, "4.2.1 7.4.0 ", 2), 0);
    EXPECT_EQ(name.str(), "");
}

TEST_F(CindleTest, MarkerMissingFallsBackOnlyWithCppPath)
{
    // The directory name carries no version, so 7.4.0 cannot be read from it and has to come from
    // the compiler itself.
    compiler("mygcc", "7.4.0\\n");
    mkdirs(root_ + "/gcc-4.2.1-linux_x86_64");
    std::string h = path("home");
    mkdirs(h + "/orvane_cindle_core/linux_x86_64_gcc-4.2.1");  // no marker
    std::string own = h + "/orvane_cindle_core/linux_x86_64_gcc-7.4.0";
    mkdirs(own);
    launchtest::writeFile(own + "/" + CINDLE_CORE_MARKER, "");

    cifEnvInit(0, 0);
    Text name;
    // The complete 7.4.0 core is not used here: 4.2.1 is the sole version asked for, its core
    // lacks the marker, and no compiler path has been given to fall back on.
    EXPECT_EQ(cindleCoreDirName(h.c_str(), &name.d, "4.2.1 ", 1), 0);

    std::string gxx = root_ + "/mygcc/bin/g++";
    // The option and the ini file name different compilers. The lookup below ends at the 7.4.0
    // core, which belongs to the compiler of the option.
    cifSetCppPathOption(gxx.c_str());
    ini("[wickam]\nCppPath = /ini/bin/g++\n");
    cifEnvInit(0, 0);
    // Initialisation must stay silent. The single report counted at the end therefore comes from
    // the lookup that follows.
    EXPECT_TRUE(launchtest::seen().empty());
    EXPECT_EQ(cindleCoreDirName(h.c_str(), &name.d, "4.2.1 ", 1), 1);
    EXPECT_EQ(name.str(), "linux_x86_64_gcc-7.4.0");
    EXPECT_EQ(launchtest::seen().size(), 1u);  // the deferred note, shown first
}

TEST_F(CindleTest, FindLibrary)
{
    installCompilers({"4.2.1"}, "7.4.0");
    cifEnvInit(0, 0);
    std::string h = home("home", {"4.2.1", "7.4.0"});
    std::string core = h + "/orvane_cindle_core/linux_x86_64_gcc-7.4.0";
    launchtest::writeFile(core + "/libuvm.so", "");

    cindleAddHome(h.c_str());
    Text dir, error;
    // The library is named without ".so", and the result is the directory that holds it, not the
    // path of the file.
    EXPECT_EQ(cindleFindLibrary("libuvm", &dir.d, &error.d), 1);
    EXPECT_EQ(dir.str(), core);
    EXPECT_EQ(error.str(), "");

    // A work directory is searched first, every sub-directory of its version directory.
    std::string work = path("work/orvane_cindle_work.linux_x86_64_gcc-7.4.0");
    // Sub-directory a stays empty, so the search has to go on to b to succeed.
    mkdirs(work + "/a");
    mkdirs(work + "/b");
    launchtest::writeFile(work + "/b/libuvm.so", "");
    // Added after the home, yet expected to win: the kind of directory decides the search order,
    // not the order of the calls. The lookup also has to accept a null error text.
    cindleAddWorkDir(path("work").c_str());
    EXPECT_EQ(cindleFindLibrary("libuvm", &dir.d, nullptr), 1);
    EXPECT_EQ(dir.str(), work + "/b");

    // Not found anywhere: the homes are listed.
    std::string h2 = home("home2", {"7.4.0"});
    cindleAddHome(h2.c_str());
    // The first home is added a second time on purpose. The message must name it once, at its
    // first place, giving h and then h2.
    cindleAddHome(h.c_str());
    EXPECT_EQ(cindleFindLibrary("libnone", &dir.d, &error.d), 0);
    EXPECT_EQ(dir.str(), "");
    EXPECT_EQ(error.str(), "libnone.so not found in CindleHome (" + h + ", " + h2 + ")");
}

TEST_F(CindleTest, FindLibraryUnreadableFile)
{
    installCompilers({}, "7.4.0");
    cifEnvInit(0, 0);
    std::string h = home("home", {"7.4.0"});
    std::string core = h + "/orvane_cindle_core/linux_x86_64_gcc-7.4.0";
    std::string work = path("work/orvane_cindle_work.linux_x86_64_gcc-7.4.0/x");
    mkdirs(work);
    // A dangling link exists but cannot be read, whoever runs the test.
    ASSERT_EQ(symlink("/nonexistent/target.so", (work + "/libbad.so").c_str()), 0);
    cindleAddWorkDir(path("work").c_str());
    cindleAddHome(h.c_str());
    Text dir, error;
    // The home is searched too and has no such library, but the error must name the unreadable
    // file rather than say that nothing was found.
    EXPECT_EQ(cindleFindLibrary("libbad", &dir.d, &error.d), 0);
    EXPECT_EQ(error.str(), work + "/libbad.so does not have execute permissions");

    // The search goes on past it.
    launchtest::writeFile(core + "/libbad.so", "");
    EXPECT_EQ(cindleFindLibrary("libbad", &dir.d, &error.d), 1);
    EXPECT_EQ(dir.str(), core);
}

// The three failures are checked in the order the lookup meets them: no compiler, then no home,
// then a home without a usable core. Each step repairs the cause of the one before it.
TEST_F(CindleTest, FindLibraryErrors)
{
    // No compilers at all.
    cifEnvInit(0, 0);
    Text dir, error;
    EXPECT_EQ(cindleFindLibrary("libx", &dir.d, &error.d), 0);
    EXPECT_EQ(error.str(), "GCC not found in installation directory (" + root_ +
                               ") for platform \"linux_x86_64\".  Please install GCC version \"\".");

    // No home.
    installCompilers({}, "7.4.0");
    // Compilers were installed after the first initialisation, so it is run again for the lookup
    // to see them.
    cifEnvInit(0, 0);
    EXPECT_EQ(cindleFindLibrary("libx", &dir.d, &error.d), 0);
    EXPECT_EQ(error.str(),
              "CindleHome not specified.  Please specify in tessarin.ini or on "
              "command line (-cindlehome).");

    // A home without a core for any version.
    std::string bad = path("badhome");
    mkdirs(bad);
    // This home is not passed to cindleAddHome; the lookup must take it from the ini file. The
    // blank before the closing bracket in the expected text is the one that ends every version in
    // a list.
    ini("[ostrel]\nCindleHome = " + bad + "\n");
    EXPECT_EQ(cindleFindLibrary("libx", &dir.d, &error.d), 0);
    EXPECT_EQ(error.str(), "CindleHome directory '" + bad +
                               "' is not a valid Cindle installation for an available linux_x86_64 "
                               "GCC version in " +
                               root_ +
                               " (available versions: 7.4.0 ).  Please check CindleHome setting in "
                               "tessarin.ini or on command line (-cindlehome).");
}

TEST_F(CindleTest, HomesAndWorkDirsListedOnce)
{
    installCompilers({}, "7.4.0");
    cifEnvInit(0, 0);
    std::string h = home("home", {"7.4.0"});
    cindleAddHome(h.c_str());
    cindleAddHome(h.c_str());
    // A null home must be ignored and leave no empty entry in the paths below.
    cindleAddHome(nullptr);
    std::string work = path("work");
    mkdirs(work + "/orvane_cindle_work.linux_x86_64_gcc-7.4.0/sub");
    cindleAddWorkDir(work.c_str());
    cindleAddWorkDir(work.c_str());
    Text lib, pathValue;
    // Both values start with their variable name. The first directory has to follow the "="
    // directly, with a colon only between entries.
    dstrAppend(&lib.d, "LD_LIBRARY_PATH=");
    dstrAppend(&pathValue.d, "PATH=");
    // Starts at a value other than 0 or 1, so that the 0 expected afterwards proves the call wrote
    // it.
    int mismatch = 7;
    cifVerificationIpDirs(1, &mismatch, &lib.d, &pathValue.d);
    // Homes come before work directories here, the reverse of the order in cindleFindLibrary. The
    // work directory contributes its sub-directory, not its version directory.
    EXPECT_EQ(mismatch, 0);
    std::string expected = h + "/orvane_cindle_core/linux_x86_64_gcc-7.4.0:" + work +
                           "/orvane_cindle_work.linux_x86_64_gcc-7.4.0/sub";
    EXPECT_EQ(lib.str(), "LD_LIBRARY_PATH=" + expected);
    EXPECT_EQ(pathValue.str(), "PATH=" + expected);
}

TEST_F(CindleTest, CompilerMismatch)
{
    installCompilers({"4.2.1"}, "7.4.0");
    cifEnvInit(0, 0);
    // The home offers a core for 4.2.1 alone while the default compiler is 7.4.0, and this
    // difference is what gets reported.
    std::string h = home("home", {"4.2.1"});
    cindleAddHome(h.c_str());
    EXPECT_EQ(cindleGccMismatch(), 1);
    ASSERT_EQ(launchtest::seen().size(), 1u);
    EXPECT_NE(launchtest::seen()[0].text.find("The default GNU compiler (gcc-7.4.0-linux_x86_64) "
                                              "does not match the GNU compiler the verification "
                                              "IP libraries were built with "
                                              "(gcc-4.2.1-linux_x86_64)."),
              std::string::npos)
        << launchtest::seen()[0].text;

    // 6665 is the number of the mismatch report. The compilers still differ, but with the changed
    // level the result must drop to 0; once suppressed, the message must not appear either.
    msgSetLevel(1, 6665, 1);
    EXPECT_EQ(cindleGccMismatch(), 0);
    msgSuppress(6665, 1);
    launchtest::seen().clear();
    EXPECT_EQ(cindleGccMismatch(), 0);
    EXPECT_TRUE(launchtest::seen().empty());

    // The matching compiler: no report.
    std::string same = home("same", {"7.4.0"});
    // Drops the 4.2.1 home added above, which would otherwise stay listed beside the matching one.
    cindleResetForTests();
    cindleAddHome(same.c_str());
    // Without this the empty list below would prove nothing, since the report would be held back
    // even for a mismatch.
    msgUnsuppress(6665);
    EXPECT_EQ(cindleGccMismatch(), 0);
    EXPECT_TRUE(launchtest::seen().empty());
}

TEST_F(CindleTest, ExtensionInList)
{
    const char* exts[] = {".so", ".a", ".o"};
    // The part from the last dot of the file name must equal a list entry, with case respected. So
    // "lib.so.1" and "lib.SO" fail, a dot in a directory name does not count, and a name that is
    // nothing but ".o" matches.
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/x/lib.so", 1}, {"lib.a", 1}, {"/x.so/lib", 0}, {"/x/lib.so.1", 0},
        {"/x/lib.SO", 0}, {"/x/.o", 1}, {"noext", 0},     {"/dir.o/", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cifExtensionInList(c.path, exts, 3), c.result) << c.path;
    // The array is filled but its count is 0, so the count alone must bound the search.
    EXPECT_EQ(cifExtensionInList("/x/lib.so", exts, 0), 0);
}

}  // namespace

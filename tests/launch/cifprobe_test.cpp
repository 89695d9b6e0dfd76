// End to end: the cifprobe driver run as a real process against a scratch installation
// (found through KESTROW_OVERRIDE), an ini file named by TESSARIN and stand-in programs.
#include <string>

#include "../support/program_run.h"
#include "cif_test_support.h"

namespace {

using testsupport::quote;

// Runs the cifprobe driver as a separate process and compares its exit status and output text. The
// fixture prepares compilers, libraries and the ini file on disk; the probe helper passes their
// places to the driver through the environment, so nothing set by calls inside the test process
// reaches it. Successive runs in one test share the files but start with fresh process state. What
// has to happen once per process, such as a warning, is therefore checked within a single run.
class CifProbe : public ciftest::CifTest {
protected:
    testsupport::RunResult probe(const std::string& args, const std::string& env = "")
    {
        // The env command removes variables before it applies assignments, and a later assignment
        // wins. The caller's text comes last, so "ZNV_AMS_HOME=..." takes effect although the same
        // command removes the inherited value.
        std::string cmd =
            "env -u ZNV_AMS_HOME -u KESTROW KESTROW_OVERRIDE=" + quote(root_ + "/linux_x86_64") +
            " TESSARIN=" + quote(ini_) + " " + env + " " +
            quote(std::string(SUITE_BINARY_DIR) + "/tests/launch/cifprobe") + " " + args;
        return testsupport::runShell(cmd, path("out.txt"), path("err.txt"));
    }

    static size_t occurrences(const std::string& text, const std::string& needle)
    {
        size_t n = 0;
        // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
};

TEST_F(CifProbe, CompilerVersion)
{
    // The line holds the result, major, minor, version and platform. A lone "7" gets minor 0,
    // while empty output gives -1 three times, "-" for the version and an "unknown" platform.
    struct Case {
        const char* output;
        const char* line;
    } cases[] = {
        {"7\\n", "0 7 0 7 linux_x86_64_gcc-7\n"},
        {"4.2.1\\n", "0 4 2 4.2.1 linux_x86_64_gcc-4.2.1\n"},
        {"", "-1 -1 -1 - linux_x86_64_gcc-unknown\n"},
    };
    for (const Case& c : cases) {
        // The blank in the file name checks that the path survives being run as a command.
        std::string gxx = path("my g++");
        script(gxx, std::string("printf '") + c.output + "'\n");
        auto r = probe("gccver " + quote(gxx));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, c.line) << r.err;
    }
}

TEST_F(CifProbe, ValgrindAndToolArgs)
{
    std::string valgrind = path("valgrind");
    script(valgrind, "echo valgrind-3.7.0\n");
    // The 1 asks for origin tracking. The version line comes out during the probe call, ahead of
    // the driver's own count of 3 and the three options.
    auto r = probe("valgrind " + quote(valgrind) + " 1 /inst", "QZT_VALGRIND_DEFAULT_SMC_CHECK=0");
    EXPECT_EQ(r.out,
              "valgrind-3.7.0\n3\n--suppressions=/inst/../include/ostrelk.supp\n"
              "--track-origins=yes\n--smc-check=all-non-file\n")
        << r.err;
    // Both a tab and a blank separate options. The later --tool=memcheck does not turn the
    // memcheck answer to 1 when helgrind was named first.
    r = probe("toolargs " + quote("--tool=helgrind\t--x --tool=memcheck"));
    EXPECT_EQ(r.out, "memcheck=0 count=3\n--tool=helgrind\n--x\n--tool=memcheck\n");
}

TEST_F(CifProbe, VersionNames)
{
    // The driver's brackets make the trailing blank of the result visible. The second name lacks
    // the machine part of the platform and gives no version.
    EXPECT_EQ(probe("vername gcc-7.4.0-linux_x86_64").out, "[7.4.0 ]\n");
    EXPECT_EQ(probe("vername gcc-7.4.0-linux").out, "NULL\n");
}

TEST_F(CifProbe, EnvironmentNoteShownOnce)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    compiler("opt", "8.2.0\\n");
    // The ini path need not exist, as the option overrides it; having both set is what produces
    // the note.
    launchtest::writeFile(ini_, "[wickam]\nCppPath = /ini/bin/g++\n");
    auto r = probe("env -cpppath " + quote(root_ + "/opt/bin/g++"));
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string note =
        "Specifying -cpppath on the wickam/sintow/ostrel command line "
        "overrides the tessarin.ini\nCppPath variable setting.";
    // Both streams are joined so that the count holds whichever one the message goes to.
    std::string all = r.out + r.err;
    EXPECT_EQ(occurrences(all, note), 2u) << all;  // once in the note line, once printed
    EXPECT_NE(r.out.find("flags=0x62\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gccVersion=8.2.0\ngccDir=" + root_ + "/opt\ninstallRoot=" + root_ + "\n"),
              std::string::npos)
        << r.out;
    // 0x62 became 0x66: the flushing read in between added the single bit 0x4.
    EXPECT_NE(r.out.find("flags=0x66\n"), std::string::npos) << r.out;
    // Printed once, without header, by the flushing read between the two flag lines.
    EXPECT_EQ(all.find("** Warning"), std::string::npos) << all;
    EXPECT_NE(r.out.find("major=8 minor=2 osKind=2\n(ostrel-6190) " + note + "\nflushed gccDir="),
              std::string::npos)
        << r.out;

    // Both kinds: incomplete, nothing printed.
    r = probe("env -cppinstall 7.4.0");
    EXPECT_NE(r.out.find("flags=0x49\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("are mutually exclusive"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(CifProbe, LibraryPaths)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    // LD_LIBRARY_PATH is set but empty and must count as no old value, so the expected text ends
    // without a colon. The product directory appears even though KESTROW is removed, because the
    // override names the installation.
    auto r = probe("paths", "PATH=/usr/bin:/bin LD_LIBRARY_PATH=");
    const std::string gcc = root_ + "/gcc-7.4.0-linux_x86_64";
    const std::string product = root_ + "/linux_x86_64/../linux_x86_64";
    EXPECT_EQ(r.out, "PATH=" + gcc + ":" + product + ":/usr/bin:/bin\nLD_LIBRARY_PATH=" + gcc +
                         "/lib64:" + product + "\n")
        << r.err;
}

TEST_F(CifProbe, FindLibrary)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    mkdirs(root_ + "/gcc-4.2.1-linux_x86_64");
    std::string home = path("cindle");
    // Both versions hold the same library, so the version of the compiler in use is what must
    // decide between them.
    for (const char* v : {"4.2.1", "7.4.0"}) {
        std::string core = home + "/orvane_cindle_core/linux_x86_64_gcc-" + v;
        mkdirs(core);
        launchtest::writeFile(core + "/" + CINDLE_CORE_MARKER, "");
        launchtest::writeFile(core + "/libvip.so", "");
    }
    auto r = probe("findlib libvip -home " + quote(home) + " -home " + quote(home));
    EXPECT_EQ(r.out, "1 " + home + "/orvane_cindle_core/linux_x86_64_gcc-7.4.0\n") << r.err;
    // The home is given twice but must be listed once in the message.
    r = probe("findlib libnone -home " + quote(home) + " -home " + quote(home));
    EXPECT_EQ(r.out, "0 libnone.so not found in CindleHome (" + home + ")\n") << r.err;
}

TEST_F(CifProbe, MixedSignal)
{
    auto r = probe("ams");
    EXPECT_EQ(r.out, "0 0\n");
    EXPECT_EQ(r.err, "");

    std::string dir = path("ams/libs/MS/OS/ixn");
    mkdirs(dir);
    launchtest::writeFile(ini_, "[ulmark]\n");
    r = probe("ams", "ZNV_AMS_HOME=" + quote(path("ams")));
    // The directory exists without the library. The driver tries to load twice, so one message
    // ahead of "0 0" shows that the second attempt stays silent.
    EXPECT_NE(r.out.find("properly\n0 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.out + r.err,
                          "is not present; Dunsel design-units may not be handled "
                          "properly"),
              1u)
        << r.err;

    std::string cmd = std::string("cp '") + SUITE_BINARY_DIR + "/tests/launch/libdunselfake.so' '" + dir +
                      "/libdunsellib.so'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    r = probe("ams", "ZNV_AMS_HOME=" + quote(path("ams")));
    EXPECT_EQ(r.out, "1 1\ndunselfake 1.0\npreprocess=1 word=42\n") << r.err;
}

TEST_F(CifProbe, Demangle)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    script(root_ + "/gcc-7.4.0-linux_x86_64/bin/c++filt",
           "case \"$1\" in _Z3foov) echo 'foo()';; *) echo \"$1\";; esac\n");
    auto r = probe("demangle _Z3foov main");
    EXPECT_EQ(r.out, "1 foo()\nmangled=_Z3foov\n0 main\nmangled=main\n") << r.err;
    // A disabled demangler leaves the output empty, and the driver then looks up that empty text
    // and gets it back, hence nothing after "mangled=".
    r = probe("demangle _Z3foov", "QZT_DISABLE_CPP_DEMANGLE=1");
    EXPECT_EQ(r.out, "0 \nmangled=\n") << r.err;
}

TEST_F(CifProbe, Usage)
{
    EXPECT_EQ(probe("").rc, 2);
    // An option without its value is a usage error, caught before the probe runs.
    EXPECT_EQ(probe("env -width").rc, 2);
    EXPECT_EQ(probe("bogus").rc, 2);
}

}  // namespace

// Compiler, tool and valgrind probes against stand-in programs made by the tests.
#include "launch/tool_probe.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "base/strlist.h"
#include "cif_test_support.h"

namespace {

using launchtest::Text;

// These tests drive the probe functions through small shell scripts that stand in for compilers,
// valgrind and suite tools, so the expected output and exit status are fixed by the test itself. A
// test writes a script at a scratch path, calls a probe on it and compares the return code with
// the values written through out-parameters. Text objects receive the strings the probes hand
// back. The install root is process-wide state: tests that change it reset it, and its loss is
// itself checked as an error case.
class ToolProbe : public ciftest::CifTest {};

// Copies the texts into a vector before strlist_free releases the nodes, so the caller's list
// pointer must not be used afterwards. A null list yields an empty vector, which matches cases
// that expect no words.
std::vector<std::string> words(strlist* list)
{
    std::vector<std::string> out;
    for (strlist* n = list; n != nullptr; n = n->next)
        out.emplace_back(n->text);
    strlist_free(list);
    return out;
}

// The path contains blanks, so the probe has to pass the program name to the shell as one word.
// The script exits with 3 unless its first argument is -dumpversion, which turns a wrong query
// into a failed case.
TEST_F(ToolProbe, CompilerVersionFromFirstWord)
{
    struct Case {
        // The doubled backslash puts the two characters \n into the script, and the shell's printf
        // turns them into a line end. Leading blanks are skipped and the first word is the
        // version: "  4.2.1 (extra words)" gives major 4, minor 2 and "4.2.1". A word without
        // digits, "x.y", still succeeds with 0 and 0.
        const char* output;
        int result;
        int major;
        int minor;
        const char* version;
    } cases[] = {
        {"7\\n", 0, 7, 0, "7"},
        {"7.4.0\\n", 0, 7, 4, "7.4.0"},
        {"  4.2.1 (extra words)\\nsecond line\\n", 0, 4, 2, "4.2.1"},
        {"12.3\\n", 0, 12, 3, "12.3"},
        {"x.y\\n", 0, 0, 0, "x.y"},
        {"", -1, -1, -1, nullptr},
        {"\\n \\n", -1, -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string gxx = path("g++ with blank");
        script(gxx, std::string("[ \"$1\" = -dumpversion ] || exit 3\nprintf '") + c.output + "'\n");
        Text error, version, platform;
        // Starting at -1 makes an untouched output visible: the blank-output cases expect -1 to
        // remain, while "7" must set minor to 0.
        int major = -1, minor = -1;
        EXPECT_EQ(sysCompilerVersion(gxx.c_str(), SYS_COMPILER_GNU, &major, &minor, &error.d, &version.d,
                                     &platform.d),
                  c.result);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        if (c.version != nullptr) {
            EXPECT_EQ(version.str(), c.version);
            EXPECT_EQ(platform.str(), std::string("linux_x86_64_gcc-") + c.version);
        } else {
            // The platform name is filled in even when the probe returns -1, with "unknown" in
            // place of the version.
            EXPECT_EQ(platform.str(), "linux_x86_64_gcc-unknown");
        }
    }
}

// The script prints 5000 nines with no line end. The version is cut to 1023 characters and the
// call still returns 0. Null pointers for major, minor and error show that those outputs may be
// left out.
TEST_F(ToolProbe, CompilerVersionBoundsTheWord)
{
    std::string gxx = path("g++");
    script(gxx, "head -c 5000 /dev/zero | tr '\\0' 9\n");
    Text version, platform;
    EXPECT_EQ(sysCompilerVersion(gxx.c_str(), 0, nullptr, nullptr, nullptr, &version.d, &platform.d), 0);
    EXPECT_EQ(version.str().size(), 1023u);
}

// A nonzero exit status outweighs the output: the script prints a well-formed 9.9.9 but exits with
// 1, and the result matches that of a program that does not exist. Major keeps its 5 and the
// version stays empty.
TEST_F(ToolProbe, CompilerThatCannotRunLeavesUnknown)
{
    std::string failing = path("failing");
    script(failing, "echo 9.9.9; exit 1\n");
    // The width goes into the platform name: with 32 the prefix is "linux_gcc", without the
    // "x86_64" part seen in the other tests.
    cifSetBuildWidth(32);
    for (std::string program : {failing, path("missing-compiler")}) {
        Text version, platform;
        int major = 5;
        EXPECT_EQ(sysCompilerVersion(program.c_str(), 0, &major, nullptr, nullptr, &version.d, &platform.d),
                  -1);
        EXPECT_EQ(major, 5);
        EXPECT_EQ(version.str(), "");
        EXPECT_EQ(platform.str(), "linux_gcc-unknown");
    }
}

// The version is found after the word "Version", whether or not the banner names "32-bit". Its
// parts pass through numbers on the way into the platform name, so 12.00.8804 becomes 12.0.8804. A
// banner of another compiler gives -1 and "unknown", although it contains 1.2.3.
TEST_F(ToolProbe, MicrosoftBannerBothForms)
{
    struct Case {
        const char* banner;
        int result;
        const char* platform;
    } cases[] = {
        {"Microsoft (R) 32-bit C/C++ Optimizing Compiler Version 12.00.8804 for 80x86", 0,
         "linux_x86_64_cl-12.0.8804"},
        {"Microsoft (R) C/C++ Optimizing Compiler Version 19.16.27045 for x64", 0,
         "linux_x86_64_cl-19.16.27045"},
        {"Some other compiler 1.2.3", -1, "linux_x86_64_cl-unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        std::string cl = path("cl");
        // The banner comes with a failing exit status, which the Microsoft kind ignores.
        script(cl, std::string("[ \"$1\" = -V ] || exit 3\necho '") + c.banner + "'\nexit 2\n");
        Text version, platform;
        int major = -1, minor = -1;
        EXPECT_EQ(
            sysCompilerVersion(cl.c_str(), SYS_COMPILER_MS, &major, &minor, nullptr, &version.d, &platform.d),
            c.result);
        EXPECT_EQ(platform.str(), c.platform);
    }
}

// The root is what precedes the platform directory: /opt/tess/linux_x86_64/Glimmora/bin gives
// /opt/tess. The third case has no slash after linux_x86_64 and must match too. With /linux_x86_64
// the root is an empty string, yet the result is 0, so callers must test the return code and not
// the text.
TEST_F(ToolProbe, InstallRootFromInstallDirectory)
{
    struct Case {
        const char* installDir;
        int result;
        const char* root;
    } cases[] = {
        {"/opt/tess/linux_x86_64", 0, "/opt/tess"},
        {"/opt/tess/linux_x86_64/Glimmora/bin", 0, "/opt/tess"},
        {"/opt/tess/linux_x86_64Glimmora/bin", 0, "/opt/tess"},
        {"/linux_x86_64", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installDir);
        install_root_reset_for_tests();
        set_install_dir(c.installDir);
        Text root, error;
        EXPECT_EQ(sysInstallRoot(&root.d, &error.d), c.result);
        EXPECT_EQ(root.str(), c.root);
        EXPECT_EQ(error.str(), "");
    }
    // After the reset no install directory is set, and the lookup must fail with the installation
    // message instead of returning the root of the last case.
    install_root_reset_for_tests();
    Text root, error;
    EXPECT_EQ(sysInstallRoot(&root.d, &error.d), -1);
    EXPECT_NE(error.str().find("There is a problem with the Tessarin installation or your path "
                               "settings."),
              std::string::npos);
}

// Three scripts cover the outcomes: one prints its first argument and then a second line, one
// succeeds without output, and one prints text but exits with 4.
TEST_F(ToolProbe, RunReadLine)
{
    std::string echo = path("echoer");
    script(echo, "printf '%s\\nsecond\\n' \"$1\"\n");
    std::string silent = path("silent");
    script(silent, "exit 0\n");
    std::string failing = path("failing");
    script(failing, "echo broken; exit 4\n");

    // An empty argument and arguments starting with '<' or '@' are refused with -1, even though
    // the script itself would succeed.
    for (const char* refused : {"", "<input", "@file"}) {
        Text line;
        EXPECT_EQ(sysRunReadLine(echo.c_str(), refused, &line.d, nullptr), -1) << refused;
    }
    EXPECT_EQ(sysRunReadLine(echo.c_str(), nullptr, nullptr, nullptr), -1);

    Text line, error;
    // The argument holds blanks and double quotes and must arrive as a single $1 with its quotes
    // intact. The result is the first line alone, so "second" is dropped.
    EXPECT_EQ(sysRunReadLine(echo.c_str(), "a \"quoted\" arg", &line.d, &error.d), 0);
    EXPECT_EQ(line.str(), "a \"quoted\" arg");
    // A clean exit is not enough: without a line to read, the result is -1.
    EXPECT_EQ(sysRunReadLine(silent.c_str(), "x", &line.d, &error.d), -1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(sysRunReadLine(failing.c_str(), "x", &line.d, &error.d), -1);
    // The message is looked for in stderr and in the message system's text joined together, so the
    // check holds whichever of the two receives it. It must carry the program's own output,
    // "broken".
    std::string err = testing::internal::GetCapturedStderr() + launchtest::seenText();
    EXPECT_NE(err.find("Error Message: "), std::string::npos) << err;
    EXPECT_NE(err.find("broken"), std::string::npos) << err;
}

// The name is passed with its leading slash and is joined directly to each directory. PATH lists
// "one" first, which lacks the file, so the search has to go on to "two".
TEST_F(ToolProbe, FindInPath)
{
    mkdirs(path("one"));
    mkdirs(path("two"));
    launchtest::writeFile(path("two/tool.sh"), "x");
    setenv("PATH", (path("one") + ":" + path("two")).c_str(), 1);
    Text found;
    EXPECT_EQ(sysFindInPath(&found.d, "/tool.sh"), 1);
    EXPECT_EQ(found.str(), path("two/tool.sh"));
    EXPECT_EQ(sysFindInPath(&found.d, "/no-such-tool-here"), 0);
    // After a failed search the output still holds a path, the name under /usr/local/bin, so only
    // the return value tells whether something was found.
    EXPECT_EQ(found.str(), "/usr/local/bin/no-such-tool-here");
    EXPECT_EQ(sysFindInPath(&found.d, "/sh"), 1);  // from the fixed directories
}

// The word at index 0 is skipped. Each later word gets a blank on both sides, hence the double
// blanks between words, and a word containing a blank is quoted. The last -lib with a value wins:
// "my lib" is replaced by "work", and the final -lib, which has nothing after it, leaves "work" in
// place.
TEST_F(ToolProbe, AppendArgsAndLibraryName)
{
    const char* argv[] = {"tool", "-lib", "my lib", "plain", "-lib", "work", "-lib"};
    char* lib = common_strdup("old");
    Text out;
    sysAppendArgs(7, const_cast<char**>(argv), &out.d, &lib);
    EXPECT_EQ(out.str(), " -lib  \"my lib\"  plain  -lib  work  -lib ");
    EXPECT_STREQ(lib, "work");
    // The test releases whatever lib points at with common_free, so the replacement must come from
    // the same allocator as the initial common_strdup copy.
    common_free(lib);
    Text again;
    sysAppendArgs(3, const_cast<char**>(argv), &again.d, nullptr);
    EXPECT_EQ(again.str(), " -lib  \"my lib\" ");
}

TEST_F(ToolProbe, ValgrindSuppressions)
{
    struct Case {
        const char* version;
        int track;
        const char* smc;  // QZT_VALGRIND_DEFAULT_SMC_CHECK, NULL unset
        std::vector<std::string> options;
    } cases[] = {
        {"valgrind-3.6.0", 1, nullptr, {"--suppressions=/inst/../include/ostrelk_old.supp"}},
        {"valgrind-3.6.1", 0, nullptr, {"--suppressions=/inst/../include/ostrelk.supp"}},
        {"valgrind-3.6.1",
         1,
         nullptr,
         {"--suppressions=/inst/../include/ostrelk.supp", "--track-origins=yes"}},
        {"valgrind-3.6.1", 2, nullptr, {"--suppressions=/inst/../include/ostrelk.supp"}},
        {"valgrind-3.7.0",
         0,
         nullptr,
         {"--suppressions=/inst/../include/ostrelk.supp", "--smc-check=all-non-file"}},
        {"valgrind-3.7.0",
         0,
         "0",
         {"--suppressions=/inst/../include/ostrelk.supp", "--smc-check=all-non-file"}},
        {"valgrind-3.7.0", 1, "1", {"--suppressions=/inst/../include/ostrelk.supp", "--track-origins=yes"}},
        {"valgrind-3.15.0",
         1,
         nullptr,
         {"--suppressions=/inst/../include/ostrelk.supp", "--track-origins=yes", "--smc-check=all-non-file"}},
        {"not valgrind", 1, nullptr, {"--suppressions=/inst/../include/ostrelk_old.supp"}},
    };
    std::string valgrind = path("valgrind");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.smc ? c.smc : "unset"));
        script(valgrind, std::string("[ \"$1\" = --version ] || exit 3\necho '") + c.version + "'\n");
        if (c.smc)
            setenv("QZT_VALGRIND_DEFAULT_SMC_CHECK", c.smc, 1);
        else
            unsetenv("QZT_VALGRIND_DEFAULT_SMC_CHECK");
        strlist* list = nullptr;
        int count = valgrindSuppressionArgs(valgrind.c_str(), c.track, "/inst", &list);
        EXPECT_EQ(count, static_cast<int>(c.options.size()));
        EXPECT_EQ(words(list), c.options);
    }
}

// Three parts are required: 3.16.1 returns 1 and packs to 3 * 10000 + 16 * 100 + 1 = 31601, while
// 3.16 returns 0. The same variables are used throughout, so the later zero sum shows that failure
// clears values left by the first call.
TEST_F(ToolProbe, ValgrindVersion)
{
    std::string valgrind = path("valgrind");
    script(valgrind, "echo valgrind-3.16.1\n");
    int major = 0, minor = 0, patch = 0;
    EXPECT_EQ(valgrindVersion(valgrind.c_str(), &major, &minor, &patch), 1);
    EXPECT_EQ(major * 10000 + minor * 100 + patch, 31601);
    script(valgrind, "echo valgrind-3.16\n");
    EXPECT_EQ(valgrindVersion(valgrind.c_str(), &major, &minor, &patch), 0);
    script(valgrind, "exit 1\n");
    EXPECT_EQ(valgrindVersion(valgrind.c_str(), &major, &minor, &patch), 0);
    EXPECT_EQ(major + minor + patch, 0);
    EXPECT_EQ(valgrindVersion(path("none").c_str(), &major, &minor, &patch), 0);
}

// Memcheck is assumed when no --tool is given, including for null and blank text. The massif case
// stays 0 although --tool=memcheck follows, and "memcheckx" shows that the whole name is compared.
// Starting memcheck at -1 proves the function writes it each time.
TEST_F(ToolProbe, ValgrindToolArgs)
{
    struct Case {
        const char* text;
        int memcheck;
        std::vector<std::string> words;
    } cases[] = {
        {nullptr, 1, {}},
        {"", 1, {}},
        {" \t ", 1, {}},
        {"--leak-check=full\t-v", 1, {"--leak-check=full", "-v"}},
        {"--tool=memcheck --x", 1, {"--tool=memcheck", "--x"}},
        {"--tool=helgrind", 0, {"--tool=helgrind"}},
        {"--tool=massif --tool=memcheck", 0, {"--tool=massif", "--tool=memcheck"}},
        {"--tool=memcheckx", 0, {"--tool=memcheckx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "NULL");
        int memcheck = -1;
        strlist* list = nullptr;
        EXPECT_EQ(valgrindToolArgs(c.text, &memcheck, &list), static_cast<int>(c.words.size()));
        EXPECT_EQ(memcheck, c.memcheck);
        EXPECT_EQ(words(list), c.words);
    }
}

// The tool is looked up under the install root in linux_x86_64, where the script is written first.
// An exit status of 3 becomes -1 plus a message naming the tool. The other -1 results come from a
// tool with no script written here, a number naming no tool, and a missing install root.
TEST_F(ToolProbe, SuiteToolRunsFromPlatformDirectory)
{
    std::string tool = root_ + "/linux_x86_64/pellow";
    script(tool, "echo \"pellow got $# [$1] [$2]\"\n[ \"$1\" = fail ] && exit 3\nexit 0\n");
    msgTranscriptReset();
    EXPECT_EQ(sysRunSuiteTool(SYS_TOOL_PELLOW, "-x \"two words\"", 1), 0);
    EXPECT_EQ(sysRunSuiteTool(SYS_TOOL_PELLOW, "fail", 1), -1);
    std::string seen = launchtest::seenText();
    EXPECT_NE(seen.find("Execution of pellow failed."), std::string::npos) << seen;
    EXPECT_EQ(sysRunSuiteTool(SYS_TOOL_HARNIC, "", 0), -1);
    EXPECT_EQ(sysRunSuiteTool(17, "", 0), -1);
    install_root_reset_for_tests();
    EXPECT_EQ(sysRunSuiteTool(SYS_TOOL_PELLOW, "", 1), -1);
    EXPECT_NE(launchtest::seenText().find("There is a problem with the Tessarin installation"),
              std::string::npos);
}

TEST_F(ToolProbe, KeltHelpers)
{
    const char* argv[] = {"-kelt", "a", "-kelt"};
    // With a count of 1 only the program name is in range, and a "-kelt" there does not count.
    // With 3 the one at index 2 does.
    EXPECT_EQ(keltOptionGiven(1, const_cast<char**>(argv)), 0);
    EXPECT_EQ(keltOptionGiven(3, const_cast<char**>(argv)), 1);

    Text filter;
    setenv("HOME_KELT", path("kelt").c_str(), 1);
    keltFilterPath(&filter.d);
    EXPECT_EQ(filter.str(), path("kelt") + "/bin/kelt_calvex_filter");
    // FILTER_KELT overrides the path built from HOME_KELT, which is still set at this point.
    setenv("FILTER_KELT", "/my/filter", 1);
    keltFilterPath(&filter.d);
    EXPECT_EQ(filter.str(), "/my/filter");

    // The check fails until bin/kelt exists under HOME_KELT. An empty file then satisfies it, so
    // the program is not run.
    EXPECT_EQ(keltCheckInstall(), -1);
    mkdirs(path("kelt/bin"));
    launchtest::writeFile(path("kelt/bin/kelt"), "");
    EXPECT_EQ(keltCheckInstall(), 0);

    std::string ok = path("ok");
    script(ok, "echo done\n");
    std::string command = ok;
    // keltRunCommand takes the address of a char pointer, so it is given a writable string buffer
    // and a separate pointer variable rather than a literal.
    char* text = command.data();
    EXPECT_EQ(keltRunCommand(&text), 0);
    std::string bad = path("bad");
    script(bad, "exit 1\n");
    text = bad.data();
    EXPECT_EQ(keltRunCommand(&text), -1);
    EXPECT_NE(launchtest::seenText().find("The execution of the Kelt command failed"), std::string::npos);
}

}  // namespace

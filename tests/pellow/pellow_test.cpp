// pellow end to end: the built program on temporary ini files, and its main in a child
// process where a read-only ini file must be simulated (tests run as root, where file
// modes do not stop writes).
#include "pellow.h"

#include <gtest/gtest.h>

#include "../support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fault.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;
using testsupport::runShell;
using testsupport::slurp;

// Replaces the file if it exists. The stream is not checked, so a missing parent folder leaves no
// file and no error here; callers create the folders first.
void spit(const fs::path& path, const std::string& text)
{
    std::ofstream f(path);
    f << text;
}

// Gives each test its own temporary tree. The program runs in "cwd", while captured output,
// install copies and other ini files sit outside it, so a test can check exactly what the program
// left in its working folder.
class PellowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pellow_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "cwd");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The built program, from the build's install tree (whose own ini file it finds when
    // no other is there).
    RunResult run(const std::vector<std::string>& args, const std::string& env = "")
    {
        return runFrom(PELLOW_PROGRAM, args, env);
    }
    // The environment a user has: nothing names the ini file or the install root.
    RunResult runFrom(const fs::path& program, const std::vector<std::string>& args,
                      const std::string& env = "")
    {
        // The order matters: the -u options clear whatever the developer's shell had set, then the
        // assignments in env put back just what the test wants. env goes in unquoted so the shell
        // sees an assignment, which means callers must quote the value themselves, as in "ZNV_WD="
        // + quote(path).
        std::string cmd = "cd " + quote((dir_ / "cwd").string()) +
                          " && env -u TESSARIN -u ZNV_WD -u ZNV_HOME -u KESTROW " + env + " " +
                          quote(program.string());
        // Arguments are quoted one at a time so that the shell passes each on as a single word.
        for (const std::string& a : args)
            cmd += " " + quote(a);
        return runShell(cmd, dir_ / "out.txt", dir_ / "err.txt");
    }
    // A copy of the program in an install tree of its own, "<dir>/install root/bin", with
    // no ini file in it; returns the program's path.
    fs::path install()
    {
        // The space in "install root" is deliberate test data: a path that is split at blanks
        // anywhere on the way would make these runs fail.
        fs::path bin = dir_ / "install root" / "bin";
        fs::create_directories(bin);
        // Overwriting lets a test call install() again without the copy failing on the existing
        // program.
        fs::copy_file(PELLOW_PROGRAM, bin / "pellow", fs::copy_options::overwrite_existing);
        return bin / "pellow";
    }

    fs::path cwd() const { return dir_ / "cwd"; }
    // Root of everything the test writes; TearDown removes it with all its contents.
    fs::path dir_;
};

const char* const kUsage =
    "Usage: pellow [-help] [-version] [-tessarinini <ini_filepath>] [-c] [-del] "
    "[<logical_name>] [<path>]\n";

// Covers one library of each kind: a relative folder is shown with "./", an absolute one
// unchanged. An empty value falls back to a folder of the library's own name, so "c" maps to ./c
// because that folder was made, and "d" has no mapping because there is none.
TEST_F(PellowRun, ShowAllMappings)
{
    fs::create_directories(cwd() / "adir");
    fs::create_directories(cwd() / "c");
    spit(cwd() / "tessarin.ini",
         "[library]\na = adir\nb = /no/such/dir\nc =\nd =\nabs = " + (cwd() / "adir").string() + "\n");
    RunResult r = run({"-quiet"});
    // Listing goes on past the missing folder of "b" to the last entry; the trouble shows up in
    // the exit code, 5 instead of 0.
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out,
              "Reading tessarin.ini\n"
              "\"a\" maps to directory ./adir.\n"
              "\"b\" maps to directory /no/such/dir.\n"
              "** Error: (pellow-19) Failed to access library 'b' at \"/no/such/dir\".\n"
              "\"c\" maps to directory ./c. (Default mapping)\n"
              "No mapping for library d\n"
              "\"abs\" maps to directory " +
                  (cwd() / "adir").string() + ".\n");
    EXPECT_EQ(r.err, "");
    // All present: 0.
    spit(cwd() / "tessarin.ini", "[library]\na = adir\nothers = second.ini\n");
    spit(cwd() / "second.ini", "[library]\nc =\n");
    r = run({"-quiet"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "Reading tessarin.ini\n\"a\" maps to directory ./adir.\n"
              "Reading second.ini\n\"c\" maps to directory ./c. (Default mapping)\n");
}

// The file names itself, so only the nesting limit ends the reading: the loop below expects 51
// "Reading" lines, the first file plus 50 references, and the next reference gives the error.
TEST_F(PellowRun, SelfReferenceStopsAfter51Files)
{
    spit(cwd() / "tessarin.ini", "[library]\nothers = tessarin.ini\n");
    RunResult r = run({"-quiet"});
    EXPECT_EQ(r.rc, 5);
    std::string expected;
    for (int i = 0; i < 51; ++i)
        expected += "Reading tessarin.ini\n";
    expected +=
        "** Error: (pellow-17) Recursive reference in 'others' clause in \"tessarin.ini\" to "
        "\"tessarin.ini\".\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(PellowRun, ShowOneMapping)
{
    fs::create_directories(cwd() / "adir");
    fs::create_directories(cwd() / "plain");
    spit(cwd() / "tessarin.ini", "[library]\na = adir\ngone = /no/such\n");
    struct Case {
        const char* name;
        int rc;
        std::string out;
    };
    // "plain" is not in the ini file but exists as a folder, so the default mapping applies; "x"
    // has neither. "gone" is mapped to a missing folder, so its mapping is still printed before
    // the error, and the code is 5.
    const Case cases[] = {
        {"a", 0, "Reading tessarin.ini\n\"a\" maps to directory ./adir.\n"},
        {"plain", 0, "Reading tessarin.ini\n\"plain\" maps to directory ./plain. (Default mapping)\n"},
        {"x", 5, "Reading tessarin.ini\nNo mapping for library x\n"},
        {"gone", 5,
         "Reading tessarin.ini\n\"gone\" maps to directory /no/such.\n"
         "** Error: (pellow-19) Failed to access library 'gone' at \"/no/such\".\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run({"-quiet", c.name});
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
    // No ini file anywhere: message 20 and 7.
    fs::remove(cwd() / "tessarin.ini");
    // A fresh install copy is needed here, because the program in the build tree would find the
    // ini file beside it and succeed.
    RunResult r = runFrom(install(), {"-quiet", "a"});
    EXPECT_EQ(r.rc, 7);
    EXPECT_NE(r.out.find("(pellow-20) Cannot access for reading file \"tessarin.ini\"."), std::string::npos);
}

TEST_F(PellowRun, FindsTheIniInEachPlaceOfTheInstall)
{
    const fs::path program = install();
    const fs::path bin = program.parent_path();
    fs::create_directories(dir_ / "home" / "lib");
    fs::create_directories(dir_ / "stdlib");
    struct Place {
        const char* name;
        fs::path ini;
        std::string env;
    };
    // The places are tried one per pass, with the ini file of the pass removed at its end, so a
    // pass can succeed only by finding its own file. The value of ZNV_HOME ends in a slash to
    // check that the path is still put together properly.
    const Place places[] = {
        {"lib under ZNV_HOME", dir_ / "home" / "lib" / "tessarin.ini",
         "ZNV_HOME=" + quote((dir_ / "home").string() + "/")},
        {"install root", bin / "tessarin.ini", ""},
        {"parent of the install root", bin.parent_path() / "tessarin.ini", ""},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        spit(p.ini, "[library]\nstd = " + (dir_ / "stdlib").string() + "\n");
        RunResult r = runFrom(program, {"-quiet"}, p.env);
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\"std\" maps to directory " + (dir_ / "stdlib").string() + ".\n"),
                  std::string::npos)
            << r.out;
        r = runFrom(program, {"-quiet", "std"}, p.env);
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\"std\" maps to directory " + (dir_ / "stdlib").string() + ".\n"),
                  std::string::npos)
            << r.out;
        // /tmp is used as the target because it exists; a missing folder would be written too but
        // return 5, as SetAndDelete shows.
        r = runFrom(program, {"-quiet", "mine", "/tmp"}, p.env);
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        r = runFrom(program, {"-quiet", "mine"}, p.env);
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\"mine\" maps to directory /tmp.\n"), std::string::npos) << r.out;
        // Whichever ini was in force took the mapping; none was made in the working folder.
        EXPECT_NE(slurp(p.ini).find("mine = /tmp\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(cwd() / "tessarin.ini"));
        fs::remove(p.ini);
    }
}

TEST_F(PellowRun, LocalCopyOfTheInstallsDefaultIni)
{
    // The build lays out the installation's own ini file beside the programs.
    const fs::path installed = fs::path(PELLOW_PROGRAM).parent_path() / "tessarin.ini";
    const std::string original = slurp(installed);
    // These must stop the test: without "[library]\n" the find below would return npos, and npos +
    // 10 wraps to 9, putting the expected line in the wrong spot.
    ASSERT_NE(original.find("[library]\n"), std::string::npos);
    ASSERT_NE(original.find("\n[ostrel]\n"), std::string::npos);
    RunResult r = run({"-c"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Copying " + installed.string() + " to tessarin.ini\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    std::string expected = original;
    // 10 is the length of "[library]\n", nine characters and the newline, so the reference becomes
    // the first line of the section and the rest of the file stays as it was.
    expected.insert(expected.find("[library]\n") + 10, "others = $KESTROW/tessarin.ini\n");
    EXPECT_EQ(slurp(cwd() / "tessarin.ini"), expected);
    // A second copy would overwrite the local one: refused with the warning.
    r = run({"-c"});
    // Refusing to overwrite is a warning, not a failure, so the exit code stays 0.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "** Warning: pellow will not overwrite local tessarin.ini.\n");
    // Mappings go into the local copy.
    fs::create_directories(cwd() / "work");
    r = run({"-quiet", "work", "./work"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    r = run({"-quiet", "work"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Reading tessarin.ini\n\"work\" maps to directory ./work.\n");
    // Neither the copy nor the new mapping may have touched the installation's own file, which
    // other runs of the built program read.
    EXPECT_EQ(slurp(installed), original);

    // No ini file anywhere: the failure, and no warning about a local file that is not there.
    fs::remove(cwd() / "tessarin.ini");
    r = runFrom(install(), {"-c"});
    EXPECT_EQ(r.rc, 7);
    EXPECT_NE(r.out.find("(pellow-20) Cannot access for reading file \"tessarin.ini\"."), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("will not overwrite"), std::string::npos) << r.err;
}

TEST_F(PellowRun, SetAndDelete)
{
    fs::create_directories(cwd() / "adir");
    spit(cwd() / "tessarin.ini", "[library]\na = adir\nb = adir\n");
    RunResult r = run({"-quiet", "newlib", "nd"});
    EXPECT_EQ(r.rc, 5);  // written, but the directory is missing
    EXPECT_EQ(r.out, "** Error: (pellow-19) Failed to access library 'newlib' at \"nd\".\n");
    // The mapping is added after the existing ones, as typed, without "./" in front.
    EXPECT_EQ(slurp(cwd() / "tessarin.ini"), "[library]\na = adir\nb = adir\nnewlib = nd\n");
    // -del stops at the first name without a mapping.
    r = run({"-quiet", "-del", "zz", "b"});
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out, "No mapping found for library zz\n");
    EXPECT_NE(slurp(cwd() / "tessarin.ini").find("b = adir"), std::string::npos);
    r = run({"-del", "b", "newlib"});
    EXPECT_EQ(r.rc, 0);
    // Without -quiet the banner and an echo of the command line come first, so this looks for the
    // text inside the output. The echo puts a blank after every argument, hence the one before the
    // newline.
    EXPECT_NE(r.out.find("pellow -del b newlib \n"
                         "Removing reference to logical library b\nModifying tessarin.ini\n"
                         "Removing reference to logical library newlib\nModifying tessarin.ini\n"),
              std::string::npos);
    EXPECT_EQ(slurp(cwd() / "tessarin.ini"), "[library]\na = adir\n");
    // An ini file without any tool section is not ours to edit.
    spit(cwd() / "other.ini", "[misc]\nx = 1\n");
    r = run({"-quiet", "-tessarinini", "other.ini", "lib", "adir"});
    EXPECT_EQ(r.rc, 7);
    EXPECT_NE(r.out.find("(pellow-20) Cannot access for writing file \"other.ini\"."), std::string::npos);
    // The refusal must come before any write, so the file is compared whole.
    EXPECT_EQ(slurp(cwd() / "other.ini"), "[misc]\nx = 1\n");
}

// A listing lost on the way out (a full disk) is not a success, and the message that says
// so goes where it can be seen.
TEST_F(PellowRun, LostListingIsAnError)
{
    // Writes to /dev/full fail as on a full disk. Systems without that device cannot run the test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    fs::create_directories(cwd() / "adir");
    spit(cwd() / "tessarin.ini", "[library]\na = adir\n");
    for (const char* args : {"", "a", "-help"}) {
        // The inner redirection sends just the program's stdout to the full device, while stderr
        // still reaches err.txt. args is left unquoted so that the empty string adds no argument
        // at all and gives the plain listing.
        RunResult r = runShell("cd " + quote(cwd().string()) + " && { env -u TESSARIN " +
                                   quote(PELLOW_PROGRAM) + " -quiet " + args + " >/dev/full; }",
                               dir_ / "out.txt", dir_ / "err.txt");
        EXPECT_EQ(r.rc, 7) << args;
        // The reason follows where the last write failed at the end.
        EXPECT_EQ(r.err.rfind("** Error: (pellow-20) Cannot write file \"<stdout>\".\n", 0), 0u) << args;
    }
}

TEST_F(PellowRun, OptionsAndBanner)
{
    spit(cwd() / "tessarin.ini", "[library]\n");
    const std::string banner =
        "Kestrow Tessarin - Pellar FPGA Edition pellow 2026.1 Lib Mapping "
        "Utility 1001 Dec 17 2026\n";
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string out;
        std::string err;
    };
    // Options may be shortened, as -h, -usa and -vers show, but not lengthened: -helpme is a
    // mistake. -quiet drops the banner, the echo and the overwrite warning, which is why "-quiet
    // -vers" prints nothing. The ini file made above is what makes -c refuse.
    const Case cases[] = {
        {{"-version"}, 0, banner, ""},
        // Asked for, the usage text is the output; after a mistake it goes with the error.
        {{"-h"}, 0, banner + "pellow -h \n" + kUsage, ""},
        {{"-quiet", "-help"}, 0, kUsage, ""},
        {{"-quiet", "--help"}, 0, kUsage, ""},
        {{"-quiet", "-helpme"}, 1, "", kUsage},
        {{"-quiet", "-usa"}, 0, kUsage, ""},
        {{"-quiet", "-vers"}, 0, "", ""},
        {{"-quiet", "-del"}, 1, "", kUsage},
        {{"-quiet", "a", "b", "c"}, 1, "", kUsage},
        {{"-quiet", "-tessarinini"}, 1, "", ""},
        {{"-c"}, 0, banner + "pellow -c \n", "** Warning: pellow will not overwrite local tessarin.ini.\n"},
        {{"-c", "-quiet"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.rc, c.rc) << shown;
        // For a case with code 1 and no text in the table, stdout is left unchecked; the code and
        // stderr are still compared.
        if (c.rc != 1 || !c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << shown;
        }
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

TEST_F(PellowRun, LocalCopyRefersBack)
{
    fs::create_directories(dir_ / "wd");
    spit(dir_ / "wd" / "tessarin.ini", "[library]\nieee = /lib/ieee\nAutoLibMapping = 1\n[ostrel]\nx = 1\n");
    std::string env = "ZNV_WD=" + quote((dir_ / "wd").string());
    RunResult r = run({"-c"}, env);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Copying " + (dir_ / "wd").string() + "/tessarin.ini to tessarin.ini\n"),
              std::string::npos);
    // The "ieee" mapping is not copied, since the "others" line leads back to it. The setting
    // AutoLibMapping and the other section are carried over.
    EXPECT_EQ(slurp(cwd() / "tessarin.ini"),
              "[library]\nothers = $ZNV_WD/tessarin.ini\nAutoLibMapping = 1\n[ostrel]\nx = 1\n");
    // The local one is never overwritten.
    r = run({"-C"}, env);
    EXPECT_EQ(r.err, "** Warning: pellow will not overwrite local tessarin.ini.\n");
    EXPECT_NE(slurp(cwd() / "tessarin.ini").find("$ZNV_WD"), std::string::npos);
    // The local file has to go first, or -C would refuse again as it did just above.
    fs::remove(cwd() / "tessarin.ini");
    r = run({"-quiet", "-C"}, env);
    EXPECT_EQ(r.rc, 0);
    // Where -c writes the variable's name, -C writes the path itself. canonical resolves symbolic
    // links in the temporary path before the comparison.
    EXPECT_NE(slurp(cwd() / "tessarin.ini")
                  .find("others = " + fs::canonical(dir_ / "wd").string() + "/tessarin.ini\n"),
              std::string::npos);
}

// Runs pellowMain in a child process with the first write-access test refused.
RunResult runReadOnly(const fs::path& cwd, const fs::path& wd, const std::vector<std::string>& args)
{
    // These lie beside the working folder, not in it. cwd must be absolute, because the child
    // opens them after its chdir.
    fs::path out = cwd / "../child_out.txt";
    fs::path err = cwd / "../child_err.txt";
    // The folder, the environment, the redirected streams and the injected fault all change inside
    // the child, so they vanish with it and cannot affect later tests.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(99);
        // An empty wd means that ZNV_WD is not set at all, which leaves the program to find the
        // installation's file.
        if (wd.empty())
            unsetenv("ZNV_WD");
        else
            setenv("ZNV_WD", wd.c_str(), 1);
        unsetenv("TESSARIN");
        unsetenv("KESTROW");
        unsetenv("ZNV_HOME");
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            _exit(98);
        // argv needs writable strings, so the arguments are copied. storage must not change after
        // this, as argv points into its strings.
        std::vector<std::string> storage = args;
        std::vector<char*> argv;
        std::string program = PELLOW_PROGRAM;
        argv.push_back(program.data());
        for (std::string& a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Set last, so nothing in the setup can use up the one refusal. Later write tests, such as
        // the one on the new local copy, go through.
        plat_fault_set(PlatOp::access_write, EACCES, 1);
        // argv ends with a null pointer that argc leaves out: three arguments make five entries
        // and an argc of 4.
        int rc = pellowMain(static_cast<int>(argv.size()) - 1, argv.data());
        // _exit does not flush stdio buffers, so without these calls the captured output could be
        // lost. It also keeps the child from running the test program's own exit handlers.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(rc);
    }
    int status = 0;
    // Waiting first makes sure the output files are complete before they are read.
    waitpid(pid, &status, 0);
    RunResult r{};
    // A child killed by a signal gives -1, which no test expects, so a crash cannot pass for an
    // exit code.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

TEST_F(PellowRun, NewMappingOnAFreshInstallGoesIntoALocalCopy)
{
    // As a user sees the installation's ini file: read-only.
    fs::create_directories(cwd() / "work");
    const fs::path installed = fs::path(PELLOW_PROGRAM).parent_path() / "tessarin.ini";
    const std::string original = slurp(installed);
    RunResult r = runReadOnly(cwd(), "", {"-quiet", "work", "./work"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string local = slurp(cwd() / "tessarin.ini");
    const size_t library = local.find("[library]\nothers = $KESTROW/tessarin.ini\n");
    // The leading newline ties the match to a whole line. The comparisons below then place the
    // mapping after the "others" line and before [ostrel], that is, inside the library section.
    const size_t work = local.find("\nwork = ./work\n");
    EXPECT_NE(library, std::string::npos) << local;
    EXPECT_NE(work, std::string::npos) << local;
    EXPECT_LT(work, local.find("\n[ostrel]\n")) << local;
    EXPECT_GT(work, library) << local;
    EXPECT_EQ(slurp(installed), original);
}

TEST_F(PellowRun, ReadOnlyIniGetsALocalCopy)
{
    fs::path wd = dir_ / "wd";
    fs::create_directories(wd);
    fs::create_directories(cwd() / "mylib");
    const std::string original = "[library]\nieee = /lib/ieee\n";
    spit(wd / "tessarin.ini", original);
    // The refused write test falls on the file in wd, so the program makes a local copy and puts
    // the mapping there; with -quiet it does so without a word on stdout.
    RunResult r = runReadOnly(cwd(), wd, {"-quiet", "mine", "mylib"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(wd / "tessarin.ini"), original);
    // "ieee" is missing from the copy because it is reached through "others"; the new mapping
    // follows that line.
    EXPECT_EQ(slurp(cwd() / "tessarin.ini"), "[library]\nothers = $ZNV_WD/tessarin.ini\nmine = mylib\n");
}

}  // namespace

// End-to-end tests of the design packaging program: fixture libraries (plain and flat)
// written by libfixture with the recorded compile data, the script compared byte for byte,
// the copied tree compared with its sources, and the script run by sh on a moved tree with
// recording stand-ins for kelbin, harnic and pembry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/argfile.h"
#include "base/locmap.h"
#include "base/nopool.h"
#include "base/tcl_startup.h"
#include "libstore/lib_access.h"
#include "libstore/lib_lock.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"
#include "libstore/libinfo_registry.h"
#include "support/library_files.h"
#include "support/program_run.h"
#include "tolland.h"

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;
using testsupport::slurp;

namespace {

// The parentheses matter: with braces the initializer-list constructor would win and give the two
// characters 'W' (code 87) and '#' in place of 87 hash signs. kHead and kMiddle are built from
// this string, so it has to stay above them: constants of one source file are initialised from top
// to bottom.
const std::string kHash(87, '#');
// The text a script starts with, up to its first kelbin line. The "set -eu" is part of the
// contract, not decoration: -e makes the replay stop at the first failing compile and -u makes it
// stop when SRC_ROOT is unset, and ScriptTreeAndReplay checks both effects.
const std::string kHead =
    "set -eu\n\n" + kHash +
    "\n#                           Library mapping: KELBIN Entries                             #\n" + kHash +
    "\n\n";
// Separates the kelbin lines from the compile lines. The leading line break gives the blank line
// after the last kelbin line, whose own line break the tests write themselves.
const std::string kMiddle =
    "\n" + kHash +
    "\n#                            Commands: PEMBRY/HARNIC                                      #\n" +
    kHash + "\n\n";

// A recording stand-in: one line per run with the tool, the directory below $SRC_ROOT and
// the arguments; an absolute argument naming a missing file is marked "MISSING".
const char kStandIn[] =
    "#!/bin/sh\n"
    "line=\"$(basename \"$0\") [${PWD#$SRC_ROOT}]\"\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in\n"
    "    /*) if [ -e \"$a\" ]; then line=\"$line <${a#$SRC_ROOT}>\"; else line=\"$line MISSING:$a\"; fi ;;\n"
    "    *) line=\"$line $a\" ;;\n"
    "  esac\n"
    "done\n"
    "echo \"$line\" >> \"$TOLLAND_LOG\"\n"
    // Fails when one of its arguments is $TOLLAND_FAIL.
    "for a in \"$@\"; do [ \"$a\" != \"${TOLLAND_FAIL:-}\" ] || exit 3; done\n";

// Gives a test its own scratch directory with a tessarin.ini, and helpers in three groups: write,
// library and putLibraryFile prepare the input, run starts the program there, and root, tree and
// abs spell one scratch path in its three forms: as script text, as a place in the copied tree and
// as the original absolute path.
class Tolland : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place and creates the directory, so the pattern has to be
        // a writable string and its final text is the directory's name.
        std::string pattern = (fs::temp_directory_path() / "tolland_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The missing slash lets d_ stand on the right of a path's "/" operator; an absolute
        // right-hand path would replace what is on its left, and tree() would then point at the
        // sources and not at the copies.
        d_ = dir_.string().substr(1);  // the scratch directory without its leading '/'
        // The mappings are relative, so they hold for a program started in the scratch directory.
        // vlib is mapped even for the tests that never create it; a test that needs other mappings
        // writes the file again.
        write("tessarin.ini", "[Library]\nwork = ./work\nvlib = ./vlib\n");
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& relative, const std::string& text)
    {
        // Creates missing parent directories first, because opening an ofstream does not. An
        // existing file is replaced.
        fs::create_directories((dir_ / relative).parent_path());
        std::ofstream f(dir_ / relative, std::ios::binary);
        f << text;
    }
    void library(const std::string& name, const std::string& spec)
    {
        // The specification stays behind as a file beside the library and is fed to the fixture
        // program's standard input. It is read line by line as unit, prop and dep entries, where
        // prop and dep belong to the unit above them.
        write(name + ".spec", spec);
        std::string cmd = "cd " + quote(dir_.string()) + " && " + quote(LIBFIXTURE_PROGRAM) +
                          (flat_ ? " -flat " : " ") + quote(name) + " < " + quote(name + ".spec");
        // A failed assertion here leaves this helper only; the calling test carries on, and the
        // specification in the message shows which library was at fault.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << spec;
    }
    // A file inside a library below the scratch directory: in a flat library it goes into
    // the library database.
    void putLibraryFile(const std::string& relative, const std::string& text)
    {
        // The absolute path names the file as if the library were a plain directory, in both
        // layouts; flat_ decides how it is stored.
        ASSERT_TRUE(testsupport::putLibraryFile(flat_, LIBMAINT_PROGRAM, abs(relative), text, dir_))
            << relative;
    }
    RunResult run(const std::string& args, const std::string& in = "")
    {
        // The working directory is the scratch directory, or the directory below it named by the
        // second argument. The arguments go to the shell as they are, so a caller has to quote a
        // path that may hold special characters. The output files stay in the scratch directory in
        // both cases.
        std::string where = in.empty() ? dir_.string() : (dir_ / in).string();
        return testsupport::runShell("cd " + quote(where) + " && " + quote(TOLLAND_PROGRAM) + " " + args,
                                     dir_ / "out.txt", dir_ / "err.txt");
    }
    // $SRC_ROOT-relative text of the scratch directory.
    std::string root(const std::string& rest = "") const
    {
        // The double quotes are part of the expected script: they keep a root with a blank in it
        // one word. With d_ as "tmp/tolland_ab", root("src") is "$SRC_ROOT"/tmp/tolland_ab/src,
        // and root() leaves out the last slash.
        return "\"$SRC_ROOT\"/" + d_ + (rest.empty() ? "" : "/" + rest);
    }
    // Without -opt_path a copy keeps its full original path below src_root:
    // /tmp/tolland_ab/src/x.v is copied to tolland_out/src_root/tmp/tolland_ab/src/x.v. Tests that
    // use -opt_path cannot use this helper, since there the common prefix is cut off.
    fs::path tree(const std::string& rest) const { return dir_ / "tolland_out/src_root" / d_ / rest; }
    std::string abs(const std::string& rest) const { return (dir_ / rest).string(); }

    // The sources and the library of the main example.
    void mainExample()
    {
        write("src/pkg.vhd", "package pkg is end;\n");
        write("src/ent.vhd", "entity ent is end;\narchitecture rtl of ent is begin end;\n");
        write("src/top.v", "module top; endmodule\n");
        // The blank in the directory name forces quoting in the script, while the variable in
        // front of it must still be expanded.
        write("src/my dir/b.v", "module b; endmodule\n");
        write("src/inc/defs.vh", "`define X 1\n");
        write("src/x.v", "module x; endmodule\n");
        // Three lines, an absolute path and a trailing comment: the copy has to come out as one
        // line, with the path put below $SRC_ROOT and the comment gone.
        write("src/args.f", "-sv\n" + abs("src/x.v") + "\n+define+A=1 // comment\n");
        // The recorded PATH holds a blank directory and, first, where the replay finds its
        // stand-ins.
        library("work",
                "unit P pkg\n"
                "prop LIB_QUILLET_OPTIONS -work|work|-93|" +
                    abs("src/pkg.vhd") +
                    "|\n"
                    "prop LIB_ALL_FILES " +
                    abs("src/pkg.vhd") +
                    "\n"
                    "prop LIB_COMMAND_TIME 100.5\n"
                    "prop LIB_SOURCE_DIR " +
                    abs("src") +
                    "\n"
                    "prop LIB_SOURCE pkg.vhd\n"
                    "unit E ent\n"
                    "prop LIB_QUILLET_OPTIONS -work|work|ent.vhd|ignored\n"
                    "prop LIB_ALL_FILES ent.vhd\n"
                    "prop LIB_COMMAND_TIME 200\n"
                    "prop LIB_SOURCE_DIR " +
                    abs("src") +
                    "\n"
                    "prop LIB_SOURCE ent.vhd\n"
                    "prop LIB_COMPILER_SESSION_CREATION_NUMBER 1\n"
                    "dep work pkg\n"
                    "unit A ent rtl\n"
                    "prop LIB_QUILLET_OPTIONS -work|work|ent.vhd|ignored\n"
                    "prop LIB_ALL_FILES ent.vhd\n"
                    "prop LIB_COMMAND_TIME 200\n"
                    "prop LIB_SOURCE_DIR " +
                    abs("src") +
                    "\n"
                    "prop LIB_SOURCE ent.vhd\n"
                    "prop LIB_COMPILER_SESSION_CREATION_NUMBER 1\n"
                    "dep work ent\n"
                    "unit v top\n"
                    "prop LIB_QUILLET_OPTIONS -sv|-f|args.f|+incdir+" +
                    abs("src/inc") + "+rel|" + abs("src/my dir/b.v") +
                    "|top.v|\n"
                    "prop LIB_ALL_FILES " +
                    abs("src/top.v") + "|" + abs("src/my dir/b.v") + "|" + abs("src/inc/defs.vh") + "|" +
                    abs("src/x.v") +
                    "\n"
                    "prop LIB_COMMAND_TIME 150\n"
                    "prop LIB_SOURCE_DIR " +
                    abs("src") +
                    "\n"
                    "dep work ent\n"
                    "unit v old\n"
                    "prop LIB_SOURCE old.v\n");
        std::string path = abs("moved/bin") + ":/usr/my bin:/bin";
        char length[16];
        // The length is written in hexadecimal, so a path of 40 characters is announced as 28. The
        // lengths written by hand below are under ten and look the same in both notations.
        std::snprintf(length, sizeof length, "%zx", path.size());
        // The directory number matches the session number recorded for ent and its architecture,
        // which ties this environment to their command. Names and values come in pairs with the
        // length in front: PATH has its text, X has length 0 and no text and is exported by name
        // alone, and the quote in Q's value tests the escaping.
        putLibraryFile("work/__session_1/env",
                       "0\n0\n4 PATH\n" + std::string(length) + " " + path + "\n1 X\n0\n1 Q\n4 it's\n");
    }
    fs::path dir_;
    std::string d_;
    // Has to be set before the first library is written, since it selects both the fixture
    // program's -flat option and the way putLibraryFile stores a file.
    bool flat_ = false;
};

// The cases that read the libraries or copy them, for both layouts.
class TollandLayout : public Tolland, public ::testing::WithParamInterface<bool> {
protected:
    // The base class has already given flat_ its default here, and SetUp has not run yet, so the
    // parameter is in place before anything is written.
    TollandLayout() { flat_ = GetParam(); }
};

// Runs the parameterised tests twice, once for each layout.
INSTANTIATE_TEST_SUITE_P(Layouts, TollandLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The text becomes the last part of the test's name, so a failure
                             // shows its layout.
                             return std::string(info.param ? "flat" : "plain");
                         });

// Every file below a directory, by path relative to it.
std::vector<std::string> filesBelow(const fs::path& top)
{
    // Directories are not listed, so an empty one missing from a copy does not show up in a
    // comparison of two such lists.
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), top).string());
    // The iterator gives no fixed order; sorting makes the lists of two trees comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_P(TollandLayout, ScriptTreeAndReplay)
{
    mainExample();
    RunResult r = run("work");
    ASSERT_EQ(r.rc, 0) << r.err;
    // The whole error output is compared, so an additional warning fails the test too. The unit
    // old has nothing recorded but its source name, no options, files or time, and yields this one
    // message and no compile line.
    EXPECT_EQ(r.err, "Design-unit 'old' compiled with older version will be ignored.\n");
    // Recorded options are separated by bars and what follows the last bar is dropped:
    // "-work|work|ent.vhd|ignored" gives "harnic -work work ent.vhd ". The exports stand before
    // the ent command alone, because its units are the ones with a session number. In the path
    // with a blank, the variable is in double quotes and the rest in single quotes, so it expands
    // and stays one word.
    std::string expected = kHead + "kelbin " + root("work") + "\n" + kMiddle + "cd " + root("src") +
                           "\n"
                           "harnic -work work -93 " +
                           root("src/pkg.vhd") +
                           " \n"
                           // ent and its architecture share one command; top depends on ent, which was
                           // compiled later, so ent comes first.
                           "cd " +
                           root("src") +
                           "\n"
                           "export PATH='" +
                           abs("moved/bin") +
                           ":/usr/my bin:/bin'\n"
                           "export X\n"
                           "export Q='it'\\''s'\n"
                           "harnic -work work ent.vhd \n"
                           "cd " +
                           root("src") +
                           "\n"
                           "pembry -sv -f args.f +incdir+" +
                           root("src/inc") + "+rel \"$SRC_ROOT\"'/" + d_ +
                           "/src/my dir/b.v' top.v \n"
                           "\n";
    EXPECT_EQ(slurp(tree("run.scr")), expected);

    // Every copy equals its source; the argument file is one rewritten line.
    for (const char* f :
         {"src/pkg.vhd", "src/ent.vhd", "src/top.v", "src/my dir/b.v", "src/inc/defs.vh", "src/x.v"})
        EXPECT_EQ(slurp(tree(f)), slurp(dir_ / f)) << f;
    // A relative name such as args.f stays as it is on the command line, so the copied file has to
    // sit at the same place below the copied source directory, with its own paths rewritten.
    EXPECT_EQ(slurp(tree("src/args.f")), "-sv " + root("src/x.v") + " +define+A=1 \n");
    // The library is not copied here, yet its directory must exist in the tree, because the kelbin
    // line names it.
    EXPECT_TRUE(fs::is_directory(tree("work")));

    // Moved below a folder with a blank and run there, the script replays the compiles in
    // order on the copies.
    fs::create_directories(dir_ / "moved/bin");
    fs::create_directories(dir_ / "moved dir");
    // From here on tree() points at a place that no longer exists; the checks below build their
    // paths from the new location.
    fs::rename(dir_ / "tolland_out", dir_ / "moved dir/tolland_out");
    for (const char* tool : {"kelbin", "harnic", "pembry"}) {
        std::ofstream f(dir_ / "moved/bin" / tool);
        f << kStandIn;
        // The file must be closed before it is run: the text may still be in the stream's buffer,
        // and the system can refuse to execute a file that is open for writing.
        f.close();
        // A newly written file has no execute permission, and the shell would not start it as a
        // command.
        fs::permissions(dir_ / "moved/bin" / tool, fs::perms::owner_all);
    }
    std::string srcRoot = (dir_ / "moved dir/tolland_out/src_root").string();
    std::string scriptDir = srcRoot + "/" + d_;
    auto replay = [&](const std::string& env) {
        std::error_code ec;
        fs::remove(dir_ / "replay.log", ec);
        return testsupport::runShell("cd " + quote(scriptDir) + " && " + env +
                                         " PATH=" + quote((dir_ / "moved/bin").string()) +
                                         ":$PATH TOLLAND_LOG=" + quote(abs("replay.log")) + " sh run.scr",
                                     dir_ / "sh.out", dir_ / "sh.err");
    };
    RunResult s = replay("SRC_ROOT=" + quote(srcRoot));
    EXPECT_EQ(s.rc, 0) << s.err;
    std::string src = "/" + d_ + "/src";
    // The kelbin line runs before the first cd, so its directory is the one the script was started
    // in. The angle brackets show an absolute argument that exists, with the root removed; a
    // missing one would read MISSING and break the comparison.
    const std::string kelbin = "kelbin [/" + d_ + "] </" + d_ + "/work>\n";
    const std::string pkg = "harnic [" + src + "] -work work -93 <" + src + "/pkg.vhd>\n";
    const std::string ent = "harnic [" + src + "] -work work ent.vhd\n";
    EXPECT_EQ(slurp(dir_ / "replay.log"), kelbin + pkg + ent + "pembry [" + src + "] -sv -f args.f +incdir+" +
                                              srcRoot + src + "/inc+rel <" + src + "/my dir/b.v> top.v\n");
    EXPECT_TRUE(fs::exists(dir_ / "moved dir/tolland_out/src_root" / d_ / "src/args.f"));

    // A failing compile stops the replay there, with its status.
    s = replay("SRC_ROOT=" + quote(srcRoot) + " TOLLAND_FAIL=ent.vhd");
    EXPECT_EQ(s.rc, 3) << s.err;
    EXPECT_EQ(slurp(dir_ / "replay.log"), kelbin + pkg + ent);
    // Without $SRC_ROOT every path would point below '/': nothing runs.
    s = replay("env -u SRC_ROOT");
    EXPECT_NE(s.rc, 0);
    EXPECT_FALSE(fs::exists(dir_ / "replay.log"));
    EXPECT_NE(s.err.find("SRC_ROOT"), std::string::npos) << s.err;
}

TEST_F(Tolland, GenerateScriptKeepsRecordedPathsAndCopiesNothing)
{
    mainExample();
    // This option writes just the script, to the given file. Its paths are the recorded absolute
    // ones with no variable, and the path with a blank is put in single quotes as a whole.
    RunResult r = run("-generate_script " + quote(abs("gen.scr")) + " work");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "tolland_out"));
    std::string text = slurp(dir_ / "gen.scr");
    EXPECT_NE(text.find("kelbin " + abs("work") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("harnic -work work -93 " + abs("src/pkg.vhd") + " \n"), std::string::npos) << text;
    EXPECT_NE(text.find("pembry -sv -f args.f +incdir+" + abs("src/inc") + "+rel '" + abs("src/my dir/b.v") +
                        "' top.v \n"),
              std::string::npos)
        << text;
}

TEST_P(TollandLayout, NoHdlLibraryIsCopiedCompiled)
{
    mainExample();
    // This source exists on purpose: its absence from the tree later is then due to -nohdl and not
    // to a missing file.
    write("src/v.v", "module v; endmodule\n");
    library("vlib",
            "unit v vmod\n"
            "prop LIB_QUILLET_OPTIONS -work|vlib|v.v|\n"
            "prop LIB_ALL_FILES v.v\n"
            "prop LIB_COMMAND_TIME 50\n"
            "prop LIB_SOURCE_DIR " +
                abs("src") +
                "\n"
                "prop LIB_COMPILER_SESSION_CREATION_NUMBER 2\n");
    // A compiled file and the session's environment (read while the library is copied).
    const std::string compiled = "compiled\n" + std::string(20000, 'c') + "\n";
    // The text is 20010 bytes long and goes into the database in the flat layout, so copying and
    // reading back handle more than a few short lines.
    putLibraryFile("vlib/vmod/verilog.psm", compiled);
    putLibraryFile("vlib/__session_2/env", "0\n0\n1 Y\n1 y\n");
    // The first vlib is the value of -nohdl; the library list is "work vlib". The option changes
    // how a library is packaged but does not add it to the list.
    RunResult r = run("-nohdl vlib work vlib");
    ASSERT_EQ(r.rc, 0) << r.err;
    // Comparing the position with the length of kHead checks two things at once: the two lines
    // stand together in this order, and nothing comes between them and the heading.
    std::string script = slurp(tree("run.scr"));
    // Most recently added library first; no compile line for the copied library.
    EXPECT_EQ(script.find("kelbin " + root("vlib") + "\nkelbin " + root("work") + "\n"), kHead.size())
        << script;
    EXPECT_EQ(script.find("v.v"), std::string::npos) << script;
    // The library is copied whole, every file byte for byte (a flat one's databases too).
    std::vector<std::string> files = filesBelow(dir_ / "vlib");
    // The lists are compared before the contents, because the loop below walks the source's files
    // and would not notice an extra file in the copy.
    EXPECT_EQ(filesBelow(tree("vlib")), files);
    // Guards against an empty comparison: the list has to hold the file that carries the compiled
    // text, which is the database in the flat layout.
    EXPECT_NE(std::find(files.begin(), files.end(), flat_ ? "_lib.qdb" : "vmod/verilog.psm"), files.end());
    for (const std::string& f : files)
        EXPECT_EQ(slurp(tree("vlib") / f), slurp(dir_ / "vlib" / f)) << f;
    EXPECT_TRUE(fs::exists(dir_ / "tolland_copy.log"));
    EXPECT_FALSE(fs::exists(tree("src/v.v")));
    // The copy reads through the library store as the original does.
    std::string text;
    EXPECT_TRUE(testsupport::readLibraryFile(flat_, LIBMAINT_PROGRAM, tree("vlib/vmod/verilog.psm").string(),
                                             &text, dir_));
    EXPECT_EQ(text, compiled);
    // Starts the maintenance program in the directory that holds the library and names it simply
    // vlib, so the two reports can be compared as text although the libraries lie in different
    // places.
    auto report = [this](const fs::path& library) {
        return testsupport::runShell(
            "cd " + quote(library.parent_path().string()) + " && " + quote(LIBMAINT_PROGRAM) + " type vlib",
            dir_ / "type.out", dir_ / "type.err");
    };
    RunResult original = report(dir_ / "vlib");
    RunResult copy = report(tree("vlib"));
    EXPECT_EQ(copy.rc, 0) << copy.err;
    EXPECT_EQ(copy.out, original.out);
    // rfind with position 0 tests for a prefix: the report has to begin with the line for this
    // layout.
    EXPECT_EQ(copy.out.rfind(flat_ ? "Library type: FLAT\n" : "Library type: DIRECTORY\n", 0), 0u)
        << copy.out;
}

// A named library that cannot be opened: the store says why, the libraries that open are
// still packaged, and the run ends with 1 so that a script missing a library is not taken
// for a whole one.
TEST_F(Tolland, LibraryThatCannotBeOpenedFailsTheRun)
{
    mainExample();
    // The unknown library is tried before and after the good one, and in the mode that writes just
    // a script, so neither the position nor the mode may hide the failure.
    for (const char* args : {"nosuch work", "work nosuch", "-generate_script gen.scr nosuch work"}) {
        RunResult r = run(args);
        EXPECT_EQ(r.rc, 1) << args;
        EXPECT_NE(r.err.find("Failed to open info file \"" + abs("nosuch") + "/_info\" in read mode."),
                  std::string::npos)
            << args << "\n"
            << r.err;
        // The third run writes gen.scr and no tree. Reading run.scr there would show the script
        // left by the second run.
        std::string script = slurp(std::string(args).find("gen.scr") != std::string::npos ? dir_ / "gen.scr"
                                                                                          : tree("run.scr"));
        EXPECT_NE(script.find("kelbin "), std::string::npos) << args << "\n" << script;
        EXPECT_EQ(script.find("nosuch"), std::string::npos) << args << "\n" << script;
    }
    // Built-in and repeated libraries are skipped as before and do not fail the run.
    RunResult r = run("work work");
    EXPECT_EQ(r.rc, 0) << r.err;
}

TEST_F(Tolland, MissingSourceDropsOnlyItsCompileLine)
{
    mainExample();
    // The unit top is still recorded in the library, but its source is gone: its pembry line has
    // to disappear while the commands of ent and pkg stay.
    fs::remove(dir_ / "src/top.v");
    write("src/nofile.vhd", "");
    // Both units have an empty file list, so there is nothing to copy for them, but their compile
    // lines are kept. There are two so that the test can tell one warning for the run from one for
    // each unit.
    library("vlib",
            "unit E prot\n"
            "prop LIB_QUILLET_OPTIONS -work|vlib|p.vhd|\n"
            "prop LIB_ALL_FILES \n"
            "prop LIB_COMMAND_TIME 300\n"
            "prop LIB_SOURCE_DIR " +
                abs("src") +
                "\n"
                "prop LIB_SOURCE nofile\n"
                "unit E prot2\n"
                "prop LIB_QUILLET_OPTIONS -work|vlib|p2.vhd|\n"
                "prop LIB_ALL_FILES \n"
                "prop LIB_COMMAND_TIME 301\n"
                "prop LIB_SOURCE_DIR " +
                abs("src") +
                "\n"
                "prop LIB_SOURCE nofile\n");
    RunResult r = run("work vlib");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("File '" + abs("src/top.v") + "' not found\n"), std::string::npos) << r.err;
    // The protected-files warning comes once.
    std::string warning = "Files that have protected design units are not copied.";
    // The second search starts one character after the first hit and must find nothing.
    size_t at = r.err.find(warning);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
    std::string script = slurp(tree("run.scr"));
    EXPECT_EQ(script.find("pembry"), std::string::npos) << script;
    EXPECT_NE(script.find("harnic -work work ent.vhd \n"), std::string::npos) << script;
    // The commands follow their times, 300 before 301, and the second has its own cd although the
    // directory is the same.
    EXPECT_NE(script.find("harnic -work vlib p.vhd \ncd " + root("src") + "\nharnic -work vlib p2.vhd \n"),
              std::string::npos)
        << script;
}

TEST_F(Tolland, OptPathStopsAtTheWorkingDirectory)
{
    mainExample();
    fs::create_directories(dir_ / "sim");
    // A second tessarin.ini for the working directory sim, one level down, so the same library is
    // now reached through "..".
    write("sim/tessarin.ini", "[Library]\nwork = ../work\n");
    RunResult r = run("-opt_path work", "sim");
    ASSERT_EQ(r.rc, 0) << r.err;
    // Every file lies below <scratch>/src, but the working directory <scratch>/sim keeps the
    // prefix at <scratch>.
    fs::path script = dir_ / "sim/tolland_out/src_root/sim/run.scr";
    ASSERT_TRUE(fs::exists(script));
    std::string text = slurp(script);
    EXPECT_NE(text.find("kelbin \"$SRC_ROOT\"/work\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cd \"$SRC_ROOT\"/src\nharnic -work work -93 \"$SRC_ROOT\"/src/pkg.vhd \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(slurp(dir_ / "sim/tolland_out/src_root/src/top.v"), slurp(dir_ / "src/top.v"));
}

TEST_F(Tolland, UsageAndExitCodes)
{
    const std::string usage =
        "Usage: tolland -help\n"
        "       tolland [-du <design_unit>] [-nohdl <lib_name>] [-scrname <script_name] "
        "[-tessarinini <ini_path>] library_list\n";
    // Covers the help forms, which succeed, an unknown option, options whose value is missing, and
    // calls without a library. In "-du pkg" the word pkg is the option's value, so the library
    // list is empty there too.
    struct Case {
        const char* args;
        int rc;
        std::string err;
    } cases[] = {
        {"-help", 0, usage},
        {"-h", 0, usage},
        {"--help", 0, usage},
        {"-bogus work", 1, usage},
        {"-du", 1, usage},
        {"-scrname", 1, usage},
        // No library: nothing to package, and the old tree stays.
        {"", 1, usage},
        {"-du pkg", 1, usage},
    };
    // A leftover from an earlier run. A successful run replaces the tree, so this file shows
    // whether a rejected call already touched it.
    write("tolland_out/keep", "old\n");
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args;
        // Asked for, the usage text is the output; after a mistake it goes with the error.
        EXPECT_EQ(c.rc == 0 ? r.out : r.err, c.err) << c.args;
        EXPECT_EQ(c.rc == 0 ? r.err : r.out, "") << c.args;
    }
    EXPECT_EQ(slurp(dir_ / "tolland_out/keep"), "old\n");
    // The tree cannot be made in /proc: message 35, exit 1.
    RunResult r =
        testsupport::runShell("cd /proc && " + quote(TOLLAND_PROGRAM) + " work", dir_ / "o", dir_ / "e");
    EXPECT_EQ(r.rc, 1);
    auto endsWith = [](const std::string& text, const std::string& tail) {
        // The size is compared first: for a text shorter than the tail the subtraction would wrap
        // round and compare would throw. Testing the end alone leaves room for lines printed
        // before the message.
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(r.err, "** Error: (tolland-35) Failed to create directory \"tolland_out\".\n"))
        << r.err;
    // A script that cannot be written: the failure line, exit 1.
    r = run("-generate_script /no/such/dir/x.scr work");
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(endsWith(r.err,
                         "** Error: (tolland-7) Failed to open Tolland file "
                         "\"/no/such/dir/x.scr\" in write mode.\nTolland failed. Aborting...\n"))
        << r.err;
}

TEST_F(Tolland, DuFilterScriptNameAndIniCopy)
{
    mainExample();
    write("other.ini", "[Library]\nwork = ./work\n");
    // The design unit filter keeps the command of pkg and drops those of ent and top. The ini file
    // given by option is copied next to the script, and so is the tessarin.ini of the working
    // directory.
    RunResult r = run("-tessarinini other.ini -du pkg -scrname again.sh work");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string text = slurp(tree("again.sh"));
    EXPECT_EQ(text, kHead + "kelbin " + root("work") + "\n" + kMiddle + "cd " + root("src") +
                        "\nharnic -work work -93 " + root("src/pkg.vhd") + " \n\n");
    EXPECT_EQ(slurp(tree("other.ini")), slurp(dir_ / "other.ini"));
    EXPECT_EQ(slurp(tree("tessarin.ini")), slurp(dir_ / "tessarin.ini"));
    // A second run replaces the tree.
    r = run("-du ent work");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(fs::exists(tree("again.sh")));
    EXPECT_TRUE(fs::exists(tree("run.scr")));
}

// Marks a library written by libfixture as the product's built-in library.
void makeBuiltin(const std::string& directory)
{
    // The services have to be installed before the library calls below. The program under test is
    // a separate process and sees what libinfoWriteLibrary stores on disk, so the change must be
    // written before the shutdown calls end this process's use of the library.
    libstore_install_base_services();
    LibInfo* lib = libinfoLoadLibrary(directory.c_str(), 0);
    ASSERT_NE(lib, nullptr);
    libinfoLibraryPrependString(lib, LIB_INFO_VENDOR, "Kestrow Builtin Library");
    ASSERT_EQ(libinfoWriteLibrary(lib), 0);
    libinfoShutdown();
    qztlibShutdown();
}

TEST_P(TollandLayout, DependencyLibrariesOptionFormsAndBuiltinUnits)
{
    // Replaces the file from SetUp to add the third library.
    write("tessarin.ini", "[Library]\nwork = ./work\nvlib = ./vlib\nblib = ./blib\n");
    // The content of a file is its own name, so a copy taken from the wrong source is noticed.
    for (const char* f : {"src/my.ini", "src/vm.v", "src/t2.v", "src/b.vhd"})
        write(f, std::string(f) + "\n");
    std::string props = "prop LIB_SOURCE_DIR " + abs("src") + "\n";
    library("blib",
            "unit P std_pkg\nprop LIB_QUILLET_OPTIONS b.vhd|\nprop LIB_ALL_FILES b.vhd\n"
            "prop LIB_COMMAND_TIME 1\n" +
                props);
    makeBuiltin(abs("blib"));
    // The options name things beside the source: my.ini must be copied like a source, ulibs must
    // exist as a directory in the tree, and "$p" must be quoted against the shell while "plain"
    // stays bare. The unit unused refers to u.v, which is not written, so packaging it by mistake
    // would show.
    library("vlib",
            "unit v vmod\n"
            "prop LIB_QUILLET_OPTIONS -tessarinini|my.ini|-compile_uselibs=ulibs|-synthprefix|$p|"
            "-cuname|cu|-synthprefix|plain|-work|vlib|vm.v|\n"
            "prop LIB_ALL_FILES vm.v\nprop LIB_COMMAND_TIME 400\n" +
                props +
                "unit v unused\nprop LIB_QUILLET_OPTIONS u.v|\nprop LIB_ALL_FILES u.v\n"
                "prop LIB_COMMAND_TIME 5\n" +
                props);
    // top2 was compiled at 300 and its dependency vmod at 400. Sorted by time alone top2 would
    // come first, so the expected order shows that dependencies win over times.
    library("work",
            "unit v top2\nprop LIB_QUILLET_OPTIONS -work|work|t2.v|\nprop LIB_ALL_FILES t2.v\n"
            "prop LIB_COMMAND_TIME 300\n" +
                props + "dep vlib vmod\ndep blib std_pkg\n");
    RunResult r = run("work");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The dependency's library joins the list (newest first) with only the unit needed;
    // the built-in library and its unit stay out; the later-compiled dependency comes first.
    EXPECT_EQ(slurp(tree("run.scr")),
              kHead + "kelbin " + root("vlib") + "\nkelbin " + root("work") + "\n" + kMiddle + "cd " +
                  root("src") +
                  "\npembry -tessarinini my.ini -compile_uselibs=ulibs -synthprefix '$p' -cuname cu "
                  "-synthprefix plain -work vlib vm.v \n"
                  "cd " +
                  root("src") + "\npembry -work work t2.v \n\n");
    EXPECT_EQ(slurp(tree("src/my.ini")), "src/my.ini\n");
    // There is no such directory among the sources; the program makes it for the -compile_uselibs
    // option.
    EXPECT_TRUE(fs::is_directory(tree("src/ulibs")));
    EXPECT_EQ(slurp(tree("src/vm.v")), "src/vm.v\n");
    EXPECT_FALSE(fs::exists(tree("src/b.vhd")));
    EXPECT_FALSE(fs::exists(tree("blib")));
}

TEST_F(Tolland, KeltModeLeavesKeltFilesAndGeneratedCompilesOut)
{
    write("src/u2.v", "module u2; endmodule\n");
    write("kelt/lib/k.v", "module k; endmodule\n");
    std::string props = "prop LIB_SOURCE_DIR " + abs("src") + "\n";
    // Three commands, of which one must survive with -kelt: gen is compiled from a generated
    // control file list, opt1 is a unit of kind T, and u2 is an ordinary compile that mixes a file
    // below the kelt directory with one of its own.
    library("work",
            "unit v gen\n"
            "prop LIB_QUILLET_OPTIONS -f|" +
                abs("kelt/x_kelt/pembry_ctrl_filelist_1_0.f") +
                "|\n"
                "prop LIB_ALL_FILES u2.v\nprop LIB_COMMAND_TIME 1\n" +
                props +
                "unit v u2\n"
                "prop LIB_QUILLET_OPTIONS -work|work|" +
                abs("kelt/lib/k.v") +
                "|u2.v|\n"
                "prop LIB_ALL_FILES " +
                abs("kelt/lib/k.v") + "|u2.v\nprop LIB_COMMAND_TIME 2\n" + props +
                "unit T opt1\n"
                "prop LIB_QUILLET_OPTIONS -o|x|\nprop LIB_ALL_FILES u2.v\nprop LIB_COMMAND_TIME 3\n" +
                props);
    // The directory is given with a trailing slash, yet the script must hold "$HOME_KELT"/lib/k.v
    // with a single one.
    RunResult r = run("-kelt -home_kelt " + quote(abs("kelt") + "/") + " -opt_path work");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(dir_ / "tolland_out/src_root/run.scr"),
              kHead + "kelbin \"$SRC_ROOT\"/work\n" + kMiddle +
                  "cd \"$SRC_ROOT\"/src\npembry -work work \"$HOME_KELT\"/lib/k.v u2.v \n\n");
    // With -opt_path the part cut off the paths is recorded in this file; here it is the scratch
    // directory without its leading slash.
    EXPECT_EQ(slurp(dir_ / "tolland_path"), d_ + "\n");
    EXPECT_TRUE(fs::exists(dir_ / "tolland_out/src_root/src/u2.v"));
    EXPECT_FALSE(fs::exists(dir_ / "tolland_out/src_root/kelt"));
    // Without -kelt the generated compile is an ordinary one (whose argument file is gone).
    r = run("work");
    ASSERT_EQ(r.rc, 0) << r.err;
    // The generated list was never written to disk, so the ordinary run reports it. A missing
    // argument file is reported without making the run fail.
    EXPECT_EQ(r.err, "File '" + abs("kelt/x_kelt/pembry_ctrl_filelist_1_0.f") + "' not found\n");
}

TEST_F(Tolland, CyclesMalformedDependenciesAndSelfNamingArgumentFiles)
{
    write("src/x.v", "module x; endmodule\n");
    // The file names itself, so following nested argument files without remembering them would not
    // end.
    write("src/self.f", "-f self.f\nx.v\n");
    std::string props = "prop LIB_SOURCE_DIR " + abs("src") + "\nprop LIB_ALL_FILES x.v\n";
    // ca and cb depend on each other and share the time 10, while cc has the time 11 and depends
    // on nothing. Neither time order nor dependency order can settle the pair, so the test fixes
    // the result: cc, then cb, then ca.
    library("work", "unit v ca\nprop LIB_QUILLET_OPTIONS -a|x.v|\nprop LIB_COMMAND_TIME 10\n" + props +
                        "dep work cb\n"
                        "unit v cb\nprop LIB_QUILLET_OPTIONS -b|x.v|\nprop LIB_COMMAND_TIME 10\n" +
                        props +
                        "dep work ca\nprop LIB_DEPENDS garbage\n"
                        "unit v cc\nprop LIB_QUILLET_OPTIONS -f|self.f|\nprop LIB_COMMAND_TIME 11\n" +
                        props);
    RunResult r = run("-acwd_path " + quote(abs("src")) + " work");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "** Warning: Malformed dependency 'garbage' of design unit 'cb' is ignored.\n");
    // Each command of the cycle once, after the first pass has written the later command
    // that waits for nothing; the script lies below the given working directory.
    EXPECT_EQ(slurp(tree("src/run.scr")), kHead + "kelbin " + root("work") + "\n" + kMiddle + "cd " +
                                              root("src") + "\npembry -f self.f \ncd " + root("src") +
                                              "\npembry -b x.v \ncd " + root("src") + "\npembry -a x.v \n\n");
    // The nested name is kept as written, and the file's two lines are joined into one.
    EXPECT_EQ(slurp(tree("src/self.f")), "-f self.f x.v \n");
}

TEST_F(Tolland, RewrittenArgumentFileReadsBackAsTheCopiedPaths)
{
    write("src/my dir/b.v", "module b; endmodule\n");
    // The quotes make one word of a path with a blank and of a definition with a blank; both have
    // to survive the rewriting.
    write("src/a.f", "'" + abs("src/my dir/b.v") + "' -define 'X=a b'\n");
    library("work",
            "unit v b\nprop LIB_QUILLET_OPTIONS -f|a.f|\nprop LIB_ALL_FILES \n"
            "prop LIB_COMMAND_TIME 1\nprop LIB_SOURCE_DIR " +
                abs("src") + "\n");
    RunResult r = run("work");
    ASSERT_EQ(r.rc, 0) << r.err;
    fs::path copy = tree("src/a.f");
    EXPECT_EQ(slurp(copy), "\"$SRC_ROOT\"'/" + d_ + "/src/my dir/b.v' -define 'X=a b' \n");
    // The argument-file reader of the compilers takes the shell's quoting.
    tcl_startup_init("test_tolland");
    // The reader runs inside this test process, so its startup is done here, and SRC_ROOT must be
    // set before the file is read for the variable to be replaced.
    locmap_init("test_tolland");
    ::setenv("SRC_ROOT", "/moved/src_root", 1);
    char* block = nullptr;
    int n = argfile_read_words(copy.c_str(), &block);
    std::vector<std::string> words;
    // The block holds the words one after another, each closed by a null character, and n is their
    // number. Stepping by the length plus one reaches the next word; a count of zero or less
    // leaves the list empty.
    for (const char* at = block; at && n-- > 0; at += std::strlen(at) + 1)
        words.emplace_back(at);
    // The words were copied into strings above, so the block can be released before they are
    // compared.
    nopool_free(block);
    ::unsetenv("SRC_ROOT");
    EXPECT_EQ(words,
              (std::vector<std::string>{"/moved/src_root/" + d_ + "/src/my dir/b.v", "-define", "X=a b"}));
}

TEST(TollandText, QuotingAndScriptForms)
{
    // The state is shared by the whole process. It is reset here and again at the end, so the
    // prefix and the kelt directory set below do not carry over into another test.
    tollandState() = TollandState{};
    // Plain words stay bare, including those with '+' and '='. A single quote cannot stand inside
    // single quotes, so "it's" closes them, adds an escaped quote and opens them again. The empty
    // word needs '' or it would vanish from the command line.
    struct Case {
        const char* text;
        const char* quoted;
    } quotes[] = {
        {"plain-text_1.v", "plain-text_1.v"},
        {"+define+A=1", "+define+A=1"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$(rm -rf x)", "'$(rm -rf x)'"},
        {"a;b", "'a;b'"},
        {"`x`", "'`x`'"},
        {"", "''"},
        {"*.v", "'*.v'"},
    };
    for (const Case& c : quotes)
        EXPECT_EQ(tollandShellQuote(c.text), c.quoted) << c.text;

    tollandState().prefix = "home/u";
    tollandState().opt.homeKelt = "/opt/kelt";
    // A prefix matches whole path components: with "home/u" the path /home/user/x.v is not below
    // it and keeps its full name, and /opt/keltish is likewise not part of /opt/kelt. A doubled
    // slash counts as one. A relative path gets no variable, just quotes where needed.
    struct Form {
        const char* path;
        const char* form;
    } forms[] = {
        {"/home/u/a/x.v", "\"$SRC_ROOT\"/a/x.v"},
        {"/home/u", "\"$SRC_ROOT\""},
        {"/home/user/x.v", "\"$SRC_ROOT\"/home/user/x.v"},
        {"/other/x.v", "\"$SRC_ROOT\"/other/x.v"},
        {"//home/u/a b/x.v", "\"$SRC_ROOT\"'/a b/x.v'"},
        {"/opt/kelt/lib/k.v", "\"$HOME_KELT\"/lib/k.v"},
        {"/opt/keltish/k.v", "\"$SRC_ROOT\"/opt/keltish/k.v"},
        {"rel/x.v", "rel/x.v"},
        {"rel dir/x.v", "'rel dir/x.v'"},
    };
    for (const Form& f : forms)
        EXPECT_EQ(tollandScriptPath(f.path), f.form) << f.path;

    // A relative path is joined to the directory and an absolute one ignores it. The dots and
    // doubled slashes are resolved in the text: "../x.v" in /a/b becomes /a/x.v. None of these
    // directories has to exist.
    struct Resolve {
        const char* path;
        const char* dir;
        const char* out;
    } resolves[] = {
        {"x.v", "/a/b", "/a/b/x.v"},
        {"../x.v", "/a/b", "/a/x.v"},
        {"./c/./x.v", "/a", "/a/c/x.v"},
        {"/abs//x.v", "/a", "/abs/x.v"},
    };
    for (const Resolve& r : resolves) {
        std::string out;
        EXPECT_TRUE(tollandSourcePath(r.path, r.dir, &out)) << r.path;
        EXPECT_EQ(out, r.out) << r.path;
    }
    std::string out;
    // From /a the first ".." reaches the root and the second has nothing left to remove, so the
    // call reports failure.
    EXPECT_FALSE(tollandSourcePath("../../x.v", "/a", &out));
    tollandState() = TollandState{};
}

}  // namespace

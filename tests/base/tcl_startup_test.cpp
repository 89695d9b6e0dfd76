// Tcl start-up: path texts, the synchronisation check, the tree search and the report
// in this process; whole start-ups (archive mount, ::preenv, failures with exit status
// 100) through the tclprobe program run from the build tree and from small installs.
#include "base/tcl_startup.h"

#include "base/env_access.h"
#include "base/install_root.h"
#include "base/trofs_archive.h"
#include "platform/env.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks Tcl start-up at two levels. The first tests call single functions in this process, with
// EnvGuard clearing the variables listed here and restoring them afterwards, and capture
// collecting what a function writes. The TclStartupRun tests start tclprobe as a child process
// through run and compare its exit status and outputs, as a failing start-up ends the process with
// status 100. They use either the build tree or an Install made for one case, and are skipped if
// the probe or the archive is not built.
const char* const kVars[] = {"KESTROW",          "KESTROW_TCL", "KESTROW_TCL_ARCHIVE", "KESTROW_TCL_OVERRIDE",
                             "KESTROW_OVERRIDE", "TCL_LIBRARY"};

// Saves the variables the start-up reads and writes, and puts them back.
class EnvGuard {
public:
    EnvGuard()
    {
        // Each value is copied before its variable is unset; nullopt keeps a variable that was not
        // set apart from one set to the empty string, so the destructor can restore either.
        for (const char* v : kVars) {
            const char* value = plat_env_get(v);
            saved_[v] = value ? std::optional<std::string>(value) : std::nullopt;
            plat_env_unset(v);
        }
    }
    ~EnvGuard()
    {
        for (auto& [name, value] : saved_) {
            if (value)
                plat_env_set(name.c_str(), value->c_str());
            else
                plat_env_unset(name.c_str());
        }
        // Start-up state kept inside the process is dropped with the variables, so that the next
        // test does not see this one's tree.
        tcl_startup_reset_for_tests();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Captures what a call writes to a stream.
template <typename F>
std::string capture(F&& write)
{
    FILE* f = tmpfile();
    write(f);
    std::string out;
    // A stream has to be repositioned between writing and reading, and the text is wanted from its
    // start.
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

std::string env(const char* name)
{
    // An unset variable becomes a visible word, which the tables can tell from an empty value.
    const char* v = plat_env_get(name);
    return v ? v : "<unset>";
}

}  // namespace

TEST(TclStartup, ToBackslashesIfAny)
{
    struct Case {
        const char* in;
        const char* out;
        int first;  // index of the first backslash, -1 for NULL
    };
    // One backslash anywhere turns every forward slash; without one the text stays as it is. The
    // returned address is that of the first backslash in the input: /a/b\c gives 4, although index
    // 0 is a backslash afterwards.
    const Case cases[] = {
        {"D:/inst/tcl", "D:/inst/tcl", -1},
        {"D:\\inst/tcl", "D:\\inst\\tcl", 2},
        {"/a/b\\c", "\\a\\b\\c", 4},
        {"\\", "\\", 0},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        char* first = to_backslashes_if_any(text.data());
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(first ? int(first - text.data()) : -1, c.first);
    }
    EXPECT_EQ(to_backslashes_if_any(nullptr), nullptr);
}

TEST(TclStartup, EnvSyncCheck)
{
    EnvGuard guard;
    plat_env_set("KESTROW", "/inst");
    struct Case {
        const char* name;
        const char* recorded;
        int issue;
        const char* line;
    };
    // The comparison is by exact text: /inst/ against /inst is an issue although both name one
    // directory. A null name or a variable missing on both sides is none.
    const Case cases[] = {
        {nullptr, "/x", 0, ""},
        {"KESTROW", "/inst", 0, ""},
        {"KESTROW", nullptr, 1, "KESTROW is set to /inst but TCL has no value\n"},
        {"KESTROW", "/other", 1, "KESTROW is out-of-sync, /inst in environment, TCL has /other\n"},
        {"KESTROW", "/inst/", 1, "KESTROW is out-of-sync, /inst in environment, TCL has /inst/\n"},
        {"KESTROW_TCL", "/t", 1, "KESTROW_TCL is not set but TCL has /t\n"},
        {"KESTROW_TCL", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "NULL");
        int issue = -1;
        // The call runs inside capture, so issue has its value only once this comparison is done.
        EXPECT_EQ(capture([&](FILE* f) { issue = tcl_env_sync_check(f, c.name, c.recorded); }), c.line);
        EXPECT_EQ(issue, c.issue);
    }
}

TEST(TclStartup, ReportBeforeStartup)
{
    EnvGuard guard;
    tcl_startup_reset_for_tests();
    plat_env_set("KESTROW_OVERRIDE", "/over");
    const std::string report = capture([](FILE* f) { tcl_report_init_state(nullptr, f); });
    const std::string exe = exe_module_path() ? exe_module_path() : "";
    // Before a start-up, items without a value appear as their own name in brackets, whereas unset
    // environment variables are listed with a "no value" mark.
    EXPECT_EQ(report,
              "**** App <N/A> TCL Initialization Detail ****\n"
              "(Running (EXECUTABLE_NAME))\n"
              "TCL has not been initialized\n"
              "Trofs archive has not been mounted\n"
              "Environment variables:\n"
              "KESTROW <no value>\n"
              "KESTROW_TCL <no value>\n"
              "KESTROW_TCL_ARCHIVE <no value>\n"
              "KESTROW_TCL_OVERRIDE <no value>\n"
              "Environment variable export commands from TCL initialization:\n"
              "(KESTROW_TCL_CMD)\n(KESTROW_TCL_ARCHIVE_CMD)\n(TCL_LIBRARY_CMD)\n(TK_LIBRARY_CMD)\n"
              "(ITCL_LIBRARY_CMD)\n(ITK_LIBRARY_CMD)\n(TK_TABLE_LIBRARY_CMD)\n(TROFS_LIBRARY_CMD)\n"
              "(OSTREL_LIBRARY_CMD)\n(OSTREL_LIBRARY_INDEX_FILE)\n"
              "Check for TCL subsystem environmental synchronization..\n"
              ".. 0 issues found\n"
              "KESTROW_OVERRIDE in effect, set to /over\n");
    // Reporting does not itself search for a tree: both results are still null.
    EXPECT_EQ(tcl_home_dir(), nullptr);
    EXPECT_EQ(tcl_library_index_file(), nullptr);
}

TEST(TclStartup, FindTree)
{
    const fs::path dir = fs::temp_directory_path() / ("tcl_find_tree_" + std::to_string(getpid()));
    fs::create_directories(dir / "inst");
    // The archive sits beside inst, where $KESTROW/../tcl.fs leads; the case with /no/inst finds
    // no such file and exports no archive.
    std::ofstream(dir / "tcl.fs") << "x";
    const std::string with_fs = (dir / "inst").string();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> set;
        const char* tree;         // tcl_home_dir, nullptr for none
        std::string kestrow_tcl;  // exported value
        std::string archive;      // exported value
    };
    // KESTROW_TCL_OVERRIDE goes before KESTROW as the root, and a given KESTROW_TCL goes before
    // the root altogether: with /t/tcl, the archive beside inst is not exported.
    const Case cases[] = {
        {"nothing set", {}, nullptr, "<unset>", "<unset>"},
        {"root without archive", {{"KESTROW", "/no/inst"}}, "/no/inst/../tcl", "/no/inst/../tcl", "<unset>"},
        {"root with archive", {{"KESTROW", with_fs}}, nullptr, with_fs + "/../tcl", with_fs + "/../tcl.fs"},
        {"override wins",
         {{"KESTROW", "/no/inst"}, {"KESTROW_TCL_OVERRIDE", with_fs}},
         nullptr,
         with_fs + "/../tcl",
         with_fs + "/../tcl.fs"},
        {"tree from environment",
         {{"KESTROW_TCL", "/t/tcl"}, {"KESTROW", with_fs}},
         "/t/tcl",
         "/t/tcl",
         "<unset>"},
        {"backslash tree", {{"KESTROW_TCL", "D:\\inst/tcl"}}, "D:\\inst/tcl", "D:\\inst\\tcl", "<unset>"},
        {"archive from environment kept when the tree has none",
         {{"KESTROW_TCL", "/t/tcl"}, {"KESTROW_TCL_ARCHIVE", "/a.fs"}},
         "/t/tcl",
         "/t/tcl",
         "/a.fs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, before the case's own settings: tcl_find_tree exports variables,
        // and these would otherwise be input to the next case.
        EnvGuard guard;
        for (const auto& [name, value] : c.set)
            plat_env_set(name, value.c_str());
        tcl_find_tree();
        // A null tree means the same text as the exported KESTROW_TCL, or none if that is unset.
        // The backslash case has to spell it out, because tcl_home_dir keeps D:\inst/tcl while the
        // export has D:\inst\tcl.
        const std::string tree = c.tree ? c.tree : (c.kestrow_tcl == "<unset>" ? "" : c.kestrow_tcl);
        EXPECT_EQ(tcl_home_dir() ? tcl_home_dir() : "", tree);
        EXPECT_EQ(env("KESTROW_TCL"), c.kestrow_tcl);
        EXPECT_EQ(env("KESTROW_TCL_ARCHIVE"), c.archive);
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------
// Whole start-ups in a child process
// ---------------------------------------------------------------------------------------

namespace {

const std::string kBuild = SUITE_BINARY_DIR;
// Defined after kBuild, since constants in one file are initialised in the order they stand in.
const std::string kProbe = kBuild + "/bin/tclprobe";

struct ProbeRun {
    int status = -1;
    std::string out, err;
};

std::string quote(const std::string& s)
{
    std::string q = "'";
    // Within single quotes the shell takes all but the quote itself literally, so a quote closes
    // the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs program with script in a clean environment holding only vars.
ProbeRun run(const std::string& program, const std::string& script, const std::vector<std::string>& vars = {})
{
    // The process id keeps test processes running side by side apart; within one process the runs
    // follow each other and delete their files at the end.
    const fs::path out = fs::temp_directory_path() / ("tclprobe_" + std::to_string(getpid()));
    // env -i drops the caller's environment, so a KESTROW or TCL_LIBRARY set there cannot decide
    // the result. Leak detection matters only in a build with AddressSanitizer.
    std::string cmd = "env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=1";
    for (const auto& v : vars)
        cmd += " " + quote(v);
    cmd +=
        " " + quote(program) + " " + quote(script) + " >" + out.string() + ".out 2>" + out.string() + ".err";
    ProbeRun r;
    const int rc = std::system(cmd.c_str());
    // -1 marks a command that did not end through a normal exit and so has no status.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out.string() + ".out");
    r.err = slurp(out.string() + ".err");
    fs::remove(out.string() + ".out");
    fs::remove(out.string() + ".err");
    return r;
}

// A small install: <dir>/bin/tclprobe (a link to the probe), the trofs script, and a
// Tcl tree and archive made by the caller.
class Install {
public:
    Install()
    {
        // The counter gives each install in this process its own directory, as Failures makes one
        // per case.
        static int serial = 0;
        dir_ = fs::temp_directory_path() /
               ("tcl_install_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin/trofs0.4.8");
        // The probe takes the install from the directory of this link and not from the target's:
        // with this install's trofs.tcl removed, start-up fails.
        fs::create_symlink(kProbe, dir_ / "bin/tclprobe");
        // A copy and not a link, because Failures overwrites this file and would write through a
        // link into the build tree.
        fs::copy_file(kBuild + "/bin/trofs0.4.8/trofs.tcl", dir_ / "bin/trofs0.4.8/trofs.tcl");
    }
    ~Install() { fs::remove_all(dir_); }
    void file(const std::string& rel, const std::string& text)
    {
        fs::create_directories((dir_ / rel).parent_path());
        std::ofstream(dir_ / rel) << text;
    }
    void pack(const std::string& tree_rel, const std::string& archive_rel)
    {
        std::string error;
        // ASSERT_TRUE leaves only pack when it fails; the calling test is marked failed but goes
        // on.
        ASSERT_TRUE(trofs_archive_write((dir_ / tree_rel).string(), (dir_ / archive_rel).string(), &error))
            << error;
    }
    std::string probe() const { return (dir_ / "bin/tclprobe").string(); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

bool built() { return fs::exists(kProbe) && fs::exists(kBuild + "/tcl.fs"); }

}  // namespace

TEST(TclStartupRun, MountsTheBuiltArchive)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const ProbeRun r = run(kProbe,
                           "list $env(KESTROW_TCL) $env(TCL_LIBRARY) [info library] "
                           "[file exists /qzttcl/ostrel/ostrel] [file exists /qzttcl/tcl8.6/init.tcl] "
                           "[info exists ::preenv(KESTROW)] [info exists ::preenv(TCL_LIBRARY)] "
                           "$::preenv(ONLY_BEFORE) [lindex $auto_path 0] [package require opt]",
                           {"ONLY_BEFORE=yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The two zeros come from ::preenv: KESTROW and TCL_LIBRARY were not in the environment at the
    // start and were added by the start-up, while ONLY_BEFORE was there and shows as yes.
    EXPECT_EQ(r.out, "/qzttcl /qzttcl/tcl8.6 /qzttcl/tcl8.6 1 1 0 0 yes /qzttcl 0.4.8\n");
    EXPECT_EQ(r.err, "");
}

TEST(TclStartupRun, ExportsAfterMount)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const std::string bin = kBuild + "/bin";
    const ProbeRun r = run(kProbe,
                           "join [list $env(KESTROW) $env(KESTROW_TCL_ARCHIVE) $env(TK_LIBRARY) "
                           "$env(OSTREL_LIBRARY) $env(ITCL_LIBRARY) $env(ITK_LIBRARY) "
                           "$env(TK_TABLE_LIBRARY) $env(TROFS_LIBRARY)] \\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Tk and ostrel point into the mounted archive, while the itcl, itk, Tktable and trofs
    // directories stay on disk under bin.
    EXPECT_EQ(r.out, bin + "\n" + bin + "/../tcl.fs\n/qzttcl/tk8.6\n/qzttcl/ostrel\n" + bin + "/itcl3.4\n" +
                         bin + "/itk3.4\n" + bin + "/Tktable2.10\n" + bin + "/trofs0.4.8\n");
}

TEST(TclStartupRun, IgnoreArchiveUsesTheTree)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const std::string bin = kBuild + "/bin";
    const ProbeRun r = run(kProbe,
                           "list $env(KESTROW_TCL) $env(TCL_LIBRARY) [info library] "
                           "[file exists /qzttcl] $env(TROFS_LIBRARY)",
                           {"QZT_IGNORE_TROFS_ARCHIVE=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // info library reports the resolved path, while the exported variables keep the /../ form;
    // both name the same directory.
    const std::string tree = fs::canonical(kBuild + "/tcl").string();
    EXPECT_EQ(r.out,
              bin + "/../tcl " + bin + "/../tcl/tcl8.6 " + tree + "/tcl8.6 0 " + bin + "/trofs0.4.8\n");
}

TEST(TclStartupRun, ReportOnRequest)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const std::string bin = kBuild + "/bin";
    // The synchronisation check then finds bin in the environment and /over in Tcl, the one issue
    // counted at the end of the report. No archive is mounted from /over, and the start-up still
    // ends with status 0.
    const ProbeRun r = run(kProbe, "", {"QZT_REPORT_TCL_INIT_STATE=1", "KESTROW_TCL_OVERRIDE=/over"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string expected = "**** App " + kProbe +
                                 " TCL Initialization Detail ****\n"
                                 "(Running " +
                                 fs::canonical(kProbe).string() +
                                 ")\n"
                                 "TCL has been initialized\n"
                                 "Trofs archive has not been mounted\n"
                                 "Environment variables:\n"
                                 "KESTROW /over\n"
                                 "KESTROW_TCL /over/../tcl\n"
                                 "KESTROW_TCL_ARCHIVE <no value>\n"
                                 "KESTROW_TCL_OVERRIDE /over\n"
                                 "Environment variable export commands from TCL initialization:\n"
                                 "KESTROW_TCL=/over/../tcl\n"
                                 "(KESTROW_TCL_ARCHIVE_CMD)\n"
                                 "TCL_LIBRARY=/over/../tcl/tcl8.6\n"
                                 "TK_LIBRARY=/over/../tcl/tk8.6\n"
                                 "ITCL_LIBRARY=/over/itcl3.4\n"
                                 "ITK_LIBRARY=/over/itk3.4\n"
                                 "TK_TABLE_LIBRARY=/over/Tktable2.10\n"
                                 "TROFS_LIBRARY=/over/trofs0.4.8\n"
                                 "OSTREL_LIBRARY=/over/../tcl/ostrel\n"
                                 "/over/../tcl/ostrel/.index\n"
                                 "Check for TCL subsystem environmental synchronization..\n"
                                 "KESTROW is out-of-sync, " +
                                 bin +
                                 " in environment, TCL has /over\n"
                                 ".. 1 issues found\n";
    EXPECT_EQ(r.err, expected);
}

TEST(TclStartupRun, BackslashTreeTurnsExports)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const ProbeRun r = run(kProbe, "list $env(KESTROW_TCL) $env(TCL_LIBRARY) $env(OSTREL_LIBRARY)",
                           {"KESTROW_TCL=D:\\inst/tcl"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The braces are Tcl's list quoting for words with backslashes. One backslash in KESTROW_TCL
    // turns the slashes in it and in the paths built from it.
    EXPECT_EQ(r.out, "{D:\\inst\\tcl} {D:\\inst\\tcl\\tcl8.6} {D:\\inst\\tcl\\ostrel}\n");
}

TEST(TclStartupRun, Failures)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    struct Case {
        const char* what;
        void (*make)(Install&);
        std::vector<std::string> vars;
        int status;
        // An empty text here or in err_starts matches any output, so such a case checks no more
        // than the other columns.
        const char* out_has;  // in standard output
        const char* err_starts;
    };
    const Case cases[] = {
        {"archive without ostrel/ostrel",
         [](Install& i) {
             i.file("tcl/tcl8.6/x.tcl", "");
             i.pack("tcl", "tcl.fs");
         },
         {},
         100,
         "",
         "mountTrofs script: archive "},
        {"corrupt archive",
         [](Install& i) {
             // The tree beside the archive does not help: an archive that exists but cannot be
             // mounted ends the start-up.
             i.file("tcl/ostrel/ostrel", "");
             i.file("tcl.fs", "QZTTROFS and then nothing sensible");
         },
         {},
         100,
         "",
         "mountTrofs script: could not mount "},
        {"trofs script missing",
         [](Install& i) {
             i.file("tcl/ostrel/ostrel", "");
             i.pack("tcl", "tcl.fs");
             // Tree and archive are both in place, so the failure comes from the absent script
             // alone.
             fs::remove(i.dir() / "bin/trofs0.4.8/trofs.tcl");
         },
         {},
         100,
         "",
         "Trofs initialization: couldn't read file "},
        {"trofs script fails",
         [](Install& i) {
             i.file("tcl/ostrel/ostrel", "");
             i.pack("tcl", "tcl.fs");
             i.file("bin/trofs0.4.8/trofs.tcl", "error {broken trofs}");
         },
         {},
         100,
         "",
         "Trofs initialization: broken trofs\n"},
        {"init.tcl fails",
         [](Install& i) { i.file("tcl/tcl8.6/init.tcl", "error {bad init}"); },
         {},
         100,
         "",
         "auto_path initialization: bad init\n"},
        {"archive named in the environment is missing",
         [](Install& i) { i.file("tcl/ostrel/ostrel", ""); },
         {"KESTROW_TCL_ARCHIVE=/no/such.fs", "KESTROW_TCL=."},
         0,
         "/no/such.fs not found\n",
         ""},
        {"unreadable archive: tree used directly",
         [](Install& i) { i.file("tcl/ostrel/ostrel", ""); },
         {},
         0,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install install;
        c.make(install);
        const ProbeRun r = run(install.probe(), "set tcl_library", c.vars);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        // Only the beginning is compared, because the rest can hold temporary paths and, after a
        // failure, the state report.
        EXPECT_EQ(r.err.substr(0, strlen(c.err_starts)), c.err_starts) << r.err;
        if (c.status == 100) {
            EXPECT_NE(r.err.find(" TCL Initialization Detail ****\n"), std::string::npos) << r.err;
        }
    }
}

TEST(TclStartupRun, GlimmoraBinRootTwoLevelsUp)
{
    if (!built())
        GTEST_SKIP() << "tclprobe or tcl.fs not built";
    const fs::path dir = fs::temp_directory_path() / ("tcl_glimmora_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Glimmora/bin");
    fs::create_directories(dir / "tcl/ostrel");
    fs::create_symlink(kProbe, dir / "Glimmora/bin/tclprobe");
    // The temporary directory may itself lie behind a link; with the path resolved here, the probe
    // is started by the same text that its output is compared with.
    const std::string root = fs::canonical(dir).string();
    // KESTROW is cut before /Glimmora/bin; tclInit takes the same root for auto_path.
    const ProbeRun r = run(root + "/Glimmora/bin/tclprobe", "list $env(KESTROW) [lrange $auto_path 0 1]");
    EXPECT_EQ(r.status, 0) << r.err;
    // The tree is "$KESTROW/../tcl", beside the install root.
    const std::string tree = (fs::path(root).parent_path() / "tcl").string();
    EXPECT_EQ(r.out, root + " {" + tree + " " + root + "}\n");
    fs::remove_all(dir);
}

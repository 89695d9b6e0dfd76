// The mount script and the tcl_findLibrary replacement in an archive interpreter: each
// branch of mountTrofs, with what it prints and what it leaves in auto_path.
#include "base/tcl_startup.h"
#include "base/trofs.h"
#include "base/trofs_archive.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the mount script in a Tcl interpreter for each way it can end. SetUp builds two small
// trees, packs each into an archive, replaces puts so that printed text collects in a Tcl list,
// and loads the library replacement and trofs. Each case then sets environment variables,
// evaluates the script and compares its result, the printed text and auto_path. TearDown restores
// the environment, drops the mounts and deletes the directory.
class MountScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tcl_FindExecutable(nullptr);
        dir_ = fs::temp_directory_path() / ("tcl_mount_script_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        // good holds ostrel/ostrel and bare lacks it, so their archives take the accepting and the
        // refusing branch.
        write(dir_ / "good/ostrel/ostrel", "");
        write(dir_ / "bare/tcl8.6/init.tcl", "");
        write(dir_ / "bin/trofs0.4.8/trofs.tcl", "set ::trofs_script_ran 1");
        std::string error;
        ASSERT_TRUE(trofs_archive_write((dir_ / "good").string(), (dir_ / "good.fs").string(), &error));
        ASSERT_TRUE(trofs_archive_write((dir_ / "bare").string(), (dir_ / "bare.fs").string(), &error));
        fs::create_symlink(dir_ / "good.fs", dir_ / "link.fs");
        interp_ = Tcl_CreateInterp();
        Tcl_SetVar(interp_, "dir", dir_.c_str(), 0);
        // Keep what the script prints instead of writing it out.
        Tcl_Eval(interp_, "rename puts ::tcl_puts; proc puts {text} {lappend ::printed $text}");
        // env is tied to the process environment, so the old values are kept in this interpreter
        // until TearDown puts them back.
        Tcl_Eval(interp_,
                 "foreach v {KESTROW KESTROW_TCL KESTROW_TCL_ARCHIVE TROFS_LIBRARY} {"
                 " if {[info exists env($v)]} {set saved($v) $env($v)}}");
        // Set before Trofs_Init, because TROFS_LIBRARY names the directory of trofs.tcl;
        // FindLibrarySourcesThePackageScript checks that the script there ran.
        eval("set env(KESTROW) $dir/bin; set env(TROFS_LIBRARY) $dir/bin/trofs0.4.8");
        Tcl_Eval(interp_, tcl_find_library_script());
        ASSERT_EQ(Trofs_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
    }
    void TearDown() override
    {
        // Has to run before Tcl_DeleteInterp, as the saved values live in the interpreter.
        Tcl_Eval(interp_,
                 "foreach v {KESTROW KESTROW_TCL KESTROW_TCL_ARCHIVE TROFS_LIBRARY} {"
                 " if {[info exists saved($v)]} {set env($v) $saved($v)} else {"
                 " unset -nocomplain env($v)}}");
        trofs_unmount_all();
        Tcl_DeleteInterp(interp_);
        fs::remove_all(dir_);
    }
    static void write(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Turns a Tcl error into text with an ERROR: prefix, so one expected string covers both
    // success and failure.
    std::string eval(const std::string& script)
    {
        const int rc = Tcl_Eval(interp_, script.c_str());
        const std::string result = Tcl_GetStringResult(interp_);
        return rc == TCL_OK ? result : "ERROR: " + result;
    }
    fs::path dir_;
    Tcl_Interp* interp_ = nullptr;
};

}  // namespace

TEST_F(MountScript, FindLibrarySourcesThePackageScript)
{
    EXPECT_EQ(eval("list $::trofs_script_ran $::trofs::library"), "1 " + (dir_ / "bin/trofs0.4.8").string());
}

TEST_F(MountScript, Branches)
{
    const std::string d = dir_.string();
    struct Case {
        const char* what;
        std::string setup;   // Tcl run before the script
        std::string result;  // the script's result, the new auto_path (or "ERROR: ...")
        std::string after;   // [list $printed $auto_path [info exists tcl_libPath]]
    };
    // Both variables are set or unset in every case because the environment carries over from one
    // to the next. A missing archive or a directory falls back to /t with a printed note, whereas
    // an existing file that cannot be mounted is an error.
    const Case cases[] = {
        {"mounts a file", "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/good.fs", "/qzttcl",
         "{} /qzttcl 1"},
        {"follows a link", "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/link.fs", "/qzttcl",
         "{} /qzttcl 1"},
        {"archive without ostrel/ostrel",
         "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/bare.fs",
         "ERROR: archive " + d + "/bare.fs holds no /qzttcl/ostrel/ostrel", "{} {} 0"},
        {"mount point taken",
         "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/good.fs;"
         " trofs::mount $dir/good.fs /qzttcl",
         "ERROR: Unexpected error: could not mount onto /qzttcl: file exists", "{} {} 1"},
        {"damaged archive",
         "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/bin/trofs0.4.8/trofs.tcl",
         "ERROR: could not mount " + d + "/bin/trofs0.4.8/trofs.tcl: not a trofs archive", "{} {} 0"},
        {"archive missing", "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/none.fs", "/t",
         "{{" + d + "/none.fs not found}} /t 1"},
        {"archive is a directory", "set env(KESTROW_TCL) /t; set env(KESTROW_TCL_ARCHIVE) $dir/good", "/t",
         "{{" + d + "/good not found}} /t 1"},
        {"no archive variable", "set env(KESTROW_TCL) /t; unset -nocomplain env(KESTROW_TCL_ARCHIVE)", "/t",
         "{{env(KESTROW_TCL_ARCHIVE) not found!}} /t 1"},
        {"nothing at all", "unset -nocomplain env(KESTROW_TCL) env(KESTROW_TCL_ARCHIVE)", "",
         "{{env(KESTROW_TCL_ARCHIVE) not found!}} {} 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A mount left by the previous case would make the next one fail with "file exists".
        trofs_unmount_all();
        // The x placed in auto_path has to disappear in every case, even in those that end in an
        // error.
        eval("set printed {}; unset -nocomplain tcl_libPath; set auto_path {x}");
        eval(c.setup);
        EXPECT_EQ(eval(tcl_mount_script()), c.result);
        EXPECT_EQ(eval("list $printed $auto_path [info exists tcl_libPath]"), c.after);
    }
}

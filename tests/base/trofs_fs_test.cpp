// The trofs package in a live interpreter: reading through Tcl's file commands, the
// refused changes, mount and unmount errors.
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

// Drives a mounted archive through Tcl scripts, so what is tested is what a script sees from open,
// glob, file and source. For each test the fixture writes a small tree, packs it, mounts it in a
// new interpreter and sets the Tcl variables mp and archive that the scripts use. eval turns
// result and error into one string, which lets a table of scripts and expected texts cover both.
// Rows of a table share the interpreter and the mounts, so their order can matter.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class TrofsFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tcl has to be initialised by this call before the first interpreter is created.
        Tcl_FindExecutable(nullptr);
        dir_ = fs::temp_directory_path() / ("trofs_fs_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        write_file(dir_ / "tree/a/x", "hello");
        write_file(dir_ / "tree/a/y.tcl", "set v 7");
        write_file(dir_ / "tree/a/.hidden", "h");
        write_file(dir_ / "tree/s.tcl", "expr {6 * 7}");
        fs::create_directories(dir_ / "tree/empty");
        archive_ = (dir_ / "t.fs").string();
        std::string error;
        ASSERT_TRUE(trofs_archive_write((dir_ / "tree").string(), archive_, &error)) << error;
        // The mount point need not exist on disk, and mounting onto an existing path is refused.
        // The process id keeps parallel runs apart.
        mount_ = "/qzttcl_test_" + std::to_string(getpid());
        interp_ = Tcl_CreateInterp();
        // The package's script is looked up through tcl_findLibrary; not needed here.
        Tcl_Eval(interp_, "proc tcl_findLibrary args {}");
        ASSERT_EQ(Trofs_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        Tcl_SetVar(interp_, "mp", mount_.c_str(), 0);
        Tcl_SetVar(interp_, "archive", archive_.c_str(), 0);
        ASSERT_EQ(eval("trofs::mount $archive $mp"), mount_);
    }
    // The mount path depends only on the process id, so the next test in this process uses it
    // again. A mount left behind would make its SetUp fail with "file exists".
    void TearDown() override
    {
        trofs_unmount_all();
        Tcl_DeleteInterp(interp_);
        fs::remove_all(dir_);
    }
    std::string eval(const std::string& script)
    {
        const int rc = Tcl_Eval(interp_, script.c_str());
        // Copied at once, because the next evaluation replaces the interpreter's result.
        std::string result = Tcl_GetStringResult(interp_);
        return rc == TCL_OK ? result : "ERROR: " + result;
    }
    fs::path dir_;
    std::string archive_, mount_;
    Tcl_Interp* interp_ = nullptr;
};

}  // namespace

TEST_F(TrofsFs, ReadsThroughFileCommands)
{
    struct Case {
        const char* script;
        std::string expected;
    };
    // Seeking past the end is allowed and then reads nothing with eof set, while seeking before
    // the start is an error. A plain * must skip .hidden, and .* must not add "." or "..". The
    // last row expects the mount point in a listing of the real root directory, although nothing
    // lies there on disk.
    const Case cases[] = {
        {"set f [open $mp/a/x]; set d [read $f]; close $f; set d", "hello"},
        {"set f [open $mp/a/x rb]; seek $f 2; set d [read $f]; close $f; set d", "llo"},
        {"set f [open $mp/a/x]; seek $f -1 end; set d [read $f]; close $f; set d", "o"},
        {"set f [open $mp/a/x]; seek $f 99; set d [list [read $f] [eof $f]]; close $f; set d", "{} 1"},
        {"set f [open $mp/a/x]; set r [catch {seek $f -9} m]; close $f; set r", "1"},
        {"set f [open $mp/a/x]; gets $f line; close $f; set line", "hello"},
        {"source $mp/s.tcl", "42"},
        {"list [file exists $mp] [file exists $mp/a/x] [file exists $mp/a/nope]", "1 1 0"},
        {"list [file isdirectory $mp/a] [file isfile $mp/a/x] [file isdirectory $mp/a/x]", "1 1 0"},
        {"list [file type $mp/a] [file type $mp/a/x] [file size $mp/a/x]", "directory file 5"},
        {"file readable $mp/a/x", "1"},
        {"file writable $mp/a/x", "0"},
        {"lsort [glob -tails -directory $mp/a *]", "x y.tcl"},
        {"lsort [glob -tails -directory $mp/a .*]", ".hidden"},
        {"lsort [glob -tails -directory $mp *]", "a empty s.tcl"},
        {"lsort [glob -tails -types d -directory $mp *]", "a empty"},
        {"lsort [glob -tails -types f -directory $mp *]", "s.tcl"},
        {"glob -nocomplain -directory $mp/empty *", ""},
        {"glob $mp/a/*.tcl", mount_ + "/a/y.tcl"},
        {"glob -nocomplain $mp/nowhere/*", ""},
        {"file stat $mp/a/x st; list $st(type) $st(size)", "file 5"},
        {"expr {$mp in [glob -nocomplain /qzttcl_test_*]}", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), c.expected);
    }
}

TEST_F(TrofsFs, ChangesAreRefused)
{
    struct Case {
        const char* script;
        std::string expected;
    };
    const std::string x = mount_ + "/a/x";
    // Opening for writing reports the read-only file system even when the file does not exist;
    // only a read of a missing file says so. The last row comes after the delete attempts to show
    // that x survived them.
    const Case cases[] = {
        {"open $mp/a/x w", "ERROR: couldn't open \"" + x + "\": read-only file system"},
        {"open $mp/a/x a", "ERROR: couldn't open \"" + x + "\": read-only file system"},
        {"open $mp/a/new w", "ERROR: couldn't open \"" + mount_ + "/a/new\": read-only file system"},
        {"open $mp/a/nope", "ERROR: couldn't open \"" + mount_ + "/a/nope\": no such file or directory"},
        {"open $mp/a", "ERROR: couldn't open \"" + mount_ + "/a\": illegal operation on a directory"},
        {"catch {file mkdir $mp/new}", "1"},
        {"catch {file delete $mp/a/x}", "1"},
        {"catch {file delete -force $mp/a}", "1"},
        {"file exists $mp/a/x", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), c.expected);
    }
}

TEST_F(TrofsFs, MountAndUnmountErrors)
{
    // The magic is right, but 16 bytes are too short for the 32-byte header.
    write_file(dir_ / "bad.fs", "QZTTROFS garbage");
    Tcl_SetVar(interp_, "bad", (dir_ / "bad.fs").c_str(), 0);
    Tcl_SetVar(interp_, "tmp", fs::temp_directory_path().c_str(), 0);
    // This name starts with the text of mount_ without lying inside it, so mount points have to be
    // matched by whole path components.
    const std::string other = mount_ + "_2";
    Tcl_SetVar(interp_, "other", other.c_str(), 0);
    struct Case {
        const char* script;
        std::string expected;
    };
    // The rows build on each other: $other must still be absent after the failed mounts, is then
    // mounted with a trailing slash that the result drops, and is unmounted while $mp stays. The
    // version in the last row has to follow the package's.
    const Case cases[] = {
        {"trofs::mount $archive $mp", "ERROR: could not mount onto " + mount_ + ": file exists"},
        {"trofs::mount $archive $tmp",
         "ERROR: could not mount onto " + fs::temp_directory_path().string() + ": file exists"},
        {"trofs::mount $bad $other",
         "ERROR: could not mount " + (dir_ / "bad.fs").string() + ": not a trofs archive"},
        {"trofs::mount $archive/none $other",
         "ERROR: could not mount " + archive_ + "/none: Not a directory"},
        {"file exists $other", "0"},
        {"trofs::mount $archive", "ERROR: wrong # args: should be \"trofs::mount archive mountpoint\""},
        {"trofs::unmount", "ERROR: wrong # args: should be \"trofs::unmount mountpoint\""},
        {"trofs::unmount $other", "ERROR: " + other + " is not a trofs mount point"},
        {"trofs::mount $archive $other/", other},
        {"file exists $other/a/x", "1"},
        {"trofs::unmount $other", ""},
        {"file exists $other/a/x", "0"},
        {"trofs::unmount $mp", ""},
        {"list [file exists $mp] [catch {open $mp/a/x}]", "0 1"},
        {"package present trofs", "0.4.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), c.expected);
    }
}

TEST_F(TrofsFs, OpenChannelOutlivesUnmount)
{
    // Nothing is read before the unmount, so the channel itself must keep the contents reachable
    // until it is closed.
    EXPECT_EQ(eval("set f [open $mp/a/x]; trofs::unmount $mp; set d [read $f]; close $f; set d"), "hello");
}

// The Linux platform layer: files, directory walks, environment, identity, time, faults.
#include "platform/clock.h"
#include "platform/cwd.h"
#include "platform/dir_walk.h"
#include "platform/env.h"
#include "platform/errno_text.h"
#include "platform/fault.h"
#include "platform/file_ops.h"
#include "platform/fs_type.h"
#include "platform/identity.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The scratch fixture with a maker of small files.
class Scratch : public PlatScratchTest {
protected:
    // Uses the system calls directly, so faults armed for the platform layer do not reach it. An
    // existing file is emptied first. A failed assertion in here ends only this helper, not the
    // test that called it.
    void touch(const std::string& name, const std::string& body = "")
    {
        int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
        close(fd);
    }
};

using PlatformFiles = Scratch;

TEST_F(PlatformFiles, StatDistinguishesKindsAndLinks)
{
    touch("f", "12345");
    ASSERT_EQ(plat_mkdir(path("d").c_str()), 0);
    ASSERT_EQ(symlink(path("d").c_str(), path("ld").c_str()), 0);

    // One record serves all the calls, so a flag left over from an earlier answer would show: for
    // the link, is_dir has to go from true back to false.
    PlatFileInfo i;
    ASSERT_EQ(plat_stat(path("f").c_str(), &i), 0);
    EXPECT_TRUE(i.is_regular);
    EXPECT_FALSE(i.is_dir);
    EXPECT_EQ(i.size, 5);
    EXPECT_GT(i.mtime, 0);

    ASSERT_EQ(plat_stat(path("ld").c_str(), &i), 0);
    EXPECT_TRUE(i.is_dir) << "stat follows the link";
    ASSERT_EQ(plat_lstat(path("ld").c_str(), &i), 0);
    EXPECT_FALSE(i.is_dir) << "lstat does not";
    EXPECT_TRUE(i.is_link);

    errno = 0;
    EXPECT_EQ(plat_stat(path("missing").c_str(), &i), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatformFiles, AccessModes)
{
    touch("r");
    ASSERT_EQ(chmod(path("r").c_str(), 0400), 0);
    struct Case {
        const char* name;
        // 0 asks only whether the path exists, 4 for reading, 2 for writing and 6 for both. The
        // file's mode 0400 grants its owner reading alone.
        int mode;
        int rc;
    };
    const bool root = geteuid() == 0;  // root may write anything
    for (const Case& c : std::vector<Case>{{"r", 0, 0},
                                           {"r", 4, 0},
                                           {"r", 2, root ? 0 : -1},
                                           {"r", 6, root ? 0 : -1},
                                           {"missing", 0, -1},
                                           {"missing", 4, -1}}) {
        EXPECT_EQ(plat_access(path(c.name).c_str(), c.mode), c.rc) << c.name << " mode " << c.mode;
    }
    EXPECT_EQ(plat_access(dir_.c_str(), 6), 0) << "directories pass the test too";
}

TEST_F(PlatformFiles, CreateRemoveRename)
{
    int fd = plat_create_exclusive(path("x").c_str(), 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_close(fd), 0);
    errno = 0;
    EXPECT_EQ(plat_create_exclusive(path("x").c_str(), 0600), -1);
    EXPECT_EQ(errno, EEXIST);

    EXPECT_EQ(plat_rename(path("x").c_str(), path("y").c_str()), 0);
    EXPECT_EQ(plat_chmod(path("y").c_str(), 0640), 0);
    PlatFileInfo i;
    ASSERT_EQ(plat_stat(path("y").c_str(), &i), 0);
    // Exactly 0640, with no allowance for the umask, which applies when a file is created and not
    // when its mode is changed.
    EXPECT_EQ(i.mode, 0640u);
    EXPECT_EQ(plat_unlink(path("y").c_str()), 0);
    EXPECT_EQ(plat_unlink(path("y").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(plat_mkdir(path("d").c_str()), 0);
    EXPECT_EQ(plat_mkdir(path("d").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(plat_mkdir(path("no/such").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat_unlink(path("d").c_str()), -1) << "unlink never removes a directory";
    EXPECT_EQ(plat_rmdir(path("d").c_str()), 0);
}

TEST_F(PlatformFiles, DurableReplacePutsTheNewFileInPlaceOrLeavesTheOldOne)
{
    touch("log", "old");
    touch("log.tmp", "new");
    // By path, and through a descriptor the caller still holds.
    ASSERT_EQ(plat_replace_durably(path("log.tmp").c_str(), path("log").c_str()), 0);
    PlatFileInfo i;
    ASSERT_EQ(plat_stat(path("log").c_str(), &i), 0);
    // Sizes stand in for the contents from here on: 3 bytes now, 5 once "newer" is in place, and 1
    // if the "x" of the failed attempt had got through.
    EXPECT_EQ(i.size, 3);
    EXPECT_EQ(plat_stat(path("log.tmp").c_str(), &i), -1);
    touch("log.tmp", "newer");
    int fd = open(path("log.tmp").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_replace_durably(path("log.tmp").c_str(), path("log").c_str(), fd), 0);
    close(fd);
    ASSERT_EQ(plat_stat(path("log").c_str(), &i), 0);
    EXPECT_EQ(i.size, 5);
    // A failed rename leaves both files as they were.
    touch("log.tmp", "x");
    plat_fault_set(PlatOp::rename, EIO);
    errno = 0;
    EXPECT_EQ(plat_replace_durably(path("log.tmp").c_str(), path("log").c_str()), -1);
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(plat_stat(path("log").c_str(), &i), 0);
    // Still the 5 bytes of "newer", and the temporary remains for the caller to retry or remove.
    EXPECT_EQ(i.size, 5);
    EXPECT_EQ(plat_stat(path("log.tmp").c_str(), &i), 0);
    // A missing temporary is an error, and a bare name's folder is the current one.
    EXPECT_EQ(plat_replace_durably(path("none").c_str(), path("log").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat_sync_parent_dir("bare-name"), 0);
    EXPECT_EQ(plat_sync_parent_dir("/"), 0);
}

TEST_F(PlatformFiles, DurablePlacementOfANewFileNeverReplacesOne)
{
    touch("new.tmp", "first");
    ASSERT_EQ(plat_place_new_durably(path("new.tmp").c_str(), path("new").c_str()), 0);
    PlatFileInfo i;
    ASSERT_EQ(plat_stat(path("new").c_str(), &i), 0);
    EXPECT_EQ(i.size, 5);
    EXPECT_EQ(plat_stat(path("new.tmp").c_str(), &i), -1);
    // Another writer was first: its file stays, the temporary is left to the caller.
    touch("new.tmp", "second!");
    EXPECT_EQ(plat_place_new_durably(path("new.tmp").c_str(), path("new").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(plat_stat(path("new").c_str(), &i), 0);
    // "first" has 5 bytes and "second!" has 7, so the size tells whose file survived.
    EXPECT_EQ(i.size, 5);
    EXPECT_EQ(plat_stat(path("new.tmp").c_str(), &i), 0);
    // The placement is governed by the same table entry as a rename, and after the failure no file
    // stands under the new name.
    plat_fault_set(PlatOp::rename, EIO);
    EXPECT_EQ(plat_place_new_durably(path("new.tmp").c_str(), path("other").c_str()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(plat_stat(path("other").c_str(), &i), -1);
}

TEST_F(PlatformFiles, InjectedFaultsFailTheCallWithoutTouchingTheSystem)
{
    touch("busy");
    // The count of 2 covers exactly the two rounds of the loop.
    plat_fault_set(PlatOp::unlink, EBUSY, 2);
    for (int i = 0; i < 2; ++i) {
        errno = 0;
        EXPECT_EQ(plat_unlink(path("busy").c_str()), -1);
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(plat_access(path("busy").c_str(), 0), 0) << "the file is still there";
    EXPECT_EQ(plat_unlink(path("busy").c_str()), 0) << "the third call runs for real";

    // A count of -1 never runs out: every mkdir fails until the table is reset.
    plat_fault_set(PlatOp::mkdir, EACCES, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plat_mkdir(path("d").c_str()), -1);
    plat_fault_reset();
    EXPECT_EQ(plat_mkdir(path("d").c_str()), 0);

    int fd = plat_create_exclusive(path("c").c_str(), 0600);
    ASSERT_GE(fd, 0);
    plat_fault_set(PlatOp::close, EIO);
    EXPECT_EQ(plat_close(fd), -1);
    EXPECT_EQ(errno, EIO);
    // Asked directly, and before anything else is opened, since the next open could be given the
    // same number.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed all the same";
}

TEST_F(PlatformFiles, UmaskIsReadWithoutChange)
{
    // The system can report the umask only by setting a new one, so a reader has to put the old
    // value back. The second reading would differ if the first had not done so.
    mode_t old = umask(027);
    EXPECT_EQ(plat_umask_get(), 027u);
    EXPECT_EQ(plat_umask_get(), 027u);
    umask(old);
}

using PlatformDirWalk = Scratch;

TEST_F(PlatformDirWalk, ListsEveryEntryAndNeverTakesALinkForADirectory)
{
    touch("f");
    ASSERT_EQ(plat_mkdir(path("sub").c_str()), 0);
    ASSERT_EQ(symlink(path("sub").c_str(), path("link").c_str()), 0);
    // A link to nothing must still be listed, as an entry that is no directory.
    ASSERT_EQ(symlink("/nonexistent", path("dangling").c_str()), 0);

    PlatDir d;
    ASSERT_EQ(d.open(dir_.c_str()), 0);
    std::set<std::string> dirs, others;
    PlatDirEntry e;
    while (d.next(&e))
        (e.is_dir ? dirs : others).insert(e.name);
    // The loop ends both at the last entry and on a failure, and errno tells them apart. It is
    // checked before the close, which could change it.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(d.close(), 0);
    EXPECT_EQ(dirs, (std::set<std::string>{".", "..", "sub"}));
    EXPECT_EQ(others, (std::set<std::string>{"f", "link", "dangling"}));
}

// Opening and closing return the error number itself, not -1. A failed open leaves the object
// closed and fit for another try.
TEST_F(PlatformDirWalk, OpenFailuresGiveTheErrno)
{
    touch("f");
    PlatDir d;
    EXPECT_EQ(d.open(path("missing").c_str()), ENOENT);
    EXPECT_EQ(d.open(path("f").c_str()), ENOTDIR);
    EXPECT_FALSE(d.is_open());
    plat_fault_set(PlatOp::opendir, EACCES);
    EXPECT_EQ(d.open(dir_.c_str()), EACCES);
    ASSERT_EQ(d.open(dir_.c_str()), 0);
    // The close reports its error, yet the directory counts as closed afterwards, just as with a
    // descriptor.
    plat_fault_set(PlatOp::closedir, EIO);
    EXPECT_EQ(d.close(), EIO);
    EXPECT_FALSE(d.is_open());
}

TEST(PlatformEnv, SetGetPutUnset)
{
    EXPECT_EQ(plat_env_set("PLAT_TEST_VAR", "one"), 0);
    EXPECT_STREQ(plat_env_get("PLAT_TEST_VAR"), "one");
    // Static because the environment may go on pointing at a string given to putenv, which must
    // then outlive the function.
    static char put[] = "PLAT_TEST_VAR=two";
    EXPECT_EQ(plat_env_put(put), 0);
    EXPECT_STREQ(plat_env_get("PLAT_TEST_VAR"), "two");
    // A name without an equals sign removes the variable.
    static char remove[] = "PLAT_TEST_VAR";
    EXPECT_EQ(plat_env_put(remove), 0);
    EXPECT_EQ(plat_env_get("PLAT_TEST_VAR"), nullptr);
    // Set to nothing differs from not set: the first reads as an empty string, the second as null.
    EXPECT_EQ(plat_env_set("PLAT_TEST_VAR", ""), 0);
    EXPECT_STREQ(plat_env_get("PLAT_TEST_VAR"), "");
    EXPECT_EQ(plat_env_unset("PLAT_TEST_VAR"), 0);
    EXPECT_EQ(plat_env_get("PLAT_TEST_VAR"), nullptr);
    EXPECT_EQ(plat_env_get(nullptr), nullptr);
}

TEST(PlatformEnv, TempDirFromTmpdir)
{
    const char* saved = getenv("TMPDIR");
    // A copy, since changing the variable may invalidate the pointer from getenv. After the loop
    // that pointer is only tested for null, to choose between restoring and unsetting.
    std::string keep = saved ? saved : "";
    struct Case {
        const char* value;
        const char* want;
    };
    // Unset and empty both fall back to /tmp. Trailing slashes are removed, all of them, but a
    // lone slash is the root and has to stay.
    for (const Case& c : std::vector<Case>{{nullptr, "/tmp"},
                                           {"", "/tmp"},
                                           {"/var/tmp", "/var/tmp"},
                                           {"/var/tmp//", "/var/tmp"},
                                           {"/", "/"}}) {
        if (c.value)
            setenv("TMPDIR", c.value, 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(plat_temp_dir(), c.want) << (c.value ? c.value : "(unset)");
    }
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(PlatformIdentity, PidUserHostExe)
{
    plat_fault_reset();
    EXPECT_EQ(plat_pid(), static_cast<int>(getpid()));
    std::string s;
    EXPECT_TRUE(plat_host_name(&s));
    EXPECT_FALSE(s.empty());
    EXPECT_TRUE(plat_user_name(&s));
    EXPECT_FALSE(s.empty());
    ASSERT_TRUE(plat_exe_path(&s));
    EXPECT_EQ(s.front(), '/');
    // Ties the test to the name of its binary: it fails if the program is built under another one.
    EXPECT_EQ(s.substr(s.find_last_of('/') + 1), "test_platform");

    // Each of the three queries reports an injected failure by returning false.
    plat_fault_set(PlatOp::host_name, EPERM);
    EXPECT_FALSE(plat_host_name(&s));
    plat_fault_set(PlatOp::user_name, ENOENT);
    EXPECT_FALSE(plat_user_name(&s));
    plat_fault_set(PlatOp::exe_path, ENOENT);
    EXPECT_FALSE(plat_exe_path(&s));
    plat_fault_reset();
}

std::vector<unsigned> g_slept;
// Notes the requested time and returns at once, so the 2125 ms asked for below cost the test
// nothing.
void record_sleep(unsigned ms) { g_slept.push_back(ms); }

TEST(PlatformClock, SleepGoesThroughTheInstalledFunction)
{
    g_slept.clear();
    // Installing returns the function that was there before; null stands for the real sleep, and
    // passing null later brings that back.
    EXPECT_EQ(plat_set_sleep_fn(record_sleep), nullptr);
    plat_sleep_ms(125);
    plat_sleep_ms(2000);
    EXPECT_EQ(plat_set_sleep_fn(nullptr), record_sleep);
    EXPECT_EQ(g_slept, (std::vector<unsigned>{125, 2000}));

    int64_t t0 = plat_monotonic_ms();
    plat_sleep_ms(2);  // the real one
    EXPECT_GE(plat_monotonic_ms() - t0, 2);
}

TEST(PlatformClock, WallClock)
{
    int64_t s = 0;
    int ms = -1;
    plat_time_now(&s, &ms);
    EXPECT_GT(s, 1600000000);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 999);
    // The two clocks are read one after the other, so a second may turn between them; a difference
    // of up to 2 is allowed.
    EXPECT_NEAR(static_cast<double>(s), static_cast<double>(time(nullptr)), 2.0);
}

TEST(PlatformErrnoText, KnownAndUnknown)
{
    EXPECT_EQ(plat_errno_text(ENOENT), "No such file or directory");
    // The wording for an unknown error is left open as long as the number appears in it.
    EXPECT_NE(plat_errno_text(99999).find("99999"), std::string::npos);
}

TEST(PlatformFsType, MountinfoPicksTheDeepestMount)
{
    // Lines in the layout of /proc/self/mountinfo. The optional fields before the lone dash vary
    // from none to two here, so the type can be found only by looking for the dash. A space in a
    // mount point is written as octal 040, and the last line must be passed over.
    const char* table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "30 22 0:40 / /home/net rw,relatime shared:9 master:3 - nfs4 srv:/home rw\n"
        "31 22 0:41 / /home/netx rw - nfs srv:/x rw\n"
        "32 22 0:42 / /mnt/with\\040space rw - vfat /dev/sdb1 rw\n"
        "33 22 0:43 / /tmp rw - ext4 /dev/sda2 rw\n"
        "34 22 0:44 / /tmp rw - tmpfs tmpfs rw\n"
        "garbage line\n";
    struct Case {
        const char* path;
        const char* type;
    };
    // A mount point covers a path only at a whole component: /home/networks begins with /home/net
    // but falls back to the root's ext4. Of two mounts on /tmp the later one counts, giving tmpfs.
    // The type nfs4 is reported as nfs.
    for (const Case& c : std::vector<Case>{{"/", "ext4"},
                                           {"/usr/bin/ls", "ext4"},
                                           {"/proc/self", "proc"},
                                           {"/home/net/u/file", "nfs"},
                                           {"/home/net", "nfs"},
                                           {"/home/netx/a", "nfs"},
                                           {"/home/networks", "ext4"},
                                           {"/mnt/with space/f", "vfat"},
                                           {"/tmp/x", "tmpfs"}}) {
        EXPECT_EQ(plat_mountinfo_fs_type(table, c.path), c.type) << c.path;
    }
    EXPECT_EQ(plat_mountinfo_fs_type("", "/x"), "");
}

TEST(PlatformFsType, LiveTable)
{
    plat_fault_reset();
    std::string t;
    // A path under /proc is used because its type is known on a Linux system, unlike that of an
    // ordinary directory.
    ASSERT_TRUE(plat_fs_type("/proc/self", &t));
    EXPECT_EQ(t, "proc");
    ASSERT_TRUE(plat_fs_type("/tmp/surely/not/there", &t)) << "judged by the nearest parent";
    EXPECT_FALSE(t.empty());
    plat_fault_set(PlatOp::mountinfo, EACCES);
    EXPECT_FALSE(plat_fs_type("/", &t));
    EXPECT_EQ(errno, EACCES);
}

}  // namespace

namespace {

TEST(PlatformCwd, ChangeAndReadBackWithSkippedFaults)
{
    plat_fault_reset();
    // The working directory belongs to the whole process, so the test has to come back here for
    // the sake of whatever runs next.
    std::string start;
    ASSERT_TRUE(plat_getcwd(&start));
    ASSERT_EQ(plat_chdir("/"), 0);
    std::string now;
    ASSERT_TRUE(plat_getcwd(&now));
    EXPECT_EQ(now, "/");
    EXPECT_EQ(plat_chdir("/no/such/dir"), -1);
    EXPECT_EQ(errno, ENOENT);

    plat_fault_set(PlatOp::chdir, EACCES, 1, 1);  // the second call fails, the rest run
    EXPECT_EQ(plat_chdir("/"), 0);
    // The injected failure leaves the process in the root directory; the same call repeated is
    // what brings it back.
    EXPECT_EQ(plat_chdir(start.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(plat_chdir(start.c_str()), 0);
    plat_fault_set(PlatOp::getcwd, EIO);
    EXPECT_FALSE(plat_getcwd(&now));
    plat_fault_reset();
}

}  // namespace

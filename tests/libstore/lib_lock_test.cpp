// Lock files: exclusive creation between real processes, holder line, stale markers.
#include "libstore/lib_lock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/sys_identity.h"
#include "libstore_test_support.h"

namespace {

using namespace ini_test;

using LibLock = StoreScratch;

// Checks how lock files are taken, reported and removed, within one process and between forked
// ones. libdirCreateLock gives 1 when it takes the lock, 0 when it does not get it because a file
// is already there, and 2 on failure. A taken lock contains a line with user, host and process id,
// which a later caller can report as the holder. The file stays until it is removed, so a test
// that reuses a name has to call libdirRemoveLock or overwrite the file.
TEST_F(LibLock, TakeWriteHolderAndRemove)
{
    const std::string lock = path("lib_lock");
    // This umask would cut a new file down to 0600. Expecting 0666 proves that the lock's mode
    // does not depend on the caller's umask, which is process-wide and therefore restored at once.
    const mode_t old = umask(077);
    EXPECT_EQ(libdirCreateLock(lock.c_str(), "lib", 1, 0, 0), 1);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    const std::string holder =
        std::string(user_name()) + "@" + host_name() + ", pid = " + std::to_string(getpid()) + "\n";
    EXPECT_EQ(read_file(lock), holder);

    // Held: 0, and with the report flag the holder line without its newline.
    EXPECT_EQ(libdirCreateLock(lock.c_str(), "lib", 1, 0, 1), 0);
    EXPECT_TRUE(captured().numbers.empty());
    EXPECT_EQ(libdirCreateLock(lock.c_str(), "lib", 1, 1, 1), 0);
    ASSERT_EQ(captured().numbers, std::vector<int>{6});
    EXPECT_NE(captured().errors.find("\"" + holder.substr(0, holder.size() - 1) + "\""), std::string::npos);

    libdirRemoveLock(lock.c_str());
    EXPECT_FALSE(exists(lock));
    libdirRemoveLock(lock.c_str());  // already gone: silent
    libdirRemoveLock(nullptr);
    // The list still has just the 6 from the refused attempt, so neither the missing file nor the
    // null path added a message.
    EXPECT_EQ(captured().numbers, std::vector<int>{6});
}

TEST_F(LibLock, StaleMarkersAndUnknownHolders)
{
    const std::string lock = path("x_lock");
    for (const char* marker : {"lock", "lock\n"}) {
        write_file(lock, marker);
        captured() = Captured{};
        // A file holding just the marker is removed, yet the result is 0 and not 1: the caller
        // does not have the lock and must call again to take it. Nothing is reported although the
        // report flag is set.
        EXPECT_EQ(libdirCreateLock(lock.c_str(), nullptr, 1, 1, 1), 0) << marker;
        EXPECT_FALSE(exists(lock)) << marker;
        EXPECT_TRUE(captured().numbers.empty()) << marker;
    }
    // Nearly a marker: a holder all the same.
    write_file(lock, "locked\n");
    captured() = Captured{};
    EXPECT_EQ(libdirCreateLock(lock.c_str(), nullptr, 1, 1, 1), 0);
    EXPECT_TRUE(exists(lock));
    EXPECT_NE(captured().errors.find("\"locked\""), std::string::npos);

    write_file(lock, "");
    captured() = Captured{};
    EXPECT_EQ(libdirCreateLock(lock.c_str(), nullptr, 1, 1, 1), 0);
    EXPECT_EQ(captured().numbers, std::vector<int>{6});
    // An empty lock file still counts as held; with no line to quote, the message says "unknown".
    EXPECT_NE(captured().errors.find("\"unknown\""), std::string::npos);
}

TEST_F(LibLock, FailuresAreReportedAndLeaveNothing)
{
    // No such directory: message 7, result 2.
    EXPECT_EQ(libdirCreateLock(path("no/dir_lock").c_str(), nullptr, 1, 0, 1), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    EXPECT_NE(captured().errors.find("Failed to open lock file"), std::string::npos);

    // A failed close after the holder line removes the new lock file again.
    captured() = Captured{};
    // The fault makes the close fail with EIO. The caller is told 2 and will not remove anything,
    // so a file left behind would block later callers.
    plat_fault_set(PlatOp::close, EIO);
    EXPECT_EQ(libdirCreateLock(path("c_lock").c_str(), nullptr, 1, 0, 1), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{10});
    EXPECT_FALSE(exists(path("c_lock")));

    // Removal that fails for another reason than absence: message 31.
    captured() = Captured{};
    write_file(path("r_lock"), "x");
    plat_fault_set(PlatOp::unlink, EACCES);
    libdirRemoveLock(path("r_lock").c_str());
    EXPECT_EQ(captured().numbers, std::vector<int>{31});
    EXPECT_TRUE(exists(path("r_lock")));
}

// The probe is a plain function without a context argument, so the type it answers is passed
// through this global, which a test sets before each change of case.
int g_probe_type = LIB_TYPE_DIRECTORY;
int probe(const char*) { return g_probe_type; }

TEST_F(LibLock, LibraryTypes)
{
    // Only type_of_path is filled in. The other members stay zero, which gives the flat case below
    // its missing access layer.
    LibLockAccess access{};
    access.type_of_path = probe;
    libstore_set_lock_access(&access);
    g_probe_type = LIB_TYPE_ARCHIVE;
    EXPECT_EQ(libdirCreateLock(path("a_lock").c_str(), nullptr, 1, 0, 0), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{7056});
    // The plain-file flag skips the probe.
    EXPECT_EQ(libdirCreateLock(path("a_lock").c_str(), nullptr, 1, 0, 1), 1);
    // A flat library without its access layer cannot be locked.
    g_probe_type = LIB_TYPE_FLAT;
    EXPECT_EQ(libdirCreateLock(path("f_lock").c_str(), nullptr, 1, 0, 0), 2);
    EXPECT_FALSE(exists(path("f_lock")));
}

TEST_F(LibLock, TwoProcessesRaceForOneLock)
{
    // Several rounds: each time exactly one of two processes takes the lock.
    const std::string lock = path("race_lock");
    for (int round = 0; round < 5; ++round) {
        int pipes[2][2];
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pipe(pipes[i]), 0);
            pids[i] = fork();
            ASSERT_GE(pids[i], 0);
            // The child leaves through _exit, so it does not run the test framework's remaining
            // code or flush inherited output a second time. The exit status carries the lock
            // result, and 9 stands for a failed pipe read.
            if (pids[i] == 0) {
                char go;
                close(pipes[i][1]);
                if (read(pipes[i][0], &go, 1) != 1)
                    _exit(9);
                _exit(libdirCreateLock(lock.c_str(), nullptr, 1, 0, 1));
            }
            close(pipes[i][0]);
        }
        // The pipes act as a starting gate: both children exist and wait in read before the first
        // byte is sent, which brings their attempts close together.
        for (auto& p : pipes) {
            ASSERT_EQ(write(p[1], "g", 1), 1);
            close(p[1]);
        }
        int results[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
            ASSERT_TRUE(WIFEXITED(status));
            results[i] = WEXITSTATUS(status);
        }
        // One winner and one loser give 1 + 0 = 1. Two winners would give 2, no winner 0, and a
        // failure at least 2.
        EXPECT_EQ(results[0] + results[1], 1) << "round " << round;
        EXPECT_TRUE(results[0] == 0 || results[0] == 1);
        const std::string line = read_file(lock);
        const pid_t winner = results[0] == 1 ? pids[0] : pids[1];
        EXPECT_NE(line.find(", pid = " + std::to_string(winner) + "\n"), std::string::npos);
        // The winner has already exited, but its file remains, so the next round would find the
        // lock taken without this.
        libdirRemoveLock(lock.c_str());
    }
}

TEST_F(LibLock, HeldByAnotherProcessTheLoserReturnsAtOnce)
{
    // A live holder in another process: the loser gets 0 without waiting and, with the
    // report flag, message 6 at Warning level naming the holder's line.
    const std::string lock = path("held_lock");
    // The ready pipe carries the child's result to the parent; the release pipe tells the child
    // when it may exit.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(release[1]);
        const char result = static_cast<char>('0' + libdirCreateLock(lock.c_str(), nullptr, 1, 0, 0));
        if (write(ready[1], &result, 1) != 1)
            _exit(9);
        char go;
        if (read(release[0], &go, 1) != 1)
            _exit(9);
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early ends the read below
    // with 0 bytes instead of leaving it blocked.
    close(ready[1]);
    close(release[0]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, '1');
    captured() = Captured{};
    // The child is released only after this call, so an attempt that waited for the holder would
    // hang here.
    EXPECT_EQ(libdirCreateLock(lock.c_str(), nullptr, 1, 1, 0), 0);
    const std::string line =
        std::string(user_name()) + "@" + host_name() + ", pid = " + std::to_string(holder);
    EXPECT_EQ(captured().numbers, std::vector<int>{6});
    EXPECT_EQ(captured().errors, "** Warning: (pellow-6) -- Waiting for lock by \"" + line +
                                     "\". Lockfile is \"" + lock + "\".\n");
    ASSERT_EQ(write(release[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    close(ready[0]);
    close(release[1]);
    // The child exits without removing its lock. The parent can remove it even though the file
    // names another process.
    libdirRemoveLock(lock.c_str());
    EXPECT_FALSE(exists(lock));
}

}  // namespace

// Descriptor I/O, temporaries, anonymous memory, signals and system facts of the platform
// layer, and the fault table that makes each of them fail (or move fewer bytes) on demand.
#include "platform/anon_map.h"
#include "platform/clock.h"
#include "platform/dir_walk.h"
#include "platform/fault.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "platform/signals.h"
#include "platform/sys_info.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the platform layer's descriptor calls, temporaries, locks, mappings, signals and
// system facts against the real system, then repeats many calls with failures injected. A test
// arms an entry of the fault table for one PlatOp, calls the matching function, and checks its
// result, errno and count of bytes moved. The table is shared state that outlives a call, so tests
// that leave something armed reset it before the next step. File contents are checked through
// slurp, which reads by standard streams and so does not pass through the layer under test. The
// signal tests also share process-wide handlers and counters, which they put back or clear
// themselves.
class FdIo : public PlatScratchTest {
protected:
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Builds text in which neighbouring bytes differ and the order repeats only after 26, since 7 and
// 26 share no factor: a, h, o, v, c and so on. A byte lost, doubled or moved by a few places
// therefore breaks a comparison. A shorter pattern is the beginning of a longer one.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// How the table interferes with every system read or write of a loop.
struct Interference {
    const char* name;
    int eintr;     // calls that fail with EINTR first (0: none)
    size_t limit;  // the most bytes one call moves (0: no limit)
};

const Interference kInterference[] = {
    {"untouched", 0, 0},
    {"three interruptions", 3, 0},
    {"seven bytes a call", 0, 7},
    {"one byte a call", 0, 1},
};

// Interruptions win if a row sets both fields. A row with neither arms nothing and clears nothing
// either, so what was armed before stays in force until the caller resets the table.
void arm(PlatOp op, const Interference& how)
{
    if (how.eintr)
        plat_fault_set(op, EINTR, how.eintr);
    else if (how.limit)
        plat_fault_set_short(op, how.limit);
}

// Each row writes 1000 bytes in two parts and reads them back in two parts, once by file position
// and once by explicit offset. At seven bytes a call the first 600 bytes need 86 transfers, 85
// full ones and a last one of 5, yet the caller must see one complete write.
TEST_F(FdIo, LoopsMoveEveryByteThroughInterruptionsAndShortTransfers)
{
    const std::string body = pattern(1000);
    for (const Interference& how : kInterference) {
        SCOPED_TRACE(how.name);
        // The two numbers give every row its own file, such as f_3_0 or f_0_7, so no row can pass
        // on bytes left by an earlier one.
        const std::string name =
            std::string("f_") + std::to_string(how.eintr) + "_" + std::to_string(how.limit);

        int fd = plat_open(path(name).c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        arm(PlatOp::write, how);
        size_t done = 0;
        ASSERT_EQ(plat_write_all(fd, body.data(), 600, &done), 0);
        EXPECT_EQ(done, 600u);
        // This part goes to offset 600 by number. It lands right behind the first part, but the
        // position does not come into it.
        ASSERT_EQ(plat_pwrite_all(fd, body.data() + 600, 400, 600), 0);
        plat_fault_reset();
        EXPECT_EQ(slurp(name), body);

        std::string back(1000, '\0');
        // The positioned write left the file position at 600, where plat_write_all ended, so it
        // has to go back to the start before reading.
        ASSERT_EQ(plat_seek64(fd, 0, 0), 0);
        arm(PlatOp::read, how);
        EXPECT_EQ(plat_read_full(fd, back.data(), 500), 500);
        // Only 500 bytes lie beyond offset 500, so the request for 600 ends early. That is a short
        // count without an error, and done agrees with the returned value.
        EXPECT_EQ(plat_pread_full(fd, back.data() + 500, 600, 500, &done), 500) << "ends at the end";
        EXPECT_EQ(done, 500u);
        EXPECT_EQ(back, body);
        plat_fault_reset();
        // Moving by zero from the current position only reports it: 500, from plat_read_full
        // alone.
        EXPECT_EQ(plat_seek64(fd, 0, 1), 500) << "pread and pwrite leave the position alone";
        ASSERT_EQ(plat_close(fd), 0);
    }
}

// Follows one file through single transfers. The cut write stores abcd at 0, the positioned one
// wxyz at 10, and the next plain write ef at 4. The file is then 14 bytes long, with a hole of
// zeros from 6 to 9.
TEST_F(FdIo, SomeCallsMakeOneTransferAndRetryOnlyInterruptions)
{
    int fd = plat_open(path("s").c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE, 0644);
    ASSERT_GE(fd, 0);
    plat_fault_set_short(PlatOp::write, 4);
    EXPECT_EQ(plat_write_some(fd, "abcdefgh", 8), 4);
    EXPECT_EQ(plat_pwrite_some(fd, "wxyz", 4, 10), 4);
    plat_fault_set(PlatOp::write, EINTR, 2);
    // Both interruptions are used up inside this one call, which then continues at position 4,
    // where the cut write stopped.
    EXPECT_EQ(plat_write_some(fd, "ef", 2), 2);
    plat_fault_set_short(PlatOp::read, 3);
    char buf[16] = {};
    EXPECT_EQ(plat_pread_some(fd, buf, 8, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    plat_fault_set(PlatOp::read, EINTR, 1);
    // Arming the interruption also replaces the limit of three bytes set above, otherwise this
    // read could not return all 4 bytes from offset 10 to the end.
    EXPECT_EQ(plat_pread_some(fd, buf, 16, 10), 4);
    EXPECT_EQ(plat_read_some(fd, buf, 16), 8) << "from position 6: four zero bytes and wxyz";
    EXPECT_EQ(plat_read_some(fd, buf, 16), 0) << "the end";
    EXPECT_EQ(plat_close(fd), 0);
}

// A reader blocked on a pipe, woken by real signals whose handler does not restart calls:
// the read must go on after each interruption and return the whole count.
std::atomic<int> g_hits{0};
// Runs as a signal handler, where only a few operations are allowed, so it does no more than one
// atomic increment.
void countHit(int) { g_hits.fetch_add(1); }

// Gives the one-letter scheduler state of a thread of this process, read from its stat line under
// /proc, or a question mark if the line is missing or too short. 'S' is a sleep that a signal can
// interrupt.
char threadState(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself contain one, so the search is from
    // the end. In "12 (a) b) S 1" the last parenthesis is the one after b, and the state is two
    // characters further on.
    const size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// The reader gets two of its four bytes, is interrupted three times, and gets the rest only
// afterwards. A read that gave up on EINTR would finish early with a wrong result, which the loops
// below notice through finished instead of hanging.
TEST_F(FdIo, ReadFullGoesOnAfterARealSignal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    PlatSignalSaved saved;
    ASSERT_EQ(plat_signal_catch(SIGUSR1, countHit, nullptr, 0, false, false, &saved), 0);
    g_hits = 0;

    std::atomic<int> tid{0};
    std::atomic<bool> finished{false};
    std::atomic<pthread_t> self{};
    // Neither a byte count nor the -1 of a failure, so a reader that never stored its result
    // shows. This and buf are plain variables, and the test looks at them only after the join.
    int64_t got = -2;
    char buf[4] = {};
    std::thread reader([&] {
        // Stored before tid: once the main thread sees a tid other than 0, the handle it passes to
        // pthread_kill is set as well.
        self = pthread_self();
        tid = static_cast<int>(gettid());
        got = plat_read_full(fds[0], buf, 4);
        finished = true;
    });
    // Until the reader sleeps (in its read), or has given up.
    auto waitBlocked = [&] {
        // A tid of 0 means the reader has not started, and its state must not be asked for yet.
        // Checking finished first ends the wait if the read returned too soon.
        while (!finished && (tid == 0 || threadState(tid) != 'S'))
            std::this_thread::yield();
    };
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    // Signals go out one at a time, each after the reader has gone back to sleep, so that each one
    // hits a blocked read.
    for (int i = 1; i <= 3 && !finished; ++i) {
        waitBlocked();
        if (finished)
            break;
        pthread_kill(self.load(), SIGUSR1);
        // Waits for the handler before the next round. A second SIGUSR1 sent while the first is
        // still pending would merge with it, and the count would never reach 3.
        while (g_hits < i)
            std::this_thread::yield();
    }
    // The last two bytes are held back until the reader sleeps again, so the third interruption is
    // also followed by a renewed wait.
    waitBlocked();
    ASSERT_EQ(write(fds[1], "cd", 2), 2);
    reader.join();
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(g_hits, 3);
    EXPECT_EQ(plat_signal_restore(SIGUSR1, &saved), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(FdIo, FailuresAndStallsReportWhatMoved)
{
    int fd = plat_open(path("e").c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE, 0644);
    ASSERT_GE(fd, 0);
    // No call below can report 99, so every zero found in done was really stored by the call.
    size_t done = 99;

    // A write that stores nothing would loop for ever: the caller's errno for it.
    plat_fault_set_short(PlatOp::write, 0);
    errno = 0;
    EXPECT_EQ(plat_write_all(fd, "abc", 3, &done), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(plat_pwrite_all(fd, "abc", 3, 0, &done, ENOSPC), -1);
    EXPECT_EQ(errno, ENOSPC);
    plat_fault_reset();

    // Whole first transfers, then the failure: the bytes before it are counted.
    ASSERT_EQ(plat_write_all(fd, "abcdef", 6), 0);
    plat_fault_set(PlatOp::write, EFBIG, 1);
    EXPECT_EQ(plat_write_all(fd, "gh", 2, &done), -1);
    EXPECT_EQ(errno, EFBIG);
    // The count belongs to this call alone: the six bytes stored by the call before are not part
    // of it.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(slurp("e"), "abcdef") << "the injected failure touched nothing";

    plat_fault_set(PlatOp::read, EIO, 1);
    char buf[8];
    EXPECT_EQ(plat_pread_full(fd, buf, 6, 0, &done), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(done, 0u);
    // The single armed failure is spent, so the same request now reads all six bytes.
    EXPECT_EQ(plat_pread_full(fd, buf, 6, 0, &done), 6);

    // A negative offset is refused with EINVAL, for reading and for writing alike.
    EXPECT_EQ(plat_pread_full(fd, buf, 1, -1, &done), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(plat_pwrite_all(fd, "x", 1, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(plat_close(fd), 0);

    // The descriptor was closed just above and nothing has been opened since, so its number is
    // still unused and both calls meet EBADF.
    EXPECT_EQ(plat_read_full(fd, buf, 1, &done), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(plat_write_all(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FdIo, OpenFlags)
{
    const std::string f = path("o");
    struct Case {
        const char* name;
        unsigned flags;
        int err;  // 0: opens
    };
    // The rows run in order and build on each other: the first needs the file to be missing, the
    // third creates it, and the later ones need it to exist.
    const Case cases[] = {
        {"read a missing file", PLAT_OPEN_READ, ENOENT},
        {"neither read nor write", PLAT_OPEN_CREATE, EINVAL},
        {"create", PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, 0},
        {"create exclusively what exists", PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL, EEXIST},
        {"read what exists", PLAT_OPEN_READ, 0},
        {"a file as a directory", PLAT_OPEN_READ | PLAT_OPEN_DIRECTORY, ENOTDIR},
        {"through a link, not following", PLAT_OPEN_READ | PLAT_OPEN_NOFOLLOW, ELOOP},
    };
    // The link is made before its target exists, which symlink permits. It points at a real file
    // by the time the last row tries it.
    ASSERT_EQ(symlink(f.c_str(), path("link").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name is more than a label: one containing "link" is opened through the
        // symbolic link. A new row with that word in its name would change path too.
        const std::string& p = std::strstr(c.name, "link") ? path("link") : f;
        errno = 0;
        int fd = plat_open(p.c_str(), c.flags, 0640);
        if (c.err == 0) {
            EXPECT_GE(fd, 0);
            // No row asks for close-on-exec, yet every descriptor opened here must carry it, so
            // that a program started later does not inherit it.
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            plat_close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.err);
        }
    }
    PlatFileInfo info;
    ASSERT_EQ(plat_stat(f.c_str(), &info), 0);
    // The mode comes from the row that created the file, reduced by the process's umask. Under 022
    // it stays 0640, under 077 it becomes 0600. Later opens pass a mode too, but the file exists
    // by then.
    EXPECT_EQ(info.mode, 0640 & ~plat_umask_get());

    int fd = plat_open(f.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_APPEND);
    ASSERT_EQ(plat_write_all(fd, "12", 2), 0);
    ASSERT_EQ(plat_write_all(fd, "34", 2), 0);
    plat_close(fd);
    // A fresh open starts at position 0. Only appending puts the 5 behind 1234; a plain write
    // would give 5234.
    fd = plat_open(f.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_APPEND);
    ASSERT_EQ(plat_write_all(fd, "5", 1), 0);
    plat_close(fd);
    EXPECT_EQ(slurp("o"), "12345");
    fd = plat_open(f.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_TRUNC);
    plat_close(fd);
    EXPECT_EQ(slurp("o"), "");
    fd = plat_open_rdwr(f.c_str());
    EXPECT_GE(fd, 0);
    plat_close(fd);
    EXPECT_EQ(plat_open_read(path("none").c_str()), -1);

    // O_RDONLY is zero on Linux, so reading cannot be recognised by a set bit and has to follow
    // from the access mode as a whole.
    EXPECT_EQ(plat_open_flags_from_os(O_RDONLY), PLAT_OPEN_READ);
    EXPECT_EQ(plat_open_flags_from_os(O_WRONLY | O_CREAT | O_TRUNC),
              PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNC);
    EXPECT_EQ(plat_open_flags_from_os(O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC),
              PLAT_OPEN_RDWR | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL | PLAT_OPEN_APPEND);
    // The conversions are not exact inverses: O_CLOEXEC is dropped on the way in and added on the
    // way out. Flags that ask for neither reading nor writing have no system form and give -1.
    EXPECT_EQ(plat_open_flags_to_os(PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL),
              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    EXPECT_EQ(plat_open_flags_to_os(PLAT_OPEN_TRUNC), -1);
}

TEST_F(FdIo, TemporariesBesideTheirTarget)
{
    const std::string target = path("data file.ini");
    std::string a, b;
    int fa = plat_temp_beside(target.c_str(), ".tmp", &a);
    int fb = plat_temp_beside(target.c_str(), ".tmp", &b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, target.size() + 4), target + ".tmp");
    // Four characters of suffix and six that make the name unique add up to 10.
    EXPECT_EQ(a.size(), target.size() + 10);
    PlatFileInfo info;
    ASSERT_EQ(plat_fstat(fa, &info), 0);
    EXPECT_EQ(info.mode, 0600u);
    ASSERT_EQ(plat_write_all(fa, "new", 3), 0);
    // The descriptor is still open and is handed over with the two names. The temporary's name is
    // gone afterwards, its content stands under the target's.
    ASSERT_EQ(plat_replace_durably(a.c_str(), target.c_str(), fa), 0);
    EXPECT_EQ(slurp("data file.ini"), "new");
    plat_close(fa);
    plat_close(fb);

    // An array because a template is filled in where it stands. This one lacks the six trailing X
    // characters that mkstemp requires.
    char bad[] = "/tmp/no_xs";
    EXPECT_EQ(plat_mkstemp(bad), -1);
    EXPECT_EQ(errno, EINVAL);
    std::string none;
    EXPECT_EQ(plat_temp_beside(path("missing/x").c_str(), ".", &none), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(none.empty());
}

// Such a lock belongs to the open file and not to the process, so two opens of one file within a
// single test compete like two programs. A descriptor opened only for reading can take part as
// well.
TEST_F(FdIo, LocksAreExclusiveBetweenOpens)
{
    const std::string f = path("lock");
    int a = plat_open(f.c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE);
    int b = plat_open(f.c_str(), PLAT_OPEN_READ);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The last argument, false, makes a refused lock return at once with EWOULDBLOCK; a waiting
    // request here would block the test on itself.
    ASSERT_EQ(plat_flock(a, true, false), 0);
    EXPECT_EQ(plat_flock(b, true, false), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(plat_flock(b, false, false), -1) << "no shared lock beside an exclusive one";
    ASSERT_EQ(plat_funlock(a), 0);
    EXPECT_EQ(plat_flock(b, false, true), 0);
    EXPECT_EQ(plat_flock(a, false, false), 0) << "shared locks go together";
    plat_close(a);
    plat_close(b);
}

// Sending a file's pages on to the device early changes none of its bytes, also where a
// page is rewritten while it may be on its way; descriptors without pages refuse it.
TEST_F(FdIo, WritebackHintKeepsTheBytesAndRefusesWhatHasNoPages)
{
    const std::string f = path("early");
    const std::string a = pattern(300000), b = pattern(5000);
    int fd = plat_open(f.c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plat_pwrite_all(fd, a.data(), a.size(), 0), 0);
    EXPECT_EQ(plat_start_writeback(fd, 0, 256 << 10), 0);
    // Rewrites bytes 4096 to 9095, inside the range just handed on. The long pattern has u at 4096
    // and the short one begins with a, so a lost rewrite would show in the comparison.
    ASSERT_EQ(plat_pwrite_all(fd, b.data(), b.size(), 4096), 0);
    ASSERT_EQ(plat_pwrite_all(fd, b.data(), b.size(), 300000), 0);
    // The range of 1 MiB reaches far past the file's 305000 bytes, and that is accepted.
    EXPECT_EQ(plat_start_writeback(fd, 0, 1 << 20), 0);
    EXPECT_EQ(plat_fdatasync(fd), 0);
    plat_close(fd);
    std::string want = a + b;
    want.replace(4096, b.size(), b);
    EXPECT_EQ(slurp("early"), want);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const struct {
        const char* name;
        int fd;
        int err;
    } refused[] = {{"a pipe", pipeFds[1], ESPIPE}, {"no descriptor", -1, EBADF}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        errno = 0;
        EXPECT_EQ(plat_start_writeback(r.fd, 0, 4096), -1);
        EXPECT_EQ(errno, r.err);
    }
    plat_close(pipeFds[0]);
    plat_close(pipeFds[1]);
}

TEST_F(FdIo, StatusIdentifiesTheFileAndItsKind)
{
    const std::string f = path("id");
    int fd = plat_open(f.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE);
    // A second name for the same inode: status taken by path, by descriptor and by this name must
    // all identify one file.
    ASSERT_EQ(link(f.c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    PlatFileInfo a, b, c;
    ASSERT_EQ(plat_stat(f.c_str(), &a), 0);
    ASSERT_EQ(plat_fstat(fd, &b), 0);
    ASSERT_EQ(plat_stat(path("hard").c_str(), &c), 0);
    EXPECT_TRUE(plat_same_file(a, b));
    EXPECT_TRUE(plat_same_file(a, c));
    EXPECT_EQ(a.uid, plat_euid());
    ASSERT_EQ(plat_stat(path("fifo").c_str(), &c), 0);
    EXPECT_TRUE(c.is_fifo);
    EXPECT_FALSE(plat_same_file(a, c));
    ASSERT_EQ(plat_stat("/dev/null", &c), 0);
    EXPECT_TRUE(c.is_char);
    EXPECT_FALSE(c.is_regular);

    std::string real;
    ASSERT_EQ(symlink(dir_.c_str(), path("up").c_str()), 0);
    // The link has to be followed before the two dots are applied: up leads to the scratch
    // directory, its parent is one above, and the directory's own name leads back in. Cancelling
    // up against the dots as text would look for the scratch directory inside itself and fail.
    ASSERT_TRUE(
        plat_realpath((path("up") + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/./id").c_str(), &real));
    std::string expect;
    // The expected path is resolved too, since the scratch directory may itself be reached through
    // a link.
    ASSERT_TRUE(plat_realpath(f.c_str(), &expect));
    EXPECT_EQ(real, expect);
    EXPECT_EQ(expect[0], '/');
    EXPECT_FALSE(plat_realpath(path("missing").c_str(), &real));
    EXPECT_EQ(errno, ENOENT);
    plat_close(fd);
}

TEST_F(FdIo, GlobMatchesSortedAndNamesNoneWithoutError)
{
    for (const char* name : {"b.f", "a.f", "a f.f", "c.g"})
        plat_close(plat_open(path(name).c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE));
    // The entry already present shows that matches are appended. The returned 3 counts the new
    // ones, not the four the list then holds.
    std::vector<std::string> got{"kept"};
    EXPECT_EQ(plat_glob((dir_ + "/*.f").c_str(), &got), 3);
    // A space sorts before a dot, so "a f.f" precedes "a.f".
    EXPECT_EQ(got, (std::vector<std::string>{"kept", path("a f.f"), path("a.f"), path("b.f")}));
    got.clear();
    EXPECT_EQ(plat_glob((dir_ + "/?.[gh]").c_str(), &got), 1);
    EXPECT_EQ(got, std::vector<std::string>{path("c.g")});
    got.clear();
    EXPECT_EQ(plat_glob((dir_ + "/*.none").c_str(), &got), 0);
    EXPECT_TRUE(got.empty());
}

TEST(PlatformStatRecord, FilledForAFileSystemOfOurOwn)
{
    PlatFileInfo info;
    info.is_dir = true;
    info.mode = 0555;
    info.ino = 7;
    info.mtime = 1234567890;
    struct stat st;
    // Filled with ones beforehand, so that a field the function failed to set could not pass for
    // zero.
    std::memset(&st, 0xff, sizeof st);
    plat_stat_record_fill(&st, info, 2, 4096);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_ino, 7u);
    EXPECT_EQ(st.st_size, 0);
    // The record has just one time, the modification time, and it serves for access and change as
    // well.
    EXPECT_EQ(st.st_atime, 1234567890);
    EXPECT_EQ(st.st_ctime, 1234567890);
    EXPECT_EQ(st.st_blksize, 4096);
    EXPECT_EQ(st.st_uid, 0u) << "the rest is zero";
    // Clearing is_dir is enough to turn the result into a regular file; the permission bits are
    // given without a type, which the function adds.
    info.is_dir = false;
    info.mode = 0444;
    info.size = 99;
    plat_stat_record_fill(&st, info, 1, 4096);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 99);
}

TEST(PlatformAnonMap, AlignedZeroFilledAndAdvised)
{
    plat_fault_reset();
    const size_t page = plat_page_size();
    // One page, 2 MiB and 4 MiB. The system promises page alignment only, so the larger two test
    // the work of the function itself.
    for (size_t align : {page, size_t{1} << 21, size_t{1} << 22}) {
        SCOPED_TRACE(align);
        void* p = plat_map_anon_aligned(align, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        auto* bytes = static_cast<unsigned char*>(p);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[align - 1], 0);
        // Dirties the last byte, otherwise the zero read after dontneed would prove nothing.
        bytes[align - 1] = 1;
        EXPECT_EQ(plat_madvise(p, align, PlatAdvice::sequential), 0);
        plat_madvise(p, align, PlatAdvice::hugepage);  // a hint the system may refuse
        EXPECT_EQ(plat_madvise(p, align, PlatAdvice::dontneed), 0);
        EXPECT_EQ(bytes[align - 1], 0) << "dropped anonymous pages read back as zeros";
        EXPECT_EQ(plat_munmap(p, align), 0);
    }
    EXPECT_EQ(plat_map_anon_aligned(page, 3 * page), nullptr);
    EXPECT_EQ(errno, EINVAL);
    void* p = plat_map_anon(3 * page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat_munmap(p, 3 * page), 0);
}

// Each entry of the table fails its calls once, without touching the system, and the
// next call runs for real.
TEST_F(FdIo, EveryNewEntryFailsItsCallsOnDemand)
{
    const std::string f = path("t");
    int fd = plat_open(f.c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plat_write_all(fd, "abc", 3), 0);
    const size_t page = plat_page_size();
    // Used by the madvise row and by the refused munmap at the end, so it has to stay mapped
    // through the whole table.
    void* region = plat_map_anon(page);
    ASSERT_NE(region, nullptr);
    std::string text;
    char buf[4];
    struct Case {
        PlatOp op;
        const char* name;
        std::function<bool()> call;  // true when the call reported failure
    };
    // Every call runs twice, first failing and then for real, so it must bear repetition and clean
    // up what its real run creates. The effects carry over to later rows: after the truncate row,
    // for instance, the file is empty.
    const std::vector<Case> cases = {
        {PlatOp::open, "plat_open",
         [&] { return plat_open(path("new").c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE) < 0; }},
        {PlatOp::read, "plat_read_some", [&] { return plat_read_some(fd, buf, 1) < 0; }},
        {PlatOp::read, "plat_pread_full", [&] { return plat_pread_full(fd, buf, 3, 0) < 0; }},
        {PlatOp::write, "plat_write_some", [&] { return plat_write_some(fd, "x", 1) < 0; }},
        {PlatOp::write, "plat_pwrite_all", [&] { return plat_pwrite_all(fd, "x", 1, 0) < 0; }},
        {PlatOp::seek, "plat_seek64", [&] { return plat_seek64(fd, 0, 0) < 0; }},
        {PlatOp::truncate, "plat_ftruncate64", [&] { return plat_ftruncate64(fd, 0) < 0; }},
        {PlatOp::sync, "plat_fsync", [&] { return plat_fsync(fd) < 0; }},
        {PlatOp::sync, "plat_fdatasync", [&] { return plat_fdatasync(fd) < 0; }},
        {PlatOp::fstat, "plat_fstat",
         [&] {
             PlatFileInfo i;
             return plat_fstat(fd, &i) < 0;
         }},
        {PlatOp::fchmod, "plat_fchmod", [&] { return plat_fchmod(fd, 0600) < 0; }},
        {PlatOp::lock, "plat_flock", [&] { return plat_flock(fd, true, false) < 0; }},
        {PlatOp::temp, "plat_temp_beside",
         [&] {
             int t = plat_temp_beside(f.c_str(), ".", &text);
             if (t >= 0) {
                 plat_close(t);
                 plat_unlink(text.c_str());
             }
             return t < 0;
         }},
        {PlatOp::dup, "plat_dup",
         [&] {
             int d = plat_dup(fd);
             if (d >= 0)
                 plat_close(d);
             return d < 0;
         }},
        {PlatOp::mmap, "plat_map_anon",
         [&] {
             void* p = plat_map_anon(page);
             if (p)
                 plat_munmap(p, page);
             return p == nullptr;
         }},
        {PlatOp::mmap, "plat_mmap",
         [&] {
             void* p = plat_mmap(nullptr, page, 1, false, fd, 0);
             if (p)
                 plat_munmap(p, page);
             return p == nullptr;
         }},
        {PlatOp::madvise, "plat_madvise",
         [&] { return plat_madvise(region, page, PlatAdvice::willneed) < 0; }},
        {PlatOp::realpath, "plat_realpath", [&] { return !plat_realpath(f.c_str(), &text); }},
        {PlatOp::random, "plat_random_bytes", [&] { return plat_random_bytes(buf, 4) != 4; }},
        {PlatOp::signal, "plat_signal_ignore",
         [&] {
             PlatSignalSaved s;
             bool was;
             if (plat_signal_ignore(SIGUSR2, &s, &was) != 0)
                 return true;
             // The real run changed how the whole process treats SIGUSR2, so the former state is
             // put back at once.
             plat_signal_restore(SIGUSR2, &s);
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An error these calls would not plausibly meet here on their own, so finding it in errno
        // shows that the failure came from the table.
        plat_fault_set(c.op, ENOTRECOVERABLE);
        errno = 0;
        EXPECT_TRUE(c.call());
        EXPECT_EQ(errno, ENOTRECOVERABLE);
        EXPECT_FALSE(c.call()) << "one failure, then the real call";
        plat_fault_reset();
    }
    // The real run of the lock row took the lock and left it held.
    EXPECT_EQ(plat_funlock(fd), 0);
    // The failed open created nothing.
    plat_unlink(path("new").c_str());
    // Needs a name not used before, because the second, real open in the table did create "new".
    plat_fault_set(PlatOp::open, EACCES);
    EXPECT_EQ(plat_open(path("new2").c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE), -1);
    PlatFileInfo info;
    EXPECT_EQ(plat_stat(path("new2").c_str(), &info), -1);

    // A munmap refused keeps the mapping: it can still be written and then given back.
    plat_fault_set(PlatOp::munmap, EINVAL);
    EXPECT_EQ(plat_munmap(region, page), -1);
    static_cast<char*>(region)[0] = 1;
    EXPECT_EQ(plat_munmap(region, page), 0);
    plat_close(fd);
}

std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }

TEST(PlatformSignals, CatchIgnoreRestoreAndMask)
{
    plat_fault_reset();
    // The counter is global and would carry over if the test ran again in the same process.
    g_signals = 0;
    PlatSignalSaved before;
    ASSERT_EQ(plat_signal_catch(SIGUSR2, countSignal, nullptr, 0, true, true, &before), 0);
    EXPECT_TRUE(before.valid);
    ASSERT_EQ(plat_signal_raise(SIGUSR2), 0);
    // A signal raised for the calling thread and not blocked is delivered before the raise
    // returns, so the counter can be checked without waiting.
    EXPECT_EQ(g_signals, 1);

    // Held off while blocked, delivered once the old mask is back.
    const int sigs[] = {SIGUSR2};
    PlatSignalMask mask;
    ASSERT_EQ(plat_signal_block(sigs, 1, &mask), 0);
    ASSERT_EQ(plat_signal_raise(SIGUSR2), 0);
    EXPECT_EQ(g_signals, 1);
    ASSERT_EQ(plat_signal_set_mask(&mask), 0);
    EXPECT_EQ(g_signals, 2);
    ASSERT_EQ(plat_signal_block(sigs, 1, nullptr), 0);
    ASSERT_EQ(plat_signal_raise(SIGUSR2), 0);
    // The mask was not saved this time, and unblocking the single signal is what lets the pending
    // one through.
    ASSERT_EQ(plat_signal_unblock(SIGUSR2), 0);
    EXPECT_EQ(g_signals, 3);

    // An ignored signal stays ignored when the caller asks to keep it so.
    PlatSignalSaved handled;
    // Starts as true so that the false expected below must have been written by the call: a
    // handler was in place, the signal was not ignored.
    bool was = true;
    ASSERT_EQ(plat_signal_ignore(SIGUSR2, &handled, &was), 0);
    EXPECT_FALSE(was);
    EXPECT_EQ(plat_signal_is_ignored(SIGUSR2), 1);
    PlatSignalSaved unused;
    // The result 1 stands apart from success and failure: the signal was left ignored, no handler
    // was installed, and nothing was saved.
    EXPECT_EQ(plat_signal_catch(SIGUSR2, countSignal, nullptr, 0, true, true, &unused), 1);
    EXPECT_FALSE(unused.valid);
    EXPECT_EQ(plat_signal_is_ignored(SIGUSR2), 1);
    ASSERT_EQ(plat_signal_raise(SIGUSR2), 0);
    EXPECT_EQ(g_signals, 3);
    // Brings back the handler that was active before the ignore, so the next raise counts again
    // and makes 4.
    ASSERT_EQ(plat_signal_restore(SIGUSR2, &handled), 0);
    EXPECT_EQ(plat_signal_is_ignored(SIGUSR2), 0);
    ASSERT_EQ(plat_signal_raise(SIGUSR2), 0);
    EXPECT_EQ(g_signals, 4);

    ASSERT_EQ(plat_signal_restore(SIGUSR2, &before), 0);
    EXPECT_EQ(plat_signal_restore(SIGUSR2, &unused), 0) << "nothing saved, nothing done";
    // Zero is not the number of a signal, so no handler can be set for it.
    EXPECT_EQ(plat_signal_catch(0, countSignal, nullptr, 0, true, false, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(PlatformSysInfo, FactsOfTheSystem)
{
    plat_fault_reset();
    EXPECT_GE(plat_cpu_count(), 1);
    EXPECT_GT(plat_physical_memory(), uint64_t{1} << 20);
    unsigned char bytes[32] = {};
    ASSERT_EQ(plat_random_bytes(bytes, sizeof bytes), 32);
    unsigned char zero[32] = {};
    // Thirty-two random bytes are all zero with a chance of 1 in 2 to the power 256, so a match
    // means the buffer was not filled.
    EXPECT_NE(std::memcmp(bytes, zero, sizeof bytes), 0);
    // The microseconds start at an impossible -1, which the range check rejects if the call leaves
    // them alone.
    int64_t s = 0, us = -1;
    plat_time_now_us(&s, &us);
    EXPECT_GT(s, 1600000000);
    EXPECT_GE(us, 0);
    EXPECT_LT(us, 1000000);
    EXPECT_EQ(plat_isatty(-1), 0);
}

}  // namespace

// 64-bit positions on descriptors and streams, file mappings, the file-timer report and
// the reserved-location list.
#include "base/file_handles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/transcript.h"

namespace {

// 5 << 30 is 5368709120, above 2^32. An offset cut to 32 bits would come out as 1 GiB, so a lost
// high half shows up in the checks.
constexpr int64_t kFiveGiB = int64_t{5} << 30;

class FileHandlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable array, and dir_
        // is copied after the call.
        char pattern[] = "/tmp/fhtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // The timers, the transcript and the location list are process-wide and outlive the
        // fixture. Without these resets one test's state would reach the next.
        file_timers_reset();
        unsetenv("ORVANE_FILE_TIMERS");
        msgTranscriptReset();
        reserved_location_reset();
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    // The stream is closed before the path is returned, so the bytes are in the file by the time a
    // test opens it by name.
    std::string make(const char* name, const std::string& bytes) const
    {
        std::string p = path(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    // Opens the file afresh and reads until fread returns 0, so checks see what reached the file
    // and leave a test's own descriptor position alone.
    static std::string slurp(const std::string& p)
    {
        FILE* f = std::fopen(p.c_str(), "rb");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }
    std::string dir_;
};

TEST_F(FileHandlesTest, ErrorTranslation)
{
    // Two codes may share one errno. Codes 2 and 0 both come out as EIO.
    const struct {
        unsigned long code;
        int err;
    } cases[] = {{1, EINVAL}, {131, EINVAL}, {5, EACCES}, {6, EBADF}, {2, EIO}, {0, EIO}};
    for (auto c : cases)
        EXPECT_EQ(os_error_to_errno(c.code), c.err) << c.code;
}

TEST_F(FileHandlesTest, TruncateRefusesPipesAndClosedDescriptors)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // errno is cleared first so that the value checked below must come from the call under test.
    errno = 0;
    EXPECT_EQ(file_truncate64(fds[0], 10), -1);
    EXPECT_EQ(errno, ESPIPE);
    // Starts at -1 so the comparison proves the handle was stored. The handle has the same value
    // as the descriptor.
    os_handle h = -1;
    EXPECT_EQ(fd_to_os_handle(fds[1], &h), 1);
    EXPECT_EQ(h, fds[1]);
    EXPECT_EQ(handle_is_seekable(h), 0);
    close(fds[0]);
    close(fds[1]);
    // With both ends closed the same call must now report EBADF instead of ESPIPE. fd_to_os_handle
    // signals failure with 0, not -1.
    errno = 0;
    EXPECT_EQ(file_truncate64(fds[0], 10), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(fd_to_os_handle(fds[0], &h), 0);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileHandlesTest, TruncateKeepsThePositionAndTakes64BitSizes)
{
    std::string p = make("t.dat", "0123456789");
    int fd = open(p.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Position 7 lies past the new length of 4, and it must still be 7 after the cut.
    ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
    EXPECT_EQ(file_truncate64(fd, 4), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    EXPECT_EQ(slurp(p), "0123");
    // Beyond 4 GiB: the file is sparse, so this costs no disk space.
    EXPECT_EQ(file_truncate64(fd, kFiveGiB + 3), 0);
    // The third argument follows lseek: 2 counts from the end and 1 from the current position. The
    // end is at 5 GiB + 3, and moving back 3 gives exactly 5 GiB. A value such as 7 is refused.
    EXPECT_EQ(handle_seek64(fd, 0, 2), kFiveGiB + 3);
    EXPECT_EQ(handle_seek64(fd, -3, 1), kFiveGiB);
    EXPECT_EQ(handle_seek64(fd, 0, 7), -1);
    EXPECT_EQ(file_truncate64(fd, 0), 0);
    close(fd);
}

TEST_F(FileHandlesTest, StreamSeekAndTell)
{
    std::string p = make("s.dat", std::string(100, 'a'));
    FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The stream holds 100 bytes and 20 more are written at the end, so the end is 120 once the
    // buffer is counted.
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    std::fputs("0123456789ABCDEFGHIJ", f);  // still in the stream's buffer
    // Ten back from 120 is 110. If the buffered text were left out, the end would be 100 and the
    // result 90.
    EXPECT_EQ(file_seek64(f, -10, 2), 0);
    EXPECT_EQ(file_tell64(f), 110);
    // Offset 110 is index 10 of the added text, 'A'. Reading it moves to 111, and 5 further on is
    // 116.
    EXPECT_EQ(std::fgetc(f), 'A');
    EXPECT_EQ(file_seek64(f, 5, 1), 0);
    EXPECT_EQ(file_tell64(f), 116);
    // Seeking past the end is allowed and does not lengthen the file, because nothing is written
    // there.
    EXPECT_EQ(file_seek64(f, kFiveGiB, 0), 0);
    EXPECT_EQ(file_tell64(f), kFiveGiB);
    errno = 0;
    EXPECT_EQ(file_seek64(f, 0, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    std::fclose(f);
}

TEST_F(FileHandlesTest, TimeToLocal)
{
    struct tm* t = time_to_local(int64_t{4102444800} + 12 * 3600);  // 2100-01-01 noon UTC
    ASSERT_NE(t, nullptr);
    // tm_year counts from 1900, so 2100 gives 200. The bound of 199 leaves room for local zones
    // behind UTC.
    EXPECT_GE(t->tm_year, 199);
}

TEST_F(FileHandlesTest, MapRefusesNoAccessAndGivesAnonymousMemory)
{
    // A non-null dummy value, so the check below proves that a refused call clears the output.
    file_mapping* m = reinterpret_cast<file_mapping*>(1);
    std::string p = make("m.dat", "abc");
    // The file exists and has the 3 bytes asked for, but a protection of 0 gives no access.
    EXPECT_EQ(file_map(p.c_str(), nullptr, 3, 0, 0, 0, &m), nullptr);
    EXPECT_EQ(m, nullptr);

    void* view = file_map(nullptr, nullptr, 8192, FILE_MAP_PROT_READ, FILE_MAP_ANONYMOUS, 0, &m);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(m, nullptr);
    // Byte 8191 is the last of the 8192 asked for. It reads as zero, as fresh anonymous memory
    // does.
    EXPECT_EQ(static_cast<const char*>(view)[8191], 0);
    EXPECT_EQ(file_map_sync(view, m, 0, 1), 0);
    EXPECT_EQ(file_unmap(view, m), 0);

    // The whole 64-bit length is mapped, not its low 32 bits (reserved only: one page
    // is touched).
    const uint64_t big = (uint64_t{1} << 32) + 8192;
    view = file_map(nullptr, nullptr, big, FILE_MAP_PROT_READ | FILE_MAP_PROT_WRITE,
                    FILE_MAP_ANONYMOUS | FILE_MAP_PRIVATE, 0, &m);
    ASSERT_NE(view, nullptr);
    // The last byte is at 4 GiB + 8191. A length cut to its low 32 bits would map just 8192 bytes,
    // and this store would fall outside them.
    static_cast<char*>(view)[big - 1] = 'z';
    EXPECT_EQ(static_cast<char*>(view)[big - 1], 'z');
    EXPECT_EQ(file_unmap(view, m), 0);
}

TEST_F(FileHandlesTest, SharedWritableMappingExtendsTheFileAndWritesThrough)
{
    std::string p = make("w.dat", "hello");
    file_mapping* m = nullptr;
    char* view = static_cast<char*>(
        file_map(p.c_str(), nullptr, 10, FILE_MAP_PROT_READ | FILE_MAP_PROT_WRITE, FILE_MAP_SHARED, 0, &m));
    ASSERT_NE(view, nullptr);
    // The file has 5 bytes and the mapping 10, so the old content fills the first half of the
    // view.
    EXPECT_EQ(std::string(view, 5), "hello");
    std::memcpy(view + 5, "world", 5);  // past the old end: no fault
    EXPECT_EQ(file_map_sync(view, m, 0, 1), 0);
    EXPECT_EQ(file_unmap(view, m), 0);
    // Ten bytes read back show both that the file was lengthened and that the stores reached it.
    EXPECT_EQ(slurp(p), "helloworld");
}

TEST_F(FileHandlesTest, PrivateMappingKeepsTheFile)
{
    std::string p = make("p.dat", "private");
    file_mapping* m = nullptr;
    char* view = static_cast<char*>(
        file_map(p.c_str(), nullptr, 7, FILE_MAP_PROT_READ | FILE_MAP_PROT_WRITE, FILE_MAP_PRIVATE, 0, &m));
    ASSERT_NE(view, nullptr);
    // A store into a private mapping changes the process's own copy of the page, so the file keeps
    // its lower-case 'p'.
    view[0] = 'P';
    EXPECT_EQ(file_unmap(view, m), 0);
    EXPECT_EQ(slurp(p), "private");
}

TEST_F(FileHandlesTest, ReadOnlyMappingPastTheEndIsRefused)
{
    std::string p = make("r.dat", "short");
    file_mapping* m = nullptr;
    errno = 0;
    // 4096 bytes are asked of a 5-byte file. A read-only mapping cannot lengthen it, so the call
    // fails and leaves the file as it was.
    EXPECT_EQ(file_map(p.c_str(), nullptr, 4096, FILE_MAP_PROT_READ, FILE_MAP_SHARED, 0, &m), nullptr);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(slurp(p), "short");
    // A missing file is not created by a read-only mapping.
    EXPECT_EQ(file_map(path("none").c_str(), nullptr, 1, FILE_MAP_PROT_READ, 0, 0, &m), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // Size 0 maps the rest of the file.
    char* view =
        static_cast<char*>(file_map(p.c_str(), nullptr, 0, FILE_MAP_PROT_READ, FILE_MAP_SHARED, 2, &m));
    ASSERT_NE(view, nullptr);
    // Offset 2 in the 5-byte "short" leaves 3 bytes, "ort".
    EXPECT_EQ(std::string(view, 3), "ort");
    // A refused unmap must leave the mapping in place, since the next line still releases it with
    // the right pointer.
    EXPECT_EQ(file_unmap(view + 1, m), -1);  // not the view it gave
    EXPECT_EQ(file_unmap(view, m), 0);
}

TEST_F(FileHandlesTest, MappingAtAnOffsetBeyondFourGiB)
{
    std::string p = path("big.dat");
    int fd = open(p.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // With 4096-byte pages this is 3 bytes into a page. mmap takes page-aligned offsets, so the
    // view has to point 3 bytes into the mapped page.
    const int64_t at = kFiveGiB + 4099;  // not page-aligned
    // Writing this far out leaves a hole before the marker, so the file is long but takes little
    // disk space.
    ASSERT_EQ(pwrite(fd, "marker", 6, at), 6);
    close(fd);
    file_mapping* m = nullptr;
    char* view =
        static_cast<char*>(file_map(p.c_str(), nullptr, 6, FILE_MAP_PROT_READ, FILE_MAP_SHARED, at, &m));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 6), "marker");
    EXPECT_EQ(file_unmap(view, m), 0);
    // Write-only creates or truncates the file.
    view = static_cast<char*>(file_map(p.c_str(), nullptr, 3, FILE_MAP_PROT_WRITE, FILE_MAP_SHARED, 0, &m));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "new", 3);
    EXPECT_EQ(file_unmap(view, m), 0);
    EXPECT_EQ(slurp(p), "new");
}

// Runs the report with the variable set to env, or removed when env is null, and returns the
// result and the printed text as "result|text".
std::string reportText(const char* env)
{
    if (env)
        setenv("ORVANE_FILE_TIMERS", env, 1);
    else
        unsetenv("ORVANE_FILE_TIMERS");
    FILE* f = std::tmpfile();
    msgSetTranscriptStream(f);
    int result = file_timers_report();
    // The stream was just written to, so it must be flushed and repositioned before it can be
    // read.
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    // The stream is closed by now, so the transcript must stop referring to it.
    msgTranscriptReset();
    return std::to_string(result) + "|" + out;
}

TEST_F(FileHandlesTest, TimerReport)
{
    EXPECT_EQ(reportText(nullptr), "0|");
    EXPECT_EQ(file_timers_enabled(), 0);
    // The switch is read once: setting the variable later changes nothing.
    setenv("ORVANE_FILE_TIMERS", "", 1);
    EXPECT_EQ(file_timers_enabled(), 0);
    // Forgets the stored switch, so the report below reads the variable again. An empty value
    // still counts as on.
    file_timers_reset();

    // Times are added in nanoseconds and printed in seconds: 1500000000 becomes 1.500000 in row 5,
    // the read row, under _info.
    file_timers_add(5, file_timers_column("/lib/work/_info"), 1500000000);
    // 2000 ns prints as 0.000002 in row 0. The name must match .asm64, not the shorter .asm.
    file_timers_add(0, file_timers_column("x.asm64"), 2000);
    file_timers_add(7, 0, 1);  // outside the table: ignored
    const std::string zeros =
        "  0.000000  0.000000  0.000000  0.000000  0.000000"
        "  0.000000  0.000000  0.000000  0.000000  0.000000\n";
    std::string expected =
        "1|              "
        "      .asm    .asm64      .dat      .dbs      .dt2       .rw      .vst     _deps"
        "     _info     other\n"
        " close Times:   0.000000  0.000002  0.000000  0.000000  0.000000  0.000000"
        "  0.000000  0.000000  0.000000  0.000000\n"
        " flush Times: " +
        zeros + " fstat Times: " + zeros + "  getc Times: " + zeros + "  gets Times: " + zeros +
        "  read Times:   0.000000  0.000000  0.000000  0.000000  0.000000  0.000000"
        "  0.000000  0.000000  1.500000  0.000000\n"
        " write Times: " +
        zeros;
    EXPECT_EQ(reportText(""), expected);
    // Columns follow the heading from 0, so .vst is 6. A name that matches no heading goes to the
    // last column, 9.
    EXPECT_EQ(file_timers_column("a.vst"), 6);
    EXPECT_EQ(file_timers_column("readme"), 9);
}

TEST_F(FileHandlesTest, ReservedLocations)
{
    EXPECT_EQ(reserved_location_find("/work/lib"), nullptr);
    reserved_location_add("/work/lib", 1);
    reserved_location_add("/work/other", 2);
    // A repeated path is kept as a node of its own. The search returns the earlier one, with value
    // 1.
    reserved_location_add("/work/lib", 3);
    reserved_location* node = reserved_location_find("/work/lib");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, 1);
    EXPECT_EQ(node->reserved, 0);
    EXPECT_EQ(reserved_location_find("/work/other")->value, 2);
    // Whole paths are compared, so a prefix of a stored path does not match.
    EXPECT_EQ(reserved_location_find("/work/li"), nullptr);
    // Nodes are linked in the order they were added, so the second "/work/lib" is two steps from
    // the first.
    EXPECT_EQ(node->next->next->value, 3);
}

}  // namespace

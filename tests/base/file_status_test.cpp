// Access and status tests of paths and streams, and file copies.
#include "base/file_copy.h"
#include "base/file_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

// Shared by the status and the copy tests under two alias names, which gives each group its own
// suite name.
class FileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/base_files.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // rm needs write and search permission on the directory, so they are restored before the
        // removal.
        chmod(dir_.c_str(), 0700);
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    void write(const std::string& n, const std::string& body)
    {
        // The temporary stream closes at the end of the statement, so the body is in the file when
        // write returns. Old content is replaced.
        std::ofstream(path(n), std::ios::binary) << body;
    }
    std::string read(const std::string& n) const
    {
        // A missing file also gives an empty string here. Tests that must tell missing from empty
        // have to ask in another way.
        std::ifstream in(path(n), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
};

using FileStatus = FileFixture;

TEST_F(FileStatus, KindsOfPaths)
{
    write("f", "abc");
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("d").c_str(), path("ld").c_str()), 0);
    struct Case {
        const char* name;
        int is_dir, is_nondir;
    };
    // "ld" is a link to a directory and counts as one, so links are followed. "missing" gives 0 in
    // all columns, so path_is_nondir is not simply the opposite of path_is_dir.
    for (const Case& c : std::vector<Case>{{"f", 0, 1}, {"d", 1, 0}, {"ld", 1, 0}, {"missing", 0, 0}}) {
        EXPECT_EQ(path_is_dir(path(c.name).c_str()), c.is_dir) << c.name;
        EXPECT_EQ(dir_exists(path(c.name).c_str()), c.is_dir) << c.name;
        EXPECT_EQ(path_is_nondir(path(c.name).c_str()), c.is_nondir) << c.name;
    }
    FILE* f = fopen(path("f").c_str(), "rb");
    EXPECT_EQ(stream_is_dir(f), 0);
    fclose(f);
    EXPECT_EQ(stream_is_dir(nullptr), 0);
}

TEST_F(FileStatus, AccessErrnoMapping)
{
    write("f", "");
    // Modes follow access(): 0 asks for existence, 2 for writing, 4 for reading, and 6 is 4 + 2.
    EXPECT_EQ(file_access(path("f").c_str(), 0), 0);
    EXPECT_EQ(file_access(path("f").c_str(), 6), 0);
    EXPECT_EQ(file_access(dir_.c_str(), 6), 0) << "directories open too";
    errno = 0;
    EXPECT_EQ(file_access(path("missing").c_str(), 4), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // The system reports ENOTDIR for a path that runs through a plain file, and file_access turns
    // that into ENOENT.
    EXPECT_EQ(file_access(path("f/below").c_str(), 0), -1) << "a file used as a directory";
    EXPECT_EQ(errno, ENOENT);
    // Root passes permission checks whatever the mode bits say, so the refusal can be tested just
    // for other users.
    if (geteuid() != 0) {
        chmod(path("f").c_str(), 0400);
        errno = 0;
        EXPECT_EQ(file_access(path("f").c_str(), 2), -1);
        EXPECT_EQ(errno, EACCES);
    }
}

TEST_F(FileStatus, SizeAndTime)
{
    write("f", std::string(1234, 'x'));
    utimbuf t{1700000000, 1700000000};
    ASSERT_EQ(utime(path("f").c_str(), &t), 0);
    EXPECT_EQ(path_size(path("f").c_str()), 1234);
    EXPECT_EQ(path_mtime(path("f").c_str()), 1700000000u);
    int64_t size = -1, mtime = -1;
    EXPECT_EQ(path_size_mtime(path("f").c_str(), &size, &mtime), 1);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(mtime, 1700000000);

    // A time past 2106 keeps only its low 32 bits.
    utimbuf late{0x1'0000'0005LL, 0x1'0000'0005LL};
    // Some file systems cannot store such a time, so the check runs if utime accepted it.
    // 0x100000005 cut to 32 bits is 5.
    if (utime(path("f").c_str(), &late) == 0) {
        EXPECT_EQ(path_mtime(path("f").c_str()), 5u);
    }

    // An unlikely value, so any write to the outputs on failure would show.
    size = mtime = -7;
    EXPECT_EQ(path_size_mtime(path("missing").c_str(), &size, &mtime), 0);
    EXPECT_EQ(size, -7) << "outputs untouched";
    EXPECT_EQ(mtime, -7);
    // A missing file gives 0, the same as an empty one. The return value of path_size_mtime tells
    // the two apart.
    EXPECT_EQ(path_size(path("missing").c_str()), 0);
    EXPECT_EQ(path_mtime(path("missing").c_str()), 0u);
}

using FileCopy = FileFixture;

TEST_F(FileCopy, CopiesEveryByteAcrossChunks)
{
    std::string body;
    // 24593 bytes, which is three blocks of 8192 and a rest of 17. As 7 is odd, i * 7 runs through
    // all 256 byte values, zero included.
    for (int i = 0; i < 3 * 8192 + 17; ++i)
        body += static_cast<char>(i * 7);
    write("src", body);
    EXPECT_EQ(file_copy(path("dst").c_str(), path("src").c_str(), 0), 0);
    EXPECT_EQ(read("dst"), body);
    write("empty", "");
    // The destination still holds 24593 bytes from the copy above, so an empty result shows that
    // it was cut.
    EXPECT_EQ(file_copy(path("dst").c_str(), path("empty").c_str(), 0), 0);
    EXPECT_EQ(read("dst"), "");
}

TEST_F(FileCopy, NullSourceCreatesAnEmptyDestination)
{
    write("dst", "old");
    // The result is 7 although the destination is made, so 7 alone does not mean that the
    // destination was left alone.
    EXPECT_EQ(file_copy(path("dst").c_str(), nullptr, 0), 7);
    EXPECT_EQ(path_size(path("dst").c_str()), 0);
    EXPECT_EQ(path_is_nondir(path("dst").c_str()), 1);
}

TEST_F(FileCopy, UnreadableSourceLeavesTheDestinationAlone)
{
    write("dst", "precious");
    // The source has to be opened before the destination is, because opening for writing would
    // already have emptied it.
    EXPECT_EQ(file_copy(path("dst").c_str(), path("missing").c_str(), 0), 7);
    EXPECT_EQ(read("dst"), "precious");
    EXPECT_EQ(file_copy(path("new").c_str(), path("missing").c_str(), 0), 7);
    EXPECT_EQ(access(path("new").c_str(), F_OK), -1) << "no destination made";
    EXPECT_EQ(file_copy(path("no/such/dir").c_str(), path("dst").c_str(), 0), 7);
}

TEST_F(FileCopy, StreamResults)
{
    write("src", "data");
    FILE* src = fopen(path("src").c_str(), "rb");
    // A null stream on either side gives 7, the same result as a file that cannot be opened.
    EXPECT_EQ(file_copy_stream(nullptr, "d", src, "s"), 7);
    EXPECT_EQ(file_copy_stream(stdout, "d", nullptr, "s"), 7);
    // A stream opened for writing only cannot be read: a read error.
    FILE* wo = fopen(path("wo").c_str(), "wb");
    FILE* dst = fopen(path("dst").c_str(), "wb");
    EXPECT_EQ(file_copy_stream(dst, "d", wo, "s"), 8);
    fclose(wo);
    fclose(dst);
    // A stream opened for reading only cannot be written: a write error.
    FILE* ro = fopen(path("src").c_str(), "rb");
    // Turns buffering off, so written bytes do not wait in a buffer. setvbuf has to come before
    // other operations on the stream.
    setvbuf(ro, nullptr, _IONBF, 0);
    EXPECT_EQ(file_copy_stream(ro, "d", src, "s"), 9);
    fclose(ro);
    fclose(src);
}

TEST_F(FileCopy, FullDeviceIsAFailedCopy)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    write("src", "some bytes that fit in the buffer");
    // The short text stays in the stream's buffer until the close, so the result of the close must
    // be checked to see the failed write.
    EXPECT_EQ(file_copy("/dev/full", path("src").c_str(), 0), 9) << "the error shows at the close";
}

}  // namespace

// utilprobe end to end: the program's answers for known vectors, md5sum's digests, and
// the table growth points, on both CRC-32C paths and at every alignment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "utility/hash/crc32c.h"

namespace {

// Runs the built utilprobe binary through the shell and compares its stdout and exit status with
// fixed answers or with md5sum. Every test goes through run(), which collects the output of a
// whole command line, so pipes, redirections and temporary files are left to the shell.
const std::string kProbe = std::string(SUITE_BINARY_DIR) + "/bin/utilprobe";

// Output of a shell command, and its exit status through status.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // If no shell could be started, the output is empty and status keeps the caller's value.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // Called after reading to the end of the output; it waits for the shell and yields its status.
    // A shell ended by a signal is reported as -1.
    int s = pclose(p);
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

TEST(Utilprobe, Crc32cVectorsOnBothPathsAndAlignments)
{
    std::vector<std::string> paths = {"--soft"};
    // Without SSE4.2 the probe refuses "--hard", so that path is tested only where it can run.
    if (cpuHasSse42())
        paths.push_back("--hard");
    for (const std::string& path : paths) {
        // Offsets 0 to 15 cover every position relative to a 16-byte boundary.
        for (int offset = 0; offset < 16; ++offset) {
            const std::string args = " crc32c " + path + " --offset " + std::to_string(offset);
            EXPECT_EQ(run("printf 123456789 | " + kProbe + args), "e3069283\n");
            EXPECT_EQ(run("printf '' | " + kProbe + args), "00000000\n");
            EXPECT_EQ(run("head -c 32 /dev/zero | " + kProbe + args), "8a9136aa\n");
            EXPECT_EQ(run("head -c 32 /dev/zero | tr '\\0' '\\377' | " + kProbe + args), "62a8ab43\n");
            const std::string sargs = " crc32c-string " + path + " --offset " + std::to_string(offset);
            // The string form has its own result for the same nine characters, so it differs from
            // the e3069283 above, and it also prints the length it found.
            EXPECT_EQ(run(kProbe + sargs + " 123456789"), "a71c05df 9\n");
        }
    }
}

TEST(Utilprobe, Md5AgainstMd5sum)
{
    // The lengths sit around MD5's padding limits: 55 bytes plus the 0x80 byte and the 8-byte
    // length just fill a 64-byte block, while 56 needs another. 119 and 120 repeat this one block
    // later.
    for (int length : {0, 1, 55, 56, 63, 64, 119, 120, 1000}) {
        const std::string bytes =
            "head -c " + std::to_string(length) + " /dev/urandom > " + "/tmp/utilprobe_md5_$$ && ";
        const std::string out = run(bytes + kProbe + " md5 < /tmp/utilprobe_md5_$$ && md5sum " +
                                    "< /tmp/utilprobe_md5_$$; rm -f /tmp/utilprobe_md5_$$");
        // Digest, blank, 22 characters of text, newline and md5sum's digest; anything shorter
        // would break the substr() calls below.
        ASSERT_GE(out.size(), 32u + 1 + 22 + 1 + 32u) << out;
        const std::string ours = out.substr(0, 32);
        const size_t second = out.find('\n') + 1;
        EXPECT_EQ(ours, out.substr(second, 32)) << length;
    }
    EXPECT_EQ(run("printf x13 | " + kProbe + " md5"),
              "2cc054e40be10899f46d6c41257420c4 z0<ET_@h8T9m]aF@U@7843\n");
    EXPECT_EQ(run("printf '' | " + kProbe + " md5"),
              "d41d8cd98f00b204e9800998ecf8427e Dg1SIo80bB@j0V0VzS_@n1\n");
}

TEST(Utilprobe, TableGrowthPoints)
{
    // Each pair straddles a growth step: the 8193rd name takes the buckets from 4096 to 16384, and
    // the 124th key from 61 to 251. The last row shows a larger wanted size giving more buckets
    // from the start.
    const struct {
        const char* args;
        const char* out;
    } cases[] = {
        {" names 8192", "8192 4096\n"}, {" names 8193", "8193 16384\n"}, {" names 0", "0 0\n"},
        {" numtab 0 123", "123 61\n"},  {" numtab 0 124", "124 251\n"},  {" numtab 500 10", "10 1049\n"},
    };
    for (auto c : cases)
        EXPECT_EQ(run(kProbe + c.args), c.out) << c.args;
}

TEST(Utilprobe, BadArguments)
{
    for (const char* args : {"", " nothing", " names", " names -1", " numtab 5", " crc32c --offset",
                             " crc32c --offset x", " crc32c-string", " md5 extra"}) {
        int status = 0;
        // The usage text goes to stderr, so stdout must be empty. Input from /dev/null keeps a
        // wrongly accepted command from waiting for the terminal.
        EXPECT_EQ(run(kProbe + args + " 2>/dev/null </dev/null", &status), "") << args;
        EXPECT_EQ(status, 2) << args;
    }
    if (!cpuHasSse42()) {
        int status = 0;
        run(kProbe + " crc32c --hard </dev/null 2>/dev/null", &status);
        EXPECT_EQ(status, 3);
    }
}

}  // namespace

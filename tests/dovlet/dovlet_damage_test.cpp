// dovlet on damaged logs: fuzz-found files whose counts once sized gigabytes end at once
// with a message and a non-zero exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "../support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class DovletDamage : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "dovlet_damage.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // dovlet on a file under a memory cap of 100 MB (the address-space limit; under the
    // sanitizer, whose shadow memory needs far more, its allocator's size limit) and a
    // generous time limit that only guards against a hang (exit 124).
    RunResult dovlet(const fs::path& file)
    {
        const std::string run = "timeout 60 " + quote(DOVLET_PROGRAM) + " " + quote(file.string());
        const std::string command =
            kSanitized ? "ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=100:allocator_may_return_null=0 " + run
                       : "(ulimit -v 102400; exec " + run + ")";
        return testsupport::runShell(command, dir / "out.txt", dir / "err.txt");
    }
};

// A run that ended by itself: no signal, no sanitizer report, no hang, no refused memory.
void expectOrderlyEnd(const RunResult& r, const std::string& what)
{
    EXPECT_NE(r.rc, -1) << what;
    EXPECT_NE(r.rc, 124) << what << ": hangs";
    EXPECT_LT(r.rc, 128) << what << ": " << r.err.substr(0, 400);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << ": " << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << ": " << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("allocation"), std::string::npos) << what << ": " << r.err.substr(0, 400);
}

// Three files of 18 to 32 KB found by fuzzing declare a net wider than any net can be
// (2^24 bits and a little more, or 33 million), with two archive numbers listed: the
// loader made a symbol per bit, gigabytes in all.
TEST_F(DovletDamage, FuzzFoundNetsWiderThanTheFileAreRefused)
{
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"zvx_reader_oom_1.zvx", "Net n has 33619968 bits, above the 16777216 a net can have"},
        {"zvx_reader_oom_2.zvx", "Net n has 16777217 bits, above the 16777216 a net can have"},
        {"zvx_reader_oom_3.zvx", "Net n has 17367040 bits, above the 16777216 a net can have"},
    };
    for (const Case& c : cases) {
        const fs::path file = fs::path(DOVLET_DATA_DIR) / c.file;
        RunResult r = dovlet(file);
        expectOrderlyEnd(r, c.file);
        EXPECT_EQ(r.rc, 4) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find("** Error: zvxFileOpen - 4 - ZVX Error: file " + file.string() + " data is corrupt.\n" +
                             c.reason + "\nZVX Error: File table of contents is corrupt.\nCannot open file: " +
                             file.string() + "\n"),
                  std::string::npos)
            << c.file << ": " << r.err;
        EXPECT_EQ(r.out.find("Obj ="), std::string::npos) << c.file;
    }
}

}  // namespace

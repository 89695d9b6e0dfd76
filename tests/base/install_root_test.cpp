// Install directory, KESTROW, program path and the environment primitives.
#include "base/env_access.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "base/report.h"
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test from a scratch directory with the install state and the variables
// it reads cleared.
class InstallRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_fault_reset();
        report_reset();
        install_root_reset_for_tests();
        env_access_reset_for_tests();
        for (const char* v : {"KESTROW", "KESTROW_OVERRIDE", "PATH"}) {
            const char* s = getenv(v);
            // nullopt marks a variable that was unset, so TearDown removes it again instead of
            // setting it to an empty string.
            saved_.push_back({v, s ? std::optional<std::string>(s) : std::nullopt});
            unsetenv(v);
        }
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        char tmpl[] = "/tmp/base_install.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        plat_fault_reset();
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        install_root_reset_for_tests();
        env_access_reset_for_tests();
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    // Creates missing parents too and accepts a directory that already exists.
    void mkdirs(const std::string& rel)
    {
        ASSERT_EQ(system(("mkdir -p '" + dir_ + "/" + rel + "'").c_str()), 0);
    }
    // Makes an empty file with execute permission. The tests look it up but do not run it, and its
    // directory must exist first.
    void make_program(const std::string& rel)
    {
        int fd = open((dir_ + "/" + rel).c_str(), O_WRONLY | O_CREAT, 0755);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // Reads the environment directly, not through env_get, whose shared buffer is itself under
    // test. The marker text avoids building a string from null and shows up clearly in a failed
    // comparison.
    static std::string kestrow()
    {
        const char* k = getenv("KESTROW");
        return k ? k : "(unset)";
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string cwd_;
    std::string dir_;
};

// The install directory is the program path without its last component. The root is what precedes
// the first "/Glimmora/bin" in it, or the whole directory when that is absent. In the last row the
// directory is "/a/Glimmora/bin/b/Glimmora/bin", and cutting at the first match leaves "/a".
TEST_F(InstallRoot, ProgramDirectoryAndTheExportedRoot)
{
    struct Case {
        std::string program;
        std::string install;
        std::string root;
    };
    // Directories exist for the first three rows, which lets the relative one become absolute. No
    // program file is made, so a name with a directory part is accepted without one.
    mkdirs("tools/Glimmora/bin");
    mkdirs("x/bin");
    for (const Case& c : std::vector<Case>{
             {dir_ + "/tools/Glimmora/bin/ostrel", dir_ + "/tools/Glimmora/bin", dir_ + "/tools"},
             {dir_ + "/x/bin/ostrel", dir_ + "/x/bin", dir_ + "/x/bin"},
             {"x\\bin\\ostrel", dir_ + "/x/bin", dir_ + "/x/bin"},             // relative, backslashes
             {"/tools/Glimmora/bin/ostrel", "/tools/Glimmora/bin", "/tools"},  // absent: as given
             {"/a/Glimmora/bin/b/Glimmora/bin/p", "/a/Glimmora/bin/b/Glimmora/bin", "/a"},
         }) {
        // Without the reset the first row's result would stay, since a second install_dir_init
        // changes nothing.
        install_root_reset_for_tests();
        install_dir_init(c.program.c_str());
        ASSERT_NE(install_dir(), nullptr) << c.program;
        EXPECT_EQ(std::string(install_dir()), c.install) << c.program;
        EXPECT_EQ(kestrow(), c.root) << c.program;
        // The program path stays exactly as passed, even with backslashes; the conversion shows in
        // the install directory alone.
        EXPECT_STREQ(program_path(), c.program.c_str());
    }
}

// The search passes e3, where "ostrel" is a directory, and e1, which is empty, and stops at the
// file in e2. A bare name is then replaced by the full path found.
TEST_F(InstallRoot, BareNameIsFoundAlongPath)
{
    mkdirs("e1");
    mkdirs("e2");
    mkdirs("e3/ostrel");  // a directory of that name does not count
    make_program("e2/ostrel");
    setenv("PATH", (dir_ + "/e3:" + dir_ + "/e1:" + dir_ + "/e2").c_str(), 1);
    install_dir_init("ostrel");
    EXPECT_EQ(std::string(install_dir()), dir_ + "/e2");
    EXPECT_EQ(std::string(program_path()), dir_ + "/e2/ostrel");
    EXPECT_EQ(kestrow(), dir_ + "/e2");
}

TEST_F(InstallRoot, EmptyPathElementIsTheCurrentDirectory)
{
    make_program("tool");
    // The two adjacent colons enclose the empty element. The hit is recorded as "./tool", yet the
    // install directory comes out absolute.
    setenv("PATH", ("/nonexistent::" + dir_ + "/none").c_str(), 1);
    install_dir_init("tool");
    EXPECT_EQ(std::string(program_path()), "./tool");
    EXPECT_EQ(std::string(install_dir()), dir_);
}

// Covers a PATH without a match, no PATH at all, and "/ostrel", where stripping the last component
// leaves no directory. Each falls back to the current directory, while the program path stays as
// given.
TEST_F(InstallRoot, NothingFoundLeavesTheCurrentDirectory)
{
    struct Case {
        const char* program;
        const char* path;
    };
    for (const Case& c :
         std::vector<Case>{{"ghost", "/nonexistent"}, {"ghost", nullptr}, {"/ostrel", "/nonexistent"}}) {
        install_root_reset_for_tests();
        if (c.path)
            setenv("PATH", c.path, 1);
        else
            unsetenv("PATH");
        install_dir_init(c.program);
        EXPECT_EQ(std::string(install_dir()), dir_) << c.program;
        EXPECT_EQ(kestrow(), dir_) << c.program;
        EXPECT_STREQ(program_path(), c.program);
    }
}

// The override replaces the directory taken from the program, but goes through the same steps:
// slashes are turned, the path is made absolute and "/Glimmora/bin" is cut off, giving "over" as
// the root.
TEST_F(InstallRoot, OverrideWins)
{
    mkdirs("over/Glimmora/bin");
    mkdirs("x/bin");
    setenv("KESTROW_OVERRIDE", "over\\Glimmora\\bin", 1);
    install_dir_init((dir_ + "/x/bin/ostrel").c_str());
    EXPECT_EQ(std::string(install_dir()), dir_ + "/over/Glimmora/bin");
    EXPECT_EQ(kestrow(), dir_ + "/over");

    install_root_reset_for_tests();
    setenv("KESTROW_OVERRIDE", "/p%s%d", 1);  // no format expansion
    install_dir_init((dir_ + "/x/bin/ostrel").c_str());
    EXPECT_EQ(kestrow(), "/p%s%d");

    install_root_reset_for_tests();
    setenv("KESTROW_OVERRIDE", "", 1);  // empty counts as unset
    install_dir_init((dir_ + "/x/bin/ostrel").c_str());
    EXPECT_EQ(kestrow(), dir_ + "/x/bin");
}

// Both directories exist, so the second call is ignored because the first was made, not because
// its path is missing.
TEST_F(InstallRoot, SecondCallChangesNothing)
{
    mkdirs("a/bin");
    mkdirs("b/bin");
    install_dir_init((dir_ + "/a/bin/p").c_str());
    install_dir_init((dir_ + "/b/bin/p").c_str());
    EXPECT_EQ(std::string(install_dir()), dir_ + "/a/bin");
    EXPECT_EQ(kestrow(), dir_ + "/a/bin");
}

// With no program name the directory comes from the running executable, and program_path() stays
// null, so callers must allow for that.
TEST_F(InstallRoot, NullProgramUsesTheExecutable)
{
    install_dir_init(nullptr);
    ASSERT_NE(exe_module_path(), nullptr);
    std::string exe = exe_module_path();
    EXPECT_EQ(std::string(install_dir()), exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(program_path(), nullptr);
}

TEST_F(InstallRoot, FailingToComeBackIsReported)
{
    mkdirs("d");
    plat_fault_set(PlatOp::chdir, EACCES, 1, 1);  // into d works, back does not
    testing::internal::CaptureStderr();
    set_install_dir("d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 23: Unable to change to directory path \"" + dir_ + "\".\n");
    EXPECT_EQ(std::string(install_dir()), dir_ + "/d");
    // The failed return left the process inside d, so the test clears the fault and goes back
    // itself before using another relative name.
    plat_fault_reset();
    ASSERT_EQ(chdir(dir_.c_str()), 0);

    set_install_dir("missing");
    EXPECT_STREQ(install_dir(), "missing") << "a directory that cannot be entered stays as given";
    // Passing the stored pointer back in must keep the same storage; releasing it before copying
    // would read freed memory. Null also leaves the value alone.
    const char* same = install_dir();
    set_install_dir(same);
    EXPECT_EQ(install_dir(), same);
    set_install_dir(nullptr);
    EXPECT_EQ(install_dir(), same);
}

// path_strip_last cuts at the last slash, so "a/b/" loses just the slash. It returns null when
// nothing would remain before the slash, as for "/a", or when there is no slash, as for "a".
TEST(InstallRootText, StripListAndSlashes)
{
    struct Strip {
        const char* in;
        const char* out;
    };
    for (const Strip& c :
         std::vector<Strip>{{"/a/b", "/a"}, {"a/b/", "a/b"}, {"/a", nullptr}, {"a", nullptr}}) {
        std::string s = c.in;
        char* r = path_strip_last(s.data());
        if (c.out)
            EXPECT_STREQ(r, c.out) << c.in;
        else
            EXPECT_EQ(r, nullptr) << c.in;
    }
    // path_list_next ends the element at p in place and returns the start of the rest, so the list
    // must be writable. At ";c" the character is not null, so the loop goes on and yields the
    // empty element before "c".
    char list[] = "a;b;;c";
    std::vector<std::string> parts;
    char* p = list;
    while (*p) {
        char* rest = path_list_next(p);
        parts.emplace_back(p);
        p = rest;
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "", "c"}));
    char s[] = "a\\b";
    // The return value points at the terminating null, here three characters in.
    EXPECT_EQ(slashes_forward(s), s + 3);
    EXPECT_STREQ(s, "a/b");
    EXPECT_EQ(slashes_forward(nullptr), nullptr);
}

std::vector<std::string> g_hooked;
int record_put(const char* text)
{
    g_hooked.emplace_back(text);
    return 0;
}

// The buffer grows to fit a long value and does not shrink afterwards. Each env_get may overwrite
// the previous result, so a caller must copy a value it wants to keep.
TEST(EnvAccess, GetGrowsTheSharedBuffer)
{
    env_access_reset_for_tests();
    EXPECT_EQ(env_buffer_size(), 1024u);
    setenv("ENV_TEST_LONG", std::string(3000, 'v').c_str(), 1);
    setenv("ENV_TEST_SHORT", "s", 1);
    const char* v = env_get("ENV_TEST_LONG");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v), std::string(3000, 'v'));
    EXPECT_EQ(env_buffer_size(), 3072u);
    const char* s = env_get("ENV_TEST_SHORT");
    EXPECT_STREQ(s, "s");
    EXPECT_EQ(s, v) << "one shared buffer";
    EXPECT_EQ(env_buffer_size(), 3072u);

    struct Case {
        size_t len;
        size_t size;
    };
    // A value of 1023 characters plus its null just fills the starting 1024 bytes. Once growth is
    // needed the size is a multiple of 1024 with at least one byte to spare: 2046 characters need
    // 2047 bytes and get 2048, but 2047 need 2048 and get 3072.
    for (const Case& c :
         std::vector<Case>{{1023, 1024}, {1024, 2048}, {2046, 2048}, {2047, 3072}, {2048, 3072}}) {
        // Puts the buffer back to 1024 bytes; otherwise a size reached by one row would carry into
        // the next.
        env_access_reset_for_tests();
        setenv("ENV_TEST_LONG", std::string(c.len, 'w').c_str(), 1);
        ASSERT_NE(env_get("ENV_TEST_LONG"), nullptr);
        EXPECT_EQ(env_buffer_size(), c.size) << c.len;
    }
    // Through env_get an empty variable looks the same as one never set.
    setenv("ENV_TEST_EMPTY", "", 1);
    EXPECT_EQ(env_get("ENV_TEST_EMPTY"), nullptr);
    EXPECT_EQ(env_get("ENV_TEST_NEVER_SET"), nullptr);
    unsetenv("ENV_TEST_LONG");
    unsetenv("ENV_TEST_SHORT");
    unsetenv("ENV_TEST_EMPTY");
    env_access_reset_for_tests();
}

TEST(EnvAccess, PutReachesTheEnvironmentAndTheHook)
{
    env_access_reset_for_tests();
    g_hooked.clear();
    // putenv places the caller's string itself in the environment, so these arrays are static and
    // must not go out of scope while set.
    static char first[] = "ENV_TEST_PUT=1";
    env_put(first);
    EXPECT_STREQ(getenv("ENV_TEST_PUT"), "1");
    EXPECT_TRUE(g_hooked.empty());
    // The hook is told in addition to the environment, not instead of it. Setting it to null stops
    // the calls, so the count stays at one after the third put.
    set_putenv_hook(record_put);
    static char second[] = "ENV_TEST_PUT=2";
    env_put(second);
    EXPECT_STREQ(getenv("ENV_TEST_PUT"), "2");
    EXPECT_EQ(g_hooked, std::vector<std::string>{"ENV_TEST_PUT=2"});
    set_putenv_hook(nullptr);
    static char third[] = "ENV_TEST_PUT=3";
    env_put(third);
    EXPECT_EQ(g_hooked.size(), 1u);
    unsetenv("ENV_TEST_PUT");
}

// Gives the library tests their own suite name with the same scratch directory and resets.
class LibraryPath : public InstallRoot {};

TEST_F(LibraryPath, InfoFileAndFlags)
{
    mkdirs("lib");
    mkdirs("plain");
    // An empty _info file is enough here: its presence is what marks the directory as a library.
    make_program("lib/_info");
    char* p = library_full_path("lib", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), dir_ + "/lib");
    // The caller owns the returned path and releases it with nopool_free.
    nopool_free(p);

    testing::internal::CaptureStderr();
    EXPECT_EQ(library_full_path("plain", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 25: Invalid Tessarin library \"plain\". No _info file found.\n");
    p = library_full_path("plain", kLibPathNoInfo);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), dir_ + "/plain");
    nopool_free(p);

    testing::internal::CaptureStderr();
    EXPECT_EQ(library_full_path("missing", 0), nullptr);
    // The quiet flag suppresses the message about the missing _info file, so the captured text
    // holds just the error for "missing".
    EXPECT_EQ(library_full_path("plain", kLibPathQuiet), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 23: Unable to change to directory path \"missing\".\n");

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir_) << "the current directory is put back";

    plat_fault_set(PlatOp::getcwd, EACCES);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library_full_path("lib", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 22: Unable to get current directory path. (Max path length = 4096)\n");
    // The first getcwd, which notes where to return, now succeeds and the second, inside the
    // library, fails. That gives error 24 instead of 22, and the current directory must still be
    // put back.
    plat_fault_set(PlatOp::getcwd, EACCES, 1, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library_full_path("lib", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 24: Unable to get full path of library \"lib\". (Max path length = 4096)\n");
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir_);
}

}  // namespace

namespace {

std::vector<std::pair<int, std::string>> g_messages;
void record_message(int number, uint32_t flags, const char* format, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    // The flags are stored in front of the text, so one comparison checks both.
    g_messages.emplace_back(number, std::to_string(flags) + ":" + buf);
}

int g_copies = 0;
char* counting_copy(const char* text)
{
    ++g_copies;
    // Copies with nopool_strdup so that the result can still be released with nopool_free.
    return nopool_strdup(text);
}

TEST_F(LibraryPath, SeamsForTheMessageSystemAndThePools)
{
    mkdirs("plain");
    g_messages.clear();
    g_copies = 0;
    set_library_path_message_fn(record_message);
    set_library_path_copy(counting_copy);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library_full_path("plain", 0), nullptr);
    EXPECT_EQ(library_full_path("missing", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the seam takes the messages";
    EXPECT_EQ(g_messages, (std::vector<std::pair<int, std::string>>{
                              {25, "2:Invalid Tessarin library \"plain\". No _info file found.\n"},
                              {23, "2:Unable to change to directory path \"missing\".\n"}}));
    char* p = library_full_path("plain", kLibPathNoInfo);
    ASSERT_NE(p, nullptr);
    // One copy after three calls: the two that failed never reached the copy function.
    EXPECT_EQ(g_copies, 1);
    nopool_free(p);
    // Both settings outlast the test, so they are cleared for later tests that expect messages on
    // stderr.
    set_library_path_message_fn(nullptr);
    set_library_path_copy(nullptr);
}

}  // namespace

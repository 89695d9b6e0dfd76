// Temporary files and directories, system identity and the Linux release.
#include "base/dstr.h"
#include "base/linux_release.h"
#include "base/report.h"
#include "base/sys_identity.h"
#include "base/temp_file.h"
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks temporary files and directories, host, user and module names, file system kinds, the
// clock and the Linux release detection. TempFiles gives each test a directory of its own, points
// TMPDIR at a subdirectory of it and collects made paths in name_. Error branches are reached by
// arming a fault for one platform operation and then capturing what is printed to standard error.
// LinuxRelease writes release files under a made-up root, so its results do not depend on the
// system the test runs on.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_fault_reset();
        report_reset();
        const char* t = getenv("TMPDIR");
        saved_tmpdir_ = t ? std::optional<std::string>(t) : std::nullopt;
        char tmpl[] = "/tmp/base_temp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(mkdir((dir_ + "/sys").c_str(), 0700), 0);
        setenv("TMPDIR", (dir_ + "/sys").c_str(), 1);
        // Follows setenv, so that no directory remembered from an earlier test stays in use.
        temp_file_reset_for_tests();
        dstrInit(&name_);
    }
    void TearDown() override
    {
        dstrFree(&name_);
        plat_fault_reset();
        if (saved_tmpdir_)
            setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        temp_file_reset_for_tests();
        // Permissions are opened up first, so that rm can enter and empty every directory.
        ASSERT_EQ(system(("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()), 0);
    }
    static void expect_drawn(const std::string& path, const std::string& stem)
    {
        // XXXXXX is replaced one for one, so the path is six characters longer than its stem.
        ASSERT_EQ(path.size(), stem.size() + 6) << path;
        EXPECT_EQ(path.substr(0, stem.size()), stem);
        // The 32 allowed characters are the digits and the lower-case letters without l, o, p and
        // u.
        for (char c : path.substr(stem.size()))
            EXPECT_NE(strchr("0123456789abcdefghijkmnqrstvwxyz", c), nullptr) << path;
    }
    std::optional<std::string> saved_tmpdir_;
    std::string dir_;
    dstr name_;
};

TEST_F(TempFiles, BadTemplatesAreRefused)
{
    // A template has to end in six capital X. These are empty, too short, end in Y or have a small
    // x at the end.
    for (const char* t : {"", "XXXXX", "abcXXXXXY", "/tmp/xXXXXx"}) {
        std::string s = t;
        // Cleared before the call, so that EINVAL can only come from the call itself.
        errno = 0;
        EXPECT_EQ(make_temp_fd(s.data()), -1) << t;
        EXPECT_EQ(errno, EINVAL) << t;
        errno = 0;
        EXPECT_EQ(make_temp_dir(s.data()), nullptr) << t;
        EXPECT_EQ(errno, EINVAL) << t;
    }
}

TEST_F(TempFiles, DrawnNamesUseTheAlphabetOnly)
{
    // A wrong character might show in just a few names, so many are drawn to make it likely to
    // turn up.
    for (int i = 0; i < 200; ++i) {
        std::string t = dir_ + "/n.XXXXXX";
        int fd = make_temp_fd(t.data());
        ASSERT_GE(fd, 0);
        close(fd);
        expect_drawn(t, dir_ + "/n.");
        struct stat st;
        ASSERT_EQ(stat(t.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    std::string d = dir_ + "/d.XXXXXX";
    // The template is rewritten in place, and the returned pointer is the caller's own buffer.
    ASSERT_EQ(make_temp_dir(d.data()), d.data());
    struct stat st;
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempFiles, MakeBuildsTheStemsAndModesFromTheUmask)
{
    mode_t old = umask(022);
    // Has to come after umask, so that the modes are worked out from 022.
    temp_file_reset_for_tests();
    const char* f = temp_file_make(dir_.c_str(), nullptr, &name_);
    ASSERT_NE(f, nullptr);
    expect_drawn(f, dir_ + "/orvanetmp.");
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "0600 | (0066 & ~022)";
    const char* d = temp_dir_make(dir_.c_str(), "pre_", &name_);
    ASSERT_NE(d, nullptr);
    expect_drawn(d, dir_ + "/pre_");
    ASSERT_EQ(stat(d, &st), 0);
    // 0700 | (0077 & ~022): the mask leaves 0055 for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    umask(old);
}

TEST_F(TempFiles, MakeFailuresAreReportedAndLeaveNothing)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_file_make((dir_ + "/missing").c_str(), nullptr, &name_), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind limited to position 0 tests how the text begins; the drawn characters and the error
    // text after the stem are not compared.
    EXPECT_EQ(err.rfind("Error 3: System call 'mkstemp " + dir_ + "/missing/orvanetmp.", 0), 0u) << err;

    // The file already exists when chmod fails, and name_ still holds its path, which is how the
    // test can look for it afterwards.
    plat_fault_set(PlatOp::chmod, EPERM);
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_file_make(dir_.c_str(), "c", &name_), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 3: System call 'chmod " + dir_ + "/c", 0), 0u) << err;
    EXPECT_NE(access(dstrValue(&name_), F_OK), 0) << "the file is deleted again";

    plat_fault_set(PlatOp::close, EIO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_file_make(dir_.c_str(), "k", &name_), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 3: System call 'close " + dir_ + "/k", 0), 0u) << err;
    EXPECT_NE(access(dstrValue(&name_), F_OK), 0);

    plat_fault_set(PlatOp::mkdir, EACCES);
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_dir_make(dir_.c_str(), "m", &name_), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 1933: Failed to create directory \"" + dir_ + "/m", 0), 0u) << err;

    plat_fault_set(PlatOp::chmod, EPERM, 1);  // make_temp_dir's own chmod
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_dir_make(dir_.c_str(), "q", &name_), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 1933: Failed to create directory \"" + dir_ + "/q", 0), 0u) << err;
    // The drawn name is not known here, so a shell pattern is used; ls fails if nothing matches.
    EXPECT_NE(system(("ls -d " + dir_ + "/q* >/dev/null 2>&1").c_str()), 0) << "nothing left behind";

    // The first chmod passes and the second fails, so the directory was already made and has to be
    // removed.
    plat_fault_set(PlatOp::chmod, EPERM, 1, 1);  // the mask's chmod after a good make
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_dir_make(dir_.c_str(), "r", &name_), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 3: System call 'chmod " + dir_ + "/r", 0), 0u) << err;
    EXPECT_NE(system(("ls -d " + dir_ + "/r* >/dev/null 2>&1").c_str()), 0) << "removed again";
}

TEST_F(TempFiles, CreatePlacesTheObject)
{
    // An existing dir is used, whatever the result.
    const char* f = temp_file_create(dir_.c_str(), "x", &name_);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f).rfind(dir_ + "/x", 0), 0u);

    // A missing dir is reported; the system temporary directory takes the file.
    testing::internal::CaptureStderr();
    f = temp_file_create((dir_ + "/gone").c_str(), nullptr, &name_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 164: Directory '" + dir_ + "/gone'  does not exist.\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f).rfind(dir_ + "/sys/orvanetmp.", 0), 0u);

    // An existing dir in which nothing can be made: NULL, nowhere else tried.
    plat_fault_set(PlatOp::open, EACCES, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_file_create(dir_.c_str(), "y", &name_), nullptr);
    testing::internal::GetCapturedStderr();
    // The fault was armed without a limit and would also stop the later parts of this test.
    plat_fault_reset();

    // A $TMPDIR that does not exist: reported, and the current directory takes the object.
    setenv("TMPDIR", (dir_ + "/nowhere").c_str(), 1);
    temp_file_reset_for_tests();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The fallback object lands in the current directory, so the test moves into dir_, where
    // TearDown deletes it.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    testing::internal::CaptureStderr();
    const char* d = temp_dir_create(nullptr, nullptr, &name_);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(err, "Error 164: Directory '" + dir_ +
                       "/nowhere' specified with environment variable $TMPDIR does not exist.\n");
    ASSERT_NE(d, nullptr);
    // Directories have a default stem of their own, orvanetmpdir against orvanetmp for files.
    EXPECT_EQ(std::string(d).rfind("./orvanetmpdir.", 0), 0u);
}

TEST_F(TempFiles, Fopen)
{
    FILE* f = temp_file_fopen(dir_.c_str(), "w_", &name_, "w");
    ASSERT_NE(f, nullptr);
    fputs("data", f);
    fclose(f);
    std::ifstream in(dstrValue(&name_));
    std::string body;
    in >> body;
    EXPECT_EQ(body, "data");

    EXPECT_EQ(temp_file_fopen(dir_.c_str(), "n_", &name_, nullptr), nullptr);
    EXPECT_EQ(access(dstrValue(&name_), F_OK), 0) << "mode NULL: the file is made, its path kept";

    testing::internal::CaptureStderr();
    EXPECT_EQ(temp_file_fopen(dir_.c_str(), "bad_", &name_, "no-such-mode"), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 3: System call 'fopen " + dir_ + "/bad_", 0), 0u) << err;
    EXPECT_STREQ(dstrValue(&name_), "") << "name emptied";
    // With name_ emptied there is no path to test, so a leftover is searched for by its stem.
    std::string leftover = "ls " + dir_ + "/bad_* >/dev/null 2>&1";
    EXPECT_NE(system(leftover.c_str()), 0) << "no file left behind";
}

TEST(SysIdentity, NamesAndFallbacks)
{
    plat_fault_reset();
    EXPECT_STRNE(host_name(), "<somewhere>");
    EXPECT_STRNE(user_name(), "<someone>");
    dstr d;
    dstrInit(&d);
    EXPECT_EQ(host_name_to_dstr(&d), 1);
    EXPECT_STREQ(dstrValue(&d), host_name());
    EXPECT_EQ(host_name_to_dstr(nullptr), 0);

    // One armed fault serves one call, which is why host_name is armed again further down.
    plat_fault_set(PlatOp::host_name, EPERM);
    EXPECT_STREQ(host_name(), "<somewhere>");
    plat_fault_set(PlatOp::user_name, ENOENT);
    EXPECT_STREQ(user_name(), "<someone>");
    plat_fault_set(PlatOp::host_name, EPERM);
    // The fallback text counts as a result, so 1 is returned here too.
    EXPECT_EQ(host_name_to_dstr(&d), 1);
    EXPECT_STREQ(dstrValue(&d), "<somewhere>");
    dstrFree(&d);
    plat_fault_reset();
}

TEST(SysIdentity, ModuleFileName)
{
    plat_fault_reset();
    report_reset();
    const char* p = module_file_name();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], '/');
    EXPECT_NE(strstr(p, "test_base"), nullptr);
    // A failed lookup gives null and a report, with no substitute name as for host and user.
    plat_fault_set(PlatOp::exe_path, ENOENT);
    testing::internal::CaptureStderr();
    EXPECT_EQ(module_file_name(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 3: System call 'GetModuleFileName' failed.\n");
    plat_fault_reset();
}

TEST(SysIdentity, FileSystemKind)
{
    plat_fault_reset();
    report_reset();
    // The second argument is a quiet flag: 0 reports a failure, 1 keeps it silent.
    const char* t = path_fs_type("/proc/self", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "proc");
    EXPECT_EQ(path_is_on_nfs("/proc"), 0);

    // Three failures cover the three lookups that follow, two quiet and one reported.
    plat_fault_set(PlatOp::mountinfo, EACCES, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(path_fs_type("/x", 1), nullptr);
    // A file system that cannot be determined counts as not being NFS.
    EXPECT_EQ(path_is_on_nfs("/x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "quiet, and nfs asks quietly";
    testing::internal::CaptureStderr();
    EXPECT_EQ(path_fs_type("/x", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 3: System call 'GetVolumePathName /x' failed.\n");
    plat_fault_reset();
}

TEST(SysIdentity, Time)
{
    uint32_t s = 0;
    int ms = -1;
    time_now_ms(&s, &ms);
    // The clocks are read one after the other, so a difference of up to two seconds is accepted;
    // the inner cast cuts time to the 32 bits that time_now_ms delivers.
    EXPECT_NEAR(static_cast<double>(s), static_cast<double>(static_cast<uint32_t>(time(nullptr))), 2.0);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 999);
}

class LinuxRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/base_release.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir((root_ + "/etc").c_str(), 0755), 0);
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }
    void put(const std::string& name, const std::string& body)
    {
        std::ofstream(root_ + "/etc/" + name) << body;
    }
    std::string root_;
};

TEST_F(LinuxRelease, ReleaseFilesInOrder)
{
    struct Case {
        const char* file;
        const char* body;
        int version, patch, code;
    };
    // A SuSE-release file gives code 4 in all three cases, even for unrelated text. At most two
    // numbers of a release count: 7.9.2009 becomes version 7 and patch 9, while 22.04.3 gives 22
    // and 0.
    for (const Case& c : std::vector<Case>{
             {"SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 3\n", 11,
              3, 4},
             {"SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)\n", 0, 0, 4},
             {"SuSE-release", "something else\n", 0, 0, 4},
             {"redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n", 5, 4, 1},
             {"redhat-release", "Red Hat Linux release 9 (Shrike)\n", 9, 0, 0},
             {"redhat-release", "CentOS Linux release 7.9.2009 (Core)\n", 7, 9, 5},
             {"redhat-release", "CentOS release 6.10 (Final)\n", 6, 10, 5},
             {"redhat-release", "Mandriva Linux release 2010.0\n", 2010, 0, 3},
             {"redhat-release", "Fedora release 39\n", 0, 0, 0},
             {"mandrake-release", "Mandriva Linux release 2008\n", 2008, 0, 3},
             {"mandrake-release", "Mandrake Linux release 10.1\n", 0, 0, 2},
             {"issue", "Welcome to SUSE Linux Enterprise Server 10 SP2 (i586) - Kernel \\r (\\l).\n", 10, 2,
              4},
             {"issue", "Red Hat Enterprise Linux AS release 4 (Nahant)\n", 4, 0, 0},
             {"issue", "CentOS release 5.8 (Final)\n", 5, 8, 5},
             {"issue", "Ubuntu 22.04.3 LTS \\n \\l\n", 22, 0, 6},
             {"issue", "Debian GNU/Linux 12 \\n \\l\n", 0, 0, 7},
         }) {
        // Only the file under test may be present, since another release file could be picked
        // instead. The pattern stands outside the quotes so that the shell expands it.
        ASSERT_EQ(system(("rm -f '" + root_ + "'/etc/*").c_str()), 0);
        put(c.file, c.body);
        // No case expects -1, so an output that the detection leaves unwritten would show.
        int v = -1, p = -1, code = -1;
        linux_release_detect_in(root_.c_str(), &v, &p, &code);
        EXPECT_EQ(code, c.code) << c.file << ": " << c.body;
        EXPECT_EQ(v, c.version) << c.file << ": " << c.body;
        EXPECT_EQ(p, c.patch) << c.file << ": " << c.body;
    }
    ASSERT_EQ(system(("rm -f '" + root_ + "'/etc/*").c_str()), 0);
    int v = -1, p = -1, code = -1;
    linux_release_detect_in(root_.c_str(), &v, &p, &code);
    // With no release file at all, the code is the 7 also given for Debian, with version and patch
    // 0.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p, 0);
}

TEST_F(LinuxRelease, OneFile)
{
    struct Case {
        const char* body;
        int version, patch, code;
    };
    // The file is called one in every case, so the system has to be recognised from its text. A
    // Mandrake line here yields 10 and 1, where the mandrake-release file above gave 0 and 0.
    for (const Case& c : std::vector<Case>{
             {"SuSE Linux 9.3 (i586)\nVERSION = 9.3\n", 9, 0, 4},
             {"Red Hat Enterprise Linux Server release 6.5\n", 6, 5, 1},
             {"Red Hat Linux release 7.3 (Valhalla)\n", 7, 3, 0},
             {"CentOS Linux release 8.4.2105\n", 8, 4, 5},
             {"Mandrake Linux release 10.1 (Official)\n", 10, 1, 2},
             {"Ubuntu 20.04 LTS\n", 20, 0, 6},
             {"Debian GNU/Linux 12\n", 0, 0, 7},
             {"SUSE "
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
              "AAAAAA"
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
              "AAAAAA"
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
              "AAAAAA 1\n",
              0, 0, 4},  // an over-long name is cut, never overruns
         }) {
        put("one", c.body);
        int v = -1, p = -1, code = -1;
        linux_release_detect_file((root_ + "/etc/one").c_str(), &v, &p, &code);
        EXPECT_EQ(code, c.code) << c.body;
        EXPECT_EQ(v, c.version) << c.body;
        EXPECT_EQ(p, c.patch) << c.body;
    }
    int v = -1, p = -1, code = -1;
    linux_release_detect_file((root_ + "/etc/none").c_str(), &v, &p, &code);
    // A file that cannot be opened gives 7 too, and the version is set to 0 instead of being left
    // at -1.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(v, 0);
}

TEST_F(LinuxRelease, ScanLine)
{
    put("f", "first\nKEY = 42\nKEY = 7\n");
    FILE* f = fopen((root_ + "/etc/f").c_str(), "r");
    int out = -1;
    // The scan skips lines that do not match and stops at the first that does, so the later KEY =
    // 7 is not used.
    EXPECT_EQ(file_scan_line_for(f, "KEY = %d\n", &out), 0);
    EXPECT_EQ(out, 42);
    out = -1;
    EXPECT_EQ(file_scan_line_for(f, "NONE = %d\n", &out), 1);
    // Without a match the output keeps its old value.
    EXPECT_EQ(out, -1);
    fclose(f);
    // A null stream counts as no match, so a failed fopen can be passed straight in.
    EXPECT_EQ(file_scan_line_for(nullptr, "KEY = %d\n", &out), 1);
}

}  // namespace

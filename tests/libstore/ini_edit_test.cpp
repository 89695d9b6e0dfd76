// Editing the ini file under its lock: round trips, the read-only fallback, locks
// nested and contended between real processes.
#include "base/ini_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/dstr.h"
#include "libstore_test_support.h"
#include "platform/clock.h"

namespace {

using namespace ini_test;

// Filled by record_sleep instead of any real waiting. SetUp empties it, so a test sees just its
// own waits. A forked child works on its own copy, so its waits do not show up here.
std::vector<unsigned> g_sleeps;
void record_sleep(unsigned ms) { g_sleeps.push_back(ms); }

// Fixture that puts record_sleep in place of the platform's sleep for the length of a test, so
// that a busy lock costs no time and its waits can be counted.
class IniEdit : public StoreScratch {
protected:
    void SetUp() override
    {
        StoreScratch::SetUp();
        g_sleeps.clear();
        previous_sleep_ = plat_set_sleep_fn(record_sleep);
    }
    void TearDown() override
    {
        // Locks belong to the process, not to the test: AHundredLocksAtMost ends with all its
        // locks held, and without this release the next test would start with no room for another.
        // It comes before the base class's teardown, while the recording sleep is still in place.
        ReleaseAllIniLocks();
        plat_set_sleep_fn(previous_sleep_);
        StoreScratch::TearDown();
    }
    // Edits a copy of text and returns the file afterwards; no helper file stays.
    std::string edit(const std::string& text, const char* section, const char* variable, const char* value,
                     int expect = 0)
    {
        // The file is written afresh on each call, so one case of a table cannot affect the next.
        const std::string file = path("e.ini");
        write_file(file, text);
        EXPECT_EQ(EditIniFile(section, variable, value, file.c_str()), expect);
        // Checked for refused edits too. It holds because no caller has locked e.ini beforehand;
        // an edit inside a held lock would leave the lock file in place.
        EXPECT_FALSE(exists(file + "_lock"));
        EXPECT_FALSE(exists(file + "_new"));
        return read_file(file);
    }
    PlatSleepFn previous_sleep_ = nullptr;
};

// Input with the awkward parts together: a variable doubled in different case (Lib, lib), a value
// continued over two lines, comments and a blank line to keep, and a second section with the same
// variable name that an edit of [library] must leave alone.
const char kBase[] =
    "; top comment\n"
    "[library]\n"
    "work = ./work\n"
    "; keep me\n"
    "Lib = a\n"
    "\n"
    "long = one\\\n"
    "two\n"
    "lib = b\n"
    "[other]\n"
    "lib = c\n";

// Compares whole files, so that a change outside the edited variable fails as well as a wrong
// value.
TEST_F(IniEdit, RoundTrips)
{
    struct Case {
        const char* name;
        const char* section;
        const char* variable;
        const char* value;
        const char* input;
        const char* output;
    };
    // The outputs also fix how untouched lines come out. Within the edited section a continued
    // value is joined ("long = onetwo"), while a section that is only passed over keeps it as
    // written, as when [other] is edited. A replaced line takes the caller's spelling ("Lib = a"
    // becomes "lib = z"). A null value removes the variable, and a null variable removes all of
    // the section's variables but keeps its comments and blank lines.
    const Case cases[] = {
        {"doubled variable set twice", "library", "lib", "z", kBase,
         "; top comment\n[library]\nwork = ./work\n; keep me\nlib = z\n\nlong = onetwo\n"
         "lib = z\n[other]\nlib = c\n"},
        {"doubled variable removed", "library", "LIB", nullptr, kBase,
         "; top comment\n[library]\nwork = ./work\n; keep me\n\nlong = onetwo\n[other]\n"
         "lib = c\n"},
        {"missing variable added at the section's end", "library", "new", "n", kBase,
         "; top comment\n[library]\nwork = ./work\n; keep me\nLib = a\n\nlong = onetwo\n"
         "lib = b\nnew = n\n[other]\nlib = c\n"},
        {"all variables of a section removed", "library", nullptr, nullptr, kBase,
         "; top comment\n[library]\n; keep me\n\n[other]\nlib = c\n"},
        {"missing section appended", "added", "v", "1", kBase,
         "; top comment\n[library]\nwork = ./work\n; keep me\nLib = a\n\nlong = one\\\ntwo\n"
         "lib = b\n[other]\nlib = c\n[added]\nv = 1\n"},
        {"missing section, removal adds nothing", "added", nullptr, nullptr, kBase, kBase},
        {"no final line end before an append", "s", "v", "1", "[t]\nx = 1", "[t]\nx = 1\n[s]\nv = 1\n"},
        {"no final line end in the edited section", "t", "v", "2", "[t]\nx = 1", "[t]\nx = 1\nv = 2\n"},
        {"maddock edits pembry", "maddock", "v", "2", "[pembry]\nv = 1\n[maddock]\nv = 0\n",
         "[pembry]\nv = 2\n[maddock]\nv = 0\n"},
        {"last section without its header's successor", "other", "lib", "d", kBase,
         "; top comment\n[library]\nwork = ./work\n; keep me\nLib = a\n\nlong = one\\\ntwo\n"
         "lib = b\n[other]\nlib = d\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit(c.input, c.section, c.variable, c.value), c.output) << c.name;
}

TEST_F(IniEdit, TextsTheFileCannotHoldAreRefused)
{
    struct Case {
        const char* section;
        const char* variable;
        const char* value;
    };
    // Each text would read back as something else: a line break in a name or value starts a new
    // line, a leading ';' or '[' makes a comment or a header, and a final backslash joins the next
    // line to the value. The last case has a null value, so names are checked for removals too.
    const Case cases[] = {
        {"s", "", "v"},       {"s", "a b", "v"},   {"s", "a=b", "v"},      {"s", "[x", "v"},
        {"s", ";x", "v"},     {"s", "a\nb", "v"},  {"s", "a", "v\nw = 1"}, {"s", "a", "v\r"},
        {"s", "a", "ends\\"}, {"s\n[t", "a", "v"}, {nullptr, "a", "v"},    {"s", "a\tb", nullptr},
    };
    for (const auto& c : cases) {
        // Emptied per case, so the message found below comes from this edit and not from an
        // earlier one.
        captured() = Captured{};
        EXPECT_EQ(edit("[s]\na = 1\n", c.section, c.variable, c.value, INI_EDIT_BAD_TEXT), "[s]\na = 1\n")
            << (c.variable ? c.variable : "(null)");
        EXPECT_NE(captured().errors.find("not written"), std::string::npos);
    }
    // Inner white space and '=' in a value are fine.
    EXPECT_EQ(edit("[s]\n", "s", "a", "x = y z"), "[s]\na = x = y z\n");
}

TEST_F(IniEdit, FailuresKeepTheFile)
{
    // Not written yet: the first edit needs the file to be absent.
    const std::string file = path("f.ini");
    // The source cannot be read: 3, and no copy left behind.
    EXPECT_EQ(EditIniFile("s", "a", "1", file.c_str()), INI_EDIT_NO_SOURCE);
    EXPECT_FALSE(exists(file + "_new"));
    EXPECT_FALSE(exists(file + "_lock"));

    // The copy cannot be created: 2.
    write_file(file, "[s]\na = 0\n");
    plat_fault_set(PlatOp::create, EACCES);
    EXPECT_EQ(EditIniFile("s", "a", "1", file.c_str()), INI_EDIT_NO_LOCK);
    EXPECT_EQ(read_file(file), "[s]\na = 0\n");

    // The replacement fails: 4 (never success), the edited copy stays beside the file,
    // and WriteIniString says so.
    captured() = Captured{};
    plat_fault_set(PlatOp::rename, EBUSY);
    EXPECT_EQ(WriteIniString("s", "a", "1", file.c_str()), INI_EDIT_NOT_REPLACED);
    EXPECT_EQ(read_file(file), "[s]\na = 0\n");
    EXPECT_EQ(read_file(file + "_new"), "[s]\na = 1\n");
    EXPECT_FALSE(exists(file + "_lock"));
    EXPECT_NE(captured().transcript.find("Unable to replace existing ini file (" + file + ")"),
              std::string::npos);
    EXPECT_NE(captured().errors.find("WriteIniString " + file + " failed: 4"), std::string::npos);

    // The edited copy's data cannot be flushed: nothing is replaced either, since a crash
    // of the machine could then leave an empty file in the old one's place.
    std::remove((file + "_new").c_str());
    plat_fault_set(PlatOp::fsync, EIO);
    EXPECT_EQ(WriteIniString("s", "a", "2", file.c_str()), INI_EDIT_NOT_REPLACED);
    EXPECT_EQ(read_file(file), "[s]\na = 0\n");
    // The result is ignored, so it does not matter whether the failed flush left its copy behind.
    std::remove((file + "_new").c_str());
    // No fault is cleared before this call: the one set for fsync was used up by the failed write,
    // and the same edit now succeeds.
    EXPECT_EQ(WriteIniString("s", "a", "2", file.c_str()), 0);
    EXPECT_EQ(read_file(file), "[s]\na = 2\n");
}

TEST_F(IniEdit, ReplacementKeepsPermissionsAndClearsTheTable)
{
    const std::string file = path("p.ini");
    write_file(file, "[s]\na = 0\n");
    // Differs from the 0644 that a new file gets under the common umask 022, so the check below
    // cannot pass merely because of the default mode.
    chmod(file.c_str(), 0640);
    SetIniFileName(file.c_str());
    LoadIniCache();
    // A null file name means the one given to SetIniFileName, here p.ini.
    EXPECT_EQ(WriteIniString("s", "a", "1", nullptr), 0);
    // The table loaded above still held a = 0. Since the write drops it, ReadIniString below has
    // to fetch the new value.
    EXPECT_EQ(IniCacheLoaded(), 0);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    dstr out;
    dstrInit(&out);
    ReadIniString("s", "a", "", &out, nullptr);
    EXPECT_STREQ(dstrValue(&out), "1");
    dstrFree(&out);
}

TEST_F(IniEdit, ReadOnlyFileChainsFromALocalOne)
{
    ASSERT_EQ(mkdir(path("ro").c_str(), 0755), 0);
    const std::string shared = path("ro/shared.ini");
    write_file(shared, "[library]\nieee = /x/ieee\nAutoLibMapping = 1\nmine = /m\n[ostrel]\nk = v");
    SetIniFileName(shared.c_str());
    // Root may write anywhere: the platform refuses write access for the test instead.
    plat_fault_set(PlatOp::access_write, EACCES);
    EXPECT_EQ(WriteIniString("library", "work", "./work", nullptr), 0);
    EXPECT_STREQ(GetIniFileName(), "tessarin.ini");
    // The local file reaches the shared one through "others", so ieee and mine are not repeated in
    // it. AutoLibMapping is copied, the new variable goes to the section's end, and the other
    // section follows unchanged, down to its missing final line end.
    EXPECT_EQ(read_file("tessarin.ini"),
              "[library]\nothers = " + shared + "\nAutoLibMapping = 1\nwork = ./work\n[ostrel]\nk = v");
    EXPECT_EQ(read_file(shared), "[library]\nieee = /x/ieee\nAutoLibMapping = 1\nmine = /m\n[ostrel]\nk = v");
    for (const char* helper : {"tessarin.ini_new", "tessarin.ini_lock"})
        EXPECT_FALSE(exists(helper)) << helper;
    EXPECT_FALSE(exists(shared + "_lock"));
    EXPECT_FALSE(exists(shared + "_new"));
}

TEST_F(IniEdit, ReadOnlyFallbackNeverOverwritesALocalFile)
{
    const std::string shared = path("shared.ini");
    write_file(shared, "[library]\n");
    // A file of the fallback's name is already there, so the write has to fail instead of chaining
    // from it.
    write_file("tessarin.ini", "[mine]\nkeep = 1\n");
    plat_fault_set(PlatOp::access_write, EACCES);
    EXPECT_EQ(WriteIniString("library", "work", "w", shared.c_str()), INI_EDIT_NO_LOCK);
    EXPECT_EQ(read_file("tessarin.ini"), "[mine]\nkeep = 1\n");
    EXPECT_EQ(read_file(shared), "[library]\n");
    EXPECT_NE(captured().errors.find("WriteIniString " + shared + " failed: 2"), std::string::npos);
}

TEST_F(IniEdit, CopyWithVariableAddsAMissingSection)
{
    write_file(path("in.ini"), "[s]\na = 1");
    FILE* in = std::fopen(path("in.ini").c_str(), "r");
    FILE* out = std::fopen(path("out.ini").c_str(), "w");
    // The output stream comes before the input. The input's last line has no line end, so one must
    // be added before the new section's header.
    CopyIniWithVariable("library", "others", "/p.ini", out, in);
    std::fclose(in);
    // Must precede the read below, since the text may still sit in the stream's buffer until the
    // close.
    std::fclose(out);
    EXPECT_EQ(read_file(path("out.ini")), "[s]\na = 1\n[library]\nothers = /p.ini\n");
}

TEST_F(IniEdit, LocksNestAndKeepTheirOrder)
{
    const std::string a = path("a.ini"), b = path("b.ini"), c = path("c.ini");
    EXPECT_EQ(LockIniFile(a.c_str()), 0);
    EXPECT_EQ(LockIniFile(a.c_str()), 0);
    // Counts locked files, not nested calls: two locks of a.ini make one.
    EXPECT_EQ(IniLocksHeld(), 1);
    // Undoes just the inner lock; the lock file goes with the last matching unlock.
    UnlockIniFile(a.c_str());
    EXPECT_TRUE(exists(a + "_lock"));
    UnlockIniFile(a.c_str());
    EXPECT_FALSE(exists(a + "_lock"));
    UnlockIniFile(a.c_str());  // not held: nothing

    for (const auto& p : {a, b, c})
        EXPECT_EQ(LockIniFile(p.c_str()), 0);
    // Releases the middle one of three, which must not disturb the locks taken before and after
    // it.
    UnlockIniFile(b.c_str());
    EXPECT_TRUE(exists(a + "_lock"));
    EXPECT_FALSE(exists(b + "_lock"));
    EXPECT_TRUE(exists(c + "_lock"));
    EXPECT_EQ(IniLocksHeld(), 2);
    // An edit inside a held lock nests and leaves it held.
    write_file(c, "[s]\n");
    EXPECT_EQ(EditIniFile("s", "v", "1", c.c_str()), 0);
    EXPECT_TRUE(exists(c + "_lock"));
    ReleaseAllIniLocks();
    EXPECT_FALSE(exists(a + "_lock"));
    EXPECT_FALSE(exists(c + "_lock"));
    EXPECT_EQ(IniLocksHeld(), 0);
}

TEST_F(IniEdit, AHundredLocksAtMost)
{
    // Takes l0 to l99, which fills the table; l100 is then the first one refused.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(LockIniFile(path("l" + std::to_string(i)).c_str()), 0) << i;
    captured() = Captured{};
    EXPECT_EQ(LockIniFile(path("l100").c_str()), 1);
    EXPECT_EQ(captured().numbers, std::vector<int>{30});
    EXPECT_NE(captured().errors.find(path("l100_lock") + "\". Too many libraries locked. (Max 100)"),
              std::string::npos);
    // l100 does not exist as a file either, yet the result is the lock's failure and not
    // INI_EDIT_NO_SOURCE: the lock is taken before the source is opened.
    EXPECT_EQ(EditIniFile("s", "v", "1", path("l100").c_str()), INI_EDIT_NO_LOCK);
    // A held one still nests.
    EXPECT_EQ(LockIniFile(path("l7").c_str()), 0);
}

TEST_F(IniEdit, BusyLockIsTriedTwentySixTimes)
{
    // Another process holds the lock for the whole wait (the clock is injected, so the
    // 25 waits take no time).
    const std::string file = path("busy.ini");
    write_file(file, "[s]\n");
    // Two pipes keep the processes in step: the holder reports on "ready" once it has tried the
    // lock, then keeps it until a byte arrives on "done".
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(done[1]);
        const int locked = LockIniFile(file.c_str());
        char c = locked == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(3);
        // End of file (0) is accepted as well as a byte, so the holder also lets go if the parent
        // process ends early.
        if (read(done[0], &c, 1) < 0)
            _exit(4);
        // Needed here because _exit skips the release registered for a normal exit.
        ReleaseAllIniLocks();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a holder that dies early makes the read
    // below return 0 instead of blocking forever.
    close(ready[1]);
    close(done[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(EditIniFile("s", "v", "1", file.c_str()), INI_EDIT_NO_LOCK);
    // 26 tries have 25 gaps of 1000 ms between them; after the last failed try there is no further
    // wait.
    EXPECT_EQ(g_sleeps, std::vector<unsigned>(25, 1000u));
    // The holder was named on tries 5, 10, 15, 20 and 25.
    int waits = 0;
    for (int n : captured().numbers)
        waits += n == 6;
    EXPECT_EQ(waits, 5);
    EXPECT_NE(captured().errors.find(", pid = " + std::to_string(holder)), std::string::npos);
    EXPECT_NE(captured().transcript.find("-- Giving up waiting on lock. Lockfile is \"" + file + "_lock\"."),
              std::string::npos);
    EXPECT_EQ(read_file(file), "[s]\n");

    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    // Waiting for the holder's end makes sure that its release is done before the lock file is
    // looked for.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(file + "_lock"));
    // Free again: the edit goes through at once.
    g_sleeps.clear();
    EXPECT_EQ(EditIniFile("s", "v", "1", file.c_str()), 0);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(read_file(file), "[s]\nv = 1\n");
}

TEST_F(IniEdit, LocksHeldAtExitAreRemoved)
{
    const std::string file = path("x.ini");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // exit (not _exit) runs the registered release.
        std::exit(LockIniFile(file.c_str()) == 0 && LockIniFile(path("y.ini").c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means that both locks were really taken, so the missing lock files below were
    // removed and not simply never created.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(file + "_lock"));
    EXPECT_FALSE(exists(path("y.ini_lock")));
}

}  // namespace

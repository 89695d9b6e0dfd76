// Directory walks, recursive creation and deletion, deletion with retry.
#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/rbtree.h"
#include "base/report.h"
#include "base/transcript.h"
#include "platform/clock.h"
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for real waiting: the hook stores the requested milliseconds, so the retry tests run
// at once and can compare the exact delays.
std::vector<unsigned> g_slept;
void record_sleep(unsigned ms) { g_slept.push_back(ms); }

class DirOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Injected faults, report state, transcript and sleep hook live outside the fixture. They
        // are reset here as well as in TearDown, so a test does not inherit them from whatever ran
        // before.
        plat_fault_reset();
        report_reset();
        msgTranscriptReset();
        g_slept.clear();
        plat_set_sleep_fn(record_sleep);
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/base_dirops.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        plat_fault_reset();
        plat_set_sleep_fn(nullptr);
        msgTranscriptReset();
        // Giving the owner full access again lets rm enter directories whose mode a test has
        // restricted. The semicolon makes the status of rm the one that is checked; a complaint
        // from chmod does not count.
        ASSERT_EQ(system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    void touch(const std::string& n) { close(open(path(n).c_str(), O_WRONLY | O_CREAT, 0644)); }
    void mkd(const std::string& n) { ASSERT_EQ(mkdir(path(n).c_str(), 0755), 0); }
    bool exists(const std::string& n) const
    {
        struct stat st;
        // lstat looks at the link itself, so a symbolic link counts as existing even when its
        // target is gone.
        return lstat(path(n).c_str(), &st) == 0;
    }
    std::string dir_;
};

// Collects the entries of a walk; stops after `stop_after` entries when it is not 0.
struct Walk {
    // Directory order is not specified. Keying by name lets a test compare the whole result
    // without depending on it.
    std::map<std::string, int> seen;
    size_t stop_after = 0;
    static int fn(const char*, const char* name, int is_dir, void* user)
    {
        auto* w = static_cast<Walk*>(user);
        w->seen[name] = is_dir;
        // A nonzero result asks the walk to stop. With stop_after at 0 the result is 0 for each
        // entry and the walk runs to its end.
        return w->stop_after && w->seen.size() >= w->stop_after ? 1 : 0;
    }
};

TEST_F(DirOps, ForEachSkipsDotsAndNeverCallsALinkADirectory)
{
    touch("f");
    mkd("sub");
    ASSERT_EQ(symlink(path("sub").c_str(), path("link").c_str()), 0);
    Walk w;
    EXPECT_EQ(dir_for_each(dir_.c_str(), Walk::fn, &w), 0);
    // The link leads to a directory but is reported with 0. A caller that descends on is_dir
    // therefore stays inside the tree it was given.
    EXPECT_EQ(w.seen, (std::map<std::string, int>{{"f", 0}, {"sub", 1}, {"link", 0}}));
    Walk stop;
    stop.stop_after = 1;
    // A stop requested by the callback gives -1, which can't be confused with 0 for a complete
    // walk or with the positive errno values of a failed one.
    EXPECT_EQ(dir_for_each(dir_.c_str(), Walk::fn, &stop), -1);
    EXPECT_EQ(stop.seen.size(), 1u);
}

TEST_F(DirOps, ForEachFailures)
{
    touch("f");
    Walk w;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dir_for_each(path("missing").c_str(), Walk::fn, &w), ENOENT);
    EXPECT_EQ(dir_for_each(path("f").c_str(), Walk::fn, &w), ENOTDIR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "not found is quiet";

    plat_fault_set(PlatOp::opendir, EACCES);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dir_for_each(dir_.c_str(), Walk::fn, &w), EACCES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 3: System call 'FindFirstFile " + dir_ + "/*' failed.\n");

    // A failure to close comes after the entries have been delivered, so it is reported but the
    // walk still returns 0.
    plat_fault_set(PlatOp::closedir, EIO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dir_for_each(dir_.c_str(), Walk::fn, &w), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 3: System call 'FindClose " + dir_ + "/*' failed.\n");
    EXPECT_TRUE(w.seen.count("f"));
}

TEST_F(DirOps, FindPrefix)
{
    touch("work.log");
    mkd("subdir");
    dstr out;
    dstrInit(&out);
    // The match is returned and also stored in out. Failed lookups return null, whether the
    // directory lacks a match or does not exist at all.
    const char* got = dir_find_prefix(dir_.c_str(), "work", &out);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "work.log");
    EXPECT_STREQ(dstrValue(&out), "work.log");
    EXPECT_EQ(dir_find_prefix(dir_.c_str(), "sub", &out), nullptr) << "a directory does not count";
    EXPECT_EQ(dir_find_prefix(dir_.c_str(), "zzz", &out), nullptr);
    EXPECT_EQ(dir_find_prefix(path("missing").c_str(), "w", &out), nullptr);
    dstrFree(&out);
}

TEST_F(DirOps, MkdirParents)
{
    // None of the four levels exists yet, so a single call has to create a, b, c and d in that
    // order.
    EXPECT_EQ(mkdir_parents(path("a/b/c/d").c_str()), 0);
    struct stat st;
    EXPECT_EQ(stat(path("a/b/c/d").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkdir_parents(path("a/b").c_str()), -1) << "existing: -1 without report";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    plat_fault_set(PlatOp::mkdir, EACCES);
    testing::internal::CaptureStderr();
    // Cleared first, so that the EACCES seen afterwards must come from this call. It also has to
    // survive the writing of the error report, which happens before the return.
    errno = 0;
    EXPECT_EQ(mkdir_parents(path("e").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 35: Failed to create directory \"" + path("e") + "\".\n");
}

TEST_F(DirOps, UnlinkRetryBacksOffOnlyForBusyFiles)
{
    struct Case {
        const char* name;
        int err;    // injected errno
        int times;  // how many attempts fail
        int rc;
        std::vector<unsigned> sleeps;
        bool reported;
        bool gone;
    };
    // The delay starts at 125 ms and doubles up to 2000, so five waits separate six attempts and
    // add up to 3875 ms. "busy twice" fails, waits 125, fails, waits 250 and succeeds. "busy six
    // times" uses up the attempts and does not wait after the last one. EACCES is not a busy
    // state, so "refused" gives up after the first attempt.
    const std::vector<unsigned> all{125, 250, 500, 1000, 2000};
    for (const Case& c : std::vector<Case>{{"plain", 0, 0, 0, {}, false, true},
                                           {"busy twice", EBUSY, 2, 0, {125, 250}, false, true},
                                           {"text busy five times", ETXTBSY, 5, 0, all, false, true},
                                           {"busy six times", EBUSY, 6, -1, all, true, false},
                                           {"refused", EACCES, 1, -1, {}, true, false}}) {
        // A fresh file per case, because the successful cases have removed theirs.
        touch("victim");
        g_slept.clear();
        if (c.times)
            plat_fault_set(PlatOp::unlink, c.err, c.times);
        testing::internal::CaptureStderr();
        EXPECT_EQ(file_unlink(path("victim").c_str()), c.rc) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_slept, c.sleeps) << c.name;
        EXPECT_EQ(err, c.reported ? "Error 31: Unable to unlink file \"" + path("victim") + "\".\n" : "")
            << c.name;
        EXPECT_EQ(!exists("victim"), c.gone) << c.name;
        // Faults go first, so the plain unlink after it can clear away the file that a failing
        // case has left behind. Its result is ignored, as the file is usually gone already.
        plat_fault_reset();
        unlink(path("victim").c_str());
    }
    testing::internal::CaptureStderr();
    // A file that does not exist counts as deleted: the result is 0 and nothing is reported.
    EXPECT_EQ(file_unlink(path("never-there").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DirOps, UnlinkVerboseAndQuiet)
{
    touch("v");
    FILE* t = tmpfile();
    msgSetTranscriptStream(t);
    EXPECT_EQ(file_unlink_retry(path("v").c_str(), 1), 0);
    rewind(t);
    char buf[512] = {};
    // The buffer starts zeroed and one byte is held back, so the text is terminated however much
    // is read. The rewind before it is needed because the stream was written up to its end.
    fread(buf, 1, sizeof buf - 1, t);
    fclose(t);
    msgTranscriptReset();
    EXPECT_EQ(std::string(buf), "  Unlinking file " + path("v") + "\n");

    touch("q");
    // One injected failure is enough to tell the two functions apart: the retrying one would wait
    // 125 ms and succeed, while this one reports and returns -1. The fault is then used up, so the
    // next call removes the file.
    plat_fault_set(PlatOp::unlink, EBUSY, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(file_unlink_quiet(path("q").c_str()), -1) << "one attempt, no retry";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error 31"), std::string::npos);
    EXPECT_TRUE(g_slept.empty());
    EXPECT_EQ(file_unlink_quiet(path("q").c_str()), 0);
    EXPECT_EQ(file_unlink_quiet(path("q").c_str()), 0) << "missing is success";
}

TEST_F(DirOps, DirRemove)
{
    mkd("empty");
    mkd("full");
    touch("full/x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dir_remove(path("empty").c_str()), 0);
    EXPECT_EQ(dir_remove(path("empty").c_str()), 0) << "missing is quiet";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // A directory with contents is refused and reported; this function does not empty it first.
    EXPECT_EQ(dir_remove(path("full").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 133: Unable to remove directory \"" + path("full") + "\".\n");
}

TEST_F(DirOps, DeleteTreeKeepsTheTopLevelLockOnly)
{
    mkd("lib");
    touch("lib/_lock");
    touch("lib/a");
    mkd("lib/sub");
    touch("lib/sub/_lock");
    touch("lib/sub/b");
    // The first 0 asks for the contents to go but the directory itself to stay, the second 0
    // switches off the transcript, and null means no exclusions. The name _lock is spared directly
    // under the given path, not further down.
    dir_delete_tree(path("lib").c_str(), 0, 0, nullptr);
    EXPECT_TRUE(exists("lib"));
    EXPECT_TRUE(exists("lib/_lock"));
    EXPECT_FALSE(exists("lib/a"));
    EXPECT_FALSE(exists("lib/sub")) << "a nested _lock goes with its directory";

    // Removing the whole tree does not spare the lock: lib could not go while the file was still
    // in it.
    dir_remove_tree(path("lib").c_str());
    EXPECT_FALSE(exists("lib"));
}

TEST_F(DirOps, DeleteTreeRemovesLinksNotTheirTargets)
{
    mkd("keep");
    touch("keep/precious");
    mkd("doomed");
    // One link leads to a directory and one to a file, both outside the doomed tree. Each must be
    // unlinked as an entry of its own; following the first would delete keep/precious.
    ASSERT_EQ(symlink(path("keep").c_str(), path("doomed/link").c_str()), 0);
    ASSERT_EQ(symlink(path("keep/precious").c_str(), path("doomed/flink").c_str()), 0);
    testing::internal::CaptureStderr();
    dir_remove_tree(path("doomed").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists("doomed"));
    EXPECT_TRUE(exists("keep/precious"));
}

// Orders the exclusion tree. Key and item are both plain C strings holding full paths, so an
// exclusion matches by exact spelling.
int32_t compare_paths(const void* key, const void* item)
{
    return strcmp(static_cast<const char*>(key), static_cast<const char*>(item));
}

TEST_F(DirOps, DeleteTreeHonoursExclusions)
{
    mkd("d");
    touch("d/keep");
    touch("d/drop");
    mkd("d/sub");
    touch("d/sub/keep2");
    // The tree is handed raw pointers into these strings, so they are kept unchanged and outlive
    // it.
    std::string k1 = path("d/keep"), k2 = path("d/sub/keep2");
    RBtree* ex = RBcreate(compare_paths, nullptr, nullptr);
    RBinsert(ex, k1.c_str(), k1.data());
    RBinsert(ex, k2.c_str(), k2.data());
    testing::internal::CaptureStderr();
    dir_delete_tree(path("d").c_str(), 1, 0, ex);
    std::string err = testing::internal::GetCapturedStderr();
    RBdestroy(ex);
    EXPECT_TRUE(exists("d/keep"));
    EXPECT_TRUE(exists("d/sub/keep2"));
    EXPECT_FALSE(exists("d/drop"));
    // The reports show the order of work: children before their parent. The excluded keep2 keeps
    // d/sub from being empty, so its removal fails, and then d fails too because it still holds
    // sub and keep.
    EXPECT_EQ(err, "Error 133: Unable to remove directory \"" + path("d/sub") + "\".\n" +
                       "Error 133: Unable to remove directory \"" + path("d") + "\".\n");
}

TEST_F(DirOps, DeleteTreeOfAMissingPathIsQuietAndVerboseWritesTheTranscript)
{
    FILE* t = tmpfile();
    msgSetTranscriptStream(t);
    testing::internal::CaptureStderr();
    // Both flags are set: remove the directory itself and be verbose. The transcript line appears
    // even though there is nothing to delete, and the missing path is not an error.
    dir_delete_tree(path("missing").c_str(), 1, 1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    rewind(t);
    char buf[512] = {};
    fread(buf, 1, sizeof buf - 1, t);
    fclose(t);
    msgTranscriptReset();
    EXPECT_EQ(std::string(buf), "Deleting directory " + path("missing") + "...\n");
}

}  // namespace

// Path text: tails, directory parts, absolute and relative forms.
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(PathText, Tail)
{
    struct Case {
        const char* path;
        const char* tail;
    };
    // The tail starts after the last separator of either kind, so a path that ends in one has an
    // empty tail.
    for (const Case& c : std::vector<Case>{{"/abc", "abc"},
                                           {"a/b\\c", "c"},
                                           {"", ""},
                                           {"abc", "abc"},
                                           {"dir/", ""},
                                           {"/x/y/z.v", "z.v"},
                                           {"\\", ""}}) {
        EXPECT_STREQ(path_tail(c.path), c.tail) << c.path;
    }
    const char* empty = "";
    // Compares addresses: the result is the argument itself, not an equal string elsewhere.
    EXPECT_EQ(path_tail(empty), empty) << "an empty path yields itself";
    const char* bare = "name";
    EXPECT_EQ(path_tail(bare), bare);
    EXPECT_EQ(path_tail(nullptr), nullptr);
}

TEST(PathText, DirPart)
{
    struct Case {
        const char* path;
        const char* dir;
    };
    // Null means there was no separator, while an empty string means that the sole separator was
    // the leading one, as in "/x".
    for (const Case& c : std::vector<Case>{{"a\\b/c", "a"},
                                           {"abc", nullptr},
                                           {"/x/y/z", "/x/y"},
                                           {"/x", ""},
                                           {"a/b/", "a/b"},
                                           {"a\\b\\c", "a\\b"}}) {
        // The result must be used before the next path_dir call, which reuses the buffer.
        const char* got = path_dir(c.path);
        if (c.dir)
            EXPECT_STREQ(got, c.dir) << c.path;
        else
            EXPECT_EQ(got, nullptr) << c.path;
    }
    EXPECT_EQ(path_dir(nullptr), nullptr);
    // The buffer grows for a long path and is shared between calls.
    std::string longp(5000, 'd');
    longp += "/f";
    EXPECT_EQ(std::string(path_dir(longp.c_str())), std::string(5000, 'd'));
}

TEST(PathText, IsAbsolute)
{
    struct Case {
        const char* path;
        int abs;
    };
    // One leading separator of either kind is enough; a drive letter as in "d:x" does not make a
    // path absolute.
    for (const Case& c : std::vector<Case>{{"/x", 1},
                                           {"//srv/x", 1},
                                           {"\\\\srv\\x", 1},
                                           {"\\x", 1},
                                           {"d:x", 0},
                                           {"x/y", 0},
                                           {"./x", 0},
                                           {"", 0}}) {
        EXPECT_EQ(path_is_absolute(c.path), c.abs) << c.path;
    }
    EXPECT_EQ(path_is_absolute(nullptr), 0);
}

TEST(PathText, InPlaceHelpers)
{
    char p[] = "a\\b\\c/d";
    char* end = path_forward_slashes(p);
    EXPECT_STREQ(p, "a/b/c/d");
    // The returned pointer is the terminating NUL, so the caller gets the length for free.
    EXPECT_EQ(end, p + strlen(p));
    char t[] = "MiXeD.V";
    EXPECT_EQ(str_tolower(t), t);
    EXPECT_STREQ(t, "mixed.v");
    const char* n = "x";
    EXPECT_EQ(native_path(n), n);
}

TEST(PathText, GetcwdFitsOrFails)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char buf[PATH_MAX];
    EXPECT_STREQ(getcwd_slashes(buf, sizeof buf), cwd);
    // Two bytes hold no more than "/", so this expects the tests to run somewhere other than the
    // root directory.
    char tiny[2];
    EXPECT_EQ(getcwd_slashes(tiny, sizeof tiny), nullptr);
}

TEST(PathText, MakeAbsoluteWithBase)
{
    struct Case {
        const char* base;
        const char* path;
        const char* want;
    };
    // In the first row ".." removes "src" and the inner "." is dropped, leaving /work/lib/x.v. A
    // dot counts as a step when a separator follows, so the one that ends "..x/." stays. Names
    // such as ".hidden" and "..x" are ordinary.
    for (const Case& c : std::vector<Case>{
             {"/work", "src/../lib/./x.v", "/work/lib/x.v"},
             {"/w/.", "x", "/w/x"},
             {"/w/", "x", "/w/x"},
             {"/w", "a\\b\\..\\c", "/w/a/c"},
             {"/w", ".hidden/..x/.", "/w/.hidden/..x/."},
             {"/w/a", "..", "/w"},
             {"/w", "..", "/"},
             {"/w", "a//b", "/w/a//b"},  // repeated separators are kept
             {"/w", "./", "/w/"},
         }) {
        char buf[256];
        // The buffer carries the base in and the result out, so it has to be filled again for each
        // case.
        snprintf(buf, sizeof buf, "%s", c.base);
        // The final 1 says that the buffer holds the base; with 0 the current directory is used.
        char* got = path_make_absolute(c.path, buf, sizeof buf, 1);
        ASSERT_NE(got, nullptr) << c.base << " + " << c.path;
        EXPECT_STREQ(got, c.want) << c.base << " + " << c.path;
    }
}

TEST(PathText, MakeAbsoluteOfAbsolutePaths)
{
    struct Case {
        const char* path;
        const char* want;
    };
    // An absolute path replaces whatever the buffer held. Removing the last part leaves "/" and
    // not an empty string.
    for (const Case& c :
         std::vector<Case>{{"/a/b/..", "/a"}, {"/a/..", "/"}, {"/a/b/../c", "/a/c"}, {"\\x\\y", "/x/y"}}) {
        char buf[64] = "ignored base";
        EXPECT_STREQ(path_make_absolute(c.path, buf, sizeof buf, 1), c.want) << c.path;
    }
}

TEST(PathText, MakeAbsoluteFailures)
{
    struct Case {
        const char* base;
        const char* path;
        size_t size;
        int err;
    };
    // Climbing above the root gives ENOTDIR: "/a" with "../.." reaches "/" on the first step and
    // fails on the second. The ERANGE rows pass a size of 8, less than the real buffer.
    for (const Case& c : std::vector<Case>{
             {"/", "..", 64, ENOTDIR},
             {"/a", "../..", 64, ENOTDIR},
             {"/", "/..", 64, ENOTDIR},
             {"/base", "abcdef", 8, ERANGE},  // "/base/abcdef" does not fit
             {"/base", "ab", 8, ERANGE},      // exactly 8 characters leave no room for the NUL
         }) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.base);
        // Cleared first, so that a code left by an earlier case cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(path_make_absolute(c.path, buf, c.size, 1), nullptr) << c.base << " + " << c.path;
        EXPECT_EQ(errno, c.err) << c.base << " + " << c.path;
    }
    // "/base/a" has 7 characters and its NUL fills the eighth byte, the exact limit.
    char buf[8] = "/base";
    EXPECT_STREQ(path_make_absolute("a", buf, sizeof buf, 1), "/base/a") << "7 characters fit";
}

TEST(PathText, MakeAbsoluteFromTheCurrentDirectory)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char buf[PATH_MAX];
    EXPECT_EQ(std::string(path_make_absolute("x/./y", buf, sizeof buf, 0)), std::string(cwd) + "/x/y");
    const char* p = "rel";
    EXPECT_EQ(path_make_absolute(p, nullptr, 0, 0), p) << "no buffer: the path itself";
}

TEST(PathText, RelativeTo)
{
    struct Case {
        const char* target;
        const char* from;
        const char* want;
    };
    // The second path names a file, so its directory is the starting point: from /w/sim/deep two
    // steps up reach /w. Whole names are compared, which is why "abd" and "abc" share nothing
    // although both begin with "ab".
    for (const Case& c : std::vector<Case>{
             {"/w/lib/x.v", "/w/sim/run.f", "../lib/x.v"},
             {"/w/lib/x.v", "/w/sim/deep/run.f", "../../lib/x.v"},
             {"/w/abd/x.v", "/w/abc/run.f", "../abd/x.v"},
             {"/w/t.v", "/w/sim/run.f", "../t.v"},
             {"/other/t.v", "/w/run.f", "../other/t.v"},
         }) {
        char out[256];
        const char* got = path_relative_to(c.target, c.from, out, sizeof out);
        ASSERT_NE(got, nullptr) << c.target;
        EXPECT_STREQ(got, c.want) << c.target << " from " << c.from;
    }
    char out[256];
    for (const char* target : {"/w/sim/x.v", "/w/sim/sub/x.v", "/any.v"}) {
        // Pairs "/any.v" with a file in the root; the other two targets start with "/w" and use
        // the sim directory.
        const char* from = target[1] == 'a' ? "/run.f" : "/w/sim/run.f";
        // No relative form is built in this case: the target pointer itself comes back and is
        // still absolute.
        EXPECT_EQ(path_relative_to(target, from, out, sizeof out), target) << "in or below from's directory";
    }
    // "../lib/x.v" needs 10 characters and a NUL, so 6 bytes cannot hold it.
    char small[6];
    errno = 0;
    EXPECT_EQ(path_relative_to("/w/lib/x.v", "/w/sim/run.f", small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
}

}  // namespace

// Library mapping: the ini lookup and its "others" chain, resolution, both caches,
// canonical names and implicit mapping.
#include "libstore/lib_map.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "base/pool.h"
#include "libstore_test_support.h"

namespace {

using namespace ini_test;

// Checks how a logical library name becomes a directory, first by ini lookup along the "others"
// chain, then by resolution, which keeps a record for later calls. Tests write ini files and
// library directories, ask by name or by path, and compare strings, record counts and messages.
// SetUp and TearDown both reset the mapping state and unset the implicit-mapping variable, so
// neither old records nor the caller's environment can affect a result.
class LibMap : public StoreScratch {
protected:
    void SetUp() override
    {
        StoreScratch::SetUp();
        libdirMappingResetForTests();
        unsetenv("QZT_IMPLICIT_LIBRARY_MAPPING");
    }
    void TearDown() override
    {
        libdirMappingResetForTests();
        unsetenv("QZT_IMPLICIT_LIBRARY_MAPPING");
        StoreScratch::TearDown();
    }
    // A library directory (with its _info file) below the scratch directory.
    std::string library(const std::string& relative)
    {
        std::string full = path(relative);
        EXPECT_EQ(std::system(("mkdir -p '" + full + "'").c_str()), 0);
        write_file(full + "/_info", "");
        return full;
    }
    // A null result becomes "<null>", because a std::string must not be built from a null pointer
    // and the expected values can then sit in one table.
    std::string map(const char* name, const char* ini = "tessarin.ini", int quiet = 0)
    {
        const char* v = libdirGetIniMapping(name, ini, quiet);
        return v ? v : "<null>";
    }
};

TEST_F(LibMap, IniLookupAndOthersChain)
{
    write_file("tessarin.ini",
               "[library]\nwork = ./w\nself = self\nother = lib9\n"
               "abs = /x/y\nothers = second.ini\n");
    write_file("second.ini", "[Library]\nDeep = $HOME_T/deep\nAutoLibMapping = 1\n");
    setenv("HOME_T", "/h", 1);
    // A bare value such as lib9 gains "./", and a name mapped to itself gives null. "deep" is
    // found through second.ini despite the different case of section and key, with $HOME_T
    // expanded. AutoLibMapping gives null even though the key is there.
    const std::pair<const char*, const char*> cases[] = {
        {"work", "./w"}, {"WORK", "./w"},     {"self", "<null>"},    {"other", "./lib9"},
        {"abs", "/x/y"}, {"deep", "/h/deep"}, {"missing", "<null>"}, {"AutoLibMapping", "<null>"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(map(name), expected) << name;
    EXPECT_TRUE(captured().numbers.empty());
    // sv_std defaults to the install's copy without following "others".
    setenv("KESTROW", "/inst/bin", 1);
    // The path is put together from the variable's value and is not normalised, so the ".." stays
    // in it.
    EXPECT_EQ(map("sv_std"), "/inst/bin/../sv_std");
    unsetenv("HOME_T");
}

TEST_F(LibMap, OthersLoopsEndWithTheirMessages)
{
    write_file("self.ini", "[library]\nothers = self.ini\n");
    EXPECT_EQ(map("x", "self.ini"), "<null>");
    EXPECT_EQ(captured().numbers, std::vector<int>{16});
    EXPECT_NE(captured().errors.find("The 'others' clause in \"self.ini\" is self-referencing."),
              std::string::npos);
    captured() = Captured{};
    // The quiet flag suppresses the message and leaves the result as it was.
    EXPECT_EQ(map("x", "self.ini", 1), "<null>");
    EXPECT_TRUE(captured().numbers.empty());
    // A chain of 50 references (51 files) is followed to its end; 51 references are not.
    for (int i = 0; i <= 51; ++i)
        write_file("c" + std::to_string(i) + ".ini",
                   "[library]\nothers = c" + std::to_string(i + 1) + ".ini\n");
    // The loop made each file point to the next. Overwriting c50.ini ends the chain there: c0 to
    // c50 are 51 files joined by 50 references.
    write_file("c50.ini", "[library]\nlast = /found\n");
    EXPECT_EQ(map("last", "c0.ini"), "/found");
    write_file("c50.ini", "[library]\nothers = c51.ini\n");
    write_file("c51.ini", "[library]\nlast = /found\n");
    // c51.ini has the entry and no file repeats, yet the 51st reference is not followed. The limit
    // counts depth, and the message names the two files at the point where it stops.
    EXPECT_EQ(map("last", "c0.ini"), "<null>");
    EXPECT_EQ(captured().numbers, std::vector<int>{17});
    EXPECT_NE(captured().errors.find("Recursive reference in 'others' clause in \"c50.ini\" to "
                                     "\"c51.ini\"."),
              std::string::npos);
    // An unreadable file in the chain is message 7.
    captured() = Captured{};
    write_file("gap.ini", "[library]\nothers = nowhere.ini\n");
    EXPECT_EQ(map("x", "gap.ini"), "<null>");
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
}

TEST_F(LibMap, ResolutionAndCaches)
{
    std::string w = library("libs/w");
    std::string plain = path("libs/plain");
    ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
    write_file("tessarin.ini", "[library]\nwork = " + w + "\nplain = " + plain + "\nrel = libs/w\n");
    SetIniFileName("tessarin.ini");
    const char* p = libdirFindLibrary("work", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), w);
    // Case-insensitive names; the directory read with '\' as '/' is the same record.
    EXPECT_EQ(libdirFindLibrary("Work", 0), p);
    std::string backslashed = w;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(libdirFindLibrary(backslashed.c_str(), 0), p);
    EXPECT_EQ(libdirMappingCount(), 1);
    EXPECT_STREQ(libdirLogicalName(w.c_str()), "work");
    // A directory without a record comes back unchanged, so the caller gets a usable name either
    // way.
    EXPECT_STREQ(libdirLogicalName("/elsewhere"), "/elsewhere");
    // Kept as written without the full-path flag.
    EXPECT_STREQ(libdirFindLibraryAsWritten("rel"), "libs/w");
    // No _info: no library, message 19, nothing recorded.
    EXPECT_EQ(libdirFindLibrary("plain", 0), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{19});
    EXPECT_EQ(libdirFindMapping("plain"), nullptr);
    EXPECT_EQ(libdirFindLibrary("plain", 1), nullptr);
    // The quiet lookup fails as before, but the number of messages stays at 1.
    EXPECT_EQ(captured().numbers.size(), 1u);
    // A '$' name that expands to nothing is message 21 even when quiet.
    EXPECT_EQ(libdirFindLibrary("$NO_SUCH_VARIABLE_T", 1), nullptr);
    EXPECT_EQ(captured().numbers.back(), 21);
    setenv("LIBW_T", w.c_str(), 1);
    EXPECT_STREQ(libdirFindLibrary("$LIBW_T", 0), w.c_str());
    unsetenv("LIBW_T");
    char* full = libdirLibraryFullPath("work");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::string(full), w);
    common_free(full);
    // The entry that gave "libs/w" above is resolved to the full directory here. The result is the
    // caller's to release with common_free.
    char* uncached = libdirResolveUncached("rel");
    ASSERT_NE(uncached, nullptr);
    EXPECT_EQ(std::string(uncached), w);
    common_free(uncached);
    // Freed caches read the ini file anew.
    libdirFreeMappings();
    EXPECT_EQ(libdirMappingCount(), 0);
    write_file("tessarin.ini", "[library]\nwork = " + library("libs/w2") + "\n");
    EXPECT_EQ(std::string(libdirFindLibrary("work", 0)), path("libs/w2"));
}

TEST_F(LibMap, CanonicalNamesAndKeep)
{
    std::string d = library("d");
    libdirSetMapping("alpha", common_strdup(d.c_str()), 0);
    libdirSetMapping("work", common_strdup(d.c_str()), 0);
    libdirSetMapping("beta", common_strdup(d.c_str()), 0);
    // Three names share one directory. The reverse lookup gives the first one recorded, alpha, and
    // beta's record points to it as well, while libdirCanonicalName prefers "work".
    EXPECT_STREQ(libdirLogicalName(d.c_str()), "alpha");
    EXPECT_STREQ(libdirCanonicalName(d.c_str()), "work");
    EXPECT_STREQ(libdirFindMapping("beta")->canonical->logical, "alpha");
    // The keep form does not replace a mapping by a different directory: it returns null and alpha
    // stays where it was.
    EXPECT_EQ(libdirSetMappingKeep("alpha", common_strdup("/other"), 0), nullptr);
    EXPECT_STREQ(libdirFindMapping("alpha")->physical, d.c_str());
    std::string same = d + "";
    // Only the first separator changes, so this is still the same directory in another spelling.
    // The keep form accepts it, ignores the case of the name, and stores the new spelling.
    same[0] = '\\';
    LibMapping* m = libdirSetMappingKeep("ALPHA", common_strdup(same.c_str()), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->physical, same.c_str());
    // In contrast to the keep form, this call replaces the directory of an existing name.
    EXPECT_EQ(libdirSetMapping2("alpha", common_strdup("/moved"))->physical, std::string("/moved"));
}

TEST_F(LibMap, ImplicitMapping)
{
    std::string a = library("a/alu");
    std::string b = library("b/alu");
    setenv("QZT_IMPLICIT_LIBRARY_MAPPING", "1", 1);
    EXPECT_EQ(libdirImplicitMappingEnabled(), 1);
    // Looking up a directory by path also records it under its last component, so a/alu becomes
    // known as "alu".
    ASSERT_NE(libdirFindLibrary(a.c_str(), 0), nullptr);
    ASSERT_NE(libdirFindMapping("alu"), nullptr);
    EXPECT_EQ(std::string(libdirFindMapping("alu")->physical), a);
    // The name alu is taken: the other directory is recorded under the path as given.
    ASSERT_NE(libdirFindLibrary(b.c_str(), 0), nullptr);
    EXPECT_EQ(std::string(libdirFindMapping(b.c_str())->physical), b);
    EXPECT_EQ(libdirMappingCount(), 2);
    for (const char* value : {"yes", "true", "2"}) {
        // The reset is needed because the "alu" record made above would otherwise still be found
        // and the null check would fail.
        libdirMappingResetForTests();
        setenv("QZT_IMPLICIT_LIBRARY_MAPPING", value, 1);
        EXPECT_EQ(libdirImplicitMappingEnabled(), 0) << value;
        ASSERT_NE(libdirFindLibrary(a.c_str(), 0), nullptr);
        EXPECT_EQ(libdirFindMapping("alu"), nullptr);
    }
}

TEST_F(LibMap, SmallTests)
{
    // A separator of either kind makes a path, and so does a letter followed by a colon; a digit
    // before the colon does not.
    const std::pair<const char*, int> paths[] = {
        {"work", 0}, {"a/b", 1}, {"a\\b", 1}, {"c:lib", 1}, {"1:lib", 0}, {"", 0},
    };
    for (const auto& [name, expected] : paths)
        EXPECT_EQ(libdirIsPath(name), expected) << name;
    // An array and not a pointer to a literal, because the slashes are changed in place.
    char text[] = "a\\b\\c";
    libdirForwardSlashes(text);
    EXPECT_STREQ(text, "a/b/c");
    // Starting with $KESTROW is not enough for a warning: these two forms stay silent, while
    // "$KESTROW/ieee" below is reported.
    libdirCheckOldStyleMapping("$KESTROW/../ieee");
    libdirCheckOldStyleMapping("$KESTROW/ab");
    EXPECT_TRUE(captured().errors.empty());
    libdirCheckOldStyleMapping("$KESTROW/ieee");
    EXPECT_NE(captured().errors.find("Found old-style library mapping '$KESTROW'."), std::string::npos);
}

}  // namespace

// The ini file search: its order of places, their codes, and the obsolete-name note.
#include "base/ini_search.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "base/dstr.h"
#include "base/ini_file.h"
#include "ini_test_support.h"

namespace {

using namespace ini_test;

// Nothing of the library store is set up: the search is there from the first call.
class IniSearch : public IniScratch {
protected:
    void SetUp() override
    {
        IniScratch::SetUp();
        for (const char* d : {"wd", "root", "root/sub", "home", "home/lib", "cwd"})
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
        ASSERT_EQ(chdir(path("cwd").c_str()), 0);
        setenv("ZNV_WD", (path("wd") + "/\\").c_str(), 1);
        setenv("KESTROW", path("root/sub").c_str(), 1);
        setenv("ZNV_HOME", (path("home") + "/").c_str(), 1);
    }
    std::pair<int, std::string> find(const char* name, const char* subdir = nullptr)
    {
        dstr found;
        dstrInit(&found);
        int place = -1;
        const int result = libdirFindIniFile(name, &found, subdir, &place);
        std::string text = dstrValue(&found);
        dstrFree(&found);
        EXPECT_EQ(result, place != 0 ? 1 : 0);
        return {place, text};
    }
};

TEST_F(IniSearch, PlacesInOrder)
{
    // Most precise place first; each file removed in turn reveals the next place.
    ASSERT_EQ(mkdir(path("root/sub/deep").c_str(), 0755), 0);
    write_file(path("root/sub/deep/x.ini"), "");
    write_file(path("home/lib/x.ini"), "");
    write_file(path("root/x.ini"), "");
    write_file(path("root/sub/x.ini"), "");
    write_file("x.ini", "");
    write_file(path("wd/x.ini"), "");
    EXPECT_EQ(find("x.ini"), std::make_pair(1, path("wd") + "/x.ini"));
    unlink(path("wd/x.ini").c_str());
    EXPECT_EQ(find("x.ini"), std::make_pair(2, std::string("x.ini")));
    unlink("x.ini");
    EXPECT_EQ(find("x.ini"), std::make_pair(4, path("root/sub") + "/x.ini"));
    unlink(path("root/sub/x.ini").c_str());
    EXPECT_EQ(find("x.ini"), std::make_pair(5, path("root/sub") + "/../x.ini"));
    unlink(path("root/x.ini").c_str());
    EXPECT_EQ(find("x.ini"), std::make_pair(3, path("home") + "/lib/x.ini"));
    unlink(path("home/lib/x.ini").c_str());
    EXPECT_EQ(find("x.ini"), std::make_pair(0, std::string("x.ini")));
    EXPECT_EQ(find("x.ini", "deep"), std::make_pair(6, path("root/sub") + "/deep/x.ini"));
    // Unset variables give no candidates.
    unsetenv("KESTROW");
    EXPECT_EQ(find("x.ini", "deep"), std::make_pair(0, std::string("x.ini")));
}

TEST_F(IniSearch, ObsoleteNameNotedOnce)
{
    write_file("rapthel.ini", "");
    write_file("trelmont.ini", "");
    EXPECT_EQ(find("tessarin.ini").first, 0);
    const std::string note =
        "Note: Did not find 'tessarin.ini'; found (but did not read) 'trelmont.ini'.\n"
        "This file is obsolete and should be renamed 'tessarin.ini'.\n"
        "See the release notes for details.\n";
    EXPECT_EQ(captured().transcript, note);
    find("tessarin.ini");
    EXPECT_EQ(captured().transcript, note);
    // Another name never draws the note.
    ini_search_reset_for_tests();
    captured() = Captured{};
    find("other.ini");
    EXPECT_EQ(captured().transcript, "");
}

TEST_F(IniSearch, StartUpChoiceUsesTheSearch)
{
    unsetenv("ZNV_WD");
    write_file(path("root/tessarin.ini"), "[library]\nwork = ./w\n");
    FindIniFile();
    EXPECT_EQ(GetIniFileName(), path("root/sub") + "/../tessarin.ini");
    EXPECT_EQ(GetIniFileState(), 5);
    // A relative name that does not open as given is opened through the search.
    FILE* f = OpenIniFile("tessarin.ini", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The override stops the search.
    ini_file_reset_for_tests();
    SetIniOverride("/o.ini");
    SearchIniFile();
    EXPECT_STREQ(GetIniFileName(), "/o.ini");
    EXPECT_EQ(GetIniFileState(), 0);
}

}  // namespace

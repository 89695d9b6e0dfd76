// The location map: finding and reading map files, expansion, softening.
#include "base/locmap.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "base/dstr.h"
#include "ini_test_support.h"

namespace {

using namespace ini_test;

// Exercises the location map with files written to a scratch directory, with environment variables
// deciding which map is found and which names are overridden. A test usually calls load() to write
// and read a map, then looks at the parsed table through hard() or at expanded and softened paths,
// while diagnostics are collected in captured(). The map is global state, so tests that load a
// second one call locmap_free() first.
class Locmap : public IniScratch {
protected:
    void SetUp() override
    {
        IniScratch::SetUp();
        // The environment takes precedence over the map, so stray values for A or B would change
        // results, and "cost $5" needs 5 to be unset. The old values are noted before they are
        // removed, with nullopt marking a variable that was not set.
        for (const char* v : {"ZNV_LOCATION_MAP", "HOME", "A", "B", "5", "LM_ENV"}) {
            const char* s = std::getenv(v);
            saved_.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
            unsetenv(v);
        }
        locmap_free();
    }
    void TearDown() override
    {
        locmap_free();
        // Once a map has been loaded, ini values expand through it, so the hook is removed along
        // with the map to keep later tests independent.
        ini_set_expand_hook(nullptr);
        IniScratch::TearDown();
    }
    // Does not release an earlier map; a test that loads twice must call locmap_free() in between.
    void load(const std::string& text)
    {
        write_file(path("map"), text);
        setenv("ZNV_LOCATION_MAP", path("map").c_str(), 1);
        locmap_load();
    }
    std::string expand(const char* text)
    {
        dstr d;
        dstrInit(&d);
        dstrAppend(&d, text);
        locmap_expand_dstr(&d);
        std::string out = dstrValue(&d);
        dstrFree(&d);
        return out;
    }
    // Returns the hard paths of the first entry with this name. An entry without paths and a
    // missing entry both give an empty list, and later duplicates are not seen.
    std::vector<std::string> hard(const char* soft)
    {
        std::vector<std::string> out;
        for (const LocmapSoftName* e = locmap_soft_names(); e != nullptr; e = e->next)
            if (std::string(e->name) == soft) {
                for (const LocmapHardPath* h = e->hard_paths; h != nullptr; h = h->next)
                    out.emplace_back(h->text, static_cast<size_t>(h->length));
                return out;
            }
        return out;
    }
};

TEST_F(Locmap, FindingTheFile)
{
    dstr out;
    dstrInit(&out);
    setenv("ZNV_LOCATION_MAP", "NO_MAP/", 1);
    EXPECT_EQ(locmap_find_file(&out), 0);
    setenv("ZNV_LOCATION_MAP", "/missing/map//", 1);
    // A file named by the variable counts as found even when it does not exist. Only the load
    // notices, reporting message 18 and leaving an empty map that still counts as loaded.
    EXPECT_EQ(locmap_find_file(&out), 1);
    EXPECT_STREQ(dstrValue(&out), "/missing/map");
    locmap_load();
    EXPECT_EQ(captured().numbers, std::vector<int>{18});
    EXPECT_EQ(locmap_soft_names(), nullptr);
    EXPECT_EQ(locmap_loaded(), 1);

    unsetenv("ZNV_LOCATION_MAP");
    ASSERT_EQ(mkdir(path("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("home/znv").c_str(), 0755), 0);
    // From here the candidates are created from lowest to highest priority, so each new file must
    // displace the one before: HOME, then its znv directory, then the working directory.
    setenv("HOME", (path("home") + "/").c_str(), 1);
    EXPECT_EQ(locmap_find_file(&out), 0);
    write_file(path("home/znv_location_map"), "");
    EXPECT_EQ(locmap_find_file(&out), 1);
    EXPECT_EQ(std::string(dstrValue(&out)), path("home") + "/znv_location_map");
    write_file(path("home/znv/znv_location_map"), "");
    EXPECT_EQ(locmap_find_file(&out), 1);
    EXPECT_EQ(std::string(dstrValue(&out)), path("home") + "/znv/znv_location_map");
    write_file("znv_location_map", "");
    EXPECT_EQ(locmap_find_file(&out), 1);
    EXPECT_STREQ(dstrValue(&out), "znv_location_map");
    dstrFree(&out);
}

TEST_F(Locmap, ReadingLines)
{
    ASSERT_EQ(mkdir(path("site").c_str(), 0755), 0);
    write_file(path("site/inc.map"), "$C\n/c1\n");
    // The map mixes accepted and ignored lines. The path before any name is dropped silently, and
    // text after a name or a quoted path is ignored. The version line is not at the top and does
    // not change the rule that the first $A wins, so "/second" is lost. "what" draws a warning but
    // the upper-case "MORE" does not.
    load(
        "# comment\n"
        "/before/any/name\n"
        "  $A   trailing words\n"
        "/a1  \n"
        "\\a2\n"
        "\"/quoted path\" ignored\n"
        "../tools\n"
        "..\n"
        "./rel\n"
        "ZNV_LOCATION_MAP_3\n"
        "what\n"
        "MORE\n"
        "$A\n"
        "/second\n"
        "$B\n"
        "include " +
        path("site/inc.map") +
        "\n"
        "/b-after-include-goes-to-C\n");
    EXPECT_EQ(hard("$A"), (std::vector<std::string>{"/a1", "\\a2", "/quoted path", dir_ + "/tools", dir_}));
    // The include left $C as the current name, so the path after it goes there and $B gets none.
    EXPECT_EQ(hard("$B"), std::vector<std::string>{});
    EXPECT_EQ(hard("$C"), (std::vector<std::string>{"/c1", "/b-after-include-goes-to-C"}));
    EXPECT_EQ(captured().transcript,
              "** Warning : unrecognized hardpath specified: ./rel\n"
              "** Warning : Unexpected symbol in location map '" +
                  path("map") + "' on line 11. Ignoring line : 'what'\n");
}

TEST_F(Locmap, VersionThreeLastDefinitionWins)
{
    // With the version 3 header a repeated name replaces the earlier paths; the version 2 map
    // below keeps the first definition.
    load("ZNV_LOCATION_MAP_3\n$A\n/one\n$A\n/two\n/three\n");
    EXPECT_EQ(hard("$A"), (std::vector<std::string>{"/two", "/three"}));
    locmap_free();
    load("ZNV_LOCATION_MAP_2\n$A\n/one\n$A\n/two\n");
    EXPECT_EQ(hard("$A"), std::vector<std::string>{"/one"});
    // Environment-backed names stay out of the table and may appear twice.
    locmap_free();
    setenv("LM_ENV", "/env", 1);
    load("$LM_ENV\n/x\n$LM_ENV\n/y\n");
    int count = 0;
    for (const LocmapSoftName* e = locmap_soft_names(); e != nullptr; e = e->next)
        ++count;
    EXPECT_EQ(count, 2);
}

// A bad include ends the reading of that file: names and paths before it stay, and what follows is
// dropped. The keyword in another case, a missing name, an empty quoted name and an unreadable
// file all end with the same warning.
TEST_F(Locmap, BadIncludesStopTheFile)
{
    write_file(path("self.map"), "$S\n/s\ninclude " + path("self.map") + "\n/never\n");
    const struct {
        const char* line;
    } cases[] = {{"Include other.map"}, {"include"}, {"INCLUDE \"\""}, {"include /no/such.map"}};
    for (const auto& c : cases) {
        locmap_free();
        captured() = Captured{};
        load(std::string("$A\n/a\n") + c.line + "\n/lost\n");
        EXPECT_EQ(hard("$A"), std::vector<std::string>{"/a"}) << c.line;
        EXPECT_NE(captured().transcript.find("** Warning : Poorly formed included file in location map '" +
                                             path("map") + "' on line 3 : '" + c.line + "'"),
                  std::string::npos)
            << c.line;
    }
    // A map that includes itself ends with the same warning instead of recursing.
    locmap_free();
    captured() = Captured{};
    setenv("ZNV_LOCATION_MAP", path("self.map").c_str(), 1);
    locmap_load();
    EXPECT_EQ(hard("$S"), std::vector<std::string>{"/s"});
    EXPECT_NE(captured().transcript.find("Poorly formed included file"), std::string::npos);
}

TEST_F(Locmap, Expansion)
{
    load("$A\n/map/a\n$B\n");
    // A variable that is set but empty expands to nothing without a message, and so do an unknown
    // name and $B, which has no path. Message 21 is for bad syntax, such as an unclosed brace or a
    // '$' before a blank.
    setenv("LM_ENV", "", 1);
    struct Case {
        const char* in;
        const char* out;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"$A/x", "/map/a/x", {}}, {"${A}/x", "/map/a/x", {}},  {"${A)/x", "/map/a/x", {}},
        {"$(A)x", "/map/ax", {}}, {"${A/x", "/map/a/x", {21}}, {"cost $ 5", "cost $ 5", {21}},
        {"cost $5", "cost ", {}}, {"a$$b", "a$b", {}},         {"$B/x", "/x", {}},
        {"[$LM_ENV]", "[]", {}},  {"$Unknown.", ".", {}},      {"$$A", "$A", {}},
    };
    for (const auto& c : cases) {
        captured() = Captured{};
        EXPECT_EQ(expand(c.in), c.out) << c.in;
        EXPECT_EQ(captured().numbers, c.numbers) << c.in;
    }
    captured() = Captured{};
    expand("${A/x");
    EXPECT_NE(captured().errors.find("Unable to expand \"$A\""), std::string::npos);
    captured() = Captured{};
    expand("cost $ 5");
    EXPECT_NE(captured().errors.find("Unable to expand \"$ 5\""), std::string::npos);
    // The environment wins over the map.
    setenv("A", "/env", 1);
    EXPECT_EQ(expand("$A/x"), "/env/x");

    char buffer[8] = "$B$A/x";
    locmap_expand_in_place(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/env/x");
    // The text fills the array exactly, and its expansion "/env/x" needs 7 bytes, so only four
    // characters and the terminator remain.
    char small[5] = "$A/x";
    locmap_expand_in_place(small, sizeof small);
    EXPECT_STREQ(small, "/env");
}

TEST_F(Locmap, Softening)
{
    EXPECT_STREQ(locmap_map_path("/proj/x", 0), "/proj/x");
    const char* same = "/no/map";
    EXPECT_EQ(locmap_map_path(same, 0), same);  // no map: the path itself
    // A literal '$' is doubled, so that a later expansion turns "$$" back into '$' and does not
    // read a name there.
    EXPECT_STREQ(locmap_map_path_escaped("/a/$t"), "/a/$$t");
    EXPECT_EQ(locmap_map_path(nullptr, 1), nullptr);

    // $LM_ENV has no path line in the map; its hard path is the variable's value, matched without
    // the trailing slashes.
    setenv("LM_ENV", "/envtree//", 1);
    load("$A\n/proj\n$LM_ENV\n$B\n/proj/src\n");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/proj/src/x.v", "$A/src/x.v"},  // first match in definition order, not longest
        {"\\proj\\src\\x.v", "$A/src/x.v"},
        {"/proj", "$A"},
        {"/projects/x", "/projects/x"},  // no separator after the hard path
        {"/PROJ/x", "/PROJ/x"},          // case-sensitive
        {"\\d\\a\\b", "/d/a/b"},
        {"/envtree/y", "$LM_ENV/y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(locmap_map_path(c.in, 0), c.out) << c.in;
    EXPECT_STREQ(locmap_map_path_escaped("/proj/$tmp"), "$A/$$tmp");
    // Softening with escapes followed by expansion must give back the original path.
    EXPECT_EQ(expand(locmap_map_path_escaped("/proj/$tmp")), "/proj/$tmp");
}

// Backslashes count as slashes here. The result is 1 when something was removed and text remains,
// -1 when nothing remains, and 0 for a null pointer.
TEST_F(Locmap, StripTrailingSlashes)
{
    char a[] = "/x//\\";
    EXPECT_EQ(strip_trailing_slashes(a), 1);
    EXPECT_STREQ(a, "/x");
    char b[] = "//";
    EXPECT_EQ(strip_trailing_slashes(b), -1);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(strip_trailing_slashes(nullptr), 0);
}

TEST_F(Locmap, IniValuesExpandThroughTheMapAfterLoading)
{
    write_file(path("t.ini"), "[ostrel]\nn = $A/x\n");
    SetIniFileName(path("t.ini").c_str());
    char buffer[64];
    // Without a map the value comes back unexpanded. The same read after load() yields the mapped
    // path, so expansion happens at the time of reading.
    ReadOstrelIniBuf("n", nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "$A/x");
    load("$A\n/m\n");
    ReadOstrelIniBuf("n", nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/m/x");
}

}  // namespace

// Unit file names: names used as they are, escaped names, hashed names with collisions,
// device names and the per-maximum rules.
#include "libstore/libinfo_shortname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libinfo_query_support.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"

namespace {

using namespace libinfo_test;

// Adds nothing of its own; it gives these tests the UnitScratch fixture under their own suite
// name.
class ShortName : public UnitScratch {};

// Result 0 means the name is used as it is, 1 that it is hashed and 2 that it is escaped. For 1
// and 2 an empty text means that the row lists no expected text; hashed rows are still checked
// against libinfoNameHash.
struct Case {
    int max;
    std::string name;
    int result;
    std::string text;  // the buffer for 1 and 2, the name for 0
};

TEST_F(ShortName, Table)
{
    // These names sit around the limit of 255 characters, where each capital takes two when
    // escaped. 200 capitals need 400 and are hashed, 85 need 170 and fit, 127 and a small letter
    // need exactly 255, and 128 need 256 and are hashed.
    const std::string upper200(200, 'Q');
    const std::string lower255(255, 'q');
    const std::string upper85(85, 'A');
    const std::string upper127b = std::string(127, 'A') + "b";  // 255 characters escaped
    const std::string upper128(128, 'A');                       // 256 characters escaped
    const std::string twoFiftySix(256, 'q');
    // Under 255 a capital becomes @ and its small letter, and other bytes that may not stand
    // become @ and three octal digits: a blank, 32, gives @040. Under 8 and 256 a name that does
    // not fit the rules is hashed, never escaped. Device names such as con are hashed under 8, 100
    // and 255 alike.
    const Case cases[] = {
        {255, "Counter", 2, "@counter"},
        {255, "counter", 0, "counter"},
        {255, "a b", 2, "a@040b"},
        {255, "a@b", 2, "a@@b"},
        {255, "_x", 2, "@_x"},
        {255, "x_y_", 0, "x_y_"},
        {255, "a:b#c", 2, "a@072b@043c"},
        {255, "p/q*r<s>t?u|v\"w\\x", 2, "p@057q@052r@074s@076t@077u@174v@042w@134x"},
        {255, "\x01tab\tok", 2, "@001tab\tok"},
        {255, "del\x7f", 2, "del@177"},
        {255, "\x9f\xa0\xe9", 2, "@237\xa0\xe9"},
        {255, "con", 1, "6a5e"},
        {255, "con.v", 1, "6a6156"},
        {255, "Con", 2, "@con"},
        {255, "cons", 0, "cons"},
        {255, "nul", 1, "75bc"},
        {255, "com1", 1, "6a601"},
        {255, "com0", 0, "com0"},
        {255, "lpt9.txt", 1, std::string()},
        {255, "aux2", 0, "aux2"},
        {255, "prn.", 1, std::string()},
        {255, "", 0, ""},
        {255, upper200, 1, std::string()},
        {255, lower255, 0, lower255},
        {255, twoFiftySix, 1, std::string()},
        {255, upper85, 2, std::string()},
        {255, upper127b, 2, std::string()},
        {255, upper128, 1, std::string()},
        {8, "counter", 0, "counter"},
        {8, "cnt_1", 0, "cnt_1"},
        {8, "Counter", 1, std::string()},
        {8, "a-b", 1, std::string()},
        {8, "abcdefghi", 1, std::string()},
        {8, "\xff", 1, "fffff0f"},
        {8, "con", 1, "6a5e"},
        {256, "Counter", 0, "Counter"},
        {256, "a@b", 0, "a@b"},
        {256, "a b", 1, std::string()},
        {256, "a/b", 1, std::string()},
        {256, "a\x02", 1, std::string()},
        {256, "", 1, "0"},
        {100, "A B/C", 0, "A B/C"},
        {100, "aux", 1, std::string()},
    };
    LibInfo* lib = scratchLibrary();
    for (const Case& c : cases) {
        char out[LIBINFO_SHORT_NAME_SIZE];
        // The buffer is filled with '#' and ended with a zero so that it can be copied and
        // compared as a text. A result of 0 must leave it untouched, which means callers have to
        // use their own name then and not the buffer.
        std::memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        const std::string untouched = out;
        const int result = libinfoShortNameMax(lib, c.max, c.name.c_str(), out);
        EXPECT_EQ(result, c.result) << c.max << " " << c.name;
        if (result == LIBINFO_SHORT_AS_IS) {
            EXPECT_EQ(out, untouched) << c.name;  // the name itself serves
            continue;
        }
        EXPECT_LT(std::strlen(out), 256u);
        // Room for a 32-bit hash as eight hexadecimal digits and the closing zero.
        char hash[9];
        if (result == LIBINFO_SHORT_HASHED) {
            // The plain hash is expected although con comes up twice with the same library. This
            // holds only because libinfoShortNameMax does not record the names it gives out;
            // otherwise the second con would be raised to 6a5f.
            EXPECT_EQ(std::string(out), libinfoNameHash(c.name.c_str(), hash)) << c.name;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(std::string(out), c.text) << c.max << " " << c.name;
        }
        // The rows for these two long names leave the text empty, so their escaped forms are
        // checked here: 85 capitals give 170 characters, and 127 capitals and b give 127 times
        // "@a" and then "b".
        if (c.name == upper85) {
            EXPECT_EQ(std::string(out).size(), 170u);
        }
        if (c.name == upper127b) {
            std::string expected;
            for (int i = 0; i < 127; ++i)
                expected += "@a";
            EXPECT_EQ(std::string(out), expected + "b");
        }
    }
}

TEST_F(ShortName, TheLibraryMaximumDecides)
{
    // The m8 line sets this library's maximum to 8, under which a capital leads to hashing.
    // Without a library the maximum is 255, and the same name is escaped.
    std::string dir = library("eight", "m8\nK4\nz0\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    char out[LIBINFO_SHORT_NAME_SIZE];
    EXPECT_EQ(libinfoShortName(lib, "Counter", out), LIBINFO_SHORT_HASHED);
    EXPECT_EQ(libinfoShortName(lib, "counter", out), LIBINFO_SHORT_AS_IS);
    EXPECT_EQ(libinfoShortName(nullptr, "Counter", out), LIBINFO_SHORT_ESCAPED);  // 255
    EXPECT_STREQ(out, "@counter");
}

TEST_F(ShortName, CollisionsRaiseTheHash)
{
    LibInfo* lib = scratchLibrary();
    char out[LIBINFO_SHORT_NAME_SIZE];
    // Interning the text as a LIB_SHORT_NAME property marks it as taken. The hash is then raised
    // by one until it is free: 6a5e, 6a5f, and after that 6a60, since the count is hexadecimal.
    libinfoInternProperty(&lib->trie, LIB_SHORT_NAME, "6a5e");
    EXPECT_EQ(libinfoShortName(lib, "con", out), LIBINFO_SHORT_HASHED);
    EXPECT_STREQ(out, "6a5f");
    libinfoInternProperty(&lib->trie, LIB_SHORT_NAME, "6a5f");
    EXPECT_EQ(libinfoShortName(lib, "con", out), LIBINFO_SHORT_HASHED);
    EXPECT_STREQ(out, "6a60");
    // Another code of the same text is no collision.
    libinfoInternProperty(&lib->trie, LIB_SOURCE, "6a6156");
    EXPECT_EQ(libinfoShortName(lib, "con.v", out), LIBINFO_SHORT_HASHED);
    EXPECT_STREQ(out, "6a6156");
    // Without a library nothing collides.
    EXPECT_STREQ(libinfoUniqueShortName(nullptr, "con", out), "6a5e");
}

TEST_F(ShortName, DeviceNames)
{
    // Only the part before the first dot counts, so con. and aux.x.y are reserved. The digit must
    // be 1 to 9 and stand alone, which frees com0 and com10. Capitals do not match.
    const std::pair<const char*, bool> cases[] = {
        {"aux", true},   {"nul", true},    {"prn", true},  {"con", true},    {"com1", true},
        {"com9", true},  {"lpt1", true},   {"lpt9", true}, {"con.", true},   {"aux.x.y", true},
        {"com0", false}, {"com10", false}, {"lpt", false}, {"AUX", false},   {"Con.v", false},
        {"conx", false}, {"acon", false},  {"", false},    {nullptr, false},
    };
    // Streaming a null char pointer is undefined, so the null case prints a substitute text.
    for (const auto& [name, reserved] : cases)
        EXPECT_EQ(libinfoIsReservedName(name), reserved) << (name ? name : "<null>");
}

TEST_F(ShortName, ElfHashOfSignedBytes)
{
    // Bytes are added as signed values. For 0xff that is -1, giving 0xffffffff; the top four bits
    // are folded in as 0xf0, giving 0xffffff0f, and then cleared, leaving 0x0fffff0f. An unsigned
    // byte would give just 0xff. For con the steps are 0x63, 0x69f and 0x6a5e.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0},
        {"con", 0x6a5e},
        {"con.v", 0x6a6156},
        {"\xff", 0x0fffff0f},
        {"abcdefgh", 0x89abaa8},
        {"\x80\x80\x80\x80\x80\x80\x80\x80", 0x6666de0},
    };
    for (const auto& [name, hash] : cases)
        EXPECT_EQ(libinfoElfHash(name), hash) << name;
}

}  // namespace

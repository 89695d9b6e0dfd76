// Design-unit queries: kind predicates, display names, protection, dependency values in
// both forms, the work rule, lines and source paths, compile options and version texts.
#include "libstore/libinfo_query.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <string>

#include "base/dstr.h"
#include "base/pool.h"
#include "libinfo_query_support.h"
#include "libstore/libinfo_registry.h"

namespace {

using namespace libinfo_test;
using ini_test::write_file;

// Checks the unit queries against tables of expected answers. Most tests build units in an
// in-memory library and hand them straight to a query; the source-path and compile-option tests
// write a small record file and ask by directory and unit name. Optional results pass through one
// helper that turns null into a visible text, so null and the empty string stay distinct in
// comparisons. The dependency tests go both ways, from fields to stored text and back. The fixture
// clears shared library state around every test, so no case may count on units or mappings of
// another.
class Query : public UnitScratch {};

// Building a std::string from a null pointer is undefined, so optional texts go through here
// first. An empty string stays empty and does not become "<null>", which keeps "no value" and
// "empty value" apart.
std::string orNull(const char* text) { return text ? text : "<null>"; }

TEST_F(Query, KindPredicates)
{
    // One letter per predicate: V verilog, H vhdl, C systemc, S secondary kind, E entity,
    // N ams nextgen, A vhdl-ams, R vhdl-ams architecture, M verilog-ams, a analog.
    struct Case {
        int kind;
        const char* expected;
    };
    // The letters must stand in the order of the checks in the loop below, because the result is
    // built by appending. Kind '&' passes the checks for A, R and a in that order, so its text is
    // "ARa"; "RAa" would fail.
    const Case cases[] = {
        {'E', "HE"},  {'A', "HS"}, {'P', "H"},  {'B', "HS"},  {'C', "H"},  {163, "H"},  {'-', "HN"},
        {'*', "HSN"}, {'/', "HN"}, {'%', "Aa"}, {'&', "ARa"}, {'(', "Aa"}, {')', "Aa"}, {'[', "Aa"},
        {'v', "V"},   {'q', "VS"}, {'U', "V"},  {'u', "VS"},  {'J', "V"},  {'H', "VS"}, {'X', "V"},
        {'6', "VS"},  {'Y', "V"},  {'W', "VS"}, {'4', "V"},   {'5', "VS"}, {':', "Ma"}, {';', "Ma"},
        {'<', "Ma"},  {'>', "Ma"}, {'s', "C"},  {'?', "a"},   {'_', "a"},  {'~', ""},   {'T', ""},
        {'$', ""},    {162, ""},
    };
    LibInfo* lib = scratchLibrary();
    for (const Case& c : cases) {
        // Each case registers another unit named "u" in the same library. That does no harm here,
        // since the queries take the returned pointer and never look the unit up by name.
        LibUnit* u = primary(lib, "u", c.kind);
        std::string got;
        if (libinfoIsVerilogUnit(u))
            got += 'V';
        if (libinfoIsVhdlUnit(u))
            got += 'H';
        if (libinfoIsSystemCUnit(u))
            got += 'C';
        if (libinfoIsSecondaryKind(u))
            got += 'S';
        if (libinfoIsEntity(u))
            got += 'E';
        if (libinfoIsAmsNextgenUnit(u))
            got += 'N';
        if (libinfoIsVhdlAmsUnit(u))
            got += 'A';
        if (libinfoIsVhdlAmsArch(u))
            got += 'R';
        if (libinfoIsVerilogAmsUnit(u))
            got += 'M';
        if (libinfoIsAnalogUnit(u))
            got += 'a';
        EXPECT_EQ(got, c.expected) << "kind " << c.kind;
        // The predicates that take a bare kind have to agree with those that take a unit, for
        // every kind in the table.
        EXPECT_EQ(libinfoIsVhdlAmsKind(c.kind), libinfoIsVhdlAmsUnit(u));
        EXPECT_EQ(libinfoIsVerilogAmsKind(c.kind), libinfoIsVerilogAmsUnit(u));
    }
    // The table gives '?' and '_' the same text "a", so it can't tell the two apart. These lines
    // pin down which is which.
    EXPECT_TRUE(libinfoIsSpiceKind('?'));
    EXPECT_FALSE(libinfoIsSpiceKind('_'));
    EXPECT_TRUE(libinfoIsCsSpiceKind('_'));
    // The queries listed here must answer false for a null unit. The braced list also needs them
    // all to have one signature, as its element type is deduced from them.
    for (auto predicate : {libinfoIsVerilogUnit, libinfoIsVhdlUnit, libinfoIsSystemCUnit,
                           libinfoIsSecondaryKind, libinfoIsEntity, libinfoIsAnalogUnit, libinfoIsSpiceUnit,
                           libinfoIsCsSpiceUnit, libinfoEntityIsAnalog, libinfoUnitIsProtected})
        EXPECT_FALSE(predicate(nullptr));
}

TEST_F(Query, ForeignKindsMakeSpiceUnits)
{
    struct Case {
        int kind;
        const char* foreign;  // LIB_FOREIGN_DESIGN_UNIT_KIND, or NULL
        bool spice, csSpice, analog;
    };
    // '?' and '_' are decided by kind alone. The architecture kinds 'A' and '&' need the foreign
    // property, and its value is matched whole and with case: "S" and "C" count, "SS" and "s" do
    // not. An entity with "S" stays digital, so the property alone is not enough.
    const Case cases[] = {
        {'?', nullptr, true, false, true},   {'_', nullptr, false, true, true},
        {'A', "S", true, false, true},       {'&', "S", true, false, true},
        {'A', "C", false, true, true},       {'A', "SS", false, false, false},
        {'A', "s", false, false, false},     {'E', "S", false, false, false},
        {'A', nullptr, false, false, false},
    };
    LibInfo* lib = scratchLibrary();
    for (const Case& c : cases) {
        LibUnit* u = primary(lib, "u", c.kind);
        // A null entry leaves the property off altogether, which is a different case from a
        // property with a value that does not match.
        if (c.foreign)
            libinfoUnitPrependString(u, LIB_FOREIGN_DESIGN_UNIT_KIND, c.foreign);
        EXPECT_EQ(libinfoIsSpiceUnit(u), c.spice) << char(c.kind) << orNull(c.foreign);
        EXPECT_EQ(libinfoIsCsSpiceUnit(u), c.csSpice) << char(c.kind) << orNull(c.foreign);
        EXPECT_EQ(libinfoIsAnalogUnit(u), c.analog) << char(c.kind) << orNull(c.foreign);
    }
}

TEST_F(Query, EntityIsAnalogByItsFirstPlainSecondary)
{
    LibInfo* lib = scratchLibrary();
    // Secondaries are attached at the head: the last attached is the first.
    LibUnit* e = primary(lib, "e", 'E');
    EXPECT_FALSE(libinfoEntityIsAnalog(e));  // no secondaries
    LibUnit* digital = secondary(e, "rtl", 'A');
    // Instance 3 makes this unit a copy. Being attached last it heads the list, so the query has
    // to step over it to reach rtl.
    LibUnit* spiceCopy = secondary(e, "sp", 'A', 3);
    libinfoUnitPrependString(spiceCopy, LIB_FOREIGN_DESIGN_UNIT_KIND, "S");
    EXPECT_FALSE(libinfoEntityIsAnalog(e));  // the instance copy is passed over
    // Only the plain unit rtl changes here, so the answer can turn from false to true through rtl
    // alone.
    libinfoUnitPrependString(digital, LIB_FOREIGN_DESIGN_UNIT_KIND, "C");
    EXPECT_TRUE(libinfoEntityIsAnalog(e));

    LibUnit* ams = primary(lib, "ams", '%');
    // Unit b is attached first and so ends up behind a. It is a plain 'A' with no foreign
    // property, hence not analog; the true answer below can only come from a, the '&' unit at the
    // head.
    LibUnit* second = secondary(ams, "b", 'A', 2);
    secondary(ams, "a", '&', 1);  // all copies: the first secondary decides
    EXPECT_TRUE(libinfoEntityIsAnalog(ams));
    (void)second;
    LibUnit* package = primary(lib, "p", 'P');
    // The body has the analog kind '&', so the false answer must come from the owner's kind 'P'.
    secondary(package, "body", '&');
    EXPECT_FALSE(libinfoEntityIsAnalog(package));  // not an entity
}

TEST_F(Query, ProtectionAndDisplayNames)
{
    LibInfo* lib = scratchLibrary();
    LibUnit* module = primary(lib, "secret", 'v');
    // Any nonzero value used here marks the unit as protected, 12345 as well as the 7 further
    // down; the 0 given to "open" does not. The value is tested, not just the presence of the
    // property.
    libinfoUnitPrependInt(module, LIB_PROTECTED_DU, 12345);
    libinfoUnitPrependString(module, LIB_SHORT_NAME, "x1f");
    // Protection reaches a 'q' unit from its primary, but the primary's short name does not. That
    // is why the display name below is empty and not "x1f".
    LibUnit* optimised = secondary(module, "fast", 'q');
    EXPECT_TRUE(libinfoUnitIsProtected(module));
    EXPECT_TRUE(libinfoUnitIsProtected(optimised));  // by its primary
    EXPECT_STREQ(libinfoUnitDisplayName(module), "x1f");
    EXPECT_STREQ(libinfoUnitDisplayName(optimised), "");  // protected, with no short name of its own
    // The two name queries differ just where nothing may be shown: one gives an empty string, the
    // other null. Callers that print the result directly need the first form.
    EXPECT_EQ(libinfoUnitDisplayNameOrNull(optimised), nullptr);

    LibUnit* entity = primary(lib, "ent", 'E');
    libinfoUnitPrependInt(entity, LIB_PROTECTED_DU, 7);
    LibUnit* arch = secondary(entity, "rtl", 'A');
    EXPECT_FALSE(libinfoUnitIsProtected(arch));  // not an optimised kind: its own only
    EXPECT_STREQ(libinfoUnitDisplayName(arch), "rtl");
    EXPECT_STREQ(libinfoUnitDisplayName(entity), "");
    EXPECT_EQ(libinfoUnitDisplayNameOrNull(entity), nullptr);
    EXPECT_EQ(libinfoUnitDisplayNameOrNull(nullptr), nullptr);

    LibUnit* zero = primary(lib, "open", 'E');
    libinfoUnitPrependInt(zero, LIB_PROTECTED_DU, 0);
    // Partial protection is a property of its own and does not hide the name.
    libinfoUnitPrependInt(zero, LIB_PARTIALLY_PROTECTED_DU, 1);
    EXPECT_FALSE(libinfoUnitIsProtected(zero));
    EXPECT_TRUE(libinfoUnitIsPartiallyProtected(zero));
    EXPECT_STREQ(libinfoUnitDisplayName(zero), "open");
}

TEST_F(Query, KindNames)
{
    const std::pair<int, const char*> cases[] = {
        {'E', "Entity"},        {'A', "Architecture"},
        {'P', "Package"},       {'B', "Package body"},
        {'C', "Configuration"}, {163, "Context declaration"},
        {'-', "Ams entity"},    {'*', "Ams architecture"},
        {'/', "Ams package"},   {'v', "Module"},
        {'q', "Module"},        {'U', "UDP"},
        {'u', nullptr},         {'J', "Configuration"},
        {'H', nullptr},         {'X', "Package"},
        {'6', "Package"},       {'Y', "Interface"},
        {'W', "Interface"},     {'4', "Program"},
        {'5', "Program"},       {'s', "SystemC module"},
        {'%', nullptr},         {'?', nullptr},
        {'T', nullptr},         {0, nullptr},
    };
    // Both sides go through orNull, so a kind without a name compares as text and not as a
    // pointer. Some secondary kinds share the name of their primary ('q' is "Module"), while 'u'
    // and 'H' have none.
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(orNull(libinfoUnitKindName(kind)), orNull(name)) << kind;
}

// Holds the four fields as strings, so that one memberwise comparison covers them all and the
// parser's buffers can be freed before the check.
struct Fields {
    std::string library, primary, secondary, version;
    bool operator==(const Fields&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints the fields by it when a
// comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << "{" << f.library << "|" << f.primary << "|" << f.secondary << "|" << f.version << "}";
}

// Parses a value; absent fields read "<null>".
bool parse(const char* value, Fields* out, int vhdl)
{
    // The outputs start as the invalid address 1, not as null. The parser must therefore write all
    // four even when it fails; one left alone would be read through address 1 by orNull and most
    // likely crash the test.
    char* f[4] = {reinterpret_cast<char*>(1), reinterpret_cast<char*>(1), reinterpret_cast<char*>(1),
                  reinterpret_cast<char*>(1)};
    bool ok = libinfoParseDependencyValue(value, &f[0], &f[1], &f[2], &f[3], vhdl);
    *out = Fields{orNull(f[0]), orNull(f[1]), orNull(f[2]), orNull(f[3])};
    // The parsed strings belong to the caller and are released with common_free. They are already
    // copied into the result by now; fields that were absent are passed as null.
    for (char* p : f)
        common_free(p);
    return ok;
}

TEST_F(Query, DependencyValuesWrittenAndParsedBack)
{
    struct Case {
        int format;
        int kind;
        const char *library, *primary, *secondary, *version;
        const char* text;
    };
    // Formats 3 and 4 write each field as length, blank and text, and an absent field as "0 ". So
    // " c " becomes "3  c ", and its own blanks survive because the length decides where it ends.
    // Formats 1 and 2 only separate words by blanks and leave out an absent secondary: "E work top
    // v1".
    const Case cases[] = {
        {4, 'E', "work", "top", nullptr, nullptr, "Ex4 work 3 top 0 0 "},
        {3, 'A', "work", "top", "rtl", "v1", "Ax4 work 3 top 3 rtl 2 v1"},
        {3, 'E', "work", "top", nullptr, "v1", "Ex4 work 3 top 0 2 v1"},
        {4, 'A', "work", "top", "rtl", nullptr, "Ax4 work 3 top 3 rtl 0 "},
        {4, 163, "ieee", "ctx", nullptr, nullptr, "^#x4 ieee 3 ctx 0 0 "},
        {4, 'P', "my lib", "a b", " c ", "1 2", "Px6 my lib 3 a b 3  c  3 1 2"},
        {4, 'v', "work", "\\bus ", nullptr, nullptr, "vx4 work 5 \\bus  0 0 "},
        {2, 'E', "work", "top", nullptr, "v1", "E work top v1"},
        {1, 'A', "work", "top", "rtl", "v1", "A work top rtl v1"},
        {2, 'E', "work", "\\a b\\", nullptr, "v1", "E work \\a b\\ v1"},
    };
    LibInfo* lib = scratchLibrary();
    for (const Case& c : cases) {
        // The format has to be set before the dependency is added, because the stored text takes
        // its form from the library at that moment.
        lib->format = c.format;
        // A fresh unit per case makes the property found below the one just written, not one left
        // by an earlier case.
        LibUnit* unit = primary(lib, "user", 'E');
        libinfoUnitAddDependency(unit, c.kind, c.library, c.primary, c.secondary, c.version);
        LibProperty* p = libinfoUnitFindProperty(unit, LIB_DEPENDS);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(libinfoPropertyValue(p), c.text);
        EXPECT_EQ(libinfoDependencyKind(p), c.kind) << c.text;
        char* f[4] = {};
        // The VHDL flag is 1 throughout. In the blank-separated form it keeps "\a b\" together; in
        // the length form the counts decide, so the Verilog name "\bus " comes back with its
        // closing blank.
        ASSERT_TRUE(libinfoParseDependency(p, &f[0], &f[1], &f[2], &f[3], 1)) << c.text;
        EXPECT_EQ(orNull(f[0]), c.library) << c.text;
        EXPECT_EQ(orNull(f[1]), c.primary) << c.text;
        EXPECT_EQ(orNull(f[2]), orNull(c.secondary)) << c.text;
        EXPECT_EQ(orNull(f[3]), orNull(c.version)) << c.text;
        for (char* s : f)
            common_free(s);
    }
    // The kind of a blank-separated value is written as it is, also above 127.
    lib->format = 2;
    LibUnit* unit = primary(lib, "ctxuser", 'E');
    libinfoUnitAddDependency(unit, 163, "ieee", "ctx", nullptr, "v");
    LibProperty* p = libinfoUnitFindProperty(unit, LIB_DEPENDS);
    EXPECT_STREQ(libinfoPropertyValue(p), "\xa3 ieee ctx v");
    // The kind byte is 0xa3, which is 163 unsigned but -93 as a signed char. The reader must
    // return the unsigned value.
    EXPECT_EQ(libinfoDependencyKind(p), 163);
    EXPECT_EQ(libinfoDependencyKind(nullptr), 0);
}

TEST_F(Query, BlankSeparatedWordsAndEscapedIdentifiers)
{
    struct Case {
        const char* value;
        int vhdl;
        Fields expected;
    };
    // One word after the primary is the version; of two, the first is the secondary, and further
    // words are dropped. With the flag at 0 an escaped name ends at its first blank and keeps it,
    // so "\bus  v1" splits into "\bus " and "v1". With the flag at 1 it runs to the closing
    // backslash, where a doubled backslash does not close it, or to the end of the text if
    // unclosed.
    const Case cases[] = {
        {"E work top", 0, {"work", "top", "<null>", "<null>"}},
        {"E  work   top  v1 ", 0, {"work", "top", "<null>", "v1"}},
        {"A work top rtl v1 extra", 0, {"work", "top", "rtl", "v1"}},
        {"E work \\a b\\ \\c\\\\d\\ v1", 1, {"work", "\\a b\\", "\\c\\\\d\\", "v1"}},
        {"E work \\open", 1, {"work", "\\open", "<null>", "<null>"}},
        {"v work \\bus  v1", 0, {"work", "\\bus ", "<null>", "v1"}},
        {"q \\my lib  \\m x  \\a  v", 0, {"\\my ", "lib", "\\m ", "x"}},
        {"v work \\a\\b  v1", 0, {"work", "\\a\\b ", "<null>", "v1"}},
    };
    for (const Case& c : cases) {
        Fields got;
        EXPECT_TRUE(parse(c.value, &got, c.vhdl)) << c.value;
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST_F(Query, MalformedDependencyValuesFail)
{
    // In the length form a count must be followed by a blank and may not exceed the text left:
    // "Ex4 wor" asks for 4 characters and has 3. Negative and overflowing counts, text after the
    // last field, and an empty library or primary fail too. Even the blank after a final 0 is
    // required.
    const char* cases[] = {
        "",
        "^",
        "E",
        "E work",
        "E  ",
        "Ex",
        "Ex4 wor",
        "Ex4work",
        "Ex4 work 3 top",
        "Ex4 work 3 top 0",
        "Ex4 work 3 top 0 0",
        "Ex4 work 3 top 0 0 junk",
        "Ex-1 work 3 top 0 0 ",
        "Ex0 3 top 0 0 ",
        "Ex4 work 0 0 0 ",
        "Ex4 work 3 top 0 5 abc",
        "Ex4 work 3 top 0 99999999999999999999 ",
        "Ex99999999999999999999999999 work",
        "Ex4 work 3 top 4 ab",
        "^#x4 ieee 3 ctx 0 0",
    };
    for (const char* value : cases) {
        Fields got;
        EXPECT_FALSE(parse(value, &got, 0)) << value;
        // Failure is all or nothing. "Ex4 work 3 top" holds two complete fields before it breaks
        // off, yet none of them may be handed out.
        EXPECT_EQ(got, (Fields{"<null>", "<null>", "<null>", "<null>"})) << value;
    }
    EXPECT_FALSE(libinfoParseDependency(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
}

TEST_F(Query, DependsOnWithTheWorkRule)
{
    std::string work = library("work", "m255\nK4\nz0\n");
    // Maps the logical name work to the directory just made. The cases that pass the directory in
    // place of the name depend on this entry.
    write_file("tessarin.ini", "[library]\nwork = " + work + "\n");
    LibInfo* lib = scratchLibrary();
    LibUnit* user = primary(lib, "user", 'E');
    libinfoUnitAddDependency(user, 'E', "work", "top", nullptr, nullptr);
    libinfoUnitAddDependency(user, 'A', "ieee", "std_logic_1164", "body", nullptr);
    struct Case {
        const char *library, *primary, *secondary;
        bool expected;
    };
    // Names are compared with case, and the secondary must match in both directions: asking for
    // "rtl" fails when none was recorded, and asking for none fails when "body" was.
    const Case cases[] = {
        {"work", "top", nullptr, true},        // the caller names work itself
        {work.c_str(), "top", nullptr, true},  // work's directory stands for it
        {work.c_str(), "top", "", true},       // an empty secondary is an absent one
        {"work", "TOP", nullptr, false},          {"work", "top", "rtl", false},
        {"ieee", "std_logic_1164", "body", true}, {"ieee", "std_logic_1164", nullptr, false},
        {"/elsewhere", "top", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libinfoUnitDependsOn(user, c.library, c.primary, c.secondary), c.expected)
            << c.library << " " << c.primary << " " << orNull(c.secondary);
    EXPECT_FALSE(libinfoUnitDependsOn(nullptr, "work", "top", nullptr));

    // VHDL units read escaped identifiers to the closing backslash.
    lib->format = 2;
    LibUnit* vhdl = primary(lib, "v", 'A');
    libinfoUnitAddDependency(vhdl, 'E', "lib", "\\a b\\", nullptr, "1");
    EXPECT_TRUE(libinfoUnitDependsOn(vhdl, "lib", "\\a b\\", nullptr));
    LibUnit* verilog = primary(lib, "m", 'v');
    // The stored words are the same as for the VHDL unit, but the owner's kind 'v' changes how
    // they are read. The primary ends as "\a ", then "b\" is taken as the secondary and "1" as the
    // version. Without the version, "b\" would be the last word and count as the version.
    libinfoUnitAddDependency(verilog, 'v', "lib", "\\a b\\", nullptr, "1");
    EXPECT_FALSE(libinfoUnitDependsOn(verilog, "lib", "\\a b\\", nullptr));
    EXPECT_TRUE(libinfoUnitDependsOn(verilog, "lib", "\\a ", "b\\"));
}

TEST_F(Query, LinesSourcePathsAndTimes)
{
    // Each line is one record, its code first and its value after it. Properties belong to the
    // unit record above them, so the order of the lines matters: "Frtl.vhd" after "Artl" is the
    // architecture's source, not the entity's.
    std::string dir = library("lib",
                              "m255\nK4\nz0\n"
                              "vcounter\nFa.v\nFb.v\ndsrc\nL1 20 3\nqfast\n"
                              "Etop\nF/abs/top.vhd\ndsrc\nL12\nArtl\nFrtl.vhd\nL40\n"
                              "Xpkg\nF$SRC/p.sv\nddir\nL0 5 0\n"
                              "Ycur\nFi.sv\nd.\n"
                              "Unolines\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    LibUnit* counter = libinfoFindUnit(lib, "counter", nullptr);
    // Starting at -1 shows that the query writes all three numbers, zeros included.
    int a = -1, b = -1, c = -1;
    libinfoUnitLines(counter, &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 20, 3}));
    const char* file = nullptr;
    EXPECT_TRUE(libinfoUnitLineSourceFile(counter, &file, &b, &c));
    EXPECT_EQ(orNull(file), "b.v");
    EXPECT_EQ(b, 20);
    LibUnit* top = libinfoFindUnit(lib, "top", nullptr);
    libinfoUnitLines(top, &a, &b, &c);
    // A line record with a single number, "12", gives just the middle value; the outer two become
    // 0.
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 12, 0}));
    libinfoUnitLines(libinfoFindUnit(lib, "nolines", nullptr), &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 0, 0}));
    libinfoUnitLines(nullptr, &a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(libinfoUnitLineSourceFile(libinfoFindUnit(lib, "nolines", nullptr), &file, &b, &c));
    // The pointer still held "b.v" from the earlier call, so a failing query has to reset it.
    EXPECT_EQ(file, nullptr);

    struct Case {
        const char *unit, *secondary;
        const char* path;
        int line;
    };
    const Case cases[] = {
        {"counter", nullptr, "src/a.v", 20},
        {"counter", "fast", "src/a.v", 0},  // from the primary; the secondary's own line
        {"top", nullptr, "/abs/top.vhd", 12},
        {"top", "rtl", "src/rtl.vhd", 40},  // its own source, the directory inherited
        {"pkg", nullptr, "$SRC/p.sv", 5},
        {"cur", nullptr, "i.sv", 0},
        {"nolines", nullptr, nullptr, 0},
        {"missing", nullptr, nullptr, 0},
        {"top", "nosuch", nullptr, 0},
    };
    dstr buffer;
    dstrInit(&buffer);
    for (const Case& k : cases) {
        int line = -1;
        const char* got = libinfoUnitSourcePath(&buffer, dir.c_str(), k.unit, k.secondary, &line);
        EXPECT_EQ(orNull(got), orNull(k.path)) << k.unit << " " << orNull(k.secondary);
        EXPECT_EQ(line, k.line) << k.unit << " " << orNull(k.secondary);
    }
    EXPECT_EQ(libinfoUnitSourcePath(&buffer, path("nolib").c_str(), "top", nullptr, nullptr), nullptr);

    // A secondary without a source of its own (none inherited either) takes its primary's
    // file and directory when it is named.
    LibUnit* fast = libinfoFindUnit(lib, "counter", "fast");
    ASSERT_NE(fast, nullptr);
    libinfoUnitRemoveProperties(fast, LIB_SOURCE);
    libinfoUnitRemoveProperties(fast, LIB_SOURCE_DIR);
    // The file now has to come from the primary while the line comes from the secondary, giving 7
    // and not the primary's 20. The query is made by directory, so it must work on the record
    // already loaded and changed here, not on a fresh reading of the file.
    libinfoUnitPrependString(fast, LIB_LINE, "0 7 0");
    int line = -1;
    EXPECT_EQ(orNull(libinfoUnitSourcePath(&buffer, dir.c_str(), "counter", "fast", &line)), "src/a.v");
    EXPECT_EQ(line, 7);
    dstrFree(&buffer);
}

TEST_F(Query, SourceTimeIsTheNewestOfUnitAndPrimary)
{
    // Fixed modification times make the expected values independent of the clock and of the order
    // in which the files are written.
    auto stamped = [&](const std::string& name, time_t when) {
        std::string file = path(name);
        write_file(file, "x");
        utimbuf times{when, when};
        EXPECT_EQ(utime(file.c_str(), &times), 0);
        return file;
    };
    std::string older = stamped("old.v", 1000000000);
    std::string newer = stamped("new.v", 1700000000);
    std::string middle = stamped("mid.v", 1500000000);
    LibInfo* lib = scratchLibrary();
    LibUnit* module = primary(lib, "m", 'v');
    libinfoUnitPrependString(module, LIB_SOURCE, older.c_str());
    libinfoUnitPrependString(module, LIB_SOURCE, newer.c_str());
    LibUnit* arch = secondary(module, "fast", 'q');
    libinfoUnitPrependString(arch, LIB_SOURCE, middle.c_str());
    // This file is never created. It must be skipped and not spoil the time found from the other
    // sources.
    libinfoUnitPrependString(arch, LIB_SOURCE, path("missing.v").c_str());
    // The unit's own newest source is 1500000000, but its primary has one of 1700000000, and the
    // larger wins. A unit with no sources gives 0.
    EXPECT_EQ(libinfoUnitSourceTime(arch), 1700000000);
    EXPECT_EQ(libinfoUnitSourceTime(module), 1700000000);
    LibUnit* lone = primary(lib, "lone", 'E');
    libinfoUnitPrependString(lone, LIB_SOURCE, middle.c_str());
    EXPECT_EQ(libinfoUnitSourceTime(lone), 1500000000);
    EXPECT_EQ(libinfoUnitSourceTime(primary(lib, "none", 'E')), 0);
    EXPECT_EQ(libinfoUnitSourceTime(nullptr), 0);
}

TEST_F(Query, CompileOptions)
{
    // Unit "both" carries two option records, and the "!s92" one is preferred to the 'o' one,
    // hence "-ext" and not "-93".
    std::string dir =
        library("lib", "m255\nK4\nz0\nEboth\no-93\n!s92 -ext\nEplain\no-2008\nEnone\nArtl\no-87\n");
    struct Case {
        const char *unit, *secondary, *expected;
    };
    // A unit without options gives an empty string, while a missing unit gives null, so callers
    // can tell the two apart.
    const Case cases[] = {
        {"both", nullptr, "-ext"}, {"plain", nullptr, "-2008"},   {"none", nullptr, ""},
        {"none", "rtl", "-87"},    {"missing", nullptr, nullptr},
    };
    dstr buffer;
    dstrInit(&buffer);
    for (const Case& c : cases)
        EXPECT_EQ(orNull(libinfoUnitCompileOptions(&buffer, dir.c_str(), c.unit, c.secondary)),
                  orNull(c.expected))
            << c.unit;
    EXPECT_EQ(libinfoUnitCompileOptions(&buffer, path("nolib").c_str(), "both", nullptr), nullptr);
    dstrFree(&buffer);
}

TEST_F(Query, VersionTexts)
{
    dstr buffer;
    dstrInit(&buffer);
    EXPECT_EQ(std::string(libinfoVersionStamp('Q', &buffer)),
              std::string("V;Q;") + libinfoReleaseId() + ";71");
    dstrFree(&buffer);
    EXPECT_EQ(
        std::string(libinfoVersionBanner("pellow")),
        std::string("pellow ") + libinfoReleaseId() + " " + libinfoFullRelease() + ", " + libinfoBuildDate());
    // The release id stands on both sides of the comparisons above, which would still hold if it
    // were empty. This check rules that out.
    EXPECT_STRNE(libinfoReleaseId(), "");
}

}  // namespace

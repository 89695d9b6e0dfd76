// Property registry: code forms, record kinds, code names and diagnostic texts.
#include "libstore/libinfo_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libstore/libinfo.h"
#include "libstore/libinfo_trie.h"
#include "libstore/libinfo_units.h"

namespace {

// Checks how property codes are encoded, classified, named and printed. Every test starts from a
// freshly initialised registry and shuts it down at the end, since the registry is state shared by
// the whole process. The encoding and classifying tests mirror each other: the first fixes the
// text written for a code, the second the kind, code and key length read from a record's first
// characters. The last test builds a property list by hand and runs it through the text
// formatters.
class LibinfoRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shutdown before the start drops whatever an earlier test in the same program left
        // behind, so initialising begins from nothing.
        libinfoShutdown();
        libinfoInitialize();
    }
    void TearDown() override { libinfoShutdown(); }
};

std::string encoded(int code)
{
    char buffer[16];
    libinfoEncodeCode(code, buffer);
    return buffer;
}

std::string codeName(int code)
{
    char buffer[64];
    libinfoPropertyCodeName(code, buffer, sizeof buffer);
    return buffer;
}

TEST_F(LibinfoRegistry, CodesAreWrittenInTheirForms)
{
    // Codes up to 127 are the character itself. From 161 to 254 the form is '^' and the code less
    // 128: 163 gives 35, which is '#'. The rest, such as 128 to 160, 255 and 1024, are written as
    // "!s", the code in hex and a blank that ends the digits.
    const std::pair<int, const char*> cases[] = {
        {'d', "d"},   {127, "\x7f"}, {128, "!s80 "}, {138, "!s8a "}, {160, "!sa0 "},   {161, "^!"},
        {162, "^\""}, {163, "^#"},   {254, "^~"},    {255, "!sff "}, {1024, "!s400 "},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(encoded(code), text) << code;
}

TEST_F(LibinfoRegistry, RecordKindsFollowTheFirstCharacters)
{
    struct Case {
        const char* text;
        int kind;
        int code;
        int keyLength;
    };
    // The key length counts everything before the value, including the closing blank of the "!"
    // forms: "!s8a " is 5 and "!i400 " is 6. The letter after "!" tells string from integer, and
    // an unknown one still yields its code. "^A" decodes to 65 + 128 = 193, which is no known unit
    // kind.
    const Case cases[] = {
        {"Eent", LIBINFO_KIND_PRIMARY, 'E', 1},       {"Aarch", LIBINFO_KIND_SECONDARY, 'A', 1},
        {"~sp", LIBINFO_KIND_PRIMARY, '~', 1},        {"[b", LIBINFO_KIND_SECONDARY, '[', 1},
        {"dsrc", LIBINFO_KIND_STRING, 'd', 1},        {"!s8a 7", LIBINFO_KIND_STRING, 138, 5},
        {"!i8a 1", LIBINFO_KIND_INT, 138, 5},         {"!i400 12", LIBINFO_KIND_INT, 1024, 6},
        {"!x8a 1", LIBINFO_KIND_ERRANT_PROP, 138, 5}, {"^#ctx", LIBINFO_KIND_PRIMARY, 163, 2},
        {"^\"sec", LIBINFO_KIND_SECONDARY, 162, 2},   {"^Aodd", LIBINFO_KIND_ERRANT_DU, 193, 2},
        {"", LIBINFO_KIND_ERRANT_PROP, 0, 0},
    };
    for (const Case& c : cases) {
        int code = -1, key = -1;
        EXPECT_EQ(libinfoClassifyRecord(c.text, std::strlen(c.text), &code, &key), c.kind) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(key, c.keyLength) << c.text;
    }
}

TEST_F(LibinfoRegistry, NamesDescriptionsAndCount)
{
    // A registered code shows its name first, an unregistered one just the code. Letters and
    // digits appear in quotes, while others, even the printable '#' (35), appear in hex.
    EXPECT_EQ(codeName(97), "LIB_CONFIG_ARCH 'a'");
    EXPECT_EQ(codeName(35), "LIB_SOURCE_SYSTEMC 0x23");
    EXPECT_EQ(codeName(50), "'2'");
    EXPECT_EQ(codeName(138), "LIB_PROTECTED_DU 0x8a");
    EXPECT_EQ(codeName(300), "0x12c");
    EXPECT_EQ(codeName(1024), "LIB_E_SOURCE_DEPEND 0x400");
    EXPECT_STREQ(libinfoPropertyDescription(LIB_TYPE),
                 "Representation of library contents (files(0), archives(1), database(2)");
    EXPECT_STREQ(libinfoPropertyDescription(LIB_IPROP_DU),
                 "DU property indicating DU kind is in range 0xA0 to 0xFF");
    // An empty text means the code is registered without a description; null means it is not
    // registered at all.
    EXPECT_STREQ(libinfoPropertyDescription(LIB_VCDSTIM), "");
    EXPECT_EQ(libinfoPropertyDescription(50), nullptr);
    EXPECT_EQ(libinfoPropertyRegisteredKind(LIB_PROTECTED_DU), 0);
    EXPECT_EQ(libinfoPropertyRegisteredKind(LIB_SOURCE), 1);
    int registered = 0;
    // The upper bound is inclusive because 1024 is itself a registered code. Each name found adds
    // 1 to the sum.
    for (int code = 0; code <= 1024; ++code)
        registered += libinfoPropertyName(code) != nullptr;
    EXPECT_EQ(registered, LIBINFO_REGISTERED_CODES);
    // Every unit kind of the registry classifies as a unit record.
    for (int code : {'E', 'P', 'C', 'v', 'U', 'J', 'X', 'Y', '4', 's', 'T', '$', '~', '?', '_'})
        EXPECT_EQ(libinfoCodeKind(code), LIBINFO_KIND_PRIMARY) << char(code);
    for (int code : {'A', 'B', 'q', 'u', 'H', '6', 'W', '5', '*', '&', '['})
        EXPECT_EQ(libinfoCodeKind(code), LIBINFO_KIND_SECONDARY) << char(code);
}

TEST_F(LibinfoRegistry, ValueAndListTexts)
{
    LibInfo* lib = libinfoNewLibrary("/l", 0);
    LibProperty* s = libinfoInternProperty(&lib->trie, LIB_SOURCE, "a.vhd");
    LibProperty* i = libinfoInternIntProperty(&lib->trie, LIB_PROTECTED_DU, 1);
    LibProperty* u = libinfoInternProperty(&lib->trie, 'E', "top");
    char buffer[256];
    libinfoFormatPropertyValue(s, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\"a.vhd\"");
    libinfoFormatPropertyValue(i, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "1 (1)");
    libinfoFormatPropertyValue(u, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "iprop_primary");
    libinfoFormatPropertyValue(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "NULL");
    EXPECT_STREQ(i->text, "!i8a 1");

    LibPropertyCell* list = nullptr;
    // Prepending reverses the order: the protection property goes in first and is therefore
    // printed last in the texts below.
    libinfoListPrepend(&list, i);
    libinfoListPrepend(&list, s);
    libinfoListPrependString(lib, &list, LIB_DEPENDS, "work.x");
    libinfoFormatPropertyList(list, buffer, sizeof buffer, 2);
    EXPECT_STREQ(buffer,
                 "\n  LIB_DEPENDS 'D': \"work.x\"\n  LIB_SOURCE 'F': \"a.vhd\"\n"
                 "  LIB_PROTECTED_DU 0x8a: 1 (1)");
    // Only the dependencies are picked from the same list, and an indent of 0 leaves out the
    // leading blanks.
    libinfoFormatDependencies(list, buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "\nLIB_DEPENDS 'D': \"work.x\"");
    // A short buffer is cut but the length counts the whole text.
    char small[8];
    std::string whole =
        "\n  LIB_DEPENDS 'D': \"work.x\"\n  LIB_SOURCE 'F': \"a.vhd\"\n"
        "  LIB_PROTECTED_DU 0x8a: 1 (1)";
    // As with snprintf, the result is the full length even when the text is cut. The 8 bytes hold
    // 7 characters and the terminator: a newline, two blanks and "LIB_".
    EXPECT_EQ(libinfoFormatPropertyList(list, small, sizeof small, 2), int(whole.size()));
    EXPECT_STREQ(small, "\n  LIB_");

    LibUnit* unit = libinfoNewUnit("top", 'E', nullptr);
    unit->properties = list;
    libinfoFormatUnitBrief(unit, buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "{top\n  LIB_DEPENDS 'D': \"work.x\"}");
    testing::internal::CaptureStdout();
    // A code of -1 prints every property with its value and then the total. A particular code
    // prints matching entries without their values, so the second call adds just "PROP ID 0x46
    // 'F'" and a total of 1.
    libinfoPrintProperties(unit, -1);
    libinfoPrintProperties(unit, LIB_SOURCE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PROP ID 0x44 'D' STRVALUE [work.x]\nPROP ID 0x46 'F' STRVALUE [a.vhd]\n"
              "PROP ID 0x8a INTVALUE [1]\nTOTAL 3 PROPERTIES\nPROP ID 0x46 'F'\n"
              "TOTAL 1 PROPERTIES\n");
    // The unit was never registered with the library, so destroying the library does not release
    // it. Its name and the unit itself are freed separately, the name first because it is reached
    // through the unit.
    libinfoDestroyLibrary(lib);
    libinfoFree(unit->name);
    libinfoFree(unit);
}

}  // namespace

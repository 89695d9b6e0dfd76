// The ini file: grammar in both readers, choice of the file, accessors and checks.
#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/dstr.h"
#include "ini_test_support.h"

namespace {

using namespace ini_test;

// Each line holds a case for the readers: a variable before any section, a joined line, a doubled
// name, a comment, a section that appears twice, and a last line without a newline.
const char kGrammar[] =
    "top = nowhere\n"
    "[ostrel] ; the launcher\n"
    "name = value ; x\n"
    "n2=  a b  \n"
    "my var = 3\n"
    "flag\n"
    "joined = one\\\n"
    "two\\\n"
    "three\n"
    "dup = first\n"
    "  ; comment = no\n"
    "\n"
    "DUP = second\n"
    "empty =\n"
    "int = 12abc\n"
    "[x]y] ; c\n"
    "a = 1\n"
    "[Other]\n"
    "a = x\n"
    "b = y\n"
    "[ostrel]\n"
    "late = no\n"
    "[pembry]\n"
    "svFileSuffixes = sv\n"
    "SVFileExtensions = svh\n"
    "[tail]\n"
    "last = end";

class IniRead : public IniScratch {
protected:
    void SetUp() override
    {
        // The base setup must run first, because path() is used on the next line.
        IniScratch::SetUp();
        write_file(path("t.ini"), kGrammar);
        SetIniFileName(path("t.ini").c_str());
    }
    std::string read(const char* section, const char* variable, const char* dflt = "<none>")
    {
        dstr out;
        dstrInit(&out);
        const int length = ReadIniString(section, variable, dflt, &out, nullptr);
        std::string text(dstrValue(&out), dstrLength(&out));
        EXPECT_EQ(length, static_cast<int>(text.size()));
        dstrFree(&out);
        return text;
    }
};

TEST_F(IniRead, GrammarInBothReaders)
{
    struct Case {
        const char* section;
        const char* variable;
        const char* scanned;
        const char* cached;
    };
    // Section and variable names match in any case, and a name ends at its first blank, so "my
    // var" is found as "my". A later [ostrel] block is not read, so "late" is missing. For "[x]y]"
    // the scanning reader stops at the first bracket and the table at the last, hence the two
    // different columns.
    const Case cases[] = {
        {"ostrel", "name", "value ; x", "value ; x"},
        {"ostrel", "n2", "a b", "a b"},
        {"ostrel", "my", "3", "3"},
        {"OSTREL", "FLAG", "", ""},
        {"ostrel", "joined", "onetwothree", "onetwothree"},
        {"ostrel", "dup", "first", "first"},
        {"ostrel", "empty", "", ""},
        {"ostrel", "comment", "<none>", "<none>"},
        {"ostrel", "late", "<none>", "<none>"},
        {"ostrel", "top", "<none>", "<none>"},
        {"x", "a", "1", "<none>"},
        {"x]y", "a", "<none>", "1"},
        {"other", "b", "y", "y"},
        {"tail", "last", "end", "end"},
        {"missing", "a", "<none>", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.section, c.variable), c.scanned) << c.section << "." << c.variable;
    // The scanning reader takes the first "dup" without a word. The note about it comes from
    // loading the table.
    EXPECT_EQ(captured().printed, "");

    // From here the same calls, still without a file name, are answered from the table.
    LoadIniCache();
    ASSERT_EQ(IniCacheLoaded(), 1);
    for (const auto& c : cases)
        EXPECT_EQ(read(c.section, c.variable), c.cached) << "cached " << c.section << "." << c.variable;
    // The doubled variable drew exactly one note, at the Note level.
    EXPECT_EQ(captured().printed,
              "[65536]Multiple occurrences of ini variable dup are found, only first "
              "occurence will be considered.\n");

    // A path given as a separate text bypasses the table.
    dstr out;
    dstrInit(&out);
    const std::string copy = path("t.ini");
    // The scanning reader finds section "x" and returns length 1. The table knows this section as
    // "x]y" and would have given the empty default.
    EXPECT_EQ(ReadIniString("x", "a", "", &out, copy.c_str()), 1);
    dstrFree(&out);
}

TEST_F(IniRead, VariableListAndTypedReads)
{
    dstr out;
    dstrInit(&out);
    // A null variable asks for the names in the section, each with its own terminator: "a\0b\0" is
    // 4 bytes.
    EXPECT_EQ(ReadIniString("other", nullptr, nullptr, &out, nullptr), 4);
    // Both strings are built with an explicit length, since the zero inside would otherwise cut
    // them to "a".
    EXPECT_EQ(std::string(dstrValue(&out), 4), std::string("a\0b\0", 4));
    dstrFree(&out);

    // Digits are read up to the first other character, so "12abc" gives 12. An empty value counts
    // as unset and gives the default.
    EXPECT_EQ(ReadIniInt("ostrel", "int", 7), 12);
    EXPECT_EQ(ReadIniInt("ostrel", "unset", 7), 7);
    EXPECT_EQ(ReadIniInt("ostrel", "empty", 7), 7);
    EXPECT_EQ(ReadOstrelIniInt("my", 0), 3);
    EXPECT_EQ(IniHasValue("ostrel", "name"), 1);
    // "flag" exists but has no value, which this check reports as 0.
    EXPECT_EQ(IniHasValue("ostrel", "flag"), 0);
    EXPECT_EQ(OstrelIniHasValue("joined"), 1);
    EXPECT_EQ(IniHasSection("OTHER", nullptr), 1);
    EXPECT_EQ(IniHasSection("nothing", nullptr), 0);
    EXPECT_EQ(IniHasSection("ostrel", path("absent.ini").c_str()), 0);

    char buffer[6];
    // The value is "value ; x". Six bytes hold its first five characters and the terminator.
    ReadOstrelIniBuf("name", "dflt", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "value");
    ReadOstrelIniBuf("unset", "d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "d");

    LoadIniCache();
    // With a null section the search still finds "name", which the file has under [ostrel].
    EXPECT_EQ(IniCacheHasValue("name", nullptr), 1);
    EXPECT_EQ(IniCacheHasValue("flag", "ostrel"), 0);
    EXPECT_EQ(IniSVExtensionKeyOrder(), 0);
    PrintIniCacheSection("other");
    EXPECT_EQ(captured().transcript, "a = x\nb = y\n");
}

TEST_F(IniRead, ReferencesExpandFromTheEnvironment)
{
    write_file(path("e.ini"),
               "[ostrel]\nn = $INI_T_DIR\nb = ${INI_T_DIR}0\np = $(INI_T_DIR)/x$$\nu = $NOT_SET_X/y\n");
    SetIniFileName(path("e.ini").c_str());
    setenv("INI_T_DIR", "42", 1);
    // The file holds "$INI_T_DIR" as text, so the reference is replaced before the number is read.
    EXPECT_EQ(ReadIniInt("ostrel", "n", 0), 42);
    // Braces end the name, so the 0 after them is plain text: "42" and "0" give 420.
    EXPECT_EQ(ReadIniInt("ostrel", "b", 0), 420);
    char buffer[64];
    ReadOstrelIniBuf("p", nullptr, buffer, sizeof buffer);
    // Parentheses work like braces, and a doubled dollar sign stands for a single one.
    EXPECT_STREQ(buffer, "42/x$");
    ReadOstrelIniBuf("u", nullptr, buffer, sizeof buffer);
    // A reference to an unset variable stays as it was written instead of becoming empty.
    EXPECT_STREQ(buffer, "$NOT_SET_X/y");
    // Three bytes leave room for "42" and the terminator, so the cut applies to the expanded text.
    ReadOstrelIniBuf("p", nullptr, buffer, 3);
    EXPECT_STREQ(buffer, "42");
}

TEST_F(IniScratch, LongLinesAndLargeFiles)
{
    // A physical line of 5000 characters is read in pieces and joined again.
    const std::string value(5000, 'v');
    std::string text = "[s]\nlong = " + value + "\n";
    for (int i = 0; i < 2500; ++i)
        text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    write_file(path("big.ini"), text);
    SetIniFileName(path("big.ini").c_str());
    dstr out;
    dstrInit(&out);
    // Read by scanning the file here, and from the table after the load below. Both must give the
    // full 5000 characters.
    EXPECT_EQ(ReadIniString("s", "long", "", &out, nullptr), 5000);
    LoadIniCache();
    EXPECT_EQ(ReadIniString("s", "long", "", &out, nullptr), 5000);
    EXPECT_EQ(dstrValue(&out), value);
    // The last of 2500 numbered variables, so a table that lost entries as it filled would fail
    // here.
    EXPECT_EQ(ReadIniString("s", "k2499", "", &out, nullptr), 4);
    EXPECT_STREQ(dstrValue(&out), "2499");
    dstrFree(&out);
}

TEST_F(IniScratch, SectionMaddockIsPembry)
{
    write_file(path("m.ini"), "[maddock]\nv = no\n[pembry]\nv = yes\n");
    SetIniFileName(path("m.ini").c_str());
    dstr out;
    dstrInit(&out);
    // The name "maddock" is looked up as "pembry", so the file's own [maddock] section is passed
    // over and "yes" is returned.
    ReadIniString("maddock", "v", "", &out, nullptr);
    EXPECT_STREQ(dstrValue(&out), "yes");
    EXPECT_EQ(IniHasSection("maddock", nullptr), 1);
    dstrFree(&out);
}

TEST_F(IniScratch, GenerateFormatChecks)
{
    struct Case {
        const char* value;
        const char* result;
    };
    // A value is accepted here with one %s followed by one %d and ordinary text around them. A
    // wrong order, a repeat, another conversion, a %% or a backslash brings the default "%s__%d"
    // instead.
    const Case cases[] = {
        {"%s_%d", "%s_%d"},     {"x%sy%dz", "x%sy%dz"}, {"%d_%s", "%s__%d"},   {"%S__%d", "%s__%d"},
        {"%s_%s_%d", "%s__%d"}, {"%s\\%d", "%s__%d"},   {"%s_%d%n", "%s__%d"}, {"%s_%d_%p", "%s__%d"},
        {"%s%%%d", "%s__%d"},   {"%s_%d_%d", "%s__%d"}, {"%s", "%s__%d"},
    };
    for (const auto& c : cases) {
        // The answer is kept after the first call, so without the reset each case would see the
        // result of the one before it.
        ini_file_reset_for_tests();
        captured() = Captured{};
        write_file(path("g.ini"), std::string("[ostrel]\nGenerateFormat = ") + c.value + "\n");
        SetIniFileName(path("g.ini").c_str());
        EXPECT_STREQ(GetGenerateFormat(), c.result) << c.value;
        // The refused values all differ from the default text, so a result unlike the input means
        // a refusal, which must report message 8487 once.
        const bool refused = std::string(c.result) != c.value;
        EXPECT_EQ(captured().numbers, refused ? std::vector<int>{8487} : std::vector<int>{}) << c.value;
    }
    // The first answer stays for the process.
    ini_file_reset_for_tests();
    write_file(path("g.ini"), "[ostrel]\nGenerateFormat = %s-%d\n");
    SetIniFileName(path("g.ini").c_str());
    EXPECT_STREQ(GetGenerateFormat(), "%s-%d");
    write_file(path("g.ini"), "[ostrel]\nGenerateFormat = %s+%d\n");
    // The file now says "%s+%d", but the stored answer is returned without another read.
    EXPECT_STREQ(GetGenerateFormat(), "%s-%d");
    ini_file_reset_for_tests();
    // No file name has been set again since the reset, and the built-in default comes back.
    EXPECT_STREQ(GetGenerateFormat(), "%s__%d");
}

TEST_F(IniScratch, UserLibraryMappings)
{
    write_file(path("l.ini"),
               "[library]\nothers = /x.ini\nwork = ./work\nIEEE = /ieee\nmine = /m\n"
               "autolibmapping = 1\n");
    SetIniFileName(path("l.ini").c_str());
    ReportUserLibraryMappings("library", nullptr);
    // Two of the five variables are reported. "others", "IEEE" and "autolibmapping" are passed
    // over in the scan.
    EXPECT_EQ(captured().numbers, (std::vector<int>{10013, 10013}));
    EXPECT_EQ(captured().errors,
              "Library 'work' is mapped to './work' through tessarin.ini.\n"
              "Library 'mine' is mapped to '/m' through tessarin.ini.\n");
    // From the table every variable is printed.
    LoadIniCache();
    ReportUserLibraryMappings("library", nullptr);
    // This output goes to the transcript in file order, and not as numbered messages.
    EXPECT_EQ(captured().transcript,
              "others = /x.ini\nwork = ./work\nIEEE = /ieee\nmine = /m\nautolibmapping = 1\n");
}

TEST_F(IniScratch, ChoiceOfTheFile)
{
    // The variable names a missing file: message 14, then the default name.
    setenv("TESSARIN", path("gone.ini/").c_str(), 1);
    FindIniFile();
    EXPECT_EQ(captured().numbers, std::vector<int>{14});
    // The message shows the name without the trailing slash that was in the variable.
    EXPECT_NE(captured().errors.find(path("gone.ini") + "\" specified by the TESSARIN"), std::string::npos);
    EXPECT_STREQ(GetIniFileName(), "tessarin.ini");
    EXPECT_EQ(GetIniFileState(), 2);

    // A readable file named by the variable wins, trailing separators removed.
    write_file(path("named.ini"), "[s]\n");
    // The backslash is escaped, so the value ends in a slash and a backslash, and both must be
    // removed.
    setenv("TESSARIN", (path("named.ini") + "/\\").c_str(), 1);
    FindIniFile();
    EXPECT_EQ(GetIniFileName(), path("named.ini"));

    // Then ZNV_WD's directory.
    unsetenv("TESSARIN");
    ASSERT_EQ(mkdir(path("wd").c_str(), 0755), 0);
    write_file(path("wd/tessarin.ini"), "");
    // Trailing slashes are removed before the file name is added, so the result has a single
    // separator. An empty file is enough to be chosen.
    setenv("ZNV_WD", (path("wd") + "//").c_str(), 1);
    FindIniFile();
    EXPECT_EQ(GetIniFileName(), path("wd/tessarin.ini"));

    // The override is read instead, and clearing it brings the choice back.
    EXPECT_STREQ(SetIniOverride("/elsewhere.ini"), "/elsewhere.ini");
    EXPECT_STREQ(GetIniFileName(), "/elsewhere.ini");
    // The earlier choice is kept beside the override, so it comes back without another call of
    // FindIniFile.
    ClearIniOverride();
    EXPECT_EQ(GetIniFileName(), path("wd/tessarin.ini"));

    // Changes both the default file name and the environment variable that is consulted.
    SetLegacyIniMode();
    EXPECT_STREQ(DefaultIniFileName(), "rapthel.ini");
    EXPECT_STREQ(IniEnvVarName(), "RAPTHEL");
}

TEST_F(IniScratch, SettingTheNameClearsTheTable)
{
    write_file(path("a.ini"), "[s]\nv = a\n");
    SetIniFileName(path("a.ini").c_str());
    LoadIniCache();
    // Holds the recorded pointer itself. The check for "same name" compares pointers and not text.
    const char* same = GetIniFileName();
    SetIniFileName(same);  // the recorded pointer itself is ignored
    EXPECT_EQ(IniCacheLoaded(), 1);
    // The text is equal but the pointer is different, so this counts as a new name and the loaded
    // table is dropped.
    SetIniFileName(path("a.ini").c_str());
    EXPECT_EQ(IniCacheLoaded(), 0);
    // A null name is ignored, and the recorded one stays.
    SetIniFileName(nullptr);
    EXPECT_EQ(GetIniFileName(), path("a.ini"));

    SetIniFileNameExport(path("a.ini").c_str());
    // Besides recording the name, this form puts it in the environment, where child processes
    // inherit it.
    EXPECT_EQ(std::string(getenv("TESSARIN")), path("a.ini"));
}

TEST_F(IniScratch, TessarininiOption)
{
    write_file(path("opt.ini"), "");
    const std::string file = path("opt.ini");
    struct Case {
        std::vector<std::string> args;
        int result;
        int found;
        std::vector<int> numbers;
        bool usage;
    };
    // The option without a value gives message 156, and a file that cannot be found gives 7. Both
    // print the usage and return 1. A help argument keeps the missing value from being an error,
    // and the option in capitals is not recognised.
    const Case cases[] = {
        {{"prog", "-x"}, 0, 0, {}, false},
        {{"prog", "-tessarinini", file}, 0, 1, {}, false},
        {{"prog", "-help", "-tessarinini"}, 0, 0, {}, false},
        {{"prog", "-x", "-y", "-tessarinini"}, 1, 0, {156}, true},
        {{"prog", "-tessarinini"}, 1, 0, {156}, true},
        {{"prog", "-tessarinini", path("none.ini")}, 1, 0, {7}, true},
        {{"prog", "-TESSARININI", file}, 0, 0, {}, false},
    };
    for (const auto& c : cases) {
        // Clears the file name left by the case before, and the line after it clears the recorded
        // messages.
        ini_file_reset_for_tests();
        captured() = Captured{};
        std::vector<char*> argv;
        for (const auto& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The list ends with a null pointer, as the argv of main does, and the null is not part of
        // the count passed.
        argv.push_back(nullptr);
        int found = 0;
        EXPECT_EQ(TakeIniFileOption(static_cast<int>(c.args.size()), argv.data(), &found, "usage: prog"),
                  c.result)
            << c.args.back();
        EXPECT_EQ(found, c.found) << c.args.back();
        EXPECT_EQ(captured().numbers, c.numbers) << c.args.back();
        EXPECT_EQ(captured().transcript, c.usage ? "usage: prog\n" : "") << c.args.back();
        // A file that was taken is recorded and also exported, so both places must name it.
        if (c.found) {
            EXPECT_EQ(GetIniFileName(), file);
            EXPECT_EQ(std::string(getenv("TESSARIN")), file);
        }
    }
    char h[] = "-h";
    char* help[] = {h, nullptr};
    // The count of 5 is larger than the list, but "-h" at index 0 is found first. With a count of
    // 0 the same list is not looked at.
    EXPECT_EQ(args_have_help(5, help), 1);
    EXPECT_EQ(args_have_help(0, help), 0);
}

}  // namespace

// HDL name forms: escaped-form conversion, comparison, identifier tests, name forms,
// equivalent names, keyword tables (also against iverilog and ghdl), small helpers.
#include "types/hdl_names.h"

#include "base/dstr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the helpers for HDL names: converting between the two escaped forms, comparing,
// classifying, building names and looking up keywords. The Verilog form runs from a backslash to a
// blank; the VHDL form closes with a backslash and doubles the ones inside. Functions that build
// names take a caller's dstr, wrapped here so that it is freed with its scope. The keyword tables
// are also tried on real compilers where these are installed, and those tests share a scratch
// directory with the ones for files.
std::string str(const char* s) { return s ? s : "<NULL>"; }

// Ties dstrInit and dstrFree to the scope, so the string is also released when an ASSERT leaves
// the test early.
struct Dstr {
    Dstr() { dstrInit(&d); }
    ~Dstr() { dstrFree(&d); }
    dstr d;
};

TEST(HdlNames, EscapedFormConversions)
{
    struct Row {
        const char* in;
        const char* want;
    };
    // The first blank ends the name and what follows is dropped, so "\a b c" becomes "\a\". In
    // "\a\b " the inner backslash is doubled, because a single one would close the VHDL form.
    const Row to_vhdl[] = {
        {"\\a+b ", "\\a+b\\"},    {"\\a\\b ", "\\a\\\\b\\"}, {"top.\\x[1] ", "top.\\x[1]\\"},
        {"\\abc", "\\abc\\"},      // not closed by a blank: closed at the end
        {"\\x\\[3]", "\\x\\[3]"},  // an index after a closed name stays
        {"\\a b c", "\\a\\"},     {"plain", "plain"},
    };
    for (const Row& r : to_vhdl)
        EXPECT_EQ(str(verilog_escaped_name_text(r.in)), r.want) << r.in;
    // The inner pair in "\a\\b\" shrinks to one backslash again. A plain name gives an empty text
    // in this direction, whereas the other direction returns it unchanged.
    const Row to_verilog[] = {
        {"\\a+b\\", "\\a+b "},
        {"\\a\\\\b\\", "\\a\\b "},
        {"\\a\\[1]", "\\a\\[1] "},
        {"plain", ""},
    };
    for (const Row& r : to_verilog)
        EXPECT_EQ(str(vhdl_extended_name_text(r.in)), r.want) << r.in;
    const char* empty = "";
    // Compares addresses: an empty input is handed back itself, not a copy.
    EXPECT_EQ(verilog_escaped_name_text(empty), empty);
    EXPECT_EQ(vhdl_extended_name_text(nullptr), nullptr);
    // Round trip through both forms.
    const std::string vhdl = verilog_escaped_name_text("\\p\\q+r ");
    // vhdl is a copy, so the second conversion does not depend on the storage that the first one
    // returned.
    EXPECT_STREQ(vhdl_extended_name_text(vhdl.c_str()), "\\p\\q+r ");
}

TEST(HdlNames, Equality)
{
    struct Row {
        const char* a;
        const char* b;
        // Nonzero makes letter case count. Escaped names heed case even with 0, as "\Clk " and
        // "\clk " show, yet the two escaped forms of one name are equal.
        int exact;
        bool equal;
    };
    const Row rows[] = {
        {"Clk", "clk", 0, true},        {"Clk", "clk", 1, false},        {"\\Clk ", "\\clk ", 0, false},
        {"\\a+b ", "\\a+b\\", 0, true}, {"\\a+b\\", "\\a+b ", 0, true},  {"x2", "X2", 0, true},
        {"a10", "a9", 0, false},        {"\\a+b ", "\\a+c\\", 0, false}, {"abc", "abc", 1, true},
    };
    // The function returns 0 for equal names, in the manner of strcmp.
    for (const Row& r : rows)
        EXPECT_EQ(hdl_name_equal(r.a, r.b, r.exact) == 0, r.equal) << r.a << " vs " << r.b;
    EXPECT_GT(hdl_name_equal("a10", "a9", 0), 0);  // digit runs compare as numbers
    EXPECT_EQ(hdl_name_equal(nullptr, nullptr, 0), 0);
    EXPECT_NE(hdl_name_equal("a", nullptr, 0), 0);
}

TEST(HdlNames, EscapingIntoDstrs)
{
    Dstr s;
    dstrAppend(&s.d, "lib.\\a\\b\\");
    // Only the backslash inside the extended part is doubled; the opening and closing ones and the
    // library prefix stay as they are.
    EXPECT_STREQ(dstr_escape_extended_name(&s.d), "lib.\\a\\\\b\\");
    dstrClear(&s.d);
    dstrAppend(&s.d, "abc");
    EXPECT_STREQ(dstr_escape_extended_name(&s.d), "abc");

    EXPECT_STREQ(vhdl_extended_name_quoted(nullptr, &s.d), "<NULL>");
    EXPECT_STREQ(vhdl_extended_name_quoted("\\a\\b\\", &s.d), "\\a\\\\b\\");
    const char* plain = "abc";
    // A name that needs no quoting is returned by its own address, so the result is not always the
    // text of the dstr.
    EXPECT_EQ(vhdl_extended_name_quoted(plain, &s.d), plain);

    struct Row {
        const char* name;
        // Selects the ending to strip: 1 takes a closing blank and leaves a backslash in place, 2
        // takes the backslash, 0 accepts either.
        int kind;
        const char* want;
    };
    const Row rows[] = {{"\\abc ", 1, "x:abc"}, {"\\abc\\", 1, "x:abc\\"}, {"\\abc\\", 2, "x:abc"},
                        {"\\abc ", 0, "x:abc"}, {"\\abc\\", 0, "x:abc"},   {"abc", 0, "x:abc"}};
    for (const Row& r : rows) {
        dstrClear(&s.d);
        // The text put in beforehand shows that the name is appended, so a caller who wants the
        // name alone must clear the dstr first.
        dstrAppend(&s.d, "x:");
        EXPECT_STREQ(escaped_name_plain(r.name, &s.d, r.kind), r.want) << r.name << " kind " << r.kind;
    }

    dstrClear(&s.d);
    dstrAppend(&s.d, "say \"hi\"");
    // Inner quotes are doubled, but no enclosing quotes are added.
    EXPECT_STREQ(vhdl_string_quote(&s.d), "say \"\"hi\"\"");
    EXPECT_EQ(text_has_double_quote("a\"b"), 1);
    EXPECT_EQ(text_has_double_quote("ab"), 0);
}

TEST(HdlNames, IdentifierTests)
{
    struct Row {
        const char* name;
        int verilog;
        int vhdl_text;
        int vhdl_basic;
    };
    // Each column is stricter than the one before. "a__b" passes for Verilog but not for VHDL,
    // which allows no double underscore; "signal" has the right spelling for VHDL but is reserved,
    // so it is not a basic identifier. An escaped name is judged by its inner text in the first
    // two columns and is never basic.
    const Row rows[] = {
        {"a$b", 1, 0, 0},  {"_x", 1, 0, 0},     {"1a", 0, 0, 0},     {"a_b", 1, 1, 1},
        {"a__b", 1, 0, 0}, {"a_", 1, 0, 0},     {"signal", 1, 1, 0}, {"SIGNAL", 1, 1, 0},
        {"sig", 1, 1, 1},  {"\\abc ", 1, 1, 0}, {"\\a+b ", 0, 0, 0}, {"\\abc\\", 1, 1, 0},
        {"\\ ", 1, 0, 0},  {"\\\\", 1, 0, 0},   {"", 0, 0, 0},       {"\xC4rger", 1, 1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(verilog_is_identifier(r.name), r.verilog) << r.name;
        EXPECT_EQ(vhdl_is_identifier_text(r.name), r.vhdl_text) << r.name;
        EXPECT_EQ(vhdl_is_basic_identifier(r.name), r.vhdl_basic) << r.name;
    }
    EXPECT_EQ(name_has_upper("aB"), 1);
    EXPECT_EQ(name_has_upper("ab_1"), 0);
    EXPECT_EQ(name_has_upper("\xC4"), 1);

    struct Ext {
        const char* name;
        int case_flag;
        int want;
    };
    // With the flag set, an upper-case letter alone calls for the extended form, because plain
    // VHDL names do not preserve case.
    const Ext exts[] = {{"abc", 0, 0},    {"Abc", 0, 0},  {"Abc", 1, 1}, {"\\abc\\", 0, 1},
                        {"signal", 0, 1}, {"a__b", 0, 1}, {"a+b", 0, 1}};
    for (const Ext& e : exts)
        EXPECT_EQ(vhdl_needs_extended(e.name, e.case_flag), e.want) << e.name;

    const std::string sv = std::string("pkg") + HDL_SV_EQUIV_SUFFIX;
    EXPECT_EQ(std::strlen(HDL_SV_EQUIV_SUFFIX), 30u);
    EXPECT_EQ(name_is_sv_equivalent(sv.c_str()), 1);
    EXPECT_EQ(name_is_sv_equivalent(("\\" + sv + " ").c_str()), 1);
    // The suffix alone is no equivalent name: at least one character must come before it. The same
    // holds for "__vhdl" and "_v_unit" below.
    EXPECT_EQ(name_is_sv_equivalent(HDL_SV_EQUIV_SUFFIX), 0);
    EXPECT_EQ(name_is_sv_equivalent("pkg"), 0);
    EXPECT_EQ(name_is_vhdl_equivalent("a__vhdl"), 1);
    EXPECT_EQ(name_is_vhdl_equivalent("__vhdl"), 0);
    EXPECT_EQ(name_is_vhdl_equivalent("\\a__vhdl\\"), 1);
    EXPECT_EQ(name_is_unit_package("top_v_unit"), 1);
    EXPECT_EQ(name_is_unit_package("x_sv_unit"), 1);
    EXPECT_EQ(name_is_unit_package("a_v_unit"), 1);
    EXPECT_EQ(name_is_unit_package("_v_unit"), 0);
    EXPECT_EQ(name_is_unit_package("top_unit"), 0);
}

TEST(HdlNames, NameForms)
{
    // One string serves all the calls without being cleared, so each function must replace its
    // contents, unlike escaped_name_plain, which appends.
    Dstr s;
    struct Row {
        const char* name;
        int flags;
        const char* want;
    };
    // With 0 the name is lowered and a keyword is escaped, so "WIRE" becomes "\wire ". 1 leaves
    // keywords bare and 2 keeps the case. An escape is dropped when the inner text is legal
    // without it. "logic" is escaped although sv_is_keyword gives 0 for it, so that lookup alone
    // does not decide.
    const Row verilog[] = {
        {"Data", 0, "data"},
        {"Data", 2, "Data"},
        {"wire", 0, "\\wire "},
        {"WIRE", 0, "\\wire "},
        {"wire", 1, "wire"},
        {"\\abc\\", 0, "abc"},
        {"\\a+b\\", 0, "\\a+b "},
        {"\\wire\\", 0, "\\wire "},
        {"\\wire\\", 1, "wire"},
        {"\\a$b\\", 0, "a$b"},
        {"integer signed", 0, "\\integer signed "},
        {"integer signed", 1, "integer signed"},
        {"logic", 0, "\\logic "},
    };
    for (const Row& r : verilog)
        EXPECT_STREQ(verilog_name_form(r.name, &s.d, r.flags), r.want) << r.name;

    // Named variables, because the rows keep only the c_str pointers and the strings must outlive
    // them.
    const std::string sv_pkg = std::string("pkg") + HDL_SV_EQUIV_SUFFIX;
    const std::string sv_escaped = std::string("\\p+q") + HDL_SV_EQUIV_SUFFIX + " ";
    // An SV suffix is removed on the way, and the escaped name is closed in VHDL form again. With
    // 1 a mixed-case name is extended, with 0 it is left alone.
    const Row vhdl[] = {
        {"signal", 0, "\\signal\\"},
        {"a_b", 0, "a_b"},
        {"a__b", 0, "\\a__b\\"},
        {"\\a+b ", 0, "\\a+b\\"},
        {"\\a\\b ", 0, "\\a\\\\b\\"},
        {"Abc", 1, "\\Abc\\"},
        {"Abc", 0, "Abc"},
        {sv_pkg.c_str(), 0, "pkg"},
        {sv_escaped.c_str(), 0, "\\p+q\\"},
    };
    for (const Row& r : vhdl)
        EXPECT_STREQ(vhdl_name_form(r.name, &s.d, r.flags), r.want) << r.name;

    const Row sv_equiv[] = {
        {"Pkg", 1, "pkg__qzt__sv__equiv__implct__pack"},
        {"Pkg", 0, "Pkg__qzt__sv__equiv__implct__pack"},
        {"\\abc\\", 1, "abc__qzt__sv__equiv__implct__pack"},
        {"\\a+b\\", 0, "\\a+b__qzt__sv__equiv__implct__pack "},
    };
    for (const Row& r : sv_equiv)
        EXPECT_STREQ(sv_equivalent_name(r.name, &s.d, r.flags), r.want) << r.name;

    EXPECT_STREQ(vhdl_equivalent_name("pkg", &s.d, 0), "pkg__vhdl");
    // The base name decides about the escape: "signal" is reserved and gets one, while "pkg__vhdl"
    // stays plain despite its double underscore.
    EXPECT_STREQ(vhdl_equivalent_name("signal", &s.d, 0), "\\signal__vhdl\\");
    EXPECT_STREQ(strip_vhdl_equivalent("pkg__vhdl", &s.d), "pkg");
    // The result is in Verilog form, where "signal" is an ordinary name and "\a+b " ends with a
    // blank. strip_sv_equivalent below answers in VHDL form.
    EXPECT_STREQ(strip_vhdl_equivalent("\\signal__vhdl\\", &s.d), "signal");
    EXPECT_STREQ(strip_vhdl_equivalent("\\a+b__vhdl\\", &s.d), "\\a+b ");
    // The name is lowered even when there is no suffix to remove.
    EXPECT_STREQ(strip_vhdl_equivalent("Top", &s.d), "top");
    EXPECT_STREQ(strip_sv_equivalent(sv_pkg.c_str(), &s.d), "pkg");
    EXPECT_STREQ(strip_sv_equivalent(sv_escaped.c_str(), &s.d), "\\p+q\\");
    EXPECT_STREQ(strip_sv_equivalent("other", &s.d), "other");
}

TEST(HdlNames, KeywordTables)
{
    // Entry t of want and of lookup both belong to table t; a change to a table's length has to be
    // repeated here.
    const int want[] = {208, 24, 28, 97};
    int (*const lookup[])(const char*) = {sv_is_keyword, sv_is_type_name, vhdl_is_type_name,
                                          vhdl_is_reserved_word};
    for (int t = 0; t < 4; ++t) {
        int count = 0;
        const char* const* words = hdl_keyword_table(t, &count);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(count, want[t]);
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                // Strictly ascending order also rules out duplicates, and a binary search depends
                // on it.
                EXPECT_LT(std::strcmp(words[i - 1], words[i]), 0) << words[i];
            }
            EXPECT_EQ(lookup[t](words[i]), 1) << words[i];
            // Lookups ignore case. The cast to unsigned char below is needed because toupper is
            // undefined for negative values other than EOF.
            std::string upper = words[i];
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(lookup[t](upper.c_str()), 1) << upper;
        }
    }
    // The preset -1 shows that an index past the last table still writes the count.
    int count = -1;
    EXPECT_EQ(hdl_keyword_table(4, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sv_is_keyword("MODULE"), 1);
    EXPECT_EQ(sv_is_keyword("logic"), 0);
    EXPECT_EQ(sv_is_keyword("modules"), 0);
    EXPECT_EQ(sv_is_keyword(nullptr), 0);
    EXPECT_EQ(sv_is_type_name("INT UNSIGNED"), 1);
    EXPECT_EQ(vhdl_is_type_name("STD_LOGIC"), 1);
    EXPECT_EQ(vhdl_is_reserved_word("signal"), 1);
    EXPECT_EQ(vhdl_is_reserved_word("sig"), 0);
}

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("hdl_names_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers of an earlier run that happened to have the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failed cleanup instead of throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    fs::path dir_;
};

// Runs a shell command and returns the numbers of the lines of file that its output
// reports (as "file:line:").
std::set<int> reported_lines(const std::string& cmd, const std::string& file)
{
    std::set<int> lines;
    // Compilers write their messages to stderr, while popen passes on only stdout, hence the
    // redirection.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return lines;
    char buf[4096];
    const std::string key = file + ":";
    while (std::fgets(buf, sizeof buf, p)) {
        const std::string line = buf;
        if (line.rfind(key, 0) == 0)
            lines.insert(std::atoi(line.c_str() + key.size()));
    }
    pclose(p);
    return lines;
}

// Checks that a tool refuses every word as a plain identifier. Words go into files of up
// to chunk words, each declaration followed by a control declaration of a plain
// identifier on the next line; a word counts as refused when its line is reported and its
// control line is not. Any other word (the parser may have lost its way around it) is
// checked again on its own.
void expect_refused(const std::vector<std::string>& words, size_t chunk, const fs::path& dir,
                    const std::string& ext, const std::string& tool,
                    std::string (*decl)(int, const std::string&))
{
    auto run = [&](const std::vector<std::string>& ws) {
        const std::string name = "words" + ext;
        std::ofstream out(dir / name);
        // Each declaration takes one line, with the word at id 2i and its control at 2i + 1. The
        // distinct ids keep the tool from complaining about repeated names.
        for (size_t i = 0; i < ws.size(); ++i)
            out << decl(static_cast<int>(2 * i), ws[i]) << decl(static_cast<int>(2 * i + 1), "plain_name");
        // The text must be on disk before the tool reads the file.
        out.close();
        // Running inside the directory makes the tool report the bare file name, which
        // reported_lines looks for at the start of a line.
        return reported_lines("cd " + dir.string() + " && " + tool + " " + name, name);
    };
    for (size_t first = 0; first < words.size(); first += chunk) {
        // The last part may be shorter: 97 words in parts of 8 leave a single word for the
        // thirteenth file.
        const std::vector<std::string> part(words.begin() + first,
                                            words.begin() + std::min(words.size(), first + chunk));
        const std::set<int> lines = run(part);
        for (size_t i = 0; i < part.size(); ++i) {
            const int word_line = static_cast<int>(2 * i + 1);
            if (lines.count(word_line) && !lines.count(word_line + 1))
                continue;
            EXPECT_EQ(run({part[i]}), std::set<int>{1}) << part[i] << " accepted as an identifier";
        }
    }
}

std::vector<std::string> table_words(std::initializer_list<int> tables)
{
    std::vector<std::string> words;
    for (int t : tables) {
        int count = 0;
        const char* const* w = hdl_keyword_table(t, &count);
        // The table is an array of pointers, so w and w + count serve as iterators, and each word
        // is copied into a std::string.
        words.insert(words.end(), w, w + count);
    }
    return words;
}

std::string sv_decl(int id, const std::string& word)
{
    // Must stay on one line, as expect_refused works out the word from the line number. The same
    // goes for vhdl_decl.
    return "module m" + std::to_string(id) + "; wire " + word + "; endmodule\n";
}

std::string vhdl_decl(int id, const std::string& word)
{
    const std::string e = "e" + std::to_string(id);
    return "entity " + e + " is end; architecture a of " + e + " is signal " + word + " : bit; begin end;\n";
}

// Every SystemVerilog table word is refused as a plain identifier by iverilog -g2012.
TEST_F(ScratchDir, SvTableWordsAreRefusedByIverilog)
{
    // Without the tool the output would hold no reports and each word would seem accepted, so the
    // test is skipped.
    if (std::system("iverilog -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "iverilog not installed";
    expect_refused(table_words({0, 1}), 1000, dir_, ".sv", "iverilog -g2012 -o /dev/null", sv_decl);
    // The harness itself: plain identifiers pass.
    EXPECT_TRUE(reported_lines("cd " + dir_.string() + " && printf '" + sv_decl(0, "ok_name") +
                                   "' > ok.sv && iverilog -g2012 -o /dev/null ok.sv",
                               "ok.sv")
                    .empty());
}

// Every VHDL reserved word is refused as a plain identifier by ghdl --std=93.
TEST_F(ScratchDir, VhdlReservedWordsAreRefusedByGhdl)
{
    if (std::system("ghdl --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ghdl not installed";
    // ghdl gives up after a few dozen errors in one file: small files.
    expect_refused(table_words({3}), 8, dir_, ".vhd", "ghdl -s --std=93", vhdl_decl);
}

TEST_F(ScratchDir, AssignSplitLooksForAFile)
{
    // The function looks for files relative to the current directory. It has to be restored before
    // TearDown deletes dir_.
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    const char* text = "a=b=c";
    EXPECT_EQ(name_assign_split(text), text + 1);  // no file: the first '='
    touch(dir_ / "c");
    // With a file "c" present, the split moves to the second '=', at offset 3, whose right side
    // names that file.
    EXPECT_EQ(name_assign_split(text), text + 3);
    touch(dir_ / "b=c");
    // Both "b=c" and "c" exist now, and the leftmost '=' with an existing file wins.
    EXPECT_EQ(name_assign_split(text), text + 1);
    fs::current_path(old);
    const char* one = "x=1";
    EXPECT_EQ(name_assign_split(one), one + 1);
    EXPECT_EQ(name_assign_split("none"), nullptr);
}

TEST_F(ScratchDir, TreeAndFileRemoval)
{
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    touch(outside / "keep");
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "a" / "b");
    touch(tree / "f1");
    touch(tree / "a" / "f2");
    touch(tree / "a" / "b" / "f3");
    // The link leads out of the tree, so following it would delete "keep".
    fs::create_directory_symlink(outside, tree / "a" / "link");
    EXPECT_EQ(hdl_tree_remove(tree.c_str()), 1);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "keep"));    // a link is removed, not followed
    EXPECT_EQ(hdl_tree_remove(tree.c_str()), 1);  // already gone

    touch(dir_ / "file");
    EXPECT_EQ(file_remove((dir_ / "file").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir_ / "file"));
    // Removing a file that is already gone counts as success.
    EXPECT_EQ(file_remove((dir_ / "file").c_str()), 1);
    EXPECT_EQ(file_remove(outside.c_str()), 0);  // a directory is not a file
}

TEST(HdlNames, SmallHelpers)
{
    EXPECT_EQ(index_suffix_only("[12]"), 1);
    EXPECT_EQ(index_suffix_only("[]"), 0);
    EXPECT_EQ(index_suffix_only("[1a]"), 0);
    EXPECT_EQ(index_suffix_only("x[1]"), 0);
    EXPECT_EQ(index_suffix_only("[1]x"), 0);
    // The opening and closing backslashes do not count, and the doubled one in the middle counts
    // as two.
    EXPECT_EQ(count_inner_backslashes("\\a\\\\b\\"), 2);
    EXPECT_EQ(count_inner_backslashes("abc"), 0);
    EXPECT_EQ(count_inner_backslashes("\\abc\\"), 0);

    struct Row {
        int64_t value;
        int is_signed;
        int bits;
    };
    // Signed values need room for the sign: three bits cover -4 to 3, so -5 takes four and 255
    // takes nine instead of eight. Zero takes no bits unsigned and one signed. An unsigned -1 is
    // read as 64 set bits.
    const Row rows[] = {{-4, 1, 3}, {3, 1, 3},   {3, 0, 2},   {0, 0, 0},          {0, 1, 1},  {-1, 1, 1},
                        {-5, 1, 4}, {255, 0, 8}, {255, 1, 9}, {INT64_MIN, 1, 64}, {-1, 0, 64}};
    for (const Row& r : rows)
        EXPECT_EQ(int_bit_width(r.value, r.is_signed), r.bits) << r.value << " signed " << r.is_signed;
}

}  // namespace

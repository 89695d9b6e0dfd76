// Argument files and option sets, with the real message system counting errors.
#include "base/argfile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/dstr.h"
#include "base/locmap.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/optionset.h"
#include "libstore_test_support.h"

namespace {

using namespace ini_test;

// These tests write argument files and ini files into a scratch directory, expand them, and
// compare the resulting words and the message numbers collected by captured(). The fixture keeps
// cases apart by clearing the environment variables they use and resetting the argument-file and
// location-map state on both sides of a test. Most tests go through expand, which runs the
// command-line expansion on a built argv, or words_of, which reads a single file. Captured
// messages pile up within a test, so a test replaces captured() before checking the next message.
class Argfile : public StoreScratch {
protected:
    void SetUp() override
    {
        StoreScratch::SetUp();
        for (const char* v : {"V", "E", "F", "ZNV_LOCATION_MAP"}) {
            const char* s = std::getenv(v);
            // An unset variable is recorded as nullopt, which keeps it distinct from one set to an
            // empty string.
            saved_.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
            unsetenv(v);
        }
        argfile_reset_for_tests();
        locmap_free();
    }
    void TearDown() override
    {
        argfile_reset_for_tests();
        locmap_free();
        StoreScratch::TearDown();
    }
    // Runs expand_file_switch on words; returns the result and leaves the words in out.
    int expand(std::vector<std::string> words, std::vector<std::string>* out)
    {
        // The words move into a member first because argv holds raw pointers into these strings.
        // Nothing may be added to storage_ once the pointers are taken, or they could dangle.
        storage_ = std::move(words);
        std::vector<char*> argv;
        for (auto& w : storage_)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage_.size());
        char** array = argv.data();
        const int result = expand_file_switch(&argc, &array);
        out->clear();
        for (int i = 0; i < argc; ++i)
            out->emplace_back(array[i]);
        // However many words were inserted or removed, the vector must still end with a null
        // pointer at index argc.
        EXPECT_EQ(array[argc], nullptr);
        return result;
    }
    std::vector<std::string> words_of(const std::string& text)
    {
        write_file(path("w.args"), text);
        char* block = nullptr;
        const int count = argfile_read_words(path("w.args").c_str(), &block);
        std::vector<std::string> out;
        // The block holds the words back to back, each with its own terminator, so the next one
        // starts size + 1 further on: after "ab" the step is 3. The returned count ends the loop,
        // and with a count of 0 the block is never read.
        for (const char* at = block; static_cast<int>(out.size()) < count; at += out.back().size() + 1)
            out.emplace_back(at);
        // The caller owns the block and must release it with nopool_free.
        nopool_free(block);
        return out;
    }
    int count(int number) const
    {
        int n = 0;
        for (int x : captured().numbers)
            n += x == number;
        return n;
    }
    std::vector<std::string> storage_;
};

using Words = std::vector<std::string>;

TEST_F(Argfile, WordsOfAFile)
{
    // The blank in the value shows where expansion splits words: p$V gives "px" and "y". Double
    // quotes do not prevent the split, since "<$V>" gives "<x" and "y>", while single quotes leave
    // $V as written.
    setenv("V", "x y", 1);
    struct Case {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        {"a \"b c\" 'd e' f\\ g # comment h\n", {"a", "b c", "d e", "f g"}},
        {"a\\\nb", {"ab"}},
        {"a\\\r\nb", {"ab"}},
        {"p$V", {"px", "y"}},
        {"'$V'", {"$V"}},
        {"\"<$V>\"", {"<x", "y>"}},
        {"a/*b*/c", {"a/*b*/c"}},
        {"a /*b*/ c // d\ne", {"a", "c", "e"}},
        {"x#y", {"x#y"}},
        {"\\\n a", {"a"}},
        {"'a\\b' \"a\\\"b\"", {"a\\b", "a\"b"}},
        {"", {}},
        {"end\\", {"end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words_of(c.text), c.words) << c.text;
    EXPECT_TRUE(captured().numbers.empty());
}

TEST_F(Argfile, MessagesOfAFile)
{
    // An unclosed quote is reported as 173, but the word read so far is still returned. A quote
    // closed on a later line gives 174 and keeps the line end in the word.
    EXPECT_EQ(words_of("a \"open"), (Words{"a", "open"}));
    EXPECT_EQ(captured().numbers, std::vector<int>{173});
    captured() = Captured{};
    EXPECT_EQ(words_of("\"two\nlines\""), Words{"two\nlines"});
    EXPECT_EQ(captured().numbers, std::vector<int>{174});
    captured() = Captured{};
    EXPECT_EQ(words_of("a /* open"), Words{"a"});
    EXPECT_EQ(captured().numbers, std::vector<int>{4019});
    // A reference that cannot be expanded is reported by both passes.
    captured() = Captured{};
    words_of("cost$ 5");
    EXPECT_EQ(count(21), 2);
    // A value that keeps its '$' stops after its passes instead of looping.
    captured() = Captured{};
    setenv("V", "$V", 1);
    // V refers to itself here, so the reference survives as plain text. The "a$" value that
    // follows has no expected words; the call just has to return.
    EXPECT_EQ(words_of("<$V>"), Words{"<$V>"});
    setenv("V", "a$", 1);
    words_of("$V");
    // Quiet: the failures happen, the messages do not.
    captured() = Captured{};
    argfile_set_quiet(1);
    char* block = nullptr;
    // A file that cannot be opened counts as zero words, and in quiet mode no message is recorded.
    EXPECT_EQ(argfile_read_words(path("none.args").c_str(), &block), 0);
    words_of("\"open");
    EXPECT_TRUE(captured().numbers.empty());
}

TEST_F(Argfile, ExpandingTheVector)
{
    write_file(path("a.args"), "-x\n-f " + path("b.args") + " -y");
    write_file(path("b.args"), "-b1 -b2");
    write_file(path("empty.args"), "# nothing\n");
    Words out;
    // The words of a file take the place of -f and its name. The -f inside a.args is replaced in
    // the same way, which puts -b1 and -b2 between -x and -y.
    EXPECT_EQ(expand({"prog", "-f", path("a.args"), "-z"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-x", "-b1", "-b2", "-y", "-z"}));
    // A file holding just a comment contributes nothing, so both the option and its name vanish.
    EXPECT_EQ(expand({"prog", "-file", path("empty.args"), "-z"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-z"}));
    // The -~- marker ends examination but stays in the vector, so a.args is never opened. The next
    // case shows -sc_arg protecting the single word after it in the same way.
    EXPECT_EQ(expand({"prog", "-~-", "-f", "a.args"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-~-", "-f", "a.args"}));
    EXPECT_EQ(expand({"prog", "-sc_arg", "-f", "-q"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-sc_arg", "-f", "-q"}));
    // Sibling files may be the same file.
    EXPECT_EQ(expand({"prog", "-f", path("b.args"), "-f", path("b.args")}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-b1", "-b2", "-b1", "-b2"}));
    // Wildcards insert every match.
    ASSERT_EQ(mkdir(path("w").c_str(), 0755), 0);
    write_file(path("w/1.args"), "one");
    write_file(path("w/2.args"), "two");
    EXPECT_EQ(expand({"prog", "-f", path("w/*.args")}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "one", "two"}));
    EXPECT_EQ(expand({"prog", "-outf", "echo.txt"}, &out), 0);
    EXPECT_STREQ(argfile_echo_file_name(), "echo.txt");
    EXPECT_EQ(argfile_status(), 0);
}

TEST_F(Argfile, ManyIncludesExpandInOrder)
{
    // Thousands of -f lines, each file including another: every word lands in order, and
    // the words of a file are examined where its -f stood, also when the name follows in
    // the enclosing words.
    write_file(path("nested2.f"), "-nolinewrap \"work\"");
    write_file(path("nested.f"), "-du top\n-f " + path("nested2.f"));
    std::string big = "-fullsrcpath\n";
    for (int i = 0; i < 5000; ++i)
        big += "  -f " + path("nested.f") + "\n";
    big += "-last";
    write_file(path("big.f"), big);
    Words out;
    // The result has 20004 words: prog, -fullsrcpath, 5000 times four, -last and -z. The vector
    // therefore has to grow far beyond its five original slots, counting the null.
    ASSERT_EQ(expand({"prog", "-f", path("big.f"), "-z"}, &out), 0);
    Words want = {"prog", "-fullsrcpath"};
    for (int i = 0; i < 5000; ++i)
        for (const char* w : {"-du", "top", "-nolinewrap", "work"})
            want.emplace_back(w);
    want.emplace_back("-last");
    want.emplace_back("-z");
    EXPECT_EQ(out, want);

    write_file(path("tail.f"), "-a -f");
    write_file(path("stop.f"), "-s -~- -f " + path("nested.f"));
    const struct {
        Words in;
        Words want;
    } cases[] = {
        // An option's name may come from the words after the file that ends with it.
        {{"prog", "-f", path("tail.f"), path("nested2.f"), "-z"},
         {"prog", "-a", "-nolinewrap", "work", "-z"}},
        // The end marker inside a file stops examination of everything after it.
        {{"prog", "-f", path("stop.f"), "-f", path("nested2.f")},
         {"prog", "-s", "-~-", "-f", path("nested.f"), "-f", path("nested2.f")}},
        // The word after -sc_arg is passed on unexamined, inside a file too.
        {{"prog", "-sc_arg", "-f", path("nested2.f")}, {"prog", "-sc_arg", "-f", path("nested2.f")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.in, &out), 0);
        EXPECT_EQ(out, c.want);
    }
}

TEST_F(Argfile, ExpansionFailures)
{
    Words out;
    // The result is 2 when an option lacks its argument, and the usage hint takes the program name
    // from the first word.
    EXPECT_EQ(expand({"prog", "-x", "-f"}, &out), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{4004});
    EXPECT_NE(captured().errors.find("The -f option requires an argument."), std::string::npos);
    EXPECT_EQ(captured().transcript, "Use the -help option for complete prog usage.\n");

    captured() = Captured{};
    // A word starting with '-' is not accepted as the file name of -outf, so this counts as a
    // missing argument.
    EXPECT_EQ(expand({"prog", "-outf", "-x"}, &out), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{4004});
    captured() = Captured{};
    // With -help earlier on the line, the missing argument is tolerated: the result is 0 and
    // nothing is reported.
    EXPECT_EQ(expand({"prog", "-help", "-outf"}, &out), 0);
    EXPECT_TRUE(captured().numbers.empty());

    captured() = Captured{};
    EXPECT_EQ(expand({"prog", "-f", path("missing.args")}, &out), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    EXPECT_EQ(captured().transcript, "Use the -help option for complete prog usage.\n");

    captured() = Captured{};
    // This option is refused when it comes from an argument file, with message 155 and result 2.
    write_file(path("t.args"), "-tessarinini x.ini");
    EXPECT_EQ(expand({"prog", "-f", path("t.args")}, &out), 2);
    EXPECT_EQ(captured().numbers, std::vector<int>{155});

    // Errors counted before the option stay counted.
    msgCountersReset();
    // One error is counted by hand before a successful expansion. It must still be there
    // afterwards, so the expansion may not clear the counter for its own checks.
    msgCountError();
    write_file(path("ok.args"), "ok");
    EXPECT_EQ(expand({"prog", "-f", path("ok.args")}, &out), 0);
    EXPECT_EQ(msgHadErrors(), 1);
}

TEST_F(Argfile, FilesThatIncludeThemselvesAreRefused)
{
    write_file(path("self.args"), "-a -f " + path("self.args"));
    Words out;
    // The number 175 is both the result and the later argfile_status(), which sets this apart from
    // the general failure value 2. The message also lists the chain of files, with the repeated
    // one marked by an arrow.
    EXPECT_EQ(expand({"prog", "-f", path("self.args")}, &out), 175);
    EXPECT_NE(captured().errors.find("includes itself"), std::string::npos);
    EXPECT_NE(captured().errors.find(" ==> -f " + path("self.args")), std::string::npos);
    EXPECT_EQ(argfile_status(), 175);
    // Through another file too.
    write_file(path("p.args"), "-f " + path("q.args"));
    // The repeat is two files away: p.args opens q.args, which asks for p.args while it is still
    // open.
    write_file(path("q.args"), "-q -f " + path("p.args"));
    EXPECT_EQ(expand({"prog", "-f", path("p.args")}, &out), 175);
}

TEST_F(Argfile, NestingStopsAtSixtyFourFiles)
{
    // File i holds the word -wi and includes file i + 1, so the chain from n0 to n70 is 71 files
    // deep and passes the limit of 64.
    for (int i = 0; i < 70; ++i)
        write_file(path("n" + std::to_string(i) + ".args"),
                   "-w" + std::to_string(i) + " -f " + path("n" + std::to_string(i + 1) + ".args"));
    write_file(path("n70.args"), "-last");
    Words out;
    EXPECT_EQ(expand({"prog", "-f", path("n0.args")}, &out), 2);
    EXPECT_NE(captured().errors.find("nest deeper than 64 levels"), std::string::npos);
    // Sixty files deep is fine.
    write_file(path("n60.args"), "-last");
    EXPECT_EQ(expand({"prog", "-f", path("n0.args")}, &out), 0);
    // Shortening the chain at n60 leaves the words prog, -w0 to -w59 and -last: 1 + 60 + 1 = 62.
    EXPECT_EQ(out.size(), 62u);
    EXPECT_EQ(out.back(), "-last");
}

TEST_F(Argfile, DirectoryContextWords)
{
    ASSERT_EQ(mkdir(path("ctx").c_str(), 0755), 0);
    write_file(path("ctx/inner.args"), "-inner");
    Words out;
    // The part after '+' names a directory, and inner.args is found there although -f gives no
    // path. The -F= words themselves remain in the result.
    EXPECT_EQ(expand({"prog", ("-F=outer.args+" + path("ctx")), "-f", "inner.args", "-F=+"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-F=outer.args+" + path("ctx"), "-inner", "-F=+"}));
    // The same file announced twice while the first is open: 175.
    EXPECT_EQ(expand({"prog", "-F=" + path("x.args"), "-F=" + path("x.args")}, &out), 175);
    EXPECT_EQ(argfile_status(), 175);

    const char* value = nullptr;
    const char* rest = nullptr;
    int plus = 0;
    // Without '=' the word is not split and the result is 0. An empty value after '=' still
    // returns 1 but sets value to null, so callers must check both.
    EXPECT_EQ(split_switch_value("-Fx", &value, &rest, &plus), 0);
    EXPECT_EQ(split_switch_value("-F=a+b", &value, &rest, &plus), 1);
    EXPECT_STREQ(value, "a");
    EXPECT_STREQ(rest, "b");
    EXPECT_EQ(plus, 1);
    EXPECT_EQ(split_switch_value("-F=", &value, &rest, &plus), 1);
    EXPECT_EQ(value, nullptr);
    // The escaped string is a\*b, whose star is protected by the backslash. In the next one,
    // a\\*b, the first backslash protects the second, so the star is a real wildcard.
    EXPECT_EQ(argfile_has_wildcard("a\\*b"), 0);
    EXPECT_EQ(argfile_has_wildcard("a\\\\*b"), 1);
    EXPECT_EQ(argfile_has_wildcard("x?"), 1);
}

TEST_F(Argfile, ChainDescription)
{
    argfile_chain_record("/d/a.args", 'f');
    argfile_chain_record("/d/b.args", 'F');
    // Recording a name that is already in the chain returns 1. The description then marks both
    // entries of that name with an arrow and indents the others to line up; the character given
    // with each entry becomes its switch.
    EXPECT_EQ(argfile_chain_record("/d/a.args", 'f'), 1);
    dstr out;
    dstrInit(&out);
    argfile_chain_describe(&out);
    EXPECT_STREQ(dstrValue(&out), "\n ==> -f /d/a.args\n     -F /d/b.args\n ==> -f /d/a.args");
    dstrFree(&out);
}

TEST_F(Argfile, OptionSets)
{
    setenv("E", "-v -w", 1);
    // A, C and Y nest other sets through %name%, and the inserted text is split with its
    // surroundings: pre%B%post with B = 1 2 gives "pre1" and "2post". A lone percent sign, as in
    // 50% off, is ordinary text. Unlike in argument files, double quotes stay part of the word.
    write_file(path("o.ini"),
               "[DefineOptionset]\nA = -x %B% -y\nB = 1 2\nC = pre%B%post\nD = -define \"a b\"\n"
               "S = a\\ b\nX = -u\nY = %X% $E\nR = %R%\nP = %Q%\nQ = %P%\nZ = 50% off\n"
               "N = -optionset A\nU = \"open\nW = ${E}!\nG = $F\n");
    SetIniFileName(path("o.ini").c_str());
    struct Case {
        const char* name;
        Words words;
    };
    const Case cases[] = {
        {"A", {"-x", "1", "2", "-y"}}, {"C", {"pre1", "2post"}},
        {"D", {"-define", "\"a b\""}}, {"S", {"a b"}},
        {"Y", {"-u", "-v", "-w"}},     {"Z", {"50%", "off"}},
        {"W", {"-v", "-w!"}},
    };
    for (const auto& c : cases) {
        char* block = nullptr;
        const int n = optionset_expand(c.name, &block);
        Words got;
        for (const char* at = block; static_cast<int>(got.size()) < n; at += got.back().size() + 1)
            got.emplace_back(at);
        nopool_free(block);
        EXPECT_EQ(got, c.words) << c.name;
    }
    EXPECT_TRUE(captured().numbers.empty());
    struct Bad {
        const char* name;
        const char* text;
    };
    // F is set so that G reaches a second variable: G is $F, whose value is $E. One environment
    // reference is allowed, as Y and W show, but not a chain of them.
    setenv("F", "$E", 1);
    // P and Q name each other, and the error is reported for P, the set the expansion began with.
    // Reserved, empty and undefined names are also refused with -1.
    const Bad bad[] = {
        {"R", "recursive optionset list element \"R\"."},
        {"P", "recursive optionset list element \"P\"."},
        {"N", "-optionset command cannot be used within an optionset command, Try using %optionsetname%"},
        {"U", "unterminated quote (\") in optionset variable \"U\""},
        {"G", "optionset env variable \"$F\" cannot reference another env var ($E)."},
        {"none", "undefined optionset entry \"none\"."},
        {"PRINT_OPTIONSET_VALUE", "\"PRINT_OPTIONSET_VALUE\" is a reserved optionset name."},
        {"", "empty optionset name."},
    };
    for (const auto& b : bad) {
        // Counters and captured text are cleared for each case, so a message left by an earlier
        // name cannot satisfy the search.
        msgCountersReset();
        captured() = Captured{};
        char* block = nullptr;
        EXPECT_EQ(optionset_expand(b.name, &block), -1) << b.name;
        EXPECT_NE(captured().errors.find(b.text), std::string::npos) << b.name << ": " << captured().errors;
    }
    msgCountersReset();
    // Through the command line, with the expansion printed on request.
    write_file(path("o.ini"), "[DefineOptionset]\nPRINT_OPTIONSET_VALUE = 1\nA = -x %B% -y\nB = 1 2\n");
    captured() = Captured{};
    Words out;
    EXPECT_EQ(expand({"prog", "-optionset", "A", "-z"}, &out), 0);
    EXPECT_EQ(out, (Words{"prog", "-x", "1", "2", "-y", "-z"}));
    EXPECT_EQ(captured().transcript, "Optionset A expanded to: -x 1 2 -y\n");
    // A set that cannot be expanded turns into result 2 on the command line, where
    // optionset_expand itself returns -1.
    EXPECT_EQ(expand({"prog", "-optionset", "none"}, &out), 2);
}

}  // namespace

// Origin records and the reporting entries: words set by each initialiser, and the
// arguments each generated entry hands the dispatcher.
#include "msg/msg_catalog.h"
#include "msg/msg_origin.h"
#include "msg/msg_report.h"
#include "msg/msg_report_entries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Fills the words with a nonzero pattern, so that a word an initialiser forgets to clear cannot
// pass for a zero.
void fillGarbage(MsgOrigin* o)
{
    for (intptr_t& w : o->words)
        w = 0x5a5a5a5a;
}

// Word 0 holds the kind, word 1 stays zero and the arguments start at word 2, so Init2 with 5, 8
// and 9 gives 5, 0, 8, 9. A stream origin has kind 27 and keeps the pointer in word 2.
TEST(MsgOrigin, InitialisersClearEveryWordTheyDoNotSet)
{
    FILE* stream = stdout;
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, which is why the stream
        // row names stdout itself instead of using the local variable.
        MsgOrigin* (*init)(MsgOrigin*);
        intptr_t want[7];
    };
    const Case cases[] = {
        {"Init", [](MsgOrigin* o) { return msgOriginInit(o, 3); }, {3, 0, 0, 0, 0, 0, 0}},
        {"Init1", [](MsgOrigin* o) { return msgOriginInit1(o, 2, -7); }, {2, 0, -7, 0, 0, 0, 0}},
        {"Init2", [](MsgOrigin* o) { return msgOriginInit2(o, 5, 8, 9); }, {5, 0, 8, 9, 0, 0, 0}},
        {"Init5", [](MsgOrigin* o) { return msgOriginInit5(o, 6, 1, 2, 3, 4, 5); }, {6, 0, 1, 2, 3, 4, 5}},
        {"InitStream",
         [](MsgOrigin* o) { return msgOriginInitStream(o, stdout); },
         {27, 0, reinterpret_cast<intptr_t>(stream), 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MsgOrigin o;
        fillGarbage(&o);
        // Returning the argument lets callers nest the initialiser inside a report call, as the
        // later tests do.
        EXPECT_EQ(c.init(&o), &o) << c.name;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(o.words[i], c.want[i]) << c.name << " word " << i;
        for (int i = 7; i < MSG_ORIGIN_WORDS; ++i)
            EXPECT_EQ(o.words[i], 0) << c.name << " word " << i;
        MsgOrigin again;
        c.init(&again);
        // The second object starts out uninitialised rather than filled, so the byte comparison
        // shows that the result does not depend on what was there before.
        EXPECT_EQ(std::memcmp(&o, &again, sizeof o), 0) << c.name;
    }
}

TEST(MsgOrigin, StreamOnlyForKind27WithAStream)
{
    MsgOrigin o;
    EXPECT_EQ(msgOriginStream(msgOriginInitStream(&o, stderr)), stderr);
    EXPECT_EQ(msgOriginStream(msgOriginInitStream(&o, nullptr)), nullptr);
    // Word 2 holds a valid stream pointer here too, but the kind is 0, so it must not be taken for
    // a stream.
    EXPECT_EQ(msgOriginStream(msgOriginInit1(&o, 0, reinterpret_cast<intptr_t>(stderr))), nullptr);
    EXPECT_EQ(msgOriginKind(msgOriginInit(&o, -2)), -2);
}

// A dispatcher that formats the catalog text with the arguments it receives.
struct Captured {
    int number = 0;
    uint32_t flags = 0;
    int kind = -1;
    std::string text;
};
Captured g_captured;

// Takes the place of the real dispatcher. Number, flags and kind are stored before the catalog
// lookup, so they are recorded even if the number has no entry. Formatting with the catalog text
// makes a wrong order or type of arguments visible in the result. The return value 42 lets a test
// see that an entry hands back what the dispatcher returned.
int capturingDispatcher(const MsgOrigin* origin, int number, uint32_t flags, va_list args)
{
    g_captured.number = number;
    g_captured.flags = flags;
    g_captured.kind = msgOriginKind(origin);
    MsgCatalogEntry* e = msgCatalogGet(number);
    if (!e)
        return -1;
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, e->src, args);
    g_captured.text = buf;
    return 42;
}

// Gives each test a freshly loaded catalog, an empty capture and the capturing dispatcher.
// TearDown passes null, which puts the fallback dispatcher back, so that later tests in the
// process do not report into g_captured.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        msgCatalogReset();
        msgCatalogLoad(0);
        msgSetDispatcher(capturingDispatcher);
        g_captured = Captured{};
    }
    void TearDown() override
    {
        msgSetDispatcher(nullptr);
        msgCatalogReset();
    }
};

TEST_F(ReportTest, EntriesForwardNumberFlagsAndArgumentsInFormatOrder)
{
    MsgOrigin o;
    EXPECT_EQ(msgReport7(*msgOriginInit(&o, 0), 0x40002u, "ini", "/x/tessarin.ini", "read"), 42);
    EXPECT_EQ(g_captured.number, 7);
    EXPECT_EQ(g_captured.flags, 0x40002u);
    EXPECT_EQ(g_captured.kind, 0);
    EXPECT_EQ(g_captured.text, "Failed to open ini file \"/x/tessarin.ini\" in read mode.\n");

    // 123456789012 needs more than 32 bits, so an entry that narrowed its argument would print a
    // different number.
    msgReport4(*msgOriginInit(&o, 9), 257u, 123456789012UL);
    EXPECT_EQ(g_captured.kind, 9);
    EXPECT_EQ(g_captured.text,
              "****** Memory allocation failure. *****\nAttempting to allocate 123456789012 "
              "bytes\nPlease check your system for available memory and swap space.\n");

    msgReport13301(*msgOriginInit(&o, 0), 0, "error", 3);
    EXPECT_EQ(g_captured.text, "Maximum number of error reached : '3'.\n");
    msgReport3391(*msgOriginInit(&o, 0), 0, 9000UL, 4000UL);
    // The first 57 characters end right after the second number, so both arguments are checked
    // while the rest of the wording stays open.
    EXPECT_EQ(g_captured.text.substr(0, 57), "Requested memory 9000 Mbytes exceeds physical memory 4000");
}

// Some entries pass on more than they receive: 13357 gets "sc" once, but its text uses it twice.
// Characters for %c travel as integers, as variadic arguments require.
TEST_F(ReportTest, ArgumentMapsWidenReorderAndRepeat)
{
    MsgOrigin o;
    msgOriginInit(&o, 0);
    msgReport13357(o, 0, "sc");
    EXPECT_EQ(g_captured.text, "Option \"sc.options\" is missing -end. Must specify -sc.options ... -end\n");
    msgReport13359(o, 0, "-fernick");
    EXPECT_EQ(g_captured.text,
              "Option \"-fernick\" is missing -end for brindle tool. Must specify -fernick ... -end\n");
    msgReport113(o, 0, "integer", '#', ':');
    EXPECT_EQ(g_captured.text,
              "Mantissa part of based integer literal terminates with '#'; should be ':'.\n");
    msgReport116(o, 0, 'Z', 8);
    EXPECT_EQ(g_captured.text, "Digit 'Z' is too large for base 8.\n");
    // Where char is signed, 0xe9 is -23. Printing with %c converts it back to an unsigned char, so
    // the original byte 0xe9 appears in the text.
    msgReport117(o, 0, '\xe9', 16);  // a negative char travels sign-extended
    EXPECT_EQ(g_captured.text, "Invalid digit '\xe9' for base 16.\n");
}

TEST_F(ReportTest, TheOriginIsACopyTheCallerMayReuse)
{
    MsgOrigin o;
    msgOriginInitStream(&o, stderr);
    msgReport52(o, 0, 77);
    // The kind was read while the report ran, so using the object for another origin does not
    // alter what was captured.
    msgOriginInit(&o, 0);
    EXPECT_EQ(g_captured.kind, 27);
    EXPECT_EQ(g_captured.text, "Unknown message number: 77.\n");
}

// The fallback writes the formatted catalog text to the stream held in the origin, without the
// level header or id tag that the full system adds. It returns 3 for both messages.
TEST_F(ReportTest, FallbackPrintsToTheOriginStream)
{
    msgSetDispatcher(nullptr);
    EXPECT_EQ(msgGetDispatcher(), msgFallbackDispatch);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    MsgOrigin o;
    EXPECT_EQ(msgReport31(*msgOriginInitStream(&o, f), 0, "/tmp/x"), 3);
    EXPECT_EQ(msgReport191(*msgOriginInitStream(&o, f), 0, "file.cpp", 12), 3);
    // C requires repositioning between writing and reading on the same stream, and the reading has
    // to start at the first byte.
    std::rewind(f);
    char buf[256] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n),
              "Unable to unlink file \"/tmp/x\".\n"
              "Orvane has encountered an unexpected internal error: file.cpp(12). \n");
}

TEST_F(ReportTest, FallbackLoadsTheCatalogOnTheFirstReport)
{
    msgSetDispatcher(nullptr);
    // SetUp has already loaded the catalog, so it is dropped again to reach the state before a
    // first report.
    msgCatalogReset();
    ASSERT_FALSE(msgCatalogIsLoaded());
    FILE* f = std::tmpfile();
    MsgOrigin o;
    EXPECT_EQ(msgReport133(*msgOriginInitStream(&o, f), 0, "d"), 3);
    EXPECT_TRUE(msgCatalogIsLoaded());
    std::fclose(f);
}

}  // namespace

// The generator refuses data that breaks the catalog's rules, naming the line.
TEST(CatalogGenerator, RefusesBadData)
{
    // A folder of this run's own: the same test may run at the same time in another
    // process (the shuffled whole-program run beside the test's own entry).
    char made[] = "/tmp/msg_gen_test_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    // The destructor removes the folder on every way out of the test, including the early return
    // of a failed ASSERT.
    struct Remove {
        std::string dir;
        ~Remove() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } remove{dir};
    std::string root = SUITE_TEST_DATA_DIR;
    // The data directory is expected to end in exactly this suffix. Cutting it off by length
    // leaves the source root, under which the generator and its script are found.
    root.resize(root.size() - std::strlen("/tests/msg/data"));
    const std::string gen = root + "/src/msg/gen_catalog.py";
    const std::string script = root + "/src/msg/qztmsgcat.tcl";
    struct Case {
        const char* line;
        bool ok;
    };
    // The fields are separated by tabs: number, level, flags, group, attribute codes and the
    // quoted text. The first row is well formed and the refused rows break one rule at a time.
    // 1425 appears twice to show that it passes once file and line are given, and the last row
    // holds two lines with the same number.
    const Case cases[] = {
        {"7\t3\t0\t0\t-\t\"Failed %s\\n\"", true},
        {"38\t3\t0\t0\t-\t\"outside the catalog's numbers\\n\"", false},
        {"19407\t3\t0\t0\t-\t\"too high\\n\"", false},
        {"7\t5\t0\t0\t-\t\"bad level\\n\"", false},
        {"7\t3\t0\t13\t-\t\"bad group\\n\"", false},
        {"7\t3\t2\t0\t-\t\"run-time flag bit\\n\"", false},
        {"7\t3\t0\t0\t%X\t\"bad attribute code\\n\"", false},
        {"7\t3\t0\t0\t-\tunquoted", false},
        {"7\t3\t0\t0\t-\t\"%q unknown conversion\\n\"", false},
        {"1425\t3\t0\t0\t-\t\"needs a file and a line\\n\"", false},
        {"1425\t3\t0\t0\t%F%L\t\"has them\\n\"", true},
        {"13357\t3\t0\t0\t-\t\"one %s only\\n\"", false},
        {"7\t3\t0\t0\t-\t\"x\\n\"\n7\t3\t0\t0\t-\t\"twice\\n\"", false},
    };
    for (const Case& c : cases) {
        const std::string data = dir + "/messages.txt";
        // Opening for writing empties the file, so the generator sees nothing but the current row.
        FILE* f = std::fopen(data.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n", c.line);
        std::fclose(f);
        // A refusal is an expected outcome here, so the generator's error output is dropped and
        // the exit status alone decides.
        std::string cmd = "python3 '" + gen + "' '" + data + "' '" + script + "' '" + dir + "' 2>/dev/null";
        int status = std::system(cmd.c_str());
        EXPECT_EQ(status == 0, c.ok) << c.line;
    }
}

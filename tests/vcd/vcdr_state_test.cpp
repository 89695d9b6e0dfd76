// VCD reader state in the process: character classes, the first-error rule, names,
// identifier checks, number reading, and robustness against arbitrary bytes.
#include "vcd/vcdr.h"
#include "vcd/vcdr_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Runs each test between two resets, because the reader keeps its error code, error text, token
// list and registered callback for the whole process. Without them a code or token left by one
// test would be seen by the next, and TokenList, for one, expects to start with no tokens.
class VcdrState : public ::testing::Test {
protected:
    void SetUp() override { vcdrResetState(); }
    void TearDown() override { vcdrResetState(); }
};

TEST_F(VcdrState, CharacterClasses)
{
    struct Row {
        int c;
        uint32_t cls;
    };
    // The rows sit on both sides of each range's edge: 214, 215 and 216 show that 215 is cut out
    // of the upper-case letters, and 8, 9, 13 and 14 bound the blanks 9 to 13. Bit 0x80 comes on
    // top of the letter or digit bit for hexadecimal digits, so 'F' is 0x81 while 'G' is plain
    // 0x01.
    const Row rows[] = {
        {'G', 0x01}, {'Z', 0x01}, {192, 0x01}, {214, 0x01}, {215, 0x20}, {216, 0x01}, {222, 0x01},
        {'g', 0x02}, {'z', 0x02}, {223, 0x02}, {246, 0x02}, {247, 0x20}, {255, 0x02}, {'A', 0x81},
        {'F', 0x81}, {'a', 0x82}, {'f', 0x82}, {'0', 0x84}, {'9', 0x84}, {9, 0x08},   {13, 0x08},
        {8, 0},      {14, 0},     {32, 0x40},  {160, 0x40}, {34, 0x10},  {35, 0x10},  {38, 0x10},
        {47, 0x10},  {58, 0x10},  {62, 0x10},  {91, 0x10},  {93, 0x10},  {95, 0x10},  {124, 0x10},
        {33, 0x20},  {36, 0x20},  {37, 0x20},  {63, 0x20},  {64, 0x20},  {92, 0x20},  {94, 0x20},
        {96, 0x20},  {123, 0x20}, {125, 0x20}, {126, 0x20}, {161, 0x20}, {191, 0x20}, {0, 0},
        {127, 0},    {128, 0},    {159, 0},    {256, 0},
    };
    // The last row reads index 256, so the table must hold at least 257 entries, one more than a
    // byte can select.
    const uint32_t* t = vcdrCharClass();
    for (const auto& r : rows)
        EXPECT_EQ(t[r.c], r.cls) << "character " << r.c;
}

TEST_F(VcdrState, FirstErrorWins)
{
    vcdrSetErrorCode(VCDR_SYNTAX_ERROR);
    vcdrSetErrorCode(VCDR_UNEXPECTED_EOF);
    EXPECT_EQ(vcdrGetErrorCode(), VCDR_SYNTAX_ERROR);
    // Zero is exempt from the first-error rule: it replaces the syntax error still held, which
    // leaves the slot free for the calls that follow.
    vcdrSetErrorCode(0);
    vcdrSetErrorCode(22);  // not settable
    vcdrSetErrorCode(-3);
    EXPECT_EQ(vcdrGetErrorCode(), 0);
    // 21 is the highest code accepted, one below the 22 that was just ignored.
    vcdrSetErrorCode(21);
    EXPECT_EQ(vcdrGetErrorCode(), 21);
    vcdrFormatErrorText("%s at %d", "x", 5);
    EXPECT_STREQ(vcdrGetErrorText(), "x at 5");
    // The text does not follow the first-error rule: this second call replaces "x at 5". Of the
    // 5000 characters 4095 are kept, so a long message is cut and not refused.
    std::string big(5000, 'b');
    vcdrFormatErrorText("%s", big.c_str());
    EXPECT_EQ(std::string(vcdrGetErrorText()), std::string(4095, 'b'));
    vcdrClearError();
    EXPECT_EQ(vcdrGetErrorCode(), 0);
    // A cleared text is a null pointer, not an empty string, so callers must test it before
    // printing.
    EXPECT_EQ(vcdrGetErrorText(), nullptr);
    vcdrSetErrorCode(5);
    vcdrRegisterCB(nullptr, nullptr);  // registering clears the error
    EXPECT_EQ(vcdrGetErrorCode(), 0);
}

TEST_F(VcdrState, Names)
{
    struct Row {
        const char* got;
        const char* want;
    };
    const int knownOk = VCDR_OK;
    // All the pointers are gathered before the first comparison, so a returned name must survive
    // later calls. A function that formatted into one shared buffer would give the same text in
    // several rows and fail.
    const Row rows[] = {
        {vcdrErrorName(knownOk), "VCDR_OK"},
        {vcdrErrorName(12), "VCDR_SYNTAX_ERROR"},
        {vcdrErrorName(22), "VCDR_UNKNOWN_ERROR"},
        {vcdrErrorName(23), "VCDR_UNKNOWN_ERROR"},
        {vcdrErrorName(-1), "VCDR_UNKNOWN_ERROR"},
        {vcdrScopeKindName(0), "<UNKNOWN>"},
        {vcdrScopeKindName(1), "begin"},
        {vcdrScopeKindName(5), "task"},
        {vcdrScopeKindName(6), "<UNKNOWN>"},
        {vcdrTimeUnitName(0), "fs"},
        {vcdrTimeUnitName(5), "s"},
        {vcdrTimeUnitName(-1), "<UNKNOWN>"},
        {vcdrVarKindName(0), "event"},
        {vcdrVarKindName(17), "port"},
        {vcdrVarKindName(22), "realtime"},
        {vcdrVarKindName(23), "string"},
        {vcdrVarKindName(24), "<UNKNOWN>"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.got, r.want);
    EXPECT_STREQ(vcdrTokenName(256), "TOK_ERROR");
    EXPECT_STREQ(vcdrTokenName(269), "TOK_END");
    EXPECT_STREQ(vcdrTokenName(271), "TOK_IDENT");
    EXPECT_STREQ(vcdrTokenName(280), "TOK_DUMPPORTSON");
    // Tokens without a name come back as their decimal number. 270 lies in a gap between the named
    // 269 and 271, so the lookup can't assume that the range has no holes.
    EXPECT_STREQ(vcdrTokenName(270), "270");
    EXPECT_STREQ(vcdrTokenName(-1), "-1");
    EXPECT_STREQ(vcdrTokenName(255), "255");
    EXPECT_STREQ(vcdrCallbackKindName(0), "VCDR_CB_NONE");
    EXPECT_STREQ(vcdrCallbackKindName(25), "VCDR_CB_ERROR");
    EXPECT_STREQ(vcdrCallbackKindName(27), "VCDR_CB_LAST");
    EXPECT_STREQ(vcdrCallbackKindName(28), "28");
    const char* const table[] = {"a", "b"};
    // The bounds 0 and 1 are both valid indexes of the two-entry table; 2 must be turned away
    // before the table is read.
    EXPECT_STREQ(vcdrTableName(1, 0, 1, table), "b");
    EXPECT_STREQ(vcdrTableName(2, 0, 1, table), "<UNKNOWN>");
}

TEST_F(VcdrState, Identifiers)
{
    struct Row {
        const char* name;
        bool simple;
        bool escaped;
    };
    // A simple name starts with a letter or underscore and goes on with letters, digits or '$'. An
    // escaped one needs a backslash and at least one more character, with no blank or 0x7f among
    // them, so a lone backslash is neither kind.
    const Row rows[] = {
        {"a", true, false},     {"_a9$", true, false},   {"9a", false, false},      {"$a", false, false},
        {"a.b", false, false},  {"a b", false, false},   {"", false, false},        {"\\", false, false},
        {"\\a+b", false, true}, {"\\a b", false, false}, {"\\a\x7f", false, false}, {"\\[7]", false, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(vcdrIsSimpleIdentifier(r.name), r.simple) << r.name;
        EXPECT_EQ(vcdrIsEscapedIdentifier(r.name), r.escaped) << r.name;
    }
    EXPECT_FALSE(vcdrIsSimpleIdentifier(nullptr));
    EXPECT_FALSE(vcdrIsEscapedIdentifier(nullptr));
}

// Numbers are read as "%d" would, but saturating instead of overflowing.
TEST_F(VcdrState, DecimalNumbers)
{
    struct Row {
        const char* text;
        int value;
        bool ok;
    };
    // One sign at most is taken, and reading stops at the first character that is no digit: "12-3"
    // gives 12, while "--1" has no digit after its sign and fails with 0. Going out of range is
    // not a failure: 2147483648 gives INT_MAX with ok still true.
    const Row rows[] = {
        {"0", 0, true},
        {"42", 42, true},
        {"-7", -7, true},
        {" +8x", 8, true},
        {"12-3", 12, true},
        {"-", 0, false},
        {"", 0, false},
        {"--1", 0, false},
        {"x1", 0, false},
        {"2147483647", INT_MAX, true},
        {"2147483648", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"-2147483649", INT_MIN, true},
        {"99999999999999999999999", INT_MAX, true},
    };
    for (const auto& r : rows) {
        // Starts as false, so the rows that succeed prove that the parser sets the flag.
        bool ok = false;
        EXPECT_EQ(vcdrParseInt(r.text, &ok), r.value) << r.text;
        EXPECT_EQ(ok, r.ok) << r.text;
    }
}

TEST_F(VcdrState, TokenList)
{
    EXPECT_EQ(vcdrTokenCount(), 0);
    EXPECT_EQ(vcdrTokenList(), nullptr);
    // Each string is a temporary that dies at the end of its statement, so the list has to keep
    // copies; the checks of entries 0 and 39 would otherwise read freed memory.
    for (int i = 0; i < 40; ++i)
        vcdrAddToken(std::to_string(i).c_str());
    ASSERT_EQ(vcdrTokenCount(), 40);
    EXPECT_STREQ(vcdrTokenList()[0], "0");
    EXPECT_STREQ(vcdrTokenList()[39], "39");
    vcdrClearTokens();
    EXPECT_EQ(vcdrTokenCount(), 0);
}

int countingCallback(int kind, VcdrCbData* d, void* client)
{
    auto* n = static_cast<long*>(client);
    // Counted before the switch, so kinds without text add one as well; the test's check for at
    // least one call relies on this.
    ++*n;
    // Touch every text the payload may carry, so that the sanitizer sees stale pointers.
    switch (kind) {
    case VCDR_CB_VAR:
        *n += static_cast<long>(std::string(d->var.code).size() + std::string(d->var.name).size());
        break;
    case VCDR_CB_SCOPE: *n += static_cast<long>(std::string(d->scope.name).size()); break;
    case VCDR_CB_VECTOR:
        *n += static_cast<long>(std::string(d->vector.code).size() + std::string(d->vector.value).size());
        break;
    case VCDR_CB_SCALAR: *n += static_cast<long>(std::string(d->scalar.code).size()); break;
    case VCDR_CB_PORT: *n += static_cast<long>(std::string(d->port.strength1).size()); break;
    case VCDR_CB_COMMENT:
        for (intptr_t i = 0; i < d->text.count; ++i)
            *n += static_cast<long>(std::string(d->text.words[i]).size());
        break;
    default: break;
    }
    return 0;
}

// Any bytes give callbacks and a code: never a crash, a hang or a read past a buffer.
TEST_F(VcdrState, ArbitraryBytesAreSafe)
{
    const char* pieces[] = {"$var",
                            "$scope",
                            "$end",
                            "$upscope",
                            "$enddefinitions",
                            "$comment",
                            "$timescale",
                            "1ns",
                            "wire",
                            "reg",
                            "port",
                            "integer",
                            "8",
                            "-",
                            "[",
                            "]",
                            ":",
                            "[7:0]",
                            "\\",
                            "#",
                            "#1",
                            "b10",
                            "r",
                            "p0",
                            "1!",
                            "x",
                            "\xff",
                            "\n",
                            " ",
                            "\t",
                            "$dumpvars",
                            "[3]",
                            "[a]",
                            "!",
                            "in",
                            "$attrbegin",
                            "99999999999999999999",
                            "$date",
                            "-dumpports"};
    // mkstemp writes the chosen name into this array, so it must be writable and not a pointer to
    // a literal.
    char path[] = "/tmp/vcdr_fuzz_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The fixed seed gives the same 300 texts on each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int n = static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i) {
            // About one pick in eight is a random byte and the others are whole pieces, so that
            // many texts get past the first token. A blank follows only half of the picks, which
            // also runs pieces together, as in "$var8".
            if (rng() % 8 == 0)
                text += static_cast<char>(rng() & 0xFF);
            else
                text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            if (rng() % 2)
                text += ' ';
        }
        // Opening with "wb" empties the file, so a shorter text is not followed by the tail of the
        // previous round's.
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        vcdrResetState();
        // A new counter each round, registered again below, so the callback does not write to one
        // that has gone out of scope.
        long calls = 0;
        vcdrRegisterCB(countingCallback, &calls);
        int r = vcdrFileRead(path, static_cast<int>(round % 2), 1);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 21);
        EXPECT_GE(calls, 1);  // at least the shutdown
        EXPECT_FALSE(vcdFileIsOpen());
    }
    std::remove(path);
}

}  // namespace

namespace {

struct QueryLog {
    std::string path;
    std::vector<std::string> seen;
    // Negative means that the nested read has not been tried; the reader's results are 0 or above,
    // so any answer ends the trying.
    int nestedResult = -1;
};

// Records what the queries answer inside callbacks, and tries to read a second file from
// inside one: the reader refuses, and the file being read stays open and is read on.
int queryingCallback(int kind, VcdrCbData* d, void* client)
{
    auto* log = static_cast<QueryLog*>(client);
    const char* name = vcdrGetFileName();
    // Built before the nested read but stored at the end of the function. The nested read's own
    // callbacks therefore enter the log ahead of the VAR line that caused them.
    std::string line = std::string(vcdrCallbackKindName(kind)) + " line " + std::to_string(vcdrGetLine()) +
                       " file " + (name ? "open" : "none");
    if (kind == VCDR_CB_TIME) {
        // Going through uint32_t keeps a low half with its top bit set from spreading ones into
        // the high half. With high 1 and low 5 the sum is 4294967296 + 5 = 4294967301.
        uint64_t t = (static_cast<uint64_t>(static_cast<uint32_t>(d->time.high)) << 32) |
                     static_cast<uint32_t>(d->time.low);
        line += " t " + std::to_string(t) + " high " + std::to_string(d->time.high);
    }
    // The nested read calls this same function again, but with ERROR and SHUTDOWN, so it does not
    // start a third read.
    if (kind == VCDR_CB_VAR && log->nestedResult < 0) {
        log->nestedResult = vcdrFileRead(log->path.c_str(), 0, 1);
        // The outer read shares the error state and is expected to return 0, so the refusal's
        // error must not stay behind.
        vcdrClearError();
    }
    log->seen.push_back(line);
    return 0;
}

}  // namespace

TEST_F(VcdrState, QueriesAndNestedRead)
{
    char path[] = "/tmp/vcdr_query_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "$timescale 1 ns $end\n$scope module t $end\n$var wire 1 ! w $end\n"
        "$enddefinitions $end\n#4294967301\n1!\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    QueryLog log;
    log.path = path;
    vcdrRegisterCB(queryingCallback, &log);
    EXPECT_EQ(vcdrGetClientData(), &log);
    EXPECT_EQ(vcdrGetCallback(), &queryingCallback);
    EXPECT_EQ(vcdrFileRead(path, 0, 1), 0);
    EXPECT_EQ(log.nestedResult, VCDR_FILE_IS_OPEN_ERROR);
    const std::vector<std::string> expected = {
        "VCDR_CB_TIME_SCALE line 1 file open",
        "VCDR_CB_SCOPE line 2 file open",
        "VCDR_CB_ERROR line 3 file open",     // the nested read's refusal
        "VCDR_CB_SHUTDOWN line 3 file open",  // ...and its shutdown
        "VCDR_CB_VAR line 3 file open",
        "VCDR_CB_END_DEFS line 4 file open",
        "VCDR_CB_TIME line 5 file open t 4294967301 high 1",
        "VCDR_CB_SCALAR line 6 file open",
        "VCDR_CB_SHUTDOWN line 7 file open",  // sent before the close
    };
    EXPECT_EQ(log.seen, expected);
    EXPECT_EQ(vcdrGetFileName(), nullptr);
    EXPECT_EQ(vcdrGetLine(), 7);  // the last line of the closed file
    std::remove(path);
}

namespace {

// Holds copies of both texts, so the comparison after the read does not depend on the reader's
// buffers. The member order matters: vectorCallback fills it by position, value first.
struct Change {
    std::string value;
    std::string code;
    bool operator==(const Change&) const = default;
};

int vectorCallback(int kind, VcdrCbData* d, void* client)
{
    if (kind == VCDR_CB_VECTOR)
        static_cast<std::vector<Change>*>(client)->push_back({d->vector.value, d->vector.code});
    return 0;
}

}  // namespace

// Words are read sixteen characters at a time where they can: every length around those
// steps must still end at each character that ends a word (the blanks, 160 and 0xFF).
TEST_F(VcdrState, WordsEndAtEachStopCharacter)
{
    const std::string stops = std::string(" \t\n\v\f\r") + '\xA0' + '\xFF';
    std::string text = "$timescale 1 ns $end\n$scope module t $end\n";
    std::vector<std::string> codes;
    for (int n = 1; n <= 40; ++n) {
        // Code lengths run from 1 to 19, so they cross sixteen as well: n = 20 gives "cU". For n =
        // 19 and 38 no letter is added, and both variables share the code "c".
        codes.push_back("c" + std::string(static_cast<size_t>(n % 19), static_cast<char>('A' + n % 26)));
        text += "$var reg 64 " + codes.back() + " v" + std::to_string(n) + " $end\n";
    }
    text += "$upscope $end\n$enddefinitions $end\n#1\n";
    std::vector<Change> expected;
    for (int n = 1; n <= 40; ++n)
        for (size_t s = 0; s < stops.size(); ++s) {
            std::string value = "b";
            for (int i = 0; i < n; ++i)
                value += static_cast<char>('0' + (i * 7 + n + static_cast<int>(s)) % 2);
            // Digits alternate and flip with each stop character: for n = 3 the space gets "b101"
            // and the tab "b010". A value left over from the change before would therefore show up
            // as a difference.
            const std::string& code = codes[static_cast<size_t>(n - 1)];
            // Value and code each end at the stop character under test.
            text += value + stops[s] + code + stops[s];
            if (stops[s] == '\xFF')
                text += '\n';
            // Stored in the order in which the changes are written to the text, since the final
            // loop compares by index.
            expected.push_back({value, code});
        }
    char path[] = "/tmp/vcdr_words_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    std::vector<Change> seen;
    vcdrRegisterCB(vectorCallback, &seen);
    EXPECT_EQ(vcdrFileRead(path, 0, 1), 0);
    // Removed before the assertion below, which would leave the test early and the file behind.
    std::remove(path);
    // Must stop the test on a mismatch, because the loop runs to the size of `seen` and indexes
    // `expected` with it.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "change " << i;
}

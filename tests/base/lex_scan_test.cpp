// Literal scanner: abstract literals, escaped identifiers, case folding and the
// identifier hash, with the scanner's own message texts (no message system).
#include "base/lex_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/htab.h"
#include "base/msg_counters.h"
#include "base/report.h"

namespace {

// Runs the literal and identifier scanners on short texts and checks the value, the ok flag, the
// unread rest and the exact wording of messages. SetUp registers plainError and warning as the
// message printers; both append to the one static list returned here, and joined() flattens that
// list for comparison. The list outlives a test, so SetUp empties it. The literal and Verilog
// tables call SetUp again for each row, so one row's messages cannot show up in the next.
std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

std::string vformat(const char* format, va_list args)
{
    char buf[512];
    // vsnprintf cuts and terminates at the buffer size, so a message of 512 characters or more
    // would be compared in shortened form.
    std::vsnprintf(buf, sizeof buf, format, args);
    return buf;
}

// Stands in for the error printer. The flags value is not recorded; it is named in va_start
// because it is the last fixed parameter before the variable ones.
void plainError(const char* format, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    printed().push_back("E:" + vformat(format, args));
    va_end(args);
}

int warning(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The kind becomes part of the recorded text, so an expected "W16:" checks the warning's kind
    // as well as its wording.
    printed().push_back("W" + std::to_string(kind) + ":" + vformat(format, args));
    va_end(args);
    return 0;
}

class LexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lex_reset();
        report_reset();
        msgCountersReset();
        report_set_message_printers(plainError, warning, nullptr);
        printed().clear();
    }
    void TearDown() override
    {
        lex_reset();
        report_reset();
        msgCountersReset();
    }
};

struct Scan {
    int real;
    double d;
    int i;
    int ok;
    std::string rest;  // what the scan left unread
};

// Runs one scan over the whole text. The starting values -1, -7.0 and -7 are results no table
// expects, so an output the scanner leaves unset shows up as a mismatch.
Scan scan(const char* text, unsigned kind = 0, int quiet = 0)
{
    Scan s{-1, -7.0, -7, -7, ""};
    int count = static_cast<int>(std::strlen(text));
    const char* cursor = text;
    s.real = lex_scan_abstract_literal(&s.d, &s.i, &count, &cursor, &s.ok, quiet, kind);
    // Cursor and count must move together: after "12 " the cursor has advanced by 2 and the count
    // has dropped from 3 to 1, so their sum still points at the end of the text.
    EXPECT_EQ(cursor + count, text + std::strlen(text));
    s.rest.assign(cursor, static_cast<size_t>(count));
    return s;
}

// Ends every message with '|', so the result shows how many there were and in what order. An empty
// string means that nothing was printed.
std::string joined()
{
    std::string all;
    for (const std::string& line : printed())
        all += line + "|";
    return all;
}

// One integer row. A nonzero kind can stop the scan early: kind 3 leaves "#1#" unread after the 3,
// kind 4 leaves ":1:", and kind 1 reads "1.5" as the integer 1.
struct IntCase {
    const char* text;
    unsigned kind;
    int value;
    int ok;
    const char* rest;
    const char* messages;
};

TEST_F(LexTest, IntegerLiterals)
{
    // Failed scans still have a defined value. "3E9" keeps 300000000, which is 3 * 10^8, the last
    // power step that fits an int, and "8#9#" keeps 9. The exponent applies to the literal's own
    // base, so "16#ff#e1" is 255 * 16 = 4080. A base 16 literal may fill all 32 bits and turn
    // negative with only a warning, while the same number in base 10 is an error.
    const IntCase cases[] = {
        {"16#FF#", 0, 255, 1, "", ""},
        {"16:FF:", 0, 255, 1, "", ""},
        {"2#1111_1111#", 0, 255, 1, "", ""},
        {"1_000", 0, 1000, 1, "", ""},
        {"1__0", 0, 10, 0, "", "E:An underline must be between two digits.|"},
        {"_1", 0, 1, 0, "", "E:An underline must be between two digits.|"},
        {"abc", 0, 0, 0, "abc", "E:No digits found in abstract literal.|"},
        {"1E-2", 0, 1, 0, "", "E:Exponent for integer literal must not have a minus sign.|"},
        {"1E+2", 0, 100, 1, "", ""},
        {"2147483647", 0, 2147483647, 1, "", ""},
        {"2147483648", 0, std::numeric_limits<int>::min(), 0, "", "E:Integer value exceeds INTEGER'high.|"},
        {"-2147483648", 0, std::numeric_limits<int>::min(), 1, "", ""},
        {"-21474836480", 0, 0, 0, "", "E:Integer value exceeds INTEGER'high.|"},
        {"3E9", 0, 300000000, 0, "", "E:Integer value exceeds INTEGER'high.|"},
        {"16#FFFFFFFF#", 0, -1, 1, "", "W16:Based literal has negative value.|"},
        {"10#4294967295#", 0, -1, 0, "", "E:Integer value exceeds INTEGER'high.|"},
        {"8#9#", 0, 9, 0, "", "E:Digit '9' is too large for base 8.|"},
        {"17#1#", 0, 0, 0, "", "E:Base value 17 is not in range 2 to 16.|"},
        {"1#0#", 0, 0, 0, "", "E:Base value 1 is not in range 2 to 16.|"},
        {"16#FF:", 0, 255, 0, ":",
         "E:Mantissa part of based integer literal terminates with ':'; should be '#'.|"},
        {"3:=", 0, 3, 1, ":=", ""},
        {"3#1#", 3, 3, 1, "#1#", ""},
        {"3:1:", 4, 3, 1, ":1:", ""},
        {"12 ", 0, 12, 1, " ", ""},
        {"+7", 0, 7, 1, "", ""},
        {"16#ff#e1", 0, 4080, 1, "", ""},
        {"2#1#E3", 0, 8, 1, "", ""},
        {"0E2000000000", 0, 0, 1, "", ""},
        {"16#8000_0000#", 1, std::numeric_limits<int>::min(), 1, "",
         "W16:Based literal has negative value.|"},
        {"1.5", 1, 1, 1, ".5", ""},
        {"1_", 0, 1, 0, "", "E:Number in abstract literal must terminate with a digit.|"},
    };
    for (const IntCase& c : cases) {
        // Resets scanner state, counters and recorded messages, because gtest runs SetUp only once
        // for the whole table.
        SetUp();
        Scan s = scan(c.text, c.kind);
        EXPECT_EQ(s.real, 0) << c.text;
        EXPECT_EQ(s.i, c.value) << c.text;
        EXPECT_EQ(s.ok, c.ok) << c.text;
        EXPECT_EQ(s.rest, c.rest) << c.text;
        EXPECT_EQ(joined(), c.messages) << c.text;
    }
}

// One real row. An ok of 1 does not imply silence: ".5" and "5." are accepted with a warning.
struct RealCase {
    const char* text;
    unsigned kind;
    double value;
    int ok;
    const char* rest;
    const char* messages;
};

TEST_F(LexTest, RealLiterals)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Based values can be worked by hand: "16#F.8#" is 15 + 8/16 = 15.5, and "2#0.1#E-2" is 0.5 /
    // 4 = 0.125. Exponents beyond the range of double give infinity or zero with ok still 1,
    // unlike integer overflow, which clears ok.
    const RealCase cases[] = {
        {"1.5E2", 0, 150.0, 1, "", ""},
        {"16#F.8#", 0, 15.5, 1, "", ""},
        {"0.1", 0, 0.1, 1, "", ""},
        {"1.0", 0, 1.0, 1, "", ""},
        {"-2.5", 3, -2.5, 1, "", ""},
        {".5", 0, 0.5, 1, "", "W16:Real literal must not begin with a dot.|"},
        {"5.", 0, 5.0, 1, "", "W16:Real literal must not terminate with a dot.|"},
        {"1_.5", 0, 1.5, 0, "", "E:A dot (base point) must be between two digits.|"},
        {"1.0E-2", 0, 0.01, 1, "", ""},
        {"1.0E400", 0, inf, 1, "", ""},
        {"1.0E-400", 0, 0.0, 1, "", ""},
        {"1.0E-2000000000", 0, 0.0, 1, "", ""},
        {"100.0E2147483647", 0, inf, 1, "", ""},
        {"1.0E308", 0, 1e308, 1, "", ""},
        {"2#0.1#E-2", 0, 0.125, 1, "", ""},
        {"16#0.0#", 0, 0.0, 1, "", ""},
        {"1.5.", 0, 1.5, 1, ".", ""},
        {"1.5E2.", 0, 150.0, 1, ".", ""},
        {"2#1.2#", 0, 0.0, 0, "", "E:Digit '2' is too large for base 2.|"},
        {"2.5e1x", 0, 25.0, 1, "x", ""},
    };
    for (const RealCase& c : cases) {
        SetUp();
        Scan s = scan(c.text, c.kind);
        EXPECT_EQ(s.real, 1) << c.text;
        // Compares bit patterns, so a result that is off in the last place fails, and so does -0.0
        // where 0.0 is expected.
        EXPECT_EQ(std::bit_cast<uint64_t>(s.d), std::bit_cast<uint64_t>(c.value))
            << c.text << " gave " << s.d;
        EXPECT_EQ(s.ok, c.ok) << c.text;
        EXPECT_EQ(s.rest, c.rest) << c.text;
        EXPECT_EQ(joined(), c.messages) << c.text;
    }
}

TEST_F(LexTest, SignificantDigitsAreCutPerBase)
{
    // 21 significant digits: only the first 19 count.
    Scan s = scan("1.23456789012345678901");
    Scan t = scan("1.234567890123456789");
    EXPECT_EQ(s.real, 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(s.d), std::bit_cast<uint64_t>(t.d));
    // Hexadecimal keeps 16 digits; the 17th is dropped.
    Scan h = scan("16#1.0000000000000001F#");
    EXPECT_EQ(h.d, 1.0);
    // Trailing zeros after the cut are dropped without changing the value.
    Scan z = scan("10000000000000000000000.0");
    // The dropped zeros must still count towards the magnitude: the text is a 1 followed by 22
    // zeros before the point.
    EXPECT_EQ(z.d, 1e22);
}

TEST_F(LexTest, QuietStopsErrorsButNotWarnings)
{
    // Quiet silences the error text only; the caller still learns of the bad digit through ok.
    Scan s = scan("8#9#", 0, 1);
    EXPECT_EQ(s.ok, 0);
    Scan t = scan("16#FFFFFFFF#", 0, 1);
    EXPECT_EQ(t.ok, 1);
    EXPECT_EQ(joined(), "W16:Based literal has negative value.|");
    // Each warning lowers the plain warning count.
    EXPECT_EQ(msgPlainWarningCount, -1);
}

TEST_F(LexTest, PercentInTextIsNotAConversion)
{
    // The count covers '%', 's' and the byte 0x80. The scanned text has to reach the printer as an
    // argument, because as part of a format its "%s" would ask for a value nobody passed.
    int count = 3;
    const char* text = "%s\x80";
    const char* cursor = text;
    int ok = -1;
    char* token = lex_scan_verilog_escaped_identifier(&count, &cursor, &ok);
    // The unprintable byte is left out of the token. There is no closing backslash, since the
    // input ran out before any white space.
    EXPECT_STREQ(token, "\\%s");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(joined(), "W16:Escaped identifier \"\\%s\" contains non-printable character 0x80.|");
}

TEST_F(LexTest, ConversionsDirectly)
{
    int ok = 1;
    // An empty digit string clears ok without a message, which is why the joined() check below
    // finds only the '?' error.
    EXPECT_EQ(lex_digits_to_int("", 10, &ok, 0), 0);
    EXPECT_EQ(ok, 0);
    ok = 1;
    // Stops at the exponent letter and returns the digits before it, leaving ok untouched.
    EXPECT_EQ(lex_digits_to_int("12E3", -1, &ok, 0), 12);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(lex_digits_to_int("12?", 10, &ok, 0), 12);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(joined(), "E:Invalid digit '?' for base 10.|");
    ok = 1;
    // Base, mantissa and exponent are separate strings: hexadecimal 10 is 16, and 16 * 16^2 =
    // 4096.
    EXPECT_EQ(lex_int_value("16", "10", "2", &ok, 0), 4096);
    EXPECT_EQ(ok, 1);
    ok = 1;
    EXPECT_EQ(ostrel_lex_string_to_double("1.5", -1, 3, &ok, 0), 1500.0);
    EXPECT_EQ(ok, 1);
    // The exponent scales by the given base: binary 11.0 is 3, and 3 * 2^-1 = 1.5. With base -1,
    // as in the call above, the scale is a power of ten.
    EXPECT_EQ(ostrel_lex_string_to_double("11.0", 2, -1, &ok, 0), 1.5);
    EXPECT_EQ(ostrel_lex_string_to_double("00.00", -1, 0, &ok, 0), 0.0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(ostrel_lex_string_to_double("1.2.3", -1, 0, &ok, 0), 0.0);
    EXPECT_EQ(ok, 0);
    ok = 1;
    EXPECT_EQ(lex_real_value("2", "1.1", "-1", &ok, 0), 0.75);
    EXPECT_EQ(ok, 1);
}

// The input starts after the opening backslash, which the scanner puts back into the token. With
// keep set a doubled backslash stays doubled, otherwise it becomes one. A newline ends the name
// and is consumed, and the token is closed with the delimiter; at the end of the input no
// delimiter is added.
TEST_F(LexTest, ExtendedIdentifiers)
{
    struct Case {
        const char* input;
        int keep;
        const char* token;
        const char* rest;
    } cases[] = {
        {"a\\\\b\\ x", 1, "\\a\\\\b\\", " x"},
        {"a\\\\b\\ x", 0, "\\a\\b\\", " x"},
        {"abc\\", 0, "\\abc\\", ""},
        {"ab\ncd", 0, "\\ab\\", "cd"},
        {"A B\\", 0, "\\A B\\", ""},
        {"", 0, "\\", ""},
        {"open", 0, "\\open", ""},
    };
    for (const Case& c : cases) {
        int count = static_cast<int>(std::strlen(c.input));
        const char* cursor = c.input;
        int ok = -1;
        char* token = lex_scan_escaped_identifier(&count, &cursor, &ok, c.keep, '\\');
        EXPECT_STREQ(token, c.token) << c.input;
        EXPECT_EQ(std::string(cursor, static_cast<size_t>(count)), c.rest) << c.input;
        EXPECT_EQ(ok, 1);
    }
    // The count bounds the scan, not the terminator.
    const char* text = "abcdef\\";
    int count = 3;
    const char* cursor = text;
    int ok = 0;
    EXPECT_STREQ(lex_scan_escaped_identifier(&count, &cursor, &ok, 0, '\\'), "\\abc");
    EXPECT_EQ(cursor, text + 3);
    EXPECT_EQ(count, 0);
}

// The name ends at white space, which is consumed and replaced by a closing backslash in the
// token; "end" has none after it and stays open. Two unprintable bytes in one name give a single
// warning, naming the last one, 0xa9.
TEST_F(LexTest, VerilogEscapedIdentifiers)
{
    struct Case {
        const char* input;
        const char* token;
        int ok;
        const char* rest;
        const char* messages;
    } cases[] = {
        {"bus[3] x", "\\bus[3]\\", 1, "x", ""},
        {"a+b\tc", "\\a+b\\", 1, "c", ""},
        {"end", "\\end", 1, "", ""},
        {" x", "\\\\", 0, "x", "W16:Escaped identifier \"\\\\\" must contain at least one character.|"},
        {"", "\\", 0, "", "W16:Escaped identifier \"\\\" must contain at least one character.|"},
        {"a\xc3\xa9z ", "\\az\\", 0, "",
         "W16:Escaped identifier \"\\az\\\" contains non-printable character 0xa9.|"},
    };
    for (const Case& c : cases) {
        SetUp();
        int count = static_cast<int>(std::strlen(c.input));
        const char* cursor = c.input;
        int ok = -1;
        char* token = lex_scan_verilog_escaped_identifier(&count, &cursor, &ok);
        EXPECT_STREQ(token, c.token) << c.input;
        EXPECT_EQ(ok, c.ok) << c.input;
        EXPECT_EQ(std::string(cursor, static_cast<size_t>(count)), c.rest) << c.input;
        EXPECT_EQ(joined(), c.messages) << c.input;
    }
}

TEST_F(LexTest, CaseFoldingAndHash)
{
    struct Case {
        const char* in;
        const char* out;
        size_t end;  // offset of the returned pointer
    } cases[] = {
        {"Abc", "abc", 3}, {"\\ABC", "\\ABC", 0}, {"'A'", "'A'", 0}, {"", "", 0}, {"MiXeD_9Z", "mixed_9z", 8},
    };
    for (const Case& c : cases) {
        // Folding works in place, so each case needs its own writable copy.
        std::string buf = c.in;
        char* end = lex_identifier_to_lower(buf.data());
        EXPECT_STREQ(buf.c_str(), c.out);
        // Names starting with a backslash or a quote are left as they are and the start is
        // returned; for other names the result points at the terminator.
        EXPECT_EQ(static_cast<size_t>(end - buf.data()), c.end) << c.in;
    }
    std::string raw = "\\ABC";
    // Unlike lex_identifier_to_lower, this folds after a leading backslash too and returns the
    // end, offset 4.
    EXPECT_EQ(str_to_lower(raw.data()), raw.data() + 4);
    EXPECT_EQ(raw, "\\abc");

    EXPECT_EQ(lex_identifier_hash("ABC"), lex_identifier_hash("abc"));
    EXPECT_EQ(lex_identifier_hash("abc"), htab_string_hash("abc"));
    // Escaped names keep their case, so names that differ only in case must hash apart here,
    // whereas "ABC" and "abc" must hash alike.
    EXPECT_NE(lex_identifier_hash("\\ABC"), lex_identifier_hash("\\abc"));
    EXPECT_EQ(lex_identifier_hash("\\ABC"), htab_string_hash("\\ABC"));
    EXPECT_EQ(lex_identifier_hash(""), 0u);
    // Long names fold the top bits back in; the result keeps them clear.
    EXPECT_EQ(lex_identifier_hash("A_VERY_LONG_IDENTIFIER_NAME"),
              htab_string_hash("a_very_long_identifier_name"));
    EXPECT_EQ(lex_identifier_hash("A_VERY_LONG_IDENTIFIER_NAME") & 0xF0000000u, 0u);

    // Digit values do not depend on a base: 'F' gives 15, and anything that is not a hexadecimal
    // digit, including -1, gives -1.
    const int values[] = {lex_digit_value('0'), lex_digit_value('9'), lex_digit_value('a'),
                          lex_digit_value('F'), lex_digit_value('g'), lex_digit_value(-1)};
    const int expected[] = {0, 9, 10, 15, -1, -1};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(values[k], expected[k]);
}

TEST_F(LexTest, SlotsAndGathering)
{
    dstr out;
    dstrInit(&out);
    // The result is -1 when every slot is empty, 0 when only the note slot is filled, and 2 once
    // all three are.
    EXPECT_EQ(lex_gather_messages(&out), -1);
    EXPECT_EQ(lex_note_text(), nullptr);
    lex_note_collect("one");
    lex_note_collect("two");
    EXPECT_STREQ(lex_note_text(), "one\ntwo");
    EXPECT_EQ(lex_gather_messages(&out), 0);
    EXPECT_STREQ(dstrValue(&out), "one\ntwo");
    lex_collect_second(0, "s%d", 2);
    lex_collect_third("t%s", 0, "3");
    lex_collect_third("t%s", 0, "4");
    EXPECT_STREQ(lex_third_text(), "t3\nt4");
    dstrClear(&out);
    EXPECT_EQ(lex_gather_messages(&out), 2);
    // Entries within a slot are separated by newlines, but the slots are joined directly: "two",
    // "s2" and "t3" run together. The notes appear again, so the first gathering did not empty
    // their slot.
    EXPECT_STREQ(dstrValue(&out), "one\ntwos2t3\nt4");
    // A scan empties every slot.
    scan("1");
    EXPECT_EQ(lex_note_text(), nullptr);
    EXPECT_EQ(lex_second_text(), nullptr);
    EXPECT_EQ(lex_third_text(), nullptr);
    dstrFree(&out);
}

}  // namespace

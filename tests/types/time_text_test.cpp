// Simulation time text: resolution and lock modes, parsers, printers, 64-bit helpers.
#include "types/int64_text.h"
#include "types/time_text.h"

#include "base/dstr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Resolution, lock mode and display flags are global state. Resetting before and after each test
// keeps a lock set by one from making another fail.
class TimeText : public ::testing::Test {
protected:
    void SetUp() override { time_text_reset(); }
    void TearDown() override { time_text_reset(); }
};

// Formats into a buffer filled with Z, so a missing terminator would show as stray letters.
// time_format returns the buffer it was given, and the std::string copies the text before that
// buffer goes away.
std::string fmt(int64_t t, int flags, int unit = 0)
{
    char buf[TIME_TEXT_SIZE];
    std::memset(buf, 'Z', sizeof buf);
    return time_format(t, flags, buf, sizeof buf, unit);
}

// The factor is the length of one tick in femtoseconds, 10 to the power of the index: index 6
// gives 1e6 fs, which is 1 ns.
TEST_F(TimeText, ResolutionStartsAtOneNanosecond)
{
    EXPECT_EQ(time_resolution(), 6);
    EXPECT_EQ(time_resolution_factor(), 1e6);
    EXPECT_EQ(time_resolution_lock_mode(), 0);
    EXPECT_EQ(time_display_flags(), 0);
    EXPECT_EQ(time_aux_word(), -1);
    time_set_aux_word(42);
    EXPECT_EQ(time_aux_word(), 42);
}

// The setter answers 0 when the requested index is in force afterwards and 1 when it is refused.
// The steps build on each other, since each call is judged by the mode left by the earlier ones;
// moving a line changes the expected results.
TEST_F(TimeText, LockModes)
{
    // mode 1 only refines
    EXPECT_EQ(time_set_resolution(6, 1), 0);
    // Going from 6 to 4 makes the tick finer and is accepted. The later request for 7 is coarser
    // than 4, so it is refused and 4 stays.
    EXPECT_EQ(time_set_resolution(4, 1), 0);
    EXPECT_EQ(time_resolution(), 4);
    EXPECT_EQ(time_resolution_factor(), 1e4);
    EXPECT_EQ(time_set_resolution(7, 1), 1);
    EXPECT_EQ(time_resolution(), 4);
    EXPECT_EQ(time_set_resolution(4, 1), 0);  // refused or not, the same index answers 0
    EXPECT_EQ(time_set_resolution(9, 0), 0);  // mode 0 overrides
    EXPECT_EQ(time_resolution(), 9);

    // mode 2 (waveform files) shuts out mode 1, not mode 2 or 0
    EXPECT_EQ(time_set_resolution(3, 2), 0);
    // Index 1 is finer than 3, so mode 1 would normally accept it. The refusal comes from mode 2
    // being in force.
    EXPECT_EQ(time_set_resolution(1, 1), 1);
    EXPECT_EQ(time_resolution(), 3);
    EXPECT_EQ(time_set_resolution(3, 1), 0);
    // Mode 2 may also make the tick coarser, from 3 to 5, which mode 1 may not.
    EXPECT_EQ(time_set_resolution(5, 2), 0);
    EXPECT_EQ(time_resolution(), 5);

    // a mode of 3 or more locks
    EXPECT_EQ(time_set_resolution(8, 3), 1);  // mode 2 in force shuts out mode 3 as well
    // A negative index returns to the default resolution of 6 and drops the hold of mode 2: the
    // request with mode 3 that was just refused now succeeds.
    EXPECT_EQ(time_set_resolution(-1, 0), 0);
    EXPECT_EQ(time_resolution(), 6);
    EXPECT_EQ(time_set_resolution(8, 3), 0);
    EXPECT_EQ(time_resolution_lock_mode(), 3);
    // Under the lock even mode 0, which overrides the weaker modes, is refused when it asks for
    // another index. Asking for the index already set still answers 0.
    EXPECT_EQ(time_set_resolution(2, 0), 1);
    EXPECT_EQ(time_set_resolution(2, 2), 1);
    EXPECT_EQ(time_set_resolution(8, 0), 0);
    EXPECT_EQ(time_resolution(), 8);
}

// The table has 18 entries, 0 to 17. The first index past the end is refused and the current
// resolution stays; 17 is 100 sec, or 1e17 fs.
TEST_F(TimeText, ResolutionOutsideTheTableIsRefused)
{
    EXPECT_EQ(time_set_resolution(18, 0), 1);
    EXPECT_EQ(time_resolution(), 6);
    EXPECT_EQ(time_set_resolution(17, 0), 0);
    EXPECT_EQ(time_resolution_factor(), 1e17);
}

// An index is three times the unit plus the power of ten: 10 ps is 1 * 3 + 1 = 4. A unit without a
// number counts as 1, and the number may be 1, 10 or 100. Minutes and hours are known units but
// not resolutions, and s alone is no unit: seconds are written sec.
TEST_F(TimeText, ResolutionNamesAndUnits)
{
    struct Row {
        const char* text;
        int index;
    };
    const Row rows[] = {
        {"1ns", 6},  {"10 ps", 4},   {"ns", 6},      {"NS", 6},      {"1NS", 6}, {"min", -1},
        {"hr", -1},  {"1sec", 15},   {"10 sec", 16}, {"100sec", 17}, {"1s", -1}, {"100fs", 2},
        {"1fs", 0},  {"1000ns", -1}, {"5ns", -1},    {"", -1},       {"10", -1}, {"10 nsx", -1},
        {"1 us", 9}, {"sec", 15},    {"1min", -1},   {"x", -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(time_parse_resolution(r.text), r.index) << r.text;
    EXPECT_EQ(time_parse_resolution(nullptr), -1);

    // Each name must parse back to its own index, so a change to the names has to keep the parser
    // in step.
    for (int i = 0; i < TIME_RESOLUTION_COUNT; ++i)
        EXPECT_EQ(time_parse_resolution(time_resolution_name(i)), i);
    EXPECT_STREQ(time_resolution_name(7), "10ns");
    EXPECT_STREQ(time_resolution_name(17), "100sec");
    EXPECT_STREQ(time_resolution_name(18), "");

    double scale = 0;
    int unit = -1;
    // The reverse split of 7: 7 / 3 is unit 2 and the remainder 1 gives a scale of 10. The unit is
    // both returned and stored, and either output pointer may be null.
    EXPECT_EQ(time_resolution_unit(7, &scale, &unit), 2);
    EXPECT_EQ(scale, 10.0);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(time_resolution_unit(17, &scale, nullptr), 5);
    EXPECT_EQ(scale, 100.0);
    EXPECT_EQ(time_resolution_unit(0, nullptr, nullptr), 0);

    // Units run from fs at 0 to hr at 7, and case does not matter. Unknown and null text both
    // answer -1.
    EXPECT_EQ(time_unit_index("SEC"), 5);
    EXPECT_EQ(time_unit_index("Hr"), 7);
    EXPECT_EQ(time_unit_index("s"), -1);
    EXPECT_EQ(time_unit_index(nullptr), -1);
    EXPECT_STREQ(time_unit_name(5), "sec");
    EXPECT_STREQ(time_unit_name(8), "");
    EXPECT_STREQ(time_unit_name(-1), "");
}

// Converts text to ticks, truncating toward zero: 1999 ps is 1 tick, and 1.5 us is 1.5e9 / 1e6 =
// 1500. A bare number counts in ns. A minus sign may also follow the digits, so 5- is -5.
TEST_F(TimeText, ParseAtOneNanosecond)
{
    struct Row {
        const char* text;
        // The sign of the result, 1 or -1, with 0 kept for failure. It follows the ticks and not
        // the text: -3ps truncates to zero and answers 1.
        int ret;
        int64_t ticks;
        // Set when a time that is not zero shrinks to 0 ticks, as 0.5 ps does. It tells a lost
        // value from a real zero such as 0 ps.
        int zero;
    };
    const Row rows[] = {
        {"{10}", 1, 10, 0},
        {"{ 10 }", 1, 10, 0},
        {"10", 1, 10, 0},
        {"10 ns}", 1, 10, 0},  // nothing after the unit is checked
        {"10 ns garbage", 1, 10, 0},
        {"10nsx", 1, 10, 0},
        {"-0", 1, 0, 0},  // zero is not negative
        {"5-", -1, -5, 0},
        {"-3ps", 1, 0, 1},
        {"0.5 ps", 1, 0, 1},
        {"0 ps", 1, 0, 0},
        {"1.5 ns", 1, 1, 0},
        {"1.5 ps", 1, 0, 1},
        {"1.5 us", 1, 1500, 0},
        {"1 us", 1, 1000, 0},
        {"1,000 ns", 1, 1000, 0},
        {"1 NS", 1, 1, 0},
        {"2 sec", 1, 2000000000, 0},
        {"1 min", 1, 60000000000, 0},
        {"1 hr", 1, 3600000000000, 0},
        {"\t7\tms", 1, 7000000, 0},
        {"1999 ps", 1, 1, 0},  // truncating division
        {"9223372036854775807", 1, INT64_MAX, 0},
        {"-9223372036854775807", -1, -INT64_MAX, 0},
    };
    for (const Row& r : rows) {
        // Values no row expects, so an output that was not written shows up. A successful parse
        // must write the flag even when it is 0.
        int64_t out = 777;
        int zero = 5;
        EXPECT_EQ(time_parse_ex(r.text, &out, &zero, nullptr), r.ret) << r.text;
        EXPECT_EQ(out, r.ticks) << r.text;
        EXPECT_EQ(zero, r.zero) << r.text;
    }
}

// A caller may keep a default in the output and parse over it, since a failure does not touch it.
// The list includes an open brace, a lone closing brace and INT64_MAX + 1, which must fail and not
// wrap.
TEST_F(TimeText, ParseFailuresLeaveTheOutputAlone)
{
    const char* bad[] = {
        "{10", "10}",  "9223372036854775808", "99999999999999999999", "1.5 nsec", "10 x", "5 s", "12a",
        "1 m", nullptr};
    for (const char* text : bad) {
        int64_t out = 777;
        int zero = 5;
        EXPECT_EQ(time_parse_ex(text, &out, &zero, nullptr), 0) << (text ? text : "NULL");
        EXPECT_EQ(out, 777);
        EXPECT_EQ(zero, 5);
        EXPECT_EQ(time_parse(text, &out), 0);
    }
}

TEST_F(TimeText, ParseUsesTheResolutionOrAGivenFactor)
{
    int64_t out = 0;
    ASSERT_EQ(time_set_resolution(3, 0), 0);  // 1 ps
    // The tick is 1 ps here, so 1.5 ns is 1.5e6 / 1e3 = 1500 ticks.
    EXPECT_EQ(time_parse("1.5 ns", &out), 1);
    EXPECT_EQ(out, 1500);
    EXPECT_EQ(time_parse("10", &out), 1);  // a bare number is in ns
    EXPECT_EQ(out, 10000);
    const double tens_of_ns = 1e7;
    // A given factor replaces the current resolution for this call. With ticks of 10 ns, 1 us is
    // 1e9 / 1e7 = 100, and 15 ns is 1.5 ticks, truncated to 1.
    EXPECT_EQ(time_parse_ex("1 us", &out, nullptr, &tens_of_ns), 1);
    EXPECT_EQ(out, 100);
    EXPECT_EQ(time_parse_ex("15 ns", &out, nullptr, &tens_of_ns), 1);
    EXPECT_EQ(out, 1);
}

// Counts default units of 1 ns and drops any fraction: 1500 ps gives 1 and 1 ps gives 0. Text
// without a number, such as x, is taken as zero and still answers 1, so the return value does not
// prove that a number was there.
TEST_F(TimeText, ParseUnits)
{
    struct Row {
        const char* text;
        int ret;
        int64_t count;
    };
    const Row rows[] = {
        {"1.5 us", 1, 1500},        {"1 ps", 1, 0},     {"1500 ps", 1, 1},         {"10 US", 1, 10},
        {"{1 us}", 1, 1000},        {"x", 1, 0},        {"-1 ns", -1, -1},         {"1 sec", 1, 1000000000},
        {"2 min", 1, 120000000000}, {"1,000", 1, 1000}, {"1 ms junk", 1, 1000000},
    };
    for (const Row& r : rows) {
        int64_t out = 777;
        EXPECT_EQ(time_parse_units(r.text, &out), r.ret) << r.text;
        EXPECT_EQ(out, r.count) << r.text;
    }
    int64_t out = 777;
    EXPECT_EQ(time_parse_units("1 m", &out), 0);
    EXPECT_EQ(time_parse_units("1 mss", &out), 0);
    EXPECT_EQ(out, 777);
    // The resolution has no say in default-unit counts.
    time_set_resolution(0, 0);
    // With a tick of 1 fs this would be 3e9 if the resolution counted; the result stays 3000.
    EXPECT_EQ(time_parse_units("3 us", &out), 1);
    EXPECT_EQ(out, 3000);
}

// Reads one time and moves the position past what it used, so a caller can go on from there. It
// rounds where time_parse truncates: 2.5 becomes 3. A space after a known unit is consumed, while
// one before an unknown word stays in the rest.
TEST_F(TimeText, ScanWithARealMantissa)
{
    struct Row {
        const char* text;
        int ret;
        int64_t ticks;
        const char* rest;
    };
    const Row rows[] = {
        {"5 ns", 1, 5, ""},
        {"{5 ns}", 1, 5, ""},
        {"{5}", 1, 5, "}"},     // without a unit the brace stays
        {"5 NS", 1, 5, " NS"},  // upper-case words are not units here
        {"1.5 us", 1, 1500, ""},
        {"2.5", 1, 3, ""},
        {"1,000 ps", 1, 1, ""},
        {" 7ms", 1, 7000000, ""},
        {"5 garbage", 1, 5, " garbage"},
        {"3 ms rest", 1, 3000000, "rest"},
        {"5-", -1, -5, ""},
        {"2 sec}", 1, 2000000000, ""},
    };
    for (const Row& r : rows) {
        const char* pos = r.text;
        int64_t out = 777;
        EXPECT_EQ(time_scan(&pos, &out), r.ret) << r.text;
        EXPECT_EQ(out, r.ticks) << r.text;
        EXPECT_STREQ(pos, r.rest) << r.text;
    }
    // A leading minus is refused although the trailing form 5- is read as -5, so a caller with
    // signed text must handle the sign first.
    const char* bad[] = {"x", "", "{ }", "1.2.3", "1-2-", "5 nsec", "-5"};
    for (const char* text : bad) {
        const char* pos = text;
        int64_t out = 777;
        EXPECT_EQ(time_scan(&pos, &out), 0) << text;
        EXPECT_EQ(out, 777) << text;
        // A pointer comparison: after a failure the position stands exactly at the start, so
        // another reading can be tried on the same text.
        EXPECT_EQ(pos, text) << text;
    }
    time_set_resolution(3, 0);
    const char* pos = "1.25 ns";
    int64_t out = 0;
    EXPECT_EQ(time_scan(&pos, &out), 1);
    EXPECT_EQ(out, 1250);
}

// The second argument is the size of the unit in femtoseconds: 1.5 with 1e9 is 1.5 us, or 1500
// ticks of 1 ns. Halves round away from zero.
TEST_F(TimeText, FromReal)
{
    EXPECT_EQ(time_from_real(1.5, 1e6), 2);
    EXPECT_EQ(time_from_real(2.4, 1e6), 2);
    EXPECT_EQ(time_from_real(-1.5, 1e6), -2);
    EXPECT_EQ(time_from_real(-2.4, 1e6), -2);
    EXPECT_EQ(time_from_real(1.5, 1e9), 1500);
    // Converting a double outside the range of int64_t is undefined in C++, so large values are
    // held at the limits. NaN has no sign to go by and ends at the maximum.
    EXPECT_EQ(time_from_real(1e30, 1e6), INT64_MAX);
    EXPECT_EQ(time_from_real(-1e30, 1e6), INT64_MIN);
    EXPECT_EQ(time_from_real(std::nan(""), 1e6), INT64_MAX);
}

// Best units move up by 1000 just while the value divides evenly, so 1500000 ns becomes 1500 us
// and not 1.5 ms. Flag 0x10 treats the time as a period and prints its frequency: 3 ns gives
// 333.333 MHz, and a period of 0 gives two dashes in place of a division by zero.
TEST_F(TimeText, FormatAtOneNanosecond)
{
    struct Row {
        int64_t t;
        int flags;
        const char* text;
    };
    const Row rows[] = {
        {1500, 0, "1500 ns"},
        {1500000, 1, "1500 us"},
        {2000000000, 1, "2 sec"},
        {5000000000000, 1, "5000 sec"},  // best units stop at sec
        {1234567, 2, "1,234,567 ns"},
        {123, 8, "123"},
        {1000000000, 3, "1 sec"},
        {1000000000, 9, "1000000000"},  // flag 8 disables best units
        {1000000000, 2, "1,000,000,000 ns"},
        {-123456, 2, "-123,456 ns"},
        {-123, 2, "-123 ns"},
        {-1000, 1, "-1 us"},
        {0, 1, "0 ns"},
        {0, 0, "0 ns"},
        {100, 2, "100 ns"},
        {1000, 2, "1,000 ns"},
        {INT64_MIN, 2, "-9,223,372,036,854,775,808 ns"},
        {1000, 0x10, "1.000 MHz"},
        {0, 0x10, "--"},
        {1, 0x10, "1.000 GHz"},
        {3, 0x10, "333.333 MHz"},
        {1000000000, 0x10, "1.000 Hz"},
        {1000000000000, 0x10, "1.000 mHz"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(fmt(r.t, r.flags), r.text) << r.t << " flags " << r.flags;
}

TEST_F(TimeText, FormatScalesTicksToTheDisplayUnit)
{
    time_set_resolution(7, 0);      // 10 ns
    // Flag 8 drops the suffix when the printed number is the tick count itself. Five ticks of 10
    // ns print as 50, which would mislead without its unit; with a tick of 1 fs, 7 prints bare.
    EXPECT_EQ(fmt(5, 8), "50 ns");  // digits are not ticks: the suffix stays
    EXPECT_EQ(fmt(5, 0), "50 ns");
    EXPECT_EQ(fmt(0, 0), "0 ns");
    EXPECT_EQ(fmt(100, 1), "1 us");
    EXPECT_EQ(fmt(1, 0x10), "100.000 MHz");
    time_set_resolution(8, 0);  // 100 ns
    EXPECT_EQ(fmt(5, 0), "500 ns");
    time_set_resolution(17, 0);
    EXPECT_EQ(fmt(1, 0), "100 sec");
    // One tick is a period of 100 sec, so the frequency is 0.01 Hz, shown as 10 mHz.
    EXPECT_EQ(fmt(1, 0x10), "10.000 mHz");
    time_set_resolution(0, 0);
    EXPECT_EQ(fmt(1, 0x10), "1.000 PHz");
    EXPECT_EQ(fmt(7, 8), "7");
    char buf[TIME_TEXT_SIZE];
    EXPECT_STREQ(time_format_default(2000, 1, buf, sizeof buf), "2 ps");
}

// Flag 0x20 selects the unit argument and allows a decimal fraction, with trailing zeros dropped.
// Best units are applied after the change: 1 ns turned into 1,000,000 fs goes back up to 1 ns.
// Minutes divide the count by 60 first: 90000000000 gives 1500000000, read as 1.5.
TEST_F(TimeText, FormatInAnExplicitUnit)
{
    struct Row {
        int64_t t;
        int flags;
        int unit;
        const char* text;
    };
    const Row rows[] = {
        {12000, 0x20, 3, "12 us"},
        {1, 0x20, 3, "0.001 us"},
        {-5, 0x20, 3, "-0.005 us"},
        {0, 0x20, 3, "0 us"},
        {1234567, 0x20, 5, "0.001234567 sec"},
        {1234567, 0x22, 4, "1.234567 ms"},
        {123456789, 0x22, 1, "123,456,789,000 ps"},
        {1, 0x20, 1, "1000 ps"},
        {1, 0x22, 0, "1,000,000 fs"},
        {1, 0x21, 0, "1 ns"},  // best units after the unit change
        {1, 0x20, 2, "1 ns"},
        {1, 0x28, 3, "0.001 us"},  // not ticks any more: suffix written
        {7, 0x28, 2, "7"},
        {60000000000, 0x20, 6, "1 min"},
        {90000000000, 0x20, 6, "1.5 min"},
        {59, 0x20, 6, "0 min"},  // whole division by 60 first
        {3600000000000, 0x20, 7, "1 hr"},
        {5400000000000, 0x20, 7, "1.5 hr"},
        {5, 0x00, 3, "5 ns"},  // without the flag the unit is ignored
    };
    for (const Row& r : rows)
        EXPECT_EQ(fmt(r.t, r.flags, r.unit), r.text) << r.t << " flags " << r.flags << " unit " << r.unit;
}

TEST_F(TimeText, LongestTextsFitAndSmallBuffersAreNotOverrun)
{
    time_set_resolution(17, 0);
    // The minimum has 19 digits, and going from 100 sec to fs adds 17 zeros, 36 digits in all.
    // That is far beyond 64 bits, so the zeros have to be added to the text and not multiplied in.
    const std::string longest = "-922,337,203,685,477,580,800,000,000,000,000,000 fs";
    EXPECT_EQ(fmt(INT64_MIN, 0x22, 0), longest);
    // Strictly less, because the terminator needs a byte of the buffer too.
    EXPECT_LT(longest.size(), TIME_TEXT_SIZE);
    time_set_resolution(0, 0);
    // A negative period never reaches 1 Hz: six steps of 1000, then the last suffix.
    const std::string slow = fmt(-1, 0x10);
    // Just the first 16 digits are compared, since a double does not hold the later ones exactly.
    // The length adds up as follows: 1e15 Hz times 1000 six times is 1e33, so a sign, 34 digits,
    // .000 and a suffix of 14 make 53.
    EXPECT_EQ(slow.rfind("-1000000000000000", 0), 0u) << slow;
    EXPECT_EQ(slow.size(), 53u) << slow;
    EXPECT_EQ(slow.substr(slow.size() - 14), " freakin' slow");

    // The buffer has nine bytes but the calls are told of eight at most, so the last Z acts as a
    // guard. Seven characters and the terminator fit, which cuts 1,234,567 ns to 1,234,5.
    char small[9];
    std::memset(small, 'Z', sizeof small);
    time_set_resolution(6, 0);
    EXPECT_STREQ(time_format(1234567, 2, small, 8, 0), "1,234,5");
    EXPECT_EQ(small[8], 'Z');
    EXPECT_EQ(time_format(1, 0, small, 0, 0), small);  // no room: nothing written
    EXPECT_EQ(small[8], 'Z');
}

TEST_F(TimeText, DisplayFlagsApplyToEveryPrinter)
{
    time_set_display_flags(TIME_FLAG_COMMAS);
    // The call passes no flags itself, so the commas come from the global display flags.
    EXPECT_EQ(fmt(1234, 0), "1,234 ns");
    EXPECT_STREQ(time_format_units(1234, 0), "1,234 ns");
    time_set_display_flags(TIME_FLAG_BESTUNITS);
    EXPECT_EQ(fmt(2000, 0), "2 us");
}

// The count is in the default unit and is printed with the same flags as time_format. Flag 8 again
// wins over best units, and the minimum stays in ns because it does not divide evenly by 1000.
TEST_F(TimeText, FormatUnits)
{
    struct Row {
        int64_t count;
        int flags;
        const char* text;
    };
    const Row rows[] = {
        {5000000000000, 1, "5000 sec"},
        {1500, 0, "1500 ns"},
        {1000, 1, "1 us"},
        {1234, 2, "1,234 ns"},
        {7, 8, "7"},
        {1000, 9, "1000"},
        {-2000000, 1, "-2 ms"},
        {0, 1, "0 ns"},
        {1000000000, 3, "1 sec"},
        {INT64_MIN, 3, "-9,223,372,036,854,775,808 ns"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(time_format_units(r.count, r.flags), r.text) << r.count;
    // the resolution does not change counts of the default unit
    time_set_resolution(9, 0);
    EXPECT_STREQ(time_format_units(1500, 0), "1500 ns");
}

TEST(Int64Text, Texts)
{
    char buf[INT64_TEXT_SIZE];
    EXPECT_STREQ(int64_to_dec(INT64_MIN, buf, sizeof buf), "-9223372036854775808");
    EXPECT_STREQ(uint64_to_dec(UINT64_MAX, buf, sizeof buf), "18446744073709551615");
    // Hexadecimal shows the two's complement bits, so -1 fills all 16 digits and there is no minus
    // sign.
    EXPECT_STREQ(int64_to_hex(-1, buf, sizeof buf), "ffffffffffffffff");
    EXPECT_STREQ(int64_to_hex(255, buf, sizeof buf), "ff");
    // A size of 4 leaves room for three characters and the terminator; longer text is cut, not
    // refused.
    EXPECT_STREQ(int64_to_dec(-12345, buf, 4), "-12");
    dstr s;
    dstrInit(&s);
    EXPECT_STREQ(int64_to_dstr(-42, &s), "-42");
    // The same string is used again: the new text replaces -42 and is not appended to it.
    EXPECT_STREQ(uint64_to_dstr(UINT64_MAX, &s), "18446744073709551615");
    dstrFree(&s);
}

TEST(Int64Text, Arithmetic)
{
    EXPECT_EQ(int64_abs(-5), 5);
    // The minimum has no positive counterpart in 64 bits and comes back unchanged, so a caller
    // cannot assume that the result is at least 0.
    EXPECT_EQ(int64_abs(INT64_MIN), INT64_MIN);
    EXPECT_EQ(int64_identity(-9), -9);

    struct ModRow {
        int64_t a, b, r;
    };
    // The result takes the sign of the divisor, unlike the % operator: -7 % 3 is -1 in C++, and
    // adding 3 gives 2. Two rows need care of their own, since % is undefined for INT64_MIN with
    // -1 and for a divisor of 0, where the dividend comes back.
    const ModRow mods[] = {{7, 3, 1}, {-7, 3, 2},         {7, -3, -2}, {-7, -3, -1},
                           {6, 3, 0}, {INT64_MIN, -1, 0}, {5, 0, 5}};
    for (const ModRow& m : mods)
        EXPECT_EQ(int64_mod(m.a, m.b), m.r) << m.a << " % " << m.b;

    struct ScaleRow {
        int64_t t;
        double x;
        int64_t r;
    };
    // Fractions are cut toward zero: 3 * -0.5 is -1.5 and gives -1. The large rows would lose
    // their last bit if the integer were first turned into a double, which holds 53 bits exactly.
    const ScaleRow scales[] = {
        {1000, 1.5, 1500},
        {-1000, 1.5, -1500},
        {3, -0.5, -1},
        {9007199254740993, 3.0, 27021597764222979},  // beyond 2^53, exact
        {(int64_t{1} << 60) + 1, 0.5, int64_t{1} << 59},
        {(int64_t{1} << 40) + 3, 2.0, (int64_t{1} << 41) + 6},
        {1000000, 0.001, 1000},
        {0, 123.25, 0},
    };
    for (const ScaleRow& s : scales)
        EXPECT_EQ(int64_scale(s.t, s.x), s.r) << s.t << " * " << s.x;
}

}  // namespace

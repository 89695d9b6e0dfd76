// Message text formatting: header pieces, id tags, catalog conversions, protected mode,
// the errno tail, trimming, and the texts for the literal scanner and explanations.
#include "msg/msg_format.h"

#include <cerrno>
#include <string>

#include "base/nopool.h"
#include "msg/msg_options.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "msg_test_support.h"

using namespace msgtest;

namespace {

// The fixture's helpers let the tests check whole messages: addEntry plants a catalog entry from
// number, level, flags, group and text, and seen() holds the finished reports in order. The tests
// compare the complete text, so a change to header, tag or trimming shows up as a failed string
// comparison.
class FormatTest : public MsgTest {};

TEST_F(FormatTest, ReportOfUnlinkFailureUnderPellow)
{
    EXPECT_EQ(msgReport31(none(), 0, "x"), MSG_DISP_ERROR);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Error: (pellow-31) Unable to unlink file \"x\".\n");
}

// The header is built from separate pieces. Tool 11 gives "pembry", tool 0 leaves the bare number
// and tool 33 falls back to a placeholder. Group 11 puts "RNM" into the tag and group 8 puts in
// "PA". Group 12 prints the bare text, even with MSG_F_ERROR set.
TEST_F(FormatTest, HeaderPiecesByFlagsToolAndGroup)
{
    addEntry(12, 3, 0x10, 0, "Twelve %s\n");
    addEntry(10550, 3, 0, 11, "Ranged %d\n");
    addEntry(8944, 2, 0, 8, "Power %s\n");
    addEntry(777, 3, 0, 12, "Misc %s\n");
    struct Case {
        int tool;
        int number;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {11, 12, 0, "** Error (suppressible): (pembry-12) Twelve a\n"},
        {11, 12, MSG_F_NO_HEADER, "(pembry-12) Twelve a\n"},
        {11, 12, MSG_F_NO_TAG, "** Error: Twelve a\n"},
        {11, 12, MSG_F_NO_HEADER | MSG_F_NO_TAG, "Twelve a\n"},
        {0, 12, 0, "** Error (suppressible): (12) Twelve a\n"},
        {33, 12, 0, "** Error (suppressible): (<UNKNOWN tool>-12) Twelve a\n"},
        {11, 12, 0x800, "** UI-Msg (suppressible): (pembry-12) Twelve a\n"},
        {11, 12, MSG_F_FATAL, "** Fatal: (pembry-12) Twelve a\n"},
        {11, 10550, 0, "** Error: (pembry-RNM-10550) Ranged 7\n"},
        {16, 8944, 0, "** Warning: (ostrel-PA-8944) Power a\n"},
        {11, 777, 0, "Misc a\n"},
        {11, 777, MSG_F_ERROR, "Misc a\n"},
    };
    for (const Case& c : cases) {
        seen().clear();
        msgSetToolType(c.tool);
        // The arguments are variadic, so their type has to match the catalog text: entry 10550 has
        // %d and needs an int, while the others take a string.
        if (c.number == 10550)
            msgReport(none(), c.number, c.flags, 7);
        else
            msgReport(none(), c.number, c.flags, "a");
        ASSERT_EQ(seen().size(), 1u) << c.expected;
        EXPECT_EQ(seen()[0].text, c.expected);
    }
}

// The mark after the level word depends on the entry's flags and on its change of level. 31 lacks
// flag 0x10 and gets no mark. 12 carries 0x10, so lowering it from 3 to 2 is accepted and
// "(downgraded)" takes the place of "(suppressible)".
TEST_F(FormatTest, DowngradedAndNonSuppressibleErrors)
{
    addEntry(12, 3, 0x10, 0, "Twelve\n");
    msgReport31(none(), 0, "f");  // shipped Error, no flag: no mark
    EXPECT_EQ(msgSetLevel(2, 12, 0), 0);
    msgReport(none(), 12, 0);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].text, "** Error: (pellow-31) Unable to unlink file \"f\".\n");
    EXPECT_EQ(seen()[1].text, "** Warning (downgraded): (pellow-12) Twelve\n");
}

TEST_F(FormatTest, ErrnoTailAndErrnoKept)
{
    errno = ENOENT;
    // The flag word combines a Warning override with the request for the errno line, which is why
    // the shipped Error prints as a Warning here.
    msgReport31(none(), 0x20002, "x");
    // Formatting must leave the caller's errno as it was, because the caller may still test it
    // after reporting.
    EXPECT_EQ(errno, ENOENT);
    // With errno at 0 the tail is dropped although MSG_F_ERRNO asks for it.
    errno = 0;
    msgReport31(none(), MSG_F_ERRNO, "y");
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].text,
              "** Warning: (pellow-31) Unable to unlink file \"x\".\n"
              "No such file or directory. (errno = ENOENT)\n");
    EXPECT_EQ(seen()[1].text, "** Error: (pellow-31) Unable to unlink file \"y\".\n");
}

TEST_F(FormatTest, ErrnoNamesByConstant)
{
    // The last three rows have no symbolic name and come back as decimal digits. The values 15 and
    // 26 are the Linux numbers, so those rows depend on the platform.
    struct Case {
        int error;
        const char* name;
    } cases[] = {{EPERM, "EPERM"},
                 {ENOENT, "ENOENT"},
                 {EACCES, "EACCES"},
                 {ENOTTY, "ENOTTY"},
                 {EFBIG, "EFBIG"},
                 {ERANGE, "ERANGE"},
                 {EDEADLK, "EDEADLK"},
                 {ENAMETOOLONG, "ENAMETOOLONG"},
                 {ENOTBLK, "15"},
                 {ETXTBSY, "26"},
                 {0, "0"}};
    for (const Case& c : cases)
        EXPECT_STREQ(msgErrnoName(c.error), c.name) << c.error;
}

TEST_F(FormatTest, CatalogConversionsAnd64BitCounts)
{
    addEntry(900, 1, 0, 0, "Count %I64d of %I in %F:%L %I64u\n");
    // The LL and ULL suffixes make the arguments 64 bits wide, as the format expects.
    // 1234567890123 does not fit in 32 bits, so a narrowed value would show in the text.
    msgReport(none(), 900, 0, 1234567890123LL, "id", "f.v", 12, 5ULL);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "** Note: (pellow-900) Count 1234567890123 of id in f.v:12 5\n");
    EXPECT_STREQ(msgCatalogGet(900)->src, "Count %I64d of %s in %s:%d %I64u\n");
}

TEST_F(FormatTest, ProtectFormatReplacesWholeConversions)
{
    // Flags, width, precision and length go away together with their conversion, and %% counts as
    // a conversion too, so "%d%%x" yields two marks. In free text mode the replacement brings its
    // own newline, and with the newline of the format the result ends in two.
    struct Case {
        const char* format;
        int freeText;
        const char* expected;
    } cases[] = {
        {"a %-10s b", 0, "a <protected> b"},
        {"%d%%x", 0, "<protected><protected>x"},
        {"%s\n", 1, "in protected region\n\n"},
        {"%ld and %5.2f", 0, "<protected> and <protected>"},
        {"plain", 0, "plain"},
    };
    for (const Case& c : cases) {
        char* out = msgProtectFormat(c.format, c.freeText);
        EXPECT_STREQ(out, c.expected) << c.format;
        // The returned string belongs to the caller and goes back through nopool_free.
        nopool_free(out);
    }
}

// Protection replaces arguments unless MSG_F_NO_PROTECT is also set, which wins. Message 190 at
// its shipped level is discarded under protection, but raised to a Warning it is shown with the
// free text replacement. The discarded report still leaves a record, hence four entries.
TEST_F(FormatTest, ProtectedReportsHideArgumentsAndDiscardNotes)
{
    EXPECT_EQ(msgReport31(none(), MSG_F_PROTECT, "secret"), MSG_DISP_ERROR);
    EXPECT_EQ(msgReport31(none(), MSG_F_PROTECT | MSG_F_NO_PROTECT, "open"), MSG_DISP_ERROR);
    EXPECT_EQ(msgReport190(none(), MSG_F_PROTECT, "secret"), MSG_DISP_DISCARDED);
    EXPECT_EQ(msgReport190(none(), MSG_F_PROTECT | MSG_F_WARNING, "secret"), MSG_DISP_SHOWN);
    ASSERT_EQ(seen().size(), 4u);
    EXPECT_EQ(seen()[0].text, "** Error: (pellow-31) Unable to unlink file \"<protected>\".\n");
    EXPECT_EQ(seen()[1].text, "** Error: (pellow-31) Unable to unlink file \"open\".\n");
    EXPECT_EQ(seen()[2].text, "");
    EXPECT_EQ(seen()[3].text, "** Warning: (pellow-190) in protected region\n\n");
}

TEST_F(FormatTest, TrimAndStripNewline)
{
    // The text ends in a space and two newlines so that the flags can be told apart: MSG_F_TRIM
    // removes all three characters, MSG_F_STRIP_NEWLINE just the last newline, and both together
    // give the trimmed form.
    addEntry(901, 1, 0, 0, "Two %s \n\n");
    msgReport(none(), 901, MSG_F_NO_HEADER | MSG_F_NO_TAG | MSG_F_TRIM, "a");
    msgReport(none(), 901, MSG_F_NO_HEADER | MSG_F_NO_TAG | MSG_F_STRIP_NEWLINE, "b");
    msgReport(none(), 901, MSG_F_NO_HEADER | MSG_F_NO_TAG | MSG_F_STRIP_NEWLINE | MSG_F_TRIM, "c");
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].text, "Two a");
    EXPECT_EQ(seen()[1].text, "Two b \n");
    EXPECT_EQ(seen()[2].text, "Two c");
}

TEST_F(FormatTest, UnknownNumberIsDroppedUncounted)
{
    EXPECT_EQ(msgReport(none(), 18888, 0), MSG_DISP_UNKNOWN);
    EXPECT_TRUE(seen().empty());
    // Starting from -1 shows that the call really stored the zeros. Counts that are not wanted may
    // be passed as null.
    int errors = -1, warnings = -1;
    msgGetCounts(&errors, &warnings, nullptr, nullptr);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(warnings, 0);
    EXPECT_STREQ(msgIdTagOf(18888), "(Message index 18888) ");
    EXPECT_STREQ(msgIdTagOf(31), "(pellow-31) ");
}

TEST(FormatUninitialised, RecordSaysNotInitialised)
{
    // Tests share one process, so the reset makes sure that no earlier test has left the message
    // system initialised.
    msgSystemReset();
    MsgRecord record;
    // msgFormatRecord takes a va_list, so this variadic lambda exists to build one from an
    // ordinary call.
    auto format = [&](int n, ...) {
        va_list args;
        va_start(args, n);
        msgFormatRecord(&record, n, 0, -1, args);
        va_end(args);
    };
    format(31);
    EXPECT_EQ(record.disposition, MSG_DISP_UNKNOWN);
    EXPECT_STREQ(dstrValue(&record.text),
                 "Cannot get message for index 31. (Message system not initialized.)\n");
    msgRecordFree(&record);
    dstr raw;
    dstrInit(&raw);
    EXPECT_EQ(msgGetRawText(31, 0, &raw), 1);
    dstrFree(&raw);
    EXPECT_STREQ(msgIdTagOf(31), "(Message index 31) ");
    msgSystemReset();
}

// The flags 0x30 drop the header and the final newline but keep the id tag. The result is null for
// a suppressed message and for an unknown number, so a caller has to test it before printing.
TEST_F(FormatTest, FormatTextForPrintersCountsQuietly)
{
    const char* text = msgFormatText(31, 0x30, "q");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "(pellow-31) Unable to unlink file \"q\".");
    int errors = -1;
    msgGetCounts(&errors, nullptr, nullptr, nullptr);
    EXPECT_EQ(errors, 0);  // quiet: formatted for a printer, counted by whoever prints it
    EXPECT_EQ(msgSuppress(150, 0), 0);
    EXPECT_EQ(msgFormatText(150, 0, "s"), nullptr);
    EXPECT_EQ(msgFormatText(18888, 0), nullptr);
    EXPECT_TRUE(seen().empty());
}

TEST_F(FormatTest, FormatTextOfSuppressedErrorCountsSuppressed)
{
    msgApplyOption(7, "31", 1);  // make 31 suppressible
    EXPECT_EQ(msgSuppress(31, 0), 0);
    EXPECT_EQ(msgFormatText(31, 0, "s"), nullptr);
    int suppressed = -1;
    msgGetCounts(nullptr, nullptr, &suppressed, nullptr);
    // Unlike a shown text, a suppressed one is counted at once, since the caller gets null and has
    // nothing to print or count.
    EXPECT_EQ(suppressed, 1);
}

// A raw text has its header and tag built but its conversions left unfilled. Each successful call
// replaces what the string held before, so one dstr serves them all. A result of 1 means the
// number has no entry.
TEST_F(FormatTest, RawAndLevelTexts)
{
    dstr out;
    dstrInit(&out);
    EXPECT_EQ(msgGetRawText(31, 0, &out), 0);
    EXPECT_STREQ(dstrValue(&out), "** Error: (pellow-31) Unable to unlink file \"%s\".\n");
    EXPECT_EQ(msgGetRawText(31, MSG_F_NOTE | MSG_F_NO_TAG | MSG_F_TRIM, &out), 0);
    EXPECT_STREQ(dstrValue(&out), "** Note: Unable to unlink file \"%s\".");
    EXPECT_EQ(msgGetRawText(19001, 0, &out), 1);
    EXPECT_EQ(msgGetLevelText(31, 0, &out), 0);
    EXPECT_STREQ(dstrValue(&out), "Error");
    EXPECT_EQ(msgGetLevelText(31, MSG_F_WARNING, &out), 0);
    EXPECT_STREQ(dstrValue(&out), "Warning");
    EXPECT_EQ(msgGetLevelText(31, MSG_F_NO_HEADER, &out), 0);
    EXPECT_STREQ(dstrValue(&out), "");
    EXPECT_EQ(msgGetLevelText(18888, 0, &out), 1);
    dstrFree(&out);
    EXPECT_STREQ(msgLevelName(0), "<UNKNOWN level>");
    EXPECT_STREQ(msgLevelName(4), "Fatal");
}

}  // namespace

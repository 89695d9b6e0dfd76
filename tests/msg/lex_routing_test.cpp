// The literal scanner's messages through the message system: catalog texts, levels
// changed by the user, and the design optimiser's silence on errors.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base/lex_scan.h"
#include "base/msg_counters.h"
#include "base/report.h"
#include "msg/msg_severity.h"
#include "msg_test_support.h"

namespace {

// The list lives as long as the process, so lines from one test would still be there in the next;
// SetUp clears it after the printers are installed.
std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

void plainError(const char* format, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    printed().push_back(std::string("E:") + buf);
}

// Puts the kind number into the recorded line, so a test checks kind and text in one comparison:
// kind 16 gives a line that starts with "W16:".
int warning(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    printed().push_back("W" + std::to_string(kind) + ":" + buf);
    return 0;
}

class LexRoutingTest : public msgtest::MsgTest {
protected:
    void SetUp() override
    {
        msgtest::MsgTest::SetUp();
        lex_reset();
        msgInstallSeams();
        report_set_message_printers(plainError, warning, nullptr);
        printed().clear();
    }
    void TearDown() override
    {
        lex_reset();
        msgtest::MsgTest::TearDown();
    }

    // Hands the scanner the text without its terminating zero. The result starts at 0, so 0 comes
    // back when the scanner stores no integer; the real value is dropped.
    int scanInt(const char* text, int* ok)
    {
        int count = static_cast<int>(std::strlen(text));
        const char* cursor = text;
        double d = 0;
        int i = 0;
        lex_scan_abstract_literal(&d, &i, &count, &cursor, ok, 0, 0);
        return i;
    }
};

TEST_F(LexRoutingTest, CatalogTextsReachThePrinters)
{
    int ok = 1;
    // Digit 9 does not exist in base 8, so ok drops from 1 to 0, yet the value 9 is still
    // delivered. Callers must look at ok and not at the value.
    EXPECT_EQ(scanInt("8#9#", &ok), 9);
    EXPECT_EQ(ok, 0);
    // Eight F digits set all 32 bits, which reads as -1 in an int. This is only a warning, so ok
    // goes back from 0 to 1.
    EXPECT_EQ(scanInt("16#FFFFFFFF#", &ok), -1);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(printed().size(), 2u);
    EXPECT_EQ(printed()[0], "E:(pellow-116) Digit '9' is too large for base 8.");
    EXPECT_EQ(printed()[1], "W16:(pellow-135) Based literal has negative value.");
}

TEST_F(LexRoutingTest, NoteLevelCollectsInTheNoteSlot)
{
    // By default this message reaches the warning printer, as the test above shows. After the
    // change it bypasses both printers and waits in the note slot until it is gathered.
    ASSERT_EQ(msgSetLevel(1, 135, 0), 0);
    int ok = 0;
    EXPECT_EQ(scanInt("16#FFFFFFFF#", &ok), -1);
    EXPECT_TRUE(printed().empty());
    ASSERT_NE(lex_note_text(), nullptr);
    EXPECT_STREQ(lex_note_text(), "(pellow-135) Based literal has negative value.");
    dstr out;
    dstrInit(&out);
    EXPECT_EQ(lex_gather_messages(&out), 0);
    EXPECT_STREQ(dstrValue(&out), "(pellow-135) Based literal has negative value.");
    dstrFree(&out);
}

TEST_F(LexRoutingTest, DesignOptimiserPrintsNoErrors)
{
    msgSetToolType(15);
    int ok = 1;
    // Only the printing is suppressed: the scan still clears ok, so the failure stays visible to
    // the caller.
    scanInt("8#9#", &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(printed().empty());
}

}  // namespace

// Report path: first-use set-up, the handler stack, default and stream output,
// accounting with the error stop, free text, and the seams of the base services.
#include "msg/msg_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/install_root.h"
#include "base/rbtree.h"
#include "base/strformat.h"
#include "msg/msg_options.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "msg_test_support.h"

using namespace msgtest;

namespace {

// The transcript goes to a temporary file; the recording handler is popped so that the
// default and stream handlers are on top.
class DispatchTest : public MsgTest {
protected:
    void SetUp() override
    {
        MsgTest::SetUp();
        msgPopHandler();
        transcript = std::tmpfile();
        ASSERT_NE(transcript, nullptr);
        msgSetTranscriptStream(transcript);
    }
    void TearDown() override
    {
        // The message system is taken down while its transcript is still open; closing the file
        // first would leave it holding a dead stream.
        MsgTest::TearDown();
        std::fclose(transcript);
    }
    // Reads back the whole transcript since the test began, so a later check in the same test also
    // sees the earlier lines.
    std::string written() { return readAll(transcript); }
    FILE* transcript = nullptr;
};

int g_exitStatus = -1;
// Takes the place of ending the process, so a test can go on after an error stop and look at the
// status. The value -1 means that no stop happened.
void recordExit(int status) { g_exitStatus = status; }

TEST_F(DispatchTest, FirstReportLoadsCatalogAndShowsCallersErrno)
{
    msgSystemReset();
    // The reset returned the system to its state before first use, so the stream given in SetUp
    // has to be set again.
    msgSetTranscriptStream(transcript);
    msgSetToolType(14);
    EXPECT_EQ(msgIsInitialized(), 0);
    // Set directly before the report. Loading the catalog may change errno on the way, so the
    // report has to take the value first, print it and put it back.
    errno = EACCES;
    // With these flags message 31 comes out as a Warning with an errno line and returns
    // MSG_DISP_SHOWN; with flags 0, as in the next test, it is an Error without that line.
    EXPECT_EQ(msgReport31(none(), 0x20002, "f"), MSG_DISP_SHOWN);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(msgIsInitialized(), 1);
    EXPECT_EQ(msgHandlerDepth(), 1);
    EXPECT_EQ(written(),
              "** Warning: (pellow-31) Unable to unlink file \"f\".\n"
              "Permission denied. (errno = EACCES)\n");
}

TEST_F(DispatchTest, StreamOriginWritesOnlyToItsStream)
{
    FILE* stream = std::tmpfile();
    MsgOrigin origin;
    msgOriginInitStream(&origin, stream);
    testing::internal::CaptureStdout();
    EXPECT_EQ(msgReport31(origin, 0, "s"), MSG_DISP_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readAll(stream), "** Error: (pellow-31) Unable to unlink file \"s\".\n");
    EXPECT_EQ(written(), "");
    std::fclose(stream);
    // A stream origin without stream is handled like no origin.
    msgOriginInitStream(&origin, nullptr);
    msgReport31(origin, 0, "t");
    EXPECT_EQ(written(), "** Error: (pellow-31) Unable to unlink file \"t\".\n");
}

TEST_F(DispatchTest, StdoutFlags)
{
    testing::internal::CaptureStdout();
    msgReport31(none(), MSG_F_ALSO_STDOUT, "a");
    msgReport31(none(), MSG_F_STDOUT_ONLY, "b");
    msgReport31(none(), MSG_F_SILENT, "c");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "** Error: (pellow-31) Unable to unlink file \"a\".\n"
              "** Error: (pellow-31) Unable to unlink file \"b\".\n");
    EXPECT_EQ(written(), "** Error: (pellow-31) Unable to unlink file \"a\".\n");
    int errors = 0;
    msgGetCounts(&errors, nullptr, nullptr, nullptr);
    EXPECT_EQ(errors, 3);  // a silent report is still counted
    // The plain tally leaves out the silent report: a and b make 2, while the counter above has 3.
    EXPECT_EQ(msgPlainErrorCount, 2);
}

TEST_F(DispatchTest, FatalReturnsAndCounts)
{
    // A Fatal does not end the process here: the call returns to its caller, and the report goes
    // into the error count.
    EXPECT_EQ(msgReport4(none(), 0, 64ul), MSG_DISP_FATAL);
    int errors = 0;
    msgGetCounts(&errors, nullptr, nullptr, nullptr);
    EXPECT_EQ(errors, 1);
    EXPECT_NE(written().find("** Fatal: (pellow-4) ****** Memory allocation failure."), std::string::npos);
}

TEST_F(DispatchTest, ErrorStopAfterLimitCount)
{
    report_set_process_end(recordExit);
    g_exitStatus = -1;
    // Two Fatals bring the error count to 2, and the Error that follows makes it 3 and sets off
    // the stop with status 2.
    msgSetLimitCount(3);
    EXPECT_EQ(msgApplyOption(6, "error", 0), 0);
    EXPECT_EQ(msgGetLimitMode(), MSG_LIMIT_ERRORS);
    // The error stop works on the total count, so choosing it adds no single message to the limit
    // tree.
    EXPECT_EQ(RBcount(msgLimitTree()), 0);
    msgReport4(none(), 0, 1ul);  // Fatal: counted, never the trigger
    msgReport4(none(), 0, 2ul);
    EXPECT_EQ(g_exitStatus, -1);
    msgReport31(none(), 0, "third");
    EXPECT_EQ(g_exitStatus, 2);
    std::string out = written();
    EXPECT_NE(out.find("Unable to unlink file \"third\".\n"
                       "** Note: (pellow-13301) Maximum number of error reached : '3'.\n"),
              std::string::npos)
        << out;
    g_exitStatus = -1;
    msgReport31(none(), 0, "fourth");  // past the count: no second stop
    EXPECT_EQ(g_exitStatus, -1);
}

TEST_F(DispatchTest, WarningStop)
{
    report_set_process_end(recordExit);
    g_exitStatus = -1;
    msgSetLimitCount(2);
    msgApplyOption(6, "warning", 0);
    msgReport6(none(), 0, "a", "b");
    EXPECT_EQ(g_exitStatus, -1);
    // The first warning leaves the count at 1; this one reaches the limit of 2 and ends with the
    // same status as the error stop.
    msgReport6(none(), 0, "a", "b");
    EXPECT_EQ(g_exitStatus, 2);
    EXPECT_NE(written().find("Maximum number of warning reached : '2'."), std::string::npos);
}

TEST_F(DispatchTest, FreeTextPrints)
{
    EXPECT_EQ(msgPrintf(0, "plain %d\n", 1), MSG_DISP_SHOWN);
    // Free text gets no line end added, so the next output continues on the same line, as the
    // expected transcript shows.
    EXPECT_EQ(msgPrintf(0, "no newline"), MSG_DISP_SHOWN);
    int warnings = 0, errors = 0;
    msgGetCounts(&errors, &warnings, nullptr, nullptr);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(msgPrintf(MSG_F_WARNING, "careful\n"), MSG_DISP_SHOWN);
    // The wording of the text does not matter for the counts: it looks like an error, but the
    // error count stays 0.
    EXPECT_EQ(msgPrintf(MSG_F_NO_HEADER, "** Error looks like one\n"), MSG_DISP_SHOWN);
    msgGetCounts(&errors, &warnings, nullptr, nullptr);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(written(), "plain 1\nno newline** Warning: careful\n** Error looks like one\n");
}

TEST_F(DispatchTest, FreeTextWithoutCountingWhileMaskedWarnings)
{
    int previous = 0;
    // With mask 0 even the Warning header is left off, unlike in the test above. The mask is
    // shared state, so the previous value has to be restored.
    msgSetCounterMask(0, &previous);
    msgPrintf(MSG_F_WARNING, "quiet\n");
    msgRestoreCounterMask(previous);
    EXPECT_EQ(written(), "quiet\n");
}

TEST_F(DispatchTest, InternalErrorAndPrintfAt)
{
    // The text is wrapped in a fixed sentence and no line end follows. The result is Fatal, but
    // the call returns.
    EXPECT_EQ(msgPrintf(MSG_F_INTERNAL, "boom"), MSG_DISP_FATAL);
    EXPECT_EQ(written(),
              "Internal Error - boom. Please contact customer support for further "
              "assistance.");
    EXPECT_EQ(msgPlainErrorCount, 1);  // tallied once, before dispatch
    FILE* stream = std::tmpfile();
    MsgOrigin origin;
    msgOriginInitStream(&origin, stream);
    // msgVPrintfAt takes a va_list, which only a variadic function can make, so the lambda serves
    // as a small wrapper.
    auto at = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        int r = msgVPrintfAt(origin, 0, format, args);
        va_end(args);
        return r;
    };
    EXPECT_EQ(at("line %d", 2), MSG_DISP_SHOWN);
    // The line end was not in the format: output to a stream origin gets one added, while
    // msgPrintf above leaves the text as it is.
    EXPECT_EQ(readAll(stream), "line 2\n");
    std::fclose(stream);
}

// Returns without calling the next handler, so the report ends here and nothing reaches the
// transcript.
int consumeAll(MsgRecord*) { return 0; }
int g_pushed = 0;
int g_popped = 0;
void onPush(msg_handler_fn, void*, msg_on_pop_fn) { ++g_pushed; }
void onPop() { ++g_popped; }

TEST_F(DispatchTest, HandlerStack)
{
    g_pushed = g_popped = 0;
    msgPushHandler(consumeAll, onPush, onPop);
    EXPECT_EQ(g_pushed, 1);
    msgReport31(none(), 0, "hidden");
    EXPECT_EQ(written(), "");
    msgPopHandler();
    EXPECT_EQ(g_popped, 1);
    msgReport31(none(), 0, "seen");
    EXPECT_EQ(written(), "** Error: (pellow-31) Unable to unlink file \"seen\".\n");

    // The stack holds 32 frames and the bottom one is taken, so 31 pushes fit. The other 9 are
    // dropped without a call of onPush, which is how a caller can tell.
    for (int i = 0; i < 40; ++i)
        msgPushHandler(consumeAll, onPush, nullptr);
    EXPECT_EQ(msgHandlerDepth(), 32);
    EXPECT_EQ(g_pushed, 32);  // 1 before, 31 accepted now
    // The first 32 pops bring the depth to 0 and the remaining 8 change nothing, so extra pops are
    // harmless.
    for (int i = 0; i < 40; ++i)
        msgPopHandler();
    EXPECT_EQ(msgHandlerDepth(), 0);
    msgReport31(none(), 0, "base");  // frame 0 is never popped
    EXPECT_NE(written().find("\"base\""), std::string::npos);
}

int g_passed = 0;
int passOn(MsgRecord* record)
{
    ++g_passed;
    // Handing the report on is the handler's own decision, and the result of the handlers below
    // becomes its own result.
    return msgCallNextHandler(record);
}

TEST_F(DispatchTest, HandlersPassReportsDown)
{
    g_passed = 0;
    msgPushHandler(passOn, nullptr, nullptr);
    msgPushHandler(passOn, nullptr, nullptr);
    msgReport31(none(), 0, "down");
    EXPECT_EQ(g_passed, 2);
    EXPECT_EQ(written(), "** Error: (pellow-31) Unable to unlink file \"down\".\n");
}

TEST_F(DispatchTest, ReportRuleSeamInModesZeroAndTwo)
{
    // In mode 0 the report goes through the message system and appears in catalog form in the
    // transcript. In mode 2 it goes to standard error in a form of its own, and the same flags no
    // longer make it a Warning.
    report_set_printers(0, nullptr, nullptr, nullptr, nullptr);
    errno = ENOENT;
    report_failure(31, 0x20002, -1, "Unable to unlink file \"%s\".\n", "x");
    EXPECT_EQ(written(),
              "** Warning: (pellow-31) Unable to unlink file \"x\".\n"
              "No such file or directory. (errno = ENOENT)\n");
    report_set_printers(2, nullptr, nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    report_failure(31, 0x20002, -1, "Unable to unlink file \"%s\".\n", "y");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error 31: Unable to unlink file \"y\".", 0), 0u) << err;
    // The same transcript text as before the switch, so the second report did not reach it.
    EXPECT_EQ(written(),
              "** Warning: (pellow-31) Unable to unlink file \"x\".\n"
              "No such file or directory. (errno = ENOENT)\n");
}

TEST_F(DispatchTest, FreeTextOfStreamPrintGoesThroughMessage190)
{
    FILE* stream = std::tmpfile();
    // Number 0 means free text, which is sent as message 190 and so obeys that message's settings.
    EXPECT_EQ(msg_fprintf(0, stream, "free %d\n", 5), MSG_DISP_SHOWN);
    EXPECT_EQ(readAll(stream), "free 5\n");
    std::fclose(stream);
    // Suppressing 190 is refused (never-suppress), hiding it silences free text.
    msgSuppress(190, 2);
    stream = std::tmpfile();
    // The caller learns of the loss only from the result; the stream stays empty.
    EXPECT_EQ(msg_fprintf(0, stream, "gone\n"), MSG_DISP_DISCARDED);
    EXPECT_EQ(readAll(stream), "");
    std::fclose(stream);
}

TEST_F(DispatchTest, LibraryPathMessagesUseTheCatalog)
{
    // The directory does not exist, so the change to it fails, message 23 is reported with the
    // errno line, and the result is null.
    char* path = library_full_path("/nonexistent-msgsys-dir/lib", 0);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(written(),
              "** Error: (pellow-23) Unable to change to directory path "
              "\"/nonexistent-msgsys-dir/lib\".\n"
              "No such file or directory. (errno = ENOENT)\n");
}

TEST_F(DispatchTest, CatalogReporterReachesTheDispatcher)
{
    // Takes only number, flags and arguments; the format text comes from the catalog entry for 31.
    EXPECT_EQ(msgReport(none(), 31, 0, "r"), MSG_DISP_ERROR);
    EXPECT_EQ(msgReportNoOrigin(31, 0, "n"), MSG_DISP_ERROR);
    EXPECT_EQ(msgPlainErrorCount, 2);  // the no-origin report is tallied once
    int errors = 0;
    msgSysGetCounts(&errors, nullptr, nullptr, nullptr);
    EXPECT_EQ(errors, 2);
}

}  // namespace

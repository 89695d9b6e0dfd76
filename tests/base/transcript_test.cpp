// The transcript writer, also while output is deferred.
#include "base/report.h"
#include "base/msg_counters.h"
#include "base/transcript.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

// Checks where transcript text ends up: in a stream, in a callback, on standard output, or held
// back and written later. The fixture resets the writer before and after each test, since its
// settings and counters outlive a single test, and lends a temporary file as the stream. Callbacks
// append to the vector below, so a test can compare what they received with what the file holds.
// Output to the standard streams is captured, and a capture must start before the call it watches.
std::vector<std::string> g_seen;  // texts received by the callbacks and output functions

void collect(const char* text) { g_seen.emplace_back(text); }

// A callback that reports errors while deferred text is written.
void tally_and_collect(const char* text)
{
    msgTallyError();
    msgTallyWarning();
    g_seen.emplace_back(text);
}

class Transcript : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // The writer is reset while the file is still open; closing first would leave it holding a
        // dead stream.
        reset();
        if (file_)
            fclose(file_);
    }
    static void reset()
    {
        deferred_text_close();
        msgTranscriptReset();
        msgCountersReset();
        // Cleared last, so that text delivered by one of the calls above would be dropped too.
        g_seen.clear();
    }
    // A file to serve as the transcript stream; text() reads back what it holds.
    FILE* file()
    {
        // Created on first use, and later calls return the same stream; a test that never asks
        // leaves file_ null, which TearDown checks.
        if (!file_)
            file_ = tmpfile();
        return file_;
    }
    std::string text()
    {
        // Switching one stream from writing to reading needs a flush or a reposition. Reading to
        // the end leaves the position there, so later writes append and a test can call text()
        // more than once.
        fflush(file_);
        rewind(file_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
            out.append(buf, n);
        return out;
    }
    // The function under test takes a va_list, so this variadic wrapper builds one.
    static int ends_line(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        int r = msgTranscriptVPrintfEndsLine(format, args);
        va_end(args);
        return r;
    }
    FILE* file_ = nullptr;
};

TEST_F(Transcript, FirstWriteChoosesStandardOutput)
{
    EXPECT_EQ(msgGetTranscriptChosen(), 0);
    testing::internal::CaptureStdout();
    // The return value counts characters written: "hello 42\n" is 5 + 1 + 2 + 1 = 9.
    EXPECT_EQ(msgTranscriptPrintf("hello %d\n", 42), 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello 42\n");
    EXPECT_EQ(msgGetTranscriptStream(), stdout);
    EXPECT_EQ(msgGetTranscriptChosen(), 1);

    testing::internal::CaptureStderr();
    // Setting NULL is a choice too, so the next write does not fall back to standard output as the
    // first one did.
    msgSetTranscriptStream(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "All vhdl_printf() messages have been suppressed\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(msgTranscriptPrintf("dropped\n"), 0) << "a chosen NULL stream takes nothing";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Transcript, SilencingWarnings)
{
    struct Case {
        bool stream;
        bool callback;
        bool warned;
    };
    for (const Case& c :
         std::vector<Case>{{false, false, true}, {false, true, false}, {true, false, false}}) {
        reset();
        // The callback must be in place before the stream is set, because the warning is decided
        // in that call.
        if (c.callback)
            msgSetTranscriptCallback(collect);
        testing::internal::CaptureStderr();
        msgSetTranscriptStream(c.stream ? file() : nullptr);
        EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.warned);
    }
    reset();
    testing::internal::CaptureStderr();
    msgSetTranscriptCallback(nullptr);  // no stream, no callback
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "All vhdl_printf() messages have been suppressed\n");
    testing::internal::CaptureStderr();
    // This variant neither warns nor counts as choosing a stream.
    msgSetTranscriptStreamOnly(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(msgGetTranscriptChosen(), 0);
}

TEST_F(Transcript, ProductNameSubstitute)
{
    msgSetTranscriptStream(file());
    msgSetTranscriptCallback(collect);
    msgSetProductNameSubstitute("Orvan");
    const char* in = "Tessarin says: TessarinTessarin, not tessarin.\n";
    int n = msgTranscriptPrintf("%s", in);
    const std::string want = "Orvan says: OrvanOrvan, not tessarin.\n";
    EXPECT_EQ(text(), want);
    // Three replacements each turn eight letters into five, so the count is 9 lower than the input
    // length. The match is case-sensitive: the lower-case word stays.
    EXPECT_EQ(n, static_cast<int>(strlen(in)) - 9);
    EXPECT_EQ(g_seen, std::vector<std::string>{want}) << "the callback gets the text as written";
    msgSetProductNameSubstitute(nullptr);
    msgTranscriptPrintf("Tessarin\n");
    EXPECT_EQ(g_seen.back(), "Tessarin\n");
}

TEST_F(Transcript, LineEndTracking)
{
    msgSetTranscriptStream(file());
    struct Case {
        const char* text;
        int ends;
    };
    // An empty text does not end a line.
    for (const Case& c : std::vector<Case>{{"line\n", 1}, {"partial", 0}, {"", 0}, {"\n", 1}}) {
        EXPECT_EQ(ends_line("%s", c.text), c.ends) << '"' << c.text << '"';
        EXPECT_EQ(msgGetLineEndTracking(), 0);
    }
    EXPECT_EQ(text(), "line\npartial\n");
}

TEST_F(Transcript, StdoutEchoOnlyBindsTheFullPath)
{
    msgSetTranscriptStream(stdout);
    msgDisableStdoutEcho();
    testing::internal::CaptureStdout();
    msgTranscriptPrintf("direct\n");  // direct path: echo not consulted
    // Registering a callback is what moves the next write to the full path, where the disabled
    // echo takes effect.
    msgSetTranscriptCallback(collect);
    msgTranscriptPrintf("full\n");  // full path: not written to stdout
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "direct\n");
    EXPECT_EQ(g_seen, std::vector<std::string>{"full\n"});
}

TEST_F(Transcript, PutsAlsoReachesStandardOutput)
{
    msgSetTranscriptStream(file());
    msgSetTranscriptCallback(collect);
    testing::internal::CaptureStdout();
    msgTranscriptPuts("finished\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "finished\n");
    EXPECT_EQ(text(), "finished\n");
    EXPECT_EQ(g_seen, std::vector<std::string>{"finished\n"});
}

TEST_F(Transcript, DeferredTextIsWrittenLaterWithoutCounting)
{
    msgSetTranscriptStream(file());
    msgSetTranscriptCallback(tally_and_collect);
    deferred_text_begin();
    // The length of "one 1\n" is returned at once, although nothing has been written yet.
    EXPECT_EQ(msgTranscriptPrintf("one %d\n", 1), 6);
    msgTranscriptPuts("two\n");
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(g_seen.empty());
    // Both pieces reach standard output when the deferral ends, even the one from
    // msgTranscriptPrintf, although the stream is a file.
    testing::internal::CaptureStdout();
    deferred_text_end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one 1\ntwo\n");
    EXPECT_EQ(text(), "one 1\ntwo\n");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"one 1\n", "two\n"}));
    int e = -1, w = -1;
    // The callback ran twice and tallied an error and a warning each time, yet both counts stay 0
    // because counting is masked during the delayed write.
    msgGetCounts(&e, &w, nullptr, nullptr);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(msgCounterMaskTest(~0), 15) << "the mask is put back";
}

TEST(ConvertBackslashes, InPlace)
{
    // A writable array is needed, since the text is changed in place; the slash already there
    // stays.
    char p[] = "C:\\a\\b/c";
    convertBackslashes(p);
    EXPECT_STREQ(p, "C:/a/b/c");
    convertBackslashes(nullptr);
}

}  // namespace

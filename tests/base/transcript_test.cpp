// The transcript writer and the deferred text queue.
#include "base/deferred_text.h"
#include "base/msg_counters.h"
#include "base/pstring.h"
#include "base/transcript.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;  // texts received by the callbacks and output functions

void collect(const char* text) { g_seen.emplace_back(text); }

// A callback that reports errors while deferred text is written.
void tally_and_collect(const char* text) {
  msgTallyError();
  msgTallyWarning();
  g_seen.emplace_back(text);
}

class Transcript : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    if (file_) fclose(file_);
  }
  static void reset() {
    deferred_text_close();
    msgTranscriptReset();
    msgCountersReset();
    g_seen.clear();
  }
  // A file to serve as the transcript stream; text() reads back what it holds.
  FILE* file() {
    if (!file_) file_ = tmpfile();
    return file_;
  }
  std::string text() {
    fflush(file_);
    rewind(file_);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }
  static int ends_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = msgTranscriptVPrintfEndsLine(format, args);
    va_end(args);
    return r;
  }
  FILE* file_ = nullptr;
};

TEST_F(Transcript, FirstWriteChoosesStandardOutput) {
  EXPECT_EQ(msgGetTranscriptChosen(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(msgTranscriptPrintf("hello %d\n", 42), 9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello 42\n");
  EXPECT_EQ(msgGetTranscriptStream(), stdout);
  EXPECT_EQ(msgGetTranscriptChosen(), 1);

  testing::internal::CaptureStderr();
  msgSetTranscriptStream(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "All vhdl_printf() messages have been suppressed\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(msgTranscriptPrintf("dropped\n"), 0) << "a chosen NULL stream takes nothing";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Transcript, SilencingWarnings) {
  struct Case { bool stream; bool callback; bool warned; };
  for (const Case& c : std::vector<Case>{{false, false, true}, {false, true, false}, {true, false, false}}) {
    reset();
    if (c.callback) msgSetTranscriptCallback(collect);
    testing::internal::CaptureStderr();
    msgSetTranscriptStream(c.stream ? file() : nullptr);
    EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.warned);
  }
  reset();
  testing::internal::CaptureStderr();
  msgSetTranscriptCallback(nullptr);  // no stream, no callback
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "All vhdl_printf() messages have been suppressed\n");
  testing::internal::CaptureStderr();
  msgSetTranscriptStreamOnly(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(msgGetTranscriptChosen(), 0);
}

TEST_F(Transcript, ProductNameSubstitute) {
  msgSetTranscriptStream(file());
  msgSetTranscriptCallback(collect);
  msgSetProductNameSubstitute("Orvan");
  const char* in = "Tessarin says: TessarinTessarin, not tessarin.\n";
  int n = msgTranscriptPrintf("%s", in);
  const std::string want = "Orvan says: OrvanOrvan, not tessarin.\n";
  EXPECT_EQ(text(), want);
  EXPECT_EQ(n, static_cast<int>(strlen(in)) - 9);
  EXPECT_EQ(g_seen, std::vector<std::string>{want}) << "the callback gets the text as written";
  msgSetProductNameSubstitute(nullptr);
  msgTranscriptPrintf("Tessarin\n");
  EXPECT_EQ(g_seen.back(), "Tessarin\n");
}

TEST_F(Transcript, LineEndTracking) {
  msgSetTranscriptStream(file());
  struct Case { const char* text; int ends; };
  for (const Case& c : std::vector<Case>{{"line\n", 1}, {"partial", 0}, {"", 0}, {"\n", 1}}) {
    EXPECT_EQ(ends_line("%s", c.text), c.ends) << '"' << c.text << '"';
    EXPECT_EQ(msgGetLineEndTracking(), 0);
  }
  EXPECT_EQ(text(), "line\npartial\n");
}

TEST_F(Transcript, StdoutEchoOnlyBindsTheFullPath) {
  msgSetTranscriptStream(stdout);
  msgDisableStdoutEcho();
  testing::internal::CaptureStdout();
  msgTranscriptPrintf("direct\n");  // direct path: echo not consulted
  msgSetTranscriptCallback(collect);
  msgTranscriptPrintf("full\n");  // full path: not written to stdout
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "direct\n");
  EXPECT_EQ(g_seen, std::vector<std::string>{"full\n"});
}

TEST_F(Transcript, PutsAlsoReachesStandardOutput) {
  msgSetTranscriptStream(file());
  msgSetTranscriptCallback(collect);
  testing::internal::CaptureStdout();
  msgTranscriptPuts("finished\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "finished\n");
  EXPECT_EQ(text(), "finished\n");
  EXPECT_EQ(g_seen, std::vector<std::string>{"finished\n"});
}

TEST_F(Transcript, DeferredTextIsWrittenLaterWithoutCounting) {
  msgSetTranscriptStream(file());
  msgSetTranscriptCallback(tally_and_collect);
  deferred_text_begin();
  EXPECT_EQ(msgTranscriptPrintf("one %d\n", 1), 6);
  msgTranscriptPuts("two\n");
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(g_seen.empty());
  testing::internal::CaptureStdout();
  deferred_text_end();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one 1\ntwo\n");
  EXPECT_EQ(text(), "one 1\ntwo\n");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"one 1\n", "two\n"}));
  int e = -1, w = -1;
  msgGetCounts(&e, &w, nullptr, nullptr);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(msgCounterMaskTest(~0), 15) << "the mask is put back";
}

TEST(ConvertBackslashes, InPlace) {
  char p[] = "C:\\a\\b/c";
  convertBackslashes(p);
  EXPECT_STREQ(p, "C:/a/b/c");
  convertBackslashes(nullptr);
}

class DeferredText : public ::testing::Test {
 protected:
  void SetUp() override {
    deferred_text_close();
    g_seen.clear();
  }
  void TearDown() override { deferred_text_close(); }
};

TEST_F(DeferredText, NestedLevelsWriteAtTheOutermostEnd) {
  deferred_text_begin();
  deferred_text_begin();
  for (const char* t : {"a", "b", "c"}) EXPECT_EQ(deferred_text_add(t, collect), 1);
  deferred_text_end();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(deferred_text_open(), 1);
  EXPECT_EQ(deferred_text_active(), 1);
  deferred_text_end();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(deferred_text_open(), 0);
  EXPECT_EQ(deferred_text_active(), 0);
  deferred_text_end();  // no queue: nothing
}

TEST_F(DeferredText, LimitFlushesFirstAndKeepsDeferring) {
  deferred_text_begin();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(deferred_text_add(std::to_string(i).c_str(), collect), 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(deferred_text_add("5000", collect), 1);
  ASSERT_EQ(g_seen.size(), 5000u);
  EXPECT_EQ(g_seen.front(), "0");
  EXPECT_EQ(g_seen.back(), "4999");
  EXPECT_EQ(deferred_text_count(), 1);
  EXPECT_EQ(deferred_text_active(), 1);
}

TEST_F(DeferredText, AddPopAndForget) {
  EXPECT_EQ(deferred_text_add("lost", collect), 0) << "no queue: not kept";
  pstring* bytes = reinterpret_cast<pstring*>(1);
  deferred_output_fn out = collect;
  deferred_text_begin();
  EXPECT_EQ(deferred_text_pop(&bytes, &out), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(deferred_text_pop(nullptr, &out), 0);
  deferred_text_add("kept", collect);
  ASSERT_EQ(deferred_text_pop(&bytes, &out), 1);
  EXPECT_STREQ(pstring_text(bytes), "kept");
  EXPECT_EQ(out, collect);
  pstring_destroy(bytes);
  EXPECT_EQ(deferred_text_count(), 0);

  deferred_text_add("never", collect);
  deferred_text_forget();
  EXPECT_EQ(deferred_text_open(), 0);
  EXPECT_EQ(deferred_text_active(), 0);
  deferred_text_close();
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(DeferredText, CloseFlushesWhateverTheDepth) {
  deferred_text_begin();
  deferred_text_begin();
  deferred_text_begin();
  deferred_text_add("x", collect);
  deferred_text_close();
  EXPECT_EQ(g_seen, std::vector<std::string>{"x"});
  EXPECT_EQ(deferred_text_open(), 0);
  deferred_text_set_active(1);
  EXPECT_EQ(deferred_text_active(), 1);
  EXPECT_EQ(deferred_text_add("y", collect), 0) << "switch on without a queue loses text";
}

}  // namespace

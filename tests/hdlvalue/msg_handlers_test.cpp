// The capture and standard-error handlers, through the real message system with a
// recording handler below them.
#include <gtest/gtest.h>

#include <string>

#include "../msg/msg_test_support.h"
#include "base/dstr.h"
#include "hdlvalue/msg_handlers.h"
#include "msg/msg_report_entries.h"

using namespace msgtest;

namespace {

constexpr uint32_t kCapture = 0x2000;
constexpr uint32_t kStderr = 0x800;

// The text a report of message 4026 gets without any handler of ours on top.
std::string plain_text(uint32_t flags, const char* value)
{
    size_t before = seen().size();
    msgReport4026(none(), flags, value);
    EXPECT_EQ(seen().size(), before + 1);
    std::string text = seen().back().text;
    seen().pop_back();
    return text;
}

class MsgHandlersTest : public MsgTest {};

TEST_F(MsgHandlersTest, CaptureAppendsFlaggedTextsInOrder)
{
    std::string first = plain_text(kCapture, "a");
    std::string second = plain_text(kCapture, "b%d");
    ASSERT_FALSE(first.empty());
    dstr target;
    dstrInit(&target);
    dstrAppend(&target, ">");
    msgPushCaptureHandler(&target);
    msgReport4026(none(), kCapture, "a");
    msgReport4026(none(), kCapture, "b%d");
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(std::string(dstrValue(&target)), ">" + first + second);
    EXPECT_EQ(target.text[target.length], '\0');
    // Without the flag the record goes below, unchanged.
    std::string unflagged = plain_text(0, "c");
    msgReport4026(none(), 0, "c");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, unflagged);
    msgPopHandler();
    // Popped: the target is left alone.
    size_t length = target.length;
    msgReport4026(none(), kCapture, "d");
    EXPECT_EQ(target.length, length);
    EXPECT_EQ(seen().size(), 2u);
    dstrFree(&target);
}

TEST_F(MsgHandlersTest, CaptureGrowsWhenTheLengthReachesTheCapacity)
{
    std::string text = plain_text(kCapture, "v");
    size_t n = text.size();
    dstr target;
    dstrInit(&target);
    // Fill so that the captured text ends exactly at the capacity.
    ASSERT_GT(target.capacity, n);
    dstrAppend(&target, std::string(target.capacity - n, 'p').c_str());
    uint32_t capacity = target.capacity;
    msgPushCaptureHandler(&target);
    msgReport4026(none(), kCapture, "v");
    EXPECT_EQ(target.length, capacity);
    EXPECT_GT(target.capacity, capacity);
    EXPECT_EQ(std::string(dstrValue(&target)).substr(capacity - n), text);
    msgPopHandler();
    dstrFree(&target);
}

TEST_F(MsgHandlersTest, EmptyTextKeepsTheLengthAndTerminates)
{
    dstr target;
    dstrInit(&target);
    dstrAppend(&target, "ab");
    target.text[2] = '?';  // the handler must write the terminator itself
    msgPushCaptureHandler(&target);
    MsgRecord record{};
    dstrInit(&record.text);
    dstrInit(&record.header);
    record.flags = kCapture;
    EXPECT_EQ(msgCaptureHandler(&record), 0);
    EXPECT_EQ(target.length, 2u);
    EXPECT_EQ(target.text[2], '\0');
    msgPopHandler();
    dstrFree(&record.text);
    dstrFree(&record.header);
    dstrFree(&target);
}

TEST_F(MsgHandlersTest, OneCaptureTargetAndPoppingClearsIt)
{
    dstr one, two;
    dstrInit(&one);
    dstrInit(&two);
    msgPushCaptureHandler(&one);
    msgPushCaptureHandler(&two);
    msgReport4026(none(), kCapture, "x");
    EXPECT_EQ(one.length, 0u);
    EXPECT_GT(two.length, 0u);
    msgPopHandler();
    // The lower capture handler has no target now: the record passes on to the recorder.
    msgReport4026(none(), kCapture, "y");
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(one.length, 0u);
    msgPopHandler();
    dstrFree(&one);
    dstrFree(&two);
}

TEST_F(MsgHandlersTest, StderrWritesFlaggedTextsUnchanged)
{
    std::string text = plain_text(kStderr | 0x120, "50%d %s");
    ASSERT_NE(text.find("50%d %s"), std::string::npos);
    msgPushStderrHandler();
    testing::internal::CaptureStderr();
    msgReport4026(none(), kStderr | 0x120, "50%d %s");
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, text);
    EXPECT_TRUE(seen().empty());
    std::string unflagged = plain_text(0, "q");
    testing::internal::CaptureStderr();
    msgReport4026(none(), 0, "q");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, unflagged);
    msgPopHandler();
}

}  // namespace

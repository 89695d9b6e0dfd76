// The deferred text queue: nesting, flushing, the 5000-entry limit and pop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pstring.h"
#include "base/report.h"

namespace {

// Collects what the output functions receive, in order of arrival. The tests share it, so SetUp
// empties it.
std::vector<std::string> g_out;

void record(const char* text) { g_out.emplace_back(text); }

// An output function that ends the queue from inside the flush.
void record_and_forget(const char* text)
{
    // The text is copied before the queue is dropped, so the record does not depend on how long
    // the entry lives.
    g_out.emplace_back(text);
    deferred_text_forget();
}

class DeferredTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue functions take no handle and work on shared state, so a queue left open by one
        // test would change the nesting depth seen by the next.
        deferred_text_reset();
        g_out.clear();
    }
    void TearDown() override { deferred_text_reset(); }
};

TEST_F(DeferredTextTest, NestedLevelsFlushAtOutermostEnd)
{
    deferred_text_begin();
    deferred_text_begin();
    // The depth counts the levels inside the outermost one: two begins give 1. The first end
    // therefore just leaves the inner level, and the second one flushes.
    EXPECT_EQ(deferred_text_depth(), 1);
    EXPECT_EQ(deferred_text_add("one\n", record), 1);
    EXPECT_EQ(deferred_text_add("two\n", record), 1);
    EXPECT_EQ(deferred_text_add("three\n", record), 1);
    deferred_text_end();
    EXPECT_TRUE(g_out.empty());
    EXPECT_EQ(deferred_text_open(), 1);
    EXPECT_EQ(deferred_text_active(), 1);
    deferred_text_end();
    EXPECT_EQ(g_out, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    EXPECT_EQ(deferred_text_open(), 0);
    EXPECT_EQ(deferred_text_active(), 0);
    deferred_text_end();  // no queue: nothing
    EXPECT_EQ(g_out.size(), 3u);
}

TEST_F(DeferredTextTest, AddWithoutQueueKeepsNothing)
{
    // The active flag can be set while no queue is open. Adding then returns 0 and leaves the flag
    // alone; the flush is what clears it.
    deferred_text_set_active(1);
    EXPECT_EQ(deferred_text_add("lost", record), 0);
    EXPECT_EQ(deferred_text_active(), 1);
    deferred_text_flush();
    EXPECT_TRUE(g_out.empty());
    EXPECT_EQ(deferred_text_active(), 0);
}

TEST_F(DeferredTextTest, LimitFlushesFirstAndStaysDeferred)
{
    deferred_text_begin();
    for (int i = 0; i < deferred_text_limit; ++i)
        ASSERT_EQ(deferred_text_add(std::to_string(i).c_str(), record), 1);
    EXPECT_TRUE(g_out.empty());
    EXPECT_EQ(deferred_text_count(), 5000);
    // Entry number 5001 finds the queue full. The 5000 waiting entries, "0" to "4999", are written
    // first and the new one then starts the next batch, so the order of output is kept and the
    // count drops to 1.
    EXPECT_EQ(deferred_text_add("5000", record), 1);
    ASSERT_EQ(g_out.size(), 5000u);
    EXPECT_EQ(g_out.front(), "0");
    EXPECT_EQ(g_out.back(), "4999");
    EXPECT_EQ(deferred_text_count(), 1);
    EXPECT_EQ(deferred_text_active(), 1);
    deferred_text_close();
    EXPECT_EQ(g_out.back(), "5000");
    EXPECT_EQ(deferred_text_open(), 0);
}

TEST_F(DeferredTextTest, PopHandsOverEntries)
{
    // A made-up non-null pointer that is not dereferenced. It lets the checks below prove that a
    // failed pop overwrites both results with null instead of leaving them untouched.
    pstring* bytes = reinterpret_cast<pstring*>(1);
    deferred_output_fn out = record;
    EXPECT_EQ(deferred_text_pop(&bytes, &out), 0);  // no queue
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(out, nullptr);
    deferred_text_begin();
    bytes = reinterpret_cast<pstring*>(1);
    out = record;
    EXPECT_EQ(deferred_text_pop(&bytes, &out), 0);  // empty open queue
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(deferred_text_pop(nullptr, &out), 0);
    deferred_text_add("first", record);
    deferred_text_add("second", record);
    ASSERT_EQ(deferred_text_pop(&bytes, &out), 1);
    EXPECT_STREQ(pstring_text(bytes), "first");
    EXPECT_EQ(out, &record);
    EXPECT_EQ(deferred_text_count(), 1);
    // After a successful pop the text belongs to the caller, who has to destroy it. The entry has
    // left the queue, so the final end writes just "second".
    pstring_destroy(bytes);
    deferred_text_end();
    EXPECT_EQ(g_out, std::vector<std::string>{"second"});
}

TEST_F(DeferredTextTest, AppendAndForget)
{
    pstring* bytes = nullptr;
    ASSERT_EQ(pstring_new(&bytes, PSTRING_PLAIN, "kept"), 1);
    // A result of 0 means that ownership did not change, which is why the same bytes can be
    // offered again once a queue is open. After the result 1 they belong to the queue, and the
    // test does not destroy them.
    EXPECT_EQ(deferred_text_append(bytes, record), 0);  // no queue: still the caller's
    deferred_text_begin();
    EXPECT_EQ(deferred_text_append(bytes, record), 1);
    deferred_text_add("also", record);
    deferred_text_forget();
    EXPECT_EQ(deferred_text_open(), 0);
    EXPECT_EQ(deferred_text_active(), 0);
    EXPECT_TRUE(g_out.empty());
}

TEST_F(DeferredTextTest, OutputFunctionMayEndTheQueue)
{
    deferred_text_begin();
    deferred_text_begin();
    deferred_text_add("a", record_and_forget);
    deferred_text_add("b", record);
    // Two begins are open, yet one close starts the flush. Writing "a" drops the queue in the
    // middle of it, so the flush must notice that its entries are gone and stop before "b".
    deferred_text_close();  // at any depth
    EXPECT_EQ(g_out, std::vector<std::string>{"a"});
    EXPECT_EQ(deferred_text_open(), 0);
    EXPECT_EQ(deferred_text_active(), 0);
}

}  // namespace

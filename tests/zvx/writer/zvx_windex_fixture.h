// A writer file with one indexed data channel and its three summary channels, for the
// archive, scan and checkpoint tests; records are read back from the channels' buffers
// with the test decoder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_wsignals.h"
#include "zvx_records_decode.h"
#include "zvx_wfixture.h"

namespace itest {

using Lines = std::vector<std::string>;

struct IndexTest : wtest::WriterTest {
    ZvxWrtFile* f = nullptr;
    ZvxWrtFile* r = nullptr;
    ZvxWrtChannel* data = nullptr;  // receiver data channel

    void SetUp() override
    {
        WriterTest::SetUp();
        for (const char* v : {"QZT_ZVX_TARGET_SIGNO", "QZT_ZVX_SUMMARY_TARGET", "QZT_ZVX_TARGET_TIME",
                              "QZT_ZVX_DUMP_STATS", "QZT_ZVX_LIVE_UPDATE_INTERVAL"})
            unsetenv(v);
        zvxIndexInstall();
        testing::internal::CaptureStdout();
        f = zvxiWrtFileNew(path("i.zvx").c_str(), 0, ZVXC_SUMMARIES | ZVXC_INDEXED);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(zvxiCreateDataChannel(f, ZVXC_SUMMARIES | ZVXC_INDEXED), nullptr);
        testing::internal::GetCapturedStdout();
        r = zvxiReceiver(f);
        data = r->data;
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(zvxiSummaryCount(data), 3);
    }

    void TearDown() override
    {
        if (f) {
            testing::internal::CaptureStdout();
            zvxiWrtFileClose(f);
            testing::internal::GetCapturedStdout();
        }
        zvxIndexUninstall();
        WriterTest::TearDown();
    }

    ZvxWrtChannel* summary(int i) const { return zvxiSummaryAt(data, i); }

    /// The records in a receiver channel's buffer, from its start.
    static Lines records(const ZvxWrtChannel* ch, size_t from = 0)
    {
        return zvxdec::decodeAll(ch->start + from, static_cast<size_t>(ch->cursor - ch->start) - from);
    }
};

}  // namespace itest

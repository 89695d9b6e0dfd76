// The snapshot restart (context chain packed, file cut, channels restarted from a
// checkpoint) and the forced checkpoint, on a file with an indexed data channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "zvx/format/zvx_archive.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx_windex_fixture.h"

namespace {

using wtest::be32;
using wtest::be64;
using wtest::Bytes;

struct ZvxSnapshot : itest::IndexTest {
    int64_t fileSize() const
    {
        struct stat st {};
        return ::stat(path("i.zvx").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }

    // Gives the context channel a second parcel behind `gap` data parcels, filled with a
    // recognisable image.
    ZvxParcelNode* farContextParcel(int gap, unsigned char fill)
    {
        for (int i = 0; i < gap; ++i)
            zvxrParcelAllocate(data);
        ZvxParcelNode* far = zvxrParcelAllocate(r->context);
        unsigned char image[8192];
        std::memset(image, fill, sizeof image);
        std::memset(image + 8176, 0, 16);
        image[8179] = 1;  // owner channel 1 in the trailer
        EXPECT_EQ(zvxrParcelWrite(r->context, far, image), 0);
        return far;
    }
};

TEST_F(ZvxSnapshot, PacksTheContextChainCutsTheFileAndRestartsEveryChannel)
{
    ZvxWrtChannel* sender = f->data;
    ASSERT_NE(sender, nullptr);
    const int64_t ctxFirst = r->context->recv->chainHead->pos;
    ZvxParcelNode* far = farContextParcel(5, 0x5a);
    ASSERT_GT(far->pos, ctxFirst + 8192);
    zvxiChannelSetTime(sender, 40, 0);
    data->curTime = 40;
    zvxiFlushChannels(f);
    // The block sequence the pending bytes went out under becomes the base.
    const int32_t bsq = data->recv->bsq;

    testing::internal::CaptureStdout();
    zvxiSnapshot(f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");

    // The far parcel now follows the context's first one; the first points at it.
    ASSERT_EQ(far->pos, ctxFirst + 8192);
    const Bytes file = readFile(path("i.zvx"));
    ASSERT_GE(static_cast<int64_t>(file.size()), far->pos + 8192);
    EXPECT_EQ(be64(file.data() + ctxFirst + 8184), far->pos);
    EXPECT_EQ(file[far->pos], 0x5a);
    EXPECT_EQ(file[far->pos + 8175], 0x5a);
    EXPECT_EQ(be32(file.data() + far->pos + 8176), 1);

    // The file restarted behind the context chain: every channel but the TOC and the
    // context took new parcels there.
    EXPECT_EQ(r->index->recv->chainHead->pos, far->pos + 8192);
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        if (ch == r->toc || ch == r->context || !ch->recv->chainHead)
            continue;
        EXPECT_GT(ch->recv->chainHead->pos, far->pos) << "channel " << ch->number;
    }
    EXPECT_EQ(fileSize(), r->ps->nextFree);

    // The data channel: a new sequence base, one checkpoint at the snapshot's time whose
    // position is its new chain's start.
    EXPECT_EQ(data->recv->seqBase, bsq);
    EXPECT_EQ(data->recv->bsq, bsq + 1);
    EXPECT_EQ(data->recv->psq, 0);
    ASSERT_NE(data->recv->firstCkpt, nullptr);
    EXPECT_EQ(data->recv->firstCkpt, data->recv->lastCkpt);
    EXPECT_EQ(data->recv->firstCkpt->time, 40);
    EXPECT_EQ(data->recv->firstCkpt->channelPos, data->recv->chainHead->pos);
    EXPECT_EQ(data->recv->lastTime, 40);
    // Summaries that have not started keep no parcels and take no checkpoint.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(summary(i)->recv->chainHead, nullptr);
        EXPECT_EQ(summary(i)->recv->firstCkpt, nullptr);
    }
    // The sender starts its next buffer afresh.
    EXPECT_EQ(sender->cursor, sender->start);
    EXPECT_EQ(sender->lastEncTime, -1);
    EXPECT_EQ(sender->prevArchive, 0);
}

TEST_F(ZvxSnapshot, AFailedMoveMakesTheFileCorruptAndSaysSo)
{
    farContextParcel(3, 0x11);
    plat_fault_set(PlatOp::write, EIO);
    testing::internal::CaptureStdout();
    zvxrSnapshot(r);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Write error during ZVX snapshot coalesce process. File: " + path("i.zvx")),
              std::string::npos)
        << out;
    EXPECT_EQ(r->ps->corrupt, 1);
    plat_fault_reset();
}

TEST_F(ZvxSnapshot, ForcedCheckpointSendsTheBufferAndCopiesTheRecord)
{
    ZvxWrtChannel* sender = f->data;
    zvxiChannelSetTime(sender, 7, 0);
    zvxiWriteTime(sender, 7, 0, 0);
    ASSERT_GT(sender->cursor, sender->start);
    const int32_t written = data->recv->buffersWritten;
    const int32_t nextId = data->recv->nextCkptId;
    data->flags |= ZVXC_CKPT_DUE;

    ZvxWrtCheckpt out{};
    out.time = -5;
    EXPECT_EQ(zvxiForceCheckpoint(sender, &out), 0);
    EXPECT_EQ(sender->cursor, sender->start);
    EXPECT_EQ(data->recv->buffersWritten, written + 1);
    EXPECT_EQ(out.time, 7);
    EXPECT_EQ(out.id, nextId);
    EXPECT_EQ(out.channel, data);
    EXPECT_EQ(data->recv->lastCkpt->id, nextId);
    EXPECT_EQ(data->flags & ZVXC_CKPT_DUE, 0u);

    // The receiver half alone: only the checkpoint.
    EXPECT_EQ(zvxiForceCheckpoint(data, nullptr), 0);
    EXPECT_EQ(data->recv->lastCkpt->id, nextId + 1);
    EXPECT_EQ(data->recv->buffersWritten, written + 1);
    EXPECT_EQ(zvxiForceCheckpoint(nullptr, &out), -1);
}

}  // namespace

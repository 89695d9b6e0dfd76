// Live update of a file being written: a writer in a child process adds signals and
// flushes; the reader, holding the file open in monitor mode, sees them after an update.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_live.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_write.h"

namespace {

// The writer child: writes signal a and flushes, then on each "go" byte adds one more
// signal (b, c, ...) with a value and flushes; a byte back after each flush.
void writerChild(const std::string& path, int goFd, int doneFd)
{
    ZvxWrtFile* f = zvxWrtFileCreate(path.c_str(), 9, 1);
    if (!f)
        _exit(2);
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
    ZvxObj* a = zvxWrtCreateVerilogSignal(top, "a", zvxWrtTypeReg(f, 7, 0), nullptr);
    const uint32_t v[2] = {5, 0};
    zvxWrtRegLogValue(a, 1, v);
    zvxTimeAdvance(f, 10, 0);
    zvxWrtFileFlush(f);
    char byte = 'x';
    if (write(doneFd, &byte, 1) != 1)
        _exit(3);
    char name[2] = "b";
    int64_t t = 20;
    while (read(goFd, &byte, 1) == 1 && byte == 'g') {
        ZvxObj* s = zvxWrtCreateVerilogSignal(top, name, zvxWrtTypeReg(f, 3, 0), nullptr);
        const uint32_t w[2] = {static_cast<uint32_t>(name[0] - 'a'), 0};
        zvxWrtRegLogValue(s, 1, w);
        zvxTimeAdvance(f, t, 0);
        t += 10;
        zvxWrtFileFlush(f);
        ++name[0];
        if (write(doneFd, &byte, 1) != 1)
            _exit(3);
    }
    zvxWrtFileClose(f, t);
    _exit(0);
}

class LiveUpdate : public ::testing::Test {
protected:
    std::string dir, path;
    pid_t child = -1;
    int go = -1, done = -1;
    ZvxFile* file = nullptr;

    void SetUp() override
    {
        char tmpl[] = "/tmp/zvxlive.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/w.zvx";
        int toChild[2], fromChild[2];
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(fromChild), 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            writerChild(path, toChild[0], fromChild[1]);
        }
        close(toChild[0]);
        close(fromChild[1]);
        go = toChild[1];
        done = fromChild[0];
        ASSERT_TRUE(waitForWriter());
        file = zvxFileOpenMonitor(path.c_str(), "live", 1);
        ASSERT_NE(file, nullptr) << zvxLastErrorText();
    }
    void TearDown() override
    {
        if (file)
            zvxFileClose(file);
        zvxiSetLiveUpdate(0);
        if (go >= 0)
            close(go);
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (done >= 0)
            close(done);
        const std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    bool waitForWriter()
    {
        char byte = 0;
        return read(done, &byte, 1) == 1;
    }
    // Lets the writer add one signal and flush.
    bool addSignal()
    {
        const char byte = 'g';
        return write(go, &byte, 1) == 1 && waitForWriter();
    }
    ZvxObj* find(const char* name)
    {
        ZvxObj* top = ObjFindChild(static_cast<ZvxObj*>(file->symbolTable), "top");
        return top ? ObjFindChild(top, name) : nullptr;
    }
    // The checkpoint search of a data channel, where updates happen.
    void search()
    {
        ZvxChannel* data = zvxiChannelFindByType(file, ZVX_DATA_CHANNEL);
        ASSERT_NE(data, nullptr);
        zvxiChannelFindCheckpoint(data, 0, 0);
    }
};

TEST_F(LiveUpdate, SwitchOffLeavesAMonitoredFileAlone)
{
    ASSERT_NE(find("a"), nullptr);
    const uint64_t sequence = file->writeSequence;
    const int32_t sigs = file->numSigs;
    ASSERT_TRUE(addSignal());
    EXPECT_EQ(zvxiSetLiveUpdate(0), 0);
    search();
    EXPECT_EQ(file->writeSequence, sequence);
    EXPECT_EQ(file->numSigs, sigs);
    EXPECT_EQ(find("b"), nullptr);
}

TEST_F(LiveUpdate, UnchangedWriteSequenceChangesNothing)
{
    void** items = file->items;
    type_desc* types = file->types;
    const int32_t itemSize = file->itemArraySize;
    int64_t restart[64] = {}, resume[64] = {};
    for (int i = 0; i <= file->channelCount && i < 64; ++i)
        if (ZvxChannel* ch = file->channels[i]) {
            restart[i] = ch->restartPos;
            resume[i] = ch->resumePos;
        }
    const uint64_t sequence = file->writeSequence;
    EXPECT_EQ(zvxiFileUpdate(file), 0);
    EXPECT_EQ(file->writeSequence, sequence);
    EXPECT_EQ(file->items, items);
    EXPECT_EQ(file->types, types);
    EXPECT_EQ(file->itemArraySize, itemSize);
    EXPECT_EQ(file->updateInProgress, 0);
    for (int i = 0; i <= file->channelCount && i < 64; ++i)
        if (ZvxChannel* ch = file->channels[i]) {
            EXPECT_EQ(ch->restartPos, restart[i]) << "channel " << i;
            EXPECT_EQ(ch->resumePos, resume[i]) << "channel " << i;
        }
}

TEST_F(LiveUpdate, SymbolsAddedByTheWriterAppearWithoutReopening)
{
    EXPECT_EQ(zvxiSetLiveUpdate(1), 0);
    EXPECT_EQ(zvxiSetLiveUpdate(1), 1);
    ZvxObj* a = find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(find("b"), nullptr);
    const uint64_t sequence = file->writeSequence;

    ASSERT_TRUE(addSignal());
    search();
    EXPECT_NE(file->writeSequence, sequence);
    EXPECT_NE(find("b"), nullptr);
    EXPECT_EQ(find("a"), a) << "symbols read before stay as they were";
    EXPECT_EQ(find("c"), nullptr);

    // A second round continues from where the first stopped.
    ASSERT_TRUE(addSignal());
    search();
    EXPECT_NE(find("c"), nullptr);
    EXPECT_GE(file->numSigs, 3);
    EXPECT_GE(file->itemArraySize, file->numSigs + 1);
}

// The channels after the first table of contents are resumed by their counters: with
// only the third counter changed, from the resume position and offset; with the second
// changed (the writer began the channel anew), from its restart position at offset 0.
// The writer's later symbol records go to the context channel.
TEST_F(LiveUpdate, TocChannelsResumeOrRestartByTheirCounters)
{
    EXPECT_EQ(zvxiSetLiveUpdate(1), 0);
    ASSERT_TRUE(addSignal());
    ASSERT_EQ(zvxiFileUpdate(file), 0);
    ASSERT_NE(find("b"), nullptr);
    ZvxChannel* ctx = nullptr;
    for (int i = 1; i <= file->channelCount && !ctx; ++i)
        if (file->channels[i] && file->channels[i]->kind == ZVX_CONTEXT_CHANNEL)
            ctx = file->channels[i];
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->seenCounter2, ctx->counters[2]);

    // Resume: an offset past the block's end reads nothing more, so c stays unseen.
    ctx->resumeOffset = 1 << 20;
    ASSERT_TRUE(addSignal());
    ASSERT_EQ(zvxiFileUpdate(file), 0) << zvxLastErrorText();
    EXPECT_EQ(ctx->seenCounter2, ctx->counters[2]);
    EXPECT_EQ(find("c"), nullptr);

    // Restart: the same bad offset is ignored; the channel is read from its start.
    ctx->seenCounter1 = ctx->counters[1] + 1;
    ASSERT_TRUE(addSignal());
    ASSERT_EQ(zvxiFileUpdate(file), 0) << zvxLastErrorText();
    EXPECT_EQ(ctx->seenCounter1, ctx->counters[1]);
    EXPECT_EQ(ctx->resumePos, ctx->restartPos > 0 ? ctx->restartPos : ctx->startPos);
    EXPECT_NE(find("c"), nullptr);
    EXPECT_NE(find("d"), nullptr);
    EXPECT_LT(ctx->resumeOffset, 1 << 20);
}

}  // namespace

namespace {

// The update-test twin borrows the file's descriptor: updating it reads the writer's
// additions, and destroying it leaves the file's descriptor open.
TEST_F(LiveUpdate, TwinFollowsTheWriterAndLeavesTheDescriptorOpen)
{
    ZvxFile* twin = zvxiFileTwinCreate(file);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->mode, ZVX_FILEMODE_MONITOR);
    EXPECT_EQ(twin->updateTest, 1);
    EXPECT_EQ(twin->twin, nullptr);
    EXPECT_EQ(twin->fd, file->fd);
    EXPECT_STREQ(twin->path, file->path);
    ASSERT_NE(zvxiFileChannel(twin, 1), nullptr);
    EXPECT_EQ(zvxiFileChannel(twin, 1)->kind, ZVX_CONTEXT_CHANNEL);
    EXPECT_EQ(zvxiFileChannel(twin, 3)->kind, ZVX_INDEX_DATA_CHANNEL);
    EXPECT_EQ(zvxiFileTouchChannels(file, twin), 1);
    const int32_t sigs = twin->numSigs;
    ASSERT_TRUE(addSignal());
    EXPECT_EQ(zvxiFileUpdate(twin), 0) << zvxLastErrorText();
    EXPECT_GT(twin->numSigs, sigs);
    zvxiFileTwinDestroy(twin);
    EXPECT_NE(fcntl(file->fd, F_GETFD), -1);
}

}  // namespace

// The table-of-contents loader (channel and checkpoint tokens, illegal tokens, corrupt
// streams, bounded tables, resume points) and channels with their checkpoints.
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_toc.h"

#include "zvx_fixture.h"

#include <unistd.h>
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <string>

using namespace zvxfix;

namespace {

// Loads small file images through the real open call and checks the resulting record or error
// text, then drives the channel functions directly. A loader test builds a token stream, wraps it
// in an image, saves and opens it, inspects the channels and destroys the file. The channel tests
// skip the disk and work on a record created in memory. Handlers, hooks, the last error and the
// memory ceiling are process-wide, so they are reset around tests, and loops over rows reset
// before each row.
class ZvxToc : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        std::remove(path().c_str());  // what a test saved, whatever it did with it
    }
    // Called by the fixture and again for each row of a table, so that an error or a handler of
    // one row cannot reach the next.
    static void reset()
    {
        zvxiFileReset();
        zvxClearError();
        time_text_reset();
        zvxiReaderHooksReset();
        *zvxiLoaderHooks() = ZvxLoaderHooks{};
        // One slot for each value of the token byte.
        for (int t = 0; t < 256; ++t)
            zvxiTocSetHandler(t, nullptr);
        zvxiSetMemoryCeiling(0);
    }
    std::string path()
    {
        // Process id and test name keep parallel runs apart. Within one test the path stays the
        // same, so each saved image replaces the one before.
        return ::testing::TempDir() + "zvxtoc_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zvx";
    }
    // A file whose TOC is exactly `toc` (version 110+: its own parcel chain; older: after
    // the header), with a data channel 1 of one block at `dataStart`.
    Image image(int version, const Bytes& toc, Header h = Header{})
    {
        Image img;
        img.version = version;
        // Overrides whatever the caller's header says, so that header and image agree on the
        // version.
        h.version = version;
        img.setHeader(h);
        if (version >= 110) {
            // The order of these two chains fixes the layout: the TOC takes the parcel after the
            // header and the data the one after that, which is what kData relies on. Swapping them
            // would move channel 1.
            Chain t(img, 0);
            Chain d(img, 1);
            d.block(pattern(64, 1, true));
            t.block(toc);
        } else {
            // The TOC shares the header's parcel here and starts right behind the header bytes.
            Chain t(img, 0, 0, static_cast<int>(h.bytes().size()));
            Chain d(img, 1);
            d.block(pattern(64, 1, true));
            t.block(toc);
        }
        return img;
    }
    // Saves the image and opens it, returning the result of the open, 0 on success. The pointer is
    // nulled first, so a test can tell that a failed open handed out no record.
    int open(const Image& img, ZvxFile** f)
    {
        img.save(path());
        *f = nullptr;
        return zvxiFileOpen(path().c_str(), "toc", f, 2, 0, nullptr);
    }
    static constexpr int64_t kData = 2 * kParcel;  // channel 1's first parcel in image()
};

TEST_F(ZvxToc, EmptyTocLoadsAnEmptyFile)
{
    ZvxFile* f = nullptr;
    ASSERT_EQ(open(image(172, {28}), &f), 0) << zvxLastErrorText();
    EXPECT_EQ(f->topRegion, nullptr);
    EXPECT_EQ(f->langVerilog, 1);
    // The image holds data for channel 1, but no token declares it: channels come from the TOC and
    // not from the parcels found.
    EXPECT_EQ(f->channelCount, 0);
    // The resume point names the end token's offset in the block.
    EXPECT_EQ(f->tocChannel.restartPos, kParcel);
    EXPECT_EQ(f->tocChannel.resumeOffset, 0);
    zvxiFileDestroy(f);
}

TEST_F(ZvxToc, IllegalTopLevelTokens)
{
    // 130 has the top bit of its byte set; it has to be reported as 0x82 (130) and not as a
    // negative number.
    for (int token : {53, 58, 67, 8, 50, 77, 9, 0, 130}) {
        SCOPED_TRACE(token);
        reset();
        ZvxFile* f = nullptr;
        EXPECT_NE(open(image(172, {static_cast<uint8_t>(token), 28}), &f), 0);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        char want[200];
        std::snprintf(want, sizeof want,
                      "ZVX Error: Illegal TOC token at top-level: 0x%x (%d)\nZVX Error: File "
                      "table of contents is corrupt.\nCannot open file: ",
                      token, token);
        // Finding the text at position 0 is a starts-with test; what follows "Cannot open file: "
        // is not compared.
        EXPECT_EQ(std::string(zvxLastErrorText()).rfind(want, 0), 0u) << zvxLastErrorText();
    }
}

TEST_F(ZvxToc, CorruptStreamsFailAsCorruptToc)
{
    struct Row {
        const char* what;
        Bytes toc;
        // Extra line expected between the two general ones; empty where there is none.
        const char* reason = "";
    };
    Stream undeclared;
    // The channel operand is 5, and no token of this stream declares a channel.
    checkpointToken(undeclared, 172, 0, kData, kData, 5, 0, 0).u8(28);
    Stream cut;
    // The operands are the checkpoint ordinal 3 and then channel 9, which is not declared.
    cut.u8(29).i32(3).i32(9).u8(28);
    Stream interval;
    interval.u8(33).i32(4).i64(100).u8(28);
    Stream bigChannel;
    // Channel numbers end below 65536, so 70000 must fail instead of growing the channel table.
    channelToken(bigChannel, 172, 70000, 1, 0, kData).u8(28);
    Stream negChannel;
    channelToken(negChannel, 172, -1, 1, 0, kData).u8(28);
    Stream inside;
    // The stream stops in the middle of the operands of token 27, with no end token after it.
    inside.u8(27).i32(1).u8(1);
    const Row rows[] = {
        {"no end token", {}, "The table of contents ends early: a block of size 0 (at 8192)\n"},
        {"ends inside a token", inside.b},
        {"checkpoint of an undeclared channel", undeclared.b},
        {"cut of an undeclared channel", cut.b},
        {"interval of an undeclared channel", interval.b},
        {"channel 70000", bigChannel.b},
        {"channel -1", negChannel.b},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        ZvxFile* f = nullptr;
        EXPECT_NE(open(image(172, r.toc), &f), 0);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        // The errors stack up in order: the corrupt data first, then the row's own reason, then
        // the TOC, then the failed open.
        EXPECT_EQ(std::string(zvxLastErrorText())
                      .rfind("ZVX Error: file " + path() + " data is corrupt.\n" + r.reason +
                                 "ZVX Error: File table of contents is corrupt.\nCannot open file: ",
                             0),
                  0u)
            << zvxLastErrorText();
    }
}

TEST_F(ZvxToc, ChannelDefinitionsCreateOrUpdate)
{
    Stream t;
    // The start position 100 is provisional: the next token names the same channel and replaces it
    // with kData, so four definitions make three channels.
    channelToken(t, 172, 1, 1, 0x22000, 100);
    channelToken(t, 172, 1, 1, 0x22000, kData);  // an update of the same channel
    // A summary of channel 1 with interval 500, which token 33 below changes to 700.
    channelToken(t, 172, 2, 2, 0x22000, -1, 1, 500);
    channelToken(t, 172, 3, 8, 0, -1);
    t.u8(33).i32(2).i64(700);
    // Checkpoints 4, 5 and 6 of channel 1 at times 10, 20 and 30; the cut further down leaves 4
    // and 5.
    checkpointToken(t, 172, 4, kData, kData, 1, 10, 0);
    checkpointToken(t, 172, 5, kData, kData, 1, 20, 0);
    checkpointToken(t, 172, 6, kData, kData, 1, 30, 0);
    t.u8(29).i32(5).i32(1);  // drop the checkpoints after 5
    t.u8(28);
    ZvxFile* f = nullptr;
    ASSERT_EQ(open(image(172, t.b), &f), 0) << zvxLastErrorText();
    EXPECT_EQ(f->channelCount, 3);
    ZvxChannel* d = zvxiFileChannel(f, 1);
    EXPECT_EQ(d->startPos, kData);
    EXPECT_EQ(d->baseChannel, 1);
    EXPECT_EQ(d->counters[3], 3);
    EXPECT_EQ(d->word, -1);
    EXPECT_EQ(d->ordinal, 1);
    ASSERT_NE(d->newest, nullptr);
    EXPECT_EQ(d->newest->ordinal, 5);
    EXPECT_EQ(d->oldest->ordinal, 4);
    ZvxChannel* s = zvxiFileChannel(f, 2);
    EXPECT_EQ(s->kind, ZVX_SUMMARY_CHANNEL);
    EXPECT_EQ(s->baseChannel, 1);
    EXPECT_EQ(s->interval, 700);
    // Channel 1 has ordinal 1 too, so this is no file-wide count.
    EXPECT_EQ(s->ordinal, 1);
    EXPECT_EQ(zvxiFileChannel(f, 3)->kind, ZVX_INDEX_DATA_CHANNEL);
    zvxiFileDestroy(f);
}

TEST_F(ZvxToc, OldChannelAndCheckpointForms)
{
    struct Row {
        int version;
        // In these versions the cut travels inside the checkpoint token. Only the third token
        // below carries the row's value: 1 leaves three checkpoints, 2 leaves one.
        int32_t cut;
        int kept;
    };
    for (Row r : {Row{30, 1, 3}, Row{30, 2, 1}, Row{63, 1, 3}, Row{70, 1, 3}, Row{100, 1, 3}}) {
        SCOPED_TRACE(testing::Message() << r.version << " cut " << r.cut);
        reset();
        Stream t;
        channelTokenOld(t, r.version, 1, 1, 0x22000);
        channelTokenOld(t, r.version, 2, 2, 0, 1, 1000);
        checkpointToken(t, r.version, 1, kData, kData, 1, 10, 0);
        checkpointToken(t, r.version, 2, kData, kData, 1, 20, 0);
        checkpointToken(t, r.version, 3, kData, kData, 1, 30, 0, r.cut);
        t.u8(28);
        ZvxFile* f = nullptr;
        ASSERT_EQ(open(image(r.version, t.b), &f), 0) << zvxLastErrorText();
        int n = 0;
        for (ZvxCheckpt* cp = zvxiFileChannel(f, 1)->oldest; cp; cp = cp->newer)
            ++n;
        EXPECT_EQ(n, r.kept);
        // The old channel token carries no start position, so the field stays at -1.
        EXPECT_EQ(zvxiFileChannel(f, 1)->startPos, -1);
        EXPECT_EQ(zvxiFileChannel(f, 2)->interval, 1000);
        zvxiFileDestroy(f);
    }
}

TEST_F(ZvxToc, FurtherTocLikeChannelsAreReadAsThemselves)
{
    // Channel 4 (an index channel) holds checkpoints in parcels it owns; reading it with
    // the TOC's channel number would refuse them.
    Image img;
    img.version = 172;
    img.setHeader(Header{});
    Chain toc(img, 0);
    Chain data(img, 1);
    data.block(pattern(64, 1, true));
    Chain index(img, 4);
    Stream idx;
    // Stored in channel 4 but belonging to channel 1, so it has to end up in the list of channel
    // 1.
    checkpointToken(idx, 172, 7, data.start, data.start, 1, 10, 0).u8(28);
    index.block(idx.b);
    Stream t;
    // Channel 1 needs its own declaration here, since a checkpoint of an undeclared channel fails
    // the load.
    channelToken(t, 172, 1, 1, 0x22000, data.start);
    channelToken(t, 172, 4, 6, 0, index.start);
    t.u8(28);
    // The TOC is filled last because its tokens carry the start positions of the other chains.
    toc.block(t.b);
    ZvxFile* f = nullptr;
    ASSERT_EQ(open(img, &f), 0) << zvxLastErrorText();
    ASSERT_NE(zvxiFileChannel(f, 1)->oldest, nullptr);
    EXPECT_EQ(zvxiFileChannel(f, 1)->oldest->ordinal, 7);
    EXPECT_EQ(zvxiFileChannel(f, 4)->restartPos, index.start);
    // The resume point is the end token, the last byte of the stream, hence size minus one.
    EXPECT_EQ(zvxiFileChannel(f, 4)->resumeOffset, static_cast<int32_t>(idx.b.size()) - 1);
    zvxiFileDestroy(f);
}

// Global because a handler is a plain function pointer and its lambda cannot capture a local.
int g_handled = 0;

TEST_F(ZvxToc, RegisteredHandlersRunAndReadOperands)
{
    // The operands must be read in stream order, number, text, value, since each read moves on
    // through the TOC. A failed read returns the error it recorded, and a result other than 0
    // fails the load.
    zvxiTocSetHandler(50, [](ZvxFile* f, int) {
        int32_t n = 0, v = 0;
        char* name = nullptr;
        if (!zvxiTocI32(f, &n) || !zvxiTocText(f, &name) || !zvxiTocI32(f, &v))
            return zvxLastErrorCode();
        ++g_handled;
        return zvxiFileSetSourceFile(f, n, name, v);
    });
    // If this took effect, its 99 would make the open below fail.
    zvxiTocSetHandler(28, [](ZvxFile*, int) { return 99; });  // the loader's own: refused
    Stream t;
    t.u8(50).i32(1).text("top.v").i32(0).u8(28);
    ZvxFile* f = nullptr;
    g_handled = 0;
    ASSERT_EQ(open(image(172, t.b), &f), 0) << zvxLastErrorText();
    EXPECT_EQ(g_handled, 1);
    EXPECT_STREQ(f->sourceFiles[1].name, "top.v");
    zvxiFileDestroy(f);
    // A source-file number beyond the header's count fails the token, not the program.
    reset();
    // The reset removed the first handler, so it is registered again, this time without the
    // counter.
    zvxiTocSetHandler(50, [](ZvxFile* f, int) {
        int32_t n = 0, v = 0;
        char* name = nullptr;
        if (!zvxiTocI32(f, &n) || !zvxiTocText(f, &name) || !zvxiTocI32(f, &v))
            return zvxLastErrorCode();
        return zvxiFileSetSourceFile(f, n, name, v);
    });
    Stream bad;
    bad.u8(50).i32(5).text("x.v").i32(0).u8(28);
    EXPECT_NE(open(image(172, bad.b), &f), 0);
    // The handler's own error code survives; it is not replaced by the general code for a corrupt
    // file.
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_ILLEGAL_ARG);
}

TEST_F(ZvxToc, HeaderCountsBoundTheTables)
{
    struct Row {
        const char* what;
        // Counts written into the header, which the loader has to check before it sizes tables by
        // them.
        int32_t types, sigs, files, decls;
        int code;
        const char* reason = "";
    };
    // The image is three parcels, 24576 bytes. Types, source files and declarations may not exceed
    // that, and the last row shows that the limit itself still passes. Signals are held by the
    // memory ceiling instead: 20000000 of them give an allocation error although they exceed the
    // file size too.
    const Row rows[] = {
        {"negative types", -1, 1, 1, 0, ZVX_ERR_FILE},
        {"negative signals", 1, -5, 1, 0, ZVX_ERR_FILE},
        {"signals 2^31-1", 1, 0x7fffffff, 1, 0, ZVX_ERR_FILE},
        {"negative files", 1, 1, -1, 0, ZVX_ERR_FILE},
        {"negative declarations", 1, 1, 1, -2, ZVX_ERR_FILE},
        {"signals above the ceiling", 1, 20000000, 1, 0, ZVX_ERR_ALLOC},
        {"types above the file's size", 2000000, 1, 1, 0, ZVX_ERR_FILE,
         "The header counts 2000000 types in a file of 24576 bytes."},
        {"source files above the file's size", 1, 1, 24577, 0, ZVX_ERR_FILE,
         "The header counts 24577 source files in a file of 24576 bytes."},
        {"declarations above the file's size", 1, 1, 1, 30000, ZVX_ERR_FILE,
         "The header counts 30000 declarations in a file of 24576 bytes."},
        {"types up to the file's size", 24576, 1, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        // Must come after the reset, which sets the ceiling to 0. 64 << 20 is 67108864 bytes, less
        // than 3.4 for each of 20000000 signals.
        zvxiSetMemoryCeiling(64u << 20);
        Header h;
        h.typeCount = r.types;
        h.numSigs = r.sigs;
        h.numFiles = r.files;
        h.declCount = r.decls;
        ZvxFile* f = nullptr;
        const int opened = open(image(172, {28}, h), &f);
        EXPECT_EQ(zvxLastErrorCode(), r.code);
        const std::string text = zvxLastErrorText();
        if (r.code == 0) {
            EXPECT_EQ(opened, 0) << text;
        } else {
            EXPECT_NE(opened, 0);
        }
        if (r.code == ZVX_ERR_FILE) {
            // The reason is looked for on a line of its own, and only where the row names one.
            EXPECT_EQ(text.rfind("ZVX Error: file " + path() + " data is corrupt." +
                                     (*r.reason ? std::string("\n") + r.reason : std::string()),
                                 0),
                      0u)
                << text;
        } else if (r.code == ZVX_ERR_ALLOC) {
            EXPECT_EQ(text.rfind("Memory allocation of ", 0), 0u) << text;
        }
    }
}

// ---- channels and checkpoints ----

class ZvxChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvxClearError();
        zvxiReaderHooksReset();
        // A record in memory with no file behind it; the version is set by hand because no header
        // is read.
        f = zvxiFileCreate("ch", 2);
        f->version = 172;
    }
    void TearDown() override
    {
        zvxiFileDestroy(f);
        zvxiReaderHooksReset();
    }
    ZvxFile* f = nullptr;
};

TEST_F(ZvxChannelTest, DeclareAndConflicts)
{
    EXPECT_EQ(zvxiChannelDeclare(f, 5, ZVX_DATA_CHANNEL, 5, 0, 0, -1), 0);
    // The count follows the highest number, not how many are declared: 1 to 4 are gaps, and
    // looking up 3 below gives null.
    EXPECT_EQ(f->channelCount, 5);
    // Declaring a channel again with the same properties is accepted; another kind under the same
    // number is a conflict.
    EXPECT_EQ(zvxiChannelDeclare(f, 5, ZVX_DATA_CHANNEL, 5, 0, 0, -1), 0);
    EXPECT_EQ(zvxiChannelDeclare(f, 5, ZVX_MSG_CHANNEL, 0, 0, 0, -1), ZVX_ERR_CHANNEL_CONFLICT);
    EXPECT_STREQ(zvxLastErrorText(), "Error: Conflicting ZVX channel already exists: 5");
    EXPECT_EQ(zvxiChannelDeclare(f, 6, ZVX_SUMMARY_CHANNEL, 5, 100, 0, -1), 0);
    // An interval that is set cannot be changed, but 0 counts as not yet known, so channel 7 may
    // go from 0 to 300.
    EXPECT_EQ(zvxiChannelDeclare(f, 6, ZVX_SUMMARY_CHANNEL, 5, 200, 0, -1), ZVX_ERR_CHANNEL_CONFLICT);
    EXPECT_EQ(zvxiChannelDeclare(f, 7, ZVX_SUMMARY_CHANNEL, 5, 0, 0, -1), 0);
    EXPECT_EQ(zvxiChannelDeclare(f, 7, ZVX_SUMMARY_CHANNEL, 5, 300, 0, -1), 0);
    EXPECT_EQ(zvxiFileChannel(f, 7)->ordinal, 2);
    EXPECT_EQ(zvxiFileChannel(f, 3), nullptr);
    EXPECT_EQ(zvxiFileChannel(f, 99), nullptr);
    // 65536 is the first number refused.
    EXPECT_EQ(zvxiChannelDeclare(f, 65536, ZVX_DATA_CHANNEL, 0, 0, 0, -1), ZVX_ERR_ILLEGAL_ARG);
    // Channel 6 is a summary channel as well; the search answers with the later one.
    EXPECT_EQ(zvxiChannelFindByType(f, ZVX_SUMMARY_CHANNEL)->number, 7);
    // Just fits the longest name used here, 22 characters and the terminator. A kind without a
    // name is written as its number.
    char name[23];
    EXPECT_STREQ(zvxiChannelKindName(8, name), "ZVX_INDEX_DATA_CHANNEL");
    EXPECT_STREQ(zvxiChannelKindName(10, name), "10");
}

TEST_F(ZvxChannelTest, CheckpointSharingTheNewestOrdinalGoesLast)
{
    // A damaged file can repeat the newest checkpoint's parcel number with another
    // position; the walk for its place then runs off the end of the list.
    zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, 0);
    ZvxChannel* ch = zvxiFileChannel(f, 1);
    ch->firstValue = -1;
    // After the channel come time, delta, ordinal and position.
    zvxiChannelAddCheckpoint(f, 1, 10, 0, 1, 100, 0);
    zvxiChannelAddCheckpoint(f, 1, 30, 0, 3, 300, 0);
    EXPECT_EQ(zvxiChannelAddCheckpoint(f, 1, 40, 0, 3, 400, 0), 0);
    // Repeats ordinal 1 and goes behind the checkpoint that has it already, but before those with
    // ordinal 3. Among equal ordinals the one added later comes last.
    EXPECT_EQ(zvxiChannelAddCheckpoint(f, 1, 20, 0, 1, 200, 0), 0);
    std::vector<int64_t> order;
    for (ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer)
        order.push_back(cp->position);
    EXPECT_EQ(order, (std::vector<int64_t>{100, 200, 300, 400}));
    EXPECT_EQ(ch->newest->position, 400);
    // The walk above follows only the newer links, so the link back is checked separately.
    EXPECT_EQ(ch->newest->older->position, 300);
}

TEST_F(ZvxChannelTest, CheckpointSearchAndTruncation)
{
    zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, 0);
    ZvxChannel* ch = zvxiFileChannel(f, 1);
    // The channel has neither a first value nor a checkpoint yet.
    EXPECT_EQ(zvxiChannelFindCheckpoint(ch, 5, 0), ZVX_ERR_NO_DATA);
    EXPECT_STREQ(zvxLastErrorText(), "zvxiChannelFindCheckpoint: ZVX file has no data logged");
    ch->firstValue = 0;
    zvxiChannelAddCheckpoint(f, 1, 10, 0, 1, 100, 0);
    zvxiChannelAddCheckpoint(f, 1, 30, 0, 3, 300, 0);
    zvxiChannelAddCheckpoint(f, 1, 20, 0, 2, 200, 0);  // placed by ordinal
    zvxiChannelAddCheckpoint(f, 1, 20, 0, 2, 200, 0);  // equal in every field: ignored
    int n = 0;
    for (ZvxCheckpt* cp = ch->oldest; cp; cp = cp->newer)
        ++n;
    // Four calls, three checkpoints: the repeated one is dropped.
    EXPECT_EQ(n, 3);
    // A checkpoint holds the state after every delta of its time, so a search at its own
    // time, at any delta and from either side, ends at the one before it.
    struct Row {
        // Time of the checkpoint the search starts from.
        int64_t from;
        int64_t target;
        int32_t delta;
        int64_t ends;
    };
    // The search ends at the last checkpoint strictly before the target time: 25 gives 20, 20
    // gives 10 and 31 gives 30. With none before it, as for 5 or 10, it stays at the oldest.
    for (Row r : {Row{10, 25, 0, 20}, Row{10, 20, 0, 10}, Row{30, 20, 0, 10}, Row{20, 5, 0, 10},
                  Row{10, 99, 0, 30}, Row{10, 20, 3, 10}, Row{30, 20, 3, 10}, Row{20, 20, 1, 10},
                  Row{10, 21, 0, 20}, Row{30, 30, 2, 20}, Row{10, 31, 0, 30}, Row{30, 10, 0, 10}}) {
        // The search starts from the current checkpoint, so it is placed anew for each row to
        // cover walks in both directions.
        ch->current = r.from == 10 ? ch->oldest : r.from == 20 ? ch->oldest->newer : ch->newest;
        EXPECT_EQ(zvxiChannelFindCheckpoint(ch, r.target, r.delta), 0);
        EXPECT_EQ(ch->current->time, r.ends) << r.from << " -> " << r.target << ":" << r.delta;
    }
    zvxiChannelDeclare(f, 2, ZVX_SUMMARY_CHANNEL, 1, 100, 0, 0);
    // Truncation drops the checkpoints up to and including the given ordinal, so 2 becomes the
    // oldest.
    EXPECT_EQ(zvxiChannelTruncate(f, 1, 1), 0);
    EXPECT_EQ(ch->oldest->ordinal, 2);
    // Truncating a channel also cuts loose the summary channel built on it.
    EXPECT_EQ(zvxiFileChannel(f, 2)->baseChannel, -1);
    EXPECT_EQ(zvxiChannelTruncate(f, 1, 100), 0);
    EXPECT_EQ(ch->oldest, nullptr);
    // Current is cleared along with the list; otherwise it would still point to a removed
    // checkpoint.
    EXPECT_EQ(ch->current, nullptr);
}

// Global because the hook below is a lambda without captures.
int64_t g_packRes = 0;

TEST_F(ZvxChannelTest, ChannelChoiceByResolution)
{
    zvxiReaderHooks()->packResolution = [](void*) { return g_packRes; };
    zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, 0);
    zvxiChannelDeclare(f, 2, ZVX_SUMMARY_CHANNEL, 1, 100, 0, 0);
    zvxiChannelDeclare(f, 3, ZVX_SUMMARY_CHANNEL, 1, 1000, 0, 0);
    ZvxChannel* d = zvxiFileChannel(f, 1);
    // Only its address matters, as a pack that is not null; the hook ignores its argument.
    int pack = 0;
    struct Row {
        int64_t res;
        int forced;
        int chosen;
    };
    // Without a forced level the largest interval not above the resolution wins: 99 is under 100
    // and stays with the data channel, 500 takes channel 2 and 5000 channel 3. A forced level
    // overrides this, and 9, which matches no channel, falls back to the data channel instead of
    // the choice by resolution.
    for (Row r : {Row{0, 0, 1}, Row{500, 0, 2}, Row{99, 0, 1}, Row{5000, 0, 3}, Row{500, 2, 2},
                  Row{500, 3, 3}, Row{500, 9, 1}}) {
        g_packRes = r.res;
        f->forcedLevel = r.forced;
        EXPECT_EQ(zvxiChannelResolve(&pack, d, nullptr)->number, r.chosen) << r.res << " forced " << r.forced;
    }
    // Without a pack there is no resolution to ask for, so the given channel comes back.
    EXPECT_EQ(zvxiChannelResolve(nullptr, d, nullptr), d);
}

TEST_F(ZvxChannelTest, MemoryBufferLists)
{
    // Initialises the Tcl library, which has to happen before objects are made without an
    // interpreter.
    Tcl_FindExecutable(nullptr);
    ZvxMemList* list = zvxMemListCreate();
    // Tcl copies the bytes into the object, so passing a literal is fine.
    Tcl_Obj* a = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>("abc"), 3);
    Tcl_Obj* b = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>("de"), 2);
    zvxMemListAppend(list, a, nullptr, 1, 1);
    zvxMemListAppend(list, b, nullptr, 2, 1);
    ZvxMemReader* r = zvxMemReaderCreate(list);
    ZvxMemNode* n = zvxMemReaderNext(r);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->length, 3);
    EXPECT_EQ(zvxMemReaderNext(r)->length, 2);
    // The end gives null; a rewind starts again at the first buffer.
    EXPECT_EQ(zvxMemReaderNext(r), nullptr);
    zvxMemReaderRewind(r);
    EXPECT_EQ(zvxMemReaderNext(r)->value, 1);
    EXPECT_TRUE(zvxMemIsTclKind(1));

    // A pending list becomes current only when no scan is active.
    zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, ZVX_CHANNEL_MEMORY, 0);
    ZvxChannel* ch = zvxiFileChannel(f, 1);
    ch->memList = list;
    zvxiChannelBeginScan(ch);
    ZvxMemList* pending = zvxMemListCreate();
    zvxMemListAppend(pending, Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>("x"), 1), nullptr, 3,
                     1);
    ch->pendingList = pending;
    // A second scan begins while the first is still active, so the pending list must wait.
    zvxiChannelBeginScan(ch);
    EXPECT_EQ(ch->pendingList, pending);
    // Two ends for two begins; with just one, a scan would still count as active and the next
    // begin would not switch.
    zvxiChannelEndScan(ch);
    zvxiChannelEndScan(ch);
    zvxiChannelBeginScan(ch);
    EXPECT_EQ(ch->pendingList, nullptr);
    // The list object stays and takes over the pending chain, so a reader created on it remains
    // usable.
    EXPECT_EQ(ch->memList, list);
    EXPECT_EQ(zvxMemReaderNext(r)->value, 3);  // rewound onto the new chain
    zvxiChannelEndScan(ch);
    zvxMemReaderDestroy(r);
}

TEST_F(ZvxChannelTest, SourceFileDeclarationCommand)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateObjCommand(interp, "simfile", zvxiCreateSimFileDecl, nullptr, nullptr);
    // Static, since the hook is a lambda that cannot capture the fixture's record.
    static ZvxFile* current = nullptr;
    current = f;
    zvxiReaderHooks()->currentFile = [] { return current; };
    // The third argument is missing.
    EXPECT_EQ(Tcl_Eval(interp, "simfile 1 a.v"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "Bad file decl descriptor.");
    EXPECT_EQ(Tcl_Eval(interp, "simfile 1000001 a.v 0"), TCL_ERROR);
    EXPECT_EQ(Tcl_Eval(interp, "simfile -1 a.v 0"), TCL_ERROR);
    EXPECT_EQ(Tcl_Eval(interp, "simfile 2 a.v 0"), TCL_OK);  // not open: nothing happens
    EXPECT_EQ(f->sourceFiles, nullptr);
    // Makes the record count as open; no file is attached.
    f->fd = 0;
    EXPECT_EQ(Tcl_Eval(interp, "simfile 0x3 b.v 7"), TCL_OK);
    ASSERT_NE(f->sourceFiles, nullptr);
    // The table grows to the number given, and numbers index it directly, so b.v sits in slot 3.
    EXPECT_EQ(f->numFiles, 3);
    EXPECT_STREQ(f->sourceFiles[3].name, "b.v");
    EXPECT_EQ(f->sourceFiles[3].value, 7);
    // Marks the record as not open again before the fixture destroys it, because descriptor 0 is
    // the standard input of the test process.
    f->fd = -1;
    Tcl_DeleteInterp(interp);
}

}  // namespace

// Opening ZVX files: header checks of every version, the open steps, and the stream of a
// channel's blocks read back, over images built from the documented layouts.
#include "base/dstr.h"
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

#include <cstdlib>
#include <string>

using namespace zvxfix;

namespace {

// Opening a file touches state shared by the whole process: the open files, the last error, the
// time resolution, the reader hooks, the memory ceiling and one environment variable. The fixture
// puts all of it back before and after each test, and tests that loop over cases call reset()
// themselves, because SetUp does not run between iterations.
class ZvxOpen : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        zvxiFileReset();
        zvxClearError();
        time_text_reset();
        zvxiReaderHooksReset();
        zvxiSetMemoryCeiling(0);
        // The variable would otherwise outlive the test that set it, and versions that other tests
        // expect to be refused would open.
        unsetenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS");
    }
    std::string path(const char* name)
    {
        // Process id and test name keep the paths of parallel runs and of different tests apart.
        // Within one test the same name gives the same path, which lets a test compare an error
        // text with path("f.zvx").
        return made_.add(::testing::TempDir() + "zvxread_" + std::to_string(getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name);
    }
    // Destroyed with the fixture object, after TearDown has reset the reader, so the files are
    // deleted after the reader has let go of them.
    TempFiles made_;
    // Opens and returns the result; *out keeps the record on success.
    int open(const Image& img, ZvxFile** out, int mode = 2, int flags = 0)
    {
        // Each call overwrites the same f.zvx, so a test that needs two files at once has to save
        // the second under another name. The caller's pointer is cleared first, so a null
        // afterwards really comes from this open.
        const std::string p = img.save(path("f.zvx"));
        *out = nullptr;
        return zvxiFileOpen(p.c_str(), "probe", out, mode, flags, nullptr);
    }
    // Reads every block of a channel from its oldest checkpoint (or start position).
    std::vector<Bytes> readChannel(ZvxFile* f, int number)
    {
        std::vector<Bytes> blocks;
        // A channel the file does not declare gives an empty list, which a comparison with the
        // expected blocks then reports.
        ZvxChannel* ch = zvxiFileChannel(f, number);
        if (!ch)
            return blocks;
        ZvxParcelCursor* c = zvxiCursorCreate(ch);
        // Setting a checkpoint already delivers the first block, while setting a position just
        // places the cursor. The comma expression therefore fetches the first block itself in the
        // second case.
        unsigned char* b = ch->oldest ? zvxiCursorSetCheckpoint(c, ch->oldest)
                                      : (zvxiCursorSetPosition(c, ch->startPos), zvxiNextBlock(c));
        while (b) {
            blocks.emplace_back(c->blockPos, c->blockEnd);
            // Moving the read position to the end marks the whole block as consumed before the
            // next one is requested. The bytes were copied out just above, so the result does not
            // depend on what the cursor does with its buffer.
            c->blockPos = c->blockEnd;
            b = zvxiNextBlock(c);
        }
        zvxiCursorDestroy(c);
        return blocks;
    }
};

TEST_F(ZvxOpen, EveryVersionOpensAndReadsItsBlocksBack)
{
    // The sizes cover different paths: 100 and 5 bytes fit in one parcel, 20000 pseudo-random
    // bytes have to span several, and 262024 is exactly the buffer size the header declares.
    // Mixing patterns gives compressed and stored blocks in one channel.
    const std::vector<Bytes> blocks = {pattern(100, 1, true), pattern(20000, 2, false),
                                       pattern(9000, 3, true), pattern(5, 4, false),
                                       pattern(262024, 5, true)};
    // The versions cover the three block layouts of the fixture: 20 and 30 have a size word alone,
    // 32 and 100 add a block id, and 110 and above use tagged pieces.
    for (int version : {20, 30, 32, 100, 110, 111, 172}) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " compress " << compress);
            reset();
            Built b = standardFile(version, blocks, compress);
            ZvxFile* f = nullptr;
            ASSERT_EQ(open(b.img, &f), 0) << zvxLastErrorText();
            EXPECT_EQ(f->version, version);
            EXPECT_EQ(f->product, 50);
            EXPECT_EQ(f->resolution, 6);
            EXPECT_EQ(f->endTime, 1000);
            EXPECT_EQ(f->blockBufSize, 262024);
            EXPECT_STREQ(f->release, "2020.1");
            // The header carries the write sequence, 7 by default, from version 111 on; older
            // files must report 0.
            EXPECT_EQ(f->writeSequence, version >= 111 ? 7u : 0u);
            Header hv;
            hv.version = version;
            // From version 110 the header takes the whole first parcel. Before that the table of
            // contents follows the last header byte directly, so the length depends on the fields
            // that the version has.
            EXPECT_EQ(f->headerLength, version >= 110 ? 8192 : static_cast<int64_t>(hv.bytes().size()));
            ZvxChannel* data = zvxiFileChannel(f, 1);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->kind, ZVX_DATA_CHANNEL);
            EXPECT_EQ(readChannel(f, 1), blocks);
            EXPECT_EQ(zvxiFileDestroy(f), 0);
        }
    }
}

TEST_F(ZvxOpen, HeaderRefusalsCarryTheirTexts)
{
    // The version has a column of its own because standardFile overwrites the one in the header,
    // so setting it in edit would have no effect. The edits capture nothing and so convert to
    // plain function pointers.
    struct Row {
        const char* what;
        void (*edit)(Header&);
        int version;
        const char* text;
    };
    // Several rows sit one step past a limit: a user text of 257 characters is refused here, while
    // 256 is accepted in AcceptedHeaderVariants, and version 173 is one above the newest readable
    // one.
    const Row rows[] = {
        {"not zvx", [](Header& h) { h.marker = 0x1234; }, 172, "ZVX Error: File is not a ZVX file: "},
        {"open marker", [](Header& h) { h.marker = 0x1364; }, 172,
         "ZVX Error: File is open by another application or was not closed properly."},
        {"v60", [](Header&) {}, 60,
         "ZVX Error: Unsupported ZVX file version: 60\nVersion 60 was "
         "used for the 6.1 Beta program and is no longer supported."},
        {"v62", [](Header&) {}, 62, "ZVX Error: Unsupported ZVX file version: 62\nVersion 62"},
        {"v131", [](Header&) {}, 131, "ZVX Error: Unsupported ZVX file version: 131\nVersion 131"},
        {"v173", [](Header&) {}, 173,
         "ZVX Error: Cannot open ZVX file because of version incompatibility.\nThe ZVX file "
         "version is 173.  Tessarin 2020.1 can read up to and including ZVX file version 172."},
        {"v10", [](Header&) {}, 10, "ZVX Error: Bad product number: "},
        {"product", [](Header& h) { h.product = 51; }, 172, "ZVX Error: Bad product number: "},
        {"buffer 262000", [](Header& h) { h.bufferSize = 262000; }, 172,
         "ZVX Error: Impossible buffer size requested 262000 bytes. ZVX file corrupt."},
        {"buffer 0", [](Header& h) { h.bufferSize = 0; }, 172,
         "ZVX Error: Impossible buffer size requested 0 bytes. ZVX file corrupt."},
        {"buffer 32 MiB", [](Header& h) { h.bufferSize = 32 << 20; }, 172,
         "ZVX Error: Impossible buffer size requested 33554432 bytes. ZVX file corrupt."},
        {"compression 2", [](Header& h) { h.compression = 2; }, 172,
         "ZVX Error: Unknown compression version 2"},
        {"user text 257", [](Header& h) { h.userText = std::string(257, 'u'); }, 172,
         "ZVX Error: Illegal embedded user string. ZVX file corrupt."},
        {"release 17", [](Header& h) { h.release = std::string(17, 'r'); }, 172,
         "ZVX Error: Unreadable QZT version. ZVX file corrupt."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        Header h;
        r.edit(h);
        Built b = standardFile(r.version, {pattern(10, 1, true)}, false, h);
        ZvxFile* f = nullptr;
        EXPECT_EQ(open(b.img, &f), 1);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        const std::string text = zvxLastErrorText();
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test. The rest of the message, such as the file path, is left open.
        EXPECT_EQ(text.rfind(r.text, 0), 0u) << text;
        EXPECT_NE(text.find("\nCannot open file: "), std::string::npos) << text;
        // A refused file must not stay behind in the list of open files.
        EXPECT_EQ(zvxiOpenFiles(), nullptr);
    }
}

TEST_F(ZvxOpen, AcceptedHeaderVariants)
{
    struct Row {
        const char* what;
        void (*edit)(Header&);
        int version;
        int mode;
        int flags;
    };
    // The marker 0x1364, refused in mode 2 by the test before, passes in modes 8 and 1, and also
    // in mode 2 when flag 1 limits the open to the header.
    const Row rows[] = {
        {"buffer 262144", [](Header& h) { h.bufferSize = 262144; }, 172, 2, 0},
        {"open marker mode 8", [](Header& h) { h.marker = 0x1364; }, 172, 8, 0},
        {"open marker mode 1", [](Header& h) { h.marker = 0x1364; }, 172, 1, 0},
        {"open marker header only", [](Header& h) { h.marker = 0x1364; }, 172, 2, 1},
        {"no compression", [](Header& h) { h.compression = 0; }, 172, 2, 0},
        {"twelve parameters", [](Header& h) { h.params.assign(12, 3); }, 172, 2, 0},
        {"user text 256", [](Header& h) { h.userText = std::string(256, 'u'); }, 172, 2, 0},
        {"long-form release", [](Header& h) { h.releaseLong = true; }, 172, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        Header h;
        r.edit(h);
        Built b = standardFile(r.version, {pattern(300, 1, true)}, false, h);
        ZvxFile* f = nullptr;
        EXPECT_EQ(open(b.img, &f, r.mode, r.flags), 0) << zvxLastErrorText();
        ASSERT_NE(f, nullptr);
        // The row with flag 1 opens the header alone, so no channel is read from it.
        if (!r.flags) {
            EXPECT_EQ(readChannel(f, 1).size(), 1u);
        }
        zvxiFileDestroy(f);
    }
}

TEST_F(ZvxOpen, RefusedVersionsReadWithTheOverride)
{
    setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
    // Version 62 is among those the refusal test sees turned down. 62 and 90 use blocks with a
    // size and an id, 130 uses pieces, so the override is tried on both layouts.
    for (int version : {62, 90, 130}) {
        reset();
        // reset() has just removed the variable, so it has to be set again in each round before
        // the open.
        setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
        Built b = standardFile(version, {pattern(50, 1, true)}, true);
        ZvxFile* f = nullptr;
        EXPECT_EQ(open(b.img, &f), 0) << version << " " << zvxLastErrorText();
        zvxiFileDestroy(f);
    }
}

TEST_F(ZvxOpen, SecondFileMustShareTheResolution)
{
    Header h;
    // The resolution is an exponent: 3 stands for 1ps and 6 for 1ns, as the expected message
    // shows. The first file opened fixes the value for the process.
    h.resolution = 3;
    Built a = standardFile(172, {pattern(10, 1, true)}, false, h);
    ZvxFile* first = nullptr;
    ASSERT_EQ(open(a.img, &first), 0);
    EXPECT_EQ(time_resolution(), 3);
    h.resolution = 6;
    Built b = standardFile(172, {pattern(10, 1, true)}, false, h);
    // The first file is still open under the name that open() uses, so the second gets its own
    // path and is opened directly.
    const std::string p2 = b.img.save(path("second.zvx"));
    ZvxFile* second = nullptr;
    EXPECT_EQ(zvxiFileOpen(p2.c_str(), "two", &second, 2, 0, nullptr), 1);
    EXPECT_EQ(std::string(zvxLastErrorText())
                  .rfind("ZVX Error: " + p2 +
                             " resolution limit of 1ns differs from "
                             "current resolution 1ps.",
                         0),
              0u)
        << zvxLastErrorText();
    // Once the first file is gone nothing holds the old resolution, so the same second file opens
    // and sets the resolution to 6.
    zvxiFileDestroy(first);
    EXPECT_EQ(zvxiFileOpen(p2.c_str(), "two", &second, 2, 0, nullptr), 0);
    EXPECT_EQ(time_resolution(), 6);
    zvxiFileDestroy(second);
}

TEST_F(ZvxOpen, OpenArgumentsAndRecords)
{
    ZvxFile* f = nullptr;
    // Both names are bad here, and the message is about the logical one, so that check comes
    // first. The next call has a good logical name and reaches the file name check.
    EXPECT_EQ(zvxiFileOpen(nullptr, "", &f, 2, 0, nullptr), ZVX_ERR_ARG);
    EXPECT_STREQ(zvxLastErrorText(), "zvxiFileCreate: NULL or empty string argument: logicalnm");
    EXPECT_EQ(zvxiFileOpen(nullptr, "x", &f, 2, 0, nullptr), ZVX_ERR_FILE);
    EXPECT_STREQ(zvxLastErrorText(),
                 "ZVX Error: NULL filename specified to zvxiFileOpen().\nCannot open ZVX file.");
    EXPECT_EQ(f, nullptr);
    const std::string missing = path("missing.zvx");
    EXPECT_EQ(zvxiFileOpen(missing.c_str(), "x", &f, 2, 0, nullptr), ZVX_ERR_FILE);
    EXPECT_EQ(std::string(zvxLastErrorText()),
              "ZVX Error: Couldn't open " + missing + "\nCannot open file: " + missing);
    // Mode 3 is the one that accepts a null path here: it yields a record with no descriptor
    // behind it and the resolution still unset at -1.
    EXPECT_EQ(zvxiFileOpen(nullptr, "created", &f, 3, 0, nullptr), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tag, 3);
    EXPECT_EQ(f->fd, -1);
    EXPECT_EQ(f->resolution, -1);
    zvxiFileDestroy(f);
    // The logical name itself switches these flags on: "edit" sets one and "NEWSIG" the other,
    // though both records are created in the same mode.
    ZvxFile* e = zvxiFileCreate("edit", 2);
    EXPECT_TRUE(e->flags & ZVX_FILE_EDIT);
    zvxiFileDestroy(e);
    ZvxFile* n = zvxiFileCreate("NEWSIG", 2);
    EXPECT_TRUE(n->flags & ZVX_FILE_NEWSIG);
    zvxiFileDestroy(n);
}

TEST_F(ZvxOpen, NotIndexedStillOpensWithCode35)
{
    Built b = standardFile(172, {pattern(10, 1, true)}, false);
    // Clear the data channel's flags inside the TOC: rebuild with flags 0 by hand.
    Image img;
    img.version = 172;
    img.setHeader(Header{});
    // The table of contents has to be chained first to land in parcel 1; the data channel then
    // gets parcel 2, and its start is known before any token is written.
    Chain toc(img, 0);
    Chain data(img, 1);
    data.block(pattern(10, 1, true));
    Stream t;
    // The flags are 0 here, where standardFile writes 0x22000. That difference is what brings up
    // the not-indexed code.
    channelToken(t, 172, 1, 1, 0, data.start);
    checkpointToken(t, 172, 0, data.start, data.start, 1, -1, 0);
    t.u8(28);
    toc.block(t.b);
    ZvxFile* f = nullptr;
    // The open succeeds although an error code is set, so callers that care about indexing have to
    // look at the code and not just at the result.
    EXPECT_EQ(open(img, &f), 0);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_NOT_INDEXED);
    EXPECT_STREQ(zvxLastErrorText(), "ZVX File is not indexed and/or scale optimized !");
    zvxiFileDestroy(f);
}

TEST_F(ZvxOpen, OldVersionsWithoutBlocks)
{
    // Version 10 has no product field: refused as a bad product number.
    Built v10 = standardFile(10, {}, false);
    ZvxFile* f = nullptr;
    EXPECT_EQ(open(v10.img, &f), 1);
    EXPECT_EQ(std::string(zvxLastErrorText()).rfind("ZVX Error: Bad product number: ", 0), 0u);
    // Version 19: channel 1 and its checkpoint records, then symbol bytes.
    reset();
    // The last argument is the byte that follows the checkpoint records. A 9 fails while symbols
    // are being read, with the argument error code, whereas the default 8 further down fails later
    // as an unknown top-level token, with the file error code.
    Built bad = standardFile(19, {}, false, Header{}, {}, Bytes{9});
    EXPECT_EQ(open(bad.img, &f), 1);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_ARG);
    EXPECT_EQ(std::string(zvxLastErrorText())
                  .rfind("ZVX Error: file " + path("f.zvx") +
                             " data is corrupt.\nCannot read symbol information: bad region name",
                         0),
              0u)
        << zvxLastErrorText();
    reset();
    Built region = standardFile(19, {}, false);
    EXPECT_EQ(open(region.img, &f), 1);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
    EXPECT_EQ(std::string(zvxLastErrorText())
                  .rfind("ZVX Error: Illegal TOC token at top-level: 0x8 (8)\nZVX Error: File "
                         "table of contents is corrupt.",
                         0),
              0u);
}

TEST_F(ZvxOpen, LongFormHeaderText)
{
    Header h;
    h.userText = std::string(200, 'x');
    // 200 characters would fit the one-byte length, so the switch forces the five-byte form and
    // checks that the reader accepts it for a short text too.
    h.userTextLong = true;
    Built b = standardFile(172, {pattern(10, 1, true)}, false, h);
    ZvxFile* f = nullptr;
    ASSERT_EQ(open(b.img, &f), 0) << zvxLastErrorText();
    EXPECT_EQ(std::string(f->userText), std::string(200, 'x'));
    zvxiFileDestroy(f);
}

TEST_F(ZvxOpen, StartTimeAndProperties)
{
    // No file on disk is needed: the record is made by hand, and its version is set before the
    // channels are declared.
    ZvxFile* f = zvxiFileCreate("p", 2);
    f->version = 172;
    ASSERT_EQ(zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, 0), 0);
    ASSERT_EQ(zvxiChannelDeclare(f, 2, ZVX_DATA_CHANNEL, 2, 0, 0, 0), 0);
    ASSERT_EQ(zvxiChannelDeclare(f, 3, ZVX_TR_CHANNEL, 0, 0, 0, 0), 0);
    ASSERT_EQ(zvxiChannelDeclare(f, 4, ZVX_DATA_CHANNEL, 4, 0, 0, 0), 0);
    // The 99 makes sure that the 0 expected without any checkpoint is really written by the call.
    int64_t t = 99;
    int32_t d = 99;
    zvxiFileStartTime(f, &t);
    EXPECT_EQ(t, 0);
    zvxiChannelAddCheckpoint(f, 3, 1, 0, 0, 8192, 0);  // a kind that does not count
    // Both checkpoints have time 50, so the smaller delta decides and the start is 50 with delta
    // 1. The one at time 1 belongs to a ZVX_TR_CHANNEL and is ignored, though it is earlier.
    zvxiChannelAddCheckpoint(f, 2, 50, 3, 0, 8192, 0);
    zvxiChannelAddCheckpoint(f, 4, 50, 1, 0, 8192, 0);
    // Channel 1 has no checkpoint: passed over, not restarting the choice.
    zvxiFileStartTime(f, &t);
    zvxiFileStartDelta(f, &d);
    EXPECT_EQ(t, 50);
    EXPECT_EQ(d, 1);

    zvxiFileAddProperty(f, 1, 42);
    zvxiFileAddProperty(f, 0, reinterpret_cast<intptr_t>(zvxStrdup("zvxman")));
    zvxiFileAddProperty(f, 3, 0);
    // Lookups go by the order of adding, not by the number given when adding: position 0 is the 42
    // added first. A text property and a position past the end both read as -1 when asked for an
    // integer.
    EXPECT_EQ(zvxiFilePropertyInt(f, 0), 42);
    EXPECT_EQ(zvxiFilePropertyInt(f, 1), -1);
    EXPECT_EQ(zvxiFilePropertyText(f, 1), 0);
    EXPECT_EQ(zvxiFilePropertyInt(f, 9), -1);
    zvxiFileDestroy(f);
}

TEST_F(ZvxOpen, ProcessNames)
{
    struct Row {
        const char* name;
        const char* text;
    };
    // A known letter between two # signs is replaced by a word and the rest is kept. Case matters,
    // since F gives FORK and f gives FORCE; w drops the closing #, and an unknown letter leaves
    // the name as it is.
    const Row rows[] = {{nullptr, "<anonymous>"}, {"#F#12", "#FORK#12"},       {"#a#x", "#ASSIGN#x"},
                        {"#e#", "#FINAL#"},       {"#f#y", "#FORCE#y"},        {"#i#1", "#INITIAL#1"},
                        {"#p#2", "#ALWAYS#2"},    {"#w#n", "#IMPLICIT-WIREn"}, {"#z#n", "#z#n"},
                        {"plain", "plain"}};
    for (const Row& r : rows) {
        // Each row gets a fresh string because the call appends, and the returned text is compared
        // as a whole.
        dstr s;
        dstrInit(&s);
        EXPECT_STREQ(zvxiAppendProcessName(&s, r.name), r.text);
        dstrFree(&s);
    }
}

}  // namespace

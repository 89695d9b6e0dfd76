// The optimize copy through its call: refused arguments, and a source whose data block
// the container read side finds corrupt (the copy stops with that error and the new file
// is closed as one that lost data).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_optimize.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Gives each test a source file with enough value changes to copy, in a directory of its own. The
// file is written and closed in SetUp, so tests open it through the read side; out is just a name
// until a copy creates it.
struct ZvxWOptimize : testing::Test {
    std::string dir, src, out;

    void SetUp() override
    {
        char tmpl[] = "/tmp/zvxwopt.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        src = dir + "/src.zvx";
        out = dir + "/out.zvx";
        unsetenv("ZVX_TRACE");
        ZvxWrtFile* f = zvxWrtFileCreate(src.c_str(), 9, 0);
        ASSERT_NE(f, nullptr);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        ZvxObj* s = zvxWrtCreateVerilogSignal(top, "s", zvxWrtTypeReg(f, 31, 0), nullptr);
        for (int t = 0; t < 20000; ++t) {
            zvxTimeAdvance(f, t, 0);
            // The unsigned product wraps at 32 bits. The multiplier is odd, so no two of the 20000
            // values are equal and each step is a real change.
            const uint32_t v[2] = {static_cast<uint32_t>(t) * 2654435761u, 0};
            zvxWrtRegLogValue(s, t == 0 ? 1 : 0, v);
        }
        ASSERT_EQ(zvxWrtFileClose(f, 20000), 0);
    }
    void TearDown() override
    {
        const std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(ZvxWOptimize, RefusedArguments)
{
    EXPECT_EQ(zvxWrtOptimizeCopy(nullptr, out.c_str(), 0), 3);
    EXPECT_STREQ(zvxLastErrorText(), "zvxWrtOptimizeCopy: NULL argument: src");
    ZvxFile* in = zvxFileOpen(src.c_str(), "in");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(zvxWrtOptimizeCopy(in, nullptr, 0), 3);
    // An empty name is refused with the same code as a null one. The refusals leave the source
    // usable, as the copy from the same handle shows.
    EXPECT_EQ(zvxWrtOptimizeCopy(in, "", 0), 3);
    EXPECT_EQ(zvxWrtOptimizeCopy(in, out.c_str(), 0), 0);
    zvxFileClose(in);
    ZvxFile* copy = zvxFileOpen(out.c_str(), "copy");
    ASSERT_NE(copy, nullptr) << zvxErrorMessage();
    int64_t end = 0;
    EXPECT_EQ(zvxFileEndTime(copy, &end), 0);
    // The copy ends at the last value change, 19999, and not at 20000, the time passed when the
    // source was closed.
    EXPECT_EQ(end, 19999);
    zvxFileClose(copy);
}

TEST_F(ZvxWOptimize, CorruptSourceBlockStopsTheCopy)
{
    // The size word of the source's first data block made larger than any block buffer.
    ZvxFile* in = zvxFileOpen(src.c_str(), "in");
    ASSERT_NE(in, nullptr);
    int64_t pos = -1;
    // Channel numbers start at 1, so the loop includes channelCount itself.
    for (int n = 1; n <= in->channelCount; ++n) {
        ZvxChannel* ch = zvxiFileChannel(in, n);
        if (ch && ch->kind == 1) {
            // Takes position2 of the oldest block if it is set, otherwise its position, and falls
            // back to the channel's start when no block is recorded.
            pos = ch->oldest ? (ch->oldest->position2 > 0 ? ch->oldest->position2 : ch->oldest->position)
                             : ch->startPos;
            break;
        }
    }
    // pos is a plain file offset and remains valid after the close; the file is changed on disk
    // and then opened afresh.
    zvxFileClose(in);
    ASSERT_GT(pos, 0);
    const int fd = ::open(src.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char tag[2] = {};
    ASSERT_EQ(::pread(fd, tag, 2, pos), 2);
    // As two bytes, high byte first, -1 is ffff and -3 is fffd, so both begin with ff. The check
    // guards against overwriting some other place.
    ASSERT_EQ(tag[0], 0xff);  // a piece tag (-1 or -3) starts the block
    // Read high byte first, this is 2147483647, the largest signed 32-bit value. It replaces the
    // word four bytes after the tag.
    const unsigned char huge[4] = {0x7f, 0xff, 0xff, 0xff};
    ASSERT_EQ(::pwrite(fd, huge, 4, pos + 4), 4);
    ::close(fd);

    in = zvxFileOpen(src.c_str(), "in");
    // Opening still succeeds, because the damaged block is not met until the copy reads its data.
    ASSERT_NE(in, nullptr) << zvxErrorMessage();
    testing::internal::CaptureStdout();
    const int r = zvxWrtOptimizeCopy(in, out.c_str(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, static_cast<int>(ZVX_ERR_CORRUPT));
    EXPECT_NE(std::string(zvxLastErrorText()).find("Illegal ZVX block size requested"), std::string::npos)
        << zvxLastErrorText();
    zvxFileClose(in);
    // The failed copy leaves its output file on disk.
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

TEST_F(ZvxWOptimize, SymbolsItCannotCopyAreReportedAndPassedOver)
{
    // A source tree built by hand: a class region under a region without unit
    // information (refused by zvxWrtCreateSymbolFromSymbol), a symbol of a kind no copy
    // rule takes, and the module and statement region the copy makes.
    ZvxFile* rf = zvxiFileCreate("hand", 2);
    ASSERT_NE(rf, nullptr);
    rf->resolution = 9;
    ZvxObj* root = ObjNewRootRegion(rf, "");
    rf->topRegion = root;
    ZvxRegionInfo* info = ObjCreateRegionInfo(rf, "work", "top", nullptr);
    ZvxObj* top = ObjNewModuleRegion(rf, "top", info);
    // The region needs its info at creation and the info needs its owner, so this link is made
    // afterwards.
    info->owner = top;
    ObjAppendChild(root, top);
    ZvxObj* stmt = ObjNewStatementRegion(rf, "stmt");
    ObjAppendChild(top, stmt);
    ObjAppendChild(stmt, ObjNewClassRegion(rf, "C", nullptr, nullptr));
    ObjAppendChild(top, ObjNewKindRegion(rf, "odd", 210, nullptr, nullptr));

    const std::string log = dir + "/debug.log";
    zvxiDebugReset();
    zvxiOpenDebugFile(log.c_str());
    testing::internal::CaptureStdout();
    const int r = zvxWrtOptimizeCopy(rf, out.c_str(), 0);
    testing::internal::GetCapturedStdout();
    // Ends logging before the file is read back.
    zvxiDebugReset();
    // Objects that are passed over cause warnings, not a failed copy.
    EXPECT_EQ(r, 0) << zvxLastErrorText();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Warning: Ignoring unsupported object /top/stmt/C.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning: Ignoring unsupported object /top/odd.\n"), std::string::npos) << text;
    // The full stop matters: a warning about stmt itself would end in "/top/stmt.", while the one
    // about C contains "/top/stmt/".
    EXPECT_EQ(text.find("/top/stmt."), std::string::npos) << text;

    // Detaches the tree first, so the file record is not left pointing at a freed root.
    rf->topRegion = nullptr;
    ObjDestroyTree(root);
    zvxiFileDestroy(rf);
    ZvxFile* copy = zvxFileOpen(out.c_str(), "copy");
    ASSERT_NE(copy, nullptr) << zvxErrorMessage();
    zvxFileClose(copy);
}

}  // namespace

// Table-of-contents tokens beside types: source files, messages, the format-letter map,
// transaction locations, dropped texts, file properties and meta-data definitions; the
// transaction and map channels; the archive map; the bounded reader under a memory limit.
#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/format/zvx_toc_tokens.h"

#include "zvx_toc_fixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace zvxfix;

namespace {

// Tests build a token stream in memory, load() wraps it in a file image and opens it, and the
// result is checked through file_, the hooks and the last error. Those hooks and the error state
// outlive a single test, so they are reset before and after each one.
class ZvxTocTokens : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // The file is destroyed while the hooks the test installed are still in place; only then
        // does reset() remove them.
        close();
        reset();
        std::remove(path().c_str());  // what a test saved, whatever it did with it
    }
    // Puts back the process-wide state that a test may change. A hook left behind would be called
    // by the next test's open and record into that test's results.
    static void reset()
    {
        zvxiFileReset();
        zvxClearError();
        time_text_reset();
        zvxiReaderHooksReset();
        *zvxiLoaderHooks() = ZvxLoaderHooks{};
        zvxiSetMemoryCeiling(0);
    }
    // May be called repeatedly: the pointer is nulled after the destroy, so TearDown() after an
    // earlier close() does not destroy the file twice.
    void close()
    {
        if (file_)
            zvxiFileDestroy(file_);
        file_ = nullptr;
    }
    // The process id and the test name keep parallel runs and different tests from overwriting
    // each other's image.
    std::string path()
    {
        return ::testing::TempDir() + "zvxtoctok_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zvx";
    }
    // Returns the result of the open, 0 meaning success. An earlier file is closed first, so one
    // test can load several images in turn; anything reached through the old file_ must be read
    // before that. Unlike reset(), this leaves installed hooks alone, so a test may set them
    // before loading.
    int load(int version, const Bytes& toc, const std::vector<TocChannel>& extra = {})
    {
        close();
        zvxClearError();
        Stream t;
        // Token 28 ends the stream. Tests that need a stream to run out inside a token must build
        // the image themselves or pass it as an extra channel.
        t.raw(toc).u8(28);
        tocImage(version, t.b, 20, 3, extra).save(path());
        const int r = zvxiFileOpen(path().c_str(), "tok", &file_, 2, 0, nullptr);
        // The image is removed even when the open failed. Later channel reads work through file_
        // and do not need the path any more.
        std::remove(path().c_str());
        return r;
    }
    std::string error() const { return zvxLastErrorText(); }
    ZvxFile* file_ = nullptr;
};

TEST_F(ZvxTocTokens, SourceFiles)
{
    Stream s;
    s.u8(35).i32(1).text("top.v").i32(0).u8(35).i32(3).text("pkg.sv").i32(5);
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_STREQ(file_->sourceFiles[1].name, "top.v");
    EXPECT_STREQ(file_->sourceFiles[3].name, "pkg.sv");
    EXPECT_EQ(file_->sourceFiles[3].value, 5);
    // Index 3 was accepted above, so 4 is the first one past the end. -1 must be refused too,
    // although the asserted text names only the upper bound.
    for (int32_t bad : {4, -1}) {
        SCOPED_TRACE(bad);
        Stream b;
        b.u8(35).i32(bad).text("x.v").i32(0);
        EXPECT_NE(load(172, b.b), 0);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        EXPECT_NE(error().find("Internal assertion: fileno <= fp->numFiles"), std::string::npos) << error();
    }
}

// One call of the msgRead hook. The texts are copied into strings, so the checks after the load do
// not depend on the reader's buffers.
struct Msg {
    int32_t index, value, count;
    std::string format, letters;
};
// The hook lambdas capture nothing, so they record into globals, which have to be cleared before
// each use.
std::vector<Msg> g_msgs;

TEST_F(ZvxTocTokens, MessageDefinitionsAreCheckedBeforeTheTable)
{
    zvxiReaderHooks()->msgRead = [](ZvxFile* f, int32_t index, int32_t value, int32_t count,
                                    const char* format, const char* letters) {
        // The table must already have grown past the index when the hook runs, so that a hook may
        // store at that index.
        EXPECT_GT(f->messageCapacity, index);
        g_msgs.push_back({index, value, count, format, letters});
        return 0;
    };
    struct Row {
        const char* what;
        int32_t index, count;
        const char* format;
        const char* letters;
        bool ok;
        int capacity;
    };
    // The table starts at 256 entries and one step takes it to 512: index 300 then fits, while 600
    // still would not and is refused. The count is bounded on both sides. "%d %d" holds two
    // conversions, so a count of 1 is too low; "%d" and "ab" have four characters together, so 4
    // passes and 6 does not.
    const Row rows[] = {
        {"first", 0, 2, "%d and %s", "", true, 256},
        {"last of the first table", 255, 0, "plain", "", true, 256},
        {"one growth step", 300, 1, "%x", "", true, 512},
        {"beyond one growth step", 600, 0, "", "", false, 0},
        {"negative number", -1, 0, "", "", false, 0},
        {"count below the conversions", 1, 1, "%d %d", "%s", false, 0},
        {"%% is no conversion", 1, 1, "100%% %d", "", true, 256},
        {"count above the texts", 1, 6, "%d", "ab", false, 0},
        {"count equal to the texts", 1, 4, "%d", "ab", true, 256},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_msgs.clear();
        Stream s;
        s.u8(39).u8(0).i32(r.index).i32(7).i32(r.count).text(r.format).text(r.letters);
        const int res = load(172, s.b);
        if (r.ok) {
            ASSERT_EQ(res, 0) << error();
            ASSERT_EQ(g_msgs.size(), 1u);
            EXPECT_EQ(g_msgs[0].index, r.index);
            EXPECT_EQ(g_msgs[0].value, 7);
            EXPECT_EQ(g_msgs[0].format, r.format);
            EXPECT_EQ(file_->messageCapacity, r.capacity);
        } else {
            EXPECT_NE(res, 0);
            // A refused definition must fail before the hook sees it, not after.
            EXPECT_TRUE(g_msgs.empty());
            EXPECT_NE(error().find("data is corrupt.\nZVX Error: File table of contents is corrupt."),
                      std::string::npos)
                << error();
        }
    }
}

TEST_F(ZvxTocTokens, FormatLetterMap)
{
    std::string a = "%d %s %";
    a += static_cast<char>(210);  // beyond the 200-entry map: not entered
    a += " %x";
    Stream s;
    // The conversions pair up by position: d with i, s with t, the character 210 with q, and x
    // with h. The pair that is not entered still uses up its "%q", otherwise x would map to q.
    s.u8(40).u8(0).text(a).text("%i %t %q %h");
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(file_->formatMap[static_cast<unsigned char>('d')], 'i');
    EXPECT_EQ(file_->formatMap[static_cast<unsigned char>('s')], 't');
    EXPECT_EQ(file_->formatMap[static_cast<unsigned char>('x')], 'h');
    // Counting the non-zero entries shows that nothing besides d, s and x was written, which the
    // three lookups alone would not reveal.
    int set = 0;
    for (unsigned char c : file_->formatMap)
        set += c != 0;
    EXPECT_EQ(set, 3);
    // Walked in step: a "%" in only one text maps nothing there.
    zvxMsgSetConversions(file_, nullptr, "%a %b", "x%c%d");
    // Both texts have a "%" at index 3 only, so b maps to d. The "%" at index 0 of the first text
    // faces "x", which leaves a unset.
    EXPECT_EQ(file_->formatMap[static_cast<unsigned char>('a')], 0);
    EXPECT_EQ(file_->formatMap[static_cast<unsigned char>('b')], 'd');
}

struct Loc {
    int64_t serial;
    int32_t key;
    int64_t time;
    int32_t delta;
};
std::vector<Loc> g_locs;
// Each entry holds the kind as text, then the four texts, with "-" standing for a null fourth one.
std::vector<std::vector<std::string>> g_links;

TEST_F(ZvxTocTokens, LocationsDroppedTextsAndMetaDefinitions)
{
    zvxiReaderHooks()->trLocationAdd = [](ZvxFile*, int64_t s, int32_t k, int64_t t, int32_t d) {
        g_locs.push_back({s, k, t, d});
    };
    zvxiReaderHooks()->trAddPendingLink = [](ZvxFile*, int kind, const char* a, const char* b, const char* c,
                                             const char* d) {
        g_links.push_back({std::to_string(kind), a, b, c, d ? d : "-"});
    };
    g_locs.clear();
    g_links.clear();
    Stream s;
    // The serial needs more than 32 bits and the time is negative: a reader that cut the serial to
    // 32 bits would deliver 2, and one that lost the sign would not deliver -4.
    s.u8(54).i64(0x100000002LL).i32(3).i64(-4).i32(5);
    // Token 55 reaches no hook, but its three texts must be consumed in full, the 300-character
    // one included, or the next token would be read from the middle of a text.
    s.u8(55).text("a").text("b").text(std::string(300, 'c'));
    // Kind 1 carries four texts and kind 2 only three; for kind 2 the hook gets a null fourth
    // argument.
    s.u8(66).u8(1).text("A").text("B").text("C").text("D");
    s.u8(66).u8(2).text("x").text("y").text("z");
    ASSERT_EQ(load(172, s.b), 0) << error();
    ASSERT_EQ(g_locs.size(), 1u);
    EXPECT_EQ(g_locs[0].serial, 0x100000002LL);
    EXPECT_EQ(g_locs[0].key, 3);
    EXPECT_EQ(g_locs[0].time, -4);
    EXPECT_EQ(g_locs[0].delta, 5);
    ASSERT_EQ(g_links.size(), 2u);
    EXPECT_EQ(g_links[0], (std::vector<std::string>{"1", "A", "B", "C", "D"}));
    EXPECT_EQ(g_links[1], (std::vector<std::string>{"2", "x", "y", "z", "-"}));
    // 0 and 3 lie just outside the two legal kinds. 255 checks the sign, because the message
    // prints the kind as a signed byte, here -1.
    for (int kind : {0, 3, 255}) {
        SCOPED_TRACE(kind);
        Stream b;
        b.u8(66).u8(static_cast<uint32_t>(kind)).text("A").text("B").text("C");
        EXPECT_NE(load(172, b.b), 0);
        char want[80];
        std::snprintf(want, sizeof want, "ZVX Error: Illegal meta-data kind: %d", static_cast<int8_t>(kind));
        // rfind with position 0 is a prefix test: the specific cause has to come first and the
        // general message about the table of contents after it.
        EXPECT_EQ(error().rfind(std::string(want) + "\nZVX Error: File table of contents is corrupt.", 0), 0u)
            << error();
    }
}

TEST_F(ZvxTocTokens, FileProperties)
{
    Stream s;
    // With both writer names present, the first one decides the mark: "zvxman" before "ostrelk"
    // sets only the log manager mark, and the reverse order further down sets only the kernel
    // mark.
    s.u8(61).u8(0).text("zvxman");
    s.u8(61).u8(0).text("ostrelk");
    s.u8(61).u8(1).i32(-7);
    s.u8(61).u8(3);
    s.u8(61).u8(7).text("seven");
    // Property 6: every text field ends in NUL, even a full or longer one.
    s.u8(61)
        .u8(6)
        .i64(11)
        .i32(1)
        .i32(2)
        .i32(3)
        .text(std::string(16, 'u'))
        .text("h")
        .text(std::string(200, 'p'))
        .i64(0x500000006LL)
        .i32(8)
        .text("r")
        .text(std::string(17, 'v'))
        .i64(-9)
        .i32(10)
        .i32(11);
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(zvxiLoaderMarks()->writtenByLogManager, 1);
    EXPECT_EQ(zvxiLoaderMarks()->writtenByKernel, 0);
    ASSERT_EQ(file_->propertyCount, 6);
    // The value field holds either a number or a pointer, depending on the kind, hence the casts
    // for texts and for the creation record.
    EXPECT_STREQ(reinterpret_cast<const char*>(file_->properties[0].value), "zvxman");
    EXPECT_EQ(file_->properties[2].value, -7);
    EXPECT_EQ(file_->properties[3].kind, 3);
    EXPECT_EQ(file_->properties[3].value, 0);
    auto* rec = reinterpret_cast<const ZvxCreationRecord*>(file_->properties[5].value);
    EXPECT_EQ(rec->time, 11);
    EXPECT_EQ(rec->words1[2], 3);
    EXPECT_EQ(std::string(rec->text1), std::string(16, 'u'));
    EXPECT_STREQ(rec->text2, "h");
    // The 200 characters are cut to 128 and the 17 below to 16. The fields that follow still have
    // their right values, so the surplus is consumed from the stream and not left for the next
    // field.
    EXPECT_EQ(std::string(rec->text3), std::string(128, 'p'));
    // Only the low 32 bits of 0x500000006 are kept, which gives 6; the upper 5 is dropped.
    EXPECT_EQ(rec->lowWord, 6);
    EXPECT_EQ(rec->word2, 8);
    EXPECT_EQ(std::string(rec->text5), std::string(16, 'v'));
    EXPECT_EQ(rec->zero, 0);
    EXPECT_EQ(rec->number, -9);
    EXPECT_EQ(rec->words2[1], 11);
    // The kernel mark alone.
    Stream k;
    k.u8(61).u8(0).text("ostrelk").u8(61).u8(0).text("zvxman");
    ASSERT_EQ(load(172, k.b), 0) << error();
    EXPECT_EQ(zvxiLoaderMarks()->writtenByKernel, 1);
    // The mark set by the first load is gone, although load() does not call reset(), so marks do
    // not carry over from one file to the next.
    EXPECT_EQ(zvxiLoaderMarks()->writtenByLogManager, 0);
    // An illegal property is entered with NULL and fails the load.
    Stream bad;
    bad.u8(61).u8(9);
    EXPECT_NE(load(172, bad.b), 0);
    EXPECT_EQ(error().rfind(
                  "ZVX Error: Illegal file property: 9\nZVX Error: File table of contents is corrupt.", 0),
              0u)
        << error();
}

TEST_F(ZvxTocTokens, TruncatedTokensFailAsCorrupt)
{
    const std::vector<Bytes> cuts = {
        Stream().u8(35).i32(1).b,          Stream().u8(39).u8(0).i32(1).i32(2).b,
        Stream().u8(40).u8(0).b,           Stream().u8(54).i64(1).b,
        Stream().u8(55).text("a").b,       Stream().u8(61).u8(6).i64(1).b,
        Stream().u8(66).u8(1).text("a").b, Stream().u8(61).u8(0).u8(5).u8('a').b,
    };
    for (const Bytes& cut : cuts) {
        SCOPED_TRACE(static_cast<int>(cut[0]));
        // load() is not used here because it would append the end token, so the previous handle
        // has to be closed by hand before the open overwrites file_.
        close();
        Stream t;
        t.raw(cut);  // no end token: the stream ends inside the token
        tocImage(172, t.b).save(path());
        EXPECT_NE(zvxiFileOpen(path().c_str(), "tok", &file_, 2, 0, nullptr), 0);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        EXPECT_EQ(error().rfind("ZVX Error: file " + path() +
                                    " data is corrupt.\nZVX Error: File table of contents is corrupt.",
                                0),
                  0u)
            << error();
    }
}

TEST_F(ZvxTocTokens, MapAndTransactionChannels)
{
    Stream map;
    // Token 70 carries an archive number and a channel. The second entry for 5 loses to the first,
    // and the entries with archive 0 or channel 0 are dropped without an error, which leaves 3, 5
    // and 7.
    map.u8(70).i32(7).i32(2).u8(70).i32(3).i32(1).u8(70).i32(5).i32(2).u8(70).i32(5).i32(3);
    map.u8(70).i32(0).i32(2).u8(70).i32(9).i32(0).u8(28);
    Stream tr;
    tr.u8(54).i64(1).i32(2).i64(3).i32(4).u8(55).text("a").text("b").text("c");
    tr.u8(60).text("n").i32(1).u8(28);
    g_locs.clear();
    zvxiReaderHooks()->trLocationAdd = [](ZvxFile*, int64_t s, int32_t k, int64_t t, int32_t d) {
        g_locs.push_back({s, k, t, d});
    };
    // In the extra channels a leading 2 marks the map channel and 3 the transaction channel; 4
    // marks the meta channel in the next test.
    ASSERT_EQ(load(172, {}, {{2, 10, map.b}, {3, 5, tr.b}}), 0) << error();
    std::vector<std::pair<int, int>> seen;
    zvxArchiveMapForEach(
        &file_->archiveMap,
        [](int32_t an, int32_t ch, void* d) {
            static_cast<std::vector<std::pair<int, int>>*>(d)->push_back({an, ch});
        },
        &seen);
    // The walk goes in ascending archive number, not in the order of the stream, which began with
    // 7.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 1}, {5, 2}, {7, 2}}));
    EXPECT_EQ(g_locs.size(), 1u);
    // A bad token in either channel is a warning: the open goes on.
    Stream badMap;
    badMap.u8(71).u8(28);
    testing::internal::CaptureStdout();
    ASSERT_EQ(load(172, {}, {{2, 10, badMap.b}}), 0) << error();
    std::string out = testing::internal::GetCapturedStdout();
    // The open returned 0, yet the last error code is set: success of the open does not imply an
    // empty error state.
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_APPENDED);
    EXPECT_EQ(out,
              "ZVX Error: Illegal TOC token at top-level: 0x47 (71)\nZVX Error: File table of "
              "contents is corrupt.\nZVX Warning: Failure while reading map channel.\n");
    Stream badTr;
    badTr.u8(54).i64(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(load(172, {}, {{3, 5, badTr.b}}), 0) << error();
    out = testing::internal::GetCapturedStdout();
    // Unlike the map channel, the transaction channel prints only the warning line, without the
    // underlying cause.
    EXPECT_EQ(out, "\nZVX Warning: Failure while reading transaction channel.\n");
    // Reread on request.
    testing::internal::CaptureStdout();
    // The same damaged channel gives a failure when the second argument is 0 and a result of 0
    // when it is 1.
    EXPECT_NE(zvxiRereadTrChannel(file_, 0), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ZVX Warning: Failure while reading transaction channel.\n"), std::string::npos);
    EXPECT_EQ(zvxiRereadTrChannel(file_, 1), 0);
}

int g_metaRuns = 0;
TEST_F(ZvxTocTokens, MetaChannelRunsTheRegisteredReader)
{
    Stream meta;
    meta.u8(60).text("s").i32(1).u8(28);
    ASSERT_EQ(load(172, {}, {{4, 9, meta.b}}), 0) << error();
    // A meta channel without a registered reader counts as success, not as an error.
    EXPECT_EQ(zvxiReadMetaChannel(file_), 0);  // no reader registered
    g_metaRuns = 0;
    zvxiLoaderHooks()->metaTokens = [](ZvxFile* f) {
        ++g_metaRuns;
        uint8_t t = 0;
        // The reader starts at the first byte of the meta channel, here token 60, and need not
        // consume the rest.
        EXPECT_TRUE(zvxiTocByte(f, &t));
        EXPECT_EQ(t, 60);
        return zvxReportError(ZVX_ERR_FILE, "reader says no");
    };
    testing::internal::CaptureStdout();
    // The reader's own code is returned unchanged, while the last error code becomes
    // ZVX_ERR_APPENDED because a further line is added to its message.
    EXPECT_EQ(zvxiReadMetaChannel(file_), ZVX_ERR_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reader says no\nZVX Error: Failure while reading meta channel.\n");
    EXPECT_EQ(g_metaRuns, 1);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_APPENDED);
}

TEST_F(ZvxTocTokens, OldTransactionStreamWarning)
{
    // The complete hook runs during the open and before the mark is examined, so setting the mark
    // there brings up the warning without an old stream in the image.
    zvxiLoaderHooks()->complete = [](ZvxFile*) { zvxiLoaderMarks()->oldTrStreamsSeen = 1; };
    testing::internal::CaptureStdout();
    ASSERT_EQ(load(172, {}), 0) << error();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nZVX Warning: TR streams from a version prior to 6.4 were found\nin this file.  "
              "They are not supported and have been ignored.\n\n");
}

// ---- archive map ----

TEST(ZvxArchiveMap, InsertLookupWalkAndReport)
{
    void* owner = nullptr;
    // Static, so that the lambda can count without a capture; the assignment below is what resets
    // it when the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    auto cb = [](int32_t, int32_t, void*) { ++calls; };
    // The map hangs on a slot that starts null, and the first insert creates it. Of these six
    // calls only this one adds a pair, so the callback runs once: the others repeat 5, have a
    // number or channel out of range, or have no slot.
    zvxArchiveMapInsert(&owner, 5, 2, cb, nullptr);
    zvxArchiveMapInsert(&owner, 5, 3, cb, nullptr);
    zvxArchiveMapInsert(&owner, 0, 3, cb, nullptr);
    zvxArchiveMapInsert(&owner, 4, 0, cb, nullptr);
    zvxArchiveMapInsert(&owner, -1, 3, cb, nullptr);
    zvxArchiveMapInsert(nullptr, 6, 3, cb, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(zvxArchiveMapLookup(&owner, 5), 2);
    EXPECT_EQ(zvxArchiveMapLookup(&owner, 6), -1);
    EXPECT_EQ(zvxArchiveMapLookup(&owner, 0), -1);
    EXPECT_EQ(zvxArchiveMapLookup(nullptr, 5), -1);
    EXPECT_EQ(zvxArchiveMapContains(&owner, 5), 1);
    EXPECT_EQ(zvxArchiveMapContains(&owner, 4), 0);
    for (int an : {7, 3})
        zvxArchiveMapInsert(&owner, an, 1, nullptr, nullptr);
    std::vector<int> order;
    zvxArchiveMapForEach(
        &owner, [](int32_t an, int32_t, void* d) { static_cast<std::vector<int>*>(d)->push_back(an); },
        &order);
    EXPECT_EQ(order, (std::vector<int>{3, 5, 7}));
    // The destroy takes the map itself, not the slot, so owner still holds the old pointer
    // afterwards and must not be used again.
    zvxArchiveMapDestroy(static_cast<ZvxArchiveMap*>(owner));

    void* big = nullptr;
    for (int i = 1; i <= 1500; ++i)
        zvxArchiveMapInsert(&big, i, i % 7 + 1, nullptr, nullptr);
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    // One report covers at most 1000 pairs. The list starts with the number still unreported and
    // the number in this report, followed by the pairs, so it has 1002 elements; the next call
    // continues at 1001 with the remaining 500.
    EXPECT_EQ(zvxArchiveMapReport(&big, &ds), 1000);
    int argc = 0;
    const char** argv = nullptr;
    ASSERT_EQ(Tcl_SplitList(nullptr, Tcl_DStringValue(&ds), &argc, &argv), TCL_OK);
    ASSERT_EQ(argc, 1002);
    EXPECT_STREQ(argv[0], "1500");
    EXPECT_STREQ(argv[1], "1000");
    EXPECT_STREQ(argv[2], "1 2");
    Tcl_Free(reinterpret_cast<char*>(argv));
    // Tcl_DStringFree also leaves the string initialised and empty, so the next report can use it
    // without another init.
    Tcl_DStringFree(&ds);
    EXPECT_EQ(zvxArchiveMapReport(&big, &ds), 500);
    ASSERT_EQ(Tcl_SplitList(nullptr, Tcl_DStringValue(&ds), &argc, &argv), TCL_OK);
    EXPECT_STREQ(argv[0], "500");
    EXPECT_STREQ(argv[1], "500");
    EXPECT_STREQ(argv[2], "1001 1");
    Tcl_Free(reinterpret_cast<char*>(argv));
    Tcl_DStringFree(&ds);
    EXPECT_EQ(zvxArchiveMapCount(&big), 1500);  // reported pairs stay in the map
    EXPECT_EQ(zvxArchiveMapLookup(&big, 1000), 1000 % 7 + 1);
    zvxArchiveMapDestroy(static_cast<ZvxArchiveMap*>(big));
}

// ---- counts never size an allocation ahead of their entries ----

#if defined(__SANITIZE_ADDRESS__)
#define ZVX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested condition because a preprocessor without __has_feature could
// not parse it in the same expression as the defined() check.
#define ZVX_UNDER_ASAN 1
#endif
#endif

TEST_F(ZvxTocTokens, HugeCountsWithShortStreamsUnderAnAddressSpaceLimit)
{
#ifdef ZVX_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#else
    // Counts of about 2^31 whose entries are not there: an allocation sized from any of
    // them would need gigabytes and fail under a 1 GiB limit.
    const std::vector<Bytes> tocs = {
        Stream().u8(5).i32(1).i32(0).i32(0x7ffffff0).u8(1).i32(0).text("a").b,
        Stream().u8(5).i32(1).i32(0x7ffffff0).i32(0).u8(0).i32(0).text("a").b,
        Stream().u8(7).i32(1).u8(0).i32(0).i32(0x7ffffff0).text("m").i32(1).b,
        Stream().u8(49).i32(1).i32(0).i32(0x7ffffff0).i32(1).b,
        Stream().u8(31).i32(1).i32(0).i32(0x7fffffff).i32(0).i32(0).i32(3).text("a").i32(1).b,
        Stream().u8(31).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0x7ffffff0).text("a").i32(1).b,
        Stream().u8(42).i32(1).i32(0).i32(0).i32(0x7ffffff0).text("a").i32(1).b,
        Stream().u8(31).i32(1).i32(0).i32(3).i32(0x40168).i32(0x7ffffff0).text("a").i32(1).b,
    };
    for (size_t i = 0; i < tocs.size(); ++i) {
        SCOPED_TRACE(i);
        Stream t;
        t.raw(tocs[i]);
        tocImage(172, t.b).save(path());
        // The limit applies to a whole process, and a lowered hard limit cannot normally be raised
        // again, so each stream is opened in a child and the test process keeps its address space.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit lim{1ull << 30, 1ull << 30};
            setrlimit(RLIMIT_AS, &lim);
            ZvxFile* f = nullptr;
            const int r = zvxiFileOpen(path().c_str(), "tok", &f, 2, 0, nullptr);
            // Exit status 0 means the open failed with the file error; success or another code
            // gives 3. _exit skips the exit handlers and the flushing of stdio buffers copied from
            // the parent.
            _exit(r != 0 && zvxLastErrorCode() == ZVX_ERR_FILE ? 0 : 3);
        }
        int status = 0;
        // Waiting here also keeps the image in place until the child has read it, since the next
        // round writes to the same path.
        waitpid(pid, &status, 0);
        // A child killed by a signal, for example by an abort after a failed allocation, has no
        // exit status and is caught here.
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::remove(path().c_str());
#endif
}

}  // namespace

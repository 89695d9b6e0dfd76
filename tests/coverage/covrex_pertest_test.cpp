// Per-test counts: the store and its window, blocks of a file's per-test section, the
// tests limit, and the value matrix.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_pertest.h"

namespace covtest {
namespace {

// Stores counts per test for the bins of one coverpoint and reads them back, first through the
// temporary store, then through blocks of a scripted file section, and last checks the value
// matrix. A tests limit must be set before the first count, as it fixes the length of each record:
// one 32-bit word per test, in test order, with -1 for no count. A slot per bin holds the position
// of its record. The file tests fill the slots by hand and replace the block source, so reads pass
// through the block cache; the matrix tests feed the reader from a string.
class CovrexPerTest : public CovrexParts {
protected:
    covrexScope* cp = nullptr;
    std::vector<covrexObjT> tests;

    void SetUp() override
    {
        CovrexParts::SetUp();
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
        cp = scope(cg, "cp", COVREX_COVERPOINT);
        for (int i = 0; i < 4; ++i)
            bin(cp, ("b" + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
        for (int i = 0; i < 3; ++i)
            tests.push_back(covrex_AddTest(db, nullptr, ("t" + std::to_string(i)).c_str(), 1, 0, nullptr, 0,
                                           nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The limit is set without a database argument, so it would carry over into the tests that
        // follow.
        covrexi_set_store_segment_limit(0);
        CovrexParts::TearDown();
    }
    static covrexCoverDataT count(uint64_t n, uint32_t flags = 0x1)
    {
        covrexCoverDataT d{};
        d.type = COVREX_CVGBIN;
        d.flags = flags;
        d.data.int64 = n;
        return d;
    }
    /// The count read back, or -1 for none.
    int64_t get(int test, int index)
    {
        // The lookup result decides, not the count: a null return becomes -1, which stays distinct
        // from a stored count of zero.
        covrexCoverDataT d{};
        return covrex_GetCoverDataTest(db, tests[test], cp, index, &d) ? static_cast<int64_t>(d.data.int64)
                                                                       : -1;
    }
    std::vector<int32_t> storeWords(int64_t position, int n)
    {
        std::vector<int32_t> w(n);
        // Recent writes may still be only in the window, and the read below goes to the store
        // behind it. The last argument 1 lets the read run on across segment ends.
        covrexi_store_flush_window(db);
        EXPECT_EQ(covrexi_store_read(db, position, w.data(), 4 * n, 1), 4 * n);
        return w;
    }
    std::string lastText() const { return reports().empty() ? "" : reports().back().text; }
};

TEST_F(CovrexPerTest, RecordsWindowAndLimit)
{
    reports().clear();
    // No limit is set yet, so the length of a record is unknown and the count has to be refused.
    covrexCoverDataT five = count(5);
    EXPECT_EQ(covrex_AssocCoverDataTest(db, tests[1], cp, 0, &five), -1);
    EXPECT_EQ(lastText(), "Test limit value is not set yet.");
    covrex_SetNumTestsLimit(db, 3);
    EXPECT_EQ(covrexi_num_tests_limit(db), 3);
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[1], cp, 0, &five), 0);
    void** slot = covrexi_per_test_slot(db, cp, 0);
    ASSERT_NE(slot, nullptr);
    int64_t position = 0;
    // The slot holds the record's byte position itself in place of a pointer, so its bits are
    // copied out and never followed.
    std::memcpy(&position, slot, sizeof position);
    EXPECT_EQ(position, 4);  // just after the marker word
    // The first word is the marker 7. The record of bin 0 follows with three words, and test 1
    // owns the middle one.
    EXPECT_EQ(storeWords(0, 4), (std::vector<int32_t>{7, -1, 5, -1}));

    covrexCoverDataT nine = count(9);
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[2], cp, 0, &nine), 0);
    covrexCoverDataT noFlags = count(4, 0);
    // The first count for bin 1 creates a second record even though the value ends up as no count.
    // It starts at 4 + 3 * 4 = 16, right after the record of bin 0, and is all -1.
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[0], cp, 1, &noFlags), 0);
    EXPECT_EQ(get(1, 0), 5);
    EXPECT_EQ(get(2, 0), 9);
    EXPECT_EQ(get(0, 0), -1);
    EXPECT_EQ(get(0, 1), -1);  // neither 0x1 nor 0x2: stored as no count
    EXPECT_EQ(get(0, 2), -1);  // no record
    EXPECT_EQ(storeWords(4, 6), (std::vector<int32_t>{-1, 5, 9, -1, -1, -1}));
    // 0x100000007 does not fit the 32-bit word of a record and comes back as 7. Flag 0x2 alone is
    // enough for the count to be stored.
    covrexCoverDataT wide = count(0x100000007ull, 0x2);
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[0], cp, 0, &wide), 0);
    EXPECT_EQ(get(0, 0), 7);  // the low 32 bits
    covrexCoverDataT out{};
    ASSERT_NE(covrex_GetCoverDataTest(db, tests[0], cp, 0, &out), nullptr);
    // The count was stored with 0x2 but is read back with 0x1, so the caller's flags do not
    // survive the round trip.
    EXPECT_EQ(out.flags & 0x3, 0x1u);

    reports().clear();
    // Records of three words exist by now, and another limit would shift the place of each test in
    // them. The old value must stay in force.
    covrex_SetNumTestsLimit(db, 5);
    EXPECT_EQ(lastText(), "Too late to change the value of number of test limi.");
    EXPECT_EQ(covrexi_num_tests_limit(db), 3);

    // Refusals, and indexes that name no item fail without touching anything.
    EXPECT_EQ(covrex_AssocCoverDataTest(db, cp, cp, 0, &five), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");
    // A negative index other than -1 is a bad argument and is reported, whereas index 40 further
    // down fails as an item that does not exist.
    EXPECT_EQ(covrex_AssocCoverDataTest(db, tests[0], cp, -2, &five), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_AssocCoverDataTest.");
    EXPECT_EQ(covrex_GetCoverDataTest(db, tests[0], cp, 0, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function covrex_GetCoverDataTest.");
    EXPECT_EQ(covrex_AssocCoverDataTest(db, tests[0], cp, 40, &five), -1);
    EXPECT_EQ(get(0, 40), -1);
    // This fourth test has index 3, while records have places for 0 to 2 only.
    covrexObjT late = covrex_AddTest(db, nullptr, "t3", 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                     0, nullptr, nullptr);
    EXPECT_EQ(covrex_AssocCoverDataTest(db, late, cp, 0, &five), -1);  // beyond the limit

    // The upper bound belongs to the valid range, so 100.0 passes and 100.5 does not.
    EXPECT_EQ(covrex_SetTestplanCoverage(db, 100.0), 0);
    EXPECT_EQ(covrex_SetTestplanCoverage(db, 100.5), -1);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_SetTestplanCoverage.");
    EXPECT_EQ(covrex_SetTestplanCoverage(db, -0.1), -1);
}

TEST_F(CovrexPerTest, RecordsAcrossSegmentsAndWindowEnd)
{
    covrexi_set_store_segment_limit(16);  // the marker and one record of three counts
    covrex_SetNumTestsLimit(db, 3);
    // The limit of 16 bytes is filled by the marker and the first record, 4 + 12. Each later
    // record would make 24 bytes with one more in the same segment, so it opens a new one.
    for (int i = 0; i < 4; ++i) {
        covrexCoverDataT d = count(10 + i);
        ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[i % 3], cp, i, &d), 0) << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(get(i % 3, i), 10 + i) << i;
        covrexCoverDataT d = count(20 + i);
        // Writes a second test's count into a record that already exists, possibly in an older
        // segment. The next loop checks that the first count is still there beside it.
        ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[(i + 1) % 3], cp, i, &d), 0);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(get(i % 3, i), 10 + i);
        EXPECT_EQ(get((i + 1) % 3, i), 20 + i);
    }
    // Segments are linked from the newest to the oldest, so the count has to start at the newest.
    auto* p = covrexi_per_test(db);
    int segments = 0;
    for (covrexStoreSegment* s = p->newest; s; s = s->older)
        ++segments;
    EXPECT_EQ(segments, 4);  // the marker shares the first with a record
    EXPECT_EQ(covrexi_store_size(db), 4 + 4 * 12);
    // Reading across segment ends with spill.
    std::vector<int32_t> all(13);
    // Without the flush, the last counts could be missing from the 52 bytes read back.
    covrexi_store_flush_window(db);
    EXPECT_EQ(covrexi_store_read(db, 0, all.data(), 52, 1), 52);
    EXPECT_EQ(all[0], 7);
    // With 0 as the last argument, the read ends at the first segment's end and returns 16 of the
    // 52 bytes asked for. Callers have to check the length they got.
    EXPECT_EQ(covrexi_store_read(db, 0, all.data(), 52, 0), 16);

    // A window write at the very end of the store extends what the window holds.
    int64_t end = covrexi_store_size(db);
    // The position is one past the last byte. The value must be readable from the window at once,
    // and the store grows by one word when the window is flushed.
    ASSERT_EQ(covrexi_store_put(db, end, 0, 77), 0);
    EXPECT_EQ(covrexi_store_get(db, end, 0), 77);
    ASSERT_EQ(covrexi_store_flush_window(db), 0);
    EXPECT_EQ(covrexi_store_size(db), end + 4);
    int32_t word = 0;
    EXPECT_EQ(covrexi_store_read(db, end, &word, 4, 0), 4);
    EXPECT_EQ(word, 77);

    // The names are copied out first because the segment list is gone after the release. The
    // release must also delete the files on disk, which the last loop checks.
    std::vector<std::string> names;
    for (covrexStoreSegment* s = p->newest; s; s = s->older)
        names.push_back(s->name);
    covrexi_store_release(db);
    for (const std::string& n : names)
        EXPECT_NE(access(n.c_str(), F_OK), 0) << n;
}

// ---------------------------------------------------------------------------------------
// counts read from a file's per-test section through scripted blocks
// ---------------------------------------------------------------------------------------

std::vector<std::vector<uint8_t>>& blocks()
{
    // A function-local static shared by the block source, which is a plain function without access
    // to the fixture.
    static std::vector<std::vector<uint8_t>> b;
    return b;
}
std::vector<int64_t>& loads()
{
    // Block numbers in the order the source was asked for them. A request answered from the cache
    // adds nothing, which is how the tests tell a hit from a load.
    static std::vector<int64_t> l;
    return l;
}

/// Buffers handed to the block cache; they live until the next test's set-up.
std::vector<std::vector<uint8_t>>& buffers()
{
    static std::vector<std::vector<uint8_t>> b;
    return b;
}

int scriptedBlock(covrexT, int64_t n, void** slot, int64_t* length)
{
    // Noted before the range check, so a failed request counts as a load as well.
    loads().push_back(n);
    // Blocks are numbered from 1, and anything outside the script fails as an unreadable block
    // would.
    if (n < 1 || n > static_cast<int64_t>(blocks().size()))
        return -1;
    const std::vector<uint8_t>& b = blocks()[static_cast<size_t>(n - 1)];
    // An empty slot gets a new buffer, while a slot that already has one is filled again in place.
    // The 64 bytes suffice because the tests here split into blocks of at most 8.
    if (!*slot) {
        buffers().emplace_back(64);
        *slot = buffers().back().data();
    }
    std::memcpy(*slot, b.data(), b.size());
    *length = static_cast<int64_t>(b.size());
    return 0;
}

/// A section of words split into blocks of blockSize bytes.
void makeBlocks(const std::vector<uint32_t>& words, size_t blockSize, bool reversed)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        // Bytes are laid out lowest first, so swapping the word beforehand gives the opposite
        // order: 258 becomes 02 01 00 00 or, when reversed, 00 00 01 02.
        uint32_t v = reversed ? covrexi_swap32(w) : w;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    blocks().clear();
    // The last block may be shorter: 28 bytes in blocks of 6 give four full ones and one of 4.
    for (size_t at = 0; at < bytes.size(); at += blockSize)
        blocks().emplace_back(bytes.begin() + static_cast<long>(at),
                              bytes.begin() + static_cast<long>(std::min(bytes.size(), at + blockSize)));
}

class CovrexPerTestFile : public CovrexPerTest {
protected:
    void SetUp() override
    {
        CovrexPerTest::SetUp();
        loads().clear();
        buffers().clear();
        buffers().reserve(1024);  // the cache keeps pointers into them
        // From here on, file blocks come from the script, so no real file is needed.
        covrexi_per_test(db)->blockSource = scriptedBlock;
    }
    void point(int index, int64_t position)
    {
        // Writes the position into the slot just as the store does, but here it counts from the
        // start of the scripted section. The flag tells the database that it has per-test data
        // although nothing was stored through the API.
        void** slot = covrexi_per_test_slot(db, cp, index);
        ASSERT_NE(slot, nullptr);
        std::memcpy(slot, &position, sizeof position);
        db->hasPerTestData = 1;
    }
};

TEST_F(CovrexPerTestFile, CountsStraddlingBlocksAndByteOrders)
{
    struct Case {
        bool reversed;
        size_t blockSize;
    };
    // Block sizes 6 and 5 cut through counts: the first one lies in bytes 4 to 7, and with size 5
    // only its first byte is in block 1. Size 8 is the plain case, where no word is split.
    for (const Case& c : {Case{false, 6}, Case{true, 6}, Case{false, 8}, Case{true, 5}}) {
        // Each case needs a new database, since cached blocks and the byte order found for one
        // layout would be wrong for the next.
        covrexT d = open(COVREX_API_VERSION);
        db = d;
        covrexi_per_test(d)->blockSource = scriptedBlock;
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP, d);
        cp = scope(cg, "cp", COVREX_COVERPOINT, d);
        bin(cp, "b0", COVREX_CVGBIN, 0, 0, d);
        bin(cp, "b1", COVREX_CVGBIN, 0, 0, d);
        tests.clear();
        for (int i = 0; i < 3; ++i)
            tests.push_back(covrex_AddTest(d, nullptr, ("t" + std::to_string(i)).c_str(), 1, 0, nullptr, 0,
                                           nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
        // marker, record of b0 at 4 (three counts), record of b1 at 16.
        makeBlocks({7, 0x01020304u, 0xffffffffu, 0, 258, 0xffffffffu, 65536}, c.blockSize, c.reversed);
        point(0, 4);
        point(1, 16);
        // All four bytes differ, so a wrong order or a wrong join at a block end changes the
        // value.
        EXPECT_EQ(get(0, 0), 0x01020304) << c.blockSize << c.reversed;
        EXPECT_EQ(get(1, 0), -1);
        EXPECT_EQ(get(2, 0), 0);  // a zero count is not swapped
        EXPECT_EQ(get(0, 1), 258);
        EXPECT_EQ(get(2, 1), 65536);
        EXPECT_EQ(covrexi_per_test(d)->swap, c.reversed ? 1 : 0);
    }
    // Corrupt positions and missing blocks give no count, never a crash.
    point(0, 4000);
    EXPECT_EQ(get(0, 0), -1);
    point(0, -8);
    EXPECT_EQ(get(0, 0), -1);
}

TEST_F(CovrexPerTestFile, BlockCacheAges)
{
    std::vector<uint32_t> words(60);
    // The first word is the marker; any other word equals its own index, so a block's content
    // shows which one was returned.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t>(i == 0 ? 7 : i);
    makeBlocks(words, 8, false);  // 30 blocks of two words
    // Ten blocks fill the cache. The null length pointer is allowed when the caller does not need
    // the size.
    for (int64_t n = 1; n <= 10; ++n)
        ASSERT_NE(covrexi_file_block(db, n, nullptr), nullptr);
    EXPECT_EQ(loads().size(), 10u);
    covrexi_file_block(db, 1, nullptr);  // a hit: block 1 is now the youngest
    EXPECT_EQ(loads().size(), 10u);
    covrexi_file_block(db, 11, nullptr);  // evicts the oldest: block 2
    covrexi_file_block(db, 1, nullptr);
    EXPECT_EQ(loads().size(), 11u);
    // Block 2 was dropped for block 11, so it has to be loaded again and the count rises to 12.
    covrexi_file_block(db, 2, nullptr);
    EXPECT_EQ(loads().size(), 12u);
    int64_t length = 0;
    auto* b = static_cast<uint32_t*>(covrexi_file_block(db, 11, &length));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(length, 8);
    // Block 11 begins after ten blocks of two words, at word 20.
    EXPECT_EQ(b[0], 20u);
    EXPECT_EQ(covrexi_file_block(db, 99, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------
// the value matrix
// ---------------------------------------------------------------------------------------

/// A text for the matrix reader: its lines, and its raw bytes for the texts in it.
struct TextSource {
    std::string data;
    // The read position is shared by the line reader and the byte reader, so raw texts can follow
    // directly after a line.
    size_t at = 0;
};

CovrexTextSource sourceOf(TextSource* s)
{
    CovrexTextSource src{};
    // Only the pointer is kept, so the text source has to outlive the reader built on it.
    src.ctx = s;
    src.read_line = [](void* ctx, dstr* line) {
        auto* ts = static_cast<TextSource*>(ctx);
        // Returning 0 means the end of the text. A last line without a newline is still delivered,
        // and the position then stays at the end, so the next call stops.
        if (ts->at >= ts->data.size())
            return 0;
        size_t nl = ts->data.find('\n', ts->at);
        size_t end = nl == std::string::npos ? ts->data.size() : nl;
        // The caller's string is emptied first, as the reader may pass the same one for each line.
        dstrResize(line, 0);
        dstrAppendN(line, ts->data.data() + ts->at, end - ts->at);
        ts->at = end == ts->data.size() ? end : end + 1;
        return 1;
    };
    src.read_bytes = [](void* ctx, void* buffer, int64_t n) {
        auto* ts = static_cast<TextSource*>(ctx);
        // Either all bytes are delivered or none: a short text returns -1 and leaves the position
        // where it was.
        if (static_cast<int64_t>(ts->data.size() - ts->at) < n)
            return -1;
        std::memcpy(buffer, ts->data.data() + ts->at, static_cast<size_t>(n));
        ts->at += static_cast<size_t>(n);
        return 0;
    };
    src.remaining = [](void*) -> int64_t { return -1; };
    return src;
}

TEST_F(CovrexPerTest, MatrixDefaultsCellsAndTextForm)
{
    covrexT w = covrex_OpenWriteStream(path("m.cdb").c_str());
    ASSERT_NE(w, nullptr);
    auto* m = static_cast<covrexValueMatrix*>(w->valueMatrix);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 6);
    EXPECT_EQ(m->columns, 4);
    EXPECT_EQ(m->cellSize, 16);
    for (int r = 0; r < 6; ++r) {
        // Cells lie row by row, so column 1 of row r is at r * 4 + 1. It holds texts and starts as
        // "-", while the other columns start as the integer -1.
        EXPECT_EQ(m->cells[r * 4 + 1].type, COVREX_ATTR_STRING);
        EXPECT_STREQ(m->cells[r * 4 + 1].u.svalue, "-");
        for (int c : {0, 2, 3}) {
            EXPECT_EQ(m->cells[r * 4 + c].type, COVREX_ATTR_INT64);
            EXPECT_EQ(m->cells[r * 4 + c].u.i64value, -1);
        }
    }
    covrex_Close(w);

    covrexAttrValueT number{};
    number.type = COVREX_ATTR_INT;
    number.u.ivalue = 3;
    std::string text = "owned";
    covrexAttrValueT str{};
    str.type = COVREX_ATTR_STRING;
    str.u.svalue = text.c_str();
    // Column 1 takes no number and the refused call must leave the old "-" in place. The opposite
    // is allowed: a text goes into column 2 below.
    EXPECT_EQ(covrexi_set_matrix_cell(db, 0, 1, &number), -1);
    covrexAttrValueT* cell = nullptr;
    ASSERT_EQ(covrexi_matrix_cell(db, 0, 1, &cell), 0);
    EXPECT_STREQ(cell->u.svalue, "-");
    EXPECT_EQ(covrexi_set_matrix_cell(db, 2, 2, &str), 0);
    // Changes the caller's buffer after the call, so a cell that merely kept the pointer would now
    // read "Xwned".
    text[0] = 'X';
    ASSERT_EQ(covrexi_matrix_cell(db, 2, 2, &cell), 0);
    EXPECT_STREQ(cell->u.svalue, "owned");  // a copy
    // Cells outside the matrix give 1, which callers can tell from the -1 for a refused value or a
    // missing output pointer.
    EXPECT_EQ(covrexi_set_matrix_cell(db, 6, 0, &number), 1);
    EXPECT_EQ(covrexi_set_matrix_cell(db, 0, 4, &number), 1);
    EXPECT_EQ(covrexi_set_matrix_cell(db, -1, 0, &number), 1);
    EXPECT_EQ(covrexi_matrix_cell(db, 0, 0, nullptr), -1);

    covrexObjT t = tests[0];
    // A test has no matrix of its own until its first cell is set, so reading before that fails.
    EXPECT_EQ(covrexi_test_matrix_cell(db, t, 0, 0, &cell), -1);  // none yet
    EXPECT_EQ(covrexi_set_test_matrix_cell(db, t, 5, 3, &number), 0);
    ASSERT_EQ(covrexi_test_matrix_cell(db, t, 5, 3, &cell), 0);
    EXPECT_EQ(cell->u.ivalue, 3);
    reports().clear();
    EXPECT_EQ(covrexi_set_test_matrix_cell(db, cp, 0, 0, &number), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");

    // Text form round trip, and a file matrix smaller than 6 x 4.
    dstr out;
    dstrInit(&out);
    ASSERT_EQ(covrexi_write_matrix_text(db, &out, covrexi_value_matrix(db)), 0);
    // Taken with its length and copied before the buffer is freed.
    std::string written(dstrValue(&out), dstrLength(&out));
    dstrFree(&out);
    EXPECT_EQ(written.substr(0, 7), "6 4 16\n");
    TextSource ls{written};
    CovrexTextSource src = sourceOf(&ls);
    covrexValueMatrix* back = nullptr;
    ASSERT_EQ(covrexi_read_matrix_text(db, &src, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->cells[2 * 4 + 2].u.svalue, "owned");
    // The database's own cell was never set. The 3 written above went into the matrix of one test
    // and must not show up here.
    EXPECT_EQ(back->cells[5 * 4 + 3].u.i64value, -1);

    // Bounds have to come from the matrix in use and not from the default size: row 2 and column 3
    // are valid in 6 x 4 but not here.
    covrexValueMatrix* small = covrexi_new_value_matrix(db, 2, 2, 16);
    ASSERT_NE(small, nullptr);
    db->valueMatrix = small;
    EXPECT_EQ(covrexi_set_matrix_cell(db, 2, 0, &number), 1);  // row 2 does not exist
    EXPECT_EQ(covrexi_set_matrix_cell(db, 1, 3, &number), 1);
    EXPECT_EQ(covrexi_set_matrix_cell(db, 1, 1, &str), 0);

    // Headers without numbers, with a negative size or with far too many cells are refused before
    // a matrix is handed out, so the output stays null.
    for (const char* bad : {"no numbers", "-1 4 16", "100000 100000 16"}) {
        TextSource b{bad};
        CovrexTextSource bs = sourceOf(&b);
        covrexValueMatrix* none = nullptr;
        EXPECT_EQ(covrexi_read_matrix_text(db, &bs, &none), -1) << bad;
        EXPECT_EQ(none, nullptr);
    }
    // The header announces four cells but the text ends after two more lines, and the reader must
    // report that instead of returning a half-filled matrix as a success.
    TextSource cut{"2 2 16\n5\n1\n"};
    CovrexTextSource cs = sourceOf(&cut);
    covrexValueMatrix* partial = nullptr;
    EXPECT_NE(covrexi_read_matrix_text(db, &cs, &partial), 0);
}

}  // namespace
}  // namespace covtest

// The history section of a token-form file (test records with every field, tags,
// attributes, summary and value matrix; testplan and mergee nodes with their parent
// links), damaged history records, and test-hit masks derived from per-test counts.
#include "covrex_attr_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_lossless.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_history.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_side.h"

namespace covtest {
namespace {

// Fixture for tests that write real files into the base fixture's directory and open them again.
// CovrexLossless below derives from it.
class CovrexTokenHistory : public CovrexParts {
protected:
    void SetUp() override
    {
        CovrexParts::SetUp();
        // Real files from here on: the stream and the token form in place of the doubles.
    }

    std::string file(const char* name) const { return dir + "/" + name; }

    // Returns null when the open fails. Only a real handle joins the opened list, so callers must
    // check the result before using it.
    covrexT reopen(const std::string& path)
    {
        covrexT d = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
        if (d)
            opened.push_back(d);
        return d;
    }

    // Searches tests, then testplans, then merge nodes, and returns the first node with that
    // logical name, or null. Names therefore have to be unique across the three kinds. Test
    // records are read through covrexHistoryNode too, so the two types must agree on where
    // logicalName lies.
    static covrexObjT findNode(covrexT d, const char* name)
    {
        for (uint32_t code : {COVREX_HISTORYNODE_TEST, COVREX_HISTORYNODE_TESTPLAN, COVREX_HISTORYNODE_MERGE})
            for (covrexObjT n = covrex_NextHistoryNode(d, nullptr, code); n;
                 n = covrex_NextHistoryNode(d, n, code))
                if (std::strcmp(static_cast<covrexHistoryNode*>(n)->logicalName, name) == 0)
                    return n;
        return nullptr;
    }
};

// Only name, status and comment vary. The save test checks the fixed values one by one after
// reading, so a change here must be repeated there.
covrexObjT addTest(covrexT db, const char* name, int status, const char* comment)
{
    return covrex_AddTest(db, "/work/run.cdb", name, status, 12.5, "ns", 0.25, "77", "run -c", "-sv_seed 77",
                          comment, 1, "Mon Dec 14", "eng");
}

// Spreads the features over several nodes: t0 has the attribute and tags, t2 the summary and
// matrix cell, and m1 has plan as its parent. A value that lands on the wrong record then shows up
// as a difference.
TEST_F(CovrexTokenHistory, TestRecordsAndNodesSurviveASave)
{
    // The line break in the comment must survive the save; the next two tests have a null and an
    // empty comment.
    covrexObjT t0 = addTest(db, "t0", 1, "two\nlines");
    covrexObjT t1 = addTest(db, "t1", 2, nullptr);
    covrexObjT t2 = addTest(db, "t2", 3, "");
    ASSERT_TRUE(t0 && t1 && t2);
    // The removal leaves a gap. After the read t2 must still have index 2, and a new test must get
    // 3, not the free 1 or the number of remaining tests, 2.
    ASSERT_EQ(covrex_RemoveTest(db, t1), 0);  // index 1 is never given again

    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = 42;
    // Index -1 attaches the attribute to the test itself and not to one of its items.
    ASSERT_EQ(covrex_AttrAdd(db, t0, -1, "USERKEY", &v), 0);
    ASSERT_EQ(ucis_AddObjTag(db, t0, "first"), 0);
    ASSERT_EQ(ucis_AddObjTag(db, t0, "second"), 0);

    // Only entries 3 and 43 are filled. The rest stay zero and must come back as zero, since the
    // whole structure is compared later. The -4 checks that a negative number keeps its sign.
    covrexTestSummary summary{};
    for (int i = 0; i < 5; ++i)
        summary.words[i] = 10 + i;
    summary.types[3] = covrexSummaryEntry{0.5, 0.75, 3, -4};
    summary.types[43] = covrexSummaryEntry{1.0, 2.0, 5, 6};
    ASSERT_EQ(covrex_SetTestSummary(db, t2, &summary), 0);
    covrexAttrValueT text{};
    text.type = COVREX_ATTR_STRING;
    text.u.svalue = "cell text";
    ASSERT_EQ(covrexi_set_test_matrix_cell(db, t2, 2, 1, &text), 0);

    // The parent is created first because m1 needs its handle. The $HOME in the path must come
    // back literally, not expanded.
    covrexObjT plan = ucis_CreateHistoryNode(db, nullptr, "plan", "/plans/$HOME.xml", 4096);
    covrexObjT merged = ucis_CreateHistoryNode(db, plan, "m1", "/work/m1.cdb", 2);
    ASSERT_TRUE(plan && merged);

    std::string path = file("history.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    covrexT back = reopen(path);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(covrex_NextHistoryNode(back, nullptr, COVREX_HISTORYNODE_TEST), nullptr);

    covrexObjT r0 = findNode(back, "t0");
    covrexObjT r2 = findNode(back, "t2");
    ASSERT_TRUE(r0 && r2);
    EXPECT_EQ(findNode(back, "t1"), nullptr);
    EXPECT_EQ(covrex_GetTestIndex(back, r0), 0);
    EXPECT_EQ(covrex_GetTestIndex(back, r2), 2);
    // A test added to the read database takes the next free index, not a removed one.
    covrexObjT t3 = addTest(back, "t3", 1, nullptr);
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(covrex_GetTestIndex(back, t3), 3);

    const char *fileName = nullptr, *name = nullptr, *unit = nullptr, *seed = nullptr, *command = nullptr,
               *args = nullptr, *comment = nullptr, *date = nullptr, *user = nullptr;
    int status = 0, compulsory = 0;
    double sim = 0, cpu = 0;
    ASSERT_EQ(covrex_GetTestData(back, r0, &fileName, &name, &status, &sim, &unit, &cpu, &seed, &command,
                                 &args, &comment, &compulsory, &date, &user),
              0);
    EXPECT_STREQ(name, "t0");
    EXPECT_EQ(status, 1);
    EXPECT_DOUBLE_EQ(sim, 12.5);
    EXPECT_DOUBLE_EQ(cpu, 0.25);
    EXPECT_STREQ(unit, "ns");
    EXPECT_STREQ(seed, "77");
    EXPECT_STREQ(command, "run -c");
    EXPECT_STREQ(args, "-sv_seed 77");
    EXPECT_STREQ(comment, "two\nlines");
    EXPECT_EQ(compulsory, 1);
    EXPECT_STREQ(date, "Mon Dec 14");
    EXPECT_STREQ(user, "eng");

    covrexAttrValueT got{};
    ASSERT_EQ(covrex_AttrGet(back, r0, -1, "USERKEY", &got), 1);
    EXPECT_EQ(got.u.ivalue, 42);
    auto* rt0 = static_cast<covrexTestRecord*>(r0);
    std::vector<std::string> tags;
    for (auto* n = static_cast<covrexTagNode*>(rt0->tags); n; n = n->next)
        tags.push_back(n->text);
    auto* ot0 = static_cast<covrexTestRecord*>(t0);
    std::vector<std::string> before;
    for (auto* n = static_cast<covrexTagNode*>(ot0->tags); n; n = n->next)
        before.push_back(n->text);
    // The tag order is compared with the list of the original record, so the test does not depend
    // on whether new tags are added at the front or the back.
    EXPECT_EQ(tags, before);
    EXPECT_EQ(tags.size(), 2u);

    auto* s = static_cast<const covrexTestSummary*>(covrexi_get_test_summary(back, r2));
    ASSERT_NE(s, nullptr);
    // Compares every byte, so an unused entry that came back filled would fail as well.
    EXPECT_EQ(std::memcmp(s, &summary, sizeof summary), 0);
    // A test without a summary gives null, not a summary of zeros.
    EXPECT_EQ(covrexi_get_test_summary(back, r0), nullptr);
    covrexAttrValueT* cell = nullptr;
    ASSERT_EQ(covrexi_test_matrix_cell(back, r2, 2, 1, &cell), 0);
    EXPECT_STREQ(cell->u.svalue, "cell text");

    covrexObjT rplan = findNode(back, "plan");
    covrexObjT rm = findNode(back, "m1");
    ASSERT_TRUE(rplan && rm);
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(rplan)->physicalName, "/plans/$HOME.xml");
    // The parent must be the node object of the reopened database, so the pointers themselves are
    // compared.
    EXPECT_EQ(ucis_GetHistoryNodeParent(back, rm), rplan);
}

// Builds each file by hand, as the normal save would not write such records. Apart from the one
// history record the file is complete, so a failed read can be put down to that record.
TEST_F(CovrexTokenHistory, DamagedHistoryRecordsFailTheRead)
{
    struct Case {
        const char* what;
        int32_t word;
        int32_t kind;
    };
    // Each case breaks one thing: the first two keep the object word 7 and change the kind, and
    // the third keeps a usable kind and changes the word.
    const Case cases[] = {
        {"unknown kind", 7, 3},
        {"attribute-list kind", 7, 0x2000},
        {"object word other than 7", 5, 1},
    };
    for (const Case& c : cases) {
        std::string path = file("bad.cdb");
        covrexT w = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
        ASSERT_EQ(covrexi_open_db_file(w, path.c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(w), 0);
        covrexi_write_db_record(w);
        covrexi_write_tree_end(w);
        ASSERT_EQ(covrexi_write_section(w), 0);
        // The value matrix, attributes and tags come before the history nodes. They are written
        // even though empty, so that the reader arrives at the bad record where it expects a node.
        covrexi_write_value_matrix(w);
        covrexi_put_attributes(w, nullptr);
        covrexi_put_tags(w, nullptr);
        // The record is the object word, the kind and four texts. The texts are present in each
        // case, so the read cannot fail merely for lack of them.
        covrexi_put_int(w, c.word);
        covrexi_put_int(w, c.kind);
        for (const char* t : {"x", "", "", ""})
            covrexi_put_text(w, t);
        covrexi_token_write_history_end(w);
        covrexi_write_name_list(w);
        covrexi_write_comment_table(w);
        ASSERT_EQ(covrexi_write_string_table(w), 0);
        ASSERT_EQ(covrexi_close_db_file(w), 0);
        covrexi_free_handle(w);

        covrexT r = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
        EXPECT_EQ(covrexi_token_read(r, path.c_str(), nullptr, nullptr), -1) << c.what;
        covrexi_free_handle(r);
    }
}

// A mask has one bit per test up to the limit, set when that test's count for the item is above
// zero. Test n is bit n % 8 of byte n / 8.
TEST_F(CovrexTokenHistory, MaskDerivedFromPerTestCounts)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    for (int i = 0; i < 3; ++i)
        bin(cp, ("b" + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
    std::vector<covrexObjT> tests;
    for (int i = 0; i < 10; ++i)
        tests.push_back(addTest(db, ("t" + std::to_string(i)).c_str(), 1, nullptr));
    // The limit gives the mask its size: 10 tests need 10 bits, which take 2 bytes.
    covrex_SetNumTestsLimit(db, 10);
    auto count = [](uint64_t n) {
        covrexCoverDataT d{};
        d.type = COVREX_CVGBIN;
        d.flags = 0x1;
        d.data.int64 = n;
        return d;
    };
    covrexCoverDataT five = count(5), zero = count(0), one = count(1);
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[0], cp, 1, &five), 0);
    // This stores a record whose count is zero. It must not set bit 3, so having a record is not
    // the same as having hit the bin.
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[3], cp, 1, &zero), 0);  // a zero count
    ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[9], cp, 1, &one), 0);

    covrexTestMaskT mask{};
    ASSERT_EQ(covrex_GetCoverTestMask(db, cp, 1, &mask), 0);
    EXPECT_EQ(mask.bitcount, 10);
    EXPECT_EQ(mask.bytecount, 2);
    ASSERT_NE(mask.bytes, nullptr);
    EXPECT_EQ(mask.bytes[0], 0x01);  // test 0; test 3 counted zero
    EXPECT_EQ(mask.bytes[1], 0x02);  // test 9 = bit 1 of byte 1

    // An item without a record of counts has no vector.
    covrexTestMaskT none{};
    // Bin 0 never had counts associated. The call fails and leaves the caller's zeroed mask as it
    // was.
    EXPECT_EQ(covrex_GetCoverTestMask(db, cp, 0, &none), -1);
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(none.bytecount, 0);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// Adds a coverpoint with four bins and the tests t0 to t2 to the base fixture, so per-test counts
// have items and tests to refer to.
class CovrexLossless : public CovrexTokenHistory {
protected:
    covrexScope* cp = nullptr;
    std::vector<covrexObjT> tests;

    void SetUp() override
    {
        CovrexTokenHistory::SetUp();
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
        cp = scope(cg, "cp", COVREX_COVERPOINT);
        for (int i = 0; i < 4; ++i)
            bin(cp, ("b" + std::to_string(i)).c_str(), COVREX_CVGBIN, 1);
        for (int i = 0; i < 3; ++i)
            tests.push_back(addTest(db, ("t" + std::to_string(i)).c_str(), 1, nullptr));
    }
    void TearDown() override
    {
        // The limit is set without naming a database, so it would outlast this test and affect
        // later ones in the same process.
        covrexi_set_store_segment_limit(0);
        CovrexTokenHistory::TearDown();
    }
    // Gives -1 when the test has no record for the item, which keeps that case apart from a
    // recorded zero. The expected tables use -1 in the same sense.
    static int64_t countOf(covrexT d, covrexObjT test, covrexScopeT s, int index)
    {
        covrexCoverDataT data{};
        return covrex_GetCoverDataTest(d, test, s, index, &data) ? static_cast<int64_t>(data.data.int64) : -1;
    }
    covrexScopeT findCp(covrexT d) { return covrex_MatchScopeByPath(d, "/top/cg/cp"); }
    covrexObjT testOf(covrexT d, int i) { return covrexi_find_test(d, ("t" + std::to_string(i)).c_str(), 0); }
};

TEST_F(CovrexLossless, PerTestCountsTravelInSegmentFour)
{
    covrex_SetNumTestsLimit(db, 3);
    // Rows are tests and columns are bins. Entries of -1 are never associated, while the 0 for t0
    // and bin 2 is stored and must come back as 0.
    const int64_t counts[3][4] = {{5, -1, 0, 7}, {-1, 2, -1, 8}, {1, -1, -1, 9}};
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 4; ++i)
            if (counts[t][i] >= 0) {
                covrexCoverDataT d{};
                d.type = COVREX_CVGBIN;
                d.flags = 0x1;
                d.data.int64 = static_cast<uint64_t>(counts[t][i]);
                ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[t], cp, i, &d), 0);
            }
    std::string first = file("pertest.cdb");
    ASSERT_EQ(covrexi_token_save(db, first.c_str()), 0);
    // The store stays with the database: it can be saved again.
    EXPECT_EQ(countOf(db, tests[1], cp, 3), 8);

    // Opens the path afresh on each call. A failed ASSERT inside the lambda leaves only the
    // lambda, so the test itself goes on to its next step.
    auto check = [&](const std::string& path) {
        covrexT back = reopen(path);
        ASSERT_NE(back, nullptr) << path;
        covrexScopeT s = findCp(back);
        ASSERT_NE(s, nullptr) << path;
        EXPECT_EQ(covrexi_num_tests_limit(back), 3) << path;
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(countOf(back, testOf(back, t), s, i), counts[t][i])
                    << path << " test " << t << " item " << i;
        covrexTestMaskT mask{};
        ASSERT_EQ(covrex_GetCoverTestMask(back, s, 3, &mask), 0) << path;
        EXPECT_EQ(mask.bitcount, 3);
        // All three tests hit bin 3, giving binary 111. Bin 0 was hit by t0 and t2 but not by t1,
        // giving binary 101 or 0x5 below.
        EXPECT_EQ(mask.bytes[0], 0x7);
        ASSERT_EQ(covrex_GetCoverTestMask(back, s, 0, &mask), 0) << path;
        EXPECT_EQ(mask.bytes[0], 0x5);
    };
    check(first);

    // Copied from the input file into a second file, then saved over its own file.
    covrexT back = reopen(first);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(findCp(back), nullptr);
    std::string second = file("copy.cdb");
    ASSERT_EQ(covrexi_token_save(back, second.c_str()), 0);
    check(second);
    // The target is the very file this handle was opened from, so the per-test data must be
    // carried over before the old content is lost.
    ASSERT_EQ(covrexi_token_save(back, first.c_str()), 0);
    check(first);
}

// The bins of two- and six-bin toggles keep their own keys into the per-test data, in
// either file form.
TEST_F(CovrexLossless, FixedToggleBinsKeepTheirPerTestCountsInBothForms)
{
    covrex_SetNumTestsLimit(db, 3);
    struct Toggle {
        const char* name;
        int kind;
        int bins;
    };
    const Toggle toggles[] = {{"t4", 4, 2}, {"t7", 7, 6}};
    // Gives a different, nonzero count to each combination: toggle 1, test 2, bin 5 is 100 + 20 +
    // 5 + 1 = 126. Bins that shared a key would show each other's number.
    auto perTest = [](int toggle, int t, int bin) { return toggle * 100 + t * 10 + bin + 1; };
    for (int k = 0; k < 2; ++k) {
        covrexScopeT s = covrex_CreateToggle(db, top, toggles[k].name, nullptr, 0, toggles[k].kind, 0);
        ASSERT_NE(s, nullptr);
        for (int b = 0; b < toggles[k].bins; ++b) {
            covrexCoverDataT d{};
            d.type = COVREX_TOGGLEBIN;
            d.flags = 0x1;
            d.data.int64 = 1;
            ASSERT_GE(
                covrex_CreateNextCover(
                    db, s, covrexi_toggle_bin_name(static_cast<uint8_t>(toggles[k].kind), b), &d, nullptr),
                0);
            for (int t = 0; t < 3; ++t) {
                // The same structure is reused: the 1 above is the bin's own count, and from here
                // on it holds the count of a single test.
                d.data.int64 = static_cast<uint64_t>(perTest(k, t, b));
                ASSERT_EQ(covrex_AssocCoverDataTest(db, tests[t], s, b, &d), 0);
            }
        }
    }
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::string path = file(text ? "toggles.txt.cdb" : "toggles.cdb");
        ASSERT_EQ(text ? covrexi_text_save(db, path.c_str()) : covrexi_token_save(db, path.c_str()), 0);
        // The same open call serves both forms; the caller does not say which one the file has.
        covrexT back = reopen(path);
        ASSERT_NE(back, nullptr);
        for (int k = 0; k < 2; ++k) {
            covrexScopeT s = covrex_MatchScopeByPath(back, (std::string("/top/") + toggles[k].name).c_str());
            ASSERT_NE(s, nullptr) << toggles[k].name;
            for (int t = 0; t < 3; ++t)
                for (int b = 0; b < toggles[k].bins; ++b)
                    EXPECT_EQ(countOf(back, testOf(back, t), s, b), perTest(k, t, b))
                        << toggles[k].name << " test " << t << " bin " << b;
        }
    }
}

// Tests the block writer and chunk reader directly, without a database tree. A 16 MiB chunk cannot
// fit in one 10 MB temporary, so writing the first chunk has to continue from one temporary into
// the next.
TEST_F(CovrexLossless, ChunksOfABlockSpreadOverTwoTemporaries)
{
    // 16 MiB + 1 byte in temporaries of 10 MB: two chunks, the second of one byte.
    covrexi_set_store_segment_limit(10000000);
    const int64_t total = COVREX_LOSSLESS_CHUNK + 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(total));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xff);
    for (int64_t at = 0; at < total;) {
        // Five pieces of 3000000 bytes and a last one of 1777217 make up the total. No piece is
        // larger than a temporary.
        int64_t n = std::min<int64_t>(3000000, total - at);
        ASSERT_EQ(covrexi_store_append(db, bytes.data() + at, n), 0);
        at += n;
    }
    auto* p = covrexi_per_test(db);
    ASSERT_NE(p->newest, nullptr);
    ASSERT_NE(p->newest->older, nullptr);  // really two temporaries (or more)
    ASSERT_EQ(covrexi_store_size(db), total);

    std::string path = file("block.cdb");
    covrexT w = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    w->perTest = db->perTest;  // the store under test, lent for the write
    ASSERT_EQ(covrexi_open_db_file(w, path.c_str(), 1), 0);
    ASSERT_EQ(covrexi_write_header(w), 0);
    EXPECT_EQ(covrexi_write_lossless_block(w), 0);
    ASSERT_EQ(covrexi_close_db_file(w), 0);
    // The store still belongs to db. The link is cut before the handle is freed, so that freeing w
    // cannot release it.
    w->perTest = nullptr;
    covrexi_free_handle(w);

    covrexT r = covrexi_create_handle(path.c_str(), COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, 0);
    // The version is set by hand because this test goes straight to the chunks without a full read
    // of the file.
    r->dbVersion = COVREX_FILE_VERSION;
    void* chunk = nullptr;
    int64_t size = 0;
    // Chunks are numbered from 1, so 2 is the last one here and 3 must be refused.
    ASSERT_EQ(covrexi_read_lossless_chunk(r, 1, &chunk, &size), 0);
    EXPECT_EQ(size, COVREX_LOSSLESS_CHUNK);
    EXPECT_EQ(std::memcmp(chunk, bytes.data(), static_cast<size_t>(size)), 0);
    ASSERT_EQ(covrexi_read_lossless_chunk(r, 2, &chunk, &size), 0);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(static_cast<uint8_t*>(chunk)[0], bytes.back());
    EXPECT_EQ(covrexi_read_lossless_chunk(r, 3, &chunk, &size), -1);
    covrexi_free_handle(r);
}

// Checks the number of chunks and the size of the last one at the edges: nothing, one byte, an
// exact multiple and one byte more.
TEST_F(CovrexLossless, ChunkArithmeticIsSixtyFourBit)
{
    struct Case {
        int64_t total, chunk, count, last;
    };
    const Case cases[] = {
        {0, COVREX_LOSSLESS_CHUNK, 0, 0},
        {1, COVREX_LOSSLESS_CHUNK, 1, 1},
        {COVREX_LOSSLESS_CHUNK, COVREX_LOSSLESS_CHUNK, 1, COVREX_LOSSLESS_CHUNK},
        {COVREX_LOSSLESS_CHUNK + 1, COVREX_LOSSLESS_CHUNK, 2, 1},
        {(int64_t{5} << 32) + 3, COVREX_LOSSLESS_CHUNK, 1281, 3},  // beyond 4 GiB
    };
    for (const Case& c : cases) {
        covrexLosslessHeader h{c.total, c.chunk, 1, covrexi_chunk_count(c.total, c.chunk)};
        EXPECT_EQ(h.count, c.count) << c.total;
        // An empty block has no last chunk, so no size is asked for. Otherwise h.count is itself
        // the number of the last chunk.
        if (h.count > 0) {
            EXPECT_EQ(covrexi_chunk_size(&h, h.count), c.last) << c.total;
        }
    }
}

}  // namespace
}  // namespace covtest

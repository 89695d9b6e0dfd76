// Test-hit vectors, test masks and history node lists.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_history.h"

namespace covtest {
namespace {

// Checks how test hits are kept per cover item as byte vectors, where test n owns bit n % 8 of
// byte n / 8. Set-up builds a coverpoint with three bins of count zero, and the cases then add
// tests, tie them to bins by index and read the vectors back as raw bytes or by walking from test
// to test. The last case does the same with history node lists, which hold separate vectors for
// tests and other node kinds and can be stored on a bin under a numeric type. Expected bytes
// depend on the order in which tests are created.
class CovrexTestVec : public CovrexParts {
protected:
    covrexScope* cp = nullptr;
    // A test's position here is also its bit number in the vectors, which holds as long as the
    // tests are created through makeTests.
    std::vector<covrexObjT> tests;

    void SetUp() override
    {
        CovrexParts::SetUp();
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
        cp = scope(cg, "cp", COVREX_COVERPOINT);
        for (int i = 0; i < 3; ++i)
            bin(cp, ("b" + std::to_string(i)).c_str(), COVREX_CVGBIN, 0);
    }
    // Numbering continues from the tests already made, so a second call adds new names: after
    // makeTests(8), makeTests(1) creates t08.
    void makeTests(int n)
    {
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "t%02d", static_cast<int>(tests.size()));
            tests.push_back(covrex_AddTest(db, nullptr, name, 1, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                           nullptr, 0, nullptr, nullptr));
        }
    }
    // Copies the bytes out of the mask. A failed query gives an empty vector, so a bin without a
    // vector and a bad index look the same here.
    std::vector<uint8_t> vectorOf(int index)
    {
        covrexTestMaskT m{};
        if (covrex_GetCoverTestMask(db, cp, index, &m) != 0)
            return {};
        return std::vector<uint8_t>(m.bytes, m.bytes + m.bytecount);
    }
    // Gives the newest report, which may stem from an earlier call unless reports() was cleared
    // first.
    std::string lastText() const { return reports().empty() ? "" : reports().back().text; }
};

TEST_F(CovrexTestVec, AssociatingTestsSetsTheirBits)
{
    makeTests(9);
    // Test 8 is the first to need a second byte: 8 / 8 = 1 and 8 % 8 = 0, so byte 1 becomes 0x01.
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[8], cp, 1), 0);
    EXPECT_EQ(vectorOf(1), (std::vector<uint8_t>{0x00, 0x01}));  // 9 tests: 2 bytes
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[0], cp, 1), 0);
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[3], cp, 2), 0);
    EXPECT_EQ(vectorOf(1), (std::vector<uint8_t>{0x01, 0x01}));
    EXPECT_EQ(vectorOf(2), (std::vector<uint8_t>{0x08, 0x00}));  // only its own test
    EXPECT_EQ(vectorOf(0), std::vector<uint8_t>{});

    EXPECT_EQ(covrex_NextCoverTest(db, cp, 1, nullptr), tests[0]);
    // The walk follows bit order, not the order of association: test 8 was tied first but comes
    // after test 0.
    EXPECT_EQ(covrex_NextCoverTest(db, cp, 1, tests[0]), tests[8]);
    EXPECT_EQ(covrex_NextCoverTest(db, cp, 1, tests[8]), nullptr);
    EXPECT_EQ(covrex_NextCoverTest(db, cp, 0, nullptr), nullptr);

    covrexTestMaskT m{};
    ASSERT_EQ(covrex_GetCoverTestMask(db, cp, 1, &m), 0);
    // The bit count is the number of tests, not the 16 bits that two bytes could hold.
    EXPECT_EQ(m.bitcount, 9);
    EXPECT_EQ(m.bytecount, 2);
}

TEST_F(CovrexTestVec, VectorsWidenWithNewTests)
{
    // Eight tests fill one byte exactly, with test 7 at 0x80, so the ninth test added below has no
    // room in the stored vector.
    makeTests(8);
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[7], cp, 0), 0);
    EXPECT_EQ(vectorOf(0), (std::vector<uint8_t>{0x80}));
    makeTests(1);
    // Stored for 8 tests: the mask never hands out more bytes than the vector has.
    covrexTestMaskT m{};
    ASSERT_EQ(covrex_GetCoverTestMask(db, cp, 0, &m), 0);
    EXPECT_EQ(m.bytecount, 1);
    EXPECT_EQ(m.bitcount, 8);
    // Associating test 8 grows the vector to two bytes and keeps the bit of test 7.
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[8], cp, 0), 0);
    EXPECT_EQ(vectorOf(0), (std::vector<uint8_t>{0x80, 0x01}));
    // A test index past the vector's bytes never matches.
    covrexTestMaskT shortMask{};
    uint8_t one = 0x01;
    shortMask.bytes = &one;
    shortMask.bitcount = -1;
    shortMask.bytecount = 1;
    ASSERT_EQ(covrex_SetCoverTestMask(db, cp, 2, &shortMask), 0);
    // The search starts after test 0. Bits 1 to 7 of the single byte are clear, and test 8 would
    // lie in a second byte that this vector lacks.
    EXPECT_EQ(covrex_NextCoverTest(db, cp, 2, tests[0]), nullptr);
}

TEST_F(CovrexTestVec, MasksAndRefusals)
{
    makeTests(10);
    uint8_t bytes[2] = {0, 0};
    covrexTestMaskT m{bytes, 10, 2};
    EXPECT_EQ(covrex_OrCoverTestMask(db, &m, tests[9]), 0);
    EXPECT_EQ(bytes[1], 0x02);
    // A null test is accepted and changes nothing.
    EXPECT_EQ(covrex_OrCoverTestMask(db, &m, nullptr), 0);
    EXPECT_EQ(bytes[0], 0x00);
    // Nine bits cover tests 0 to 8, so test 9 is refused although the second byte has room for it.
    covrexTestMaskT narrow{bytes, 9, 2};
    reports().clear();
    EXPECT_EQ(covrex_OrCoverTestMask(db, &narrow, tests[9]), -1);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_OrCoverTestMask.");
    // With a bit count of -1 the byte count alone sets the limit: two bytes reach test 15, so test
    // 9 fits.
    covrexTestMaskT byBytes{bytes, -1, 2};
    EXPECT_EQ(covrex_OrCoverTestMask(db, &byBytes, tests[9]), 0);

    ASSERT_EQ(covrex_SetCoverTestMask(db, cp, 1, &m), 0);
    EXPECT_EQ(vectorOf(1), (std::vector<uint8_t>{0x00, 0x02}));
    covrexTestMaskT none{bytes, 0, 2};
    ASSERT_EQ(covrex_SetCoverTestMask(db, cp, 1, &none), 0);  // bit count 0 removes it
    EXPECT_EQ(vectorOf(1), std::vector<uint8_t>{});
    // The vector is also visible as the attribute "#", so removing it must make that attribute
    // disappear too.
    EXPECT_EQ(covrex_AttrMatch(db, cp, 1, "#"), nullptr);

    struct Case {
        int result;
        const char* text;
    };
    reports().clear();
    covrexTestMaskT out{};
    // Index -1 means the scope itself, which cannot carry a test vector; this differs from an
    // index that is too large.
    EXPECT_EQ(covrex_GetCoverTestMask(db, cp, -1, &out), -1);
    EXPECT_EQ(lastText(), "Feature not supported: test vector of scope.");
    EXPECT_EQ(covrex_AssocCoverTest(db, tests[0], cp, 3), -1);
    EXPECT_EQ(lastText(), "Coveritem index 3 is out of range, parent scope has only 3 coveritems.");
    EXPECT_EQ(covrex_AssocCoverTest(db, cp, cp, 0), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");
    EXPECT_EQ(covrex_GetCoverTestMask(db, cp, 7, &out), -1);
    EXPECT_EQ(lastText(), "Coveritem index 7 is out of range, parent scope has only 3 coveritems.");
    // Cleared so that the emptiness check below sees only what the next call reports.
    reports().clear();
    EXPECT_EQ(covrex_GetCoverTestMask(db, cp, 2, &out), -1);  // in range, no vector: silent
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(out.bytes, nullptr);
    // Neither count gives a usable size here: -1 defers to the byte count, and that is negative.
    covrexTestMaskT negative{bytes, -1, -3};
    EXPECT_EQ(covrex_SetCoverTestMask(db, cp, 0, &negative), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_SetCoverTestMask.");
    // This is the key that a list of type 2 uses for its tests, but it holds an integer instead of
    // a memory block, so no list comes back.
    addInt(cp, 0, "#T00000002", 1);
    // "#" of another kind is refused by the attribute part; a stored text under "#F" is
    // not a test vector.
    covrexHistoryNodeListT* got = ucis_GetHistoryNodeListAssoc(db, cp, 0, 2);
    EXPECT_EQ(got, nullptr);
}

TEST_F(CovrexTestVec, DesignUnitOfOneInstanceStandsForIt)
{
    makeTests(2);
    covrexScope* stmtDu = covrex_CreateScope(db, nullptr, "work.leaf", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    covrexScope* inst = covrex_CreateInstance(db, top, "leaf", nullptr, 1, 0, COVREX_INSTANCE, stmtDu, 0);
    ASSERT_TRUE(stmtDu && inst);
    covrexCoverDataT data{};
    data.type = COVREX_STMTBIN;
    data.flags = 0x1;
    covrexSourceInfoT src{{-1, 1}, 5, 1};
    ASSERT_EQ(covrex_CreateNextCover(db, inst, "s", &data, &src), 0);
    // The bin was created on the instance, yet the test is tied through the design unit; the read
    // through the instance shows that both reach the same item.
    ASSERT_EQ(covrex_AssocCoverTest(db, tests[1], stmtDu, 0), 0);
    EXPECT_EQ(covrex_NextCoverTest(db, inst, 0, nullptr), tests[1]);
}

TEST_F(CovrexTestVec, NodeListsKeysAndWalk)
{
    makeTests(3);
    covrexObjT m0 = ucis_CreateHistoryNode(db, nullptr, "m0", nullptr, 2);
    covrexObjT m1 = ucis_CreateHistoryNode(db, nullptr, "m1", nullptr, 2);
    covrexObjT p0 = ucis_CreateHistoryNode(db, nullptr, "p0", nullptr, 4096);
    ASSERT_TRUE(m0 && m1 && p0);
    covrexHistoryNodeListT* list = ucis_CreateHistoryNodeList();
    EXPECT_EQ(ucis_AddToHistoryNodeList(db, list, tests[0]), 0);
    EXPECT_EQ(ucis_AddToHistoryNodeList(db, list, m1), 0);
    // A scope is not a history node. The list functions signal refusal with 1, not -1.
    EXPECT_EQ(ucis_AddToHistoryNodeList(db, list, top), 1);
    EXPECT_EQ(list->testBytes, 1);
    EXPECT_EQ(list->tests[0], 0x01);
    // Bits are numbered within each node kind: m1 is the second node of its kind and gets bit 1,
    // although three tests were created before it.
    EXPECT_EQ(list->mergees[0], 0x02);
    EXPECT_EQ(ucis_RemoveFromHistoryNodeList(db, list, p0), 1);  // no testplan vector

    // The iterator yields the tests first and then the other kind. The null at the end also
    // rewinds it, so a loop must stop there or it will repeat.
    covrexIteratorT it = ucis_HistoryNodeListIterate(db, list);
    EXPECT_EQ(ucis_HistoryScan(db, it), tests[0]);
    EXPECT_EQ(ucis_HistoryScan(db, it), m1);
    EXPECT_EQ(ucis_HistoryScan(db, it), nullptr);
    EXPECT_EQ(ucis_HistoryScan(db, it), tests[0]);  // starts over
    ucis_FreeIterator(db, it);

    // Nodes made after the vector: it widens instead of writing past its end.
    makeTests(14);
    // There are 17 tests now, and test 16 falls on bit 0 of byte 2, so the vector grows from one
    // byte to three.
    EXPECT_EQ(ucis_AddToHistoryNodeList(db, list, tests[16]), 0);
    EXPECT_EQ(list->testBytes, 3);
    EXPECT_EQ(list->tests[2], 0x01);
    EXPECT_EQ(list->tests[0], 0x01);
    EXPECT_EQ(ucis_RemoveFromHistoryNodeList(db, list, tests[16]), 0);
    // Removal clears the bit but does not shrink the vector, which still has three bytes when it
    // is stored below.
    EXPECT_EQ(list->tests[2], 0x00);

    // Association keys.
    ASSERT_EQ(ucis_AddToHistoryNodeList(db, list, p0), 0);
    // The type becomes eight hex digits after a letter for the node kind, so 0x1a gives
    // "#T0000001a" for the tests.
    EXPECT_EQ(ucis_SetHistoryNodeListAssoc(db, cp, 1, list, 0x1a), 0);
    for (const char* key : {"#T0000001a", "#P0000001a", "#M0000001a"}) {
        covrexAttrValueT* v = covrex_AttrMatch(db, cp, 1, key);
        ASSERT_NE(v, nullptr) << key;
        EXPECT_EQ(v->type, COVREX_ATTR_MEMBLK);
    }
    covrexHistoryNodeListT* got = ucis_GetHistoryNodeListAssoc(db, cp, 1, 0x1a);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->testBytes, 3);
    EXPECT_EQ(got->mergees[0], 0x02);
    EXPECT_EQ(ucis_SetHistoryNodeListAssoc(db, cp, 1, list, 0), 0);
    EXPECT_EQ(vectorOf(1).size(), 3u);  // type 0 is the item's test-hit vector
    // A null list removes the association stored under that type.
    EXPECT_EQ(ucis_SetHistoryNodeListAssoc(db, cp, 1, nullptr, 0x1a), 0);
    EXPECT_EQ(covrex_AttrMatch(db, cp, 1, "#T0000001a"), nullptr);
    EXPECT_EQ(ucis_GetHistoryNodeListAssoc(db, cp, 1, 0x1a), nullptr);
    // A list can be tied to a cover item but not to the scope itself, so index -1 is refused.
    EXPECT_EQ(ucis_SetHistoryNodeListAssoc(db, cp, -1, list, 1), 1);
    EXPECT_EQ(ucis_SetHistoryNodeListAssoc(nullptr, cp, 1, list, 1), 1);
    EXPECT_EQ(ucis_FreeHistoryNodeList(db, list), 0);
    EXPECT_EQ(ucis_FreeHistoryNodeList(db, nullptr), 0);
}

}  // namespace
}  // namespace covtest

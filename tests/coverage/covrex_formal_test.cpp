// Formal-verification data: per-test status, radius, witness and unreachable marks,
// environments, tool information, formal mode and proof radius, and the merge steps.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_formal.h"
#include "coverage/covrex_history.h"

namespace covtest {
namespace {

// Checks the formal-verification data of a coverage database by setting values through the API,
// reading them back and merging them from a second database. SetUp builds the shared tree:
// assertion a1, a coverpoint with two bins, and test records t1 and t2, under which status,
// radius, witness and unreachable marks are kept. The merge tests open a source database, fill it
// under the same test names and pass its raw attribute list to the merge step. Refusals are judged
// by the return value and the last recorded text, so tests that count reports clear them first.
class CovrexFormal : public CovrexParts {
protected:
    covrexScope* assertion = nullptr;
    covrexScope* cp = nullptr;
    covrexObjT t1 = nullptr;
    covrexObjT t2 = nullptr;

    void SetUp() override
    {
        // The base call has to come first: the lines below use db and top, which this class does
        // not create.
        CovrexParts::SetUp();
        assertion = scope(top, "a1", COVREX_ASSERT);
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
        cp = scope(cg, "cp", COVREX_COVERPOINT);
        // b0 stays at 0 and b1 gets 4 because marking an item with hits as unreachable raises a
        // message. They become items 0 and 1, so index 2 is the first one out of range.
        counted(cp, "b0", 0);
        counted(cp, "b1", 4);
        t1 = addTest(db, "t1");
        t2 = addTest(db, "t2");
    }
    // A null d means the fixture's own db; a merge test names its source database instead. Goal
    // and weight stay 0, unlike in addCover.
    int counted(covrexScope* s, const char* name, uint64_t count, covrexT d = nullptr)
    {
        covrexCoverDataT data{};
        data.type = COVREX_CVGBIN;
        data.flags = 0x1;
        data.data.int64 = count;
        return covrex_CreateNextCover(d ? d : db, s, name, &data, nullptr);
    }
    // Each optional field is null or 0, so only the name tells records apart. Reusing a name in
    // another database gives the merge a matching record.
    static covrexObjT addTest(covrexT d, const char* name)
    {
        return covrex_AddTest(d, nullptr, name, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0,
                              nullptr, nullptr);
    }
    // The count plays the part of simulation failures, which covrex_SetFormalMode compares with
    // the mode being set.
    int failBin(covrexScope* a, uint64_t count, covrexT d = nullptr)
    {
        covrexCoverDataT data{};
        data.type = COVREX_ASSERTBIN;
        data.flags = 0x1;
        data.data.int64 = count;
        return covrex_CreateNextCover(d ? d : db, a, "failbin", &data, nullptr);
    }
    // Returns an empty text when nothing was reported, so a missing message shows as a mismatch
    // instead of reading the back of an empty vector.
    std::string lastText() const { return reports().empty() ? "" : reports().back().text; }
};

TEST_F(CovrexFormal, StatusRadiusAndWitness)
{
    reports().clear();
    // 7 is refused and 6 accepted, which puts the upper limit at 6, the status the merge gives to
    // incompatible results.
    EXPECT_EQ(covrex_SetFormalStatus(db, t1, assertion, 7), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_SetFormalStatus.");
    EXPECT_EQ(covrex_SetFormalStatus(db, t1, assertion, 6), 0);
    int status = 0;
    // The ucis_ getter reads what the covrex_ setter stored; both prefixes reach the same data.
    EXPECT_EQ(ucis_GetFormalStatus(db, t1, assertion, &status), 0);
    EXPECT_EQ(status, 6);
    // t2 has no status, and the getter fails rather than giving a default.
    EXPECT_EQ(covrex_GetFormalStatus(db, t2, assertion, &status), -1);
    // A scope passed in place of a test record is caught by the handle check, which has its own
    // message and no argument number.
    EXPECT_EQ(covrex_SetFormalStatus(db, cp, assertion, 1), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");

    // The nested layout, exactly.
    covrexAttrValueT* all = covrex_AttrMatch(db, assertion, -1, "#formal_attributes#");
    // The assertion carries one keyed list with an entry per test, keyed by the test name between
    // # signs, and that entry holds one attribute per kind of data. The merge steps take the outer
    // list as input, so a change of this layout affects them too.
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->type, COVREX_ATTR_KEYED_LIST);
    covrexAttrValueT* entry = covrex_AttrMatch(db, all->u.list, -1, "#t1#");
    ASSERT_NE(entry, nullptr);
    covrexAttrValueT* s = covrex_AttrMatch(db, entry->u.list, -1, "#formal_status_attribute#");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, COVREX_ATTR_INT);

    EXPECT_EQ(covrex_SetFormalRadius(db, t1, assertion, -2, "clk"), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_SetFormalRadius.");
    // A null clock is accepted on setting and reads back as an empty string. The getter is
    // stricter: its clock output must not be null.
    EXPECT_EQ(covrex_SetFormalRadius(db, t1, assertion, 12, nullptr), 0);
    int radius = 0;
    const char* clock = nullptr;
    EXPECT_EQ(covrex_GetFormalRadius(db, t1, assertion, &radius, &clock), 0);
    EXPECT_EQ(radius, 12);
    EXPECT_STREQ(clock, "");
    EXPECT_EQ(covrex_GetFormalRadius(db, t1, assertion, &radius, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function covrex_GetFormalRadius.");

    // An empty witness is refused, so having no witness can only mean that none was set, as for t2
    // below.
    EXPECT_EQ(covrex_SetFormalWitness(db, t1, assertion, ""), -1);
    EXPECT_EQ(covrex_SetFormalWitness(db, t1, assertion, "trace.vcd"), 0);
    const char* w = nullptr;
    EXPECT_EQ(covrex_GetFormalWitness(db, t1, assertion, &w), 0);
    EXPECT_STREQ(w, "trace.vcd");
    EXPECT_EQ(covrex_GetFormalWitness(db, t2, assertion, &w), -1);

    // The object check: a cover index out of range.
    EXPECT_EQ(covrexi_check_api_target(db, cp, 2, 1, "x"), -1);
    EXPECT_EQ(lastText(), "Coveritem index 2 is out of range, parent scope has only 2 coveritems.");
    EXPECT_EQ(covrexi_check_api_target(db, nullptr, -1, 1, "x"), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid scope.");
}

TEST_F(CovrexFormal, MergeTables)
{
    // Status table rows of the merge, and the radius rule of the merged status.
    struct Case {
        int source, destination, merged, rule;
    };
    // Status 0 gives way to the other side: {0, 5} gives 5 and {6, 0} gives 6. Statuses 1 and 2
    // are incompatible and give 6. 1 and 4 give 1 in either order, but the rule differs: {4, 1}
    // has rule 1 and {1, 4} has rule 3.
    const Case cases[] = {
        {1, 2, 6, -1}, {4, 1, 1, 1},  {1, 1, 1, 3},  {0, 5, 5, -1}, {4, 4, 4, 2},
        {1, 4, 1, 3},  {2, 3, 3, -1}, {6, 0, 6, -1}, {5, 5, 5, -1}, {0, 4, 4, 1},
    };
    for (const Case& c : cases) {
        int m = covrexi_formal_status_merge(c.source, c.destination);
        EXPECT_EQ(m, c.merged) << c.source << " " << c.destination;
        // The rule is looked up from the source status and the merged status, not the
        // destination's: {1, 4} and {1, 1} both ask for (1, 1) and get 3. It is asked for only
        // when the merged status is 1 or 4; for other rows the test itself supplies the -1.
        EXPECT_EQ((m == 1 || m == 4) ? covrexi_formal_radius_rule(c.source, m) : -1, c.rule)
            << c.source << " " << c.destination;
    }
}

TEST_F(CovrexFormal, MergingTestDataRadiusAndWitness)
{
    covrexT src = open(COVREX_API_VERSION);
    covrexScope* srcAssert = scope(top, "a1", COVREX_ASSERT, src);
    covrexObjT s1 = addTest(src, "t1");
    struct Case {
        int srcStatus, srcRadius;
        int dstStatus, dstRadius;
        int status, radius;
    };
    // The third row swaps which side has the smaller radius: with 8 against 5 the destination's 5
    // must stay, so a merge that merely copied the source would fail here.
    const Case cases[] = {
        {4, 9, 1, 5, 1, 5},                       // rule 1: the destination's radius stays
        {1, 3, 1, 5, 1, 3},                       // rule 3: the smaller wins
        {1, 8, 1, 5, 1, 5},  {4, 9, 4, 5, 4, 9},  // rule 2: the larger wins
        {1, 9, 2, 5, 6, -1},                      // incompatible: 6, radius -1
    };
    // Both sides are written anew in each round, because the merge changes the destination and its
    // result would otherwise become the input of the next case.
    for (const Case& c : cases) {
        ASSERT_EQ(covrex_SetFormalStatus(src, s1, srcAssert, c.srcStatus), 0);
        ASSERT_EQ(covrex_SetFormalRadius(src, s1, srcAssert, c.srcRadius, "clk"), 0);
        ASSERT_EQ(covrex_SetFormalStatus(db, t1, assertion, c.dstStatus), 0);
        ASSERT_EQ(covrex_SetFormalRadius(db, t1, assertion, c.dstRadius, "clk"), 0);
        covrexi_merge_formal_test_data(db, assertion, src,
                                       covrex_AttrMatch(src, srcAssert, -1, "#formal_attributes#"));
        int status = 0, radius = 0;
        const char* clock = nullptr;
        EXPECT_EQ(covrex_GetFormalStatus(db, t1, assertion, &status), 0);
        EXPECT_EQ(status, c.status) << c.srcStatus << "/" << c.dstStatus;
        EXPECT_EQ(covrex_GetFormalRadius(db, t1, assertion, &radius, &clock), 0);
        EXPECT_EQ(radius, c.radius) << c.srcStatus << "/" << c.dstStatus;
    }

    struct Witness {
        const char* dst;
        const char* src;
        const char* result;
    };
    // The shorter witness wins on whichever side it is: "ab" beats "abcd" both ways. "ABC" stays
    // against "abc" of the same length, and a test without a witness takes the source's.
    for (const Witness& w : {Witness{"ABC", "abc", "ABC"}, Witness{"abcd", "ab", "ab"},
                             Witness{"ab", "abcd", "ab"}, Witness{nullptr, "xy", "xy"}}) {
        covrexObjT d = addTest(db, ("w" + std::to_string(reinterpret_cast<uintptr_t>(w.src) % 1000)).c_str());
        // Reads the name back from the destination record so that both databases use the same key.
        covrexObjT s = addTest(src, covrex_GetTestName(db, d));
        // Null stands for no witness at all; the setter would refuse an empty string.
        if (w.dst)
            covrex_SetFormalWitness(db, d, assertion, w.dst);
        covrex_SetFormalWitness(src, s, srcAssert, w.src);
        // The source list still holds t1 and the tests of earlier rounds, so they are merged again
        // here; only the current test is checked.
        covrexi_merge_formal_test_data(db, assertion, src,
                                       covrex_AttrMatch(src, srcAssert, -1, "#formal_attributes#"));
        const char* got = nullptr;
        EXPECT_EQ(covrex_GetFormalWitness(db, d, assertion, &got), 0);
        EXPECT_STREQ(got, w.result) << (w.dst ? w.dst : "none") << " <- " << w.src;
    }
}

TEST_F(CovrexFormal, UnreachableItemsAndScopes)
{
    reports().clear();
    // A hit item is reported but still marked: the call returns 0 and the flag reads back as 1.
    EXPECT_EQ(covrex_SetFormallyUnreachableCoverTest(db, t1, cp, 1), 0);  // b1 counted 4
    EXPECT_EQ(lastText(),
              "Bad argument number 5 to COVREX API function covrex_SetFormallyUnreachableCoverTest. "
              "(Setting bin with a coverage count to 'unreachable'). .");
    int v = 0;
    EXPECT_EQ(covrex_GetFormallyUnreachableCoverTest(db, t1, cp, 1, &v), 0);
    EXPECT_EQ(v, 1);
    // The mark belongs to a single item, so the index -1, which elsewhere means the scope itself,
    // is refused.
    EXPECT_EQ(covrex_SetFormallyUnreachableCoverTest(db, t1, cp, -1), -1);
    EXPECT_EQ(lastText(),
              "Bad argument number 4 to COVREX API function covrex_SetFormallyUnreachableCoverTest.");

    // Only item b0, unreachable for one of two tests.
    covrexScope* cg2 = scope(top, "cg2", COVREX_COVERGROUP);
    covrexScope* cp2 = scope(cg2, "cp2", COVREX_COVERPOINT);
    bin(cp2, "only", COVREX_CVGBIN, 0);
    EXPECT_EQ(covrex_SetFormallyUnreachableCoverTest(db, t2, cp2, 0), 0);
    int flag = 0;
    // One test's mark is enough: t1 says nothing about this item, and that does not count against
    // t2's mark.
    EXPECT_EQ(covrex_GetFormallyUnreachableCover(db, cp2, 0, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(covrex_GetFormallyUnreachableScope(db, cp2, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(covrex_GetFormallyUnreachableScope(db, cg2, &flag), 0);
    EXPECT_EQ(flag, 1);  // no items: its last child's flag
    EXPECT_EQ(covrex_ClearFormallyUnreachableCoverTest(db, t2, cp2, 0), 0);
    EXPECT_EQ(covrex_GetFormallyUnreachableCover(db, cp2, 0, &flag), 0);
    EXPECT_EQ(flag, 0);

    // Without a test: the item's own mark, set and removed.
    EXPECT_EQ(covrex_SetFormallyUnreachableCoverTest(db, nullptr, cp, 0), 0);
    EXPECT_EQ(covrex_GetFormallyUnreachableCover(db, cp, 0, &flag), 0);
    EXPECT_EQ(flag, 1);
    // A new coverpoint without per-test marks, so the final 0 can come only from removing the
    // item's own mark.
    covrexScope* cp3 = scope(cg2, "cp3", COVREX_COVERPOINT);
    bin(cp3, "x", COVREX_CVGBIN, 0);
    EXPECT_EQ(covrex_SetFormallyUnreachableCoverTest(db, nullptr, cp3, 0), 0);
    EXPECT_EQ(covrex_GetFormallyUnreachableCover(db, cp3, 0, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(covrex_ClearFormallyUnreachableCoverTest(db, nullptr, cp3, 0), 0);
    EXPECT_EQ(covrex_GetFormallyUnreachableCover(db, cp3, 0, &flag), 0);
    EXPECT_EQ(flag, 0);

    // Merge: reachable (0) wins.
    covrexT src = open(COVREX_API_VERSION);
    covrexScope* scg = scope(top, "cg2", COVREX_COVERGROUP, src);
    covrexScope* scp = scope(scg, "cp2", COVREX_COVERPOINT, src);
    bin(scp, "only", COVREX_CVGBIN, 0, 0, src);
    covrexObjT st = addTest(src, "t1");
    covrex_SetFormallyUnreachableCoverTest(db, t1, cp2, 0);
    // Clearing a test that was never marked still stores a 0. The merge needs that entry to
    // override the 1 set for t1 in db.
    covrex_ClearFormallyUnreachableCoverTest(src, st, scp, 0);
    covrexi_merge_formal_unreachable(db, cp2, 0, src, covrex_AttrMatch(src, scp, 0, "#formal_attributes#"));
    EXPECT_EQ(covrex_GetFormallyUnreachableCoverTest(db, t1, cp2, 0, &v), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(CovrexFormal, EnvironmentsAndToolInfo)
{
    // Keeps the first database's top, because after the open below top is used as a scope of src.
    // The merge has to map that scope back to this one.
    covrexScope* dbTop = top;
    covrexAttrValueT* e1 = covrex_AddFormalEnv(db, "env", top);
    covrexAttrValueT* e2 = covrex_AddFormalEnv(db, "env", top);
    ASSERT_TRUE(e1 && e2);
    // The handles are compared by the list they refer to: adding the same name on the same scope
    // again gives the existing environment. The same name on another scope is refused.
    EXPECT_EQ(e1->u.list, e2->u.list);
    EXPECT_EQ(covrex_AddFormalEnv(db, "env", assertion), nullptr);
    reports().clear();
    EXPECT_EQ(covrex_AddFormalEnv(db, "", top), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_AddFormalEnv.");
    const char* name = nullptr;
    covrexScopeT s = nullptr;
    EXPECT_EQ(covrex_FormalEnvGetData(db, e1, &name, &s), 0);
    EXPECT_STREQ(name, "env");
    EXPECT_EQ(s, top);
    covrexAttrValueT* other = covrex_AddFormalEnv(db, "other", assertion);
    ASSERT_NE(other, nullptr);
    // Null starts the walk and the last handle continues it, in the order the environments were
    // added.
    covrexAttrValueT* n1 = covrex_NextFormalEnv(db, nullptr);
    ASSERT_NE(n1, nullptr);
    covrexAttrValueT* n2 = covrex_NextFormalEnv(db, n1);
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->u.list, other->u.list);
    EXPECT_EQ(covrex_NextFormalEnv(db, n2), nullptr);

    EXPECT_EQ(covrex_AssocAssumptionFormalEnv(db, e1, assertion), 0);
    EXPECT_EQ(covrex_AssocAssumptionFormalEnv(db, e1, cp), 0);
    covrexScopeT a = covrex_NextFormalEnvAssumption(db, e1, nullptr);
    EXPECT_EQ(a, assertion);
    EXPECT_EQ(covrex_NextFormalEnvAssumption(db, e1, a), cp);
    EXPECT_EQ(covrex_NextFormalEnvAssumption(db, e1, cp), nullptr);
    EXPECT_EQ(covrex_NextFormalEnvAssumption(db, other, nullptr), nullptr);

    // The null setup reads back as an empty string, and the merge further down fills it from the
    // source.
    covrexFormalToolInfoT info{"prover", "1.0", nullptr, "db", "rpt", "log"};
    // The refused call must store nothing: the next one succeeds, although a test that already has
    // information refuses a second set.
    EXPECT_EQ(covrex_AssocFormalInfoTest(db, t1, &info, e1, ""), -1);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function covrex_AssocFormalInfoTest.");
    EXPECT_EQ(covrex_AssocFormalInfoTest(db, t1, &info, e1, "ctx"), 0);
    covrexFormalToolInfoT again{"other", "2.0", nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(covrex_AssocFormalInfoTest(db, t1, &again, e1, "ctx2"), -1);  // never overwritten
    covrexFormalToolInfoT* got = nullptr;
    covrexAttrValueT* env = nullptr;
    const char* context = nullptr;
    ASSERT_EQ(covrex_FormalTestGetInfo(db, t1, &got, &env, &context), 0);
    EXPECT_STREQ(got->tool, "prover");
    EXPECT_STREQ(got->version, "1.0");
    EXPECT_STREQ(got->setup, "");
    EXPECT_STREQ(context, "ctx");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->u.list, e1->u.list);
    EXPECT_EQ(covrex_FormalTestGetInfo(db, t2, &got, &env, &context), -1);
    // A failed lookup also resets the output to null, so the pointer from the earlier call does
    // not linger.
    EXPECT_EQ(got, nullptr);

    // Merging tool information: a conflict keeps the destination and warns.
    covrexT src = open(COVREX_API_VERSION);
    covrexObjT st = addTest(src, "t1");
    covrexAttrValueT* se = covrex_AddFormalEnv(src, "env", top);
    covrexFormalToolInfoT srcInfo{"prover", "2.0", "setup", nullptr, nullptr, nullptr};
    ASSERT_EQ(covrex_AssocFormalInfoTest(src, st, &srcInfo, se, "ctx"), 0);
    reports().clear();
    covrexi_merge_formal_toolinfo(db, t1, src, covrex_AttrMatch(src, st, -1, "#formal_toolinfo#"));
    // Only the version conflicts: the tool is equal, the destination's setup is empty and the
    // source leaves the other fields null. Hence exactly one warning.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6872);
    EXPECT_EQ(reports()[0].severity, 1);
    EXPECT_EQ(reports()[0].text,
              "Merge conflict for attribute '#formal_toolversion#' on test 't1'.\n"
              "  Attribute value '1.0' used.\n  Attribute value '2.0' ignored.");
    ASSERT_EQ(covrex_FormalTestGetInfo(db, t1, &got, nullptr, nullptr), 0);
    EXPECT_STREQ(got->version, "1.0");
    EXPECT_STREQ(got->setup, "setup");  // an empty destination text is replaced

    covrex_AssocAssumptionFormalEnv(src, se, top);
    covrex_AddFormalEnv(src, "third", top);
    // The environment list hangs on the database itself, so it is looked up with a null scope.
    covrexi_merge_formal_environments(db, src, covrex_AttrMatch(src, nullptr, -1, "#formal_environments#"));
    EXPECT_EQ(covrex_NextFormalEnvAssumption(db, e1, cp), dbTop);
    int envs = 0;
    for (covrexAttrValueT* e = covrex_NextFormalEnv(db, nullptr); e; e = covrex_NextFormalEnv(db, e))
        ++envs;
    // env, other and third: env exists on both sides and is joined, not doubled.
    EXPECT_EQ(envs, 3);
}

TEST_F(CovrexFormal, ModeAndProofRadiusOfAssertions)
{
    failBin(assertion, 3);
    reports().clear();
    EXPECT_EQ(covrex_SetFormalMode(db, assertion, 1), 0);
    EXPECT_TRUE(reports().empty());
    // The clash with the 3 failures is only a warning; the call still returns 0. Mode 1 above
    // raised none.
    EXPECT_EQ(covrex_SetFormalMode(db, assertion, 2), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6857);
    EXPECT_EQ(reports()[0].severity, 1);
    EXPECT_EQ(reports()[0].text,
              "Assertion directive 'top/a1' has a\nformal value 'proof' which is not consistent\n"
              "with it's simulation failure count '3'.");
    struct Case {
        int mode;
        const char* word;
    };
    // A word marks a mode that clashes with the failure count and is named in the warning; null
    // marks a mode that passes silently.
    for (const Case& c : {Case{3, "vacuous"}, Case{5, "assume"}, Case{9, "unknown"}, Case{4, nullptr},
                          Case{6, nullptr}, Case{0, nullptr}}) {
        reports().clear();
        EXPECT_EQ(covrex_SetFormalMode(db, assertion, c.mode), 0);
        if (c.word) {
            ASSERT_EQ(reports().size(), 1u) << c.mode;
            EXPECT_NE(reports()[0].text.find(std::string("'") + c.word + "'"), std::string::npos);
        } else {
            EXPECT_TRUE(reports().empty()) << c.mode;
        }
    }
    int mode = -1;
    EXPECT_EQ(covrex_SetFormalMode(db, assertion, 0x1ff), 0);
    EXPECT_EQ(covrex_GetFormalMode(db, assertion, &mode), 0);
    // Only the low eight bits are kept: 0x1ff becomes 0xff.
    EXPECT_EQ(mode, 0xff);
    reports().clear();
    EXPECT_EQ(covrex_GetFormalMode(db, cp, &mode), -1);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_GetFormalMode.");

    int radius = 0;
    EXPECT_EQ(covrex_GetProofRadius(db, assertion, &radius), 0);
    EXPECT_EQ(radius, -1);
    // Any negative value tried here reads back as -1, the same as an unset radius, whereas
    // covrex_SetFormalRadius refuses -2.
    EXPECT_EQ(covrex_SetProofRadius(db, assertion, -5), 0);
    EXPECT_EQ(covrex_GetProofRadius(db, assertion, &radius), 0);
    EXPECT_EQ(radius, -1);
    EXPECT_EQ(covrex_SetProofRadius(db, assertion, 17), 0);
    EXPECT_EQ(covrex_GetProofRadius(db, assertion, &radius), 0);
    EXPECT_EQ(radius, 17);

    covrex_SetFormalStatus(db, t2, assertion, 2);
    covrex_SetFormalRadius(db, t2, assertion, 4, "clk");
    // Only t2 has a status, so the derived values are its 2 and 4, not the 0xff and 17 stored on
    // the assertion.
    EXPECT_EQ(covrexi_formal_mode_of_tests(db, assertion, &mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(covrexi_proof_radius_of_tests(db, assertion, &radius), 0);
    EXPECT_EQ(radius, 4);
}

}  // namespace
}  // namespace covtest

// UCIS properties, exclusion comments, tag weights and unreachable marks.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_annot.h"
#include "coverage/covrex_items.h"

using namespace covtest;

namespace {

// Exercises the property getters and setters, the comment table, tag weights and unreachable marks
// on an in-memory database. Most checks write a value through one call and read it back through
// the getter, and several also look at the record field or attribute behind it, so both the
// interface and the storage are pinned down. The fixture adds nothing to its base, whose db, top
// and du the tests build on. Reports pile up in one shared list, so a test clears that list before
// it compares messages.
class CovrexProps : public CovrexParts {};

TEST_F(CovrexProps, ConstantStringsNeedNoHandle)
{
    // These codes answer the same text with a null database and with an open one, and writing them
    // is refused with -1.
    struct Case {
        int code;
        const char* text;
    } cases[] = {{5, "UCIS"}, {6, "2012"}, {7, "HALV"}, {8, "libucis"}, {9, "20200052"}, {26, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(ucis_GetStringProperty(nullptr, nullptr, -1, c.code), c.text);
        EXPECT_STREQ(ucis_GetStringProperty(db, nullptr, -1, c.code), c.text);
        EXPECT_EQ(ucis_SetStringProperty(db, nullptr, -1, c.code, "x"), -1);
    }
    // A code with no text to give answers a null pointer, so the result has to be checked before
    // it is used as a string.
    EXPECT_EQ(ucis_GetStringProperty(db, nullptr, -1, 32), nullptr);
    EXPECT_EQ(ucis_GetStringProperty(db, nullptr, -1, 10), nullptr);
}

TEST_F(CovrexProps, IntegerProperties)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* ci = scope(cg, "ci", COVREX_COVERINSTANCE);
    covrexScope* cp = scope(ci, "cp", COVREX_COVERPOINT);
    covrexScope* tg = covrex_CreateToggle(db, top, "t", nullptr, 0, COVREX_TOGGLE_REG_SCALAR_EXT, 0);
    // The two-bit field at bits 28 and 29 is cleared first, so nothing left by the create call
    // mixes with the new value. It then holds 2, which code 12 returns in the table below.
    tg->flags = (tg->flags & ~0x30000000u) | 0x20000000u;  // one direction
    covrexScope* br = scopeAt(top, "b", COVREX_BRANCH, 4);

    // At-least: the COVERPOINT's field; a stored attribute elsewhere; none on a toggle.
    EXPECT_EQ(ucis_SetIntProperty(db, cp, -1, 24, 3), 0);
    // The cast is valid only because cp was created as a coverpoint. Reading the field directly
    // shows where the value went, which the getter alone could not.
    EXPECT_EQ(static_cast<covrexCoverpointScope*>(cp)->options[1], 3);
    EXPECT_EQ(ucis_GetIntProperty(db, cp, -1, 24), 3);
    EXPECT_EQ(ucis_SetIntProperty(db, ci, -1, 24, 6), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, ci, -1, 24), 6);
    EXPECT_EQ(ucis_GetIntProperty(db, tg, -1, 24), -1);

    // Flags stored as 0 or 1.
    EXPECT_EQ(ucis_SetIntProperty(db, ci, -1, 26, 5), 0);
    // Looking up the attribute shows that the value is reduced when written, not when read: 5 goes
    // in and 1 is stored.
    EXPECT_EQ(covrex_AttrMatch(db, ci, -1, "DETECTOVERLAP")->u.ivalue, 1);
    EXPECT_EQ(ucis_SetIntProperty(db, cg, -1, 31, 0), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, cg, -1, 31), 0);

    // The table must run before the writes that follow it, since code 22 on the branch is expected
    // to be 0 here and is set to 4 afterwards. An answer of -1 means the code does not apply to
    // that kind of object, while 0 is an ordinary value.
    struct Case {
        covrexObjT obj;
        int code;
        int expected;
    } cases[] = {
        {cp, 8, 1},                // coverpoint under a cover instance
        {cg, 8, 0},   {tg, 3, 1},  // toggles weigh 1
        {tg, 11, 2},               // register toggle
        {tg, 12, 2},               // one direction flag
        {tg, 32, 5},               // scalar with Z
        {cp, 11, -1}, {br, 22, 0}, {cg, 22, -1}, {cp, 9, 0}, {cp, 10, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ucis_GetIntProperty(db, c.obj, -1, c.code), c.expected) << "code " << c.code;

    EXPECT_EQ(ucis_SetIntProperty(db, br, -1, 22, 4), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, br, -1, 22), 4);
    // Another flag kept as 0 or 1: 9 is written and 1 is read back.
    EXPECT_EQ(ucis_SetIntProperty(db, br, -1, 14, 9), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, br, -1, 14), 1);
    EXPECT_EQ(ucis_SetIntProperty(db, nullptr, -1, 0, 1), -1);  // refused
    // The comparison below is exact, so reports left by earlier calls have to go first.
    reports().clear();
    // The failure value 0 is also a legal answer, so only the report tells the two apart.
    EXPECT_EQ(ucis_GetIntProperty(db, cg, -1, 6), 0);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6819}));

    // Cover items: goal, limit and weight through the item calls.
    int b0 = bin(cp, "b0", COVREX_CVGBIN, 1);
    EXPECT_EQ(ucis_SetIntProperty(db, cp, b0, 16, 12), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, cp, b0, 16), 12);
    // Codes that fail their check without a message.
    reports().clear();
    EXPECT_EQ(ucis_GetIntProperty(db, cp, -1, 33), 0);
    // Code 16 just gave 12 for item b0. With -1 no item is selected, and the answer is 0.
    EXPECT_EQ(ucis_GetIntProperty(db, cp, -1, 16), 0);
    EXPECT_EQ(ucis_SetIntProperty(db, cp, -1, -1, 1), -1);
    EXPECT_TRUE(reports().empty());

    // The handle's own questions go through the same table.
    db->isModified = 0;
    // The flag is set by hand just above, because the edits made earlier in this test could have
    // changed it.
    EXPECT_EQ(covrex_IsModified(db), 0);
    db->modifiedSinceSim = 1;
    EXPECT_EQ(covrex_ModifiedSinceSim(db), 1);
    EXPECT_EQ(covrex_Filename(db), nullptr);
}

TEST_F(CovrexProps, TestRecordProperties)
{
    // Properties of a test record are checked against its fields as well as through the getters,
    // because for code 12 the setter and the getter use different data.
    covrexTestRecord* t = testRecord("run1");
    EXPECT_EQ(ucis_SetStringProperty(db, t, -1, 12, "make test"), 0);
    EXPECT_STREQ(t->command, "make test");
    // Code 12 reads the tool category, not the command.
    EXPECT_EQ(ucis_GetStringProperty(db, t, -1, 12), nullptr);
    // What is written under code 28 is read under code 12, so the answer is now "sim" and not the
    // "make test" written under 12 before.
    EXPECT_EQ(ucis_SetStringProperty(db, t, -1, 28, "sim"), 0);
    EXPECT_STREQ(ucis_GetStringProperty(db, t, -1, 12), "sim");

    struct Case {
        int code;
        const char* value;
        // The member pointer names the field each code must fill. Without it, a setter and getter
        // that agreed on the wrong field would still pass.
        char* covrexTestRecord::*field;
    } cases[] = {{15, "ns", &covrexTestRecord::timeUnit},
                 {16, "today", &covrexTestRecord::date},
                 {17, "-c", &covrexTestRecord::simArgs},
                 {18, "me", &covrexTestRecord::user},
                 {20, "42", &covrexTestRecord::seed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ucis_SetStringProperty(db, t, -1, c.code, c.value), 0);
        EXPECT_STREQ(t->*c.field, c.value);
        EXPECT_STREQ(ucis_GetStringProperty(db, t, -1, c.code), c.value);
    }
    EXPECT_EQ(ucis_SetStringProperty(db, t, -1, 19, "renamed"), 0);
    EXPECT_STREQ(ucis_GetStringProperty(db, t, -1, 19), "renamed");

    // String and integer codes are numbered separately: 19 was the string "renamed" a moment ago
    // and is the integer 3 here. Likewise, 20 is the seed as a string and the compulsory flag as
    // an integer.
    EXPECT_EQ(ucis_SetIntProperty(db, t, -1, 19, 3), 0);
    EXPECT_EQ(ucis_GetIntProperty(db, t, -1, 19), 3);
    EXPECT_EQ(ucis_SetIntProperty(db, t, -1, 20, 7), 0);
    // The 7 written above is stored as 1.
    EXPECT_EQ(t->compulsory, 1);
    EXPECT_EQ(ucis_SetRealProperty(db, t, -1, 1, 2.5), 0);
    EXPECT_EQ(t->simTime, 2.5);
    EXPECT_EQ(ucis_GetRealProperty(db, t, -1, 1), 2.5);
    EXPECT_EQ(ucis_GetRealProperty(db, t, -1, 2), 0.0);

    // A scope where a history node is needed: 6803.
    reports().clear();
    // Both getters report the same number but fail with different values, 0 for the integer and
    // null for the string.
    EXPECT_EQ(ucis_GetIntProperty(db, top, -1, 19), 0);
    EXPECT_EQ(ucis_GetStringProperty(db, top, -1, 15), nullptr);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6803, 6803}));
}

TEST_F(CovrexProps, ScopeStrings)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    EXPECT_STREQ(ucis_GetStringProperty(db, blk, -1, 1), "blk");
    EXPECT_STREQ(ucis_GetStringProperty(db, blk, -1, 2), "/top/blk");
    // The path of a design unit is its plain name, without the leading slash that an instance or
    // block gets.
    EXPECT_STREQ(ucis_GetStringProperty(db, du, -1, 2), "work.top");
    EXPECT_STREQ(ucis_GetStringProperty(db, top, -1, 3), "work.top");
    // Unique identifiers: lowest type bit and name per level; ":" before a cover item.
    EXPECT_STREQ(ucis_GetStringProperty(db, blk, -1, 4), "/4:top/6:blk");
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    bin(cp, "b0", COVREX_CVGBIN, 1);
    EXPECT_STREQ(ucis_GetStringProperty(db, cp, 0, 4), "/4:top/12:cg/14:cp/:0:b0");
    // EXPECT_STREQ accepts two null pointers as equal, so this checks for a null answer.
    EXPECT_STREQ(ucis_GetStringProperty(db, nullptr, -1, 4), nullptr);  // not a scope
    // The rename has to come after the path and identifier checks, because both spell out the old
    // name.
    EXPECT_EQ(ucis_SetStringProperty(db, blk, -1, 1, "renamed"), 0);
    EXPECT_STREQ(covrex_GetScopeName(db, blk), "renamed");

    covrexScope* tg = covrex_CreateToggle(db, top, "t", "top.t_canon", 0, COVREX_TOGGLE_SCALAR, 0);
    // Code 24 gives the second name passed when the toggle was created; a block has none and
    // answers null.
    EXPECT_STREQ(ucis_GetStringProperty(db, tg, -1, 24), "top.t_canon");
    EXPECT_EQ(ucis_GetStringProperty(db, blk, -1, 24), nullptr);
}

TEST_F(CovrexProps, DesignUnitSignatureIsACopy)
{
    // The caller's buffer is gone before the database is written.
    auto* buffer = new char[16];
    std::strcpy(buffer, "sig-1234");
    EXPECT_EQ(ucis_SetStringProperty(db, du, -1, 27, buffer), 0);
    delete[] buffer;
    EXPECT_STREQ(ucis_GetStringProperty(db, du, -1, 27), "sig-1234");
    // The signature is kept as a string attribute on the design unit, so code that walks
    // attributes sees it too.
    EXPECT_STREQ(covrex_AttrMatch(db, du, -1, "#DUSIGNATURE#")->u.svalue, "sig-1234");
    // An instance is refused even though it has a design unit: the write gives -1 and the read
    // gives null.
    EXPECT_EQ(ucis_SetStringProperty(db, top, -1, 27, "x"), -1);
    EXPECT_EQ(ucis_GetStringProperty(db, top, -1, 27), nullptr);
}

TEST_F(CovrexProps, Comments)
{
    covrexScope* a = scope(top, "a", COVREX_BLOCK);
    covrexScope* b = scope(top, "b", COVREX_BLOCK);
    // No comment table yet: warned once.
    reports().clear();
    EXPECT_EQ(covrex_GetComment(db, a, -1), nullptr);
    EXPECT_EQ(covrex_GetComment(db, a, -1), nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "No exclusion comments found in the database.");
    EXPECT_EQ(reports()[0].severity, 1);

    EXPECT_EQ(covrex_SetComment(db, a, -1, "waived"), 0);
    EXPECT_EQ(covrex_SetComment(db, b, -1, "waived"), 0);
    // Equal texts share one slot. Two scopes marked "waived" use a single slot with a reference
    // count of 2, so the text has to stay until both references are gone.
    EXPECT_EQ(covrexi_comment_index(db, a, -1), covrexi_comment_index(db, b, -1));
    EXPECT_EQ(covrexi_comment_slot_count(db), 1);
    EXPECT_EQ(covrexi_comment_refs(db, 0), 2);
    EXPECT_STREQ(covrex_GetComment(db, b, -1), "waived");

    // A freed slot takes the next new text; the one after goes to the end.
    EXPECT_EQ(covrexi_intern_comment(db, "second"), 1);
    EXPECT_EQ(covrexi_intern_comment(db, "third"), 2);
    // "second" holds one reference, so a single release empties slot 1. The table is not closed
    // up: "third" stays at 2, which keeps indexes already handed out valid.
    covrexi_release_comment(db, 1);
    EXPECT_EQ(covrexi_comment_text(db, 1), nullptr);
    EXPECT_EQ(covrexi_intern_comment(db, "fourth"), 1);
    EXPECT_EQ(covrexi_intern_comment(db, "fifth"), 3);

    // Restored from a file with an empty slot: that slot first, then the end.
    covrexT other = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(other);
    covrexi_restore_comment_slot(other, 0, "x", 1);
    covrexi_restore_comment_slot(other, 1, nullptr, 0);
    covrexi_restore_comment_slot(other, 2, "y", 3);
    EXPECT_EQ(covrexi_intern_comment(other, "new"), 1);
    EXPECT_EQ(covrexi_intern_comment(other, "newer"), 3);
    // Restored text is found again instead of being added twice: "y" answers its slot 2, and its
    // restored count of 3 rises to 4.
    EXPECT_EQ(covrexi_intern_comment(other, "y"), 2);
    EXPECT_EQ(covrexi_comment_refs(other, 2), 4);

    // Items carry comments too; a second comment replaces the index.
    bin(top, nullptr, COVREX_STMTBIN, 1, 3);
    EXPECT_EQ(covrex_SetComment(db, top, 0, "item"), 0);
    EXPECT_EQ(covrex_SetComment(db, top, 0, "item again"), 0);
    EXPECT_STREQ(covrex_GetComment(db, top, 0), "item again");
    EXPECT_EQ(covrexi_remove_comment(db, top, 0), 0);
    EXPECT_EQ(covrex_GetComment(db, top, 0), nullptr);

    reports().clear();
    EXPECT_EQ(covrex_SetComment(db, a, -1, nullptr), -1);
    // Arguments are counted from 1 with the database first, which makes the text the fourth.
    EXPECT_EQ(reports().back().text, "Bad argument number 4 to COVREX API function covrex_SetComment.");
}

TEST_F(CovrexProps, TagWeightsMarksAndQueries)
{
    covrexScope* a = scope(top, "a", COVREX_BLOCK);
    // A missing weight reads as -1, the same answer as after removal further down.
    EXPECT_EQ(covrex_GetObjTagWeight(db, a, -1, "plan.x"), -1);
    EXPECT_EQ(covrex_SetObjTagWeight(db, a, -1, "plan.x", 5), 0);
    EXPECT_EQ(covrex_GetObjTagWeight(db, a, -1, "plan.x"), 5);
    // The tag becomes part of the attribute key, so each tag on an object has a weight of its own.
    EXPECT_NE(covrex_AttrMatch(db, a, -1, "#qzt_tplinkwt_plan.x#"), nullptr);
    EXPECT_EQ(covrex_RemoveObjTagWeight(db, a, -1, "plan.x"), 0);
    EXPECT_EQ(covrex_GetObjTagWeight(db, a, -1, "plan.x"), -1);
    reports().clear();
    EXPECT_EQ(covrex_SetObjTagWeight(db, nullptr, -1, "t", 1), -1);
    EXPECT_EQ(covrex_GetObjTagWeight(db, a, -1, nullptr), -1);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].text, "Bad argument number 2 to COVREX API function covrex_SetObjTagWeight.");
    EXPECT_EQ(reports()[1].text, "Bad argument number 4 to COVREX API function covrex_GetObjTagWeight.");

    int s0 = bin(top, nullptr, COVREX_STMTBIN, 1, 3);
    // The start value -9 differs from both expected results, so a call that left the output
    // untouched would show. Clearing the mark makes the query write 0 over the earlier 3.
    int value = -9;
    covrexi_set_unreachable(db, top, s0, 3);
    EXPECT_EQ(covrexi_is_unreachable(db, top, s0, &value), 1);
    EXPECT_EQ(value, 3);
    covrexi_clear_unreachable(db, top, s0);
    EXPECT_EQ(covrexi_is_unreachable(db, top, s0, &value), 0);
    EXPECT_EQ(value, 0);
    covrexi_set_unreachable(db, a, -1, 1);
    // On a whole scope the mark also shows as scope flag 0x80, and the query accepts a null output
    // pointer.
    EXPECT_NE(covrex_GetScopeFlag(db, a, 0x80), 0);
    EXPECT_EQ(covrexi_is_unreachable(db, a, -1, nullptr), 1);

    // The last argument is the fallback. It comes back when the attribute is missing and also when
    // it holds 0, so a stored 0 means no limit of its own; a stored 10 gives 10.
    EXPECT_EQ(covrexi_count_limit(db, a, -1, 77), 77);
    addInt(a, -1, "#MAXCOUNT#", 0);
    EXPECT_EQ(covrexi_count_limit(db, a, -1, 77), 77);
    addInt(a, -1, "#MAXCOUNT#", 10);
    EXPECT_EQ(covrexi_count_limit(db, a, -1, 77), 10);
    EXPECT_FALSE(covrexi_is_multibit(db, a));
    addInt(a, -1, "#MULTIBITWIDTH#", 4);
    EXPECT_TRUE(covrexi_is_multibit(db, a));

    covrexTestRecord* t = testRecord("maybe");
    EXPECT_FALSE(covrexi_is_potential_test(db, t));
    t->status = 4;
    EXPECT_TRUE(covrexi_is_potential_test(db, t));
    // Scopes and test records are passed through the same parameter, so the query must tell them
    // apart and answer false for a scope.
    EXPECT_FALSE(covrexi_is_potential_test(db, a));
}

}  // namespace

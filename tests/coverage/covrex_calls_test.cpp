// Scope and cover-item calls: creation and placement, items, access, removal, binding,
// properties, old layouts, cloning, groups and range lists, streaming templates.
#include "covrex_fixture.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_util.h"

using namespace covtest;

namespace {

// Fixture with one database open in db and a design unit and its instance ready in du and top. The
// helpers work on db unless a database is passed to them. Each call of open() points du and top at
// the newly opened database but leaves db alone, so a test that uses a second database has to save
// the old top first and set db itself.
class CovrexCalls : public CovrexTest {
protected:
    covrexT db = nullptr;
    covrexScope* top = nullptr;  // an instance of DU "work.top"
    covrexScope* du = nullptr;

    /// An integer attribute of an object or item (-1 when it has none).
    int64_t attr(covrexObjT obj, int index, const char* key)
    {
        int64_t value = 0;
        return covrexi_attr_get_int_at(db, obj, index, key, &value) == 0 ? value : -1;
    }
    // The assertion sits in a helper, so a failure ends only this helper and the test goes on.
    void setAttr(covrexObjT obj, int index, const char* key, int64_t value)
    {
        ASSERT_EQ(covrexi_attr_store_int(db, obj, index, key, value), 0);
    }

    // The base class comes first here and last in TearDown, so its part is in place for as long as
    // a database is open.
    void SetUp() override
    {
        CovrexTest::SetUp();
        db = open(COVREX_API_VERSION);
    }
    void TearDown() override
    {
        // Closes every database the test put into the list, so one opened without open() must be
        // added by hand.
        for (covrexT d : opened)
            covrex_Close(d);
        CovrexTest::TearDown();
    }

    std::vector<covrexT> opened;
    // The design unit is created before the instance because the instance is bound to it by its
    // handle.
    covrexT open(int32_t version)
    {
        covrexT d = covrex_OpenV(nullptr, version);
        opened.push_back(d);
        du = covrex_CreateScope(d, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        top = covrex_CreateInstance(d, nullptr, "top", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
        return d;
    }

    covrexScope* scope(covrexScope* parent, const char* name, uint64_t type, covrexT d = nullptr)
    {
        return covrex_CreateScope(d ? d : db, parent, name, nullptr, 1, 1, type, 0);
    }

    // Returns the new item's index, or -1 when it was refused. The goal 7 is an unusual value, so
    // a test can tell whether a goal was taken from here or from somewhere else.
    int bin(covrexScope* s, const char* name, uint64_t type, uint64_t count, uint32_t flags = 0,
            covrexT d = nullptr)
    {
        covrexCoverDataT data{};
        data.type = type;
        data.flags = flags;
        data.data.int64 = count;
        data.goal = 7;
        data.weight = 1;
        return covrex_CreateNextCover(d ? d : db, s, name, &data, nullptr);
    }

    // Failure gives -99, a value none of the tests store as a count, so a failed read cannot pass
    // for a zero count.
    int64_t count(covrexScope* s, int index)
    {
        covrexCoverDataT d;
        if (covrex_GetCoverData(db, s, index, nullptr, &d, nullptr) != 0)
            return -99;
        return static_cast<int64_t>(d.data.int64);
    }

    std::string name(covrexScope* s, int index)
    {
        char* n = nullptr;
        if (covrex_GetCoverData(db, s, index, &n, nullptr, nullptr) != 0)
            return "<none>";
        return n ? n : "<null>";
    }

    // Taking back() of an empty list would be undefined, so with no reports the text is empty and
    // the comparison simply fails.
    static std::string lastText() { return reports().empty() ? "" : reports().back().text; }
};

// --- creation and placement ---

TEST_F(CovrexCalls, PlacementMatrix)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    covrexScope* cover = scope(top, "c", COVREX_COVER);
    covrexScope* plan = scope(nullptr, "plan", COVREX_TESTPLAN);
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    covrexScope* br = scope(top, "br", COVREX_BRANCH);
    ASSERT_TRUE(cg && cp && cover && plan && blk && br);
    reports().clear();
    // The table mixes wrong places with wrong names, because both end in 6850. Under an instance a
    // name with a backslash inside or an empty name is refused, while one that starts with a
    // backslash and ends in a blank is accepted. Without a parent the backslash inside is no
    // obstacle. Types that have a call of their own are turned away with 6828.
    struct Case {
        covrexScope* parent;
        uint64_t type;
        const char* name;
        int msgno;  // 0: created; -1: refused silently
        const char* text;
    } cases[] = {
        {top, COVREX_BLOCK, "a\\b", 6850,
         "Scope 'a\\b' of type COVREX_BLOCK cannot be created inside parent 'top' of type "
         "COVREX_INSTANCE"},
        {top, COVREX_BLOCK, "\\esc ", 0, nullptr},
        {nullptr, COVREX_BLOCK, "x\\y", 0, nullptr},
        {top, COVREX_BLOCK, "", 6850,
         "Scope '' of type COVREX_BLOCK cannot be created inside parent 'top' of type "
         "COVREX_INSTANCE"},
        {blk, COVREX_TESTPLAN, "p", 6850, nullptr},
        {plan, COVREX_TESTPLAN, "p", 0, nullptr},
        {nullptr, COVREX_TESTPLAN, "p2", 0, nullptr},
        {nullptr, COVREX_COVERPOINT, "cpTop", 6829,
         "Scope of type COVREX_COVERPOINT cannot be created at top level."},
        {cover, COVREX_BLOCK, "b", 6850, nullptr},
        {cp, COVREX_BINGROUP_1, "bins", 0, nullptr},
        {br, COVREX_BINGROUP_1, "bins", 6850, nullptr},
        {du, COVREX_BRANCH, "b", 6850, nullptr},
        {du, COVREX_BLOCK, "b", 0, nullptr},
        {cg, COVREX_COVERINSTANCE, "ci", 0, nullptr},
        {top, COVREX_INSTANCE, "i", 6828,
         "API covrex_CreateScope is not supported for type COVREX_INSTANCE, use "
         "covrex_CreateInstance or covrex_CreateInstanceByName instead."},
        {top, COVREX_TOGGLE, "t", 6828,
         "API covrex_CreateScope is not supported for type COVREX_TOGGLE, use "
         "covrex_CreateToggle instead."},
        {top, COVREX_GROUP, "g", 6828,
         "API covrex_CreateScope is not supported for type COVREX_GROUP, use "
         "covrex_CreateGroup instead."},
    };
    for (const Case& c : cases) {
        reports().clear();
        covrexScope* s = scope(c.parent, c.name, c.type);
        SCOPED_TRACE(std::string(c.name) + " " + covrexi_scope_type_name(c.type));
        if (c.msgno == 0) {
            EXPECT_NE(s, nullptr);
            EXPECT_TRUE(reports().empty()) << lastText();
        } else {
            EXPECT_EQ(s, nullptr);
            // Compares the whole list of message numbers, so a second message for the same refusal
            // would fail the test too.
            ASSERT_EQ(numbers(), std::vector<int>{c.msgno});
            if (c.text) {
                EXPECT_EQ(lastText(), c.text);
            }
        }
    }
    // The switch lets code coverage sit directly under a design unit.
    db->codeUnderDu = 1;
    // The same branch under the same design unit was refused in the table above, so only the
    // switch can make the difference.
    EXPECT_NE(scope(du, "b", COVREX_BRANCH), nullptr);
    EXPECT_NE(covrex_CreateToggle(db, du, "t", nullptr, 0, 6, 0), nullptr);
    // Puts the switch back and tries again, to show that it is read at each call and that toggles
    // obey it as well as branches.
    db->codeUnderDu = 0;
    reports().clear();
    EXPECT_EQ(covrex_CreateToggle(db, du, "t2", nullptr, 0, 6, 0), nullptr);
    EXPECT_EQ(numbers(), std::vector<int>{6850});
    // The UCIS form names its own calls.
    reports().clear();
    EXPECT_EQ(ucis_CreateScope(db, top, "t", nullptr, 1, 0, COVREX_TOGGLE, 0), nullptr);
    EXPECT_EQ(lastText(),
              "API ucis_CreateScope is not supported for type UCIS_TOGGLE, use "
              "ucis_CreateToggle instead.");
}

TEST_F(CovrexCalls, ExpressionScopesAndInstances)
{
    covrexScope* e = scope(top, "e", COVREX_EXPR);
    // Both children are made in the same way and differ only in name: "FEC" turns the scope into a
    // table, with no header lines yet, and "x" leaves it a plain expression.
    covrexScope* fec = scope(e, "FEC", COVREX_EXPR);
    covrexScope* x = scope(e, "x", COVREX_EXPR);
    ASSERT_TRUE(e && fec && x);
    EXPECT_TRUE(covrexi_is_expr_table(fec));
    EXPECT_EQ(covrex_GetECCoverNumHeaders(db, fec), 0);
    EXPECT_FALSE(covrexi_is_expr_table(x));

    // By name: an unknown design unit leaves the instance unbound, silently.
    reports().clear();
    covrexScope* loose =
        covrex_CreateInstanceByName(db, top, "u1", nullptr, 1, 0, COVREX_INSTANCE, "nope", 0);
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(covrex_GetInstanceDU(db, loose), nullptr);
    covrexScope* bound =
        covrex_CreateInstanceByName(db, top, "u2", nullptr, 1, 0, COVREX_INSTANCE, "work.top", 0);
    EXPECT_EQ(covrex_GetInstanceDU(db, bound), du);
    EXPECT_STREQ(covrex_GetInstanceDUName(db, bound), "work.top");
    // Counts the fixture's top and u2. The unbound u1 does not count towards any design unit.
    EXPECT_EQ(covrexi_du_instance_count(du), 2);
    struct Bad {
        const char* name;
        const char* duName;
        uint64_t type;
        const char* text;
    } bad[] = {
        {nullptr, "work.top", COVREX_INSTANCE,
         "Bad argument number 3 to COVREX API function covrex_CreateInstanceByName."},
        {"u3", nullptr, COVREX_INSTANCE,
         "Bad argument number 8 to COVREX API function covrex_CreateInstanceByName."},
        {"u4", "work.top", COVREX_BLOCK,
         "API covrex_CreateInstanceByName is not supported for type COVREX_BLOCK, use "
         "covrex_CreateScope instead."},
    };
    for (const Bad& b : bad) {
        reports().clear();
        EXPECT_EQ(covrex_CreateInstanceByName(db, top, b.name, nullptr, 1, 0, b.type, b.duName, 0), nullptr);
        EXPECT_EQ(lastText(), b.text);
    }
    // By scope: the design unit must be one.
    reports().clear();
    // Passes the instance top where a design unit is expected. It is a valid scope, but its type
    // is wrong.
    EXPECT_EQ(covrex_CreateInstance(db, top, "u5", nullptr, 1, 0, COVREX_INSTANCE, top, 0), nullptr);
    EXPECT_EQ(lastText(), "Valid type scope is needed to create instance scopes.");
    // Source languages: the Covrex form keeps 12 and above, the UCIS form makes them unknown.
    covrexScope* c15 = covrex_CreateScope(db, top, "l15", nullptr, 1, 15, COVREX_BLOCK, 0);
    covrexScope* u15 = ucis_CreateScope(db, top, "u15", nullptr, 1, 15, COVREX_BLOCK, 0);
    EXPECT_EQ(covrexi_full(c15)->language, 15);
    EXPECT_EQ(covrexi_full(u15)->language, -1);
    // The record keeps 15, but the public call returns 12 for it, so the stored value and the
    // reported one differ here.
    EXPECT_EQ(covrex_GetScopeSourceType(db, c15), 12);
}

TEST_F(CovrexCalls, Toggles)
{
    covrexScope* real = covrex_CreateToggle(db, top, "r", "top.r", 0, 8, 0);
    ASSERT_NE(real, nullptr);
    int kind = -1, dir = -1;
    const char* canon = nullptr;
    ASSERT_EQ(covrex_GetToggleInfo(db, real, &canon, &kind, &dir), 0);
    // The attribute part keeps "TKIND" of a toggle in its kind byte: the marking stores 8.
    EXPECT_EQ(kind, 8);
    EXPECT_STREQ(canon, "top.r");
    EXPECT_EQ(attr(real, -1, "TKIND"), 8);
    ASSERT_EQ(covrex_GetToggleKind(db, real, &kind), 0);
    EXPECT_EQ(kind, 8);
    struct Case {
        // The UCIS form works out the kind from metric and type together. Metric 4 gives kind 6
        // for type 1 and 4 for type 2, metric 5 gives 7 and 5. A type of 3 or a metric of 6 has no
        // kind and is refused.
        int metric, type, kind;
    } cases[] = {{2, 0, 0}, {3, 0, 1}, {4, 1, 6}, {4, 2, 4}, {5, 1, 7}, {5, 2, 5}, {4, 3, -1}, {6, 1, -1}};
    int n = 0;
    for (const Case& c : cases) {
        std::string nm = "t" + std::to_string(n++);
        reports().clear();
        covrexScope* t = ucis_CreateToggle(db, top, nm.c_str(), nullptr, 0, c.metric, c.type, 3);
        if (c.kind < 0) {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function ucis_CreateToggle.");
            continue;
        }
        ASSERT_NE(t, nullptr) << nm;
        ASSERT_EQ(covrex_GetToggleInfo(db, t, nullptr, &kind, &dir), 0);
        EXPECT_EQ(kind, c.kind);
        // The UCIS call was given direction 3 and it reads back as 2. The Covrex call below keeps
        // 3 as 3, so the two forms number directions differently.
        EXPECT_EQ(dir, 2);
        EXPECT_EQ(t->flags & 0x30000000u, 0x10000000u);
    }
    // Two toggles with one canonical name share its text.
    covrexScope* a = covrex_CreateToggle(db, top, "a", "same", 0, 0, 1);
    covrexScope* b = covrex_CreateToggle(db, top, "b", "same", 0, 0, 3);
    const char* ca = nullptr;
    const char* cb = nullptr;
    covrex_GetToggleInfo(db, a, &ca, nullptr, &dir);
    EXPECT_EQ(dir, 1);
    covrex_GetToggleInfo(db, b, &cb, nullptr, &dir);
    EXPECT_EQ(dir, 3);
    // This compares the two pointers, not the characters, so it holds only if both toggles share
    // one stored string.
    EXPECT_EQ(ca, cb);
    // A bin at another source position than its toggle is kept, with a warning.
    covrexScope* placed = covrex_CreateToggle(db, top, "p", nullptr, 0, 0, 0);
    int table = 0;  // the id of a file table
    covrexSourceInfoT here{{table, 0}, 5, 0};
    ASSERT_EQ(covrex_SetScopeSourceInfo(db, placed, &here), 0);
    covrexCoverDataT d{};
    d.type = COVREX_TOGGLEBIN;
    d.data.int64 = 1;
    covrexSourceInfoT there{{table, 0}, 6, 0};
    reports().clear();
    // Same position as the toggle, so the bin is added without a message.
    EXPECT_EQ(covrex_CreateNextCover(db, placed, "red", &d, &here), 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(covrex_CreateNextCover(db, placed, "blue", &d, &there), 1);
    EXPECT_EQ(lastText(),
              "Sourceinfo of 'toggle' scope 'p' is different from sourceinfo of "
              "coveritem 1");
    EXPECT_EQ(covrex_GetScopeNumCovers(db, placed), 2);
    EXPECT_EQ(covrex_IsModified(db), 1);
    reports().clear();
    EXPECT_EQ(covrex_CreateToggle(db, nullptr, "top", nullptr, 0, 6, 0), nullptr);
    EXPECT_EQ(lastText(), "Scope of type COVREX_TOGGLE cannot be created at top level.");
}

// --- cover items ---

TEST_F(CovrexCalls, SixBinToggleSequence)
{
    covrexScope* t = covrex_CreateToggle(db, top, "s", nullptr, 0, 6, 0);
    struct Step {
        const char* name;
        // Each name belongs to a fixed index. A name used a second time gives 6813 and an unknown
        // one gives 6814, and neither changes the bins already there.
        int index;
        int msgno;
    } steps[] = {{"toggle_low", 0, 0}, {"toggle_high", 1, 0}, {"toggle_l_z", 2, 0},      {"toggle_z_l", 3, 0},
                 {"toggle_h_z", 4, 0}, {"toggle_z_h", 5, 0},  {"toggle_high", -1, 6813}, {"bogus", -1, 6814}};
    int c = 10;
    for (const Step& s : steps) {
        reports().clear();
        // The count goes up with each step, so bin i holds 10 + i. The checks on l_z (12) and on
        // the order of the six values depend on this.
        EXPECT_EQ(bin(t, s.name, COVREX_TOGGLEBIN, c++), s.index) << s.name;
        if (s.msgno) {
            EXPECT_EQ(numbers(), std::vector<int>{s.msgno}) << s.name;
        }
    }
    int kind = 0;
    covrex_GetToggleInfo(db, t, nullptr, &kind, nullptr);
    // The toggle was created with kind 6 and has become kind 7 through the bins that involve z.
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, t), 6);
    EXPECT_EQ(name(t, 2), "toggle_l_z");
    EXPECT_EQ(count(t, 2), 12);
    int six[6];
    ASSERT_EQ(covrexi_toggle6_counts(db, t, 0, six), 0);
    // This order is not the index order. The values are those of low, high, h_z, z_h, l_z and z_l,
    // that is indexes 0, 1, 4, 5, 2, 3.
    EXPECT_EQ(std::vector<int>(six, six + 6), (std::vector<int>{10, 11, 14, 15, 12, 13}));
    // Out of range on a fixed record: no message, nothing read past the record.
    reports().clear();
    EXPECT_EQ(count(t, 6), -99);
    EXPECT_EQ(covrex_SetCoverCount(db, t, 6, 1), -1);
    EXPECT_TRUE(reports().empty());
    // 6831: fixed bins are not removed one by one.
    EXPECT_EQ(covrex_RemoveCover(db, t, 0), -1);
    EXPECT_EQ(lastText(),
              "Coveritems from scope of type COVREX_TOGGLE can't be removed, remove "
              "the scope.");
    // The exclusion bit of every bin at once.
    EXPECT_EQ(covrexi_toggle_set_flag_all_bins(db, t, 0x40, 1), 1);
    // The six bins share one word with five bits each. Flag 0x40 is the second bit of a bin's
    // group, so bits 1, 6, 11, 16, 21 and 26 are set, which gives 0x4210842. The exact match also
    // shows that no other bit is set.
    EXPECT_EQ(static_cast<covrexToggle6*>(static_cast<covrexToggleScope*>(t)->bins)->codes, 0x4210842u);
    EXPECT_EQ(covrex_GetCoverFlag(db, t, 3, 0x40), 1);
    // The result tells whether anything changed: clearing gives 1 the first time and 0 the second,
    // when there is nothing left to clear.
    EXPECT_EQ(covrexi_toggle_set_flag_all_bins(db, t, 0x40, 0), 1);
    EXPECT_EQ(covrexi_toggle_set_flag_all_bins(db, t, 0x40, 0), 0);
    // Flag 0x8000 has no place in the code: it goes to the bin's attribute.
    covrexScope* t2 = covrex_CreateToggle(db, top, "s2", nullptr, 0, 4, 0);
    EXPECT_EQ(bin(t2, "x", COVREX_TOGGLEBIN, 1, 0x8000 | 0x20), 0);
    EXPECT_EQ(attr(t2, 0, "qzt_tgl_binattrs"), 0x8000);
    // Reading puts the parts together again: 0x8000 from the attribute, 0x20 from the code, and
    // 0x1, which was not passed in but comes back for this bin.
    EXPECT_EQ(covrex_GetCoverFlags(db, t2, 0), 0x8000u | 0x20u | 0x1u);
}

TEST_F(CovrexCalls, CountsAndIncrements)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    // 3000000000 is above 2147483647. With flag 0x2 alone the stored count stops at that limit;
    // with 0x3 the next bin keeps the value, which still fits in 32 unsigned bits.
    EXPECT_EQ(bin(cp, "a", COVREX_CVGBIN, 3000000000ull, 0x2), 0);
    EXPECT_EQ(bin(cp, "b", COVREX_CVGBIN, 3000000000ull, 0x3), 1);
    EXPECT_EQ(count(cp, 0), 2147483647);
    EXPECT_EQ(count(cp, 1), static_cast<int64_t>(3000000000ull & 0xffffffffu));
    EXPECT_EQ(bin(cp, "c", COVREX_CVGBIN, 10), 2);
    // The rows build on each other, so their order matters. Bin 2 goes from 10 to 15, then gains
    // 5000000000 - 4294967296 = 705032704 and stands at 705032719. Adding -1 would give less than
    // that, so the count jumps to the limit.
    struct Case {
        int index;
        int64_t amount;
        int64_t after;
    } cases[] = {
        {0, 1, 2147483647},  // saturated stays
        {2, 5, 15},
        {2, 5000000000ll, 15 + (5000000000ll & 0xffffffff)},  // the low word only
        {2, -1, 2147483647},                                  // below the old count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(covrex_IncrementCover(db, cp, c.index, c.amount), 0);
        EXPECT_EQ(count(cp, c.index), c.after) << c.amount;
    }
    reports().clear();
    EXPECT_EQ(covrex_IncrementCover(db, cp, -1, 1), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_IncrementCover.");
}

TEST_F(CovrexCalls, BinChecksAndDuplicates)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    covrexScope* br = scope(top, "br", COVREX_BRANCH);
    reports().clear();
    // A bin type has to fit its scope: a cover bin is refused in a branch, and nothing is added.
    EXPECT_EQ(bin(br, "x", COVREX_COVERBIN, 1), -1);
    EXPECT_EQ(lastText(), "Bin COVREX_COVERBIN is not valid for scope of type COVREX_BRANCH.");
    EXPECT_EQ(covrex_CreateNextCover(db, cp, "x", nullptr, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_CreateNextCover.");
    // Duplicates: refused while checking is on; statement bins never.
    EXPECT_EQ(bin(cp, "a", COVREX_CVGBIN, 1), 0);
    reports().clear();
    EXPECT_EQ(bin(cp, "a", COVREX_CVGBIN, 1), -1);
    EXPECT_EQ(lastText(), "Bin a already exists in the scope.");
    db->duplicateCheck = 0;
    // With checking off the second "a" is taken and gets index 1, so two bins of that name now
    // exist. This is why the next accepted bin has index 2.
    EXPECT_EQ(bin(cp, "a", COVREX_CVGBIN, 1), 1);
    db->duplicateCheck = 1;
    EXPECT_EQ(bin(top, "s", COVREX_STMTBIN, 1), 0);
    // The same name twice in a row is accepted although checking is on again.
    EXPECT_EQ(bin(top, "s", COVREX_STMTBIN, 1), 1);
    // MERGEINSTANCES = 0 on the covergroup refuses its bins.
    setAttr(cg, -1, "MERGEINSTANCES", 1);
    EXPECT_EQ(bin(cp, "m1", COVREX_CVGBIN, 1), 2);
    setAttr(cg, -1, "MERGEINSTANCES", 0);
    reports().clear();
    EXPECT_EQ(bin(cp, "m0", COVREX_CVGBIN, 1), -1);
    EXPECT_EQ(numbers(), std::vector<int>{6814});
    // Branch names give the kind bits; a branch scope made here reads them by its kind byte.
    EXPECT_EQ(bin(br, "maybe", COVREX_BRANCHBIN, 1), 0);
    EXPECT_EQ(bin(br, "all_false_branch", COVREX_BRANCHBIN, 1), 1);
    EXPECT_EQ(name(br, 0), "true_branch");
    EXPECT_EQ(name(br, 1), "all_false_branch");
    // With the kind byte at 0 each name is read from the item's own bits, so "if_branch",
    // "false_branch" and "else_branch" come back as given. Unknown and null names still read as
    // "true_branch".
    static_cast<covrexBranchScope*>(br)->branchKind = 0;
    struct Case {
        const char* name;
        const char* readBack;
    } cases[] = {{"if_branch", "if_branch"},
                 {"false_branch", "false_branch"},
                 {"else_branch", "else_branch"},
                 {nullptr, "true_branch"},
                 {"maybe", "true_branch"}};
    for (const Case& c : cases) {
        // The scope already holds two bins, so the name is read back at the returned index and not
        // at the row number.
        int i = bin(br, c.name, COVREX_BRANCHBIN, 1);
        EXPECT_EQ(name(br, i), c.readBack);
    }
    // Old databases: cross bins get goal 0.
    setAttr(cg, -1, "MERGEINSTANCES", 1);
    covrexScope* cr = covrex_CreateCrossByName(db, cg, "x", nullptr, 1, 0, 0, nullptr);
    static_cast<covrexCrossScope*>(cr)->options[0] = 5;
    covrexCoverDataT d;
    EXPECT_EQ(bin(cr, "n", COVREX_CVGBIN, 1), 0);
    covrex_GetCoverData(db, cr, 0, nullptr, &d, nullptr);
    // The goal is the cross's own option, 5, and not the 7 that bin() passes in, so cross bins do
    // not keep a goal of their own here.
    EXPECT_EQ(d.goal, 5);
    // Only the version number is changed. The same cross with the same option now gives goal 0, so
    // the version alone decides.
    db->dbVersion = 6060034;
    EXPECT_EQ(bin(cr, "o", COVREX_CVGBIN, 1), 1);
    covrex_GetCoverData(db, cr, 1, nullptr, &d, nullptr);
    EXPECT_EQ(d.goal, 0);
}

// --- access ---

TEST_F(CovrexCalls, ReadSetAndFlags)
{
    covrexScope* cover = scope(top, "c", COVREX_COVER);
    EXPECT_EQ(bin(cover, "c", COVREX_COVERBIN, 4), 0);
    covrexCoverDataT d{};
    d.type = COVREX_COVERBIN;
    d.data.int64 = 9;
    d.goal = 3;
    d.weight = 6;
    d.limit = 2;
    // Every field gets a value different from what bin() stored, so each one read back below must
    // come from this call.
    ASSERT_EQ(covrex_SetCoverData(db, cover, 0, &d), 0);
    covrexCoverDataT got;
    char* n = nullptr;
    ASSERT_EQ(covrex_GetCoverData(db, cover, 0, &n, &got, nullptr), 0);
    EXPECT_STREQ(n, "c");
    EXPECT_EQ(got.data.int64, 9u);
    EXPECT_EQ(got.goal, 3);
    EXPECT_EQ(got.limit, 2);
    EXPECT_EQ(got.weight, 6);
    EXPECT_EQ(covrex_GetScopeWeight(db, cover), 6);  // the cover bin's weight is the scope's
    // These flag bits were not in the data passed in. They come back with a cover bin whose goal,
    // weight and limit can all be read.
    EXPECT_EQ(got.flags & 0x418u, 0x418u);

    covrexScope* br = scope(top, "br", COVREX_BRANCH);
    // Eight bins whose count equals their index, so a read that lands on the wrong bin shows at
    // once.
    for (int i = 0; i < 8; ++i)
        bin(br, "true_branch", COVREX_BRANCHBIN, i);
    auto* b = static_cast<covrexBranchScope*>(br);
    EXPECT_EQ(count(br, 3), 3);
    EXPECT_EQ(count(br, 4), 4);
    EXPECT_EQ(count(br, 5), 5);
    // The scope remembers the last bin it reached. Reading forward moves this index along, and
    // going back to bin 1 must find the right bin and move the index back too.
    EXPECT_EQ(b->lastVisitedIndex, 5);
    EXPECT_EQ(count(br, 1), 1);
    EXPECT_EQ(b->lastVisitedIndex, 1);

    reports().clear();
    // Index 8 is the first one outside 0 to 7. An index below -1, as in the next call, is rejected
    // as a bad argument and not as out of range.
    EXPECT_EQ(covrex_SetCoverCount(db, br, 8, 1), -1);
    EXPECT_EQ(lastText(), "Coveritem index 8 is out of range, parent scope has only 8 coveritems.");
    EXPECT_EQ(covrex_GetCoverFlag(db, br, -2, 0x20), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_GetCoverFlag.");
    covrex_SetCoverFlag(db, br, 2, 0x20, 1);
    EXPECT_EQ(covrex_GetCoverFlag(db, br, 2, 0x20), 1);
    // The neighbour is checked as well, to show that the flag went to bin 2 alone.
    EXPECT_EQ(covrex_GetCoverFlag(db, br, 3, 0x20), 0);
    // Flags have no error value, so a null scope gives 0 and only the report tells it from an item
    // without flags.
    EXPECT_EQ(covrex_GetCoverFlags(db, nullptr, 0), 0u);
    EXPECT_EQ(lastText(), "Handle is not a valid scope.");
    int hasElse = -1, kind = -1, num = -1;
    EXPECT_EQ(covrex_GetBCoverInfo(db, br, &hasElse, &kind, &num), 0);
    EXPECT_EQ(num, 8);
    EXPECT_EQ(kind, 1);
    // A scope that is not a branch gives 1, which is neither success nor the usual -1.
    EXPECT_EQ(covrex_GetBCoverInfo(db, top, &hasElse, &kind, &num), 1);
}

TEST_F(CovrexCalls, UnstoredCrossBinCount)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cr = covrex_CreateCrossByName(db, cg, "x", nullptr, 1, 0, 0, nullptr);
    bin(cr, "a", COVREX_CVGBIN, 1);
    bin(cr, "i", COVREX_IGNOREBIN, 1);
    cr->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    setAttr(cr, -1, "#CROSSNUMBINS#", 10);
    // The attribute's 10 already includes the ordinary bin "a". The ignore bin is not part of it
    // and is added on top, which makes 11.
    EXPECT_EQ(covrex_GetScopeNumCovers(db, cr), 11);
    // Excluding a bin takes it out of the stored number, 10 to 9, and lifting the exclusion puts
    // it back. Changing the flag without the number would leave later totals wrong.
    covrex_SetCoverFlag(db, cr, 0, 0x20, 1);
    EXPECT_EQ(attr(cr, -1, "#CROSSNUMBINS#"), 9);
    covrex_SetCoverFlag(db, cr, 0, 0x20, 0);
    EXPECT_EQ(attr(cr, -1, "#CROSSNUMBINS#"), 10);
}

TEST_F(CovrexCalls, ToggleCovered)
{
    // What counts as covered depends on the kind. Kind 0 needs a hit in every bin and is covered
    // without bins; kind 1 is covered as soon as it has a bin, even with count 0. Kind 6 needs
    // both levels. In kind 7 an unhit z bin does no harm, but a hit in l_z, with the other z bins
    // still unhit, makes the toggle uncovered.
    struct Case {
        int kind;
        std::vector<std::pair<const char*, int>> bins;
        int covered;
    } cases[] = {
        {0, {}, 1},
        {0, {{"red", 1}, {"blue", 0}}, 0},
        {0, {{"red", 1}, {"blue", 2}}, 1},
        {1, {}, 0},
        {1, {{"3", 0}}, 1},
        {6, {{"toggle_low", 1}, {"toggle_high", 0}}, 0},
        {6, {{"toggle_low", 1}, {"toggle_high", 4}}, 1},
        {7, {{"toggle_h_l", 1}, {"toggle_l_h", 2}, {"toggle_l_z", 0}}, 1},
        {7, {{"toggle_h_l", 1}, {"toggle_l_h", 2}, {"toggle_l_z", 3}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string nm = "t" + std::to_string(n++);
        // The table's kinds go straight into the Covrex call. They are the stored kinds and not
        // the metric numbers of the UCIS form.
        covrexScope* t = covrex_CreateToggle(db, top, nm.c_str(), nullptr, 0, c.kind, 0);
        for (auto& [binName, value] : c.bins)
            bin(t, binName, COVREX_TOGGLEBIN, static_cast<uint64_t>(value), 0x1);
        EXPECT_EQ(covrex_GetToggleCovered(db, t), c.covered) << nm;
    }
}

TEST_F(CovrexCalls, RemovingCoverpointBinsRenumbers)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    const char* names[] = {"b0", "b1", "b2", "b3", "b4"};
    // Count i * 10 ties each bin to its first index, so the checks after the removal can see which
    // bin has moved where.
    for (int i = 0; i < 5; ++i)
        bin(cp, names[i], COVREX_CVGBIN, static_cast<uint64_t>(i * 10));
    EXPECT_EQ(count(cp, 4), 40);  // leaves the cursor at the end
    // Removes a bin in the middle while the cursor stands at the last one, which is now at index
    // 3. A cursor that was not corrected would lead the next reads to the wrong bin.
    ASSERT_EQ(covrex_RemoveCover(db, cp, 2), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, cp), 4);
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(name(cp, i));
    EXPECT_EQ(got, (std::vector<std::string>{"b0", "b1", "b3", "b4"}));
    EXPECT_EQ(count(cp, 2), 30);
    EXPECT_EQ(count(cp, 3), 40);
    EXPECT_EQ(count(cp, 4), -99);
    // The name index forgets the bin: a new bin may take its name.
    EXPECT_EQ(bin(cp, "b2", COVREX_CVGBIN, 7), 4);
    EXPECT_EQ(covrex_RemoveCover(db, cp, 0), 0);
    EXPECT_EQ(name(cp, 0), "b1");
    EXPECT_EQ(name(cp, 3), "b2");
    // Statement bins and a streaming-only refusal.
    bin(top, nullptr, COVREX_STMTBIN, 1);
    bin(top, nullptr, COVREX_STMTBIN, 2);
    // The statement bins have no names, so only the count shows that the second one, with 2, has
    // moved to index 0.
    ASSERT_EQ(covrex_RemoveCover(db, top, 0), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, top), 1);
    EXPECT_EQ(count(top, 0), 2);
}

// --- scopes ---

TEST_F(CovrexCalls, RemovingInstancesKeepsDesignUnitsRight)
{
    covrexScope* d1 = scope(nullptr, "work.one", COVREX_DU_MODULE);
    covrexScope* d3 = scope(nullptr, "work.three", COVREX_DU_MODULE);
    covrexScope* only = covrex_CreateInstance(db, top, "o", nullptr, 1, 0, COVREX_INSTANCE, d1, 0);
    covrexScope* below = scope(only, "blk", COVREX_BLOCK);
    covrexScope* i3[3];
    for (int i = 0; i < 3; ++i) {
        std::string nm = "m" + std::to_string(i);
        i3[i] = covrex_CreateInstance(db, top, nm.c_str(), nullptr, 1, 0, COVREX_INSTANCE, d3, 0);
    }
    // Bit 0 of the design unit's flags is clear while it has several instances. It is set further
    // down, once a single one is left.
    EXPECT_EQ(d3->flags & 1u, 0u);
    ASSERT_EQ(covrex_RemoveScope(db, only), 0);
    EXPECT_EQ(covrex_MatchDU(db, "work.one"), nullptr);  // its last instance took it along
    reports().clear();
    // The handles of the removed instance and of the block below it are both refused with 6800, so
    // the removal took the children too and old handles are recognised.
    EXPECT_EQ(covrex_GetScopeName(db, only), nullptr);
    EXPECT_EQ(covrex_GetScopeName(db, below), nullptr);
    EXPECT_EQ(numbers(), (std::vector<int>{6800, 6800}));
    // The name must also be gone from the parent's lookup, or a later search would hand out a
    // removed scope.
    EXPECT_EQ(covrexi_lookup_child(db, top, "o", 0), nullptr);

    // From three instances to two: the count drops but bit 0 stays clear. Only the next removal,
    // which leaves one, sets it.
    ASSERT_EQ(covrex_RemoveScope(db, i3[0]), 0);
    EXPECT_EQ(covrexi_du_instance_count(d3), 2);
    EXPECT_EQ(d3->flags & 1u, 0u);
    ASSERT_EQ(covrex_RemoveScope(db, i3[1]), 0);
    EXPECT_EQ(d3->flags & 1u, 1u);
    // Items of a design unit with one instance are those of the instance.
    bin(i3[2], nullptr, COVREX_STMTBIN, 42);
    EXPECT_EQ(count(d3, 0), 42);
    // Removing a design unit directly leaves its instances alone.
    ASSERT_EQ(covrex_RemoveScope(db, d3), 0);
    EXPECT_EQ(covrex_MatchDU(db, "work.three"), nullptr);
    EXPECT_STREQ(covrex_GetScopeName(db, i3[2]), "m2");
    // A second removal of the same design unit fails and does not touch it again.
    EXPECT_EQ(covrex_RemoveScope(db, d3), -1);
}

TEST_F(CovrexCalls, NamesWeightsAndPositions)
{
    covrexScope* p1 = scope(nullptr, "p1", COVREX_TESTPLAN);
    covrexScope* a = scope(p1, "a", COVREX_TESTPLAN);
    scope(p1, "b", COVREX_TESTPLAN);
    covrexScope* x = scope(top, "x", COVREX_BLOCK);
    scope(top, "y", COVREX_BLOCK);
    reports().clear();
    // Test-plan items under one parent need different names. The blocks in the next call may share
    // one, so the rule depends on the type.
    EXPECT_EQ(covrex_SetScopeName(db, a, "b"), -1);
    EXPECT_EQ(numbers(), std::vector<int>{6873});
    EXPECT_EQ(covrex_SetScopeName(db, x, "y"), 0);
    EXPECT_EQ(covrex_SetScopeName(db, a, "a_much_longer_name"), 0);
    // After the change the lookup must find the new name and no longer the old one, so the
    // parent's name index has to follow the rename. The longer text also shows that the new name
    // need not fit in the space of the old.
    EXPECT_EQ(covrexi_lookup_child(db, p1, "a_much_longer_name", COVREX_TESTPLAN), a);
    EXPECT_EQ(covrexi_lookup_child(db, p1, "a", COVREX_TESTPLAN), nullptr);

    covrexScope* t = covrex_CreateToggle(db, top, "t", nullptr, 0, 6, 0);
    covrexScope* g = covrex_CreateGroupScope(db, top, 1, "g", 0, 0, nullptr);
    reports().clear();
    EXPECT_EQ(covrex_SetScopeWeight(db, t, 2), -1);
    EXPECT_EQ(lastText(), "It is not legal to set 'weight' for a toggle node");
    EXPECT_EQ(covrex_SetScopeWeight(db, g, 2), -1);
    EXPECT_EQ(lastText(), "It is not legal to set 'weight' for a group node");
    EXPECT_EQ(covrex_SetScopeGoal(db, t, 2), -1);
    EXPECT_EQ(lastText(), "It is not legal to set 'goal' for a toggle node");
    // The refused call changed nothing: the weight is still 1.
    EXPECT_EQ(covrex_GetScopeWeight(db, t), 1);
    EXPECT_EQ(covrex_SetScopeWeight(db, x, 5), 0);
    EXPECT_EQ(covrex_GetScopeWeight(db, x), 5);

    auto* fx = covrexi_full(x);
    // Marks the top byte of the word, to show that setting a position keeps it.
    fx->lineWord = 0xab000001;
    covrexSourceInfoT src{{-1, 2}, 0x1234567, 9};
    ASSERT_EQ(covrex_SetScopeSourceInfo(db, x, &src), 0);
    // The line number has 24 bits. Of 0x1234567 only 0x234567 is kept, below the old top byte
    // 0xab, and the same shortened line is read back.
    EXPECT_EQ(fx->lineWord, 0xab234567u);
    covrexSourceInfoT back;
    ASSERT_EQ(covrex_GetScopeSourceInfo(db, x, &back), 0);
    EXPECT_EQ(back.line, 0x234567);
    EXPECT_EQ(back.token, 9);
    EXPECT_EQ(back.filehandle.fileindex, 2);
    covrexSourceInfoT zero{{-1, 2}, 0, 0};
    ASSERT_EQ(covrex_SetScopeSourceInfo(db, t, &zero), 0);
    EXPECT_EQ(static_cast<covrexToggleScope*>(t)->src, nullptr);
    ASSERT_EQ(covrex_SetScopeSourceInfo(db, t, &src), 0);
    ASSERT_NE(static_cast<covrexToggleScope*>(t)->src, nullptr);
    ASSERT_EQ(covrex_GetScopeSourceInfo(db, t, &back), 0);
    EXPECT_EQ(back.line, 0x234567);
    reports().clear();
    EXPECT_EQ(covrex_GetScopeSourceInfo(db, t, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_GetScopeSourceInfo.");
}

TEST_F(CovrexCalls, OldLayoutsRoundTrip)
{
    // This moves top and du to the old-version database while db stays the new one, so both
    // layouts can be compared in one test.
    covrexT old = open(10020045);
    covrexScope* otop = top;
    covrexScope* g = covrex_CreateScope(old, otop, "g", nullptr, 1, 0, 0x80000000ull, 0);
    ASSERT_NE(g, nullptr);
    // The type is stored under its current code and turned back into the old one when read, so
    // code that looks at the field and code that uses the call see different values.
    EXPECT_EQ(g->type, COVREX_GROUP);
    EXPECT_EQ(covrex_GetScopeType(old, g), 0x80000000ull);
    EXPECT_EQ(covrex_GetScopeType(db, scope(nullptr, "b", COVREX_BLOCK)), COVREX_BLOCK);
    covrexScope* cover = covrex_CreateScope(old, otop, "c", nullptr, 1, 0, COVREX_COVER, 0);
    // Flags are translated both ways: 0x8000 goes in, 0x20000000 is stored, and reading gives
    // 0x8000 again.
    covrex_SetScopeFlag(old, cover, 0x8000, 1);
    EXPECT_EQ(cover->flags, 0x20000000u);
    EXPECT_EQ(covrex_GetScopeFlags(old, cover), 0x8000u);
    EXPECT_EQ(covrex_GetScopeFlag(old, cover, 0x8000), 1);

    covrexScope* cg = covrex_CreateScope(old, otop, "cg", nullptr, 1, 0, COVREX_COVERGROUP, 0);
    covrexScope* cp = covrex_CreateScope(old, cg, "cp", nullptr, 1, 0, COVREX_COVERPOINT, 0);
    covrexCoverDataT d{};
    d.type = COVREX_CVGBIN;
    d.flags = 0x200000 | 0x20000 | 0x40000;  // old layout: 0x20000, 0x80, 0x100
    ASSERT_EQ(covrex_CreateNextCover(old, cp, "a", &d, nullptr), 0);
    // The UCIS form returns the flags in the old layout, where 0x200000 becomes 0x20000, 0x20000
    // becomes 0x80 and 0x40000 becomes 0x100. The Covrex form returns them as they were passed in.
    EXPECT_EQ(ucis_GetCoverFlags(old, cp, 0), 0x20000u | 0x80u | 0x100u | 0x18u * 0);
    EXPECT_EQ(covrex_GetCoverFlags(old, cp, 0), 0x200000u | 0x20000u | 0x40000u);
    // The translation depends on the bin type: 0x40000 becomes 0x80 for an assertion bin but 0x100
    // for the covergroup bin above. Each pair is checked in both directions.
    struct Case {
        uint64_t coverType;
        uint32_t current, oldLayout;
    } cases[] = {
        {COVREX_CVGBIN, 0x10000, 0x100000}, {COVREX_ASSERTBIN, 0x80000, 0x10000},
        {COVREX_ASSERTBIN, 0x40000, 0x80},  {COVREX_BRANCHBIN, 0x10000, 0x4000},
        {COVREX_FSMBIN, 0x20000, 0x2000},   {COVREX_STMTBIN, 0x8000000, 0x800000},
        {COVREX_STMTBIN, 0x4000, 0x8000},   {COVREX_STMTBIN, 0x1, 0x1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(covrexi_cover_flags_to_old(c.coverType, c.current), c.oldLayout) << c.current;
        EXPECT_EQ(covrexi_cover_flags_from_old(c.coverType, c.oldLayout), c.current) << c.current;
    }
    EXPECT_EQ(covrexi_scope_flags_from_old(COVREX_COVERGROUP, 0x4000 | 0x1000 | 0x2000),
              0x2000000u | 0x400000u | 0x8000u);
    // For scopes too one old bit means different things: 0x8000 becomes 0x10000 for a toggle,
    // 0x20000 for a covergroup instance and 0x20000000 for the cover above.
    EXPECT_EQ(covrexi_scope_flags_from_old(COVREX_TOGGLE, 0x8000), 0x10000u);
    EXPECT_EQ(covrexi_scope_flags_from_old(COVREX_COVERINSTANCE, 0x8000), 0x20000u | 0x0u);
}

TEST_F(CovrexCalls, CrossesAndDesignUnitNames)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* b = scope(cg, "b", COVREX_COVERPOINT);
    covrexScope* pts[] = {a, b};
    covrexScope* x = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 2, pts);
    ASSERT_NE(x, nullptr);
    int n = -1;
    EXPECT_EQ(covrex_GetNumCrossedCvps(db, x, &n), 0);
    EXPECT_EQ(n, 2);
    covrexScope* second = nullptr;
    EXPECT_EQ(covrex_GetIthCrossedCvp(db, x, 1, &second), 0);
    // The crossed coverpoints keep the order of the array, so index 1 is b.
    EXPECT_EQ(second, b);
    reports().clear();
    // On a scope that is no cross the call still returns 0 and sets the number to 0. Only the
    // report shows the misuse.
    EXPECT_EQ(covrex_GetNumCrossedCvps(db, a, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lastText(), "Scope handle is not of type COVREX_CROSS.");
    // Two coverpoints are announced but no array is given, so the call must refuse before it reads
    // any.
    EXPECT_EQ(covrex_CreateCross(db, cg, "y", nullptr, 1, 0, 2, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 8 to COVREX API function covrex_CreateCross.");
    EXPECT_EQ(covrex_CreateCross(db, nullptr, "y", nullptr, 1, 0, 2, pts), nullptr);
    // Without a parent there is no type to name, which is why the text has a gap of two blanks.
    EXPECT_EQ(lastText(), "Coverage scope of type  cannot contain any child scope.");

    EXPECT_STREQ(covrex_ComposeDUName("work", "top", "rtl"), "work.top(rtl)");
    // A missing library leaves the dot in place, while a missing secondary name drops the
    // parentheses too.
    EXPECT_STREQ(covrex_ComposeDUName(nullptr, "top", nullptr), ".top");
    // The composed name has 5000 + 1 + 3000 + 3 = 8004 characters and must come back whole, so no
    // fixed length may cut it.
    std::string lib(5000, 'l'), unit(3000, 'u');
    EXPECT_EQ(std::string(covrex_ComposeDUName(lib.c_str(), unit.c_str(), "a")), lib + "." + unit + "(a)");
    // A secondary name counts only when the closing parenthesis ends the text: in "work.top(rtl)x"
    // it is dropped and the primary name is still "top". Without a dot the whole text is the
    // primary name.
    struct Parse {
        const char* name;
        const char *lib, *primary, *secondary;
    } parses[] = {
        {"work.top(rtl)", "work", "top", "rtl"}, {"work.top", "work", "top", nullptr},
        {"top", nullptr, "top", nullptr},        {"work.top(rtl)x", "work", "top", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const Parse& p : parses) {
        // The three pointers start out non-null, so the rows that expect null prove that the call
        // writes its results even when a part is absent.
        char *l = reinterpret_cast<char*>(1), *pr = l, *s = l;
        covrex_ParseDUName(p.name, &l, &pr, &s);
        // Building a string from a null pointer is undefined, so null is turned into a visible
        // text before comparing.
        auto str = [](const char* t) { return t ? std::string(t) : std::string("<null>"); };
        EXPECT_EQ(str(l), str(p.lib)) << str(p.name);
        EXPECT_EQ(str(pr), str(p.primary)) << str(p.name);
        EXPECT_EQ(str(s), str(p.secondary)) << str(p.name);
    }
}

TEST_F(CovrexCalls, CloningIntoAnotherDatabase)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* b = scope(cg, "b", COVREX_COVERPOINT);
    covrexScope* pts[] = {a, b};
    covrexScope* x = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 2, pts);
    bin(x, "<a,b>", COVREX_CVGBIN, 5);
    bin(x, "ig", COVREX_IGNOREBIN, 6);
    // Tags of the cross and of its first bin go along with flags 3.
    ASSERT_EQ(ucis_AddObjTag(db, x, "tx"), 0);
    ASSERT_EQ(covrexi_add_cover_tag(db, x, 0, "t0"), 0);
    // Saved here because open() below replaces top, and db is set to the target later on.
    covrexT srcDb = db;
    covrexScope* srcTop = top;

    covrexT dst = open(COVREX_API_VERSION);  // has its own "work.top" and "top"
    covrexScope* dstTop = top;
    // The last argument is 0, so only the covergroup itself is copied. The cross is cloned
    // separately below, without its coverpoints having been copied.
    covrexScope* dcg = covrex_CloneScope(dst, dstTop, srcDb, cg, 0, 0);
    ASSERT_NE(dcg, nullptr);
    covrexScope* dx = covrex_CloneScope(dst, dcg, srcDb, x, 4 | 3, 0);
    ASSERT_NE(dx, nullptr);
    auto* cross = static_cast<covrexCrossScope*>(dx);
    ASSERT_EQ(cross->crossedCount, 2);
    EXPECT_STREQ(cross->crossedNames[0], "a");
    // The pointers must differ: the clone has its own copy of the names and does not depend on the
    // source database for them.
    EXPECT_NE(cross->crossedNames[0], static_cast<covrexCrossScope*>(x)->crossedNames[0]);
    EXPECT_EQ(covrex_GetScopeNumCovers(dst, dx), 2);
    // One tag on the cross, one on the first bin and none on the second, just as in the source, so
    // tags stay with the right bin.
    EXPECT_EQ(covrexi_obj_num_tags(dst, dx, -1), 1);
    EXPECT_EQ(covrexi_obj_num_tags(dst, dx, 0), 1);
    EXPECT_EQ(covrexi_obj_num_tags(dst, dx, 1), 0);
    // The helpers name() and count() read from db, so it has to be the target before the clone is
    // checked.
    db = dst;
    EXPECT_EQ(name(dx, 1), "ig");
    EXPECT_EQ(count(dx, 0), 5);
    // Instances bind by design-unit name in the target.
    covrexScope* inst = covrex_CloneScope(dst, dstTop, srcDb, srcTop, 0, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(covrex_GetInstanceDU(dst, inst), covrex_MatchDU(dst, "work.top"));
    covrexT empty = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(empty);
    // With the last argument 1 the whole subtree is copied. This database has no "work.top", so
    // the instance is created all the same but stays unbound.
    covrexScope* loose = covrex_CloneScope(empty, nullptr, srcDb, srcTop, 0, 1);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(covrex_GetInstanceDU(empty, loose), nullptr);
    // Recursion copied the covergroup with its coverpoints and cross.
    covrexScope* ccg = covrexi_lookup_child(empty, loose, "cg", 0);
    ASSERT_NE(ccg, nullptr);
    EXPECT_NE(covrexi_lookup_child(empty, ccg, "x", COVREX_CROSS), nullptr);
    // CloneCover without flags copies no tags or attributes.
    covrexScope* cover = scope(dstTop, "c", COVREX_COVER, dst);
    covrexScope* srcCover = scope(srcTop, "c", COVREX_COVER, srcDb);
    bin(srcCover, "c", COVREX_COVERBIN, 3, 0, srcDb);
    ASSERT_EQ(covrexi_add_cover_tag(srcDb, srcCover, 0, "tc"), 0);
    EXPECT_EQ(covrex_CloneCover(dst, cover, srcDb, srcCover, 0, 0), 0);
    EXPECT_EQ(covrexi_obj_num_tags(dst, cover, 0), 0);
    EXPECT_EQ(count(cover, 0), 3);
    reports().clear();
    // The source has only item 0, so asking for item 1 fails with 6802.
    EXPECT_EQ(covrex_CloneCover(dst, cover, srcDb, srcCover, 1, 0), -1);
    EXPECT_EQ(numbers(), std::vector<int>{6802});
}

// --- groups ---

TEST_F(CovrexCalls, RangeListMerges)
{
    // The numbers are pairs, the two ends of a range. Ranges that touch are joined: 0..3 with 4..4
    // gives 0..4. The result keeps the direction of the stored ranges, so 9..8 added to 0..7 gives
    // 0..9, and added to 7..0 gives 9..0. A range already covered changes nothing, and a separate
    // one is put in its sorted place.
    struct Case {
        std::vector<int32_t> stored, added, expected;
    } cases[] = {
        {{0, 3}, {4, 4, 6, 9}, {0, 4, 6, 9}},
        {{7, 0}, {9, 8}, {9, 0}},
        {{0, 7}, {9, 8}, {0, 9}},
        {{0, 7}, {3, 5}, {0, 7}},
        {{10, 12}, {0, 1, 20, 20}, {0, 1, 10, 12, 20, 20}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string nm = "g" + std::to_string(n++);
        // The call takes the number of ranges and not of values, hence half the size of the list.
        covrexScope* g = covrex_CreateGroupScope(db, top, 8196, nm.c_str(), 0,
                                                 static_cast<int>(c.stored.size() / 2), c.stored.data());
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(
            covrex_ExpandOrderedGroupRangeList(db, g, static_cast<int>(c.added.size() / 2), c.added.data()),
            0);
        int count = 0;
        const int32_t* ranges = nullptr;
        ASSERT_EQ(covrex_GetGroupInfo(db, g, nullptr, nullptr, &count, &ranges), 0);
        EXPECT_EQ(std::vector<int32_t>(ranges, ranges + 2 * count), c.expected) << nm;
    }
}

TEST_F(CovrexCalls, OrderedGroupsFromChildNames)
{
    covrexScope* g = covrex_CreateGroupScope(db, top, 8196, "vec", 0, 0, nullptr);
    ASSERT_NE(g, nullptr);
    // The names that are numbers feed the range list of the ordered group; "x7" is accepted as a
    // child but adds no range.
    for (const char* n : {"0", "1", "2", "5", "x7"})
        ASSERT_NE(covrex_CreateGroupScope(db, g, 1, n, 0, 0, nullptr), nullptr) << n;
    int kind = 0, count = 0;
    const char* name = nullptr;
    const int32_t* ranges = nullptr;
    ASSERT_EQ(covrex_GetGroupInfo(db, g, &kind, &name, &count, &ranges), 0);
    EXPECT_EQ(kind, 8196);
    EXPECT_STREQ(name, "vec");
    // 0, 1 and 2 join into one range, written from high to low as 2, 0. The gap before 5 leaves
    // that one as a range of its own.
    EXPECT_EQ(std::vector<int32_t>(ranges, ranges + 2 * count), (std::vector<int32_t>{2, 0, 5, 5}));
    covrexScope* five = covrex_GetOrderedGroupElementByIndex(db, g, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_STREQ(five->name, "5");
    // 4 lies in the gap between the ranges, so there is no element and no wrong neighbour is
    // returned.
    EXPECT_EQ(covrex_GetOrderedGroupElementByIndex(db, g, 4), nullptr);

    reports().clear();
    EXPECT_EQ(covrex_CreateGroupScope(db, top, 4, "k4", 0, 0, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_CreateGroupScope.");
    covrexScope* plain = covrex_CreateGroupScope(db, top, 2, "k2", 0, 0, nullptr);
    // The group exists but its kind, 2, is not an ordered one, so it cannot take a range.
    EXPECT_EQ(covrex_AddToOrderedGroupRangeList(db, plain, 3), -1);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_AddToOrderedGroupRangeList.");
    covrexScope* empty = covrex_CreateGroupScope(db, top, 8196, "e", 0, 0, nullptr);
    ASSERT_EQ(covrex_GetGroupInfo(db, empty, nullptr, nullptr, &count, &ranges), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ranges, nullptr);
    EXPECT_EQ(covrex_AddToOrderedGroupRangeList(db, empty, 3), 0);
    EXPECT_EQ(covrex_AddToOrderedGroupRangeList(db, empty, 4), 0);
    ASSERT_EQ(covrex_GetGroupInfo(db, empty, nullptr, nullptr, &count, &ranges), 0);
    // The first value gives the range 3..3 and the second widens it. With no direction stored
    // before, it comes out from high to low as 4, 3.
    EXPECT_EQ(std::vector<int32_t>(ranges, ranges + 2 * count), (std::vector<int32_t>{4, 3}));
}

// --- transitions, expression headers ---

TEST_F(CovrexCalls, TransitionsAndHeaders)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    covrexScope* tr = covrex_CreateTransition(db, cg, "t", nullptr, 1, 0, cp);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->type, COVREX_TRANSITION);
    // The transition keeps the coverpoint by name, although it was given as a scope.
    EXPECT_STREQ(static_cast<covrexTransitionScope*>(tr)->fileText1, "cp");
    reports().clear();
    covrexScope* cover = scope(top, "c", COVREX_COVER);
    EXPECT_EQ(covrex_CreateTransitionByName(db, cover, "t", nullptr, 1, 0, "cp"), nullptr);
    EXPECT_EQ(lastText(),
              "Scope 't' of type COVREX_TRANSITION cannot be created inside parent "
              "'c' of type COVREX_COVER");

    covrexScope* a = scope(top, "a", COVREX_ASSERT);
    const char* header = nullptr;
    reports().clear();
    // A scope without headers gives 1 without a message. An index past the end further down gives
    // 1 as well, but with a report.
    EXPECT_EQ(covrex_GetECCoverHeader(db, a, 0, &header), 1);
    EXPECT_TRUE(reports().empty());
    covrexScope* e = scope(top, "e", COVREX_EXPR);
    auto tmpl = scopeTemplate<covrexExprTableScope>(COVREX_EXPR, "UDP");
    // One text with a line break counts as two headers: "a b" is header 0 and "c" is header 1.
    char headers[] = "a b\nc";
    char* lines[] = {headers};
    // The template only points at these local arrays, so they must still exist when the record is
    // built from it.
    tmpl->headers = lines;
    // The builder takes no parent argument, so the current scope is set to the expression first.
    db->currentScope = e;
    covrexScope* udp = covrexi_build_scope_record(db, tmpl.get());
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(covrex_GetECCoverNumHeaders(db, udp), 2);
    EXPECT_EQ(covrex_GetECCoverHeader(db, udp, 1, &header), 0);
    EXPECT_STREQ(header, "c");
    EXPECT_EQ(covrex_GetECCoverHeader(db, udp, 2, &header), 1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_GetECCoverHeader.");
}

// --- streaming ---

TEST_F(CovrexCalls, StreamingTemplatesAndInterleavedDatabases)
{
    covrexT s1 =
        covrexi_open_write_stream_cb([](void*, covrexCBDataT*) { return -1; }, nullptr, COVREX_API_VERSION);
    covrexT s2 =
        covrexi_open_write_stream_cb([](void*, covrexCBDataT*) { return -1; }, nullptr, COVREX_API_VERSION);
    opened.push_back(s1);
    opened.push_back(s2);
    covrexScope* first = covrex_CreateScope(s1, nullptr, "b1", nullptr, 1, 0, COVREX_BLOCK, 0);
    covrexScope* again = covrex_CreateScope(s1, nullptr, "b2", nullptr, 1, 0, COVREX_BLOCK, 0);
    ASSERT_NE(first, nullptr);
    // A stream reuses one record for scopes of the same type, so the old handle now describes
    // "b2". Nothing about an earlier scope may be read through its handle after the next one has
    // been created.
    EXPECT_EQ(first, again);
    EXPECT_STREQ(again->name, "b2");
    EXPECT_EQ(s1->currentScope, again);
    // A coverpoint may stand at top level when streaming to a callback.
    covrexScope* cp1 = covrex_CreateScope(s1, nullptr, "cp1", nullptr, 1, 0, COVREX_COVERPOINT, 0);
    covrexScope* cp2 = covrex_CreateScope(s2, nullptr, "cp2", nullptr, 1, 0, COVREX_COVERPOINT, 0);
    ASSERT_TRUE(cp1 && cp2);
    // Records are reused within a stream but not shared between streams. Otherwise the second
    // coverpoint would overwrite the first.
    EXPECT_NE(cp1, cp2);
    EXPECT_EQ(bin(cp1, "one", COVREX_CVGBIN, 11, 0, s1), 0);
    EXPECT_EQ(bin(cp2, "two", COVREX_CVGBIN, 22, 0, s2), 0);
    // Item numbers run separately in each stream: this one is at 1 while the first stream has only
    // its item 0.
    EXPECT_EQ(bin(cp2, "three", COVREX_CVGBIN, 33, 0, s2), 1);
    // The first stream still describes its own item.
    ASSERT_NE(s1->currentItem, nullptr);
    // Keeps the address of the described item, so that the increment below can be seen in the item
    // itself and not just through a call.
    auto* item1 = static_cast<covrexItemTemplate*>(s1->currentItem->item);
    EXPECT_STREQ(item1->name, "one");
    EXPECT_EQ(item1->data.data.int64, 11u);
    ASSERT_NE(s1->currentItem->scope, nullptr);
    EXPECT_STREQ(s1->currentItem->scope->name, "cp1");
    char* n = nullptr;
    covrexCoverDataT d;
    ASSERT_EQ(covrex_GetCoverData(s1, cp1, 0, &n, &d, nullptr), 0);
    EXPECT_STREQ(n, "one");
    // Item calls work on the described item; transitions by scope are not streamed.
    EXPECT_EQ(covrex_IncrementCover(s1, cp1, 0, 4), 0);
    // 11 + 4 = 15, changed in place in the item that the stream is describing.
    EXPECT_EQ(item1->data.data.int64, 15u);
    EXPECT_EQ(covrex_CreateTransition(s1, nullptr, "t", nullptr, 1, 0, cp1), nullptr);
    // Streaming toggle bins take their bin from the name.
    covrexScope* tg = covrex_CreateToggle(s1, nullptr, "t", nullptr, 0, 6, 0);
    EXPECT_EQ(tg, nullptr);  // no writer object: a toggle needs a parent
    // Gives the stream an object to hang the toggle on. The new toggle takes it as its parent
    // although null is passed.
    s1->writerObject = first;
    tg = covrex_CreateToggle(s1, nullptr, "t", nullptr, 0, 7, 0);
    ASSERT_NE(tg, nullptr);
    EXPECT_EQ(tg->parent, first);
    s1->writerObject = tg;  // what the stream writer does when it writes the toggle
    // The index comes from the name alone, 1 for toggle_high and 5 for toggle_z_h, without the
    // bins before them. An unknown name gives -1.
    EXPECT_EQ(bin(tg, "toggle_high", COVREX_TOGGLEBIN, 1, 0, s1), 1);
    EXPECT_EQ(bin(tg, "toggle_z_h", COVREX_TOGGLEBIN, 1, 0, s1), 5);
    EXPECT_EQ(bin(tg, "nonsense", COVREX_TOGGLEBIN, 1, 0, s1), -1);
    // Takes back the pointer set by hand above, so it is no longer there when TearDown closes the
    // stream.
    s1->writerObject = nullptr;
}

}  // namespace

// Scope records: children blocks, kind lists, duplicates, flag inheritance, names.
#include "covrex_fixture.h"

#include <string>

#include "base/rbtree.h"
#include "coverage/covrex_util.h"

using namespace covtest;

namespace {

// These tests build scope records in an empty database and check where each record is linked,
// which scope is current afterwards, and how names are compared and looked up. Every test gets a
// fresh handle, so tests may write its fields directly, such as the version, the duplicate check
// or the current scope, without affecting one another. Building a scope makes it current, and
// ending it moves back towards its parent. The list helper follows one chain from a given head,
// which lets a test inspect the general children and the per-kind lists separately.
class CovrexScopes : public CovrexTest {
protected:
    covrexT db = nullptr;
    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    }
    void TearDown() override
    {
        covrex_Close(db);
        CovrexTest::TearDown();
    }

    // Names come back in link order, and a null head gives an empty list.
    std::vector<std::string> chain(covrexScope* first)
    {
        std::vector<std::string> names;
        for (covrexScope* s = first; s; s = s->next)
            names.push_back(s->name);
        return names;
    }
};

TEST_F(CovrexScopes, BranchesLiveOutsideTheGeneralChainSortedByPosition)
{
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    build(db, top, COVREX_BLOCK, "b1");
    struct Arrival {
        const char* name;
        int line;
    } arrivals[] = {{"br30", 30}, {"br10", 10}, {"br20", 20}, {"br40", 40}, {"br05", 5}};
    // The arrival order 30, 10, 20, 40, 5 makes the sorted insert work at the head, in the middle
    // and at the tail.
    for (const Arrival& a : arrivals)
        ASSERT_NE((build<covrexBranchScope>(db, top, COVREX_BRANCH, a.name, -1, a.line)), nullptr);
    build(db, top, COVREX_PROCESS, "p1");
    covrexChildren* ch = covrexi_children_of(top);
    // The general chain keeps creation order and skips the five branches that were added between
    // these two.
    EXPECT_EQ(chain(ch->first), (std::vector<std::string>{"b1", "p1"}));
    ASSERT_NE(ch->kinds, nullptr);
    EXPECT_EQ(chain(ch->kinds->firstBranch),
              (std::vector<std::string>{"br05", "br10", "br20", "br30", "br40"}));
    covrexScope* br = covrexi_lookup_child(db, top, "br20", COVREX_BRANCH);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(br->parent, top);
    // With type 0 the lookup still finds the branch, although the branch is not in the general
    // chain.
    EXPECT_EQ(covrexi_lookup_child(db, top, "br20", 0), br);
}

TEST_F(CovrexScopes, DuplicatesByNameAndType)
{
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    ASSERT_NE((build<covrexInstanceScope>(db, top, COVREX_INSTANCE, "u1")), nullptr);
    // A block of the same name is another child.
    ASSERT_NE(build(db, top, COVREX_BLOCK, "u1"), nullptr);
    EXPECT_TRUE(reports().empty());
    // Name and type both match the first u1, so the build yields null and one report. The block u1
    // passed because its type differs.
    EXPECT_EQ((build<covrexInstanceScope>(db, top, COVREX_INSTANCE, "u1")), nullptr);
    ASSERT_EQ(numbers(), (std::vector<int>{6873}));
    EXPECT_EQ(reports()[0].text, "Child scope u1 already exists in parent top.");
    // The two entries are the instance and the block; the refused scope was not linked.
    EXPECT_EQ(chain(covrexi_children_of(top)->first), (std::vector<std::string>{"u1", "u1"}));

    // Toggles: refused while duplicate checking is on, kept when it is off.
    reports().clear();
    ASSERT_NE((build<covrexToggleScope>(db, top, COVREX_TOGGLE, "clk")), nullptr);
    EXPECT_EQ((build<covrexToggleScope>(db, top, COVREX_TOGGLE, "clk")), nullptr);
    EXPECT_EQ(numbers(), (std::vector<int>{6873}));
    // The check is a field of the database and can be switched off between two builds. The same
    // toggle that was just refused is now accepted.
    db->duplicateCheck = 0;
    covrexScope* second = build<covrexToggleScope>(db, top, COVREX_TOGGLE, "clk");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parent, top);
    EXPECT_EQ(chain(covrexi_children_of(top)->kinds->firstToggle), (std::vector<std::string>{"clk", "clk"}));
}

TEST_F(CovrexScopes, LeafScopesHoldNoChildren)
{
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    covrexScope* cover = build<covrexCoverScope>(db, top, COVREX_COVER, "c1");
    ASSERT_NE(cover, nullptr);
    // A refused child gives null and a report that names the type of the parent.
    EXPECT_EQ(build(db, cover, COVREX_BLOCK, "inner"), nullptr);
    ASSERT_EQ(numbers(), (std::vector<int>{6817}));
    EXPECT_EQ(reports()[0].text, "Coverage scope of type COVREX_COVER cannot contain any child scope.");
    // A coverpoint takes bin-group scopes only.
    covrexScope* cg = build<covrexCovergroupScope>(db, top, COVREX_COVERGROUP, "cg");
    covrexScope* cp = build<covrexCoverpointScope>(db, cg, COVREX_COVERPOINT, "cp");
    ASSERT_NE(cp, nullptr);
    EXPECT_NE((build<covrexBinGroupScope>(db, cp, COVREX_BINGROUP_1, "grp")), nullptr);
    EXPECT_EQ(build(db, cp, COVREX_BLOCK, "blk"), nullptr);
    // Children of a covergroup are indexed as its cover instances.
    covrexScope* ci = build<covrexCoverinstanceScope>(db, cg, COVREX_COVERINSTANCE, "ci");
    // The coverpoint was added to the covergroup first, yet the first instance is the later cover
    // instance, so the index leaves coverpoints out.
    EXPECT_EQ(static_cast<covrexCovergroupScope*>(cg)->firstInstance, ci);
    // The expected value is the four-letter text NULL, not a null pointer; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(static_cast<covrexCovergroupScope*>(cg)->fileText, "NULL");
}

TEST_F(CovrexScopes, UnderDesignUnitFlagIsInherited)
{
    covrexScope* du = build<covrexDuScope>(db, nullptr, COVREX_DU_MODULE, "work.m");
    ASSERT_NE(du, nullptr);
    EXPECT_TRUE(du->flags & COVREX_SCOPE_UNDER_DU);
    EXPECT_EQ(du->parent, nullptr);
    EXPECT_EQ(covrexi_lookup_du(db, "work.m"), du);
    EXPECT_EQ(db->firstDu, du);
    // Design units have a list of their own, so a parentless design unit does not count as a
    // top-level scope.
    EXPECT_EQ(db->firstTop, nullptr);

    auto topTmpl = scopeTemplate(COVREX_INSTANCE, "top");
    topTmpl->flags = COVREX_SCOPE_UNDER_DU;  // a top-level scope never keeps it
    // The record is built under the current scope. Clearing it first gives the new scope no
    // parent, which is the case under test.
    db->currentScope = nullptr;
    covrexScope* top = covrexi_build_scope_record(db, topTmpl.get());
    EXPECT_FALSE(top->flags & COVREX_SCOPE_UNDER_DU);

    db->codeUnderDu = 1;
    covrexScope* blk = build(db, du, COVREX_BLOCK, "b");
    covrexScope* inner = build(db, blk, COVREX_BLOCK, "c");
    EXPECT_TRUE(blk->flags & COVREX_SCOPE_UNDER_DU);
    // The flag passes down level by level: from the design unit to its block, and from there to
    // the nested block.
    EXPECT_TRUE(inner->flags & COVREX_SCOPE_UNDER_DU);
    EXPECT_EQ(db->currentScope, inner);
    EXPECT_EQ(covrexi_end_scope(db), 0);
    EXPECT_EQ(db->currentScope, blk);
}

TEST_F(CovrexScopes, OldClientsMarkDesignUnits)
{
    // Both design units have the same name and type, so the version given at open is the
    // difference that decides the mark.
    covrexT old = covrex_OpenV(nullptr, 6040019);
    covrexScope* du = build<covrexDuScope>(old, nullptr, COVREX_DU_ARCH, "work.e(a)");
    EXPECT_TRUE(du->flags & COVREX_SCOPE_DU_OLD);
    covrex_Close(old);
    covrexScope* cur = build<covrexDuScope>(db, nullptr, COVREX_DU_ARCH, "work.e(a)");
    EXPECT_FALSE(cur->flags & COVREX_SCOPE_DU_OLD);
}

TEST_F(CovrexScopes, OldDatabasesHangExpressionRowsUnderUdp)
{
    // The version is overwritten before anything is built, because it decides how the expression
    // scope below is laid out.
    db->dbVersion = 6040019;
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    covrexScope* expr = build<covrexExprScope>(db, top, COVREX_EXPR, "expr#1");
    ASSERT_NE(expr, nullptr);
    covrexScope* udp = static_cast<covrexExprScope*>(expr)->udp;
    ASSERT_NE(udp, nullptr);
    EXPECT_STREQ(udp->name, "UDP");
    // The container, not the expression, becomes current, so rows built next would hang under it.
    // A single end call then has to leave both levels.
    EXPECT_EQ(db->currentScope, udp);
    EXPECT_EQ(covrexi_end_scope(db), 0);
    EXPECT_EQ(db->currentScope, top);  // past the container as well
    db->currentScope = nullptr;
    // With no scope open there is nothing to end, and the call reports failure.
    EXPECT_EQ(covrexi_end_scope(db), -1);
}

TEST_F(CovrexScopes, UnknownTypesAreNotBuilt)
{
    // The value 0x3 has two type bits set at once, and the build refuses it.
    auto t = scopeTemplate(0x3, "two bits");
    EXPECT_EQ(covrexi_build_scope(db, t.get()), -1);
    // The literal must be 64 bits wide: the shift sets bit 35, which a 32-bit integer cannot hold.
    auto u = scopeTemplate(8ull << 32, "high 8");
    EXPECT_EQ(covrexi_build_scope(db, u.get()), -1);
}

TEST_F(CovrexScopes, NameComparison)
{
    // The last argument separates the three instances: those built with 0 and 13 match in any
    // letter case, the one built with 1 only in the exact case.
    covrexScope* vhdl = build(db, nullptr, COVREX_INSTANCE, "Top", 0);
    covrexScope* vlog = build(db, nullptr, COVREX_INSTANCE, "Top2", 1);
    covrexScope* ams = build(db, nullptr, COVREX_INSTANCE, "Top3", 13);
    covrexScope* tgl = build<covrexToggleScope>(db, vhdl, COVREX_TOGGLE, "Sig");
    // An escaped name starts with a backslash and ends with a space. It is compared with exact
    // case even here, under a parent whose own name ignores case. A closing backslash is accepted
    // in place of the space, and the plain name a+b equals both forms.
    covrexScope* esc = build(db, vhdl, COVREX_BLOCK, "\\a+b ");
    covrexScope* plain = build(db, vlog, COVREX_BLOCK, "a+b");
    struct Case {
        covrexScope* scope;
        const char* name;
        bool equal;
    } cases[] = {
        {vhdl, "TOP", true},    {vhdl, "top", true},     {vlog, "TOP2", false},    {vlog, "Top2", true},
        {ams, "top3", true},    {tgl, "SIG", true},      {esc, "\\a+b ", true},    {esc, "\\A+B ", false},
        {esc, "\\a+b\\", true}, {plain, "\\a+b ", true}, {plain, "\\a+b\\", true}, {plain, "\\A+b ", false},
        {vhdl, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_compare_scope_name(c.scope, c.name) == 0, c.equal)
            << c.scope->name << " vs " << (c.name ? c.name : "(null)");
}

TEST_F(CovrexScopes, UnicodeNamesInIndexesAndTables)
{
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    // The third name is not valid UTF-8, since the byte 0xff never occurs there. Names therefore
    // have to work as plain bytes.
    const char* names[] = {"zähler", "größe", "\xff\xfe\xfd\xfc\xfb", "データ"};
    for (const char* n : names)
        ASSERT_NE(build(db, top, COVREX_BLOCK, n), nullptr) << n;
    // The lookups run after all four scopes exist, so each name has to be found among the others.
    for (const char* n : names)
        EXPECT_NE(covrexi_lookup_child(db, top, n, COVREX_BLOCK), nullptr) << n;
    covrexNameTable* table = covrexi_name_table_new(7);
    // The table is given the addresses of these local integers, so they must outlive it, and a
    // lookup has to return the same address.
    int values[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        int bucket = covrexi_name_table_bucket(names[i], 7);
        // Bytes above 0x7f are negative where char is signed, and a negative hash would leave a
        // negative remainder. The bucket must still lie between 0 and 6.
        EXPECT_GE(bucket, 0);
        EXPECT_LT(bucket, 7);
        covrexi_name_table_add(table, names[i], &values[i]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(covrexi_name_table_find(table, names[i]), &values[i]);
    EXPECT_EQ(covrexi_name_table_find(table, "absent"), nullptr);
    // A null table and a null name both count as not found.
    EXPECT_EQ(covrexi_name_table_find(nullptr, "x"), nullptr);
    EXPECT_EQ(covrexi_name_table_find(table, nullptr), nullptr);
    covrexi_name_table_free(table);
}

TEST_F(CovrexScopes, PathAndDesignUnitOfAScope)
{
    covrexScope* du = build<covrexDuScope>(db, nullptr, COVREX_DU_MODULE, "work.m");
    covrexScope* top = build<covrexInstanceScope>(db, nullptr, COVREX_INSTANCE, "top");
    // The link to the design unit is set by hand here, after the instance is built.
    static_cast<covrexInstanceScope*>(top)->du = du;
    covrexScope* blk = build(db, top, COVREX_BLOCK, "b");
    covrexScope* tgl = build<covrexToggleScope>(db, blk, COVREX_TOGGLE, "s");
    EXPECT_STREQ(covrexi_scope_path(db, tgl), "top/b/s");
    // The toggle has no link of its own. The search climbs through the block to the instance top
    // and takes the design unit from there.
    EXPECT_EQ(covrexi_scope_design_unit(db, tgl), du);
    EXPECT_EQ(covrexi_scope_design_unit(db, du), du);
    covrexScope* loose = build(db, nullptr, COVREX_BLOCK, "loose");
    // A block with no instance or design unit above it has none to report, so the result is null.
    EXPECT_EQ(covrexi_scope_design_unit(db, loose), nullptr);
}

}  // namespace

// Matching scopes and cover items by name, type, attribute, source position and the item
// of another database.
#include "covrex_nav_support.h"

#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_match.h"

using namespace covtest;

namespace {

// Exercises the lookup functions that find a scope or a cover item, comparing each result with the
// pointer or index known from building the tree. Set-up creates a design unit and a top-level
// instance for each of two languages, and the tests hang their own scopes and items below these
// instances. Cover items are checked by their position among the items of one scope, so the order
// of creation fixes the expected numbers. Error cases read the collected reports, which are
// cleared first where an earlier message could blur the check.
class CovrexMatch : public NavTest {
protected:
    covrexScope* vhdl = nullptr;  // an instance of language 0
    covrexScope* vlog = nullptr;  // an instance of language 1

    void SetUp() override
    {
        NavTest::SetUp();
        // Both design units must exist before the instances, since each one is handed to inst()
        // together with its language.
        covrexScope* unitV = du("work.ent(rtl)", 0);
        covrexScope* unitL = du("work.mod", 1);
        vhdl = inst(nullptr, "vh", unitV, 0);
        vlog = inst(nullptr, "vl", unitL, 1);
    }
};

TEST_F(CovrexMatch, NamesFollowTheLanguageCaseRule)
{
    // The same name goes under both instances, so a different answer for "ADDR" can come only from
    // the language.
    scope(vhdl, "addr", COVREX_BLOCK, 0);
    scope(vlog, "addr", COVREX_BLOCK, 1);
    // The backslash and the trailing space are both part of the escaped name, and the lookups
    // below must spell them too.
    scope(vhdl, "\\Ab ", COVREX_BLOCK, 0);
    struct Case {
        covrexScope* parent;
        const char* name;
        const char* found;  // NULL: none
    } cases[] = {
        {vhdl, "ADDR", "addr"},
        {vlog, "ADDR", nullptr},
        {vlog, "addr", "addr"},
        // Two escaped names compare exactly even under VHDL.
        {vhdl, "\\aB ", nullptr},
        {vhdl, "\\Ab ", "\\Ab "},
        {nullptr, "VH", "vh"},  // top level: the instance's own language
        {nullptr, "VL", nullptr},
    };
    for (const Case& c : cases) {
        covrexScope* s = covrex_MatchScopeByName(db, c.parent, c.name);
        // A row that expects nothing is handled apart. In the other branch the test of s comes
        // before s->name is read, so a failed lookup is reported instead of dereferencing null.
        if (!c.found)
            EXPECT_EQ(s, nullptr) << c.name;
        else
            EXPECT_TRUE(s && std::string(s->name) == c.found) << c.name;
    }
    // The type argument is a mask: an instance matches when its bit is among those given, and the
    // same name is not found when only the block bit is set.
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, nullptr, "vl", COVREX_INSTANCE | COVREX_BLOCK), vlog);
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, nullptr, "vl", COVREX_BLOCK), nullptr);
}

TEST_F(CovrexMatch, ChildrenByKindAndTheRememberedMatch)
{
    covrexScope* blk = scope(vlog, "blk", COVREX_BLOCK);
    covrexScope* fn = scope(vlog, "fn", COVREX_FUNCTION);
    covrexScope* br = scope(vlog, "branch#1", COVREX_BRANCH, 1, 4);
    covrexScope* plainBranch = scope(vlog, "b", COVREX_BRANCH, 1, 5);
    covrexScope* tg = covrex_CreateToggle(db, vlog, "sig", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    covrexScope* grp = covrex_CreateGroupScope(db, vlog, 1, "grp", 0, 0, nullptr);
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "blk"), blk);
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "fn"), fn);
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "branch#1"), br);
    // A branch is found by name alone only through its "branch#" prefix.
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "b"), nullptr);
    // Naming the branch type in the mask lifts the prefix rule, so the scope that the plain name
    // lookup just missed is found here.
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, vlog, "b", COVREX_BRANCH), plainBranch);
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "sig"), tg);
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "grp"), grp);
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, vlog, "blk", COVREX_FUNCTION), nullptr);
    // The last match is remembered by the parent.
    EXPECT_EQ(covrexi_children_of(vlog)->touched, grp);
    // A miss must return null even though the parent still remembers grp from the previous hits.
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, "nosuch"), nullptr);

    // A class is also found by its "#CLASSTYPE#" text.
    covrexScope* cls = scope(vlog, "c$1", COVREX_CLASS);
    // The scope is named "c$1" and the attribute holds "pkg::packet", so the lookup below can
    // succeed only through the attribute text.
    covrexAttrValueT classType{};
    classType.type = COVREX_ATTR_STRING;
    classType.u.svalue = "pkg::packet";
    ASSERT_EQ(covrexi_attr_add(db, cls, -1, "#CLASSTYPE#", &classType), 0);
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, vlog, "pkg::packet", COVREX_CLASS), cls);
}

TEST_F(CovrexMatch, ManySiblingsAreAllFoundInAnyOrder)
{
    // Names that sort differently as text and as numbers, of several kinds.
    std::vector<std::pair<std::string, covrexScope*>> made;
    // Lookups and insertions alternate here, so the search also runs while the list of children is
    // still growing.
    for (int i = 0; i < 600; ++i) {
        // 7919 and 1000 share no factor, so the 600 numbers are all different: i = 1 gives "c919",
        // i = 2 gives "c838" and i = 3 gives "C757". With distinct names, the later lookup by name
        // alone has exactly one right answer.
        std::string name = (i % 3 ? "c" : "C") + std::to_string(i * 7919 % 1000);
        uint64_t type = i % 2 ? COVREX_BLOCK : COVREX_GENERATE;
        if (covrex_MatchScopeByNameAndType(db, vlog, name.c_str(), type))
            continue;
        made.push_back({name, scope(vlog, name.c_str(), type)});
    }
    for (size_t k = 0; k < made.size(); ++k) {
        // 389 shares no factor with 600, so the stride visits every entry once, in an order unlike
        // that of creation: 0, 389, 178 and so on.
        const auto& [name, s] = made[(k * 389) % made.size()];
        EXPECT_EQ(covrex_MatchScopeByName(db, vlog, name.c_str()), s) << name;
        EXPECT_EQ(covrex_MatchScopeByNameAndType(db, vlog, name.c_str(), s->type), s) << name;
    }
}

TEST_F(CovrexMatch, LeafParentsAndArgumentErrors)
{
    covrexScope* cg = scope(vlog, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    covrexScope* ci = scope(cg, "ci", COVREX_COVERINSTANCE);
    EXPECT_EQ(covrex_MatchScopeByName(db, cg, "cp"), cp);
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, cg, "ci", COVREX_BLOCK), ci);  // type ignored
    reports().clear();
    EXPECT_EQ(covrex_MatchScopeByName(db, cp, "x"), nullptr);
    EXPECT_EQ(lastText(), "Coverage scope of type COVREX_COVERPOINT cannot contain any child scope.");
    reports().clear();
    // A mask holding only bit 32 gives null without a report, while the block bit on the same
    // coverpoint parent reports message 6817. The reports are cleared just above so that the
    // emptiness check sees this call alone.
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, cp, "x", 1ull << 32), nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, cp, "x", COVREX_BLOCK), nullptr);
    EXPECT_EQ(reports().back().msgno, 6817);
    // Arguments are counted from 1 with the database first, so the empty type mask is number 4 and
    // the null name below is number 3.
    EXPECT_EQ(covrex_MatchScopeByNameAndType(db, vlog, "x", 0), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_MatchScopeByNameAndType.");
    EXPECT_EQ(covrex_MatchScopeByName(db, vlog, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_MatchScopeByName.");
    // Item lookups return an index, so failure is -1 here and not null.
    EXPECT_EQ(covrex_MatchCoverInScope(db, nullptr, "x"), -1);
    EXPECT_EQ(lastText(), "Handle is not a valid scope.");
}

TEST_F(CovrexMatch, ScopesByNameTypeAndAttribute)
{
    // Both scopes share the name and fit the mask, which leaves the attribute value as the only
    // thing that tells them apart.
    covrexScope* a = scope(vlog, "x", COVREX_BLOCK);
    covrexScope* b = scope(vlog, "x", COVREX_GENERATE);
    covrexAttrValueT one{};
    one.type = COVREX_ATTR_INT;
    one.u.ivalue = 1;
    // The copy keeps the integer type, so the two values differ only in their number.
    covrexAttrValueT two = one;
    two.u.ivalue = 2;
    ASSERT_EQ(covrexi_attr_add(db, a, -1, "K", &one), 0);
    ASSERT_EQ(covrexi_attr_add(db, b, -1, "K", &two), 0);
    const uint64_t mask = COVREX_BLOCK | COVREX_GENERATE;
    // Without a key no attribute is compared and the first scope created is returned.
    EXPECT_EQ(covrex_MatchScopeByNameTypeAndAttr(db, vlog, "x", mask, nullptr, nullptr), a);
    EXPECT_EQ(covrex_MatchScopeByNameTypeAndAttr(db, vlog, "x", mask, "K", &two), b);
    EXPECT_EQ(covrex_MatchScopeByNameTypeAndAttr(db, vlog, "x", mask, "L", &two), nullptr);
    // The number is 2 again but stored as a 64-bit value; key and number agree, yet the differing
    // value type prevents a match.
    covrexAttrValueT wrongKind = two;
    wrongKind.type = COVREX_ATTR_INT64;
    wrongKind.u.i64value = 2;
    EXPECT_EQ(covrex_MatchScopeByNameTypeAndAttr(db, vlog, "x", mask, "K", &wrongKind), nullptr);
}

TEST_F(CovrexMatch, ScopesBySourcePosition)
{
    covrexScope* b1 = scope(vlog, "b1", COVREX_BRANCH, 1, 10, 2, 3);
    covrexScope* b2 = scope(vlog, "b2", COVREX_BRANCH, 1, 20, 1, 3);
    covrexScope* c1 = scope(vlog, "c1", COVREX_COND, 1, 20, 1, 3);
    covrexSourceInfoT at20{{0x1234, 3}, 20, 1};
    // The file-table word does not take part; the mask chooses the chains.
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, vlog, &at20, COVREX_BRANCH, 0, 0), b2);
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, vlog, &at20, COVREX_COND, 0, 0), c1);
    covrexSourceInfoT at10{{-1, 3}, 10, 2};
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, vlog, &at10, COVREX_BRANCH | COVREX_COND, 0, 0), b1);
    // Only the file number differs from at10, 4 instead of 3, which is enough to lose the match.
    covrexSourceInfoT otherFile{{-1, 4}, 10, 2};
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, vlog, &otherFile, COVREX_BRANCH, 0, 0), nullptr);
    reports().clear();
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, vlog, &at10, 0, 0, 0), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_MatchScopeBySrcInfo.");
    EXPECT_EQ(covrex_MatchScopeBySrcInfo(db, b1, &at10, COVREX_BRANCH, 0, 0), nullptr);
    EXPECT_EQ(lastText(), "Coverage scope of type COVREX_BRANCH cannot contain any child scope.");
}

TEST_F(CovrexMatch, CoverItemsByNamePerScopeKind)
{
    // The items get indexes 0, 1 and 2. "passbin" and "failbin" select by item type, since the
    // stored names are just "p" and "f".
    covrexScope* as = scope(vlog, "as", COVREX_ASSERT);
    item(as, "p", COVREX_PASSBIN);
    item(as, "f", COVREX_ASSERTBIN);
    item(as, "p", COVREX_PASSBIN);
    covrexScope* cp = scope(scope(vlog, "cg", COVREX_COVERGROUP), "cp", COVREX_COVERPOINT);
    for (const char* n : {"b0", "b1", "b2", "b3"})
        item(cp, n, COVREX_CVGBIN);
    item(cp, "bad", COVREX_ILLEGALBIN);
    // The transition names in the table map onto these two bins: "toggle_h_l" finds toggle_low at
    // 0 and "toggle_l_h" finds toggle_high at 1.
    covrexScope* tg = covrex_CreateToggle(db, vlog, "t6", nullptr, 0, COVREX_TOGGLE_REG_SCALAR_EXT, 0);
    item(tg, "toggle_low", COVREX_TOGGLEBIN);
    item(tg, "toggle_high", COVREX_TOGGLEBIN);
    covrexScope* ti = covrex_CreateToggle(db, vlog, "ti", nullptr, 0, COVREX_TOGGLE_INT, 0);
    item(ti, "7", COVREX_TOGGLEBIN);
    item(ti, "-3", COVREX_TOGGLEBIN);
    covrexScope* cover = scope(vlog, "cv", COVREX_COVER);
    item(cover, "cv", COVREX_COVERBIN);
    stmt(vlog, 12, 0);
    stmt(vlog, 12, 3);
    stmt(vlog, 14, 0);
    // Stops here if building the tree reported anything, so that a failure below points to the
    // matching itself.
    ASSERT_TRUE(reports().empty()) << lastText();

    struct Case {
        covrexScope* scope;
        const char* name;
        // An index of -1 means no match; the type in such a row is then not checked.
        int index;
        uint64_t type;  // loaded into the current-item slot
    } cases[] = {
        {as, "passbin", 2, COVREX_PASSBIN},  // the last one wins
        {as, "failbin", 1, COVREX_ASSERTBIN},
        {as, "vacuousbin", -1, 0},
        {as, "nonsense", -1, 0},
        {cp, "b2", 2, COVREX_CVGBIN},
        {cp, "b3", 3, COVREX_CVGBIN},  // the bin after the last found
        {cp, "b0", 0, COVREX_CVGBIN},
        {cp, "bad", 4, COVREX_ILLEGALBIN},
        {cp, "B0", -1, 0},          // exact, case included
        {tg, "toggle_l_z", -1, 0},  // the Z bins do not exist
        {tg, "toggle_h_l", 0, COVREX_TOGGLEBIN},
        {tg, "toggle_l_h", 1, COVREX_TOGGLEBIN},
        {ti, "-3", 1, COVREX_TOGGLEBIN},
        {ti, "7x", -1, 0},
        {cover, "cv", 0, COVREX_COVERBIN},
        {cover, "CV", -1, 0},
        {vlog, "#stmt#12#3#", 1, COVREX_STMTBIN},
        {vlog, "#stmt#12#", 0, COVREX_STMTBIN},  // statement number 0
        {vlog, "#stmt#14#0#", 2, COVREX_STMTBIN},
        {vlog, "#stmt#", -1, 0},
        {vlog, "#stmt#13#0#", -1, 0},
    };
    // The rows run in order on the same scopes, so what one lookup leaves behind is there for the
    // next. Finding b2, then b3, then b0 covers both a step forward and a step back; sorting the
    // rows would lose that.
    for (const Case& c : cases) {
        int index = covrex_MatchCoverInScope(db, c.scope, c.name);
        EXPECT_EQ(index, c.index) << c.scope->name << " " << c.name;
        // A hit must also load the item into the database's current-item slot, and its type and
        // index have to agree with the returned index.
        if (index >= 0) {
            ASSERT_NE(db->currentItem, nullptr);
            EXPECT_EQ(db->currentItem->type, c.type) << c.name;
            EXPECT_EQ(db->currentItem->coverindex, index) << c.name;
        }
    }
}

TEST_F(CovrexMatch, CoverItemsBySourcePosition)
{
    stmt(vlog, 5, 0, 1, 2);
    stmt(vlog, 5, 1, 7, 2);
    stmt(vlog, 9, 0, 1, 2);
    covrexSourceInfoT pos{{0x99, 2}, 5, 7};
    // By token, then by statement number; the statement cursor wraps once.
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &pos, -1, COVREX_STMTBIN, 0), 1);
    covrexSourceInfoT nine{{-1, 2}, 9, 1};
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &nine, -1, COVREX_STMTBIN, 0), 2);
    covrexSourceInfoT five{{-1, 2}, 5, 0};
    // With statement number 0 instead of -1 the token is not what decides: five carries token 0,
    // which no statement has. The previous hit was item 2, so the search has to wrap round to
    // reach item 0.
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &five, 0, COVREX_STMTBIN, 0), 0);
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &five, 4, COVREX_STMTBIN, 0), -1);
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &five, 0, COVREX_BRANCHBIN, 0), -1);
    // A line uses 24 bits.
    covrexSourceInfoT high{{-1, 2}, 9 | 0x5000000, 1};
    // The extra bits of 0x5000000 lie above the low 24, so the line is again 9 and item 2 is
    // found.
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, &high, -1, COVREX_STMTBIN, 0), 2);
    reports().clear();
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, vlog, nullptr, -1, COVREX_STMTBIN, 0), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_MatchCoverBySrcInfo.");
    covrexScope* cp = scope(scope(vlog, "cg", COVREX_COVERGROUP), "cp", COVREX_COVERPOINT);
    EXPECT_EQ(covrex_MatchCoverBySrcInfo(db, cp, &five, -1, COVREX_STMTBIN, 0), -1);
    EXPECT_EQ(reports().back().msgno, 6817);
}

TEST_F(CovrexMatch, CoverItemsOfAnotherDatabase)
{
    covrexT other = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // The second database repeats the scope names but is built with direct calls, because the
    // fixture helpers work on the fixture's own database.
    covrexScope* ou = covrex_CreateScope(other, nullptr, "work.mod", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    covrexScope* ovl = covrex_CreateInstance(other, nullptr, "vl", nullptr, 1, 1, COVREX_INSTANCE, ou, 0);
    covrexScope* ocp =
        covrex_CreateScope(other, covrex_CreateScope(other, ovl, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0),
                           "cp", nullptr, 1, 1, COVREX_COVERPOINT, 0);
    covrexScope* oas = covrex_CreateScope(other, ovl, "as", nullptr, 1, 1, COVREX_ASSERT, 0);
    covrexScope* ocv = covrex_CreateScope(other, ovl, "cv", nullptr, 1, 1, COVREX_COVER, 0);
    // One data record serves all the items; only its type is changed between the calls, and the
    // flags stay as set.
    covrexCoverDataT data{};
    data.flags = COVREX_FLAG_IS_32BIT;
    data.type = COVREX_CVGBIN;
    covrex_CreateNextCover(other, ocp, "y", &data, nullptr);
    data.type = COVREX_PASSBIN;
    covrex_CreateNextCover(other, oas, "p", &data, nullptr);
    covrex_CreateNextCover(other, oas, "p", &data, nullptr);
    data.type = COVREX_COVERBIN;
    covrex_CreateNextCover(other, ocv, "cv", &data, nullptr);

    covrexScope* cp = scope(scope(vlog, "cg", COVREX_COVERGROUP), "cp", COVREX_COVERPOINT);
    // "y" is item 1 here but item 0 in the other database, so a result of 1 proves that the name
    // was matched and not the index.
    item(cp, "x", COVREX_CVGBIN);
    item(cp, "y", COVREX_CVGBIN);
    covrexScope* as = scope(vlog, "as", COVREX_ASSERT);
    // Only one pass bin exists here against two of the same name in the other database, so index 0
    // has a counterpart and index 1 has none.
    item(as, "p", COVREX_PASSBIN);
    covrexScope* cv = scope(vlog, "cv", COVREX_COVER);
    EXPECT_EQ(covrex_MatchCoverByHandle(db, cp, other, ocp, 0), 1);   // by name
    EXPECT_EQ(covrex_MatchCoverByHandle(db, as, other, oas, 0), 0);   // same index
    EXPECT_EQ(covrex_MatchCoverByHandle(db, as, other, oas, 1), -1);  // not here
    EXPECT_EQ(covrex_MatchCoverByHandle(db, cv, other, ocv, 0), 0);   // always 0
    reports().clear();
    EXPECT_EQ(covrex_MatchCoverByHandle(db, cp, other, nullptr, 0), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_MatchCoverByHandle.");
    // The test opened this database itself and closes it only after the last lookup that uses its
    // scopes.
    covrex_Close(other);
}

}  // namespace

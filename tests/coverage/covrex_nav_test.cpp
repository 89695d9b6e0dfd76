// Navigation: child order under masks, the single-instance design-unit hand-over, the
// depth-first walks, design units and instances, cover-item walks, object kinds and types,
// names, iterators and the streaming refusals.
#include "covrex_nav_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_ops.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_tags.h"

using namespace covtest;

namespace {

// Small coverage trees are built in the fixture's database, and the results of the navigation
// calls are compared with exact names, indexes, handles and message numbers. A tree grows from the
// top down, because an instance needs its design unit and a scope needs its parent. The walks are
// cursor style: the caller passes back the previous handle or index until null, 0 or -1 ends the
// loop. Messages from the calls collect in the list behind reports() and lastText(), so it is
// cleared where a check must see only what the next call said.
class CovrexNav : public NavTest {};

// The children are created in an order that differs from the expected one, so a walk that simply
// followed creation order would fail.
TEST_F(CovrexNav, ChildOrderFollowsChainsIndexAndGeneralList)
{
    covrexScope* unit = du("work.top");
    covrexScope* top = inst(nullptr, "top", unit);
    // General children first in creation order, kind chains in between.
    scope(top, "blk", COVREX_BLOCK);
    // b2 is made before b1 but at position 20 against 10, so the expected b1, b2 proves that the
    // branch chain is sorted by position.
    scope(top, "b2", COVREX_BRANCH, 1, 20);
    scope(top, "c1", COVREX_COND, 1, 5);
    scope(top, "fn", COVREX_FUNCTION);
    scope(top, "b1", COVREX_BRANCH, 1, 10);
    // t_b comes before t_a and the group g comes last, yet the expected order is g, t_a, t_b. Only
    // a sort by key gives that.
    covrex_CreateToggle(db, top, "t_b", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    covrex_CreateToggle(db, top, "t_a", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    covrex_CreateGroupScope(db, top, 1, "g", 0, 0, nullptr);
    // The results of the toggle and group calls above are not looked at, so an empty message list
    // is what shows that the setup worked.
    ASSERT_TRUE(reports().empty()) << lastText();

    struct Case {
        uint64_t mask;
        std::vector<std::string> names;
    } cases[] = {
        // Branches by position, conditions, toggles and groups in key order, general list.
        {~0ull, {"b1", "b2", "c1", "g", "t_a", "t_b", "blk", "fn"}},
        {COVREX_COND, {"c1"}},
        {COVREX_BRANCH | COVREX_BLOCK, {"b1", "b2", "blk"}},
        // Toggles only under their bit; groups need the toggle bit to be reached at all.
        {COVREX_TOGGLE, {"t_a", "t_b"}},
        {COVREX_GROUP, {}},
        {COVREX_TOGGLE | COVREX_GROUP, {"g", "t_a", "t_b"}},
        {COVREX_FUNCTION, {"fn"}},
    };
    // The mask is printed in hex on failure, which is how to tell which row of the table broke.
    for (const Case& c : cases)
        EXPECT_EQ(subScopes(top, c.mask), c.names) << std::hex << c.mask;

    // Removed children are stepped over.
    covrexScope* b2 = covrex_MatchScopeByNameAndType(db, top, "b2", COVREX_BRANCH);
    ASSERT_NE(b2, nullptr);
    ASSERT_EQ(covrex_RemoveScope(db, b2), 0);
    // b1 was linked next to b2 in the sorted branch chain and must still be reachable after the
    // removal.
    EXPECT_EQ(subScopes(top, COVREX_BRANCH), (std::vector<std::string>{"b1"}));
}

// A design unit with exactly one instance stands in for that instance when its children or items
// are asked for. The rule depends on the number of instances, so adding one changes what the same
// call returns.
TEST_F(CovrexNav, SingleInstanceDesignUnitHandsOverWithReducedMask)
{
    covrexScope* unit = du("work.top");
    covrexScope* sub = du("work.sub");
    covrexScope* top = inst(nullptr, "top", unit);
    inst(top, "u1", sub);
    scope(top, "blk", COVREX_BLOCK);
    scope(top, "br", COVREX_BRANCH, 1, 3);
    // The design unit's children are its one instance's; INSTANCE is not among the kinds
    // that a design unit's coverage covers.
    EXPECT_EQ(subScopes(unit, COVREX_INSTANCE | COVREX_BLOCK), (std::vector<std::string>{"blk"}));
    // Compare this with the next line: the children are the same and both masks are full, but u1
    // is missing here because the hand-over drops the INSTANCE bit before the walk reaches top.
    EXPECT_EQ(subScopes(unit, ~0ull), (std::vector<std::string>{"br", "blk"}));
    EXPECT_EQ(subScopes(top, ~0ull), (std::vector<std::string>{"br", "u1", "blk"}));

    // Two instances: the design unit is walked as it is (no children of its own).
    inst(nullptr, "top2", unit);
    // top still has its children, but work.top now has two instances, so there is no single one to
    // hand over to and the list is empty.
    EXPECT_TRUE(subScopes(unit, ~0ull).empty());

    // Items of a design unit with one instance are the instance's.
    stmt(top, 4, 0);
    // A null previous instance asks for the first one, here u1, the only instance of work.sub.
    covrexScope* subInst = covrex_NextInstOfDU(db, nullptr, sub);
    ASSERT_NE(subInst, nullptr);
    stmt(subInst, 9, 0);
    int index = -1;
    // The start index -1 means before the first item, so the first hit is index 0, and the cover
    // mask -1 selects every type.
    EXPECT_EQ(covrex_NextCoverInScope(db, sub, &index, -1), 1);
    EXPECT_EQ(index, 0);
    // The call was given the design unit, but the current-item slot must name the instance that
    // really holds the item.
    EXPECT_EQ(db->currentItem->scope, subInst);
}

// Three instances of one unit give the walk several top-level scopes to cross: a holds a1, which
// holds a11, b holds b1, and c has no child scopes.
TEST_F(CovrexNav, DepthFirstWalksAndCoverWalkOverEmptyScopes)
{
    covrexScope* unit = du("work.m");
    covrexScope* a = inst(nullptr, "a", unit);
    covrexScope* b = inst(nullptr, "b", unit);
    covrexScope* c = inst(nullptr, "c", unit);
    covrexScope* a1 = scope(a, "a1", COVREX_BLOCK);
    scope(a1, "a11", COVREX_BLOCK);
    scope(b, "b1", COVREX_BLOCK);
    std::vector<std::string> order;
    for (covrexScope* s = covrex_NextScopeInDB(db, nullptr, ~0ull); s; s = covrex_NextScopeInDB(db, s, ~0ull))
        order.push_back(s->name);
    // A parent comes before its children. After a11 the walk has to climb two levels to find b.
    // The design unit work.m is not part of this walk even under a full mask.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a11", "b", "b1", "c"}));
    order.clear();
    for (covrexScope* s = covrex_NextScopeInDB(db, nullptr, COVREX_BLOCK); s;
         s = covrex_NextScopeInDB(db, s, COVREX_BLOCK))
        order.push_back(s->name);
    // The mask filters what is returned, not what is entered: a and b are not blocks, yet the
    // blocks below them are found.
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a11", "b1"}));

    // Three items, then scopes without items, then two: all five are found.
    for (int line : {1, 2, 3})
        stmt(a, line, 0);
    for (int line : {7, 8})
        stmt(c, line, 0);
    std::vector<std::string> items;
    // The scope and the index together form the cursor. Null and -1 start at the beginning, and
    // both must be passed back unchanged between calls.
    covrexScope* at = nullptr;
    int index = -1;
    // After a:2 the walk passes a1, a11, b and b1, which hold no items, and the index starts again
    // at 0 in c.
    while (covrex_NextCoverInDB(db, &at, &index, -1) == 1)
        items.push_back(std::string(at->name) + ":" + std::to_string(index));
    EXPECT_EQ(items, (std::vector<std::string>{"a:0", "a:1", "a:2", "c:0", "c:1"}));
    // A mask without statement bins finds nothing.
    index = -1;
    // Only index is reset here; at keeps whatever the finished walk left in it. The failing call
    // must leave index at -1.
    EXPECT_EQ(covrex_NextCoverInDB(db, &at, &index, COVREX_BRANCHBIN), 0);
    EXPECT_EQ(index, -1);
}

// Cover types are 64 bits wide but only the low 32 bits of a mask count. Bits 0 to 30 select types
// bit by bit, and bit 31 stands for the whole high word.
TEST_F(CovrexNav, CoverMasksSelectHighWordTypesThroughBit31)
{
    // With type 1 << 40, mask 0x7fffffff has bit 31 clear and misses, while 0x80000000 hits. The
    // mask 1 << 40 has a zero low word, so it does not even select its own type. The mask -1 works
    // because its low word is all ones.
    struct Case {
        int64_t mask;
        uint64_t type;
        bool selected;
    } cases[] = {
        {-1, 1ull << 40, true},
        {0x7fffffff, 1ull << 40, false},
        {0x80000000, 1ull << 40, true},
        {0x7fffffff, COVREX_STMTBIN, true},
        {0x20, COVREX_STMTBIN, true},
        {0x40, COVREX_STMTBIN, false},
        // The mask's high word is not used.
        {static_cast<int64_t>(1ull << 40), 1ull << 40, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_cover_mask_has(c.mask, c.type), c.selected) << std::hex << c.mask;
}

// Packages are created as instances of kind PACKAGE that refer to a design unit, so the same scope
// turns up both in the instance walk of its unit and in the package walk.
TEST_F(CovrexNav, DesignUnitsInstancesAndPackages)
{
    covrexScope* m = du("work.m");
    covrexScope* n = du("work.n");
    covrexScope* i1 = inst(nullptr, "i1", m);
    covrexScope* i2 = inst(nullptr, "i2", m);
    covrexScope* pkg = covrex_CreateInstance(db, nullptr, "p", nullptr, 1, 1, COVREX_PACKAGE, n, 0);
    covrexScope* pkg2 = covrex_CreateInstance(db, nullptr, "q", nullptr, 1, 1, COVREX_PACKAGE, n, 0);
    ASSERT_TRUE(pkg && pkg2) << lastText();
    EXPECT_EQ(covrex_NextDU(db, nullptr), m);
    EXPECT_EQ(covrex_NextDU(db, m), n);
    EXPECT_EQ(covrex_NextDU(db, n), nullptr);
    EXPECT_EQ(covrex_NextInstOfDU(db, nullptr, m), i1);
    EXPECT_EQ(covrex_NextInstOfDU(db, i1, m), i2);
    EXPECT_EQ(covrex_NextInstOfDU(db, i2, m), nullptr);
    // Out of cursor order: searched from the head.
    EXPECT_EQ(covrex_NextInstOfDU(db, i1, m), i2);
    // pkg is an instance of work.n, so it is no position in the chain of work.m. The answer is
    // null and not the first instance of m.
    EXPECT_EQ(covrex_NextInstOfDU(db, pkg, m), nullptr);
    EXPECT_EQ(covrex_NextInstOfDU(db, nullptr, n), pkg);
    reports().clear();
    // An instance is passed where a design unit is required. This null comes with a message,
    // unlike the null that ends a walk.
    EXPECT_EQ(covrex_NextInstOfDU(db, nullptr, i1), nullptr);
    EXPECT_EQ(lastText(), "Handle is not a valid design unit scope.");

    // i1 and i2 are top-level as well and were created earlier, so the walk has to step over them
    // to reach the first package.
    EXPECT_EQ(covrex_NextPackage(db, nullptr), pkg);
    EXPECT_EQ(covrex_NextPackage(db, pkg), pkg2);
    EXPECT_EQ(covrex_NextPackage(db, pkg2), nullptr);
    // A previous scope that is not top-level gives none.
    covrexScope* blk = scope(i1, "blk", COVREX_BLOCK);
    EXPECT_EQ(covrex_NextPackage(db, blk), nullptr);
}

// The kinds seen here are 0 for no object, 1 for a history node, 2 for a scope and 4 for a cover
// item. The checks run from raw handles to types and then to names.
TEST_F(CovrexNav, ObjectKindsTypesAndNames)
{
    covrexScope* unit = du("work.top");
    covrexScope* top = inst(nullptr, "top", unit);
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    FakeHistoryNode test;
    // This node differs from the default one in its fields. Both are kind 1, but covrex_GetObjType
    // tells them apart.
    FakeHistoryNode mergee{7, 2, "m"};
    EXPECT_EQ(covrex_ObjKind(db, nullptr), 0);
    EXPECT_EQ(covrex_ObjKind(db, &test), 1);
    EXPECT_EQ(covrex_ObjKind(db, &mergee), 1);
    EXPECT_EQ(covrex_ObjKind(db, top), 2);
    // A plain array is enough to show that the first word decides the kind: 0x20000000 passes as a
    // scope and 3 does not, with the second word 0 in both.
    uint64_t odd[2] = {0x20000000, 0};
    EXPECT_EQ(covrex_ObjKind(db, odd), 2);
    uint64_t notScope[2] = {3, 0};
    EXPECT_EQ(covrex_ObjKind(db, notScope), 0);

    // A test record: 0xdeaffeed widened with its sign.
    EXPECT_EQ(covrex_GetObjType(db, &test), 0xffffffffdeaffeedull);
    // Bit 31 of 0xfeedbeef is set too, so widening it with its sign fills the upper 32 bits with
    // ones.
    EXPECT_EQ(covrex_GetObjType(db, &mergee), 0xfffffffffeedbeefull);
    EXPECT_EQ(covrex_GetObjType(db, blk), COVREX_BLOCK);
    // The internal call gives 1 for the node whose public type is 0xffffffffdeaffeed, so the two
    // functions cannot be swapped for each other.
    EXPECT_EQ(covrexi_get_object_type(db, &test), 1u);
    reports().clear();
    EXPECT_EQ(covrex_GetObjType(db, nullptr), 0u);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_GetObjType.");
    // A history node is no scope, so its type reads as 0 and message 6800 is reported.
    EXPECT_EQ(covrexi_get_scope_type(db, &test), 0u);
    EXPECT_EQ(reports().back().msgno, 6800);

    // The item of the current-item slot is an object of kind 4 with its cover type.
    stmt(top, 3, 0);
    int index = -1;
    // This call fills the current-item slot that the checks below read, so it has to come first.
    // The ASSERT keeps them from using a slot that was not set.
    ASSERT_EQ(covrex_NextCoverInScope(db, top, &index, -1), 1);
    void* item = db->currentItem->item;
    EXPECT_EQ(covrex_ObjKind(db, item), 4);
    EXPECT_EQ(covrex_GetObjType(db, item), COVREX_STMTBIN);
    covrexScope* cur = nullptr;
    // The index starts at -5, so the 0 checked below must have been written by the call.
    int curIndex = -5;
    EXPECT_EQ(covrexi_get_current_cover(db, &cur, &curIndex), 0);
    EXPECT_EQ(curIndex, 0);

    EXPECT_STREQ(covrexi_get_obj_name(db, unit), "work.top");
    EXPECT_STREQ(covrexi_get_obj_name(db, blk), "top/blk");
    // The separator is a setting of the database and is applied when a name is built, so a scope
    // created earlier changes its path at once. It is set back below because the long path expects
    // slashes.
    covrex_SetPathSeparator(db, '.');
    EXPECT_STREQ(covrexi_get_obj_name(db, blk), "top.blk");
    covrex_SetPathSeparator(db, '/');
    // Deep paths come back whole.
    covrexScope* at = top;
    std::string expect = "top";
    // Each level adds a slash, 200 letters and one or two digits. With 60 levels and the leading
    // "top" the path has 3 + 10 * 202 + 50 * 203 = 12173 characters.
    std::string part(200, 'x');
    for (int i = 0; i < 60; ++i) {
        std::string name = part + std::to_string(i);
        at = scope(at, name.c_str(), COVREX_BLOCK);
        expect += "/" + name;
    }
    // The expected side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(covrexi_get_obj_name(db, at), expect);
}

// Each iterator follows the same order of calls: create it, scan until the end value, then free
// it. Scope, tag and tagged-object scans end with null, cover scans with -1.
TEST_F(CovrexNav, ScopeAndCoverIteratorsAndObjectTags)
{
    covrexScope* m = du("work.m");
    covrexScope* n = du("work.n");
    covrexScope* i1 = inst(nullptr, "i1", m);
    covrexScope* i2 = inst(nullptr, "i2", n);
    // This top-level scope is neither a design unit nor an instance, so no scan below may return
    // it.
    scope(nullptr, "plan", COVREX_TESTPLAN);
    auto scan = [&](uint64_t mask) {
        std::vector<covrexScope*> out;
        covrexIteratorT it = ucis_ScopeIterate(db, nullptr, mask);
        while (covrexScope* s = ucis_ScopeScan(db, it))
            out.push_back(s);
        ucis_FreeIterator(db, it);
        return out;
    };
    EXPECT_EQ(scan(COVREX_MASK_DU), (std::vector<covrexScope*>{m, n}));
    // One iterator covers both lists when the mask names both, with the design units ahead of the
    // instances.
    EXPECT_EQ(scan(COVREX_MASK_DU | COVREX_INSTANCE), (std::vector<covrexScope*>{m, n, i1, i2}));
    EXPECT_EQ(scan(COVREX_INSTANCE), (std::vector<covrexScope*>{i1, i2}));

    covrexIteratorT cov = ucis_CoverIterate(db, i2, ~0ull);
    // i2 has no items, so the very first scan already returns the end value. The iterator still
    // has to be freed.
    EXPECT_EQ(ucis_CoverScan(db, cov), -1);
    ucis_FreeIterator(db, cov);
    stmt(i1, 2, 0);
    stmt(i1, 5, 0);
    cov = ucis_CoverIterate(db, i1, ~0ull);
    EXPECT_EQ(ucis_CoverScan(db, cov), 0);
    EXPECT_EQ(ucis_CoverScan(db, cov), 1);
    EXPECT_EQ(ucis_CoverScan(db, cov), -1);
    ucis_FreeIterator(db, cov);

    // Tags come back newest first.
    for (const char* t : {"a", "b", "c"})
        ASSERT_EQ(ucis_AddObjTag(db, i1, t), 0);
    // The index -1 addresses the scope itself; an index from 0 up would address one of its items.
    covrexIteratorT tags = ucis_ObjectTagsIterate(db, i1, -1);
    std::vector<std::string> got;
    while (const char* t = ucis_ObjectTagsScan(db, tags))
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "a"}));
    // A finished iterator keeps answering null on further scans and stays usable until it is
    // freed.
    EXPECT_EQ(ucis_ObjectTagsScan(db, tags), nullptr);
    EXPECT_EQ(ucis_ObjectTagsScan(db, tags), nullptr);
    ucis_FreeIterator(db, tags);

    EXPECT_EQ(ucis_TaggedObjIterate(db, ""), nullptr);
    EXPECT_EQ(ucis_TaggedObjIterate(db, nullptr), nullptr);
    // Tag "a" is now on i1 itself and on its item 1, so one scope has to come back twice from the
    // scan below.
    ASSERT_EQ(covrexi_add_cover_tag(db, i1, 1, "a"), 0);
    covrexIteratorT tagged = ucis_TaggedObjIterate(db, "a");
    // The start value 99 shows that the scan writes the index: -1 for the scope itself, then 1 for
    // its item.
    int index = 99;
    EXPECT_EQ(ucis_TaggedObjScan(db, tagged, &index), i1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ucis_TaggedObjScan(db, tagged, &index), i1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ucis_TaggedObjScan(db, tagged, &index), nullptr);
    ucis_FreeIterator(db, tagged);
}

// Handle property 0 is the parent, 1 leads from inner past blk to top, and 2 gives the design unit
// of an instance.
TEST_F(CovrexNav, HandlePropertiesAndTheirChecks)
{
    covrexScope* unit = du("work.top");
    covrexScope* top = inst(nullptr, "top", unit);
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    covrexScope* inner = scope(blk, "inner", COVREX_BLOCK);
    FakeHistoryNode test;
    EXPECT_EQ(ucis_GetHandleProperty(db, inner, 0), blk);
    EXPECT_EQ(ucis_GetHandleProperty(db, inner, 1), top);
    EXPECT_EQ(ucis_GetHandleProperty(db, top, 2), unit);
    reports().clear();
    EXPECT_EQ(ucis_GetHandleProperty(db, &test, 0), nullptr);
    EXPECT_EQ(reports().back().msgno, 6800);
    EXPECT_EQ(ucis_GetHandleProperty(db, top, 3), nullptr);
    EXPECT_EQ(reports().back().msgno, 6803);
    // Code 5 is refused without a message while code 3 reports 6803, so the message count is
    // compared as well as the result.
    size_t before = reports().size();
    EXPECT_EQ(ucis_GetHandleProperty(db, top, 5), nullptr);
    EXPECT_EQ(reports().size(), before);

    // Moving a scope under another parent takes it out of the old one.
    EXPECT_EQ(ucis_SetHandleProperty(db, inner, 0, top), 0);
    // A move has to update three places: the parent pointer, the child list of the old parent and
    // that of the new one.
    EXPECT_EQ(inner->parent, top);
    EXPECT_EQ(subScopes(blk, ~0ull), std::vector<std::string>{});
    EXPECT_EQ(subScopes(top, ~0ull), (std::vector<std::string>{"blk", "inner"}));
    // Property 1 can be read but not set.
    EXPECT_EQ(ucis_SetHandleProperty(db, inner, 1, top), -1);

    // A refusal can be silent (msgno 0), report 6800 for a handle that does not fit, or report
    // 6803 for a property this object does not have. Index -1 means the object itself: code 16 is
    // allowed for item 0 of blk but not for blk.
    struct IntCase {
        covrexObjT obj;
        int index;
        int code;
        int allowed;
        int msgno;  // 0: none
    } intCases[] = {
        {nullptr, -1, 0, 1, 0},    {nullptr, -1, 33, 0, 0}, {&test, -1, 3, 1, 0}, {blk, -1, 3, 1, 0},
        {nullptr, -1, 3, 0, 6800}, {blk, 0, 16, 1, 0},      {blk, -1, 16, 0, 0},  {&test, -1, 19, 1, 0},
        {blk, -1, 20, 0, 6803},    {nullptr, -1, 21, 1, 0}, {blk, -1, 21, 1, 0},  {&test, -1, 4, 0, 0},
        {&test, -1, 9, 0, 6800},
    };
    for (const IntCase& c : intCases) {
        // Without clearing, a silent refusal would pick up the message of the row before it.
        reports().clear();
        EXPECT_EQ(covrexi_check_int_property(db, c.obj, c.index, c.code), c.allowed) << c.code;
        EXPECT_EQ(reports().empty() ? 0 : reports().back().msgno, c.msgno) << c.code;
    }
    // Codes 1 and 12 mirror each other: code 1 suits the scope and fails on the test node with
    // 6800, code 12 suits the node and fails on the scope with 6803.
    struct StringCase {
        covrexObjT obj;
        int code;
        int allowed;
        int msgno;
    } stringCases[] = {
        {nullptr, 5, 1, 0}, {nullptr, 0, 1, 0}, {blk, 1, 1, 0},  {&test, 1, 0, 6800},
        {&test, 12, 1, 0},  {blk, 12, 0, 6803}, {blk, 11, 0, 0}, {blk, 32, 0, 0},
    };
    for (const StringCase& c : stringCases) {
        reports().clear();
        EXPECT_EQ(covrexi_check_string_property(db, c.obj, c.code), c.allowed) << c.code;
        EXPECT_EQ(reports().empty() ? 0 : reports().back().msgno, c.msgno) << c.code;
    }
    // String properties 5 to 9 and 26 need no valid handle at all.
    EXPECT_EQ(covrexi_check_string_property(nullptr, nullptr, 7), 1);
    // Code 0 was accepted above with a database and a null object, so it is the null database that
    // refuses it here.
    EXPECT_EQ(covrexi_check_string_property(nullptr, nullptr, 0), 0);

    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    // Real property 3 belongs to covergroups and coverpoints, and property 1 to test nodes; a
    // plain block has neither.
    EXPECT_EQ(covrexi_check_real_property(db, cg, -1, 3), 1);
    EXPECT_EQ(covrexi_check_real_property(db, cp, -1, 3), 1);
    EXPECT_EQ(covrexi_check_real_property(db, blk, -1, 3), 0);
    EXPECT_EQ(covrexi_check_real_property(db, &test, -1, 1), 1);
    EXPECT_EQ(covrexi_check_real_property(db, blk, -1, 1), 0);
    EXPECT_EQ(covrexi_check_real_property(db, blk, -1, 4), 0);
}

// Each refused call returns its own end or failure value, so a caller's loop simply stops. The
// message naming the function is the only sign that nothing was searched.
TEST_F(CovrexNav, StreamingHandlesRefuseTreeWalks)
{
    covrexT stream = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(stream, nullptr);
    reports().clear();
    int index = -1;
    covrexScope* s = nullptr;
    EXPECT_EQ(covrex_NextSubScope(stream, nullptr, nullptr, ~0ull), nullptr);
    EXPECT_EQ(lastText(), "API covrex_NextSubScope is not supported for STREAMING mode.");
    EXPECT_EQ(covrex_NextScopeInDB(stream, nullptr, ~0ull), nullptr);
    EXPECT_EQ(lastText(), "API covrex_NextScopeInDB is not supported for STREAMING mode.");
    EXPECT_EQ(covrex_NextCoverInDB(stream, &s, &index, -1), 0);
    EXPECT_EQ(lastText(), "API covrex_NextCoverInDB is not supported for STREAMING mode.");
    EXPECT_EQ(covrex_MatchScopeByName(stream, nullptr, "x"), nullptr);
    EXPECT_EQ(lastText(), "API covrex_MatchScopeByName is not supported for STREAMING mode.");
    // The refusal is -1, which keeps it apart from 0, the result of a search without matches.
    EXPECT_EQ(covrex_SearchTests(stream, "*", nullptr, nullptr), -1);
    EXPECT_EQ(lastText(), "API covrex_SearchTests is not supported for STREAMING mode.");
    // The design-unit list works in every mode.
    size_t before = reports().size();
    // This null means an empty list and not a refusal, which the unchanged message count proves.
    EXPECT_EQ(covrex_NextDU(stream, nullptr), nullptr);
    EXPECT_EQ(reports().size(), before);
    EXPECT_EQ(covrex_NumTests(stream), -1);
    covrex_Close(stream);
}

// The search returns the number of matches and calls back once for each of them, in creation
// order.
TEST_F(CovrexNav, SearchTestsMatchesTheirNames)
{
    covrexObjT tests[3];
    const char* names3[3] = {"alpha", "beta", "alps"};
    for (int i = 0; i < 3; ++i) {
        // Both name arguments get the same text, so the result does not depend on which one the
        // search compares.
        tests[i] = ucis_CreateHistoryNode(db, nullptr, names3[i], names3[i], UCIS_HISTORYNODE_TEST);
        ASSERT_NE(tests[i], nullptr);
    }
    std::vector<std::string> names;
    int n = covrex_SearchTests(
        db, "al*",
        [](void* ud, covrexCBDataT* d) {
            // The last argument of the search arrives here as ud, so matches are collected without
            // globals.
            auto* out = static_cast<std::vector<std::string>*>(ud);
            EXPECT_EQ(d->reason, COVREX_REASON_TEST);
            // A test is not a cover item, so its callback carries no item index.
            EXPECT_EQ(d->coverindex, -1);
            out->push_back(covrexi_get_obj_name(d->db, d->obj));
            return COVREX_SCAN_CONTINUE;
        },
        &names);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alps"}));
    // The match is case-sensitive.
    EXPECT_EQ(covrex_SearchTests(db, "AL*", nullptr, nullptr), 0);
    covrexScope* unit = du("work.top");
    reports().clear();
    EXPECT_EQ(covrex_NextTest(db, unit), nullptr);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");
    EXPECT_STREQ(covrexi_get_obj_name(db, tests[1]), "beta");
}

// A cross refers to its coverpoints by position, and a transition refers to one coverpoint that is
// looked up by name.
TEST_F(CovrexNav, CrossedCoverpointsAndTransitions)
{
    covrexScope* unit = du("work.top");
    covrexScope* top = inst(nullptr, "top", unit);
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* b = scope(cg, "b", COVREX_COVERPOINT);
    covrexScope* points[2] = {a, b};
    // The count 2 has to match the length of points. Their order fixes the indexes used below: a
    // is 0 and b is 1.
    covrexScope* cross = covrex_CreateCross(db, cg, "axb", nullptr, 1, 1, 2, points);
    ASSERT_NE(cross, nullptr);
    EXPECT_STREQ(covrex_GetIthCrossedCvpName(db, cross, 1), "b");
    covrexScope* found = nullptr;
    EXPECT_EQ(ucis_GetIthCrossedCvp(db, cross, 0, &found), 0);
    EXPECT_EQ(found, a);
    reports().clear();
    // Valid indexes are 0 and 1, so 2 is just past the end. The message counts arguments from 1:
    // database, cross, index.
    EXPECT_EQ(covrex_GetIthCrossedCvpName(db, cross, 2), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_GetIthCrossedCvpName.");
    EXPECT_EQ(ucis_GetIthCrossedCvp(db, a, 0, &found), -1);
    // found still held a from the call before, so null here shows that a failing call clears the
    // output.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(reports().back().msgno, 6819);

    // Name "a" is resolved to the coverpoint a created in the same covergroup, which is why cg is
    // the parent here.
    covrexScope* tr = covrex_CreateTransitionByName(db, cg, "t", nullptr, 1, 1, "a");
    ASSERT_NE(tr, nullptr);
    EXPECT_STREQ(covrex_GetTransitionItemName(db, tr), "a");
    EXPECT_EQ(covrex_GetTransitionItem(db, tr), a);
    EXPECT_EQ(covrex_GetTransitionItemName(db, a), nullptr);
}

}  // namespace

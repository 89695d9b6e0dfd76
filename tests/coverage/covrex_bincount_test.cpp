// Bin counting under objects (covergroups, sparse crosses, test records, excluded and
// special bins), focused expression rows and hints, point coverage with its cross
// correction, subtree reset, and the small merge predicates.
#include "covrex_attr_support.h"

#include "coverage/covrex_ops.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_bincount.h"
#include "coverage/covrex_typecov.h"

namespace covtest {
namespace {

class CovrexCount : public CovrexParts {
protected:
    // Returns the pair {total, covered}. Index -1 asks for the object as a whole, any index from 0
    // up for that single item.
    std::pair<int64_t, int64_t> count(covrexObjT obj, int index = -1)
    {
        int64_t total = 0, covered = 0;
        covrexi_count_bins(db, obj, index, 0, 0, nullptr, &total, &covered, nullptr);
        return {total, covered};
    }
    // Creates the item with goal 1, so a single hit is enough to cover it, and returns its index,
    // or a negative value when the item was refused.
    int item(covrexScope* s, const char* name, uint64_t type, uint64_t count, uint32_t flags = 0,
             int weight = 1)
    {
        covrexCoverDataT d{};
        d.type = type;
        d.flags = flags;
        d.data.int64 = count;
        d.goal = 1;
        d.weight = 1;
        int idx = covrex_CreateNextCover(db, s, name, &d, nullptr);
        if (idx >= 0 && weight != 1)
            covrex_SetCoverWeight(db, s, idx, weight);
        return idx;
    }
    // Setting the same key again replaces the value, which the covergroup test relies on when it
    // switches from 1 to 0. The value is narrowed to 32 bits to fit the integer attribute.
    void setInt(covrexObjT obj, const char* key, int64_t v)
    {
        covrexAttrValueT a{};
        a.type = COVREX_ATTR_INT;
        a.u.ivalue = static_cast<int32_t>(v);
        covrex_AttrAdd(db, obj, -1, key, &a);
    }
};

TEST_F(CovrexCount, CovergroupCountsInstancesOrTypeLevelByMergeInstances)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);  // type level: 3 bins, 1 hit
    item(p, "a", COVREX_CVGBIN, 1);
    item(p, "b", COVREX_CVGBIN, 0);
    item(p, "c", COVREX_CVGBIN, 0);
    covrexScope* inst = scope(cg, "i1", COVREX_COVERINSTANCE);
    covrexScope* ip = scope(inst, "p", COVREX_COVERPOINT);  // instance: 2 bins, 2 hit
    item(ip, "a", COVREX_CVGBIN, 4);
    item(ip, "b", COVREX_CVGBIN, 2);

    // With 1 the covergroup is counted from its own coverpoint only: 3 bins, 1 hit. Had the
    // instance been added, the result would be 5 and 3.
    setInt(cg, "MERGEINSTANCES", 1);
    EXPECT_EQ(count(cg), std::make_pair(int64_t{3}, int64_t{1}));
    // With 0 the type-level bins drop out and the instance alone gives 2 bins, both hit. The
    // numbers differ in both places, so a mix-up of the two levels cannot pass.
    setInt(cg, "MERGEINSTANCES", 0);
    EXPECT_EQ(count(cg), std::make_pair(int64_t{2}, int64_t{2}));
}

TEST_F(CovrexCount, ItemsThatDoNotCount)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    setInt(cg, "MERGEINSTANCES", 1);
    struct Row {
        const char* what;
        uint64_t type;
        uint64_t count;
        uint32_t flags;
        int weight;
        int64_t total, covered;
    };
    // The three rows that expect 0 and 0 have a count of 3, so it is the flag 0x20 or the bin
    // type, not a lack of hits, that keeps them out of the total as well as out of the covered
    // number.
    const std::vector<Row> rows = {
        {"hit bin", COVREX_CVGBIN, 3, 0, 1, 1, 1},         {"missed bin", COVREX_CVGBIN, 0, 0, 1, 1, 0},
        {"excluded", COVREX_CVGBIN, 3, 0x20, 1, 0, 0},     {"ignore bin", COVREX_IGNOREBIN, 3, 0, 1, 0, 0},
        {"illegal bin", COVREX_ILLEGALBIN, 3, 0, 1, 0, 0},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a name of its own (b0, b1, ...) because all the bins go into one
        // coverpoint, where a repeated name could be refused.
        int idx = item(p, ("b" + std::to_string(i++)).c_str(), r.type, r.count, r.flags, r.weight);
        ASSERT_GE(idx, 0);
        // Asks for the one item and not for the coverpoint, so the bins left by earlier rows do
        // not add up.
        EXPECT_EQ(count(p, idx), std::make_pair(r.total, r.covered));
    }
}

TEST_F(CovrexCount, SparseCrossCountsItsNumberOfBins)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    setInt(cg, "MERGEINSTANCES", 1);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* b = scope(cg, "b", COVREX_COVERPOINT);
    covrexScope* pts[] = {a, b};
    covrexScope* x = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 2, pts);
    setInt(x, "ATLEAST", 1);  // the goal of its bins
    // Hits follow i % 2, that is 0, 1, 0, 1, 0: five stored bins, two of them covered.
    for (int i = 0; i < 5; ++i)
        item(x, ("<a" + std::to_string(i) + ",b0>").c_str(), COVREX_CVGBIN, i % 2);
    x->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    setInt(x, "#CROSSNUMBINS#", 12);
    // The total comes from the attribute, 12, and not from the 5 stored bins, while the covered
    // number still comes from the stored bins that were hit.
    EXPECT_EQ(count(x), std::make_pair(int64_t{12}, int64_t{2}));
    // Excluded from counting altogether.
    x->flags |= 0x200;
    EXPECT_EQ(count(x), std::make_pair(int64_t{0}, int64_t{0}));
}

TEST_F(CovrexCount, TestRecordsCountByStatus)
{
    // A test record counts as one bin whatever its status. Status 0 and 1 make it covered, 2 and 3
    // do not.
    const std::vector<std::pair<int, int64_t>> rows = {{0, 1}, {1, 1}, {2, 0}, {3, 0}};
    for (auto [status, covered] : rows) {
        SCOPED_TRACE(status);
        covrexObjT t = covrex_AddTest(db, "f.db", ("t" + std::to_string(status)).c_str(), status, 0, "ns", 0,
                                      "1", "", "", "", 0, "", "");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(count(t), std::make_pair(int64_t{1}, covered));
    }
}

// Items are taken in pairs. An excluded item leaves its partner to decide, so E with H is covered;
// a pair is excluded only when both items are; H with a plain miss is not covered. A third item
// without a partner adds no row, so H, H, H still gives one.
TEST_F(CovrexCount, FecRows)
{
    // Rows of two: first item excluded (E), hit (H) or neither (-).
    struct Row {
        const char* what;
        std::vector<const char*> items;
        int64_t rows, excluded, covered;
    };
    const std::vector<Row> rows = {
        {"A excluded, B hit", {"E", "H"}, 1, 0, 1},      {"both excluded", {"E", "E"}, 0, 1, 0},
        {"A hit, B excluded", {"H", "E"}, 1, 0, 1},      {"A hit, B missed", {"H", "-"}, 1, 0, 0},
        {"trailing half row", {"H", "H", "H"}, 1, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        covrexScope* e = scope(top, "e", COVREX_EXPR);
        covrexScope* fec = scope(e, "FEC", COVREX_EXPR);
        int i = 0;
        for (const char* k : r.items) {
            // An excluded item gets flag 0x20 and count 0, so a row with "E" can only be covered
            // through the other item.
            uint32_t flags = std::string(k) == "E" ? 0x20 : 0;
            item(fec, ("r" + std::to_string(i++)).c_str(), COVREX_EXPRBIN, std::string(k) == "H" ? 1 : 0,
                 flags);
        }
        int64_t n = 0, ex = 0, cov = 0;
        covrexi_count_fec_rows(db, fec, COVREX_EXPRBIN, &n, &ex, &cov);
        EXPECT_EQ(n, r.rows);
        EXPECT_EQ(ex, r.excluded);
        EXPECT_EQ(cov, r.covered);
        // Removes the expression along with its table, so the next row can create "e" again and
        // starts without the items of this one.
        covrex_RemoveScope(db, e);
    }
}

// As the rows show, the four slots stand for '_0' with output ->0, '_0' with ->1, '_1' with ->0
// and '_1' with ->1. A 1 in the first array takes a slot out of play, a 1 in the second marks it
// as hit. Example: hits {1, 0, 0, 0} mean '_0' was hit for ->0, so the hint asks for '_1' with
// ->1. The result is 1 when satisfied, 0 when something is missing and -1 when every slot is out.
TEST(CovrexFecHint, Rules)
{
    struct Row {
        std::vector<int> x, h;
        int result;
        const char* description;
        const char* hint;
    };
    const std::vector<Row> rows = {
        {{1, 1, 1, 1}, {0, 0, 0, 0}, -1, "", ""},
        {{1, 1, 0, 0}, {0, 0, 1, 0}, 1, "", ""},
        {{1, 1, 0, 0}, {0, 0, 0, 0}, 0, "'_1' not hit", "Hit '_1' for output ->0 or ->1"},
        {{0, 0, 1, 1}, {0, 0, 0, 0}, 0, "'_0' not hit", "Hit '_0' for output ->0 or ->1"},
        {{0, 0, 0, 0}, {1, 0, 0, 1}, 1, "", ""},
        {{1, 0, 0, 1}, {0, 1, 0, 0}, 0, "'_1' not hit for output ->0", "Hit '_1' for output ->0"},
        {{0, 1, 1, 0}, {0, 0, 0, 0}, 0, "No hits", "Hit '_0' and '_1' for different outputs"},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, 0, "'_0' hit but '_1' is not hit", "Hit '_1' for output ->1"},
        {{0, 0, 0, 0}, {0, 0, 1, 1}, 0, "'_1' hit but '_0' not hit", "Hit '_0' for output ->0 or ->1"},
        {{0, 0, 0, 0}, {0, 1, 0, 1}, 0, "Both rows hit for same output ->1", "Hit either row for output ->0"},
    };
    for (const Row& r : rows) {
        // Both strings are fresh for each row, so the empty texts expected for results 1 and -1
        // also show that nothing was written in those cases.
        dstr d, h;
        dstrInit(&d);
        dstrInit(&h);
        EXPECT_EQ(covrexi_fec_row_hint(r.x.data(), r.h.data(), &d, &h), r.result);
        EXPECT_STREQ(dstrValue(&d), r.description);
        EXPECT_STREQ(dstrValue(&h), r.hint);
        dstrFree(&d);
        dstrFree(&h);
    }
}

// The attribute claims 4 bins while 6 are stored. The call must count with 6, so 3 hits give 3 / 6
// = 50 percent, and must say so in one report.
TEST_F(CovrexCount, ImplicitCrossBelowItsStoredBinsIsRaisedWithAWarning)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* pts[] = {a};
    covrexScope* x = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 1, pts);
    setInt(x, "ATLEAST", 1);
    for (int i = 0; i < 6; ++i)
        item(x, ("<a" + std::to_string(i) + ">").c_str(), COVREX_CVGBIN, i < 3 ? 1 : 0, 0x1);
    x->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    setInt(x, "#CROSSNUMBINS#", 4);
    // Drops whatever the set-up reported, since the test below counts the reports exactly.
    reports().clear();
    int64_t total = 0, covered = 0, excluded = 0;
    EXPECT_DOUBLE_EQ(covrexi_cvg_point_coverage(db, x, &total, &covered, &excluded), 50.0);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(covered, 3);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 19073);
    EXPECT_NE(reports()[0].text.find("during merging"), std::string::npos);
    // The correction is also stored: the attribute itself now reads 6, so it agrees with the
    // stored bins from here on.
    int64_t raised = 0;
    ASSERT_EQ(covrexi_attr_int(db, x, -1, "#CROSSNUMBINS#", &raised), 1);
    EXPECT_EQ(raised, 6);
}

TEST_F(CovrexCount, ResetExcludesAndZeroesASubtree)
{
    covrexScope* b = scope(top, "blk", COVREX_BLOCK);
    int i = item(b, "s", COVREX_STMTBIN, 7);
    covrexScope* inner = scope(b, "inner", COVREX_BLOCK);
    int j = item(inner, "t", COVREX_STMTBIN, 3);
    covrexi_reset_scope_counts(db, b);
    // Checks the block's own item and the one in the nested block, which shows that the reset goes
    // down the whole subtree.
    for (auto [s, k] : {std::make_pair(b, i), std::make_pair(inner, j)}) {
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(db, s, k, nullptr, &d, nullptr), 0);
        // Only the low 32 bits are compared, so the test makes no demand on the upper word.
        EXPECT_EQ(d.data.int64 & 0xffffffffu, 0u);
        // The mask 0xe0 covers three flags, among them 0x20, which the tests above use to exclude
        // an item. All three must be set.
        EXPECT_EQ(d.flags & 0xe0u, 0xe0u);
    }
}

TEST(CovrexMergePredicates, Table)
{
    EXPECT_EQ(covrexi_capacity_plus(10, 20), 30);
    // The sum 2147483700 would exceed the largest 32-bit signed value, so the result stops at
    // 2147483647. A negative first operand gives the same limit.
    EXPECT_EQ(covrexi_capacity_plus(2147483600, 100), 2147483647);
    EXPECT_EQ(covrexi_capacity_plus(-1, 5), 2147483647);
    // Zero means no marker and yields to the other side, equal markers stay as they are, and two
    // different ones such as 3 and 5 become 255.
    EXPECT_EQ(covrexi_combine_marker(3, 0), 3);
    EXPECT_EQ(covrexi_combine_marker(0, 5), 5);
    EXPECT_EQ(covrexi_combine_marker(4, 4), 4);
    EXPECT_EQ(covrexi_combine_marker(3, 5), 255);
    EXPECT_EQ(covrexi_zstate_rank(0x300000), 1);
    EXPECT_EQ(covrexi_zstate_rank(0x200000), 2);
    EXPECT_EQ(covrexi_zstate_rank(0), 3);
    EXPECT_EQ(covrexi_is_special_bin_type(COVREX_IGNOREBIN), 1);
    EXPECT_EQ(covrexi_is_special_bin_type(COVREX_CVGBIN), 0);
    EXPECT_EQ(covrexi_is_code_scope_type_without_toggle(COVREX_BRANCH), 1);
    EXPECT_EQ(covrexi_is_code_scope_type_without_toggle(COVREX_TOGGLE), 0);
    EXPECT_DOUBLE_EQ(covrexi_coverage_percent(1, 4, 0, 0), 0.25);
    // With a total of 0 there is nothing to divide by, so the last argument decides between 0 and
    // 100 when only excluded bins are left.
    EXPECT_DOUBLE_EQ(covrexi_coverage_percent(0, 0, 3, 0), 0.0);
    EXPECT_DOUBLE_EQ(covrexi_coverage_percent(0, 0, 3, 1), 100.0);

    covrexCoverDataT d{};
    // Flag 0x2 decides how much of the count is replaced. With it the whole 64-bit value becomes
    // 7; without it only the low word changes and the upper 5 stays, giving 0x500000007.
    d.flags = 0x2;
    d.data.int64 = 0x500000009ull;
    covrexi_set_count32(&d, 7);
    EXPECT_EQ(d.data.int64, 7u);
    d.flags = 0;
    d.data.int64 = 0x500000009ull;
    covrexi_set_count32(&d, 7);
    EXPECT_EQ(d.data.int64, 0x500000007ull);

    const int32_t map[] = {0, 3, -1};
    // Having no map gives 0, while an index outside an existing map gives 1 further down, so the
    // two cases must not be folded into one.
    EXPECT_EQ(covrexi_map_beyond_last(nullptr, 0, 5, 0), 0);
    EXPECT_EQ(covrexi_map_beyond_last(map, 3, 2, 0), 1);
    EXPECT_EQ(covrexi_map_beyond_last(map, 3, 2, 1), 0);
    EXPECT_EQ(covrexi_map_beyond_last(map, 3, 2, 7), 1);  // outside the map

    covrexIntStack stack;
    // Popping an empty stack gives 0, the same as popping a stored 0, so only the count can tell
    // the two apart.
    EXPECT_EQ(covrexi_ctx_pop_int(&stack), 0);  // below the bottom
    // 250 pushes make the stack grow from empty. The value popped afterwards is the last one, 249,
    // which shows that the order survived the growth.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(covrexi_ctx_push_int(&stack, i), 0);
    EXPECT_GE(stack.capacity, 250);
    EXPECT_EQ(covrexi_ctx_pop_int(&stack), 249);
    EXPECT_EQ(stack.count, 249);
    covrexi_int_stack_free(&stack);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

class CovrexBacklink : public CovrexParts {
protected:
    // Returns a scope's tags in sorted order, so the tests can compare them without depending on
    // the order of the list.
    std::vector<std::string> tagsOf(covrexScope* s)
    {
        std::vector<std::string> out;
        for (int i = 0; i < covrex_GetScopeNumTags(db, s); ++i) {
            const char* t = nullptr;
            if (covrex_GetScopeIthTag(db, s, i, &t) == 0 && t)
                out.emplace_back(t);
        }
        std::sort(out.begin(), out.end());  // the list keeps the newest first
        return out;
    }
    // Wraps the text in a string attribute and returns the call's own result. A null prefix takes
    // tokens as they come; with a prefix only tokens that start with it are looked at.
    int add(const char* prefix, covrexScope* s, const char* text)
    {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_STRING;
        v.u.svalue = text;
        return covrexi_add_backlink_tags(db, prefix, s, &v, 0, nullptr, nullptr);
    }
};

TEST_F(CovrexBacklink, TagsFromText)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* inst = scope(cg, "i1", COVREX_COVERINSTANCE);
    covrexScope* p = scope(inst, "p", COVREX_COVERPOINT);

    // Leading blanks are skipped, and commas and blanks both separate tags.
    EXPECT_EQ(add(nullptr, cg, "  t1,t2 t3"), 0);
    EXPECT_EQ(tagsOf(cg), (std::vector<std::string>{"t1", "t2", "t3"}));
    // On instances and their coverpoints only "(owner)tag" tokens naming the owner apply.
    EXPECT_EQ(add(nullptr, inst, "plain,(other)x,(i1)mine"), 0);
    EXPECT_EQ(tagsOf(inst), (std::vector<std::string>{"mine"}));
    // The owner of a coverpoint inside an instance is the instance, so the token names i1 and not
    // p.
    EXPECT_EQ(add(nullptr, p, "(i1)deep,flat"), 0);
    EXPECT_EQ(tagsOf(p), (std::vector<std::string>{"deep"}));

    // With a prefix a tag must name a test-plan item.
    covrexScope* plan = covrex_CreateScope(db, nullptr, "plan", nullptr, 1, 0, COVREX_TESTPLAN, 0);
    // The plan item must carry the tag before the backlink is added, because the lookup is by tag.
    covrex_AddScopeTag(db, plan, "TP1");
    covrexScope* other = scope(top, "cg2", COVREX_COVERGROUP);
    reports().clear();
    // The words without the prefix, x and y, are passed over in silence. Only @NOPE, which matches
    // no plan item, is reported, and the tag is stored without its "@".
    EXPECT_EQ(add("@", other, "x @TP1 y @NOPE"), 0);
    EXPECT_EQ(tagsOf(other), (std::vector<std::string>{"TP1"}));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 19023);

    covrexAttrValueT num{};
    num.type = COVREX_ATTR_INT;
    // An attribute that is not a string is refused, and so is an empty text below. Both return -1,
    // unlike a text whose tokens merely do not apply.
    EXPECT_EQ(covrexi_add_backlink_tags(db, nullptr, cg, &num, 0, nullptr, nullptr), -1);
    EXPECT_EQ(add(nullptr, cg, ""), -1);
}

}  // namespace
}  // namespace covtest

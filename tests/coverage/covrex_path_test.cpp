// Path matching: the path walk, cover paths, unique IDs and the pattern walks.
#include "covrex_nav_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_path.h"

using namespace covtest;

namespace {

class CovrexPath : public NavTest {
protected:
    covrexScope* top = nullptr;   // language 1
    covrexScope* u1 = nullptr;
    covrexScope* cg = nullptr;
    covrexScope* cp = nullptr;

    void SetUp() override
    {
        NavTest::SetUp();
        covrexScope* unit = du("work.top");
        covrexScope* sub = du("work.sub");
        top = inst(nullptr, "top", unit);
        u1 = inst(top, "u1", sub);
        cg = scope(top, "cg", COVREX_COVERGROUP);
        cp = scope(cg, "cp", COVREX_COVERPOINT);
        item(cp, "bin0", COVREX_CVGBIN);
        item(cp, "bin1", COVREX_CVGBIN);
    }

    std::string walked(const char* path)
    {
        covrexScope* s = covrex_MatchScopeByPath(db, path);
        return s ? covrexi_get_obj_name(db, s) : "<none>";
    }
};

TEST_F(CovrexPath, ScopesByPath)
{
    covrexScope* esc = scope(u1, "\\a+b ", COVREX_BLOCK);
    ASSERT_NE(esc, nullptr) << lastText();
    scope(esc, "x", COVREX_BLOCK);
    struct Case {
        const char* path;
        const char* found;
    } cases[] = {
        {"/top/u1", "top/u1"},
        {"/top/u1/", "top/u1"},
        {"top/u1", "top/u1"},
        {"/top/nosuch", "<none>"},
        {"/TOP/U1", "<none>"},             // Verilog names keep their case
        {"/top/u1/\\a+b /x", "top/u1/\\a+b /x"},
        {"/top/cg/cp", "top/cg/cp"},
        {"/top/cg/cp/rest", "<none>"},     // the coverpoint ends the walk
        {"/top/u1/*", "<none>"},
        {"work.sub::", "work.sub"},
        {"work.top", "work.top"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.path), c.found) << c.path;

    // The walk itself reports how far it came.
    const char* cursor = nullptr;
    EXPECT_EQ(covrexi_walk_path(db, "/top/cg/cp/rest", &cursor), cp);
    EXPECT_STREQ(cursor, "/rest");

    reports().clear();
    EXPECT_EQ(covrex_MatchScopeByPath(db, ""), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_MatchScopeByPath.");
    EXPECT_EQ(covrex_MatchScopeByPath(db, nullptr), nullptr);
    EXPECT_EQ(reports().back().msgno, 6825);
}

TEST_F(CovrexPath, EscapedNamesAreReadAgainWithoutTheirBlank)
{
    covrexScope* esc = scope(u1, "\\a+b", COVREX_BLOCK);
    ASSERT_NE(esc, nullptr) << lastText();
    scope(esc, "x", COVREX_BLOCK);
    // Without the escaped-name switch the blank stays part of the name: no such scope.
    db->escapedNames = 0;
    EXPECT_EQ(walked("/top/u1/\\a+b /x"), "<none>");
    db->escapedNames = 1;
    EXPECT_EQ(walked("/top/u1/\\a+b /x"), "top/u1/\\a+b/x");
    // An escaped name runs to white space: the separator belongs to it.
    EXPECT_EQ(walked("/top/u1/\\a+b/x"), "<none>");
}

TEST_F(CovrexPath, VhdlPathsIgnoreCase)
{
    covrexScope* ent = du("work.ent", 0);
    covrexScope* vt = inst(nullptr, "vt", ent, 0);
    scope(vt, "inner", COVREX_BLOCK, 0);
    EXPECT_EQ(walked("/VT/INNER"), "vt/inner");
    EXPECT_EQ(walked("/Vt/Inner/"), "vt/inner");
}

TEST_F(CovrexPath, CoverItemsByPath)
{
    covrexScope* s = reinterpret_cast<covrexScope*>(0x1);
    int index = 99;
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/cg/cp/bin1", &s, &index), 1);
    EXPECT_EQ(s, cp);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/cg/cp/bin9", &s, &index), 0);
    EXPECT_EQ(s, cp);
    EXPECT_EQ(index, -1);
    s = reinterpret_cast<covrexScope*>(0x1);
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/nosuch/bin", &s, &index), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(index, -1);
    stmt(u1, 12, 3);
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/u1/#stmt#12#3#", &s, &index), 1);
    EXPECT_EQ(s, u1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(covrex_MatchCoverByPath(nullptr, "/top", &s, &index), -1);
    EXPECT_EQ(s, nullptr);
}

TEST_F(CovrexPath, UniqueIds)
{
    // top is type 1 << 4, cg 1 << 12, cp 1 << 14, bin0 a CVGBIN (1 << 0).
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/12:cg"), cg);
    EXPECT_EQ(ucis_CaseAwareMatchScopeByUniqueID(db, nullptr, "/4:top/12:cg/14:cp"), cp);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, top, "12:cg"), cg);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, u1, "/4:top"), top);   // absolute: scope ignored
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/6:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/64:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/x:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, ""), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin0"), nullptr);
    int index = 7;
    EXPECT_EQ(ucis_MatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin0", &index), cp);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ucis_CaseAwareMatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin1",
                                                 &index), cp);
    EXPECT_EQ(index, 1);
    // The item's type must be exactly the bit.
    EXPECT_EQ(ucis_MatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:1:bin0", &index), cp);
    EXPECT_EQ(index, -1);
    // A backslash makes the separator part of a name.
    covrexScope* odd = scope(top, "a/b", COVREX_BLOCK);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/6:a\\/b"), odd);
}

TEST_F(CovrexPath, PatternWalks)
{
    covrexScope* grp = covrex_CreateGroupScope(db, u1, 1, "grp", 0, 0, nullptr);
    ASSERT_NE(grp, nullptr);
    covrex_CreateToggle(db, grp, "t0", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    covrex_CreateToggle(db, grp, "t1", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    const uint64_t all = ~0ull;

    Recorder r;
    EXPECT_EQ(covrex_PathCallBack(db, 0, "top/u1/grp*", nullptr, all, all, 0, Recorder::callback, &r),
              COVREX_SCAN_CONTINUE);
    // The group is reported, its children follow, and it gets no end record.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"3:grp", "3:t0", "5:t0", "3:t1", "5:t1"}));

    Recorder scopes;
    covrex_PathCallBack(db, 1, "top", nullptr, all, COVREX_INSTANCE, 0, Recorder::callback, &scopes);
    EXPECT_EQ(scopes.seen, (std::vector<std::string>{"3:top", "3:u1", "5:u1", "5:top"}));

    Recorder bins;
    covrex_PathCallBack(db, 0, "top/cg/cp/bin*", nullptr, all, 0, COVREX_CVGBIN, Recorder::callback,
                        &bins);
    EXPECT_EQ(bins.seen, (std::vector<std::string>{"4:cp/bin0", "4:cp/bin1"}));

    Recorder named;
    covrex_MatchCallBack(db, "bin1", nullptr, all, all, COVREX_CVGBIN, Recorder::callback, &named);
    EXPECT_EQ(named.seen, (std::vector<std::string>{"4:cp/bin1"}));

    Recorder byUnit;
    covrex_PathCallBack(db, 0, nullptr, "work.*", all, COVREX_MASK_DU, 0, Recorder::callback,
                        &byUnit);
    EXPECT_EQ(byUnit.seen, (std::vector<std::string>{"1:work.top", "5:work.top", "1:work.sub",
                                                    "5:work.sub"}));

    Recorder stop;
    stop.stopAfter = 0;
    EXPECT_EQ(covrex_PathCallBack(db, 1, nullptr, nullptr, all, all, all, Recorder::callback, &stop),
              COVREX_SCAN_STOP);
    EXPECT_EQ(stop.seen.size(), 1u);
}

TEST_F(CovrexPath, RangeWarningOncePerComponent)
{
    scope(top, "mem", COVREX_BLOCK);
    const uint64_t all = ~0ull;
    Recorder r;
    reports().clear();
    covrex_PathCallBack(db, 0, "top/mem[0:3]", nullptr, all, all, 0, Recorder::callback, &r);
    covrex_PathCallBack(db, 0, "top/mem[0:3]", nullptr, all, all, 0, Recorder::callback, &r);
    int warnings = 0;
    for (const Report& rep : reports())
        warnings += rep.msgno == 6867;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(r.seen.empty());
    covrex_PathCallBack(db, 0, "top/mem[1:2]", nullptr, all, all, 0, Recorder::callback, &r);
    covrex_PathCallBack(db, 0, "top/mem[0:3]", nullptr, all, all, 0, Recorder::callback, &r);
    warnings = 0;
    for (const Report& rep : reports())
        warnings += rep.msgno == 6867;
    EXPECT_EQ(warnings, 3);
}

} // namespace

// Path matching: the path walk, cover paths, unique IDs and the pattern walks.
#include "covrex_nav_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_match.h"
#include "coverage/covrex_path.h"

using namespace covtest;

namespace {

// Builds small coverage databases, then finds their scopes and bins again by path, by unique ID
// and by pattern. The first fixture lays out one little tree, an instance holding a second
// instance and a covergroup whose coverpoint has two bins, and its tests add what they need before
// they search. Results are judged by return value, by outputs and by the reports raised, so a test
// that checks reports clears the list first. The second fixture starts without that tree and goes
// the other way: it prints a path from a scope and compares the text or looks the path up.
class CovrexPath : public NavTest {
protected:
    covrexScope* top = nullptr;  // language 1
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
    // The blank at the end belongs to this stored name, so the path has to carry it before the
    // next separator. The scope x below it shows that the walk goes on correctly after an escaped
    // name.
    covrexScope* esc = scope(u1, "\\a+b ", COVREX_BLOCK);
    ASSERT_NE(esc, nullptr) << lastText();
    scope(esc, "x", COVREX_BLOCK);
    // A leading separator is optional and one at the end is ignored. A "*" is not a wildcard in
    // this lookup, and a design unit is found by its plain name or with "::" after it.
    struct Case {
        const char* path;
        const char* found;
    } cases[] = {
        {"/top/u1", "top/u1"},
        {"/top/u1/", "top/u1"},
        {"top/u1", "top/u1"},
        {"/top/nosuch", "<none>"},
        {"/TOP/U1", "<none>"},  // Verilog names keep their case
        {"/top/u1/\\a+b /x", "top/u1/\\a+b /x"},
        {"/top/cg/cp", "top/cg/cp"},
        {"/top/cg/cp/rest", "<none>"},  // the coverpoint ends the walk
        {"/top/u1/*", "<none>"},
        {"work.sub::", "work.sub"},
        {"work.top", "work.top"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.path), c.found) << c.path;

    // The walk itself reports how far it came.
    const char* cursor = nullptr;
    // The walk returns the last scope it reached, with the cursor on the first text it did not
    // use. The same path gives no scope from covrex_MatchScopeByPath in the table above, so text
    // left over counts as a miss there.
    EXPECT_EQ(covrexi_walk_path(db, "/top/cg/cp/rest", &cursor), cp);
    EXPECT_STREQ(cursor, "/rest");

    // The checks below read the latest report, so anything the earlier lookups left behind must go
    // first.
    reports().clear();
    EXPECT_EQ(covrex_MatchScopeByPath(db, ""), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_MatchScopeByPath.");
    EXPECT_EQ(covrex_MatchScopeByPath(db, nullptr), nullptr);
    EXPECT_EQ(reports().back().msgno, 6825);
}

TEST_F(CovrexPath, EscapedNamesAreReadAgainWithoutTheirBlank)
{
    // The name is stored here without a blank at its end, unlike in ScopesByPath. A path that
    // writes the blank can therefore match only if the lookup drops it and tries again.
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
    // The closing 0 makes the unit, the instance and the block VHDL scopes. Their names are stored
    // in lower case and must be found from any mix of cases, while "/TOP/U1" fails in ScopesByPath
    // because that tree is Verilog.
    covrexScope* ent = du("work.ent", 0);
    covrexScope* vt = inst(nullptr, "vt", ent, 0);
    scope(vt, "inner", COVREX_BLOCK, 0);
    EXPECT_EQ(walked("/VT/INNER"), "vt/inner");
    EXPECT_EQ(walked("/Vt/Inner/"), "vt/inner");
}

TEST_F(CovrexPath, CoverItemsByPath)
{
    // A pointer that no lookup can return, so the checks after the call prove that the output was
    // really written. It is compared but never dereferenced.
    covrexScope* s = reinterpret_cast<covrexScope*>(0x1);
    int index = 99;
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/cg/cp/bin1", &s, &index), 1);
    EXPECT_EQ(s, cp);
    EXPECT_EQ(index, 1);
    // When the parent exists but the item does not, the result is 0 and the scope output still
    // names the parent. Only the index of -1 tells the caller that there is no such bin.
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/cg/cp/bin9", &s, &index), 0);
    EXPECT_EQ(s, cp);
    EXPECT_EQ(index, -1);
    // Set again because the last call left cp here. A path that fails before its last component
    // must clear the scope output, not keep the old value.
    s = reinterpret_cast<covrexScope*>(0x1);
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/nosuch/bin", &s, &index), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(index, -1);
    // Statement items are addressed by a generated name that holds the two numbers given here, as
    // in "#stmt#12#3#". The item is the first one in u1, hence index 0.
    stmt(u1, 12, 3);
    EXPECT_EQ(covrex_MatchCoverByPath(db, "/top/u1/#stmt#12#3#", &s, &index), 1);
    EXPECT_EQ(s, u1);
    EXPECT_EQ(index, 0);
    // A missing database is an error, -1, as opposed to 0 for a path that is not found. The scope
    // output is cleared in this case too.
    EXPECT_EQ(covrex_MatchCoverByPath(nullptr, "/top", &s, &index), -1);
    EXPECT_EQ(s, nullptr);
}

TEST_F(CovrexPath, UniqueIds)
{
    // top is type 1 << 4, cg 1 << 12, cp 1 << 14, bin0 a CVGBIN (1 << 0).
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/12:cg"), cg);
    EXPECT_EQ(ucis_CaseAwareMatchScopeByUniqueID(db, nullptr, "/4:top/12:cg/14:cp"), cp);
    // Without a leading separator the search starts below the scope passed in, so the first
    // component names a child of top.
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, top, "12:cg"), cg);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, u1, "/4:top"), top);  // absolute: scope ignored
    // Bit 6 is the type of a block, as the last lookup of this test shows, so the name top alone
    // is not enough. The next rows try a bit beyond the 64 of a type, a bit that is no number, and
    // an empty ID.
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/6:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/64:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/x:top"), nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, ""), nullptr);
    // A component that starts with a colon names a cover item. The scope lookup refuses such an ID
    // even though the same text finds bin0 in the cover lookup below.
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin0"), nullptr);
    // Any value but 0 will do, since the first lookup must overwrite it with index 0.
    int index = 7;
    EXPECT_EQ(ucis_MatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin0", &index), cp);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ucis_CaseAwareMatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:0:bin1", &index), cp);
    EXPECT_EQ(index, 1);
    // The item's type must be exactly the bit.
    EXPECT_EQ(ucis_MatchCoverByUniqueID(db, nullptr, "/4:top/12:cg/14:cp/:1:bin0", &index), cp);
    // The coverpoint is still returned, so a caller must look at the index to know whether the
    // item was found.
    EXPECT_EQ(index, -1);
    // A backslash makes the separator part of a name.
    covrexScope* odd = scope(top, "a/b", COVREX_BLOCK);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(ucis_MatchScopeByUniqueID(db, nullptr, "/4:top/6:a\\/b"), odd);
}

TEST_F(CovrexPath, PatternWalks)
{
    // The toggles go into a group two levels below top, so that a pattern can end on the group
    // itself.
    covrexScope* grp = covrex_CreateGroupScope(db, u1, 1, "grp", 0, 0, nullptr);
    ASSERT_NE(grp, nullptr);
    covrex_CreateToggle(db, grp, "t0", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    covrex_CreateToggle(db, grp, "t1", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    const uint64_t all = ~0ull;

    // The recorder writes one "reason:name" text per callback: 3 opens a scope, 5 closes it, 4 is
    // a cover item and 1 opens a design unit. Comparing the whole list checks the order as well as
    // the selection.
    Recorder r;
    EXPECT_EQ(covrex_PathCallBack(db, 0, "top/u1/grp*", nullptr, all, all, 0, Recorder::callback, &r),
              COVREX_SCAN_CONTINUE);
    // The group is reported, its children follow, and it gets no end record.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"3:grp", "3:t0", "5:t0", "3:t1", "5:t1"}));

    Recorder scopes;
    // With the second argument 1 the walk goes on below the matched scope. The mask lets only
    // instances through, so cg is not reported, and u1 opens and closes between the two records of
    // top.
    covrex_PathCallBack(db, 1, "top", nullptr, all, COVREX_INSTANCE, 0, Recorder::callback, &scopes);
    EXPECT_EQ(scopes.seen, (std::vector<std::string>{"3:top", "3:u1", "5:u1", "5:top"}));

    Recorder bins;
    // A scope mask of 0 silences the scopes while the walk still passes through them to reach the
    // bins.
    covrex_PathCallBack(db, 0, "top/cg/cp/bin*", nullptr, all, 0, COVREX_CVGBIN, Recorder::callback, &bins);
    EXPECT_EQ(bins.seen, (std::vector<std::string>{"4:cp/bin0", "4:cp/bin1"}));

    Recorder named;
    // The pattern here is a bare name without a path, and it finds bin1 three levels down.
    covrex_MatchCallBack(db, "bin1", nullptr, all, all, COVREX_CVGBIN, Recorder::callback, &named);
    EXPECT_EQ(named.seen, (std::vector<std::string>{"4:cp/bin1"}));

    Recorder byUnit;
    // The third argument selects by path and the fourth by design unit. With only the latter
    // given, units are reported with reason 1 at the start but share reason 5 at the end with
    // other scopes.
    covrex_PathCallBack(db, 0, nullptr, "work.*", all, COVREX_MASK_DU, 0, Recorder::callback, &byUnit);
    EXPECT_EQ(byUnit.seen,
              (std::vector<std::string>{"1:work.top", "5:work.top", "1:work.sub", "5:work.sub"}));

    Recorder stop;
    // The recorder asks to stop at its first call. That one record is kept, nothing follows it,
    // and the walk hands the stop on as its own result.
    stop.stopAfter = 0;
    EXPECT_EQ(covrex_PathCallBack(db, 1, nullptr, nullptr, all, all, all, Recorder::callback, &stop),
              COVREX_SCAN_STOP);
    EXPECT_EQ(stop.seen.size(), 1u);
}

TEST_F(CovrexPath, RangeWarningOncePerComponent)
{
    // The scope exists under its plain name, yet "mem[0:3]" must not select it: a range in a
    // pattern only raises the warning.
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
    // The reports are not cleared here, so the final count of 3 includes the one from above.
    // Asking for [1:2] warns, and going back to [0:3] warns again, which means that only the
    // latest component is remembered as already warned about.
    covrex_PathCallBack(db, 0, "top/mem[1:2]", nullptr, all, all, 0, Recorder::callback, &r);
    covrex_PathCallBack(db, 0, "top/mem[0:3]", nullptr, all, all, 0, Recorder::callback, &r);
    warnings = 0;
    for (const Report& rep : reports())
        warnings += rep.msgno == 6867;
    EXPECT_EQ(warnings, 3);
}

}  // namespace

namespace {

// Every path the path property prints is found again by the path lookup: a database of
// every kind of scope, design units with children, groups of both joining forms, VHDL
// scopes with extended names.
class CovrexPathRoundTrip : public NavTest {
protected:
    // Records a failure with the step's name but still returns the scope, since a fatal assertion
    // cannot be used in a function that returns a value. The test runs on after a failed creation.
    covrexScope* made(covrexScope* s, const char* what)
    {
        EXPECT_NE(s, nullptr) << what << ": " << lastText();
        return s;
    }

    // Adds a scope before its children, depth first. Passing null asks for the first child and
    // passing the last child asks for the next one; the mask of all ones leaves no type out.
    void collect(covrexScope* s, std::vector<covrexScope*>& out)
    {
        out.push_back(s);
        for (covrexScope* c = covrexi_next_child(db, s, nullptr, ~0ull); c;
             c = covrexi_next_child(db, s, c, ~0ull))
            collect(c, out);
    }
};

TEST_F(CovrexPathRoundTrip, EveryPrintedPathIsFoundAgain)
{
    db->codeUnderDu = 1;
    covrexScope* unit = made(du("work.top"), "du");
    covrexScope* vunit = made(du("work.vh", 0), "vhdl du");
    covrexScope* top = made(inst(nullptr, "top", unit), "top");
    const uint64_t kinds[] = {COVREX_PROCESS,  COVREX_BLOCK,   COVREX_FUNCTION, COVREX_FORKJOIN,
                              COVREX_GENERATE, COVREX_GENERIC, COVREX_CLASS,    COVREX_TASK,
                              COVREX_COVER,    COVREX_ASSERT,  COVREX_FSM};
    // The type value is part of the name, which keeps these siblings apart and makes each path
    // unique.
    for (uint64_t k : kinds)
        made(scope(top, ("s" + std::to_string(k)).c_str(), k), covrexi_scope_type_name(k));
    made(inst(top, "sub", unit), "sub instance");
    made(covrex_CreateInstance(db, top, "prog", nullptr, 1, 1, COVREX_PROGRAM, unit, 0), "program");
    made(covrex_CreateInstance(db, top, "ifc", nullptr, 1, 1, COVREX_INTERFACE, unit, 0), "interface");
    covrexScope* cg = made(scope(top, "cg", COVREX_COVERGROUP), "covergroup");
    made(scope(cg, "cp", COVREX_COVERPOINT), "coverpoint");
    covrexScope* ci = made(scope(cg, "ci", COVREX_COVERINSTANCE), "coverinstance");
    made(scope(ci, "cip", COVREX_COVERPOINT), "instance coverpoint");
    made(scope(top, "branch#1", COVREX_BRANCH), "branch");
    made(covrex_CreateToggle(db, top, "clk", nullptr, 0, 4, 0), "toggle");
    covrexScope* blk1 = made(scope(unit, "blk1", COVREX_BLOCK), "block under a design unit");
    made(scope(blk1, "inner", COVREX_BLOCK), "block below it");
    made(covrex_CreateToggle(db, unit, "dut", nullptr, 0, 4, 0), "toggle of a design unit");
    // A record-like group (".x") and a vector-like one ("[n]"), and one of neither.
    covrexScope* rec = made(covrex_CreateGroupScope(db, top, 4099, "rec", 0, 0, nullptr), "record group");
    made(covrex_CreateToggle(db, rec, "a", nullptr, 0, 4, 0), "record member");
    // Bits run from 3 down to 0, but only 0, 2 and 3 get a toggle. Bit 1 stays empty on purpose,
    // as the table at the end needs a bit that is in range and has no toggle.
    int32_t range[2] = {3, 0};
    covrexScope* vec = made(covrex_CreateGroupScope(db, top, 8196, "vec", 0, 1, range), "vector group");
    for (const char* bit : {"0", "2", "3"})
        made(covrex_CreateToggle(db, vec, bit, nullptr, 0, 4, 0), "vector bit");
    covrexScope* plain = made(covrex_CreateGroupScope(db, top, 1, "grp", 0, 0, nullptr), "plain group");
    made(covrex_CreateToggle(db, plain, "g0", nullptr, 0, 4, 0), "plain group toggle");
    // VHDL: "(n)" under vectors, escaped names in their plain text.
    covrexScope* vi = made(inst(nullptr, "vi", vunit, 0), "vhdl instance");
    made(scope(vi, "\\ext name ", COVREX_BLOCK, 0), "escaped name");
    made(scope(vi, "\\a+b ", COVREX_PROCESS, 0), "escaped name with an operator");
    // An ascending range, the counterpart of the descending one above.
    int32_t vrange[2] = {0, 7};
    covrexScope* vv = made(covrex_CreateGroupScope(db, vi, 8196, "vv", 0, 1, vrange), "vhdl vector");
    made(covrex_CreateToggle(db, vv, "5", nullptr, 0, 4, 0), "vhdl vector bit");

    // The expected texts pin down the joining forms: "::" directly below a design unit and "/"
    // after that, "." in a record group, "[2]" or, in VHDL, "(5)" in a vector. Without this table
    // a wrong form would pass as long as printing and lookup agreed on it.
    struct Row {
        covrexScope* scope;
        const char* path;
    };
    const Row rows[] = {
        {top, "/top"},
        {blk1, "work.top::blk1"},
        {covrexi_find_child_by_name(db, blk1, "inner"), "work.top::blk1/inner"},
        {covrexi_find_child_by_name(db, rec, "a"), "/top/rec.a"},
        {covrexi_find_child_by_name(db, vec, "2"), "/top/vec[2]"},
        {covrexi_find_child_by_name(db, plain, "g0"), "/top/grp/g0"},
        {covrexi_find_child_by_name(db, vv, "5"), "/vi/vv(5)"},
        {covrexi_find_child_by_name(db, vi, "\\ext name "), "/vi/ext name"},
        {covrexi_find_child_by_name(db, vi, "\\a+b "), "/vi/a+b"},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.scope, nullptr) << r.path;
        EXPECT_STREQ(ucis_GetStringProperty(db, r.scope, -1, 2), r.path);
    }

    std::vector<covrexScope*> all;
    for (covrexScope* s = db->firstTop; s; s = s->next)
        collect(s, all);
    // Design units themselves are left out; only what lies below them is collected.
    for (covrexScope* d = db->firstDu; d; d = d->next)
        for (covrexScope* c = covrexi_next_child(db, d, nullptr, ~0ull); c;
             c = covrexi_next_child(db, d, c, ~0ull))
            collect(c, all);
    // Guards against a walk that finds too little and lets the loop below pass on almost nothing.
    // The test creates 37 scopes besides the two units.
    EXPECT_GE(all.size(), 30u);
    for (covrexScope* s : all) {
        const std::string path = ucis_GetStringProperty(db, s, -1, 2);
        // Compares the pointers, not the names, so two scopes that print the same path would make
        // one of them fail.
        EXPECT_EQ(covrex_MatchScopeByPath(db, path.c_str()), s) << path;
    }
    // Outside a group's range, or not a number: no bit.
    struct Bit {
        const char* text;
        const char* toggle;  // NULL: none
        int64_t offset;
    };
    // Bit "1" is in range but has no toggle, so it keeps its offset of 1 while the toggle is null.
    // An offset of -1 is left for text outside 3 to 0 or not wholly a number, such as "2x".
    const Bit bits[] = {{"2", "2", 2},      {"0", "0", 0},       {"3", "3", 3},       {"1", nullptr, 1},
                        {"4", nullptr, -1}, {"-1", nullptr, -1}, {"2x", nullptr, -1}, {"", nullptr, -1}};
    for (const Bit& b : bits) {
        covrexScope* t = covrexi_toggle_by_bit(db, vec, b.text);
        EXPECT_EQ(t ? std::string(t->name) : "<none>", b.toggle ? b.toggle : "<none>") << b.text;
        EXPECT_EQ(covrexi_bit_offset(db, vec, b.text), b.offset) << b.text;
    }
    EXPECT_EQ(covrexi_toggle_by_bit(db, rec, "0"), nullptr);  // not an ordered group
    // Both ranges have 0 as their low end, so the offset equals the bit number whichever way the
    // range runs.
    EXPECT_EQ(covrexi_bit_offset(db, vv, "7"), 7);            // an ascending range
}

// A toggle flagged for its exclusion text prints that text once, then its path again.
TEST_F(CovrexPathRoundTrip, ToggleExclusionText)
{
    covrexScope* top = inst(nullptr, "top", du("work.top"));
    struct Case {
        const char* name;
        int kind;
        std::vector<int> excluded;  // bins whose flags mark them excluded
        const char* text;
    };
    const Case cases[] = {
        {"t4", 4, {}, " /top/t4 -trans"},
        {"t4x", 4, {0, 1}, " /top/t4x -trans 10 01"},
        {"t5", 5, {1, 2, 5}, " /top/t5 -trans 01 0Z Z1"},
        {"t0", 0, {}, " /top/t0"},
        {"t0x", 0, {1}, " /top/t0x(1)"},
        {"\\w d ", 0, {0}, " {/top/\\w d }(0)"},
    };
    for (const Case& c : cases) {
        covrexScope* t = covrex_CreateToggle(db, top, c.name, nullptr, 0, c.kind, 0);
        ASSERT_NE(t, nullptr) << c.name << ": " << lastText();
        // Must agree with the kind, because the excluded indexes and the expected bin names both
        // rely on the full set of bins: 5 has six, the other kinds used here have two.
        const int bins = c.kind == 5 ? 6 : 2;
        for (int i = 0; i < bins; ++i) {
            std::string bin = c.kind == 0 ? "v" + std::to_string(i)
                                          : covrexi_toggle_bin_name(static_cast<uint8_t>(c.kind), i);
            ASSERT_GE(item(t, bin.c_str(), COVREX_TOGGLEBIN), 0) << c.name << " " << lastText();
        }
        // Bit 0x20 marks a bin as excluded. For kind 5, bins 1, 2 and 5 give "01 0Z Z1"; kind 0
        // prints the index instead, as in "(1)".
        for (int i : c.excluded)
            covrex_SetCoverFlag(db, t, i, 0x20, 1);
        // Set after the bins are in place, since the next read of the path property uses the
        // request up. The braces in the last row keep a name with blanks together as one word.
        t->flags |= 0x4000000;
        EXPECT_STREQ(ucis_GetStringProperty(db, t, -1, 2), c.text) << c.name;
        const std::string again = std::string("/top/") + c.name;
        // The second read has to return the plain path without the leading blank, which proves
        // that the first one reset the request.
        EXPECT_STREQ(ucis_GetStringProperty(db, t, -1, 2), again.c_str()) << c.name;
    }
}

}  // namespace

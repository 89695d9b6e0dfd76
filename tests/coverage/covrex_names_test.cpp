// Kind, bin and language names, the database-file probe, design-unit names and patterns,
// cover masks to scope masks, the handle's switches, and range patterns in path elements.
#include "covrex_nav_support.h"

#include <cstdio>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_names.h"
#include "coverage/covrex_range.h"

using namespace covtest;

namespace {

// Adds nothing to NavTest but a name for the group. Each test still gets its own database, opened
// in SetUp and closed in TearDown, so switches or nodes set by one test never reach the next.
class CovrexNames : public NavTest {};

// Two name lookups run side by side and need not know the same values: COVREX_FSM_STATES has a
// lower-case kind name, yet its upper-case lookup falls back to COVREX_UNKNOWN. The value 3 is
// unknown to both.
TEST_F(CovrexNames, TypeAndKindNames)
{
    struct ScopeCase {
        uint64_t type;
        const char* upper;
        const char* lower;
    } scopes[] = {
        {COVREX_TOGGLE, "COVREX_TOGGLE", "toggle"},
        {COVREX_COVERINSTANCE, "COVREX_COVERINSTANCE", "coverinstance"},
        {COVREX_DU_INTERFACE, "COVREX_DU_INTERFACE", "du_interface"},
        {COVREX_GROUP, "COVREX_GROUP", "group"},
        {COVREX_TRANSITION, "COVREX_TRANSITION", "transition"},
        {COVREX_FSM_STATES, "COVREX_UNKNOWN", "fsm_states"},
        {COVREX_FSM_TRANS, "COVREX_UNKNOWN", "fsm_trans"},
        {3, "COVREX_UNKNOWN", "unknownscope"},
    };
    for (const ScopeCase& c : scopes) {
        EXPECT_STREQ(covrexi_scope_type_name(c.type), c.upper);
        // The kind lookup takes an untyped object, so two words with the type in front are enough
        // to stand for a scope.
        uint64_t record[2] = {c.type, 0};
        EXPECT_STREQ(covrexi_obj_kind_name(db, record), c.lower);
    }
    // History nodes are told apart from scopes by the leading marker 7; the second field then
    // selects the text, here 4096 for a test plan and 0x4000 for an attribute array.
    FakeHistoryNode plan{7, 4096, "p"};
    FakeHistoryNode attrs{7, 0x4000, "a"};
    EXPECT_STREQ(covrexi_obj_kind_name(db, &plan), "testplan");
    EXPECT_STREQ(covrexi_obj_kind_name(db, &attrs), "attribute array");
    covrexObjT real = ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST);
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(covrexi_obj_kind_name(db, real), "test");
    // The kind text of a test node also depends on its attributes: the same node reads "test"
    // before TESTSTATUS is stored and "potential_test" once it is 4.
    ASSERT_EQ(covrexi_attr_store_int(db, real, -1, "TESTSTATUS", 4), 0);
    EXPECT_STREQ(covrexi_obj_kind_name(db, real), "potential_test");

    // Combined bits matter to the upper-case lookup only: 0x200000 with 0x80000 has its own name
    // there, while the text lookup knows just the plain 0x200000. The last row has bit 32 set; cut
    // to 32 bits it would become 1, so the unknown result shows that the upper half is looked at.
    struct CoverCase {
        uint64_t type;
        const char* upper;
        const char* lower;
    } covers[] = {
        {0x200000 | 0x80000, "COVREX_IGNORE_DEFAULTBIN", "unknown bin"},
        {0x200000 | 0x100000, "COVREX_ILLEGAL_DEFAULTBIN", "unknown bin"},
        {0x200000, "COVREX_DEFAULTBIN", "default bin"},
        {3, "COVREX_UNKNOWN", "unknown bin"},
        {0x10, "COVREX_ZINBIN", "dez bin"},
        {0x400000, "COVREX_PEAKACTIVEBIN", "peakactive bin"},
        {0xff000000, "COVREX_USERBITS", "unknown bin"},
        {1ull << 32 | 1, "COVREX_UNKNOWN", "unknown bin"},
    };
    for (const CoverCase& c : covers) {
        EXPECT_STREQ(covrexi_cover_type_name(c.type), c.upper) << std::hex << c.type;
        EXPECT_STREQ(covrexi_cover_type_text(c.type), c.lower) << std::hex << c.type;
    }
    // Codes 14 and 15 share one name. Of the negative codes tried, -1 has a name of its own, while
    // -2 gets the same fallback as the too large 19.
    struct LanguageCase {
        int64_t code;
        const char* name;
    } languages[] = {{0, "vhdl"},          {4, "psl_vhdl"},      {13, "vhdl_ams"},
                     {14, "spice"},        {15, "spice"},        {18, "cpp"},
                     {19, "unknownscope"}, {-1, "source_error"}, {-2, "unknownscope"}};
    for (const LanguageCase& c : languages)
        EXPECT_STREQ(covrexi_source_type_name(c.code), c.name) << c.code;
}

// The marker must fill the third line exactly, but that line may end at the end of the file. Text
// after it does not matter.
TEST_F(CovrexNames, DatabaseFileProbeReadsOnlyTheHeaderLines)
{
    struct Case {
        std::string text;
        int expected;
    } cases[] = {
        {"\nversion\nORVANE_COVREX_FILE\nbody\n", 1},
        {"\nversion\nORVANE_COVERAGE_TOC\n", 0},
        {"\nversion\nORVANE_COVREX_FILE", 1},     // no line end on the third line
        {"\nversion\nORVANE_COVREX_FILE \n", 0},  // trailing blank
        {"\nversion\n", 0},                       // two lines only
        {"", 0},
        // A first line longer than the probe reads is not a header.
        {std::string(10000, 'x') + "\nversion\nORVANE_COVREX_FILE\n", 0},
    };
    // The increment happens while the path is built, so a failure message shows one more than the
    // number in the file name: file probe0 is reported as 1.
    int n = 0;
    for (const Case& c : cases) {
        std::string p = path(("probe" + std::to_string(n++)).c_str());
        writeFile(p, c.text);
        EXPECT_EQ(covrexi_is_covrex_file(p.c_str()), c.expected) << n;
    }
    EXPECT_EQ(covrexi_is_covrex_file(path("missing").c_str()), 0);
    EXPECT_EQ(covrexi_is_covrex_file(nullptr), 0);
}

// The default library is added only when the name has none; a secondary name in parentheses does
// not count as one, so "top(rtl)" becomes "work.top(rtl)".
TEST_F(CovrexNames, DesignUnitNamesAndPatterns)
{
    EXPECT_STREQ(covrexi_du_name_default_lib("top"), "work.top");
    EXPECT_STREQ(covrexi_du_name_default_lib("lib.top(rtl)"), "lib.top(rtl)");
    EXPECT_STREQ(covrexi_du_name_default_lib("top(rtl)"), "work.top(rtl)");
    // Language 0 ignores case and 1 respects it, as the "WORK.Top" rows show. With split set,
    // library, unit and secondary name are compared separately and a part absent from the pattern
    // matches anything: "top" fits "lib.top" only then.
    struct Case {
        const char* pattern;
        const char* name;
        int split;
        int language;
        int expected;
    } cases[] = {
        {"work.*", "WORK.Top", 0, 0, 1},
        {"work.*", "WORK.Top", 0, 1, 0},
        {"work.*", "WORK.Top", 1, 0, 1},
        {"*", "", 0, 1, 1},
        {"x*", "", 0, 1, 0},
        {"top", "lib.top(rtl)", 1, 1, 1},  // no library, no secondary: any
        {"lib.top(a*)", "lib.top(arch)", 1, 1, 1},
        {"lib.top(b*)", "lib.top(arch)", 1, 1, 0},
        {"other.top", "lib.top", 1, 1, 0},
        {"top", "lib.top", 0, 1, 0},  // whole name against whole pattern
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_du_name_match(c.pattern, c.name, c.split, c.language), c.expected)
            << c.pattern << " " << c.name << " " << c.split << " " << c.language;
}

// The result is the union over the cover bits: 0x21 gives what 0x20 gives plus the scopes of 0x1.
// A bit without a scope, such as 0x800000, adds nothing. Scope masks need 64 bits, since
// 0x10000000ull << 32 is bit 60.
TEST_F(CovrexNames, CoverMasksToScopeMasks)
{
    struct Case {
        uint32_t cover;
        uint64_t scope;
    } cases[] = {
        {0x200, 1},
        {0x21, 0xf000 | COVREX_TRANSITION | (0x10000000ull << 32)},
        {0x20, 0x10000000ull << 32},
        {2048, 0x60400000},
        {0x1000, COVREX_GENERIC},
        {0x400 | 0x4000, COVREX_ASSERT},
        {0x40 | 0x80 | 0x100, COVREX_BRANCH | COVREX_EXPR | COVREX_COND},
        {0x800000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_cover_mask_to_scope_mask(c.cover), c.scope) << std::hex << c.cover;
}

TEST_F(CovrexNames, SwitchesAndAccessors)
{
    // Any nonzero value is stored as 1, unlike the cross auto bin switch below, which hands back
    // the 3 it was given.
    covrex_SuppressModified(db, 5);
    EXPECT_EQ(covrexi_get_suppress_modified(db), 1);
    covrex_SuppressModified(db, 0);
    EXPECT_EQ(covrexi_get_suppress_modified(db), 0);
    // Emptied first so that the check after the null call sees only what that call reports.
    reports().clear();
    covrex_SuppressModified(nullptr, 1);  // silently nothing
    EXPECT_TRUE(reports().empty());
    covrexi_set_modified_since_sim(db);
    EXPECT_EQ(covrex_ModifiedSinceSim(db), 1);
    db->isModified = 1;
    EXPECT_EQ(covrexi_clear_modified(db), db);
    EXPECT_EQ(db->isModified, 0);
    covrex_SetIterateAllCrossAutoBins(db, 3);
    EXPECT_EQ(covrex_GetIterateAllCrossAutoBins(db), 3);
    EXPECT_EQ(covrexi_get_open_mode(db), 0);
    EXPECT_EQ(covrexi_get_client_version(db), COVREX_API_VERSION);
    EXPECT_FALSE(covrexi_get_escaped_names(nullptr));
    EXPECT_EQ(reports().back().msgno, 6804);
    // The answer for a null handle differs by accessor: -1 for the version, 0 for the switch and a
    // null pointer for the call that otherwise returns its handle.
    EXPECT_EQ(covrexi_get_client_version(nullptr), -1);
    EXPECT_EQ(covrex_GetIterateAllCrossAutoBins(nullptr), 0);
    EXPECT_EQ(covrexi_clear_modified(nullptr), nullptr);
}

// Parsing needs no database, hence no fixture.
TEST(CovrexRange, Patterns)
{
    // Bounds come out in ascending order whatever the direction, so "7 downto 0" gives low 0 and
    // high 7, and 'h10:'b1 gives 1 and 16. An open end is -1. Mixed-case "To" is no range keyword,
    // so its text becomes the index without blanks. Without the closing bracket "name[3" still
    // sets low to 3, but neither ranged nor closed.
    struct Case {
        const char* text;
        bool null;
        const char* name;
        const char* index;
        const char* suffix;
        int low, high, ranged, closed;
    } cases[] = {
        {"name[0:7]", false, "name", "*", "", 0, 7, 1, 1},
        {"name(7 downto 0)", false, "name", "*", "", 0, 7, 1, 1},
        {"name(0 to 7)", false, "name", "*", "", 0, 7, 1, 1},
        {"name[7:0]", false, "name", "*", "", 0, 7, 1, 1},
        {"name[3:*]", false, "name", "*", "", 3, -1, 1, 1},
        {"name[5]", false, "name", "5", "", -1, -1, 0, 1},
        {"name[*]", false, "name", "*", "", -1, -1, 0, 1},
        {"name[3", false, "name", "3", "", 3, -1, 0, 0},
        {"name[1:2:3]", true, "", "", "", 0, 0, 0, 0},
        {"name(0 To 7)", false, "name", "0To7", "", -1, -1, 0, 1},
        {"name(7 DOWNTO 2)", false, "name", "*", "", 2, 7, 1, 1},
        {"name['h10:'b1]", false, "name", "*", "", 1, 16, 1, 1},
        {"mem[2].f to x", false, "mem", "2", ".f to x", -1, -1, 0, 1},
        {"plain", false, "plain", "", "", -1, -1, 0, 0},
        {"", true, "", "", "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        covrexRangePatternT* r = covrexi_parse_range_pattern(c.text);
        if (c.null) {
            EXPECT_EQ(r, nullptr) << c.text;
            // The remaining columns of a null row are fillers and are not compared.
            continue;
        }
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_STREQ(dstrValue(&r->name), c.name) << c.text;
        EXPECT_STREQ(dstrValue(&r->index), c.index) << c.text;
        EXPECT_STREQ(dstrValue(&r->suffix), c.suffix) << c.text;
        EXPECT_EQ(r->low, c.low) << c.text;
        EXPECT_EQ(r->high, c.high) << c.text;
        EXPECT_EQ(r->ranged, c.ranged) << c.text;
        EXPECT_EQ(r->closed, c.closed) << c.text;
    }
    EXPECT_EQ(covrexi_parse_range_pattern(nullptr), nullptr);
    EXPECT_EQ(covrexi_range_pattern_is_range("name[5]"), 0);
    EXPECT_EQ(covrexi_range_pattern_is_range("name[0:3]"), 1);
    // A range counts only once its bracket is closed.
    EXPECT_EQ(covrexi_range_pattern_is_range("name[0:3"), 0);
    EXPECT_EQ(covrexi_equal_nocase("DownTo", "downto"), 1);
    EXPECT_EQ(covrexi_equal_nocase("down", "downto"), 0);
}

}  // namespace

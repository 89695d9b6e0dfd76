// Trend samples and the trend question, clearing a scope, toggle information, path
// prefixes, type-class names and the handle settings.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_trend.h"

namespace covtest {
namespace {

class CovrexTrend : public CovrexParts {};

TEST_F(CovrexTrend, TrendBySamplesOrByAttribute)
{
    EXPECT_EQ(covrexi_is_trend_db(db), 0);
    EXPECT_EQ(covrexi_part_hooks()->is_trend_db(db), 0);
    covrexi_set_trend_sample_count(db, 2);
    EXPECT_EQ(covrexi_is_trend_db(db), 1);
    EXPECT_EQ(covrexi_part_hooks()->is_trend_db(db), 1);

    covrexT other = open(COVREX_API_VERSION);
    ASSERT_EQ(addInt(nullptr, -1, "COVREXI_TREND_DB", 2, other), 0);
    EXPECT_EQ(covrexi_is_trend_db(other), 0);
    covrex_AttrRemove(other, nullptr, -1, "COVREXI_TREND_DB");
    ASSERT_EQ(addInt(nullptr, -1, "COVREXI_TREND_DB", 1, other), 0);
    EXPECT_EQ(covrexi_trend_sample_count(other), 0);
    EXPECT_EQ(covrexi_is_trend_db(other), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexTrend, SampleNames)
{
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 0, "a"), -1);   // no samples yet
    covrexi_set_trend_sample_count(db, 3);
    EXPECT_EQ(covrexi_trend_sample_name(db, 0), nullptr);       // no table yet
    char buf[8];
    std::strcpy(buf, "run_b");
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 0, buf), 0);
    std::strcpy(buf, "XXXXX");
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 1, "Run_c"), 0);
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 2, "run_a"), 0);
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 3, "past"), -1);
    EXPECT_EQ(covrexi_set_trend_sample_name(db, -1, "before"), -1);
    EXPECT_STREQ(covrexi_trend_sample_name(db, 0), "run_b");
    EXPECT_EQ(covrexi_trend_sample_name(db, 3), nullptr);

    covrexi_sort_trend_samples(db);   // byte-wise: capitals first
    EXPECT_STREQ(covrexi_trend_sample_name(db, 0), "Run_c");
    EXPECT_STREQ(covrexi_trend_sample_name(db, 1), "run_a");
    EXPECT_STREQ(covrexi_trend_sample_name(db, 2), "run_b");

    covrexi_set_trend_sample_count(db, 3);   // the names go, even for the same count
    EXPECT_EQ(covrexi_trend_sample_name(db, 0), nullptr);
    EXPECT_EQ(covrexi_trend_sample_count(db), 3);

    reports().clear();
    EXPECT_EQ(covrexi_set_trend_sample_name(nullptr, 0, "x"), -1);
    EXPECT_EQ(covrexi_trend_sample_count(nullptr), 0);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].text, "Database handle is not valid.");
}

TEST_F(CovrexTrend, ClearScopeRemovesItemsAndKeepsChildren)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    bin(cp, "b0", COVREX_CVGBIN, 1);
    bin(cp, "b1", COVREX_CVGBIN, 2);
    bin(cp, "b2", COVREX_CVGBIN, 0);
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    bin(blk, "s1", COVREX_STMTBIN, 1, 10);
    bin(blk, "s2", COVREX_STMTBIN, 1, 11);
    covrexScope* inner = scope(blk, "inner", COVREX_BLOCK);
    ASSERT_EQ(covrex_GetScopeNumCovers(db, cp), 3);
    ASSERT_EQ(covrex_GetScopeNumCovers(db, blk), 2);

    EXPECT_EQ(covrex_ClearScope(db, cp), 0);
    EXPECT_EQ(covrex_ClearScope(db, blk), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, cp), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, blk), 0);
    EXPECT_EQ(inner->parent, blk);
    bool found = false;
    covrexi_for_each_child(blk, [](covrexScope* c, void* d) {
        if (std::strcmp(c->name, "inner") == 0)
            *static_cast<bool*>(d) = true;
    }, &found);
    EXPECT_TRUE(found);
    // Items can be built again after the clear.
    EXPECT_EQ(bin(cp, "again", COVREX_CVGBIN, 5), 0);
    EXPECT_TRUE(reports().empty());

    EXPECT_EQ(covrex_ClearScope(db, nullptr), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6800);
}

TEST_F(CovrexTrend, ClearScopeIsRefusedWhileStreaming)
{
    covrexT w = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(w, nullptr);
    opened.push_back(w);
    covrexScope* s = covrex_CreateScope(w, nullptr, "work.m", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    reports().clear();
    EXPECT_EQ(covrex_ClearScope(w, s), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "API covrex_ClearScope is not supported for STREAMING mode.");
}

TEST_F(CovrexTrend, ToggleInfo)
{
    covrexScope* tg = covrex_CreateToggle(db, top, "sig", "top.sig", 0, COVREX_TOGGLE_SCALAR, 0);
    ASSERT_NE(tg, nullptr);
    auto* t = static_cast<covrexToggleScope*>(tg);
    char name[16];
    std::strcpy(name, "top.other");
    const char* record[1] = {name};
    uint8_t kind = 6;
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, record, &kind), 0);
    std::strcpy(name, "garbage!");
    EXPECT_STREQ(t->canonName, "top.other");
    EXPECT_EQ(t->toggleKind, 6);
    const char* before = t->canonName;
    const char* same[1] = {"top.other"};
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, same, nullptr), 0);
    EXPECT_EQ(t->canonName, before);   // an equal name is not copied again
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, nullptr, nullptr), 0);

    reports().clear();
    EXPECT_EQ(covrexi_set_toggle_info(db, top, nullptr, &kind), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text,
              "Bad argument number 2 to COVREX API function covrexi_set_toggle_info.");
}

TEST_F(CovrexTrend, NextCoverOfType)
{
    covrexScope* a = scope(top, "a1", COVREX_ASSERT);
    bin(a, "failbin", COVREX_ASSERTBIN, 0);
    bin(a, "passbin", COVREX_PASSBIN, 1);
    bin(a, "vacuousbin", COVREX_VACUOUSBIN, 1);
    struct Case {
        int index;
        int32_t mask;
        int next;
    };
    const Case cases[] = {
        {-1, static_cast<int32_t>(COVREX_ASSERTBIN), 0},
        {0, static_cast<int32_t>(COVREX_ASSERTBIN), -1},
        {-1, static_cast<int32_t>(COVREX_PASSBIN | COVREX_VACUOUSBIN), 1},
        {1, static_cast<int32_t>(COVREX_PASSBIN | COVREX_VACUOUSBIN), 2},
        {2, -1, -1},
        {-1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_next_cover_of_type(db, a, c.index, c.mask), c.next)
            << c.index << " " << c.mask;
    EXPECT_TRUE(reports().empty());
}

TEST(CovrexPathPrefix, SplitTable)
{
    struct Case {
        const char* prefix;
        const char* path;
        const char* outPrefix;
        const char* rest;
    };
    const Case cases[] = {
        {"C:/work/src", "C:\\work\\src\\top.v", "C:/work/src", "top.v"},
        {"C:/work/src", "C:/work/src//top.v", "C:/work/src", "/top.v"},
        {"C:/work/src", "C:/work/src/\\top.v", "", "\\top.v"},
        {"C:/work/src", "C:/work/src/D:/x.v", "", "D:/x.v"},
        {"C:/work/src", "C:/work/src///x.v", "", "//x.v"},
        {"/proj", "/proj/rtl/a.v", "/proj", "rtl/a.v"},
        {"/proj", "/other/a.v", "/proj", "/other/a.v"},
        {"/proj", "//net/a.v", "", "//net/a.v"},
        {"/proj", "/proj", "/proj", ""},              // never past the end
        {"/proj", "/pro", "/proj", "/pro"},
        {"/Proj", "/proj/a.v", "/Proj", "/proj/a.v"}, // letters compare exactly
        {"", "a.v", "", ".v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " | " + c.path);
        const char* p = nullptr;
        const char* r = nullptr;
        covrexi_split_path_prefix(c.prefix, c.path, &p, &r);
        EXPECT_STREQ(p, c.outPrefix);
        EXPECT_STREQ(r, c.rest);
    }
}

TEST(CovrexTypeClass, Names)
{
    const std::pair<int32_t, const char*> cases[] = {
        {1, "BASIC"},           {2, "UNPACKED_STRUCT"},   {3, "UNPACKED_UNION"},
        {4, "UNKNOWN"},         {5, "ASSOC_ARRAY"},       {0x1002, "PACKED_STRUCT"},
        {0x1003, "PACKED_UNION"}, {0x2004, "UNPACKED_ARRAY"}, {0x3004, "PACKED_ARRAY"},
        {0, "UNKNOWN"},         {-1, "UNKNOWN"},          {0x1004, "UNKNOWN"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(covrexi_sv_type_class_name(code), name) << code;
}

TEST_F(CovrexTrend, HandleSettings)
{
    covrexi_allow_du_code_coverage(db, 1);
    EXPECT_EQ(db->codeUnderDu, 1);
    covrexi_set_element_tables(db);
    EXPECT_EQ(db->elementTables, 1);
    covrexi_set_text_form(db, 7);
    EXPECT_EQ(db->textForm, 1);
    covrexi_set_text_form(db, 0);
    EXPECT_EQ(db->textForm, 0);
    covrexi_set_no_coverage_cache(db, 1);
    EXPECT_EQ(db->noCoverageCache, 1);
    EXPECT_EQ(covrexi_du_index_size(db), db->duIndex ? 1 : 0);
    EXPECT_TRUE(reports().empty());
}

} // namespace
} // namespace covtest

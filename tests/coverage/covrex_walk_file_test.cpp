// The write walk through the token-form record writers into a real file: the sample
// database written by ucis_Write reads back equal, and the summary of the file equals the
// summary of the database it was written from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "covrex_dump_support.h"

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_walk_write.h"

namespace {

class CovrexWalkFile : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> errors;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrex_RegisterErrorHandler(
            [](void* ud, covrexErrorT* e) {
                static_cast<std::vector<std::string>*>(ud)->push_back(e->msgstr ? e->msgstr : "");
            },
            &errors);
        char tmpl[] = "/tmp/covrex_walkfile_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        covrex_RegisterErrorHandler(nullptr, nullptr);
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
};

TEST_F(CovrexWalkFile, SampleWrittenByTheWalkReadsBackEqual)
{
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    std::string why;
    ASSERT_EQ(covrexBuildSample(db, &why), 0) << why;
    ASSERT_NE(covrex_AddTest(db, "f.cdb", "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u"), nullptr);
    std::string before = covrexDumpDatabase(db);
    covrexSummaryT want;
    std::memset(&want, 0, sizeof want);
    ASSERT_EQ(covrex_CalcCoverageSummary(db, nullptr, 1, &want, nullptr), 0);

    std::string path = dir + "/walk.cdb";
    ASSERT_EQ(ucis_Write(db, path.c_str(), nullptr, 1, -1), 0) << (errors.empty() ? "" : errors.back());
    covrexT back = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
    ASSERT_NE(back, nullptr) << (errors.empty() ? "" : errors.back());
    ASSERT_TRUE(covrexi_ensure_loaded(back)) << (errors.empty() ? "" : errors.back());
    EXPECT_EQ(covrexDumpDatabase(back), before);
    covrex_Close(back);

    covrexSummaryT got;
    std::memset(&got, 0, sizeof got);
    ASSERT_EQ(covrex_GetCoverageSummary(path.c_str(), &got, COVREX_API_VERSION), 0);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    EXPECT_GT(want.cat[5].numItems + want.cat[13].numItems, 0);
    covrex_Close(db);

    // Refusals of the file form.
    EXPECT_EQ(covrex_GetCoverageSummary(nullptr, &got, COVREX_API_VERSION), -1);
    EXPECT_EQ(covrex_GetCoverageSummary(path.c_str(), nullptr, COVREX_API_VERSION), -1);
    EXPECT_EQ(errors.back(), "Bad argument number 2 to COVREX API function covrex_GetCoverageSummary.");
    EXPECT_EQ(covrex_GetCoverageSummary((dir + "/missing.cdb").c_str(), &got, COVREX_API_VERSION), -1);
}

// The code coverage of a BLOCK (statement bins, toggles) has no place in its file
// record: the write leaves it out, as the direct saves do not, and says so once per
// database with what it left out.
TEST_F(CovrexWalkFile, CodeCoverageOfBlocksIsReportedOnceWhenLeftOut)
{
    struct Case {
        int32_t selection;
        int blocks;   // BLOCK scopes, three statement bins each
        bool toggle;  // and a toggle in each
        int writes;   // writes of the same database
        std::vector<std::string> want;
    };
    const std::string file = dir + "/blocks.cdb";
    auto said = [&](const char* bins, const char* others) {
        return std::string(bins) + " statement bins and " + others +
               " other code-coverage scopes of 2 scopes are not written to file \"" + file +
               "\": a scope of type COVREX_BLOCK keeps no code coverage in the file (the first is 'top/b0').";
    };
    const Case cases[] = {
        {-1, 2, false, 2, {said("6", "0")}},  // one report for two writes
        {-1, 2, true, 1, {said("6", "2")}},
        {0x200, 2, true, 1, {said("0", "2")}},  // toggles only
        {-1, 0, false, 1, {}},                  // nothing left out, nothing said
        {0x1, 2, true, 1, {}},                  // no code coverage selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selection << " " << c.blocks << " " << c.toggle);
        errors.clear();
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", nullptr, 1, 1, 0x1000000ull, 0);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 1, 0x10ull, du, 0);
        ASSERT_NE(top, nullptr);
        for (int b = 0; b < c.blocks; ++b) {
            covrexSourceInfoT src{{-1, 0}, 10 * b + 1, 0};
            covrexScopeT blk =
                covrex_CreateScope(db, top, ("b" + std::to_string(b)).c_str(), &src, 1, 1, 0x40ull, 0);
            ASSERT_NE(blk, nullptr);
            covrexCoverDataT d{};
            d.flags = 1;
            d.data.int64 = 1;
            for (int i = 0; i < 3; ++i) {
                d.type = 0x20;
                src.line = 10 * b + 2 + i;
                ASSERT_GE(covrex_CreateNextCover(db, blk, nullptr, &d, &src), 0);
            }
            if (c.toggle) {
                covrexScopeT t = covrex_CreateToggle(db, blk, "t", nullptr, 0, 4, 0);
                ASSERT_NE(t, nullptr);
                d.type = 0x200;
                ASSERT_GE(covrex_CreateNextCover(db, t, "toggle_low", &d, nullptr), 0);
                ASSERT_GE(covrex_CreateNextCover(db, t, "toggle_high", &d, nullptr), 0);
            }
        }
        ASSERT_NE(covrex_AddTest(db, "f.cdb", "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u"),
                  nullptr);
        for (int w = 0; w < c.writes; ++w)
            ASSERT_EQ(ucis_Write(db, file.c_str(), nullptr, 1, c.selection), 0);
        EXPECT_EQ(errors, c.want);
        covrex_Close(db);
    }
}

}  // namespace

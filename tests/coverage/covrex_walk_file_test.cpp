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
#include "coverage/covrex_seams.h"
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
        covrexi_reset_seams();
        covrexi_install_core_parts(covrexi_part_hooks());
        covrexi_file_stream_register();
        covrexi_token_register_drivers();
        covrexi_write_walk_register();
        covrexi_summary_register();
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
        covrexi_reset_seams();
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
    ASSERT_NE(covrex_AddTest(db, "f.cdb", "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u"),
              nullptr);
    std::string before = covrexDumpDatabase(db);
    covrexSummaryT want;
    std::memset(&want, 0, sizeof want);
    ASSERT_EQ(covrex_CalcCoverageSummary(db, nullptr, 1, &want, nullptr), 0);

    std::string path = dir + "/walk.cdb";
    ASSERT_EQ(ucis_Write(db, path.c_str(), nullptr, 1, -1), 0)
        << (errors.empty() ? "" : errors.back());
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

} // namespace

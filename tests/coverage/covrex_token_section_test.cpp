// Segment 3 of the token form and the file table of the database record: the leading
// bytes of a save, a section written in the other byte order, the comment table with a
// freed slot, and file entries without a fourth text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "covrex_dump_support.h"
#include "coverage/covrex_annot.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"

namespace {

// Each test gets its own temporary directory and up to two handles, db and back, which TearDown
// frees. A handle held in a local variable has to be freed by the test itself.
class CovrexTokenSection : public ::testing::Test {
protected:
    std::string dir;
    covrexT db = nullptr;
    covrexT back = nullptr;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The name is copied to dir before the array goes out of scope.
        char tmpl[] = "/tmp/covrex_section_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        // Handles are freed before the handle state is reset and before the directory is removed;
        // those a test did not use are still null and are skipped.
        for (covrexT h : {db, back})
            if (h)
                covrexi_free_handle(h);
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    /// The first n bytes of a segment of a token-form file.
    std::string segmentBytes(const std::string& file, int id, size_t n)
    {
        covrexT r = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        std::string bytes;
        int32_t version = 0;
        int code = 0;
        // The steps depend on each other in this order, and the first failure ends the chain. The
        // result is then empty, and a segment shorter than n gives fewer bytes, so the caller's
        // comparison fails instead of reading on.
        if (covrexi_open_db_file(r, file.c_str(), 0) == 0 &&
            covrexi_read_header(r, file.c_str(), 4, &version, 0) == 0 &&
            covrexi_segment_begin(covrexi_db_stream(r), -1, id, &code) == 0) {
            for (size_t i = 0; i < n; ++i) {
                int c = covrexi_file_getc(covrexi_db_stream(r));
                if (c < 0)
                    break;
                bytes += static_cast<char>(c);
            }
        }
        covrexi_close_db_file(r);
        covrexi_free_handle(r);
        return bytes;
    }
};

TEST_F(CovrexTokenSection, SaveWritesTheFormByteFormatWordAndStatusFour)
{
    db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    std::string why;
    ASSERT_EQ(covrexBuildSample(db, &why), 0) << why;
    std::string file = path("s.cdb");
    ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0);
    // form 0, the word 7 low byte first, the status word 4 (no test record)
    EXPECT_EQ(segmentBytes(file, 3, 6), std::string("\x00\x07\x00\x00\x00\x04", 6));

    back = covrex_OpenV(file.c_str(), 20200052);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(covrexi_ensure_loaded(back));
    EXPECT_EQ(back->byteSwap, 0);
    // the comment table comes back slot for slot
    ASSERT_EQ(covrexi_comment_slot_count(back), covrexi_comment_slot_count(db));
    for (int i = 0; i < covrexi_comment_slot_count(db); ++i) {
        EXPECT_EQ(covrexi_comment_refs(back, i), covrexi_comment_refs(db, i)) << i;
        const char* a = covrexi_comment_text(db, i);
        const char* b = covrexi_comment_text(back, i);
        // A null text and an empty one count as equal, so a slot without text may come back as
        // either.
        EXPECT_STREQ(b ? b : "", a ? a : "") << i;
    }
    // file entries: a fourth text only where there was one
    EXPECT_EQ(covrexi_file_table_alt_name(back, nullptr, 0), nullptr);
    // Entry 0 had no fourth text and must give null rather than an empty string; entry 1 had one.
    EXPECT_STREQ(covrexi_file_table_alt_name(back, nullptr, 1), "SUB");
}

TEST_F(CovrexTokenSection, ASectionInTheOtherByteOrderIsReadSwapped)
{
    db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    std::string file = path("swapped.cdb");
    ASSERT_EQ(covrexi_open_db_file(db, file.c_str(), 1), 0);
    ASSERT_EQ(covrexi_write_header(db), 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 3, &code), 0);
    // form 0, the word 7 as the other byte order writes it, status 4, the summary
    // options 300 as a swapped 16-bit compact integer, four zeros, no coverage types
    std::string bytes("\x00\x00\x00\x00\x07\x04\x40\x01\x2C\x00\x00\x00\x00\x00", 14);
    // The 14 bytes split as 1 + 4 + 1 + 3 + 4 + 1. Read low byte first, 00 00 00 07 would be
    // 0x07000000, which is not 7, and that tells the reader to swap. The options are 0x40 followed
    // by 01 2C, high byte first: 0x012C = 300.
    covrexi_file_write(bytes.data(), 1, bytes.size(), covrexi_db_stream(db));
    ASSERT_EQ(covrexi_write_string_table(db), 0);
    ASSERT_EQ(covrexi_close_db_file(db), 0);
    // The writer is freed here and db is reassigned at once, so TearDown sees only the reading
    // handle.
    covrexi_free_handle(db);

    db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    ASSERT_EQ(covrexi_open_db_file(db, file.c_str(), 0), 0);
    int32_t version = 0;
    ASSERT_EQ(covrexi_read_header(db, file.c_str(), 4, &version, 0), 0);
    // The test runs the opening steps by hand, so it copies the version from the header to the
    // handle itself before the section is read.
    db->dbVersion = version;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 3, &code), 0);
    ASSERT_EQ(covrexi_read_section(db), 0);
    // The reader found the order from the format word alone; nothing in this test set the flag.
    EXPECT_EQ(db->byteSwap, 1);
    EXPECT_EQ(db->summaryOptions, 300u);
    covrexi_close_db_file(db);
}

TEST_F(CovrexTokenSection, DamagedSectionCountsAreRefused)
{
    // Each row breaks a section at one point. 0x2D is 45, one above the highest type count; 0x2C
    // is 44, one above the highest index, after a valid count of 1; the last row ends after two of
    // the four bytes of the format word.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text form byte", std::string("\x01\x07\x00\x00\x00", 5)},
        {"coverage type count beyond 44",
         std::string("\x00\x07\x00\x00\x00\x04\x00\x00\x00\x00\x00\x2D", 12)},
        {"coverage type index beyond 43",
         std::string("\x00\x07\x00\x00\x00\x04\x00\x00\x00\x00\x00\x01\x2C", 13)},
        {"cut short", std::string("\x00\x07\x00", 3)},
    };
    // Writer and reader are separate handles, made and freed in each round, and bad.cdb is written
    // anew each time. The writer must be closed before the file is opened for reading.
    for (const Case& c : cases) {
        covrexT w = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        std::string file = path("bad.cdb");
        ASSERT_EQ(covrexi_open_db_file(w, file.c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(w), 0);
        int code = 0;
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(w), -1, 3, &code), 0);
        covrexi_file_write(c.bytes.data(), 1, c.bytes.size(), covrexi_db_stream(w));
        ASSERT_EQ(covrexi_write_string_table(w), 0);
        ASSERT_EQ(covrexi_close_db_file(w), 0);
        covrexi_free_handle(w);
        covrexT r = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        ASSERT_EQ(covrexi_open_db_file(r, file.c_str(), 0), 0);
        int32_t version = 0;
        ASSERT_EQ(covrexi_read_header(r, file.c_str(), 4, &version, 0), 0);
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(r), -1, 3, &code), 0);
        // Only the section read may fail: the header and the segment lookup before it are asserted
        // to work, so the refusal comes from the damaged bytes.
        EXPECT_EQ(covrexi_read_section(r), -1) << c.what;
        covrexi_close_db_file(r);
        covrexi_free_handle(r);
    }
}

}  // namespace

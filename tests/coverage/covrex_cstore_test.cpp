// Coverstore files: coverstore names, the split of records between the table of contents
// and the data files, the structure signature, and the hit stream in segment 4 (bit and
// count modes, the side buffer's spill, a spill that fails).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "covrex_dump_support.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"

namespace {

// Message numbers alone are enough here. The list is emptied by SetUp, and again where a test
// looks at the messages of one step.
std::vector<int> gReports;

void recordReport(void*, covrexErrorT* err) { gReports.push_back(err->msgno); }

// Tests save designs built in memory in one of the file forms, then look at the result through a
// reopened handle, as raw segment bytes, or as a text dump. Handles and the temporary directory
// last until TearDown.
class CovrexCstore : public ::testing::Test {
protected:
    std::string dir;
    std::vector<covrexT> handles;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrex_RegisterErrorHandler(recordReport, nullptr);
        gReports.clear();
        char tmpl[] = "/tmp/covrex_cstore_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        for (covrexT h : handles)
            covrexi_free_handle(h);
        // The buffer limits and the forced spill failure outlive a handle. They are put back here
        // because a failing ASSERT may leave a test before its own reset.
        covrexi_cstore_set_buffer_limits(0, 0);
        covrexi_cstore_fail_next_spill(0);
        covrexi_reset_handle_state();
        covrexi_reset_error_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    covrexT fresh()
    {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        handles.push_back(db);
        return db;
    }

    covrexT sample()
    {
        covrexT db = fresh();
        // Receives the reason when the sample cannot be built, so that the failed check prints it.
        std::string why;
        EXPECT_EQ(covrexBuildSample(db, &why), 0) << why;
        return db;
    }

    /// An instance "top" with one statement bin per count, lines 10, 11, ...
    covrexT statements(const std::vector<int64_t>& counts, int firstLine = 10)
    {
        covrexT db = fresh();
        covrexSourceInfoT src{{0, 0}, 1, 0};
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        EXPECT_NE(top, nullptr);
        for (size_t i = 0; i < counts.size(); ++i) {
            covrexCoverDataT d{};
            d.type = COVREX_STMTBIN;
            d.flags = COVREX_FLAG_IS_32BIT;
            d.data.int64 = static_cast<uint64_t>(counts[i]);
            d.goal = 1;
            d.weight = 1;
            // One line per statement, which makes both the number of counts and firstLine part of
            // the structure the signature describes.
            covrexSourceInfoT at{{0, 0}, firstLine + static_cast<int>(i), 0};
            EXPECT_GE(covrex_CreateNextCover(db, top, "s", &d, &at), 0);
        }
        return db;
    }

    // Returns the result instead of asserting it, because one test expects a failure. Form and
    // mask are put back in that case too, so the same handle can be saved again.
    int save(covrexT db, int form, const std::string& file, bool bits = false)
    {
        uint64_t mask = db->countTypeMask;
        if (bits)
            db->countTypeMask &= ~COVREX_CSTORE_COUNT_TYPES;
        db->outputForm = form;
        int rc = covrexi_token_save(db, file.c_str());
        db->outputForm = 0;
        db->countTypeMask = mask;
        return rc;
    }

    /// The hit stream of a data file, read back through an opened handle.
    covrexHitStream hits(const std::string& file)
    {
        covrexHitStream out;
        covrexT back = covrex_OpenV(file.c_str(), 20200052);
        EXPECT_NE(back, nullptr) << file;
        // A file that does not open gives an empty stream, and the caller's comparisons then fail
        // as well.
        if (!back)
            return out;
        handles.push_back(back);
        int code = 0;
        EXPECT_EQ(covrexi_cstore_read_hits(back, file.c_str(), &out, &code), 0) << file;
        return out;
    }

    /// The raw bytes of segment id.
    std::string segmentBytes(const std::string& file, int id, size_t n)
    {
        covrexT r = fresh();
        std::string bytes;
        int32_t version = 0;
        int code = 0;
        // The steps depend on each other: the segment can be found once the header has been read
        // from the opened stream. If one fails, the result is an empty string.
        if (covrexi_open_db_file(r, file.c_str(), 0) == 0 &&
            covrexi_read_header(r, file.c_str(), 4, &version, 0) == 0 &&
            covrexi_segment_begin(covrexi_db_stream(r), -1, id, &code) == 0) {
            for (size_t i = 0; i < n; ++i) {
                int c = covrexi_file_getc(covrexi_db_stream(r));
                // The end of the data stops the loop early, so n is an upper bound: the signature
                // test asks for 64 bytes of segment 3 and gets 29.
                if (c < 0)
                    break;
                bytes += static_cast<char>(c);
            }
        }
        covrexi_close_db_file(r);
        return bytes;
    }

    std::string dumpOf(const std::string& file)
    {
        covrexT back = covrex_OpenV(file.c_str(), 20200052);
        // An unreadable file gives a text with the message numbers reported so far in place of a
        // dump, so a failed comparison shows why.
        if (!back || !covrexi_ensure_loaded(back)) {
            std::string r = "(unreadable:";
            for (int n : gReports)
                r += " " + std::to_string(n);
            return r + ")";
        }
        handles.push_back(back);
        return covrexDumpDatabase(back);
    }

    // Makes a file that exists but holds no coverage data, whatever its name says.
    void touch(const std::string& file)
    {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("plain\n", f);
        std::fclose(f);
    }
};

// Callback for covrexi_for_each_child; data must point to a vector of scope pointers, to which the
// child is appended.
void collectChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

// Tests a scope, then everything below it, then its next sibling, and returns the first match in
// that order or null. Names are compared without their path, so the caller picks one that is
// unique in the sample.
covrexScope* findScope(covrexScope* first, const std::string& name)
{
    for (covrexScope* s = first; s; s = s->next) {
        if (s->name && name == s->name)
            return s;
        std::vector<covrexScope*> children;
        covrexi_for_each_child(s, collectChild, &children);
        for (covrexScope* c : children)
            if (covrexScope* hit = findScope(c, name))
                return hit;
    }
    return nullptr;
}

// Counts the lines that begin with prefix. A trailing blank in it matters: "S top/cg " matches
// that scope alone, while "S top/cg" also matches everything below it.
int countLines(const std::string& text, const std::string& prefix)
{
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline; it then ends with the text.
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++n;
        at = end + 1;
    }
    return n;
}

// --- names ------------------------------------------------------------------------------

TEST_F(CovrexCstore, CoverstoreNamesMapToTheirDataFiles)
{
    covrexT db = statements({1, 0});
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("t1.data")), 0);
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("merged.mdata")), 0);
    // The directory exists so that the name with sub/t1 is refused for its slash and not for a
    // missing directory.
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0777), 0);
    touch(path("plain"));
    // Has the right ending but no coverage content, which shows further down that a name is
    // derived from what the file is, not from its suffix.
    touch(path("notdata.data"));

    struct Case {
        std::string name;
        // split tells whether the text is a well-formed coverstore name, dataPath which existing
        // file it leads to. The two differ for t9, which is valid but has no file.
        int split;
        std::string dataPath;
    } cases[] = {
        {dir, 1, path("merged.mdata")},
        {dir + ":t1", 1, path("t1.data")},
        {dir + ":t9", 1, ""},            // valid, but no such file
        {dir + ":sub/t1", 0, ""},        // names never hold a '/'
        {dir + ":sub\\t1", 0, ""},       // nor a '\'
        {path("plain") + ":t1", 0, ""},  // the part before the colon is a file
        {path("missing") + ":t1", 0, ""},
        {path("t1.data"), 0, ""},  // a plain path is no coverstore name
    };
    for (const Case& c : cases) {
        std::string d;
        std::vector<std::string> names;
        EXPECT_EQ(covrexi_coverstore_split(c.name.c_str(), &d, &names), c.split) << c.name;
        EXPECT_EQ(covrexi_coverstore_data_path(c.name.c_str()), c.dataPath) << c.name;
    }
    std::string d;
    std::vector<std::string> names;
    ASSERT_EQ(covrexi_coverstore_split((dir + ":a,,b").c_str(), &d, &names), 1);
    EXPECT_EQ(d, dir);
    // The empty piece between the two commas is kept, so positions in the list match those in the
    // text.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "", "b"}));

    EXPECT_EQ(covrexi_coverstore_find((dir + ":t1").c_str()), path("t1.data"));
    EXPECT_EQ(covrexi_coverstore_find(dir.c_str()), path("merged.mdata"));
    EXPECT_EQ(covrexi_coverstore_find((dir + ":t1,t2").c_str()), "");  // exact needs one name

    EXPECT_EQ(covrexi_coverstore_name(path("t1.data").c_str()), dir + ":t1");
    EXPECT_EQ(covrexi_coverstore_name(path("merged.mdata").c_str()), dir);
    // A file that is no data file has no coverstore name, and its path comes back unchanged.
    EXPECT_EQ(covrexi_coverstore_name(path("notdata.data").c_str()), path("notdata.data"));

    EXPECT_EQ(covrexi_is_data_file(path("t1.data").c_str()), 1);
    EXPECT_EQ(covrexi_is_toc_file(path("t1.data").c_str()), 0);
    EXPECT_EQ(covrexi_is_data_file(path("plain").c_str()), 0);
    EXPECT_EQ(covrexi_is_data_file(path("missing").c_str()), 0);

    // With exact set, one name has to equal the entry without its suffix, so t1 does not take
    // t10.data and two names take nothing. Otherwise names are patterns of which one must match,
    // and an empty list accepts t1.data but not merged.mdata.
    struct Match {
        const char* entry;
        std::vector<std::string> names;
        int exact;
        int expected;
    } matches[] = {
        {"t1.data", {"t1"}, 1, 1},     {"t1.data", {"t1", "t2"}, 1, 0}, {"t10.data", {"t1"}, 1, 0},
        {"t1.data", {}, 0, 1},         {"merged.mdata", {}, 0, 0},      {"t10.data", {"t*"}, 0, 1},
        {"x.data", {"t*", "x"}, 0, 1}, {"x.data", {"t*"}, 0, 0},
    };
    for (const Match& m : matches)
        EXPECT_EQ(covrexi_coverstore_match(m.entry, m.names, m.exact), m.expected) << m.entry;
}

TEST_F(CovrexCstore, OpeningByCoverstoreNameReadsTheDataFile)
{
    covrexT db = sample();
    // Gives the file a test record, so the dump has a line "T t1" that proves real content was
    // read and not two equal error texts.
    ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, "t1", "t1", UCIS_HISTORYNODE_TEST), nullptr);
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("t1.data")), 0);
    EXPECT_EQ(dumpOf(dir + ":t1"), dumpOf(path("t1.data")));
    EXPECT_NE(dumpOf(dir + ":t1").find("T t1"), std::string::npos);
    // a directory without merged.mdata stays an unreadable path
    EXPECT_EQ(covrex_OpenV(dir.c_str(), 20200052), nullptr);
}

// --- the split --------------------------------------------------------------------------

TEST_F(CovrexCstore, TableOfContentsAndDataFileSplitTheRecords)
{
    covrexT db = sample();
    ASSERT_EQ(save(db, COVREX_FORM_TOC, path("design.toc")), 0);
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("t0.data")), 0);
    EXPECT_EQ(covrexi_is_toc_file(path("design.toc").c_str()), 1);
    std::string toc = dumpOf(path("design.toc"));
    std::string data = dumpOf(path("t0.data"));

    // the table of contents: code coverage, no covergroup, assertion or INT/REAL toggle
    EXPECT_EQ(countLines(toc, "S top/cg"), 0) << toc;
    EXPECT_EQ(countLines(toc, "S top/a_req"), 0);
    EXPECT_EQ(countLines(toc, "S top/count"), 0);
    EXPECT_EQ(countLines(toc, "S top/volts"), 0);
    // Item 0 of top is code coverage: it stands in the table of contents, while the data file
    // below has no item line for top.
    EXPECT_EQ(countLines(toc, "I top 0 32 "), 1);
    EXPECT_GT(countLines(toc, "S top/vec/"), 0);
    // the data file: the design units, the covergroup under its ancestor written once,
    // and no code-coverage scope or item
    EXPECT_EQ(countLines(data, "S work.top "), 1) << data;
    EXPECT_EQ(countLines(data, "S top "), 1);
    EXPECT_EQ(countLines(data, "S top/cg "), 1);
    EXPECT_EQ(countLines(data, "S top/cg/cp "), 1);
    EXPECT_EQ(countLines(data, "S top/a_req "), 1);
    EXPECT_EQ(countLines(data, "S top/count "), 1);
    EXPECT_EQ(countLines(data, "I top "), 0);
    EXPECT_EQ(countLines(data, "S top/branch#1"), 0);
    // u_sub carries code coverage alone, so nothing in the data file needs it as an ancestor,
    // unlike top, which is written for the covergroup below it.
    EXPECT_EQ(countLines(data, "S top/u_sub"), 0);
    EXPECT_EQ(countLines(data, "S top/vec"), 0);

    // a second save of the same handle writes the same files (the written marks start
    // afresh for every file)
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("again.data")), 0);
    EXPECT_EQ(dumpOf(path("again.data")), data);
    // and the whole database is unaffected by the marks
    ASSERT_EQ(save(db, 0, path("whole.cdb")), 0);
    // Saving in the split forms must leave no trace in the handle: the full file still equals a
    // dump of the tree in memory.
    EXPECT_EQ(dumpOf(path("whole.cdb")), covrexDumpDatabase(db));
}

// --- the signature ----------------------------------------------------------------------

TEST_F(CovrexCstore, SignatureFollowsTheStructureNotTheCounts)
{
    struct Case {
        const char* name;
        std::vector<int64_t> counts;
        int firstLine;
    } cases[] = {
        {"a", {1, 0, 5}, 10},
        {"b", {0, 70, 0}, 10},    // other counts: same signature
        {"c", {1, 0, 5, 0}, 10},  // one more statement
        {"d", {1, 0, 5}, 11},     // other lines
    };
    std::vector<std::string> sigs;
    for (const Case& c : cases) {
        covrexT db = statements(c.counts, c.firstLine);
        std::string file = path(std::string(c.name) + ".data");
        ASSERT_EQ(save(db, COVREX_FORM_DATA, file), 0);
        sigs.push_back(hits(file).signature);
        // The signature has a fixed length whatever the size of the design; the table of contents
        // check below relies on these 22 characters.
        EXPECT_EQ(sigs.back().size(), 22u) << c.name;
    }
    EXPECT_EQ(sigs[0], sigs[1]);
    EXPECT_NE(sigs[0], sigs[2]);
    EXPECT_NE(sigs[0], sigs[3]);

    // the table of contents of the same structure carries the same signature; its
    // segment 3 ends right after it
    covrexT db = statements({9, 9, 9});
    ASSERT_EQ(save(db, COVREX_FORM_TOC, path("a.toc")), 0);
    std::string seg3 = segmentBytes(path("a.toc"), 3, 64);
    // Five leading bytes, one byte that is 1, the 22 characters at offsets 6 to 27 and a closing
    // zero at 28 make 29. Asking for 64 shows that nothing follows.
    ASSERT_EQ(seg3.size(), 5u + 1 + 22 + 1);
    EXPECT_EQ(seg3[5], 1);
    EXPECT_EQ(seg3.substr(6, 22), sigs[0]);
    EXPECT_EQ(seg3[28], '\0');

    // the sample and the sample with other counts in its data scopes
    covrexT s1 = sample();
    covrexT s2 = sample();
    covrexScope* cp = findScope(s2->firstTop, "cp");
    ASSERT_NE(cp, nullptr);
    // Changes a covergroup count, which is stored in the data file's own records. The signature
    // has to ignore these counts just as it ignores code coverage hits.
    ASSERT_EQ(covrex_SetCoverCount(s2, cp, 2, 77), 0);
    ASSERT_EQ(save(s1, COVREX_FORM_DATA, path("s1.data")), 0);
    ASSERT_EQ(save(s2, COVREX_FORM_DATA, path("s2.data")), 0);
    EXPECT_EQ(hits(path("s1.data")).signature, hits(path("s2.data")).signature);
}

// --- the hit stream ---------------------------------------------------------------------

TEST_F(CovrexCstore, BitModeKeepsOneBitPerCount)
{
    // hits at counts 1, 9, 17 and 20; 20 counts make three bytes
    std::vector<int64_t> counts(20, 0);
    counts[0] = 4;
    counts[8] = 1;
    counts[16] = 2;
    // Index i goes to bit i%8 of byte i/8, so index 19 is bit 3 of byte 2. With index 16 in bit 0
    // that byte is 8+1 = 9, and the count 70 leaves no more than its bit.
    counts[19] = 70;
    covrexT db = statements(counts);
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("b.data"), true), 0);
    covrexHitStream h = hits(path("b.data"));
    EXPECT_EQ(h.counts, 20);
    EXPECT_EQ(h.bitMode, 1);
    EXPECT_EQ(h.mask & COVREX_CSTORE_COUNT_TYPES, 0u);
    ASSERT_EQ(h.bits.size(), 3u);
    EXPECT_EQ(h.bits[0], 0x01);
    EXPECT_EQ(h.bits[1], 0x01);
    EXPECT_EQ(h.bits[2], 0x09);  // counts 17 and 20 in the low four bits
    // The length is passed explicitly here and in the count-mode test; there the expected bytes
    // contain zeros, at which a plain literal would end.
    EXPECT_EQ(segmentBytes(path("b.data"), 4, 3), std::string("\x01\x01\x09", 3));
}

TEST_F(CovrexCstore, CountModeKeepsCompactCounts)
{
    covrexT db = statements({0, 5, 70, 40000});
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("c.data")), 0);
    covrexHitStream h = hits(path("c.data"));
    EXPECT_EQ(h.bitMode, 0);
    EXPECT_EQ(h.values, (std::vector<int32_t>{0, 5, 70, 40000}));
    // 0 and 5 take one byte each. 70 is 0x46, written as 0x40 and two bytes, low byte first; 40000
    // is 0x9c40, written as 0x80 and four bytes. Together that is 1+1+3+5 = 10.
    EXPECT_EQ(segmentBytes(path("c.data"), 4, 10),
              std::string("\x00\x05\x40\x46\x00\x80\x40\x9c\x00\x00", 10));
}

TEST_F(CovrexCstore, TogglesRecordTheirBinsInOrder)
{
    covrexT db = sample();
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("s.data")), 0);
    covrexHitStream h = hits(path("s.data"));
    // the sample's code coverage in tree order: 3 statements, 2 branch arms, 2 FEC rows,
    // 2 FSM states, 2 enum bins, clk (2), bus_z (6), wire_a (2), wire_z (6), the vector
    // group 0..15 (2 each), u_sub's items
    ASSERT_GE(h.values.size(), 27u);
    // The last of the three is the largest 32-bit count and has to come back unchanged.
    EXPECT_EQ(std::vector<int32_t>(h.values.begin(), h.values.begin() + 3),
              (std::vector<int32_t>{5, 0, 2147483647}));
    // clk's two counts and bus_z's six follow the enum toggle
    std::vector<int32_t> toggles(h.values.begin() + 11, h.values.begin() + 19);
    EXPECT_EQ(toggles, (std::vector<int32_t>{9, 8, 0, 1, 2, 3, 4, 5}));
}

TEST_F(CovrexCstore, SpilledHitStreamComesBackWhole)
{
    std::vector<int64_t> counts;
    // Gives values from 0 to 100 in a scattered order, some of which take one byte and some three,
    // so a spill can fall in the middle of a count and a lost or repeated piece would show.
    for (int i = 0; i < 300; ++i)
        counts.push_back((i * 37) % 101);
    covrexT db = statements(counts);
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("whole.data")), 0);
    covrexi_cstore_set_buffer_limits(16, 32);  // doubles once, then spills every 32 bytes
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("spilled.data")), 0);
    covrexi_cstore_set_buffer_limits(0, 0);
    EXPECT_EQ(hits(path("spilled.data")).values, std::vector<int32_t>(counts.begin(), counts.end()));
    // 4096 is more than 300 such counts need, so the whole segments are compared: spilling must
    // not change a byte of the file.
    EXPECT_EQ(segmentBytes(path("spilled.data"), 4, 4096), segmentBytes(path("whole.data"), 4, 4096));
}

TEST_F(CovrexCstore, FailedSpillFailsTheDataFile)
{
    // A good file of the same name comes first, so the failing save has something it could damage.
    covrexT good = statements({1, 2, 3});
    ASSERT_EQ(save(good, COVREX_FORM_DATA, path("t.data")), 0);
    std::string before = segmentBytes(path("t.data"), 4, 64);

    // At one byte per count these are 200 bytes, far beyond the 16 allowed below, so the save is
    // bound to spill and to meet the forced failure.
    std::vector<int64_t> counts(200, 3);
    covrexT db = statements(counts);
    covrexi_cstore_set_buffer_limits(16, 16);
    covrexi_cstore_fail_next_spill(1);
    gReports.clear();
    EXPECT_NE(save(db, COVREX_FORM_DATA, path("t.data")), 0);
    EXPECT_NE(std::find(gReports.begin(), gReports.end(), 6827), gReports.end());
    // the old file stays whole and nothing half-written is left beside it
    EXPECT_EQ(segmentBytes(path("t.data"), 4, 64), before);
    covrexi_cstore_set_buffer_limits(0, 0);
    // The failure applied to a single spill, and the handle is still usable: the same design now
    // saves and replaces the old file with all 200 counts.
    ASSERT_EQ(save(db, COVREX_FORM_DATA, path("t.data")), 0);
    EXPECT_EQ(hits(path("t.data")).values, std::vector<int32_t>(counts.begin(), counts.end()));
}

}  // namespace

// The text form of database files: the sample saved in both forms reads back to the same
// dump, a text save of a reopened
// text file is byte for byte the first, the segment-5 mend on both sides, damaged lines,
// a save the text form cannot hold refused whole, and streaming reads of both forms
// (reason order, stop at the database record, pruning an instance).
#include "covrex_attr_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "covrex_dump_support.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_figures_api.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_walk_write.h"

namespace covtest {
namespace {

std::string slurpFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CovrexTextForm : public CovrexParts {
protected:
    covrexT sample = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        sample = covrex_OpenV(nullptr, COVREX_API_VERSION);
        opened.push_back(sample);
        std::string why;
        ASSERT_EQ(covrexBuildSample(sample, &why), 0) << why;
        covrex_AddTest(sample, "/work/run.cdb", "t1", 1, 10.0, "ns", 1.5, "3", "run", "-x",
                       "line one\nline two", 0, "today", "me");
    }

    std::string file(const char* name) const { return dir + "/" + name; }

    covrexT reopen(const std::string& path)
    {
        covrexT d = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
        if (d) {
            opened.push_back(d);
            EXPECT_TRUE(covrexi_ensure_loaded(d)) << path;
        }
        return d;
    }
};

TEST_F(CovrexTextForm, BothFormsReadBackToOneDump)
{
    std::string token = file("s.tok"), text = file("s.txt"), again = file("s2.txt");
    ASSERT_EQ(covrexi_token_save(sample, token.c_str()), 0);
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT a = reopen(token);
    covrexT b = reopen(text);
    ASSERT_TRUE(a && b);
    std::string dumpA = covrexDumpDatabase(a);
    std::string dumpB = covrexDumpDatabase(b);
    EXPECT_NE(dumpA.find("I top/cg/cp 7"), std::string::npos) << dumpA;
    EXPECT_NE(dumpA.find("S top/vec/15 1 "), std::string::npos) << dumpA;
    EXPECT_NE(dumpA.find("S top/volts 1 "), std::string::npos) << dumpA;
    EXPECT_EQ(dumpA, dumpB);
    EXPECT_NE(dumpB.find("T t1 1"), std::string::npos) << dumpB;
    // The test comment of several lines survives the text block.
    covrexObjT t = covrexi_find_test(b, "t1", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(static_cast<covrexTestRecord*>(t)->comment, "line one\nline two");

    // A text save of the reopened text file gives the same bytes.
    ASSERT_EQ(covrexi_text_save(b, again.c_str()), 0);
    EXPECT_EQ(slurpFile(text), slurpFile(again));
}

// The two file queries: the token form's header value (its format word), 4 for the text
// form and for what cannot be read; a file is complete with segments 3 and 5 readable, and
// never when cut short or missing. Nothing is reported either way.
TEST_F(CovrexTextForm, FileQueriesTellTheHeaderValueAndWhetherAFileIsComplete)
{
    std::string token = file("q.tok"), text = file("q.txt");
    ASSERT_EQ(covrexi_token_save(sample, token.c_str()), 0);
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    reports().clear();
    EXPECT_EQ(covrexi_file_header_value(token.c_str(), COVREX_API_VERSION), 7);
    EXPECT_EQ(covrexi_file_is_complete(token.c_str(), COVREX_API_VERSION), 1);
    EXPECT_EQ(covrexi_file_header_value(text.c_str(), COVREX_API_VERSION), 4);
    EXPECT_EQ(covrexi_file_is_complete(text.c_str(), COVREX_API_VERSION), 1);
    const std::string missing = file("none.cdb");
    EXPECT_EQ(covrexi_file_header_value(missing.c_str(), COVREX_API_VERSION), 4);
    EXPECT_EQ(covrexi_file_is_complete(missing.c_str(), COVREX_API_VERSION), 0);
    EXPECT_EQ(covrexi_file_header_value(nullptr, COVREX_API_VERSION), 4);
    EXPECT_EQ(covrexi_file_is_complete(nullptr, COVREX_API_VERSION), 0);

    const std::string whole = slurpFile(token);
    ASSERT_GT(whole.size(), 64u);
    for (size_t keep : {size_t{3}, whole.size() / 4, whole.size() / 2, whole.size() - 8}) {
        const std::string cut = file("cut.tok");
        std::ofstream(cut, std::ios::binary | std::ios::trunc)
            .write(whole.data(), static_cast<std::streamsize>(keep));
        EXPECT_EQ(covrexi_file_is_complete(cut.c_str(), COVREX_API_VERSION), 0) << keep;
        const int32_t value = covrexi_file_header_value(cut.c_str(), COVREX_API_VERSION);
        EXPECT_TRUE(value == 4 || value == 7) << keep << " " << value;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexTextForm, TheCoreSaveWritesTheTextFormWhenTheSettingIsOn)
{
    std::string token = file("core.tok"), text = file("core.txt");
    ASSERT_EQ(covrex_Write(sample, token.c_str(), nullptr, 1, -1), 0);
    sample->textForm = 1;
    ASSERT_EQ(covrex_Write(sample, text.c_str(), nullptr, 1, -1), 0);
    sample->textForm = 0;
    covrexT a = reopen(token);
    covrexT b = reopen(text);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(covrexDumpDatabase(a), covrexDumpDatabase(b));
    EXPECT_NE(slurpFile(token), slurpFile(text));
}

TEST_F(CovrexTextForm, SegmentThreeFormByteAndSegmentFive)
{
    std::string text = file("s.txt");
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT r = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION, 0);
    int32_t version = 0;
    int code = 0;
    ASSERT_EQ(covrexi_open_db_file(r, text.c_str(), 0), 0);
    ASSERT_EQ(covrexi_read_header(r, text.c_str(), 4, &version, 0), 0);
    covrexFileStream* s = covrexi_db_stream(r);
    EXPECT_TRUE(covrexi_segment_has_data(s, 5));  // the mend: a table any reader accepts
    ASSERT_EQ(covrexi_segment_begin(s, -1, 3, &code), 0);
    EXPECT_EQ(covrexi_file_getc(s), 1);  // the text form
    covrexi_close_db_file(r);
    covrexi_free_handle(r);
}

TEST_F(CovrexTextForm, DamagedTextLinesFailTheRead)
{
    std::string text = file("s.txt");
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT good = reopen(text);
    ASSERT_NE(good, nullptr);
    ASSERT_TRUE(covrexi_ensure_loaded(good));
    // Every cut of the file either fails cleanly or never reads back the whole dump.
    std::string bytes = slurpFile(text);
    std::string whole = covrexDumpDatabase(good);
    for (size_t cut : {size_t{10}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 40}) {
        std::string path = file("cut.txt");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(cut));
        }
        covrexT d = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
        if (!d)
            continue;
        if (covrexi_ensure_loaded(d)) {
            EXPECT_NE(covrexDumpDatabase(d), whole) << cut;
        }
        covrex_Close(d);
    }
}

TEST_F(CovrexTextForm, ATreeTheTextFormCannotHoldIsRefusedWhole)
{
    covrexScopeT top = covrex_MatchScopeByPath(sample, "/top");
    covrexScopeT odd = covrex_CreateScope(sample, top, "odd", nullptr, 1, 1, COVREX_BLOCK, 0);
    ASSERT_NE(odd, nullptr);
    static_cast<covrexScope*>(odd)->type = uint64_t{1} << 35;  // a type with no record
    std::string text = file("refused.txt");
    reports().clear();
    EXPECT_EQ(covrexi_text_save(sample, text.c_str()), -1);
    static_cast<covrexScope*>(odd)->type = COVREX_BLOCK;
    EXPECT_FALSE(std::ifstream(text).good());  // nothing half written under the name
    ASSERT_FALSE(reports().empty());
    EXPECT_NE(reports().back().text.find("odd"), std::string::npos);
}

struct StreamLog {
    std::vector<std::string> lines;
    std::string prune;
    bool stopAtDb = false;
};

int streamCb(void* ud, covrexCBDataT* cb)
{
    auto* log = static_cast<StreamLog*>(ud);
    std::string path;
    if (cb->reason == COVREX_REASON_TEST)
        path = static_cast<covrexHistoryNode*>(cb->obj)->logicalName;
    else if (cb->obj)
        path = static_cast<covrexScope*>(cb->obj)->name ? static_cast<covrexScope*>(cb->obj)->name : "";
    log->lines.push_back(std::to_string(cb->reason) + " " + path + " " + std::to_string(cb->coverindex));
    if (cb->reason == 0 && log->stopAtDb)
        return COVREX_SCAN_STOP;
    if (cb->reason == COVREX_REASON_SCOPE && path == log->prune)
        return COVREX_SCAN_PRUNE;
    return COVREX_SCAN_CONTINUE;
}

TEST_F(CovrexTextForm, StreamingReadsOfBothFormsAgree)
{
    std::string token = file("s.tok"), text = file("s.txt");
    ASSERT_EQ(covrexi_token_save(sample, token.c_str()), 0);
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    auto run = [&](const std::string& path, const char* prune, bool stop) {
        StreamLog log;
        log.prune = prune ? prune : "";
        log.stopAtDb = stop;
        EXPECT_EQ(covrex_OpenReadStreamV(path.c_str(), streamCb, &log, COVREX_API_VERSION), 0) << path;
        return log.lines;
    };
    std::vector<std::string> a = run(token, nullptr, false);
    std::vector<std::string> b = run(text, nullptr, false);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The database record first, then the test record, before any scope.
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a[0].substr(0, 2), "0 ");
    EXPECT_EQ(a.back().substr(0, 2), "6 ");
    bool testBeforeScopes = false;
    for (const std::string& l : a) {
        if (l.rfind("2 t1", 0) == 0) {
            testBeforeScopes = true;
            break;
        }
        if (l[0] == '3')
            break;
    }
    EXPECT_TRUE(testBeforeScopes);

    for (const std::string& path : {token, text}) {
        // -2 at the database record: nothing after it.
        std::vector<std::string> stopped = run(path, nullptr, true);
        ASSERT_EQ(stopped.size(), 1u) << path;
        // -3 on the instance u_sub: its end comes next.
        std::vector<std::string> pruned = run(path, "u_sub", false);
        for (size_t i = 0; i < pruned.size(); ++i)
            if (pruned[i].rfind("3 u_sub", 0) == 0) {
                ASSERT_LT(i + 1, pruned.size());
                EXPECT_EQ(pruned[i + 1].substr(0, 7), "5 u_sub") << path;
            }
    }
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// A design unit holding code coverage of its own (statement bins, a branch, a block with a
// statement) keeps all of it through a text save and read, as through the token form.
TEST_F(CovrexTextForm, DesignUnitChildrenSurviveBothForms)
{
    covrexScopeT du = covrex_MatchDU(sample, "work.sub");
    ASSERT_NE(du, nullptr);
    sample->codeUnderDu = 1;  // as a roll-up builds them
    covrexSourceInfoT src{{-1, 0}, 40, -1};
    covrexCoverDataT stmt{};
    stmt.type = COVREX_STMTBIN;
    stmt.flags = COVREX_FLAG_IS_32BIT;
    stmt.data.int64 = 9;
    ASSERT_GE(covrex_CreateNextCover(sample, du, "ds1", &stmt, &src), 0);
    covrexScopeT br = covrex_CreateScope(sample, du, "branch#7", &src, 1, 1, COVREX_BRANCH, 0);
    ASSERT_NE(br, nullptr);
    covrexCoverDataT arm{};
    arm.type = COVREX_BRANCHBIN;
    arm.flags = COVREX_FLAG_IS_32BIT;
    arm.data.int64 = 4;
    ASSERT_GE(covrex_CreateNextCover(sample, br, "true_branch", &arm, &src), 0);
    covrexScopeT blk = covrex_CreateScope(sample, du, "blk", &src, 1, 1, COVREX_BLOCK, 0);
    ASSERT_NE(blk, nullptr);
    ASSERT_GE(covrex_CreateNextCover(sample, blk, "bs1", &stmt, &src), 0);

    std::string token = file("du.tok"), text = file("du.txt"), again = file("du2.txt");
    ASSERT_EQ(covrexi_token_save(sample, token.c_str()), 0);
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT a = reopen(token);
    covrexT b = reopen(text);
    ASSERT_TRUE(a && b);
    std::string dumpA = covrexDumpDatabase(a);
    EXPECT_NE(dumpA.find("S work.sub/branch#7 "), std::string::npos) << dumpA;
    EXPECT_NE(dumpA.find("S work.sub/blk "), std::string::npos) << dumpA;
    EXPECT_EQ(dumpA, covrexDumpDatabase(b));
    EXPECT_EQ(covrexDumpDatabase(sample), dumpA);
    ASSERT_EQ(covrexi_text_save(b, again.c_str()), 0);
    EXPECT_EQ(slurpFile(text), slurpFile(again));
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

/// A byte source over a string, for the attribute-value reader.
struct Bytes {
    std::string data;
    size_t pos = 0;
    static int line(void* ctx, dstr* out)
    {
        auto* b = static_cast<Bytes*>(ctx);
        if (b->pos >= b->data.size())
            return 0;
        size_t end = b->data.find('\n', b->pos);
        if (end == std::string::npos)
            end = b->data.size();
        dstrAppendN(out, b->data.data() + b->pos, end - b->pos);
        b->pos = end + 1;
        return 1;
    }
    static int bytes(void* ctx, void* buffer, int64_t n)
    {
        auto* b = static_cast<Bytes*>(ctx);
        if (n < 0 || b->pos + static_cast<size_t>(n) > b->data.size())
            return -1;
        std::memcpy(buffer, b->data.data() + b->pos, static_cast<size_t>(n));
        b->pos += static_cast<size_t>(n);
        return 0;
    }
    static int64_t left(void* ctx)
    {
        auto* b = static_cast<Bytes*>(ctx);
        return static_cast<int64_t>(b->data.size() - b->pos);
    }
};

// A string value of several lines is read from the source it is given (not from whatever
// file the database has open), up to its NUL; the next line is the next item.
TEST_F(CovrexTextForm, MultiLineStringsReadFromTheGivenSource)
{
    Bytes src{std::string("3\nline one\nline two\n") + '\0' + "5\n42\n"};
    CovrexTextSource s{Bytes::line, Bytes::bytes, Bytes::left, &src};
    covrexAttrValueT v{};
    ASSERT_EQ(covrexi_read_attr_value_text(sample, &s, &v), 0);
    ASSERT_EQ(v.type, COVREX_ATTR_STRING);
    EXPECT_STREQ(v.u.svalue, "line one\nline two");
    covrexAttrValueT next{};
    ASSERT_EQ(covrexi_read_attr_value_text(sample, &s, &next), 0);
    EXPECT_EQ(next.type, COVREX_ATTR_INT64);
    EXPECT_EQ(next.u.i64value, 42);
    // Without its NUL the text is incomplete: the read fails.
    Bytes cut{"3\nno end\n"};
    CovrexTextSource c{Bytes::line, Bytes::bytes, Bytes::left, &cut};
    EXPECT_EQ(covrexi_read_attr_value_text(sample, &c, &v), -1);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// Goals and weights of the coverage types are settings of the database: the text form
// keeps them on its per-type summary lines, the token form in its list of the types that
// differ from the defaults.
TEST_F(CovrexTextForm, GoalsAndWeightsSurviveBothForms)
{
    ASSERT_EQ(covrex_SetGoal(sample, 5, 80.0f), 0);
    ASSERT_EQ(covrex_SetGoal(sample, 43, 12.5f), 0);
    ASSERT_EQ(covrex_SetWeightPerType(sample, 9, 3), 0);
    ASSERT_EQ(covrex_SetWeightPerType(sample, 20, 0), 0);
    std::string text = file("goals.txt"), token = file("goals.tok");
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    ASSERT_EQ(covrexi_token_save(sample, token.c_str()), 0);
    for (const std::string& path : {text, token}) {
        SCOPED_TRACE(path);
        covrexT back = reopen(path);
        ASSERT_NE(back, nullptr);
        EXPECT_FLOAT_EQ(covrex_GetGoal(back, 5), 80.0f);
        EXPECT_FLOAT_EQ(covrex_GetGoal(back, 6), 100.0f);
        EXPECT_EQ(covrex_GetWeightPerType(back, 9), 3);
        EXPECT_EQ(covrex_GetWeightPerType(back, 20), 0);
        EXPECT_EQ(covrex_GetWeightPerType(back, 10), 1);
        if (path == token) {  // the token form lists every type; the text form those its version knows
            EXPECT_FLOAT_EQ(covrex_GetGoal(back, 43), 12.5f);
        }
    }
    // Saved again from what was read, the settings are still there.
    covrexT back = reopen(token);
    ASSERT_NE(back, nullptr);
    std::string again = file("goals2.tok");
    ASSERT_EQ(covrexi_token_save(back, again.c_str()), 0);
    covrexT twice = reopen(again);
    ASSERT_NE(twice, nullptr);
    EXPECT_FLOAT_EQ(covrex_GetGoal(twice, 5), 80.0f);
    EXPECT_EQ(covrex_GetWeightPerType(twice, 20), 0);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// A group of bit toggles flagged as leaving out bits: a reader produces the bits between
// the ones present (and up to the far bound), in order, with no counts.
TEST_F(CovrexTextForm, LeftOutBitsOfACompactedGroupAreProduced)
{
    covrexScopeT top = covrex_MatchScopeByPath(sample, "/top");
    ASSERT_NE(top, nullptr);
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        const char* name = ascending ? "bits" : "down";
        int32_t range[2] = {ascending ? 0 : 7, ascending ? 7 : 0};
        covrexScopeT g = covrex_CreateGroupScope(sample, top, 8196, name, 0x4000000u, 1, range);
        ASSERT_NE(g, nullptr);
        for (int bit : ascending ? std::vector<int>{0, 1, 5} : std::vector<int>{7, 4}) {
            covrexScopeT t = covrex_CreateToggle(sample, g, std::to_string(bit).c_str(), nullptr, 0, 6, 0);
            ASSERT_NE(t, nullptr);
            for (const char* bin : {"toggle_low", "toggle_high"}) {
                covrexCoverDataT d{};
                d.type = COVREX_TOGGLEBIN;
                d.flags = COVREX_FLAG_IS_32BIT;
                d.data.int64 = 2;
                ASSERT_GE(covrex_CreateNextCover(sample, t, bin, &d, nullptr), 0);
            }
        }
    }
    std::string text = file("bits.txt");
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT back = reopen(text);
    ASSERT_NE(back, nullptr);
    std::string dump = covrexDumpDatabase(back);
    for (int bit = 0; bit < 8; ++bit) {
        std::string at = "S top/bits/" + std::to_string(bit) + " 1 ";
        EXPECT_NE(dump.find(at), std::string::npos) << at << "\n" << dump;
        std::string down = "S top/down/" + std::to_string(bit) + " 1 ";
        EXPECT_NE(dump.find(down), std::string::npos) << down;
    }
    EXPECT_NE(dump.find("I top/bits/3 0 512 0 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("I top/bits/5 1 512 2 "), std::string::npos) << dump;

    // Streaming: bits 2, 3 and 4 are announced before bit 5; the descending group counts
    // down from 7 to 0.
    StreamLog log;
    ASSERT_EQ(covrex_OpenReadStreamV(text.c_str(), streamCb, &log, COVREX_API_VERSION), 0);
    std::vector<std::string> order;
    bool inBits = false, inDown = false;
    std::vector<std::string> down;
    for (const std::string& l : log.lines) {
        if (l.rfind("3 bits ", 0) == 0 || l.rfind("3 down ", 0) == 0) {
            inBits = l[2] == 'b';
            inDown = l[2] == 'd';
            continue;
        }
        if (l.rfind("5 bits ", 0) == 0 || l.rfind("5 down ", 0) == 0) {
            inBits = inDown = false;
            continue;
        }
        if (l.rfind("3 ", 0) == 0 && (inBits || inDown))
            (inBits ? order : down).push_back(l.substr(2, l.find(' ', 2) - 2));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(down, (std::vector<std::string>{"7", "6", "5", "4", "3", "2", "1", "0"}));
}

// One line per statement bin: its name, count and line.
std::string stmtLine(covrexT db, covrexScopeT scope, int index)
{
    char* name = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT src{};
    if (covrex_GetCoverData(db, scope, index, &name, &d, &src) != 0)
        return "no data";
    if (d.type != COVREX_STMTBIN)
        return "";
    return std::string(name ? name : "(null)") + " " + std::to_string(d.data.int64) + " " +
           std::to_string(src.line);
}

int stmtCb(void* ud, covrexCBDataT* cb)
{
    if (cb->reason == COVREX_REASON_CVBIN) {
        std::string line = stmtLine(cb->db, static_cast<covrexScopeT>(cb->obj), cb->coverindex);
        if (!line.empty())
            static_cast<std::vector<std::string>*>(ud)->push_back(line);
    }
    return COVREX_SCAN_CONTINUE;
}

// A streaming read names statement bins as the whole-database read does:
// "#stmt#line#number#".
TEST_F(CovrexTextForm, StreamedStatementBinsReadAsInMemory)
{
    // The second bin gets statement number 3.
    covrexScopeT sampleTop = covrex_MatchScopeByPath(sample, "/top");
    ASSERT_NE(sampleTop, nullptr);
    covrexAttrValueT number{};
    number.type = COVREX_ATTR_INT;
    number.u.ivalue = 3;
    ASSERT_EQ(covrex_AttrAdd(sample, sampleTop, 1, "#SINDEX#", &number), 0);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::string path = file(text ? "stmt.txt" : "stmt.tok");
        ASSERT_EQ(text ? covrexi_text_save(sample, path.c_str()) : covrexi_token_save(sample, path.c_str()),
                  0);
        std::vector<std::string> streamed;
        ASSERT_EQ(covrex_OpenReadStreamV(path.c_str(), stmtCb, &streamed, COVREX_API_VERSION), 0);
        covrexT whole = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
        ASSERT_NE(whole, nullptr);
        opened.push_back(whole);
        covrexScopeT top = covrex_MatchScopeByPath(whole, "/top");
        ASSERT_NE(top, nullptr);
        std::vector<std::string> read;
        for (int i = 0; i < 3; ++i)
            read.push_back(stmtLine(whole, top, i));
        EXPECT_EQ(read, (std::vector<std::string>{"#stmt#10#0# 5 10", "#stmt#11#3# 0 11",
                                                  "#stmt#12#0# 2147483647 12"}));
        EXPECT_EQ(streamed, read);
    }
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// A file of version 6050007 in the old layout (short segment declarations, segment 3
// plain): its items have no vector lines; the vector of an item is its attribute "#"
// (stored as "T" then), which becomes the item's per-test vector and not an attribute.
TEST_F(CovrexTextForm, OldFilesKeepTheVectorAsAnAttribute)
{
    std::string seg2 = std::string("-7\n/\n0 0\n") +
                       "0\n16777216\n0 0 1 0 0 1 1\nwork.top\n0 0\n-8\n"
                       "-2\n16\n0 0 1 0 0 1 1\ntop\n0 0\nwork.top\n"
                       "-5\n0 1\n4\n2\n" +
                       std::string("\x05\x00", 2) +
                       "T\n"
                       "-3\n32\n0 5 0 0 1 7 0\n-8\n-9\n";
    std::string seg3 = "0 0 0 0\n";
    for (int i = 0; i < 27; ++i)
        seg3 += "0 0 0.000000 0.000000 100.000000\n";
    seg3 += "0 1\nt1\n/run/t1.cdb\n\n\n1.000000 2.000000 1 0\nns\n1\nrun\n\n7\n-x\ncomment\nme\n-30\n";
    uLongf packedSize = compressBound(seg2.size());
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(seg2.data()), seg2.size()),
              Z_OK);
    packed.resize(packedSize);
    std::string bytes = "\n\nORVANE_COVREX_FILE\n6050007\nold layout\n";
    char line[64];
    std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010zu\n", bytes.size() + 34 + packed.size());
    bytes += line + packed + "\n";
    std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010zu\n", bytes.size() + 34 + seg3.size());
    bytes += line + seg3;
    std::string path = file("old.cdb");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    covrexT old = reopen(path);
    ASSERT_NE(old, nullptr);
    covrexScopeT top = covrex_MatchScopeByPath(old, "/top");
    ASSERT_NE(top, nullptr);
    const covrexAttrValueT* vector = covrex_AttrMatch(old, top, 0, "#");
    ASSERT_NE(vector, nullptr);
    ASSERT_EQ(vector->type, COVREX_ATTR_MEMBLK);
    ASSERT_GE(vector->u.mvalue.size, 1);
    EXPECT_EQ(vector->u.mvalue.value[0], 0x05);
    EXPECT_EQ(covrexDumpDatabase(old).find("A top#0 #"), std::string::npos) << covrexDumpDatabase(old);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// Bits a compacted group leaves out: toggles of kinds 6 and 7 get their own path as their
// canonical name (as the bits written do); kind 4 toggles have none.
TEST_F(CovrexTextForm, LeftOutBitsOfScalarKindsAreNamedByTheirPath)
{
    covrexScopeT top = covrex_MatchScopeByPath(sample, "/top");
    ASSERT_NE(top, nullptr);
    struct Case {
        const char* group;
        int kind;
        uint32_t flags;
        int bins;
    };
    const Case cases[] = {{"s6", 6, COVREX_SCOPE_TOGGLE_CANON_DERIVED, 2},
                          {"s7", 7, COVREX_SCOPE_TOGGLE_CANON_DERIVED, 6},
                          {"r4", 4, 0, 2}};
    for (const Case& c : cases) {
        int32_t range[2] = {0, 3};
        covrexScopeT g = covrex_CreateGroupScope(sample, top, 8196, c.group, 0x4000000u, 1, range);
        ASSERT_NE(g, nullptr);
        for (int bit : {0, 3}) {
            covrexScopeT t =
                covrex_CreateToggle(sample, g, std::to_string(bit).c_str(), nullptr, c.flags, c.kind, 0);
            ASSERT_NE(t, nullptr);
            for (int b = 0; b < c.bins; ++b) {
                covrexCoverDataT d{};
                d.type = COVREX_TOGGLEBIN;
                d.flags = COVREX_FLAG_IS_32BIT;
                d.data.int64 = 1;
                ASSERT_GE(covrex_CreateNextCover(sample, t, covrexi_toggle_bin_name(c.kind, b), &d, nullptr),
                          0);
            }
        }
    }
    std::string text = file("scalar.txt");
    ASSERT_EQ(covrexi_text_save(sample, text.c_str()), 0);
    covrexT back = reopen(text);
    ASSERT_NE(back, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        std::string base = std::string("/top/") + c.group + "/";
        const char* written = nullptr;
        covrexScopeT first = covrex_MatchScopeByPath(back, (base + "0").c_str());
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(covrex_GetToggleInfo(back, first, &written, nullptr, nullptr), 0);
        for (int bit : {1, 2}) {
            covrexScopeT t = covrex_MatchScopeByPath(back, (base + std::to_string(bit)).c_str());
            ASSERT_NE(t, nullptr) << bit;
            const char* canon = nullptr;
            int kind = -1;
            ASSERT_EQ(covrex_GetToggleInfo(back, t, &canon, &kind, nullptr), 0);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(covrex_GetScopeNumCovers(back, t), c.bins);
            if (c.kind == 4) {
                EXPECT_EQ(canon, nullptr);
                continue;
            }
            ASSERT_NE(written, nullptr);
            ASSERT_NE(canon, nullptr);
            std::string want(written);
            want.back() = static_cast<char>('0' + bit);
            EXPECT_EQ(std::string(canon), want);
        }
    }
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

struct HintLog {
    StreamLog log;
    uint32_t hint = 0;
};

int hintCb(void* ud, covrexCBDataT* cb)
{
    auto* h = static_cast<HintLog*>(ud);
    if (cb->reason == 0)  // the database record
        covrexi_set_merge_hint(cb->db, h->hint);
    return streamCb(&h->log, cb);
}

// A merge may ask (hint bit 0x40) that fixed toggles with nothing in them are left out of
// the rest of the read: all counts zero, no flag bits, vectors or attributes on the toggle
// or its bins. Readers of both forms follow one rule and deliver the same records.
TEST_F(CovrexTextForm, TheMergeHintDropsEmptyFixedToggles)
{
    covrexScopeT top = covrex_MatchScopeByPath(sample, "/top");
    ASSERT_NE(top, nullptr);
    struct Case {
        CovrexTestToggle toggle;
        bool dropped;
    };
    const Case cases[] = {
        {{.name = "z4", .kind = 4}, true},
        {{.name = "z5", .kind = 5}, true},
        {{.name = "z6", .kind = 6}, true},
        {{.name = "n4", .kind = 4, .firstCount = 2}, false},
        {{.name = "a6", .kind = 6, .attribute = "KEEP"}, false},
        {{.name = "z7", .kind = 7}, true},
        {{.name = "x4", .kind = 4, .markedBin = 0, .markFlags = 0x20}, false},
        {{.name = "x7", .kind = 7, .markedBin = 0, .markFlags = 0x20}, false},
        {{.name = "v5", .kind = 5, .markedBin = 0, .vector = 0x1, .vectorBits = 1}, false},
        {{.name = "v6", .kind = 6, .markedBin = 0, .vector = 0x1, .vectorBits = 1}, false},
    };
    for (const Case& c : cases)
        ASSERT_NE(covrexAddTestToggle(sample, top, c.toggle), nullptr) << c.toggle.name;
    auto mentions = [](const StreamLog& log, const char* name) {
        int n = 0;
        for (const std::string& l : log.lines)
            if (l.find(std::string(" ") + name + " ") != std::string::npos)
                ++n;
        return n;
    };
    std::vector<std::string> hintedLogs;
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::string path = file(text ? "hint.txt" : "hint.tok");
        ASSERT_EQ(text ? covrexi_text_save(sample, path.c_str()) : covrexi_token_save(sample, path.c_str()),
                  0);
        HintLog plain, hinted;
        hinted.hint = COVREX_HINT_DROP_ZERO_TOGGLES;
        ASSERT_EQ(covrex_OpenReadStreamV(path.c_str(), hintCb, &plain, COVREX_API_VERSION), 0);
        ASSERT_EQ(covrex_OpenReadStreamV(path.c_str(), hintCb, &hinted, COVREX_API_VERSION), 0);
        for (const Case& c : cases) {
            const char* name = c.toggle.name;
            SCOPED_TRACE(name);
            EXPECT_GE(mentions(plain.log, name), 2);  // its scope and its end at least
            EXPECT_EQ(mentions(hinted.log, name), c.dropped ? 0 : mentions(plain.log, name));
        }
        // Only whole toggles go: the hinted read is the plain one with lines left out.
        EXPECT_EQ(plain.log.lines.back(), hinted.log.lines.back());
        size_t at = 0;
        for (const std::string& l : hinted.log.lines) {
            while (at < plain.log.lines.size() && plain.log.lines[at] != l)
                ++at;
            ASSERT_LT(at, plain.log.lines.size()) << l;
            ++at;
        }
        std::string all;
        for (const std::string& l : hinted.log.lines)
            all += l + "\n";
        hintedLogs.push_back(all);
    }
    EXPECT_EQ(hintedLogs[0], hintedLogs[1]);
}

// The bins of two- and six-bin toggles keep their flag bits (exclusions) and their test-hit
// vectors through a save and a read in either form.
TEST_F(CovrexTextForm, FixedToggleBinsKeepFlagsAndVectorsInBothForms)
{
    covrexScopeT top = covrex_MatchScopeByPath(sample, "/top");
    ASSERT_NE(top, nullptr);
    struct Case {
        const char* name;
        int kind;
        int bin;  // excluded, with a vector
        uint32_t flag;
        uint8_t bits;
    };
    const Case cases[] = {
        {"f4", 4, 1, 0x20, 0x5}, {"f5", 5, 5, 0x100, 0x3}, {"f6", 6, 0, 0x80, 0x1}, {"f7", 7, 3, 0x40, 0x6}};
    for (const Case& c : cases) {
        const CovrexTestToggle t{.name = c.name,
                                 .kind = c.kind,
                                 .firstCount = 1,
                                 .otherCount = 2,
                                 .markedBin = c.bin,
                                 .markFlags = c.flag,
                                 .vector = c.bits,
                                 .vectorBits = 3};
        ASSERT_NE(covrexAddTestToggle(sample, top, t), nullptr) << c.name;
    }
    const std::string want = covrexDumpDatabase(sample);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::string path = file(text ? "bins.txt" : "bins.tok");
        ASSERT_EQ(text ? covrexi_text_save(sample, path.c_str()) : covrexi_token_save(sample, path.c_str()),
                  0);
        covrexT back = reopen(path);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(covrexDumpDatabase(back), want);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            covrexScopeT t = covrex_MatchScopeByPath(back, (std::string("/top/") + c.name).c_str());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(covrex_GetCoverFlags(back, t, c.bin) & 0x1e0, c.flag);
            EXPECT_EQ(covrex_GetCoverFlags(back, t, c.bin ? 0 : 1) & 0x1e0, 0u);
            covrexTestMaskT got{};
            ASSERT_EQ(covrex_GetCoverTestMask(back, t, c.bin, &got), 0);
            ASSERT_EQ(got.bytecount, 1);
            EXPECT_EQ(got.bytes[0], c.bits);
        }
    }
}

}  // namespace
}  // namespace covtest

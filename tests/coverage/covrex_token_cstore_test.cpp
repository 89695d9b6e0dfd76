// The records only data files of a coverstore carry: coverpoint bins in blocks, bins of
// sparse crosses by combination number, and the number of combinations after a cross.
// Files written by the token writer are read back whole and as a stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "covrex_dump_support.h"
#include "covrex_token_support.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_cstore.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"

namespace {

// A cross bin is written by combination number only if it carries this flag and its name resolves
// to bins of the crossed coverpoints. In design(), <a[0],lo> names two real bins but lacks the
// flag, so it travels by name.
constexpr uint32_t kCrossBin = 0x40000;

// Fixture whose design() builds one database that reaches each way of storing a bin, and whose
// saveData() writes it in the data form. The tests depend on the exact order, line numbers, counts
// and flags set here, because they search the file for the resulting bytes.
class CovrexTokenCstore : public CovrexTokenFixture {
protected:
    // The cast to covrexCvgBin is unchecked and the item type that comes back is dropped, so pass
    // only the index of an existing covergroup bin.
    static covrexCvgBin* bin(covrexT db, covrexScopeT scope, int index)
    {
        uint64_t type = 0;
        return static_cast<covrexCvgBin*>(covrexi_find_cover_item(db, scope, index, &type));
    }

    // Returns the new bin's index, or a negative value on failure. The value text has no place in
    // covrexCoverDataT, so it is set on the stored bin afterwards, as a copy made through the
    // database.
    static int add(covrexT db, covrexScopeT scope, const char* name, uint64_t type, int64_t count,
                   uint32_t flags, const covrexSourceInfoT* src, const char* value = nullptr)
    {
        covrexCoverDataT d{};
        d.type = type;
        d.flags = flags;
        d.data.int64 = static_cast<uint64_t>(count);
        d.goal = 1;
        d.weight = 1;
        int index = covrex_CreateNextCover(db, scope, name, &d, const_cast<covrexSourceInfoT*>(src));
        if (index >= 0 && value)
            bin(db, scope, index)->text2 = covrexi_strdup(db, value);
        return index;
    }

    /// top with a statement and a covergroup instance: coverpoint a (a[0]..a[3] with their
    /// index as value text, a[2] with entry flag 0x40, then an ignore bin), coverpoint b
    /// (lo, hi without value texts) and the sparse cross x of a and b.
    covrexT design()
    {
        covrexT db = fresh();
        covrexSourceInfoT src{{0, 0}, 3, 0};
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        EXPECT_GE(add(db, top, "s", COVREX_STMTBIN, 3, COVREX_FLAG_IS_32BIT, &src), 0);
        covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
        covrexScopeT ci = covrex_CreateScope(db, cg, "ci", &src, 1, 2, COVREX_COVERINSTANCE, 0);
        covrexSourceInfoT at{{0, 0}, 7, 0};
        covrexScopeT a = covrex_CreateScope(db, ci, "a", &at, 1, 2, COVREX_COVERPOINT, 0);
        // 300 does not fit in one byte, so the counts of a single block need more than one width.
        const int64_t counts[] = {0, 1, 7, 300};
        for (int i = 0; i < 4; ++i) {
            std::string name = "a[" + std::to_string(i) + "]";
            std::string value = std::to_string(i);
            EXPECT_GE(add(db, a, name.c_str(), COVREX_CVGBIN, counts[i],
                          COVREX_FLAG_IS_32BIT | (i == 2 ? 0x40 : 0), &at, value.c_str()),
                      0);
        }
        // The different type keeps this bin out of the block of a[0]..a[3]. Its value {9} also
        // differs from the bracketed part of its name, so the text has to be stored.
        EXPECT_GE(add(db, a, "a[ign]", COVREX_IGNOREBIN, 2, COVREX_FLAG_IS_32BIT, &at, "{9}"), 0);
        covrexScopeT b = covrex_CreateScope(db, ci, "b", &at, 1, 2, COVREX_COVERPOINT, 0);
        EXPECT_GE(add(db, b, "lo", COVREX_CVGBIN, 4, COVREX_FLAG_IS_32BIT, &at), 0);
        EXPECT_GE(add(db, b, "hi", COVREX_CVGBIN, 0, COVREX_FLAG_IS_32BIT, &at), 0);
        char* names[] = {const_cast<char*>("a"), const_cast<char*>("b")};
        // The cross refers to its coverpoints by name, so a and b are created first. Their order
        // fixes the numbering: with two bins in b, a pair has number (index in a) * 2 + (index in
        // b).
        covrexScopeT x = covrex_CreateCrossByName(db, ci, "x", &at, 1, 2, 2, names);
        EXPECT_NE(x, nullptr);
        uint32_t f = COVREX_FLAG_IS_32BIT | kCrossBin;
        // Combination 1 * 2 + 1 = 3.
        EXPECT_GE(add(db, x, "<a[1],hi>", COVREX_CVGBIN, 5, f, &at), 0);
        // Combination 3 * 2 + 0 = 6. The extra flag 0x200, and the goal of 3 set below, check that
        // a numbered bin keeps values that differ from its neighbours'.
        EXPECT_GE(add(db, x, "<a[3],lo>", COVREX_CVGBIN, 1, f | 0x200, &at), 0);
        EXPECT_GE(add(db, x, "<q,lo>", COVREX_CVGBIN, 2, f, &at), 0);  // no such bin: by name
        EXPECT_GE(add(db, x, "<a[0],lo>", COVREX_CVGBIN, 4, COVREX_FLAG_IS_32BIT, &at), 0);  // plain
        for (int i = 0; i < 4; ++i)
            bin(db, x, i)->goal = i == 1 ? 3 : 1;  // a cross gives new bins its at-least value
        // attributes ride in the presence blocks of a block entry and of a cross bin
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_STRING;
        v.u.svalue = "entry note";
        // Index 3 is a[3], the last entry of its block. Index 0 of x below is <a[1],hi>, which is
        // why that bin's record is expected to have a presence block.
        EXPECT_EQ(covrex_AttrAdd(db, a, 3, "note", &v), 0);
        v.u.svalue = "cross note";
        EXPECT_EQ(covrex_AttrAdd(db, x, 0, "note", &v), 0);
        static_cast<covrexScope*>(x)->flags |= COVREX_SCOPE_CROSS_UNSTORED;
        return db;
    }

    // Saves db in the data form and returns the path. outputForm stays on the handle between
    // saves, so it is put back to 0 even when the save fails; otherwise a later plain save of the
    // same handle would also write a data file.
    std::string saveData(covrexT db, const char* name)
    {
        std::string path = file(name);
        db->outputForm = COVREX_FORM_DATA;
        EXPECT_EQ(covrexi_token_save(db, path.c_str()), 0);
        db->outputForm = 0;
        return path;
    }
};

/// The dump lines of the covergroup part of a database.
std::string covergroupLines(covrexT db)
{
    std::istringstream in(covrexDumpDatabase(db));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("/cg") != std::string::npos)
            out += line + "\n";
    return out;
}

// Counts overlapping matches too, since each search resumes one byte after the last hit: "aa"
// occurs twice in "aaa".
size_t occurrences(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// Checks the stored bytes first and the reloaded database second. A round trip alone would also
// pass if the writer stored each bin by name.
TEST_F(CovrexTokenCstore, DataFileBinsComeBackFromBlocksAndCombinationNumbers)
{
    covrexT db = design();
    std::string path = saveData(db, "t0.data");
    std::string seg = covrexSegmentTwo(path);
    // One block for a[0]..a[3] (CVGBIN, line 7, flag word 1, goal 1, value texts omitted,
    // since each equals the bracketed part) and one for the ignore bin.
    EXPECT_EQ(occurrences(seg, std::string("\x08\x01\x00\x00\x07\x01\x01\x02", 8)), 1u);
    // The last byte is 0 here, not 2, because the ignore bin's value text is not omitted.
    EXPECT_EQ(occurrences(seg, std::string("\x08\x14\x00\x00\x07\x01\x01\x00", 8)), 1u);
    // a[2]: count 7 (code 2) with entry flag 0x40, the next name index
    EXPECT_EQ(occurrences(seg, std::string("\x46\x07", 2)), 1u);
    // <a[1],hi>: count 5 (code 2), a presence block, then combination 3 of the 8.
    EXPECT_EQ(occurrences(seg, std::string("\x09\x82\x05", 3)), 1u);

    covrexT back = load(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(covergroupLines(back), covergroupLines(db));
    EXPECT_NE(covergroupLines(back).find("entry note"), std::string::npos);
    EXPECT_NE(covergroupLines(back).find("cross note"), std::string::npos);
    covrexScopeT a = covrex_MatchScopeByPath(back, "top/cg/ci/a");
    covrexScopeT x = covrex_MatchScopeByPath(back, "top/cg/ci/x");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(x, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(bin(back, a, i)->text2, std::to_string(i).c_str()) << i;
    EXPECT_STREQ(bin(back, a, 4)->text2, "{9}");
    EXPECT_EQ(bin(back, a, 2)->flags, COVREX_FLAG_IS_32BIT | 0x40);
    EXPECT_EQ(bin(back, x, 1)->goal, 3);
    EXPECT_EQ(bin(back, x, 1)->flags, COVREX_FLAG_IS_32BIT | kCrossBin | 0x200);
    // Written again from what was read, the file reads back the same.
    std::string again = saveData(back, "t1.data");
    // Saving a loaded database shows that reading restored what the writer needs, such as the
    // flags and the cross's links to its coverpoints.
    covrexT third = load(again);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(covergroupLines(third), covergroupLines(db));
    // The message after << is evaluated only on failure, so errors[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(errors.empty()) << errors[0];
}

// Reads the same file twice as a stream. When the hook returns 0, a numbered bin goes on to the
// callback under its rebuilt name; when it returns 1, the hook has consumed the bin and the
// callback never sees it.
TEST_F(CovrexTokenCstore, StreamReadNamesNumberedBinsOrHandsThemToTheHook)
{
    covrexT db = design();
    std::string path = saveData(db, "t0.data");
    struct Seen {
        std::vector<int64_t> numbers;
        std::vector<std::string> crossBins;
        int take = 0;
    } seen;
    auto cb = [](void* ud, covrexCBDataT* data) {
        auto* s = static_cast<Seen*>(ud);
        if (data->reason == COVREX_REASON_DB_START) {
            // The hook is installed at the start of the database, before any cross record has been
            // read; set later, it could miss numbered bins.
            CovrexCstoreReadHooks* h = covrexi_token_cstore_hooks(data->db);
            h->userdata = s;
            // The unary plus turns the captureless lambda into a plain function pointer, so its
            // state has to come in through userdata.
            h->crossNumber = +[](void* u, covrexT d, covrexScope* c, int64_t n, const covrexItemTemplate* i,
                                 const covrexSideRecord* side) {
                auto* seen = static_cast<Seen*>(u);
                seen->numbers.push_back(n);
                (void)d, (void)c, (void)i, (void)side;
                return seen->take;
            };
        }
        if (data->reason == COVREX_REASON_CVBIN) {
            auto* scope = static_cast<covrexScope*>(data->obj);
            covrexCurrentItem* cur = data->db->currentItem;
            if (scope->type == COVREX_CROSS && cur)
                s->crossBins.push_back(static_cast<const covrexItemTemplate*>(cur->item)->name);
        }
        return COVREX_SCAN_CONTINUE;
    };
    for (int take : {0, 1}) {
        // The reset also clears take, so take is assigned after it. The object keeps its address,
        // which is the one passed as userdata.
        seen = Seen{};
        seen.take = take;
        ASSERT_EQ(covrex_OpenReadStreamV(path.c_str(), cb, &seen, 20200052), 0);
        // <a[1],hi> is 3 and <a[3],lo> is 6. The hook is offered both whatever it returns, and
        // never the two bins stored by name.
        EXPECT_EQ(seen.numbers, (std::vector<int64_t>{3, 6})) << take;
        std::vector<std::string> expect =
            take ? std::vector<std::string>{"<q,lo>", "<a[0],lo>"}
                 : std::vector<std::string>{"<a[1],hi>", "<a[3],lo>", "<q,lo>", "<a[0],lo>"};
        EXPECT_EQ(seen.crossBins, expect) << take;
    }
}

// The other two output forms must not contain block records, and a single file must still give
// back the complete dump, including what lies outside the covergroup.
TEST_F(CovrexTokenCstore, SingleFilesAndTablesOfContentsCarryNoCoverstoreRecords)
{
    covrexT db = design();
    std::string whole = file("whole.cdb");
    ASSERT_EQ(covrexi_token_save(db, whole.c_str()), 0);
    std::string toc = file("design.toc");
    db->outputForm = COVREX_FORM_TOC;
    ASSERT_EQ(covrexi_token_save(db, toc.c_str()), 0);
    db->outputForm = 0;
    for (const std::string& p : {whole, toc}) {
        std::string seg = covrexSegmentTwo(p);
        // Only the first five bytes of the block header are searched, so a block with another flag
        // word, goal or text mode would be found as well.
        EXPECT_EQ(occurrences(seg, std::string("\x08\x01\x00\x00\x07", 5)), 0u) << p;
    }
    covrexT back = load(whole);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(covrexDumpDatabase(back), covrexDumpDatabase(db));
}

// Cuts the file at evenly spaced lengths and requires that no cut both loads and yields the full
// covergroup content.
TEST_F(CovrexTokenCstore, DamagedDataFilesAreRefusedAtEveryCut)
{
    covrexT db = design();
    std::string path = saveData(db, "t0.data");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    // fgetc's result is kept as an int so that a 0xff byte in the file is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes += static_cast<char>(c);
    std::fclose(f);
    std::string cut = file("cut.data");
    std::string want = covergroupLines(db);
    // The step is size / 61 + 1, so it is at least 1 and gives at most 61 cuts. For 1000 bytes it
    // is 17, with cuts at 0, 17, ... 986. The first cut is an empty file, and the full length is
    // never reached.
    for (size_t n = 0; n < bytes.size(); n += bytes.size() / 61 + 1) {
        FILE* o = std::fopen(cut.c_str(), "wb");
        std::fwrite(bytes.data(), 1, n, o);
        std::fclose(o);
        covrexT back = covrex_OpenV(cut.c_str(), 20200052);
        if (back) {
            handles.push_back(back);
            // Opening a cut file may succeed, because the content can be loaded later. The failure
            // may therefore show up in the open, in the load or as differing lines, and the dump
            // is taken only after a successful load.
            EXPECT_FALSE(covrexi_ensure_loaded(back) && covergroupLines(back) == want) << n;
        }
    }
}

}  // namespace

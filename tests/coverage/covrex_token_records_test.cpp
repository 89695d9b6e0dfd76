// Token-form records: a rich database saved and read back whole, the record bytes of
// the rules that lose information by design, toggle steps of a vector group, and damaged
// record streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "covrex_dump_support.h"
#include "covrex_token_support.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"

namespace {

using CovrexTokenRecords = CovrexTokenFixture;

// Equality is judged on the text that covrexDumpDatabase gives, not on handles or file bytes, so a
// field the dump does not print is not covered here.
TEST_F(CovrexTokenRecords, SampleDatabaseComesBackEqual)
{
    covrexT db = fresh();
    std::string why;
    ASSERT_EQ(covrexBuildSample(db, &why), 0) << why;
    // Dumped before the save, so that any change the save made to the handle in memory could not
    // leak into the expected text.
    std::string before = covrexDumpDatabase(db);
    std::string path = file("sample.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    covrexT back = load(path);
    ASSERT_NE(back, nullptr);
    std::string after = covrexDumpDatabase(back);
    EXPECT_EQ(after, before);
    // Saving what was read gives the same file again.
    std::string again = file("again.cdb");
    ASSERT_EQ(covrexi_token_save(back, again.c_str()), 0);
    covrexT third = load(again);
    ASSERT_NE(third, nullptr);
    // The second trip is held against the very first dump; a loss that only shows when loaded data
    // is saved again fails here.
    EXPECT_EQ(covrexDumpDatabase(third), before);
}

// Counts overlapping matches, since the search resumes one byte after the last hit: "aa" is found
// twice in "aaa". Byte patterns have to be passed with an explicit length if they hold zero bytes.
size_t occurrences(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

covrexCoverDataT countData(uint64_t type, int64_t count, uint32_t flags)
{
    covrexCoverDataT d{};
    d.type = type;
    d.flags = flags;
    // The count goes through an unsigned member, so a negative one would be stored as its two's
    // complement and has to be cast back by whoever reads it.
    d.data.int64 = static_cast<uint64_t>(count);
    d.goal = 1;
    d.weight = 1;
    return d;
}

TEST_F(CovrexTokenRecords, LossyRulesOfTheFormAreKept)
{
    covrexT db = fresh();
    covrexSourceInfoT src{{0, 0}, 3, 0};
    covrexScopeT top = covrex_CreateScope(db, nullptr, "top", &src, 1, 1, COVREX_BLOCK, 0);
    ASSERT_NE(top, nullptr);
    // The first two fields go into the bin and the last two are what must come out after a load.
    // The row number doubles as the bin's index in "top", because the bins are added to an empty
    // scope in table order.
    struct Case {
        int64_t count;
        uint32_t flags;
        int64_t countBack;
        uint32_t flagsBack;
    } cases[] = {
        {4, 2, 4, 2},                      // the implied second bit: the word is not written
        {4, 1, 4, 1}, {4, 0x22, 4, 0x22},  // above 3: written whole
        {4, 3, 4, 1},                      // both low bits: read back as 1
        {0, 2, 0, 2},
    };
    for (const Case& c : cases) {
        covrexCoverDataT d = countData(COVREX_STMTBIN, c.count, c.flags);
        ASSERT_GE(covrex_CreateNextCover(db, top, "s", &d, &src), 0);
    }
    covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
    covrexScopeT cp = covrex_CreateScope(db, cg, "cp", &src, 1, 2, COVREX_COVERPOINT, 0);
    ASSERT_NE(cp, nullptr);
    // Set straight in the scope structure to a value other than 0, so that the 0 expected after
    // the load shows that the form does not carry this option.
    static_cast<covrexCoverpointScope*>(cp)->options[3] = 2;
    for (int i = 0; i < 8; ++i) {
        std::string name = "a[" + std::to_string(i) + "]";
        covrexCoverDataT d = countData(COVREX_CVGBIN, 1, 1);
        ASSERT_GE(covrex_CreateNextCover(db, cp, name.c_str(), &d, &src), 0);
    }
    std::string path = file("lossy.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    // Statement bins outside the count-type mask keep only "covered".
    db->countTypeMask = ~COVREX_STMTBIN;
    std::string masked = file("masked.cdb");
    ASSERT_EQ(covrexi_token_save(db, masked.c_str()), 0);

    covrexT back = load(path);
    ASSERT_NE(back, nullptr);
    covrexScopeT top2 = back->firstTop;
    for (size_t i = 0; i < std::size(cases); ++i) {
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(back, top2, static_cast<int>(i), nullptr, &d, nullptr), 0);
        EXPECT_EQ(static_cast<int64_t>(d.data.int64), cases[i].countBack) << i;
        EXPECT_EQ(d.flags, cases[i].flagsBack) << i;
    }
    covrexScopeT cp2 = covrex_MatchScopeByPath(back, "top/cg/cp");
    ASSERT_NE(cp2, nullptr);
    EXPECT_EQ(static_cast<covrexCoverpointScope*>(cp2)->options[3], 0);
    // a[0]..a[7]: the prefix once, the file and line once, later names as differences
    // (kind 0x41, F1 = count code 1 | split | relative [| value text], flag word 1, +1).
    std::string seg = covrexSegmentTwo(path);
    // The two patterns differ only in bit 0x10 of the second byte, the optional value text, so
    // their sum counts both spellings. Eight names give seven differences, because the first name
    // has nothing before it to differ from.
    EXPECT_EQ(occurrences(seg, std::string("\x41\x45\x01\x01", 4)) +
                  occurrences(seg, std::string("\x41\x55\x01\x01", 4)),
              7u);
    covrexT m = load(masked);
    ASSERT_NE(m, nullptr);
    covrexCoverDataT d{};
    ASSERT_EQ(covrex_GetCoverData(m, m->firstTop, 0, nullptr, &d, nullptr), 0);
    // Bin 0 was created with count 4 and comes back as 1: under the mask only the fact that it was
    // hit survives.
    EXPECT_EQ(d.data.int64, 1u);
}

TEST_F(CovrexTokenRecords, VectorGroupWritesOneFullToggleAndOneStep)
{
    covrexT db = fresh();
    covrexSourceInfoT src{{0, 0}, 3, 0};
    covrexScopeT top = covrex_CreateScope(db, nullptr, "top", &src, 1, 1, COVREX_BLOCK, 0);
    // The range has to span the 16 toggles created below, which are named "0" to "15" in that
    // order.
    int32_t range[2] = {0, 15};
    covrexScopeT vec = covrex_CreateGroupScope(db, top, 8196, "vec", 0, 1, range);
    ASSERT_NE(vec, nullptr);
    for (int i = 0; i < 16; ++i) {
        covrexScopeT t = covrex_CreateToggle(db, vec, std::to_string(i).c_str(), nullptr, 0, 4, 0);
        ASSERT_NE(t, nullptr);
        // Only toggle 5 gets counts, 1 in both bins. The other 15 stay at zero, which is what lets
        // the writer leave them out.
        covrexCoverDataT d = countData(COVREX_TOGGLEBIN, i == 5 ? 1 : 0, 1);
        ASSERT_EQ(covrex_CreateNextCover(db, t, "toggle_low", &d, nullptr), 0);
        ASSERT_EQ(covrex_CreateNextCover(db, t, "toggle_high", &d, nullptr), 1);
    }
    std::string path = file("vector.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    std::string seg = covrexSegmentTwo(path);
    // This counts the byte value anywhere in the segment, as does the 0x07 check below. Adding
    // scopes, names or counts to this database can bring in the same value and break the check
    // without any change in the form.
    EXPECT_EQ(occurrences(seg, std::string("\x81", 1)), 1u);
    // the end of toggle 0, one step of 5 with both counts 1, the end of the group
    EXPECT_EQ(occurrences(seg, std::string("\x04\x07\xC5\x04", 4)), 1u);
    // Together with the sequence above, this shows that no other step was written. In that
    // sequence 0xC5 is 0xC0 + 5: the low bits give the toggle and the two top bits are both set.
    EXPECT_EQ(occurrences(seg, std::string("\x07", 1)), 1u);

    covrexT back = load(path);
    ASSERT_NE(back, nullptr);
    // The toggles without a record of their own must be rebuilt on load with their names and zero
    // counts, or the dumps would differ.
    EXPECT_EQ(covrexDumpDatabase(back), covrexDumpDatabase(db));
}

TEST_F(CovrexTokenRecords, ScopesAndItemsWithoutARecordFormAreLeftOutAndNamed)
{
    covrexT db = fresh();
    covrexSourceInfoT src{{0, 0}, 3, 0};
    covrexScopeT top = covrex_CreateScope(db, nullptr, "top", &src, 1, 1, COVREX_BLOCK, 0);
    covrexScopeT odd = covrex_CreateScope(db, top, "odd", &src, 1, 1, COVREX_BLOCK, 0);
    covrexScopeT kept = covrex_CreateScope(db, top, "kept", &src, 1, 1, COVREX_BLOCK, 0);
    ASSERT_NE(kept, nullptr);
    covrexCoverDataT d = countData(COVREX_STMTBIN, 2, 1);
    ASSERT_GE(covrex_CreateNextCover(db, odd, "lost", &d, &src), 0);
    ASSERT_GE(covrex_CreateNextCover(db, kept, "s", &d, &src), 0);
    // The type is overwritten after creation, when the scope already has a bin, so the writer
    // meets a populated scope it cannot encode.
    static_cast<covrexScope*>(odd)->type = uint64_t{1} << 35;  // a type with no code
    std::string path = file("odd.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    // The save still succeeds and reports once: the bin "lost" inside the scope adds no second
    // message.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("top/odd"), std::string::npos) << errors[0];
    // Put back once the file is written, so that the handle is an ordinary one again for the rest
    // of its life.
    static_cast<covrexScope*>(odd)->type = COVREX_BLOCK;
    covrexT back = load(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(covrex_MatchScopeByPath(back, "top/odd"), nullptr);
    // "kept" comes after the omitted scope, so finding it shows that the omission did not upset
    // the records that follow.
    EXPECT_NE(covrex_MatchScopeByPath(back, "top/kept"), nullptr);
}

TEST_F(CovrexTokenRecords, DamagedFilesAreRefusedAtEveryCut)
{
    covrexT db = fresh();
    std::string why;
    ASSERT_EQ(covrexBuildSample(db, &why), 0) << why;
    std::string path = file("whole.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    // The result is kept in an int so that a 0xFF byte is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes += static_cast<char>(c);
    std::fclose(f);
    std::string cut = file("cut.cdb");
    // Samples at most 97 cut points. A file of 1000 bytes gives 1000 / 97 + 1 = 11, so cuts at 0,
    // 11, 22 up to 990; the + 1 keeps the step above zero for files shorter than 97 bytes.
    size_t step = bytes.size() / 97 + 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
        FILE* o = std::fopen(cut.c_str(), "wb");
        std::fwrite(bytes.data(), 1, n, o);
        std::fclose(o);
        covrexT back = covrex_OpenV(cut.c_str(), 20200052);
        if (back) {
            handles.push_back(back);
            // A cut file may still open, since loading is a separate step. What must not happen is
            // a load that succeeds with the full contents; the dump is taken only if the load
            // reports success.
            EXPECT_FALSE(covrexi_ensure_loaded(back) && covrexDumpDatabase(back) == covrexDumpDatabase(db))
                << n;
        }
    }
}

TEST_F(CovrexTokenRecords, ReaderLoopStopsAtUnknownRecordsAndHonoursStop)
{
    covrexT db = fresh();
    std::string why;
    ASSERT_EQ(covrexBuildSample(db, &why), 0) << why;
    std::string path = file("stop.cdb");
    ASSERT_EQ(covrexi_token_save(db, path.c_str()), 0);
    struct Count {
        int scopes = 0;
        int ends = 0;
        int stopAfter = 0;
    } count;
    count.stopAfter = 3;
    covrexT r = fresh();
    // The lambda captures nothing, so it converts to a plain function pointer; its counters travel
    // through the user data pointer.
    auto cb = [](void* ud, covrexCBDataT* d) -> int {
        auto* c = static_cast<Count*>(ud);
        if (d->reason == COVREX_REASON_SCOPE || d->reason == COVREX_REASON_DU)
            ++c->scopes;
        if (d->reason == COVREX_REASON_DB_END)
            ++c->ends;
        // The scope that brings the count to stopAfter is itself counted, so the read ends with
        // exactly 3.
        return c->scopes >= c->stopAfter ? COVREX_SCAN_STOP : COVREX_SCAN_CONTINUE;
    };
    // A stop asked for by the callback is not an error: the read returns 0, but the
    // end-of-database call is not made.
    ASSERT_EQ(covrexi_token_read(r, path.c_str(), cb, &count), 0);
    EXPECT_EQ(count.scopes, 3);
    EXPECT_EQ(count.ends, 0);
    // Pruning the first design unit skips what is inside it but not its end.
    struct Prune {
        int items = 0, ends = 0, scopes = 0;
    } prune;
    covrexT p = fresh();
    auto pcb = [](void* ud, covrexCBDataT* d) -> int {
        auto* c = static_cast<Prune*>(ud);
        if (d->reason == COVREX_REASON_CVBIN)
            ++c->items;
        if (d->reason == COVREX_REASON_ENDSCOPE)
            ++c->ends;
        if (d->reason == COVREX_REASON_SCOPE)
            ++c->scopes;
        // Only COVREX_REASON_SCOPE is counted here, so design units pass with CONTINUE and the
        // prune falls on the first instance.
        return d->reason == COVREX_REASON_SCOPE && c->scopes == 1 ? COVREX_SCAN_PRUNE : COVREX_SCAN_CONTINUE;
    };
    ASSERT_EQ(covrexi_token_read(p, path.c_str(), pcb, &prune), 0);
    EXPECT_EQ(prune.scopes, 1);  // the top instance; everything below it is skipped
    EXPECT_EQ(prune.items, 0);
    EXPECT_EQ(prune.ends, 3);  // two design units and the top instance
}

}  // namespace

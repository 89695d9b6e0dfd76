// Lines of the database stream, source file names, the null-tolerant getters and the
// cursor over the items of a scope.
#include "covrex_fixture.h"

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_util.h"

using namespace covtest;

namespace {

// Gives each test an in-memory database and a line buffer. A test that needs a stream puts one
// into db->file, either through openOn or by itself.
class CovrexStreamText : public CovrexTest {
protected:
    covrexT db = nullptr;
    // Reused by every read of a test, so it holds the result of the latest covrexi_read_line only.
    dstr line;

    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        dstrInit(&line);
    }
    void TearDown() override
    {
        // The stream was attached by the test and not by covrex_OpenV, so it is closed here, and
        // the pointer is cleared before covrex_Close sees the database.
        if (db->file) {
            int error = 0;
            covrexi_file_close(db->file, &error);
            db->file = nullptr;
        }
        dstrFree(&line);
        covrex_Close(db);
        CovrexTest::TearDown();
    }
    /// Opens the database stream on a file of text (after the line feed every database
    /// file begins with, which is read away).
    void openOn(const std::string& text)
    {
        std::string p = path("stream.txt");
        writeFile(p, "\n" + text);
        int error = 0;
        db->file = covrexi_file_open(p.c_str(), 0, 0, &error);
        // A failed ASSERT returns from this helper only. The calling test goes on and then fails
        // at its own reads.
        ASSERT_NE(db->file, nullptr);
        ASSERT_EQ(covrexi_read_line(&line, db), 1);
        ASSERT_STREQ(dstrValue(&line), "");
    }
};

TEST_F(CovrexStreamText, ReadLineTakesWholeLinesOfAnyLength)
{
    // In a line of equal characters a lost or repeated piece would show in the length alone. The
    // single 'y' at index 4095 also shows whether the characters around that place kept their
    // position.
    std::string longLine(10000, 'x');
    longLine[4095] = 'y';  // crosses the first piece
    openOn("first\n\n" + longLine + "\nlast without line feed");
    std::vector<std::string> got;
    // An empty line still returns nonzero, so the loop runs past the second line and ends only
    // when the data does.
    while (covrexi_read_line(&line, db))
        got.emplace_back(dstrValue(&line));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "first");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], longLine);
    EXPECT_EQ(got[3], "last without line feed");
    // A further read at the end returns 0 again and leaves the buffer empty, so a caller cannot
    // mistake the previous line for a new one.
    EXPECT_EQ(covrexi_read_line(&line, db), 0);
    EXPECT_STREQ(dstrValue(&line), "");
}

TEST_F(CovrexStreamText, ReadLineWithoutStreamOrReader)
{
    EXPECT_EQ(covrexi_read_line(&line, db), 0);  // no open file
    EXPECT_EQ(covrexi_read_line(&line, nullptr), 0);
    int error = 0;
    db->file = covrexi_file_open(path("out.cdb").c_str(), 1, 0, &error);
    ASSERT_NE(db->file, nullptr);
    EXPECT_EQ(covrexi_read_line(&line, db), 0);  // a stream being written gives no lines
}

TEST_F(CovrexStreamText, AttributeValuesFromTheDatabaseStream)
{
    // A byte block whose length is true, then one that claims far more than is there:
    // the second fails at the end of the data without sizing a block by the claim.
    openOn("4\n5\nabcde0\n7\n4\n2000000000\nxy");
    // The source reads from the stream of db, so each call goes on where the one before stopped.
    CovrexTextSource src = covrexi_db_text_source(db);
    covrexAttrValueT v;
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    ASSERT_EQ(v.type, COVREX_ATTR_MEMBLK);
    ASSERT_EQ(v.u.mvalue.size, 5);
    EXPECT_EQ(std::memcmp(v.u.mvalue.value, "abcde", 5), 0);
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    EXPECT_EQ(v.type, COVREX_ATTR_INT);
    EXPECT_EQ(v.u.ivalue, 7);
    EXPECT_EQ(covrexi_read_attr_value_text(db, &src, &v), -1);
}

TEST_F(CovrexStreamText, ScopeFileNameAsksTheFileTable)
{
    covrexScope* inst = build<covrexInstanceScope>(db, nullptr, COVREX_INSTANCE, "top");
    auto tg = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "t");
    // The record builder takes no parent argument, so the current scope is set before the call.
    db->currentScope = inst;
    covrexScope* toggle = covrexi_build_scope_record(db, tg.get());
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(covrexi_scope_file_name(db, inst), nullptr);  // no file table of its own
    // The scope's own table; names that exist nowhere resolve to themselves.
    for (const char* name : {"/nowhere/f0.v", "/nowhere/f1.v"}) {
        covrexFileHandleT fh{};
        ASSERT_EQ(covrexi_file_handle_by_name(db, &fh, inst, name, nullptr), 0);
    }
    // Two names were entered, and the second one is the answer.
    EXPECT_STREQ(covrexi_scope_file_name(db, inst), "/nowhere/f1.v");
    EXPECT_EQ(covrexi_scope_file_name(db, nullptr), nullptr);
    EXPECT_EQ(covrexi_scope_file_name(db, toggle), nullptr);  // no source record
    // A toggle's source record names an entry, but a toggle has no table to hold it.
    covrexSourceInfoT src{{-1, 1}, 7, 0};
    static_cast<covrexToggleScope*>(toggle)->src = &src;
    EXPECT_EQ(covrexi_scope_file_name(db, toggle), nullptr);
    // src lives on the stack of this test, while the toggle stays in db until TearDown closes it,
    // so the pointer must not remain.
    static_cast<covrexToggleScope*>(toggle)->src = nullptr;
}

TEST_F(CovrexStreamText, GettersTolerateNullRecords)
{
    covrexCvgBin bin{};
    bin.itemIndex = 4;
    bin.flags = 0x20;
    // The final 2 is the language that the table below expects back.
    covrexScope* inst = build<covrexInstanceScope>(db, nullptr, COVREX_INSTANCE, "top", 2);
    inst->flags = 0x100;
    auto tg = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "t");
    db->currentScope = inst;
    covrexScope* toggle = covrexi_build_scope_record(db, tg.get());
    // Both sides are widened to int64_t, so getters with different return types fit into one
    // table, and -1 stays distinct from 0.
    struct Case {
        const char* what;
        int64_t got, want;
    } cases[] = {
        {"index -1 null", covrexi_bin_index_or_minus1(nullptr), -1},
        {"index -1 bin", covrexi_bin_index_or_minus1(&bin), 4},
        {"index 0 null", covrexi_bin_index_or_0(nullptr), 0},
        {"index 0 bin", covrexi_bin_index_or_0(&bin), 4},
        {"bin flags null", covrexi_bin_flags_or_0(nullptr), 0},
        {"bin flags", covrexi_bin_flags_or_0(&bin), 0x20},
        {"scope flags null", covrexi_scope_flags_or_0(nullptr), 0},
        {"scope flags", covrexi_scope_flags_or_0(inst), 0x100},
        {"language null", covrexi_scope_language_field(nullptr), -1},
        {"language", covrexi_scope_language_field(inst), 2},
        {"language of a toggle", covrexi_scope_language_field(toggle), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(CovrexStreamText, ItemCursorWalksEveryStorage)
{
    covrexScope* inst = build<covrexInstanceScope>(db, nullptr, COVREX_INSTANCE, "top");
    // The line serves as the count too. The item goes to the scope s because db->currentScope is
    // switched to it first, so calls for different scopes can follow each other freely.
    auto add = [&](covrexScope* s, uint64_t type, int line, const char* name = nullptr) {
        covrexItemTemplate t{};
        t.data.type = type;
        t.data.data.int64 = static_cast<uint64_t>(line);
        t.src.line = line;
        t.name = name;
        db->currentScope = s;
        return covrexi_build_cover_item(db, &t);
    };
    // Added out of order on purpose; the end of the test expects them sorted by line.
    for (int line : {30, 10, 20})
        add(inst, COVREX_STMTBIN, line);
    covrexScope* cp = build<covrexCoverpointScope>(db, inst, COVREX_COVERPOINT, "cp");
    add(cp, COVREX_CVGBIN, 1, "a");
    add(cp, COVREX_IGNOREBIN, 2, "b");
    auto t6 = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "z");
    t6->toggleKind = COVREX_TOGGLE_SCALAR_EXT;
    db->currentScope = inst;
    covrexScope* tz = covrexi_build_scope_record(db, t6.get());
    // The bins of this kind have fixed places that follow from their names: toggle_l_h is found at
    // index 1 and toggle_z_h at 5, although they are added first and second. The cursor has to
    // step over the unused places between them.
    add(tz, COVREX_TOGGLEBIN, 1, "toggle_l_h");
    add(tz, COVREX_TOGGLEBIN, 1, "toggle_z_h");
    covrexScope* empty = build<covrexBranchScope>(db, inst, COVREX_BRANCH, "b");

    struct Case {
        covrexScope* scope;
        std::vector<int> indexes;
        std::vector<uint64_t> types;
    } cases[] = {
        {inst, {0, 1, 2}, {COVREX_STMTBIN, COVREX_STMTBIN, COVREX_STMTBIN}},
        {cp, {0, 1}, {COVREX_CVGBIN, COVREX_IGNOREBIN}},
        {tz, {1, 5}, {COVREX_TOGGLEBIN, COVREX_TOGGLEBIN}},
        {empty, {}, {}},
    };
    for (const Case& c : cases) {
        covrexItemCursor cur;
        covrexi_item_cursor_init(&cur, c.scope);
        std::vector<int> indexes;
        std::vector<uint64_t> types;
        while (covrexi_next_cover_item(db, &cur)) {
            indexes.push_back(cur.index);
            types.push_back(cur.coverType);
            uint64_t t = 0;
            // The lookup by index must give the very item the cursor stands on, which is why the
            // pointers are compared.
            EXPECT_EQ(covrexi_find_cover_item(db, c.scope, cur.index, &t), cur.item);
        }
        EXPECT_EQ(indexes, c.indexes) << c.scope->name;
        EXPECT_EQ(types, c.types) << c.scope->name;
        // A finished cursor can be asked again without starting over.
        EXPECT_EQ(covrexi_next_cover_item(db, &cur), nullptr);  // stays at the end
    }
    // Statement bins come in position order.
    covrexItemCursor cur;
    covrexi_item_cursor_init(&cur, inst);
    std::vector<int> lines;
    while (covrexi_next_cover_item(db, &cur))
        lines.push_back(static_cast<covrexStmtBin*>(cur.item)->src.line);
    EXPECT_EQ(lines, (std::vector<int>{10, 20, 30}));
}

}  // namespace

// Presence blocks, tag lists, list values of attributes and their release in the
// write-to-file mode, written through a real database file and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_side.h"

namespace {

// One handle, db, plays both parts. A test calls startWriting, puts its values, calls startReading
// and then gets them back in the same order, since nothing but their sequence tells the values
// apart.
class CovrexTokenSide : public ::testing::Test {
protected:
    std::string dir;
    covrexT db = nullptr;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        char tmpl[] = "/tmp/covrex_side_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        release();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path() const { return dir + "/side.cdb"; }

    // Closes before freeing, and clears db so that a second call does nothing. It also runs on a
    // handle that never opened a file, as in the last test.
    void release()
    {
        if (db) {
            covrexi_close_db_file(db);
            covrexi_free_handle(db);
            db = nullptr;
        }
    }

    void startWriting()
    {
        release();
        db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails
        // at its own checks.
        ASSERT_EQ(covrexi_open_db_file(db, path().c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(db), 0);
    }

    /// Writes the string table, reopens the file on a fresh handle, reads the table and
    /// leaves segment 2 current.
    void startReading()
    {
        ASSERT_EQ(covrexi_write_string_table(db), 0);
        ASSERT_EQ(covrexi_close_db_file(db), 0);
        // From here on, pointers taken from the writing handle, such as attribute values or list
        // objects, must not be used.
        covrexi_free_handle(db);
        db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        ASSERT_EQ(covrexi_open_db_file(db, path().c_str(), 0), 0);
        int32_t version = 0;
        ASSERT_EQ(covrexi_read_header(db, path().c_str(), 4, &version, 0), 0);
        int code = 0;
        // The table is loaded first because entering segment 5 moves the stream; segment 2 comes
        // last so that the next get call starts at the first value put.
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 5, &code), 0);
        ASSERT_EQ(covrexi_read_string_table(db), 0);
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 2, &code), 0);
    }

    bool damaged() { return covrexi_file_damaged(covrexi_db_stream(db)) != 0; }
};

covrexAttrValueT intValue(int v)
{
    covrexAttrValueT a{};
    a.type = COVREX_ATTR_INT;
    a.u.ivalue = v;
    return a;
}

TEST_F(CovrexTokenSide, ListValuesNestAndComeBackInOrder)
{
    startWriting();
    // {"k1": 5, "inner": [3: {"x": "text"}, 9: {"y": 7, "z": 8}]}
    covrexAttrValueT keyed{};
    keyed.type = COVREX_ATTR_KEYED_LIST;
    ASSERT_EQ(covrex_AttrAdd(db, nullptr, -1, "L", &keyed), 0);
    // Children are added to the list object of the stored entry, so the entry is looked up again
    // by its key.
    covrexAttrValueT* stored = covrexi_attr_match(db, nullptr, -1, "L");
    ASSERT_NE(stored, nullptr);
    void* outer = stored->u.list;
    covrexAttrValueT five = intValue(5);
    // Keyed lists take -1 as the index; the indexed list further down takes the element number, 3
    // or 9.
    ASSERT_EQ(covrex_AttrAdd(db, outer, -1, "k1", &five), 0);
    covrexAttrValueT indexed{};
    indexed.type = COVREX_ATTR_INDEXED_LIST;
    ASSERT_EQ(covrex_AttrAdd(db, outer, -1, "inner", &indexed), 0);
    void* inner = covrexi_attr_match(db, outer, -1, "inner")->u.list;
    covrexAttrValueT text{};
    text.type = COVREX_ATTR_STRING;
    text.u.svalue = "text";
    ASSERT_EQ(covrex_AttrAdd(db, inner, 3, "x", &text), 0);
    covrexAttrValueT seven = intValue(7), eight = intValue(8);
    ASSERT_EQ(covrex_AttrAdd(db, inner, 9, "y", &seven), 0);
    // Same index as "y", so element 9 holds a list of two entries instead of a new element being
    // made.
    ASSERT_EQ(covrex_AttrAdd(db, inner, 9, "z", &eight), 0);
    // One call writes the whole tree below the stored value, nested lists included.
    ASSERT_EQ(covrexi_put_attr_value(db, stored), 0);
    covrexAttrValueT emptyIndexed{};
    emptyIndexed.type = COVREX_ATTR_INDEXED_LIST;  // no list object: zero elements
    // Put directly behind the tree, so reading it back also shows that the reader of the first
    // value stopped exactly at its end.
    ASSERT_EQ(covrexi_put_attr_value(db, &emptyIndexed), 0);

    startReading();
    covrexAttrValueT got{};
    ASSERT_EQ(covrexi_get_attr_value(db, &got), 0);
    ASSERT_EQ(got.type, COVREX_ATTR_KEYED_LIST);
    auto* obj = static_cast<covrexAttrListObject*>(got.u.list);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->marker, COVREX_OBJECT_MARKER);
    EXPECT_EQ(obj->type, COVREX_ATTR_LIST_KEYED);
    // What the anchor points to depends on the object's type: a list header for a keyed list, the
    // first of a chain of index entries for an indexed one. Check the type before casting.
    auto* list = static_cast<covrexAttrListHeader*>(obj->anchor);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->first, nullptr);
    EXPECT_STREQ(list->first->key, "k1");
    EXPECT_EQ(list->first->value->u.ivalue, 5);
    covrexAttrEntry* second = list->first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->key, "inner");
    ASSERT_EQ(second->value->type, COVREX_ATTR_INDEXED_LIST);
    auto* innerObj = static_cast<covrexAttrListObject*>(second->value->u.list);
    EXPECT_EQ(innerObj->type, COVREX_ATTR_LIST_INDEXED);
    auto* e = static_cast<covrexAttrIndexEntry*>(innerObj->anchor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 3);
    EXPECT_STREQ(e->list->first->key, "x");
    EXPECT_STREQ(e->list->first->value->u.svalue, "text");
    ASSERT_NE(e->next, nullptr);
    EXPECT_EQ(e->next->index, 9);
    EXPECT_STREQ(e->next->list->first->next->key, "z");
    EXPECT_EQ(e->next->list->first->next->value->u.ivalue, 8);
    EXPECT_EQ(e->next->next, nullptr);
    // The calls of the attribute layer read the rebuilt list like one made by them.
    EXPECT_EQ(covrex_AttrArraySize(db, innerObj), 10);
    ASSERT_EQ(covrexi_get_attr_value(db, &got), 0);
    EXPECT_EQ(got.type, COVREX_ATTR_INDEXED_LIST);
    // An empty list comes back with a list object of its own whose anchor is null, although none
    // was given when it was written.
    EXPECT_EQ(static_cast<covrexAttrListObject*>(got.u.list)->anchor, nullptr);
    EXPECT_FALSE(damaged());
}

TEST_F(CovrexTokenSide, DamagedListsAreRefusedWithoutRunningAway)
{
    std::string nested;  // keyed lists inside keyed lists: count 1, key "", kind 6 ...
    // Each round adds one level of three bytes, so the value is 200 levels deep in only 600 bytes.
    for (int i = 0; i < 200; ++i)
        nested += std::string("\x01\x00\x06", 3);
    // In the rows, 0x80 introduces a four-byte number, low byte first: ff ff ff ff is -1, and 00
    // 00 00 40 is 0x40000000, over a thousand million elements with no data behind them. The third
    // row has a valid count of 1 and then the index -1.
    struct Case {
        const char* what;
        int kind;
        std::string bytes;  // after the value's kind byte
    } cases[] = {
        {"negative element count", COVREX_ATTR_INDEXED_LIST, std::string("\x80\xff\xff\xff\xff", 5)},
        {"count beyond the data", COVREX_ATTR_INDEXED_LIST, std::string("\x80\x00\x00\x00\x40", 5)},
        {"negative element index", COVREX_ATTR_INDEXED_LIST, std::string("\x01\x80\xff\xff\xff\xff\x00", 7)},
        {"nested past the limit", COVREX_ATTR_KEYED_LIST, nested},
    };
    for (const Case& c : cases) {
        startWriting();
        const std::string& bytes = c.bytes;
        covrexi_put_byte(db, c.kind);
        // The bytes go straight to the stream, since the put calls take values and offer no way to
        // write a wrong count.
        covrexi_file_write(bytes.data(), 1, bytes.size(), covrexi_db_stream(db));
        startReading();
        covrexAttrValueT got{};
        EXPECT_EQ(covrexi_get_attr_value(db, &got), -1) << c.what;
        // A refusal must show twice, in the return value and as the damage mark on the stream.
        EXPECT_TRUE(damaged()) << c.what;
    }
}

TEST_F(CovrexTokenSide, PresenceBlocksAnnounceWhatFollows)
{
    covrexAttrValueT one = intValue(1);
    // These nodes live on the stack and their texts are literals, so the handle has to stay in the
    // in-memory mode; a mode that releases lists after writing must not get hold of them.
    covrexAttrEntry entry{const_cast<char*>("K"), &one, nullptr};
    covrexAttrListHeader attrs{&entry, nullptr};
    covrexTagNode tagB{const_cast<char*>("b"), nullptr};
    covrexTagNode tagA{const_cast<char*>("a"), &tagB};
    uint8_t bits[] = {0x0f, 0xf0};
    // The expected byte is a sum: 1 for attributes, 2 for tags and 4 for the extra block, so all
    // three give 7. With lossless set, the 4 is there even when the record is empty.
    struct Case {
        const char* what;
        bool attrs, tags, bits;
        int lossless;
        int byte;
    } cases[] = {
        {"nothing", false, false, false, 0, 0},
        {"attributes", true, false, false, 0, 1},
        {"tags in list order", false, true, false, 0, 2},
        {"bit vector", false, false, true, 0, 4},
        {"everything", true, true, true, 0, 7},
        {"lossless always has the extra block", false, false, false, 1, 4},
    };
    startWriting();
    // A new handle keeps the full counts of every cover type.
    EXPECT_EQ(covrexi_presence_code(db, 5, 0x20, 0), 2);
    for (const Case& c : cases) {
        db->hasPerTestData = static_cast<uint8_t>(c.lossless);
        covrexSideRecord side{};
        side.attrs = c.attrs ? &attrs : nullptr;
        side.tags = c.tags ? &tagA : nullptr;
        if (c.bits)
            side.extra = covrexTokenBlock{bits, 2, 0};
        // Set after the bit block, because that assignment replaces the whole of extra. Every case
        // gets the key 77, but only the lossless one may bring it back.
        side.extra.key = 77;
        EXPECT_EQ(covrexi_presence_byte(db, &side), c.byte) << c.what;
        EXPECT_EQ(covrexi_presence_needed(db, &side), c.byte != 0) << c.what;
        // Written even when the byte is 0, so that the file has one record for each case and the
        // reading loop stays in step.
        ASSERT_EQ(covrexi_put_presence(db, &side), 0) << c.what;
    }
    db->hasPerTestData = 0;
    startReading();
    for (const Case& c : cases) {
        // The reading handle is a new one, so the flag is set again for each case to match the
        // setting the record was written under.
        db->hasPerTestData = static_cast<uint8_t>(c.lossless);
        covrexSideRecord side{};
        ASSERT_EQ(covrexi_get_presence(db, &side), 0) << c.what;
        if (c.attrs) {
            ASSERT_NE(side.attrs, nullptr) << c.what;
            EXPECT_STREQ(side.attrs->first->key, "K");
        } else {
            EXPECT_EQ(side.attrs, nullptr) << c.what;
        }
        // Tags come back as one text with a newline after each name, "a" and "b" giving "a\nb\n",
        // and not as a chain of nodes like the one written.
        EXPECT_STREQ(side.tagText ? side.tagText : "", c.tags ? "a\nb\n" : "") << c.what;
        if (c.bits) {
            ASSERT_EQ(side.extra.length, 2) << c.what;
            EXPECT_EQ(std::memcmp(side.extra.data, bits, 2), 0);
        } else {
            EXPECT_EQ(side.extra.data, nullptr) << c.what;
        }
        EXPECT_EQ(side.extra.key, c.lossless ? 77u : 0u) << c.what;
    }
    EXPECT_FALSE(damaged());
}

TEST_F(CovrexTokenSide, WriteToFileModeReleasesListsOnceWritten)
{
    startWriting();
    covrexAttrValueT keyed{};
    keyed.type = COVREX_ATTR_KEYED_LIST;
    ASSERT_EQ(covrex_AttrAdd(db, nullptr, -1, "L", &keyed), 0);
    covrexAttrValueT nine = intValue(9);
    ASSERT_EQ(covrex_AttrAdd(db, covrexi_attr_match(db, nullptr, -1, "L")->u.list, -1, "n", &nine), 0);
    auto* list = static_cast<covrexAttrListHeader*>(db->attrList);
    ASSERT_NE(list->first, nullptr);
    // Kept for its address only; after the release it is compared but no longer dereferenced.
    covrexAttrEntry* firstEntry = list->first;

    // A whole database in memory keeps what it wrote.
    ASSERT_EQ(covrexi_put_attributes(db, list), 0);
    EXPECT_EQ(list->first, firstEntry);

    db->mode = COVREX_MODE_WRITE_STREAM;
    // The same list is written a second time, so the file holds two copies, one from each mode.
    ASSERT_EQ(covrexi_put_attributes(db, list), 0);
    // The header itself stays usable and is merely empty; what it pointed to has been released.
    EXPECT_EQ(list->first, nullptr);
    // The released entry is handed out again for the next request of its size.
    EXPECT_EQ(covrexi_alloc(db, sizeof(covrexAttrEntry)), static_cast<void*>(firstEntry));
    // The mode is put back before startReading writes the string table and closes the file.
    db->mode = COVREX_MODE_IN_MEMORY;

    startReading();
    // Pass 1 reads the copy written in the releasing mode. Its inner value 9 shows that nested
    // lists were written out before they were let go.
    for (int pass = 0; pass < 2; ++pass) {
        covrexAttrListHeader* got = covrexi_get_attributes(db);
        ASSERT_NE(got, nullptr) << pass;
        EXPECT_STREQ(got->first->key, "L");
        auto* obj = static_cast<covrexAttrListObject*>(got->first->value->u.list);
        auto* inner = static_cast<covrexAttrListHeader*>(obj->anchor);
        EXPECT_EQ(inner->first->value->u.ivalue, 9) << pass;
    }
}

TEST_F(CovrexTokenSide, ItemSideRecordsOfStatementBinsAndToggleBins)
{
    // No file is opened: the side records are gathered from the database in memory, without the
    // put and get calls.
    db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    covrexSourceInfoT src{{-1, -1}, 3, 0};
    covrexScopeT inst = covrex_CreateScope(db, nullptr, "top", &src, 1, 1, COVREX_BLOCK, 0);
    ASSERT_NE(inst, nullptr);
    covrexCoverDataT data{};
    data.type = COVREX_STMTBIN;
    data.flags = COVREX_FLAG_IS_32BIT;
    data.data.int64 = 4;
    int index = covrex_CreateNextCover(db, inst, "s", &data, &src);
    ASSERT_GE(index, 0);
    covrexAttrValueT two = intValue(2);
    // The attribute, the tag and the test bits are all tied to the bin by the index returned
    // above, and covrexi_item_side collects the three into one record.
    ASSERT_EQ(covrex_AttrAdd(db, inst, index, "A", &two), 0);
    ASSERT_EQ(covrexi_add_cover_tag(db, static_cast<covrexScope*>(inst), index, "t1"), 0);
    covrexAttrValueT bits{};
    uint8_t hit[] = {0x5};
    bits.type = COVREX_ATTR_MEMBLK;
    bits.u.mvalue.size = 1;
    bits.u.mvalue.value = hit;
    ASSERT_EQ(covrexi_cover_test_bits_attr(db, static_cast<covrexScope*>(inst), index, 1, &bits), 0);

    covrexSideRecord side{};
    covrexi_item_side(db, static_cast<covrexScope*>(inst), index, &side);
    ASSERT_NE(side.attrs, nullptr);
    EXPECT_STREQ(side.attrs->first->key, "A");
    ASSERT_NE(side.tags, nullptr);
    EXPECT_STREQ(side.tags->text, "t1");
    ASSERT_EQ(side.extra.length, 1);
    EXPECT_EQ(side.extra.data[0], 0x5);

    // Bin 1 of a two-bin toggle has its own side record; bin 0 has none.
    covrexScopeT tgl = covrex_CreateToggle(db, inst, "t", nullptr, 0, COVREX_TOGGLE_REG_SCALAR, 0);
    ASSERT_NE(tgl, nullptr);
    covrexCoverDataT tdata{};
    tdata.type = COVREX_TOGGLEBIN;
    tdata.flags = COVREX_FLAG_IS_32BIT;
    ASSERT_EQ(covrex_CreateNextCover(db, tgl, "toggle_low", &tdata, nullptr), 0);
    ASSERT_EQ(covrex_CreateNextCover(db, tgl, "toggle_high", &tdata, nullptr), 1);
    ASSERT_EQ(covrexi_add_cover_tag(db, static_cast<covrexScope*>(tgl), 1, "hi"), 0);
    // side still holds the attributes, tags and bits of the statement bin. The call has to
    // overwrite them all, or the presence check below would still see something to write.
    covrexi_item_side(db, static_cast<covrexScope*>(tgl), 0, &side);
    EXPECT_EQ(side.tags, nullptr);
    EXPECT_EQ(covrexi_presence_needed(db, &side), 0);
    covrexi_item_side(db, static_cast<covrexScope*>(tgl), 1, &side);
    ASSERT_NE(side.tags, nullptr);
    // The tag was added to bin 1 alone, so both bins of the toggle being right shows that their
    // records are kept apart.
    EXPECT_STREQ(side.tags->text, "hi");
}

}  // namespace

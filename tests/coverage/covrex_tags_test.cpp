// Tags: per-object lists, cover-item holders, the tag index and tagged-object iteration,
// streamed tag blocks, and the testplan link queries.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_items.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_util.h"

using namespace covtest;

namespace {

class CovrexTags : public CovrexParts {
protected:
    std::vector<std::string> tags(covrexObjT obj)
    {
        std::vector<std::string> out;
        int n = covrex_GetObjNumTags(db, obj);
        for (int i = 0; i < n; ++i) {
            const char* t = nullptr;
            EXPECT_EQ(covrex_GetObjIthTag(db, obj, i, &t), 0);
            out.push_back(t ? t : "?");
        }
        return out;
    }

    /// Objects carrying tag, in iteration order: scope names, "test:<name>" and
    /// "<scope>[index]" for cover items.
    std::vector<std::string> tagged(const char* tag)
    {
        // The walk keeps its place inside db, so a second walk must not be started within this
        // loop. The history test comes first because obj may be a test record, which must not be
        // cast to a scope; index tells a cover item (0 or more) from the scope itself.
        std::vector<std::string> out;
        covrexObjT obj = nullptr;
        int index = -1;
        for (int more = covrexi_begin_tagged_with_index(db, tag, &obj, &index); more;
             more = covrexi_next_tagged_with_index(db, &obj, &index)) {
            int32_t kind = 0;
            if (covrexi_history_kind_of(obj, &kind))
                out.push_back(std::string("test:") + static_cast<covrexHistoryNode*>(obj)->logicalName);
            else if (index >= 0)
                out.push_back(std::string(static_cast<covrexScope*>(obj)->name) + "[" +
                              std::to_string(index) + "]");
            else
                out.push_back(static_cast<covrexScope*>(obj)->name);
        }
        return out;
    }

    // Makes a toggle under top with its first bins named for the kind. Each bin must land at index
    // i, as the tests address the bins by that number.
    covrexScope* toggle(const char* name, int kind, int bins)
    {
        covrexScope* t = covrex_CreateToggle(db, top, name, nullptr, 0, kind, 0);
        for (int i = 0; i < bins; ++i)
            EXPECT_EQ(bin(t, covrexi_toggle_bin_name(static_cast<uint8_t>(kind), i), COVREX_TOGGLEBIN, 0), i);
        return t;
    }
};

using Strings = std::vector<std::string>;

// A new tag goes to the front, and adding one that is already there changes nothing: a, b, a gives
// {b, a}, with a left in its old place rather than moved forward.
TEST_F(CovrexTags, NewestFirstAndEachTextOnce)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    EXPECT_EQ(ucis_AddObjTag(db, blk, "a"), 0);
    EXPECT_EQ(ucis_AddObjTag(db, blk, "b"), 0);
    EXPECT_EQ(ucis_AddObjTag(db, blk, "a"), 0);
    EXPECT_EQ(tags(blk), (Strings{"b", "a"}));
    EXPECT_EQ(covrex_GetScopeNumTags(db, blk), 2);
    // Preset to a non-null text, so the null below proves that the failed call cleared it. Index 2
    // is one past the end of a two-tag list.
    const char* t = "x";
    EXPECT_EQ(covrex_GetObjIthTag(db, blk, 2, &t), -1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(tagged("a"), (Strings{"blk"}));  // one reference, not two
    // The Covrex names are the same calls.
    EXPECT_EQ(covrex_AddObjTag(db, blk, "c"), 0);
    EXPECT_EQ(tags(blk), (Strings{"c", "b", "a"}));
    EXPECT_EQ(covrex_RemoveObjTag(db, blk, "c"), 0);
    EXPECT_EQ(tags(blk), (Strings{"b", "a"}));

    // Emptied so that the four bad calls below fill entries 0 to 3 in order. Each names the
    // position of its own bad argument, and none of them may change the list.
    reports().clear();
    EXPECT_EQ(ucis_AddObjTag(db, blk, "two\nlines"), -1);
    EXPECT_EQ(ucis_AddObjTag(db, blk, nullptr), -1);
    EXPECT_EQ(covrex_AddScopeTag(db, blk, "x\ny"), -1);
    EXPECT_EQ(covrex_GetObjIthTag(db, blk, 0, nullptr), -1);
    ASSERT_EQ(reports().size(), 4u);
    EXPECT_EQ(reports()[0].text, "Bad argument number 3 to COVREX API function ucis_AddObjTag.");
    EXPECT_EQ(reports()[1].text, "Bad argument number 3 to COVREX API function ucis_AddObjTag.");
    EXPECT_EQ(reports()[2].text, "Bad argument number 3 to COVREX API function covrex_AddScopeTag.");
    EXPECT_EQ(reports()[3].text, "Bad argument number 4 to COVREX API function covrex_GetObjIthTag.");
    EXPECT_EQ(tags(blk), (Strings{"b", "a"}));

    // Removing a tag the scope does not carry: 0; modified only while it has tags.
    db->isModified = 0;
    EXPECT_EQ(ucis_RemoveObjTag(db, blk, "zzz"), 0);
    EXPECT_EQ(db->isModified, 1);
    covrexScope* bare = scope(top, "bare", COVREX_BLOCK);
    // Cleared again after the scope is made, so that just the removal below can set it.
    db->isModified = 0;
    EXPECT_EQ(ucis_RemoveObjTag(db, bare, "zzz"), 0);
    EXPECT_EQ(db->isModified, 0);

    EXPECT_EQ(covrex_RemoveScopeTag(db, blk, "b"), 0);
    EXPECT_EQ(tags(blk), (Strings{"a"}));
    EXPECT_EQ(tagged("b"), Strings{});
    // The set call adds to the list and does not replace it. p and q go in ahead of the existing
    // a, the text with a newline ends the call, and r is not reached, which leaves {q, p, a}.
    const char* set[] = {"p", "q", "bad\n", "r"};
    reports().clear();
    EXPECT_EQ(covrex_SetScopeTags(db, blk, 4, set), -1);  // stops at the bad one
    EXPECT_EQ(tags(blk), (Strings{"q", "p", "a"}));
    EXPECT_EQ(covrex_SetObjTags(db, blk, 2, nullptr), -1);
    EXPECT_EQ(reports().back().text, "Bad argument number 4 to COVREX API function covrex_SetObjTags.");
}

TEST_F(CovrexTags, ObjectsWithoutTagPlaces)
{
    covrexAttrValueT list{};
    list.type = COVREX_ATTR_KEYED_LIST;
    covrex_AttrAdd(db, top, -1, "l", &list);
    reports().clear();
    // The list handle has no place for tags. Adding to it fails with a report, while counting and
    // removing answer 0 and reading an entry answers -1.
    EXPECT_EQ(ucis_AddObjTag(db, list.u.list, "t"), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "Handle is not a valid object.");
    EXPECT_EQ(covrex_GetObjNumTags(db, list.u.list), 0);
    const char* t = nullptr;
    EXPECT_EQ(covrex_GetObjIthTag(db, list.u.list, 0, &t), -1);
    EXPECT_EQ(ucis_RemoveObjTag(db, list.u.list, "t"), 0);
    // A null database gives -1, but a null scope gives 0 together with a report.
    EXPECT_EQ(covrex_GetObjNumTags(nullptr, top), -1);
    reports().clear();
    EXPECT_EQ(covrex_GetScopeNumTags(db, nullptr), 0);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6800}));
}

TEST_F(CovrexTags, TaggingOrderAcrossKinds)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    covrexScope* sx = toggle("sx", COVREX_TOGGLE_SCALAR_EXT, 6);
    covrexTestRecord* test = testRecord("run1");

    // The three kinds of holder share one tag. The walk returns them oldest first, in the order
    // they were tagged, which is the reverse of how an object lists its own tags.
    EXPECT_EQ(covrexi_add_cover_tag(db, sx, 3, "T"), 0);
    EXPECT_EQ(ucis_AddObjTag(db, test, "T"), 0);
    EXPECT_EQ(ucis_AddObjTag(db, blk, "T"), 0);
    EXPECT_EQ(tagged("T"), (Strings{"sx[3]", "test:run1", "blk"}));

    // The plain form hands out the item record and loads the current item.
    covrexObjT obj = nullptr;
    ASSERT_EQ(covrex_BeginTaggedObj(db, "T", &obj), 1);
    // The item record alone does not say where the item sits, so the scope and index are read from
    // the database's current position, which this call has moved to bin 3 of sx.
    EXPECT_EQ(db->currentScope, sx);
    ASSERT_NE(db->currentItem, nullptr);
    EXPECT_EQ(db->currentItem->coverindex, 3);
    EXPECT_EQ(obj, db->currentItem->item);
    EXPECT_EQ(covrex_ObjKind(db, obj), 4);
    // Both names of the next call advance the same position, kept in db, so they can be mixed
    // within one walk. The third reference is the last, and the call after it answers 0.
    EXPECT_EQ(covrex_NextTagged(db, &obj), 1);
    EXPECT_EQ(obj, test);
    EXPECT_EQ(covrex_NextTaggedObj(db, &obj), 1);
    EXPECT_EQ(obj, blk);
    EXPECT_EQ(covrex_NextTagged(db, &obj), 0);
    // The object pointer may be null when just the existence of a tag is asked; an unknown or null
    // tag answers 0.
    EXPECT_EQ(covrex_BeginTagged(db, "T", nullptr), 1);
    EXPECT_EQ(covrex_BeginTaggedObj(db, "nope", &obj), 0);
    EXPECT_EQ(covrex_BeginTaggedObj(db, nullptr, &obj), 0);

    // The other bins of the shared toggle record have no tags; the test record has one.
    for (int i : {0, 1, 2, 4, 5})
        EXPECT_EQ(covrexi_get_cover_num_tags(db, sx, i), 0) << i;
    EXPECT_EQ(covrexi_get_cover_num_tags(db, sx, 3), 1);
    EXPECT_EQ(tags(test), (Strings{"T"}));

    // The UCIS iterators reach the same references.
    covrexIteratorT it = ucis_TaggedObjIterate(db, "T");
    // These iterators are separate objects that the caller frees. For a cover item the scan
    // returns the owning scope and puts the item's number in index.
    int index = -1;
    EXPECT_EQ(ucis_TaggedObjScan(db, it, &index), sx);
    EXPECT_EQ(index, 3);
    ucis_FreeIterator(db, it);
    it = ucis_ObjectTagsIterate(db, sx, 3);
    EXPECT_STREQ(ucis_ObjectTagsScan(db, it), "T");
    EXPECT_EQ(ucis_ObjectTagsScan(db, it), nullptr);
    ucis_FreeIterator(db, it);
}

TEST_F(CovrexTags, CoverItemHolders)
{
    covrexScope* two = toggle("t2", COVREX_TOGGLE_SCALAR, 2);
    // Tagging bin 1 must leave bin 0 without tags, although both belong to the same toggle.
    EXPECT_EQ(covrexi_add_cover_tag(db, two, 1, "hi"), 0);
    EXPECT_EQ(covrexi_get_cover_num_tags(db, two, 0), 0);
    EXPECT_EQ(covrexi_get_cover_num_tags(db, two, 1), 1);
    const char* t = nullptr;
    EXPECT_EQ(covrexi_get_cover_ith_tag(db, two, 1, 0, &t), 0);
    EXPECT_STREQ(t, "hi");
    reports().clear();
    // With two bins the valid indexes are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(covrexi_add_cover_tag(db, two, 2, "x"), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "Coveritem index 2 is out of range, parent scope has only 2 coveritems.");

    // Statement bins each have their own holder.
    bin(top, nullptr, COVREX_STMTBIN, 1, 10);
    // These two become cover items 0 and 1 of top. They differ in line number, and just the second
    // is tagged below.
    bin(top, nullptr, COVREX_STMTBIN, 1, 11);
    const char* both[] = {"s", "u"};
    EXPECT_EQ(covrexi_set_cover_tags(db, top, 1, 2, both), 0);
    EXPECT_EQ(covrexi_get_cover_num_tags(db, top, 0), 0);
    EXPECT_EQ(covrexi_get_cover_num_tags(db, top, 1), 2);
    EXPECT_EQ(tagged("s"), (Strings{"top[1]"}));

    // Removing the last tagged reference: the tag is gone from the index.
    EXPECT_EQ(covrexi_remove_cover_tag(db, two, 1, "hi"), 0);
    // That item was the tag's one reference, so a walk over the tag has nothing left to start on.
    covrexObjT obj = nullptr;
    EXPECT_EQ(covrex_BeginTaggedObj(db, "hi", &obj), 0);
    EXPECT_EQ(covrexi_get_cover_num_tags(db, two, 1), 0);

    // A removed item: the plain form answers 1 without an object, the forms with an
    // index go on to the next reference.
    ucis_AddObjTag(db, top, "s");
    // The tag now has two references, top[1] and then top. Removing the item empties the first but
    // keeps its place in the walk, which is what the two forms treat differently.
    ASSERT_EQ(covrex_RemoveCover(db, top, 1), 0);
    EXPECT_EQ(tagged("s"), (Strings{"top"}));
    // Preset to a real object, so the null below shows that the call wrote to it. The next step
    // then reaches top.
    obj = top;
    EXPECT_EQ(covrex_BeginTaggedObj(db, "s", &obj), 1);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(covrex_NextTagged(db, &obj), 1);
    EXPECT_EQ(obj, top);
}

TEST_F(CovrexTags, TagIndexOrderAndSwitch)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    for (const char* t : {"m", "b", "z", "B"})
        ucis_AddObjTag(db, blk, t);
    std::vector<std::string> order;
    // A null start gives the first tag, and each text is passed back to get the one after it. The
    // order is by character code and not by time of adding, so the capital B comes before b.
    for (const char* t = covrex_NextTag(db, nullptr); t; t = covrex_NextTag(db, t))
        order.push_back(t);
    EXPECT_EQ(order, (Strings{"B", "b", "m", "z"}));

    // Removing the scope forgets its references.
    ASSERT_EQ(covrex_RemoveScope(db, blk), 0);
    covrexObjT obj = nullptr;
    EXPECT_EQ(covrex_BeginTaggedObj(db, "m", &obj), 0);

    // From here on the object still stores its tags, but the index no longer learns of them, so a
    // walk over the tag finds nothing.
    covrexi_disable_tag_index(db);
    ucis_AddObjTag(db, top, "late");
    EXPECT_EQ(tags(top), (Strings{"late"}));
    EXPECT_EQ(covrex_BeginTaggedObj(db, "late", &obj), 0);
}

TEST_F(CovrexTags, StreamedTagBlocks)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    // In this mode the tags are one text with a newline after each, so two newlines make two tags.
    // A newline inside a tag would split it in two here.
    blk->tags = covrexi_strdup(db, "one\ntwo\n");
    db->mode = COVREX_MODE_READ_STREAM;  // as a streaming read hands the scope out
    EXPECT_EQ(covrex_GetObjNumTags(db, blk), 2);
    const char* t = nullptr;
    EXPECT_EQ(covrex_GetObjIthTag(db, blk, 1, &t), 0);
    EXPECT_STREQ(t, "two");
    // Reading past the end answers 0 with a null text in this mode, where an in-memory list
    // answers -1.
    t = "x";
    EXPECT_EQ(covrex_GetObjIthTag(db, blk, 5, &t), 0);
    EXPECT_EQ(t, nullptr);
    // Design units keep lists also there.
    ucis_AddObjTag(db, du, "d");
    EXPECT_EQ(covrex_GetObjNumTags(db, du), 1);
    // The mode and the field are put back before the fixture cleans up, so that in-memory code
    // does not meet the text block.
    db->mode = COVREX_MODE_IN_MEMORY;
    blk->tags = nullptr;
}

TEST_F(CovrexTags, TestplanLinksAndSamples)
{
    covrexScope* plan = scope(nullptr, "plan", COVREX_TESTPLAN);
    covrexScope* sub = scope(plan, "sub", COVREX_TESTPLAN);
    covrexScope* lonely = scope(nullptr, "lonely", COVREX_TESTPLAN);
    covrexScope* cg1 = scope(top, "cg1", COVREX_COVERGROUP);
    covrexScope* cg2 = scope(top, "cg2", COVREX_COVERGROUP);
    covrexScope* cg3 = scope(top, "cg3", COVREX_COVERGROUP);
    covrexTestRecord* test = testRecord("run");
    // Tags are the links: p1 joins plan to cg1 and the test, and p2 joins sub to cg2. cg3 and
    // lonely stay without tags for the negative cases.
    addInt(cg1, -1, "NUMSAMPLED", 5);
    addInt(cg2, -1, "NUMSAMPLED", 7);
    ucis_AddObjTag(db, plan, "p1");
    ucis_AddObjTag(db, cg1, "p1");
    ucis_AddObjTag(db, test, "p1");
    ucis_AddObjTag(db, sub, "p2");
    ucis_AddObjTag(db, cg2, "p2");

    int64_t sum = 0;
    // plan reaches cg1 through its own tag and cg2 through its child sub, hence 5 + 7 = 12. Where
    // nothing is found the call answers 0, and for cg3 the sum is set to -1.
    EXPECT_EQ(covrexi_get_num_samples(db, plan, &sum, nullptr), 1);
    EXPECT_EQ(sum, 12);
    EXPECT_EQ(covrexi_get_num_samples(db, cg3, &sum, nullptr), 0);
    EXPECT_EQ(sum, -1);
    EXPECT_EQ(covrexi_get_num_samples(db, lonely, &sum, nullptr), 0);

    // Per test: element (the one test of the mask) of the "#SAMPLES#" array.
    int32_t perTest[] = {4, 9, 2};
    covrexAttrValueT arr{};
    arr.type = COVREX_ATTR_MEMBLK;
    arr.u.mvalue.size = sizeof perTest;
    arr.u.mvalue.value = reinterpret_cast<uint8_t*>(perTest);
    covrex_AttrAdd(db, cg1, -1, "#SAMPLES#", &arr);
    // Only bit 1 is set, so element 1 of the array is taken: 9, in place of the 5 that cg1 gives
    // without a mask.
    uint8_t bits[] = {0x2};
    covrexBitVector mask{bits, 8, 1};
    EXPECT_EQ(covrexi_get_num_samples(db, cg1, &sum, &mask), 1);
    EXPECT_EQ(sum, 9);

    // The tagged-object cursor survives the queries.
    covrexObjT obj = nullptr;
    // Stops on plan, the first object tagged p1. The queries below look up tags themselves, yet
    // the next step must still go to cg1, the second.
    ASSERT_EQ(covrex_BeginTaggedObj(db, "p1", &obj), 1);
    EXPECT_EQ(covrexi_testplan_unlinked(db, cg1), 0);
    EXPECT_EQ(covrexi_testplan_unlinked(db, cg3), 1);
    EXPECT_EQ(covrexi_testplan_unlinked(db, plan), 0);
    EXPECT_EQ(covrexi_testplan_unlinked(db, lonely), 1);
    EXPECT_EQ(covrexi_tag_unlinked(db, cg1), 0);  // shares p1 with a test and a plan
    EXPECT_EQ(covrexi_tag_unlinked(db, cg3), 1);
    addInt(test, -1, "TESTSTATUS", 4);
    // With this status the test counts as unlinked even though it still carries p1.
    EXPECT_EQ(covrexi_tag_unlinked(db, test), 1);
    EXPECT_EQ(covrex_NextTagged(db, &obj), 1);
    EXPECT_EQ(obj, cg1);
}

TEST_F(CovrexTags, CloningCarriesTagsAndAttributes)
{
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    ucis_AddObjTag(db, blk, "first");
    ucis_AddObjTag(db, blk, "second");
    addText(blk, -1, "note", "kept");
    bin(blk, nullptr, COVREX_STMTBIN, 1, 5);
    covrexi_add_cover_tag(db, blk, 0, "itemtag");
    addInt(blk, 0, "itemattr", 3);

    covrexT other = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // The fixture keeps track of this second database along with its own.
    opened.push_back(other);
    covrexScope* copy = covrex_CloneScope(other, nullptr, db, blk, 1 | 2 | 4, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(covrex_GetObjNumTags(other, copy), 2);
    const char* t = nullptr;
    // Index 0 must still be the newest tag. A copy that walked the list from the front and added
    // each tag in turn would come out reversed.
    covrex_GetObjIthTag(other, copy, 0, &t);
    EXPECT_STREQ(t, "second");
    EXPECT_STREQ(covrex_AttrMatch(other, copy, -1, "note")->u.svalue, "kept");
    // This compares addresses, not texts: the copy needs its own string, because the two databases
    // are closed separately.
    EXPECT_NE(covrex_AttrMatch(other, copy, -1, "note")->u.svalue,
              covrex_AttrMatch(db, blk, -1, "note")->u.svalue);
    ASSERT_EQ(covrex_GetScopeNumCovers(other, copy), 1);
    EXPECT_EQ(covrexi_get_cover_num_tags(other, copy, 0), 1);
    EXPECT_EQ(covrex_AttrMatch(other, copy, 0, "itemattr")->u.ivalue, 3);
    covrexObjT obj = nullptr;
    int index = -1;
    // The cloned item's tag must be in the index of the target database too, pointing at the copy
    // and not at blk.
    EXPECT_EQ(covrexi_begin_tagged_with_index(other, "itemtag", &obj, &index), 1);
    EXPECT_EQ(obj, copy);
    EXPECT_EQ(index, 0);
}

}  // namespace

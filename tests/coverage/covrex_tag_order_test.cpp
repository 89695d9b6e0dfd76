// The tags of an object keep their order through saves, loads, streaming reads and
// merges, in both file forms: a file is read back into the lists it was written from.
#include "covrex_merge_support.h"

#include "coverage/covrex_tags.h"

namespace {

using Strings = std::vector<std::string>;

const Strings kAdded = {"first", "second", "third"};  // in the order added

// Reads the tags in the order the library hands them out. A negative coverindex reads the object's
// own list; 0 or more reads the list of that cover item, and obj must then be a scope because it
// is cast to one.
Strings tagsOf(covrexT db, covrexObjT obj, int coverindex = -1)
{
    Strings out;
    int n = coverindex < 0 ? covrex_GetObjNumTags(db, obj)
                           : covrexi_get_cover_num_tags(db, static_cast<covrexScope*>(obj), coverindex);
    for (int i = 0; i < n; ++i) {
        const char* t = nullptr;
        if (coverindex < 0)
            covrex_GetObjIthTag(db, obj, i, &t);
        else
            covrexi_get_cover_ith_tag(db, static_cast<covrexScope*>(obj), coverindex, i, &t);
        out.push_back(t ? t : "?");
    }
    return out;
}

/// What every reader must answer: the order the calls give right after adding.
Strings expectedOrder()
{
    // The order is asked of a fresh database rather than written down here, so the test checks
    // that later steps keep it, whichever way the add call sorts.
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    covrexScopeT du = covrex_CreateScope(db, nullptr, "work.x", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    for (const std::string& t : kAdded)
        ucis_AddObjTag(db, du, t.c_str());
    Strings order = tagsOf(db, du);
    covrex_Close(db);
    return order;
}

class CovrexTagOrder : public CovrexMerge {
protected:
    /// Tags on the design unit, the instance, a block and the block's first statement.
    covrexT tagged()
    {
        // The callback's db parameter hides the outer db, which is still uninitialised while
        // design() runs. A failed assertion inside leaves just the callback, so tagged() still
        // returns a database.
        covrexT db = design("t", "1", "sig", 0, {1}, 0, [](covrexT db, covrexScopeT top) {
            covrexSourceInfoT src = at(3);
            covrexScopeT blk = covrex_CreateScope(db, top, "blk", &src, 1, 1, COVREX_BLOCK, 0);
            ASSERT_NE(blk, nullptr);
            covrexCoverDataT d = countData(COVREX_STMTBIN, 1);
            ASSERT_GE(covrex_CreateNextCover(db, blk, nullptr, &d, &src), 0);
            for (const std::string& t : kAdded) {
                ucis_AddObjTag(db, covrex_MatchDU(db, "work.top"), t.c_str());
                ucis_AddObjTag(db, top, t.c_str());
                ucis_AddObjTag(db, blk, t.c_str());
                covrexi_add_cover_tag(db, static_cast<covrexScope*>(blk), 0, t.c_str());
            }
        });
        return db;
    }

    void check(covrexT db, const Strings& want, const std::string& where)
    {
        SCOPED_TRACE(where);
        // Each holder is looked up by name or path, since handles of the saved database do not
        // belong to the one loaded from its file.
        EXPECT_EQ(tagsOf(db, covrex_MatchDU(db, "work.top")), want);
        EXPECT_EQ(tagsOf(db, covrex_MatchScopeByPath(db, "top")), want);
        covrexScopeT blk = covrex_MatchScopeByPath(db, "top/blk");
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(tagsOf(db, blk), want);
        EXPECT_EQ(tagsOf(db, blk, 0), want);
    }
};

// Filled through the callback's user pointer. blk stays empty if the stream does not deliver that
// scope, which then fails against the non-empty list wanted.
struct StreamSeen {
    Strings blk;
};

int streamTags(void* ud, covrexCBDataT* d)
{
    if (d->reason == COVREX_REASON_SCOPE &&
        std::strcmp(covrex_GetScopeName(d->db, static_cast<covrexScopeT>(d->obj)), "blk") == 0)
        static_cast<StreamSeen*>(ud)->blk = tagsOf(d->db, d->obj);
    return COVREX_SCAN_CONTINUE;
}

TEST_F(CovrexTagOrder, SavesLoadsAndMergesKeepTheOrder)
{
    const Strings want = expectedOrder();
    // Without this, an empty list on both sides would pass the comparisons below.
    ASSERT_EQ(want.size(), kAdded.size());
    for (int textForm : {0, 1}) {
        SCOPED_TRACE(textForm ? "text form" : "token form");
        covrexT db = tagged();
        check(db, want, "as made");
        std::string file = saveAs(db, textForm);
        // Round 2 reads the file saved from the database loaded in round 1, so lists built by the
        // reader are written and read back too.
        for (int round = 1; round <= 2; ++round) {
            covrexT back = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
            ASSERT_NE(back, nullptr);
            check(back, want, "loaded, round " + std::to_string(round));
            StreamSeen seen;
            EXPECT_EQ(covrex_OpenReadStreamV(file.c_str(), streamTags, &seen, COVREX_API_VERSION), 0);
            EXPECT_EQ(seen.blk, want) << "streamed, round " << round;
            file = saveAs(back, textForm);
        }
        // The reset takes no database, so the state it clears could otherwise carry over from the
        // token-form pass to the text-form pass.
        covrexi_merge_state_reset();
        covrexT out = newDb();
        MergeLevel ml;
        for (int rc : merge(out, ml, 1, {file}))
            EXPECT_EQ(rc, 0);
        check(out, want, "merged");
        covrex_Close(out);
    }
}

}  // namespace

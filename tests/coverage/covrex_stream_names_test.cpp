// What a streaming read hands out keeps its place in the tree: every scope knows its
// parent, and a toggle's canonical name is the full name whatever the file form, also
// after a merge has read it, written it and been read again.
#include "covrex_merge_support.h"

#include <map>

namespace {

/// The toggles every database of these tests holds under "top" (separator '/'): the name
/// and the canonical name given at creation (NULL: its own path).
struct ToggleCase {
    const char* name;
    const char* canon;
    uint32_t flags;
    const char* expected;  ///< the canonical name every reader must answer
};

const ToggleCase kToggles[] = {
    {"ck", "top.ck", 0, "top.ck"},              // a name no scope of the path gives
    {"rst", "top/rst", 0, "top/rst"},           // the toggle's own path
    {"d", "top/q", 0, "top/q"},                 // a sibling's path
    {"en", "chip/core/en", 0, "chip/core/en"},  // a path outside the tree
    {"own", nullptr, 0x10000, "top/own"},       // derived from the path
    {"none", nullptr, 0, "(null)"},             // none at all
};

struct Streamed {
    std::map<std::string, std::string> canon;  ///< toggle name -> canonical name
    std::map<std::string, std::string> up;     ///< scope name -> names up to the top
};

int collect(void* ud, covrexCBDataT* d)
{
    auto* out = static_cast<Streamed*>(ud);
    if (d->reason != COVREX_REASON_SCOPE && d->reason != COVREX_REASON_DU)
        return COVREX_SCAN_CONTINUE;
    auto* s = static_cast<covrexScopeT>(d->obj);
    const char* name = covrex_GetScopeName(d->db, s);
    std::string chain;
    for (covrexScopeT p = covrex_ScopeParent(d->db, s); p; p = covrex_ScopeParent(d->db, p))
        chain += std::string(chain.empty() ? "" : ",") + covrex_GetScopeName(d->db, p);
    out->up[name ? name : "?"] = chain;
    if (covrex_GetScopeType(d->db, s) == COVREX_TOGGLE) {
        const char* canon = nullptr;
        int kind = 0, dir = 0;
        EXPECT_EQ(covrex_GetToggleInfo(d->db, s, &canon, &kind, &dir), 0);
        out->canon[name] = canon ? canon : "(null)";
    }
    return COVREX_SCAN_CONTINUE;
}

Streamed stream(const std::string& file)
{
    Streamed got;
    EXPECT_EQ(covrex_OpenReadStreamV(file.c_str(), collect, &got, COVREX_API_VERSION), 0) << file;
    return got;
}

class CovrexStreamNames : public CovrexMerge {
protected:
    covrexT withToggles()
    {
        return design("t", "1", "sig", 0, {1}, 0, [](covrexT db, covrexScopeT top) {
            for (const ToggleCase& c : kToggles) {
                covrexScopeT tg = covrex_CreateToggle(db, top, c.name, c.canon, c.flags, 4, 0);
                ASSERT_NE(tg, nullptr) << c.name;
                covrexCoverDataT d = countData(COVREX_TOGGLEBIN, 1);
                covrex_CreateNextCover(db, tg, "toggle_low", &d, nullptr);
                covrex_CreateNextCover(db, tg, "toggle_high", &d, nullptr);
            }
        });
    }

    static std::string canonOf(covrexT db, const char* toggle)
    {
        covrexScopeT s = covrex_MatchScopeByPath(db, (std::string("top/") + toggle).c_str());
        const char* canon = nullptr;
        int kind = 0, dir = 0;
        if (!s || covrex_GetToggleInfo(db, s, &canon, &kind, &dir) != 0)
            return "(no toggle)";
        return canon ? canon : "(null)";
    }
};

TEST_F(CovrexStreamNames, CanonicalNamesStayTheSameThroughMerges)
{
    for (int textForm : {0, 1}) {
        SCOPED_TRACE(textForm ? "text form" : "token form");
        std::string fresh = saveAs(withToggles(), textForm);
        std::string last = fresh;
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("merge " + std::to_string(round));
            // A streaming read of the file sees the names a loaded database has.
            Streamed seen = stream(last);
            covrexT loaded = covrex_OpenV(last.c_str(), COVREX_API_VERSION);
            ASSERT_NE(loaded, nullptr);
            for (const ToggleCase& c : kToggles) {
                EXPECT_EQ(seen.canon[c.name], c.expected) << c.name;
                EXPECT_EQ(canonOf(loaded, c.name), c.expected) << c.name;
            }
            covrex_Close(loaded);
            covrexi_merge_state_reset();
            covrexT out = newDb();
            MergeLevel ml;
            for (int rc : merge(out, ml, 1, {last, fresh}))
                EXPECT_EQ(rc, 0);
            for (const ToggleCase& c : kToggles)
                EXPECT_EQ(canonOf(out, c.name), c.expected) << c.name;
            last = saveAs(out, textForm);
        }
    }
}

TEST_F(CovrexStreamNames, StreamedScopesKnowTheirParents)
{
    covrexT db = design("t", "1", "sig", 0, {1}, 0, [](covrexT db, covrexScopeT top) {
        covrexSourceInfoT src = at(5);
        covrexScopeT blk = covrex_CreateScope(db, top, "blk", &src, 1, 1, COVREX_BLOCK, 0);
        ASSERT_NE(blk, nullptr);
        covrexScopeT cg = covrex_CreateScope(db, blk, "cg", &src, 1, 1, COVREX_COVERGROUP, 0);
        ASSERT_NE(cg, nullptr);
        covrexScopeT cp = covrex_CreateScope(db, cg, "cp", &src, 1, 1, COVREX_COVERPOINT, 0);
        ASSERT_NE(cp, nullptr);
        covrexCoverDataT d = countData(COVREX_CVGBIN, 1);
        covrex_CreateNextCover(db, cp, "b", &d, nullptr);
        int32_t range[2] = {1, 0};
        covrexScopeT g = covrex_CreateGroupScope(db, blk, 8196, "vec", 0, 1, range);
        ASSERT_NE(g, nullptr);
        covrexScopeT bit = covrex_CreateToggle(db, g, "1", nullptr, 0x10000, 4, 0);
        ASSERT_NE(bit, nullptr);
        covrexCoverDataT t = countData(COVREX_TOGGLEBIN, 1);
        covrex_CreateNextCover(db, bit, "toggle_low", &t, nullptr);
        covrex_CreateNextCover(db, bit, "toggle_high", &t, nullptr);
    });
    struct Row {
        const char* scope;
        const char* up;  // the parents' names, innermost first
    };
    const Row rows[] = {
        {"work.top", ""},  {"top", ""},          {"clk", "top"},     {"blk", "top"},
        {"cg", "blk,top"}, {"cp", "cg,blk,top"}, {"vec", "blk,top"}, {"1", "vec,blk,top"},
    };
    std::string token = saveAs(db, 0);
    covrexT again = covrex_OpenV(token.c_str(), COVREX_API_VERSION);
    ASSERT_NE(again, nullptr);
    std::string text = saveAs(again, 1);
    for (const std::string& file : {token, text}) {
        SCOPED_TRACE(file);
        Streamed seen = stream(file);
        for (const Row& r : rows) {
            ASSERT_TRUE(seen.up.count(r.scope)) << r.scope;
            EXPECT_EQ(seen.up[r.scope], r.up) << r.scope;
        }
        // The bit's canonical name follows from its path, the one of "clk" is none.
        EXPECT_EQ(seen.canon["1"], "top/blk/vec/1");
        EXPECT_EQ(seen.canon["clk"], "(null)");
    }
}

}  // namespace

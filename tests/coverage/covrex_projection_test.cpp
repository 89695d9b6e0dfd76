// Covergroup projections: instances move into a covergroup one level up and back, the
// emptied covergroups go, the others are rebuilt, a second apply changes nothing, and
// covergroups without the projection flag stay as they are.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_projection.h"

namespace covtest {
namespace {

class CovrexProjection : public CovrexParts {
protected:
    covrexScope* u1 = nullptr;
    covrexScope* u2 = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        u1 = scope(top, "u1", COVREX_BLOCK);
        u2 = scope(top, "u2", COVREX_BLOCK);
        // top/u1/cgA: i1 and i2 go to "all"; top/u2/cgB: j1 goes, j2 stays.
        covergroup(u1, "cgA", {{"i1", "all"}, {"i2", "all"}});
        covergroup(u2, "cgB", {{"j1", "all"}, {"j2", nullptr}});
    }

    covrexScope* covergroup(covrexScope* parent, const char* name,
                            const std::vector<std::pair<const char*, const char*>>& instances,
                            bool projectable = true)
    {
        covrexScope* cg = scope(parent, name, COVREX_COVERGROUP);
        if (projectable)
            cg->flags |= COVREX_SCOPE_CVG_PROJECTABLE;
        // A rebuild then sums the instance bins into the type-level bins.
        covrexi_attr_set_int(db, cg, -1, "MERGEINSTANCES", 1);
        covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
        bin(cp, "b0", COVREX_CVGBIN, 7);
        for (const auto& [inst, into] : instances) {
            covrexScope* i = scope(cg, inst, COVREX_COVERINSTANCE);
            bin(scope(i, "cp", COVREX_COVERPOINT), "b0", COVREX_CVGBIN, 1);
            if (into) {
                covrexAttrValueT v{};
                v.type = COVREX_ATTR_STRING;
                v.u.svalue = into;
                covrex_AttrAdd(db, i, -1, "PROJECTIONNAME", &v);
            }
        }
        return cg;
    }

    /// "path: child child ..." for every covergroup below top, in walk order.
    std::string layout()
    {
        std::string out;
        std::vector<covrexScope*> todo{top};
        while (!todo.empty()) {
            covrexScope* s = todo.front();
            todo.erase(todo.begin());
            for (covrexScope* c = covrex_NextSubScope(db, s, nullptr, ~0ull); c;
                 c = covrex_NextSubScope(db, s, c, ~0ull)) {
                if (c->type == COVREX_COVERGROUP) {
                    out += covrexi_scope_path(db, c);
                    out += ":";
                    for (covrexScope* i = covrex_NextSubScope(db, c, nullptr, COVREX_COVERINSTANCE); i;
                         i = covrex_NextSubScope(db, c, i, COVREX_COVERINSTANCE))
                        out += std::string(" ") + i->name;
                    out += "\n";
                } else if (c->type == COVREX_INSTANCE || c->type == COVREX_BLOCK) {
                    todo.push_back(c);
                }
            }
        }
        return out;
    }

    /// The count of bin b0 of the type-level coverpoint of the covergroup at path.
    int64_t typeCount(const char* path)
    {
        covrexScope* cp = covrex_MatchScopeByPath(db, (std::string(path) + "/cp").c_str());
        covrexCoverDataT d{};
        if (!cp || covrex_GetCoverData(db, cp, 0, nullptr, &d, nullptr) != 0)
            return -1;
        return static_cast<int64_t>(d.data.int64);
    }
    /// Gives that bin a count that no rebuild would leave.
    void makeStale(const char* path)
    {
        covrexScope* cp = covrex_MatchScopeByPath(db, (std::string(path) + "/cp").c_str());
        ASSERT_NE(cp, nullptr);
        covrex_SetCoverCount(db, cp, 0, 99);
    }

    std::string text(const char* path, const char* key)
    {
        covrexScope* s = covrex_MatchScopeByPath(db, path);
        if (!s)
            return "<no scope>";
        const covrexAttrValueT* v = covrex_AttrMatch(db, s, -1, key);
        return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : "<none>";
    }
};

TEST_F(CovrexProjection, ApplyMovesInstancesUpAndTwiceChangesNothing)
{
    const std::string before = layout();
    EXPECT_EQ(before, "top/u1/cgA: i1 i2\ntop/u2/cgB: j1 j2\n");
    ASSERT_EQ(covrexi_apply_projections(db, 1), 0);
    EXPECT_EQ(db->projections, 1);
    const std::string after = "top/all: i1 i2 j1\ntop/u2/cgB: j2\n";
    EXPECT_EQ(layout(), after);
    EXPECT_EQ(text("/top/all/j1", "#PROJECTIONFROM#"), "u2");
    EXPECT_EQ(text("/top/all/j1", "#CVGTYPENAME#"), "cgB");
    // The covergroup made takes the type-level coverpoint of its first source and is
    // rebuilt from its instances, and so is the one that kept an instance.
    EXPECT_EQ(typeCount("/top/all"), 3);
    EXPECT_EQ(typeCount("/top/u2/cgB"), 1);
    EXPECT_EQ(covrexi_scope_language(covrex_MatchScopeByPath(db, "/top/all")), 10);

    makeStale("/top/all");
    makeStale("/top/u2/cgB");
    ASSERT_EQ(covrexi_apply_projections(db, 1), 0);
    EXPECT_EQ(layout(), after);
    EXPECT_EQ(typeCount("/top/all"), 99);  // nothing moved: nothing rebuilt
    EXPECT_EQ(typeCount("/top/u2/cgB"), 99);
}

TEST_F(CovrexProjection, UndoPutsInstancesBackUnderTheirFormerNames)
{
    ASSERT_EQ(covrexi_apply_projections(db, 1), 0);
    makeStale("/top/u2/cgB");
    ASSERT_EQ(covrexi_apply_projections(db, 0), 0);
    EXPECT_EQ(layout(), "top/u1/cgA: i1 i2\ntop/u2/cgB: j2 j1\n");
    // The covergroup made again and the one that got its instance back are rebuilt.
    EXPECT_EQ(typeCount("/top/u1/cgA"), 2);
    EXPECT_EQ(typeCount("/top/u2/cgB"), 2);
    EXPECT_EQ(covrexi_scope_language(covrex_MatchScopeByPath(db, "/top/u1/cgA")),
              covrexi_scope_language(covrex_MatchScopeByPath(db, "/top/u1/cgA/i1")));
    EXPECT_EQ(text("/top/u1/cgA/i1", "#PROJECTIONFROM#"), "<none>");
    EXPECT_EQ(text("/top/u1/cgA/i1", "#CVGTYPENAME#"), "<none>");
    EXPECT_EQ(text("/top/u1/cgA/i1", "PROJECTIONNAME"), "all");
    // Applying again after the undo projects again.
    ASSERT_EQ(covrexi_apply_projections(db, 1), 0);
    EXPECT_EQ(layout(), "top/all: i1 i2 j1\ntop/u2/cgB: j2\n");
}

TEST_F(CovrexProjection, OnlyFlaggedCovergroupsTakePartAndExistingTargetsKeepTheirOwn)
{
    covrexScope* u3 = scope(top, "u3", COVREX_BLOCK);
    covergroup(u3, "cgC", {{"k1", "all"}}, false);
    // A covergroup of the target's name is there already with an instance of its own.
    covergroup(top, "all", {{"own", nullptr}});
    ASSERT_EQ(covrexi_apply_projections(db, 1), 0);
    EXPECT_EQ(layout(), "top/all: own i1 i2 j1\ntop/u2/cgB: j2\ntop/u3/cgC: k1\n");
    // Undoing takes back only what was projected.
    ASSERT_EQ(covrexi_apply_projections(db, 0), 0);
    EXPECT_EQ(layout(), "top/all: own\ntop/u1/cgA: i1 i2\ntop/u2/cgB: j2 j1\ntop/u3/cgC: k1\n");
}

TEST_F(CovrexProjection, StreamingModesOnlyNoteTheRequestAndBadHandlesFail)
{
    const int32_t mode = db->mode;
    db->mode = COVREX_MODE_READ_STREAM;
    EXPECT_EQ(covrexi_apply_projections(db, 1), 0);
    db->mode = mode;
    EXPECT_EQ(db->projections, 1);
    EXPECT_EQ(layout(), "top/u1/cgA: i1 i2\ntop/u2/cgB: j1 j2\n");
    EXPECT_EQ(covrexi_apply_projections(nullptr, 1), -1);
}

}  // namespace
}  // namespace covtest

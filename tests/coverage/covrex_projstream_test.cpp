// The covergroup projection layer of streaming reads, between the real file reader and a
// client: covergroup contents are held back and replayed merged at each covergroup end or
// projection class end, a covergroup without instances is never replayed, nested classes
// get containers of their own, and every other record reaches the client as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_projection.h"
#include "coverage/covrex_projstream.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_typecov.h"

namespace {

/// What the client saw, one line per record.
struct Client {
    std::vector<std::string> lines;
    std::string stopAt;  ///< answer -2 at the scope start of this name
};

int client(void* user, covrexCBDataT* d)
{
    auto* c = static_cast<Client*>(user);
    auto* s = static_cast<covrexScope*>(d->obj);
    std::string line = std::to_string(d->reason) + " ";
    if (d->reason == COVREX_REASON_CVBIN) {
        char* name = nullptr;
        covrexCoverDataT data{};
        covrex_GetCoverData(d->db, s, d->coverindex, &name, &data, nullptr);
        line += std::string(s && s->name ? s->name : "?") + ":" + (name ? name : "?") + "=" +
                std::to_string(data.data.int64);
    } else if (s && (d->reason == COVREX_REASON_SCOPE || d->reason == COVREX_REASON_ENDSCOPE)) {
        line += s->name ? s->name : "?";
    }
    c->lines.push_back(line);
    if (d->reason == COVREX_REASON_SCOPE && s && s->name && c->stopAt == s->name)
        return COVREX_SCAN_STOP;
    return COVREX_SCAN_CONTINUE;
}

/// Stands where the file reader keeps its callback: installs the layer at the first
/// projectable covergroup while the database asks for projections.
struct Reader {
    covrexCBFuncT cb = client;
    void* ud = nullptr;
    uint8_t installed = 0;
    int installs = 0;
};

int reader(void* user, covrexCBDataT* d)
{
    auto* r = static_cast<Reader*>(user);
    auto* s = static_cast<covrexScope*>(d->obj);
    if (!r->installed && d->reason == COVREX_REASON_SCOPE && s && s->type == COVREX_COVERGROUP &&
        (s->flags & COVREX_SCOPE_PROJECTION)) {
        if (covrexi_projection_install(&r->cb, &r->ud, &r->installed)) {
            r->installed = 1;
            ++r->installs;
        }
    }
    return r->cb(r->ud, d);
}

class ProjectionStream : public ::testing::Test {
protected:
    std::string dir;
    covrexT db = nullptr;
    covrexScope* top = nullptr;

    void SetUp() override
    {
        covrexi_reset_handle_state();
        char tmpl[] = "/tmp/covrex_projstream_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.top", nullptr, 1, 1, COVREX_DU_MODULE, 0);
        top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 1, COVREX_INSTANCE, du, 0);
    }
    void TearDown() override
    {
        if (db)
            covrex_Close(db);
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    covrexScope* make(covrexScope* parent, const char* name, uint64_t type, uint32_t flags = 0)
    {
        covrexScope* s = covrex_CreateScope(db, parent, name, nullptr, 1, 1, type, flags);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }

    void bin(covrexScope* s, const char* name, uint64_t count, uint64_t type = COVREX_CVGBIN)
    {
        covrexCoverDataT d{};
        d.type = type;
        d.data.int64 = count;
        d.goal = 1;
        d.weight = 1;
        ASSERT_GE(covrex_CreateNextCover(db, s, name, &d, nullptr), 0) << name;
    }

    /// A projectable covergroup with a type-level coverpoint and the instances given
    /// (name, projection name or NULL, hits of bin b0).
    covrexScope* covergroup(covrexScope* parent, const char* name,
                            std::vector<std::tuple<const char*, const char*, int>> instances)
    {
        covrexScope* cg = make(parent, name, COVREX_COVERGROUP, COVREX_SCOPE_PROJECTION);
        covrexAttrValueT one{};
        one.type = COVREX_ATTR_INT;
        one.u.ivalue = 1;
        covrex_AttrAdd(db, cg, -1, "MERGEINSTANCES", &one);
        bin(make(cg, "cp", COVREX_COVERPOINT), "b0", 99);
        for (const auto& [inst, into, hits] : instances) {
            covrexScope* i = make(cg, inst, COVREX_COVERINSTANCE);
            if (into) {
                covrexAttrValueT v{};
                v.type = COVREX_ATTR_STRING;
                v.u.svalue = into;
                covrex_AttrAdd(db, i, -1, "PROJECTIONNAME", &v);
            }
            bin(make(i, "cp", COVREX_COVERPOINT), "b0", static_cast<uint64_t>(hits));
        }
        return cg;
    }

    std::vector<std::string> stream(Client& c, Reader& r)
    {
        const std::string file = dir + "/p.cdb";
        EXPECT_EQ(covrexi_token_save(db, file.c_str()), 0);
        r.ud = &c;
        EXPECT_EQ(covrex_OpenReadStreamV(file.c_str(), reader, &r, COVREX_API_VERSION), 0);
        // A read that ends with the layer still in place hands the reader its own values
        // back (as the reader does at its end).
        if (r.cb == covrexi_projection_callback)
            covrexi_projection_finish(static_cast<CovrexProjectionState*>(r.ud));
        return c.lines;
    }

    static std::vector<std::string> scopesOnly(const std::vector<std::string>& lines)
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l[0] == '3' || l[0] == '4' || l[0] == '5')
                out.push_back(l);
        return out;
    }
};

TEST_F(ProjectionStream, CovergroupsAreReplayedMergedAndNestedClassesGetTheirOwn)
{
    covergroup(top, "cg0", {{"a0", "p0", 1}, {"a1", nullptr, 2}});
    covrexScope* blk = make(top, "blk", COVREX_BLOCK);
    bin(blk, "s", 5, COVREX_STMTBIN);
    covrexScope* cls1 = make(top, "cls1", COVREX_CLASS_TYPE, COVREX_SCOPE_PROJECTION);
    covergroup(cls1, "cg1", {{"i1", "p1", 3}});
    covrexScope* cls2 = make(cls1, "cls2", COVREX_CLASS_TYPE, COVREX_SCOPE_PROJECTION);
    covergroup(cls2, "cg2", {{"i2", "p2", 4}});
    covergroup(cls2, "cgE", {});
    Client c;
    Reader r;
    std::vector<std::string> got = scopesOnly(stream(c, r));
    // A covergroup's replay: the covergroup, its type-level coverpoint summed from the
    // instances (not the 99 stored for the type), then each instance.
    auto replayed = [](const char* cg, const char* inst, int hits) {
        const std::string h = "4 cp:b0=" + std::to_string(hits);
        return std::vector<std::string>{std::string("3 ") + cg,
                                        "3 cp",
                                        h,
                                        "5 cp",
                                        std::string("3 ") + inst,
                                        "3 cp",
                                        h,
                                        "5 cp",
                                        std::string("5 ") + inst,
                                        std::string("5 ") + cg};
    };
    std::vector<std::string> want = {"5 work.top", "3 top"};
    // cg0 outside classes: its own instance at its end, then the covergroup a0 joined.
    for (auto part : {replayed("cg0", "a1", 2), replayed("p0", "a0", 1)})
        want.insert(want.end(), part.begin(), part.end());
    // Other scopes and bins pass as they are.
    for (const char* line : {"3 blk", "4 blk:#stmt#0#0#=5", "5 blk", "3 cls1", "3 cls2"})
        want.push_back(line);
    // The inner class's projected covergroup at its end (cgE, without instances, never).
    auto inner = replayed("p2", "i2", 4);
    want.insert(want.end(), inner.begin(), inner.end());
    want.push_back("5 cls2");
    auto outer = replayed("p1", "i1", 3);
    want.insert(want.end(), outer.begin(), outer.end());
    for (const char* line : {"5 cls1", "5 top"})
        want.push_back(line);
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.installs, 1);
    // The outermost class end gave the reader its own callback back.
    EXPECT_EQ(r.cb, client);
    EXPECT_EQ(r.ud, &c);
}

TEST_F(ProjectionStream, StopDuringAReplayStopsTheRead)
{
    covergroup(top, "cg0", {{"a1", nullptr, 2}});
    covrexScope* blk = make(top, "blk", COVREX_BLOCK);
    bin(blk, "s", 5, COVREX_STMTBIN);
    Client c;
    c.stopAt = "a1";
    Reader r;
    std::vector<std::string> got = scopesOnly(stream(c, r));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "3 a1");
    for (const std::string& l : got)
        EXPECT_EQ(l.find("blk"), std::string::npos) << l;
    EXPECT_EQ(r.cb, client);
}

TEST_F(ProjectionStream, InstallNeedsItsPlacesAndFinishGivesThemBack)
{
    covrexCBFuncT cb = client;
    Client c;
    void* ud = &c;
    uint8_t flag = 1;
    EXPECT_EQ(covrexi_projection_install(nullptr, &ud, &flag), nullptr);
    EXPECT_EQ(covrexi_projection_install(&cb, nullptr, &flag), nullptr);
    covrexScope* topContainer = covrexi_projection_install(&cb, &ud, &flag);
    ASSERT_NE(topContainer, nullptr);
    EXPECT_STREQ(topContainer->name, "#projected_curr_top#");
    EXPECT_EQ(cb, covrexi_projection_callback);
    auto* st = static_cast<CovrexProjectionState*>(ud);
    EXPECT_EQ(st->clientCb, client);
    // Records out of order (an end with nothing open) reach the client; design-unit and
    // test records do not.
    covrexCBDataT end{COVREX_REASON_ENDSCOPE, db, top, -1};
    covrexCBDataT du{COVREX_REASON_DU, db, top, -1};
    EXPECT_EQ(cb(ud, &end), COVREX_SCAN_CONTINUE);
    EXPECT_EQ(cb(ud, &du), COVREX_SCAN_CONTINUE);
    EXPECT_EQ(c.lines, (std::vector<std::string>{"5 top"}));
    // A read that ends inside the layer hands the reader its own values back.
    covrexi_projection_finish(st);
    EXPECT_EQ(cb, client);
    EXPECT_EQ(ud, &c);
    EXPECT_EQ(flag, 0);
}

/// A record sequence seen from the covergroups: each scope and bin named by its path from
/// the innermost covergroup above it (or from the top when there is none), so that a
/// covergroup reads the same wherever it stands.
struct View {
    bool project = false;  ///< ask for projections when the database starts
    std::string stopAt;    ///< answer -2 at the scope start of this name
    std::vector<std::pair<uint64_t, std::string>> open;
    std::vector<std::string> lines;
    int ends = 0;

    std::string path(const std::string& leaf) const
    {
        size_t from = 0;
        for (size_t i = 0; i < open.size(); ++i)
            if (open[i].first == COVREX_COVERGROUP)
                from = i;
        std::string out;
        for (size_t i = from; i < open.size(); ++i)
            out += open[i].second + "/";
        return out + leaf;
    }

    static int cb(void* user, covrexCBDataT* d)
    {
        auto* v = static_cast<View*>(user);
        auto* s = static_cast<covrexScope*>(d->obj);
        switch (d->reason) {
        case COVREX_REASON_DB_START:
            if (v->project) {
                EXPECT_EQ(covrexi_apply_projections(d->db, 1), 0);
            }
            break;
        case COVREX_REASON_DB_END: ++v->ends; break;
        case COVREX_REASON_SCOPE:
            v->open.emplace_back(s->type, s->name ? s->name : "?");
            v->lines.push_back(v->path(""));
            if (s->name && v->stopAt == s->name)
                return COVREX_SCAN_STOP;
            break;
        case COVREX_REASON_ENDSCOPE:
            if (!v->open.empty())
                v->open.pop_back();
            break;
        case COVREX_REASON_CVBIN: {
            char* name = nullptr;
            covrexCoverDataT data{};
            covrex_GetCoverData(d->db, s, d->coverindex, &name, &data, nullptr);
            v->lines.push_back(
                v->path(std::string(name ? name : "?") + "=" + std::to_string(data.data.int64)));
            break;
        }
        default: break;
        }
        return COVREX_SCAN_CONTINUE;
    }

    std::vector<std::string> sorted() const
    {
        std::vector<std::string> out = lines;
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ProjectionStream, AStreamedFileAskingForProjectionsReadsAsTheProjectedDatabase)
{
    // Type-level bins hold what the instances add up to, as a simulator writes them.
    auto typeLevel = [&](covrexScope* cg, int hits) {
        covrexScope* cp = covrex_MatchScopeByName(db, cg, "cp");
        ASSERT_NE(cp, nullptr);
        covrex_SetCoverCount(db, cp, 0, hits);
    };
    // A projectable covergroup outside classes whose instance stays, then a projection
    // class: cg1 keeps i2 and gives i1 to p1; cg2 gives j1 to p1 and j2 to pB and is
    // left empty; cgPlain has no projection flag and keeps pi whatever pi asks for.
    typeLevel(covergroup(top, "cgTop", {{"t1", nullptr, 2}}), 2);
    covrexScope* blk = make(top, "blk", COVREX_BLOCK);
    make(blk, "cov", COVREX_COVER);
    covrexScope* cls = make(top, "cls", COVREX_CLASS_TYPE, COVREX_SCOPE_PROJECTION);
    typeLevel(covergroup(cls, "cg1", {{"i1", "p1", 3}, {"i2", nullptr, 4}}), 7);
    typeLevel(covergroup(cls, "cg2", {{"j1", "p1", 5}, {"j2", "pB", 6}}), 11);
    covrexScope* plain = make(cls, "cgPlain", COVREX_COVERGROUP);
    bin(make(plain, "cp", COVREX_COVERPOINT), "b0", 7);
    covrexScope* pi = make(plain, "pi", COVREX_COVERINSTANCE);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = "p1";
    covrex_AttrAdd(db, pi, -1, "PROJECTIONNAME", &v);
    bin(make(pi, "cp", COVREX_COVERPOINT), "b0", 7);

    for (const char* form : {"token", "text"}) {
        SCOPED_TRACE(form);
        const std::string file = dir + "/projected_" + form + ".cdb";
        if (std::string(form) == "token")
            ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0);
        else
            ASSERT_EQ(covrexi_text_save(db, file.c_str()), 0);

        // The file read whole, projected in memory, then walked.
        covrexT whole = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(covrexi_apply_projections(whole, 1), 0);
        View inMemory;
        covrex_CallBack(whole, nullptr, View::cb, &inMemory);
        covrex_Close(whole);

        // The same file streamed, the client asking for projections at the start.
        View streamed;
        streamed.project = true;
        ASSERT_EQ(covrex_OpenReadStreamV(file.c_str(), View::cb, &streamed, COVREX_API_VERSION), 0);
        EXPECT_EQ(streamed.ends, 1);  // the end of the database reaches the client
        EXPECT_EQ(streamed.sorted(), inMemory.sorted());
        // The projection did happen: p1 holds i1 and j1 and sums them, pB holds j2, cg1
        // keeps i2 alone, cg2 is gone, cgPlain is as written.
        std::vector<std::string> got = streamed.sorted();
        auto has = [&](const std::string& line) {
            return std::find(got.begin(), got.end(), line) != got.end();
        };
        for (const char* line :
             {"p1/i1/cp/b0=3", "p1/j1/cp/b0=5", "p1/cp/b0=8", "pB/j2/cp/b0=6", "pB/cp/b0=6", "cg1/i2/",
              "cg1/cp/b0=4", "cgTop/cp/b0=2", "cgPlain/pi/", "cgPlain/cp/b0=7", "top/blk/cov/"})
            EXPECT_TRUE(has(line)) << line;
        for (const char* line : {"cg2/", "cg1/i1/", "p1/pi/"})
            EXPECT_FALSE(has(line)) << line;

        // Without the request the file streams as written.
        View asWritten;
        ASSERT_EQ(covrex_OpenReadStreamV(file.c_str(), View::cb, &asWritten, COVREX_API_VERSION), 0);
        std::vector<std::string> plainLines = asWritten.sorted();
        EXPECT_NE(std::find(plainLines.begin(), plainLines.end(), "cg2/j1/"), plainLines.end());
    }
}

TEST_F(ProjectionStream, AReadStoppedInsideAProjectionClassEndsTheLayerWithIt)
{
    // The layer is in place from cg0 on; the client stops inside the class, before its
    // end would have given the reader its callback back. The read ends cleanly and the
    // layer's side database goes with it (the sanitizer build checks for leaks).
    covergroup(top, "cg0", {{"a0", nullptr, 1}});
    covrexScope* cls = make(top, "cls", COVREX_CLASS_TYPE, COVREX_SCOPE_PROJECTION);
    covergroup(cls, "cg1", {{"i1", "p1", 3}});
    make(cls, "later", COVREX_BLOCK);
    const std::string file = dir + "/stopped.cdb";
    ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0);
    for (const char* stop : {"later", "cls"}) {
        SCOPED_TRACE(stop);
        View v;
        v.project = true;
        v.stopAt = stop;
        ASSERT_EQ(covrex_OpenReadStreamV(file.c_str(), View::cb, &v, COVREX_API_VERSION), 0);
        EXPECT_EQ(v.lines.back(), std::string("top/cls/") + (std::strcmp(stop, "cls") ? "later/" : ""));
        EXPECT_EQ(v.ends, 0);
        // p1 was never handed on: its class did not end.
        EXPECT_EQ(std::count(v.lines.begin(), v.lines.end(), "p1/"), 0);
    }
}

}  // namespace

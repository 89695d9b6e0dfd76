// Page splitting as a user reaches it: a database made by `fsm new` whose machine has
// more states than a page holds is split into pages of at most that many states, by the
// k-way split along the level order or, with -usebisect, by recursive bisection; every
// connection between pages runs through a connector pair; small machines keep the one
// page they always had.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_split.h"
#include "random_machine.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

struct PageSplit : View {
    // A new database with a generated machine of n states, shown.
    Module* shown(const std::string& name, int n, uint32_t seed, const std::vector<std::string>& before = {})
    {
        std::vector<std::string> loads = {"fsm new " + name};
        for (const std::string& c : before)
            loads.push_back(c);
        for (const std::string& c : random_machine(n, seed))
            loads.push_back(c);
        for (const std::string& c : loads)
            EXPECT_EQ(run(c), "ok: ") << c;
        EXPECT_EQ(run("show"), "ok: ");
        return module();
    }

    struct Figures {
        int pages = 0, crossing = 0, connections = 0, naive = 0;
    };

    // Every state lies on exactly one page, no page holds more than limit states, and
    // every connection between two pages has its output connector on the source's page
    // and its input connector, standing for the source, on the target's page.
    static Figures check_pages(Module* m, int limit)
    {
        Figures f;
        f.pages = ModulePageCount(m);
        std::map<const Comp*, int> seen;
        std::map<const Net*, std::set<int>> outs;
        std::map<const Net*, std::set<std::pair<int, const Comp*>>> ins;
        for (int pg = 1; pg <= f.pages; ++pg) {
            const Page* p = ModulePage(m, pg)->page;
            EXPECT_EQ(p->pageNumber, pg);
            int states = 0;
            for (int i = 0; i < ListCount(p->compList); ++i) {
                const Comp* c = ListComp(p->compList, i);
                if (IsPageConnector(c)) {
                    if ((c->flags & comp_OutConn) != 0)
                        outs[c->connNet].insert(pg);
                    else
                        ins[c->connNet].insert({pg, c->farComp});
                    continue;
                }
                ++states;
                ++seen[c];
                EXPECT_EQ(c->pageNumber, pg) << c->name;
            }
            EXPECT_GE(states, 1) << "page " << pg;
            EXPECT_LE(states, limit) << "page " << pg;
        }
        for (int i = 0; i < ListCount(m->stateOrder); ++i) {
            const Comp* c = ListComp(m->stateOrder, i);
            EXPECT_EQ(seen[c], 1) << c->name;
        }
        EXPECT_EQ(static_cast<int>(seen.size()), ListCount(m->stateOrder));
        // A split that looks only at the order of the states: runs of limit states.
        std::map<const Comp*, int> run;
        for (int i = 0; i < ListCount(m->stateOrder); ++i)
            run[ListComp(m->stateOrder, i)] = i / limit;
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            const Net* n = static_cast<const Net*>(e->value);
            ++f.connections;
            const Comp* s = ConnSourceState(n);
            const Comp* t = ConnTargetState(n);
            f.naive += run[s] != run[t];
            if (s == nullptr || t == nullptr || s->pageNumber == t->pageNumber) {
                EXPECT_EQ(outs.count(n), 0u) << n->name;
                EXPECT_EQ(ins.count(n), 0u) << n->name;
                continue;
            }
            ++f.crossing;
            EXPECT_EQ(outs[n], (std::set<int>{s->pageNumber})) << n->name;
            EXPECT_EQ(ins[n], (std::set<std::pair<int, const Comp*>>{{t->pageNumber, s}})) << n->name;
        }
        return f;
    }

    // Positions of the states and points of the wires, by name.
    static std::map<std::string, std::vector<int>> geometry(Module* m)
    {
        std::map<std::string, std::vector<int>> g;
        for (int i = 0; i < ListCount(m->stateOrder); ++i) {
            const Comp* c = ListComp(m->stateOrder, i);
            g[std::string("s ") + c->name] = {c->x, c->y};
        }
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            const Net* n = static_cast<const Net*>(e->value);
            std::vector<int>& w = g[std::string("c ") + n->name];
            for (int i = 0; n->wires != nullptr && i < n->wires->count; ++i) {
                w.push_back(n->wires->points[i].x);
                w.push_back(n->wires->points[i].y);
            }
        }
        return g;
    }
};

TEST_F(PageSplit, LargeMachinesSplitIntoPagesOfTheLimitWithConnectorPairs)
{
    struct Case {
        int states;
        bool bisect;
    };
    const Case cases[] = {{61, false}, {61, true}, {200, false}, {200, true}, {2000, false}, {2000, true}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.states) + (c.bisect ? " bisect" : " kway"));
        const std::vector<std::string> flags =
            c.bisect ? std::vector<std::string>{"dbg -usebisect"} : std::vector<std::string>{};
        Module* m = shown("m" + std::to_string(k++), c.states, 7u + static_cast<uint32_t>(c.states), flags);
        EXPECT_EQ(m->mstate, ms_SPLITTED);
        EXPECT_EQ(m->currentPage, 1);
        const Figures f = check_pages(m, 60);
        EXPECT_GE(f.pages, (c.states + 59) / 60);
        // Few connections cross: far fewer than where the split ignores them.
        EXPECT_LT(f.crossing * 3, f.naive * 2)
            << f.crossing << " of " << f.connections << ", naive " << f.naive;
        std::printf("%d states %s: %d pages, %d of %d connections cross (runs of the load order: %d)\n",
                    c.states, c.bisect ? "bisect" : "kway", f.pages, f.crossing, f.connections, f.naive);
        // Unsplitting gives the one-page database back, and the next show splits again.
        ASSERT_EQ(run("dbg -do_unsplit"), "ok: ");
        EXPECT_EQ(m->mstate, ms_NLOADING);
        EXPECT_EQ(run("show"), "ok: ");
        EXPECT_EQ(m->mstate, ms_SPLITTED);
        EXPECT_EQ(ModulePageCount(m), f.pages);
        if (c.bisect)
            run("dbg -no-usebisect");
    }
}

TEST_F(PageSplit, EveryPageOfASplitMachineLaysOut)
{
    Module* m = shown("m", 150, 3u, {"dbg -validate"});
    const std::string r = run("regenerate");
    ASSERT_EQ(r.substr(0, 3), "ok:") << r;
    ASSERT_GE(ModulePageCount(m), 3);
    for (int pg = 1; pg <= ModulePageCount(m); ++pg)
        EXPECT_NE(ModulePage(m, pg)->page->flags & page_Generated, 0u) << pg;
    check_pages(m, 60);
    // A split machine cannot be extended in place; clearing loads for one page again.
    EXPECT_EQ(run("increment"), "err: increment command requires -nosplit mode");
    EXPECT_EQ(run("clear"), "ok: ");
    EXPECT_EQ(m->mstate, ms_NLOADING);
}

TEST_F(PageSplit, PageLimitSettingAndNosplit)
{
    // The limit is a setting: 20 states with pages of 8.
    Module* m = shown("small", 20, 5u, {"dbg -pagestates 8"});
    EXPECT_EQ(m->mstate, ms_SPLITTED);
    EXPECT_GE(check_pages(m, 8).pages, 3);
    // -nosplit keeps any machine on one page.
    Module* one = shown("one", 20, 5u, {"dbg -nosplit"});
    EXPECT_EQ(one->mstate, ms_ONEPAGE);
    EXPECT_EQ(ModulePageCount(one), 1);
    for (const char* bad : {"dbg -pagestates 1", "dbg -pagestates 0", "dbg -pagestates 40000"})
        EXPECT_EQ(run(bad), std::string("err: dbg: bad value ") + (bad + 16) + " for -pagestates") << bad;
    EXPECT_EQ(run("dbg -pagestates"), "err: dbg: flag -pagestates needs value");
}

TEST_F(PageSplit, MachinesWithinTheLimitKeepTheirOnePageLayout)
{
    // Up to the limit a database stays on one page and lays out exactly as a -nosplit one.
    for (int n : {20, 60}) {
        SCOPED_TRACE(n);
        Module* a = shown("a" + std::to_string(n), n, 11u);
        EXPECT_EQ(a->mstate, ms_ONEPAGE);
        EXPECT_EQ(ModulePageCount(a), 1);
        const auto laidOut = geometry(a);
        run("dbg -nosplit");
        Module* b = shown("b" + std::to_string(n), n, 11u);
        run("dbg -no-nosplit");
        EXPECT_EQ(b->mstate, ms_ONEPAGE);
        EXPECT_EQ(geometry(b), laidOut);
    }
}

}  // namespace
}  // namespace viewtest

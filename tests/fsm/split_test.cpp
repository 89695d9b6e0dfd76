// A database laid out on several pages: the page lists, the page connectors of the
// connections that cross pages, stepping through the pages with show, and unsplitting
// back to the database as loaded. States go on the pages the tests choose through the
// databases' page assignment option.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_pick.h"
#include "fsm/fsm_split.h"
#include "fsm/fsm_symbol.h"
#include "random_machine.h"
#include "record_device.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

std::map<std::string, int>* g_pages = nullptr;

// Puts every state on the page the test names for it (page 1 when not named).
int assign_by_name(GenContext* /*ctx*/, List comps)
{
    int count = 1;
    for (int i = 0; i < ListCount(comps); ++i) {
        Comp* c = ListComp(comps, i);
        auto it = g_pages->find(c->name);
        c->pageNumber = static_cast<int16_t>(it != g_pages->end() ? it->second : 1);
        count = std::max(count, static_cast<int>(c->pageNumber));
    }
    return count;
}

// The same, and the user asks to stop while the pages are made.
int assign_and_interrupt(GenContext* ctx, List comps)
{
    FsmLog_pbar_query(1, nullptr);
    return assign_by_name(ctx, comps);
}

// A ring A -> B -> C -> D -> A with a chord A -> C.
const std::vector<std::string> ring = {"load state A -start", "load state B",        "load state C",
                                       "load state D",        "load connection A B", "load connection B C",
                                       "load connection C D", "load connection D A", "load connection A C"};

struct Split : View {
    std::map<std::string, int> pages;

    void SetUp() override
    {
        View::SetUp();
        g_pages = &pages;
    }
    void TearDown() override
    {
        g_pages = nullptr;
        View::TearDown();
    }
    // A database that splits (not created with the nosplit argument).
    Module* split_db(const char* name, const std::vector<std::string>& loads)
    {
        Module* m = ModuleNew(h->core, name, nullptr, nullptr, false);
        m->genParams.assignPages = assign_by_name;
        GapListInsert(&h->core->fsms, h->core->fsms.count, m);
        h->core->currentFsm = h->core->fsms.count - 1;
        for (const std::string& l : loads)
            EXPECT_EQ(run(l), "ok: ") << l;
        return m;
    }
    Net* conn(const char* from, const char* to) { return ConnectionFind(module(), from, to, nullptr); }
    // The comps of a layout page: states by name, connectors as "out:" or "in:" and the
    // state they stand for.
    static std::vector<std::string> comps_of(const Page* p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < ListCount(p->compList); ++i) {
            const Comp* c = ListComp(p->compList, i);
            if (!IsPageConnector(c))
                out.push_back(c->name);
            else
                out.push_back(std::string((c->flags & comp_OutConn) != 0 ? "out:" : "in:") +
                              c->farComp->name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every pin reference of a page net names a comp of the page whose pin holds that
    // net, and every joined pin of a comp of the page holds a net of the page.
    static void expect_page_whole(const Page* p)
    {
        std::set<const Comp*> comps;
        std::set<const Net*> nets;
        for (int i = 0; i < ListCount(p->compList); ++i)
            comps.insert(ListComp(p->compList, i));
        for (int i = 0; i < ListCount(p->netList); ++i)
            nets.insert(ListNet(p->netList, i));
        for (const Net* n : nets)
            for (List list : {n->pinRefs, n->origPinRefs})
                for (int j = 0; j < ListCount(list); ++j) {
                    const PinRef* r = PinRefAt(list, j);
                    EXPECT_TRUE(comps.count(r->comp)) << "page " << p->pageNumber << " net " << n->name;
                    EXPECT_EQ(CompPinAt(r->comp, r->pin)->net, n);
                }
        for (const Comp* c : comps) {
            EXPECT_EQ(c->pageNumber, p->pageNumber) << c->name;
            for (int j = 0; j < ListCount(c->pins); ++j)
                if (const Net* n = CompPinAt(c, j)->net) {
                    EXPECT_TRUE(nets.count(n)) << c->name << " pin " << j;
                }
        }
    }
    // Every connection joins its two states again, in load order, and their pins hold it.
    void expect_database_whole()
    {
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &module()->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            const Net* n = static_cast<const Net*>(e->value);
            ASSERT_EQ(ListCount(n->origPinRefs), 2) << n->name;
            ASSERT_EQ(ListCount(n->pinRefs), 2) << n->name;
            for (int j = 0; j < 2; ++j) {
                const PinRef* r = PinRefAt(n->origPinRefs, j);
                EXPECT_FALSE(IsPageConnector(r->comp));
                EXPECT_EQ(CompPinAt(r->comp, r->pin)->net, n);
            }
        }
    }
    std::string at(int32_t mx, int32_t my)
    {
        const Painter p{page()->zoom};
        return std::to_string(ScaleToView(&p, mx) - h->viewX) + " " +
               std::to_string(ScaleToView(&p, my) - h->viewY);
    }
    // The pen of the first drawing call through a model point of the current page, drawn at
    // zoom 1 (texts left out).
    std::string pen_at(int32_t x, int32_t y)
    {
        RecordDevice rec;
        Painter painter{1.0f};
        DrawContext dc{&painter, rec.device(), &h->props, nullptr, nullptr};
        SetViewClip(-100000, 100000, -100000, 100000);
        SetWindowRect(-100000, 100000, -100000, 100000);
        DrawPage(page(), dc, BaseStyle(&h->props, module()->drawAttrBits, false), -100000, -100000, 100000,
                 100000);
        const std::string point = " " + std::to_string(x) + "," + std::to_string(y);
        std::string pen;
        for (const std::string& call : rec.calls) {
            if (call.rfind("pen ", 0) == 0)
                pen = call;
            else if (call.find(point) != std::string::npos && call.rfind("font", 0) != 0)
                return pen;
        }
        ADD_FAILURE() << "nothing drawn through" << point;
        return "none";
    }
    // The connector of a connection on a page.
    Comp* connector(int pageNo, const Net* connection)
    {
        const Page* p = ModulePage(module(), pageNo)->page;
        for (int i = 0; i < ListCount(p->compList); ++i) {
            Comp* c = ListComp(p->compList, i);
            if (IsPageConnector(c) && c->connNet == connection)
                return c;
        }
        return nullptr;
    }
};

TEST_F(Split, TwoPagesCarryCrossingConnectionsThroughConnectors)
{
    pages = {{"C", 2}, {"D", 2}};
    Module* m = split_db("split", ring);
    EXPECT_EQ(m->mstate, ms_LOADING);
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(m->mstate, ms_SPLITTED);
    ASSERT_EQ(ModulePageCount(m), 2);
    EXPECT_EQ(m->currentPage, 1);
    const Page* p1 = ModulePage(m, 1)->page;
    const Page* p2 = ModulePage(m, 2)->page;
    // B -> C and A -> C leave page 1 (one output connector each, on their source's page);
    // D -> A comes in from page 2.
    EXPECT_EQ(comps_of(p1), (std::vector<std::string>{"A", "B", "in:D", "out:C", "out:C"}));
    EXPECT_EQ(comps_of(p2), (std::vector<std::string>{"C", "D", "in:A", "in:B", "out:A"}));
    expect_page_whole(p1);
    expect_page_whole(p2);
    // A connection stays on its source's page; its far page holds a net that names it.
    EXPECT_EQ(conn("B", "C")->pageNumber, 1);
    EXPECT_EQ(conn("D", "A")->pageNumber, 2);
    int carried = 0;
    for (int i = 0; i < ListCount(p2->netList); ++i) {
        const Net* n = ListNet(p2->netList, i);
        if (n->splitOf == nullptr)
            continue;
        ++carried;
        EXPECT_EQ(n->name, n->splitOf->name);
        EXPECT_EQ(n->pageNumber, 2);
        EXPECT_EQ(ConnTargetState(n)->name, std::string("C"));
    }
    EXPECT_EQ(carried, 2);
    // The connection keeps its own ends for the commands while split.
    EXPECT_EQ(ConnTargetState(conn("B", "C")), state("C"));
    EXPECT_TRUE(IsPageConnector(NetTargetComp(conn("B", "C"))));
    Comp* out = NetTargetComp(conn("B", "C"));
    EXPECT_EQ(out->connNet, conn("B", "C"));
    EXPECT_EQ(out->flags & (comp_OutConn | comp_Power), comp_OutConn | comp_Power);
    EXPECT_EQ(std::string(out->name), conn("B", "C")->name);

    // The next show goes on to page 2 and lays it out.
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(m->currentPage, 2);
    EXPECT_TRUE(PageViewGenerated(ModulePage(m, 1)));
    EXPECT_TRUE(PageViewGenerated(ModulePage(m, 2)));
    // Generation keeps the connector bits, and both pages stay whole after it.
    for (int pg = 1; pg <= 2; ++pg) {
        const Page* p = ModulePage(m, pg)->page;
        for (int i = 0; i < ListCount(p->compList); ++i) {
            const Comp* c = ListComp(p->compList, i);
            if (IsPageConnector(c)) {
                EXPECT_NE(c->flags & (comp_Power | comp_Ground), 0u) << c->name;
            }
        }
        expect_page_whole(p);
    }
    // show steps through the pages and stays on the last, a number picks one; objects of
    // another page: bbox refuses them, center switches to their page.
    const struct {
        const char* command;
        const char* result;
        int page;
    } steps[] = {
        {"show", "ok: ", 2},
        {"show 1", "ok: ", 1},
        {"bbox {state C}", "err: bbox: state C is not on current page", 1},
        {"center {state C}", "ok: ", 2},
        {"center {connection D A}", "ok: ", 2},
        {"center {connection A B}", "ok: ", 1},
        {"show unsplit", "ok: ", 2},
        {"show 3", "err: show: bad page number 3", 2},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(run(s.command), s.result) << s.command;
        EXPECT_EQ(m->currentPage, s.page) << s.command;
    }
    EXPECT_EQ(run("increment"), "err: increment command requires -nosplit mode");
    EXPECT_EQ(m->mstate, ms_SPLITTED);
    EXPECT_EQ(run("dbg -do_validate"), "ok: 0 ids and 10 comps on 2 pages ok");

    // Unsplitting returns every connection to its states.
    EXPECT_EQ(run("dbg -do_unsplit"), "ok: ");
    EXPECT_EQ(m->mstate, ms_LOADING);
    EXPECT_EQ(ModulePageCount(m), 0);
    expect_database_whole();
    EXPECT_EQ(NetTargetComp(conn("B", "C")), state("C"));
    EXPECT_EQ(NetSourceComp(conn("D", "A")), state("D"));
    for (const char* s : {"A", "B", "C", "D"})
        EXPECT_EQ(state(s)->pageNumber, 0) << s;
}

TEST_F(Split, AnInterruptedSplitLeavesTheDatabaseAsLoaded)
{
    pages = {{"C", 2}, {"D", 2}};
    Module* m = split_db("split", ring);
    m->genParams.assignPages = assign_and_interrupt;
    EXPECT_EQ(run("show"), "err: User Interrupt");
    EXPECT_EQ(m->mstate, ms_LOADING);
    EXPECT_EQ(ModulePageCount(m), 0);
    expect_database_whole();
    m->genParams.assignPages = assign_by_name;
    EXPECT_EQ(run("show"), "ok: ");
    EXPECT_EQ(ModulePageCount(m), 2);
}

TEST_F(Split, UnsplitAndOnePageAssignmentGiveTheOnePageLayout)
{
    // The same machine as a one-page database.
    pages = {};
    Module* one = split_db("one", ring);
    one->mstate = ms_NLOADING;
    ASSERT_EQ(run("show"), "ok: ");
    std::map<std::string, std::pair<int, int>> where;
    for (const char* s : {"A", "B", "C", "D"})
        where[s] = {state(s)->x, state(s)->y};
    std::map<std::string, std::vector<int>> wires;
    StrHashIter it{};
    for (StrHashEntry* e = StrHashIterFirst(&it, &one->connections); e != nullptr; e = StrHashIterNext(&it)) {
        const Net* n = static_cast<const Net*>(e->value);
        for (int i = 0; i < n->wires->count; ++i) {
            wires[n->name].push_back(n->wires->points[i].x);
            wires[n->name].push_back(n->wires->points[i].y);
        }
    }

    // Split over three pages with the middle one left empty (it is dropped), then
    // unsplit, then split again with every state on page 1.
    pages = {{"A", 1}, {"B", 1}, {"C", 3}, {"D", 3}};
    Module* m = split_db("split", ring);
    ASSERT_EQ(run("dbg -validate -dumpsplit2"), "ok: ");
    ASSERT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
    ASSERT_EQ(ModulePageCount(m), 2);
    EXPECT_EQ(comps_of(ModulePage(m, 2)->page),
              (std::vector<std::string>{"C", "D", "in:A", "in:B", "out:A"}));
    expect_page_whole(ModulePage(m, 2)->page);
    // The dumps show the sorted work list and both pages with their connectors.
    ASSERT_EQ(run("dbg -do_generateall -do_dumpall"), "ok: ");
    FsmLog_flush();
    std::ifstream dump("dump.out");
    const std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("-dumpsplit2\n"), std::string::npos);
    EXPECT_NE(text.find("* DumpPage(2)"), std::string::npos);
    EXPECT_NE(text.find("Sym=INCONNECTOR"), std::string::npos);
    EXPECT_NE(text.find("Sym=OUTCONNECTOR"), std::string::npos);
    ASSERT_EQ(run("dbg -do_unsplit"), "ok: ");
    expect_database_whole();
    pages = {};
    ASSERT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
    EXPECT_EQ(m->mstate, ms_SPLITTED);
    ASSERT_EQ(ModulePageCount(m), 1);
    EXPECT_EQ(comps_of(ModulePage(m, 1)->page), (std::vector<std::string>{"A", "B", "C", "D"}));
    for (const char* s : {"A", "B", "C", "D"}) {
        EXPECT_EQ(std::make_pair(state(s)->x, state(s)->y), where[s]) << s;
    }
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr; e = StrHashIterNext(&it)) {
        const Net* n = static_cast<const Net*>(e->value);
        std::vector<int> got;
        for (int i = 0; i < n->wires->count; ++i) {
            got.push_back(n->wires->points[i].x);
            got.push_back(n->wires->points[i].y);
        }
        EXPECT_EQ(got, wires[n->name]) << n->name;
    }
    // Clearing a split database frees the page nets and connectors with the pages.
    pages = {{"C", 2}, {"D", 2}};
    ASSERT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
    ASSERT_EQ(ModulePageCount(m), 2);
    EXPECT_EQ(run("clear"), "ok: ");
    EXPECT_EQ(m->mstate, ms_LOADING);
    EXPECT_EQ(ModulePageCount(m), 0);
}

TEST_F(Split, ConnectorsShowAndPickTheirConnection)
{
    pages = {{"C", 2}, {"D", 2}};
    split_db("split", ring);
    ASSERT_EQ(run("show 2"), "ok: ");
    Comp* in = connector(2, conn("B", "C"));
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->farComp, state("B"));
    const int32_t cx = in->x, cy = in->y;

    // The connector stands for its connection: a plain pick names the connection, a
    // pick of states does not take it, and a pick with -conn takes the connector.
    EXPECT_EQ(run("pick * " + at(cx, cy)), "ok: connection B C");
    EXPECT_EQ(run("pick state " + at(cx, cy)), "ok: ");
    EXPECT_EQ(run("pick -conn state " + at(cx, cy)), std::string("ok: state ") + in->name);
    const Painter pz{page()->zoom};
    const std::string around = std::to_string(ScaleToView(&pz, cx - 20) - h->viewX) + " " +
                               std::to_string(ScaleToView(&pz, cy - 20) - h->viewY) + " " +
                               std::to_string(ScaleToView(&pz, cx + 20) - h->viewX) + " " +
                               std::to_string(ScaleToView(&pz, cy + 20) - h->viewY);
    EXPECT_EQ(run("pickrect state " + around), "ok: ");
    EXPECT_EQ(run("pickrect -conn state " + around), std::string("ok: {state ") + in->name + "}");
    // The mouse selects the connection, which outlives the pages.
    EXPECT_EQ(run("pick -inmouse * " + at(cx, cy)), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {connection B C}");
    // The part of the connection on this page is picked as the connection too.
    const Net* carried = nullptr;
    for (int i = 0; i < ListCount(page()->page->netList); ++i)
        if (ListNet(page()->page->netList, i)->splitOf == conn("B", "C"))
            carried = ListNet(page()->page->netList, i);
    ASSERT_NE(carried, nullptr);
    ASSERT_GE(carried->wires->count, 2);
    const WirePoint& a = carried->wires->points[0];
    const WirePoint& b = carried->wires->points[1];
    EXPECT_EQ(run("pick connection " + at((a.x + b.x) / 2, (a.y + b.y) / 2)), "ok: connection B C");
    // The selected connection is marked on both pages.
    EXPECT_NE(MarkNodesOfNet(page(), carried), nullptr);
    EXPECT_EQ(run("selection -remove {{connection B C}}"), "ok: ");

    // A highlighted connection draws its connectors in its colour, on both pages.
    ASSERT_EQ(run("highlight -color 3 {{connection B C}}"), "ok: ");
    const FsmColor& hl = h->props.objecthighlight[3];
    for (int pg : {2, 1}) {
        ASSERT_EQ(run("show " + std::to_string(pg)), "ok: ");
        Comp* c = connector(pg, conn("B", "C"));
        ASSERT_NE(c, nullptr);
        // The connector's arrow tip (12, 0).
        const std::string pen = pen_at(c->x + 12, c->y);
        EXPECT_NE(pen.find(RecordDevice::c(&hl)), std::string::npos) << "page " << pg << ": " << pen;
    }
    // The part of a connection on its far page is drawn with the connection's style.
    ASSERT_EQ(run("show 2"), "ok: ");
    const WirePoint& w0 = carried->wires->points[0];
    EXPECT_EQ(pen_at(w0.x, w0.y).back(), '0') << pen_at(w0.x, w0.y);
    ASSERT_EQ(run("attribute -attr @style {connection B C} dashed"), "ok: ");
    EXPECT_EQ(pen_at(w0.x, w0.y).back(), '1') << pen_at(w0.x, w0.y);
    // A module job prints every page, connectors included.
    EXPECT_EQ(run("print -job module -postscript both.eps"), "ok: Printing 2 page(s) to file both.eps");
    std::ifstream file("both.eps");
    const std::string eps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(eps.find("%%Page: 2 2"), std::string::npos);
    EXPECT_NE(eps.find("%%Pages: 2"), std::string::npos);
    EXPECT_EQ(run("print -job module -svg both.svg"), "err: print: -svg writes one page; use -job page");
    ASSERT_EQ(run("highlight -remove {{connection B C}}"), "ok: ");
    ASSERT_EQ(run("dbg -do_unsplit"), "ok: ");
    EXPECT_EQ(run("highlight"), "ok: ");
}

TEST_F(Split, StateDragOnASplitPageKeepsItsConnectors)
{
    ASSERT_EQ(run("property lrview 1"), "ok: ");
    pages = {{"C", 2}, {"D", 2}};
    Module* m = split_db("split", ring);
    ASSERT_EQ(run("dbg -validate"), "ok: ");
    ASSERT_EQ(run("show 2"), "ok: ");
    h->props.pickMode = 1;
    const Painter p{page()->zoom};
    int32_t outline[4] = {0, 0, 0, 0};
    // A connector is not a state to drag.
    const Comp* in = connector(2, conn("B", "C"));
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(StateDragStart(page(), h, ScaleToView(&p, in->x), ScaleToView(&p, in->y), outline));
    // D dropped into C's column: the page is laid out again with its connectors.
    Comp* c = state("C");
    Comp* d = state("D");
    ASSERT_TRUE(StateDragStart(page(), h, ScaleToView(&p, d->x + d->symbol->bbox.left), ScaleToView(&p, d->y),
                               outline));
    int32_t level = -1;
    const int32_t cx = ScaleToView(&p, c->x + 2), cy = ScaleToView(&p, c->y + 300);
    ASSERT_EQ(StateDragColumn(page(), h, cx, cy, &level), 1);
    EXPECT_TRUE(StateDragDrop(page(), module(), cx, cy));
    const Page* p2 = ModulePage(m, 2)->page;
    EXPECT_EQ(comps_of(p2), (std::vector<std::string>{"C", "D", "in:A", "in:B", "out:A"}));
    expect_page_whole(p2);
    for (int i = 0; i < ListCount(p2->compList); ++i) {
        const Comp* k = ListComp(p2->compList, i);
        if (IsPageConnector(k)) {
            EXPECT_EQ(k->flags & comp_IncrPre, 0u) << k->name;
            EXPECT_NE(k->flags & (comp_Power | comp_Ground), 0u) << k->name;
        }
    }
    ASSERT_EQ(run("dbg -do_unsplit"), "ok: ");
    expect_database_whole();
}

// Generated machines spread over three pages: every page lays out with its connectors under
// the layout checks, stays whole, and unsplitting returns the database as loaded.
TEST_F(Split, GeneratedMachinesOnThreePages)
{
    for (int lr = 0; lr <= 1; ++lr) {
        SCOPED_TRACE("lrview " + std::to_string(lr));
        pages.clear();
        for (int i = 0; i < 60; ++i)
            pages["S" + std::to_string(i)] = 1 + i % 3;
        std::vector<std::string> loads = {"property lrview " + std::to_string(lr), "property directed 1",
                                          "dbg -validate -checkspacey -checkplace"};
        for (const std::string& c : random_machine(60, 29u))
            loads.push_back(c);
        Module* m = split_db(lr == 0 ? "r0" : "r1", loads);
        const std::string r = run("regenerate");
        ASSERT_EQ(r.substr(0, 3), "ok:") << r;
        ASSERT_EQ(ModulePageCount(m), 3);
        int connectors = 0;
        for (int pg = 1; pg <= 3; ++pg) {
            const Page* p = ModulePage(m, pg)->page;
            EXPECT_NE(p->flags & page_Generated, 0u) << pg;
            expect_page_whole(p);
            for (int i = 0; i < ListCount(p->compList); ++i)
                connectors += IsPageConnector(ListComp(p->compList, i));
        }
        EXPECT_GT(connectors, 60);
        ASSERT_EQ(run("dbg -do_unsplit"), "ok: ");
        expect_database_whole();
    }
}

}  // namespace
}  // namespace viewtest

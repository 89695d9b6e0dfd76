// The layout phases after level assignment, without a window: feedthroughs and pin
// order, columns, spacing, channel widths and routing, placement and wires, checked
// on small hand-made machines and on generated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"
#include "random_machine.h"

namespace fs = std::filesystem;

namespace {

// Set only while a Layout fixture is alive. The host callback gets no fixture pointer, so it
// reaches the running test's warnings vector through this global, and drops the message when it is
// null.
std::vector<std::string>* g_warnings = nullptr;

HostCallbacks recording_host()
{
    HostCallbacks h{};
    // The lambda captures nothing and ignores its context argument. Each message is stored as one
    // string, the id, a space and the text, so a test can search for either part with find.
    h.messageOutput = [](void*, const char* id, const char* text) {
        if (g_warnings != nullptr)
            g_warnings->push_back(std::string(id) + " " + text);
    };
    return h;
}

// What a phase hook saw of the page under generation.
struct Snapshot {
    // Everything is copied by value, because the lists it is read from keep changing after the
    // phase and the feedthroughs are gone from the finished page.
    struct C {
        std::string name;
        int level, x, y;
        uint32_t flags;
        BBox box;
    };
    struct Seg {
        int pinCount, begPin, track, minY, maxY;
        uint16_t flags;
    };
    struct N {
        std::string name;
        uint32_t flags;
        int level, channelCount;
        std::vector<std::string> pins;  // comp names in pin order
        std::vector<Seg> segs;
        std::vector<WirePoint> wires;
    };
    std::vector<C> comps;
    std::vector<N> nets;
    std::vector<int32_t> widths;
    int32_t pageW = 0, pageH = 0;
    int levelCount = 0;
    // Stays -1 when no comp carries comp_Center; check_layout then skips its channel width test.
    int centreLevel = -1;

    // Returns the first net of that name, or null. The pointer leads into the nets vector, so it
    // is stale once the next generation assigns a new snapshot; fetch it again after each
    // regenerate.
    const N* net(const std::string& name) const
    {
        for (const N& n : nets)
            if (n.name == name)
                return &n;
        return nullptr;
    }
    const C* comp(const std::string& name) const
    {
        for (const C& c : comps)
            if (c.name == name)
                return &c;
        return nullptr;
    }
};

// Copies the working lists of the context as they stand at this moment. Parts that a phase has not
// made yet (segments, wires, work data, page) are tested for null and simply stay empty or zero in
// the copy.
Snapshot take(GenContext* ctx)
{
    Snapshot s;
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        const Comp* c = ListComp(ctx->compList, i);
        s.comps.push_back({c->name, c->level, c->x, c->y, c->flags, c->bbox});
        // The first centre comp in list order decides the level; later ones do not override it.
        if ((c->flags & comp_Center) != 0 && s.centreLevel < 0)
            s.centreLevel = c->level;
    }
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        const Net* n = ListNet(ctx->netList, i);
        Snapshot::N sn{n->name, n->flags, n->level, n->channelCount, {}, {}, {}};
        for (int j = 0; j < ListCount(n->pinRefs); ++j)
            sn.pins.push_back(PinRefAt(n->pinRefs, j)->comp->name);
        // channelCount is copied even when the segments are not allocated, so segs can be shorter
        // than channelCount. check_layout compares the two to catch just that.
        for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
            const ChannelSeg& g = n->channels[k];
            sn.segs.push_back({g.pinCount, g.begPin, g.track, g.minY, g.maxY, g.flags});
        }
        if (n->wires != nullptr)
            sn.wires.assign(n->wires->points, n->wires->points + n->wires->count);
        s.nets.push_back(sn);
    }
    if (ctx->work != nullptr)
        s.widths = ctx->work->channelWidth;
    if (ctx->page != nullptr) {
        s.pageW = ctx->page->width;
        s.pageH = ctx->page->height;
    }
    s.levelCount = ctx->levelCount;
    return s;
}

/// The working lists after the phases the tests look at.
struct Snapshots {
    Snapshot afterNets, afterSpace, afterWire;
    // Runs as the phaseWatch hook and picks out three phases by name. Each assignment replaces the
    // whole snapshot, so if a phase runs more than once the tests see its last run.
    static void after(GenContext* ctx, const char* phase, void* data)
    {
        auto* s = static_cast<Snapshots*>(data);
        const std::string p = phase;
        if (p == "Nets")
            s->afterNets = take(ctx);
        else if (p == "SpaceX")
            s->afterSpace = take(ctx);
        else if (p == "Wire")
            s->afterWire = take(ctx);
    }
};

// Each test gets a new handle, one module "m" and a working directory of its own. Commands go in
// through run() or load(), and a regenerate fills the three snapshots through the phase hook
// before it returns.
struct Layout : ::testing::Test {
    HostCallbacks host = recording_host();
    FsmHandle* h = nullptr;
    fs::path dir, oldCwd;
    std::vector<std::string> warnings;
    Snapshots snapshots;
    Snapshot &afterNets = snapshots.afterNets, &afterSpace = snapshots.afterSpace,
             &afterWire = snapshots.afterWire;

    void SetUp() override
    {
        FsmLog_reset();
        // Set before the handle is made, so messages sent during its creation are recorded too.
        g_warnings = &warnings;
        h = FsmHandleNew(nullptr, &host, nullptr);
        // The process id and test name keep test processes that run at the same time from sharing
        // a directory, and with it the dump.out that trace() reads.
        dir = fs::temp_directory_path() / ("fsmlayout_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        oldCwd = fs::current_path();
        fs::current_path(dir);
        ASSERT_TRUE(run("fsm new m").rfind("ok", 0) == 0);
        // The hook sits in the generation parameters of the current module, so it can be installed
        // only after "fsm new" has made one.
        module()->genParams.phaseWatch = {Snapshots::after, &snapshots};
        run("property timelimit 100000");
    }
    void TearDown() override
    {
        // The handle goes while g_warnings still points at the vector, so a message sent during
        // the release has a valid target.
        FsmHandleFree(h);
        g_warnings = nullptr;
        FsmLog_reset();
        // Leave the directory before deleting it; otherwise the process would be left with a
        // working directory that no longer exists.
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }
    // Joins success and result text into one string. A command that succeeds and returns nothing
    // gives exactly "ok: ", with the trailing blank, and comparisons elsewhere rely on that form.
    std::string run(const std::string& text)
    {
        const bool ok = FsmHandleRunText(h, text.c_str());
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    // Demands success and an empty result from every command, so a command that answers with text
    // must go through run(). A failed ASSERT leaves only this function; the calling test goes on.
    void load(std::initializer_list<std::string> commands)
    {
        for (const std::string& c : commands)
            ASSERT_EQ(run(c), "ok: ") << c;
    }
    Module* module() const { return FsmCoreCurrent(h->core); }
    // Net names are given by the program, so tests look them up by the two states. An absent
    // connection yields an empty string.
    std::string netName(const char* a, const char* b) const
    {
        const Net* n = ConnectionFind(module(), a, b, nullptr);
        return n != nullptr ? n->name : "";
    }
    // Reads the whole dump file, or gives an empty string if it cannot be opened. Callers first
    // run "dbg -do_closedump" so that buffered output has reached the file.
    std::string trace() const
    {
        std::ifstream in(dir / "dump.out");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Builds the name a feedthrough comp is expected to have: net "N" at level 2 gives "@N|2".
std::string feed(const std::string& net, int level) { return "@" + net + "|" + std::to_string(level); }

TEST_F(Layout, LongNetGetsFeedthroughsAndContiguousSegments)
{
    load({"load state A -start", "load state B", "load state C", "load state D", "load connection A B",
          "load connection B C", "load connection C D", "load connection A D", "regenerate"});
    // The names are asked for after the regenerate, and the checks below read the snapshot taken
    // after the nets phase, since the finished page has no feedthroughs left.
    const std::string ad = netName("A", "D"), ab = netName("A", "B");
    const Snapshot& s = afterNets;
    const int la = s.comp("A")->level;
    ASSERT_EQ(s.comp("D")->level, la + 3);
    const Snapshot::N* n = s.net(ad);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->level, la);
    EXPECT_EQ(n->channelCount, 3);
    EXPECT_NE(n->flags & net_Large, 0u);
    // Pin order: the source, the feedthroughs left to right, the target.
    EXPECT_EQ(n->pins, (std::vector<std::string>{"A", feed(ad, la + 1), feed(ad, la + 2), "D"}));
    ASSERT_EQ(n->segs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // Neighbouring segments share the feedthrough between them: the pins A, feed, feed, D give
        // the runs 0-1, 1-2 and 2-3, so segment k begins at pin k and holds two pins.
        EXPECT_EQ(n->segs[k].begPin, k);
        EXPECT_EQ(n->segs[k].pinCount, 2);
        // The feedthrough right of the segment is made (none right of the last).
        EXPECT_EQ(n->segs[k].flags & seg_FeedMade, k < 2 ? seg_FeedMade : 0) << k;
    }
    ASSERT_NE(s.comp(feed(ad, la + 1)), nullptr);
    EXPECT_EQ(s.comp(feed(ad, la + 1))->level, la + 1);
    EXPECT_EQ(s.comp(feed(ad, la + 2))->level, la + 2);
    // A net between neighbouring levels: one segment, no feedthrough.
    const Snapshot::N* nb = s.net(ab);
    EXPECT_EQ(nb->channelCount, 1);
    EXPECT_EQ(nb->flags & net_Large, 0u);
    EXPECT_EQ(s.comp(feed(ab, la + 1)), nullptr);
    // The generated page keeps no feedthrough and every net its own two pins.
    Page* page = ModulePage(module(), 1)->page;
    // From here on the finished page is checked instead of a snapshot: the feedthroughs must be
    // gone, and both pin lists of each net must be back to source and target.
    for (int i = 0; i < ListCount(page->compList); ++i)
        EXPECT_EQ(ListComp(page->compList, i)->flags & comp_Feed, 0u);
    for (int i = 0; i < ListCount(page->netList); ++i) {
        EXPECT_EQ(ListCount(ListNet(page->netList, i)->pinRefs), 2);
        EXPECT_EQ(ListCount(ListNet(page->netList, i)->origPinRefs), 2);
    }
}

TEST_F(Layout, FeedCreateTwiceMakesNothingNew)
{
    load({"load state A -start", "load state B", "load state C", "load connection A B", "load connection B C",
          "load connection A C", "dbg -trfeedcreate", "regenerate"});
    Module* m = module();
    GenContext* ctx = &m->genParams;
    Page* page = ModulePage(m, 1)->page;
    // Redo the nets phase by hand on the generated page.
    ctx->page = page;
    // The context borrows the page's own lists here; they are handed back, and the pointers
    // cleared, at the end of the test.
    ctx->compList = page->compList;
    ctx->netList = page->netList;
    ctx->levelCount = page->levelCount;
    const int before = ListCount(ctx->compList);
    // The level spans must be known before feedCreate runs. A to C covers two levels, so it needs
    // one feedthrough on the level between, while the other two nets need none.
    for (int i = 0; i < ListCount(ctx->netList); ++i)
        CompNetLevel(ctx, ListNet(ctx->netList, i), 0);
    feedCreate(ctx);
    EXPECT_EQ(ListCount(ctx->compList), before + 1);
    feedCreate(ctx);
    // The second call has to find the feedthrough of the first one, so the count stays at before +
    // 1 instead of growing to before + 2.
    EXPECT_EQ(ListCount(ctx->compList), before + 1);
    run("dbg -do_closedump");
    EXPECT_NE(trace().find("feedCreate(): 1 feeds created on page 1\n"), std::string::npos) << trace();
    // feedCreate appended to the context's list, whose pointer may have changed, so the page takes
    // it back before Ungenerate strips the feedthroughs.
    page->compList = ctx->compList;
    Ungenerate(ctx, page, false);
    // The lists belong to the page again. Clearing these pointers keeps later work on the context
    // from touching or freeing them.
    ctx->compList = ctx->netList = nullptr;
    ctx->page = nullptr;
    EXPECT_EQ(ListCount(page->compList), before);
}

bool wire_expected = true;

// Structural checks of a generated layout: s as spacing left it (before the page is
// turned for "lrview" 0), w after wiring.
void check_layout(const Snapshot& s, const Snapshot& w, const GenContext* ctx, const std::string& label)
{
    // Every net has its segments filled with contiguous pin runs.
    for (const auto& n : s.nets) {
        if (n.pins.size() < 2)
            continue;
        ASSERT_EQ(static_cast<int>(n.segs.size()), n.channelCount) << label << " " << n.name;
        int next = 0;
        for (const auto& g : n.segs) {
            EXPECT_GE(g.pinCount, 1) << label << " " << n.name;
            // A segment starts either just after the previous run or on its last pin, which both
            // then share. With runs of two pins beginning at 0, 1 and 2, next goes 0, 2, 3, 4 and
            // ends equal to the four pins, which the check after the loop demands.
            EXPECT_TRUE(g.begPin == next || g.begPin == next - 1) << label << " " << n.name;
            next = g.begPin + g.pinCount;
        }
        EXPECT_EQ(next, static_cast<int>(n.pins.size())) << label << " " << n.name;
        const auto* wn = w.net(n.name);
        ASSERT_NE(wn, nullptr);
        if (wire_expected) {
            EXPECT_FALSE(wn->wires.empty()) << label << " " << n.name;
        }
    }
    // Comps of one level share x (states) and never overlap in y.
    std::map<int, std::vector<const Snapshot::C*>> byLevel;
    for (const auto& c : s.comps)
        byLevel[c.level].push_back(&c);
    for (auto& [level, list] : byLevel) {
        // After sorting by y it is enough to compare direct neighbours. Boxes are relative to the
        // comp's origin, hence y plus bottom against y plus top; boxes that just touch are
        // allowed.
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->y < b->y; });
        for (size_t i = 1; i < list.size(); ++i) {
            const auto* a = list[i - 1];
            const auto* b = list[i];
            EXPECT_LE(a->y + a->box.bottom, b->y + b->box.top)
                << label << " level " << level << ": " << a->name << " and " << b->name << " overlap";
        }
    }
    // Levels run left to right: x of level l+1 lies right of every comp of level l.
    for (auto it = byLevel.begin(); it != byLevel.end(); ++it) {
        // The map is ordered by level and holds only levels with comps, so the comparison steps
        // over empty levels. Here touching is not allowed: the rightmost edge must lie strictly
        // left of the next level's leftmost edge.
        auto nx = std::next(it);
        if (nx == byLevel.end())
            break;
        int32_t right = INT32_MIN, left = INT32_MAX;
        for (const auto* c : it->second)
            right = std::max(right, c->x + c->box.right);
        for (const auto* c : nx->second)
            left = std::min(left, c->x + c->box.left);
        EXPECT_LT(right, left) << label << " levels " << it->first << " and " << nx->first;
    }
    // Channel widths cover the tracks of routed segments.
    for (const auto& n : s.nets)
        for (size_t k = 0; k < n.segs.size(); ++k) {
            // Segment k of a net lies k channels to the right of the net's own level: a net on
            // level 2 with three segments uses channels 2, 3 and 4.
            const int ch = n.level + static_cast<int>(k);
            const auto& g = n.segs[k];
            // INT32_MAX marks a segment without a track, such as a straight one, and multiplying
            // it by the pitch would overflow. Channels outside the width table are skipped as
            // well.
            if (g.track == INT32_MAX || ch < 0 || ch >= static_cast<int>(s.widths.size()))
                continue;
            if (ctx->settings->layoutMode == 2 && s.centreLevel >= 0 && ch >= s.centreLevel) {
                // Tracks count from 0, so the highest track times the pitch is the least room
                // needed: track 2 at a pitch of 30 requires a width of at least 60.
                EXPECT_GE(s.widths[ch], g.track * ctx->netnet) << label << " " << n.name;
            }
        }
    EXPECT_GT(s.pageW, 0) << label;
}

TEST_F(Layout, SmallMachinesLayOutCleanly)
{
    struct Machine {
        const char* label;
        std::vector<std::string> commands;
    };
    // The shapes cover different cases: a plain chain, branching, a connection running back, an
    // opposite pair with a self loop, and a centre state with neighbours that can go on either
    // side.
    const std::vector<Machine> machines = {
        {"chain",
         {"load state A -start", "load state B", "load state C", "load connection A B",
          "load connection B C"}},
        {"tree",
         {"load state R -start", "load state A", "load state B", "load state C", "load connection R A",
          "load connection R B", "load connection A C"}},
        {"cycle",
         {"load state A -start", "load state B", "load state C", "load connection A B", "load connection B C",
          "load connection C A", "load connection A C"}},
        {"pair",
         {"load state A -start", "load state B", "load connection A B", "load connection B A",
          "load connection B B"}},
        {"centred",
         {"load state C -center", "load state L1", "load state R1", "load state R2", "load state R3",
          "load connection C R1", "load connection R1 R2", "load connection R2 R3", "load connection C L1",
          "load connection R3 C", "load connection R1 R3"}},
    };
    for (const auto& m : machines) {
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE(std::string(m.label) + " lrview " + std::to_string(lr));
            // "clear" empties the machine, so every shape is laid out from scratch for both values
            // of lrview.
            load({"clear", "property lrview " + std::to_string(lr), "property directed 1",
                  "dbg -validate -checkspacey -checkplace"});
            for (const auto& c : m.commands)
                load({c});
            // Only the prefix is compared, so a regenerate that succeeds with some result text
            // passes too, unlike in load().
            ASSERT_EQ(run("regenerate").substr(0, 3), "ok:");
            check_layout(afterSpace, afterWire, &module()->genParams, m.label);
        }
    }
}

}  // namespace

TEST_F(Layout, GeneratedMachinesLayOutCleanly)
{
    for (int n : {10, 60, 250}) {
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE("states " + std::to_string(n) + " lrview " + std::to_string(lr));
            load({"clear", "property lrview " + std::to_string(lr), "property directed 1",
                  "dbg -validate -checkspacey -checkplace -nosplit"});
            // The seed depends on n alone, so both lrview passes ask for the same machine.
            for (const auto& c : random_machine(n, 17u + static_cast<uint32_t>(n)))
                load({c});
            const std::string r = run("regenerate");
            ASSERT_EQ(r.substr(0, 3), "ok:") << r;
            check_layout(afterSpace, afterWire, &module()->genParams, "random");
        }
    }
}

// The jog optimiser moves states up and down their columns to straighten the
// connections: the weighted sum of the segments' vertical extents drops well below
// that of the plain stacking ("-skipspacey"), while every check of the layout holds
// and every comp's coefficient stays the sum of its extreme pins and its subtree.
TEST_F(Layout, SpacingOptimiserShortensTheJogs)
{
    // Each segment adds its track value, used as a weight, times its vertical extent: 3 over y 10
    // to 40 adds 90. The product is formed in 64 bits because track can be INT32_MAX; a segment of
    // zero height adds nothing whatever its weight.
    auto jogs = [](const Snapshot& s) {
        int64_t sum = 0;
        for (const auto& n : s.nets)
            for (const auto& g : n.segs)
                if (g.pinCount > 0)
                    sum += static_cast<int64_t>(g.track) * (g.maxY - g.minY);
        return sum;
    };
    for (int n : {12, 60, 250}) {
        int64_t stacked = 0;
        // The order matters: the first pass stores the sum of the plain stacking in stacked, and
        // the second compares the optimised sum with it.
        for (const char* mode : {"-skipspacey", "-no-skipspacey"}) {
            SCOPED_TRACE("states " + std::to_string(n) + " " + mode);
            load({"clear", "property lrview 1", "property directed 1",
                  std::string("dbg -validate -checkspacey -checkplace -nosplit ") + mode});
            for (const auto& c : random_machine(n, 91u + static_cast<uint32_t>(n)))
                load({c});
            // Drops messages from earlier passes and from loading, so the search for "Incorrect
            // gain" sees only this regenerate.
            warnings.clear();
            const std::string r = run("regenerate");
            ASSERT_EQ(r.substr(0, 3), "ok:") << r;
            check_layout(afterSpace, afterWire, &module()->genParams, "optimised");
            // "-checkspacey" checked the coefficients after every step.
            for (const std::string& w : warnings)
                EXPECT_EQ(w.find("Incorrect gain"), std::string::npos) << w;
            if (std::string(mode) == "-skipspacey") {
                stacked = jogs(afterSpace);
                ASSERT_GT(stacked, 0);
            } else {
                // Asks for a drop of more than a tenth without using fractions. With stacked at
                // 1000 a sum of 899 passes (8990 < 9000) and 900 fails.
                EXPECT_LT(jogs(afterSpace) * 10, stacked * 9) << jogs(afterSpace) << " vs " << stacked;
            }
        }
    }
}

TEST_F(Layout, ChannelWidthsFollowThePinCount)
{
    // One state fanning out to k states on the next level: 2k channel pins. The levels
    // run from 2 (the lowest level starts at -2), so channels 0 and 1 are empty.
    struct Case {
        int fanout;
        int32_t width;
    };
    // A fan-out of 15 gives 80, the same width the router test below names as the minimum; 25
    // targets push the channel beyond it.
    for (const Case& c : {Case{15, 80}, Case{25, 105}}) {
        std::vector<std::string> cmds = {"clear", "property lrview 0", "load state A -start"};
        for (int i = 0; i < c.fanout; ++i) {
            cmds.push_back("load state B" + std::to_string(i));
            cmds.push_back("load connection A B" + std::to_string(i));
        }
        for (const auto& s : cmds)
            load({s});
        ASSERT_EQ(run("regenerate"), "ok: ");
        const Snapshot& s = afterSpace;
        const int la = s.comp("A")->level;
        // There is one width per level, so the table also has an entry for the last level, with no
        // level to its right; the loop expects 0 there and in every channel but A's.
        ASSERT_EQ(static_cast<int>(s.widths.size()), s.levelCount);
        for (int j = 0; j < s.levelCount; ++j)
            EXPECT_EQ(s.widths[j], j == la ? c.width : 0) << "fanout " << c.fanout << " channel " << j;
    }
}

namespace {

// A hand-made two-level netlist for the router: comps on levels 0 and 1 at given y,
// each net joining a left comp (right-side pin) and a right comp (left-side pin).
struct HandNet {
    // Owns its comps and nets and stands in for the phases before routing. Add nets first, then
    // call route() once; tracks, widths and pin flags can be read afterwards.
    GenContext ctx{};
    PropertyBlock props{};
    List comps = nullptr, nets = nullptr;

    HandNet()
    {
        DbgResetDefaults(&props);
        props.layoutMode = 2;
        ctx.settings = &props;
        ctx.compcomp = 20;
        ctx.compnetX = 20;
        ctx.compnetY = 50;
        ctx.netnet = 30;
        ctx.levelCount = 2;
        // The centre comp has no pins and sits at y -1000, far from the 0 to 250 the tests use, so
        // it marks level 0 as the centre without getting in the way of a net.
        Comp* c = comp("C", 0, -1000);
        c->flags |= comp_Center;
    }
    ~HandNet()
    {
        // Nets go before comps, because their pin references point at the comps.
        FreeNetList(&nets);
        FreeCompList(&comps);
        LayoutWorkFree(&ctx);
        ListFree(&ctx.channelWidths);
    }
    Comp* comp(const char* name, int level, int32_t y)
    {
        Comp* c = CompAlloc(nullptr, nullptr, name);
        c->level = static_cast<int16_t>(level);
        c->y = y;
        ListAppend(&comps, c);
        return c;
    }
    // Makes a fresh pair of comps for each net, so no two nets share a pin. The pins face each
    // other across channel 0, and the left one is joined first.
    Net* net(const char* name, int32_t yLeft, int32_t yRight)
    {
        Net* n = NetAlloc(nullptr, name);
        Comp* a = comp((std::string(name) + "L").c_str(), 0, yLeft);
        Comp* b = comp((std::string(name) + "R").c_str(), 1, yRight);
        const int pa = CompAddPin(a, pin_Right | pin_Source);
        const int pb = CompAddPin(b, pin_Left | pin_Target);
        NetJoin(nullptr, n, a, pa, nullptr);
        NetJoin(nullptr, n, b, pb, nullptr);
        ListAppend(&nets, n);
        return n;
    }
    void route()
    {
        ctx.compList = comps;
        ctx.netList = nets;
        // Builds the segments, so it has to run before channels[0] is read in the loop below.
        ProcessNets(&ctx);
        for (int i = 0; i < ListCount(nets); ++i) {
            Net* n = ListNet(nets, i);
            ChannelSeg& s = n->channels[0];
            // No spacing phase runs here, so the vertical extent of the segment is set from the
            // comps' y: ends at 30 and 10 give 10 to 30.
            s.minY = std::min(PinRefAt(n->pinRefs, 0)->comp->y, PinRefAt(n->pinRefs, 1)->comp->y);
            s.maxY = std::max(PinRefAt(n->pinRefs, 0)->comp->y, PinRefAt(n->pinRefs, 1)->comp->y);
        }
        TrackPhase(&ctx);
        // The phases work on the context's list, which may have a new pointer by now; taking it
        // back lets the destructor free the right one.
        comps = ctx.compList;
    }
    // Gives the flags of the net's pin on level 1, or 0 if no comp of the net is there.
    uint32_t rightPinFlags(const Net* n) const
    {
        for (int i = 0; i < ListCount(n->pinRefs); ++i) {
            const PinRef* r = PinRefAt(n->pinRefs, i);
            if (r->comp->level == 1)
                return CompPinAt(r->comp, r->pin)->flags;
        }
        return 0;
    }
};

}  // namespace

TEST(LayoutRouter, CrossingNetsGetOppositeConstraintsAndADogleg)
{
    HandNet t;
    // N1 runs down from 0 to 40, N2 up from 30 to 10: the pins interleave closer than
    // the pitch on both sides.
    Net* n1 = t.net("N1", 0, 40);
    Net* n2 = t.net("N2", 30, 10);
    t.route();
    EXPECT_EQ(n1->channels[0].track, 0);
    // N1's left end (0) and N2's right end (10) are 10 apart, as are N2's left end (30) and N1's
    // right end (40). With a pitch of 30 the two nets cannot share a track.
    EXPECT_EQ(n2->channels[0].track, 1);
    // The second constraint closes a cycle: N1's right pin gets the right-side dogleg bit.
    EXPECT_EQ(t.rightPinFlags(n1) & 0x1f80u, 0x800u);
    EXPECT_EQ(t.rightPinFlags(n2) & 0x1f80u, 0u);
    ASSERT_NE(t.ctx.work, nullptr);
    EXPECT_EQ(t.ctx.work->channelWidth[0], 80);  // (2 - 1) x 30 is below the minimum
}

TEST(LayoutRouter, NetsOfSeparateZonesShareATrack)
{
    HandNet t;
    Net* n1 = t.net("N1", 0, 50);
    Net* n2 = t.net("N2", 200, 250);
    t.route();
    EXPECT_EQ(n1->channels[0].track, 0);
    // The extents 0 to 50 and 200 to 250 are 150 apart, well over the pitch of 30, so both fit on
    // the first track.
    EXPECT_EQ(n2->channels[0].track, 0);
}

TEST(LayoutRouter, StraightSegmentsMakeNoNode)
{
    HandNet t;
    Net* n1 = t.net("N1", 100, 100);
    t.route();
    // Both ends lie at y 100, so the segment has no vertical part to place and keeps the "no
    // track" value that check_layout skips.
    EXPECT_EQ(n1->channels[0].track, INT32_MAX);
    // No node in the channel: the width is compcomp - compnetX, with no minimum.
    EXPECT_EQ(t.ctx.work->channelWidth[0], 0);
}

TEST(LayoutSpline, SamplesOfTheQuadraticBSpline)
{
    std::vector<double> x, y;
    // Two points or fewer: the points themselves.
    const double px[] = {0, 100, 200}, py[] = {0, 100, 0};
    SplineThrough(px, py, 2, 10, &x, &y);
    EXPECT_EQ(x, (std::vector<double>{0, 100}));
    // Three points, 10 steps: the first point, 11 samples per piece, the last point.
    SplineThrough(px, py, 3, 10, &x, &y);
    // The 24 entries are the first point at 0, piece 0 at 1 to 11, piece 1 at 12 to 22 and the
    // last point at 23.
    ASSERT_EQ(x.size(), 2u + 2 * 11);
    EXPECT_DOUBLE_EQ(x.front(), 0);
    EXPECT_DOUBLE_EQ(x.back(), 200);
    // Piece 0 starts at p0 (p(-1) = p0) and the pieces meet at the midpoints of the legs.
    EXPECT_DOUBLE_EQ(x[1], 0);
    EXPECT_DOUBLE_EQ(x[11], 50);
    EXPECT_DOUBLE_EQ(y[11], 50);
    // Each piece includes both of its ends, so the joint at (50, 50) appears twice, at 11 and
    // again at 12.
    EXPECT_DOUBLE_EQ(x[12], 50);
    EXPECT_DOUBLE_EQ(x[22], 150);
    EXPECT_DOUBLE_EQ(y[22], 50);
    // Steps 0 or less mean 10.
    std::vector<double> x2, y2;
    SplineThrough(px, py, 3, 0, &x2, &y2);
    EXPECT_EQ(x2, x);
}

namespace {

int count_fill(const std::vector<WirePoint>& w)
{
    int n = 0;
    for (const auto& p : w)
        n += (p.flags & 0x40) != 0 ? 1 : 0;
    return n;
}
int count_label(const std::vector<WirePoint>& w)
{
    int n = 0;
    for (const auto& p : w)
        n += (p.flags & 0x10) != 0 ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(Layout, WireShapes)
{
    for (int directed = 0; directed <= 1; ++directed) {
        SCOPED_TRACE("directed " + std::to_string(directed));
        load({"clear", "property lrview 1", "property directed " + std::to_string(directed),
              "load state A -start", "load state B", "load state C", "load state D", "load state E",
              "load connection A B", "load connection B C", "load connection C D", "load connection D E",
              "load connection A E", "load connection C C", "load connection D B"});
        ASSERT_EQ(run("regenerate"), "ok: ");
        // A directed net gets three extra points behind its wire for the arrow head, all carrying
        // the 0x40 bit; an undirected one gets none.
        const int arrow = directed != 0 ? 3 : 0;
        // Neighbouring levels: five points, the middle one halfway between the ends.
        const auto* ab = afterWire.net(netName("A", "B"));
        ASSERT_NE(ab, nullptr);
        ASSERT_EQ(ab->wires.size(), 5u + arrow);
        EXPECT_EQ(ab->wires[4].type, wp_EndWire);
        // The tolerance of 1 allows for the midpoint being rounded to whole coordinates.
        EXPECT_NEAR(ab->wires[2].x, (ab->wires[0].x + ab->wires[4].x) / 2.0, 1.0);
        EXPECT_NEAR(ab->wires[2].y, (ab->wires[0].y + ab->wires[4].y) / 2.0, 1.0);
        EXPECT_EQ(ab->wires[1].flags & 0x10, 0x10u);
        EXPECT_EQ(count_fill(ab->wires), arrow);
        // Through three feedthroughs: a sampled spline ending with a type-12 point.
        const auto* ae = afterWire.net(netName("A", "E"));
        ASSERT_NE(ae, nullptr);
        EXPECT_GT(ae->wires.size(), 10u);
        // Steps back over the arrow points, if there are any, to the last point of the line
        // itself.
        EXPECT_EQ(ae->wires[ae->wires.size() - 1 - arrow].type, wp_EndWire);
        EXPECT_EQ(count_label(ae->wires), 1);
        EXPECT_EQ(count_fill(ae->wires), arrow);
        // Self loop: three points plus the arrow head.
        const auto* cc = afterWire.net(netName("C", "C"));
        ASSERT_NE(cc, nullptr);
        ASSERT_EQ(cc->wires.size(), 3u + arrow);
        EXPECT_EQ(cc->wires[1].type, wp_MidArc);
        EXPECT_EQ(count_fill(cc->wires), arrow);
        if (directed != 0) {
            // The loop takes points 0 to 2 and the arrow head 3 to 5, so this is the middle point
            // of the head.
            EXPECT_EQ(cc->wires[4].type, wp_Corner);
        }
    }
}

TEST_F(Layout, PairedConnectionsBowApart)
{
    load({"clear", "property lrview 1", "property directed 1", "load state A -start", "load state B",
          "load connection A B", "load connection B A"});
    ASSERT_EQ(run("regenerate"), "ok: ");
    const auto* f = afterWire.net(netName("A", "B"));
    const auto* b = afterWire.net(netName("B", "A"));
    ASSERT_TRUE(f != nullptr && b != nullptr);
    ASSERT_NE((f->flags | b->flags) & net_Paired, 0u);
    ASSERT_GE(f->wires.size(), 3u);
    ASSERT_GE(b->wires.size(), 3u);
    // The middle points lie on opposite sides of the straight line between the states.
    const auto* a = afterWire.comp("A");
    const auto* bb = afterWire.comp("B");
    // The cross product of the line from A to B with the vector from A to p: its sign tells the
    // side, and 0 means on the line. Doubles keep the product of two coordinate differences from
    // overflowing.
    auto side = [&](const WirePoint& p) {
        return (static_cast<double>(bb->x) - a->x) * (p.y - a->y) -
               (static_cast<double>(bb->y) - a->y) * (p.x - a->x);
    };
    const double sf = side(f->wires[f->wires.size() / 2 - 1]);
    const double sb = side(b->wires[b->wires.size() / 2 - 1]);
    // Only two strictly opposite signs give a negative product, so a connection whose tested point
    // lies on the straight line fails as well.
    EXPECT_LT(sf * sb, 0) << sf << " " << sb;
}

TEST_F(Layout, PlacementCheckAndDumps)
{
    // The dump and trace switches must be on before the regenerate, as the texts searched for
    // below are written while it runs.
    load({"dbg -checkplace -dumpplace -trspacex -trpagesize"});
    for (const auto& c : random_machine(40, 5u))
        load({c});
    ASSERT_EQ(run("regenerate"), "ok: ");
    run("dbg -do_closedump");
    const std::string t = trace();
    EXPECT_NE(t.find("\nPlacement check: 0 comps are on the same y in the same level\n"), std::string::npos);
    EXPECT_NE(t.find("\nComponents After Placement:\n"), std::string::npos);
    EXPECT_NE(t.find("Space X: LevelX[0]="), std::string::npos);
    EXPECT_NE(t.find("Page 1 size = "), std::string::npos);
}

TEST_F(Layout, PlacementCheckOnAPageOfManyLevels)
{
    // A chain of 600 states with one edge back gives more than 510 levels.
    std::vector<std::string> cmds = {"dbg -checkplace -nosplit", "load state S0 -start"};
    for (int i = 1; i < 600; ++i) {
        cmds.push_back("load state S" + std::to_string(i));
        cmds.push_back("load connection S" + std::to_string(i - 1) + " S" + std::to_string(i));
    }
    cmds.push_back("load connection S599 S1");
    for (const auto& c : cmds)
        load({c});
    ASSERT_EQ(run("regenerate"), "ok: ");
    // Makes sure the page is really as deep as the test needs; with fewer levels the placement
    // message below would say nothing about deep pages.
    EXPECT_GT(afterSpace.levelCount, 510);
    run("dbg -do_closedump");
    EXPECT_NE(trace().find("Placement check: 0 comps"), std::string::npos);
}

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

#include "fsm/fsm_attrtext.h"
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

namespace fs = std::filesystem;

namespace {

std::vector<std::string>* g_warnings = nullptr;

HostCallbacks recording_host() {
    HostCallbacks h{};
    h.messageOutput = [](void*, const char* id, const char* text) {
        if (g_warnings != nullptr) g_warnings->push_back(std::string(id) + " " + text);
    };
    return h;
}

// What a phase hook saw of the page under generation.
struct Snapshot {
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
    int centreLevel = -1;

    const N* net(const std::string& name) const {
        for (const N& n : nets)
            if (n.name == name) return &n;
        return nullptr;
    }
    const C* comp(const std::string& name) const {
        for (const C& c : comps)
            if (c.name == name) return &c;
        return nullptr;
    }
};

Snapshot take(GenContext* ctx) {
    Snapshot s;
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        const Comp* c = ListComp(ctx->compList, i);
        s.comps.push_back({c->name, c->level, c->x, c->y, c->flags, c->bbox});
        if ((c->flags & comp_Center) != 0 && s.centreLevel < 0) s.centreLevel = c->level;
    }
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        const Net* n = ListNet(ctx->netList, i);
        Snapshot::N sn{n->name, n->flags, n->level, n->channelCount, {}, {}, {}};
        for (int j = 0; j < ListCount(n->pinRefs); ++j) sn.pins.push_back(PinRefAt(n->pinRefs, j)->comp->name);
        for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
            const ChannelSeg& g = n->channels[k];
            sn.segs.push_back({g.pinCount, g.begPin, g.track, g.minY, g.maxY, g.flags});
        }
        if (n->wires != nullptr) sn.wires.assign(n->wires->points, n->wires->points + n->wires->count);
        s.nets.push_back(sn);
    }
    if (ctx->work != nullptr) s.widths = ctx->work->channelWidth;
    if (ctx->page != nullptr) {
        s.pageW = ctx->page->width;
        s.pageH = ctx->page->height;
    }
    s.levelCount = ctx->levelCount;
    return s;
}

Snapshot* g_after_nets = nullptr;
Snapshot* g_after_space = nullptr;
Snapshot* g_after_wire = nullptr;
LayoutPhases g_saved{};

void hook_nets(GenContext* ctx) {
    g_saved.nets(ctx);
    if (g_after_nets != nullptr) *g_after_nets = take(ctx);
}
void hook_spacex(GenContext* ctx) {
    g_saved.spaceX(ctx);
    if (g_after_space != nullptr) *g_after_space = take(ctx);
}
void hook_wire(GenContext* ctx) {
    g_saved.wire(ctx);
    if (g_after_wire != nullptr) *g_after_wire = take(ctx);
}

struct Layout : ::testing::Test {
    HostCallbacks host = recording_host();
    FsmHandle* h = nullptr;
    FsmTextMeasurer savedMeasurer{};
    fs::path dir, oldCwd;
    std::vector<std::string> warnings;
    Snapshot afterNets, afterSpace, afterWire;

    void SetUp() override {
        FsmLog_reset();
        g_warnings = &warnings;
        savedMeasurer = fsm_text_measurer;
        fsm_text_measurer = FsmEstimateMeasurer();
        h = FsmHandleNew(nullptr, &host, nullptr);
        dir = fs::temp_directory_path() / ("fsmlayout_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        oldCwd = fs::current_path();
        fs::current_path(dir);
        g_saved = fsm_layout_phases;
        fsm_layout_phases.nets = hook_nets;
        fsm_layout_phases.spaceX = hook_spacex;
        fsm_layout_phases.wire = hook_wire;
        g_after_nets = &afterNets;
        g_after_space = &afterSpace;
        g_after_wire = &afterWire;
        ASSERT_TRUE(run("fsm new m").rfind("ok", 0) == 0);
        run("property timelimit 100000");
    }
    void TearDown() override {
        fsm_layout_phases = g_saved;
        g_after_nets = g_after_space = g_after_wire = nullptr;
        FsmHandleFree(h);
        fsm_text_measurer = savedMeasurer;
        g_warnings = nullptr;
        FsmLog_reset();
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }
    std::string run(const std::string& text) {
        const bool ok = FsmHandleRunText(h, text.c_str());
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    void load(std::initializer_list<std::string> commands) {
        for (const std::string& c : commands) ASSERT_EQ(run(c), "ok: ") << c;
    }
    Module* module() const { return FsmCoreCurrent(h->core); }
    std::string netName(const char* a, const char* b) const {
        const Net* n = ConnectionFind(module(), a, b, nullptr);
        return n != nullptr ? n->name : "";
    }
    std::string trace() const {
        std::ifstream in(dir / "dump.out");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

std::string feed(const std::string& net, int level) { return "@" + net + "|" + std::to_string(level); }

TEST_F(Layout, LongNetGetsFeedthroughsAndContiguousSegments) {
    load({"load state A -start", "load state B", "load state C", "load state D", "load connection A B",
          "load connection B C", "load connection C D", "load connection A D", "regenerate"});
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
    for (int i = 0; i < ListCount(page->compList); ++i)
        EXPECT_EQ(ListComp(page->compList, i)->flags & comp_Feed, 0u);
    for (int i = 0; i < ListCount(page->netList); ++i) {
        EXPECT_EQ(ListCount(ListNet(page->netList, i)->pinRefs), 2);
        EXPECT_EQ(ListCount(ListNet(page->netList, i)->origPinRefs), 2);
    }
}

TEST_F(Layout, FeedCreateTwiceMakesNothingNew) {
    load({"load state A -start", "load state B", "load state C", "load connection A B", "load connection B C",
          "load connection A C", "dbg -trfeedcreate", "regenerate"});
    Module* m = module();
    GenContext* ctx = &m->genParams;
    Page* page = ModulePage(m, 1)->page;
    // Redo the nets phase by hand on the generated page.
    ctx->page = page;
    ctx->compList = page->compList;
    ctx->netList = page->netList;
    ctx->levelCount = page->levelCount;
    const int before = ListCount(ctx->compList);
    for (int i = 0; i < ListCount(ctx->netList); ++i) CompNetLevel(ctx, ListNet(ctx->netList, i), 0);
    feedCreate(ctx);
    EXPECT_EQ(ListCount(ctx->compList), before + 1);
    feedCreate(ctx);
    EXPECT_EQ(ListCount(ctx->compList), before + 1);
    run("dbg -do_closedump");
    EXPECT_NE(trace().find("feedCreate(): 1 feeds created on page 1\n"), std::string::npos) << trace();
    page->compList = ctx->compList;
    Ungenerate(ctx, page, false);
    ctx->compList = ctx->netList = nullptr;
    ctx->page = nullptr;
    EXPECT_EQ(ListCount(page->compList), before);
}

bool wire_expected = true;

// Structural checks of a generated layout: s as spacing left it (before the page is
// turned for "lrview" 0), w after wiring.
void check_layout(const Snapshot& s, const Snapshot& w, const GenContext* ctx, const std::string& label) {
    // Every net has its segments filled with contiguous pin runs.
    for (const auto& n : s.nets) {
        if (n.pins.size() < 2) continue;
        ASSERT_EQ(static_cast<int>(n.segs.size()), n.channelCount) << label << " " << n.name;
        int next = 0;
        for (const auto& g : n.segs) {
            EXPECT_GE(g.pinCount, 1) << label << " " << n.name;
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
    for (const auto& c : s.comps) byLevel[c.level].push_back(&c);
    for (auto& [level, list] : byLevel) {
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
        auto nx = std::next(it);
        if (nx == byLevel.end()) break;
        int32_t right = INT32_MIN, left = INT32_MAX;
        for (const auto* c : it->second) right = std::max(right, c->x + c->box.right);
        for (const auto* c : nx->second) left = std::min(left, c->x + c->box.left);
        EXPECT_LT(right, left) << label << " levels " << it->first << " and " << nx->first;
    }
    // Channel widths cover the tracks of routed segments.
    for (const auto& n : s.nets)
        for (size_t k = 0; k < n.segs.size(); ++k) {
            const int ch = n.level + static_cast<int>(k);
            const auto& g = n.segs[k];
            if (g.track == INT32_MAX || ch < 0 || ch >= static_cast<int>(s.widths.size())) continue;
            if (ctx->settings->layoutMode == 2 && s.centreLevel >= 0 && ch >= s.centreLevel) {
                EXPECT_GE(s.widths[ch], g.track * ctx->netnet) << label << " " << n.name;
            }
        }
    EXPECT_GT(s.pageW, 0) << label;
}

TEST_F(Layout, SmallMachinesLayOutCleanly) {
    struct Machine {
        const char* label;
        std::vector<std::string> commands;
    };
    const std::vector<Machine> machines = {
        {"chain", {"load state A -start", "load state B", "load state C", "load connection A B", "load connection B C"}},
        {"tree", {"load state R -start", "load state A", "load state B", "load state C", "load connection R A",
                  "load connection R B", "load connection A C"}},
        {"cycle", {"load state A -start", "load state B", "load state C", "load connection A B", "load connection B C",
                   "load connection C A", "load connection A C"}},
        {"pair", {"load state A -start", "load state B", "load connection A B", "load connection B A",
                  "load connection B B"}},
        {"centred", {"load state C -center", "load state L1", "load state R1", "load state R2", "load state R3",
                     "load connection C R1", "load connection R1 R2", "load connection R2 R3", "load connection C L1",
                     "load connection R3 C", "load connection R1 R3"}},
    };
    for (const auto& m : machines) {
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE(std::string(m.label) + " lrview " + std::to_string(lr));
            load({"clear", "property lrview " + std::to_string(lr), "property directed 1",
                  "dbg -validate -checkspacey -checkplace"});
            for (const auto& c : m.commands) load({c});
            ASSERT_EQ(run("regenerate").substr(0, 3), "ok:");
            check_layout(afterSpace, afterWire, &module()->genParams, m.label);
        }
    }
}

}  // namespace

namespace {

// A random machine of n states, about 1.5 connections per state, a tenth of them
// backward; a fixed seed gives the same machine everywhere.
std::vector<std::string> random_machine(int n, uint32_t seed) {
    std::vector<std::string> out;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    for (int i = 0; i < n; ++i) out.push_back("load state S" + std::to_string(i) + (i == 0 ? " -start" : ""));
    std::set<std::pair<int, int>> seen;
    for (int i = 1; i < n; ++i) {
        const int from = static_cast<int>(next() % static_cast<uint32_t>(i));
        if (seen.insert({from, i}).second)
            out.push_back("load connection S" + std::to_string(from) + " S" + std::to_string(i));
    }
    for (int k = 0; k < n / 2; ++k) {
        int a = static_cast<int>(next() % static_cast<uint32_t>(n)), b = static_cast<int>(next() % static_cast<uint32_t>(n));
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        if (next() % 10 < 2) std::swap(a, b);  // backward
        if (seen.insert({a, b}).second) out.push_back("load connection S" + std::to_string(a) + " S" + std::to_string(b));
    }
    return out;
}

}  // namespace

TEST_F(Layout, GeneratedMachinesLayOutCleanly) {
    for (int n : {10, 60, 250}) {
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE("states " + std::to_string(n) + " lrview " + std::to_string(lr));
            load({"clear", "property lrview " + std::to_string(lr), "property directed 1",
                  "dbg -validate -checkspacey -checkplace"});
            for (const auto& c : random_machine(n, 17u + static_cast<uint32_t>(n))) load({c});
            const std::string r = run("regenerate");
            ASSERT_EQ(r.substr(0, 3), "ok:") << r;
            check_layout(afterSpace, afterWire, &module()->genParams, "random");
        }
    }
}

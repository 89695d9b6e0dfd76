// search and highlight_connected_path.
#include "fsm/fsm_search.h"

#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_strhash.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Upper bound for -all: the number of paths can grow exponentially with the number of branching
// states.
constexpr int max_paths = 32;

void append_id(Module* m, FsmTxtBuf* result, const ID& id, bool longForm, bool positions)
{
    FsmTxtBuf one;
    IdText(m, &id, longForm, positions, &one);
    // A long answer grows by doubling rather than by the few bytes of each element.
    const int need = FsmTxtBufLength(result) + 2 * FsmTxtBufLength(&one) + 3;
    // Reserving twice the need keeps copying rare. With 100 characters in the result and 10 in the
    // new text the need is 123; a capacity of 123 or less is then raised to 246.
    if (need >= result->capacity)
        FsmTxtBufReserve(result, 2 * need);
    FsmTxtBufAppendElement(result, FsmTxtBufText(&one), nullptr);
}

// The other end of a connection seen from a state: the first pin reference's comp, or
// the second's when the first is the state itself.
Comp* other_end(const Net* net, const Comp* from)
{
    net = NetConnection(net);
    if (ListCount(net->pinRefs) < 1)
        return nullptr;
    Comp* a = ConnEndState(PinRefAt(net->pinRefs, 0)->comp);
    if (a != from)
        return a;
    // For a connection from a state to itself the second reference gives that same state again,
    // which highlight_connected_path uses to recognise a loop. A connection with a single
    // reference gives null.
    return ListCount(net->pinRefs) > 1 ? ConnEndState(PinRefAt(net->pinRefs, 1)->comp) : nullptr;
}

struct Path {
    std::vector<Comp*> states;
    std::vector<Net*> nets;
};

// Depth-first search with backtracking. work holds the path from the start to the state being
// visited, with one state more than it has nets, and found collects copies of the complete paths.
struct PathSearch {
    Comp* start;
    Comp* end;
    bool all;
    Path work;
    std::vector<Path> found;

    // Without -all the first path ends the search; with it, the search goes on until max_paths are
    // found or no branch is left.
    bool done() const { return all ? found.size() >= max_paths : !found.empty(); }

    // Extends the path from its last state, so work.states must hold the start state before the
    // first call. The order of the pins decides which path is found first.
    void run()
    {
        if (start == end)
            return;
        Comp* t = work.states.back();
        if (t == end) {
            // A copy is stored, since work goes on changing as the search backs out of this path.
            found.push_back(work);
            return;
        }
        for (int i = 0; i < ListCount(t->pins); ++i) {
            const CompPin* pin = CompPinAt(t, i);
            // Both bits must be set: the pin has to be the source end of its connection and carry
            // pin_Right as well.
            if (pin == nullptr || (pin->flags & (pin_Source | pin_Right)) != (pin_Source | pin_Right))
                continue;
            Net* n = NetConnection(pin->net);
            if (n == nullptr || (n->flags & net_Backward) != 0)
                continue;
            Comp* u = other_end(n, t);
            // The level must rise strictly with each step, from 1 to 3 for instance, but not from
            // 2 to 2. This is what ends the recursion: no state can come up twice in a path, so no
            // visit marks are needed.
            if (u == nullptr || !(u->level > t->level))
                continue;
            work.states.push_back(u);
            work.nets.push_back(n);
            run();
            // Once enough is found, all levels of the recursion return through here. work keeps
            // its last path then, which does no harm as it is not read again.
            if (done())
                return;
            // States and nets are taken back in pairs, so that the next pin starts from the same
            // path as this one did.
            work.states.pop_back();
            work.nets.pop_back();
        }
    }
};

// Adds an entry at the end of the highlights, which own it from then on. There is no check for
// duplicates: a state shared by two paths gets two entries. Color 2 is what the highlight command
// stores for "-color 1".
void append_highlight(Module* m, int type, void* obj)
{
    auto* e = static_cast<IdNode*>(FsmMemCalloc(sizeof(IdNode)));
    e->id.type = type;
    e->id.obj = obj;
    e->color = 2;
    e->width = 3;
    GapListInsert(&m->highlights, m->highlights.count, e);
}

}  // namespace

bool FsmCmd_search(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool exact = takeFlag("-exact", &argc, argv, 1);
    const bool icase = takeFlag("-icase", &argc, argv, 1);
    const bool longWanted = takeFlag("-long", &argc, argv, 1);
    // The flag is accepted and removed from the words, but its answer is not used.
    takeFlag("-conn", &argc, argv, 1);
    const bool pos = takeFlag("-pos", &argc, argv, 1);
    const char* usage = "?-exact? ?-long? ?-conn? ?-pos? ?-icase? type pattern ?pattern?";
    const bool longForm =
        longWanted || (ModuleSettings(m)->debugWords[dbg_group_draw] & dbg_printlongfm) != 0;
    const bool noCase = icase || StrHashNoCase != 0;
    // An exact search looks names up as the tables hash them, so ignoring case works there only
    // when StrHashNoCase is already on. checkArgCount is called just for its usage message.
    if (StrHashNoCase == 0 && exact && icase) {
        checkArgCount(core, 0, argv, 0, 0, usage);
        return false;
    }
    if (!checkArgCount(core, argc, argv, 2, exact ? -1 : 3, usage))
        return false;
    FsmTxtBuf* result = &core->result;
    FsmTxtBufReset(result);
    if (exact) {
        ID id{};
        // An id that names nothing is not an error here: the command succeeds with an empty
        // result.
        if (!IdParseWords(m, &id, argc, argv, false)) {
            FsmTxtBufReset(result);
            return true;
        }
        FsmTxtBufReset(result);
        append_id(m, result, id, longForm, pos && id.type != id_Connection);
        return true;
    }
    const bool cs = !noCase;
    // The type word is itself a pattern, matched against the two fixed words. "*" therefore lists
    // the states first and then the connections, while "s*" lists states alone.
    if (FsmGlobMatch("state", argv[1], cs)) {
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it)) {
            auto* c = static_cast<Comp*>(e->value);
            // Hidden states and feed states are left out of a pattern search.
            if ((c->flags & (comp_Hidden | comp_Feed)) != 0 || !FsmGlobMatch(c->name, argv[2], cs))
                continue;
            ID id{};
            id.type = id_State;
            id.obj = c;
            append_id(m, result, id, longForm, pos);
        }
    }
    if (FsmGlobMatch("connection", argv[1], cs)) {
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            auto* n = static_cast<Net*>(e->value);
            if ((n->flags & net_Hidden) != 0)
                continue;
            const Comp* src = ConnSourceState(n);
            const Comp* dst = ConnTargetState(n);
            // The first pattern is for the source state, so a connection without one is never
            // listed.
            if (src == nullptr || !FsmGlobMatch(src->name, argv[2], cs))
                continue;
            // The target matters only when a second pattern was given; without it, a connection
            // with no target state is listed too.
            if (argc > 3 && (dst == nullptr || !FsmGlobMatch(dst->name, argv[3], cs)))
                continue;
            ID id{};
            id.type = id_Connection;
            id.obj = n;
            append_id(m, result, id, longForm, false);
        }
    }
    return true;
}

// Finds the paths and adds their states and connections to the highlights already there. Finding
// no path is a success with an empty result, and then nothing is redrawn.
bool FsmCmd_highlight_connected_path(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool all = takeFlag("-all", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 2, -1, "highlight_connected_path ?-all start_state end_state"))
        return false;
    Comp* ends[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        void* v = nullptr;
        // Both names are resolved before anything is changed, so an unknown state leaves the
        // highlights as they were.
        if (!StrHashLookup(&m->states, argv[1 + k], &v)) {
            FsmTxtBufReset(&core->result);
            FsmTxtBufAppend(&core->result, "State : ", argv[1 + k], " does not exist", nullptr);
            return false;
        }
        ends[k] = static_cast<Comp*>(v);
    }
    StrHashIter it{};
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it))
        static_cast<Comp*>(e->value)->flags &= ~comp_Visit;
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr; e = StrHashIterNext(&it))
        static_cast<Net*>(e->value)->flags &= ~net_Visit;
    PathSearch search{ends[0], ends[1], all, {}, {}};
    search.work.states.push_back(ends[0]);
    // With the same state at both ends the path is a loop: one state and one connection back to
    // it. The first such connection is taken, even with -all.
    if (ends[0] == ends[1]) {
        Comp* s = ends[0];
        for (int i = 0; i < ListCount(s->pins); ++i) {
            const CompPin* pin = CompPinAt(s, i);
            if (pin == nullptr || (pin->flags & pin_Source) == 0 || pin->net == nullptr)
                continue;
            if (other_end(pin->net, s) != s)
                continue;
            search.found.push_back(Path{{s}, {NetConnection(pin->net)}});
            break;
        }
    }
    // If both ends are the same state and no loop was found, run returns at once and the result
    // stays empty.
    if (search.found.empty())
        search.run();
    for (const Path& p : search.found) {
        for (Comp* c : p.states)
            append_highlight(m, id_State, c);
        for (Net* n : p.nets)
            append_highlight(m, id_Connection, n);
    }
    FsmTxtBufReset(&core->result);
    if (!search.found.empty()) {
        if (PageView* v = ModuleCurrentPage(m))
            MarkUpdate(v, &m->highlights, MarkKind::Highlight, core->handle);
    }
    return true;
}

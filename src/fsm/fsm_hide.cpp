// Hiding, collapsing and grouping of states and connections, and the flag, collapse,
// uncollapse, collapse_info and creategroup subcommands.
#include "fsm/fsm_hide.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_strhash.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_txtbuf.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

// The pins that hiding a connection cut off, each with its connection, chained in
// buckets by the pin's address.
constexpr int pin_buckets = 1279;

// One remembered pin. While a connection is hidden its pins have a null net, so this cell is the
// way from the pin back to the connection; the connection itself keeps its pinRefs and can still
// reach the pins.
struct PinCell {
    PinCell* next;  // first word: the pool's free-list link
    CompPin* pin;
    Net* net;
};

// The table hangs on the module as an untyped pointer and is made at the first hide. The count is
// the number of cells in the chains, so pin_add, pin_remove and UnhideAll must keep it in step.
struct HiddenPins {
    CellPool* pool;
    PinCell** buckets;
    int count;
};

// Only pin_add asks for the table to be made. Readers pass false and must accept null, which means
// that no pin was remembered since the module began or since HiddenPinsClear.
HiddenPins* pins_of(Module* m, bool make)
{
    if (m->hiddenPins == nullptr && make) {
        auto* t = static_cast<HiddenPins*>(FsmMemCalloc(sizeof(HiddenPins)));
        void** array = nullptr;
        // The pool hands out both the cells and the bucket array, which comes back through the
        // void pointer and is then used as typed chains.
        t->pool = CellPoolCreate(&array, pin_buckets, sizeof(PinCell));
        t->buckets = reinterpret_cast<PinCell**>(array);
        m->hiddenPins = t;
    }
    return static_cast<HiddenPins*>(m->hiddenPins);
}

// Gives an index from 0 to 1278, for example 2560 % 1279 = 2. The divisor is odd, so aligned
// addresses still spread over all buckets. As the key is an address, a pin must leave the table
// before it is freed.
std::size_t bucket_of(const CompPin* pin) { return reinterpret_cast<uintptr_t>(pin) % pin_buckets; }

// Puts the cell at the head of its chain without looking for an older one, so the caller first
// checks with pin_find that the pin is not there yet. A second cell would survive pin_remove,
// which takes out just one.
void pin_add(Module* m, CompPin* pin, Net* net)
{
    HiddenPins* t = pins_of(m, true);
    auto* cell = static_cast<PinCell*>(CellPoolTake(t->pool));
    cell->pin = pin;
    cell->net = net;
    PinCell*& head = t->buckets[bucket_of(pin)];
    cell->next = head;
    head = cell;
    t->count += 1;
}

// Null means that the pin was not cut off by hiding, either because there is no table or because
// its chain has no such pin.
Net* pin_find(Module* m, const CompPin* pin)
{
    HiddenPins* t = pins_of(m, false);
    if (t == nullptr)
        return nullptr;
    for (PinCell* c = t->buckets[bucket_of(pin)]; c != nullptr; c = c->next)
        if (c->pin == pin)
            return c->net;
    return nullptr;
}

void pin_remove(Module* m, const CompPin* pin)
{
    HiddenPins* t = pins_of(m, false);
    if (t == nullptr)
        return;
    // Walks the links rather than the cells, so the head of a chain and a later cell are unlinked
    // by the same assignment. A pin that is not in the table changes nothing.
    for (PinCell** p = &t->buckets[bucket_of(pin)]; *p != nullptr; p = &(*p)->next) {
        if ((*p)->pin != pin)
            continue;
        PinCell* cell = *p;
        *p = cell->next;
        CellPoolGive(t->pool, cell);
        t->count -= 1;
        return;
    }
}

FsmTxtBuf* result_of(Module* m) { return ModuleResult(m); }

void set_result(Module* m, const char* text) { FsmTxtBufSet(result_of(m), text); }

// Tells whether a connection must stay hidden because a state at one of its ends is. UnhideState
// relies on this reading the current flags, so it clears its own state's bit first.
bool any_end_hidden(const Net* net)
{
    for (int i = 0; i < ListCount(net->pinRefs); ++i)
        if ((PinRefAt(net->pinRefs, i)->comp->flags & comp_Hidden) != 0)
            return true;
    return false;
}

// Gives every pin of the connection its net back and clears the connection's hidden bit.
void reconnect(Module* m, Net* net)
{
    for (int i = 0; i < ListCount(net->pinRefs); ++i) {
        const PinRef* r = PinRefAt(net->pinRefs, i);
        CompPin* p = CompPinAt(r->comp, r->pin);
        if (p == nullptr)
            continue;
        p->net = net;
        pin_remove(m, p);
    }
    // The counter drops without a test, so callers must have checked that the bit was set; a
    // second call for the same connection would make the count too low.
    net->flags &= ~net_Hidden;
    m->hiddenConnections -= 1;
}

ID id_of(Comp* c)
{
    ID id{};
    id.type = id_State;
    id.obj = c;
    return id;
}

ID id_of(Net* n)
{
    ID id{};
    id.type = id_Connection;
    id.obj = n;
    return id;
}

// Clearing hidden bits outside hide and unhide keeps the counts right. A connection whose
// pins were cut off by hiding gets them back.
void reveal_state(Module* m, Comp* c)
{
    if ((c->flags & comp_Hidden) == 0)
        return;
    // Unlike UnhideState, this leaves the state's connections alone; the uncollapse walks decide
    // about those one by one.
    c->flags &= ~comp_Hidden;
    m->hiddenStates -= 1;
    StateOrderInvalidate(m);
}

void reveal_connection(Module* m, Net* n)
{
    if ((n->flags & net_Hidden) == 0)
        return;
    // Does not ask whether an end is still hidden, as UnhideConnection does; the caller has chosen
    // this connection already.
    reconnect(m, n);
    StateOrderInvalidate(m);
}

Comp* lookup_state(Module* m, const char* name)
{
    void* v = nullptr;
    return StrHashLookup(&m->states, name, &v) ? static_cast<Comp*>(v) : nullptr;
}

// Called before an insert with the new number of entries. A table of size 128 that is to hold 300
// states is below 150, so a resize to 1200 is requested; at size 150 or more it stays as it is.
void grow(StrHash* table, int32_t count)
{
    if (table->size < static_cast<uint32_t>(count) / 2)
        StrHashResize(table, 4u * static_cast<uint32_t>(count));
}

}  // namespace

// Hides the state and then each connection still attached to its pins. When collected is given it
// receives the state first and the connections after it, so the caller can treat the whole group
// alike. On refusal nothing is changed and the module's result holds the reason.
bool HideState(Module* m, Comp* state, std::vector<ID>* collected)
{
    if ((state->flags & comp_Hidden) != 0) {
        FsmTxtBufSetElements(result_of(m), "State ", state->name, "already hidden", nullptr);
        return false;
    }
    // Grouping and hiding exclude each other: once a group exists no state or connection can be
    // hidden, and FsmCmd_creategroup refuses to run while something is hidden.
    if (m->groupCount >= 1) {
        set_result(m, "component can not be hided when some states are already grouped.");
        return false;
    }
    state->flags |= comp_Hidden;
    m->hiddenStates += 1;
    if (collected != nullptr)
        collected->push_back(id_of(state));
    // HideConnection clears the net of the pins it handles, including those at the other end. For
    // a connection from a state to itself the second pin is therefore null by the time the loop
    // reaches it, and the connection is hidden just once.
    for (int i = 0; i < ListCount(state->pins); ++i) {
        CompPin* p = CompPinAt(state, i);
        if (p != nullptr && p->net != nullptr)
            HideConnection(m, p->net, collected);
    }
    StateOrderInvalidate(m);
    return true;
}

// Marks the connection, remembers each of its pins with it and cuts the pins off, so code that
// walks from a state over its pins no longer meets it. The connection stays in the module's table
// and keeps its pinRefs, which reconnect needs to undo this.
bool HideConnection(Module* m, Net* net, std::vector<ID>* collected)
{
    if ((net->flags & net_Hidden) != 0) {
        set_result(m, "Connection already hidden");
        return false;
    }
    if (m->groupCount >= 1) {
        set_result(m, "Net can not be hided when some states are already grouped.");
        return false;
    }
    net->flags |= net_Hidden;
    m->hiddenConnections += 1;
    if (collected != nullptr)
        collected->push_back(id_of(net));
    for (int i = 0; i < ListCount(net->pinRefs); ++i) {
        const PinRef* r = PinRefAt(net->pinRefs, i);
        CompPin* p = CompPinAt(r->comp, r->pin);
        if (p == nullptr)
            continue;
        // A pin listed twice is remembered once.
        if (pin_find(m, p) == nullptr)
            pin_add(m, p, net);
        p->net = nullptr;
    }
    StateOrderInvalidate(m);
    return true;
}

// Shows the state and those of its connections whose other end is visible too. Take A to B with
// both states hidden: showing A leaves the connection hidden because of B, and showing B later
// brings it back. The return value is false only when the state was not hidden.
bool UnhideState(Module* m, Comp* state)
{
    if ((state->flags & comp_Hidden) == 0)
        return false;
    // Must come before the loop, since any_end_hidden looks at this state as well and would
    // otherwise hold back every connection.
    state->flags &= ~comp_Hidden;
    m->hiddenStates -= 1;
    for (int i = 0; i < ListCount(state->pins); ++i) {
        CompPin* p = CompPinAt(state, i);
        if (p == nullptr || p->net != nullptr)
            continue;
        // The pin's own net is null now, so the table is the only way to find the connection.
        // After reconnect the pin has its net again, and another pin of the same connection is
        // skipped by the test above.
        Net* k = pin_find(m, p);
        if (k == nullptr || any_end_hidden(k))
            continue;
        reconnect(m, k);
    }
    StateOrderInvalidate(m);
    return true;
}

bool UnhideConnection(Module* m, Net* net)
{
    if ((net->flags & net_Hidden) == 0)
        return false;
    // The connection keeps its hidden bit and its remembered pins here, and UnhideState brings it
    // back when its last hidden end is shown. The call still counts as done.
    if (any_end_hidden(net))
        return true;
    reconnect(m, net);
    StateOrderInvalidate(m);
    return true;
}

// States come first: once none is hidden, any_end_hidden holds nothing back, and the second loop
// can show the connections that no state brought along, such as those hidden on their own.
void UnhideAll(Module* m)
{
    StrHashIter it{};
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it)) {
        auto* c = static_cast<Comp*>(e->value);
        if ((c->flags & comp_Hidden) != 0)
            UnhideState(m, c);
    }
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr; e = StrHashIterNext(&it)) {
        auto* n = static_cast<Net*>(e->value);
        if ((n->flags & net_Hidden) != 0)
            UnhideConnection(m, n);
    }
    if (HiddenPins* t = pins_of(m, false)) {
        for (int b = 0; b < pin_buckets; ++b) {
            for (PinCell* c = t->buckets[b]; c != nullptr;) {
                // The next link is read before the cell is given back, because the pool reuses the
                // cell's first word for its own list.
                PinCell* next = c->next;
                CellPoolGive(t->pool, c);
                c = next;
            }
            t->buckets[b] = nullptr;
        }
        t->count = 0;
    }
}

// Drops only the bookkeeping. Hidden bits on states and connections, and the null nets of their
// pins, stay as they are. Setting groupCount to zero also makes hiding possible again.
void HiddenPinsClear(Module* m)
{
    if (HiddenPins* t = pins_of(m, false)) {
        CellPoolDestroy(t->pool);
        FsmMemFree(t);
        m->hiddenPins = nullptr;
    }
    m->hiddenStates = 0;
    m->hiddenConnections = 0;
    m->groupCount = 0;
}

// Counts pins, not connections: one hidden connection between two states normally accounts for
// two.
int HiddenPinsCount(const Module* m)
{
    const auto* t = static_cast<const HiddenPins*>(m->hiddenPins);
    return t != nullptr ? t->count : 0;
}

// Takes the connection out of everything that refers to it and frees it last. It works for visible
// and hidden connections alike, so both the live net of a pin and the remembered one are cleared.
void DeleteConnection(Module* m, Net* net)
{
    const ID id = id_of(net);
    IdForget(m, &id);
    OutboxRemove(m, net->outbox);
    for (int i = 0; i < ListCount(net->pinRefs); ++i) {
        const PinRef* r = PinRefAt(net->pinRefs, i);
        CompPin* p = CompPinAt(r->comp, r->pin);
        if (p == nullptr)
            continue;
        // The comparison protects a pin that meanwhile belongs to another connection; the same
        // holds for the remembered net below.
        if (p->net == net)
            p->net = nullptr;
        if (pin_find(m, p) == net)
            pin_remove(m, p);
    }
    void* v = nullptr;
    // Removes the name only if it leads to this very object, so another connection stored under
    // the same name keeps its entry.
    if (StrHashLookup(&m->connections, net->name, &v) && v == net)
        StrHashRemove(&m->connections, net->name);
    if ((net->flags & net_Hidden) != 0)
        m->hiddenConnections -= 1;
    // Unlinks the node from the doubly linked list of connections. Without a predecessor it is
    // normally the head, which then moves on to the next node.
    if (NetNode* node = net->node) {
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else if (m->connectionNodes == node)
            m->connectionNodes = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        FsmMemFree(node);
    }
    m->connectionCount -= 1;
    NetFree(net);
}

// Frees the state but not its connections. The caller deletes those first, as FsmCmd_creategroup
// does, because their pinRefs would otherwise still point at the freed state.
void DeleteState(Module* m, Comp* state)
{
    const ID id = id_of(state);
    IdForget(m, &id);
    OutboxRemove(m, state->outbox);
    // The table is keyed by pin address, so the pins have to leave it before CompFree.
    for (int i = 0; i < ListCount(state->pins); ++i)
        if (CompPin* p = CompPinAt(state, i))
            pin_remove(m, p);
    if (lookup_state(m, state->name) == state)
        StrHashRemove(&m->states, state->name);
    if ((state->flags & comp_Hidden) != 0)
        m->hiddenStates -= 1;
    // The hint for incremental layout may name this state and would otherwise keep a pointer to
    // freed memory.
    if (m->incrHint != nullptr && m->incrHint->comp == state) {
        m->incrHint->comp = nullptr;
        m->incrHint->hasComp = 0;
    }
    m->stateCount -= 1;
    StateOrderInvalidate(m);
    CompFree(state);
}

// flag ?-hide|-unhide|-unhideall|-norelayout|-getallhidden? ?objid?
bool FsmCmd_flag(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool hide = takeFlag("-hide", &argc, argv, 1);
    const bool unhide = takeFlag("-unhide", &argc, argv, 1);
    const bool unhideAll = takeFlag("-unhideall", &argc, argv, 1);
    takeFlag("-norelayout", &argc, argv, 1);
    const bool getAll = takeFlag("-getallhidden", &argc, argv, 1);
    FsmTxtBuf* result = &core->result;
    // Changes are turned down while a generated layout exists, with a message but as a successful
    // command. A plain query and -getallhidden are still answered.
    if ((hide || unhide || unhideAll) && (m->mstate == ms_ONEPAGE || m->mstate == ms_SPLITTED)) {
        FsmTxtBufSet(result, "flag command for re-layout to be issued after increment command");
        return true;
    }
    ID id{};
    const bool hasWord = argc > 1;
    if (hasWord) {
        if (!checkArgCount(core, argc, argv, 1, 1, "?option? <objid>"))
            return false;
        if (!IdParseText(m, &id, argv[0], argv[1], false))
            return false;
    }
    FsmTxtBufReset(result);
    // Lists the states and then the connections, each in braces and followed by a space. An object
    // word that cannot be parsed has already ended the command above.
    if (getAll) {
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it)) {
            auto* c = static_cast<Comp*>(e->value);
            if ((c->flags & comp_Hidden) == 0)
                continue;
            const ID one = id_of(c);
            FsmTxtBufAppend(result, "{", nullptr);
            IdText(m, &one, false, false, result);
            FsmTxtBufAppend(result, "} ", nullptr);
        }
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            auto* n = static_cast<Net*>(e->value);
            if ((n->flags & net_Hidden) == 0)
                continue;
            const ID one = id_of(n);
            FsmTxtBufAppend(result, "{", nullptr);
            IdText(m, &one, false, false, result);
            FsmTxtBufAppend(result, "} ", nullptr);
        }
        return true;
    }
    if (unhideAll && !hasWord) {
        UnhideAll(m);
        return true;
    }
    if (!hasWord || (id.type != id_State && id.type != id_Connection)) {
        FsmTxtBufSet(result, "flag -hide|-unhide ");
        if (hasWord)
            FsmTxtBufAppend(result, argv[1], ": must refer to state or connection.", nullptr);
        return false;
    }
    // With an object but no action the command is a question, answered by the name of the option
    // that describes the present state.
    if (!hide && !unhide) {
        const bool hidden = id.type == id_State ? (static_cast<Comp*>(id.obj)->flags & comp_Hidden) != 0
                                                : (static_cast<Net*>(id.obj)->flags & net_Hidden) != 0;
        FsmTxtBufSet(result, hidden ? "-hide" : "-unhide");
        return true;
    }
    if (hide) {
        // Hiding a state takes connections along, so IdForget has to be called for all of them and
        // not just for the object named. A refused hide leaves the vector empty. If both -hide and
        // -unhide are given, hiding wins.
        std::vector<ID> collected;
        if (id.type == id_State)
            HideState(m, static_cast<Comp*>(id.obj), &collected);
        else
            HideConnection(m, static_cast<Net*>(id.obj), &collected);
        for (const ID& one : collected)
            IdForget(m, &one);
        return true;
    }
    if (id.type == id_State)
        UnhideState(m, static_cast<Comp*>(id.obj));
    else
        UnhideConnection(m, static_cast<Net*>(id.obj));
    return true;
}

bool FsmCmd_collapse(Module* /*m*/, FsmCore* core, int /*argc*/, const char** /*argv*/)
{
    FsmTxtBufReset(&core->result);
    return true;
}

namespace {

// Clears hidden bits below a state along the connections that leave it on the right. The
// visited set bounds the walk on a diagram that was never tested for being a tree.
void unhide_subtree(Module* m, Comp* state, std::set<const Comp*>* visited)
{
    if (!visited->insert(state).second)
        return;
    reveal_state(m, state);
    for (int i = 0; i < ListCount(state->pins); ++i) {
        CompPin* p = CompPinAt(state, i);
        // Only pins on the right that still have a net are followed; a pin cut off by
        // HideConnection has none, so the walk does not cross such a connection.
        if (p == nullptr || (p->flags & pin_Right) == 0 || p->net == nullptr)
            continue;
        Net* n = NetConnection(p->net);
        Comp* target = ConnTargetState(n);
        // A connection is shown only when neither of its ends is a collapsed root. The walk goes
        // on to the target either way.
        if ((target == nullptr || (target->flags & comp_CollapsedRoot) == 0) &&
            (state->flags & comp_CollapsedRoot) == 0)
            reveal_connection(m, n);
        if (target == nullptr || target == state)
            continue;
        // A stop state is shown, but nothing below it is touched.
        if ((target->flags & comp_CollapseStop) != 0)
            reveal_state(m, target);
        else
            unhide_subtree(m, target, visited);
    }
}

// A missing state counts as hidden, so a connection with an unknown end is not shown by the plain
// form of uncollapse.
bool hidden_or_root(const Comp* c)
{
    return c == nullptr || (c->flags & (comp_Hidden | comp_CollapsedRoot)) != 0;
}

}  // namespace

// uncollapse ?-subtree? ?-level n? state
bool FsmCmd_uncollapse(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool subtree = takeFlag("-subtree", &argc, argv, 1);
    const char* levelText = takeOption("-level", &argc, argv, 1);
    FsmTxtBuf* result = &core->result;
    if (subtree && ModuleSettings(m)->branching != 0) {
        FsmTxtBufSet(result, "subtree can be uncollapsed under runmanager enviorment only");
        return false;
    }
    if (argc != 2) {
        FsmTxtBufSet(result, "wrong # args: must be \"uncollapse {state name} ?option? -subtree\"");
        return false;
    }
    ID id{};
    if (!IdParseText(m, &id, argv[0], argv[1], true))
        return false;
    if (id.type != id_State) {
        FsmTxtBufSetElements(result, argv[0], ": ", argv[1], ": must refer to a state", nullptr);
        return false;
    }
    auto* state = static_cast<Comp*>(id.obj);
    // Text that is not a number gives 0, which is the same as leaving -level out. A level other
    // than 0 takes precedence over -subtree.
    const long levels = levelText != nullptr ? std::strtol(levelText, nullptr, 10) : 0;
    if (levels != 0) {
        // Goes outwards one round per level. For a chain A, B, C, D started at A with -level 2,
        // the first round reaches B and the second C, while D stays as it was. An empty round ends
        // the loop early, so a large level costs nothing extra.
        std::vector<Comp*> current{state};
        std::set<const Comp*> seen{state};
        for (long l = 0; l < levels && !current.empty(); ++l) {
            std::vector<Comp*> next;
            for (Comp* c : current) {
                for (int i = 0; i < ListCount(c->pins); ++i) {
                    CompPin* p = CompPinAt(c, i);
                    if (p == nullptr || (p->flags & pin_Left) != 0 || p->net == nullptr)
                        continue;
                    Net* n = NetConnection(p->net);
                    reveal_connection(m, n);
                    // Needs two entries because the one at index 1 is taken as the far end; the
                    // connection itself has been shown already.
                    if (ListCount(n->pinRefs) < 2)
                        continue;
                    Comp* target = ConnEndState(PinRefAt(n->pinRefs, 1)->comp);
                    reveal_state(m, target);
                    // A state reached twice is walked once, so cycles end.
                    if (seen.insert(target).second)
                        next.push_back(target);
                }
            }
            current = std::move(next);
        }
    } else if (subtree) {
        std::set<const Comp*> visited;
        unhide_subtree(m, state, &visited);
        state->flags &= ~comp_CollapseStop;
    } else {
        // The root bit must go before the loop: hidden_or_root tests both ends, one of which is
        // this state, and would reject all its connections.
        state->flags &= ~comp_CollapsedRoot;
        for (int i = 0; i < ListCount(state->pins); ++i) {
            CompPin* p = CompPinAt(state, i);
            if (p == nullptr || p->net == nullptr)
                continue;
            Net* n = NetConnection(p->net);
            if (ListCount(n->pinRefs) < 2)
                continue;
            // Both ends must be visible and must not be collapsed roots, so a neighbour that is
            // still collapsed keeps its connection hidden.
            if (hidden_or_root(ConnEndState(PinRefAt(n->pinRefs, 0)->comp)) ||
                hidden_or_root(ConnEndState(PinRefAt(n->pinRefs, 1)->comp)))
                continue;
            reveal_connection(m, n);
        }
    }
    if (!ModuleSetAttr(m, id_State, state, "@style", ""))
        return false;
    FsmTxtBufReset(result);
    ModuleRedisplay(m);
    return true;
}

bool FsmCmd_collapse_info(Module* m, FsmCore* core, int argc, const char** argv)
{
    if (argc != 2) {
        FsmTxtBufSet(&core->result, "wrong # args: must be \"collapse_info  {state name}\"");
        return false;
    }
    ID id{};
    if (!IdParseText(m, &id, argv[0], argv[1], true))
        return false;
    if (id.type != id_State) {
        FsmTxtBufSetElements(&core->result, argv[0], ": ", argv[1], ": must refer to a state", nullptr);
        return false;
    }
    const uint32_t f = static_cast<Comp*>(id.obj)->flags;
    // The two bits add up to one digit: 0 for neither, 1 for a collapsed root, 2 for a stop state
    // and 3 for both, so the digit fits the two-character text.
    const int digit = ((f & comp_CollapsedRoot) != 0 ? 1 : 0) + ((f & comp_CollapseStop) != 0 ? 2 : 0);
    const char text[2] = {static_cast<char>('0' + digit), 0};
    FsmTxtBufSet(&core->result, text);
    return true;
}

namespace {

// Texts of the schema file. A text that braces (or, for the attribute line, double
// quotes) carry as they are keeps that form; any other is written as a list element,
// so that the file always loads back.
bool brace_safe(const char* s)
{
    if (*s == 0)
        return true;
    int depth = 0;
    for (const char* p = s; *p != 0; ++p) {
        // Balanced braces are refused too; such a text takes the way through element instead. For
        // example, a b becomes {a b}, while a}b does not get plain braces.
        if (*p == '\\' || *p == '{' || *p == '}' || *p == '\n')
            return false;
        (void)depth;
    }
    return true;
}

bool quote_safe(const char* s)
{
    // Inside double quotes Tcl still substitutes dollar signs, square brackets and backslashes, so
    // a text with one of these cannot be written as it stands.
    for (const char* p = s; *p != 0; ++p)
        if (std::strchr("\"\\[]${}\n;", *p) != nullptr)
            return false;
    return true;
}

std::string element(const char* s)
{
    FsmTxtBuf b;
    FsmTxtBufAppendElement(&b, s, nullptr);
    // The text is copied into the returned string before the buffer goes out of scope.
    return FsmTxtBufText(&b);
}

std::string braced(const char* s) { return brace_safe(s) ? std::string("{") + s + "}" : element(s); }

std::string quoted(const char* s) { return quote_safe(s) ? std::string("\"") + s + "\"" : element(s); }

const char* shape_name(int stype)
{
    // These are the words written after -symtype. For any other type the null result makes
    // write_schema leave out the state's load line.
    switch (stype) {
    case st_RTL: return "RTL";
    case st_Rectangle: return "RECTANGLE";
    case st_Rhombus: return "RHOMBUS";
    case st_InvTriangle: return "INVTRIANGLE";
    case st_Triangle: return "TRIANGLE";
    default: return nullptr;
    }
}

struct Schema {
    std::vector<std::string> names;                          // W in table order
    std::vector<std::pair<std::string, std::string>> pairs;  // P
};

// The schema file, written beside its place and renamed into it.
bool write_schema(Module* m, const char* file, const StrHash& w, const Schema& p, char** elements, int n)
{
    std::string text = "fsm new first\n";
    StrHashIter it{};
    for (StrHashEntry* e = StrHashIterFirst(&it, &w); e != nullptr; e = StrHashIterNext(&it)) {
        const char* name = e->key;
        Comp* c = lookup_state(m, name);
        // A name without a state in the module still gets a line, but with no shape or attributes
        // to add to it.
        if (c == nullptr) {
            text += "load state " + braced(name) + "\n";
            continue;
        }
        const char* shape = shape_name(c->symbol != nullptr ? c->symbol->stype : 0);
        if (shape == nullptr)
            continue;
        FsmTxtBuf attrs;
        IdAttrElements(&attrs, c->attrs);
        text += "load state " + braced(name) + " -symtype " + shape + " " + FsmTxtBufText(&attrs) + "\n";
    }
    for (const auto& [source, target] : p.pairs)
        text += "load connection " + braced(source.c_str()) + " " + braced(target.c_str()) + "\n";
    for (int i = 0; i < n; ++i)
        text += "attribute " + quoted(elements[i]) + " -attr @fillcolor #00ff00 \n";
    text += "show\n";
    // The process id in the name keeps two processes writing the same schema from sharing a
    // temporary file.
    const std::string tmp = std::string(file) + ".tmp" + std::to_string(plat_pid());
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        // Closing is checked as well, because buffered data may fail to reach the disk only then.
        // The close stands before "&& ok" so that it also happens after a short write. The target
        // is replaced only when both succeeded; otherwise the temporary file is removed and the
        // old target remains.
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
        ok = ok && plat_replace_durably(tmp.c_str(), file) == 0;
        if (!ok)
            std::remove(tmp.c_str());
    }
    if (!ok)
        FsmTxtBufSetElements(ModuleResult(m), "creategroup: Unable to open file ", file, "in write mode.",
                             nullptr);
    return ok;
}

// Owns the array from FsmListSplit, so the early returns in FsmCmd_creategroup free it. A failed
// split shows as null items. Copying is ruled out because two owners would free the same array.
struct SplitList {
    char** items = nullptr;
    int count = 0;
    explicit SplitList(const char* text) { items = FsmListSplit(text, &count); }
    ~SplitList()
    {
        if (items != nullptr)
            FsmListSplitFree(items);
    }
    SplitList(const SplitList&) = delete;
    SplitList& operator=(const SplitList&) = delete;
};

// Makes the connection (source, target, label) unless one exists; one end is the group.
void group_connection(Module* m, Comp* source, Comp* target, const char* label)
{
    // Several grouped states linked to the same outside state in the same direction and with the
    // same label share one connection: A to X and B to X become a single one from the group to X.
    // Different labels stay apart.
    if (ConnectionFind(m, source->name, target->name, label) == nullptr)
        ConnectionCreate(m, source, target, label);
}

}  // namespace

// creategroup {state list} -name newname -filename file
bool FsmCmd_creategroup(Module* m, FsmCore* core, int argc, const char** argv)
{
    FsmTxtBuf* result = &core->result;
    // Pins of hidden connections have a null net, so the loop below would pass over them and leave
    // connections pointing at deleted states.
    if (m->hiddenStates > 0 || m->hiddenConnections > 0) {
        FsmTxtBufSetElements(result, argv[0], " is not allowed when components/nets are hidden.", nullptr);
        return true;
    }
    if (!checkArgCount(core, argc, argv, 3, -1, " <state list> -name <newstate name> -filename <file name>"))
        return false;
    // Both options are taken out of the arguments first, which leaves the list of states as
    // argv[1].
    const char* file = takeOption("-filename", &argc, argv, 1);
    const char* name = takeOption("-name", &argc, argv, 1);
    if (file == nullptr) {
        FsmTxtBufSetElements(result, argv[0], " -filename  : require file name to store orginal schema.",
                             nullptr);
        return false;
    }
    if (argc < 2) {
        FsmTxtBufSet(result, "Wrong object id list.");
        return false;
    }
    SplitList list(argv[1]);
    if (list.items == nullptr || list.count < 1) {
        FsmTxtBufSet(result, "Wrong object id list.");
        return false;
    }
    // All list entries, and below them the new name, are checked before the diagram is touched, so
    // a bad entry leaves the states and connections as they were.
    std::vector<Comp*> listed;
    for (int i = 0; i < list.count; ++i) {
        SplitList parts(list.items[i]);
        if (parts.items == nullptr || parts.count != 2) {
            FsmTxtBufSet(result, "Wrong object id list.");
            return false;
        }
        if (std::strcmp(parts.items[0], "state") != 0) {
            FsmTxtBufSetElements(result, "Wrong keyword {", parts.items[0], "}.", nullptr);
            return false;
        }
        Comp* c = lookup_state(m, parts.items[1]);
        if (c == nullptr) {
            FsmTxtBufSetElements(result, "State : ", parts.items[1], " does not exist", nullptr);
            return false;
        }
        // A state listed twice is grouped once.
        bool again = false;
        for (Comp* o : listed)
            again = again || o == c;
        if (!again)
            listed.push_back(c);
    }
    std::string groupName;
    if (name == nullptr) {
        char text[32];
        do {
            // The serial moves on until the name is free: if Group##1 is taken, Group##2 is tried.
            // It stays in the module, so the next unnamed group continues from there.
            m->groupSerial += 1;
            std::snprintf(text, sizeof text, "Group##%d", m->groupSerial);
        } while (lookup_state(m, text) != nullptr);
        groupName = text;
        FsmLog_warning(2, " creating state with default name %s", text);
    } else {
        if (lookup_state(m, name) != nullptr) {
            FsmTxtBufSetElements(result, argv[0], ": duplicate state name", " ", name, nullptr);
            return false;
        }
        groupName = name;
    }
    FsmTxtBufReset(result);
    // A generated diagram holds the states on its page lists; the next show lays the
    // database out again without the replaced states.
    if (m->mstate == ms_ONEPAGE || m->mstate == ms_SPLITTED) {
        m->currentPage = 0;
        ModuleUnsplitPages(m);
    }
    // Feedthroughs kept for the next incremental layout hold pins of connections that
    // are about to be deleted.
    FreeCompList(&m->feeds);

    // A symbol already known by the group's name is used again; only a new one gets the RTL shape.
    Symbol* sym = SymbolFind(&m->symbols, groupName.c_str(), nullptr);
    if (sym == nullptr)
        sym = SymbolCreate(&m->symbols, groupName.c_str(), "RTL");
    Comp* group = CompAlloc(&m->genParams, sym, groupName.c_str());
    m->stateCount += 1;
    // The table grows before the insert, with the group already counted.
    grow(&m->states, m->stateCount);
    StrHashInsert(&m->states, group->name, group);
    StateOrderUpdate(m, group);
    // From here on HideState and HideConnection refuse, until HiddenPinsClear sets the count back
    // to zero.
    m->groupCount += 1;

    // Used as a set of names with null values: the states that the schema file is to load. It
    // starts with the listed ones and can gain their neighbours below.
    StrHash w{};
    StrHashInit(&w, 64);
    for (Comp* c : listed)
        StrHashInsert(&w, c->name, nullptr);
    Schema schema;
    const bool periphery = ModuleSettings(m)->showperipherycomponents != 0;
    // Moves each connection of a listed state to the group. Take A and B listed, with X to A and A
    // to B. For A, X to the group and the group to B are made, and the pair A, B is noted. For B,
    // the connection from the group is just deleted. The diagram keeps X to the group, and the
    // file keeps A to B.
    for (Comp* s : listed) {
        for (int i = 0; i < ListCount(s->pins); ++i) {
            CompPin* pin = CompPinAt(s, i);
            if (pin == nullptr || pin->net == nullptr)
                continue;
            Net* k = pin->net;
            Comp* source = NetSourceComp(k);
            Comp* target = NetTargetComp(k);
            for (int r = 0; r < ListCount(k->pinRefs); ++r) {
                const PinRef ref = *PinRefAt(k->pinRefs, r);
                if (CompPin* xp = CompPinAt(ref.comp, ref.pin))
                    xp->net = nullptr;
                Comp* x = ref.comp;
                // The state's own end needs no work, and an end at the group marks a connection
                // made earlier in this loop, which is dropped without a replacement and without a
                // pair for the file.
                if (x == s || x == group || source == nullptr || target == nullptr)
                    continue;
                // With periphery shown, outside neighbours join the file together with the
                // connections to them. Otherwise a pair is noted only when its other end is
                // already in the set, that is, for connections between listed states.
                if (periphery) {
                    if (!StrHashLookup(&w, x->name, nullptr))
                        StrHashInsert(&w, x->name, nullptr);
                    schema.pairs.emplace_back(source->name, target->name);
                } else if (StrHashLookup(&w, x->name, nullptr)) {
                    schema.pairs.emplace_back(source->name, target->name);
                }
                Comp* ns = source == s ? group : source;
                Comp* nt = target == s ? group : target;
                if (ns != group && nt != group)
                    continue;
                group_connection(m, ns, nt, k->dupLabel);
            }
            // Comes after the replacements are made, since those take their label from this
            // connection.
            DeleteConnection(m, k);
            StateOrderInvalidate(m);
        }
    }
    // Must run before the states are deleted, because write_schema looks each of them up by name
    // for its shape and attributes.
    bool written = write_schema(m, file, w, schema, list.items, list.count);
    for (Comp* s : listed)
        DeleteState(m, s);
    StrHashDestroy(&w);
    StateOrderInvalidate(m);
    if (const HostCallbacks* h = ModuleHost(m); h != nullptr && h->redrawAll != nullptr)
        h->redrawAll(m->core->handle->widget);
    if (written)
        FsmTxtBufReset(result);
    return true;
}

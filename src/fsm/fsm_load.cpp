// The load and start_state subcommands: states and connections entered into the
// database as layout comps and nets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fsm/fsm_attr.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Turns load commands into graph objects: a state becomes a Comp with a symbol, a connection
// becomes a Net joined to a pin on each of two Comps. FsmCmd_load reads the type word and hands
// over to load_state or load_connection, which take their options out of the words before reading
// the rest. Both work on the module's name tables, and a connection finds its ends in the state
// table, so the states must be loaded first. Alongside that table the module keeps an ordered
// state list, which is rebuilt from the table when marked invalid and otherwise appended to.
constexpr const char* symbol_types[] = {"RECTANGLE", "RTL", "INVTRIANGLE", "TRIANGLE", "RHOMBUS", "ENTITY"};

// Called with the count that already includes the coming entry. A table of size 9 is left alone at
// 19 entries, as 19 / 2 is 9, but at 20 entries 9 is below 10 and a resize to 80 is requested.
// Asking for four times the count keeps resizes rare.
void grow(StrHash* table, int32_t count)
{
    if (table->size < static_cast<uint32_t>(count) / 2)
        StrHashResize(table, 4u * static_cast<uint32_t>(count));
}

// Outbox colour options of a load command.
struct OutboxOptions {
    bool multi = false;
    const char* textcolor = nullptr;
    const char* bgcolor = nullptr;
    const char* separatorcolor = nullptr;
    const char* fontsize = nullptr;
};

// A null option is passed on as "not given" with a 0 beside it, so OutboxApplyOptions can tell an
// absent colour from a colour of 0. The texts go through atoi, which yields 0 for a word that does
// not start with a number.
void apply_outbox(OutBox* box, const OutboxOptions& o)
{
    if (box == nullptr)
        return;
    OutboxApplyOptions(box, o.textcolor != nullptr, o.textcolor != nullptr ? std::atoi(o.textcolor) : 0,
                       o.bgcolor != nullptr, o.bgcolor != nullptr ? std::atoi(o.bgcolor) : 0,
                       o.separatorcolor != nullptr,
                       o.separatorcolor != nullptr ? std::atoi(o.separatorcolor) : 0, o.fontsize != nullptr,
                       o.fontsize != nullptr ? std::atoi(o.fontsize) : 0, o.multi);
}

}  // namespace

namespace {

// Handles what is left after load_state has taken its own flags. The outbox options are collected
// first, because they may stand anywhere among the words yet are needed as soon as an "outbox"
// attribute is met. Attributes are set one by one, so those before a failing word stay set.
bool state_options(Module* m, Comp* state, int argc, const char** argv)
{
    // argv[0] is the first word after the name.
    OutboxOptions o;
    o.multi = takeFlag("-multitextcolor", &argc, argv, 0);
    o.textcolor = takeOption("-textcolor", &argc, argv, 0);
    o.bgcolor = takeOption("-bgcolor", &argc, argv, 0);
    o.separatorcolor = takeOption("-separatorcolor", &argc, argv, 0);
    o.fontsize = takeOption("-fontsize", &argc, argv, 0);
    FsmTxtBuf* result = ModuleResult(m);
    for (int i = 0; i < argc;) {
        const char* w = argv[i];
        // An -attr without both a name and a value after it falls through to the bad option
        // message.
        if (std::strcmp(w, "-attr") == 0 && i + 2 < argc) {
            if (!ModuleSetAttr(m, 5, state, argv[i + 1], argv[i + 2]))
                return false;
            // The options are applied after ModuleSetAttr because state->outbox is read only once
            // the attribute has been set.
            if (std::strcmp(argv[i + 1], "outbox") == 0)
                apply_outbox(state->outbox, o);
            i += 3;
        } else if (o.multi && std::strcmp(w, "multitextcolor") == 0) {
            // The undashed word is stepped over only if the dashed flag was given too; otherwise
            // it counts as a bad option.
            i += 1;
        } else if ((o.textcolor != nullptr && std::strcmp(w, "textcolor") == 0) ||
                   (o.bgcolor != nullptr && std::strcmp(w, "bgColor") == 0) ||
                   (o.separatorcolor != nullptr && std::strcmp(w, "separatorcolor") == 0)) {
            i += 2;
        } else {
            FsmTxtBufSetElements(result, "load state ", state->name, ": bad option ", w, nullptr);
            return false;
        }
    }
    return true;
}

bool load_state(Module* m, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 2, -1, "state name "))
        return false;
    // Options are searched from index 3, behind the command, the type and the name, so a state may
    // have a name that looks like an option.
    const char* symtype = takeOption("-symtype", &argc, argv, 3);
    if (symtype != nullptr) {
        bool known = false;
        for (const char* t : symbol_types)
            known = known || std::strcmp(t, symtype) == 0;
        if (!known) {
            FsmTxtBufSetElements(&core->result, "Invalid Symbol", symtype, nullptr);
            return false;
        }
    }
    const char* name = argv[2];
    // The symbol is looked up under the state's own name. A symbol that already exists is used as
    // it is, so -symtype matters only when one is created, with RTL as the default.
    Symbol* sym = SymbolFind(&m->symbols, name, &core->result);
    if (sym == nullptr)
        sym = SymbolCreate(&m->symbols, name, symtype != nullptr ? symtype : "RTL");
    // SymbolFind was given the result buffer, and finding no symbol is normal for a new state, so
    // whatever it left there is dropped.
    FsmTxtBufReset(&core->result);
    // These flags are taken before the lookup because state_options would reject them as bad
    // options. They are applied only to a newly created state.
    const bool unbevel = takeFlag("-unbevel", &argc, argv, 3);
    const bool start = takeFlag("-start", &argc, argv, 3);
    const bool center = takeFlag("-center", &argc, argv, 3);
    const bool diamond = takeFlag("-diamond", &argc, argv, 3);
    void* v = nullptr;
    if (StrHashLookup(&m->states, name, &v)) {
        auto* state = static_cast<Comp*>(v);
        // Loading a known name again with the same symbol is an update: just its attributes and
        // outbox options are processed, and no second Comp is made.
        if (state->symbol == sym)
            return state_options(m, state, argc - 3, argv + 3);
        FsmTxtBufSetElements(&core->result, argv[0], ": duplicate ", argv[1], " ", name, nullptr);
        return false;
    }
    Comp* state = CompAlloc(&m->genParams, sym, name);
    if (unbevel)
        state->unbevel = 1;
    if (diamond)
        state->diamond = 1;
    if (start)
        state->flags |= comp_Start;
    if (center) {
        state->flags |= comp_Center;
        // One centred state changes the layout mode for the whole module.
        ModuleSettings(m)->layoutMode = 2;
    }
    m->stateCount += 1;
    grow(&m->states, m->stateCount);
    // The insert must come before StateOrderUpdate, which may rebuild the order from this table
    // and would then miss the new state.
    StrHashInsert(&m->states, state->name, state);
    StateOrderUpdate(m, state);
    return state_options(m, state, argc - 3, argv + 3);
}

// Scans the words after the target for "-attr name value".
bool connection_attrs(Module* m, Net* net, int argc, const char** argv, const OutboxOptions* o)
{
    // Words 0 to 3 are the command, the type and the two state names. Words that are not a
    // complete -attr group are skipped here, whereas state_options rejects them.
    for (int i = 4; i < argc;) {
        if (std::strcmp(argv[i], "-attr") == 0 && i + 2 < argc) {
            if (!ModuleSetAttr(m, 6, net, argv[i + 1], argv[i + 2]))
                return false;
            if (o != nullptr && std::strcmp(argv[i + 1], "outbox") == 0)
                apply_outbox(net->outbox, *o);
            i += 3;
        } else {
            i += 1;
        }
    }
    return true;
}

bool load_connection(Module* m, FsmCore* core, int argc, const char** argv)
{
    OutboxOptions o;
    // Options are searched from index 1, so they may also stand before the state names. Taking
    // them first leaves the names at 2 and 3 and lets the count check see only what remains.
    o.multi = takeFlag("-multitextcolor", &argc, argv, 1);
    o.textcolor = takeOption("-textcolor", &argc, argv, 1);
    o.bgcolor = takeOption("-bgcolor", &argc, argv, 1);
    o.separatorcolor = takeOption("-separatorcolor", &argc, argv, 1);
    o.fontsize = takeOption("-fontsize", &argc, argv, 1);
    const char* dup = takeOption("-duplicate", &argc, argv, 1);
    if (!checkArgCount(
            core, argc, argv, 3, -1,
            "connection start_state end_state ?-in initial_variable_state -out final_variable_state?"))
        return false;
    const PropertyBlock* s = ModuleSettings(m);
    if (dup != nullptr) {
        if (s->enableduplicateconnection == 0) {
            FsmTxtBufSet(
                &core->result,
                "duplicate connection(s) supported only if property enableduplicateconnection is set");
            return false;
        }
        if (s->shapetype != 1) {
            FsmTxtBufSet(&core->result, "duplicate connection(s) supported only if property shapetype is 1");
            return false;
        }
    }
    // Both ends are resolved before anything is created, so an unknown state leaves the module
    // unchanged.
    Comp* ends[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        void* v = nullptr;
        if (!StrHashLookup(&m->states, argv[2 + k], &v)) {
            FsmTxtBufSetElements(&core->result, "State : ", argv[2 + k], " does not exist", nullptr);
            return false;
        }
        ends[k] = static_cast<Comp*>(v);
    }
    Comp* source = ends[0];
    Comp* target = ends[1];
    // A self loop on one of these three shapes returns true with a message in the result and
    // creates no net. A source without a symbol is not checked.
    if (source == target && source->symbol != nullptr) {
        const char* shape = nullptr;
        switch (source->symbol->stype) {
        case st_InvTriangle: shape = "INVTRIANGLE"; break;
        case st_Triangle: shape = "TRIANGLE"; break;
        case st_Rhombus: shape = "Rhombus"; break;
        default: break;
        }
        if (shape != nullptr) {
            FsmTxtBufSetElements(&core->result, "Self loop is not supported for shape ", shape, nullptr);
            return true;
        }
    }
    // Repeating a connection with the same ends and label updates the existing net. Null is passed
    // for the outbox options, so the colour and font options affect only a new connection.
    if (Net* net = ConnectionFind(m, source->name, target->name, dup)) {
        if (!ModuleSetAttr(m, 6, net, "@name", ""))
            return false;
        FsmTxtBufReset(&core->result);
        return connection_attrs(m, net, argc, argv, nullptr);
    }
    Net* net = ConnectionCreate(m, source, target, dup);
    if (!ModuleSetAttr(m, 6, net, "@name", ""))
        return false;
    FsmTxtBufReset(&core->result);
    return connection_attrs(m, net, argc, argv, &o);
}

}  // namespace

// Does not look for an existing connection itself; load_connection asks ConnectionFind first,
// since a second call with the same ends would make another net under a suffixed name.
Net* ConnectionCreate(Module* m, Comp* source, Comp* target, const char* dup)
{
    const PropertyBlock* s = ModuleSettings(m);
    uint32_t sf = pin_Right | pin_Source;
    uint32_t tf = pin_Left | pin_Target;
    // An edge running into a start state swaps the two pin roles: the source gets the left target
    // pin and the start state the right source pin. A diamond source keeps the normal sides.
    if ((target->flags & comp_Start) != 0 && source->diamond == 0) {
        const uint32_t t = sf;
        sf = tf;
        tf = t;
    }
    const int sp = CompAddPin(source, sf);
    const int tp = CompAddPin(target, tf);
    // A key another connection already holds gets a suffix, so the two stay apart
    // while the nets still sort by their key.
    char key[16];
    ConnectionKey(source->name, target->name, dup, s->directed != 0, key);
    char name[32];
    std::snprintf(name, sizeof name, "%s", key);
    // Tries the plain key first, then key#2, key#3 and so on until a name is free. A key of up to
    // 15 characters with "#" and ten digits still fits the 32 bytes of name.
    for (int n = 2; StrHashLookup(&m->connections, name, nullptr); ++n)
        std::snprintf(name, sizeof name, "%s#%d", key, n);
    Net* net = NetAlloc(&m->genParams, name);
    // FsmObjAlloc clears the block, so prev is already null, as the new head of the list needs.
    // Nodes are pushed at the front, which puts the newest connection first.
    auto* node = static_cast<NetNode*>(FsmObjAlloc(sizeof(NetNode)));
    node->x0 = 0;
    node->y0 = 1;
    node->x1 = 0;
    node->y1 = -1;
    node->net = net;
    node->next = m->connectionNodes;
    if (m->connectionNodes != nullptr)
        m->connectionNodes->prev = node;
    m->connectionNodes = node;
    net->node = node;
    if (dup != nullptr)
        net->dupLabel = StrArenaDup(StrArenaCurrent(), dup);
    m->connectionCount += 1;
    grow(&m->connections, m->connectionCount);
    StrHashInsert(&m->connections, net->name, net);
    // Source is joined before target, each with the pin index that CompAddPin returned for it
    // above.
    NetJoin(&m->genParams, net, source, sp, nullptr);
    NetJoin(&m->genParams, net, target, tp, nullptr);
    return net;
}

bool FsmCmd_load(Module* m, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 1, -1, "type name ..."))
        return false;
    ID id{};
    if (!IdSetType(&id, argv[1], true, &core->result))
        return false;
    // Refused before either loader runs, so nothing is added to the module in these two modes.
    if (m->mstate == ms_ONEPAGE || m->mstate == ms_SPLITTED) {
        FsmTxtBufSetElements(&core->result, "need increment mode for ", argv[0], nullptr);
        return false;
    }
    FsmTxtBufReset(&core->result);
    if (id.type == id_State)
        return load_state(m, core, argc, argv);
    if (id.type == id_Connection)
        return load_connection(m, core, argc, argv);
    return false;
}

bool FsmCmd_start_state(Module* m, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 1, -1, " <state 0> <state 1> ......"))
        return false;
    void* v = nullptr;
    if (!StrHashLookup(&m->states, argv[1], &v)) {
        FsmTxtBufSetElements(&core->result, "State : ", argv[1], " does not exist", nullptr);
        return false;
    }
    // ConnectionCreate reads this flag when it chooses pin sides, so the flag has to be set before
    // the connections into this state are loaded for it to count there.
    static_cast<Comp*>(v)->flags |= comp_Start;
    FsmTxtBufReset(&core->result);
    return true;
}

// When the order is invalid, it is rebuilt from the state table without the hidden states, in the
// order the table iterates. The early return matters: load_state has already inserted the new
// state, so appending it as well would list it twice. When the order is valid, the state goes to
// the end, and a null state changes nothing.
void StateOrderUpdate(Module* module, Comp* state)
{
    if (module->orderValid == 0) {
        // Resetting the count keeps the block, so the rebuild can reuse its capacity.
        if (module->stateOrder != nullptr)
            module->stateOrder->count = 0;
        StrHashIter it;
        for (StrHashEntry* e = StrHashIterFirst(&it, &module->states); e != nullptr;
             e = StrHashIterNext(&it)) {
            auto* c = static_cast<Comp*>(e->value);
            if ((c->flags & comp_Hidden) == 0)
                ListAppend(&module->stateOrder, c);
        }
        module->orderValid = 1;
        return;
    }
    if (state != nullptr)
        ListAppend(&module->stateOrder, state);
}

// Empties the list at once, so that no old Comp pointers are listed until the next
// StateOrderUpdate fills it again. The table itself is not touched.
void StateOrderInvalidate(Module* module)
{
    module->orderValid = 0;
    if (module->stateOrder != nullptr)
        module->stateOrder->count = 0;
}

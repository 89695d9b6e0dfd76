// The fsm database without a window: load and start_state, object identifiers,
// the layout states of show/regenerate/increment/clear, the dbg flags, levels,
// net classification, symbol outlines and ungeneration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_device.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_trap.h"

namespace fs = std::filesystem;

namespace {

// Commands build a small state machine, and the tests then read the resulting modules, states,
// nets, symbols and pages directly. Loading fills the hash tables of the current module,
// regenerate or show turns them into a page, and increment or clear opens the module for loading
// again; many checks depend on that order. A second fixture, built on the first, feeds the same
// database from description files. Messages reach the tests through this global pointer, which is
// valid only between SetUp and TearDown, and dump output lands in a working directory made for
// each test.
std::vector<std::string>* g_events = nullptr;

// Only messages are recorded here, so every entry in events starts with "msg", followed by the
// message number and its text.
HostCallbacks recording_host()
{
    HostCallbacks h{};
    h.messageOutput = [](void*, const char* id, const char* text) {
        g_events->push_back(std::string("msg ") + id + " " + text);
    };
    return h;
}

// Besides a new handle, each test gets its own working directory. The helpers work on whatever
// module is current when they are called.
struct Db : ::testing::Test {
    std::vector<std::string> events;
    HostCallbacks host = recording_host();
    FsmHandle* h = nullptr;
    fs::path dir;
    // Kept because the working directory belongs to the whole process and has to be put back for
    // the next test.
    fs::path oldCwd;

    void SetUp() override
    {
        FsmLog_reset();
        // This switch takes no handle, so a test that left it on would affect the next one; it is
        // turned off at both ends.
        SetPageNumberCheck(false);
        g_events = &events;
        h = FsmHandleNew(nullptr, &host, nullptr);
        dir = fs::temp_directory_path() / ("fsmdb_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        oldCwd = fs::current_path();
        fs::current_path(dir);  // dump.out and page files land here
    }
    void TearDown() override
    {
        FsmHandleFree(h);
        g_events = nullptr;
        FsmLog_reset();
        SetPageNumberCheck(false);
        // The process leaves the directory before it is removed, so it never stands in a directory
        // that is gone.
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }
    std::string run(const std::string& text)
    {
        const bool ok = FsmHandleRunText(h, text.c_str());
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    // Looked up anew on each call, because commands such as "fsm new" and "fsm delete" change
    // which module is current. It needs a current module before its result can be used.
    Module* module() const { return FsmCoreCurrent(h->core); }
    // Finds a state of the current module by its exact name and answers nullptr when there is
    // none, so tests may only dereference names they have loaded.
    Comp* state(const char* name) const
    {
        void* v = nullptr;
        return StrHashLookup(&module()->states, name, &v) ? static_cast<Comp*>(v) : nullptr;
    }
    // Counts by walking the hash table, so a connection that is merely loaded again does not raise
    // the number.
    int connections() const
    {
        int n = 0;
        StrHashIter it;
        for (StrHashEntry* e = StrHashIterFirst(&it, &module()->connections); e != nullptr;
             e = StrHashIterNext(&it))
            ++n;
        return n;
    }
    // For setup commands that must succeed with an empty result; a command that answers any text
    // has to go through run instead. A failed ASSERT leaves only this helper, so the remaining
    // commands are skipped but the test itself goes on.
    void load(std::initializer_list<const char*> commands)
    {
        for (const char* c : commands)
            ASSERT_EQ(run(c), "ok: ") << c;
    }
    // Reads the whole dump file, or gives an empty string when it does not exist. Close the dump
    // first with "dbg -do_closedump", so that all of its text is on disk.
    std::string trace() const
    {
        std::ifstream in(dir / "dump.out");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

struct Case {
    const char* command;
    const char* expected;
};

// The rows share one database and run in order, so states loaded by one row are there for the
// next.
void run_cases(Db& t, std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(t.run(c.command), c.expected) << c.command;
}

// The rows build on each other. A bad option fails the command, but the state has been made by
// then: S3 comes from the -bogus row and is used later as an end of a connection. -duplicate is
// refused before the end states are looked up, since X was never loaded. A self loop on the
// triangle succeeds with a message and creates nothing.
TEST_F(Db, LoadStateAndConnectionCases)
{
    load({"fsm new m"});
    run_cases(
        *this,
        {
            {"load", "err: wrong # args: must be \"load type name ...\"."},
            {"load pin a", "err: unknown object type \"pin\", must be one of: state connection"},
            {"load symbol a", "err: "},
            {"load state", "err: wrong # args: must be \"load state name \"."},
            {"load state S1", "ok: "},
            {"load state S1", "ok: "},
            {"load state S1 -symtype RTL -start", "ok: "},
            {"load state S2 -symtype CIRCLE", "err: Invalid SymbolCIRCLE"},
            {"load state T -symtype TRIANGLE", "ok: "},
            {"load state S3 -bogus", "err: load state S3: bad option -bogus"},
            {"load state S4 -textcolor 3 textcolor 5", "ok: "},
            {"load connection S1",
             "err: wrong # args: must be \"load connection start_state end_state ?-in "
             "initial_variable_state -out final_variable_state?\"."},
            {"load connection S1 S9", "err: State : S9 does not exist"},
            {"load connection S1 X -duplicate 2",
             "err: duplicate connection(s) supported only if property enableduplicateconnection is set"},
            {"load connection T T", "ok: Self loop is not supported for shape TRIANGLE"},
            {"load connection S1 S1", "ok: "},
            {"load connection S1 S3 -attr @cond go", "ok: "},
            {"start_state", "err: wrong # args: must be \"start_state  <state 0> <state 1> ......\"."},
            {"start_state S9", "err: State : S9 does not exist"},
            {"start_state S3", "ok: "},
        });
    // -start given only on a second load does not mark the state.
    EXPECT_EQ(state("S1")->flags & comp_Start, 0u);
    EXPECT_NE(state("S3")->flags & comp_Start, 0u);
    // The self loop takes the state's last two pins, source first.
    ASSERT_EQ(state("S1")->pinCount, 3);
    // The self loop on S1 and the connection from S1 to S3. The self loop on T added neither a
    // connection nor a pin.
    EXPECT_EQ(connections(), 2);
    EXPECT_EQ(state("T")->pinCount, 0);
    EXPECT_EQ(run("load state S5 -center"), "ok: ");
    // -center on a single state switches the layout mode of the whole handle.
    EXPECT_EQ(h->props.layoutMode, 2);
    // The clear has to come first, because the duplicate property can be turned on only while the
    // database is empty.
    load({"clear", "property enableduplicateconnection 1", "property shapetype 2", "load state A",
          "load state B"});
    EXPECT_EQ(run("load connection A B -duplicate 2"),
              "err: duplicate connection(s) supported only if property shapetype is 1");
    load({"property shapetype 1", "load connection A B -duplicate 2", "load connection A B -duplicate 3",
          "load connection A B"});
    // Labels 2 and 3 and the unlabelled load are three separate connections between the same two
    // states.
    EXPECT_EQ(connections(), 3);
}

// Pin flags hold both the side and the role of a pin, so exchanging the two words turns the drawn
// direction round without changing which states are joined.
TEST_F(Db, ConnectionPinsAndDirection)
{
    // Undirected mode is set before loading. A is the start state and both connections lead into
    // it, but only B is an ordinary shape, so only its connection is turned.
    load({"fsm new m", "property directed 0", "load state A", "load state B", "load state C -diamond",
          "start_state A", "load connection B A", "load connection C A"});
    // Into the start state from a non-diamond: the flag words are exchanged.
    const CompPin* b = CompPinAt(state("B"), 0);
    const CompPin* a = CompPinAt(state("A"), 0);
    EXPECT_EQ(b->flags, pin_Left | pin_Target);
    EXPECT_EQ(a->flags, pin_Right | pin_Source);
    // The connection from a diamond keeps its direction: C is still the source, on its right side.
    EXPECT_EQ(CompPinAt(state("C"), 0)->flags, pin_Right | pin_Source);
    // Undirected: A->B names B->A.
    load({"load connection A B"});
    EXPECT_EQ(connections(), 2);
    // In directed mode the two orders of A and B are different connections, so both are stored.
    load({"clear", "property directed 1", "load state A", "load state B", "load connection A B",
          "load connection B A"});
    EXPECT_EQ(connections(), 2);
}

// The table is keyed by a number text computed from the end names, and different pairs can give
// the same text. Finding a connection therefore has to compare the ends as well, and the later net
// gets a numbered suffix to its name.
TEST_F(Db, ConnectionsWhoseKeysCollideStayApart)
{
    char k1[16], k2[16];
    ConnectionKey("x", "ab", nullptr, true, k1);
    ConnectionKey("x", "bR", nullptr, true, k2);
    ASSERT_STREQ(k1, k2);  // the case the key alone cannot tell apart
    EXPECT_STREQ(k1, "525682");
    // The order matters: the connection to ab is loaded first and gets the plain key, so the one
    // to bR gets "#2".
    load({"fsm new m", "property directed 1", "load state x", "load state ab", "load state bR",
          "load connection x ab", "load connection x bR"});
    EXPECT_EQ(connections(), 2);
    Net* n1 = ConnectionFind(module(), "x", "ab", nullptr);
    Net* n2 = ConnectionFind(module(), "x", "bR", nullptr);
    ASSERT_NE(n1, nullptr);
    ASSERT_NE(n2, nullptr);
    EXPECT_STREQ(n1->name, "525682");
    EXPECT_STREQ(n2->name, "525682#2");
    // Checks the real target as well as the name, so a lookup that stopped at the first net with
    // this key would fail here.
    EXPECT_EQ(NetTargetComp(n2), state("bR"));
    // A second load of the second finds it again.
    load({"load connection x bR"});
    EXPECT_EQ(connections(), 2);
}

// An identifier that parses is written back as text and has to come out in its normal form, with
// braces only where a name needs them. One that does not parse leaves its message in the core's
// result.
TEST_F(Db, IdentifierParsingAndText)
{
    // The duplicate property comes before the first state, as it cannot be turned on later.
    load({"fsm new m", "property enableduplicateconnection 1", "property shapetype 1", "load state A",
          "load state {B C}", "load connection A {B C}", "load connection A {B C} -duplicate 2"});
    Module* m = module();
    struct IdCase {
        const char* text;
        bool lenient;
        const char* result;  // id text on success, message on failure
        bool ok;
    };
    // The lenient row shows what the flag does: leading words that name no object type are
    // skipped, so "junk junk state A" is read as "state A". An empty duplicate number is an error,
    // which is different from leaving the number out. The caller's command name, here cmd, appears
    // only in some of the messages.
    const IdCase cases[] = {
        {"state A", false, "state A", true},
        {"state {B C}", false, "state {B C}", true},
        {"state", false, "bad object id: state", false},
        {"connection A {B C}", false, "connection A {B C}", true},
        {"connection A {B C} 2", false, "connection A {B C} 2", true},
        {"connection A {B C} {}", false, "duplicate_no can't be empty string", false},
        {"connection A Z", false, "Can't find state Z", false},
        {"connection A", false,
         "wrong # args: must be \"cmd connection start_state end_state ? duplicate_no ?\".", false},
        {"attr @name state A", false, "attr @name state A", true},
        {"attr x state Q", false, "cmd attr: Cannot find state Q", false},
        {"wire state A", false, "unknown object type \"wire\", must be one of: state connection", false},
        {"junk junk state A", true, "state A", true},
        {"state Q", false, "Cannot find state Q", false},
        {"{a", false, "bad object id: {a", false},
    };
    for (const auto& c : cases) {
        ID id{};
        const bool ok = IdParseText(m, &id, "cmd", c.text, c.lenient);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            FsmTxtBuf out;
            IdText(m, &id, false, false, &out);
            EXPECT_STREQ(FsmTxtBufText(&out), c.result) << c.text;
        } else {
            EXPECT_STREQ(FsmCoreResult(h->core), c.result) << c.text;
        }
    }
    // The duplicate label shows only while the property is on.
    ID id{};
    ASSERT_TRUE(IdParseText(m, &id, "cmd", "connection A {B C} 2", false));
    // The field is set directly, because the property command guards this switch while the
    // database holds states. The identifier still carries its label 2; only the text omits it.
    h->props.enableduplicateconnection = 0;
    FsmTxtBuf out;
    IdText(m, &id, false, false, &out);
    EXPECT_STREQ(FsmTxtBufText(&out), "connection A {B C}");
    // Compare, equality and hash agree.
    ID a{}, b{};
    // Two separate parses of the same text must be equal and hash alike, otherwise an identifier
    // could not be found again in a hash table.
    ASSERT_TRUE(IdParseText(m, &a, "cmd", "state A", false));
    ASSERT_TRUE(IdParseText(m, &b, "cmd", "state A", false));
    EXPECT_TRUE(IdEqual(&a, &b));
    EXPECT_EQ(IdHash(&a), IdHash(&b));
    ID at{};
    ASSERT_TRUE(IdParseText(m, &at, "cmd", "attr @name state A", false));
    // An attribute identifier sorts after the identifier of the state it belongs to.
    EXPECT_GT(IdCompare(&at, &a), 0);
}

// Forgetting an object has to remove every selection entry that refers to it, including its
// attributes, or the selection would keep pointing at something that is going away.
TEST_F(Db, ForgetDropsAStateAndItsAttributes)
{
    load({"fsm new m", "load state A", "load state B"});
    Module* m = module();
    // Appends a parsed identifier at the end of the selection directly, without the selection
    // command, so flags on the object are left to the caller.
    auto add = [&](const char* text) {
        auto* node = static_cast<IdNode*>(FsmObjAlloc(sizeof(IdNode)));
        ASSERT_TRUE(IdParseText(m, &node->id, "cmd", text, false));
        GapListInsert(&m->selection, m->selection.count, node);
    };
    add("state A");
    add("attr @name state A");
    add("state B");
    // Set by hand to match the entry added above, so that the check on clearing it means
    // something.
    state("A")->flags |= comp_Selected;
    ID id{};
    ASSERT_TRUE(IdParseText(m, &id, "cmd", "state A", false));
    // Three entries go down to one: the state A and its @name attribute leave together, and B
    // stays.
    IdForget(m, &id);
    ASSERT_EQ(m->selection.count, 1);
    EXPECT_EQ(static_cast<IdNode*>(GapListGet(&m->selection, 0))->id.obj, state("B"));
    EXPECT_EQ(state("A")->flags & comp_Selected, 0u);
}

// Follows the module state through its cycle: loading, one page after show or regenerate,
// incremental loading after increment, one page again, and back to loading after clear. New
// objects are accepted only in the loading states.
TEST_F(Db, LayoutStatesOfShowRegenerateIncrementClear)
{
    load({"fsm new m"});
    EXPECT_EQ(module()->mstate, ms_NLOADING);
    // Both layout commands need at least one loaded object and leave the state as it was when
    // there is none.
    EXPECT_EQ(run("regenerate"), "err: No netlist data");
    EXPECT_EQ(run("show"), "err: No netlist data");
    load({"load state A", "load state B", "load connection A B"});
    // Pages count from 1, so 0 is refused. The layout is made before the page number is checked,
    // which is why the module is already in the one-page state after this failure.
    EXPECT_EQ(run("show -zoomfac 2 0"), "err: show: bad page number 0");
    EXPECT_FLOAT_EQ(module()->zoom, 2.0f);  // kept although show failed
    EXPECT_EQ(module()->mstate, ms_ONEPAGE);
    EXPECT_EQ(run("show"), "ok: ");
    EXPECT_EQ(module()->currentPage, 1);
    // Showing again without a page number stays on the current page.
    EXPECT_EQ(run("show"), "ok: ");
    EXPECT_EQ(module()->currentPage, 1);
    EXPECT_EQ(run("show unsplit"), "ok: ");
    EXPECT_EQ(run("show 2"), "err: show: bad page number 2");
    EXPECT_EQ(run("show x"), "err: show: bad page number x");
    // Once a page exists, loading is refused until increment opens the module again.
    EXPECT_EQ(run("load state C"), "err: need increment mode for load");
    EXPECT_TRUE(PageViewGenerated(ModulePage(module(), 1)));
    EXPECT_EQ(state("A")->pageNumber, 1);
    // Incremental loading remembers the existing layout: a hint is attached to the module, and
    // states that were already placed are marked, which tells them apart from C loaded next.
    EXPECT_EQ(run("increment -dbx 5"), "ok: ");
    EXPECT_EQ(module()->mstate, ms_INCRLOADING);
    ASSERT_NE(module()->incrHint, nullptr);
    EXPECT_NE(state("A")->flags & comp_IncrPre, 0u);
    EXPECT_EQ(run("load state C"), "ok: ");
    EXPECT_EQ(run("regenerate"), "ok: ");
    EXPECT_EQ(module()->mstate, ms_ONEPAGE);
    // With -keepsymbols the states go but the symbols made for them stay, so A can still be found
    // in the symbol table. A plain clear removes the symbols too.
    EXPECT_EQ(run("clear -keepsymbols"), "ok: ");
    EXPECT_EQ(module()->mstate, ms_NLOADING);
    EXPECT_NE(SymbolLookup(&module()->symbols, "A"), nullptr);
    EXPECT_EQ(run("clear"), "ok: ");
    EXPECT_EQ(SymbolLookup(&module()->symbols, "A"), nullptr);
    EXPECT_EQ(run("clear x"), "err: wrong # args: must be \"clear ?-keepsymbols?\".");
}

// A module made through "fsm new" starts in ms_NLOADING, so this one is built by hand to reach the
// split path. That path ends in its own state, ms_SPLITTED, even when everything fits on one page.
TEST_F(Db, SplitDatabaseMakesTheOnePageLayout)
{
    Module* m = ModuleNew(h->core, "split", nullptr, nullptr, false);
    // The module goes into the core's own list, so commands can work on it and the test does not
    // free it itself.
    GapListInsert(&h->core->fsms, h->core->fsms.count, m);
    // The current database is an index into that list, so the new last entry has the position
    // count - 1.
    h->core->currentFsm = h->core->fsms.count - 1;
    EXPECT_EQ(m->mstate, ms_LOADING);
    load({"dbg -validate", "load state A", "load state B", "load connection A B"});
    EXPECT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
    EXPECT_EQ(m->mstate, ms_SPLITTED);
    EXPECT_EQ(ModulePageCount(m), 1);
    EXPECT_EQ(run("increment"), "ok: ");
    EXPECT_EQ(m->mstate, ms_INCRLOADING);
    ASSERT_FALSE(events.empty());
    // increment works only without splitting, so it switches the module over and says so in a
    // warning instead of failing.
    EXPECT_EQ(events.back(),
              "msg W01 \"increment\" requires nosplit mode: switching module split to -nosplit");
    EXPECT_EQ(run("dbg -do_split -do_validate"), "ok: 0 ids and 2 comps on 1 pages ok");
}

// With the validate flag on, regenerate answers with counts of oversized parts; without it the
// result is empty.
TEST_F(Db, ValidateCountsTooHighAndTooWide)
{
    load({"fsm new m", "load state A", "dbg -validate"});
    EXPECT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
}

// Plain flags can be turned off with a "-no-" prefix, but flags that take a value have no such
// form. A rejected value leaves the old one in place, and "-do_" words act at once instead of
// setting a flag.
TEST_F(Db, DbgParserCases)
{
    load({"fsm new m"});
    run_cases(*this,
              {
                  {"dbg -trlevel", "ok: "},
                  {"dbg -no-trlevel", "ok: "},
                  {"dbg -no-levellimoff 5", "err: dbg: unknown flag -no-levellimoff.  Try: -levellimoff"},
                  {"dbg -compcomp", "err: dbg: flag -compcomp needs value"},
                  {"dbg -levellimwidth 0", "err: dbg: bad value 0 for -levellimwidth"},
                  {"dbg -netnet 1", "err: dbg: bad value 1 for -netnet"},
                  {"dbg -compcomp 0x10", "ok: "},
                  {"dbg -compnetX 010", "ok: "},
                  {"dbg -drawfeed -no-nosplit", "ok: "},
                  {"dbg -splitx", "err: dbg: unknown flag -splitx."},
                  {"dbg -do_dumppage", "err: "},
              });
    EXPECT_EQ(h->props.debugWords[dbg_group_level] & dbg_trlevel, 0u);
    // Still at its default, because the value 0 was refused.
    EXPECT_EQ(h->props.debugValues[dbgv_levellimwidth], 350);
    // Numbers follow C notation: 0x10 is 16, and the leading zero makes 010 octal, which is 8.
    EXPECT_EQ(h->props.debugValues[dbgv_compcomp], 16);
    EXPECT_EQ(h->props.debugValues[dbgv_compnetX], 8);
    EXPECT_EQ(h->props.debugWords[0] & 0x1000u, 0u);
    // An incomplete flag gets suggestions: every flag name that holds the given text anywhere
    // inside it. A match at position 0 below means that the message starts with this text.
    const std::string tr = run("dbg -tr");
    EXPECT_EQ(tr.rfind("err: dbg: unknown flag -tr.  Try: -trcompalloc -trcompupdate", 0), 0u) << tr;
    EXPECT_NE(tr.find(" -trsplines"), std::string::npos);
    EXPECT_EQ(tr.find(" -drawfeed"), std::string::npos);  // "drawfeed" does not hold "tr"
    // A group name after -help limits the listing to that group, so -trmincut is absent. The help
    // text comes back as a failed command.
    const std::string help = run("dbg -help level");
    EXPECT_EQ(help.rfind("err: -trlevel          - Trace level assignment\n", 0), 0u) << help;
    EXPECT_NE(help.find("-dumplevel        - Dump components after level assignment\n"), std::string::npos);
    EXPECT_EQ(help.find("-trmincut"), std::string::npos);
    EXPECT_EQ(run("dbg -do_reset"), "ok: ");
    // The reset puts the default 20 back in place of the 16 set above.
    EXPECT_EQ(h->props.debugValues[dbgv_compcomp], 20);
    run("fsm delete m");
    EXPECT_EQ(run("dbg -do_split"), "err: dbg : no current module");
}

// A mask of 0 gives the short form, a hex number and one letter per flag; a non-zero mask gives
// the full names joined by bars. No flags at all give a plain 0 without letters.
TEST_F(Db, FlagTexts)
{
    char b[256];
    EXPECT_STREQ(CompFlagsText(0, 0, b), "0");
    EXPECT_STREQ(CompFlagsText(0x40005, 0, b), "40005:Dso");
    EXPECT_STREQ(CompFlagsText(0x40005, 0xffffffff, b), "OutConn|LevelSet");
    EXPECT_STREQ(NetFlagsText(0x203, 0, b), "203:Lio");
    // 0x283 has four bits set, all inside the mask 0x2ff, so four names appear.
    EXPECT_STREQ(NetFlagsText(0x283, 0x2ff, b), "Out|In|Latch|Large");
    // Both texts are fetched before either is compared. With a null buffer the function uses
    // storage of its own, and the second call must not overwrite the first text.
    const char* p1 = PointerText(nullptr, reinterpret_cast<void*>(0x10));
    const char* p2 = PointerText(nullptr, reinterpret_cast<void*>(0x20));
    EXPECT_STREQ(p1, "<0x10>");
    EXPECT_STREQ(p2, "<0x20>");
}

// Levels read back through -atlevel: the command fails with the level list.
std::string levels(Db& t)
{
    // The flag is on for a single regenerate and is taken off again; otherwise every later
    // regenerate in the test would end with this report instead of a finished layout.
    t.run("dbg -atlevel");
    const std::string out = t.run("regenerate");
    t.run("dbg -no-atlevel");
    return out;
}

// Levels are the columns of the layout. The three machines take different ways through the level
// code: no connections, a plain tree and a cycle.
TEST_F(Db, LevelsOfSmallMachines)
{
    load({"fsm new m"});
    // No connections: every comp on level 2.
    load({"load state A", "load state B"});
    EXPECT_EQ(levels(*this), "err:  {-atlevel, MaxLevel=2, 0..[0..2)..2} {-atlevel: A 2} {-atlevel: B 2}");
    // The report left through the error trap; the page keeps its lists.
    ASSERT_EQ(ModulePageCount(module()), 1);
    EXPECT_EQ(ListCount(ModulePage(module(), 1)->page->compList), 2);
    // A tree: breadth-first distance from the start state.
    load({"clear", "load state R -start", "load state A", "load state B", "load state C",
          "load connection R A", "load connection R B", "load connection A C"});
    // R is at distance 0, A and B at 1 and C at 2; with the shift of 2 they are listed at 2, 3, 3
    // and 4.
    const std::string tree = levels(*this);
    // The root starts at 0 and the lowest level seen at -2, so the shift adds 2.
    EXPECT_EQ(tree,
              "err:  {-atlevel, MaxLevel=5, 0..[0..4)..4} {-atlevel: R 2} {-atlevel: A 3} {-atlevel: B 3} "
              "{-atlevel: C 4}");
    // A tree keeps layout mode 0, while the cycle below switches the handle to mode 1.
    EXPECT_EQ(h->props.layoutMode, 0);
    // Branching: a cycle makes the general mode.
    load({"clear", "load state A", "load state B", "load state C", "load connection A B",
          "load connection B C", "load connection C A"});
    const std::string cyc = levels(*this);
    EXPECT_EQ(h->props.layoutMode, 1);
    // Only the start of the report is compared, so the levels inside the cycle are left open.
    EXPECT_EQ(cyc.rfind("err:  {-atlevel, MaxLevel=", 0), 0u) << cyc;
}

// The centre state has two branches, three states through R1 and one through L1. The longer one
// must get rising levels on one side of C and the shorter one a lower level on the other.
TEST_F(Db, CentredLevelsPutTheLargerBranchRight)
{
    load({"fsm new m", "property directed 1", "load state C -center", "load state L1", "load state R1",
          "load state R2", "load state R3", "load connection C R1", "load connection R1 R2",
          "load connection R2 R3", "load connection C L1"});
    const std::string out = levels(*this);
    // Picks the number after a state's entry out of the report. The trailing space in the key
    // keeps a name from matching a longer one that begins with it, and -100 marks a state that is
    // not listed.
    auto level_of = [&](const char* name) {
        const std::string key = std::string("{-atlevel: ") + name + " ";
        const auto at = out.find(key);
        return at == std::string::npos ? -100 : std::atoi(out.c_str() + at + key.size());
    };
    EXPECT_LT(level_of("L1"), level_of("C")) << out;
    EXPECT_GT(level_of("R1"), level_of("C")) << out;
    EXPECT_GT(level_of("R3"), level_of("R2")) << out;
}

// Two debug flags are set in one command, and their output goes to the dump file, not to the
// command result. The dump is closed before it is read back.
TEST_F(Db, DumpLevelAndTraceGoToDumpOut)
{
    load({"fsm new m", "load state A", "load state B", "load connection A B", "dbg -dumplevel -trlevel",
          "regenerate", "dbg -do_closedump"});
    const std::string t = trace();
    EXPECT_NE(t.find("  -dumplevel, after PostProcessLevels\n"), std::string::npos) << t;
    EXPECT_NE(t.find("* End of LevelAssign: MaxLevel"), std::string::npos);
    EXPECT_NE(t.find("LevelFlags net "), std::string::npos);
}

// A and B are joined in both directions, so one of the nets has to run against the flow and the
// two are drawn as a pair. S has only its self loop.
TEST_F(Db, ClassifyNetsPairsABackwardConnection)
{
    load({"fsm new m", "property directed 1", "load state A -start", "load state B", "load state S",
          "load connection A B", "load connection B A", "load connection S S", "regenerate"});
    Net* fwd = ConnectionFind(module(), "A", "B", nullptr);
    Net* back = ConnectionFind(module(), "B", "A", nullptr);
    Net* self = ConnectionFind(module(), "S", "S", nullptr);
    ASSERT_NE(fwd, nullptr);
    ASSERT_NE(back, nullptr);
    // The flags of both nets are merged before the check, because the test does not settle which
    // of the two gets which bit.
    const uint32_t both = fwd->flags | back->flags;
    EXPECT_EQ(both & 0x90000000u, 0x90000000u) << std::hex << fwd->flags << " " << back->flags;
    EXPECT_NE((fwd->flags | back->flags) & net_Paired, 0u);
    EXPECT_NE(self->flags & net_SelfLoop, 0u);
}

// One state for each outline, laid out with validation on, followed by a direct check of each
// symbol's point sequence.
TEST_F(Db, SymbolOutlinesPassTheSequenceCheck)
{
    load({"fsm new m", "property shapetype 1", "load state P", "load state Q -symtype RECTANGLE",
          "load state T -symtype TRIANGLE", "load state I -symtype INVTRIANGLE",
          "load state H -symtype RHOMBUS", "load state D -diamond", "dbg -validate"});
    EXPECT_EQ(run("regenerate"), "ok: 0 too high 0 too wide");
    EXPECT_EQ(run("dbg -do_validate"), "ok: 0 ids and 6 comps on 1 pages ok");
    for (const char* name : {"P", "Q", "T", "I", "H", "D"}) {
        // The symbol of a state is stored under the state's own name.
        const Symbol* s = SymbolLookup(&module()->symbols, name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->wires, nullptr) << name;
        char msg[600] = "";
        EXPECT_TRUE(CheckWireSequence("x", s->wires, msg, sizeof msg)) << name << msg;
        EXPECT_FALSE(BboxIsEmpty(&s->bbox)) << name;
    }
    // Sequence faults.
    auto seq = [](std::initializer_list<int> types) {
        // Builds an array in which only the point types are set. The judgement depends on the
        // order of types, so coordinates are not needed, and an empty message means that the
        // sequence is valid.
        WireArray* w = WireArrayAlloc(static_cast<int>(types.size()));
        int i = 0;
        for (int t : types)
            w->points[i++].type = static_cast<uint8_t>(t);
        char msg[600] = "";
        CheckWireSequence("L: symbol S ", w, msg, sizeof msg);
        WireArrayFree(w);
        return std::string(msg);
    };
    EXPECT_EQ(seq({wp_BegWire, wp_MidArc, wp_EndWire}), "");
    // The end point is missing, so the fault is reported at index 3, one past the last of the
    // three points, with no type name to show.
    EXPECT_EQ(seq({wp_BegWire, wp_Corner, wp_Corner}), "L: symbol S  wires[3] BegWire ...  - out of sync");
    // A wire is still open when BegT turns up at index 1, so that point is the one named. In the
    // next case the type itself is unknown, and its number is printed instead.
    EXPECT_EQ(seq({wp_BegWire, wp_BegT}), "L: symbol S  wires[1] BegWire ... BegT - out of sync");
    EXPECT_EQ(seq({wp_BegWire, 16}), "L: symbol S  wires[1] unexpected PointType 16");
}

// The name has two lines, and the longer one decides how wide the bubble becomes.
TEST_F(Db, BubbleFormulaWithTwoLineName)
{
    load({"fsm new m", "property shapetype 2", "load state A -attr @name {ab\nabcdefgh}", "regenerate"});
    const Symbol* s = SymbolLookup(&module()->symbols, "A");
    const int32_t T = FsmTextWidthEstimate("abcdefgh", h->props.statefontsize);
    const int32_t E = FsmTextWidthEstimate("12", h->props.statefontsize);
    // The smallest radius leaves room for a two-character text and rounds its half up: with E = 13
    // it is 20 + 14 / 2 = 27.
    const int32_t r0 = 20 + (E + 1) / 2;
    // A narrow text must not give a negative width, so the 10 is added instead of subtracted: T =
    // 8 gives 18, while T = 60 gives 50.
    const int32_t w = T - 10 < 0 ? T + 10 : T - 10;
    // With those example values, 50 gives (50 + 12) / 2 = 31, which is larger than 27, so the text
    // sets the radius.
    const int32_t r = std::max(r0, (w + 12) / 2);
    // halfSize keeps the smallest radius even when the text widens the outline; only the bounding
    // box grows to r.
    EXPECT_EQ(s->halfSize, r0);
    EXPECT_EQ(s->bbox.right, r);
    EXPECT_EQ(s->bbox.top, -r);
}

// A pin belongs to one net at most. Joining it to its own net again counts as success, while
// joining it to a different net fails and names both. The second half checks that undoing a layout
// gives back the net as it was loaded.
TEST_F(Db, NetlistJoinMergeAndUngenerate)
{
    load({"fsm new m", "load state A", "load state B", "load connection A B"});
    Module* m = module();
    GenContext* ctx = &m->genParams;
    Net* n = ConnectionFind(m, "A", "B", nullptr);
    char msg[256] = "";
    EXPECT_EQ(NetJoin(ctx, n, state("A"), 0, msg), 1);  // same net again: nothing added
    EXPECT_EQ(ListCount(n->pinRefs), 2);
    Net* other = NetAlloc(ctx, "other");
    EXPECT_EQ(NetJoin(ctx, other, state("A"), 0, msg), 0);
    EXPECT_EQ(std::string(msg), "pinRef(A,0): is already connected to net  " + std::string(n->name) +
                                    " cannot join with net  other");
    EXPECT_EQ(NetJoin(ctx, nullptr, state("A"), 0, msg), 0);
    EXPECT_STREQ(msg, "NetJoin(): NULL net");
    // The join failed, so no pin refers to this net and the test frees it itself.
    NetFree(other);
    // Generate, add feedthroughs as the later phases would, then ungenerate.
    ASSERT_EQ(run("regenerate"), "ok: ");
    Page* page = ModulePage(m, 1)->page;
    // Normally the layout phases fill in these two fields. They are set by hand because the
    // feedthrough is added outside a running generation.
    ctx->feedSymbol = FeedSymbol(&m->symbols, nullptr);
    ctx->page = page;
    // The new component has one pin, which joins the net at once and takes its pin references from
    // two to three.
    Comp* feed = FeedThruAlloc(ctx, &page->compList, "fA", n, true);
    EXPECT_EQ(feed->pinCount, 1);
    EXPECT_EQ(ListCount(n->pinRefs), 3);
    // The old array is released before the pointer is replaced, or it would leak.
    WireArrayFree(n->wires);  // the wire the generation made
    n->wires = WireArrayAlloc(2);
    // Puts the pin references back from origPinRefs, drops the wires, takes the feedthrough off
    // the component list and clears the generated flag. The test does not touch feed after this.
    Ungenerate(ctx, page, true);
    EXPECT_EQ(ListCount(n->pinRefs), 2);
    EXPECT_EQ(PinRefAt(n->pinRefs, 0)->comp, PinRefAt(n->origPinRefs, 0)->comp);
    EXPECT_EQ(PinRefAt(n->pinRefs, 1)->comp, PinRefAt(n->origPinRefs, 1)->comp);
    EXPECT_EQ(n->wires, nullptr);
    EXPECT_EQ(ListCount(page->compList), 2);
    EXPECT_EQ(page->flags & page_Generated, 0u);
}

// Only Lone has no connection. The whole list is searched because other messages may come before
// or after the warning.
TEST_F(Db, AnalyzeWarnings)
{
    load({"fsm new m", "load state A", "load state B", "load state Lone", "load connection A B",
          "dbg -tranalyze", "regenerate"});
    bool lone = false;
    for (const auto& e : events)
        lone = lone || e == "msg W47 Component Lone has no connections";
    EXPECT_TRUE(lone);
}

// The copy onto the page: page numbers, hidden connections left off, and the warnings
// of a net without inputs and a state without connections.
TEST_F(Db, OnePageCopyAndItsWarnings)
{
    // The connection to C is hidden before the layout, so it stays in the database but must not
    // reach the page.
    load({"fsm new m", "load state A", "load state B", "load state C", "load state Lone",
          "load connection A B", "load connection A C", "flag -hide {connection A C}", "dbg -tranalyze",
          "show"});
    const Page* p = ModulePage(module(), 1)->page;
    Net* ab = ConnectionFind(module(), "A", "B", nullptr);
    Net* ac = ConnectionFind(module(), "A", "C", nullptr);
    // Two connections are loaded but only one is on the page, which shows that the hidden one was
    // left off.
    ASSERT_EQ(ListCount(p->netList), 1);
    EXPECT_EQ(ListNet(p->netList, 0), ab);
    EXPECT_EQ(ab->pageNumber, 1);
    for (int i = 0; i < ListCount(p->compList); ++i) {
        EXPECT_EQ(ListComp(p->compList, i)->pageNumber, 1);
    }
    auto warned = [&](const std::string& text) {
        return std::find(events.begin(), events.end(), text) != events.end();
    };
    EXPECT_TRUE(warned("msg W47 Component Lone has no connections"));
    // Hiding cuts the connection off its pins: C is left without connections.
    EXPECT_TRUE(warned("msg W47 Component C has no connections"));
    EXPECT_FALSE(warned(std::string("msg W45 Net ") + ab->name + " has no inputs"));
    // Both ends of A -> B made sources: the net has no inputs.
    EXPECT_EQ(run("increment"), "ok: ");
    for (int j = 0; j < 2; ++j) {
        // The original pin references are used, because they lead back to the pins of the loaded
        // states at both ends.
        const PinRef* r = PinRefAt(ab->origPinRefs, j);
        CompPinAt(r->comp, r->pin)->flags |= pin_Source;
    }
    run("show");
    EXPECT_TRUE(warned(std::string("msg W45 Net ") + ab->name + " has no inputs"));
    // The hidden flag is still there after the second layout.
    EXPECT_NE(ac->flags & net_Hidden, 0u);
}

// Description files.
struct Reader : Db {
    std::string read(const std::string& content)
    {
        const fs::path file = dir / "machine.fsm";
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before the command reads it. Each call overwrites the file of the previous one.
        std::ofstream(file) << content;
        return run("readfile " + file.string());
    }
};

TEST_F(Reader, EmptyFileAndMissingFile)
{
    load({"fsm new m"});
    EXPECT_EQ(read(""), "err: \nSyntax error Near \"\" at Line : 1");
    EXPECT_EQ(run("readfile"), "err: wrong # args: must be \"readfile filename\".");
    EXPECT_EQ(run("readfile nothere.fsm extra"), "err: \nCannot find file \"nothere.fsm\"");
}

// The keyword at the top sets the directed property. Under graph, "B -> A" names the connection
// that "A -> B" has made, so its label lands on that one; under digraph they are two connections.
// Either arrow is accepted in both kinds.
TEST_F(Reader, GraphAndDigraph)
{
    load({"fsm new m"});
    EXPECT_EQ(read("graph g {\n A -> B\n B -> A [label=back]\n}\n"), "ok: ");
    EXPECT_EQ(h->props.directed, 0);
    EXPECT_EQ(connections(), 1);
    EXPECT_STREQ(AttrListFind("@name", ConnectionFind(module(), "A", "B", nullptr)->attrs, nullptr), "back");
    // Without this the connection from the first file would be counted again below.
    load({"clear"});
    EXPECT_EQ(read("/* two */ digraph g { A -> B B -- A }"), "ok: ");
    EXPECT_EQ(h->props.directed, 1);
    EXPECT_EQ(connections(), 2);
}

// The C++ escapes are resolved first: the file itself holds a backslash and an n, which the reader
// turns into a line break, and two backslashes before z, which it reduces to one. A semicolon
// separates statements on one line as a newline does.
TEST_F(Reader, NodeAttributesQuotedNamesAndSeparators)
{
    load({"fsm new m"});
    EXPECT_EQ(
        read(
            "digraph g {\n"
            "  \"a b\" [label=\"x\\ny\", color=\"#ff0000\", fillcolor=blue, style=dotted, mark=startcenter]\n"
            "  c -> d;e -> f\n"
            "  \"q{\" -> \"\\\\z\"\n"
            "}"),
        "ok: ");
    Comp* ab = state("a b");
    ASSERT_NE(ab, nullptr);
    EXPECT_STREQ(AttrListFind("@name", ab->attrs, nullptr), "x\ny");
    EXPECT_STREQ(AttrListFind("@color", ab->attrs, nullptr), "#ff0000");
    EXPECT_STREQ(AttrListFind("@fillcolor", ab->attrs, nullptr), "blue");
    // The style dotted is stored as dashed.
    EXPECT_STREQ(AttrListFind("@style", ab->attrs, nullptr), "dashed");
    // The single mark startcenter sets both flags, and its centre half also switches the layout
    // mode, as -center does.
    EXPECT_EQ(ab->flags & (comp_Start | comp_Center), comp_Start | comp_Center);
    EXPECT_EQ(h->props.layoutMode, 2);
    EXPECT_NE(ConnectionFind(module(), "c", "d", nullptr), nullptr);
    EXPECT_NE(ConnectionFind(module(), "e", "f", nullptr), nullptr);
    // Names with a brace or a backslash arrive unchanged.
    EXPECT_NE(state("q{"), nullptr);
    EXPECT_NE(state("\\z"), nullptr);
    EXPECT_NE(ConnectionFind(module(), "q{", "\\z", nullptr), nullptr);
}

// A connection that the syntax accepts can still be refused by the database. The load message is
// then passed on with a line number added.
TEST_F(Reader, LoadFailureLineNumbers)
{
    load({"fsm new m", "load state A", "show"});  // one page: loads now fail
    EXPECT_EQ(read("digraph g {\nA -> B\n}\n"), "err: \nneed increment mode for load at Line : 2");
    // This load succeeds although a page had been shown, so the failed read has emptied the
    // database and opened it for loading again.
    load({"load state A", "show"});
    EXPECT_EQ(read("digraph g {\nA -> B [label=x]\n}\n"), "err: \nneed increment mode for load at Line : 1");
}

// After a syntax error the reader goes on, so that one run can report several errors, but in the
// end the database is cleared and nothing half read remains.
TEST_F(Reader, SyntaxErrorRecovery)
{
    load({"fsm new m"});
    EXPECT_EQ(read("digraph g {\nA [label=x]\nB C\nD [label=y]\n}\n"),
              "err: \nSyntax error Near \"C\" at Line : 3");
    EXPECT_EQ(ListCount(module()->stateOrder), 0);  // cleared after the error
    // Two errors on separate lines, each reported; the statements between them load.
    EXPECT_EQ(read("digraph g {\nA = x\nB [label=y]\nC [label=z]\nD ]\nE [label=w]\n}\n"),
              "err: \nSyntax error Near \"=\" at Line : 2\nSyntax error Near \"]\" at Line : 5");
    // An error before the first brace stops the reading.
    EXPECT_EQ(read("digraph { A [label=x] }"), "err: \nSyntax error Near \"{\" at Line : 1");
}

// T keeps the triangle shape from the load command when the file mentions it again. The self loop
// is left out without failing the read, and the message that the load command gives for it does
// not show up here.
TEST_F(Reader, SelfLoopOnATriangleLoadsNothing)
{
    load({"fsm new m", "load state T -symtype TRIANGLE"});
    EXPECT_EQ(read("digraph g { T -> T [label=x] }"), "ok: ");
    EXPECT_EQ(connections(), 0);
}

// A directory can be opened but not read, and a flex scanner by default ends the process on such
// an error. Here it has to come back as a failed command, with the database emptied and ready for
// the next load.
TEST_F(Reader, ReadingADirectoryFailsTheCommandOnly)
{
    load({"fsm new m", "load state A"});
    EXPECT_EQ(run("readfile " + dir.string()), "err: read() in flex scanner failed");
    EXPECT_EQ(ListCount(module()->stateOrder), 0);
    EXPECT_EQ(run("load state B"), "ok: ");
}

}  // namespace

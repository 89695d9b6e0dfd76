// Hiding and unhiding states and connections, the collapse commands, and grouping
// states with the schema file of what was replaced.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_hide.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

// Tests run commands through run(), which answers with one string, "ok: " or "err: " and then the
// message, and compare that with the module's own counters, flags and lists. Several refusals
// below come back as "ok: " plus a text, so the prefix alone does not tell whether a command took
// effect; the structures have to be looked at too.
struct Hide : View {
    // Suits commands that answer with nothing, since the whole string must equal "ok: ". The
    // ASSERT leaves this helper only, so after a failed load the calling test still goes on with a
    // partly built machine.
    void load(std::initializer_list<const char*> commands)
    {
        for (const char* c : commands)
            ASSERT_EQ(run(c), "ok: ") << c;
    }
    // A -> B -> C and A -> C, not generated.
    void triangle()
    {
        // Hiding B here takes two of the three connections and leaves A -> C, so the tests can
        // tell connections that follow a state from those that do not.
        load({"fsm new m", "load state A", "load state B", "load state C", "load connection A B",
              "load connection B C", "load connection A C"});
    }
    // Looks the connection up afresh on every call, so no pointer is kept across commands that may
    // remove or merge nets. Tests compare the result with nullptr where the connection may be
    // gone; hidden(Net*) reads through the pointer and needs one that exists.
    Net* conn(const char* a, const char* b) { return ConnectionFind(module(), a, b, nullptr); }
    bool hidden(const char* s) { return (state(s)->flags & comp_Hidden) != 0; }
    bool hidden(Net* n) { return (n->flags & net_Hidden) != 0; }
    // A file that cannot be opened gives an empty string, so the schema checks then fail on the
    // missing text and not on an error from here.
    static std::string slurp(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Hide, HidingAStateHidesItsConnectionsAndUnhidingRestoresVisibleOnes)
{
    triangle();
    // Without an option, flag is a query: it answers with the word for the present condition,
    // "-unhide" for a visible object and "-hide" for a hidden one.
    EXPECT_EQ(run("flag {state B}"), "ok: -unhide");
    EXPECT_EQ(run("flag -hide {state B}"), "ok: ");
    EXPECT_TRUE(hidden("B"));
    EXPECT_TRUE(hidden(conn("A", "B")));
    EXPECT_TRUE(hidden(conn("B", "C")));
    EXPECT_FALSE(hidden(conn("A", "C")));
    EXPECT_EQ(module()->hiddenStates, 1);
    EXPECT_EQ(module()->hiddenConnections, 2);
    // Two connections are hidden with two ends each, which makes 2 x 2 = 4 pins.
    EXPECT_EQ(HiddenPinsCount(module()), 4);
    EXPECT_EQ(run("flag {state B}"), "ok: -hide");
    // The name and "already hidden" run together.
    EXPECT_EQ(run("flag -hide {state B}"), "ok: State Balready hidden");
    EXPECT_EQ(run("flag -hide {connection A B}"), "ok: Connection already hidden");
    // States come before connections, and each entry is followed by a space, the last one too.
    // Connections hidden along with B are listed in their own right.
    EXPECT_EQ(run("flag -getallhidden"), "ok: {state B} {connection A B} {connection B C} ");

    // Hide C too; unhiding B brings back A->B only, since C is still hidden.
    EXPECT_EQ(run("flag -hide {state C}"), "ok: ");
    // With B and C both hidden, no connection has two visible ends, so all three are hidden at
    // this point.
    EXPECT_TRUE(hidden(conn("A", "C")));
    EXPECT_EQ(run("flag -unhide {state B}"), "ok: ");
    EXPECT_FALSE(hidden("B"));
    EXPECT_FALSE(hidden(conn("A", "B")));
    EXPECT_TRUE(hidden(conn("B", "C")));
    // A connection whose end is hidden stays hidden, and the command succeeds.
    EXPECT_EQ(run("flag -unhide {connection B C}"), "ok: ");
    EXPECT_TRUE(hidden(conn("B", "C")));
    EXPECT_EQ(run("flag -unhideall"), "ok: ");
    EXPECT_EQ(run("flag -getallhidden"), "ok: ");
    EXPECT_EQ(module()->hiddenStates, 0);
    EXPECT_EQ(module()->hiddenConnections, 0);
    EXPECT_EQ(HiddenPinsCount(module()), 0);
    // Checks the links in both directions: each pin that a net refers to must point back to that
    // same net. Comparing flags and counters alone would miss a net that is visible again but no
    // longer attached to its pins.
    for (Net* n : {conn("A", "B"), conn("B", "C"), conn("A", "C")})
        for (int i = 0; i < ListCount(n->pinRefs); ++i)
            EXPECT_EQ(CompPinAt(PinRefAt(n->pinRefs, i)->comp, PinRefAt(n->pinRefs, i)->pin)->net, n);
    // The layout sees everything again.
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(ListCount(page()->page->netList), 3);
}

TEST_F(Hide, HiddenObjectsLeaveTheLayoutAndTheSelection)
{
    triangle();
    // One selected object is about to be hidden and the other keeps both ends visible, so only the
    // state may drop out of the selection.
    ASSERT_EQ(run("selection {{state B} {connection A C}}"), "ok: ");
    ASSERT_EQ(run("flag -hide {state B}"), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {connection A C}");
    ASSERT_EQ(run("show"), "ok: ");
    // What remains is A, C and the connection A -> C.
    EXPECT_EQ(ListCount(page()->page->compList), 2);
    EXPECT_EQ(ListCount(page()->page->netList), 1);
    EXPECT_EQ(run("search state *").find("state B"), std::string::npos);
    // A generated page: hiding waits for increment.
    EXPECT_EQ(run("flag -unhide {state B}"),
              "ok: flag command for re-layout to be issued after increment command");
    EXPECT_TRUE(hidden("B"));
    // The refused command has to be given again after increment; it was not queued, as B is still
    // hidden just before this.
    ASSERT_EQ(run("increment"), "ok: ");
    ASSERT_EQ(run("flag -unhide {state B}"), "ok: ");
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(ListCount(page()->page->netList), 3);
}

TEST_F(Hide, FlagWordsAndMessages)
{
    triangle();
    struct Case {
        const char* command;
        const char* expected;
    };
    // The rows run in order on one machine. None of them may leave a state hidden, which the
    // counter after the loop confirms. A null expectation accepts any message that starts with
    // "err: ".
    const Case cases[] = {
        {"flag", "err: flag -hide|-unhide "},
        {"flag -hide {attr @name state A}",
         "err: flag -hide|-unhide attr @name state A: must refer to state or connection."},
        {"flag -hide {state A} {state B}", "err: wrong # args: must be \"flag ?option? <objid>\"."},
        {"flag -hide {state Z}", nullptr},  // the id parse message
        {"flag -norelayout {connection A C}", "ok: -unhide"},
        {"flag -getallhidden", "ok: "},
        {"collapse a b c", "ok: "},
        {"collapse_info {state A}", "ok: 0"},
        {"collapse_info", "err: wrong # args: must be \"collapse_info  {state name}\""},
        {"uncollapse", "err: wrong # args: must be \"uncollapse {state name} ?option? -subtree\""},
        {"uncollapse {state A} {state B}",
         "err: wrong # args: must be \"uncollapse {state name} ?option? -subtree\""},
        {"uncollapse {state A}", "ok: "},
        {"uncollapse -subtree {state A}", "ok: "},
        {"uncollapse -level 2 {state A}", "ok: "},
    };
    for (const Case& c : cases) {
        const std::string got = run(c.command);
        if (c.expected != nullptr)
            EXPECT_EQ(got, c.expected) << c.command;
        else
            EXPECT_EQ(got.rfind("err: ", 0), 0u) << c.command << " -> " << got;
    }
    EXPECT_EQ(module()->hiddenStates, 0);
    // uncollapse sets "@style" empty on the state.
    bool found = false;
    // Attributes are held as "name=value" strings, so an empty value shows up as the exact text
    // "@style=".
    for (int i = 0; i < ListCount(state("A")->attrs); ++i)
        found = found || std::string(static_cast<const char*>(ListPtrs(state("A")->attrs)[i])) == "@style=";
    EXPECT_TRUE(found);
    // The collapse marks read back as one digit.
    state("B")->flags |= comp_CollapsedRoot;
    // The digit is a sum: the root mark counts 1 and the stop mark 2, so both together read 3 and
    // the stop mark alone reads 2.
    EXPECT_EQ(run("collapse_info {state B}"), "ok: 1");
    state("B")->flags |= comp_CollapseStop;
    EXPECT_EQ(run("collapse_info {state B}"), "ok: 3");
    state("B")->flags &= ~comp_CollapsedRoot;
    EXPECT_EQ(run("collapse_info {state B}"), "ok: 2");
    EXPECT_EQ(run("uncollapse -subtree {state B}"), "ok: ");
    EXPECT_EQ(run("collapse_info {state B}"), "ok: 0");
    // The same command on A succeeded in the table above, so the refusal comes from this setting
    // alone. It is put back to 0 afterwards.
    ModuleSettings(module())->branching = 1;
    EXPECT_EQ(run("uncollapse -subtree {state A}"),
              "err: subtree can be uncollapsed under runmanager enviorment only");
    ModuleSettings(module())->branching = 0;
}

// A leads to B and B back to A, so a walk down the connections that did not notice states it had
// already met would go round forever. Level 5 asks for more steps than the cycle has states. A
// failure here would show as a hang.
TEST_F(Hide, UncollapseOnACycleEnds)
{
    load({"fsm new m", "load state A", "load state B", "load connection A B", "load connection B A"});
    EXPECT_EQ(run("uncollapse -subtree {state A}"), "ok: ");
    EXPECT_EQ(run("uncollapse -level 5 {state A}"), "ok: ");
}

TEST_F(Hide, GroupingMergesConnectionsAndWritesASchema)
{
    load({"fsm new m", "load state A -attr @name Idle", "load state B", "load state X", "load state Y",
          "load connection A X", "load connection B X", "load connection A B", "load connection Y A"});
    // The four states become three (4 - 2 + 1) and the four connections two: A -> X and B -> X
    // merge, Y -> A is moved to G, and A -> B has both ends inside.
    ASSERT_EQ(run("creategroup {{state A} {state B}} -name G -filename schema.tcl"), "ok: ");
    EXPECT_EQ(state("A"), nullptr);
    EXPECT_EQ(state("B"), nullptr);
    ASSERT_NE(state("G"), nullptr);
    EXPECT_EQ(module()->groupCount, 1);
    EXPECT_EQ(module()->stateCount, 3);
    // Two states to X give one connection G -> X; A -> B vanishes inside the group.
    EXPECT_NE(conn("G", "X"), nullptr);
    EXPECT_NE(conn("Y", "G"), nullptr);
    EXPECT_EQ(module()->connectionCount, 2);
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(ListCount(page()->page->compList), 3);
    // Nothing can be hidden once a group exists.
    ASSERT_EQ(run("increment"), "ok: ");
    EXPECT_EQ(run("flag -hide {state X}"),
              "ok: component can not be hided when some states are already grouped.");
    EXPECT_EQ(run("flag -hide {connection G X}"),
              "ok: Net can not be hided when some states are already grouped.");

    const std::string schema = slurp("schema.tcl");
    // W holds the listed states only (no periphery), so the lines for A and B are there
    // in table order; the pairs are those whose far end is a listed state.
    EXPECT_EQ(schema.rfind("fsm new first\n", 0), 0u) << schema;
    EXPECT_NE(schema.find("load state {A} -symtype RTL -attr @name Idle\n"), std::string::npos) << schema;
    EXPECT_NE(schema.find("load state {B} -symtype RTL \n"), std::string::npos) << schema;
    EXPECT_NE(schema.find("load connection {A} {B}\n"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("load connection {A} {X}"), std::string::npos) << schema;
    EXPECT_NE(schema.find("attribute \"state A\" -attr @fillcolor #00ff00 \nattribute \"state B\" -attr "
                          "@fillcolor #00ff00 \nshow\n"),
              std::string::npos)
        << schema;
}

// With no -name option the command has to find a free name itself, and the two loaded Group##
// states force it past the first candidates.
TEST_F(Hide, GroupingWithPeripheryNamesTheOutsideStates)
{
    load({"fsm new m", "load state A", "load state B", "load state X", "load connection A X",
          "load connection B X", "load state Group##1", "load state Group##2"});
    ModuleSettings(module())->showperipherycomponents = 1;
    ASSERT_EQ(run("creategroup {{state A} {state B}} -filename s.tcl"), "ok: ");
    // groupSerial 0 and Group##1, Group##2 taken: the group is Group##3.
    ASSERT_NE(state("Group##3"), nullptr);
    EXPECT_NE(conn("Group##3", "X"), nullptr);
    const std::string schema = slurp("s.tcl");
    EXPECT_NE(schema.find("load state {X} -symtype RTL \n"), std::string::npos) << schema;
    // X is now written as a state of the schema, so both original connections to it appear,
    // unmerged, although the module itself holds the single Group##3 -> X.
    EXPECT_NE(schema.find("load connection {A} {X}\nload connection {B} {X}\n"), std::string::npos) << schema;
}

TEST_F(Hide, GroupingRefusalsChangeNothing)
{
    triangle();
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {"creategroup {{state A}} -name G",
         "err: creategroup -filename  : require file name to store orginal schema."},
        {"creategroup {{connection AB}} -filename f", "err: Wrong keyword {connection}."},
        {"creategroup {{state A} {state Q}} -filename f", "err: State : Q does not exist"},
        {"creategroup {{state}} -filename f", "err: Wrong object id list."},
        {"creategroup {} -filename f", "err: Wrong object id list."},
        {"creategroup {{state A B}} -filename f", "err: Wrong object id list."},
        {"creategroup {{state A}} -name B -filename f", "err: creategroup: duplicate state name B"},
        {"creategroup {{state A}}",
         "err: wrong # args: must be \"creategroup  <state list> -name <newstate name> -filename <file "
         "name>\"."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.command), c.expected) << c.command;
    // The refused commands leave the triangle as it was, including the rows where one state of the
    // list is valid and another is not. The missing file shows that they also stop before any
    // schema is created.
    EXPECT_EQ(module()->stateCount, 3);
    EXPECT_EQ(module()->connectionCount, 3);
    EXPECT_FALSE(fs::exists("f"));
    // While something is hidden no group can be made (and the command succeeds).
    ASSERT_EQ(run("flag -hide {connection A C}"), "ok: ");
    EXPECT_EQ(run("creategroup {{state A}} -filename f"),
              "ok: creategroup is not allowed when components/nets are hidden.");
    EXPECT_EQ(module()->groupCount, 0);
}

// An unwritable file does not undo the grouping: the command answers "ok: " with a message, and
// the states are already replaced. The originals are then recorded nowhere on disk.
TEST_F(Hide, GroupingCompletesWhenTheSchemaCannotBeWritten)
{
    triangle();
    EXPECT_EQ(run("creategroup {{state A} {state B}} -name G -filename no/such/dir/f"),
              "ok: creategroup: Unable to open file no/such/dir/fin write mode.");
    EXPECT_NE(state("G"), nullptr);
    EXPECT_EQ(state("A"), nullptr);
    EXPECT_NE(conn("G", "C"), nullptr);
}

TEST_F(Hide, GroupingAShownDiagramOrAStateListedTwice)
{
    triangle();
    ASSERT_EQ(run("show"), "ok: ");
    // The page held the replaced states: it goes, and the next show lays the rest out.
    ASSERT_EQ(run("creategroup {{state A} {state B} {state A}} -name G -filename s.tcl"), "ok: ");
    EXPECT_EQ(ModulePageCount(module()), 0);
    EXPECT_EQ(module()->stateCount, 2);
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(ListCount(page()->page->compList), 2);
    EXPECT_EQ(ListCount(page()->page->netList), 1);
    EXPECT_EQ(run("search connection *"), "ok: {connection G C}");
}

TEST_F(Hide, GroupingBetweenIncrementalLayouts)
{
    // A -> D passes B and C by feedthroughs, which incremental mode 2 keeps.
    load({"fsm new m", "load state A", "load state B", "load state C", "load state D", "load connection A B",
          "load connection B C", "load connection C D", "load connection A D"});
    ModuleSettings(module())->incrementalMode = 2;
    // Two rounds, so that the second show works on a diagram that has already been through a
    // layout and an increment.
    for (const char* c : {"show", "increment", "show", "increment"})
        ASSERT_EQ(run(c), "ok: ") << c;
    ASSERT_EQ(run("creategroup {{state B} {state C}} -name G -filename s.tcl"), "ok: ");
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_NE(conn("A", "G"), nullptr);
    EXPECT_NE(conn("G", "D"), nullptr);
    EXPECT_NE(conn("A", "D"), nullptr);
    // Of the four connections B -> C falls inside the group. A -> G, G -> D and the long A -> D
    // remain, and since their ends differ nothing merges.
    EXPECT_EQ(module()->connectionCount, 3);
}

TEST_F(Hide, SchemaNamesThatNeedQuotingLoadBack)
{
    ASSERT_EQ(run("fsm new m"), "ok: ");
    // run_words passes the words separately, so an unmatched brace or a quote needs no escaping
    // here. The state list of creategroup is one word that is parsed again as a list, so there the
    // names do need it.
    ASSERT_EQ(run_words({"load", "state", "a{b"}), "ok: ");
    ASSERT_EQ(run_words({"load", "state", "q\"x"}), "ok: ");
    ASSERT_EQ(run_words({"load", "connection", "a{b", "q\"x"}), "ok: ");
    ASSERT_EQ(run_words({"creategroup", "{state a\\{b} {state {q\"x}}", "-name", "G", "-filename", "s.tcl"}),
              "ok: ");
    const std::string schema = slurp("s.tcl");
    // Every line of the file runs as a command and names the original states.
    std::istringstream lines(schema);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(run(line), "ok: ") << line;
    // The first schema line starts a new machine named "first", so the lookups below go to the
    // replayed one. In the old machine G had taken the place of both states.
    EXPECT_STREQ(module()->name, "first");
    EXPECT_NE(state("a{b"), nullptr);
    EXPECT_NE(state("q\"x"), nullptr);
    EXPECT_NE(ConnectionFind(module(), "a{b", "q\"x", nullptr), nullptr);
    EXPECT_STREQ(AttrListFind("@fillcolor", state("a{b")->attrs, nullptr), "#00ff00");
    EXPECT_STREQ(AttrListFind("@fillcolor", state("q\"x")->attrs, nullptr), "#00ff00");
}

}  // namespace
}  // namespace viewtest

// search and highlight_connected_path on a loaded and generated machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_tcllist.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

// Adds two readers to the view fixture: sorted() for results whose order does not matter, and
// highlights() for the stored highlight list in its own order.
struct Search : View {
    // The elements of a command's list result, sorted.
    std::vector<std::string> sorted(const std::string& command)
    {
        const bool ok = FsmHandleRunText(h, command.c_str());
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ok) << command << ": " << FsmHandleResult(h);
        int n = 0;
        // The split array belongs to the caller. Its strings are copied into out before
        // FsmListSplitFree releases them, and a null result gives an empty list.
        char** e = FsmListSplit(FsmHandleResult(h), &n);
        std::vector<std::string> out;
        for (int i = 0; e != nullptr && i < n; ++i)
            out.emplace_back(e[i]);
        if (e != nullptr)
            FsmListSplitFree(e);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> highlights()
    {
        std::vector<std::string> out;
        for (int i = 0; i < module()->highlights.count; ++i) {
            const auto* e = static_cast<const IdNode*>(GapListGet(&module()->highlights, i));
            FsmTxtBuf t;
            IdText(module(), &e->id, false, false, &t);
            // Each entry reads as the object's id, then colour/width, for example "state A 2/3".
            out.push_back(std::string(FsmTxtBufText(&t)) + " " + std::to_string(e->color) + "/" +
                          std::to_string(e->width));
        }
        return out;
    }
};

TEST_F(Search, PatternsOverStatesAndConnections)
{
    machine();
    using V = std::vector<std::string>;
    EXPECT_EQ(sorted("search state *"), (V{"state A", "state B", "state C", "state D"}));
    EXPECT_EQ(sorted("search state {[AC]}"), (V{"state A", "state C"}));
    // The type is a pattern too: c* takes connections but not states. A single name pattern is
    // matched against the source state.
    EXPECT_EQ(sorted("search c* A"), (V{"connection A B"}));
    EXPECT_EQ(sorted("search connection * C"), (V{"connection B C"}));
    EXPECT_EQ(sorted("search connection * x*"), V{});
    // A -> B is not listed, since B is only its target and no second pattern asks for targets.
    EXPECT_EQ(sorted("search * B"), (V{"connection B C", "state B"}));
    // States come before connections.
    ASSERT_EQ(run("search * B"), "ok: {state B} {connection B C}");
    // A second pattern does not restrict states.
    EXPECT_EQ(sorted("search state B nothing"), (V{"state B"}));
    EXPECT_EQ(sorted("search state a"), V{});
    EXPECT_EQ(sorted("search -icase state a"), (V{"state A"}));
    // Hidden objects are never listed.
    state("B")->flags |= comp_Hidden;
    EXPECT_EQ(sorted("search state *"), (V{"state A", "state C", "state D"}));
    // The bit alone, without the hide operation, must not reach the teardown.
    state("B")->flags &= ~comp_Hidden;
}

TEST_F(Search, ExactLongAndPositions)
{
    for (const char* c :
         {"fsm new m", "load state A -attr @name Idle", "load state B", "load connection A B"})
        ASSERT_EQ(run(c), "ok: ") << c;
    // Without a layout -pos adds nothing and still succeeds. After show below, the same command
    // appends -x and -y.
    EXPECT_EQ(run("search -pos state A"), "ok: {state A}");  // not generated yet
    EXPECT_EQ(run("search -long state A"), "ok: {state A -attr @name Idle}");
    // An exact name that does not exist is an empty result, not an error.
    EXPECT_EQ(run("search -exact state X"), "ok: ");
    EXPECT_EQ(run("search -exact state A"), "ok: {state A}");
    EXPECT_EQ(run("search -exact connection A B"), "ok: {connection A B}");
    // -exact and -icase exclude each other, and the command answers with its usage message.
    EXPECT_EQ(run("search -exact -icase state A"),
              "err: wrong # args: must be \"search ?-exact? ?-long? ?-conn? ?-pos? ?-icase? type pattern "
              "?pattern?\".");
    EXPECT_EQ(run("search state"),
              "err: wrong # args: must be \"search ?-exact? ?-long? ?-conn? ?-pos? ?-icase? type pattern "
              "?pattern?\".");
    EXPECT_EQ(run("search state a b c").rfind("err: wrong # args", 0), 0u);
    ASSERT_EQ(run("show"), "ok: ");
    const Comp* a = state("A");
    // The expected numbers are read from the state itself, so the test does not depend on where
    // the layout puts it.
    EXPECT_EQ(run("search -pos state A"),
              "ok: {state A -x " + std::to_string(a->x) + " -y " + std::to_string(a->y) + "}");
}

TEST_F(Search, ConnectedPathOfTheChain)
{
    machine();
    ASSERT_EQ(run("highlight_connected_path A D"), "ok: ");
    // The states come first in path order, then the connections between them. With no options
    // given, each entry has colour 2 and width 3.
    const std::vector<std::string> want{"state A 2/3",       "state B 2/3",        "state C 2/3",
                                        "state D 2/3",       "connection A B 2/3", "connection B C 2/3",
                                        "connection C D 2/3"};
    EXPECT_EQ(highlights(), want);
    // Backwards there is no forward path; existing highlights stay.
    ASSERT_EQ(run("highlight_connected_path D A"), "ok: ");
    // The count is still seven, so a search without a path neither adds entries nor clears old
    // ones.
    EXPECT_EQ(highlights().size(), want.size());
    EXPECT_EQ(run("highlight_connected_path S9 A"), "err: State : S9 does not exist");
    EXPECT_EQ(run("highlight_connected_path A"),
              "err: wrong # args: must be \"highlight_connected_path highlight_connected_path ?-all "
              "start_state end_state\".");
    // A state without a self loop to itself: nothing, and success.
    ASSERT_EQ(run("highlight_connected_path A A"), "ok: ");
    EXPECT_EQ(highlights().size(), want.size());
}

TEST_F(Search, SelfLoopAndThirtyTwoPathsAtMost)
{
    ASSERT_EQ(run("fsm new m"), "ok: ");
    ASSERT_EQ(run("load state S"), "ok: ");
    ASSERT_EQ(run("load state E"), "ok: ");
    // Forty middle states give forty separate paths S -> Mi -> E, more than the 32 that -all will
    // highlight.
    for (int i = 0; i < 40; ++i) {
        const std::string mid = "M" + std::to_string(i);
        ASSERT_EQ(run("load state " + mid), "ok: ");
        ASSERT_EQ(run("load connection S " + mid), "ok: ");
        ASSERT_EQ(run("load connection " + mid + " E"), "ok: ");
    }
    ASSERT_EQ(run("load connection E E"), "ok: ");
    ASSERT_EQ(run("show"), "ok: ");
    ASSERT_EQ(run("highlight_connected_path S E"), "ok: ");
    // The self loop on E is not part of a path from S, so it adds no entry.
    EXPECT_EQ(highlights().size(), 5u);  // one path: three states, two connections
    // Highlights stay until they are removed, so the list is emptied before each new count.
    ASSERT_EQ(run("highlight {}"), "ok: ");
    ASSERT_EQ(run("highlight_connected_path -all S E"), "ok: ");
    // Entries are not merged between paths: S and E are stored again for each one, giving 32 x 5 =
    // 160. Distinct objects would be only 32 x 3 + 2 = 98.
    EXPECT_EQ(highlights().size(), 32u * 5u);
    ASSERT_EQ(run("highlight {}"), "ok: ");
    ASSERT_EQ(run("highlight_connected_path E E"), "ok: ");
    // When start and end are the same state, the path is its self loop, and the state is listed
    // once rather than as both ends.
    EXPECT_EQ(highlights(), (std::vector<std::string>{"state E 2/3", "connection E E 2/3"}));
}

}  // namespace
}  // namespace viewtest

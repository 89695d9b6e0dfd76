// pick and pickrect on a generated page, the selection and highlight subcommands, the
// page highlight table, pointer texts, and the state and outbox drags.
#include <gtest/gtest.h>

#include <string>

#include "fsm/fsm_marktable.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_pick.h"
#include "fsm/fsm_select.h"
#include "fsm/fsm_symbol.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

// Runs the pick, pickrect, selection and highlight commands on a generated machine, then calls the
// pointer-text, state-drag and outbox-drag functions directly. The tests build their page with
// machine() and derive points on states and wires from the live geometry, so they do not depend on
// fixed pixel positions. Commands go through run(), whose reply starts with "ok: " or "err: ";
// flags, mark tables and drag pointers are read from the module and page afterwards. Three
// coordinate systems meet here: model units for states and wires, view units after zooming, and
// window units, which are view units minus the scroll offset.
struct Pick : View {
    // Window point of a model point on the current page.
    std::string at(int32_t mx, int32_t my)
    {
        // Scaling by the zoom gives view units, and taking off viewX and viewY gives window units.
        // The text holds for the current zoom and scroll only, so it must be built after machine()
        // has made the page.
        const Painter p{page()->zoom};
        return std::to_string(ScaleToView(&p, mx) - h->viewX) + " " +
               std::to_string(ScaleToView(&p, my) - h->viewY);
    }
    // The tests read the result's wires or label without a check, so both names must be states
    // that machine() joins in this direction.
    Net* net(const char* from, const char* to) { return ConnectionFind(module(), from, to, nullptr); }
    // A wire point of a connection that lies outside every state's box.
    std::pair<int32_t, int32_t> free_wire_point(const Net* n)
    {
        // Points are tried in stored order and the first one clear of every state on the page
        // wins. The result is in model units and still has to go through at() or ScaleToView.
        for (int i = 0; i < n->wires->count; ++i) {
            const WirePoint& w = n->wires->points[i];
            bool inside = false;
            for (int k = 0; k < ListCount(page()->page->compList); ++k) {
                const Comp* c = ListComp(page()->page->compList, k);
                // A state's box is relative to its position, so the position is added first. The
                // margin of 6 keeps a state hit away from the point: a state at x 100 with a box
                // from -20 to 20 rules out x from 74 to 126, provided y is in range too.
                inside = inside || (w.x >= c->x + c->bbox.left - 6 && w.x <= c->x + c->bbox.right + 6 &&
                                    w.y >= c->y + c->bbox.top - 6 && w.y <= c->y + c->bbox.bottom + 6);
            }
            if (!inside)
                return {w.x, w.y};
        }
        // This marks the test as failed but does not stop it, so the caller carries on with the
        // point 0 0.
        ADD_FAILURE() << "no free wire point";
        return {0, 0};
    }
    // The middle of the left edge of a state's symbol.
    std::string left_edge(const Comp* c)
    {
        // The symbol's own box is used, not the state's bbox, which can be larger. The middle is
        // an integer division: top -15 and bottom 20 give an offset of 2.
        const BBox& s = c->symbol->bbox;
        return at(c->x + s.left, c->y + (s.top + s.bottom) / 2);
    }
};

TEST_F(Pick, StatesConnectionsAndEmptySpace)
{
    machine();
    const Comp* b = state("B");
    EXPECT_EQ(run("pick state " + left_edge(b)), "ok: state B");
    EXPECT_EQ(run("pick * " + left_edge(b)), "ok: state B");
    // The type narrows the search, and finding nothing is an empty "ok: " rather than an error.
    EXPECT_EQ(run("pick connection " + left_edge(b)), "ok: ");
    const auto [mx, my] = free_wire_point(net("A", "B"));
    EXPECT_EQ(run("pick connection " + at(mx, my)), "ok: connection A B");
    EXPECT_EQ(run("pick * " + at(mx, my)), "ok: connection A B");
    EXPECT_EQ(run("pick state " + at(mx, my)), "ok: ");
    EXPECT_EQ(run("pick * 5000 5000"), "ok: ");
    // A missing coordinate gives the usage text; with the right number of words, the coordinates
    // themselves are parsed and a bad one is named.
    EXPECT_EQ(run("pick state 1"), "err: wrong # args: must be \"pick type xCoord yCoord\".");
    EXPECT_EQ(run("pick state x 1"), "err: expected integer but got \"x\"");
}

TEST_F(Pick, HierFallsBackToTheStateOfGreaterX)
{
    machine();
    Comp* a = state("A");
    Comp* b = state("B");
    // Widen both boxes (as shown texts would) so that they hold a point right of the
    // states, where no test hits.
    const int32_t px = b->x + 200, py = (a->y + b->y) / 2;
    // The point's height is halfway between the two states, so A grows downwards and B upwards to
    // reach it. The symbol boxes stay as they were, which is why a pick without -hier still
    // misses.
    a->bbox.right += 300;
    a->bbox.bottom += 100;
    b->bbox.right += 300;
    b->bbox.top -= 100;
    EXPECT_EQ(run("pick state " + at(px, py)), "ok: ");
    // The two shifts decide the winner only if both states start at the same x: from 100, B goes
    // to 101 and beats A, then to 99 and loses. The point was computed beforehand and does not
    // move along.
    b->x += 1;  // B lies right of A
    EXPECT_EQ(run("pick -hier state " + at(px, py)), "ok: state B");
    EXPECT_EQ(run("pick -hier * " + at(px, py)), "ok: state B");
    // The fallback yields states only, so asking for a connection still finds nothing.
    EXPECT_EQ(run("pick -hier connection " + at(px, py)), "ok: ");
    b->x -= 2;  // now A is the one further right
    EXPECT_EQ(run("pick -hier state " + at(px, py)), "ok: state A");
}

TEST_F(Pick, InmouseSelectsTogglesAndClears)
{
    machine();
    const std::string onB = left_edge(state("B"));
    const std::string onC = left_edge(state("C"));
    // With -inmouse the hit goes into the selection and the reply stays empty, so the result has
    // to be read back with the selection command.
    EXPECT_EQ(run("pick -inmouse * " + onB), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {state B}");
    EXPECT_NE(state("B")->flags & comp_Selected, 0u);
    EXPECT_EQ(run("pick -inmouse * " + onC), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {state C}");
    EXPECT_EQ(state("B")->flags & comp_Selected, 0u);
    // A toggled object that was not selected goes to the end of the list, so B follows C; toggling
    // it again takes out B alone.
    EXPECT_EQ(run("pick -inmouse -intoggle * " + onB), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {state C} {state B}");
    EXPECT_EQ(run("pick -inmouse -intoggle * " + onB), "ok: ");
    EXPECT_EQ(run("selection"), "ok: {state C}");
    // Clicking on nothing without -intoggle empties the selection, and the flag on the state must
    // go with the list entry.
    EXPECT_EQ(run("pick -inmouse * 5000 5000"), "ok: ");
    EXPECT_EQ(run("selection_len"), "ok: 0");
    EXPECT_EQ(state("C")->flags & comp_Selected, 0u);
}

TEST_F(Pick, ConnectionLabelsWinOverStates)
{
    machine();
    Comp* b = state("B");
    Net* n = net("C", "D");
    // The label box (view units) is put over state B.
    const Painter p{page()->zoom};
    // Scroll is not subtracted here because the label box is kept in view units. The pick point is
    // the middle of the symbol's left edge, so it hits this small box only while that middle is
    // within about 3 view units of b->y.
    const int32_t vx = ScaleToView(&p, b->x + b->symbol->bbox.left), vy = ScaleToView(&p, b->y);
    n->node->x0 = vx - 3;
    n->node->x1 = vx + 3;
    n->node->y0 = vy - 3;
    n->node->y1 = vy + 3;
    // The label wins even though the type asks for states only, so a caller that asks for a state
    // can get a connection back.
    EXPECT_EQ(run("pick state " + left_edge(b)), "ok: connection C D");
    // With y1 below y0 the box is empty and can hold no point, which takes the label out of the
    // search.
    n->node->x0 = 0, n->node->y0 = 1, n->node->x1 = 0, n->node->y1 = -1;
    EXPECT_EQ(run("pick state " + left_edge(b)), "ok: state B");
}

TEST_F(Pick, PickrectTakesWholeSymbolsAndTouchedWires)
{
    machine();
    const Comp* b = state("B");
    const BBox& s = b->symbol->bbox;
    const std::string whole =
        at(b->x + s.left - 2, b->y + s.top - 2) + " " + at(b->x + s.right + 2, b->y + s.bottom + 2);
    // The right side stops at the state's own x and cuts through the symbol; a partly covered
    // state is not taken.
    const std::string half = at(b->x + s.left - 2, b->y + s.top - 2) + " " + at(b->x, b->y + s.bottom + 2);
    EXPECT_EQ(run("pickrect state " + whole), "ok: {state B}");
    EXPECT_EQ(run("pickrect state " + half), "ok: ");
    // Corners given the other way round.
    const std::string swapped =
        at(b->x + s.right + 2, b->y + s.bottom + 2) + " " + at(b->x + s.left - 2, b->y + s.top - 2);
    EXPECT_EQ(run("pickrect state " + swapped), "ok: {state B}");
    const auto [wx, wy] = free_wire_point(net("A", "B"));
    // A square reaching 3 model units each way around one wire point is enough, as a connection
    // need not lie wholly inside.
    const std::string around = at(wx - 3, wy - 3) + " " + at(wx + 3, wy + 3);
    EXPECT_EQ(run("pickrect connection " + around), "ok: {connection A B}");
    EXPECT_EQ(run("pickrect state " + around), "ok: ");
    EXPECT_EQ(run("pickrect state 1 2 3"), "err: wrong # args: must be \"pickrect type x1 y1 x2 y2\".");
    // Everything: states first, then connections.
    const std::string all = run("pickrect * -10000 -10000 10000 10000");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It fixes the order of the states and leaves the connections after the first one open.
    EXPECT_EQ(all.rfind("ok: {state A} {state B} {state C} {state D} {connection ", 0), 0u) << all;
}

TEST_F(Pick, SelectionSubcommand)
{
    machine();
    struct Step {
        const char* command;
        const char* want;
    };
    // The steps share one selection, so their order matters. Appending B again leaves the length
    // at 2, and toggling B with the connection removes the first and adds the second. The failing
    // step near the end still leaves A selected: words before the bad one have already taken
    // effect.
    const Step steps[] = {
        {"selection {{state A} {state B}}", "ok: "},
        {"selection", "ok: {state A} {state B}"},
        {"selection_len", "ok: 2"},
        {"last_selection", "ok: state B"},
        {"selection -append {{state B}}", "ok: "},
        {"selection_len", "ok: 2"},
        {"selection -toggle {{state B} {connection A B}}", "ok: "},
        {"selection", "ok: {state A} {connection A B}"},
        {"selection -remove {{state C}}", "err: object id : {{state C}} is not selected currently."},
        {"selection -itemized -remove {state C}", "ok: object id : {state C} is not selected currently."},
        {"selection -itemized -remove {state A}", "ok: "},
        {"selection", "ok: {connection A B}"},
        {"selection {}", "ok: "},
        {"selection_len", "ok: 0"},
        {"last_selection", "ok: "},
        {"selection a b",
         "err: wrong # args: must be \"selection  ?-toggle? ?-append? ?-remove? ?{ object ... }?\"."},
        {"selection -itemized",
         "err: wrong # args: must be \"selection ?-itemized? ?-toggle? ?-append? ?-remove? ?object ...?\"."},
        {"selection {{state A} {state nowhere}}", "err: "},
        {"selection", "ok: {state A}"},
    };
    for (const Step& st : steps) {
        const std::string got = run(st.command);
        // A bare "err: " accepts whatever message follows; the other replies must match in full.
        if (std::string(st.want) == "err: ")
            EXPECT_EQ(got.rfind("err: ", 0), 0u) << st.command << " -> " << got;
        else
            EXPECT_EQ(got, st.want) << st.command;
    }
    // The flags must agree with the final list. B and the connection were both selected in earlier
    // steps, so these checks show that their bits were cleared again.
    EXPECT_NE(state("A")->flags & comp_Selected, 0u);
    EXPECT_EQ(state("B")->flags & comp_Selected, 0u);
    EXPECT_EQ(net("A", "B")->flags & net_Selected, 0u);
}

TEST_F(Pick, SelectionWithAnUnlistedWordIsRejected)
{
    machine();
    // The words are handed over already split, so the unbalanced brace reaches the selection
    // command itself.
    EXPECT_EQ(run_words({"selection", "{state A"}), "err: bad object id: {state A");
}

TEST_F(Pick, UnbevelStateGetsTheBitButNoEntry)
{
    machine();
    state("B")->unbevel = 1;
    EXPECT_EQ(run("selection -append {{state B}}"), "ok: ");
    // The selected bit alone therefore does not prove that a state is in the selection list.
    EXPECT_EQ(run("selection_len"), "ok: 0");
    EXPECT_NE(state("B")->flags & comp_Selected, 0u);
}

TEST_F(Pick, HighlightSubcommand)
{
    machine();
    struct Step {
        const char* command;
        const char* want;
    };
    // Unlike the selection, highlights keep duplicates: A, then A and B, make 3 entries, and one
    // -remove of A drops both of its entries. Without -append a list of objects replaces the old
    // one. A colour without objects is a usage error, whereas -update or -noupdate may stand
    // without them.
    const Step steps[] = {
        {"highlight", "ok: "},
        {"highlight -append {{state A}}", "ok: "},
        {"highlight -append -color 3 -width 2 {{state A} {state B}}", "ok: "},
        {"highlight_len", "ok: 3"},
        {"highlight", "ok: {state A} {state A} {state B}"},
        {"highlight -remove {{state A}}", "ok: "},
        {"highlight", "ok: {state B}"},
        {"highlight -color 3",
         "err: wrong # args: must be \"highlight ?-append? ?-remove? ?-color n? ?-width n? ?-noupdate? "
         "?-update? ?{object ...}?\"."},
        {"highlight -itemized",
         "err: wrong # args: must be \"highlight ?-append? ?-remove? ?-color n? ?-width n? ?-noupdate? "
         "?-update? -itemized ?object ...?\"."},
        {"highlight -update", "ok: "},
        {"highlight_len", "ok: 1"},
        {"highlight -itemized {state C} {state D}", "ok: "},
        {"highlight", "ok: {state C} {state D}"},
        {"highlight {}", "ok: "},
        {"highlight_len", "ok: 0"},
        {"highlight -force_visible -noupdate", "ok: "},
    };
    for (const Step& st : steps)
        EXPECT_EQ(run(st.command), st.want) << st.command;
    // The colour number is the -color value plus 1; the width is taken as it is.
    ASSERT_EQ(run("highlight -color 8 -width 3 {{state A}}"), "ok: ");
    const auto* e = static_cast<const IdNode*>(GapListGet(&module()->highlights, 0));
    EXPECT_EQ(e->color, 9);
    EXPECT_EQ(e->width, 3);
}

TEST_F(Pick, MarkTableKeepsTheOtherKind)
{
    machine();
    ASSERT_EQ(run("highlight -color 2 {{state A} {connection A B}}"), "ok: ");
    ASSERT_EQ(run("selection {{state B}}"), "ok: ");
    // Both kinds share the page's table but are counted apart. Replacing the selection takes its
    // count from 1 to 2 and must leave the two highlights alone.
    EXPECT_EQ(MarkTableCount(page(), MarkKind::Highlight), 2);
    EXPECT_EQ(MarkTableCount(page(), MarkKind::Selection), 1);
    ASSERT_EQ(run("selection {{state C} {state D}}"), "ok: ");
    EXPECT_EQ(MarkTableCount(page(), MarkKind::Highlight), 2);
    EXPECT_EQ(MarkTableCount(page(), MarkKind::Selection), 2);
    // What the drawing sees.
    const HighlightNode* a = MarkNodesOfComp(page(), state("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, hl_State);
    EXPECT_EQ(a->color, 3);
    EXPECT_EQ(a->next, nullptr);
    // B was selected first and then replaced by C and D, so no node may be left for it.
    EXPECT_EQ(MarkNodesOfComp(page(), state("B")), nullptr);
    const HighlightNode* c = MarkNodesOfComp(page(), state("C"));
    ASSERT_NE(c, nullptr);
    // Selection nodes carry colour 0. Highlights add 1 to the -color value, so values from 0 up
    // cannot be confused with a selection.
    EXPECT_EQ(c->color, 0);
    const HighlightNode* ab = MarkNodesOfNet(page(), net("A", "B"));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->kind, hl_Connection);
    // An object marked twice has a chain of two, selection then highlight.
    ASSERT_EQ(run("selection {{state A}}"), "ok: ");
    // The chain is looked up again because the selection has changed the table since the earlier
    // pointer was taken.
    a = MarkNodesOfComp(page(), state("A"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next, nullptr);
    EXPECT_EQ(a->color, 0);
    EXPECT_EQ(a->next->color, 3);
    EXPECT_EQ(a->next->next, nullptr);
    // The selection's redraw asks the window for a full redraw.
    EXPECT_NE(std::find(win.calls.begin(), win.calls.end(), "redrawAll"), win.calls.end());
}

TEST_F(Pick, PointerTextShowsTheAttrOfTheNearestConnection)
{
    machine();
    Net* n = net("A", "B");
    AttrListSet(&n->attrs, "@attr", "go when ready");
    const auto [wx, wy] = free_wire_point(n);
    const Painter p{page()->zoom};
    // This is the same conversion as in at(), kept as numbers because PointerText takes
    // coordinates rather than command text.
    const int32_t x = ScaleToView(&p, wx) - h->viewX, y = ScaleToView(&p, wy) - h->viewY;
    EXPECT_TRUE(PointerText(page(), h, x, y));
    EXPECT_STREQ(FsmHandleResult(h), "go when ready");
    EXPECT_FALSE(PointerText(page(), h, 5000, 5000));
    // A miss also clears the previous result, so the text of the last connection does not linger.
    EXPECT_STREQ(FsmHandleResult(h), "");
}

TEST_F(Pick, StateDragNeedsAPickModeAndMovesTheState)
{
    // Columns run across in the left-to-right view.
    ASSERT_EQ(run("property lrview 1"), "ok: ");
    machine();
    Comp* b = state("B");
    const Painter p{page()->zoom};
    const BBox& s = b->symbol->bbox;
    // The drag functions take view units, so unlike at() nothing is subtracted for the scroll.
    const int32_t vx = ScaleToView(&p, b->x + s.left), vy = ScaleToView(&p, b->y);
    int32_t outline[4] = {0, 0, 0, 0};
    EXPECT_FALSE(StateDragStart(page(), h, vx, vy, outline));
    EXPECT_EQ(page()->stateDrag, nullptr);
    h->props.pickMode = 1;
    ASSERT_TRUE(StateDragStart(page(), h, vx, vy, outline));
    // The outline is given as offsets around the symbol's centre. Dividing by 2.0 keeps the half
    // of an odd width until after the zoom; a width of 40 at zoom 0.5 gives -10 and 10.
    EXPECT_EQ(outline[0], -FsmRoundAway((s.right - s.left) / 2.0 * page()->zoom));
    EXPECT_EQ(outline[1], -outline[0]);
    EXPECT_EQ(outline[3], FsmRoundAway((s.bottom - s.top) / 2.0 * page()->zoom));
    // B's own column holds the point; far outside the frame there is no column.
    int32_t level = -1;
    // The reply is 1 for an existing column, with its level stored through the pointer, 2 for a
    // new column, and 0 for none. Starting level at -1 makes a missing write show up.
    EXPECT_EQ(StateDragColumn(page(), h, vx + 2, vy, &level), 1);
    EXPECT_EQ(level, b->level);
    EXPECT_EQ(StateDragColumn(page(), h, vx, ScaleToView(&p, page()->page->frame.bottom + 50), &level), 0);
    // Mode 1 gives no new column between others; mode 3 does.
    EXPECT_EQ(StateDragColumn(page(), h, ScaleToView(&p, b->x + 2000), vy, &level), 0);
    h->props.pickMode = 3;
    EXPECT_EQ(StateDragColumn(page(), h, ScaleToView(&p, b->x + 2000), vy, &level), 2);
    // Dropping where there is no column forgets the drag.
    EXPECT_FALSE(StateDragDrop(page(), module(), vx, ScaleToView(&p, page()->page->frame.bottom + 50)));
    // The failed drop ends the drag as well, so the next one has to begin with StateDragStart
    // again.
    EXPECT_EQ(page()->stateDrag, nullptr);
    // Dropping D into A's column: the page is laid out again and the window centres so
    // that D stays under the pointer.
    Comp* a = state("A");
    Comp* d = state("D");
    // Taken before the drop, because the new layout changes the page. D joins an existing level
    // and may leave its old one empty, so the count can fall but must not grow.
    const int levels = page()->page->levelCount;
    ASSERT_TRUE(StateDragStart(page(), h, ScaleToView(&p, d->x + d->symbol->bbox.left), ScaleToView(&p, d->y),
                               outline));
    // The point is 300 model units below A and need not touch it: the column reaches beyond the
    // state itself.
    const int32_t ax = ScaleToView(&p, a->x + 2), ay = ScaleToView(&p, a->y + 300);
    ASSERT_EQ(StateDragColumn(page(), h, ax, ay, &level), 1);
    EXPECT_EQ(level, a->level);
    // Earlier calls are dropped so that a "reserved" found below can only come from this drop.
    win.calls.clear();
    EXPECT_TRUE(StateDragDrop(page(), module(), ax, ay));
    EXPECT_LE(page()->page->levelCount, levels);
    EXPECT_EQ(page()->stateDrag, nullptr);
    EXPECT_NE(std::find(win.calls.begin(), win.calls.end(), "reserved"), win.calls.end());
}

TEST_F(Pick, OutboxPickCloseButtonAndDrag)
{
    machine();
    std::vector<std::string> notes;
    static std::vector<std::string>* sink = nullptr;
    // The callback captures nothing and reaches this test's vector through the static pointer,
    // which must be set before a pick can call it.
    sink = &notes;
    host.outboxNotify = [](void*, const char* id, int flag) {
        sink->push_back(std::string(id) + " " + std::to_string(flag));
    };
    Comp* b = state("B");
    OutBox box{};
    box.owner = b;
    box.ownerKind = 5;
    box.box = {0, 0, 60, 30};
    // The offset is measured from the owner's anchor, so the box covers 100 to 160 across and 0 to
    // 30 down from there. The point 20, 15 lies well inside it, while 56, 4 is close to the top
    // right corner, where the close button is.
    box.dx = 100;
    box.dy = 0;
    box.flags = outbox_Visible;
    box.pageNumber = page()->page->pageNumber;
    ListAppend(&module()->outboxes, &box);
    const ModelPoint o = OutboxAnchorOfState(b);
    const std::string inside = at(o.x + 100 + 20, o.y + 15);
    const std::string close = at(o.x + 100 + 56, o.y + 4);
    // Plain pick does not look at outboxes.
    EXPECT_EQ(run("pick * " + inside), "ok: ");
    EXPECT_EQ(run("pick -inmouse * " + inside), "ok: ");
    // Exactly one note shows that the plain pick before it did not call the callback.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "{state B} 0");
    EXPECT_STREQ(page()->outboxPickText, "{state B}");
    EXPECT_EQ(run("pick -enablecobpick * " + close), "ok: ");
    EXPECT_EQ(notes.back(), "{state B} 1");
    // With -enablecobpick a hit on the close button is reported with flag 1 but the box stays
    // visible; -inmouse at the same point reports the same and hides it.
    EXPECT_NE(box.flags & outbox_Visible, 0);
    EXPECT_EQ(run("pick -inmouse * " + close), "ok: ");
    EXPECT_EQ(notes.back(), "{state B} 1");
    EXPECT_EQ(box.flags & outbox_Visible, 0);
    // Hidden now: nothing to pick or drag there.
    const Painter p{page()->zoom};
    const int32_t vx = ScaleToView(&p, o.x + 120), vy = ScaleToView(&p, o.y + 15);
    EXPECT_FALSE(OutboxDragStart(page(), module(), vx, vy));
    box.flags = outbox_Visible;
    ASSERT_TRUE(OutboxDragStart(page(), module(), vx, vy));
    EXPECT_EQ(page()->dragOutbox, &box);
    // The new offset is the pointer's position relative to the anchor. Where the box was grabbed
    // does not count: it was taken at 20, 15 inside, yet dropping at -40, -30 gives exactly these
    // values.
    EXPECT_TRUE(OutboxDragDrop(page(), module(), ScaleToView(&p, o.x - 40), ScaleToView(&p, o.y - 30)));
    EXPECT_EQ(box.dx, -40);
    EXPECT_EQ(box.dy, -30);
    EXPECT_EQ(page()->dragOutbox, nullptr);
    // The first drop cleared dragOutbox, so a second one has nothing to move and returns false.
    EXPECT_FALSE(OutboxDragDrop(page(), module(), 0, 0));
    // The list holds the address of the local box, as the dragOutbox check shows, so it must be
    // emptied before box goes out of scope.
    ListFree(&module()->outboxes);
}
}  // namespace
}  // namespace viewtest

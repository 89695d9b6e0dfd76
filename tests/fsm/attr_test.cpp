// The attribute store and its commands: setting with formats and display bits, reading,
// printing and removing, the label-hiding bits, and the outbox commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsm/fsm_outbox.h"
#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

// Drives a small state machine, states A and B joined by one connection, through text commands and
// checks both the reply and the model behind it. A reply is one string that begins with "ok: " or
// "err: ", so a single comparison covers status and message. Commands within a test share one
// module, so a later step relies on what earlier ones stored. After the replies, the tests look
// directly at attribute lists, flag bits and outbox records, since a reply alone does not show
// what was kept.
struct Attr : View {
    // A failed ASSERT here leaves only this function, not the test that called it, so the test
    // would carry on with a partly built machine. The connection comes last because it names both
    // states.
    void load()
    {
        for (const char* c : {"fsm new m", "load state A", "load state B", "load connection A B"})
            ASSERT_EQ(run(c), "ok: ") << c;
    }
    Net* ab() { return ConnectionFind(module(), "A", "B", nullptr); }
    // Treats each list element as a C string, so it suits attribute lists and not lists of
    // records. The text is copied, so the result can be compared even after the list changes. List
    // order is kept, and the comparisons depend on it.
    std::vector<std::string> entries(List list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < ListCount(list); ++i)
            out.emplace_back(static_cast<const char*>(ListPtrs(list)[i]));
        return out;
    }
    struct Case {
        const char* command;
        const char* expected;
    };
    // Rows run in order on the same module, so moving or removing one can change what later rows
    // should answer. EXPECT lets the remaining rows run after a mismatch, and the command is
    // printed to identify the row.
    void table(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            const std::string got = run(c.command);
            // A null text stands for the id parser's own message.
            if (c.expected == nullptr)
                EXPECT_EQ(got.rfind("err: ", 0), 0u) << c.command << " -> " << got;
            else
                EXPECT_EQ(got, c.expected) << c.command;
        }
    }
};

TEST_F(Attr, SetReadAndFormats)
{
    load();
    using V = std::vector<std::string>;
    // The x rows build on each other: value 1 without a format, then 2 with (red), then 3, which
    // keeps (red). The three refused formats carry value 4, so a 4 showing up later would mean
    // that a refused command had still written.
    table({
        {"attribute {state A} v1", "ok: "},
        {"attribute {state A}", "ok: v1"},
        {"attribute -attr x {state A} 1", "ok: "},
        {"attribute -attr x -format (red) {state A} 2", "ok: "},
        // Without a format the argument part stays.
        {"attribute -attr x {state A} 3", "ok: "},
        {"attribute -attr x {state A}", "ok: 3"},
        {"attribute -attr nothing {state A}", "err: cannot find attr \"nothing\""},
        {"attribute -attr x -format red {state A} 4", "err: attribute x: bad format \"red\""},
        {"attribute -attr x -format (a=b) {state A} 4", "err: attribute x: bad format \"(a=b)\""},
        {"attribute -attr x -format (a {state A} 4", "err: attribute x: bad format \"(a\""},
        // Reading with a format sets the format again and answers empty.
        {"attribute -attr x -format (blue) {state A}", "ok: "},
        {"attribute {state Q}", nullptr},
        {"attribute",
         "err: wrong # args: must be \"attribute ?-print|-remove? ?-attr attrnm? ?-format fmt? object "
         "?value?\"."},
    });
    // The value set without -attr is filed under "@attr". Attribute x was set several times but
    // has one entry: (blue) replaced (red) while the value stayed 3, and no trace of the refused 4
    // remains.
    EXPECT_EQ(entries(state("A")->attrs), (V{"@attr=v1", "x(blue)=3"}));
}

TEST_F(Attr, DisplayBitsAndBadColours)
{
    load();
    EXPECT_EQ(run("attribute -attr @color {connection A B} nocolour"), "err: bad @color value \"nocolour\"");
    // The bit is set before the value is checked.
    EXPECT_EQ(module()->attrMask & 0x8, 0x8);
    EXPECT_EQ(run("attribute -attr @style {connection A B} dashed"), "ok: ");
    // 0x18 is 0x8, left by the refused @color, plus 0x10 from @style.
    EXPECT_EQ(module()->attrMask, 0x18);
    EXPECT_EQ(module()->drawAttrBits, 0x18);
    EXPECT_EQ(run("attribute -attr @fillcolor {state A} #ff0000"), "ok: ");
    EXPECT_EQ(run("attribute -attr @color {state A} #00ff00"), "ok: ");
    // For a state the colour bits sit in its symbol's flags, not in the module mask read above.
    // Masking first keeps other symbol flags from affecting the comparison.
    EXPECT_EQ(state("A")->symbol->sflags & (sym_AttrColor | sym_AttrFill), sym_AttrColor | sym_AttrFill);
    // Removing "@color" everywhere clears its connection bit; "*" clears both.
    EXPECT_EQ(run("attribute -remove -attr @color"), "ok: ");
    EXPECT_EQ(module()->attrMask, 0x10);
    EXPECT_EQ(run("attribute -remove -attr *"), "ok: ");
    EXPECT_EQ(module()->attrMask, 0);
    EXPECT_EQ(ListCount(state("A")->attrs), 0);
}

TEST_F(Attr, PrintAndRemove)
{
    // Does not use load(), because state A has to receive its attributes as part of being loaded.
    for (const char* c :
         {"fsm new m", "load state A -attr @name Idle -attr k v", "load state B", "load connection A B"})
        ASSERT_EQ(run(c), "ok: ") << c;
    // Printing a name that is absent gives an empty "ok: ", whereas reading one is an error. In
    // the listing without an object, connection A B appears under @name although no command here
    // gave it one, while state B does not. The final print shows that "*" removed both entries of
    // state A.
    table({
        {"attribute -print -attr * {state A}", "ok: {attr @name state A} {attr k state A}"},
        {"attribute -print -attr k {state A}", "ok: {attr k state A}"},
        {"attribute -print -attr none {state A}", "ok: "},
        // Without an object every state and connection is visited (pins are not).
        {"attribute -print -attr @name", "ok: {attr @name state A} {attr @name connection A B}"},
        {"attribute -print {state A} {state B}",
         "err: wrong # args: must be \"attribute -print|-remove ?-attr attrnm? ?object?\"."},
        {"attribute -remove -attr * {state A}", "ok: "},
        {"attribute -print -attr * {state A}", "ok: "},
    });
}

// An outbox exists in three places that must agree: the owner's outbox pointer, the module's
// outbox list and an "outbox=text" entry among the owner's attributes. The test follows all three
// through creating, setting again and removing.
TEST_F(Attr, OutboxAttribute)
{
    load();
    EXPECT_EQ(run("attribute -attr outbox {state A} {}"), "err: empty outbox text not allowed");
    EXPECT_EQ(ListCount(state("A")->attrs), 0);
    ASSERT_EQ(run("attribute -attr outbox -bgcolor 4 -textcolor 3 -separatorcolor 2 -fontsize 12 "
                  "-multitextcolor {state A} first"),
              "ok: ");
    // This pointer is kept to show later that setting the attribute again reuses the same record.
    // It must not be dereferenced after the remove command, which frees the outbox.
    OutBox* box = state("A")->outbox;
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->text, "first");
    EXPECT_EQ(box->bgColor, 4);
    EXPECT_EQ(box->textColor, 3);
    EXPECT_EQ(box->sepColor, 2);
    EXPECT_EQ(box->fontSize, 12);
    EXPECT_EQ(box->flags, outbox_Visible | outbox_Multi);
    EXPECT_EQ(box->ownerKind, 5);
    // The offset is written straight into the record, since no option in these commands sets it.
    // Values other than zero are needed to tell a kept offset from a reset one.
    box->dx = 7;
    box->dy = -3;
    // Setting it again keeps one outbox and one entry, with the new text and the old offset.
    ASSERT_EQ(run("attribute -attr outbox {state A} second"), "ok: ");
    EXPECT_EQ(state("A")->outbox, box);
    EXPECT_STREQ(box->text, "second");
    EXPECT_EQ(box->dx, 7);
    EXPECT_EQ(box->dy, -3);
    // Unlike the offset, options left out of the second command do not carry over: background 4
    // becomes 0, font size 12 becomes 10 and the multi flag is dropped.
    EXPECT_EQ(box->bgColor, 0);
    EXPECT_EQ(box->fontSize, 10);
    EXPECT_EQ(box->flags, outbox_Visible);
    EXPECT_EQ(ListCount(module()->outboxes), 1);
    EXPECT_EQ(entries(state("A")->attrs), (std::vector<std::string>{"outbox=second"}));
    // Printing leaves it; removing the entry with an object frees it.
    EXPECT_EQ(run("attribute -print -attr outbox {state A}"), "ok: {attr outbox state A}");
    EXPECT_EQ(state("A")->outbox, box);
    EXPECT_EQ(run("attribute -remove -attr outbox {state A}"), "ok: ");
    EXPECT_EQ(state("A")->outbox, nullptr);
    EXPECT_EQ(ListCount(module()->outboxes), 0);
    // Bad option values are refused before anything changes.
    EXPECT_EQ(run("attribute -attr outbox -bgcolor 12 {state A} t"),
              "err: attribute: outbox colours are numbers 0 to 9");
    EXPECT_EQ(run("attribute -attr outbox -fontsize x {state A} t"),
              "err: attribute: -fontsize must be a positive number");
    EXPECT_EQ(state("A")->outbox, nullptr);
    // The load commands set attributes through the same store.
    ASSERT_EQ(run("load state C -textcolor 5 -attr outbox hello"), "ok: ");
    ASSERT_NE(state("C")->outbox, nullptr);
    EXPECT_EQ(state("C")->outbox->textColor, 5);
    EXPECT_EQ(run("load state D -attr @color nocolour"), "err: bad @color value \"nocolour\"");
}

TEST_F(Attr, LabelHidingBits)
{
    load();
    // Several refusals answer with "ok: " and an explanation, so the whole text has to be
    // compared; the prefix alone would not reveal them. An object may be given as one braced word
    // or as separate words. States accept only @count, yet -allObjs with @name succeeds: it hides
    // the connection's name and leaves state B's @count visible.
    table({
        {"hide_attr {state A}",
         "err: Wrong Usage! Must be : hide_conn_attr [-attr <attr id>] [<conn id>/<state "
         "id>/-allConn/-allStates/-allObjs]"},
        {"show_attr {state A}",
         "err: Wrong Usage! Must be : show_conn_attr [-attr <attr id>] [<conn id>/<state "
         "id>/-allConn/-allStates/-allObjs]"},
        {"is_hidden_attr {state A}",
         "err: Wrong Usage! Must be : is_hidden_attr [-attr <attr id>] [<conn id>/<state id>]"},
        {"hide_attr -attr @cond {connection A B}", "ok: "},
        {"is_hidden_attr -attr @cond {connection A B}", "ok: 1"},
        {"is_hidden_attr -attr @name {connection A B}", "ok: 0"},
        {"hide_attr -attr @cond {state A}", "ok: Only @count state supported for states"},
        {"hide_attr -attr @bogus {state A}", "ok: The supported attributes are : @name/@count"},
        {"hide_attr -attr @count {attr x state A}", "ok: Wrong object: must be a state or connection"},
        {"hide_attr -attr @count state A", "ok: "},
        {"is_hidden_attr -attr @count {state A}", "ok: 1"},
        {"is_hidden_attr -attr @cond {state A}", "ok: Only @count state supported for states"},
        {"is_hidden_attr -attr @x {connection A B}", "ok: The supported attributes are : @name/@count"},
        {"show_attr -attr @count -allStates", "ok: "},
        {"is_hidden_attr -attr @count {state A}", "ok: 0"},
        {"hide_attr -attr @name -allStates", "ok: Only @count state supported for states"},
        {"hide_attr -attr @bogus -allConn", "ok: The supported attributes are : @name/@count/@cond"},
        {"hide_attr -attr @name -allObjs", "ok: "},
        {"is_hidden_attr -attr @name {connection A B}", "ok: 1"},
        {"is_hidden_attr -attr @count {state B}", "ok: 0"},
        {"hide_attr -attr @count {state Q}", nullptr},
    });
    // Confirms in the connection's own flags what the -allObjs row reported through
    // is_hidden_attr.
    EXPECT_NE(ab()->flags & net_NameHidden, 0u);
}

TEST_F(Attr, RemoveAndHideOutboxes)
{
    load();
    // Two outboxes get background 4 and B keeps the default 0, so removal by colour later has
    // something to spare.
    for (const char* c :
         {"attribute -attr outbox -bgcolor 4 {state A} a", "attribute -attr outbox {state B} b",
          "attribute -attr outbox -bgcolor 4 {connection A B} c"})
        ASSERT_EQ(run(c), "ok: ") << c;
    // Hiding needs the page that "show" generates, so this must run before it. With no arguments
    // the command is accepted even without a page.
    EXPECT_EQ(run("hide_unhide_outbox -hide {state A}"), "err: hide_unhide_cob requires a generated page");
    EXPECT_EQ(run("hide_unhide_outbox"), "ok: ");
    ASSERT_EQ(run("show"), "ok: ");
    table({
        {"hide_unhide_outbox -ishidden {state A}", "ok: 0"},
        {"hide_unhide_outbox -hide {state A}", "ok: "},
        {"hide_unhide_outbox -ishidden {state A}", "ok: 1"},
        {"hide_unhide_outbox -ishidden state A", "ok: 1"},
        {"hide_unhide_outbox -unhideall", "ok: "},
        {"hide_unhide_outbox -ishidden {state A}", "ok: 0"},
        {"hide_unhide_outbox -hide {state Q}", "err: state Q not found."},
        {"hide_unhide_outbox -hide {attr x state A}", "ok: Outbox not found for object attr x state A"},
    });
    // Only outboxes with background colour 4 go.
    ASSERT_EQ(run("removeoutbox -all -color 4"), "ok: ");
    EXPECT_EQ(state("A")->outbox, nullptr);
    EXPECT_EQ(ab()->outbox, nullptr);
    ASSERT_NE(state("B")->outbox, nullptr);
    EXPECT_EQ(ListCount(module()->outboxes), 1);
    // Removing an outbox must also take its attribute entry, or the list would still name a box
    // that is gone.
    EXPECT_EQ(AttrListFind("outbox", state("A")->attrs, nullptr), nullptr);
    // An existing state without an outbox gets an "ok: " message, while an unknown state is an
    // error.
    EXPECT_EQ(run("hide_unhide_outbox -unhide {state A}"), "ok: Outbox not found for object state A");
    EXPECT_EQ(run("removeoutbox {state Q}").rfind("err: ", 0), 0u);
    ASSERT_EQ(run("removeoutbox {state B}"), "ok: ");
    EXPECT_EQ(ListCount(module()->outboxes), 0);
    EXPECT_EQ(AttrListFind("outbox", state("B")->attrs, nullptr), nullptr);
    // Removing from an already empty list is not an error.
    EXPECT_EQ(run("removeoutbox -all"), "ok: ");
}

TEST_F(Attr, FitBoxAndZoomReachTheOutboxes)
{
    load();
    ASSERT_EQ(run("attribute -attr outbox {state A} note"), "ok: ");
    ASSERT_EQ(run("show"), "ok: ");
    OutBox* box = state("A")->outbox;
    // A zoom change measures every outbox again.
    RemeasureOutboxes(module(), 2.0f);
    EXPECT_GT(box->box.right - box->box.left, 0);
    EXPECT_GT(box->box.bottom - box->box.top, 0);
    // A fixed size replaces the measured one, so the expected edges do not depend on font metrics.
    // The offset then pushes the box far to the upper left, and the page number is set to match
    // because other pages are skipped.
    box->box = BBox{0, 0, 100, 50};
    box->dx = -500;
    box->dy = -400;
    box->pageNumber = page()->page->pageNumber;
    const BBox start{-40, 0, page()->page->width + 40, page()->page->height};
    BBox fit = start;
    OutboxFitBox(module(), page(), &fit);
    const ModelPoint o = OutboxOrigin(box);
    EXPECT_EQ(o.x, state("A")->x - 500);
    // The fit box grows to the outbox edge plus a margin of 40. With a state at x 100, for
    // example, the origin is -400 and the left edge becomes -440. The outbox then ends at -300,
    // well inside the right edge, which therefore stays put.
    EXPECT_EQ(fit.left, o.x - 40);
    EXPECT_EQ(fit.top, o.y - 40);
    EXPECT_EQ(fit.right, start.right);
    // Hidden outboxes and outboxes of other pages leave the box alone.
    box->flags &= static_cast<uint8_t>(~outbox_Visible);
    // The call widens the box it is given, so it has to start afresh or the earlier growth would
    // hide the result.
    fit = start;
    OutboxFitBox(module(), page(), &fit);
    EXPECT_EQ(fit.left, start.left);
    // Made visible again so that the page number is the only reason left for skipping it.
    box->flags |= outbox_Visible;
    box->pageNumber = 2;
    OutboxFitBox(module(), page(), &fit);
    EXPECT_EQ(fit.top, start.top);
}

}  // namespace
}  // namespace viewtest

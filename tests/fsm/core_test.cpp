// The command core without a window: dispatch, argument routines, fsm databases,
// properties, settings, bindings and source, through a recording host.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fsm/fsm_bind.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_tcllist.h"

namespace fs = std::filesystem;

namespace {

// Tests drive one FsmHandle with command texts and compare the combined status and result text,
// while host callbacks write what they receive into a vector of strings. The callbacks reach that
// vector through this global pointer, which SetUp aims at the fixture's own list before the handle
// exists and TearDown clears after the handle is gone. Rows of a command table share one handle
// and run in order, so a row often depends on databases, properties or bindings left by the rows
// above it. Where a result text is not enough, tests look into the core's fields or call its
// routines directly.
std::vector<std::string>* g_events = nullptr;

// The lambdas capture nothing and ignore their void* argument, so g_events has to point at a live
// vector whenever the core may call back. Callbacks not assigned here keep the value that the
// empty braces give them.
HostCallbacks recording_host()
{
    HostCallbacks h{};
    h.messageOutput = [](void*, const char* id, const char* text) {
        g_events->push_back(std::string("msg ") + id + " " + text);
    };
    h.propertyChanged = [](void*, const char* name, const char* value) {
        g_events->push_back(std::string("prop ") + name + " " + value);
    };
    h.busyCursor = [](void*) { g_events->push_back("busy"); };
    h.normalCursor = [](void*) { g_events->push_back("normal"); };
    h.redrawAll = [](void*) { g_events->push_back("redraw"); };
    return h;
}

// Each test gets its own handle, event list and directory. The host table is handed over by
// address, so it is a member that outlives the handle.
struct Core : ::testing::Test {
    std::vector<std::string> events;
    HostCallbacks host = recording_host();
    FsmHandle* h = nullptr;
    // The process id and the test name together keep directories apart when several test processes
    // run at once.
    fs::path dir;

    void SetUp() override
    {
        // The log is reset without naming a handle, so its state is not tied to this fixture;
        // resetting at both ends keeps one test's log out of the next.
        FsmLog_reset();
        // This has to come before FsmHandleNew, because a callback made during construction would
        // write through the pointer.
        g_events = &events;
        h = FsmHandleNew(nullptr, &host, nullptr);
        dir = fs::temp_directory_path() / ("fsmcore_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The handle goes first, while g_events still points at the vector, so a callback made
        // during the teardown has somewhere to write.
        FsmHandleFree(h);
        g_events = nullptr;
        FsmLog_reset();
        fs::remove_all(dir);
    }
    // Runs a command text; answers "ok: result" or "err: result".
    std::string run(const std::string& text)
    {
        // The status is kept first and the result text is read only after the command has run.
        // Copying the text into a std::string makes the answer independent of the commands that
        // follow.
        const bool ok = FsmHandleRunText(h, text.c_str());
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    // The list that closes an unknown-command message. It ends in a space so that a widget's own
    // words can be appended directly. It is not the full set of accepted commands: marks,
    // greymode, readfile and restore all run in these tests but do not appear in it.
    std::string unknown_tail() const
    {
        return "attribute bbox bind center center_objects clear collapse convertcoords dbg fsm fullfit "
               "fullscreen highlight highlight_connected_path highlight_len increment last_selection load "
               "logfile pagesize pick pickrect print property regenerate scrollpos search selection "
               "selection_len show source time uncollapse version zoom zoomrect ";
    }
};

struct Case {
    const char* command;
    const char* expected;
};

// A failing row is reported with its command and the rest still run, so one early failure can
// cause later ones in the same table. The expected text includes the "ok: " or "err: " prefix and
// has to match completely.
void run_cases(Core& t, std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(t.run(c.command), c.expected) << c.command;
}

// The module check comes before the argument check: collapse_info without its argument first
// reports the missing module, and only after "fsm new a" does it report its usage. Creating a
// database does not create a page, so framecoords fails the same way before and after. An empty
// command succeeds, and an unbalanced brace rejects the whole text.
TEST_F(Core, DispatchChecksTheCurrentModuleAndPage)
{
    run_cases(*this, {
                         {"clear", "err: clear: no current module"},
                         {"collapse_info", "err: collapse_info: no current module"},
                         {"zoom 2", "err: zoom: no current page"},
                         {"framecoords", "err: framecoords: no current page"},
                         {"fsm new a", "ok: "},
                         {"clear", "ok: "},
                         {"collapse_info", "err: wrong # args: must be \"collapse_info  {state name}\""},
                         {"framecoords", "err: framecoords: no current page"},
                         {"readfile x", "err: \nCannot find file \"x\""},
                         {"", "ok: "},
                         {"fsm {a", "err: bad command syntax: fsm {a"},
                     });
    // Command names are case sensitive, unlike the property names and binding types tested further
    // down.
    EXPECT_EQ(run("Fsm"), "err: unknown command \"Fsm\", must be one of: " + unknown_tail());
    const char* argv[] = {"confx"};
    // The last argument carries the extra command words of the embedding widget. They are appended
    // to the core's own list in the message.
    EXPECT_FALSE(FsmHandleRunCommand(h, 1, argv, "xview yview cget configure progress"));
    EXPECT_EQ(std::string(FsmHandleResult(h)), "unknown command \"confx\", must be one of: " +
                                                   unknown_tail() + "xview yview cget configure progress");
}

// These helpers are called on the core directly, so limits and argv changes can be checked without
// a command in between.
TEST_F(Core, ArgumentRoutines)
{
    FsmCore* core = h->core;
    const struct {
        // argc counts the command word, but min and max count only the words after it. With min 1
        // and max 2, argc 2 and 3 pass, while argc 1 (no arguments) and argc 4 (three arguments)
        // fail. A max of -1 means no upper limit, so argc 9 passes.
        int argc;
        int min;
        int max;
        bool ok;
    } counts[] = {{1, 0, 0, true}, {2, 0, 0, false}, {1, 1, 2, false}, {2, 1, 2, true},
                  {3, 1, 2, true}, {4, 1, 2, false}, {9, 1, -1, true}};
    // Nine words, enough for the largest argc in the table.
    const char* argv[9] = {"cmd", "a", "b", "c", "d", "e", "f", "g", "h"};
    for (const auto& c : counts)
        EXPECT_EQ(checkArgCount(core, c.argc, argv, c.min, c.max, "x ?y?"), c.ok) << c.argc << " " << c.min;
    // The last row passes, so this text was left by the row before it, argc 4: a successful check
    // does not wipe the result.
    EXPECT_STREQ(FsmCoreResult(core), "wrong # args: must be \"cmd x ?y?\".");
    // With a null usage text the message names the command alone, without a trailing space.
    checkArgCount(core, 2, argv, 0, 0, nullptr);
    EXPECT_STREQ(FsmCoreResult(core), "wrong # args: must be \"cmd\".");

    const char* words[] = {"cmd", "-a", "x", "-a", "-b"};
    int argc = 5;
    // Only the first match is removed and the later words move down: "cmd -a x -a -b" becomes "cmd
    // x -a -b" and argc drops from 5 to 4.
    EXPECT_TRUE(takeFlag("-a", &argc, words, 1));
    EXPECT_EQ(argc, 4);
    EXPECT_STREQ(words[1], "x");
    EXPECT_STREQ(words[2], "-a");
    // The word after the option is its value even when it starts with a dash. Option and value are
    // both removed, so argc drops from 4 to 2.
    EXPECT_STREQ(takeOption("-a", &argc, words, 1), "-b");
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(takeOption("x", &argc, words, 1), nullptr);  // no following word
    EXPECT_FALSE(takeFlag("-A", &argc, words, 1));
}

// A database is identified by name and view name together, and a missing view is the same as an
// empty one. Creating an existing pair succeeds without adding an entry, which is why the first
// list shows "a {}" once. The trailing space in "bad fsm x " is the separator before an empty view
// name.
TEST_F(Core, FsmDatabases)
{
    // The current database is kept as an index, so deletions have to respect it: with c current as
    // the third entry, deleting "a b" ahead of it must still leave c current. "fsm open -blank"
    // leaves no current database and does not need its extra word to name an existing one.
    run_cases(*this,
              {
                  {"fsm", "err: fsm: no current module"},
                  {"fsm list", "ok: "},
                  {"fsm new a", "ok: "},
                  {"fsm new a", "ok: "},
                  {"fsm list", "ok: {a {}}"},
                  {"fsm new a b -title T", "ok: "},
                  {"fsm new c", "ok: "},
                  {"fsm list", "ok: {a {}} {a b} {c {}}"},
                  {"fsm open a", "ok: "},
                  {"fsm", "ok: a {}"},
                  {"fsm open a b", "ok: "},
                  {"fsm", "ok: a b"},
                  {"fsm open a {}", "ok: "},
                  {"fsm", "ok: a {}"},
                  {"fsm open c", "ok: "},
                  {"fsm delete a b", "ok: "},
                  {"fsm", "ok: c {}"},
                  {"fsm open x", "err: bad fsm x "},
                  {"fsm open x y", "err: bad fsm x y"},
                  {"fsm delete x", "err: bad fsm x "},
                  {"fsm new", "err: wrong # args: must be \"fsm new name ?vname?  ?-title? \"."},
                  {"fsm open", "err: wrong # args: must be \"fsm open name ?vname?\"."},
                  {"fsm delete a b c", "err: wrong # args: must be \"fsm delete name ?vname?\"."},
                  {"fsm what", "err: fsm: unknown option what. Must be one of: new open delete list info"},
                  {"fsm open -blank x", "ok: "},
                  {"fsm", "err: fsm: no current module"},
                  {"fsm delete c", "ok: "},
                  {"fsm list", "ok: {a {}}"},
              });
    FsmCore* core = h->core;
    // Entry 0 is "a {}", made without -title. Its title is an empty string rather than null, and
    // the T given to "a b" has not reached it.
    EXPECT_EQ(std::string(FsmCoreModuleAt(core, 0)->title), "");
}

// Commands go into the log as typed, while everything else is written as a comment: results after
// "#R", failures after "#ERR" and the current database after "#  *". The logfile command that
// opens the log is not recorded in it.
TEST_F(Core, LogfileHeaderAndCommands)
{
    const fs::path log = dir / "cmd.log";
    events.clear();
    // Changed before the log opens, so that -property has a value to write into the header as a
    // commented property command.
    EXPECT_EQ(run("property attrcolor #123456"), "ok: ");
    EXPECT_EQ(run("logfile -property " + log.string()), "ok: ");
    run_cases(*this, {{"fsm new a", "ok: "},
                      {"property maxzoom", "ok: 6.4"},
                      {"version", "ok: 1.0.17_0  01/12/08-00:00:00 bk=1.0"},
                      {"fsm open zz", "err: bad fsm zz "}});
    // Without a name, logfile closes the log, and it is the last line recorded. Closing has to
    // come before the file is read back, or buffered lines could be absent.
    EXPECT_EQ(run("logfile"), "ok: ");
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(
        ss.str(),
        "# FSM 1.0.17_0 (01/12/08-00:00:00 bk=1.0)\n# " + std::string(50, '-') +
            "\n# property attrcolor #123456\nfsm new a\n#  * Current fsm is a \nproperty maxzoom\n#R 6.4\n"
            "version\n#R 1.0.17_0  01/12/08-00:00:00 bk=1.0\nfsm open zz\n#ERR bad fsm zz \nlogfile\n");
    // The parent directory does not exist, so opening fails and the system's error text ends up in
    // the result.
    const std::string bad = (dir / "no" / "such.log").string();
    EXPECT_EQ(run("logfile " + bad), "err: logfile " + bad + ": No such file or directory");
}

// Property names ignore case. Numbers are read as a leading integer: 1e3 stops at the e and gives
// 1, abc gives 0, and 70000 comes back as 4464, which is 70000 - 65536. In a three-digit colour
// each digit becomes the high half of a byte, so #abc is #a0b0c0, not #aabbcc. -print lists only
// values that differ from the defaults, so lrview is absent once it is back at 0.
TEST_F(Core, Properties)
{
    run_cases(*this, {
                         {"property -print", "ok: "},
                         {"property ATTRCOLOR", "ok: #000000"},
                         {"property maxzoom", "ok: 6.4"},
                         {"property timelimit 1e3", "ok: "},
                         {"property timelimit", "ok: 1"},
                         {"property lrview 70000", "ok: "},
                         {"property lrview", "ok: 4464"},
                         {"property lrview abc", "ok: "},
                         {"property lrview", "ok: 0"},
                         {"property attrcolor red", "err: property attrcolor red: bad color value"},
                         {"property attrcolor #abc", "ok: "},
                         {"property attrcolor", "ok: #a0b0c0"},
                         {"property directed maybe", "err: property directed maybe: bad bool value"},
                         {"property directed OFF", "ok: "},
                         {"property directed", "ok: 0"},
                         {"property nosuch 1", "err: property nosuch 1: bad prop name"},
                         {"property nosuch", "err: property nosuch : bad prop name"},
                         {"property", "err: wrong # args: must be \"property prop_name [prop_value]\"."},
                         {"property objecthighlight19 #000000000000", "ok: "},
                         {"property -print",
                          "ok: attrcolor #a0b0c0 directed 0 objecthighlight19 #000000 timelimit 1"},
                         {"property -reset", "ok: "},
                         {"property -print", "ok: "},
                     });
    // The -reset in the table has put directed back to on, and the events of that table are
    // dropped here.
    events.clear();
    run("property directed on");  // equal value: no report
    // The host gets the name as it was typed, with its capital D, and the value in normal form.
    // The next line spells the same value as false, so it causes no second report.
    run("property Directed 0");
    run("property Directed false");
    EXPECT_EQ(events, (std::vector<std::string>{"prop Directed 0"}));
}

// With states present the guard refuses a change of value, not the command itself: setting the
// property to off while it is off passes, and so does -reset, which puts back that same value.
TEST_F(Core, DuplicateConnectionNeedsAnEmptyDatabase)
{
    run("fsm new a");
    Module* m = FsmCoreCurrent(h->core);
    // Only the length of the list matters to the guard, and the module pointer is just a
    // convenient non-null entry. It is not a state, so nothing that walks the states may run
    // before the list is emptied.
    ListAppend(&m->stateOrder, m);  // the database now holds a state
    run_cases(*this, {
                         {"property enableduplicateconnection false", "ok: "},
                         {"property enableduplicateconnection off", "ok: "},
                         {"property enableduplicateconnection on",
                          "err: cannot change enableduplicateconnection. Clear the current fsm database "
                          "first to change this property."},
                         {"property -reset", "ok: "},
                     });
    // Emptying the list lifts the guard and also removes the false entry before the fixture frees
    // the database.
    ListFree(&m->stateOrder);
    run_cases(*this, {{"property enableduplicateconnection true", "ok: "},
                      {"property enableduplicateconnection", "ok: 1"}});
}

// Each mark has a bit in core->marks. Marks named without -show or -hide are shown, and they have
// to form a single list word, so "marks a b" is a usage error, as is giving both flags.
TEST_F(Core, MarksGreymodeTime)
{
    run_cases(*this, {{"marks -hide -all", "ok: "}, {"marks {tu cim}", "ok: "}});
    EXPECT_EQ(h->core->marks, 0x3001u);
    // Hiding cm clears just 0x1000 of the earlier 0x3001. The second command names six words, one
    // of them empty, yet adds only four bits and still succeeds.
    run_cases(*this, {{"marks -hide cm", "ok: "}, {"marks {b99 gnd pwr rhm xyzw {}}", "ok: "}});
    EXPECT_EQ(h->core->marks, 0x2001u | 0x40000 | 0x20000 | 0x10000 | 0x8000);
    run_cases(*this, {{"marks -show", "ok: "},
                      {"marks -show -hide", "err: Bad Args: Usage: marks -show/-hide ?-all? ?marks?"},
                      {"marks a b", "err: Bad Args: Usage: marks -show/-hide ?-all? ?marks?"}});
    // -show without names turns on the full set, 21 bits. The two rejected commands after it leave
    // the mask alone.
    EXPECT_EQ(h->core->marks, 0x1fffffu);
    events.clear();
    run_cases(*this, {{"greymode on", "ok: "}});
    EXPECT_EQ(h->props.debugWords[0] & 2u, 2u);
    // Any word other than on switches the mode off, so maybe clears the bit that the previous
    // command set.
    run_cases(*this,
              {{"greymode maybe", "ok: "}, {"greymode", "err: wrong # args: must be \"greymode on|off\"."}});
    EXPECT_EQ(h->props.debugWords[0] & 2u, 0u);
    // Each accepted greymode call asks for one redraw, and the usage error asks for none.
    EXPECT_EQ(events, (std::vector<std::string>{"redraw", "redraw"}));
    // Setting the timers by hand makes the output predictable. CPU time prints with six decimals
    // and elapsed time as an integer, and without -lastcmd the total is reported. The time command
    // does not replace the last-command figures, or the second row could not still read 7.
    h->core->lastCpu = 1.5;
    h->core->lastWall = 7;
    h->core->totalWall = 3;
    run_cases(*this, {{"time -lastcmd", "ok: Time: 1.500000"},
                      {"time -lastcmd -elapsed", "ok: Time: 7"},
                      {"time -elapsed x", "ok: Time: 3"}});
}

// A new handle starts with default bindings. Types and actions ignore case and are reported in
// lower case. A new -action replaces the whole entry, so stroke-se-1 loses its default echo
// settings. One dash or two between the parts of a type name the same binding, and an empty action
// deletes it.
TEST_F(Core, Bind)
{
    run_cases(
        *this,
        {
            {"bind stroke-ne-1", "ok: stroke-ne-1 -action zoom_out -echo_type line -echo_text {zoom -%z}"},
            {"bind click-1", "ok: click-1 -action selection"},
            {"bind doubleclick-1", "ok: "},
            {"bind STROKE-SE-1 -action ZOOM_IN", "ok: "},
            {"bind stroke-se-1", "ok: stroke-se-1 -action zoom_in"},
            {"bind stroke-x-1 -action pan", "err: bind: invalid type 'stroke-x-1'"},
            {"bind stroke-1 -action panx", "err: bind: invalid action 'panx'"},
            {"bind stroke-1 -action pan -echo_type circle", "err: bind: invalid echo type 'circle'"},
            {"bind ctrl--doubleclick--3 -action callback -echo_text {a b}", "ok: "},
            {"bind ctrl-doubleclick-3", "ok: ctrl--doubleclick--3 -action callback -echo_text {a b}"},
            {"bind ctrl-doubleclick-3 -action {}", "ok: "},
            {"bind ctrl-doubleclick-3", "ok: "},
            {"bind a b",
             "err: wrong # args: must be \"bind [type [-action <a>|{} ?-echo_type <t>? ?-echo_text <t>?]] | "
             "?-reset|-delete_all?\"."},
            {"bind -action pan",
             "err: wrong # args: must be \"bind [type [-action <a>|{} ?-echo_type <t>? ?-echo_text <t>?]] | "
             "?-reset|-delete_all?\"."},
            {"bind click-1 -echo_type line",
             "err: wrong # args: must be \"bind [type [-action <a>|{} ?-echo_type <t>? ?-echo_text <t>?]] | "
             "?-reset|-delete_all?\"."},
            {"bind -reset -delete_all",
             "err: wrong # args: must be \"bind [type [-action <a>|{} ?-echo_type <t>? ?-echo_text <t>?]] | "
             "?-reset|-delete_all?\"."},
            {"bind -delete_all", "ok: "},
            {"bind", "ok: "},
            {"bind stroke-n-1 -action pan", "ok: "},
            {"bind click-1 -action selection", "ok: "},
            {"bind", "ok: {stroke-n-1 -action pan} {click-1 -action selection}"},
            {"bind -reset", "ok: "},
        });
    // The default listing follows the table's hash order: nine buckets, hash values
    // 90, 101, 65, 84, 77, 87, 79, 52 land in buckets 0, 2, 2, 3, 5, 6, 7, 7 (newest first).
    EXPECT_EQ(run("bind"),
              "ok: {stroke-se-1 -action zoom_in -echo_type rectangle -echo_text {zoom in}} "
              "{shift-stroke-3 -action outboxdrag -echo_type line} {shift-click-1 -action selection_append} "
              "{stroke-sw-1 -action zoom_fit -echo_type line -echo_text {zoom fit}} {stroke-2 -action pan} "
              "{stroke-ne-1 -action zoom_out -echo_type line -echo_text {zoom -%z}} "
              "{shift-stroke-1 -action instdrag -echo_type line} {click-1 -action selection}");
    // Rebinding in the table above may have left messages of its own, so the list is emptied
    // before the exact comparison.
    events.clear();
    run_cases(*this, {{"bind stroke-1 -action pan", "ok: "}, {"bind stroke-nw-1 -action pan", "ok: "}});
    // A stroke without a direction covers the strokes of that button in every direction. Binding
    // it warns once for each directed stroke already present (W80), and adding a directed stroke
    // afterwards warns the other way round (W81). All of these are warnings only: both commands
    // succeed.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "msg W80 event stroke-1 will hide existing event stroke-sw-1",
                          "msg W80 event stroke-1 will hide existing event stroke-ne-1",
                          "msg W80 event stroke-1 will hide existing event stroke-se-1",
                          "msg W81 event stroke-nw-1 will be hidden by existing event stroke-1"}));
}

// A script stops at its first failing command, and what ran before it stays in effect. The message
// gives the line in the file, or in the string for -string.
TEST_F(Core, SourceFilesAndStrings)
{
    const fs::path file = dir / "cmds.tcl";
    {
        // Binary mode writes the \r\n after the backslash as it stands, so the continuation is
        // tested with a carriage return in it.
        std::ofstream out(file, std::ios::binary);
        out << "# comment\n\nfsm new \\\r\n a\nfsm new b\nnosuch\nfsm new c\n";
    }
    EXPECT_EQ(run("source " + file.string()),
              "err: \"" + file.string() +
                  "\" line 6: unknown command \"nosuch\", must be one of: " + unknown_tail());
    // The third database is not there, because the script ended at nosuch.
    EXPECT_EQ(run("fsm list"), "ok: {a {}} {b {}}");
    // -i carries on after a failing command, so c is now created. Creating a and b again does no
    // harm.
    EXPECT_EQ(run("source -i " + file.string()), "ok: ");
    EXPECT_EQ(run("fsm list"), "ok: {a {}} {b {}} {c {}}");
    {
        std::ofstream out(file, std::ios::binary);
        // A backslash at the line end joins the lines without adding a space: e and x become the
        // one name ex.
        out << "fsm new d\nfsm new e\\\nx\nX";
    }
    EXPECT_EQ(run("restore " + file.string()), "ok: ");
    EXPECT_EQ(run("fsm list"), "ok: {a {}} {b {}} {c {}} {d {}} {ex {}}");
    {
        std::ofstream out(file, std::ios::binary);
        out << "fsm new f\nbad";
    }
    EXPECT_EQ(run("source " + file.string()).substr(0, file.string().size() + 16),
              "err: \"" + file.string() + "\" line 2: ");
    // Text given with -string has no file name, so the message calls it "restore string".
    EXPECT_EQ(run("source -string {fsm new g\nfsm open zz}"), "err: restore string line 2: bad fsm zz ");
    EXPECT_EQ(run("source -string {fsm new h\nfsm delete h}"), "ok: ");
    EXPECT_EQ(run("source"), "err: wrong # args: must be \"source ?-i? ?-string var|filename?\".");
    EXPECT_EQ(run("source " + (dir / "none").string()),
              "err: source " + (dir / "none").string() + ": No such file or directory");
    events.clear();
    run("source -string {fsm new i}");
    // The busy cursor is set once before the script and put back once after it.
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "normal"}));
}

// The guard is shared between cores: while one core is entered, commands and mouse presses on
// another handle are refused, although creating that handle still works.
TEST_F(Core, RecursionGuard)
{
    // If the guard could not be taken the refusals below would prove nothing, so the test ends
    // here in that case.
    ASSERT_TRUE(enterCore(h->core, false));
    FsmHandle* other = FsmHandleNew(nullptr, nullptr, nullptr);
    const char* argv[] = {"version"};
    EXPECT_FALSE(FsmHandleRunCommand(other, 1, argv, nullptr));
    EXPECT_STREQ(FsmHandleResult(other), "recursive call not supported");
    EXPECT_FALSE(FsmHandlePress(other, 1, 0, 0, 0));
    // The same call that was refused above succeeds once the first core has been left.
    leaveCore(h->core);
    EXPECT_TRUE(FsmHandleRunCommand(other, 1, argv, nullptr));
    FsmHandleFree(other);
}

}  // namespace

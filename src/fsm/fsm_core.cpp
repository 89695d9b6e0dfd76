// The command core: dispatch over the three subcommand tables, the recursion guard and
// deferred notifications, the error trap around every subcommand, the fsm databases.
#include "fsm/fsm_core.h"

#include <cstring>
#include <memory>
#include <string>

#include "fsm/fsm_attr.h"
#include "fsm/fsm_bind.h"
#include "fsm/fsm_hide.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_pick.h"
#include "fsm/fsm_print.h"
#include "fsm/fsm_search.h"
#include "fsm/fsm_select.h"
#include "fsm/fsm_trap.h"
#include "fsm/fsm_view.h"

// Runs commands against a core: the first word is looked up in three tables, and the handler found
// gets the module, the page or only the core. Handlers leave their text in the core's result and
// return success or failure. A call is bracketed by enterCore and leaveCore, which keep a
// process-wide guard, set the current log and deliver notifications posted in between.
// FsmCoreCommand does the logging and turns a trap into a failed command. The fsm subcommand
// maintains the list of modules and the index of the current one.
FsmModuleCommand fsm_module_commands[28] = {
    {"load", FsmCmd_load},
    {"highlight", FsmCmd_highlight},
    {"highlight_len", FsmCmd_highlight_len},
    {"attribute", FsmCmd_attribute},
    {"clear", FsmCmd_clear},
    {"regenerate", FsmCmd_regenerate},
    {"increment", FsmCmd_increment},
    {"show", FsmCmd_show},
    {"center", FsmCmd_center},
    {"center_objects", FsmCmd_center_objects},
    {"search", FsmCmd_search},
    {"selection_len", FsmCmd_selection_len},
    {"selection", FsmCmd_selection},
    {"last_selection", FsmCmd_last_selection},
    {"bbox", FsmCmd_bbox},
    {"print", FsmCmd_print},
    {"highlight_connected_path", FsmCmd_highlight_connected_path},
    {"collapse", FsmCmd_collapse},
    {"uncollapse", FsmCmd_uncollapse},
    {"collapse_info", FsmCmd_collapse_info},
    {"start_state", FsmCmd_start_state},
    {"removeoutbox", FsmCmd_removeoutbox},
    {"hide_unhide_outbox", FsmCmd_hide_unhide_outbox},
    {"hide_attr", FsmCmd_hide_attr},
    {"show_attr", FsmCmd_show_attr},
    {"is_hidden_attr", FsmCmd_is_hidden_attr},
    {"flag", FsmCmd_flag},
    {"creategroup", FsmCmd_creategroup},
};

// These handlers receive the current page, so dispatch refuses them while no module or page is
// current.
FsmPageCommand fsm_page_commands[10] = {
    {"pick", FsmCmd_pick},
    {"pickrect", FsmCmd_pickrect},
    {"zoom", FsmCmd_zoom},
    {"zoomrect", FsmCmd_zoomrect},
    {"fullfit", FsmCmd_fullfit},
    {"fullscreen", FsmCmd_fullscreen},
    {"scrollpos", FsmCmd_scrollpos},
    {"pagesize", FsmCmd_pagesize},
    {"convertcoords", FsmCmd_convertcoords},
    {"framecoords", FsmCmd_framecoords},
};

// Needs neither module nor page, so these work on an empty core. "restore" runs the same handler
// as "source".
FsmWidgetCommand fsm_widget_commands[12] = {
    {"fsm", FsmCmd_fsm},         {"property", FsmCmd_property}, {"version", FsmCmd_version},
    {"source", FsmCmd_source},   {"bind", FsmCmd_bind},         {"dbg", FsmCmd_dbg},
    {"logfile", FsmCmd_logfile}, {"time", FsmCmd_time},         {"readfile", FsmCmd_readfile},
    {"marks", FsmCmd_marks},     {"restore", FsmCmd_source},    {"greymode", FsmCmd_greymode},
};

namespace {

// The names the unknown-command message offers, in byte order.
constexpr const char* unknown_list[] = {"attribute",
                                        "bbox",
                                        "bind",
                                        "center",
                                        "center_objects",
                                        "clear",
                                        "collapse",
                                        "convertcoords",
                                        "dbg",
                                        "fsm",
                                        "fullfit",
                                        "fullscreen",
                                        "highlight",
                                        "highlight_connected_path",
                                        "highlight_len",
                                        "increment",
                                        "last_selection",
                                        "load",
                                        "logfile",
                                        "pagesize",
                                        "pick",
                                        "pickrect",
                                        "print",
                                        "property",
                                        "regenerate",
                                        "scrollpos",
                                        "search",
                                        "selection",
                                        "selection_len",
                                        "show",
                                        "source",
                                        "time",
                                        "uncollapse",
                                        "version",
                                        "zoom",
                                        "zoomrect"};
// Guards the count when names are added or removed. The list is kept by hand apart from the
// tables, and not every command is in it: collapse_info, for one, runs but is not offered.
static_assert(sizeof unknown_list / sizeof unknown_list[0] == 36);

// The core now inside enterCore and leaveCore, or null. There is one for the process, so while one
// core is entered no other can be.
FsmCore* g_entered = nullptr;

StrArena* process_arena()
{
    // Serves strings requested while no core is entered; set up on first use and kept for the life
    // of the process.
    static StrArena arena;
    static bool ready = false;
    if (!ready) {
        StrArenaInit(&arena);
        ready = true;
    }
    return &arena;
}

const HostCallbacks& host(const FsmCore* core) { return *core->handle->host; }
void* widget(const FsmCore* core) { return core->handle->widget; }

void not_implemented(FsmCore* core, const char* name)
{
    FsmTxtBufSetElements(&core->result, name, ": not implemented yet", nullptr);
}

// Searches module, page and widget commands in that order, and the first exact match decides. The
// preconditions are tested before the handler, so a module command without a module reports that
// even when its row has no handler.
bool dispatch(FsmCore* core, int argc, const char** argv, const char* extra)
{
    const char* name = argv[0];
    for (auto& row : fsm_module_commands) {
        if (std::strcmp(row.name, name) != 0)
            continue;
        Module* m = FsmCoreCurrent(core);
        if (m == nullptr) {
            FsmTxtBufSetElements(&core->result, name, ": no current module", nullptr);
            return false;
        }
        if (row.op == nullptr) {
            not_implemented(core, name);
            return false;
        }
        return row.op(m, core, argc, argv);
    }
    for (auto& row : fsm_page_commands) {
        if (std::strcmp(row.name, name) != 0)
            continue;
        Module* m = FsmCoreCurrent(core);
        if (m == nullptr || ModuleCurrentPage(m) == nullptr) {
            FsmTxtBufSetElements(&core->result, name, ": no current page", nullptr);
            return false;
        }
        if (row.op == nullptr) {
            not_implemented(core, name);
            return false;
        }
        return row.op(ModuleCurrentPage(m), core, argc, argv);
    }
    for (auto& row : fsm_widget_commands) {
        if (std::strcmp(row.name, name) != 0)
            continue;
        if (row.op == nullptr) {
            not_implemented(core, name);
            return false;
        }
        return row.op(core, argc, argv);
    }
    // The offered names are joined with spaces, followed by the caller's extra text if there is
    // one.
    FsmTxtBufSetElements(&core->result, "unknown command \"", name, "\", must be one of: ", nullptr);
    for (const char* n : unknown_list)
        FsmTxtBufAppend(&core->result, n, " ", nullptr);
    if (extra != nullptr)
        FsmTxtBufAppend(&core->result, extra, nullptr);
    return false;
}

// Looks at the current log, which enterCore sets and leaveCore clears, so nothing counts as open
// outside that pair.
bool log_open()
{
    const CommandLog* log = FsmLog_current();
    return log != nullptr && log->file != nullptr;
}

// Property commands are logged only when the core asks for it, and of the load commands only "load
// state" and "load connection". Everything else is logged.
bool should_log(const FsmCore* core, int argc, const char** argv)
{
    if (std::strcmp(argv[0], "property") == 0)
        return core->logProperties;
    if (std::strcmp(argv[0], "load") == 0)
        return argc > 1 && (std::strcmp(argv[1], "state") == 0 || std::strcmp(argv[1], "connection") == 0);
    return true;
}

// Module lookup: by name, and by vname too when one is given.
int find_module(const FsmCore* core, const char* name, const char* vname)
{
    // Without a vname the first module of that name in the list wins, which is the one added
    // earliest, since new modules go to the end.
    for (int i = 0; i < core->fsms.count; ++i) {
        const auto* m = static_cast<const Module*>(GapListGet(&core->fsms, i));
        if (std::strcmp(m->name, name) == 0 && (vname == nullptr || std::strcmp(m->vname, vname) == 0))
            return i;
    }
    return -1;
}

// Leaves currentFsm as it is; the caller must set it afterwards.
void deactivate_current(FsmCore* core)
{
    if (Module* m = FsmCoreCurrent(core))
        ModuleDeactivate(m);
}

void log_current(const FsmCore* core)
{
    if (const Module* m = FsmCoreCurrent(core))
        FsmLog_comment(" * Current fsm is %s %s", m->name, m->vname);
}

void bad_fsm(FsmCore* core, const char* name, const char* vname)
{
    FsmTxtBufSetElements(&core->result, "bad fsm ", name, " ", vname != nullptr ? vname : "", nullptr);
}

}  // namespace

void FsmCoreLogHost::messageOutput(const char* id, const char* text)
{
    // Host callbacks are optional, so each is tested for null before it is called.
    if (auto fn = host(core_).messageOutput)
        fn(widget(core_), id, text);
}

void FsmCoreLogHost::progressNotify(int step, double percent, const char* path)
{
    if (auto fn = host(core_).progressNotify)
        fn(widget(core_), step, percent, path);
}

FsmCore* FsmCoreNew(FsmHandle* handle)
{
    auto core = std::make_unique<FsmCore>();
    core->handle = handle;
    core->bind = BindTableNew();
    StrArenaInit(&core->arena);
    // The log keeps a pointer into the core itself, which stays valid because the core lives on
    // the heap and is handed out by pointer.
    core->log.widget = &core->logHost;
    GapListInit(&core->fsms, 0);
    return core.release();
}

void FsmCoreFree(FsmCore* core)
{
    if (core == nullptr)
        return;
    // Takes ownership at once but deletes the core only on return, so its members stay usable
    // through the steps below.
    std::unique_ptr<FsmCore> owner(core);
    CommandLog_destroy(&core->log);
    // The list holds plain pointers, so each module has to be destroyed before the list is freed.
    for (int i = 0; i < core->fsms.count; ++i)
        ModuleDestroy(static_cast<Module*>(GapListGet(&core->fsms, i)));
    GapListFree(&core->fsms);
    // Freeing a core that is still entered would otherwise leave the guard pointing at it and
    // block every later enterCore.
    if (g_entered == core)
        g_entered = nullptr;
    BindTableFree(core->bind);
    StrArenaRelease(&core->arena);
}

// Runs one command with its words in argv. An empty command succeeds with an empty result.
// Handlers may take options out of argv, so the caller's array can come back changed.
bool FsmCoreCommand(FsmCore* core, int argc, const char** argv, const char* extra)
{
    FsmTxtBufReset(&core->result);
    if (argc < 1)
        return true;
    // Logging and the notification below come before dispatch, while argv still holds all the
    // words as given.
    if (log_open() && should_log(core, argc, argv)) {
        const bool marked = std::strcmp(argv[0], "source") == 0 || std::strcmp(argv[0], "readfile") == 0;
        FsmLog_command(argc, argv, marked);
    }
    {
        // The words are joined with a space after each, the last included, so "zoom fit" is
        // announced as "zoom fit ".
        FsmTxtBuf text;
        for (int i = 0; i < argc; ++i)
            FsmTxtBufAppend(&text, argv[i], " ", nullptr);
        if (auto fn = host(core).commandNotify)
            fn(widget(core), FsmTxtBufText(&text));
    }
    bool ok = false;
    try {
        // The trap scope lives inside the try block, so it has ended by the time the handler below
        // runs. Only FsmTrapError is caught; other exceptions pass on to the caller.
        FsmTrapScope trap;
        ok = dispatch(core, argc, argv, extra);
    } catch (const FsmTrapError&) {
        // A handler cut short by a trap cannot restore the cursor itself, so it is done here.
        // Whatever result it had begun is replaced by the trap message.
        if (auto fn = host(core).normalCursor)
            fn(widget(core));
        FsmTxtBufSet(&core->result, FsmLog_trap_message());
        FsmLog_result("ERR", FsmLog_trap_message());
        return false;
    }
    // Failures are logged even with an empty text, successes only when they have something to
    // show.
    if (!ok)
        FsmLog_result("ERR", FsmTxtBufText(&core->result));
    else if (FsmTxtBufLength(&core->result) > 0)
        FsmLog_result("R", FsmTxtBufText(&core->result));
    return ok;
}

bool runWords(FsmCore* core, const char* name, const char* w1, const char* w2, const char* w3, const char* w4)
{
    const char* argv[5];
    int argc = 0;
    // Null words are left out rather than ending the list, so a gap in the middle closes up. The
    // array has room for the name and all four words.
    for (const char* w : {name, w1, w2, w3, w4})
        if (w != nullptr)
            argv[argc++] = w;
    return FsmCoreCommand(core, argc, argv, nullptr);
}

bool runText(FsmCore* core, const char* text)
{
    int n = 0;
    char** words = FsmListSplit(text, &n);
    // Null means that the text is not a well-formed list, which is a different case from a list
    // with no words, handled below.
    if (words == nullptr) {
        FsmTxtBufSetElements(&core->result, "bad command syntax: ", text, nullptr);
        return false;
    }
    bool ok = true;
    // A text without words succeeds, and the old result must not show through.
    if (n == 0)
        FsmTxtBufReset(&core->result);
    else
        ok = FsmCoreCommand(core, n, const_cast<const char**>(words), nullptr);
    FsmListSplitFree(words);
    return ok;
}

// A refused call leaves the guard and the log alone, and sets a message only when report is true.
// Call leaveCore only after this returned true: otherwise it would clear the guard of the call
// still running.
bool enterCore(FsmCore* core, bool report)
{
    if (g_entered != nullptr) {
        if (report)
            FsmTxtBufSet(&core->result, "recursive call not supported");
        return false;
    }
    g_entered = core;
    FsmLog_set_current(&core->log);
    return true;
}

void leaveCore(FsmCore* core)
{
    // The guard is released before any callback runs, so a host callback may enter the core again.
    g_entered = nullptr;
    FsmLog_set_current(nullptr);
    if (core->pending == 0)
        return;
    FsmTxtBuf saved;
    // Commands run from a callback overwrite the core's result, so the finished command's text is
    // set aside here and put back at the end.
    FsmTxtBufInitCopy(&saved, &core->result);
    // The bits are cleared before the callbacks. A nested enterCore and leaveCore thus does not
    // deliver them a second time, and what it posts itself goes out when it leaves.
    const uint32_t bits = core->pending;
    core->pending = 0;
    const HostCallbacks& h = host(core);
    void* w = widget(core);
    // Callbacks run in a fixed order, bind first and then view, selection and outbox, whatever the
    // order of posting.
    if ((bits & fsm_notify_bind) != 0 && h.bindCallback != nullptr)
        h.bindCallback(w, FsmTxtBufText(&core->bindText), core->bindX, core->bindY, core->bindRootX,
                       core->bindRootY);
    if ((bits & fsm_notify_view) != 0 && h.notifyView != nullptr)
        h.notifyView(w);
    if ((bits & fsm_notify_selection) != 0 && h.notifySelection != nullptr)
        h.notifySelection(w);
    if ((bits & fsm_notify_outbox0) != 0 && h.outboxNotify != nullptr)
        h.outboxNotify(w, FsmTxtBufText(&core->outboxText), 0);
    if ((bits & fsm_notify_outbox1) != 0 && h.outboxNotify != nullptr)
        h.outboxNotify(w, FsmTxtBufText(&core->outboxText), 1);
    FsmTxtBufMove(&core->result, &saved);
}

FsmCore* FsmCoreEntered() { return g_entered; }

// min and max count the words after the command name, and a negative max means no upper limit.
// With min 1 and max 2, an argc of 2 or 3 passes.
bool checkArgCount(FsmCore* core, int argc, const char** argv, int min, int max, const char* usage)
{
    if (argc > min && (max < 0 || argc <= max + 1))
        return true;
    FsmTxtBufSetElements(&core->result, "wrong # args: must be \"", argv[0], nullptr);
    if (usage != nullptr)
        FsmTxtBufAppend(&core->result, " ", usage, nullptr);
    FsmTxtBufAppend(&core->result, "\".", nullptr);
    return false;
}

// Removes the first exact match at or after from and closes the gap, so positional words can be
// counted as if the flag had not been there. A second occurrence stays.
bool takeFlag(const char* word, int* argc, const char** argv, int from)
{
    for (int i = from; i < *argc; ++i) {
        if (std::strcmp(argv[i], word) != 0)
            continue;
        for (int j = i; j + 1 < *argc; ++j)
            argv[j] = argv[j + 1];
        *argc -= 1;
        return true;
    }
    return false;
}

const char* takeOption(const char* word, int* argc, const char** argv, int from)
{
    // The word needs a value after it: as the last word it is not taken and stays in argv, where
    // the caller's count check can catch it. From "bind click-1 -action pan" this returns "pan"
    // and leaves argc at 2.
    for (int i = from; i + 1 < *argc; ++i) {
        if (std::strcmp(argv[i], word) != 0)
            continue;
        const char* value = argv[i + 1];
        for (int j = i; j + 2 < *argc; ++j)
            argv[j] = argv[j + 2];
        *argc -= 2;
        return value;
    }
    return nullptr;
}

// The arena depends on when it is called: an entered core's strings go when that core is freed,
// while those from the process arena stay.
StrArena* StrArenaCurrent() { return g_entered != nullptr ? &g_entered->arena : process_arena(); }

Module* FsmCoreCurrent(const FsmCore* core)
{
    // An index of -1 means that no module is current. Callers must be ready for null.
    if (core->currentFsm < 0 || core->currentFsm >= core->fsms.count)
        return nullptr;
    return static_cast<Module*>(GapListGet(&core->fsms, core->currentFsm));
}

int FsmCoreModuleCount(const FsmCore* core) { return core->fsms.count; }

Module* FsmCoreModuleAt(const FsmCore* core, int i)
{
    return static_cast<Module*>(GapListGet(&core->fsms, i));
}

void FsmCoreSetResult(FsmCore* core, const char* text) { FsmTxtBufSet(&core->result, text); }

const char* FsmCoreResult(const FsmCore* core) { return FsmTxtBufText(&core->result); }

// Posting only sets a bit, and leaveCore makes the call. Any number of posts during one command
// gives a single callback.
void FsmCorePostView(FsmCore* core) { core->pending |= fsm_notify_view; }
void FsmCorePostSelection(FsmCore* core) { core->pending |= fsm_notify_selection; }
void FsmCorePostBind(FsmCore* core, const char* text, int x, int y, int X, int Y)
{
    // One text and one position are kept, so a later post before leaveCore replaces an earlier
    // one.
    core->pending |= fsm_notify_bind;
    FsmTxtBufSet(&core->bindText, text);
    core->bindX = x;
    core->bindY = y;
    core->bindRootX = X;
    core->bindRootY = Y;
}
void FsmCorePostOutbox(FsmCore* core, const char* id, int flag)
{
    // Any nonzero flag reaches the host as 1.
    core->pending |= flag != 0 ? fsm_notify_outbox1 : fsm_notify_outbox0;
    FsmTxtBufSet(&core->outboxText, id);
}

// Reads or changes the module list. Without an option it returns the current module's name and
// vname. Options that change the list must keep currentFsm either at -1 or on the same module.
bool FsmCmd_fsm(FsmCore* core, int argc, const char** argv)
{
    if (argc < 2) {
        const Module* m = FsmCoreCurrent(core);
        if (m == nullptr) {
            FsmTxtBufSetElements(&core->result, argv[0], ": no current module", nullptr);
            return false;
        }
        FsmTxtBufReset(&core->result);
        FsmTxtBufAppendElement(&core->result, m->name, m->vname, nullptr);
        return true;
    }
    const std::string option = argv[1];
    if (option == "new") {
        // The title is taken out before the count is checked, so it may stand anywhere after the
        // option.
        const char* title = takeOption("-title", &argc, argv, 2);
        if (argc < 3 || argc > 4) {
            FsmTxtBufSetElements(&core->result, "wrong # args: must be \"", argv[0],
                                 " new name ?vname?  ?-title? \".", nullptr);
            return false;
        }
        const char* vname = argc == 4 ? argv[3] : nullptr;
        // The old module is deactivated while the index still points at it. The index is then -1
        // while the list changes, so no lookup can hit a moved or destroyed module.
        deactivate_current(core);
        Module* current = FsmCoreCurrent(core);
        core->currentFsm = -1;
        // A new module replaces one already in the list. Without a vname, the first module of that
        // name goes, whatever its vname.
        const int old = find_module(core, argv[2], vname);
        if (old >= 0) {
            Module* m = FsmCoreModuleAt(core, old);
            GapListRemove(&core->fsms, old);
            if (m == current)
                current = nullptr;
            ModuleDestroy(m);
        }
        (void)current;
        Module* m = ModuleNew(core, argv[2], vname, title);
        GapListInsert(&core->fsms, core->fsms.count, m);
        // The module was added at the end, so the last index is its own. It is set before
        // activation, so that code run from there already finds the module as current.
        core->currentFsm = core->fsms.count - 1;
        ModuleActivate(m);
        FsmCorePostView(core);
        log_current(core);
        return true;
    }
    if (option == "open") {
        if (argc < 3 || argc > 4) {
            FsmTxtBufSetElements(&core->result, "wrong # args: must be \"", argv[0], " open name ?vname?\".",
                                 nullptr);
            return false;
        }
        // The count above still included the flag, so "open -blank" passes with three words. The
        // view is left without a module, and a name given as well is ignored.
        if (takeFlag("-blank", &argc, argv, 2)) {
            deactivate_current(core);
            core->currentFsm = -1;
            FsmCorePostView(core);
            return true;
        }
        const char* vname = argc == 4 ? argv[3] : nullptr;
        const int i = find_module(core, argv[2], vname);
        if (i < 0) {
            bad_fsm(core, argv[2], vname);
            return false;
        }
        // Opening the module that is already current succeeds without deactivating it or notifying
        // the view.
        if (i != core->currentFsm) {
            deactivate_current(core);
            core->currentFsm = i;
            ModuleActivate(FsmCoreCurrent(core));
            FsmCorePostView(core);
        }
        log_current(core);
        return true;
    }
    if (option == "delete") {
        if (argc < 3 || argc > 4) {
            FsmTxtBufSetElements(&core->result, "wrong # args: must be \"", argv[0],
                                 " delete name ?vname?\".", nullptr);
            return false;
        }
        const char* vname = argc == 4 ? argv[3] : nullptr;
        const int i = find_module(core, argv[2], vname);
        if (i < 0) {
            bad_fsm(core, argv[2], vname);
            return false;
        }
        Module* m = FsmCoreModuleAt(core, i);
        // Deactivation has to come before removal and destruction, while the module is still whole
        // and listed.
        if (i == core->currentFsm) {
            ModuleDeactivate(m);
            core->currentFsm = -1;
            FsmCorePostView(core);
        }
        GapListRemove(&core->fsms, i);
        ModuleDestroy(m);
        // Removal moves later modules down by one. With module 3 current, deleting module 1 makes
        // the index 2, still the same module. After the current one was deleted the index is -1
        // and stays so.
        if (i < core->currentFsm)
            core->currentFsm -= 1;
        log_current(core);
        return true;
    }
    if (option == "list") {
        FsmTxtBufReset(&core->result);
        for (int i = 0; i < core->fsms.count; ++i) {
            const Module* m = FsmCoreModuleAt(core, i);
            // Each module becomes a sublist of name and vname, so names with spaces can still be
            // told apart.
            FsmTxtBufStartSublist(&core->result);
            FsmTxtBufAppendElement(&core->result, m->name, m->vname, nullptr);
            FsmTxtBufEndSublist(&core->result);
        }
        return true;
    }
    if (option == "info") {
        // The answer goes to the log alone; the command's result stays empty.
        log_current(core);
        return true;
    }
    FsmTxtBufSetElements(&core->result, argv[0], ": unknown option ", argv[1],
                         ". Must be one of: new open delete list info", nullptr);
    return false;
}

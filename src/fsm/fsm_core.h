// The command core: one per widget. It runs the widget's subcommands from three
// tables (the current fsm database's, its current page's, the widget's), guards against
// re-entry, defers notifications to the end of a command, keeps the command timing and
// the list of fsm databases.
//
// Rows whose operation a later module has not supplied yet stay in the tables (their
// names are part of the command language) and fail with "NAME: not implemented yet".
#pragma once

#include <cstdint>

#include "fsm/fsm_arena.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_txtbuf.h"

struct FsmCore;
struct FsmHandle;
struct Module;
struct PageView;
struct BindTable;

using FsmModuleOp = bool (*)(Module* module, FsmCore* core, int argc, const char** argv);
using FsmPageOp = bool (*)(PageView* page, FsmCore* core, int argc, const char** argv);
using FsmWidgetOp = bool (*)(FsmCore* core, int argc, const char** argv);

/// Table rows: the name and its operation (null until supplied).
struct FsmModuleCommand {
    const char* name;
    FsmModuleOp op;
};
struct FsmPageCommand {
    const char* name;
    FsmPageOp op;
};
struct FsmWidgetCommand {
    const char* name;
    FsmWidgetOp op;
};

/// Pending notification bits, run by leaveCore in this order of bits 4, 1, 2, 8, 0x10.
inline constexpr uint32_t fsm_notify_view = 1;
inline constexpr uint32_t fsm_notify_selection = 2;
inline constexpr uint32_t fsm_notify_bind = 4;
inline constexpr uint32_t fsm_notify_outbox0 = 8;
inline constexpr uint32_t fsm_notify_outbox1 = 0x10;

/// The log's view of the widget: forwards to the host callbacks.
class FsmCoreLogHost : public FsmLogHost {
public:
    explicit FsmCoreLogHost(FsmCore* core) : core_(core) {}
    void messageOutput(const char* id, const char* text) override;
    void progressNotify(int step, double percent, const char* path) override;

private:
    FsmCore* core_;
};

struct FsmCore {
    FsmHandle* handle;
    BindTable* bind;
    StrArena arena;
    FsmTxtBuf result;
    CommandLog log;
    FsmCoreLogHost logHost{this};
    uint32_t marks = 0x1fffff;
    double totalCpu = 0;  // process-clock seconds of timed commands and draws
    double lastCpu = 0;
    int64_t totalWall = 0;  // wall-clock seconds
    int64_t lastWall = 0;
    GapList fsms{};  // Module* in list order
    int currentFsm = -1;
    bool logProperties = false;
    uint32_t pending = 0;
    FsmTxtBuf bindText;
    int bindX = 0, bindY = 0, bindRootX = 0, bindRootY = 0;
    FsmTxtBuf outboxText;
};

/// A core for handle with the default bindings; FsmCoreFree destroys it.
FsmCore* FsmCoreNew(FsmHandle* handle);
void FsmCoreFree(FsmCore* core);

/// Runs one subcommand (argv[0] is its name); extra ends the unknown-command message.
bool FsmCoreCommand(FsmCore* core, int argc, const char** argv, const char* extra);
/// Runs name and up to four words (null words skipped).
bool runWords(FsmCore* core, const char* name, const char* w1 = nullptr, const char* w2 = nullptr,
              const char* w3 = nullptr, const char* w4 = nullptr);
/// Splits text as a list and runs it; "bad command syntax: " + text when it does not split.
bool runText(FsmCore* core, const char* text);

/// The recursion guard: false (and "recursive call not supported" with report) while
/// any core is entered. leaveCore runs the deferred notifications.
bool enterCore(FsmCore* core, bool report);
void leaveCore(FsmCore* core);
/// The entered core, or null.
FsmCore* FsmCoreEntered();

/// Argument routines of every subcommand.
bool checkArgCount(FsmCore* core, int argc, const char** argv, int min, int max, const char* usage);
bool takeFlag(const char* word, int* argc, const char** argv, int from);
const char* takeOption(const char* word, int* argc, const char** argv, int from);

/// The string arena of the entered core; a process-wide one when none is entered.
StrArena* StrArenaCurrent();

/// The current database (null when none) and the database list.
Module* FsmCoreCurrent(const FsmCore* core);
int FsmCoreModuleCount(const FsmCore* core);
Module* FsmCoreModuleAt(const FsmCore* core, int i);

/// Result text helpers.
void FsmCoreSetResult(FsmCore* core, const char* text);
const char* FsmCoreResult(const FsmCore* core);

/// Posts a deferred notification.
void FsmCorePostView(FsmCore* core);
void FsmCorePostSelection(FsmCore* core);
void FsmCorePostBind(FsmCore* core, const char* text, int x, int y, int X, int Y);
void FsmCorePostOutbox(FsmCore* core, const char* id, int flag);

/// The subcommand tables, in table order (later modules fill their rows' operations).
extern FsmModuleCommand fsm_module_commands[28];
extern FsmPageCommand fsm_page_commands[10];
extern FsmWidgetCommand fsm_widget_commands[12];

/// Widget subcommands of the shell.
bool FsmCmd_fsm(FsmCore* core, int argc, const char** argv);
bool FsmCmd_property(FsmCore* core, int argc, const char** argv);
bool FsmCmd_version(FsmCore* core, int argc, const char** argv);
bool FsmCmd_greymode(FsmCore* core, int argc, const char** argv);
bool FsmCmd_time(FsmCore* core, int argc, const char** argv);
bool FsmCmd_marks(FsmCore* core, int argc, const char** argv);
bool FsmCmd_logfile(FsmCore* core, int argc, const char** argv);
bool FsmCmd_source(FsmCore* core, int argc, const char** argv);
bool FsmCmd_bind(FsmCore* core, int argc, const char** argv);

/// The version texts.
inline constexpr const char* fsm_version_text = "1.0.17_0";
inline constexpr const char* fsm_build_text = "01/12/08-00:00:00 bk=1.0";

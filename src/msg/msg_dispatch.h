// The path of a report after the caller has named it: first-use set-up, formatting,
// the stack of output handlers, and the accounting that counts errors and warnings and
// may end the program at a configured count. Also the free-text print (message 190,
// or internal error 184) and the seams through which the base services report.
//
// The handler stack has 33 frames: frame 0 (the default handler, never popped) writes
// to the transcript and standard output; frame 1 (the stream handler) writes reports
// whose origin names a stream to that stream. Programs may push their own handlers; a
// handler consumes a report or passes it on with msgCallNextHandler.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "msg/msg_format.h"
#include "msg/msg_origin.h"

using msg_handler_fn = int (*)(MsgRecord* record);
using msg_on_pop_fn = void (*)();
struct MsgHandlerFrame;
using msg_on_push_fn = void (*)(msg_handler_fn handler, void* onPush, msg_on_pop_fn onPop);

/// One frame of the handler stack.
struct MsgHandlerFrame {
    msg_handler_fn handler;  ///< receives each dispatched record
    msg_on_push_fn onPush;   ///< called right after the push (may be NULL)
    msg_on_pop_fn onPop;     ///< called right before the pop (may be NULL)
};

inline constexpr int MSG_HANDLER_FRAMES = 33;

/// First-use set-up: catalog, limit trees, default and stream handlers, counters.
void msgInitialize();
/// 1 once msgInitialize has run.
int msgIsInitialized();
/// Connects the catalog's reporter, the base report rule, msg_fprintf and the library
/// path messages to this system (done by msgInitialize and msgSetToolType).
void msgInstallSeams();

/// Initialises if needed, then dispatches; the disposition.
int msgVReport(const MsgOrigin* origin, int number, uint32_t flags, va_list args);
int msgReportAt(const MsgOrigin* origin, int number, uint32_t flags, ...);
/// Reports with an empty origin and tallies the level itself.
int msgReportNoOrigin(int number, uint32_t flags, ...);
/// Formats, hands the record to the handlers, counts; the disposition (6 unknown).
int msgDispatch(const MsgOrigin* origin, int number, uint32_t flags, va_list args);
/// Counts one dispatched report; may end the program after message 13301.
void msgAccount(MsgRecord* record, int quiet);

void msgSetBaseHandler(msg_handler_fn handler);
/// A push at depth 32 is ignored.
void msgPushHandler(msg_handler_fn handler, msg_on_push_fn onPush, msg_on_pop_fn onPop);
/// A pop at depth 0 is ignored.
void msgPopHandler();
/// The current depth (number of the top frame).
int msgHandlerDepth();
/// Passes the record to the handler below the one that has it.
int msgCallNextHandler(MsgRecord* record);
int msgDefaultHandler(MsgRecord* record);
int msgStreamHandler(MsgRecord* record);
void msgInstallStreamHandler();
/// Level 3 or more counts an error, level 2 a warning (plain counts), while the
/// level-tally flag is set.
void msgTallyLevel(int level);

/// Prints free text as message 190 (184 with MSG_F_INTERNAL); the disposition.
int msgPrintf(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
int msgVPrintf(uint32_t flags, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
/// Formats the text, appends a newline, reports it as 190 with the origin and flags
/// plus 0x250.
int msgVPrintfAt(MsgOrigin origin, uint32_t flags, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/// Forwarders to the counters.
void msgSysGetCounts(int* errors, int* warnings, int* suppressedErrors, int* suppressedWarnings);
void msgSysAddCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings);

/// Back to the state before the first report: catalog released, severity state,
/// handlers, counters, tool code and option flags reset, seams disconnected. For tests.
void msgSystemReset();

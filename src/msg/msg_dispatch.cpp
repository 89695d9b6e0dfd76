// Report path: first-use set-up, dispatch through the handler stack, accounting, the
// free-text print and the seams the base services report through.
#include "msg/msg_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ini_messages.h"
#include "base/install_root.h"
#include "base/lex_scan.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/report.h"
#include "base/strformat.h"
#include "base/transcript.h"
#include "msg/msg_catalog.h"
#include "msg/msg_options.h"
#include "msg/msg_report.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "msg/msg_tools.h"

namespace {

// Process-wide state behind every report: a set-up flag, the handler stack and two reusable print
// buffers. A report comes in through a seam or a public call, triggers set-up on first use, is
// formatted into a record, goes to the top handler and is counted, before the handlers when fatal
// and after them otherwise. The depth is the index of the top frame, with frame 0 as the base.
// While the level tally is 0, msgTallyLevel counts nothing. msgSystemReset puts every field back,
// so the next report runs set-up again.
struct DispatchState {
    bool initialized = false;
    int levelTally = 1;
    MsgHandlerFrame frames[MSG_HANDLER_FRAMES] = {};
    int depth = 0;
    bool in13301 = false;
    bool printfReady = false;
    bool printfAtReady = false;
    dstr printfText;
    dstr printfAtText;
};

DispatchState g;

// The allocation functions are swapped right after dstrInit, before the first text is formatted,
// so that the buffer's memory is obtained, grown and released by one matching set.
void initNoPool(dstr* s)
{
    dstrInit(s);
    s->alloc = nopool_malloc;
    s->realloc = nopool_realloc;
    s->free = nopool_free;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// The catalog's reporter ends here.
int dispatchSeam(const MsgOrigin* origin, int number, uint32_t flags, va_list args)
{
    return msgVReport(origin, number, flags, args);
}

// The base services' report rule, in report modes 0 and 1.
int reportRuleSeam(int number, uint32_t flags, va_list args)
{
    MsgOrigin origin = noOrigin();
    return msgVReport(&origin, number, flags, args);
}

// msg_fprintf: free text as message 190, written to the caller's stream.
int fprintfSeam(uint32_t flags, FILE* stream, const char* text)
{
    MsgOrigin origin;
    msgOriginInitStream(&origin, stream);
    // The text travels as the argument of message 190, not as a format, so a percent sign in it is
    // not interpreted here.
    return msgReportAt(&origin, 190, flags, text);
}

// Messages 22 to 25 of the library path lookup; the catalog's text is used.
void libraryPathSeam(int number, uint32_t flags, const char*, va_list args)
{
    MsgOrigin origin = noOrigin();
    msgVReport(&origin, number, flags, args);
}

// The flag stops recursion: reporting 13301 goes through dispatch and accounting itself and could
// meet the limit again. A nested call returns without reporting, and its caller still goes on to
// msgExit.
void report13301(const char* what, int count)
{
    if (g.in13301)
        return;
    g.in13301 = true;
    msgReport13301(noOrigin(), 0, what, count);
    g.in13301 = false;
}

char* lexFormatSeam(int number, uint32_t flags, va_list args)
{
    int level = 0;
    return msgVFormatText(number, &level, flags, -1, args);
}

const lex_message_hooks kLexHooks = {lexFormatSeam, msgGetEffectiveLevel, msgToolName};

}  // namespace

// Running this again only stores the same hooks. A report through a seam may come before set-up,
// because msgVReport initialises on demand.
void msgInstallSeams()
{
    lex_set_message_hooks(&kLexHooks);
    msgSetDispatcher(dispatchSeam);
    report_set_message_hook(reportRuleSeam);
    msg_fprintf_set_reporter(fprintfSeam);
    set_library_path_message_fn(libraryPathSeam);
    ini_set_printf_hook(msgVPrintf);
}

int msgIsInitialized() { return g.initialized ? 1 : 0; }

// The caller's errno survives set-up, although loading and the steps after it may change it. The
// severity trees call runs every time, the rest once.
void msgInitialize()
{
    int savedErrno = errno;
    msgSeverityCreateTrees();
    if (!g.initialized) {
        // A program may have loaded the catalog already (explanations); its entries
        // and changes are kept then.
        if (!msgCatalogIsLoaded())
            msgCatalogLoad(0);
        // Set before the remaining steps, so a report raised by one of them does not start set-up
        // a second time.
        g.initialized = true;
        errno = 0;
        msgInstallSeams();
        // This overwrites a base handler set before first use. The stream handler is then pushed
        // on top, at frame 1 when nothing was pushed earlier.
        msgSetBaseHandler(msgDefaultHandler);
        msgResetCounts();
        msgInstallStreamHandler();
    }
    errno = savedErrno;
}

int msgVReport(const MsgOrigin* origin, int number, uint32_t flags, va_list args)
{
    if (!g.initialized)
        msgInitialize();
    return msgDispatch(origin, number, flags, args);
}

int msgReportAt(const MsgOrigin* origin, int number, uint32_t flags, ...)
{
    va_list args;
    va_start(args, flags);
    int result = msgVReport(origin, number, flags, args);
    va_end(args);
    return result;
}

// The level is tallied here, before dispatch, so the count does not depend on which handler
// consumes the record. The tally flag is then off during dispatch, which keeps msgDefaultHandler
// from counting the same report twice. An unknown or suppressed entry is not tallied and leaves
// the flag on.
int msgReportNoOrigin(int number, uint32_t flags, ...)
{
    if (!g.initialized)
        msgInitialize();
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (entry) {
        msgApplyGroupMask(entry);
        if (!(entry->flags & MSGC_SUPPRESSED)) {
            int level = 0;
            if (msgEntryLevel(entry, flags, &level) == 0)
                msgTallyLevel(level);
            g.levelTally = 0;
        }
    }
    MsgOrigin origin = noOrigin();
    va_list args;
    va_start(args, flags);
    int result = msgDispatch(&origin, number, flags, args);
    va_end(args);
    g.levelTally = 1;
    return result;
}

int msgDispatch(const MsgOrigin* origin, int number, uint32_t flags, va_list args)
{
    MsgRecord record;
    msgFormatRecord(&record, number, flags, -1, args);
    record.origin = origin;
    // An unknown number reaches no handler and is not counted.
    if (record.disposition == MSG_DISP_UNKNOWN) {
        msgRecordFree(&record);
        return MSG_DISP_UNKNOWN;
    }
    va_copy(record.args, args);
    record.hasArgs = true;
    record.depth = g.depth;
    // A fatal report is counted first, so the count is in place even if a handler does not return.
    // Other reports are shown first, so the message that reaches the limit appears before 13301
    // and the exit.
    if (record.disposition == MSG_DISP_FATAL) {
        msgAccount(&record, 0);
        record.depth = g.depth;
        if (g.frames[record.depth].handler)
            g.frames[record.depth].handler(&record);
    } else {
        if (g.frames[record.depth].handler)
            g.frames[record.depth].handler(&record);
        msgAccount(&record, 0);
    }
    int disposition = record.disposition;
    msgRecordFree(&record);
    return disposition;
}

// A record is counted at most once: a handler may call this itself, and the later call from
// msgDispatch then does nothing. With quiet set, the record is marked as counted but neither the
// totals nor the limit are touched. Suppressed reports go to separate totals and cannot trigger
// the limit.
void msgAccount(MsgRecord* record, int quiet)
{
    if (record->disposition == MSG_DISP_UNKNOWN || record->disposition == MSG_DISP_DISCARDED ||
        record->counted)
        return;
    bool ui = (record->flags & MSG_F_UI) != 0;
    bool suppressed = record->disposition == MSG_DISP_SUPPRESSED;
    if (record->level >= 3) {
        record->counted = 1;
        if (suppressed) {
            if (!ui)
                msgTallySuppressedError();
            return;
        }
        if (quiet)
            return;
        if (!ui)
            msgTallyError();
        int errors = 0;
        msgGetCounts(&errors, nullptr, nullptr, nullptr);
        // With a limit of 3, the third error gives 3 == 3, reports 13301 and exits with 2. A level
        // 4 report raises the count but does not trigger the exit itself.
        if (msgGetLimitMode() == MSG_LIMIT_ERRORS && msgGetLimitCount() > 0 && record->level != 4 &&
            errors == msgGetLimitCount()) {
            report13301("error", msgGetLimitCount());
            msgExit(2);
        }
        return;
    }
    if (record->level == 2) {
        record->counted = 1;
        if (suppressed) {
            if (!ui)
                msgTallySuppressedWarning();
            return;
        }
        if (quiet)
            return;
        if (!ui)
            msgTallyWarning();
        int warnings = 0;
        msgGetCounts(nullptr, &warnings, nullptr, nullptr);
        if (msgGetLimitMode() == MSG_LIMIT_WARNINGS && msgGetLimitCount() > 0 &&
            warnings == msgGetLimitCount()) {
            report13301("warning", msgGetLimitCount());
            msgExit(2);
        }
        return;
    }
    record->counted = 1;
}

void msgSetBaseHandler(msg_handler_fn handler) { g.frames[0] = MsgHandlerFrame{handler, nullptr, nullptr}; }

// Frames run from 0 to 32, so a push at depth 32 is dropped and onPush is not called. Otherwise
// onPush runs with the new frame already in place and receives its own address as the second
// argument.
void msgPushHandler(msg_handler_fn handler, msg_on_push_fn onPush, msg_on_pop_fn onPop)
{
    if (g.depth >= MSG_HANDLER_FRAMES - 1)
        return;
    ++g.depth;
    g.frames[g.depth] = MsgHandlerFrame{handler, onPush, onPop};
    if (onPush)
        onPush(handler, reinterpret_cast<void*>(onPush), onPop);
}

void msgPopHandler()
{
    if (g.depth == 0)
        return;
    // The frame is still on the stack while onPop runs, so msgHandlerDepth still includes it.
    if (g.frames[g.depth].onPop)
        g.frames[g.depth].onPop();
    g.frames[g.depth] = MsgHandlerFrame{};
    --g.depth;
}

int msgHandlerDepth() { return g.depth; }

// The position is kept in the record, not in the stack: a record at depth 1 drops to 0 and goes to
// the base handler. It is not raised again on return, so a second call from the same handler goes
// one frame further down. An empty frame ends the chain with 0 and is not skipped.
int msgCallNextHandler(MsgRecord* record)
{
    if (g.depth == 0 || record->depth <= 0)
        return 0;
    --record->depth;
    msg_handler_fn handler = g.frames[record->depth].handler;
    return handler ? handler(record) : 0;
}

void msgTallyLevel(int level)
{
    if (!g.levelTally)
        return;
    if (level >= 3)
        msgCountError();
    else if (level == 2)
        msgCountWarning();
}

// A silent record is neither tallied nor written.
int msgDefaultHandler(MsgRecord* record)
{
    if ((record->flags & MSG_F_SILENT) || msgRecordIsSilent(record))
        return 0;
    msgTallyLevel(record->level);
    const char* text = dstrValue(&record->text);
    if (!(record->flags & MSG_F_STDOUT_ONLY)) {
        int previous = 0;
        // The value -4 has its two lowest bits clear, the ones msgVPrintf tests as 1 for errors
        // and 2 for warnings. The level was tallied above, and the previous mask returns once the
        // transcript is written.
        msgSetCounterMask(-4, &previous);
        msgTranscriptPrintf("%s", text);
        msgRestoreCounterMask(previous);
    }
    if (record->flags & (MSG_F_STDOUT_ONLY | MSG_F_ALSO_STDOUT)) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    return 0;
}

// A record with a stream stops here, so it reaches neither the transcript nor the tally in
// msgDefaultHandler.
int msgStreamHandler(MsgRecord* record)
{
    FILE* stream = record->origin ? msgOriginStream(record->origin) : nullptr;
    if (!stream)
        return msgCallNextHandler(record);
    return std::fprintf(stream, "%s", dstrValue(&record->text));
}

void msgInstallStreamHandler() { msgPushHandler(msgStreamHandler, nullptr, nullptr); }

// The text is formatted first because, without a header, only its wording tells whether it counts:
// it must contain one of the three starred words. With a header, the flags and the counter mask
// decide, and a note always counts.
int msgVPrintf(uint32_t flags, const char* format, va_list args)
{
    if (!g.printfReady) {
        initNoPool(&g.printfText);
        g.printfReady = true;
    }
    dstrVPrintf(&g.printfText, format, args);
    const char* text = dstrValue(&g.printfText);
    bool counts;
    if (flags & MSG_F_NO_HEADER) {
        counts =
            std::strstr(text, "** Fatal") || std::strstr(text, "** Error") || std::strstr(text, "** Warning");
    } else {
        counts = ((flags & MSG_F_WARNING) && msgCounterMaskTest(2)) ||
                 ((flags & (MSG_F_ERROR | MSG_F_FATAL)) && msgCounterMaskTest(1)) || (flags & MSG_F_NOTE);
    }
    int previous = 0;
    uint32_t extra = MSG_F_NO_TAG | MSG_F_STRIP_NEWLINE;
    // Text that does not count is reported with the mask lowered and without a header. For
    // example, a warning for which msgCounterMaskTest(2) fails is still printed, but as plain
    // text.
    if (!counts) {
        msgSetCounterMask(-4, &previous);
        extra |= MSG_F_NO_HEADER;
    }
    int result;
    if (flags & MSG_F_INTERNAL) {
        result = msgReportNoOrigin(184, flags | extra, text);
    } else {
        MsgOrigin origin;
        msgOriginInitStream(&origin, nullptr);
        result = msgReportAt(&origin, 190, flags | extra, text);
    }
    if (!counts)
        msgRestoreCounterMask(previous);
    return result;
}

int msgPrintf(uint32_t flags, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = msgVPrintf(flags, format, args);
    va_end(args);
    return result;
}

// This uses a buffer of its own, so the text held by msgVPrintf is left alone.
int msgVPrintfAt(MsgOrigin origin, uint32_t flags, const char* format, va_list args)
{
    if (!g.printfAtReady) {
        initNoPool(&g.printfAtText);
        g.printfAtReady = true;
    }
    dstrVPrintf(&g.printfAtText, format, args);
    dstrAppendChar(&g.printfAtText, '\n');
    return msgReportAt(&origin, 190, flags | 0x250u, dstrValue(&g.printfAtText));
}

void msgSysGetCounts(int* errors, int* warnings, int* suppressedErrors, int* suppressedWarnings)
{
    msgGetCounts(errors, warnings, suppressedErrors, suppressedWarnings);
}

void msgSysAddCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings)
{
    msgAddCounts(errors, warnings, suppressedErrors, suppressedWarnings);
}

// The ready flags tell which buffers exist to be freed, and clearing them makes the next print
// initialise its buffer anew. Handler frames are wiped without running their onPop functions.
void msgSystemReset()
{
    if (g.printfReady)
        dstrFree(&g.printfText);
    if (g.printfAtReady)
        dstrFree(&g.printfAtText);
    g.initialized = false;
    g.levelTally = 1;
    for (MsgHandlerFrame& frame : g.frames)
        frame = MsgHandlerFrame{};
    g.depth = 0;
    g.in13301 = false;
    g.printfReady = false;
    g.printfAtReady = false;
    msgSeverityReset();
    msgOptionsReset();
    msgFormatReset();
    msgCatalogReset();
    msgCountersReset();
    msgSetToolTypeOnly(0);
    msgSetDispatcher(nullptr);
    report_set_message_hook(nullptr);
    lex_set_message_hooks(nullptr);
    msg_fprintf_set_reporter(nullptr);
    set_library_path_message_fn(nullptr);
    ini_set_printf_hook(nullptr);
}

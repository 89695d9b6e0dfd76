// The Tcl commands of the remote call extension and the direct calls behind them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/scope_guard.h"
#include "remote/rpc.h"
#include "remote/rpc_frame.h"
#include "remote/rpc_token.h"
#include "types/diaglog.h"

// Implements the remote call commands as parsers over direct calls that send frames through
// per-connection records. The server and client commands open a socket and attach a record to it.
// qzt_RPC writes a request and runs the event loop until the record's busy mark is cleared or the
// connection ends, while qzt_RDO writes and returns. Closing goes through qzt_CloseProc, which
// does its work once per record. This variable is shared by the whole process and holds up calls
// on records flagged RPC_OSTREL. qzt_RPC_Init must run first, as it creates the commands and reads
// the environment.
int qzt_cdbg_ostrel_blocked = 0;

namespace {

// The state that forceUnblockCmd puts aside for forceRestoreCmd. There is one slot, so pairs of
// force and restore do not nest.
int g_savedBlocked = 0;

// Its presence as a command marks the interpreter as a GUI shell in qzt_RPC_Init, and hookScript
// calls it for requests sent while the state is blocked.
constexpr char kHookName[] = "Cdebug::call_by_tarrow";

// The caller passes its own line, so the log names the traced place and not this helper.
void trace(int line, const char* op, const char* channel = nullptr)
{
    RpcThreadState& st = tclrpc_state();
    if (!(st.debug & RPCDBG_TRACE))
        return;
    if (channel)
        diagnostic_log(__FILE__, line, "trace(%s): %s:%d \"%s\" %s", st.processName.c_str(), __FILE__, line,
                       op, channel);
    else
        diagnostic_log(__FILE__, line, "trace(%s): %s:%d \"%s\"", st.processName.c_str(), __FILE__, line, op);
}

void traceTranslation(int line, Tcl_Interp* interp, const RpcChannel& rec)
{
    RpcThreadState& st = tclrpc_state();
    // The option query needs a live channel, so a record whose channel is gone is skipped even
    // with tracing on.
    if (!(st.debug & RPCDBG_TRACE) || rec.channelGone)
        return;
    Tcl_DString value;
    Tcl_DStringInit(&value);
    Tcl_GetChannelOption(interp, rec.inChan, "-translation", &value);
    diagnostic_log(__FILE__, line, "%s:%d: (%s,%s): -translation %s", __FILE__, line, st.processName.c_str(),
                   rec.name.c_str(), Tcl_DStringValue(&value));
    Tcl_DStringFree(&value);
}

void setResult(Tcl_Interp* interp, const std::string& text)
{
    // The length is passed along, so the text is not measured up to a first NUL byte.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

// Tcl does not notice when C code writes a linked variable; this call refreshes it and fires its
// write traces. The notify switch, set by notifyTarrowCmd, decides whether that happens.
void updateLinked(Tcl_Interp* interp)
{
    if (tclrpc_state().notify)
        Tcl_UpdateLinkedVar(interp, "::cdbg_ostrel_blocked");
}

// Lets options be shortened: "-ev" matches "-events", and so does a lone "-". An empty word
// matches nothing.
bool prefixOf(const char* word, const char* full)
{
    size_t n = std::strlen(word);
    return n > 0 && n <= std::strlen(full) && std::strncmp(word, full, n) == 0;
}

// Makes a fresh channel non-blocking and binary; false (reported) when refused.
bool setBinaryNonBlocking(Tcl_Interp* interp, Tcl_Channel chan)
{
    // Frames are counted in bytes, so line-end or encoding conversion would break their lengths,
    // and a blocking read would stall the event loop that qzt_RPC depends on.
    if (Tcl_SetChannelOption(interp, chan, "-blocking", "0") != TCL_OK ||
        Tcl_SetChannelOption(interp, chan, "-translation", "binary") != TCL_OK ||
        // Large frames would otherwise leave in 4 KiB pieces, one event-loop turn each.
        Tcl_SetChannelOption(interp, chan, "-buffersize", "1048576") != TCL_OK) {
        std::fprintf(stderr, "RPC(%s): set channel error: %s\n", tclrpc_state().processName.c_str(),
                     Tcl_GetStringResult(interp));
        return false;
    }
    return true;
}

// True when the connected peer's address is a loopback address.
bool peerIsLoopback(Tcl_Interp* interp, Tcl_Channel chan)
{
    Tcl_DString names;
    Tcl_DStringInit(&names);
    // Stays false when the option cannot be read or the list cannot be split, so an unknown peer
    // counts as remote and does not get the token file's secret.
    bool loopback = false;
    if (Tcl_GetChannelOption(interp, chan, "-peername", &names) == TCL_OK) {
        int n = 0;
        const char** parts = nullptr;
        if (Tcl_SplitList(nullptr, Tcl_DStringValue(&names), &n, &parts) == TCL_OK) {
            // The option gives address, host name and port in that order; the numeric address is
            // tested, not the name.
            loopback = n >= 1 && tclrpc_is_loopback_address(parts[0]);
            // Tcl_SplitList puts the array and its strings in one block, so parts[0] must not be
            // used after this.
            Tcl_Free(reinterpret_cast<char*>(parts));
        }
    }
    Tcl_DStringFree(&names);
    return loopback;
}

// Installs the reader and the close handler, registers the channel, enters the record.
void attach(const RpcChannelRef& rec, Tcl_Channel chan)
{
    rec->inChan = rec->outChan = chan;
    rec->name = Tcl_GetChannelName(chan);
    // A listening socket delivers its connections through the accept callback and has no frames to
    // read, so it gets no reader.
    if (!rec->listening) {
        Tcl_CreateChannelHandler(chan, TCL_READABLE | TCL_EXCEPTION, qzt_DoIt, rec.get());
        rec->handlerInstalled = true;
    }
    // The handlers carry a bare pointer, so a shared reference must keep the record alive as long
    // as they can fire; qzt_CloseProc also needs one for shared_from_this.
    Tcl_CreateCloseHandler(chan, tclrpc_channel_closed, rec.get());
    // Registration makes the channel known to the interpreter by name, which is how Tcl_GetChannel
    // finds it in qzt_RPC and qzt_RDO.
    Tcl_RegisterChannel(rec->interp, chan);
    rec->registered = true;
    tclrpc_enter(rec);
}

// ---- qzt_RPC ------------------------------------------------------------------------

struct PollTimer {
    // A reference of its own, so the callback can still read the record's flags after a close has
    // dropped it from the table.
    RpcChannelRef rec;
    // Null whenever no timer is pending; the guard in qzt_RPC relies on that to know whether there
    // is one to delete.
    Tcl_TimerToken token = nullptr;
};

// Looks at the waiting call's channel after 50 ms, and again every 50 ms as long as the last read
// ended for lack of data. Once that is no longer so, it runs the reader by hand and does not arm
// itself again.
void pollExpired(ClientData cd)
{
    auto* poll = static_cast<PollTimer*>(cd);
    // A timer that fired is spent, so its token is dropped before any return can leave a stale one
    // for the guard.
    poll->token = nullptr;
    RpcThreadState& st = tclrpc_state();
    if (st.debug & RPCDBG_TIMEOUT)
        diagnostic_log(__FILE__, __LINE__, "Timeout Expired (%s,%s)", st.processName.c_str(),
                       poll->rec->name.c_str());
    // After a close the channel must not be touched and no answer is expected, so the timer is not
    // set again.
    if (poll->rec->channelGone || poll->rec->flags & RPC_CLOSED)
        return;
    if (!Tcl_InputBlocked(poll->rec->inChan)) {
        qzt_DoIt(poll->rec.get(), TCL_READABLE);
        return;
    }
    poll->token = Tcl_CreateTimerHandler(50, pollExpired, poll);
}

// Clears the active mark on every way out of a call.
struct ActiveMark {
    RpcChannel& rec;
    explicit ActiveMark(RpcChannel& r) : rec(r) { qzt_RPCActive(rec); }
    ~ActiveMark() { qzt_RPCInactive(rec); }
};

// For id 26 and kind "RPC" this gives "Cdebug::call_by_tarrow 0x1a RPC". A 32-bit id has at most
// eight hex digits, so the text stays well inside the buffer.
std::string hookScript(uint32_t id, const char* kind)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s 0x%lx %s", kHookName, static_cast<unsigned long>(id), kind);
    return buf;
}

}  // namespace

int tclrpc_init_stubs(Tcl_Interp* interp) { return Tcl_InitStubs(interp, "8.6", 0) ? TCL_OK : TCL_ERROR; }

void qzt_SetRPCCompressionThreshold(int n) { tclrpc_state().threshold = n < 0 ? 0 : n; }
int qzt_GetRPCCompressionThreshold() { return tclrpc_state().threshold; }
void tclrpc_set_max_message(uint64_t bytes) { tclrpc_state().maxMessage = bytes; }
void tclrpc_set_token(const char* token)
{
    RpcThreadState& st = tclrpc_state();
    st.token = token ? token : "";
    // Makes makeClientCmd present the token to servers on other machines too. A later qzt_RPC_Init
    // drops it again when QZT_RPCToken is not set.
    st.tokenFromEnv = true;
}

void tclrpc_mark_lost(RpcChannel& rec, const char* code, std::string reason)
{
    // The first reason stays, so follow-on errors do not hide the cause. The code word is the
    // marker: an empty one would count as nothing noted.
    if (!rec.lostCode.empty())
        return;
    rec.lostCode = code;
    rec.lostReason = std::move(reason);
}

void qzt_RPCActive(RpcChannel& rec)
{
    RpcThreadState& st = tclrpc_state();
    // The mark is one bit and not a counter; setting it twice is reported while debugging and
    // otherwise has no effect.
    if (rec.flags & RPC_ACTIVE && st.debug)
        std::fprintf(stderr, "RPC(%s,%s) already active!\n", st.processName.c_str(), rec.name.c_str());
    rec.flags |= RPC_ACTIVE;
}

void qzt_RPCInactive(RpcChannel& rec) { rec.flags &= ~RPC_ACTIVE; }

void tclrpc_channel_closed(ClientData cd)
{
    auto* rec = static_cast<RpcChannel*>(cd);
    // Must come before qzt_CloseProc, which would otherwise remove its handler from a channel that
    // Tcl is already closing.
    rec->channelGone = true;
    qzt_CloseProc(rec);
}

void qzt_CloseProc(ClientData cd)
{
    // This reference keeps the record alive to the end of the function, although the table entry
    // may be erased halfway through.
    RpcChannelRef rec = static_cast<RpcChannel*>(cd)->shared_from_this();
    if (rec->flags & RPC_CLOSED)
        return;
    // Set before the close script runs, so a script that closes the same channel again ends at the
    // check above and does not recurse.
    rec->flags |= RPC_CLOSED;
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_CloseProc", rec->name.c_str());
    Tcl_Interp* interp = rec->interp;
    // A close can strike in the middle of another command, for instance inside the event loop of
    // qzt_RPC. Saving and restoring the state keeps the close script's result and errors out of
    // that command.
    Tcl_InterpState kept = Tcl_SaveInterpState(interp, TCL_OK);
    if (!rec->closeScript.empty()) {
        // The channel name is quoted and appended, so the script receives it as one last argument.
        std::string script = rec->closeScript + " " + tclrpc_quote_element(rec->name);
        if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
            std::fprintf(stderr, "RPC(%s): Error executing closeProc %s: %s\n", st.processName.c_str(),
                         rec->closeScript.c_str(), Tcl_GetStringResult(interp));
    }
    rec->closeScript.clear();
    // A qzt_RPC still waiting on this record finds the list empty afterwards and so reports a
    // failure, not a late answer.
    rec->responses.clear();
    rec->inbuf.clear();
    auto it = st.channels.find(rec->name);
    // The name may belong to a newer record by now, so the entry goes only when it is this very
    // record.
    if (it != st.channels.end() && it->second == rec)
        st.channels.erase(it);
    if (rec->handlerInstalled && !rec->channelGone)
        Tcl_DeleteChannelHandler(rec->inChan, qzt_DoIt, rec.get());
    rec->handlerInstalled = false;
    Tcl_RestoreInterpState(interp, kept);
    // The record, and with it the channel, goes when the last holder lets go.
}

void qzt_MakeConnection(ClientData cd, Tcl_Channel chan, char* host, int port)
{
    // Holds the listening record while the connect script runs, since that script may close the
    // server.
    RpcChannelRef listening = static_cast<RpcChannel*>(cd)->shared_from_this();
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_MakeConnection");
    Tcl_Interp* interp = listening->interp;
    // The peer's own address is tested in addition to the address the server was bound to, and
    // before a record exists or a script has run.
    if (listening->loopbackOnly && !tclrpc_is_loopback_address(host)) {
        std::fprintf(stderr,
                     "RPC(%s): connection from %s port %d refused: this server takes loopback peers only\n",
                     st.processName.c_str(), host ? host : "(nil)", port);
        // The channel is not registered with an interpreter yet, so it can be closed directly;
        // after attach a close has to go through the record.
        Tcl_Close(nullptr, chan);
        return;
    }
    if (!setBinaryNonBlocking(interp, chan)) {
        Tcl_Close(nullptr, chan);
        return;
    }
    auto rec = std::make_shared<RpcChannel>();
    rec->interp = interp;
    // Copied, so the connection keeps its close script even when the server is closed first.
    rec->closeScript = listening->closeScript;
    rec->index = 0;
    // With no token configured a peer counts as authorised from the start; otherwise its record
    // begins unauthorised.
    rec->authorised = st.token.empty();
    if (st.isGuiShell)
        rec->flags |= RPC_OSTREL;
    attach(rec, chan);
    traceTranslation(__LINE__, interp, *rec);
    tclrpc_send_connect(st, *rec);
    // Runs after the connect frame has been sent, and not at all when the record was closed on the
    // way, as the script would get a dead channel name.
    if (!listening->connectScript.empty() && !(rec->flags & RPC_CLOSED)) {
        std::string script = listening->connectScript + " " + tclrpc_quote_element(rec->name);
        if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
            std::fprintf(stderr, "%s:%d:RPC(%s) connectProc error: %s\n", __FILE__, __LINE__,
                         st.processName.c_str(), Tcl_GetStringResult(interp));
    }
}

// The busy mark on the record drives the wait: it is set before the frame is written, the loop
// turns until it is cleared or the record closes, and the answer is then the last entry of
// responses. A second call on the same record is refused meanwhile, so the two cannot take each
// other's answer.
int qzt_RPC(Tcl_Interp* interp, const char* channelName, Tcl_DString* command, int eventMask)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RPC");
    int mode = 0;
    Tcl_Channel chan = Tcl_GetChannel(interp, channelName, &mode);
    if (!chan)
        return TCL_ERROR;
    // The answer comes back on the same channel, so one that is open for writing alone cannot
    // carry a call.
    if (!(mode & TCL_READABLE)) {
        std::fprintf(stderr, "RPC(%s): channel %s wasn't opened for reading\n", st.processName.c_str(),
                     channelName);
        setResult(interp, std::string("channel ") + channelName + " wasn't opened for reading");
        return TCL_ERROR;
    }
    RpcChannelRef rec = tclrpc_find(channelName);
    // Tcl may know channels that have no record here, such as plain files, and a listening socket
    // has no peer to call.
    if (!rec || rec->listening) {
        setResult(interp, std::string("Invalid channel: ") + channelName);
        return TCL_ERROR;
    }
    const char* cmd = Tcl_DStringValue(command);
    if (rec->flags & RPC_BUSY) {
        setResult(interp, "This socket busy!");
        return TCL_ERROR;
    }
    // In state 2 the call fails before anything is sent, so the peer does not run the command.
    if (rec->flags & RPC_OSTREL && qzt_cdbg_ostrel_blocked == 2) {
        std::string msg = std::string("RPC-blocked-1 ostrel signalled cmd: ") + cmd;
        if (st.debug)
            std::fprintf(stderr, "%s\n", msg.c_str());
        setResult(interp, msg);
        return TCL_ERROR;
    }
    // From here on the destructor clears the active mark on every return.
    ActiveMark active(*rec);
    traceTranslation(__LINE__, interp, *rec);
    RpcFrameText frame =
        tclrpc_request_frame(st, 'e', {cmd, static_cast<size_t>(Tcl_DStringLength(command))}, rec->index);
    // Taken right after the frame is built, so the hook script below can name this request by its
    // id.
    const uint32_t sentId = tclrpc_current_id(st, rec->index);
    rec->flags |= RPC_BUSY;
    // Drops the error mark of an earlier call, so one found after the loop belongs to this call.
    rec->flags &= ~RPC_ERROR;
    RpcWrite w = tclrpc_write_frame(*rec, frame.text, frame.length, __LINE__);
    if (w != RpcWrite::Whole) {
        // Kept at once, because the printing and closing below may overwrite errno before the
        // message is built.
        int err = Tcl_GetErrno();
        std::fprintf(stderr, "RPC(%s): stat=%d, errno=%d %s\n", st.processName.c_str(), -1, err,
                     Tcl_ErrnoMsg(err));
        if (w == RpcWrite::Nothing) {
            // Nothing went out, so no answer will come: the channel stays usable.
            rec->flags &= ~RPC_BUSY;
        } else {
            // Part of a frame is out, so the peer can no longer tell where the next one starts;
            // the connection has to go.
            rec->flags |= RPC_ERROR;
            qzt_CloseProc(rec.get());
        }
        setResult(interp, std::string("RPC write failed: ") + Tcl_ErrnoMsg(err));
        return TCL_ERROR;
    }

    PollTimer poll{rec};
    poll.token = Tcl_CreateTimerHandler(50, pollExpired, &poll);
    // The timer holds the address of poll, which lives on this stack frame, so a pending timer
    // must be deleted on each way out.
    const ScopeGuard timerGuard([&poll] {
        if (poll.token)
            Tcl_DeleteTimerHandler(poll.token);
    });

    // A mask of 0 means file events, and file events bring window events along. The poll timer can
    // fire only when the mask lets timer events through.
    int mask = eventMask == 0 ? TCL_FILE_EVENTS : eventMask;
    if (mask & TCL_FILE_EVENTS)
        mask |= TCL_WINDOW_EVENTS;
    bool hookDone = false;
    while (rec->flags & RPC_BUSY) {
        if (rec->flags & RPC_OSTREL && qzt_cdbg_ostrel_blocked != 0) {
            // While the state is not 0, idle work is held off and file, timer and window events
            // are let in whatever the caller asked for. The changed mask stays for the rest of
            // this call.
            mask &= ~TCL_IDLE_EVENTS;
            mask |= TCL_FILE_EVENTS | TCL_TIMER_EVENTS | TCL_WINDOW_EVENTS;
            if (qzt_cdbg_ostrel_blocked == 1 && !hookDone) {
                // Set before the script runs, so the hook fires once per call even when the state
                // stays at 1 over many turns.
                hookDone = true;
                std::string script = hookScript(sentId, "RPC");
                if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
                    if (st.debug)
                        std::fprintf(stderr, "RPC(%s): Error executing '%s': %s\n", st.processName.c_str(),
                                     script.c_str(), Tcl_GetStringResult(interp));
                    // The request has already been sent at this point; the failure is the hook's
                    // and does not recall it.
                    setResult(interp, "RPC error executing " + script);
                    return TCL_ERROR;
                }
            }
            // Also reached at once when the hook itself reported the simulator as signalled.
            if (qzt_cdbg_ostrel_blocked == 2) {
                setResult(interp, std::string("RPC-blocked-2 ostrel signalled cmd: ") + cmd);
                return TCL_ERROR;
            }
        }
        // Handles one event per turn, so the marks and the blocked state are looked at again after
        // each.
        Tcl_DoOneEvent(mask);
        if (!(rec->flags & RPC_BUSY) || rec->flags & RPC_CLOSED)
            break;
        // Catches an end of file on which the reader has not closed the record. The reason is
        // noted before the close, and one noted earlier is kept.
        if (!rec->channelGone && Tcl_Eof(rec->inChan)) {
            std::fprintf(stderr, "%s:%d:(%s) Unexpected EOF on socket channel %s\n", __FILE__, __LINE__,
                         st.processName.c_str(), rec->name.c_str());
            tclrpc_mark_lost(*rec, "EOF", "Unexpected EOF on socket channel " + rec->name);
            rec->flags |= RPC_ERROR;
            qzt_CloseProc(rec.get());
            break;
        }
    }

    if (rec->flags & RPC_ERROR) {
        std::fprintf(stderr, "RPC(%s,%s) [rpcResponse %p] Error: cmd=%s\n", st.processName.c_str(),
                     rec->name.c_str(),
                     rec->responses.empty() ? nullptr : static_cast<void*>(&rec->responses.back()), cmd);
        // An error with a stored response falls through instead, and that response then decides
        // result and code.
        if (rec->responses.empty()) {
            // The result stays empty, as callers expect; the reason goes where a script can
            // read it after catch.
            Tcl_ResetResult(interp);
            const std::string code = rec->lostCode.empty() ? "LOST" : rec->lostCode;
            const std::string reason = rec->lostReason.empty() ? "connection lost" : rec->lostReason;
            // A lost peer gives an errorCode such as: RPC EOF sock5 {Unexpected EOF on socket
            // channel sock5}. The word LOST stands in when no reason was noted.
            Tcl_SetErrorCode(interp, "RPC", code.c_str(), rec->name.c_str(), reason.c_str(), nullptr);
            std::string info = "RPC(" + st.processName + "," + rec->name + "): " + reason +
                               " while waiting for the answer to \"" + cmd + "\"";
            Tcl_AddErrorInfo(interp, info.c_str());
            return TCL_ERROR;
        }
    }
    if (rec->responses.empty()) {
        // Reached without the error mark: "RPC Closed" tells a close, for instance by qzt_RPCClose
        // during the wait, from an answer that is simply not there.
        setResult(interp, rec->flags & RPC_CLOSED ? "RPC Closed" : "");
        return TCL_ERROR;
    }
    RpcResponse resp = std::move(rec->responses.back());
    rec->responses.pop_back();
    if (st.debug & RPCDBG_RESPONSE)
        diagnostic_log(__FILE__, __LINE__, "Pop Response (%s,%s) <%d> <%s>", st.processName.c_str(),
                       rec->name.c_str(), resp.code, tclrpc_printable(resp.result.c_str()));
    setResult(interp, resp.result);
    if (resp.code != TCL_OK && !resp.options.empty()) {
        Tcl_Obj* options = Tcl_NewStringObj(resp.options.data(), static_cast<int>(resp.options.size()));
        // A new object has a count of zero, so it is held here to survive the call that reads it.
        Tcl_IncrRefCount(options);
        // Returns the completion code the options describe, so an error, break or other code from
        // the peer takes effect here as if the command had run locally.
        int code = Tcl_SetReturnOptions(interp, options);
        Tcl_DecrRefCount(options);
        return code;
    }
    return resp.code;
}

int qzt_RDO(Tcl_Interp* interp, const char* channelName, Tcl_DString* command, const char* callback,
            const char* onError)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RDO");
    int mode = 0;
    Tcl_Channel chan = Tcl_GetChannel(interp, channelName, &mode);
    if (!chan)
        return TCL_ERROR;
    RpcChannelRef rec = tclrpc_find(channelName);
    if (!rec || rec->listening) {
        setResult(interp, std::string("qzt_RDO: Bad channel ") + channelName);
        return TCL_ERROR;
    }
    const std::string cmd = Tcl_DStringValue(command);
    if (rec->flags & RPC_OSTREL && qzt_cdbg_ostrel_blocked == 2) {
        setResult(interp, "RDO-blocked-1 ostrel signalled cmd: " + cmd);
        return TCL_ERROR;
    }
    // The wrapper makes the peer send the outcome back by a second qzt_RDO. With callback "done"
    // and command "foo 1" the payload is: set qzt_rv [foo 1]; qzt_RDO $rpcFile done $qzt_rv. With
    // an error script the peer first sends qzt_RDOError, which fills errorInfo on this side, and
    // then the error script, so the order of the two must stay.
    std::string payload;
    if (callback && onError)
        payload = "if {[catch {" + cmd + "} qzt_rv]} {    qzt_RDO $rpcFile qzt_RDOError $errorInfo {" + cmd +
                  "};     qzt_RDO $rpcFile " + onError + " $qzt_rv} else {    qzt_RDO $rpcFile " + callback +
                  " $qzt_rv}";
    else if (onError)
        payload = "if {[catch {" + cmd + "} qzt_rv]} {    qzt_RDO $rpcFile qzt_RDOError $errorInfo {" + cmd +
                  "};     qzt_RDO $rpcFile " + onError + " $qzt_rv}";
    else if (callback)
        payload = "set qzt_rv [" + cmd + "]; qzt_RDO $rpcFile " + callback + " $qzt_rv";
    else
        payload = cmd + "\n";
    RpcFrameText frame = tclrpc_request_frame(st, 'a', payload, rec->index);
    const uint32_t sentId = tclrpc_current_id(st, rec->index);
    RpcWrite w = tclrpc_write_frame(*rec, frame.text, frame.length, __LINE__);
    if (w != RpcWrite::Whole) {
        int err = Tcl_GetErrno();
        std::fprintf(stderr, "RDO(%s): stat=%d, errno=%d %s\n", st.processName.c_str(), -1, err,
                     Tcl_ErrnoMsg(err));
        // With nothing written the stream is still at a frame boundary and the connection stays
        // usable; a torn frame forces the close.
        if (w == RpcWrite::Partial) {
            rec->flags |= RPC_ERROR;
            qzt_CloseProc(rec.get());
        }
        setResult(interp, std::string("RDO write failed: ") + Tcl_ErrnoMsg(err));
        return TCL_ERROR;
    }
    // The frame is already written here, so an error from the hook or from state 2 does not mean
    // that the peer will not run the command.
    if (rec->flags & RPC_OSTREL) {
        if (qzt_cdbg_ostrel_blocked == 1) {
            std::string script = hookScript(sentId, "RDO");
            if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
                if (st.debug)
                    std::fprintf(stderr, "RDO(%s): Error executing '%s': %s\n", st.processName.c_str(),
                                 script.c_str(), Tcl_GetStringResult(interp));
                setResult(interp, "RDO error executing " + script);
                return TCL_ERROR;
            }
        }
        // Also reached when the hook itself reported the simulator as signalled.
        if (qzt_cdbg_ostrel_blocked == 2) {
            setResult(interp, "RDO-blocked-2 ostrel signalled cmd: " + cmd);
            return TCL_ERROR;
        }
    }
    // The hook script may have closed the channel, so it is looked at again before the flush.
    if (!rec->channelGone)
        Tcl_Flush(rec->outChan);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int qzt_RPCClose(Tcl_Interp* interp, const char* channelName)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RPCClose", channelName);
    if (!channelName || !st.haveTable) {
        setResult(interp, "Bad channelName to qzt_RPCClose");
        return TCL_ERROR;
    }
    RpcChannelRef rec = tclrpc_find(channelName);
    if (!rec) {
        setResult(interp, std::string("qzt_RPCClose: Bad channel ") + channelName);
        return TCL_ERROR;
    }
    // A listening record has no peer to tell, so it goes straight to the close.
    if (!rec->listening) {
        RpcFrameText frame = tclrpc_request_frame(st, 'z', "", rec->index);
        // Clearing the busy mark ends the loop of a qzt_RPC waiting on this record. Clearing the
        // error mark as well makes that call report "RPC Closed" and not a lost connection.
        rec->flags &= ~(RPC_BUSY | RPC_ERROR);
        // A failed write is just reported; the close goes ahead either way, as the peer may
        // already be gone.
        if (tclrpc_write_frame(*rec, frame.text, frame.length, __LINE__) != RpcWrite::Whole) {
            int err = Tcl_GetErrno();
            std::fprintf(stderr, "RPC(%s): stat=%d, errno=%d %s\n", st.processName.c_str(), -1, err,
                         Tcl_ErrnoMsg(err));
        }
    }
    qzt_CloseProc(rec.get());
    return TCL_OK;
}

int qzt_RPCCallAbort(Tcl_Interp* interp, const char* channelName, const char* options, int code)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RPCCallAbort");
    RpcChannelRef rec = tclrpc_find(channelName);
    if (!rec || rec->listening) {
        setResult(interp, std::string("Invalid channel: ") + (channelName ? channelName : ""));
        return TCL_ERROR;
    }
    Tcl_DString frame;
    Tcl_DStringInit(&frame);
    // The "x" frame carries the code and options, and the empty "r" frame after it stands for the
    // result.
    tclrpc_status_frame(st, &frame, 'x', code, options ? options : "", rec->index);
    RpcWrite w = tclrpc_write_frame(*rec, Tcl_DStringValue(&frame),
                                    static_cast<size_t>(Tcl_DStringLength(&frame)), __LINE__);
    Tcl_DStringFree(&frame);
    // The second frame goes out only behind a whole first one; otherwise the peer would read it as
    // the rest of a torn frame.
    if (w == RpcWrite::Whole) {
        RpcFrameText result = tclrpc_request_frame(st, 'r', "", rec->index);
        w = tclrpc_write_frame(*rec, result.text, result.length, __LINE__);
    }
    if (w == RpcWrite::Partial) {
        rec->flags |= RPC_ERROR;
        qzt_CloseProc(rec.get());
    }
    return w == RpcWrite::Whole ? TCL_OK : TCL_ERROR;
}

int qzt_RPCBlocked(Tcl_Interp* interp, const char* channelName)
{
    RpcThreadState& st = tclrpc_state();
    if (!channelName || !st.haveTable) {
        setResult(interp, "Bad parameters to qzt_RPCBlocked");
        return -1;
    }
    RpcChannelRef rec = tclrpc_find(channelName);
    if (!rec) {
        setResult(interp, std::string("qzt_RPCBlocked: Bad channel ") + channelName);
        return -1;
    }
    return rec->flags & RPC_BUSY ? 1 : 0;
}

void tclrpc_user_log(const char* text)
{
    RpcThreadState& st = tclrpc_state();
    if (st.debug & RPCDBG_LOGMSG)
        diagnostic_log(__FILE__, __LINE__, "usrlog(%s): %s", st.processName.c_str(), tclrpc_printable(text));
}

// ---- Tcl commands -------------------------------------------------------------------

namespace {

using CmdArgs = const char**;

int usage(Tcl_Interp* interp, const char* cmd, const char* rest)
{
    setResult(interp, std::string("Usage: ") + cmd + rest);
    return TCL_ERROR;
}

// Parses the options and one to three words, settles the token, then opens the socket and attaches
// its record. The token checks come before the socket is opened, so a server that gets refused has
// never listened.
int makeServerCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_MakeRPCServerCmd");
    std::string host = "localhost";
    int sigio = 0;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "-sigio") == 0 || std::strcmp(w, "-host") == 0) {
            if (i + 1 >= argc)
                return usage(interp, argv[0], " option port ?connectProc? ?closeProc?");
            // The second letter tells the two options apart, "-sigio" from "-host"; both take the
            // next word as their value.
            if (w[1] == 's') {
                if (Tcl_GetBoolean(interp, argv[++i], &sigio) != TCL_OK)
                    return TCL_ERROR;
            } else {
                host = argv[++i];
            }
        } else if (w[0] == '-') {
            // Other options are skipped alone, so a value written after one counts as an ordinary
            // word.
            continue;
        } else {
            words.push_back(w);
        }
    }
    if (words.empty() || words.size() > 3)
        return usage(interp, argv[0], " option port ?connectProc? ?closeProc?");
    std::string portWord = words[0];
    int port = 0;
    // A "host:port" word overrides -host. The last colon splits it, so "::1:8015" gives host "::1"
    // and port 8015.
    size_t colon = portWord.rfind(':');
    if (colon != std::string::npos && colon + 1 < portWord.size() &&
        std::isdigit(static_cast<unsigned char>(portWord[colon + 1]))) {
        host = portWord.substr(0, colon);
        port = std::atoi(portWord.c_str() + colon + 1);
    } else if (!portWord.empty() && std::isdigit(static_cast<unsigned char>(portWord[0]))) {
        port = std::atoi(portWord.c_str());
    } else {
        setResult(interp, "Bad port value: " + portWord);
        return TCL_ERROR;
    }
    auto rec = std::make_shared<RpcChannel>();
    rec->interp = interp;
    rec->listening = true;
    if (words.size() > 1)
        rec->connectScript = words[1];
    if (words.size() > 2)
        rec->closeScript = words[2];
    if (sigio)
        rec->flags |= RPC_SIGIO;
    // Worked out after the port word was read, since that word may have replaced the host.
    // qzt_MakeConnection checks each peer against it.
    rec->loopbackOnly = tclrpc_is_loopback_host(host.c_str());
    std::string why;
    if (!tclrpc_server_token(st, &why)) {
        std::fprintf(stderr, "RPC(%s): %s\n", st.processName.c_str(), why.c_str());
        setResult(interp, "RPC: " + why + "\nTrouble making server.\n");
        return TCL_ERROR;
    }
    if (!rec->loopbackOnly && st.token.empty()) {
        // Peers from other machines are evaluated with this user's rights: never unguarded.
        std::string msg = "RPC: a server on host " + host +
                          " takes peers from other machines and needs a token, but QZT_RPCToken is empty";
        // The offset skips the leading "RPC: ", as the format already prints its own prefix.
        std::fprintf(stderr, "RPC(%s): %s\n", st.processName.c_str(), msg.c_str() + 5);
        setResult(interp, msg + "\nTrouble making server.\n");
        return TCL_ERROR;
    }
    if (!rec->loopbackOnly)
        std::fprintf(stderr,
                     "RPC(%s): warning: server on host %s takes requests from other machines "
                     "(peers must present the token)\n",
                     st.processName.c_str(), host.c_str());
    // The socket gets a bare pointer while rec still owns the record; attach must follow before
    // the event loop can accept a connection.
    Tcl_Channel chan = Tcl_OpenTcpServer(interp, port, host.c_str(), qzt_MakeConnection, rec.get());
    if (!chan) {
        std::string msg = Tcl_GetStringResult(interp);
        if (msg.empty() || msg.back() != '\n')
            msg += '\n';
        setResult(interp, msg + "Trouble making server.\n");
        return TCL_ERROR;
    }
    attach(rec, chan);
    std::string result = rec->name;
    if (port == 0) {
        Tcl_DString names;
        Tcl_DStringInit(&names);
        if (Tcl_GetChannelOption(interp, chan, "-sockname", &names) == TCL_OK) {
            int n = 0;
            const char** parts = nullptr;
            if (Tcl_SplitList(nullptr, Tcl_DStringValue(&names), &n, &parts) == TCL_OK) {
                if (n >= 3)
                    result = result + " " + parts[n - 3] + " " + parts[n - 1];
                Tcl_Free(reinterpret_cast<char*>(parts));
            }
        }
        Tcl_DStringFree(&names);
    }
    setResult(interp, result);
    return TCL_OK;
}

// Takes either a host and a port word or a single "host:port" word, connects, attaches the record
// and presents the token when there is one to present.
int makeClientCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_MakeRPCClientCmd");
    std::string closeScript;
    int sigio = 0;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "-onclose") == 0 || std::strcmp(w, "-sigio") == 0) {
            if (i + 1 >= argc)
                return usage(interp, argv[0], " host port ?-onclose proc?");
            if (w[1] == 'o') {
                closeScript = argv[++i];
            } else if (Tcl_GetBoolean(interp, argv[++i], &sigio) != TCL_OK) {
                return TCL_ERROR;
            }
        } else if (w[0] == '-') {
            continue;
        } else {
            words.push_back(w);
        }
    }
    if (words.size() > 2)
        return usage(interp, argv[0], " host port ?-onclose proc?");
    const char* hostWord = words.size() > 0 ? words[0] : nullptr;
    std::string portWord = words.size() > 1 ? words[1] : "";
    const bool havePort = words.size() > 1;
    // One trailing R or S is dropped from the port word, so "8015S" means port 8015.
    if (havePort && !portWord.empty() && (portWord.back() == 'R' || portWord.back() == 'S'))
        portWord.pop_back();
    std::string host;
    int port = 0;
    // A second word that starts with a digit is the port and the first word the host. Otherwise
    // the last word given must hold both.
    if (havePort && !portWord.empty() && std::isdigit(static_cast<unsigned char>(portWord[0]))) {
        host = hostWord;
        port = std::atoi(portWord.c_str());
    } else {
        std::string hp = havePort ? portWord : (hostWord ? hostWord : "");
        size_t colon = hp.rfind(':');
        // The colon must come before position 80 and be followed by a digit, so the host part has
        // at most 79 characters.
        if (colon == std::string::npos || colon >= 80 || colon + 1 >= hp.size() ||
            !std::isdigit(static_cast<unsigned char>(hp[colon + 1]))) {
            setResult(interp, std::string("Bad host & port specified: '") + (havePort ? words[1] : "(nil)") +
                                  "' hostname '" + (hostWord ? hostWord : "(nil)") + "'");
            return TCL_ERROR;
        }
        host = hp.substr(0, colon);
        port = std::atoi(hp.c_str() + colon + 1);
    }
    // The last argument asks for a synchronous connect, so a refused connection is reported here
    // and not later by an event.
    Tcl_Channel chan = Tcl_OpenTcpClient(interp, port, host.c_str(), nullptr, 0, 0);
    if (!chan)
        return TCL_ERROR;
    if (!setBinaryNonBlocking(interp, chan)) {
        Tcl_Close(nullptr, chan);
        return TCL_ERROR;
    }
    auto rec = std::make_shared<RpcChannel>();
    rec->interp = interp;
    rec->closeScript = closeScript;
    // Each client connection of this state gets a number of its own, which is handed to the frame
    // builders with every request.
    rec->index = ++st.connectionCount;
    if (st.isGuiShell)
        rec->flags |= RPC_OSTREL;
    if (sigio)
        rec->flags |= RPC_SIGIO;
    attach(rec, chan);
    traceTranslation(__LINE__, interp, *rec);
    // The token file's secret goes to loopback servers only: a server elsewhere is not one
    // of this user's servers on this machine, and must get its token through QZT_RPCToken.
    if (st.tokenFromEnv || peerIsLoopback(interp, chan))
        rec->presentToken = tclrpc_client_token(st);
    if (!rec->presentToken.empty()) {
        // A server that wants the token refuses requests until it has it, and requests may
        // go out before the server's connect frame has come in: present it at once. The
        // answer to the connect frame repeats it, which any server takes the same way.
        RpcFrameText f = tclrpc_index_frame(st, rec->index, rec->index, rec->presentToken);
        if (tclrpc_write_frame(*rec, f.text, f.length, __LINE__) != RpcWrite::Whole) {
            // The record has been attached by now, so the failure goes through qzt_CloseProc,
            // which also runs the close script.
            qzt_CloseProc(rec.get());
            setResult(interp, "RPC: could not send the handshake on " + rec->name);
            return TCL_ERROR;
        }
    }
    setResult(interp, rec->name);
    return TCL_OK;
}

int rpcCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    trace(__LINE__, "qzt_RPCCmd");
    if (argc < 2)
        return usage(interp, argv[0], " channel ?-events list? word ...");
    Tcl_ResetResult(interp);
    int mask = TCL_ALL_EVENTS;
    int i = 2;
    // Options end at the first word without a leading '-', so a remote command whose first word
    // starts with one would be read as an option.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* w = argv[i];
        if (prefixOf(w, "-events")) {
            if (i + 1 >= argc)
                return usage(interp, argv[0], " channel ?-events list? word ...");
            int n = 0;
            const char** events = nullptr;
            if (Tcl_SplitList(interp, argv[++i], &n, &events) != TCL_OK)
                return TCL_ERROR;
            // The list replaces the default of all events and does not add to it.
            mask = 0;
            // Runs from the last word to the first, and "none" resets the mask to file events. So
            // "none timer" leaves file events alone, while "timer none" gives file and timer
            // events.
            for (int j = n - 1; j >= 0; --j) {
                const char* e = events[j];
                if (std::strcmp(e, "file") == 0)
                    mask |= TCL_FILE_EVENTS;
                else if (std::strcmp(e, "window") == 0)
                    mask |= TCL_WINDOW_EVENTS;
                else if (std::strcmp(e, "timer") == 0)
                    mask |= TCL_TIMER_EVENTS;
                else if (std::strcmp(e, "IDLE") == 0)
                    mask |= TCL_IDLE_EVENTS;
                else if (std::strcmp(e, "all") == 0)
                    mask |= TCL_ALL_EVENTS;
                else if (std::strcmp(e, "nowait") == 0)
                    mask |= TCL_DONT_WAIT;
                else if (std::strcmp(e, "none") == 0)
                    mask = TCL_FILE_EVENTS;
                else
                    Tcl_AppendResult(interp, "bad event ", e, nullptr);
            }
            Tcl_Free(reinterpret_cast<char*>(events));
            // An empty list or one with just unknown words falls back to file events, so the call
            // can still hear its answer.
            if (mask == 0)
                mask = TCL_FILE_EVENTS;
        } else if (prefixOf(w, "-timeout")) {
            Tcl_AppendResult(interp, "The -timeout option is not yet implemented", nullptr);
        } else if (prefixOf(w, "-timeoutReturn")) {
            Tcl_AppendResult(interp, "The -timeoutRetrun option is not yet implemented", nullptr);
        }
    }
    Tcl_DString command;
    Tcl_DStringInit(&command);
    // Each word is quoted as a list element, so the peer's parser gets back the same words, spaces
    // and brackets included.
    for (; i < argc; ++i)
        Tcl_DStringAppendElement(&command, argv[i]);
    int code = qzt_RPC(interp, argv[1], &command, mask);
    Tcl_DStringFree(&command);
    return code;
}

int rdoCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    trace(__LINE__, "qzt_RDOCmd");
    if (argc < 2)
        return usage(interp, argv[0], " channel ?-callback script? ?-onerror script? word ...");
    const char* callback = nullptr;
    const char* onError = nullptr;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* w = argv[i];
        if (prefixOf(w, "-callback") || prefixOf(w, "-onerror")) {
            if (i + 1 >= argc)
                return usage(interp, argv[0], " channel ?-callback script? ?-onerror script? word ...");
            (prefixOf(w, "-callback") ? callback : onError) = argv[++i];
        }
    }
    Tcl_DString command;
    Tcl_DStringInit(&command);
    for (; i < argc; ++i)
        Tcl_DStringAppendElement(&command, argv[i]);
    int code = qzt_RDO(interp, argv[1], &command, callback, onError);
    Tcl_DStringFree(&command);
    return code;
}

int debugCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    static const struct {
        const char* word;
        unsigned flag;
    } kSwitches[] = {
        {"read", RPCDBG_READ},         {"write", RPCDBG_WRITE},     {"status", RPCDBG_STATUS},
        {"result", RPCDBG_RESULT},     {"trace", RPCDBG_TRACE},     {"args", RPCDBG_ARGS},
        {"response", RPCDBG_RESPONSE}, {"timeout", RPCDBG_TIMEOUT}, {"timerpc", RPCDBG_TIMERPC},
        {"logmsg", RPCDBG_LOGMSG},
    };
    std::string notes;
    // Words act from left to right and switches just add, so "clear trace" leaves trace alone on,
    // while "trace clear" leaves nothing on.
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "clear") == 0) {
            st.debug = 0;
        } else if (std::strcmp(w, "file") == 0) {
            if (i + 1 >= argc)
                continue;  // no path: nothing to open
            const char* path = argv[++i];
            // The new file is opened before the old one is closed, so a bad path leaves the
            // present log in use and just adds a note to the result.
            FILE* f = std::fopen(path, "w");
            if (!f) {
                notes += std::string("Can't open ") + path + "\n";
            } else {
                if (st.logStream && st.logStream != stderr)
                    std::fclose(st.logStream);
                st.logStream = f;
            }
        } else if (std::strcmp(w, "close") == 0) {
            // stderr is not this module's to close; after this it serves as the log again.
            if (st.logStream && st.logStream != stderr)
                std::fclose(st.logStream);
            st.logStream = stderr;
        } else if (std::strcmp(w, "compressionthreshold") == 0) {
            st.debug |= RPCDBG_COMPRESSIONTHRESHOLD;
            if (i + 1 < argc) {
                const char* v = argv[++i];
                char* end = nullptr;
                long n = std::strtol(v, &end, 10);
                // Takes whole positive numbers that fit the field; "12x", "0" and "-5" leave the
                // threshold as it was, though the switch above is already on.
                if (end != v && *end == '\0' && n > 0 && n <= INT32_MAX)
                    st.threshold = static_cast<int>(n);
            }
        } else {
            for (const auto& s : kSwitches)
                if (std::strcmp(w, s.word) == 0)
                    st.debug |= s.flag;
        }
    }
    std::string result;
    // The order of the words in the result. The response, timeout, timerpc and logmsg switches are
    // not shown there.
    static const struct {
        const char* word;
        unsigned flag;
    } kShown[] = {
        {"write", RPCDBG_WRITE},   {"read", RPCDBG_READ},   {"status", RPCDBG_STATUS},
        {"result", RPCDBG_RESULT}, {"trace", RPCDBG_TRACE}, {"args", RPCDBG_ARGS},
    };
    for (const auto& s : kShown)
        if (st.debug & s.flag)
            result += std::string(result.empty() ? "" : " ") + s.word;
    // The number follows its word without a space, as in "write trace compressionthreshold4096".
    if (st.debug & RPCDBG_COMPRESSIONTHRESHOLD)
        result +=
            std::string(result.empty() ? "" : " ") + "compressionthreshold" + std::to_string(st.threshold);
    setResult(interp, result + notes);
    return TCL_OK;
}

// Called by the peer through the error wrapper that qzt_RDO builds. It stores its arguments as a
// list in the global errorInfo and in the return options, for the error script that comes next.
int rdoErrorCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RDOErrorCmd");
    if (st.debug & RPCDBG_ARGS) {
        diagnostic_log(__FILE__, __LINE__, "args(%s): %s:%d \"%s\"", st.processName.c_str(), __FILE__,
                       __LINE__, "qzt_RDOErrorCmd");
        for (int i = 0; i < argc; ++i)
            diagnostic_log(__FILE__, __LINE__, "  argv[%d] = %s", i, tclrpc_printable(argv[i]));
    }
    Tcl_Obj* info = Tcl_NewListObj(0, nullptr);
    for (int i = 1; i < argc; ++i)
        Tcl_ListObjAppendElement(nullptr, info, Tcl_NewStringObj(argv[i], -1));
    // The list goes into both the dictionary and the variable, so a reference of its own keeps it
    // valid until both have taken it.
    Tcl_IncrRefCount(info);
    Tcl_Obj* options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    // Raises the count to one and no further: Tcl_DictObjPut panics on a shared object.
    Tcl_IncrRefCount(options);
    Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
    Tcl_IncrRefCount(key);
    Tcl_DictObjPut(nullptr, options, key, info);
    Tcl_SetReturnOptions(interp, options);
    // The error script that follows reads the peer's error information here.
    Tcl_SetVar2Ex(interp, "errorInfo", nullptr, info, TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    Tcl_DecrRefCount(info);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int processNameCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    trace(__LINE__, "qzt_RPCProcessNameCmd");
    // Without an argument the command only asks; either way it answers with the name now in force.
    if (argc > 1)
        st.processName = argv[1];
    setResult(interp, st.processName);
    return TCL_OK;
}

int closeCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    trace(__LINE__, "qzt_RPCCloseCmd");
    return qzt_RPCClose(interp, argc > 1 ? argv[1] : nullptr);
}

int blockedCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    Tcl_ResetResult(interp);
    int busy = qzt_RPCBlocked(interp, argc > 1 ? argv[1] : nullptr);
    // The negative value means an error whose message is already in the result, so the result is
    // left alone.
    if (busy < 0)
        return TCL_ERROR;
    setResult(interp, busy ? "1" : "0");
    return TCL_OK;
}

const char* stateWord()
{
    switch (qzt_cdbg_ostrel_blocked) {
    case 0: return "ostrel_is_unblocked";
    case 1: return "ostrel_is_blocked";
    case 2: return "ostrel_has_signalled";
    // Scripts can write any integer through the linked variable, so this also covers values
    // outside 0 to 3.
    default: return "ostrel_is_switching";
    }
}

int notifyTarrowCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    RpcThreadState& st = tclrpc_state();
    bool changed = false;
    // The position is the state value: "signal" is entry 2, which stateWord reports as
    // ostrel_has_signalled.
    static const char* kStates[] = {"unblocked", "blocked", "signal", "switch"};
    // Stops after the first state word, so a trace word must come before it: "enabletrace blocked"
    // turns notifying on, sets 1 and refreshes the variable.
    for (int i = 1; i < argc && !changed; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "enabletrace") == 0) {
            st.notify = true;
            continue;
        }
        if (std::strcmp(w, "disabletrace") == 0) {
            st.notify = false;
            continue;
        }
        for (int s = 0; s < 4; ++s)
            if (std::strcmp(w, kStates[s]) == 0) {
                qzt_cdbg_ostrel_blocked = s;
                changed = true;
                break;
            }
    }
    if (changed)
        updateLinked(interp);
    setResult(interp, stateWord());
    return TCL_OK;
}

// Puts the state aside and sets it to 0, so calls on RPC_OSTREL records go through until
// forceRestoreCmd.
int forceUnblockCmd(ClientData, Tcl_Interp* interp, int, CmdArgs)
{
    g_savedBlocked = qzt_cdbg_ostrel_blocked;
    qzt_cdbg_ostrel_blocked = 0;
    updateLinked(interp);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int forceRestoreCmd(ClientData, Tcl_Interp* interp, int, CmdArgs)
{
    // Restores only while the state is still 0, so one set since the forced unblock is not
    // overwritten.
    if (qzt_cdbg_ostrel_blocked == 0) {
        qzt_cdbg_ostrel_blocked = g_savedBlocked;
        updateLinked(interp);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int notOstrelCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    const char* name = argc > 1 ? argv[1] : "";
    RpcChannelRef rec = tclrpc_find(name);
    if (!rec) {
        setResult(interp, std::string("qzt_RPCNotOstrelConnection: Bad channel ") + name);
        return TCL_ERROR;
    }
    // From now on the blocked state no longer stops calls on this connection or runs the hook for
    // them.
    rec->flags &= ~RPC_OSTREL;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int logMsgCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    Tcl_DString words;
    Tcl_DStringInit(&words);
    // Starts at word 0, so the log line begins with the command's own name.
    for (int i = 0; i < argc; ++i)
        Tcl_DStringAppendElement(&words, argv[i]);
    tclrpc_user_log(Tcl_DStringValue(&words));
    Tcl_DStringFree(&words);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int initCmd(ClientData, Tcl_Interp* interp, int argc, CmdArgs argv)
{
    if (argc != 2)
        return usage(interp, argv[0], " name");
    return qzt_RPC_Init(interp, argv[1]);
}

}  // namespace

// May be called again: the commands are created anew, the threshold goes back to 4096 and the
// process name is replaced. The debug switches and the message limit change only when their
// variables hold a usable value.
int qzt_RPC_Init(Tcl_Interp* interp, const char* processName)
{
    RpcThreadState& st = tclrpc_state();
    st.initialised = true;
    st.threshold = 4096;
    if (!st.logStream)
        st.logStream = stderr;
    static const struct {
        const char* name;
        Tcl_CmdProc* proc;
    } kCommands[] = {
        {"qzt_MakeRPCServer", makeServerCmd},
        {"qzt_MakeRPCClient", makeClientCmd},
        {"qzt_RPC", rpcCmd},
        {"qzt_RDO", rdoCmd},
        {"qzt_RPCDebug", debugCmd},
        {"qzt_RDOError", rdoErrorCmd},
        {"qzt_RPCProcessName", processNameCmd},
        {"qzt_RPCClose", closeCmd},
        {"qzt_RPCBlocked", blockedCmd},
        {"qzt_cdbg_notify_tarrow", notifyTarrowCmd},
        {"qzt_cdbg_force_unblock", forceUnblockCmd},
        {"qzt_cdbg_force_restore", forceRestoreCmd},
        {"qzt_RPCNotOstrelConnection", notOstrelCmd},
        {"qzt_RPCLogMsg", logMsgCmd},
    };
    for (const auto& c : kCommands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
    st.processName = processName ? processName : "NoName";
    Tcl_CmdInfo info;
    // Looked up here once, so the hook command must exist before this call unless the name is
    // "U/I". Connections made afterwards take their RPC_OSTREL flag from it.
    st.isGuiShell = Tcl_GetCommandInfo(interp, kHookName, &info) != 0 || st.processName == "U/I";
    // Removes the link of an earlier start, so the variable is not linked twice.
    Tcl_UnlinkVar(interp, "::cdbg_ostrel_blocked");
    Tcl_LinkVar(interp, "::cdbg_ostrel_blocked", reinterpret_cast<char*>(&qzt_cdbg_ostrel_blocked),
                TCL_LINK_INT);
    if (const char* env = std::getenv("QZT_RPCDebug")) {
        // A plain number such as "5" applies to every process. With a name in front, "worker5"
        // sets 5 in the process named "worker" and leaves the others as they are.
        if (std::isdigit(static_cast<unsigned char>(env[0])))
            st.debug = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
        else if (std::strncmp(env, st.processName.c_str(), st.processName.size()) == 0 &&
                 !st.processName.empty())
            st.debug = static_cast<unsigned>(std::strtoul(env + st.processName.size(), nullptr, 10));
    }
    if (const char* env = std::getenv("QZT_RPCMaxMessage")) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(env, &end, 10);
        // Only a whole nonzero number is taken; anything else leaves the limit in force.
        if (end != env && *end == '\0' && n > 0)
            st.maxMessage = n;
    }
    if (const char* env = std::getenv("QZT_RPCToken")) {
        // A variable that is set but empty still counts as given: it means no token, and
        // makeServerCmd then refuses hosts that are not loopback.
        st.token = env;
        st.tokenFromEnv = true;
    } else if (st.tokenFromEnv) {
        // The variable went away since the last start: the token file holds again.
        st.token.clear();
        st.tokenFromEnv = false;
    }
    return TCL_OK;
}

int tclrpc_package_init(Tcl_Interp* interp)
{
    if (Tcl_PkgProvide(interp, "rookery", "1.0") != TCL_OK)
        return TCL_ERROR;
    // Loading the package creates this one command; the others appear when a script calls it with
    // a process name.
    Tcl_CreateCommand(interp, "qzt_RPCInit", initCmd, nullptr, nullptr);
    return TCL_OK;
}

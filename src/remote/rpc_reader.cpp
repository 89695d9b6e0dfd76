// The channel reader: takes whole frames off a connection and acts on each kind.
//
// Input is gathered in the record's buffer and handled frame by frame, so a frame split
// over several reads and several frames in one read both come out whole and in order.
// Each frame leaves the buffer before it is acted on: evaluating a request may run a
// nested event loop that reads the next frames of the same channel.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "remote/rpc.h"
#include "remote/rpc_frame.h"
#include "types/diaglog.h"

namespace {

// Bytes read per call: bounds what a peer can make us hold beyond the current frame.
constexpr size_t kReadChunk = 1 << 20;

void closeLater(ClientData)
{
    RpcThreadState& st = tclrpc_state();
    // The list is taken out before anything is closed, so a record queued during these closes
    // finds an empty list and schedules a new idle call. The local list holds its references until
    // every close has returned.
    auto pending = std::move(st.pendingClose);
    st.pendingClose.clear();
    for (auto& rec : pending)
        qzt_CloseProc(rec.get());
}

// A frame the reader cannot take: the record stops reading and is closed when idle.
void badHeader(const RpcChannelRef& rec, std::string_view header)
{
    RpcThreadState& st = tclrpc_state();
    if (st.badHeaderHook)
        st.badHeaderHook();
    std::fprintf(stderr, "qzt_DoIt: incorrect read of header! lenbuf=%.10s\n",
                 std::string(header.substr(0, 10)).c_str());
    rec->flags &= ~RPC_BUSY;
    rec->flags |= RPC_ERROR;
    tclrpc_mark_lost(*rec, "FRAME", "incorrect frame header on channel " + rec->name);
    // The header argument may be a view into this buffer, so it has to be printed before the
    // buffer is cleared.
    rec->inbuf.clear();
    // Tcl finds the handler by channel, procedure and client data, so these must match the ones it
    // was created with. With RPC_ERROR set and handlerInstalled false, qzt_DoIt returns at once if
    // it is entered again before the close.
    if (rec->handlerInstalled && !rec->channelGone) {
        Tcl_DeleteChannelHandler(rec->inChan, qzt_DoIt, rec.get());
        rec->handlerInstalled = false;
    }
    // One idle call closes all queued records, so it is scheduled only for the first. The test
    // must come before the push, or the list would never be empty here.
    if (st.pendingClose.empty())
        Tcl_DoWhenIdle(closeLater, nullptr);
    st.pendingClose.push_back(rec);
}

void refuse(const RpcChannelRef& rec, const char* why)
{
    RpcThreadState& st = tclrpc_state();
    std::fprintf(stderr, "RPC(%s): %s on channel %s; closing it\n", st.processName.c_str(), why,
                 rec->name.c_str());
    // Unlike badHeader, this closes the channel immediately. The loss is recorded first, and
    // callers must do no more with the frame once this returns.
    tclrpc_mark_lost(*rec, "REFUSED", std::string(why) + " on channel " + rec->name);
    rec->flags |= RPC_ERROR;
    qzt_CloseProc(rec.get());
}

bool sameToken(std::string_view a, std::string_view b)
{
    // Compared in time independent of where they differ.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    // The loop runs over the whole of a, with 0 standing in beyond the end of b. A longer b is
    // caught by the size test that set diff. The caller passes the peer's token as a, so the
    // number of rounds follows the peer's text.
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

void writeOut(RpcChannel& rec, const RpcFrameText& f, int site)
{
    // Only a partial write makes the channel unusable. When nothing went out, the stream is still
    // at a frame boundary and the record stays open.
    RpcWrite w = tclrpc_write_frame(rec, f.text, f.length, site);
    if (w == RpcWrite::Partial) {
        // The peer's reader is now out of step with this channel: it cannot be used again.
        tclrpc_mark_lost(rec, "WRITE", "write failed on channel " + rec.name);
        rec.flags |= RPC_ERROR;
        qzt_CloseProc(&rec);
    }
}

void answerEvaluation(const RpcChannelRef& rec, int code)
{
    RpcThreadState& st = tclrpc_state();
    Tcl_Interp* interp = rec->interp;
    // A failure is answered with two frames: "x" with the code and return options, then "r" with
    // the error message. The order matters, because the receiving side stores the "x" values and
    // attaches them to the next "r".
    if (code != TCL_OK) {
        Tcl_Obj* options = Tcl_GetReturnOptions(interp, code);
        // The options object arrives without a reference of its own. Holding one keeps its string
        // valid while the frame is built.
        Tcl_IncrRefCount(options);
        Tcl_DString frame;
        Tcl_DStringInit(&frame);
        tclrpc_status_frame(st, &frame, 'x', code, Tcl_GetString(options), rec->index);
        // This frame lives in its own DString, not in the shared frame text, and must be freed
        // only after the write.
        writeOut(*rec, {Tcl_DStringValue(&frame), static_cast<size_t>(Tcl_DStringLength(&frame))}, __LINE__);
        Tcl_DStringFree(&frame);
        Tcl_DecrRefCount(options);
        Tcl_SetVar2(interp, "errorInfo", nullptr, "", TCL_GLOBAL_ONLY);
        if (st.errorAnswerHook)
            st.errorAnswerHook();
        // A partial write of the "x" frame closes the channel, and then no "r" frame may follow.
        if (rec->flags & RPC_CLOSED)
            return;
    }
    // After a failure this is the error message, so the "r" frame has the same form in both cases.
    const char* result = Tcl_GetStringResult(interp);
    writeOut(*rec, tclrpc_request_frame(st, 'r', result, rec->index), __LINE__);
}

// Acts on one decoded frame; elements are the split list after the id.
void act(const RpcChannelRef& rec, char kind, int count, Tcl_Obj** elems)
{
    RpcThreadState& st = tclrpc_state();
    Tcl_Interp* interp = rec->interp;
    // Setting bit 0x20 turns an ASCII capital into its small letter, 'R' (0x52) into 'r' (0x72),
    // so compressed and plain frames share a branch.
    switch (kind | 0x20) {  // lower case
    case 'e':
    case 'a': {
        const bool answer = (kind | 0x20) == 'e';
        const char* first = count > 0 ? Tcl_GetString(elems[0]) : "";
        // Only a request without any element is dropped here. An incomplete command is reported
        // but goes on, so that for "e" the evaluation error can travel back as the answer.
        if (count != 1 || !Tcl_CommandComplete(first)) {
            std::fprintf(stderr,
                         answer ? "RPC(%s): Bad RPC command received! (%s)\n"
                                : "RPC(%s): Bad Async RPC command received! (%s)\n",
                         st.processName.c_str(), first);
            if (count == 0)
                return;
        }
        // This test stands before both evaluations, so no request runs on a record that is not
        // authorised. The "i" branch sets the flag when the token matches.
        if (!rec->authorised) {
            refuse(rec, "request before a valid token");
            return;
        }
        if (answer) {
            int code = Tcl_EvalEx(interp, first, -1, TCL_EVAL_GLOBAL);
            if (st.debug & RPCDBG_STATUS)
                diagnostic_log(__FILE__, __LINE__, "status(%s): %d", st.processName.c_str(), code);
            if (st.debug & RPCDBG_RESULT)
                diagnostic_log(__FILE__, __LINE__, "reponse(%s): \"%s\"", st.processName.c_str(),
                               tclrpc_printable(Tcl_GetStringResult(interp)));
            // The script may have closed this very channel. The record itself is still there,
            // because qzt_DoIt holds a reference to it.
            if (!(rec->flags & RPC_CLOSED))
                answerEvaluation(rec, code);
        } else {
            // The old value needs its own reference, since setting the variable could release the
            // last one. Restoring it matters for nesting: if a request from channel B runs inside
            // one from A, rpcFile names A again afterwards.
            Tcl_Obj* saved = Tcl_GetVar2Ex(interp, "rpcFile", nullptr, TCL_GLOBAL_ONLY);
            if (saved)
                Tcl_IncrRefCount(saved);
            Tcl_SetVar2(interp, "rpcFile", nullptr, rec->name.c_str(), TCL_GLOBAL_ONLY);
            // An "a" request sends nothing back, so its completion code shows up only in the
            // status trace.
            int code = Tcl_EvalEx(interp, first, -1, TCL_EVAL_GLOBAL);
            if (st.debug & RPCDBG_STATUS)
                diagnostic_log(__FILE__, __LINE__, "status(%s): %d", st.processName.c_str(), code);
            if (saved) {
                Tcl_SetVar2Ex(interp, "rpcFile", nullptr, saved, TCL_GLOBAL_ONLY);
                Tcl_DecrRefCount(saved);
            }
        }
        return;
    }
    case 'r': {
        rec->flags &= ~RPC_BUSY;
        RpcResponse resp;
        // Code and options come from the "x" frame received before this one; without one the code
        // is 0. Both are reset below so that they are not attached to the next response as well.
        resp.code = rec->pendingStatus;
        resp.result = count > 0 ? Tcl_GetString(elems[0]) : "";
        resp.options = std::move(rec->pendingOptions);
        if (st.debug & RPCDBG_RESPONSE)
            diagnostic_log(__FILE__, __LINE__, "Push Response (%s,%s): <%d> <%s>", st.processName.c_str(),
                           rec->name.c_str(), resp.code, tclrpc_printable(resp.result.c_str()));
        if (st.debug & RPCDBG_RESULT)
            diagnostic_log(__FILE__, __LINE__, "reponse(%s): \"%s\"", st.processName.c_str(),
                           tclrpc_printable(resp.result.c_str()));
        rec->responses.push_back(std::move(resp));
        rec->pendingStatus = 0;
        rec->pendingOptions.clear();
        return;
    }
    case 'x': {
        int code = 0;
        // The null interpreter keeps a malformed number from leaving an error message in the
        // result.
        if (count > 0)
            Tcl_GetInt(nullptr, Tcl_GetString(elems[0]), &code);
        // Nothing is queued yet and RPC_BUSY stays set: the exchange is complete only when the "r"
        // frame arrives.
        rec->pendingStatus = code;
        rec->pendingOptions = count > 1 ? Tcl_GetString(elems[1]) : "";
        return;
    }
    case 'c': {
        writeOut(*rec, tclrpc_index_frame(st, rec->index, rec->index, rec->presentToken), __LINE__);
        return;
    }
    case 'i': {
        int index = 0;
        if (count > 0)
            Tcl_GetInt(nullptr, Tcl_GetString(elems[0]), &index);
        // The index chosen by the peer is adopted, so ids of later frames on this record carry it
        // in their top bits.
        rec->index = static_cast<unsigned long>(index);
        // With no token configured, authorised keeps the value it already had; the handshake then
        // changes only the index.
        if (!st.token.empty()) {
            if (count > 1 && sameToken(Tcl_GetString(elems[1]), st.token))
                rec->authorised = true;
            else
                refuse(rec, "handshake without the expected token");
        }
        return;
    }
    case 'z':
        // The record is still used after the close, which works because the caller's reference
        // keeps it alive.
        qzt_RPCClose(interp, rec->name.c_str());
        rec->flags &= ~(RPC_BUSY | RPC_ERROR);
        rec->pendingStatus = 0;
        return;
    default:  // "X": only traced
        return;
    }
}

// Handles the whole frame of the given length at the front of the buffer, taking it off
// the buffer before acting on it.
void handleFrame(const RpcChannelRef& rec, size_t length)
{
    RpcThreadState& st = tclrpc_state();
    RpcDecoded dec;
    // This is a view into the record's buffer, and the decoded texts may point into it too, so all
    // of them are used or copied before the erase below.
    std::string_view frame(rec->inbuf.data(), length);
    if (!tclrpc_decode_frame(frame, st.maxMessage, dec)) {
        badHeader(rec, frame);
        return;
    }
    tclrpc_note_received(dec.id);
    diagnostic_log(__FILE__, __LINE__, "tclrpc_receive(0x%lx)", static_cast<unsigned long>(dec.id));
    Tcl_Interp* interp = rec->interp;
    if (st.debug & RPCDBG_READ) {
        std::string shown = std::string(dec.trace) + std::string(dec.text);
        diagnostic_log(__FILE__, __LINE__, "read(%s,%s): <%s>", st.processName.c_str(), rec->name.c_str(),
                       tclrpc_printable(shown.c_str()));
    }
    // The text is copied before any script runs. A nested read could change the input buffer, and
    // a nested decode would overwrite the shared buffer that holds inflated text.
    Tcl_Obj* list = Tcl_NewStringObj(dec.text.data(), static_cast<int>(dec.text.size()));
    Tcl_IncrRefCount(list);
    const char kind = dec.kind;
    // Whatever runs below may read the next frames of this channel.
    rec->inbuf.erase(0, length);
    int count = 0;
    Tcl_Obj** elems = nullptr;
    // A payload that is not a valid list loses only that frame. It has already left the buffer, so
    // reading goes on with the next one.
    if (Tcl_ListObjGetElements(interp, list, &count, &elems) != TCL_OK) {
        std::fprintf(stderr, "RPC(%s): Bad RPC message received: %s\n", st.processName.c_str(),
                     Tcl_GetStringResult(interp));
        diagnostic_log(__FILE__, __LINE__, "RPC(%s) tclrpc_receive: bad message %s", st.processName.c_str(),
                       tclrpc_printable(Tcl_GetStringResult(interp)));
    } else {
        // The list's elements stay valid while the list is held, even if scripts run.
        act(rec, kind, count, elems);
    }
    Tcl_DecrRefCount(list);
    // Clears what the request left in the interpreter, so the next frame does not start with an
    // old result.
    Tcl_ResetResult(interp);
}

enum class ReadOutcome { Data, NoData, Eof, Failed };

ReadOutcome readSome(const RpcChannelRef& rec, size_t want)
{
    RpcThreadState& st = tclrpc_state();
    if (st.debug & RPCDBG_TRACE)
        diagnostic_log(__FILE__, __LINE__, "attempt read(%s,%s):", st.processName.c_str(), rec->name.c_str());
    // Read through a fixed scratch block and append: sizing the buffer up front would clear
    // a whole frame's worth of bytes on every short read.
    static char scratch[1 << 16];
    if (rec->inbuf.capacity() < rec->inbuf.size() + want)
        rec->inbuf.reserve(rec->inbuf.size() + want);
    size_t got = 0;
    while (got < want) {
        // Each block is appended at once, before any script can run, so the static scratch can be
        // shared by all channels.
        int n = Tcl_Read(rec->inChan, scratch, static_cast<int>(std::min(want - got, sizeof scratch)));
        if (n > 0) {
            rec->inbuf.append(scratch, static_cast<size_t>(n));
            got += static_cast<size_t>(n);
            continue;
        }
        // An end or error met after some bytes is not reported yet. The caller handles the new
        // data first and meets the condition on its next call.
        if (got > 0)
            return ReadOutcome::Data;
        if (n < 0) {
            int err = Tcl_GetErrno();
            if (err == EAGAIN)
                return ReadOutcome::NoData;
            // A reset by the peer is treated like an ordinary end of file, not as a read failure.
            if (err == ECONNRESET)
                return ReadOutcome::Eof;
            std::fprintf(stderr, "%s:%d:RPC(%s) Error on channel %s: %s %s\n", __FILE__, __LINE__,
                         st.processName.c_str(), rec->name.c_str(), Tcl_ErrnoId(), Tcl_ErrnoMsg(err));
            return ReadOutcome::Failed;
        }
        // Zero bytes can mean the end of the stream or just no input at the moment, and only
        // Tcl_Eof tells them apart.
        return Tcl_Eof(rec->inChan) ? ReadOutcome::Eof : ReadOutcome::NoData;
    }
    return ReadOutcome::Data;
}

}  // namespace

void qzt_DoIt(ClientData cd, int mask)
{
    // This reference keeps the record alive to the end of the call, even when a script closes the
    // channel. The client data must therefore belong to a record that is already held by a shared
    // pointer.
    RpcChannelRef rec = static_cast<RpcChannel*>(cd)->shared_from_this();
    RpcThreadState& st = tclrpc_state();
    if (rec->flags & RPC_CLOSED || rec->channelGone || (rec->flags & RPC_ERROR && !rec->handlerInstalled))
        return;
    // Only a pure exception event is handled here; one combined with readable input goes through
    // the normal read path.
    if (mask == TCL_EXCEPTION) {
        if (Tcl_InputBlocked(rec->inChan) || Tcl_GetErrno() == EAGAIN)
            return;
        if (Tcl_Eof(rec->inChan)) {
            std::fprintf(stderr, "%s:%d:(%s) Unexpected EOF on socket channel %s\n", __FILE__, __LINE__,
                         st.processName.c_str(), rec->name.c_str());
        } else {
            int err = Tcl_GetErrno();
            std::fprintf(stderr, "%s:%d:(%s) Unexpected Exception on socket channel %s\n%s: %s\n", __FILE__,
                         __LINE__, st.processName.c_str(), rec->name.c_str(), Tcl_ErrnoId(),
                         Tcl_ErrnoMsg(err));
        }
        qzt_RPCClose(rec->interp, rec->name.c_str());
        return;
    }
    Tcl_Interp* interp = rec->interp;
    // The handler can run while a script waits in the event loop, so that script's result is put
    // aside. Every exit below is a break, which ensures that the restore at the end is reached; a
    // return would skip it.
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    ReadOutcome last = ReadOutcome::Data;
    for (;;) {
        // Handle every whole frame already here.
        bool bad = false;
        size_t need = 0;
        while (!(rec->flags & RPC_CLOSED)) {
            // Reset for each scan, so fewer than ten buffered bytes give a need of 0 and the
            // default chunk is read.
            size_t length = 0;
            RpcScan scan = tclrpc_scan_header(rec->inbuf, st.maxMessage, &length);
            if (scan == RpcScan::Bad) {
                badHeader(rec, rec->inbuf);
                bad = true;
                break;
            }
            if (scan == RpcScan::NeedMore) {
                // If the frame takes 3000010 bytes and 1000010 are here, need is 2000000. That
                // exceeds kReadChunk (1048576), so the next read asks for the whole remainder.
                need = length > rec->inbuf.size() ? length - rec->inbuf.size() : 0;
                break;
            }
            handleFrame(rec, length);
        }
        if (bad || rec->flags & RPC_CLOSED || rec->channelGone)
            break;
        // last starts as Data, so frames left in the buffer are handled first and then at least
        // one read is tried. The loop ends once a read brings nothing.
        if (last != ReadOutcome::Data)
            break;
        last = readSome(rec, std::max(need, kReadChunk));
        if (rec->flags & RPC_CLOSED || rec->channelGone)
            break;
        if (last == ReadOutcome::Eof || last == ReadOutcome::Failed) {
            // Frames that arrived whole before the end are still handled.
            while (!(rec->flags & RPC_CLOSED)) {
                size_t length = 0;
                // An unfinished or bad frame at the end just stops this loop, as the channel is
                // closed below anyway.
                if (tclrpc_scan_header(rec->inbuf, st.maxMessage, &length) != RpcScan::Ready)
                    break;
                handleFrame(rec, length);
            }
            // One of the last frames, such as "z", may have closed the channel already; the end is
            // then expected and is not reported as a loss.
            if (!(rec->flags & RPC_CLOSED)) {
                if (last == ReadOutcome::Eof)
                    std::fprintf(stderr, "%s: Unexpected EOF on RPC channel %s\n", st.processName.c_str(),
                                 rec->name.c_str());
                if (last == ReadOutcome::Eof)
                    tclrpc_mark_lost(*rec, "EOF", "Unexpected EOF on RPC channel " + rec->name);
                else
                    tclrpc_mark_lost(
                        *rec, "READ",
                        std::string("Error on channel ") + rec->name + ": " + Tcl_ErrnoMsg(Tcl_GetErrno()));
                rec->flags |= RPC_ERROR;
                qzt_CloseProc(rec.get());
            }
            break;
        }
    }
    Tcl_RestoreInterpState(interp, saved);
}

// Remote calls between Tcl interpreters: the direct calls behind the Tcl commands.
//
// Each Tcl command of the package is a thin parser over one of these calls. They run on
// the thread that owns the interpreter, inside its event loop; records and thread state
// are those of rpc_state.h, frames those of rpc_frame.h.
#pragma once

#include <tcl.h>

#include <string>

#include "remote/rpc_state.h"

/// Process-wide blocked state linked to ::cdbg_ostrel_blocked: 0 unblocked, 1 blocked,
/// 2 signalled, 3 switching.
extern int qzt_cdbg_ostrel_blocked;

/// Sets the stub table from the interpreter; the package entry and tests call it before
/// any other call here. Returns TCL_OK or TCL_ERROR with the interpreter's message.
int tclrpc_init_stubs(Tcl_Interp* interp);

/// Provides the package "rookery" 1.0 and creates qzt_RPCInit; TCL_OK.
int tclrpc_package_init(Tcl_Interp* interp);

/// Creates the commands, names the process (nullptr gives "NoName"), links the blocked
/// state and reads QZT_RPCDebug, QZT_RPCMaxMessage and QZT_RPCToken; TCL_OK.
int qzt_RPC_Init(Tcl_Interp* interp, const char* processName);

/// Threshold of compression: n, or 0 (off) when n is negative.
void qzt_SetRPCCompressionThreshold(int n);
int qzt_GetRPCCompressionThreshold();

void qzt_RPCActive(RpcChannel& rec);
void qzt_RPCInactive(RpcChannel& rec);

/// The close handler: runs once per record (close script, responses, table entry).
void qzt_CloseProc(ClientData rec);

/// Tcl's close handler of every record's channel: marks the channel gone, then closes.
void tclrpc_channel_closed(ClientData rec);

/// Accept handler of a listening socket (clientData is the listening record).
void qzt_MakeConnection(ClientData listening, Tcl_Channel chan, char* host, int port);

/// The channel handler of every connection: reads and acts on whole frames.
void qzt_DoIt(ClientData rec, int mask);

/// Answers the peer's waiting call with a failure ("x" then an empty "r" frame).
int qzt_RPCCallAbort(Tcl_Interp* interp, const char* channelName, const char* options, int code);

/// Sends "z" and closes the channel; Tcl completion code.
int qzt_RPCClose(Tcl_Interp* interp, const char* channelName);

/// 1 when a qzt_RPC call on the channel waits for its answer, else 0; -1 with the
/// interpreter's result set when the channel is unknown.
int qzt_RPCBlocked(Tcl_Interp* interp, const char* channelName);

/// Writes "usrlog(%s): %s" to the diagnostic log when the logmsg switch is on.
void tclrpc_user_log(const char* text);

/// True for a peer address that is loopback: 127.0.0.0/8, ::1 and ::ffff:127.x.x.x.
bool tclrpc_is_loopback_address(const char* host);

/// True for a listening host that binds loopback only ("localhost" or a loopback address).
bool tclrpc_is_loopback_host(const char* host);

/// Notes why a connection was lost (the errorCode word and the text) unless a reason is
/// already noted; a call waiting on the connection reports it.
void tclrpc_mark_lost(RpcChannel& rec, const char* code, std::string reason);

/// Tests only: the largest announced length accepted from a peer, and the shared token
/// (which then stands in place of the token file, as QZT_RPCToken does).
void tclrpc_set_max_message(uint64_t bytes);
void tclrpc_set_token(const char* token);

extern "C" {
/// Sends an "e" frame with the command and waits for its answer; Tcl completion code.
int qzt_RPC(Tcl_Interp* interp, const char* channelName, Tcl_DString* command, int eventMask);
/// Sends an "a" frame (wrapped for the callback and error scripts, either may be null).
int qzt_RDO(Tcl_Interp* interp, const char* channelName, Tcl_DString* command, const char* callback,
            const char* onError);
}

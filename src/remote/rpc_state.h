// Records of the remote call extension: channel records, responses and per-thread state.
//
// Everything here belongs to the thread that owns the interpreter; records are shared
// pointers so that a reader or a waiting call can hold one across nested event loops
// while the channel is closed underneath it.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Channel record flags.
enum : unsigned {
    RPC_BUSY = 1u,     // an "e" request is waiting for its answer
    RPC_CLOSED = 2u,   // the close handler has run
    RPC_ERROR = 4u,    // a transport error was seen
    RPC_SIGIO = 8u,    // listening option -sigio given
    RPC_ACTIVE = 16u,  // a qzt_RPC call is in progress
    RPC_OSTREL = 32u,  // the peer is the simulator as seen from the GUI shell
};

// Debug switches (thread state's debug flags).
enum : unsigned {
    RPCDBG_READ = 1u,
    RPCDBG_WRITE = 2u,
    RPCDBG_STATUS = 4u,
    RPCDBG_RESULT = 8u,
    RPCDBG_TRACE = 16u,
    RPCDBG_ARGS = 32u,
    RPCDBG_RESPONSE = 64u,
    RPCDBG_TIMEOUT = 128u,
    RPCDBG_COMPRESSIONTHRESHOLD = 256u,
    RPCDBG_TIMERPC = 512u,
    RPCDBG_LOGMSG = 2048u,
};

struct RpcResponse {
    int code = 0;
    std::string result;
    std::string options;
};

struct RpcChannel : std::enable_shared_from_this<RpcChannel> {
    Tcl_Channel inChan = nullptr;
    Tcl_Channel outChan = nullptr;
    Tcl_Interp* interp = nullptr;
    std::string connectScript;           // listening records only; empty when none
    std::string closeScript;             // empty when none
    std::vector<RpcResponse> responses;  // a stack: back() is the top
    int pendingStatus = 0;
    std::string pendingOptions;
    unsigned flags = 0;
    std::string name;
    unsigned long index = 0;

    // Bytes received but not yet handled as whole frames.
    std::string inbuf;
    // Accepted connections: requests are refused until the handshake carried the token.
    bool authorised = true;
    // Client connections: the token this side presents (empty: none).
    std::string presentToken;
    // Why the connection was lost, for the call that was waiting on it: the errorCode word
    // and the text (empty while the connection is sound).
    std::string lostCode;
    std::string lostReason;
    // Listening records: bound to a loopback address, so peers must be loopback too.
    bool loopbackOnly = false;
    bool listening = false;
    // The Tcl channel is gone (closed by Tcl): nothing may touch it any more.
    bool channelGone = false;
    bool registered = false;
    bool handlerInstalled = false;

    ~RpcChannel();
};

using RpcChannelRef = std::shared_ptr<RpcChannel>;

struct RpcThreadState {
    bool initialised = false;
    bool isGuiShell = false;
    std::string processName = "NoName";
    bool haveTable = false;
    std::unordered_map<std::string, RpcChannelRef> channels;
    unsigned debug = 0;
    FILE* logStream = nullptr;  // nullptr means standard error
    bool notify = false;
    int threshold = 0;
    void (*badHeaderHook)() = nullptr;
    void (*errorAnswerHook)() = nullptr;
    uint32_t serial = 0;
    uint32_t received[16][7] = {};
    unsigned receivedCursor[16] = {};
    unsigned long connectionCount = 0;

    // Largest length a peer may announce, for a frame or an uncompressed payload.
    uint64_t maxMessage = 256ull << 20;
    // Shared token that accepted connections must present; empty when off.
    std::string token;
    // QZT_RPCToken was set (even empty): it stands in place of the token file.
    bool tokenFromEnv = false;
    // Records closed by a bad header, released when the event loop is idle.
    std::vector<RpcChannelRef> pendingClose;
};

/// The calling thread's state (created zeroed at first use).
RpcThreadState& tclrpc_state();

/// Tests only: closes nothing, forgets every record and restores the state of a new thread.
void tclrpc_reset_state();

/// The record for a channel name, or null (a thread without a table has none).
RpcChannelRef tclrpc_find(const char* name);

/// Enters a record in the channel table under its name; a record already there is dropped.
void tclrpc_enter(const RpcChannelRef& rec);

// Per-thread state of the remote call extension and the channel table.
#include "remote/rpc_state.h"

#include "remote/rpc.h"

namespace {

// Set once Tcl has begun to finalise: records then leave their channels alone.
bool g_tclFinalised = false;

std::unique_ptr<RpcThreadState>& stateSlot()
{
    static thread_local std::unique_ptr<RpcThreadState> slot;
    return slot;
}

void onTclExit(ClientData) { g_tclFinalised = true; }

}  // namespace

RpcThreadState& tclrpc_state()
{
    auto& slot = stateSlot();
    if (!slot) {
        slot = std::make_unique<RpcThreadState>();
        static bool exitHandler = false;
        if (!exitHandler) {
            exitHandler = true;
            Tcl_CreateExitHandler(onTclExit, nullptr);
        }
    }
    return *slot;
}

void tclrpc_reset_state()
{
    auto& slot = stateSlot();
    if (slot) {
        // Records still on a live channel let go of it as their release would.
        auto table = std::move(slot->channels);
        auto pending = std::move(slot->pendingClose);
        slot = std::make_unique<RpcThreadState>();
        table.clear();
        pending.clear();
        return;
    }
    slot = std::make_unique<RpcThreadState>();
}

RpcChannelRef tclrpc_find(const char* name)
{
    RpcThreadState& st = tclrpc_state();
    if (!name || !st.haveTable)
        return nullptr;
    auto it = st.channels.find(name);
    return it == st.channels.end() ? nullptr : it->second;
}

void tclrpc_enter(const RpcChannelRef& rec)
{
    RpcThreadState& st = tclrpc_state();
    st.haveTable = true;
    st.channels[rec->name] = rec;
}

RpcChannel::~RpcChannel()
{
    if (channelGone || g_tclFinalised || !inChan)
        return;
    if (handlerInstalled)
        Tcl_DeleteChannelHandler(inChan, qzt_DoIt, this);
    Tcl_DeleteCloseHandler(inChan, tclrpc_channel_closed, this);
    if (registered && interp)
        Tcl_UnregisterChannel(interp, inChan);
}

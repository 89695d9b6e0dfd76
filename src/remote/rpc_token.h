// The shared token of a user's remote call servers and clients.
//
// Unless QZT_RPCToken says otherwise, every server of a user presents and demands one
// secret kept in a file only that user can read: made at random by the first server, read
// by the others and by the clients of the same user.
#pragma once

#include <string>

#include "remote/rpc_state.h"

/// The folder that holds the token file: "$XDG_RUNTIME_DIR/rookery" when that variable
/// names a folder, else "$HOME/.rookery"; empty when neither is set.
std::string tclrpc_token_folder();

/// Gives a server its token: the variable's value when QZT_RPCToken was set (empty means
/// none), else the token file, made with a new random secret when missing. False with
/// why set when the file cannot be made or is not private.
bool tclrpc_server_token(RpcThreadState& st, std::string* why);

/// The token a client presents: the variable's value when it was set, else this
/// process's own servers' token, else the token file's secret when the file exists and
/// is private (reported on standard error when it is not), else empty.
std::string tclrpc_client_token(const RpcThreadState& st);

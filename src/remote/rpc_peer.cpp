// Which peers a listening socket lets in: loopback servers take loopback peers only,
// since whatever a peer sends is evaluated.
#include <cstring>

#include "platform/net_addr.h"
#include "remote/rpc.h"

bool tclrpc_is_loopback_address(const char* host) { return plat_is_loopback_address(host); }

bool tclrpc_is_loopback_host(const char* host)
{
    return host && (std::strcmp(host, "localhost") == 0 || tclrpc_is_loopback_address(host));
}

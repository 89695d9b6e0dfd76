// Which peers a listening socket lets in: loopback servers take loopback peers only,
// since whatever a peer sends is evaluated.
#include <arpa/inet.h>

#include <cstring>

#include "remote/rpc.h"

bool tclrpc_is_loopback_address(const char* host)
{
    if (!host)
        return false;
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host, &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

bool tclrpc_is_loopback_host(const char* host)
{
    return host && (std::strcmp(host, "localhost") == 0 || tclrpc_is_loopback_address(host));
}

// Network address texts over inet_pton.
#include "platform/net_addr.h"

#include <arpa/inet.h>

bool plat_is_loopback_address(const char* text)
{
    if (!text)
        return false;
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text, &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

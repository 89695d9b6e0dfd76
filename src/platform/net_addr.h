// Network address texts.
#pragma once

/// True when text is a numeric IPv4 address in 127.0.0.0/8, the IPv6 loopback ::1, or
/// an IPv4-mapped IPv6 address of 127.0.0.0/8; false for anything else (names included).
bool plat_is_loopback_address(const char* text);

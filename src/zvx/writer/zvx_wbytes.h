// Big-endian stores and small helpers shared by the writer's source files.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zvxw {

inline unsigned char* put8(unsigned char* p, uint32_t v)
{
    *p++ = static_cast<unsigned char>(v & 0xff);
    return p;
}

inline unsigned char* put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>((v >> 8) & 0xff);
    p[1] = static_cast<unsigned char>(v & 0xff);
    return p + 2;
}

inline unsigned char* put32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>((v >> 16) & 0xff);
    p[2] = static_cast<unsigned char>((v >> 8) & 0xff);
    p[3] = static_cast<unsigned char>(v & 0xff);
    return p + 4;
}

inline unsigned char* put64(unsigned char* p, uint64_t v)
{
    p = put32(p, static_cast<uint32_t>(v >> 32));
    return put32(p, static_cast<uint32_t>(v & 0xffffffffu));
}

inline int16_t get16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

inline uint32_t get32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

/// An environment switch: the default when unset, 1 when empty, else its decimal value.
inline int envSwitch(const char* name, int dflt)
{
    const char* v = std::getenv(name);
    if (!v)
        return dflt;
    if (!*v)
        return 1;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

/// Source-module text of the writer's allocations, for the memory trace.
inline constexpr const char* kWriteFileSource = "src/ostrel/zvxWriteFile";
inline constexpr const char* kThreadSource = "src/ostrel/zvxThread";

}  // namespace zvxw

// Test-only writer of table-of-contents tokens: type definitions, file properties and the
// other top-level tokens, written from the documented layouts with numbers of its own (it
// shares no code with the loader), and a file image whose TOC holds them.
#pragma once

#include "zvx_fixture.h"

#include <string>
#include <vector>

namespace zvxfix {

/// A file image whose TOC is exactly `toc`, with a data channel 1 (one block), a type
/// table of `types` slots and `files` source files; extra TOC-like channels are appended
/// as (channel number, kind, stream) and declared at the start of the TOC.
struct TocChannel {
    int32_t number;
    int kind;
    Bytes stream;
};

inline Image tocImage(int version, const Bytes& toc, int32_t types = 60, int32_t files = 3,
                      const std::vector<TocChannel>& extra = {}) {
    Image img;
    img.version = version;
    Header h;
    h.version = version;
    h.typeCount = types;
    h.numFiles = files;
    h.numSigs = 100;
    img.setHeader(h);
    const bool pieces = version >= 110;
    Chain t = pieces ? Chain(img, 0) : Chain(img, 0, 0, static_cast<int>(h.bytes().size()));
    Chain d(img, 1);
    d.block(pattern(64, 1, true));
    Stream head;
    if (pieces) channelToken(head, version, 1, 1, 0x22000, d.start);
    else channelTokenOld(head, version, 1, 1, 0x22000);
    for (const TocChannel& c : extra) {
        Chain ch(img, c.number);
        ch.block(c.stream);
        if (pieces) channelToken(head, version, c.number, c.kind, 0, ch.start);
    }
    head.raw(toc);
    t.block(head.b);
    return img;
}

/// Type-token writers (after the token byte the slot number, then the operands of the
/// file's version).
struct Tok {
    int version;
    Stream s;
    explicit Tok(int v) : version(v) {}
    Tok& begin(int token, int32_t slot) { s.u8(static_cast<uint32_t>(token)).i32(slot); return *this; }
    Tok& flags(uint32_t f, int since) { if (version >= since) s.i32(f); return *this; }
    Tok& end() { s.u8(28); return *this; }
};

}  // namespace zvxfix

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
                      const std::vector<TocChannel>& extra = {})
{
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
    if (pieces)
        channelToken(head, version, 1, 1, 0x22000, d.start);
    else
        channelTokenOld(head, version, 1, 1, 0x22000);
    for (const TocChannel& c : extra) {
        Chain ch(img, c.number);
        ch.block(c.stream);
        if (pieces)
            channelToken(head, version, c.number, c.kind, 0, ch.start);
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
    Tok& begin(int token, int32_t slot)
    {
        s.u8(static_cast<uint32_t>(token)).i32(slot);
        return *this;
    }
    Tok& flags(uint32_t f, int since)
    {
        if (version >= since)
            s.i32(f);
        return *this;
    }
    Tok& end()
    {
        s.u8(28);
        return *this;
    }
};

}  // namespace zvxfix

namespace zvxfix {

/// A TOC stream (without end token) with every top-level token the loader reads itself, in
/// the layout of versions 142 and later: every type token (slots 1 to 30), a source file,
/// a message definition, the format-letter map, a location, dropped texts, every file
/// property and both meta-data kinds.
inline Bytes everyTokenToc()
{
    Stream s;
    s.u8(3).i32(1).i32(0).i32(255).i32(0).i32(4);                   // integer 0..255
    s.u8(4).i32(2).i64(0x4000000000000000LL).i64(0).i32(0).i32(8);  // real 2.0 downto 0
    s.u8(5).i32(3).i32(0).i32(2).u8(1).i32(0).text("red").text("green").text("blue");
    s.u8(6).i32(4).i32(7).i32(0).u8(255).i32(1).i32(3).u8(0).i32(0);       // array of 1 by 3
    s.u8(7).i32(5).u8(0).i32(0).i32(2).text("a").i32(1).text("b").i32(4);  // record
    s.u8(17).i32(6).i64(0).i64(1000000);                                   // time
    s.u8(18).i32(7).i32(31).i32(0).i32(0x2);                               // signed reg vector
    s.u8(19).i32(8).i32(0).i32(3);
    s.u8(20).i32(9).i32(7).i32(0).i32(0x40000);
    s.u8(21).i32(10).i32(15).i32(0).i32(0x20);
    s.u8(22).i32(11).i32(31).i32(0);
    s.u8(30).i32(12).i32(0).i32(5).i32(12).text("ptr_t").text("").i32(4).text("");
    s.u8(31).i32(13).i32(3).i32(0).i32(0x21).i32(0).i32(2).text("S0").i32(0).text("S1").i32(3);
    s.u8(32).i32(14).i32(7).i32(0).i32(0x20);
    s.u8(34).i32(15).u8(0x41).i32(0).i32(3).text("i").i32(1).text("r").i32(2).text("tag").i32(1);
    s.u8(36).i32(16).u8(0).i32(0).i32(1).text("attr").i32(1);
    s.u8(37).i32(17).u8(0).i32(0).i32(1).text("prv").i32(1);
    s.u8(38).i32(18).i32(0).i32(0).i32(0).i32(1).text("ev").i32(0);
    s.u8(42).i32(19).i32(0).i32(1).i32(2).text("t0").i32(0).text("t1").i32(1);
    s.u8(43).i32(20).i32(0).i32(0).i32(1).text("s").i32(0);
    s.u8(44).i32(21).u8(0).i32(0).i32(1).text("fiber").i32(22);
    s.u8(45).i32(22).u8(0).i32(0).i32(1).text("attr").i32(16);
    s.u8(47).i32(23).i32(0).i32(1).i32(0).i32(2).text("A").i32(0).text("B").i32(1);
    s.u8(48).i32(24).i32(0x1);
    s.u8(49).i32(25).i32(5).i32(3).i32(2).text("x").i32(1).text("y").i32(1).text("z").i32(1).i32(0x401);
    s.u8(52).i32(26).i32(5).i32(0x1);
    s.u8(59).i32(27).u8(0).i32(0x5);
    s.u8(73).i32(28).text("bus_if").i32(0);
    s.u8(74).i32(29).i32(0).i32(-1).u8(1).i32(1).u8(0).i32(0x5);
    s.u8(75).i32(30).i64(0).i64(0x3FF0000000000000LL).i32(0).i32(8);
    s.u8(76).i32(31).i32(0).i32(0).u8(1).i32(24).i32(1).u8(0).i32(0);
    s.u8(78).i32(32);
    s.u8(79).i32(33).i32(8).i32(0).i32(0);
    s.u8(35).i32(1).text("top.v").i32(0);
    s.u8(39).u8(0).i32(3).i32(1).i32(1).text("value %d").text("");
    s.u8(40).u8(0).text("%d %s").text("%i %t");
    s.u8(54).i64(1).i32(2).i64(3).i32(4);
    s.u8(55).text("p").text("q").text("r");
    s.u8(61).u8(0).text("zvxman");
    s.u8(61).u8(1).i32(42);
    s.u8(61).u8(2).text("two");
    s.u8(61).u8(3);
    s.u8(61).u8(4).i32(4);
    s.u8(61).u8(5).i32(-5);
    s.u8(61)
        .u8(6)
        .i64(1700000000)
        .i32(1)
        .i32(2)
        .i32(3)
        .text("user")
        .text("host")
        .text("/work/dir")
        .i64(77)
        .i32(8)
        .text("linux")
        .text("x86_64")
        .i64(9)
        .i32(10)
        .i32(11);
    s.u8(61).u8(7).text("seven");
    s.u8(66).u8(1).text("A").text("B").text("C").text("D");
    s.u8(66).u8(2).text("E").text("F").text("G");
    return s.b;
}

/// A map-channel stream of (archive number, channel) pairs.
inline Bytes mapStream(const std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    Stream s;
    for (const auto& p : pairs)
        s.u8(70).i32(p.first).i32(p.second);
    s.u8(28);
    return s.b;
}

}  // namespace zvxfix

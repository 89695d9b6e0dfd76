// Test-only writer of the symbol loader's tokens (regions, objects, meta channel) in the
// layouts of each format version, written from the documented layouts with code of its
// own, and file images whose TOC holds them.
#pragma once

#include "zvx_toc_fixture.h"

#include <string>
#include <vector>

namespace zvxfix {

// Counts that loadImage copies into the image header. Nothing here checks them against the TOC
// tokens, so a test that writes more types or files than these defaults has to raise them itself.
struct LoadHeader {
    int32_t types = 20;
    int32_t numSigs = 100;
    int32_t decls = 4;
    int32_t files = 3;
};

/// A file image whose TOC is `toc` (for versions 20 and later after a declaration of data
/// channel 1 and of the extra channels; below 20 the TOC is the region itself).
inline Image loadImage(int version, const Bytes& toc, LoadHeader lh = {},
                       const std::vector<TocChannel>& extra = {})
{
    Header h;
    h.version = version;
    h.typeCount = lh.types;
    h.numFiles = lh.files;
    h.numSigs = lh.numSigs;
    h.declCount = lh.decls;
    // Below version 20 the symbol bytes follow channel 1's checkpoint record, unblocked.
    if (version < 20)
        return standardFile(version, {}, false, h, {}, toc).img;
    // From version 20 on the image is built by hand: the header goes in first, then data channel
    // 1, and the TOC block last, because its declaration tokens quote positions that exist only
    // once the channel chains are made.
    Image img;
    img.version = version;
    img.setHeader(h);
    const bool pieces = version >= 110;
    Chain t = pieces ? Chain(img, 0) : Chain(img, 0, 0, static_cast<int>(h.bytes().size()));
    Stream head;
    if (version >= 20) {
        Chain d(img, 1);
        d.block(pattern(64, 1, true));
        if (pieces)
            channelToken(head, version, 1, 1, 0x22000, d.start);
        else
            channelTokenOld(head, version, 1, 1, 0x22000);
        // Each extra stream is written to its own chain before its token, since the token carries
        // the start position of that chain.
        for (const TocChannel& c : extra) {
            Chain ch(img, c.number);
            ch.block(c.stream);
            if (pieces)
                channelToken(head, version, c.number, c.kind, 0, ch.start);
        }
    }
    // The declarations and the caller's tokens go into one block, so a reader meets the channels
    // before the first region or object that refers to them.
    head.raw(toc);
    t.block(head.b);
    return img;
}

/// Token writer over one format version.
struct Toc {
    // Every method tests this version to decide which operands exist. One chain of calls therefore
    // gives the right bytes for each layout, and arguments that a version has no place for are
    // dropped without notice.
    int v;
    Stream s;
    explicit Toc(int version) : v(version) {}

    // ---- common fields ----
    Toc& header(int32_t channel, int32_t first)
    {
        // Three forms of the same pair. Below 20 only the number is written. From 20 to 61 the
        // channel sits above a 24-bit number, so channel 1 with number 20 becomes 0x01000014, and
        // a number above 0xFFFFFF loses its upper bits. From 62 on they are two separate words.
        if (v < 20)
            s.i32(first);
        else if (v <= 61)
            s.i32((static_cast<int64_t>(channel) << 24) | (first & 0xFFFFFF));
        else
            s.i32(channel).i32(first);
        return *this;
    }
    Toc& serial(int32_t n)
    {
        // Serial numbers exist only from version 111; below that the sn arguments of the object
        // methods leave no trace in the stream.
        if (v >= 111)
            s.i32(n);
        return *this;
    }
    Toc& pos(int32_t a, int32_t b)
    {
        s.i32(a).i32(b);
        return *this;
    }
    Toc& extra(const std::vector<int32_t>& values = {})
    {
        // An empty list still writes its zero count from version 101 on, so the call cannot be
        // left out of a token that ends with this list.
        if (v >= 101) {
            s.i32(static_cast<int64_t>(values.size()));
            for (int32_t x : values)
                s.i32(x);
        }
        return *this;
    }

    // ---- regions ----
    /// Token 8 with its header (kind operands follow through the calls below).
    Toc& region(const std::string& name, int kind, int32_t sn = 0, int flags = 0)
    {
        s.u8(8).text(name);
        serial(sn);
        // The flags byte comes between the serial number and the kind, and only from version 100;
        // below that the kind follows the name directly.
        if (v >= 100)
            s.u8(static_cast<uint32_t>(flags));
        s.u8(static_cast<uint32_t>(kind));
        return *this;
    }
    Toc& texts(const std::vector<std::string>& t)
    {
        for (const std::string& x : t)
            s.text(x);
        return *this;
    }
    /// Source information of a design unit (nothing below version 50).
    Toc& source(const std::vector<int32_t>& files = {}, int32_t base = 0)
    {
        if (v < 50)
            return *this;
        s.i32(static_cast<int64_t>(files.size()));
        // With no files the zero count is the whole operand and the positions are left out as
        // well. With two files and base 0, version 113 writes 2, the two file numbers and then 0
        // to 5; version 50 stops after 3.
        if (files.empty())
            return *this;
        for (int32_t f : files)
            s.i32(f);
        for (int i = 0; i < 4; ++i)
            s.i32(base + i);
        if (v >= 113)
            s.i32(base + 4).i32(base + 5);
        return *this;
    }
    Toc& line(int32_t a = 7, int32_t b = 11)
    {
        if (v >= 60)
            pos(a, b);
        return *this;
    }
    Toc& line171(int32_t a = 7, int32_t b = 11)
    {
        if (v >= 171)
            pos(a, b);
        return *this;
    }
    /// A module (kind 6) with its operands.
    Toc& module(const std::string& name, int32_t sn = 0, int flags = 0)
    {
        // The call to source() has no files, so it adds a single zero word from version 50 on and
        // nothing below.
        region(name, 6, sn, flags).texts({"work", name}).source();
        return *this;
    }
    Toc& end()
    {
        // Closes the innermost open region. Each region() or module() needs one matching call,
        // placed after everything the region contains.
        s.u8(9);
        return *this;
    }
    Toc& eos()
    {
        s.u8(28);
        return *this;
    }

    // ---- objects ----
    /// Signal token 10/64/65 with V (version 100 and later) or N (below).
    Toc& signal(const std::string& name, int32_t type, int32_t first, int32_t count, int token = 10,
                int32_t sn = 0, int mode = 0, int flags = 0, const std::vector<int32_t>& list = {})
    {
        s.u8(static_cast<uint32_t>(token));
        // The older form puts the number before the name and the count before the type. It has no
        // room for sn, flags or list, so those arguments have no effect here.
        if (v < 100) {
            header(1, first);
            s.text(name).i32(count).i32(type).u8(static_cast<uint32_t>(mode));
            if (v >= 60)
                pos(3, 4);
            return *this;
        }
        s.text(name);
        serial(sn);
        s.i32(1).i32(type).u8(static_cast<uint32_t>(mode)).u8(static_cast<uint32_t>(flags));
        pos(3, 4);
        if (!list.empty()) {
            // A negative count announces a list: three entries give -3 followed by three archive
            // numbers. Token 65 writes only the first number after the negative count, whatever
            // the list holds.
            s.i32(-static_cast<int64_t>(list.size()));
            if (token == 65)
                s.i32(first);
            else
                for (int32_t a : list)
                    s.i32(a);
        } else {
            s.i32(count);
            // For tokens 10 and 64 a count of 0 ends the operand, with no archive number after it.
            // Token 65 writes the number even then.
            if (token == 65 || count > 0)
                s.i32(first);
        }
        return extra();
    }
    Toc& alias(const std::string& name, int32_t type, int32_t an, int token = 16, int32_t sn = 0)
    {
        s.u8(static_cast<uint32_t>(token));
        // An alias follows the signal layout of its version, but has a single archive number and
        // no count.
        if (v < 100) {
            header(1, an);
            s.text(name).i32(type).u8(0);
            if (v >= 60)
                pos(3, 4);
            return *this;
        }
        s.text(name);
        serial(sn);
        s.i32(1).i32(type).u8(0).u8(0);
        pos(3, 4);
        s.i32(an);
        return extra();
    }
    Toc& event(const std::string& name, int32_t an, int32_t sn = 0)
    {
        s.u8(25);
        // Unlike a signal, an event keeps the channel and number in front of the name in every
        // version, so the serial number comes after both.
        header(1, an);
        s.text(name);
        serial(sn);
        if (v >= 100)
            s.u8(0);
        if (v >= 60)
            pos(3, 4);
        return *this;
    }
    Toc& variable(const std::string& name, int32_t type, int32_t first, int32_t count, int32_t kind = 1110,
                  int32_t sn = 0)
    {
        s.u8(26);
        header(1, first);
        s.text(name);
        serial(sn);
        s.i32(count).i32(type);
        // The kind is written only from version 100, so two variables that differ in kind alone
        // give equal bytes below it.
        if (v >= 100)
            s.i32(kind).u8(0);
        if (v >= 60)
            pos(3, 4);
        return *this;
    }
    Toc& verilogVar(const std::string& name, int32_t type, int32_t first, int token = 24, int32_t sn = 0)
    {
        s.u8(static_cast<uint32_t>(token));
        header(1, first);
        s.text(name);
        serial(sn);
        s.i32(type);
        // The two zero bytes arrived in different versions: none below 20, one from 20 to 99, two
        // from 100.
        if (v >= 20)
            s.u8(0);
        if (v >= 100)
            s.u8(0);
        if (v >= 60)
            pos(3, 4);
        return *this;
    }
    /// Verilog net: plain elements, or (flags 0x10, version 62+) element type, slot count
    /// and archive number per element.
    struct NetElement {
        // The other two fields are written only when the net has flag 0x10 and the version is 62
        // or later; otherwise only this number counts.
        int32_t an;
        int32_t type = 0;
        int32_t slots = 0;
    };
    Toc& net(const std::string& name, int32_t type, const std::vector<NetElement>& elements, int flags = 0,
             int32_t sn = 0)
    {
        s.u8(23).text(name);
        serial(sn);
        s.i32(type);
        if (v >= 20)
            s.u8(0);
        if (v >= 100)
            s.u8(static_cast<uint32_t>(flags));
        if (v >= 60)
            pos(3, 4);
        s.i32(static_cast<int64_t>(elements.size()));
        // From version 62 the channel is given once for the whole net, while versions 20 to 61
        // repeat it in each element. Elements 9 and 10 become 2, 1, 9, 10 in version 62, but 2,
        // 0x01000009, 0x0100000A in version 50.
        if (v >= 62)
            s.i32(1);
        for (const NetElement& e : elements) {
            if (v < 20)
                s.i32(e.an);
            else if (v <= 61)
                header(1, e.an);
            else {
                if (flags & 0x10)
                    s.i32(e.type).i32(e.slots);
                s.i32(e.an);
            }
        }
        if (v >= 100)
            s.i32(0);  // a net's extra list starts a version earlier
        return *this;
    }
    Toc& driver(int32_t number, const std::string& name, int32_t type, int32_t an)
    {
        // No operand depends on the version here, so the token has the same bytes in each layout.
        s.u8(63).i32(number).text(name).i32(type);
        pos(5, 6);
        s.i32(1).i32(an);
        return *this;
    }
    Toc& directive(const std::string& name, int32_t type, int32_t first, int32_t count,
                   const std::string& text = "", int32_t sn = 0)
    {
        s.u8(62).i32(1).i32(first).text(name);
        serial(sn);
        s.i32(count).i32(type);
        // The positions are written without a version test, unlike those of signals and variables,
        // which start at version 60.
        pos(3, 4);
        if (v >= 100)
            s.u8(0);
        s.text(text);
        return *this;
    }
    Toc& assertionVar(const std::string& name, int32_t type, const std::vector<int32_t>& an,
                      bool cover = false, int32_t mode = 1, int32_t kind = 1605, int32_t sn = 0)
    {
        // The cover flag changes only the token number; both kinds share the operands below.
        s.u8(cover ? 56 : 46);
        if (v >= 100)
            s.u8(0);
        s.text(name);
        serial(sn);
        s.i32(0).i32(0);
        if (v >= 100)
            s.i32(mode);
        // The kind appears from version 72, but the mode in front of it only from 100, so versions
        // 72 to 99 have the kind alone.
        if (v >= 72)
            s.i32(kind);
        s.text("description").i32(type).i32(1).i32(static_cast<int64_t>(an.size()));
        for (int32_t a : an)
            s.i32(a);
        return *this;
    }
    Toc& classRef(const std::string& name, int32_t type, int32_t an, int32_t sn = 0)
    {
        s.u8(51).i32(1).i32(an).text(name);
        serial(sn);
        s.i32(type).u8(0);
        if (v >= 100)
            s.u8(0);
        pos(3, 4);
        return *this;
    }
    Toc& classItem(int32_t base, int64_t id, int32_t type, int32_t count)
    {
        s.u8(50).i32(1).i32(base);
        // Identifiers are 64 bits wide from version 120. Below that the value is narrowed, so a
        // test should pass one that fits in 32 bits.
        if (v >= 120)
            s.i64(id);
        else
            s.i32(static_cast<int32_t>(id));
        s.i32(type);
        if (v >= 100)
            s.u8(0);
        s.i32(count);
        return *this;
    }
    Toc& accessObject(int32_t first, int64_t id, int32_t count, int32_t type, int32_t kind = 1110)
    {
        s.u8(77).i32(1).i32(first).i64(id).i32(count).i32(type).i32(kind).u8(0);
        pos(3, 4);
        return *this;
    }
    Toc& importRegion(const std::string& name, const std::string& path)
    {
        // Neither this token nor packageRef opens a region: designToc writes both in a row and
        // closes only the region around them.
        s.u8(80).text(name).text(path);
        return line();
    }
    Toc& packageRef(const std::string& name, const std::string& path)
    {
        s.u8(81).text(name).text(path);
        return line();
    }

    // ---- a few types (slot operands of the version) ----
    Toc& integerType(int32_t slot, int32_t lo = 0, int32_t hi = 255)
    {
        s.u8(3).i32(slot).i32(lo).i32(hi);
        // The two trailing words arrived one version apart, so version 40 writes only the first.
        if (v >= 40)
            s.i32(0);
        if (v >= 41)
            s.i32(4);
        return *this;
    }
    /// Array left to right (ascending when left < right) of an element slot.
    Toc& arrayType(int32_t slot, int32_t left, int32_t right, int32_t elem)
    {
        s.u8(6).i32(slot).i32(left).i32(right);
        // Below version 81 no direction is stored and only the order of the bounds shows it. From
        // 81 on a byte states it, and equal bounds count as ascending.
        if (v >= 81)
            s.u8(left <= right ? 1 : 255);
        s.i32(elem);
        if (v >= 50)
            s.i32(-1);
        if (v >= 70)
            s.u8(0);
        if (v >= 40)
            s.i32(0);
        return *this;
    }
    /// Enumeration 0 to n-1 of the literals.
    Toc& enumType(int32_t slot, const std::vector<std::string>& literals)
    {
        s.u8(5).i32(slot);
        const int32_t n = static_cast<int32_t>(literals.size());
        // Three literals are described by the count 3 below version 81, and from there on by the
        // range 0 to 2 with an ascending byte and a zero word. The texts that follow must match
        // that number.
        if (v < 81) {
            if (v >= 41)
                s.i32(0);
            s.i32(n);
        } else {
            s.i32(0).i32(n - 1).u8(1).i32(0);
        }
        for (const std::string& l : literals)
            s.text(l);
        return *this;
    }
    /// Real type (token 4).
    Toc& realType(int32_t slot)
    {
        // Read as IEEE 754 doubles, the two bounds are 0.0 and 1.0.
        s.u8(4).i32(slot).i64(0).i64(0x3FF0000000000000LL);
        if (v >= 41)
            s.i32(0).i32(8);
        return *this;
    }
    /// Verilog register vector [hi:lo] (token 19).
    Toc& regType(int32_t slot, int32_t hi, int32_t lo = 0)
    {
        s.u8(19).i32(slot).i32(hi).i32(lo);
        return *this;
    }
};

/// The meta channel's token writer.
struct Meta {
    Stream s;
    Meta& name(const std::string& text, int32_t number)
    {
        // The number given here is what records, fields and links later quote as nameSn.
        s.u8(60).text(text).i32(number);
        return *this;
    }
    Meta& record(int32_t nameSn, int32_t fields)
    {
        // The field count is only announced; the caller has to follow with that many field()
        // calls.
        s.u8(68).i32(nameSn).i32(0).i32(fields);
        return *this;
    }
    Meta& field(int kind, int32_t nameSn, int32_t count)
    {
        // Writes the head of a field only. The values must be appended by the caller through s, as
        // many as count says, as designMeta does.
        s.u8(static_cast<uint32_t>(kind)).i32(nameSn).i32(count);
        return *this;
    }
    Meta& link(int kind, int32_t nameSn, int32_t linkSn, int32_t sourceSn, int32_t firstSerial,
               int32_t firstName, const std::vector<std::pair<int32_t, int32_t>>& targets)
    {
        s.u8(static_cast<uint32_t>(kind)).i32(0);  // placeholder replaced below
        s.b.resize(s.b.size() - 5);
        s.u8(69).u8(static_cast<uint32_t>(kind)).i32(nameSn).i32(linkSn).i32(sourceSn);
        // The number of targets comes before the pairs, so an empty list is a valid token that
        // ends with a zero.
        s.i32(firstSerial).i32(firstName).i32(static_cast<int64_t>(targets.size()));
        for (const auto& t : targets)
            s.i32(t.first).i32(t.second);
        return *this;
    }
    Meta& end()
    {
        s.u8(28);
        return *this;
    }
};

/// A design with a token of every region and object kind the loader builds most often
/// (fuzz seeds and the layout test): serial numbers 1 to 4 name top, a, v and blk.
inline Bytes designToc(int version)
{
    Toc t(version);
    // Types come before the objects that use their slots: slot 1 is an integer, slot 2 an 8-bit
    // register vector, and slot 3 an array of four elements of slot 1.
    t.region("", 11).module("top", 1).integerType(1).regType(2, 7, 0).arrayType(3, 0, 3, 1);
    // Slot 4, the type of the net below, is written token by token because Toc has no method for
    // token 20. Its last word exists only from version 20.
    t.s.u8(20).i32(4).i32(1).i32(0);
    if (version >= 20)
        t.s.i32(0);
    // Archive numbers are handed out without overlap: a has 1, v has 2, and arr takes 3 to 6, so
    // the event starts at 7. A new object needs a number that is still free.
    t.signal("a", 1, 1, 1, 10, 2).signal("v", 2, 2, 1, 64, 3).signal("arr", 3, 3, 4);
    // The alias fwd names archive number 20, which belongs to the signal late, written near the
    // end of top. It makes the loader resolve an alias whose target has not been seen yet.
    t.alias("al", 1, 1).alias("fwd", 1, 20).event("ev", 7).variable("x", 1, 8, 1);
    t.net("n", 4, {{9}, {10}}).verilogVar("vv", 2, 16).driver(1, "d", 1, 11);
    t.region("blk", 4, 4).line().directive("chk", 1, 12, 1, "text").end();
    t.region("p", 12).variable("pv", 1, 13, 1).end();
    // The import path names blk, which was closed just above, so the target region already exists
    // at this point.
    t.region("g", 15).line171().importRegion("imp", "/top/blk").packageRef("ref", "/top").end();
    t.assertionVar("tv", 1, {14}).classRef("obj", 1, 15).signal("late", 1, 20, 1);
    // The first call closes top and the second the unnamed root region.
    t.end().end();
    if (version >= 20)
        t.eos();
    return t.s.b;
}

/// Meta data over designToc: a record "rec" with an integer and a signal field, and a link.
inline Bytes designMeta()
{
    Meta m;
    // Both fields reuse name 2, so the record has two fields called w that differ in kind.
    m.name("rec", 1).name("w", 2).name("lnk", 3).record(1, 2).field(1, 2, 1);
    m.s.i32(4);
    m.field(5, 2, 1);
    // The value of the signal field is serial number 2, the one designToc gives to signal a. The
    // two functions must be changed together.
    m.s.i32(2);
    m.link(1, 3, 1, 1, 0, 0, {{2, 0}, {3, 2}}).end();
    return m.s.b;
}

}  // namespace zvxfix

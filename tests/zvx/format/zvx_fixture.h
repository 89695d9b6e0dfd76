// Test-only builder of ZVX file images, written from the documented layouts with numbers
// of its own (it shares no layout code with the reader): headers of any version and field
// values, parcel chains of every block layout, pieces with any tag, length, size and ids,
// blocks stored or compressed, token streams, and trailers pointing anywhere.
#pragma once

#include "zvx/format/zvx_compress.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace zvxfix {

// The paths a test hands out for its files, removed when the test's fixture goes.
class TempFiles {
public:
    TempFiles() = default;
    // A copy would delete the files in its own destructor while the original still hands out their
    // paths, so copying is ruled out.
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles()
    {
        // The result of the removal is ignored, because a test may ask for a path and never write
        // it, as the missing-file case does.
        for (const std::string& p : paths_)
            std::remove(p.c_str());
    }
    // Adding a path twice returns the one already held. The reference stays valid when more paths
    // are added, because elements of a std::set do not move.
    const std::string& add(std::string path) { return *paths_.insert(std::move(path)).first; }

private:
    std::set<std::string> paths_;
};

using Bytes = std::vector<uint8_t>;

/// memcpy that accepts an empty source (an empty vector's data() may be NULL).
inline void copyBytes(void* to, const void* from, size_t n)
{
    if (n)
        std::memcpy(to, from, n);
}

// Takes the low 16 bits, most significant byte first, so a negative piece tag such as -1 is
// written as FF FF.
inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v >> 32));
    put32(p + 4, static_cast<uint32_t>(v));
}

/// A growing big-endian byte stream (header fields, tokens).
struct Stream {
    Bytes b;
    // The writers return the stream so that fields can be chained in file order. Wider values are
    // cut to the field, so u8 keeps the low 8 bits.
    Stream& u8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Stream& u16(uint32_t v)
    {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        return *this;
    }
    // The 64-bit parameter lets signed and unsigned 32-bit values through one function; the low 32
    // bits are written, so -1 becomes FF FF FF FF.
    Stream& i32(int64_t v)
    {
        uint8_t t[4];
        put32(t, static_cast<uint32_t>(v));
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Stream& i64(int64_t v)
    {
        uint8_t t[8];
        put64(t, static_cast<uint64_t>(v));
        b.insert(b.end(), t, t + 8);
        return *this;
    }
    Stream& text(const std::string& s, bool longForm = false)
    {
        // 255 in the length byte announces a four-byte length, so a text of 255 characters cannot
        // use the short form. "2020.1" is written as 6 and its characters, a text of 257 as 255,
        // then 00 00 01 01, then its characters.
        if (s.size() >= 255 || longForm) {
            u8(255);
            i32(static_cast<int64_t>(s.size()));
        } else {
            u8(static_cast<uint32_t>(s.size()));
        }
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Stream& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

/// Header field values; the layout follows the version.
struct Header {
    // The default marks a properly closed file; the tests use 0x1364 for one that is still open.
    int marker = 0x1076;
    int version = 172;
    int product = 50;
    int32_t resolution = 6;
    int64_t endTime = 1000;
    int32_t endDelta = 2;
    int32_t typeCount = 3;
    int32_t declCount = 0;
    int32_t numSigs = 10;
    int32_t numFiles = 1;
    uint64_t writeSeq = 7;
    int32_t pid = 1234;
    std::string user = "tester";
    std::string host = "bench";
    int64_t timeLimit = 0;
    int32_t sizeLimit = 0;
    int32_t creation = 1700000000;
    std::string release = "2020.1";
    // Forces the four-byte length even for a text that is short enough for one byte.
    bool releaseLong = false;
    int platform = 5;
    int32_t bufferSize = 262024;
    int compression = 1;
    // These are the same three numbers that Chain::block gives to the compressor, so the header
    // describes the coder that wrote the blocks. Change them together.
    std::vector<uint32_t> params = {262024, 8192, 3};
    std::string userText;
    bool userTextLong = false;

    /// Bytes of the header in file order (fixed part, then the extended part).
    Bytes bytes() const
    {
        // A field that a version lacks is left out, not zeroed, so everything after it moves up.
        // With the default values a version 19 header takes 30 bytes and a version 172 header 106.
        // Below version 110 this length also decides where the table of contents starts.
        Stream s;
        s.u16(static_cast<uint32_t>(marker)).u16(static_cast<uint32_t>(version));
        if (version > 10)
            s.u16(static_cast<uint32_t>(product));
        s.i32(resolution).i64(endTime).i32(endDelta).i32(typeCount);
        if (version >= 100)
            s.i32(declCount);
        s.i32(numSigs);
        if (version >= 50)
            s.i32(numFiles);
        if (version >= 111)
            s.i64(static_cast<int64_t>(writeSeq));
        if (version >= 20) {
            // Versions 20 to 29 have the extended part without the process, user, host and limit
            // fields; it begins with the creation time there.
            if (version >= 30)
                s.i32(pid).text(user).text(host).i64(timeLimit).i32(sizeLimit);
            s.i32(creation).text(release, releaseLong).u8(static_cast<uint32_t>(platform));
            s.i32(bufferSize).u8(static_cast<uint32_t>(compression));
            // Without compression even the parameter count is missing, and the user text follows
            // the compression byte directly.
            if (compression != 0) {
                s.u8(static_cast<uint32_t>(params.size()));
                for (uint32_t p : params)
                    s.i32(p);
            }
            s.text(userText, userTextLong);
        }
        return s.b;
    }
};

constexpr int kParcel = 8192;

/// A file image of whole parcels.
struct Image {
    int version = 172;
    std::vector<Bytes> parcels;

    // Parcel 0 exists from the start because the header is copied into it.
    Image() { parcels.emplace_back(kParcel, 0); }
    int dataSize(int index) const
    {
        // What is left of 8192 bytes after the trailer: 16 bytes go to owner, sequence and next
        // position from version 110 on, 12 to sequence and next position before that. The first
        // parcel of version 0 gives up just the 8 bytes of the next position.
        if (version >= 110)
            return 8176;
        return index == 0 && version == 0 ? 8184 : 8180;
    }
    int add()
    {
        parcels.emplace_back(kParcel, 0);
        return static_cast<int>(parcels.size()) - 1;
    }
    // Position 16389, for example, is byte 5 of parcel 2. The parcel has to have been added
    // already.
    uint8_t* at(int64_t position)
    {
        return parcels[static_cast<size_t>(position / kParcel)].data() + position % kParcel;
    }
    /// Trailer of versions 110 and above: owner, block sequence, next position.
    void trailer110(int index, int32_t owner, int32_t blockSeq, int64_t next)
    {
        uint8_t* p = parcels[static_cast<size_t>(index)].data();
        put32(p + 8176, static_cast<uint32_t>(owner));
        put32(p + 8180, static_cast<uint32_t>(blockSeq));
        put64(p + 8184, static_cast<uint64_t>(next));
    }
    /// Trailer below 110: sequence number, next position.
    void trailerOld(int index, int32_t seq, int64_t next)
    {
        uint8_t* p = parcels[static_cast<size_t>(index)].data();
        put32(p + 8180, static_cast<uint32_t>(seq));
        put64(p + 8184, static_cast<uint64_t>(next));
    }
    void setHeader(const Header& h)
    {
        // The header is laid over the start of parcel 0 and has to fit there. The bytes behind it
        // are left alone, so a trailer already written survives.
        const Bytes b = h.bytes();
        std::memcpy(parcels[0].data(), b.data(), b.size());
    }
    std::string save(const std::string& path) const
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // Parcels go out in index order without gaps, so index x 8192 is the file position that
        // trailers, tokens and checkpoints refer to.
        for (const Bytes& p : parcels)
            std::fwrite(p.data(), 1, p.size(), f);
        std::fclose(f);
        return path;
    }
};

/// A piece header of versions 110 and above, written at a position.
inline int putPiece(uint8_t* p, int tag, int length, int32_t w1, int32_t w2, int32_t w3)
{
    // The tag decides the header size: -1, -3 and -7 have three more words and take 16 bytes, -4
    // and -5 have two and take 12, and other tags stop after tag and length at 4. The length field
    // counts the data without the header, and the returned size lets the caller step over it.
    put16(p, static_cast<uint32_t>(tag));
    put16(p + 2, static_cast<uint32_t>(length));
    const bool longHdr = tag == -1 || tag == -3 || tag == -7;
    const bool contHdr = tag == -4 || tag == -5;
    if (longHdr || contHdr) {
        put32(p + 4, static_cast<uint32_t>(w1));
        put32(p + 8, static_cast<uint32_t>(w2));
    }
    if (longHdr)
        put32(p + 12, static_cast<uint32_t>(w3));
    return longHdr ? 16 : contHdr ? 12 : 4;
}

/// Writes a channel's blocks into a chain of parcels in the layout of the image's version.
struct Chain {
    // The chain writes straight into the image it was given, so the image has to outlive it.
    Image& img;
    int32_t channel;
    int parcel;       // current parcel index
    int offset;       // write offset in it
    int32_t seq = 0;  // parcel sequence (below 110) / block sequence (110+)
    int32_t blockId = 1;
    int64_t start;

    Chain(Image& image, int32_t ch) : img(image), channel(ch)
    {
        // The parcel is taken at construction, so the order in which chains are made decides where
        // they lie, and start can be used in tokens before any block is written. The first seal
        // has next position 0, which ends the chain there.
        parcel = img.add();
        offset = 0;
        start = static_cast<int64_t>(parcel) * kParcel;
        seal();
    }
    /// A chain that starts inside an existing parcel (the TOC after an old header).
    Chain(Image& image, int32_t ch, int index, int off) : img(image), channel(ch), parcel(index), offset(off)
    {
        // No parcel is added: the chain shares the given one with what precedes the offset, and
        // its start position lies inside the parcel.
        start = static_cast<int64_t>(parcel) * kParcel + offset;
        seal();
    }
    int64_t position() const { return static_cast<int64_t>(parcel) * kParcel + offset; }
    void seal(int64_t next = 0)
    {
        // Parcel 0 of a version 0 image is skipped, because its data reaches to byte 8184 and a
        // sequence number at 8180 would overwrite the end of it.
        if (img.version >= 110)
            img.trailer110(parcel, channel, seq, next);
        else if (parcel != 0 || img.version != 0)
            img.trailerOld(parcel, seq, next);
    }
    void nextParcel()
    {
        const int n = img.add();
        ++seq;
        // The link has to be written while parcel still names the one being left, since seal()
        // works on the current parcel. The new parcel is then sealed as the end of the chain until
        // another one follows.
        seal(static_cast<int64_t>(n) * kParcel);
        parcel = n;
        offset = 0;
        seal();
    }
    // Recomputed from parcel and offset on each call, so it has to be asked again after either of
    // them changes.
    uint8_t* here() { return img.parcels[static_cast<size_t>(parcel)].data() + offset; }
    int room() const { return img.dataSize(parcel) - offset; }

    /// One block; stored, or compressed when the coder makes it smaller and compress is set.
    void block(const Bytes& data, bool compress = false)
    {
        Bytes stored = data;
        // The sign tells the reader how the block is kept: a stored block of 100 bytes gets -100,
        // a compressed one its positive compressed size.
        int32_t size = -static_cast<int32_t>(data.size());
        if (compress && !data.empty()) {
            ZvxCompressor* comp = zvxCompressorCreate(262024, 8192, 3);
            Bytes out(zvxCompressWorkSize(comp));
            const size_t n = zvxBlockCompress(comp, out.data(), data.data(), data.size());
            zvxCompressorDestroy(comp);
            // A result that is not smaller than the input, or is 0, is dropped and the block goes
            // out stored. Asking for compression therefore does not mean that every block is
            // compressed.
            if (n > 0 && n < data.size()) {
                out.resize(n);
                stored = out;
                size = static_cast<int32_t>(n);
            }
        }
        // The middle layout, with a block id, starts at version 32 in spite of the function's
        // name. Versions 20 to 31 have the size alone, and below 20 there is no block head at all.
        if (img.version >= 110)
            block110(stored, size);
        else if (img.version >= 32)
            blockV100(stored, size);
        else if (img.version >= 20)
            blockOld(stored, size);
        else
            rawBytes(stored);
        // Raised after the whole block is out, so all pieces of a block carry the same id. The
        // first block of a chain has id 1.
        ++blockId;
    }
    void block110(const Bytes& stored, int32_t size)
    {
        // A block head is not started at offset 8128 or later. Before that point at least 49 of
        // the 8176 data bytes are free, enough for the 16-byte header and some data.
        if (offset >= 8128 || room() < 17)
            nextParcel();
        size_t done = 0;
        // After a stored block of 100 bytes the offset is 116, so a stored block of 20000 puts
        // 8176 - 116 - 16 = 8044 bytes here, 8164 in the next parcel and the last 3792 in a third.
        // An empty block counts as whole and becomes a single piece of length 0.
        int len = static_cast<int>(std::min<size_t>(stored.size(), static_cast<size_t>(room() - 16)));
        const bool whole = static_cast<size_t>(len) == stored.size();
        offset += putPiece(here(), whole ? -1 : -3, len, size, blockId, 0);
        copyBytes(here(), stored.data(), static_cast<size_t>(len));
        offset += len;
        done = static_cast<size_t>(len);
        int piece = 1;
        while (done < stored.size()) {
            nextParcel();
            len = static_cast<int>(std::min<size_t>(stored.size() - done, static_cast<size_t>(room() - 12)));
            // The first piece has tag -1 when it holds the whole block and -3 when more follows.
            // Later pieces have -4, and the closing one -5, which tells the reader that the block
            // is complete.
            const bool last = done + static_cast<size_t>(len) == stored.size();
            offset += putPiece(here(), last ? -5 : -4, len, blockId, 0, 0);
            copyBytes(here(), stored.data() + done, static_cast<size_t>(len));
            offset += len;
            done += static_cast<size_t>(len);
            ++piece;
        }
    }
    void blockV100(const Bytes& stored, int32_t size)
    {
        // Size and id must lie together in one parcel with room for at least one data byte behind
        // them, otherwise the block starts in the next parcel.
        if (room() < 8 + 1)
            nextParcel();
        put32(here(), static_cast<uint32_t>(size));
        put32(here() + 4, static_cast<uint32_t>(blockId));
        offset += 8;
        size_t done = 0;
        for (;;) {
            const size_t take = std::min<size_t>(stored.size() - done, static_cast<size_t>(room()));
            copyBytes(here(), stored.data() + done, take);
            offset += static_cast<int>(take);
            done += take;
            if (done == stored.size())
                break;
            nextParcel();
            // Each parcel that continues a block opens with the block's id, which leaves 8180 - 4
            // = 8176 bytes for data.
            put32(here(), static_cast<uint32_t>(blockId));
            offset += 4;
        }
        // A tail too short for another head is given up at once, so position() names a place where
        // a block can start. This can leave an empty parcel at the end of the chain.
        if (room() < 8)
            nextParcel();
    }
    void blockOld(const Bytes& stored, int32_t size)
    {
        // The head is the 4-byte size alone. Continuing parcels have no id in front, so the data
        // resumes at their first byte and can use all 8180.
        if (room() < 4 + 1)
            nextParcel();
        put32(here(), static_cast<uint32_t>(size));
        offset += 4;
        size_t done = 0;
        for (;;) {
            const size_t take = std::min<size_t>(stored.size() - done, static_cast<size_t>(room()));
            copyBytes(here(), stored.data() + done, take);
            offset += static_cast<int>(take);
            done += take;
            if (done == stored.size())
                break;
            nextParcel();
        }
        if (room() < 4)
            nextParcel();
    }
    /// Bytes of the raw stream of versions below 20; fixed-width fields never straddle, so
    /// the caller writes them one field at a time through rawField.
    void rawBytes(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            if (room() == 0)
                nextParcel();
            const size_t take = std::min<size_t>(bytes.size() - done, static_cast<size_t>(room()));
            copyBytes(here(), bytes.data() + done, take);
            offset += static_cast<int>(take);
            done += take;
        }
    }
    void rawField(const Bytes& field)
    {
        // A field that does not fit moves to the next parcel as a whole, and the unused bytes stay
        // zero. With 5 bytes left, an 8-byte position is not split.
        if (room() < static_cast<int>(field.size()))
            nextParcel();
        rawBytes(field);
    }
};

/// Token 27 of versions 110 and above.
inline Stream& channelToken(Stream& s, int version, int32_t number, int kind, int32_t flags, int64_t start,
                            int32_t base = 0, int64_t interval = 0)
{
    // From version 110 the token names the channel's start position itself; the older form below
    // has no such field.
    s.u8(27).i32(number).u8(static_cast<uint32_t>(kind)).i32(flags).i64(start);
    s.i32(0).i32(1).i32(2).i32(3);
    // These kinds leave out the two 64-bit fields that the others carry, here filled with -1.
    const bool tocLike = kind == 0 || kind == 5 || kind == 6 || kind == 7 || kind == 9 || kind == 10;
    if (!tocLike)
        s.i64(-1).i64(-1);
    if (kind == 2) {
        // The base field is one byte wide below version 130 and four bytes from there on, so the
        // fields after it shift.
        if (version >= 130)
            s.i32(base);
        else
            s.u8(static_cast<uint32_t>(base));
        s.i64(interval);
    }
    if (kind == 8)
        s.u8(static_cast<uint32_t>(number));
    return s;
}

/// Token 27 of versions below 110.
inline Stream& channelTokenOld(Stream& s, int version, int32_t number, int kind, int32_t flags,
                               int32_t base = 0, int64_t interval = 0)
{
    s.u8(27);
    // Fields grew and joined with the versions: the channel number is one byte before 70, the kind
    // appears at 30 and the flags at 62. The wrong width would shift every token that follows.
    if (version >= 70)
        s.i32(number);
    else
        s.u8(static_cast<uint32_t>(number));
    if (version >= 30)
        s.u8(static_cast<uint32_t>(kind));
    if (version >= 62)
        s.i32(flags);
    if (kind == 2)
        s.u8(static_cast<uint32_t>(base)).i64(interval);
    return s;
}

/// Token 15.
inline Stream& checkpointToken(Stream& s, int version, int32_t seq, int64_t pos1, int64_t pos2,
                               int32_t channel, int64_t time, int32_t delta, int32_t cut = 1)
{
    s.u8(15).i32(seq).i64(pos1).i64(pos2);
    if (version >= 70)
        s.i32(channel);
    else
        s.u8(static_cast<uint32_t>(channel));
    s.i64(time).i32(delta);
    // Version 30 alone has this extra field; the versions on either side end with the delta.
    if (version == 30)
        s.i32(cut);
    return s;
}

/// A pattern of n bytes that compresses (repeats) or not (pseudo-random).
inline Bytes pattern(size_t n, uint32_t seed, bool repetitive)
{
    Bytes b(n);
    // The added 1 gives seed 0 a state other than zero. The shifts and exclusive-ors below would
    // otherwise produce zeros without end.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        if (repetitive) {
            // Each value is repeated 7 times and 13 values take turns, so the pattern recurs every
            // 91 bytes and compresses well. Both kinds depend on size and seed alone, so a test
            // can build the expected bytes again.
            b[i] = static_cast<uint8_t>((i / 7 + seed) % 13);
        } else {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = static_cast<uint8_t>(x);
        }
    }
    return b;
}

/// A whole file: header, TOC (channel 0) and one data channel (1) holding the blocks,
/// with one checkpoint at its start. Versions below 20 carry channel 1's checkpoint
/// records and then the token bytes `below20Symbols` in the raw stream.
struct Built {
    // The image together with the file positions at which its two channels start.
    Image img;
    int64_t dataStart = 0;
    int64_t tocStart = 0;
};

inline Built standardFile(int version, const std::vector<Bytes>& blocks, bool compress, Header h = Header{},
                          const Bytes& extraToc = {}, const Bytes& below20Symbols = {8})
{
    Built out;
    out.img.version = version;
    // The caller's header comes in by value, and its version is replaced so that header and image
    // agree on the layout.
    h.version = version;
    if (version < 20)
        h.compression = 0;
    out.img.setHeader(h);
    const int hdrLen = static_cast<int>(h.bytes().size());
    // For these versions neither the blocks nor extraToc are written. The raw stream starts right
    // behind the header, at byte 30 for version 19 with the default values, and holds five fixed
    // fields of 32 bytes in total, followed by the symbol bytes.
    if (version < 20) {
        Chain toc(out.img, 0, 0, hdrLen);
        out.tocStart = toc.start;
        // The data channel's parcels come after the TOC's (checkpoint first).
        Stream recs;
        Chain* data = nullptr;
        (void)data;
        toc.rawField(Stream().i64(3 * kParcel).b);
        toc.rawField(Stream().i32(0).b);
        toc.rawField(Stream().i64(0).b);
        toc.rawField(Stream().i32(0).b);
        toc.rawField(Stream().i64(0).b);
        toc.rawBytes(below20Symbols);
        out.dataStart = 3 * kParcel;
        return out;
    }
    const bool pieces = version >= 110;
    Chain* tocPtr = nullptr;
    // From version 110 the table of contents gets parcel 1 and the data parcel 2; before that it
    // follows the header in parcel 0 and the data gets parcel 1. It is chained before the data for
    // that reason.
    Chain tocNew = pieces ? Chain(out.img, 0) : Chain(out.img, 0, 0, hdrLen);
    tocPtr = &tocNew;
    out.tocStart = tocPtr->start;
    Chain data(out.img, 1);
    out.dataStart = data.start;
    for (const Bytes& b : blocks)
        data.block(b, compress);
    Stream t;
    // The piece layouts also list the table of contents itself, as channel 0 with its start. In
    // the older ones the data channel's token has no position, and the checkpoint below supplies
    // it.
    if (pieces) {
        channelToken(t, version, 0, 0, 0, out.tocStart);
        channelToken(t, version, 1, 1, 0x22000, out.dataStart);
    } else {
        channelTokenOld(t, version, 1, 1, 0x22000);
    }
    // Both positions are the start of the data, so a reader that goes to the oldest checkpoint
    // gets every block of the channel.
    checkpointToken(t, version, 0, out.dataStart, out.dataStart, 1, -1, 0);
    t.raw(extraToc);
    t.u8(28);
    // The tokens are gathered first and written as one block, with the caller's extra ones placed
    // before the closing token 28.
    tocPtr->block(t.b, compress);
    return out;
}

}  // namespace zvxfix

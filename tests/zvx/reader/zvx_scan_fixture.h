// Test-only builders for the reading engine: a record-stream writer following the
// writer's encoding rules (with raw bytes for damaged streams), and a file of one data
// channel with checkpoint blocks in an index-data channel, on the container fixture.
#pragma once

#include "../format/zvx_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace scanfix {

using zvxfix::Bytes;

/// A record stream. Value records use the absolute form while the previous number is 0
/// (as at the start of each block), else the relative form, in the narrowest width.
struct Rec {
    Bytes b;
    int32_t prev = 0;
    uint64_t now = 0;
    bool timeKnown = false;

    Rec& op(int o)
    {
        b.push_back(static_cast<uint8_t>(o));
        return *this;
    }
    Rec& u8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Rec& u16(uint32_t v)
    {
        u8(v >> 8);
        return u8(v);
    }
    Rec& u32(uint32_t v)
    {
        u16(v >> 16);
        return u16(v);
    }
    Rec& u64(uint64_t v)
    {
        u32(static_cast<uint32_t>(v >> 32));
        return u32(static_cast<uint32_t>(v));
    }
    Rec& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }

    // Archive-number operand; returns the width code.
    int anField(int32_t an)
    {
        const int32_t d =
            prev == 0 ? an : static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(prev));
        const int w = (d >= -128 && d <= 127) ? 0 : (d >= -32768 && d <= 32767) ? 1 : 2;
        return w;
    }
    void putAn(int32_t an, int w)
    {
        const int32_t d =
            prev == 0 ? an : static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(prev));
        if (w == 0)
            u8(static_cast<uint32_t>(d) & 0xff);
        else if (w == 1)
            u16(static_cast<uint32_t>(d) & 0xffff);
        else
            u32(static_cast<uint32_t>(d));
        prev = an;
    }
    /// Formats 0..3 (value in the low bytes).
    Rec& value(int32_t an, int fmt, uint64_t v, bool full = false)
    {
        const int w = anField(an);
        const bool first = prev == 0;
        op((first ? (full ? 12 : 0) : (full ? 43 : 31)) + fmt + 4 * w);
        putAn(an, w);
        if (fmt == 1)
            u8(static_cast<uint32_t>(v));
        if (fmt == 2)
            u32(static_cast<uint32_t>(v));
        if (fmt == 3)
            u64(v);
        return *this;
    }
    Rec& reg32(int32_t an, uint32_t a, uint32_t bw, bool full = false)
    {
        const int w = anField(an);
        const bool first = prev == 0;
        op((first ? (full ? 60 : 57) : (full ? 66 : 63)) + w);
        putAn(an, w);
        u32(a);
        return u32(bw);
    }
    /// Net record of format 7..10; `kind88` >= 0 writes the prefix first.
    Rec& net(int32_t an, int fmt, int kind88 = -1)
    {
        if (kind88 >= 0)
            op(88).u8(static_cast<uint32_t>(kind88));
        const int w = anField(an);
        const bool first = prev == 0;
        op(89 + 6 * (fmt - 7) + (first ? 0 : 3) + w);
        putAn(an, w);
        return *this;
    }
    Rec& tag(int32_t an, const Bytes& payload, bool full = false)
    {
        const int w = anField(an);
        const bool first = prev == 0;
        op((first ? (full ? 73 : 70) : (full ? 79 : 76)) + w);
        putAn(an, w);
        if (payload.size() >= 255) {
            u8(255);
            u32(static_cast<uint32_t>(payload.size()));
        } else {
            u8(static_cast<uint32_t>(payload.size()));
        }
        return raw(payload);
    }
    Rec& endlog(int32_t an) { return op(24).u32(static_cast<uint32_t>(an)); }
    /// A time record by the writer's rule.
    Rec& time(uint64_t t)
    {
        const uint64_t step = t - now;
        if (!timeKnown || (t >> 32) != (now >> 32) || static_cast<int32_t>(step) <= 0 ||
            step >= (uint64_t{1} << 31)) {
            op(28).u64(t);
        } else if (step < 256) {
            op(27).u8(static_cast<uint32_t>(step));
        } else if (step < 65536) {
            op(86).u16(static_cast<uint32_t>(step));
        } else {
            op(87).u32(static_cast<uint32_t>(step));
        }
        now = t;
        timeKnown = true;
        return *this;
    }
    Rec& delta(uint32_t d) { return d < 256 ? op(29).u8(d) : op(30).u32(d); }
    /// Closes a block as the writer does (the previous number starts again at 0).
    Rec& blockEnd()
    {
        op(55);
        prev = 0;
        return *this;
    }
    Rec& dataEnd() { return op(26); }
};

/// A checkpoint: its time and delta, the bytes of its block (in the index-data channel,
/// or none for a checkpoint at the start of a data block), and the data block where
/// reading continues.
struct Checkpoint {
    int64_t time;
    int32_t delta;
    Bytes block;
    int dataBlock;
};

/// A further channel of a file (versions 110 and above): its blocks, one checkpoint at its
/// start (at `firstTime`, which a summary channel takes as its first declared time).
struct ExtraChannel {
    int32_t number;
    int kind;
    int32_t flags;
    int32_t base;
    int64_t interval;
    std::vector<Bytes> data;
    int64_t firstTime = -1;
};

/// A file with data channel 1 (its blocks in order) and index-data channel 2. The first
/// checkpoint is at the start of the data (time -1).
struct ScanFile {
    int version = 172;
    zvxfix::Header header;
    std::vector<Bytes> data;
    std::vector<Checkpoint> checkpoints;
    int32_t dataFlags = 0x22000;
    std::vector<ExtraChannel> extra;

    ScanFile()
    {
        header.numSigs = 300;
        header.endTime = 1000;
        header.endDelta = 0;
    }

    zvxfix::Image build() const
    {
        using namespace zvxfix;
        Image img;
        img.version = version;
        Header h = header;
        h.version = version;
        img.setHeader(h);
        const int hdrLen = static_cast<int>(h.bytes().size());
        const bool pieces = version >= 110;
        Chain toc = pieces ? Chain(img, 0) : Chain(img, 0, 0, hdrLen);
        Chain dataChain(img, 1);
        std::vector<int64_t> dataPos;
        for (const Bytes& blk : data) {
            if (pieces && (dataChain.offset >= 8128 || dataChain.room() < 17))
                dataChain.nextParcel();
            dataPos.push_back(dataChain.position());
            dataChain.block(blk);
        }
        std::vector<int64_t> extraStart;
        for (const ExtraChannel& x : extra) {
            Chain chain(img, x.number);
            extraStart.push_back(chain.start);
            for (const Bytes& blk : x.data)
                chain.block(blk);
        }
        std::vector<int64_t> cpPos;
        int64_t indexStart = 0;
        if (!checkpoints.empty()) {
            Chain index(img, 2);
            indexStart = index.start;
            for (const Checkpoint& cp : checkpoints) {
                if (cp.block.empty()) {
                    cpPos.push_back(dataPos.at(static_cast<size_t>(cp.dataBlock)));
                    continue;
                }
                if (pieces && (index.offset >= 8128 || index.room() < 17))
                    index.nextParcel();
                cpPos.push_back(index.position());
                index.block(cp.block);
            }
        }
        Stream t;
        if (pieces) {
            channelToken(t, version, 0, 0, 0, toc.start);
            channelToken(t, version, 1, 1, dataFlags, dataChain.start);
            if (!checkpoints.empty())
                channelToken(t, version, 2, 8, 0, indexStart);
            for (size_t i = 0; i < extra.size(); ++i)
                channelToken(t, version, extra[i].number, extra[i].kind, extra[i].flags, extraStart[i],
                             extra[i].base, extra[i].interval);
        } else {
            channelTokenOld(t, version, 1, 1, dataFlags);
        }
        int32_t seq = 0;
        checkpointToken(t, version, seq++, dataChain.start, dataChain.start, 1, -1, 0);
        for (size_t i = 0; i < checkpoints.size(); ++i) {
            const Checkpoint& cp = checkpoints[i];
            checkpointToken(t, version, seq++, cpPos[i], dataPos.at(static_cast<size_t>(cp.dataBlock)), 1,
                            cp.time, cp.delta);
        }
        for (size_t i = 0; i < extra.size(); ++i)
            checkpointToken(t, version, seq++, extraStart[i], extraStart[i], extra[i].number,
                            extra[i].firstTime, 0);
        t.u8(28);
        toc.block(t.b);
        return img;
    }
};

/// A private temporary directory, removed with its files.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/zvx_scan_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

}  // namespace scanfix

// Where the bytes of a ZVX file go: a benchmark helper that reads a finished file parcel by
// parcel and adds up, per channel kind, the parcels, the stored block bytes and the bytes
// those blocks expand to, beside what the parcels spend on trailers, piece headers, padding
// and unused room. The channel kinds come from the file's table of contents, read by the reader; the blocks are
// put together from their pieces in each channel's parcel chain and expanded with the
// file's block coder. Only for measuring: a damaged file gives a note, not a breakdown.
#pragma once

#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_piece_walk.h"
#include "types/tool_utils.h"
#include "zvx/reader/zvx_api.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvxsize {

inline int32_t be32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                p[3]);
}

inline int16_t be16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

inline int64_t be64(const unsigned char* p)
{
    return (static_cast<int64_t>(static_cast<uint32_t>(be32(p))) << 32) | static_cast<uint32_t>(be32(p + 4));
}

struct KindBytes {
    int channels = 0;
    int64_t parcels = 0;
    int64_t stored = 0;    // block bytes as stored (compressed or not)
    int64_t expanded = 0;  // what those blocks hold once expanded
    int64_t blocks = 0;
    int64_t storedPlain = 0;  // blocks kept uncompressed (counted in stored too)
};

// Records of the expanded data-channel blocks by what they carry (bytes include opcodes).
enum RecordClass {
    kTime,
    kDelta,
    kValue0,
    kValue1,
    kValue4,
    kValue8,
    kFourState,
    kNet,
    kTag,
    kPrefix,
    kOther,
    kRecordClasses
};
inline const char* const kRecordClassNames[kRecordClasses] = {
    "time",           "delta",          "value, no bytes",      "value, 1 byte",
    "value, 4 bytes", "value, 8 bytes", "four-state word pair", "net value",
    "tagged payload", "record prefix",  "marks and ends"};

struct RecordBytes {
    int64_t count[kRecordClasses] = {};
    int64_t bytes[kRecordClasses] = {};
    // Value bytes from the first one that differs from the same archive number's previous
    // value of the same width on: the part of each value a byte-matching coder cannot take
    // from earlier records when the low bits of the values look random.
    int64_t changing[kRecordClasses] = {};
    std::unordered_map<uint64_t, uint64_t> last;  // (archive number, width) -> value
    bool stopped = false;                         // an opcode the walk does not know ended a block early
};

// Archive-number operand of `width` bytes at p (signed).
inline int32_t anOperand(const unsigned char* p, int width)
{
    return width == 1 ? static_cast<int8_t>(p[0]) : width == 2 ? be16(p) : be32(p);
}

// Adds up the records of one expanded block of a data channel.
inline void tallyRecords(const unsigned char* p, size_t n, RecordBytes& r)
{
    static const int anWidth[3] = {1, 2, 4};
    static const int valueBytes[4] = {0, 1, 4, 8};
    size_t i = 0;
    int32_t previous = 0;  // the writer starts every block from archive number 0
    // Counts the bytes of a value record's value from its first changed byte on.
    auto changing = [&](RecordClass c, bool relative, int width, size_t valueAt, int bytes) {
        if (valueAt + bytes > n)
            return;
        const int32_t an = (relative ? previous : 0) + anOperand(p + i + 1, width);
        previous = an;
        uint64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v = (v << 8) | p[valueAt + k];
        const uint64_t key =
            (static_cast<uint64_t>(static_cast<uint32_t>(an)) << 8) | static_cast<uint64_t>(bytes);
        auto [it, fresh] = r.last.try_emplace(key, v);
        int same = 0;
        if (!fresh) {
            while (same < bytes && ((it->second >> (8 * (bytes - 1 - same))) & 0xFF) == p[valueAt + same])
                ++same;
            it->second = v;
        }
        r.changing[c] += bytes - same;
    };
    while (i < n) {
        const int op = p[i];
        size_t len = 1;
        RecordClass c = kOther;
        if (op <= 54 && !(op >= 24 && op <= 30)) {
            const int base = op < 12 ? 0 : op < 24 ? 12 : op < 43 ? 31 : 43;
            const int format = (op - base) & 3;
            const int width = anWidth[(op - base) >> 2];
            len += width + valueBytes[format];
            c = static_cast<RecordClass>(kValue0 + format);
            changing(c, base >= 31, width, i + 1 + width, valueBytes[format]);
        } else if (op == 24 || op == 84) {
            len += 4;
            if (op == 84 && i + 5 <= n)
                previous = be32(p + i + 1);
        } else if (op == 27 || op == 86 || op == 87 || op == 28) {
            len += op == 27 ? 1 : op == 86 ? 2 : op == 87 ? 4 : 8;
            c = kTime;
        } else if (op == 29 || op == 30) {
            len += op == 29 ? 1 : 4;
            c = kDelta;
        } else if (op >= 57 && op <= 68) {
            const int width = anWidth[(op - 57) % 3];
            len += width + 8;
            c = kFourState;
            changing(c, op >= 63, width, i + 1 + width, 8);
        } else if (op >= 70 && op <= 81) {
            size_t at = i + 1 + anWidth[(op - 70) % 3];
            if (at >= n)
                break;
            size_t payload = p[at];
            size_t field = 1;
            if (payload == 255) {
                if (at + 5 > n)
                    break;
                payload = static_cast<uint32_t>(be32(p + at + 1));
                field = 5;
            }
            len = at - i + field + payload;
            c = kTag;
            previous = (op >= 76 ? previous : 0) + anOperand(p + i + 1, anWidth[(op - 70) % 3]);
        } else if (op == 88) {
            len += 1;
            c = kPrefix;
        } else if (op >= 89 && op <= 112) {
            const int width = anWidth[(op - 89) % 3];
            len += width;
            c = kNet;
            if (i + 1 + width <= n)
                previous = ((op - 89) % 6 >= 3 ? previous : 0) + anOperand(p + i + 1, width);
        } else if (op != 26 && op != 55 && op != 82 && op != 83 && op != 85) {
            r.stopped = true;
            return;
        }
        if (i + len > n)
            break;
        r.count[c]++;
        r.bytes[c] += static_cast<int64_t>(len);
        i += len;
        if (op == 55)
            return;
    }
}

struct Breakdown {
    bool ok = false;
    std::string note;
    int64_t fileBytes = 0;
    int64_t parcels = 0;
    std::map<int, KindBytes> kinds;  // channel kind -> totals
    int64_t trailers = 0;            // 16 bytes per parcel
    int64_t pieceHeaders = 0;
    int64_t padding = 0;      // padding pieces and end marks
    int64_t unused = 0;       // room after the used part of a parcel
    RecordBytes dataRecords;  // what the data channels' blocks hold
};

inline const char* kindName(int kind)
{
    switch (kind) {
    case ZVX_TOC_CHANNEL: return "TOC";
    case ZVX_DATA_CHANNEL: return "data";
    case ZVX_SUMMARY_CHANNEL: return "summary";
    case ZVX_STREAM_CHANNEL: return "stream";
    case ZVX_MSG_CHANNEL: return "message";
    case ZVX_TR_CHANNEL: return "transaction";
    case ZVX_INDEX_CHANNEL: return "index";
    case ZVX_CONTEXT_CHANNEL: return "context";
    case ZVX_INDEX_DATA_CHANNEL: return "checkpoints";
    case ZVX_META_CHANNEL: return "meta";
    case ZVX_MAP_CHANNEL: return "map";
    default: return "other";
    }
}

// Reads the whole file and its table of contents; fills the breakdown.
inline Breakdown measure(const std::string& path)
{
    Breakdown b;
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    b.fileBytes = static_cast<int64_t>(bytes.size());
    if (bytes.size() < 2 * ZVX_PARCEL_SIZE || bytes.size() % ZVX_PARCEL_SIZE != 0) {
        b.note = "not a whole number of parcels";
        return b;
    }
    ZvxFile* file = zvxInit() == 0 ? zvxFileOpen(path.c_str(), "size_breakdown") : nullptr;
    if (!file) {
        b.note = "the file does not open";
        return b;
    }
    std::map<int, int> kindOf;
    for (int i = 0; i <= file->channelCount; ++i)
        if (ZvxChannel* c = file->channels ? file->channels[i] : nullptr) {
            kindOf[c->number] = c->kind;
            b.kinds[c->kind].channels++;
        }
    zvxFileClose(file);

    ZvxDecompressor* dec = zvxDecompressCreate(ZVX_COMPRESS_VERSION, nullptr, 0);
    std::vector<unsigned char> expandedBuf(ZVX_BLOCK_BUFFER_MAX);
    // Block being put together per channel: its stored size word and the bytes so far.
    struct Pending {
        int32_t size = 0;
        std::vector<unsigned char> data;
        bool open = false;
    };
    std::map<int, Pending> pending;
    auto finish = [&](int owner, Pending& p) {
        const int kind = kindOf.count(owner) ? kindOf[owner] : -1;
        KindBytes& k = b.kinds[kind];
        k.blocks++;
        k.stored += static_cast<int64_t>(p.data.size());
        if (p.size > 0) {
            const int64_t got =
                zvxBlockDecompress(dec, p.data.data(), p.data.size(), expandedBuf.data(), expandedBuf.size());
            k.expanded += got > 0 ? got : 0;
            if (kind == ZVX_DATA_CHANNEL && got > 0)
                tallyRecords(expandedBuf.data(), static_cast<size_t>(got), b.dataRecords);
        } else {
            k.expanded += static_cast<int64_t>(p.data.size());
            k.storedPlain += static_cast<int64_t>(p.data.size());
            if (kind == ZVX_DATA_CHANNEL)
                tallyRecords(p.data.data(), p.data.size(), b.dataRecords);
        }
        p.open = false;
        p.data.clear();
    };

    b.parcels = b.fileBytes / ZVX_PARCEL_SIZE;
    for (int64_t i = 1; i < b.parcels; ++i) {
        const unsigned char* parcel = bytes.data() + i * ZVX_PARCEL_SIZE;
        const int owner = be32(parcel + ZVX_TRAILER_OWNER);
        b.kinds[kindOf.count(owner) ? kindOf[owner] : -1].parcels++;
        b.trailers += ZVX_PARCEL_SIZE - ZVX_PARCEL_DATA_SIZE;
        Pending& p = pending[owner];
        int off = 0;
        while (off + 2 <= ZVX_PARCEL_DATA_SIZE) {
            const int tag = be16(parcel + off);
            if (tag == ZVX_PIECE_END_OF_DATA) {
                b.padding += 2;
                off += 2;
                break;
            }
            const int len = static_cast<uint16_t>(be16(parcel + off + 2));
            if (tag == ZVX_PIECE_PAD) {
                b.padding += ZVX_PIECE_HDR_SHORT - 2 + len;
                off = ZVX_PARCEL_DATA_SIZE;
                break;
            }
            const bool known = tag == ZVX_PIECE_BUF || tag == ZVX_PIECE_START || tag == ZVX_PIECE_CONT ||
                               tag == ZVX_PIECE_END || tag == ZVX_PIECE_VAREND;
            const int hdr = zvxiPieceHeaderSize(tag);
            if (!known || off + hdr + len > ZVX_PARCEL_DATA_SIZE) {
                b.note = "unexpected piece";
                zvxDecompressDestroy(dec);
                return b;
            }
            const unsigned char* body = parcel + off + hdr;
            if (tag == ZVX_PIECE_BUF || tag == ZVX_PIECE_START) {
                p.data.assign(body, body + len);
                p.size = be32(parcel + off + 4);
                p.open = true;
            } else if (p.open) {
                p.data.insert(p.data.end(), body, body + len);
                if (tag == ZVX_PIECE_VAREND)
                    p.size = be32(parcel + off + 12);
            }
            b.pieceHeaders += hdr;
            off += hdr + len;
            if (p.open && (tag == ZVX_PIECE_BUF || tag == ZVX_PIECE_END || tag == ZVX_PIECE_VAREND))
                finish(owner, p);
        }
        b.unused += ZVX_PARCEL_DATA_SIZE - off;
    }
    zvxDecompressDestroy(dec);
    b.ok = true;
    return b;
}

// "; N MB of values changed from their first differing byte on" for the value classes.
inline std::string changingText(int64_t bytes)
{
    if (bytes == 0)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "; changed value bytes %.3f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

inline void print(const char* label, const Breakdown& b)
{
    if (!b.ok) {
        std::printf("%s: no byte breakdown (%s)\n", label, b.note.c_str());
        return;
    }
    std::printf("\n%s: %.2f MB in %lld parcels\n", label, static_cast<double>(b.fileBytes) / 1e6,
                static_cast<long long>(b.parcels));
    std::printf("  %-12s %8s %8s %8s %11s %13s %7s %11s\n", "channels", "count", "parcels", "blocks",
                "stored MB", "expanded MB", "ratio", "% of file");
    for (const auto& [kind, k] : b.kinds) {
        if (k.parcels == 0 && k.stored == 0)
            continue;
        std::printf("  %-12s %8d %8lld %8lld %11.3f %13.3f %7.3f %10.1f%%\n", kindName(kind), k.channels,
                    static_cast<long long>(k.parcels), static_cast<long long>(k.blocks),
                    static_cast<double>(k.stored) / 1e6, static_cast<double>(k.expanded) / 1e6,
                    k.expanded > 0 ? static_cast<double>(k.stored) / static_cast<double>(k.expanded) : 0.0,
                    100.0 * static_cast<double>(k.stored) / static_cast<double>(b.fileBytes));
    }
    const int64_t overhead = ZVX_PARCEL_SIZE + b.trailers + b.pieceHeaders + b.padding + b.unused;
    std::printf(
        "  header parcel, trailers %.3f MB, piece headers %.3f MB, padding %.3f MB, unused %.3f MB"
        " (%.1f%% of file)\n",
        static_cast<double>(b.trailers) / 1e6, static_cast<double>(b.pieceHeaders) / 1e6,
        static_cast<double>(b.padding) / 1e6, static_cast<double>(b.unused) / 1e6,
        100.0 * static_cast<double>(overhead) / static_cast<double>(b.fileBytes));
    std::printf("  data records%s:\n", b.dataRecords.stopped ? " (a block held an unknown opcode)" : "");
    for (int c = 0; c < kRecordClasses; ++c)
        if (b.dataRecords.count[c] > 0)
            std::printf(
                "    %-22s %12lld records %10.3f MB expanded (%.2f bytes each)%s\n", kRecordClassNames[c],
                static_cast<long long>(b.dataRecords.count[c]),
                static_cast<double>(b.dataRecords.bytes[c]) / 1e6,
                static_cast<double>(b.dataRecords.bytes[c]) / static_cast<double>(b.dataRecords.count[c]),
                changingText(b.dataRecords.changing[c]).c_str());
    int64_t changed = 0;
    for (int64_t c : b.dataRecords.changing)
        changed += c;
    // The block coder has no entropy stage: a byte it cannot match costs 9 bits.
    if (changed > 0)
        std::printf("    changed value bytes as the block coder's literals (9 bits each): %.3f MB\n",
                    static_cast<double>(changed) * 9.0 / 8.0 / 1e6);
}

}  // namespace zvxsize

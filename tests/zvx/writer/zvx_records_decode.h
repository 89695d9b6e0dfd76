// An independent reader of the data-channel record stream, written from the reader's
// view of the format (not from the encoder), that turns bytes into one text line per
// record. The encoder tests and the end-to-end tool compare these lines.
//
//   T <time>                 time records (absolute time after the record)
//   D <delta>
//   <S|E> <an> f<fmt> <hex>  value records, S = start of logging, E = event
//   <S|E> <an> f4 <a> <b>    four-state records
//   <S|E> <an> net <byte>    net records (S after the prefix record)
//   <S|E> <an> tag <kind> …  tagged records with their decoded payload
//   endlog <an>, prefix <k>, mark, end, enddata, setan <an>, ckpt+, ckpt-
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zvxdec {

// Turns a byte span into text, one record per call of next: the opcode's place in a numeric range
// gives the record family, number width and value format, then the operands are read big-endian.
// be does not look at the end, so callers check with need first. The last archive number, the time
// and a waiting prefix carry over between records, so one Decoder must see the stream in order.
// After the first error next keeps returning false; decodeAll sets p and e and loops until then.
struct Decoder {
    const unsigned char* p = nullptr;
    const unsigned char* e = nullptr;
    int64_t time = 0;
    uint32_t delta = 0;
    // Base for relative archive numbers, replaced by each archive operand, absolute or relative,
    // and by opcode 84.
    int32_t prevAn = 0;
    // -1 means that no prefix is waiting; a prefix byte of 0 still counts as one.
    int prefix = -1;
    std::string error;

    bool need(size_t n)
    {
        if (static_cast<size_t>(e - p) < n) {
            if (error.empty())
                error = "truncated";
            return false;
        }
        return true;
    }
    // Reads n bytes, most significant first, and moves p past them: 01 02 gives 258. n may be 0 to
    // 8, since a ninth byte would shift the first one out.
    uint64_t be(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | *p++;
        return v;
    }
    static std::string hex(uint64_t v, int bytes)
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%0*llx", bytes * 2, static_cast<unsigned long long>(v));
        return buf;
    }
    static std::string hexBytes(const unsigned char* b, size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += hex(b[i], 1);
        return s;
    }
    // The archive-number operand: absolute (unsigned) or relative (signed difference).
    bool archive(int widthCode, bool relative, int32_t* an)
    {
        static const int bytes[3] = {1, 2, 4};
        int n = bytes[widthCode];
        if (!need(n))
            return false;
        uint64_t raw = be(n);
        if (!relative) {
            *an = static_cast<int32_t>(raw);
        } else {
            // The cast to the signed type of the operand's width extends the sign: with prevAn 10,
            // the single byte fb is -5 and gives 5, while as an absolute number it is 251.
            int64_t d = n == 1   ? static_cast<int8_t>(raw)
                        : n == 2 ? static_cast<int16_t>(raw)
                                 : static_cast<int32_t>(raw);
            *an = static_cast<int32_t>(prevAn + d);
        }
        prevAn = *an;
        return true;
    }
    bool length(uint32_t* n)
    {
        if (!need(1))
            return false;
        uint32_t b = *p++;
        // Lengths 0 to 254 take one byte; 255 announces a four-byte length, so ff 00 00 01 00
        // means 256.
        if (b == 255) {
            if (!need(4))
                return false;
            b = static_cast<uint32_t>(be(4));
        }
        *n = b;
        return true;
    }
    // Touches neither p nor error: a malformed field ends the text with " bad" and the stream
    // reads on. The bytes 01 00 00 00 08 02 61 62 give "k1 off=8 6162". The caller must have
    // checked that n bytes are there.
    std::string payload(const unsigned char* b, uint32_t n)
    {
        if (n == 0)
            return "empty";
        const unsigned char* q = b;
        const unsigned char* end = b + n;
        unsigned kind = *q++;
        std::string s = "k" + std::to_string(kind);
        auto be32 = [&](const unsigned char* x) {
            return (uint32_t{x[0]} << 24) | (uint32_t{x[1]} << 16) | (uint32_t{x[2]} << 8) | x[3];
        };
        auto str = [&](std::string& out) {
            if (q >= end)
                return false;
            uint32_t len = *q++;
            if (len == 255) {
                if (end - q < 4)
                    return false;
                len = be32(q);
                q += 4;
            }
            if (static_cast<uint32_t>(end - q) < len)
                return false;
            out = hexBytes(q, len);
            q += len;
            return true;
        };
        std::string bytes;
        if (kind >= 1 && kind <= 3) {
            if (end - q < 4)
                return s + " bad";
            s += " off=" + std::to_string(be32(q));
            q += 4;
            if (!str(bytes))
                return s + " bad";
            s += " " + bytes;
        } else if (kind == 4) {
            if (q >= end)
                return s + " bad";
            unsigned count = *q++;
            s += " idx=";
            for (unsigned i = 0; i < count; ++i) {
                if (end - q < 4)
                    return s + " bad";
                s += (i ? "," : "") + std::to_string(static_cast<int32_t>(be32(q)));
                q += 4;
            }
            if (!str(bytes))
                return s + " bad";
            s += " " + bytes;
        } else if (kind == 5) {
            if (end - q < 4)
                return s + " bad";
            s += " n=" + std::to_string(be32(q));
            q += 4;
        } else if (kind >= 31 && kind <= 40) {
            if (!str(bytes))
                return s + " bad";
            s += " " + bytes;
        }
        // Bytes the kind does not account for show as a count, so an unlisted kind followed by two
        // bytes ends in " +2".
        if (q != end)
            s += " +" + std::to_string(end - q);
        return s;
    }
    /// The next record as a line; false at the end of the bytes or on an error.
    bool next(std::string* line)
    {
        if (p >= e || !error.empty())
            return false;
        unsigned op = *p++;
        bool start = false;
        // Clears the prefix as it reports it, so one prefix marks just the next value, four-state,
        // tagged or net record; time records in between leave it waiting.
        auto takePrefix = [&] {
            bool had = prefix >= 0;
            prefix = -1;
            return had;
        };
        int32_t an = 0;
        if (op <= 23 || (op >= 31 && op <= 54)) {
            bool rel = op >= 31;
            unsigned base = op <= 11 ? 0 : op <= 23 ? 12 : op <= 42 ? 31 : 43;
            start = base == 12 || base == 43;
            // Each block of twelve holds four formats for each of three widths. Opcode 49 has base
            // 43, so k = 6, fmt = 2 and w = 1: a relative start record with a two-byte number and
            // a four-byte value.
            unsigned k = op - base;
            int fmt = static_cast<int>(k % 4), w = static_cast<int>(k / 4);
            if (!archive(w, rel, &an))
                return false;
            static const int vbytes[4] = {0, 1, 4, 8};
            if (!need(vbytes[fmt]))
                return false;
            std::string v = vbytes[fmt] ? hex(be(vbytes[fmt]), vbytes[fmt]) : "-";
            // takePrefix must stand on the left of ||: on the right it would be skipped when the
            // opcode is itself a start, and the prefix would pass to a later record.
            start = takePrefix() || start;
            *line =
                std::string(start ? "S " : "E ") + std::to_string(an) + " f" + std::to_string(fmt) + " " + v;
            return true;
        }
        if (op >= 57 && op <= 68) {
            unsigned k = op - 57;
            bool rel = k >= 6;
            // The opcodes go in threes, one per width: absolute event, absolute start, relative
            // event, relative start. Opcode 67 gives k = 10, a relative start with a two-byte
            // number.
            start = (k / 3) % 2 == 1;
            if (!archive(static_cast<int>(k % 3), rel, &an) || !need(8))
                return false;
            // The two initialisers run in order, so a is the first word in the stream; as
            // arguments of one call their order would not be fixed.
            uint64_t a = be(4), b = be(4);
            start = takePrefix() || start;
            *line =
                std::string(start ? "S " : "E ") + std::to_string(an) + " f4 " + hex(a, 4) + " " + hex(b, 4);
            return true;
        }
        if (op >= 70 && op <= 81) {
            unsigned k = op - 70;
            bool rel = k >= 6;
            start = (k / 3) % 2 == 1;
            uint32_t n = 0;
            if (!archive(static_cast<int>(k % 3), rel, &an) || !length(&n) || !need(n))
                return false;
            std::string pl = payload(p, n);
            // Skips by the stated length, not by what payload understood, so a bad payload does
            // not put the next opcode out of step.
            p += n;
            *line = std::string(start ? "S " : "E ") + std::to_string(an) + " tag " + pl;
            return true;
        }
        if (op >= 89 && op <= 112) {
            unsigned k = op - 89;
            // Each format has three absolute widths, then three relative ones. Opcode 100 gives k
            // = 11: fmt 8, relative, a four-byte number, shown as d9.
            int fmt = 7 + static_cast<int>(k / 6);
            bool rel = (k % 6) >= 3;
            if (!archive(static_cast<int>(k % 3), rel, &an))
                return false;
            static const unsigned char bytes[4] = {0xd8, 0xd9, 0xdb, 0x02};
            start = takePrefix();
            *line = std::string(start ? "S " : "E ") + std::to_string(an) + " net " + hex(bytes[fmt - 7], 1);
            return true;
        }
        switch (op) {
        case 24:
            if (!need(4))
                return false;
            *line = "endlog " + std::to_string(static_cast<int32_t>(be(4)));
            return true;
        // An end record is just another line and reading goes on, so the joined blocks from
        // TestChannel::all decode in one pass.
        case 25:
        case 55: *line = "end"; return true;
        case 26: *line = "enddata"; return true;
        case 27:
        case 86:
        case 87: {
            int n = op == 27 ? 1 : op == 86 ? 2 : 4;
            if (!need(static_cast<size_t>(n)))
                return false;
            // Steps are unsigned and add up: from 1000, opcode 27 with byte 05 gives "T 1005". A
            // time record also puts delta back to 0.
            time += static_cast<int64_t>(be(n));
            delta = 0;
            *line = "T " + std::to_string(time);
            return true;
        }
        case 28:
            if (!need(8))
                return false;
            time = static_cast<int64_t>(be(8));
            delta = 0;
            *line = "T " + std::to_string(time);
            return true;
        case 29:
        case 30:
            if (!need(op == 29 ? 1 : 4))
                return false;
            delta = static_cast<uint32_t>(be(op == 29 ? 1 : 4));
            *line = "D " + std::to_string(delta);
            return true;
        case 82: *line = "ckpt+"; return true;
        case 83: *line = "ckpt-"; return true;
        case 84:
            if (!need(4))
                return false;
            prevAn = static_cast<int32_t>(be(4));
            *line = "setan " + std::to_string(prevAn);
            return true;
        case 85: *line = "mark"; return true;
        case 88:
            if (!need(1))
                return false;
            prefix = *p++;
            *line = "prefix " + std::to_string(prefix);
            return true;
        // The length of an unknown record is not known either, so there is no place to resume
        // from.
        default: error = "bad opcode " + std::to_string(op); return false;
        }
    }
};

/// Every record of the bytes, one line each; an error ends the list with "error: …".
inline std::vector<std::string> decodeAll(const unsigned char* b, size_t n)
{
    Decoder d;
    d.p = b;
    d.e = b + n;
    std::vector<std::string> out;
    std::string line;
    while (d.next(&line))
        out.push_back(line);
    if (!d.error.empty())
        out.push_back("error: " + d.error);
    return out;
}

}  // namespace zvxdec

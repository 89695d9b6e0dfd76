// Shared by the scanner and the scan seek: the opcode descriptor table, bounded operand
// reads, value decoding and stores, and the corrupt-data exit.
#pragma once

#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <cstdint>
#include <cstring>

namespace zvxscan {

/// What an opcode is.
enum Family : uint8_t {
    F_INVALID,
    F_VALUE,
    F_REG32,
    F_NET,
    F_TAG,
    F_ENDLOG,
    F_BLOCK_END,
    F_DATA_END,
    F_STEP,
    F_TIME,
    F_DELTA,
    F_NEXT_CHECKPOINT,
    F_MESSAGE,
    F_CP_START,
    F_CP_END,
    F_SET_AN,
    F_NOP,
    F_PREFIX,
};

struct OpInfo {
    Family family;
    uint8_t format;    // value format (net records: 7..10)
    uint8_t anBytes;   // archive-number operand bytes
    uint8_t relative;  // relative archive-number form
    uint8_t startlog;  // STARTLOG by its opcode
    uint8_t operand;   // operand bytes of the other families (time step, delta, ...)
    uint8_t netByte;   // net records: the strength byte of the format
};

/// The descriptor of every opcode (filled by zvxiScanInitTables).
const OpInfo* opTable();
/// Per opcode: 0x100 | the strength byte for a net record outside a start whose number is
/// one signed byte from the previous one (the further bits of a vector); 0 for the rest.
const uint16_t* netStepTable();

/// Value bytes of a format.
inline int valueBytes(int format)
{
    return format == 1 ? 1 : format == 2 ? 4 : (format == 3 || format == 4) ? 8 : 0;
}

inline uint32_t be16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t be64(const unsigned char* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

/// Reads the archive-number operand at p; the new previous number.
inline int32_t readAn(const unsigned char* p, const OpInfo& op, int32_t prevAn)
{
    uint32_t raw;
    int32_t rel;
    switch (op.anBytes) {
    case 1:
        raw = p[0];
        rel = static_cast<int8_t>(p[0]);
        break;
    case 2:
        raw = be16(p);
        rel = static_cast<int16_t>(be16(p));
        break;
    default:
        raw = be32(p);
        rel = static_cast<int32_t>(raw);
        break;
    }
    if (!op.relative)
        return static_cast<int32_t>(raw);
    return static_cast<int32_t>(static_cast<uint32_t>(prevAn) + static_cast<uint32_t>(rel));
}

/// A decoded value: bytes as the stores write them (host order words).
struct Value {
    int format;  // 0..4 (net records 1)
    unsigned char bytes[8];
};

inline void decodeValue(const unsigned char* p, int format, Value& v)
{
    v.format = format;
    switch (format) {
    case 1: v.bytes[0] = p[0]; break;
    case 2: {
        const uint32_t w = be32(p);
        std::memcpy(v.bytes, &w, 4);
        break;
    }
    case 3: {
        // The file holds the high word first; stores put the low word first.
        const uint32_t hi = be32(p), lo = be32(p + 4);
        std::memcpy(v.bytes, &lo, 4);
        std::memcpy(v.bytes + 4, &hi, 4);
        break;
    }
    case 4: {
        const uint32_t a = be32(p), b = be32(p + 4);
        std::memcpy(v.bytes, &a, 4);
        std::memcpy(v.bytes + 4, &b, 4);
        break;
    }
    default: break;
    }
}

/// Stores a value through the trigger's value pointer, at most its room. The copies have
/// fixed sizes unless the room cuts them short (a copy of a variable size is a library call
/// for every value).
inline void storeValueAt(void* valptr, int32_t room, uint16_t flags, const Value& v)
{
    auto* to = static_cast<unsigned char*>(valptr);
    if (!to || v.format == 0)
        return;
    auto fits = [room](size_t n) { return room < 0 || n <= static_cast<size_t>(room); };
    switch (v.format) {
    case 1:
        if (fits(1))
            *to = v.bytes[0];
        return;
    case 2:
        if (flags & ZVX_TRIG_FAST) {
            uint32_t w;
            std::memcpy(&w, v.bytes, 4);
            const auto low = static_cast<uint16_t>(w);
            unsigned char tmp[2];
            std::memcpy(tmp, &low, 2);
            if (fits(2))
                std::memcpy(to, tmp, 2);
            else
                std::memcpy(to, tmp, static_cast<size_t>(room));
        } else if (fits(4)) {
            std::memcpy(to, v.bytes, 4);
        } else {
            std::memcpy(to, v.bytes, static_cast<size_t>(room));
        }
        return;
    default:
        if (fits(8))
            std::memcpy(to, v.bytes, 8);
        else
            std::memcpy(to, v.bytes, static_cast<size_t>(room));
        return;
    }
}

inline void storeValue(ZvxTrigger* t, const Value& v) { storeValueAt(t->valptr, t->room, t->flags, v); }

inline ZvxChannel* triggerChannel(const ZvxTrigger* t)
{
    return t->source && t->source->cursor ? t->source->cursor->channel : nullptr;
}

inline bool merged(const ZvxChannel* c)
{
    return c && (c->flags & (ZVX_CHANNEL_MERGED | ZVX_CHANNEL_MERGE_MEMBER));
}

/// Fills the tables on first use.
void ensureTables();
/// Whether a scan hook with a buffer is installed (kept by zvxiScanSetHook; the scanner
/// asks for every value, so it is a plain flag).
extern bool g_hookOn;
inline bool hookInstalled() { return g_hookOn; }
/// Whether the further net records of a vector are stored in one run (zvxiScanSetNetRuns).
extern bool g_netRuns;
inline bool netRunsOn() { return g_netRuns; }
/// The scan hook: add an entry (nonzero: the hook's answer), flush (flag 0).
int hookAdd(ZvxScanHookEntry*& pos, int32_t an, const Value& v);
int hookFlush(ZvxScanHookEntry*& pos);

/// Marks the source's file corrupt, records the error (the block position and the path)
/// with code, and ends the source's data (a file already corrupt keeps the message of its
/// first fault).
void corruptSource(ZvxSource* s, int code = static_cast<int>(ZVX_ERR_CORRUPT));
/// Whether the source's stream, which could not give its next block, broke off at a fault
/// in a finished file (zvxiCursorBrokeOff); then the file is marked corrupt with the
/// cursor's reason and the caller ends the source as corrupt (corruptSource) instead of as
/// ended.
bool brokeOff(ZvxSource* s);

/// The highest literal position an enumeration value on the trigger may hold: the type the
/// trigger was registered with (data2) declares max(left, right) + 1 literals. -1 when the
/// trigger has no enumeration type, or one whose values are not literal positions (the
/// reserved enumerations of assertion, replicator and coverage data).
int64_t literalLimit(const ZvxTrigger* t);
/// The literal position an enumeration value holds: one byte, or a word when its type has
/// more than 256 literals. False for a value of another form.
inline bool literalPosition(const Value& v, uint32_t& position)
{
    if (v.format == 1) {
        position = v.bytes[0];
        return true;
    }
    if (v.format != 2)
        return false;
    std::memcpy(&position, v.bytes, 4);
    return true;
}
/// Marks the source's file corrupt for the value of number an at a literal position past
/// the last one (a file already corrupt keeps the message of its first fault); the caller
/// then ends the source as corrupt (corruptSource).
void reportPastType(ZvxSource* s, int32_t an, uint32_t position, int64_t lastLiteral);
/// Whether the value delivered on number an lies past the type of a trigger on h (an
/// enumeration position without a literal): then the file is marked corrupt with the
/// reason (reportPastType).
bool valuePastType(ZvxSource* s, const ZvxTriggerHead* h, int32_t an, const Value& v);

/// The type kind a wave value is stored by.
int waveKind(const type_desc* type);

}  // namespace zvxscan

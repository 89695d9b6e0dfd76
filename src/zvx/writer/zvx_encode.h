// The record encoders of the writer's data and message channels: value, four-state, net
// and tag records, payloads, the logging-stopped and prefix records, index entries and
// the dynamic-container payloads. The byte forms are in zvx/format/zvx_opcodes.h.
//
// Every encoder writes at the channel's cursor and runs the channel's flush function
// once the cursor has reached the limit (29 bytes before the buffer's end: room for any
// record of fixed shape); records of variable size check the room first. An archive
// number of ZVX_AN_NONE writes nothing, and writer no-op levels 1 and 2 make every
// encoder a no-op. The encoders write no time: the logging calls above them write the
// pending time first (zvxiWritePendingTime).
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/writer/zvx_wfile.h"

struct ZvxDynMda;

/// The archive number that means "not logged".
inline constexpr int32_t ZVX_AN_NONE = -255;

/// A value that keeps its previous image beside the current one (vectors, arrays of
/// vectors): the first word is the current value, so the pair can stand wherever a
/// pointer to the value's data is expected.
struct ZvxValuePair {
    void* cur;
    void* prev;
};

/// Writes the pending time and delta of a data or message channel when its time-pending
/// flag is set, and clears the flag.
void zvxiWritePendingTime(ZvxWrtChannel* ch);

/// One value record: formats 0 to 3 (value at v), 4 (a-word at v, b-word at v2) and 7 to
/// 10 (no value bytes); full is ZVX_FULL for a full record, anything else a change. An
/// illegal format prints "Illegal ZVX format: %d" and writes nothing; the archive number
/// becomes the previous one in every case.
void log_item_value(ZvxWrtChannel* ch, int32_t an, int format, const void* v, const void* v2, int full);
/// A tag (full: non-zero); the caller writes the payload right after it.
void zvxiWriteTag(ZvxWrtChannel* ch, int32_t an, int full);
/// A tag with a one-byte payload {1, kind}: start records (6) and class operations.
void zvxiLogTagKind(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int full);
/// A tag with a kind-1 or kind-3 payload (offset, bytes), split into several records
/// when the buffer cannot hold it; pieces end on multiples of elemSize (0: 1) unless an
/// element alone is larger than a piece's room, which cuts it.
void zvxiLogByteRange(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int32_t offset, int32_t length,
                      const void* data, int full, int32_t elemSize);
/// A tag with a payload of kinds 31 to 40 (a byte string), split as needed.
void zvxiLogBytes(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int32_t length, const void* data, int full);
/// Record 24 for one archive number; the previous archive number stays.
void zvxiLogNoValueMark(ZvxWrtChannel* ch, int32_t an);
/// Record 88 with its operand.
void zvxiPutRecordPrefix(ZvxWrtChannel* ch, uint8_t operand);
/// Record 28 with time, then 29 or 30 with value; the stream's last written time stays.
void zvxiPutIndexEntry(ZvxWrtChannel* ch, int64_t time, int32_t value);
/// A net value byte: with encode-enable bit 0 a full record is prefixed by 88 07 and the
/// bytes D8, D9, DB, 02 become net records; every other byte is a format-1 record.
void zvxiLogNetValue(ZvxWrtChannel* ch, int32_t an, uint8_t value, int full);
/// zvxiLogNetValue(ch, an, value, 0) for a channel that is known to exist: the same
/// record, written without the general record dispatch (loops over many net bits).
void zvxiLogNetChange(ZvxWrtChannel* ch, int32_t an, uint8_t value);
/// The debug target's archive number (below 0: none), read at receiver creation.
extern const int32_t& g_zvxiArchiveTarget;
/// Whether zvxiLogNetChange on this channel writes a net format's record as
/// zvxiPutNetRecord does: encode-enable bit 0 on, no no-op level, no debug target.
/// Inline: the net change loops ask once per call and again after each flush.
inline bool zvxiNetRecordsDirect(const ZvxWrtChannel* ch)
{
    const ZvxWrtFile* f = ch->file;
    return f && (f->encodeEnable & 1) && !(f->noOpLevel >= 1 && f->noOpLevel <= 2) && g_zvxiArchiveTarget < 0;
}
/// Whether log_item_value of a value format (0 to 4) on this channel writes just the
/// record and the flush: no no-op level, no debug target (an archive number not
/// ZVX_AN_NONE assumed).
bool zvxiValueRecordsDirect(const ZvxWrtChannel* ch);
/// The start of a record at archive number an: the opcode that opcode(width, first)
/// gives for the width of an's distance from the channel's previous number, then that
/// distance; returns where the record's payload goes. zvxiEndRecord ends it.
template <typename Opcode>
inline unsigned char* zvxiPutRecordHead(ZvxWrtChannel* ch, int32_t an, Opcode opcode)
{
    ch->flags |= ZVXC_DIRTY;
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(ch->prevArchive));
    const int w = zvxArchiveWidth(d);
    unsigned char* p = ch->cursor;
    *p++ = opcode(w, ch->prevArchive == 0);
    const auto u = static_cast<uint32_t>(d);
    if (w == 0) {
        *p++ = static_cast<unsigned char>(u);
    } else if (w == 1) {
        *p++ = static_cast<unsigned char>(u >> 8);
        *p++ = static_cast<unsigned char>(u);
    } else {
        *p++ = static_cast<unsigned char>(u >> 24);
        *p++ = static_cast<unsigned char>(u >> 16);
        *p++ = static_cast<unsigned char>(u >> 8);
        *p++ = static_cast<unsigned char>(u);
    }
    return p;
}
/// Ends a record begun by zvxiPutRecordHead at end, then flushes once the limit is
/// reached; true when the flush ran.
inline bool zvxiEndRecord(ZvxWrtChannel* ch, int32_t an, unsigned char* end)
{
    ch->cursor = end;
    ch->prevArchive = an;
    if (ch->cursor >= ch->limit && ch->flush) {
        ch->flush(ch);
        return true;
    }
    return false;
}
/// The net record of format fmt (7 to 10) at archive number an (not ZVX_AN_NONE), then
/// the flush once the limit is reached; true when the flush ran.
inline bool zvxiPutNetRecord(ZvxWrtChannel* ch, int32_t an, int fmt)
{
    unsigned char* p =
        zvxiPutRecordHead(ch, an, [fmt](int w, bool first) { return zvxNetOpcode(fmt, w, first); });
    return zvxiEndRecord(ch, an, p);
}
/// log_item_value(ch, an, ZVX_FMT_BYTE, &value, nullptr, 0) for a channel where
/// zvxiNetRecordsDirect holds and an is not ZVX_AN_NONE: the change record of one byte,
/// then the flush once the limit is reached; true when the flush ran.
inline bool zvxiPutByteChange(ZvxWrtChannel* ch, int32_t an, uint8_t value)
{
    unsigned char* p = zvxiPutRecordHead(
        ch, an, [](int w, bool first) { return zvxValueOpcode(ZVX_FMT_BYTE, w, first, false); });
    *p++ = value;
    return zvxiEndRecord(ch, an, p);
}
/// One element-set payload: the index vector and count elements of elemSize bytes. When
/// it cannot fit even a freshly flushed buffer the data is cut to the room left and the
/// cut is reported on standard error.
void zvxiLogElementSet(ZvxWrtChannel* ch, int32_t an, int indexCount, const int32_t* indices, int32_t count,
                       const void* data, int32_t elemSize, int full);
/// A dynamic array's contents (data of length bytes from byte offset): one kind-3
/// payload split on element boundaries; an array of packed elements of more than one
/// packed dimension goes through the element walk of the dynamic-value logging calls.
void zvxiLogDynArray(ZvxWrtChannel* ch, int32_t an, int32_t offset, int32_t length, const void* data,
                     int full, const type_desc* arrayType);
/// A multi-dimensional dynamic array: start and size records and one element set per
/// non-empty innermost array; without dimensions one kind-3 payload.
void zvxiLogDynMda(ZvxWrtChannel* ch, int32_t an, ZvxDynMda* mda, int full);

/// An associative array or queue as one kind-31 payload (its flat form).
void zvxiLogDynSerialised(ZvxWrtChannel* ch, int32_t an, const void* value, const type_desc* type, int full);

/// The format a value of this many bytes takes: 0, 1, 2 (2 to 4 bytes) or 3.
inline int zvxiFormatBySize(int32_t size) { return size <= 0 ? 0 : size == 1 ? 1 : size <= 4 ? 2 : 3; }
